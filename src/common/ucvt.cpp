/* The registered converter pair and the one bounded conversion that the
   error catalogue and the message language share. The pair starts empty:
   a constant-initialised global, filled by start-up rather than at load by
   an initialiser whose order would depend on linking. */
#include "common/ucvt.h"

constinit zqerr_ucvt g_ucvt_space = {nullptr, nullptr};
constinit zqerr_ucvt* g_ucvt = nullptr;

extern "C" {

void zqerr_ucvt_register(zqerr_cvt_fn local_to_utf, zqerr_cvt_fn utf_to_local)
{
    g_ucvt_space = {local_to_utf, utf_to_local};
    g_ucvt = &g_ucvt_space;
}

int32_t zqerr_ucvt_convert(zqerr_cvt_fn fn, const char* text, size_t len, int32_t code_page,
                           char* out, size_t cap, size_t* out_len)
{
    *out_len = 0;
    out[0] = '\0';
    if (fn == nullptr)
        return ZQERR_CVT_MISSING;
    uint64_t n_chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    const int32_t rc = fn(text, static_cast<int64_t>(len), code_page, out,
                          static_cast<int64_t>(cap - 1), &n_chars, &used, &written);
    /* A converter that reports more than it was given leaves nothing
       trustworthy behind. */
    if (written < 0 || static_cast<uint64_t>(written) > cap - 1)
        written = 0;
    out[written] = '\0';
    *out_len = static_cast<size_t>(written);
    return rc;
}

}  // extern "C"
