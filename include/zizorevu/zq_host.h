/*
 * Entry points for a host process that embeds the library: the switches
 * that only the program owning the process may turn on, and the calls that
 * set up the shared code: the settings and the tables of host callbacks of
 * the OS layer, the memory pools, the event log and the calculation
 * settings, the error catalogue, and the cryptography service's default
 * key and IV. The library never writes to the
 * console on its own; a host opts in here.
 */
#ifndef ZIZOREVU_ZQ_HOST_H
#define ZIZOREVU_ZQ_HOST_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Lets the library write to standard output and standard error from now
   on. Nothing turns it off again. */
void aq_enable_print(void);

/* Writes the settings that the library read at start-up into buf, cut to
   size bytes and NUL-ended: the service file used, one "KEY = value" line
   per setting (named as in the service file) and the services with their
   server lists. Starts the library first when it is not started. Answers
   the length of the whole text, so that a caller can size its buffer.
   Passwords and other secrets are never part of it. */
size_t zq_host_describe_settings(char* buf, size_t size);

/* ---- The OS layer ---- */

/* The host callbacks, one type per slot (the slot number leads the name). */
typedef void (*os_hook_io_complete_fn)(void* context, void* buffer, void* page, uint32_t flags);
typedef void (*os_hook_page_put_fn)(void* context, void* page, void* destination);
typedef int32_t (*os_hook_page_need_put_fn)(void* context, void* page);
typedef void (*os_hook_page_pre_write_fn)(void* context, void* page, void* buffer);
typedef void* (*os_hook_thread_reg_fn)(void* thread_record, void* info_record, uint64_t type,
                                       const char* name, const char* description,
                                       const char* source_file, int32_t line);
typedef void (*os_hook_thread_info_remove_fn)(void);
typedef int64_t (*os_hook_para_value_fn)(void* context, int32_t zero, uint32_t number);
typedef void* (*os_hook_hash_create_fn)(uint32_t cells);
typedef void (*os_hook_hash_free_fn)(void* table);
typedef void (*os_hook_thread_reg_exe_fn)(void* registration, void* session);
typedef void (*os_hook_suspend_check_set_fn)(void* context, uint8_t first, uint8_t second,
                                             uint32_t value);
typedef void (*os_hook_suspend_check_reset_fn)(void* context, uint32_t value);
typedef uint32_t (*os_hook_n_threads_get_fn)(void* context, uint8_t state, uint32_t value);
typedef int32_t (*os_hook_is_running_set_fn)(void* session, uint8_t state);
typedef int32_t (*os_hook_is_running_set_force_fn)(void* session);
typedef int32_t (*os_hook_is_running_reset_fn)(void* session, int8_t state);
typedef uint64_t (*os_hook_thread_type_get_fn)(void* thread_record);
typedef int32_t (*os_hook_session_state_get_fn)(void* session);
typedef int32_t (*os_hook_running_print_fn)(void* context, uint32_t value);
typedef int64_t (*os_hook_sess_wait_begin_fn)(void* session, uint16_t wait_kind,
                                              void* wait_context);
typedef void (*os_hook_sess_wait_end_fn)(void* session, int64_t token);
typedef int32_t (*os_hook_feature_query_fn)(uint32_t feature);
typedef uint16_t (*os_hook_cpu_group_get_fn)(void* context, const char* thread_name,
                                             uint32_t value);
typedef int32_t (*os_hook_hpc_status_get_fn)(void);
typedef void (*os_hook_io_failure_notice_fn)(void* context, int32_t number);
typedef void (*os_hook_error_push_fn)(void* session, int32_t code);
typedef void (*os_hook_thread_state_count_fn)(void* context, uint32_t first, uint32_t second,
                                              uint32_t third);
typedef int64_t (*os_hook_waiting_set_fn)(void* session, uint16_t wait_kind, int32_t flag);
typedef void (*os_hook_waiting_reset_fn)(void* session, int64_t saved);

/* Settings, in the argument order of the host's call. */
void os_dll_var_init(int32_t direct_io, int32_t zero_fill, int32_t page_size,
                     int32_t io_batch_pages, int32_t trace_flag, int32_t io_thread_count,
                     int32_t spin_count, int32_t worker_stack_size, int32_t worker_index,
                     int32_t thread_info_on, int32_t mem_check, int32_t cpu_percent,
                     int32_t page_check, int32_t zss_env, int32_t fast_extend,
                     int32_t io_timeout, int32_t mem_stat);

