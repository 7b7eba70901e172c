/* The multi-instance initialisation file: the common database settings
   and, per instance, its host, ports, paths, site number and role, read
   by a tool that initialises the databases of several instances at once.
   Standbys are linked to their primaries and the instances are checked
   against each other. */
#ifndef ZIZ_INSTCFG_MINIT_CFG_H
#define ZIZ_INSTCFG_MINIT_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define MINIT_MAX_INSTS 1024
#define MINIT_MAX_STANDBYS 8
#define MINIT_UNSET 0xFFFFFFFFu
#define MINIT_MODE_NORMAL 0
#define MINIT_MODE_PRIMARY 1
#define MINIT_MODE_STANDBY 2

typedef struct minit_inst {
    char name[129];
    char host[67];
    uint32_t lsnr_port;
    uint32_t mal_lsnr_port;
    char db_path[258];
    int16_t mpp_seqno;
    char arch_path[258];
    uint16_t sys_mode;
    char primary_name[129];
    struct minit_inst* next;
    struct minit_inst* prev;
    uint32_t n_standby;
    struct minit_inst* first_standby;
    struct minit_inst* last_standby;
    struct minit_inst* prev_standby;
    struct minit_inst* next_standby;
} minit_inst;

typedef struct minit_cfg_sys {
    uint32_t extent_size;
    uint32_t page_size;
    uint32_t log_size;
    uint32_t case_sensitive;
    uint32_t unicode_flag;
    char db_name[129];
    char time_zone[257];
    int16_t tz_value;
    uint32_t page_check;
    uint32_t arch_file_size;
    uint32_t arch_space_limit;
    uint32_t arch_hang_flag;
    uint32_t primary_standby;
    uint32_t n_inst;
    minit_inst* first;
    minit_inst* last;
} minit_cfg_sys;

minit_cfg_sys* minit_cfg_sys_get(void);
int32_t minit_cfg_sys_init(void* ctx, const char* path);
int32_t minit_cfg_create(const char* name, minit_inst** place);
int32_t minit_cfg_add_value(minit_inst* inst, const char* key, const char* value);
minit_inst* minit_cfg_find_by_name(const char* name);
int32_t minit_resolve_lst_stdbys(void);
int32_t minit_cfg_sys_validate(void);
void minit_cfg_sys_destroy(void);
void minit_cfg_set_tz(int16_t value);

ZQ_END_DECLS

#endif
