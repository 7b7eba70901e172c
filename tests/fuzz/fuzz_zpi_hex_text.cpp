/* The client's hexadecimal text reader: arbitrary text is accepted exactly
   when every character after an optional 0x is a hexadecimal digit; the
   bytes it gives print back to the same digits (an odd count with a leading
   zero), a small buffer receives a prefix of them, and nothing is written
   past the buffer. */
#include <cctype>
#include <string>
#include <vector>

#include "client/zpi_helpers.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto small = in.ConsumeIntegralInRange<int64_t>(0, 8);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const auto len = static_cast<int64_t>(text.size());

    std::string digits = text;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
    }
    bool all_hex = true;
    for (char c : digits) {
        all_hex = all_hex && std::isxdigit(static_cast<unsigned char>(c)) != 0;
    }
    const size_t n_bytes = (digits.size() + 1) / 2;
    std::vector<uint8_t> full(n_bytes + 1, 0xA5);
    int64_t out = -1;
    const int32_t rc = zpi_char_to_binary(text.data(), len, full.data(),
                                          static_cast<int64_t>(n_bytes) + 1, &out);
    if (!all_hex) {
        FUZZ_CHECK(rc == ZPI_EC_ILLEGAL_CHAR);
        FUZZ_CHECK(full[0] == 0xA5);
        return 0;
    }
    FUZZ_CHECK(rc == ZPI_EC_SUCCESS);
    FUZZ_CHECK(out == static_cast<int64_t>(n_bytes));
    FUZZ_CHECK(full[n_bytes] == 0xA5);

    std::string want = digits.size() % 2 != 0 ? "0" + digits : digits;
    for (char& c : want) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::vector<char> again(2 * n_bytes + 1);
    int64_t printed = -1;
    FUZZ_CHECK(zpi_binary_to_char(full.data(), static_cast<int64_t>(n_bytes), again.data(),
                                  static_cast<int64_t>(again.size()), 1, &printed) ==
               ZPI_EC_SUCCESS);
    FUZZ_CHECK(printed == static_cast<int64_t>(want.size()));
    FUZZ_CHECK(std::string(again.data()) == want);

    std::vector<uint8_t> part(static_cast<size_t>(small) + 1, 0x5A);
    out = -1;
    const int32_t rc_small = zpi_char_to_binary(text.data(), len, part.data(), small, &out);
    const int64_t fit = small < static_cast<int64_t>(n_bytes) ? small : static_cast<int64_t>(n_bytes);
    FUZZ_CHECK(out == fit);
    FUZZ_CHECK(rc_small == (small != 0 && fit < static_cast<int64_t>(n_bytes) ? ZPI_EC_STR_TRUNC
                                                                              : ZPI_EC_SUCCESS));
    for (int64_t i = 0; i < fit; ++i) {
        FUZZ_CHECK(part[static_cast<size_t>(i)] == full[static_cast<size_t>(i)]);
    }
    FUZZ_CHECK(part[static_cast<size_t>(fit)] == 0x5A);
    return 0;
}
