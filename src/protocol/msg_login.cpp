/* The LOGIN exchange: the request with the credentials, protected by the
   login cipher suite or the login certificate when the STARTUP answer asked
   for it, and refused when LOGIN_ENCRYPT is on and nothing would protect
   the password; the login certificate's key file, judged as files that
   decide where a secret goes are; the answer's reader, which walks the
   body with bounded reads into a record before applying it; the RADIUS
   challenge and the password change of the KW profile. Converted and
   enciphered credentials are wiped once written. */
#include "protocol/msg_login.h"

#include <errno.h>
#include <stdio.h>
#include <strings.h>

#include <climits>
#include <cstring>

#include "base/code_page_ids.h"
#include "base/file_trust.h"
#include "base/sys_calls.h"
#include "base/text_util.h"
#include "base/version.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_con.h"
#include "client/zpi_type_maps.h"
#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_modes.h"
#include "crypto/cyt_ossl10.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_read.h"
#include "protocol/msg_startup.h"
#include "protocol/msg_text.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "scalar/code_page.h"
#include <zizorevu/zpi.h>

namespace {

using namespace ziz::protocol;

/* PKCS #1 version 1.5 padding. */
constexpr int kRsaPkcs1Padding = 1;

/* A login certificate that another user could have put in place; followed
   by which file and why. English, simplified and traditional Chinese
   (GB18030). */
constexpr char kUntrustedKeyEn[] = "The login certificate is not trusted: ";
constexpr char kUntrustedKeyCn[] = "\xB5\xC7\xC2\xBC\xD6\xA4\xCA\xE9\xB2\xBB\xBF\xC9\xD0\xC5: ";
// The literal is split before the C because a hex escape in C++ takes all hex digits that follow
// it; joined, the C would become part of the escape.
constexpr char kUntrustedKeyCnt[] = "\xB5\xC7\xE4\x9B\xD7" "C\x95\xF8\xB2\xBB\xBF\xC9\xD0\xC5: ";

// One byte less than the connection's field, which leaves room for the terminating zero that
// apply_body adds.
constexpr uint32_t kStandbyHostMax = ZPI_CON_STANDBY_HOST_SIZE - 1;
// The answer carries the port in 32 bits but the connection keeps 16, so larger values are refused
// before the cast.
constexpr uint32_t kPortMax = 65535;
constexpr uint32_t kUkeyPwdMin = 12;
constexpr uint32_t kUkeyPwdMax = 48;

/* The session formats of an Oracle-date server, by format index (DATE,
   TIME, TIMESTAMP, TIMESTAMP WITH TIME ZONE, TIME WITH TIME ZONE). */
constexpr const char* kOraFormats[ZPI_DTFMT_COUNT] = {
    "DD-MON-YY", "HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM",
    "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", "HH12.MI.SS.FF AM TZH:TZM"};
/* The connection's slot of each format index. */
constexpr int32_t kSlotOfIndex[ZPI_DTFMT_COUNT] = {ZPI_DTFMT_DATE, ZPI_DTFMT_TIME,
                                                   ZPI_DTFMT_TIMESTAMP, ZPI_DTFMT_TIMESTAMP_TZ,
                                                   ZPI_DTFMT_TIME_TZ};

/* The credentials of one request, wiped however the writer leaves. */
struct login_secrets {
    // The arrays are not cleared at the start; the lengths say how much of each is in use. The
    // clear texts and the enciphered forms live side by side, as the later ones are made from the
    // former.
    char user[MSG_LOGIN_TEXT_BUF];
    char pwd[MSG_LOGIN_TEXT_BUF];
    char app[MSG_LOGIN_TEXT_BUF];
    uint8_t user_out[MSG_LOGIN_CIPHER_MAX];
    uint8_t pwd_out[MSG_LOGIN_CIPHER_MAX];
    uint8_t ukey_out[MSG_UKEY_DATA_MAX];
    uint32_t user_len = 0;
    uint32_t pwd_len = 0;
    uint32_t app_len = 0;
    login_secrets() = default;
    // Copying is ruled out so that no second set of credentials can exist outside the destructor's
    // reach.
    login_secrets(const login_secrets&) = delete;
    login_secrets& operator=(const login_secrets&) = delete;
    // explicit_bzero is used because a plain memset on an object about to die may be removed by
    // the optimizer.
    ~login_secrets() { explicit_bzero(this, sizeof *this); }
};

/* What keeps a password off the wire in clear: the login fields
   enciphered under the exchanged key, a message cipher under an exchanged
   key (without an exchange its key is all zeros), or TLS. */
bool login_protected(const comm_port* port)
{
    // A startup flag makes build_login encipher or seal both fields, so nothing about the
    // connection itself needs to be looked at.
    if (port->startup_flag != 0)
        return true;
    // The IPC transport never enciphers messages.
    if (port->cipher_id != -1 && port->vio.type != COMM_VIO_IPC &&
        (port->ext_session != nullptr || !all_zero(port->session_key, MSG_DH_KEY_LEN)))
        return true;
    return port->vio.type == COMM_VIO_SSL || port->vio.type == COMM_VIO_GMSSL;
}

/* -70082 naming the key file, or the folder that holds it, and what is
   wrong with it. */
int32_t refuse_key_file(zpi_con* con, const char* path, const os_trusted& t, os_trust_part part)
{
    // The opening words follow the connection's language; the path and the reason are appended in
    // English to whatever was written. snprintf gets the space that remains, so a long path is cut
    // and the text stays terminated.
    const bool folder = part == os_trust_part::folder;
    char words[96];
    os_trust_words(t, folder, words, sizeof words);
    char text[ZPI_DIAG_TEXT_BUF];
    zpi_diag_lang_text(con->cnvt_info.lang_id, con->cnvt_info.client_code, kUntrustedKeyCn,
                       kUntrustedKeyCnt, kUntrustedKeyEn, text, sizeof text);
    const size_t used = std::strlen(text);
    if (folder)
        snprintf(text + used, sizeof text - used, "the folder that holds '%s' %s%s", path, words,
                 t.why == os_trust::writable ? " and is not sticky" : "");
    else
        snprintf(text + used, sizeof text - used, "'%s' %s", path, words);
    zpi_diag_add_rec(&con->diag, kErrEncrypt, -1, -1, text, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return -1;
}

/* The whole file behind fd into the key; false when a read fails or the
   file holds more than fits. */
bool read_key_bytes(int fd, msg_login_key* key)
{
    // Reads until the end of the file, as one read may return less than was asked for. The key's
    // length is set only on success.
    size_t used = 0;
    for (;;) {
        // A full buffer reads one byte more: the end of the file, or a
        // file too big to be a key.
        uint8_t spare = 0;
        // A file of exactly the buffer's size is accepted: once the buffer is full, the extra
        // one-byte read returns 0. With one byte more that read returns 1 and the file is refused.
        const bool full = used == sizeof key->pem;
        const ssize_t n = ziz_sys.read(fd, full ? &spare : key->pem + used,
                                       full ? 1 : sizeof key->pem - used);
        if (n == 0)
            break;
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || full)
            return false;
        used += static_cast<size_t>(n);
    }
    key->len = static_cast<uint32_t>(used);
    return true;
}

/* The RSA public key of a login certificate, parsed once from the bytes
   that were read, and the fields sealed with it. */
class login_sealer {
public:
    // Leaves rsa_ null on each failure and reports none of them; seal turns a null key into the
    // error code. That way a missing library, an unreadable key and a key of the wrong size take
    // the same path.
    explicit login_sealer(const msg_login_key& key)
    {
        // The functions come from a library loaded at run time, so each one used unconditionally
        // is tested. RSA_get0_key is left out of the list because there is another way without it.
        if (lib_ == nullptr || lib_->BIO_new_mem_buf == nullptr ||
            lib_->PEM_read_bio_RSA_PUBKEY == nullptr || lib_->RSA_public_encrypt == nullptr ||
            lib_->RSA_free == nullptr || lib_->BIO_free == nullptr || lib_->BN_num_bits == nullptr)
            return;
        // The memory BIO reads the key's bytes in place, so it is freed as soon as the key has
        // been parsed.
        void* bio = lib_->BIO_new_mem_buf(key.pem, static_cast<int>(key.len));
        if (bio == nullptr)
            return;
        rsa_ = lib_->PEM_read_bio_RSA_PUBKEY(bio, nullptr, nullptr, nullptr);
        lib_->BIO_free(bio);
        if (rsa_ == nullptr)
            return;
        // RSA writes a whole modulus: only a 2048-bit key fits the field.
        const void* modulus = nullptr;
        // OpenSSL 1.1 hid the RSA structure behind accessors and 1.0 has no such accessor. Where
        // the function is missing, the modulus is read from a structure with the 1.0 layout.
        if (lib_->RSA_get0_key != nullptr)
            lib_->RSA_get0_key(rsa_, &modulus, nullptr, nullptr);
        else
            modulus = static_cast<const cyt_ossl10_rsa*>(rsa_)->n;
        // Bits are rounded up to bytes: 2048 bits give 2055 / 8 = 256, while 1024 bits give 128
        // and the key is dropped. It must be freed here, since a null rsa_ tells the destructor
        // there is nothing to release.
        if (modulus == nullptr || (lib_->BN_num_bits(modulus) + 7) / 8 != MSG_LOGIN_CIPHER_MAX) {
            lib_->RSA_free(rsa_);
            rsa_ = nullptr;
        }
    }
    ~login_sealer()
    {
        if (rsa_ != nullptr)
            lib_->RSA_free(rsa_);
    }
    login_sealer(const login_sealer&) = delete;
    login_sealer& operator=(const login_sealer&) = delete;

