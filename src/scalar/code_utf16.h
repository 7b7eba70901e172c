/* UTF-16 text against the code pages, and GBK against GB18030: the wide
   entry points hand over UTF-16 in host byte order, and a GBK client talks
   to a GB18030 server through the 81 characters in which the two differ.
   Converters report the same counters and results as the UTF-8 converters
   (code_page.h); the estimators size a buffer before converting. */
#ifndef ZIZ_SCALAR_CODE_UTF16_H
#define ZIZ_SCALAR_CODE_UTF16_H

#include <stdint.h>

#include "scalar/code_tables.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* GBK 0xFE50..0xFEA0 (0xFE7F excepted) against their GB18030 codes, and
   the inverse of the 66 that move to four-byte codes. */
extern const code_map_table GBKmapGB18030; /* 80 pairs */
extern const code_map_table GB18030mapGBK; /* 66 pairs */

/* Code page to UTF-16 and back. UTF-16 lengths are in bytes. Answer
   ZQ_CVT_OK, ZQ_CVT_OUTPUT_FULL, ZQERR_STR_NOT_INTEGRATED, or
   ZQERR_CHAR_CODE (nothing converted) for a code page without a
   UTF-16 conversion. */
int32_t zq_LocalToUtf16(const char* src, int64_t src_len, int32_t code, char* dst,
                        int64_t dst_size, uint64_t* n_chars, int64_t* n_used, int64_t* n_written);
int32_t zq_Utf16ToLocal(const char* src, int64_t src_len, int32_t code, char* dst,
                        int64_t dst_size, uint64_t* n_chars, int64_t* n_used, int64_t* n_written);

/* The table code pages (GBK, ISO-8859-9, EUC-KR, GB18030) behind the two
   converters above. */
int32_t LocalToUtf16_convert_code_with_map(const char* src, int64_t src_len, int32_t code,
                                           char* dst, int64_t dst_size, uint64_t* n_chars,
                                           int64_t* n_used, int64_t* n_written);
int32_t Utf16ToLocal_convert_with_map(const char* src, int64_t src_len, int32_t code, char* dst,
                                      int64_t dst_size, uint64_t* n_chars, int64_t* n_used,
                                      int64_t* n_written);

/* GBK to GB18030 and back. A cut last character is copied by the plain
   forms (when it fits) and left for the next piece by the _ex forms. */
int32_t zq_GbkToGb18030(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                        uint64_t* n_chars, int64_t* n_used, int64_t* n_written);
int32_t zq_GbkToGb18030_ex(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written);
int32_t zq_Gb18030ToGbk(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                        uint64_t* n_chars, int64_t* n_used, int64_t* n_written);
int32_t zq_Gb18030ToGbk_ex(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written);

/* `stop_on_cut` 1 gives the _ex behaviour. */
int32_t GbkToGb18030_inner(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written,
                           int32_t stop_on_cut);
int32_t Gb18030ToGbk_inner(const char* src, int64_t src_len, char* dst, int64_t dst_size,
                           uint64_t* n_chars, int64_t* n_used, int64_t* n_written,
                           int32_t stop_on_cut);

/* The bytes a complete conversion writes. An empty or absent text gives 0.
   The UTF-16 estimators fail where their converter fails (the bytes
   counted so far are reported); the GBK and GB18030 ones never fail. */
int32_t zq_get_local_to_utf16_byte_num(const char* text, int64_t len, int32_t code,
                                       int64_t* n_bytes);
int32_t zq_get_utf16_to_local_byte_num(const char* text, int64_t len, int32_t code,
                                       int64_t* n_bytes);
int32_t zq_get_gbk_to_gb18030_byte_num(const char* text, int64_t len, int64_t* n_bytes);
int32_t zq_get_gbk_to_gb18030_byte_num_ex(const char* text, int64_t len, int64_t* n_bytes);
int32_t zq_get_gb18030_to_gbk_byte_num(const char* text, int64_t len, int64_t* n_bytes);
int32_t zq_get_gb18030_to_gbk_byte_num_ex(const char* text, int64_t len, int64_t* n_bytes);

/* One code point per character into `vals`, which holds `max_vals`
   entries; `*n_vals` is the count stored. Answers ZQ_CVT_OUTPUT_FULL when
   the array fills before the text ends, ZQERR_STR_NOT_INTEGRATED when the
   text ends inside a character, ZQERR_CHAR_CODE for a code page
   without a UTF-16 conversion. */
int32_t zq_get_char_unicode_vals(const char* text, int64_t len, int32_t code, uint32_t* vals,
                                 int64_t max_vals, int64_t* n_vals);

ZQ_END_DECLS

#endif
