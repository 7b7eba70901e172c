/* What the protocol tests against the SQLite-running test peer share: one
   request written into a connection buffer, sent through the round trip
   and its answer read, and a look into the peer's log. */
#ifndef ZIZ_TESTS_PROTOCOL_PEER_EXCHANGE_H
#define ZIZ_TESTS_PROTOCOL_PEER_EXCHANGE_H

#include <string>

#include "../statement/sql_peer.h"
#include "client/zpi_msg.h"

namespace proto_test {

class ExchangePeer : public ziz_test::SqlPeer {
protected:
    /* The writer's result when it is not written_ok; else the round trip's
       failure, or the reader's result. */
    template <typename Write, typename Read>
    int32_t exchange(Write write, Read read, int32_t written_ok = 0)
    {
        msgbuf* buf = zpi_alloc_con_msgbuf(c());
        int32_t rc = write(buf);
        if (rc == written_ok) {
            ziz_test::finishes("the exchange", [&] { rc = zpi_msg(c(), buf); });
            if (rc >= 0)
                rc = read(buf);
        }
        zpi_release_con_msgbuf(c(), buf);
        return rc;
    }
    bool logged(const std::string& part)
    {
        for (const std::string& l : peer_->log_lines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

}  // namespace proto_test

#endif
