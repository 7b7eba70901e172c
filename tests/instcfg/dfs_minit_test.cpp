/* The DFS configuration file with its packed form, and the multi-instance
   initialisation file with its standby linking and cross-instance checks:
   values, codes and the console texts a tool shows. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex_fixture.h"
#include "instcfg/dfs_cfg.h"
#include "instcfg/minit_cfg.h"
#include "mal_fixture.h"
#include "room_check.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {
namespace {

// Every test loads a record that is reached without a handle through dfs_cfg_sys_get(), so what
// one test loads would still be there for the next. TearDown drops it before the base fixture
// cleans up.
class DfsTest : public MalRecordTest {
protected:
    void TearDown() override
    {
        dfs_cfg_sys_deinit();
        MalRecordTest::TearDown();
    }
    // Writes the text as zqdfs.ini, loads it by its explicit path and returns the load's code.
    // Stderr is captured whether or not the caller wants it, which keeps the messages of expected
    // refusals out of the test output. The capture has to end before returning, since gtest allows
    // one stderr capture at a time.
    int32_t init(const std::string& text, std::string* console = nullptr)
    {
        const std::string path = dir_.write("zqdfs.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = dfs_cfg_sys_init(path.c_str());
        const std::string out = testing::internal::GetCapturedStderr();
        if (console != nullptr)
            *console = out;
        return rc;
    }
};

TEST_F(DfsTest, DefaultsAndTheDefaultNode)
{
    // The text names no node at all, yet the record ends with one: LOCALHOST on port 3333. The
    // other fields show the values that stand when their keys are absent.
    ASSERT_EQ(init("DFS_TRACE = 1\n"), 0);
    const dfs_cfg_sys* r = dfs_cfg_sys_get();
    EXPECT_EQ(r->copy_num, 3);
    EXPECT_EQ(r->trace, 1u);
    EXPECT_EQ(r->hb_interval, 60u);
    EXPECT_EQ(r->switch_times, 5u);
    EXPECT_EQ(r->switch_interval, 2000u);
    EXPECT_EQ(r->read_copy_num, 1u);
    ASSERT_EQ(r->n_node, 1);
    EXPECT_STREQ(r->hosts[0], "LOCALHOST");
    EXPECT_EQ(r->ports[0], 3333);

    // The default path is CONFIG_PATH's; a missing file clears the record.
    dir_.write("zqdfs.ini", "[n]\nDFS_HOST = h\nDFS_PORT = 0x400\n");
    // The file is written by hand here because init() passes an explicit path and would not
    // exercise the null one. The port also shows that hexadecimal is read: 0x400 is 1024.
    ASSERT_EQ(dfs_cfg_sys_init(nullptr), 0);
    EXPECT_EQ(dfs_cfg_sys_get()->ports[0], 1024);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dfs_cfg_sys_init(dir_.file("none.ini").c_str()), -140);
    testing::internal::GetCapturedStderr();
    // Cleared means zeroed, not set back to defaults: copy_num is 0 here, while a load that leaves
    // the key out gives 3.
    EXPECT_EQ(dfs_cfg_sys_get()->n_node, 0);
    EXPECT_EQ(dfs_cfg_sys_get()->copy_num, 0);
    // A path of 300 characters gets the code of a refused value, not the -140 of a missing file.
    EXPECT_EQ(dfs_cfg_sys_init(std::string(300, 'p').c_str()), -803);
}

TEST_F(DfsTest, AnEarlyHostOpensNodeZero)
{
    // A DFS_HOST ahead of the first section takes node 0, so [one] becomes node 1 and [two] node
    // 2. The DFS_PORT that follows it belongs to that same node.
    ASSERT_EQ(init("DFS_HOST = early\nDFS_PORT = 4000\n[one]\nDFS_HOST = h1\nDFS_PORT = 5000\n"
                   "[two]\nDFS_HOST = h2\n"),
              0);
    const dfs_cfg_sys* r = dfs_cfg_sys_get();
    ASSERT_EQ(r->n_node, 3);
    EXPECT_STREQ(r->hosts[0], "early");
    EXPECT_EQ(r->ports[0], 4000);
    EXPECT_STREQ(r->hosts[1], "h1");
    EXPECT_EQ(r->ports[1], 5000);
    EXPECT_STREQ(r->hosts[2], "h2");
    // A configured node without a port keeps 0. The 3333 seen above comes only with the default
    // node.
    EXPECT_EQ(r->ports[2], 0);
}

TEST_F(DfsTest, RefusedValuesStopTheReadingAndClearTheRecord)
{
    // An early host counts towards the limit of three nodes, so DFS_HOST plus three sections is
    // refused just as four sections are. A known key with a bad value gives -803, a key this file
    // does not have gives -802. The console text is searched for as a substring, so a row may hold
    // just the start of a message.
    struct {
        std::string text;
        int32_t code;
        const char* console;
    } cases[] = {
        {"[a]\n[b]\n[c]\n[d]\n", -803, "Too many RS configured, should not be more than 3\n"},
        {"DFS_HOST = x\n[a]\n[b]\n[c]\n", -803, "Too many RS configured"},
        {"[a]\nDFS_PORT = 80\n", -803, "Invalid DFS_PORT value!\n"},
        {"[a]\nDFS_PORT = 65535\n", -803, "Invalid DFS_PORT value!\n"},
        {"[a]\nDFS_HOST = " + std::string(65, 'h') + "\n", -803, "Invalid DFS_HOST value!\n"},
        {"DFS_COPY_NUM = 0\n", -803, "Invalid DFS_COPY_NUM value!\n"},
        {"DFS_TRACE = 2\n", -803, "Invalid DFS_TRACE value!\n"},
        {"DFS_HB_INTERVAL = 4294967295\n", -803, "Invalid DFS_HB_INTERVAL value!\n"},
        {"DFS_SWITCH_TIMES = 100001\n", -803, "Invalid DFS_SWITCH_TIMES value!\n"},
        {"DFS_SWITCH_INTERVAL = 9\n", -803, "Invalid DFS_SWITCH_INTERVAL value!\n"},
        {"DFS_COPY_NUM = 99999999999999999999\n", -803, ""},
        {"DFS_COPY_NUM = 3x\n", -803, ""},
        {"DFS_HOST = " + std::string(129, 'h') + "\n", -803, ""},
        {"DFS_PATH = x\n", -802, "Invalid para:[DFS_PATH]\n"},
        {"MAL_PORT = 5000\n", -802, ""},
    };
    for (const auto& c : cases) {
        std::string console;
        EXPECT_EQ(init(c.text, &console), c.code) << c.text;
        EXPECT_NE(console.find(c.console), std::string::npos) << c.text << console;
        // The refusal must also undo what was read before it. In the first row three sections are
        // accepted before the fourth fails, and still no node may remain.
        const dfs_cfg_sys* r = dfs_cfg_sys_get();
        EXPECT_EQ(r->n_node, 0) << c.text;
        EXPECT_EQ(r->copy_num, 0) << c.text;
    }
    // Without a record a key of another file is out of place.
    testing::internal::CaptureStderr();
    // The same MAL_PORT key gave -802 when it came through a file load above; handed directly to
    // dfs_cfg_add_value with no record it gives -104.
    EXPECT_EQ(dfs_cfg_add_value(nullptr, "MAL_PORT", "5000"), -104);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Invalid [cfg_name] or the file contains unrecognized characters!\n");
    EXPECT_EQ(dfs_node_create(nullptr, ""), -803);
}

TEST_F(DfsTest, ReadCopiesOutsideTheirRangeAreStoredAsTen)
{
    // Unlike the other numeric keys, a value out of range does not fail the load. It becomes 10
    // whichever side it misses: 0 is stored as 10, not raised to 1, and 0x10, which is 16, also
    // ends as 10.
    for (auto [text, want] : {std::pair<const char*, uint32_t>{"0", 10}, {"11", 10}, {"5", 5}, {"0x10", 10}, {"1", 1}}) {
        ASSERT_EQ(init(std::string("DFS_READ_COPY_NUM = ") + text + "\n"), 0) << text;
        EXPECT_EQ(dfs_cfg_sys_get()->read_copy_num, want) << text;
    }
}

TEST_F(DfsTest, PackedFormMatchesItsLayoutAndUnpacks)
{
    ASSERT_EQ(init("[a]\nDFS_HOST = h1\nDFS_PORT = 5000\n[b]\nDFS_HOST = host2\nDFS_PORT = 6000\n"), 0);
    std::vector<uint8_t> buf(DFS_CFG_PACK_MAX);
    const uint32_t n = dfs_cfg_sys_pack(buf.data(), DFS_CFG_PACK_MAX);
    // The fixed part takes 22 bytes, and each node adds its host, a NUL and a two-byte port. That
    // is 22 + (2 + 1 + 2) for h1 + (5 + 1 + 2) for host2 = 35.
    ASSERT_EQ(n, 35u);
    buf.resize(n);
    std::vector<uint8_t> golden;
    std::string error;
    ASSERT_TRUE(parse_hex_fixture(read_file(std::string(ZIZ_FIXTURES) + "/instcfg/dfs_pack_two.hex"), golden, error));
    EXPECT_EQ(buf, golden);

    dfs_cfg_sys_deinit();
    // The 0xEE filling shows whether packing without a record writes to the buffer: it must return
    // 0 and leave the first byte as it was.
    std::vector<uint8_t> empty(DFS_CFG_PACK_MAX, 0xEE);
    EXPECT_EQ(dfs_cfg_sys_pack(empty.data(), DFS_CFG_PACK_MAX), 0u);
    EXPECT_EQ(empty[0], 0xEE);

    // The record was dropped above, so the nodes checked next can only have come from the packed
    // bytes.
    ASSERT_EQ(dfs_cfg_sys_unpack(buf.data(), n), 0);
    const dfs_cfg_sys* r = dfs_cfg_sys_get();
    EXPECT_EQ(r->n_node, 2);
    EXPECT_STREQ(r->hosts[1], "host2");
    EXPECT_EQ(r->ports[1], 6000);
    EXPECT_EQ(r->switch_interval, 2000u);

    // Four nodes, a host without its NUL in 65 bytes, or a cut form.
    std::vector<uint8_t> four = golden;
    // Byte 18 is the low byte of the node count, which ends the 22-byte fixed part.
    four[18] = 4;
    // Keeps the fixed part, sets the count to one node and appends a host of 65 letters, whose NUL
    // is then the 66th byte. The port after it is 0x1388, 5000, low byte first, so the form is
    // complete and the host length is its only fault.
    std::vector<uint8_t> long_host(golden.begin(), golden.begin() + 22);
    long_host[18] = 1;
    long_host.insert(long_host.end(), 65, 'h');
    long_host.insert(long_host.end(), {0, 0x88, 0x13});
    // The two cut forms end at different places: one lacks the last byte of the final port, the
    // other stops after 21 bytes, inside the node count.
    for (const auto& bad : {four, long_host, std::vector<uint8_t>(golden.begin(), golden.end() - 1),
                            std::vector<uint8_t>(golden.begin(), golden.begin() + 21)}) {
        EXPECT_EQ(dfs_cfg_sys_unpack(bad.data(), static_cast<uint32_t>(bad.size())), -6006);
        // A refused form leaves the loaded record in place, in contrast to a refused file, which
        // clears it. The loop relies on this, as the same two nodes are expected after each bad
        // form.
        EXPECT_EQ(dfs_cfg_sys_get()->n_node, 2);
        EXPECT_STREQ(dfs_cfg_sys_get()->hosts[1], "host2");
    }
}

TEST_F(DfsTest, ThePackedFormIsRefusedWhereItDoesNotFit)
{
    const std::string configs[] = {
        "[a]\nDFS_HOST = h1\nDFS_PORT = 5000\n[b]\nDFS_HOST = host2\nDFS_PORT = 6000\n",
        "",
        "[a]\nDFS_HOST = " + std::string(64, 'a') + "\n[b]\nDFS_HOST = " + std::string(64, 'b') + "\n[c]\nDFS_HOST = "
            + std::string(64, 'c') + "\n",
    };
    for (const std::string& config : configs) {
        ASSERT_EQ(init(config), 0) << config;
        // The image packed with ample room is the reference for expect_exact_room, which gets the
        // same packing call. Both must run on the same loaded record, so they stay inside the loop
        // after init().
        const std::vector<uint8_t> image = encode_ample([](uint8_t* buf, uint32_t size) { return dfs_cfg_sys_pack(buf, size); },
                                                        DFS_CFG_PACK_MAX);
        expect_exact_room(config, [](uint8_t* buf, uint32_t size) { return dfs_cfg_sys_pack(buf, size); }, image);
    }
    // Three nodes of full hosts fill the largest form exactly.
    std::vector<uint8_t> largest(DFS_CFG_PACK_MAX);
    // This still packs the last configuration of the loop, three hosts of 64 letters: 22 + 3 * (64
    // + 1 + 2) = 223 bytes. If the layout grows, DFS_CFG_PACK_MAX has to grow with it.
    EXPECT_EQ(dfs_cfg_sys_pack(largest.data(), DFS_CFG_PACK_MAX), static_cast<uint32_t>(DFS_CFG_PACK_MAX));
}

// The counterpart of DfsTest for the instance file. The record owns a linked list of instances,
// and pointers from minit_cfg_find_by_name() lead into it, so they must not be used after a
// destroy or another load.
class MinitTest : public MalRecordTest {
protected:
    void TearDown() override
    {
        minit_cfg_sys_destroy();
        MalRecordTest::TearDown();
    }
    int32_t init(const std::string& text, std::string* console = nullptr)
    {
        const std::string path = dir_.write("minit.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = minit_cfg_sys_init(&env_, path.c_str());
        const std::string out = testing::internal::GetCapturedStderr();
        if (console != nullptr)
            *console = out;
        return rc;
    }
};

// An instance section with distinct ports and paths.
std::string inst(const std::string& name, const std::string& host, int port, const std::string& extra = "")
{
    // The MAL port is always the listener port plus one, so two sections on one host need ports at
    // least two apart. DB_PATH ends in a slash on purpose, as the tests check that it is dropped.
    // The extra text comes last inside the section and must bring its own newline.
    return "[" + name + "]\nINST_HOST_ADDR = " + host + "\nINST_LSNR_PORT = " + std::to_string(port) +
           "\nMAL_LSNR_PORT = " + std::to_string(port + 1) + "\nDB_PATH = /db/" + name + "/\n" + extra;
}

TEST_F(MinitTest, ReadsCommonSettingsAndInstances)
{
    // CASE_SENSITIVE stands after the ep2 section and still sets the common field, so common keys
    // are not tied to the top of the file.
    ASSERT_EQ(init("PAGE_SIZE = 8\nEXTENT_SIZE = 32\nLOG_SIZE = 256\nDB_NAME = orders\nARCH_SPACE_LIMIT = 0\n" +
                   inst("ep1", "10.0.0.1", 5236, "MPP_SEQNO = 0\nARCH_PATH = /arch/ep1\n") +
                   inst("ep2", "10.0.0.2", 5236, "MPP_SEQNO = 1\n") + "CASE_SENSITIVE = 0\n"),
              0);
    const minit_cfg_sys* r = minit_cfg_sys_get();
    EXPECT_EQ(r->page_size, 8u);
    EXPECT_EQ(r->extent_size, 32u);
    EXPECT_EQ(r->log_size, 256u);
    EXPECT_EQ(r->case_sensitive, 0u);
    // A key left out is not always given a usable default: unicode_flag stays MINIT_UNSET, while
    // the archive file size and hang flag get 128 and 1.
    EXPECT_EQ(r->unicode_flag, MINIT_UNSET);
    EXPECT_EQ(r->arch_file_size, 128u);
    EXPECT_EQ(r->arch_hang_flag, 1u);
    EXPECT_STREQ(r->db_name, "orders");
    EXPECT_EQ(r->primary_standby, 0u);
    ASSERT_EQ(r->n_inst, 2u);
    // Names are stored in upper case and looked up without regard to case, so ep1 in the file is
    // found as EP1, and "ep2" finds the second instance.
    const minit_inst* a = minit_cfg_find_by_name("EP1");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "EP1");
    // Written as /db/ep1/ and stored without the closing slash, which lets later comparisons treat
    // both spellings as one path.
    EXPECT_STREQ(a->db_path, "/db/ep1");
    EXPECT_STREQ(a->arch_path, "/arch/ep1");
    EXPECT_EQ(a->mpp_seqno, 0);
    EXPECT_EQ(a->next, minit_cfg_find_by_name("ep2"));
    EXPECT_EQ(minit_cfg_find_by_name("ep2")->lsnr_port, 5236u);
    minit_cfg_set_tz(480);
    EXPECT_EQ(r->tz_value, 480);
}

TEST_F(MinitTest, RefusedValuesAndPlaces)
{
    // Text put before this section is read as common settings; text added after it lands in ep1,
    // which is still the open section. A later key there replaces the valid one, so each row has a
    // single fault.
    const std::string one = inst("ep1", "h", 5236);
    // The codes tell the faults apart: -803 for a bad value, -802 for an unknown key, -801 for a
    // repeated name, -840 for a name that is too long. An instance key before any section gives
    // -104, as do a bad SYS_MODE and an overlong PRIMARY_INST. [EP1] repeats ep1 because names are
    // compared in upper case.
    struct {
        std::string text;
        int32_t code;
        const char* console;
    } cases[] = {
        {"PAGE_SIZE = 12\n" + one, -803, ""},
        {"EXTENT_SIZE = 24\n" + one, -803, ""},
        {"LOG_SIZE = 32\n" + one, -803, ""},
        {"ARCH_SPACE_LIMIT = 500\n" + one, -803, ""},
        {"ARCH_FILE_SIZE = 4096\n" + one, -803, ""},
        {"DB_NAME = " + std::string(129, 'd') + "\n" + one, -803, ""},
        {"PAGE_SIZE = big\n" + one, -803, ""},
        {"TIME_ZONE = " + std::string(256, 'z') + "\n" + one, -803, ""},
        {one + "INST_HOST_ADDR = " + std::string(67, 'h') + "\n", -803, ""},
        {one + "MPP_SEQNO = 40000\n", -803, ""},
        {one + "INST_LSNR_PORT = 65535\n", -803, ""},
        {one + "DB_PATH = /\n", -803, "db path value error\n"},
        {one + "DB_PATH = /db/a?b\n", -803, "db path value error\n"},
        {one + "ARCH_PATH = a\"b\n", -803, "arch path value error\n"},
        {one + "DB_PATH = /" + std::string(300, 'p') + "\n", -803, ""},
        {one + "SYS_MODE = MASTER\n", -104, "EP1 sys mode invalid\n"},
        {one + "PRIMARY_INST = " + std::string(129, 'p') + "\n", -104, ""},
        {"INST_HOST_ADDR = h\n" + one, -104, ""},
        {one + "MAL_HOST = h\n", -802, ""},
        {one + "NO_SUCH_KEY = 1\n", -802, ""},
        {one + "[EP1]\n", -801, ""},
        {"[" + std::string(128, 'n') + "]\n", -840, ""},
    };
    for (const auto& c : cases) {
        std::string console;
        EXPECT_EQ(init(c.text, &console), c.code) << c.text.substr(0, 60);
        EXPECT_NE(console.find(c.console), std::string::npos) << console;
        EXPECT_EQ(minit_cfg_sys_get()->n_inst, 0u);
        // The list head must go along with the count, or a walk over the list would still reach
        // instances of the refused file.
        EXPECT_EQ(minit_cfg_sys_get()->first, nullptr);
    }
    // 1,024 instances are the most; the 1,025th is kept, counted and refused.
    std::string many;
    for (int i = 0; i < 1025; i++)
        many += "[i" + std::to_string(i) + "]\n";
    // Creates the instances directly, without a file, because a failed load clears the record and
    // would hide what the 1,025th call leaves behind.
    for (int i = 0; i < 1024; i++)
        ASSERT_EQ(minit_cfg_create(("i" + std::to_string(i)).c_str(), nullptr), 0);
    minit_inst* last = nullptr;
    EXPECT_EQ(minit_cfg_create("i1024", &last), -860);
    // The caller gets no pointer to the refused instance, although it is linked in as the last
    // one.
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(minit_cfg_sys_get()->n_inst, 1025u);
    EXPECT_STREQ(minit_cfg_sys_get()->last->name, "I1024");
    // Frees the instances made by hand, so that the following load meets the limit through its own
    // sections alone.
    minit_cfg_sys_destroy();
    EXPECT_EQ(init(many), -860);
    EXPECT_EQ(minit_cfg_sys_get()->n_inst, 0u);
}

TEST_F(MinitTest, StandbysLinkToTheirPrimaries)
{
    // The monitor is recognised by its name and must stay in normal mode, so it is written without
    // SYS_MODE.
    const std::string monitor = inst("monitor", "m", 7000);
    // The standby comes before its primary.
    ASSERT_EQ(init(inst("s1", "h2", 5300, "SYS_MODE = standby\nPRIMARY_INST = p1\n") +
                   inst("p1", "h1", 5236, "SYS_MODE = PRIMARY\nMPP_SEQNO = 0\n") +
                   inst("s2", "h3", 5400, "SYS_MODE = STANDBY\nPRIMARY_INST = P1\n") + monitor),
              0);
    const minit_cfg_sys* r = minit_cfg_sys_get();
    EXPECT_EQ(r->primary_standby, 1u);
    // S1 was read before P1 existed, so its link can only be made once the primary has been read
    // too. The mode and the primary's name are matched without case: "standby" and "p1" work as
    // well as "STANDBY" and "P1".
    const minit_inst* p = minit_cfg_find_by_name("P1");
    ASSERT_EQ(p->n_standby, 2u);
    // Standbys hang on their primary in file order through next_standby and prev_standby, a chain
    // separate from the next pointer that joins all instances.
    EXPECT_EQ(p->first_standby, minit_cfg_find_by_name("S1"));
    EXPECT_EQ(p->first_standby->next_standby, minit_cfg_find_by_name("S2"));
    EXPECT_EQ(p->last_standby, minit_cfg_find_by_name("S2"));
    EXPECT_EQ(p->last_standby->prev_standby, p->first_standby);

    std::string nine = inst("p1", "h1", 5236, "SYS_MODE = PRIMARY\nMPP_SEQNO = 0\n") + monitor;
    // Each standby gets a host of its own, h10 to h18, so the shared port 5300 causes no clash and
    // the number of standbys is the only fault.
    for (int i = 0; i < 9; i++)
        nine += inst("s" + std::to_string(i), "h" + std::to_string(i + 10), 5300,
                     "SYS_MODE = STANDBY\nPRIMARY_INST = p1\n");
    // The rows below combine these valid parts and leave out or alter one of them, so that each
    // set reaches one particular check.
    const std::string primary = inst("p1", "h1", 5236, "SYS_MODE = PRIMARY\nMPP_SEQNO = 0\n");
    const std::string standby = inst("s1", "h2", 5300, "SYS_MODE = STANDBY\nPRIMARY_INST = p1\n");
    // The messages differ in whom they name. When s2 points to s1, itself a standby, the text
    // names S1, the instance that should have been a primary, and not S2.
    struct {
        std::string text;
        const char* console;
    } cases[] = {
        {nine, "P1 inst has too many standby\n"},
        {primary + monitor, "primary P1 does not configured standby\n"},
        {inst("monitor", "m", 7000, "SYS_MODE = PRIMARY\n") + primary + standby,
         "monitor inst MONITOR mode is not normal\n"},
        {primary + standby, "mpp system does not configured monitor\n"},
        {primary + standby + monitor + inst("n1", "h9", 5500), "N1 is normal mode, mpp system is primary&standby mode.\n"},
        {inst("p1", "h1", 5236, "SYS_MODE = PRIMARY\n") + standby + monitor, "P1 primary inst does not configured mpp seqno\n"},
        {primary + inst("s1", "h2", 5300, "SYS_MODE = STANDBY\n") + monitor, "standby S1 does not configured primary inst\n"},
        {primary + inst("s1", "h2", 5300, "SYS_MODE = STANDBY\nPRIMARY_INST = s1\n") + monitor,
         "S1's primary inst is monitor or self.\n"},
        {primary + inst("s1", "h2", 5300, "SYS_MODE = STANDBY\nPRIMARY_INST = monitor\n") + monitor,
         "S1's primary inst is monitor or self.\n"},
        {primary + inst("s1", "h2", 5300, "SYS_MODE = STANDBY\nPRIMARY_INST = px\n") + monitor,
         "can't find primary inst of S1\n"},
        {primary + standby + inst("s2", "h3", 5300, "SYS_MODE = STANDBY\nPRIMARY_INST = s1\n") + monitor,
         "S1 inst not in primary mode\n"},
    };
    for (const auto& c : cases) {
        std::string console;
        EXPECT_EQ(init(c.text, &console), -104) << c.console;
        // The whole output is compared, not searched, so a refused file must print its one message
        // and nothing more.
        EXPECT_EQ(console, c.console);
        EXPECT_EQ(minit_cfg_sys_get()->n_inst, 0u);
    }
    // Normal instances alone need no monitor.
    EXPECT_EQ(init(inst("n1", "h1", 5236) + inst("n2", "h2", 5236)), 0);
}

TEST_F(MinitTest, InstancesMustNotShareWhatTheirHostCannotShare)
{
    // Ports are compared across kinds: a uses 5236 and 5237, and b's listener on 5237 meets a's
    // MAL port. Paths are compared without case and without the closing slash, so /db/a/ equals
    // /DB/A and /x equals /X/. Those rows use ports far apart so that the port check does not
    // answer first.
    struct {
        // The mpp_seqno check is not limited to one host: h1 and h2 both with 3 are refused, the
        // later instance being named first. Instances that leave the number out do not count as
        // equal, as the last row shows, and there the same ports are accepted because the hosts
        // differ.
        std::string text;
        int32_t code;
        const char* console;
    } cases[] = {
        {"", -803, "ERROR: minit_cfg_sys contains 0 inst\n"},
        {"[a]\nINST_LSNR_PORT = 5236\nMAL_LSNR_PORT = 5236\nDB_PATH = /a\n", -803,
         "ERROR: lsnr port is same with mal port\n"},
        {inst("a", "h", 5236) + inst("b", "h", 5237), -803, "ERROR: port is same on same host\n"},
        {inst("a", "h", 5236) + inst("b", "H", 5237), 0, ""}, // hosts compared with case
        {inst("a", "h", 5236) + "[b]\nINST_HOST_ADDR = h\nINST_LSNR_PORT = 6000\nMAL_LSNR_PORT = 6001\nDB_PATH = /DB/A\n",
         -803, "ERROR: db path is same on same host\n"},
        {inst("a", "h", 5236, "ARCH_PATH = /x\n") + inst("b", "h", 6000, "ARCH_PATH = /X/\n"), -803,
         "ERROR: arch path is same on same host\n"},
        {inst("a", "h1", 5236, "MPP_SEQNO = 3\n") + inst("b", "h2", 5236, "MPP_SEQNO = 3\n"), -803,
         "ERROR: mpp_seqno is same between instance B and A\n"},
        {inst("a", "h1", 5236) + inst("b", "h2", 5236), 0, ""},
    };
    for (const auto& c : cases) {
        std::string console;
        EXPECT_EQ(init(c.text, &console), c.code) << c.console;
        EXPECT_EQ(console, c.console);
    }
}

}  // namespace
}  // namespace ziz_test
