/* The watcher's configuration file: section names, every key's range,
   text and code, the file-wide checks, the emptied record after a failure,
   the online change against a golden file, its refusals, and a rewrite
   whose failing step leaves the old file and the old setting. */
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include <cstdio>
#include <set>
#include <string>

#include "cluster/dw2_cfg.h"
#include "fake_elog_host.h"
#include "log_capture.h"
#include "room_check.h"
#include "paramfiles/other_ini_read.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace {

using ziz_test::read_file;
using ziz_test::expect_exact_text_room;

/* What reading a file prints on standard error, followed by "=> code". */
std::string dw2t_read_printed(const std::string& path, int32_t full = 0)
{
    return ziz_test::printed_in_child(
        [&] {
            // The record is filled inside the callable given to printed_in_child, so the caller
            // gets the return code only as the text printed after it.
            const int32_t rc = dw2_cfg_sys_init(nullptr, path.c_str(), full);
            fprintf(stderr, "=> %d\n", rc);
        },
        2);
}

std::string dw2t_reader_line(const std::string& path, int line, int code)
{
    return "Read ini file(" + path + ") error in line " + std::to_string(line) + ", code(" + std::to_string(code) +
           ")\n";
}

// Lists a directory so that a test can prove no temporary file was left beside the configuration
// file. A directory that cannot be opened gives an empty set, which does not equal the expected
// single name, so that case fails the comparison too.
std::set<std::string> dw2t_names_in(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // Skipping names that begin with a dot drops the entries for the directory itself and its
        // parent.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Gives each test a temporary directory and destroys the process-wide record afterwards, so that
// no group from one test is found by the next.
class Dw2Cfg : public ::testing::Test {
protected:
    void TearDown() override { dw2_cfg_sys_destroy(); }
    // The name is the same on each call, so a later text takes the place of the earlier one. The
    // tests that list the directory count on this single name.
    std::string write(const std::string& text) { return dir_.write("zqwatcher.ini", text); }
    ziz_test::TempDir dir_;
};

// Puts one key at a time into an otherwise valid group and compares the complete printed text.
// Keys do not share one error code: a bad DW_TYPE or INST_AUTO_RESTART gives -802, a bad DW_MODE
// or a time out of range gives -803.
TEST_F(Dw2Cfg, EveryKeyItsRangeTextAndCode)
{
    struct Case {
        std::string line;
        int32_t code;
        const char* printed;
    } cases[] = {
        {"DW_TYPE = REALTIME", 0, ""},
        {"DW_TYPE = march", 0, ""},
        {"DW_TYPE = remote", -802, "ERROR: DW_TYPE is invalid, must be LOCAL or GLOBAL!\n"},
        {"DW_MODE = SOMETIMES", -803, "ERROR: DW_MODE is invalid, must be AUTO or MANUAL!\n"},
        {"INST_OGUID = 2147483648", -803, "oguid must between 0 and 2147483647!\n"},
        // Past 32 bits the number must not wrap into the range.
        {"INST_OGUID = 4294967296", -803, "oguid must between 0 and 2147483647!\n"},
        {"INST_AUTO_RESTART = 2", -802, "INST_AUTO_RESTART is invalid, must be 0 or 1!\n"},
        {"INST_AUTO_RESTART = 4294967297", -802, "INST_AUTO_RESTART is invalid, must be 0 or 1!\n"},
        {"DW_ERROR_TIME = 2", -803, "DW_ERROR_TIME invalid, must between 3 and 1800!\n"},
        {"DW_ERROR_TIME = 1801", -803, "DW_ERROR_TIME invalid, must between 3 and 1800!\n"},
        {"INST_ERROR_TIME = 2", -803, "INST_ERROR_TIME invalid, must between 3 and 1800!\n"},
        {"INST_SERVICE_IP_CHECK = 2", -803, "ERROR: INST_SERVICE_IP_CHECK is invalid, must be 0 or 1!\n"},
        {"INST_RECOVER_TIME = 86401", -803, "INST_RECOVER_TIME invalid, must between 3 and 86400(s)!\n"},
        {"RLOG_SEND_THRESHOLD = 86401", -803, "RLOG_SEND_THRESHOLD invalid, must between 0 and 86400!\n"},
        {"RLOG_APPLY_THRESHOLD = 600001", -803, "RLOG_APPLY_THRESHOLD invalid, must between 0 and 600000!\n"},
        {"DW_RECONNECT = 3", -803, "DW_RECONNECT invalid, must be 0 or 1 or 2!\n"},
        {"DW_FAILOVER_FORCE = 2", -803, "DW_FAILOVER_FORCE invalid, must be 0 or 1!\n"},
        {"DW_SUSPEND_CHECK = 2", -803, "DW_SUSPEND_CHECK invalid, must be 0 or 1!\n"},
        {"DW_RECOVER_MODE = 2", -803, "DW_RECOVER_MODE value invalid!\n"},
        {"ZCS_PORT = 1023", -803, "ZCS_PORT invalid!\n"},
        {"ZCS_PORT = 65535", -803, "ZCS_PORT invalid!\n"},
        {"INST_RESTART_CNT = 1025", -803, "INST_RESTART_CNT value invalid!\n"},
        {"DW_LOG_FLAG = 2", -803, "DW_LOG_FLAG must be 0 or 1!\n"},
        {"INST_HOST_CHECK = 77", 0, ""},
        {"INST_ERROR_TIME = 1x", -803, ""},
        {"INST_INI = " + std::string(129, 'p'), -803, ""},
        {"INST_INI = " + std::string(128, 'p'), 0, ""},
        // Keys of the table that belong to other files, and no key at all.
        {"MAL_HOST = x", -802, ""},
        {"DW_UDP_PORT = 5000", -802, ""},
        {"INST_NAME = x", -802, ""},
        {"NOT_A_KEY = 1", -802, ""},
    };
    // The large numbers test the width of the parse. 4294967297 cut to 32 bits would be 1, a valid
    // INST_AUTO_RESTART, so it must be refused before any such cut.
    for (const Case& c : cases) {
        const std::string path = write("# watcher\n[g1]\nINST_OGUID = 1\n" + c.line + "\n");
        std::string want = c.printed;
        // An accepted line prints nothing at all, so the output is then just "=> 0".
        if (c.code < 0)
            want += dw2t_reader_line(path, 4, c.code);
        want += "=> " + std::to_string(c.code) + "\n";
        EXPECT_EQ(dw2t_read_printed(path), want) << c.line;
    }
}

// Reads one group with many settings and one with almost none, then looks at the stored fields for
// conversions, repeated keys and defaults.
TEST_F(Dw2Cfg, StoredValuesDefaultsAndLastValueWins)
{
    const std::string path = write("[G1]\nINST_OGUID = 00042\nDW_TYPE = TIMELY\nINST_RECOVER_TIME = 1\n"
                                   "DW_MODE = auto\nINST_STARTUP_CMD = zqserver path=/d\n"
                                   "DW_ERROR_TIME = 5\nDW_ERROR_TIME = 7\nZCS_STARTUP_CMD = zqzcs\n"
                                   "[g2]\nINST_OGUID = 0\n");
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path.c_str(), 0), 0);
    const dw2_cfg_sys_t* sys = dw2_cfg_sys_get();
    EXPECT_EQ(sys->group_count, 2u);
    EXPECT_EQ(std::string(sys->file_path), path);
    dw2_group_cfg* g = dw2_cfg_find_by_name("g1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, sys->first);
    // Leading zeros do not make the number octal here: 00042 is 42, not 34. The monitor-side check
    // tested at the end reads such texts differently.
    EXPECT_EQ(g->inst_oguid, 42);
    // TIMELY is one of several words that are all stored as GLOBAL, and the word itself is not
    // kept in these two fields.
    EXPECT_EQ(g->dw_type, DW2_TYPE_GLOBAL);
    EXPECT_EQ(g->type, DW2_TYPE_GLOBAL);
    // The file says 1, and the reader raises it to the minimum of 3 instead of refusing it. The
    // online change does refuse 1 for the same key.
    EXPECT_EQ(g->inst_recover_time, 3);
    EXPECT_EQ(g->dw_mode, DW2_MODE_AUTO);
    // The key appears twice, first with 5 and then with 7, and the later line replaces the earlier
    // one.
    EXPECT_EQ(g->dw_error_time, 7);
    // One key fills both command fields, so a change to how it is stored has to keep the two
    // equal.
    EXPECT_STREQ(g->inst_startup_cmd, "zqserver path=/d");
    EXPECT_STREQ(g->startup_cmd, "zqserver path=/d");
    EXPECT_STREQ(g->zcs_startup_cmd, "zqzcs");
    const dw2_group_cfg* g2 = dw2_cfg_find_by_name("G2");
    ASSERT_NE(g2, nullptr);
    // Groups are linked in file order, so the second group's back link leads to the first.
    EXPECT_EQ(g2->prev, g);
    // The defaults of a group that set only its OGUID.
    EXPECT_EQ(g2->inst_error_time, 15);
    EXPECT_EQ(g2->dw_error_time, 15);
    // This default of 60 differs from the 15 of the two error times above.
    EXPECT_EQ(g2->inst_recover_time, 60);
    EXPECT_EQ(g2->dw_reconnect, 1);
    EXPECT_EQ(g2->dw_failover_force, 1);
    EXPECT_EQ(g2->dw_suspend_check, 1);
    EXPECT_EQ(g2->dw_type, DW2_TYPE_LOCAL);
    EXPECT_EQ(dw2_cfg_find_by_name("g3"), nullptr);
}

