/* sqllog.ini: how the server logs executed SQL. The live record holds the
   buffer settings, the modes named by SVR_LOG_NAME (each a copy of the
   file's public part with its own keys) and the unions the logger tests
   per statement; the editor turns the file into a text form, merges an
   online change into it and writes the whole file back. */
#ifndef ZIZ_INSTCFG_SLOG_CFG_H
#define ZIZ_INSTCFG_SLOG_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zq_hash_table;

#define SLOG_NAME_SIZE 129
#define SLOG_PATH_SIZE 259
#define SLOG_PATH_MAX 256
#define SLOG_ITEMS_SIZE 136
#define SLOG_TRACE_SIZE 132
#define SLOG_INLINE_SIZE 512
#define SLOG_FUZZY_INLINE_SIZE 516
/* Texts of 512 characters or more live in a block of this size. */
#define SLOG_BLOCK_SIZE 32768
#define SLOG_PREFIX_SIZE 104
/* Names a list (SVR_LOG_NAME) may request. */
#define SLOG_MAX_NAMES 10
#define SLOG_MAX_USERS_LINES 32
#define SLOG_USER_SIZE 257
#define SLOG_USER_MODE_SIZE 135

/* Item masks of the session prefix. */
#define SLOG_ITEM_EP 0x2u
#define SLOG_ITEM_SESS 0x4u
#define SLOG_ITEM_USER 0x8u
#define SLOG_ITEM_TRXID 0x10u
#define SLOG_ITEM_STMT 0x20u
#define SLOG_ITEM_THRD 0x800u
#define SLOG_ITEM_CLIENT_INFO 0x1000u

typedef struct slog_mode {
    char name[SLOG_NAME_SIZE];
    char file_path[SLOG_PATH_SIZE];
    int32_t part_stor;
    int32_t switch_mode;
    int32_t switch_limit;
    int32_t file_num;
    int32_t async_flush;
    char items_text[SLOG_ITEMS_SIZE];
    uint64_t items;
    char trace_text[SLOG_TRACE_SIZE];
    uint32_t trace_mask1;
    uint32_t trace_mask2;
    int32_t min_exec_time;
    int32_t exectime_prec_flag;
    int32_t user_mode;
    char users_inline[SLOG_INLINE_SIZE];
    char* users;
    uint32_t users_lines;
    char fuzzy_inline[SLOG_FUZZY_INLINE_SIZE];
    char* fuzzy;
    struct slog_mode* prev;
    struct slog_mode* next;
} slog_mode;

typedef struct slog_user {
    char user[SLOG_USER_SIZE];
    char mode[SLOG_USER_MODE_SIZE];
    struct slog_user* next;
} slog_user;

typedef struct slog_cfg {
    char prefix[SLOG_PREFIX_SIZE];
    uint64_t item_union;
    uint32_t trace_union1;
    uint32_t trace_union2;
    int32_t min_exec_time;
    uint32_t part_stor_union;
    uint32_t prec_union;
    uint32_t params_delay;
    uint32_t params_buf_max;
    uint32_t buf_total_size;
    uint32_t buf_size;
    uint32_t buf_keep_cnt;
    volatile uint32_t generation;
    uint32_t mode_count;
    slog_mode* first;
    slog_mode* last;
    struct zq_hash_table* users;
} slog_cfg;

extern slog_cfg* global_slog_cfg;

void sqllog_ini_mutex_create(void);
void sqllog_ini_mutex_free(void);
void sqllog_ini_enter(void);
void sqllog_ini_exit(void);

/* 0, or -503 when the record cannot be allocated. */
int32_t slog_cfg_init(void* ctx);
void slog_cfg_set_default(slog_cfg* cfg);
void slog_cfg_deinit(void* ctx);
slog_cfg* slog_get_cfg(void);
int32_t slog_get_min_exec_time(void);
int32_t slog_cfg_load_info(void* ctx, slog_cfg* cfg, int32_t apply, slog_mode* out_mode);
int32_t slog_cfg_use_zq_cfg(void* ctx, slog_cfg* cfg);
void slog_cfg_free(void* ctx, slog_cfg* cfg);
void slog_cfg_close(void* ctx, slog_cfg* cfg);
/* The source is left without modes: they belong to the target now. */
void slog_cfg_copy(void* ctx, slog_cfg* dst, slog_cfg* src);
void slog_cfg_add_user(void* ctx, slog_cfg* cfg);
void slog_cfg_del_user_tbl(void* ctx, slog_cfg* cfg);
int32_t slog_cfg_user_need_record(slog_cfg* cfg, slog_mode* mode, const char* user_name);
uint32_t slog_need_write_item(uint32_t item);
void slog_build_nsess_log_infos(void* ctx, char* out_text);

