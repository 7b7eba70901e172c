/*
 * LDAP password checks: the OpenLDAP client library loaded by name, one
 * directory session with protocol version 3 and StartTLS always, and a
 * simple bind per check. An empty name or password is refused before the
 * bind: the directory would take it as an anonymous, unauthenticated bind.
 */
#include "net/vio_ldap.h"

#include <stdlib.h>
#include <string.h>

#include <array>

#include "base/console.h"
#include "base/dlload.h"
#include "base/event_log.h"
#include "net/dl_binding.h"

namespace {

// Loads the LDAP client library, keeps one directory session for the process and checks a password
// by binding with it. vio_ldap_init must succeed before zq_ldap_auth_ssl can accept anyone, and
// vio_ldap_destroy ends the session and unloads the library. The function table and the session
// are shared globals without a lock here, so callers must keep these calls from overlapping.
constexpr int kOptProtocolVersion = 17;

// Each function field carries the name of its library symbol, because VIO_BIND uses the field name
// for the lookup.
struct ldap_lib {
    void* handle;
    void* (*ldap_init)(const char*, int);
    void* (*ldap_open)(const char*, int);
    int (*ldap_bind_s)(void*, const char*, const char*, int);
    int (*ldap_simple_bind_s)(void*, const char*, const char*);
    int (*ldap_sasl_bind_s)(void*, const char*, const char*, vio_ldap_berval*, void**, void**,
                            vio_ldap_berval**);
    int (*ldap_unbind)(void*);
    int (*ldap_set_option)(void*, int, const void*);
    int (*ldap_start_tls_s)(void*, void**, void**);
};

#define VIO_BIND(field) {#field, offsetof(ldap_lib, field)}
constexpr std::array<ziz::net::DlBinding, 8> kLdapBindings = {{
    VIO_BIND(ldap_init),
    VIO_BIND(ldap_open),
    VIO_BIND(ldap_bind_s),
    VIO_BIND(ldap_simple_bind_s),
    VIO_BIND(ldap_sasl_bind_s),
    VIO_BIND(ldap_unbind),
    VIO_BIND(ldap_set_option),
    VIO_BIND(ldap_start_tls_s),
}};
#undef VIO_BIND

// Allocated on the first load. A table whose handle is null has no usable functions, so both are
// tested.
ldap_lib* g_ldap_lib = nullptr;
void* ld = nullptr;

}  // namespace

extern "C" {

// Returns 1 when the library is ready and 0 otherwise. After a failure the empty table stays
// allocated, and a later call reuses it for another try.
int32_t vio_load_ldap_lib(void)
{
    if (g_ldap_lib != nullptr && g_ldap_lib->handle != nullptr)
        return 1;
    if (g_ldap_lib == nullptr) {
        g_ldap_lib = static_cast<ldap_lib*>(calloc(1, sizeof(ldap_lib)));
        if (g_ldap_lib == nullptr)
            return 0;
    }
    void* h = zq_dlopen2("libldap.so");
    if (h == nullptr) {
        elog_report_dlerror("libldap.so");
        return 0;
    }
    for (const ziz::net::DlBinding& b : kLdapBindings) {
        void* fn = zq_dlsym(h, b.name);
        if (fn == nullptr) {
            zq_dlclose(h);
            *g_ldap_lib = ldap_lib{};
            return 0;
        }
        memcpy(reinterpret_cast<char*>(g_ldap_lib) + b.offset, &fn, sizeof fn);
    }
    // Set last, since a non-null handle is what marks the table as complete.
    g_ldap_lib->handle = h;
    return 1;
}

// An empty or null host returns 0 without opening a session; password checks are then refused
// because ld stays null.
int32_t vio_ldap_init(const char* host)
{
    if (host == nullptr || host[0] == '\0')
        return 0;
    if (vio_load_ldap_lib() != 1) {
        aq_printf_inner("zq ldap load library failed.\n");
        return VIO_LDAP_AUTH_FAILED;
    }
    // An existing session is reused, so a different host takes effect only after vio_ldap_destroy.
    if (ld == nullptr)
        ld = g_ldap_lib->ldap_open(host, VIO_LDAP_PORT);
    if (ld == nullptr) {
        aq_printf_inner("zq ldap open failed.\n");
        return VIO_LDAP_AUTH_FAILED;
    }
    const int version = 3;
    int rc = g_ldap_lib->ldap_set_option(ld, kOptProtocolVersion, &version);
    if (rc != 0) {
        aq_printf_inner("ldap set option of protocol version3 failed with 0x%x./n",
                        static_cast<unsigned>(rc));
        return VIO_LDAP_AUTH_FAILED;
    }
    aq_printf_inner("Please input the password of LDAP key file.\n");
    rc = g_ldap_lib->ldap_start_tls_s(ld, nullptr, nullptr);
    if (rc != 0) {
        aq_printf_inner("ldap start tls failed with 0x%x.\n", static_cast<unsigned>(rc));
        // A session without TLS must not carry a password later.
        g_ldap_lib->ldap_unbind(ld);
        ld = nullptr;
        return VIO_LDAP_AUTH_FAILED;
    }
    return 0;
}

// Returns 0 only when the directory accepts the bind; a missing session, empty input and a
// rejected bind all give the same failure code.
int32_t zq_ldap_auth_ssl(const char* dn, const char* password)
{
    if (ld == nullptr || g_ldap_lib == nullptr || g_ldap_lib->handle == nullptr)
        return VIO_LDAP_AUTH_FAILED;
    if (dn == nullptr || dn[0] == '\0' || password == nullptr || password[0] == '\0')
        return VIO_LDAP_AUTH_FAILED;
    // The password travels as a counted value, and the null mechanism in the call below selects a
    // simple bind. The cast only satisfies the field's type.
    vio_ldap_berval cred{strlen(password), const_cast<char*>(password)};
    const int rc = g_ldap_lib->ldap_sasl_bind_s(ld, dn, nullptr, &cred, nullptr, nullptr, nullptr);
    if (rc != 0) {
        aq_printf_inner("ldap bind failed with 0x%x.\n", static_cast<unsigned>(rc));
        return VIO_LDAP_AUTH_FAILED;
    }
    return 0;
}

// The order matters: the unbind needs the library, and the handle is read from the table before
// the table is freed. Clearing both globals lets vio_ldap_init start afresh.
void vio_ldap_destroy(void)
{
    if (g_ldap_lib == nullptr)
        return;
    if (g_ldap_lib->handle != nullptr) {
        if (ld != nullptr)
            g_ldap_lib->ldap_unbind(ld);
        zq_dlclose(g_ldap_lib->handle);
    }
    free(g_ldap_lib);
    g_ldap_lib = nullptr;
    ld = nullptr;
}

}  // extern "C"
