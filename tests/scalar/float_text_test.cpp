/* Tests of floating-point text: the shortest digits against std::to_chars
   on millions of random bit patterns and against Python's repr, every
   special value, the compact form, the parser with its refusals, against
   strtod and against Python's correctly rounded float(), the special words
   and double-to-integer rounding at the 64-bit edges. */
#include "scalar/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "common/err_catalog.h"
#include "temp_dir.h"
#include "text_ref.h"
#include "text_table.h"

namespace {

// A fixed seed makes each run test the same values. Other tests add 1 to 4 to it to get different
// sequences, and failure messages that print the sum name the sequence to replay.
constexpr uint64_t kSeed = 20261216;

// Copying the bytes takes the bit pattern as it is. A cast of the number would convert its value,
// and a cast of the pointer would break the aliasing rule.
double from_bits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float from_bits32(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

/* The shortest text, checked to be terminated within the documented size
   (a double's or a float's). */
int32_t shortest_buf(char point, char* buf, double v)
{
    return zq_double_to_shortest_decimal_buf(point, buf, v);
}
// Overload chosen by the argument type, so that the template below reaches the printer of the
// right width. A float widened to double would need more digits: 0.1f would give
// 1.0000000149011612E-01 instead of 1E-01.
int32_t shortest_buf(char point, char* buf, float v)
{
    return zq_float_to_shortest_decimal_buf(point, buf, v);
}

template <typename T>
std::string shortest(T v, char point = '.')
{
    constexpr int32_t size =
        sizeof(T) == sizeof(double) ? ZQ_DOUBLE_SHORTEST_BUF_SIZE : ZQ_FLOAT_SHORTEST_BUF_SIZE;
    // Eight bytes more than the documented double size, so that a slightly overlong text still
    // lands inside the array and is reported by the length check.
    char buf[ZQ_DOUBLE_SHORTEST_BUF_SIZE + 8];
    // The nonzero filling leaves no accidental terminator: strlen can only stop at a NUL that the
    // printer wrote itself.
    std::memset(buf, 0x5A, sizeof buf);
    const int32_t n = shortest_buf(point, buf, v);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    // The length leaves out the terminator, so it must be strictly below the size for text and NUL
    // to fit together.
    EXPECT_LT(n, size);
    return std::string(buf, static_cast<size_t>(n));
}

/* The standard library's shortest scientific text with a capital E. */
template <typename T>
std::string reference(T v)
{
    char buf[64];
    // Without a precision argument to_chars gives the fewest digits that read back to the value,
    // and an exponent of at least two digits. It writes no terminator, so the string has to end at
    // r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    for (char& c : s) {
        if (c == 'e') {
            c = 'E';
        }
    }
    return s;
}

/* Random bit patterns cover every binade evenly; the finite ones are
   compared digit for digit and read back. */
TEST(FloatShortest, DoublesAgreeWithToCharsOnRandomBits)
{
    std::mt19937_64 rng(kSeed);
    int checked = 0;
    for (int i = 0; i < 2000000; ++i) {
        uint64_t bits = rng();
        /* Every eighth value is an integer or a short decimal, the paths that
           the bit patterns rarely reach. */
        if (i % 8 == 1) {
            bits = 0;
            // The shift by 0 to 63 places yields integers of very different lengths, not just huge
            // ones. A result of 0 is possible and is skipped further down.
            const double d = static_cast<double>(rng() >> (rng() % 64));
            std::memcpy(&bits, &d, sizeof d);
        } else if (i % 8 == 2) {
            // An integer below 100000000 divided by 1000 has at most three decimals: 12345678
            // becomes 12345.678.
            const double d = static_cast<double>(rng() % 100000000) / 1000.0;
            std::memcpy(&bits, &d, sizeof d);
        } else if (i % 8 == 3) {
            // The mask clears the 11 exponent bits and keeps the sign and the 52 fraction bits.
            bits &= 0x800FFFFFFFFFFFFFull; /* subnormal */
        }
        const double v = from_bits(bits);
        // These print as words or as a bare "0", which differ from the to_chars forms.
        // SpecialsAndWorkedForms covers them.
        if (!std::isfinite(v) || v == 0.0) {
            continue;
        }
        const std::string ours = shortest(v);
        ASSERT_EQ(ours, reference(v)) << "seed " << kSeed << " bits " << std::hex << bits;
        // Reading the text back is a second proof, separate from the digit comparison, that it
        // identifies exactly this double.
        double back = 0;
        std::from_chars(ours.data(), ours.data() + ours.size(), back);
        ASSERT_EQ(back, v) << ours;
        ++checked;
    }
    // Keeps the test from passing on skipped values. Only about one raw pattern in 2048 is
    // infinite or NaN, so far fewer than the 100000 allowed skips are expected.
    EXPECT_GT(checked, 1900000);
}

TEST(FloatShortest, FloatsAgreeWithToChars)
{
    std::mt19937 rng(kSeed);
    for (int i = 0; i < 2000000; ++i) {
        uint32_t bits = rng();
        if (i % 4 == 1) {
            // Every fourth pattern loses its 8 exponent bits and keeps its sign and 23 fraction
            // bits.
            bits &= 0x807FFFFFu; /* subnormal */
        }
        const float v = from_bits32(bits);
        if (!std::isfinite(v) || v == 0.0f) {
            continue;
        }
        ASSERT_EQ(shortest(v), reference(v)) << "seed " << kSeed << " bits " << std::hex << bits;
    }
    /* Every float of the binades around one, where short digit strings are
       densest. */
    for (uint32_t bits = 0x3F000000u; bits < 0x40000000u; bits += 17) {
        // The step of 17 takes nearly a million of the 16777216 patterns from 0.5 up to, but not
        // including, 2.0. As an odd step it still runs through all combinations of the low bits.
        ASSERT_EQ(shortest(from_bits32(bits)), reference(from_bits32(bits))) << std::hex << bits;
    }
}

/* Python's repr is a second, independent shortest-digit printer. */
TEST(FloatShortest, DoublesAgreeWithPythonRepr)
{
    std::mt19937_64 rng(kSeed + 1);
    std::vector<uint64_t> values;
    std::string input;
    // Counts accepted values rather than attempts, and adds to both the vector and the input text,
    // so that output line i belongs to values[i].
    while (values.size() < 200000) {
        const uint64_t bits = rng();
        const double v = from_bits(bits);
        if (!std::isfinite(v) || v == 0.0) {
            continue;
        }
        values.push_back(bits);
        char line[24];
        // Sixteen zero-padded hex digits, the newline and the terminator take 18 of the 24 bytes.
        // The script reads the digits as a big-endian double, which matches this
        // most-significant-first order.
        std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(bits));
        input += line;
    }
    ziz_test::TempDir dir;
    const std::string in = dir.write("values", input);
    // The script rewrites repr into the tested form. normalize() strips trailing zeros, and the
    // exponent of the first digit is exp + len(d) - 1. For 1.5 the digits are 15 and exp is -1, so
    // the exponent is 0 and the line is 1.5E+00; for 100.0 the digit is 1 and exp is 2, giving
    // 1E+02.
    const std::string script = dir.write("repr.py",
        "import struct, sys\n"
        "from decimal import Decimal\n"
        "out = []\n"
        "for line in open(sys.argv[1]):\n"
        "    v = struct.unpack('>d', bytes.fromhex(line.strip()))[0]\n"
        "    sign, digits, exp = Decimal(repr(v)).normalize().as_tuple()\n"
        "    d = ''.join(map(str, digits))\n"
        "    e = exp + len(d) - 1\n"
        "    s = ('-' if sign else '') + d[0] + ('.' + d[1:] if len(d) > 1 else '')\n"
        "    out.append(s + 'E' + ('-' if e < 0 else '+') + '%02d' % abs(e))\n"
        "open(sys.argv[2], 'w').write('\\n'.join(out) + '\\n')\n");
    const std::string out = dir.file("reprs");
    ziz_test::run_command("python3 " + script + " " + in + " " + out);
    const std::vector<std::string> lines = ziz_test::split_lines(ziz_test::read_file(out));
    // The results are matched by position, so the count must be right before any line is indexed.
    ASSERT_EQ(lines.size(), values.size()) << "python3 is needed for this test";
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(shortest(from_bits(values[i])), lines[i])
            << "seed " << kSeed + 1 << " bits " << std::hex << values[i];
    }
}

