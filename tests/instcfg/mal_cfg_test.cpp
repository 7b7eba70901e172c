/* The MAL link file: reading into the process-wide record and into a
   caller's record, the key rules, the look-ups, and validation with its
   console, error-buffer and event-log texts. */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ini_para_no.h"
#include "test_paths.h"
#include "instcfg/mal_cfg.h"
#include "log_capture.h"
#include "mal_fixture.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/other_ini_read.h"
#include "temp_dir.h"

namespace ziz_test {
namespace {

// Start-up reading fills the process-wide record, so each call of init replaces what the one
// before left. Tests that must not touch it use OwnRecord and call the reader directly.
class MalTest : public MalRecordTest {
protected:
    /* Start-up reading of the text with check-self on; the console and the
       error buffer come back. */
    int32_t init(const std::string& text, std::string* console = nullptr, std::string* buffer = nullptr,
                 int32_t check_self = 1)
    {
        const std::string path = dir_.write("zqmal.ini", text);
        // The buffer starts empty, so a caller can tell an untouched buffer from one with a
        // message.
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        testing::internal::CaptureStderr();
        const int32_t rc = mal_cfg_sys_init(&env_, path.c_str(), check_self, err);
        // Fetching the output also ends the capture. Nothing may return between the two calls, or
        // the next capture would begin while this one is still open.
        const std::string out = testing::internal::GetCapturedStderr();
        if (console != nullptr)
            *console = out;
        if (buffer != nullptr)
            *buffer = err;
        return rc;
    }
};

// A self site that passes every rule, to put other sites beside.
const std::string kSelf = "[mal_a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5400\n";

TEST_F(MalTest, ReadsThreeSitesAndAnswersEveryLookup)
{
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    ASSERT_EQ(mal_cfg_sys_init(&env_, fixture_path("zqmal_three.ini").c_str(), 1, err), 0) << err;
    ASSERT_EQ(mal_cfg_get_n_site(), 3);
    const mal_cfg* a = mal_cfg_get_by_seqno(0);
    const mal_cfg* b = mal_cfg_get_by_seqno(1);
    const mal_cfg* c = mal_cfg_get_by_seqno(2);
    ASSERT_NE(c, nullptr);
    // Sequence numbers run from 0 to the number of sites less one, and one past the end gives null
    // rather than an error code.
    EXPECT_EQ(mal_cfg_get_by_seqno(3), nullptr);
    EXPECT_STREQ(a->name, "MAL_A");
    EXPECT_STREQ(a->inst_name, "ZQ_A");
    EXPECT_EQ(a->mal_port, 5120);
    EXPECT_STREQ(b->mal_host, "fe80::1");
    EXPECT_EQ(b->mal_port, 4096);
    // A site with an instance port but no instance host serves on its MAL host.
    EXPECT_STREQ(b->inst_host, "fe80::1");
    EXPECT_STREQ(c->inst_host, "");
    EXPECT_EQ(c->dw_port, 5300);

    EXPECT_EQ(mal_cfg_get_self(), a);
    EXPECT_EQ(mal_cfg_get_self_seqno(), 0);
    EXPECT_STREQ(mal_cfg_get_self_inst_name(), "ZQ_A");
    EXPECT_EQ(mal_cfg_get_check_interval(), 3u);
    EXPECT_EQ(mal_cfg_get_combin_buf_size(), 128u);
    EXPECT_EQ(mal_cfg_get_send_threshold(), 2048u);
    EXPECT_EQ(mal_cfg_sys_get_magic_flag(), 0u);

    EXPECT_EQ(mal_cfg_get_seqno_by_inst_name("zq_b"), 1);
    // The look-ups do not agree on how they say not found: this one and the one by MAL address
    // answer -1, the one by instance address answers 65535. Callers have to test for the right
    // one.
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_name("ZQ_X"), -1);
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_info("10.0.0.1", 5236), 0);
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_info("FE80::1", 5237), 1);
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_info("10.0.0.1", 5237), 65535);
    EXPECT_EQ(mal_cfg_get_seqno_by_mal_info("10.0.0.3", 5120), 2);
    EXPECT_EQ(mal_cfg_get_seqno_by_mal_info("10.0.0.3", 5121), -1);
    // A null record stands for the process-wide one, and the name is matched without regard to
    // case.
    EXPECT_EQ(mal_cfg_sys_find_mal(nullptr, "Mal_C"), c);
    EXPECT_EQ(mal_cfg_sys_find_inst(nullptr, nullptr), nullptr);
    // An empty host never matches, although site 2 has an empty instance host of its own.
    EXPECT_EQ(mal_cfg_sys_find_inst_host_port("", 0), nullptr);
    EXPECT_STREQ(mal_cfg_get_inst_name_by_site(2), "ZQ_C");
    EXPECT_EQ(mal_cfg_get_inst_name_by_site(3), nullptr);
    EXPECT_EQ(mal_cfg_on_one_site(0, 1), 0);
    EXPECT_EQ(mal_cfg_on_one_site(0, 0), 1);
    // Number 3 does not exist here, and an unknown site is on one site with nobody.
    EXPECT_EQ(mal_cfg_on_one_site(0, 3), 0);
    // The answer is 1 for equal and 0 for different, the opposite of strcmp.
    EXPECT_EQ(mal_cfg_cmp(a, a), 1);
    EXPECT_EQ(mal_cfg_cmp(a, b), 0);

    // The outputs start with values that are not empty, so the checks below can tell a cleared
    // field from one that was left alone.
    uint16_t port = 1;
    uint16_t magic = 1;
    char host[MAL_CFG_HOST_MAX + 1] = "x";
    char inst_host[MAL_CFG_HOST_MAX + 1] = "x";
    mal_cfg_get_info_by_seqno(1, &port, host, inst_host, &magic);
    EXPECT_EQ(port, 4096);
    EXPECT_STREQ(host, "fe80::1");
    EXPECT_STREQ(inst_host, "fe80::1");
    // An unknown number does not leave the outputs as they were: the port becomes 0 and the host
    // empty, so values of site 1 cannot be mistaken for an answer.
    mal_cfg_get_info_by_seqno(7, &port, host, inst_host, &magic);
    EXPECT_EQ(port, 0);
    EXPECT_STREQ(host, "");

    // Without self the own site 0 is left out. All three sites have a MAL host and port, so asking
    // only for reachable ones drops none; the next test covers that.
    struct {
        int32_t reachable, self;
        std::vector<uint16_t> want;
    } arrays[] = {{0, 0, {1, 2}}, {0, 1, {0, 1, 2}}, {1, 1, {0, 1, 2}}};
    for (const auto& t : arrays) {
        uint16_t arr[3] = {9, 9, 9};
        uint16_t n = 0;
        ASSERT_EQ(mal_cfg_get_site_arr(t.reachable, t.self, 3, &n, arr), 0);
        // Only the first n entries are compared, so the 9s left behind them do not matter.
        EXPECT_EQ(std::vector<uint16_t>(arr, arr + n), t.want);
    }
    const uint16_t list[] = {2, 0};
    // The length comes first and the wanted site last: site 0 stands at position 1 of the list. A
    // length of 0 finds nothing and gives 65535.
    EXPECT_EQ(mal_cfg_find_pos_by_site(2, list, 0), 1);
    EXPECT_EQ(mal_cfg_find_pos_by_site(0, list, 2), 65535);
}

