/* zqzcr_cfg.ini and the registry writer: sections and keys with their
   refusals, the endpoint-array texts, the subnet rule checked against
   Python's ipaddress, the validation's texts, and an area written onto three
   copies that the registry then reads back field by field, with timestamps
   that grow by one per rewrite and a password slot that stays put. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cluster/vtd1_disk.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_cfg.h"
#include "cluster/zcr_copy.h"
#include "cluster/zcr_writer.h"
#include "command.h"
#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_lib.h"
#include "disk_faults.h"
#include "log_capture.h"
#include "fake_elog_host.h"
#include "os/file_check.h"
#include "os/file_open.h"
#include "os/os_memory.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "vtd_test_util.h"

namespace {

using namespace vtd_test;

// Where lay_registry puts the registry area on a copy. Inside the area the tests count from here:
// header at 0, group blocks of 4096 bytes from 0x1000, then endpoint slots of 0x10000 bytes, 16 to
// a type: CSS from 0x101000, ASM from 0x201000, DB from 0x301000.
constexpr uint64_t kAreaAt = 17 * kMiB;

std::string fixture_text(const std::string& name)
{
    return ziz_test::read_file(std::string(ZIZ_FIXTURES) + "/cluster/" + name);
}

// The tests share one process-wide configuration record, reached through zcr_cfg_sys_get. A test
// that reads several texts destroys the record between them, or the groups of one text would still
// be there for the next.
class ZcrCfg : public VtdTest {
protected:
    void TearDown() override
    {
        // The record and the registry go first; the base class then closes the voting disk and
        // restores the working folder.
        zcr_cfg_sys_destroy();
        zcr3_sys_destroy(nullptr);
        VtdTest::TearDown();
    }
    int32_t read(const std::string& text)
    {
        // Reset before each read, so a line number left by an earlier refusal can't pass for this
        // one's.
        line_ = 0;
        return zcr::cfg_read_text(text.c_str(), &line_);
    }
    /* What validation prints on the given stream, run in a child. */
    static std::string validation_printed(uint32_t version = 0, int fd = 2)
    {
        // The child works on the record the test has already read, so read must come first. Only
        // the printed text comes back; a test that wants validation's answer or its flag calls
        // zcr_cfg_sys_validate itself.
        return ziz_test::printed_in_child([version] {
            const int32_t r = zcr_cfg_sys_validate(0, version, nullptr);
            // _exit doesn't flush stdio buffers, so without this a message printed on stdout could
            // be lost.
            fflush(stdout);
            _exit(r);
        }, fd);
    }
    /* Three copies with the registry laid on them, and the configuration
       that names their folder read. */
    std::vector<std::string> configured_set()
    {
        const std::string folder = dir_.file("set");
        auto paths = make_copy_set(folder);
        for (const auto& p : paths)
            lay_registry(p);
        std::string text = fixture_text("zqzcr_cfg_css_db.ini");
        // 13 is the length of "/dev/zsc/vote". Should the fixture stop naming that path, find
        // gives npos and replace throws, so a changed fixture can't go unnoticed.
        text.replace(text.find("/dev/zsc/vote"), 13, folder);
        EXPECT_EQ(read(text), 0) << line_;
        return paths;
    }
    uint32_t line_ = 0;
};

TEST_F(ZcrCfg, ReadsTheFileIntoItsRecord)
{
    ASSERT_EQ(read(fixture_text("zqzcr_cfg_css_db.ini")), 0) << line_;
    zcr_cfg_sys* cfg = zcr_cfg_sys_get();
    EXPECT_EQ(cfg->n_grp, 2);
    EXPECT_EQ(cfg->oguid, 63635);
    EXPECT_STREQ(cfg->vtd_path, "/dev/zsc/vote");
    ASSERT_EQ(cfg->n_grp_obj, 2u);
    // The lower-case name finds the group stored as GRP_DB: names are compared without regard to
    // case.
    zcr_obj* db = zcr_grp_find_by_name("grp_db");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->kind, ZCR_GRP_TYPE_DB);
    // Groups are numbered from 1 in the order of their sections, while endpoints are numbered from
    // 0 within their group: DB1, the second endpoint, has number 1.
    EXPECT_EQ(db->number, 2);
    EXPECT_EQ(db->disk_err_cnt, 30u);
    EXPECT_EQ(zcr_grp_find_by_type(ZCR_GRP_TYPE_CSS)->disk_err_cnt, 60u);
    zcr_obj* db1 = zcr_cfg_find_by_inst_name(db, "db1");
    ASSERT_NE(db1, nullptr);
    EXPECT_EQ(db1->number, 1);
    EXPECT_EQ(db1->seqno, 0);
    EXPECT_STREQ(db1->netmask, "255.255.255.0");
    // Looked up by sequence number, not by position: seqno 0 belongs to DB1, so this is the key of
    // the second endpoint section.
    EXPECT_EQ(zcr_cfg_find_by_zcr_seqno(db, 0)->shm_key, 93360u);
    // The validation puts each endpoint's index at its seqno.
    int32_t flag = -1;
    // Starting the flag at -1 shows that a passing validation sets it to 0 and doesn't just leave
    // it alone.
    ASSERT_EQ(zcr_cfg_sys_validate(0, 0, &flag), 1);
    EXPECT_EQ(flag, 0);
    // DB1 has seqno 0 and index 1, so ep_arr[0] is 1; DB0 has seqno 1 and index 0, so ep_arr[1] is
    // 0.
    EXPECT_EQ(db->ep_arr[0], 1);
    EXPECT_EQ(db->ep_arr[1], 0);
}

