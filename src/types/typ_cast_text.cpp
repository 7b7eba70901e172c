/* Casts into strings, binaries, LOBs, date-times and ROWIDs, and the
   display text of a node. Text forms come from the scalar value types; a
   cast never writes past the target's length but fails instead. */
#include <cstdio>
#include <cstring>

#include "common/err_catalog.h"
#include "datefmt/dfm_default.h"
#include "datefmt/dfm_literal.h"
#include "scalar/hex_text.h"
#include "scalar/interval_print.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"
#include "types/dta_hook.h"
#include "types/nstr.h"
#include "types/typ_cast.h"
#include "types/typ_cast_util.h"
#include "types/types_local.h"

using namespace ziz_types;

namespace {

// Turns a source node into string, binary, LOB, date-time or ROWID form. Non-string sources of the
// string and CLOB casts are printed by cast_value_text into a 32768-byte stack buffer before the
// target node is assigned. The binary and BLOB casts decode hex text through hex_bytes, and the
// three plain date-time casts share cast_time, differing in type code and integer converter.
// Vector and time-zone work goes through hooks, where a null hook ends in hook_missing. Other cast
// failures are pushed with cast_fail under the public function's name. dop_value_to_str stands
// apart: it makes shortened display text, not a cast result.
constexpr int32_t kVectorDims = -15100;
/* Room for the decoded bytes of the longest hex text and its count. */
constexpr uint32_t kHexBuf = 4 + NBIN_MAX_DIGITS / 2 + 1;

// The codes whose node cast_value_text reads as a dop_time. A code added here must use that node
// layout, since the cast follows from this test alone.
bool is_datetime(uint32_t c)
{
    return c == 14 || c == 15 || c == 16 || c == 22 || c == 23 || c == 26 || c == 27;
}

/* Hex text (a leading 0x or 0X skipped) into bytes: buf holds the count
   and then the bytes. */
int32_t hex_bytes(const dop_nstr* s, uint8_t* buf, uint32_t* n, const uint8_t** bytes)
{
    // Negative means failure. Zero and positive results both count as success and are turned into
    // 0, because the callers test rc == 0.
    const int32_t rc = nbin_from_char_ex(reinterpret_cast<const char*>(s->data), s->len, buf, 1);
    if (rc < 0)
        return rc;
    // The count is copied out because a byte array has no guaranteed alignment for a uint32_t. The
    // bytes pointer leads into buf, so the caller's buffer must stay alive until the bytes are
    // assigned.
    std::memcpy(n, buf, sizeof *n);
    *bytes = buf + 4;
    return 0;
}

}  // namespace

