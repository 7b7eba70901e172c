/* What the tests of the auxiliary calls share: answers written field by
   field for the peer's script, the requests the peer logged whole, and the
   golden form of a request from header byte 20 on. */
#ifndef ZIZ_TESTS_CLIENT_EXT_EXT_PEER_H
#define ZIZ_TESTS_CLIENT_EXT_EXT_PEER_H

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../statement/sql_peer.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"

namespace ziz_test {

using ExtBytes = std::vector<uint8_t>;

/* An answer: the header with its return code and kind, and the body. */
inline ExtBytes ext_answer(int32_t rc, const ExtBytes& body, uint16_t kind = 0)
{
    ExtBytes m(64, 0);
    m.reserve(64 + body.size());
    msg_put_u16(m.data() + 4, kind);
    msg_put_u32(m.data() + 6, static_cast<uint32_t>(body.size()));
    msg_put_u32(m.data() + 10, static_cast<uint32_t>(rc));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

inline void ext_u32(ExtBytes* b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void ext_u16(ExtBytes* b, uint16_t v)
{
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

inline void ext_u64(ExtBytes* b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* A u16 length and the bytes of a text. */
inline void ext_name(ExtBytes* b, const std::string& s)
{
    ext_u16(b, static_cast<uint16_t>(s.size()));
    b->insert(b->end(), s.begin(), s.end());
}

/* (command, n-th request on a connection, whole answer) */
using ExtAnswers = std::vector<std::tuple<uint16_t, uint32_t, ExtBytes>>;

class ExtPeer : public SqlPeer {
protected:
    /* Starts the peer on the tables made by create_sql with the given
       answers; every request of the commands in logged is logged whole. */
    void start_ext(const char* create_sql, const ExtAnswers& answers, const std::vector<uint16_t>& logged,
                   const std::vector<std::string>& options = {})
    {
        start_sql_peer_with(create_sql, options, [&](ziz_peer::Script& s) {
            for (const auto& [cmd, nth, bytes] : answers) {
                ziz_peer::Rule r;
                r.cmd = cmd;
                r.nth = nth;
                r.act = ziz_peer::Rule::Act::Fixture;
                r.fixture = bytes;
                s.rules.push_back(r);
            }
            s.hex_cmds = logged;
        });
    }
    /* The requests the peer logged whole, oldest first. */
    std::vector<ExtBytes> requests() const
    {
        std::vector<ExtBytes> out;
        for (const std::string& l : peer_->log_lines()) {
            const size_t at = l.find(" hex=");
            if (at == std::string::npos)
                continue;
            ExtBytes b;
            for (size_t i = at + 5; i + 1 < l.size(); i += 2)
                b.push_back(static_cast<uint8_t>(std::stoi(l.substr(i, 2), nullptr, 16)));
            out.push_back(b);
        }
        return out;
    }
    /* The last logged request: its command, and its bytes from header
       byte 20 on (what the round trip leaves to the command). */
    ExtBytes last_request(uint16_t* cmd) const
    {
        const std::vector<ExtBytes> all = requests();
        if (all.empty())
            return {};
        const ExtBytes& r = all.back();
        *cmd = msg_get_u16(r.data() + 4);
        EXPECT_EQ(msg_get_u32(r.data() + 6), r.size() - 64);
        return ExtBytes(r.begin() + 20, r.end());
    }
    /* Header bytes 20-63 as given (the rest zero), then the body. */
    static ExtBytes golden(const ExtBytes& hdr_fields, const ExtBytes& body)
    {
        ExtBytes g(44, 0);
        g.reserve(44 + body.size());
        std::copy(hdr_fields.begin(), hdr_fields.end(), g.begin());
        g.insert(g.end(), body.begin(), body.end());
        return g;
    }
    static int32_t code_of(const zpi_diag* d, int n = 1)
    {
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(const_cast<zpi_diag*>(d), n);
        return d->count >= n && r != nullptr ? r->code : 0;
    }
    int32_t con_code(int n = 1) const { return code_of(&c()->diag, n); }
    std::string con_text() const
    {
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(&c()->diag, 1);
        return c()->diag.count >= 1 && r != nullptr && r->text != nullptr ? r->text : "";
    }
};

}  // namespace ziz_test

#endif
