/* Comparison and CASE result types and conversion costs, over the four
   matrices indexed by two type codes. The matrices are constant data
   except for the cells the start-up tuning assigns; every edit assigns a
   value, so tuning twice with the same settings changes nothing more. */
#include "types/typ_cmp.h"

#include <algorithm>
#include <cstring>

#include "common/err_catalog.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/typ_comp.h"
#include "types/typ_decl.h"
#include "types/typ_result.h"
#include "types/types_local.h"

using namespace ziz_types;

// Answers which type two operands are compared in, which type a CASE over two branches yields, and
// what a conversion from one type to another costs. ntype_of_cmp and ntype_of_case settle NULL,
// unknown and special types first, then look up a matrix and work out length and scale for the
// code found. The cost functions read one of two matrices, chosen by mode. ntype_priority_adjust
// edits the shared matrices from the settings, so it has to run before lookups that should see
// those settings. The narrower-type table is built at compile time and not edited.
const uint32_t ntype_cmp_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES] = {
#include "types/ntype_cmp_map.inc"
};

// Indexed by the codes of the first and second branch. NTYPE_NULL in a cell means the two have no
// common type, and ntype_of_case turns that into kInvalidType.
uint32_t dtype_case_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES] = {
#include "types/dtype_case_map.inc"
};

// Indexed by target code first and source code second. A negative cell such as kNoCast means there
// is no conversion.
int32_t ntype_cpt_map[NTYPE_CPT_CODES][NTYPE_CPT_CODES] = {
#include "types/ntype_cpt_map.inc"
};

/* Until the start-up tuning runs, the second matrix reads as the first. */
int32_t ntype_cpt_map2[NTYPE_CPT_CODES][NTYPE_CPT_CODES] = {
#include "types/ntype_cpt_map.inc"
};

namespace {

// Reported when the JSON mode forbids a pair, as opposed to kMismatch for types that do not go
// together at all.
constexpr int32_t kIncomparable = -6116;
// Stored in cost cells and also returned directly, so callers must test for a negative value
// before treating the answer as a cost.
constexpr int32_t kNoCast = -2;

/* Rank of a numeric code for the narrower comparison; 0 not numeric. */
constexpr int rank(uint32_t c)
{
    // Codes that share a rank, such as 9, 24 and 25, count as equally wide, so neither is narrower
    // than the other.
    switch (c) {
    case 5: return 1;
    case 6: return 2;
    case 7: return 3;
    case 8: return 4;
    case 9: case 24: case 25: return 5;
    case 10: case 11: return 6;
    default: return 0;
    }
}

struct Cast3 {
    uint32_t cells[NTYPE_MAP_CODES][NTYPE_MAP_CODES];
};

constexpr Cast3 make_cast3()
{
    // A cell holds the narrower of two numeric codes. For 5 and 7 both [5][7] and [7][5] hold 5.
    // The three decimal codes are stored as 9, so [24][10] holds 9 and does not equal its own row.
    // The rest hold 29, which matches none of the rows 0 to 28 and so reads as no narrower type.
    Cast3 m{};
    for (uint32_t a = 0; a < NTYPE_MAP_CODES; ++a) {
        for (uint32_t b = 0; b < NTYPE_MAP_CODES; ++b) {
            uint32_t v = 29;
            const int ra = rank(a), rb = rank(b);
            if (ra != 0 && rb != 0 && ra != rb) {
                const uint32_t lower = ra < rb ? a : b;
                v = rank(lower) == 5 ? 9 : lower;
            }
            m.cells[a][b] = v;
        }
    }
    // Set for this order alone: [16][14] and [26][14] keep 29, so the shortcut applies when 14 is
    // on the left.
    m.cells[14][16] = 14;
    m.cells[14][26] = 14;
    return m;
}

constexpr Cast3 kCast3 = make_cast3();

bool is_text(const ntype* d) { return typ_is_str(d->code) || d->code == NTYPE_CLOB; }

// The element type is the high byte of the scale. 0 covers both a type that is no vector and a
// vector that names no element type.
uint32_t elem_type(const ntype* d) { return typ_is_vector(d) ? d->scale >> 8 : 0; }

uint16_t word_frac(uint16_t w) { return w & 0xFF; }

/* Comparison of two VECTORs or a VECTOR with text: the result's words. */
int32_t vector_cmp(void* session, const ntype* l, const ntype* r, ntype* res)
{
    // At least one side must be a vector, and the other a vector or text; other pairs are a
    // mismatch.
    const bool lv = typ_is_vector(l), rv = typ_is_vector(r);
    if (!((lv && (rv || is_text(r))) || (rv && is_text(l))))
        return kMismatch;
    res->code = NTYPE_BLOB;
    res->len = 0x8000;
    // The dimension count comes from the left vector if there is one, otherwise from the right.
    res->char_len = lv ? l->char_len : r->char_len;
    res->scale = l->scale;
    if (!rv || elem_type(r) == 0)
        return 0;
    // The right side is a vector with an element type by now, so it decides when the left has none
    // to offer. A left scale of 0x0015 against a right one of 0x0215 gives 0x0215.
    if (!lv || elem_type(l) == 0) {
        res->scale = r->scale;
        return 0;
    }
    // Both element types are given, and the hook ranks them. The higher rank supplies the scale;
    // on a tie the left one stays.
    auto fn = hook<dta_hook_vector_rank_fn>(DTA_HOOK_VECTOR_RANK);
    if (fn == nullptr)
        return hook_missing(session, "ntype_of_cmp");
    uint16_t lr = 0, rr = 0;
    int32_t rc = fn(session, elem_type(l), &lr);
    if (rc >= 0)
        rc = fn(session, elem_type(r), &rr);
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "ntype_of_cmp");
        return rc;
    }
    if (lr < rr)
        res->scale = r->scale;
    return 0;
}

