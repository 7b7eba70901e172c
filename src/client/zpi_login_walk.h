/* The server walk of a login: the start server from the service status
   table, the rounds over the server list with their bad-server marks and
   the best acceptable server, and the ending when none is acceptable. */
#ifndef ZIZ_CLIENT_ZPI_LOGIN_WALK_H
#define ZIZ_CLIENT_ZPI_LOGIN_WALK_H

#include <stdint.h>

struct zpi_con;

/* The index of the server the walk starts at, from the status table of
   the service named name (marks copied into the connection's list). */
uint32_t zpi_login_start_server(struct zpi_con* con, const char* name);
/* Walks the connection's list from start: 0 or 1 logged in, 99 a
   challenge, -1 with a diagnostic. name keys the status table. */
int32_t zpi_login_walk(struct zpi_con* con, const char* name, uint32_t start);
/* The steps after a login to one server: 0, 1 with warnings, or -1. */
int32_t zpi_login_post(struct zpi_con* con);

#endif
