/* Tests of application values bound to server interval columns. The
   table of cases is worked out by scripts/conv_cases/interval.py from
   total nanoseconds; the interval structures are laid out here field by
   field and the records expected are built byte by byte, so that neither
   side comes from the code under test. */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "conv_builders.h"
#include "iv_case_fields.h"
#include "convert/cnvt_civ.h"
#include "convert/cnvt_funcs.h"
#include "scalar/interval.h"
#include "text_table.h"

namespace {

using ziz_test::kUnwritten;

/* Byte offset of each field of an interval code, in the order the case
   module lists them. */
std::vector<size_t> field_offsets(uint32_t code)
{
    // The same offsets serve different fields, so the code at the head of the structure decides
    // what the bytes mean. A code with offset 20 has 24 as well, and its case text needs a number
    // for both. The default serves 13, the highest code source_of passes.
    switch (code) {
    case 1: return {8};
    case 2: return {12};
    case 7: return {8, 12};
    case 3: return {8};
    case 4: return {12};
    case 5: return {16};
    case 6: return {20, 24};
    case 8: return {8, 12};
    case 9: return {8, 12, 16};
    case 10: return {8, 12, 16, 20, 24};
    case 11: return {12, 16};
    case 12: return {12, 16, 20, 24};
    default: return {16, 20, 24};
    }
}

// Builds the application's bytes for one case. C types 17 to 29 become a 28-byte structure: for
// type 27 and the text 1,5,30 the code 27 - 16 = 11 goes to offset 0, the 1 to offset 4, 5 to
// offset 12 and 30 to offset 16. Other types become one little-endian integer.
std::vector<uint8_t> source_of(int16_t ctype, const std::string& text)
{
    if (ctype >= 17 && ctype <= 29) {
        std::vector<uint8_t> b(28, 0);
        const uint32_t code = static_cast<uint32_t>(ctype - 16);
        ziz_test::put_le(b, 0, code, 4);
        b[4] = static_cast<uint8_t>(text[0] - '0');
        const std::vector<int64_t> v = ziz_test::comma_fields(text.substr(2));
        const std::vector<size_t> at = field_offsets(code);
        // A wrong count of numbers is reported as a failure, and the loop ends with the shorter
        // list so that it stays in bounds.
        EXPECT_EQ(v.size(), at.size()) << text;
        for (size_t i = 0; i < v.size() && i < at.size(); ++i)
            ziz_test::put_le(b, at[i], static_cast<uint64_t>(v[i]), 4);
        return b;
    }
    const int width = ctype == 1 || ctype == 2 ? 2 : ctype == 3 || ctype == 4 ? 4
                      : ctype == 8 || ctype == 9 ? 1 : 8;
    std::vector<uint8_t> b(static_cast<size_t>(width), 0);
    // Signed and unsigned parsing are kept apart so that 64-bit values above INT64_MAX can be
    // given too. A negative number keeps its low two's complement bytes: -1 at width 2 becomes ff
    // ff.
    const uint64_t v = text[0] == '-' ? static_cast<uint64_t>(std::stoll(text)) : std::stoull(text);
    ziz_test::put_le(b, 0, v, width);
    return b;
}

// Turns comma-separated numbers into consecutive 4-byte little-endian words: 3,7 becomes eight
// bytes with 3 at offset 0 and 7 at offset 4. Nothing is appended, so the text has to list the
// type word as well.
std::vector<uint8_t> record_of(const std::string& text)
{
    const std::vector<int64_t> v = ziz_test::comma_fields(text);
    std::vector<uint8_t> b(4 * v.size(), 0);
    for (size_t i = 0; i < v.size(); ++i)
        ziz_test::put_le(b, 4 * i, static_cast<uint64_t>(v[i]), 4);
    return b;
}

TEST(BindInterval, CaseTable)
{
    const ziz_test::TextTable t = ziz_test::read_text_table("tests/fixtures/convert/interval.tsv");
    const auto it = t.find("bind");
    ASSERT_NE(it, t.end());
    // The fields are read by position below, so a moved column must stop the test here.
    ASSERT_EQ(it->second.columns,
              (std::vector<std::string>{"label", "ctype", "source", "kind", "lead", "frac", "code",
                                        "record"}));
    ASSERT_GT(it->second.rows.size(), 400u);
    ziz_test::ZoneBuilder zone;
    for (const ziz_test::TextTableRow& row : it->second.rows) {
        const std::vector<std::string>& f = row.fields;
        SCOPED_TRACE(f[0] + ": C type " + f[1] + " '" + f[2] + "' into kind " + f[3] + "(" + f[4] +
                     "," + f[5] + ")");
        const int16_t ctype = static_cast<int16_t>(std::stoi(f[1]));
        const uint32_t kind = static_cast<uint32_t>(std::stoul(f[3]));
        // Kinds up to IV_MONTH go to the year-month class, the others to the day-time class. Their
        // lengths 12 and 24 are two or five 4-byte fields and the type word.
        const uint32_t cls = kind <= IV_MONTH ? NTYPE_INTERVAL_YM : NTYPE_INTERVAL_DT;
        const zpi_dtype_info type = ziz_test::dtype(
            cls, cls == NTYPE_INTERVAL_YM ? 12 : 24,
            iv_qua_make(kind, static_cast<uint32_t>(std::stoul(f[4])),
                        static_cast<uint32_t>(std::stoul(f[5]))));
        const std::vector<uint8_t> src = source_of(ctype, f[2]);
        // 32 bytes exceed the longest record, 24, so a write behind the record can be seen.
        std::vector<uint8_t> dst(32, kUnwritten);
        uint64_t written = 9, used = 9, taken = 9;
        const int32_t rc = zpi_ctype2dtype(src.data(), static_cast<int64_t>(src.size()), ctype,
                                           dst.data(), dst.size(), &type, zone.get(), &written,
                                           &used, &taken);
        EXPECT_EQ(rc, std::stoi(f[6]));
        // A dash means that no record is expected. The test goes by it and not by the return code,
        // so a row may expect a code other than OK and still have its record compared.
        if (f[7] == "-") {
            EXPECT_EQ(dst, std::vector<uint8_t>(32, kUnwritten));
            continue;
        }
        const std::vector<uint8_t> want = record_of(f[7]);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + static_cast<long>(want.size())),
                  want);
        EXPECT_EQ(dst[want.size()], kUnwritten);
        EXPECT_EQ(written, want.size());
        EXPECT_EQ(used, src.size());
        EXPECT_EQ(taken, src.size());
    }
}

