/* The monitor files zqmonitor.ini (a record the caller owns) and
   zqgrpmon.ini (the process-wide group-monitor record): their records,
   the reader's operations (file codes 18 and 26), the watcher addresses of
   a MON_DW_IP line, the checks, the configuration a watcher sends in a
   message, the online addition of a group and the group monitor's writer. */
#ifndef ZIZ_CLUSTER_MON_CFG_H
#define ZIZ_CLUSTER_MON_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DWMON_FILE_CODE 18
#define GMON_FILE_CODE 26
#define MON_NAME_MAX 16
#define MON_HOST_MAX 64
#define MON_VALUE_MAX 256
#define MON_DW_IP_LINES 33
#define DWMON_DW_IP_ADDRS 16
#define GMON_DW_IP_ADDRS 4
#define MON_GROUP_MAX 128
#define GMON_RAFT_MAX 9
/* Room for one message of the group monitor's checks. */
#define GMON_MSG_SIZE 512

typedef struct dwmon_cfg_dw_ip {
    uint32_t n_addr;
    char hosts[DWMON_DW_IP_ADDRS][65];
    uint16_t ports[DWMON_DW_IP_ADDRS];
    uint32_t priority;
} dwmon_cfg_dw_ip;

typedef struct dwmon_cfg_grp {
    char name[17];
    int32_t oguid;
    uint32_t n_line;
    dwmon_cfg_dw_ip lines[MON_DW_IP_LINES];
    struct dwmon_cfg_grp* prev;
    struct dwmon_cfg_grp* next;
} dwmon_cfg_grp;

typedef struct dwmon_cfg_inst {
    char name[17];
    int32_t inst_id;
    char host[65];
    uint16_t port;
    int32_t vote_priority;
    struct dwmon_cfg_inst* prev;
    struct dwmon_cfg_inst* next;
} dwmon_cfg_inst;

typedef struct dwmon_cfg_sys {
    int32_t dw_confirm;
    int32_t message_check;
    int32_t takeover_shutdown;
    char log_path[260];
    int32_t log_interval;
    int32_t log_file_size;
    int32_t log_space_limit;
    int32_t log_flag;
    uint16_t hb_interval;
    uint16_t bro_interval;
    uint32_t vote_interval;
    uint16_t inst_num;
    int32_t mon_id;
    int32_t mon_mid;
    char wallet_location[257];
    char mon_name[17];
    uint32_t n_grp;
    dwmon_cfg_grp* grp_first;
    dwmon_cfg_grp* grp_last;
    uint32_t n_inst;
    dwmon_cfg_inst* inst_first;
    dwmon_cfg_inst* inst_last;
} dwmon_cfg_sys;

typedef struct gmon_cfg_dw_ip {
    uint32_t n_addr;
    char hosts[GMON_DW_IP_ADDRS][65];
    uint16_t ports[GMON_DW_IP_ADDRS];
    uint32_t priority;
    uint32_t ipv6[GMON_DW_IP_ADDRS];
} gmon_cfg_dw_ip;

typedef struct gmon_cfg_grp {
    char name[17];
    int32_t oguid;
    uint32_t n_line;
    gmon_cfg_dw_ip lines[MON_DW_IP_LINES];
    char startup_cmd[257];
    char eff_startup_cmd[513];
    uint16_t mon_cmd_flag;
    char log_path[257];
    int32_t mon_mid;
    uint16_t n_raft_port;
    uint16_t n_raft_prio;
    uint16_t raft_ports[GMON_RAFT_MAX];
    uint32_t raft_prios[GMON_RAFT_MAX];
    struct gmon_cfg_grp* prev;
    struct gmon_cfg_grp* next;
} gmon_cfg_grp;

typedef dwmon_cfg_inst gmon_cfg_inst;