/* Slots 0 to 9, 24, 25, 29, 30. */
void os_dll_hook_init(os_hook_io_complete_fn io_complete, os_hook_page_put_fn page_put,
                      os_hook_page_need_put_fn page_need_put,
                      os_hook_page_pre_write_fn page_pre_write, os_hook_thread_reg_fn thread_reg,
                      os_hook_thread_info_remove_fn thread_info_remove,
                      os_hook_para_value_fn para_value, void* host_data,
                      os_hook_hash_create_fn hash_create, os_hook_hash_free_fn hash_free,
                      os_hook_feature_query_fn feature_query,
                      os_hook_cpu_group_get_fn cpu_group_get, os_hook_error_push_fn error_push,
                      os_hook_thread_state_count_fn thread_state_count);

/* Slots 10 to 23, 26, 27, 28, 31, 32. */
void os_dll_hook_init_for_exe(
    os_hook_thread_reg_exe_fn thread_reg_exe, os_hook_suspend_check_set_fn suspend_check_set,
    os_hook_suspend_check_reset_fn suspend_check_reset, os_hook_n_threads_get_fn n_threads_get,
    os_hook_is_running_set_fn is_running_set,
    os_hook_is_running_set_force_fn is_running_set_force,
    os_hook_is_running_reset_fn is_running_reset, os_hook_thread_type_get_fn thread_type_get,
    os_hook_session_state_get_fn suspend_check_get, os_hook_session_state_get_fn rlog_check_get,
    os_hook_session_state_get_fn is_running_get, os_hook_running_print_fn running_threads_print,
    os_hook_sess_wait_begin_fn sess_wait_begin, os_hook_sess_wait_end_fn sess_wait_end,
    os_hook_hpc_status_get_fn hpc_status_get, os_hook_hpc_status_get_fn hpc_sub_status_get,
    os_hook_io_failure_notice_fn io_failure_notice, os_hook_waiting_set_fn waiting_set,
    os_hook_waiting_reset_fn waiting_reset);

/* ---- Memory ---- */

struct mem_ctx;
struct mem2_pool;
struct mem2_blk_hdr;

/* The pool layer's callbacks, in the order of mem2_dll_hook_init. */
typedef void* (*mem2_hook_leak_reg_fn)(void* regsys, struct mem2_pool* pool, const char* file,
                                       uint16_t line, struct mem2_blk_hdr* hdr, uint64_t n,
                                       uint64_t blk_size, int32_t extra);
typedef int32_t (*mem2_hook_leak_unreg_fn)(void* regsys, void* leak_rec, uint64_t n,
                                           uint64_t blk_size, int32_t slot);
typedef void* (*mem2_hook_pool_create_fn)(struct mem_ctx* ctx, void* host_data, const char* name,
                                          uint64_t size, uint64_t extend_size, uint64_t target,
                                          int32_t thread_safe, int32_t reg_flag);
typedef int32_t (*mem2_hook_pool_remove_fn)(void* regsys, struct mem2_pool* pool);
typedef void (*mem2_hook_pools_free_fn)(struct mem_ctx* ctx);
typedef void (*mem2_hook_mem_account_fn)(void* host_data, int64_t bytes);
typedef void* (*mem2_hook_buf_page_get_fn)(struct mem_ctx* ctx);
typedef void (*mem2_hook_buf_page_free_fn)(struct mem_ctx* ctx, void* page);

void mem2_dll_hook_init(mem2_hook_leak_reg_fn leak_reg, mem2_hook_leak_unreg_fn leak_unreg,
                        mem2_hook_pool_create_fn pool_create,
                        mem2_hook_pool_remove_fn pool_remove, mem2_hook_pools_free_fn pools_free,
                        mem2_hook_mem_account_fn mem_account, void* value,
                        mem2_hook_buf_page_get_fn buf_page_get,
                        mem2_hook_buf_page_free_fn buf_page_free, int32_t ivalue, void* host);