TEST_F(ZcrCfg, FileReadingAndItsAnswers)
{
    const std::string fixture = std::string(ZIZ_FIXTURES) + "/cluster/zqzcr_cfg_css_db.ini";
    // This form fills a record of the caller's own, which must start empty.
    zcr_cfg_sys copy{};
    ASSERT_EQ(zcr_cfg_init_from_ctl(nullptr, fixture.c_str(), &copy), 0);
    ASSERT_EQ(copy.n_grp_obj, 2u);
    EXPECT_NE(copy.grps[1], zcr_cfg_sys_get()->grps[1]);
    // The endpoint's back pointer has to lead to the group inside this copy, not to one in the
    // process-wide record.
    EXPECT_EQ(copy.grps[1]->eps[1]->grp, copy.grps[1]);
    EXPECT_STREQ(copy.grps[1]->eps[1]->vip, "192.168.1.11");
    // The caller owns what the copy points to. Endpoints are freed before their group, because the
    // group holds the pointers to them.
    for (uint32_t g = 0; g < copy.n_grp_obj; ++g) {
        for (uint32_t e = 0; e < copy.grps[g]->n_ep_obj; ++e)
            os_free(copy.grps[g]->eps[e]);
        os_free(copy.grps[g]);
    }
    EXPECT_EQ(zcr_cfg_sys_init_from_ctl(nullptr, fixture.c_str(), 0), 0);
    EXPECT_EQ(zcr_cfg_sys_get()->n_grp_obj, 2u);
    zcr_cfg_sys_destroy();
    EXPECT_EQ(zcr_cfg_sys_init_from_ctl(nullptr, dir_.file("none.ini").c_str(), 0), -140);
    std::string text = fixture_text("zqzcr_cfg_css_db.ini");
    // The text replaced is 28 characters long: the key padded to 25 and "= 0".
    const std::string mode1 = dir_.write("mode1.ini", std::string(text).replace(text.find("ZCR_MODE                 = 0"), 28, "ZCR_MODE = 1"));
    // An exit status keeps only the low 8 bits, so -802 can't travel through it; the child
    // compares the code itself and exits with 0 or 1.
    EXPECT_EQ(ziz_test::printed_in_child([&] { _exit(zcr_cfg_sys_init_from_ctl(nullptr, mode1.c_str(), 0) == -802 ? 0 : 1); }, 2),
              "asmdisk init, ZCR_MODE [1] is invalid\n");
    std::string five = text;
    // The replacement has single spaces and so no longer matches the padded text searched for,
    // which is what ends the loop.
    for (size_t at; (at = five.find("ZCR_GRP_N_EP             = 2")) != std::string::npos;)
        five.replace(at, 28, "ZCR_GRP_N_EP = 5");
    // The endpoint array lists two entries and would be refused under a count of 5, hiding the
    // answer wanted here. With its line gone, reading succeeds and the count itself is what fails.
    five.erase(five.find("ZCR_GRP_EP_ARR"), 34);
    EXPECT_EQ(zcr_cfg_sys_init_from_ctl(nullptr, dir_.write("five.ini", five).c_str(), 0), -1502);
    // A refused configuration leaves no groups behind in the process-wide record.
    EXPECT_EQ(zcr_cfg_sys_get()->n_grp_obj, 0u);
    // Each line here can be read; the refusal comes from validation, which wants an OGUID other
    // than 0 among other things.
    const std::string bad = dir_.write("bad.ini", "ZCR_N_GRP = 1\nZCR_OGUID = 0\n");
    EXPECT_EQ(zcr_cfg_sys_init_from_ctl(nullptr, bad.c_str(), 0), -802);
}

TEST_F(ZcrCfg, SectionAndKeyRefusals)
{
    const std::string group = "[GRP]\nZCR_GRP_TYPE = ASM\nZCR_GRP_NAME = G\nZCR_GRP_N_EP = 1\n";
    struct Case {
        const char* what;
        std::string text;
        int32_t code;
        uint32_t line;
    } cases[] = {
        {"endpoint before its count", "[GRP]\nZCR_GRP_NAME = G\n[G]\n", -1, 3},
        {"unknown group", "[NOPE]\n", -1, 1},
        {"second endpoint over the count", group + "[G]\n[G]\n", -1, 6},
        {"port 1023", group + "[G]\nZCR_EP_PORT = 1023\n", -2129, 6},
        {"check port 65535", group + "[G]\nZCR_CHECK_PORT = 65535\n", -2129, 6},
        {"seqno outside a DB group", group + "[G]\nZCR_EP_SEQNO = 0\n", -902, 6},
        {"unknown key", "ZCR_NOPE = 1\n", -802, 1},
        {"group key without a group", "ZCR_GRP_N_EP = 1\n", -13215, 1},
        {"endpoint key in a group", "[GRP]\nZCR_EP_HOST = h\n", -13214, 2},
        {"group type", "[GRP]\nZCR_GRP_TYPE = XX\n", -13213, 2},
        {"group named GRP", "[GRP]\nZCR_GRP_NAME = grp\n", -2174, 2},
        {"group name twice", "[GRP]\nZCR_GRP_NAME = A\n[GRP]\nZCR_GRP_NAME = a\n", -2176, 4},
        {"endpoint name twice", group + "ZCR_GRP_N_EP = 2\n[G]\nZCR_EP_NAME = E\n[G]\nZCR_EP_NAME = e\n", -904, 9},
        {"not a number", "ZCR_N_GRP = 1x\n", -803, 1},
        // The shared line syntax skips a key without a value.
        {"empty value", "ZCR_N_GRP =\n", 0, 0},
        {"129-char value", "[GRP]\nZCR_GRP_NAME = " + std::string(129, 'n') + "\n", -803, 2},
        {"257-char path", "ZCR_VTD_PATH = " + std::string(257, 'p') + "\n", -4552, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text), c.code) << c.what;
        EXPECT_EQ(line_, c.line) << c.what;
        // Groups read before the refusal stay in the record; without this, the G of one case would
        // make the G of the next a duplicate.
        zcr_cfg_sys_destroy();
    }
    // An empty value reaching the key operation is refused.
    EXPECT_EQ(zcr_cfg_add_value(nullptr, "ZCR_N_GRP", ""), -803);
    // Labels: 129 characters, and 48 groups but not 49.
    zcr_obj* obj = nullptr;
    // A label of 129 characters and an empty one are refused with the same code, before any group
    // is created.
    EXPECT_EQ(zcr_obj_create(std::string(129, 'L').c_str(), &obj), -840);
    EXPECT_EQ(zcr_obj_create("", &obj), -840);
    // Each GRP label, in either case, opens a new group. The last one gets number 48, which shows
    // the count running from 1 to the limit.
    for (int g = 0; g < 48; ++g)
        ASSERT_EQ(zcr_obj_create(g % 2 == 0 ? "GRP" : "grp", &obj), 0) << g;
    EXPECT_EQ(obj->number, 48);
    EXPECT_EQ(zcr_obj_create("GRP", &obj), -1);
}

TEST_F(ZcrCfg, EndpointArrayTexts)
{
    // The rules behind the cases: braces are required, blanks and tabs between entries are
    // skipped, the number of entries must equal the count, and no value may repeat. 16 lies
    // outside the 16 positions 0 to 15, and three digits are refused even for the value 7. A null
    // text means the natural order, so count 3 gives 0, 1, 2; with count 0 the text isn't looked
    // at.
    struct Case {
        uint8_t count;
        const char* text;
        int32_t code;
        std::vector<uint8_t> want;
    } cases[] = {{2, "{0, 1}", 0, {0, 1}},       {3, "{ 2,\t0,1 }", 0, {2, 0, 1}}, {2, "{0,0}", -902, {}},
                 {2, "0,1", -803, {}},           {2, "{0}", -902, {}},             {1, "{16}", -902, {}},
                 {1, "{007}", -902, {}},         {2, "{0,,1}", -902, {}},          {0, "anything", 0, {}},
                 {3, nullptr, 0, {0, 1, 2}}};
    for (const auto& c : cases) {
        uint8_t arr[16];
        // Filled with a value no case expects, so entries the function leaves unwritten show up in
        // the comparison.
        memset(arr, 0xEE, sizeof arr);
        EXPECT_EQ(zcr_cfg_encode_to_byte_array(c.count, arr, c.text), c.code) << (c.text ? c.text : "none");
        if (c.code == 0) {
            std::vector<uint8_t> want = c.want;
            // A successful call clears the positions after the count: "{0, 1}" with count 2 must
            // give 0, 1 and fourteen zeros.
            want.resize(16, 0);
            EXPECT_EQ(std::vector<uint8_t>(arr, arr + 16), want);
        }
    }
    const uint8_t arr[16] = {3, 0, 12};
    char out[64];
    zcr_cfg_decode_from_byte_array(out, 3, arr);
    // Decoding writes no braces, so its output isn't a text the encoder takes back: "0,1" without
    // them is refused above.
    EXPECT_STREQ(out, "3,0,12");
    zcr_cfg_decode_from_byte_array(out, 0, arr);
    EXPECT_STREQ(out, "");
}

