/*
 * Multibyte strings by database character set (GB18030, UTF-8 or EUC-KR):
 * the character rules of each set, the table of character-set functions
 * chosen at start-up, and the length, offset, substring, copy and
 * comparison operations that every string function of the value modules
 * uses to step over whole characters.
 */
#ifndef ZIZ_SCALAR_MB_STRING_H
#define ZIZ_SCALAR_MB_STRING_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Flags of zq_mbsncmp_with_flag_f. */
#define ZQ_MBSNCMP_FLAG_BYTEWISE 0x100
#define ZQ_MBSNCMP_FLAG_NCS 0x200

/* Up to this many bytes a comparison copy stays on the stack. */
#define ZQ_MB_STACK_COPY_MAX 32767

/* Slot types of the character-set function table. Character and byte counts
   are unsigned; the bounded length answers -1 for a character cut by the end. */
typedef int32_t (*zq_mb_char_len_fun_t)(const char* text);
typedef int32_t (*zq_mb_char_len_ex_fun_t)(const char* text, uint32_t remaining);
typedef uint32_t (*zq_mbstrlen_ex_fun_t)(const char* text, uint32_t length);
typedef uint32_t (*zq_mbstrlen_end_fun_t)(const char* text, uint32_t length, uint32_t* tail);
/* position: the 1-based byte position of the last byte of the character. */
typedef uint32_t (*char_get_alen_reverse_fun_t)(const char* text, uint32_t position);
/* starts: the 1-based start of each of count characters, ascending, as made by
   zq_mbstrlen_cposition_ex. */
typedef uint32_t (*char_get_alen_reverse_arr_fun_t)(const char* text, uint32_t position,
                                                    const uint32_t* starts, uint32_t count);
typedef int32_t (*zq_mbsncmp_fun_t)(void* session, const char* a, const char* b,
                                    uint32_t length);

typedef struct zq_mb_char_fun_t {
    zq_mbstrlen_ex_fun_t zq_mbstrlen_ex_f;
    zq_mbstrlen_end_fun_t zq_mbstrlen_end_f;
    char_get_alen_reverse_arr_fun_t char_get_alen_reverse3_f;
    char_get_alen_reverse_arr_fun_t char_get_alen_reverse2_f;
    char_get_alen_reverse_fun_t char_get_alen_reverse_f;
    zq_mb_char_len_fun_t zq_mb_char_len_f;
    zq_mbsncmp_fun_t zq_mbsncmp_fun;
    zq_mb_char_len_ex_fun_t zq_mb_char_len_f_ex;
} zq_mb_char_fun_t;

/* The process-wide table. Until a host initialises it, it holds the GB18030
   functions (the default character set) and bytewise comparison. */
extern zq_mb_char_fun_t zq_mb_char_fun;

/* Case-folding tables, 256 entries each, indexed by a byte. */
extern uint8_t mbs_ncs_map[256];          /* 'A'..'Z' to 'a'..'z', others unchanged */
extern uint8_t mbs_upper_mark_utf8[256];  /* leads that upper-casing may change */
extern uint8_t mbs_lower_mark_utf8[256];  /* leads that lower-casing may change */
extern uint8_t mbs_ul_mark_gb18030[256];  /* GB18030 leads of letters with case */

/* Per-set primitives. */
int32_t zq_utf8_char_len(const char* text);
int32_t zq_gb18030_char_len(const char* text);
int32_t zq_korean_char_len(const char* text);
int32_t zq_utf8_char_len_ex(const char* text, uint32_t remaining);
int32_t zq_gb18030_char_len_ex(const char* text, uint32_t remaining);
int32_t zq_korean_char_len_ex(const char* text, uint32_t remaining);
uint32_t zq_utf8_mbstrlen_ex(const char* text, uint32_t length);
uint32_t zq_gb18030_mbstrlen_ex(const char* text, uint32_t length);
uint32_t zq_korean_mbstrlen_ex(const char* text, uint32_t length);
uint32_t zq_utf8_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail);
uint32_t zq_gb18030_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail);
uint32_t zq_korean_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail);

/* Backward lengths: the byte length of the character whose last byte is at the
   1-based position (position 0 answers 0). */
uint32_t char_utf8_get_alen_reverse(const char* text, uint32_t position);
uint32_t char_utf8_get_alen_reverse2(const char* text, uint32_t position, const uint32_t* starts,
                                     uint32_t count);
uint32_t char_utf8_get_alen_reverse3(const char* text, uint32_t position, const uint32_t* starts,
                                     uint32_t count);
uint32_t char_none_unicode_get_alen_reverse(const char* text, uint32_t position);
uint32_t char_none_unicode_get_alen_reverse2(const char* text, uint32_t position,
                                             const uint32_t* starts, uint32_t count);
uint32_t char_none_unicode_get_alen_reverse3(const char* text, uint32_t position,
                                             const uint32_t* starts, uint32_t count);

/* Installation from words 1 and 2 of global_calc_var; the comparison slot
   also asks the session's CASE_CONVERSION_ENHANCED. */
