/* Tests of the client's text helpers: the numeric structure to and from
   text (with Python's decimal module as the reference), floating-point text
   by mode (beside std::to_chars), hexadecimal text, interval literals and
   the fraction cut. */
#include "client/zpi_helpers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "temp_dir.h"
#include "text_ref.h"

namespace {

// Builds the structure from parts, with sign 1 for positive and 0 for negative. The value bytes go
// least significant first, so {0x39, 0x30} is 0x3039 = 12345. The zero initialisation makes the
// bytes after the given ones zero. The copy has no bound of its own: callers must pass no more
// bytes than val holds.
zpi_numeric make_numeric(uint8_t precision, int8_t scale, uint8_t sign,
                         std::vector<uint8_t> bytes)
{
    zpi_numeric n{};
    n.precision = precision;
    n.scale = scale;
    n.sign = sign;
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(n.val, bytes.data(), bytes.size());
    }
    return n;
}

/* The value bytes of a decimal magnitude, computed apart from the code
   under test by long division of the digit string. */
std::vector<uint8_t> helper_bytes_of(std::string digits)
{
    std::vector<uint8_t> out(ZPI_NUMERIC_VAL_LEN, 0);
    // Each pass divides the whole digit string by 256; the remainder is the next byte, lowest
    // first, and the quotient feeds the next pass. "1234" gives remainder 210 (0xD2) and quotient
    // "4", then remainder 4, then zeros. A magnitude of 2^128 or more would lose its high part
    // without notice.
    for (size_t k = 0; k < out.size(); ++k) {
        uint32_t rem = 0;
        std::string q;
        for (char c : digits) {
            const uint32_t cur = rem * 10 + static_cast<uint32_t>(c - '0');
            // The remainder carried in is at most 255, so cur is at most 2559 and the quotient at
            // most 9: one character is enough.
            q += static_cast<char>('0' + cur / 256);
            rem = cur % 256;
        }
        out[k] = static_cast<uint8_t>(rem);
        const size_t nz = q.find_first_not_of('0');
        // Dropping leading zeros shortens the later passes. An all-zero quotient must become "0",
        // because substr with npos would throw.
        digits = nz == std::string::npos ? "0" : q.substr(nz);
    }
    return out;
}

// Takes the structure by value because the conversion writes the precision back into it. A failure
// comes back as the error code in text, so that a case table can hold expected texts and expected
// codes in one column.
std::string numeric_text(zpi_numeric n, int32_t* rc = nullptr)
{
    char text[ZPI_NUMERIC_TEXT_MAX];
    const int32_t r = zpi_numeric_to_string(&n, text);
    if (rc != nullptr) {
        *rc = r;
    }
    // The buffer starts uninitialised, so it is read only after a success.
    return r == ZPI_EC_SUCCESS ? std::string(text) : std::to_string(r);
}

TEST(ZpiNumeric, ToString)
{
    struct Case {
        uint8_t precision;
        int8_t scale;
        uint8_t sign;
        std::vector<uint8_t> bytes;
        const char* want;
    };
    // This is 2^128 - 1, the value of sixteen 0xFF bytes. The string needs a name because the
    // table keeps its c_str() pointer, which would dangle if it came from a temporary.
    const std::string max128 = "340282366920938463463374607431768211455";
    // The scale places the point: 12345 with scale 2 is "123.45", and 5 with scale 3 is filled up
    // to "0.005". The bytes {0x0F, 0x27} are 0x270F = 9999, so scale 4 gives "-0.9999". The last
    // two rows are refusals, each with its own code: a precision above 38, and a scale larger than
    // a nonzero precision.
    const Case cases[] = {
        {0, 2, 1, {0x39, 0x30}, "123.45"},
        {0, 2, 0, {0x39, 0x30}, "-123.45"},
        {0, 3, 1, {5}, "0.005"},
        {0, 0, 1, {}, "0"},
        {0, 2, 1, {}, "0.00"},
        {38, 0, 1, std::vector<uint8_t>(16, 0xFF), max128.c_str()},
        /* precision 2 reads one byte: 0x39 = 57, the 0x30 is not part of it */
        {2, 0, 1, {0x39, 0x30}, "57"},
        /* precision 5 reads three bytes: 0x0186A0 = 100000 */
        {5, 1, 1, {0xA0, 0x86, 0x01, 0x77}, "10000.0"},
        {4, 4, 0, {0x0F, 0x27}, "-0.9999"},
        /* a negative scale neither appends nor removes digits */
        {10, -2, 1, {42}, "42"},
        {39, 0, 1, {1}, "-70006"},
        {4, 5, 1, {1}, "-70007"},
    };
    for (const Case& c : cases) {
        // The int casts matter for the message: an 8-bit integer would be streamed as a character.
        EXPECT_EQ(numeric_text(make_numeric(c.precision, c.scale, c.sign, c.bytes)), c.want)
            << "precision " << int(c.precision) << " scale " << int(c.scale);
    }
    // Called directly, not through numeric_text, whose by-value parameter would hide the change to
    // the caller's structure.
    zpi_numeric n = make_numeric(0, 2, 1, {0x39, 0x30});
    char text[ZPI_NUMERIC_TEXT_MAX];
    ASSERT_EQ(zpi_numeric_to_string(&n, text), ZPI_EC_SUCCESS);
    EXPECT_EQ(n.precision, 38) << "precision 0 is written back as 38";
}