TEST_F(ZcrCfg, SubnetRuleAgreesWithPythonIpaddress)
{
    const char* const pairs[][3] = {{"192.168.1.10", "192.168.2.10", "255.255.255.0"},
                                    {"192.168.1.10", "192.168.2.10", "255.255.0.0"},
                                    {"10.1.2.3", "10.1.2.200", "255.255.255.128"},
                                    {"10.1.2.3", "10.1.2.100", "255.255.255.128"},
                                    {"172.16.0.1", "172.31.0.1", "255.240.0.0"}};
    for (const auto& p : pairs) {
        // Two networks with the same mask overlap exactly when they are the same network, so
        // overlaps answers the question the rule asks. strict=False is needed because the
        // addresses have host bits set, which ip_network otherwise rejects.
        const std::string script = std::string("python3 -c \"import ipaddress as i;print(int(i.ip_network('") +
                                   p[0] + "/" + p[2] + "',strict=False).overlaps(i.ip_network('" + p[1] + "/" + p[2] +
                                   "',strict=False))))\"";
        const std::string out = ziz_test::run_command(script);
        ASSERT_FALSE(out.empty()) << script;
        EXPECT_EQ(zcr_cfg_check_ip_netseg(p[0], p[1], p[2]), std::stoi(out)) << p[0] << " " << p[1] << " " << p[2];
    }
    // Plain decimal numbers count as addresses too. 4660 and 4661 differ in the lowest bit alone:
    // mask 65534 clears that bit and they match, mask 65535 keeps it and they don't.
    EXPECT_EQ(zcr_cfg_check_ip_netseg("4660", "4661", "65534"), 1);
    EXPECT_EQ(zcr_cfg_check_ip_netseg("4660", "4661", "65535"), 0);
    // Both ends of the range are tried: 1024 and 65534 are accepted, their outer neighbours and a
    // negative number are not.
    for (auto [port, ok] : {std::pair<int64_t, int>{1023, 0}, {1024, 1}, {65534, 1}, {65535, 0}, {-1, 0}})
        EXPECT_EQ(zcr_port_is_valid(port), ok) << port;
}