    /* The text (none counts as empty): 0 with 256 bytes in out, or
       -70082. */
    int32_t seal(const char* text, uint8_t* out, uint32_t* out_len) const
    {
        // This is where a key that the constructor could not load or did not accept becomes an
        // error.
        if (rsa_ == nullptr)
            return kErrEncrypt;
        const int len = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
        // Version 1.5 padding takes at least 11 bytes, so 256 - 11 = 245 bytes of text is the most
        // that fits. A longer text makes the call fail, and the result then differs from 256.
        const int n = lib_->RSA_public_encrypt(
            len, reinterpret_cast<const unsigned char*>(text ? text : ""), out, rsa_,
            kRsaPkcs1Padding);
        if (n != MSG_LOGIN_CIPHER_MAX)
            return kErrEncrypt;
        *out_len = MSG_LOGIN_CIPHER_MAX;
        return 0;
    }

private:
    // Both members get these values before the constructor body runs, which is why it can simply
    // return early.
    const cyt_lib* lib_ = cyt_get_ssl_lib();
    void* rsa_ = nullptr;
};

/* Whether LOGIN seals its fields with the login certificate's key rather
   than with the login cipher suite. */
bool seals_with_key(const zpi_con* con, const comm_port* port)
{
    // The certificate wins over the cipher suite when both could be used. The callers that load
    // the key and the code that writes the fields share this one test, so they cannot disagree on
    // whether a key is needed.
    return port->startup_flag != 0 && con->login_cert[0] != '\0';
}

/* One field under the login cipher suite with the session key cut to the
   cipher's block length. */
int32_t suite_encrypt(const comm_port* port, uint16_t suite, const char* text, uint32_t len,
                      uint8_t* out, uint32_t* out_len)
{
    // Maps the suite number of the session to a cipher id; a suite without a known cipher ends the
    // login instead of sending the field in clear.
    const uint32_t id = cyt_get_login_cipher_suite_id(suite);
    const cyt_cipher_info* info = cyt_find_cipher_by_id(id);
    if (info == nullptr)
        return kErrEncrypt;
    // The output size is worked out before enciphering, because padding can make it larger than
    // the text and the target holds only MSG_LOGIN_CIPHER_MAX bytes.
    const int32_t size = cyt_get_cipher_text_size(id, len);
    if (size < 0 || size > MSG_LOGIN_CIPHER_MAX)
        return kErrEncrypt;
    const int32_t n = cyt_do_encrypt(nullptr, id, port->session_key, info->block_size,
                                     reinterpret_cast<const uint8_t*>(text), len, out,
                                     MSG_LOGIN_CIPHER_MAX);
    if (n < 0 || n > MSG_LOGIN_CIPHER_MAX)
        return kErrEncrypt;
    *out_len = static_cast<uint32_t>(n);
    return 0;
}

/* The key's answer to the challenge of the STARTUP answer. */
int32_t ukey_answer(zpi_con* con, const zpi_key_info& key, login_secrets& s, uint32_t* len)
{
    // The length goes in as the capacity of ukey_out and comes back as the size of the answer. The
    // function needs the converted password in s, so it runs after login_text.
    const cyt_crypto_lib* lib = cyt_find_crypto(key.ukey_name, CYT_EXT_TYPE_AUTH);
    *len = sizeof s.ukey_out;
    int32_t ok = 0;
    if (con->ukey_kind == MSG_UKEY_CERT) {
        auto sign_ex = ext_func<cyt_ext_asym_sign_ex_fn>(lib, CYT_EXT_CIPHER_ASYM_SIGN_EX);
        auto sign = ext_func<cyt_ext_asym_sign_fn>(lib, CYT_EXT_CIPHER_ASYM_SIGN);
        // The extended function is preferred, as it is also given the opened device. A library
        // that offers neither leaves ok at 0, which ends in kErrUkeyCert.
        if (sign_ex != nullptr)
            ok = sign_ex(con->ukey_dev, 0, 0, 0, key.ukey_challenge, key.ukey_challenge_len,
                         s.ukey_out, len);
        else if (sign != nullptr)
            ok = sign(0, 0, 0, key.ukey_challenge, key.ukey_challenge_len, s.ukey_out, len);
    } else {
        // Here the password itself goes to the key library, so its length must lie between 12 and
        // 48 bytes, both included; otherwise the library is not called.
        if (s.pwd_len < kUkeyPwdMin || s.pwd_len > kUkeyPwdMax)
            return kErrUserPwd;
        auto sign = ext_func<cyt_ext_user_auth_sign_fn>(lib, CYT_EXT_CIPHER_USER_AUTH_SIGN);
        if (sign != nullptr)
            ok = sign(0, con->ukey_sess, s.pwd, s.pwd_len, key.ukey_challenge,
                      key.ukey_challenge_len, s.ukey_out, len);
    }
    // A reported length above the array's size counts as a failure even when the library claims
    // success, because the length is later used to write the message.
    return ok != 0 && *len <= sizeof s.ukey_out ? 0 : kErrUkeyCert;
}

// An empty text still sends its length of 0. The body's fields are told apart only by their order,
// so a field may be empty but not left out.
void write_text(msgbuf* buf, const void* text, uint32_t len)
{
    msgbuf_write_4bytes(buf, len);
    msgbuf_write(buf, text, len);
}

// Fills the command's own header area from byte 20 on; the bytes before it belong to the common
// header. Several fields lie at odd offsets, such as the time zone at 33 and the timeout at 35,
// hence the bytewise writers.
void write_header(zpi_con* con, const zpi_key_info& key, msgbuf* buf)
{
    uint8_t* hdr = msgbuf_req_hdr(buf);
    // The value of the environment is sent only if the flag is exactly 1 and there is an
    // environment; otherwise the field is 1.
    const uint32_t first = con->login_ans_flag1 == 1 && con->env != nullptr
                               ? static_cast<uint32_t>(con->env->login_hdr_value)
                               : 1;
    msg_put_u32(hdr + 20, first);
    msg_put_u32(hdr + 24, static_cast<uint32_t>(key.iso_level));
    msg_put_u32(hdr + 28, static_cast<uint32_t>(con->cnvt_info.lang_id));
    hdr[32] = key.access_mode == 1 ? 1 : 0;
    msg_put_u16(hdr + 33, static_cast<uint16_t>(con->sess_info.time_zone));
    msg_put_u32(hdr + 35, con->con_timeout);
    hdr[39] = key.mpp_login;
    hdr[40] = con->rw_separate;
    hdr[41] = 1;
    hdr[42] = static_cast<uint8_t>(con->auth_kind);
    hdr[43] = 1;
    hdr[44] = 1;
}

// Prepares the credentials completely in s and only then writes the message, so a failure up to
// that point leaves the buffer untouched. It returns a bare code and adds no diagnostic record;
// msg_req_login does that.
int32_t build_login(zpi_con* con, zpi_con_svr* svr, comm_port* port, msgbuf* buf,
                    const zpi_login_token* token, int32_t standby, const msg_login_key& cert_key,
                    login_secrets& s)
{
    const zpi_key_info& key = svr->key;
    // Comes first, before a password is converted or a key device is asked.
    if (con->conf.login_encrypt == 1 && !login_protected(port))
        return kErrNoProtection;
    const uint32_t opt_len = con->login_opt != nullptr ? con->login_opt_len : 0;
    // The length of the option travels in 16 bits, so 65536 would arrive as 0 if it were not
    // refused.
    if (opt_len > UINT16_MAX)
        return kErrAttrValue;

    // After a RADIUS challenge the user's answer takes the place of the password, in the same
    // field of an otherwise ordinary LOGIN.
    const char* pwd = con->challenge_pending ? key.challenge_ans : key.pwd;
    if (login_text(con, key.user, static_cast<uint32_t>(std::strlen(key.user)), s.user,
                   sizeof s.user, &s.user_len) != 0 ||
        login_text(con, pwd, static_cast<uint32_t>(std::strlen(pwd)), s.pwd, sizeof s.pwd,
                   &s.pwd_len) != 0)
        return kErrUserPwd;
    if (login_text(con, con->app_name, static_cast<uint32_t>(std::strlen(con->app_name)), s.app,
                   sizeof s.app, &s.app_len) != 0)
        return kErrAttrValue;

    const bool marked = port->startup_flag != 0;
    // The password stays out when another kind of authentication is in use, and when a signing key
    // is used without the startup flag; in the latter case it only serves ukey_answer. With the
    // startup flag set, a signing key does not hold it back, since it is then enciphered.
    bool send_pwd = con->auth_kind == 0 && !(!marked && con->ukey_kind == MSG_UKEY_SIGN);
    const uint8_t* user_field = reinterpret_cast<const uint8_t*>(s.user);
    const uint8_t* pwd_field = reinterpret_cast<const uint8_t*>(s.pwd);
    uint32_t user_field_len = s.user_len;
    // Without a password to send, this length stays 0 through all branches below, so the field
    // goes out empty wherever pwd_field points.
    uint32_t pwd_field_len = send_pwd ? s.pwd_len : 0;
    // One of three forms is chosen: sealed with the certificate, enciphered by the suite, or left
    // as converted text if neither applies. The pointers are moved to the enciphered arrays only
    // once all calls have succeeded.
    if (seals_with_key(con, port)) {
        const login_sealer sealer(cert_key);
        if (sealer.seal(s.user, s.user_out, &user_field_len) != 0 ||
            (send_pwd && sealer.seal(s.pwd, s.pwd_out, &pwd_field_len) != 0))
            return kErrEncrypt;
        user_field = s.user_out;
        pwd_field = s.pwd_out;
    } else if (marked) {
        if (const int32_t rc = suite_encrypt(port, key.login_cipher_suite, s.user, s.user_len,
                                             s.user_out, &user_field_len);
            rc != 0)
            return rc;
        if (send_pwd) {
            if (const int32_t rc = suite_encrypt(port, key.login_cipher_suite, s.pwd, s.pwd_len,
                                                 s.pwd_out, &pwd_field_len);
                rc != 0)
                return rc;
        }
        user_field = s.user_out;
        pwd_field = s.pwd_out;
    }
    uint32_t ukey_len = 0;
    if (con->ukey_kind != MSG_UKEY_NONE) {
        if (const int32_t rc = ukey_answer(con, key, s, &ukey_len); rc != 0)
            return rc;
    }

    // From here on the message is written, in the order of the body's fields. The calls are not
    // tested one by one; the buffer's status at the end covers them.
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_LOGIN);
    write_header(con, key, buf);
    write_text(buf, user_field, user_field_len);
    write_text(buf, pwd_field, pwd_field_len);
    write_text(buf, s.app, s.app_len);
    write_text(buf, con->os_name, static_cast<uint32_t>(::strnlen(con->os_name, sizeof con->os_name)));
    write_text(buf, con->host_name,
               static_cast<uint32_t>(::strnlen(con->host_name, sizeof con->host_name)));
    // A user name that begins with three slashes adds a token field. It is written with length 0
    // when there is no token, so the fields behind it keep their places.
    if (std::strncmp(key.user, "///", 3) == 0) {
        if (token != nullptr && token->data != nullptr)
            write_text(buf, token->data, token->len);
        else
            msgbuf_write_4bytes(buf, 0);
    }
    if (con->ukey_kind != MSG_UKEY_NONE)
        write_text(buf, s.ukey_out, ukey_len);
    msgbuf_write_1byte(buf, standby ? 1 : 0);
    msgbuf_write_2bytes(buf, static_cast<uint16_t>(opt_len));
    if (opt_len != 0)
        msgbuf_write(buf, con->login_opt, opt_len);
    msgbuf_set_nlen(buf);
    // A failed buffer is reported as out of memory, whatever status it holds.
    return msgbuf_status(buf) != 0 ? kErrOutOfMemory : 0;
}