/* Text is read by the column's own type word, up to 1,024 bytes. */
TEST(BindInterval, Text)
{
    ziz_test::ZoneBuilder zone;
    struct Case {
        const char* label;
        std::string text;
        uint32_t kind, lead, frac;
        int32_t code;
        std::vector<int32_t> fields;
    };
    // The text -1 02 has five characters, so the padded one is exactly 1,024 bytes; one more blank
    // makes 1,025, which is refused.
    const std::string pad(1024 - 5, ' ');
    // The sign reaches the lower fields too: -1 02 gives -1 and -2, and -0-5 keeps its minus on
    // the month although the year is 0. The fraction .25 at six digits is 250000.
    const std::vector<Case> cases = {
        {"day to hour", "-1 02", IV_DAY_TO_HOUR, 2, 0, ZPI_CNVT_OK, {-1, -2, 0, 0, 0}},
        {"year to month", "-0-5", IV_YEAR_TO_MONTH, 2, 0, ZPI_CNVT_OK, {0, -5}},
        {"second with fraction", "12.25", IV_SECOND, 2, 6, ZPI_CNVT_OK, {0, 0, 0, 12, 250000}},
        {"literal", "INTERVAL '3' DAY", IV_DAY, 2, 0, ZPI_CNVT_OK, {3, 0, 0, 0, 0}},
        {"1,024 bytes", pad + "-1 02", IV_DAY_TO_HOUR, 2, 0, ZPI_CNVT_OK, {-1, -2, 0, 0, 0}},
        {"1,025 bytes", pad + " -1 02", IV_DAY_TO_HOUR, 2, 0, ZPI_CNVT_BAD_STRING, {}},
        {"not an interval", "soon", IV_DAY, 2, 0, ZPI_CNVT_BAD_STRING, {}},
        {"month 12", "1-12", IV_YEAR_TO_MONTH, 2, 0, ZPI_CNVT_BAD_STRING, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool ym = c.kind <= IV_MONTH;
        const uint32_t qua = iv_qua_make(c.kind, c.lead, c.frac);
        const zpi_dtype_info type =
            ziz_test::dtype(ym ? NTYPE_INTERVAL_YM : NTYPE_INTERVAL_DT, ym ? 12 : 24, qua);
        std::vector<uint8_t> dst(32, kUnwritten);
        uint64_t written = 9, used = 9, taken = 9;
        EXPECT_EQ(zpi_ctype2dtype(c.text.data(), static_cast<int64_t>(c.text.size()),
                                  ZSQL_C_NCHAR, dst.data(), dst.size(), &type, zone.get(),
                                  &written, &used, &taken),
                  c.code);
        if (c.code != ZPI_CNVT_OK) {
            EXPECT_EQ(dst, std::vector<uint8_t>(32, kUnwritten));
            continue;
        }
        std::vector<uint8_t> want(4 * c.fields.size() + 4, 0);
        for (size_t i = 0; i < c.fields.size(); ++i)
            ziz_test::put_le(want, 4 * i, static_cast<uint32_t>(c.fields[i]), 4);
        ziz_test::put_le(want, 4 * c.fields.size(), qua, 4);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + static_cast<long>(want.size())),
                  want);
        EXPECT_EQ(written, want.size());
        EXPECT_EQ(used, c.text.size());
        EXPECT_EQ(taken, c.text.size());
    }
}

/* UTF-16 application text is brought into the local code page first; the
   1,024-byte bound holds after that conversion. */