TEST_F(ZcrCfg, ValidationTexts)
{
    const std::string base = fixture_text("zqzcr_cfg_css_db.ini");
    // Subnets: the second VIP moved to 192.168.2.11 fails under the /24 and
    // passes under 255.255.0.0 given to both.
    std::string two = base;
    two.replace(two.find("192.168.1.11"), 12, "192.168.2.11");
    ASSERT_EQ(read(two), 0);
    std::string printed = validation_printed();
    EXPECT_EQ(printed, "EP:[DB0]'s EP_VIP[192.168.1.10] and EP:[DB1]'s EP_VIP[192.168.2.11] must be in same "
                       "netsegment.\n");
    // Run again in this process for the answer itself, which validation_printed doesn't hand back.
    EXPECT_EQ(zcr_cfg_sys_validate(0, 0, nullptr), 0);
    zcr_cfg_sys_destroy();
    std::string wide = two;
    wide.replace(wide.find("255.255.255.0"), 13, "255.255.0.0");
    const std::string vip0 = "ZCR_VIP                  = 192.168.1.10";
    // DB0 has no netmask line in the fixture, so one is added below its VIP; the replacement above
    // changed the one DB1 has.
    wide.replace(wide.find(vip0), vip0.size(), vip0 + "\nZCR_VIP_NETMASK = 255.255.0.0");
    ASSERT_EQ(read(wide), 0) << line_;
    EXPECT_EQ(zcr_cfg_sys_validate(0, 0, nullptr), 1);
    zcr_cfg_sys_destroy();

    // Each case makes one edit to the valid fixture and names the exact text validation must
    // print. fd is the stream it appears on: the disk-check message goes to stdout (1), the others
    // to stderr (2).
    struct Bad {
        const char* what;
        std::string from, to;
        std::string printed;
        int fd;
        int32_t flag;
    } bads[] = {
        {"no OGUID", "= 63635", "= 0", "ZCR_OGUID [0] is invalid\n", 2, 0},
        {"mode 2", "ZCR_MODE                 = 0", "ZCR_MODE = 2", "ZCR_MODE [2] is invalid\n", 2, 0},
        {"groups counted", "ZCR_N_GRP                = 2", "ZCR_N_GRP = 3", "ZCR_N_GRP is invalid!\n", 2, 0},
        {"short path", "/dev/zsc/vote", "/", "ZCR_VTD_PATH [/] is invalid\n", 2, 0},
        {"disk checks", "ZCR_GRP_DSKCHK_CNT       = 30", "ZCR_GRP_DSKCHK_CNT = 601",
         "ZCR_GRP_DSKCHK_CNT invalid(type: DB), must between [5, 600]\n", 1, 0},
        {"seqno over the count", "ZCR_EP_SEQNO             = 1", "ZCR_EP_SEQNO = 2",
         "EP_SEQNO:[2] should be smaller than n_ep:[2] in grp:[GRP_DB]\n", 2, 0},
        {"seqno twice", "ZCR_EP_SEQNO             = 1", "ZCR_EP_SEQNO = 0",
         "EP:[DB1] has duplicate EP_SEQNO[0] in grp[GRP_DB]\n", 2, 0},
        {"one VIP only", "ZCR_EP_HOST              = 10.0.0.1\nZCR_EP_PORT              = 5236\n"
                         "ZCR_VIP                  = 192.168.1.10\n",
         "ZCR_EP_PORT = 5236\n", "If one EP configure ZCR_VIP, all EP must configure ZCR_VIP.\n", 2, 0},
        {"host without VIP", "ZCR_VIP                  = 192.168.1.10\n", "",
         "EP:[DB0] ZCR_EP_HOST:[10.0.0.1] configured but ZCR_VIP not configured.\n", 2, 0},
        {"VIP without host", "ZCR_EP_HOST              = 10.0.0.1\nZCR_EP_PORT              = 5236\n",
         "ZCR_EP_PORT = 5236\n", "EP:[DB0] ZCR_VIP:[192.168.1.10] configured but ZCR_EP_HOST not configured.\n", 2, 0},
        {"host is the VIP", "ZCR_VIP                  = 192.168.1.10", "ZCR_VIP = 10.0.0.1",
         "EP:[DB0] ZCR_EP_HOST:[10.0.0.1] and ZCR_VIP are same.\n", 2, 0},
        {"host by name", "ZCR_EP_HOST              = 10.0.0.2\nZCR_EP_PORT              = 5236",
         "ZCR_EP_HOST = node2\nZCR_EP_PORT = 5236", "EP:[DB1] ZCR_EP_HOST:[node2] is invalid.\n", 2, 0},
        {"netmask not IPv4", "ZCR_VIP_NETMASK          = 255.255.255.0", "ZCR_VIP_NETMASK = ffff::",
         "EP:[DB1] ZCR_VIP_NETMASK:[ffff::] is invalid.\n", 2, 0},
        {"VIPs equal", "ZCR_VIP                  = 192.168.1.11", "ZCR_VIP = 192.168.1.10",
         "ZCR_VIP of EP:[DB0] and EP:[DB1] are same.\n", 2, 0},
        {"host is the other's VIP", "ZCR_VIP                  = 192.168.1.11", "ZCR_VIP = 10.0.0.1",
         "EP:[DB0] ZCR_EP_HOST:[10.0.0.1] and ZCR_VIP[10.0.0.1] are same.\n", 2, 0},
        // Both nodes on 10.0.0.1: the shared listen port clashes, then the
        // shared check port once the listen ports differ.
        {"port on one host", "ZCR_EP_HOST              = 10.0.0.2\nZCR_EP_PORT              = 5236",
         "ZCR_EP_HOST = 10.0.0.1\nZCR_EP_PORT = 5236", "ZCR_EP_PORT of EP:[DB0] and EP:[DB1] are same.\n", 2, 0},
        {"check port on one host", "ZCR_EP_HOST              = 10.0.0.2\nZCR_EP_PORT              = 5236",
         "ZCR_EP_HOST = 10.0.0.1\nZCR_EP_PORT = 5237", "ZCR_CHECK_PORT of EP:[DB0] and EP:[DB1] are same.\n", 2, 0},
    };
    for (const auto& b : bads) {
        std::string text = base;
        // Only the first match is replaced. Where a key has the same value in several sections,
        // the search text therefore spans neighbouring lines to pick out the endpoint meant.
        text.replace(text.find(b.from), b.from.size(), b.to);
        // Reading has to accept the edited text: these are faults that show only when keys,
        // endpoints or groups are checked against each other or against validation's limits.
        ASSERT_EQ(read(text), 0) << b.what << " line " << line_;
        // The output is compared whole, so a second message after the expected one would fail the
        // case as well.
        EXPECT_EQ(validation_printed(0, b.fd), b.printed)
            << b.what;
        zcr_cfg_sys_destroy();
    }
    // Five endpoints in a group: named, and flagged for -1502.
    std::string five = base;
    for (size_t at; (at = five.find("ZCR_GRP_N_EP             = 2")) != std::string::npos;)
        five.replace(at, 28, "ZCR_GRP_N_EP = 5");
    five.erase(five.find("ZCR_GRP_EP_ARR"), 34);
    ASSERT_EQ(read(five), 0) << line_;
    int32_t flag = 0;
    EXPECT_EQ(zcr_cfg_sys_validate(0, 0, &flag), 0);
    // The flag sets this refusal apart from the others, which also answer 0; loading such a file
    // gives -1502 where other failed validations give -802.
    EXPECT_EQ(flag, 1);
    zcr_cfg_sys_destroy();
    // A DB group of one endpoint takes no VIP.
    const std::string one =
        "ZCR_N_GRP = 1\nZCR_VTD_PATH = /dev/v\nZCR_OGUID = 1\n[GRP]\nZCR_GRP_TYPE = ASM\nZCR_GRP_NAME = A\n"
        "ZCR_GRP_N_EP = 1\n[A]\nZCR_EP_NAME = A0\nZCR_EP_HOST = 10.0.0.1\nZCR_EP_PORT = 9349\n"
        "ZCR_EP_ASM_LOAD_PATH = /dev/asm\nZCR_EP_SHM_KEY = 42424\nZCR_EP_SHM_SIZE = 200\n";
    // The single ASM group passes first, so the refusal further down can come only from the DB
    // group added to it.
    ASSERT_EQ(read(one), 0);
    EXPECT_EQ(zcr_cfg_sys_validate(0, 0, nullptr), 1);
    zcr_cfg_sys_destroy();
    std::string one_db = one + "[GRP]\nZCR_GRP_TYPE = DB\nZCR_GRP_NAME = D\n"
        "ZCR_GRP_N_EP = 1\n[D]\nZCR_EP_NAME = D0\nZCR_EP_PORT = 5236\nZCR_EP_HOST = 10.0.0.1\n"
        "ZCR_VIP = 10.0.0.9\n";
    // The first 13 characters are the group count, which must follow the added group or validation
    // would stop at ZCR_N_GRP.
    one_db.replace(0, 13, "ZCR_N_GRP = 2");
    ASSERT_EQ(read(one_db), 0);
    EXPECT_EQ(validation_printed(),
              "One node ZSC don't support configure ZCR_VIP:[10.0.0.9].\n");
}

