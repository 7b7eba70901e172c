/* Tests of server lists and login-target resolution: one server text, a
   service's comma-separated servers, the growth of a list and its failure,
   resolving a service name or an address, the refresh of the service
   definitions when the file changes (also under concurrent readers), and
   the named zone-id adapters with their start-up and shut-down. */
#include "client/zpi_svr_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/svc_conf.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_helpers.h"
#include "client/zpi_rs_cache.h"
#include "common/hash_table.h"
#include "net/comm_port.h"
#include "fresh_module.h"
#include "seam.h"
#include "stopped_library.h"
#include "temp_dir.h"
#include "wait.h"

namespace {


// Takes server lists from a single "host:port" text up to the start-up and shut-down of the
// library. The parsing and growth tests work on a local List, while the module tests write a
// service file with a chosen modification time and let zpi_refresh_cfg_val pick it up. That call
// returns the service-list lock held for reading. Each caller gives it back through
// zpi_rw_unlock_r, and may use a service node only until then. The same refresh updates keywords,
// zone adapters and result caches, which have tests of their own below.
constexpr int32_t kOk = ZPI_EC_SUCCESS;
constexpr int32_t kBad = ZPI_EC_INVALID_CONF_VAL;
// What the parser returns for a text without a port. zpi_set_ip_info then puts the caller's
// default port in its place.
constexpr uint16_t kNone = ZPI_IP_PORT_NONE;

/* "host:port" for each server of the list, in order. */
std::vector<std::string> servers_of(const zpi_ip_lst& list)
{
    // Copies the text out, so a result stays usable after the list has grown or been reset. Hosts
    // are printed without brackets: "fe80::2:3" is host fe80::2 with port 3.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.servers.count; ++i)
        out.push_back(std::string(list.servers.ips[i].host) + ":" +
                      std::to_string(list.servers.ips[i].port));
    return out;
}

std::vector<std::string> zones_of(const comm_zid_adapt* a)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < a->n_zid; ++i)
        out.push_back(a->zid[i]);
    return out;
}

/* A list as a connection holds it: zeroed, then emptied. */
struct List {
    List()
    {
        // The memory must be zeroed first, because the reset releases what the list holds and
        // would otherwise act on random pointers. After the reset, ips and marks point into the
        // list itself, so a List must not be copied.
        memset(&l, 0, sizeof l);
        zpi_reset_con_svc(&l);
    }
    // Releases the heap array of a list that has outgrown its two inline entries.
    ~List() { zpi_reset_con_svc(&l); }
    zpi_ip_lst l;
};

/* A service node made by the service-file reader, freed with it. */
struct Node {
    Node(const char* name, const char* servers)
        : n(conf_svc_node_create(name, static_cast<uint32_t>(strlen(name)), servers,
                                 static_cast<uint32_t>(strlen(servers))))
    {
    }
    ~Node() { conf_svc_node_free(n); }
    conf_svc_node* n;
};

TEST(SvrListParse, OneServerText)
{
    // 64 characters is the longest host accepted. One more is refused, with or without brackets,
    // and the brackets themselves do not count.
    const std::string host64(64, 'h');
    // A port has at most five digits, leading zeros included: "00042" is 42. 65535 is refused
    // although it fits the type, which makes 65534 the highest port. An IPv6 address must stand in
    // brackets, and after the closing bracket only a colon with a port, or blanks, may follow.
    // Blanks around the whole text are skipped, but not one before the port.
    const struct {
        std::string text;
        int32_t rc;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"[fe80::1%eth0]:5236", kOk, "fe80::1%eth0", 5236},
        {"[fe80::1]", kOk, "fe80::1", kNone},
        {"  [::1]:1  ", kOk, "::1", 1},
        {"db1.example.com:5237", kOk, "db1.example.com", 5237},
        {"  db1 \t", kOk, "db1", kNone},
        {"db1:00042", kOk, "db1", 42},
        {"db1:65534", kOk, "db1", 65534},
        {host64, kOk, host64.c_str(), kNone},
        {host64 + ":7", kOk, host64.c_str(), 7},
        {"[" + host64 + "]:7", kOk, host64.c_str(), 7},
        // Refused texts.
        {"host:", kBad, nullptr, 0},
        {"host:123456", kBad, nullptr, 0},
        {"host:65535", kBad, nullptr, 0},
        {"host:99999", kBad, nullptr, 0},
        {"host:12a", kBad, nullptr, 0},
        {"host:-1", kBad, nullptr, 0},
        {"host: 1", kBad, nullptr, 0},
        {host64 + "h", kBad, nullptr, 0},
        {"[" + host64 + "h]", kBad, nullptr, 0},
        {"", kBad, nullptr, 0},
        {"  \t ", kBad, nullptr, 0},
        {":5236", kBad, nullptr, 0},
        {"[fe80::1", kBad, nullptr, 0},
        {"[]:5236", kBad, nullptr, 0},
        {"[fe80::1]x", kBad, nullptr, 0},
        {"[fe80::1]:", kBad, nullptr, 0},
        {"fe80::1", kBad, nullptr, 0},
    };
    for (const auto& c : cases) {
        char host[ZPI_IP_HOST_SIZE];
        // Host and port start with recognisable values, since a refused text must leave both
        // exactly as they were.
        memset(host, 'x', sizeof host);
        host[sizeof host - 1] = '\0';
        const std::string before = host;
        uint16_t port = 4321;
        EXPECT_EQ(zpi_resolve_ip_port(c.text.c_str(), static_cast<uint32_t>(c.text.size()), host,
                                      &port),
                  c.rc)
            << "'" << c.text << "'";
        if (c.rc == kOk) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(host, before) << "a refused text leaves the host: " << c.text;
            EXPECT_EQ(port, 4321) << c.text;
        }
    }
}

