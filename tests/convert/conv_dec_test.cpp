/* Exact decimals at the application boundary: values bound to a server DEC
   and server values fetched into the numeric structure, single and as
   batches of one and five rows, through the dispatchers. The case table is
   written by scripts/conv_cases/dec.py from Python's decimal module; the
   tests here add what a row cannot show: bytes past the value left alone,
   text past the work area, and the structure's layout against unixODBC's
   SQL_NUMERIC_STRUCT. */
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_helpers.h"
#include "conv_builders.h"
#include "convert/cnvt_funcs.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"
#include "text_table.h"

/* The numeric structure is the one ODBC applications already hold. */
static_assert(sizeof(zpi_numeric) == sizeof(SQL_NUMERIC_STRUCT), "numeric structure size");
// Equal size alone would not notice two one-byte members in swapped places; the offsets do. A
// change to the structure then stops the build, before an application could read a scale as a
// sign.
static_assert(offsetof(zpi_numeric, precision) == offsetof(SQL_NUMERIC_STRUCT, precision),
              "precision offset");
static_assert(offsetof(zpi_numeric, scale) == offsetof(SQL_NUMERIC_STRUCT, scale),
              "scale offset");
static_assert(offsetof(zpi_numeric, sign) == offsetof(SQL_NUMERIC_STRUCT, sign), "sign offset");
static_assert(offsetof(zpi_numeric, val) == offsetof(SQL_NUMERIC_STRUCT, val), "value offset");
// The operand of sizeof is not evaluated, so the member can be named without an object.
static_assert(sizeof(zpi_numeric::val) == SQL_MAX_NUMERIC_LEN, "value bytes");

namespace {

using ziz_test::kUnwritten;
using ziz_test::ZoneBuilder;

// Preset bytes kept behind the largest stored decimal or behind the fetch room, so that a write
// past the end shows up.
constexpr size_t kDecGuard = 8;
// Both constants are int16_t, the type of the dispatchers' parameter, which also lets a braced
// list of the two be used directly in a range loop.
constexpr int16_t kNumeric = ZSQL_C_NUMERIC;
constexpr int16_t kBinary = ZSQL_C_BINARY;

/* Bytes of a hexadecimal field; "-" and "" are none. */
std::vector<uint8_t> dec_unhex(const std::string& text)
{
    return text == "-" ? std::vector<uint8_t>() : ziz_test::from_hex(text);
}

// Parses decimal text into the in-memory form. A failed parse is reported with the text but does
// not stop the caller, which goes on with whatever the parser left in x.
xdec decimal_of(const std::string& text)
{
    xdec x;
    EXPECT_EQ(xdec_from_char(&x, text.data(), static_cast<uint32_t>(text.size())), 0) << text;
    return x;
}

/* The plain text of a stored decimal, as a user reads the column back. */
std::string read_back(const uint8_t* rec, uint32_t len)
{
    // Goes from the stored record to the in-memory decimal and from there to text. Comparing text
    // lets the tables state expected values as readable numbers and not as record bytes.
    xdec x;
    EXPECT_EQ(xdec_move_from_nrec(nullptr, &x, rec, len), 0);
    char text[128];
    int32_t n = 0;
    // Zero and positive codes both count as success here, and the text is taken by its length n,
    // so no terminating NUL is needed.
    EXPECT_GE(xdec_to_char2(&x, text, sizeof text - 1, &n), 0);
    return std::string(text, static_cast<size_t>(n));
}

// True for a length of zero, which callers rely on when a value fills its room and no tail is
// left.
bool untouched(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kUnwritten)
            return false;
    return true;
}

// An unknown setting fails through ASSERT_EQ, which needs a function returning void and leaves
// just this helper: the row itself still runs, with its failure already recorded.
void apply_dec_zone(ZoneBuilder& zone, const std::string& settings)
{
    if (settings == "dec=,")
        zone.nls(',', '.');
    else if (settings == "utf16")
        zone.code_pages(PG_UTF8, PG_UTF8).local_code(PG_UTF16);
    else
        ASSERT_EQ(settings, "-");
}

