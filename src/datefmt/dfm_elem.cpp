/*
 * Element keywords of the date-time format models: the matcher that reads
 * one keyword from a format text, the table of elements that may not share
 * a parse model, and the predicates on element codes.
 */
#include <array>
#include <cstddef>

#include "datefmt/dfm_model.h"
#include "scalar/calc_var.h"

namespace {

char up(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/* The bytes of text from offset on spell word (upper case), looking at
   nothing at or beyond available. */
bool spells(const char* text, int32_t available, int32_t offset, const char* word)
{
    int32_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (offset + i >= available || up(text[offset + i]) != word[i])
            return false;
    }
    return true;
}

uint16_t take(int32_t n, uint16_t code, int32_t* consumed)
{
    *consumed = n;
    return code;
}

uint16_t match_a(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "A.D."))
        return take(4, DFM_A_D, c);
    if (spells(t, n, 0, "A.M."))
        return take(4, DFM_A_M, c);
    if (spells(t, n, 0, "AD"))
        return take(2, DFM_AD, c);
    if (spells(t, n, 0, "AM"))
        return take(2, DFM_AM, c);
    return 0;
}

uint16_t match_d(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "DD")) {
        if (spells(t, n, 2, "D"))
            return take(3, DFM_DDD, c);
        if (spells(t, n, 2, "3"))
            return take(3, DFM_MY_DD3, c);
        if (spells(t, n, 2, "4"))
            return take(3, DFM_MY_DD4, c);
        if (spells(t, n, 2, "TH"))
            return take(4, DFM_DDTH, c);
        return take(2, DFM_DD, c);
    }
    if (spells(t, n, 0, "DAY"))
        return take(3, DFM_DAY, c);
    if (spells(t, n, 0, "DY"))
        return take(2, DFM_DY, c);
    if (spells(t, n, 0, "DS"))
        return take(2, DFM_DS, c);
    if (spells(t, n, 0, "DL"))
        return take(2, DFM_DL, c);
    if (spells(t, n, 0, "D2"))
        return take(2, DFM_MY_D2, c);
    return take(1, DFM_D, c);
}

uint16_t match_f(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "FF")) {
        if (n > 2 && t[2] >= '1' && t[2] <= '9')
            return take(3, static_cast<uint16_t>(DFM_FF1 + (t[2] - '1')), c);
        return take(2, DFM_FF, c);
    }
    if (spells(t, n, 0, "FM"))
        return take(2, DFM_FM, c);
    if (spells(t, n, 0, "FX"))
        return take(2, DFM_FX, c);
    return 0;
}

uint16_t match_h(void* env, const char* t, int32_t n, int32_t* c)
{
    if (!spells(t, n, 0, "HH"))
        return 0;
    if (spells(t, n, 2, "24"))
        return take(4, DFM_HH24, c);
    if (spells(t, n, 2, "12"))
        return take(4, DFM_HH12, c);
    /* The MySQL hours are written in upper case only. */
    if (n > 2 && t[2] == 'K')
        return take(3, DFM_MY_HHK, c);
    if (n > 2 && t[2] == 'L')
        return take(3, DFM_MY_HHL, c);
    return take(2, calc_var_get_du6_todate_fmt(env) != 0 ? DFM_HH24 : DFM_HH, c);
}

uint16_t match_i(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "IYYY"))
        return take(4, DFM_IYYY, c);
    if (spells(t, n, 0, "IYY"))
        return take(3, DFM_IYY, c);
    if (spells(t, n, 0, "IY"))
        return take(2, DFM_IY, c);
    if (spells(t, n, 0, "IW"))
        return take(2, DFM_IW, c);
    return take(1, DFM_I, c);
}

uint16_t match_j(const char* t, int32_t n, int32_t* c)
{
    /* The spelled forms take their code from the case of the first two
       letters. */
    if (spells(t, n, 0, "JSP")) {
        if (t[0] == 'j')
            return take(3, DFM_JSP_LOWER, c);
        return take(3, t[1] == 's' ? DFM_JSP_INITIAL : DFM_JSP_UPPER, c);
    }
    return take(1, DFM_J, c);
}

