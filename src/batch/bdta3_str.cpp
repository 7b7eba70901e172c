/* String cells and request values. Texts lose their trailing blanks to the
   entry's blank count; under the Oracle mode an empty text is a null; the
   bytes go to the column's string space. A request value is checked
   against its type's width and length before it reaches the cell. */
#include "batch/bdta3_str.h"

#include <cmath>
#include <cstring>

#include "batch/bdta3.h"
#include "batch/bdta3_mem.h"
#include "scalar/interval.h"
#include "scalar/mb_case.h"
#include "scalar/mb_string.h"
#include "scalar/xdec_fit.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_msg.h"
#include "types/dta_var.h"
#include "types/nstr.h"

using ziz_batch::kOutOfMemory;
using ziz_batch::oracle;
using ziz_batch::push;

namespace {

// Passed with __LINE__ to mo_alloc, so that an allocation is labelled with its place in the
// source.
constexpr const char* kStrFile = "bdta3_str.cpp";
// Given for a fixed-width value of the wrong length and for text or binary longer than the type
// allows. All three codes are negative, which is what the rc < 0 tests rely on.
constexpr int32_t kErrTruncated = -6108;
// Given for a REAL or DOUBLE that is infinite or not a number while the session's float mode is 0.
constexpr int32_t kErrOverflow = -6102;
// Given for a type code without a reader here, and for a column whose storage class does not fit
// the type.
constexpr int32_t kErrDataType = -6119;

using ziz_batch::entry_of;

// Fills the entry of the row but leaves states[row] alone, so a caller that makes a row present
// has to set the state itself.
int32_t store(void* session, rt_memobj* memobj, coldata* d, uint32_t row, const uint8_t* bytes,
              uint32_t length, uint32_t blanks)
{
    return ziz_batch::store_entry(session, memobj, d, entry_of(d, row), bytes, length, blanks);
}

/* A text split into its bytes and trailing blanks, stored with state 1. */
int32_t store_counted(void* session, rt_memobj* memobj, coldata* d, uint32_t row,
                      const uint8_t* bytes, uint32_t length)
{
    // For "ab" followed by two spaces, length is 4 and blanks is 2, so two bytes are stored and
    // the entry records two blanks. The test for 0 keeps trailing_blanks from being called on an
    // empty text.
    const uint32_t blanks = length == 0 ? 0 : ziz_types::trailing_blanks(bytes, length);
    d->states[row] = BDTA_STATE_VALUE;
    return store(session, memobj, d, row, bytes, length - blanks, blanks);
}

/* Empty values of a present row become nulls under the Oracle mode. */
bool empty_to_null(void* session, bdta_col* col, uint32_t row)
{
    coldata* d = col->data;
    // Only a row marked present is changed. For a row in another state the result is false, and
    // the caller goes on to store the empty value.
    if (!oracle(session) || d->states[row] != BDTA_STATE_VALUE)
        return false;
    d->states[row] = 0;
    // The column now holds a null, so the flag that says every row is present must fall together
    // with the row's state.
    col->all_present = 0;
    return true;
}

/* Record widths of the fixed-width request values; 0 for the others. */
uint32_t msg_width(uint32_t code)
{
    // from_msg_value demands exactly this length before it decodes, which lets the fixed-width
    // readers take their bytes without checking bounds. A result of 0 turns that test off, so
    // text, binary, LOB and decimal values check their length in their own branches.
    switch (code) {
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_BOOLEAN:
        return 1;
    case NTYPE_SMALLINT:
        return 2;
    case NTYPE_INT:
    case NTYPE_REAL:
        return 4;
    case NTYPE_BIGINT:
    case NTYPE_DOUBLE:
    case NTYPE_DATETIME:
        return 8;
    case NTYPE_DATE:
        return 3;
    case NTYPE_TIME:
        return 5;
    case NTYPE_TIME_TZ:
        return 7;
    case NTYPE_DATETIME_TZ:
        return 10;
    case NTYPE_DATETIME2:
        return 9;
    case NTYPE_DATETIME2_TZ:
        return 11;
    case NTYPE_INTERVAL_YM:
    case NTYPE_ROWID:
        return 12;
    case NTYPE_INTERVAL_DT:
        return 24;
    default:
        return 0;
    }
}

/* A date-time record decoded into the cell, then checked as the node
   reader checks it. */
int32_t datetime_from_msg(void* session, uint32_t code, const uint8_t* bytes, zqtime* out)
{
    // The three flags record which parts the decoded record has, and they choose the validators
    // after the switch. They start out as a full date and time without a zone.
    bool date = true;
    bool time = true;
    bool zone = false;
    switch (code) {
    case NTYPE_DATE:
        zq_date_decode_fast(bytes, out);
        time = false;
        break;
    case NTYPE_TIME:
        zq_time_decode_fast(bytes, out);
        date = false;
        break;
    case NTYPE_TIME_TZ:
        zq_time_tz_decode_fast(bytes, out);
        date = false;
        zone = true;
        break;
    case NTYPE_DATETIME:
        zqdt_decode_fast(bytes, out);
        break;
    case NTYPE_DATETIME2:
        zqdt2_decode_fast(bytes, out);
        break;
    case NTYPE_DATETIME_TZ:
        zqdt_tz_decode_fast(bytes, out);
        zone = true;
        break;
    // The caller passes only the seven date-time codes, so what is left for this branch is
    // NTYPE_DATETIME2_TZ.
    default:
        zqdt2_tz_decode_fast(bytes, out);
        zone = true;
        break;
    }
    // The value is already in the cell when it is checked. A failed check leaves it there, and
    // bdta3_from_msg then marks the row as not present.
    int32_t rc = 0;
    if (date && time)
        rc = zqtime_datetime_validate(session, out);
    else if (date)
        rc = zqtime_date_validate(session, zqtime_get_year(out), zqtime_get_month(out),
                                  zqtime_get_day(out));
    else
        rc = zqtime_time_validate(zqtime_get_hour(out), zqtime_get_min(out), zqtime_get_sec(out),
                                  zqtime_get_msec(out));
    // The zone is looked at only once the other parts have passed, so the first error found is the
    // one returned.
    if (rc == 0 && zone)
        rc = zqtime_tz_validate(out->tz);
    return rc;
}

// Relies on bdta3_from_msg having checked that the column's storage class is that of type->code.
// Without that check the writes below could be wider than the column's cells.
int32_t from_msg_value(void* session, rt_memobj* memobj, const uint8_t* bytes, uint32_t length,
                       bdta_col* col, uint32_t row, const ntype* type)
{
    coldata* d = col->data;
    const uint32_t code = type->code;
    const uint32_t width = msg_width(code);
    // An NTYPE_INT value of 3 bytes stops here, before the cell or the row's state is touched.
    if (width != 0 && length != width)
        return kErrTruncated;
    // The product is taken in 64 bits. With a step of 16 bytes, row 268435456 would wrap to offset
    // 0 in 32-bit arithmetic and overwrite the first cell.
    auto* cell = static_cast<uint8_t*>(d->values) + uint64_t{row} * d->funs->step_len;
    d->states[row] = BDTA_STATE_VALUE;
    switch (code) {
    case NTYPE_CHAR:
    case NTYPE_VARCHAR2:
    case NTYPE_VARCHAR: {
        // The length is compared before trailing blanks are taken off, so they count against the
        // declared length: "ab" with two spaces is 4 bytes and is refused for a length of 3.
        if (length > type->len)
            return kErrTruncated;
        const int32_t rc = store_counted(session, memobj, d, row, bytes, length);
        colstr* e = entry_of(d, row);
        // Here the blank count is set to fill the declared length, whatever number of blanks
        // arrived. With a declared length of 10, "abc" gets len 3 and blanks 7. A value that
        // already fills the length keeps its count.
        if (rc == 0 && code == NTYPE_VARCHAR2 && e->len < type->len)
            e->blanks = type->len - e->len;
        return rc;
    }
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        if (length > type->len)
            return kErrTruncated;
        // Binary bytes skip the blank split, because a trailing 0x20 is data here and not padding.
        return bdta3_set_str_from_binary(session, memobj, col, row, bytes, length);
    case NTYPE_BLOB:
    case NTYPE_CLOB:
        /* LOB bytes are taken only when they form a payload, as the node
           reader takes them. */
        if (const int32_t rc = dop_lob_msg_check(session, bytes, length); rc < 0)
            return rc;
        return bdta3_set_str_from_binary(session, memobj, col, row, bytes, length);
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_BOOLEAN: {
        // NTYPE_BIT is widened without a sign and the other two with one, so the byte 0xFF becomes
        // 255 for NTYPE_BIT and -1 for NTYPE_TINYINT. All three fill a 4-byte integer cell.
        const int32_t v = code == NTYPE_BIT ? bytes[0] : static_cast<int8_t>(bytes[0]);
        std::memcpy(cell, &v, 4);
        return 0;
    }
    case NTYPE_SMALLINT: {
        // The cast to int16_t comes before the widening, so the bytes FF FF give -1 and not 65535.
        const int32_t v = static_cast<int16_t>(zq_get_le16(bytes));
        std::memcpy(cell, &v, 4);
        return 0;
    }
    case NTYPE_INT: {
        const uint32_t v = zq_get_le32(bytes);
        std::memcpy(cell, &v, 4);
        return 0;
    }
    case NTYPE_BIGINT: {
        const uint64_t v = zq_get_le64(bytes);
        std::memcpy(cell, &v, 8);
        return 0;
    }
    case NTYPE_REAL:
    case NTYPE_DOUBLE: {
        // The raw bytes go into the cell first, and the copy in v serves only the finiteness test.
        // A float is widened to double so that one test covers both types.
        std::memcpy(cell, bytes, width);
        double v;
        if (code == NTYPE_REAL) {
            float f;
            std::memcpy(&f, bytes, 4);
            v = f;
        } else {
            std::memcpy(&v, bytes, 8);
        }
        if (dta_var_get_float_mode(session) == 0 && !std::isfinite(v))
            return kErrOverflow;
        return 0;
    }
    case NTYPE_DEC:
    case NTYPE_DEC_INT32:
    case NTYPE_DEC_INT64: {
        // The record is validated before xdec_move_from_nrec reads it, because its length comes
        // with the request and has no fixed width to be held against.
        int32_t rc = xdec_validate(bytes, length);
        if (rc < 0)
            return rc;
        auto* x = reinterpret_cast<xdec*>(cell);
        rc = xdec_move_from_nrec(session, x, bytes, length);
        if (rc < 0)
            return rc;
        // The number is fitted to the declared type after the move, with type->len and type->scale
        // as its limits. A negative result refuses the value.
        rc = xdec_format(session, x, type->len, type->scale);
        if (rc < 0)
            return rc;
        if (x->len == 0 || x->len > XDEC_REC_MAX_LEN)
            xdec_validate_for_calc(session, x, "bdta3_from_msg");
        return 0;
    }
    case NTYPE_DATE:
    case NTYPE_TIME:
    case NTYPE_DATETIME:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2:
    case NTYPE_DATETIME2_TZ:
        return datetime_from_msg(session, code, bytes, reinterpret_cast<zqtime*>(cell));
    case NTYPE_INTERVAL_YM: {
        // The record's 12 bytes are decoded into a local value and then copied, so the cell gets
        // the in-memory layout rather than that of the record.
        const interval_ym v = zq_interval_ym_read_from_rec(bytes);
        std::memcpy(cell, &v, sizeof v);
        return 0;
    }
    case NTYPE_INTERVAL_DT: {
        const interval_dt v = zq_interval_dt_read_from_rec(bytes);
        std::memcpy(cell, &v, sizeof v);
        return 0;
    }
    case NTYPE_ROWID: {
        const zqrd v = ziz_batch::rowid_from_wire(bytes);
        std::memcpy(cell, &v, sizeof v);
        return 0;
    }
    default:
        return kErrDataType;
    }
}

}  // namespace

