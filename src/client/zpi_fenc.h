/*
 * Client-side column encryption: values of columns that the server marks as
 * encrypted travel only as cipher text. The column key is fetched from the
 * server by key id, opened with a private key file that only the client
 * machine holds (./femks), and kept in a process-wide cache; the private
 * keys are cached too. The cipher work is the cryptography service's.
 */
#ifndef ZIZ_CLIENT_ZPI_FENC_H
#define ZIZ_CLIENT_ZPI_FENC_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;
struct zpi_fenc_col_info;

#define ZPI_FENC_KEY_CELLS 1000u
#define ZPI_FENC_PRIKEY_CELLS 100u
/* Longest clear column key, encrypted column key and value. */
#define ZPI_FENC_CLEAR_MAX 128
#define ZPI_FENC_FECK_MAX 1024
#define ZPI_FENC_VALUE_MAX 32767
/* Longest private key name the client accepts from the server. */
#define ZPI_FENC_NAME_MAX 131
#define ZPI_FENC_FOLDER "./femks"

#define ZPI_FENC_OK 70000
#define ZPI_EFENC_GET_FECK (-70107)
#define ZPI_EFENC_GET_FEMK (-70108)
#define ZPI_EFENC_ENCRYPT (-70109)
#define ZPI_EFENC_DECRYPT (-70110)
#define ZPI_EFENC_OVERFLOW (-70111)
#define ZPI_EFENC_NO_MODE (-70112)

/* Private key kinds. */
#define ZPI_FENC_RSA 0
#define ZPI_FENC_SM2 1
/* libcrypto's key type of SM2. */
#define ZPI_FENC_SM2_TYPE 1172
/* RSA_private_decrypt's OAEP padding (SHA-1). */
#define ZPI_FENC_OAEP 4

/* Both caches: created after the crypto service starts, freed before it
   stops. 0, or -1 when a table or mutex could not be made. */
int32_t zpi_fenc_init(void);
void zpi_fenc_deinit(void);

/* One value (server form) into out, whose capacity is 32,767 bytes:
   70000 with *out_len, or -70107 to -70111. */
int32_t zpi_fenc_encrypt(struct zpi_stmt* stmt, const uint8_t* in, uint32_t in_len,
                         const struct zpi_fenc_col_info* key_ref, uint8_t* out, uint32_t* out_len);
int32_t zpi_fenc_decrypt(struct zpi_stmt* stmt, const uint8_t* in, uint32_t in_len,
                         const struct zpi_fenc_col_info* key_ref, uint8_t* out, uint32_t* out_len);
/* One key request on the statement's connection: 70000 with the encrypted
   key in buffer (1,024 bytes), or the failure's code, recorded on the
   statement. */
int32_t zpi_fe_get_feck(struct zpi_stmt* stmt, uint32_t key_id, uint8_t* buffer,
                        uint16_t* key_len, uint32_t* cipher_id);
/* The clear key, NUL-ended, into out (129 bytes): 70000, -70107 or -70108. */
int32_t zpi_decrypt_feck(const char* name, const uint8_t* in, uint32_t in_len, char* out);

ZQ_END_DECLS

#ifdef __cplusplus
/* What the caches hold, for tests and figures. A key is found by id, user
   (letter case ignored) and the connection's scope (server and instance). */
uint32_t zpi_fenc_key_count(void);
uint32_t zpi_fenc_prikey_count(void);
bool zpi_fenc_key_cached(uint32_t key_id, const char* user, const char* scope);
bool zpi_fenc_prikey_cached(const char* name);
/* The scope text of a statement's connection into out (capacity bytes). */
void zpi_fenc_scope_of(const struct zpi_stmt* stmt, char* out, uint32_t capacity);
/* Adds a clear key as a fetch would, and marks it in use or idle, so that
   eviction can be shown without a thousand round trips. 1 when the key is
   cached afterwards. */
int32_t zpi_fenc_key_add(uint32_t key_id, const char* user, const char* scope, const char* key,
                         uint32_t cipher_id);
/* The cache step of an encryption that finds its key: found, marked in
   use and released. */
bool zpi_fenc_key_hit(uint32_t key_id, const char* user, const char* scope);
int32_t zpi_fenc_key_hold(uint32_t key_id, const char* user, const char* scope, int32_t hold);
/* A private key name the client may open: letters, digits, '_', '$' and
   '#', 1 to 131 bytes. */
bool zpi_fenc_plain_name(const char* name);

/* A received value of an encrypted column in clear, for one conversion;
   wiped and freed with the holder. */
struct ZpiFeClear {
    uint8_t* bytes = nullptr;
    uint32_t len = 0;
    ZpiFeClear() = default;
    ZpiFeClear(const ZpiFeClear&) = delete;
    ZpiFeClear& operator=(const ZpiFeClear&) = delete;
    ~ZpiFeClear();
};

/* Decrypts a received value (fetched column or output parameter) into
   out: 0, or -70107 / -70110 with nothing in clear. */
int32_t zpi_fenc_open(struct zpi_stmt* stmt, const struct zpi_fenc_col_info* key_ref,
                      const uint8_t* value, uint32_t len, ZpiFeClear* out);
#endif

#endif