// Picks the printer by type code. On success buf holds the text and len its length without the
// terminator; on failure len is not written, so callers check the result first. The null flag is
// not examined here, and string sources get kCastUnsupported because their casts take the payload
// directly.
int32_t ziz_types::cast_value_text(void* session, const ntype* st, const dop_data* src,
                                   char* buf, uint32_t size, uint32_t* len)
{
    const uint32_t sc = st->code;
    int n = -1;
    // BIGINT is taken before the general integer test because its value is 64 bits wide and sits
    // in another node type; the integer codes after it share dop_int.
    if (sc == NTYPE_BIGINT) {
        n = std::snprintf(buf, size, "%lld",
                          static_cast<long long>(reinterpret_cast<const dop_bigint*>(src)->val));
    } else if (cast_is_int_code(sc)) {
        n = std::snprintf(buf, size, "%d", reinterpret_cast<const dop_int*>(src)->val);
    } else if (sc == NTYPE_REAL) {
        // The format keeps six digits after the point, so 1.5 prints as 1.500000 and 0.0000001 as
        // 0.000000.
        n = std::snprintf(buf, size, "%f", double{reinterpret_cast<const dop_real*>(src)->val});
    } else if (sc == NTYPE_DOUBLE) {
        // The largest double needs 309 digits before the point and 7 characters from the point on,
        // 316 in all; a smaller buf is caught by the length check at the end.
        n = std::snprintf(buf, size, "%lf", reinterpret_cast<const dop_double*>(src)->val);
    } else if (cast_is_dec_code(sc)) {
        uint32_t out = 0;
        if (xdec_to_char(&reinterpret_cast<const dop_dec*>(src)->val, buf, 128, &out) < 0)
            return kCastString;
        n = static_cast<int>(out);
    } else if (is_datetime(sc)) {
        char t[ZQTIME_TO_CHAR_BUF_SIZE] = {};
        zqtime_to_char(session, &reinterpret_cast<const dop_time*>(src)->val, sc, st->scale, t);
        n = std::snprintf(buf, size, "%s", t);
    } else if (ntype_is_binary(sc)) {
        const dop_nstr* s = cast_nstr(src);
        // Two digits per byte: 16383 bytes give 32766 digits and pass, 16384 give 32768 and fail.
        // The 64-bit product keeps a huge length from wrapping in the first test, and once that
        // has passed the 32-bit sum in the second cannot wrap either.
        if (uint64_t{s->len} * 2 > 32767 || s->len * 2 + 1 > size)
            return kCastString;
        nbin_to_char_ex(s->data, s->len, buf, 0);
        n = static_cast<int>(s->len * 2);
    } else if (sc == NTYPE_INTERVAL_YM || sc == NTYPE_INTERVAL_DT) {
        char t[IV_TEXT_SIZE] = {};
        const int32_t rc =
            sc == NTYPE_INTERVAL_YM
                ? zq_interval_ym_to_char(&reinterpret_cast<const dop_ivym*>(src)->val, t, st->scale)
                : zq_interval_dt_to_char(&reinterpret_cast<const dop_ivdt*>(src)->val, t, st->scale);
        // The printer's own error code is dropped, so callers see the same code as for a source
        // without a text form.
        if (rc < 0)
            return kCastUnsupported;
        n = std::snprintf(buf, size, "%s", t);
    } else if (sc == NTYPE_ROWID) {
        char t[ZQRD_TEXT_LEN + 1] = {};
        zqrd_base64_from_zqrd(&reinterpret_cast<const dop_rowid*>(src)->val, t, sizeof t);
        n = std::snprintf(buf, size, "%s", t);
    } else {
        return kCastUnsupported;
    }
    // snprintf returns the length it wanted to write, so n >= size means the text was cut. With
    // size 10, a 9-character text passes and a 10-character one fails for lack of room for the
    // terminator.
    if (n < 0 || static_cast<uint32_t>(n) >= size)
        return kCastString;
    *len = static_cast<uint32_t>(n);
    return 0;
}

// A string source is assigned straight from its payload; other sources are printed first. Both
// paths compare with the target length before assigning, so a text that is too long leaves the
// target untouched.
int32_t dop_data_cast_str(void* session, rt_memobj* mem, const ntype* st, const ntype* tt,
                          const dop_data* src, dop_data* dst)
{
    static const char* const kFunc = "dop_data_cast_str";
    dop_nstr* out = cast_nstr(dst);
    if (cast_is_str_code(st->code)) {
        const dop_nstr* s = cast_nstr(src);
        // Trailing blanks count towards the length: 3 bytes plus 2 blanks do not fit a target of
        // length 4. The sum is done in 64 bits so that it cannot wrap.
        if (uint64_t{s->len} + s->n_blank > tt->len)
            return cast_fail(session, kCastString, kFunc);
        /* The blanks stay a count, as in the source. */
        const int32_t rc = nstr_assign_const_ex(session, mem, out, s->len, s->data);
        if (rc == 0)
            out->n_blank += s->n_blank;
        return rc < 0 ? cast_fail(session, rc, kFunc) : 0;
    }
    char text[32768];
    uint32_t len = 0;
    int32_t rc = cast_value_text(session, st, src, text, sizeof text, &len);
    // The buffer admits up to 32767 characters, but the declared length of the target is the real
    // limit, and a longer text fails rather than being cut.
    if (rc == 0 && len > tt->len)
        rc = kCastString;
    if (rc == 0)
        rc = nstr_assign_const_ex(session, mem, out, len, reinterpret_cast<const uint8_t*>(text));
    return rc < 0 ? cast_fail(session, rc, kFunc) : 0;
}

// The target type is not consulted. A string source passes on its payload and blank count, while
// other text is bounded by the local buffer.
int32_t dop_data_cast_clob(void* session, rt_memobj* mem, const ntype* st, const ntype*,
                           const dop_data* src, dop_data* dst)
{
    static const char* const kFunc = "dop_data_cast_clob";
    dop_nstr* out = cast_nstr(dst);
    int32_t rc;
    if (cast_is_str_code(st->code)) {
        const dop_nstr* s = cast_nstr(src);
        rc = nblob_assign_const_with_blank(session, mem, out, s->data, s->len, s->n_blank);
    } else {
        char text[32768];
        uint32_t len = 0;
        rc = cast_value_text(session, st, src, text, sizeof text, &len);
        if (rc == 0)
            rc = nblob_assign_const(session, mem, out, reinterpret_cast<const uint8_t*>(text), len);
    }
    return rc < 0 ? cast_fail(session, rc, kFunc) : 0;
}

