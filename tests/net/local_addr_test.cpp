/* Tests of the local address list and the IPv6 zone-id adapters: the
   machine's interfaces and lookups faked through the system-call table
   (getifaddrs, the SIOCGIFCONF ioctl, getaddrinfo), then checked once
   against the real interfaces of this machine; the learnt zones under
   concurrent connects. */
#include "net/local_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "net/comm_port.h"
#include "seam.h"
#include "wait.h"

namespace {

using ziz_test::ScopedSeam;
using T = ziz_sys_table;

// Unpacks a flat table of fixed-width slots. Entry i starts at i * COMM_ZID_LEN, so each of the
// first n slots must hold a terminated string; slots from n on are not read, and n = 0 gives an
// empty vector.
std::vector<std::string> zids(const char* list, int32_t n)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; ++i)
        out.emplace_back(list + static_cast<size_t>(i) * COMM_ZID_LEN);
    return out;
}

/* The interfaces that SIOCGIFCONF lists; an empty set fails the request. */
void fake_interfaces(ScopedSeam& seam, std::vector<std::string> names)
{
    // The names are copied into the handler because the parameter is gone by the time the library
    // makes the call. The seam is held by reference and has to outlive that call. Requests other
    // than SIOCGIFCONF go on to the real ioctl.
    seam.replace<&T::ioctl>([names, &seam](int fd, unsigned long request, void* arg) {
        if (request != SIOCGIFCONF)
            return seam.real<&T::ioctl>()(fd, request, arg);
        if (names.empty()) {
            errno = EINVAL;
            return -1;
        }
        auto* conf = static_cast<ifconf*>(arg);
        // On entry ifc_len is the size of the caller's buffer in bytes, so this is the number of
        // whole records that fit. Names beyond it are left out, as the kernel does with a short
        // buffer.
        const auto room = static_cast<size_t>(conf->ifc_len) / sizeof(ifreq);
        size_t n = 0;
        for (; n < names.size() && n < room; ++n) {
            std::memset(&conf->ifc_req[n], 0, sizeof(ifreq));
            // The record was zeroed first and at most IFNAMSIZ - 1 bytes are copied, so the name
            // stays terminated even when it is cut.
            std::strncpy(conf->ifc_req[n].ifr_name, names[n].c_str(), IFNAMSIZ - 1);
        }
        // The length goes back as the bytes filled in, which is how the caller learns the number
        // of records: two names give 2 * sizeof(ifreq).
        conf->ifc_len = static_cast<int>(n * sizeof(ifreq));
        return 0;
    });
}

/* A getifaddrs answer made of address texts; the list lives in the fixture
   and freeifaddrs only counts. */
struct FakeIfaddrs {
    // These are deques because the nodes point into addrs, names and each other: push_back on a
    // deque leaves references to existing elements valid, while a growing vector would move them
    // and leave the pointers dangling.
    std::deque<ifaddrs> nodes;
    std::deque<sockaddr_storage> addrs;
    std::deque<std::string> names;

    // The text picks the family: "packet" makes an AF_PACKET entry with no IP address, a colon
    // means IPv6 and anything else is parsed as IPv4. A text that does not parse fails the running
    // test but is still added.
    void add(const std::string& name, const std::string& text)
    {
        sockaddr_storage ss;
        std::memset(&ss, 0, sizeof ss);
        if (text == "packet") {
            ss.ss_family = AF_PACKET;
        } else if (text.find(':') != std::string::npos) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
            a6->sin6_family = AF_INET6;
            EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &a6->sin6_addr), 1) << text;
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
            a4->sin_family = AF_INET;
            EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &a4->sin_addr), 1) << text;
        }
        addrs.push_back(ss);
        names.push_back(name);
        ifaddrs node;
        std::memset(&node, 0, sizeof node);
        node.ifa_name = names.back().data();
        node.ifa_addr = reinterpret_cast<sockaddr*>(&addrs.back());
        nodes.push_back(node);
        // Links are set after the push, since they must point at the stored nodes and not at the
        // local copy. The newest node keeps the null ifa_next from its memset and so ends the
        // chain.
        for (size_t i = 0; i + 1 < nodes.size(); ++i)
            nodes[i].ifa_next = &nodes[i + 1];
    }

    // The handler reads the deque at the time of the call, so addresses added after install are
    // seen too. The fixture has to stay alive while the library may still ask for interfaces.
    void install(ScopedSeam& seam)
    {
        seam.replace<&T::getifaddrs>([this](ifaddrs** out) {
            *out = nodes.empty() ? nullptr : &nodes.front();
            return 0;
        });
        // The nodes belong to the deques, so the real freeifaddrs must not be given them: it would
        // free memory that it never allocated.
        seam.replace<&T::freeifaddrs>([](ifaddrs*) {});
    }
};

