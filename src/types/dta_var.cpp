/* The data-module settings record and its getters. A getter answers the
   process-wide word, or, for a session of the MP instance of a ZPC cluster
   with per-tenant parameters on, the session tenant's own value of the
   parameter behind the word. */
#include "types/dta_var.h"

#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace {

/* A session's settings are its tenant's only in the MP instance of a ZPC
   cluster that keeps parameters per tenant. */
bool per_tenant(void* session)
{
    return session != nullptr && is_zpc_mp() != 0 && ini_get_zpc_tenancy() != 0;
}

uint32_t tenant_or(void* session, uint32_t number, uint32_t word)
{
    return per_tenant(session) ? ini_get_value2(session, number) : word;
}

}  // namespace

extern "C" {

dta_var global_dta_var = {1000, 8912, 0, 1024, 1024, 1, 0, {0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0};
uint32_t ntype_non_varchar2_len = 500;

void dta_dll_var_init(uint32_t bdta_size, uint32_t host_word, uint32_t blank_pad_mode,
                      uint32_t str_len_limit, uint32_t case_sensitive, uint32_t fold_family,
                      uint32_t coldata_pool_size, uint32_t db_time_zone, uint32_t compatible_mode,
                      uint32_t double_mode, uint32_t space_compare_mode,
                      uint32_t my_fault_tolerant, uint32_t float_mode)
{
    dta_var& v = global_dta_var;
    v.bdta_size = bdta_size;
    v.host_word = host_word;
    v.blank_pad_mode = blank_pad_mode;
    v.str_len_limit = str_len_limit;
    v.str_len_limit2 = str_len_limit < DTA_STR_LEN_LIMIT2_MAX ? str_len_limit : DTA_STR_LEN_LIMIT2_MAX;
    v.case_sensitive = case_sensitive;
    v.fold_family = static_cast<uint8_t>(fold_family);
    v.coldata_pool_size = coldata_pool_size;
    v.db_time_zone = static_cast<uint16_t>(db_time_zone);
    v.compatible_mode = compatible_mode;
    v.double_mode = double_mode;
    v.space_compare_mode = space_compare_mode;
    v.my_fault_tolerant = my_fault_tolerant;
    v.float_mode = float_mode;
}

uint32_t dta_var_get_bdta_size(void* session)
{
    return tenant_or(session, INI_PARA_BDTA_SIZE, global_dta_var.bdta_size);
}

uint32_t dta_var_get_colbdta_pool_size(void* session)
{
    return tenant_or(session, INI_PARA_COLDATA_POOL_SIZE, global_dta_var.coldata_pool_size);
}

uint32_t dta_var_get_compatible_mode(void* session)
{
    return tenant_or(session, INI_PARA_COMPATIBLE_MODE, global_dta_var.compatible_mode);
}

uint32_t dta_var_get_double_mode(void* session)
{
    return tenant_or(session, INI_PARA_DOUBLE_MODE, global_dta_var.double_mode);
}

uint32_t dta_var_get_space_compare_mode(void* session)
{
    return tenant_or(session, INI_PARA_SPACE_COMPARE_MODE, global_dta_var.space_compare_mode);
}

uint32_t dta_var_get_my_fault_tolerant(void* session)
{
    if (per_tenant(session))
        return static_cast<uint32_t>(ini_is_mysql_fault_tolerant_tenant(session));
    return global_dta_var.my_fault_tolerant;
}

uint32_t dta_var_get_float_mode(void* session)
{
    return tenant_or(session, INI_PARA_FLOAT_MODE, global_dta_var.float_mode);
}

}  // extern "C"