/* Length of a CASE branch as a string or binary result. */
uint32_t branch_len(const ntype* d)
{
    // String and binary types have a declared length; for others the width of their text form
    // counts, because the branch becomes text in the result.
    return has_nstr_payload(d->code) ? d->len : ntype_get_char_len(d);
}

}  // namespace

// The cells are spelled out because an array cannot be initialised from another array. ROW writes
// 29 rows of 29 cells; if NTYPE_MAP_CODES grows, rows and columns must be added, since an
// unwritten cell would be 0, itself a valid code.
const uint32_t ntype_cast3_digit_cmp_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES] = {
#define ROW(a)                                                                                    \
    {kCast3.cells[a][0], kCast3.cells[a][1], kCast3.cells[a][2], kCast3.cells[a][3],              \
     kCast3.cells[a][4], kCast3.cells[a][5], kCast3.cells[a][6], kCast3.cells[a][7],              \
     kCast3.cells[a][8], kCast3.cells[a][9], kCast3.cells[a][10], kCast3.cells[a][11],            \
     kCast3.cells[a][12], kCast3.cells[a][13], kCast3.cells[a][14], kCast3.cells[a][15],          \
     kCast3.cells[a][16], kCast3.cells[a][17], kCast3.cells[a][18], kCast3.cells[a][19],          \
     kCast3.cells[a][20], kCast3.cells[a][21], kCast3.cells[a][22], kCast3.cells[a][23],          \
     kCast3.cells[a][24], kCast3.cells[a][25], kCast3.cells[a][26], kCast3.cells[a][27],          \
     kCast3.cells[a][28]}
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),
    ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19),
    ROW(20), ROW(21), ROW(22), ROW(23), ROW(24), ROW(25), ROW(26), ROW(27), ROW(28),
#undef ROW
};

// With a single interval operand its scale is used as it stands. Two different scales give a fixed
// word: 0x196 for INTERVAL_YM, otherwise 0x696. The caller must set result->code beforehand, as
// that choice reads it.
void ntype_get_interval_prec(const ntype* l, const ntype* r, ntype* result)
{
    if (!ntype_is_interval(l->code)) {
        result->scale = r->scale;
    } else if (!ntype_is_interval(r->code)) {
        result->scale = l->scale;
    } else if (l->scale == r->scale) {
        result->scale = l->scale;
    } else {
        result->scale = result->code == NTYPE_INTERVAL_YM ? 0x196 : 0x696;
    }
}

