/* Declared types: precision and length rules for a name with its numbers,
   the canonical lengths, the descriptor of one value, character-to-byte
   lengths and the typed names printed back. The precision rules return
   their codes unpushed: the host's parser reports them with the text of
   the declaration. */
#include "types/typ_decl.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "scalar/interval_print.h"
#include "types/types_local.h"

namespace {

using ziz_types::kInvalidType;
using ziz_types::kUnsupported;

// Applies the numbers of a declaration to a type descriptor, and turns descriptors back into text.
// ntype_set_and_check_prec settles the star form, number pairs, vectors, strings and binaries
// itself and hands the rest to prec_by_code. Both write into the descriptor as they go, so after
// an error code it may already be changed and should not be used. Several types are told apart
// only by marks in scale, which the printing functions read back and ntype_adjust must preserve.
// Some results also depend on the session's number mode, charset and length unit.
constexpr int32_t kPrecPositive = -6143;
constexpr int32_t kScaleOverPrec = -6144;
constexpr int32_t kPrecRange = -6121;
constexpr int32_t kVectorDim = -15102;

bool name_is(const char* name, const char* want)
{
    // A null name matches nothing, so callers may pass one.
    return name != nullptr && strcasecmp(name, want) == 0;
}

int32_t vector_dim(ntype* desc, int32_t p, uint16_t scale)
{
    // The dimension count is stored in the 16-bit len, which sets the upper limit.
    if (p < 1 || p > 65535)
        return kVectorDim;
    desc->len = static_cast<uint16_t>(p);
    desc->scale = scale;
    return 0;
}

/* The rules that the remaining codes share: LOBs, date-times, floats and
   decimals with one precision. */
int32_t prec_by_code(ntype* desc, char* type_name, int32_t lob_len_ok, int32_t p)
{
    switch (desc->code) {
    case NTYPE_BLOB: case NTYPE_CLOB:
        // Without lob_len_ok the number is accepted but dropped, not refused.
        if (lob_len_ok)
            desc->len = static_cast<uint16_t>(p);
        return 0;
    case NTYPE_DATETIME:
        if (p > 9)
            return kPrecRange;
        desc->scale = static_cast<uint16_t>(p);
        // Seven to nine fractional digits need the wider type: precision 7 gives DATETIME2 with 9
        // bytes, precision 6 stays DATETIME with 8.
        if (p >= 7) {
            desc->code = NTYPE_DATETIME2;
            desc->len = 9;
        } else {
            desc->len = 8;
        }
        return 0;
    case NTYPE_TIME:
        if (p > 6)
            return kPrecRange;
        desc->scale = static_cast<uint16_t>(p);
        desc->len = 5;
        return 0;
    case NTYPE_DOUBLE:
        if (p > 126)
            return kPrecRange;
        // FLOAT(24) becomes a 4-byte REAL, FLOAT(25) stays an 8-byte DOUBLE. Other names for the
        // type keep DOUBLE whatever the precision.
        if (p >= 1 && p <= 24 && name_is(type_name, "FLOAT")) {
            desc->code = NTYPE_REAL;
            desc->len = 4;
            // Rewrites the caller's name to agree with the new code, so the buffer must be
            // writable. It is long enough, having just matched the longer FLOAT.
            std::strcpy(type_name, "REAL");
            return 0;
        }
        desc->len = 8;
        return 0;
    case NTYPE_DEC:
        if (name_is(type_name, "FLOAT")) {
            if (p < 1 || p > 126)
                return kPrecRange;
            desc->len = static_cast<uint16_t>(p);
            // Scale 129 marks a DEC that was declared as FLOAT, with its precision in len.
            // ntype_to_typedef_name and ntype_number_mode_match rely on this mark.
            desc->scale = 129;
            return 0;
        }
        if (name_is(type_name, "DOUBLE PRECISION") || name_is(type_name, "REAL"))
            return kInvalidType;
        if (p > 38)
            return kPrecRange;
        // Scale is not touched here; ntype_set_and_check_prec has set it to 0 before a DEC gets
        // this far.
        desc->len = static_cast<uint16_t>(p);
        return 0;
    default:
        return kInvalidType;
    }
}

}  // namespace

