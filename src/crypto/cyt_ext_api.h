/*
 * The interface of an external cipher library as the service calls it: the
 * 44 exported names in table order and the type of every function that the
 * service itself calls. Plain C, so that a library can be built against it.
 */
#ifndef ZIZ_CRYPTO_CYT_EXT_API_H
#define ZIZ_CRYPTO_CYT_EXT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The exported names of a library, in table order. */
#define CYT_EXT_FUNCS(X)                                                       \
    X(CIPHER_GET_COUNT, cipher_get_count)                                     \
    X(CIPHER_GET_INFO, cipher_get_info)                                       \
    X(CIPHER_GET_INFO_EX, cipher_get_info_ex)                                 \
    X(CIPHER_GET_PARA, cipher_get_para)                                       \
    X(CIPHER_GET_KEY_ID, cipher_get_key_id)                                   \
    X(CIPHER_FREE_KEY_ID, cipher_free_key_id)                                 \
    X(CIPHER_ENCRYPT_INIT, cipher_encrypt_init)                               \
    X(CIPHER_GET_CIPHER_TEXT_SIZE, cipher_get_cipher_text_size)               \
    X(CIPHER_ENCRYPT, cipher_encrypt)                                         \
    X(CIPHER_DECRYPT_INIT, cipher_decrypt_init)                               \
    X(CIPHER_DECRYPT, cipher_decrypt)                                         \
    X(CIPHER_HASH_INIT, cipher_hash_init)                                     \
    X(CIPHER_HASH_UPDATE, cipher_hash_update)                                 \
    X(CIPHER_HASH_FINAL, cipher_hash_final)                                   \
    X(CIPHER_CLEANUP, cipher_cleanup)                                         \
    X(CIPHER_ASYM_SIGN, cipher_asym_sign)                                     \
    X(CIPHER_ASYM_VERIFY, cipher_asym_verify)                                 \
    X(CIPHER_ASYM_SIGN_EX, cipher_asym_sign_ex)                               \
    X(CIPHER_ASYM_VERIFY_EX, cipher_asym_verify_ex)                           \
    X(CRYPTO_LOGIN, crypto_login)                                             \
    X(CRYPTO_LOGOUT, crypto_logout)                                           \
    X(CRYPTO_READ_CERT, crypto_read_cert)                                     \
    X(CIPHER_GEN_RANDOM, cipher_gen_random)                                   \
    X(CRYPTO_GET_NAME, crypto_get_name)                                       \
    X(CRYPTO_GET_TYPE, crypto_get_type)                                       \
    X(CRYPTO_ENCRYPT, crypto_encrypt)                                         \
    X(CRYPTO_DECRYPT, crypto_decrypt)                                         \
    X(CIPHER_GEN_RESPECTIVE_KEY, cipher_gen_respective_key)                   \
    X(CIPHER_GEN_COMMON_KEY, cipher_gen_common_key)                           \
    X(CIPHER_TRANS_DESTROY_KEY, cipher_trans_destroy_key)                     \
    X(CIPHER_ENCRYPT_UPDATE_INIT, cipher_encrypt_update_init)                 \
    X(CIPHER_ENCRYPT_UPDATE, cipher_encrypt_update)                           \
    X(CIPHER_USER_AUTH_GEN_KEY, cipher_user_auth_gen_key)                     \
    X(CIPHER_USER_AUTH_DESTROY_KEY, cipher_user_auth_destroy_key)             \
    X(CIPHER_USER_AUTH_SIGN, cipher_user_auth_sign)                           \
    X(CIPHER_USER_AUTH_VERIFY, cipher_user_auth_verify)                       \
    X(CIPHER_USER_AUTH_GEN_DIGEST, cipher_user_auth_gen_digest)               \
    X(CIPHER_USER_AUTH_CHECK_DIGEST, cipher_user_auth_check_digest)           \
    X(CIPHER_USER_AUTH_UPDATE, cipher_user_auth_update)                       \
    X(CIPHER_USER_AUTH_FINAL, cipher_user_auth_final)                         \
    X(CIPHER_GET_AUTH_TYPE, cipher_get_auth_type)                             \
    X(CIPHER_HASH_MAC_INIT, cipher_hash_mac_init)                             \
    X(CIPHER_HASH_MAC_UPDATE, cipher_hash_mac_update)                         \
    X(CIPHER_HASH_MAC_FINAL, cipher_hash_mac_final)

