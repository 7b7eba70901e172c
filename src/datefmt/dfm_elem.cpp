/*
 * Element keywords of the date-time format models: the matcher that reads
 * one keyword from a format text, the table of elements that may not share
 * a parse model, and the predicates on element codes.
 */
#include <array>
#include <cstddef>
#include <cstring>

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

/* Keywords in the order they are tried: for each first letter the longer
   before the shorter that it begins with, so that a shorter one is taken
   only where the longer does not fit the available bytes. */
struct keyword {
    const char* word;
    uint16_t code;
    bool exact; /* the letters after "HH" are upper case only */
};

constexpr keyword kKeywordOrder[] = {
    {"A.D.", DFM_A_D, false},   {"A.M.", DFM_A_M, false},   {"AD", DFM_AD, false},
    {"AM", DFM_AM, false},      {"B.C.", DFM_B_C, false},   {"BC", DFM_BC, false},
    {"CC", DFM_CC, false},      {"DDD", DFM_DDD, false},    {"DD3", DFM_MY_DD3, false},
    {"DD4", DFM_MY_DD4, false}, {"DDTH", DFM_DDTH, false},  {"DD", DFM_DD, false},
    {"DAY", DFM_DAY, false},    {"DY", DFM_DY, false},      {"DS", DFM_DS, false},
    {"DL", DFM_DL, false},      {"D2", DFM_MY_D2, false},   {"D", DFM_D, false},
    {"FF1", 12, false},         {"FF2", 13, false},         {"FF3", 14, false},
    {"FF4", 15, false},         {"FF5", 16, false},         {"FF6", 17, false},
    {"FF7", 18, false},         {"FF8", 19, false},         {"FF9", 20, false},
    {"FF", DFM_FF, false},      {"FM", DFM_FM, false},      {"FX", DFM_FX, false},
    {"HH24", DFM_HH24, false},  {"HH12", DFM_HH12, false},  {"HHK", DFM_MY_HHK, true},
    {"HHL", DFM_MY_HHL, true},  {"HH", DFM_HH, false},      {"IYYY", DFM_IYYY, false},
    {"IYY", DFM_IYY, false},    {"IY", DFM_IY, false},      {"IW", DFM_IW, false},
    {"I", DFM_I, false},        {"JSP", DFM_JSP_UPPER, false}, {"J", DFM_J, false},
    {"MONTH", DFM_MONTH, false}, {"MON", DFM_MON, false},   {"MM2", DFM_MY_MM2, false},
    {"MM", DFM_MM, false},      {"MI", DFM_MI, false},      {"MS", DFM_FF3, false},
    {"P.M.", DFM_P_M, false},   {"PM", DFM_PM, false},      {"Q", DFM_Q, false},
    {"RRRR", DFM_RRRR, false},  {"RR", DFM_RR, false},      {"SSSSS", DFM_SSSSS, false},
    {"SS", DFM_SS, false},      {"SCC", DFM_SCC, false},    {"SYYYY", DFM_SYYYY, false},
    {"SYEAR", DFM_SYEAR, false}, {"TZH", DFM_TZH, false},   {"TZM", DFM_TZM, false},
    {"WW", DFM_WW, false},      {"W1", DFM_MY_W1, false},   {"W2", DFM_MY_W2, false},
    {"W3", DFM_MY_W3, false},   {"W4", DFM_MY_W4, false},   {"W", DFM_W, false},
    {"YYYY", DFM_YYYY, false},  {"YYY", DFM_YYY, false},    {"YY", DFM_YY, false},
    {"Y,YYY", DFM_Y_YYY, false}, {"YEAR", DFM_YEAR, false}, {"Y2", DFM_MY_Y2, false},
    {"Y3", DFM_MY_Y3, false},   {"Y", DFM_Y, false},        {"*", DFM_STAR, false},
};

bool keyword_fits(const char* text, int32_t available, const keyword& k)
{
    if (!spells(text, available, 0, k.word))
        return false;
    if (!k.exact)
        return true;
    for (int32_t i = 0; k.word[i] != '\0'; ++i)
        if (text[i] != k.word[i])
            return false;
    return true;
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
    for (const keyword& k : kKeywordOrder) {
        if (k.word[0] != up(text[0]) || !keyword_fits(text, available, k))
            continue;
        *consumed = static_cast<int32_t>(std::strlen(k.word));
        if (k.code == DFM_HH && calc_var_get_du6_todate_fmt(env) != 0)
            return DFM_HH24;
        /* The spelled forms take their code from the case of the first two
           letters. */
        if (k.code == DFM_JSP_UPPER && text[0] == 'j')
            return DFM_JSP_LOWER;
        if (k.code == DFM_JSP_UPPER)
            return text[1] == 's' ? DFM_JSP_INITIAL : DFM_JSP_UPPER;
        return k.code;
    }
    return 0;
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
