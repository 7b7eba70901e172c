/* Server values fetched into application BINARY buffers, one value at a
   time and as column batches. The case tables of tests/fixtures/convert/
   fetch_bin.tsv (scripts/conv_cases/fetch_bin.py, bytes from Python's
   struct over the field layouts) run through the bin_fetch dispatchers into
   buffers preset to A5 with guard bytes; named cases spell out what an
   application meets most. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_bin_image.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "text_table.h"

namespace {

using namespace ziz_test;

// Bytes placed behind the room of a single fetch, so that a write past the stated size is seen and
// does not corrupt other memory.
constexpr size_t kGuard = 16;
// Preset for the output counts. It differs from 0, which makes it visible whether the dispatcher
// really cleared them.
constexpr int32_t kUnsetI32 = -77;

// Looks up one section of the case file, which is read once and kept for all tests. An unknown
// name records a failure and gives an empty section; the callers' check of the column names then
// ends the test.
const TextTableSection& section(const char* name)
{
    static const TextTable table = read_text_table("tests/fixtures/convert/fetch_bin.tsv");
    static const TextTableSection none;
    const auto it = table.find(name);
    if (it == table.end()) {
        ADD_FAILURE() << "no section " << name;
        return none;
    }
    return it->second;
}

// A lone minus sign in the table stands for no bytes, since an empty field would be hard to see.
std::vector<uint8_t> field_bytes(const std::string& hex)
{
    return hex == "-" ? std::vector<uint8_t>{} : from_hex(hex);
}

// Splits a comma-separated list. An empty piece between two commas is kept, but one after a final
// comma is dropped, so "a,,b" gives three pieces and "a," gives one.
std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string part;
    while (std::getline(in, part, ','))
        out.push_back(part);
    return out;
}

// Types whose columns are built as text. The result is handed to BatchColumn::strings, so it
// affects how the batch is laid out and not just which branch runs.
bool is_text_class(uint32_t type)
{
    return type <= 2 || type == 19;
}

// Types whose values vary in length. Types 17 and 18 join the text types here but are built with
// the text flag off; all other types go into fixed-width columns.
bool is_string_column(uint32_t type)
{
    return is_text_class(type) || type == 17 || type == 18;
}

// Outcome of one single-value fetch. The buffer holds the room and the guard bytes together, so a
// test must know the size it asked for to tell them apart.
struct BinSingle {
    int32_t code;
    std::vector<uint8_t> buf;
    int32_t used = kUnsetI32;
    int64_t written = kUnsetI32;
    int64_t full = kUnsetI32;
};

/* size -1: no buffer at all. */
BinSingle bin_fetch(const zpi_dtype_info& type, const std::vector<uint8_t>& src, int64_t size,
             const zpi_zone_info* zone)
{
    // A negative size is treated as no room, but the guard bytes are still allocated. The
    // dispatcher then gets a null pointer, whereas a size of 0 gives it a real pointer with no
    // room.
    const size_t room = static_cast<size_t>(size < 0 ? 0 : size);
    BinSingle s{0, std::vector<uint8_t>(room + kGuard, kUnwritten)};
    s.code = zpi_dtype2ctype(&type, src.data(), static_cast<uint32_t>(src.size()), ZSQL_C_BINARY,
                             size < 0 ? nullptr : s.buf.data(), size < 0 ? 0 : size, zone, 1,
                             &s.used, &s.written, &s.full);
    return s;
}

