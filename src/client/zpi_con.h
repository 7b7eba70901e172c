/* The records that the client core, the protocol and the statement layers
   share: the environment, the connection with its server sessions and login
   keys, the client port, the conversion and session information, the
   compiled session formats and the per-service information. Also the
   functions that build and tear down a connection and its ports. */
#ifndef ZIZ_CLIENT_ZPI_CON_H
#define ZIZ_CLIENT_ZPI_CON_H

#include <stddef.h>
#include <stdint.h>

#include "client/module.h"
#include "client/msgbuf.h"
#include "client/zpi_diag.h"
#include "net/comm_port.h"
#include "os/event.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct mem_heap;
struct dfm;
struct zq_hash_table;
struct zpi_rs_cache;
struct conf_svc_node;

/* Records of the statement, descriptor, object and LOB layers; a
   connection only links them. */
struct zpi_stmt;
struct zpi_desc;
struct zpi_obj_desc;
struct zpi_obj;
struct zpi_lob_locator;
struct zpi_bfile_locator;
struct zpi_sync_tsk;

struct zpi_con;

/* Sizes of texts, NUL included. */
#define ZPI_CON_NAME_SIZE 129          /* application and OS user names */
#define ZPI_CON_HOST_NAME_SIZE 128
#define ZPI_CON_SVC_DIR_SIZE 256       /* folder, "/" and "zi_vir.conf" together */
#define ZPI_CON_STANDBY_HOST_SIZE 66
#define ZPI_CON_LOGIN_OPT_INLINE 128
#define ZPI_CON_LOGIN_CERT_SIZE 257
#define ZPI_CON_SHAKE_CRYPTO_SIZE 129
#define ZPI_CON_SWITCH_TARGET_SIZE 65
#define ZPI_DTFMT_TEXT_SIZE 76         /* at most 75 characters */
#define ZPI_DTFMT_COUNT 5

/* Login key texts. */
#define ZPI_KEY_HOST_SIZE 66
#define ZPI_KEY_USER_SIZE 129
#define ZPI_KEY_PWD_SIZE 129
#define ZPI_KEY_CHALLENGE_SIZE 513     /* a RADIUS answer of at most 512 bytes */
#define ZPI_KEY_SSL_PATH_SIZE 257
#define ZPI_KEY_SSL_PWD_SIZE 257
#define ZPI_KEY_UKEY_NAME_SIZE 129
#define ZPI_KEY_UKEY_PIN_SIZE 513
#define ZPI_KEY_SVR_VERSION_SIZE 129
#define ZPI_KEY_NAME_SIZE 129          /* instance, schema, catalog */
#define ZPI_KEY_LAST_IP_SIZE 65
#define ZPI_KEY_LAST_DT_SIZE 33
#define ZPI_KEY_SVR_USER_SIZE 41
#define ZPI_KEY_UKEY_CHALLENGE_SIZE 128

#define ZPI_DEFAULT_PORT 5236
#define ZPI_NO_PORT 0xFFFF

/* Format slots of the connection, in the order the connection stores them. */
#define ZPI_DTFMT_DATE 0
#define ZPI_DTFMT_TIMESTAMP 1
#define ZPI_DTFMT_TIME 2
#define ZPI_DTFMT_TIMESTAMP_TZ 3
#define ZPI_DTFMT_TIME_TZ 4

/* Protocol types of a connection. */
#define ZPI_PROTOCOL_TCP 0
#define ZPI_PROTOCOL_UDP 1
#define ZPI_PROTOCOL_IPC 2
#define ZPI_PROTOCOL_RDMA 3
#define ZPI_PROTOCOL_UNIX 4

/* Session indexes. */
#define ZPI_SVR_PRIMARY 0
#define ZPI_SVR_STANDBY 1

/* Pool limits. */
#define ZPI_STMT_POOL_MAX 15
#define ZPI_CON_POOL_MAX 15

/* Starting values of the connection. */
#define ZPI_CON_PRIMARY_SHARE 25
#define ZPI_CON_CURSOR_ROLLBACK 2
#define ZPI_CON_NO_ROW_LIMIT INT64_MAX
#define ZPI_CON_NO_TASK_OWNER (-1)

