/* Date-time values both ways, from the committed case table: C structures
   and text bound to server date-time columns (the record compared with the
   record writer's form of the expected value), and server values and text
   fetched into the C structures, single and as 1- and 5-row batches. */
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>
#include <utility>

#include <gtest/gtest.h>

#include "base/code_page_ids.h"
#include "conv_builders.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_dt.h"
#include "convert/cnvt_funcs.h"
#include "scalar/zqtime_rec.h"
#include "text_table.h"

namespace {

using ziz_test::BatchColumn;
using ziz_test::BoundArrays;
using ziz_test::kUnwritten;
using ziz_test::RowErrors;
using ziz_test::ZoneBuilder;

// The file is read on the first call and kept for the whole run, so references to its rows stay
// valid in every test that takes them.
const ziz_test::TextTable& table()
{
    static const ziz_test::TextTable t =
        ziz_test::read_text_table("tests/fixtures/convert/datetime.tsv");
    return t;
}

// Reads "year-month-day hour:minute:second.fraction zone", and all eight numbers must be there.
// The fraction is a plain integer, not decimal digits: "10:20:30.5" gives a fraction of 5, not
// half a second. A malformed string fails the test but still returns a value, with zeros for the
// fields not read.
zqtime parse_fields(const std::string& s)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ns = 0, tz = 0;
    EXPECT_EQ(std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d.%d %d", &y, &mo, &d, &h, &mi, &sec, &ns,
                          &tz),
              8)
        << s;
    return ziz_test::make_zqtime(y, mo, d, h, mi, sec, ns, tz);
}

// Builds the expected record with the record writer: a 16-byte scratch area is cut to the length
// the writer returns. If the writer fails, the test is marked failed and the result is an empty
// vector, so callers never index with a negative length.
std::vector<uint8_t> dt_record_of(const zqtime& v, uint32_t type)
{
    std::vector<uint8_t> rec(16);
    const int32_t n = zqtime_write_to_rec4(nullptr, &v, static_cast<int32_t>(type), rec.data(), 0, 0);
    EXPECT_GT(n, 0);
    rec.resize(static_cast<size_t>(n > 0 ? n : 0));
    return rec;
}

// True when all n bytes still hold the fill value, and also when n is 0. A write that happens to
// store the fill value itself goes unnoticed.
bool dt_untouched(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kUnwritten)
            return false;
    return true;
}

/* A C structure's fields in the table's form. */
std::string shown(const uint8_t* p, int16_t ctype)
{
    // Numbers are printed without leading zeros, so the table must say "2024-5-1", not
    // "2024-05-01". Any type other than date or time is read as a 16-byte timestamp, so
    // ZSQL_C_DEFAULT has to go through shape_of first.
    char out[96];
    if (ctype == ZSQL_C_DATE) {
        const zpi_c_date d = ziz_convert::load<zpi_c_date>(p);
        std::snprintf(out, sizeof out, "%d-%u-%u", d.year, d.month, d.day);
    } else if (ctype == ZSQL_C_TIME) {
        const zpi_c_time t = ziz_convert::load<zpi_c_time>(p);
        std::snprintf(out, sizeof out, "%u:%u:%u", t.hour, t.minute, t.second);
    } else {
        const zpi_c_timestamp t = ziz_convert::load<zpi_c_timestamp>(p);
        std::snprintf(out, sizeof out, "%d-%u-%u %u:%u:%u.%u", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, t.fraction);
    }
    return out;
}

// Finds the structure a fetch really delivers. An explicit C type stands; ZSQL_C_DEFAULT follows
// the column: DATE gives a date, TIME a time, and every other type, TIME_TZ included, a timestamp.
int16_t shape_of(int16_t ctype, uint32_t type)
{
    if (ctype != ZSQL_C_DEFAULT)
        return ctype;
    return type == NTYPE_DATE ? ZSQL_C_DATE : type == NTYPE_TIME ? ZSQL_C_TIME : ZSQL_C_TIMESTAMP;
}

