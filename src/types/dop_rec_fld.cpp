/* Stored-record fields. The writer and reader branch once on the type code
   and copy; every length a field brings is checked against what its type
   may hold before a byte is read, since fields come from disk and from the
   redo stream. A LOB field is sized before anything is written. */
#include "types/dop_rec_fld.h"

#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "scalar/interval.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_fit.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "types/dta_hook.h"
#include "types/dop_value_ops.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "types/types_local.h"

namespace {

using ziz_types::as_int;
using ziz_types::as_nstr;
using ziz_types::kBlankOnlyDiff;
using ziz_types::kLobFormatInvalid;
using ziz_types::lob_check_fn;

// Stands in for a length when no field can be made. dop_to_urec_fld returns it as plain 65535,
// which keeps it apart from the -1 it gives for null, and kMaxFieldLen stops one below it so that
// no real LOB length can equal it.
constexpr uint16_t kNoForm = 0xFFFF;
// A kind 2 field is the first 21 bytes of the payload, copied unchanged.
constexpr uint32_t kLobLocatorLen = 21;
// A kind 4 field is those same 21 bytes plus the 8 bytes the payload holds at kLobLongWordAt, so
// 21 + 8 = 29.
constexpr uint32_t kLobLongLen = 29;
constexpr uint32_t kLobLongWordAt = 39;
// The 12-byte ROWID in a payload runs from 27 to 38 and ends where the word at kLobLongWordAt
// begins. dop_to_rec_blob_fld relies on the two being adjacent when it closes the gap.
constexpr uint32_t kLobRowidAt = 27;
// This is a bit inside type->scale, so scale is not a plain digit count for the types that carry
// it.
constexpr uint16_t kLocalTimeZone = 0x1000;
constexpr uint64_t kRowno48 = 0xFFFFFFFFFFFFull;
/* Longest field a record holds; 0xFFFE itself is returned as a length. */
constexpr uint32_t kMaxFieldLen = 0xFFFE;
constexpr uint32_t kCheckHeapFirst = 4096;

using ziz_types::sess_block;

// These five codes hold their value in a dop_nstr and are sized by string_field. LOB codes use the
// same node type but go through the LOB writer instead.
bool is_string_code(uint32_t code)
{
    return code == NTYPE_CHAR || code == NTYPE_VARCHAR2 || code == NTYPE_VARCHAR ||
           code == NTYPE_BINARY || code == NTYPE_VARBINARY;
}

bool is_lob_code(uint32_t code) { return code == NTYPE_BLOB || code == NTYPE_CLOB; }

// write_fixed tests this in its default branch, so a code missing here would be written as zero
// bytes.
bool is_time_code(uint32_t code)
{
    switch (code) {
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        return true;
    default:
        return false;
    }
}

/* Null (0, 8) and bound (5, 6) states carry no field. */
bool no_field(uint32_t flag)
{
    return DOP_FLAG_IS_NULL(flag) || flag == DOP_FLAG_MIN || flag == DOP_FLAG_MAX;
}

// Decides whether the reader reports certain faults or lets them pass, such as a code without a
// fixed width or a VARCHAR with too many characters. No session block counts as not checking.
bool checking(void* session)
{
    const zq_dta_sess* s = sess_block(session);
    return s != nullptr && (s->check_a != 0 || s->check_b != 0);
}

// The _TZ codes are left out on purpose of the test: whatever their scale holds, their values are
// never moved by zone_shift.
bool zone_shift_flagged(const ntype* type)
{
    return (type->code == NTYPE_DATETIME || type->code == NTYPE_DATETIME2) &&
        (type->scale & kLocalTimeZone) != 0;
}

/* Minutes that a local-time-zone TIMESTAMP moves on its way into the
   record (the reader moves it back); 0 when there is nothing to move. */
int16_t zone_shift(void* session, const ntype* type)
{
    if (!zone_shift_flagged(type))
        return 0;
    const zq_dta_sess* s = sess_block(session);
    if (s == nullptr)
        return 0;
    const int32_t db_zone = static_cast<int16_t>(global_dta_var.db_time_zone);
    // With a database zone of 480 and a session zone of 60, the writer moves the value by 480 - 60
    // = 420 minutes and the reader by -420. Both directions need the same two zones to restore the
    // value.
    return static_cast<int16_t>(db_zone - s->zone_minutes);
}

/* Hook slots 20 and 21: whether the session keeps 12-byte ROWIDs, and the
   host's 8-byte packing of one. */
using rowid_keep_fn = int32_t (*)(void* session);
using rowid_pack_fn = int32_t (*)(void* session, const zqrd* rowid, uint8_t* out);
constexpr int kHookRowidKeep = 20;
constexpr int kHookRowidPack = 21;

/* Bytes of the LOB field a payload makes, 0 for an unknown kind. */
uint32_t lob_field_len(const uint8_t* payload)
{
    switch (payload[0]) {
    // The data length is taken as the payload claims it. nstr_lob_to_rec_fld has it tested by
    // lob_payload_sound before relying on this sum.
    case 1: return DOP_LOB_FLD_HDR_LEN + zq_get_le32(payload + 9);
    case 2: return kLobLocatorLen;
    case 4: return kLobLongLen;
    default: return 0;
    }
}

/* A field of len bytes that a payload can be rebuilt from. */
bool lob_field_sound(const uint8_t* fld, uint32_t len)
{
    // This test has to come first: it keeps an empty field from being read at all, and it keeps
    // the subtraction for kind 1 from wrapping.
    if (len < DOP_LOB_FLD_HDR_LEN)
        return false;
    switch (fld[0]) {
    case 1: return zq_get_le32(fld + 9) == len - DOP_LOB_FLD_HDR_LEN;
    case 2: return len == kLobLocatorLen;
    case 4: return len == kLobLongLen;
    default: return false;
    }
}

/* The string bytes of node and their stored length (value, or value and
   kept blanks for VARCHAR); -6108 when longer than the declared len. */
int32_t string_field(const dop_nstr* s, const ntype* type, uint32_t* stored)
{
    // Overlong values are refused here rather than cut, and the subtraction for VARCHAR below
    // depends on it. dop_to_rec_fld_with_truncate is the one that cuts.
    if (s->len > type->len)
        return ZQERR_STR_TRUNCATED;
    switch (type->code) {
    case NTYPE_CHAR: case NTYPE_BINARY: *stored = type->len; break;
    case NTYPE_VARCHAR: {
        // For VARCHAR(10) with 4 value bytes the room is 6: 2 kept blanks give a stored length of
        // 6, while 9 kept blanks are cut to 6 and give 10.
        const uint32_t room = type->len - s->len;
        *stored = s->len + (s->n_blank < room ? s->n_blank : room);
        break;
    }
    // VARCHAR2 and VARBINARY store the value alone. For VARCHAR2 the reader works the blanks out
    // again from the declared length.
    default: *stored = s->len; break;
    }
    return 0;
}

/* Writes len bytes of s then pads to total with the type's filler. */
void write_padded(uint8_t* dst, const dop_nstr* s, uint32_t len, uint32_t total, uint32_t code)
{
    // An empty string may come without a data pointer, and memcpy must not be given a null one
    // even for zero bytes.
    if (len > 0)
        std::memcpy(dst, s->data, len);
    // Without this guard a total below len would wrap to a huge fill size.
    if (total > len)
        std::memset(dst + len, code == NTYPE_BINARY ? 0 : ' ', total - len);
}

/* The bytes of every code without a string, LOB or host form; the length
   written, or a negative code. check says whether ranges are enforced. */
int32_t write_fixed(void* session, uint8_t* dst, const dop_data* node, const ntype* type,
                    bool check)
{
    const uint32_t code = type->code;
    switch (code) {
    case NTYPE_BIT:
        dst[0] = as_int(node)->val != 0 ? 1 : 0;
        return 1;
    case NTYPE_BOOLEAN:
        /* The value byte: 00 false, 01 true. */
        dst[0] = as_int(node)->val != 0 ? 1 : 0;
        return 1;
    case NTYPE_TINYINT: {
        const int32_t v = as_int(node)->val;
        // With check off only the low byte is kept, so 300 would be stored as 44.
        if (check && ntype_is_tint_overflow(v))
            return ZQERR_DATA_OVERFLOW;
        dst[0] = static_cast<uint8_t>(v);
        return 1;
    }
    case NTYPE_SMALLINT: {
        const int32_t v = as_int(node)->val;
        if (check && ntype_is_sint_overflow(v))
            return ZQERR_DATA_OVERFLOW;
        zq_put_le16(dst, static_cast<uint16_t>(v));
        return 2;
    }
    case NTYPE_INT:
    case NTYPE_REAL:
        // INT and REAL share the node's four-byte slot, so a REAL is copied as its raw bits and
        // never converted.
        std::memcpy(dst, &as_int(node)->val, 4);
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        std::memcpy(dst, &reinterpret_cast<const dop_bigint*>(node)->val, 8);
        return 8;
    case NTYPE_DEC: {
        uint32_t len = 0;
        const int32_t rc = xdec_move_to_nrec_fld(session, dst,
                                                 &reinterpret_cast<const dop_dec*>(node)->val,
                                                 type->len, type->scale, &len);
        // With check off a failure is passed over and the length decides. If that length is still
        // 0, dop_to_urec_fld reports kNoForm.
        if (rc < 0 && check)
            return rc;
        return static_cast<int32_t>(len);
    }
    case NTYPE_DEC_INT32: {
        int32_t v = 0;
        const int32_t rc = xdec_get_dec_int(&reinterpret_cast<const dop_dec*>(node)->val,
                                            type->len, type->scale, &v);
        // This failure is returned even with check off, because without a converted integer there
        // is nothing to store. The 64-bit case below does the same.
        if (rc < 0)
            return rc;
        zq_put_le32(dst, static_cast<uint32_t>(v));
        return 4;
    }
    case NTYPE_DEC_INT64: {
        int64_t v = 0;
        const int32_t rc = xdec_get_dec_int64(&reinterpret_cast<const dop_dec*>(node)->val,
                                              type->len, type->scale, &v);
        if (rc < 0)
            return rc;
        zq_put_le64(dst, static_cast<uint64_t>(v));
        return 8;
    }
    case NTYPE_INTERVAL_YM: {
        const interval_ym& v = reinterpret_cast<const dop_ivym*>(node)->val;
        // The validation runs in both modes, but its result only stops the write when check is on.
        if (int32_t rc = interval_ym_validate(&v, type->scale); rc < 0 && check)
            return rc;
        zq_interval_ym_write_to_rec(&v, dst);
        return 12;
    }
    case NTYPE_INTERVAL_DT: {
        const interval_dt& v = reinterpret_cast<const dop_ivdt*>(node)->val;
        if (int32_t rc = interval_dt_validate(&v, type->scale); rc < 0 && check)
            return rc;
        zq_interval_dt_write_to_rec(&v, dst);
        return 24;
    }
    case NTYPE_ROWID:
        ziz_types::put_rowid(dst, reinterpret_cast<const dop_rowid*>(node)->val);
        return ZQRD_BIN_LEN;
    default:
        // Codes that are neither listed above nor a time type write nothing and return 0.
        // dop_to_rec_fld_inner passes that on as an empty field, dop_to_urec_fld as kNoForm.
        if (is_time_code(code)) {
            const int16_t shift = zone_shift(session, type);
            return zqtime_write_to_rec4(session, &reinterpret_cast<const dop_time*>(node)->val,
                                        static_cast<int32_t>(code), dst, shift != 0, shift);
        }
        return 0;
    }
}

}  // namespace