TEST_F(MalTest, SiteArrayTooShortWritesNothing)
{
    // Four sites are set up for an array of three, and only the first has a MAL host and port.
    ASSERT_EQ(init(kSelf + "[b]\nMAL_INST_NAME = B\n[c]\nMAL_INST_NAME = C\n[d]\nMAL_INST_NAME = D\n"), 0);
    uint16_t arr[3] = {7, 7, 7};
    uint16_t n = 7;
    // The count is checked against the capacity before anything is stored, so on -523 both the
    // counter and the array keep their 7s. A caller must not read the counter after a failure.
    EXPECT_EQ(mal_cfg_get_site_arr(0, 1, 3, &n, arr), -523);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(arr[0], 7);
    // Sites without MAL host or port are left out when only reachable ones are asked for.
    uint16_t all[4] = {};
    ASSERT_EQ(mal_cfg_get_site_arr(1, 1, 4, &n, all), 0);
    EXPECT_EQ(n, 1);
}

/* Reading into a caller's record: the process-wide one is untouched. */
struct OwnRecord {
    // The record is kept on the heap because it has room for 2,048 sites, too much to put on the
    // stack lightly.
    std::unique_ptr<mal_cfg_sys> rec = std::make_unique<mal_cfg_sys>();
};

TEST_F(MalTest, KeyRulesOfTheReader)
{
    const std::string long_host(65, 'h');
    // Global keys may stand before the first section, but a site key there gives -104. Port 0
    // counts as not set and passes, while 80, a negative number, a leading zero and a number too
    // large are refused. Section and instance names clash without regard to case, which gives
    // -801. Keys that do not belong in this file give -802.
    struct Case {
        std::string text;
        int32_t code;
        const char* console; // a part of what the console shows
    } cases[] = {
        {"MAL_HOST = 10.0.0.1\n", -104,
         "Invalid [mal_name] or the file contains unrecognized characters in ["},
        {"MAL_CHECK_INTERVAL = 2\n", 0, ""},
        {"[a]\nMAL_PORT = 0\n", 0, ""},
        {"[a]\nMAL_PORT = 80\n", -803, "Value of [MAL_PORT] is invalid in ["},
        {"[a]\nMAL_PORT = -1\n", -803, "Value of [MAL_PORT] is invalid"},
        {"[a]\nMAL_PORT = 08\n", -803, "Value of [MAL_PORT] is invalid"},
        {"[a]\nMAL_PORT = 99999999999999999999\n", -803, "Value of [MAL_PORT] is invalid"},
        {"[a]\nMAL_LINK_MAGIC = 65535\n", -803, "Value of [MAL_LINK_MAGIC] is invalid"},
        {"[a]\nMAL_HOST = " + long_host + "\n", -803, "Value of [MAL_HOST] is invalid"},
        {"[a]\nMAL_INST_NAME = " + std::string(129, 'n') + "\n", -803, "Value of [MAL_INST_NAME]"},
        {"[mal_a]\n[MAL_A]\n", -801, "[MAL_A] is duplicated in "},
        {"[a]\nMAL_INST_NAME = x\n[b]\nMAL_INST_NAME = X\n", -801, "MAL_INST_NAME:[X] is duplicated in ["},
        {"[a]\nARCH_TYPE = LOCAL\n", -802, "Value of [ARCH_TYPE] is invalid"},
        {"[a]\nNO_SUCH_KEY = 1\n", -802, "Value of [NO_SUCH_KEY] is invalid"},
        // Another file's integer key has its value tested first.
        {"[a]\nARCH_FILE_SIZE = 1\n", -803, "Value of [ARCH_FILE_SIZE] is invalid"},
        {"[a]\nARCH_FILE_SIZE = 100\n", -802, "Value of [ARCH_FILE_SIZE] is invalid"},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps the sites of one text from clashing with those of the
        // next.
        OwnRecord own;
        const std::string path = dir_.write("rules.ini", c.text);
        testing::internal::CaptureStderr();
        const int32_t rc = ini_read_other_info_for_posix_low(&env_, path.c_str(), 1, own.rec.get());
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.code) << c.text;
        EXPECT_NE(out.find(c.console), std::string::npos) << c.text << out;
    }
    // Every case above read into its own record, so the process-wide one must still have no site.
    EXPECT_EQ(mal_cfg_get_n_site(), 0);
}

