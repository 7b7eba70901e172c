/* The frame of a stored record: the 15-bit big-endian length word, the
   2-bit field states, the length prefixes of varying fields, the headers
   of fields added to a table later, the record widths of fixed-width
   types and the trailer's pieces. Every writer of records (tuples, batch
   rows, keys) builds the same bytes through these helpers. */
#ifndef ZIZ_ROWS_NREC_FRAME_H
#define ZIZ_ROWS_NREC_FRAME_H

#include <stdint.h>

#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define NREC_CTL_INROW 0
#define NREC_CTL_OUTTEXT 1
#define NREC_CTL_NULL 3
#define NREC_APP_NULL 0xE0
#define NREC_MAX_LEN 32767
/* Lengths a varying prefix and a later-added field's header can hold. */
#define NREC_PREFIX_MAX_LEN 32767
#define NREC_APP_MAX_LEN 8191
#define NREC_VBLOCK_LEN 7
#define NREC_U48_LEN 6
#define NREC_OID_LEN 16
/* How much longer than the plain bytes a cipher text may be. */
#define NREC_CIPHER_GROWTH 324
#define NREC_ERR_TOO_LONG (-2665)

/* The head of a column's cipher record as the record layer reads it: the
   same bytes as the cryptography service's record, which goes on past
   key_id with the key sets. Mode 77 ('M') puts a 4-byte key id after the
   cipher text; digest id 0xFFFFFFFF for none. */
#define NREC_CIPHER_KEY_BYTES 257
typedef struct nrec_cipher_info {
    uint32_t cipher_id;
    uint8_t mode;
    uint8_t key[NREC_CIPHER_KEY_BYTES];
    uint16_t key_len;
    uint32_t digest_id;
    uint16_t digest_len;
    uint8_t pad[2];
    int32_t key_id;
} nrec_cipher_info;

/* Record width of a fixed-width type (CHAR and BINARY their declared
   length), 0 for varying types and types without a record form. */
uint32_t nrec_fixed_width(const ntype* type);
/* 1 when the type is stored at a fixed width. */
int32_t nrec_type_is_fixed(uint32_t code);

/* Control bytes of n_napp state positions. */
uint32_t nrec_ctl_len(uint32_t n_napp);
void nrec_put_len(uint8_t* rec, uint32_t len);
uint32_t nrec_get_len(const uint8_t* rec);
void nrec_set_ctl(uint8_t* rec, uint32_t pos, uint32_t value);
uint32_t nrec_get_ctl(const uint8_t* rec, uint32_t pos);

/* Varying prefix: 1 byte 0x80 | n up to 127, else 2 bytes big-endian. */
uint32_t nrec_prefix_len(uint32_t n);
uint32_t nrec_put_prefix(uint8_t* dst, uint32_t n);
/* Prefix bytes read; *n the value length. */
uint32_t nrec_get_prefix(const uint8_t* src, uint32_t* n);

/* Header of a later-added field in state 0 to 3 (3: the null byte E0,
   n ignored); the bytes written, or -2665 for n beyond 8,191. */
uint32_t nrec_app_hdr_len(uint32_t n);
int32_t nrec_put_app_hdr(uint8_t* dst, uint32_t n, uint32_t state);

/* The empty version block FF FF FF FF 7F FF FF. */
void nrec_put_empty_vblock(uint8_t* dst);
/* The low 48 bits, little-endian. */
void nrec_put_u48(uint8_t* dst, uint64_t value);
uint64_t nrec_get_u48(const uint8_t* src);

ZQ_END_DECLS

#endif