// Merges two scale words whose low byte is the fraction precision, keeping the larger. Codes 22,
// 23 and 27 carry no flags. Otherwise 0x1000 survives from either side, while 0x2000 needs both
// sides and code 16 or 26. For code 16, 0x1003 and 0x2006 give 0x1006.
uint16_t ntype_get_cmp_dt_prec(void* /*session*/, uint32_t code, uint16_t a, uint16_t b)
{
    const uint16_t f = std::max(word_frac(a), word_frac(b));
    if (code == 22 || code == 23 || code == 27)
        return f;
    uint16_t w = f;
    if (((a | b) & 0x1000) != 0)
        w |= 0x1000;
    if ((code == 16 || code == 26) && (a & 0x2000) != 0 && (b & 0x2000) != 0)
        w |= 0x2000;
    return w;
}

// The word holds a qualifier in its high byte, then 4 bits of leading precision and 4 bits of
// fraction. Each precision takes the larger value, and differing qualifiers fall back to dq. With
// dq 6, 0x0142 and 0x0625 give 0x0645.
uint16_t ntype_adjust_interval_prec(uint16_t a, uint16_t b, uint16_t dq)
{
    if (a == b)
        return b;
    const uint16_t lead = std::max((a >> 4) & 0xF, (b >> 4) & 0xF);
    const uint16_t fr = std::max(a & 0xF, b & 0xF);
    const uint16_t q = (a >> 8) == (b >> 8) ? (a >> 8) : dq;
    return static_cast<uint16_t>((q << 8) | (lead << 4) | fr);
}

// One operand's word is taken whole, that with the larger fraction, and the first wins a tie.
// result->code must be set before the call because it decides whether the 0x1000 flag may return.
void ntype_adjust_datetime_prec(const ntype* first, const ntype* second, ntype* result)
{
    if (first->scale == second->scale) {
        result->scale = first->scale;
        return;
    }
    const bool ts_a = ntype_is_define_datetime(first->code);
    const bool ts_b = ntype_is_define_datetime(second->code);
    // The flag is removed before the choice and put back at the end if either side had it, so it
    // is not lost with the losing word. 0x1003 and 0x0006 give 0x1006 for such types, but 0x1003
    // and 0x2006 give 0x2006, since 0x2000 excludes it.
    const uint16_t a = ts_a ? first->scale & ~0x1000 : first->scale;
    const uint16_t b = ts_b ? second->scale & ~0x1000 : second->scale;
    uint16_t w = word_frac(b) > word_frac(a) ? b : a;
    const bool flagged = ((first->scale | second->scale) & 0x1000) != 0;
    if (flagged && ntype_is_define_datetime(result->code) && (w & 0x2000) == 0)
        w |= 0x1000;
    result->scale = w;
}

int32_t ntype_of_cmp_is_json(void* session, const ntype* l, const ntype* r, int32_t* is_jsonb)
{
    *is_jsonb = 0;
    const bool lb = ntype_is_jsonb(l, 0), rb = ntype_is_jsonb(r, 0);
    // Mode 1 demands that both sides be JSONB or neither, mode 2 accepts one JSONB side, and other
    // modes leave the answer at 0 without an error.
    switch (ini_get_value2(session, INI_PARA_JSON_MODE)) {
    case 1:
        if (ntype_is_jsonb(l, 1) || ntype_is_jsonb(r, 1) || lb != rb)
            return kIncomparable;
        *is_jsonb = lb && rb ? 1 : 0;
        return 0;
    case 2: *is_jsonb = lb || rb ? 1 : 0; return 0;
    default: return 0;
    }
}