/* ---- the answer ---- */

struct text_ref {
    // Points into the message and owns nothing, so the message must outlive it. A null p means the
    // field was not read, which the code applying it treats differently from a default.
    const uint8_t* p = nullptr;
    uint32_t n = 0;
};

/* The body of an accepted answer, read before anything is applied. */
struct login_body {
    // The has_ flags record which optional parts were present. Without them a missing part could
    // not be told from one whose values are 0.
    text_ref instance, schema, last_ip, last_dt, svr_user, catalog;
    uint32_t failed = 0, word = 0, grace = 0;
    text_ref standby_host;
    uint32_t standby_port = 0;
    bool has_formats = false;
    uint8_t ora_flag = 0;
    text_ref formats[ZPI_DTFMT_COUNT];
    text_ref schema_user;
    bool has_ora_mode = false;
    uint8_t ora_mode = 0;
    bool has_rowid = false;
    int32_t rowid_a = 0, rowid_b = 0, rowid_c = 0;
    bool has_separators = false;
    uint8_t separators[2] = {0, 0};
    bool has_compat = false;
    uint32_t compat = 0;
    text_ref version;
};

// Texts are not copied here. The optional max refuses those that would not fit where they are
// kept; without it the text is cut to its field when stored.
text_ref read_text(msg_rd* rd, int width, uint32_t max = UINT32_MAX)
{
    text_ref t;
    t.p = msg_rd_text(rd, width, max, &t.n);
    return t;
}