int32_t slog_cfg_global_info_decode_line(const char* line, char* key_buf, char* value_buf, slog_cfg* cfg);
void slog_cfg_mode_set_default(slog_mode* mode);
void slog_cfg_mode_clear(void* ctx, slog_mode* mode);
slog_mode* slog_cfg_new_mode(void* ctx, slog_cfg* cfg);
/* 0, or -503 when a long text's block cannot be copied. */
int32_t slog_mode_init_with_public_mode(void* ctx, slog_mode* mode, const slog_mode* pub, const char* name);
void slog_cfg_switch_count_adjust(slog_mode* mode);
void slog_decode_trace_mask_inner(uint32_t mask, uint32_t* out_mask1, uint32_t* out_mask2);
uint32_t slog_ini_get_str_arr(const char* text, char (*out_names)[SLOG_NAME_SIZE], char separator);
int32_t slog_mode_name_in_arr(const char* name, char (*names)[SLOG_NAME_SIZE], uint32_t count);
int32_t slog_ini_decode_users_line(const char* line, char* key_buf, char* value_buf);
/* 0, or -503 when a long text's block cannot be had. */
int32_t slog_ini_decode_line_to_str(void* ctx, const char* line, char* key_buf, char* value_buf, slog_mode* mode);

/* The editor's text form: one text per key, none when the file has no
   such line. */
#define SLOG_GLOBAL_KEY_COUNT 5
#define SLOG_MODE_KEY_COUNT 13
#define SLOG_FORM_NAME_SIZE 136

typedef struct sqllog_ini_mode {
    char name[SLOG_FORM_NAME_SIZE];
    /* SQL_TRACE_MASK, ITEMS, USERS, FILE_PATH, FILE_NUM, SWITCH_MODE,
       SWITCH_LIMIT, MIN_EXEC_TIME, PART_STOR, USER_MODE, ASYNC_FLUSH,
       EXECTIME_PREC_FLAG, FUZZY_MATCH */
    char* values[SLOG_MODE_KEY_COUNT];
    /* USERS lines of the file joined into this mode so far. */
    uint32_t users_lines;
    struct sqllog_ini_mode* prev;
    struct sqllog_ini_mode* next;
} sqllog_ini_mode;

typedef struct sqllog_ini {
    /* BUF_TOTAL_SIZE, BUF_SIZE, BUF_KEEP_CNT, PARAMS_DELAY, PARAMS_BUF_MAX */
    char* globals[SLOG_GLOBAL_KEY_COUNT];
    uint32_t mode_count;
    sqllog_ini_mode* first;
    sqllog_ini_mode* last;
} sqllog_ini;

int32_t slog_set_sqllog_ini(void* ctx, int32_t op, const char* text, char* err_mode, char* err_key);
int32_t slog_decode_sqllog_ini(void* ctx, const char* path, sqllog_ini* form);
int32_t slog_decode_sqllog_cfg(void* ctx, sqllog_ini* form, const char* text, char* err_mode, char* err_key);
int32_t slog_decode_sqllog_ini_inner(void* ctx, sqllog_ini* form, const char* data, uint32_t length,
                                     int32_t strict, char* err_mode, char* err_key);
int32_t slog_add_sqllog_ini(void* ctx, sqllog_ini_mode* mode, const char* key, const char* value, char* err_mode,
                            char* err_key);
int32_t slog_add_sqllog_ini_inner(void* ctx, char** field, const char* value);
int32_t slog_write_sqllog_ini(void* ctx, const char* path, sqllog_ini* form);
void slog_sqllog_mode_free(void* ctx, sqllog_ini_mode* mode);
void slog_sqllog_ini_free(void* ctx, sqllog_ini* form);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>
namespace ziz_instcfg {
/* The path of sqllog.ini: CONFIG_PATH, "/", the name; the bare name when
   the folder is not set. */
std::string slog_ini_path(void* ctx);
/* The form as the file text the writer builds; -6124 when too long. */
int32_t slog_form_text(const sqllog_ini* form, std::string* out);
uint32_t slog_trace_mask_live(void);
} // namespace ziz_instcfg
#endif

#endif
