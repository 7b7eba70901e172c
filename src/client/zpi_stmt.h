/* The records that hang from a connection: statements with their four
   implicit descriptors, explicitly allocated descriptors, LOB and BFILE
   locators, and the cached results with their SQL information. The client
   core, the protocol and the statement layers share them; this header also
   holds the small record steps that creating and releasing them need. */
#ifndef ZIZ_CLIENT_ZPI_STMT_H
#define ZIZ_CLIENT_ZPI_STMT_H

#include <stddef.h>
#include <stdint.h>

#include "client/msgbuf.h"
#include "client/zpi_diag.h"
#include "os/mutex.h"
#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct zpi_stmt;
struct zpi_desc;
struct zpi_zone_info;

/* Descriptor kinds. */
#define ZPI_DESC_IRD 1
#define ZPI_DESC_IPD 2
#define ZPI_DESC_ARD 3
#define ZPI_DESC_APD 4
#define ZPI_DESC_EXPLICIT 5

/* Sides of a statement that an explicit descriptor can serve. */
#define ZPI_DESC_SIDE_ROW 0
#define ZPI_DESC_SIDE_PARAM 1

/* Parameter types of an IPD record. */
#define ZPI_PARAM_INPUT 1
#define ZPI_PARAM_INPUT_OUTPUT 2
#define ZPI_PARAM_OUTPUT 4

/* "ZQ7CUR" and a signed 64-bit number fit in 32 bytes; cursor names are at
   most 128 bytes. */
#define ZPI_CURSOR_NAME_SIZE 129
#define ZPI_DEFAULT_CURSOR_PREFIX "ZQ7CUR"

/* No pending asynchronous operation. */
#define ZPI_ASYNC_NONE 0

/* A statement's server statement id before it has one. */
#define ZPI_NO_SVR_STMT 0xFFFFFFFFu

/* One record of a descriptor: what the handle, allocation and cache code
   read. Statement execution keeps the rest of a column or parameter. */
typedef struct zpi_desc_rec {
    uint8_t bound;       /* APD, ARD: the application bound a buffer */
    int16_t c_type;      /* APD, ARD: the application's C type */
    int16_t sql_type;    /* IPD, IRD */
    int16_t param_type;  /* IPD: ZPI_PARAM_* */
    void* data_ptr;
    int64_t buf_len;
    int64_t* ind_ptr;
    int64_t* len_ptr;
    int64_t* len2_ptr;   /* second length; none */
    int64_t elem_len;    /* bytes of one element in column-wise binding */
    const struct zpi_zone_info* zone; /* the conversion context; none */
} zpi_desc_rec;

/* A statement's place in an explicit descriptor's user list: one per side,
   so that a statement can use one descriptor for rows and another for
   parameters. */
typedef struct zpi_desc_use {
    struct zpi_stmt* stmt;
    struct zpi_desc_use* prev;
    struct zpi_desc_use* next;
} zpi_desc_use;

/* Descriptor handle: implicit (kinds 1 to 4, owned by a statement) or
   explicit (kind 5, owned by a connection). */
typedef struct zpi_desc {
    uint64_t magic;                      /* kind tag 4 */
    int16_t desc_kind;                   /* ZPI_DESC_* */
    struct zpi_con* con;
    struct zpi_stmt* stmt;               /* owner of an implicit descriptor */
    zpi_diag diag;                       /* kind 4 */

    /* Header fields. */
    uint64_t array_size;                 /* 1 */
    uint16_t* array_status_ptr;
    int64_t* bind_offset_ptr;
    uint64_t bind_type;                  /* 0: column-wise */
    uint64_t* rows_processed_ptr;
    uint64_t ind_bind_type;
    int64_t* param_affect_rows_ptr;

    /* Records 1 to count; rec_cap slots allocated. */
    uint16_t count;
    uint16_t rec_cap;
    zpi_desc_rec* recs;

    /* Explicit descriptors: the statements that use this one, guarded by
       its own mutex. users counts statements, each once even when it uses
       this descriptor on both sides. */
    uint8_t mutex_ready;
    os_mutex2 mutex;
    uint32_t users;
    zpi_desc_use* use_first;
    zpi_desc_use* use_last;

    /* The connection's descriptor list. */
    struct zpi_desc* prev;
    struct zpi_desc* next;
} zpi_desc;