TEST(SvrListParse, TextEndsAtItsLengthOrAtANul)
{
    char host[ZPI_IP_HOST_SIZE];
    uint16_t port = 0;
    // Length 3 ends the text before the colon, so no port is seen.
    EXPECT_EQ(zpi_resolve_ip_port("db1:5236", 3, host, &port), kOk);
    EXPECT_STREQ(host, "db1");
    EXPECT_EQ(port, kNone);
    const char with_nul[] = "db2:7\0:99";
    // The length given covers all nine bytes, but parsing ends at the NUL: the port is 7, and the
    // ":99" behind it is not looked at.
    EXPECT_EQ(zpi_resolve_ip_port(with_nul, sizeof with_nul - 1, host, &port), kOk);
    EXPECT_STREQ(host, "db2");
    EXPECT_EQ(port, 7);
}

TEST(SvrListParse, ServiceServerTexts)
{
    // An empty item is allowed only at the end, so "a,b," gives two servers while "a,,b" is
    // refused. A refusal also takes back the servers already added by the same call: "a,b:x,c"
    // leaves none. Servers without a port get the default 5236. The five-server case also makes
    // the list grow while it is being filled.
    const struct {
        const char* servers;
        int32_t rc;
        std::vector<std::string> want;
    } cases[] = {
        {"a,b,", kOk, {"a:5236", "b:5236"}},
        {"a:1,[fe80::2]:3, c ", kOk, {"a:1", "fe80::2:3", "c:5236"}},
        {"a,b, ", kOk, {"a:5236", "b:5236"}},
        {"", kOk, {}},
        {"a,,b", kBad, {}},
        {"a, ,b", kBad, {}},
        {",a", kBad, {}},
        {"a,b:x,c", kBad, {}},
        {"a,b,c,d,e:9", kOk, {"a:5236", "b:5236", "c:5236", "d:5236", "e:9"}},
    };
    for (const auto& c : cases) {
        Node node("svc", c.servers);
        ASSERT_NE(node.n, nullptr);
        List list;
        EXPECT_EQ(zpi_deal_conf_ip_strs(&list.l, node.n, 5236), c.rc) << c.servers;
        EXPECT_EQ(servers_of(list.l), c.want) << c.servers;
    }
}

TEST(SvrListParse, FailingServerLeavesTheServersAddedBefore)
{
    List list;
    ASSERT_EQ(zpi_set_ip_info(&list.l, "first", 1, 5236), kOk);
    Node node("svc", "a,b,c:bad");
    // a and b are added before "c:bad" fails, and by then the list has grown. The call must return
    // to the count it started with, 1, and not to 0.
    ASSERT_EQ(zpi_deal_conf_ip_strs(&list.l, node.n, 5236), kBad);
    EXPECT_EQ(servers_of(list.l), std::vector<std::string>{"first:1"});
}

