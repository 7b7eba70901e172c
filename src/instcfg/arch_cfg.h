/* The archive file zqarch.ini: the process-wide record of file-wide
   settings and the list of archive destinations in file order, the
   reader's operations (file code 2), the start-up reading, the lock,
   counters and small getters, and the checks of destination texts that
   run while the file is read. */
#ifndef ZIZ_INSTCFG_ARCH_CFG_H
#define ZIZ_INSTCFG_ARCH_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "os/mem_pool.h"
#include "os/mutex.h"

ZQ_BEGIN_DECLS

#define ARCH_CFG_NAME_MAX 129
#define ARCH_CFG_DEST_MAX 256
#define ARCH_CFG_INST_MAX 16
#define ARCH_CFG_INST_NAME_MAX 16
#define ARCH_CFG_IP_MAX 64

typedef enum arch_type {
    ARCH_TYPE_NONE = 0,
    ARCH_TYPE_LOCAL = 1,
    ARCH_TYPE_REALTIME = 2,
    ARCH_TYPE_SYNC = 3,
    ARCH_TYPE_ASYNC = 4,
    ARCH_TYPE_TIMELY = 5,
    ARCH_TYPE_REMOTE = 6,
    ARCH_TYPE_RAFT = 7,
    ARCH_TYPE_LEARNER = 8,
    ARCH_TYPE_SUBSCRIBE = 9,
} arch_type;

/* The host's part of a destination; the configuration code never reads
   it. The watcher fills the three arrays, indexed like the instance
   names. */
typedef struct arch_cfg_runtime {
    char mal_host[ARCH_CFG_INST_MAX][65];
    char mal_inst_host[ARCH_CFG_INST_MAX][65];
    uint16_t mal_dw_port[ARCH_CFG_INST_MAX];
    uint8_t host[256];
} arch_cfg_runtime;

typedef struct arch_cfg {
    char name[ARCH_CFG_NAME_MAX + 1];
    uint16_t type;
    char inst_names[ARCH_CFG_INST_MAX][ARCH_CFG_INST_NAME_MAX + 1];
    uint8_t inst_cnt;
    char dest[ARCH_CFG_DEST_MAX + 1];
    char recv_path[ARCH_CFG_DEST_MAX + 1];
    uint32_t space_limit;
    uint32_t file_size;
    uint16_t hang_flag;
    uint32_t flush_buf_size;
    char timer_name[ARCH_CFG_DEST_MAX + 1];
    uint8_t state_flag;
    uint16_t node_no;
    char dest_ip[ARCH_CFG_IP_MAX + 1];
    uint16_t dest_port;
    uint32_t send_delay;
    uint16_t dest_id;
    uint16_t center_id;
    uint32_t recover_time;
    uint32_t cur_recover_time;
    uint32_t wait_apply;
    uint32_t failover;
    uint32_t subscribe_mode;
    uint32_t threshold_per_second;
    arch_cfg_runtime runtime;
    uint32_t standby_apply;
    uint32_t district_id;
    uint32_t vote_priority;
    uint32_t center_commit;
    uint32_t addr_tick;
    struct arch_cfg* prev;
    struct arch_cfg* next;
} arch_cfg;

typedef struct arch_cfg_sys {
    uint32_t inited;
    uint32_t loaded;
    os_mutex2 mutex;
    int32_t arch_cnt;
    arch_cfg* first;
    arch_cfg* last;
    uint32_t wait_apply;
    uint16_t change_marks;
    char xmal_ip[ARCH_CFG_IP_MAX + 1];
    uint16_t xmal_port;
    uint32_t xmal_hb_interval;
    uint32_t raft_hb_interval;
    uint32_t raft_vote_interval;
    uint32_t raft_self_id;
    uint16_t self_center_id;
    uint32_t raft_pkg_interval;
    uint32_t raft_cnt;
    uint32_t raft_learner;
    uint32_t reserve_time;
    uint32_t local_share;
    uint32_t local_share_check;
    uint8_t asm_mirror;
    uint16_t asm_striping;
    uint32_t send_policy;
    uint32_t self_district_id;
    uint32_t self_vote_priority;
    uint32_t self_center_commit;
} arch_cfg_sys;

