/* The values a tenant of a ZPC master keeps of its own: its record with the
   lists of file-image and live values, and the look-up of one value for a
   session environment. The host fills and clears the records; the getters
   of the parameter table consult them. */
#ifndef ZIZ_PARAMS_INI_TENANT_H
#define ZIZ_PARAMS_INI_TENANT_H

#include <stdint.h>

#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define TENANT_INI_VALUE_U32 0
#define TENANT_INI_VALUE_F64 1
#define TENANT_INI_VALUE_TEXT 2
#define TENANT_INI_LIST_FILE 1
#define TENANT_INI_LIST_LIVE 2
#define TENANT_INI_TEXT_SIZE 258

typedef struct tenant_ini_node {
    uint32_t para_no;
    uint16_t value_kind;
    uint32_t list_kind;
    int64_t int_value;
    double real_value;
    char str_value[TENANT_INI_TEXT_SIZE];
    uint16_t tenant_id;
    struct tenant_ini_node* hash_next;
    struct tenant_ini_node* prev;
    struct tenant_ini_node* next;
} tenant_ini_node;

typedef struct tenant_ini_lst {
    uint32_t count;
    tenant_ini_node* first;
    tenant_ini_node* last;
} tenant_ini_lst;

typedef struct tenant_ini {
    uint16_t tenant_id;
    os_mutex2 lock;
    tenant_ini_lst file_lst;
    tenant_ini_lst live_lst;
    void* file_hash;
    void* live_hash;
    struct tenant_ini* hash_next;
    struct tenant_ini* prev;
    struct tenant_ini* next;
} tenant_ini;

/* The node of the environment's tenant for the parameter in the list asked
   for (1 file image, 2 live), or NULL. A node of another tenant is passed
   over. */
tenant_ini_node* ini_zqenv_attr_get_tenant_ini_node(void* ctx, uint32_t number,
                                                    uint32_t list_kind);

ZQ_END_DECLS

#endif
