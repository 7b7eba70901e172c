/* Server lists and address resolution: turns a login target (a service of
   the service file, a host name or an address, with or without a port)
   into a connection's server list, keeps the module's service definitions
   in step with the service file, and holds the named IPv6 zone-id adapters
   that the TCP transport uses for link-local servers of each service. */
#ifndef ZIZ_CLIENT_ZPI_SVR_LIST_H
#define ZIZ_CLIENT_ZPI_SVR_LIST_H

#include <stdint.h>

#include "client/module.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct comm_zid_adapt;
struct conf_svc_node;
struct zpi_con;
struct zq_hash_table;

#define ZPI_EC_INVALID_CONF_VAL (-70064)
/* A server text without a port. */
#define ZPI_IP_PORT_NONE 0xFFFF
/* Longest host of a server text, and the most digits of its port. */
#define ZPI_IP_HOST_MAX 64
#define ZPI_IP_PORT_DIGITS 5
/* The servers a heap list grows by when it is full. */
#define ZPI_IP_LST_STEP 2

/* Appends one server: 70000, or -70017 with the list unchanged. A port of
   ZPI_IP_PORT_NONE becomes default_port. */
int32_t zpi_set_ip_info(zpi_ip_lst* list, const char* host, uint16_t port, uint16_t default_port);

/* Parses one server text of length bytes (it ends earlier at a NUL):
   "host", "host:port", "[host]" or "[host]:port". host receives at most 64
   characters and a NUL (ZPI_IP_HOST_SIZE bytes), port the number or
   ZPI_IP_PORT_NONE. 70000 or -70064. */
int32_t zpi_resolve_ip_port(const char* text, uint32_t length, char* host, uint16_t* port);

/* Appends every server of the node's comma-separated server text; a
   trailing comma ends the list. 70000, or the first failing server's
   error with the list as it was before the call. */
int32_t zpi_deal_conf_ip_strs(zpi_ip_lst* list, const struct conf_svc_node* node,
                              uint16_t default_port);

/* The module's service definition named name (any case), or NULL. The
   caller holds the service list's read lock. */
struct conf_svc_node* zpi_find_conf_svc_node(const char* name);

/* Fills the list from a login target. On success (70000) the service list
   stays read-locked: *token is the lock to release (os_rwlock_s_unlock)
   once the caller is done with *node, the service found or NULL. On
   failure the lock is already released. */
int32_t zpi_resolve_svc_name(zpi_ip_lst* list, const char* text, uint16_t default_port,
                             os_rwlock** token, struct conf_svc_node** node);

/* Empties the list: the inline pair again, count 0, capacity 2, marks 0,
   no name. A zeroed list may be given too. */
void zpi_reset_con_svc(zpi_ip_lst* list);

/* Re-reads the service file when its modification time changed since it
   was last read, and answers the service list's lock, read-locked. */
os_rwlock* zpi_refresh_cfg_val(void);

/* The tables that a service's own settings give the module: its keyword
   list and its zone-id adapter, replaced at start-up and rebuilt in place
   at a refresh (rebuild 1), so that an adapter a connection holds stays
   valid. A node without settings gives nothing. */
void zpi_mdl_apply_svc_node(const struct conf_svc_node* node, int32_t rebuild);

/* Named zone-id adapters. A flag of 2 takes the module's IPV6_ZID_FLAG.
   An adapter of that name is rebuilt in place when replace is 0, and
   replaced by a new one otherwise. 1 when set or rebuilt; 0 when no new
   adapter could be built (no zone, no memory): nothing changed. Adapters
   change only at start-up and, under the service list's write lock, at a
   refresh. */
int32_t zpi_mdl_set_zid_adapt(const char* name, const char* zones, int32_t flag, int32_t replace);
/* The connection's own per-service adapter, else the module's adapter of
   the connection's list name, else NULL. Call with the service list
   read-locked; an adapter stays valid until shut-down. */
struct comm_zid_adapt* zpi_mdl_get_zid_adapt(struct zpi_con* con);
/* Not found: 1 and *found 0. Found: *found 1, and with remove 1 it is
   unlinked and freed (answer 1), else left (answer 0). */
int32_t zpi_free_zid_adapt(const char* name, int32_t* found, int32_t remove);
void zpi_free_zid_adapt_all(void);

/* The keyword table of the connection: its own service's, else the
   module's list of its list name, else the client-wide one; 1 with *table
   set, 0 when there is none. A module table is read with the service list
   read-locked: a refresh replaces them. */
int32_t zpi_mdl_get_enable_keyword_replace(struct zpi_con* con, struct zq_hash_table** table);

ZQ_END_DECLS

#endif