uint16_t match_m(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "MON"))
        return spells(t, n, 3, "TH") ? take(5, DFM_MONTH, c) : take(3, DFM_MON, c);
    if (spells(t, n, 0, "MM"))
        return spells(t, n, 2, "2") ? take(3, DFM_MY_MM2, c) : take(2, DFM_MM, c);
    if (spells(t, n, 0, "MI"))
        return take(2, DFM_MI, c);
    if (spells(t, n, 0, "MS"))
        return take(2, DFM_FF3, c);
    return 0;
}

uint16_t match_s(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "SS"))
        return spells(t, n, 2, "SSS") ? take(5, DFM_SSSSS, c) : take(2, DFM_SS, c);
    if (spells(t, n, 0, "SCC"))
        return take(3, DFM_SCC, c);
    if (spells(t, n, 0, "SYYYY"))
        return take(5, DFM_SYYYY, c);
    if (spells(t, n, 0, "SYEAR"))
        return take(5, DFM_SYEAR, c);
    return 0;
}

uint16_t match_w(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "WW"))
        return take(2, DFM_WW, c);
    if (n > 1) {
        switch (t[1]) {
        case '1': return take(2, DFM_MY_W1, c);
        case '2': return take(2, DFM_MY_W2, c);
        case '3': return take(2, DFM_MY_W3, c);
        case '4': return take(2, DFM_MY_W4, c);
        default: break;
        }
    }
    return take(1, DFM_W, c);
}

uint16_t match_y(const char* t, int32_t n, int32_t* c)
{
    if (spells(t, n, 0, "YYYY"))
        return take(4, DFM_YYYY, c);
    if (spells(t, n, 0, "YYY"))
        return take(3, DFM_YYY, c);
    if (spells(t, n, 0, "YY"))
        return take(2, DFM_YY, c);
    if (spells(t, n, 0, "Y,YYY"))
        return take(5, DFM_Y_YYY, c);
    if (spells(t, n, 0, "YEAR"))
        return take(4, DFM_YEAR, c);
    if (spells(t, n, 0, "Y2"))
        return take(2, DFM_MY_Y2, c);
    if (spells(t, n, 0, "Y3"))
        return take(2, DFM_MY_Y3, c);
    return take(1, DFM_Y, c);
}

using row = std::array<uint16_t, DFM_CONFLICT_WIDTH>;

/* Row c lists the codes that may not share a parse model with code c; a
   row that lists its own code refuses the element in parse models. */