namespace ziz_types {

bool typ_float_name(const char* name)
{
    return name_is(name, "FLOAT") || name_is(name, "DOUBLE PRECISION") || name_is(name, "REAL");
}

void typ_char_storage(void* session, ntype* desc)
{
    // Changes only the code; the length stays as declared, and ntype_to_typedef_name prints both
    // codes as CHAR.
    if (desc->code == NTYPE_CHAR && ntype_is_varchar2(session, desc))
        desc->code = NTYPE_VARCHAR2;
}

}  // namespace ziz_types

using namespace ziz_types;

int32_t ntype_set_and_check_prec(void* session, ntype* desc, char* type_name,
                                 int32_t lob_len_ok, int32_t prec, int32_t scale,
                                 int32_t n_params, int32_t star_prec)
{
    // A declaration without numbers leaves the descriptor as it came.
    if (n_params == 0)
        return 0;
    // Asked before anything is written, because the answer comes from the descriptor that the code
    // below changes.
    const bool vector = typ_is_vector(desc);
    if (star_prec) {
        if (desc->code != NTYPE_DEC || typ_float_name(type_name))
            return kInvalidType;
        // A star stands for precision 38: (*, 2) gives length 38 and scale 2, and (*, 39) fails
        // because the scale exceeds it.
        if (n_params == 2) {
            if (scale < 0)
                return kPrecPositive;
            desc->scale = static_cast<uint16_t>(scale);
            desc->len = 38;
            return scale > 38 ? kScaleOverPrec : 0;
        }
        desc->scale = 0;
        return prec_by_code(desc, type_name, lob_len_ok, 38);
    }
    if (n_params == 2) {
        // The low byte 21 marks a vector and the second number goes into the high byte: 2 gives 2
        // * 256 + 21 = 0x215. Only its low 8 bits are kept. Vectors come before the sign check so
        // that a bad dimension gets its own code.
        if (vector)
            return vector_dim(desc, prec, static_cast<uint16_t>((scale & 0xFF) * 256 + 21));
        if (scale < 0 || prec <= 0)
            return kPrecPositive;
        // For intervals the pair is only checked for sign; the descriptor is not changed.
        if (desc->code == NTYPE_INTERVAL_YM || desc->code == NTYPE_INTERVAL_DT)
            return 0;
        if (desc->code != NTYPE_DEC || typ_float_name(type_name))
            return kInvalidType;
        desc->scale = static_cast<uint16_t>(scale);
        desc->len = static_cast<uint16_t>(prec);
        // The range is checked before the scale: (40, 2) returns kPrecRange, (5, 7) returns
        // kScaleOverPrec, and (5, 5) passes.
        if (prec >= 39)
            return kPrecRange;
        return scale > prec ? kScaleOverPrec : 0;
    }
    // With one number the high byte is 1, the same as giving 1 as the second number.
    if (vector)
        return vector_dim(desc, prec, 0x115);
    if (prec < 0)
        return kPrecPositive;
    if (prec > 0) {
        desc->scale = 0;
        if (typ_is_str(desc->code)) {
            if (prec > 32767)
                return kPrecRange;
            desc->len = static_cast<uint16_t>(prec);
            // Runs after the length is stored, so the test on the descriptor sees the declared
            // length.
            typ_char_storage(session, desc);
            return 0;
        }
        if (desc->code == NTYPE_BINARY || desc->code == NTYPE_VARBINARY) {
            if (prec > 32767)
                return kPrecRange;
            desc->len = static_cast<uint16_t>(prec);
            return 0;
        }
    } else if (!ntype_is_datetime(session, desc->code) && !ntype_is_date_tz(desc->code)) {
        // Zero is a valid precision only for types the two date-time tests accept; a string of
        // length 0 is refused here.
        return kPrecPositive;
    }
    // Types without a precision rule, such as INT, come back from here as kInvalidType.
    return prec_by_code(desc, type_name, lob_len_ok, prec);
}