extern "C" {

int32_t bdta3_set_str_from_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                               const char* text)
{
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    // A null pointer gives a null in either mode. An empty text gives one only under the Oracle
    // mode; otherwise it is stored as a present value of length 0.
    if (text == nullptr || (text[0] == '\0' && oracle(session))) {
        d->states[row] = 0;
        return 0;
    }
    const int32_t rc = store_counted(session, memobj, d, row, reinterpret_cast<const uint8_t*>(text),
                                     static_cast<uint32_t>(std::strlen(text)));
    if (rc < 0)
        push(session, rc, "bdta3_set_str_from_str");
    return rc;
}

int32_t bdta3_set_str_from_str_ex(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                                  const char* text, uint32_t limit)
{
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    if (text == nullptr || (text[0] == '\0' && oracle(session))) {
        d->states[row] = 0;
        return 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    uint32_t blanks = length == 0 ? 0 : ziz_types::trailing_blanks(bytes, length);
    // Trailing blanks do not count against the limit: "ab" with three spaces passes a limit of 2
    // whole, as len 2 and blanks 3.
    if (length - blanks > limit) {
        uint32_t chars = 0;
        // Called without a destination, so nothing is copied and only the shortened length is
        // used. The character count is required by the call but not read afterwards.
        zq_mbcpy_chars(text, length - blanks, UINT32_MAX, nullptr, limit, &length, &chars);
        // The cut can leave new blanks at the end, so they are counted again. If "ab cd" is cut to
        // 3 bytes, the entry gets len 2 and blanks 1.
        blanks = length == 0 ? 0 : ziz_types::trailing_blanks(bytes, length);
    }
    d->states[row] = BDTA_STATE_VALUE;
    const int32_t rc = store(session, memobj, d, row, bytes, length - blanks, blanks);
    if (rc < 0) {
        // The state was set before the store, so a failure has to take it back, or the row would
        // count as present without its text.
        d->states[row] = 0;
        push(session, rc, "bdta3_set_str_from_str_ex");
    }
    return rc;
}

int32_t bdta3_set_str_from_str_with_len(void* session, rt_memobj* memobj, bdta_col* col,
                                        uint32_t row, const uint8_t* bytes, uint32_t length)
{
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    // Only a null pointer makes a null here. There is no test for the Oracle mode, so a length of
    // 0 with a valid pointer is stored as a present, empty text.
    if (bytes == nullptr) {
        d->states[row] = 0;
        return 0;
    }
    return store_counted(session, memobj, d, row, bytes, length);
}

int32_t bdta3_set_str_from_binary(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                                  const uint8_t* bytes, uint32_t length)
{
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    if (bytes == nullptr) {
        d->states[row] = 0;
        return 0;
    }
    // The blank count is fixed at 0, so the entry's len is the full length even when the bytes end
    // in spaces.
    d->states[row] = BDTA_STATE_VALUE;
    return store(session, memobj, d, row, bytes, length, 0);
}

int32_t bdta3_col_assign_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                             const uint8_t* bytes, uint32_t length, uint32_t blanks)
{
    // The row's state must be set before the call, since this function can turn a present row into
    // a null but never makes a row present. Text made only of blanks is not empty: length 0 with
    // blanks 3 is stored.
    if (length == 0 && blanks == 0 && empty_to_null(session, col, row))
        return 0;
    // Blanks found in the bytes are added to those the caller has already counted. The three bytes
    // "ab " with blanks 2 become len 2 and blanks 3.
    const uint32_t more = length == 0 ? 0 : ziz_types::trailing_blanks(bytes, length);
    return store(session, memobj, col->data, row, bytes, length - more, blanks + more);
}