// A cluster without CSS: the ASM group's own checks, and the DB group it
// bounds, on one host when its first two nodes share one.
TEST_F(ZcrCfg, AsmGroupChecksAndTheDbGroupItBounds)
{
    // D0 and D1 share port 5236 and name no host. That passes here because the ASM endpoints are
    // on two hosts; the one-host case below shows the same ports clashing.
    const std::string base =
        "ZCR_N_GRP = 2\nZCR_VTD_PATH = /dev/v\nZCR_OGUID = 7\n"
        "[GRP]\nZCR_GRP_TYPE = ASM\nZCR_GRP_NAME = A\nZCR_GRP_N_EP = 2\n"
        "[A]\nZCR_EP_NAME = A0\nZCR_EP_HOST = 10.0.0.1\nZCR_EP_PORT = 9349\nZCR_EP_ASM_LOAD_PATH = /dev/asm\n"
        "ZCR_EP_SHM_KEY = 42424\nZCR_EP_SHM_SIZE = 200\n"
        "[A]\nZCR_EP_NAME = A1\nZCR_EP_HOST = 10.0.0.2\nZCR_EP_PORT = 9349\nZCR_EP_ASM_LOAD_PATH = /dev/asm\n"
        "ZCR_EP_SHM_KEY = 42425\nZCR_EP_SHM_SIZE = 200\n"
        "[GRP]\nZCR_GRP_TYPE = DB\nZCR_GRP_NAME = D\nZCR_GRP_N_EP = 2\n"
        "[D]\nZCR_EP_NAME = D0\nZCR_EP_PORT = 5236\n"
        "[D]\nZCR_EP_NAME = D1\nZCR_EP_PORT = 5236\n";
    ASSERT_EQ(read(base), 0) << line_;
    EXPECT_EQ(zcr_cfg_sys_validate(0, 0, nullptr), 1);
    zcr_cfg_sys_destroy();

    // As in the cases above, a single edit leads to a single message. The one-host case also moves
    // A1 to port 9350: left at 9349, it would stop earlier, at the ASM endpoints' equal host and
    // port.
    struct Bad {
        const char* what;
        std::string from, to;
        uint32_t version;
        std::string printed;
    } bads[] = {
        {"ASM host short", "ZCR_EP_HOST = 10.0.0.2", "ZCR_EP_HOST = h", 0, "EP:[A1] ZCR_EP_HOST configure error!\n"},
        {"ASM port missing", "ZCR_EP_PORT = 9349\n", "", 0, "EP:[A0] ZCR_EP_PORT configure error!\n"},
        {"load path short", "ZCR_EP_ASM_LOAD_PATH = /dev/asm", "ZCR_EP_ASM_LOAD_PATH = /", 0,
         "EP:[A0] ZCR_EP_ASM_LOAD_PATH configure error!\n"},
        {"no shared-memory key", "ZCR_EP_SHM_KEY = 42425", "ZCR_EP_SHM_KEY = 0", 0,
         "EP:[A1] ZCR_EP_SHM_KEY configure error!\n"},
        {"shared memory 9", "ZCR_EP_SHM_SIZE = 200", "ZCR_EP_SHM_SIZE = 9", 0,
         "EP:[A0] ZCR_EP_SHM_SIZE configure error!\n"},
        {"shared memory 40001", "ZCR_EP_SHM_SIZE = 200", "ZCR_EP_SHM_SIZE = 40001", 0,
         "EP:[A0] ZCR_EP_SHM_SIZE configure error!\n"},
        {"one shared-memory key", "ZCR_EP_SHM_KEY = 42425", "ZCR_EP_SHM_KEY = 42424", 0,
         "SHM_KEY should not be same when multi asm instances on same machine!\n"},
        {"host and port twice", "ZCR_EP_HOST = 10.0.0.2", "ZCR_EP_HOST = 10.0.0.1", 0,
         "both ZCR_EP_PORT and ZCR_EP_HOST of EP:[A0] and EP:[A1] are same.\n"},
        // Two DB nodes without hosts on a one-host cluster share its ports.
        {"one host, one port", "ZCR_EP_HOST = 10.0.0.2\nZCR_EP_PORT = 9349", "ZCR_EP_HOST = 10.0.0.1\nZCR_EP_PORT = 9350",
         0, "ZCR_EP_PORT of EP:[D0] and EP:[D1] are same.\n"},
        {"DB beyond ASM", "ZCR_GRP_NAME = D\nZCR_GRP_N_EP = 2\n[D]",
         "ZCR_GRP_NAME = D\nZCR_GRP_N_EP = 3\n[D]\nZCR_EP_NAME = D2\nZCR_EP_PORT = 5238\n[D]", 0,
         "EP count in grp:[D] exceed count in ASM: [A]\n"},
        {"DB without ASM", "ZCR_N_GRP = 2", "ZCR_N_GRP = 1", 0, "grp ASM is not configured.\n"},
    };
    for (const auto& b : bads) {
        // The case without ASM needs more than one replacement: it joins the lines before the
        // first [GRP] to the text from the last [GRP] on, which drops the whole ASM group. The
        // count is then lowered to 1 like any other edit.
        std::string text = b.from == "ZCR_N_GRP = 2" ? base.substr(0, base.find("[GRP]")) +
                                                           base.substr(base.rfind("[GRP]"))
                                                     : base;
        text.replace(text.find(b.from), b.from.size(), b.to);
        ASSERT_EQ(read(text), 0) << b.what << " line " << line_;
        EXPECT_EQ(validation_printed(b.version), b.printed)
            << b.what;
        zcr_cfg_sys_destroy();
    }
    // The load path is a version-1 registry's alone.
    std::string no_path = base;
    // Each pass removes one whole line of 32 characters, newline included, until neither ASM
    // endpoint has a load path.
    for (size_t at; (at = no_path.find("ZCR_EP_ASM_LOAD_PATH = /dev/asm\n")) != std::string::npos;)
        no_path.erase(at, 32);
    ASSERT_EQ(read(no_path), 0);
    // The same record is judged twice, and the version argument alone changes the answer.
    EXPECT_EQ(zcr_cfg_sys_validate(0, 0, nullptr), 0);
    EXPECT_EQ(zcr_cfg_sys_validate(0, ZCR3_VERSION, nullptr), 1);
}