TEST_F(MalTest, StoredValuesOfTheGlobalKeys)
{
    // An interval of 1 is raised to 3 and 4 is kept, but 0 stays 0. A combining buffer of 100 is
    // raised to 128. With RDMA on, the buffer is 0 whichever of the two keys comes first, so the
    // rule cannot depend on the order of lines.
    struct Case {
        const char* text;
        uint32_t check_interval, combin;
    } cases[] = {
        {"MAL_CHECK_INTERVAL = 1\n", 3, 0},
        {"MAL_CHECK_INTERVAL = 0\n", 0, 0},
        {"MAL_CHECK_INTERVAL = 4\n", 4, 0},
        {"MAL_COMBIN_BUF_SIZE = 100\n", 0, 128},
        {"MAL_COMBIN_BUF_SIZE = 128\n", 0, 128},
        {"MAL_COMBIN_BUF_SIZE = 100\nMAL_USE_RDMA = 1\n", 0, 0},
        {"MAL_USE_RDMA = 1\nMAL_COMBIN_BUF_SIZE = 100\n", 0, 0},
        {"MAL_USE_RDMA = 0\nMAL_COMBIN_BUF_SIZE = 4096\n", 0, 4096},
    };
    for (const Case& c : cases) {
        OwnRecord own;
        const std::string path = dir_.write("globals.ini", c.text);
        ASSERT_EQ(ini_read_other_info_for_posix_low(&env_, path.c_str(), 1, own.rec.get()), 0) << c.text;
        // A key the text does not set is expected as 0, because the record starts zeroed and the
        // reader puts no default in.
        EXPECT_EQ(own.rec->check_interval, c.check_interval) << c.text;
        EXPECT_EQ(own.rec->combin_buf_size, c.combin) << c.text;
    }
    OwnRecord own;
    const std::string path = dir_.write("hosts.ini", "MAL_CHECK_IP = [fe80::2]\n[a]\nMAL_HOST = [10.0.0.1]\n"
                                                      "MAL_INST_HOST = [::1]\n");
    ASSERT_EQ(ini_read_other_info_for_posix_low(&env_, path.c_str(), 1, own.rec.get()), 0);
    // Square brackets are taken off when they enclose an IPv6 address, for the check address as
    // well as for the host of a site.
    EXPECT_STREQ(own.rec->check_ip, "fe80::2");
    EXPECT_STREQ(own.rec->sites[0].mal_host, "[10.0.0.1]"); // no IPv6 address: kept as written
    EXPECT_STREQ(own.rec->sites[0].inst_host, "::1");
}