/* Every offset is checked whether or not the answer was validated; the
   standby's address and port must fit what keeps them. */
bool read_login_body(const uint8_t* msg, uint32_t end, uint16_t proto, login_body& b)
{
    // Walks the body strictly in order. Reads whose results are dropped are there to move the
    // cursor to the next field that counts.
    msg_rd rd;
    msg_rd_init(&rd, msg, end, MSG_HDR_SIZE);
    for (int i = 0; i < 4; ++i)
        read_text(&rd, 4);
    b.instance = read_text(&rd, 4);
    b.schema = read_text(&rd, 4);
    b.last_ip = read_text(&rd, 4);
    b.last_dt = read_text(&rd, 4);
    b.failed = msg_rd_u32(&rd);
    b.word = msg_rd_u32(&rd);
    b.grace = msg_rd_u32(&rd);
    b.svr_user = read_text(&rd, 4);
    b.catalog = read_text(&rd, 4);
    // The standby's address is in the body only when header byte 42 is set; reading it regardless
    // would shift all fields behind it.
    if (msg[42] != 0) {
        b.standby_host = read_text(&rd, 4, kStandbyHostMax);
        b.standby_port = msg_rd_u32(&rd);
        msg_rd_u16(&rd);
        if (b.standby_port > kPortMax)
            return false;
    }
    // The parts from here on are optional and recognised by bytes being left. An answer that ends
    // at this point is complete for protocols below 4.
    if (msg_rd_left(&rd) > 0) {
        b.has_formats = true;
        msg_rd_bytes(&rd, 8);
        b.ora_flag = msg_rd_u8(&rd);
        for (text_ref& f : b.formats)
            f = read_text(&rd, 1);
        if (msg_rd_left(&rd) > 0)
            b.schema_user = read_text(&rd, 1, ZPI_KEY_NAME_SIZE - 1);
    }
    // These fields depend on the protocol version and not on the bytes left, so an answer that
    // should carry them and ends early is refused. Protocol 9 and later add three 32-bit values to
    // the single mode byte.
    if (msg_proto_has_ora_date(proto)) {
        b.has_ora_mode = true;
        b.ora_mode = msg_rd_u8(&rd);
        if (msg_proto_has_rowid_layout(proto)) {
            b.has_rowid = true;
            b.rowid_a = static_cast<int32_t>(msg_rd_u32(&rd));
            b.rowid_b = static_cast<int32_t>(msg_rd_u32(&rd));
            b.rowid_c = static_cast<int32_t>(msg_rd_u32(&rd));
        }
    }
    if (msg_rd_left(&rd) > 0) {
        b.has_separators = true;
        b.separators[0] = msg_rd_u8(&rd);
        b.separators[1] = msg_rd_u8(&rd);
        if (msg_rd_left(&rd) > 0) {
            // Just the first value is kept, but the others must be passed over because the version
            // text may follow. The loop also stops when the reader goes bad, so a count of 65535
            // in a short body does not run to its end.
            const uint16_t count = msg_rd_u16(&rd);
            for (uint16_t i = 0; i < count && rd.bad == 0; ++i) {
                const uint32_t value = msg_rd_u32(&rd);
                if (i == 0) {
                    b.has_compat = true;
                    b.compat = value;
                }
            }
        }
    }
    // Up to protocol 20 the STARTUP answer brings the version; later ones send it here, as the
    // last field.
    if (!msg_proto_svr_ver_in_startup(proto))
        b.version = read_text(&rd, 4);
    // One test covers the bounded reads above, so a body that turns out short at its last field is
    // refused before anything reaches the connection.
    return rd.bad == 0;
}