int32_t bdta3_col_assign_str_integrated(void* session, rt_memobj* memobj, int32_t mode,
                                        bdta_col* col, uint32_t row, const uint8_t* bytes,
                                        uint32_t length, uint32_t blanks)
{
    uint32_t valid = length;
    uint32_t valid_blanks = blanks;
    // The byte and blank counts are first reduced to what is valid under mode, and the result then
    // goes through the blank split of bdta3_col_assign_str. On an error the cell is left as it
    // was.
    const int32_t rc = zq_mbstr_get_valid_bytes_with_blank(reinterpret_cast<const char*>(bytes),
                                                           length, blanks, &valid, &valid_blanks,
                                                           mode);
    if (rc < 0) {
        push(session, rc, "bdta3_col_assign_str_integrated");
        return rc;
    }
    return bdta3_col_assign_str(session, memobj, col, row, bytes, valid, valid_blanks);
}

int32_t bdta3_col_assign_bin(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                             const uint8_t* bytes, uint32_t length)
{
    // There is no blank count to consider for binary, so length 0 alone decides. Outside the
    // Oracle mode an empty value is stored as it is.
    if (length == 0 && empty_to_null(session, col, row))
        return 0;
    return store(session, memobj, col->data, row, bytes, length, 0);
}

int32_t bdta3_col_assign_text(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                              const uint8_t* bytes, uint32_t length)
{
    coldata* d = col->data;
    colstr* e = entry_of(d, row);
    // The sum is formed in 64 bits because a length near UINT32_MAX plus the header would wrap to
    // a small number and pass as a tiny allocation. The entry is not touched until the sum is
    // known to fit.
    const uint64_t total = uint64_t{length} + NBLOB_HDR_LEN;
    if (total > UINT32_MAX)
        return kOutOfMemory;
    e->len = static_cast<uint32_t>(total);
    e->blanks = 0;
    uint8_t* p = bdta3_col_space_alloc(session, memobj, d, e->len);
    e->data = p;
    if (p == nullptr)
        return kOutOfMemory;
    // The text is moved before the header is written. Should the source overlap the new space,
    // writing the header first could destroy bytes not yet moved; memmove itself copes with the
    // overlap.
    std::memmove(p + NBLOB_HDR_LEN, bytes, length);
    // Clearing the header must come before its fields are filled in, or it would wipe them.
    std::memset(p, 0, NBLOB_HDR_LEN);
    p[0] = 1;
    std::memset(p + 1, 0xFF, 8);
    // The length of the text alone goes into bytes 9 to 12, low byte first: 300 is written as 2C
    // 01 00 00. The entry's len differs from it, as it includes the header.
    zq_put_le32(p + 9, length);
    nstr_lob_fill_extend_data_invalid(p);
    return 0;
}