/* Host names that a lookup answers with a fixed address. */
void fake_names(ScopedSeam& seam, std::vector<std::pair<std::string, std::string>> names)
{
    // A matching name is swapped for its address text and handed to the real getaddrinfo with the
    // same hints. The answer is thus a genuine addrinfo list that freeaddrinfo can release. The
    // match is exact and case-sensitive; a null or unlisted node is looked up unchanged.
    seam.replace<&T::getaddrinfo>([names, &seam](const char* node, const char* service,
                                                 const addrinfo* hints, addrinfo** out) {
        for (const auto& [name, address] : names) {
            if (node != nullptr && name == node)
                return seam.real<&T::getaddrinfo>()(address.c_str(), service, hints, out);
        }
        return seam.real<&T::getaddrinfo>()(node, service, hints, out);
    });
}

// Reads the array in use, cur, and not the next one still being collected. A missing list and an
// empty list both give an empty vector, so tests that care check gbl_localhost separately.
std::vector<std::string> current_list()
{
    std::vector<std::string> out;
    if (gbl_localhost == nullptr)
        return out;
    for (uint32_t i = 0; i < gbl_localhost->cur_count; ++i)
        out.emplace_back(gbl_localhost->cur[i].ip);
    return out;
}

/* The list is process-wide and the library's start-up already made one:
   each test sets it aside, works on a list of its own and puts it back. */
class LocalList : public ::testing::Test {
protected:
    // With the pointer null, comm_localhost_init builds a new list; with the start-up list in
    // place it would only add a reference to that one.
    void SetUp() override
    {
        saved_ = gbl_localhost;
        gbl_localhost = nullptr;
    }
    void TearDown() override
    {
        // Each destroy gives up one reference and the pointer turns null with the last. The loop
        // therefore also clears up after a test that stopped early with two references held.
        while (gbl_localhost != nullptr)
            comm_localhost_destroy();
        gbl_localhost = saved_;
    }

private:
    comm_localhost* saved_ = nullptr;
};

TEST(ZoneIds, Splitting)
{
    // An entry of 128 characters is the longest that is kept. One of 129 is dropped whole, not
    // cut, and the entries after it are still read.
    const std::string longest(128, 'z');
    const std::string too_long(129, 'y');
    // Builds "if0,if1,...,if20", one entry more than the table takes; the splitter should keep if0
    // to if19 and ignore the last.
    std::string twenty_one;
    for (int i = 0; i < 21; ++i)
        twenty_one += (i == 0 ? "" : ",") + std::string("if") + std::to_string(i);
    std::vector<std::string> first_twenty;
    for (int i = 0; i < 20; ++i)
        first_twenty.push_back("if" + std::to_string(i));
    const struct {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {" eth0 , ,eth1", {"eth0", "eth1"}},
        {"", {}},
        {",,,", {}},
        {"\teth0\t,  lo", {"eth0", "lo"}},
        {"a b", {"a b"}},
        {too_long + "," + longest, {longest}},
        /* The blanks count towards the 128 characters before trimming. */
        {" " + longest + ",x", {"x"}},
        {twenty_one, first_twenty},
    };
    for (const auto& c : cases) {
        // The table gets one row more than the splitter may use, and every byte is preset to 0x5A.
        // If the first byte of that spare row has changed, the splitter ran past its limit.
        char out[COMM_ZID_MAX + 1][COMM_ZID_LEN];
        std::memset(out, 0x5A, sizeof out);
        const int32_t n = comm_decode_str_by_seperator(c.text.c_str(), &out[0][0], ",");
        EXPECT_EQ(zids(&out[0][0], n), c.want) << c.text;
        EXPECT_EQ(out[COMM_ZID_MAX][0], 0x5A) << "written past the twentieth entry";
    }
}

