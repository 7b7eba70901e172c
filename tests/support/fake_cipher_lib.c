/*
 * A stand-in external cipher library for the tests of the crypto service:
 * AES-128 in CBC (padded rows) or CTR (rows without extension), SHA-256,
 * HMAC-SHA256 through OpenSSL, a counting random generator, key ids, key
 * updates, a user check, a key exchange and a hardware key (UKEY) with
 * its certificate, signatures and KW digests. Each loaded copy keeps its own state; a test
 * opens a copy first and calls fake_cipher_configure to offer other rows,
 * another library name or type, or other answers, before the service loads it.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crypto/cyt_ext_api.h"

/* Plays a cipher library whose algorithms come from a table of rows and whose work is done by
   OpenSSL. An init function finds the row by id and creates a heap handle, the update, final or
   crypt functions work on it, and cipher_cleanup releases it. The hardware key and key exchange
   part uses fixed texts as handles and tagged copies of its input as results. Static variables
   hold the scripted answers, the counters and a text trace, which the fake_cipher_ functions set
   or read. The visibility attribute keeps the entry points findable by name in the loaded library. */
#define EXPORT __attribute__((visibility("default")))

#define MAX_ROWS 16
#define NAME_LEN 300
#define TRACE_LEN 1024

/* One algorithm on offer. The init functions accept kind 1 or 2 for ciphers, 4 for the hash and 5
   for the MAC. For a cipher, a nonzero extend selects CBC with padding and zero selects CTR. */
struct row {
    uint32_t id;
    char name[NAME_LEN];
    uint8_t kind;
    uint32_t block;
    uint32_t key;
    uint8_t mode;
    uint32_t extend;
};

/* The init functions for ciphers, hashes and MACs fill one of the three contexts; calloc leaves
   the others NULL, which lets cipher_cleanup treat every handle alike. */
struct handle {
    uint32_t id;
    EVP_CIPHER_CTX* cipher;
    EVP_MD_CTX* md;
    EVP_MAC_CTX* mac;
};

/* Fields are id, name, kind, block, key, mode and extend, with a semicolon between rows. The first
   row thus has kind 1, block 16, key 16, mode 0 and extend 16. */
static const char* default_rows =
    "6000,FAKE_AES128_CBC,1,16,16,0,16;"
    "6001,FAKE_HMAC_SHA256,5,0,32,0,0;"
    "6002,FAKE_SHA256,4,0,32,0,0;"
    "6003,FAKE_KEY_ID,1,16,16,67,16;"
    "6004,FAKE_UPDATE,1,16,16,69,16;"
    "6005,FAKE_AES128_CTR,1,16,16,0,0";

static struct row rows[MAX_ROWS];
/* -1 means that no rows were parsed yet and the defaults are due. 0 is a real, empty table, so a
   test that configures "" does not get the defaults back. */
static int n_rows = -1;
static char lib_name[NAME_LEN] = "FAKECRYPT";
static int32_t lib_type = 1;

/* Answers a test can change, and what was seen. */
static int32_t answer_update_init = 0;
static int32_t answer_update = 1;
static int32_t answer_free_kid = 0;
/* Length of the next key ids; cipher_get_key_id refuses more than 64. */
static uint32_t kid_length = 16;
static int32_t overrun = 0;
static int32_t answer_login = 1;
static int32_t answer_auth_type = 1;
static int32_t answer_read_cert = 1;
static int32_t answer_gen_key = 1;
/* Shared by the three signing functions, so setting it to 0 makes all of them refuse. */
static int32_t answer_sign = 1;
static int32_t answer_check_digest = 1;
static int32_t answer_auth_update = 1;
static int32_t answer_respective = 1;
static int32_t answer_common = 1;
/* A length the digest check reports instead of its own, when not 0. */
static uint32_t check_digest_length = 0;
static int logouts;
/* These only grow, so a test that needs the calls of one step compares the counts before and after
   it. */
static int cleanups, destroyed_keys, freed_kids, random_calls, kid_serial, freed_sessions;
static char trace[TRACE_LEN];