// A record filled from a copy found through AU 0's descriptors alone, into
// the caller's record, the process-wide one untouched; refusals leave the
// caller's record empty.
TEST_F(ZcrCfg, RecordFromAZcrvCopyThroughItsAuDescriptors)
{
    const auto paths = configured_set();
    ASSERT_EQ(zcr_cfg_sys_validate(0, ZCR3_VERSION, nullptr), 1);
    const char* list[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    ASSERT_EQ(zcr_ctl_write_to_file(3, list, zcr_cfg_sys_get()), 0);
    // Emptied here so that the later check on the process-wide record shows that filling the
    // caller's record added nothing to it.
    zcr_cfg_sys_destroy();

    // Opens and closes the copy around each call, so the record must not depend on the handle
    // afterwards.
    auto from = [](const std::string& path, uint32_t au, zcr_cfg_sys* rec, uint64_t* area) {
        const os_file_handle h = os_file_open_real(path.c_str(), 0, 0, __FILE__, __LINE__);
        EXPECT_NE(h, OS_FILE_HANDLE_INVALID);
        const int32_t r = zcr_cfg_init_from_zcrv(h, au, rec, area);
        os_file_close(h);
        return r;
    };
    zcr_cfg_sys rec{};
    uint64_t area = 0;
    // The third copy is read by itself: one copy is enough to rebuild the record and to find where
    // its area starts.
    ASSERT_EQ(from(paths[2], kMiB, &rec, &area), 0);
    EXPECT_EQ(area, kAreaAt);
    EXPECT_EQ(zcr_cfg_sys_get()->n_grp_obj, 0u);
    EXPECT_EQ(rec.n_grp, 2);
    EXPECT_EQ(rec.oguid, 63635);
    EXPECT_EQ(std::string(rec.vtd_path), dir_.file("set"));
    ASSERT_EQ(rec.n_grp_obj, 2u);
    const zcr_obj* db = rec.grps[1];
    EXPECT_STREQ(db->name, "GRP_DB");
    EXPECT_EQ(db->kind, ZCR_GRP_TYPE_DB);
    ASSERT_EQ(db->n_ep_obj, 2u);
    // Endpoints come back in the order of the stored array, not of their slots. ep_arr is {1, 0},
    // so position 0 holds DB1 from slot 1 and position 1 holds DB0 from slot 0.
    EXPECT_STREQ(db->eps[0]->name, "DB1");
    EXPECT_STREQ(db->eps[0]->vip, "192.168.1.11");
    EXPECT_EQ(db->eps[1]->check_port, 9001);
    EXPECT_STREQ(rec.grps[0]->eps[1]->host, "10.0.0.2");
    for (uint32_t g = 0; g < rec.n_grp_obj; ++g) {
        for (uint32_t e = 0; e < rec.grps[g]->n_ep_obj; ++e)
            os_free(rec.grps[g]->eps[e]);
        os_free(rec.grps[g]);
    }

    // Each case damages one place. Failures on the way to the area answer -11009: a wrong AU size,
    // or a descriptor at 17 * 32 that is zeroed or has its last two bytes changed. Failures inside
    // the area answer -13210: the signature, the second group block at 0x2000, or the second DB
    // slot at 0x311000, which is 0x301000 plus one slot of 0x10000.
    struct Bad {
        const char* what;
        uint64_t at;
        std::vector<uint8_t> bytes;
        uint32_t au;
        int32_t code;
    } bads[] = {
        {"AU of 256 bytes", 0, {}, 256, -11009},
        {"registry descriptor gone", 17 * 32, std::vector<uint8_t>(32, 0), kMiB, -11009},
        {"descriptor sum broken", 17 * 32 + 30, {0xEE, 0xEE}, kMiB, -11009},
        {"no signature", kAreaAt, {0, 0, 0, 0}, kMiB, -13210},
        {"group block damaged", kAreaAt + 0x2000 + 40, {0x7F}, kMiB, -13210},
        {"endpoint block damaged", kAreaAt + 0x311000 + 8, {0x7F}, kMiB, -13210},
    };
    for (const auto& b : bads) {
        // Each case starts from a fresh copy of the intact disk, so damage doesn't add up from one
        // to the next.
        const std::string copy = dir_.write("bad.asm", ziz_test::read_file(paths[0]));
        if (!b.bytes.empty())
            write_bytes(copy, b.at, b.bytes);
        zcr_cfg_sys bad{};
        EXPECT_EQ(from(copy, b.au, &bad, &area), b.code) << b.what;
        EXPECT_EQ(bad.n_grp_obj, 0u) << b.what;
        EXPECT_EQ(bad.n_grp, 0) << b.what;
    }
}

TEST_F(ZcrCfg, WrittenAreaReadsBackOnEveryCopy)
{
    const std::string folder = dir_.file("set");
    const auto paths = make_copy_set(folder);
    for (const auto& p : paths) {
        lay_registry(p);
        // Old bytes in group block 4 (0x1000 + 4 * 0x1000) and a filled password slot test
        // opposite duties of the writer: the first must be wiped, the second kept.
        write_bytes(p, kAreaAt + 0x5000, std::vector<uint8_t>(16, 0xAB));  // stale group 4
        write_bytes(p, kAreaAt + 274, std::vector<uint8_t>(48, 0x5C));     // a password slot
    }
    std::string text = fixture_text("zqzcr_cfg_css_db.ini");
    text.replace(text.find("/dev/zsc/vote"), 13, folder);
    ASSERT_EQ(read(text), 0) << line_;
    // Must come before the write: validation fills ep_arr, and the registry is expected to give
    // that array back below.
    ASSERT_EQ(zcr_cfg_sys_validate(0, ZCR3_VERSION, nullptr), 1);
    const char* list[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    ASSERT_EQ(zcr_ctl_write_to_file(3, list, zcr_cfg_sys_get()), 0);
    const auto area = read_bytes(paths[0], kAreaAt, ZCR_AREA_SIZE);
    // The copies have to match byte for byte, so the checks of the contents below need only one of
    // them.
    EXPECT_EQ(read_bytes(paths[1], kAreaAt, ZCR_AREA_SIZE), area);
    EXPECT_EQ(read_bytes(paths[2], kAreaAt, ZCR_AREA_SIZE), area);
    // The header by hand: signature, version 261, 2 groups, path, OGUID, slot kept.
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 8),
              (std::vector<uint8_t>{0x52, 0x48, 0x71, 0x5a, 0x05, 0x01, 0x02, 0x00}));
    EXPECT_EQ(vtd::get64(area.data(), 266), 63635u);
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 274, area.begin() + 322), std::vector<uint8_t>(48, 0x5C));
    // Groups 2 .. 255 and the DB slots after the second are zero.
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 0x3000, area.begin() + 0x101000),
              std::vector<uint8_t>(0x101000 - 0x3000, 0));
    // Two DB slots end at 0x301000 + 2 * 0x10000 = 0x321000; the 14 slots after them must be zero
    // up to the end of the area.
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 0x321000, area.end()), std::vector<uint8_t>(area.size() - 0x321000, 0));

    // From here the area is read by the registry's own code, so writer and reader are checked
    // against each other and not just against fixed offsets.
    ASSERT_EQ(zcr3_sys_init(nullptr, folder.c_str(), 4, 0, nullptr, nullptr), 0);
    zcr_grp_info g{};
    // The registry counts group blocks from 0, so block 1 is the group whose number in the
    // configuration record is 2.
    ASSERT_EQ(zcr3_dll_get_grp_info(1, &g), 0);
    EXPECT_STREQ(g.name, "GRP_DB");
    // A record read from text starts with a write count of 0, and a block is stamped one past its
    // record's count.
    EXPECT_EQ(g.timestamp, 1u);
    EXPECT_EQ(g.ep_arr[0], 1);
    EXPECT_EQ(g.disk_err_cnt, 30u);
    zcr_ep_info ep{};
    ASSERT_EQ(zcr3_dll_get_ep_info_by_type(4, 1, &ep), 0);
    EXPECT_STREQ(ep.name, "DB1");
    EXPECT_STREQ(ep.vip, "192.168.1.11");
    EXPECT_STREQ(ep.bak_path, "/bak/zcr");
    EXPECT_EQ(std::string(ep.asm_load_path), folder);  // a ZCRV registry names its disks here
    ASSERT_EQ(zcr3_dll_get_ep_info_by_type(2, 0, &ep), 0);
    EXPECT_EQ(ep.lsnr_port, 9341);
    EXPECT_EQ(vtd::get64(area.data(), 0x101000 + 774), 1u);
    zcr3_sys_destroy(nullptr);

    // A rewrite from the same records raises every timestamp by one.
    ASSERT_EQ(zcr_ctl_write_to_file(3, list, zcr_cfg_sys_get()), 0);
    // The timestamp is at byte 176 of a group block and at byte 774 of an endpoint slot. Reading
    // them from two different copies shows that the rewrite reached both.
    EXPECT_EQ(vtd::get64(read_bytes(paths[2], kAreaAt + 0x2000, 4096).data(), 176), 2u);
    EXPECT_EQ(vtd::get64(read_bytes(paths[1], kAreaAt + 0x301000, 1024).data(), 774), 2u);

    // The record rebuilt from a copy, and written again from it.
    zcr_cfg_sys_destroy();
    // Rebuilds the record from what copy 1 stores, with no configuration text involved.
    ASSERT_EQ(zcr_cfg_sys_init_from_zcr(paths[1].c_str(), 0), 0);
    const zcr_cfg_sys* rebuilt = zcr_cfg_sys_get();
    EXPECT_EQ(rebuilt->n_grp, 2);
    EXPECT_EQ(rebuilt->oguid, 63635);
    EXPECT_EQ(std::string(rebuilt->vtd_path), folder);
    zcr_obj* db = zcr_grp_find_by_type(ZCR_GRP_TYPE_DB);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->number, 2);  // block 1, numbered as its section
    // The count comes from the stored timestamp. If it restarted at 0, the next write would stamp
    // 1 and the timestamps would run backwards.
    EXPECT_EQ(db->write_cnt, 2u);
    ASSERT_EQ(db->n_ep_obj, 2u);
    EXPECT_STREQ(db->eps[0]->name, "DB1");  // the endpoint at array position 0
    EXPECT_EQ(db->eps[0]->number, 1);
    EXPECT_EQ(db->eps[0]->kind, ZCR_GRP_TYPE_DB);
    EXPECT_STREQ(db->eps[0]->netmask, "255.255.255.0");
    ASSERT_EQ(zcr_ctl_write_to_file(3, list, zcr_cfg_sys_get()), 0);
    const auto third = read_bytes(paths[0], kAreaAt, ZCR_AREA_SIZE);
    EXPECT_EQ(vtd::get64(third.data(), 0x2000 + 176), 3u);
    // In the rebuilt record DB1 stands before DB0, yet each must land in its old slot: the writer
    // has to go by the endpoint's number, not by its position.
    for (uint32_t at : {0x301000u, 0x311000u}) {
        // The same endpoint blocks as before, one write later.
        auto before_blk = std::vector<uint8_t>(area.begin() + at, area.begin() + at + 4092);
        auto after_blk = std::vector<uint8_t>(third.begin() + at, third.begin() + at + 4092);
        EXPECT_EQ(vtd::get64(after_blk.data(), 774), 3u);
        // The timestamp is expected to differ, so it is cleared on both sides before the
        // comparison, as the 128 bytes of netmask from 782 are further down.
        vtd::put64(before_blk.data(), 774, 0);
        vtd::put64(after_blk.data(), 774, 0);
        // A netmask the reading rule supplied is stored now.
        EXPECT_STREQ(reinterpret_cast<const char*>(after_blk.data() + 782), "255.255.255.0");
        std::fill(before_blk.begin() + 782, before_blk.begin() + 910, 0);
        std::fill(after_blk.begin() + 782, after_blk.begin() + 910, 0);
        EXPECT_EQ(after_blk, before_blk) << at;
    }
    // The slot alone: bytes 274 .. 321 and the header sum change, nothing else.
    const auto before = read_bytes(paths[0], kAreaAt, 4096);
    uint8_t slot[48];
    // Each byte gets its own value, 0x80 to 0xAF, so a shifted or shortened slot would be seen.
    for (int i = 0; i < 48; ++i)
        slot[i] = (uint8_t)(0x80 + i);
    int32_t code = 0;
    char text_out[512] = {};
    ASSERT_EQ(zcr_ctl_write_enc_passwd(paths[0].c_str(), kAreaAt, slot, &code, text_out), 0);
    const auto after = read_bytes(paths[0], kAreaAt, 4096);
    // Stops before the sum at 4092, which has to change along with the slot and is worked out
    // afresh after the loop.
    for (size_t i = 0; i < 4092; ++i) {
        if (i < 274 || i > 321) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(vtd::get32(after.data(), 4092), os_file_calc_checksum_strict(after.data(), 4092));
    uint8_t back[48] = {};
    ASSERT_EQ(zcr_ctl_read_enc_passwd(paths[0].c_str(), kAreaAt, back, &code, text_out), 0);
    EXPECT_EQ(memcmp(back, slot, 48), 0);
    // A file that can't be opened gives -2191 both as the answer and in the code argument.
    EXPECT_EQ(zcr_ctl_read_enc_passwd(dir_.file("none.asm").c_str(), kAreaAt, back, &code, text_out), -2191);
    EXPECT_EQ(code, -2191);
    EXPECT_EQ(zcr_cfg_sys_init_from_zcr(dir_.file("none.asm").c_str(), 0), -2191);
    const char* missing[1] = {"/nonexistent/zcr.asm"};
    EXPECT_EQ(zcr_ctl_write_to_file(1, missing, zcr_cfg_sys_get()), -2191);
    // A count of 0 is refused with the same code as a path that can't be opened, so a write to no
    // copy at all never counts as done.
    EXPECT_EQ(zcr_ctl_write_to_file(0, missing, zcr_cfg_sys_get()), -2191);
}