TEST(SvrListGrowth, ThirdServerGrowsToFourWithMarksCleared)
{
    List list;
    // A reference to the set stays good while the list grows, but pointers into ips or marks do
    // not, because growing moves the entries to a new array.
    zpi_ip_set& s = list.l.servers;
    EXPECT_EQ(s.capacity, 2u);
    EXPECT_EQ(s.ips, s.inline_ips);
    ASSERT_EQ(zpi_set_ip_info(&list.l, "h1", 1, 5236), kOk);
    ASSERT_EQ(zpi_set_ip_info(&list.l, "h2", kNone, 5236), kOk);
    // Both marks are set, so that the check after the growth can tell cleared marks from marks
    // carried over.
    s.marks[0] = 1;
    s.marks[1] = 1;
    ASSERT_EQ(zpi_set_ip_info(&list.l, "h3", 3, 5236), kOk);
    EXPECT_EQ(s.capacity, 4u);
    EXPECT_NE(s.ips, s.inline_ips);
    // Entries and marks share one block, with the marks directly behind the last entry. Both
    // pointers must therefore be replaced together.
    EXPECT_EQ(s.marks, reinterpret_cast<uint8_t*>(s.ips + 4)) << "marks follow the entries";
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.marks[i], 0) << i;
    EXPECT_EQ(servers_of(list.l), (std::vector<std::string>{"h1:1", "h2:5236", "h3:3"}));

    // A heap list grows again from its count, and the old array is freed.
    ASSERT_EQ(zpi_set_ip_info(&list.l, "h4", 4, 5236), kOk);
    ASSERT_EQ(zpi_set_ip_info(&list.l, "h5", 5, 5236), kOk);
    // Room is added two entries at a time: 2, then 4 for the third server, then 6 for the fifth.
    // Doubling would have given 8 here.
    EXPECT_EQ(s.capacity, 6u);
    EXPECT_EQ(s.count, 5u);
    EXPECT_EQ(servers_of(list.l).back(), "h5:5");

    strcpy(list.l.name, "svc");
    // The reset brings back the starting state: the inline arrays, cleared marks and an empty
    // name. The same list can then be used for another login target.
    zpi_reset_con_svc(&list.l);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.capacity, 2u);
    EXPECT_EQ(s.ips, s.inline_ips);
    EXPECT_EQ(s.marks, s.inline_marks);
    EXPECT_EQ(s.inline_marks[0] | s.inline_marks[1], 0);
    EXPECT_STREQ(list.l.name, "");
}

TEST(SvrListGrowth, FailedGrowthLeavesTheListIntact)
{
    // Fills the list exactly, once with its 2 inline entries and once with 4 on the heap, so the
    // next server cannot be added without an allocation.
    for (const bool heap : {false, true}) {
        List list;
        const int n = heap ? 4 : 2;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(zpi_set_ip_info(&list.l, ("h" + std::to_string(i)).c_str(), 1, 0), kOk);
        // Keeps the old pointers as well as the counts. A failed growth must leave the very same
        // arrays in place, not an equal copy of them.
        const zpi_ip_set before = list.l.servers;
        const std::vector<std::string> servers = servers_of(list.l);
        {
            // The seam makes allocation fail only inside this block. The last call of the loop
            // needs a working malloc to show that the list can still grow.
            ziz_test::ScopedSeam seam;
            seam.fail<&ziz_sys_table::malloc>(ENOMEM);
            EXPECT_EQ(zpi_set_ip_info(&list.l, "more", 1, 0), ZPI_EOUT_OF_MEMORY);
        }
        EXPECT_EQ(list.l.servers.count, before.count);
        EXPECT_EQ(list.l.servers.capacity, before.capacity);
        EXPECT_EQ(list.l.servers.ips, before.ips);
        EXPECT_EQ(list.l.servers.marks, before.marks);
        EXPECT_EQ(servers_of(list.l), servers);
        EXPECT_EQ(zpi_set_ip_info(&list.l, "more", 1, 0), kOk) << "usable afterwards";
    }
}

/* A fresh module whose service file is a file of the test's own. */
class SvrListModule : public ziz_test::FreshModule {
protected:
    void SetUp() override
    {
        FreshModule::SetUp();
        path_ = root_.file("zi_vir.conf");
    }

    /* Replaces the file whole (readers never see half of it) with the
       given modification time. */
    void write_conf(const std::string& text, time_t mtime)
    {
        const std::string tmp = root_.write("zi_vir.conf.new", text);
        // The time is set before the rename, so a refresh running at the same moment never meets
        // the new contents under a wrong time.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, tmp.c_str(), times, 0), 0);
        ASSERT_EQ(rename(tmp.c_str(), path_.c_str()), 0);
    }
    /* As start-up leaves it: the file read at a time. */
    void start_with(const std::string& text, time_t mtime = kT0)
    {
        write_conf(text, mtime);
        // The same steps as at start-up: read the file, hand its values to the module, drop the
        // parsed copy, then record path and time. Later refreshes compare the file's time with the
        // one recorded here.
        conf_global_conf conf;
        conf_get_global_conf_value_with_path(CONF_FAMILY_ZPI, path_.c_str(), &conf);
        zpi_mdl_apply_global_conf(&conf);
        conf_destroy_global_conf(&conf);
        zpi_mdl_set_zqsvc_infos(path_.c_str(), mtime);
    }
    /* The servers of a service as the module holds them, read-locked. */
    std::string module_servers(const char* name)
    {
        os_rwlock* lock = zpi_refresh_cfg_val();
        const conf_svc_node* n = zpi_find_conf_svc_node(name);
        // Copied before the unlock, because a refresh may replace the node as soon as the lock is
        // free.
        std::string text = n != nullptr ? n->svr_lst : "(none)";
        zpi_rw_unlock_r(lock);
        return text;
    }
    comm_zid_adapt* module_adapter(const char* name)
    {
        // Names are matched without regard to case. The pointer returned is the module's own
        // adapter, which lets tests check whether a refresh kept it or made a new one.
        for (zpi_zid_adapt_ele* e = g_zpi_module.zid_adapts.first; e != nullptr; e = e->next)
            if (strcasecmp(e->name, name) == 0)
                return static_cast<comm_zid_adapt*>(e->adapter);
        return nullptr;
    }