/* Replaces the whole table. Reading stops at the end of the text or after MAX_ROWS rows. */
static void parse_rows(const char* text)
{
    n_rows = 0;
    while (text != NULL && *text != '\0' && n_rows < MAX_ROWS) {
        struct row r;
        memset(&r, 0, sizeof r);
        /* The width 299 leaves room for the terminator in the name. A row counts only when all
           seven fields convert: "7000,X,1,16,16,0" gives six and is dropped, and reading goes on
           after the next semicolon. */
        if (sscanf(text, "%u,%299[^,],%hhu,%u,%u,%hhu,%u", &r.id, r.name, &r.kind, &r.block, &r.key,
                   &r.mode, &r.extend) == 7)
            rows[n_rows++] = r;
        text = strchr(text, ';');
        if (text != NULL)
            ++text;
    }
}

/* Parses the default rows on first use, so lookups work before anyone has asked for the count.
   With duplicate ids the first row wins. */
static const struct row* find_row(uint32_t id)
{
    if (n_rows < 0)
        parse_rows(default_rows);
    for (int i = 0; i < n_rows; ++i)
        if (rows[i].id == id)
            return &rows[i];
    return NULL;
}

/* The format holds two "%.*s" parts, each fed by a length and a pointer, so the inputs need no
   terminator. A NULL text must come with a format that can take an empty string. */
static void note(const char* format, const char* a, uint32_t al, const char* b, uint32_t bl)
{
    /* Appends at the current end. Once the buffer is full, snprintf cuts the text, and later notes
       add nothing. */
    size_t used = strlen(trace);
    snprintf(trace + used, sizeof trace - used, format, (int)al, a != NULL ? a : "", (int)bl,
             b != NULL ? b : "");
}

/* ---- the test's controls ---- */

/* A NULL keeps the current value; rows "" offers none. */
EXPORT void fake_cipher_configure(const char* name, int32_t type, const char* row_text)
{
    if (name != NULL)
        snprintf(lib_name, sizeof lib_name, "%s", name);
    /* The type has no "keep" value: it is replaced on every call, even when name and rows are
       NULL. */
    lib_type = type;
    if (row_text != NULL)
        parse_rows(row_text);
}

/* Each value stays in force until it is set again. An unknown name changes nothing and gives no
   sign, so a misspelt one leaves the old answer. */
EXPORT void fake_cipher_set_answer(const char* what, int32_t value)
{
    if (strcmp(what, "update_init") == 0)
        answer_update_init = value;
    else if (strcmp(what, "update") == 0)
        answer_update = value;
    else if (strcmp(what, "free_kid") == 0)
        answer_free_kid = value;
    else if (strcmp(what, "kid_length") == 0)
        kid_length = (uint32_t)value;
    else if (strcmp(what, "overrun") == 0)
        overrun = value;
    else if (strcmp(what, "login") == 0)
        answer_login = value;
    else if (strcmp(what, "auth_type") == 0)
        answer_auth_type = value;
    else if (strcmp(what, "read_cert") == 0)
        answer_read_cert = value;
    else if (strcmp(what, "gen_key") == 0)
        answer_gen_key = value;
    else if (strcmp(what, "sign") == 0)
        answer_sign = value;
    else if (strcmp(what, "check_digest") == 0)
        answer_check_digest = value;
    else if (strcmp(what, "auth_update") == 0)
        answer_auth_update = value;
    else if (strcmp(what, "check_digest_length") == 0)
        check_digest_length = (uint32_t)value;
    else if (strcmp(what, "respective") == 0)
        answer_respective = value;
    else if (strcmp(what, "common") == 0)
        answer_common = value;
}

EXPORT int fake_cipher_count(const char* what)
{
    if (strcmp(what, "cleanup") == 0)
        return cleanups;
    if (strcmp(what, "destroy_key") == 0)
        return destroyed_keys;
    if (strcmp(what, "free_kid") == 0)
        return freed_kids;
    if (strcmp(what, "random") == 0)
        return random_calls;
    if (strcmp(what, "session") == 0)
        return freed_sessions;
    if (strcmp(what, "logout") == 0)
        return logouts;
    return -1;
}

