/* Decimal text: arbitrary text through the reader in its three modes (only
   its codes come back, and what it accepts is a whole record that prints
   and reads back to the same stored bytes in every form: the scientific
   text, the fixed-point text and, as a comma reader sees it, the swapped
   text), and the first bytes as a stored form through the printers. */
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "scalar/xdec_text.h"

namespace {

bool same_xdec(const xdec& a, const xdec& b)
{
    return a.len == b.len && std::memcmp(a.value, b.value, a.len) == 0 && a.sign == b.sign &&
           a.weight == b.weight && a.ndigits == b.ndigits && a.rscale == b.rscale;
}

void check_whole(const xdec& x)
{
    FUZZ_CHECK(x.len >= 1 && x.len <= XDEC_REC_MAX_LEN);
    FUZZ_CHECK(xdec_validate(x.value, x.len) == 0);
    FUZZ_CHECK(x.value[x.len] == 0);
}

void check_printers(const xdec& x)
{
    char sci[XDEC_TO_CHAR_SIZE];
    uint32_t n = 0;
    FUZZ_CHECK(xdec_to_char(&x, sci, sizeof sci, &n) == 0);
    FUZZ_CHECK(n == std::strlen(sci));
    xdec back;
    FUZZ_CHECK(xdec_from_char(&back, sci, n) == 0);
    FUZZ_CHECK(same_xdec(back, x));

    char fixed[300];
    int32_t len = 0;
    FUZZ_CHECK(xdec_to_char2(&x, fixed, 299, &len) == 0);
    FUZZ_CHECK(xdec_from_char(&back, fixed, static_cast<uint32_t>(len)) == 0);
    FUZZ_CHECK(same_xdec(back, x));
}

void check_xdec_text(const std::string& text)
{
    const auto n = static_cast<uint32_t>(text.size());
    for (int32_t mode = 0; mode <= 2; ++mode) {
        xdec x;
        const int32_t rc = xdec_from_char_with_nls_low(&x, text.data(), n, '.', mode);
        FUZZ_CHECK(rc == 0 || rc == 109 || rc == -6102 || rc == -6122 || rc == -6128 ||
                   (mode == 2 && (rc == -6164 || rc == -6165)));
        if (rc != 0 && rc != 109)
            continue;
        check_whole(x);
        if (rc == 109)
            FUZZ_CHECK(x.sign == XDEC_SIGN_ZERO);
        check_printers(x);

        std::string swapped = text;
        for (char& c : swapped) {
            if (c == '.')
                c = ',';
            else if (c == ',')
                c = '.';
        }
        xdec y;
        FUZZ_CHECK(xdec_from_char_with_nls_low(&y, swapped.data(), n, ',', mode) == rc);
        FUZZ_CHECK(same_xdec(x, y));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_xdec_text(std::string(reinterpret_cast<const char*>(data), size));
    /* The bytes as a stored form, when they are one. */
    if (size >= 1 && size <= XDEC_REC_MAX_LEN && xdec_validate(data, static_cast<uint32_t>(size)) == 0) {
        xdec x;
        FUZZ_CHECK(xdec_move_from_nrec(nullptr, &x, data, static_cast<uint32_t>(size)) == 0);
        check_printers(x);
    }
    return 0;
}