// Fields of a row: 0 name, 1 application type, 2 source bytes, 3 source length, 4 and 5 the two
// numbers of the DEC type, 6 zone setting, 7 expected code, 8 expected decimal as text, 9 expected
// used count.
TEST(ConvertDecBind, CaseTable)
{
    const ziz_test::TextTable table = ziz_test::read_text_table("tests/fixtures/convert/dec.tsv");
    const ziz_test::TextTableSection& cases = table.at("bind");
    // Catches a table that was cut short or written without its cases, which would otherwise pass
    // with little or nothing checked.
    ASSERT_GT(cases.rows.size(), 100u);
    for (const ziz_test::TextTableRow& r : cases.rows) {
        const std::vector<std::string>& f = r.fields;
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + f[0]);
        ZoneBuilder zone;
        apply_dec_zone(zone, f[6]);
        const std::vector<uint8_t> src = dec_unhex(f[2]);
        // At least one byte, so that an empty source still has an address to pass.
        std::vector<uint8_t> source(src.empty() ? 1 : src.size());
        if (!src.empty())
            std::memcpy(source.data(), src.data(), src.size());
        const zpi_dtype_info type = ziz_test::dtype_dec(static_cast<uint32_t>(std::stoul(f[4])),
                                                        static_cast<uint32_t>(std::stoul(f[5])));
        // The converter is told XDEC_REC_MAX_LEN, and the guard behind it stays outside the room
        // it knows of.
        std::vector<uint8_t> dst(XDEC_REC_MAX_LEN + kDecGuard, kUnwritten);
        uint64_t written = 1, used = 1, taken = 1;
        const int32_t code =
            zpi_ctype2dtype(source.data(), std::stoll(f[3]), static_cast<int16_t>(std::stoi(f[1])),
                            dst.data(), XDEC_REC_MAX_LEN, &type, zone.get(), &written, &used,
                            &taken);
        ASSERT_EQ(code, std::stoi(f[7]));
        // An empty value is not a refusal, yet it too must leave the destination as it was, and
        // there is no record to read back.
        if (code < 0 || code == ZPI_CNVT_EMPTY) {
            EXPECT_TRUE(untouched(dst.data(), dst.size()));
            continue;
        }
        // Both bounds come before the use of written below: a larger count would put dst.data() +
        // written outside the buffer and make the unsigned subtraction for the tail wrap.
        ASSERT_GE(written, 1u);
        ASSERT_LE(written, static_cast<uint64_t>(XDEC_REC_MAX_LEN));
        EXPECT_EQ(read_back(dst.data(), static_cast<uint32_t>(written)), f[8]);
        EXPECT_TRUE(untouched(dst.data() + written, dst.size() - written));
        EXPECT_EQ(used, std::stoull(f[9]));
        // On success the whole source counts as taken, whatever part of it held the digits.
        EXPECT_EQ(taken, static_cast<uint64_t>(std::stoll(f[3])));
    }
}

/* Empty or blank text is no decimal: refused, never bound as zero (the
   dispatcher sends an empty value as NULL before it gets here). */
TEST(ConvertDecBind, EmptyTextIsRefusedNotZero)
{
    ZoneBuilder zone;
    const zpi_dtype_info type = ziz_test::dtype_dec(5, 2);
    // Lengths 0 and 2: text of nothing but blanks has to end in the same code as text with no
    // characters, though it does hold bytes to read.
    for (const char* text : {"", "  "}) {
        uint8_t dst[XDEC_REC_MAX_LEN];
        std::memset(dst, kUnwritten, sizeof dst);
        uint64_t written = 0, used = 0, taken = 0;
        EXPECT_EQ(zpi_cchr2ddec(text, static_cast<int64_t>(std::strlen(text)), dst, sizeof dst,
                                &type, zone.get(), &written, &used, &taken),
                  ZPI_CNVT_BAD_STRING)
            << "'" << text << "'";
        EXPECT_TRUE(untouched(dst, sizeof dst));
    }
}

