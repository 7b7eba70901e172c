/* Values in messages and logs. A request value is outside input: every
   fixed-width type takes exactly its width, strings at most their declared
   length, LOB bytes only when they form a payload; nothing is read past
   the given length. */
#include "types/dop_msg.h"

#include <cmath>
#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "scalar/interval.h"
#include "scalar/xdec_fit.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_rec_fld.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "types/types_local.h"

namespace {

using ziz_types::kLobFormatInvalid;
using ziz_types::lob_check_fn;
using ziz_types::no_value;

constexpr int32_t kZoneOutOfRange = -6146;
constexpr int32_t kNoRequestForm = -6119;
// Both bounds are legal offsets themselves: -779 and 840 pass check_zone, -780 and 841 do not.
constexpr int32_t kZoneMin = -779;
constexpr int32_t kZoneMax = 840;

// Pushes the code under the reader's name and hands it back, so a caller can refuse a value in one
// return. read_string pushes through here itself, while read_time and dop_lob_msg_check return a
// bare code that dop_from_msg pushes, which keeps each refusal to one push from this file.
int32_t fail(void* session, int32_t rc)
{
    zqerr_stk_push_failure(session, rc, "dop_from_msg");
    return rc;
}

int32_t check_zone(const zqtime& v)
{
    const int32_t zone = v.tz;
    // The no-zone mark is exempt from the range test, so a value without a zone is accepted even
    // for a zoned type.
    if (zone != ZQTIME_TZ_NONE && (zone < kZoneMin || zone > kZoneMax))
        return kZoneOutOfRange;
    return 0;
}

// Decodes the record field first and then validates the parts the type code uses. out is written
// only after validation, so a refused value never reaches the caller. The default branch takes
// every code that is not a plain date or time, so callers must pass date-time codes only.
int32_t read_time(void* session, const uint8_t* bytes, uint32_t code, zqtime* out)
{
    const zqtime v = zqtime_from_rec4(session, bytes, static_cast<int32_t>(code), 0, 0);
    int32_t rc = 0;
    switch (code) {
    case NTYPE_DATE:
        rc = zqtime_date_validate(session, zqtime_get_year(&v), zqtime_get_month(&v),
                                  zqtime_get_day(&v));
        break;
    case NTYPE_TIME:
    case NTYPE_TIME_TZ:
        rc = zqtime_time_validate(zqtime_get_hour(&v), zqtime_get_min(&v), zqtime_get_sec(&v),
                                  zqtime_get_msec(&v));
        // The zone is looked at only once the time parts have passed, so a value wrong in both
        // reports the time error.
        if (rc >= 0 && code == NTYPE_TIME_TZ)
            rc = check_zone(v);
        break;
    default:
        rc = zqtime_datetime_validate(session, &v);
        if (rc >= 0 && (code == NTYPE_DATETIME_TZ || code == NTYPE_DATETIME2_TZ))
            rc = check_zone(v);
        break;
    }
    if (rc < 0)
        return rc;
    *out = v;
    return 0;
}

int32_t read_string(void* session, rt_memobj* memobj, const uint8_t* bytes, uint16_t len,
                    dop_nstr* s, const ntype* type)
{
    const uint32_t code = type->code;
    // REF and a CHAR with declared length 0 take any length. Everything else is held to the
    // declared length: 11 bytes for a VARCHAR of 10 are refused before the node is touched.
    const bool checked = code != NTYPE_REF && !(code == NTYPE_CHAR && type->len == 0);
    if (checked && len > type->len)
        return fail(session, ZQERR_STR_TRUNCATED);
    const bool binary = code == NTYPE_BINARY || code == NTYPE_VARBINARY;
    const int32_t rc = binary ? binary_assign_const_ex(session, memobj, s, len, bytes)
                              : nstr_assign_const_ex(session, memobj, s, len, bytes);
    if (rc < 0)
        return fail(session, rc);
    // A VARCHAR2 counts as filled to its declared length, but the fill is kept as a count instead
    // of bytes: 4 stored bytes in a length of 10 give n_blank 6. The stored length is used, not
    // the request length, because trailing blanks are not part of it.
    if (code == NTYPE_VARCHAR2 && s->len < type->len)
        s->n_blank = type->len - s->len;
    return 0;
}

}  // namespace