uint8_t* bdta3_colstr_assign_without_value(void* session, rt_memobj* memobj, coldata* data,
                                           uint32_t row, uint32_t length, uint32_t blanks)
{
    colstr* e = entry_of(data, row);
    e->len = length;
    e->blanks = blanks;
    // The space is reserved but not filled. The caller writes length bytes through the returned
    // pointer and must test it for null first, since len and blanks are set even when the
    // allocation fails.
    e->data = bdta3_col_space_alloc(session, memobj, data, length);
    return const_cast<uint8_t*>(e->data);
}

void bdta3_colstr_assign_fast(colstr* entry, const uint8_t* bytes, uint32_t length,
                              uint32_t blanks)
{
    // Only the pointer is taken, so the bytes must stay in place for as long as the entry is used.
    entry->data = bytes;
    entry->len = length;
    entry->blanks = blanks;
}

void bdta3_colstr_from_nstr_fast(const dop_data* node, colstr* entry)
{
    const auto* n = reinterpret_cast<const dop_nstr*>(node);
    entry->len = n->len;
    entry->blanks = n->n_blank;
    // A short value lies inside the node itself, so the entry then points into the node. The node
    // must neither move nor be cleared while the entry is in use.
    entry->data = n->len <= NSTR_INLINE_LEN ? n->inline_data : n->data;
}

