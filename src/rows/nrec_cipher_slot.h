/* The record layer's decryption, handed over at start-up: the host's
   field locators answer the plain bytes of enciphered columns through it.
   An empty slot deciphers nothing: the field fails, never giving the
   cipher text as if it were the value. */
#ifndef ZIZ_ROWS_NREC_CIPHER_SLOT_H
#define ZIZ_ROWS_NREC_CIPHER_SLOT_H

#include <stdint.h>

#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define NREC_ERR_DECRYPT (-6153)
/* The length a decryption leaves on failure. */
#define NREC_DECRYPT_FAILED 0xFFFE

/* Deciphers len stored bytes into out, whose room is len bytes; *out_len
   the plain length, or 0xFFFE on failure. Answers out. */
typedef uint8_t* (*nrec_decrypt_fn)(void* session, const void* cipher, const ntype* type,
                                    const uint8_t* stored, uint16_t len, uint16_t* out_len,
                                    uint8_t* out);

/* Installs the decryption (NULL empties the slot). */
void nrec_set_decrypt(nrec_decrypt_fn fn);
nrec_decrypt_fn nrec_get_decrypt(void);

/* One enciphered field's plain bytes into out (room for len bytes):
   0 and *out_len, or -6153 pushed when the slot is empty or the cipher
   refuses the bytes. */
int32_t nrec_decrypt_fld(void* session, const void* cipher, const ntype* type,
                         const uint8_t* stored, uint16_t len, uint8_t* out, uint16_t* out_len);

ZQ_END_DECLS

#endif