TEST(ZpiNumeric, BytesPerPrecision)
{
    /* 10^p - 1 needs ceil(p * log2(10) / 8) bytes; checked from the
       limits of each byte count. */
    long double limit = 1;
    for (int p = 1; p <= 38; ++p) {
        limit *= 10;
        int want = 0;
        // Counts the base-256 digits of 10^p - 1: for p = 3, 999 goes to 3 and then 0, which is
        // two bytes. For large p the subtraction of 1 can vanish in rounding, but the count holds,
        // since no power of ten in this range lies next to a power of 256.
        for (long double v = limit - 1; v >= 1; v = std::floor(v / 256)) {
            ++want;
        }
        EXPECT_EQ(s_NumericBytesPerPrec[p - 1], want) << "precision " << p;
    }
    // The table is indexed by precision minus one, so these entries are precisions 37 and 38. Both
    // need the sixteenth byte, as fifteen bytes reach only about 1.3 * 10^36.
    EXPECT_EQ(s_NumericBytesPerPrec[36], 16);
    EXPECT_EQ(s_NumericBytesPerPrec[37], 16);
}

TEST(ZpiNumeric, FromString)
{
    // Precision and scale are inputs here, set in the structure before the call. A null magnitude
    // marks a row that must fail, for which nothing but the return code is checked.
    struct Case {
        const char* text;
        int16_t length;
        uint8_t precision;
        int8_t scale;
        int32_t rc;
        uint8_t sign;
        const char* magnitude;
    };
    // Surplus fraction digits are cut, not rounded: "99.999" at scale 2 gives 9999. Missing ones
    // are filled with zeros and count towards the precision: "12.3" at scale 2 becomes 1230, which
    // fits precision 4 but fails at 3. Leading zeros do not count, so "0001" fits precision 1.
    const Case cases[] = {
        {"  -12.345  ", ZPI_NTS, 10, 2, ZPI_EC_SUCCESS, 0, "1234"},
        {"  -12.345  ", ZPI_NTS, 10, 0, ZPI_EC_SUCCESS, 0, "12"},
        /* Scale 0 keeps no fraction digit but still reads them: an exponent
           form is no number, not its first digit. */
        {"12.3x", ZPI_NTS, 10, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"1.2345679e+08", ZPI_NTS, 38, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"12.3x", ZPI_NTS, 10, 2, ZPI_EC_GENERAL, 0, nullptr},
        {"0001", ZPI_NTS, 1, 0, ZPI_EC_SUCCESS, 1, "1"},
        {"12", ZPI_NTS, 1, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"+5", ZPI_NTS, 0, 0, ZPI_EC_SUCCESS, 1, "5"},
        {"-0", ZPI_NTS, 0, 0, ZPI_EC_SUCCESS, 0, "0"},
        {"\t\a 7\r\n", ZPI_NTS, 3, 0, ZPI_EC_SUCCESS, 1, "7"},
        {"12.3", ZPI_NTS, 5, 2, ZPI_EC_SUCCESS, 1, "1230"},
        {"12.3", ZPI_NTS, 4, 2, ZPI_EC_SUCCESS, 1, "1230"},
        {"12.3", ZPI_NTS, 3, 2, ZPI_EC_GENERAL, 0, nullptr},
        {"9.9", ZPI_NTS, 3, 2, ZPI_EC_SUCCESS, 1, "990"},
        {"0.12345", ZPI_NTS, 2, 2, ZPI_EC_SUCCESS, 1, "12"},
        {".5", ZPI_NTS, 3, 2, ZPI_EC_SUCCESS, 1, "50"},
        {"5.", ZPI_NTS, 3, 2, ZPI_EC_SUCCESS, 1, "500"},
        {"99.999", ZPI_NTS, 4, 2, ZPI_EC_SUCCESS, 1, "9999"},
        {"123456", 3, 5, 0, ZPI_EC_SUCCESS, 1, "123"},
        {"340282366920938463463374607431768211455", ZPI_NTS, 0, 0, ZPI_EC_SUCCESS, 1,
         "340282366920938463463374607431768211455"},
        /* one more needs a seventeenth byte */
        {"340282366920938463463374607431768211456", ZPI_NTS, 0, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"1.2.3", ZPI_NTS, 5, 2, ZPI_EC_GENERAL, 0, nullptr},
        {"1 2", ZPI_NTS, 5, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"", ZPI_NTS, 5, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"   ", ZPI_NTS, 5, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"-", ZPI_NTS, 5, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"--1", ZPI_NTS, 5, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"1e5", ZPI_NTS, 5, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"12", 0, 5, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"12", ZPI_NTS, 54, 0, ZPI_EC_GENERAL, 0, nullptr},
        {"12", ZPI_NTS, 2, 3, ZPI_EC_GENERAL, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The sign 7 and the 0xEE bytes are filler that no good result contains, so a sign left
        // unset or high value bytes not cleared will show up below.
        zpi_numeric n = make_numeric(c.precision, c.scale, 7, std::vector<uint8_t>(16, 0xEE));
        const int32_t rc = zpi_string_to_numeric(c.text, c.length, &n);
        ASSERT_EQ(rc, c.rc) << "'" << c.text << "' (" << int(c.precision) << ", "
                            << int(c.scale) << ")";
        if (c.magnitude == nullptr) {
            continue;
        }
        EXPECT_EQ(n.sign, c.sign) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(n.val, n.val + 16), helper_bytes_of(c.magnitude)) << c.text;
        // Precision 0 is a default that is written back as 53 in this direction, whereas
        // zpi_numeric_to_string writes back 38.
        EXPECT_EQ(n.precision, c.precision == 0 ? 53 : c.precision) << c.text;
    }
}