TEST(ZoneIds, ChosenFromListAndInterfaces)
{
    // With use_interfaces at 1, the list is narrowed to names that exist as interfaces, ignoring
    // case but keeping the list's spelling: "LO,eth1" stays LO, eth1. If none match or the list is
    // empty, the interfaces themselves are taken, though a single interface gives no zones. If the
    // interfaces cannot be read, the list is used as written. With 0 the interfaces play no part.
    const struct {
        uint32_t use_interfaces;
        const char* list;
        std::vector<std::string> interfaces;
        std::vector<std::string> want;
    } cases[] = {
        {1, " eth0 , ,eth1", {"eth1", "lo"}, {"eth1"}},
        {1, "eth7,eth8", {"eth1", "lo"}, {"eth1", "lo"}},
        {1, "", {"eth1", "lo"}, {"eth1", "lo"}},
        {1, "", {"eth1"}, {}},
        {1, "a,b", {}, {"a", "b"}},
        {1, "LO,eth1", {"eth1", "lo"}, {"LO", "eth1"}},
        {0, "x, y", {"eth1", "lo"}, {"x", "y"}},
        {0, "", {"eth1", "lo"}, {}},
    };
    for (const auto& c : cases) {
        ScopedSeam seam;
        fake_interfaces(seam, c.interfaces);
        char out[COMM_ZID_MAX][COMM_ZID_LEN];
        const int32_t n = comm_zid_adapt_get_arr(c.use_interfaces, c.list, &out[0][0]);
        EXPECT_EQ(zids(&out[0][0], n), c.want) << c.list << " / " << c.interfaces.size();

        // The same choice is checked again through the adapter. When no zone is left there is no
        // adapter at all, so callers must expect null, and the free below must accept it.
        comm_zid_adapt* adapter = comm_zid_adapt_create(nullptr, c.use_interfaces, c.list);
        if (c.want.empty()) {
            EXPECT_EQ(adapter, nullptr);
        } else {
            ASSERT_NE(adapter, nullptr);
            EXPECT_EQ(zids(&adapter->zid[0][0], adapter->n_zid), c.want);
            EXPECT_EQ(adapter->n_node, 0u);
        }
        comm_zid_adapt_free(nullptr, adapter);
    }
}

TEST(ZoneIds, MachineInterfaces)
{
    char out[COMM_ZID_MAX][COMM_ZID_LEN];
    const int32_t n = zq_vio_get_zid(&out[0][0]);
    const auto names = zids(&out[0][0], n);
    /* Every interface with an IPv4 address is listed; lo always has one. */
    ifaddrs* all = nullptr;
    ASSERT_EQ(getifaddrs(&all), 0);
    for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        // getifaddrs can report an interface with a null ifa_addr, so that is tested first. Only
        // IPv4 entries are compared, since SIOCGIFCONF on Linux lists just the interfaces that
        // have an IPv4 address.
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
            EXPECT_NE(std::find(names.begin(), names.end(), a->ifa_name), names.end())
                << a->ifa_name;
        }
    }
    freeifaddrs(all);
    EXPECT_NE(std::find(names.begin(), names.end(), "lo"), names.end());
}

