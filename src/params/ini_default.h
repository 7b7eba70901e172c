/* The default value of every parameter, stored into a value record before a
   parameter file is read: constants from the table, values derived from
   the page size and the archive's Raft members, the security group that the
   database's own settings override, and the values of a ZPC role. */
#ifndef ZIZ_PARAMS_INI_DEFAULT_H
#define ZIZ_PARAMS_INI_DEFAULT_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Set once the database's stored security settings were applied; the
   defaults then leave the security group alone. */
extern uint32_t global_sysinfo_load;

void ini_set_default_value_low(ini_info* info, uint32_t zpc_mode);
void ini_set_default_value(void* ctx, ini_info* info);
void ini_set_default_value_for_init(void* ctx);

/* The archive configuration's Raft member count (low 16 bits); 0 until the
   archive configuration registers it. */
uint32_t ini_arch_raft_cnt(void);
void ini_arch_raft_cnt_register(uint32_t count);

ZQ_END_DECLS

#endif
