/* Character classes and small scans shared by the element road of the
   format-driven parser: blanks as the separators see them, digit runs, and
   a separator that starts with quoted digits. Internal. */
#ifndef ZIZ_DATEFMT_DFM_SCAN_H
#define ZIZ_DATEFMT_DFM_SCAN_H

#include <stdint.h>

#include "datefmt/dfm_model.h"

namespace ziz_dfm {

/* Space, tab, carriage return and line feed; not vertical tab or form feed. */
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline char fold_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/* Digits in a row from pos. */
inline uint32_t digit_run(const char* text, uint32_t length, uint32_t pos)
{
    uint32_t n = 0;
    while (pos + n < length && is_digit(text[pos + n]))
        ++n;
    return n;
}

/* The separator's first part is quoted text that begins with a digit. */
inline bool quoted_digit_start(const dfm_split& s)
{
    return s.literal != 0 && s.part_count > 0 && s.part_kind[0] == DFM_PART_QUOTED &&
           s.part_start[0] < s.match_len && is_digit(s.match_text[s.part_start[0]]);
}

}  // namespace ziz_dfm

#endif
