/* Result types of binary operators. The expression compiler asks once per
   operator; the answer fixes how the value is computed, so every branch
   below is a rule of the language: numeric widening and decimal precision,
   date-time and interval arithmetic, concatenation lengths, VECTORs. */
#include "types/typ_result.h"

#include <algorithm>
#include <cstring>

#include "common/err_catalog.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "scalar/interval.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/typ_decl.h"
#include "types/types_local.h"

using namespace ziz_types;

namespace {

// Given two operand descriptors and an operator code, ntype_match writes the descriptor of the
// result and returns 0 or an error code. It clears the outputs, settles NULL operands, then tests
// the pair family by family; the first test that fits decides, so the order of the tests is part
// of the rules. The ntype_match_for_ functions hold the rules of one family each and write code,
// length and scale through small setters. An optional aux descriptor receives a companion type in
// the date-with-interval and some VECTOR cases. Session modes and global settings steer some
// answers, but no state is kept here between calls.
constexpr int32_t kVectorOp = -4554;

bool arith(uint16_t op) { return op == '+' || op == '-' || op == '*' || op == '/' || op == '%'; }
bool bitwise(uint16_t op) { return op == '&' || op == '|' || op == '^' || op == '~'; }
bool shift(uint16_t op) { return op == NTYPE_OP_SHIFT_LEFT || op == NTYPE_OP_SHIFT_RIGHT; }

bool is_num(uint32_t c) { return ntype_is_digit(c) != 0; }
// A decimal with scale word 129 has no usable digit counts, so the precision rules below are
// skipped for it and the result gets length 0.
bool is_float_dec(const ntype* d) { return d->code == NTYPE_DEC && d->scale == 129; }
bool is_dt(uint32_t c) { return c == 16 || c == 23 || c == 26 || c == 27; }
bool is_ts(uint32_t c) { return c == 16 || c == 26; }
bool is_tstz(uint32_t c) { return c == 23 || c == 27; }
// High byte of the scale word, which for an interval tells its kind: 0x696 gives 6. Code 21 with
// kind 3 is treated apart from its other kinds when it meets a date-time.
uint32_t qual(const ntype* d) { return d->scale >> 8; }

// Writes three fields and leaves the rest, such as char_len, as they were; ntype_match zeroes the
// result before it reaches this.
void set(ntype* r, uint16_t code, uint16_t len, uint16_t scale = 0)
{
    r->code = code;
    r->len = len;
    r->scale = scale;
}

void copy(ntype* r, const ntype* d) { *r = *d; }

/* Decimal digits of a BIT, integer or BIGINT operand. */
int32_t int_digits(uint32_t code)
{
    // Digits of the widest value, so INT counts as 10. The default also catches codes that are not
    // integers, so callers test ntype_is_integer first.
    switch (code) {
    case NTYPE_BIT: return 1;
    case NTYPE_TINYINT: return 3;
    case NTYPE_SMALLINT: return 5;
    case NTYPE_INT: return 10;
    default: return 19;
    }
}

/* Decimal digits of a binary operand of n bytes; an empty one counts as
   one byte. */
int32_t bin_digits(uint32_t n)
{
    // Indexed by byte count and holding the digits of the largest unsigned value of that size: 2
    // bytes reach 65535, so 5. More than 8 bytes are counted as 8, giving 20.
    static constexpr int32_t kDigits[] = {3, 3, 5, 8, 10, 13, 15, 17, 20};
    return kDigits[std::min<uint32_t>(n, 8)];
}

void dec_result(ntype* r, int32_t len, int32_t scale)
{
    set(r, NTYPE_DEC, static_cast<uint16_t>(len), static_cast<uint16_t>(scale));
}

// Takes integer digits a and scale s, not total length; ntype_adjust_dec_define adds them and
// decides what gives way beyond 38.
void dec_define(ntype* r, int32_t a, int32_t s, int32_t is_div)
{
    r->code = NTYPE_DEC;
    ntype_adjust_dec_define(a, s, &r->len, &r->scale, is_div);
}

/* An integer or BIGINT (digits d) against a decimal with precision. */
int32_t int_with_dec(ntype* r, int32_t d, const ntype* dec, uint16_t op)
{
    const int32_t p = dec->len, s = dec->scale;
    switch (op) {
    case '%': dec_result(r, p, s); return 0;
    case '+': case '-':
        // Keeps the decimal's scale and the larger integer part plus one carry digit. INT (10
        // digits) with DEC(12,2) has 10 integer digits on both sides, so 2 + 11 gives DEC(13,2).
        dec_result(r, std::min(38, s + (p - s < d ? d + 1 : p - s + 1)), s);
        return 0;
    case '*': dec_define(r, p + d - s, s, 0); return 0;
    // Dividing by a number with s decimals can add s integer digits, and the scale is at least 6.
    // INT by DEC(12,2) asks for 12 integer digits and scale 13, so DEC(25,13).
    case '/': dec_define(r, s + d, p >= 5 ? p + 1 : 6, 1); return 0;
    default: return kMismatch;
    }
}

int32_t dec_with_int(ntype* r, const ntype* dec, int32_t d, uint16_t op)
{
    const int32_t p = dec->len, s = dec->scale;
    switch (op) {
    case '%': dec_result(r, p, s); return 0;
    case '+': case '-': dec_result(r, std::min(38, s + std::max(p - s, d) + 1), s); return 0;
    case '*': dec_define(r, p + d - s, s, 0); return 0;
    // The integer's digits do not enter here, since dividing by a whole number other than zero
    // cannot enlarge the integer part. DEC(10,2) by an integer gives 8 integer digits and scale 6,
    // so DEC(14,6).
    case '/': dec_define(r, p - s, s >= 5 ? s + 1 : 6, 1); return 0;
    default: return kMismatch;
    }
}

int32_t dec_with_dec(ntype* r, const ntype* l, const ntype* rt, uint16_t op)
{
    const int32_t pl = l->len, sl = l->scale, pr = rt->len, sr = rt->scale;
    const int32_t ms = std::max(sl, sr);
    const int32_t mi = std::max(pl - sl, pr - sr);
    switch (op) {
    case '%': dec_result(r, ms + mi + 1, ms); return 0;
    case '+': case '-': {
        // e is the integer part with its carry digit and f the full length. Beyond 38 the scale
        // shrinks to what the integer part leaves: DEC(38,10) + DEC(38,2) has 36 integer digits,
        // so e is 37, f is 47 and the result is DEC(38,2).
        const int32_t e = mi + 1, f = e + ms;
        if (f > 38)
            dec_result(r, 38, 39 - e);
        else
            dec_result(r, f, ms);
        return 0;
    }
    case '*': dec_define(r, pl + pr - sl - sr, sl + sr, 0); return 0;
    // The divisor's scale moves into the integer part and its precision into the scale. DEC(10,2)
    // by DEC(5,1) asks for 8 + 1 integer digits and scale 2 + 5 + 1, so DEC(17,8).
    case '/': dec_define(r, pl - sl + sr, sl + pr + 1 > 5 ? sl + pr + 1 : 6, 1); return 0;
    default: return kMismatch;
    }
}

// Decides whether a decimal mixed with an inexact operand stays a decimal of length 0; the
// session's number mode can force this for any decimal.
bool float_on_number_mode(void* session, const ntype* d)
{
    return is_float_dec(d) || ini_get_value2(session, INI_PARA_NUMBER_MODE) == 1;
}

/* Concatenation with a TEXT operand t. */
void strcon_for_text(const ntype* t, const ntype* o, ntype* r)
{
    if (typ_is_str(o->code) || o->code == NTYPE_CLOB)
        set(r, NTYPE_CLOB, 32630);
    else if (o->code == NTYPE_BLOB)
        set(r, NTYPE_VARCHAR, 32767);
    else
        set(r, NTYPE_VARCHAR, cap15(uint32_t{t->len} + ntype_get_char_len(o)));
}

/* Concatenation with a string operand st. */
void strcon_for_char(void* session, const ntype* st, const ntype* o, ntype* r)
{
    // LOB operands are settled before any length is added, because their results have fixed
    // lengths.
    if (o->code == NTYPE_BLOB) {
        set(r, NTYPE_VARCHAR, 32767);
        return;
    }
    if (o->code == NTYPE_CLOB) {
        set(r, NTYPE_CLOB, 32630);
        return;
    }
    if (!typ_is_str(o->code)) {
        // The sum is formed in 32 bits so that two 16-bit lengths cannot wrap before the cap. An
        // unknown string length makes the sum meaningless, hence the maximum.
        const uint32_t sum = uint32_t{st->len} + ntype_get_char_len(o);
        set(r, NTYPE_VARCHAR, unknown_len(st) ? 32767 : cap15(sum));
        return;
    }
    const bool both_char = st->code != NTYPE_VARCHAR && o->code != NTYPE_VARCHAR;
    const zq_dta_sess* blk = sess_block(session);
    // In Oracle mode two CHAR operands give the widest VARCHAR unless the session sets this option
    // bit; a session without a block counts as having it clear.
    if (both_char && dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_ORACLE &&
        (blk == nullptr || (blk->option_word & 0x40000000u) == 0)) {
        set(r, NTYPE_VARCHAR, 32767);
        return;
    }
    const uint16_t len = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{st->len} + o->len, 32767));
    const bool unknown = unknown_len(st) || unknown_len(o);
    // Either the global setting or the session's compare mode turns blank padding on. With it, two
    // CHAR operands stay CHAR: lengths 10 and 5 give CHAR(15) instead of VARCHAR(15).
    const bool pad = global_dta_var.blank_pad_mode == 1 ||
                     dta_var_get_space_compare_mode(session) == 1;
    if (!pad || !both_char) {
        set(r, NTYPE_VARCHAR, len == 0 || unknown ? 32767 : len);
        return;
    }
    // Here an unknown length is passed on as CHAR of length 0, not as the 32767 used for VARCHAR
    // above.
    if (unknown) {
        set(r, NTYPE_CHAR, 0);
        return;
    }
    set(r, NTYPE_CHAR, len);
    // Must come after the code and length are set, since it may change the CHAR code just written
    // to the varying one.
    typ_char_storage(session, r);
}

