/* The client's numeric text reader and printer: arbitrary text read into
   the numeric structure prints back to text that reads to the same bytes
   and sign, with exactly scale fraction digits; arbitrary structures print
   to text that reads back to the same magnitude. */
#include <cstring>
#include <string>

#include "client/zpi_helpers.h"
#include "fuzz_check.h"

namespace {

void check_numeric_text(const std::string& text, uint8_t precision, int8_t scale)
{
    zpi_numeric n{};
    n.precision = precision;
    n.scale = scale;
    if (text.size() > 0x7FFF) {
        return;
    }
    const int32_t rc = zpi_string_to_numeric(text.c_str(), static_cast<int16_t>(text.size()), &n);
    if (rc != ZPI_EC_SUCCESS) {
        FUZZ_CHECK(rc == ZPI_EC_GENERAL);
        return;
    }
    FUZZ_CHECK(n.sign == 0 || n.sign == 1);
    FUZZ_CHECK(n.precision == (precision == 0 ? 53 : precision));
    /* print with the widest precision, so every value byte is read */
    zpi_numeric wide = n;
    wide.precision = 38;
    if (wide.scale > 38) {
        return;
    }
    char printed[ZPI_NUMERIC_TEXT_MAX];
    FUZZ_CHECK(zpi_numeric_to_string(&wide, printed) == ZPI_EC_SUCCESS);
    const char* dot = std::strchr(printed, '.');
    const int32_t s = scale > 0 ? scale : 0;
    FUZZ_CHECK(s == 0 ? dot == nullptr : static_cast<int32_t>(std::strlen(dot + 1)) == s);
    zpi_numeric back{};
    back.precision = 0;
    back.scale = scale;
    FUZZ_CHECK(zpi_string_to_numeric(printed, ZPI_NTS, &back) == ZPI_EC_SUCCESS);
    FUZZ_CHECK(std::memcmp(back.val, n.val, sizeof n.val) == 0);
    FUZZ_CHECK(back.sign == n.sign);
}

void check_struct(const uint8_t* bytes, int8_t scale, uint8_t sign)
{
    zpi_numeric n{};
    n.precision = 38;
    n.scale = scale;
    n.sign = sign;
    std::memcpy(n.val, bytes, sizeof n.val);
    char printed[ZPI_NUMERIC_TEXT_MAX];
    const int32_t rc = zpi_numeric_to_string(&n, printed);
    if (scale > 38) {
        FUZZ_CHECK(rc == ZPI_EC_INVALID_SCALE);
        return;
    }
    FUZZ_CHECK(rc == ZPI_EC_SUCCESS);
    FUZZ_CHECK(std::strlen(printed) < ZPI_NUMERIC_TEXT_MAX);
    FUZZ_CHECK((printed[0] == '-') == (sign == 0));
    zpi_numeric back{};
    back.scale = scale;
    FUZZ_CHECK(zpi_string_to_numeric(printed, ZPI_NTS, &back) == ZPI_EC_SUCCESS);
    FUZZ_CHECK(std::memcmp(back.val, n.val, sizeof n.val) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto precision = in.ConsumeIntegralInRange<uint8_t>(0, 60);
    const auto scale = in.ConsumeIntegral<int8_t>();
    const auto sign = in.ConsumeIntegralInRange<uint8_t>(0, 1);
    uint8_t raw[ZPI_NUMERIC_VAL_LEN] = {};
    for (uint8_t& b : raw) {
        b = in.ConsumeIntegral<uint8_t>();
    }
    check_struct(raw, scale, sign);
    check_numeric_text(in.ConsumeRemainingBytesAsString(), precision, scale);
    return 0;
}