/* Fixes the binary contract between the service and a cipher library: one list of exported names,
   expanded here into slot numbers, and a function type for the calls made through those slots. The
   loader expands the same list into name strings, so slot and name agree by position and a new
   entry needs to be added in one place only. Because a slot holds an untyped pointer, the caller's
   cast to the matching type is the sole link between a signature and its name; a changed type
   breaks libraries without any error at load time. */
enum {
#define CYT_EXT_INDEX(index, name) CYT_EXT_##index,
    /* The first entry becomes CYT_EXT_CIPHER_GET_COUNT with value 0 and the last
       CYT_EXT_CIPHER_HASH_MAC_FINAL with 43, which makes CYT_EXT_FUNC_COUNT 44, the size of the
       slot array. */
    CYT_EXT_FUNCS(CYT_EXT_INDEX)
#undef CYT_EXT_INDEX
    CYT_EXT_FUNC_COUNT
};

/* How the service calls a library (ids and lengths unsigned 32-bit; a
   handle is the library's own value for one use). A library writes a
   cipher's name into a buffer of CYT_EXT_NAME_BUF bytes. */
#define CYT_EXT_NAME_BUF 1024
/* The service asks for rows 1 to this count, so a library numbers its rows from 1, not 0. */
typedef uint32_t (*cyt_ext_get_count_fn)(void);
/* A result of 0 makes the service skip that number and go on with the next. No work mode is
   reported here. */
typedef int32_t (*cyt_ext_get_info_fn)(uint32_t number, uint32_t* id, char* name, uint8_t* kind,
                                       uint32_t* block_size, uint32_t* key_size);
/* Used instead of the plain form when a library exports both. The added last argument makes the
   two types incompatible, so each slot needs its own cast. */
typedef int32_t (*cyt_ext_get_info_ex_fn)(uint32_t number, uint32_t* id, char* name, uint8_t* kind,
                                          uint32_t* block_size, uint32_t* key_size,
                                          uint8_t* work_mode);
/* Parameter 0 writes one byte (the work mode), parameter 1 a uint32_t. */
typedef int32_t (*cyt_ext_get_para_fn)(uint32_t id, uint32_t parameter, void* value);
/* Goes together with the free function below: a row in key id mode is rejected unless the library
   exports both. */
typedef int32_t (*cyt_ext_get_key_id_fn)(uint32_t id, uint8_t* key, uint32_t capacity,
                                         uint32_t* length);
typedef int32_t (*cyt_ext_free_key_id_fn)(uint32_t id, const uint8_t* key, uint32_t length);
/* The handle is written through the last argument, unlike the update init further down, where it
   comes second. */
typedef int32_t (*cyt_ext_crypt_init_fn)(uint32_t id, const uint8_t* key, uint32_t key_length,
                                         void** handle);
/* Takes no handle, so the size can be asked for without an init. The result is signed while the
   length is unsigned. */
typedef int32_t (*cyt_ext_text_size_fn)(uint32_t id, uint32_t zero, uint32_t length);
/* The capacity is passed by value, so the result is the only way to report how many bytes were
   written. */
typedef int32_t (*cyt_ext_crypt_fn)(uint32_t id, void* handle, const uint8_t* in, uint32_t length,
                                    uint8_t* out, uint32_t capacity);
/* The three hash functions are required of each library, even one that offers only ciphers;
   without them it is not loaded. */
typedef int32_t (*cyt_ext_hash_init_fn)(uint32_t id, void** handle);
typedef int32_t (*cyt_ext_hash_update_fn)(uint32_t id, void* handle, const uint8_t* data,
                                          uint32_t length);
typedef int32_t (*cyt_ext_hash_final_fn)(uint32_t id, void* handle, uint8_t* out,
                                         uint32_t capacity);
/* The keyed counterpart of the hash init. The MAC functions are optional, so their slots can be
   NULL and need a test before use. */
typedef int32_t (*cyt_ext_mac_init_fn)(uint32_t id, const uint8_t* key, uint32_t key_length,
                                       void** handle);
/* Returns nothing, so a failed release cannot be noticed. cyt_do_update calls it once after each
   successful init, also when the update itself failed. */
typedef void (*cyt_ext_cleanup_fn)(uint32_t id, void* handle);
/* A negative result means failure and that no handle is left to clean up, as the service calls no
   cleanup then. */
typedef int32_t (*cyt_ext_update_init_fn)(uint32_t id, void** handle, const uint8_t* first,
                                          uint32_t first_length, const uint8_t* second,
                                          uint32_t second_length);