/* The stored form is never written past the room it is given. */
TEST(ConvertDecBind, RoomBelowTheStoredFormIsRefused)
{
    ZoneBuilder zone;
    const zpi_dtype_info type = ziz_test::dtype_dec(38, 0);
    // Nineteen digits and a sign, so the record takes several bytes and the loop below has several
    // rooms to try.
    const int64_t v = -1234567890123456789;
    uint64_t written = 0, used = 0, taken = 0;
    std::vector<uint8_t> dst(XDEC_REC_MAX_LEN + kDecGuard, kUnwritten);
    // The first call has ample room and serves to measure the record; its written count is the
    // need.
    ASSERT_EQ(zpi_csbint2ddec(&v, 8, dst.data(), dst.size(), &type, zone.get(), &written, &used,
                              &taken),
              ZPI_CNVT_OK);
    // Copied because the calls below receive written as an output again and may change it.
    const uint64_t need = written;
    // Tries each room from 0 to one byte less than needed, so a limit that is off by one fails at
    // room need - 1.
    for (uint64_t room = 0; room < need; ++room) {
        // The buffer keeps its full size although the converter is told less. A write past the
        // small room then lands in memory of the test and is seen, where a buffer of the exact
        // size would be overrun.
        std::vector<uint8_t> small(XDEC_REC_MAX_LEN + kDecGuard, kUnwritten);
        EXPECT_EQ(zpi_csbint2ddec(&v, 8, small.data(), room, &type, zone.get(), &written, &used,
                                  &taken),
                  ZPI_CNVT_SHORT_BUFFER)
            << room;
        EXPECT_TRUE(untouched(small.data(), small.size()));
    }
}

/* ---- fetching into the numeric structure ---- */

struct Row {
    std::string name;
    zpi_dtype_info type;
    // The source field as written in the table; column_of needs its text after "dec:" to build the
    // in-memory decimal.
    std::string src;
    // The server's bytes for a single fetch: a stored decimal record or the bytes of the
    // hexadecimal field.
    std::vector<uint8_t> bytes;
    int16_t ctype;
    int64_t room;
    int32_t code;
    // The bytes the single fetch must leave at the start of the destination. It may be filled for
    // a refused row as well, when the converter writes part of the structure before it fails.
    std::vector<uint8_t> out;
    // Expected used count of a single fetch; a negative number stands for the whole source length.
    std::string used;
    // Expected used count in a batch, read as a number only for rows that convert.
    std::string bused;
    // The code with which a batch refuses the whole call, or "-" when it handles the rows one by
    // one.
    std::string batch;
    std::vector<uint8_t> bout;
};

// Turns the fields into typed values; the order of the indexes is the column order of the fetch
// section.
Row row_of(const std::vector<std::string>& f)
{
    Row r;
    r.name = f[0];
    r.type = ziz_test::dtype(static_cast<uint32_t>(std::stoul(f[1])),
                             static_cast<uint32_t>(std::stoul(f[2])),
                             static_cast<uint32_t>(std::stoul(f[3])));
    r.src = f[4];
    // rfind with position 0 can match at the start alone, so it tests for the prefix: "dec:1.5"
    // builds the record of 1.5, and other fields are read as hexadecimal.
    r.bytes = f[4].rfind("dec:", 0) == 0 ? ziz_test::dec_record(f[4].substr(4)) : dec_unhex(f[4]);
    r.ctype = static_cast<int16_t>(std::stoi(f[5]));
    r.room = std::stoll(f[6]);
    r.code = std::stoi(f[7]);
    r.out = dec_unhex(f[8].empty() ? "-" : f[8]);
    r.used = f[9];
    r.bused = f[10];
    r.batch = f[11];
    // Here "-" means the same bytes as the single fetch, unlike in the field for out, where it
    // means no bytes. A batch that must leave nothing needs an empty field.
    r.bout = f[12] == "-" ? r.out : dec_unhex(f[12]);
    return r;
}

TEST(ConvertNumericFetch, CaseTableSingle)
{
    const ziz_test::TextTable table = ziz_test::read_text_table("tests/fixtures/convert/dec.tsv");
    const ziz_test::TextTableSection& cases = table.at("fetch");
    ASSERT_GT(cases.rows.size(), 100u);
    for (const ziz_test::TextTableRow& tr : cases.rows) {
        const Row r = row_of(tr.fields);
        SCOPED_TRACE("line " + std::to_string(tr.line) + ": " + r.name);
        ZoneBuilder zone;
        // The room of the row and the guard behind it, preset so that each byte past the expected
        // ones can be checked.
        std::vector<uint8_t> dst(static_cast<size_t>(r.room) + kDecGuard, kUnwritten);
        std::vector<uint8_t> source(r.bytes.empty() ? 1 : r.bytes.size());
        if (!r.bytes.empty())
            std::memcpy(source.data(), r.bytes.data(), r.bytes.size());
        // Start values that no successful fetch reports, so a count left unset fails the
        // comparison.
        int32_t used = -1;
        int64_t written = -1, full = -1;
        const int32_t code =
            zpi_dtype2ctype(&r.type, source.data(), static_cast<uint32_t>(r.bytes.size()), r.ctype,
                            dst.data(), r.room, zone.get(), 1, &used, &written, &full);
        ASSERT_EQ(code, r.code);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + static_cast<long>(r.out.size())),
                  r.out);
        // Covers the unused part of the room and the guard together, for converted and refused
        // rows alike.
        EXPECT_TRUE(untouched(dst.data() + r.out.size(), dst.size() - r.out.size()));
        if (code == ZPI_CNVT_OK) {
            EXPECT_EQ(r.out.size(), sizeof(zpi_numeric));
            const int32_t want_used = std::stoi(r.used);
            EXPECT_EQ(used, want_used < 0 ? static_cast<int32_t>(r.bytes.size()) : want_used);
            // 19 is the size of the structure: three one-byte members and 16 value bytes.
            EXPECT_EQ(written, 19);
            EXPECT_EQ(full, 19);
        }
    }
}

