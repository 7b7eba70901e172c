/* Tests of the bound-buffer helpers: fixed sizes, row addressing in both
   binding layouts, the length rules, the write-back of lengths and
   indicators, data-at-execution lengths, converted sizes and the folds of
   parameter values (expected values worked out by hand). */
#include "client/zpi_bind_buf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "base/code_page_ids.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"

namespace {

// A result of 0 means the type has no fixed size. The table expects it for character and binary
// buffers and equally for codes such as -1 and 1004, so 0 alone does not tell a caller whether the
// code is a known type.
TEST(ZpiBindBuf, FixedSizesByBufferType)
{
    struct Case {
        int32_t ctype;
        int32_t bytes;
    };
    const Case cases[] = {
        {ZSQL_C_SSHORT, 2}, {ZSQL_C_USHORT, 2}, {ZSQL_C_SLONG, 4}, {ZSQL_C_ULONG, 4},
        {ZSQL_C_FLOAT, 4}, {ZSQL_C_DOUBLE, 8}, {ZSQL_C_SBIGINT, 8}, {ZSQL_C_UBIGINT, 8},
        {ZSQL_C_BIT, 1}, {ZSQL_C_STINYINT, 1}, {ZSQL_C_UTINYINT, 1}, {ZSQL_C_DATE, 6},
        {ZSQL_C_TIME, 6}, {ZSQL_C_TIMESTAMP, 16}, {ZSQL_C_NUMERIC, 19},
        {ZSQL_C_INTERVAL_YEAR, 28}, {23, 28}, {ZSQL_C_INTERVAL_MINUTE_TO_SECOND, 28},
        {ZSQL_C_CLASS, 8}, {ZSQL_C_SARRAY, 8}, {ZSQL_C_LOB_HANDLE, 8}, {ZSQL_C_RSET, 8},
        {ZSQL_C_BFILE, 8}, {ZSQL_C_NCHAR, 0}, {ZSQL_C_BINARY, 0}, {ZSQL_C_DEFAULT, 0},
        {ZSQL_C_WCHAR, 0}, {ZSQL_C_CHAR, 0}, {35, 0}, {998, 0}, {-1, 0}, {1004, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zpi_get_fix_ctype_len(c.ctype), c.bytes) << "type " << c.ctype;
}

// The length -2 and lengths from -100 downwards ask for data at execution; -99, -3 and -1 do not,
// so the boundary lies between -100 and -99 with -2 as an exception above it. INT64_MIN is listed
// because negating it overflows, which a check written with a sign change would get wrong.
TEST(ZpiBindBuf, DataAtExecutionLengths)
{
    struct Case {
        int64_t length;
        int32_t needs;
    };
    const Case cases[] = {
        {-2, 1}, {-100, 1}, {-101, 1}, {-1100, 1}, {INT64_MIN, 1},
        {-99, 0}, {-1, 0}, {-3, 0}, {0, 0}, {100, 0}, {INT64_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zpi_is_need_data_len(c.length), c.needs) << "length " << c.length;
}

// Builds a bound record around the caller's own buffers. The pointers are stored as given, so the
// buffers must outlive the record.
zpi_ad_rec bound(int16_t ctype, void* data, int64_t* len, int64_t* ind, int64_t elem_len)
{
    // Value initialisation leaves the fields not set below at zero, among them written_len_ptr and
    // the zone, which some tests fill in afterwards.
    zpi_ad_rec r{};
    r.bound = 1;
    r.desc_type.concise_type = ctype;
    r.data_ptr = data;
    r.octet_length_ptr = len;
    r.indicator_ptr = ind;
    r.desc_type.octet_length = static_cast<uint64_t>(elem_len);
    return r;
}

TEST(ZpiBindBuf, ColumnWiseRowsStepByElementAndLengthsByEight)
{
    std::array<int32_t, 5> values{10, 11, 12, 13, 14};
    // The odd value 77 sits at the row under test, so a length read from a neighbouring row would
    // show as 4.
    std::array<int64_t, 5> lens{4, 4, 4, 77, 4};
    std::array<int64_t, 5> inds{0, 0, 0, 0, 0};
    std::array<int64_t, 5> seconds{};
    zpi_ad_rec r = bound(ZSQL_C_SLONG, values.data(), lens.data(), inds.data(), 4);
    r.written_len_ptr = seconds.data();

    void* data = nullptr;
    int64_t elem = 0;
    int64_t* len_at = nullptr;
    int64_t* ind_at = nullptr;
    int64_t* second_at = nullptr;
    // The two zeros after the record are the bind size and the length bind size; a bind size of 0
    // selects the column-wise layout. Then come the row, counted from 0, and the bind offset.
    zpi_get_nth_row_ad_data_ptr(&r, 0, 0, 3, 0, &data, &elem, &len_at, &ind_at, &second_at);
    const auto* base = reinterpret_cast<uint8_t*>(values.data());
    const auto* len_base = reinterpret_cast<uint8_t*>(lens.data());
    // Row 3 lies 3 * 4 = 12 bytes into the values, while its length lies 3 * 8 = 24 bytes into the
    // lengths, because lengths are 64-bit whatever the element size is.
    EXPECT_EQ(static_cast<uint8_t*>(data) - base, 12);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(len_at) - len_base, 24);
    EXPECT_EQ(ind_at, &inds[3]);
    EXPECT_EQ(second_at, &seconds[3]);
    EXPECT_EQ(elem, 4);

    int64_t length = 0;
    // This call returns the resolved length instead of the addresses: the indicator of row 3 is 0,
    // so the 77 stored in its length slot comes back.
    zpi_get_nth_row_ad_data(&r, 0, 0, 3, 0, &data, &length);
    EXPECT_EQ(*static_cast<int32_t*>(data), 13);
    EXPECT_EQ(length, 77);
}

/* Rows of a structure: the lengths follow the bind size unless a length
   bind size of their own is given; the bind offset moves everything. */
TEST(ZpiBindBuf, RowWiseRowsFollowTheBindSizesAndTheOffset)
{
    struct Row {
        int64_t ind;
        int64_t len;
        char text[16];
    };
    std::array<Row, 6> rows{};
    for (size_t i = 0; i < rows.size(); ++i) {
        // Length and first character both depend on the row index, so a wrong step is visible in
        // the result. The indicators stay 0 and no row reads as NULL.
        rows[i].len = static_cast<int64_t>(100 + i);
        rows[i].text[0] = static_cast<char>('a' + i);
    }
    zpi_ad_rec r = bound(ZSQL_C_NCHAR, rows[0].text, &rows[0].len, &rows[0].ind, 16);
    void* data = nullptr;
    int64_t length = 0;
    // With a length bind size of 0, lengths step by sizeof(Row) too, so row 2 gives 100 + 2 = 102.
    zpi_get_nth_row_ad_data(&r, sizeof(Row), 0, 2, 0, &data, &length);
    EXPECT_EQ(data, rows[2].text);
    EXPECT_EQ(length, 102);

    // An offset of one row shifts data and lengths alike.
    zpi_get_nth_row_ad_data(&r, sizeof(Row), 0, 2, sizeof(Row), &data, &length);
    EXPECT_EQ(data, rows[3].text);
    EXPECT_EQ(length, 103);

    // Lengths stepping by two rows while data steps by one.
    zpi_get_nth_row_ad_data(&r, sizeof(Row), 2 * sizeof(Row), 2, 0, &data, &length);
    // Data moves 2 * sizeof(Row) to row 2, but the length moves 2 * 2 * sizeof(Row) and comes from
    // rows[4], hence 104.
    EXPECT_EQ(data, rows[2].text);
    EXPECT_EQ(length, 104);
}

// Checks the order in which a length is found: a location shared by both pointers is taken as it
// stands, then an indicator of -1 gives NULL, then the octet length counts. Without one, character
// and binary data are scanned for a terminator and a fixed type yields 0.
TEST(ZpiBindBuf, LengthOfARowByTheRecordsPointers)
{
    char text[] = "hello";
    // Five 16-bit units, so the expected length is 10 bytes. A bytewise scan would stop early at
    // the zero half of the first unit.
    const char16_t wide[] = u"h\u00e9llo";
    // The zero at index 2 ends the scan, which is why the BINARY case expects 2 and not the
    // element length of 4.
    uint8_t raw[] = {1, 2, 0, 4};
    int32_t number = 5;
    // Differs from the 5 characters of the text, so the result shows whether the stored length or
    // a scan was used.
    int64_t len = 9;
    int64_t ind = 0;
    int64_t null_ind = -1;
    int64_t shared = 42;
    zpi_zone_info utf16{};
    utf16.local_code = PG_UTF16;
    zpi_zone_info gbk{};
    gbk.local_code = PG_GBK;

    struct Case {
        const char* what;
        zpi_ad_rec rec;
        const zpi_zone_info* zone;
        int64_t want;
    };
    const Case cases[] = {
        {"one location for both", bound(ZSQL_C_SLONG, &number, &shared, &shared, 4), nullptr,
         42},
        {"indicator -1 is NULL", bound(ZSQL_C_NCHAR, text, &len, &null_ind, 6), nullptr, -1},
        {"octet length", bound(ZSQL_C_NCHAR, text, &len, &ind, 6), nullptr, 9},
        {"NCHAR without a length", bound(ZSQL_C_NCHAR, text, nullptr, &ind, 6), nullptr, 5},
        {"NCHAR in a local code page", bound(ZSQL_C_NCHAR, text, nullptr, nullptr, 6), &gbk, 5},
        {"NCHAR in UTF-16", bound(ZSQL_C_NCHAR, const_cast<char16_t*>(wide), nullptr, nullptr,
                                  12),
         &utf16, 10},
        {"BINARY without a length", bound(ZSQL_C_BINARY, raw, nullptr, nullptr, 4), nullptr, 2},
        {"fixed type without a length", bound(ZSQL_C_SLONG, &number, nullptr, &ind, 4), nullptr,
         0},
        {"no data pointer", bound(ZSQL_C_NCHAR, nullptr, nullptr, nullptr, 6), nullptr, 0},
    };
    for (const Case& c : cases) {
        zpi_ad_rec r = c.rec;
        if (c.zone != nullptr)
            r.zone = *c.zone;
        // Neither start value is an expected result, so a helper that leaves an output unwritten
        // fails, even in the case where the data pointer must come back null.
        void* data = reinterpret_cast<void*>(1);
        int64_t length = -7;
        zpi_get_nth_row_ad_data(&r, 0, 0, 0, 0, &data, &length);
        EXPECT_EQ(length, c.want) << c.what;
        EXPECT_EQ(data, r.data_ptr) << c.what;
    }
}

// With separate locations a NULL writes -1 to the indicator and leaves the octet length alone,
// while a value writes 0 and the length. A shared location receives the length itself, or -1.
TEST(ZpiBindBuf, WriteBackOfLengthsAndIndicators)
{
    constexpr int64_t kUntouched = 0x5A5A;
    struct Case {
        const char* what;
        int64_t length;
        bool shared;  // indicator and octet length at one location
        bool has_ind;
        bool has_len;
        int64_t want_ind;
        int64_t want_len;
    };
    const Case cases[] = {
        {"shared NULL", -1, true, true, true, -1, -1},
        {"shared value", 12, true, true, true, 12, 12},
        {"NULL to the indicator only", -1, false, true, true, -1, kUntouched},
        {"value: indicator 0 and the length", 12, false, true, true, 0, 12},
        {"no indicator", 12, false, false, true, kUntouched, 12},
        {"no octet length", 12, false, true, false, 0, kUntouched},
        {"no indicator for NULL", -1, false, false, true, kUntouched, kUntouched},
    };
    for (const Case& c : cases) {
        int64_t ind = kUntouched;
        int64_t len = kUntouched;
        int64_t second = kUntouched;
        int64_t* ind_at = c.has_ind ? &ind : nullptr;
        // In the shared cases both pointers address ind, so len must keep its start value and
        // has_len plays no part.
        int64_t* len_at = c.shared ? ind_at : (c.has_len ? &len : nullptr);
        zpi_set_ind_oct_len(c.length, 33, ind_at, len_at, &second);
        // The second length is stored in each case, including NULL and those with a missing
        // pointer.
        EXPECT_EQ(second, 33) << c.what;
        if (c.shared) {
            EXPECT_EQ(ind, c.want_ind) << c.what;
            EXPECT_EQ(len, kUntouched) << c.what;
        } else {
            EXPECT_EQ(ind, c.want_ind) << c.what;
            EXPECT_EQ(len, c.want_len) << c.what;
        }
    }
    // All three locations may be null; the call then has nothing to store and must simply return.
    zpi_set_ind_oct_len(5, 6, nullptr, nullptr, nullptr);
}

// A fixed buffer type decides the size by itself, and the character buffers expect -1. For BINARY
// and DEFAULT the server type decides, and 50, the length passed in, comes back where the size
// follows the data.
TEST(ZpiBindBuf, ConvertedValueSizes)
{
    struct Case {
        int32_t ctype;
        int32_t svr;
        int64_t want;
    };
    constexpr int32_t B = ZSQL_C_BINARY;
    constexpr int32_t D = ZSQL_C_DEFAULT;
    // BINARY and DEFAULT part ways on server types 0, 2 and 19: BINARY expects the passed length
    // 50, DEFAULT expects -1.
    const Case cases[] = {
        {ZSQL_C_SLONG, 0, 4}, {ZSQL_C_TIMESTAMP, 2, 16}, {ZSQL_C_NUMERIC, 9, 19},
        {ZSQL_C_NCHAR, 0, -1}, {ZSQL_C_CHAR, 2, -1}, {ZSQL_C_WCHAR, 12, -1},
        {B, 0, 50}, {B, 1, 50}, {B, 2, 50}, {D, 0, -1}, {D, 2, -1},
        {B, 3, 1}, {D, 5, 1}, {B, 6, 2}, {D, 7, 4}, {B, 10, 4}, {D, 8, 8}, {B, 11, 8},
        {D, 9, 19}, {B, 12, 50}, {D, 17, 50}, {B, 18, 50}, {B, 19, 50}, {D, 19, -1},
        {D, 14, 6}, {B, 15, 6}, {D, 16, 16}, {B, 26, 16}, {D, 20, 28}, {B, 21, 28},
        {D, 28, 12}, {B, 13, -1}, {D, 22, -1}, {B, 23, -1}, {D, 24, -1}, {B, 119, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zpi_get_d2c_val_len(c.ctype, c.svr, 50), c.want)
            << "types " << c.ctype << " and " << c.svr;
}

// Copies the value in the machine's own byte order and leaves the remaining bytes zero. The offset
// plus the size of the value must stay within 32 bytes.
template <typename T> std::array<uint8_t, 32> bytes_of(const T& v, size_t at = 0)
{
    std::array<uint8_t, 32> out{};
    memcpy(out.data() + at, &v, sizeof v);
    return out;
}

std::array<uint8_t, 32> u16s(std::initializer_list<uint16_t> fields)
{
    std::array<uint8_t, 32> out{};
    size_t at = 0;
    for (uint16_t f : fields) {
        memcpy(out.data() + at, &f, 2);
        at += 2;
    }
    return out;
}

/* An interval buffer: type word, sign, then the 32-bit fields at 8 to 24. */
std::array<uint8_t, 32> interval(int16_t sign, std::initializer_list<uint32_t> fields)
{
    // The type word stays zero, so the fold cases depend on the type passed as an argument. At
    // most six fields fit behind the 8-byte head.
    std::array<uint8_t, 32> out{};
    memcpy(out.data() + 4, &sign, 2);
    size_t at = 8;
    for (uint32_t f : fields) {
        memcpy(out.data() + at, &f, 4);
        at += 4;
    }
    return out;
}

TEST(ZpiBindBuf, FoldsOfParameterValues)
{
    struct Case {
        const char* what;
        int32_t ctype;
        std::array<uint8_t, 32> value;
        int64_t length;
        uint64_t want;
    };
    const std::array<uint8_t, 32> ab = {'a', 'B', 'x'};
    // The expected fold is the four bytes from index 3, lowest first: 04 03 02 01 gives
    // 0x01020304. The three bytes before them and the 0xFF behind them must not contribute.
    std::array<uint8_t, 32> numeric{};
    numeric[0] = 38;
    numeric[1] = 2;
    numeric[2] = 1;
    numeric[3] = 0x04;
    numeric[4] = 0x03;
    numeric[5] = 0x02;
    numeric[6] = 0x01;
    numeric[7] = 0xFF;
    // day 1, hour 2, minute 4, second 8, fraction 16 (never folded)
    const auto day_sec = interval(0, {1, 2, 4, 8, 16});
    // Narrow signed values are sign-extended to 64 bits, so SSHORT -2 gives UINT64_MAX - 1, but
    // SLONG -1 stays 0xFFFFFFFF. Eight-byte values add their 32-bit halves without wrapping: 5 + 7
    // = 12 for SBIGINT, and 1.0 gives 0x3FF00000 + 0. Date and interval fields are summed, and
    // their powers of two reveal which were included: HOUR TO SECOND is 2 + 4 + 8 = 14. The
    // interval sign joins the sum, as in 1 + 8 + 1 = 10.
    const Case cases[] = {
        {"text folds ignoring case", ZSQL_C_NCHAR, ab, 2, 'A' + 'B'},
        {"binary", ZSQL_C_BINARY, ab, 3, 'A' + 'B' + 'X'},
        {"SSHORT", ZSQL_C_SSHORT, bytes_of(int16_t{-2}), 2, UINT64_MAX - 1},
        {"USHORT", ZSQL_C_USHORT, bytes_of(uint16_t{65535}), 2, 65535},
        {"SLONG", ZSQL_C_SLONG, bytes_of(int32_t{-1}), 4, 0xFFFFFFFFu},
        {"FLOAT", ZSQL_C_FLOAT, bytes_of(1.0f), 4, 0x3F800000u},
        {"DOUBLE", ZSQL_C_DOUBLE, bytes_of(1.0), 8, 0x3FF00000u},
        {"SBIGINT", ZSQL_C_SBIGINT, bytes_of(int64_t{0x0000000500000007}), 8, 12},
        {"UBIGINT halves", ZSQL_C_UBIGINT, bytes_of(UINT64_MAX), 8, 0x1FFFFFFFEull},
        {"BIT", ZSQL_C_BIT, bytes_of(uint8_t{2}), 1, 1},
        {"BIT off", ZSQL_C_BIT, bytes_of(uint8_t{0}), 1, 0},
        {"STINYINT", ZSQL_C_STINYINT, bytes_of(int8_t{-1}), 1, UINT64_MAX},
        {"UTINYINT", ZSQL_C_UTINYINT, bytes_of(uint8_t{200}), 1, 200},
        {"DATE", ZSQL_C_DATE, u16s({2024, 3, 4}), 6, 2031},
        {"TIME", ZSQL_C_TIME, u16s({1, 2, 16}), 6, 19},
        {"TIMESTAMP", ZSQL_C_TIMESTAMP, u16s({1, 2, 4, 8, 16, 32, 0x7FFF, 0x7FFF}), 16, 63},
        {"NUMERIC", ZSQL_C_NUMERIC, numeric, 19, 0x01020304u},
        {"YEAR", 17, interval(0, {6, 1}), 28, 6},
        {"MONTH", 18, interval(0, {6, 1}), 28, 1},
        {"DAY", 19, day_sec, 28, 1},
        {"HOUR", 20, day_sec, 28, 2},
        {"MINUTE", 21, day_sec, 28, 4},
        {"SECOND", 22, day_sec, 28, 8},
        {"YEAR TO MONTH, negative", 23, interval(1, {8, 1}), 28, 10},
        {"DAY TO HOUR", 24, day_sec, 28, 3},
        {"DAY TO MINUTE", 25, day_sec, 28, 7},
        {"DAY TO SECOND", 26, day_sec, 28, 15},
        {"HOUR TO MINUTE", 27, day_sec, 28, 6},
        {"HOUR TO SECOND", 28, day_sec, 28, 14},
        {"MINUTE TO SECOND", 29, day_sec, 28, 12},
        {"sign -1 adds as a signed value", 19, interval(-1, {5}), 28, 4},
        {"NULL", ZSQL_C_SLONG, bytes_of(int32_t{9}), -1, 0},
        {"unlisted type", ZSQL_C_CHAR, ab, 2, 0},
    };
    for (const Case& c : cases) {
        // One byte off alignment: buffers of the application may sit anywhere.
        std::array<uint8_t, 40> odd{};
        memcpy(odd.data() + 1, c.value.data(), c.value.size());
        EXPECT_EQ(zpi_get_param_val_fold(c.ctype, odd.data() + 1, c.length), c.want) << c.what;
    }
    // A null value folds to 0 even though the length is positive, the same result as for a NULL
    // length of -1.
    EXPECT_EQ(zpi_get_param_val_fold(ZSQL_C_SLONG, nullptr, 4), 0u);
}

} // namespace
