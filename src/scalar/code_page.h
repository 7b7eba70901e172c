/* Code pages and the conversion of text between them and UTF-8: the ids and
   names of the twelve code pages, character lengths, the table-driven
   converters with their counters and results, the length estimators that
   size a buffer before converting, and the arithmetic of ISO-8859-1 and of
   the GB18030 supplementary planes. Pure functions over constant tables. */
#ifndef ZIZ_SCALAR_CODE_PAGE_H
#define ZIZ_SCALAR_CODE_PAGE_H

#include <stdint.h>

#include "base/code_page_ids.h"
#include "scalar/code_tables.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Conversion results (shared with the UTF-16 and GBK/GB18030 converters). */
#define ZQ_CVT_OK 0
#define ZQ_CVT_OUTPUT_FULL 101     /* convert the rest into a fresh buffer */

/* Fixed character length by id (index 0..12): 1 for the single-byte code
   pages, 0 where encoding_mblen decides. */
extern const int32_t pg_mblen_arr[13];

/* 1 when the id lies in 1..12, else 0. */
int32_t pg_check_encoding(int32_t code);

/* Byte length of the character at text[pos] (0 for an unknown id). */
int32_t encoding_mblen(int32_t code, const char* text, int64_t pos);

/* The constant name of a code page ("PG_GBK", ...; "UNKNOWN" for others). */
const char* zq_get_code_str_by_id(int32_t code);

/* The table of a code page, towards UTF-8 (`to_utf8` 1) or back (0); null
   for code pages without one. */
const code_map_table* choose_map(int32_t code, int32_t to_utf8);

/* Converters. They report the characters converted, the source bytes
   consumed and the bytes written, all ending on a character boundary, and
   answer ZQ_CVT_OK, ZQ_CVT_OUTPUT_FULL or ZQERR_STR_NOT_INTEGRATED. The _ex
   forms stop before a cut last character with ZQ_CVT_OK. */
int32_t zq_LocalToUtf(const char* src, int64_t src_len, int32_t code, char* dst, int64_t dst_size,
                      uint64_t* n_chars, int64_t* n_used, int64_t* n_written);
int32_t zq_LocalToUtf_ex(const char* src, int64_t src_len, int32_t code, char* dst,
                         int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                         int64_t* n_written);
int32_t zq_UtfToLocal(const char* src, int64_t src_len, int32_t code, char* dst, int64_t dst_size,
                      uint64_t* n_chars, int64_t* n_used, int64_t* n_written);
int32_t zq_UtfToLocal_ex(const char* src, int64_t src_len, int32_t code, char* dst,
                         int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                         int64_t* n_written);

/* The table converters behind the four above; `stop_on_cut` 1 gives the
   _ex behaviour. */
int32_t LocalToUtf_convert_code_with_map(const char* src, int64_t src_len, int32_t code, char* dst,
                                         int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                                         int64_t* n_written, int32_t stop_on_cut);
int32_t UtfToLocal_convert_with_map(const char* src, int64_t src_len, int32_t code, char* dst,
                                    int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                                    int64_t* n_written, int32_t stop_on_cut);

/* Length estimators: the bytes a complete conversion would write. The plain
   and _ex forms answer ZQERR_STR_NOT_INTEGRATED for a cut last character (the
   bytes counted so far are reported); _ex2 leaves it out without error. */
int32_t zq_get_local_to_utf8_byte_num(const char* text, int64_t len, int32_t code,
                                      int64_t* n_bytes);
int32_t zq_get_local_to_utf8_byte_num_ex(const char* text, int64_t len, int32_t code,
                                         int64_t* n_bytes, int64_t* n_used);
int32_t zq_get_local_to_utf8_byte_num_ex2(const char* text, int64_t len, int32_t code,
                                          int64_t* n_bytes);
int32_t zq_get_utf8_to_local_byte_num(const char* text, int64_t len, int32_t code,
                                      int64_t* n_bytes);
int32_t zq_get_utf8_to_local_byte_num_ex(const char* text, int64_t len, int32_t code,
                                         int64_t* n_bytes, int64_t* n_used);
int32_t zq_get_utf8_to_local_byte_num_ex2(const char* text, int64_t len, int32_t code,
                                          int64_t* n_bytes);

/* Whole characters of `code` within `len` bytes: their count and byte
   length; ZQERR_STR_NOT_INTEGRATED when the last one is cut. */
int32_t zq_get_valid_chars(const char* text, int32_t len, int32_t code, uint32_t* n_chars,
                           uint32_t* n_bytes);

/* Whole UTF-8 characters by their lead bytes; `*n_bytes` is the length, or
   the start of the last character when that one is cut (then
   ZQERR_STR_NOT_INTEGRATED). */
int32_t zq_utf8_char_number(const char* text, int64_t len, uint64_t* n_chars, int64_t* n_bytes);

/* 1 when the text begins with the full-width space of the code page
   (E3 80 80 in UTF-8, A1 A1 in GBK, EUC-KR and GB18030), its length in
   `*char_len`; else 0. */
int32_t zq_is_space_SBC_case(const char* text, int64_t len, int32_t* char_len, int32_t code);

/* Packed UTF-8 of a code point (EF BF BD for one above U+10FFFF). */
uint32_t zq_unicode2utf8(uint32_t code_point);
/* Code point of a packed UTF-8 character of 1 to 4 bytes. */
uint32_t zq_utf82unicode(uint32_t packed);
/* Code point of a four-byte GB18030 code of the supplementary planes
   (U+FFFD outside U+10000..U+10FFFF). */
uint32_t zq_gb18030_to_unicode(uint32_t code);
/* The same as packed UTF-8. */
uint32_t zq_gb18030_utf8_ex(uint32_t code);
/* Packed four-byte GB18030 code of a packed four-byte UTF-8 character of
   the supplementary planes; 0 for a sequence that is not one (a bad
   continuation byte, a code point outside U+10000..U+10FFFF). */
uint32_t zq_utf8_gb18030_ex(uint32_t packed);

ZQ_END_DECLS

#endif