/* The date-time operand d against the interval iv, for +. */
bool date_plus_interval_ok(const ntype* d, const ntype* iv)
{
    // Codes 15 and 22 take code 21 unless its kind is 3, while code 14 takes code 20 or exactly
    // that kind 3. The other date-time codes take whatever interval comes, so the caller must
    // already have checked that iv is one.
    const uint32_t c = d->code;
    if (c == 15 || c == 22)
        return iv->code == 21 && qual(iv) != 3;
    if (c == 14)
        return iv->code == 20 || (iv->code == 21 && qual(iv) == 3);
    return is_dt(c);
}

uint16_t result_frac(const ntype* d) { return d->code == NTYPE_DATE ? 0 : d->scale & 0xFF; }

}  // namespace

// Fits a integer digits and s decimals into 38 digits, giving up decimals first. For a = 30 and s
// = 20 the result is length 38, scale 8. A division keeps at least 6 decimals once it overflows,
// even at the cost of integer digits: a = 35 and s = 10 gives scale 6, where a product gets 3.
void ntype_adjust_dec_define(int32_t a, int32_t s, uint16_t* len_out, uint16_t* scale_out,
                             int32_t is_div)
{
    if (a + s <= 38) {
        *len_out = static_cast<uint16_t>(a + s);
        *scale_out = static_cast<uint16_t>(s);
        return;
    }
    *len_out = 38;
    // The integer part alone already fills the length, so 38 - a would be negative; a product
    // keeps up to 6 of its decimals.
    if (a > 38) {
        *scale_out = static_cast<uint16_t>(is_div ? 6 : (s <= 6 ? s : 6));
        return;
    }
    int32_t scale = 38 - a;
    if (is_div && scale <= 5)
        scale = 6;
    *scale_out = static_cast<uint16_t>(scale);
}

