/* The STARTUP exchange: the client announces its release, compression wish,
   key exchange, login cipher suites and hardware key; the answer sets the
   port's compression, CRC mode, cipher, digest and session key and the
   session's negotiated values. The answer is walked with bounded reads into
   a record first and applied afterwards, so a damaged answer changes
   nothing; the Diffie-Hellman private key is wiped once the shared key is
   made. */
#include "protocol/msg_startup.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "base/code_page_ids.h"
#include "base/version.h"
#include "client/zpi_con.h"
#include "client/zpi_type_maps.h"
#include "crypto/cyt.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_rsa.h"
#include "crypto/key_exchange.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"

namespace ziz::protocol {

// Opens a transport connection in two calls that share state left on the connection and the port.
// zpi_req_startup records the hardware-key mode in con->ukey_kind and leaves the key-exchange
// material in the port's kex_area or ext_session; zpi_resp_startup needs both, because the mode
// decides how the answer is laid out and the material goes into the shared key. The helpers hand
// back a plain client code, which the two entry points turn into one diagnostic through con_error.
// On the way in, read_body collects pointers and numbers in startup_body, and apply_accepted then
// stores them, setting the port's cipher before agree_key looks at it.
int32_t con_error(zpi_con* con, int32_t code)
{
    zpi_diag_add_rec(&con->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return -1;
}

// The text is converted with the connection's current code pages, so a caller that learns the
// server's code page from the same answer must store it first. The buffer starts as an empty
// string, which gives the record a terminated text from the outset.
int32_t con_server_error(zpi_con* con, const msgbuf* buf, int32_t code)
{
    char text[ZPI_ERR_MSG_BUF];
    text[0] = '\0';
    zpi_resp_get_err_msg(buf, &con->cnvt_info, text);
    zpi_diag_add_rec(&con->diag, code, -1, -1, text, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return -1;
}

// An index other than ZPI_SVR_PRIMARY leads to the standby. The result may be null, and
// session_port accepts that, so a caller tests just the port.
zpi_con_svr* answer_session(zpi_con* con, const msgbuf* buf)
{
    return buf->svr_index == ZPI_SVR_PRIMARY ? con->primary : con->standby;
}

comm_port* session_port(zpi_con_svr* svr)
{
    return svr != nullptr && svr->port != nullptr ? &svr->port->port : nullptr;
}

// Conversion is all or nothing, since a shortened user name or password would be a different one.
// The result counts when the converter reports success, has consumed exactly len bytes and has
// stayed within cap - 1; a cap of 513 therefore leaves 512 bytes for the text. On failure *out_len
// is 0 and dst holds an empty string, except that a cap of 0 leaves dst untouched.
int32_t login_text(const zpi_con* con, const char* src, uint32_t len, char* dst, uint32_t cap,
                   uint32_t* out_len)
{
    *out_len = 0;
    if (cap == 0)
        return -1;
    dst[0] = '\0';
    const int64_t room = static_cast<int64_t>(cap) - 1;
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    int32_t rc = ZQ_CVT_OK;
    switch (con->cnvt_info.cnvt_to_svr) {
    case ZPI_CNVT_UTF8_TO_LOCAL:
        rc = zq_UtfToLocal_ex(src, len, con->cnvt_info.server_code, dst, room, &chars, &used,
                              &written);
        break;
    case ZPI_CNVT_LOCAL_TO_UTF8:
        rc = zq_LocalToUtf_ex(src, len, con->cnvt_info.client_code, dst, room, &chars, &used,
                              &written);
        break;
    case ZPI_CNVT_GBK_TO_GB18030:
        rc = zq_GbkToGb18030_ex(src, len, dst, room, &chars, &used, &written);
        break;
    default:
        // A plain copy has no converter that stops at the end of the buffer, so the length is
        // tested beforehand. Setting used and written to len lets this case pass the common test
        // below.
        if (len > room)
            return -1;
        std::memcpy(dst, src, len);
        used = written = len;
        break;
    }
    if (rc != ZQ_CVT_OK || used != static_cast<int64_t>(len) || written < 0 || written > room) {
        dst[0] = '\0';
        return -1;
    }
    dst[written] = '\0';
    *out_len = static_cast<uint32_t>(written);
    return 0;
}

}  // namespace ziz::protocol

namespace {

using namespace ziz::protocol;

// Codes for the client's own failures. The helpers return them unrecorded, so that each failed
// exchange ends in a single diagnostic added by its entry point.
constexpr int32_t kErrNetwork = -70019;
constexpr int32_t kErrOutOfMemory = -70017;
constexpr int32_t kErrAnswerKind = -70028;
constexpr int32_t kErrServerVersion = -70030;
constexpr int32_t kErrDecrypt = -70083;
constexpr int32_t kErrUkeyName = -70092;
constexpr int32_t kErrUkeyPin = -70093;
constexpr int32_t kErrUkeyCert = -70094;
constexpr int32_t kErrUserPwd = -70096;
constexpr int32_t kErrEngineName = -70098;
constexpr int32_t kErrUkeyNotConfigured = -70115;

/* The private key of the Diffie-Hellman pair sits at the start of the
   port's key-exchange area, the public key behind it. */
uint8_t* dh_private(comm_port* port) { return port->kex_area; }
// With 64-byte keys the private half takes bytes 0 to 63 of the area and the public half starts at
// byte 64. The external exchange writes its own data from byte 0 of the same area, so a port can
// hold the material of one kind at a time.
uint8_t* dh_public(comm_port* port) { return port->kex_area + MSG_DH_KEY_LEN; }

template <typename Fn>
Fn ext_func(const cyt_crypto_lib* lib, int32_t index)
{
    // A missing library and an empty slot both come out as null, which is why callers test just
    // the function. Nothing checks that Fn fits the slot: the type and the index must be changed
    // together.
    return lib != nullptr ? reinterpret_cast<Fn>(lib->funcs[index]) : nullptr;
}

/* The release: the build string's characters after its leading V up to
   the first hyphen. */
void write_release(msgbuf* buf)
{
    const char* text = utl_get_build_version_text();
    if (*text == 'V')
        ++text;
    // A build text of V8.1-7 goes out as the length 3 followed by 8.1; without a hyphen the whole
    // rest of the text is sent.
    const char* end = std::strchr(text, '-');
    const uint32_t len = static_cast<uint32_t>(end != nullptr ? end - text : std::strlen(text));
    msgbuf_write_4bytes(buf, len);
    msgbuf_write(buf, text, len);
}

/* 0, or the client code of the failure. */
int32_t write_ukey(zpi_con* con, zpi_con_svr* svr, msgbuf* buf)
{
    const zpi_key_info& key = svr->key;
    if (key.ukey_name[0] == '\0') {
        // A connection set to log in by hardware key must not fall back to going without one, so a
        // missing key name is an error here rather than the mode MSG_UKEY_NONE.
        if (con->conf.ukey_login == 1)
            return kErrUkeyNotConfigured;
        // Kept for the answer, which does not name the mode itself: read_body and the validator
        // choose the challenge's layout by this field.
        con->ukey_kind = MSG_UKEY_NONE;
        msgbuf_write_1byte(buf, MSG_UKEY_NONE);
        return 0;
    }
    const cyt_crypto_lib* lib = cyt_find_crypto(key.ukey_name, CYT_EXT_TYPE_AUTH);
    auto login = ext_func<cyt_ext_crypto_login_fn>(lib, CYT_EXT_CRYPTO_LOGIN);
    if (login == nullptr)
        return kErrUkeyName;
    if (login(&con->ukey_dev, key.ukey_pin, static_cast<uint32_t>(std::strlen(key.ukey_pin))) == 0)
        return kErrUkeyPin;
    auto auth_type = ext_func<cyt_ext_get_auth_type_fn>(lib, CYT_EXT_CIPHER_GET_AUTH_TYPE);
    // A library without the query function is taken to work with certificates. Any mode but the
    // two known ones is refused, because the code below has data for those two alone.
    const int32_t mode = auth_type != nullptr ? auth_type() : MSG_UKEY_CERT;
    if (mode != MSG_UKEY_CERT && mode != MSG_UKEY_SIGN)
        return kErrUkeyName;
    con->ukey_kind = static_cast<uint8_t>(mode);

    uint8_t data[MSG_UKEY_DATA_MAX];
    // Goes in as the capacity and comes back as the length produced, so it is compared with the
    // buffer size again before the data is used.
    uint32_t len = sizeof data;
    if (mode == MSG_UKEY_CERT) {
        auto read_cert = ext_func<cyt_ext_read_cert_fn>(lib, CYT_EXT_CRYPTO_READ_CERT);
        if (read_cert == nullptr || read_cert(con->ukey_dev, data, &len) == 0 || len > sizeof data)
            return kErrUkeyCert;
    } else {
        char user[MSG_LOGIN_TEXT_BUF];
        uint32_t user_len = 0;
        const int32_t rc = login_text(con, key.user, static_cast<uint32_t>(std::strlen(key.user)),
                                      user, sizeof user, &user_len);
        if (rc == 0) {
            auto gen_key =
                ext_func<cyt_ext_user_auth_gen_key_fn>(lib, CYT_EXT_CIPHER_USER_AUTH_GEN_KEY);
            // A failure is noted as a length that cannot fit instead of returning at once, so that
            // the converted user name is wiped below on this path too. The size test after the
            // wipe then turns it into kErrUkeyName.
            if (gen_key == nullptr || gen_key(0, &con->ukey_sess, data, &len, user, user_len) == 0)
                len = UINT32_MAX;
        }
        explicit_bzero(user, sizeof user);
        if (rc != 0)
            return kErrUserPwd;
        if (len > sizeof data)
            return kErrUkeyName;
    }
    const uint32_t name_len = static_cast<uint32_t>(std::strlen(key.ukey_name));
    msgbuf_write_1byte(buf, static_cast<uint8_t>(mode));
    msgbuf_write_4bytes(buf, name_len);
    msgbuf_write(buf, key.ukey_name, name_len);
    msgbuf_write_4bytes(buf, len);
    msgbuf_write(buf, data, len);
    return 0;
}

// Writes nothing for MSG_KEX_REQ_NONE. The other kinds leave on the port what agree_key needs
// later, so the port's kex_area and ext_session must stay as they are until the answer has been
// applied.
int32_t write_key_exchange(zpi_con* con, comm_port* port, msgbuf* buf, uint16_t kind)
{
    if (kind == MSG_KEX_REQ_EXTERNAL) {
        const char* name = con->conf.shake_crypto;
        auto gen = ext_func<cyt_ext_gen_respective_key_fn>(
            cyt_find_crypto(name, CYT_EXT_TYPE_CIPHER), CYT_EXT_CIPHER_GEN_RESPECTIVE_KEY);
        if (gen == nullptr)
            return kErrEngineName;
        // The length is passed in as the room available and is tested afterwards, before that many
        // bytes are copied from the area into the request.
        uint32_t len = sizeof port->kex_area;
        if (gen(&port->ext_session, port->kex_area, &len) == 0 || len > sizeof port->kex_area)
            return kErrNetwork;
        const uint16_t name_len = static_cast<uint16_t>(std::strlen(name));
        msgbuf_write_2bytes(buf, name_len);
        msgbuf_write(buf, name, name_len);
        msgbuf_write_4bytes(buf, len);
        msgbuf_write(buf, port->kex_area, len);
    } else if (kind == MSG_KEX_REQ_DH) {
        int32_t len = 0;
        if (zq_dh_gen_respective_key(dh_private(port), dh_public(port), &len) == 0 ||
            len != MSG_DH_KEY_LEN)
            return kErrNetwork;
        msgbuf_write_4bytes(buf, MSG_DH_KEY_LEN);
        // Just the public half leaves the client; the private half waits in the port's area for
        // agree_key.
        msgbuf_write(buf, dh_public(port), MSG_DH_KEY_LEN);
    }
    return 0;
}

/* A login suite is offered when the service knows its cipher and has
   libcrypto to run it. */
bool suite_available(int32_t suite)
{
    return cyt_find_cipher_by_id(cyt_get_login_cipher_suite_id(suite)) != nullptr &&
           cyt_bn_lib_bound() != 0;
}

void write_suites(msgbuf* buf)
{
    // Both suites are probed first because their count precedes them. With both available the
    // request carries 2, 1, 0, with suite 1 listed ahead of suite 0; with neither it carries a
    // count of 0 and nothing more.
    const bool one = suite_available(1);
    const bool zero = suite_available(0);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(one + zero));
    if (one)
        msgbuf_write_2bytes(buf, 1);
    if (zero)
        msgbuf_write_2bytes(buf, 0);
}

/* The body of an accepted answer, read before anything is applied. */
struct startup_body {
    // The pointers lead into the received message and own nothing, so the buffer must stay
    // unchanged until apply_accepted has finished with them.
    const uint8_t* version = nullptr;
    uint32_t version_len = 0;
    const uint8_t* challenge = nullptr;
    uint32_t challenge_len = 0;
    // The value -1 means that the answer named no cipher; digest_id uses it the same way.
    int32_t cipher_id = -1;
    const uint8_t* kex = nullptr;
    uint32_t kex_len = 0;
    int32_t digest_id = -1;
    bool has_sess_id = false;
    uint64_t sess_id = 0;
    bool has_suite = false;
    uint16_t suite = 0;
};

/* Every offset is checked whether or not the answer was validated. */
bool read_body(const uint8_t* ans, uint32_t end, uint8_t ukey_kind, startup_body& b)
{
    msg_rd rd;
    msg_rd_init(&rd, ans, end, MSG_HDR_SIZE);
    uint32_t n = 0;
    // Steps over the four texts of the error block, which an accepted answer carries too; their
    // contents are not needed here. From there on the order of the reads is the layout of the
    // message, and zpi_validate_startup walks the same order, so a change to one belongs in both.
    for (int i = 0; i < 4; ++i)
        msg_rd_text(&rd, 4, UINT32_MAX, &n);
    const uint16_t proto = msg_get_u16(ans + 48);
    const uint8_t encryption = ans[41];
    const uint8_t kex_kind = ans[40];
    if (msg_proto_svr_ver_in_startup(proto))
        b.version = msg_rd_text(&rd, 4, UINT32_MAX, &b.version_len);
    // The challenge is read when bytes remain and the request used a hardware key. Certificate
    // mode has a fixed 16 bytes, signing mode a two-byte length with its own limit.
    if (msg_rd_left(&rd) > 0 && ukey_kind != MSG_UKEY_NONE) {
        if (ukey_kind == MSG_UKEY_CERT) {
            b.challenge_len = MSG_UKEY_CHALLENGE_MODE1;
            b.challenge = msg_rd_bytes(&rd, b.challenge_len);
        } else {
            b.challenge = msg_rd_text(&rd, 2, ZPI_KEY_UKEY_CHALLENGE_SIZE, &b.challenge_len);
        }
    }
    if (encryption != 0)
        b.cipher_id = static_cast<int32_t>(msg_rd_u32(&rd));
    if (kex_kind == MSG_KEX_ANS_DH) {
        b.kex = msg_rd_text(&rd, 4, MSG_DH_KEY_LEN, &b.kex_len);
        // The reader's limit stops a longer key and this test a shorter one. The exact length
        // matters because the key computation is given the pointer without a length.
        if (b.kex_len != MSG_DH_KEY_LEN)
            return false;
    } else if (kex_kind == MSG_KEX_ANS_EXTERNAL) {
        b.kex = msg_rd_text(&rd, 4, MSG_EXT_KEX_MAX, &b.kex_len);
    }
    if (encryption == 2)
        b.digest_id = static_cast<int32_t>(msg_rd_u32(&rd));
    // The tail is optional: no bytes left means neither value, 8 bytes the session id alone, 10
    // the id and the suite. With 3 or 9 bytes left a read runs past the end and the cursor turns
    // bad.
    if (msg_rd_left(&rd) > 0) {
        b.has_sess_id = true;
        b.sess_id = msg_rd_u64(&rd);
        if (msg_rd_left(&rd) > 0) {
            b.has_suite = true;
            b.suite = msg_rd_u16(&rd);
        }
    }
    return rd.bad == 0;
}

// Both directions derive from the same pair of code pages and must follow each change of either:
// login_text goes by the first and the conversion of answer texts by the second.
void recompute_cnvt(zpi_con* con)
{
    zpi_cnvt_info& c = con->cnvt_info;
    c.cnvt_to_svr = zpi_get_cnvt_mode(c.client_code, c.server_code);
    c.cnvt_from_svr = zpi_get_cnvt_mode(c.server_code, c.client_code);
}

// A code of 0 stands for an unknown selector and keeps the code page already in use. The session
// gets its own copy, while the connection's conversion settings are shared, so the session
// answered last determines them.
void set_server_code(zpi_con* con, zpi_con_svr* svr, int32_t code)
{
    if (code == 0)
        return;
    svr->key.svr_code = code;
    con->cnvt_info.server_code = code;
    recompute_cnvt(con);
}

/* The selector of a refused answer (byte 20) counts from 1, that of an
   accepted one (byte 28) from 0. */
int32_t refused_code_page(uint32_t selector)
{
    switch (selector) {
    case 1: return PG_GB18030;
    case 2: return PG_UTF8;
    case 3: return PG_EUC_KR;
    default: return 0;
    }
}

// Selector 1 is PG_UTF8 here but PG_GB18030 in a refused answer, so the two tables cannot be
// merged.
int32_t accepted_code_page(uint32_t selector)
{
    switch (selector) {
    case 0: return PG_GB18030;
    case 1: return PG_UTF8;
    case 2: return PG_EUC_KR;
    default: return 0;
    }
}

// Folds all bytes together without leaving early, so the time taken does not depend on where the
// first non-zero byte of the key lies.
bool all_zero(const uint8_t* p, size_t n)
{
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i)
        acc |= p[i];
    return acc == 0;
}

/* The shared key of the exchange kind the answer names; 0 or a code. */
int32_t agree_key(zpi_con* con, comm_port* port, uint8_t kind, const startup_body& b)
{
    if (kind == MSG_KEX_ANS_DH) {
        // apply_accepted has just stored the answer's cipher in the port, so -1 here means that
        // this answer named none.
        if (port->cipher_id == -1)
            port->startup_flag = 1;
        // Without a key pair of our own (no DH offered) the "secret" would
        // be a constant: refuse rather than key the session with it.
        int32_t rc = 0;
        if (all_zero(dh_private(port), MSG_DH_KEY_LEN) ||
            zq_dh_gen_common_key(dh_public(port), dh_private(port), b.kex, port->session_key) == 0)
            rc = kErrNetwork;
        // Wiped on failure as well, so a key pair serves one answer: a second DH answer without a
        // new request finds zeros and is refused above.
        explicit_bzero(port->kex_area, sizeof port->kex_area);
        return rc;
    }
    if (kind == MSG_KEX_ANS_EXTERNAL) {
        auto common = ext_func<cyt_ext_gen_common_key_fn>(
            cyt_find_crypto(con->conf.shake_crypto, CYT_EXT_TYPE_CIPHER),
            CYT_EXT_CIPHER_GEN_COMMON_KEY);
        if (common == nullptr)
            return kErrEngineName;
        return common(port->ext_session, b.kex, b.kex_len) == 0 ? kErrNetwork : 0;
    }
    // No exchange was named, so key material left on the port from earlier use is cleared rather
    // than carried into this session.
    explicit_bzero(port->session_key, sizeof port->session_key);
    explicit_bzero(port->kex_area, sizeof port->kex_area);
    return 0;
}

// Runs after read_body has accepted the whole body, so the optional parts are judged by their null
// pointers, -1 ids and flags alone. Returns 0 or the client code for the caller to record.
int32_t apply_accepted(zpi_con* con, zpi_con_svr* svr, comm_port* port, const uint8_t* ans,
                       const startup_body& b)
{
    zpi_key_info& key = svr->key;
    const uint16_t proto = msg_get_u16(ans + 48);
    key.tls_kind = static_cast<uint8_t>(msg_get_u32(ans + 20));
    key.tls_option = ans[50];
    key.str_case_sensitive = msg_get_u32(ans + 36) != 0;
    key.rs_form = ans[42];
    con->login_ans_flag1 = ans[47];
    con->sess_info.svr_version = proto;
    port->crc_mode = ans[45];
    const uint32_t cpr = msg_get_u32(ans + 32);
    if (cpr != 0) {
        comm_port_set_msg_cpr(port, static_cast<uint16_t>(cpr), ans[43]);
        if (cpr == 2)
            comm_port_set_local_flag(port);
    } else {
        // UINT8_MAX stands for no compression function, the same value the request sends when
        // compression is off.
        comm_port_set_msg_cpr(port, 0, UINT8_MAX);
    }
    set_server_code(con, svr, accepted_code_page(msg_get_u32(ans + 28)));

    if (b.version != nullptr) {
        // A longer version is cut to fit its terminator. With a field of N bytes, n is at most N -
        // 1, so the hyphen added to the local copy lands at N - 1 at the latest and its terminator
        // at N, which is why that copy has N + 1 bytes.
        const uint32_t n = b.version_len < ZPI_KEY_SVR_VERSION_SIZE - 1
                               ? b.version_len
                               : ZPI_KEY_SVR_VERSION_SIZE - 1;
        std::memcpy(key.svr_version, b.version, n);
        key.svr_version[n] = '\0';
        char text[ZPI_KEY_SVR_VERSION_SIZE + 1];
        std::memcpy(text, key.svr_version, n);
        text[n] = '-';
        text[n + 1] = '\0';
        key.svr_version_no = utl_version_to_number(text);
        if (!msg_svr_ver_accepted(key.svr_version_no))
            return kErrServerVersion;
    }

    key.ukey_challenge_len = static_cast<uint16_t>(b.challenge != nullptr ? b.challenge_len : 0);
    // The copy has no bound of its own; it relies on the limits read_body placed on the challenge
    // for each mode.
    if (key.ukey_challenge_len != 0)
        std::memcpy(key.ukey_challenge, b.challenge, key.ukey_challenge_len);

    // Must come before agree_key, which reads the port's cipher to decide on startup_flag.
    port->cipher_id = b.cipher_id;
    if (b.cipher_id != -1 && cyt_find_cipher_by_id(static_cast<uint32_t>(b.cipher_id)) == nullptr)
        return kErrDecrypt;

    if (const int32_t rc = agree_key(con, port, ans[40], b); rc != 0)
        return rc;

    port->digest_id = b.digest_id;
    port->digest_len = 0;
    if (b.digest_id != -1) {
        const cyt_cipher_info* digest = cyt_find_cipher_by_id(static_cast<uint32_t>(b.digest_id));
        // The digest has to be a plain one that the cipher service knows; an HMAC entry is refused
        // along with an unknown id.
        if (digest == nullptr || cyt_cipher_is_hmac(digest))
            return kErrDecrypt;
        port->digest_len = digest->key_size;
    }

    if (b.has_sess_id)
        key.sess_id = static_cast<int64_t>(b.sess_id);
    // An answer that ends before the suite leaves the choice to the protocol version, which
    // settles on suite 1 or suite 0.
    key.login_cipher_suite =
        b.has_suite ? b.suite : static_cast<uint16_t>(msg_proto_default_suite1(proto) ? 1 : 0);
    return 0;
}

}  // namespace