// Covers the rules that concern section lines and the file as a whole: reserved names, name
// length, duplicates without regard to case, and the number of groups.
TEST_F(Dw2Cfg, SectionNamesAndFileWideChecks)
{
    std::string nine;
    for (int i = 1; i <= 9; i++)
        nine += "[g" + std::to_string(i) + "]\nINST_OGUID = " + std::to_string(i) + "\n";
    // Cutting the text just before the ninth section leaves exactly eight complete groups. Eight
    // load and nine give -9422, so the two strings sit on both sides of the limit.
    const std::string eight = nine.substr(0, nine.find("[g9]"));
    struct Case {
        std::string text;
        int32_t code;
        std::string printed;  // before the reader's line, which names the line number
        int line;
    } cases[] = {
        {"[Monitor ]\nINST_OGUID = 1\n", -803,
         "Invalid dw group name[Monitor], cannot use same string which was used in zqmonitor command.\n", 1},
        {"[arch invalid]\n", -803,
         "Invalid dw group name[arch invalid], cannot use same string which was used in zqmonitor command.\n", 1},
        {"[abcdefghijklmnopq]\n", -803,
         "Invalid dw group name, cannot be null and length should be less than 16.\n", 1},
        {"[abcdefghijklmnop]\nINST_OGUID = 1\n", 0, "", 0},
        {"[G1]\nINST_OGUID = 1\n\n[g1]\n", -801, "subname [g1] is duplicated in @PATH@.\n", 4},
        {"INST_OGUID = 1\n[g1]\n", -803, "Invalid [group_name] or the file contains unrecognized characters!\n", 1},
        {"[]\n", -803, "Invalid [group_name], empty or length more than 16!\n", 1},
        // No group, and too many: the checks print nothing.
        {"# only\n; comments\n", -803, "", 0},
        {nine, -9422, "", 0},
        {eight, 0, "", 0},
        // Equal OGUIDs pass the plain check.
        {"[g1]\nINST_OGUID = 1\n[g2]\nINST_OGUID = 1\n", 0, "", 0},
    };
    // A line of 0 in the table means that no reader line is expected. That holds for good files
    // and for failures such as a file without groups, which shows only once the end is reached.
    for (const Case& c : cases) {
        const std::string path = write(c.text);
        std::string want = c.printed;
        // Only the duplicate-name message contains the file's path, so the other texts go through
        // unchanged.
        const size_t at = want.find("@PATH@");
        if (at != std::string::npos)
            want.replace(at, 6, path);
        if (c.line > 0)
            want += dw2t_reader_line(path, c.line, c.code);
        want += "=> " + std::to_string(c.code) + "\n";
        EXPECT_EQ(dw2t_read_printed(path), want) << c.text;
    }
    // The reserved-word test cuts trailing blanks in place; a leading blank
    // makes another word (the section reader itself drops it).
    char trailing[] = "Monitor  ";
    // The function writes into its argument, so it needs an array that can be changed; a string
    // literal must not be passed. The result 1 means the name is reserved.
    EXPECT_EQ(dw2_check_include_key_str(trailing), 1);
    EXPECT_STREQ(trailing, "Monitor");
    char leading[] = " monitor";
    EXPECT_EQ(dw2_check_include_key_str(leading), 0);
}