    // A fixed time keeps the tests independent of the clock: each new version of the file gets a
    // time that is whole seconds away from the one before.
    static constexpr time_t kT0 = 1700000000;
    std::string path_;
};

bool write_locked_elsewhere(os_rwlock* lock)
{
    // The attempt fails with EBUSY while anyone holds the lock, for reading or for writing, so
    // this is also true for a read lock held by the calling thread. If the attempt succeeds, the
    // lock is given back at once.
    const int rc = pthread_rwlock_trywrlock(&lock->rwlock);
    if (rc == 0)
        pthread_rwlock_unlock(&lock->rwlock);
    return rc == EBUSY;
}

TEST_F(SvrListModule, LoginTargetsResolveToServicesOrAddresses)
{
    // The second service exists, but its list has an empty item in the middle. Finding it must
    // therefore end in an error, and not in treating "bad" as a host name.
    start_with("svc=(a:1,b)\n"
               "bad=(x,,y)\n");
    // A service name wins over an address, and a port typed after it is ignored: "svc:9999" gives
    // the service's own servers. Only the whole name matches, so "svc.example" is a host. Brackets
    // skip the lookup and make "svc" a host with the default port. "svc:" is refused because its
    // port is missing.
    const struct {
        const char* text;
        int32_t rc;
        const char* node;
        std::vector<std::string> want;
    } cases[] = {
        {"svc", kOk, "svc", {"a:1", "b:5236"}},
        {"SVC", kOk, "svc", {"a:1", "b:5236"}},
        {"svc:9999", kOk, "svc", {"a:1", "b:5236"}},
        {"10.0.0.1:7000", kOk, nullptr, {"10.0.0.1:7000"}},
        {"svc.example:7000", kOk, nullptr, {"svc.example:7000"}},
        {"[fe80::1]:7000", kOk, nullptr, {"fe80::1:7000"}},
        {"[svc]", kOk, nullptr, {"svc:5236"}},
        {"other:7000", kOk, nullptr, {"other:7000"}},
        {"other", kOk, nullptr, {"other:5236"}},
        {"svc:", kBad, nullptr, {}},
        {"bad", kBad, nullptr, {}},
        {"bad:1", kBad, nullptr, {}},
        {"", kBad, nullptr, {}},
    };
    for (const auto& c : cases) {
        List list;
        // Both outputs start as pointers that are neither null nor valid, so the checks after a
        // failure prove that the call itself set them to null.
        os_rwlock* token = reinterpret_cast<os_rwlock*>(1);
        conf_svc_node* node = reinterpret_cast<conf_svc_node*>(1);
        EXPECT_EQ(zpi_resolve_svc_name(&list.l, c.text, 5236, &token, &node), c.rc) << c.text;
        // The name is kept as typed, also when the target is refused.
        EXPECT_STREQ(list.l.name, c.text);
        EXPECT_EQ(servers_of(list.l), c.want) << c.text;
        // Success hands the read lock to the caller along with the node, and the caller must
        // release it. After a failure there is no token, so the call must already have released
        // the lock, as the last check of the loop confirms.
        if (c.rc == kOk) {
            ASSERT_EQ(token, zpi_mdl_get_svc_lst_lock()) << c.text;
            EXPECT_TRUE(write_locked_elsewhere(token)) << "still read-locked: " << c.text;
            if (c.node == nullptr)
                EXPECT_EQ(node, nullptr) << c.text;
            else
                EXPECT_STREQ(node != nullptr ? node->name : "(none)", c.node) << c.text;
            zpi_rw_unlock_r(token);
        } else {
            EXPECT_EQ(token, nullptr) << c.text;
            EXPECT_EQ(node, nullptr) << c.text;
        }
        EXPECT_FALSE(write_locked_elsewhere(zpi_mdl_get_svc_lst_lock()))
            << "released after the caller is done: " << c.text;
    }
}

