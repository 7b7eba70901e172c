/* The connection that the STARTUP and LOGIN answer targets read into: one
   primary session with its port, the cryptography service running, client
   and server code pages and conversion modes from the input, and the answer
   planted where the round trip leaves it. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_SESSION_H
#define ZIZ_TESTS_FUZZ_FUZZ_SESSION_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_type_maps.h"
#include "crypto/cyt_lib.h"
#include "fuzz_check.h"

namespace fuzz_session {

struct Session {
    zpi_env env{};
    zpi_con* con = nullptr;
    zpi_con_svr svr{};
    zpi_port port{};
    msgbuf* buf = nullptr;
};

inline Session& session()
{
    static Session* s = [] {
        cyt_sys_init(nullptr);
        auto* n = new Session();
        n->con = static_cast<zpi_con*>(std::calloc(1, sizeof(zpi_con)));
        n->buf = static_cast<msgbuf*>(std::calloc(1, sizeof(msgbuf)));
        n->con->env = &n->env;
        zpi_init_diag(&n->con->diag, 2, n->con);
        zpi_init_rw_lock(&n->con->fmt_lock);
        for (zpi_dtfmt& f : n->con->dtfmts)
            zpi_init_dtfmt(&f);
        n->con->primary = &n->svr;
        n->svr.port = &n->port;
        msgbuf_init(n->buf, MSGBUF_ORIGIN_SPARE);
        return n;
    }();
    return *s;
}

/* A fresh session for one input: code pages and conversion modes as the
   STARTUP answer would leave them. */
inline Session& fresh(FuzzedDataProvider& in)
{
    static const int32_t pages[] = {PG_UTF8, PG_GBK, PG_GB18030, PG_BIG5, PG_EUC_KR};
    Session& s = session();
    zpi_diag_clear(&s.con->diag);
    comm_port_init(&s.port.port);
    std::memset(&s.svr.key, 0, sizeof s.svr.key);
    s.svr.key.iso_level = 1;
    std::strcpy(s.svr.key.user, "sysdba");
    zpi_cnvt_info& c = s.con->cnvt_info;
    c.client_code = pages[in.ConsumeIntegralInRange<int>(0, 4)];
    c.server_code = pages[in.ConsumeIntegralInRange<int>(0, 4)];
    c.lang_id = in.ConsumeIntegralInRange<int32_t>(0, 2);
    c.cnvt_to_svr = zpi_get_cnvt_mode(c.client_code, c.server_code);
    c.cnvt_from_svr = zpi_get_cnvt_mode(c.server_code, c.client_code);
    std::memcpy(s.con->separators, ".,", 3);
    s.con->standby_host[0] = '\0';
    msgbuf_reset(s.buf);
    s.buf->svr_index = 0;
    return s;
}

/* The rest of the input as the received answer. */
inline void plant(Session& s, FuzzedDataProvider& in)
{
    std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
    if (bytes.size() > sizeof s.buf->recv_area)
        bytes.resize(sizeof s.buf->recv_area);
    // Heap copy of exactly the received bytes, so that any read past them
    // is caught.
    s.buf->recv = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
    if (!bytes.empty())
        std::memcpy(s.buf->recv, bytes.data(), bytes.size());
    s.buf->recv_len = static_cast<uint32_t>(bytes.size());
}

inline void unplant(Session& s)
{
    std::free(s.buf->recv);
    s.buf->recv = s.buf->recv_area;
    s.buf->recv_len = 0;
}

inline int32_t last_code(const Session& s)
{
    const zpi_diag_rec* r = zpi_get_diag_nth_rec(&s.con->diag, s.con->diag.count);
    return r != nullptr ? r->code : 0;
}

/* A text field ends inside its storage. */
inline bool terminated(const char* field, size_t size) { return ::strnlen(field, size) < size; }

}  // namespace fuzz_session

#endif
