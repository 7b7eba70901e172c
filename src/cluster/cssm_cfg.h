/* The CSS monitor's zqcssm.ini: a file without sections, read into a
   record the caller owns (file code 22) and checked: the cluster's OGUID,
   up to 16 service addresses and the log settings. */
#ifndef ZIZ_CLUSTER_CSSM_CFG_H
#define ZIZ_CLUSTER_CSSM_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define CSSM_FILE_CODE 22
#define CSSM_IP_MAX 16

typedef struct cssm_cfg_sys {
    int64_t oguid;
    char log_path[257];
    int32_t log_interval;
    int32_t log_file_size;
    int32_t log_space_limit;
    uint32_t n_ip;
    char hosts[CSSM_IP_MAX][65];
    int32_t ports[CSSM_IP_MAX];
    int32_t message_check;
} cssm_cfg_sys;

int32_t cssm_cfg_sys_init(void* ctx, cssm_cfg_sys* sys, const char* path);
int32_t cssm_cfg_sys_add_value(cssm_cfg_sys* sys, const char* key, const char* value);
int32_t cssm_cfg_sys_validate(cssm_cfg_sys* sys);
int32_t cssm_cfg_split_ip_port(const char* text, char* host, uint16_t* port);

ZQ_END_DECLS

#endif
