/*
 * Kerberos logins over GSSAPI. The MIT library is opened by name; its
 * objects stay opaque. The service name is zqserver at the canonical name
 * of the server's host; lookups go through getaddrinfo and getnameinfo,
 * which, unlike the older resolver calls, may run on many threads.
 */
#include "net/zq_auth.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <array>

#include "base/dlload.h"
#include "base/event_log.h"
#include "base/sys_calls.h"
#include "net/dl_binding.h"

namespace {

using OM_uint32 = uint32_t;

// Carries data both ways. As input it points at memory the caller keeps; as output the library
// allocates the value, which goes back through gss_release_buffer and not free().
struct gss_buffer_desc {
    size_t length;
    void* value;
};

constexpr OM_uint32 kIndefinite = 0xFFFFFFFFu;
constexpr int kCredAccept = 2;

// Filled by symbol name with no type check, so each signature has to match the library's own.
// Every call returns a major status, where 0 means complete, and writes a mechanism code through
// its first argument.
struct krb_lib {
    void* handle;
    // The symbol is a variable and not a function: the lookup yields its address, hence the extra
    // dereference when a name is imported.
    void** gss_nt_service_name;
    OM_uint32 (*gss_import_name)(OM_uint32*, gss_buffer_desc*, void*, void**);
    OM_uint32 (*gss_display_name)(OM_uint32*, void*, gss_buffer_desc*, void**);
    OM_uint32 (*gss_release_name)(OM_uint32*, void**);
    OM_uint32 (*gss_acquire_cred)(OM_uint32*, void*, OM_uint32, void*, int, void**, void**,
                                  OM_uint32*);
    OM_uint32 (*gss_accept_sec_context)(OM_uint32*, void**, void*, gss_buffer_desc*, void*, void**,
                                        void**, gss_buffer_desc*, OM_uint32*, OM_uint32*, void**);
    OM_uint32 (*gss_release_cred)(OM_uint32*, void**);
    OM_uint32 (*gss_delete_sec_context)(OM_uint32*, void**, gss_buffer_desc*);
    OM_uint32 (*gss_release_buffer)(OM_uint32*, gss_buffer_desc*);
    OM_uint32 (*gss_init_sec_context)(OM_uint32*, void*, void**, void*, void*, OM_uint32, OM_uint32,
                                      void*, gss_buffer_desc*, void**, gss_buffer_desc*,
                                      OM_uint32*, OM_uint32*);
    OM_uint32 (*gss_inquire_cred)(OM_uint32*, void*, void**, OM_uint32*, int*, void**);
};

#define VIO_BIND(field) {#field, offsetof(krb_lib, field)}
// Pairs each symbol name with the offset of the member of the same name, so a new function needs
// both a member and an entry here. The handle has no entry because zq_auth_init sets it itself.
constexpr std::array<ziz::net::DlBinding, 11> kKrbBindings = {{
    VIO_BIND(gss_nt_service_name),
    VIO_BIND(gss_import_name),
    VIO_BIND(gss_display_name),
    VIO_BIND(gss_release_name),
    VIO_BIND(gss_acquire_cred),
    VIO_BIND(gss_accept_sec_context),
    VIO_BIND(gss_release_cred),
    VIO_BIND(gss_delete_sec_context),
    VIO_BIND(gss_release_buffer),
    VIO_BIND(gss_init_sec_context),
    VIO_BIND(gss_inquire_cred),
}};
#undef VIO_BIND

// Stays allocated with a null handle after a failed load, which is why loaded() tests both. No
// lock guards it, so zq_auth_init and zq_auth_destroy must not overlap other calls here.
krb_lib* g_krb_lib = nullptr;

bool loaded() { return g_krb_lib != nullptr && g_krb_lib->handle != nullptr; }

/* The imported host-based service name for the host, or none. */
void* import_service(const char* host)
{
    // Exactly large enough for the longest host: sizeof counts 9 for "zqserver" and its
    // terminator, whose place the "@" takes, then 256 for the host and 1 for the new terminator,
    // 266 in all.
    char name[sizeof ZQ_AUTH_SERVICE + ZQ_AUTH_HOST_MAX + 1];
    if (!zq_auth_service_name(host, name, sizeof name))
        return nullptr;
    gss_buffer_desc buf{strlen(name), name};
    OM_uint32 minor = 0;
    void* imported = nullptr;
    if (g_krb_lib->gss_import_name(&minor, &buf, *g_krb_lib->gss_nt_service_name, &imported) != 0)
        return nullptr;
    return imported;
}

// Zeroed memory matters: auth_info_free tells from null pointers and zero flags what a half-built
// record holds.
auth_info* new_info()
{
    return static_cast<auth_info*>(calloc(1, sizeof(auth_info)));
}

}  // namespace