extern "C" {

int32_t zpi_req_startup(zpi_con* con, msgbuf* buf, int32_t standby)
{
    zpi_con_svr* svr = standby ? con->standby : con->primary;
    comm_port* port = session_port(svr);
    if (port == nullptr)
        return con_error(con, kErrNetwork);
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_STARTUP);

    const bool cpr_on = svr->key.cpr_mode != 0;
    // A configured engine name takes precedence over login_encrypt, so DH is requested only when
    // no engine is set.
    const uint16_t kex = con->conf.shake_crypto[0] != '\0' ? MSG_KEX_REQ_EXTERNAL
                         : con->conf.login_encrypt == 1    ? MSG_KEX_REQ_DH
                                                           : MSG_KEX_REQ_NONE;
    uint8_t* hdr = msgbuf_req_hdr(buf);
    msg_put_u32(hdr + 20, 0);
    msg_put_u32(hdr + 24, svr->key.cpr_mode);
    msg_put_u16(hdr + 28, kex);
    hdr[30] = 2;
    hdr[31] = cpr_on ? zpi_mdl_get_msgcpr_fun_id() : UINT8_MAX;
    hdr[32] = con->login_cert[0] != '\0' ? 1 : 0;
    hdr[34] = 1;
    msg_put_u16(hdr + 35, 21);

    write_release(buf);
    // The body order is release, hardware key, key exchange, suites. The steps stop at the first
    // failure, and the request is then not completed with its length.
    int32_t rc = write_ukey(con, svr, buf);
    if (rc == 0)
        rc = write_key_exchange(con, port, buf, kex);
    if (rc != 0)
        return con_error(con, rc);
    write_suites(buf);
    // The length is set once the whole body is in place. The writes before it are not tested one
    // by one; the buffer's status afterwards covers them all.
    msgbuf_set_nlen(buf);
    if (msgbuf_status(buf) != 0)
        return con_error(con, kErrOutOfMemory);
    return 0;
}

