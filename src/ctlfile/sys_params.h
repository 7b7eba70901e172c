/* The parameters the database fixes: at start-up the control file's
   version words and the system page's settings override what zq.ini says,
   the parameters that depend on them are adjusted, and the sizes derived
   from the page size are set. */
#ifndef ZIZ_CTLFILE_SYS_PARAMS_H
#define ZIZ_CTLFILE_SYS_PARAMS_H

#include <stdint.h>

#include "ctlfile/sys_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t ini_sysinfo_read_and_check(void* ctx, int32_t upgrade, ini_sysinfo2* sysinfo);
int32_t ini_sysinfo_adjust_global_ini(void* ctx, const sysinfo_hdr* hdr, const ini_sysinfo2* sysinfo,
                                      uint32_t global_version, uint32_t db_version,
                                      uint32_t pseg_version, uint32_t hpc_node,
                                      uint32_t aux_version, uint32_t rpkg_level, int32_t upgrade);
void ini_other_init_after_sysinfo_read(void* ctx);
void ini_set_secini(uint32_t index, uint32_t value);
void ini_ctl_update_db_version(void* ctx, uint32_t version);
uint32_t ini_get_db_magic(void);
uint32_t ini_get_pmnt_magic(void);
uint64_t ini_get_redo_until_lsn(void);
/* The server key file's bytes for a single-process backup: len holds the
   room of path in and the bytes read out; empty with a USB key. 0, or
   -128 when no key file could be read. */
int32_t ini_sysinfo_get_svrkey_file_for_sbpc(void* ctx, uint8_t* path, uint32_t* len);
void ini_set_sysinfo_load(void);

ZQ_END_DECLS

#endif
