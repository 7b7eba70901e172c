/*
 * IP address texts: IPv4 and IPv6 checks (with the wildcard patterns that
 * configuration files use), IPv6 normalisation, pattern matching, the IPv4
 * broadcast address and the host:port and '/'-list splitters. Texts only:
 * no name lookup and no sockets. Checks answer 1 or 0.
 */
#ifndef ZIZ_NET_IP_TEXT_H
#define ZIZ_NET_IP_TEXT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Longest IPv6 address part (brackets, zone and prefix length dropped)
   that the checks accept; ipv6_get_raw_ip writes at most that many
   characters and a NUL. */
#define IPV6_RAW_MAX 127
/* One entry of utl_cfg_get_ip_port_str, and the host output of
   utl_cfg_split_ip_port, NUL included. */
#define IP_PORT_ENTRY_SIZE 257
/* Room that ip46_to_ip6 and simple_format_ipv6_str need beyond the length
   of their input text. */
#define IPV6_FORMAT_EXTRA 16

int32_t ip_validate(const char* text);
int32_t ip_validate_ex(const char* text);
int32_t ip46_validate_ex(const char* text);
/* Walks the ':'-separated groups, adding to *groups_out and setting
   *double_colon_inout to 1 at a "::". */
int32_t ipv6_substr(const char* text, int32_t* groups_out, int32_t* double_colon_inout);
int32_t ipv6_validate(const char* text);
/* The address of a valid IPv6 text without brackets, zone and prefix
   length; out holds IPV6_RAW_MAX + 1 bytes. */
int32_t ipv6_get_raw_ip(const char* text, char* out);
/* out holds strlen(text) + IPV6_FORMAT_EXTRA bytes; always 1. */
int32_t ip46_to_ip6(const char* text, char* out);
/* out holds strlen(text) + IPV6_FORMAT_EXTRA bytes. */
int32_t simple_format_ipv6_str(const char* text, char* out, int32_t* length_out);
int32_t ipv6_is_included(const char* text, const char* pattern);
int32_t ipv4_is_included(const char* text, const char* pattern);
int32_t ip_is_included(const char* text, const char* pattern);
int32_t ipv4_addr_split(const char* text, uint8_t* a_out, uint8_t* b_out, uint8_t* c_out,
                        uint8_t* d_out);
/* out holds 16 bytes. */
int32_t ipv4_get_broadcast_address(const char* address, const char* mask, char* out);
/* host_out holds IP_PORT_ENTRY_SIZE bytes; 0 or -803. */
int32_t utl_cfg_split_ip_port(const char* text, char* host_out, uint16_t* port_out);
/* entries_out holds utl_cfg_get_ip_port_num entries of IP_PORT_ENTRY_SIZE
   bytes; a longer entry is cut to IP_PORT_ENTRY_SIZE - 1 characters.
   Answers 0. */
int32_t utl_cfg_get_ip_port_str(const char* text, int32_t* count_out, char* entries_out);
int32_t utl_cfg_get_ip_port_num(const char* text, int32_t* count_out);
int32_t is_ipv4_mapped_ipv6(const uint8_t* bytes);

ZQ_END_DECLS

#endif