/* Statement handle. */
typedef struct zpi_stmt {
    uint64_t magic;                      /* kind tag 3 */
    struct zpi_con* con;
    zpi_diag diag;                       /* kind 3 */
    uint8_t valid;                       /* 1 while it owns a server statement */
    uint32_t svr_stmt_id[2];             /* primary, standby; ZPI_NO_SVR_STMT */
    uint8_t primary_only;
    uint8_t base_name_flag;              /* column descriptions carry base names */
    uint8_t cursor_open;
    char cursor_name[ZPI_CURSOR_NAME_SIZE];
    uint8_t cursor_name_set;             /* named by the application */
    char* sql;                           /* client memory manager; none */
    uint32_t sql_len;

    /* Pending asynchronous operation: its code and its buffer. */
    int32_t async_op;
    msgbuf* async_buf;

    int32_t code_page;
    uint8_t quote_replace;

    /* Statement attributes. */
    uint64_t cursor_type;                /* 0 forward only */
    uint64_t concurrency;                /* 1 read only */
    uint64_t scrollable;
    uint64_t sensitivity;
    uint64_t query_timeout;              /* seconds */
    int64_t row_limit;                   /* INT64_MAX: none */
    uint64_t noscan;
    uint64_t max_length;
    uint8_t async_enable;
    uint64_t retrieve_data;              /* 1 */
    uint64_t use_bookmarks;
    uint64_t enable_auto_ipd;
    void* fetch_bookmark_ptr;
    uint8_t metadata_id;
    uint8_t ign_batch_err;
    int32_t ign_bp_err;                  /* ZSQL_ATTR_IGN_BP_ERR */
    int64_t bp_max_errs;
    uint32_t fetch_pkg_size;
    uint8_t obj_data_adjust;

    /* Implicit descriptors (four, and the two of encrypted columns), and the current application descriptors
       (the implicit ones or explicit ones of the connection). */
    zpi_desc ird;
    zpi_desc ipd;
    zpi_desc ard;
    zpi_desc apd;
    zpi_desc ipd2;                       /* parameters of encrypted columns */
    zpi_desc apd2;
    zpi_desc* cur_ard;
    zpi_desc* cur_apd;
    zpi_desc_use desc_use[2];            /* ZPI_DESC_SIDE_* */

    /* The connection's live or pooled list. */
    struct zpi_stmt* prev;
    struct zpi_stmt* next;
} zpi_stmt;

/* LOB locator handle. */
typedef struct zpi_lob_locator {
    uint64_t magic;                      /* kind tag 5 */
    struct zpi_con* con;
    int32_t svr_type;                    /* 12 BLOB, 19 CLOB; 0 none yet */
    uint8_t* data;                       /* the value's bytes held here */
    uint64_t data_len;
    uint64_t data_len2;                  /* moves with data_len */
    void* type_desc;
    zpi_diag diag;                       /* kind 5 */
    struct zpi_lob_locator* prev;
    struct zpi_lob_locator* next;
} zpi_lob_locator;

#define ZPI_BFILE_DIR_SIZE 129
#define ZPI_BFILE_NAME_SIZE 257

/* BFILE locator handle. */
typedef struct zpi_bfile_locator {
    uint64_t magic;                      /* kind tag 8 */
    struct zpi_con* con;
    int32_t svr_idx;                     /* server that answers reads; -1 until fetched */
    char dir_name[ZPI_BFILE_DIR_SIZE];   /* server code page, NUL-terminated */
    char file_name[ZPI_BFILE_NAME_SIZE];
    int32_t bfile_id;                    /* the server's id of a fetched value; 0 none */
    zpi_diag diag;                       /* kind 8 */
    struct zpi_bfile_locator* prev;
    struct zpi_bfile_locator* next;
} zpi_bfile_locator;

struct zpi_cr_node;

/* What a cached result was asked with. The texts are owned copies. */
typedef struct zpi_sql_info {
    char* sess_text;                     /* the primary session's login text */
    char* cur_schema;
    char* sql;
    char* login_user;                    /* rows never cross users ... */
    char* service;                       /* ... nor services */
    uint32_t key;
    uint16_t n_params;
    uint8_t* params;                     /* (type, length, bytes) per parameter */
    uint32_t params_len;
    struct zpi_cr_node* node;
    struct zpi_sql_info* hash_next;      /* the SQL hash chain */
} zpi_sql_info;

