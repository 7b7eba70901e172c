/* The cluster registry's configuration file, zqzcr_cfg.ini: the record of
   its global values, groups and endpoints, the section and key callbacks
   that fill it, the endpoint-array texts, its validation, and a line source
   that feeds the callbacks from a file. */
#ifndef ZIZ_CLUSTER_ZCR_CFG_H
#define ZIZ_CLUSTER_ZCR_CFG_H

#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZCR_CFG_MAX_GROUPS 48
#define ZCR_OBJ_EP 5
#define ZCR_CFG_DSKCHK_DEFAULT 60

typedef struct zcr_obj {
    uint16_t kind;
    char name[129];
    /* Group: its 1-based section number; endpoint: its index in the group. */
    uint16_t number;
    /* Group form. */
    uint8_t n_ep;
    uint8_t ep_arr[16];
    uint8_t n_err_ep;
    uint8_t err_ep_arr[16];
    uint32_t disk_err_cnt;
    uint32_t n_ep_obj;
    struct zcr_obj* eps[16];
    /* Endpoint form. */
    uint16_t seqno;
    char host[129];
    uint16_t port;
    uint32_t shm_key;
    uint32_t shm_size;
    char asm_load_path[257];
    char bak_path[257];
    char vip[129];
    char netmask[129];
    uint16_t check_port;
    struct zcr_obj* grp;
    uint64_t write_cnt;
} zcr_obj;

typedef struct zcr_cfg_sys {
    os_mutex2 mutex;
    int32_t mutex_made;
    uint16_t n_grp;
    char vtd_path[257];
    uint32_t sig;
    uint16_t ver;
    uint32_t checksum;
    int64_t oguid;
    uint16_t mode;
    uint32_t n_grp_obj;
    zcr_obj* grps[ZCR_CFG_MAX_GROUPS];
} zcr_cfg_sys;

zcr_cfg_sys* zcr_cfg_sys_get(void);
int32_t zcr_obj_create(const char* label, zcr_obj** out);
int32_t zcr_obj_init(zcr_obj* obj, const char* label);
int32_t zcr_cfg_add_value(zcr_obj* obj, const char* key, const char* value);
uint16_t zcr_cfg_type_by_label(const char* label);
int32_t zcr_cfg_encode_to_byte_array(uint8_t count, uint8_t* array, const char* text);
void zcr_cfg_decode_from_byte_array(char* out, uint8_t count, const uint8_t* array);
int32_t zcr_cfg_check_ip_netseg(const char* ip1, const char* ip2, const char* netmask);
int32_t zcr_port_is_valid(int64_t port);
int32_t zcr_cfg_sys_validate(int32_t flag, uint32_t version, int32_t* n_ep_flag);
zcr_obj* zcr_grp_find_by_name(const char* name);
zcr_obj* zcr_grp_find_by_type(uint16_t type);
zcr_obj* zcr_grp_find_by_seqno(uint16_t number);
zcr_obj* zcr_cfg_find_by_inst_name(zcr_obj* grp, const char* name);
zcr_obj* zcr_cfg_find_by_zcr_seqno(zcr_obj* grp, uint16_t index);
void zcr_cfg_sys_destroy(void);
/* A deep copy of a record; the copy's groups are the caller's to free
   (zcr_obj memory from os_malloc). */
int32_t zcr_cfg_copy(zcr_cfg_sys* copy, const zcr_cfg_sys* cfg);
int32_t zcr_cfg_init_from_ctl(void* ctx, const char* path, zcr_cfg_sys* copy);
int32_t zcr_cfg_sys_init_from_ctl(void* ctx, const char* path, uint32_t version);
int32_t zcr_cfg_sys_init_from_zcr(const char* path, uint32_t version);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>

namespace zcr {

/* A zqzcr_cfg.ini text through the generic reader (file code 20): 0, or
   the first negative code with its 1-based line number. */
int32_t cfg_read_text(const char* text, uint32_t* line_no);

}  // namespace zcr
#endif

#endif