// The third argument of 1 turns on stricter checks than the plain read, which accepts equal
// OGUIDs. None of the three outputs contains a reader line, since the file itself was read without
// an error.
TEST_F(Dw2Cfg, TheFullCheckRefusesEqualOrMissingOguidsBeforeReadingAnInstance)
{
    const std::string same = write("[g1]\nINST_OGUID = 1\n[g2]\nINST_OGUID = 1\n");
    EXPECT_EQ(dw2t_read_printed(same, 1), "Can not configure same INST_OGUID value in different group!.\n=> -803\n");
    // The group names an instance file that is not there but has no OGUID. The OGUID message must
    // come out, which shows that this check runs before the instance file is opened.
    const std::string missing = write("[g1]\nINST_INI = /nowhere/zq.ini\n");
    EXPECT_EQ(dw2t_read_printed(missing, 1), "INST_OGUID not configured in zqwatcher.ini file.\n=> -803\n");
    // With the OGUID in place the check goes one step further and stops at the missing INST_INI,
    // with -104 instead of -803.
    const std::string unreadable = write("[g1]\nINST_OGUID = 1\n");
    EXPECT_EQ(dw2t_read_printed(unreadable, 1), "INST_INI has not configured in zqwatcher.ini!\n=> -104\n");
}

TEST_F(Dw2Cfg, AFailureLeavesTheRecordEmptyAndTheGroupTextsReachTheLog)
{
    ziz_test::LogCapture log;
    // A good load comes first, so the empty record seen later is the result of the failed load and
    // not just the starting state.
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, write("[g1]\nINST_OGUID = 1\n").c_str(), 0), 0);
    // The first two groups are valid and are read before the reserved name mpp fails. The checks
    // that follow prove that neither these groups nor the ones from the earlier load remain.
    const std::string path = write("[g1]\nINST_OGUID = 1\n[g2]\nINST_OGUID = 2\n[mpp]\n");
    EXPECT_EQ(dw2_cfg_sys_init(nullptr, path.c_str(), 0), -803);
    const dw2_cfg_sys_t* sys = dw2_cfg_sys_get();
    EXPECT_EQ(sys->group_count, 0u);
    EXPECT_EQ(sys->first, nullptr);
    EXPECT_EQ(sys->last, nullptr);
    EXPECT_STREQ(sys->file_path, "");
    EXPECT_EQ(dw2_cfg_find_by_name("g1"), nullptr);
    // The same text that goes to standard error must also reach the log, and exactly once.
    EXPECT_EQ(log.lines_with("Invalid dw group name[mpp], cannot use same string").size(), 1u);
    EXPECT_EQ(dw2_cfg_sys_init(nullptr, dir_.file("absent.ini").c_str(), 0), -140);
}

