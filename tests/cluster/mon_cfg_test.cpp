/* The monitor files: MON_DW_IP lines in both files, sections that become a
   group or an instance at their first such key, the ranges of the keys,
   the checks of a monitor's whole configuration, the same text received
   in a message, and the texts each refusal prints. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sys_calls.h"
#include "cluster/mon_cfg.h"
#include "fake_elog_host.h"
#include "seam.h"
#include "temp_dir.h"
#include "zizorevu/zq_watcher_msg.h"

namespace {

/* What reading prints on standard error (standard output with fd 1),
   then "=> code". */
std::string mont_dwmon_printed(const std::string& path, int fd = 2)
{
    // Whatever the callback writes to fd comes back as one string, so the refusal's text, the
    // reader's line and the returned code are compared together and in order.
    return ziz_test::printed_in_child(
        [&] {
            dwmon_cfg_sys sys;
            const int32_t rc = dwmon_cfg_sys_init(nullptr, &sys, path.c_str());
            // dprintf writes straight to the descriptor and bypasses the stdio buffers. Without
            // this flush, text that a check printed with buffered output on fd 1 would come after
            // the "=> code" line, or not be in order with it.
            fflush(nullptr);
            dprintf(fd, "=> %d\n", rc);
        },
        fd);
}

std::string mont_gmon_printed(const std::string& path)
{
    // Here the record filled is the global one, so only a path is passed. The code goes out
    // through stderr, the stream that is captured, so its order after the refusal's text needs no
    // flush.
    return ziz_test::printed_in_child(
        [&] {
            const int32_t rc = gmon_cfg_sys_init(nullptr, path.c_str());
            fprintf(stderr, "=> %d\n", rc);
        },
        2);
}

// The line the file reader adds after a key's own message. The line number counts from 1 in the
// file that was written, and the code is the one the whole read returns.
std::string mont_reader(const std::string& path, int line, int code)
{
    return "Read ini file(" + path + ") error in line " + std::to_string(line) + ", code(" + std::to_string(code) +
           ")\n";
}

// Gives each test a folder of its own for the ini files and one monitor record. A test that fills
// sys_ twice destroys it in between; TearDown releases what the last read left.
class MonCfg : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs for tests that never filled sys_ and for tests that already destroyed it, so
        // destroying must accept a zeroed record and one that was destroyed before.
        dwmon_cfg_sys_destroy(&sys_);
        // This record is global and outlives the fixture. Groups left in it would still be there
        // when the next test in the same process starts.
        gmon_cfg_sys_destroy(&g_gmon_cfg_sys);
    }
    std::string write(const std::string& name, const std::string& text) { return dir_.write(name, text); }
    ziz_test::TempDir dir_;
    // Zeroed here because TearDown destroys it even when no test body has initialised it.
    dwmon_cfg_sys sys_{};
};

// A zqgrpmon.ini around one group's lines: one monitor, its port.
const char kMontGmonHead[] = "MON_NAME = gm\nGMON_PORT = 9000\nGMON_STARTUP_CMD = zqmonitor\n";