// Each branch leaves a byte count and a pointer, and one shared length check and assignment
// follow. BIT is not among the integer codes accepted here, so it ends as kCastMismatch.
int32_t dop_data_cast_binary(void* session, rt_memobj* mem, const ntype* st, const ntype* tt,
                             const dop_data* src, dop_data* dst)
{
    static const char* const kFunc = "dop_data_cast_binary";
    const uint32_t sc = st->code;
    uint8_t buf[kHexBuf];
    uint32_t n = 0;
    const uint8_t* bytes = nullptr;
    int32_t rc = 0;
    if (cast_is_str_code(sc)) {
        rc = hex_bytes(cast_nstr(src), buf, &n, &bytes);
    } else if (sc == NTYPE_TINYINT || sc == NTYPE_SMALLINT || sc == NTYPE_INT ||
               sc == NTYPE_BIGINT) {
        /* The decimal digits read as hexadecimal: 255 gives 02 55. */
        char digits[32];
        // The longest BIGINT text, -9223372036854775808, has 20 characters, so 32 bytes hold it
        // with its terminator.
        const int k = sc == NTYPE_BIGINT
                          ? std::snprintf(digits, sizeof digits, "%lld",
                                          static_cast<long long>(cast_int_of(sc, src)))
                          : std::snprintf(digits, sizeof digits, "%d",
                                          static_cast<int>(cast_int_of(sc, src)));
        rc = nbin_from_char_ex(digits, static_cast<uint32_t>(k), buf, 0);
        if (rc >= 0) {
            std::memcpy(&n, buf, sizeof n);
            bytes = buf + 4;
            rc = 0;
        }
    } else if (ntype_is_binary(sc)) {
        // No copy is made here; bytes leads into the source node until the assignment.
        n = cast_nstr(src)->len;
        bytes = cast_nstr(src)->data;
    } else {
        rc = kCastMismatch;
    }
    if (rc == 0 && n > tt->len)
        rc = kCastString;
    if (rc == 0)
        rc = binary_assign_const_ex(session, mem, cast_nstr(dst), n, bytes);
    return rc < 0 ? cast_fail(session, rc, kFunc) : 0;
}

int32_t dop_data_cast_blob(void* session, rt_memobj* mem, const ntype* st, const ntype* tt,
                           const dop_data* src, dop_data* dst)
{
    static const char* const kFunc = "dop_data_cast_blob";
    const uint32_t sc = st->code;
    dop_nstr* out = cast_nstr(dst);
    int32_t rc;
    // For a string source the low byte of the target's scale selects the vector path and the high
    // byte gives the element type, with 0 read as 1. Scale 0x0215 has low byte 21 and element type
    // 2. This test must come before the plain string branch, which would read the text as hex.
    if (cast_is_str_code(sc) && (tt->scale & 0xFF) == 21) {
        auto parse = hook<dta_hook_vector_parse_fn>(DTA_HOOK_VECTOR_PARSE);
        auto set = hook<dta_hook_vector_set_fn>(DTA_HOOK_VECTOR_SET);
        if (parse == nullptr || set == nullptr)
            return hook_missing(session, kFunc);
        const dop_nstr* s = cast_nstr(src);
        const uint32_t elem = (tt->scale >> 8) != 0 ? tt->scale >> 8 : 1;
        void* vector = nullptr;
        rc = parse(session, mem, reinterpret_cast<const char*>(s->data), s->len, 0, elem, &vector);
        if (rc < 0)
            return cast_fail(session, rc, kFunc);
        // The parser can succeed without a vector, and the result is then NULL. The test has to
        // precede the read of the dimension count below.
        if (vector == nullptr) {
            dst->flag = DOP_FLAG_NULL;
            return 0;
        }
        uint16_t dims = 0;
        std::memcpy(&dims, vector, sizeof dims);
        // The vector begins with its 16-bit dimension count. A target char_len of 0 accepts
        // whatever count was parsed; otherwise the two must be equal.
        if (tt->char_len != 0 && dims != tt->char_len)
            return cast_fail(session, kVectorDims, kFunc);
        rc = set(session, mem, vector, dst);
    } else if (cast_is_str_code(sc)) {
        uint8_t buf[kHexBuf];
        uint32_t n = 0;
        const uint8_t* bytes = nullptr;
        rc = hex_bytes(cast_nstr(src), buf, &n, &bytes);
        if (rc == 0)
            rc = nblob_assign_const(session, mem, out, bytes, n);
    } else if (ntype_is_binary(sc)) {
        rc = nblob_assign_const(session, mem, out, cast_nstr(src)->data, cast_nstr(src)->len);
    } else {
        rc = kCastMismatch;
    }
    return rc < 0 ? cast_fail(session, rc, kFunc) : 0;
}