/* Random values of 1 to 38 digits with random scales, printed by Python's
   decimal module from the unscaled magnitude, must give the same text, and
   that text must read back to the same bytes. */
TEST(ZpiNumeric, AgreesWithPythonDecimal)
{
    // A fixed seed keeps the runs repeatable, and it is printed on failure. The generator's
    // sequence is set by the C++ standard, and reducing it with % avoids the distribution classes,
    // whose results differ between libraries.
    constexpr uint32_t kSeed = 20261216;
    std::mt19937_64 rng(kSeed);
    struct Run {
        std::string digits;
        int scale;
        int sign;
    };
    std::vector<Run> runs;
    std::string input;
    for (int i = 0; i < 400; ++i) {
        // Digits number 1 to 38 and the scale is 0 to 38, so no run exceeds the precision of 38
        // used below. Leading zeros can occur, and both sides must drop them: "007" with scale 2
        // is "0.07".
        const int n_digits = 1 + static_cast<int>(rng() % 38);
        std::string d;
        for (int k = 0; k < n_digits; ++k) {
            d += static_cast<char>('0' + rng() % 10);
        }
        // Braced initialisers are evaluated left to right, so the scale is drawn before the sign
        // on every compiler.
        runs.push_back({d, static_cast<int>(rng() % 39), static_cast<int>(rng() % 2)});
        input += d + " " + std::to_string(runs.back().scale) + " " +
                 std::to_string(runs.back().sign) + "\n";
    }
    ziz_test::TempDir dir;
    const std::string in = dir.write("runs", input);
    // The context precision is raised because Python's default of 28 digits would round longer
    // values in scaleb. The minus sign is put on as text, so a zero magnitude with sign 0 is
    // expected to print with its minus.
    const std::string script = dir.write("ref.py",
        "import sys\n"
        "from decimal import Decimal, getcontext\n"
        "getcontext().prec = 100\n"
        "out = []\n"
        "for line in open(sys.argv[1]):\n"
        "    d, s, sign = line.split()\n"
        "    v = Decimal(int(d)).scaleb(-int(s))\n"
        "    t = format(v, '.%df' % int(s))\n"
        "    out.append(('-' if sign == '0' else '') + t)\n"
        "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n");
    const std::string out = dir.file("want");
    ziz_test::run_command("python3 " + script + " " + in + " " + out);
    const std::vector<std::string> lines = ziz_test::split_lines(ziz_test::read_file(out));
    // This must stop the test, since the loop below indexes lines by run number and a failed
    // script would leave too few.
    ASSERT_EQ(lines.size(), runs.size()) << "python3 is needed for this test";
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        const zpi_numeric n = make_numeric(38, static_cast<int8_t>(r.scale),
                                           static_cast<uint8_t>(r.sign), helper_bytes_of(r.digits));
        ASSERT_EQ(numeric_text(n), lines[i]) << "seed " << kSeed << " digits " << r.digits
                                             << " scale " << r.scale;
        // The sign 9 is neither valid value, so a sign that the call leaves alone fails the last
        // check. The scale is the one used for printing, so reading back cuts no digits.
        zpi_numeric back = make_numeric(38, static_cast<int8_t>(r.scale), 9, {});
        ASSERT_EQ(zpi_string_to_numeric(lines[i].c_str(), ZPI_NTS, &back), ZPI_EC_SUCCESS)
            << lines[i];
        EXPECT_EQ(std::vector<uint8_t>(back.val, back.val + 16), helper_bytes_of(r.digits)) << lines[i];
        EXPECT_EQ(back.sign, lines[i][0] == '-' ? 0 : 1) << lines[i];
    }
}