// Checks the conversions between names and type words, then the packing of archive type and MPP
// mark into one 16-bit word.
TEST(Dw2Type, NamesPredicatesAndSetters)
{
    EXPECT_EQ(dw2_cfg_get_type_by_name("local"), DW2_TYPE_LOCAL);
    for (const char* n : {"GLOBAL", "realtime", "March", "TIMELY"})
        EXPECT_EQ(dw2_cfg_get_type_by_name(n), DW2_TYPE_GLOBAL) << n;
    for (const char* n : {"", "SYNC", "GLOBALS"})
        EXPECT_EQ(dw2_cfg_get_type_by_name(n), DW2_TYPE_UNKNOWN) << n;
    EXPECT_EQ(dw2_cfg_get_type_by_name(nullptr), DW2_TYPE_UNKNOWN);
    EXPECT_EQ(dw2_cfg_get_dw_mode_by_name("auto"), DW2_MODE_AUTO);
    EXPECT_EQ(dw2_cfg_get_dw_mode_by_name("Manual"), DW2_MODE_MANUAL);
    EXPECT_EQ(dw2_cfg_get_dw_mode_by_name(""), DW2_MODE_UNKNOWN);
    // 2 is neither of the two modes, and the function still returns a printable name for it.
    EXPECT_STREQ(dw2_cfg_get_mode_name(2), "UNKNOWN");

    // The archive type goes into the high byte above the base type: 2 shifted by 8 bits, joined
    // with GLOBAL, gives 0x0201.
    const uint16_t realtime = dw2_cfg_set_arch_type(DW2_TYPE_GLOBAL, 2);
    // The 7 is not stored; any trace of it is the single bit 0x1000, which turns 0x0201 into
    // 0x1201. With 0 the word stays as it was.
    const uint16_t mpp = dw2_type_set_mpp(realtime, 7);
    EXPECT_EQ(realtime, 0x0201);
    EXPECT_EQ(mpp, 0x1201);
    EXPECT_EQ(dw2_type_set_mpp(realtime, 0), realtime);
    EXPECT_TRUE(dw2_type_is_realtime(mpp));
    EXPECT_TRUE(dw2_type_is_mpp(mpp));
    EXPECT_FALSE(dw2_type_is_mpp(realtime));
    EXPECT_STREQ(dw2_cfg_get_type_name(mpp), "GLOBAL");
    // The MPP bit lies in the same byte as the archive type, so the lookup has to mask it out:
    // 0x1201 must still yield type 2, REALTIME.
    EXPECT_STREQ(dw2_cfg_get_arch_type_name(mpp), "REALTIME");
    const uint16_t timely = dw2_cfg_set_arch_type(DW2_TYPE_GLOBAL, 5);
    EXPECT_TRUE(dw2_type_is_timely(timely));
    EXPECT_FALSE(dw2_type_is_realtime(timely));
    EXPECT_STREQ(dw2_cfg_get_arch_type_name(timely), "TIMELY");
    // A LOCAL word with an archive type is neither real-time nor timely.
    EXPECT_FALSE(dw2_type_is_realtime(dw2_cfg_set_arch_type(DW2_TYPE_LOCAL, 2)));
    EXPECT_TRUE(dw2_type_is_unknown(DW2_TYPE_UNKNOWN));
    EXPECT_STREQ(dw2_cfg_get_type_name(DW2_TYPE_UNKNOWN), "UNKNOWN");
    EXPECT_STREQ(dw2_cfg_get_type_name(DW2_TYPE_LOCAL), "LOCAL");
    // GLOBAL with no archive type added has a type name but no archive name.
    EXPECT_STREQ(dw2_cfg_get_arch_type_name(DW2_TYPE_GLOBAL), "UNKNOWN");
}