TEST_F(SvrListModule, RefreshRereadsOnlyAChangedFile)
{
    start_with("svc=(a:1)\n");
    EXPECT_EQ(module_servers("svc"), "a:1");

    // New contents under the old time are not looked at.
    write_conf("svc=(b:2)\n", kT0);
    EXPECT_EQ(module_servers("svc"), "a:1");

    write_conf("svc=(b:2,c:3)\nnew=(d)\n", kT0 + 10);
    EXPECT_EQ(module_servers("svc"), "b:2,c:3");
    EXPECT_EQ(module_servers("new"), "d");
    const char* path = nullptr;
    int64_t* mtime = nullptr;
    // Hands out a pointer to the module's own time, which shows that the refresh recorded the time
    // of the file it read.
    zpi_mdl_get_zqsvc_infos(&path, &mtime);
    EXPECT_EQ(*mtime, kT0 + 10);

    // A file that is gone keeps the definitions read last.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    EXPECT_EQ(module_servers("svc"), "b:2,c:3");
    // Without a service file at start-up nothing is ever read.
    zpi_mdl_set_zqsvc_infos("", 0);
    write_conf("svc=(z:9)\n", kT0 + 20);
    EXPECT_EQ(module_servers("svc"), "b:2,c:3");
}

TEST_F(SvrListModule, RefreshReplacesKeywordsAndRebuildsZoneAdapters)
{
    start_with("svc=(a)\n"
               "[svc]\n"
               "KEYWORDS=(alpha)\n"
               "IPV6_ZID_FLAG=(0)\n"
               "IPV6_ZID=(if0,if1)\n");
    comm_zid_adapt* adapter = module_adapter("svc");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(zones_of(adapter), (std::vector<std::string>{"if0", "if1"}));
    zpi_key_words_ele* words = zpi_mdl_find_key_words("svc");
    ASSERT_NE(words, nullptr);

    write_conf("svc=(a)\n"
               "[svc]\n"
               "KEYWORDS=(beta)\n"
               "IPV6_ZID_FLAG=(0)\n"
               "IPV6_ZID=(if2)\n",
               kT0 + 1);
    // The refresh is run for its effect only, so the lock it returns is released straight away.
    zpi_rw_unlock_r(zpi_refresh_cfg_val());
    // A connection may hold the adapter: it is rebuilt where it is.
    EXPECT_EQ(module_adapter("svc"), adapter);
    EXPECT_EQ(zones_of(adapter), std::vector<std::string>{"if2"});
    EXPECT_EQ(g_zpi_module.zid_adapts.count, 1u);
    // Looked up again because the refresh replaces the keywords. The pointer from before must not
    // be used any more.
    words = zpi_mdl_find_key_words("svc");
    ASSERT_NE(words, nullptr);
    // BETA adds 1 and ALPHA adds 100, so a sum of 1 means one new word and no old one, while 101
    // would mean that both are there. Words are stored in upper case, although the file has them
    // in lower case.
    int found = 0;
    for (uint32_t i = 0; i < words->hash->n_cells; ++i)
        for (auto* w = static_cast<zpi_key_word*>(words->hash->cells[i].head); w != nullptr;
             w = w->next)
            found += std::string(w->word) == "BETA" ? 1 : std::string(w->word) == "ALPHA" ? 100 : 0;
    EXPECT_EQ(found, 1) << "only the new keyword";
}

TEST_F(SvrListModule, RefreshWaitsForReadersOfTheOldList)
{
    start_with("svc=(old:1)\n");
    // Held on purpose while the file changes. The refresher needs the lock for writing to replace
    // the list, so it has to wait for this reader.
    os_rwlock* token = zpi_refresh_cfg_val();
    const conf_svc_node* node = zpi_find_conf_svc_node("svc");
    ASSERT_NE(node, nullptr);
    write_conf("svc=(new:2)\n", kT0 + 5);

    std::atomic<bool> calling{false};
    std::atomic<bool> returned{false};
    std::string seen;
    ziz_test::Thread refresher("the refresher", [&] {
        // Set before the call, so that a thread that is asleep but has not yet got this far is not
        // taken for one waiting on the lock.
        calling = true;
        os_rwlock* t = zpi_refresh_cfg_val();
        returned = true;
        seen = zpi_find_conf_svc_node("svc")->svr_lst;
        zpi_rw_unlock_r(t);
    });
    ziz_test::await("the refresher to block on the service list",
                    [&] { return calling.load() && refresher.sleeping(); });
    EXPECT_FALSE(returned.load());
    // The node read under the lock is still the old one, whole.
    EXPECT_STREQ(node->name, "svc");
    EXPECT_STREQ(node->svr_lst, "old:1");
    // Must come before the join: the refresher cannot finish while this read lock is held, and
    // joining first would wait forever.
    zpi_rw_unlock_r(token);
    refresher.join();
    EXPECT_EQ(seen, "new:2");
}