uint16_t ntype_get_max_prec(const ntype* a, const ntype* b) { return std::max(a->scale, b->scale); }

// Raises the leading-field precision, held in bits 4 to 7, to 9 and leaves the kind and the low
// four bits alone: 0x626 becomes 0x696. A value of 9 or more is returned as it is.
uint16_t ntype_interval_expand_prec(uint16_t w)
{
    if (((w >> 4) & 0xF) >= 9)
        return w;
    return static_cast<uint16_t>((w & 0xFF0F) | 0x90);
}

ntype ntype_get_calc_result_for_int_chr(void* session, const ntype* num, const ntype* str)
{
    const uint32_t n = str->len;
    // The string's declared length, not its content, picks the smallest type code that can take
    // it: 4 characters give 6, 12 give 8. The larger of this and the number's code then wins, so
    // the rule rests on type codes rising with width.
    const uint16_t cand = n < 3 ? 5 : n < 5 ? 6 : n < 10 ? 7 : n < 19 ? 8 : 9;
    ntype r{};
    if (num->code == NTYPE_DEC_INT32 || num->code == NTYPE_DEC_INT64)
        r.code = NTYPE_DEC;
    else
        r.code = std::max(num->code, cand);
    // ntype_adjust completes the descriptor of a type with a fixed size; a DEC keeps length 0 from
    // the zeroed descriptor, meaning no declared precision.
    if (r.code != NTYPE_DEC)
        ntype_adjust(session, &r);
    r.scale = 0;
    return r;
}

