/*
 * Object keys, user checks and the printing variants of the service. A
 * cipher of work mode 'F' is keyed by the identity of the protected block
 * (object kind, object number and block number), so that every block of a
 * table or index gets a key of its own; external libraries that protect
 * objects by user check a user name and password; and a host under test
 * shows what it encrypts and digests through printing variants that show
 * lengths and results, never plain text or keys.
 */
#ifndef ZIZ_CRYPTO_CYT_OBJKEY_H
#define ZIZ_CRYPTO_CYT_OBJKEY_H

#include <stdint.h>

#include "crypto/cyt.h"
#include "os/mem_pool.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* "Invalid username or password". */
#define CYT_ERR_USER_CHECK (-200)

#define CYT_KWMM_KEY_LEN 16

/* Object kinds of an object key: 1 is a system object, which gets no key. */
#define CYT_OBJ_KIND_SYSTEM 1
#define CYT_OBJ_KIND_TABLE 2
#define CYT_OBJ_KIND_INDEX 3
#define CYT_OBJ_KIND_LOB 4
#define CYT_OBJ_KIND_TEMP 5

/* The host's object type codes that carry a key, by kind. */
#define CYT_OBJ_TYPE_TABLE 1
#define CYT_OBJ_TYPE_TABLE_PART 2
#define CYT_OBJ_TYPE_INDEX 3
#define CYT_OBJ_TYPE_INDEX_PART 4
#define CYT_OBJ_TYPE_LOB 5
#define CYT_OBJ_TYPE_TEMP 6
/* Tables numbered below this are the system's own. */
#define CYT_OBJ_SYSTEM_TABLE_LIMIT 1024u

/* Block address: the first number in the top 16 bits of the block number,
   the second in the next 16, the 32-bit number in the low half. */
typedef struct cyt_enc_blk_addr {
    uint16_t number1;
    uint16_t number2;
    uint32_t number3;
} cyt_enc_blk_addr;

/* What the host tells of the protected object: its type code, the table
   number (tables), two 16-bit numbers (every other kind: the first is the
   upper half of the object number) and the block address. */
typedef struct cyt_enc_obj_desc {
    int32_t type_code;
    uint32_t table_id;
    uint16_t number1;
    uint16_t number2;
    cyt_enc_blk_addr blk;
} cyt_enc_obj_desc;

int32_t cyt_get_enc_obj(const cyt_enc_obj_desc* desc, uint32_t* kind, uint32_t* obj_number);
uint64_t cyt_get_enc_blkno(const cyt_enc_blk_addr* addr);
/* Writes the 16-byte key (kind, object number, block number; little-endian)
   or, without an object, the row's key size of zero bytes. A system object
   with the flag asked for sets it and writes nothing. Answers 0. */
int32_t cyt_generate_kwmm_key(const cyt_cipher_info* row, const cyt_enc_obj_desc* desc,
                              uint8_t* key, int32_t* sys_flag);
int32_t cyt_generate_kwmm_rlogkey(uint8_t* key, uint64_t value);
int32_t cyt_enc_obj_user_check(uint32_t id, const char* user, const char* password,
                               void* key_handle);
int32_t cyt_enc_obj_user_free(uint32_t id, void* key_handle);
int32_t cyt_do_encrypt_for_eval(mem_ctx* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                                const uint8_t* in, uint32_t len, uint8_t* out, uint32_t capacity);
int32_t cyt_hash_gen_digest_ex_for_eval(uint32_t id, const void* key, uint32_t key_length,
                                        const void* data, uint32_t length, uint8_t* out,
                                        uint32_t capacity);

ZQ_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(cyt_enc_blk_addr) == 8, "a block address is 8 bytes");
#endif

#endif