extern arch_cfg_sys g_arch_cfg_sys;

uint16_t arch_cfg_get_arch_type_by_name(const char* name);
const char* arch_cfg_get_arch_name_by_type(uint16_t type);
void arch_init(arch_cfg* arch, const char* name);
void arch_cfg_destroy(arch_cfg* arch);

int32_t arch_cfg_create(arch_cfg_sys* record, const char* name, arch_cfg** out_arch);
int32_t arch_cfg_add_value(void* ctx, arch_cfg_sys* record, arch_cfg* arch, const char* key, const char* value);

void arch_cfg_sys_init_env(void);
int32_t arch_cfg_sys_init_with_check(void* ctx, const char* path, int32_t check_timer, int32_t validate_mode,
                                     int32_t force_local, int32_t fresh);
int32_t arch_cfg_sys_init(void* ctx, const char* path, int32_t check_timer, int32_t force_local);
void arch_cfg_sys_destroy(void);
void arch_cfg_sys_reset(void);
uint32_t arch_cfg_sys_get_hasinit(void);

void arch_cfg_sys_enter(void);
void arch_cfg_sys_exit(void);
arch_cfg_sys* arch_cfg_sys_get(void);
void arch_cfg_sys_release(void);

uint32_t arch_cfg_get_cnt_by_type(uint16_t type);
uint32_t arch_cfg_get_local_cnt(void);
uint32_t arch_cfg_get_realtime_cnt(void);
uint32_t arch_cfg_get_sync_cnt(void);
uint32_t arch_cfg_get_async_cnt(void);
uint32_t arch_cfg_get_timely_cnt(void);
uint32_t arch_cfg_get_remote_cnt(void);
uint32_t arch_cfg_get_raft_cnt(void);
uint32_t arch_cfg_get_wait_apply(void);
uint32_t arch_cfg_get_send_policy(void);
void arch_cfg_get_asm_mirror_striping(uint8_t* mirror, uint16_t* striping);
/* The next free section name of the type into name (130 bytes); 0 when
   the type has no prefix, and then nothing is written. */
int32_t arch_cfg_get_name(uint16_t type, char* name);
const char* arch_cfg_get_stat_str(uint8_t status);
const char* arch_get_name_by_status(uint8_t status);

/* The checks of a destination text as it is read. */
int32_t arch_cfg_check_dest_validate(arch_cfg_sys* record, const char* text, uint16_t type);
int32_t arch_cfg_inst_dests_validate(arch_cfg_sys* record, arch_cfg* arch, const char* text);
int32_t arch_cfg_calc_next_inst_dest(const char** cursor, char* piece);
int32_t arch_cfg_check_subscb_dest(void* ctx, const char* text);
/* Checks the servers of the client service file's service of that name:
   -808 when there is none, -838 for a bad port, -952 for this instance. */
int32_t arch_cfg_check_subscb_svc(void* ctx, const char* name);

/* The checks of a read configuration: one destination (a REALTIME or
   TIMELY one gets its unset wait apply and failover) and the whole list
   under the lock. 0 or positive when valid. */
int32_t arch_cfg_validate(void* ctx, arch_cfg* arch, int32_t check_timers, int32_t force_local);
int32_t arch_cfg_sys_validate(void* ctx, int32_t check_timers, int32_t force_local);
/* 1 when the folder can take archive files (made when missing), else 0. */
int32_t arch_cfg_check_local_path_validate(const char* folder, int32_t force_local);
int32_t arch_cfg_local_dest_check(void* ctx, const char* folder, int32_t force_local);
int32_t arch_cfg_inst_check_in_mal(void* ctx, arch_cfg* arch, uint16_t type);
int32_t arch_cfg_inst_check_in_netsvr(void* ctx, arch_cfg* arch);

/* The file written back: its whole text (at most ARCH_CFG_TEXT_SIZE
   bytes with the NUL, else -523), the parts the text is made of (each
   appended to a text of that size), the crash-safe rewrite (-140 when it
   fails, the old file staying), backups by a caller's number. Callers
   hold the record's lock. */
