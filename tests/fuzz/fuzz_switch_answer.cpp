/* The switch test on arbitrary answers, against a connection whose server
   list holds two servers. Whatever the answer, the switch target stays
   terminated within its field; a recorded switch request names no server
   or one of the list; a redirect that asks for failover targets a server
   of the list; and only a -613 answer starts a redirect. */
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "client/zpi_failover.h"
#include "client/zpi_svr_list.h"
#include "fuzz_check.h"

namespace {

bool is_listed(const zpi_con& con, const zpi_ip_info& ip)
{
    for (uint32_t i = 0; i < con.svr_lst.servers.count; ++i) {
        const zpi_ip_info& e = con.svr_lst.servers.ips[i];
        if (e.port == ip.port && strcmp(e.host, ip.host) == 0)
            return true;
    }
    return false;
}

bool target_is_listed(const zpi_con& con, const char* target)
{
    const std::string t(target);
    const size_t colon = t.rfind(':');
    if (colon == std::string::npos)
        return false;
    for (uint32_t i = 0; i < con.svr_lst.servers.count; ++i) {
        const zpi_ip_info& e = con.svr_lst.servers.ips[i];
        if (strcasecmp(t.substr(0, colon).c_str(), e.host) == 0 &&
            t.substr(colon + 1) == std::to_string(e.port))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MSGBUF_RECV_AREA)
        return 0;
    static std::unique_ptr<msgbuf> buf(new msgbuf());
    static std::unique_ptr<zpi_con> con;
    if (!con) {
        con.reset(new zpi_con());
        zpi_reset_con_svc(&con->svr_lst);
        zpi_set_ip_info(&con->svr_lst, "127.0.0.1", 5236, 5236);
        zpi_set_ip_info(&con->svr_lst, "db2.example", 5237, 5236);
        con->cnvt_info.client_code = 1;
        con->cnvt_info.server_code = 1;
    }
    msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    memcpy(buf->recv_area, data, size);
    buf->recv_len = static_cast<uint32_t>(size);
    con->conf.auto_reconnect = 1;
    con->switch_requested = 0;
    memset(con->switch_target, 'X', sizeof con->switch_target);
    con->switch_target[0] = '\0';
    con->redirect_by_err = 0;
    memset(&con->redirect_target, 0, sizeof con->redirect_target);

    const int32_t rc = zpi_stat_need_swich(con.get(), 0, buf.get());
    FUZZ_CHECK(rc == 0 || rc == 1);
    FUZZ_CHECK(memchr(con->switch_target, '\0', sizeof con->switch_target) != nullptr);
    if (con->switch_requested)
        FUZZ_CHECK(con->switch_target[0] == '\0' || target_is_listed(*con, con->switch_target));
    const bool redirect = size >= 14 && data[10] == 0x9B && data[11] == 0xFD && data[12] == 0xFF &&
                          data[13] == 0xFF;
    if (!redirect)
        FUZZ_CHECK(rc == 0 && con->redirect_by_err == 0);
    if (rc == 1)
        FUZZ_CHECK(con->redirect_by_err == 1 && is_listed(*con, con->redirect_target));
    return 0;
}