/* A batch column of one type holding `rows` copies of the row's value, in
   the element form a batch keeps (32 bits for the small integers, the
   in-memory decimal, string entries). */
ziz_test::BatchColumn column_of(const Row& r, uint32_t rows, uint32_t null_row)
{
    // Repeats one element for every row. A null_row equal to rows is outside the column, so the
    // batch then has no NULL.
    auto rep = [&](const std::vector<uint8_t>& e) {
        std::vector<std::optional<std::vector<uint8_t>>> v(rows, e);
        if (null_row < rows)
            v[null_row] = std::nullopt;
        return ziz_test::BatchColumn(static_cast<uint32_t>(e.size()), v);
    };
    switch (r.type.type) {
    case 3:
    case 5:
    case 6:
    case 7: {
        // Widens the stored integer to 32 bits. A single byte 0xFF becomes 255 for type 3 and -1
        // for the others, because just type 3 is unsigned.
        int32_t v = 0;
        if (r.bytes.size() == 1)
            v = r.type.type == 3 ? r.bytes[0] : static_cast<int8_t>(r.bytes[0]);
        else if (r.bytes.size() == 2)
            v = static_cast<int16_t>(r.bytes[0] | r.bytes[1] << 8);
        else
            std::memcpy(&v, r.bytes.data(), 4);
        return rep(ziz_test::raw_bytes(v));
    }
    case 9:
        // Built from the text and not from the record, so a row of type 9 has to give its source
        // in the "dec:" form; substr(4) drops that prefix.
        return rep(ziz_test::raw_bytes(decimal_of(r.src.substr(4))));
    case 0:
    case 1:
    case 2:
    case 19: {
        std::vector<std::optional<std::string>> v(
            rows, std::string(r.bytes.begin(), r.bytes.end()));
        if (null_row < rows)
            v[null_row] = std::nullopt;
        return ziz_test::BatchColumn::strings(v);
    }
    default:
        return rep(r.bytes);
    }
}

/* Each row as a one-row batch and as a five-row batch whose second row is
   NULL: the same bytes per converted element as the single value (or the
   whole call refused), the NULL row's indicator -1 and its element left
   alone, and the lengths of the bound arrays. */