void ntype_match_set_str_plus_str_ntype(void* session, const ntype* left, const ntype* right,
                                        int32_t str_plus_flag, ntype* result)
{
    // Modes 1 and 3, or the caller's flag, make + on strings a concatenation; otherwise the
    // strings are added as numbers and give a DEC without precision.
    const uint32_t mode = dta_var_get_compatible_mode(session);
    if (mode != 1 && mode != 3 && str_plus_flag != 1) {
        set(result, NTYPE_DEC, 0);
        return;
    }
    const uint32_t sum = (uint32_t{left->len} + right->len) & 0xFFFF;
    const uint32_t limit = global_dta_var.str_len_limit2;
    // An unknown length, like a sum past the limit, yields the limit itself: with a limit of 4000,
    // lengths 3000 and 2000 give 4000.
    const bool cut = limit < sum || unknown_len(left) || unknown_len(right);
    set(result, NTYPE_VARCHAR, static_cast<uint16_t>(cut ? limit : sum));
}

// Checks one operand on its own, for pairs whose other side is NULL and so cannot help to choose a
// family. An UNKNOWN type passes with every operator because nothing can be ruled out yet.
int32_t ntype_match_check_with_op(void* session, const ntype* desc, uint16_t op)
{
    const uint32_t c = desc->code;
    if (c == NTYPE_UNKNOWN)
        return 0;
    const bool vec = typ_is_vector(desc);
    switch (op) {
    case '%': return is_num(c) ? 0 : kMismatch;
    case '*': case '/': return is_num(c) || vec ? 0 : kMismatch;
    case '+':
        return typ_is_str(c) || vec || is_num(c) || ntype_is_datetime(session, c) ? 0 : kMismatch;
    case '-': return is_num(c) || vec || ntype_is_datetime(session, c) ? 0 : kMismatch;
    // ntype_match has already turned other accepted types into VARCHAR by this point, so strings
    // are enough here.
    case NTYPE_OP_CONCAT: return typ_is_str(c) ? 0 : kMismatch;
    default:
        if (bitwise(op) || shift(op))
            return ntype_is_integer(c) ? 0 : kMismatch;
        return kMismatch;
    }
}

// The left operand picks the branch: integer, then decimal, then floating point. Bitwise and shift
// operators are checked up front, so later branches know that a bitwise operator has acceptable
// operand types and need to look at decimal scales alone. On a mismatch the result may already be
// partly written and must not be used.
int32_t ntype_match_for_digit(void* session, const ntype* l, const ntype* r, uint16_t op,
                              int32_t exact_prec, ntype* result)
{
    const uint32_t lc = l->code, rc = r->code;
    const bool l_int = ntype_is_integer(lc), r_int = ntype_is_integer(rc);
    const bool l_dec = typ_is_dec(lc), r_dec = typ_is_dec(rc);
    const bool l_bit = lc == NTYPE_BIT, r_bit = rc == NTYPE_BIT;
    if (bitwise(op)) {
        // The ~ operator needs integers on both sides; the others also take decimals, provided
        // neither side is BIT.
        const bool ok = op == '~' ? l_int && r_int
                                  : (l_int && r_int) ||
                                        ((l_int || l_dec) && (r_int || r_dec) && !l_bit && !r_bit);
        if (!ok)
            return kMismatch;
    }
    if (shift(op)) {
        if ((l_int && r_int) || ((l_int || l_dec) && (r_int || r_dec) && !l_bit && !r_bit)) {
            set(result, NTYPE_BIGINT, 8);
            return 0;
        }
        return kMismatch;
    }
    const bool exact = exact_prec == 1 && !is_float_dec(l) && !is_float_dec(r);
    // Length 0 means no declared precision, and digit arithmetic on it would give a false size;
    // such pairs get a DEC of length 0 instead.
    const bool with_prec = exact && l->len != 0 && r->len != 0;
    const bool bits = bitwise(op);
    if (l_int) {
        const bool l_big = lc == NTYPE_BIGINT;
        // ntype_match settles BIT operands before it calls this function, so this branch counts
        // for direct calls.
        if (r_bit && !l_big) {
            if (!bits)
                return kMismatch;
            set(result, NTYPE_BIT, 1);
            return 0;
        }
        if (r_int) {
            // Integers do not keep their small size: TINYINT with SMALLINT already gives INT, and
            // one BIGINT side is enough for BIGINT.
            if (l_big || rc == NTYPE_BIGINT)
                set(result, NTYPE_BIGINT, 8);
            else
                set(result, NTYPE_INT, 4);
            return bits || arith(op) ? 0 : kMismatch;
        }
        if (r_dec) {
            // Bits are defined for whole numbers, so a decimal with a scale other than 0 is
            // refused rather than rounded.
            if (bits)
                return r->scale == 0 ? (set(result, NTYPE_BIGINT, 8), 0) : kMismatch;
            if (!arith(op))
                return kMismatch;
            if (!with_prec) {
                set(result, NTYPE_DEC, 0);
                return 0;
            }
            return int_with_dec(result, int_digits(lc), r, op);
        }
        if (rc == NTYPE_REAL) {
            if (op == '%')
                set(result, NTYPE_REAL, 4);
            else if (arith(op))
                set(result, NTYPE_DOUBLE, 8);
            else
                return kMismatch;
            return 0;
        }
        if (rc == NTYPE_DOUBLE && arith(op)) {
            set(result, NTYPE_DOUBLE, 8);
            return 0;
        }
        return kMismatch;
    }
    if (l_dec) {
        if (r_int) {
            if (bits)
                return l->scale == 0 ? (set(result, NTYPE_BIGINT, 8), 0) : kMismatch;
            if (op == '%' || (arith(op) && !r_bit)) {
                if (!with_prec) {
                    set(result, NTYPE_DEC, 0);
                    return 0;
                }
                return dec_with_int(result, l, int_digits(rc), op);
            }
            return kMismatch;
        }
        if (r_dec) {
            if (bits)
                return l->scale == 0 && r->scale == 0 ? (set(result, NTYPE_BIGINT, 8), 0)
                                                      : kMismatch;
            if (!arith(op))
                return kMismatch;
            if (!with_prec) {
                set(result, NTYPE_DEC, 0);
                return 0;
            }
            return dec_with_dec(result, l, r, op);
        }
        if ((rc == NTYPE_REAL || rc == NTYPE_DOUBLE) && arith(op)) {
            if (float_on_number_mode(session, l))
                set(result, NTYPE_DEC, 0);
            else
                set(result, NTYPE_DOUBLE, 8);
            return 0;
        }
        return kMismatch;
    }
    if (!arith(op))
        return kMismatch;
    // With REAL on the left the result stays REAL unless the right side is DOUBLE, so operand
    // order matters: REAL + INT gives REAL, while INT + REAL took the integer branch and gives
    // DOUBLE.
    if (lc == NTYPE_REAL) {
        if (rc == NTYPE_DOUBLE)
            set(result, NTYPE_DOUBLE, 8);
        else
            set(result, NTYPE_REAL, 4);
        return 0;
    }
    if (lc == NTYPE_DOUBLE) {
        set(result, NTYPE_DOUBLE, 8);
        return 0;
    }
    return kMismatch;
}

