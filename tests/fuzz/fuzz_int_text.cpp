/* Integer text: arbitrary text through the blank-trimming reader. Its codes
   are the four it may answer (and the decimal reader's own behind an
   exponent letter); 109 comes exactly for blank text; more blanks
   and tabs around the text change nothing; a comma reader sees the same
   number once full stops and commas swap; and a plain number (sign, digits,
   one point) gives the value that an exact 128-bit reading rounds to.
   The direct reader cuts that number toward zero instead and tells the
   sign; the comparison route agrees with the rounding one; the
   text-to-double reader ignores trailing blanks and stays near strtod. */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "types/int_text.h"

namespace {

struct Reading {
    int32_t rc;
    int64_t v;
};

Reading read_int(const std::string& t, char point)
{
    Reading r{0, 99};
    r.rc = str2int64_with_blank(t.data(), static_cast<uint32_t>(t.size()), point, &r.v);
    return r;
}

/* The rounded value of [+-]digits[.digits] from 128-bit arithmetic; false
   when the text is not of that form. over is set beyond 64 bits. */
bool plain_reference(const std::string& t, int64_t* out, bool* over, bool round = true)
{
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        neg = t[i++] == '-';
    __int128 m = 0;
    bool big = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        m = m * 10 + (t[i] - '0');
        if (m > (static_cast<__int128>(1) << 64))
            big = true, m = static_cast<__int128>(1) << 64;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (round && i < t.size() && t[i] >= '5' && t[i] <= '9')
            ++m;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
    }
    if (i != t.size() || t.empty() || (t.size() == 1 && (t[0] == '+' || t[0] == '-')))
        return false;
    const __int128 v = neg ? -m : m;
    *over = big || v > INT64_MAX || v < INT64_MIN;
    *out = *over ? 0 : static_cast<int64_t>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Reading r = read_int(text, '.');
    /* Only the exact decimal reader, behind an exponent letter, has codes
       of its own. */
    const bool exponent = text.find_first_of("Ee") != std::string::npos;
    FUZZ_CHECK(r.rc == 0 || r.rc == 109 || r.rc == -6102 || r.rc == -6128 ||
               (exponent && r.rc < 0));
    if (r.rc != 0)
        FUZZ_CHECK(r.v == 0);
    const bool blank = text.find_first_not_of(" \t") == std::string::npos;
    FUZZ_CHECK((r.rc == 109) == blank);

    const Reading padded = read_int(" \t" + text + "\t  ", '.');
    FUZZ_CHECK(padded.rc == r.rc && padded.v == r.v);

    std::string swapped = text;
    for (char& c : swapped)
        c = c == '.' ? ',' : c == ',' ? '.' : c;
    const Reading comma = read_int(swapped, ',');
    FUZZ_CHECK(comma.rc == r.rc && comma.v == r.v);

    const size_t b = text.find_first_not_of(" \t");
    const size_t e = text.find_last_not_of(" \t");
    int64_t want = 0;
    bool over = false;
    if (!blank && plain_reference(text.substr(b, e - b + 1), &want, &over)) {
        if (over)
            FUZZ_CHECK(r.rc == -6102);
        else
            FUZZ_CHECK(r.rc == 0 && r.v == want);
    }

    /* The direct reader on the bare text. */
    int64_t dv = 99;
    char sign = 0;
    const auto n = static_cast<uint32_t>(text.size());
    const int32_t low = str2int64_directly_low(text.data(), n, '.', &dv, &sign);
    FUZZ_CHECK(low == 0 || low == 100 || low == 114 || low == -6128 || low == -6164 ||
               low == -6165);
    FUZZ_CHECK(sign == '+' || sign == '-');
    if (low != 0 && low != 114)
        FUZZ_CHECK(dv == 0);
    bool dover = false;
    int64_t dwant = 0;
    if (!blank && text.find_first_of(" \t") == std::string::npos &&
        plain_reference(text, &dwant, &dover, false)) {
        if (dover)
            FUZZ_CHECK(low == (text[0] == '-' ? -6165 : -6164));
        else
            FUZZ_CHECK((low == 0 || low == 114) && dv == dwant);
    }
    const int32_t direct = str2int64_directly(text.data(), n, '.', &dv, &sign);
    if (low != 100)
        FUZZ_CHECK(direct == low);
    if (direct < 0)
        FUZZ_CHECK(dv == 0);

    /* The comparison route rounds as the plain one and marks fractions. */
    int32_t code = 0;
    int32_t cmp_code = 0;
    const int64_t plain = nstr_to_lint64(text.data(), n, &code);
    const int64_t cmp = nstr_to_lint64_for_cmp(text.data(), n, '.', &cmp_code);
    FUZZ_CHECK(cmp == plain);
    FUZZ_CHECK(cmp_code == code || (code == 0 && cmp_code == 101));
    if (cmp_code != 0 && cmp_code != 101)
        FUZZ_CHECK(cmp == 0);

    /* Text to double. */
    double d = 7;
    const int32_t drc = nstr_to_digit(text.data(), n, &d);
    FUZZ_CHECK(drc == 0 || drc == 109 || drc == -6102 || drc == -6128);
    if (drc != 0)
        FUZZ_CHECK(d == 0);
    else
        FUZZ_CHECK(std::isfinite(d));
    double padded_d = 7;
    const std::string spaced = text + "   ";
    FUZZ_CHECK(nstr_to_digit(spaced.data(), n + 3, &padded_d) == drc);
    FUZZ_CHECK(padded_d == d || (std::isnan(padded_d) && std::isnan(d)));
    if (drc == 0 && text.size() <= 16 &&
        text.find_first_not_of("+-0123456789.") == std::string::npos) {
        const double ref = std::strtod(text.c_str(), nullptr);
        FUZZ_CHECK(std::fabs(d - ref) <= 1e-12 * std::fabs(ref));
    }
    return 0;
}