TEST(ZpiNumberText, DigitChecks)
{
    struct Case {
        const char* text;
        int32_t length;
        int32_t valid;
        int32_t has_fraction;
    };
    // A fraction counts only if a nonzero digit follows the point within the given length: "1.05"
    // has none at length 3, where the text ends at "1.0", and has one at length 4. Empty text
    // passes the digit check.
    const Case cases[] = {
        {"5236", 4, 1, 0},
        {"52a6", 4, 0, 0},
        {"52a6", 2, 1, 0},
        {"", 0, 0, 0},
        {"12", 0, 1, 0},
        {"12.50", 5, 0, 1},
        {"12.00", 5, 0, 0},
        {"12.", 3, 0, 0},
        {"1.05", 3, 0, 0},
        {"1.05", 4, 0, 1},
        {".7", 2, 0, 1},
        {"5236", ZPI_NTS, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zpi_is_valid_num_str(c.text, c.length), c.valid) << c.text << " " << c.length;
        if (c.length >= 0) {
            EXPECT_EQ(zpi_has_dec_fraction(c.text, c.length), c.has_fraction)
                << c.text << " " << c.length;
        }
    }
    EXPECT_EQ(zpi_is_valid_num_str(nullptr, 3), 0);
    // Covers each byte value; those from 128 up turn negative where char is signed and must still
    // not pass as digits.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(zpi_is_char_digit(static_cast<char>(c)), c >= '0' && c <= '9' ? 1 : 0) << c;
    }
}

TEST(ZpiNumberText, Xtoa)
{
    struct Case {
        uint64_t value;
        uint32_t base;
        int32_t negative;
        const char* want;
    };
    const Case cases[] = {
        {0, 10, 0, "0"},
        {255, 16, 0, "ff"},
        {255, 2, 0, "11111111"},
        {35, 36, 0, "z"},
        {1234, 10, 1, "-1234"},
        {UINT64_MAX, 10, 0, "18446744073709551615"},
        {UINT64_MAX, 16, 0, "ffffffffffffffff"},
        {static_cast<uint64_t>(INT64_MIN), 10, 1, "-9223372036854775808"},
        {7, 1, 0, ""},
        {7, 37, 0, ""},
    };
    for (const Case& c : cases) {
        // Room for the longest result, 64 binary digits, with a sign and the NUL.
        char text[80];
        // The table holds the magnitude, but a negative number is passed as its two's complement
        // bits: for 1234 that is 2^64 - 1234, which must print as "-1234". INT64_MIN is its own
        // negation in these bits. Bases outside 2 to 36 give an empty string.
        zpi_xtoa(c.negative ? 0 - c.value : c.value, text, c.base, c.negative);
        EXPECT_STREQ(text, c.want) << c.value << " base " << c.base;
    }
}