/* 0 and 1 are the meaningful answers; cyt_do_update turns any other value into -1. */
typedef int32_t (*cyt_ext_update_fn)(uint32_t id, void* handle, const uint8_t* range,
                                     uint32_t length, void* further);
typedef int32_t (*cyt_ext_gen_random_fn)(uint8_t* buffer, uint32_t length);
/* The length is output only: the loader passes it in as 0, not as the capacity, and the buffer has
   CYT_EXT_NAME_BUF bytes. The result is not looked at, so a library that fails should leave the
   length at 0. */
typedef int32_t (*cyt_ext_get_name_fn)(char* name, uint32_t* length);
/* The result is ignored as well; a library that writes nothing is taken as type 0. */
typedef int32_t (*cyt_ext_get_type_fn)(int32_t* type);
typedef int32_t (*cyt_ext_user_verify_fn)(uint32_t zero, void* key_handle, const char* user,
                                          uint32_t user_length, const char* password,
                                          uint32_t password_length, const uint8_t* unused,
                                          uint32_t unused_length);
typedef int32_t (*cyt_ext_user_destroy_fn)(uint32_t zero, void* key_handle);
/* Frees the session of a transport that a key exchange of the library set up. */
typedef int32_t (*cyt_ext_trans_destroy_fn)(void* session);

/* The key exchange and the hardware key (UKEY) of the start-up and login
   exchanges. Results are 1 for success and 0 for failure. A length pointer
   holds the output capacity on entry and the bytes written on return. */
typedef int32_t (*cyt_ext_gen_respective_key_fn)(void** session, uint8_t* public_value,
                                                 uint32_t* length);
/* Needs the session that cipher_gen_respective_key wrote. A row in CYT_MODE_TRANS is accepted only
   if both functions are there. The peer length is plain input, not a capacity. */
typedef int32_t (*cyt_ext_gen_common_key_fn)(void* session, const uint8_t* peer_value,
                                             uint32_t peer_length);
/* Writes the key handle that reading the certificate, signing with the _ex form and logging out
   take afterwards. */
typedef int32_t (*cyt_ext_crypto_login_fn)(void** key_handle, const char* pin,
                                           uint32_t pin_length);
typedef int32_t (*cyt_ext_crypto_logout_fn)(void* key_handle);
/* 1 certificate, 2 signature (the KW profile); other values are refused. */
typedef int32_t (*cyt_ext_get_auth_type_fn)(void);
/* Set the length to the size of the buffer before each call: 2048 on entry may come back as 900,
   and reusing that 900 would offer too little room for the next certificate. */
typedef int32_t (*cyt_ext_read_cert_fn)(void* key_handle, uint8_t* cert, uint32_t* length);
/* Creates the key context that the sign, check digest and update functions below take by value. */
typedef int32_t (*cyt_ext_user_auth_gen_key_fn)(uint32_t zero, void** key_context, uint8_t* out,
                                                uint32_t* length, const char* user,
                                                uint32_t user_length);
typedef int32_t (*cyt_ext_asym_sign_ex_fn)(void* key_handle, uint32_t zero1, uint32_t zero2,
                                           uint32_t zero3, const uint8_t* data, uint32_t length,
                                           uint8_t* out, uint32_t* out_length);
/* Has no key handle, so every argument sits one place earlier than in the _ex form; a pointer cast
   to the wrong one of the two would shift them all. */
typedef int32_t (*cyt_ext_asym_sign_fn)(uint32_t zero1, uint32_t zero2, uint32_t zero3,
                                        const uint8_t* data, uint32_t length, uint8_t* out,
                                        uint32_t* out_length);
typedef int32_t (*cyt_ext_user_auth_sign_fn)(uint32_t zero, void* key_context, const char* password,
                                             uint32_t password_length, const uint8_t* challenge,
                                             uint32_t challenge_length, uint8_t* out,
                                             uint32_t* out_length);
typedef int32_t (*cyt_ext_user_auth_check_digest_fn)(uint32_t zero, void* key_context,
                                                     const uint8_t* data, uint32_t length,
                                                     uint8_t* out, uint32_t* out_length);
/* The form of a new password that a password change sends under the KW
   profile. */
typedef int32_t (*cyt_ext_user_auth_update_fn)(uint32_t zero, void* key_context,
                                               const char* password, uint32_t password_length,
                                               uint8_t* out, uint32_t* out_length);

#ifdef __cplusplus
}
#endif

#endif