TEST(FloatShortest, SpecialsAndWorkedForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        char point;
        const char* text;
    };
    // NaN loses its sign, while zero and infinity keep theirs. The exponent carries a sign and at
    // least two digits. 1e23 lies exactly halfway between two doubles and reads as the one with
    // the even mantissa, so the printer may use the one-digit text only if it counts that boundary
    // as belonging to the value.
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), '.', "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), '.', "NaN"},
        {from_bits(0x7FF0000000000001ull), '.', "NaN"},  /* signalling */
        {inf, '.', "Inf"},
        {-inf, '.', "-Inf"},
        {0.0, '.', "0"},
        {-0.0, '.', "-0"},
        {1.5, '.', "1.5E+00"},
        {1.5, ',', "1,5E+00"},
        {100.0, '.', "1E+02"},
        {0.1, '.', "1E-01"},
        {-2.5e-10, '.', "-2.5E-10"},
        {1e22, '.', "1E+22"},
        {1e23, '.', "1E+23"},
        {9007199254740991.0, '.', "9.007199254740991E+15"},
        {9007199254740992.0, '.', "9.007199254740992E+15"},
        {std::numeric_limits<double>::max(), '.', "1.7976931348623157E+308"},
        {-std::numeric_limits<double>::max(), ',', "-1,7976931348623157E+308"},
        {std::numeric_limits<double>::min(), '.', "2.2250738585072014E-308"},
        {std::numeric_limits<double>::denorm_min(), '.', "5E-324"},
        {-std::numeric_limits<double>::denorm_min(), '.', "-5E-324"},
        {from_bits(0x000FFFFFFFFFFFFFull), '.', "2.225073858507201E-308"},
        {5e-310, '.', "5E-310"},
        {123456789012345680.0, '.', "1.2345678901234568E+17"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortest(c.v, c.point), c.text);
    }
    // The float forms follow the same rules with float precision. The smallest subnormal is about
    // 1.4E-45, yet 1E-45 is enough because no other float is nearer to it.
    EXPECT_EQ(shortest(std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(shortest(std::numeric_limits<float>::infinity()), "Inf");
    EXPECT_EQ(shortest(-std::numeric_limits<float>::infinity()), "-Inf");
    EXPECT_EQ(shortest(0.0f), "0");
    EXPECT_EQ(shortest(-0.0f), "-0");
    EXPECT_EQ(shortest(0.1f), "1E-01");
    EXPECT_EQ(shortest(1.5f, ','), "1,5E+00");
    EXPECT_EQ(shortest(std::numeric_limits<float>::max()), "3.4028235E+38");
    EXPECT_EQ(shortest(-std::numeric_limits<float>::denorm_min()), "-1E-45");
    EXPECT_EQ(shortest(16777216.0f), "1.6777216E+07");
}

/* Every power of ten and its neighbours, where the digit removal and the
   exact-bound cases meet. */
TEST(FloatShortest, PowersOfTenAndNeighbours)
{
    // No pattern has to be skipped in this loop: 10^-323 reads as bit pattern 2, so bits - 1 is
    // still above zero, and one step above 10^308 is still finite.
    for (int e = -323; e <= 308; ++e) {
        const double v = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (uint64_t b : {bits - 1, bits, bits + 1}) {
            ASSERT_EQ(shortest(from_bits(b)), reference(from_bits(b))) << e;
        }
    }
    // For floats 10^-45 rounds to bit pattern 1, so its lower neighbour is zero and is left out.
    for (int e = -45; e <= 38; ++e) {
        const float v = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (uint32_t b : {bits - 1, bits, bits + 1}) {
            if (from_bits32(b) == 0.0f) {
                continue; /* below the smallest subnormal: "0", checked elsewhere */
            }
            ASSERT_EQ(shortest(from_bits32(b)), reference(from_bits32(b))) << e;
        }
    }
}

// The value is passed as a double in both modes. is_double set to 0 asks for the digits of a
// float, so a widened 0.1f gives 1E-1; with 1 it shows the 16 digits 1.000000014901161E-1.
std::string compact(double v, int32_t is_double = 1, char point = '.')
{
    char buf[ZQ_DOU2CHAR_BUF_SIZE];
    const int32_t n = zq_dou2char_with_nls(is_double, point, buf, v);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    return std::string(buf, static_cast<size_t>(n));
}

TEST(FloatCompact, Forms)
{
    struct Case {
        double v;
        int32_t is_double;
        char point;
        const char* text;
    };
    // This form differs from the shortest one in several ways: zero is 0E0 without a sign, the
    // exponent has neither a plus nor padding, and a double gets at most 16 digits. The largest
    // double therefore ends in 2316 here and in 23157 in the shortest text. With is_double 0,
    // 123456789 is first the float 123456792, hence 1.2345679E8.
    const Case cases[] = {
        {0.0, 1, '.', "0E0"},
        {-0.0, 1, '.', "0E0"},
        {1.0, 1, '.', "1E0"},
        {1.5, 1, '.', "1.5E0"},
        {150.0, 1, '.', "1.5E2"},
        {0.001, 1, '.', "1E-3"},
        {-2.5e-10, 1, '.', "-2.5E-10"},
        {1e22, 1, '.', "1E22"},
        {1e100, 1, '.', "1E100"},
        {1.5, 1, ',', "1,5E0"},
        {0.1, 1, '.', "1E-1"},
        {static_cast<double>(0.1f), 0, '.', "1E-1"},
        {static_cast<double>(0.1f), 1, '.', "1.000000014901161E-1"},
        {1.0 / 3.0, 1, '.', "3.333333333333333E-1"},
        {std::numeric_limits<double>::max(), 1, '.', "1.797693134862316E308"},
        {-std::numeric_limits<double>::denorm_min(), 1, '.', "-4.940656458412465E-324"},
        {123456789.0, 0, '.', "1.2345679E8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(c.v, c.is_double, c.point), c.text) << c.v;
    }
    /* The C library's words for what has no digits. */
    EXPECT_EQ(compact(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(compact(-std::numeric_limits<double>::infinity(), 0), "-inf");
    EXPECT_EQ(compact(std::numeric_limits<double>::quiet_NaN()), "nan");
    char buf[ZQ_DOU2CHAR_BUF_SIZE];
    // The variant without a point argument uses the full stop. Its result 5 counts 2.5E0 without
    // the terminator.
    EXPECT_EQ(zq_dou2char(1, buf, 2.5), 5);
    EXPECT_STREQ(buf, "2.5E0");
}

/* The compact text keeps 16 digits, so it reads back within one part in
   10^15 of the value; the shape of every text is checked as well. */
TEST(FloatCompact, RandomValuesReadBack)
{
    std::mt19937_64 rng(kSeed + 2);
    for (int i = 0; i < 200000; ++i) {
        const double v = from_bits(rng());
        if (!std::isfinite(v) || v == 0.0) {
            continue;
        }
        const std::string t = compact(v);
        const size_t e = t.find('E');
        ASSERT_NE(e, std::string::npos) << t;
        // Zeros at the end of the mantissa must be gone, and with them a point that has no digits
        // left after it. Zero itself, whose mantissa is 0, was skipped above.
        ASSERT_NE(t[e - 1], '0') << t;
        ASSERT_NE(t[e - 1], '.') << t;
        ASSERT_NE(t[e + 1], '+') << t;
        // x is the index of the first exponent digit, behind a minus if there is one. A zero there
        // is allowed only as the whole exponent: 1.5E0 passes and 1.5E02 fails.
        const size_t x = t[e + 1] == '-' ? e + 2 : e + 1;
        ASSERT_TRUE(t[x] != '0' || t.size() == x + 1) << t;
        const double back = std::strtod(t.c_str(), nullptr);
        // Rounding to 16 digits moves the value by at most half a unit of the last one, which is
        // no more than 5 parts in 10^16, so the bound leaves room for the rounding of strtod.
        ASSERT_LE(std::fabs(back - v), std::fabs(v) * 1e-15) << t;
    }
}

struct Parsed {
    int32_t rc;
    double v;
};

Parsed parse(const std::string& text, int32_t check = 0, char point = '.')
{
    // The start value is one that no case expects, so a parser that reports success without
    // storing a number is noticed.
    Parsed p{0, -12345.0};
    p.rc = zq_double_from_char_with_nls(text.data(), static_cast<uint32_t>(text.size()), &p.v,
                                        check, point);
    return p;
}

TEST(FloatParse, Cases)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        int32_t check;
        char point;
        int32_t rc;
        double v;
    };
    // Rules that are easy to miss: a minus behind the exponent digits makes the exponent negative,
    // so 1e5- reads as 1e-5; 1e+ counts as exponent 0 while 1e is refused; a NUL inside the length
    // ends the text. An exponent of 1000 is accepted and 1001 is not. With check 0, 1e400 gives
    // infinity, yet 309 nines are an overflow error even then.
    const Case cases[] = {
        {"", 0, '.', ZQERR_TRY_CONVERT_EMPTY_STRING, 0.0},
        {" \t  ", 0, '.', ZQERR_TRY_CONVERT_EMPTY_STRING, 0.0},
        {"1.5", 0, '.', 0, 1.5},
        {"  -1.5\t ", 0, '.', 0, -1.5},
        {"+2", 0, '.', 0, 2.0},
        {"1,5", 0, ',', 0, 1.5},
        {"1.5", 0, ',', ZQERR_INVALID_NUMBER, 0},
        {"1e", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1e ", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"e1", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"-e1", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {".e1", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1.2.3", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1e2.5", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1e2e3", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1-2", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"12a", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1 2", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"-", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"+  ", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1e1001", 0, '.', ZQERR_INVALID_NUMBER, 0},
        {"1e1000", 0, '.', 0, inf},
        {"1e400", 0, '.', 0, inf},
        {"-1e400", 0, '.', 0, -inf},
        {"1e400", 1, '.', ZQERR_DATA_OVERFLOW, 0},
        {"-1e400", 1, '.', ZQERR_DATA_OVERFLOW, 0},
        {"1e-5-", 0, '.', 0, 1e-5},
        {"1e5-", 0, '.', 0, 1e-5},
        {"1e+", 0, '.', 0, 1.0},
        {"1e+5", 0, '.', 0, 1e5},
        {"2.5E-3", 0, '.', 0, 2.5e-3},
        {".5", 0, '.', 0, 0.5},
        {"5.", 0, '.', 0, 5.0},
        {"1e-400", 0, '.', 0, 0.0},
        {"0e400", 0, '.', 0, 0.0},      /* no zero times an infinite power */
        {"-0.0e999", 1, '.', 0, -0.0},
        {"0." + std::string(399, '0') + "1", 0, '.', 0, 0.0},
        {"45e-310", 0, '.', 0, 4.5e-309},
        {std::string("12\0ab", 5), 0, '.', 0, 12.0},
        {std::string(309, '9'), 0, '.', ZQERR_DATA_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text, c.check, c.point);
        EXPECT_EQ(p.rc, c.rc) << "'" << c.text << "'";
        // A refused text has only a filler in the v column, so the value is compared only for
        // codes that are not negative.
        if (c.rc >= 0 && p.rc == c.rc) {
            EXPECT_EQ(p.v, c.v) << "'" << c.text << "'";
            // 0.0 and -0.0 compare equal, so the sign needs its own check; -0.0e999 must keep its
            // minus.
            EXPECT_EQ(std::signbit(p.v), std::signbit(c.v)) << "'" << c.text << "'";
        }
    }
    // 308 nines are just under 10^308 and stay finite, so they pass even with check 1. One more
    // nine would exceed the largest double, about 1.8 times 10^308.
    const Parsed nines = parse(std::string(308, '9'), 1);
    EXPECT_EQ(nines.rc, 0);
    EXPECT_NEAR(nines.v / 1e308, 1.0, 1e-14);
    /* The infinity of an overflow reaches the caller also with check 1. */
    EXPECT_EQ(parse("-1e400", 1).v, -inf);
    double v = 0;
    // The variant without a point argument reads the full stop as the decimal point.
    EXPECT_EQ(zq_double_from_char("7.25", 4, &v, 0), 0);
    EXPECT_EQ(v, 7.25);
    /* The length bounds the text: no byte after it is read. */
    EXPECT_EQ(zq_double_from_char("3.5x", 3, &v, 0), 0);
    EXPECT_EQ(v, 3.5);
}

/* Up to 15 digits and 9 fraction digits the accumulation is exact and one
   division by an exact power rounds once, as strtod does. */
TEST(FloatParse, ExactRangeAgreesWithStrtod)
{
    std::mt19937_64 rng(kSeed + 3);
    for (int i = 0; i < 200000; ++i) {
        // Below 10^15 the digits fit in the 53 bits of a double, and the divisor is at most 10^9,
        // which is exact as well.
        const uint64_t mantissa = rng() % 1000000000000000ull;
        const int frac = static_cast<int>(rng() % 10);
        std::string digits = std::to_string(mantissa);
        if (frac > 0) {
            // Pads with zeros until a digit stands in front of the point. For mantissa 7 and three
            // fraction digits, 7 becomes 0007 and then 0.007.
            digits.insert(0, static_cast<size_t>(std::max(0, frac + 1 - static_cast<int>(digits.size()))), '0');
            digits.insert(digits.size() - static_cast<size_t>(frac), ".");
        }
        if (rng() % 2 == 0) {
            digits.insert(0, "-");
        }
        const Parsed p = parse(digits);
        ASSERT_EQ(p.rc, 0) << digits;
        ASSERT_EQ(p.v, std::strtod(digits.c_str(), nullptr)) << "seed " << kSeed + 3 << " " << digits;
    }
}

/* Every text of the case table reads as Python's float() reads it: the
   correctly rounded double, halves to even, down into the subnormals and
   up to the edge of the range, with the table's codes. */
TEST(FloatParse, CaseTableAgreesWithPython)
{
    // The path is relative, so the test has to run from the directory that holds tests.
    const ziz_test::TextTable table = ziz_test::read_text_table("tests/fixtures/convert/float_parse.tsv");
    const ziz_test::TextTableSection& cases = table.at("parse");
    // A table that was cut short would otherwise pass with hardly a case tried.
    ASSERT_GT(cases.rows.size(), 100u);
    for (const ziz_test::TextTableRow& r : cases.rows) {
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + r.fields[0]);
        // Field 1 is the text, 2 the decimal point, 3 the check flag, 4 the expected code and 5
        // the expected value, where a lone minus means that there is no value to compare.
        const Parsed p = parse(r.fields[1], std::stoi(r.fields[3]), r.fields[2][0]);
        ASSERT_EQ(p.rc, std::stoi(r.fields[4]));
        if (r.fields[5] == "-") {
            continue;
        }
        const double want = std::strtod(r.fields[5].c_str(), nullptr);
        EXPECT_EQ(p.v, want) << r.fields[5];
        EXPECT_EQ(std::signbit(p.v), std::signbit(want));
    }
}

/* The shortest text of any double reads back to that double exactly, and
   a digit string of any length reads as strtod reads it. */
TEST(FloatParse, LongTextsAgreeWithStrtod)
{
    std::mt19937_64 rng(kSeed + 4);
    for (int i = 0; i < 100000; ++i) {
        // The mask clears the sign and the lowest exponent bit. The exponent can then not be all
        // ones, so infinity and NaN cannot occur and only zero has to be skipped.
        const double v = from_bits(rng() & 0x7FEFFFFFFFFFFFFFull);
        if (v == 0.0) {
            continue;
        }
        const std::string t = shortest(v);
        const Parsed p = parse(t);
        ASSERT_EQ(p.rc, 0) << t;
        ASSERT_EQ(p.v, v) << "seed " << kSeed + 4 << " " << t;
        std::string digits = std::to_string(rng() % 9 + 1);
        // With the leading digit this makes 17 to 76 digits, more than a double can hold, so the
        // parser has to round correctly instead of just accumulating.
        const int n = static_cast<int>(rng() % 60) + 16;
        for (int k = 0; k < n; ++k) {
            digits += static_cast<char>('0' + rng() % 10);
        }
        // Exponents from -380 to 319 push some texts past both ends of the range. With check 0
        // those must still return 0 and give the same infinity or zero as strtod.
        digits += "e" + std::to_string(static_cast<int>(rng() % 700) - 380);
        const Parsed q = parse(digits);
        ASSERT_EQ(q.rc, 0) << digits;
        ASSERT_EQ(q.v, std::strtod(digits.c_str(), nullptr)) << "seed " << kSeed + 4 << " " << digits;
    }
}

TEST(FloatSpecial, WordsBothWays)
{
    struct Case {
        const char* text;
        uint32_t length;
        int32_t rc;
        double v;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The length decides, not the terminator: infinity cut to 3 characters is inf, while inf with
    // length 4 takes in the NUL and is refused. Case does not matter, a minus is allowed and a
    // plus is not.
    const Case cases[] = {
        {"inf", 3, 0, inf},          {"INF", 3, 0, inf},         {"Infinity", 8, 0, inf},
        {"-inf", 4, 0, -inf},        {"-INFINITY", 9, 0, -inf},  {"inf", 4, 100, 0},
        {"infinity", 3, 0, inf},     {"+inf", 4, 100, 0},        {"nanx", 4, 100, 0},
        {"in", 2, 100, 0},           {"-infinit", 8, 100, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(zq_double_special_from_str(1, c.text, c.length, &v), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(v, c.v) << c.text;
        }
        // With the first argument 0 the words are not recognised at all, not even those that
        // succeeded just before.
        EXPECT_EQ(zq_double_special_from_str(0, c.text, c.length, &v), ZQ_DOUBLE_NOT_SPECIAL);
    }
    double nan = 0;
    ASSERT_EQ(zq_double_special_from_str(1, "NaN", 3, &nan), 0);
    uint64_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    // NaN is unequal to itself, so the bits are compared: a positive quiet NaN with no payload.
    EXPECT_EQ(bits, 0x7FF8000000000000ull);

    struct Out {
        double v;
        int32_t rc;
        const char* text;
    };
    // NaN is spelled Nan here, unlike the NaN of the shortest printer. Ordinary numbers, zero
    // included, are turned down.
    const Out outs[] = {
        {inf, 0, "Inf"}, {-inf, 0, "-Inf"}, {std::numeric_limits<double>::quiet_NaN(), 0, "Nan"},
        {1.0, 100, "untouched"}, {0.0, 100, "untouched"},
    };
    for (const Out& o : outs) {
        char buf[16] = "untouched";
        uint32_t n = 99;
        EXPECT_EQ(zq_double_special_to_str(1, buf, &n, o.v), o.rc);
        EXPECT_STREQ(buf, o.text);
        // A refusal must leave the length at its start value 99, just as it leaves the buffer.
        EXPECT_EQ(n, o.rc == 0 ? std::strlen(o.text) : 99u);
        std::strcpy(buf, "untouched");
        EXPECT_EQ(zq_double_special_to_str(0, buf, &n, o.v), ZQ_DOUBLE_NOT_SPECIAL);
        EXPECT_STREQ(buf, "untouched");
    }
}

TEST(FloatToInt, RoundingAndRange)
{
    struct Case {
        double v;
        int32_t round;
        int32_t rc;
        int64_t out;
    };
    // Round 1 takes halves away from zero and round 0 cuts the fraction off. 0.49999999999999994
    // is the largest double below one half; adding 0.5 to it in floating point gives 1.0, so
    // rounding by a plain addition would return 1 instead of 0. At the edges 2^63 is refused and
    // -2^63 fits, while 9223372036854774784 is the largest double below 2^63.
    const Case cases[] = {
        {2.5, 1, 0, 3},
        {-2.5, 1, 0, -3},
        {2.4, 1, 0, 2},
        {2.5, 0, 0, 2},
        {-2.9, 0, 0, -2},
        {0.49999999999999994, 1, 0, 0},
        {-0.5, 1, 0, -1},
        {4503599627370495.5, 1, 0, 4503599627370496},
        {1e19, 0, ZQERR_DATA_OVERFLOW, 0},
        {1e19, 1, ZQERR_DATA_OVERFLOW, 0},
        {9223372036854775808.0, 0, ZQERR_DATA_OVERFLOW, 0},
        {-9223372036854775808.0, 0, 0, std::numeric_limits<int64_t>::min()},
        {-9223372036854775808.0, 1, 0, std::numeric_limits<int64_t>::min()},
        {9223372036854774784.0, 1, 0, 9223372036854774784},
        {-9223372036854777856.0, 0, ZQERR_DATA_OVERFLOW, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, ZQERR_DATA_OVERFLOW, 0},
        {std::numeric_limits<double>::infinity(), 1, ZQERR_DATA_OVERFLOW, 0},
        {-std::numeric_limits<double>::infinity(), 0, ZQERR_DATA_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        // A refused value must set the result to 0, so the output is compared after failures too,
        // and 77 shows a missing store.
        int64_t out = 77;
        EXPECT_EQ(dou2int64(c.round, &out, c.v), c.rc) << c.v << " round " << c.round;
        EXPECT_EQ(out, c.out) << c.v << " round " << c.round;
    }
}

}  // namespace
