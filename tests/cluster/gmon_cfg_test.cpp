/* The group monitor's file as a whole: instances put in id order, its own
   port, the effective start-up commands, the port rules of one host, a
   group added and removed while it runs, the key=value pairs of such an
   addition, and the writer against a golden file, its quoting of texts,
   and read back. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster/mon_cfg.h"
#include "fake_elog_host.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace {

// Fixtures come from the same cluster folder as those of the watcher tests.
std::string gmont_fixture(const std::string& name)
{
    return ziz_test::read_file(std::string(ZIZ_FIXTURES) + "/cluster/" + name);
}

// Writes the loaded configuration into a buffer of 1 MiB, far more than these files need, and
// returns the text up to its terminating zero. A configuration must have been loaded before.
std::string gmont_text()
{
    std::vector<char> buffer(1 << 20);
    EXPECT_EQ(gmon_cfg_sys_write_to_rec(buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
    return buffer.data();
}

// Each test starts with a fresh copy of the three-monitor file, which it loads itself if it needs
// it. The configuration is one global record, so TearDown empties it for the next test.
class GmonCfg : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.write("zqgrpmon.ini", gmont_fixture("zqgrpmon_three.ini")); }
    void TearDown() override { gmon_cfg_sys_destroy(&g_gmon_cfg_sys); }
    // Adds a group from key=value text. The text is taken by value because gmon_cfg_add_grp wants
    // a writable pointer, which a literal could not give. The path is passed along for messages
    // that name the file.
    int32_t add(std::string text, std::string* message = nullptr, gmon_cfg_grp** out = nullptr)
    {
        char msg[GMON_MSG_SIZE] = "";
        char shown[MON_NAME_MAX + 1] = "";
        const int32_t rc = gmon_cfg_add_grp(out, text.data(), path_.c_str(), msg, shown);
        if (message != nullptr)
            *message = msg;
        return rc;
    }
    ziz_test::TempDir dir_;
    std::string path_;
};

TEST_F(GmonCfg, InstancesInIdOrderOwnPortAndStartUpCommands)
{
    ASSERT_EQ(gmon_cfg_sys_init(nullptr, path_.c_str()), 0);
    const gmon_cfg_sys* s = gmon_cfg_sys_get();
    std::vector<std::string> order;
    // Walks the next links for the order; the check of inst_last afterwards covers the prev links,
    // two steps back being the first of three.
    for (const gmon_cfg_inst* i = s->inst_first; i != nullptr; i = i->next)
        order.push_back(i->name);
    EXPECT_EQ(order, (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(s->inst_last->prev->prev, s->inst_first);
    // This monitor has id 2, and 7002 is the port the completed commands hand on as GMON_PORT.
    EXPECT_EQ(s->gmon_port, 7002);
    EXPECT_EQ(gmon_cfg_get_self_id(), 2);
    EXPECT_EQ(s->bro_interval, 10);
    // Names are found whatever their case. The same lookup also returns instances, as M3 shows
    // below, so the caller must know what a name stands for before casting the result.
    auto* a = static_cast<gmon_cfg_grp*>(gmon_cfg_find_by_name(gmon_cfg_sys_get(), "GRP_A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mon_cmd_flag, 1);
    // The monitor's type, port and the group's OGUID are appended, so the started program knows
    // which group it serves.
    EXPECT_STREQ(a->eff_startup_cmd, "/opt/bin/zqmonitor MON_TYPE=1 GMON_PORT=7002 OGUID=11");
    EXPECT_EQ(a->n_raft_prio, 3);
    EXPECT_EQ(a->lines[0].ipv6[1], 1u);
    auto* b = static_cast<gmon_cfg_grp*>(gmon_cfg_find_by_name(gmon_cfg_sys_get(), "grp_b"));
    EXPECT_EQ(b->mon_cmd_flag, 0);
    // A command that goes through a service cannot take the arguments and stays as configured,
    // with the flag at 0.
    EXPECT_STREQ(b->eff_startup_cmd, "systemctl start zqmonitor service");
    EXPECT_NE(gmon_cfg_find_by_name(gmon_cfg_sys_get(), "M3"), nullptr);

    // The effective command by itself.
    struct Case {
        // Each case holds the group's own command, the command that will be run and whether it was
        // completed. An empty own command falls back to GMON_STARTUP_CMD of the loaded file, so ""
        // ends as "/opt/bin/zqmonitor MON_TYPE=1 GMON_PORT=7002 OGUID=5".
        const char* own;
        const char* effective;
        int flag;
    } cases[] = {
        {"zqmonitor -x", "zqmonitor -x MON_TYPE=1 GMON_PORT=7002 OGUID=5", 1},
        {"zqmonitor_x", "zqmonitor_x", 0},
        {"ZQMONITOR", "ZQMONITOR MON_TYPE=1 GMON_PORT=7002 OGUID=5", 1},
        {"zqmonitor Service", "zqmonitor Service", 0},
        {"", "/opt/bin/zqmonitor MON_TYPE=1 GMON_PORT=7002 OGUID=5", 1},
    };
    for (const Case& c : cases) {
        // This group belongs to no list. Only its OGUID and command are its own; the port 7002 and
        // the fallback command come from the file loaded at the start of the test.
        gmon_cfg_grp g{};
        g.oguid = 5;
        snprintf(g.startup_cmd, sizeof g.startup_cmd, "%s", c.own);
        ASSERT_EQ(gmon_cfg_cmd_str_validate(&g), 0);
        EXPECT_STREQ(g.eff_startup_cmd, c.effective);
        EXPECT_EQ(g.mon_cmd_flag, c.flag);
    }
}

TEST_F(GmonCfg, TheWriterMatchesTheGoldenAndReadsBackTheSame)
{
    ASSERT_EQ(gmon_cfg_sys_init(nullptr, path_.c_str()), 0);
    const std::string text = gmont_text();
    // An exact comparison, so a change in key order, padding or blanks in the writer needs the
    // golden file changed with it.
    EXPECT_EQ(text, gmont_fixture("zqgrpmon_three.golden"));
    char small[64];
    // A buffer too small for the text gives an error code instead of a shortened file.
    EXPECT_EQ(gmon_cfg_sys_write_to_rec(small, sizeof small), -6102);
    const std::string again = dir_.write("again.ini", text);
    // Loads over the configuration already held; the comparison that follows would show groups or
    // instances left from the first load.
    ASSERT_EQ(gmon_cfg_sys_init(nullptr, again.c_str()), 0);
    EXPECT_EQ(gmont_text(), text);
}

// A text value stored with a quote first, a comment character or blanks
// at an end is written quoted, quotes doubled, and reads back as it was;
// any other text is written as it stands.
TEST_F(GmonCfg, TextsTheReaderWouldCutAreWrittenQuoted)
{
    // Inside the outer pair, 42 quotes are 21 doubled ones, so 21 are stored and 42 are written
    // again.
    const std::string quotes42(42, '\'');
    // The text as it stands in the file, the value kept in memory and the text the writer must
    // give. A quote counts only in first place: 'run is written as '''run', while run'it needs no
    // quoting.
    struct Case {
        std::string in_file;
        std::string stored;
        std::string written;
    } cases[] = {
        {"''''''", "''", "''''''"},
        {"'" + quotes42 + "'", std::string(21, '\''), "'" + quotes42 + "'"},
        {"'''run'", "'run", "'''run'"},
        {"'run # now'", "run # now", "'run # now'"},
        {"'a;b'", "a;b", "'a;b'"},
        {"run'it", "run'it", "run'it"},
        {"/opt/bin/zqmonitor -x", "/opt/bin/zqmonitor -x", "/opt/bin/zqmonitor -x"},
    };
    const std::string base = gmont_fixture("zqgrpmon_three.ini");
    for (const Case& c : cases) {
        std::string text = base;
        // The numbers 18 and 33 are the lengths of the two texts searched for. One value thus
        // lands in both the monitor-wide command and that of grp_b.
        text.replace(text.find("/opt/bin/zqmonitor"), 18, c.in_file);
        text.replace(text.find("systemctl start zqmonitor service"), 33, c.in_file);
        const std::string p = dir_.write("quoted.ini", text);
        ASSERT_EQ(gmon_cfg_sys_init(nullptr, p.c_str()), 0) << c.in_file;
        // Looks the group up on each call, because the file is loaded again in between and a
        // pointer kept from the first load would be stale.
        const auto stored = [&] {
            const auto* b = static_cast<gmon_cfg_grp*>(gmon_cfg_find_by_name(gmon_cfg_sys_get(), "grp_b"));
            return std::vector<std::string>{gmon_cfg_sys_get()->gmon_startup_cmd, b->startup_cmd};
        };
        EXPECT_EQ(stored(), (std::vector<std::string>{c.stored, c.stored}));
        const std::string written = gmont_text();
        // The writer puts blanks after the value, and the reader has to drop them. That is why a
        // value with blanks of its own at an end needs quotes.
        EXPECT_NE(written.find("\tGMON_STARTUP_CMD     = " + c.written + "        \n"), std::string::npos) << written;
        EXPECT_NE(written.find("\tMON_STARTUP_CMD      = " + c.written + "        \n"), std::string::npos) << written;
        const std::string again = dir_.write("again.ini", written);
        ASSERT_EQ(gmon_cfg_sys_init(nullptr, again.c_str()), 0) << written;
        EXPECT_EQ(stored(), (std::vector<std::string>{c.stored, c.stored}));
        // The second writing must equal the first, so repeated saving does not pile up quotes.
        EXPECT_EQ(gmont_text(), written);
    }
}

TEST_F(GmonCfg, TheRulesOfTheWholeFile)
{
    // Keys for the whole file, which have to stand before the first section; a case puts them in
    // front. The text in inst opens a section of its own and goes behind the groups.
    const std::string one = "MON_NAME = g\nGMON_STARTUP_CMD = zqmonitor\nMON_INST_NUM = 1\n";
    const std::string inst = "[m1]\nMON_INST_ID = 1\nMON_HOST = 10.1.0.1\nGMON_INST_PORT = 7001\n";
    // Each text breaks one rule and is paired with the message for it. Two groups without
    // MON_INST_OGUID both count as 0, hence the clash over [0], and 8000:8001 is one raft port too
    // many for a single monitor.
    struct Case {
        std::string text;
        std::string printed;
    } cases[] = {
        {"MON_NAME = g\n[g1]\nMON_DW_IP = 10.0.0.1:1\n", "Must configure GMON_PORT when MON_INST_NUM <= 1.\n"},
        {"GMON_PORT = 7000\n[g1]\nMON_DW_IP = 10.0.0.1:1\n", "MON_NAME must be configured.\n"},
        {"GMON_PORT = 7000\nMON_NAME = g\n", "Group num cannot be less than 1 in zqgrpmon.ini!\n"},
        {one + "GMON_PORT = 7000\n[g1]\nMON_INST_OGUID = 1\n", "Group(g1) must configure at least one MON_DW_IP!\n"},
        {one + "GMON_PORT = 7000\n[g1]\nMON_DW_IP = 10.0.0.1:1\nMON_RAFT_PORT = 8000:8001\n",
         "Invalid MON_RAFT_PORT in [g1], MON_INST_NUM is 1!\n"},
        {one + "GMON_PORT = 7000\n[g1]\nMON_DW_IP = 10.0.0.1:1\n[g2]\nMON_DW_IP = 10.0.0.2:1\n",
         "Can not configure same INST_OGUID[0] value in different group!.\n"},
        {one + "GMON_PORT = 7000\n[g1]\nMON_DW_IP = 10.0.0.1:1\nMON_RAFT_PORT = 8000\n[g2]\nMON_INST_OGUID = 2\n"
               "MON_DW_IP = 10.0.0.2:1\nMON_RAFT_PORT = 8000\n",
         "MON_RAFT_PORT in [g1] has been conflicted with which in [g2]!.\n"},
        // A single monitor: its own port must not be a group's raft port.
        {one + "GMON_PORT = 7000\nMON_ID = 1\n[g1]\nMON_DW_IP = 10.0.0.1:1\nMON_RAFT_PORT = 7001\n" + inst,
         "Can not configure same GMON_PORT or GMON_INST_PORT with MON_RAFT_PORT value(7001)!\n"},
        {"MON_NAME = g\nMON_INST_NUM = 1\nGMON_PORT = 7000\n[g1]\nMON_DW_IP = 10.0.0.1:1\n",
         "Must configure GMON_STARTUP_CMD when MON_STARTUP_CMD is not configured!.\n"},
        {one + "GMON_PORT = 7000\nMON_ID = 2\n[g1]\nMON_DW_IP = 10.0.0.1:1\n" + inst,
         "Invalid MON_ID(2). No such inst!.\n"},
        {"MON_NAME = g\nGMON_STARTUP_CMD = zqmonitor\nMON_INST_NUM = 3\nMON_VOTE_INTERVAL = 10\nMON_BRO_INTERVAL = 5\n"
         "MON_ID = 1\n[g1]\nMON_MID = 1\nMON_DW_IP = 10.0.0.1:1\nMON_RAFT_PORT = 8001:8002:8003\n" + inst,
         "Invalid MON_INST_NUM(3), must equal to the number of instances configured!\n"},
        {"MON_NAME = g\nGMON_STARTUP_CMD = zqmonitor\nMON_INST_NUM = 3\nMON_VOTE_INTERVAL = 10\nMON_BRO_INTERVAL = 5\n"
         "[g1]\nMON_DW_IP = 10.0.0.1:1\nMON_RAFT_PORT = 8001:8002:8003\n",
         "Invalid MON_MID in group[g1]. MON_MID must be configurated if MON_INST_NUM > 1!\n"},
    };
    for (const Case& c : cases) {
        const std::string p = dir_.write("rules.ini", c.text);
        // Runs in a child with stderr caught, the return code printed behind the message. These
        // refusals share the code -803, so the message is what tells them apart.
        const std::string got = ziz_test::printed_in_child(
            [&] {
                const int32_t rc = gmon_cfg_sys_init(nullptr, p.c_str());
                fprintf(stderr, "=> %d\n", rc);
            },
            2);
        EXPECT_EQ(got, c.printed + "=> -803\n") << c.text;
    }
    // Three monitors on one host: a raft port may not be another
    // monitor's port there, nor repeat within the group.
    std::string three = gmont_fixture("zqgrpmon_three.ini");
    // Each address is 8 characters long and is replaced by the same one, which puts the three
    // monitors on one host and brings the rules for shared ports into force.
    for (const char* h : {"10.1.0.1", "10.1.0.2", "10.1.0.3"})
        three.replace(three.find(h), 8, "10.1.0.9");
    // Kept before the ports are changed, so the two later variants start from valid ports and
    // break one rule each.
    const std::string same_host = three;
    // The list is 14 characters long. 7003 is a monitor's GMON_INST_PORT, and on a shared host it
    // cannot serve as a raft port too.
    three.replace(three.find("8011:8012:8013"), 14, "8011:7003:8013");
    const std::string p1 = dir_.write("host.ini", three);
    EXPECT_EQ(ziz_test::printed_in_child([&] { gmon_cfg_sys_init(nullptr, p1.c_str()); }, 2),
              "Invalid MON_RAFT_PORT in [grp_b], conflict with GMON_INST_PORT value(7003)!\n");
    std::string twice = same_host;
    // The first and second monitor would both open 8011 on the one host.
    twice.replace(twice.find("8011:8012:8013"), 14, "8011:8011:8013");
    const std::string p2 = dir_.write("twice.ini", twice);
    EXPECT_EQ(ziz_test::printed_in_child([&] { gmon_cfg_sys_init(nullptr, p2.c_str()); }, 2),
              "Can not configure same GMON_RAFT_PORT(8011) in [grp_b] when MON_HOST(10.1.0.9) is same too!\n");
    std::string across = same_host;
    // Here the repeated port is in another group: 8001 already belongs to grp_a, and the message
    // names both groups and the host.
    across.replace(across.find("8011:8012:8013"), 14, "8011:8012:8001");
    const std::string p3 = dir_.write("across.ini", across);
    EXPECT_EQ(ziz_test::printed_in_child([&] { gmon_cfg_sys_init(nullptr, p3.c_str()); }, 2),
              "Can not configure same GMON_RAFT_PORT(8001) in [grp_a] and [grp_b] when MON_HOST(10.1.0.9) is same "
              "too!\n");
    // Repeated in this process, since the runs above were in children: a refused file must leave
    // neither groups nor instances behind.
    EXPECT_EQ(gmon_cfg_sys_init(nullptr, p3.c_str()), -803);
    EXPECT_EQ(gmon_cfg_sys_get()->n_grp, 0u);
    EXPECT_EQ(gmon_cfg_sys_get()->inst_first, nullptr);
    // An empty path has a code of its own and does not count as a broken rule.
    EXPECT_EQ(gmon_cfg_sys_init(nullptr, ""), -7039);
}

TEST_F(GmonCfg, GroupsAddedAndRemovedWhileRunning)
{
    ASSERT_EQ(gmon_cfg_sys_init(nullptr, path_.c_str()), 0);
    struct Case {
        std::string text;
        int32_t code;
        std::string message;
    } cases[] = {
        {"GROUP_NAME=g9", -803, "Invalid configuration format.\n"},
        {"", -803, "Invalid configuration format.\n"},
        {"MON_INST_OGUID=7 GROUP_NAME=g9", -803, "The first configuration item should be GROUP_NAME!\n"},
        {"GROUP_NAME=g9 MON_NAME=x", -803, "Only allow configure group info!\n"},
        {"GROUP_NAME=g9 MON_INST_OGUID=11 MON_MID=9 MON_DW_IP=10.0.0.9:1 MON_RAFT_PORT=8021:8022:8023", -803,
         "Can not configure same INST_OGUID[11] value in different group!.\n"},
        {"GROUP_NAME=g9 MON_INST_OGUID=19 MON_MID=9 MON_DW_IP=10.0.0.1:5236 MON_RAFT_PORT=8021:8022:8023", -803,
         "Configured same ip:port[10.0.0.1:5236]!\n"},
        {"GROUP_NAME=g9 MON_INST_OGUID=19 MON_MID=9 MON_DW_IP=10.0.0.9:1 MON_RAFT_PORT=8021:8002:8023", -803,
         "MON_RAFT_PORT in [g9] has been conflicted with which in [grp_a]!.\n"},
        {"GROUP_NAME=g9 MON_INST_OGUID=19 MON_DW_IP=10.0.0.9:1 MON_RAFT_PORT=8021:8022:8023", -803,
         "Invalid MON_MID in group[g9]. MON_MID must be configurated if MON_INST_NUM > 1!\n"},
        {"GROUP_NAME=grp_a MON_INST_OGUID=19", -801, "subname [grp_a] is duplicated in @P@.\n"},
        {"GROUP_NAME=state MON_INST_OGUID=19", -803,
         "Invalid group name[state], cannot use same string which was used in zqgrpmon command.\n"},
        {"GROUP_NAME=g9 MON_INST_OGUID", -803, "Invalid configuration format.\n"},
    };
    for (const Case& c : cases) {
        std::string message;
        // A pointer that is not null and is never followed. It shows that a refusal sets the
        // caller's pointer to null and does not just leave it alone.
        gmon_cfg_grp* out = reinterpret_cast<gmon_cfg_grp*>(1);
        EXPECT_EQ(add(c.text, &message, &out), c.code) << c.text;
        std::string want = c.message;
        // @P@ stands for the file's path, which differs from run to run.
        if (want.find("@P@") != std::string::npos)
            want.replace(want.find("@P@"), 3, path_);
        EXPECT_EQ(message, want) << c.text;
        EXPECT_EQ(out, nullptr);
        // The file's two groups must still be the only ones, so a group refused late in the checks
        // is not left in the list.
        EXPECT_EQ(gmon_cfg_sys_get()->n_grp, 2u);
    }
    char shown[MON_NAME_MAX + 1];
    char msg[GMON_MSG_SIZE];
    std::string long_name = "GROUP_NAME=abcdefghijklmnopqrst MON_INST_OGUID=1";
    // The first argument may be null when the caller does not want the new group. The name has 20
    // letters, and shown gets the first 13 and three dots, 16 characters in all.
    EXPECT_EQ(gmon_cfg_add_grp(nullptr, long_name.data(), path_.c_str(), msg, shown), -803);
    EXPECT_STREQ(shown, "abcdefghijklm...");

    gmon_cfg_grp* g9 = nullptr;
    ASSERT_EQ(add("GROUP_NAME=g9 MON_INST_OGUID=19 MON_MID=9 MON_DW_IP=(4,10.0.0.9:1) MON_RAFT_PORT=8021:8022:8023 "
                  "MON_STARTUP_CMD=zqmonitor now",
                  nullptr, &g9),
              0);
    ASSERT_NE(g9, nullptr);
    // An accepted group goes to the end of the list, so it is also written last.
    EXPECT_EQ(gmon_cfg_sys_get()->grp_last, g9);
    EXPECT_EQ(gmon_cfg_sys_get()->n_grp, 3u);
    EXPECT_STREQ(g9->startup_cmd, "zqmonitor now");
    EXPECT_EQ(g9->lines[0].priority, 4u);
    const std::string text = gmont_text();
    EXPECT_NE(text.find("\n[g9]\n\tMON_MID              = 9        \n\tMON_INST_OGUID       = 19        \n"
                        "\tMON_DW_IP            = (4,10.0.0.9:1)        \n"),
              std::string::npos);
    // Freeing takes the group out of the list and lowers the count as well, so the caller has
    // nothing to unlink. grp_b then moves up to first place.
    gmon_cfg_grp_free(static_cast<gmon_cfg_grp*>(gmon_cfg_find_by_name(gmon_cfg_sys_get(), "grp_a")));
    EXPECT_EQ(gmon_cfg_sys_get()->n_grp, 2u);
    EXPECT_EQ(gmon_cfg_find_by_name(gmon_cfg_sys_get(), "grp_a"), nullptr);
    EXPECT_STREQ(gmon_cfg_sys_get()->grp_first->name, "grp_b");

    // Up to 128 groups; the 129th is refused and changes nothing.
    for (int k = 3; k <= 128; k++) {
        // Two groups are left, grp_b and g9, so k from 3 to 128 adds 126 and reaches the limit.
        // Each k gets its own OGUID, MID and address, and three ports of its own: 20009 to 20011
        // for k = 3, 20012 to 20014 for k = 4. Thus no addition fails on a clash.
        const std::string t = "GROUP_NAME=n" + std::to_string(k) + " MON_INST_OGUID=" + std::to_string(1000 + k) +
                              " MON_MID=" + std::to_string(1000 + k) + " MON_DW_IP=10.2." + std::to_string(k) +
                              ".1:1 MON_RAFT_PORT=" + std::to_string(20000 + 3 * k) + ":" +
                              std::to_string(20001 + 3 * k) + ":" + std::to_string(20002 + 3 * k);
        ASSERT_EQ(add(t), 0) << t;
    }
    EXPECT_EQ(gmon_cfg_sys_get()->n_grp, 128u);
    std::string message;
    // Its OGUID, MID, address and ports are unused so far, so the group count is the one reason
    // left to refuse it.
    EXPECT_EQ(add("GROUP_NAME=last MON_INST_OGUID=5000 MON_MID=5000 MON_DW_IP=10.3.0.1:1 MON_RAFT_PORT=30001:30002:30003",
                  &message),
              -803);
    EXPECT_EQ(message, "Group num cannot be more than 128 in zqgrpmon.ini!\n");
    EXPECT_EQ(gmon_cfg_sys_get()->n_grp, 128u);
}

TEST(GmonPairs, KeyValuePairsOfAnOnlineAddition)
{
    // A value ends where the next key begins, the key being the word before the next equals sign.
    // "K = some value A=1" gives "some value" and leaves " A=1". In "K=ab=1" no blank parts value
    // and key, and in "K= x=1" the x is the next key and the value is empty, so both are refused.
    // Empty input has its own code, -1.
    struct Case {
        const char* text;
        int32_t code;
        const char* key;
        const char* value;
        const char* rest;  // nullptr: none
    } cases[] = {
        {"", -1, "", "", nullptr},
        {"abc", -840, "", "", nullptr},
        {" = x", -840, "", "", nullptr},
        {"K=", -803, "", "", nullptr},
        {"  K = v  ", 0, "K", "v", nullptr},
        {"K = some value A=1", 0, "K", "some value", " A=1"},
        {"K=abc  D=1", 0, "K", "abc", " D=1"},
        {"K=ab=1", -803, "", "", nullptr},
        {"K=abcd=1", -803, "", "", nullptr},
        {"K= x=1", -803, "", "", nullptr},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // Filled beforehand to show that both outputs are emptied on failure too. The sizes leave
        // room for 128 and 512 characters and the terminating zero.
        char key[129] = "junk";
        char value[513] = "junk";
        // Starts at the text and not at null, so a null afterwards proves that the function set
        // it.
        char* rest = text.data();
        EXPECT_EQ(gmon_cfg_parse_key_value_str(text.data(), key, value, &rest), c.code) << c.text;
        EXPECT_STREQ(key, c.key) << c.text;
        EXPECT_STREQ(value, c.value) << c.text;
        // Null tells the caller that no further pair follows. Otherwise rest begins at the single
        // blank before the next key, even after two blanks as in "K=abc  D=1", and can be passed
        // in as the next text.
        if (c.rest == nullptr)
            EXPECT_EQ(rest, nullptr) << c.text;
        else
            EXPECT_STREQ(rest, c.rest) << c.text;
    }
}

}  // namespace