// Each value is put into the same two-group text and read once as zqmonitor.ini and once as
// zqgrpmon.ini. The two files share the syntax but not the limits, so a value can pass in one and
// fail in the other.
TEST_F(MonCfg, WatcherAddressLinesInBothFiles)
{
    std::string sixteen, seventeen;
    // The first sixteen turns build "h0:5000/h1:5001/.../h15:5015", a line of distinct hosts and
    // ports, so that no duplicate check can interfere with the count of addresses.
    for (int i = 0; i < 17; i++)
        (i < 16 ? sixteen : seventeen) += (i != 0 ? "/h" : "h") + std::to_string(i) + ":" + std::to_string(5000 + i);
    seventeen = sixteen + "/" + seventeen;
    struct Case {
        std::string value;
        int32_t mon;  // zqmonitor.ini's code
        int32_t gmon;  // zqgrpmon.ini's
        std::string printed;  // both, before the reader's line
        int line = 3;
    } cases[] = {
        {"(3,10.0.0.1:5000/10.0.0.2:5001)", 0, 0, ""},
        {"10.0.0.1:5000/10.0.0.2:5001", 0, 0, ""},
        {"  (8,10.0.0.1:5000)  ", 0, 0, ""},
        {"(0,10.0.0.1:5000)", -803, -803, "Invalid MON_DW_IP value: (0,10.0.0.1:5000)!\n"},
        {"(9,10.0.0.1:5000)", -803, -803, "Invalid MON_DW_IP value: (9,10.0.0.1:5000)!\n"},
        {"(10,10.0.0.1:5000)", -803, -803, "Invalid MON_DW_IP value: (10,10.0.0.1:5000)!\n"},
        {"(3,10.0.0.1:5000", -803, -803, "Invalid MON_DW_IP value: (3,10.0.0.1:5000!\n"},
        {"10.0.0.1:5000)", -803, -803, "Invalid MON_DW_IP value: 10.0.0.1:5000)!\n"},
        {"10.0.0.1:65535", -803, -803, "Invalid MON_DW_IP value: 10.0.0.1:65535!\n"},
        {"10.0.0.1:70000", -803, -803, "Invalid MON_DW_IP value: 10.0.0.1:70000!\n"},
        {"10.0.0.1", -803, -803, "Invalid MON_DW_IP value: 10.0.0.1!\n"},
        {":5000", -803, -803, "Invalid MON_DW_IP value: :5000!\n"},
        {"[fe80::1]:5000", 0, 0, ""},
        {"[fe80::1:5000", -803, -803, "Invalid MON_DW_IP value: [fe80::1:5000!\n"},
        {"[zz]:5000", -803, -803, "Invalid MON_DW_IP value: [zz]:5000!\n"},
        // Unbracketed IPv6: the monitor file takes the text before the last
        // colon as a host, the group monitor wants IPv4.
        {"fe80::1:5000", 0, -803, "Invalid MON_DW_IP value: fe80::1:5000!\n"},
        {"host.example:5000", 0, -803, "Invalid MON_DW_IP value: host.example:5000!\n"},
        {std::string(64, 'h') + ":5000", 0, -803, "Invalid MON_DW_IP value: " + std::string(64, 'h') + ":5000!\n"},
        {std::string(65, 'h') + ":5000", -803, -803, "Invalid MON_DW_IP value: " + std::string(65, 'h') + ":5000!\n"},
        {"10.0.0.1:1/10.0.0.2:2/10.0.0.3:3/10.0.0.4:4", 0, 0, ""},
        {"10.0.0.1:1/10.0.0.2:2/10.0.0.3:3/10.0.0.4:4/10.0.0.5:5", 0, -803,
         "Invalid MON_DW_IP value: 10.0.0.1:1/10.0.0.2:2/10.0.0.3:3/10.0.0.4:4/10.0.0.5:5!\n"},
        {sixteen, 0, -803, "Invalid MON_DW_IP value: " + sixteen + "!\n"},
        {seventeen, -803, -803, "Invalid MON_DW_IP value: " + seventeen + "!\n"},
        {"10.0.0.1:5000/10.0.0.1:5000", -803, -803, "Configured same ip:port[10.0.0.1:5000]!\n"},
        // The address of the other group, found on that group's line.
        {"10.0.0.9:7000/10.9.9.9:7001", -803, -803, "Configured same ip:port[10.9.9.9:7001]!\n", 6},
    };
    for (const Case& c : cases) {
        const std::string group = "[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = " + c.value + "\n[g2]\nMON_INST_OGUID = 2\n"
                                  "MON_DW_IP = 10.9.9.9:7001\n";
        const std::string mon = write("zqmonitor.ini", group);
        // The printed text can belong to the group monitor alone, as with fe80::1:5000, which this
        // file accepts. So the expected text hangs on this file's own code, and an accepted value
        // must print nothing.
        const std::string want = c.mon == 0 ? "" : c.printed + mont_reader(mon, c.line, c.mon);
        EXPECT_EQ(mont_dwmon_printed(mon), want + "=> " + std::to_string(c.mon) + "\n") << c.value;
        const std::string gm = write("zqgrpmon.ini", kMontGmonHead + group);
        const std::string gwant = c.gmon == 0 ? "" : c.printed + mont_reader(gm, c.line + 3, c.gmon);
        EXPECT_EQ(mont_gmon_printed(gm), gwant + "=> " + std::to_string(c.gmon) + "\n") << c.value;
    }
}

TEST_F(MonCfg, StoredLinesPrioritiesAndIpv6Hosts)
{
    const std::string path = write("zqmonitor.ini", "[g1]\nMON_INST_OGUID = 7\nMON_DW_IP = (3,10.0.0.1:5000/[::1]:5001)\n"
                                                    "MON_DW_IP = 10.0.0.2:5002\n");
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, path.c_str()), 0);
    // The section is written [g1] and looked up as "G1", so names are found whatever their case.
    // The lookup serves groups and instances alike and returns an untyped pointer, which the
    // caller must cast to the right kind.
    const dwmon_cfg_grp* g = static_cast<dwmon_cfg_grp*>(dwmon_cfg_find_by_name(&sys_, "G1"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->oguid, 7);
    ASSERT_EQ(g->n_line, 2u);
    EXPECT_EQ(g->lines[0].priority, 3u);
    ASSERT_EQ(g->lines[0].n_addr, 2u);
    // The brackets only mark where the IPv6 host ends; they are not stored. Hosts and ports are
    // parallel arrays, so index 1 is the second address of the line.
    EXPECT_STREQ(g->lines[0].hosts[1], "::1");
    EXPECT_EQ(g->lines[0].ports[1], 5001);
    // The second MON_DW_IP line has no "(n," prefix, and such a line gets priority 8, the top of
    // the accepted range 1 to 8.
    EXPECT_EQ(g->lines[1].priority, 8u);
    // Host and port must both match: the same host with port 5003 is not found.
    EXPECT_EQ(dwmon_check_ip_port_exist(&sys_, "10.0.0.2", 5002), 1);
    EXPECT_EQ(dwmon_check_ip_port_exist(&sys_, "10.0.0.2", 5003), 0);

    // The group monitor keeps the IPv6 mark; a 34th line is refused and
    // the 33 before it stay.
    std::string gtext = std::string(kMontGmonHead) + "[g1]\nMON_INST_OGUID = 7\nMON_DW_IP = (2,[::1]:5001/10.0.0.1:5000)\n";
    for (int i = 1; i < 34; i++)
        gtext += "MON_DW_IP = 10.0.1." + std::to_string(i) + ":5000\n";
    const std::string gpath = write("zqgrpmon.ini", gtext);
    EXPECT_EQ(mont_gmon_printed(gpath), "cannot configure more than 33 MON_DW_IP!\n" + mont_reader(gpath, 39, -803) +
                                            "=> -803\n");
    // Receives the refusal's text when values are added directly, without a file or its reader.
    char room[64] = "";
    gmon_cfg_grp group{};
    // The first 33 values, i from 0 to 32, are taken; i = 33 is the 34th and is refused.
    for (int i = 0; i < 34; i++) {
        const std::string v = "10.0.2." + std::to_string(i) + ":1";
        EXPECT_EQ(gmon_cfg_grp_add_value(&g_gmon_cfg_sys, &group, "MON_DW_IP", v.c_str(), room, 1), i < 33 ? 0 : -803);
    }
    // A refused line must not raise the count, or a later walk over the lines would go past the
    // last one stored.
    EXPECT_EQ(group.n_line, 33u);
    EXPECT_STREQ(room, "cannot configure more than 33 MON_DW_IP!\n");
    EXPECT_EQ(gmon_cfg_grp_add_value(&g_gmon_cfg_sys, &group, "MON_DW_IP", "([::2]:3)", room, 1), -803);
    // A new group is needed because the one above is full and would refuse this line for its count
    // alone.
    gmon_cfg_grp fresh{};
    ASSERT_EQ(gmon_cfg_grp_add_value(&g_gmon_cfg_sys, &fresh, "MON_DW_IP", "(2,[::2]:3/10.0.0.1:4)", room, 1), 0);
    // The mark is kept for each address and not for the line: the bracketed ::2 has it and the
    // IPv4 address beside it does not.
    EXPECT_EQ(fresh.lines[0].ipv6[0], 1u);
    EXPECT_EQ(fresh.lines[0].ipv6[1], 0u);
    EXPECT_STREQ(fresh.lines[0].hosts[0], "::2");
}

