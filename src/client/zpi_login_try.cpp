/* One server of a login: connect, the STARTUP exchange, the transport
   protection the answer asks for, and the LOGIN exchange, for the primary
   or the standby session; the standby session of read-write separation;
   and the release of the hardware key after each try. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_failover.h"
#include "client/zpi_handle.h"
#include "client/zpi_helpers.h"
#include "client/zpi_login.h"
#include "client/zpi_login_walk.h"
#include "client/zpi_msg.h"
#include "client/zpi_port.h"
#include "client/zpi_svr_list.h"
#include "client/zpi_tcp_detect.h"
#include "client/zpi_zone_info.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_ext_api.h"
#include "net/comm_port.h"
#include "net/vio_gmssl.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"
#include "net/zq_auth.h"

#include "net/vioudp.h"
#include "os/interlock.h"
#include "protocol/msg_login.h"
#include "protocol/msg_startup.h"

namespace {

using namespace ziz_login;

constexpr uint32_t kDetectTimeoutMs = 8000;
constexpr int32_t kErrCertExpired = -70116;
constexpr int32_t kErrCertNotYetValid = -70117;
/* The security level of a client context: no setting names another. */
constexpr int32_t kSslSecurityLevel = 2;
/* The longest user name a Kerberos credential may give. */
constexpr uint32_t kKerberosUserMax = 125;

/* English, simplified and traditional Chinese (GB18030). */
constexpr char kCtrlOnlyEn[] = "Only login control nodes are allowed";
constexpr char kCtrlOnlyCn[] = "\xD6\xBB\xD4\xCA\xD0\xED\xB5\xC7\xC2\xBC\xBF\xD8\xD6\xC6\xBD\xDA\xB5\xE3";
constexpr char kCtrlOnlyCnt[] = "\xD6\xBB\xD4\xCA\xD4\x53\xB5\xC7\xE4\x9B\xBF\xD8\xD6\xC6\xB9\x9D\xFC\x63";
/* Refusals of a verified server's certificate; the first and the last are
   followed by OpenSSL's reason and by the names asked for. */
constexpr char kUntrustedEn[] = "The peer SSL cert is not trusted: ";
constexpr char kUntrustedCn[] = "\xB6\xD4\xB6\xCBSSL\xD6\xA4\xCA\xE9\xB2\xBB\xBF\xC9\xD0\xC5: ";
constexpr char kUntrustedCnt[] = "\x8C\xA6\xB6\xCBSSL\xD7" "C\x95\xF8\xB2\xBB\xBF\xC9\xD0\xC5: ";
constexpr char kNotServerEn[] = "The peer SSL cert is not a TLS server's certificate";
constexpr char kNotServerCn[] = "\xB6\xD4\xB6\xCBSSL\xD6\xA4\xCA\xE9\xB2\xBB\xCA\xC7TLS\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD6\xA4\xCA\xE9";
constexpr char kNotServerCnt[] = "\x8C\xA6\xB6\xCBSSL\xD7" "C\x95\xF8\xB2\xBB\xCA\xC7TLS\xB7\xFE\x84\xD5\xC6\xF7\xB5\xC4\xD7" "C\x95\xF8";
constexpr char kOtherNameEn[] = "The peer SSL cert does not name the server: ";
constexpr char kOtherNameCn[] = "\xB6\xD4\xB6\xCBSSL\xD6\xA4\xCA\xE9\xCE\xB4\xB0\xFC\xBA\xAC\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB: ";
constexpr char kOtherNameCnt[] = "\x8C\xA6\xB6\xCBSSL\xD7" "C\x95\xF8\xCE\xB4\xB0\xFC\xBA\xAC\xB7\xFE\x84\xD5\xC6\xF7\xC3\xFB: ";
constexpr char kUncheckedEn[] =
    "The peer SSL cert cannot be checked: OpenSSL lacks a function the checks need";