namespace ziz_types {

// Writes 12 bytes, high byte first in each part: 2 for epno, 4 for hpno, 6 for rowno. The parts 1,
// 0x203 and 5 become 00 01 00 00 02 03 00 00 00 00 00 05.
void put_rowid(uint8_t* dst, const zqrd& r)
{
    dst[0] = static_cast<uint8_t>(r.epno >> 8);
    dst[1] = static_cast<uint8_t>(r.epno);
    for (int i = 0; i < 4; ++i)
        dst[2 + i] = static_cast<uint8_t>(r.hpno >> (24 - 8 * i));
    // The mask turns a row number of -1 into 48 one bits, the pattern get_rowid looks for when it
    // restores the undefined ROWID.
    const uint64_t row = static_cast<uint64_t>(r.rowno) & kRowno48;
    for (int i = 0; i < 6; ++i)
        dst[6 + i] = static_cast<uint8_t>(row >> (40 - 8 * i));
}

// Inverse of put_rowid. A row number of 48 one bits stays a large positive number unless epno and
// hpno are all ones as well.
zqrd get_rowid(const uint8_t* src)
{
    zqrd r{};
    r.epno = static_cast<uint16_t>(src[0] << 8 | src[1]);
    for (int i = 0; i < 4; ++i)
        r.hpno = r.hpno << 8 | src[2 + i];
    uint64_t row = 0;
    for (int i = 0; i < 6; ++i)
        row = row << 8 | src[6 + i];
    /* All ones in every part is the undefined ROWID, whose row number word
       is all ones too. */
    r.rowno = r.epno == 0xFFFF && r.hpno == 0xFFFFFFFFu && row == kRowno48
        ? -1
        : static_cast<int64_t>(row);
    return r;
}

// Kind 1 must have exactly the data length it claims, since the writer copies that many bytes.
// Kinds 2 and 4 only need a full header, and extra bytes after it are accepted.
bool lob_payload_sound(const uint8_t* payload, uint32_t len)
{
    if (len < NBLOB_HDR_LEN)
        return false;
    switch (payload[0]) {
    case 1: return zq_get_le32(payload + 9) == len - NBLOB_HDR_LEN;
    case 2: case 4: return true;
    default: return false;
    }
}

/* Fixed widths of the field table, by code; 0 for codes without one. */
uint32_t fixed_width(uint32_t code)
{
    switch (code) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_BOOLEAN: return 1;
    case NTYPE_SMALLINT: return 2;
    case NTYPE_INT: case NTYPE_REAL: case NTYPE_DEC_INT32: return 4;
    case NTYPE_BIGINT: case NTYPE_DOUBLE: case NTYPE_DATETIME: case NTYPE_DEC_INT64: return 8;
    case NTYPE_DATE: return 3;
    case NTYPE_TIME: return 5;
    case NTYPE_TIME_TZ: return 7;
    case NTYPE_DATETIME_TZ: return 10;
    case NTYPE_DATETIME2: return 9;
    case NTYPE_DATETIME2_TZ: return 11;
    case NTYPE_INTERVAL_YM: return 12;
    case NTYPE_INTERVAL_DT: return 24;
    case NTYPE_ROWID: return ZQRD_BIN_LEN;
    default: return 0;
    }
}

}  // namespace ziz_types

