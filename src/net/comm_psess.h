/*
 * The session that an external cipher library's key exchange left in a
 * port: given back to the library that made it when the port is released
 * or reused, so that the library can forget the session's keys.
 */
#ifndef ZIZ_NET_COMM_PSESS_H
#define ZIZ_NET_COMM_PSESS_H

#include "net/comm_port.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Frees the port's external-cipher session through the library of that
   name (kind 1) and clears the handle; with no session, no name, no such
   library or no session-free function nothing happens. */
void comm_port_free_psess(comm_port* port, const char* library_name);

ZQ_END_DECLS

#endif