// Also checks on each call that the returned length equals the text's length without the NUL. A
// size above 64 would overstate the local buffer.
std::string double_text(int32_t mode, double v, char dec = '.', int32_t size = 64)
{
    char text[64];
    const int32_t n = zpi_double_to_char(mode, text, size, dec, v);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(text)));
    return text;
}

TEST(ZpiFloatText, ModeOneTrimsTheExponentForm)
{
    struct Case {
        double value;
        const char* want;
    };
    // An exponent of zero is dropped along with a bare ".0", so 1 prints as "1". When the exponent
    // stays, one digit is kept after the point, as in "1.0E+02". The long value shows the limit of
    // 16 significant digits.
    const Case cases[] = {
        {100, "1.0E+02"},
        {1, "1"},
        {1.5, "1.5"},
        {1.0E10, "1.0E+10"},
        {1.5E-7, "1.5E-07"},
        {0, "0"},
        {-2.25, "-2.25"},
        {-1.0E-300, "-1.0E-300"},
        {123456789012345678.0, "1.234567890123457E+17"},
        {0.1, "1.0E-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(double_text(1, c.value), c.want) << c.value;
    }
    EXPECT_EQ(double_text(1, 1.5, ','), "1,5");
    EXPECT_EQ(double_text(1, 1.5E-7, ','), "1,5E-07");
    /* cut to size - 1 with the NUL */
    EXPECT_EQ(double_text(1, 1.5E-7, '.', 4), "1.5");

    char text[32];
    // 0.1f is about 0.100000001 when widened to double, so the expected text holds only if the
    // float form rounds to fewer digits.
    ASSERT_GT(zpi_float_to_char(1, text, sizeof text, '.', 0.1f), 0);
    EXPECT_STREQ(text, "1.0E-01");
    ASSERT_GT(zpi_float_to_char(1, text, sizeof text, '.', 3.0f), 0);
    EXPECT_STREQ(text, "3");
}

TEST(ZpiFloatText, CharFormat)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Trailing zeros go only after a point: "100.000" becomes "100", but "100" keeps its zeros. A
    // zero exponent of either sign is removed, and a mantissa without a point is left as it is.
    const Case cases[] = {
        {"1.000000000000000E+02", "1.0E+02"},
        {"1.500000000000000E+00", "1.5"},
        {"-1.000000000000000E+00", "-1"},
        {"1.250000000000000E-00", "1.25"},
        {"9.990000000000000E+100", "9.99E+100"},
        {"2.500", "2.5"},
        {"100.000", "100"},
        {"100", "100"},
        {"7E+05", "7E+05"},
    };
    for (const Case& c : cases) {
        char buf[64];
        // The function edits its argument in place, so each literal is copied to a writable buffer
        // first.
        std::strcpy(buf, c.in);
        EXPECT_EQ(zpi_double_char_format(buf), static_cast<int32_t>(std::strlen(c.out))) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(ZpiFloatText, SpecialValuesInEveryMode)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The special texts are the same in all four modes, and the decimal character plays no part in
    // them.
    for (int32_t mode : {0, 1, 2, 3}) {
        EXPECT_EQ(double_text(mode, std::nan("")), "Nan") << mode;
        EXPECT_EQ(double_text(mode, inf), "Inf") << mode;
        EXPECT_EQ(double_text(mode, -inf), "-Inf") << mode;
        char text[16];
        EXPECT_EQ(zpi_float_to_char(mode, text, sizeof text, ',', std::nanf("")), 3);
        EXPECT_STREQ(text, "Nan");
        EXPECT_EQ(zpi_float_to_char(mode, text, sizeof text, ',', -INFINITY), 4);
        EXPECT_STREQ(text, "-Inf");
    }
}

TEST(ZpiFloatText, ModeZeroIsGcvtStyle)
{
    struct Case {
        double value;
        const char* want;
    };
    // A double gets up to 15 significant digits, as 1/3 shows, while the float below gets 8. Large
    // values switch to a lowercase exponent, unlike mode 1.
    const Case cases[] = {
        {100, "100"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0E20, "1e+20"},
        {1.0 / 3, "0.333333333333333"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(double_text(0, c.value), c.want) << c.value;
    }
    EXPECT_EQ(double_text(0, 2.5, ','), "2,5");
    char text[16];
    EXPECT_EQ(zpi_float_to_char(0, text, sizeof text, '.', 1.0f / 3), 10);
    EXPECT_STREQ(text, "0.33333334");
    // With a size of 0 there is no room even for the NUL, and the reported length is 0.
    EXPECT_EQ(zpi_double_to_char(0, text, 0, '.', 1.0), 0);
}

/* The digits of the shortest text equal those of std::to_chars, and the
   text reads back to the same value. */
TEST(ZpiFloatText, ModeTwoIsShortest)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns spread the values over the whole exponent range, both signs and now
        // and then a subnormal, which evenly drawn numbers would hardly reach.
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || v == 0) {
            continue;
        }
        char ref[64];
        const auto r = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::scientific);
        // std::to_chars writes no NUL, so the end pointer sets the length.
        const std::string ref_text(ref, r.ptr);
        // Only the part before the exponent is compared, because the two spell the exponent
        // differently. A wrong exponent is caught by the exact read-back comparison instead.
        const std::string ref_digits = ref_text.substr(0, ref_text.find('e'));
        const std::string ours = double_text(2, v);
        ASSERT_EQ(std::strtod(ours.c_str(), nullptr), v) << ours;
        const std::string our_digits = ours.substr(0, ours.find('E'));
        ASSERT_EQ(our_digits, ref_digits) << ours << " vs " << ref_text;

        float f;
        // The float takes the low 32 bits of the same draw. It needs its own reference from the
        // float overload, since the shortest text that identifies a float is usually shorter than
        // that of the same value as a double.
        uint32_t fbits = static_cast<uint32_t>(bits);
        std::memcpy(&f, &fbits, sizeof f);
        if (!std::isfinite(f) || f == 0) {
            continue;
        }
        char text[64];
        zpi_float_to_char(2, text, sizeof text, '.', f);
        const auto rf = std::to_chars(ref, ref + sizeof ref, f, std::chars_format::scientific);
        const std::string fref(ref, rf.ptr);
        ASSERT_EQ(std::strtof(text, nullptr), f) << text;
        ASSERT_EQ(std::string(text).substr(0, std::string(text).find('E')),
                  fref.substr(0, fref.find('e')));
    }
    EXPECT_EQ(double_text(2, 1.5, ','), "1,5E+00");
}