// Expects a resolved shape: anything but a timestamp counts as 6 bytes, the three two-byte fields
// of a date or time.
int64_t size_of(int16_t shape)
{
    return shape == ZSQL_C_TIMESTAMP ? 16 : 6;
}

std::vector<uint8_t> dt_unhex(const std::string& hex) { return ziz_test::from_hex(hex); }

/* A bind's outcome: the code, and the column's record of the expected
   value with nothing after it, or nothing written at all after a failure. */
void expect_bound(int32_t code, int32_t want_code, const std::vector<uint8_t>& dst,
                  uint64_t written, const std::string& value, uint32_t type)
{
    // A failed ASSERT here leaves only this helper, not the calling test, so the caller's own
    // checks on the counts still run.
    ASSERT_EQ(code, want_code);
    if (code < 0) {
        EXPECT_TRUE(dt_untouched(dst.data(), dst.size()));
        return;
    }
    const std::vector<uint8_t> want = dt_record_of(parse_fields(value), type);
    ASSERT_EQ(written, want.size());
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + want.size()), want);
    // The bytes after the record must keep their fill, which catches a conversion that writes more
    // than it reports.
    EXPECT_TRUE(dt_untouched(dst.data() + want.size(), dst.size() - want.size()));
}

TEST(ConvertDtBind, StructureCases)
{
    ziz_test::CalcVarGuard guard;
    for (const ziz_test::TextTableRow& r : table().at("bind_struct").rows) {
        // Columns: name, C type, structure bytes in hex, server type, scale, session zone,
        // expected code, expected value. The last one is read only when the code is not negative.
        const std::vector<std::string>& f = r.fields;
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + f[0]);
        ZoneBuilder zone;
        zone.zones(static_cast<int16_t>(std::stoi(f[5])), 0);
        const std::vector<uint8_t> src = dt_unhex(f[2]);
        const uint32_t t = static_cast<uint32_t>(std::stoul(f[3]));
        const zpi_dtype_info type = ziz_test::dtype(t, 0, static_cast<uint32_t>(std::stoul(f[4])));
        // The buffer is 32 bytes but the call is told 16, so a write past the stated size lands in
        // bytes that expect_bound still checks.
        std::vector<uint8_t> dst(32, kUnwritten);
        // The counts start at 99 so that one the conversion forgets to set does not pass for a
        // plausible result.
        uint64_t written = 99, used = 99, taken = 99;
        const int32_t code = zpi_ctype2dtype(src.data(), static_cast<int64_t>(src.size()),
                                             static_cast<int16_t>(std::stoi(f[1])), dst.data(), 16,
                                             &type, zone.get(), &written, &used, &taken);
        expect_bound(code, std::stoi(f[6]), dst, written, f[7], t);
        if (code >= 0) {
            EXPECT_EQ(used, src.size());
            EXPECT_EQ(taken, src.size());
        }
    }
}

// Picks the conversion by server type, to be called directly. The two date-time types with a zone
// share one function, and any type not listed falls to the plain date-time one.
zpi_c2d_fun text_member(uint32_t type)
{
    switch (type) {
    case NTYPE_DATE:
        return zpi_cchr2ddate;
    case NTYPE_TIME:
        return zpi_cchr2dtm;
    case NTYPE_TIME_TZ:
        return zpi_cchr2dtmtz;
    case NTYPE_DATETIME_TZ:
    case NTYPE_DATETIME2_TZ:
        return zpi_cchr2dtstz;
    default:
        return zpi_cchr2ddt;
    }
}

/* Text is given to the members themselves: the dispatcher answers empty
   text before any member sees it. */
