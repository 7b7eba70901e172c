/* Tests of server values fetched into application text, one value at a
   time. The table of cases is worked out by scripts/conv_cases/
   fetch_text.py (Python's str, decimal, base64 and codecs, checked against
   iconv); each case runs through the text_fetch dispatcher into a buffer preset
   to A5 with guard bytes behind it. Named cases spell out what an
   application meets most; a sweep of sizes proves no class writes past its
   buffer. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_funcs.h"
#include "convert/conv_fetch_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"
#include "text_table.h"

namespace {

using ziz_test::from_hex;
using ziz_test::kUnwritten;

// Must stay above zero: tests with size 0 read buf[0], which is then the first guard byte.
constexpr size_t kTextGuard = 16;

using ziz_test::dec_record;

// One fetch with all it returned. The buffer keeps its guard, so a test can look both at the text
// and at the bytes behind it.
struct FetchedText {
    int32_t code;
    std::vector<uint8_t> buf; /* size bytes and the guard */
    int32_t used;
    int64_t written;
    int64_t full;
};

/* size -1: no buffer. */
FetchedText text_fetch(const zpi_dtype_info& type, const std::vector<uint8_t>& src, int64_t size,
              const zpi_zone_info* zone, int16_t ctype = ZSQL_C_NCHAR)
{
    // The outputs start at -77, a value no test expects, so an output the dispatcher failed to set
    // stands out.
    FetchedText f{0, std::vector<uint8_t>(static_cast<size_t>(size < 0 ? 0 : size) + kTextGuard, kUnwritten),
              -77, -77, -77};
    // The converter is told the size without the guard, so any write into the guard is an overrun
    // the tests can see. A negative size passes a null pointer with length 0.
    f.code = zpi_dtype2ctype(&type, src.data(), static_cast<uint32_t>(src.size()), ctype,
                             size < 0 ? nullptr : f.buf.data(), size < 0 ? 0 : size, zone, 1,
                             &f.used, &f.written, &f.full);
    return f;
}

// Takes n bytes as they are, without stopping at a NUL, so a caller can include the terminator in
// the comparison. n must not exceed the buffer with its guard.
std::string text_of(const FetchedText& f, size_t n)
{
    return std::string(reinterpret_cast<const char*>(f.buf.data()), n);
}

std::vector<uint8_t> le32(int32_t v)
{
    return ziz_test::raw_bytes(v);
}

TEST(FetchText, CaseTable)
{
    const ziz_test::TextTableSection cases =
        ziz_test::read_tsv("tests/fixtures/convert/fetch_text.tsv");
    // The fields below are picked by position, so a table with other columns has to stop the test
    // before they are misread.
    ASSERT_EQ(cases.columns,
              (std::vector<std::string>{"label", "type", "length", "scale", "source", "app",
                                        "server", "utf16", "chk", "kind", "dwz", "size", "code",
                                        "dst", "used", "written", "full"}));
    for (const ziz_test::TextTableRow& row : cases.rows) {
        const std::vector<std::string>& f = row.fields;
        SCOPED_TRACE("line " + std::to_string(row.line) + ": " + f[0] + " app " + f[5] +
                     " server " + f[6] + " utf16 " + f[7] + " chk " + f[8] + " kind " + f[9] +
                     " size " + f[11]);
        const zpi_dtype_info type = ziz_test::dtype(static_cast<uint32_t>(std::stoul(f[1])),
                                                    static_cast<uint32_t>(std::stoul(f[2])),
                                                    static_cast<uint32_t>(std::stoul(f[3])));
        // A source is a decimal after "dec:", a lone "-" for no bytes at all, or hex.
        const std::vector<uint8_t> src = f[4].rfind("dec:", 0) == 0 ? dec_record(f[4].substr(4))
                                         : f[4] == "-"              ? std::vector<uint8_t>{}
                                                                    : from_hex(f[4]);
        ziz_test::ZoneBuilder zone;
        // Set ahead of the UTF-16 switch, which then replaces the application's code page for the
        // cases that ask for wide text.
        zone.code_pages(std::stoi(f[5]), std::stoi(f[6]));
        if (f[7] == "1")
            zone.local_code(PG_UTF16);
        zone.char_chk(static_cast<uint8_t>(std::stoi(f[8])))
            .client_kind(std::stoi(f[9]))
            .dec_with_zero(static_cast<uint8_t>(std::stoi(f[10])));

        const FetchedText got = text_fetch(type, src, std::stoll(f[11]), zone.get());
        EXPECT_EQ(got.code, std::stoi(f[12]));
        const std::vector<uint8_t> want = f[13] == "-" ? std::vector<uint8_t>{} : from_hex(f[13]);
        EXPECT_EQ(std::vector<uint8_t>(got.buf.begin(), got.buf.begin() + want.size()), want);
        // Whatever the expected bytes do not cover must still hold the preset, both the unused
        // part of the buffer and the guard. The table's dst therefore has to include the
        // terminator.
        for (size_t i = want.size(); i < got.buf.size(); ++i)
            ASSERT_EQ(got.buf[i], kUnwritten) << "byte " << i << " written";
        /* The dispatcher clears the outputs; an error leaves them so. */
        auto out = [](const std::string& s, int64_t whole) {
            // Reads an output column: "-" means the zero the dispatcher left, a negative number
            // means the whole source, and others stand for themselves. With a 6-byte source, a
            // used column of -1 expects 6.
            return s == "-" ? 0 : std::stoll(s) < 0 ? whole : std::stoll(s);
        };
        EXPECT_EQ(got.used, out(f[14], static_cast<int64_t>(src.size())));
        EXPECT_EQ(got.written, out(f[15], 0));
        EXPECT_EQ(got.full, out(f[16], 0));
    }
}