/* The memory-registration hooks (installed by mem_dll_hook_init). */
typedef int32_t (*mem_hook_status_fn)(void* a1, void* a2, void* a3, void* a4, void* a5,
                                      void* a6, void* a7, void* a8);
typedef int32_t (*mem_hook_register_fn)(void* hdr, uint64_t length, uint64_t* key);
typedef int32_t (*mem_hook_deregister_fn)(uint64_t key);

void mem_dll_hook_init(mem_hook_status_fn status, mem_hook_register_fn reg,
                       mem_hook_deregister_fn dereg);

/* ---- The event log ---- */

struct elog_hook;

/* Converts length bytes of text between a code page and UTF-8 into output
   (output_size bytes); reports bytes consumed and bytes that could not be
   converted in the two counts and the bytes of the result in *out_length.
   Answers 0 on success. */
typedef int32_t (*elog_cvt_fn)(const char* text, uint32_t length, int32_t code_page,
                               char* output, uint32_t output_size, uint32_t* consumed,
                               uint32_t* failed, uint32_t* out_length);

void* elog_dll_var_init(int32_t enabled, int32_t gdb_flag, const char* prog_name,
                        const char* inst_name, int32_t pid, int32_t history_flag);
void elog_dll_hook_init(int32_t (*create_dir)(const char*), int32_t (*rfil_count)(void),
                        void (*thread_snapshot)(void*),
                        void (*mutex_create)(void**, const struct elog_hook*),
                        void (*mutex_enter)(void*), void (*mutex_exit)(void*),
                        void (*mutex_destroy)(void*), void (*thread_name)(int32_t, char*),
                        int32_t (*exe_path)(char*), void* host_data, elog_cvt_fn cvt_to_utf8,
                        elog_cvt_fn cvt_from_utf8, void (*halt_last)(void*),
                        void (*shared_storage_notice)(void), int32_t (*halt_step_a)(int32_t),
                        void (*halt_step_b)(int32_t), void* host_data2);

/* ---- Calculation settings ---- */

/* Host callbacks, slots 3 to 7 of global_calc_hook. */
typedef void* (*calc_hash_create_fun_t)(void* mem, uint32_t buckets, const char* file,
                                        int32_t line);
typedef void (*calc_hash_free_fun_t)(void* mem, void* table, void* unused);
typedef int32_t (*calc_sess_para_get_fun_t)(void* session, uint32_t para_no);
typedef int32_t (*calc_sess_para_valid_fun_t)(void* session);
typedef int32_t (*calc_para_ready_fun_t)(void);

/* Host start-up; each derives the decimal limits, currency symbol and the
   character-set string functions from the words it has just stored. */
void calc_dll_var_init(void* session, int32_t char_code, int32_t case_sensitive,
                       int32_t compatible_mode, int32_t du6_todate_fmt);
void calc_dll_var_init_for_exe(void* session, int32_t char_code, int32_t case_sensitive,
                               int32_t compatible_mode, int32_t du6_todate_fmt,
                               int16_t default_tz, int32_t datetime_fast_restrict,
                               int32_t ifun_datetime_mode, int32_t decimal_enhanced,
                               int32_t double_to_dec_mask, int32_t case_conversion_enhanced,
                               int32_t time_mode, int32_t ora_reverse_mode,
                               int32_t ora_date_fmt);

void calc_dll_hook_init(void* host_ptr1, void* host_ptr2, calc_hash_create_fun_t hash_create,
                        calc_hash_free_fun_t hash_free, calc_sess_para_get_fun_t sess_para_get,
                        calc_sess_para_valid_fun_t sess_para_valid,
                        calc_para_ready_fun_t para_ready);

/* ---- The error catalogue ---- */

/* Builds the catalogue once; with take 1 the unicode flag decides the
   display form, else the process's code page does. A second call answers 0
   at once. No memory stops the process. */
int32_t zqerr_sys_init(int32_t take, int32_t unicode);

/* ---- The cryptography service ---- */

/* The default key and IV, 32 bytes each, serve every encryption that is
   given none. Values stored under them can only be read with the same
   ones, so a host sets them, if at all, before anything is encrypted; the
   defaults are the ASCII bytes "Zoquen zizorevu default data key" and
   "Zoquen zizorevu default data IV.". They are never logged. */
