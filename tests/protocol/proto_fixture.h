/* What the protocol tests share: answers assembled field by field from the
   layouts (never by the code under test), a message buffer holding one as
   if received, a diagnostic area and a connection with the fields the
   protocol reads. */
#ifndef ZIZ_TESTS_PROTOCOL_PROTO_FIXTURE_H
#define ZIZ_TESTS_PROTOCOL_PROTO_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "conv_builders.h"
#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include <zizorevu/zpi.h>

namespace proto_test {

/* An answer built by hand: a 64-byte header, then fields appended
   little-endian. finish() writes the body length. */
struct Answer {
    std::vector<uint8_t> b = std::vector<uint8_t>(64, 0);

    Answer& at8(size_t off, uint8_t v)
    {
        b[off] = v;
        return *this;
    }
    Answer& at16(size_t off, uint16_t v)
    {
        b[off] = (uint8_t)v;
        b[off + 1] = (uint8_t)(v >> 8);
        return *this;
    }
    Answer& at32(size_t off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[off + i] = (uint8_t)(v >> (8 * i));
        return *this;
    }
    Answer& kind(uint16_t k) { return at16(4, k); }
    Answer& rcode(int32_t rc) { return at32(10, (uint32_t)rc); }
    Answer& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Answer& u16(uint16_t v)
    {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
        return *this;
    }
    Answer& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Answer& raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Answer& fill(size_t n, uint8_t v = 'x')
    {
        b.insert(b.end(), n, v);
        return *this;
    }
    /* u32 length and the text. */
    Answer& text32(const std::string& s) { return u32((uint32_t)s.size()).raw(s); }
    Answer& err_block(const std::string& t1, const std::string& t2, const std::string& t3,
                      const std::string& t4)
    {
        return text32(t1).text32(t2).text32(t3).text32(t4);
    }
    Answer& finish() { return at32(6, (uint32_t)(b.size() - 64)); }
};

/* Hex digits with blanks between fields, as bytes. */
inline std::vector<uint8_t> spaced_hex(const std::string& s)
{
    std::string digits;
    for (char c : s)
        if (c != ' ')
            digits += c;
    return ziz_test::from_hex(digits);
}

/* An answer with the return code and a body given in spaced hex. */
inline Answer hex_answer(const std::string& body, int32_t rc = 0)
{
    Answer a;
    a.rcode(rc);
    for (uint8_t b : spaced_hex(body))
        a.u8(b);
    return a.finish();
}

/* The request as it would be sent: the used bytes of the blocks in order. */
inline std::vector<uint8_t> sent_bytes(const msgbuf* buf)
{
    std::vector<uint8_t> out;
    for (const msgbuf_block* b = &buf->first; b != nullptr; b = b->next)
        out.insert(out.end(), b->data, b->data + b->used);
    return out;
}

/* A buffer whose receive area holds an answer as the receiver left it. */
struct RecvBuf {
    std::unique_ptr<msgbuf> buf = std::make_unique<msgbuf>();
    RecvBuf() { msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE); }
    ~RecvBuf() { msgbuf_free_tail(buf.get()); }
    msgbuf* get() { return buf.get(); }
    msgbuf* operator->() { return buf.get(); }
    /* Received bytes: the answer, cut or padded to `received` when given. */
    void load(const std::vector<uint8_t>& bytes, long received = -1)
    {
        size_t n = received < 0 ? bytes.size() : (size_t)received;
        ASSERT_LE(n, sizeof buf->recv_area);
        memset(buf->recv_area, 0, n);
        memcpy(buf->recv_area, bytes.data(), std::min(n, bytes.size()));
        buf->recv = buf->recv_area;
        buf->recv_len = (uint32_t)n;
    }
};

/* A diagnostic area released at the end of a test. */
struct Area {
    zpi_diag d;
    Area() { zpi_init_diag(&d, ZSQL_HANDLE_DBC, this); }
    ~Area()
    {
        zpi_diag_clear(&d);
        zpi_deinit_diag(&d);
    }
    int32_t code(int32_t n) { return zpi_get_diag_nth_rec(&d, n)->code; }
    std::string text(int32_t n) { return zpi_get_diag_nth_rec(&d, n)->text; }
};

/* A connection record with the fields the protocol reads set as after a
   login: English, GBK on both sides, messages checked, no read-write
   separation. */
struct Con {
    std::unique_ptr<zpi_con> con = std::make_unique<zpi_con>();
    zpi_con_svr primary{};
    Con()
    {
        zpi_init_diag(&con->diag, ZSQL_HANDLE_DBC, con.get());
        con->cnvt_info.client_code = PG_GBK;
        con->cnvt_info.server_code = PG_GBK;
        con->cnvt_info.lang_id = ZPI_LANG_EN;
        con->conf.msg_validate = 1;
        con->primary_share = 25;
        con->primary = &primary;
        primary.key.iso_level = 1;
    }
    ~Con()
    {
        zpi_diag_clear(&con->diag);
        zpi_deinit_diag(&con->diag);
    }
    zpi_con* get() { return con.get(); }
    zpi_con* operator->() { return con.get(); }
};

}  // namespace proto_test

#endif