int32_t zpi_resp_startup(zpi_con* con, msgbuf* buf)
{
    zpi_con_svr* svr = answer_session(con, buf);
    comm_port* port = session_port(svr);
    if (port == nullptr)
        return con_error(con, kErrNetwork);
    const uint8_t* ans = msgbuf_answer(buf);
    const uint32_t len = msgbuf_answer_len(buf);
    // The full header must have arrived, because the fixed offsets used from here on are read
    // straight from the message without the cursor.
    if (ans == nullptr || len < MSG_HDR_SIZE)
        return con_error(con, ZPI_EINVALID_MSG);
    const int32_t rcode = msg_hdr_rcode(ans);
    const uint16_t kind = msg_hdr_cmd(ans);
    // A negative code has to come with the refused kind and any other code with the accepted kind.
    // A positive code thus passes here but is still reported as a server error below.
    if (kind != (rcode < 0 ? MSG_ANS_REFUSED : MSG_ANS_STARTUP_OK))
        return con_error(con, kErrAnswerKind);
    if (rcode != 0) {
        // The code page is stored first because the error text in the same answer is converted by
        // it.
        set_server_code(con, svr, refused_code_page(msg_get_u32(ans + 20)));
        return con_server_error(con, buf, rcode);
    }
    startup_body b;
    if (!read_body(ans, msg_answer_bound(ans, len), con->ukey_kind, b))
        return con_error(con, ZPI_EINVALID_MSG);
    if (const int32_t rc = apply_accepted(con, svr, port, ans, b); rc != 0)
        return con_error(con, rc);
    return 0;
}

}  // extern "C"
