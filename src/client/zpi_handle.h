/* Handles and their kind tags, and the environment and connection handles:
   every handle begins with a 64-bit tag naming its kind, which each entry
   point tests before it touches the record. Environments own their live
   connections; the generic entries dispatch on the kind. */
#ifndef ZIZ_CLIENT_ZPI_HANDLE_H
#define ZIZ_CLIENT_ZPI_HANDLE_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_env;
struct zpi_con;
struct zpi_con_svr;

/* Kinds without a public name. */
#define ZPI_HANDLE_OBJ 6
#define ZPI_HANDLE_OBJ_DESC 7
#define ZPI_HANDLE_BFILE 8

/* The tags, one per kind 1 to 8. */
#define ZPI_TAG_ENV 0x6EC730A9589CF1DAULL
#define ZPI_TAG_DBC 0x3165C89ACB408217ULL
#define ZPI_TAG_STMT 0xCF88291D720A4403ULL
#define ZPI_TAG_DESC 0x812CA6D8B12963B6ULL
#define ZPI_TAG_LOB_LOCATOR 0x7DCF59201BA85C72ULL
#define ZPI_TAG_OBJ 0x4C149D3F4A513EF2ULL
#define ZPI_TAG_OBJ_DESC 0x3B5F27683C902341ULL
#define ZPI_TAG_BFILE 0x4CFF3A792388ECA2ULL

/* Writes the kind's tag over the first 64 bits; an unknown kind writes
   nothing. */
void hhead_set_magic(void* handle, int16_t kind);
/* 1 when the first 64 bits hold the kind's tag; 0 for another tag, an
   unknown kind or a null handle. */
int32_t hhead_magic_valid(const void* handle, int16_t kind);
void hhead_bzero(void* handle);

/* The untraced workers of the public entries; same arguments and answers. */
zreturn zpi_alloc_env_inner(zhenv* env);
zreturn zpi_free_env_inner(zhenv env);
zreturn zpi_alloc_con_inner(zhenv env, zhcon* con);
zreturn zpi_free_con_inner(zhcon con);

/* Builds a cleared record: mutex, empty lists, diagnostics of kind 1, the
   module's language and code page, login header value 1, then the tag. */
void zpi_init_env(struct zpi_env* env);
/* Frees the diagnostic records, clears the tag and frees the mutex. */
void zpi_deinit_env(struct zpi_env* env);

/* A new primary or standby session record with no port, or null when
   memory runs out. */
struct zpi_con_svr* zpi_alloc_con_svr_info(void);

/* 0 when the session's five date-time formats are the defaults, else 1. */
int32_t zpi_con_dtfmt_modified(struct zpi_con* con);

ZQ_END_DECLS

#endif