/* The outcomes an application meets most, spelled out. */
TEST(FetchText, NamedCases)
{
    ziz_test::ZoneBuilder zone;
    const zpi_dtype_info i32 = ziz_test::dtype(7, 4);
    // Five digits and the NUL need 6 bytes. With 5 the number is refused whole and the buffer
    // stays untouched, since a cut number would read as a different one.
    FetchedText f = text_fetch(i32, le32(12345), 5, zone.get());
    EXPECT_EQ(f.code, -70018);
    EXPECT_EQ(f.buf[0], kUnwritten);
    f = text_fetch(i32, le32(12345), 6, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(text_of(f, 6), std::string("12345", 6));
    // Both lengths leave out the NUL, though it occupies the sixth byte.
    EXPECT_EQ(f.written, 5);
    EXPECT_EQ(f.full, 5);

    ziz_test::ZoneBuilder kind7;
    // This kind of client gets number text cut instead of refused: four digits and the NUL fit in
    // 5 bytes, the code becomes 70004, and full still reports 5.
    kind7.client_kind(7);
    f = text_fetch(i32, le32(12345), 5, kind7.get());
    EXPECT_EQ(f.code, 70004);
    EXPECT_EQ(text_of(f, 5), std::string("1234", 5));
    EXPECT_EQ(f.full, 5);
    /* Too small even for the NUL: nothing written, the full length told. */
    f = text_fetch(i32, le32(12345), 0, kind7.get());
    EXPECT_EQ(f.code, 70004);
    EXPECT_EQ(f.buf[0], kUnwritten);
    EXPECT_EQ(f.full, 5);

    /* Size 0: character and binary data learn their length, number text
       is refused. */
    EXPECT_EQ(text_fetch(ziz_test::dtype_varchar(10), {'a', 'b'}, 0, zone.get()).code, 70004);
    EXPECT_EQ(text_fetch(ziz_test::dtype(17, 10), {0x01, 0xAB}, 0, zone.get()).code, 70004);
    EXPECT_EQ(text_fetch(i32, le32(1), 0, zone.get()).code, -70018);

    const zpi_dtype_info rowid = ziz_test::dtype(28, 12);
    const std::vector<uint8_t> rd(12, 0);
    // The text of a row id is 18 characters, so 19 bytes is the smallest buffer with room for the
    // NUL. Twelve zero bytes print as 18 times 'A'.
    EXPECT_EQ(text_fetch(rowid, rd, 18, zone.get()).code, -70018);
    f = text_fetch(rowid, rd, 19, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(text_of(f, 19), std::string(18, 'A') + '\0');

    ziz_test::ZoneBuilder wide;
    wide.local_code(PG_UTF16);
    const zpi_dtype_info bit = ziz_test::dtype(3, 1);
    // In UTF-16 the digit and the terminator take two bytes each, so 3 bytes are refused and 4 are
    // just enough.
    EXPECT_EQ(text_fetch(bit, {1}, 3, wide.get()).code, -70018);
    f = text_fetch(bit, {1}, 4, wide.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(std::vector<uint8_t>(f.buf.begin(), f.buf.begin() + 4),
              (std::vector<uint8_t>{'1', 0, 0, 0}));

    // Binary prints as two hex digits a byte and is cut between bytes. Of the 4 bytes one pair and
    // the NUL take 3, and the last cannot hold half a pair, so one source byte is used while full
    // tells all 4 digits.
    f = text_fetch(ziz_test::dtype(17, 10), {0x01, 0xAB}, 4, zone.get());
    EXPECT_EQ(f.code, 70004);
    EXPECT_EQ(text_of(f, 3), std::string("01", 3));
    EXPECT_EQ(f.full, 4);
    EXPECT_EQ(f.used, 1);
    f = text_fetch(ziz_test::dtype(17, 10), {0x01, 0xAB}, 5, zone.get());
    EXPECT_EQ(text_of(f, 5), std::string("01ab", 5));
}

/* UTF-8 server text into a GBK application. */
TEST(FetchText, CodePages)
{
    // Two characters of three bytes each in UTF-8, which take two bytes each in GBK.
    const std::vector<uint8_t> zhongwen = from_hex("e4b8ade69687");
    const zpi_dtype_info vc = ziz_test::dtype_varchar(20);
    ziz_test::ZoneBuilder zone;
    zone.code_pages(PG_GBK, PG_UTF8);
    // Four bytes would hold both GBK characters but not the NUL, so the second is dropped whole.
    // That leaves 2 bytes written from 3 source bytes, with a full length of 4.
    FetchedText f = text_fetch(vc, zhongwen, 4, zone.get());
    EXPECT_EQ(f.code, 70004);
    EXPECT_EQ(std::vector<uint8_t>(f.buf.begin(), f.buf.begin() + 3), from_hex("d6d000"));
    EXPECT_EQ(f.full, 4);
    EXPECT_EQ(f.written, 2);
    EXPECT_EQ(f.used, 3);

    // The second character now lacks its last byte. With the check on, the fetch fails and writes
    // nothing; with it off, the broken tail is dropped and the first character is returned as a
    // success.
    const std::vector<uint8_t> cut(zhongwen.begin(), zhongwen.end() - 1);
    zone.char_chk(1);
    f = text_fetch(vc, cut, 16, zone.get());
    EXPECT_EQ(f.code, -70037);
    EXPECT_EQ(f.buf[0], kUnwritten);
    zone.char_chk(0);
    f = text_fetch(vc, cut, 16, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(std::vector<uint8_t>(f.buf.begin(), f.buf.begin() + 3), from_hex("d6d000"));
    EXPECT_EQ(f.full, 2);
}

/* nul_term 0: text ends where it ends; number text still fits whole or
   is refused. */
TEST(FetchText, WithoutTerminator)
{
    ziz_test::ZoneBuilder zone;
    zone.nul_term(0);
    const zpi_dtype_info i32 = ziz_test::dtype(7, 4);
    // The same 5 bytes that were too small with a terminator now hold the number. buf[5] is the
    // first guard byte, so its preset shows that no NUL was added.
    FetchedText f = text_fetch(i32, le32(12345), 5, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(text_of(f, 5), "12345");
    EXPECT_EQ(f.buf[5], kUnwritten);
    EXPECT_EQ(text_fetch(i32, le32(12345), 4, zone.get()).code, -70018);
    // Character data is still cut when it does not fit, and the two letters fill the buffer with
    // nothing to mark their end; the caller has to go by the lengths.
    f = text_fetch(ziz_test::dtype_varchar(10), {'a', 'b', 'c'}, 2, zone.get());
    EXPECT_EQ(f.code, 70004);
    EXPECT_EQ(text_of(f, 2), "ab");
    EXPECT_EQ(f.buf[2], kUnwritten);
    // Four digits fill the buffer exactly and count as complete, where the same size with a
    // terminator gave a single pair and 70004.
    f = text_fetch(ziz_test::dtype(17, 10), {0x01, 0xAB}, 4, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(text_of(f, 4), "01ab");
    EXPECT_EQ(f.buf[4], kUnwritten);
    zone.local_code(PG_UTF16);
    f = text_fetch(i32, le32(7), 2, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(std::vector<uint8_t>(f.buf.begin(), f.buf.begin() + 3),
              (std::vector<uint8_t>{'7', 0, kUnwritten}));
}

/* Floating text follows FNUM2CHAR_MODE and the decimal character. */
TEST(FetchText, FloatingText)
{
    ziz_test::ZoneBuilder zone;
    const zpi_dtype_info dbl = ziz_test::dtype(11, 8);
    // The values in this test, 2.5, -0.125 and 0.5, are exact in binary, so their digits do not
    // hang on rounding.
    FetchedText f = text_fetch(dbl, ziz_test::raw_bytes(2.5), 16, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(text_of(f, 4), std::string("2.5", 4));
    zone.nls(',', '.');
    f = text_fetch(dbl, ziz_test::raw_bytes(-0.125), 16, zone.get());
    EXPECT_EQ(text_of(f, 7), std::string("-0,125", 7));
    f = text_fetch(ziz_test::dtype(10, 4), ziz_test::raw_bytes(0.5f), 16, zone.get());
    EXPECT_EQ(text_of(f, 4), std::string("0,5", 4));
    /* A DEC of the FLOAT form pads nothing. */
    zone.nls('.', ',').dec_with_zero(1);
    // The column asks for trailing zeros through dec_with_zero, yet 1.5 must come out with no
    // digit added.
    f = text_fetch(ziz_test::dtype(9, 0, 129), dec_record("1.5"), 16, zone.get());
    EXPECT_EQ(text_of(f, 4), std::string("1.5", 4));
}

// Builds the server record of a date-time value for use as a source. The fields are encoded
// without a check, so callers must pass a real date and time.
std::vector<uint8_t> time_rec(int32_t dtype, int32_t y, int32_t mo, int32_t d, int32_t h,
                              int32_t mi, int32_t s)
{
    zqtime t;
    zqtime_encode_without_check(&t, y, mo, d, h, mi, s, 0, ZQTIME_TZ_NONE);
    // The record's length depends on the type, so the buffer starts at the maximum and is trimmed
    // to the length the writer returns. The trimmed size is what text_fetch passes as the source
    // length.
    std::vector<uint8_t> rec(ZQTIME_REC_MAX_LEN, 0);
    const int32_t n = zqtime_write_to_rec4(nullptr, &t, dtype, rec.data(), 0, 0);
    rec.resize(static_cast<size_t>(n));
    return rec;
}

/* Date-time values print in their default forms; a TIMESTAMP WITH LOCAL
   TIME ZONE moves by the session's zone less the database's. */
TEST(FetchText, DateTimeAndIntervals)
{
    ziz_test::ZoneBuilder zone;
    // The date is 10 characters, so 11 bytes fit it with its NUL and 10 are refused.
    FetchedText f = text_fetch(ziz_test::dtype(14, 3), time_rec(14, 2024, 2, 29, 0, 0, 0), 11, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(text_of(f, 11), std::string("2024-02-29", 11));
    EXPECT_EQ(text_fetch(ziz_test::dtype(14, 3), time_rec(14, 2024, 2, 29, 0, 0, 0), 10, zone.get()).code,
              -70018);

    // Half past eleven at night on a leap day: moving it by 60 minutes changes the hour, the day
    // and the month at once.
    const std::vector<uint8_t> ts = time_rec(16, 2024, 2, 29, 23, 30, 0);
    f = text_fetch(ziz_test::dtype(16, 8, 0), ts, 40, zone.get());
    EXPECT_EQ(text_of(f, 20), std::string("2024-02-29 23:30:00", 20));
    zone.mut()->session_tz = 60;
    zone.mut()->db_tz = 0;
    // The scale 0x1000 marks the type with local time zone. The shift is 60 - 0 minutes, so 23:30
    // on 29 February becomes 00:30 on 1 March. The same record under scale 0 below must not move,
    // although the zones are still set.
    f = text_fetch(ziz_test::dtype(16, 8, 0x1000), ts, 40, zone.get());
    EXPECT_EQ(text_of(f, 20), std::string("2024-03-01 00:30:00", 20));
    f = text_fetch(ziz_test::dtype(16, 8, 0), ts, 40, zone.get());
    EXPECT_EQ(text_of(f, 20), std::string("2024-02-29 23:30:00", 20));

    // Minus fourteen months with the year field at zero and a qualifier of MONTH with leading
    // precision 2, which is what the printed MONTH(2) shows.
    interval_ym ym{0, -14, (IV_MONTH << 8) | (2 << 4)};
    std::vector<uint8_t> rec(IV_YM_REC_SIZE);
    zq_interval_ym_write_to_rec(&ym, rec.data());
    const zpi_dtype_info ym_type = ziz_test::dtype(20, 12, ym.interval_qua);
    f = text_fetch(ym_type, rec, 64, zone.get());
    EXPECT_EQ(f.code, 70000);
    const std::string ym_text = "INTERVAL -'14' MONTH(2)";
    EXPECT_EQ(text_of(f, ym_text.size() + 1), ym_text + '\0');
    EXPECT_EQ(f.full, static_cast<int64_t>(ym_text.size()));
    // The text is 23 characters, so a buffer of 23 lacks room for the NUL and the interval is
    // refused whole, like a number.
    EXPECT_EQ(text_fetch(ym_type, rec, static_cast<int64_t>(ym_text.size()), zone.get()).code, -70018);
}

/* Every class at every size from 0 to 40, 8-bit and UTF-16, refusing and
   cutting clients: nothing lands past the buffer, and what is written
   ends in its NUL. */
TEST(FetchText, SizeSweepWritesNothingPastTheBuffer)
{
    struct Src {
        zpi_dtype_info type;
        std::vector<uint8_t> bytes;
    };
    // The texts differ in length so that the limit falls at different sizes. The smallest 64-bit
    // integer takes 20 characters, and in UTF-16 with its NUL that is 42 bytes, so it fits at no
    // wide size tried here.
    const std::vector<Src> sources = {
        {ziz_test::dtype(3, 1), {1}},
        {ziz_test::dtype(7, 4), le32(-2147483647)},
        {ziz_test::dtype(8, 8), ziz_test::raw_bytes(INT64_MIN)},
        {ziz_test::dtype(9, 20, 5), dec_record("-12345678901234.56789")},
        {ziz_test::dtype(11, 8), ziz_test::raw_bytes(-1.0 / 3.0)},
        {ziz_test::dtype(17, 20), from_hex("00112233445566778899aabbccddeeff")},
        {ziz_test::dtype(28, 12), std::vector<uint8_t>(12, 0x5A)},
        {ziz_test::dtype_varchar(30), from_hex("e4b8ade69687616263e4b8ade69687")},
        {ziz_test::dtype(16, 8), time_rec(16, 1999, 12, 31, 23, 59, 59)},
    };
    // Two widths, two client kinds, nine sources and 41 sizes make 1476 fetches, each through a
    // new buffer.
    for (const bool wide : {false, true}) {
        for (const int32_t kind : {1, 7}) {
            for (const Src& s : sources) {
                ziz_test::ZoneBuilder zone;
                zone.client_kind(kind).code_pages(PG_GBK, PG_UTF8);
                if (wide)
                    zone.local_code(PG_UTF16);
                const int64_t unit = wide ? 2 : 1;
                for (int64_t size = 0; size <= 40; ++size) {
                    SCOPED_TRACE("type " + std::to_string(s.type.type) + " size " +
                                 std::to_string(size) + " wide " + std::to_string(wide) +
                                 " kind " + std::to_string(kind));
                    const FetchedText f = text_fetch(s.type, s.bytes, size, zone.get());
                    // Starts at the size the converter was told, so it covers the whole guard, and
                    // at size 0 the entire buffer.
                    for (size_t i = static_cast<size_t>(size); i < f.buf.size(); ++i)
                        ASSERT_EQ(f.buf[i], kUnwritten) << "guard byte " << i;
                    // The one refusal allowed is the one for lack of room, and it must leave the
                    // buffer as it was; a partly written value would fail here.
                    if (f.code < 0) {
                        EXPECT_EQ(f.code, -70018);
                        for (int64_t i = 0; i < size; ++i)
                            ASSERT_EQ(f.buf[static_cast<size_t>(i)], kUnwritten);
                        continue;
                    }
                    EXPECT_TRUE(f.code == 70000 || f.code == 70004) << f.code;
                    EXPECT_LE(f.written, f.full);
                    // Success and the cut warning are told apart by the lengths alone: 70000 goes
                    // with written equal to full, 70004 with less.
                    EXPECT_EQ(f.code == 70000, f.written == f.full);
                    // Not even a terminator fits, so the value can only be reported as cut.
                    // Skipping the rest keeps the NUL check from looking past the buffer.
                    if (size < unit) {
                        EXPECT_EQ(f.code, 70004);
                        continue;
                    }
                    // written leaves out the terminator, so one more unit must fit within size.
                    // The ASSERT also keeps the loop below inside the buffer; for wide text both
                    // bytes of the NUL are checked.
                    ASSERT_LE(f.written + unit, size);
                    for (int64_t i = 0; i < unit; ++i)
                        EXPECT_EQ(f.buf[static_cast<size_t>(f.written + i)], 0);
                }
            }
        }
    }
}

}  // namespace