// Takes the payload's own length word on trust and gives 0 for an unknown kind; run
// lob_payload_sound first when the payload's source is in doubt.
uint32_t dop_lob_size_calc_to_rec(const uint8_t* payload)
{
    return lob_field_len(payload);
}

uint32_t nstr_lob_calc_rec_len(const uint8_t* payload)
{
    return lob_field_len(payload);
}

// A payload has a header of its own size, so kind 1 changes by the difference between the two
// headers, while the other kinds become a bare header. It does not test len against the kind;
// nstr_lob_assign_const_ex does that beforehand with lob_field_sound.
uint32_t dop_lob_size_calc_from_rec(const uint8_t* fld, uint32_t len)
{
    return fld[0] == 1 ? len + (NBLOB_HDR_LEN - DOP_LOB_FLD_HDR_LEN) : NBLOB_HDR_LEN;
}

uint32_t dop_lob_size_calc_from_rec_for_zqdul(const uint8_t* fld, uint32_t len)
{
    switch (fld[0]) {
    case 1: {
        if (len < DOP_LOB_FLD_HDR_LEN)
            return 0;
        const uint32_t stored = zq_get_le32(fld + 9);
        // Kind 1 counts only when its length word matches the field exactly. The value 0xFFFFFFFF
        // is refused outright, before it can enter a 32-bit sum that would wrap.
        return stored != 0xFFFFFFFFu && len == stored + DOP_LOB_FLD_HDR_LEN
            ? dop_lob_size_calc_from_rec(fld, len)
            : 0;
    }
    case 2: return len == kLobLocatorLen ? NBLOB_HDR_LEN : 0;
    case 4: return len == kLobLongLen ? NBLOB_HDR_LEN : 0;
    // An unknown kind still gets a header-sized answer here, whereas lob_field_sound turns it
    // away.
    default: return NBLOB_HDR_LEN;
    }
}

