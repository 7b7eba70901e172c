/* The watcher's configuration file zqwatcher.ini: one group per watched
   instance in the process-wide record, the reader's operations (file code
   19), the checks, the watched instance's own files read into a group, the
   online change of one setting and the crash-safe rewrite of the file. */
#ifndef ZIZ_CLUSTER_DW2_CFG_H
#define ZIZ_CLUSTER_DW2_CFG_H

#include <stdint.h>

#include "instcfg/arch_cfg.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DW2_FILE_CODE 19
#define DW2_GROUP_NAME_MAX 16
#define DW2_GROUP_MAX 8
#define DW2_REMOTE_MAX 128
#define DW2_ARCH_MAX 8
#define DW2_VALUE_MAX 128
#define DW2_PATH_MAX 256
/* Room the caller gives dw2_cfg_alter for its one line of text. */
#define DW2_ALTER_MSG_SIZE 512

/* The watch type word: bits 0-7 the watch type, 8-11 the archive type,
   12-15 the MPP flag. */
#define DW2_TYPE_LOCAL 0
#define DW2_TYPE_GLOBAL 1
#define DW2_TYPE_UNKNOWN 255
#define DW2_MODE_MANUAL 0
#define DW2_MODE_AUTO 1
#define DW2_MODE_UNKNOWN 255

typedef struct dw2_group_cfg {
    char name[129];
    char inst_name[129];
    int32_t inst_dw_port;
    int32_t inst_port_num;
    int32_t inst_oguid;
    uint16_t dw_type;
    uint16_t type;
    uint16_t dw_mode;
    int32_t inst_auto_restart;
    uint16_t svr_cmd_flag;
    char inst_startup_cmd[257];
    char startup_cmd[514];
    int32_t inst_service_ip_check;
    char service_ip[65];
    uint16_t inst_error_time;
    uint16_t dw_error_time;
    int32_t inst_recover_time;
    int32_t rlog_send_threshold;
    int32_t rlog_apply_threshold;
    uint16_t dw_recover_mode;
    int32_t dw_reconnect;
    int32_t dw_failover_force;
    int32_t dw_suspend_check;
    int32_t self_mal_dw_port;
    char self_mal_host[65];
    uint16_t remote_cnt;
    char remote_hosts[DW2_REMOTE_MAX][65];
    int32_t remote_ports[DW2_REMOTE_MAX];
    char inst_ini[257];
    char zcr_ini[257];
    char system_path[257];
    char system_path_copy[257];
    uint16_t arch_cnt;
    arch_cfg archs[DW2_ARCH_MAX];
    int32_t zcs_port;
    uint16_t zcs_cmd_flag;
    char zcs_ini[257];
    char zcs_startup_cmd_cfg[257];
    char zcs_startup_cmd[514];
    uint16_t inst_restart_cnt;
    int32_t dw_log_flag;
    struct dw2_group_cfg* prev;
    struct dw2_group_cfg* next;
} dw2_group_cfg;

typedef struct dw2_cfg_sys_t {
    char file_path[264];
    uint32_t group_count;
    dw2_group_cfg* first;
    dw2_group_cfg* last;
} dw2_cfg_sys_t;

extern dw2_cfg_sys_t dw2_cfg_sys;

int32_t dw2_cfg_sys_init(void* ctx, const char* path, int32_t full);
dw2_cfg_sys_t* dw2_cfg_sys_get(void);
void dw2_cfg_sys_destroy(void);
dw2_group_cfg* dw2_cfg_find_by_name(const char* name);
int32_t dw2_group_cfg_create(const char* section, dw2_group_cfg** out, const char* file);
int32_t dw2_group_cfg_add_value(dw2_group_cfg* group, const char* key, const char* value);
int32_t dw2_check_include_key_str(char* name);
int32_t dw2_cfg_group_validate(void* ctx, dw2_group_cfg* group, int32_t full);
int32_t dw2_cfg_sys_validate(void* ctx, int32_t full);

uint16_t dw2_cfg_get_type_by_name(const char* text);
const char* dw2_cfg_get_type_name(uint16_t type);
uint16_t dw2_cfg_get_dw_mode_by_name(const char* text);
const char* dw2_cfg_get_mode_name(uint16_t mode);
const char* dw2_cfg_get_arch_type_name(uint16_t type);
int32_t dw2_type_is_local(uint16_t type);
int32_t dw2_type_is_global(uint16_t type);
int32_t dw2_type_is_unknown(uint16_t type);
int32_t dw2_type_is_realtime(uint16_t type);
int32_t dw2_type_is_timely(uint16_t type);
int32_t dw2_type_is_mpp(uint16_t type);
uint16_t dw2_cfg_set_arch_type(uint16_t type, uint16_t arch_type);
uint16_t dw2_type_set_mpp(uint16_t type, int32_t flag);

/* The watched instance's own files. */
int32_t dw2_cfg_cmd_str_validate(dw2_group_cfg* group);
int32_t dw2_cfg_zcs_cmd_str_validate(dw2_group_cfg* group);
int32_t dw2_cfg_set_info_by_ini(void* ctx, dw2_group_cfg* group);
int32_t dw2_set_tcp_conn_info(arch_cfg_sys* record, dw2_group_cfg* group, uint32_t mpp);
int32_t dw2_cfg_get_ip_port(dw2_group_cfg* group, const char* inst_name, char* host, int32_t* port);
int32_t dw2_cfg_group_show_mon_conf(void* ctx, dw2_group_cfg* group);
int32_t dw2_cfg_sys_show_mon_conf(void* ctx);

/* The online change and the rewrite. */
int32_t dw2_cfg_check_alter_for_dwmon(const char* key, const char* value_text, uint32_t value,
                                      int32_t* key_index, uint32_t* out_value);
int32_t dw2_cfg_alter(const char* path, const char* group_name, const char* key, uint32_t value,
                      char* message);
/* Appends the group's text to the text in buffer, which holds size bytes:
   0, or -6102 with the text unchanged when it does not fit. */
int32_t dw2_cfg_to_buf(char* buffer, uint32_t size, dw2_group_cfg* group);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>

#include "os/mutex.h"

namespace ziz_cluster {
/* The watcher record's lock: init, destroy, look-ups, the online change
   and the writer. Taken before the archive and MAL locks. */
extern os_mutex2 g_dw2_lock;
/* The text of the whole file as the rewrite writes it (caller holds the
   lock). */
std::string dw2_file_text();
}  // namespace ziz_cluster
#endif

#endif