/* This is the live buffer, not a copy: text from later calls appears behind the same pointer. */
EXPORT const char* fake_cipher_trace(void) { return trace; }

/* ---- the library interface ---- */

EXPORT uint32_t cipher_get_count(void)
{
    if (n_rows < 0)
        parse_rows(default_rows);
    return (uint32_t)n_rows;
}

EXPORT int32_t cipher_get_info_ex(uint32_t number, uint32_t* id, char* name, uint8_t* kind,
                                  uint32_t* block_size, uint32_t* key_size, uint8_t* work_mode)
{
    /* Numbers start at 1, so number 1 reads rows[0]. The call to cipher_get_count also makes sure
       that the rows are parsed before they are indexed. */
    if (number < 1 || number > cipher_get_count())
        return 0;
    const struct row* r = &rows[number - 1];
    *id = r->id;
    /* The caller's name buffer must hold CYT_EXT_NAME_BUF bytes, since the size is not passed in. */
    snprintf(name, CYT_EXT_NAME_BUF, "%s", r->name);
    *kind = r->kind;
    *block_size = r->block;
    *key_size = r->key;
    *work_mode = r->mode;
    return 1;
}

EXPORT int32_t cipher_get_info(uint32_t number, uint32_t* id, char* name, uint8_t* kind,
                               uint32_t* block_size, uint32_t* key_size)
{
    uint8_t mode;
    /* The same answer for callers of the older signature; the work mode is read and dropped. */
    return cipher_get_info_ex(number, id, name, kind, block_size, key_size, &mode);
}

EXPORT int32_t cipher_get_para(uint32_t id, uint32_t parameter, void* value)
{
    const struct row* r = find_row(id);
    if (r == NULL)
        return 0;
    /* The two parameters have different widths: 0 writes a single byte, 1 writes a four-byte
       integer. */
    if (parameter == 0) {
        memcpy(value, &r->mode, 1);
        return 1;
    }
    if (parameter == 1) {
        memcpy(value, &r->extend, sizeof r->extend);
        return 1;
    }
    return 0;
}

/* Answers 0 for success and -1 for failure, unlike the init functions, where 1 is success. */
EXPORT int32_t cipher_get_key_id(uint32_t id, uint8_t* key, uint32_t capacity, uint32_t* length)
{
    char text[80];
    /* The limit of 64 is the length of the text built below: four characters of prefix and 60
       digits. A refused call uses up no serial. */
    if (find_row(id) == NULL || kid_length > 64 || capacity < kid_length)
        return -1;
    snprintf(text, sizeof text, "KID-%060d", ++kid_serial);
    /* The serial stays in the last digits whatever the length. */
    memcpy(key, text + strlen(text) - kid_length, kid_length);
    /* Puts the prefix back over the first copied digits. With length 16 and serial 1 the id is
       "KID-000000000001"; below four bytes it is digits only. */
    if (kid_length >= 4)
        memcpy(key, "KID-", 4);
    *length = kid_length;
    return 0;
}

EXPORT int32_t cipher_free_key_id(uint32_t id, const uint8_t* key, uint32_t length)
{
    (void)id;
    (void)key;
    (void)length;
    ++freed_kids;
    return answer_free_kid;
}

static int32_t crypt_init(uint32_t id, const uint8_t* key, uint32_t key_length, void** out, int enc)
{
    const struct row* r = find_row(id);
    /* A refused row leaves *out untouched. */
    if (r == NULL || (r->kind != 1 && r->kind != 2))
        return 0;
    /* A key shorter than 16 bytes is filled up with zeros and a longer one is cut: 5 key bytes are
       followed by 11 zeros. */
    uint8_t k[16] = {0};
    const uint8_t iv[16] = {0};
    memcpy(k, key, key_length < 16 ? key_length : 16);
    struct handle* h = calloc(1, sizeof *h);
    h->id = id;
    h->cipher = EVP_CIPHER_CTX_new();
    /* The same test as in cipher_get_cipher_text_size, and the two must agree, or the size
       announced would not match the bytes produced. */
    const EVP_CIPHER* cipher = r->extend != 0 ? EVP_aes_128_cbc() : EVP_aes_128_ctr();
    int ok = EVP_CipherInit_ex(h->cipher, cipher, NULL, k, iv, enc);
    *out = h;
    /* The handle is already handed out here, so the caller can pass it to cipher_cleanup even when
       OpenSSL refused the setup. */
    return ok == 1 ? 1 : 0;
}