/* A counted, doubly linked list of connections (live or pooled). */
typedef struct zpi_con_lst {
    int32_t count;
    uint8_t pad[4];
    struct zpi_con* first;
    struct zpi_con* last;
} zpi_con_lst;

/* The environment handle. */
typedef struct zpi_env {
    uint64_t magic;           /* kind tag 1 */
    os_mutex2 mutex;          /* guards both connection lists */
    int32_t lang_id;
    int32_t local_code;
    int32_t login_hdr_value;  /* ZSQL_ATTR_LOGIN_HDR_VALUE; 1 */
    uint8_t pad_hdr[4];
    zpi_diag diag;            /* kind 1 */
    zpi_con_lst cons;         /* live connections */
    zpi_con_lst pooled_cons;  /* idle pooled connections */
} zpi_env;

/* A client port: the transport port, then the words and links that the
   TCP-detect thread uses. The two words are read and written only with the
   interlocked accessors. */
typedef struct zpi_port {
    comm_port port;
    volatile uint32_t detect_wait_cnt;  /* cleared after every send or receive */
    volatile uint32_t detect_reg;       /* 1 while the detect thread holds the port */
    struct zpi_port* detect_prev;       /* the detect thread's waiting list */
    struct zpi_port* detect_next;
} zpi_port;

/* The login key of a server session and the values that its answers
   give. The password, SSL password, UKEY PIN and challenge answer are
   secrets: they are wiped when the key is initialised again. */
typedef struct zpi_key_info {
    char host[ZPI_KEY_HOST_SIZE];
    uint16_t port;                       /* 5236 */
    char user[ZPI_KEY_USER_SIZE];
    char pwd[ZPI_KEY_PWD_SIZE];
    char challenge_ans[ZPI_KEY_CHALLENGE_SIZE];
    uint8_t cpr_mode;                    /* 0 off, 2 on (COMPRESS_MSG 1) */
    uint8_t tls_kind;                    /* 0 none, 1 and 2 OpenSSL, 3 TLCP, 4 encryption only */
    uint8_t mpp_login;                   /* ZSQL_ATTR_MPP_LOGIN */
    int32_t iso_level;                   /* 1 until an answer gives it */
    uint8_t access_mode;                 /* ZSQL_ATTR_ACCESS_MODE; 1 read only */
    uint8_t ddl_autocommit;              /* ZSQL_ATTR_DDL_AUTOCOMMIT */
    uint8_t str_case_sensitive;          /* ZSQL_ATTR_STR_CASE_SENSITIVE */
    int32_t svr_mode;                    /* -1; 0 single, 1 primary, 2 standby */
    int32_t svr_stat;                    /* -1; 3 mount, 4 open, 5 suspend */
    int32_t svr_lag;                     /* -1; the standby-lag state of the answer */
    uint8_t ctrl_node;                   /* a control node of the ZSC cluster */
    char ssl_path[ZPI_KEY_SSL_PATH_SIZE];
    char ssl_pwd[ZPI_KEY_SSL_PWD_SIZE];
    char ukey_name[ZPI_KEY_UKEY_NAME_SIZE];
    char ukey_pin[ZPI_KEY_UKEY_PIN_SIZE];

    /* Written by the STARTUP and LOGIN answer readers. */
    uint8_t tls_option;
    uint8_t rs_form;                     /* default result form */
    uint16_t login_cipher_suite;
    int32_t svr_code;                    /* server code page */
    char svr_version[ZPI_KEY_SVR_VERSION_SIZE];
    uint32_t svr_version_no;
    int64_t sess_id;
    uint8_t ukey_challenge[ZPI_KEY_UKEY_CHALLENGE_SIZE];
    uint16_t ukey_challenge_len;
    uint32_t max_row_size;               /* ZSQL_ATTR_MAX_ROW_SIZE */
    uint32_t login_word24;               /* kept, unused */
    uint8_t lit2param_sess;              /* header byte 34 */
    uint8_t prepare_then_exec;           /* header byte 39 */
    uint8_t lob_row_ref;                 /* header byte 43 */
    uint8_t lob_long_len;                /* header byte 51 */
    uint8_t lit2param_con;               /* header byte 54 */
    uint8_t prepare_with_sess_id;        /* header byte 63 */
    uint32_t fetch_pkg_size_ok;          /* header word 44: non-zero when the server takes a fetch package size */
    uint16_t pwd_life_remaining;
    uint32_t failed_logins;
    uint32_t login_word_body;            /* kept, unused */
    uint32_t pwd_grace_time;
    char instance_name[ZPI_KEY_NAME_SIZE];
    char cur_schema[ZPI_KEY_NAME_SIZE];
    char cur_catalog[ZPI_KEY_NAME_SIZE];
    char last_login_ip[ZPI_KEY_LAST_IP_SIZE];
    char last_login_dt[ZPI_KEY_LAST_DT_SIZE];
    char svr_user[ZPI_KEY_SVR_USER_SIZE];
} zpi_key_info;