int32_t bdta3_colstr_from_nstr(void* session, rt_memobj* memobj, const dop_data* node,
                               colstr* entry)
{
    const auto* n = reinterpret_cast<const dop_nstr*>(node);
    entry->len = n->len;
    entry->blanks = n->n_blank;
    // Unlike the fast form, this gives the entry its own copy, taken from memobj and not from a
    // column's string space. At least one byte is requested, so a null pointer means failure even
    // for an empty value.
    auto* p = static_cast<uint8_t*>(
        ziz_batch::mo_alloc(session, memobj, n->len > 0 ? n->len : 1, kStrFile, __LINE__));
    entry->data = p;
    if (p == nullptr)
        return kOutOfMemory;
    if (n->len > 0)
        std::memcpy(p, n->len <= NSTR_INLINE_LEN ? n->inline_data : n->data, n->len);
    return 0;
}

void bdta3_colstr_to_nstr_fast(const colstr* entry, dop_data* node)
{
    auto* n = reinterpret_cast<dop_nstr*>(node);
    n->flag = DOP_FLAG_VALUE;
    n->len = entry->len;
    n->n_blank = entry->blanks;
    // The node shares the entry's bytes. Short values are also copied into the inline area,
    // because readers such as bdta3_colstr_from_nstr_fast look there whenever len is at most
    // NSTR_INLINE_LEN.
    n->data = const_cast<uint8_t*>(entry->data);
    if (entry->len <= NSTR_INLINE_LEN && entry->len > 0)
        std::memcpy(n->inline_data, entry->data, entry->len);
}