// Returns its code without pushing it; dop_from_msg does that for request values.
int32_t dop_lob_msg_check(void* session, const uint8_t* bytes, uint32_t len)
{
    if (!ziz_types::lob_payload_sound(bytes, len))
        return kLobFormatInvalid;
    // The host's check runs after the structural one, so it is handed only bytes that already form
    // a payload. Without a registered hook the structural check decides alone, and a non-negative
    // hook result counts as acceptance.
    if (auto check = ziz_types::hook<lob_check_fn>(DTA_HOOK_LOB_CHECK)) {
        const int32_t rc = check(session, bytes, len, 1);
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t dop_from_msg(void* session, rt_memobj* memobj, const uint8_t* bytes, uint16_t len,
                     dop_data* node, const ntype* type, int32_t empty_is_null)
{
    const uint32_t code = type->code;
    // REF is added by hand because its value is read into a string node too, and a null must
    // release the bytes such a node holds.
    const bool payload = ziz_types::has_nstr_payload(code) || code == NTYPE_REF;
    auto* s = reinterpret_cast<dop_nstr*>(node);
    // The null length is tested before anything reads bytes. The empty-string rule stops at
    // NTYPE_VARCHAR, so a zero length of a higher code goes on to that type's own reader.
    if (len == DOP_MSG_NULL_LEN ||
        (len == 0 && empty_is_null && code <= NTYPE_VARCHAR)) {
        if (payload)
            nstr_clear(session, memobj, s);
        // A null BOOLEAN gets the no-value state, other types state 0. The state is written after
        // nstr_clear, so it is what the node ends up with.
        node->flag = len == DOP_MSG_NULL_LEN && code == NTYPE_BOOLEAN ? DOP_FLAG_NOVALUE
                                                                     : DOP_FLAG_NULL;
        return 0;
    }

    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_BINARY:
    case NTYPE_VARBINARY: case NTYPE_REF:
        return read_string(session, memobj, bytes, len, s, type);
    case NTYPE_BLOB:
    case NTYPE_CLOB: {
        // The payload is checked before the assignment, so a refused LOB leaves the node as it
        // was.
        if (int32_t rc = dop_lob_msg_check(session, bytes, len); rc < 0)
            return fail(session, rc);
        const int32_t rc = binary_assign_const_ex(session, memobj, s, len, bytes);
        return rc < 0 ? fail(session, rc) : 0;
    }
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64: {
        /* The validator refuses every length a stored decimal cannot have
           before it reads a byte. */
        if (int32_t rc = xdec_validate(bytes, len); rc < 0)
            return fail(session, rc);
        xdec x{};
        if (int32_t rc = xdec_move_from_nrec(session, &x, bytes, len); rc < 0)
            return fail(session, rc);
        // The declared length and scale are applied to the local copy. Only when decoding and
        // fitting have both succeeded is the node written, so a failure in any of the steps leaves
        // its value and state unchanged.
        if (int32_t rc = xdec_format(session, &x, type->len, type->scale); rc < 0)
            return fail(session, rc);
        reinterpret_cast<dop_dec*>(node)->val = x;
        node->flag = DOP_FLAG_VALUE;
        return 0;
    }
    default:
        break;
    }

    /* The request form of a fixed-width type is its record field; the
       scaled decimals were read above in their decimal form. */
    const uint32_t width = ziz_types::fixed_width(code);
    // Width 0 marks a code that has no fixed record field, and so no request form.
    if (width == 0)
        return fail(session, kNoRequestForm);
    /* A fixed-width value of any other length is refused, never read past. */
    if (len != width)
        return fail(session, ZQERR_STR_TRUNCATED);
    auto* word = reinterpret_cast<dop_int*>(node);
    switch (code) {
    case NTYPE_BIT:
        // A BIT byte is taken unsigned while TINYINT and BOOLEAN extend the sign: byte 0xFF
        // becomes 255 here and -1 below.
        word->val = bytes[0];
        break;
    case NTYPE_TINYINT:
    case NTYPE_BOOLEAN:
        word->val = static_cast<int8_t>(bytes[0]);
        break;
    case NTYPE_SMALLINT:
        // The cast to 16 bits must come before widening: bytes FE FF read as 0xFFFE and become -2,
        // not 65534.
        word->val = static_cast<int16_t>(zq_get_le16(bytes));
        break;
    case NTYPE_INT:
        word->val = static_cast<int32_t>(zq_get_le32(bytes));
        break;
    case NTYPE_BIGINT:
        reinterpret_cast<dop_bigint*>(node)->val = static_cast<int64_t>(zq_get_le64(bytes));
        break;
    case NTYPE_REAL: {
        float f = 0;
        std::memcpy(&f, bytes, 4);
        // NaN and infinities are refused in float mode 0 only; any other mode stores them as they
        // came. The test precedes the store, so the node keeps its old value on refusal.
        if (!std::isfinite(f) && dta_var_get_float_mode(session) == 0)
            return fail(session, ZQERR_DATA_OVERFLOW);
        reinterpret_cast<dop_real*>(node)->val = f;
        break;
    }
    case NTYPE_DOUBLE: {
        double d = 0;
        std::memcpy(&d, bytes, 8);
        if (!std::isfinite(d) && dta_var_get_float_mode(session) == 0)
            return fail(session, ZQERR_DATA_OVERFLOW);
        reinterpret_cast<dop_double*>(node)->val = d;
        break;
    }
    case NTYPE_INTERVAL_YM:
        reinterpret_cast<dop_ivym*>(node)->val = zq_interval_ym_read_from_rec(bytes);
        break;
    case NTYPE_INTERVAL_DT:
        reinterpret_cast<dop_ivdt*>(node)->val = zq_interval_dt_read_from_rec(bytes);
        break;
    case NTYPE_ROWID:
        reinterpret_cast<dop_rowid*>(node)->val = ziz_types::get_rowid(bytes);
        break;
    // Any code with a fixed width and no case above lands here and is read as a date-time.
    default: {
        zqtime v{};
        if (int32_t rc = read_time(session, bytes, code, &v); rc < 0)
            return fail(session, rc);
        reinterpret_cast<dop_time*>(node)->val = v;
        break;
    }
    }
    // For fixed-width types the state is set last, after every check, so a refused value does not
    // turn a null node into a valued one.
    node->flag = DOP_FLAG_VALUE;
    return 0;
}

int32_t dop_data_without_alen(uint32_t code, const dop_data* node)
{
    // The state word is not consulted. A string of three blanks has len 0 and n_blank 3 and is
    // therefore not empty.
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR:
        return s->len == 0 && s->n_blank == 0 ? 1 : 0;
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        return s->len == 0 ? 1 : 0;
    default:
        return 0;
    }
}