TEST(ConvertDtBind, TextCases)
{
    ziz_test::CalcVarGuard guard;
    for (const ziz_test::TextTableRow& r : table().at("bind_text").rows) {
        // Columns: name, text, server type, scale, session zone, date format or "-", expected
        // code, expected value.
        const std::vector<std::string>& f = r.fields;
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + f[0]);
        ZoneBuilder zone;
        zone.zones(static_cast<int16_t>(std::stoi(f[4])), 0);
        // "-" means no session format. A given one always goes into slot 0, the date format's
        // slot, whatever the server type of the row.
        if (f[5] != "-")
            zone.format(0, f[5].c_str());
        const uint32_t t = static_cast<uint32_t>(std::stoul(f[2]));
        const zpi_dtype_info type = ziz_test::dtype(t, 0, static_cast<uint32_t>(std::stoul(f[3])));
        std::vector<uint8_t> dst(32, kUnwritten);
        uint64_t written = 99, used = 99, taken = 99;
        const int32_t code = text_member(t)(f[1].data(), static_cast<int64_t>(f[1].size()),
                                            dst.data(), 16, &type, zone.get(), &written, &used,
                                            &taken);
        expect_bound(code, std::stoi(f[6]), dst, written, f[7], t);
        if (code >= 0) {
            // For this text both counts equal the byte length; they differ only when the source is
            // converted first, as in Utf16Text.
            EXPECT_EQ(used, f[1].size());
            EXPECT_EQ(taken, f[1].size());
        }
    }
}

TEST(ConvertDtBind, EscapeRewrite)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The keyword matches in either case, and trailing NUL bytes are dropped. Input with an
    // unknown keyword, a missing brace or no quoted text comes back unchanged. The case with NULs
    // gives its length of 9 explicitly, because a string built from the bare literal would end at
    // the first NUL.
    const Case cases[] = {
        {"{d '2024-05-01'}", "date '2024-05-01'"},
        {"{D '2024-05-01'}", "date '2024-05-01'"},
        {"{t '10:20:30'}", "time '10:20:30'"},
        {"{ts '2024-05-01 10:20:30'}", "timestamp '2024-05-01 10:20:30'"},
        {"{Ts '1'}", "timestamp '1'"},
        {std::string("{d '1'}\0\0", 9), "date '1'"},
        {"{x '2024'}", "{x '2024'}"},
        {"{tsx '1'}", "{tsx '1'}"},
        {"{d '1'", "{d '1'"},
        {"d '1'}", "d '1'}"},
        {"{d}", "{d}"},
        {"{}", "{}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Room for the worst growth: "ts" becomes "timestamp", 7 more characters, while the two
        // braces go, so the text grows by 5 and the terminator takes one more. "{Ts '1'}" has 8
        // characters and yields 13 plus the NUL, 14 of the 15 bytes here.
        std::vector<char> out(c.in.size() + 7, 'Z');
        int32_t len = -1;
        zpi_str_copy_escape(c.in.data(), static_cast<int32_t>(c.in.size()), out.data(), &len);
        // This must stop the test on a wrong length, since the next lines use it to read the
        // buffer.
        ASSERT_EQ(len, static_cast<int32_t>(c.out.size()));
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(len)), c.out);
        // The terminator is written but not counted in the length, also for unchanged and empty
        // input.
        EXPECT_EQ(out[static_cast<size_t>(len)], '\0');
    }
}

/* Text past the work area is refused, not cut: 1,024 bytes are read. */
TEST(ConvertDtBind, LongTextIsRefused)
{
    ziz_test::CalcVarGuard guard;
    ZoneBuilder zone;
    const zpi_dtype_info type = ziz_test::dtype(NTYPE_DATE);
    std::string text = "2024-05-01";
    // A valid date of 10 characters followed by 1,015 spaces: only the length, one byte over the
    // limit, can be the reason for the refusal.
    text.resize(1025, ' ');
    std::vector<uint8_t> dst(16, kUnwritten);
    uint64_t written = 0, used = 0, taken = 0;
    EXPECT_EQ(zpi_cchr2ddate(text.data(), 1025, dst.data(), dst.size(), &type, zone.get(),
                             &written, &used, &taken),
              ZPI_CNVT_BAD_STRING);
    // The source count is set even though the text is refused, while the destination stays as it
    // was.
    EXPECT_EQ(used, 1025u);
    EXPECT_TRUE(dt_untouched(dst.data(), dst.size()));
}

/* UTF-16 text is brought into the connection's code page first; the
   source used counts its characters. */
