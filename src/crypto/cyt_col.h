/*
 * Encryption of stored column values: one plain record field to its stored
 * form (cipher text, digest of the plain bytes, key id of manually keyed
 * columns) and back with the plain bytes checked against the column's type,
 * and the self-checking form of whole column values. The record writers
 * reach the field cipher through the slot that start-up fills.
 */
#ifndef ZIZ_CRYPTO_CYT_COL_H
#define ZIZ_CRYPTO_CYT_COL_H

#include <stdint.h>

#include "crypto/cyt_keyset.h"
#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* "fail to decrypt", "Invalid decimal". */
#define CYT_COL_ERR_DECRYPT (-6153)
#define CYT_COL_ERR_INVALID_DEC (-6151)

/* Failure lengths: an encrypted field, a field that could not be
   decrypted, a column value. */
#define CYT_COL_FLD_FAIL 0xFFFFu
#define CYT_COL_FLD_BAD 0xFFFEu
#define CYT_COL_DATA_FAIL 0xFFFFFFFFu

/* Heads of a LOB field kept in plain: kind 1 (data in the row) keeps 13
   bytes and encrypts the rest, kind 2 is 21 bytes, any other kind 29. */
#define CYT_COL_LOB_HEAD 13u
#define CYT_COL_LOB_KIND2_LEN 21u
#define CYT_COL_LOB_OTHER_LEN 29u
#define CYT_COL_KEY_ID_LEN 4u
#define CYT_COL_CHECK_LEN 4u
#define CYT_COL_DIGEST_MAX 64u

/* A session's manual key as the host keeps it; hook slot 6, given the
   calling thread's session id, answers the session record, of which this
   layer reads only the leading pointer to that block (none when the
   session opened no key). */
typedef struct cyt_manual_key {
    int32_t key_id;
    uint16_t key_len;
    uint8_t key[CYT_COL_KEY_BYTES];
} cyt_manual_key;

typedef struct cyt_sess_key_rec {
    const cyt_manual_key* manual_key;
} cyt_sess_key_rec;

#define DTA_HOOK_SESS_KEY 6
typedef const cyt_sess_key_rec* (*dta_hook_sess_key_fn)(int64_t sessid);

/* The stored form of len plain bytes into out, which has room for
   len + 324 bytes; *out_len its length, 0xFFFF on failure (nothing
   pushed). cipher is a cyt_col_cipher. */
void nrec_encrypt_it(void* session, const void* cipher, const ntype* type, const uint8_t* plain,
                     uint16_t len, uint8_t* out, uint16_t* out_len);
/* *len: on entry the capacity of out, on return the plain length. 0, or
   -6153 pushed with *len 0xFFFE. A capacity of 0 stops the process. */
int32_t nrec_decrypt_it_with_length(void* session, const void* cipher, const ntype* type,
                                    const uint8_t* stored, uint16_t stored_len, uint16_t* len,
                                    uint8_t* out);
/* The capacity is the stored length; the outcome is read from *len. */
uint8_t* nrec_decrypt_it(void* session, const void* cipher, const ntype* type,
                         const uint8_t* stored, uint16_t stored_len, uint16_t* len, uint8_t* out);
/* 1 when the plain bytes are a valid value of the type (the value goes to
   out when given), else 0 (the validator's code pushed for a bad value,
   nothing for a wrong length). */
int32_t cyt_data_validate(void* session, const ntype* type, const uint8_t* plain, uint16_t len,
                          dop_data* out);
/* Column values: cipher text, digest, 4-byte check value, key id in mode
   'M'. out has room for cyt_get_cipher_text_size(cipher_id, len) + 72
   bytes; *out_len 0xFFFFFFFF on failure. */
void cyt_col_data_encrypt_it(void* session, const cyt_col_cipher* cipher, void* unused,
                             const uint8_t* plain, uint32_t len, uint8_t* out, uint32_t* out_len);
/* out has room for stored_len bytes; *out_len the plain length, 0xFFFFFFFF
   on failure, 0xFFFE in mode 'U' without a ready key. */
void cyt_col_data_decrypt_it(void* session, const cyt_col_cipher* cipher, void* unused,
                             const uint8_t* stored, uint32_t stored_len, uint32_t* out_len,
                             uint8_t* out);

ZQ_END_DECLS

#endif