void zq_host_set_cipher_default_key(const uint8_t key[32]);
void zq_host_set_cipher_default_iv(const uint8_t iv[32]);
/* The text mixed into the random generator before every session key pair
   is made: exactly 18 characters, default "Zoquen zizorevu DH". 0 when
   taken, -1 (the text in use kept) otherwise. */
int32_t zq_host_set_rnd_seed(const char* text);

/* ---- The data module ---- */

/* The part of a host's session record that the data module reads. The
   record begins with the session's error stack record, then this block. */
typedef struct zq_dta_sess {
    void* host_obj;            /* passed to the host hooks */
    int32_t zone_minutes;      /* the session's time zone */
    char decimal_char;         /* the session's decimal character */
    uint8_t pad0[3];
    uint64_t flag_word;        /* 0x400: two strings equal but for trailing blanks */
    uint64_t option_word;
    uint8_t check_a, check_b;  /* checking switches of the record reader */
    uint8_t strict_a, strict_b; /* strictness switches of the current statement */
    uint32_t offline_unload;   /* offline-unload mode */
    uint8_t empty_str_group;   /* 3: sorts of string keys group empty strings with the NULLs */
    uint8_t pad1[3];
    uint32_t stat_mode;        /* 2: sorts feed the execution node's statistics */
    uint32_t worker_no;        /* the session's worker: its row of the register table */
    uint8_t no_truncation;     /* 1: the bulk loader may not cut values, even when tolerant */
    uint8_t pad2[3];
    const struct zq_exec_ref* exec_ref; /* what the current execution node points to, or null */
} zq_dta_sess;

/* A distinct-count collector the host hangs on an execution node: one
   array of 256 registers per worker, raised by every sort of the node's
   key column. */
#define ZQ_EXEC_KIND_STAT 73
#define ZQ_STAT_HLL_REGISTERS 256
typedef struct zq_stat_hll {
    uint8_t mode;              /* 2: collecting */
    uint8_t updated;           /* 1 once a sort fed the registers */
    uint8_t pad[2];
    uint32_t n_workers;        /* rows of the register table */
    uint64_t row_total;        /* rows seen by the sorts */
    uint8_t** registers;       /* n_workers arrays, or null */
} zq_stat_hll;

typedef struct zq_exec_ref {
    uint16_t kind;             /* ZQ_EXEC_KIND_STAT: stat is a collector */
    uint8_t pad[6];
    zq_stat_hll* stat;
} zq_exec_ref;

/* The database-initialisation settings the host's tool keeps: the
   library reaches the record through hook slot 18, hands every setting
   line of a control file to slot 17, and fills in the defaults when it
   validates the record. The host fields are the host's own. */
#define INIT_CTL_NAME_SIZE 129
#define INIT_CTL_PATH_SIZE 257
#define INIT_CTL_NODE_SLOTS 16
#define INIT_CTL_NODE_MAX 4
#define INIT_CTL_CTL_MAX 8
#define INIT_CTL_LOG_MAX 8
#define INIT_CTL_MSG_SIZE 1024

typedef struct init_ctl_node {
    char inst_name[132];
    uint32_t port;
    uint16_t node_setting;
    char zqini_path[INIT_CTL_PATH_SIZE];
    char config_path[INIT_CTL_PATH_SIZE];
    uint32_t log_count;
    char log_paths[INIT_CTL_LOG_MAX][INIT_CTL_PATH_SIZE];
    char mal_host[130];
    uint32_t mal_port;
    char host_text1[INIT_CTL_PATH_SIZE];
    uint32_t host_value;
    char temp_path[INIT_CTL_PATH_SIZE];
    char bak_path[INIT_CTL_PATH_SIZE];
    char host_text2[INIT_CTL_PATH_SIZE];
    char sqllog_path[INIT_CTL_PATH_SIZE];
} init_ctl_node;

