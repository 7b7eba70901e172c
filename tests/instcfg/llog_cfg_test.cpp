/* zqllog.ini: rows and table maps read, refused at the first bad line
   with its number, written back as typed by hand, maps undone on both
   sides (a table goes with its last log, a deleted row leaves no table
   pointing at it), the log buffers, and a failed rewrite keeping the
   old file. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "base/ini_para_no.h"
#include "common/hash_table.h"
#include "instcfg/llog_cfg.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/timer_cfg.h"
#include "mal_fixture.h"
#include "rewrite_faults.h"
#include "seam.h"
#include "timer_hooks.h"

namespace ziz_test {
namespace {

int llog_hash_creates = 0;

// The context, name and last argument are ignored; the table comes straight from the operating
// system's memory, so it has to go back through hash_table_free_from_os, as the fake below does.
zq_hash_table* llog_hash_create(void*, uint32_t n, const char*, uint32_t)
{
    llog_hash_creates++;
    return hash_create_from_os(n);
}

void llog_hash_free(void*, zq_hash_table* t) { hash_table_free_from_os(t); }

// The start-up check needs the own instance ZQ_A among the sites; ZQ_B is there for log rows to
// name as their remote instance.
const char kLlogMal[] = "[mal_a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5400\n"
                        "[mal_b]\nMAL_INST_NAME = ZQ_B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n";

class LlogTest : public MalRecordTest {
protected:
    // The order matters. The hash slots must be filled before llog_sys_cfg_init, which answers
    // -543 without them, and the MAL sites and the timer T1 must exist before any row is loaded,
    // because rows naming unknown ones are refused.
    void SetUp() override
    {
        MalRecordTest::SetUp();
        saved_ = global_cfg_hook;
        global_cfg_hook.hash_create = reinterpret_cast<cfg_hook_any_fn>(llog_hash_create);
        global_cfg_hook.hash_free = reinterpret_cast<cfg_hook_any_fn>(llog_hash_free);
        set_live_text(INI_PARA_SYSTEM_PATH, "/sys");
        set_live(INI_PARA_LLOG_INI, 1);
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        ASSERT_EQ(mal_cfg_sys_init(&env_, dir_.write("zqmal.ini", kLlogMal).c_str(), 1, err), 0) << err;
        dir_.write("zqtimer.ini", "[T1]\nTYPE = 1\n");
        ASSERT_EQ(ntimer_cfg_sys_init(&env_, 0), 0);
        ASSERT_NE(ntimer_cfg_find_by_name("T1"), nullptr);
        ASSERT_EQ(llog_sys_cfg_init(&env_), 0);
    }
    void TearDown() override
    {
        // Rows go first, then the record that held them, then the timers. The hook table is
        // restored only after that, so the table made by the fake slot can still be given back
        // through its partner.
        llog_sys_unload_info();
        llog_sys_cfg_deinit(&env_);
        ntimer_cfg_sys_destroy();
        global_cfg_hook = saved_;
        MalRecordTest::TearDown();
    }
    // The argument is the text of the file, not a path. Earlier rows are unloaded first, or the
    // ids and paths of the previous text would clash with the new ones.
    int32_t load(const std::string& text)
    {
        llog_sys_unload_info();
        dir_.write("zqllog.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = llog_sys_load_info();
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string file() const { return read_file(dir_.file("zqllog.ini")); }

    cfg_hook saved_{};
    TimerHooks timer_hooks_;
    std::string console_;
};

// The text is irregular on purpose: a section name in lower case, a line before any section, tabs
// and blanks mixed, a comment after a row, and the maps of log 1 split around that of log 3.
const char kLlogFile[] = "# logs\n"
                         "ignored before any section\n"
                         "[llog_info]\n"
                         "1 /llog1 0 0 NULL NULL NULL\n"
                         "2\t/llog2\t5\t1\tzq_b\tsync\tNULL   # synchronous\n"
                         "3 /llog3 7 1 ZQ_B ASYNC T1\n"
                         "[LLOG_TAB_MAP]\n"
                         "1 10 1001\n"
                         "3 10 1001\n"
                         "1 -1 -1\n";

TEST_F(LlogTest, RowsReadAndWrittenBack)
{
    ASSERT_EQ(load(kLlogFile), 0) << console_;
    ASSERT_EQ(llog_sys_get()->count, 3u);
    EXPECT_STREQ(llog_sys_get()->file1, "/sys/llog_01.log");
    const llog_cfg* one = llog_sys_find_llog(1);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->path, "/llog1");
    EXPECT_EQ(one->space_limit, 1u) << "0 is stored as 1";
    EXPECT_EQ(one->remote, nullptr);
    // The map line with -1 for both schema and table sets this flag; log 3 has no such line and
    // stays at 0.
    EXPECT_EQ(one->all_tables, 1u);
    const llog_cfg* two = llog_sys_find_llog(2);
    ASSERT_NE(two->remote, nullptr);
    EXPECT_EQ(two->remote->type, LLOG_REMOTE_SYNC);
    // The row says zq_b while the site is ZQ_B, so the name is resolved without regard to case.
    EXPECT_EQ(two->remote->seqno, mal_cfg_get_seqno_by_inst_name("ZQ_B"));
    EXPECT_EQ(llog_sys_find_llog(3)->remote->type, LLOG_REMOTE_ASYNC);
    EXPECT_EQ(llog_sys_find_llog(3)->all_tables, 0u);
    const llog_tab_info* t = llog_sys_find_tab_info_by_tabid(10, 1001);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->llog_count, 2u);

    ASSERT_EQ(llog_sys_write_to_file(), 0);
    // Writing normalises the file. The user's comments and the stray line are gone, maps are
    // grouped by log, the limit 0 comes back as 1 and sync as SYNC, but the instance name keeps
    // the case it was typed in.
    const std::string golden = "#Zoquen Database LLOG Configuration file\n"
                               "#this is comments\n"
                               "\n"
                               "\n[LLOG_INFO]\n"
                               "\t#ID\tLLOG_PATH\tLOCAL_ARCH_SPACE_LIMIT(G)\tREMOTE_ARCH_FLAG\tREMOTE_ARCH_INSTNAME"
                               "\tREMOTE_ARCH_TYPE\tREMOTE_ARCH_TIMER\n"
                               "\t1\t/llog1\t1\t0\t\tNULL\t\tNULL\t\tNULL\n"
                               "\t2\t/llog2\t5\t1\t\tzq_b\t\tSYNC\t\tNULL\n"
                               "\t3\t/llog3\t7\t1\t\tZQ_B\t\tASYNC\t\tT1\n"
                               "\n[LLOG_TAB_MAP]\n"
                               "\t#LLOG_ID\tSCH_ID\tTAB_ID\n"
                               "\t1\t10\t1001\n"
                               "\t1\t-1\t-1\n"
                               "\t3\t10\t1001\n";
    EXPECT_EQ(file(), golden);
    // What was written reads back to the same file.
    ASSERT_EQ(load(file()), 0) << console_;
    // Loading the output and writing it again must change nothing. This catches a writer whose
    // format the reader takes differently.
    ASSERT_EQ(llog_sys_write_to_file(), 0);
    EXPECT_EQ(file(), golden);
}

TEST_F(LlogTest, BadLinesStopTheReadingWithTheirNumber)
{
    const std::string info = "[LLOG_INFO]\n1 /llog1 0 0 NULL NULL NULL\n";
    struct Case {
        std::string text;
        int32_t code;
        int line;
    } cases[] = {
        {info + "2 /LLOG1 0 0 NULL NULL NULL\n", -803, 3},
        {info + "1 /other 0 0 NULL NULL NULL\n", -803, 3},
        {info + "2 /l2 0 1 NOBODY SYNC NULL\n", -503, 3},
        {info + "2 /l2 0 1 ZQ_B ASYNC NOTIMER\n", -503, 3},
        {info + "2 /l2\n", -803, 3},
        {info + "x /l2 0 0 NULL NULL NULL\n", -803, 3},
        {info + "-2 /l2 0 0 NULL NULL NULL\n", -803, 3},
        {info + "2 /l2 99999999999 0 NULL NULL NULL\n", -803, 3},
        {info + "2 /l2 0 0 NULL NULL NULL extra\n", -803, 3},
        {info + "2 /" + std::string(127, 'p') + " 0 0 NULL NULL NULL\n", -803, 3},
        {info + "[LLOG_TAB_MAP]\n9 10 1001\n", -803, 4},
        {info + "[LLOG_TAB_MAP]\n1 10 1001\n1 10 1001\n", -803, 5},
        {info + "[LLOG_TAB_MAP]\n1 10 x\n", -803, 4},
        {info + "[OTHER]\n# fine\n1 2 3\n", -803, 5},
        {info + "[ ]\n", -803, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load(c.text), c.code);
        EXPECT_NE(console_.find("Read zqllog.ini error in line " + std::to_string(c.line) + "\n"), std::string::npos)
            << console_;
        // Loading is not all or nothing: a failure leaves the rows read so far in memory, and a
        // caller who wants none of them has to unload.
        EXPECT_NE(llog_sys_find_llog(1), nullptr) << "rows before the bad line stay";
    }
    // console_ still holds the output of the last case, the section name made of a blank.
    EXPECT_NE(console_.find("Invalid [subname], empty or length more than 128!\n"), std::string::npos);

    // Short rows: three fields always, fewer under LLOG_INI 2.
    EXPECT_EQ(load("[LLOG_INFO]\n1 /a 4\n"), 0);
    // A row ending after the limit is complete, and the missing remote fields count as no remote.
    EXPECT_EQ(llog_sys_find_llog(1)->space_limit, 4u);
    set_live(INI_PARA_LLOG_INI, 2);
    EXPECT_EQ(load("[LLOG_INFO]\n1 /a\n-1 /b 0 1 NOBODY SYNC\n"), 0) << console_;
    // Under setting 2 the row with id -1 is accepted although its instance is unknown; it just
    // gets no remote. The next line shows that id 1 with the same instance is still refused.
    EXPECT_EQ(llog_sys_find_llog(-1)->remote, nullptr);
    EXPECT_EQ(load("[LLOG_INFO]\n1 /a 0 1 NOBODY sync\n"), -503);
    EXPECT_EQ(load("[LLOG_INFO]\n1 /a 0 1 ZQ_B\n"), -803) << "an ASYNC row names its timer";
    // This is a one-line file, not a missing one. The line stands before any section and is
    // ignored. For the missing file the test has to unlink it and call the loader directly, since
    // load would write it again.
    EXPECT_EQ(load("/missing"), 0);
    unlink(dir_.file("zqllog.ini").c_str());
    EXPECT_EQ(llog_sys_load_info(), -140);
}

TEST_F(LlogTest, MapsAreUndoneOnBothSides)
{
    ASSERT_EQ(load(kLlogFile), 0) << console_;
    EXPECT_EQ(llog_sys_remove_tab_info(2, 10, 1001, 0), -803) << "log 2 does not record the table";
    EXPECT_EQ(llog_sys_remove_tab_info(9, 10, 1001, 0), -803);
    EXPECT_EQ(llog_sys_remove_tab_info(1, 10, 1002, 0), -803);
    ASSERT_EQ(llog_sys_remove_tab_info(1, 10, 1001, 0), 0);
    const llog_tab_info* t = llog_sys_find_tab_info_by_tabid(10, 1001);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->llog_count, 1u);
    // Log 1 still has its entry for all tables, so one map remains after the one for 1001 is gone.
    EXPECT_EQ(llog_sys_find_llog(1)->tab_count, 1u);

    // Deleting a row takes its maps: the table of its last log goes.
    ASSERT_EQ(llog_sys_del_llog(llog_sys_find_llog(3), 0), 0);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(10, 1001), nullptr);
    EXPECT_EQ(llog_sys_get()->count, 2u);
    // The final 1 asks for the file to be rewritten. The whole record is written, so the earlier
    // deletion of log 3, made with 0, shows in the file too.
    ASSERT_EQ(llog_sys_add_tab_info(2, 10, 1001, 1), 0);
    EXPECT_NE(file().find("\t2\t10\t1001\n"), std::string::npos);
    EXPECT_EQ(file().find("\t3\t"), std::string::npos);

    llog_sys_remove_llog(1);
    // The table id is unsigned, so the -1 of the file is looked up as UINT32_MAX.
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(-1, UINT32_MAX), nullptr);
    llog_sys_remove_llog(2);
    EXPECT_EQ(llog_sys_get()->count, 0u);
    EXPECT_EQ(llog_sys_find_tab_info_by_tabid(10, 1001), nullptr) << "no rows, no tables";
    // Walking the cells shows that no entry is left behind under a key the look-ups above did not
    // try.
    for (uint32_t i = 0; i < llog_sys_get()->tab_hash->n_cells; i++)
        EXPECT_EQ(llog_sys_get()->tab_hash->cells[i].head, nullptr);
}

TEST_F(LlogTest, AddsThatCannotBeWrittenAreRefused)
{
    // Fields are separated by blanks, so a path, instance or timer containing one would read back
    // as two fields. These values are therefore refused before anything is stored.
    struct Case {
        const char* path;
        int32_t flag;
        const char* inst;
        const char* type;
        const char* timer;
    } cases[] = {{"/with blank", 0, "", "", ""},  {"/semi;colon", 0, "", "", ""}, {"", 0, "", "", ""},
                 {"/ok", 1, "ZQ B", "SYNC", ""}, {"/ok", 1, "ZQ_B", "ASYNC", "T 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(llog_sys_add_llog(5, c.path, 0, c.flag, c.inst, c.type, c.timer, 1, nullptr), -803);
    }
    // The adds asked for a rewrite and no test step wrote the file before, so its absence shows
    // that the refusal came first.
    EXPECT_NE(access(dir_.file("zqllog.ini").c_str(), F_OK), 0);
}

TEST_F(LlogTest, FailedRewriteKeepsTheOldFile)
{
    ASSERT_EQ(load(kLlogFile), 0);
    int which = 0;
    // Each fault breaks the rewrite in its own way, and the outcome must be the same for all of
    // them.
    for (RewriteFault fault : rewrite_faults()) {
        SCOPED_TRACE(which++);
        ScopedSeam seam;
        fault(seam);
        // The row stays in memory; the file does not change.
        EXPECT_EQ(llog_sys_add_llog(10, "/new", 0, 0, "", "", "", 1, nullptr), -140);
        EXPECT_NE(llog_sys_find_llog(10), nullptr);
        // The failed add left the row in memory. Without this the next round would meet a
        // duplicate id and get -803 instead of the write error.
        llog_sys_remove_llog(10);
        EXPECT_EQ(llog_sys_write_to_file(), -140);
        seam.restore();
        EXPECT_EQ(file(), kLlogFile);
        // Only the two files written by SetUp may lie beside it, so a failed rewrite must also
        // remove any temporary file it made.
        EXPECT_EQ(files_beside(dir_.path(), "zqllog.ini"), 2) << "zqmal.ini and zqtimer.ini only";
    }
}

TEST_F(LlogTest, BuffersKeepPageAlignedStorage)
{
    llog_buf* b = llog_sys_buf_create();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, global_llog_buf_size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % global_llog_page_size, 0u);
    // alloc is the block as obtained, data the aligned position within it. An unchanged alloc
    // shows that a request which fits does not move the buffer.
    void* before = b->alloc;
    EXPECT_EQ(llog_sys_buf_append_if_necessary(b, 1000), 0);
    EXPECT_EQ(b->alloc, before);
    EXPECT_EQ(llog_sys_buf_append_if_necessary(b, global_llog_buf_size + 1), 0);
    // Growth goes by whole pages: one byte more than the present size adds a full page.
    EXPECT_EQ(b->capacity, global_llog_buf_size + global_llog_page_size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data) % global_llog_page_size, 0u);
    // Touching the last byte lets a memory checker notice if the aligned start pushed the end
    // beyond the block.
    b->data[b->capacity - 1] = 1;
    llog_sys_buf_free(b);

    // Without the host's table slot nothing is made.
    llog_sys_cfg_deinit(&env_);
    global_cfg_hook.hash_create = nullptr;
    EXPECT_EQ(llog_sys_cfg_init(&env_), -543);
    EXPECT_EQ(llog_sys_get()->tab_hash, nullptr);
}

} // namespace
} // namespace ziz_test
