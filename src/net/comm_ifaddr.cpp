/*
 * Interfaces, MAC addresses and the link check: interface requests on an
 * IPv4 datagram socket, the ARP cache with its table file as the fallback,
 * shell commands for the host's own listings, and one ICMP echo.
 */
#include "net/comm_ifaddr.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/clock.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/sys_calls.h"
#include "net/comm_fixed.h"

namespace {

// Answers questions about interfaces and neighbours, each function opening its own socket or
// command and closing it before it returns, with no state kept between calls. Finding a peer's MAC
// joins most of the parts: zq_vio_get_mac reduces the address to IPv4 text, asks
// zq_vio_get_eth_name_by_ip for the interface, then uses comm_get_mac for a local peer or the ARP
// cache for another. The link check is separate and uses only the checksum routine and a raw
// socket. This limit bounds the interface arrays on the stack, so interfaces past the sixteenth
// are not seen.
constexpr int kMaxIfs = 16;
// The eight bytes of an ICMP echo header and 1,024 bytes of data.
constexpr uint32_t kEchoLen = 1032;

void print_mac(const unsigned char* hw, char* out)
{
    snprintf(out, COMM_MAC_ENTRY_LEN, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
}

/* The interfaces with an IPv4 address: their count, or -1. */
int list_ifs(int fd, ifreq* ifs)
{
    ifconf conf{};
    // ifc_len goes in as the room in bytes and comes back as the bytes used, so dividing by the
    // entry size gives the count.
    conf.ifc_len = static_cast<int>(sizeof(ifreq) * kMaxIfs);
    conf.ifc_req = ifs;
    if (ziz_sys.ioctl(fd, SIOCGIFCONF, &conf) != 0)
        return -1;
    return conf.ifc_len / static_cast<int>(sizeof(ifreq));
}

void warn(const char* what)
{
    // Saved first so that the number and its text describe the same error, whatever the calls
    // below do to errno.
    const int e = errno;
    elog_report_ex(ELOG_WARNING, "comm_self_link_check %s failed, errno:%d, desc:%s", what, e, strerror(e));
}

/* The MAC of address from the ARP table file. */
bool mac_from_arp_file(const char* address, char* out)
{
    char path[512];
    if (ziz_root_path("/proc/net/arp", path, sizeof path) != 1)
        return false;
    FILE* f = fopen(path, "re");
    if (f == nullptr)
        return false;
    const bool found = ziz::net::arp_table_mac(f, address, out);
    fclose(f);
    return found;
}

}  // namespace

bool ziz::net::arp_line_mac(const char* line, const char* address, char* out)
{
    const size_t n = strlen(address);
    if (strncmp(line, address, n) != 0 || line[n] != ' ')
        return false;
    const char* colon = strchr(line, ':');
    // An IPv4 line has its first colon inside the MAC, after two digits. Two characters must
    // precede it and 17 remain from there, so the copy stays within the line.
    if (colon == nullptr || colon - line < 2 || strlen(colon - 2) < 17)
        return false;
    memcpy(out, colon - 2, 17);
    out[17] = '\0';
    return true;
}

bool ziz::net::arp_table_mac(FILE* table, const char* address, char* out)
{
    char line[1024];
    if (fgets(line, sizeof line, table) == nullptr)
        return false;
    while (fgets(line, sizeof line, table) != nullptr)
        if (arp_line_mac(line, address, out))
            return true;
    return false;
}

extern "C" {

int32_t comm_net_check(const char* pattern)
{
    FILE* f = popen("ifconfig", "r");
    if (f == nullptr)
        return 0;
    char line[1024];
    bool named = false;
    int32_t found = 0;
    // The added blank ends the name, so that eth1 does not match eth10.
    const std::string want = std::string(pattern) + " ";
    while (found == 0 && fgets(line, sizeof line, f) != nullptr) {
        // A blank line ends an interface's block. The flag is cleared there so that RUNNING in the
        // next block is not credited to the named interface.
        if (line[0] == '\n' || line[0] == '\0') {
            named = false;
            continue;
        }
        if (strstr(line, want.c_str()) != nullptr)
            named = true;
        if (named && strstr(line, "RUNNING") != nullptr)
            found = 1;
    }
    pclose(f);
    return found;
}

int32_t comm_get_mac(int32_t max, char* out)
{
    const int fd = ziz_sys.socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_perror_inner("comm_get_mac socket");
        return 0;
    }
    ifreq ifs[kMaxIfs];
    const int n = list_ifs(fd, ifs);
    if (n < 0) {
        aq_perror_inner("comm_get_mac ioctl SIOCGIFCONF");
        ziz_sys.close(fd);
        return 0;
    }
    // The result is the number of entries, which may be less than the number of interfaces when
    // max is smaller.
    const int count = n < max ? n : max;
    for (int i = 0; i < count; ++i) {
        // Works on a copy because the request needs the name but overwrites the address, which
        // shares its storage with the reply.
        ifreq r = ifs[i];
        if (ziz_sys.ioctl(fd, SIOCGIFHWADDR, &r) == 0)
            print_mac(reinterpret_cast<unsigned char*>(r.ifr_hwaddr.sa_data), out + i * COMM_MAC_ENTRY_LEN);
    }
    // The loopback comes first and has no address of its own.
    if (max == 1 && n > 1 && strcmp(out, "00:00:00:00:00:00") == 0) {
        ifreq r = ifs[1];
        if (ziz_sys.ioctl(fd, SIOCGIFHWADDR, &r) == 0)
            print_mac(reinterpret_cast<unsigned char*>(r.ifr_hwaddr.sa_data), out);
    }
    ziz_sys.close(fd);
    return count;
}

int32_t comm_get_mac_ex(int32_t max, char* out, int32_t kind)
{
    // Kind 1 reads the ifconfig layout that marks the address with ether, kind 2 the one with
    // HWaddr, where it is the fifth word; any other value uses ip. Loopback entries carry neither
    // mark and so drop out.
    const char* command = kind == 1   ? "ifconfig -a | grep ether|awk '{print $2}'"
                          : kind == 2 ? "ifconfig -a | grep HWaddr|awk '{print $5}'"
                                      : "ip link show | grep ether | awk '{print $2}'";
    FILE* f = popen(command, "r");
    if (f == nullptr)
        return 0;
    char line[1024];
    int32_t count = 0;
    while (count < max && fgets(line, sizeof line, f) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0')
            continue;
        char* entry = out + count * COMM_MAC_ENTRY_LEN;
        // Cut to the 17 characters of a MAC so that it fits its entry. The letters keep the case
        // the command printed, while comm_get_mac gives capitals.
        const size_t n = std::min<size_t>(strlen(line), 17);
        memcpy(entry, line, n);
        entry[n] = '\0';
        ++count;
    }
    pclose(f);
    return count;
}

int32_t zq_vio_get_eth_name_by_ip(const char* address, char* name_out, int32_t* exact_out)
{
    name_out[0] = '\0';
    *exact_out = 0;
    const int fd = ziz_sys.socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ifreq ifs[kMaxIfs];
    const int n = list_ifs(fd, ifs);
    ziz_sys.close(fd);
    if (n < 0)
        return -1;
    const char* dot = strrchr(address, '.');
    const std::string prefix(address, dot != nullptr ? static_cast<size_t>(dot - address) : strlen(address));
    for (int i = 0; i < n; ++i) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ifs[i].ifr_addr)->sin_addr, text, sizeof text);
        const bool exact = strcmp(text, address) == 0;
        // The first interface that matches in either way ends the search, and *exact_out tells the
        // caller which way it was.
        if (exact || strstr(text, prefix.c_str()) != nullptr) {
            snprintf(name_out, COMM_IFNAME_LEN + 1, "%s", ifs[i].ifr_name);
            *exact_out = exact ? 1 : 0;
            return 0;
        }
    }
    // No match is also 0, with an empty name, so callers must test the name as well as the result.
    return 0;
}