typedef struct init_ctl_cfg {
    char db_name[INIT_CTL_NAME_SIZE];
    char system_path[INIT_CTL_PATH_SIZE];
    char separator[2];
    char main_path[260];
    uint32_t main_size;
    char host_text1[INIT_CTL_PATH_SIZE];
    char roll_path[INIT_CTL_PATH_SIZE + 2];
    uint32_t roll_size;
    char host_text2[INIT_CTL_PATH_SIZE];
    char system_dbf_path[INIT_CTL_PATH_SIZE + 2];
    uint32_t system_size;
    uint8_t host_data[258];
    uint16_t ctl_count;
    char ctl_paths[INIT_CTL_CTL_MAX][INIT_CTL_PATH_SIZE];
    uint32_t host_u32;
    uint8_t host_u8;
    char huge_path[INIT_CTL_PATH_SIZE];
    char zcr_path[258];
    uint16_t zcr_seqno;
    uint32_t host_values[3];
    uint16_t host_u16[2];
    uint8_t host_flags[2];
    int16_t last_node;
    init_ctl_node nodes[INIT_CTL_NODE_SLOTS];
    uint32_t folder_mode;
    uint8_t from_ctl_file;
} init_ctl_cfg;

/* Slot 17: stores one "KEY=value" setting (at most 1,001 characters) in
   the host's record; 0 or a negative code. */
typedef int32_t (*cfg_hook_init_ctl_line_fn)(void* context, const char* text);
/* Slot 18: the host's settings record. */
typedef init_ctl_cfg* (*cfg_hook_init_ctl_rec_fn)(void);

/* ---- Hash joins and hash aggregations ---- */

/* The members of the host's join and aggregation operators that the key
   folds, key batches and hash buffers read. The rest of each record is
   the host's own. */
struct bdta;
struct bdta_col;
struct rt_memobj;

/* A batch fold member: folds rows 0..count-1 of a column into folds. */
typedef int32_t (*hc_col_fold_fn)(void* session, const struct bdta_col* column, uint32_t count,
                                  uint32_t* folds);

/* One key column: from the operator's own output batch when source is
   non-zero, else from the input batch being folded. */
typedef struct hc_key_ref {
    uint16_t source;
    uint16_t col;
    uint32_t host;
} hc_key_ref;

/* A runtime filter fed by the folds of one key column; slot 31 of the
   data-module hook table turns the two identifiers into the filter. */
typedef struct hc_bf_target {
    uint16_t host;
    uint16_t col;
    uint32_t id1;
    uint32_t id2;
} hc_bf_target;

/* Kind 251: spread the folds of NULL keys over the table. */
#define HC_DESC_NULL_SPREAD 0x2000u
/* Kind 252: the plain child fold and the key block read the second
   right-side batch. */
#define HC_DESC_RIGHT2 0x1u

typedef struct hc_kind_desc {
    uint16_t n_keys;
    uint16_t n_bf;
    uint32_t flags;
    const hc_key_ref* l_keys;    /* also the one list of kinds that have one */
    const hc_key_ref* r_keys;
    const uint16_t* key_types;   /* type code per key */
    const hc_col_fold_fn* folds; /* classic members, per key */
    const hc_col_fold_fn* fnv_folds; /* kind 199's FNV members; other kinds use folds */
    const int16_t* null_eq;      /* per key, or null: non-zero lets a NULL match */
    const hc_bf_target* bf;      /* n_bf runtime-filter targets */
    uint16_t n_out;              /* columns of the assembled batch */
    uint16_t pad[3];
    const char* out_origin;      /* 'L' or 'R' per output column */
    const uint16_t* out_src;     /* source column per output column */
} hc_kind_desc;

/* The executor's context: the session first. */
typedef struct hc_exec_ctx {
    void* session;
    struct rt_memobj* memobj;    /* scratch memory of the folds */
    uint32_t batch_size;         /* rows of a batch */
    uint32_t buf_mb;             /* per-operator buffer, megabytes */
    uint32_t blk_mb;             /* per-operator block, megabytes */
    uint32_t pad;
} hc_exec_ctx;

typedef struct hc_child {
    struct bdta* batch;          /* the child's current batch */
    void* host;
} hc_child;

typedef struct hc_op {
    uint16_t kind;
    uint16_t pad[3];
    hc_exec_ctx* ctx;
    const hc_kind_desc* desc;
    struct bdta* out;            /* the operator's own output batch */
    hc_child* left;
    hc_child* right;
    struct bdta* extra;          /* kind 252: the batch of the left side */
    struct bdta* right2;         /* kind 252: the second right-side batch */
    struct bdta* assembled;      /* the batch the operator assembles */
} hc_op;

ZQ_END_DECLS

#endif