bool zq_auth_service_name(const char* host, char* out, size_t size)
{
    if (host == nullptr || host[0] == '\0')
        return false;
    char looked_up[NI_MAXHOST];
    const char* name = host;
    sockaddr_in in4{};
    // Only dotted IPv4 text is reversed; other text goes straight to getaddrinfo. NI_NAMEREQD
    // makes the lookup fail instead of returning the digits again, and on failure the address
    // itself is kept as the name.
    if (inet_pton(AF_INET, host, &in4.sin_addr) == 1) {
        in4.sin_family = AF_INET;
        if (getnameinfo(reinterpret_cast<sockaddr*>(&in4), sizeof in4, looked_up,
                        sizeof looked_up, nullptr, 0, NI_NAMEREQD) == 0)
            name = looked_up;
    }
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (ziz_sys.getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    const char* canonical = found->ai_canonname != nullptr ? found->ai_canonname : name;
    const size_t len = strlen(canonical);
    // snprintf returns the length without the terminator, so the strict comparison rejects a
    // cut-off name. A 256-character host gives 265, which fits a buffer of 266.
    const bool ok = len <= ZQ_AUTH_HOST_MAX &&
                    snprintf(out, size, "%s@%s", ZQ_AUTH_SERVICE, canonical) <
                        static_cast<int>(size);
    // The canonical name points into this list, so the list can go only after the name has been
    // formatted.
    ziz_sys.freeaddrinfo(found);
    return ok;
}

bool zq_auth_cut_user_name(const char* display, size_t len, uint32_t max_len, char* out)
{
    size_t n = 0;
    // "alice/admin@REALM" stops at n = 5 and yields "alice". Text that begins with a separator
    // yields an empty name and still counts as success.
    while (n < len && display[n] != '@' && display[n] != '/' && display[n] != '\0')
        ++n;
    // Checked before the copy, so a name that is too long leaves the output untouched.
    if (n > max_len)
        return false;
    memcpy(out, display, n);
    out[n] = '\0';
    return true;
}

extern "C" {

int32_t zq_auth_init(void)
{
    if (loaded())
        return 1;
    // A table left by an earlier failed load is reused, so the call can be repeated.
    if (g_krb_lib == nullptr) {
        g_krb_lib = static_cast<krb_lib*>(calloc(1, sizeof(krb_lib)));
        if (g_krb_lib == nullptr)
            return 0;
    }
    void* h = zq_dlopen2("libgssapi_krb5.so");
    if (h == nullptr) {
        elog_report_dlerror("libgssapi_krb5.so");
        return 0;
    }
    for (const ziz::net::DlBinding& b : kKrbBindings) {
        void* sym = zq_dlsym(h, b.name);
        if (sym == nullptr) {
            zq_dlclose(h);
            *g_krb_lib = krb_lib{};
            return 0;
        }
        // Copies the pointer's bytes, since one loop fills members of different function and data
        // pointer types.
        memcpy(reinterpret_cast<char*>(g_krb_lib) + b.offset, &sym, sizeof sym);
    }
    // Set last, so loaded() stays false until every symbol is bound.
    g_krb_lib->handle = h;
    return 1;
}

void zq_auth_destroy(void)
{
    if (g_krb_lib == nullptr)
        return;
    if (g_krb_lib->handle != nullptr)
        zq_dlclose(g_krb_lib->handle);
    free(g_krb_lib);
    g_krb_lib = nullptr;
}

auth_info* auth_gen_client_auth_info(int32_t login_type, const char* host)
{
    if (login_type != ZQ_AUTH_KERBEROS || !loaded())
        return nullptr;
    auth_info* info = new_info();
    if (info == nullptr)
        return nullptr;
    void* target = host != nullptr ? import_service(host) : nullptr;
    if (target == nullptr) {
        auth_info_free(info);
        return nullptr;
    }
    OM_uint32 minor = 0;
    gss_buffer_desc output{0, nullptr};
    // The null credential and mechanism select the library's defaults. The returned status is not
    // examined; whether a token came out decides the result below.
    g_krb_lib->gss_init_sec_context(&minor, nullptr, &info->ctx, target, nullptr, 0, 0, nullptr,
                                    nullptr, nullptr, &output, nullptr, nullptr);
    // The context is the client's own: it goes with the record.
    info->ctx_held = info->ctx != nullptr ? 1 : 0;
    g_krb_lib->gss_release_name(&minor, &target);
    if (output.length == 0 || output.length > UINT32_MAX) {
        if (output.value != nullptr)
            g_krb_lib->gss_release_buffer(&minor, &output);
        auth_info_free(info);
        return nullptr;
    }
    // The token moves to malloc memory so that the record can release it with free(), apart from
    // the library's buffer. The length check above keeps the cast to 32 bits exact.
    info->token = static_cast<uint8_t*>(malloc(output.length));
    if (info->token == nullptr) {
        g_krb_lib->gss_release_buffer(&minor, &output);
        auth_info_free(info);
        return nullptr;
    }
    memcpy(info->token, output.value, output.length);
    info->token_len = static_cast<uint32_t>(output.length);
    g_krb_lib->gss_release_buffer(&minor, &output);
    return info;
}

auth_info* auth_gen_server_auth_info(int32_t login_type, uint32_t token_len, const uint8_t* token)
{
    if (login_type != ZQ_AUTH_KERBEROS || !loaded())
        return nullptr;
    utsname un{};
    if (uname(&un) != 0)
        return nullptr;
    void* own = import_service(un.nodename);
    if (own == nullptr)
        return nullptr;
    OM_uint32 minor = 0;
    auth_info* info = new_info();
    if (info == nullptr) {
        g_krb_lib->gss_release_name(&minor, &own);
        return nullptr;
    }
    const OM_uint32 got = g_krb_lib->gss_acquire_cred(&minor, own, kIndefinite, nullptr,
                                                      kCredAccept, &info->cred, nullptr, nullptr);
    g_krb_lib->gss_release_name(&minor, &own);
    if (got != 0) {
        auth_info_free(info);
        return nullptr;
    }
    // Set only once the credential is acquired.
    info->cred_held = 1;
    gss_buffer_desc input{token_len, const_cast<uint8_t*>(token)};
    gss_buffer_desc output{0, nullptr};
    const OM_uint32 major = g_krb_lib->gss_accept_sec_context(
        &minor, &info->ctx, info->cred, &input, nullptr, &info->peer_name, nullptr, &output,
        nullptr, nullptr, nullptr);
    // The reply token is dropped and not handed to the caller.
    if (output.value != nullptr)
        g_krb_lib->gss_release_buffer(&minor, &output);
    // Recorded before the status check, because a failed call may leave a partial context that
    // auth_info_free must delete.
    if (info->ctx != nullptr)
        info->ctx_held = 1;
    // "Continue needed" is also nonzero, so only a login completed by this single token is
    // accepted.
    if (major != 0) {
        auth_info_free(info);
        return nullptr;
    }
    return info;
}

int32_t auth_get_cred_user_name(auth_info* info, uint32_t max_len, char* out)
{
    if (info == nullptr || out == nullptr || !loaded())
        return 0;
    OM_uint32 minor = 0;
    void* name = nullptr;
    bool own_name = false;
    if (info->peer_name != nullptr) {
        name = info->peer_name;
    } else {
        // A client record has no credential, and a null one makes the library report the default
        // initiator. The name returned belongs to this function, whereas peer_name stays with the
        // record.
        if (g_krb_lib->gss_inquire_cred(&minor, info->cred, &name, nullptr, nullptr, nullptr) != 0 ||
            name == nullptr)
            return 0;
        own_name = true;
    }
    gss_buffer_desc text{0, nullptr};
    const OM_uint32 shown = g_krb_lib->gss_display_name(&minor, name, &text, nullptr);
    if (own_name)
        g_krb_lib->gss_release_name(&minor, &name);
    if (shown != 0)
        return 0;
    const bool ok = zq_auth_cut_user_name(static_cast<const char*>(text.value), text.length,
                                          max_len, out);
    g_krb_lib->gss_release_buffer(&minor, &text);
    return ok ? 1 : 0;
}

// Takes null and partly built records. GSSAPI objects can be released only while the library is
// loaded, so records should be freed before zq_auth_destroy.
void auth_info_free(auth_info* info)
{
    if (info == nullptr)
        return;
    free(info->token);
    if (loaded()) {
        OM_uint32 minor = 0;
        if (info->ctx_held != 0 && info->ctx != nullptr)
            g_krb_lib->gss_delete_sec_context(&minor, &info->ctx, nullptr);
        if (info->cred_held != 0 && info->cred != nullptr)
            g_krb_lib->gss_release_cred(&minor, &info->cred);
        if (info->peer_name != nullptr)
            g_krb_lib->gss_release_name(&minor, &info->peer_name);
    }
    free(info);
}

}  // extern "C"