/* A name converted by the answer mode into its field; mode 2 converts from
   the server's code page. */
void store_name(const zpi_con* con, const text_ref& t, char* field, uint32_t size)
{
    if (t.p == nullptr) {
        field[0] = '\0';
        return;
    }
    // Works on a copy, so that setting the language for this conversion leaves the connection's
    // own language alone.
    zpi_cnvt_info cnvt = con->cnvt_info;
    cnvt.lang_id = ZPI_LANG_EN;
    msg_cnvt_answer_text(&cnvt, t.p, t.n, field, size);
}

/* A text kept as it came, cut to its field at a character boundary. */
void store_raw(const zpi_con* con, const text_ref& t, char* field, uint32_t size)
{
    if (t.p == nullptr) {
        field[0] = '\0';
        return;
    }
    // One byte is kept for the terminator. Four 2-byte characters in a field of 8 are cut at 6
    // bytes, not 7, so no half character remains.
    const uint32_t n = msg_text_cut(t.p, t.n, size - 1, con->cnvt_info.client_code);
    std::memcpy(field, t.p, n);
    field[n] = '\0';
}

/* ASCII letters to capitals, multibyte characters of the code page left
   as they are. */
void upper_ascii(char* text, int32_t code)
{
    // Steps by whole characters because in code pages such as GB18030 the second byte of a
    // character may equal a small letter. In the pair 0x81 0x61, changing 0x61 to 0x41 would make
    // another character.
    const int64_t len = static_cast<int64_t>(std::strlen(text));
    for (int64_t pos = 0; pos < len;) {
        // A code page that is not known is walked byte by byte. Lengths of 1 or less also move on
        // by one byte, so the loop always ends.
        const int32_t n = pg_check_encoding(code) ? encoding_mblen(code, text, pos) : 1;
        if (n <= 1) {
            if (text[pos] >= 'a' && text[pos] <= 'z')
                text[pos] = static_cast<char>(text[pos] - 'a' + 'A');
            ++pos;
        } else {
            pos += n;
        }
    }
}

// Copies the answer's own header fields into the session record. Among them are the row reference
// and long length flags that shape the later LOB requests. It runs after the body has been read
// without error, so a malformed answer changes none of these.
void apply_header(zpi_con* con, zpi_con_svr* svr, comm_port* port, const uint8_t* msg)
{
    zpi_key_info& key = svr->key;
    key.max_row_size = msg_get_u32(msg + 20);
    key.login_word24 = msg_get_u32(msg + 24);
    key.ddl_autocommit = msg[28];
    key.str_case_sensitive = msg[33];
    key.lit2param_sess = msg[34];
    key.svr_mode = msg_get_u16(msg + 35);
    key.svr_stat = msg_get_u16(msg + 37);
    key.prepare_then_exec = msg[39];
    con->sess_info.svr_time_zone = static_cast<int16_t>(msg_get_u16(msg + 40));
    con->standby_active = msg[42];
    key.lob_row_ref = msg[43];
    key.fetch_pkg_size_ok = msg_get_u32(msg + 44);
    key.pwd_life_remaining = msg_get_u16(msg + 48);
    key.ctrl_node = msg[50];
    key.lob_long_len = msg[51];
    key.svr_lag = msg[52];
    key.lit2param_con = msg[54];
    key.prepare_with_sess_id = msg[63];
    port->keepalive_sec = msg[53];
    // The server names seconds and the transport is given thousandths: 30 becomes 30000. A 0
    // leaves the receive timeout as it is.
    if (msg[53] != 0 && port->vio.ops.settimeout != nullptr)
        port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_RECV, msg[53] * 1000u);
    // With the module's TCP detection switched on, the send timeout is set to 0.
    if (zpi_mdl_get_tcp_detect() != 0 && port->vio.ops.settimeout != nullptr)
        port->vio.ops.settimeout(&port->vio, COMM_VIO_TIMEOUT_SEND, 0);
}

