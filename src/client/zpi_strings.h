/* String copies with the client interface's truncation rules, character
   counting and positioning by code page, blank filling and trimming. They
   answer the client's internal codes (zpi_helpers.h) through an out
   parameter or as the result, as each function states. */
#ifndef ZIZ_CLIENT_ZPI_STRINGS_H
#define ZIZ_CLIENT_ZPI_STRINGS_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Lengths of -3 (ZSQL_NTS) mean a NUL-terminated text where stated. */
int64_t zpi_strcpy_n(char* dst, int64_t dst_size, const char* src, int64_t src_length,
                     int64_t limit, int32_t nul_flag, int32_t* code);
int64_t zpi_strcpy_n_bytes(char* dst, int64_t dst_size, const char* src, int64_t src_length,
                           int32_t nul_flag, int32_t* code);
int64_t zpi_strcpy_n_chars(char* dst, int64_t dst_size, const char* src, int64_t src_length,
                           int64_t char_limit, int32_t code_page, int32_t nul_flag, int32_t* code,
                           int64_t* src_pos, int64_t* n_chars);
int32_t zpi_cacl_chars(const char* text, int64_t length, int32_t code_page, int64_t* n_chars,
                       int64_t* n_bytes);
int32_t zpi_locate_pos(const char* text, int64_t length, int64_t n, int32_t code_page,
                       int64_t* position, int32_t* code);

void zpi_fill_space(char* buffer, int64_t length, int64_t n);
/* Answers the length left. */
int64_t zpi_ltrim(char* text, int64_t length);
int32_t zpi_trim(const char* text, int64_t length, char* dst, int64_t dst_size,
                 int64_t* length_out);
int32_t zpi_is_str_empty(const char* text, int64_t length);

struct zpi_con;
struct zpi_key_info;

/* Lower-cases the ASCII letters of a NUL-terminated text in place, stepping
   over the multibyte characters of the connection's client code page. */
void zpi_lower_case(const struct zpi_con* con, char* text);
/* 1 when two login keys name the same session: isolation level, access
   mode and port equal, host (127.0.0.1 standing for localhost) and user
   equal in any case, the password exactly; else 0. */
int32_t zpi_key_info_is_equ(const struct zpi_key_info* a, const struct zpi_key_info* b);

ZQ_END_DECLS

#endif