constexpr std::array<row, DFM_ELEM_MAX + 1> make_conflicts()
{
    std::array<row, DFM_ELEM_MAX + 1> t{};
    t[DFM_AD] = {DFM_A_D, DFM_BC, DFM_B_C, DFM_SYYYY};
    t[DFM_A_D] = {DFM_AD, DFM_BC, DFM_B_C, DFM_SYYYY};
    t[DFM_BC] = {DFM_AD, DFM_A_D, DFM_B_C, DFM_SYYYY};
    t[DFM_B_C] = {DFM_AD, DFM_A_D, DFM_BC, DFM_SYYYY};
    t[DFM_D] = {DFM_DAY, DFM_DY, DFM_DL};
    t[DFM_DAY] = {DFM_D, DFM_DY};
    t[DFM_DY] = {DFM_D, DFM_DAY, DFM_DL};
    for (uint16_t f = DFM_FF1; f <= DFM_FF9; ++f) {
        size_t k = 0;
        t[f][k++] = DFM_FF0;
        for (uint16_t g = DFM_FF1; g <= DFM_FF9; ++g)
            if (g != f)
                t[f][k++] = g;
        t[f][k++] = DFM_STAR;
    }
    /* FF9 is listed too: two fraction elements can no more be read than
       FF with any other FFn. */
    t[DFM_FF] = {DFM_FF0, 12, 13, 14, 15, 16, 17, 18, 19, 20, DFM_STAR};
    t[DFM_FF0] = {12, 13, 14, 15, 16, 17, 18, 19, 20, DFM_STAR};
    t[DFM_STAR] = {DFM_FF0, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    t[DFM_HH] = {DFM_HH24, DFM_HH12};
    t[DFM_HH24] = {DFM_HH, DFM_HH12, DFM_AM, DFM_A_M, DFM_PM, DFM_P_M};
    t[DFM_HH12] = {DFM_HH24, DFM_HH};
    t[DFM_MM] = {DFM_MONTH, DFM_MON};
    t[DFM_MONTH] = {DFM_MM, DFM_MON};
    t[DFM_MON] = {DFM_MM, DFM_MONTH};
    t[DFM_AM] = {DFM_A_M, DFM_PM, DFM_P_M, DFM_HH24};
    t[DFM_A_M] = {DFM_AM, DFM_PM, DFM_P_M, DFM_HH24};
    t[DFM_PM] = {DFM_AM, DFM_A_M, DFM_P_M, DFM_HH24};
    t[DFM_P_M] = {DFM_AM, DFM_A_M, DFM_PM, DFM_HH24};
    t[DFM_RR] = {DFM_RRRR, DFM_SYYYY, DFM_YYY, DFM_YY, DFM_Y};
    t[DFM_RRRR] = {DFM_RR, DFM_SYYYY, DFM_YYY, DFM_YY, DFM_Y};
    t[DFM_Y_YYY] = {DFM_SYYYY, DFM_YYYY, DFM_YYY, DFM_YY, DFM_Y, DFM_RR, DFM_RRRR, DFM_DL};
    t[DFM_YYYY] = {DFM_SYYYY, DFM_YYY, DFM_YY, DFM_Y, DFM_RR, DFM_RRRR};
    t[DFM_SYYYY] = {DFM_YYYY, DFM_YYY, DFM_YY, DFM_Y,   DFM_RR, DFM_RRRR,
                    DFM_AD,   DFM_A_D, DFM_BC, DFM_B_C, DFM_DL};
    t[DFM_YYY] = {DFM_YYYY, DFM_SYYYY, DFM_YY, DFM_Y, DFM_RR, DFM_RRRR, DFM_DL};
    t[DFM_YY] = {DFM_YYYY, DFM_SYYYY, DFM_YYY, DFM_Y, DFM_RR, DFM_RRRR, DFM_DL};
    t[DFM_Y] = {DFM_YYYY, DFM_SYYYY, DFM_YYY, DFM_YY, DFM_RR, DFM_RRRR, DFM_DL};
    t[DFM_DS] = {DFM_DD, DFM_MONTH, DFM_MON, DFM_MM, DFM_RRRR, DFM_DL};
    t[DFM_DL] = {DFM_DAY, DFM_DD, DFM_MONTH, DFM_MON, DFM_MM, DFM_YYYY, DFM_DS};
    for (uint16_t self : {DFM_CC, DFM_SCC, DFM_IW, DFM_I, DFM_IY, DFM_IYY, DFM_IYYY, DFM_Q,
                          DFM_WW, DFM_W, DFM_YEAR, DFM_SYEAR})
        t[self] = {self};
    for (uint16_t self = DFM_MY_W1; self <= DFM_MY_W4; ++self)
        t[self] = {self};
    for (uint16_t j = DFM_JSP_LOWER; j <= DFM_JSP_UPPER; ++j)
        t[j] = {DFM_JSP_LOWER, DFM_JSP_INITIAL, DFM_JSP_UPPER};
    return t;
}

constexpr std::array<row, DFM_ELEM_MAX + 1> kConflicts = make_conflicts();

static_assert(kConflicts[DFM_SYYYY][10] == DFM_DL && kConflicts[DFM_SYYYY][11] == 0);

} // namespace