constexpr char kUncheckedCn[] = "\xCE\xDE\xB7\xA8\xBC\xEC\xB2\xE9\xB6\xD4\xB6\xCBSSL\xD6\xA4\xCA\xE9: OpenSSL\xC8\xB1\xC9\xD9\xBC\xEC\xB2\xE9\xCB\xF9\xD0\xE8\xB5\xC4\xBA\xAF\xCA\xFD";
constexpr char kUncheckedCnt[] = "\x9Fo\xB7\xA8\x99z\xB2\xE9\x8C\xA6\xB6\xCBSSL\xD7" "C\x95\xF8: OpenSSL\xC8\xB1\xC9\xD9\x99z\xB2\xE9\xCB\xF9\xD0\xE8\xB5\xC4\xBA\xAF\x94\xB5";
/* TLCP over a folder that could verify a TLS server: GmSSL checks the
   chain alone, never whom the certificate names. */
constexpr char kTlcpUncheckedEn[] =
    "TLCP cannot check the server's name, and the certificate folder holds TLS files: the "
    "password is not sent";
constexpr char kTlcpUncheckedCn[] = "TLCP\xCE\xDE\xB7\xA8\xBC\xEC\xB2\xE9\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB, \xB6\xF8\xD6\xA4\xCA\xE9\xC4\xBF\xC2\xBC\xBA\xAC\xD3\xD0TLS\xCE\xC4\xBC\xFE: \xBF\xDA\xC1\xEE\xCE\xB4\xB7\xA2\xCB\xCD";
constexpr char kTlcpUncheckedCnt[] = "TLCP\x9Fo\xB7\xA8\x99z\xB2\xE9\xB7\xFE\x84\xD5\xC6\xF7\xC3\xFB, \xB6\xF8\xD7" "C\x95\xF8\xC4\xBF\xE4\x9B\xBA\xAC\xD3\xD0TLS\xCE\xC4\xBC\xFE: \xBF\xDA\xC1\xEE\xCE\xB4\xB0l\xCB\xCD";
/* A certificate folder or file that another user could have put in
   place; followed by which one and why. */
constexpr char kUntrustedFolderEn[] = "The certificate folder is not trusted: ";
constexpr char kUntrustedFolderCn[] = "\xD6\xA4\xCA\xE9\xC4\xBF\xC2\xBC\xB2\xBB\xBF\xC9\xD0\xC5: ";
constexpr char kUntrustedFolderCnt[] = "\xD7" "C\x95\xF8\xC4\xBF\xE4\x9B\xB2\xBB\xBF\xC9\xD0\xC5: ";
/* A configured login certificate that the server's answer would leave
   unused. */
constexpr char kNoLoginCertEn[] =
    "The server did not seal the login with LOGIN_CERTIFICATE: the password is not sent";