TEST(ZoneIds, LearntZonesAndChangedSettings)
{
    comm_zid_adapt* adapter = comm_zid_adapt_create(nullptr, 0, "eth0,lo");
    ASSERT_NE(adapter, nullptr);
    char text[COMM_ZID_LEN] = "fe80::1";
    // A miss returns 0, and the text still reads as the plain address with no zone added.
    EXPECT_EQ(comm_search_zid_from_lst(adapter, text, "fe80::1"), 0);
    EXPECT_STREQ(text, "fe80::1");

    // Four attempts leave two nodes, fe80::1 with eth0 and fe80::3 with LO. Addresses and zones
    // are compared without regard to case, the first zone learnt for an address stays, and a zone
    // outside the adapter's own list is refused.
    comm_add_ipv6_zid_lst(nullptr, "fe80::1", "eth0", adapter);
    comm_add_ipv6_zid_lst(nullptr, "FE80::1", "lo", adapter);    /* already learnt */
    comm_add_ipv6_zid_lst(nullptr, "fe80::2", "eth9", adapter);  /* not one of its zones */
    comm_add_ipv6_zid_lst(nullptr, "fe80::3", "LO", adapter);
    EXPECT_EQ(adapter->n_node, 2u);
    EXPECT_EQ(comm_search_zid_from_lst(adapter, text, "FE80::1"), 1);
    // The result joins the address as the caller spelt it now to the zone as it was spelt when
    // learnt.
    EXPECT_STREQ(text, "FE80::1%eth0");
    EXPECT_EQ(comm_search_zid_from_lst(adapter, text, "fe80::3"), 1);
    EXPECT_STREQ(text, "fe80::3%LO");
    EXPECT_EQ(comm_search_zid_from_lst(adapter, text, "fe80::2"), 0);

    /* The text stays within 128 characters. */
    const std::string long_address(125, 'a');
    comm_add_ipv6_zid_lst(nullptr, long_address.c_str(), "eth0", adapter);
    EXPECT_EQ(comm_search_zid_from_lst(adapter, text, long_address.c_str()), 1);
    // 125 characters of address and the percent sign make 126, which leaves room for two
    // characters of the zone: "eth0" is cut to "et".
    EXPECT_EQ(std::string(text), long_address + "%et");

    /* New settings forget what was learnt and keep the adapter. */
    EXPECT_EQ(comm_zid_adapt_para_change(nullptr, 0, "eth1", adapter), adapter);
    EXPECT_EQ(adapter->n_node, 0u);
    EXPECT_EQ(adapter->first, nullptr);
    EXPECT_EQ(zids(&adapter->zid[0][0], adapter->n_zid), std::vector<std::string>{"eth1"});
    EXPECT_EQ(comm_search_zid_from_lst(adapter, text, "fe80::1"), 0);
    // Empty settings leave a live adapter with no zones, unlike comm_zid_adapt_create, which
    // returns null for them. Pointers already handed out therefore stay valid.
    EXPECT_EQ(comm_zid_adapt_para_change(nullptr, 0, "", adapter), adapter);
    EXPECT_EQ(adapter->n_zid, 0);
    comm_zid_adapt_free(nullptr, adapter);

    // Without an adapter to change, the call makes one from the settings, and the caller has to
    // free it.
    comm_zid_adapt* fresh = comm_zid_adapt_para_change(nullptr, 0, "a", nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(zids(&fresh->zid[0][0], fresh->n_zid), std::vector<std::string>{"a"});
    comm_zid_adapt_free(nullptr, fresh);
    comm_zid_adapt_free(nullptr, nullptr);
}

TEST(ZoneIds, ProcessWideAdapter)
{
    /* The library's start-up made the adapter from its settings; it is set
       aside meanwhile. */
    comm_zid_adapt* const library_adapter = global_comm_zid_adapt;
    global_comm_zid_adapt = nullptr;
    // Empty settings count as success although no adapter is made, so the return value does not
    // tell whether one exists; comm_get_zid_adapt does.
    EXPECT_EQ(comm_global_zid_adapt_init(nullptr, 0, ""), 0);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);
    comm_global_zid_adapt_init(nullptr, 0, "eth0");
    comm_zid_adapt* first = comm_get_zid_adapt();
    ASSERT_NE(first, nullptr);
    // A second init leaves the existing adapter and its zones alone. New settings take effect only
    // through the para_change call below, which alters the same object in place, or creates one if
    // there is none.
    comm_global_zid_adapt_init(nullptr, 0, "eth1");
    EXPECT_EQ(comm_get_zid_adapt(), first);
    EXPECT_STREQ(first->zid[0], "eth0");
    comm_global_zid_adapt_para_change(nullptr, 0, "eth1,eth2");
    EXPECT_EQ(comm_get_zid_adapt(), first);
    EXPECT_EQ(first->n_zid, 2);
    comm_global_zid_adapt_free(nullptr);
    EXPECT_EQ(comm_get_zid_adapt(), nullptr);
    comm_global_zid_adapt_para_change(nullptr, 0, "eth3");
    ASSERT_NE(comm_get_zid_adapt(), nullptr);
    EXPECT_STREQ(comm_get_zid_adapt()->zid[0], "eth3");
    comm_global_zid_adapt_free(nullptr);
    global_comm_zid_adapt = library_adapter;
}

/* Connecting threads learn and look up while the settings change: each
   address is learnt at most once and a found text is always whole. */
