/* The MPP site configuration: the EPs of an MPP installation with their
   site numbers, the error sites, the system state and the two hash maps
   that spread rows over the EPs. The record is filled from zqmpp.ctl at
   start-up or from zqmpp.ini by tools, changed online, written back to
   both files and exchanged between EPs in two byte forms. */
#ifndef ZIZ_INSTCFG_MPP_CFG_H
#define ZIZ_INSTCFG_MPP_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "instcfg/mal_cfg.h"

ZQ_BEGIN_DECLS

#define MPP_CFG_MAX_SITES 1024
#define MPP_CFG_NAME_MAX 128
#define MPP_CFG_HASH_SIZE 10000
#define MPP_CFG_NO_SITE 65535
/* The EP number that stands for this instance in MAL site arrays. */
#define MPP_CFG_SELF_PHY_SITE 65534
#define MPP_CTL_HEADER_SIZE 1024
#define MPP_CTL_EP_SIZE 258
/* The header's 16-bit length field bounds the payload. */
#define MPP_CTL_PAYLOAD_MAX 65535

typedef struct mpp_cfg {
    char name[MPP_CFG_NAME_MAX + 1];
    char inst_name[MPP_CFG_NAME_MAX + 1];
    uint16_t ep_seqno;
    uint32_t err_flag;
    mal_cfg* mal_site;
} mpp_cfg;

typedef struct mpp_cfg_sys {
    uint32_t ctl_loaded;
    uint16_t state;
    uint8_t two_pc_flag;
    uint8_t failover_flag;
    uint16_t n_site;
    uint16_t n_err_site;
    uint16_t err_sites[MPP_CFG_MAX_SITES];
    mpp_cfg sites[MPP_CFG_MAX_SITES];
    uint16_t order[MPP_CFG_MAX_SITES];
    uint16_t hash_map[MPP_CFG_HASH_SIZE];
    uint16_t old_hash_map[MPP_CFG_HASH_SIZE];
    mpp_cfg* self;
    uint16_t read_mode;
    uint8_t hdr_check;
} mpp_cfg_sys;

/* The record, its lock and its life cycle. */
mpp_cfg_sys* mpp_cfg_sys_get(void);
void mpp_cfg_sys_enter(void);
void mpp_cfg_sys_exit(void);
void mpp_cfg_sys_mutex_create(void);
void mpp_cfg_sys_mutex_free(void);
void mpp_cfg_sys_destroy(void);
uint32_t mpp_cfg_has_mppctl(void);
void mpp_cfg_get_ctl_path(char* buffer);
void mpp_cfg_get_ini_path(char* buffer);
void mpp_cfg_init(mpp_cfg* slot, const char* name);
void mpp_cfg_sys_clear(void);

/* zqmpp.ini: the reader's operations, validation, reordering, writer. */
int32_t mpp_cfg_create(void* ctx, const char* name, mpp_cfg** place, const char* file);
int32_t mpp_cfg_add_value(mpp_cfg* slot, const char* key, const char* value);
int32_t mpp_cfg_sys_validate(void);
void mpp_cfg_sys_adjust(void);
int32_t mpp_cfg_write_to_file(void);

/* Look-ups. */
uint16_t mpp_cfg_get_n_site(void);
void mpp_cfg_set_n_site(uint16_t count);
mpp_cfg* mpp_cfg_get_by_ep_seqno(uint16_t seqno);
mpp_cfg* mpp_cfg_find_by_service(const char* name);
mpp_cfg* mpp_cfg_find_by_inst_name_ex2(const char* name);
mpp_cfg* mpp_cfg_find_by_service_new(const char* name);
mpp_cfg* mpp_cfg_find_by_inst_name(const char* name);
mpp_cfg* mpp_cfg_find_by_inst_name_ex(mpp_cfg_sys* record, const char* name);
int32_t mpp_cfg_get_self_seqno(void);
void mpp_cfg_sys_set_self(mpp_cfg* slot);
uint16_t mpp_cfg_get_master_seqno(void);
int32_t mpp_cfg_get_mal_seqno(uint16_t seqno);
int32_t mpp_cfg_get_ep_seqno_by_mal_site(uint16_t mal_seqno);
uint16_t mpp_cfg_get_phy_mal_site(uint16_t site);
int32_t mpp_cfg_get_ep_is_ok(uint16_t seqno);
uint16_t mpp_cfg_get_next_ok_ep(uint16_t seqno);
int32_t mpp_cfg_get_eq_seqno_arr(uint16_t capacity, uint16_t* count, uint16_t* arr, int32_t only_ok);
int32_t mpp_cfg_get_mal_site_arr(uint16_t capacity, uint16_t* count, uint16_t* arr, uint16_t leave_out,
                                 int32_t only_ok);