// Runs each row of the single-value table through bin_fetch and compares the code, the buffer and
// the three counts.
TEST(FetchBin, SingleCaseTable)
{
    const TextTableSection& cases = section("single");
    // The fields are read by position below, so the column names are checked first. A reordered
    // table then stops here instead of comparing the wrong fields.
    ASSERT_EQ(cases.columns, (std::vector<std::string>{"label", "type", "scale", "source", "hex",
                                                       "size", "code", "dst", "used", "written",
                                                       "full"}));
    // Without this, a table that lost its rows would pass with nothing tested.
    ASSERT_FALSE(cases.rows.empty());
    for (const TextTableRow& row : cases.rows) {
        const std::vector<std::string>& f = row.fields;
        SCOPED_TRACE("line " + std::to_string(row.line) + ": " + f[0] + " size " + f[5]);
        const zpi_dtype_info type = dtype(static_cast<uint32_t>(std::stoul(f[1])), 0,
                                          static_cast<uint32_t>(std::stoul(f[2])));
        ZoneBuilder zone;
        zone.bin_as_hex(static_cast<uint8_t>(std::stoi(f[4])));
        const BinSingle got = bin_fetch(type, field_bytes(f[3]), std::stoll(f[5]), zone.get());
        EXPECT_EQ(got.code, std::stoi(f[6]));
        const std::vector<uint8_t> want = field_bytes(f[7]);
        // Checked before the comparison, which would otherwise run its end iterator past the
        // buffer.
        ASSERT_LE(want.size(), got.buf.size());
        EXPECT_EQ(std::vector<uint8_t>(got.buf.begin(), got.buf.begin() + want.size()), want);
        // Starts right after the expected bytes, so it covers the unused part of the room as well
        // as the guards.
        for (size_t i = want.size(); i < got.buf.size(); ++i)
            ASSERT_EQ(got.buf[i], kUnwritten) << "byte " << i << " written";
        /* The dispatcher clears the outputs; a failure leaves them so. */
        auto out = [](const std::string& s) { return s == "-" ? 0 : std::stoll(s); };
        EXPECT_EQ(got.used, out(f[8]));
        EXPECT_EQ(got.written, out(f[9]));
        EXPECT_EQ(got.full, out(f[10]));
    }
}

/* The column of a batch case from its element list. */
BatchColumn bin_column_of(uint32_t type, const std::string& elements)
{
    // A tilde marks a NULL element. Other elements are hexadecimal, and in string columns a minus
    // sign gives a value of length zero, which is not the same as NULL.
    const std::vector<std::string> elems = split(elements);
    if (is_string_column(type)) {
        std::vector<std::optional<std::string>> rows;
        for (const std::string& e : elems) {
            if (e == "~") {
                rows.emplace_back(std::nullopt);
                continue;
            }
            const std::vector<uint8_t> b = field_bytes(e);
            rows.emplace_back(std::string(b.begin(), b.end()));
        }
        return BatchColumn::strings(rows, is_text_class(type));
    }
    std::vector<std::optional<std::vector<uint8_t>>> rows;
    uint32_t width = 0;
    for (const std::string& e : elems) {
        if (e == "~") {
            rows.emplace_back(std::nullopt);
            continue;
        }
        rows.emplace_back(from_hex(e));
        // Each present element sets the width and the last one stays, so all elements of a
        // fixed-width case must have the same length. A column of NULLs alone ends with width 0.
        width = static_cast<uint32_t>(rows.back()->size());
    }
    return BatchColumn(width, rows);
}