// The order of the tests matters: NULL, unknown and special types are settled before the matrix is
// indexed by code. The result is cleared first, so fields not set later are zero, also on failure.
int32_t ntype_of_cmp(void* session, const ntype* left, const ntype* right, ntype* result)
{
    std::memset(result, 0, sizeof *result);
    // Local copies are made because the code may be replaced by CHAR below, and the caller's types
    // must not change.
    ntype l = *left, r = *right;
    if (ntype_is_fix_clen(session, &l))
        l.code = NTYPE_CHAR;
    if (ntype_is_fix_clen(session, &r))
        r.code = NTYPE_CHAR;
    if (l.code == NTYPE_NULL && r.code == NTYPE_NULL) {
        result->code = NTYPE_INT;
        return 0;
    }
    // NULL takes the type of the other operand. A string with a known length of 0 is widened to
    // 32767.
    if (l.code == NTYPE_NULL || r.code == NTYPE_NULL) {
        const ntype& o = l.code == NTYPE_NULL ? r : l;
        if (ntype_is_pltype(o.code) || typ_is_obj_blob(&o))
            return kMismatch;
        *result = o;
        if (typ_is_str(o.code)) {
            if (!unknown_len(&o) && o.len < 1)
                result->len = 32767;
            result->scale = 0;
            typ_char_storage(session, result);
        }
        return 0;
    }
    // Types not yet known are no error; the result stays NTYPE_UNKNOWN and the call succeeds.
    if (l.code == NTYPE_UNKNOWN || r.code == NTYPE_UNKNOWN || l.code == 4 || r.code == 4) {
        result->code = NTYPE_UNKNOWN;
        return 0;
    }
    if ((ntype_is_pltype(l.code) && l.code != NTYPE_BOOLEAN) ||
        (ntype_is_pltype(r.code) && r.code != NTYPE_BOOLEAN))
        return kMismatch;
    if (l.code > 29 || r.code > 29 || typ_is_bfile(&l) || typ_is_bfile(&r) ||
        (ntype_is_jsonb(&l, 0) && typ_is_vector(&r)) || (ntype_is_jsonb(&r, 0) && typ_is_vector(&l)))
        return kMismatch;
    int32_t jsonb = 0;
    const int32_t jrc = ntype_of_cmp_is_json(session, &l, &r, &jsonb);
    if (jrc != 0)
        return jrc;
    // JSONB has to be settled here, because its pairs would otherwise be looked up in the matrix
    // as ordinary codes.
    if (jsonb) {
        result->code = NTYPE_BLOB;
        result->scale = 0x4000;
        return 0;
    }
    const uint32_t code = ntype_cmp_map[l.code][r.code];
    result->code = static_cast<uint16_t>(code);
    result->len = ntype_get_result_len_low(code);
    switch (code) {
    // NTYPE_NULL in the matrix does not yet mean a mismatch: two CLOBs, two plain BLOBs and vector
    // pairs get their result here.
    case NTYPE_NULL:
        if (l.code == NTYPE_CLOB && r.code == NTYPE_CLOB) {
            result->code = NTYPE_CLOB;
            result->len = static_cast<uint16_t>(
                ini_get_value2(session, INI_PARA_CLOB_MAX_CALC_LEN) * 1024u);
            return 0;
        }
        if (typ_is_plain_blob(&l) && typ_is_plain_blob(&r)) {
            result->code = NTYPE_BLOB;
            result->len = 0x8000;
            return 0;
        }
        if (typ_is_vector(&l) || typ_is_vector(&r)) {
            // vector_cmp fills in the result before it can fail on the hook, so the code is reset
            // to NTYPE_NULL on an error.
            const int32_t rc = vector_cmp(session, &l, &r, result);
            if (rc != 0)
                result->code = NTYPE_NULL;
            return rc;
        }
        return kMismatch;
    case NTYPE_DEC:
        if (typ_is_dec(l.code) && typ_is_dec(r.code) && l.len != 0 && r.len != 0) {
            // Integer digits and scale are maximised separately so that neither operand loses
            // digits. Lengths 10 and 8 with scales 2 and 4 need 8 integer digits and scale 4,
            // giving length 12. If the sum exceeds 38, the length set before the switch and scale
            // 0 remain.
            const int32_t digits = std::max(l.len - l.scale, r.len - r.scale);
            const int32_t scale = std::max(l.scale, r.scale);
            if (digits + scale <= 38) {
                result->len = static_cast<uint16_t>(digits + scale);
                result->scale = static_cast<uint16_t>(scale);
            }
        }
        break;
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR:
        // One unknown length makes the result's unknown too: VARCHAR goes to 32767, and CHAR and
        // VARCHAR2 become CHAR with length 0.
        if (unknown_len(&l) || unknown_len(&r)) {
            if (code == NTYPE_VARCHAR) {
                result->len = 32767;
            } else {
                result->code = NTYPE_CHAR;
                result->len = 0;
            }
        } else {
            const int32_t len = std::max(l.len, r.len);
            result->len = static_cast<uint16_t>(len > 0 ? len : 32767);
            typ_char_storage(session, result);
        }
        break;
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        result->len = cap15(std::max(l.len, r.len));
        break;
    case NTYPE_INTERVAL_YM: case NTYPE_INTERVAL_DT:
        ntype_get_interval_prec(&l, &r, result);
        break;
    default:
        if (ntype_is_datetime_with_prec(session, code))
            result->scale = ntype_get_cmp_dt_prec(session, code, l.scale, r.scale);
        break;
    }
    const uint32_t as_dec = ini_get_value2(session, INI_PARA_CMP_AS_DECIMAL);
    if (as_dec != 0 && l.code != r.code && ntype_is_integer(result->code)) {
        const bool ls = typ_is_str(l.code), rs = typ_is_str(r.code);
        bool to_dec;
        // Mode 2 compares as decimal whenever a string is involved. Other nonzero modes do so for
        // a BIGINT result and a string of 19 or more, because the largest BIGINT,
        // 9223372036854775807, has 19 digits and a string that long may exceed it. A string of
        // length 10 stays with BIGINT.
        if (as_dec == 2)
            to_dec = ls || rs;
        else
            to_dec = result->code == NTYPE_BIGINT && ((ls && l.len >= 19) || (rs && r.len >= 19));
        if (to_dec) {
            result->code = NTYPE_DEC;
            result->len = 0;
            result->scale = 0;
        }
    }
    return 0;
}

