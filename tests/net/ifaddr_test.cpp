/* Interfaces, MAC addresses and the link check: the Internet checksum on
   bytes written by hand, this machine's MAC against /sys/class/net, a
   peer's MAC from an ARP table file under the root prefix, and link checks
   that cannot ask (no host, no name). */
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "net/comm_ifaddr.h"
#include "seam.h"
#include "temp_dir.h"

namespace {

TEST(IfAddr, InternetChecksum)
{
    const struct {
        std::vector<uint8_t> bytes;
        uint16_t sum;
    } cases[] = {
        {{0x01, 0x02, 0x03}, 0xFDFB},  // ~(0x0201 + 0x0003) in this byte order
        {{}, 0xFFFF},
        {{0xFF, 0xFF, 0x01, 0x00}, 0xFFFE},  // the carry folds back in
    };
    for (const auto& c : cases)
        EXPECT_EQ(comm_icmp_checksum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.sum);
}

/* Upper-case MAC texts of this machine's interfaces. */
std::set<std::string> sys_macs()
{
    std::set<std::string> out;
    DIR* d = opendir("/sys/class/net");
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d)) {
        std::string text = ziz_test::read_file(std::string("/sys/class/net/") + e->d_name + "/address");
        text = text.substr(0, text.find('\n'));
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::toupper(ch); });
        if (!text.empty())
            out.insert(text);
    }
    closedir(d);
    return out;
}

/* The IPv4 address of the first interface other than the loopback. */
std::string first_outer_ipv4()
{
    ifaddrs* list = nullptr;
    std::string out;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i != nullptr && out.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || std::string(i->ifa_name) == "lo")
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        out = text;
    }
    freeifaddrs(list);
    return out;
}

TEST(IfAddr, OwnMacIsAnInterfacesAddress)
{
    char macs[4][COMM_MAC_ENTRY_LEN] = {};
    const int32_t n = comm_get_mac(1, macs[0]);
    ASSERT_EQ(n, 1);
    const std::set<std::string> known = sys_macs();
    EXPECT_TRUE(known.count(macs[0]) == 1) << macs[0];
    if (!first_outer_ipv4().empty()) {
        EXPECT_STRNE(macs[0], "00:00:00:00:00:00") << "the loopback gives way to the next interface";
    }
}

TEST(IfAddr, PeerMacFromTheArpTableFile)
{
    const std::string own = first_outer_ipv4();
    if (own.empty())
        GTEST_SKIP() << "no interface with an IPv4 address besides the loopback";
    // A neighbour on the same network that the kernel's cache does not know.
    const std::string peer = own.substr(0, own.rfind('.')) + ".253";
    ziz_test::TempDir root;
    ASSERT_EQ(system(("mkdir -p " + root.path() + "/proc/net").c_str()), 0);
    root.write("proc/net/arp",
               "IP address       HW type     Flags       HW address            Mask     Device\n"
               "10.9.9.9         0x1         0x2         11:22:33:44:55:66     *        eth9\n" +
                   peer + "    0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n");
    ziz_test::ScopedSeam seam;
    seam.root(root.path());
    zq_vio vio{};
    snprintf(vio.peer_addr, sizeof vio.peer_addr, "%s", peer.c_str());
    zq_vio_get_mac(&vio);
    EXPECT_STREQ(vio.peer_mac, "aa:bb:cc:dd:ee:ff");

    // A peer that is not IPv4 and not the loopback has none.
    zq_vio v6{};
    snprintf(v6.peer_addr, sizeof v6.peer_addr, "fe80::1");
    zq_vio_get_mac(&v6);
    EXPECT_STREQ(v6.peer_mac, "");
}

TEST(IfAddr, LinkChecksThatCannotAskAnswerOne)
{
    EXPECT_EQ(comm_self_link_check(500, ""), 1);
    EXPECT_EQ(comm_self_link_check(500, "no-such-host.invalid"), 1);
    // The loopback answers, or the check cannot ask without raw sockets.
    EXPECT_EQ(comm_self_link_check(500, "127.0.0.1"), 1);
}

}  // namespace