int32_t ntype_match_for_date(void* /*session*/, const ntype* l, const ntype* r, uint16_t op,
                             ntype* result, ntype* aux)
{
    const uint32_t lc = l->code, rc = r->code;
    const bool l_iv = ntype_is_interval(lc), r_iv = ntype_is_interval(rc);
    const bool l_sn = typ_is_str(lc) || is_num(lc), r_sn = typ_is_str(rc) || is_num(rc);
    // Result takes the date-time type and aux the interval type, so the caller learns both; aux
    // may be null.
    auto left_aux_right = [&] {
        copy(result, l);
        if (aux != nullptr)
            copy(aux, r);
        return 0;
    };
    if (op == '+') {
        if (r_iv && !l_iv && date_plus_interval_ok(l, r))
            return left_aux_right();
        // Addition commutes, so an interval on the left is accepted too, with the roles swapped so
        // that result still holds the date-time.
        if (l_iv && !r_iv && date_plus_interval_ok(r, l)) {
            copy(result, r);
            if (aux != nullptr)
                copy(aux, l);
            return 0;
        }
        // A number or string added to a date-time keeps the date-time type and leaves aux
        // untouched. Codes 15 and 22 are not in this test, so they are refused with numbers.
        if ((lc == 14 || is_dt(lc)) && r_sn) {
            copy(result, l);
            return 0;
        }
        if (l_sn && (rc == 14 || is_dt(rc))) {
            copy(result, r);
            return 0;
        }
        return kMismatch;
    }
    if (op != '-')
        return kMismatch;
    auto idt = [&](uint16_t scale) {
        set(result, NTYPE_INTERVAL_DT, 24, scale);
        return 0;
    };
    // Subtraction does not commute, so the left type alone picks the rules. Interval codes 20 and
    // 21 have no case and end as a mismatch.
    switch (lc) {
    case 22:
        if (rc == 21)
            return left_aux_right();
        if (rc == 22)
            return idt(0x696);
        return kMismatch;
    case 15:
        if (rc == 21 && qual(r) != 3)
            return left_aux_right();
        if (rc == 15)
            return idt(0x696);
        return kMismatch;
    case 14:
        if (rc == 20 || (rc == 21 && qual(r) == 3))
            return left_aux_right();
        // Code 14 minus itself is a whole number, but minus a code 16 or 26 value it is a DOUBLE,
        // whatever the Oracle date setting says.
        if (rc == 14) {
            set(result, NTYPE_INT, 4);
            return 0;
        }
        if (r_sn) {
            copy(result, l);
            return 0;
        }
        if (is_ts(rc)) {
            set(result, NTYPE_DOUBLE, 8);
            return 0;
        }
        if (rc == 23)
            return idt(0x696);
        return kMismatch;
    case 16: case 26:
        if (r_iv)
            return left_aux_right();
        if (r_sn) {
            copy(result, l);
            return 0;
        }
        if (rc == 14 || is_ts(rc)) {
            // The difference is a DOUBLE when the Oracle date format is off, or when both sides
            // carry the 0x2000 scale bit. Otherwise it is an interval with the finer of the two
            // fractions: 3 and 6 give 0x690 + 6 = 0x696.
            if (ini_enable_oracle_date_fmt() == 0 ||
                (is_ts(rc) && (l->scale & 0x2000) != 0 && (r->scale & 0x2000) != 0)) {
                set(result, NTYPE_DOUBLE, 8);
                return 0;
            }
            return idt(static_cast<uint16_t>(0x690 + std::max(result_frac(l), result_frac(r))));
        }
        if (is_tstz(rc))
            return idt(0x696);
        return kMismatch;
    case 23: case 27:
        if (r_iv)
            return left_aux_right();
        if (rc == 14 || is_ts(rc) || is_tstz(rc))
            return idt(0x696);
        if (r_sn) {
            copy(result, l);
            return 0;
        }
        return kMismatch;
    default: return kMismatch;
    }
}