int32_t mpp_cfg_have_in_one_site(void);
int32_t mpp_cfg_chk_svr(const char* name, uint16_t port);
int32_t mpp_cfg_is_equal(const mpp_cfg* a, const mpp_cfg* b, int32_t with_err_flag);
int32_t mpp_cfg_sys_is_same(const mpp_cfg_sys* a, const mpp_cfg_sys* b, int32_t with_err_sites);

/* The system state. */
void mpp_cfg_sys_get_state(uint16_t* state);
void mpp_cfg_sys_set_state(uint16_t state);
uint8_t mpp_cfg_sys_get_2pc_flag(void);
uint8_t mpp_cfg_sys_get_failover_flag(void);
void mpp_cfg_sys_set_failover_flag(uint8_t flag);
int32_t mpp_cfg_check_can_login(void);
int32_t mpp_cfg_check_can_ddl(void);
int32_t mpp_cfg_check_can_hash_opt(void);
const char* mpp_cfg_get_status_name(uint16_t state);

/* Online changes; each rewrites the control file or is undone. */
int32_t mpp_cfg_sys_add(const char* service, const char* inst_name, const char* folder,
                        uint16_t* seqno);
int32_t mpp_cfg_remove_site(const char* inst_name);

/* zqmpp.ctl. */
int32_t mpp_cfg_sys_init(const char* path, int32_t set_self, uint16_t read_mode);
int32_t mpp_cfg_read_from_ctl(const char* path, int32_t set_self);
int32_t mpp_ctl_write_to_file(const char* path, const mpp_cfg_sys* record);
int32_t mpp_ctl_flush_to_file(const char* folder);

/* The hash maps and the error sites. */
int32_t mpp_cfg_hash_map_init(uint16_t n, const uint16_t* source, uint32_t count, uint16_t* scratch,
                              uint16_t* destination);
int32_t mpp_cfg_hashmap_add_one_site(uint16_t seqno, uint16_t n, uint16_t* map);
int32_t mpp_cfg_hashmap_add_multi_sites(uint16_t k, const uint16_t* seqnos, uint16_t n, uint16_t* map);
int32_t mpp_cfg_hashmap_delete_one_site_low(uint16_t seqno, uint16_t m, const uint16_t* source,
                                            uint16_t* map);
int32_t mpp_cfg_hashmap_delete_multi_sites_low(uint16_t k, const uint16_t* seqnos, uint16_t m,
                                               const uint16_t* source, uint16_t* map);
int32_t mpp_cfg_hashmap_delete_one_site(mpp_cfg_sys* record, uint16_t seqno);
int32_t mpp_cfg_hashmap_delete_err_sites(mpp_cfg_sys* record);
int32_t mpp_cfg_recv_fast_hashmap_ex(void);
void mpp_cfg_sync_hashmap_old_hashmap(void);
void mpp_cfg_recv_hashmap_old_hashmap(mpp_cfg_sys* record);
int32_t mpp_cfg_hashmap_is_same(void);
uint16_t mpp_cfg_get_ep_seqno_by_hash_fold(uint32_t fold, int32_t use_hash_map);
int32_t mpp_cfg_get_mal_site_arr_by_hash_map(uint16_t m, uint32_t count, const uint32_t* folds,
                                             uint16_t* out, int32_t use_hash_map);
int32_t mpp_cfg_add_err_site(mpp_cfg_sys* record, uint16_t seqno);
int32_t mpp_cfg_remove_err_site(uint16_t seqno);
int32_t mpp_cfg_del_err_site(uint16_t seqno);

/* The exchange forms; decoders take the received length after the buffer
   and change nothing unless the whole message is sound (-6006). Encoders
   take the size of the buffer from its start and answer -523 (*pos or
   *length unchanged, nothing written past size) when the message does
   not fit. */
uint32_t mpp_cfg_calc_encode_space(int32_t with_mal);
int32_t mpp_cfg_ep_info_encode(uint8_t* buffer, uint32_t size, uint32_t* pos, int32_t with_mal);
int32_t mpp_cfg_ep_info_decode(const uint8_t* buffer, uint32_t length);
int32_t mpp_cfg_ep_info_decode_ex(const uint8_t* buffer, uint32_t length, mpp_cfg_sys* record,
                                  int32_t with_mal);
uint32_t mpp_cfg_sys_calc_simple_len(const mpp_cfg_sys* record);
int32_t mpp_cfg_sys_encode_simple(const mpp_cfg_sys* record, uint8_t* buffer, uint32_t size,
                                  uint32_t* length);
int32_t mpp_cfg_sys_decode_simple(const uint8_t* buffer, uint32_t length, int32_t unused,
                                  mpp_cfg_sys* record);

ZQ_END_DECLS

#endif
