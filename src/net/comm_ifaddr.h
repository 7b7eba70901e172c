/*
 * Machine-level network facts for a host and the peer-address slot:
 * whether an interface runs, this machine's MAC addresses and a peer's
 * (from the ARP cache or its table file), the interface of an address, the
 * Internet checksum and a link check by ICMP echo.
 */
#ifndef ZIZ_NET_COMM_IFADDR_H
#define ZIZ_NET_COMM_IFADDR_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

#include "net/comm_port.h"

ZQ_BEGIN_DECLS

#define COMM_MAC_ENTRY_LEN 65
#define COMM_IFNAME_LEN 16

int32_t comm_net_check(const char* pattern);
/* out: max entries of COMM_MAC_ENTRY_LEN bytes. */
int32_t comm_get_mac(int32_t max, char* out);
int32_t comm_get_mac_ex(int32_t max, char* out, int32_t kind);
/* name_out: COMM_IFNAME_LEN + 1 bytes. 0, or -1. */
int32_t zq_vio_get_eth_name_by_ip(const char* address, char* name_out, int32_t* exact_out);
void zq_vio_get_mac(zq_vio* vio);
void zq_vio_inet_ntoa(uint32_t address, char* out);
uint16_t comm_icmp_checksum(const uint8_t* data, uint32_t length);
int32_t comm_self_link_check(uint32_t timeout_ms, const char* host);

ZQ_END_DECLS

#ifdef __cplusplus
#include <stdio.h>

namespace ziz::net {

/* The MAC text of address in one line of the ARP table (fgets form, the
   newline kept): the 17 characters that start two before the line's first
   ':', when the line starts with the address and a blank. out: 18 bytes. */
bool arp_line_mac(const char* line, const char* address, char* out);
/* The same over the table, its heading line skipped, read with fgets into
   1,024-byte lines. */
bool arp_table_mac(FILE* table, const char* address, char* out);

}  // namespace ziz::net
#endif

#endif