TEST(ConvertNumericFetch, CaseTableAsBatches)
{
    const ziz_test::TextTable table = ziz_test::read_text_table("tests/fixtures/convert/dec.tsv");
    for (const ziz_test::TextTableRow& tr : table.at("fetch").rows) {
        const Row r = row_of(tr.fields);
        SCOPED_TRACE("line " + std::to_string(tr.line) + ": " + r.name);
        if (r.code == ZPI_CNVT_ILLEGAL_CHAR || r.type.type == 13)
            continue; /* refused by the dispatchers before any converter, row by row */
        for (uint32_t rows : {1u, 5u}) {
            // Row index 1 is NULL in the batch of five. For one row the index equals rows, which
            // means no NULL at all.
            const uint32_t null_row = rows == 5 ? 1 : rows;
            ziz_test::BatchColumn col = column_of(r, rows, null_row);
            ziz_test::BoundArrays b(rows, static_cast<uint64_t>(r.room));
            ziz_test::RowErrors errs(rows);
            ZoneBuilder zone;
            // Preset to -7 and 7, which differ from the 19 bytes expected as written, so an array
            // the batch skips is noticed.
            std::vector<int32_t> used(rows, -7);
            std::vector<uint64_t> written(rows, 7);
            const int32_t code = zpi_dtype2ctype_ex(&r.type, col.get(), 0, rows, r.ctype,
                                                    zone.get(), used.data(), written.data(),
                                                    &b.buf, errs.get());
            // The refusal concerns the call and not a row: no element changes, the NULL row
            // included, and no error record is made.
            if (r.batch != "-") {
                EXPECT_EQ(code, std::stoi(r.batch));
                for (uint32_t i = 0; i < rows; ++i)
                    EXPECT_TRUE(b.untouched(i)) << i;
                EXPECT_TRUE(errs.records().empty());
                continue;
            }
            // A row that fails does not change the return code; its failure is found in the flag,
            // the status and the error records checked below.
            ASSERT_EQ(code, ZPI_CNVT_OK);
            for (uint32_t i = 0; i < rows; ++i) {
                SCOPED_TRACE("row " + std::to_string(i));
                if (i == null_row) {
                    EXPECT_EQ(b.ind[i], -1);
                    EXPECT_TRUE(b.untouched(i));
                    continue;
                }
                const uint8_t* e = b.element(i);
                // Compares with bout and not with out, since a batch may leave other bytes than
                // the single fetch, above all in a refused row.
                EXPECT_EQ(std::vector<uint8_t>(e, e + r.bout.size()), r.bout);
                EXPECT_TRUE(
                    untouched(e + r.bout.size(), static_cast<size_t>(r.room) - r.bout.size()));
                if (r.code == ZPI_CNVT_OK) {
                    EXPECT_EQ(b.ind[i], 0);
                    EXPECT_EQ(b.oct[i], 19);
                    EXPECT_EQ(b.len[i], 19);
                    EXPECT_EQ(used[i], std::stoi(r.bused));
                    EXPECT_EQ(written[i], 19u);
                    EXPECT_EQ(errs.flag(i), 0);
                } else {
                    // A refused row keeps the preset indicator. An application therefore has to
                    // look at the row's status before it trusts the indicator.
                    EXPECT_EQ(b.ind[i], ziz_test::kUnwrittenI64);
                    EXPECT_EQ(errs.flag(i), 1);
                    EXPECT_EQ(errs.status(i), ZPI_ROW_ERROR);
                }
            }
            const std::vector<ziz_test::RowErrors::Rec> recs = errs.records();
            if (r.code == ZPI_CNVT_OK) {
                EXPECT_TRUE(recs.empty());
            } else {
                // One record per refused row: five rows less the NULL one give 4, and a batch of
                // one gives 1.
                ASSERT_EQ(recs.size(), rows == 5 ? 4u : 1u);
                EXPECT_EQ(recs[0].code, r.code);
                // Rows in the error records count from 1, while the arrays here count from 0.
                EXPECT_EQ(recs[0].row, 1);
            }
        }
    }
}

/* Random decimals of 1 to 38 digits, with the point anywhere from well
   before the first digit to well after the last: the structure, single
   and in a batch, as the numeric text reader makes it from the decimal's
   text under the decimal's own precision and scale. */
