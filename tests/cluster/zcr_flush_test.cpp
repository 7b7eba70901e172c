/* The registry's group writer beside a hung copy: through the voting
   disk's engine the write is back within the engine's time-out on the
   majority that answered, a write the engine cannot place stops the
   process, and with or without the engine the readers of the area in memory
   never wait for a disk. */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_copy.h"
#include "cluster/zcr_disk.h"
#include "disk_faults.h"
#include "log_capture.h"
#include "vtd_test_util.h"
#include "wait.h"

namespace {

using namespace vtd_test;

/* A group's block on a copy: the area lies at AU 17. */
uint64_t group_on_copy(int g) { return 17 * kMiB + 0x1000 + (uint64_t)g * 0x1000; }

class ZcrFlush : public VtdTest {
protected:
    void SetUp() override
    {
        VtdTest::SetUp();
        folder_ = dir_.file("set");
        paths_ = make_copy_set(folder_, 3);
        for (const auto& p : paths_)
            lay_registry(p);
    }
    void TearDown() override
    {
        for (const auto& p : paths_)
            faults_.release(p);
        zcr3_sys_destroy(nullptr);
        VtdTest::TearDown();
    }
    int32_t open_registry() { return zcr3_sys_init(nullptr, folder_.c_str(), 0, 0, nullptr, nullptr); }
    /* A group write on its own thread while copy 0 holds its writes. */
    ziz_test::Thread write_with_copy_0_hung(int32_t* answer)
    {
        faults_.hold(paths_[0]);
        ziz_test::Thread writer("the group write", [answer] {
            zcr_grp_info g{};
            *answer = zcr3_dll_get_grp_info(0, &g);
            if (*answer == 0)
                *answer = zcr3_dll_set_grp_info(0, &g);
        });
        ziz_test::await("copy 0 to hold the flush", [&] { return faults_.holding(paths_[0]); });
        return writer;
    }
    /* Readers of other groups, an endpoint and the header, in memory:
       whether they were back within the prompt bound. */
    bool readers_of_memory_answer()
    {
        ziz_test::Thread reader("a reader of memory", [] {
            zcr_grp_info g{};
            EXPECT_EQ(zcr3_dll_get_grp_info(1, &g), 0);
            zcr_ep_info ep{};
            EXPECT_EQ(zcr3_dll_get_ep_info_by_type(4, 0, &ep), 0);
            zcr_hdr_info hdr{};
            EXPECT_EQ(zcr3_dll_get_hdr_info(&hdr), 0);
        });
        const bool prompt = ziz_test::wait_until([&] { return reader.finished(); }, ziz_test::kPromptMs);
        if (!prompt)
            faults_.release(paths_[0]);
        reader.join();
        return prompt;
    }
    // Installed before the engine's threads start and removed after they end.
    ziz_test::DiskFaults faults_;
    std::string folder_;
    std::vector<std::string> paths_;
};

// The engine leaves copy 0 behind: the write is back within its time-out
// of one second, copies 1 and 2 hold the block, and copy 0 takes it once
// it answers.
TEST_F(ZcrFlush, AGroupWriteThroughTheEngineIsBoundedByItsTimeOut)
{
    ASSERT_EQ(vtd3_sys_open(folder_.c_str(), 0, 0xFFFF, 0, 1, 0), 0);
    ASSERT_EQ(open_registry(), 0);
    int32_t answer = -1;
    ziz_test::Thread writer = write_with_copy_0_hung(&answer);
    EXPECT_TRUE(readers_of_memory_answer()) << "a reader of memory waits for the flush";
    const bool bounded = ziz_test::wait_until([&] { return writer.finished(); }, 1000 + ziz_test::kPromptMs);
    std::vector<uint8_t> block(global_zcr3_sys.area + 0x1000, global_zcr3_sys.area + 0x2000);
    std::vector<uint8_t> on_copies[3];
    for (int k = 0; k < 3; ++k)
        on_copies[k] = read_bytes(paths_[k], group_on_copy(0), 4096);
    faults_.release(paths_[0]);
    writer.join();
    EXPECT_TRUE(bounded) << "the group write waits for the hung copy";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(vtd::get64(block.data(), 176), 1u);
    EXPECT_EQ(on_copies[1], block);
    EXPECT_EQ(on_copies[2], block);
    EXPECT_NE(on_copies[0], block) << "the hung copy took the block before it answered";
    drain();
    EXPECT_EQ(read_bytes(paths_[0], group_on_copy(0), 4096), block);
}

// Without the engine nothing can bound a plain write to a hung disk, but
// the readers of memory no longer wait behind it.
TEST_F(ZcrFlush, AGroupWriteOnAHungCopyKeepsReadersOfMemoryGoing)
{
    ASSERT_EQ(open_registry(), 0);
    ASSERT_EQ(vtd3_sys_inited(), 0);
    int32_t answer = -1;
    ziz_test::Thread writer = write_with_copy_0_hung(&answer);
    EXPECT_TRUE(readers_of_memory_answer()) << "a reader of memory waits for the flush";
    EXPECT_FALSE(writer.finished());
    faults_.release(paths_[0]);
    writer.join();
    EXPECT_EQ(answer, 0);
    for (const auto& p : paths_)
        EXPECT_EQ(vtd::get64(read_bytes(p, group_on_copy(0), 4096).data(), 176), 1u) << p;
}

TEST_F(ZcrFlush, AWriteTheEngineCannotPlaceStopsTheProcess)
{
    ziz_test::LogCapture log;
    log.expect_halt(
        [&] {
            faults_.fail_writes(paths_[1], -1);
            faults_.fail_writes(paths_[2], -1);
            if (vtd3_sys_open(folder_.c_str(), 0, 0xFFFF, 0, 1, 0) != 0 || open_registry() != 0)
                return;
            zcr_grp_info g{};
            if (zcr3_dll_get_grp_info(0, &g) == 0)
                zcr3_dll_set_grp_info(0, &g);
        },
        "[!!!ZSC INFO!!!]flush zcr file fail, suggest to check shared storage.");
}

}  // namespace