TEST_F(SvrListModule, ResolvingWhileAnotherThreadRefreshes)
{
    const std::string v1 = "svc=(a:1)\n";
    const std::string v2 = "svc=(b:2,c:3)\n";
    start_with(v1);
    // The only two results allowed. Any mix, such as a:1 together with c:3, would mean that a
    // resolver saw a list while it was being replaced.
    const std::vector<std::string> w1 = {"a:1"};
    const std::vector<std::string> w2 = {"b:2", "c:3"};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> resolved{0};
    auto resolver = [&] {
        while (!stop.load()) {
            List list;
            os_rwlock* token = nullptr;
            conf_svc_node* node = nullptr;
            if (zpi_resolve_svc_name(&list.l, "svc:1", 5236, &token, &node) != kOk) {
                // A failed call holds no lock, so there is nothing to release before the next
                // round.
                wrong++;
                continue;
            }
            const std::vector<std::string> got = servers_of(list.l);
            if ((got != w1 && got != w2) || node == nullptr || strcmp(node->name, "svc") != 0)
                wrong++;
            zpi_rw_unlock_r(token);
            resolved++;
        }
    };
    ziz_test::Thread r1("the first resolver", resolver);
    ziz_test::Thread r2("the second resolver", resolver);
    // Refreshes go on until the resolvers have run alongside a good while.
    int i = 1;
    // Does at least 40 refreshes, then goes on until the resolvers have managed 200 lookups. The
    // cap of 20000 ends the test if they never get that far.
    for (; i <= 40 || (resolved.load() < 200 && i < 20000); ++i) {
        // Each round has a time of its own, so no version is skipped as unchanged. Round 1 writes
        // v2, which differs from the v1 the test started with.
        write_conf(i % 2 == 0 ? v1 : v2, kT0 + i);
        zpi_rw_unlock_r(zpi_refresh_cfg_val());
        EXPECT_EQ(module_servers("svc"), i % 2 == 0 ? "a:1" : "b:2,c:3");
    }
    stop = true;
    r1.join();
    r2.join();
    EXPECT_GE(resolved.load(), 200) << "after " << i << " refreshes";
    EXPECT_EQ(wrong.load(), 0);
}

/* A refresh adds the caches of new services and keeps those that exist,
   with their rows: connections may be reading them. */
TEST_F(SvrListModule, RefreshRegistersNewCachesAndKeepsTheOldOnes)
{
    start_with("svc=(a)\n[svc]\nENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(5)\n");
    // Start-up's own registration, as zpi_init_low makes it.
    zpi_mdl_set_enable_rs_cache("svc", 1, 5, -1, 1);
    zpi_rs_cache_ele* kept = g_zpi_module.rs_caches.first;
    ASSERT_NE(kept, nullptr);
    // One row is enough to tell a cache that was kept from one that was made anew, which would be
    // empty.
    zpi_cr_node* rows = static_cast<zpi_cr_node*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_cr_node), __FILE__, __LINE__));
    memset(rows, 0, sizeof *rows);
    rows->sql_info = static_cast<zpi_sql_info*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_sql_info), __FILE__, __LINE__));
    memset(rows->sql_info, 0, sizeof *rows->sql_info);
    rows->data_size = 10;
    zpi_add_cr_node(kept->cache, rows);
    ASSERT_EQ(kept->cache->n_nodes, 1);

    // The new file asks for size 9 for svc, but an existing cache keeps the 5 it was made with.
    // svc2 names no size, so its cache gets the default of 20.
    write_conf("svc=(a)\nsvc2=(b)\n[svc]\nENABLE_RS_CACHE=(1)\nRS_CACHE_SIZE=(9)\n"
               "[svc2]\nENABLE_RS_CACHE=(1)\nRS_REFRESH_FREQ=(0)\n",
               kT0 + 1);
    zpi_rw_unlock_r(zpi_refresh_cfg_val());
    ASSERT_EQ(g_zpi_module.rs_caches.count, 2u);
    EXPECT_EQ(g_zpi_module.rs_caches.first, kept);
    EXPECT_EQ(kept->cache->capacity_mb, 5);
    EXPECT_EQ(kept->cache->n_nodes, 1);
    zpi_rs_cache_ele* added = g_zpi_module.rs_caches.last;
    EXPECT_STREQ(added->name, "svc2");
    EXPECT_EQ(added->cache->capacity_mb, 20);
    EXPECT_EQ(added->cache->refresh, 0);
}

/* Interface names as the kernel would list them. */
int fake_interfaces(int fd, unsigned long request, void* argument)
{
    (void)fd;
    // Only the request for the interface list is answered, and any other fails. The caller's
    // buffer must have room for three entries.
    if (request != SIOCGIFCONF)
        return -1;
    auto* conf = static_cast<ifconf*>(argument);
    const char* names[] = {"if0", "if1", "if2"};
    for (int i = 0; i < 3; ++i)
        snprintf(conf->ifc_req[i].ifr_name, IFNAMSIZ, "%s", names[i]);
    // The length is given in bytes, as the real call does it, and tells the caller how many
    // entries were filled in.
    conf->ifc_len = static_cast<int>(3 * sizeof(ifreq));
    return 0;
}

