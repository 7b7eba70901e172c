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
#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_zone_info.h"
#include "convert/zpi_dtype_info.h"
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

/* The fetch package size (KiB) a statement starts with on a server that
   takes one: the login answer only says whether it does. */
#define ZPI_FETCH_PKG_DEFAULT_KB 512u

/* Statements and descriptors: the records of one column or parameter, the
   descriptor that chains them in nodes, and the statement handle. */

/* The in-row part of a LOB value and where the rest lies on the server. */
#define ZPI_LOB_INROW_SIZE 32768
typedef struct zpi_lob_info {
    uint8_t is_null;                     /* 1 */
    uint8_t storage;                     /* 1 in row, 2 out of row */
    uint8_t data[ZPI_LOB_INROW_SIZE];
    int32_t data_len;
    int32_t table_id;                    /* -1 */
    int16_t column_id;                   /* -1 */
    int64_t lob_id;                      /* -1 */
    uint8_t row_id[12];                  /* the undefined ROWID, big-endian */
    int64_t length;
    uint16_t head_addr_file;             /* all bits set */
    uint16_t head_addr_page_hi;
    uint32_t head_addr_page;
    uint16_t cur_addr_file;              /* all bits set */
    uint32_t cur_addr_page;              /* 4,294,967,295; 65,535 after a reset */
    int32_t cur_off;
    uint8_t described;
    uint8_t last_piece;
    uint8_t pending_local;               /* the pending bytes are a prefetched value's tail */
} zpi_lob_info;

/* The key of a client-encrypted column. */
typedef struct zpi_fenc_col_info {
    int32_t key_id;
    char key_name[132];
} zpi_fenc_col_info;

#define ZPI_DESC_NAME_SIZE 129

/* The server's description of one column or parameter. */
typedef struct zpi_desc_id {
    uint16_t unnamed;
    uint16_t param_type;                 /* 0 input, 1 output, 2 input-output */
    uint16_t nullable;
    zpi_dtype_info dtype;
    uint32_t char_len;
    uint8_t state;
    char name[ZPI_DESC_NAME_SIZE];
    char base_column_name[ZPI_DESC_NAME_SIZE];
    char type_name[ZPI_DESC_NAME_SIZE];
    char table_name[ZPI_DESC_NAME_SIZE];
    char schema_name[ZPI_DESC_NAME_SIZE];
    uint8_t is_lob;
    zpi_lob_info* lob_info;              /* owned; kept once made */
    uint8_t is_fenc;
    zpi_fenc_col_info* fenc_info;        /* owned; kept once made */
} zpi_desc_id;

/* One result column. */
typedef struct zpi_ird_rec {
    zpi_desc_id id;
    uint8_t auto_unique;
    int16_t updatable;                   /* 2 */
    int64_t get_offset;
} zpi_ird_rec;

/* One parameter as the server and the application describe it. */
typedef struct zpi_ipd_rec {
    uint8_t in_use;                      /* first byte: counted as a parameter */
    uint8_t is_fe;
    int16_t bind_param_type;             /* ZPI_PARAM_*; 1 */
    zpi_desc_id id;
    uint8_t desc_from_server;            /* 1 until the application sets a type field */
    zpi_desc_type_info desc_type;
    int64_t out_offset;
    uint32_t out_rows;
    uint8_t* out_null_flags;             /* owned */
} zpi_ipd_rec;

/* Longest date-time format text of a record. */
#define ZPI_AD_DTFMT_TEXT_MAX 75

/* One bound column or parameter of an application descriptor. */
typedef struct zpi_ad_rec {
    uint8_t bound;                       /* first byte: counted as bound */
    char dt_fmt_text[79];
    zpi_dtfmt dt_fmt;
    char dt_fmt2_text[80];
    zpi_dtfmt dt_fmt2;
    void* data_ptr;
    int64_t* indicator_ptr;
    int64_t* octet_length_ptr;
    int64_t* written_len_ptr;
    zpi_desc_type_info desc_type;        /* concise_type is the buffer type */
    zpi_zone_info zone;
} zpi_ad_rec;

/* Column 0 of a row descriptor. */
typedef struct zpi_bookmark_rec {
    uint8_t bound;
    void* data_ptr;
    int64_t buffer_len;
    int64_t* indicator_ptr;
    int64_t* octet_length_ptr;
    int64_t* written_len_ptr;
    int64_t get_offset;
} zpi_bookmark_rec;

