/* Internal steps of the client port shared by the connection code: closing
   the standby session and waiting until the TCP-detect thread has let a port
   go. The calls themselves are declared with the records in zpi_con.h. */
#ifndef ZIZ_CLIENT_ZPI_PORT_H
#define ZIZ_CLIENT_ZPI_PORT_H

#include "client/zpi_con.h"

/* Disconnects and releases the standby's port, then frees the standby
   session record with its key wiped. The pointer is cleared. */
void zpi_close_standby(zpi_con* con);

/* Returns once the TCP-detect thread no longer holds the port, looking
   again every millisecond. */
void zpi_port_wait_detect(zpi_port* port);

#endif
