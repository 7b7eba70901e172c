/* Texts that answers carry, turned into the client's code page by the
   connection's answer mode and cut at a character boundary to the buffer
   that receives them, always terminated. */
#ifndef ZIZ_PROTOCOL_MSG_TEXT_H
#define ZIZ_PROTOCOL_MSG_TEXT_H

#include <stdint.h>

struct zpi_cnvt_info;

#ifdef __cplusplus
extern "C" {
#endif

/* Converts n bytes of an answer text into dst of dst_size bytes (at least
   1): mode 1 UTF-8 to the client's code page; mode 2 to UTF-8 from the
   server's code page (English), GB18030 (simplified Chinese) or BIG5
   (traditional Chinese); mode 4 GB18030 to GBK; otherwise copied. Answers
   the bytes written before the terminator. */
uint32_t msg_cnvt_answer_text(const struct zpi_cnvt_info* cnvt, const uint8_t* src, uint32_t n,
                              char* dst, uint32_t dst_size);
/* The longest prefix of text, at most max bytes, that ends on a character
   boundary of the code page. */
uint32_t msg_text_cut(const uint8_t* text, uint32_t len, uint32_t max, int32_t code);

#ifdef __cplusplus
}
#endif

#endif
