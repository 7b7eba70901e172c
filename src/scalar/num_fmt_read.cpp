/*
 * TO_NUMBER entry points: compile the format (with the NLS text in reading
 * mode), check the text against it, and read the plain number text with
 * the decimal text reader, or hexadecimal digits into a decimal.
 */
#include <cstring>

#include "common/err_catalog.h"
#include "scalar/num_fmt_parse.h"
#include "scalar/xdec_arith.h"
#include "scalar/xdec_conv.h"

namespace {

/* Hexadecimal digits that a signed 64-bit integer always holds. */
constexpr uint32_t kHexInt64Digits = 15;
/* Precision argument of xdec_from_int64 that checks nothing. */
constexpr int32_t kNoPrecisionCheck = 255;

// Maps one ASCII hexadecimal digit of either case to 0..15. Every other character gives -1, which
// char_to_dec_by_x_fmt turns into ZQERR_INVALID_NUMBER.
int32_t hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Shared body of both TO_NUMBER entries: compile the format, check the text against it, then
// convert by the model's kind. Each stage runs only while rc is 0, so every outcome after the
// compile reaches the one num_fmt_heap_free at the end.
int32_t read_call(void* session, const char* text, uint32_t text_length, const char* format,
                  uint32_t format_length, const char* nls, uint32_t nls_length, bool with_nls,
                  const char* characters, xdec* value)
{
    // Nothing is allocated yet, so a direct return is enough here. The length must be bounded
    // before the copy into the fixed work buffer; a null text is accepted only with length 0.
    if (text_length > NUM_FMT_PARSE_TEXT_MAX || value == nullptr ||
        (text == nullptr && text_length > 0))
        return ZQERR_INVALID_NUMBER;
    mem_heap* heap = nullptr;
    num_fmt* model = nullptr;
    num_fmt_ctx* ctx = nullptr;
    char remembered = ',';
    int32_t rc = num_fmt_compile_for_call(session, format, format_length, nls, nls_length,
                                          with_nls ? 1 : 0, 0, characters, &heap, &model, &ctx,
                                          &remembered);
    // Text-minimum and Roman models may compile, but they have no reading path here and are
    // refused.
    if (rc == 0 && model->kind != NUM_FMT_KIND_COMMON && model->kind != NUM_FMT_KIND_X)
        rc = ZQERR_INVALID_NUMBER_FORMAT;
    /* A '.' in the format reads ',' as the group character; otherwise
       the caller's or the NLS one holds (a ',' in the format does not
       change it). */
    const char group = rc == 0 && model->decimal_kind == NUM_FMT_SEP_LITERAL ? ',' : remembered;
    char work[NUM_FMT_PARSE_WORK];
    uint32_t n = text_length;
    if (rc == 0) {
        // memcpy must not be given a null pointer even for zero bytes, and an empty text may be
        // null.
        if (n > 0)
            std::memcpy(work, text, n);
        work[n] = '\0';
        // n goes by address, so the conversions below must use n and not text_length.
        rc = char_to_dec_process_prefix_postfix(session, work, &n, model, group);
    }
    xdec x;
    if (rc == 0) {
        rc = model->kind == NUM_FMT_KIND_X ? char_to_dec_by_x_fmt(work, n, &x)
                                           : char_to_dec_by_common_fmt(work, n, model, &x);
    }
    // The number is built in a local, so the caller's value stays untouched on failure.
    if (rc == 0)
        std::memcpy(value, &x, sizeof x);
    num_fmt_heap_free(heap);
    return rc;
}

}  // namespace

extern "C" {

// Positive codes of the reader are not failures and are folded into 0; only negative ones are
// passed on.
int32_t char_to_dec_by_common_fmt(const char* text, uint32_t length, const num_fmt* model,
                                  xdec* value)
{
    const int32_t rc = xdec_from_char_with_nls(value, text, length, model->decimal_char);
    return rc < 0 ? rc : 0;
}

// Reads digits from the left, multiplying by 16 before each one is added: "1F" gives 1 * 16 + 15 =
// 31. An empty text gives 0.
int32_t char_to_dec_by_x_fmt(const char* text, uint32_t length, xdec* value)
{
    // Fifteen digits reach at most 2^60 - 1, so plain 64-bit arithmetic cannot overflow; longer
    // texts accumulate in decimals below.
    if (length <= kHexInt64Digits) {
        int64_t v = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const int32_t d = hex_digit_value(text[i]);
            if (d < 0)
                return ZQERR_INVALID_NUMBER;
            v = v * 16 + d;
        }
        const int32_t rc = xdec_from_int64(value, v, kNoPrecisionCheck);
        return rc < 0 ? rc : 0;
    }
    xdec acc;
    xdec sixteen;
    xdec_fill_zero(&acc);
    int32_t rc = xdec_from_int64(&sixteen, 16, kNoPrecisionCheck);
    // The same multiply-and-add in decimals. A negative rc ends the loop and is returned after it,
    // before value is written.
    for (uint32_t i = 0; i < length && rc >= 0; ++i) {
        const int32_t d = hex_digit_value(text[i]);
        if (d < 0)
            return ZQERR_INVALID_NUMBER;
        xdec digit;
        xdec times;
        rc = xdec_mul(&acc, &sixteen, &times);
        if (rc >= 0)
            rc = xdec_from_int64(&digit, d, kNoPrecisionCheck);
        if (rc >= 0)
            rc = xdec_add(&times, &digit, &acc);
    }
    if (rc < 0)
        return rc;
    std::memcpy(value, &acc, sizeof acc);
    return 0;
}

// A null nls selects the same compile mode as char_to_dec_with_fmt; an empty but non-null one
// still selects the NLS mode.
int32_t char_to_dec_with_fmt_nls(void* session, const char* text, uint32_t text_length,
                                 const char* format, uint32_t format_length, const char* nls,
                                 uint32_t nls_length, const char* characters, xdec* value)
{
    const int32_t rc = read_call(session, text, text_length, format, format_length, nls,
                                 nls_length, nls != nullptr, characters, value);
    if (rc != 0)
        zqerr_stk_push_failure(session, rc, "char_to_dec_with_fmt_nls");
    return rc;
}

int32_t char_to_dec_with_fmt(void* session, const char* text, uint32_t text_length,
                             const char* format, uint32_t format_length, xdec* value,
                             const char* characters)
{
    const int32_t rc = read_call(session, text, text_length, format, format_length, nullptr, 0,
                                 false, characters, value);
    if (rc != 0)
        zqerr_stk_push_failure(session, rc, "char_to_dec_with_fmt");
    return rc;
}

}  // extern "C"
