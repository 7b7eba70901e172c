/* zqrep.ini: masters, slaves, maps and columns read and written back as
   typed by hand (a source table's columns written once and shared again
   on reading, an empty schema name read from six fields), the first bad
   line refused with its number, the read-only test, REP_INI following
   whether anything is configured, and a failed rewrite keeping the file. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "base/ini_para_no.h"
#include "common/hash_table.h"
#include "instcfg/llog_cfg.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/rep_cfg.h"
#include "paramfiles/ini_change.h"
#include "mal_fixture.h"
#include "params/ini_info.h"
#include "rewrite_faults.h"
#include "seam.h"

namespace ziz_test {
namespace {

// Counts calls to the rep_switch stub below. It is shared by the whole process, so SetUp zeroes it
// before each test and the exact counts asserted later hold in any test order.
int rep_switch_calls = 0;

// Drops the arguments that hash_create_from_os does not take. The table comes from the OS, so it
// must be released by hash_table_free_from_os; the two stubs are therefore installed as a pair.
zq_hash_table* rep_hash_create(void*, uint32_t n, const char*, uint32_t) { return hash_create_from_os(n); }
void rep_hash_free(void*, zq_hash_table* t) { hash_table_free_from_os(t); }
int32_t rep_switch(void*)
{
    // The 7 is an arbitrary nonzero answer. RepIniFollowsWhatIsConfigured expects the same 7 back
    // from rep_sys_open_or_close_if_necessary, which shows that the hook's result is passed on.
    rep_switch_calls++;
    return 7;
}

// Gives each test the records that zqrep.ini lines refer to: instances ZQ_A and ZQ_B for slaves,
// and llogs 1 and 2 for masters. A test then fills the replication data through load().
class RepTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        // The hook table is global, so the whole of it is kept here and put back in TearDown for
        // the tests that follow.
        saved_ = global_cfg_hook;
        global_cfg_hook.hash_create = reinterpret_cast<cfg_hook_any_fn>(rep_hash_create);
        global_cfg_hook.hash_free = reinterpret_cast<cfg_hook_any_fn>(rep_hash_free);
        global_cfg_hook.rep_switch = reinterpret_cast<cfg_hook_any_fn>(rep_switch);
        rep_switch_calls = 0;
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        const std::string mal = "[mal_a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5400\n"
                                "[mal_b]\nMAL_INST_NAME = ZQ_B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n";
        ASSERT_EQ(mal_cfg_sys_init(&env_, dir_.write("zqmal.ini", mal).c_str(), 1, err), 0) << err;
        ASSERT_EQ(llog_sys_cfg_init(&env_), 0);
        // A master line needs an llog of the same id. Id 1 serves kRepFile, id 2 is left for
        // rep_sys_add_master, and an id with no llog, such as 9, is refused.
        ASSERT_EQ(llog_sys_add_llog(1, "/l1", 0, 0, "", "", "", 0, nullptr), 0);
        ASSERT_EQ(llog_sys_add_llog(2, "/l2", 0, 0, "", "", "", 0, nullptr), 0);
        ASSERT_EQ(rep_sys_cfg_init(&env_), 0);
    }
    void TearDown() override
    {
        // Goes in the reverse order of SetUp. A loaded master points at its llog record, so
        // replication data is dropped before the llogs, and the stub hooks stay installed until
        // both deinit calls are done.
        rep_sys_unload_info();
        rep_sys_cfg_deinit(&env_);
        llog_sys_unload_info();
        llog_sys_cfg_deinit(&env_);
        global_cfg_hook = saved_;
        MalRecordTest::TearDown();
    }
    // Replaces zqrep.ini and reads it into an emptied configuration, so one test can load many
    // texts without ids left from the last one counting as duplicates. What the reader prints to
    // stderr is left in console_.
    int32_t load(const std::string& text)
    {
        rep_sys_unload_info();
        dir_.write("zqrep.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = rep_sys_load_info();
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string file() const { return read_file(dir_.file("zqrep.ini")); }

    cfg_hook saved_{};
    std::string console_;
};

// Typed with spaces and lower-case names, which come back as tabs and capitals. Destination 2002
// has no column lines of its own; it shares source table 1001 with 2001. The map of source 11
// leaves the schema name out.
const char kRepFile[] = "[REP_RPS_INST_NAME]\n"
                        "rps1\n"
                        "[REP_MASTER_INFO]\n"
                        "1\n"
                        "[REP_SLAVE_INFO]\n"
                        "7 zq_b 100\n"
                        "[REP_SLAVE_TAB_MAP]\n"
                        "7 10 SYSDBA 1001 20 2001 1\n"
                        "7 10 SYSDBA 1001 20 2002 0\n"
                        "7 11 -1 1100 -1 -1 1\n"
                        "[REP_SLAVE_SRC_COL_INFO]\n"
                        "7 10 1001 20 2001 1 2 4 0\n"
                        "7 10 1001 20 2001 2 12 50 0\n"
                        "7 11 1100 -1 -1 1 2 4 0\n";

// The expected bytes of a rewrite. Columns of source table 1001 appear once, under 2001, and the
// empty schema name shows as two tabs in a row.
const char kRepGolden[] = "#Zoquen Database REP Configuration file\n"
                          "#this is comments\n"
                          "\n"
                          "[REP_RPS_INST_NAME]\n"
                          "\tRPS1\n"
                          "\n[REP_MASTER_INFO]\n"
                          "\t#REP_ID\n"
                          "\t1\n"
                          "\n[REP_SLAVE_INFO]\n"
                          "\t#REP_ID\tMASTER_INSTNAME\tADD_TICK\n"
                          "\t7\tZQ_B\t100\n"
                          "\n[REP_SLAVE_TAB_MAP]\n"
                          "\t#REP_ID\tSRC_SCH_ID\tSRC_SCH_NAME\tSRC_TAB_ID\tDST_SRC_ID\tDST_TAB_ID\tREADONLY_MODE\n"
                          "\t7\t10\tSYSDBA\t1001\t20\t2001\t1\n"
                          "\t7\t10\tSYSDBA\t1001\t20\t2002\t0\n"
                          "\t7\t11\t\t1100\t-1\t-1\t1\n"
                          "\n[REP_SLAVE_SRC_COL_INFO]\n"
                          "\t#REP_ID\tSRC_TAB_ID\tCOL_ID\tSQL_PL_TYPE\tLEN\tPREC\n"
                          "\t7\t10\t1001\t20\t2001\t1\t2\t4\t0\n"
                          "\t7\t10\t1001\t20\t2001\t2\t12\t50\t0\n"
                          "\t7\t11\t1100\t-1\t-1\t1\t2\t4\t0\n";

TEST_F(RepTest, ReadAndWrittenBack)
{
    ASSERT_EQ(load(kRepFile), 0) << console_;
    EXPECT_STREQ(rep_sys_get()->rps_inst_name, "RPS1");
    EXPECT_EQ(rep_sys_validate(), 1);
    ASSERT_NE(rep_sys_find_master_replication(1), nullptr);
    // Compares pointers: the master must refer to the llog record itself, not to a copy.
    EXPECT_EQ(rep_sys_find_master_replication(1)->llog, llog_sys_find_llog(1));
    const rep_slave* s = rep_sys_get_slave_by_id(7);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->inst_name, "ZQ_B");
    EXPECT_EQ(s->seqno, mal_cfg_get_seqno_by_inst_name("ZQ_B"));
    EXPECT_EQ(s->map_count, 3u);
    const rep_s_tab_map* second = rep_sys_get_s_tab_map_by_id(7, 10, 1001, 20, 2002);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->col_count, 2u) << "the columns of its source table, written once";
    EXPECT_STREQ(rep_sys_get_s_tab_map_by_id(7, 11, 1100, -1, -1)->src_sch_name, "");
    EXPECT_EQ(rep_sys_is_rep_dst_tab(2002), 1);
    // 1001 is only a source in this file, so it must not count as a destination.
    EXPECT_EQ(rep_sys_is_rep_dst_tab(1001), 0);

    ASSERT_EQ(rep_sys_write_to_file(), 0);
    EXPECT_EQ(file(), kRepGolden);
    // Reads the program's own output, with its comment lines and doubled tab, and writes it again.
    // Equal bytes the second time show that nothing is lost or added on the way.
    ASSERT_EQ(load(file()), 0) << console_;
    EXPECT_EQ(rep_sys_get_s_tab_map_by_id(7, 10, 1001, 20, 2002)->col_count, 2u);
    ASSERT_EQ(rep_sys_write_to_file(), 0);
    EXPECT_EQ(file(), kRepGolden);
}

TEST_F(RepTest, BadLinesStopTheReadingWithTheirNumber)
{
    const std::string slave = "[REP_SLAVE_INFO]\n7 ZQ_B 1\n[REP_SLAVE_TAB_MAP]\n7 10 S 1001 20 2001 1\n";
    struct Case {
        std::string text;
        int line;
    } cases[] = {
        {"[REP_SLAVE_TAB_MAP]\n7 10 S 1001 20 2001 1\n[REP_SLAVE_INFO]\n7 ZQ_B 1\n", 2},
        {slave + "7 10 S 1001 20 2001 0\n", 5},
        {slave + "7 10 S 1001 20 x 0\n", 5},
        {slave + "7 10 S 1001 20 99999999999 0\n", 5},
        {slave + "[REP_SLAVE_SRC_COL_INFO]\n7 10 1001 20 2009 1 2 4 0\n", 6},
        {slave + "[REP_SLAVE_SRC_COL_INFO]\n7 10 1001 20 2001 1 2 4 0\n7 10 1001 20 2001 1 3 4 0\n", 7},
        {slave + "[REP_SLAVE_SRC_COL_INFO]\n7 10 1001 20 2001 1 70000 4 0\n", 6},
        {slave + "[REP_SLAVE_SRC_COL_INFO]\n7 10 1001 20 2001 1 2 4\n", 6},
        {"[REP_MASTER_INFO]\n9\n", 2},
        {"[REP_MASTER_INFO]\n1\n1\n", 3},
        {"[REP_MASTER_INFO]\n-1\n", 2},
        {"[REP_SLAVE_INFO]\n7 ZQ_B 1\n7 ZQ_A 1\n", 3},
        {"[REP_SLAVE_INFO]\n+7 ZQ_B 1\n", 2},
        {"[NOT_A_SECTION]\n1\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load(c.text), -803);
        EXPECT_NE(console_.find("Read zqrep.ini error in line " + std::to_string(c.line) + "\n"), std::string::npos)
            << console_;
    }
    // A missing file gives -140, unlike the -803 of a bad line. The reader is called directly
    // because load() would create the file again.
    unlink(dir_.file("zqrep.ini").c_str());
    EXPECT_EQ(rep_sys_load_info(), -140);
}

TEST_F(RepTest, ReadOnlyDestinations)
{
    ASSERT_EQ(load("[REP_SLAVE_INFO]\n7 ZQ_B 1\n8 ZQ_B 1\n"
                   "[REP_SLAVE_TAB_MAP]\n"
                   "7 1 S 10 20 1001 1\n"
                   "7 1 S 11 20 1002 0\n"
                   "8 1 S 12 30 -1 1\n"
                   "8 1 S 13 -1 -1 0\n"),
              0)
        << console_;
    struct Case {
        int32_t tab;
        int32_t sch;
        int32_t expected;
    } cases[] = {{998, 20, 0}, {1001, 20, 1}, {1001, 99, 1}, {1002, 20, 0}, {1003, 30, 1}, {1003, 31, 0}};
    for (const Case& c : cases) {
        // Folds both ids into one number for the failure message: table 1001 in schema 20 shows as
        // 1001020.
        SCOPED_TRACE(c.tab * 1000 + c.sch);
        rep_sys_get()->readonly_switch = 0;
        EXPECT_EQ(rep_sys_tab_is_readonly(c.tab, c.sch), 0) << "the switch is off";
        rep_sys_get()->readonly_switch = 1;
        EXPECT_EQ(rep_sys_tab_is_readonly(c.tab, c.sch), c.expected);
    }
    // Every schema, every table.
    ASSERT_EQ(load("[REP_SLAVE_INFO]\n7 ZQ_B 1\n[REP_SLAVE_TAB_MAP]\n7 1 S 10 -1 -1 1\n"), 0);
    // Nothing sets readonly_switch after the loop, so this also needs the switch to be still on
    // after the reload.
    EXPECT_EQ(rep_sys_tab_is_readonly(5000, 77), 1);
    // Table 998 stays writable even under a map that covers everything, while 5000 does not.
    EXPECT_EQ(rep_sys_tab_is_readonly(999 - 1, 77), 0);
    EXPECT_EQ(rep_sys_remove_tab_map(7, 1, 10, -1, -1, 0), 0);
    EXPECT_EQ(rep_sys_tab_is_readonly(5000, 77), 0);
}

TEST_F(RepTest, RepIniFollowsWhatIsConfigured)
{
    const std::string zq = dir_.write("zq.ini", "INSTANCE_NAME = ZQ_A\nREP_INI = 1\n");
    strncpy(global_ini_info.ini_path, zq.c_str(), sizeof global_ini_info.ini_path - 1);
    set_live(INI_PARA_REP_INI, 1);
    ASSERT_EQ(load(kRepFile), 0);
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(&env_), 0);
    EXPECT_EQ(rep_switch_calls, 0);

    // Both have to go before REP_INI is turned off; the master added further down is enough by
    // itself to turn it on again.
    rep_sys_remove_master(rep_sys_find_master_replication(1), 0);
    rep_sys_remove_slave(rep_sys_get_slave_by_id(7), 0);
    EXPECT_EQ(rep_sys_get()->slave_count, 0u);
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(&env_), 7) << "slot 16's answer";
    EXPECT_EQ(rep_switch_calls, 1);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_REP_INI), 0u);
    // zq.ini was rewritten: its REP_INI line says 0, its other line stays.
    EXPECT_EQ(read_file(zq).rfind("INSTANCE_NAME = ZQ_A\n", 0), 0u);
    // Starts at 1 so that a read which stores nothing cannot pass for the expected 0.
    uint32_t in_file = 1;
    EXPECT_EQ(ini_get_para_value(&env_, 1, "REP_INI", &in_file), 0);
    EXPECT_EQ(in_file, 0u);
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(&env_), 0);
    EXPECT_EQ(rep_switch_calls, 1) << "already off: nothing";

    ASSERT_EQ(rep_sys_add_master(2, 0), 0);
    EXPECT_EQ(rep_sys_open_or_close_if_necessary(&env_), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_REP_INI), 1u);
    // The count stays at 1: turning REP_INI on changes the value without calling the hook, which
    // ran only when it was turned off.
    EXPECT_EQ(rep_switch_calls, 1);
    // What the rewrite's reading of zq.ini left behind.
    for (ini_info* r : {&global_ini_info, &temp_ini_info}) {
        ziz_paramfiles::ip_lists_free(r);
        ini_load_htab_destroy(r);
        ini_file_name_convert_lst_destroy(r);
        ini_clear_trash(r);
    }
}

TEST_F(RepTest, FailedRewriteKeepsTheOldFile)
{
    ASSERT_EQ(load(kRepFile), 0);
    const std::string before = file();
    int which = 0;
    for (RewriteFault fault : rewrite_faults()) {
        SCOPED_TRACE(which++);
        ScopedSeam seam;
        fault(seam);
        // The last argument 1 asks for the file to be rewritten as well, and that is the step the
        // fault breaks.
        EXPECT_EQ(rep_sys_add_slave(9, "ZQ_A", 1), -140);
        EXPECT_NE(rep_sys_get_slave_by_id(9), nullptr) << "the change stays in memory";
        // Its rewrite fails too, but the slave leaves memory, so the next round can add id 9 again
        // without meeting a duplicate.
        EXPECT_EQ(rep_sys_remove_slave(rep_sys_get_slave_by_id(9), 1), -140);
        // Ends the fault before the checks below read the directory and the file.
        seam.restore();
        EXPECT_EQ(file(), before);
        // Counts the other files in the directory; a temporary file left by the failed rewrite
        // would make it 2.
        EXPECT_EQ(files_beside(dir_.path(), "zqrep.ini"), 1) << "zqmal.ini only";
    }
    // Fields are split at blanks, so this name would be read back as two. It is refused with the
    // same code as a bad line.
    EXPECT_EQ(rep_sys_add_slave(9, "ZQ A", 1), -803) << "a name the file cannot hold";
}

} // namespace
} // namespace ziz_test
