/* The converter pair between the code pages and UTF-8 that the common
   services convert through. The converters belong to the scalar layer,
   above this one, so client start-up registers them when the library is
   loaded; the error catalogue and the message language both use the pair,
   and while it is not registered they have nothing to convert with. */
#ifndef ZIZ_COMMON_UCVT_H
#define ZIZ_COMMON_UCVT_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The answer of a conversion without a converter. */
#define ZQERR_CVT_MISSING (-7124)

/* A converter between a code page and UTF-8, as zq_LocalToUtf. */
typedef int32_t (*zqerr_cvt_fn)(const char* src, int64_t src_len, int32_t code, char* dst,
                                int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                                int64_t* n_written);
typedef struct zqerr_ucvt {
    zqerr_cvt_fn local_to_utf;
    zqerr_cvt_fn utf_to_local;
} zqerr_ucvt;

extern zqerr_ucvt g_ucvt_space;
extern zqerr_ucvt* g_ucvt; /* NULL until registered: nothing converts */

/* Fills g_ucvt_space with the pair and points g_ucvt at it. */
void zqerr_ucvt_register(zqerr_cvt_fn local_to_utf, zqerr_cvt_fn utf_to_local);

/* Converts len bytes of text through fn into at most cap - 1 bytes and a
   terminator, cut on a character boundary; the length written goes to
   *out_len. Answers the converter's result, or ZQERR_CVT_MISSING with an
   empty output when fn is NULL. cap must be at least 1. */
int32_t zqerr_ucvt_convert(zqerr_cvt_fn fn, const char* text, size_t len, int32_t code_page,
                           char* out, size_t cap, size_t* out_len);

ZQ_END_DECLS

#endif
