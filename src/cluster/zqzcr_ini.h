/* The per-node registry settings, zqzcr.ini: where this node finds the
   cluster registry, which site it is, how the storage server and the
   database server restart, and a set of ports, switches and time limits.
   Reading and checking the file, its getters, and its text form. */
#ifndef ZIZ_CLUSTER_ZQZCR_INI_H
#define ZIZ_CLUSTER_ZQZCR_INI_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The file code of zqzcr.ini among the configuration files. */
#define ZQZCR_FILE_CODE 21
/* Room the caller gives zqzcr_cfg_sys_write_to_rec. */
#define ZQZCR_REC_SIZE 8192
/* The one trace level above 5 that the storage server takes: its special
   trace mode. */
#define ZQZCR_ASM_TRACE_SPECIAL 0x5A5A0001u
#define ZQZCR_NOT_SET 0xFFFFFFFFu

typedef struct zqzcr_cfg_sys {
    char zcr_path[257];
    char mal_path[257];
    char file_path[257];
    char link_check_ip[65];
    uint8_t seqno;
    uint32_t auto_open_check;
    uint32_t asm_restart_type;
    uint32_t asm_restart_itvl;
    char asm_startup_cmd[513];
    uint32_t asm_max_file_open;
    uint32_t db_restart_type;
    uint32_t db_restart_itvl;
    char db_startup_cmd[513];
    uint32_t message_check;
    uint32_t ipc_control;
    uint32_t asm_trace_level;
    uint32_t db_nread_check;
    uint32_t need_pre_load;
    uint16_t au_pre_load_num;
    uint32_t zqstub_key;
    uint32_t auto_rbl_time;
    uint16_t css_port;
    uint16_t asm_port;
    uint32_t asm_trim;
    uint32_t check_css_active;
    uint32_t crash_check_opt_count;
    uint32_t zsc_relocate_maxtime;
    uint32_t zsc_restart_maxtime;
} zqzcr_cfg_sys;

int32_t zqzcr_cfg_sys_init(void* ctx, const char* path);
int32_t zqzcr_cfg_add_value(const char* key, const char* value, int32_t file_code);
int32_t zqzcr_check_startup_arg(void);
uint32_t zqzcr_get_restart_type(const char* command);
zqzcr_cfg_sys* zqzcr_cfg_sys_get(void);
char* zqzcr_cfg_get_zcr_path(void);
int32_t zqzcr_cfg_get_zcr_seqno(void);
uint32_t zqzcr_cfg_get_message_check(void);
void zqzcr_db_restart_itvl_set(uint32_t seconds);
int32_t zqzcr_cfg_sys_write_to_rec(char* text);
void zqzcr_cfg_sys_destroy(void);

ZQ_END_DECLS

#ifdef __cplusplus
namespace zcr {

/* The defaults of the record (every "not set" value in place). */
void zqzcr_defaults(zqzcr_cfg_sys* rec);
/* Feeds the key callback from the lines of a zqzcr.ini text: empty,
   comment and '='-less lines are skipped, a section line is -803. 0, or the
   first negative code with its 1-based line number. */
int32_t zqzcr_read_text(const char* text, uint32_t* line_no);

}  // namespace zcr
#endif

#endif