// Returns the bytes written, 0 for an unknown kind. header_only matters to kind 1 alone, because
// kinds 2 and 4 carry no data after their header and are written in full either way.
uint32_t dop_lob_data_to_rec(uint8_t* dst, const uint8_t* payload, int32_t header_only)
{
    switch (payload[0]) {
    case 1: {
        const uint32_t data = header_only ? 0 : zq_get_le32(payload + 9);
        std::memcpy(dst, payload, DOP_LOB_FLD_HDR_LEN);
        // The data sits behind the payload header in the source but directly behind the field
        // header in dst, so it needs a copy of its own.
        if (data > 0)
            std::memcpy(dst + DOP_LOB_FLD_HDR_LEN, payload + NBLOB_HDR_LEN, data);
        return DOP_LOB_FLD_HDR_LEN + data;
    }
    case 2:
        std::memcpy(dst, payload, kLobLocatorLen);
        return kLobLocatorLen;
    case 4:
        // Payload bytes 0 to 20 go first, then bytes 39 to 46 land at 21 to 28 of the field. What
        // lies between them in the payload is not stored.
        std::memcpy(dst, payload, kLobLocatorLen);
        std::memcpy(dst + kLobLocatorLen, payload + kLobLongWordAt, 8);
        return kLobLongLen;
    default:
        return 0;
    }
}

// Expects a field already accepted by lob_field_sound and a payload buffer of the size
// dop_lob_size_calc_from_rec gave. A shorter kind 1 field would make the data length below wrap.
uint32_t dop_lob_data_from_rec(uint8_t* payload, const uint8_t* fld, uint32_t len)
{
    // The field covers only part of the header, so the rest is zeroed to keep old buffer contents
    // out of the payload.
    std::memset(payload, 0, NBLOB_HDR_LEN);
    const uint8_t kind = fld[0];
    const uint32_t head = kind == 1 ? DOP_LOB_FLD_HDR_LEN : kLobLocatorLen;
    std::memcpy(payload, fld, head);
    nstr_lob_fill_extend_data_invalid(payload);
    // The stored word goes in after the fill above, so it stands whatever the fill puts there.
    if (kind == 4)
        std::memcpy(payload + kLobLongWordAt, fld + kLobLocatorLen, 8);
    if (kind != 1)
        return NBLOB_HDR_LEN;
    const uint32_t data = len - DOP_LOB_FLD_HDR_LEN;
    if (data > 0)
        std::memcpy(payload + NBLOB_HDR_LEN, fld + DOP_LOB_FLD_HDR_LEN, data);
    return NBLOB_HDR_LEN + data;
}

// Checks run in order of dependence: the payload's shape, the host's check if one is installed,
// then the field size, and only then is dst written. On failure the result is kNoForm, *code is
// negative and dst is untouched.
uint16_t nstr_lob_to_rec_fld(void* session, const uint8_t* payload, uint32_t len, uint8_t* dst,
                             int32_t* code)
{
    *code = 0;
    if (!ziz_types::lob_payload_sound(payload, len)) {
        *code = kLobFormatInvalid;
        zqerr_stk_push_failure(session, *code, "nstr_lob_to_rec_fld");
        return kNoForm;
    }
    if (auto check = ziz_types::hook<lob_check_fn>(DTA_HOOK_LOB_CHECK)) {
        *code = check(session, payload, len, 0);
        if (*code < 0) {
            zqerr_stk_push_failure(session, *code, "nstr_lob_to_rec_fld");
            return kNoForm;
        }
    }
    /* Sized first: a field beyond what a record holds is refused whole,
       and its answer is not the null marker. */
    if (lob_field_len(payload) > kMaxFieldLen) {
        *code = ZQERR_TOO_LONG_STRING;
        zqerr_stk_push_failure(session, *code, "nstr_lob_to_rec_fld");
        return kNoForm;
    }
    const uint32_t written = dop_lob_data_to_rec(dst, payload, 0);
    // Works on dst, so the node's own payload keeps its form. nstr_lob_assign_const_ex does the
    // reverse step when it reads the field back.
    nblob_blobid_remove_ep_seq(dst);
    return static_cast<uint16_t>(written);
}

// Does none of the checks of nstr_lob_to_rec_fld and returns no length, so the caller must already
// hold a sound payload. For kinds 2 and 4 the whole field is written.
void nstr_lob_hdr_to_rec_fld(const uint8_t* payload, uint8_t* dst)
{
    dop_lob_data_to_rec(dst, payload, 1);
    nblob_blobid_remove_ep_seq(dst);
}