TEST_F(MonCfg, SectionsBecomeWhatTheirFirstKeyMakesThem)
{
    // Each text has one expected result per file because the two disagree on foreign keys.
    // MON_HOST inside a group, for example, gives -802 in zqmonitor.ini and is passed in
    // zqgrpmon.ini. The line is counted without the group monitor's head and is 0 where neither
    // file refuses the text.
    struct Case {
        const char* text;
        int32_t mon, gmon;
        const char* printed_mon;
        const char* printed_gmon;
        int line;
    } cases[] = {
        // A file-wide key leaves the section pending.
        {"[g1]\nMON_LOG_INTERVAL = 5\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\n", 0, 0, "", "", 0},
        // A group key in a section that became an instance.
        {"[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\n[m1]\nMON_HOST = h\nMON_INST_OGUID = 2\n", -802, 0, "", "", 6},
        // An instance key in a group section.
        {"[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\nMON_HOST = h\n", -802, 0, "", "", 4},
        // Keys of the other file inside a group, and before any section.
        {"[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\nGMON_INST_PORT = 2000\n", -802, 0, "", "", 4},
        {"[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\nMON_PORT = 2000\n", -802, -802, "", "", 4},
        {"GMON_INST_PORT = 2000\n[g1]\n", -803, 0,
         "Invalid [group_name] or the file contains unrecognized characters!\n", "", 1},
        {"MON_PORT = 2000\n[g1]\n", -802, -803, "",
         "Invalid [group_name] or the file contains unrecognized characters!\n", 1},
        {"[state]\nMON_INST_OGUID = 1\n", -803, -803,
         "Invalid group name[state], cannot use same string which was used in zqmonitor command.\n",
         "Invalid group name[state], cannot use same string which was used in zqgrpmon command.\n", 2},
        {"[monitor ]\nMON_INST_OGUID = 1\n", -803, 0,
         "Invalid group name[monitor], cannot use same string which was used in zqmonitor command.\n", "", 2},
        {"[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:1\n[G1]\nMON_HOST = h\n", -801, -801,
         "subname [G1] is duplicated in @P@.\n", "subname [G1] is duplicated in @P@.\n", 5},
        {"[abcdefghijklmnopq]\nMON_HOST = h\n", -803, -803, "Invalid [inst_name], empty or length more than 16!\n",
         "Invalid [inst_name], empty or length more than 16!\n", 2},
    };
    for (const Case& c : cases) {
        const std::string mon = write("zqmonitor.ini", c.text);
        // Only the reading is compared here: a file read whole may still
        // fail its checks, which print on standard output.
        std::string want = c.printed_mon;
        // @P@ stands for the path of the file being read. It is known only once the file is in the
        // temporary folder, and it differs between the two files, so each expectation fills in its
        // own.
        if (want.find("@P@") != std::string::npos)
            want.replace(want.find("@P@"), 3, mon);
        const std::string got = mont_dwmon_printed(mon);
        // A refusal is compared in full, text, line and code. An accepted text is only searched
        // for the reader's line, because the checks of the whole file may still add output of
        // their own.
        if (c.mon < 0)
            EXPECT_EQ(got, want + mont_reader(mon, c.line, c.mon) + "=> " + std::to_string(c.mon) + "\n") << c.text;
        else
            EXPECT_EQ(got.find("Read ini file("), std::string::npos) << c.text << got;
        const std::string gm = write("zqgrpmon.ini", kMontGmonHead + std::string(c.text));
        std::string gwant = c.printed_gmon;
        if (gwant.find("@P@") != std::string::npos)
            gwant.replace(gwant.find("@P@"), 3, gm);
        const std::string ggot = mont_gmon_printed(gm);
        // The same comparison for the group monitor, with the three head lines added to the line
        // number.
        if (c.gmon < 0)
            EXPECT_EQ(ggot, gwant + mont_reader(gm, c.line + 3, c.gmon) + "=> " + std::to_string(c.gmon) + "\n")
                << c.text;
        else
            EXPECT_EQ(ggot.find("Read ini file("), std::string::npos) << c.text << ggot;
    }
}