TEST_F(MalTest, SectionsBeyondTheRecordAreRefused)
{
    std::string text;
    for (int i = 0; i <= MAL_CFG_MAX_SITES; i++)
        text += "[s" + std::to_string(i) + "]\n";
    OwnRecord own;
    const std::string path = dir_.write("many.ini", text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini_read_other_info_for_posix_low(&env_, path.c_str(), 1, own.rec.get()), -860);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("error in line 2049, code(-860)"), std::string::npos) << out;
    // The sites read before the refusal stay in the caller's record. The reader does not empty it;
    // the start-up function does that for the process-wide one.
    EXPECT_EQ(own.rec->n_site, MAL_CFG_MAX_SITES);
}

TEST_F(MalTest, StartUpWithoutAFile)
{
    const std::string missing = dir_.file("none.ini");
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    testing::internal::CaptureStderr();
    // A missing file is an error only while MAL_INI is on; with the setting at 0 the same call
    // succeeds and leaves no site.
    EXPECT_EQ(mal_cfg_sys_init(&env_, missing.c_str(), 0, err), -994);
    set_live(INI_PARA_MAL_INI, 0);
    EXPECT_EQ(mal_cfg_sys_init(&env_, missing.c_str(), 0, err), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mal_cfg_get_n_site(), 0);
    // Only global keys: no site.
    EXPECT_EQ(init("MAL_LOGIN_TIMEOUT = 20\n", nullptr, nullptr, 0), 0);
    EXPECT_EQ(mal_cfg_get_login_timeout(), 20u);
    // The same text that passed with MAL_INI at 0 is refused once it is on, because at least one
    // site is then required.
    set_live(INI_PARA_MAL_INI, 1);
    std::string console;
    EXPECT_EQ(init("MAL_LOGIN_TIMEOUT = 20\n", &console, nullptr, 0), -9501);
    EXPECT_NE(console.find("no mal configured in "), std::string::npos);
    // A bad line: the list is emptied and the reader's failure answers -994.
    EXPECT_EQ(init(kSelf + "MAL_PORT = 1\n", &console), -994);
    EXPECT_NE(console.find("error in line 5, code(-803)"), std::string::npos) << console;
    EXPECT_EQ(mal_cfg_get_n_site(), 0);
}