// Runs column batches and checks every row's outcome, its element, and that nothing else was
// touched. In the rc list, N is a NULL row, a dot is a row without any message, and a number is
// the code recorded for that row.
TEST(FetchBin, BatchCaseTable)
{
    const TextTableSection& cases = section("batch");
    ASSERT_EQ(cases.columns,
              (std::vector<std::string>{"label", "type", "scale", "hex", "column", "elem", "rows",
                                        "code", "rc", "dst", "oct", "len", "used", "written"}));
    ASSERT_FALSE(cases.rows.empty());
    for (const TextTableRow& row : cases.rows) {
        const std::vector<std::string>& f = row.fields;
        SCOPED_TRACE("line " + std::to_string(row.line) + ": " + f[0] + " elem " + f[5] +
                     " rows " + f[6]);
        const uint32_t t = static_cast<uint32_t>(std::stoul(f[1]));
        const zpi_dtype_info type = dtype(t, 0, static_cast<uint32_t>(std::stoul(f[2])));
        ZoneBuilder zone;
        zone.bin_as_hex(static_cast<uint8_t>(std::stoi(f[3])));
        BatchColumn col = bin_column_of(t, f[4]);
        const uint64_t elem = std::stoull(f[5]);
        const uint32_t n = static_cast<uint32_t>(std::stoul(f[6]));
        /* Elements of no size are tried with no array at all as well. */
        for (const bool no_array : {false, true}) {
            // The run without an array makes sense for elements of size 0 alone; larger elements
            // would need somewhere to go.
            if (no_array && elem != 0)
                continue;
            SCOPED_TRACE(no_array ? "no array" : "array");
            /* A spare element behind the run shows writes past it. */
            BoundArrays b(n + 1, elem);
            if (no_array)
                b.buf.data = nullptr;
            RowErrors errs(n);
            // The presets -77 and 77 are what a dot in the used and written lists stands for
            // further down.
            std::vector<int32_t> used(n, kUnsetI32);
            std::vector<uint64_t> written(n, 77);
            const int32_t code =
                zpi_dtype2ctype_ex(&type, col.get(), 0, n, ZSQL_C_BINARY, zone.get(), used.data(),
                                   written.data(), &b.buf, errs.get());
            // This is the code of the whole call. It can be OK while single rows fail, which the
            // rc list covers.
            EXPECT_EQ(code, std::stoi(f[7]));
            EXPECT_TRUE(b.untouched(n));
            const std::vector<std::string> rc = split(f[8]), dst = split(f[9]),
                                           oct = split(f[10]), len = split(f[11]),
                                           su = split(f[12]), wr = split(f[13]);
            // Stops before the loop indexes the list by row.
            ASSERT_EQ(rc.size(), n);
            // Counts the records matched so far. Only rows with a message have one, so the
            // position in the record list lags behind the row number: with messages on rows 0 and
            // 2, row 2 is matched with record 1.
            size_t records = 0;
            for (uint32_t i = 0; i < n; ++i) {
                SCOPED_TRACE("row " + std::to_string(i));
                if (rc[i] == "N") {
                    EXPECT_EQ(b.ind[i], ZPI_NULL_DATA);
                    // A NULL row gets its indicator but no status; the preset A5A5 must still be
                    // there.
                    EXPECT_EQ(errs.status(i), 0xA5A5);
                } else if (rc[i] == ".") {
                    EXPECT_EQ(errs.status(i), 0xA5A5);
                    EXPECT_EQ(errs.flag(i), 0);
                } else {
                    // The sign decides the severity: a negative code is an error that also sets
                    // the row's flag, and any other is a warning that leaves the flag at 0.
                    const int32_t want = std::stoi(rc[i]);
                    EXPECT_EQ(errs.status(i),
                              want < 0 ? ZPI_ROW_ERROR : ZPI_ROW_SUCCESS_WITH_INFO);
                    EXPECT_EQ(errs.flag(i), want < 0 ? 1 : 0);
                    ASSERT_LT(records, errs.records().size());
                    EXPECT_EQ(errs.records()[records].code, want);
                    // Records number rows from 1.
                    EXPECT_EQ(errs.records()[records].row, static_cast<int64_t>(i) + 1);
                    ++records;
                }
                // A dot means that the element was not written. The indicator is then untouched as
                // well, except for a NULL row, whose indicator was checked above.
                if (dst[i] == ".") {
                    EXPECT_TRUE(b.untouched(i));
                    if (rc[i] != "N") {
                        EXPECT_EQ(b.ind[i], kUnwrittenI64);
                    }
                } else {
                    const std::vector<uint8_t> want = field_bytes(dst[i]);
                    ASSERT_LE(want.size(), elem);
                    EXPECT_EQ(std::vector<uint8_t>(b.element(i), b.element(i) + want.size()),
                              want);
                    for (size_t k = want.size(); k < elem; ++k)
                        ASSERT_EQ(b.element(i)[k], kUnwritten) << "byte " << k;
                    EXPECT_EQ(b.ind[i], 0);
                }
                // A dot stands for an output left at its preset. The presets differ between the
                // arrays, so the caller passes the one that applies.
                auto i64 = [](const std::string& s, int64_t untouched) {
                    return s == "." ? untouched : std::stoll(s);
                };
                EXPECT_EQ(b.oct[i], i64(oct[i], kUnwrittenI64));
                EXPECT_EQ(b.len[i], i64(len[i], kUnwrittenI64));
                EXPECT_EQ(used[i], i64(su[i], kUnsetI32));
                EXPECT_EQ(static_cast<int64_t>(written[i]), i64(wr[i], 77));
            }
            // Catches records beyond those the table expects, which the matching by row would not
            // notice.
            EXPECT_EQ(errs.records().size(), records);
        }
    }
}