// The values sit at or just outside a limit and are meant to break one rule at a time:
// MON_INST_NUM = 4 is in range but even, 7 is odd but too large, and MON_LOG_INTERVAL = 4 falls in
// the gap between 1 and 5.
TEST_F(MonCfg, RangesOfTheFileWideAndInstanceKeys)
{
    struct Case {
        const char* line;
        int32_t code;
        // Only the key's own message. It is empty for a key the file does not take, which gets
        // -802, and for a number with trailing letters, which gets -803; there the reader's line
        // is all that is printed.
        const char* printed;
    } cases[] = {
        {"MON_INST_NUM = 3", 0, ""},
        {"MON_INST_NUM = 4", -803, "MON_INST_NUM must be odd!\n"},
        {"MON_INST_NUM = 7", -803, "MON_INST_NUM is invalid(must between 1~5)!\n"},
        {"MON_VOTE_INTERVAL = 100000", 0, ""},
        {"MON_VOTE_INTERVAL = 9", -803, "MON_VOTE_INTERVAL is invalid(must between 10~3600000)!\n"},
        {"MON_LOG_INTERVAL = 1", 0, ""},
        {"MON_LOG_INTERVAL = 4", -803, "MON_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n"},
        {"MON_LOG_SPACE_LIMIT = 255", -803, "MON_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n"},
        {"MON_LOG_SPACE_LIMIT = 0", 0, ""},
        {"MON_DW_CONFIRM = 2", -803, "MON_DW_CONFIRM must be 0 or 1!\n"},
        {"MON_HB_INTERVAL = 4", -803, "MON_HB_INTERVAL is invalid(must between 5~600)!\n"},
        {"MON_ID = 10", -803, "MON_ID is invalid(must between 1~9)!\n"},
        {"MON_NAME = abcdefghijklmnopq", -803, "MON_NAME is invalid!\n"},
        {"MON_TAKEOVER_SHUTDOWN = 86401", -803, "MON_TAKEOVER_SHUTDOWN is invalid(must between 0~86400)!\n"},
        {"MON_INST_OGUID = 2147483648", -803, "MON_INST_OGUID must between 0 and 2147483647!\n"},
        {"MON_INST_OGUID = 1x", -803, ""},
        {"MON_RAFT_PORT = 5000", -802, ""},
        {"MON_BRO_ADDR = x", -802, ""},
        {"NOT_A_KEY = 1", -802, ""},
    };
    for (const Case& c : cases) {
        const std::string path = write("zqmonitor.ini", std::string("[g1]\nMON_DW_IP = 10.0.0.1:1\n") + c.line + "\n");
        const std::string got = mont_dwmon_printed(path);
        if (c.code < 0)
            EXPECT_EQ(got, c.printed + mont_reader(path, 3, c.code) + "=> " + std::to_string(c.code) + "\n") << c.line;
        else  // read; the checks of the whole may still refuse the file
            EXPECT_EQ(got.find("Read ini file("), std::string::npos) << c.line << got;
    }
    // The value 100000 is in range, as the table above shows, so the 300 found below comes from
    // the defaults and not from a refusal.
    const std::string path = write("zqmonitor.ini", "MON_VOTE_INTERVAL = 100000\nMON_LOG_PATH = /var/log/mon/\n"
                                                    "[g1]\nMON_DW_IP = 10.0.0.1:1\n");
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, path.c_str()), 0);
    // The slash at the end of the folder is dropped when the value is stored.
    EXPECT_STREQ(sys_.log_path, "/var/log/mon");
    // Without instances the defaults replace what the file said.
    EXPECT_EQ(sys_.vote_interval, 300u);
    // The file sets neither of these two, so they show the default values themselves.
    EXPECT_EQ(sys_.log_interval, 1);
    EXPECT_EQ(sys_.log_file_size, 64);
}

// A complete monitor of three instances and two groups that passes the checks once @ID@ is
// replaced by 1, 2 or 3. The tests below each change one part of it, so that a failure can come
// from that part only.
const char kMontThree[] = "MON_INST_NUM = 3\nMON_ID = @ID@\nMON_DW_CONFIRM = 1\nMON_VOTE_INTERVAL = 10\n"
                          "MON_BRO_INTERVAL = 20\nMON_HB_INTERVAL = 5\nMON_NAME = trio\n"
                          "[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = 10.0.0.1:5000/10.0.0.2:5000\n"
                          "[g2]\nMON_INST_OGUID = 2\nMON_DW_IP = (2,10.0.0.3:5000)\n"
                          "[m1]\nMON_INST_ID = 1\nMON_HOST = 10.1.0.1\nMON_PORT = 6000\n"
                          "[m2]\nMON_INST_ID = 2\nMON_HOST = 10.1.0.2\nMON_PORT = 6000\nMON_VOTE_PRIORITY = 3\n"
                          "[m3]\nMON_INST_ID = 3\nMON_HOST = 10.1.0.3\nMON_PORT = 6000\n";

