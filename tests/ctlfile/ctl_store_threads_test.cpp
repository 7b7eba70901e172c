/* Threads changing the control file at once: each get holds the lock
   until its destroy, so no read-change-flush cycle loses another's
   change. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../params/params_fixture.h"
#include "ctl_test_content.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_store.h"
#include "paramfiles/ctl_paths.h"
#include "temp_dir.h"

namespace {

// Runs eight threads through fifty cycles each of get, add a file, flush and destroy on one
// registered control file, then reads that file back from disk. The fixture puts the test between
// ctl_sys_init and ctl_sys_destory, so the path list holds just this one file. A lost change shows
// twice, as a short count and as the number of the missing id.
constexpr int kCtlThThreads = 8;
constexpr int kCtlThCycles = 50;

class CtlStoreThreadsTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ctl_sys_init();
    }
    void TearDown() override { ctl_sys_destory(); }
    ziz_test::TempDir tmp;
};

TEST_F(CtlStoreThreadsTest, EveryCycleKeepsItsFile)
{
    const zqtime t = ziz_ctltest::time_at(2027, 1, 1, 0, 0, 0, 0);
    ctl_info* content = ziz_ctltest::small_content(t, t);
    const std::string ctl = tmp.file("zq.ctl");
    // The file is written before it is registered, so the first get already finds tablespace 4 to
    // add to.
    ASSERT_EQ(ctl_write_to_file(nullptr, ctl.c_str(), content), 0);
    ctl_info_destory_low(content);
    ctl_sys_add_file(ctl.c_str(), 0);
    ASSERT_EQ(global_ctl_sys.n_path, 1u);

    std::vector<std::thread> threads;
    for (int n = 0; n < kCtlThThreads; n++) {
        threads.emplace_back([n, &t] {
            for (int i = 0; i < kCtlThCycles; i++) {
                ctl_info* info = nullptr;
                ctl_info_get(nullptr, &info);
                // Thread n owns ids n * 50 to n * 50 + 49: cycle 7 of thread 3 gives 157, and the
                // run covers 0 to 399 without a repeat.
                const uint32_t id = static_cast<uint32_t>(n * kCtlThCycles + i);
                const std::string path = "/db/T" + std::to_string(id) + ".ZQF";
                // EXPECT and not ASSERT: an ASSERT returns from the lambda at once, which would
                // skip ctl_info_destory and keep the lock from the other threads.
                EXPECT_EQ(ctl_add_file_low(info, 4, 0, id, path.c_str(), "", 0, 0, 0, &t, &t, 0), 0);
                ctl_info_flush(nullptr, info);
                ctl_info_destory(info);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    ctl_info* back = nullptr;
    ASSERT_EQ(ctl_read_from_file(nullptr, ctl.c_str(), &back, 0), 0);
    const ctl_ts* ts = ctl_find_ts_by_id(back, 4);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->n_fil, static_cast<uint32_t>(kCtlThThreads * kCtlThCycles));
    // The count alone could hide one id lost and another added twice, so the ids are ticked off
    // too.
    std::vector<bool> seen(kCtlThThreads * kCtlThCycles, false);
    for (const ctl_fil* f = ts->fil_first; f != nullptr; f = f->next)
        if (f->id < seen.size())
            seen[f->id] = true;
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_TRUE(seen[i]) << i;
    ctl_info_destory_low(back);
}

} // namespace