extern "C" {

uint16_t dfm_elem_match_low(void* env, const char* text, int32_t available, int32_t* consumed)
{
    *consumed = 0;
    if (text == nullptr || available <= 0)
        return 0;
    const char* t = text;
    const int32_t n = available;
    switch (up(t[0])) {
    case 'A': return match_a(t, n, consumed);
    case 'B':
        if (spells(t, n, 0, "B.C."))
            return take(4, DFM_B_C, consumed);
        return spells(t, n, 0, "BC") ? take(2, DFM_BC, consumed) : 0;
    case 'C': return spells(t, n, 0, "CC") ? take(2, DFM_CC, consumed) : 0;
    case 'D': return match_d(t, n, consumed);
    case 'F': return match_f(t, n, consumed);
    case 'H': return match_h(env, t, n, consumed);
    case 'I': return match_i(t, n, consumed);
    case 'J': return match_j(t, n, consumed);
    case 'M': return match_m(t, n, consumed);
    case 'P':
        if (spells(t, n, 0, "P.M."))
            return take(4, DFM_P_M, consumed);
        return spells(t, n, 0, "PM") ? take(2, DFM_PM, consumed) : 0;
    case 'Q': return take(1, DFM_Q, consumed);
    case 'R':
        if (spells(t, n, 0, "RRRR"))
            return take(4, DFM_RRRR, consumed);
        return spells(t, n, 0, "RR") ? take(2, DFM_RR, consumed) : 0;
    case 'S': return match_s(t, n, consumed);
    case 'T':
        if (spells(t, n, 0, "TZH"))
            return take(3, DFM_TZH, consumed);
        return spells(t, n, 0, "TZM") ? take(3, DFM_TZM, consumed) : 0;
    case 'W': return match_w(t, n, consumed);
    case 'Y': return match_y(t, n, consumed);
    case '*': return take(1, DFM_STAR, consumed);
    default: return 0;
    }
}

uint16_t dfm_elem_match_new(void* env, dfm_ctx* ctx)
{
    int32_t consumed = 0;
    uint16_t code = dfm_elem_match_low(env, ctx->text + ctx->pos, ctx->length - ctx->pos,
                                       &consumed);
    ctx->pos += consumed;
    if (code == DFM_FF && ctx->msec != DFM_MSEC_UNSET)
        code = ctx->msec == 0 ? DFM_FF0 : static_cast<uint16_t>(DFM_FF1 + ctx->msec - 1);
    return code;
}

const uint16_t* dfm_conflict_row(uint16_t code)
{
    if (code == 0 || code > DFM_ELEM_MAX)
        return nullptr;
    return kConflicts[code].data();
}

int32_t dfm_semantic_conflict(uint16_t code_a, uint16_t code_b)
{
    const auto meridian = [](uint16_t c) { return c >= DFM_AM && c <= DFM_P_M; };
    if ((code_a == DFM_HH24 && meridian(code_b)) || (code_b == DFM_HH24 && meridian(code_a)))
        return DFM_ERR_HH24_MERIDIAN;
    return DFM_ERR_INVALID_FORMAT;
}

int32_t dfm_elem_is_need_digit_param(uint16_t code)
{
    switch (code) {
    case DFM_D: case DFM_DD: case DFM_DDD: case DFM_HH: case DFM_HH24: case DFM_HH12:
    case DFM_MI: case DFM_MM: case DFM_RR: case DFM_RRRR: case DFM_SS: case DFM_SSSSS:
    case DFM_Y_YYY: case DFM_YYYY: case DFM_SYYYY: case DFM_YYY: case DFM_YY: case DFM_Y:
    case DFM_DL: case DFM_TZH: case DFM_TZM: case DFM_FF0: case DFM_FF: case DFM_DDTH:
    case DFM_J:
        return 1;
    default:
        return code >= DFM_FF1 && code <= DFM_FF9 ? 1 : 0;
    }
}

int32_t zqtime_is_mysql_fmt(uint16_t code)
{
    return code >= DFM_MY_W1 && code <= DFM_MY_W4 ? 1 : 0;
}

} // extern "C"