// Changes a copy, so the base text can be used again. Only the first match is replaced, and from
// must occur in the text: otherwise find returns npos and replace throws std::out_of_range.
std::string mont_with(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST_F(MonCfg, AMonitorsWholeConfiguration)
{
    // Groups only: one default instance, and the intervals it implies.
    const std::string alone = write("zqmonitor.ini", "MON_BRO_INTERVAL = 7\n[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = a:1\n");
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, alone.c_str()), 0);
    ASSERT_EQ(sys_.n_inst, 1u);
    // The file has no instance section, so one is made up, named MON0 with id 0 and vote priority
    // 1.
    EXPECT_STREQ(sys_.inst_first->name, "MON0");
    EXPECT_EQ(sys_.inst_first->inst_id, 0);
    EXPECT_EQ(sys_.inst_first->vote_priority, 1);
    // The file says 7. With no configured instance, the value for a single monitor takes its
    // place.
    EXPECT_EQ(sys_.bro_interval, 100);
    EXPECT_EQ(sys_.vote_interval, 300u);
    // Initialising cannot free an earlier content, as it is also called on records that were never
    // set. A filled record must therefore be destroyed before it is read into again.
    dwmon_cfg_sys_destroy(&sys_);

    const std::string three = write("zqmonitor.ini", mont_with(kMontThree, "@ID@", "2"));
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, three.c_str()), 0);
    // The file asks for 20 but the record holds 10, the same as MON_VOTE_INTERVAL in this text.
    EXPECT_EQ(sys_.bro_interval, 10);
    EXPECT_EQ(sys_.n_inst, 3u);
    EXPECT_EQ(static_cast<dwmon_cfg_inst*>(dwmon_cfg_find_by_name(&sys_, "m2"))->vote_priority, 3);
    dwmon_cfg_sys_destroy(&sys_);

    struct Case {
        // The variants start from the three-instance text where they can. The one with
        // MON_INST_NUM = 1 overwrites the first 17 characters, exactly "MON_INST_NUM = 3" and its
        // line break, so the rest of the text stays as it was.
        std::string text;
        std::string printed;
        // The checks do not share one stream: those on instances and on equal oguids print on
        // standard error, those on a missing group or a group without MON_DW_IP on standard
        // output.
        int fd;
    } cases[] = {
        {mont_with(kMontThree, "@ID@", "4"), "Invalid MON_ID(4). No such inst!.\n", 2},
        {"MON_INST_NUM = 3\n[g1]\nMON_DW_IP = a:1\n",
         "MON_INST_NUM(3) is larger than 1, but total instance number(0) is less than it!.\n", 2},
        {mont_with(mont_with(kMontThree, "@ID@", "2"), "MON_HOST = 10.1.0.3", "MON_HOST = 10.1.0.1"),
         "Can not configure same MON_HOST and MON_PORT value in different inst!.\n", 2},
        {mont_with(mont_with(kMontThree, "@ID@", "2"), "MON_INST_ID = 3", "MON_INST_ID = 2"),
         "Can not configure same MON_INST_ID value in different inst!.\n", 2},
        {mont_with(kMontThree, "@ID@\nMON_DW_CONFIRM = 1", "2\nMON_DW_CONFIRM = 0"),
         "Invalid MON_DW_CONFIRM(0). Current monitor must be in CONFIRM mode if MON_INST_NUM > 1.\n", 2},
        {mont_with(kMontThree, "@ID@\n", "2\n").replace(0, 17, "MON_INST_NUM = 1\n"),
         "Invalid MON_INST_NUM(1). There are more instances!.\n", 2},
        {mont_with(mont_with(kMontThree, "@ID@", "2"), "MON_NAME = trio\n", ""),
         "Invalid MON_NAME. MON_NAME must configurated if MON_INST_NUM > 1.\n", 2},
        {mont_with(mont_with(kMontThree, "@ID@", "2"), "[m3]\nMON_INST_ID = 3\nMON_HOST = 10.1.0.3\nMON_PORT = 6000\n", ""),
         "MON_INST_NUM(3) is larger than 1, but total instance number(2) is less than it!.\n", 2},
        {"[g1]\nMON_INST_OGUID = 1\nMON_DW_IP = a:1\n[g2]\nMON_INST_OGUID = 1\nMON_DW_IP = b:1\n",
         "Can not configure same INST_OGUID value in different group!.\n", 2},
        {"[g1]\nMON_INST_OGUID = 1\n", "Group(g1) must configure at least one MON_DW_IP!\n", 1},
        {"MON_NAME = x\n", "Group num cannot be less than 1 in zqmonitor.ini!\n", 1},
    };
    for (const Case& c : cases) {
        const std::string path = write("zqmonitor.ini", c.text);
        const std::string got = mont_dwmon_printed(path, c.fd);
        // These checks run after the reading and concern no single line, so no "Read ini file"
        // line is expected between the message and the code.
        EXPECT_EQ(got, c.printed + "=> -803\n") << c.text;
        // Read a second time in this process, because the record filled inside the callback is not
        // the one at hand. A failed read must leave sys_ empty, which also lets the next case
        // start without a destroy.
        EXPECT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, path.c_str()), -803);
        EXPECT_EQ(sys_.n_grp, 0u);
        EXPECT_EQ(sys_.grp_first, nullptr);
        EXPECT_EQ(sys_.inst_first, nullptr);
    }
    // An empty path and a file that does not exist have codes of their own, apart from the -803 of
    // a bad content.
    EXPECT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, ""), -7039);
    EXPECT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, dir_.file("none.ini").c_str()), -140);
}

/* A file at its limits: 128 groups of 33 lines, each line with as many
   addresses as the file takes. */
std::string mont_at_limits(int groups, int addrs, bool ipv4)
{
    std::string text;
    for (int g = 1; g <= groups; g++) {
        text += "[g" + std::to_string(g) + "]\nMON_INST_OGUID = " + std::to_string(g) + "\n";
        for (int l = 0; l < MON_DW_IP_LINES; l++) {
            text += "MON_DW_IP = ";
            for (int a = 0; a < addrs; a++)
                text += (a != 0 ? "/" : "") +
                        (ipv4 ? "10." + std::to_string(g) + "." + std::to_string(l) + "." + std::to_string(a)
                              : "H" + std::to_string(g) + "-" + std::to_string(l) + "-" + std::to_string(a)) +
                        ":1";
            text += "\n";
        }
    }
    return text;
}

