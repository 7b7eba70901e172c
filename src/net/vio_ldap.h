/*
 * LDAP password checks for a host: libldap bound by name at run time, one
 * process-wide directory session protected by StartTLS, and simple binds of
 * a user's distinguished name and password on it.
 */
#ifndef ZIZ_NET_VIO_LDAP_H
#define ZIZ_NET_VIO_LDAP_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* OpenLDAP's counted octet string, as its bind call takes it. */
typedef struct vio_ldap_berval {
    unsigned long bv_len;
    char* bv_val;
} vio_ldap_berval;

#define VIO_LDAP_PORT 389
#define VIO_LDAP_AUTH_FAILED (-2513)

int32_t vio_load_ldap_lib(void);
int32_t vio_ldap_init(const char* host);
int32_t zq_ldap_auth_ssl(const char* dn, const char* password);
void vio_ldap_destroy(void);

ZQ_END_DECLS

#endif