TEST(ConvertNumericFetch, DecimalsFillTheStructureAsTheirTextReadsBack)
{
    // A fixed seed produces the same decimals in each run, so a failure can be repeated;
    // SCOPED_TRACE names the text that caused it.
    std::mt19937_64 rng(20261217);
    int checked = 0;
    for (int i = 0; i < 3000; ++i) {
        const int n = 1 + static_cast<int>(rng() % 38);
        std::string digits;
        // The first digit is 1 to 9, so the text really has n significant digits; the digits after
        // it may be 0.
        for (int k = 0; k < n; ++k)
            digits += static_cast<char>('0' + (k == 0 ? 1 + rng() % 9 : rng() % 10));
        /* The point after `at` digits: negative puts zeros before them,
           past n puts zeros after them; at most 38 digits in all. */
        const int at = static_cast<int>(rng() % 50) - 6;
        // With the digits 123, a point at -2 gives 0.00123, at 1 gives 1.23 and at 5 gives 12300.
        // The range of at is -6 to 43.
        std::string text;
        if (at <= 0)
            text = "0." + std::string(static_cast<size_t>(-at), '0') + digits;
        else if (at >= n)
            text = digits + std::string(static_cast<size_t>(at - n), '0');
        else
            text = digits.substr(0, static_cast<size_t>(at)) + "." + digits.substr(static_cast<size_t>(at));
        if (rng() % 2 == 0)
            text = "-" + text;
        const xdec x = decimal_of(text);
        // Decimals whose plain form is longer than this limit are left out. The count at the end
        // makes sure that the skipping leaves more than 2000 of the 3000.
        if (x.ndigits > XDEC_MAX_LEN_PLAIN)
            continue;
        SCOPED_TRACE(text);
        char printed[512];
        int32_t len = 0;
        ASSERT_GE(xdec_to_char2(&x, printed, sizeof printed - 1, &len), 0);
        // The reader below is called with ZPI_NTS and finds the end by the NUL; the size passed
        // above keeps one byte free for it.
        printed[len] = '\0';
        const std::vector<uint8_t> rec = ziz_test::dec_record(text);
        for (const int16_t ctype : {kNumeric, kBinary}) {
            zpi_numeric want{};
            // True when all digits lie behind the point. The expected precision of a NUMERIC then
            // counts the zero before the point too: ndigits 3 and rscale 3 expect 4, while BINARY
            // expects 3.
            const bool below_one = x.ndigits == x.rscale;
            want.precision = static_cast<uint8_t>(x.ndigits + (below_one && ctype == kNumeric ? 1 : 0));
            want.scale = static_cast<int8_t>(x.rscale);
            // Precision and scale must be in want before the call, because the reader works to
            // them and fills in the sign and the value.
            ASSERT_EQ(zpi_string_to_numeric(printed, ZPI_NTS, &want), ZPI_EC_SUCCESS);
            ZoneBuilder zone;
            const zpi_dtype_info type = ziz_test::dtype(9, 38, 0);
            zpi_numeric got{};
            int32_t used = 0;
            int64_t written = 0, full = 0;
            ASSERT_EQ(zpi_dtype2ctype(&type, rec.data(), static_cast<uint32_t>(rec.size()), ctype, &got,
                                      sizeof got, zone.get(), 1, &used, &written, &full),
                      ZPI_CNVT_OK);
            // A comparison of raw bytes is sound because the 19 bytes are all members, with no
            // padding between them.
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << ctype;
            // The batch is compared for NUMERIC alone; DecimalBatchIntoBinaryElements checks the
            // BINARY element of a batch by its own numbers.
            if (ctype == kBinary)
                continue;
            ziz_test::BatchColumn col(sizeof(xdec), {ziz_test::raw_bytes(x)});
            ziz_test::BoundArrays b(1, sizeof(zpi_numeric));
            ziz_test::RowErrors errs(1);
            // The arrays for used and written may be null; the values still reach the bound
            // buffer.
            ASSERT_EQ(zpi_dtype2ctype_ex(&type, col.get(), 0, 1, ctype, zone.get(), nullptr, nullptr, &b.buf,
                                         errs.get()),
                      ZPI_CNVT_OK);
            EXPECT_EQ(std::memcmp(b.element(0), &want, sizeof want), 0);
        }
        ++checked;
    }
    EXPECT_GT(checked, 2000);
}

/* Text is read from a work area of 32767 bytes and its NUL: a number
   after that many blanks is cut off, single and in a batch. */