// Like ntype_of_cmp, it handles special pairs before the matrix, but a missing common type gives
// kInvalidType here. The type is fixed first, then the length, then the scale.
int32_t ntype_of_case(void* session, const ntype* f, const ntype* s, int32_t char_mode,
                      ntype* result)
{
    std::memset(result, 0, sizeof *result);
    auto done = [&](const ntype* d) {
        *result = *d;
        typ_char_storage(session, result);
        return 0;
    };
    // An unknown or NULL branch adds nothing, so the other one decides; if both are such, the
    // second is copied.
    if (f->code == NTYPE_UNKNOWN || f->code == NTYPE_NULL)
        return done(s);
    if (s->code == NTYPE_UNKNOWN || s->code == NTYPE_NULL)
        return done(f);
    // Identical types need no merging. Equal codes with another length or scale fall through to
    // the matrix, so that both values are merged.
    if (f->code == s->code) {
        if (f->code > 29 || typ_is_obj_blob(f)) {
            if (ntype_is_same(session, f, s))
                return done(f);
        } else if (f->len == s->len && f->scale == s->scale) {
            return done(f);
        }
    }
    // Codes above 28 must leave here, before they are used as matrix indexes. A class paired with
    // a blob of the same class takes the type of the blob side.
    if (f->code > 28 || s->code > 28) {
        if (f->code == NTYPE_CLASS && ntype_is_same_class_blob(f, s))
            return done(s);
        if (s->code == NTYPE_CLASS && ntype_is_same_class_blob(s, f))
            return done(f);
        result->code = NTYPE_NULL;
        return kInvalidType;
    }
    uint32_t code = dtype_case_map[f->code][s->code];
    result->code = static_cast<uint16_t>(code);
    if (code == NTYPE_NULL)
        return kInvalidType;
    // With char_mode 1 a CHAR or VARCHAR2 result becomes VARCHAR, except in compatible mode 1 when
    // the second branch is a string other than VARCHAR. This precedes the length step, which
    // treats VARCHAR differently.
    if ((code == NTYPE_CHAR || code == NTYPE_VARCHAR2) && char_mode == 1 &&
        !(dta_var_get_compatible_mode(session) == 1 && typ_is_str(s->code) &&
          s->code != NTYPE_VARCHAR)) {
        code = NTYPE_VARCHAR;
        result->code = NTYPE_VARCHAR;
    }
    const uint32_t lf = branch_len(f), ls = branch_len(s);
    if (typ_is_str(code)) {
        if (code == NTYPE_VARCHAR) {
            result->len = cap15(std::max(lf, ls));
        } else if (unknown_len(f) || unknown_len(s)) {
            result->code = NTYPE_CHAR;
            result->len = 0;
            result->scale = 0;
            return 0;
        } else {
            result->len = static_cast<uint16_t>(std::max(lf, ls));
        }
    } else if (ntype_is_binary(code)) {
        result->len = static_cast<uint16_t>(std::max(lf, ls));
    } else if (code == NTYPE_DEC) {
        result->len = 0;
    } else if (code == NTYPE_CLOB) {
        result->len = 0x8000;
    } else {
        result->len = ntype_get_result_len_low(code);
    }
    switch (code) {
    case 15: case 16: case 22: case 23: case 26: case 27:
        // The merge of flag words reads result->code, which was set above. If neither side is such
        // a date-time, the larger scale is enough.
        if (ntype_is_define_datetime(f->code) || ntype_is_define_datetime(s->code))
            ntype_adjust_datetime_prec(f, s, result);
        else
            result->scale = std::max(f->scale, s->scale);
        break;
    case NTYPE_INTERVAL_YM: result->scale = ntype_adjust_interval_prec(f->scale, s->scale, 1); break;
    case NTYPE_INTERVAL_DT: result->scale = ntype_adjust_interval_prec(f->scale, s->scale, 6); break;
    default: result->scale = 0; break;
    }
    typ_char_storage(session, result);
    return 0;
}

