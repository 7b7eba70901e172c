/* The temporary control file: a missing file passed over quietly, the stop
   of a write that reaches nothing, the node-numbered name in a cluster, the
   extra file word at its place in the image, and no dated backups. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../params/params_fixture.h"
#include "base/byte_order.h"
#include "ctl_test_content.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_store.h"
#include "ctlfile/ctl_temp.h"
#include "log_capture.h"
#include "virtual_clock.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_text.h"
#include "temp_dir.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::TempDir;

// Takes temporary control files from the path list through flush and back into memory, and checks
// the bytes on disk in between. The fixture starts the main list as well as the temporary one,
// because one test sets the two flushes side by side, and it points the backup path into the
// test's folder, where a backup would be seen. A content got through temp_ctl_info_get or its low
// form holds the lock until temp_ctl_info_destory, so tests end with another get to prove the
// release.
class CtlTempTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ctl_sys_init();
        temp_ctl_sys_init();
        ini_enter();
        ini_set_str_value(INI_PARA_CTL_BAK_PATH, tmp.file("bak").c_str());
        ini_leave();
    }
    void TearDown() override
    {
        ini_enter();
        ini_set_str_value(INI_PARA_CTL_BAK_PATH, "");
        ini_leave();
        ctl_sys_destory();
        temp_ctl_sys_destory();
    }
    TempDir tmp;
};

TEST_F(CtlTempTest, AMissingFileIsPassedOverWithoutAReadError)
{
    const std::string p = tmp.file("zqtemp.ctl");
    temp_ctl_sys_add_file(p.c_str(), 1);
    ASSERT_EQ(global_temp_ctl_sys.n_path, 1u);
    LogCapture log;
    ctl_info* info = nullptr;
    EXPECT_EQ(temp_ctl_info_get_low(nullptr, &info, 0), CTL_CODE_READ_FAILED);
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(log.lines_with("ctl_read_from_file").empty());
    // The lock was given back: the next try can take it.
    EXPECT_EQ(temp_ctl_info_get_low(nullptr, &info, 0), CTL_CODE_READ_FAILED);
    ziz_test::VirtualClock clock; // the pauses between tries pass at once
    // The low form hands the failure back as a code, while temp_ctl_info_get halts once its tries
    // are used up.
    log.expect_halt([&] {
        ctl_info* none = nullptr;
        temp_ctl_info_get(nullptr, &none);
    }, "temp_ctl_info_get failed! check if zqtemp.ctl is exist?");
}

TEST_F(CtlTempTest, AnEmptyListStopsTheTemporaryFlushButNotTheMainOne)
{
    ctl_info* content = ziz_ctltest::small_content(ziz_ctltest::time_at(2027, 1, 1, 0, 0, 0, 0),
                                                   ziz_ctltest::time_at(2027, 1, 1, 0, 0, 1, 0));
    // Neither list holds a path here. The main flush counts that as success, the temporary one
    // halts.
    EXPECT_EQ(ctl_info_flush_low(&env_, content), 0);
    LogCapture log;
    log.expect_halt([&] { temp_ctl_info_flush_low(&env_, content); },
                    "temp_ctl_info_flush_low failed!");
    ctl_info_destory_low(content);
}

TEST_F(CtlTempTest, FilesCarryTheirExtraWordAndGetNoBackup)
{
    const zqtime t = ziz_ctltest::time_at(2027, 1, 1, 0, 0, 0, 0);
    ctl_info* content = ziz_ctltest::small_content(t, t);
    ASSERT_EQ(temp_ctl_add_file_low(content, 4, 0, 7, "/db/TEMP.ZQF", "", 1, 2, 3, &t, &t, 0,
                                    0x12345678),
              0);
    // small_content holds tablespace 4 alone, so there is no 9 to hang the file on.
    EXPECT_EQ(temp_ctl_add_file_low(content, 9, 0, 1, "/x", "", 0, 0, 0, &t, &t, 0, 1),
              CTL_CODE_NO_TS);
    const std::string p = tmp.file("zqtemp.ctl");
    temp_ctl_sys_add_file(p.c_str(), 1);
    EXPECT_EQ(temp_ctl_info_flush_low(&env_, content), 0);
    ctl_info_destory_low(content);

    const std::string bytes = ziz_test::read_file(p);
    // The body starts at 2048, which leaves 1024 bytes for it in this image.
    ASSERT_EQ(bytes.size(), 3072u);
    // Body offset 288 starts the file record: id, then attr_e at its byte 274.
    const size_t rec = 2048 + 288;
    // Words are stored low byte first: id 7 becomes 07 00 00 00, and 0x12345678 at 2336 + 274 =
    // 2610 becomes 78 56 34 12.
    EXPECT_EQ(bytes.substr(rec, 4), std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(rec + 4, 12), "/db/TEMP.ZQF");
    EXPECT_EQ(bytes.substr(rec + 274, 4), std::string("\x78\x56\x34\x12", 4));
    struct stat st {};
    EXPECT_NE(stat(tmp.file("bak").c_str(), &st), 0) << "a backup folder was made";

    ctl_info* back = nullptr;
    ASSERT_EQ(temp_ctl_info_get(&env_, &back), 0);
    EXPECT_EQ(ctl_find_file_by_id(back, 4, 7)->attr_e, 0x12345678u);
    // Stored as /db/TEMP.ZQF and asked for in the opposite case: the match ignores letter case.
    EXPECT_EQ(temp_ctl_file_exist("/DB/temp.zqf", back), 1);
    EXPECT_EQ(temp_ctl_file_exist("/db/OTHER", back), 0);
    temp_ctl_info_destory(back);
    // A null content is accepted and must not upset the lock, which the next get takes.
    temp_ctl_info_destory(nullptr);
    // The lock is free again.
    ASSERT_EQ(temp_ctl_info_get_low(&env_, &back, 0), 0);
    temp_ctl_info_destory(back);
}

TEST_F(CtlTempTest, ClusterNodesGetTheirOwnFile)
{
    ziz_test::set_live(INI_PARA_ZSC_SEQNO, 3);
    temp_ctl_sys_add_file("/db/zqtemp.ctl", 1);
    EXPECT_EQ(temp_ctl_path_adjust_for_zsc(&env_), 0);
    ASSERT_NE(global_temp_ctl_sys.first, nullptr);
    // The node number goes between the stem and the suffix.
    EXPECT_STREQ(global_temp_ctl_sys.first->path, "/db/zqtemp3.ctl");

    // A folder too long for the new name keeps the old path.
    temp_ctl_sys_destory();
    // The list is started afresh so that first is the new path and not the one adjusted above.
    temp_ctl_sys_init();
    // 1 + 244 + 11 = 256 characters, and the node digit would make it 257.
    const std::string long_path = "/" + std::string(244, 'd') + "/zqtemp.ctl";
    temp_ctl_sys_add_file(long_path.c_str(), 1);
    EXPECT_EQ(temp_ctl_path_adjust_for_zsc(&env_), CTL_CODE_PATH_TOO_LONG);
    EXPECT_EQ(std::string(global_temp_ctl_sys.first->path), long_path);
    temp_ctl_sys_destory();
    temp_ctl_sys_init();
    // One letter less gives 255, so the name with its digit is exactly the 256 characters still
    // accepted.
    const std::string fits = "/" + std::string(243, 'd') + "/zqtemp.ctl";
    temp_ctl_sys_add_file(fits.c_str(), 1);
    EXPECT_EQ(temp_ctl_path_adjust_for_zsc(&env_), 0);
    EXPECT_EQ(strlen(global_temp_ctl_sys.first->path), 256u);
}

} // namespace
