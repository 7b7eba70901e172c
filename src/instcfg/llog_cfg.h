/* zqllog.ini: the server's logical logs (an id, a folder, a space limit
   and an optional remote instance fed synchronously or by a timer) and
   the tables each log records, kept on both sides so that a table finds
   its logs and a log its tables. The host serialises every call. */
#ifndef ZIZ_INSTCFG_LLOG_CFG_H
#define ZIZ_INSTCFG_LLOG_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zq_hash_table;

#define LLOG_BUCKETS 1000
#define LLOG_PATH_SIZE 282
#define LLOG_PATH_MAX 256
#define LLOG_INST_SIZE 130
#define LLOG_TIMER_SIZE 138
#define LLOG_FILE_PATH_SIZE 257
#define LLOG_CFG_SIZE 131584
#define LLOG_REMOTE_SYNC 0
#define LLOG_REMOTE_ASYNC 1

/* A list node pointing to a row or a table record. */
typedef struct llog_node {
    void* item;
    struct llog_node* prev;
    struct llog_node* next;
} llog_node;

typedef struct llog_remote {
    uint16_t type;
    char inst_name[LLOG_INST_SIZE];
    uint16_t seqno;
    char timer_name[LLOG_TIMER_SIZE];
} llog_remote;

/* One row; the rest of the block belongs to the host's logging. */
typedef struct llog_cfg {
    int32_t id;
    uint16_t remote_flag;
    char path[LLOG_PATH_SIZE];
    llog_remote* remote;
    uint32_t tab_count;
    uint32_t pad0;
    llog_node* first_tab;
    llog_node* last_tab;
    uint32_t space_limit;
    uint32_t all_tables;
    uint8_t host_area[LLOG_CFG_SIZE - 328];
} llog_cfg;

typedef struct llog_tab_info {
    struct llog_tab_info* hash_next;
    int32_t sch_id;
    uint32_t tab_id;
    uint32_t llog_count;
    uint32_t pad0;
    llog_node* first;
    llog_node* last;
} llog_tab_info;

typedef struct llog_sys {
    struct zq_hash_table* tab_hash;
    uint32_t count;
    uint32_t pad0;
    llog_node* first;
    llog_node* last;
    char file1[LLOG_FILE_PATH_SIZE];
    char file2[LLOG_FILE_PATH_SIZE];
    struct zq_hash_table* hash2;
} llog_sys;

typedef struct llog_buf {
    uint8_t* data;
    void* alloc;
    uint32_t used;
    uint32_t capacity;
} llog_buf;

extern llog_sys global_llog_sys;
extern uint32_t global_llog_page_size;
extern uint32_t global_llog_buf_size;

int32_t llog_sys_cfg_init(void* ctx);
void llog_sys_cfg_deinit(void* ctx);
int32_t llog_sys_load_info(void);
int32_t llog_sys_unload_info(void);
int32_t llog_sys_add_llog_low(int32_t id, const char* path, uint32_t space_limit, int32_t remote_flag,
                              const char* inst_name, const char* remote_type, const char* timer_name,
                              llog_cfg** out_row);
int32_t llog_sys_add_llog(int32_t id, const char* path, uint32_t space_limit, int32_t remote_flag,
                          const char* inst_name, const char* remote_type, const char* timer_name, int32_t write,
                          llog_cfg** out_row);
void llog_sys_remove_llog(int32_t id);
int32_t llog_sys_del_llog(llog_cfg* row, int32_t write);
int32_t llog_sys_add_tab_info_low(int32_t llog_id, int32_t sch_id, uint32_t tab_id);
int32_t llog_sys_add_tab_info(int32_t llog_id, int32_t sch_id, uint32_t tab_id, int32_t write);
int32_t llog_sys_remove_tab_info(int32_t llog_id, int32_t sch_id, uint32_t tab_id, int32_t write);
llog_cfg* llog_sys_find_llog(int32_t id);
llog_tab_info* llog_sys_find_tab_info_by_tabid(int32_t sch_id, uint32_t tab_id);
int32_t llog_sys_write_to_file(void);
llog_sys* llog_sys_get(void);
void llog_remove_free_tab_info_node(llog_cfg* row, llog_node* node);
llog_buf* llog_sys_buf_create(void);
int32_t llog_sys_buf_append_if_necessary(llog_buf* buf, uint32_t length);
void llog_sys_buf_free(llog_buf* buf);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>
namespace ziz_instcfg {
/* The file text the rewrite writes. */
std::string llog_file_text(void);
} // namespace ziz_instcfg
#endif

#endif