#define ARCH_CFG_TEXT_SIZE 160000
int32_t arch_cfg_sys_write_to_rec(char* text);
void arch_cfg_write_global_ini(char* text, char* line);
void arch_cfg_write_local_ini(char* text, char* line, arch_cfg* arch);
void arch_cfg_write_raft_ini(char* text, char* line, arch_cfg* arch);
void arch_cfg_write_subscribe_ini(char* text, char* line, arch_cfg* arch);
void arch_cfg_write_all_local_ini(char* text, char* line);
int32_t arch_cfg_sys_write_to_file(void);
int32_t arch_cfg_sys_write_by_rec(const char* text, int32_t take_lock);
int32_t arch_file_gen_bak(int64_t number);
int32_t arch_file_delete_bak(int64_t number);
void arch_cfg_set_dest(arch_cfg* arch, const char* text);

/* Online changes: each takes the lock, checks, changes the list and
   rewrites the file; a failed rewrite undoes the change and is the
   answer. A prepared destination is the caller's: a copy is stored. */
int32_t arch_cfg_add_local(void* ctx, const char* folder, uint32_t space_limit, uint32_t file_size, uint16_t hang_flag,
                           uint32_t flush_buf_size, arch_cfg** out);
int32_t arch_cfg_add_remote(void* ctx, const char* folder, char* inst, uint32_t space_limit, uint32_t file_size,
                            uint32_t unused, uint32_t flush_buf_size, arch_cfg** out);
int32_t arch_cfg_add_march(void* ctx, const arch_cfg* prepared, arch_cfg** out);
int32_t arch_cfg_add_timely(void* ctx, const arch_cfg* prepared, arch_cfg** out);
int32_t arch_cfg_add_sync(void* ctx, const arch_cfg* prepared, uint16_t role, arch_cfg** out);
int32_t arch_cfg_add_timer(void* ctx, const arch_cfg* prepared, arch_cfg** out);
int32_t arch_cfg_add_subscribe(void* ctx, const arch_cfg* prepared, const char* connection, arch_cfg** out);
int32_t arch_cfg_drop_low(arch_cfg* arch);
int32_t arch_cfg_drop(const char* text);
/* A change of cur to the settings of n (mask as the settings clause
   gives it); fills some empty settings of n from cur. No lock. */
int32_t arch_cfg_validate_for_modify(void* ctx, arch_cfg* n, const arch_cfg* cur, uint16_t mask,
                                     const char* subscription);

/* The archive-info block of this node's LOCAL and REMOTE folders (with
   or without the instance names), and the check of a peer's entries
   against this node's (-974, -1521; -6006 for entries that do not fit).
   The encoder and length walk the list unlocked: the caller holds it.
   The encoder writes the block at offset into buffer, which holds size
   bytes from its start: the block's length, or 0 (nothing written past
   size) when it does not fit. */
uint32_t arch_cfg_info_len_calc(int32_t with_inst);
uint32_t arch_cfg_info_encode(uint8_t* buffer, uint32_t offset, uint32_t size, int32_t with_inst);
int32_t arch_cfg_info_decode_and_check(mem_ctx* mem, const uint8_t* entries, uint32_t length, uint8_t peer_node,
                                       int32_t with_inst);
/* The settings clause of a destination ("KEY=value,..."; changed in
   place) into record, the DEST text (273 bytes), the change mask (bits
   added) and the vote interval (all ones when not given). */
int32_t arch_cfg_parse_sql(char* text, arch_cfg* record, char* dest, uint16_t* mask, uint32_t* vote);
uint32_t arch_cfg_sys_get_raft_hb_interval(void);

/* Raft membership: members added (the new text rendered into a caller's
   buffer of ARCH_CFG_TEXT_SIZE bytes, the file left alone), promoted,
   replaced and deleted; addresses, settings and data centers. Names are
   129-byte slots. */
int32_t arch_cfg_add_learner_or_raft(void* ctx, const char* name, const char* ip, uint16_t port, uint16_t id,
                                     uint16_t center_id, uint32_t district_id, uint32_t center_commit,
                                     uint32_t vote_priority, uint16_t type, arch_cfg** out, char* text);