// Starts each test from a private copy of the two-group fixture, already loaded. The original text
// and path are kept so that a test can show the file is unchanged, byte for byte. The base class
// still destroys the record.
class Dw2Alter : public Dw2Cfg {
protected:
    void SetUp() override
    {
        input_ = read_file(std::string(ZIZ_FIXTURES) + "/cluster/zqwatcher_two.ini");
        path_ = write(input_);
        // A failed ASSERT in SetUp makes gtest skip the test body, so the bodies can use the
        // groups without checking the load again.
        ASSERT_EQ(dw2_cfg_sys_init(nullptr, path_.c_str(), 0), 0);
    }
    std::string input_;
    std::string path_;
};

TEST_F(Dw2Alter, OneChangeRewritesTheWholeFileAndReadsBackTheSame)
{
    char msg[DW2_ALTER_MSG_SIZE] = "";
    // Group and key are given in another case than the one they are stored under, and both are
    // still found. The success message repeats the key just as the caller wrote it.
    ASSERT_EQ(dw2_cfg_alter(path_.c_str(), "g_Real", "dw_error_time", 30, msg), 0) << msg;
    EXPECT_STREQ(msg, "Set zqwatcher parameter(dw_error_time) from 15 to 30 success.\n");
    const std::string golden = read_file(std::string(ZIZ_FIXTURES) + "/cluster/zqwatcher_two.golden");
    const std::string written = read_file(path_);
    // The comparison covers the whole file, so a change to one key also pins the order and layout
    // of everything else that is written.
    EXPECT_EQ(written, golden);
    EXPECT_EQ(dw2_cfg_find_by_name("G_REAL")->dw_error_time, 30);

    // Read back: every setting the file holds comes back as it was.
    const std::string before = ziz_cluster::dw2_file_text();
    ASSERT_EQ(dw2_cfg_sys_init(nullptr, path_.c_str(), 0), 0);
    // The text is produced from the record before and after the reload. If they are equal, writing
    // and reading are inverse for the settings this file holds.
    EXPECT_EQ(ziz_cluster::dw2_file_text(), before);
    const dw2_group_cfg* g = dw2_cfg_find_by_name("g_real");
    EXPECT_STREQ(g->zcs_startup_cmd_cfg, "zqzcs -d");
    EXPECT_EQ(g->zcs_port, 6000);
    // -1 lies outside the accepted range of 0 to 2147483647, so a group without an OGUID cannot be
    // confused with one that set it to 0.
    EXPECT_EQ(dw2_cfg_find_by_name("g_local")->inst_oguid, -1);
    EXPECT_STREQ(dw2_cfg_find_by_name("g_local")->inst_startup_cmd, "");

    // One group's text alone, appended to what the buffer holds, whole or
    // not at all.
    const size_t real = golden.find("\n[g_real]");
    // The search includes the newline before the section, so a group's expected text starts with
    // that newline. The g_real part ends where g_local begins, and g_local runs to the end, which
    // requires it to be the last group in the golden file.
    const size_t local = golden.find("\n[g_local]");
    const struct {
        const char* group;
        const char* prefix;
        std::string text;
    } cases[] = {{"g_real", "", golden.substr(real, local - real)}, {"g_local", "x", golden.substr(local)}};
    for (const auto& c : cases) {
        dw2_group_cfg* group = dw2_cfg_find_by_name(c.group);
        ASSERT_NE(group, nullptr) << c.group;
        // The g_local case starts with an "x" already in the buffer, which shows that the function
        // appends after existing text and does not overwrite it.
        expect_exact_text_room(c.group, [group](char* buf, uint32_t size) { return dw2_cfg_to_buf(buf, size, group); },
                               c.prefix, c.text, -6102);
    }
}