/* One cached result. */
typedef struct zpi_cr_node {
    zpi_sql_info* sql_info;
    uint32_t key;
    uint32_t time_stamp;                 /* ms tick of insertion or last check */
    uint8_t* data;
    uint32_t data_size;
    uint64_t data_value;
    int32_t ref_cnt;
    uint8_t invalid;
    struct zpi_cr_node* hash_next;       /* the cr-node hash chain */
    struct zpi_cr_node* newer;
    struct zpi_cr_node* older;
} zpi_cr_node;

/* Statement, descriptor, LOB and BFILE handles (the public entries are in
   zpi.h). */
zreturn zpi_alloc_stmt_inner(zhcon con, zhstmt* stmt);
zpi_stmt* zpi_alloc_stmt_low(struct zpi_con* con);
int32_t zpi_con_svr_alloc_stmt(zpi_stmt* stmt, msgbuf* buf, int32_t* code);
zreturn zpi_free_stmt_inner(zhstmt stmt, int32_t pooling);
int32_t zpi_free_svr_stmt(zpi_stmt* stmt, int32_t svr_index);
int32_t zpi_free_svr_stmt_low(struct zpi_con* con, int32_t svr_index, zpi_stmt* stmt, msgbuf* buf,
                              int32_t do_switch);
int32_t zpi_con_svr_free_stmt(zpi_stmt* stmt, msgbuf* buf);
void zpi_free_lob_locator_low(zpi_lob_locator* loc);
void zpi_free_bfile_low(zpi_bfile_locator* bfile);

/* Transactions, logout and liveness. */
zreturn zpi_commit_inner(zhcon con);
zreturn zpi_rollback_inner(zhcon con);
zreturn zpi_logout_inner(zhcon con);
void zpi_logout_low(struct zpi_con* con);

/* Record steps of statements and descriptors. */
int32_t zpi_check_async(zpi_stmt* stmt, int32_t op);
int32_t zpi_init_stmt(struct zpi_con* con, zpi_stmt* stmt);
void zpi_free_stmt_low(zpi_stmt* stmt);
void zpi_clear_stmt_rt_info(zpi_stmt* stmt);
void zpi_reset_stmt_for_pool(zpi_stmt* stmt);
void zpi_create_default_cursorname(zpi_stmt* stmt);
int32_t zpi_init_desc_u(zpi_desc* desc, struct zpi_con* con);
void zpi_deinit_desc_u(zpi_desc* desc);
void zpi_get_rows_affect(zpi_stmt* stmt, int64_t* rows);
uint32_t zpi_stmt_get_stmtid(zpi_stmt* stmt, int32_t svr_index);
void stmt_reset_for_rollback(zpi_stmt* stmt);
void zpi_init_lob(struct zpi_con* con, zpi_lob_locator* loc);
void zpi_init_bfile(struct zpi_con* con, zpi_bfile_locator* bfile);

ZQ_END_DECLS

/* Internal to the session layer. */

/* 1 when the statement's cursor name is still the default of its primary
   server statement id, compared ignoring case. */
int32_t zpi_stmt_cursor_name_is_default(const zpi_stmt* stmt);

/* Makes the explicit descriptor serve the statement on one side, or (desc
   null) gives the side its implicit descriptor back; the users count of a
   descriptor counts each statement once. Takes the descriptor mutexes. */
void zpi_stmt_set_app_desc(zpi_stmt* stmt, int32_t side, zpi_desc* desc);

/* Every statement that uses the explicit descriptor gets its implicit one
   back on each side where it used it. Takes the descriptor's mutex. */
void zpi_desc_drop_users(zpi_desc* desc);

/* A connection's diagnostics are cleared and added to under its list
   mutex: threads share a connection. A record without a text gets the
   client's own in the connection's language and code page. */
void zpi_con_diag_clear(struct zpi_con* con);
void zpi_con_diag_add(struct zpi_con* con, int32_t code, const char* text);

/* The first steps of a connection call: -2 for a handle that is no
   connection; its diagnostics cleared; -1 with -70026 while an
   asynchronous execution is pending; else 0 with the record in *con. */
zreturn zpi_con_call_begin(zhcon handle, struct zpi_con** con);

/* Frees every statement (a live one's run-time state first), explicit
   descriptor, LOB and BFILE locator of the connection. */
void zpi_free_con_children(struct zpi_con* con);

#endif