void zq_init_mb_char_fun(void* session);
void zq_init_mb_char_fun_ex(void);
void zq_mbs_ncs_map_init(void);

/* Dispatchers through zq_mb_char_fun. */
int32_t zq_mb_char_get_len(const char* text);
int32_t nlike_get_movelen(const char* text);
int32_t zq_mb_char_get_len_ex(const char* text, uint32_t remaining);
uint32_t zq_mbstrlen_ex(const char* text, uint32_t length);
uint32_t zq_mbstrlen_end(const char* text, uint32_t length, uint32_t* tail);
uint32_t char_get_alen_reverse(const char* text, uint32_t position);
uint32_t char_get_alen_reverse2(const char* text, uint32_t position, const uint32_t* starts,
                                uint32_t count);
uint32_t char_get_alen_reverse3(const char* text, uint32_t position, const uint32_t* starts,
                                uint32_t count);
int32_t zq_mbsncmp_f(void* session, const char* a, const char* b, uint32_t length);

/* NUL-terminated walks never step past the NUL, even inside a character. */
const char* zq_mbsinc(const char* text);
/* The next character's start, or NULL when the first character reaches the
   length. */
const char* zq_mbsinc_ex(const char* text, uint32_t length);

/* Lengths, offsets and copies. A character that reaches past the length is
   cut: it is not whole. */
uint32_t zq_mbstrlen(const char* text);
uint32_t zq_mbsnccnt(const char* text, uint32_t length);
char* zq_mbscpy(char* destination, const char* source);
/* destination holds length + 1 bytes; the copy stops at a NUL of the source. */
char* zq_mbsncpy(char* destination, const char* source, uint32_t length);
uint32_t zq_mbget_byte_offset(const char* text, uint32_t length, uint32_t n);
uint32_t zq_mbget_bytelen(const char* text, uint32_t length, uint32_t n);
const char* zq_mbsninc(const char* text, uint32_t n);
const char* zq_mbsninc_ex(const char* text, uint32_t length, int32_t n, uint32_t* remaining);
const char* zq_mbsninc_count_ex(const char* text, uint32_t length, int32_t skip, int32_t count,
                                uint32_t* bytes);
/* The buffer receives the copied bytes only (no terminator). */
uint32_t zq_mbsubstr_end(const char* text, uint32_t length, uint32_t skip, uint32_t n,
                         char* buffer, uint32_t* out_length, int32_t* cut);
uint32_t zq_mbgetstr_end(const char* text, uint32_t length, uint32_t n, char* buffer,
                         uint32_t* bytes, uint32_t* tail);
int32_t zq_mbcpy_chars(const char* text, uint32_t length, uint32_t n, char* destination,
                       uint32_t budget, uint32_t* bytes, uint32_t* chars);
/* A character cut by the end still has its start recorded and counted. */
uint32_t zq_mbstrlen_cposition_ex(const char* text, uint32_t length, uint32_t* starts,
                                  uint32_t* count);
uint32_t zq_mbstrlen_cposition_ex2(const char* text, uint32_t length, uint32_t* starts,
                                   uint32_t* count);
uint32_t zq_mbstrlen_cflag_arr(const char* text, uint32_t length, uint8_t* flags);
int32_t zq_char_start(const char* text, uint32_t length, uint32_t position, uint32_t* base);
int32_t zq_next_char_start_ex(const char* text, uint32_t length, uint32_t position,
                              uint32_t* offset);
int32_t zq_mbget_valid_chars(const char* text, uint32_t length, uint32_t* chars,
                             uint32_t* bytes);
int32_t zq_translate_from_str_has_mb(const char* text, uint32_t length);

/* Comparisons: 0 when equal, else the difference of the first differing
   bytes taken as unsigned values. */
int32_t zq_mbs_memcmp(void* session, const char* a, const char* b, uint32_t length);
int32_t zq_mbsncmp(const char* a, const char* b, uint32_t n);
int32_t zq_mbsncmp_ex(const char* a, uint32_t a_length, const char* b, uint32_t b_length,
                      uint32_t n);
int32_t zq_mbsncmp_ncs(void* session, const char* a, const char* b, uint32_t length);
int32_t zq_mbsncmp_ncs_ex(void* session, const char* a, const char* b, uint32_t length);
int32_t zq_mbsncmp_with_flag_f(void* session, const char* a, const char* b, uint32_t length,
                               uint32_t flags);
/* 0 when the last length bytes of a (a_length bytes long) equal b. */
int32_t zq_memrcmp(const char* a, const char* b, uint32_t length, uint32_t a_length);

/* Letter case of the database set, in place: ASCII letters always; with
   CASE_CONVERSION_ENHANCED also the Greek, Cyrillic, full-width Latin and
   Roman-numeral letters of GB18030 and UTF-8. The walk stops before a
   character cut by the length; converted (when given) receives the bytes
   walked. The comparison above and the case functions share these. */
void zq_mbsupper_low(void* session, char* text, uint32_t length, uint32_t* converted);
void zq_mbslower_low(void* session, char* text, uint32_t length, uint32_t* converted);

ZQ_END_DECLS

#endif