// After each refused change the test looks at three things: the setting in memory, the bytes of
// the file and the names in the directory. Together they show that a refusal happens before
// anything is touched.
TEST_F(Dw2Alter, RefusalsChangeNeitherTheRecordNorTheFile)
{
    // A null path stands for the loaded file. DW_MODE is a valid key in the file, yet the online
    // change answers -802 for it just as it does for an unknown name.
    struct Case {
        const char* path;
        const char* group;
        const char* key;
        uint32_t value;
        int32_t code;
        std::string message;
    } cases[] = {
        {nullptr, "g_real", "DW_ERROR_TIME", 2, -803,
         "Invalid parameter name or parameter value, parameter name: DW_ERROR_TIME value:2.\n"},
        {nullptr, "g_real", "INST_RECOVER_TIME", 1, -803,
         "Invalid parameter name or parameter value, parameter name: INST_RECOVER_TIME value:1.\n"},
        {nullptr, "g_real", "DW_MODE", 1, -802,
         "Invalid parameter name or parameter value, parameter name: DW_MODE value:1.\n"},
        {nullptr, "g_real", "NOPE", 1, -802,
         "Invalid parameter name or parameter value, parameter name: NOPE value:1.\n"},
        {nullptr, "g_none", "DW_ERROR_TIME", 3, -803, "Group(g_none)'s configuration info not found!\n"},
        {"zqwatcher.conf", "g_real", "DW_ERROR_TIME", 3, -2423, "Zqwatcher ini file @P@ should be postfixed with ini\n"},
    };
    for (const Case& c : cases) {
        // The file with the wrong ending is never created. It is refused for its name, and the
        // directory listing below shows that the attempt did not create it either.
        const std::string path = c.path != nullptr ? dir_.file(c.path) : path_;
        char msg[DW2_ALTER_MSG_SIZE] = "";
        EXPECT_EQ(dw2_cfg_alter(path.c_str(), c.group, c.key, c.value, msg), c.code) << c.key;
        std::string want = c.message;
        if (want.find("@P@") != std::string::npos)
            want.replace(want.find("@P@"), 3, path);
        EXPECT_EQ(std::string(msg), want);
        EXPECT_EQ(dw2_cfg_find_by_name("g_real")->dw_error_time, 15);
        EXPECT_EQ(read_file(path_), input_);
        EXPECT_EQ(dw2t_names_in(dir_.path()), std::set<std::string>{"zqwatcher.ini"});
    }
    // The smallest accepted values pass.
    char msg[DW2_ALTER_MSG_SIZE];
    // 3 is accepted for both keys where 2 and 1 were refused above, which fixes the lower limit
    // exactly.
    EXPECT_EQ(dw2_cfg_alter(path_.c_str(), "g_real", "DW_ERROR_TIME", 3, msg), 0);
    EXPECT_EQ(dw2_cfg_alter(path_.c_str(), "g_real", "INST_RECOVER_TIME", 3, msg), 0);
}

