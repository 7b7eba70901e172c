/*
 * What the two halves of reliable UDP share inside the transport: the
 * port around a transport handle and the host comparison of the
 * negotiation.
 */
#ifndef ZIZ_NET_VIOUDP_LOW_H
#define ZIZ_NET_VIOUDP_LOW_H

#include <stdint.h>
#include <sys/socket.h>

#include "net/comm_port.h"

namespace ziz::net::udp {

/* The port whose transport handle vio is. */
comm_port* port_of(zq_vio* vio);
/* Whether two socket addresses name the same host (ports aside). */
bool same_host(const sockaddr* a, const sockaddr* b);
/* Little-endian 32-bit fields of the segment and negotiation headers. */
inline uint32_t get_le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace ziz::net::udp

#endif
