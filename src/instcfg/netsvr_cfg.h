/* The network-service file zqnetsvr.ini: one configuration node, the
   servers with up to four listening addresses each and their users, kept
   in the process-wide record with four lookup tables; its reader
   operations, validation, the choice of this process's own server, the
   finders and getters, the rewrite, and the binary block by which sites
   exchange the whole configuration. */
#ifndef ZIZ_INSTCFG_NETSVR_CFG_H
#define ZIZ_INSTCFG_NETSVR_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "base/hash_rule.h"
#include "os/mutex.h"

ZQ_BEGIN_DECLS

#define NETSVR_NO_ID 0xFFFF
#define NETSVR_NAME_MAX 128
#define NETSVR_HOST_MAX 64
#define NETSVR_PATH_MAX 256
#define NETSVR_MAX_ADDR 4
#define NETSVR_MAX_USERS 16
#define NETSVR_MAX_SERVERS 1024
#define NETSVR_ID_MAX 894
#define NETUSR_ID_MAX 16254

typedef struct netusr_cfg netusr_cfg;

typedef struct netsvr_cfg {
    uint16_t id;
    char section[NETSVR_NAME_MAX + 1];
    char name[NETSVR_NAME_MAX + 1];
    uint32_t n_addr;
    char hosts[NETSVR_MAX_ADDR][NETSVR_HOST_MAX + 1];
    uint16_t ports[NETSVR_MAX_ADDR];
    uint32_t n_port;
    uint16_t port_set[NETSVR_MAX_ADDR];
    uint32_t n_usr;
    netusr_cfg* usr_first;
    netusr_cfg* usr_last;
    struct netsvr_cfg* next_by_id;
    struct netsvr_cfg* next_by_name;
    struct netsvr_cfg* prev;
    struct netsvr_cfg* next;
} netsvr_cfg;

struct netusr_cfg {
    uint16_t id;
    char section[NETSVR_NAME_MAX + 1];
    char name[NETSVR_NAME_MAX + 1];
    char host[NETSVR_HOST_MAX + 1];
    uint16_t port;
    uint16_t svr_id;
    netsvr_cfg* svr;
    netusr_cfg* next_by_id;
    netusr_cfg* next_by_name;
    netusr_cfg* prev;
    netusr_cfg* next;
};

typedef struct nts_cfg_sys {
    os_mutex2 mutex;
    char path[NETSVR_PATH_MAX + 2];
    uint16_t self_usr_id;
    uint16_t self_svr_id;
    char self_name[NETSVR_NAME_MAX + 2];
    netsvr_cfg* self;
    netsvr_cfg* netcfg;
    uint32_t n_svr;
    netsvr_cfg* svr_first;
    netsvr_cfg* svr_last;
    uint32_t n_usr;
    netusr_cfg* usr_first;
    netusr_cfg* usr_last;
    zq_hash_table* usr_by_id;
    zq_hash_table* usr_by_name;
    zq_hash_table* svr_by_id;
    zq_hash_table* svr_by_name;
    uint8_t inited;
    uint32_t svr_cell_num;
    uint32_t client_cell_num;
    uint32_t resvd_let_per_cell;
    uint32_t recv_threads;
    uint32_t task_threads;
    uint32_t mlnk_per_ecard;
} nts_cfg_sys;

/* Reading and life cycle. */
int32_t netsvr_cfg_sys_init(void* ctx, const char* self_name, const char* path);
int32_t netsvr_cfg_sys_init_raw(void* ctx, const char* self_name);
int32_t netsvr_cfg_create(const char* section, netsvr_cfg** out_server, netusr_cfg** out_user);
int32_t netsvr_cfg_add_value(nts_cfg_sys* record, netsvr_cfg* server, netusr_cfg* user, const char* key,
                             const char* value);
int32_t netsvr_cfg_sys_validate(void* ctx, const char* self_name);
int32_t netsvr_cfg_set_self_cfg_for_netsvr_low(const char* self_name);
void netsvr_cfg_sys_destroy_low(void* ctx, int32_t full);
void netsvr_cfg_sys_destroy(void* ctx);
void netsvr_cfg_sys_destroy_ex(void* ctx);
int32_t netsvr_cfg_sys_write_to_file(void* ctx, nts_cfg_sys* record);
int32_t netsvr_cfg_sys_refresh(void);

/* Access. */
void netsvr_cfg_sys_enter(void);
void netsvr_cfg_sys_exit(void);
nts_cfg_sys* netsvr_cfg_sys_get(void);
uint8_t netsvr_cfg_sys_inited(void);
netsvr_cfg* netsvr_cfg_get_self(void);
netsvr_cfg* netsvr_cfg_get_netcfg(void);
int32_t netsvr_cfg_self_is_netcfg(void);
uint16_t netsvr_cfg_get_netcfg_site_id(void);