TEST_F(MalTest, ValidationRulesWithTheirTexts)
{
    // Ports of different kinds clash as well when the host is the same: the MAL port of one site
    // and the data-watch port of another are both 5400 in the first case. The buffer text is
    // mostly the console text without the file name, and where the file name follows, only the
    // part before it is listed.
    struct Case {
        std::string text;
        int32_t code;
        const char* console;
        const char* buffer;
    } cases[] = {
        {kSelf + "[b]\nMAL_INST_NAME = B\nMAL_HOST = 10.0.0.1\nMAL_DW_PORT = 5400\n", -803,
         "mal_name 'MAL_A' and mal_name 'B' have same ip and mal_port:5400 in mal_name 'MAL_A' is same "
         "to port 5400 in mal_name 'B' in ",
         "mal_name 'MAL_A' and mal_name 'B' have same ip and mal_port:5400"},
        // The same ports on another host are no clash.
        {kSelf + "[b]\nMAL_INST_NAME = B\nMAL_HOST = 10.0.0.2\nMAL_DW_PORT = 5400\n", 0, "", ""},
        {kSelf + "[b]\nMAL_INST_NAME = B\nMAL_HOST = [::1]\n", -2158, "can't use special ip address: ::1\n",
         "can't use special ip address: ::1"},
        {kSelf + "[b]\nMAL_INST_NAME = B\nMAL_INST_HOST = 127.0.0.1\n", -2158,
         "can't use special ip address: 127.0.0.1\n", "can't use special ip address: 127.0.0.1"},
        {"[b]\nMAL_INST_NAME = B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n", -9501,
         "self instance(ZQ_A) not found in ", "self instance(ZQ_A) not found"},
        {"[a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\n", -9501,
         "self instance(ZQ_A) not configured MAL_HOST or MAL_PORT in ",
         "self instance(ZQ_A) not configured MAL_HOST or MAL_PORT"},
        {kSelf + "MAL_INST_HOST = 10.0.0.1\nMAL_INST_PORT = 5237\n", -803,
         "MAL_A mal_inst_port[5237] in ", "MAL_A mal_inst_port[5237] in "},
        {kSelf + "MAL_INST_HOST = 10.0.0.1\nMAL_INST_PORT = 5236\n", 0, "", ""},
        {"[a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5236\n", -803,
         "cannot be same with instance port_num[5236] in zq.ini\n", "A mal_port[5236] in "},
        {kSelf + "[b]\nMAL_HOST = 10.0.0.2\n", -803, "MAL_INST_NAME not configured in B\n",
         "MAL_INST_NAME not configured in B"},
        {kSelf + "[b]\nMAL_INST_NAME = B\nMAL_PORT = 6100\nMAL_INST_PORT = 6100\n", -803,
         "B mal_port[6100] cannot be equal with mal_inst_port[6100] in ", "repeat port value in B"},
        // A link magic needs every site's instance host; MAL_HOST stands in for a site with an instance port.
        {kSelf + "MAL_LINK_MAGIC = 5\n[b]\nMAL_INST_NAME = B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n"
                 "MAL_INST_PORT = 5500\n",
         -803, "MAL_A mal_inst_host not configured when mal_link_magic set in ",
         "MAL_A mal_inst_host not configured when mal_link_magic set in "},
        {kSelf + "MAL_INST_PORT = 5236\nMAL_LINK_MAGIC = 5\n[b]\nMAL_INST_NAME = B\nMAL_HOST = 10.0.0.2\n"
                 "MAL_PORT = 5400\nMAL_INST_PORT = 5500\n",
         0, "", ""},
    };
    for (const Case& c : cases) {
        std::string console;
        std::string buffer;
        EXPECT_EQ(init(c.text, &console, &buffer), c.code) << c.text;
        EXPECT_NE(console.find(c.console), std::string::npos) << c.text << console;
        // The buffer must begin with the expected text, while the console may contain it anywhere.
        // Both tests hold for an empty text, so the accepted cases check only the code.
        EXPECT_EQ(buffer.rfind(c.buffer, 0), 0u) << c.text << buffer;
        if (c.code != 0) {
            // A refused validation leaves no site behind, so later look-ups cannot find
            // half-checked ones.
            EXPECT_EQ(mal_cfg_get_n_site(), 0) << c.text;
        }
    }
    // Without an error buffer a refused validation answers -994.
    const std::string path = dir_.write("zqmal.ini", "[b]\nMAL_INST_NAME = B\n");
    testing::internal::CaptureStderr();
    // The own instance is missing here, which gives -9501 when there is a buffer for the message.
    // The null buffer changes the code the caller sees.
    EXPECT_EQ(mal_cfg_sys_init(&env_, path.c_str(), 1, nullptr), -994);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Read " + path + " error.\n"), std::string::npos);
}