TEST_F(MonCfg, FilesAtTheirLimits)
{
    // Makes 128 * 33 * 16 = 67584 different addresses, each of which has to pass the duplicate
    // check.
    const std::string full = mont_at_limits(MON_GROUP_MAX, DWMON_DW_IP_ADDRS, false);
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, write("zqmonitor.ini", full).c_str()), 0);
    EXPECT_EQ(sys_.n_grp, 128u);
    EXPECT_EQ(sys_.grp_last->n_line, 33u);
    EXPECT_EQ(sys_.grp_last->lines[32].n_addr, 16u);
    dwmon_cfg_sys_destroy(&sys_);
    // The last address again in another case: the same first duplicate is
    // named as a walk over every line would name it.
    const std::string again = write("zqmonitor.ini", full + "[g129]\nMON_DW_IP = x:2/h128-32-15:1/h1-0-0:1\n");
    EXPECT_EQ(mont_dwmon_printed(again), "Configured same ip:port[h128-32-15:1]!\n" +
                                             mont_reader(again, 128 * 35 + 2, -803) + "=> -803\n");
    // All addresses differ here, so the reading succeeds and only the group count, checked
    // afterwards, refuses the file. That check prints on standard output, hence fd 1, and adds no
    // reader's line.
    const std::string more = write("zqmonitor.ini", full + "[g129]\nMON_INST_OGUID = 129\nMON_DW_IP = x:2\n");
    EXPECT_EQ(mont_dwmon_printed(more, 1), "Group num cannot be more than 128 in zqmonitor.ini!\n=> -803\n");

    const std::string gfull = kMontGmonHead + mont_at_limits(MON_GROUP_MAX, GMON_DW_IP_ADDRS, true);
    ASSERT_EQ(gmon_cfg_sys_init(nullptr, write("zqgrpmon.ini", gfull).c_str()), 0);
    EXPECT_EQ(gmon_cfg_sys_get()->n_grp, 128u);
    const std::string gagain = write("zqgrpmon.ini", gfull + "[g129]\nMON_DW_IP = 10.200.0.1:1/10.7.3.2:1\n");
    EXPECT_EQ(mont_gmon_printed(gagain),
              "Configured same ip:port[10.7.3.2:1]!\n" + mont_reader(gagain, 3 + 128 * 35 + 2, -803) + "=> -803\n");
}

TEST_F(MonCfg, TheSameTextInAMessage)
{
    const std::string text = mont_with(kMontThree, "@ID@", "2");
    ASSERT_EQ(dwmon_cfg_sys_init_by_msg(nullptr, &sys_, text.data(), static_cast<uint32_t>(text.size())), 0);
    EXPECT_EQ(sys_.n_grp, 2u);
    EXPECT_EQ(sys_.n_inst, 3u);
    EXPECT_EQ(sys_.bro_interval, 10);
    EXPECT_EQ(sys_.grp_last->lines[0].priority, 2u);
    dwmon_cfg_sys_destroy(&sys_);
    // Only the length counts, not a terminator.
    const std::string cut = text + "[g3]\nMON_DW_IP = z:1\n";
    // Passes the longer text with the length of the shorter one. Reading past that length would
    // bring in g3 and make three groups.
    ASSERT_EQ(dwmon_cfg_sys_init_by_msg(nullptr, &sys_, cut.data(), static_cast<uint32_t>(text.size())), 0);
    EXPECT_EQ(sys_.n_grp, 2u);
    dwmon_cfg_sys_destroy(&sys_);

    // A message is read more strictly than a file: an empty line or a # line is refused, though a
    // file may hold both. There is also no path to name, so the text about a duplicated section
    // ends in "in .".
    struct Case {
        std::string text;
        int32_t code;
        std::string printed;
    } cases[] = {
        {"[g1]\nMON_DW_IP = a:1\n\n[g2]\nMON_DW_IP = b:1\n", -803,
         "Invalid config para.\nRead ini msg error in line 3, code(-803)\n"},
        {"# note\n[g1]\nMON_DW_IP = a:1\n", -803, "Invalid config para.\nRead ini msg error in line 1, code(-803)\n"},
        {"[g1]\nMON_DW_IP = a:1\n[G1]\nMON_HOST = h\n", -801,
         "subname [G1] is duplicated in .\nRead ini msg error in line 4, code(-801)\n"},
        {"[]\n", -803, "Invalid [group_name], empty or length more than 16!\nRead ini msg error in line 1, code(-803)\n"},
        // No peer says where the monitor logs or keeps its wallet.
        {"MON_LOG_PATH = /tmp\n[g1]\nMON_DW_IP = a:1\n", -802, "Read ini msg error in line 1, code(-802)\n"},
        {"[g1]\nMON_DW_IP = a:1\nMON_WALLET_LOCATION = /w\n", -802, "Read ini msg error in line 3, code(-802)\n"},
        // A check's failure names the last line.
        {"[g1]\nMON_INST_OGUID = 1\n", -803,
         "Group(g1) must configure at least one MON_DW_IP!\nRead ini msg error in line 2, code(-803)\n"},
    };
    for (const Case& c : cases) {
        const std::string got = ziz_test::printed_in_child(
            [&] {
                dwmon_cfg_sys sys;
                const int32_t rc = dwmon_cfg_sys_init_by_msg(nullptr, &sys, c.text.data(),
                                                             static_cast<uint32_t>(c.text.size()));
                fflush(stdout);
                fprintf(stderr, "=> %d\n", rc);
            },
            2);
        std::string want = c.printed;
        if (c.printed.rfind("Group(", 0) == 0)
            want = want.substr(want.find('\n') + 1);  // that check prints on standard output
        EXPECT_EQ(got, want + "=> " + std::to_string(c.code) + "\n") << c.text;
        // Repeated on the fixture's record to see that a refused message leaves no group or
        // instance behind.
        EXPECT_EQ(dwmon_cfg_sys_init_by_msg(nullptr, &sys_, c.text.data(), static_cast<uint32_t>(c.text.size())),
                  c.code);
        EXPECT_EQ(sys_.grp_first, nullptr);
        EXPECT_EQ(sys_.inst_first, nullptr);
    }
    // Inside a message a key of the other kind of section is passed over.
    const std::string mixed = "[g1]\nMON_DW_IP = a:1\nMON_HOST = h\n";
    // The same kind of text read as zqmonitor.ini is refused with -802, as the test of the
    // sections shows.
    EXPECT_EQ(dwmon_cfg_sys_init_by_msg(nullptr, &sys_, mixed.data(), static_cast<uint32_t>(mixed.size())), 0);
}