TEST_F(SvrListModule, ZoneAdaptersSetReplaceRebuildAndFree)
{
    // With these names in place, if0 to if2 exist on any machine and the eth names do not,
    // whatever interfaces the machine really has.
    seam_.set<&ziz_sys_table::ioctl>(fake_interfaces);
    zpi_mdl_set_ipv6_zid_flag(0);

    // The last two arguments are the zone flag and the replace switch. Flag 0 takes the zones as
    // written, so eth9 stays although no such interface is listed.
    ASSERT_EQ(zpi_mdl_set_zid_adapt("svc", "if0,eth9", 0, 1), 1);
    comm_zid_adapt* first = module_adapter("svc");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zones_of(first), (std::vector<std::string>{"if0", "eth9"}));

    // Replace 0 rebuilds the adapter in place, found by any case; flag 1
    // keeps only the zones that name interfaces.
    ASSERT_EQ(zpi_mdl_set_zid_adapt("SVC", "if0,eth9,if2", 1, 0), 1);
    EXPECT_EQ(module_adapter("svc"), first);
    EXPECT_EQ(zones_of(first), (std::vector<std::string>{"if0", "if2"}));

    // Flag 2 (not given) takes the module's flag.
    const struct {
        int32_t module_flag;
        std::vector<std::string> want;
    } by_module[] = {{0, {"if1", "eth9"}}, {1, {"if1"}}};
    for (const auto& c : by_module) {
        zpi_mdl_set_ipv6_zid_flag(c.module_flag);
        // The same call gives two results: with module flag 0 both zones stay, with 1 the unknown
        // eth9 is dropped.
        ASSERT_EQ(zpi_mdl_set_zid_adapt("svc", "if1,eth9", 2, 0), 1);
        EXPECT_EQ(zones_of(module_adapter("svc")), c.want) << c.module_flag;
    }

    // Replace 1 puts a new adapter in the old one's place.
    ASSERT_EQ(zpi_mdl_set_zid_adapt("svc", "eth7", 0, 1), 1);
    EXPECT_EQ(g_zpi_module.zid_adapts.count, 1u);
    EXPECT_EQ(zones_of(module_adapter("svc")), std::vector<std::string>{"eth7"});

    // A list without zones builds nothing and leaves the service's adapter.
    EXPECT_EQ(zpi_mdl_set_zid_adapt("svc", "", 0, 1), 0);
    EXPECT_EQ(zpi_mdl_set_zid_adapt("other", " , ", 0, 1), 0);
    EXPECT_EQ(g_zpi_module.zid_adapts.count, 1u);
    EXPECT_EQ(zones_of(module_adapter("svc")), std::vector<std::string>{"eth7"});

    ASSERT_EQ(zpi_mdl_set_zid_adapt("other", "eth8", 0, 1), 1);
    // With remove 0 the call only looks the name up: OTHER is found, the result is 0 and both
    // adapters stay. With remove 1 the result is 1 even for an unknown name, so found is what
    // tells whether anything was there. Freeing "other" a second time finds nothing and leaves svc
    // alone.
    const struct {
        const char* name;
        int32_t remove;
        int32_t rc;
        int32_t found;
        uint32_t left;
    } frees[] = {
        {"nobody", 1, 1, 0, 2}, {"OTHER", 0, 0, 1, 2}, {"other", 1, 1, 1, 1},
        {"other", 1, 1, 0, 1},
    };
    for (const auto& f : frees) {
        int32_t found = -1;
        EXPECT_EQ(zpi_free_zid_adapt(f.name, &found, f.remove), f.rc) << f.name;
        EXPECT_EQ(found, f.found) << f.name;
        EXPECT_EQ(g_zpi_module.zid_adapts.count, f.left) << f.name;
    }
    EXPECT_EQ(module_adapter("other"), nullptr);

    ASSERT_EQ(zpi_mdl_set_zid_adapt("third", "eth1", 0, 1), 1);
    zpi_free_zid_adapt_all();
    EXPECT_EQ(g_zpi_module.zid_adapts.count, 0u);
    EXPECT_EQ(g_zpi_module.zid_adapts.first, nullptr);
    EXPECT_EQ(g_zpi_module.zid_adapts.last, nullptr);
}

