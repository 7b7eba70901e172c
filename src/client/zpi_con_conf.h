/* A connection's copy of the client settings: taken from the module when
   the connection is made, overridden by the settings of the service it logs
   in to, and taken again when it logs out. */
#ifndef ZIZ_CLIENT_ZPI_CON_CONF_H
#define ZIZ_CLIENT_ZPI_CON_CONF_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_con;
struct conf_svc_node;

/* Applies every setting the service's section gives (a field at its unset
   value is left alone); nothing for a node without settings. */
void zpi_set_svc_conf(const struct conf_svc_node* node, struct zpi_con* con);
/* The module's settings into the connection. */
void zpi_init_svc_conf(struct zpi_con* con);
/* Code pages and languages from the environment again, the primary
   session's port back to 5236, and the module's settings. */
void zpi_reset_svc_conf(struct zpi_con* con);
/* The server's COMPATIBLE_MODE until login reads it: 0. */
void zpi_init_svr_ini(struct zpi_con* con);

ZQ_END_DECLS

#endif