EXPORT int32_t cipher_encrypt_init(uint32_t id, const uint8_t* key, uint32_t key_length, void** handle)
{
    return crypt_init(id, key, key_length, handle, 1);
}

EXPORT int32_t cipher_decrypt_init(uint32_t id, const uint8_t* key, uint32_t key_length, void** handle)
{
    return crypt_init(id, key, key_length, handle, 0);
}

EXPORT int32_t cipher_get_cipher_text_size(uint32_t id, uint32_t zero, uint32_t length)
{
    (void)zero;
    const struct row* r = find_row(id);
    if (r == NULL)
        return -1;
    /* CBC padding adds 1 to 16 bytes, so a full last block still grows by a block: 20 becomes 20 -
       4 + 16 = 32, and 16 becomes 32. CTR keeps the length. */
    return (int32_t)(r->extend != 0 ? length - length % 16 + 16 : length);
}

static int32_t crypt(void* handle, const uint8_t* in, uint32_t length, uint8_t* out,
                     uint32_t capacity)
{
    struct handle* h = handle;
    /* The extra 32 bytes take the padding block: 4096 bytes of input give 4112 in CBC. */
    uint8_t work[4096 + 32];
    int n = 0, tail = 0;
    if (h == NULL || h->cipher == NULL || length > 4096)
        return -1;
    /* Update and final run in the same call, so one call handles one whole message. When
       decrypting CBC, the final step also fails on bad padding. */
    if (EVP_CipherUpdate(h->cipher, work, &n, in, (int)length) != 1 ||
        EVP_CipherFinal_ex(h->cipher, work + n, &tail) != 1)
        return -1;
    /* Checked before the copy, so the caller's buffer is unchanged when the result does not fit. */
    if ((uint32_t)(n + tail) > capacity)
        return -1;
    memcpy(out, work, (size_t)(n + tail));
    /* For 20 bytes encrypted in CBC, n is 16 and tail is 16, which gives 32. */
    return n + tail;
}

EXPORT int32_t cipher_encrypt(uint32_t id, void* handle, const uint8_t* in, uint32_t length,
                              uint8_t* out, uint32_t capacity)
{
    (void)id;
    int32_t n = crypt(handle, in, length, out, capacity);
    /* A faulty library: four bytes past the room it was given. */
    if (n >= 0 && overrun)
        memset(out + capacity, 0xCC, 4);
    return n;
}

EXPORT int32_t cipher_decrypt(uint32_t id, void* handle, const uint8_t* in, uint32_t length,
                              uint8_t* out, uint32_t capacity)
{
    (void)id;
    return crypt(handle, in, length, out, capacity);
}

EXPORT int32_t cipher_hash_init(uint32_t id, void** out)
{
    const struct row* r = find_row(id);
    if (r == NULL || r->kind != 4)
        return 0;
    struct handle* h = calloc(1, sizeof *h);
    h->id = id;
    h->md = EVP_MD_CTX_new();
    *out = h;
    return EVP_DigestInit_ex(h->md, EVP_sha256(), NULL) == 1 ? 1 : 0;
}

EXPORT int32_t cipher_hash_update(uint32_t id, void* handle, const uint8_t* data, uint32_t length)
{
    (void)id;
    struct handle* h = handle;
    return EVP_DigestUpdate(h->md, data, length);
}

EXPORT int32_t cipher_hash_final(uint32_t id, void* handle, uint8_t* out, uint32_t capacity)
{
    (void)id;
    struct handle* h = handle;
    unsigned int n = 0;
    /* EVP_DigestFinal_ex takes no buffer size, so the room for the 32 bytes of SHA-256 has to be
       checked first. */
    if (capacity < 32 || EVP_DigestFinal_ex(h->md, out, &n) != 1)
        return -1;
    return (int32_t)n;
}