/* One server session: primary or standby. */
typedef struct zpi_con_svr {
    zpi_port* port;  /* none until a port is made */
    zpi_key_info key;
} zpi_con_svr;

/* Code pages and languages of a connection. */
typedef struct zpi_cnvt_info {
    int32_t client_code;
    int32_t server_code;   /* 0 until STARTUP */
    int32_t lang_id;
    int32_t dfm_lang_id;   /* language of names in date-time formats */
    int32_t cnvt_to_svr;   /* conversion mode towards the server */
    int32_t cnvt_from_svr; /* conversion mode back */
} zpi_cnvt_info;

/* The session information block. */
typedef struct zpi_sess_info {
    uint16_t svr_version;   /* protocol version of the server */
    int32_t max_hp_no;      /* ROWID layout */
    uint16_t max_ep_no;
    uint16_t ep_bits;
    uint16_t row_bits;
    int16_t time_zone;      /* minutes; TIME_ZONE */
    int16_t svr_time_zone;
    uint8_t ora_fmt;        /* Oracle-style formats: 1 by the flag, 2 by texts */
    char fmt[ZPI_DTFMT_COUNT][ZPI_DTFMT_TEXT_SIZE];
} zpi_sess_info;

/* One compiled session format; empty while fmt is none. */
typedef struct zpi_dtfmt {
    struct mem_heap* heap;
    void* heap_top;         /* the heap's state right after creation */
    struct dfm* fmt;
} zpi_dtfmt;

/* What a login through a service of the connection's own service file
   keeps while the connection stays logged in. */
typedef struct zpi_con_svc_info {
    struct conf_svc_node* node;     /* detached from the file's list */
    struct zq_hash_table* key_words; /* KEYWORDS, 500 buckets */
    struct zpi_rs_cache* rs_cache;  /* ENABLE_RS_CACHE */
    comm_zid_adapt* zid_adapt;      /* IPV6_ZID copy */
} zpi_con_svc_info;

/* Counted, doubly linked lists of a connection's children. */
#define ZPI_CON_CHILD_LST(name, type) \
    typedef struct name {             \
        uint32_t count;               \
        uint8_t pad[4];               \
        type* first;                  \
        type* last;                   \
    } name
ZPI_CON_CHILD_LST(zpi_stmt_lst, struct zpi_stmt);
ZPI_CON_CHILD_LST(zpi_desc_lst, struct zpi_desc);
ZPI_CON_CHILD_LST(zpi_msgbuf_lst, struct msgbuf);
ZPI_CON_CHILD_LST(zpi_obj_desc_lst, struct zpi_obj_desc);
ZPI_CON_CHILD_LST(zpi_obj_lst, struct zpi_obj);
ZPI_CON_CHILD_LST(zpi_lob_lst, struct zpi_lob_locator);
ZPI_CON_CHILD_LST(zpi_bfile_lst, struct zpi_bfile_locator);
#undef ZPI_CON_CHILD_LST

