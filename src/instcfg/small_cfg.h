/* Two small instance files: zqradius.ini, the RADIUS server that
   authenticates logins, and zqap.ini, the auxiliary process's port and
   log settings. Each is read once at start-up by the generic reader. */
#ifndef ZIZ_INSTCFG_SMALL_CFG_H
#define ZIZ_INSTCFG_SMALL_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define RADIUS_SERVER_SIZE 132
#define RADIUS_SECRET_SIZE 1028
#define RADIUS_ITEM_SERVER 0
#define RADIUS_ITEM_PORT 1
#define RADIUS_ITEM_SECRET 2
#define ZQAP_PATH_SIZE 260

typedef struct radius_sys {
    uint32_t loaded;
    char server[RADIUS_SERVER_SIZE];
    uint32_t port;
    char secret[RADIUS_SECRET_SIZE];
} radius_sys;

typedef struct radius_item {
    uint32_t kind;
    const char* name;
    uint32_t place;
} radius_item;

typedef struct zqap_cfg_sys {
    uint32_t port;
    uint32_t log_flag;
    uint32_t log_size;
    uint32_t log_switch_mode;
    char path[ZQAP_PATH_SIZE];
} zqap_cfg_sys;

extern radius_sys g_radius_sys;
extern const radius_item g_radius_item_arr[3];
extern zqap_cfg_sys g_zqap_cfg_sys;

int32_t radius_cfg_sys_init(void* ctx);
int32_t radius_cfg_add_value(const char* key, const char* value);
/* Kinds 0 and 2 copy their text into target (132 and 1,028 bytes); kind
   1 stores the port as a u32. */
int32_t radius_cfg_get_value(uint32_t kind, void* target);

int32_t zqap_cfg_init(void* ctx, const char* path, uint32_t port);
int32_t zqap_cfg_add_value(zqap_cfg_sys* record, const char* key, const char* value);
zqap_cfg_sys* zqap_cfg_get_sys(void);
uint32_t zqap_cfg_get_port_num(void);
uint32_t zqap_cfg_get_log_flag(void);
const char* zqap_cfg_get_zqap_ini(void);

ZQ_END_DECLS

#endif
