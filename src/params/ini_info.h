/* The server parameter table: one row per parameter of zq.ini, by number,
   and the value record that every row addresses a field of. The live, the
   default and the file-image records, the parameter lock, and the access
   by number that the data engine and the host use. */
#ifndef ZIZ_PARAMS_INI_INFO_H
#define ZIZ_PARAMS_INI_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "base/ini_para_no.h"
#include "os/mutex.h"
#include <zizorevu/zq_cfg_host.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* alter types */
#define INI_ALTER_READ_ONLY 0
#define INI_ALTER_STATIC 1
#define INI_ALTER_SYS 2
#define INI_ALTER_SESS 3
#define INI_ALTER_SESS2 4
/* states */
#define INI_STATE_NORMAL 0
#define INI_STATE_RETIRED 1
#define INI_STATE_TEST 2
/* the inline buffer of the five list texts */
#define INI_LIST_INLINE 512
#define INI_CACHE_TABLES_MAX 33
#define INI_HA_SLOT_SIZE 65
#define INI_HA_SLOTS 5
#define INI_PATH_SIZE 257

typedef struct ini_info {
#include "params/ini_info_head.inc"
    /* The wait flag decoded from COMMIT_WRITE. */
    int32_t commit_write_wait;
    /* List forms the reader keeps beside the list texts. */
    uint16_t rs_cache_tables_count;
    uint16_t rs_cache_tables_lens[INI_CACHE_TABLES_MAX];
    uint16_t clt_cache_tables_count;
    uint16_t clt_cache_tables_lens[INI_CACHE_TABLES_MAX];
    char load_htable_joined[INI_LIST_INLINE];
    void* load_htable_list;
    uint32_t load_htable_count;
    void* db_file_name_convert_lst;
    void* invited_ip_lst;
    void* excluded_ip_lst;
    /* Where the parameter file was read from. */
    char ini_dir[INI_PATH_SIZE];
    char ini_path[INI_PATH_SIZE];
    /* Values derived at start-up and kept for the getters. */
    uint32_t temp_dbs;
    uint32_t max_data_len;
    uint32_t global_version;
    uint32_t db_version;
    uint32_t pseg_version;
    uint32_t zpc_magic;
    uint64_t cur_time;
    uint32_t work_thrd_stack_limit;
    /* The bit form of SQL_TRACE_MASK. */
    uint32_t sql_trace_mask_bits;
    /* From here on the fields of the session parameters: a session's own
       record is used from sort_buf_size to the end. */
#include "params/ini_info_tail.inc"
} ini_info;

typedef struct zqini_alterable {
    uint8_t alter_type;
    uint8_t ini_class;
    uint8_t state;
    uint8_t sync_mask;
    const char* name;
    uint32_t write_policy;
    void* value;     /* the field in global_ini_info */
    void* tmp_value; /* in temp_ini_info */
    void* def_value; /* in default_ini_info */
    uint32_t max;
    uint32_t min;
    uint64_t position;
    const char* desc;
    const char* line_template;
} zqini_alterable;

typedef struct zqini_desc {
    const char* name;
    const char* desc_cn;  /* GBK */
    const char* desc_cnt; /* GBK */
    const char* desc_en;
} zqini_desc;

typedef struct zqini_option_para {
    uint32_t number;
    uint32_t kind; /* 2 text, 0 other */
} zqini_option_para;

extern zqini_alterable zqini_alter_array_1[INI_PARA_COUNT];
extern ini_info global_ini_info;
extern ini_info default_ini_info;
extern ini_info temp_ini_info;
extern os_mutex2 ini_mutex;