int32_t ntype_to_typedef_name(void* session, const ntype* desc, char* out)
{
    const int len = desc->len;
    const int scale = desc->scale;
    constexpr size_t n = NTYPE_TYPEDEF_NAME_SIZE;
    switch (desc->code) {
    case NTYPE_CHAR:
        if (len == 0)
            std::snprintf(out, n, "CHAR");
        else
            std::snprintf(out, n, "CHAR(%d)", len);
        return 0;
    // Prints as CHAR, hiding the change of code made by typ_char_storage.
    case NTYPE_VARCHAR2: std::snprintf(out, n, "CHAR(%d)", len); return 0;
    case NTYPE_VARCHAR:
        if (typ_is_bfile(desc))
            std::snprintf(out, n, "BFILE");
        else
            std::snprintf(out, n, "VARCHAR(%d)", len);
        return 0;
    case NTYPE_BIT: std::snprintf(out, n, "BIT"); return 0;
    case NTYPE_TINYINT: std::snprintf(out, n, "TINYINT"); return 0;
    case NTYPE_SMALLINT: std::snprintf(out, n, "SMALLINT"); return 0;
    case NTYPE_INT: std::snprintf(out, n, "INTEGER"); return 0;
    case NTYPE_BIGINT: std::snprintf(out, n, "BIGINT"); return 0;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        // Length 0 means no precision was given. The mark 129 must be tested before the general
        // form, or FLOAT(24) held as DEC would print as DEC(24, 129).
        if (len == 0)
            std::snprintf(out, n, "NUMBER");
        else if (scale == 0)
            std::snprintf(out, n, "DEC(%d)", len);
        else if (scale == 129)
            std::snprintf(out, n, "FLOAT(%d)", len);
        else
            std::snprintf(out, n, "DEC(%d, %d)", len, scale);
        return 0;
    case NTYPE_REAL:
        std::snprintf(out, n, "%s",
                      ini_get_value2(session, INI_PARA_NUMBER_MODE) == 1 ? "BINARY_FLOAT" : "REAL");
        return 0;
    case NTYPE_DOUBLE: std::snprintf(out, n, "DOUBLE"); return 0;
    case NTYPE_BLOB:
        // JSONB and JSON need the whole scale to match, while a vector is known by its low byte
        // alone, since its high byte varies.
        std::snprintf(out, n, "%s",
                      scale == 0x4000 ? "JSONB"
                      : scale == 0x2000 ? "JSON"
                      : (scale & 0xFF) == 21 ? "VECTOR" : "BLOB");
        return 0;
    case NTYPE_BOOLEAN: std::snprintf(out, n, "BOOLEAN"); return 0;
    case NTYPE_DATE: std::snprintf(out, n, "DATE"); return 0;
    case NTYPE_TIME: std::snprintf(out, n, "TIME(%d)", scale); return 0;
    case NTYPE_DATETIME: case NTYPE_DATETIME2:
        // The high bits of scale are flags and the low 12 bits are the digits: 0x1006 prints as
        // TIMESTAMP(6) WITH LOCAL TIME ZONE and 6 as DATETIME(6).
        if ((scale & 0x1000) != 0)
            std::snprintf(out, n, "TIMESTAMP(%d) WITH LOCAL TIME ZONE", scale & 0xFFF);
        else if ((scale & 0x2000) != 0)
            std::snprintf(out, n, "DATE");
        else
            std::snprintf(out, n, "DATETIME(%d)", scale & 0xFFF);
        return 0;
    case NTYPE_BINARY: std::snprintf(out, n, "BINARY(%d)", len); return 0;
    case NTYPE_VARBINARY: std::snprintf(out, n, "VARBINARY(%d)", len); return 0;
    case NTYPE_CLOB: std::snprintf(out, n, "TEXT"); return 0;
    case NTYPE_INTERVAL_YM: case NTYPE_INTERVAL_DT: {
        char name[IV_TEXT_SIZE];
        // Starts empty so that strnlen below has a terminated text even if no name is written.
        name[0] = '\0';
        interval_ntype_to_name(static_cast<uint32_t>(scale), name);
        // The longest interval name fits the callers' room; cut if not.
        const size_t k = strnlen(name, n - 1);
        std::memcpy(out, name, k);
        out[k] = '\0';
        return 0;
    }
    case NTYPE_TIME_TZ: std::snprintf(out, n, "TIME(%d) WITH TIME ZONE", scale); return 0;
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        std::snprintf(out, n, "DATETIME(%d) WITH TIME ZONE", scale);
        return 0;
    case NTYPE_ROWID: std::snprintf(out, n, "ROWID"); return 0;
    // Arrays, records and classes end here with out untouched; ntype_get_para_type_str handles
    // those.
    default: return kUnsupported;
    }
}

