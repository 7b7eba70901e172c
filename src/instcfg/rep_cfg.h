/* zqrep.ini: logical replication of one instance. The logical logs it
   publishes as a master, the masters it receives from as a slave, and for
   each slave the source tables copied into local tables with their
   columns; the maps sit in two hash tables (by source, by destination)
   for the per-statement tests. The host holds the record's lock. */
#ifndef ZIZ_INSTCFG_REP_CFG_H
#define ZIZ_INSTCFG_REP_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "instcfg/llog_cfg.h"
#include "os/mutex.h"

// Ownership runs downward: the record holds slaves, a slave its maps, a map its columns, and
// removing a parent frees what hangs below it. Functions ending in _low change memory alone; those
// with a write argument also rewrite the file when it is not 0. Pointers handed out by the lookups
// point into the live lists, so they last only until that entry is removed, and the caller should
// hold the lock while using them.
ZQ_BEGIN_DECLS

#define REP_BUCKETS 1000
#define REP_NAME_SIZE 136
#define REP_INST_SIZE 130

typedef struct rep_master {
    // Borrowed from the logical-log record, and must outlive this master.
    llog_cfg* llog;
    struct rep_master* prev;
    struct rep_master* next;
} rep_master;

typedef struct rep_col_info {
    // Unique within its map.
    int32_t col_id;
    uint16_t type;
    uint16_t length;
    uint16_t prec;
    uint8_t reserved[6];
    struct rep_col_info* prev;
    struct rep_col_info* next;
} rep_col_info;

typedef struct rep_s_tab_map {
    struct rep_s_tab_map* map_next; /* chain of the source table */
    struct rep_s_tab_map* dst_next; /* chain of the destination table */
    // Equals the rep_id of the owning slave, which is found by it when the map is added.
    int32_t rep_id;
    int32_t src_sch_id;
    int32_t src_tab_id;
    int32_t dst_sch_id;
    // -1 stands for all tables of dst_sch_id; rep_sys_tab_is_readonly honours it.
    int32_t dst_tab_id;
    // Only the value 1 makes the destination read-only.
    int32_t readonly;
    // Empty when the name is not given; the ids, not the name, identify the map.
    char src_sch_name[REP_NAME_SIZE];
    // 0 after the rows are read marks a map that may take its columns from an earlier one.
    uint32_t col_count;
    uint32_t pad0;
    rep_col_info* first_col;
    rep_col_info* last_col;
    struct rep_s_tab_map* prev;
    struct rep_s_tab_map* next;
} rep_s_tab_map;

typedef struct rep_slave {
    int32_t rep_id;
    // Kept in upper case, at most 129 characters.
    char inst_name[REP_INST_SIZE];
    // Looked up from the instance name when the slave is added, and not written to the file.
    uint16_t seqno;
    uint32_t add_tick;
    uint32_t map_count;
    // In order of adding; the first map of a source table carries the column rows in the file.
    rep_s_tab_map* first_map;
    rep_s_tab_map* last_map;
    struct rep_slave* prev;
    struct rep_slave* next;
} rep_slave;

typedef struct rep_sys {
    char rps_inst_name[REP_NAME_SIZE];
    uint32_t master_count;
    uint32_t pad0;
    rep_master* first_master;
    rep_master* last_master;
    // Chained through map_next, while dst_hash is chained through dst_next. Both must exist before
    // a map is added and until the last one is dropped.
    struct zq_hash_table* map_hash;
    struct zq_hash_table* dst_hash;
    uint32_t slave_count;
    uint32_t pad1;
    rep_slave* first_slave;
    rep_slave* last_slave;
    // While 0, rep_sys_tab_is_readonly answers 0 for every table.
    uint32_t readonly_switch;
    uint32_t pad2;
    os_mutex2 mutex;
} rep_sys;

extern rep_sys rep2_sys;

int32_t rep_sys_cfg_init(void* ctx);
void rep_sys_cfg_deinit(void* ctx);
void rep_sys_enter(void);
void rep_sys_exit(void);
int32_t rep_sys_load_info(void);
int32_t rep_sys_unload_info(void);
int32_t rep_sys_write_to_file(void);
int32_t rep_sys_add_master_low(int32_t llog_id);
int32_t rep_sys_add_master(int32_t llog_id, int32_t write);
// Frees the master, so the pointer is dead afterwards; null is accepted and does nothing.
int32_t rep_sys_remove_master(rep_master* master, int32_t write);
int32_t rep_sys_add_slave_low(int32_t rep_id, const char* inst_name, uint32_t tick);
int32_t rep_sys_add_slave(int32_t rep_id, const char* inst_name, int32_t write);
int32_t rep_sys_remove_slave(rep_slave* slave, int32_t write);
/* Takes the map (os_malloc'd) on success only. */
int32_t rep_sys_add_tab_map_low(rep_s_tab_map* map);
int32_t rep_sys_remove_tab_map(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id, int32_t dst_sch_id,
                               int32_t dst_tab_id, int32_t write);
int32_t rep_sys_add_col_info_low(rep_s_tab_map* map, int32_t col_id, uint16_t type, uint16_t length, uint16_t prec);
rep_slave* rep_sys_get_slave_by_id(int32_t rep_id);
rep_slave* rep_sys_find_slave_replication(int32_t rep_id);
rep_master* rep_sys_find_master_replication(int32_t llog_id);
rep_s_tab_map* rep_sys_get_s_tab_map_by_id(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
                                           int32_t dst_sch_id, int32_t dst_tab_id);
rep_sys* rep_sys_get(void);
rep_sys* rep_sys_get_sys(void);
int32_t rep_sys_validate(void);
void rep_sys_set_rps_inst_name(const char* name);
int32_t rep_sys_tab_is_readonly(int32_t tab_id, int32_t sch_id);
int32_t rep_sys_is_rep_dst_tab(int32_t tab_id);
int32_t rep_sys_open_or_close_if_necessary(void* ctx);
int32_t rep_sys_is_open(void);
rep_master* rep_sys_get_master_by_id(void);
void rep_debug_record_open_file(void);
void rep_debug_record_close_file(void);
void rep_debug_record_msg(const char* text);
uint32_t rep_tab_map_get_fold(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id);
int32_t rep_s_tab_col_info_appare_before(rep_slave* slave, rep_s_tab_map* map);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>
namespace ziz_instcfg {
// Returns the text without touching the disk; rep_sys_write_to_file stores it.
std::string rep_file_text(void);
} // namespace ziz_instcfg
#endif

#endif
