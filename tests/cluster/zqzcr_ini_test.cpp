/* The per-node registry settings file: defaults, ranges and their console
   texts, the required keys, the restart types of the start-up commands,
   the restart-interval raise, and the text form against a golden file. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "cluster/zqzcr_ini.h"
#include "fake_elog_host.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace {

// Feeds settings text through a temporary file into zqzcr_cfg_sys_init, or single keys into
// zqzcr_cfg_add_value, and checks the return code, the console text and the record that
// zqzcr_cfg_sys_get hands out. That record is shared by the whole process, so it is destroyed
// after each test, and a later init replaces what an earlier one read. Calls whose console text
// matters run in a child process. Their changes to the record stay there, so a check of the record
// needs the call made in the test process itself. zqzcr_cfg_sys_write_to_rec closes the circle by
// turning the record back into text that init can read.
class Zqzcr : public ::testing::Test {
protected:
    void TearDown() override { zqzcr_cfg_sys_destroy(); }
    int32_t init(const std::string& text)
    {
        const std::string path = dir_.write("zqzcr.ini", text);
        return zqzcr_cfg_sys_init(nullptr, path.c_str());
    }
    ziz_test::TempDir dir_;
};

TEST_F(Zqzcr, ValuesRangesAndTheirTexts)
{
    // Limits are probed from both sides, as with 512 characters taken and 513 refused. 99999999999
    // does not fit 32 bits: cut down it would be 1215752191, which lies inside 30 to 4294967294,
    // so the range has to be judged before the value is narrowed. An empty text beside -803 means
    // the value is refused without a word on the console.
    struct Case {
        const char* key;
        std::string value;
        int32_t code;
        const char* printed;
    } cases[] = {
        {"ZQZCR_SEQNO", "16", -803, "ZQZCR_SEQNO must between 0 and 15!\n"},
        {"zqzcr_seqno", "15", 0, ""},
        {"ZQZCR_AUTO_OPEN_CHECK", "29", -803, "ZQZCR_AUTO_OPEN_CHECK must between 30 and 4294967294!\n"},
        {"ZQZCR_AUTO_OPEN_CHECK", "4294967295", -803, "ZQZCR_AUTO_OPEN_CHECK must between 30 and 4294967294!\n"},
        {"ZQZCR_AUTO_OPEN_CHECK", "99999999999", -803, "ZQZCR_AUTO_OPEN_CHECK must between 30 and 4294967294!\n"},
        {"ZQZCR_AUTO_OPEN_CHECK", "30", 0, ""},
        {"ZQZCR_AUTO_OPEN_CHECK", "4294967294", 0, ""},
        {"ZQZCR_ASM_MAX_FILE_OPEN", "4294967295", -803, "ZQZCR_ASM_MAX_FILE_OPEN must between 0 and -2!\n"},
        {"ZQZCR_ASM_PORT", "1023", -803, "ZQZCR_ASM_PORT 1023 is invalid!\n"},
        {"ZQZCR_IPC_CONTROL", "3", -803, "ZQZCR_IPC_CONTROL must between 0 and 2!\n"},
        {"ZQZCR_ASM_TRACE_LEVEL", "6", -803, "ZQZCR_ASM_TRACE_LEVEL must between 0 and 5!\n"},
        {"ZQZCR_ASM_TRACE_LEVEL", std::to_string(ZQZCR_ASM_TRACE_SPECIAL), 0, ""},
        {"ZQZCR_CRASH_CHECK_OPT_COUNT", "31", -803, ""},
        {"ZQZCR_DB_NREAD_CHECK", "4294967294", 0, ""},
        {"ZQZCR_SEQNO", "1x", -803, ""},
        {"ZQZCR_MAL_PATH", std::string(257, 'm'), -803, ""},
        {"ZQZCR_DB_STARTUP_CMD", std::string(512, 'c'), 0, ""},
        {"ZQZCR_DB_STARTUP_CMD", std::string(513, 'c'), -803, "ZQZCR_DB_STARTUP_CMD is longer than max_ini_length!\n"},
        {"ZQZCR_NOPE", "1", -802, ""},
        {"ZCR_N_GRP", "1", -802, ""},
    };
    for (const auto& c : cases) {
        int32_t code = 1;
        const std::string printed = ziz_test::printed_in_child([&] {
            code = zqzcr_cfg_add_value(c.key, c.value.c_str(), ZQZCR_FILE_CODE);
            // _exit does not flush stdio, so text still in the buffer would be lost without this
            // call.
            fflush(stdout);
            _exit(code == c.code ? 0 : 1);
        });
        EXPECT_EQ(printed, c.printed) << c.key << "=" << c.value;
    }
    // The link-check address keeps 64 characters.
    ASSERT_EQ(zqzcr_cfg_add_value("ZQZCR_LINK_CHECK_IP", std::string(80, 'a').c_str(), ZQZCR_FILE_CODE), 0);
    // Unlike the 257 characters of ZQZCR_MAL_PATH, which are refused, the 80 here are accepted and
    // cut.
    EXPECT_EQ(std::string(zqzcr_cfg_sys_get()->link_check_ip), std::string(64, 'a'));
}

TEST_F(Zqzcr, RequiredKeysAndTheFileAsAWhole)
{
    // No site number: -104 and an empty record.
    EXPECT_EQ(init("ZQZCR_PATH = /dev/zcr\n"), -104);
    EXPECT_EQ(zqzcr_cfg_sys_get()->asm_restart_itvl, 0u);
    EXPECT_EQ(zqzcr_cfg_get_zcr_seqno(), -1);
    EXPECT_EQ(init("ZQZCR_SEQNO = 1\n"), -104);
    // The section line is what fails here. A plain line without an equals sign is passed over, as
    // the larger file below shows.
    EXPECT_EQ(init("ZQZCR_PATH = /dev/zcr\n[SECTION]\nZQZCR_SEQNO = 1\n"), -803);
    // One folder twice, letter case aside.
    const std::string a = dir_.file("Reg"), b = dir_.file("reg");
    // The two names differ in the case of one letter only, so a comparison that minds case would
    // let the pair through.
    mkdir(a.c_str(), 0755);
    mkdir(b.c_str(), 0755);
    const std::string twice = "ZQZCR_SEQNO = 1\nZQZCR_PATH = " + a + "," + b + "\n";
    EXPECT_EQ(ziz_test::printed_in_child([&] {
                  const int32_t r = init(twice);
                  fflush(stdout);
                  _exit(r == -803 ? 0 : 1);
              }),
              "ZQZCR_PATH can't be same!\n");

    // One file mixes the forms the reader must take: a comment line, a blank line, a key in lower
    // case, a quoted value, a hexadecimal number and a trailing remark after a semicolon.
    ASSERT_EQ(init("# a node\n\nzqzcr_path = '" + a + "'\nZQZCR_SEQNO = 0x2 ; site\nZQZCR_ASM_RESTART_INTERVAL = 90\n"
                   "ZQZCR_DB_STARTUP_CMD = /opt/zq/bin/ZQSERVER path=/data\nno equals sign here\n"),
              0);
    // The pointer leads to the live record, so the raises further down show through it without
    // another call.
    const zqzcr_cfg_sys* rec = zqzcr_cfg_sys_get();
    EXPECT_EQ(std::string(zqzcr_cfg_get_zcr_path()), a);
    EXPECT_EQ(zqzcr_cfg_get_zcr_seqno(), 2);
    EXPECT_EQ(rec->asm_restart_itvl, 0u);  // no storage-server command
    EXPECT_EQ(rec->db_restart_itvl, 60u);
    EXPECT_EQ(rec->db_restart_type, 1u);
    EXPECT_EQ(zqzcr_cfg_get_message_check(), 0u);
    EXPECT_EQ(rec->zsc_relocate_maxtime, 1800u);
    // The stored interval becomes the argument plus 5: 60 goes to 105 for 100. Repeating the call
    // leaves 105, so the 5 is not added to the stored value again.
    zqzcr_db_restart_itvl_set(100);
    EXPECT_EQ(rec->db_restart_itvl, 105u);
    zqzcr_db_restart_itvl_set(100);
    EXPECT_EQ(rec->db_restart_itvl, 105u);
    zqzcr_db_restart_itvl_set(200);
    EXPECT_EQ(rec->db_restart_itvl, 205u);

    const std::string both = "ZQZCR_PATH = /dev/zcr\nZQZCR_SEQNO = 1\nZQZCR_DB_STARTUP_CMD = zqserver raduriza\n";
    EXPECT_EQ(ziz_test::printed_in_child([&] {
                  const int32_t r = init(both);
                  fflush(stdout);
                  _exit(r == -803 ? 0 : 1);
              }),
              "ZQZCR_DB_STARTUP_CMD(zqserver raduriza) value is invalid!\n");
    // The child's record is gone with the child, so the failing init runs once more here. The
    // record held site 2 from the good file and this text says 1, so the 0 below can only come
    // from clearing.
    EXPECT_EQ(init(both), -803);
    EXPECT_EQ(zqzcr_cfg_sys_get()->seqno, 0);  // cleared
}

TEST_F(Zqzcr, RestartTypes)
{
    // Type 1 takes a zqserver or raduriza command with a space and an argument after the name; a
    // tab does not count as that space. Both names together give 0, yet a service word in the same
    // command gives 2, so that word is decided on first and in either letter case.
    struct Case {
        const char* cmd;
        uint32_t type;
    } cases[] = {{nullptr, 0},
                 {"", 0},
                 {"systemctl start ZqServiceDB", 2},
                 {"/bin/zqserver path=/d", 1},
                 {"/bin/zqserver", 2},
                 {"/bin/zqserver\tpath", 2},
                 {"/bin/raduriza /d", 1},
                 {"zqserver raduriza", 0},
                 {"SERVICE zqserver raduriza", 2},
                 {"/bin/other", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(zqzcr_get_restart_type(c.cmd), c.type) << (c.cmd ? c.cmd : "none");
}

TEST_F(Zqzcr, WritesTheGoldenText)
{
    ASSERT_EQ(init("ZQZCR_PATH = /dev/zsc/zcr\nZQZCR_SEQNO = 1\nZQZCR_LINK_CHECK_IP = 10.0.0.254\n"
                   "ZQZCR_AUTO_OPEN_CHECK = 30\nZQZCR_MESSAGE_CHECK = 1\nZQZCR_ASM_PORT = 5237\n"
                   "ZQZCR_DB_STARTUP_CMD = /opt/zq/bin/zqserver path=/data/zq.ini\n"),
              0);
    // Raises the interval to 105 before writing, so the text carries a value that was not in the
    // file read.
    zqzcr_db_restart_itvl_set(100);
    char text[ZQZCR_REC_SIZE];
    ASSERT_EQ(zqzcr_cfg_sys_write_to_rec(text), 0);
    EXPECT_EQ(std::string(text), ziz_test::read_file(std::string(ZIZ_FIXTURES) + "/cluster/zqzcr_written.ini"));
    // What was written reads back into the same record.
    const zqzcr_cfg_sys first = *zqzcr_cfg_sys_get();
    ASSERT_EQ(init(text), 0);
    const zqzcr_cfg_sys* again = zqzcr_cfg_sys_get();
    EXPECT_EQ(again->db_restart_itvl, first.db_restart_itvl);
    EXPECT_EQ(again->auto_open_check, first.auto_open_check);
    EXPECT_STREQ(again->db_startup_cmd, first.db_startup_cmd);
    EXPECT_EQ(again->asm_port, 0);  // read but never written

    // A value the reader would cut at '#' goes out in quotes and reads back whole.
    ASSERT_EQ(init("ZQZCR_PATH = /dev/zsc/zcr\nZQZCR_SEQNO = 1\n"
                   "ZQZCR_DB_STARTUP_CMD = '/bin/zqserver path=/d#1 it''s'\n"),
              0);
    ASSERT_EQ(zqzcr_cfg_sys_write_to_rec(text), 0);
    // The doubled quote stands for one quote inside a quoted value, so the record holds it's while
    // the text holds it''s. The search includes the four blanks written before the line end.
    EXPECT_NE(std::string(text).find("= '/bin/zqserver path=/d#1 it''s'    \n"), std::string::npos) << text;
    ASSERT_EQ(init(text), 0);
    EXPECT_STREQ(zqzcr_cfg_sys_get()->db_startup_cmd, "/bin/zqserver path=/d#1 it's");
}

}  // namespace
