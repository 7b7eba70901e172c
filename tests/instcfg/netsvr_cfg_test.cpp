/* The network-service file: reading and validation with their console
   and event-log texts, the finders, the rewrite and its golden text, and
   the exchange block: hand-typed bytes, packing and merging, and blocks
   refused without a change. */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/ini_para_no.h"
#include "command.h"
#include "hex_fixture.h"
#include "instcfg/netsvr_cfg.h"
#include "instcfg/netsvr_cfg_low.h"
#include "log_capture.h"
#include "mal_fixture.h"
#include "os/os_memory.h"
#include "os/os_settings.h"
#include "netsvr_network.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "room_check.h"
#include "seam.h"
#include "test_paths.h"

namespace ziz_test {
namespace {

// Uses the parser of the fixture files, so bytes in a test may be grouped with blanks to show
// their fields. A typing error is reported as a failure of the calling test.
std::vector<uint8_t> hex_bytes(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(parse_hex_fixture(text, out, error)) << error;
    return out;
}

// Supplies the round trip the tests are made of: init reads a file into the record, pack turns the
// record into a block, merge brings a block into the record. There is one record, so a sender and
// a receiver are played one after the other.
class NetsvrTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        // The setting belongs to the process and not to the record. It is saved here and put back
        // in TearDown, because a test that turns it on would otherwise change name matching for
        // those that follow.
        case_flag_ = ini_get_value2(nullptr, INI_PARA_GLOBAL_STR_CASE_SENSITIVE);
        set_live(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, 0);
    }
    void TearDown() override
    {
        // The record goes before the base class takes down what it was read with.
        netsvr_cfg_sys_destroy(nullptr);
        set_live(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, case_flag_);
        MalRecordTest::TearDown();
    }

