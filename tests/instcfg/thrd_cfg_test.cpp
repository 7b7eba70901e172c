/* zqthrd.ini on a machine of four processors (a cpuinfo fixture under the
   root prefix): core ranges stored, lowered with a warning, refused, and
   handed out round-robin. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "base/ini_para_no.h"
#include "instcfg/thrd_cfg.h"
#include "mal_fixture.h"
#include "seam.h"

namespace ziz_test {
namespace {

// Runs the thread-to-core settings against a made-up machine: SetUp writes a four-processor
// proc/cpuinfo under a temporary root, points the seam at that root and switches the live
// parameter on. init() then writes the ini text, has it read and keeps what went to stderr, and
// the tests compare codes, stored ranges and that text. init() must come before range() and the
// round-robin calls, which answer from what it read. TearDown destroys the settings before the
// base class clears up.
class ThrdTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        mkdir((root_.path() + "/proc").c_str(), 0700);
        std::string cpuinfo;
        for (int i = 0; i < 4; i++)
            cpuinfo += "processor\t: " + std::to_string(i) + "\nmodel name\t: test\n\n";
        root_.write("proc/cpuinfo", cpuinfo);
        seam_.root(root_.path());
        set_live(INI_PARA_ZQTHRD_INI, 1);
    }
    void TearDown() override
    {
        zqthd_cpu_cfg_sys_destory(nullptr);
        MalRecordTest::TearDown();
    }
    int32_t init(const std::string& text)
    {
        dir_.write("zqthrd.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = zqthd_cpu_cfg_sys_init(&env_, nullptr);
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::pair<int32_t, int32_t> range(const char* type)
    {
        // Both start at 0, so the pair of -1 expected for a type without a range must have been
        // written by the call.
        int32_t a = 0, b = 0;
        zqthd_cpu_cfg_get_by_name(&env_, type, &a, &b);
        return {a, b};
    }

    TempDir root_;
    // Declared after root_, so it is destroyed first, while the folder it was pointed at still
    // exists.
    ScopedSeam seam_;
    std::string console_;
};

TEST_F(ThrdTest, RangesStoredLoweredAndHandedOut)
{
    ASSERT_EQ(init("zq_sql_thd = [1,8]\nZQ_AUDIT_THD = [3,1]\nzq_aux_thd = [ 2 ]\n"), 0) << console_;
    EXPECT_EQ(zqthd_cpu_cfg_sys_get()->n_cpu, 4u);
    // Four processors are numbered 0 to 3, so the right end 8 is lowered to 3 and the left end 1
    // stays.
    EXPECT_EQ(range("zq_sql_thd"), std::make_pair(1, 3));
    EXPECT_NE(console_.find("[1,8] is invalid! Right value 4 should be less than machine cpu num 4\n"),
              std::string::npos)
        << console_;
    // A left end above the right one is lowered to it, so [3,1] becomes 1 to 1. The key stands in
    // capitals in the file and is still found in small letters.
    EXPECT_EQ(range("zq_audit_thd"), std::make_pair(1, 1));
    EXPECT_NE(console_.find("[3,1] is invalid! Left value should be less than right value \n"), std::string::npos);
    EXPECT_EQ(range("zq_aux_thd"), std::make_pair(2, 2));
    EXPECT_EQ(range("zq_llog_thd"), std::make_pair(-1, -1));

    // The range 1 to 3 is handed out in turn and starts again at 1 after 3.
    for (uint16_t expected : {1, 2, 3, 1, 2})
        EXPECT_EQ(zqthd_cpu_cfg_find_seq_next(&env_, "ZQ_SQL_THD"), expected);
    EXPECT_EQ(zqthd_cpu_cfg_find_seq_next(&env_, "zq_llog_thd"), ZQTHD_NO_CORE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zqthd_cpu_cfg_find_seq_next(&env_, "zq_none_thd"), ZQTHD_NO_CORE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Thread type name value zq_none_thd is invalid!\n");
    // With the live parameter at 0 even a type that has just been given cores gets none.
    set_live(INI_PARA_ZQTHRD_INI, 0);
    EXPECT_EQ(zqthd_cpu_cfg_find_seq_next(&env_, "zq_sql_thd"), ZQTHD_NO_CORE);
}

TEST_F(ThrdTest, BadRangesAreRefused)
{
    // A far too large number is refused here, whereas the right end 8 in the test above was only
    // lowered.
    struct Case {
        const char* text;
        const char* console;
    } cases[] = {{"zq_sql_thd = [1,2,3]\n", "Bind cpu core range value [1,2,3] is invalid!\n"},
                 {"zq_sql_thd = 1,2\n", "Bind cpu core range value 1,2 is invalid!\n"},
                 {"zq_sql_thd = [1-2]\n", "Bind cpu core range value [1-2] is invalid! Range format error\n"},
                 {"zq_sql_thd = [[1]\n", "Bind cpu core range value [[1] is invalid!\n"},
                 {"zq_sql_thd = []\n", "Bind cpu core range value [] is invalid!\n"},
                 {"zq_sql_thd = [99999999]\n", "Bind cpu core range value [99999999] is invalid!\n"},
                 {"zq_nothing = [1]\n", "Thread type name value zq_nothing is invalid!\n"},
                 {"[section]\n", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(init(c.text), -803);
        EXPECT_NE(console_.find(c.console), std::string::npos) << console_;
        EXPECT_EQ(zqthd_cpu_cfg_sys_get()->table, nullptr) << "a failed reading frees the table";
    }
}

} // namespace
} // namespace ziz_test