int32_t nstr_lob_assign_const_ex(void* session, rt_memobj* memobj, dop_nstr* node, uint32_t len,
                                 const uint8_t* fld)
{
    // The old value goes before the new field is looked at, so it is lost even when the field is
    // then refused.
    nstr_clear(session, memobj, node);
    if (auto check = ziz_types::hook<lob_check_fn>(DTA_HOOK_LOB_CHECK)) {
        const int32_t rc = check(session, fld, len, 1);
        if (rc < 0) {
            zqerr_stk_push_failure(session, rc, "nstr_lob_assign_const_ex");
            return rc;
        }
    }
    /* Every field is checked as the offline unload checks it, in either
       mode: a field that does not match its kind has no payload. */
    const uint32_t size = lob_field_sound(fld, len) ? dop_lob_size_calc_from_rec(fld, len) : 0;
    if (size == 0)
        return ZQERR_FAIL;
    if (int32_t rc = nstr_skeleton_create(session, memobj, node, size); rc < 0) {
        // A node whose storage could not be made is marked null, so that nobody reads its data.
        node->flag = DOP_FLAG_NULL;
        zqerr_stk_push_failure(session, rc, "nstr_lob_assign_const_ex");
        return rc;
    }
    // The node is filled first and marked as a value afterwards. Its len covers the payload header
    // as well as the data.
    dop_lob_data_from_rec(node->data, fld, len);
    node->flag = DOP_FLAG_VALUE;
    node->n_blank = 0;
    node->len = size;
    nblob_blobid_append_ep_seq(node->data);
    return 0;
}

// A null LOB counts as in row because it has nothing stored elsewhere. An empty payload answers 0,
// and the length test keeps its first byte from being read.
int32_t dop_lob_is_in_row(const dop_data* node)
{
    if (DOP_FLAG_IS_NULL(node->flag))
        return 1;
    const dop_nstr* s = as_nstr(node);
    return s->len >= 1 && s->data[0] == 1 ? 1 : 0;
}

// Writes a bare zqtime, without a node around it, using the same zone shift as write_fixed.
// out_len may be null.
int32_t dop_dt_to_rec_fld(void* session, uint8_t* dst, const zqtime* value, const ntype* type,
                          uint16_t* out_len)
{
    const int16_t shift = zone_shift(session, type);
    const int32_t n = zqtime_write_to_rec4(session, value, type->code, dst, shift != 0, shift);
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(n);
    return 0;
}

// Picks one writer by type code and reports the result through out_len, which may be null and is
// left as it was on failure. dst must have room for the largest form the type can take.
int32_t dop_to_rec_fld_inner(void* session, uint8_t* dst, const dop_data* node,
                             const ntype* type, uint16_t* out_len, int32_t rowid_mode)
{
    const uint32_t code = type->code;
    /* Null and bound states report no bytes: the record layer sizes its
       frame from this length. */
    if (no_field(node->flag) || (code == NTYPE_BOOLEAN && node->flag != DOP_FLAG_VALUE)) {
        if (out_len != nullptr)
            *out_len = 0;
        return 0;
    }
    int32_t rc = 0;
    uint32_t written = 0;
    if (is_string_code(code)) {
        const dop_nstr* s = as_nstr(node);
        rc = string_field(s, type, &written);
        // The bytes are written only once the length has been accepted, so a refused string leaves
        // dst untouched.
        if (rc == 0)
            write_padded(dst, s, s->len, written, code);
    } else if (is_lob_code(code)) {
        const dop_nstr* s = as_nstr(node);
        written = nstr_lob_to_rec_fld(session, s->data, s->len, dst, &rc);
        if (rc < 0) {
            /* Already pushed under the LOB writer's name. */
            zqerr_stk_push_failure(session, rc, "dop_to_rec_fld_inner");
            return rc;
        }
    } else if (code == NTYPE_ROWID && rowid_mode == 1) {
        auto keep = ziz_types::hook<rowid_keep_fn>(kHookRowidKeep);
        auto pack = ziz_types::hook<rowid_pack_fn>(kHookRowidPack);
        // The 8-byte form needs both hooks and a keep answer of 0. In every other case the ROWID
        // is written in its 12-byte form.
        if (keep != nullptr && pack != nullptr && keep(session) == 0) {
            rc = pack(session, &reinterpret_cast<const dop_rowid*>(node)->val, dst);
            written = 8;
        } else {
            // The cast cannot hide an error, since write_fixed has no failing path for a ROWID.
            written = static_cast<uint32_t>(write_fixed(session, dst, node, type, true));
        }
    } else {
        const int32_t n = write_fixed(session, dst, node, type, true);
        if (n < 0)
            rc = n;
        else
            written = static_cast<uint32_t>(n);
    }
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "dop_to_rec_fld_inner");
        return rc;
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(written);
    return 0;
}

// Cuts by bytes and never pads: for CHAR(5), 'abcdefg' gives the 5 bytes 'abcde' and 'ab' gives 2.
// Other types and null or bound states also return 0 but leave out_len alone, so the caller should
// set it first.
int32_t dop_to_rec_fld_with_truncate(uint8_t* dst, const dop_data* node, const ntype* type,
                                     uint16_t* out_len)
{
    if (!is_string_code(type->code) || no_field(node->flag))
        return 0;
    const dop_nstr* s = as_nstr(node);
    const uint32_t n = s->len > type->len ? type->len : s->len;
    if (n > 0)
        std::memcpy(dst, s->data, n);
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(n);
    return 0;
}

