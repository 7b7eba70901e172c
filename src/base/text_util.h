/* Small text and number routines shared by every subsystem: comparisons on
   8-bit or 16-bit text, trimming, integer tests with their exact limits,
   integer-to-text, escaping by doubling, array dumps for log lines, id
   lookups, bounded formatting and the bit widths of the old ROWID layout. */
#ifndef ZIZ_BASE_TEXT_UTIL_H
#define ZIZ_BASE_TEXT_UTIL_H

#include <stdarg.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Slot of a name list: 128 bytes of name and a terminator. */
#define UTL_NAME_SLOT_SIZE 129

/* "Data lose": a number does not fit the text buffer. */
#define UTL_ERR_DATA_LOSE (-6149)

/* 8-bit or 16-bit text; wide 1 selects 16-bit units ending in a zero unit,
   0 selects NUL-terminated bytes. Wide lengths and positions are in bytes. */
uint32_t zq_mb_len(const char* text, int32_t wide);
int32_t  zq_mb_stricmp(const char* a, const char* b, int32_t wide);
int32_t  zq_mb_strnicmp(const char* a, const char* b, uint32_t byte_count, int32_t wide);
int32_t  zq_mb_strcmp(const char* a, const char* b, int32_t wide);
void     zq_mb_set_end(char* buffer, uint32_t byte_position, int32_t wide);
void     zq_mb_strcpy(char* destination, const char* source, int32_t wide);

int32_t zqupper(int32_t c);
char*   zq_strupr(char* text);
int32_t zq_strncmp_ncs(void* context, const char* a, const char* b, uint32_t n);

/* Answer the length written, at most size - 1; 0 and nothing written for
   size 0. Never the would-be length of a cut text. */
int32_t zq_snprintf(char* buffer, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int32_t zq_vsnprintf(char* buffer, uint32_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

/* Trimming. The utl_trunc_str family and utl_trim_username, utl_process_space
   treat only ' ' as blank; the others also tab, CR and LF. */
void     utl_trunc_str(const char* source, char* destination, uint32_t* length);
void     utl_trunc_str_ex(const char* source, char* destination, uint32_t source_length,
                          uint32_t* length);
void     utl_trim_space_right(char* text, char* last);
char*    utl_trim_space_left(char* text, uint32_t length);
char*    utl_trim_space_left_2(char* text);
void     utl_trim_lr_space(char** cursor);
int32_t  utl_trim_username(char* name);
char*    utl_process_space(char* text);
int32_t  utl_check_line_break(const char* text, uint32_t length);

/* Digit and integer tests; 1 accepted, 0 refused. */
int32_t utl_str_is_digit(const char* text, uint32_t length);
int32_t utl_str_is_digit_ex(const char* text);
int32_t utl_str_is_digit_include(const char* text);
int32_t utl_str_is_digit_include_and_sign(const char* text);
int32_t utl_is_integer(char* text);              /* trims trailing blanks in place */
int32_t utl_is_valid_usint(char* text);          /* at most 65534 */
int32_t utl_is_valid_ulint64(char* text);        /* at most 2^63 - 1 */

/* Number to text and back. */
int32_t  str_from_int(int32_t value, uint32_t buffer_size, char* destination, uint32_t* length);
void     zq_itoa_with_len(char* destination, uint32_t value, uint32_t width);
uint64_t utl_str_to_ulint64(const char* text, int32_t* ok);
void     utl_bin_to_char(const uint8_t* bytes, uint32_t count, char* destination);

/* Escaping by doubling; the destination has room for the growth. */
uint32_t dup_chr(const char* source, char* destination, char c);
uint32_t dup_chr2(const char* source, char* destination, uint32_t unused, char c);
uint32_t dup_chr_ex(const char* source, char* destination, uint32_t unused, char c, char escape);
uint32_t dup_chr_with_length(const char* source, uint32_t length, char* destination,
                             uint32_t unused, char c);
void     utl_process_string_using_quote(char* text, char q);
void     utl_process_string_with_single_quotes(char* text);
void     utl_process_string_with_double_quotes(char* text);

/* Arrays to text for log lines: "[v1, v2]" or "(NULL)" for no value. The
   buffer is large enough; each answers the buffer. */
char* utl_get_int64_arr_str(char* buffer, uint32_t count, const int64_t* values);
char* utl_get_int_arr_str(char* buffer, uint32_t count, const int32_t* values);
char* utl_get_byte_arr_str(char* buffer, uint32_t count, const uint8_t* values);
/* width 2: uint16_t values; otherwise int32_t values. */
char* utl_get_num_arr_str(char* buffer, uint32_t count, const void* values, uint32_t width);
/* names: count slots of UTL_NAME_SLOT_SIZE bytes. */
char* utl_get_name_arr_str(char* buffer, uint32_t unused, uint32_t count, const char* names);

/* Lists and lookups. */
int32_t  utl_is_id_in(uint32_t count, const uint16_t* ids, uint16_t id);
int32_t  utl_is_id_in_ex(uint32_t count, const int32_t* ids, int32_t id);
int32_t  utl_is_id_in_ulint(uint32_t count, const uint32_t* ids, uint32_t id);
uint16_t utl_get_seq_in_arr(uint32_t count, const uint16_t* ids, uint16_t id);
uint32_t utl_str_to_num_arr(char* text, uint32_t maximum, int32_t* values);
/* names: maximum slots of UTL_NAME_SLOT_SIZE bytes. */
uint32_t utl_str_to_name_arr(const char* text, uint32_t maximum, char* names);
char*    utl_string_is_sub_string(const char* text, const char* part);
uint32_t utl_get_chr_count(const char* text, uint32_t length, char c);
int32_t  utl_check_string_suffix(const char* text, const char* suffix);
int32_t  utl_judge_file_postfix_name(const char* name, const char* suffix);

/* Bit widths of the old ROWID layout from MAX_EP_SITES, MPP_INI, ZPC_MODE. */
uint32_t utl_rowid_get_n_bits_for_epno_org(uint32_t max_ep_sites, int32_t mpp_ini,
                                           int32_t zpc_mode);
uint32_t utl_rowid_get_max_epno_org(uint32_t bits, int32_t mpp_ini, int32_t zpc_mode);
uint32_t utl_rowid_get_max_hpno_org(uint32_t max_ep_sites, int32_t mpp_ini, int32_t zpc_mode);
uint32_t utl_rowid_get_n_bits_for_real_org(uint32_t unused1, int32_t unused2, int32_t zpc_mode);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string.h>

namespace ziz {

/* The text cut to fit a field of size bytes, terminator included; no text
   copies as an empty one. */
inline void copy_text(char* dst, size_t size, const char* src)
{
    if (size == 0)
        return;
    const size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Appends n bytes of src to the text in dst, a buffer of size bytes, whole
   or not at all: false, dst untouched, when they and the terminator do not
   fit or dst holds no terminator within size. */
inline bool append_text(char* dst, size_t size, const char* src, size_t n)
{
    const size_t used = dst != nullptr ? strnlen(dst, size) : size;
    if (used == size || n > size - used - 1)
        return false;
    if (n > 0)
        memcpy(dst + used, src, n);
    dst[used + n] = '\0';
    return true;
}

}  // namespace ziz
#endif

#endif