    // Start-up reading of the text as zqnetsvr.ini of the folder.
    int32_t init(const std::string& text, std::string* console = nullptr, const char* self = "SVR_B")
    {
        dir_.write("zqnetsvr.ini", text);
        // The reader reports refusals on stderr. Capturing it also for callers that ask for no
        // text keeps expected errors out of the test output.
        testing::internal::CaptureStderr();
        const int32_t rc = netsvr_cfg_sys_init(&env_, self, nullptr);
        const std::string out = testing::internal::GetCapturedStderr();
        if (console != nullptr)
            *console = out;
        return rc;
    }
    std::vector<uint8_t> pack()
    {
        // The block starts at offset 3 and is followed by 13 spare bytes filled with 0xEE. The
        // checks below use them to show that the offset moves by exactly the calculated length and
        // that the byte after the block is not touched.
        std::vector<uint8_t> block(netsvr_cfg_sys_len_calc() + 16, 0xEE);
        uint32_t offset = 3;
        EXPECT_EQ(netsvr_cfg_sys_pack(block.data(), static_cast<uint32_t>(block.size()), &offset), 0);
        EXPECT_EQ(offset, 3 + netsvr_cfg_sys_len_calc());
        EXPECT_EQ(block[offset], 0xEE);
        return std::vector<uint8_t>(block.begin() + 3, block.begin() + offset);
    }
    // changed is passed through as the caller set it, so a test can preset a value and see that
    // the merge writes it.
    int32_t merge(const std::vector<uint8_t>& block, int32_t* changed)
    {
        testing::internal::CaptureStderr();
        const int32_t rc = netsvr_cfg_sys_unpack(&env_, nullptr, block.data(),
                                                 static_cast<uint32_t>(block.size()), changed);
        testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string text() { return ziz_instcfg::netsvr_file_text(netsvr_cfg_sys_get()); }
    // The block a site sends whose zqnetsvr.ini is the text.
    std::vector<uint8_t> block_of(const std::string& file)
    {
        EXPECT_EQ(init(file), 0);
        std::vector<uint8_t> block = pack();
        // Leaves no trace of the sender, so the caller can go on to read its own file as the
        // receiving site.
        netsvr_cfg_sys_destroy(nullptr);
        return block;
    }
    // This site read from the file, then the block merged with a change.
    void read_then_merge(const std::string& file, const std::vector<uint8_t>& block)
    {
        // A failed ASSERT leaves this helper but not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE so as not to go on with a half-built record.
        ASSERT_EQ(init(file), 0);
        int32_t changed = 0;
        ASSERT_EQ(merge(block, &changed), 0);
        EXPECT_EQ(changed, 1);
    }

    uint32_t case_flag_ = 0;
};

// A valid file to break one piece of: NETCFG, SVR_A with one user, SVR_B.
const std::string kCfg = "[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n";
const std::string kSvrA = "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr_a\nNETSVR_ADDR = 10.0.0.2:5100\n";
const std::string kSvrB = "[NETSVR]\nNETSVR_ID = 2\nNETSVR_NAME = svr_b\nNETSVR_ADDR = 10.0.0.3:5200\n";
const std::string kUsrA = "[NETUSR]\nNETSVR_ID = 1\nNETUSR_ID = 10\nNETUSR_NAME = usr_a1\n";

// Id and name are tied together, so users with different ids never collide by name.
std::string user_of(int server, int id)
{
    return "[NETUSR]\nNETSVR_ID = " + std::to_string(server) + "\nNETUSR_ID = " + std::to_string(id)
        + "\nNETUSR_NAME = u" + std::to_string(id) + "\n";
}

// Runs the finders against one valid file. SVR_B, id 2, is self; servers 1 and 3 are the others,
// and the user ids point to their server: 10 on 1, 20 and 21 on 2, 30 on 3.
TEST_F(NetsvrTest, ReadsValidatesAndAnswersTheFinders)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    nts_cfg_sys* r = netsvr_cfg_sys_get();
    EXPECT_EQ(netsvr_cfg_sys_inited(), 1);
    EXPECT_EQ(r->svr_cell_num, 16u);
    EXPECT_EQ(r->recv_threads, 8u);
    EXPECT_EQ(r->task_threads, 0u);
    ASSERT_NE(netsvr_cfg_get_netcfg(), nullptr);
    EXPECT_STREQ(netsvr_cfg_get_netcfg()->name, "CFG");
    EXPECT_STREQ(netsvr_cfg_get_netcfg()->hosts[1], "fe80::1");
    EXPECT_EQ(netsvr_cfg_get_netcfg_site_id(), 0);
    // Self is out of the list; the list keeps file order.
    ASSERT_NE(netsvr_cfg_get_self(), nullptr);
    EXPECT_STREQ(netsvr_cfg_get_self()->name, "SVR_B");
    EXPECT_EQ(netsvr_cfg_self_is_netcfg(), 0);
    uint32_t n = 0;
    uint16_t ids[32];
    netsvr_cfg_get_site_id_arr(&n, ids);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 3);
    netsvr_cfg_get_self_svr_uid_arr(&n, ids);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ids[0], 20);
    EXPECT_EQ(ids[1], 21);
    uint16_t self_id = 0;
    uint16_t ports[4];
    netsvr_cfg_get_self_info(&self_id, &n, ports);
    EXPECT_EQ(self_id, 2);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ports[1], 5201);

    // Names are held in upper case and compared without regard to case here, so svr_c finds SVR_C.
    // Both ways of looking must lead to the same object.
    EXPECT_EQ(netsvr_cfg_find_by_id(3), netsvr_cfg_find_by_name("svr_c"));
    EXPECT_EQ(netsvr_cfg_find_id_by_name("SVR_A"), 1);
    EXPECT_EQ(netsvr_cfg_find_id_by_name("nobody"), NETSVR_NO_ID);
    // 77 is no answer the file can give. It is overwritten when the user is found and must still
    // be there after a failed search.
    uint16_t server = 77;
    EXPECT_EQ(netusr_cfg_find_id_by_name("usr_c1", &server), 30);
    EXPECT_EQ(server, 3);
    server = 77;
    EXPECT_EQ(netusr_cfg_find_id_by_name("usr_zz", &server), NETSVR_NO_ID);
    EXPECT_EQ(server, 77);
    uint16_t uid = 0;
    EXPECT_EQ(netsvr_cfg_find_usr_id_by_name("usr_a1", &uid, &server), 0);
    EXPECT_EQ(uid, 10);
    // This finder differs from the one above: on failure it returns a code and also sets the id to
    // NETSVR_NO_ID.
    EXPECT_EQ(netsvr_cfg_find_usr_id_by_name("usr_zz", &uid, &server), -11206);
    EXPECT_EQ(uid, NETSVR_NO_ID);
    // Self is missing from the server list, but its users can still be found by id and point back
    // to it.
    EXPECT_EQ(netusr_cfg_find_by_id(21)->svr, netsvr_cfg_get_self());
    EXPECT_STREQ(netsvr_cfg_find_usr_by_id(30)->host, "fe80::3");
    EXPECT_EQ(netsvr_cfg_find_usr_by_id(30)->port, 6001);

    EXPECT_EQ(netsvr_cfg_check_addr(1, 10), 0);
    EXPECT_EQ(netsvr_cfg_check_addr(1, NETSVR_NO_ID), 0);
    // User 20 exists but on server 2, so the pair is refused with the user code -11206. An unknown
    // server gives -11204, also when the user id is known, and NETSVR_NO_ID as user means that
    // just the server is checked.
    EXPECT_EQ(netsvr_cfg_check_addr(1, 20), -11206);
    EXPECT_EQ(netsvr_cfg_check_addr(9, NETSVR_NO_ID), -11204);
    EXPECT_EQ(netsvr_cfg_check_addr(NETSVR_NO_ID, 10), -11204);
    EXPECT_STREQ(netsvr_cfg_get_name_by_id(2, 21), "USR_B2");
    EXPECT_EQ(netsvr_cfg_get_name_by_id(1, 21), nullptr);
    // Given user 20 of server 2 it answers the other user there, 21. For user 10 of server 1 there
    // is no other to offer.
    EXPECT_EQ(netsvsr_cfg_get_one_local_usr(2, 20), 21);
    EXPECT_EQ(netsvsr_cfg_get_one_local_usr(1, 10), NETSVR_NO_ID);
    char hosts[4][65];
    // The function gets the first row and writes the further addresses behind it in steps of 65
    // bytes, so the row length here has to match its own.
    netsvr_cfg_get_site_info(0, &n, hosts[0], ports);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(hosts[1], "fe80::1");
    EXPECT_EQ(ports[0], 5000);
    netsvr_cfg_get_site_info(9, &n, hosts[0], ports);
    // An unknown server is reported by a count of 0, not by a return code, so callers have to look
    // at n before they read the arrays.
    EXPECT_EQ(n, 0u);

    uint16_t far_user = 0;
    uint16_t far_server = 0;
    netsvsr_cfg_get_one_far_usr(&far_user, &far_server);
    EXPECT_EQ(far_server, 1);
    EXPECT_EQ(far_user, 10);
    // Once user 10 on server 1 is this process's own user, it no longer counts as far, and the
    // choice moves on to user 30 on server 3.
    netsvr_cfg_set_self_usr_id(10, 1);
    netsvsr_cfg_get_one_far_usr(&far_user, &far_server);
    EXPECT_EQ(far_server, 3);
    EXPECT_EQ(far_user, 30);
    netsvr_cfg_get_self_usr_id(&far_user, &far_server);
    EXPECT_EQ(far_user, 10);
    EXPECT_EQ(far_server, 1);
    // Self's addresses are not this machine's.
    EXPECT_EQ(netsvr_cfg_chk_self_ip(), -2158);
}

// The file writes svr_a and usr_a1, but reading turns names into upper case. With exact comparison
// it is therefore the upper-case spelling that matches, not the one in the file.
TEST_F(NetsvrTest, NamesCompareExactlyOnlyWhenStringsAreCaseSensitive)
{
    ASSERT_EQ(init(kCfg + kSvrA + kSvrB + kUsrA), 0);
    EXPECT_NE(netsvr_cfg_find_by_name("svr_a"), nullptr);
    EXPECT_EQ(netusr_cfg_find_id_by_name("Usr_A1", nullptr), 10);
    // The setting is changed after reading and takes effect at once, so it is consulted at every
    // look-up and not stored with the record.
    set_live(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, 1);
    EXPECT_EQ(netsvr_cfg_find_by_name("svr_a"), nullptr);
    EXPECT_NE(netsvr_cfg_find_by_name("SVR_A"), nullptr);
    EXPECT_EQ(netusr_cfg_find_id_by_name("Usr_A1", nullptr), NETSVR_NO_ID);
}