// Has three kinds of answer: a length, -1 for null and bound states, and kNoForm where no field
// can be made. Unlike dop_to_rec_fld_inner it does not compare strings with the declared length
// and does not enforce ranges.
int32_t dop_to_urec_fld(void* session, uint8_t* dst, const dop_data* node, const ntype* type)
{
    const uint32_t code = type->code;
    if (code == NTYPE_BOOLEAN || code == 4)
        return kNoForm;
    if (no_field(node->flag))
        return -1;
    if (is_string_code(code)) {
        const dop_nstr* s = as_nstr(node);
        if (code == NTYPE_VARCHAR2) {
            write_padded(dst, s, s->len, s->len, code);
            return static_cast<int32_t>(s->len);
        }
        // Kept blanks are stored as they stand, with no padding to the declared length: CHAR 'ab'
        // with 3 blanks takes 5 bytes whatever the column's width.
        const uint32_t total = s->len + s->n_blank;
        if (total > kMaxFieldLen)
            return kNoForm;
        write_padded(dst, s, s->len, s->len, code);
        std::memset(dst + s->len, ' ', s->n_blank);
        return static_cast<int32_t>(total);
    }
    if (is_lob_code(code)) {
        const dop_nstr* s = as_nstr(node);
        int32_t rc = 0;
        const uint16_t n = nstr_lob_to_rec_fld(session, s->data, s->len, dst, &rc);
        // The error code itself is dropped here; nstr_lob_to_rec_fld has already put it on the
        // error stack.
        return rc < 0 ? kNoForm : n;
    }
    const int32_t n = write_fixed(session, dst, node, type, false);
    if (n < 0)
        return kNoForm;
    // A length of 0 means write_fixed knows no form for the code.
    return n == 0 ? kNoForm : n;
}

int32_t dop_from_rec_fld(void* session, rt_memobj* memobj, const uint8_t* fld, uint16_t len,
                         dop_data* node, const ntype* type)
{
    const uint32_t code = type->code;
    // For these codes the node is a dop_nstr and is emptied through nstr_clear with its memobj.
    // The others hold their value in the node, so setting the flag is enough.
    const bool payload = ziz_types::has_nstr_payload(code) || code == NTYPE_REF;
    if (len == DOP_REC_FLD_NULL_LEN) {
        if (payload)
            nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(node));
        else
            node->flag = DOP_FLAG_NULL;
        return 0;
    }
    const auto fail = [session](int32_t rc) {
        zqerr_stk_push_failure(session, rc, "dop_from_rec_fld");
        return rc;
    };

    if (payload) {
        auto* s = reinterpret_cast<dop_nstr*>(node);
        int32_t rc = 0;
        switch (code) {
        case NTYPE_BLOB:
        case NTYPE_CLOB:
            // Returned as it is, because failures are the LOB reader's to report.
            return nstr_lob_assign_const_ex(session, memobj, s, len, fld);
        case NTYPE_BINARY:
        case NTYPE_VARBINARY:
            rc = binary_assign_const_ex(session, memobj, s, len, fld);
            return rc < 0 ? fail(rc) : 0;
        default:
            rc = nstr_assign_const_ex(session, memobj, s, len, fld);
            if (rc < 0)
                return fail(rc);
            break;
        }
        // The record holds no blanks for VARCHAR2, so they are counted again here: 'abc' in
        // VARCHAR2(10) gets n_blank 7.
        if (code == NTYPE_VARCHAR2 && s->len < type->len)
            s->n_blank = type->len - s->len;
        if (code == NTYPE_VARCHAR && ntype_is_fix_clen(session, type)) {
            uint32_t tail = 0;
            // Here the limit is in characters, not bytes: 3 characters stored in 9 bytes against a
            // char_len of 5 leave 2 blanks.
            const uint32_t chars = dop_data_get_clen(reinterpret_cast<const char*>(s->data),
                                                     s->len, &tail);
            if (chars > type->char_len && checking(session))
                return ZQERR_FAIL;
            // Too many characters in a session that is not checking end up here as 0 blanks
            // instead of a wrapped subtraction.
            s->n_blank = chars < type->char_len ? type->char_len - chars : 0;
        }
        return 0;
    }

    /* Every fixed form needs its exact width; a decimal 1 to 21 bytes. */
    const uint32_t width = ziz_types::fixed_width(code);
    if (code == NTYPE_DEC) {
        if (len == 0 || len > XDEC_REC_MAX_LEN)
            return fail(ZQERR_FAIL);
    } else if (width == 0) {
        // Outside checking sessions a code without a width is passed over: the call returns 0 and
        // the node keeps what it had.
        return checking(session) ? ZQERR_FAIL : 0;
    } else if (len != width) {
        return fail(ZQERR_FAIL);
    }

    node->flag = DOP_FLAG_VALUE;
    switch (code) {
    case NTYPE_BIT:
        reinterpret_cast<dop_int*>(node)->val = fld[0];
        return 0;
    case NTYPE_TINYINT:
    case NTYPE_BOOLEAN:
        // The signed cast brings negative values back, so a stored 0xFF reads as -1. BIT above is
        // read unsigned.
        reinterpret_cast<dop_int*>(node)->val = static_cast<int8_t>(fld[0]);
        return 0;
    case NTYPE_SMALLINT:
        reinterpret_cast<dop_int*>(node)->val = static_cast<int16_t>(zq_get_le16(fld));
        return 0;
    case NTYPE_INT:
    case NTYPE_REAL:
        std::memcpy(&reinterpret_cast<dop_int*>(node)->val, fld, 4);
        return 0;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
        std::memcpy(&reinterpret_cast<dop_bigint*>(node)->val, fld, 8);
        return 0;
    case NTYPE_DEC: {
        /* The stored form is always checked: a damaged one would otherwise
           be taken apart byte by byte. */
        if (int32_t rc = xdec_validate(fld, len); rc < 0)
            return fail(rc);
        const int32_t rc = xdec_move_from_nrec(session, &reinterpret_cast<dop_dec*>(node)->val,
                                               fld, len);
        return rc < 0 ? fail(rc) : 0;
    }
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64: {
        xdec* x = &reinterpret_cast<dop_dec*>(node)->val;
        const int32_t rc = code == NTYPE_DEC_INT32
            ? xdec_from_dec_int(x, static_cast<int32_t>(zq_get_le32(fld)), type->scale)
            : xdec_from_dec_int64(x, static_cast<int64_t>(zq_get_le64(fld)), type->scale);
        // A failed conversion is reported only to checking sessions.
        return rc < 0 && checking(session) ? rc : 0;
    }
    case NTYPE_INTERVAL_YM:
        reinterpret_cast<dop_ivym*>(node)->val = zq_interval_ym_read_from_rec(fld);
        return 0;
    case NTYPE_INTERVAL_DT:
        reinterpret_cast<dop_ivdt*>(node)->val = zq_interval_dt_read_from_rec(fld);
        return 0;
    case NTYPE_ROWID:
        reinterpret_cast<dop_rowid*>(node)->val = ziz_types::get_rowid(fld);
        return 0;
    // Only time codes get this far: codes of width 0 have returned above and every other fixed
    // code has its own case. The negated shift undoes the one made by write_fixed.
    default: {
        const int16_t shift = static_cast<int16_t>(-zone_shift(session, type));
        reinterpret_cast<dop_time*>(node)->val =
            zqtime_from_rec4(session, fld, static_cast<int32_t>(code), shift != 0, shift);
        return 0;
    }
    }
}

