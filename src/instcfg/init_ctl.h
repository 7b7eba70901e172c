/* The database-initialisation control file: its setting lines handed to
   the host, one node per instance section, and the validation that fills
   in the defaults of a new database and makes its folders. */
#ifndef ZIZ_INSTCFG_INIT_CTL_H
#define ZIZ_INSTCFG_INIT_CTL_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

int32_t init_ctl_cfg_init(init_ctl_cfg* cfg);
/* msg holds INIT_CTL_MSG_SIZE bytes. */
int32_t init_ctl_cfg_parse(void* ctx, init_ctl_cfg* cfg, const char* path, char* msg);
int32_t init_ctl_cfg_add_value(void* ctx, const char* key, const char* value);
int32_t init_ctl_node_create(const char* name);
init_ctl_node* init_ctl_node_find_by_name(init_ctl_cfg* cfg, const char* name);
int32_t init_ctl_cfg_validate(void* ctx, init_ctl_cfg* cfg, char* msg);
int32_t init_cfg_ctl_path_validate(void* ctx, init_ctl_cfg* cfg, char* msg);
int32_t init_cfg_inst_path_validate(void* ctx, init_ctl_cfg* cfg, char* msg);
int32_t init_cfg_inst_log_path_validate(void* ctx, init_ctl_cfg* cfg, int32_t node, char* msg);
int32_t init_cfg_inst_path_validate_low(init_ctl_cfg* cfg, int32_t node, char* msg);
int32_t init_cfg_validate_for_rac(init_ctl_cfg* cfg, char* msg);
int32_t init_cfg_create_parent_dir(const char* path, char* msg);
int32_t init_path_is_parent(const char* path, const char* folder);
int32_t init_para_str_is_help(const char* text);

ZQ_END_DECLS

#endif
