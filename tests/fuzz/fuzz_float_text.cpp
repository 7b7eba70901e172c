/* Floating-point text: arbitrary text through the parser (its codes are the
   four it may answer, a comma reader sees the same number as a point
   reader once the two characters swap, and every accepted text gives
   exactly what strtod makes of its normalised digits), and the first eight bytes
   as a double through the shortest and compact printers, whose texts read
   back to the value. */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "scalar/float_text.h"

namespace {

/* The accepted text of a number normalised to "DIGITSeEXP" for strtod:
   the mantissa's digits without the decimal character, and the exponent
   less the fraction digits, negative when a "-" follows the exponent
   letter anywhere; the text ends at a NUL. */
std::string normalised(const std::string& t, char point)
{
    std::string digits;
    bool negative = false;
    bool in_exp = false;
    bool exp_negative = false;
    bool seen_point = false;
    long exponent = 0;
    long fraction = 0;
    for (char c : t) {
        if (c == '\0')
            break;
        if (c >= '0' && c <= '9') {
            if (in_exp) {
                exponent = exponent * 10 + (c - '0');
            } else {
                digits += c;
                fraction += seen_point ? 1 : 0;
            }
        } else if (c == point && !in_exp) {
            seen_point = true;
        } else if (c == 'e' || c == 'E') {
            in_exp = true;
        } else if (c == '-') {
            (in_exp ? exp_negative : negative) = true;
        }
    }
    if (digits.empty())
        digits = "0";
    return std::string(negative ? "-" : "") + digits + "e" +
           std::to_string((exp_negative ? -exponent : exponent) - fraction);
}

void check_parse(const std::string& text)
{
    const auto n = static_cast<uint32_t>(text.size());
    double v = 0;
    const int32_t rc = zq_double_from_char_with_nls(text.data(), n, &v, 1, '.');
    FUZZ_CHECK(rc == 0 || rc == 109 || rc == -6128 || rc == -6102);
    if (rc == 0 || rc == 109) {
        FUZZ_CHECK(!std::isnan(v) && !std::isinf(v));
    }
    if (rc == 109) {
        FUZZ_CHECK(v == 0.0);
        FUZZ_CHECK(text.find_first_not_of(" \t") == std::string::npos);
    }

    std::string swapped = text;
    for (char& c : swapped) {
        if (c == '.')
            c = ',';
        else if (c == ',')
            c = '.';
    }
    double w = 0;
    const int32_t rc2 = zq_double_from_char_with_nls(swapped.data(), n, &w, 1, ',');
    FUZZ_CHECK(rc2 == rc);
    if (rc == 0)
        FUZZ_CHECK(std::memcmp(&v, &w, sizeof v) == 0);

    /* Correctly rounded: exactly what strtod makes of the same number. */
    if (rc == 0) {
        const std::string n = normalised(text, '.');
        const double ref = std::strtod(n.c_str(), nullptr);
        FUZZ_CHECK(std::memcmp(&v, &ref, sizeof v) == 0);
    }
}

void check_print(double d)
{
    char buf[ZQ_DOUBLE_SHORTEST_BUF_SIZE];
    const int32_t n = zq_double_to_shortest_decimal_buf('.', buf, d);
    FUZZ_CHECK(n > 0 && n < ZQ_DOUBLE_SHORTEST_BUF_SIZE && buf[n] == '\0');
    if (std::isfinite(d)) {
        FUZZ_CHECK(std::strtod(buf, nullptr) == d);
        FUZZ_CHECK(std::signbit(std::strtod(buf, nullptr)) == std::signbit(d));
    }
    const auto f = static_cast<float>(d);
    char fbuf[ZQ_FLOAT_SHORTEST_BUF_SIZE];
    const int32_t fn = zq_float_to_shortest_decimal_buf(',', fbuf, f);
    FUZZ_CHECK(fn > 0 && fn < ZQ_FLOAT_SHORTEST_BUF_SIZE && fbuf[fn] == '\0');
    if (std::isfinite(f)) {
        for (char* p = fbuf; *p != '\0'; ++p)
            if (*p == ',')
                *p = '.';
        FUZZ_CHECK(std::strtof(fbuf, nullptr) == f);
    }
    char cbuf[ZQ_DOU2CHAR_BUF_SIZE];
    const int32_t cn = zq_dou2char(1, cbuf, d);
    FUZZ_CHECK(cn > 0 && cn < ZQ_DOU2CHAR_BUF_SIZE && cbuf[cn] == '\0');
    /* Sixteen digits of the largest doubles round past the range. */
    const double back = std::strtod(cbuf, nullptr);
    if (std::isnormal(d) && std::isfinite(back)) {
        FUZZ_CHECK(std::fabs(back - d) <= std::fabs(d) * 1e-15);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= sizeof(double)) {
        double d;
        std::memcpy(&d, data, sizeof d);
        check_print(d);
    }
    check_parse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