constexpr char kNoLoginCertCn[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xCE\xB4\xD3\xC3LOGIN_CERTIFICATE\xBC\xD3\xC3\xDC\xB5\xC7\xC2\xBC\xD0\xC5\xCF\xA2, \xBF\xDA\xC1\xEE\xCE\xB4\xB7\xA2\xCB\xCD";
constexpr char kNoLoginCertCnt[] = "\xB7\xFE\x84\xD5\xC6\xF7\xCE\xB4\xD3\xC3LOGIN_CERTIFICATE\xBC\xD3\xC3\xDC\xB5\xC7\xE4\x9B\xD0\xC5\xCF\xA2, \xBF\xDA\xC1\xEE\xCE\xB4\xB0l\xCB\xCD";

/* One exchange of a login request already written into buf: the reader's
   result, or -1 with the exchange's failure recorded. */
template <typename Reader>
int32_t exchange(zpi_con* con, msgbuf* buf, int32_t which, Reader read)
{
    const int32_t rc = zpi_msg_without_switch(con, buf, which);
    if (rc < 0)
        return add_error(con, rc);
    return read(con, buf);
}

int32_t run_startup(zpi_con* con, int32_t which)
{
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return add_error(con, kErrOutOfMemory);
    int32_t rc = zpi_req_startup(con, buf, which);
    if (rc == 0)
        rc = exchange(con, buf, which, zpi_resp_startup);
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

int32_t run_login(zpi_con* con, int32_t which, const zpi_login_token* token,
                  const msg_login_key& cert_key)
{
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return add_error(con, kErrOutOfMemory);
    int32_t rc = msg_req_login(con, buf, token, which, &cert_key);
    if (rc == 0)
        rc = exchange(con, buf, which, zpi_resp_login);
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

/* A refusal in the connection's language, with detail (OpenSSL's reason,
   the names asked for) after the text. */
int32_t add_error_in_lang(zpi_con* con, int32_t code, const char* cn, const char* cnt,
                          const char* en, const char* detail = "")
{
    char text[ZPI_DIAG_TEXT_BUF];
    zpi_error_msg_build(con, cn, cnt, en, text, sizeof text);
    const size_t used = strlen(text);
    snprintf(text + used, sizeof text - used, "%s", detail);
    return add_error(con, code, text);
}

/* A client context that could not be made; a refused certificate folder
   says which folder or file and why. */
int32_t refuse_context(zpi_con* con, int32_t code)
{
    if (code != VIO_SSL_UNTRUSTED_FOLDER)
        return add_error(con, kErrSslContext);
    return add_error_in_lang(con, kErrSslContext, kUntrustedFolderCn, kUntrustedFolderCnt,
                             kUntrustedFolderEn, vio_ssl_folder_refusal());
}

/* The TLCP channel the server asked for. GmSSL checks the server's chain
   but gives no access to its certificate, so not whom it names: a login
   whose certificate folder could verify a TLS server (and so check its
   name) does not let a server choose TLCP to skip that check. The folder
   is looked up once: the answer and the context come from the folder
   opened here, so that no folder put in place or taken away between two
   lookups of its name can have one refused and the other used. */
int32_t start_tlcp(zpi_con* con, comm_port* port, const zpi_key_info& user)
{
    vio_cert_folder dir;
    vio_gmssl_client_folder(dir, user.user, user.ssl_path);
    if (user.ssl_path[0] != '\0' && vio_ssl_folder_verifies_tls(dir))
        return add_error_in_lang(con, kErrNetwork, kTlcpUncheckedCn, kTlcpUncheckedCnt,
                                 kTlcpUncheckedEn);
    int32_t code = 0;
    void* ctx = vio_gmssl_client_startup_in(dir, &code, user.ssl_pwd);
    if (ctx == nullptr)
        return refuse_context(con, code);
    vio_gmssl_client_close(port->gmssl);
    port->gmssl = ctx;
    if (vio_gmssl_client_connect(ctx, &port->vio, port->connect_timeout) != 1)
        return add_error(con, kErrNetwork);
    return 0;
}

/* The names the certificate of a verified server may carry: the host of
   the server being logged in to, as the server list gives it (the host
   connected to), and the name the login was given when it differs (a
   service's name), which only a DNS name of the certificate matches.
   host_buf keeps the latter. */
void peer_names(const zpi_con* con, const zpi_key_info& key, char* host_buf, vio_ssl_peer* peer)
{
    peer->names[0] = key.host;
    peer->names[1] = nullptr;
    const char* target = con->svr_lst.name;
    uint16_t port = ZPI_IP_PORT_NONE;
    if (zpi_resolve_ip_port(target, static_cast<uint32_t>(strlen(target)), host_buf, &port) !=
        ZPI_EC_SUCCESS)
        return;
    if (host_buf[0] != '\0' && strcasecmp(host_buf, key.host) != 0)
        peer->names[1] = host_buf;
}

/* A verified server whose certificate was refused; every other failed
   handshake stays a network failure, as a broken connection is. */
int32_t refuse_peer(zpi_con* con, const vio_ssl_peer& peer)
{
    switch (peer.verdict) {
    case VIO_SSL_PEER_UNTRUSTED:
        return add_error_in_lang(con, kErrNetwork, kUntrustedCn, kUntrustedCnt, kUntrustedEn,
                                 vio_ssl_verify_text(peer.x509_error));
    case VIO_SSL_PEER_PURPOSE:
        return add_error_in_lang(con, kErrNetwork, kNotServerCn, kNotServerCnt, kNotServerEn);
    case VIO_SSL_PEER_UNCHECKED:
        return add_error_in_lang(con, kErrNetwork, kUncheckedCn, kUncheckedCnt, kUncheckedEn);
    case VIO_SSL_PEER_NAME: {
        char names[2 * ZPI_IP_HOST_SIZE + 2];
        snprintf(names, sizeof names, "%s%s%s", peer.names[0],
                 peer.names[1] != nullptr ? ", " : "", peer.names[1] != nullptr ? peer.names[1] : "");
        return add_error_in_lang(con, kErrNetwork, kOtherNameCn, kOtherNameCnt, kOtherNameEn, names);
    }
    default:
        return add_error(con, kErrNetwork);
    }
}

/* The transport protection of the session after STARTUP. A client that was
   given a certificate folder accepts only a channel that verifies the
   server (TLS with certificates or TLCP); a server that asks for a kind of
   protection this client does not know is refused rather than answered in
   the clear. */
int32_t start_protection(zpi_con* con, comm_port* port, const zpi_key_info& key)
{
    const zpi_key_info& user = con->primary->key;
    const uint8_t kind = key.tls_kind;
    const bool certificates = user.ssl_path[0] != '\0';
    if (kind == 0 && !certificates)
        return 0;
    if (certificates && kind != VIO_TLS_CERT && kind != VIO_TLS_TLCP)
        return add_error(con, kErrSslContext);
    if (kind == VIO_TLS_TLCP)
        return start_tlcp(con, port, user);
    if (kind != VIO_TLS_CERT && kind != VIO_TLS_HANDSHAKE && kind != VIO_TLS_ENCRYPT)
        return add_error(con, kErrSslContext);
    int32_t code = 0;
    void* ctx = kind == VIO_TLS_ENCRYPT
                    ? vio_ssl_client_startup_only_encryption(&code)
                    : vio_ssl_client_startup(user.user, key.tls_option, &code, user.ssl_path,
                                             user.ssl_pwd, kSslSecurityLevel);
    if (ctx == nullptr)
        return refuse_context(con, code);
    vio_ssl_client_close(port->ssl);
    port->ssl = ctx;
    if (kind == VIO_TLS_ENCRYPT) {
        if (vio_ssl_client_connect(ctx, &port->vio, port->connect_timeout, kind) != 1)
            return add_error(con, kErrNetwork);
    } else {
        // A context with certificates verifies the server: its certificate
        // must also be a server's, for the server this login asked for.
        char host[ZPI_IP_HOST_SIZE];
        vio_ssl_peer peer{};
        peer_names(con, key, host, &peer);
        if (vio_ssl_client_connect_peer(ctx, &port->vio, port->connect_timeout, kind, &peer) != 1)
            return refuse_peer(con, peer);
    }
    switch (vio_ssl_client_login_verify(&port->vio, kind)) {
    case VIO_SSL_CERT_EXPIRED:
        return add_error(con, kErrCertExpired);
    case VIO_SSL_CERT_NOT_YET_VALID:
        return add_error(con, kErrCertNotYetValid);
    default:
        return 0;
    }
}

/* LOGIN; a user name that begins with "///" logs in with a Kerberos ticket
   for the server's host and the user name of its credential. */
int32_t login_step(zpi_con* con, int32_t which, const zpi_key_info& key,
                   const msg_login_key& cert_key)
{
    char* user = con->primary->key.user;
    if (strncmp(user, "///", 3) != 0)
        return run_login(con, which, nullptr, cert_key);
    auth_info* info = auth_gen_client_auth_info(ZQ_AUTH_KERBEROS, key.host);
    char name[kKerberosUserMax + 1];
    if (info == nullptr || auth_get_cred_user_name(info, kKerberosUserMax, name) != 1) {
        auth_info_free(info);
        return add_error(con, kErrKerberos);
    }
    snprintf(user, ZPI_KEY_USER_SIZE, "///%s", name);
    const zpi_login_token token{info->token, info->token_len};
    const int32_t rc = run_login(con, which, &token, cert_key);
    auth_info_free(info);
    return rc;
}

}  // namespace

void zpi_logout_ukey(zpi_con* con, int32_t which)
{
    if (con->ukey_sess == nullptr && con->ukey_dev == nullptr)
        return;
    zpi_con_svr* svr = which == ZPI_SVR_PRIMARY ? con->primary : con->standby;
    const cyt_crypto_lib* lib =
        svr != nullptr ? cyt_find_crypto(svr->key.ukey_name, CYT_EXT_TYPE_AUTH) : nullptr;
    if (lib != nullptr) {
        using ziz::protocol::ext_func;
        if (con->ukey_sess != nullptr) {
            if (auto close = ext_func<cyt_ext_user_destroy_fn>(lib, CYT_EXT_CIPHER_USER_AUTH_DESTROY_KEY))
                close(0, con->ukey_sess);
        }
        if (con->ukey_dev != nullptr) {
            if (auto close = ext_func<cyt_ext_crypto_logout_fn>(lib, CYT_EXT_CRYPTO_LOGOUT))
                close(con->ukey_dev);
        }
    }
    con->ukey_sess = nullptr;
    con->ukey_dev = nullptr;
}

int32_t zpi_ukey_can_chg_pwd(const zpi_con* con)
{
    const zpi_con_svr* svr = con->primary;
    if (svr == nullptr || svr->key.ukey_name[0] == '\0')
        return 0;
    using ziz::protocol::ext_func;
    const cyt_crypto_lib* lib = cyt_find_crypto(svr->key.ukey_name, CYT_EXT_TYPE_AUTH);
    return ext_func<cyt_ext_user_auth_update_fn>(lib, CYT_EXT_CIPHER_USER_AUTH_UPDATE) != nullptr;
}

int32_t zpi_chg_user_pwd(zpi_con* con)
{
    if (con->new_pwd[0] == '\0')
        return 0;
    zpi_key_info& key = con->primary->key;
    using ziz::protocol::ext_func;
    const auto update = con->ukey_kind == MSG_UKEY_SIGN
                            ? ext_func<cyt_ext_user_auth_update_fn>(
                                  cyt_find_crypto(key.ukey_name, CYT_EXT_TYPE_AUTH),
                                  CYT_EXT_CIPHER_USER_AUTH_UPDATE)
                            : nullptr;
    uint8_t data[MSG_UKEY_DATA_MAX];
    uint32_t len = sizeof data;
    int32_t rc = -1;
    if (update == nullptr ||
        update(0, con->ukey_sess, con->new_pwd, static_cast<uint32_t>(strlen(con->new_pwd)), data,
               &len) == 0 ||
        len > sizeof data) {
        add_error(con, kWarnChgPwdFailed);
    } else if (msgbuf* buf = zpi_alloc_con_msgbuf(con); buf == nullptr) {
        add_error(con, kErrOutOfMemory);
    } else {
        rc = zpi_req_passwd_chg(buf, data, len);
        rc = rc == 0 ? exchange(con, buf, ZPI_SVR_PRIMARY, zpi_resp_nsimple_for_kw) : add_error(con, rc);
        zpi_release_con_msgbuf(con, buf);
    }
    explicit_bzero(data, sizeof data);
    const bool changed = rc == 0 || rc == 1;
    // A failover logs in again with the session's password: the new one.
    if (changed)
        memcpy(key.pwd, con->new_pwd, sizeof key.pwd);
    else
        zpi_disconn(con);
    zpi_logout_ukey(con, ZPI_SVR_PRIMARY);
    explicit_bzero(con->new_pwd, sizeof con->new_pwd);
    return changed ? rc : -1;
}

int32_t zpi_try_login(zpi_con* con, int32_t which)
{
    zpi_con_svr* svr = which == ZPI_SVR_PRIMARY ? con->primary : con->standby;
    if (svr == nullptr || svr->port == nullptr)
        return add_error(con, kErrOutOfMemory);
    comm_port* port = &svr->port->port;
    zpi_key_info& key = svr->key;
    port->connect_timeout = con->connect_timeout;
    const bool resume = which == ZPI_SVR_PRIMARY && con->challenge_pending;
    // A key session kept for a password change of an earlier try goes.
    if (!resume)
        zpi_logout_ukey(con, which);
    // The login certificate decides who can read the password: a key file
    // that another user could have put in place stops the try before
    // anything is sent, and LOGIN seals with the very bytes judged here,
    // whatever the name leads to by then.
    msg_login_key cert_key;
    if (msg_read_login_key(con, &cert_key) != 0) {
        if (resume)
            comm_server_disconnect_port(port);
        zpi_logout_ukey(con, which);
        return -1;
    }

    int32_t rc = 0;
    // The first login over reliable UDP starts the link-detection thread.
    if (con->protocol_type == ZPI_PROTOCOL_UDP)
        vioudp_detect_thread_create(zpi_mdl_get_udp_sys());
    if (!resume &&
        comm_server_connect_port_inner(nullptr, port, key.host, key.port, con->zid_adapt) != 1) {
        zpi_logout_ukey(con, which);
        return add_error(con, kErrSocket);
    }
    if (port->vio.ops.reset_linger != nullptr)
        port->vio.ops.reset_linger(&port->vio);
    if (zpi_mdl_get_tcp_detect()) {
        port->recv_timeout = kDetectTimeoutMs;
        port->send_timeout = kDetectTimeoutMs;
        // The socket itself must time out, or a silent server holds the
        // exchange for ever and the TCP-detect thread never sees it.
        if (port->vio.ops.settimeout != nullptr) {
            port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, kDetectTimeoutMs);
            port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_SEND, kDetectTimeoutMs);
        }
    }

    if (!resume) {
        // STARTUP, the protection it asks for and the certificate check
        // each give 0 or -1: the first -1 ends the try before LOGIN.
        rc = run_startup(con, which);
        if (rc == 0) {
            const int32_t prc = start_protection(con, port, key);
            if (prc != 0)
                rc = prc;
        }
        // A configured login certificate is what the credentials are
        // sealed with, which the answer allows only with a Diffie-Hellman
        // exchange and no message cipher, whether TLS runs below or not.
        // An answer that would leave it unused (a message cipher, an
        // external library's exchange, no exchange at all, with TLS or
        // without) gets no password.
        if (rc == 0 && con->login_cert[0] != '\0' && port->startup_flag == 0)
            rc = add_error_in_lang(con, ziz::protocol::kErrNoProtection, kNoLoginCertCn, kNoLoginCertCnt,
                                   kNoLoginCertEn);
    }
    if (rc == 0) {
        rc = login_step(con, which, key, cert_key);
        if (rc != ZSQL_NEED_DATA)
            explicit_bzero(con->primary->key.challenge_ans, sizeof con->primary->key.challenge_ans);
    }
    if ((rc == 0 || rc == 1) && which == ZPI_SVR_PRIMARY && con->conf.login_zsc_ctrl == 1 &&
        key.ctrl_node == 0) {
        char text[ZPI_DIAG_TEXT_BUF];
        zpi_error_msg_build(con, kCtrlOnlyCn, kCtrlOnlyCnt, kCtrlOnlyEn, text, sizeof text);
        rc = add_error(con, kErrNetwork, text);
    }
    if (rc != 0 && rc != 1 && rc != ZSQL_NEED_DATA)
        comm_server_disconnect_port(port);
    // The password change after a login on the primary runs in the key's
    // session: it stays open until then.
    const bool keep_key = (rc == 0 || rc == 1) && which == ZPI_SVR_PRIMARY && con->new_pwd[0] != '\0';
    if (!keep_key)
        zpi_logout_ukey(con, which);
    return rc;
}