netsvr_cfg* netsvr_cfg_find_by_id_low(uint16_t id);
netsvr_cfg* netsvr_cfg_find_by_name_low(const char* name);
uint16_t netsvr_cfg_find_id_by_name_low(const char* name);
netusr_cfg* netsvr_cfg_find_usr_by_id_low(uint16_t id);
netusr_cfg* netusr_cfg_find_by_id_low(uint16_t id);
netusr_cfg* netsvr_cfg_find_usr_by_name_low(const char* name);
uint16_t netusr_cfg_find_id_by_name_low(const char* name, uint16_t* out_server_id);
netusr_cfg* netsvr_cfg_find_usr_by_id_low_ex(netsvr_cfg* server, uint16_t id);

netsvr_cfg* netsvr_cfg_find_by_id(uint16_t id);
netsvr_cfg* netsvr_cfg_find_by_name(const char* name);
uint16_t netsvr_cfg_find_id_by_name(const char* name);
netusr_cfg* netusr_cfg_find_by_id(uint16_t id);
netusr_cfg* netsvr_cfg_find_usr_by_id(uint16_t id);
netusr_cfg* netsvr_cfg_find_usr_by_name(const char* name);
uint16_t netusr_cfg_find_id_by_name(const char* name, uint16_t* out_server_id);
int32_t netsvr_cfg_find_usr_id_by_name(const char* name, uint16_t* out_user_id, uint16_t* out_server_id);
int32_t netsvr_cfg_check_addr(uint16_t server_id, uint16_t user_id);
void netsvr_cfg_get_site_info(uint16_t server_id, uint32_t* out_count, char* out_hosts, uint16_t* out_ports);
void netsvr_cfg_get_site_id_arr(uint32_t* out_count, uint16_t* out_ids);
void netsvr_cfg_get_uid_arr_by_site_id(uint16_t server_id, uint32_t* out_count, uint16_t* out_ids);
void netsvr_cfg_get_self_svr_uid_arr(uint32_t* out_count, uint16_t* out_ids);
uint16_t netsvsr_cfg_get_one_local_usr(uint16_t server_id, uint16_t except_user_id);
void netsvsr_cfg_get_one_far_usr(uint16_t* out_user_id, uint16_t* out_server_id);
int32_t netsvr_cfg_chk_self_ip(void);
char* netsvr_cfg_get_name_by_id(uint16_t server_id, uint16_t user_id);
void netsvr_cfg_get_self_info(uint16_t* out_id, uint32_t* out_count, uint16_t* out_ports);
void netsvr_cfg_set_self_usr_id(uint16_t user_id, uint16_t server_id);
void netsvr_cfg_get_self_usr_id(uint16_t* out_user_id, uint16_t* out_server_id);

/* The exchange block: little-endian, unaligned, no padding. */
uint32_t netsvr_cfg_sys_len_calc(void);
uint32_t netsvr_cfg_sys_len_calc_low(void);
uint32_t netsvr_cfg_len_calc(const netsvr_cfg* server);
uint32_t netusr_cfg_len_calc(const netusr_cfg* user);
/* The packers take the size of their buffer from its start (dst's room
   for one record): the block answers -523 with the offset unchanged, a
   record 0, when it does not fit; nothing is written past size. */
int32_t netsvr_cfg_sys_pack(uint8_t* buf, uint32_t size, uint32_t* inout_offset);
uint32_t netsvr_cfg_pack(uint8_t* dst, uint32_t size, const netsvr_cfg* server);
uint32_t netusr_cfg_pack(uint8_t* dst, uint32_t size, const netusr_cfg* user);
/* Merges a received block of length bytes (the host's message may hold
   more after it); a block the record cannot hold is refused with -6006
   before anything changes. */
int32_t netsvr_cfg_sys_unpack(void* ctx, void* spare, const uint8_t* buf, uint32_t length, int32_t* changed);
/* One record of a block that netsvr_cfg_sys_unpack has checked; the
   bytes it used. */
uint32_t netsvr_cfg_unpack(void* ctx, const uint8_t* buf, uint16_t* out_id, int32_t* out_code,
                           int32_t* changed);
uint32_t netusr_cfg_unpack(void* ctx, netsvr_cfg* server, const uint8_t* buf, uint32_t* out_id,
                           int32_t* out_code, int32_t* changed);
void netsvr_remove_svrs_if_necessary(void* ctx, uint32_t count, const uint16_t* ids, int32_t* changed);
void netsvr_remove_usrs_if_necessary(void* ctx, netsvr_cfg* server, uint32_t count, const uint32_t* ids,
                                     int32_t* changed);

ZQ_END_DECLS

#endif