TEST(ConvertDtBind, Utf16Text)
{
    ziz_test::CalcVarGuard guard;
    ZoneBuilder zone;
    zone.local_code(PG_UTF16);
    const std::u16string text = u"{d '2024-02-29'}";
    const zpi_dtype_info type = ziz_test::dtype(NTYPE_DATE);
    std::vector<uint8_t> dst(16, kUnwritten);
    uint64_t written = 0, used = 0, taken = 0;
    // The length argument is in bytes, hence twice the number of UTF-16 units.
    ASSERT_EQ(zpi_cchr2ddate(text.data(), static_cast<int64_t>(text.size() * 2), dst.data(),
                             dst.size(), &type, zone.get(), &written, &used, &taken),
              ZPI_CNVT_OK);
    expect_bound(ZPI_CNVT_OK, ZPI_CNVT_OK, dst, written, "2024-2-29 0:0:0.0 1000", NTYPE_DATE);
    // The text has 16 characters in 32 bytes, so the two counts must come out as 16 and 32. The
    // escape braces are counted too, although they are not part of the date.
    EXPECT_EQ(used, text.size());
    EXPECT_EQ(taken, text.size() * 2);
}

/* One fetch case: the value's record, single through the dispatcher. */
struct FetchCase {
    std::string name;
    uint32_t type;
    uint32_t scale;
    zqtime value;
    int16_t session_tz;
    int16_t db_tz;
    // May be ZSQL_C_DEFAULT; the tests resolve it with shape_of before they read the output.
    int16_t ctype;
    // Compared for single values only; the batch test expects ZPI_CNVT_OK for every case.
    int32_t code;
    // The expected structure in the form that shown() prints.
    std::string out;
};

// Turns the "fetch" rows into typed cases, so that the single and the batch test run on exactly
// the same values.
std::vector<FetchCase> fetch_cases()
{
    std::vector<FetchCase> out;
    for (const ziz_test::TextTableRow& r : table().at("fetch").rows) {
        const std::vector<std::string>& f = r.fields;
        out.push_back(FetchCase{"line " + std::to_string(r.line) + ": " + f[0],
                                static_cast<uint32_t>(std::stoul(f[1])),
                                static_cast<uint32_t>(std::stoul(f[2])), parse_fields(f[3]),
                                static_cast<int16_t>(std::stoi(f[4])),
                                static_cast<int16_t>(std::stoi(f[5])),
                                static_cast<int16_t>(std::stoi(f[6])), std::stoi(f[7]), f[8]});
    }
    return out;
}

TEST(ConvertDtFetch, SingleValues)
{
    for (const FetchCase& c : fetch_cases()) {
        SCOPED_TRACE(c.name);
        ZoneBuilder zone;
        zone.zones(c.session_tz, c.db_tz);
        // The value is first written as a record of the column's type, and that record's length
        // also becomes the type's length in the descriptor.
        const std::vector<uint8_t> rec = dt_record_of(c.value, c.type);
        const zpi_dtype_info type = ziz_test::dtype(c.type, static_cast<uint32_t>(rec.size()), c.scale);
        std::vector<uint8_t> dst(24, kUnwritten);
        int32_t used = -1;
        int64_t written = -1, full = -1;
        const int32_t code =
            zpi_dtype2ctype(&type, rec.data(), static_cast<uint32_t>(rec.size()), c.ctype,
                            dst.data(), 24, zone.get(), 0, &used, &written, &full);
        ASSERT_EQ(code, c.code);
        const int16_t shape = shape_of(c.ctype, c.type);
        // There is no branch for failures: each row of the table must deliver a whole structure,
        // whatever code it expects.
        EXPECT_EQ(written, size_of(shape));
        EXPECT_EQ(full, size_of(shape));
        // This counts the bytes read from the server record, whereas written and full count bytes
        // of the C structure.
        EXPECT_EQ(used, static_cast<int32_t>(rec.size()));
        EXPECT_EQ(shown(dst.data(), shape), c.out);
        // The largest structure takes 16 of the 24 bytes, so at least 8 remain to show a write
        // past its end.
        EXPECT_TRUE(dt_untouched(dst.data() + size_of(shape), dst.size() - size_of(shape)));
    }
}

