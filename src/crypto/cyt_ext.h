/*
 * External cipher libraries: shared libraries that a site drops into one
 * folder and that offer ciphers, digests, HMACs, random generators, key ids,
 * key updates and user checks through a fixed set of exported names. They
 * are loaded once while the service starts; their accepted rows join the
 * registry with ids from 5000, and every operation on such an id is
 * forwarded to the library that offered it.
 */
#ifndef ZIZ_CRYPTO_CYT_EXT_H
#define ZIZ_CRYPTO_CYT_EXT_H

#include <stdint.h>

#include "crypto/cyt.h"
#include "crypto/cyt_ext_api.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define CYT_EXT_LIB_FILE_MAX 259
/* Type 1 provides ciphers (random generator, session keys), type 2 is an
   authentication device. */
#define CYT_EXT_TYPE_CIPHER 1
#define CYT_EXT_TYPE_AUTH 2

/* One loaded library, zero-filled when created. */
struct cyt_crypto_lib {
    void* handle;
    int32_t has_name;
    char name[CYT_NAME_SLOT];
    int32_t type;
    char file_name[CYT_EXT_LIB_FILE_MAX + 1];
    void* funcs[CYT_EXT_FUNC_COUNT];
    struct cyt_crypto_lib* next;
};

/* One external row with its own name and its list link. */
typedef struct cyt_ext_row {
    cyt_cipher_info info;
    char name[CYT_NAME_SLOT];
    struct cyt_ext_row* next;
} cyt_ext_row;

typedef struct cyt_update_state {
    os_mutex2 mutex;
    int32_t value;
    uint64_t field1;
    uint64_t field2;
    int32_t created;
} cyt_update_state;

typedef struct zq_external_ciphers {
    int32_t lib_count;
    cyt_crypto_lib* libs;
    int32_t loaded;
    int32_t accepted_count;
    cyt_ext_row* accepted;
    int32_t rejected_count;
    cyt_ext_row* rejected;
    cyt_update_state update;
} zq_external_ciphers;

/* Longest folder and file name together. */
#define CYT_EXT_PATH_MAX 255

void cyt_load_one_external_lib(const char* folder, const char* file_name);
int32_t external_ciphers_load(cyt_crypto_lib* record, const char* path);
int32_t cyt_check_external_cipher_info(const cyt_cipher_info* row, const char* file_name);
int32_t cyt_check_external_crypto_info(const char* name, int32_t type);
int32_t cyt_check_external_work_mode(const cyt_cipher_info* row);
cyt_crypto_lib* cyt_find_crypto(const char* name, int32_t type);
void crypto_engine_unload(cyt_crypto_lib* record);
zq_external_ciphers* cyt_get_external_ciphers(void);
zq_external_ciphers* cyp_get_external_ciphers(void);
int32_t cyt_do_update(void* mem_obj, uint32_t id, const uint8_t* first, uint32_t first_length,
                      const uint8_t* second, uint32_t second_length, const uint8_t* range,
                      uint32_t length, void* further);
void cyt_update_init(cyt_update_state* state);
void cyt_update_deinit(cyt_update_state* state);
int32_t cyt_get_state(void);
int32_t cyt_set_state(int32_t value);

ZQ_END_DECLS

/* Internal. */
/* Reads CIPHER_PATH of the client service file into path (size bytes); ""
   when it is not set. The client installs it before the service starts;
   the reader it replaces is answered. */
typedef void (*cyt_cipher_path_reader)(char* path, uint32_t size);
cyt_cipher_path_reader cyt_set_cipher_path_reader(cyt_cipher_path_reader reader);
/* The folder search and loading of the counted start, and the release of
   the last stop. */
void cyt_ext_load_all(void);
void cyt_ext_unload_all(void);
/* The accepted row of an id from 5000, or NULL (also while none is loaded). */
const cyt_cipher_info* cyt_ext_row_of(uint32_t id);
/* A library function of a row, or NULL. */
void* cyt_ext_func(const cyt_cipher_info* row, int32_t index);

#endif