TEST(ZoneIds, ConcurrentLearning)
{
    comm_zid_adapt* adapter = comm_zid_adapt_create(nullptr, 0, "eth0,eth1");
    ASSERT_NE(adapter, nullptr);
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([adapter, t, &bad] {
            for (int i = 0; i < 300; ++i) {
                // The remainder gives fifty addresses, and each thread goes round them six times.
                // Even threads offer eth0 and odd ones eth1, so threads race to learn the same
                // address with different zones.
                const std::string address = "fe80::" + std::to_string(i % 50);
                comm_add_ipv6_zid_lst(nullptr, address.c_str(), t % 2 == 0 ? "eth0" : "eth1",
                                      adapter);
                char text[COMM_ZID_LEN];
                // A miss is allowed, because a change of settings may have just emptied the list.
                // A hit must be one of the two complete texts; a mix of both or a cut zone would
                // mean a node was read while it was changing.
                if (comm_search_zid_from_lst(adapter, text, address.c_str()) == 1 &&
                    text != address + "%eth0" && text != address + "%eth1")
                    bad = true;
            }
        });
    }
    // Both settings hold the same two zones in a different order, so the zones being learnt belong
    // to either one, while each change throws away what was learnt so far.
    threads.emplace_back([adapter] {
        for (int i = 0; i < 20; ++i)
            comm_zid_adapt_para_change(nullptr, 0, i % 2 == 0 ? "eth0,eth1" : "eth1,eth0",
                                       adapter);
    });
    for (auto& th : threads)
        ziz_test::finishes("a learning thread", [&th] { th.join(); });
    EXPECT_FALSE(bad);
    EXPECT_LE(adapter->n_node, 50u);
    // The chain is walked only after all threads have been joined, so no lock is needed. A count
    // that differs from n_node would mean a node was lost or counted twice during the race.
    uint64_t counted = 0;
    for (comm_zid_node* n = adapter->first; n != nullptr; n = n->next)
        ++counted;
    EXPECT_EQ(counted, adapter->n_node);
    comm_zid_adapt_free(nullptr, adapter);
}

/* A server on eth0's link-local address, given without its zone: the
   connect tries lo first, which cannot reach it, then eth0, learns that
   eth0 worked and goes straight to it the next time. */
TEST(ZoneIds, LinkLocalServerReachedThroughItsZone)
{
    std::string address;
    ifaddrs* all = nullptr;
    ASSERT_EQ(getifaddrs(&all), 0);
    for (ifaddrs* a = all; a != nullptr && address.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET6 ||
            std::strcmp(a->ifa_name, "eth0") != 0)
            continue;
        const auto* a6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
        char text[INET6_ADDRSTRLEN];
        // inet_ntop writes the bare address; the zone is kept apart in sin6_scope_id. The text
        // therefore lacks the zone that the connect has to work out.
        if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr) &&
            inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text) != nullptr)
            address = text;
    }
    freeifaddrs(all);
    if (address.empty())
        GTEST_SKIP() << "eth0 has no link-local IPv6 address";

    /* The server listens on that address of eth0 only. */
    const int server = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 bound{};
    bound.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address.c_str(), &bound.sin6_addr);
    // A link-local address is only meaningful on one link, so bind needs the interface index as
    // well. The port is still zero, so the kernel picks a free one and getsockname reads it back
    // below.
    bound.sin6_scope_id = if_nametoindex("eth0");
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0) << strerror(errno);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t len = sizeof bound;
    getsockname(server, reinterpret_cast<sockaddr*>(&bound), &len);
    const uint16_t server_port = ntohs(bound.sin6_port);

    // lo is put first so that the first connect has to fail on one zone before it succeeds. With
    // eth0 first, both rounds would look alike and learning would not show.
    comm_zid_adapt* adapter = comm_zid_adapt_create(nullptr, 0, "lo, eth0");
    ASSERT_NE(adapter, nullptr);
    ScopedSeam seam;
    std::vector<std::string> tried;
    // Each node text given to the lookup is recorded before the real call is made, so tried shows
    // which zones were attempted and in what order.
    seam.replace<&T::getaddrinfo>([&](const char* n, const char* sv, const addrinfo* h,
                                      addrinfo** out) {
        tried.emplace_back(n != nullptr ? n : "");
        return seam.real<&T::getaddrinfo>()(n, sv, h, out);
    });
    const std::vector<std::string> both = {address + "%lo", address + "%eth0"};
    const std::vector<std::string> learnt = {address + "%eth0"};
    // Both rounds share the adapter but use a new port. The first finds nothing learnt and tries
    // both zones; the second finds eth0 stored and makes a single lookup. The node count stays at
    // 1, so the second success adds no duplicate.
    for (const auto& want : {both, learnt}) {
        tried.clear();
        comm_port port;
        comm_port_init(&port);
        ASSERT_EQ(comm_server_connect_port_inner(nullptr, &port, address.c_str(), server_port,
                                                 adapter),
                  1)
            << port.err_text;
        EXPECT_EQ(tried, want);
        EXPECT_EQ(std::string(port.server_name), address + "%eth0");
        ASSERT_EQ(adapter->n_node, 1u);
        EXPECT_STREQ(adapter->first->zid, "eth0");
        int accepted = -1;
        // The connect has already succeeded by now, because the kernel completes it through the
        // listen backlog; the accept only picks up the waiting connection.
        ziz_test::finishes("the accept", [&] { accepted = accept(server, nullptr, nullptr); });
        EXPECT_GE(accepted, 0);
        close(accepted);
        comm_server_disconnect_port(&port);
    }
    close(server);
    comm_zid_adapt_free(nullptr, adapter);
}