// The codes fall into groups: -11203 for a server id or name used twice, -11205 for a user id or
// name used twice, -802 for an item the section does not take, and -803 for the rest.
TEST_F(NetsvrTest, RefusedFilesWithTheirCodesAndTexts)
{
    // 17 users with ids 40 to 56 on one server, one more than the 16 allowed.
    std::string many_users;
    for (int i = 0; i < 17; i++)
        many_users += user_of(1, 40 + i);
    // console is searched as a part of the captured text, so an empty string matches any output
    // and checks nothing. A null logged skips the event log in the same way.
    struct Case {
        std::string text;
        int32_t code;
        const char* console;
        const char* logged; // the numbered event-log message, or none
    } cases[] = {
        {kCfg + "[NETSVR]\nNETSVR_ID = 1\nNETSVR_ADDR = 10.0.0.1:5000/10.0.0.2:5000\n", -803,
         "Configured same ip:port[10.0.0.2:5000]!\n", nullptr},
        {kCfg + "[NETSVR]\nNETSVR_ID = 1\nNETSVR_ADDR = 10.0.0.1:5000/10.0.0.1:5001\n", -803,
         "Configured same ip:port[10.0.0.1:5001]!\n", nullptr},
        {kCfg + "[NETSVR]\nNETSVR_ADDR = 10.0.0.1:1/10.0.0.2:2/10.0.0.3:3/10.0.0.4:4/10.0.0.5:5\n", -803,
         "The number of ip:port reach the limit!\n", nullptr},
        {kCfg + "[NETSVR]\nNETSVR_ADDR = 10.0.0.1:70000\n", -803, "Invalid NETSVR_ADDR value: 10.0.0.1:70000!\n", nullptr},
        {kCfg + kCfg, -803, "Only one NETCFG allowed!\n", "Only one NETCFG allowed!"},
        {kCfg + "[NETSVR1]\n", -803, "subname [NETSVR1] is invalid, the string must begin with NETSVR or NETUSR\n", "subname [NETSVR1] is invalid"},
        {kCfg + kSvrA + kSvrB + "[NETUSR]\nNETSVR_ID = 9\nNETUSR_ID = 40\nNETUSR_NAME = usr_x\n", -803,
         "Netusr[USR_X:40] cannot find netsvr[id:9]\n", "Netusr[USR_X:40] cannot find netsvr[id:9]"},
        {kCfg + kSvrA + kSvrB + "[NETUSR]\nNETSVR_ID = 0\nNETUSR_ID = 40\nNETUSR_NAME = usr_x\n", -803,
         "Netusr[USR_X:40] cannot belongs to netcfg[id:0]\n", "Netusr[USR_X:40] cannot belongs to netcfg[id:0]"},
        {kCfg + kSvrA + kSvrB + "[NETUSR]\nNETSVR_ID = 1\nNETUSR_NAME = usr_x\n", -803,
         "Netusr[USR_X:65535] config is not completed netsvr[id:1]\n", "Netusr[USR_X:65535] config is not completed netsvr[id:1]"},
        {kCfg + kSvrA + kSvrB + many_users, -803, "Too many netusrs on netsvr[name:SVR_A id:1]\n", "Too many netusrs on netsvr[name:SVR_A id:1]"},
        {"SVR_CELL_NUM = 0\n" + kCfg, -803, "SVR_CELL_NUM must between 1 and 128!\n", nullptr},
        {"RESVD_LET_PER_CELL = 100\n", -803, "RESVD_LET_PER_CELL must between 128 and 2048!\n", nullptr},
        {kCfg + "[NETSVR]\nNETSVR_ID = 895\n", -803, "NETSVR_ID must between 0 and 894!\n", nullptr},
        {"[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n"
         "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr_b\nNETSVR_ADDR = localhost:5100\n",
         -803, "Netcfg must be localhost when netsvr use localhost\n", "Netcfg must be localhost when netsvr use localhost"},
        {"[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 127.0.0.1:5000\n"
         "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr_b\nNETSVR_ADDR = localhost:5100\n" + kSvrA.substr(0, 0)
             + "[NETSVR]\nNETSVR_ID = 2\nNETSVR_NAME = svr_c\nNETSVR_ADDR = 10.0.0.9:5100\n",
         -803, "Localhost is not allowed when external ip exists\n", "Localhost is not allowed when external ip exists"},
        {"[NETCFG]\nNETSVR_ID = 3\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n"
         "[NETSVR]\nNETSVR_ID = 3\n",
         -11203, "Same NETSVR_ID value: 3!\n", nullptr},
        {kCfg + kSvrA + "[NETSVR]\nNETSVR_NAME = SVR_A\n", -11203, "", nullptr},
        {kCfg + "[NETUSR]\nNETSVR_ADDR = 10.0.0.1:5000\n", -803, "Netusr cannot configure NETSVR_ADDR\n", nullptr},
        {kCfg + kUsrA + kUsrA, -11205, "Configured same NETUSR_ID[10]!\n", nullptr},
        {kCfg + kUsrA + "[NETUSR]\nNETUSR_NAME = USR_A1\n", -11205, "Configured same NETUSR_NAME[USR_A1]!\n", nullptr},
        {kCfg + "[NETUSR]\nNETUSR_ADDR = 10.0.0.1:1/10.0.0.1:2\n", -803,
         "The number of ip:port in NETUSR_ADDR item reach the limit!\n", nullptr},
        {kCfg + "[NETUSR]\nNETUSR_ADDR = 10.0.0.1:1\nNETUSR_ADDR = 10.0.0.1:1\n", -803,
         "Configured same ip:port[10.0.0.1:1]!\n", nullptr},
        {kCfg + "[NETSVR]\nMAL_PORT = 5000\n", -802, "", nullptr},
        {kCfg + "[NETSVR]\nNETSVR_PORT = 5000\n", -802, "", nullptr},
        {kCfg + "[NETSVR]\nNETSVR_ID = 1x\n", -803, "", nullptr},
        {kCfg + kSvrA + "[NETSVR]\nNETSVR_ID = 2\nNETSVR_NAME = 2bad\nNETSVR_ADDR = 10.0.0.3:5200\n", -803,
         "Netsvr name 2BAD is invalid,", "Invalid netsvr subname"},
        {kCfg + kSvrA + "[NETSVR]\nNETSVR_NAME = svr_b\nNETSVR_ADDR = 10.0.0.3:5200\n", -803,
         "Netsvr[SVR_B:65535] config is not completed\n", "Netsvr[SVR_B:65535] config is not completed"},
        {kSvrA + kSvrB, -803, "Netcfg[SVR_B] config is not completed", "Netcfg[SVR_B] config is not completed"},
        {kCfg + kSvrA + kSvrB.substr(0, kSvrB.find("NETSVR_ADDR")) + "NETSVR_ADDR = 10.0.0.3:5200/10.0.0.3:5200\n",
         -803, "Configured same ip:port[10.0.0.3:5200]!\n", nullptr},
    };
    for (const Case& c : cases) {
        // Opened anew for every case, so the count of exactly one line cannot include a message of
        // an earlier case.
        LogCapture log;
        std::string console;
        EXPECT_EQ(init(c.text, &console), c.code) << c.text;
        EXPECT_NE(console.find(c.console), std::string::npos) << c.text << "\n---\n" << console;
        if (c.logged != nullptr) {
            EXPECT_EQ(log.lines_with(c.logged).size(), 1u) << c.logged;
        }
        // A refused file can leave records behind that were read before the error. They must be
        // gone before the next case, where they could cause a duplicate.
        netsvr_cfg_sys_destroy(nullptr);
    }
}

