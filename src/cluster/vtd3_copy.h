/* The version-3 voting disk's copy set: finding the ZCRV copies in the
   folders the host names, keeping those of the newest copy set, checking
   that they agree and locating the voting file on them, starting and
   stopping the I/O engine, adding and removing copies while the cluster
   runs, and the questions about the copies. A single disk path opens a
   version-1 voting disk instead. */
#ifndef ZIZ_CLUSTER_VTD3_COPY_H
#define ZIZ_CLUSTER_VTD3_COPY_H

#include <stdint.h>

#include "cluster/vtd3_engine.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t vtd3_sys_open(const char* path, int32_t check, uint16_t own_group, uint16_t own_ep,
                      uint32_t timeout, int32_t minority);
int32_t vtd3_sys_close(void);
int32_t vtd3_sys_load_disks(const char* list);
int32_t vtd3_sys_load_disk(const char* path, uint32_t* best_magic, uint32_t* best_generation);
int32_t vtdsk3_zcrv_check_and_get(uint16_t n, const os_file_handle* handles, uint64_t* offsets,
                                  uint16_t* indexes, uint32_t* generation, uint32_t* version,
                                  uint32_t* au_size);
int32_t vtdsk3_read_xdesc_on_disk(os_file_handle handle, uint32_t x, uint8_t* buffer,
                                  uint8_t** descriptor, uint32_t au_size);
int32_t vtd3_sys_mod_disk(int32_t kind, const char* path, uint16_t* before, uint16_t* after);
int32_t vtd3_sys_close_handle(uint16_t idx);
uint8_t vtd3_get_zcrv_stat(uint8_t* states, uint16_t idx);
uint16_t vtd3_get_zcrv_path(char (*paths)[257]);
int32_t vtd3_zcrv_is_exist(const char* path);
vtd3_sys* vtd3_sys_get(void);
int32_t vtd3_sys_inited(void);
uint32_t vtd3_sys_get_au_size(void);
uint32_t vtd3_sys_get_version(void);
const char* vtd3_mzcrv_type_str_get(int32_t kind);

ZQ_END_DECLS

#endif
