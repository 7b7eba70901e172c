/*
 * Cipher values as texts: a 7-in-8 bit packing that turns any byte string
 * into one without zero bytes and back, the test whether a string needs
 * it, and the obscuring of texts by a fixed bit permutation (which hides
 * nothing from anyone who knows it and is not encryption).
 */
#ifndef ZIZ_CRYPTO_CYT_TEXT_H
#define ZIZ_CRYPTO_CYT_TEXT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "os/mem_pool.h"

ZQ_BEGIN_DECLS

/* 1 when one of the bytes is zero, else 0. */
int32_t cyt_str_need_encode(const uint8_t* bytes, uint32_t length);
/* The packed length of length bytes: (8 * length + 6) / 7. */
uint64_t cyt_calc_encode_size(uint32_t length);
/* 1 with the packed or unpacked length out, or 0 with nothing written.
   Input and output may overlap. */
int32_t cyt_encode_str(mem_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out,
                       uint32_t capacity, uint32_t* out_length);
int32_t cyt_decode_str(mem_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out,
                       uint32_t capacity, uint32_t* out_length);
/* Its own inverse; only 0 maps to 0. */
uint8_t cyt_encryption_char(uint8_t byte);
/* Writes the obscured text and a terminating zero into out, which holds
   as many bytes as the text with its zero. */
void cyt_encryption_for_txt(const char* text, char* out);

ZQ_END_DECLS

#endif
