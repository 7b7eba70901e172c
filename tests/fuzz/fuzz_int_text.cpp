/* Integer text: arbitrary text through the blank-trimming reader. Its codes
   are the four it may answer (and the decimal reader's own behind an
   exponent letter); 109 comes exactly for blank text; more blanks
   and tabs around the text change nothing; a comma reader sees the same
   number once full stops and commas swap; and a plain number (sign, digits,
   one point) gives the value that an exact 128-bit reading rounds to. */
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "scalar/int_text.h"

namespace {

struct Reading {
    int32_t rc;
    int64_t v;
};

Reading read(const std::string& t, char point)
{
    Reading r{0, 99};
    r.rc = str2int64_with_blank(t.data(), static_cast<uint32_t>(t.size()), point, &r.v);
    return r;
}

/* The rounded value of [+-]digits[.digits] from 128-bit arithmetic; false
   when the text is not of that form. over is set beyond 64 bits. */
bool plain_reference(const std::string& t, int64_t* out, bool* over)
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
        if (i < t.size() && t[i] >= '5' && t[i] <= '9')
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
    const Reading r = read(text, '.');
    /* Only the exact decimal reader, behind an exponent letter, has codes
       of its own. */
    const bool exponent = text.find_first_of("Ee") != std::string::npos;
    FUZZ_CHECK(r.rc == 0 || r.rc == 109 || r.rc == -6102 || r.rc == -6128 ||
               (exponent && r.rc < 0));
    if (r.rc != 0)
        FUZZ_CHECK(r.v == 0);
    const bool blank = text.find_first_not_of(" \t") == std::string::npos;
    FUZZ_CHECK((r.rc == 109) == blank);

    const Reading padded = read(" \t" + text + "\t  ", '.');
    FUZZ_CHECK(padded.rc == r.rc && padded.v == r.v);

    std::string swapped = text;
    for (char& c : swapped)
        c = c == '.' ? ',' : c == ',' ? '.' : c;
    const Reading comma = read(swapped, ',');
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
    return 0;
}