/* One node of a descriptor's chained records; the records follow the node
   in the same block. Nodes are never resized, so records never move. */
typedef struct zpi_desc_node {
    uint16_t count;
    void* recs;
    struct zpi_desc_node* next;
    uint32_t first;                      /* number of its first record */
} zpi_desc_node;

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

    /* Header fields. */
    uint64_t array_size;                 /* 1 */
    uint16_t* array_status_ptr;
    int64_t* bind_offset_ptr;
    uint64_t bind_type;                  /* 0: column-wise */
    uint64_t ind_bind_type;
    uint16_t count;
    uint64_t* rows_processed_ptr;
    int64_t* param_affect_rows_ptr;
    zpi_diag diag;                       /* kind 4 */

    /* Records 1 to count; rec_capacity of them in the node chain. */
    uint16_t rec_capacity;
    zpi_desc_node* rec_nodes;
    /* The node of the latest lookup, where the next one starts when it
       asks for a record at or after it; read and written atomically, as
       statements on several threads may read a shared descriptor. */
    zpi_desc_node* rec_hint;
    zpi_bookmark_rec bookmark;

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

/* Statement SQL text kept in the handle itself. */
#define ZPI_STMT_SQL_INLINE 256
/* A heap SQL buffer of more characters is given back by a new prepare. */
#define ZPI_STMT_SQL_KEEP 1024

/* State of a bulk operation; idle until one runs. */
typedef struct zpi_bulk_op_info {
    uint8_t in_progress;
    uint16_t addr_mode;                  /* 0xFFFF */
    uint16_t kind;                       /* 0xFFFF */
    struct zpi_stmt* work_stmt;
    char schema[ZPI_DESC_NAME_SIZE];
    char table[ZPI_DESC_NAME_SIZE];
    uint64_t rows_left;
    int64_t cur_row;                     /* -1 */
    int64_t saved_offset;                /* -1 */
    uint64_t processed;
    uint64_t affected;
    uint8_t error;
} zpi_bulk_op_info;

struct zpi_cursor;
struct zpi_cnvt_rowbuf;
struct zpi_c2p_info;