// The writer answers 0 only for an area every copy has made durable: a
// copy whose disk refuses the flush fails the write as a failed write does,
// and the password slot's write the same way.
TEST_F(ZcrCfg, AWriteADiskCannotMakeDurableFails)
{
    const auto paths = configured_set();
    const char* list[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    {
        // The inner block ends these faults before the next DiskFaults object is set up.
        ziz_test::DiskFaults faults;
        faults.fail_flushes(paths[1], 1);
        // Only copy 1 refuses its flush, and the whole write still fails: there is no majority
        // rule here, unlike the voting disk's writes.
        EXPECT_EQ(zcr_ctl_write_to_file(3, list, zcr_cfg_sys_get()), -4602);
    }
    ziz_test::DiskFaults faults;
    // From here on the copies keep track of data written but not yet synced, so the check after
    // the write can ask whether any is left.
    for (const auto& p : paths)
        faults.lose_unsynced(p);
    ASSERT_EQ(zcr_ctl_write_to_file(3, list, zcr_cfg_sys_get()), 0);
    for (const auto& p : paths)
        EXPECT_EQ(faults.unsynced(p), 0) << p;
    faults.fail_flushes(paths[0], 1);
    uint8_t slot[48] = {7};
    int32_t code = 0;
    char message[512] = {};
    // Both the answer and the code argument carry the failure, so a caller may look at either.
    EXPECT_EQ(zcr_ctl_write_enc_passwd(paths[0].c_str(), kAreaAt, slot, &code, message), -4602);
    EXPECT_EQ(code, -4602);
}

// The endpoint slots of one type and the group blocks, each written alone
// on one copy: the type's endpoints in their slots (zero slots for a type
// without a group), the configuration's disk path as ASM load path under
// the ZCRV rule only, the groups below ZCR_N_GRP and zero blocks after
// them, every block sealed and stamped one past its record's count.
TEST_F(ZcrCfg, EndpointSlotsAndGroupBlocksWrittenAlone)
{
    const auto paths = configured_set();
    const std::string& copy = paths[0];
    write_bytes(copy, kAreaAt + 0x5000, std::vector<uint8_t>(16, 0xAB));     // stale group 4
    write_bytes(copy, kAreaAt + 0x205000, std::vector<uint8_t>(16, 0xCD));   // a stale ASM slot
    zcr_obj* db = zcr_grp_find_by_type(ZCR_GRP_TYPE_DB);
    ASSERT_NE(db, nullptr);
    // A path unlike the configuration's disk folder, so the stored text tells which of the two the
    // writer chose.
    snprintf(db->eps[0]->asm_load_path, sizeof db->eps[0]->asm_load_path, "/asm/db0");
    // With a count of 6, the slot must be stamped 7.
    db->eps[0]->write_cnt = 6;
    const os_file_handle h = os_file_open_real(copy.c_str(), 0, 0, __FILE__, __LINE__);
    ASSERT_NE(h, OS_FILE_HANDLE_INVALID);
    const uint64_t at = kAreaAt;
    // Large enough for the 16 slots of a type, and shared by the calls below. Contents left from
    // one call would show up where the next must write zeros.
    vtd::Aligned buffer(ZCR_CTL_EP_INFOS_SIZE);
    struct Case {
        uint32_t version;
        std::string asm_path;
    } cases[] = {{4099, "/asm/db0"}, {ZCR3_VERSION, dir_.file("set")}};
    // The first round must store the endpoint's own path, the second the configuration's folder.
    // The stamp is 7 both times, because writing the slots alone leaves the record's count as it
    // is.
    for (const auto& c : cases) {
        ASSERT_EQ(zcr_ctl_write_ep_infos(1, &h, &at, 0x301000, db, buffer.data(), c.version), 0);
        const auto slot = read_bytes(copy, kAreaAt + 0x301000, ZCR_EP_SIZE);
        EXPECT_STREQ(reinterpret_cast<const char*>(slot.data() + 4), "DB0");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data() + 1536)), c.asm_path) << c.version;
        EXPECT_EQ(vtd::get64(slot.data(), 774), 7u);
        // An endpoint slot's sum covers its first 65532 bytes and fills the last four; a group
        // block's does the same with 4092.
        EXPECT_EQ(vtd::get32(slot.data(), 65532), os_file_calc_checksum_strict(slot.data(), 65532));
        // Four bytes take in the closing zero after "DB1", so the string comparison ends inside
        // the buffer.
        EXPECT_STREQ(reinterpret_cast<const char*>(read_bytes(copy, kAreaAt + 0x311000 + 4, 4).data()), "DB1");
        EXPECT_EQ(read_bytes(copy, kAreaAt + 0x321000, 14 * ZCR_EP_SIZE), std::vector<uint8_t>(14 * ZCR_EP_SIZE, 0));
    }
    EXPECT_EQ(db->eps[0]->write_cnt, 6u) << "counts are raised by a whole rewrite";
    // With no group for the type, the full run of 16 slots is zeroed, and with it the stale bytes
    // laid at 0x205000.
    ASSERT_EQ(zcr_ctl_write_ep_infos(1, &h, &at, 0x201000, nullptr, buffer.data(), ZCR3_VERSION), 0);
    EXPECT_EQ(read_bytes(copy, kAreaAt + 0x201000, ZCR_CTL_EP_INFOS_SIZE), std::vector<uint8_t>(ZCR_CTL_EP_INFOS_SIZE, 0));

    ASSERT_EQ(zcr_ctl_write_grp_infos(zcr_cfg_sys_get(), 1, &h, &at, ZCR_HDR_SIZE, buffer.data()), 0);
    const auto groups = read_bytes(copy, kAreaAt + ZCR_HDR_SIZE, ZCR_CTL_GRP_INFOS_SIZE);
    EXPECT_STREQ(reinterpret_cast<const char*>(groups.data() + 2), "GRP_CSS");
    EXPECT_STREQ(reinterpret_cast<const char*>(groups.data() + 4096 + 2), "GRP_DB");
    EXPECT_EQ(vtd::get64(groups.data() + 4096, 176), db->write_cnt + 1);
    EXPECT_EQ(vtd::get32(groups.data() + 4096, 4092), os_file_calc_checksum_strict(groups.data() + 4096, 4092));
    // The two configured groups take the first two blocks. The zeros after them cover the stale
    // block at 0x5000, which is block 4 and so starts 4 * 4096 bytes into this range.
    EXPECT_EQ(std::vector<uint8_t>(groups.begin() + 2 * 4096, groups.end()),
              std::vector<uint8_t>(groups.size() - 2 * 4096, 0));
    {
        ziz_test::DiskFaults faults;
        faults.fail_writes(copy, -1);
        // A refused write gives the same -4602 as a refused flush.
        EXPECT_EQ(zcr_ctl_write_grp_infos(zcr_cfg_sys_get(), 1, &h, &at, ZCR_HDR_SIZE, buffer.data()), -4602);
    }
    os_file_close(h);
}

