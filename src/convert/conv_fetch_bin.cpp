/* Server values into an application's BINARY buffer, one value at a time:
   text and binary values copied (text decoded from hexadecimal when the
   connection asks for it), numbers in their machine form, the ROWID in its
   binary form and intervals as the interval structure. A result that does
   not fit is refused whole, save text and binary values, which are cut. */
#include "convert/cnvt_bin_image.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"

#include <cstring>

#include "client/zpi_dfm_text.h"
#include "common/err_catalog.h"

namespace ziz_convert {

namespace {

// Places inside the interval structure: a 32-bit kind code, a 16-bit sign, and from offset 8 the
// 32-bit fields. The two bytes after the sign are not written by head() and stay zero from the
// memset of the callers.
constexpr uint32_t kOffCode = 0;
constexpr uint32_t kOffSign = 4;
constexpr uint32_t kOffField = 8;

void put_u32(void* dst, uint32_t off, uint32_t v)
{
    store<uint32_t>(static_cast<uint8_t*>(dst) + off, v);
}

// Negating in unsigned arithmetic keeps the lowest value defined: INT32_MIN gives 2147483648,
// where -v would overflow.
uint32_t magnitude32(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The sign is kept once for the whole interval, 1 for negative and 0 otherwise, which is why the
// fields after it are stored as magnitudes.
void head(void* dst, uint32_t code, bool negative)
{
    put_u32(dst, kOffCode, code);
    store<int16_t>(static_cast<uint8_t*>(dst) + kOffSign, negative ? 1 : 0);
}

}  // namespace

int32_t interval_ym_kind_check(uint32_t kind)
{
    return kind == IV_YEAR || kind == IV_MONTH || kind == IV_YEAR_TO_MONTH ? 0 : ZPI_CNVT_NO_PAIR;
}

// Relies on the day-time kinds being consecutive from IV_DAY to IV_SECOND. zpi_divDT2cbin_low uses
// the same range to index its table.
int32_t interval_dt_kind_check(uint32_t kind)
{
    return kind >= IV_DAY && kind <= IV_SECOND ? 0 : ZPI_CNVT_NO_PAIR;
}

// dst must have room for kIntervalImage bytes, which interval_single checks beforehand. The
// structure is cleared first, so fields that the kind does not have read as zero, and an unknown
// kind leaves it all zero.
void interval_ym_image(const interval_ym& rec, void* dst, uint32_t kind)
{
    std::memset(dst, 0, kIntervalImage);
    switch (kind) {
    case IV_YEAR:
        head(dst, 1, rec.years < 0);
        put_u32(dst, kOffField, magnitude32(rec.years));
        break;
    case IV_MONTH:
        head(dst, 2, rec.months < 0);
        // Months have their own place after the years, also when they stand alone. Minus 5 months
        // gives code 2, sign 1, zero at offset 8 and 5 at offset 12.
        put_u32(dst, kOffField + 4, magnitude32(rec.months));
        break;
    case IV_YEAR_TO_MONTH:
        head(dst, 7, rec.years < 0);
        put_u32(dst, kOffField, magnitude32(rec.years));
        put_u32(dst, kOffField + 4, magnitude32(rec.months));
        break;
    default:
        break;
    }
}

// Builds the 12-byte form with the high byte first in each part: 2 bytes of epno, 4 of hpno, 6 of
// rowno. Shifting instead of copying memory makes the result independent of the machine's byte
// order. An epno of 0x0102 gives the bytes 01 02.
void rowid_image(const zqrd& rd, uint8_t* dst)
{
    dst[0] = static_cast<uint8_t>(rd.epno >> 8);
    dst[1] = static_cast<uint8_t>(rd.epno);
    for (int i = 0; i < 4; ++i)
        dst[2 + i] = static_cast<uint8_t>(rd.hpno >> (24 - 8 * i));
    // Only the low 48 bits of the row number have a place; the shifts run from 40 down to 0.
    const uint64_t row = static_cast<uint64_t>(rd.rowno);
    for (int i = 0; i < 6; ++i)
        dst[6 + i] = static_cast<uint8_t>(row >> (40 - 8 * i));
}

// The work area receives a 32-bit count followed by the decoded bytes, so *bytes points four bytes
// into it. The result borrows work and is valid only as long as that lives.
int32_t hex_decode(const char* text, uint32_t len, uint8_t* work, const uint8_t** bytes,
                   uint32_t* count)
{
    *bytes = work + sizeof(uint32_t);
    *count = 0;
    // Empty text is an empty value, not an error, and the decoder is not called.
    if (len == 0)
        return 0;
    const int32_t rc = nbin_from_char_ex(text, len, work, 0);
    // Bad digits keep a code of their own, so the caller can tell wrong data from any other
    // failure. *count is still 0 on both error returns.
    if (rc == ZQERR_INVALID_HEX_DIGITS)
        return ZPI_CNVT_BAD_HEX;
    if (rc != 0)
        return ZPI_CNVT_FAILURE;
    *count = load<uint32_t>(work);
    return 0;
}

}  // namespace ziz_convert

namespace {

using ziz_convert::load;
using ziz_convert::store;

constexpr int64_t kDateImage = sizeof(zpi_c_date);
constexpr int64_t kTimeImage = sizeof(zpi_c_time);
constexpr int64_t kStampImage = sizeof(zpi_c_timestamp);
// These sizes are the room the date-time converters demand before a structure is written. A change
// in a structure's layout stops the build here.
static_assert(kDateImage == 6 && kTimeImage == 6 && kStampImage == 16, "C date-time structures");

/* A value cut to the buffer: the prefix that fits and 70004. */
int32_t copy_cut(const uint8_t* value, uint32_t len, void* dst, int64_t dst_size, int32_t* used,
                 int64_t* written, int64_t* full)
{
    // A 10-byte value for a 4-byte buffer copies 4 bytes, reports 4 as used and written and 10 as
    // the full length, and returns ZPI_CNVT_TRUNC. With nothing to copy, memcpy is skipped and
    // neither pointer is touched.
    const uint64_t room = static_cast<uint64_t>(dst_size);
    const uint64_t n = room < len ? room : len;
    if (n != 0)
        std::memcpy(dst, value, n);
    *used = static_cast<int32_t>(n);
    *written = static_cast<int64_t>(n);
    *full = len;
    return n < len ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK;
}

/* Fixed-size numbers in the width of their class; BIT as 0 or 1. */
template <typename T, bool Bit = false>
int32_t fixed(const void* src, uint32_t src_len, void* dst, int64_t dst_size, int32_t* used,
              int64_t* written, int64_t* full)
{
    // The buffer is judged before the value, so when both are too short the caller hears of the
    // buffer. Nothing is written on either refusal.
    if (dst_size < static_cast<int64_t>(sizeof(T)))
        return ZPI_CNVT_SHORT_BUFFER;
    /* A value shorter than its class is no value of it. */
    if (src_len < sizeof(T))
        return ZPI_CNVT_RANGE;
    // Any nonzero byte becomes 1. The other types are copied bit for bit in the machine's own byte
    // order, and of a longer source only the first sizeof(T) bytes are taken.
    if constexpr (Bit)
        store<uint8_t>(dst, load<uint8_t>(src) != 0 ? 1 : 0);
    else
        std::memcpy(dst, src, sizeof(T));
    *used = static_cast<int32_t>(src_len);
    *written = *full = sizeof(T);
    return ZPI_CNVT_OK;
}

/* Both interval families: the record read, then the buffer's size, then
   the column's kind, before the structure is filled. */
template <typename Rec>
struct IntervalFamily {
    // The fewest source bytes that read() may be given. The three functions let interval_single
    // serve both families with a single sequence of checks.
    uint32_t rec_size;
    Rec (*read)(const uint8_t*);
    int32_t (*check)(uint32_t kind);
    void (*fill)(const Rec& rec, void* dst, uint32_t kind);
};

template <typename Rec>
int32_t interval_single(const IntervalFamily<Rec>& fam, const void* src, uint32_t src_len,
                        const zpi_dtype_info* type, void* dst, int64_t dst_size, int32_t* used,
                        int64_t* written, int64_t* full)
{
    // Has to precede read(), which gets only a pointer and cannot tell where the record ends.
    if (src_len < fam.rec_size)
        return ZPI_CNVT_RANGE;
    const Rec rec = fam.read(static_cast<const uint8_t*>(src));
    if (dst_size < static_cast<int64_t>(ziz_convert::kIntervalImage))
        return ZPI_CNVT_SHORT_BUFFER;
    // The kind is taken from the column's scale, not from the record. A kind of the other family
    // is refused by check() before fill() clears the destination, so a failed call leaves the
    // buffer as it was.
    const uint32_t kind = iv_qua_kind(type->scale);
    if (const int32_t rc = fam.check(kind); rc != 0)
        return rc;
    fam.fill(rec, dst, kind);
    *used = static_cast<int32_t>(src_len);
    *written = *full = ziz_convert::kIntervalImage;
    return ZPI_CNVT_OK;
}

}  // namespace

#define ZPI_FIXED_BIN(name, T, bit)                                                            \
    int32_t name(const void* src, uint32_t src_len, const zpi_dtype_info*, void* dst,          \
                 int64_t dst_size, const zpi_zone_info*, int32_t* used, int64_t* written,      \
                 int64_t* full)                                                                \
    {                                                                                          \
        return fixed<T, bit>(src, src_len, dst, dst_size, used, written, full);                \
    }

ZPI_FIXED_BIN(zpi_dbit2cbin, uint8_t, true)
ZPI_FIXED_BIN(zpi_dtint2cbin, int8_t, false)
ZPI_FIXED_BIN(zpi_dsint2cbin, int16_t, false)
ZPI_FIXED_BIN(zpi_dint2cbin, int32_t, false)
ZPI_FIXED_BIN(zpi_dbint2cbin, int64_t, false)
ZPI_FIXED_BIN(zpi_dfloat2cbin, float, false)
ZPI_FIXED_BIN(zpi_ddoub2cbin, double, false)

int32_t zpi_dchr2cbin(const void* src, uint32_t src_len, const zpi_dtype_info*, void* dst,
                      int64_t dst_size, const zpi_zone_info* zone, int32_t* used,
                      int64_t* written, int64_t* full)
{
    const uint8_t* value = static_cast<const uint8_t*>(src);
    uint32_t len = src_len;
    // Declared outside the condition because value may point into it until copy_cut has run.
    uint8_t work[ziz_convert::kHexWork];
    // Decoding comes before cutting, so the buffer is compared with the decoded length. The text
    // "4142" becomes two bytes and fits a 2-byte buffer; without bin_as_hex its four characters
    // would be cut to "41".
    if (zone->bin_as_hex == 1) {
        const int32_t rc = ziz_convert::hex_decode(static_cast<const char*>(src), src_len, work,
                                                   &value, &len);
        if (rc != 0)
            return rc;
    }
    return copy_cut(value, len, dst, dst_size, used, written, full);
}

int32_t zpi_dbin2cbin(const void* src, uint32_t src_len, const zpi_dtype_info*, void* dst,
                      int64_t dst_size, const zpi_zone_info*, int32_t* used, int64_t* written,
                      int64_t* full)
{
    return copy_cut(static_cast<const uint8_t*>(src), src_len, dst, dst_size, used, written, full);
}

/* The value arrives in its binary form and is copied as it is; a buffer
   that cannot hold all of it is refused. */
int32_t zpi_drd2cbin(const void* src, uint32_t src_len, const zpi_dtype_info*, void* dst,
                     int64_t dst_size, const zpi_zone_info*, int32_t* used, int64_t* written,
                     int64_t* full)
{
    // Two demands: the buffer must hold a full ROWID image even if the value is shorter, and it
    // must hold the whole value if that is longer.
    if (dst_size < static_cast<int64_t>(ziz_convert::kRowidImage) || dst_size < src_len)
        return ZPI_CNVT_SHORT_BUFFER;
    if (src_len != 0)
        std::memcpy(dst, src, src_len);
    *used = static_cast<int32_t>(src_len);
    *written = *full = src_len;
    return ZPI_CNVT_OK;
}

int32_t zpi_divYM2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
                       int64_t dst_size, const zpi_zone_info*, int32_t* used, int64_t* written,
                       int64_t* full)
{
    static constexpr IntervalFamily<interval_ym> fam{
        IV_YM_REC_SIZE, zq_interval_ym_read_from_rec, ziz_convert::interval_ym_kind_check,
        ziz_convert::interval_ym_image};
    return interval_single(fam, src, src_len, type, dst, dst_size, used, written, full);
}