TEST(ZpiHexText, BinaryToChar)
{
    struct Case {
        const char* bytes;
        int64_t length;
        int64_t size;
        int32_t nul;
        int32_t rc;
        const char* text;
    };
    // The size includes the NUL when nul is 1: two bytes need 5 characters with it and 4 without.
    // A byte is written as a whole pair or not at all, so size 3 without a NUL gives "0a" and
    // leaves one character unused.
    const Case cases[] = {
        {"\x0a\xff", 2, 5, 1, ZPI_EC_SUCCESS, "0aff"},
        {"\x0a\xff", 2, 4, 1, ZPI_EC_STR_TRUNC, "0a"},
        {"\x0a\xff", 2, 4, 0, ZPI_EC_SUCCESS, "0aff"},
        {"\x0a\xff", 2, 3, 0, ZPI_EC_STR_TRUNC, "0a"},
        {"\x0a\xff", 2, 2, 1, ZPI_EC_STR_TRUNC, ""},
        {"\x0a\xff", 2, 0, 1, ZPI_EC_STR_TRUNC, ""},
        {"AB", ZPI_NTS, 8, 1, ZPI_EC_SUCCESS, "4142"},
        {"", 0, 1, 1, ZPI_EC_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        char text[16];
        // Zero filling lets the rows without a NUL be read as strings, and makes a write past the
        // given size visible.
        std::memset(text, 0, sizeof text);
        int64_t out = -1;
        const int32_t rc = zpi_binary_to_char(reinterpret_cast<const uint8_t*>(c.bytes), c.length,
                                              text, c.size, c.nul, &out);
        EXPECT_EQ(rc, c.rc) << c.text << " size " << c.size;
        EXPECT_EQ(std::string(text), c.text) << "size " << c.size;
        // On truncation the count is what was written, not what the full text would need.
        EXPECT_EQ(out, static_cast<int64_t>(std::strlen(c.text))) << "size " << c.size;
        EXPECT_EQ(text[c.size > 0 ? c.size : 0], '\0') << "nothing past the text size";
    }
}

TEST(ZpiHexText, CharToBinary)
{
    struct Case {
        const char* text;
        int64_t size;
        int32_t rc;
        std::vector<uint8_t> bytes;
    };
    // An odd number of digits is read as if a zero stood in front: "0xABC" gives 0A BC and "0a0"
    // gives 00 A0. With size 0 the call succeeds before looking at the text, so even "0G" is
    // accepted.
    const Case cases[] = {
        {"0xABC", 8, ZPI_EC_SUCCESS, {0x0A, 0xBC}},
        {"0XabCD", 8, ZPI_EC_SUCCESS, {0xAB, 0xCD}},
        {"A", 8, ZPI_EC_SUCCESS, {0x0A}},
        {"0a0", 8, ZPI_EC_SUCCESS, {0x00, 0xA0}},
        {"deadbeef", 2, ZPI_EC_STR_TRUNC, {0xDE, 0xAD}},
        {"0x", 8, ZPI_EC_SUCCESS, {}},
        {"", 8, ZPI_EC_SUCCESS, {}},
        {"0G", 8, ZPI_EC_ILLEGAL_CHAR, {}},
        {"12 3", 8, ZPI_EC_ILLEGAL_CHAR, {}},
        {"x12", 8, ZPI_EC_ILLEGAL_CHAR, {}},
        {"0G", 0, ZPI_EC_SUCCESS, {}},
    };
    for (const Case& c : cases) {
        uint8_t buf[8];
        std::memset(buf, 0x55, sizeof buf);
        int64_t out = -1;
        EXPECT_EQ(zpi_char_to_binary(c.text, ZPI_NTS, buf, c.size, &out), c.rc) << c.text;
        // The count may still be -1 after a failure; the guard keeps the range from running
        // backwards.
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + (out > 0 ? out : 0)), c.bytes) << c.text;
        // For the illegal rows this looks at the first byte, so "12 3" must be refused before its
        // good pair "12" is stored.
        EXPECT_EQ(buf[c.bytes.size()], 0x55) << c.text << ": nothing written past the bytes";
    }
    /* the length bounds the text */
    uint8_t buf[4];
    int64_t out = 0;
    EXPECT_EQ(zpi_char_to_binary("12zz", 2, buf, sizeof buf, &out), ZPI_EC_SUCCESS);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(buf[0], 0x12);
}

