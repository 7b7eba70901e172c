/* Writing the cluster registry's area from its configuration record onto
   the copies of a ZCRV set or one version-1 disk, and the header's 48-byte
   password slot, which holds ciphertext made by the caller. */
#ifndef ZIZ_CLUSTER_ZCR_WRITER_H
#define ZIZ_CLUSTER_ZCR_WRITER_H

#include <stdint.h>

#include "cluster/zcr_area.h"
#include "cluster/zcr_cfg.h"
#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t zcr_ctl_write_to_file(uint16_t n, const char* const* paths, zcr_cfg_sys* cfg);
int32_t zcr_ctl_write_to_file_low(os_file_handle handle, uint64_t offset, zcr_cfg_sys* cfg);
int32_t zcr_ctl_write(uint16_t n, const os_file_handle* handles, const uint64_t* offsets, uint32_t offset,
                      const void* buffer, uint32_t length);
/* Room the two writers below take in their buffer (512-aligned): the 16
   endpoint slots of one type, and the 256 group blocks. */
#define ZCR_CTL_EP_INFOS_SIZE (16u * ZCR_EP_SIZE)
#define ZCR_CTL_GRP_INFOS_SIZE (ZCR_MAX_GROUPS * ZCR_GRP_SIZE)
/* The endpoint slots of one type at base, built in buffer from the group's
   endpoints (each in the slot of its index; none: 16 zero slots) and
   written on the n disks, each synced. With a ZCRV version (above 0x3000)
   an endpoint's ASM load path is the configuration's disk path. Each slot
   is stamped with its endpoint's write count + 1; the counts are raised by
   the caller once the whole area is written. 0, or -4602. */
int32_t zcr_ctl_write_ep_infos(uint16_t n, const os_file_handle* handles, const uint64_t* offsets, uint32_t base,
                               zcr_obj* group, uint8_t* buffer, uint32_t version);
/* The 256 group blocks at offset: the configuration's groups in section
   order below ZCR_N_GRP, zero blocks after them; written and stamped as
   the endpoint slots are. 0, or -4602. */
int32_t zcr_ctl_write_grp_infos(zcr_cfg_sys* cfg, uint16_t n, const os_file_handle* handles,
                                const uint64_t* offsets, uint32_t offset, uint8_t* buffer);
int32_t zcr_ctl_write_enc_passwd(const char* path, uint64_t offset, const uint8_t* slot, int32_t* code, char* text);
int32_t zcr_ctl_read_enc_passwd(const char* path, uint64_t offset, uint8_t* slot, int32_t* code, char* text);

ZQ_END_DECLS

#endif
