/* mp.ini: the MP instances an instance of a ZPC cluster talks to (name,
   host, port, at most nine) and the reconnect time-out, with the message
   form in which the cluster hands the list around. */
#ifndef ZIZ_INSTCFG_MP_CFG_H
#define ZIZ_INSTCFG_MP_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define MP_INST_MAX 9
#define MP_NAME_SIZE 129
#define MP_HOST_SIZE 65
#define MP_TIMEOUT_UNSET 4294967294u
/* The largest message: the head and nine instances at their widest. */
#define MP_MSG_MAX (6 + MP_INST_MAX * (2 + 128 + 2 + 64 + 2))

typedef struct mp_inst {
    char name[MP_NAME_SIZE];
    char host[MP_HOST_SIZE];
    uint16_t port;
} mp_inst;

typedef struct mp_cfg_sys {
    uint32_t reconn_timeout;
    uint16_t n_inst;
    mp_inst insts[MP_INST_MAX];
} mp_cfg_sys;

int32_t mp_cfg_sys_init(void* ctx, const char* path);
int32_t mp_cfg_inst_create(const char* name, const char* file);
int32_t mp_cfg_add_value(const char* key, const char* value);
mp_inst* mp_cfg_get_curr_inst(void);
mp_inst* mp_cfg_find_by_name(const char* name);
mp_inst* mp_cfg_find_by_name_ex(mp_cfg_sys* record, const char* name, int32_t flag);
mp_inst* mp_cfg_get(uint32_t index);
uint32_t mp_cfg_get_reconn_timeout(void);
mp_cfg_sys* mp_cfg_sys_get(void);
int32_t mp_cfg_inst_create2(mp_cfg_sys* record, const char* name, const char* host, uint16_t port);
void mp_cfg_sys_get2(void* ctx, mp_cfg_sys* copy);
int32_t mp_cfg_sys_refresh(void* ctx, const mp_cfg_sys* record, int32_t write);
/* Writes the message into buffer's size bytes (MP_MSG_MAX always
   suffice): its length, or 0 when it does not fit (nothing written past
   size). */
uint32_t mp_cfg_sys_encode(const mp_cfg_sys* record, uint8_t* buffer, uint32_t size);
/* 0, or -6006 for a form that does not fit the record (left unchanged). */
int32_t mp_cfg_sys_decode(mp_cfg_sys* record, const uint8_t* buffer, uint32_t length);
int32_t mp_cfg_ipv6_format(const char* text, uint32_t length, char* target);

ZQ_END_DECLS

#endif