TEST_F(NetsvrTest, SelfIsOptionalOnlyForUsersAndEmptyLists)
{
    std::string console;
    // The name belongs to neither a server nor a user, so reading fails and the record must not
    // count as initialised.
    EXPECT_EQ(init(kCfg + kSvrA + kSvrB + kUsrA, &console, "nobody"), -803);
    EXPECT_NE(console.find("Cannot find self[nobody] in ini file.\n"), std::string::npos) << console;
    EXPECT_EQ(netsvr_cfg_sys_inited(), 0);
    // A user's name: no self, no failure.
    ASSERT_EQ(init(kCfg + kSvrA + kSvrB + kUsrA, nullptr, "usr_a1"), 0);
    EXPECT_EQ(netsvr_cfg_get_self(), nullptr);
    // Preset to 9 so that the 0 below is known to come from the call, which has no self to list
    // users of.
    uint32_t n = 9;
    uint16_t ids[4];
    netsvr_cfg_get_self_svr_uid_arr(&n, ids);
    EXPECT_EQ(n, 0u);
    netsvr_cfg_sys_destroy(nullptr);
    // NETCFG as self needs a server and a user.
    EXPECT_EQ(init(kCfg + kSvrA, &console, "CFG"), -803);
    EXPECT_NE(console.find("Netcfg requires at least one netusr\n"), std::string::npos) << console;
    // The same file with one user added is accepted, so the missing user was the sole reason for
    // the refusal above.
    ASSERT_EQ(init(kCfg + kSvrA + kUsrA, nullptr, "CFG"), 0);
    EXPECT_EQ(netsvr_cfg_self_is_netcfg(), 1);
    // NETCFG may not take an id a server has either: the rewrite puts it
    // first, where the server's line would then be refused.
    netsvr_cfg_sys_destroy(nullptr);
    EXPECT_EQ(init(kSvrA + kSvrB + "[NETCFG]\nNETSVR_ID = 1\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n", &console),
              -11203);
    EXPECT_NE(console.find("Same NETSVR_ID value: 1!\n"), std::string::npos) << console;
}

TEST_F(NetsvrTest, ReadingAgainReplacesTheRecord)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    // No destroy in between: reading itself has to drop the old servers and users, or the ids the
    // two files share would be refused as duplicates.
    ASSERT_EQ(init(kCfg + kSvrA + kSvrB + kUsrA), 0);
    uint32_t n = 0;
    uint16_t ids[8];
    netsvr_cfg_get_site_id_arr(&n, ids);
    // The file has two servers, but SVR_B is self and not listed.
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(netsvr_cfg_find_by_id(3), nullptr);
    EXPECT_EQ(netusr_cfg_find_by_id(30), nullptr);
    // Empties the record but keeps it initialised: the finders answer null while
    // netsvr_cfg_sys_inited still says 1.
    netsvr_cfg_sys_destroy_ex(nullptr);
    EXPECT_EQ(netsvr_cfg_get_netcfg(), nullptr);
    EXPECT_EQ(netsvr_cfg_find_by_id(1), nullptr);
    EXPECT_EQ(netsvr_cfg_sys_inited(), 1);
}

TEST_F(NetsvrTest, WritesTheGoldenTextAndReadsItBack)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    testing::internal::CaptureStderr();
    LogCapture log;
    ASSERT_EQ(netsvr_cfg_sys_write_to_file(&env_, nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.lines_with("netsvr_cfg_sys_write_to_file refresh zqnetsvr.ini").size(), 1u);
    const std::string golden = fixture_text("zqnetsvr_three.golden");
    ASSERT_FALSE(golden.empty());
    const std::string written = read_file(dir_.file("zqnetsvr.ini"));
    EXPECT_EQ(written, golden);
    // Reads the written form back and writes it once more. Equal text shows that nothing is lost
    // on the way and that repeated rewrites do not keep changing the file.
    ASSERT_EQ(init(golden), 0);
    ASSERT_EQ(netsvr_cfg_sys_write_to_file(&env_, nullptr), 0);
    EXPECT_EQ(read_file(dir_.file("zqnetsvr.ini")), golden);
}