/* Statement handle. */
typedef struct zpi_stmt {
    uint64_t magic;                      /* kind tag 3 */
    struct zpi_con* con;
    zpi_diag diag;                       /* kind 3 */
    uint8_t valid;                       /* 1 while it owns a server statement */
    uint32_t svr_stmt_id[2];             /* primary, standby; ZPI_NO_SVR_STMT */
    uint8_t primary_only;
    uint8_t base_name_flag;              /* column descriptions carry base names */
    uint8_t cursor_open;                 /* a result set is open */
    char cursor_name[ZPI_CURSOR_NAME_SIZE];
    char cursor_name2[ZPI_CURSOR_NAME_SIZE]; /* as set on the standby */
    uint8_t cursor_name_set;             /* named by the application */

    /* SQL text: sql_inline or a heap buffer of sql_cap characters. */
    char sql_inline[ZPI_STMT_SQL_INLINE + 2];
    char* sql;
    uint32_t sql_cap;
    uint32_t sql_len;
    uint8_t cache_candidate;
    uint16_t cached_params;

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
    uint64_t catalog_cursor_type;        /* kept by special columns ... */
    uint8_t catalog_cursor_kept;         /* ... while this is 1 */

    /* Result and prepare state. */
    struct zpi_cnvt_rowbuf* rowbuf;      /* parameter rows; none until the first */
    int32_t result_svr;                  /* -1 none */
    uint8_t prepared[2];                 /* on the primary, on the standby */
    uint8_t prepared_local;
    uint8_t last_result;                 /* 1: no further server result */
    uint8_t result_updatable;
    uint8_t exec_answer_seen;
    uint8_t retry_allowed;               /* 1 */
    uint8_t lob_plan_sent;
    uint8_t svr_lobs_pending;
    uint8_t internal;
    uint8_t result_form;
    uint16_t batch_rows;
    struct zpi_cursor* cursor;
    struct zpi_stmt* ref_cursor_stmt;
    uint8_t* out_data;                   /* streamed output copy; owned */
    uint32_t out_data_len;               /* its bytes */
    uint8_t out_streamed;
    uint8_t out_pending;
    uint16_t out_last_param;             /* 0xFFFF none */
    int32_t out_result_idx;              /* -1 none */
    uint32_t out_result_cnt;
    zpi_bulk_op_info bulk;
    struct zpi_dyn_info* dyn;            /* data at execution; none until the first */
    /* Application row numbers of the rows the latest execute sent (owned),
       and the rows that its earlier pieces affected. */
    uint64_t sent_count;
    uint64_t* sent_rows;
    int64_t exec_rows_sum;
    struct zpi_c2p_info* c2p;            /* literal rewriting; none until the first */

    /* One bit per parameter or column number: client-encrypted. */
    uint8_t* fe_bits;
    int16_t fe_bits_len;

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

/* LOB locator handle: one BLOB or CLOB value, held whole when it lives in
   the row, else addressed on the server through the ids of its image. */
typedef struct zpi_lob_locator {
    uint64_t magic;                      /* kind tag 5 */
    uint8_t filled;                      /* refers to a server LOB */
    struct zpi_con* con;
    int64_t type_desc[4];                /* i32 type (12 BLOB, 19 CLOB), i32 precision, ... */
    int64_t cont_pos;                    /* the LOB cursor value of the last piece */
    uint8_t len_known;                   /* info.length is the server's */
    int32_t svr_idx;                     /* -1 until filled */
    zpi_lob_info info;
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
    /* Owned copies of the descriptions the result was read with: records
       only, with no pointer into an application's memory. */
    struct zpi_desc* ird;
    struct zpi_desc* ipd;                /* only with parameters */
} zpi_sql_info;

/* Tables a cached result may depend on. */
#define ZPI_CR_TABLES_MAX 100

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
    /* The result as the server produced it: data holds the answer's rows
       in rs_form, data_value is their count. */
    int32_t svr_index;
    uint8_t rs_form;
    uint16_t rowid_col;                  /* form 2; 0xFFFF none */
    uint16_t n_tables;
    uint32_t table_ids[ZPI_CR_TABLES_MAX];
    uint64_t table_ts[ZPI_CR_TABLES_MAX];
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
/* The rows the statement's last execution changed, or its result's
   total when known (asked of the server as its cursor allows); -1 when
   neither applies. 0, or the failure of asking for the total (built by
   statement execution). */
int32_t zpi_get_rows_affect(zpi_stmt* stmt, int64_t* rows);
uint32_t zpi_stmt_get_stmtid(zpi_stmt* stmt, int32_t svr_index);
void stmt_reset_for_rollback(zpi_stmt* stmt);

/* Descriptors and their records (built by statement execution). */
void zpi_init_desc(zpi_desc* desc, void* owner, int32_t kind);
void zpi_deinit_desc(zpi_desc* desc);
int32_t zpi_realloc_desc_recs(zpi_desc* desc, uint16_t new_capacity);
int32_t zpi_set_desc_count(zpi_desc* desc, int32_t n);
uint16_t zpi_get_desc_count(zpi_desc* desc);
void zpi_init_desc_recs(zpi_desc* desc, void* recs, uint32_t n);
void zpi_init_ad_rec(zpi_desc* desc, zpi_ad_rec* rec);
void zpi_set_ad_rec_type_info(zpi_ad_rec* rec, int32_t ctype);
void zpi_reset_ipd_rec(zpi_ipd_rec* rec);
void zpi_reset_desc_recs(zpi_desc* desc, void* recs, uint32_t n);
void zpi_reset_desc(zpi_desc* desc);
void zpi_free_desc_recs_ary(zpi_desc* desc);
void zpi_reset_desc_ids_for_fetch(zpi_desc* desc);
void zpi_reset_ipd_for_unbind(zpi_desc* ipd, uint8_t dec_as_double, uint32_t max_str_len);
void zpi_init_bookmark(zpi_bookmark_rec* rec);
void zpi_init_lob_info(zpi_lob_info* info);
void zpi_reset_lob_info(zpi_lob_info* info);
uint16_t zpi_get_param_count(zpi_desc* desc);
uint16_t zpi_get_fe_param_count(zpi_desc* desc);
uint16_t zpi_get_all_param_count(zpi_stmt* stmt);
void zpi_free_fe_flag(zpi_stmt* stmt);
void zpi_destroy_cnvt_rowbuf(zpi_stmt* stmt);
/* The data-at-execution state and its kept message (built by statement
   execution). */
void zpi_destroy_stmt_dyn_info(zpi_stmt* stmt);
void zpi_reset_dyn_info(zpi_stmt* stmt);
void zpi_destroy_cursor(struct zpi_cursor** cursor, uint8_t form);
/* The cursor's current absolute row (built with the cursor). */
int64_t zpi_get_cursor_pos(const struct zpi_cursor* cursor);
void zpi_destroy_c2p_info(struct zpi_c2p_info* state);
/* Destroys the statement's rewrite state, unbinding the parameters that
   point into it first. */
void zpi_stmt_free_c2p_info(zpi_stmt* stmt);
/* Stores the rows of an answer body in the statement's cursor: 70000, or
   -1 with a record (-70017, -70101); no rows are kept after a failure. */
void zpi_set_stmt_cursor_total_rows(zpi_stmt* stmt, int64_t total);
int32_t zpi_fill_cursor(zpi_stmt* stmt, int64_t first_row, int64_t rows, const uint8_t* body,
                        uint32_t body_len);
uint32_t zpi_get_nth_rec_len(struct zpi_con* con, const uint8_t* row, uint16_t n_cols);
const uint8_t* zpi_get_nth_fld(const uint8_t* row, uint16_t idx, uint16_t n_cols, int32_t* out_len);
void zpi_init_lob(struct zpi_con* con, zpi_lob_locator* loc);
/* The next result set of a statement (built by statement execution);
   flag 1 for the result of a result-set output parameter. */
zreturn zpi_more_results_low(zpi_stmt* stmt, int32_t flag);
/* Steps of reading a description answer (built by statement execution):
   the prepared mark of a server, and the client-encryption marks of the
   parameters. */
void stmt_set_cur_svr_prepared(zpi_stmt* stmt, int32_t svr_index);
int32_t zpi_stmt_init_fe_flag(zpi_stmt* stmt, int32_t count);
void zpi_stmt_set_fe_flag(zpi_stmt* stmt, uint16_t number);
/* Read by the output-parameter reader to find each parameter's records. */
int32_t zpi_stmt_get_fe_flag(zpi_stmt* stmt, uint16_t number);
void zpi_init_bfile(struct zpi_con* con, zpi_bfile_locator* bfile);
/* LOB values of output parameters, read as the fetch reads LOB columns
   (built by statement execution). */
int32_t zpi_lob_row_ref(const zpi_stmt* stmt);
zpi_lob_info* zpi_lob_info_ready(zpi_desc_id* id, int32_t reset);
int32_t zpi_read_inrow_lob_info(struct zpi_con* con, zpi_lob_info* info, const uint8_t* image,
                                uint32_t image_len, int32_t with_rowid);
int32_t zpi_fill_loblctr_info(zpi_lob_locator* loc, const zpi_dtype_info* type, const uint8_t* image,
                              int32_t len, int32_t with_rowid, int32_t svr);
int32_t zpi_fill_lob_data(zpi_stmt* stmt, int32_t with_rowid, zpi_lob_info* info, int64_t row, int32_t column,
                          int16_t ctype, const zpi_dtype_info* type, zpi_zone_info* zone, const uint8_t* image,
                          uint32_t image_len, void* buf, int64_t buf_len, int64_t* ind, int64_t* oct,
                          int64_t* consumed, int64_t* written);

ZQ_END_DECLS

/* Internal to the session layer. */

/* A server value of type into an application buffer of the record's C
   type: NULL (len -2) into the indicator, else converted with the
   session's formats and the lengths written back. Failures and warnings
   are recorded with column and row. 0, 1 or -1. The readers of output
   parameters and the fetch share it (built by statement execution). */
int32_t zpi_deliver_value(struct zpi_stmt* stmt, int32_t column, int64_t row,
                          const struct zpi_dtype_info* type, struct zpi_ad_rec* rec,
                          const uint8_t* value, int32_t len, void* data, int64_t buf_len,
                          int64_t* ind, int64_t* oct_len, int64_t* len2);


/* Opens the statement's cursor for a result (built with the cursor). */
int32_t zpi_stmt_open_cursor(zpi_stmt* stmt, uint8_t form, int32_t svr);
/* The rows of an execute answer in the batch forms (built with the
   cursor): form 2 unpacks the blocks into the cursor's batch, form 1 keeps
   them as they came; 0, or -1 with a record. */
int32_t zpi_stmt_fill_bdta(zpi_stmt* stmt, int64_t total, uint32_t rows, const uint8_t* blocks,
                           uint32_t length);
/* The batch column of the rows' ROWIDs that an answer names (0xFFFF none). */
void zpi_stmt_set_bdta_rowid_col(zpi_stmt* stmt, uint16_t col);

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

/* An idle bulk-operation state. */
void zpi_init_bulk_op_info(zpi_bulk_op_info* bulk);

/* Bytes of one record of a descriptor kind; any other kind stops the
   process. */
size_t zpi_desc_rec_size(int32_t kind);

/* Record `number` (1-based) of the chain, or NULL above the capacity. */
void* zpi_get_desc_nth_rec(const zpi_desc* desc, uint32_t number);
static inline zpi_ad_rec* zpi_desc_ad_rec(const zpi_desc* desc, uint32_t number)
{
    return static_cast<zpi_ad_rec*>(zpi_get_desc_nth_rec(desc, number));
}
static inline zpi_ipd_rec* zpi_desc_ipd_rec(const zpi_desc* desc, uint32_t number)
{
    return static_cast<zpi_ipd_rec*>(zpi_get_desc_nth_rec(desc, number));
}
static inline zpi_ird_rec* zpi_desc_ird_rec(const zpi_desc* desc, uint32_t number)
{
    return static_cast<zpi_ird_rec*>(zpi_get_desc_nth_rec(desc, number));
}

/* The type view of a server type description, with the connection's
   DEC2DOUB and VARCHAR_MAXSZ_DESC settings. */
void zpi_dtype_info_2_desc_type(const zpi_dtype_info* dtype, zpi_desc_type_info* out,
                                int32_t dec2doub, int32_t varchar_max);

/* The length of a row-form row of n_cols values, reading no byte at or
   beyond avail; 0 when the row does not fit. */
uint32_t zpi_get_nth_rec_len_ex(uint16_t svr_version, const uint8_t* row, uint64_t avail,
                                uint16_t n_cols);

/* Frees every statement (a live one's run-time state first), explicit
   descriptor, LOB and BFILE locator of the connection. */
void zpi_free_con_children(struct zpi_con* con);
/* Releases the object handles and object descriptors still on a
   connection (the object layer's); called holding its list mutex. */
void zpi_free_con_objs(struct zpi_con* con);

/* The object layer's type trees, reached weakly from the description
   readers, the descriptor records and the parameter writer: a record's
   server type description with its character length in the last word is
   laid out as a type node. Null when the object layer is not built. */
struct zpi_type_desc;
struct zpi_obj_desc;
ZQ_BEGIN_DECLS
int32_t zpi_type_unpack(const uint8_t* src, uint32_t src_len, uint32_t* offset, struct zpi_type_desc* node)
    __attribute__((weak));
void zpi_free_type_desc(struct zpi_type_desc* node) __attribute__((weak));
uint32_t zpi_type_pack(struct zpi_con* con, struct msgbuf* buf, const struct zpi_type_desc* node)
    __attribute__((weak));
uint32_t zpi_type_pack_len(const struct zpi_type_desc* node, int32_t protocol) __attribute__((weak));
int32_t zpi_get_obj_desc_with_new_desc(struct zpi_diag* diag, struct zpi_con* con, const struct zpi_type_desc* src,
                                       struct zpi_obj_desc** out) __attribute__((weak));
/* The type node of an object descriptor handle (type words and tree, the
   tree still the descriptor's); -1 when handle is not one. */
int32_t zpi_obj_desc_node(const void* handle, zpi_dtype_info* out) __attribute__((weak));
/* The connection of an object descriptor handle, through its root for a
   nested one; null when handle is not one. */
struct zpi_con* zpi_obj_desc_con_of(const void* handle) __attribute__((weak));
ZQ_END_DECLS
/* The record's type as a node (its character length in the last word). */
static inline zpi_dtype_info zpi_desc_id_node(const zpi_desc_id* id)
{
    zpi_dtype_info t = id->dtype;
    t.reserved = id->char_len;
    return t;
}
/* Frees the type tree a record holds, by the type it was read with. */
void zpi_desc_id_free_tree(zpi_desc_id* id);

#endif