void zq_vio_get_mac(zq_vio* vio)
{
    const char* peer = vio->peer_addr;
    // Starts empty because comm_get_mac counts an entry even when its hardware request fails and
    // then leaves the text untouched.
    char own[COMM_MAC_ENTRY_LEN] = "";
    if (strchr(peer, ':') != nullptr) {
        if (strcmp(peer, "::1") == 0 || strstr(peer, "::ffff:127.0.0.1") != nullptr) {
            if (comm_get_mac(1, own) == 1)
                snprintf(vio->peer_mac, COMM_MAC_TEXT_LEN, "%s", own);
            return;
        }
        const char* v4 = strstr(peer, "::ffff:");
        if (v4 == nullptr)
            return;
        peer = v4 + 7;
    } else if (strcmp(peer, "127.0.0.1") == 0) {
        if (comm_get_mac(1, own) == 1)
            snprintf(vio->peer_mac, COMM_MAC_TEXT_LEN, "%s", own);
        return;
    }
    char name[COMM_IFNAME_LEN + 1];
    int32_t exact = 0;
    if (zq_vio_get_eth_name_by_ip(peer, name, &exact) != 0 || name[0] == '\0')
        return;
    // The peer address is one of this machine's own, so there is no ARP entry to look for.
    if (exact == 1) {
        if (comm_get_mac(1, own) == 1)
            snprintf(vio->peer_mac, COMM_MAC_TEXT_LEN, "%s", own);
        return;
    }
    const int fd = ziz_sys.socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        aq_perror_inner("zq_vio_get_mac socket");
        return;
    }
    arpreq req{};
    auto* sin = reinterpret_cast<sockaddr_in*>(&req.arp_pa);
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, peer, &sin->sin_addr);
    // The request was zeroed and the last byte is never copied over, so the device name stays
    // terminated.
    memcpy(req.arp_dev, name, std::min(sizeof req.arp_dev - 1, strlen(name)));
    char mac[COMM_MAC_ENTRY_LEN];
    // The kernel's cache is asked first, and the table file is read only if that fails. If both
    // fail, peer_mac keeps its former content.
    if (ziz_sys.ioctl(fd, SIOCGARP, &req) == 0) {
        print_mac(reinterpret_cast<unsigned char*>(req.arp_ha.sa_data), mac);
        snprintf(vio->peer_mac, COMM_MAC_TEXT_LEN, "%s", mac);
    } else if (mac_from_arp_file(peer, mac)) {
        snprintf(vio->peer_mac, COMM_MAC_TEXT_LEN, "%s", mac);
    }
    ziz_sys.close(fd);
}

