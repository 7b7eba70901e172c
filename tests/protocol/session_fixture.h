/* What the STARTUP and LOGIN tests share: a connection record with a
   primary session, its port and a message buffer, filled by hand with the
   values a login walk gives them; answers planted in the receive area; the
   request's bytes; the records of the diagnostic area; and the golden
   messages' key material. */
#ifndef ZIZ_TESTS_PROTOCOL_SESSION_FIXTURE_H
#define ZIZ_TESTS_PROTOCOL_SESSION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../crypto/cyt_test_util.h"
#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_dtfmt.h"
#include "crypto/cyt_lib.h"
#include "hex_fixture.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"

namespace ziz_test {

/* The Diffie-Hellman pair and shared secret of the golden messages. */
inline Bytes golden_client_private()
{
    Bytes b(64);
    for (int i = 0; i < 64; ++i)
        b[i] = static_cast<uint8_t>(i + 1);
    return b;
}
inline const char* const kGoldenClientPublic =
    "6f55946694500a6fa21488a7a9fd59f824d3cbe287bd1e916f361ce92598570430e55bfc444e2fee15c6ac4499c85280"
    "182679f7d3d1cb1a353127ecf094c9b8";
inline const char* const kGoldenShared =
    "a06000d891970e4df7c9ea90e346be0fcadbf6e4ca1d52939a0f5c018e8fd4fa561c41eb3f89057825e2f48b54588e"
    "7dc8e2d7f190ae633f00e949c2422387c2";

struct DiagRec {
    int32_t code;
    std::string text;
    bool operator==(const DiagRec& o) const { return code == o.code && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const DiagRec& r)
{
    return os << "{" << r.code << ", \"" << r.text << "\"}";
}

/* A connection as the login walk leaves it before STARTUP: client and
   server in UTF-8, English, user "SYSDBA" with password "Secret#2026",
   application "zqtest", OS user "tester", host "box1", isolation 1, time
   zone +480, connection time-out 10, LOGIN_ENCRYPT 0. */
class Session {
public:
    Session() : con_(new zpi_con()), buf_(new msgbuf())
    {
        con_->env = &env_;
        env_.login_hdr_value = 1;
        zpi_init_diag(&con_->diag, 2, con_.get());
        zpi_cnvt_info& c = con_->cnvt_info;
        c.client_code = PG_UTF8;
        c.server_code = PG_UTF8;
        c.lang_id = ZPI_LANG_EN;
        c.dfm_lang_id = ZPI_LANG_EN;
        con_->con_timeout = 10;
        con_->sess_info.time_zone = 480;
        std::strcpy(con_->separators, ".,");
        std::strcpy(con_->app_name, "zqtest");
        std::strcpy(con_->os_name, "tester");
        std::strcpy(con_->host_name, "box1");
        con_->login_opt = con_->login_opt_inline;
        con_->login_opt_cap = ZPI_CON_LOGIN_OPT_INLINE;
        con_->standby_port = ZPI_NO_PORT;
        for (zpi_con_svr* s : {&primary_, &standby_}) {
            zpi_key_info& k = s->key;
            k.port = ZPI_DEFAULT_PORT;
            k.iso_level = 1;
            k.svr_mode = -1;
            k.svr_stat = -1;
            k.svr_lag = -1;
            std::strcpy(k.user, "SYSDBA");
            std::strcpy(k.pwd, "Secret#2026");
        }
        primary_.port = &port_;
        standby_.port = &standby_port_;
        comm_port_init(&port_.port);
        comm_port_init(&standby_port_.port);
        con_->primary = &primary_;
        zpi_init_rw_lock(&con_->fmt_lock);
        for (zpi_dtfmt& f : con_->dtfmts)
            zpi_init_dtfmt(&f);
        msgbuf_init(buf_.get(), MSGBUF_ORIGIN_SPARE);
        buf_->svr_index = 0;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session()
    {
        msgbuf_free_tail(buf_.get());
        for (zpi_dtfmt& f : con_->dtfmts)
            zpi_deinit_dtfmt(&f);
        zpi_deinit_rw_lock(&con_->fmt_lock);
        zpi_deinit_diag(&con_->diag);
    }

    comm_port& port() { return port_.port; }
    zpi_key_info& key() { return primary_.key; }

    /* The request as the sender would send it: the used bytes of every
       block in chain order. */
    Bytes request() const
    {
        Bytes out;
        for (const msgbuf_block* b = &buf_->first; b != nullptr; b = b->next)
            out.insert(out.end(), b->data, b->data + b->used);
        return out;
    }

    /* Plants an answer as the round trip would receive it. */
    void answer(const Bytes& bytes)
    {
        ASSERT_LE(bytes.size(), sizeof buf_->recv_area);
        std::memcpy(buf_->recv_area, bytes.data(), bytes.size());
        buf_->recv = buf_->recv_area;
        buf_->recv_len = static_cast<uint32_t>(bytes.size());
    }

    std::vector<DiagRec> records() const
    {
        std::vector<DiagRec> out;
        for (int32_t i = 1; i <= con_->diag.count; ++i) {
            const zpi_diag_rec* r = zpi_get_diag_nth_rec(&con_->diag, i);
            if (r != nullptr)
                out.push_back({r->code, r->text != nullptr ? r->text : ""});
        }
        return out;
    }

    /* The golden client key pair in the port, as the STARTUP request
       leaves it. */
    void golden_key_pair()
    {
        const Bytes priv = golden_client_private();
        const Bytes pub = from_hex(kGoldenClientPublic);
        std::memcpy(port().kex_area, priv.data(), priv.size());
        std::memcpy(port().kex_area + 64, pub.data(), pub.size());
    }

    /* The session key is the golden secret, as if STARTUP had agreed it. */
    void golden_session_key()
    {
        const Bytes k = from_hex(kGoldenShared);
        std::memcpy(port().session_key, k.data(), k.size());
    }

    zpi_env env_{};
    std::unique_ptr<zpi_con> con_;
    std::unique_ptr<msgbuf> buf_;
    zpi_con_svr primary_{};
    zpi_con_svr standby_{};
    zpi_port port_{};
    zpi_port standby_port_{};
};

/* The session with the cryptography service running for the test. */
class SessionTest : public ::testing::Test, public Session {
protected:
    CytService crypto_;
};

/* Little-endian field setters for mutating a golden message. */
inline void put_u16(Bytes& b, size_t off, uint16_t v)
{
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(Bytes& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get_u32(const Bytes& b, size_t off)
{
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}
/* Body bytes removed or inserted at off, with the body length kept right. */
inline void cut(Bytes& b, size_t off, size_t n)
{
    b.erase(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + n));
    put_u32(b, MSG_HDR_BLEN, static_cast<uint32_t>(b.size() - MSG_HDR_SIZE));
}
inline void insert(Bytes& b, size_t off, const Bytes& bytes)
{
    b.insert(b.begin() + static_cast<long>(off), bytes.begin(), bytes.end());
    put_u32(b, MSG_HDR_BLEN, static_cast<uint32_t>(b.size() - MSG_HDR_SIZE));
}
inline Bytes text32(const std::string& t)
{
    Bytes b(4);
    b.reserve(4 + t.size());
    put_u32(b, 0, static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

}  // namespace ziz_test

#endif