TEST_F(ZcrCfg, ThePasswordSlotHoldsCiphertextOnly)
{
    // The slot's ciphertext made through the cryptography service under a
    // random key; the password shows nowhere but in the caller's hands.
    const bool started = cyt_sys_init(nullptr) == 0;
    ASSERT_TRUE(started);
    // Set up before the slot is written, so that lines logged by the writing and reading are there
    // to search.
    ziz_test::LogCapture log;
    const std::string folder = dir_.file("set");
    const auto paths = make_copy_set(folder);
    for (const auto& p : paths)
        lay_registry(p);
    std::random_device random;
    uint8_t key[32];
    for (uint8_t& b : key)
        b = (uint8_t)random();
    const std::string password = "Zq#Secret-63!";
    // The password is padded with zeros to 32 bytes, which also ends it as a string after
    // decryption.
    uint8_t plain[32] = {};
    memcpy(plain, password.data(), password.size());
    uint8_t slot[64] = {};
    // 32 bytes are two full AES blocks; the padding adds a third, which gives 48 bytes, exactly
    // the size of the slot.
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_AES256_CBC, key, 32, plain, 32, slot, sizeof slot), 48);
    int32_t code = 0;
    char text[512] = {};
    // The slot is written once in a child to collect what goes to the console. The write is then
    // repeated here, because code, text and the captured log have to be this process's own.
    const std::string printed = ziz_test::printed_in_child([&] {
        const int32_t r = zcr_ctl_write_enc_passwd(paths[0].c_str(), kAreaAt, slot, &code, text);
        fflush(stdout);
        _exit(r == 0 ? 0 : 1);
    });
    ASSERT_EQ(zcr_ctl_write_enc_passwd(paths[0].c_str(), kAreaAt, slot, &code, text), 0);
    uint8_t back[48] = {};
    ASSERT_EQ(zcr_ctl_read_enc_passwd(paths[0].c_str(), kAreaAt, back, &code, text), 0);
    uint8_t clear[64] = {};
    ASSERT_EQ(cyt_do_decrypt(nullptr, CYT_AES256_CBC, key, 32, back, 48, clear, sizeof clear), 32);
    // The string stops at the first padding zero, so it compares as the password alone.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(clear)), password);
    // Not in the disk, not on the console, not in the log, not in a message.
    const auto image = read_bytes(paths[0], 0, 17 * kMiB + ZCR_AREA_SIZE);
    EXPECT_EQ(std::search(image.begin(), image.end(), password.begin(), password.end()), image.end());
    EXPECT_EQ(printed.find(password), std::string::npos);
    EXPECT_TRUE(log.lines_with(password).empty());
    EXPECT_EQ(std::string(text).find(password), std::string::npos);
    memset(clear, 0, sizeof clear);
    cyt_sys_destroy(nullptr);
}

}  // namespace