void zq_vio_inet_ntoa(uint32_t address, char* out)
{
    in_addr a{};
    // The address is taken in network byte order, and out needs INET_ADDRSTRLEN bytes.
    a.s_addr = address;
    inet_ntop(AF_INET, &a, out, INET_ADDRSTRLEN);
}

uint16_t comm_icmp_checksum(const uint8_t* data, uint32_t length)
{
    uint32_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < length; i += 2) {
        uint16_t word;
        memcpy(&word, data + i, 2);
        sum += word;
    }
    if (i < length)
        sum += data[i];
    // Carries are added back until none is left, since one pass can make a new one: 0x1FFFF
    // becomes 0x10000, then 1, and the result is 0xFFFE.
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

int32_t comm_self_link_check(uint32_t timeout_ms, const char* host)
{
    // Without a host there is nothing to test, which counts as a good link. Failing to resolve the
    // name or to set up the socket also gives 1; 0 is kept for a failed send or receive and for a
    // timeout.
    if (host == nullptr || host[0] == '\0')
        return 1;
    // With no timeout the start stays 0, which does no harm because used_ms is then never called.
    const int64_t start = timeout_ms != 0 ? zq_get_usec_tick_count() : 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (ziz_sys.getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) {
        elog_report_ex(ELOG_WARNING, "comm_self_link_check gethostbyname failed, errno:%d, desc:%s", errno,
                       strerror(errno));
        return 1;
    }
    // Copied out because the list is freed on the next line. The AF_INET hint is what makes this
    // cast valid.
    sockaddr_in to = *reinterpret_cast<sockaddr_in*>(list->ai_addr);
    ziz_sys.freeaddrinfo(list);
    const int fd = ziz_sys.socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        warn("create socket");
        return 1;
    }
    // Each receive wakes after a second so that the loop can compare the total time. A timeout of
    // 1,500 ms is therefore noticed at about 2,000 ms when nothing arrives.
    const timeval second{1, 0};
    if (ziz_sys.setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) != 0) {
        warn("setsockopt");
        ziz_sys.close(fd);
        return 1;
    }
    uint8_t echo[kEchoLen] = {};
    // Type 8 is an echo request; its code stays zero.
    echo[0] = 8;
    const uint16_t id = static_cast<uint16_t>(gettid());
    memcpy(echo + 4, &id, 2);
    const uint16_t seq = htons(1);
    memcpy(echo + 6, &seq, 2);
    // Computed while bytes 2 and 3 are still zero, as the checksum covers its own field, and so
    // after the id and sequence number are in place.
    const uint16_t sum = comm_icmp_checksum(echo, kEchoLen);
    memcpy(echo + 2, &sum, 2);
    if (sendto(fd, echo, kEchoLen, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        warn("send msg");
        ziz_sys.close(fd);
        return 0;
    }
    uint8_t in[2048];
    auto used_ms = [&] { return (zq_get_usec_tick_count() - start) / 1000; };
    for (;;) {
        if (ziz_sys.recv(fd, in, sizeof in, 0) >= 0)
            break;
        // With timeout 0 the first empty second already ends the check as failed; otherwise only
        // EAGAIN lets the loop go on.
        if (timeout_ms == 0 || errno != EAGAIN) {
            warn("recv msg");
            ziz_sys.close(fd);
            return 0;
        }
        if (used_ms() > timeout_ms) {
            elog_report_ex(ELOG_INFO, "comm_self_link_check timeout, used %lld microseconds.",
                           static_cast<long long>(zq_get_usec_tick_count() - start));
            ziz_sys.close(fd);
            return 0;
        }
    }
    ziz_sys.close(fd);
    // The time is checked once more, because a packet may end the loop after the limit has passed.
    if (timeout_ms == 0 || used_ms() <= timeout_ms)
        return 1;
    elog_report_ex(ELOG_INFO, "comm_self_link_check timeout, used %lld microseconds.",
                   static_cast<long long>(zq_get_usec_tick_count() - start));
    return 0;
}

}  // extern "C"
