/*
 * The PROXY protocol (versions 1 and 2) that a load balancer may put in
 * front of an accepted stream: the stream receive hands it the bytes read
 * so far while a header is expected, and it removes the header and keeps
 * the real client address in the port.
 */
#ifndef ZIZ_NET_PROXY_PROTO_H
#define ZIZ_NET_PROXY_PROTO_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"
#include "os/mem_obj.h"

ZQ_BEGIN_DECLS

/* The signature that opens a version-2 header. */
extern const uint8_t v2_sig[12];
/* Longest version-1 line, CR LF included. */
#define COMM_PROXY_V1_MAX 107

/* comm_proxy_get_version answers. */
#define COMM_PROXY_VER_NONE 0
#define COMM_PROXY_VER_MORE 1
#define COMM_PROXY_VER_1 2
#define COMM_PROXY_VER_2 3

/* 0 handled or none (the PROXY state is then 2 and *length_inout counts
   the bytes after the header, moved to the start of buf), 1 more bytes
   needed, -1 malformed. */
int32_t comm_proxy_protocol(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint8_t* buf,
                            uint32_t* length_inout);
int32_t comm_proxy_get_version(const uint8_t* buf, uint32_t length);
int32_t comm_proxy_version1(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint8_t* buf,
                            uint32_t* length_inout);
int32_t comm_proxy_version2(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint8_t* buf,
                            uint32_t* length_inout);

ZQ_END_DECLS

#endif