// Makes the write, the fsync and the rename fail in turn. All three must end in the same code and
// message, with no change in memory or on disk.
TEST_F(Dw2Alter, AFailingRewriteKeepsTheOldFileAndTheOldSetting)
{
    for (int step = 0; step < 3; step++) {
        char msg[DW2_ALTER_MSG_SIZE] = "";
        {
            // The inner block ends the seam's life before the checks, so the file and the
            // directory are then read without the injected failure.
            ziz_test::ScopedSeam seam;
            if (step == 0)
                seam.fail<&ziz_sys_table::write>(ENOSPC);
            else if (step == 1)
                seam.fail<&ziz_sys_table::fsync>(EIO);
            else
                seam.fail<&ziz_sys_table::rename>(EXDEV);
            EXPECT_EQ(dw2_cfg_alter(path_.c_str(), "g_local", "RLOG_SEND_THRESHOLD", 9, msg), -104) << step;
        }
        EXPECT_EQ(std::string(msg), "Open zqwatcher ini file failed, path: " + path_ + ".\n");
        // The record may take the new value only once the file is safely replaced; a 9 here would
        // mean that memory and file disagree after the error.
        EXPECT_EQ(dw2_cfg_find_by_name("g_local")->rlog_send_threshold, 0);
        EXPECT_EQ(read_file(path_), input_) << step;
        // A new file that was started before the failing step has to be removed again, so only the
        // configuration file may remain.
        EXPECT_EQ(dw2t_names_in(dir_.path()), std::set<std::string>{"zqwatcher.ini"});
    }
}

