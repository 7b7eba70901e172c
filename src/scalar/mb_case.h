/*
 * The string functions of the value modules on text in the database
 * character set: letter case in place, reversal by characters, trimming of
 * blanks or of a set of characters, LPAD and RPAD by display width, the
 * completion of a character cut at the end of a blank-padded value, and the
 * checks of the NLS numeric and currency characters.
 */
#ifndef ZIZ_SCALAR_MB_CASE_H
#define ZIZ_SCALAR_MB_CASE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct rt_memobj;
struct zqstr;

/* The mode of the blank-padded helpers that makes a dropped character an error. */
#define ZQ_MB_BLANK_MODE_CHECK 2
/* Sets of up to this many bytes are split on the stack by trim_left. */
#define ZQ_TRIM_SET_STACK_MAX 512
/* The longest local currency symbol, in bytes. */
#define ZQ_NLS_CURRENCY_MAX 10

/* Case conversion in place; the length never changes. The walk stops before
   a character cut by the length. */
void zq_mbsupper_ex(void* session, char* text, uint32_t length);
void zq_mbslower_ex(void* session, char* text, uint32_t length);
/* NUL-terminated text, or NULL (answered as NULL). */
char* zq_mbsupr(void* session, char* text);
char* zq_mbslwr(void* session, char* text);
/* 1 when upper-casing changes the character (ASCII digits count too). */
int32_t zq_is_mbsupper_charactor(void* session, const char* character, uint32_t length);

/* Convert, then settle a character cut at the length against the value's
   trailing blanks: 0, or -6819 in mode 2 when the blanks cannot complete it.
   The out lengths and blanks may be NULL. */
int32_t zq_mbsupper_with_blank(void* session, int32_t mode, char* text, uint32_t length,
                               uint32_t blanks, uint32_t* out_length, uint32_t* out_blanks);
int32_t zq_mbslower_with_blank(void* session, int32_t mode, char* text, uint32_t length,
                               uint32_t blanks, uint32_t* out_length, uint32_t* out_blanks);
int32_t zq_mbslower_with_blank_ex(void* session, int32_t mode, char* text, uint32_t length,
                                  uint32_t blanks, uint32_t* out_length, uint32_t* out_blanks,
                                  uint32_t* converted);

/* Reversal by characters, each character's bytes kept in order; answers the
   text. zq_mbsrev_ex answers NULL when a character reaches past the length. */
char* zq_mbsrev(char* text);
char* zq_mbsrev_ex(char* text, uint32_t length);
/* 0, or -6108 when the text ends inside a character. Under COMPATIBLE_MODE 2
   with ORA_REVERSE_MODE 0 the bytes are reversed, splitting characters. */
int32_t zq_mbsrev_with_compatible_mode(void* session, char* text, uint32_t length);

/* Trimming moves the start or shortens the length, never the bytes. */
void trim_left_space(const char** text, uint32_t* length);
void trim_right_space(const char* text, uint32_t* length);
void trim_left(void* session, const char* set, uint32_t set_length, const char** text,
               uint32_t* length);

/* LPAD and RPAD to a display width (a character of more than one byte takes
   two columns unless one_column is set), appended to out; 0 or a negative
   code. The padded result may not pass byte_limit bytes: -6181 with is_lob,
   cut to the limit with truncate, else -6108. A failure is also pushed,
   under "zq_get_lpad_str_low", on the error stack of the session context
   (a zqerr_sess, or NULL for none). */
int32_t zq_get_lpad_str(void* session, struct rt_memobj* mobj, const char* text,
                        uint32_t length, uint32_t width, int32_t one_column, int32_t truncate,
                        const char* pad, uint32_t pad_length, int32_t is_lob,
                        uint32_t byte_limit, struct zqstr* out);
int32_t zq_get_rpad_str(void* session, struct rt_memobj* mobj, const char* text,
                        uint32_t length, uint32_t width, int32_t one_column, int32_t truncate,
                        const char* pad, uint32_t pad_length, int32_t is_lob,
                        uint32_t byte_limit, struct zqstr* out);
/* left: 1 pads on the left, 0 on the right. */
int32_t zq_get_lpad_str_low(void* session, struct rt_memobj* mobj, const char* text,
                            uint32_t length, uint32_t width, int32_t one_column,
                            int32_t truncate, const char* pad, uint32_t pad_length,
                            int32_t is_lob, uint32_t byte_limit, struct zqstr* out,
                            int32_t left);

/* Blank-padded values: length bytes whose last character may be cut,
   followed by blanks blank bytes. */
/* The blanks that would complete the cut tail (count 1 to 3 bytes). */
uint32_t zq_mbstr_get_pad_blank(const char* tail, uint32_t count);
/* 0, or -6819 in mode 2 when the tail is dropped. */
int32_t zq_mbstr_get_valid_chars_with_blank(const char* text, uint32_t length, uint32_t blanks,
                                            uint32_t* out_length, uint32_t* out_blanks,
                                            uint32_t* out_chars, int32_t mode);
int32_t zq_mbstr_get_valid_bytes_with_blank(const char* text, uint32_t length, uint32_t blanks,
                                            uint32_t* out_length, uint32_t* out_blanks,
                                            int32_t mode);
/* The length without the tail and no blanks when the blanks cannot complete
   it, else the length and blanks as given. */
void zq_mbstr_calc_integrated_alen_blank(const char* text, uint32_t length, uint32_t blanks,
                                         uint32_t* out_length, uint32_t* out_blanks);
/* destination holds length + blanks bytes. Answers destination when the
   completed value is longer than length (written there), else text. */
const char* zq_mbstr_get_valid_chars_with_blank_copy(const char* text, uint32_t length,
                                                     uint32_t blanks, uint32_t* out_length,
                                                     uint32_t* out_blanks, uint32_t* out_chars,
                                                     char* destination, uint32_t ignored,
                                                     int32_t mode, int32_t* code);
/* Writes the value with all its blanks into destination (length + blanks
   bytes) and answers it. */
char* zq_mbstr_get_valid_chars_with_blank_copy_all(const char* text, uint32_t length,
                                                   uint32_t blanks, uint32_t* out_length,
                                                   uint32_t* out_chars, char* destination,
                                                   uint32_t ignored, int32_t mode,
                                                   int32_t* code);

/* NLS character checks: 1 valid, 0 not. */
int32_t nls_str_char_is_valid(char c);
int32_t nls_numeric_character_is_valid(const char* text, uint32_t length, int32_t flag);
/* length: in, the symbol's bytes; out, the bytes taken. */
int32_t nls_get_l_currency_with_check(const char* text, uint32_t* length, int32_t flag);
int32_t label_check_compose_name_valid(const char* name);

ZQ_END_DECLS

#endif