EXPORT int32_t cipher_hash_mac_init(uint32_t id, const uint8_t* key, uint32_t key_length, void** out)
{
    const struct row* r = find_row(id);
    if (r == NULL || r->kind != 5)
        return 0;
    EVP_MAC* mac = EVP_MAC_fetch(NULL, "HMAC", NULL);
    if (mac == NULL)
        return 0;
    struct handle* h = calloc(1, sizeof *h);
    h->id = id;
    h->mac = EVP_MAC_CTX_new(mac);
    /* The context keeps its own reference to the algorithm, so this one can be dropped at once. */
    EVP_MAC_free(mac);
    *out = h;
    char digest[] = "SHA256";
    /* Length 0 makes OpenSSL measure the string itself. The digest has to be named here because
       HMAC has no default one. */
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    return EVP_MAC_init(h->mac, key, key_length, params) == 1 ? 1 : 0;
}

EXPORT int32_t cipher_hash_mac_update(uint32_t id, void* handle, const uint8_t* data, uint32_t length)
{
    (void)id;
    struct handle* h = handle;
    return EVP_MAC_update(h->mac, data, length);
}

EXPORT int32_t cipher_hash_mac_final(uint32_t id, void* handle, uint8_t* out, uint32_t capacity)
{
    (void)id;
    struct handle* h = handle;
    size_t n = 0;
    /* Here OpenSSL gets the capacity and refuses a buffer that is too small, so no check of our
       own is needed. */
    if (EVP_MAC_final(h->mac, out, &n, capacity) != 1)
        return -1;
    return (int32_t)n;
}

EXPORT void cipher_cleanup(uint32_t id, void* handle)
{
    (void)id;
    struct handle* h = handle;
    /* Counted before the NULL test, so cleanups without a handle show in the count too. */
    ++cleanups;
    if (h == NULL)
        return;
    /* The OpenSSL free functions ignore NULL, so the same three calls serve every kind of handle,
       including the empty one from cipher_encrypt_update_init. */
    EVP_CIPHER_CTX_free(h->cipher);
    EVP_MD_CTX_free(h->md);
    EVP_MAC_CTX_free(h->mac);
    free(h);
}

EXPORT int32_t cipher_gen_random(uint8_t* buffer, uint32_t length)
{
    ++random_calls;
    /* A fixed pattern that starts over on each call: 0xA5, 0xA4, 0xA7, 0xA6 and so on. Tests can
       therefore predict the bytes. */
    for (uint32_t i = 0; i < length; ++i)
        buffer[i] = (uint8_t)(0xA5 ^ i);
    return 1;
}

EXPORT int32_t crypto_get_name(char* name, uint32_t* length)
{
    snprintf(name, CYT_EXT_NAME_BUF, "%s", lib_name);
    *length = (uint32_t)strlen(lib_name);
    return 1;
}

EXPORT int32_t crypto_get_type(int32_t* type)
{
    *type = lib_type;
    return 1;
}

EXPORT int32_t cipher_encrypt_update_init(uint32_t id, void** handle, const uint8_t* first,
                                          uint32_t first_length, const uint8_t* second,
                                          uint32_t second_length)
{
    (void)id;
    /* Noted before the answer is looked at, so refused calls appear in the trace as well. */
    note("init %.*s %.*s;", (const char*)first, first_length, (const char*)second, second_length);
    /* A negative answer creates no handle. Zero or more does, and the value itself is passed back
       to the caller. */
    if (answer_update_init < 0)
        return answer_update_init;
    *handle = calloc(1, sizeof(struct handle));
    return answer_update_init;
}

EXPORT int32_t cipher_encrypt_update(uint32_t id, void* handle, const uint8_t* range,
                                     uint32_t length, void* further)
{
    (void)id;
    (void)handle;
    /* The range is printed by its length, but the further argument by strlen, so it must be text
       with a terminator or NULL. */
    note("update %.*s %.*s;", (const char*)range, length, (const char*)further,
         further != NULL ? (uint32_t)strlen(further) : 0);
    return answer_update;
}

