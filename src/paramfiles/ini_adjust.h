/* Parameters that cannot be taken as read: the parallel policy reconciled
   with the cluster and file settings, the event log's error codes from
   ELOG_ERR_ARR, the pseudo-column names, and the parameters tied to the
   compatibility mode after a ZPC instance took its master's values. */
#ifndef ZIZ_PARAMFILES_INI_ADJUST_H
#define ZIZ_PARAMFILES_INI_ADJUST_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define INI_ELOG_ERR_ARR_MAX 75
#define INI_PSEUDO_NAME_MAX 128

int32_t ini_adjust_parallel_policy_value(ini_info* record);
void ini_zpc_adjust_related_param_value(void* ctx);
int32_t ini_elog_err_arr_init(void* ctx, const char* text);
void ini_set_pseudo_trxid_name(void* ctx, ini_info* record, const char* name);
void ini_set_pseudo_phyrowid_name(void* ctx, ini_info* record, const char* name);

ZQ_END_DECLS

#endif