namespace {

using from_long_fn = int32_t (*)(void*, int64_t, zqtime*);

// The string branch uses dtype and the integer branch uses from_long, so a caller must pass a
// matching pair. Other sources, date-times and BIT among them, are refused with kCastInvalidType.
int32_t cast_time(void* session, const ntype* st, const dop_data* src, dop_data* dst,
                  uint16_t dtype, from_long_fn from_long, const char* func)
{
    const uint32_t sc = st->code;
    zqtime value{};
    int32_t rc;
    if (cast_is_str_code(sc)) {
        const dop_nstr* s = cast_nstr(src);
        uint32_t frac = 0;
        rc = zqtime_from_char_ex2(session, reinterpret_cast<const char*>(s->data), s->len, dtype,
                                  &value, &frac);
    } else if (sc == NTYPE_TINYINT || sc == NTYPE_SMALLINT || sc == NTYPE_INT ||
               sc == NTYPE_BIGINT) {
        rc = from_long(session, cast_int_of(sc, src), &value);
    } else {
        rc = kCastInvalidType;
    }
    if (rc < 0)
        return cast_fail(session, rc, func);
    // The value is built in a local and copied after success, so a failed conversion leaves the
    // target's value as it was.
    std::memcpy(&reinterpret_cast<dop_time*>(dst)->val, &value, sizeof value);
    return 0;
}

}  // namespace

int32_t dop_data_cast_date(void* s, rt_memobj*, const ntype* st, const ntype*, const dop_data* src,
                           dop_data* dst)
{
    return cast_time(s, st, src, dst, NTYPE_DATE, date_from_long, "dop_data_cast_date");
}

int32_t dop_data_cast_time(void* s, rt_memobj*, const ntype* st, const ntype*, const dop_data* src,
                           dop_data* dst)
{
    return cast_time(s, st, src, dst, NTYPE_TIME, time_from_long, "dop_data_cast_time");
}

int32_t dop_data_cast_datetime(void* s, rt_memobj*, const ntype* st, const ntype*,
                               const dop_data* src, dop_data* dst)
{
    return cast_time(s, st, src, dst, NTYPE_DATETIME, datetime_from_long,
                     "dop_data_cast_datetime");
}

// The hook has the same signature as the casts here, so the arguments and the result pass through
// unchanged, and reporting a failure is left to the hook.
int32_t dop_data_cast_datetime_tz(void* session, rt_memobj* mem, const ntype* st,
                                  const ntype* tt, const dop_data* src, dop_data* dst)
{
    auto fn = hook<dop_data_cast_fn>(DTA_HOOK_TZ_CAST);
    if (fn == nullptr)
        return hook_missing(session, "dop_data_cast_datetime_tz");
    return fn(session, mem, st, tt, src, dst);
}

int32_t dop_data_cast_rowid(void* session, rt_memobj*, const ntype* st, const ntype*,
                            const dop_data* src, dop_data* dst)
{
    static const char* const kFunc = "dop_data_cast_rowid";
    // Every way to fail in this function, from a wrong source type to a failed decode, reports the
    // same kInvalidRowid. Decoding starts after the validity test has accepted the text.
    if (!cast_is_str_code(st->code))
        return cast_fail(session, kInvalidRowid, kFunc);
    const dop_nstr* s = cast_nstr(src);
    const char* text = reinterpret_cast<const char*>(s->data);
    /* Padding blanks make the text invalid. */
    if (zqrd_base64_is_valid(text, s->len, static_cast<int32_t>(s->n_blank)) == 0 ||
        zqrd_base64_to_zqrd(text, s->len, &reinterpret_cast<dop_rowid*>(dst)->val) < 0)
        return cast_fail(session, kInvalidRowid, kFunc);
    return 0;
}