// Gives the length without writing anything, and fails only for a string longer than its declared
// length.
int32_t dop_get_rec_len(const dop_data* node, const ntype* type, uint16_t* out_len)
{
    const uint32_t code = type->code;
    *out_len = 0;
    if (DOP_FLAG_IS_NULL(node->flag))
        return 0;
    if (is_string_code(code)) {
        uint32_t stored = 0;
        if (int32_t rc = string_field(as_nstr(node), type, &stored); rc < 0)
            return rc;
        *out_len = static_cast<uint16_t>(stored);
        return 0;
    }
    // This is the length of the payload in the node, not of the field built from it; lob_field_len
    // gives the latter.
    if (is_lob_code(code)) {
        *out_len = static_cast<uint16_t>(as_nstr(node)->len);
        return 0;
    }
    if (code == NTYPE_DEC) {
        const xdec& x = reinterpret_cast<const dop_dec*>(node)->val;
        *out_len = x.len;
        return 0;
    }
    // Follows dop_to_rec_fld_inner, which writes no byte for a BOOLEAN in any state other than a
    // value.
    if (code == NTYPE_BOOLEAN) {
        *out_len = node->flag == DOP_FLAG_VALUE ? 1 : 0;
        return 0;
    }
    *out_len = static_cast<uint16_t>(ziz_types::fixed_width(code));
    return 0;
}

// Returns -1 for null. Its lengths are not always those of the record: a BOOLEAN answers 4 here
// although its field takes 1 byte.
int32_t dop_data_get_len(const dop_data* node, const ntype* type)
{
    const uint32_t code = type->code;
    if (DOP_FLAG_IS_NULL(node->flag))
        return -1;
    switch (code) {
    case NTYPE_BOOLEAN:
        return node->flag == DOP_FLAG_NOVALUE ? -1 : 4;
    case NTYPE_VARBINARY:
    case NTYPE_BLOB:
    case NTYPE_CLOB:
        return static_cast<int32_t>(as_nstr(node)->len);
    case NTYPE_MVCC:
        return 14;
    case NTYPE_VARCHAR2:
    case NTYPE_VARCHAR: {
        const dop_nstr* s = as_nstr(node);
        const uint32_t all = s->len + s->n_blank;
        // Kept blanks count up to the declared length, so 'abc' with 9 blanks in VARCHAR(10) gives
        // 10.
        return static_cast<int32_t>(all < type->len ? all : type->len);
    }
    default:
        break;
    }
    uint16_t n = 0;
    // Only CHAR and BINARY can fail here, by being too long, and they then answer with the
    // declared length.
    if (dop_get_rec_len(node, type, &n) < 0)
        return type->len;
    return n;
}

// For LOBs the result includes the payload header, since the node's len does. Null and all other
// types give 0.
uint32_t dop_data_get_blob_len(const dop_data* node, const ntype* type)
{
    const uint32_t code = type->code;
    if (DOP_FLAG_IS_NULL(node->flag) ||
        (code != NTYPE_BLOB && code != NTYPE_CLOB && code != NTYPE_VARBINARY))
        return 0;
    return as_nstr(node)->len;
}

uint32_t dop_data_calc_fix_len(uint32_t code)
{
    // Entries are placed by code minus NTYPE_BIT, so their order is bound to the numbering of the
    // type codes. The range test below keeps other codes from indexing outside the table.
    static constexpr uint8_t kWidths[] = {1, 0, 1, 2, 4, 8, 22, 4, 8, 0, 0, 3, 5, 8,
                                          0, 0, 0, 12, 24, 7, 10, 22, 22, 9, 11, 12};
    return code >= NTYPE_BIT && code <= NTYPE_ROWID ? kWidths[code - NTYPE_BIT] : 0;
}

int32_t dop_to_rec_fld_validate_same(void* session, const ntype* type, const dop_data* node,
                                     const dop_data* back, int32_t /*mode*/)
{
    if (dop_is_same(session, type->code, node, back))
        return 1;
    if (zone_shift_flagged(type))
        return 0;
    /* CHAR compares its trailing blanks; a second look as VARCHAR forgives
       them. Only string values have a VARCHAR reading. */
    if (type->code == NTYPE_CHAR || type->code == NTYPE_VARCHAR2)
        return dop_is_same(session, NTYPE_VARCHAR, node, back);
    return 0;
}