int32_t ntype_match_for_interval(const ntype* l, const ntype* r, uint16_t op, ntype* result)
{
    const uint32_t lc = l->code, rc = r->code;
    if (op == '+' || op == '-') {
        // Two intervals combine only within the same type code; their kinds may differ and are
        // merged by get_interval_op_prec.
        if (lc != rc || !ntype_is_interval(lc))
            return kMismatch;
        uint32_t w = 0;
        get_interval_op_prec(l->scale, r->scale, &w);
        // A merged word above 0xFFFE is no usable scale, so it is reported as an overflow before
        // the cast to 16 bits could hide it.
        if (w > 0xFFFE)
            return kOverflow;
        set(result, l->code, l->len, static_cast<uint16_t>((w & 0xFF00) | 0x96));
        return 0;
    }
    const ntype* iv = nullptr;
    // A number may stand on either side of a product, but a quotient needs the interval on the
    // left. The kind is kept and the precisions are set to their widest, so 0x622 becomes 0x696.
    if (op == '*') {
        if (ntype_is_interval(lc) && is_num(rc))
            iv = l;
        else if (ntype_is_interval(rc) && is_num(lc))
            iv = r;
    } else if (op == '/' && ntype_is_interval(lc) && is_num(rc)) {
        iv = l;
    }
    if (iv == nullptr)
        return kMismatch;
    set(result, iv->code, iv->len, static_cast<uint16_t>((iv->scale & 0xFF00) | 0x96));
    return 0;
}

int32_t ntype_match_for_binary(const ntype* l, const ntype* r, uint16_t op, ntype* result)
{
    if (op != '+')
        return kMismatch;
    set(result, NTYPE_VARBINARY, static_cast<uint16_t>(l->len + r->len));
    return 0;
}

int32_t ntype_match_for_vector(void* session, const ntype* l, const ntype* r, uint16_t op,
                               ntype* result, ntype* aux)
{
    // The operator is checked before the operands, so an unsupported one gets its own error code
    // instead of the general mismatch.
    if (op != '+' && op != '-' && op != '*')
        return kVectorOp;
    auto textish = [](const ntype* d) {
        return typ_is_str(d->code) || d->code == NTYPE_CLOB || d->code == NTYPE_NULL;
    };
    const bool lv = typ_is_vector(l), rv = typ_is_vector(r);
    // A VECTOR with a string, CLOB or NULL takes the VECTOR type, and aux keeps the other side's
    // type.
    if ((lv && textish(r)) || (rv && textish(l))) {
        copy(result, lv ? l : r);
        if (aux != nullptr)
            copy(aux, lv ? r : l);
        return 0;
    }
    if (l->code != NTYPE_BLOB || r->code != NTYPE_BLOB || !lv || !rv)
        return kMismatch;
    // The low byte marks the BLOB as a VECTOR and the high byte tells its element kind. A kind of
    // 0 is open, so the other side's descriptor is taken without asking for ranks, and aux stays
    // unwritten.
    const uint32_t le = l->scale >> 8, re = r->scale >> 8;
    if (re == 0) {
        copy(result, l);
        return 0;
    }
    if (le == 0) {
        copy(result, r);
        return 0;
    }
    auto fn = hook<dta_hook_vector_rank_fn>(DTA_HOOK_VECTOR_RANK);
    if (fn == nullptr)
        return hook_missing(session, "ntype_match_for_vector");
    uint16_t lr = 0, rr = 0;
    int32_t rc = fn(session, le, &lr);
    // The second lookup is skipped after a failure so that the first error is the one pushed and
    // returned.
    if (rc >= 0)
        rc = fn(session, re, &rr);
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "ntype_match_for_vector");
        return rc;
    }
    // The higher rank wins and a tie keeps the left descriptor; aux gets the same winner.
    const ntype* win = rr > lr ? r : l;
    copy(result, win);
    if (aux != nullptr)
        copy(aux, win);
    return 0;
}

