/* How the host-file layer reaches the client service file. Its reader
   belongs to the session layer, which the host files may not call, so the
   client installs its look-up here when it starts; a process that never
   starts the client has none, and then no service is known. */
#ifndef ZIZ_COMMON_SVC_LOOKUP_H
#define ZIZ_COMMON_SVC_LOOKUP_H

#include <stdint.h>

namespace ziz_common {

/* Receives the server list of one service ("host[:port],..."). */
using svc_servers_each_fn = void (*)(void* arg, const char* servers);

/* Calls each for every service of the file named name (without case) and
   answers how many there were. */
using svc_servers_lookup_fn = int32_t (*)(const char* name, svc_servers_each_fn each, void* arg);

/* Installs (or, with null, removes) the look-up. */
void svc_servers_lookup_install(svc_servers_lookup_fn fn);

/* The installed look-up's answer; 0 without one. */
int32_t svc_servers_lookup(const char* name, svc_servers_each_fn each, void* arg);

}  // namespace ziz_common

#endif