typedef struct gmon_cfg_sys {
    char gmon_log_path[257];
    char gmon_startup_cmd[257];
    uint32_t gmon_restart_interval;
    int32_t gmon_log_flag;
    int32_t dw_confirm;
    int32_t message_check;
    int32_t takeover_shutdown;
    uint16_t hb_interval;
    uint16_t bro_interval;
    uint32_t vote_interval;
    char wallet_location[257];
    int32_t log_interval;
    int32_t log_flag;
    uint32_t n_grp;
    gmon_cfg_grp* grp_first;
    gmon_cfg_grp* grp_last;
    uint16_t gmon_port;
    uint16_t inst_num;
    int32_t mon_id;
    char mon_name[17];
    int32_t log_file_size;
    int32_t log_space_limit;
    uint32_t n_inst;
    gmon_cfg_inst* inst_first;
    gmon_cfg_inst* inst_last;
} gmon_cfg_sys;

extern gmon_cfg_sys g_gmon_cfg_sys;

/* zqmonitor.ini: reading. */
int32_t dwmon_cfg_grp_create(dwmon_cfg_sys* sys, const char* name, dwmon_cfg_grp** out, const char* file);
int32_t dwmon_cfg_inst_create(dwmon_cfg_sys* sys, const char* name, dwmon_cfg_inst** out, const char* file);
int32_t dwmon_cfg_grp_add_value(dwmon_cfg_sys* sys, dwmon_cfg_grp* group, const char* key, const char* value);
int32_t dwmon_cfg_inst_add_value(dwmon_cfg_sys* sys, dwmon_cfg_inst* inst, const char* key, const char* value);
void* dwmon_cfg_find_by_name(dwmon_cfg_sys* sys, const char* name);
int32_t dwmon_cfg_get_takeover_priority(char* text, char** list, uint32_t* priority);
int32_t dwmon_cfg_get_ip_port_str(char* list, uint32_t* count, char** parts, uint32_t capacity);
int32_t dwmon_cfg_split_ip_port(const char* part, char* host, uint16_t* port);
int32_t dwmon_check_ip_port_exist(dwmon_cfg_sys* sys, const char* host, uint16_t port);

/* zqmonitor.ini: the whole record. */
int32_t dwmon_cfg_sys_init(void* ctx, dwmon_cfg_sys* sys, const char* path);
int32_t dwmon_cfg_sys_init_by_msg(void* ctx, dwmon_cfg_sys* sys, const char* text, uint32_t length);
int32_t dwmon_cfg_sys_validate(dwmon_cfg_sys* sys);
void dwmon_cfg_sys_destroy(dwmon_cfg_sys* sys);
/* Applies the configuration a watcher sends in an opened monitor message
   (received bytes): its data block, else its text, read as a message body
   and checked, becomes zqmonitor.ini at path (crash-safe, read back before
   it replaces the old file) and the caller's record; the record's log
   folder and wallet stay, as no message may set them. 0; -7039 without a
   path, -6006 for a message that does not hold together, the reading's
   and the checks' codes, -803 for a file that would not read back the
   same, -104 when the file cannot be written. On failure the record and
   the file are as they were. */
int32_t dwmon_cfg_sys_apply_msg(void* ctx, dwmon_cfg_sys* sys, const char* path, const void* msg,
                                uint32_t received);

/* zqgrpmon.ini: reading. */
int32_t gmon_cfg_grp_create(gmon_cfg_sys* sys, const char* name, gmon_cfg_grp** out, const char* file,
                            char* message, int32_t online);
int32_t gmon_cfg_inst_create(gmon_cfg_sys* sys, const char* name, gmon_cfg_inst** out, const char* file);
int32_t gmon_cfg_grp_add_value(gmon_cfg_sys* sys, gmon_cfg_grp* group, const char* key, const char* value,
                               char* message, int32_t online);