/* 0, or the client code of the failure. */
int32_t apply_body(zpi_con* con, zpi_con_svr* svr, const login_body& b)
{
    // The order matters in places: the formats are set before the separators, and the schema
    // fallback comes last because it needs to know whether a schema was stored.
    zpi_key_info& key = svr->key;
    store_name(con, b.instance, key.instance_name, sizeof key.instance_name);
    store_name(con, b.schema, key.cur_schema, sizeof key.cur_schema);
    store_raw(con, b.last_ip, key.last_login_ip, sizeof key.last_login_ip);
    store_raw(con, b.last_dt, key.last_login_dt, sizeof key.last_login_dt);
    key.failed_logins = b.failed;
    key.login_word_body = b.word;
    key.pwd_grace_time = b.grace;
    store_raw(con, b.svr_user, key.svr_user, sizeof key.svr_user);
    store_name(con, b.catalog, key.cur_catalog, sizeof key.cur_catalog);
    // Copied without a further check, as read_login_body has limited the name to one byte less
    // than the field and the port to 16 bits.
    if (b.standby_host.p != nullptr) {
        std::memcpy(con->standby_host, b.standby_host.p, b.standby_host.n);
        con->standby_host[b.standby_host.n] = '\0';
        con->standby_port = static_cast<uint16_t>(b.standby_port);
    }
    if (b.has_formats) {
        // A format the server gets wrong stays empty; the login goes on.
        if (b.ora_flag == 1) {
            // The whole Oracle set is laid down first, and the loop below then replaces those
            // formats the server names itself. ora_fmt ends as 1 if only the defaults were used
            // and as 2 if the server named at least one.
            for (int32_t i = 0; i < ZPI_DTFMT_COUNT; ++i)
                zpi_set_dtfmt_str(i, con, kOraFormats[i],
                                  static_cast<int32_t>(std::strlen(kOraFormats[i])), '.');
            con->sess_info.ora_fmt = 1;
        }
        for (int32_t i = 0; i < ZPI_DTFMT_COUNT; ++i) {
            if (b.formats[i].n == 0)
                continue;
            zpi_set_dtfmt_str(i, con, reinterpret_cast<const char*>(b.formats[i].p),
                              static_cast<int32_t>(b.formats[i].n), '.');
            con->sess_info.ora_fmt = 2;
        }
    }
    if (b.has_rowid)
        zpi_set_rowid_layout(con, b.rowid_a, b.rowid_b, b.rowid_c);
    if (b.has_separators) {
        // The pair changes under the write lock, which is given back before zpi_set_dtfmt is
        // called, because that function takes the same lock itself.
        zpi_rw_lock_w(&con->fmt_lock);
        con->separators[0] = static_cast<char>(b.separators[0]);
        con->separators[1] = static_cast<char>(b.separators[1]);
        zpi_rw_unlock_w(&con->fmt_lock);
        // The formats above were set with a point as separator, so they have to be parsed again
        // only when the server uses another one.
        if (b.separators[0] != '.')
            zpi_set_dtfmt(con);
    }
    if (b.has_compat)
        con->svr_compatible_mode = static_cast<int32_t>(b.compat);
    if (b.version.p != nullptr) {
        // Unlike a bad format, a version that cannot be stored ends the login with its code.
        if (const int32_t rc = store_svr_version(key, b.version.p, b.version.n); rc != 0)
            return rc;
    }
    // When the answer names no schema, the schema user is tried and then the login's user name.
    // The name found this way is turned to capitals; one sent by the server as the schema is kept
    // as it came.
    if (key.cur_schema[0] == '\0') {
        store_name(con, b.schema_user, key.cur_schema, sizeof key.cur_schema);
        if (key.cur_schema[0] == '\0')
            store_raw(con, text_ref{reinterpret_cast<const uint8_t*>(key.user),
                                    static_cast<uint32_t>(std::strlen(key.user))},
                      key.cur_schema, sizeof key.cur_schema);
        upper_ascii(key.cur_schema, con->cnvt_info.client_code);
    }
    return 0;
}

/* The body of an answer under the KW profile, deciphered by the key
   library into out (MSG_KW_BODY_MAX bytes): 0 with *out_len, or a code. */
int32_t kw_decipher(zpi_con* con, zpi_con_svr* svr, const uint8_t* body, uint32_t len,
                    uint8_t* out, uint32_t* out_len)
{
    // The length passed in is the capacity of out and comes back as the size used. A missing
    // function and a refusal by the library give the same code, while a size beyond the capacity
    // counts as an invalid message.
    auto check = ext_func<cyt_ext_user_auth_check_digest_fn>(
        cyt_find_crypto(svr->key.ukey_name, CYT_EXT_TYPE_AUTH), CYT_EXT_CIPHER_USER_AUTH_CHECK_DIGEST);
    *out_len = MSG_KW_BODY_MAX;
    if (check == nullptr || check(0, con->ukey_sess, body, len, out, out_len) == 0)
        return kErrDevice;
    return *out_len > MSG_KW_BODY_MAX ? ZPI_EINVALID_MSG : 0;
}

