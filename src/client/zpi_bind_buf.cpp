/* Addressing, length write-back and value folding over the application's
   bound buffers. Buffers belong to the application and may sit at any
   alignment, so every multi-byte field is read through memcpy. */
#include "client/zpi_bind_buf.h"

#include <cstring>

#include "base/code_page_ids.h"
#include "base/hash_rule.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"

namespace {

/* Server type codes that converted sizes depend on. */
enum : int32_t {
    kChar = 0, kVarchar2 = 1, kVarchar = 2, kBit = 3, kTinyint = 5, kSmallint = 6, kInt = 7,
    kBigint = 8, kDec = 9, kReal = 10, kDouble = 11, kBlob = 12, kDate = 14, kTime = 15,
    kTimestamp = 16, kBinary = 17, kVarbinary = 18, kClob = 19, kIntervalYm = 20,
    kIntervalDt = 21, kTimestamp2 = 26, kRowid = 28,
};

// The offset counts bytes, not elements. Copying avoids a misaligned access, and T has to be a
// plain type that memcpy may fill.
template <typename T> T load(const void* base, size_t at)
{
    T v;
    memcpy(&v, static_cast<const uint8_t*>(base) + at, sizeof v);
    return v;
}

// A missing buffer stays null whatever the offset; otherwise a null base with offset 16 would look
// like a valid address to the callers' null tests.
void* byte_at(void* base, int64_t at)
{
    return base == nullptr ? nullptr : static_cast<uint8_t*>(base) + at;
}

// Goes through byte_at because the offset is in bytes; adding it to an int64_t pointer would
// multiply it by 8.
int64_t* slot_at(int64_t* base, int64_t at)
{
    return static_cast<int64_t*>(byte_at(base, at));
}

/* Bytes of a NUL-ended UTF-16 text. */
int64_t utf16_bytes(const void* data)
{
    int64_t units = 0;
    // Only a whole 16-bit zero ends the text, so a unit such as 0x0041 with one zero byte does
    // not. Two units before the end give 4 bytes. The text must be terminated, as there is no
    // other bound.
    while (load<uint16_t>(data, static_cast<size_t>(units) * 2) != 0)
        ++units;
    return units * 2;
}

/* The byte offsets of an interval buffer's 32-bit fields that carry the
   value, by interval sub-code 1 to 13 (year ... minute to second). */
struct interval_fields {
    // Both offsets are inclusive and the fields lie 4 bytes apart, so {8, 20} covers the fields at
    // 8, 12, 16 and 20.
    uint8_t first;
    uint8_t last;
};
// Indexed by the buffer type minus ZSQL_C_INTERVAL_YEAR, so the rows must keep the order of those
// type codes.
constexpr interval_fields kIntervalFields[13] = {
    {8, 8},   {12, 12}, {8, 8},   {12, 12}, {16, 16}, {20, 20}, {8, 12},
    {8, 12},  {8, 16},  {8, 20},  {12, 16}, {12, 20}, {16, 20},
};
constexpr size_t kIntervalSignAt = 4;
constexpr size_t kNumericWordAt = 3;

/* OR of count 16-bit fields from the start. */
uint64_t or_u16(const void* value, int count)
{
    // Different values can share a result: 1, 2, 3 and 3, 0, 0 both give 3. Equal folds therefore
    // do not prove equal values.
    uint16_t acc = 0;
    for (int k = 0; k < count; ++k)
        acc = static_cast<uint16_t>(acc | load<uint16_t>(value, static_cast<size_t>(k) * 2));
    return acc;
}

uint64_t halves(const void* value)
{
    // Each half is widened before the addition so that the carry survives: 0xFFFFFFFF plus 1 gives
    // 0x100000000.
    return uint64_t{load<uint32_t>(value, 0)} + uint64_t{load<uint32_t>(value, 4)};
}

} // namespace

