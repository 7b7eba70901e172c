/* Server texts of login targets and of the service file: one server text
   either gives a host of 1 to 64 characters and a port that spell the text
   again, or is refused with the outputs untouched; a plain name without a
   colon is always taken. A service's server list gives exactly one server
   per comma-separated piece (a trailing empty piece ends it), each as its
   piece alone gives it, or fails with the list as it was. */
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "client/svc_conf.h"
#include "client/zpi_helpers.h"
#include "client/zpi_svr_list.h"
#include "fuzz_check.h"

namespace {

constexpr uint16_t kDefault = 5236;

struct ServerList {
    int32_t rc;
    std::string host;
    uint16_t port;
};

ServerList parse_servers(std::string_view text)
{
    char host[ZPI_IP_HOST_SIZE];
    memset(host, '#', sizeof host);
    uint16_t port = 1234;
    const int32_t rc =
        zpi_resolve_ip_port(text.data(), static_cast<uint32_t>(text.size()), host, &port);
    if (rc != ZPI_EC_SUCCESS) {
        FUZZ_CHECK(rc == ZPI_EC_INVALID_CONF_VAL);
        FUZZ_CHECK(port == 1234 && host[0] == '#');
        return {rc, "", 0};
    }
    FUZZ_CHECK(memchr(host, '\0', sizeof host) != nullptr);
    return {rc, host, port};
}

void check_server_text(std::string_view text)
{
    const ServerList p = parse_servers(text);
    std::string_view t = text.substr(0, strnlen(text.data(), text.size()));
    while (!t.empty() && ziz_fuzz::blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && ziz_fuzz::blank(t.back()))
        t.remove_suffix(1);
    if (!t.empty() && t.size() <= ZPI_IP_HOST_MAX && t.front() != '[' &&
        t.find(':') == std::string_view::npos) {
        FUZZ_CHECK(p.rc == ZPI_EC_SUCCESS);
        FUZZ_CHECK(p.host == t && p.port == ZPI_IP_PORT_NONE);
    }
    if (p.rc != ZPI_EC_SUCCESS)
        return;
    FUZZ_CHECK(!p.host.empty() && p.host.size() <= ZPI_IP_HOST_MAX);
    FUZZ_CHECK(t.find(p.host) != std::string_view::npos);
    FUZZ_CHECK(p.port == ZPI_IP_PORT_NONE || t.find(':') != std::string_view::npos);

    // Spelled again, bracketed unless the host holds a ']'.
    std::string again = p.host.find(']') == std::string::npos ? "[" + p.host + "]" : p.host;
    if (p.port != ZPI_IP_PORT_NONE)
        again += ":" + std::to_string(p.port);
    const ServerList q = parse_servers(again);
    FUZZ_CHECK(q.rc == ZPI_EC_SUCCESS);
    FUZZ_CHECK(q.host == p.host && q.port == p.port);
}

void check_server_list(const std::string& servers)
{
    conf_svc_node* node = conf_svc_node_create("svc", 3, servers.data(),
                                               static_cast<uint32_t>(servers.size()));
    if (node == nullptr)
        return;
    zpi_ip_lst list;
    memset(&list, 0, sizeof list);
    zpi_reset_con_svc(&list);
    FUZZ_CHECK(zpi_set_ip_info(&list, "before", 1, kDefault) == ZPI_EC_SUCCESS);

    std::vector<std::string_view> pieces;
    std::string_view rest(servers);
    bool pieces_ok = true;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        if (comma == std::string_view::npos) {
            bool only_blanks = true;
            for (char c : piece)
                only_blanks = only_blanks && ziz_fuzz::blank(c);
            if (!only_blanks)
                pieces.push_back(piece);
            break;
        }
        pieces.push_back(piece);
        rest.remove_prefix(comma + 1);
    }
    for (std::string_view piece : pieces)
        pieces_ok = pieces_ok && parse_servers(piece).rc == ZPI_EC_SUCCESS;

    const int32_t rc = zpi_deal_conf_ip_strs(&list, node, kDefault);
    if (!pieces_ok) {
        FUZZ_CHECK(rc == ZPI_EC_INVALID_CONF_VAL);
        FUZZ_CHECK(list.servers.count == 1 && strcmp(list.servers.ips[0].host, "before") == 0);
    } else {
        FUZZ_CHECK(rc == ZPI_EC_SUCCESS);
        FUZZ_CHECK(list.servers.count == pieces.size() + 1);
        FUZZ_CHECK(list.servers.capacity >= list.servers.count);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const ServerList p = parse_servers(pieces[i]);
            const zpi_ip_info& got = list.servers.ips[i + 1];
            FUZZ_CHECK(p.host == got.host);
            FUZZ_CHECK(got.port == (p.port == ZPI_IP_PORT_NONE ? kDefault : p.port));
            FUZZ_CHECK(list.servers.marks[i + 1] == 0);
        }
    }
    zpi_reset_con_svc(&list);
    FUZZ_CHECK(list.servers.count == 0 && list.servers.ips == list.servers.inline_ips);
    conf_svc_node_free(node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_server_text(text);
    // A service line's value is text without NUL bytes.
    check_server_list(text.substr(0, strnlen(text.c_str(), text.size())));
    return 0;
}
