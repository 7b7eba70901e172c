/*
 * What the two halves of reliable UDP share inside the transport: the
 * port around a transport handle and the host comparison of the
 * negotiation.
 */
#ifndef ZIZ_NET_VIOUDP_LOW_H
#define ZIZ_NET_VIOUDP_LOW_H

#include <sys/socket.h>

#include "net/comm_port.h"

namespace ziz::net::udp {

/* The port whose transport handle vio is. */
comm_port* port_of(zq_vio* vio);
/* Whether two socket addresses name the same host (ports aside). */
bool same_host(const sockaddr* a, const sockaddr* b);

}  // namespace ziz::net::udp

#endif
