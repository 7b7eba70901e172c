/* zqthrd.ini: each of the server's 31 thread types bound to a range of
   processor cores, handed out round-robin as the server starts threads
   of that type. */
#ifndef ZIZ_INSTCFG_THRD_CFG_H
#define ZIZ_INSTCFG_THRD_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zq_hash_table;

#define ZQTHD_TYPE_COUNT 31
#define ZQTHD_NAME_SIZE 129
#define ZQTHD_NO_CORE 65535

typedef struct zqthd_cpu_entry {
    char name[ZQTHD_NAME_SIZE];
    uint16_t first;
    uint16_t last;
    uint16_t next;
    struct zqthd_cpu_entry* hash_next;
} zqthd_cpu_entry;

typedef struct zqthd_cpu_cfg_sys {
    struct zq_hash_table* table;
    zqthd_cpu_entry* entries;
    uint16_t n_cpu;
} zqthd_cpu_cfg_sys;

int32_t zqthd_cpu_cfg_sys_init(void* ctx, const char* path);
int32_t zqthd_cpu_cfg_add_value(const char* type, const char* value);
int32_t zqthd_cpu_cfg_set_seq_value(zqthd_cpu_entry* entry, const char* value);
uint16_t zqthd_cpu_cfg_find_seq_next(void* ctx, const char* type);
int32_t zqthd_cpu_cfg_get_by_name(void* ctx, const char* type, int32_t* first, int32_t* last);
zqthd_cpu_entry* zqthd_cpu_cfg_find_hash_node(const char* type);
zqthd_cpu_cfg_sys* zqthd_cpu_cfg_sys_get(void);
void zqthd_cpu_cfg_sys_destory(void* ctx);

ZQ_END_DECLS

#endif