/* ---- Redo-log value form ---- */

namespace {

/* Bytes of the LOB field a node's payload makes; 0 for a payload too short
   to be one. */
uint32_t rlog_lob_len(const dop_nstr* s)
{
    // The payload is checked first because the size calculation gets only a pointer and cannot
    // know where the bytes end.
    return ziz_types::lob_payload_sound(s->data, s->len) ? dop_lob_size_calc_to_rec(s->data) : 0;
}

/* Writes (dst given) or sizes (dst null) the redo-log value form. */
uint32_t rlog2(void* session, uint8_t* dst, const dop_data* node, uint32_t code)
{
    // One routine both sizes and writes, so the two results cannot drift apart. When sizing, fixed
    // forms go to this scratch buffer and are dropped, the longest listed being 25 bytes, while
    // strings and LOBs write only when dst is given. A new form written through out has to fit
    // here.
    uint8_t scratch[32];
    uint8_t* out = dst != nullptr ? dst : scratch;
    // Scaled decimals are logged under the plain decimal code, matching the decimal form written
    // for them below.
    const uint32_t stored_code = code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64 ? NTYPE_DEC
                                                                                   : code;
    uint8_t head = static_cast<uint8_t>(stored_code & 0x7F);
    /* A BOOLEAN's truth rides in bit 7; a null one is false there too. */
    const uint32_t bit = code == NTYPE_BOOLEAN
        ? (node->flag == DOP_FLAG_VALUE && reinterpret_cast<const dop_int*>(node)->val != 0)
        : (node->flag & 1);
    // Code 7 in state 1 gives 0x87, in state 0 it gives 0x07.
    head = static_cast<uint8_t>(head | (bit << 7));
    out[0] = head;
    if (no_value(node->flag))
        return 1;
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    const auto* w = reinterpret_cast<const dop_int*>(node);
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_BINARY: case NTYPE_VARBINARY:
        // Trailing blanks of these types are left out and not counted: "ab" with n_blank 3 takes 5
        // bytes, with length 2.
        if (dst != nullptr) {
            zq_put_le16(dst + 1, static_cast<uint16_t>(s->len));
            if (s->len > 0)
                std::memcpy(dst + 3, s->data, s->len);
        }
        return 3 + s->len;
    case NTYPE_VARCHAR:
        if (dst != nullptr) {
            // VARCHAR blanks belong to the value, so they are counted and written out: "ab" with
            // n_blank 3 takes 8 bytes, with length 5.
            zq_put_le16(dst + 1, static_cast<uint16_t>(s->len + s->n_blank));
            if (s->len > 0)
                std::memcpy(dst + 3, s->data, s->len);
            std::memset(dst + 3 + s->len, ' ', s->n_blank);
        }
        return 3 + s->len + s->n_blank;
    case NTYPE_BIT: case NTYPE_TINYINT:
        out[1] = static_cast<uint8_t>(w->val);
        return 2;
    case NTYPE_SMALLINT:
        zq_put_le16(out + 1, static_cast<uint16_t>(w->val));
        return 3;
    case NTYPE_INT: case NTYPE_REAL:
        // INTEGER and REAL hold their four bytes at the same node offset, so one bitwise copy
        // serves both. BIGINT and DOUBLE share the next case in the same way.
        std::memcpy(out + 1, &w->val, 4);
        return 5;
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        std::memcpy(out + 1, &reinterpret_cast<const dop_bigint*>(node)->val, 8);
        return 9;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: {
        // The length of a decimal is known only after it is encoded, so it is built locally even
        // when only the size is wanted. The length byte goes in front of it.
        uint8_t form[XDEC_VALUE_SIZE];
        uint32_t n = 0;
        xdec_write_to_rec(session, &reinterpret_cast<const dop_dec*>(node)->val, form, &n);
        out[1] = static_cast<uint8_t>(n);
        std::memcpy(out + 2, form, n);
        return 2 + n;
    }
    case NTYPE_BLOB: case NTYPE_CLOB: {
        // A payload that fails the check contributes no bytes, leaving the type byte alone.
        const uint32_t n = rlog_lob_len(s);
        if (dst != nullptr && n > 0)
            dop_lob_data_to_rec(dst + 1, s->data, 0);
        return 1 + n;
    }
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        zqtime_to_org_fmt(&reinterpret_cast<const dop_time*>(node)->val, out + 1);
        return 13;
    case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        // The two DATETIME2 types copy the whole zqtime structure, where the types above use the
        // 12-byte form.
        std::memcpy(out + 1, &reinterpret_cast<const dop_time*>(node)->val, sizeof(zqtime));
        return 1 + sizeof(zqtime);
    case NTYPE_INTERVAL_YM:
        zq_interval_ym_write_to_rec(&reinterpret_cast<const dop_ivym*>(node)->val, out + 1);
        return 13;
    case NTYPE_INTERVAL_DT:
        zq_interval_dt_write_to_rec(&reinterpret_cast<const dop_ivdt*>(node)->val, out + 1);
        return 25;
    case NTYPE_ROWID:
        ziz_types::put_rowid(out + 1, reinterpret_cast<const dop_rowid*>(node)->val);
        return 13;
    default:
        return 1;
    }
}

}  // namespace

uint32_t dop_data_pack_for_rlog2(void* session, uint8_t* dst, const dop_data* node, uint32_t code)
{
    return rlog2(session, dst, node, code);
}

uint32_t dop_data_size_calc_for_rlog2(const dop_data* node, uint32_t code)
{
    // The null session reaches only the decimal encoder; no other branch of rlog2 uses it.
    return rlog2(nullptr, nullptr, node, code);
}

uint32_t dop_ntype_pack_for_rlog2(uint8_t* dst, const uint32_t* state, const ntype* type,
                                  int32_t flag)
{
    // Unlike the value form, this keeps the scaled decimals' own codes. Code 7 with a flag and an
    // odd state gives 0xC7.
    uint8_t head = static_cast<uint8_t>(type->code & 0xFF);
    if (flag != 0)
        head |= 0x40;
    if (state != nullptr && (*state & 1) != 0)
        head |= 0x80;
    dst[0] = head;
    if (type->code == NTYPE_CHAR || type->code == NTYPE_BINARY) {
        zq_put_le16(dst + 1, type->len);
        return 3;
    }
    return 1;
}
