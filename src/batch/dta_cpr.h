/* Compact stored forms of compressed table columns: 6-bit character
   packing and word-dictionary text for strings, short DOUBLE and DATE
   forms, zlib streams for binaries and the bitmap forms of bitmap-join
   records. The record writer picks a form and stores its number as the
   field's 2-bit state; readers turn the bytes back. Decoders treat stored
   bytes as outside input and answer -6109 on anything malformed. */
#ifndef ZIZ_BATCH_DTA_CPR_H
#define ZIZ_BATCH_DTA_CPR_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DTA_CPR_ERR_CONVERSION (-6109)
#define DTA_CPR_ERR_BMJ_UNIQUE (-2827)

#define DTA_CPR_N_WORDS 597
#define DTA_CPR_WORDS_ARRAY_LEN 5000
#define DTA_BMJ_BITMAP_LEN 2048
#define DTA_BMJ_BITS (DTA_BMJ_BITMAP_LEN * 8)
#define DTA_CPR_BINARY_MAX 8000

/* Bitmap forms of a bitmap-join record. */
#define DTA_BMJ_FORM_PLAIN 0
#define DTA_BMJ_FORM_ZLIB 1
#define DTA_BMJ_FORM_LIST 2

/* One dictionary word. */
typedef struct dta_cpr_word {
    const char* text;
    uint16_t len;
    uint16_t pad;
    uint32_t code;
    struct dta_cpr_word* next; /* next record of the same hash cell */
} dta_cpr_word;

extern const char* const dta_cpr_tpch_strs[DTA_CPR_N_WORDS];
extern dta_cpr_word* dta_cpr_words_array[DTA_CPR_WORDS_ARRAY_LEN];
extern uint32_t dta_cpr_next_word_code;

/* Strings. The output room is 3 x len. A text whose packing could not be
   told in a u16 length gets form 0 and length 0 (kept plain). */
void dta_compress(const uint8_t* text, uint16_t len, uint8_t* out, uint16_t* out_len,
                  uint16_t* form);
/* Form 1 unpacks 6-bit codes, other forms expand word-dictionary text; the
   plain form's room is what a u16 length can tell. */
int32_t dta_decompress(const uint8_t* in, uint16_t in_len, uint8_t* out, uint16_t* out_len,
                       uint16_t form);
int32_t dta_decompress_ex(const uint8_t* in, uint16_t in_len, uint8_t* out, uint32_t room,
                          uint16_t* out_len, uint16_t form);

/* DOUBLE: answers the form (0, 1 or 2) with out length 8, 1 or 3. */
uint16_t dta_compress_float(const uint8_t* value, uint8_t* out, uint16_t* out_len);
int32_t dta_decompress_float(const uint8_t* in, double* out, uint16_t len);

/* DATE: 1 with the two bytes written, 0 when the year has no compact form. */
int32_t dta_compress_date(const uint8_t* date, uint8_t* out);
void dta_decompress_date(const uint8_t* in, uint8_t* out);

int32_t dta_compress_dec(void);
/* The field of (b + 3) / 2 bytes: a, zero bytes, the n stored bytes. */
int32_t dta_decompress_dec(uint8_t a, uint16_t b, const uint8_t* stored, uint16_t n,
                           uint8_t* out, uint16_t* out_len);
int32_t dta_decompress_dec_ex(uint8_t a, uint16_t b, const uint8_t* stored, uint16_t n,
                              uint8_t* out, uint32_t room, uint16_t* out_len);

/* Binaries: 1 with the stream written (never longer than the input), 0
   when zlib cannot shorten it or is not there. */
int32_t dta_compress_binary_normal(const uint8_t* in, uint16_t len, uint8_t* out,
                                   uint16_t* out_len);
int32_t dta_decompress_binary_normal(const uint8_t* in, uint16_t len, uint8_t* out,
                                     uint16_t capacity, uint16_t* out_len);
int32_t dta_compress_binary(const uint8_t* in, uint16_t len, uint8_t* out, uint16_t* out_len,
                            uint16_t declared_len, int32_t bmj_flag);
int32_t dta_decompress_binary(const uint8_t* in, uint16_t len, uint8_t* out, uint16_t capacity,
                              uint16_t* out_len, uint16_t form);

/* Bitmap-join bitmaps: form byte and payload; room 2,049 bytes for a
   bitmap, length + 1 for a list. */
int32_t dta_compress_bmj_bitmap_info(const uint8_t* in, uint16_t len, uint8_t* out,
                                     uint16_t* out_len);
/* The bitmap: the output (forms 1, 2) or the stored payload (form 0);
   NULL for a malformed value. The _ex form answers 0 or -6109. */
const uint8_t* dta_decompress_bmj_bitmap_info(const uint8_t* stored, uint16_t len, uint8_t* out,
                                              uint16_t capacity, uint16_t* out_len);
int32_t dta_decompress_bmj_bitmap_info_ex(const uint8_t* stored, uint16_t len, uint8_t* out,
                                          uint16_t capacity, const uint8_t** bitmap,
                                          uint16_t* out_len);
void dta_bmj_set_compress_type(uint8_t* place, uint8_t form);
uint8_t dta_bmj_get_compress_type(const uint8_t* place);
/* 0, -2827 when the bit was set already, -6109 for a bit beyond the map. */
int32_t dta_bitmap_info_set_nth_bit_in_str(uint8_t* bitmap, uint16_t bit);

/* The process-wide word dictionary; a second creation changes nothing. */
int32_t dta_cpr_words_create(void* session, uint32_t n_cells);
void dta_cpr_words_free(void* session);
/* The word of a text, or NULL. */
const dta_cpr_word* dta_cpr_words_find(const char* text, uint16_t len);

ZQ_END_DECLS

#endif