/* A sealed monitor message that carries a configuration (in its data block,
   or in its text when block is false), received and opened. */
std::vector<uint8_t> mont_monitor_msg(const std::string& conf, bool block = true)
{
    // The 1024 bytes beyond the configuration leave room for the message's other fields. The
    // buffer is cut to the real length once that is known.
    std::vector<uint8_t> msg(conf.size() + 1024);
    const int32_t len = nmsg_udp_fill_monitor_msg(
        msg.data(), static_cast<uint32_t>(msg.size()), nullptr, nullptr, 0, 0, nullptr, 1, 2, 3, 4, 5, DW2_MON_STARTUP, "w1", "p5", 6, 7, 8, 9, "p10",
        block ? nullptr : conf.c_str(), block ? static_cast<uint32_t>(conf.size()) : 0, block ? conf.data() : nullptr,
        10);
    // An EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_GT(len, 0);
    // A length that is not positive becomes 0. A negative one cast to size_t would ask for an
    // enormous buffer.
    msg.resize(static_cast<size_t>(len > 0 ? len : 0));
    // Opens the message in place, since the apply step below is handed messages that are already
    // opened.
    EXPECT_EQ(nmsg_udp_unenvelope(msg.data(), static_cast<uint32_t>(msg.size())), 0);
    return msg;
}