extern "C" {

int32_t zpi_get_fix_ctype_len(int32_t ctype)
{
    switch (ctype) {
    case ZSQL_C_SSHORT: case ZSQL_C_USHORT: return 2;
    case ZSQL_C_SLONG: case ZSQL_C_ULONG: case ZSQL_C_FLOAT: return 4;
    case ZSQL_C_DOUBLE: case ZSQL_C_SBIGINT: case ZSQL_C_UBIGINT: return 8;
    case ZSQL_C_BIT: case ZSQL_C_STINYINT: case ZSQL_C_UTINYINT: return 1;
    case ZSQL_C_DATE: case ZSQL_C_TIME: return 6;
    case ZSQL_C_TIMESTAMP: return 16;
    case ZSQL_C_NUMERIC: return 19;
    case ZSQL_C_CLASS: case ZSQL_C_RECORD: case ZSQL_C_ARRAY: case ZSQL_C_SARRAY:
    case ZSQL_C_LOB_HANDLE: case ZSQL_C_RSET: case ZSQL_C_BFILE: return 8;
    default:
        // The interval types are recognised by range and share one buffer size. Whatever is left,
        // character and binary types included, gives 0.
        if (ctype >= ZSQL_C_INTERVAL_YEAR && ctype <= ZSQL_C_INTERVAL_MINUTE_TO_SECOND)
            return 28;
        return 0;
    }
}

void zpi_get_nth_row_ad_data_ptr(const zpi_ad_rec* rec, uint64_t bind_size,
                                 uint64_t len_bind_size, uint64_t row, int64_t offset,
                                 void** data, int64_t* elem_len, int64_t** len_ptr,
                                 int64_t** ind_ptr, int64_t** len2_ptr)
{
    const auto n = static_cast<int64_t>(row);
    int64_t data_step = static_cast<int64_t>(bind_size);
    // In row-wise binding the lengths advance by their own step if one is given, else by the data
    // step. With a bind size of 40, row 3 lies at 120 for both; a length step of 16 puts its
    // length at 48.
    int64_t len_step = static_cast<int64_t>(len_bind_size != 0 ? len_bind_size : bind_size);
    // Column-wise arrays are packed, and len_bind_size is ignored. With 4-byte elements, row 3 has
    // its data at byte 12 and its 8-byte length at byte 24, before the bind offset is added.
    if (bind_size == 0) {
        data_step = static_cast<int64_t>(rec->desc_type.octet_length);
        len_step = static_cast<int64_t>(sizeof(int64_t));
    }
    if (data != nullptr)
        *data = byte_at(rec->data_ptr, offset + n * data_step);
    if (elem_len != nullptr)
        *elem_len = static_cast<int64_t>(rec->desc_type.octet_length);
    if (len_ptr != nullptr)
        *len_ptr = slot_at(rec->octet_length_ptr, offset + n * len_step);
    if (ind_ptr != nullptr)
        *ind_ptr = slot_at(rec->indicator_ptr, offset + n * len_step);
    if (len2_ptr != nullptr)
        *len2_ptr = slot_at(rec->written_len_ptr, offset + n * len_step);
}

void zpi_get_nth_row_ad_data(const zpi_ad_rec* rec, uint64_t bind_size,
                             uint64_t len_bind_size, uint64_t row, int64_t offset, void** data,
                             int64_t* length)
{
    void* at = nullptr;
    int64_t* len_at = nullptr;
    int64_t* ind_at = nullptr;
    // The addresses go to locals because the caller may pass null for either result, while the
    // length below depends on all three.
    zpi_get_nth_row_ad_data_ptr(rec, bind_size, len_bind_size, row, offset, &at, nullptr,
                                &len_at, &ind_at, nullptr);
    if (data != nullptr)
        *data = at;
    if (length == nullptr)
        return;
    // The order of these tests matters. A shared location is returned as it stands, including -1
    // or a data-at-execution code. With separate locations an indicator of -1 wins over the octet
    // length, and other indicator values are ignored. The data itself is measured only when there
    // is no length location.
    if (len_at != nullptr && len_at == ind_at) {
        *length = load<int64_t>(len_at, 0);
    } else if (ind_at != nullptr && load<int64_t>(ind_at, 0) == ZPI_NULL_DATA) {
        *length = ZPI_NULL_DATA;
    } else if (len_at != nullptr) {
        *length = load<int64_t>(len_at, 0);
    } else if (at != nullptr && rec->desc_type.concise_type == ZSQL_C_NCHAR) {
        *length = zpi_nts_bytes(at, rec->zone.local_code);
    } else if (at != nullptr && rec->desc_type.concise_type == ZSQL_C_BINARY) {
        *length = static_cast<int64_t>(strlen(static_cast<char*>(at)));
    } else {
        *length = 0;
    }
}

int64_t zpi_nts_bytes(const void* data, int32_t local_code)
{
    if (local_code == PG_UTF16)
        return utf16_bytes(data);
    return static_cast<int64_t>(strlen(static_cast<const char*>(data)));
}

void zpi_set_ind_oct_len(int64_t length, int64_t second_length, int64_t* ind, int64_t* oct_len,
                         int64_t* second)
{
    // The shared case must come first: treated as separate, the location would depend on which of
    // the 0 and the length was written last.
    if (ind != nullptr && ind == oct_len) {
        memcpy(ind, &length, sizeof length);
    } else if (length == ZPI_NULL_DATA) {
        if (ind != nullptr)
            memcpy(ind, &length, sizeof length);
    } else {
        const int64_t zero = 0;
        if (ind != nullptr)
            memcpy(ind, &zero, sizeof zero);
        if (oct_len != nullptr)
            memcpy(oct_len, &length, sizeof length);
    }
    if (second != nullptr)
        memcpy(second, &second_length, sizeof second_length);
}

int32_t zpi_is_need_data_len(int64_t length)
{
    // So -2, -100 and -150 give 1, while -1, -3 and -99 give 0.
    return (length == ZPI_DATA_AT_EXEC || length <= ZPI_DATA_AT_EXEC_OFFSET) ? 1 : 0;
}

int64_t zpi_get_d2c_val_len(int32_t ctype, int32_t svr_type, int64_t length)
{
    // A concrete buffer type settles the size alone, without the server type. Types of varying
    // size report 0 there, which becomes -1 here.
    if (ctype != ZSQL_C_BINARY && ctype != ZSQL_C_DEFAULT) {
        const int32_t fixed = zpi_get_fix_ctype_len(ctype);
        return fixed != 0 ? fixed : -1;
    }
    // Binary and default targets take the size from the server type. They differ for character
    // data and CLOBs: binary gives the passed length, default gives -1.
    const bool binary = ctype == ZSQL_C_BINARY;
    switch (svr_type) {
    case kChar: case kVarchar2: case kVarchar: case kClob: return binary ? length : -1;
    case kBit: case kTinyint: return 1;
    case kSmallint: return 2;
    case kInt: case kReal: return 4;
    case kBigint: case kDouble: return 8;
    case kDec: return 19;
    case kBlob: case kBinary: case kVarbinary: return length;
    case kDate: case kTime: return 6;
    case kTimestamp: case kTimestamp2: return 16;
    case kIntervalYm: case kIntervalDt: return 28;
    case kRowid: return 12;
    default: return -1;
    }
}

uint64_t zpi_get_param_val_fold(int32_t ctype, const void* value, int64_t length)
{
    if (value == nullptr || length == ZPI_NULL_DATA)
        return 0;
    switch (ctype) {
    case ZSQL_C_NCHAR: case ZSQL_C_BINARY:
        // The length is tested before the cast, which would turn a negative one into a huge
        // unsigned count.
        return length <= 0 ? 0
                           : hash_get_fold_ex(static_cast<const char*>(value),
                                              static_cast<uint32_t>(length));
    // Signed 2-byte and 1-byte values are sign-extended, but 4-byte ones are read unsigned. A
    // value of -1 folds to all 64 bits set as SSHORT and to 0xFFFFFFFF as SLONG, so folds compare
    // only within one buffer type.
    case ZSQL_C_SSHORT: return static_cast<uint64_t>(int64_t{load<int16_t>(value, 0)});
    case ZSQL_C_USHORT: return load<uint16_t>(value, 0);
    case ZSQL_C_SLONG: case ZSQL_C_ULONG: case ZSQL_C_FLOAT: return load<uint32_t>(value, 0);
    case ZSQL_C_DOUBLE: case ZSQL_C_SBIGINT: case ZSQL_C_UBIGINT: return halves(value);
    // Nonzero bytes are treated alike, so 1 and 255 fold to the same 1.
    case ZSQL_C_BIT: return load<uint8_t>(value, 0) != 0 ? 1 : 0;
    case ZSQL_C_STINYINT: return static_cast<uint64_t>(int64_t{load<int8_t>(value, 0)});
    case ZSQL_C_UTINYINT: return load<uint8_t>(value, 0);
    case ZSQL_C_DATE: case ZSQL_C_TIME: return or_u16(value, 3);
    // Six fields are the first 12 of the 16 bytes; timestamps that differ only in the last 4 share
    // a fold.
    case ZSQL_C_TIMESTAMP: return or_u16(value, 6);
    case ZSQL_C_NUMERIC: return load<uint32_t>(value, kNumericWordAt);
    default: break;
    }
    // This check also guards the table index below, which would otherwise run outside its 13 rows.
    if (ctype < ZSQL_C_INTERVAL_YEAR || ctype > ZSQL_C_INTERVAL_MINUTE_TO_SECOND)
        return 0;
    const interval_fields f = kIntervalFields[ctype - ZSQL_C_INTERVAL_YEAR];
    uint32_t acc = 0;
    for (size_t at = f.first; at <= f.last; at += 4)
        acc |= load<uint32_t>(value, at);
    // The 16-bit sign field is widened with its sign and added to the combined fields: fields 2
    // and 1 combine to 3, and a sign field of 1 makes the fold 4.
    return static_cast<uint64_t>(int64_t{load<int16_t>(value, kIntervalSignAt)}) + acc;
}

} // extern "C"
