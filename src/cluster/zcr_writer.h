/* Writing the cluster registry's area from its configuration record onto
   the copies of a ZCRV set or one version-1 disk, and the header's 48-byte
   password slot, which holds ciphertext made by the caller. */
#ifndef ZIZ_CLUSTER_ZCR_WRITER_H
#define ZIZ_CLUSTER_ZCR_WRITER_H

#include <stdint.h>

#include "cluster/zcr_cfg.h"
#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t zcr_ctl_write_to_file(uint16_t n, const char* const* paths, zcr_cfg_sys* cfg);
int32_t zcr_ctl_write_to_file_low(os_file_handle handle, uint64_t offset, zcr_cfg_sys* cfg);
int32_t zcr_ctl_write(uint16_t n, const os_file_handle* handles, const uint64_t* offsets, uint32_t offset,
                      const void* buffer, uint32_t length);
int32_t zcr_ctl_write_enc_passwd(const char* path, uint64_t offset, const uint8_t* slot, int32_t* code, char* text);
int32_t zcr_ctl_read_enc_passwd(const char* path, uint64_t offset, uint8_t* slot, int32_t* code, char* text);

ZQ_END_DECLS

#endif
