/* The temporary control file "zqtemp.ctl": the same image and the same
   reader and writer as "zq.ctl", its own lock and path list, files that
   carry one more word, and in a shared-storage cluster one file per node. */
#ifndef ZIZ_CTLFILE_CTL_TEMP_H
#define ZIZ_CTLFILE_CTL_TEMP_H

#include <stdint.h>

#include "ctlfile/ctl_image.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t temp_ctl_info_get_low(void* ctx, ctl_info** out, int32_t halt_flag);
int32_t temp_ctl_info_get(void* ctx, ctl_info** out);
int32_t temp_ctl_info_flush_low(void* ctx, const ctl_info* info);
void temp_ctl_info_destory(ctl_info* info);
int32_t temp_ctl_add_file_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                              uint32_t file_id, const char* path, const char* mirror_path,
                              uint32_t attr_a, uint32_t attr_b, uint32_t attr_c,
                              const zqtime* create_time, const zqtime* modify_time,
                              uint32_t attr_d, uint32_t attr_e);
int32_t temp_ctl_file_exist(const char* path, const ctl_info* info);
/* 0; a path whose node-numbered form would pass 256 characters stays as
   it is and the answer is -4552. */
int32_t temp_ctl_path_adjust_for_zsc(void* ctx);

ZQ_END_DECLS

#endif