/* Table and rows; numbers from INI_PARA_COUNT up answer 0 or NULL. */
uint32_t ini_get_para_num(void);
uint32_t ini_get_zqini_count(void);
zqini_alterable* ini_get_zqini_alterable_by_index(uint32_t number);
zqini_alterable* ini_get_ini_info_by_index(uint32_t number);
int32_t ini_get_zqini_array_index(const char* name);
const char* ini_get_para_name(uint32_t number);
void ini_get_integer_min_max_value(uint32_t number, uint32_t* min, uint32_t* max);
const char* ini_get_class_str(uint32_t ini_class);
int32_t ini_para_is_double(uint32_t number);
int32_t ini_para_is_string(uint32_t number);
int32_t ini_para_is_integer(uint32_t number);
int32_t ini_para_is_integer_from_name(const char* name);
int32_t ini_para_is_double_from_name(const char* name);
int32_t ini_can_not_modify(uint32_t number);
int32_t ini_is_sys_para(uint32_t number);
int32_t ini_is_sess_para(uint32_t number);
int32_t ini_is_visible(uint32_t number);
int32_t ini_maybe_zero(uint32_t number, uint32_t value);
void ini_set_infile_value(void);
int32_t ini_dynamic_version_inc(void);
ini_info* ini_info_get(void);
ini_info* ini_global_ini_info_get(void);
ini_info* ini_default_ini_info_get(void);
ini_info* ini_global_temp_ini_info_get(void);
void ini_get_ini_path(char* out);
/* The long descriptions of the query and optimizer parameters. */
uint32_t ini_get_desc_count(void);
const zqini_desc* ini_get_desc_array_info(void);
const zqini_option_para* ini_get_option_paras(void);
uint32_t ini_get_option_paras_count(void);

/* Access by number; ctx is a zqenv or NULL. */
uint32_t ini_get_value2(void* ctx, uint32_t number);
uint32_t ini_get_value(void* ctx, ini_info* sess_ini, uint32_t number);
uint32_t ini_get_value_ex(void* ctx, uint32_t number, uint32_t what);
const char* ini_get_str_value(void* ctx, uint32_t number);
double ini_get_double_value(void* ctx, uint32_t number);
double ini_get_default_double_value(uint32_t number);
/* 1 when a concatenation with a NULL text treats it as empty: by the
   session's statement, then its own switch and compatibility mode. */
int32_t ini_get_str_add_as_null(zq_cfg_sess* sess, void* ctx);

/* The parameter lock. */
/* 1 once the lock exists. */
int32_t ini_mutex_create(void);
void ini_mutex_free(void);
void ini_enter(void);
void ini_leave(void);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_params {

/* Whether a number names a row of the table. */
inline bool is_para_number(uint32_t number) { return number < INI_PARA_COUNT; }

/* Value kinds by number. */
enum class Kind : uint8_t { kU32 = 0, kF64 = 1, kText = 2, kList = 3 };
Kind kind_of(uint32_t number);
bool is_session(uint32_t number);

/* The reader marks a row whose key it met while filling the file image;
   ini_set_infile_value takes the marks back. Under ini_mutex. */
void infile_mark(uint32_t number);

/* The field of a row inside any record laid out like ini_info. */
inline void* field_in(ini_info* record, uint32_t number)
{
    return reinterpret_cast<char*>(record) + zqini_alter_array_1[number].position;
}

/* Words are read and written whole, without the lock: one relaxed access. */
inline uint32_t load_u32(const void* at)
{
    return __atomic_load_n(static_cast<const uint32_t*>(at), __ATOMIC_RELAXED);
}
inline void store_u32(void* at, uint32_t v)
{
    __atomic_store_n(static_cast<uint32_t*>(at), v, __ATOMIC_RELAXED);
}
inline double load_f64(const void* at)
{
    double v;
    __atomic_load(static_cast<const double*>(at), &v, __ATOMIC_RELAXED);
    return v;
}
inline void store_f64(void* at, double v)
{
    __atomic_store(static_cast<double*>(at), &v, __ATOMIC_RELAXED);
}

/* The text a row's field holds: a list text through its pointer. */
const char* text_of(ini_info* record, uint32_t number);

} // namespace ziz_params
#endif

#endif