/* The connection's copy of the service settings. */
typedef struct zpi_con_conf {
    uint8_t login_encrypt;
    uint16_t login_mode;
    int32_t ep_selector;
    int32_t auto_reconnect;
    int64_t switch_times;
    int64_t switch_interval;       /* ms */
    uint8_t dec2doub;
    uint8_t chr_chk;
    uint8_t chr_trunc;
    uint8_t login_zsc_ctrl;
    int32_t tcp_ack_timeout;
    char shake_crypto[ZPI_CON_SHAKE_CRYPTO_SIZE];
    uint8_t prepare_opt;
    int32_t* reconnect_errors;     /* the module's or the service's array */
    int32_t n_reconnect_errors;
    int32_t vchr_mxsz_desc;
    uint8_t msg_validate;
    int32_t c2p_rebuild_mode;
    uint8_t ukey_login;
} zpi_con_conf;

/* The connection handle. */
typedef struct zpi_con {
    uint64_t magic;                        /* kind tag 2 */
    zpi_env* env;
    os_shared_mutex exch_mutex;            /* held for each whole exchange */
    os_mutex2 list_mutex;                  /* pools, lists, deferred tasks, diagnostics */
    uint8_t logged_in;
    uint64_t login_gen;
    zpi_ip_lst svr_lst;
    uint8_t alive;
    zpi_diag diag;                         /* kind 2 */
    uint32_t con_timeout;                  /* ZSQL_ATTR_CONNECTION_TIMEOUT */
    uint32_t connect_timeout;              /* ms */
    uint8_t compatible_mode;               /* client ZSQL_ATTR_COMPATIBLE_MODE */
    uint8_t fnum2char_mode;
    comm_zid_adapt* zid_adapt;
    msgbuf msg;                            /* origin 1; its links are its own */
    char app_name[ZPI_CON_NAME_SIZE];
    char os_name[ZPI_CON_NAME_SIZE];
    char host_name[ZPI_CON_HOST_NAME_SIZE];
    int32_t auth_kind;                     /* 0 user and password, 1 to 5 */

    /* Read-write separation. */
    uint8_t rw_separate;
    int32_t rw_percent;
    uint8_t standby_active;
    int32_t primary_share;                 /* percent; 25 */
    volatile uint32_t svr_index;           /* interlocked; 0 primary, 1 standby */
    uint8_t in_failover;
    uint8_t primary_pinned;

    zpi_con_svr* primary;
    zpi_con_svr* standby;
    char svc_conf_dir[ZPI_CON_SVC_DIR_SIZE];
    zpi_con_svc_info* svc_info;
    char standby_host[ZPI_CON_STANDBY_HOST_SIZE];
    uint16_t standby_port;                 /* 0xFFFF */
    uint64_t primary_trx_cnt;
    uint64_t standby_trx_cnt;

    /* Login option text: the inline area or a heap area. */
    char login_opt_inline[ZPI_CON_LOGIN_OPT_INLINE];
    char* login_opt;
    uint32_t login_opt_cap;
    uint32_t login_opt_len;

    uint8_t trx_open;
    uint8_t autocommit;                    /* 1 */
    uint8_t trx_clean;                     /* 1 */
    zpi_cnvt_info cnvt_info;
    int32_t udp_mode;
    int32_t udp_trace_mode;
    int32_t protocol_type;                 /* ZPI_PROTOCOL_* */
    zpi_sess_info sess_info;
    zpi_dtfmt dtfmts[ZPI_DTFMT_COUNT];
    char separators[3];                    /* decimal point, group separator, NUL */
    os_rwlock fmt_lock;                    /* sess_info, dtfmts, separators */

    uint8_t login_ans_flag1;
    uint8_t login_ans_flag2;
    uint8_t stmt_pool_on;                  /* 1 */
    int32_t cursor_rollback;               /* 2 */
    uint8_t global_trx;
    uint8_t space_trunc;                   /* 1 */
    uint8_t dec_with_zero;
    char login_cert[ZPI_CON_LOGIN_CERT_SIZE];
    zpi_con_conf conf;
    int32_t svr_compatible_mode;           /* server COMPATIBLE_MODE */

    /* UKEY state, cleared after each login try. */
    uint8_t ukey_kind;
    void* ukey_dev;
    void* ukey_sess;
    /* The password that zpi_login2 changes to after its login; wiped once
       the change is done or refused. The UKEY session stays open until then. */
    char new_pwd[ZPI_KEY_PWD_SIZE];

    /* Switch state. */
    uint8_t switch_lock_held;
    uint8_t switch_requested;
    char switch_target[ZPI_CON_SWITCH_TARGET_SIZE];
    uint8_t redirect_by_err;
    zpi_ip_info redirect_target;

    uint8_t fe_mode;                       /* ZSQL_ATTR_FE_MODE */
    uint8_t quote_replace;                 /* ZSQL_ATTR_QUOTE_REPLACE; new statements copy it */
    uint8_t tcname_lower;                  /* ZSQL_ATTR_TCNAME_LOWER */
    uint32_t login_timeout;                /* ZSQL_ATTR_LOGIN_TIMEOUT */
    os_event2 failover_event;              /* set while no failover runs */

    /* Deferred tasks. */
    uint32_t n_tasks;
    struct zpi_sync_tsk* task_first;
    struct zpi_sync_tsk* task_last;
    int32_t task_owner;                    /* thread id; -1 none */
    os_event2 task_event;

    uint64_t query_timeout;
    int64_t row_limit;                     /* INT64_MAX: none */
    uint8_t challenge_pending;
    uint32_t challenge_svr_index;
    uint8_t async_pending;

    /* Children, changed under list_mutex. */
    zpi_stmt_lst stmts;
    zpi_stmt_lst pooled_stmts;
    zpi_desc_lst descs;
    zpi_msgbuf_lst idle_bufs;
    zpi_msgbuf_lst busy_bufs;
    zpi_obj_desc_lst obj_descs;
    zpi_obj_lst objs;
    zpi_lob_lst lobs;
    zpi_bfile_lst bfiles;

    /* The environment's live list, and its pooled list. */
    struct zpi_con* env_prev;
    struct zpi_con* env_next;
    struct zpi_con* pool_prev;
    struct zpi_con* pool_next;
} zpi_con;