// Every step of the rewrite that can be made to fail is tried. The old file must keep its content,
// and no leftover may stay beside it.
TEST_F(NetsvrTest, AFailedRewriteKeepsTheOldFile)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    const std::string before = read_file(dir_.file("zqnetsvr.ini"));
    int which = 0;
    for (RewriteFault fault : rewrite_faults()) {
        SCOPED_TRACE(which++);
        {
            // The inner block ends the fault before the file is read again, so the checks below
            // work on an undisturbed file system.
            ScopedSeam seam;
            fault(seam);
            EXPECT_EQ(netsvr_cfg_sys_write_to_file(&env_, nullptr), -9728);
        }
        EXPECT_EQ(read_file(dir_.file("zqnetsvr.ini")), before);
        EXPECT_EQ(files_beside(dir_.path(), "zqnetsvr.ini"), 0);
    }
}

// The largest network the ids allow: the configuration node (id 0) and
// servers 1 to 894 of 16 users each, the first of them self; the block
// against an encoder written from the layout alone.
TEST_F(NetsvrTest, TheLargestNetworkPacksAsAnIndependentEncoderSays)
{
    // With ids up to 894 and 16 users each, the network has 14,304 users, enough to show a counter
    // or a length that is too small.
    constexpr int kServers = NETSVR_ID_MAX;
    constexpr int kUsers = NETSVR_MAX_USERS;
    const std::string text = largest_network_text(kServers, kUsers);
    std::string console;
    ASSERT_EQ(init(text, &console, "S1"), 0) << console;
    // The script gets nothing but the two counts and builds the same network by itself. Its names
    // and addresses have to follow largest_network_text, so a change in one needs the same change
    // in the other.
    const std::string want = run_command("python3 '" + std::string(ZIZ_FIXTURES) + "/../instcfg/netsvr_block.py' "
                                         + std::to_string(kServers) + " " + std::to_string(kUsers));
    ASSERT_FALSE(want.empty());
    const std::vector<uint8_t> block = pack();
    std::string got;
    got.reserve(block.size() * 2);
    static const char kHex[] = "0123456789abcdef";
    for (uint8_t b : block) {
        got += kHex[b >> 4];
        got += kHex[b & 15];
    }
    // Lengths are compared first for a readable failure. The contents go through EXPECT_TRUE,
    // because EXPECT_EQ would print both very long strings on a mismatch.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // Merged into a fresh record, it packs the same.
    netsvr_cfg_sys_destroy(nullptr);
    // The raw start sets self's name without reading a file. The merge needs that name to
    // recognise which of the received servers is this site.
    netsvr_cfg_sys_init_raw(&env_, "S1");
    int32_t changed = 0;
    ASSERT_EQ(merge(block, &changed), 0);
    EXPECT_EQ(pack(), block);
}

// The block of a NETCFG that is self, typed from the field table.
TEST_F(NetsvrTest, PacksTheConfigurationNodeAloneAsOneRecord)
{
    dir_.write("zqnetsvr.ini", "[NETCFG]\nNETSVR_ID = 0\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n");
    // Record start, reading and self are called one by one here, because the complete start-up
    // refuses a NETCFG as self that has no server and no user.
    netsvr_cfg_sys_init_raw(&env_, "CFG");
    ASSERT_EQ(ini_read_other_info_for_posix_low(&env_, dir_.file("zqnetsvr.ini").c_str(), 29, netsvr_cfg_sys_get()), 0);
    ASSERT_EQ(netsvr_cfg_set_self_cfg_for_netsvr_low("CFG"), 0);
    // The path is part of the block. A short fixed one makes the bytes predictable: length 2, then
    // 2F7A.
    snprintf(netsvr_cfg_sys_get()->path, sizeof netsvr_cfg_sys_get()->path, "/z");
    // Numbers have their low byte first. The block says one record and a path of 2 bytes; then
    // come id 0, the section name and the name with 2-byte lengths, and one address whose port
    // 8813 is 0x1388 = 5000.
    const std::vector<uint8_t> want = hex_bytes("01000000 02000000 2F7A"
                                                "0000 0600 4E4554434647 0300 434647"
                                                "01000000 0800 31302E302E302E31 8813"
                                                "00000000 0000");
    EXPECT_EQ(pack(), want);
}

TEST_F(NetsvrTest, PacksAUserRecordAsTyped)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    uint8_t out[64];
    const netusr_cfg* u = netusr_cfg_find_by_id(20);
    ASSERT_EQ(netusr_cfg_len_calc(u), 31u);
    ASSERT_EQ(netusr_cfg_pack(out, sizeof out, u), 31u);
    // Id 20 is 1400 and port 6000 is 7017. The host length takes one byte here, where a server's
    // address uses two. The sum is 2 + 2 + 6 + 2 + 6 + 2 + 1 + 8 + 2 = 31.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 31),
              hex_bytes("1400 0600 4E4554555352 0600 5553525F4231 0200 08 31302E302E312E32 7017"));
}