// True when the left type is the narrower one: (5, 7) gives 1 and (7, 5) gives 0. The bounds are
// tested first, so codes outside the table give 0.
int32_t ntype_digit_need_cast3(uint32_t a, uint32_t b)
{
    return a < NTYPE_MAP_CODES && b < NTYPE_MAP_CODES && ntype_cast3_digit_cmp_map[a][b] == a;
}

// The result takes over the left type when that is the narrower one. Otherwise neither result nor
// changed is written, so the caller must set both beforehand.
void ntype_of_digit_cmp(const ntype* l, const ntype* r, ntype* result, int32_t* changed)
{
    if (l->code == r->code || l->code >= NTYPE_MAP_CODES || r->code >= NTYPE_MAP_CODES)
        return;
    if (ntype_cast3_digit_cmp_map[l->code][r->code] != l->code)
        return;
    result->code = l->code;
    result->len = l->len;
    result->scale = l->scale;
    result->char_len = l->char_len;
    *changed = 1;
}

// NULL converts at no cost to every target, so it is tested before the range check. Outside the
// base mode the second matrix is read, where compatible mode 2 blocks further pairs.
int32_t ntype_get_cpt_value_low(uint32_t t, uint32_t s, uint32_t mode)
{
    if (s == NTYPE_NULL)
        return 0;
    if (t == 120 && s == 120)
        return 0;
    if (t >= NTYPE_CPT_CODES || s >= NTYPE_CPT_CODES)
        return kNoCast;
    return (mode & 0xFF) == NTYPE_CPT_MODE_BASE ? ntype_cpt_map[t][s] : ntype_cpt_map2[t][s];
}

