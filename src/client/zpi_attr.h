/* Attributes of environments, connections and statements: the untraced
   workers behind the six public calls, the two connection helpers that the
   transaction calls share (isolation level, cursors after a rollback), and
   the value-passing rules the three kinds have in common. */
#ifndef ZIZ_CLIENT_ZPI_ATTR_H
#define ZIZ_CLIENT_ZPI_ATTR_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_diag;

/* Codes of the attribute calls. */
#define ZPI_EATTR_BUFFER (-70001)        /* "Invalid data buffer" */
#define ZPI_EATTR_BUF_SMALL (-70018)     /* "Buffer not enough" */
#define ZPI_EATTR_TRX_UNKNOWN (-70022)   /* "Transaction state unknown" */
#define ZPI_EATTR_PARAM (-70023)         /* "Invalid parameter value" */
#define ZPI_EATTR_CON_IN_USE (-70024)    /* "Connection in use" */
#define ZPI_EATTR_NOT_OPEN (-70025)      /* "Connection not opened" */
#define ZPI_EATTR_CURSOR (-70027)        /* "Invalid cursor status" */
#define ZPI_EATTR_INVALID (-70041)       /* "Invalid attribute" */
#define ZPI_EATTR_READONLY (-70042)      /* "Attribute readonly" */
#define ZPI_EATTR_VALUE (-70053)         /* "Invalid attribute value" */
#define ZPI_EATTR_NOT_IMPL (-70054)      /* "Optional feature not implemented" */
#define ZPI_EATTR_NO_CPR (-70067)        /* "Compress library not loaded" */
#define ZPI_EATTR_XA_AUTOCOMMIT (-70091) /* autocommit during a global transaction */
#define ZPI_WATTR_TRUNC 70004            /* "String truncate" */
#define ZPI_WATTR_CHANGED 70007          /* "Option value changed" */

/* Module defaults: time-zone range in minutes. */
#define ZPI_ATTR_TZ_MIN (-779)
#define ZPI_ATTR_TZ_MAX 840

/* Servers below this version cannot answer the liveness check that
   ZSQL_ATTR_CONNECTION_DEAD runs. */
#define ZPI_ATTR_DEAD_CHECK_MIN_VERSION 117507527u

/* Characters of ZSQL_ATTR_CLIENT_VERSION. */
#define ZPI_ATTR_CLIENT_VERSION_LEN 39

zreturn zpi_set_env_attr_inner(zhenv env, szint4 attr_id, zpointer val, szint4 val_len);
zreturn zpi_set_con_attr_inner(zhcon con, szint4 attr_id, zpointer val, szint4 val_len);
zreturn zpi_get_con_attr_inner(zhcon con, szint4 attr_id, zpointer val, szint4 buf_len,
                               szint4* val_len);
zreturn zpi_set_stmt_attr_inner(zhstmt stmt, szint4 attr_id, zpointer val, szint4 val_len);

/* Sends the isolation level to the primary (and on a read-write separated
   connection to the standby): the answer's result, -1 with a diagnostic
   on the connection when the exchange fails. */
int32_t zpi_set_con_iso(struct zpi_con* con, int32_t level);
/* kind 0 after a commit, 1 after a rollback: with the rollback behaviour
   1, a rollback resets every statement's cursor. */
void zpi_set_after_commit_rollback(struct zpi_con* con, int32_t kind);

/* Special columns run their queries with cursor type 2 and keep the type in
   force before; restoring puts it back once (nothing when none is kept). */
void zpi_stmt_apply_cursor_type(struct zpi_stmt* stmt, uint64_t type);
void zpi_stmt_restore_cursor_type(struct zpi_stmt* stmt);

ZQ_END_DECLS

/* Internal to the attribute modules. */

/* The byte length of a text value: ZSQL_NTS measures it (no text counts
   0), another negative length gives -1. */
int64_t zpi_attr_text_len(const void* val, int32_t val_len);

/* Copies a text result under the truncation rule: 0 when it fits, 1 after
   a cut (70004 added to diag); the full length goes to *val_len. */
int32_t zpi_attr_put_text(struct zpi_diag* diag, int32_t lang, int32_t code_page, const char* text,
                          void* val, int32_t buf_len, int32_t* val_len);

/* Writes a number of the given width (1, 2, 4 or 8 bytes) and its width. */
void zpi_attr_put_num(void* val, int32_t width, int64_t number, int32_t* val_len);

/* A record of code on the connection, then -1 (fail) or 1 (info). */
zreturn zpi_attr_con_fail(struct zpi_con* con, int32_t code);
zreturn zpi_attr_con_info(struct zpi_con* con, int32_t code);

/* The connection attributes that act on the server or on the
   connection's statements; the value has been checked. */
zreturn zpi_attr_con_access_mode(struct zpi_con* con, int32_t mode);
zreturn zpi_attr_con_autocommit(struct zpi_con* con, int32_t on);
zreturn zpi_attr_con_isolation(struct zpi_con* con, int32_t level);
zreturn zpi_attr_con_dead(struct zpi_con* con, void* val, int32_t* val_len);
/* Gives every statement of the connection the code page. */
void zpi_attr_con_stmts_code(struct zpi_con* con, int32_t code);

/* A public attribute call around its worker, with the ENTER and EXIT
   records of the API trace: the call's name, the handle's type name and
   the table that names the attribute ids. */
typedef zreturn (*zpi_attr_set_fn)(zhandle h, szint4 attr_id, zpointer val, szint4 val_len);
typedef zreturn (*zpi_attr_get_fn)(zhandle h, szint4 attr_id, zpointer val, szint4 buf_len,
                                   szint4* val_len);
typedef const char* (*zpi_attr_name_fn)(szint4 attr_id);
zreturn zpi_attr_traced_set(const char* call, const char* handle_type, zpi_attr_name_fn names,
                            zpi_attr_set_fn work, zhandle h, szint4 attr_id, zpointer val,
                            szint4 val_len);
zreturn zpi_attr_traced_get(const char* call, const char* handle_type, zpi_attr_name_fn names,
                            zpi_attr_get_fn work, zhandle h, szint4 attr_id, zpointer val,
                            szint4 buf_len, szint4* val_len);

#ifdef __cplusplus
namespace ziz_attr {
/* An integer attribute travels in the pointer argument; its low 32 bits
   are the value. */
inline int32_t low32(zpointer val)
{
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(val)));
}

inline bool is_flag(int64_t v) { return v == 0 || v == 1; }
}  // namespace ziz_attr
#endif

#endif