TEST_F(NetsvrTest, PackersRefuseWhatDoesNotFitTheirRoom)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    // The block answers -523 with the offset where it was.
    const EncodeInto block = [](uint8_t* buf, uint32_t size) {
        uint32_t offset = 0;
        const int32_t rc = netsvr_cfg_sys_pack(buf, size, &offset);
        // A refusal must leave the offset alone, so a caller can try again with a larger buffer.
        // The wrapper then answers 0, as the server and user packers do.
        EXPECT_TRUE(rc == 0 || (rc == -523 && offset == 0)) << rc;
        return rc == 0 ? offset : 0;
    };
    const netsvr_cfg* svr_b = netsvr_cfg_find_by_id(2);
    const netusr_cfg* usr_b1 = netusr_cfg_find_by_id(20);
    ASSERT_NE(svr_b, nullptr);
    ASSERT_NE(usr_b1, nullptr);
    const struct {
        const char* what;
        EncodeInto encode;
        uint32_t length;
    } cases[] = {
        {"the block", block, netsvr_cfg_sys_len_calc()},
        {"a server with two users",
         [svr_b](uint8_t* buf, uint32_t size) { return netsvr_cfg_pack(buf, size, svr_b); },
         netsvr_cfg_len_calc(svr_b)},
        {"a user", [usr_b1](uint8_t* buf, uint32_t size) { return netusr_cfg_pack(buf, size, usr_b1); },
         netusr_cfg_len_calc(usr_b1)},
    };
    for (const auto& c : cases) {
        // Packed with 64 bytes to spare, the image shows the true length. It has to equal the
        // calculated one, since callers size their buffers by that.
        const std::vector<uint8_t> image = encode_ample(c.encode, c.length + 64);
        EXPECT_EQ(image.size(), c.length) << c.what;
        expect_exact_room(c.what, c.encode, image);
    }
    EXPECT_EQ(encode_ample(block, netsvr_cfg_sys_len_calc()), pack());

    // At an offset, the size counts from the buffer's start; a name that
    // grew after the block was measured does not pass its end.
    const uint32_t measured = netsvr_cfg_sys_len_calc();
    // From offset 3 the block needs measured + 3 bytes, so this is one too few. Measuring the room
    // from the offset instead of the start would let it pass and overrun the buffer.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[measured + 2]);
    uint32_t offset = 3;
    EXPECT_EQ(netsvr_cfg_sys_pack(buf.get(), measured + 2, &offset), -523);
    EXPECT_EQ(offset, 3u);
    // SVR_C has 5 characters and the new name 12, so the block is 7 bytes longer than measured.
    snprintf(netsvr_cfg_find_by_id(3)->name, sizeof netsvr_cfg_find_by_id(3)->name, "svr_c_longer");
    offset = 0;
    EXPECT_EQ(netsvr_cfg_sys_pack(buf.get(), measured, &offset), -523);
    EXPECT_EQ(offset, 0u);
}

