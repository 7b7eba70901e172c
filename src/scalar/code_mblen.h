/* Character lengths by each code page's rule, inlined into the walks of
   the code-page and UTF-16 converters, where the code page is known and
   the rule folds to that page's. */
#ifndef ZIZ_SCALAR_CODE_MBLEN_H
#define ZIZ_SCALAR_CODE_MBLEN_H

#include <stdint.h>

#include "scalar/code_page.h"

namespace ziz::code {

/* The length of the character at p by its code page's rule (0 for a code
   page without one); reads p[1] only for a GB18030 lead byte. */
[[gnu::always_inline]] inline int32_t mblen_rule(int32_t code, const unsigned char* p)
{
    unsigned char c = p[0];
    switch (code) {
    case PG_UTF8:
        return (c >= 0xC0 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                            : (c >= 0xF0 && c <= 0xF7) ? 4 : 1;
    case PG_GBK:
        return (c >= 0x81 && c <= 0xFE) ? 2 : 1;
    case PG_BIG5:
        return (c >= 0x80) ? 2 : 1;
    case PG_EUC_JP:
        return (c == 0x8F) ? 3 : (c >= 0x81) ? 2 : 1;
    case PG_EUC_KR:
        return (c >= 0x81) ? 2 : 1;
    case PG_GB18030:
        if (c < 0x81 || c == 0xFF) {
            return 1;
        }
        return (p[1] < 0x40 || p[1] == 0x7F || p[1] == 0xFF) ? 4 : 2;
    case PG_ISO_8859_9: case PG_KOI8R: case PG_ISO_8859_1: case PG_SQL_ASCII:
    case PG_ISO_8859_11:
        return 1;
    case PG_UTF16:
        return 2;
    default:
        return 0;
    }
}

/* Character length at p with `left` bytes available, as encoding_mblen but
   without reading past the text: a GB18030 lead byte as the last byte is a
   cut two-byte character. */
[[gnu::always_inline]] inline int32_t char_len(int32_t code, const unsigned char* p, int64_t left)
{
    int32_t fixed = (code >= 0 && code <= PG_UTF16) ? pg_mblen_arr[code] : 0;
    if (fixed != 0) {
        return fixed;
    }
    if (code == PG_GB18030 && p[0] >= 0x81 && p[0] <= 0xFE && left < 2) {
        return 2;
    }
    return mblen_rule(code, p);
}

}  // namespace ziz::code

#endif