TEST_F(MalTest, SameAddressClashIsLogged)
{
    // The capture has to be in place before the start-up reading, since the clash is logged during
    // it.
    LogCapture log;
    ASSERT_EQ(init(kSelf + "[b]\nMAL_INST_NAME = B\nMAL_HOST = 10.0.0.1\nMAL_INST_DW_PORT = 5400\n"), -803);
    // One clash between two sites gives one line, not one from each side.
    EXPECT_EQ(log.lines_with("have same ip and mal_port:5400 in mal_name 'MAL_A'").size(), 1u);
}

TEST_F(MalTest, ValidationAdjustsBuffersMagicAndTheDataWatchPort)
{
    // The system buffer of 10 is smaller than the buffer of 100 and is raised to it. Both sites
    // name an instance host, because a link magic on any site makes it required on all.
    ASSERT_EQ(init("MAL_BUF_SIZE = 100\nMAL_SYS_BUF_SIZE = 10\n" + kSelf +
                   "MAL_LINK_MAGIC = 5\nMAL_INST_HOST = 10.0.0.1\nMAL_INST_PORT = 5236\n"
                   "[b]\nMAL_INST_NAME = B\nMAL_INST_HOST = 10.0.0.2\nMAL_LINK_MAGIC = 6\n"),
              0);
    EXPECT_EQ(mal_cfg_get_sys_buf_size(), 100u);
    EXPECT_EQ(mal_cfg_sys_get_magic_flag(), 1u);
    ASSERT_EQ(init("MAL_BUF_SIZE = 100\nMAL_SYS_BUF_SIZE = 0\n" + kSelf), 0);
    // A system buffer of 0 is left alone, although it is below the other size too.
    EXPECT_EQ(mal_cfg_get_sys_buf_size(), 0u);
    EXPECT_EQ(mal_cfg_sys_get_magic_flag(), 0u);

    // The own data-watch port becomes zq.ini's DW_PORT when that is unset.
    set_live(INI_PARA_ARCH_INI, 1);
    ASSERT_EQ(init(kSelf + "MAL_INST_DW_PORT = 6000\n"), 0);
    // DW_PORT was unset, so it takes the 6000 from the own site. Validation thus changes a live
    // setting and not only the MAL record.
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_DW_PORT), 6000u);
    // ...and the other way round.
    set_live(INI_PARA_DW_PORT, 6100);
    ASSERT_EQ(init(kSelf), 0);
    // The file names no such port this time, so the own site takes over the 6100 from the setting.
    EXPECT_EQ(mal_cfg_inst_dw_port_get(), 6100);
    // A validation that fails later leaves DW_PORT alone.
    set_live(INI_PARA_DW_PORT, 0);
    // The second site lacks its instance name. The own site is in order and would have passed its
    // 6000 on, so DW_PORT may only be written once all sites are accepted.
    EXPECT_EQ(init(kSelf + "MAL_INST_DW_PORT = 6000\n[b]\nMAL_HOST = 10.0.0.2\n"), -803);
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_DW_PORT), 0u);

    // A temporary folder is created, or forgotten when it cannot be.
    const std::string tmp = dir_.file("mal/tmp");
    ASSERT_EQ(init("MAL_TEMP_PATH = " + tmp + "\n" + kSelf), 0);
    EXPECT_STREQ(mal_cfg_get_tmp_path(), tmp.c_str());
    EXPECT_EQ(host_dir_exists(tmp.c_str()), 1);
    // A plain file cannot hold a subfolder, so creating one fails. Start-up still succeeds, and
    // the empty path tells callers that there is no temporary folder.
    dir_.write("plain", "x");
    ASSERT_EQ(init("MAL_TEMP_PATH = " + dir_.file("plain/sub") + "\n" + kSelf), 0);
    EXPECT_STREQ(mal_cfg_get_tmp_path(), "");
}