EXPORT int32_t cipher_user_auth_verify(uint32_t zero, void* key_handle, const char* user,
                                       uint32_t user_length, const char* password,
                                       uint32_t password_length, const uint8_t* unused,
                                       uint32_t unused_length)
{
    (void)zero;
    (void)unused;
    (void)unused_length;
    /* Three characters are enough for the fixed handle texts such as "KEY" and "CTX". The password
       is kept out of the trace. */
    note("verify %.*s %.*s;", (const char*)key_handle, key_handle != NULL ? 3 : 0, user, user_length);
    (void)password;
    /* The length tests come first, so memcmp does not read past the end of a shorter name or
       password. */
    return user_length == 5 && memcmp(user, "alice", 5) == 0 && password_length == 6 &&
           memcmp(password, "secret", 6) == 0;
}

EXPORT int32_t cipher_user_auth_destroy_key(uint32_t zero, void* key_handle)
{
    (void)zero;
    (void)key_handle;
    ++destroyed_keys;
    return 0;
}

EXPORT int32_t cipher_trans_destroy_key(void* session)
{
    /* Prints the session as text, which shows a test exactly which session was given back. */
    note("session %.*s%.*s;", (const char*)session, session != NULL ? (uint32_t)strlen(session) : 0,
         NULL, 0);
    ++freed_sessions;
    return 0;
}

/* ---- key exchange and hardware key ---- */

static char key_handle[] = "KEY";
/* These fixed arrays serve as handles: later calls compare the address, and the trace prints the
   content. They are static, so nobody may free them. */
static char key_context[] = "CTX";
static char kex_session[] = "KEXSESS";

/* prefix followed by the bytes, within the capacity that *length holds. */
static int32_t put_tagged(const char* prefix, const uint8_t* data, uint32_t n, uint8_t* out,
                          uint32_t* length)
{
    uint32_t p = (uint32_t)strlen(prefix);
    /* *length is the capacity on entry and the size on success. "AUTH:" with a three-letter user
       needs 8 bytes; with less room both the buffer and *length stay as they were. No terminator
       is written. */
    if (p + n > *length)
        return 0;
    memcpy(out, prefix, p);
    if (n != 0)
        memcpy(out + p, data, n);
    *length = p + n;
    return 1;
}

/* The PIN "0000" is the wrong one. */
EXPORT int32_t crypto_login(void** handle, const char* pin, uint32_t pin_length)
{
    note("login %.*s%.*s;", pin, pin_length, NULL, 0);
    /* A wrong PIN leaves *handle untouched, whereas a refusal scripted through answer_login still
       sets it. */
    if (pin_length == 4 && memcmp(pin, "0000", 4) == 0)
        return 0;
    *handle = key_handle;
    return answer_login;
}

EXPORT int32_t crypto_logout(void* handle)
{
    (void)handle;
    ++logouts;
    return 1;
}

EXPORT int32_t cipher_get_auth_type(void) { return answer_auth_type; }

EXPORT int32_t crypto_read_cert(void* handle, uint8_t* cert, uint32_t* length)
{
    /* Only the address that crypto_login gave out is accepted, which catches a caller that passes
       some other handle. */
    if (handle != key_handle || answer_read_cert == 0)
        return 0;
    /* The tag alone is the certificate, 16 bytes long. */
    return put_tagged("FAKE-CERTIFICATE", NULL, 0, cert, length);
}

EXPORT int32_t cipher_user_auth_gen_key(uint32_t zero, void** context, uint8_t* out,
                                        uint32_t* length, const char* user, uint32_t user_length)
{
    (void)zero;
    /* A scripted refusal leaves *context unset. If the buffer is too small, the call also answers
       0, but the context has been set by then. */
    if (answer_gen_key == 0)
        return 0;
    *context = key_context;
    return put_tagged("AUTH:", (const uint8_t*)user, user_length, out, length);
}