int32_t ntype_match_for_string_concat(void* session, const ntype* l, const ntype* r,
                                      ntype* result)
{
    if (l->code == NTYPE_BOOLEAN || r->code == NTYPE_BOOLEAN || l->code > 100 || r->code > 100)
        return kMismatch;
    // Strings and then CLOBs are looked for on both sides before BLOBs, because their helpers
    // already cover a BLOB partner. Swapping the operands is harmless, as the result length does
    // not depend on their order.
    if (typ_is_str(l->code))
        strcon_for_char(session, l, r, result);
    else if (l->code == NTYPE_CLOB)
        strcon_for_text(l, r, result);
    else if (typ_is_str(r->code))
        strcon_for_char(session, r, l, result);
    else if (r->code == NTYPE_CLOB)
        strcon_for_text(r, l, result);
    else if (l->code == NTYPE_BLOB || r->code == NTYPE_BLOB)
        set(result, NTYPE_VARCHAR, 32767);
    else
        set(result, NTYPE_VARCHAR,
            cap15(uint32_t{ntype_get_char_len(l)} + ntype_get_char_len(r)));
    return 0;
}

int32_t ntype_match(void* session, const ntype* l, const ntype* r, uint16_t op, ntype* result,
                    ntype* aux, void* /*data*/, int32_t str_plus_flag, int32_t exact_prec)
{
    // Clearing comes first because many branches set just some fields, and branches that have no
    // companion type leave aux zeroed.
    std::memset(result, 0, sizeof *result);
    if (aux != nullptr)
        std::memset(aux, 0, sizeof *aux);
    const uint32_t lc = l->code, rc = r->code;
    if (lc == NTYPE_NULL || rc == NTYPE_NULL) {
        // The result starts from the operand that is not NULL; when both are NULL this is the left
        // one's partner, also a NULL type.
        const ntype* o = lc == NTYPE_NULL ? r : l;
        result->code = o->code;
        result->len = o->len;
        result->scale = o->scale;
        result->char_len = o->char_len;
        if (op == NTYPE_OP_CONCAT) {
            // Concatenation turns the other operand into text, so its printed length becomes the
            // VARCHAR length, or 32767 for a LOB. This also lets ROWID through, which the branch
            // below refuses for other operators.
            if (!typ_is_str(o->code)) {
                if (o->code > 100 || o->code == NTYPE_BOOLEAN)
                    return kMismatch;
                const bool lob = o->code == NTYPE_CLOB || o->code == NTYPE_BLOB;
                set(result, NTYPE_VARCHAR, lob ? 32767 : ntype_get_char_len(o));
            }
        } else if (o->code == NTYPE_ROWID) {
            return kMismatch;
        }
        // Must precede the single-operand check, which would accept / for a VECTOR that
        // ntype_match_for_vector refuses.
        if (typ_is_vector(o))
            return ntype_match_for_vector(session, l, r, op, result, aux);
        const int32_t rc2 = ntype_match_check_with_op(session, result, op);
        if (rc2 != 0)
            return rc2;
        if (op == '+' && typ_is_str(result->code))
            ntype_match_set_str_plus_str_ntype(session, l, r, str_plus_flag, result);
        return 0;
    }
    // Placed ahead of the ROWID and BIT tests, which would otherwise refuse operands that
    // concatenation can print as text.
    if (op == NTYPE_OP_CONCAT)
        return ntype_match_for_string_concat(session, l, r, result);
    if (lc == NTYPE_ROWID || rc == NTYPE_ROWID)
        return kMismatch;
    // BIT with any partner that is not NULL ends here: bitwise and shift operators give BIT,
    // arithmetic is refused.
    if (lc == NTYPE_BIT || rc == NTYPE_BIT) {
        if (bitwise(op) || shift(op)) {
            set(result, NTYPE_BIT, 1);
            return 0;
        }
        return kMismatch;
    }
    // Codes 54 and 31 leave the type open: the call succeeds with UNKNOWN instead of refusing the
    // pair.
    if (lc == 54 || rc == 54 || lc == 31 || rc == 31) {
        result->code = NTYPE_UNKNOWN;
        return 0;
    }
    // Date-times are tested before intervals so that a date with an interval reaches the date
    // rules; the interval function would refuse it.
    if (ntype_is_datetime(session, lc) || ntype_is_datetime(session, rc) ||
        ntype_is_date_tz(lc) || ntype_is_date_tz(rc))
        return ntype_match_for_date(session, l, r, op, result, aux);
    if (ntype_is_interval(lc) || ntype_is_interval(rc))
        return ntype_match_for_interval(l, r, op, result);
    if (is_num(lc) && is_num(rc))
        return ntype_match_for_digit(session, l, r, op, exact_prec, result);
    if (typ_is_vector(l) || typ_is_vector(r))
        return ntype_match_for_vector(session, l, r, op, result, aux);
    if (typ_is_str(lc) && typ_is_str(rc)) {
        if (op == '+') {
            ntype_match_set_str_plus_str_ntype(session, l, r, str_plus_flag, result);
            return 0;
        }
        if (op == '*' || op == '/' || op == '%' || op == '-') {
            set(result, NTYPE_DEC, 0);
            return 0;
        }
        return kMismatch;
    }
    // Other partners of a CLOB fall through, and a number is then refused by the LOB test further
    // down.
    if (op == '+' && (lc == NTYPE_CLOB || rc == NTYPE_CLOB)) {
        const uint32_t other = lc == NTYPE_CLOB ? rc : lc;
        if (typ_is_str(other) || other == NTYPE_CLOB) {
            set(result, NTYPE_CLOB, 32630);
            return 0;
        }
    }
    if (ntype_is_jsonb(l, 0) || ntype_is_jsonb(r, 0)) {
        if (arith(op)) {
            set(result, NTYPE_DOUBLE, 8);
            return 0;
        }
        if ((bitwise(op) && op != '~') || shift(op)) {
            set(result, NTYPE_BIGINT, 8);
            return 0;
        }
        return kMismatch;
    }
    if (!is_num(lc) && !is_num(rc)) {
        if (ntype_is_binary(lc) && ntype_is_binary(rc))
            return ntype_match_for_binary(l, r, op, result);
        return kMismatch;
    }
    // From here exactly one side is a number: n is that side and o the other. n_left keeps the
    // original position, which the binary length rule needs.
    const bool n_left = is_num(lc);
    const ntype* n = n_left ? l : r;
    const ntype* o = n_left ? r : l;
    const bool n_int = ntype_is_integer(n->code), n_dec = typ_is_dec(n->code);
    if (o->code == NTYPE_CLOB || o->code == NTYPE_BLOB)
        return kMismatch;
    if (op == '%') {
        set(result, NTYPE_BIGINT, 8);
        return 0;
    }
    if (shift(op)) {
        if (!n_int && !n_dec)
            return kMismatch;
        set(result, NTYPE_BIGINT, 8);
        return 0;
    }
    if (op == '&' || op == '|' || op == '^') {
        // An integer keeps its own type, so SMALLINT & '7' stays SMALLINT, while a decimal moves
        // to BIGINT.
        if (n_int)
            copy(result, n);
        else if (n_dec)
            set(result, NTYPE_BIGINT, 8);
        else
            return kMismatch;
        return 0;
    }
    if (op != '+' && op != '-' && op != '*' && op != '/' && op != '~')
        return kMismatch;
    if (ntype_is_binary(o->code) && n_dec) {
        if (float_on_number_mode(session, n)) {
            set(result, NTYPE_DEC, 0);
        } else if (n->len == 0) {
            copy(result, n);
        } else {
            const int32_t digits = bin_digits(o->len);
            // With the decimal on the left, a product adds both digit counts: DEC(10,2) * a 4-byte
            // binary gives 10 + 10, so DEC(20,2). Other cases take the larger of the decimal's
            // length and the binary's digits plus the scale: + gives max(10, 12), so DEC(12,2).
            const int32_t len = n_left && op == '*' ? n->len + digits
                                                    : std::max<int32_t>(n->len, digits + n->scale);
            dec_result(result, std::min(len, 38), n->scale);
        }
        return 0;
    }
    if (typ_is_str(o->code) && (n_int || n_dec)) {
        *result = ntype_get_calc_result_for_int_chr(session, n, o);
        return 0;
    }
    // What remains, such as DOUBLE with a string or an integer with a binary value, takes the
    // number's type unchanged.
    copy(result, n);
    return 0;
}