/* Connection record. */
int32_t zpi_init_con(zpi_env* env, zpi_con* con);
void zpi_reset_con(zpi_con* con);
void zpi_deinit_con(zpi_con* con);
msgbuf* zpi_alloc_con_msgbuf(zpi_con* con);
void zpi_release_con_msgbuf(zpi_con* con, msgbuf* buf);
void zpi_set_con_login(zpi_con* con);
void zpi_set_con_logout(zpi_con* con);
int32_t zpi_extend_con_svr_opt(zpi_con* con, uint32_t size);
void zpi_free_con_svr(zpi_con* con, int32_t keep_primary);
void zpi_init_con_cnvt_info(zpi_con* con);
void zpi_init_key_info(zpi_key_info* key);

/* Ports, pools and process names. */
int32_t zpi_init_comm_port(zpi_con* con);
int32_t zpi_init_comm_port_low(zpi_port* port, zpi_con* con);
void zpi_deinit_comm_port(zpi_con* con, zpi_con_svr* svr);
void zpi_clear_con_port(zpi_con* con);
void zpi_clear_rw_run_info(zpi_con* con);
void zpi_unable_stmts(zpi_con* con);
int32_t zpi_stmt_pool_is_empty(zpi_con* con);
int32_t zpi_stmt_pool_is_full(zpi_con* con);
int32_t zpi_con_pool_is_empty(zpi_env* env);
int32_t zpi_con_pool_is_full(zpi_env* env);
int32_t zpi_svr_stat_mode_chk(int32_t state, int32_t mode);
int32_t zpi_get_app_name(char* buffer, uint32_t length);
int32_t zpi_get_host_name(char* buffer, uint32_t length);

ZQ_END_DECLS

/* Internal to the client core. */

/* Frees a server session record (client memory manager) with its key
   wiped; its port must be gone. */
void zpi_con_svr_free(zpi_con_svr* svr);

/* Frees the connection's per-service information (allocated through the
   client memory manager) with what hangs from it; nothing when it has
   none. */
void zpi_free_con_svc_info(zpi_con* con);

/* An operating-system text in the environment's code page: converted when
   the two code pages differ and one of them is UTF-8, else copied; at most
   size bytes with the NUL, cut on a character boundary. */
void zpi_con_os_text_to_env(const char* text, int32_t os_code, int32_t env_code, char* out,
                            size_t size);

#endif