int32_t arch_cfg_validate_raft_info(const char* section, const char* name, const char* ip, uint16_t port,
                                    uint16_t id);
int32_t arch_cfg_change_learner_to_raft(uint16_t count, const char (*names)[ARCH_CFG_NAME_MAX], char* text,
                                        uint16_t* id_count, uint16_t* ids);
int32_t arch_cfg_change_to_new(uint16_t count, const char (*names)[ARCH_CFG_NAME_MAX], char* text);
int32_t arch_cfg_delete_learner(const char* name, uint32_t unused, char* text);
int32_t arch_cfg_delete_raft(const char* name);
void arch_delete_raft_info(void);
int32_t arch_cfg_sys_delete_raft_info(void);
void arch_cfg_set_raft_cnt(void);
int32_t arch_cfg_update_raft_info(const char* name, const char* ip, uint16_t port);
int32_t arch_cfg_sys_update_raft_info(void* ctx, uint32_t raft_hb, uint32_t raft_vote, uint32_t xmal_hb,
                                      const char* xmal_ip, uint16_t xmal_port, uint32_t self_id, uint16_t self_center);
int32_t arch_cfg_check_raft_dest_validate(const char* name, uint16_t type);
uint16_t arch_cfg_find_dest_id_by_name(const char* name);
void arch_cfg_get_raft_center_arr(uint16_t* centers);
int32_t arch_cfg_update_raft_center_info(void* ctx, const char* name, uint16_t center_id, uint32_t district_id,
                                         uint32_t center_commit, uint32_t vote_priority);
uint16_t arch_cfg_get_self_center_id(void);
int32_t arch_cfg_update_raft_center_commit(void* ctx, uint16_t center_id, uint32_t commit);
void arch_cfg_sys_set_raft_vote_interval(uint32_t value);
uint32_t arch_cfg_check_self_is_learner(void);

/* The first destination the text names; no lock is taken. */
arch_cfg* arch_cfg_find_by_dest_low_without_enter(arch_cfg_sys* record, const char* text);

/* Look-ups, lists for the host, predicates and the change marks. Lists
   are allocated from the caller's memory object and are the caller's. */
#define ARCH_PATH_TEXT_SIZE 257
#define ARCH_INST_TEXT_SIZE 129
#define ARCH_CFG_CHANGING 0x100u

typedef struct arch_dest_list {
    int32_t count;
    void* first;
    void* last;
} arch_dest_list;

typedef struct arch_dest_item {
    char* dest;
    char* inst;
    struct arch_dest_item* prev;
    struct arch_dest_item* next;
} arch_dest_item;

typedef struct arch_remote_item {
    char* path;
    char* inst;
    struct arch_remote_item* prev;
    struct arch_remote_item* next;
    char path_text[ARCH_PATH_TEXT_SIZE];
    char inst_text[ARCH_INST_TEXT_SIZE];
} arch_remote_item;

typedef struct arch_inst_group {
    uint16_t count;
    char names[ARCH_CFG_INST_MAX][ARCH_INST_TEXT_SIZE];
} arch_inst_group;

arch_cfg* arch_cfg_find_by_dest_low(const char* text);
arch_cfg* arch_cfg_find_by_dest(const char* text, int32_t subscribe);
arch_cfg* arch_cfg_find_subscribe_without_enter(void);
arch_cfg* arch_cfg_find_subscribe(void);
arch_cfg* arch_cfg_find_remote_by_inst_name(const char* inst);
arch_cfg* arch_cfg_find_remote_by_mal_seqno(uint16_t seqno);
int32_t arch_cfg_get_all_remote_dest(mem_ctx* mem, arch_dest_list* list);
int32_t arch_cfg_get_all_local_and_remote_dest(mem_ctx* mem, arch_dest_list* list, int32_t with_inst,
                                               int32_t first_local_only);
int32_t rarch_cfg_arch_path_get(mem_ctx* mem, uint32_t* count, char (**paths)[ARCH_PATH_TEXT_SIZE]);
int32_t rarch_cfg_arch_path_arr_fill(mem_ctx* mem, uint32_t* capacity, uint32_t* count,
                                     char (**paths)[ARCH_PATH_TEXT_SIZE], const char* text);