TEST_F(SvrListModule, FailedAdapterEntryLeavesTheOldAdapter)
{
    ASSERT_EQ(zpi_mdl_set_zid_adapt("svc", "eth1", 0, 1), 1);
    {
        // The replacement has to be allocated before the old adapter is given up. When that fails,
        // the service keeps its eth1 adapter and the call returns 0.
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        EXPECT_EQ(zpi_mdl_set_zid_adapt("svc", "eth2", 0, 1), 0);
    }
    EXPECT_EQ(g_zpi_module.zid_adapts.count, 1u);
    EXPECT_EQ(zones_of(module_adapter("svc")), std::vector<std::string>{"eth1"});
}

TEST_F(SvrListModule, ConnectionFindsItsAdapterAndKeywords)
{
    ASSERT_EQ(zpi_mdl_set_zid_adapt("svc", "eth1", 0, 1), 1);
    comm_zid_adapt* module_svc = module_adapter("svc");
    zpi_mdl_set_key_words("svc", "svcword", 1);
    zq_hash_table* svc_words = zpi_mdl_find_key_words("svc")->hash;

    // What a connection's own service file gave it.
    comm_zid_adapt own_adapter{};
    // Used only to get a second keyword table. No connection below has this name, so its words can
    // be reached only through with_both.
    zpi_mdl_set_key_words("own table", "ownword", 1);
    zq_hash_table* own_words = zpi_mdl_find_key_words("own table")->hash;
    zpi_con_svc_info with_both{};
    with_both.zid_adapt = &own_adapter;
    with_both.key_words = own_words;
    zpi_con_svc_info with_none{};

    // The first round must be the one without a client-wide list, because the list is not taken
    // away again once it has been set.
    for (const bool client_wide : {false, true}) {
        if (client_wide)
            zpi_mdl_set_key_words(nullptr, "anyword", 0);
        zq_hash_table* wide = client_wide ? zpi_mdl_find_key_words(nullptr)->hash : nullptr;
        // A connection's own settings come first. For an adapter that is missing there, the
        // service's name decides, in any case. Keywords differ: a connection with a svc_info but
        // no keywords gets the client-wide list, not the service's, as the "Svc" row shows.
        // Without a svc_info the service's words come first and the client-wide list second.
        const struct {
            zpi_con_svc_info* info;
            const char* name;
            comm_zid_adapt* adapter;
            zq_hash_table* words;
        } cases[] = {
            {&with_both, "svc", &own_adapter, own_words},
            {&with_none, "Svc", module_svc, wide},
            {nullptr, "SVC", module_svc, svc_words},
            {nullptr, "other", nullptr, wide},
            {nullptr, "", nullptr, wide},
        };
        for (const auto& c : cases) {
            auto con = std::make_unique<zpi_con>();
            memset(con.get(), 0, sizeof(zpi_con));
            con->svc_info = c.info;
            strcpy(con->svr_lst.name, c.name);
            const std::string what =
                std::string(c.name) + (c.info ? " with own settings" : "") +
                (client_wide ? ", client-wide list" : "");
            EXPECT_EQ(zpi_mdl_get_zid_adapt(con.get()), c.adapter) << what;
            // Starts as neither null nor valid, to prove that the call clears it when there are no
            // keywords.
            zq_hash_table* got = reinterpret_cast<zq_hash_table*>(1);
            EXPECT_EQ(zpi_mdl_get_enable_keyword_replace(con.get(), &got), c.words ? 1 : 0)
                << what;
            EXPECT_EQ(got, c.words) << what;
        }
    }
}

class SvrListStartUp : public ziz_test::StoppedLibrary {};

TEST_F(SvrListStartUp, EachServiceGetsItsZoneAdapterUntilShutDown)
{
    // s2 names no zones and so must get no adapter. Only s1 and s3 appear in the list, in the
    // order of the file.
    write_conf("IPV6_ZID_FLAG=(0)\n"
               "s1=(a)\n"
               "s2=(b)\n"
               "s3=(c)\n"
               "[s1]\n"
               "IPV6_ZID=(eth1, eth2)\n"
               "[s2]\n"
               "LOGIN_MODE=(1)\n"
               "[s3]\n"
               "IPV6_ZID_FLAG=(0)\n"
               "IPV6_ZID=(ib0)\n");
    zpi_init();
    ASSERT_EQ(zpi_mdl_get_initialized(), 1);
    std::vector<std::string> names;
    for (zpi_zid_adapt_ele* e = g_zpi_module.zid_adapts.first; e != nullptr; e = e->next) {
        names.push_back(e->name);
        // Only the first zone is compared, so s1 shows eth1 of its two zones.
        names.push_back(zones_of(static_cast<comm_zid_adapt*>(e->adapter)).front());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"s1", "eth1", "s3", "ib0"}));
    // Shut-down must free the adapters and clear the list as well.
    zpi_module_deinit();
    EXPECT_EQ(g_zpi_module.zid_adapts.count, 0u);
    EXPECT_EQ(g_zpi_module.zid_adapts.first, nullptr);
}

}  // namespace