TEST_F(MalTest, PortRulesOfOneSiteInOrder)
{
    // The setting must be in place before the loop: the rows for ZQ_A rely on it, and those for B
    // show that it does not matter for other sites.
    set_live(INI_PARA_DW_PORT, 7000);
    // Each row lets several pairs clash, and the message shows which pair is tested first. In the
    // first row all four ports are 6000 and only the MAL port against the instance port is
    // reported. In the third, 7000 equals both the setting and the site's own data-watch port, and
    // the setting is named. Ports of 0 are unset and never clash, or the row with three zeros
    // would fail.
    struct Case {
        const char* inst; // ZQ_A is the own site, where zq.ini's DW_PORT (7000) counts
        uint16_t p, ip, idp, dp;
        const char* message;
    } cases[] = {
        {"B", 6000, 6000, 6000, 6000, "S mal_port[6000] cannot be equal with mal_inst_port[6000] in F!\n"},
        {"B", 6000, 0, 6000, 6000, "S mal_port[6000] cannot be equal with mal_inst_dw_port[6000] in F!\n"},
        {"ZQ_A", 7000, 0, 0, 7000, "S mal_port[7000] in F cannot be equal with dw_port[7000] in zq.ini!\n"},
        {"B", 7000, 0, 0, 7000, "S mal_port[7000] cannot be equal with mal_dw_port[7000] in F!\n"},
        {"B", 0, 6100, 6100, 6100, "S mal_inst_port[6100] cannot be equal with mal_inst_dw_port[6100] in F!\n"},
        {"ZQ_A", 0, 7000, 0, 7000, "S mal_inst_port[7000] in F cannot be equal with dw_port[7000] in zq.ini!\n"},
        {"B", 0, 6200, 0, 6200, "S mal_inst_port[6200] cannot be equal with mal_dw_port[6200] in F!\n"},
        {"B", 0, 0, 6300, 6300, "S mal_inst_dw_port[6300] cannot be equal with mal_dw_port[6300] in F!\n"},
        {"ZQ_A", 0, 0, 0, 7000, "S mal_dw_port[7000] in F cannot be equal with dw_port[7000] in zq.ini!\n"},
        {"B", 0, 0, 0, 7000, nullptr},
        {"B", 5000, 5001, 5002, 5003, nullptr},
    };
    for (const Case& c : cases) {
        // The site is built by hand and belongs to no record, so whether it is the own one can
        // only follow from its instance name.
        mal_cfg site{};
        snprintf(site.name, sizeof site.name, "S");
        snprintf(site.inst_name, sizeof site.inst_name, "%s", c.inst);
        site.mal_port = c.p;
        site.inst_port = c.ip;
        site.inst_dw_port = c.idp;
        site.dw_port = c.dp;
        testing::internal::CaptureStderr();
        const int32_t rc = mal_cfg_check_has_same_port(&env_, &site, "F");
        const std::string out = testing::internal::GetCapturedStderr();
        // A null message marks an accepted row, so the expected code follows from it.
        EXPECT_EQ(rc, c.message != nullptr ? -803 : 0) << c.p << "/" << c.ip;
        // The whole output is compared, so the check must stop at the first clash and print
        // nothing for an accepted site.
        EXPECT_EQ(out, c.message != nullptr ? c.message : "");
    }
}

}  // namespace
}  // namespace ziz_test