int32_t ntype_get_char_org_len(void* session, uint32_t /*code*/, uint32_t len, uint32_t org_len,
                               char* out)
{
    uint32_t shown = org_len;
    // Equal lengths mean org_len is still in bytes, so it is divided by the bytes per character:
    // 80 prints as VARCHAR(20) with charset 1. A differing org_len is printed as it stands.
    if (org_len == len && ini_get_value2(session, INI_PARA_LENGTH_IN_CHAR) != 0)
        shown = org_len / (ini_get_value2(session, INI_PARA_GLOBAL_CHARSET) == 1 ? 4 : 2);
    std::snprintf(out, NTYPE_TYPEDEF_NAME_SIZE, "VARCHAR(%u)", shown);
    return 0;
}

int32_t ntype_get_para_type_str(void* session, const ntype* desc, char* out,
                                int32_t* is_composite, int32_t plain_name, uint32_t org_len)
{
    // The cast is made for any code, but comp is dereferenced only in the composite branch.
    const auto* comp = static_cast<const ntype_comp*>(desc->comp);
    switch (desc->code) {
    case NTYPE_ARR: case NTYPE_SARR: case NTYPE_RECORD: case NTYPE_CLASS: {
        const char* name = comp != nullptr ? comp->name : nullptr;
        *is_composite = 1;
        if (desc->code == NTYPE_CLASS && comp != nullptr) {
            if (comp->sig_name != nullptr)
                name = comp->sig_name;
            // Class ids 2, the cursors, and 5 are named like other classes but not reported as
            // composite.
            if (comp->class_id == 2 || comp->class_id == 5)
                *is_composite = 0;
        }
        std::snprintf(out, NTYPE_TYPEDEF_NAME_SIZE, "%s", name != nullptr ? name : "");
        return 0;
    }
    default: break;
    }
    *is_composite = 0;
    if (plain_name) {
        std::snprintf(out, NTYPE_TYPEDEF_NAME_SIZE, "%s", ntype_to_name(session, desc));
        return 0;
    }
    // VARCHAR goes its own way because it shows the original length. A BFILE is also stored as
    // VARCHAR and must be kept out to print under its own name.
    if (desc->code == NTYPE_VARCHAR && !typ_is_bfile(desc))
        return ntype_get_char_org_len(session, desc->code, desc->len, org_len, out);
    // The name is built locally so that out stays unchanged when the type cannot be printed.
    char name[NTYPE_TYPEDEF_NAME_SIZE];
    const int32_t rc = ntype_to_typedef_name(session, desc, name);
    if (rc < 0)
        return rc;
    std::memcpy(out, name, std::strlen(name) + 1);
    return 0;
}

void ntype_get_data_ntype(uint32_t code, const dop_data* node, ntype* out)
{
    std::memset(out, 0, sizeof *out);
    out->code = static_cast<uint16_t>(code);
    // Codes beyond the table keep length 0.
    if (code < NTYPE_DEFAULT_LEN_ARR_SIZE)
        out->len = ntype_default_len_arr[code];
    // Bit 8 of the flag does not count: flags 0 and 8 both mean there is no value to read, while 9
    // means there is.
    const bool present = node != nullptr && (node->flag & ~8u) != 0;
    switch (code) {
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        // Precision and scale come from the number itself. Without a value the three codes all
        // become DEC with length 0, the form printed as NUMBER.
        if (present) {
            const xdec& x = reinterpret_cast<const dop_dec*>(node)->val;
            out->len = x.ndigits;
            out->scale = x.rscale;
        } else {
            out->code = NTYPE_DEC;
            out->len = 0;
            out->scale = 0;
        }
        return;
    case NTYPE_TIME: out->scale = 0; return;
    case NTYPE_DATETIME: case NTYPE_DATETIME2: out->scale = 6; return;
    case NTYPE_INTERVAL_YM:
        // The qualifier is taken from the value, or from a fixed default when there is none.
        out->scale = present ? static_cast<uint16_t>(
                                   reinterpret_cast<const dop_ivym*>(node)->val.interval_qua)
                             : 0x126;
        return;
    case NTYPE_INTERVAL_DT:
        out->scale = present ? static_cast<uint16_t>(
                                   reinterpret_cast<const dop_ivdt*>(node)->val.interval_qua)
                             : 0x626;
        return;
    default: return;
    }
}