/* A record shorter than its type's form is read as if zero-filled: nothing
   beyond the given bytes is touched (AddressSanitizer watches the heap
   copy, which holds exactly those bytes). */
TEST(ConvertDtFetch, ShortRecordsReadNothingBeyondTheirBytes)
{
    const uint32_t types[] = {NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_DATETIME_TZ};
    const int16_t ctypes[] = {ZSQL_C_DATE, ZSQL_C_TIME, ZSQL_C_TIMESTAMP};
    for (uint32_t t : types) {
        for (int16_t ct : ctypes) {
            // Lengths 1 to 3 cut the record inside its first fields. The descriptor is given the
            // same short length, so it agrees with the data.
            for (uint32_t n = 1; n < 4; ++n) {
                SCOPED_TRACE(std::to_string(t) + " " + std::to_string(ct) + " " + std::to_string(n));
                ZoneBuilder zone;
                const std::vector<uint8_t> full = dt_record_of(parse_fields("2024-02-29 10:20:30.5 0"), t);
                const std::unique_ptr<uint8_t[]> rec(new uint8_t[n]);
                std::memcpy(rec.get(), full.data(), n);
                const zpi_dtype_info type = ziz_test::dtype(t, n, 6);
                std::vector<uint8_t> dst(24, kUnwritten);
                int32_t used = -1;
                int64_t written = -1, fl = -1;
                const int32_t code = zpi_dtype2ctype(&type, rec.get(), n, ct, dst.data(), 24,
                                                     zone.get(), 0, &used, &written, &fl);
                // The code itself is left open, because a cut record may convert or be refused;
                // only a success has its counts checked, and 16 is the size of the largest
                // structure.
                if (code >= 0) {
                    EXPECT_EQ(used, static_cast<int32_t>(n));
                    EXPECT_LE(written, 16);
                }
            }
        }
    }
}

/* Two bytes of a DATE before a byte that is not zero: the record padded with
   zeros, not with the byte behind it (a row buffer has bytes there, which
   no sanitizer flags). */
TEST(ConvertDtFetch, TwoBytesOfADateReadAsPaddedWithZeros)
{
    const std::vector<uint8_t> date = dt_record_of(parse_fields("2024-02-29 10:20:30.5 0"), NTYPE_DATE);
    // Returns the code together with the whole destination buffer, so comparing two results covers
    // the status, the structure and the bytes left unwritten.
    const auto fetched = [](const uint8_t* rec, uint32_t n) {
        ZoneBuilder zone;
        const zpi_dtype_info type = ziz_test::dtype(NTYPE_DATE, n, 6);
        std::vector<uint8_t> dst(24, kUnwritten);
        int32_t used = -1;
        int64_t written = -1, fl = -1;
        const int32_t code = zpi_dtype2ctype(&type, rec, n, ZSQL_C_DATE, dst.data(), 24, zone.get(), 0, &used,
                                             &written, &fl);
        return std::make_pair(code, dst);
    };
    const uint8_t behind[3] = {date[0], date[1], 0x7F};
    const uint8_t padded[3] = {date[0], date[1], 0};
    // Both records share their first two bytes; the 0x7F lies just outside the stated length of 2
    // and must have no effect.
    EXPECT_EQ(fetched(behind, 2), fetched(padded, 3));
    // The control for the check above: with length 3 the 0x7F does count. If the third byte never
    // mattered, the first comparison would prove nothing.
    EXPECT_NE(fetched(behind, 3), fetched(padded, 3)) << "the byte behind would show";
}

/* The same values held by a batch: every row as its single value, the LOCAL
   TIME ZONE shift included, around NULL rows. */