int32_t bdta3_colstr_is_equ_cs(void*, const colstr* a, const colstr* b)
{
    // The blank counts are ignored, so "ab" with 0 blanks equals "ab" with 3. Two empty entries
    // are equal without a look at their data pointers.
    return a->len == b->len && (a->len == 0 || std::memcmp(a->data, b->data, a->len) == 0) ? 1 : 0;
}

int32_t bdta3_colstr_is_equ(void* session, const colstr* a, const colstr* b, uint16_t flags)
{
    // Byte lengths are compared first, so texts of different length are unequal whatever flags
    // would allow.
    if (a->len != b->len)
        return 0;
    return zq_mbsncmp_with_flag_f(session, reinterpret_cast<const char*>(a->data),
                                  reinterpret_cast<const char*>(b->data), a->len, flags) == 0
               ? 1
               : 0;
}

int32_t bdta3_col_bin_cmp(void* session, const colstr* a, const colstr* b)
{
    return ziz_batch::bin_cmp(session, a, b);
}

int32_t bdta3_has_attach_col(const bdta* batch)
{
    for (uint32_t i = 0; i < batch->n_cols; ++i) {
        if (batch->cols[i].attached == 1)
            return 1;
    }
    return 0;
}

// Reaching the limit already counts as full, and so does having passed it.
int32_t bdta3_is_full(const bdta* batch, uint32_t limit) { return batch->n_rows >= limit ? 1 : 0; }