TEST_F(LocalList, FilledFromInterfacesOnce)
{
    ScopedSeam seam;
    FakeIfaddrs fake;
    for (const char* t : {"127.0.0.1", "192.168.5.20", "10.0.0.255", "10.0.0.0", "::1",
                          "fe80::5", "192.168.5.20", "FE80::5", "packet", "10.9.8.7"})
        fake.add("eth0", t);
    fake.install(seam);
    ASSERT_EQ(comm_localhost_init(), 0);
    EXPECT_EQ(current_list(),
              (std::vector<std::string>{"192.168.5.20", "::1", "fe80::5", "10.9.8.7"}));
    EXPECT_EQ(gbl_localhost->cur[0].kind, COMM_LOCAL_IPV4);
    EXPECT_EQ(gbl_localhost->cur[1].kind, COMM_LOCAL_IPV6);
    EXPECT_EQ(gbl_localhost->next_count, 0u);

    /* A second start only counts. */
    fake.add("eth1", "10.1.1.1");
    EXPECT_EQ(comm_localhost_init(), 0);
    EXPECT_EQ(seam.calls<&T::getifaddrs>(), 1);
    EXPECT_EQ(gbl_localhost->ref, 2);
    EXPECT_EQ(current_list().size(), 4u);

    const struct {
        const char* host;
        int32_t local;
    } cases[] = {
        {"192.168.5.20", 1},
        {"::ffff:192.168.5.20", 1},
        {"fe80::5", 1},
        {"FE80:0::5", 1},
        {"::FFFF:127.0.0.1", 1},
        {"127.3.2.1", 1},
        {"0.0.0.0", 1},
        {"::", 1},
        {"192.168.5.21", 0},
        {"198.51.100.77", 0},
        {"10.0.0.255", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comm_is_local_ip(c.host), c.local) << c.host;

    comm_localhost_destroy();
    EXPECT_NE(gbl_localhost, nullptr);
    comm_localhost_destroy();
    EXPECT_EQ(gbl_localhost, nullptr);
    EXPECT_EQ(comm_is_local_ip("192.168.5.20"), 0);
    EXPECT_EQ(comm_is_local_ip("127.0.0.1"), 1);
}

TEST_F(LocalList, GrowsBeyondItsFirstArray)
{
    ScopedSeam seam;
    FakeIfaddrs fake;
    std::vector<std::string> want;
    for (int i = 0; i < 1500; ++i) {
        const std::string t = "10." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ".9";
        fake.add("eth0", t);
        want.push_back(t);
    }
    fake.install(seam);
    ASSERT_EQ(comm_localhost_init(), 0);
    EXPECT_EQ(current_list(), want);
    // 1500 addresses go past one step but fit in two, so the array has grown exactly once.
    EXPECT_EQ(gbl_localhost->cur_cap, 2u * COMM_LOCALHOST_STEP);
    EXPECT_EQ(comm_is_local_ip("10.7.99.9"), 1);
}

TEST_F(LocalList, Failures)
{
    {
        /* No interfaces readable: said on the console and in the log, and
           the list is there but empty. */
        ziz_test::LogCapture log;
        ScopedSeam seam;
        seam.fail<&T::getifaddrs>(ENOMEM);
        // A failed getifaddrs is not a failed start: init still returns 0 and the caller gets a
        // usable list with no entries.
        ASSERT_EQ(comm_localhost_init(), 0);
        EXPECT_NE(gbl_localhost, nullptr);
        EXPECT_TRUE(current_list().empty());
        EXPECT_EQ(log.lines_with("Failed to get the address information").size(), 1u);
        comm_localhost_destroy();
    }
    for (int skip : {0, 1, 2}) {
        /* The list, either array, or the growth fails: -503 and no list. */
        ScopedSeam seam;
        FakeIfaddrs fake;
        // The last part runs from 1 to 200, so all 1100 addresses pass the filter and overfill the
        // first array; otherwise there would be no growth to fail.
        for (int i = 0; i < 1100; ++i)
            fake.add("eth0", "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
        fake.install(seam);
        // skip is how many allocations succeed before the one that fails: 0 hits the list itself,
        // 1 and 2 the two arrays. The growth is the fourth allocation and is reached with 3 below.
        seam.fail<&T::malloc>(ENOMEM, skip, 1);
        EXPECT_EQ(comm_localhost_init(), -503) << skip;
        EXPECT_EQ(gbl_localhost, nullptr);
    }
    ScopedSeam seam;
    FakeIfaddrs fake;
    for (int i = 0; i < 1100; ++i)
        fake.add("eth0", "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
    fake.install(seam);
    seam.fail<&T::malloc>(ENOMEM, 3, 1);
    EXPECT_EQ(comm_localhost_init(), -503);
    EXPECT_EQ(gbl_localhost, nullptr);
}

/* The second source of addresses: the lookup of the machine's own name,
   collected into the next array and swapped in. */
TEST_F(LocalList, AddressesOfTheHostName)
{
    ziz_test::LogCapture log;
    ScopedSeam seam;
    FakeIfaddrs none;
    none.install(seam);
    ASSERT_EQ(comm_localhost_init(), 0);
    EXPECT_TRUE(current_list().empty());

    seam.replace<&T::gethostname>([](char* name, size_t size) {
        std::snprintf(name, size, "%s", "db-self.test");
        return 0;
    });
    fake_names(seam, {{"db-self.test", "192.168.9.9"}});
    // The address goes into next only, so readers of the current list see no change until
    // comm_set_localhost swaps the arrays.
    EXPECT_EQ(comm_get_local_ip_by_getaddrinfo(), 0);
    EXPECT_EQ(gbl_localhost->next_count, 1u);
    EXPECT_STREQ(gbl_localhost->next[0].ip, "192.168.9.9");
    comm_set_localhost();
    EXPECT_EQ(current_list(), std::vector<std::string>{"192.168.9.9"});
    EXPECT_EQ(comm_is_local_ip("192.168.9.9"), 1);

    /* A name that cannot be read adds nothing; one that does not resolve
       is reported. */
    seam.fail<&T::gethostname>(EFAULT);
    EXPECT_EQ(comm_get_local_ip_by_getaddrinfo(), 0);
    EXPECT_EQ(gbl_localhost->next_count, 0u);
    seam.replace<&T::gethostname>([](char* name, size_t size) {
        std::snprintf(name, size, "%s", "db-nowhere.test");
        return 0;
    });
    seam.fail<&T::getaddrinfo>(EAI_NONAME);
    EXPECT_EQ(comm_get_local_ip_by_getaddrinfo(), 0);
    // The capture covers the whole test, so a single line also shows that neither the empty
    // interface answer nor the unreadable host name was logged.
    EXPECT_EQ(log.lines_with("Failed to get the address information").size(), 1u);

    /* Nothing is added without a list or without a text. */
    EXPECT_EQ(comm_localhost_add_ip(COMM_LOCAL_IPV4, ""), 0);
    EXPECT_EQ(gbl_localhost->next_count, 0u);
    // The list is held aside and put back; otherwise TearDown would find null and the list would
    // never be destroyed.
    comm_localhost* const list = gbl_localhost;
    gbl_localhost = nullptr;
    EXPECT_EQ(comm_localhost_add_ip(COMM_LOCAL_IPV4, "192.168.9.10"), 0);
    gbl_localhost = list;
    EXPECT_EQ(gbl_localhost->next_count, 0u);
}

TEST_F(LocalList, MachineAddresses)
{
    ASSERT_EQ(comm_localhost_init(), 0);
    ifaddrs* all = nullptr;
    ASSERT_EQ(getifaddrs(&all), 0);
    int checked = 0;
    for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
        EXPECT_EQ(comm_is_local_ip(text), 1) << text;
        ++checked;
    }
    freeifaddrs(all);
    // Without this the test would also pass if the loop had found no IPv4 address to check.
    EXPECT_GT(checked, 0);
    // This address and the IPv6 one below come from ranges reserved for documentation, so no
    // interface should carry them.
    EXPECT_EQ(comm_is_local_ip("198.51.100.77"), 0);
    EXPECT_EQ(comm_is_local_ip("2001:db8::77"), 0);
}

TEST(LocalNames, SpecialLocalAddresses)
{
    ScopedSeam seam;
    fake_names(seam, {{"db-v4.test", "127.0.0.1"}, {"db-v6.test", "::1"},
                      {"db-any6.test", "::"}, {"db-far.test", "198.51.100.77"}});
    const struct {
        const char* host;
        int32_t special;
        bool looked_up;
    } cases[] = {
        {"localhost", 1, false},
        {"LocalHost", 1, false},
        {"127.8.8.8", 1, false},
        {"127", 1, false},
        {"0.0.0.0", 1, false},
        {"db-v4.test", 0, true},
        {"db-v6.test", 1, true},
        {"db-any6.test", 1, true},
        {"::1", 1, true},
        {"::ffff:127.0.0.1", 0, true},
        {"db-far.test", 0, true},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        // The call counter runs on through all the cases, so each one compares it with its value
        // just before.
        const long before = seam.calls<&T::getaddrinfo>();
        EXPECT_EQ(comm_is_special_local_ip(c.host), c.special) << c.host;
        EXPECT_EQ(seam.calls<&T::getaddrinfo>() > before, c.looked_up) << c.host;
    }
    EXPECT_EQ(comm_is_special_local_ip(nullptr), 0);

    char ip[COMM_HOST_IP_MAX + 1];
    EXPECT_EQ(comm_get_ip_addr_by_hostname("db-far.test", ip), 0);
    EXPECT_STREQ(ip, "198.51.100.77");
    seam.fail<&T::getaddrinfo>(EAI_FAIL);
    // The buffer is filled beforehand to show that a failed lookup clears it. The function returns
    // 0 either way, so an empty text is the only sign of failure.
    std::strcpy(ip, "stale");
    EXPECT_EQ(comm_get_ip_addr_by_hostname("db-far.test", ip), 0);
    EXPECT_STREQ(ip, "");
    // The lookup is still failing here, so the name cannot be resolved and is not local; the next
    // test gets 1 for the same name with a working lookup.
    EXPECT_EQ(comm_is_local_ip("db-v4.test"), 0);
}

TEST(LocalNames, LocalByLookup)
{
    ScopedSeam seam;
    fake_names(seam, {{"db-v4.test", "127.0.0.1"}, {"db-v6.test", "::1"}});
    EXPECT_EQ(comm_is_local_ip("db-v4.test"), 1);
    EXPECT_EQ(comm_is_local_ip("db-v6.test"), 1);
    // This check goes by the form of the address: IPv4, not loopback, and a last part other than 0
    // or 255. These are the same kinds of IPv4 address that the filling of the list keeps or
    // drops.
    EXPECT_EQ(comm_check_local_ipv4("192.168.1.1"), 1);
    EXPECT_EQ(comm_check_local_ipv4("192.168.1.254"), 1);
    EXPECT_EQ(comm_check_local_ipv4("192.168.1.255"), 0);
    EXPECT_EQ(comm_check_local_ipv4("192.168.1.0"), 0);
    EXPECT_EQ(comm_check_local_ipv4("127.0.0.2"), 0);
    EXPECT_EQ(comm_check_local_ipv4("fe80::1"), 0);
}

}  // namespace