TEST(ConvertDtFetch, BatchesAgreeWithSingleValues)
{
    for (const FetchCase& c : fetch_cases()) {
        for (uint32_t rows : {1u, 5u}) {
            SCOPED_TRACE(c.name + ", rows " + std::to_string(rows));
            ZoneBuilder zone;
            zone.zones(c.session_tz, c.db_tz);
            // All rows hold the same value, so each can be compared with the single result. With
            // five rows, row 1 is NULL, which leaves values on both sides of it.
            std::vector<std::optional<zqtime>> held(rows, c.value);
            if (rows == 5)
                held[1] = std::nullopt;
            BatchColumn col = BatchColumn::zqtimes(held);
            // The batch stores its own 13-byte form, so the record is built here only to learn the
            // length that the descriptor should state for this type.
            const uint32_t reclen = static_cast<uint32_t>(dt_record_of(c.value, c.type).size());
            const zpi_dtype_info type = ziz_test::dtype(c.type, reclen, c.scale);
            const int16_t shape = shape_of(c.ctype, c.type);
            BoundArrays out(rows, 20);
            RowErrors err(rows);
            // The fill values -7 and 77 match no expected count, so a row whose counts were
            // skipped shows up.
            std::vector<int32_t> used(rows, -7);
            std::vector<uint64_t> written(rows, 77);
            ASSERT_EQ(zpi_dtype2ctype_ex(&type, col.get(), 0, rows, c.ctype, zone.get(),
                                         used.data(), written.data(), &out.buf, err.get()),
                      ZPI_CNVT_OK);
            for (uint32_t i = 0; i < rows; ++i) {
                // A NULL row sets only its indicator; its element must keep the fill, so an
                // application sees its old data there.
                if (!held[i]) {
                    EXPECT_EQ(out.ind[i], ZPI_NULL_DATA);
                    EXPECT_TRUE(out.untouched(i));
                    continue;
                }
                EXPECT_EQ(shown(out.element(i), shape), c.out) << "row " << i;
                EXPECT_EQ(out.oct[i], size_of(shape));
                EXPECT_EQ(written[i], static_cast<uint64_t>(size_of(shape)));
                // The source count depends on the structure delivered: 9 for any timestamp,
                // whatever the column type, and the type's record length for a date or time.
                EXPECT_EQ(used[i], shape == ZSQL_C_TIMESTAMP ? 9 : static_cast<int32_t>(reclen));
            }
            EXPECT_TRUE(err.records().empty());
        }
    }
}

TEST(ConvertDtFetch, ShortBatchElementWritesNothing)
{
    ZoneBuilder zone;
    const zqtime v = ziz_test::make_zqtime(2024, 5, 1, 10, 20, 30, 0);
    BatchColumn col = BatchColumn::zqtimes({v, v});
    struct Case {
        uint32_t type;
        int16_t ctype;
        uint64_t elem;
        int32_t code;
    };
    // Sizes on both sides of the limit: a timestamp is refused at 15 bytes and accepted at 16, a
    // date or time is refused at 5. A date into BINARY fits in exactly 6.
    const Case cases[] = {
        {NTYPE_DATETIME, ZSQL_C_TIMESTAMP, 15, ZPI_CNVT_SHORT_BUFFER},
        {NTYPE_DATETIME, ZSQL_C_TIMESTAMP, 16, ZPI_CNVT_OK},
        {NTYPE_DATE, ZSQL_C_DATE, 5, ZPI_CNVT_SHORT_BUFFER},
        {NTYPE_TIME, ZSQL_C_TIME, 5, ZPI_CNVT_SHORT_BUFFER},
        {NTYPE_DATE, ZSQL_C_BINARY, 6, ZPI_CNVT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.ctype) + "/" +
                     std::to_string(c.elem));
        const zpi_dtype_info type = ziz_test::dtype(c.type, 8, 6);
        // The bound arrays are made with the element size under test, so that is the size the
        // conversion sees.
        BoundArrays out(2, c.elem);
        RowErrors err(2);
        ASSERT_EQ(zpi_dtype2ctype_ex(&type, col.get(), 0, 2, c.ctype, zone.get(), nullptr,
                                     nullptr, &out.buf, err.get()),
                  c.code);
        for (uint32_t i = 0; i < 2; ++i) {
            // A short element fails the whole call, not single rows: neither the data nor the
            // indicators of either row may change.
            if (c.code < 0) {
                EXPECT_TRUE(out.untouched(i));
                EXPECT_EQ(out.ind[i], ziz_test::kUnwrittenI64);
            } else {
                // The accepted cases use elements of exactly the structure's size, so the element
                // size is also the expected length.
                EXPECT_EQ(out.oct[i], static_cast<int64_t>(c.elem));
                /* A BINARY element receives the date structure's bytes. */
                const int16_t shape = c.ctype == ZSQL_C_BINARY ? ZSQL_C_DATE : c.ctype;
                EXPECT_EQ(shown(out.element(i), shape),
                          shape == ZSQL_C_DATE ? "2024-5-1" : "2024-5-1 10:20:30.0");
            }
        }
    }
}