// Kills a child process at each step of the rewrite and reads the file afterwards. A reader must
// find the complete old text or the complete new one, never a mixture or a part.
TEST_F(Dw2Alter, AWriterKilledAtAnyStepLeavesTheOldOrTheNewFileWhole)
{
    const std::string golden = read_file(std::string(ZIZ_FIXTURES) + "/cluster/zqwatcher_two.golden");
    // Rounds up to the number of 64-byte writes that the new text needs. A text of 130 bytes would
    // take (130 + 63) / 64 = 3 writes, the last one short.
    const long writes = static_cast<long>((golden.size() + 63) / 64);
    // k = 1 .. writes: killed at that write; then at the file's fsync, and
    // right after the rename.
    for (long k = 1; k <= writes + 2; k++) {
        // Restores the old text, because a child may have replaced the file. The record needs no
        // reset: the change happens in the child's memory, so the next child again inherits the
        // parent's unchanged one.
        const std::string path = write(input_);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ziz_test::ScopedSeam seam;
            auto n = std::make_shared<long>(0);
            seam.replace<&ziz_sys_table::write>([&seam, n, k](int fd, const void* b, size_t len) {
                // The kill comes before the real call, so with k = 1 nothing of the new text has
                // been written, and with k = 2 at most 64 bytes have.
                if (++*n == k)
                    raise(SIGKILL);
                // Passing on at most 64 bytes forces short writes. The writer has to continue with
                // the rest, and that is what makes the number of steps predictable.
                return seam.real<&ziz_sys_table::write>()(fd, b, std::min<size_t>(len, 64));
            });
            // By now all the writes have gone through, but the new text has not taken the place of
            // the old file, so the old text is still expected.
            if (k == writes + 1)
                seam.replace<&ziz_sys_table::fsync>([](int) -> int {
                    raise(SIGKILL);
                    return -1;
                });
            if (k == writes + 2)
                seam.replace<&ziz_sys_table::rename>([&seam](const char* from, const char* to) {
                    // Here the real call runs first and the kill follows. This is the one step
                    // after which the new text must be visible.
                    seam.real<&ziz_sys_table::rename>()(from, to);
                    raise(SIGKILL);
                    return -1;
                });
            char msg[DW2_ALTER_MSG_SIZE];
            dw2_cfg_alter(path.c_str(), "g_real", "DW_ERROR_TIME", 30, msg);
            // Reached only if no kill took place. _exit ends the child without running the test
            // framework's cleanup a second time, and the parent sees a normal exit.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that ended normally never reached step k, so this also catches a wrong count of
        // the steps.
        EXPECT_TRUE(WIFSIGNALED(status)) << k;
        const std::string now = read_file(path);
        EXPECT_TRUE(now == input_ || now == golden) << "killed at step " << k;
        // Stricter than the line above: the new text may appear for the last k only, so the rename
        // is the single point where the change takes effect.
        EXPECT_EQ(now == golden, k == writes + 2) << k;
    }
}

// Covers the check that takes a value either as text or, when the text is null, as a number. Texts
// follow the C prefixes, so 010 is 8 and 0x10 is 16, unlike the decimal reading of the file.
// INST_AUTO_RESTART = 2 gives -803 here, while the file reader answers -802.
TEST(Dw2Check, TheMonitorSideCheckReadsTextsInAutomaticBase)
{
    struct Case {
        const char* key;
        const char* text;
        uint32_t value;
        int32_t code;
        uint32_t stored;
    } cases[] = {
        {"INST_ERROR_TIME", "010", 0, 0, 8},
        {"INST_ERROR_TIME", "0x10", 0, 0, 16},
        {"RLOG_APPLY_THRESHOLD", "600000", 0, 0, 600000},
        {"RLOG_APPLY_THRESHOLD", "600001", 0, -803, 0},
        {"INST_ERROR_TIME", "", 0, -803, 0},
        {"INST_ERROR_TIME", "1o", 0, -803, 0},
        {"INST_ERROR_TIME", "99999999999", 0, -803, 0},
        {"DW_MODE", "1", 0, -802, 0},
        {"NOT_A_KEY", "1", 0, -802, 0},
        {"", nullptr, 5, -803, 0},
        {"DW_ERROR_TIME", nullptr, 2, -803, 0},
        {"DW_ERROR_TIME", nullptr, 3, 0, 3},
        {"inst_auto_restart", nullptr, 1, 0, 1},
        {"INST_AUTO_RESTART", nullptr, 2, -803, 0},
    };
    for (const Case& c : cases) {
        // 77 is none of the expected results, so a function that left its outputs alone on failure
        // would be noticed. A refusal has to store 0 as the value and -1 as the index.
        int32_t index = 77;
        uint32_t stored = 77;
        EXPECT_EQ(dw2_cfg_check_alter_for_dwmon(c.key, c.text, c.value, &index, &stored), c.code) << c.key;
        EXPECT_EQ(stored, c.stored) << c.key;
        // On success the index must be the key's position in the table of known keys, which is
        // looked up here separately.
        EXPECT_EQ(index, c.code == 0 ? ini_get_other_ini_array_index(c.key) : -1) << c.key;
    }
    // A key of 128 characters is refused with -803, not with the -802 of an unknown name, and the
    // call must cope with null output pointers.
    EXPECT_EQ(dw2_cfg_check_alter_for_dwmon(std::string(128, 'K').c_str(), "1", 0, nullptr, nullptr), -803);
}

}  // namespace
