/* The break-point value form a debugger shows: no header, strings with
   their blank count first, and a shortened form that keeps both ends of a
   long string around "..."; and the display text of such bytes, each
   length checked against the form's before anything is read. */
#include "types/dop_bp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "datefmt/dfm_default.h"
#include "scalar/float_text.h"
#include "scalar/interval_parse.h"
#include "scalar/interval_print.h"
#include "scalar/xdec_text.h"
#include "scalar/zqdt.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_rec_fld.h"
#include "types/types_local.h"

namespace {

// Packs a value into bare bytes for display in a debugger and turns such bytes back into text.
// Packing and sizing share one function, bp, so a size asked for beforehand matches what is
// written later; the tail variant falls back to a shortened form when a string exceeds the room.
// On the way back, dop_data_unpack_for_bp sends the bytes by type code to a reader that checks
// them and writes through a BpText. The bytes carry no type or length of their own, so the caller
// must supply the same code and the exact byte count.
constexpr char kEllipsis[] = "...";
// Leaves out the NUL, which must not get into the packed bytes.
constexpr uint32_t kEllipsisLen = 3;

bool bp_text(uint32_t code)
{
    return code == NTYPE_CHAR || code == NTYPE_VARCHAR2 || code == NTYPE_VARCHAR ||
        code == DOP_BP_TEXT;
}

/* Writes (dst given) or sizes the break-point form. */
uint32_t bp(uint8_t* dst, const dop_data* node, uint32_t code)
{
    // When only the size is wanted, the fixed-width branches still write, into this scratch space,
    // so it has to be as large as the longest of those forms. Strings and binaries can be longer
    // and therefore skip the copy when dst is null.
    uint8_t scratch[32];
    uint8_t* out = dst != nullptr ? dst : scratch;
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    if (bp_text(code)) {
        if (dst != nullptr) {
            zq_put_le16(dst, static_cast<uint16_t>(s->n_blank));
            // An empty string may have no data pointer, and memcpy must not be given a null one
            // even for zero bytes.
            if (s->len > 0)
                std::memcpy(dst + 2, s->data, s->len);
        }
        return 2 + s->len;
    }
    if (code == NTYPE_BINARY || code == NTYPE_VARBINARY) {
        if (dst != nullptr && s->len > 0)
            std::memcpy(dst, s->data, s->len);
        return s->len;
    }
    if (code >= DOP_BP_IVDT_FIRST && code <= DOP_BP_IVDT_LAST) {
        std::memcpy(out, &reinterpret_cast<const dop_ivdt*>(node)->val, sizeof(interval_dt));
        return sizeof(interval_dt);
    }
    if (code >= DOP_BP_IVYM_FIRST && code <= DOP_BP_IVYM_LAST) {
        std::memcpy(out, &reinterpret_cast<const dop_ivym*>(node)->val, sizeof(interval_ym));
        return sizeof(interval_ym);
    }
    // The four-byte types are all read through dop_int, which requires their value word to lie
    // where dop_int has it. A REAL is copied as its bit pattern, not converted to an integer.
    const auto* w = reinterpret_cast<const dop_int*>(node);
    switch (code) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_REAL:
        std::memcpy(out, &w->val, 4);
        return 4;
    case NTYPE_BOOLEAN: {
        /* The truth, as the value word holds it. */
        const int32_t truth = node->flag == DOP_FLAG_VALUE && w->val != 0 ? 1 : 0;
        std::memcpy(out, &truth, 4);
        return 4;
    }
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        std::memcpy(out, &reinterpret_cast<const dop_bigint*>(node)->val, 8);
        return 8;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: {
        xdec x = reinterpret_cast<const dop_dec*>(node)->val;
        // A length beyond the record limit is replaced by zero before the encoder sees it. x is a
        // copy, so the node keeps its value.
        if (x.len > XDEC_REC_MAX_LEN)
            x = xdec_const_zero;
        uint8_t form[XDEC_VALUE_SIZE];
        uint32_t n = 0;
        xdec_write_to_rec(nullptr, &x, form, &n);
        std::memcpy(out, form, n);
        return n;
    }
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        return static_cast<uint32_t>(zqtime_write_to_rec4(
            nullptr, &reinterpret_cast<const dop_time*>(node)->val, static_cast<int32_t>(code),
            out, 0, 0));
    case NTYPE_ROWID:
        ziz_types::put_rowid(out, reinterpret_cast<const dop_rowid*>(node)->val);
        return ZQRD_BIN_LEN;
    default:
        // An unknown code has no form and size 0, the same answer as for an empty binary.
        return 0;
    }
}

}  // namespace