TEST(ConvertDtFetch, TextSingleAndBatch)
{
    ziz_test::CalcVarGuard guard;
    const auto& rows = table().at("fetch_text").rows;
    for (const ziz_test::TextTableRow& r : rows) {
        // Columns: name, text, C type, date format or "-", expected code, expected fields. The C
        // type must be a concrete one here, as it goes to size_of and shown() without shape_of.
        const std::vector<std::string>& f = r.fields;
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + f[0]);
        ZoneBuilder zone;
        if (f[3] != "-")
            zone.format(0, f[3].c_str());
        const int16_t ctype = static_cast<int16_t>(std::stoi(f[2]));
        const int32_t want = std::stoi(f[4]);
        const int64_t size = size_of(ctype);
        const zpi_dtype_info type = ziz_test::dtype_varchar(64);
        zpi_cnvt_fun single = ctype == ZSQL_C_DATE   ? zpi_dchr2cdate
                              : ctype == ZSQL_C_TIME ? zpi_dchr2ctm
                                                     : zpi_dchr2ctmsp;
        std::vector<uint8_t> dst(24, kUnwritten);
        int32_t used = -1;
        int64_t written = -1, full = -1;
        ASSERT_EQ(single(f[1].data(), static_cast<uint32_t>(f[1].size()), &type, dst.data(), 24,
                         zone.get(), &used, &written, &full),
                  want);
        // On failure the structure keeps its fill and the written count its initial -1.
        if (want < 0) {
            EXPECT_TRUE(dt_untouched(dst.data(), dst.size()));
            EXPECT_EQ(written, -1);
        } else {
            EXPECT_EQ(shown(dst.data(), ctype), f[5]);
            EXPECT_EQ(written, size);
            EXPECT_EQ(full, size);
        }

        /* In a batch between two good rows, only this row can fail. */
        const std::string good = ctype == ZSQL_C_TIME ? "01:02:03" : "2000-01-02";
        BatchColumn col = BatchColumn::strings({good, f[1], good});
        BoundArrays out(3, 16);
        RowErrors err(3);
        // The call as a whole succeeds even when the middle row cannot be converted; that failure
        // is reported only in the row's error flag and status.
        ASSERT_EQ(zpi_dtype2ctype_ex(&type, col.get(), 0, 3, ctype, zone.get(), nullptr, nullptr,
                                     &out.buf, err.get()),
                  ZPI_CNVT_OK);
        // The good rows are written in the default form, so they are checked only without a
        // session format: "2000-01-02" need not fit a format such as "DD.MM.YYYY". Row 2 also
        // shows that the batch goes on after a failed row.
        if (f[3] == "-") {
            EXPECT_EQ(err.flag(0), 0);
            EXPECT_EQ(err.flag(2), 0);
            EXPECT_EQ(out.oct[2], size);
        }
        if (want < 0) {
            EXPECT_EQ(err.flag(1), 1);
            EXPECT_EQ(err.status(1), ZPI_ROW_ERROR);
            EXPECT_TRUE(out.untouched(1));
        } else {
            EXPECT_EQ(err.flag(1), 0);
            // The middle row must give the same fields as the single conversion above, which ties
            // the two paths together.
            EXPECT_EQ(shown(out.element(1), ctype), f[5]);
            EXPECT_EQ(out.oct[1], size);
        }
    }
}

}  // namespace