TEST(BindInterval, Utf16Text)
{
    ziz_test::ZoneBuilder zone;
    zone.local_code(PG_UTF16);
    const zpi_dtype_info type =
        ziz_test::dtype(NTYPE_INTERVAL_DT, 24, iv_qua_make(IV_HOUR_TO_MINUTE, 3, 0));
    struct Case {
        std::string ascii;
        int32_t code;
    };
    // 1,018 blanks and six characters make 1,024, which pass although they take 2,048 bytes in
    // UTF-16; 1,025 are refused.
    for (const Case& c : {Case{"-100:30", ZPI_CNVT_OK},
                          Case{std::string(1018, ' ') + "100:30", ZPI_CNVT_OK},
                          Case{std::string(1019, ' ') + "100:30", ZPI_CNVT_BAD_STRING}}) {
        SCOPED_TRACE(std::to_string(c.ascii.size()) + " characters");
        std::vector<uint8_t> utf16;
        // For ASCII the little-endian UTF-16 form is the character followed by a zero byte.
        for (char ch : c.ascii) {
            utf16.push_back(static_cast<uint8_t>(ch));
            utf16.push_back(0);
        }
        std::vector<uint8_t> dst(32, kUnwritten);
        uint64_t written = 9, used = 9, taken = 9;
        EXPECT_EQ(zpi_ctype2dtype(utf16.data(), static_cast<int64_t>(utf16.size()), ZSQL_C_NCHAR,
                                  dst.data(), dst.size(), &type, zone.get(), &written, &used,
                                  &taken),
                  c.code);
        if (c.code != ZPI_CNVT_OK) {
            EXPECT_EQ(dst, std::vector<uint8_t>(32, kUnwritten));
            continue;
        }
        // The padded cases begin with a blank and count as positive. The sign applies to both
        // fields: -100:30 is -100 hours at offset 4 and -30 minutes at offset 8.
        const int32_t s = c.ascii[0] == '-' ? -1 : 1;
        std::vector<uint8_t> want(24, 0);
        ziz_test::put_le(want, 4, static_cast<uint32_t>(s * 100), 4);
        ziz_test::put_le(want, 8, static_cast<uint32_t>(s * 30), 4);
        ziz_test::put_le(want, 20, iv_qua_make(IV_HOUR_TO_MINUTE, 3, 0), 4);
        EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 24), want);
        EXPECT_EQ(written, 24u);
    }
}

/* The rounding step on its own: the divisor it reports and how far a
   carry runs for each leading unit. */
TEST(BindInterval, FractionRound)
{
    struct Case {
        int64_t in[5];
        int32_t prec;
        int32_t kind;
        int32_t code;
        int64_t out[5];
        int64_t divisor;
    };
    // At precision 3 the divisor is a million: 123456789 leaves 456789, below half, and goes down,
    // while 123500000 is exactly half and goes up. Where the fraction fills a whole second, the
    // divisor is 1 and the carry stops at the leading unit, so IV_SECOND ends at 60 seconds. A
    // fraction of 1000000000 is out of range and changes no field.
    const std::vector<Case> cases = {
        {{0, 0, 0, 10, 123456789}, 3, IV_SECOND, 0, {0, 0, 0, 10, 123000000}, 1000000},
        {{0, 0, 0, 10, 123500000}, 3, IV_SECOND, 0, {0, 0, 0, 10, 124000000}, 1000000},
        {{0, 0, 0, 10, 123456789}, 9, IV_SECOND, 0, {0, 0, 0, 10, 123456789}, 1},
        {{0, 0, 59, 59, 999999999}, 6, IV_SECOND, 0, {0, 0, 59, 60, 0}, 1},
        {{0, 0, 59, 59, 999999999}, 6, IV_MINUTE_TO_SECOND, 0, {0, 0, 60, 0, 0}, 1},
        {{0, 23, 59, 59, 999999999}, 6, IV_HOUR_TO_SECOND, 0, {0, 24, 0, 0, 0}, 1},
        {{4, 23, 59, 59, 999999999}, 0, IV_DAY_TO_SECOND, 0, {5, 0, 0, 0, 0}, 1},
        {{4, 23, 59, 58, 500000000}, 0, IV_DAY_TO_SECOND, 0, {4, 23, 59, 59, 0}, 1},
        {{0, 0, 0, 1, 1000000000}, 6, IV_SECOND, ZPI_CNVT_RANGE, {0, 0, 0, 1, 1000000000}, 0},
    };
    for (const Case& c : cases) {
        // The call rounds in place through the pointers, so it works on a copy and the case stays
        // intact for the failure message.
        int64_t f[5] = {c.in[0], c.in[1], c.in[2], c.in[3], c.in[4]};
        int64_t divisor = 0;
        EXPECT_EQ(zpi_fraction_round(&f[0], &f[1], &f[2], &f[3], &f[4], &divisor, c.prec, c.kind),
                  c.code);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f[i], c.out[i]) << i << " of " << c.in[3] << "." << c.in[4];
        EXPECT_EQ(divisor, c.divisor);
    }
}

}  // namespace