// The caller must supply at least DOP_VALUE_STR_SIZE bytes, since that bound is assumed and not
// passed in. The width argument affects decimals and ROWIDs; the other types ignore it.
int32_t dop_value_to_str(void* session, uint32_t code, const dop_data* node, char* text,
                         int32_t width)
{
    static const char* const kFunc = "dop_value_to_str";
    constexpr size_t n = DOP_VALUE_STR_SIZE;
    if (DOP_FLAG_IS_NULL(node->flag)) {
        std::snprintf(text, n, "NULL");
        return 0;
    }
    // These codes succeed without writing to text, so a caller that may pass one should initialise
    // the buffer first.
    if (code > NTYPE_ROWID || code == 4)
        return 0;
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_CLOB: {
        const dop_nstr* s = cast_nstr(node);
        // Up to 128 bytes are shown whole, which takes 129 bytes with the terminator. The payload
        // is copied by length because it need not end in a zero byte.
        if (s->len <= 128) {
            std::memcpy(text, s->data, s->len);
            text[s->len] = '\0';
        } else {
            // The 3 copied bytes are two dots and the terminator, so a 200-byte string shows as
            // 125 bytes and two dots, 127 characters in all.
            std::memcpy(text, s->data, 125);
            std::memcpy(text + 125, "..", 3);
        }
        return 0;
    }
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BOOLEAN:
        std::snprintf(text, n, "%d", reinterpret_cast<const dop_int*>(node)->val);
        return 0;
    case NTYPE_BIGINT:
        std::snprintf(text, n, "%lld",
                      static_cast<long long>(reinterpret_cast<const dop_bigint*>(node)->val));
        return 0;
    case NTYPE_REAL:
        // Eight significant digits, so 1.5 shows as 1.5000000E+00, unlike the fixed six decimals
        // of the string cast. DOUBLE below gets sixteen.
        std::snprintf(text, n, "%1.7E", double{reinterpret_cast<const dop_real*>(node)->val});
        return 0;
    case NTYPE_DOUBLE:
        std::snprintf(text, n, "%1.15E", reinterpret_cast<const dop_double*>(node)->val);
        return 0;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: {
        int32_t len = 0;
        const int32_t rc = xdec_to_char2(&reinterpret_cast<const dop_dec*>(node)->val, text,
                                         width, &len);
        return rc < 0 ? cast_fail(session, rc, kFunc) : 0;
    }
    case NTYPE_BLOB: case NTYPE_BINARY: case NTYPE_VARBINARY: {
        const dop_nstr* s = cast_nstr(node);
        // At most 48 bytes are shown, that is 96 hex digits, and nothing marks the cut.
        nbin_to_char_ex(s->data, s->len < 48 ? s->len : 48, text, 1);
        return 0;
    }
    case NTYPE_INTERVAL_YM:
        // There is no ntype here to supply a scale, so the qualifier stored in the value itself is
        // used.
        return zq_interval_ym_to_char(&reinterpret_cast<const dop_ivym*>(node)->val, text,
                                      reinterpret_cast<const dop_ivym*>(node)->val.interval_qua) < 0
                   ? cast_fail(session, kCastUnsupported, kFunc)
                   : 0;
    case NTYPE_INTERVAL_DT:
        return zq_interval_dt_to_char(&reinterpret_cast<const dop_ivdt*>(node)->val, text,
                                      reinterpret_cast<const dop_ivdt*>(node)->val.interval_qua) < 0
                   ? cast_fail(session, kCastUnsupported, kFunc)
                   : 0;
    case NTYPE_ROWID: {
        // The buffer is larger than a ROWID text so that a wrong length can show up in the check
        // below. A width from 1 to ZQRD_TEXT_LEN - 1 cuts the text; zero, negative or larger
        // widths show it whole.
        char t[ZQRD_TEXT_LEN + 8] = {};
        zqrd_base64_from_zqrd(&reinterpret_cast<const dop_rowid*>(node)->val, t, sizeof t);
        if (std::strlen(t) != ZQRD_TEXT_LEN)
            std::snprintf(text, n, "ROWID data error");
        else
            std::snprintf(text, n, "%.*s", width > 0 && width < ZQRD_TEXT_LEN ? width : ZQRD_TEXT_LEN, t);
        return 0;
    }
    default: {
        char t[ZQTIME_TO_CHAR_BUF_SIZE] = {};
        // Codes not listed above are read as dop_time. With no declared scale at hand, -1 is
        // passed in its place.
        zqtime_to_char(session, &reinterpret_cast<const dop_time*>(node)->val, code, -1, t);
        std::snprintf(text, n, "%s", t);
        return 0;
    }
    }
}