TEST(ConvertNumericFetch, TextPastTheWorkAreaIsCut)
{
    ZoneBuilder zone;
    const zpi_dtype_info type = ziz_test::dtype(2, 40000);
    struct Case {
        size_t blanks;
        int32_t code;
    };
    // 32766 blanks and the digit make 32767 bytes, which just fit. One blank more pushes the digit
    // to byte 32768, and what is left is blanks without a number.
    for (const Case c : {Case{32766, ZPI_CNVT_OK}, Case{32767, ZPI_CNVT_FAILURE}}) {
        const std::string text = std::string(c.blanks, ' ') + "5";
        zpi_numeric n;
        std::memset(&n, kUnwritten, sizeof n);
        int32_t used = 0;
        int64_t written = 0, full = 0;
        EXPECT_EQ(zpi_dtype2ctype(&type, text.data(), static_cast<uint32_t>(text.size()),
                                  kNumeric, &n, sizeof n, zone.get(), 1, &used, &written, &full),
                  c.code)
            << c.blanks;
        // Checked for both cases: the precision is already 38 in the structure even when the text
        // turns out to hold no number.
        EXPECT_EQ(n.precision, 38);
        if (c.code == ZPI_CNVT_OK) {
            EXPECT_EQ(n.val[0], 5);
            EXPECT_EQ(used, static_cast<int32_t>(text.size()));
        }
        ziz_test::BatchColumn col = ziz_test::BatchColumn::strings({text});
        ziz_test::BoundArrays b(1, 19);
        ziz_test::RowErrors errs(1);
        EXPECT_EQ(zpi_dtype2ctype_ex(&type, col.get(), 0, 1, kNumeric, zone.get(), nullptr,
                                     nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_OK);
        // The same text that fails a single fetch leaves the batch call itself successful and
        // marks the row.
        EXPECT_EQ(errs.flag(0), c.code == ZPI_CNVT_OK ? 0 : 1);
    }
}

/* A BINARY element of a DEC batch is the numeric structure, and an element
   of 18 bytes refuses the call before any row. */
TEST(ConvertNumericFetch, DecimalBatchIntoBinaryElements)
{
    ZoneBuilder zone;
    const zpi_dtype_info type = ziz_test::dtype_dec(10, 2);
    ziz_test::BatchColumn col = ziz_test::BatchColumn::of<xdec>(
        {decimal_of("0.05"), decimal_of("-123.45"), std::nullopt});
    // 18 is one byte short of the structure, 19 fits exactly, and 24 leaves a gap after each one,
    // which shows that elements are placed by the bound size.
    for (const uint64_t size : {18u, 19u, 24u}) {
        ziz_test::BoundArrays b(3, size);
        ziz_test::RowErrors errs(3);
        const int32_t code = zpi_dtype2ctype_ex(&type, col.get(), 0, 3, kBinary, zone.get(),
                                                nullptr, nullptr, &b.buf, errs.get());
        if (size < 19) {
            EXPECT_EQ(code, ZPI_CNVT_SHORT_BUFFER);
            EXPECT_TRUE(b.untouched(0) && b.untouched(1) && b.untouched(2));
            continue;
        }
        ASSERT_EQ(code, ZPI_CNVT_OK);
        const zpi_numeric a = b.value<zpi_numeric>(0);
        const zpi_numeric m = b.value<zpi_numeric>(1);
        // 0.05 is held as the integer 5 with scale 2, and the precision of 3 includes the zero
        // before the point. Sign 1 is positive.
        EXPECT_EQ(a.precision, 3);
        EXPECT_EQ(a.scale, 2);
        EXPECT_EQ(a.sign, 1);
        EXPECT_EQ(a.val[0], 5);
        EXPECT_EQ(m.precision, 5);
        EXPECT_EQ(m.sign, 0);
        // The value bytes start with the lowest: 12345 is 0x3039, stored as 39 30, and its
        // precision is its five digits. Sign 0 marks the negative number.
        EXPECT_EQ(m.val[0] | m.val[1] << 8, 12345);
        EXPECT_EQ(b.ind[2], -1);
    }
}

/* A structure fetched from a DEC binds back to the same decimal. */
TEST(ConvertNumericFetch, FetchedStructureBindsBackToItsDecimal)
{
    ZoneBuilder zone;
    // Covers a fraction with leading zeros, the longest value of 38 digits, zero, and a large
    // power of ten whose zeros the structure has to spell out.
    for (const char* text : {"1.5", "-123.45", "0.000123", "99999999999999999999999999999999999999",
                             "-0.5", "0", "1E30"}) {
        SCOPED_TRACE(text);
        const std::vector<uint8_t> rec = ziz_test::dec_record(text);
        const zpi_dtype_info col = ziz_test::dtype_dec(38, 10);
        zpi_numeric n;
        int32_t used = 0;
        int64_t written = 0, full = 0;
        ASSERT_EQ(zpi_dtype2ctype(&col, rec.data(), static_cast<uint32_t>(rec.size()), kNumeric,
                                  &n, sizeof n, zone.get(), 1, &used, &written, &full),
                  ZPI_CNVT_OK);
        const zpi_dtype_info free_dec = ziz_test::dtype_dec(0, 129);
        uint8_t back[XDEC_REC_MAX_LEN];
        uint64_t w = 0, u = 0, t = 0;
        ASSERT_EQ(zpi_ctype2dtype(&n, sizeof n, kNumeric, back, sizeof back, &free_dec, zone.get(),
                                  &w, &u, &t),
                  ZPI_CNVT_OK);
        // Both records are turned into text first, so the test asks for the same number and does
        // not depend on the two records being equal byte for byte.
        EXPECT_EQ(read_back(back, static_cast<uint32_t>(w)),
                  read_back(rec.data(), static_cast<uint32_t>(rec.size())));
    }
}

}  // namespace
