/* Keeping a session alive across a lost or moved server: the test that
   reads an answer for a role change, a switch request or a redirect by
   error, the failover walk over the connection's server list, the
   redirect to a named server, and the helpers that mark a connection
   dead. */
#ifndef ZIZ_CLIENT_ZPI_FAILOVER_H
#define ZIZ_CLIENT_ZPI_FAILOVER_H

#include <stdint.h>

#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Work area of an option-block or error text, NUL included. */
#define ZPI_SWITCH_TEXT_SIZE 4097

/* 1 when failover must run after the answer in buf, which the session of
   svr_index gave. Records a switch request or a redirect target. */
int32_t zpi_stat_need_swich(zpi_con* con, int32_t svr_index, const msgbuf* buf);
/* The failover walk, without the exchange lock: -70065 or -70066. */
int32_t zpi_comm_switch(zpi_con* con);
/* With the exchange lock held: 70000, 70015 or a negative code. */
int32_t zpi_redirect_con_if_necessary(zpi_con* con);

/* Every statement of the connection gets a server statement on the new
   primary, its own cursor name sent again, and the prepared ones are
   prepared there again: 70000, -70019 when the server is lost, or the
   failure to get a message buffer. */
int32_t zpi_rebuild_stmt(zpi_con* con);
/* One statement's new server statement and cursor name: 70000 or a
   negative code. */
int32_t zpi_rebuild_stmt_low(zpi_con* con, struct zpi_stmt* stmt, msgbuf* buf);

void zpi_disconn_low(zpi_con* con);
void zpi_set_port_alive_false(zpi_con* con);
void zpi_disconn(zpi_con* con);
int32_t zpi_retcode_is_net_error(int32_t code);

ZQ_END_DECLS

#endif