int32_t gmon_cfg_inst_add_value(gmon_cfg_sys* sys, gmon_cfg_inst* inst, const char* key, const char* value);
void* gmon_cfg_find_by_name(gmon_cfg_sys* sys, const char* name);
int32_t gmon_cfg_include_key_str(char* name);
int32_t gmon_cfg_get_takeover_priority(char* text, char** list, uint32_t* priority);
int32_t gmon_cfg_get_ip_port_str(char* list, uint32_t* count, char** parts, uint32_t capacity);
int32_t gmon_cfg_split_ip_port(const char* part, char* host, uint16_t* port, uint32_t* ipv6);
int32_t gmon_check_ip_port_exist(gmon_cfg_sys* sys, const char* host, uint16_t port);
int32_t gmon_check_grp_ip_port_exist(gmon_cfg_grp* group, const char* host, uint16_t port);
int32_t gmon_cfg_split_port_str(const char* text, uint16_t* count, uint16_t* ports);
int32_t gmon_cfg_split_priority_str(const char* text, uint16_t* count, uint32_t* values);
gmon_cfg_sys* gmon_cfg_sys_get(void);
int32_t gmon_cfg_get_self_id(void);

/* zqgrpmon.ini: the whole record, online additions and the writer. */
int32_t gmon_cfg_sys_init(void* ctx, const char* path);
void gmon_cfg_sys_destroy(gmon_cfg_sys* sys);
int32_t gmon_cfg_sys_validate(gmon_cfg_sys* sys, gmon_cfg_grp* group, int32_t online, char* message);
int32_t gmon_cfg_group_validate(gmon_cfg_sys* sys, gmon_cfg_grp* group, int32_t online, char* message);
int32_t gmon_cfg_inst_validate(gmon_cfg_sys* sys);
void gmon_cfg_inst_ip_arr_get(gmon_cfg_sys* sys, uint32_t* count, uint16_t* ports, char (*hosts)[65]);
int32_t gmon_cfg_port_check_conflict(gmon_cfg_sys* sys, gmon_cfg_grp* group, uint32_t count, const uint16_t* ports,
                                     char (*hosts)[65], char* message);
int32_t gmon_cfg_cmd_str_validate(gmon_cfg_grp* group);
int32_t gmon_cfg_add_grp(gmon_cfg_grp** out, char* text, const char* file, char* message, char* display_name);
int32_t gmon_cfg_parse_key_value_str(char* text, char* key, char* value, char** rest);
void gmon_cfg_grp_free(gmon_cfg_grp* group);
int32_t gmon_cfg_sys_write_to_rec(char* buffer, uint32_t capacity);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>
#include <unordered_set>

#include "os/mutex.h"

namespace ziz_cluster {
/* While a whole file or message is read into a record, the addresses of
   its MON_DW_IP lines are also kept in a set, so that each new address is
   checked against all earlier ones in constant time instead of by a walk
   over every line read so far. The set lives on the reader's stack for one
   record; without it the walk is used. */
class MonAddrIndex {
public:
    explicit MonAddrIndex(const void* sys);
    ~MonAddrIndex();
    MonAddrIndex(const MonAddrIndex&) = delete;
    MonAddrIndex& operator=(const MonAddrIndex&) = delete;
    /* The set being filled for sys on this thread, or none. */
    static MonAddrIndex* of(const void* sys);
    bool has(const char* host, uint16_t port) const;
    void add(const char* host, uint16_t port);

private:
    static std::string key(const char* host, uint16_t port);
    const void* sys_;
    MonAddrIndex* outer_;
    std::unordered_set<std::string> keys_;
};

/* One key line of either monitor file, in the template of the shared key
   table; a text value is quoted where the reader would not give it back. */
void mon_line(std::string& out, const char* key, const char* value);
void mon_line(std::string& out, const char* key, int64_t value);
/* zqmonitor.ini's text of a record, and a record read from such a text
   (the image) and checked. */
std::string dwmon_file_text(const dwmon_cfg_sys* sys);
int32_t dwmon_read_image(void* ctx, dwmon_cfg_sys* sys, const char* path, const char* image, uint32_t size);

/* The group-monitor record's lock. */
extern os_mutex2 g_gmon_lock;
/* The key line as a monitor message carries it: the settings that name
   local paths are refused there. */
int32_t dwmon_add_value_low(dwmon_cfg_sys* sys, dwmon_cfg_grp* group, const char* key, const char* value,
                            bool from_message);
}  // namespace ziz_cluster
#endif

#endif