void ntype_adjust(void* session, ntype* desc)
{
    // These types keep both members, because length and scale carry meaning that cannot be derived
    // from the code, such as a DEC's precision or a BLOB's marks.
    switch (desc->code) {
    case NTYPE_ARR: case 118: case NTYPE_CLASS: case 120: case NTYPE_RECORD: case NTYPE_SARR:
    case NTYPE_DEC: case NTYPE_BLOB: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        return;
    // The date-time and interval types get their fixed length but keep scale, which holds their
    // digits, flags or qualifier.
    case NTYPE_TIME: desc->len = 5; return;
    case NTYPE_DATETIME: desc->len = 8; return;
    case NTYPE_INTERVAL_YM: desc->len = 12; return;
    case NTYPE_INTERVAL_DT: desc->len = 24; return;
    case NTYPE_TIME_TZ: desc->len = 7; return;
    case NTYPE_DATETIME_TZ: desc->len = 10; return;
    case NTYPE_DATETIME2: desc->len = 9; return;
    case NTYPE_DATETIME2_TZ: desc->len = 11; return;
    default: break;
    }
    // Must come before scale is cleared, or the types accepted here would lose what they keep in
    // it.
    if (typ_is_bfile(desc) || ntype_is_xmltype(desc) || ntype_is_clen(session, desc))
        return;
    desc->scale = 0;
    switch (desc->code) {
    case NTYPE_VARCHAR:
        // A VARCHAR is at least 1 long; other lengths are kept.
        if (desc->len == 0)
            desc->len = 1;
        return;
    case NTYPE_TINYINT: desc->len = 1; return;
    case NTYPE_SMALLINT: desc->len = 2; return;
    case NTYPE_INT: case NTYPE_REAL: desc->len = 4; return;
    case NTYPE_BIGINT: case NTYPE_DOUBLE: desc->len = 8; return;
    case NTYPE_DATE: desc->len = 3; return;
    case NTYPE_ROWID: desc->len = 12; return;
    default: return;
    }
}

uint16_t ntype_length_char2byte(void* session, uint32_t char_len)
{
    const uint32_t charset = ini_get_value2(session, INI_PARA_GLOBAL_CHARSET);
    uint32_t factor;
    if (charset == 1)
        factor = 4;
    else if (charset == 0)
        factor = ini_get_value2(session, INI_PARA_LENGTH_IN_CHAR) != 0 ? 2 : 4;
    else
        return static_cast<uint16_t>(char_len > 16382 || (char_len & 0x8000) != 0 ? 32767
                                                                                 : char_len * 2);
    // Results are capped at 32767 before the product can outgrow 16 bits. With factor 4 the bound
    // is 8191: 8190 characters give 32760 bytes, 8191 give 32767.
    if ((char_len & 0x8000) != 0 || char_len >= 32767 / factor)
        return 32767;
    return static_cast<uint16_t>(char_len * factor);
}

int32_t ntype_number_mode_match(void* session, const ntype* desc, const char* type_name)
{
    const uint32_t mode = ini_get_value2(session, INI_PARA_NUMBER_MODE);
    // A DEC marked 129 fits any number mode except 0.
    if (desc->code == NTYPE_DEC && desc->scale == 129)
        return mode != 0;
    // In mode 1 a float name must have led to a marked DEC; REAL held under another code returns
    // 0. Other names and modes match.
    return !(mode == 1 && typ_float_name(type_name));
}
