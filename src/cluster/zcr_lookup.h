/* The configuration service's look-ups in the cluster registry: the host
   and port of this node's storage server, and this node's place in its
   database group, both through the registry's version-3 readers. */
#ifndef ZIZ_CLUSTER_ZCR_LOOKUP_H
#define ZIZ_CLUSTER_ZCR_LOOKUP_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

int32_t cfg_get_asm_host_from_zcr(void* ctx, const char* instance_name, uint16_t endpoint_index,
                                  int32_t* asm_configured, char* host, int16_t* port, char* message, int32_t* code);
int32_t cfg_get_db_from_zcr_by_instname(const char* instance_name, int16_t* endpoint_count, int16_t* position,
                                        char* message, int32_t* code);

ZQ_END_DECLS

#endif