int32_t bdta3_from_msg(void* session, rt_memobj* memobj, const uint8_t* bytes, uint16_t length,
                       bdta* batch, uint32_t row, uint16_t col_no, const ntype* type,
                       int32_t empty_is_null)
{
    bdta_col* col = &batch->cols[col_no];
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    const uint32_t code = type->code;
    // This length is a marker for null and not a size, so it is tested before bytes is read. A
    // boolean gets a state of its own for it.
    if (length == BDTA_MSG_NULL_LEN) {
        d->states[row] = code == NTYPE_BOOLEAN ? DOP_FLAG_NOVALUE : DOP_FLAG_NULL;
        return 0;
    }
    // The caller decides through empty_is_null whether an empty value is a null; the session's
    // mode is not asked. The type test is by order of the codes, so renumbering them would change
    // which types it covers.
    if (length == 0 && empty_is_null != 0 && code <= NTYPE_VARCHAR) {
        d->states[row] = DOP_FLAG_NULL;
        return 0;
    }
    /* The column must be of the value's storage class. */
    int32_t rc = kErrDataType;
    // Storage classes are compared by the identity of their function tables. This has to come
    // first, because the cell's address is worked out from the column's step while the value
    // written depends on the type.
    if (d->funs != nullptr && d->funs == ziz_batch::funs_of(code) && d->values != nullptr)
        rc = from_msg_value(session, memobj, bytes, length, col, row, type);
    if (rc < 0) {
        /* A refused value leaves no cell that freeing the batch would read
           as holding bytes. */
        d->states[row] = 0;
        push(session, rc, "bdta3_from_msg");
    }
    return rc;
}

}  // extern "C"

namespace {

/* The bytes a node shows: its inline area up to 48 bytes, else its buffer. */
const uint8_t* shown_bytes(const dop_nstr* node)
{
    // The length alone decides, so a node with a short value must have its bytes in the inline
    // area even if data points elsewhere.
    return node->len <= NSTR_INLINE_LEN ? node->inline_data : node->data;
}

}  // namespace

extern "C" {

int32_t bdta3_set_clob_from_str(void* session, rt_memobj* memobj, bdta_col* col, uint32_t row,
                                const char* text)
{
    coldata* d = col->data;
    ziz_batch::check_row(d, row);
    if (text == nullptr || (text[0] == '\0' && oracle(session))) {
        d->states[row] = 0;
        return 0;
    }
    dop_nstr node{};
    // The node lives on the stack and serves only to build the LOB payload; it starts out pointing
    // at its own inline area.
    node.data = node.inline_data;
    int32_t rc = nblob_assign_const(session, memobj, &node, reinterpret_cast<const uint8_t*>(text),
                                    static_cast<uint32_t>(std::strlen(text)));
    if (rc == 0) {
        /* The payload goes to the column's string space, which the batch
           releases; a heap buffer handed to the entry would outlive it. */
        d->states[row] = BDTA_STATE_VALUE;
        rc = store(session, memobj, d, row, node.data, node.len, 0);
        // Cleared only after the store has read node.data, since clearing can release the buffer
        // behind it. This happens whether or not the store succeeded.
        nstr_clear(session, memobj, &node);
    }
    // Failures of the payload build and of the store meet here, and both leave the row null.
    if (rc < 0) {
        d->states[row] = 0;
        push(session, rc, "bdta3_set_clob_from_str");
    }
    return rc;
}

int32_t bdta3_colstr_to_nstr_for_trv(void* session, rt_memobj* memobj, const colstr* entry,
                                     dop_nstr* node)
{
    // An entry set by bdta3_colstr_from_nstr_fast can point at this same node's bytes. The value
    // is then already in place, and clearing the node would destroy the source before it is
    // copied.
    if (entry->data == shown_bytes(node))
        return 0;
    nstr_clear(session, memobj, node);
    return nstr_assign_const_ex2_no_clear(session, memobj, node, entry->len, entry->blanks,
                                          entry->data);
}

int32_t bdta3_colstr_to_bin_for_trv(void* session, rt_memobj* memobj, const colstr* entry,
                                    dop_nstr* node)
{
    // The same guard against copying a node onto itself. The binary form differs in the call
    // below, which takes the data before the length and the blanks.
    if (entry->data == shown_bytes(node))
        return 0;
    nstr_clear(session, memobj, node);
    return nstr_assign_const_with_blank_no_clear(session, memobj, node, entry->data, entry->len,
                                                 entry->blanks);
}

}  // extern "C"