// Can be called directly with any kind, but dst must have kIntervalImage bytes. The table row for
// the kind gives the code to store and says which record fields belong to it; the others are
// ignored, both for the value and for the sign.
void zpi_divDT2cbin_low(const interval_dt* rec, void* dst, uint32_t kind)
{
    struct Row {
        uint32_t code;
        bool day, hour, minute, second;
    };
    // The order must follow the IV_ constants from IV_DAY to IV_SECOND, because the row is found
    // by kind - IV_DAY. A new or moved kind needs its row in the same place.
    static constexpr Row rows[] = {
        {3, true, false, false, false},  /* DAY */
        {8, true, true, false, false},   /* DAY TO HOUR */
        {9, true, true, true, false},    /* DAY TO MINUTE */
        {10, true, true, true, true},    /* DAY TO SECOND */
        {4, false, true, false, false},  /* HOUR */
        {11, false, true, true, false},  /* HOUR TO MINUTE */
        {12, false, true, true, true},   /* HOUR TO SECOND */
        {5, false, false, true, false},  /* MINUTE */
        {13, false, false, true, true},  /* MINUTE TO SECOND */
        {6, false, false, false, true},  /* SECOND */
    };
    std::memset(dst, 0, ziz_convert::kIntervalImage);
    // Keeps the index below within the ten rows. A kind outside the family leaves the cleared
    // structure behind, and no error is reported.
    if (ziz_convert::interval_dt_kind_check(kind) != 0)
        return;
    const Row& r = rows[kind - IV_DAY];
    // One negative field among those of the kind makes the whole interval negative. For HOUR TO
    // MINUTE, hours of -3 and minutes of -20 give sign 1 with 3 at offset 12 and 20 at offset 16;
    // a negative day there would not count.
    const bool negative = (r.day && rec->days < 0) || (r.hour && rec->hours < 0) ||
                          (r.minute && rec->minutes < 0) ||
                          (r.second && (rec->seconds < 0 || rec->fraction < 0));
    uint8_t* out = static_cast<uint8_t*>(dst);
    store<uint32_t>(out, r.code);
    store<int16_t>(out + 4, negative ? 1 : 0);
    using ziz_convert::magnitude32;
    if (r.day)
        store<uint32_t>(out + 8, magnitude32(rec->days));
    if (r.hour)
        store<uint32_t>(out + 12, magnitude32(rec->hours));
    if (r.minute)
        store<uint32_t>(out + 16, magnitude32(rec->minutes));
    if (r.second) {
        store<uint32_t>(out + 20, magnitude32(rec->seconds));
        // The structure's fraction is a thousand times finer than the record's: 123456 is stored
        // as 123456000. The product stays within 32 bits for magnitudes up to 4294967.
        store<uint32_t>(out + 24, magnitude32(rec->fraction) * 1000u);
    }
}

