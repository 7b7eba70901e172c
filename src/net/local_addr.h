/*
 * Process-wide network knowledge: the list of this machine's IP addresses
 * (gbl_localhost), which tells configuration checks whether an address
 * names this machine, and the IPv6 zone-id adapters, which hold the
 * interface names to try for a link-local server given without a zone and
 * learn which zone reached which address.
 */
#ifndef ZIZ_NET_LOCAL_ADDR_H
#define ZIZ_NET_LOCAL_ADDR_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"
#include "os/mem_obj.h"
#include "os/mutex.h"

ZQ_BEGIN_DECLS

/* Entry kinds of the local address list. */
#define COMM_LOCAL_IPV6 0
#define COMM_LOCAL_IPV4 1
#define COMM_LOCAL_IP_LEN 68
/* Entries a list starts with and grows by. */
#define COMM_LOCALHOST_STEP 1024
/* Longest text of comm_get_ip_addr_by_hostname, NUL excluded. */
#define COMM_HOST_IP_MAX 64

typedef struct comm_localhost_entry {
    int32_t kind;
    char ip[COMM_LOCAL_IP_LEN];
} comm_localhost_entry;

typedef struct comm_localhost {
    comm_localhost_entry* cur;
    uint32_t cur_count;
    uint32_t cur_cap;
    comm_localhost_entry* next;             /* filled by a refresh */
    uint32_t next_count;
    uint32_t next_cap;
    int32_t ref;                            /* changed atomically */
    os_mutex2 mutex;                        /* readers of cur, and the swap */
} comm_localhost;

extern comm_localhost* gbl_localhost;

/* The adapter record (comm_zid_adapt, comm_zid_node) is the port
   module's, which reads it in the TCP connect. */
extern comm_zid_adapt* global_comm_zid_adapt;

/* Local address list. */
int32_t comm_localhost_init(void);
void comm_localhost_destroy(void);
int32_t comm_get_local_ip_list(void);
int32_t comm_get_local_ip_by_getifaddrs(void);
int32_t comm_get_local_ip_by_getaddrinfo(void);
int32_t comm_localhost_add_ip(int32_t kind, const char* text);
int32_t comm_localhost_extend_buf(void);
int32_t comm_check_local_ipv4(const char* text);
void comm_set_localhost(void);
/* text_out holds COMM_HOST_IP_MAX + 1 bytes; always 0. */
int32_t comm_get_ip_addr_by_hostname(const char* host, char* text_out);
int32_t comm_is_special_local_ip(const char* host);
int32_t comm_is_local_ip(const char* host);

/* Zone ids. Lists of zone ids are arrays of COMM_ZID_MAX entries of
   COMM_ZID_LEN bytes. */
int32_t comm_decode_str_by_seperator(const char* text, char* out, const char* separator);
int32_t zq_vio_get_zid(char* out);
int32_t comm_zid_adapt_get_arr(uint32_t use_interfaces, const char* list, char* out);
comm_zid_adapt* comm_zid_adapt_create(mem_ctx* ctx, uint32_t use_interfaces, const char* list);
void comm_zid_adapt_free(mem_ctx* ctx, comm_zid_adapt* adapter);
comm_zid_adapt* comm_zid_adapt_para_change(mem_ctx* ctx, uint32_t use_interfaces,
                                           const char* list, comm_zid_adapt* adapter);
int32_t comm_global_zid_adapt_init(mem_ctx* ctx, uint32_t use_interfaces, const char* list);
int32_t comm_global_zid_adapt_para_change(mem_ctx* ctx, uint32_t use_interfaces,
                                          const char* list);
void comm_global_zid_adapt_free(mem_ctx* ctx);
comm_zid_adapt* comm_get_zid_adapt(void);
int32_t comm_zid_in_arr(const char* zone_ids, int32_t count, const char* zone);
/* The caller holds the adapter's mutex. */
int32_t comm_search_zid_from_lst_low(comm_zid_adapt* adapter, const char* address,
                                     comm_zid_node** node_out);
/* text_inout holds COMM_ZID_LEN bytes. */
int32_t comm_search_zid_from_lst(comm_zid_adapt* adapter, char* text_inout, const char* address);
/* 0, or -503 when the node cannot be allocated. */
int32_t comm_add_ipv6_zid_lst(mem_ctx* ctx, const char* address, const char* zone,
                              comm_zid_adapt* adapter);

ZQ_END_DECLS

#endif
