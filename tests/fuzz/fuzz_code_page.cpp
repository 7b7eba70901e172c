/* Every code-page conversion against its estimator and against itself:
   the estimate is exactly what the converter writes into a buffer of that
   size, converting into small buffers piece by piece writes the same bytes
   as one call, and valid UTF-8 comes back unchanged through GB18030, which
   holds every character. Ids outside the table are tried too. */
#include <memory>
#include <string>

#include "common/err_catalog.h"
#include "fuzz_check.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"

namespace {

using Convert = int32_t (*)(const char*, int64_t, int32_t, char*, int64_t, uint64_t*, int64_t*,
                            int64_t*);
using Estimate = int32_t (*)(const char*, int64_t, int32_t, int64_t*);

struct Output {
    int32_t rc;
    std::string bytes;
    int64_t used;
};

/* One call into a heap block of exactly capacity bytes. */
Output convert_once(Convert f, const std::string& src, int32_t code, int64_t capacity)
{
    std::unique_ptr<char[]> dst(new char[static_cast<size_t>(capacity)]);
    uint64_t chars = 0;
    int64_t used = -1, written = -1;
    const int32_t rc = f(src.data(), static_cast<int64_t>(src.size()), code, dst.get(), capacity,
                         &chars, &used, &written);
    FUZZ_CHECK(used >= 0 && used <= static_cast<int64_t>(src.size()));
    FUZZ_CHECK(written >= 0 && written <= capacity);
    return {rc, std::string(dst.get(), static_cast<size_t>(written)), used};
}

/* The whole text through buffers of capacity bytes, continuing after each
   full one from the bytes it consumed. */
Output convert_in_pieces(Convert f, const std::string& src, int32_t code, int64_t capacity)
{
    Output all{ZQ_CVT_OK, "", 0};
    for (int steps = 0;; ++steps) {
        FUZZ_CHECK(steps <= static_cast<int>(src.size()) + 1);
        Output part = convert_once(f, src.substr(static_cast<size_t>(all.used)), code, capacity);
        all.bytes += part.bytes;
        all.used += part.used;
        all.rc = part.rc;
        if (part.rc != ZQ_CVT_OUTPUT_FULL)
            return all;
        FUZZ_CHECK(part.used > 0 || part.bytes.size() > 0);
    }
}

/* lenient: the estimator leaves out what the converter stops at and
   answers ZQ_CVT_OK all the same (the _ex2 estimators). */
void check_direction(Convert f, Estimate estimate, const std::string& src, int32_t code,
                     int64_t piece, bool lenient = false)
{
    int64_t want = -1;
    const int32_t est_rc = estimate(src.data(), static_cast<int64_t>(src.size()), code, &want);
    const Output big = convert_once(f, src, code, 4 * static_cast<int64_t>(src.size()) + 8);
    if (big.rc == ZQERR_CHAR_CODE)
        return;
    FUZZ_CHECK(est_rc == (lenient ? ZQ_CVT_OK : big.rc));
    FUZZ_CHECK(want == static_cast<int64_t>(big.bytes.size()));
    /* Exactly the estimate: everything fits, and nothing is written past it. */
    const Output exact = convert_once(f, src, code, want);
    FUZZ_CHECK(exact.bytes == big.bytes);
    FUZZ_CHECK(exact.used == big.used);
    if (big.rc == ZQ_CVT_OK && big.used == static_cast<int64_t>(src.size()))
        FUZZ_CHECK(exact.rc == ZQ_CVT_OK);
    const Output pieces = convert_in_pieces(f, src, code, piece);
    FUZZ_CHECK(pieces.bytes == big.bytes);
    FUZZ_CHECK(pieces.used == big.used);
}

/* The two-argument estimators and converters of GBK and GB18030. */
template <int32_t (*F)(const char*, int64_t, char*, int64_t, uint64_t*, int64_t*, int64_t*)>
int32_t no_code(const char* s, int64_t n, int32_t, char* d, int64_t c, uint64_t* ch, int64_t* u,
                int64_t* w)
{
    return F(s, n, d, c, ch, u, w);
}
template <int32_t (*F)(const char*, int64_t, int64_t*)>
int32_t no_code_estimate(const char* s, int64_t n, int32_t, int64_t* b)
{
    return F(s, n, b);
}

int32_t local_to_utf8_ex2(const char* s, int64_t n, int32_t code, int64_t* b)
{
    return zq_get_local_to_utf8_byte_num_ex2(s, n, code, b);
}
int32_t utf8_to_local_ex2(const char* s, int64_t n, int32_t code, int64_t* b)
{
    return zq_get_utf8_to_local_byte_num_ex2(s, n, code, b);
}

/* Strict UTF-8: shortest forms, no surrogates, at most U+10FFFF. */
bool valid_utf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                              : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t code = in.ConsumeIntegralInRange<int32_t>(0, 13);
    const int64_t piece = in.ConsumeIntegralInRange<int64_t>(4, 40);
    const std::string text = in.ConsumeRemainingBytesAsString();

    check_direction(zq_LocalToUtf, zq_get_local_to_utf8_byte_num, text, code, piece);
    check_direction(zq_UtfToLocal, zq_get_utf8_to_local_byte_num, text, code, piece);
    check_direction(zq_LocalToUtf_ex, local_to_utf8_ex2, text, code, piece, true);
    check_direction(zq_UtfToLocal_ex, utf8_to_local_ex2, text, code, piece, true);
    check_direction(zq_LocalToUtf16, zq_get_local_to_utf16_byte_num, text, code, piece);
    check_direction(zq_Utf16ToLocal, zq_get_utf16_to_local_byte_num, text, code, piece);
    check_direction(no_code<zq_GbkToGb18030>, no_code_estimate<zq_get_gbk_to_gb18030_byte_num>,
                    text, code, piece);
    check_direction(no_code<zq_GbkToGb18030_ex>,
                    no_code_estimate<zq_get_gbk_to_gb18030_byte_num_ex>, text, code, piece);
    check_direction(no_code<zq_Gb18030ToGbk>, no_code_estimate<zq_get_gb18030_to_gbk_byte_num>,
                    text, code, piece);
    check_direction(no_code<zq_Gb18030ToGbk_ex>,
                    no_code_estimate<zq_get_gb18030_to_gbk_byte_num_ex>, text, code, piece);

    if (valid_utf8(text)) {
        const Output gb = convert_once(zq_UtfToLocal, text, PG_GB18030, 4 * text.size() + 8);
        FUZZ_CHECK(gb.rc == ZQ_CVT_OK);
        const Output back = convert_once(zq_LocalToUtf, gb.bytes, PG_GB18030, 4 * gb.bytes.size() + 8);
        FUZZ_CHECK(back.rc == ZQ_CVT_OK);
        FUZZ_CHECK(back.bytes == text);
    }
    return 0;
}