int32_t zpi_divDT2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
                       int64_t dst_size, const zpi_zone_info*, int32_t* used, int64_t* written,
                       int64_t* full)
{
    static constexpr IntervalFamily<interval_dt> fam{
        IV_DT_REC_SIZE, zq_interval_dt_read_from_rec, ziz_convert::interval_dt_kind_check,
        [](const interval_dt& rec, void* dst, uint32_t kind) {
            zpi_divDT2cbin_low(&rec, dst, kind);
        }};
    return interval_single(fam, src, src_len, type, dst, dst_size, used, written, full);
}

/* Date-time values become the C structures, as their own targets make
   them; only the room is checked here. */
#define ZPI_DT_BIN(name, width, structure)                                                      \
    int32_t name(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,      \
                 int64_t dst_size, const zpi_zone_info* zone, int32_t* used, int64_t* written,  \
                 int64_t* full)                                                                 \
    {                                                                                           \
        if (dst_size < (width))                                                                 \
            return ZPI_CNVT_SHORT_BUFFER;                                                       \
        return structure(src, src_len, type, dst, dst_size, zone, used, written, full);         \
    }

// DATE and TIME need 6 bytes and the timestamp 16. A smaller buffer is refused before the
// converter runs; after that its return code and outs are passed on unchanged.
ZPI_DT_BIN(zpi_ddate2cbin, kDateImage, zpi_ddate2cdate)
ZPI_DT_BIN(zpi_dtm2cbin, kTimeImage, zpi_dtm2ctm)
ZPI_DT_BIN(zpi_ddt2cbin, kStampImage, zpi_ddt2ctmsp)

#undef ZPI_FIXED_BIN
#undef ZPI_DT_BIN