/* A heap area for the deciphered copy of a KW answer, freed on leaving. */
struct kw_area {
    // Room for a header in front of the body lets the deciphered copy be read with the same
    // offsets as a plain answer. The allocation may fail, so users test p before writing to it.
    uint8_t* p = static_cast<uint8_t*>(
        di_malloc(&zpi_mem_mgmt, MSG_HDR_SIZE + MSG_KW_BODY_MAX, __FILE__, __LINE__));
    kw_area() = default;
    kw_area(const kw_area&) = delete;
    kw_area& operator=(const kw_area&) = delete;
    ~kw_area()
    {
        if (p != nullptr) {
            // The plain text is wiped before the memory goes back to the allocator, with the same
            // size as was allocated.
            explicit_bzero(p, MSG_HDR_SIZE + MSG_KW_BODY_MAX);
            di_free(&zpi_mem_mgmt, p);
        }
    }
};

}  // namespace

// Leaves a length of 0 and returns 0 when no certificate is set, so callers that need a key must
// not take 0 as proof of one. Failures have already been recorded on the connection.
int32_t msg_read_login_key(zpi_con* con, msg_login_key* key)
{
    key->len = 0;
    const char* path = con->login_cert;
    if (path[0] == '\0')
        return 0;
    os_trust_part part = os_trust_part::file;
    const os_trusted t = os_open_trusted_path(path, &part);
    // A name that leads nowhere is a key that cannot be used, like a file
    // that holds none: nobody else's key was put in its place.
    if (t.why == os_trust::missing || t.why == os_trust::failed)
        return con_error(con, kErrEncrypt);
    if (t.why != os_trust::ok)
        return refuse_key_file(con, path, t, part);
    // The bytes come from the descriptor that was judged, not from opening the path a second time,
    // so what was checked is what is read. The descriptor is closed whether or not the read
    // succeeds.
    const bool read = read_key_bytes(t.fd, key);
    ziz_sys.close(t.fd);
    return read ? 0 : con_error(con, kErrEncrypt);
}

// Takes a key that has already been read, and key must not be null even if none is needed. The
// credentials live in this frame and are wiped on return, after a failure too.
int32_t msg_req_login(zpi_con* con, msgbuf* buf, const zpi_login_token* token, int32_t standby,
                      const msg_login_key* key)
{
    zpi_con_svr* svr = standby ? con->standby : con->primary;
    comm_port* port = session_port(svr);
    if (port == nullptr)
        return con_error(con, kErrNetwork);
    login_secrets secrets;
    const int32_t rc = build_login(con, svr, port, buf, token, standby, *key, secrets);
    return rc != 0 ? con_error(con, rc) : 0;
}