/* A field kept in out-of-row text form stays opaque here: the node holds
   its stored bytes as a binary value whatever the column's type, so that
   the record writer can put them back unchanged. */
int32_t dop_from_outtext_fld(void* session, rt_memobj* memobj, const uint8_t* fld, uint16_t len,
                             dop_data* node, const ntype* /*type*/)
{
    auto* s = reinterpret_cast<dop_nstr*>(node);
    // A null field empties the node through nstr_clear whatever the column's type, because the
    // node is always used as a dop_nstr here.
    if (len == DOP_REC_FLD_NULL_LEN) {
        nstr_clear(session, memobj, s);
        return 0;
    }
    const int32_t rc = binary_assign_const_ex(session, memobj, s, len, fld);
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "dop_from_outtext_fld");
        return rc;
    }
    return 0;
}

// Reads the field back and compares it with the node: 1 when they agree, 0 when they differ or the
// field cannot be read.
int32_t dop_to_rec_fld_validate(void* session, const ntype* type, const dop_data* node,
                                const uint8_t* fld, uint16_t len, int32_t mode)
{
    const uint32_t code = type->code;
    // These types are accepted without reading the field back. The ranges depend on the numeric
    // order of the type codes.
    const bool exact = (code >= NTYPE_TINYINT && code <= NTYPE_BIGINT) ||
        (code >= NTYPE_REAL && code <= NTYPE_BLOB) || code == NTYPE_BINARY || code == NTYPE_CLOB;
    if (mode == 3 || exact)
        return 1;
    zq_dta_sess* s = sess_block(session);
    // The comparison should start with this flag clear and leave no trace in the session, so the
    // old bit is saved here and put back at the end, also when no heap could be made.
    const uint64_t saved = s != nullptr ? s->flag_word & kBlankOnlyDiff : 0;
    if (s != nullptr)
        s->flag_word &= ~kBlankOnlyDiff;
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, kCheckHeapFirst, nullptr,
                                         __FILE__, __LINE__, 0);
    // Running out of memory proves nothing about the field, so both a missing heap and
    // ZQERR_OUT_OF_MEMORY leave the answer at 1.
    int32_t answer = 1;
    if (heap != nullptr) {
        rt_memobj obj{};
        rt_memobj_init(&obj, RT_MEMOBJ_HEAP, heap);
        // The reader casts this one buffer to whichever node type the code calls for. Any node
        // type it may use has to fit in the union.
        union {
            dop_data d;
            dop_nstr str;
            uint8_t raw[96];
        } back{};
        // The string functions expect data to point at usable storage, so it is aimed at the
        // inline buffer before the first read.
        back.str.data = back.str.inline_data;
        const int32_t rc = dop_from_rec_fld(session, &obj, fld, len, &back.d, type);
        if (rc != ZQERR_OUT_OF_MEMORY)
            answer = rc < 0 ? 0 : dop_to_rec_fld_validate_same(session, type, node, &back.d, mode);
        // Whatever the reader allocated for the node lies in this heap and goes with it, so this
        // must follow the comparison.
        mem_heap_free(nullptr, heap);
    }
    if (s != nullptr)
        s->flag_word = (s->flag_word & ~kBlankOnlyDiff) | saved;
    return answer;
}

// Writes either the whole payload image or, with whole_image 0, just its record field. dst must
// hold s->len bytes in both cases, because the full image is copied in first.
int32_t dop_to_rec_blob_fld(void* session, uint8_t* dst, const dop_data* node, const ntype* type,
                            int32_t whole_image, int32_t keep_rowid, uint32_t* out_len)
{
    *out_len = 0;
    if (no_field(node->flag) || !is_lob_code(type->code))
        return 0;
    const dop_nstr* s = as_nstr(node);
    /* Every payload is checked whole: its field is made from what it
       claims to hold. */
    if (!ziz_types::lob_payload_sound(s->data, s->len)) {
        zqerr_report_ex(static_cast<zqerr_sess*>(session), ZQERR_TYPE_ZQ, ZQERR_FAIL,
                        "dop_to_rec_blob_fld", "Invalid LOB data format");
        return ZQERR_FAIL;
    }
    uint32_t image = s->len;
    std::memcpy(dst, s->data, s->len);
    // Shrinks the ROWID in the image from 12 bytes to 8, so everything after it moves down by 4:
    // the word at 39 goes to 35 and the data starts 4 bytes earlier. The moves read from the node,
    // not from dst, so overlapping ranges do no harm.
    if (keep_rowid == 0) {
        auto pack = ziz_types::hook<rowid_pack_fn>(kHookRowidPack);
        if (pack == nullptr)
            return ziz_types::hook_missing(session, "dop_to_rec_blob_fld");
        const zqrd rowid = ziz_types::get_rowid(s->data + kLobRowidAt);
        uint8_t packed[8];
        if (int32_t rc = pack(session, &rowid, packed); rc < 0)
            return rc;
        std::memcpy(dst + kLobRowidAt, packed, 8);
        std::memcpy(dst + kLobRowidAt + 8, s->data + kLobLongWordAt, 8);
        if (s->len > NBLOB_HDR_LEN)
            std::memcpy(dst + NBLOB_HDR_LEN - 4, s->data + NBLOB_HDR_LEN, s->len - NBLOB_HDR_LEN);
        image -= 4;
    }
    if (whole_image != 0) {
        *out_len = image;
        return 0;
    }
    *out_len = dop_lob_data_to_rec(dst, s->data, 0);
    return 0;
}