uint32_t dop_data_pack_for_bp(uint8_t* dst, const dop_data* node, uint32_t code)
{
    return bp(dst, node, code);
}

uint32_t dop_data_pack_calc_size_for_bp(const dop_data* node, uint32_t code)
{
    return bp(nullptr, node, code);
}

// Writes the whole form when it fits in size, otherwise the shortened one, and returns the bytes
// written. Only strings and binaries can be shortened; another type that does not fit gives 0. dst
// must have room for size bytes.
uint32_t dop_data_pack_tail_for_bp(uint8_t* dst, const dop_data* node, uint32_t code,
                                   uint32_t size)
{
    if (bp(nullptr, node, code) <= size)
        return bp(dst, node, code);
    const bool text = bp_text(code);
    if (!text && code != NTYPE_BINARY && code != NTYPE_VARBINARY)
        return 0;
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    const uint32_t prefix = text ? 2 : 0;
    /* Too little room for the marker: nothing is written. */
    if (size < prefix + kEllipsisLen)
        return 0;
    // The blank count is always kept and the rest is shared out. A text of 100 bytes with size 20
    // leaves part 18, so head is 7 and tail 8, and 2 + 7 + 3 + 8 makes 20.
    const uint32_t part = size - prefix;
    uint8_t* p = dst;
    if (text) {
        zq_put_le16(p, static_cast<uint16_t>(s->n_blank));
        p += 2;
    }
    const uint32_t head = (part - kEllipsisLen) / 2;
    // The odd byte goes to the tail. The data is longer than part here, so head and tail never
    // overlap in the source.
    const uint32_t tail = part - kEllipsisLen - head;
    std::memcpy(p, s->data, head);
    std::memcpy(p + head, kEllipsis, kEllipsisLen);
    std::memcpy(p + head + kEllipsisLen, s->data + s->len - tail, tail);
    return size;
}

/* ---- Break-point text ---- */

