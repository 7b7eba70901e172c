/* Installs the client's service-file look-up for the host files, which
   may not call the session layer themselves. */
#ifndef ZIZ_CLIENT_SVC_LOOKUP_H
#define ZIZ_CLIENT_SVC_LOOKUP_H

void zpi_svc_lookup_install(void);

#endif
