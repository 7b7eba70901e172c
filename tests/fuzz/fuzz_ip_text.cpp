/* IP address texts: arbitrary text through every checker, rewriter and
   splitter. A valid IPv4 text is an IPv6 pattern's tail and matches itself
   and its mapped IPv6 spelling; a valid IPv6 text matches itself, spells a "::"
   out as eight groups and keeps its raw address inside the bound; the
   host:port split gives back a host and port that spell the text again;
   the '/'-list splitter writes exactly the entries it counts. */
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "net/ip_text.h"

namespace {

void check_ipv4(const char* t)
{
    const int32_t plain = ip_validate(t);
    if (plain == 0)
        return;
    FUZZ_CHECK(ip_is_included(t, t) == 1);
    std::string mapped = std::string("::ffff:") + t;
    /* Tails stop at 254, and a trailing '.' is not part of an IPv6 tail. */
    if (std::strstr(t, "255") == nullptr && t[std::strlen(t) - 1] != '.') {
        FUZZ_CHECK(ipv6_validate(mapped.c_str()) == 1);
        FUZZ_CHECK(ip_is_included(t, mapped.c_str()) == 1);
        FUZZ_CHECK(ip_is_included(mapped.c_str(), t) == 1);
    }
    uint8_t q[4];
    FUZZ_CHECK(ipv4_addr_split(t, &q[0], &q[1], &q[2], &q[3]) == 1);
    char again[20];
    std::snprintf(again, sizeof again, "%u.%u.%u.%u", q[0], q[1], q[2], q[3]);
    FUZZ_CHECK(std::strncmp(again, t, std::strlen(again)) == 0);
    char broadcast[16];
    FUZZ_CHECK(ipv4_get_broadcast_address(t, "255.255.255.255", broadcast) == 1);
    FUZZ_CHECK(std::strcmp(broadcast, again) == 0);
}

void check_ipv6(const char* t)
{
    if (ipv6_validate(t) == 0)
        return;
    FUZZ_CHECK(ipv6_is_included(t, t) == 1);
    char raw[IPV6_RAW_MAX + 1];
    FUZZ_CHECK(ipv6_get_raw_ip(t, raw) == 1);
    FUZZ_CHECK(std::strlen(raw) <= IPV6_RAW_MAX);
    FUZZ_CHECK(std::strchr(raw, '%') == nullptr && std::strchr(raw, '/') == nullptr);
    const size_t n = std::strlen(t);
    std::vector<char> work(n + IPV6_FORMAT_EXTRA, '\xA5');
    FUZZ_CHECK(ip46_to_ip6(t, work.data()) == 1);
    const size_t w = std::strlen(work.data());
    FUZZ_CHECK(w < n + IPV6_FORMAT_EXTRA);
    std::vector<char> out(w + IPV6_FORMAT_EXTRA, '\xA5');
    int32_t length = -1;
    if (simple_format_ipv6_str(work.data(), out.data(), &length) == 1) {
        FUZZ_CHECK(length == static_cast<int32_t>(std::strlen(out.data())));
        FUZZ_CHECK(static_cast<size_t>(length) < w + IPV6_FORMAT_EXTRA);
        /* A "::" spelled out always gives eight groups. */
        if (std::strstr(work.data(), "::") != nullptr) {
            int32_t colons = 0;
            for (const char* p = out.data(); *p != '\0'; ++p)
                colons += *p == ':' ? 1 : 0;
            FUZZ_CHECK(colons == 7);
        }
    }
}

void check_host_port(const char* t)
{
    char host[IP_PORT_ENTRY_SIZE];
    uint16_t port = 1;
    const int32_t rc = utl_cfg_split_ip_port(t, host, &port);
    if (rc != 0) {
        FUZZ_CHECK(rc == -803 && host[0] == '\0' && port == 0);
        return;
    }
    /* The port's digits may carry leading zeros: compare by value. */
    const char* colon = std::strrchr(t, ':');
    FUZZ_CHECK(colon != nullptr && std::strtoul(colon + 1, nullptr, 10) == port);
    const std::string h(t, static_cast<size_t>(colon - t));
    FUZZ_CHECK(h == host || h == "[" + std::string(host) + "]");
}

void check_list(const char* t)
{
    int32_t n = -1;
    FUZZ_CHECK(utl_cfg_get_ip_port_num(t, &n) == 0 && n >= 0);
    std::vector<char> entries((static_cast<size_t>(n) + 1) * IP_PORT_ENTRY_SIZE, '\xA5');
    int32_t count = -1;
    FUZZ_CHECK(utl_cfg_get_ip_port_str(t, &count, entries.data()) == 0);
    FUZZ_CHECK(count == n);
    FUZZ_CHECK(entries[static_cast<size_t>(n) * IP_PORT_ENTRY_SIZE] == '\xA5');
    std::string joined;
    for (int32_t i = 0; i < n; ++i)
        joined += (i == 0 ? "" : "/") + std::string(&entries[static_cast<size_t>(i) * IP_PORT_ENTRY_SIZE]);
    if (std::strlen(t) < IP_PORT_ENTRY_SIZE)
        FUZZ_CHECK(joined == t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string a = in.ConsumeRandomLengthString(600);
    const std::string b = in.ConsumeRemainingBytesAsString();
    const char* t = a.c_str();
    ip_validate_ex(t);
    ip46_validate_ex(t);
    int32_t groups = 0;
    int32_t double_colon = 0;
    ipv6_substr(t, &groups, &double_colon);
    check_ipv4(t);
    check_ipv6(t);
    check_host_port(t);
    check_list(t);
    /* Matching is symmetric in what it refuses: an invalid text matches
       nothing. */
    const int32_t m = ip_is_included(t, b.c_str());
    if (m == 1 && std::strchr(t, ':') == nullptr && std::strchr(b.c_str(), ':') == nullptr)
        FUZZ_CHECK(ip_validate(t) == 1);
    return 0;
}
