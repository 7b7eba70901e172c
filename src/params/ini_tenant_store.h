/* The process-wide store of tenant records and their parameter value
   nodes, the session environment's tenant, and the parameters a tenant may
   not hold values of its own for. The host fills and clears the values;
   the getters read them through the environment. */
#ifndef ZIZ_PARAMS_INI_TENANT_STORE_H
#define ZIZ_PARAMS_INI_TENANT_STORE_H

#include <stdint.h>

#include "os/mutex.h"
#include "params/ini_tenant.h"
#include <zizorevu/zq_cfg_host.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define TENANT_INI_CELLS 4096
#define TENANT_INI_TEXT_MAX (TENANT_INI_TEXT_SIZE - 1)

typedef struct tenant_ini_info {
    uint32_t inited;
    void* memobj; /* unused: records and nodes come from the process heap */
    os_mutex2 lock;
    uint32_t count;
    tenant_ini* first;
    tenant_ini* last;
    tenant_ini** hash; /* TENANT_INI_CELLS chains through hash_next */
} tenant_ini_info;

int32_t ini_tenant_sys_init(void* ctx);
void ini_tenant_sys_deinit(void* ctx);
tenant_ini_info* ini_tenant_sys_get(void);
void ini_tenant_sys_enter(void);
void ini_tenant_sys_leave(void);
tenant_ini* ini_find_tenant_ini_low(uint32_t id);
tenant_ini* ini_find_tenant_ini(uint32_t id);
tenant_ini* ini_tenant_ini_allc(void* ctx, uint32_t id);
int32_t ini_tenant_ini_add(tenant_ini* record);
int32_t ini_tenant_ini_remove(tenant_ini* record);
tenant_ini* ini_find_tenant_ini_with_alloc(void* ctx, uint32_t id, int32_t* code);
void ini_tenant_ini_free(void* ctx, tenant_ini* record, int32_t not_listed);
tenant_ini* ini_tenant_ini_cpy(void* ctx, tenant_ini* record);

void ini_tenant_enter(tenant_ini* record);
void ini_tenant_leave(tenant_ini* record);
void ini_tenant_mutex_create(tenant_ini* record);
void ini_tenant_mutex_free(tenant_ini* record);
tenant_ini_node* ini_find_tenant_ini_node_low(void* ctx, uint32_t number, uint32_t list_kind,
                                              tenant_ini* record);
tenant_ini_node* ini_find_tenant_ini_node(void* ctx, uint32_t number, uint32_t list_kind,
                                          tenant_ini* record);
tenant_ini_node* ini_tenant_ini_node_allc(void* ctx, uint32_t number, uint16_t value_kind,
                                          uint32_t list_kind, const void* value, uint16_t owner);
tenant_ini_node* ini_tenant_ini_node_cpy_with_allc(void* ctx, const tenant_ini_node* node);
int32_t ini_tenant_ini_node_add_low(tenant_ini* record, tenant_ini_node* node);
int32_t ini_tenant_ini_node_remove_low(void* ctx, tenant_ini* record, tenant_ini_node* node,
                                       int32_t free_it);
void ini_tenant_ini_node_free_low(void* ctx, tenant_ini_node* node);
void ini_tenant_ini_node_free(void* ctx, tenant_ini* record, tenant_ini_node* node);
tenant_ini_node* ini_tenant_mod_ini_mem(void* ctx, uint32_t number, uint16_t value_kind,
                                        uint32_t list_kind, const void* value, tenant_ini* record);
tenant_ini_node* ini_tenant_clear_ini_mem(void* ctx, uint32_t number, uint32_t list_kind,
                                          tenant_ini* record);

tenant_ini* ini_zqenv_attr_get_tenant_ini(void* env);
void ini_zqenv_attr_set_tenant_ini(void* env, uint32_t id);
void ini_zqenv_attr_reset_sess(void* env);
/* Stores the session in the environment; on a ZPC master with tenancy on,
   the environment's tenant follows the session's login. */
void ini_zqenv_attr_set_sess(void* env, zq_cfg_sess* sess);

int32_t ini_is_zpc_tenant_forbid_ini(uint32_t number);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_params {
/* The environment's tenant node for the parameter, copied under the
   record's lock so that a reader never sees a value half rewritten nor a
   node freed under it; false when there is none. */
bool tenant_node_copy(void* ctx, uint32_t number, uint32_t list_kind, tenant_ini_node* out);
} // namespace ziz_params
#endif

#endif