void zpi_login_standby(zpi_con* con)
{
    zpi_con_svr* svr = zpi_alloc_con_svr_info();
    bool ok = false;
    if (svr == nullptr) {
        add_error(con, kErrOutOfMemory);
    } else {
        zpi_init_key_info(&svr->key);
        const zpi_key_info& from = con->primary->key;
        zpi_key_info& key = svr->key;
        static_assert(sizeof key.host >= sizeof con->standby_host, "standby host fits");
        memcpy(key.host, con->standby_host, sizeof con->standby_host);
        key.port = con->standby_port;
        memcpy(key.user, from.user, sizeof key.user);
        memcpy(key.pwd, from.pwd, sizeof key.pwd);
        key.cpr_mode = from.cpr_mode;
        memcpy(key.ukey_name, from.ukey_name, sizeof key.ukey_name);
        memcpy(key.ukey_pin, from.ukey_pin, sizeof key.ukey_pin);
        con->standby = svr;
        os_interlock_set(&con->svr_index, ZPI_SVR_STANDBY);
        zpi_init_comm_port(con);
        if (svr->port == nullptr) {
            add_error(con, kErrOutOfMemory);
        } else {
            const int32_t rc = zpi_try_login(con, ZPI_SVR_STANDBY);
            ok = rc == 0 || rc == 1;
        }
    }
    if (ok) {
        con->standby_active = 1;
        con->primary_share = con->rw_percent;
        os_interlock_set(&con->svr_index, con->primary_share == 100 ? ZPI_SVR_PRIMARY
                                                                   : ZPI_SVR_STANDBY);
        return;
    }
    zpi_close_standby(con);
    con->standby_active = 0;
    con->primary_share = 100;
    os_interlock_set(&con->svr_index, ZPI_SVR_PRIMARY);
}
