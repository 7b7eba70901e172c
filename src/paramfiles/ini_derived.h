/* Parameters kept in a second, usable form beside their text: the
   excluded database names, the five HA check addresses, the host's list of
   parameters forbidden in a RAC setting; and small predicates on single
   parameters. */
#ifndef ZIZ_PARAMFILES_INI_DERIVED_H
#define ZIZ_PARAMFILES_INI_DERIVED_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define INI_EXCLUDE_NAME_MAX 128

typedef struct ini_db_name_node {
    char* name;
    struct ini_db_name_node* prev;
    struct ini_db_name_node* next;
} ini_db_name_node;

typedef struct ini_db_name_lst {
    uint32_t count;
    ini_db_name_node* first;
    ini_db_name_node* last;
} ini_db_name_lst;

extern ini_db_name_lst global_exclude_db_name;
extern uint32_t global_ex_dbname_inited;
extern uint16_t ini_rac_forbid_count;
extern const uint32_t* ini_rac_forbid_arr;

/* 0, or -503 when a name could not be allocated (the list keeps what it
   had and stays consistent). */
int32_t ini_exclude_db_name_calc(const char* text);
ini_db_name_lst* ini_get_exclude_db_name(void);
void ini_get_exclude_db_name_deinit(void);
int32_t is_exclude_db_name(const char* name);

int32_t ini_ha_inst_check_ip_set(ini_info* record, const char* text);
void ini_ha_inst_check_ip_get(uint32_t slot, char* out);
void ini_ha_inst_check_ip_to_str(char* out);

void ini_rac_forbid_set(uint32_t count, const uint32_t* array);
int32_t ini_rac_forbid_ini(uint32_t number);

int32_t ini_index_invalid_for_sp(uint32_t number);
int32_t ini_enable_monitor_sync_event(void);
uint32_t ini_get_async_suspend_timeout(void* ctx);
int32_t ini_set_mem_leak_check(void* ctx, uint32_t number, uint32_t value);

ZQ_END_DECLS

#endif