EXPORT int32_t cipher_asym_sign_ex(void* handle, uint32_t a, uint32_t b, uint32_t c,
                                   const uint8_t* data, uint32_t length, uint8_t* out,
                                   uint32_t* out_length)
{
    (void)a;
    (void)b;
    (void)c;
    if (handle != key_handle || answer_sign == 0)
        return 0;
    /* The tag differs from that of cipher_asym_sign, so the output shows which of the two
       functions the caller chose. */
    return put_tagged("SIGN-EX:", data, length, out, out_length);
}

EXPORT int32_t cipher_asym_sign(uint32_t a, uint32_t b, uint32_t c, const uint8_t* data,
                                uint32_t length, uint8_t* out, uint32_t* out_length)
{
    (void)a;
    (void)b;
    (void)c;
    if (answer_sign == 0)
        return 0;
    return put_tagged("SIGN:", data, length, out, out_length);
}

/* "USIGN:" with the password, a colon and the challenge. */
EXPORT int32_t cipher_user_auth_sign(uint32_t zero, void* context, const char* password,
                                     uint32_t password_length, const uint8_t* challenge,
                                     uint32_t challenge_length, uint8_t* out,
                                     uint32_t* out_length)
{
    (void)zero;
    uint8_t work[1024];
    /* The extra 1 is the colon, so all three parts have to fit in the work buffer before anything
       is copied. */
    if (context != key_context || answer_sign == 0 ||
        password_length + 1 + challenge_length > sizeof work)
        return 0;
    memcpy(work, password, password_length);
    work[password_length] = ':';
    memcpy(work + password_length + 1, challenge, challenge_length);
    return put_tagged("USIGN:", work, password_length + 1 + challenge_length, out, out_length);
}

/* A new password for a password change: "UPD:" and the password. */
EXPORT int32_t cipher_user_auth_update(uint32_t zero, void* context, const char* password,
                                       uint32_t password_length, uint8_t* out,
                                       uint32_t* out_length)
{
    (void)zero;
    /* The context must be the one from cipher_user_auth_gen_key, so a password update without that
       step is refused. */
    if (context != key_context || answer_auth_update == 0)
        return 0;
    return put_tagged("UPD:", (const uint8_t*)password, password_length, out, out_length);
}

/* The "deciphered" body is every byte XOR 0x5A. */
EXPORT int32_t cipher_user_auth_check_digest(uint32_t zero, void* context, const uint8_t* data,
                                             uint32_t length, uint8_t* out, uint32_t* out_length)
{
    (void)zero;
    /* On entry *out_length is the room in out, and the body comes out as long as it went in. */
    if (context != key_context || answer_check_digest == 0 || length > *out_length)
        return 0;
    /* XOR is its own inverse, so a test prepares its input with the same operation: 0x41 is sent
       as 0x1B and comes back as 0x41. A scripted check_digest_length changes only the length
       reported, not the bytes written here. */
    for (uint32_t i = 0; i < length; ++i)
        out[i] = data[i] ^ 0x5A;
    *out_length = check_digest_length != 0 ? check_digest_length : length;
    return 1;
}

/* The public value is 32 bytes 0xC0, 0xC1, ...; the peer's value is noted. */
EXPORT int32_t cipher_gen_respective_key(void** session, uint8_t* out, uint32_t* length)
{
    /* Refuses before writing, so neither the buffer nor *session changes on failure. */
    if (answer_respective == 0 || *length < 32)
        return 0;
    for (uint32_t i = 0; i < 32; ++i)
        out[i] = (uint8_t)(0xC0 + i);
    *length = 32;
    *session = kex_session;
    return 1;
}

EXPORT int32_t cipher_gen_common_key(void* session, const uint8_t* peer, uint32_t peer_length)
{
    /* No key is computed; the trace and the scripted answer are the whole effect. The precision is
       only an upper limit, so a zero byte in the peer's value ends its text early. */
    note("common %.*s %.*s;", (const char*)session, session != NULL ? (uint32_t)strlen(session) : 0,
         (const char*)peer, peer_length);
    return answer_common;
}