TEST(ZpiHexText, RoundTrip)
{
    std::mt19937 rng(3);
    for (int len = 0; len < 64; ++len) {
        std::vector<uint8_t> bytes(static_cast<size_t>(len));
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(rng());
        }
        std::vector<char> text(static_cast<size_t>(2 * len + 1));
        int64_t n = 0;
        ASSERT_EQ(zpi_binary_to_char(bytes.data(), len, text.data(),
                                     static_cast<int64_t>(text.size()), 1, &n),
                  ZPI_EC_SUCCESS);
        // The extra byte keeps the buffer non-empty at length 0, where the size would otherwise be
        // 0 and the data pointer possibly null.
        std::vector<uint8_t> back(static_cast<size_t>(len) + 1);
        int64_t m = 0;
        // The length reported by the first call is passed on, so this direction does not depend on
        // the NUL.
        ASSERT_EQ(zpi_char_to_binary(text.data(), n, back.data(),
                                     static_cast<int64_t>(back.size()), &m),
                  ZPI_EC_SUCCESS);
        ASSERT_EQ(m, len);
        back.resize(static_cast<size_t>(len));
        EXPECT_EQ(back, bytes);
    }
}

TEST(ZpiIntervalText, EveryKind)
{
    struct Case {
        uint32_t kind;
        uint32_t sign;
        uint32_t a, b, c, d, frac;
        const char* want;
    };
    // The kind picks the fields: a is years or days, b months or hours, c minutes, d seconds. The
    // fraction is in billionths and is cut to six digits, so 999999999 prints as .999999.
    // Single-field kinds are not padded, while hours, minutes and seconds in combined forms get
    // two digits; a leading hour of 25 is printed as given.
    const Case cases[] = {
        {1, 0, 12, 0, 0, 0, 0, "interval '12' year"},
        {2, 1, 0, 7, 0, 0, 0, "interval -'7' month"},
        {3, 0, 5, 0, 0, 0, 0, "interval '5' day"},
        {4, 0, 0, 9, 0, 0, 0, "interval '9' hour"},
        {5, 1, 0, 0, 30, 0, 0, "interval -'30' minute"},
        {6, 0, 0, 0, 0, 4, 5000, "interval '4.000005' second"},
        {7, 0, 3, 11, 0, 0, 0, "interval '3-11' year to month"},
        {8, 0, 2, 5, 0, 0, 0, "interval '2 05' day to hour"},
        {9, 0, 2, 5, 7, 0, 0, "interval '2 05:07' day to minute"},
        {10, 1, 3, 4, 5, 6, 7000, "interval -'3 04:05:06.000007' day to second"},
        {11, 0, 0, 25, 9, 0, 0, "interval '25:09' hour to minute"},
        {12, 0, 0, 1, 2, 3, 999999999, "interval '01:02:03.999999' hour to second"},
        {13, 1, 0, 0, 2, 3, 123456789, "interval -'02:03.123456' minute to second"},
        {3, 0, 4000000000u, 0, 0, 0, 0, "interval '4000000000' day"},
    };
    for (const Case& c : cases) {
        // The cast is required, since brace initialisation refuses to narrow a 32-bit variable to
        // 16 bits.
        const zpi_cinterval iv{c.kind, static_cast<int16_t>(c.sign), 0, c.a, c.b, c.c, c.d, c.frac};
        char text[ZPI_CINTERVAL_TEXT_MAX];
        ASSERT_EQ(zpi_cinterval_to_char(&iv, text), ZPI_EC_SUCCESS) << c.want;
        EXPECT_STREQ(text, c.want);
    }
    char text[ZPI_CINTERVAL_TEXT_MAX];
    // The values just outside the valid kinds 1 to 13, and the largest one.
    for (uint32_t kind : {0u, 14u, 0xFFFFFFFFu}) {
        const zpi_cinterval iv{kind, 0, 0, 1, 1, 1, 1, 0};
        EXPECT_EQ(zpi_cinterval_to_char(&iv, text), ZPI_EC_INVALID_INTERVAL_TYPE) << kind;
    }
    // 1000000000 billionths is a whole second, the first fraction out of range; it is refused, not
    // carried into the seconds.
    const zpi_cinterval big{6, 0, 0, 0, 0, 0, 1, 1000000000u};
    EXPECT_EQ(zpi_cinterval_to_char(&big, text), ZPI_EC_DATA_OUT_OF_RANGE);
    /* The sign is a 16-bit flag: whatever the padding behind it holds. */
    const zpi_cinterval junk_pos{1, 0, 0xFFFF, 12, 0, 0, 0, 0};
    ASSERT_EQ(zpi_cinterval_to_char(&junk_pos, text), ZPI_EC_SUCCESS);
    EXPECT_STREQ(text, "interval '12' year");
    const zpi_cinterval junk_neg{1, 1, 0xABCD, 12, 0, 0, 0, 0};
    ASSERT_EQ(zpi_cinterval_to_char(&junk_neg, text), ZPI_EC_SUCCESS);
    EXPECT_STREQ(text, "interval -'12' year");
}

TEST(ZpiTruncMsec, ByPrecision)
{
    const uint32_t ns = 123456789;
    // Indexed by precision. The result is the leading p of nine digits, that is ns / 10^(9 - p),
    // not padded back to nine: precision 4 gives 123456789 / 100000 = 1234.
    const uint32_t want[] = {0, 1, 12, 123, 1234, 12345, 123456, 1234567, 12345678, 123456789};
    for (int32_t p = 0; p <= 9; ++p) {
        EXPECT_EQ(zpi_trunc_msec(ns, p), want[p]) << p;
    }
    // A precision above nine returns the value unchanged instead of scaling it up.
    EXPECT_EQ(zpi_trunc_msec(ns, 12), ns);
}

}  // namespace