/* The outcomes an application meets most, spelled out. */
TEST(FetchBin, NamedCases)
{
    // The two zones differ in one setting: whether character data bound for BINARY is decoded as
    // hexadecimal text.
    ZoneBuilder plain;
    ZoneBuilder hex;
    hex.bin_as_hex(1);

    /* A VARBINARY of 10 bytes into 4: its first 4, cut. */
    const std::vector<uint8_t> ten = from_hex("00112233445566778899");
    BinSingle s = bin_fetch(dtype(18, 10), ten, 4, plain.get());
    EXPECT_EQ(s.code, ZPI_CNVT_TRUNC);
    // Five bytes are compared for a room of four; the fifth is the first guard byte and must still
    // be A5.
    EXPECT_EQ(std::vector<uint8_t>(s.buf.begin(), s.buf.begin() + 5), from_hex("00112233A5"));
    EXPECT_EQ(s.written, 4);
    EXPECT_EQ(s.full, 10);
    {
        // The same value as a batch of one. The cut is now reported by the row status while the
        // call itself answers OK; oct gives the full length 10 and len the 4 bytes copied.
        BatchColumn col = BatchColumn::strings({std::string(ten.begin(), ten.end())}, false);
        BoundArrays b(1, 4);
        RowErrors errs(1);
        const zpi_dtype_info varbin = dtype(18, 10);
        ASSERT_EQ(zpi_dtype2ctype_ex(&varbin, col.get(), 0, 1, ZSQL_C_BINARY, plain.get(),
                                     nullptr, nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_OK);
        EXPECT_EQ(b.oct[0], 10);
        EXPECT_EQ(b.len[0], 4);
        EXPECT_EQ(errs.status(0), ZPI_ROW_SUCCESS_WITH_INFO);
    }

    /* Hexadecimal text: an odd count reads with a leading 0. */
    const std::string odd = "0A0b1";
    // Five digits read as 00A0B1, three bytes. The fourth byte compared is still A5, so nothing is
    // padded behind the value.
    s = bin_fetch(dtype(1, 10), std::vector<uint8_t>(odd.begin(), odd.end()), 8, hex.get());
    EXPECT_EQ(s.code, ZPI_CNVT_OK);
    EXPECT_EQ(std::vector<uint8_t>(s.buf.begin(), s.buf.begin() + 4), from_hex("00A0B1A5"));
    s = bin_fetch(dtype(1, 10), {'0', 'G'}, 8, hex.get());
    EXPECT_EQ(s.code, ZPI_CNVT_BAD_HEX);

    /* A BIGINT column into 7-byte elements: refused whole. */
    {
        // The short element is found for the whole call: it returns the error, writes no row and
        // leaves no record. The ROWID column below behaves differently.
        BatchColumn col = BatchColumn::of<int64_t>({1, 2});
        BoundArrays b(2, 7);
        RowErrors errs(2);
        const zpi_dtype_info bigint = dtype(8);
        EXPECT_EQ(zpi_dtype2ctype_ex(&bigint, col.get(), 0, 2, ZSQL_C_BINARY, plain.get(),
                                     nullptr, nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_SHORT_BUFFER);
        EXPECT_TRUE(b.untouched(0));
        EXPECT_TRUE(b.untouched(1));
        EXPECT_TRUE(errs.records().empty());
    }

    /* A ROWID column into 11-byte elements: each non-NULL row refused, the
       NULL row still marked. */
    {
        // Here the call returns OK and the shortage is recorded for each present row, so the NULL
        // row between them still gets its indicator.
        const zqrd rd{1, 2, 3};
        BatchColumn col = BatchColumn::of<zqrd>({rd, std::nullopt, rd});
        BoundArrays b(3, 11);
        RowErrors errs(3);
        const zpi_dtype_info rowid = dtype(28);
        EXPECT_EQ(zpi_dtype2ctype_ex(&rowid, col.get(), 0, 3, ZSQL_C_BINARY, plain.get(),
                                     nullptr, nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_OK);
        EXPECT_EQ(errs.status(0), ZPI_ROW_ERROR);
        EXPECT_EQ(b.ind[1], ZPI_NULL_DATA);
        EXPECT_EQ(errs.status(2), ZPI_ROW_ERROR);
        ASSERT_EQ(errs.records().size(), 2u);
        EXPECT_EQ(errs.records()[0].code, ZPI_CNVT_SHORT_BUFFER);
    }

    /* HOUR TO SECOND of -5.5 seconds: code 12, sign 1, 5 s, 500,000,000 ns,
       every other byte of the structure cleared. */
    const interval_dt iv{0, 0, 0, -5, -500000, iv_qua_make(IV_HOUR_TO_SECOND, 2, 6)};
    std::vector<uint8_t> rec(IV_DT_REC_SIZE);
    zq_interval_dt_write_to_rec(&iv, rec.data());
    // The interval qualifier travels in the scale of the type. The structure takes 28 bytes: 4 for
    // the kind, 2 for the sign, 2 of padding and five fields of 4.
    s = bin_fetch(dtype(21, 0, iv.interval_qua), rec, 28, plain.get());
    EXPECT_EQ(s.code, ZPI_CNVT_OK);
    EXPECT_EQ(std::vector<uint8_t>(s.buf.begin(), s.buf.begin() + 28),
              from_hex("0C000000" "0100" "0000" "00000000" "00000000" "00000000" "05000000"
                       "0065CD1D"));
}

/* Date-time values into BINARY give the C structures, field by field in
   host order, and refuse a buffer that cannot hold the whole structure; a
   TIMESTAMP WITH LOCAL TIME ZONE moves by the session's zone. */
TEST(FetchBin, DateTimeStructures)
{
    // One value with its type, scale and session zone, and the exact bytes of the C structure it
    // must give.
    struct Case {
        const char* label;
        uint32_t type;
        uint32_t scale;
        zqtime value;
        int16_t session_tz;
        const char* image; /* hexadecimal, little-endian fields */
    };
    // Year 2024 is 07E8, stored as E807, and -4712 is ED98 in two's complement, stored as 98ED.
    // The fraction is in nanoseconds: 123456000 is 075BCA00. In the last row the session zone adds
    // 60 minutes to 23:30 on 31 December, which carries through to 00:30 on 1 January 2025.
    const Case cases[] = {
        {"DATE 2024-05-01", 14, 0, make_zqtime(2024, 5, 1), 0, "E8070500" "0100"},
        {"DATE -4712-01-01", 14, 0, make_zqtime(-4712, 1, 1), 0, "98ED0100" "0100"},
        {"TIME 10:20:30", 15, 0, make_zqtime(1900, 1, 1, 10, 20, 30), 0, "0A001400" "1E00"},
        {"TIMESTAMP 2024-05-01 10:20:30.123456", 16, 6,
         make_zqtime(2024, 5, 1, 10, 20, 30, 123456000), 0,
         "E8070500" "01000A00" "14001E00" "00CA5B07"},
        {"LTZ 2024-12-31 23:30 an hour ahead", 16, 0x1006, make_zqtime(2024, 12, 31, 23, 30), 60,
         "E9070100" "01000000" "1E000000" "00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The buffer is larger than needed at first; the writer returns the length of the record,
        // and the vector is cut to it because bin_fetch passes the vector's size as the source
        // length.
        std::vector<uint8_t> rec(16);
        const int32_t n =
            zqtime_write_to_rec4(nullptr, &c.value, static_cast<int32_t>(c.type), rec.data(), 0, 0);
        ASSERT_GT(n, 0);
        rec.resize(static_cast<size_t>(n));
        ZoneBuilder zone;
        zone.zones(c.session_tz, 0);
        const std::vector<uint8_t> image = from_hex(c.image);
        const int64_t width = static_cast<int64_t>(image.size());
        // No buffer, no room, one byte short, an exact fit and room to spare. For a DATE of 6
        // bytes the sizes are -1, 0, 5, 6 and 14.
        for (const int64_t size : {int64_t{-1}, int64_t{0}, width - 1, width, width + 8}) {
            SCOPED_TRACE(size);
            const BinSingle s = bin_fetch(dtype(c.type, 0, c.scale), rec, size, zone.get());
            if (size < width) {
                EXPECT_EQ(s.code, ZPI_CNVT_SHORT_BUFFER);
                // A structure is never cut the way a VARBINARY is: if it does not fit whole, not
                // one byte is written.
                for (const uint8_t b : s.buf)
                    ASSERT_EQ(b, kUnwritten);
                continue;
            }
            EXPECT_EQ(s.code, ZPI_CNVT_OK);
            EXPECT_EQ(std::vector<uint8_t>(s.buf.begin(), s.buf.begin() + width), image);
            for (size_t i = image.size(); i < s.buf.size(); ++i)
                ASSERT_EQ(s.buf[i], kUnwritten) << "byte " << i;
            // The consumed count is the length of the server's record, while written and full give
            // the size of the C structure; the two need not be equal.
            EXPECT_EQ(s.used, n);
            EXPECT_EQ(s.written, width);
            EXPECT_EQ(s.full, width);
        }
    }
}

/* The decode of hexadecimal text reads at most 65534 digits: one more is a
   conversion failure, not a short copy. */
TEST(FetchBin, LongestHexText)
{
    ZoneBuilder hex;
    hex.bin_as_hex(1);
    for (const size_t digits : {size_t{NBIN_MAX_DIGITS}, size_t{NBIN_MAX_DIGITS + 1}}) {
        SCOPED_TRACE(digits);
        std::vector<uint8_t> text(digits, 'f');
        // A first digit that differs from the rest makes the first byte 1F and the others FF, so a
        // shift by one digit would show.
        text[0] = '1';
        // Rounded up for an odd count: 65,534 digits need 32,767 bytes and 65,535 need 32,768. The
        // buffer is thus large enough in both runs, and the failure comes from the digit limit and
        // not from the room.
        const size_t bytes = (digits + 1) / 2;
        BinSingle s = bin_fetch(dtype(1, 70000), text, static_cast<int64_t>(bytes), hex.get());
        if (digits > NBIN_MAX_DIGITS) {
            EXPECT_EQ(s.code, ZPI_CNVT_FAILURE);
            // The refusal comes before any output; a decoded prefix would have changed this byte.
            EXPECT_EQ(s.buf[0], kUnwritten);
            continue;
        }
        EXPECT_EQ(s.code, ZPI_CNVT_OK);
        EXPECT_EQ(s.full, static_cast<int64_t>(bytes));
        EXPECT_EQ(s.buf[0], 0x1f);
        EXPECT_EQ(s.buf[bytes - 1], 0xff);
        EXPECT_EQ(s.buf[bytes], kUnwritten);
    }
}

/* The day-time worker clears the whole structure, even for a kind that it
   does not fill. */
TEST(FetchBin, DayTimeWorkerClearsTheStructure)
{
    // Each field up to the fifth has its own value, so a field copied by mistake would be visible
    // in the result.
    const interval_dt iv{1, 2, 3, 4, 5, 0};
    // IV_DAY is the kind that gets filled; IV_YEAR and 13 are kinds that the worker leaves at
    // zero.
    for (const uint32_t kind : {uint32_t{IV_DAY}, uint32_t{IV_YEAR}, uint32_t{13}}) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> out(32, kUnwritten);
        // Called directly and not through the dispatcher. The worker takes no buffer size, so the
        // caller must provide the full 28 bytes of the structure.
        zpi_divDT2cbin_low(&iv, out.data(), kind);
        // For IV_DAY the kind code 3 and the day count 1 are set, and the hours, minutes and
        // seconds of the source are left out. For the other kinds even the kind field is zero.
        const std::vector<uint8_t> want =
            kind == IV_DAY ? from_hex("03000000000000000100000000000000000000000000000000000000")
                           : std::vector<uint8_t>(28, 0);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 28), want);
        // The clearing must stop at the end of the structure, at byte 28.
        EXPECT_EQ(out[28], kUnwritten);
    }
}

}  // namespace