extern "C" {

// Loads the key file only when the fields will be sealed with it, so a bad certificate path does
// not stop a login that would not use it. A missing port is left for msg_req_login to report.
int32_t zpi_req_login(zpi_con* con, msgbuf* buf, const zpi_login_token* token, int32_t standby)
{
    const comm_port* port = session_port(standby ? con->standby : con->primary);
    msg_login_key key;
    key.len = 0;
    if (port != nullptr && seals_with_key(con, port) && msg_read_login_key(con, &key) != 0)
        return -1;
    return msg_req_login(con, buf, token, standby, &key);
}

// Seals one text outside a LOGIN request; out must hold 256 bytes. With no certificate set the key
// is empty, cannot be parsed, and the call ends in kErrEncrypt.
int32_t zpi_enc_with_login_cert(zpi_con* con, const char* text, uint8_t* out, uint32_t* out_len)
{
    msg_login_key key;
    if (msg_read_login_key(con, &key) != 0)
        return -1;
    return login_sealer(key).seal(text, out, out_len) != 0 ? con_error(con, kErrEncrypt) : 0;
}

// Returns 0, 1 when a warning was recorded, -1 on failure, or what the challenge reader returns.
// The whole body is read into a record before the session is changed.
int32_t zpi_resp_login(zpi_con* con, msgbuf* buf)
{
    answer_ctx a;
    if (open_answer(con, buf, &a) != 0)
        return -1;
    zpi_con_svr* svr = a.svr;
    comm_port* port = a.port;
    const uint8_t* ans = a.msg;
    const uint32_t len = a.len;
    // Tested before challenge_pending is cleared, since a further challenge keeps the exchange
    // open. All other answers, errors included, end it, so the next LOGIN sends the password
    // again.
    if (msg_hdr_cmd(ans) == MSG_ANS_RADIUS)
        return zpi_resp_radius_challenge(con, buf);
    con->challenge_pending = 0;
    const int32_t rcode = msg_hdr_rcode(ans);
    // The error comes before the test of the answer kind, so the server's own error is reported
    // and not a complaint about the message.
    if (rcode < 0)
        return con_server_error(con, buf, rcode);
    if (msg_hdr_cmd(ans) != MSG_ANS_LOGIN_OK)
        return con_error(con, ZPI_EINVALID_MSG);

    const uint8_t* msg = ans;
    uint32_t end = msg_answer_bound(ans, len);
    // Declared at function level because the text references in the body point into it; it must
    // live until apply_body is done.
    kw_area area;
    if (con->ukey_kind == MSG_UKEY_SIGN) {
        if (area.p == nullptr)
            return con_error(con, kErrOutOfMemory);
        uint32_t n = 0;
        if (const int32_t rc = kw_decipher(con, svr, ans + MSG_HDR_SIZE, end - MSG_HDR_SIZE,
                                           area.p + MSG_HDR_SIZE, &n);
            rc != 0)
            return con_error(con, rc);
        // Only the body is enciphered. The plain header is copied in front of it, as the readers
        // below also look at header bytes such as 42.
        std::memcpy(area.p, ans, MSG_HDR_SIZE);
        msg = area.p;
        end = MSG_HDR_SIZE + n;
    }

    login_body b;
    if (!read_login_body(msg, end, con->sess_info.svr_version, b))
        return con_error(con, ZPI_EINVALID_MSG);
    int32_t result = 0;
    // A positive code counts as a warning only if it is known as one; other positive codes are
    // passed over and the login succeeds.
    if (rcode > 0 && zpi_is_valid_warn_code(rcode)) {
        zpi_diag_add_rec(&con->diag, rcode, -1, -1, nullptr, con->cnvt_info.lang_id,
                         con->cnvt_info.client_code);
        result = 1;
    }
    apply_header(con, svr, port, msg);
    const auto iso = static_cast<int32_t>(msg_get_u32(msg + 29));
    // The server may grant another isolation level than the one asked for. The session takes over
    // the server's value, and the change is reported as a warning with result 1.
    if (iso != svr->key.iso_level) {
        zpi_diag_add_rec(&con->diag, ZPI_WARN_ATTR_CHANGED, -1, -1, nullptr,
                         con->cnvt_info.lang_id, con->cnvt_info.client_code);
        svr->key.iso_level = iso;
        result = 1;
    }
    if (const int32_t rc = apply_body(con, svr, b); rc != 0)
        return con_error(con, rc);
    return result;
}

// Keeps the connection waiting for an answer to the challenge. The challenge text reaches the
// application as a diagnostic record, and the next LOGIN sends the answer where the password goes.
int32_t zpi_resp_radius_challenge(zpi_con* con, msgbuf* buf)
{
    answer_ctx a;
    if (open_answer(con, buf, &a) != 0)
        return -1;
    zpi_con_svr* svr = a.svr;
    const uint8_t* ans = a.msg;
    const uint32_t len = a.len;
    msg_rd rd;
    msg_rd_init(&rd, ans, msg_answer_bound(ans, len), MSG_HDR_SIZE);
    uint32_t n = 0;
    const uint8_t* text = msg_rd_text(&rd, 4, MSG_RADIUS_TEXT_MAX, &n);
    if (rd.bad != 0)
        return con_error(con, ZPI_EINVALID_MSG);
    con->challenge_pending = 1;
    // Remembers which server asked, because the answer has to go back to that one.
    con->challenge_svr_index = static_cast<uint32_t>(buf->svr_index);
    // These are the same header offsets that the LOGIN reader uses; the rest of the header is not
    // taken over until the login succeeds.
    svr->key.svr_mode = msg_get_u16(ans + 35);
    svr->key.svr_stat = msg_get_u16(ans + 37);
    svr->key.ctrl_node = ans[50];
    svr->key.svr_lag = ans[52];
    char converted[MSG_RADIUS_TEXT_BUF];
    msg_cnvt_answer_text(&con->cnvt_info, text, n, converted, sizeof converted);
    zpi_diag_add_rec(&con->diag, ZPI_WARN_CHALLENGE, -1, -1, converted, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
    return ZSQL_NEED_DATA;
}

// Parses the stored format texts again with the current separator, holding the write lock
// throughout so that readers of the formats that take the lock do not see a half-changed set.
int32_t zpi_set_dtfmt(zpi_con* con)
{
    zpi_rw_lock_w(&con->fmt_lock);
    int32_t result = 0;
    for (int32_t kind = 0; kind < ZPI_DTFMT_COUNT; ++kind) {
        // The parser wants the format index, while texts and parsed forms are kept by slot; the
        // table translates between the two numberings.
        const int32_t slot = kSlotOfIndex[kind];
        const char* text = con->sess_info.fmt[slot];
        if (text[0] == '\0')
            continue;
        zpi_clear_dtfmt(&con->dtfmts[slot]);
        const int32_t rc = zpi_parse_dtfmt(text, &con->dtfmts[slot], con->separators[0], kind);
        // The first error is remembered and the loop goes on, so one bad format does not keep the
        // others from being parsed.
        if (rc < 0 && result == 0)
            result = rc;
    }
    zpi_rw_unlock_w(&con->fmt_lock);
    return result;
}

// Derives the limits and bit widths of a row id from three values of the LOGIN answer. ep_bits
// must be set before max_ep_no, which is computed from it. The LOB requests use these four fields
// to pack old row ids.
void zpi_set_rowid_layout(zpi_con* con, int32_t mpp_ini, int32_t max_ep_sites, int32_t zpc_mode)
{
    zpi_sess_info& s = con->sess_info;
    const auto nodes = static_cast<uint32_t>(max_ep_sites);
    s.max_hp_no = static_cast<int32_t>(utl_rowid_get_max_hpno_org(nodes, mpp_ini, zpc_mode));
    s.ep_bits = static_cast<uint16_t>(utl_rowid_get_n_bits_for_epno_org(nodes, mpp_ini, zpc_mode));
    s.row_bits = static_cast<uint16_t>(utl_rowid_get_n_bits_for_real_org(nodes, mpp_ini, zpc_mode));
    s.max_ep_no = static_cast<uint16_t>(utl_rowid_get_max_epno_org(s.ep_bits, mpp_ini, zpc_mode));
}

// Writes the data as given behind a 4-byte length; preparing it is the caller's part. Returns the
// buffer's status and adds no diagnostic record.
int32_t zpi_req_passwd_chg(msgbuf* buf, const uint8_t* data, uint32_t len)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, nullptr);
    msgbuf_set_ncmd(buf, CMD_CHG_PASSWD);
    msgbuf_write_4bytes(buf, len);
    msgbuf_write(buf, data, len);
    msgbuf_set_nlen(buf);
    return msgbuf_status(buf);
}

// Checks a simple answer under the KW profile. The body is deciphered only to learn whether the
// key library accepts it; the plain text is not used and is wiped when the area is freed, which is
// why no header is copied here.
int32_t zpi_resp_nsimple_for_kw(zpi_con* con, msgbuf* buf)
{
    answer_ctx a;
    if (open_answer(con, buf, &a) != 0)
        return -1;
    zpi_con_svr* svr = a.svr;
    const uint8_t* ans = a.msg;
    const uint32_t len = a.len;
    const int32_t rcode = msg_hdr_rcode(ans);
    if (rcode < 0)
        return con_server_error(con, buf, rcode);
    kw_area area;
    if (area.p == nullptr)
        return con_error(con, kErrOutOfMemory);
    const uint32_t end = msg_answer_bound(ans, len);
    uint32_t n = 0;
    if (const int32_t rc = kw_decipher(con, svr, ans + MSG_HDR_SIZE, end - MSG_HDR_SIZE, area.p, &n);
        rc != 0)
        return con_error(con, rc);
    return 0;
}

}  // extern "C"