void arch_cfg_collect_inst_name(uint16_t* group_cnt, arch_inst_group* groups);
void arch_cfg_get_arch_arr_by_type(uint16_t type, uint16_t* count, char (*dests)[ARCH_INST_TEXT_SIZE]);
int32_t arch_cfg_has_local_or_sync(void);
int32_t arch_cfg_has_zsc_arch_dest(void);
/* SYNC destinations without a REALTIME or TIMELY one on a database of role
   code 2: printed and logged, -807; otherwise 0. Walks the list unlocked. */
int32_t arch_cfg_sys_check_low(uint16_t role);
/* With ARCH_INI set: -9501 when MAL_INI is not; otherwise a warning in the
   event log for every MAL site of another instance that no destination
   names, and 0. */
int32_t mal_cfg_inst_check_in_arch(void* ctx);
/* With ZSC_NODE above 1 and DFS_INI not 1, every other endpoint of this
   instance's database group in the cluster registry must have a REMOTE
   destination of its instance name: 0, -8219 for the first that has none,
   or the code of a failing registry read; a non-zero answer also writes the
   code's catalogue text in language lang into text (its length to *length). */
int32_t arch_cfg_remote_all_other_ep_check(void* ctx, int32_t lang, int32_t* length, char* text);
int32_t arch_cfg_check_standby_wait(uint16_t role);
int32_t arch_cfg_cmp(const arch_cfg* a, const arch_cfg* b);
void arch_cfg_sys_get_info(uint32_t* inited, uint16_t* arch_cnt, uint32_t* wait_apply, uint16_t* change_marks,
                           uint8_t* raft_self_id, char* xmal_ip, uint16_t* xmal_port, uint32_t* xmal_hb_interval,
                           uint32_t* raft_hb_interval, uint32_t* raft_vote_interval, uint16_t* raft_cnt,
                           uint32_t* reserve_time, uint32_t* local_share, uint32_t* local_share_check,
                           uint32_t* raft_learner, uint8_t* asm_mirror, uint16_t* asm_striping,
                           uint16_t* self_center_id, uint32_t* self_district_id, uint32_t* self_vote_priority,
                           uint32_t* self_center_commit);
int32_t arch_set_cfg_changing(uint8_t node);
void arch_reset_cfg_changing(uint8_t node);
void arch_cfg_destroy_for_zrs(arch_cfg* arch);
void arch_cfg_sys_destroy_one_ep(uint16_t node_no);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>

namespace ziz_instcfg {
/* Frees the items of a list of arch_cfg_get_all_local_and_remote_dest
   and empties it. */
void arch_free_dest_items(mem_ctx* mem, arch_dest_list* list);
/* The whole text of zqarch.ini as the record (null: the process-wide
   one) gives it. */
void arch_file_text(std::string* out, const arch_cfg_sys* record = nullptr);
/* A refusal: the text on the console and, without its line end, in the
   event log at ERROR. */
__attribute__((format(printf, 1, 2))) void arch_report(const char* format, ...);
/* The remote-type count the start-up validation asks for: SYNC, ASYNC,
   REALTIME and TIMELY destinations together. */
uint32_t arch_startup_remote_cnt(void);
/* The process-wide record's lock for one scope. */
class ArchHold {
public:
    ArchHold() { arch_cfg_sys_enter(); }
    ~ArchHold() { arch_cfg_sys_exit(); }
    ArchHold(const ArchHold&) = delete;
    ArchHold& operator=(const ArchHold&) = delete;
};
/* Whether the timer configuration has a timer of the name, looked up
   under the timer lock (taken after the archive lock). */
bool arch_timer_exists(const char* name);
/* Puts the destination into the record's list after prev (first when
   prev is null) and raises the count. */
void arch_link_after(arch_cfg_sys* record, arch_cfg* prev, arch_cfg* arch);
/* Takes the destination out of the record's list and lowers the count. */
void arch_unlink(arch_cfg_sys* record, arch_cfg* arch);
} // namespace ziz_instcfg
#endif

#endif
