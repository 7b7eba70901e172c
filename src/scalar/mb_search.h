/* Substring search in text of the database character set: Boyer-Moore for
   patterns of 32 bytes and more, shift-or below, and a plain search by
   characters. Only occurrences that begin on a character start count.
   Positions are 1-based byte positions; texts are counted in bytes unless
   a function says characters. */
#ifndef ZIZ_SCALAR_MB_SEARCH_H
#define ZIZ_SCALAR_MB_SEARCH_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Patterns of at least this many bytes go to Boyer-Moore, shorter ones to
   shift-or; shift-or handles at most ZQ_SHIFTOR_MAX_PATTERN bytes. */
#define ZQ_BM_MIN_PATTERN 32
#define ZQ_SHIFTOR_MAX_PATTERN 31

/* Tables. bc has 256 entries, suffix and gs one per pattern byte, masks
   256; preshiftorprocess answers the limit below which a state is a match. */
void     preprocess_bmbc(const char* pattern, uint32_t m, int32_t* bc);
void     preprocess_bm_suffix(const char* pattern, uint32_t m, int32_t* suffix);
void     preprocess_bmgs(const char* pattern, uint32_t m, int32_t* gs);
uint32_t preshiftorprocess(const char* pattern, uint32_t m, uint32_t* masks);

/* 1 when position is in the ascending, zero-terminated list. */
int32_t zq_findnumber(uint32_t position, const uint32_t* list);

/* Overlapping occurrences at character starts; case by word 2 of
   global_calc_var. */
int32_t zq_get_occur_num(void* session, const char* text, uint32_t length, const char* pattern,
                         uint32_t pattern_length);

/* case_flag 0 ignores letter case. 1 with the position of the n-th
   occurrence (n from 1), else 0. */
int32_t zq_strbmncmp(void* session, const char* text, uint32_t length, const char* pattern,
                     uint32_t pattern_length, uint32_t* position, int32_t n, int32_t case_flag);
int32_t zq_mbshiftor_ncmp(void* session, const char* text, uint32_t length, const char* pattern,
                          uint32_t pattern_length, uint32_t* position, int32_t n,
                          int32_t case_flag);

/* An occurrence counts when its position plus base is in the list. */
int32_t zq_strbmncmp_arr(void* session, const char* text, uint32_t length, const char* pattern,
                         uint32_t pattern_length, const uint32_t* list, int32_t n,
                         uint32_t* position, uint32_t base, int32_t case_flag);
int32_t zq_mbshiftor_ncmp_arr(void* session, const char* text, uint32_t length,
                              const char* pattern, uint32_t pattern_length, const uint32_t* list,
                              int32_t n, uint32_t* position, uint32_t base, int32_t case_flag);
/* Exact case with masks and limit from preshiftorprocess; 0 for a pattern
   longer than ZQ_SHIFTOR_MAX_PATTERN. */
int32_t zq_mbshiftor_ncmp_arr_ex(const char* text, uint32_t length, const char* unused,
                                 uint32_t pattern_length, const uint32_t* list, int32_t n,
                                 uint32_t* position, const uint32_t* masks, uint32_t limit,
                                 uint32_t base);

/* All occurrences: at most count positions, then a 0 when fewer were found
   (positions holds count entries). Answers the number found. */
int32_t zq_strbmncmp_arrex(void* session, const char* text, uint32_t length, const char* pattern,
                           uint32_t pattern_length, uint32_t* positions, uint32_t count,
                           int32_t case_flag);
/* Exact case with tables made beforehand. count: in, the entries of
   positions; out, the number found, which is also the answer. */
int32_t zq_strbmncmp_arrex2(const char* text, uint32_t length, const char* pattern,
                            uint32_t pattern_length, uint32_t* positions, uint32_t* count,
                            const int32_t* bc, const int32_t* gs);
/* The Boyer-Moore core: exact case, n-th occurrence at a character start. */
int32_t zq_strbmncmp_arr_ex(const char* text, uint32_t length, const char* pattern,
                            uint32_t pattern_length, int32_t n, uint32_t* position,
                            const int32_t* bc, const int32_t* gs);

/* Plain search by characters; case by word 2 of global_calc_var. */
const char* zq_mbsstr(void* session, const char* text, const char* pattern);
const char* zq_mbsstr_low(void* session, const char* text, int32_t text_chars,
                          const char* pattern, int32_t pattern_chars);
/* Exact case, last occurrence; an empty pattern answers the text's end. */
const char* zq_mbsrstr_low(const char* text, int32_t text_chars, const char* pattern,
                           int32_t pattern_chars);

ZQ_END_DECLS

#endif
