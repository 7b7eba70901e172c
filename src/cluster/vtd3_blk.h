/* The voting-disk operations the host calls on an open voting disk: the
   header and group count, the group records, every sector of an endpoint
   block, the failure versions and the start and liveness checks. One table
   of operations per disk version is chosen when the disk is opened; each
   vtd3_ entry point calls through it, so on a version-1 disk it acts as
   its version-1 twin. */
#ifndef ZIZ_CLUSTER_VTD3_BLK_H
#define ZIZ_CLUSTER_VTD3_BLK_H

#include <stdint.h>

#include "cluster/vtd1_disk.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t vtd3_n_group_get(uint16_t* count);
int32_t vtd3_n_group_set(uint16_t count);
int32_t vtd3_hdr_set_checksum(void);
int32_t vtd3_hdr_check_checksum(void);
int32_t vtd3_other_info_init(void);
uint32_t vtd3_grp_fail_ver_get(uint16_t group);
uint32_t vtd3_grp_pre_fail_ver_get(uint16_t group);
int32_t vtd3_grp_fail_ver_set(uint16_t group, uint32_t value);
int32_t vtd3_grp_pre_fail_ver_set(uint16_t group, uint32_t value);
int32_t vtd3_group_init(uint16_t group, vtd_group_info* record, int32_t strict);
int32_t vtd3_group_binfo_read(uint16_t group, vtd_group_info* record, uint8_t* count,
                              int32_t strict);
int32_t vtd3_group_binfo_flush(uint16_t group, uint16_t type, uint8_t count);
int32_t vtd3_group_eps_read(uint16_t group, uint8_t* value0, uint8_t* value1, uint8_t* list,
                            uint8_t* value2, uint64_t* word);
int32_t vtd3_group_eps_flush(uint16_t group, uint8_t value0, uint8_t value1, const uint8_t* list,
                             uint8_t value2, uint64_t word);
int32_t vtd3_group_stas_read(uint16_t group, uint8_t* s0, uint8_t* s1);
int32_t vtd3_group_stas_flush(uint16_t group, uint8_t s0, uint8_t s1);
int32_t vtd3_group_hdr_flush(vtd_group_info* record);
int32_t vtd3_group_info_get(uint16_t group, vtd_group_info* record);
int32_t vtd3_group_info_get_ex(uint16_t group, vtd_group_info* record, int32_t* reload);
int32_t vtd3_blk_info_get(uint16_t group, uint8_t ep, vtd_blk_info* info);
int32_t vtd3_blk_info_flush(void* context, uint16_t group, uint8_t ep, vtd_blk_info* info);
int32_t vtd3_blk_info_init(void* context, uint16_t group, uint8_t ep, uint64_t* guid,
                           int32_t sys_status, uint16_t type, uint16_t start_value,
                           const char* name);
int32_t vtd3_blk_timestamp_read(uint16_t group, uint8_t ep, uint64_t* ts, int32_t no_check);
int32_t vtd3_blk_timestamp_flush(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status,
                                 int32_t vtd_status, const char* text, uint64_t* version);
int32_t vtd3_blk_timestamp_check(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status,
                                 int32_t vtd_status);
int32_t vtd3_blk_master_ep_read(uint16_t group, uint8_t ep, uint8_t* master);
int32_t vtd3_blk_master_ep_flush(uint16_t group, uint8_t ep, uint8_t master);
int32_t vtd3_blk_req_cmd_read(uint16_t group, uint8_t ep, uint64_t* word, int16_t* command,
                              uint64_t* argument, int8_t* byte0, int8_t* byte1, uint8_t* data,
                              char* text);
int32_t vtd3_blk_req_cmd_flush(uint16_t group, uint64_t word, uint8_t ep, int16_t command,
                               uint64_t argument, int8_t byte0, int8_t byte1, const uint8_t* data,
                               const char* text);
int32_t vtd3_blk_res_cmd_read(uint16_t group, uint8_t ep, int16_t* command, int16_t* code,
                              int32_t* value, uint64_t* word);
int32_t vtd3_blk_res_cmd_flush(uint16_t group, uint8_t ep, int16_t command, int16_t code,
                               int32_t value, uint64_t word);
int32_t vtd3_blk_crash_over_read(uint16_t group, uint8_t ep, uint8_t* flag);
int32_t vtd3_blk_crash_over_flush(uint16_t group, uint8_t ep, uint8_t flag);
int32_t vtd3_blk_mal_link_lost_flush(uint16_t group, uint8_t ep, uint8_t position, uint8_t value);
int32_t vtd3_blk_work_sta_flush(uint16_t group, uint8_t ep, uint8_t ignored, uint8_t status);
int32_t vtd3_check_self_started(uint8_t ep, uint16_t group, int32_t* err);
int32_t vtd3_check_css_active(uint16_t group, uint8_t ep, uint64_t* previous, uint64_t* current,
                              int32_t counting, uint32_t* counter, uint16_t timeout);
int32_t vtd3_guid_ts_gen(uint64_t old, uint64_t* guid);

ZQ_END_DECLS

#ifdef __cplusplus
namespace vtd {
/* Chooses the operations of a version-1 disk or of the ZCRV copies. */
void use_v1_ops(void);
void use_v3_ops(void);
/* Closes through the chosen table: vtd_sys_close on a version-1 disk. */
int32_t close_through_ops(void);
/* The closing of the ZCRV copies (the copy set's own). */
int32_t close_copies(void);
}  // namespace vtd
#endif

#endif
