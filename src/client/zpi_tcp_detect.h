/* TCP detection: one background thread per process takes the ports whose
   exchanges timed out, probes each port's server with a fresh connection
   and disconnects the ports of a server that no longer answers (or of a
   port that waited too often), so that the blocked exchange fails at once
   instead of when the operating system gives up. */
#ifndef ZIZ_CLIENT_ZPI_TCP_DETECT_H
#define ZIZ_CLIENT_ZPI_TCP_DETECT_H

#include <stdint.h>

#include "client/module.h"
#include "client/zpi_con.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Buckets of the server table. */
#define ZPI_TCP_DETECT_BUCKETS 500
/* The thread's wait for work, which also bounds how long a stop request
   waits to be seen. */
#define ZPI_TCP_DETECT_WAIT_MS 5000
/* Connect time-out of a probe. */
#define ZPI_TCP_DETECT_PROBE_MS 1000
/* A good probe at most this many seconds old is trusted. */
#define ZPI_TCP_DETECT_PROBE_AGE 15
/* Registry states. */
#define ZPI_TCP_DETECT_STOPPED 0
#define ZPI_TCP_DETECT_RUNNING 1
#define ZPI_TCP_DETECT_STOPPING 2

/* One server that ports have waited on. Entries stay until the registry is
   freed at shut-down. */
typedef struct zpi_tcp_detect_svr {
    char host[ZPI_IP_HOST_SIZE];
    uint16_t port;
    int64_t probe_time; /* seconds of the last good probe; 0 for none */
    uint32_t n_ports;
    zpi_port* first;
    zpi_port* last;
    struct zpi_tcp_detect_svr* prev;
    struct zpi_tcp_detect_svr* next;
    struct zpi_tcp_detect_svr* hash_next;
} zpi_tcp_detect_svr;

/* Starts the thread once per process when detection is on; called under
   the module service mutex. Without memory for the server table nothing
   starts, and a later call tries again. */
void zpi_create_tcp_detect_thread(void);
/* The thread body; its argument is not used. */
void* zpi_tcp_detect_thread(void* argument);
/* Hands a port whose exchange timed out to the thread. Always clears the
   port's error number; registers nothing when detection is off, when this
   process has no thread (a child made by fork) or without memory. A port
   already registered only has its wait counter raised. */
void zpi_add_port_tcp_detect(zpi_port* port);
/* From the server after *cursor (the first server when *cursor is NULL)
   finds the next one with waiting ports and moves its whole waiting list
   to count, first and last; *cursor becomes that server, or NULL when there
   is none. */
void zpi_tcp_detect_get_port(zpi_tcp_detect_info* info, zpi_tcp_detect_svr** cursor,
                             uint32_t* count, zpi_port** first, zpi_port** last);
/* Stops the thread and frees the registry; called by shut-down. In a child
   made by fork only the registry's memory is freed. */
void zpi_destroy_tcp_detect_thread(void);
/* 1 when an exchange on the port timed out (error number 110) on an open
   port whose time-out in that direction (0 receive, 1 send) is set. */
int32_t zpi_need_comm_again(zpi_port* port, uint16_t direction);

ZQ_END_DECLS

#endif