// BFILE, JSON and vector types are told apart by more than their code, so they are sorted out
// before the lookup by code.
int32_t ntype_get_cpt_value(void* session, const ntype* t, const ntype* s, uint32_t mode)
{
    if (typ_is_bfile(t)) {
        if (typ_is_bfile(s))
            return 0;
        // A NULL source goes on to the matrix lookup, where it costs 0.
        if (s->code != NTYPE_NULL)
            return kNoCast;
    } else if (typ_is_bfile(s)) {
        return kNoCast;
    }
    if (typ_is_json(s)) {
        if (typ_is_json(t))
            return ntype_is_same(session, t, s) ? 0 : 1000000;
        if (ntype_can_cast_json(t))
            return 1000000;
    }
    const bool sv = typ_is_vector(s), tv = typ_is_vector(t);
    if (s->code == NTYPE_BLOB && !sv && !tv)
        return ntype_get_cpt_value_low(t->code, NTYPE_BLOB, mode);
    // Two vectors cost nothing, whatever their dimensions or element types.
    if (sv && tv)
        return 0;
    if (s->code != NTYPE_BLOB && !tv)
        return ntype_get_cpt_value_low(t->code, s->code, mode);
    // At this point exactly one side is a vector. A permitted cast has a fixed cost; otherwise a
    // plain BLOB on the other side rules the conversion out.
    if (ntype_can_cast_vector(s, t))
        return 1000000;
    if (typ_is_plain_blob(s))
        return kNoCast;
    return typ_is_plain_blob(t) ? kNoCast : ntype_get_cpt_value_low(t->code, s->code, mode);
}

// The matrices are plain arrays written without a lock, so this has to finish before other threads
// look up types or costs.
void ntype_priority_adjust(void* session)
{
    const bool to_lob = ini_get_value2(session, INI_PARA_BINARY_TO_LOB_FLAG) != 0;
    for (uint32_t s : {17u, 18u}) {
        // Targets 12 and 19 always get opposite costs for binary sources 17 and 18, so the setting
        // decides which of the two is cheaper.
        ntype_cpt_map[12][s] = to_lob ? 1000000 : 10000000;
        ntype_cpt_map[19][s] = to_lob ? 10000000 : 1000000;
    }
    // The cost, cast and CASE matrices are changed together so that they agree on these pairs.
    // Nothing here puts the cells back, so a later run with another setting does not undo it.
    if (ini_get_value2(session, INI_PARA_DEC_BIN_CVT_MODE) == 0) {
        for (uint32_t t : {17u, 18u}) {
            for (uint32_t s : {9u, 24u, 25u}) {
                ntype_cpt_map[t][s] = kNoCast;
                ntype_cast_map[t][s] = 0;
                dtype_case_map[t][s] = NTYPE_NULL;
            }
        }
        dtype_case_map[9][17] = NTYPE_NULL;
    }
    const uint32_t compat = ini_get_value2(session, INI_PARA_COMPATIBLE_MODE);
    if (compat == 4) {
        for (uint32_t t : {17u, 18u}) {
            for (uint32_t s : {5u, 6u, 7u, 8u, 9u, 10u, 11u, 24u, 25u})
                ntype_cpt_map[t][s] = kNoCast;
        }
    }
    if (ini_get_value2(session, INI_PARA_CASE_TYPE_MODE) == 0) {
        for (uint32_t c : {0u, 1u, 2u}) {
            dtype_case_map[19][c] = NTYPE_VARCHAR;
            dtype_case_map[c][19] = NTYPE_VARCHAR;
        }
    }
    // The copy comes after the edits above, so that the second matrix shares them, and before
    // those below, which must not reach the first. It also replaces the initial contents of the
    // second matrix.
    std::memcpy(ntype_cpt_map2, ntype_cpt_map, sizeof ntype_cpt_map2);
    if (compat == 2) {
        static constexpr uint8_t kOracle[][2] = {{12, 19}, {19, 12}, {19, 17}, {19, 18},
                                                 {12, 0},  {12, 1},  {12, 2},  {0, 12},
                                                 {1, 12},  {2, 12},  {17, 19}, {18, 19}};
        for (const auto& c : kOracle)
            ntype_cpt_map2[c[0]][c[1]] = kNoCast;
    }
}