namespace {

using ziz_types::kInvalidRowid;

// BIT and TINYINT are packed as a full four-byte word, so the reader has to check this range
// itself.
constexpr int32_t kTinyMin = -128;
constexpr int32_t kTinyMax = 127;

/* The text of a value the reader has checked; *len its length. */
struct BpText {
    // Both pointers belong to the caller, and copies of the struct write to the same place. text
    // needs one byte more than the longest text, for the NUL. done returns 0 so that a reader can
    // finish with a single return.
    char* text;
    uint32_t* len;
    int32_t done(uint32_t n)
    {
        text[n] = '\0';
        *len = n;
        return 0;
    }
    // For formatters whose length is not at hand; it counts up to the NUL they wrote.
    int32_t done() { return done(static_cast<uint32_t>(std::strlen(text))); }
};

int32_t bp_number_text(uint32_t code, const uint8_t* b, uint32_t count, BpText out)
{
    // The width must match exactly. This check comes before the first read, so the four bytes
    // taken for word are there for every type.
    const uint32_t want = code == NTYPE_BIGINT || code == NTYPE_DOUBLE ? 8 : 4;
    if (count != want)
        return ZQERR_INVALID_NUMBER;
    const auto word = static_cast<int32_t>(zq_get_le32(b));
    switch (code) {
    case NTYPE_BIT: case NTYPE_TINYINT:
        if (word < kTinyMin || word > kTinyMax)
            return ZQERR_DATA_OVERFLOW;
        // Twelve bytes hold the longest case, -2147483648, with its 11 characters and the NUL. The
        // 21 for BIGINT likewise cover the 20 characters of -9223372036854775808.
        return out.done(static_cast<uint32_t>(std::snprintf(out.text, 12, "%d", word)));
    case NTYPE_SMALLINT: case NTYPE_INT:
        return out.done(static_cast<uint32_t>(std::snprintf(out.text, 12, "%d", word)));
    case NTYPE_BIGINT:
        return out.done(static_cast<uint32_t>(std::snprintf(
            out.text, 21, "%lld", static_cast<long long>(zq_get_le64(b)))));
    case NTYPE_BOOLEAN:
        if (word != 0 && word != 1)
            return ZQERR_DATA_OVERFLOW;
        return out.done(static_cast<uint32_t>(std::snprintf(out.text, 2, "%d", word)));
    case NTYPE_REAL: case NTYPE_DOUBLE: {
        double v = 0;
        if (code == NTYPE_REAL) {
            float f = 0;
            std::memcpy(&f, b, 4);
            v = f;
        } else {
            const uint64_t bits = zq_get_le64(b);
            std::memcpy(&v, &bits, 8);
        }
        // Infinities and NaN are refused rather than printed.
        if (!std::isfinite(v))
            return ZQERR_DATA_OVERFLOW;
        return out.done(static_cast<uint32_t>(zq_dou2char(code == NTYPE_DOUBLE, out.text, v)));
    }
    default:
        return 0;
    }
}

int32_t bp_decimal_text(void* session, const uint8_t* b, uint32_t count, BpText out)
{
    if (count > XDEC_REC_MAX_LEN + 1)
        return ZQERR_FAIL_TO_CAST_STRING;
    // The bytes are validated before they are decoded, so xdec_move_from_nrec is not handed a form
    // that failed the check.
    if (int32_t rc = xdec_validate(b, count); rc < 0)
        return rc;
    xdec x{};
    if (int32_t rc = xdec_move_from_nrec(session, &x, b, count); rc < 0)
        return rc;
    int32_t n = 0;
    // The limit is one below DOP_BP_TEXT_SIZE, which leaves the byte where done puts the NUL.
    if (int32_t rc = xdec_to_char_with_zero(session, &x, out.text, DOP_BP_TEXT_SIZE - 1, 0,
                                            x.rscale, '.', &n);
        rc < 0)
        return rc;
    return out.done(static_cast<uint32_t>(n));
}

/* Date-time forms: exact widths, validated, then the default text. */
int32_t bp_time_text(void* session, uint32_t code, const uint8_t* b, uint32_t count, BpText out)
{
    uint32_t want = 0;
    int32_t rc = 0;
    switch (code) {
    case NTYPE_DATE: want = ZQTIME_REC_DATE_LEN; break;
    case NTYPE_TIME: want = ZQTIME_REC_TIME_LEN; break;
    case NTYPE_DATETIME: want = ZQTIME_REC_DATETIME_LEN; break;
    case NTYPE_DATETIME2: want = ZQTIME_REC_DATETIME2_LEN; break;
    case NTYPE_TIME_TZ: want = ZQTIME_REC_TIME_TZ_LEN; break;
    case NTYPE_DATETIME_TZ: want = ZQTIME_REC_DATETIME_TZ_LEN; break;
    // The default stands for NTYPE_DATETIME2_TZ, the one remaining code that bp_text_of sends
    // here.
    default: want = ZQTIME_REC_DATETIME2_TZ_LEN; break;
    }
    if (count != want)
        return ZQTIME_ERR_INVALID_DATETIME;
    // Types without a time zone return their text from inside the switch. The three with one only
    // validate their date and time part there and share the steps below.
    switch (code) {
    case NTYPE_DATE:
        return zq_date_to_char(session, b, out.text) == 0 ? ZQDT_ERR_INVALID_DATE : out.done();
    case NTYPE_TIME:
        if ((rc = zqdt_time_validate(b)) < 0)
            return rc;
        zq_time_to_char(b, out.text);
        return out.done();
    case NTYPE_DATETIME:
        if ((rc = zqdt_datetime_validate(session, b)) < 0)
            return rc;
        zqdt_to_char(session, b, out.text);
        return out.done();
    case NTYPE_DATETIME2:
        if ((rc = zqdt2_datetime_validate(session, b)) < 0)
            return rc;
        zqdt2_to_char(session, b, out.text);
        return out.done();
    case NTYPE_TIME_TZ: rc = zqdt_time_validate(b); break;
    case NTYPE_DATETIME_TZ: rc = zqdt_datetime_validate(session, b); break;
    default: rc = zqdt2_datetime_validate(session, b); break;
    }
    if (rc < 0)
        return rc;
    // Decoding waits for the validation above; the zone can be checked only afterwards, on the
    // decoded value.
    const zqtime v = zqtime_from_rec4(session, b, static_cast<int32_t>(code), 0, 0);
    if (zqtime_tz_validate(v.tz) < 0)
        return ZQTIME_ERR_INVALID_DATETIME;
    zqtime_to_char(session, &v, static_cast<int32_t>(code), ZQTIME_PREC_AUTO, out.text);
    return out.done();
}

int32_t bp_interval_text(uint32_t code, const uint8_t* b, uint32_t count, BpText out)
{
    // This single comparison is enough because bp_text_of admits only interval codes, with the
    // day-time ones numbered below the year-month ones.
    if (code <= DOP_BP_IVDT_LAST) {
        if (count != sizeof(interval_dt))
            return IV_ERR_INVALID;
        const interval_dt iv = zq_interval_dt_read_from_rec(b);
        if (int32_t rc = interval_dt_validate(&iv, IV_OWN_WORD); rc < 0)
            return rc;
        // The qualifier inside the value must agree with the type code: a kind up to IV_MONTH
        // belongs to year-month intervals and is refused here, while the other branch refuses the
        // kinds above it.
        if (iv_qua_kind(iv.interval_qua) <= IV_MONTH)
            return IV_ERR_INVALID;
        zq_interval_dt_to_char(&iv, out.text, 0);
        return out.done();
    }
    if (count != sizeof(interval_ym))
        return IV_ERR_INVALID;
    const interval_ym iv = zq_interval_ym_read_from_rec(b);
    if (int32_t rc = interval_ym_validate(&iv, IV_OWN_WORD); rc < 0)
        return rc;
    if (iv_qua_kind(iv.interval_qua) > IV_MONTH)
        return IV_ERR_INVALID;
    zq_interval_ym_to_char(&iv, out.text, 0);
    return out.done();
}

int32_t bp_text_of(void* session, const uint8_t* b, uint32_t code, uint32_t count, BpText out,
                   uint32_t* out_blank)
{
    if (bp_text(code)) {
        // Two bytes of blank count and at least one character are required. A count of 7 gives
        // five characters, copied without the blanks, which are only reported through out_blank.
        if (count < 3)
            return ZQERR_FAIL_TO_CAST_STRING;
        *out_blank = zq_get_le16(b);
        std::memcpy(out.text, b + 2, count - 2);
        return out.done(count - 2);
    }
    switch (code) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BIGINT:
    case NTYPE_REAL: case NTYPE_DOUBLE: case NTYPE_BOOLEAN:
        return bp_number_text(code, b, count, out);
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        return bp_decimal_text(session, b, count, out);
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_DATETIME2:
    case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        return bp_time_text(session, code, b, count, out);
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        if (count < 1)
            return ZQERR_FAIL_TO_CAST_STRING;
        nbin_to_char(b, count, out.text);
        return out.done();
    case NTYPE_ROWID:
        if (count != ZQRD_BIN_LEN)
            return kInvalidRowid;
        return out.done(static_cast<uint32_t>(
            zqrd_base64_from_zqrd_bin(b, count, out.text, DOP_BP_TEXT_SIZE)));
    default:
        if (code >= DOP_BP_IVDT_FIRST && code <= DOP_BP_IVYM_LAST)
            return bp_interval_text(code, b, count, out);
        // A code with no display form is not an error; it gives an empty text.
        return out.done(0);
    }
}

}  // namespace

int32_t dop_data_unpack_for_bp(void* session, void* /*ignored*/, const uint8_t* bytes,
                               uint32_t code, uint32_t count, char* text, uint32_t* out_len,
                               uint32_t* out_blank)
{
    *out_len = 0;
    if (out_blank != nullptr)
        *out_blank = 0;
    // The outputs are emptied first, so null bytes count as success with an empty text. text and
    // out_len must not be null; out_blank may be.
    text[0] = '\0';
    if (bytes == nullptr)
        return 0;
    // The blank count is held here and handed over only on success, so after a failure the caller
    // still sees 0.
    uint32_t blank = 0;
    const int32_t rc = bp_text_of(session, bytes, code, count, BpText{text, out_len}, &blank);
    if (rc < 0) {
        // A reader may have written part of its text before failing, so the outputs are emptied
        // again before the error is put on the session's stack.
        text[0] = '\0';
        *out_len = 0;
        zqerr_stk_push_failure(session, rc, "dop_data_unpack_for_bp");
        return rc;
    }
    if (out_blank != nullptr)
        *out_blank = blank;
    return 0;
}