// A watcher's configuration applied by the monitor: zqmonitor.ini holds it
// in the shared key table's line layout, reads back into the same record,
// and keeps the folders no message may set; the text item serves as well
// as the data block. A message that fails leaves the record and the file
// as they were, and so does a file that cannot be put in place.
TEST_F(MonCfg, AMonitorMessageRewritesZqmonitorIni)
{
    // The test's own folder serves as log and wallet folder, so both values can be recognised
    // later in the rewritten file.
    const std::string own = dir_.path();
    const std::string path =
        write("zqmonitor.ini", "MON_LOG_PATH = " + own + "\nMON_WALLET_LOCATION = " + own +
                                   "\n[old]\nMON_INST_OGUID = 9\nMON_DW_IP = old:1\n");
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &sys_, path.c_str()), 0);
    const std::vector<uint8_t> msg = mont_monitor_msg(mont_with(kMontThree, "@ID@", "2"));
    // sys_ still holds the group [old] and is not destroyed first: applying a message replaces the
    // content of a filled record itself.
    ASSERT_EQ(dwmon_cfg_sys_apply_msg(nullptr, &sys_, path.c_str(), msg.data(), static_cast<uint32_t>(msg.size())),
              0);
    // The file shows the values as settled, so MON_BRO_INTERVAL is 10 and not the 20 that was
    // sent. What was left to a default gets no line or mark: m1 and m3 have no MON_VOTE_PRIORITY,
    // and g1's addresses stand without a priority.
    const std::string want = "#zqmonitor configuration file\n\n"
                             "\tMON_DW_CONFIRM       = 1        \n"
                             "\tMON_LOG_PATH         = " + own + "        \n"
                             "\tMON_HB_INTERVAL      = 5        \n"
                             "\tMON_BRO_INTERVAL     = 10        \n"
                             "\tMON_VOTE_INTERVAL    = 10        \n"
                             "\tMON_INST_NUM         = 3        \n"
                             "\tMON_ID               = 2        \n"
                             "\tMON_WALLET_LOCATION  = " + own + "        \n"
                             "\tMON_NAME             = trio        \n"
                             "\n[g1]\n"
                             "\tMON_INST_OGUID       = 1        \n"
                             "\tMON_DW_IP            = 10.0.0.1:5000/10.0.0.2:5000        \n"
                             "\n[g2]\n"
                             "\tMON_INST_OGUID       = 2        \n"
                             "\tMON_DW_IP            = (2,10.0.0.3:5000)        \n"
                             "\n[m1]\n"
                             "\tMON_INST_ID          = 1        \n"
                             "\tMON_HOST             = 10.1.0.1        \n"
                             "\tMON_PORT             = 6000        \n"
                             "\n[m2]\n"
                             "\tMON_INST_ID          = 2        \n"
                             "\tMON_HOST             = 10.1.0.2        \n"
                             "\tMON_PORT             = 6000        \n"
                             "\tMON_VOTE_PRIORITY    = 3        \n"
                             "\n[m3]\n"
                             "\tMON_INST_ID          = 3        \n"
                             "\tMON_HOST             = 10.1.0.3        \n"
                             "\tMON_PORT             = 6000        \n";
    EXPECT_EQ(ziz_test::read_file(path), want);
    EXPECT_EQ(sys_.n_grp, 2u);
    EXPECT_EQ(sys_.n_inst, 3u);
    EXPECT_EQ(std::string(sys_.log_path), own);
    dwmon_cfg_sys again{};
    ASSERT_EQ(dwmon_cfg_sys_init(nullptr, &again, path.c_str()), 0);
    // Comparing the text made from both records covers all that the file can hold, without going
    // through the fields one by one.
    EXPECT_EQ(ziz_cluster::dwmon_file_text(&again), ziz_cluster::dwmon_file_text(&sys_));
    // TearDown knows only sys_, so this local record has to be released here.
    dwmon_cfg_sys_destroy(&again);

    // In the text item; groups without instances write no default one.
    const std::vector<uint8_t> text_msg = mont_monitor_msg("[g7]\nMON_INST_OGUID = 7\nMON_DW_IP = (3,[fe80::1]:5)\n", false);
    ASSERT_EQ(dwmon_cfg_sys_apply_msg(nullptr, &sys_, path.c_str(), text_msg.data(),
                                      static_cast<uint32_t>(text_msg.size())),
              0);
    const std::string one = ziz_test::read_file(path);
    // The brackets are gone from the written address. It still reads back, because this file takes
    // the text before the last colon as the host.
    EXPECT_NE(one.find("\n[g7]\n\tMON_INST_OGUID       = 7        \n\tMON_DW_IP            = (3,fe80::1:5)        \n"),
              std::string::npos) << one;
    EXPECT_EQ(one.find("MON0"), std::string::npos);
    ASSERT_EQ(sys_.n_grp, 1u);
    EXPECT_STREQ(sys_.grp_first->lines[0].hosts[0], "fe80::1");
    EXPECT_EQ(sys_.n_inst, 1u);  // the default one

    struct Refusal {
        const char* what;
        std::vector<uint8_t> msg;
        // Bytes held back from the length passed on. With 5 the message claims more than it
        // delivers, which is refused with -6006 before any key is read.
        uint32_t cut;
        int32_t code;
    } refusals[] = {
        {"a local folder", mont_monitor_msg("MON_LOG_PATH = /tmp\n[g1]\nMON_DW_IP = a:1\n"), 0, -802},
        {"a failing check", mont_monitor_msg("MON_INST_NUM = 3\n[g1]\nMON_DW_IP = a:1\n"), 0, -803},
        {"no configuration", mont_monitor_msg(""), 0, -803},
        {"bytes missing", mont_monitor_msg("[g1]\nMON_DW_IP = a:1\n"), 5, -6006},
    };
    // Each case is compared with the state the g7 message left. As no refusal may change it, the
    // cases need no reset between them.
    for (const Refusal& r : refusals) {
        EXPECT_EQ(dwmon_cfg_sys_apply_msg(nullptr, &sys_, path.c_str(), r.msg.data(),
                                          static_cast<uint32_t>(r.msg.size() - r.cut)),
                  r.code)
            << r.what;
        EXPECT_EQ(ziz_test::read_file(path), one) << r.what;
        ASSERT_EQ(sys_.n_grp, 1u) << r.what;
        EXPECT_STREQ(sys_.grp_first->name, "g7") << r.what;
    }
    {
        // The message is the one that was applied successfully above, so the failing rename is the
        // only cause left for -104. The block ends the seam's scope before the later messages,
        // which need a working rename.
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::rename>(EIO);
        EXPECT_EQ(dwmon_cfg_sys_apply_msg(nullptr, &sys_, path.c_str(), msg.data(), static_cast<uint32_t>(msg.size())),
                  -104);
    }
    EXPECT_EQ(ziz_test::read_file(path), one);
    EXPECT_STREQ(sys_.grp_first->name, "g7");
    EXPECT_EQ(dwmon_cfg_sys_apply_msg(nullptr, &sys_, "", msg.data(), static_cast<uint32_t>(msg.size())), -7039);

    // Texts that the reader would cut are written quoted, so the file reads
    // back as the message said and the message is taken.
    const std::vector<uint8_t> quoted =
        mont_monitor_msg("MON_NAME = 'duo #2'\n[g8]\nMON_INST_OGUID = 8\nMON_DW_IP = '(2,h#1:5)'\n", false);
    ASSERT_EQ(dwmon_cfg_sys_apply_msg(nullptr, &sys_, path.c_str(), quoted.data(),
                                      static_cast<uint32_t>(quoted.size())),
              0);
    const std::string file = ziz_test::read_file(path);
    EXPECT_NE(file.find("\tMON_NAME             = 'duo #2'        \n\n[g8]\n\tMON_INST_OGUID       = 8        \n"
                        "\tMON_DW_IP            = '(2,h#1:5)'        \n"),
              std::string::npos)
        << file;
    EXPECT_STREQ(sys_.mon_name, "duo #2");
    ASSERT_EQ(sys_.n_grp, 1u);
    // The quotes belong to the file's syntax and not to the value: the host is stored as h#1, and
    // the priority inside the quotes is still split off.
    EXPECT_STREQ(sys_.grp_first->lines[0].hosts[0], "h#1");
}

}  // namespace