TEST_F(NetsvrTest, APackedBlockMergesIntoAFreshRecordUnchanged)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    const std::vector<uint8_t> block = pack();
    // NETCFG, self and the two listed servers.
    EXPECT_EQ(block[0], 4);
    // Kept because destroying the record loses it, and pack writes the record's own path into the
    // block.
    const std::string path = netsvr_cfg_sys_get()->path;
    const std::string before = text();
    netsvr_cfg_sys_destroy(nullptr);
    netsvr_cfg_sys_init_raw(&env_, "SVR_B");
    // The fresh record has to carry the sender's path before the two blocks can be equal byte for
    // byte.
    snprintf(netsvr_cfg_sys_get()->path, sizeof netsvr_cfg_sys_get()->path, "%s", path.c_str());
    int32_t changed = 0;
    ASSERT_EQ(merge(block, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(pack(), block);
    ASSERT_NE(netsvr_cfg_get_self(), nullptr);
    // Self was known by name alone until the merge. Here it has become a full record with its id
    // and users.
    EXPECT_STREQ(netsvr_cfg_get_self()->name, "SVR_B");
    EXPECT_EQ(netusr_cfg_find_id_by_name("usr_c1", nullptr), 30);
    // The globals do not travel.
    EXPECT_EQ(text(), before.substr(before.find("\n[NETCFG]")));
    // The same block again changes nothing.
    ASSERT_EQ(merge(block, &changed), 0);
    // changed still held 1 from the first merge, so the 0 was written by this one.
    EXPECT_EQ(changed, 0);
}

TEST_F(NetsvrTest, MergingChangesAddressesQuietlyAndDropsMissingServers)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    const std::vector<uint8_t> full = pack();
    // Only an address differs: applied, not a change.
    netsvr_cfg* a = netsvr_cfg_find_by_id(1);
    // Edits the live record behind the block's back. The block still has the old address, so the
    // next merge has something to put back.
    snprintf(a->hosts[0], sizeof a->hosts[0], "10.9.9.9");
    netusr_cfg* u = netusr_cfg_find_by_id(20);
    snprintf(u->host, sizeof u->host, "10.0.1.222");
    // Neither 0 nor 1, so the check below shows that the merge sets the value even when it finds
    // no change.
    int32_t changed = 7;
    ASSERT_EQ(merge(full, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_STREQ(netsvr_cfg_find_by_id(1)->hosts[0], "10.0.0.2");
    EXPECT_STREQ(netusr_cfg_find_by_id(20)->host, "10.0.1.2");
    // A block without SVR_C and its user.
    std::string three = fixture_text("zqnetsvr_three.ini");
    // Removes the section by its exact length, blank line included, so this string must match the
    // fixture character by character.
    three.erase(three.find("[NETSVR]\nNETSVR_ID = 3"), std::string("[NETSVR]\nNETSVR_ID = 3\nNETSVR_NAME = svr_c\nNETSVR_ADDR = 10.0.0.5:5300\n\n").size());
    // Cuts from here to the end of the text, which requires the user of server 3 to be the last
    // section of the fixture.
    three.erase(three.find("[NETUSR]\nNETSVR_ID = 3"));
    ASSERT_EQ(init(three), 0);
    const std::vector<uint8_t> fewer = pack();
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    ASSERT_EQ(merge(fewer, &changed), 0);
    EXPECT_EQ(changed, 1);
    // A server the block does not name is removed together with its users, and must vanish from
    // the look-up by id as well as from the one by name.
    EXPECT_EQ(netsvr_cfg_find_by_id(3), nullptr);
    EXPECT_EQ(netusr_cfg_find_by_id(30), nullptr);
    EXPECT_EQ(netsvr_cfg_find_by_name("svr_c"), nullptr);
    EXPECT_EQ(pack(), fewer);
    // A renamed user is a change.
    ASSERT_EQ(merge(full, &changed), 0);
    EXPECT_EQ(changed, 1);
    // Looked up again because reading the file and merging have replaced the records since; the
    // pointer from above must not be used any more.
    u = netusr_cfg_find_by_id(21);
    netsvr_cfg_sys_enter();
    // The name is the key under which the user is found. It has to be unlinked under the old name
    // and linked under the new one, with the lock held so that no other session searches in
    // between.
    ziz_instcfg::netusr_unlink_name(u);
    snprintf(u->name, sizeof u->name, "OTHER");
    ziz_instcfg::netusr_link_name(u);
    netsvr_cfg_sys_exit();
    ASSERT_EQ(merge(full, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(netusr_cfg_find_id_by_name("usr_b2", nullptr), 21);
    // Taking the received name also means leaving the look-up under the old one. Otherwise a user
    // could still be found by a name it no longer has.
    EXPECT_EQ(netusr_cfg_find_id_by_name("other", nullptr), NETSVR_NO_ID);
}

TEST_F(NetsvrTest, ABlockFromAnotherNodeReplacesTheConfigurationNode)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    std::vector<uint8_t> block = pack();
    // Reads just the low byte of the path length, which is enough as long as the test folder's
    // path stays below 256 bytes.
    const size_t path_len = block[4];
    // The first record follows the 8 header bytes and the path, and begins with its id.
    block[8 + path_len] = 9; // NETCFG's id 0 becomes 9
    int32_t changed = 0;
    ASSERT_EQ(merge(block, &changed), 0);
    EXPECT_EQ(changed, 1);
    ASSERT_NE(netsvr_cfg_get_netcfg(), nullptr);
    EXPECT_EQ(netsvr_cfg_get_netcfg_site_id(), 9);
    EXPECT_EQ(netsvr_cfg_find_by_id(0), nullptr);
    // The name stayed the same while the id changed, so the name look-up must lead to the new node
    // and not to the one it replaced.
    EXPECT_EQ(netsvr_cfg_find_by_name("cfg"), netsvr_cfg_get_netcfg());
}

// The sender gives this site's server another id: self follows the name,
// the old record leaves with the servers not received.
TEST_F(NetsvrTest, SelfFollowsItsNameToANewId)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    std::vector<uint8_t> block = pack();
    // Skips the header, the path and the configuration node with its two addresses of 8 and 7
    // characters. The check that follows finds id 2 there and would catch a fixture whose lengths
    // have changed.
    const size_t self_at = 8 + block[4] + 16 + 6 + 3 + (8 + 4) + (7 + 4) + 4;
    ASSERT_EQ(block[self_at], 2);
    block[self_at] = 7;
    int32_t changed = 0;
    ASSERT_EQ(merge(block, &changed), 0);
    EXPECT_EQ(changed, 1);
    ASSERT_NE(netsvr_cfg_get_self(), nullptr);
    EXPECT_EQ(netsvr_cfg_get_self()->id, 7);
    EXPECT_EQ(netsvr_cfg_find_by_id(2), nullptr);
    uint32_t n = 0;
    uint16_t ids[8];
    netsvr_cfg_get_site_id_arr(&n, ids);
    // Servers 1 and 3. The new self with id 7 has to stay out of the list, and the old record with
    // id 2 must not have slipped into it.
    EXPECT_EQ(n, 2u);
    // The same block again finds self under id 7 already. If self were still tied to the old id,
    // every merge would report a change.
    ASSERT_EQ(merge(block, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(pack(), block);
}

/* Every os_malloc block checked while it lives, so that the reserved
   byte count tells what is still held. */
class NetsvrCheckedMemory {
public:
    // The flag is process-wide, so its former value is kept and put back when the object goes,
    // also when an ASSERT leaves the test early.
    NetsvrCheckedMemory() : saved_(global_os_var.mem_check) { global_os_var.mem_check = 1; }
    ~NetsvrCheckedMemory() { global_os_var.mem_check = saved_; }
    // A copy would put the saved value back a second time, possibly after somebody else has set
    // the flag.
    NetsvrCheckedMemory(const NetsvrCheckedMemory&) = delete;
    NetsvrCheckedMemory& operator=(const NetsvrCheckedMemory&) = delete;

private:
    int32_t saved_;
};

// A sender whose configuration node has the id of self of kCfg + kSvrA +
// kSvrB, and whose server of self's name has the node's id there.
const std::string kSelfOnTheNodeSender = "[NETCFG]\nNETSVR_ID = 2\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.1:5000\n"
                                         "[NETSVR]\nNETSVR_ID = 0\nNETSVR_NAME = svr_b\nNETSVR_ADDR = 10.0.0.3:5200\n"
                                         + kSvrA + kUsrA;

// The sender's configuration node carries this site's id and one of its
// servers the id of this site's node under this site's name: the records
// merge by id, so self moves to the node and the former self must go back
// to the list, where the end of the record finds and frees it.
TEST_F(NetsvrTest, SelfMovingToTheConfigurationNodeKeepsTheFormerSelf)
{
    // Built before the byte count is taken. The sender's record is gone by then, so the two
    // measurements enclose just the receiving record.
    const std::vector<uint8_t> block = block_of(kSelfOnTheNodeSender);
    NetsvrCheckedMemory checked;
    const int64_t before = os_mem_reserved_size();
    ASSERT_NO_FATAL_FAILURE(read_then_merge(kCfg + kSvrA + kSvrB + kUsrA, block));
    EXPECT_EQ(netsvr_cfg_self_is_netcfg(), 1);
    uint32_t n = 0;
    uint16_t ids[8];
    netsvr_cfg_get_site_id_arr(&n, ids);
    // Id 0 stays the configuration node and is now self by its name. Id 2, the former self,
    // carries the sender's cfg data and stands in the list beside server 1.
    EXPECT_EQ(std::vector<uint16_t>(ids, ids + n), (std::vector<uint16_t>{1, 2}));
    netsvr_cfg_sys_destroy(nullptr);
    // A record that is in no list and is neither self nor the node would not be freed by the
    // destroy, and would show here as bytes still held.
    EXPECT_EQ(os_mem_reserved_size(), before);
}

/* Self on the configuration node leaves it again with a later block: the
   node stays the node and in no list, self is the record the block names,
   and the end of the record frees each record once. */
TEST_F(NetsvrTest, SelfLeavingTheConfigurationNodeLeavesTheNodeOutOfTheList)
{
    // The same two servers with their ids exchanged, then svr_b under an unused id, and a node
    // with another id. Together they lead self from the node to a record that is listed, one that
    // is new, or one beside a new node.
    const std::string svr_b_at_1 = "[NETSVR]\nNETSVR_ID = 1\nNETSVR_NAME = svr_b\nNETSVR_ADDR = 10.0.0.3:5200\n";
    const std::string svr_a_at_2 = "[NETSVR]\nNETSVR_ID = 2\nNETSVR_NAME = svr_a\nNETSVR_ADDR = 10.0.0.2:5100\n";
    const std::string svr_b_at_7 = "[NETSVR]\nNETSVR_ID = 7\nNETSVR_NAME = svr_b\nNETSVR_ADDR = 10.0.0.7:5700\n";
    const std::string cfg_at_9 = "[NETCFG]\nNETSVR_ID = 9\nNETSVR_NAME = cfg\nNETSVR_ADDR = 10.0.0.9:5900\n";
    // cfg_id and self_id are the ids expected after the second block; servers is the list without
    // self and without the node. In the second case ids 1 and 2 are both listed when self leaves
    // the node: self takes id 1 out, and 2 alone remains.
    struct Case {
        const char* what;
        std::string second;  // the file of the second block's sender
        uint16_t cfg_id;
        uint16_t self_id;
        std::vector<uint16_t> servers;
        std::vector<uint16_t> gone;  // ids no record has any more
    } cases[] = {
        {"back to its own id", kCfg + kSvrA + kSvrB + kUsrA, 0, 2, {1}, {}},
        {"to a listed server", kCfg + svr_b_at_1 + svr_a_at_2 + user_of(2, 10), 0, 1, {2}, {}},
        {"to an id of its own", kCfg + kSvrA + svr_b_at_7 + kUsrA, 0, 7, {1}, {2}},
        {"the node itself replaced", cfg_at_9 + kSvrA + kSvrB + kUsrA, 9, 2, {1}, {0}},
    };
    // The first block makes self the configuration node, as above.
    const std::vector<uint8_t> first = block_of(kSelfOnTheNodeSender);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made before the receiving record is read, as there is just one record and block_of
        // destroys it at the end.
        const std::vector<uint8_t> second = block_of(c.second);
        NetsvrCheckedMemory checked;
        const int64_t before = os_mem_reserved_size();
        ASSERT_NO_FATAL_FAILURE(read_then_merge(kCfg + kSvrA + kSvrB + kUsrA, first));
        // Without this starting point the second block would not take self off the node, and the
        // case would test nothing.
        ASSERT_EQ(netsvr_cfg_self_is_netcfg(), 1);
        int32_t changed = 0;
        ASSERT_EQ(merge(second, &changed), 0);
        EXPECT_EQ(changed, 1);

        EXPECT_EQ(netsvr_cfg_self_is_netcfg(), 0);
        EXPECT_EQ(netsvr_cfg_get_netcfg_site_id(), c.cfg_id);
        ASSERT_NE(netsvr_cfg_get_self(), nullptr);
        EXPECT_EQ(netsvr_cfg_get_self()->id, c.self_id);
        // By name and by id the search must end at the same object. A leftover record called
        // svr_b, such as the former node, would be found here instead.
        EXPECT_EQ(netsvr_cfg_find_by_name("svr_b"), netsvr_cfg_get_self());
        EXPECT_EQ(netsvr_cfg_find_by_id(c.self_id), netsvr_cfg_get_self());
        EXPECT_EQ(netsvr_cfg_find_by_id(c.cfg_id), netsvr_cfg_get_netcfg());
        for (uint16_t id : c.gone)
            EXPECT_EQ(netsvr_cfg_find_by_id(id), nullptr) << id;
        uint32_t n = 0;
        uint16_t ids[NETSVR_MAX_SERVERS];
        netsvr_cfg_get_site_id_arr(&n, ids);
        // The count is capped at the array's size, so a wrong count gives a mismatch and not a
        // read past the array.
        EXPECT_EQ(std::vector<uint16_t>(ids, ids + std::min<uint32_t>(n, NETSVR_MAX_SERVERS)), c.servers);
        // The stored count must agree with the list. A node or self put into the list by mistake
        // would make it too large.
        EXPECT_EQ(netsvr_cfg_sys_get()->n_svr, c.servers.size());
        // What this site would send on is what it received.
        EXPECT_EQ(pack(), second);
        netsvr_cfg_sys_destroy(nullptr);
        EXPECT_EQ(os_mem_reserved_size(), before);
    }
}

// One valid block is damaged in many ways. Every refusal must answer -6006 and leave the record so
// that it packs to the same bytes, which also gives the next block the same starting point.
TEST_F(NetsvrTest, BlocksTheRecordCannotHoldChangeNothing)
{
    ASSERT_EQ(init(fixture_text("zqnetsvr_three.ini")), 0);
    const std::vector<uint8_t> good = pack();
    const size_t path_len = good[4];
    const size_t first = 8 + path_len; // the NETCFG record
    // Overwrites bytes in a copy and keeps the length, so a refusal comes from the changed value
    // and not from a short block.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The second server record: self, id 2, after NETCFG's 16 + 6 + 3 + 12 + 12 + 4 bytes.
    const size_t self_at = first + 16 + 6 + 3 + (8 + 4) + (7 + 4) + 4;
    ASSERT_EQ(good[self_at], 2);
    std::vector<std::vector<uint8_t>> bad = {
        with(0, {0x02, 0x04, 0, 0}),             // R over 1,025
        with(4, {0x01, 0x01, 0, 0}),             // L 257
        with(first, {0x7F, 0x03}),               // id 895
        with(first + 2, {0x81, 0}),              // S 129
        with(first + 16 + 6 + 3 - 12, {5, 0, 0, 0}), // A 5
        with(self_at, {1, 0}),                   // a second server id 1
        with(self_at + 7, {'C', 'F', 'G'}),      // self's section NETCFG: a second node
        with(first + 7, {'S', 'V', 'R'}),        // no node first
    };
    // Adds the block cut off after 0, 7, 14 and so on bytes. The cuts fall into headers, lengths,
    // names and addresses, and the first one is an empty block.
    for (size_t cut = 0; cut < good.size(); cut += 7)
        bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    for (const auto& b : bad) {
        // A refusal has to write changed as well: 5 must become 0, so a caller that looks at the
        // flag alone does not act on a refused block.
        int32_t changed = 5;
        EXPECT_EQ(merge(b, &changed), -6006) << b.size();
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(pack(), good);
    }
}

} // namespace
} // namespace ziz_test
