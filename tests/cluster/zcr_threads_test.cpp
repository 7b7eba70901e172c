/* The cluster registry on its copies under concurrency: readers that reload
   a group and an endpoint from the copies beside a writer of the group's
   error list, with copies closed and reopened meanwhile. Every read sees a
   whole block, timestamps never go back, and the copies end equal. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/sys_calls.h"
#include "cluster/zcr_copy.h"
#include "cluster/zcr_disk.h"
#include "seam.h"
#include "vtd_test_util.h"
#include "wait.h"

namespace {

using namespace vtd_test;

class ZcrThreads : public VtdTest {
protected:
    void TearDown() override
    {
        zcr3_sys_destroy(nullptr);
        VtdTest::TearDown();
    }
};

TEST_F(ZcrThreads, ReadersBesideAGroupWriterAndReopenedCopies)
{
    const std::string folder = dir_.file("set");
    const auto paths = make_copy_set(folder);
    for (const auto& p : paths)
        lay_registry(p);
    ASSERT_EQ(zcr3_sys_init(nullptr, folder.c_str(), 0, 0, nullptr, nullptr), 0);
    // What the disk makes durable is not looked at here, and waiting for it
    // made the run as slow as the machine's busiest disk.
    ziz_test::ScopedSeam seam;
    seam.replace<&ziz_sys_table::fdatasync>([](int) { return 0; });

    // The writes set the pace: before each, the closer has closed a copy
    // and every reader has read since the last one; each reader then reads
    // a few times at most beside it. No thread can keep the others from the
    // disk lock however the lock is handed out, and every run does the
    // same work.
    constexpr int kWrites = 60;
    constexpr int kReaders = 3;
    constexpr int kReadsPerWrite = 2;
    std::atomic<int> written{0};
    std::atomic<bool> done{false};
    std::atomic<int> closes{0};
    std::atomic<int> read_after[kReaders];  // writes done when a read began
    for (auto& r : read_after)
        r = -1;
    std::atomic<int> faults{0};
    std::vector<ziz_test::Thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.emplace_back("reader " + std::to_string(t), [&, t] {
            uint64_t last = 0;
            for (int window = 0, n = 0; !done.load();) {
                const int at = written.load();
                if (at != window) {
                    window = at;
                    n = 0;
                }
                if (n == kReadsPerWrite) {
                    ziz_test::await("the next write", [&] { return done.load() || written.load() != window; });
                    continue;
                }
                zcr_grp_info g{};
                if (zcr3_dll_get_grp_info_ex(0, &g, 1) != 0 || strcmp(g.name, "DBG") != 0 || g.n_err_ep > 2 ||
                    g.timestamp < last)
                    ++faults;
                last = g.timestamp;
                zcr_ep_info ep{};
                if (zcr3_dll_get_ep_info_by_type_ex(4, 2, &ep, 1) != 0 || strcmp(ep.name, "DB2") != 0)
                    ++faults;
                ++n;
                read_after[t] = at;
            }
        });
    }
    ziz_test::Thread closer("the closer", [&] {
        for (int k = 0; !done.load(); ++k) {
            zcr3_sys_close_handle((int16_t)(k % 3));
            closes = k + 1;
            ziz_test::await("the next write", [&] { return done.load() || written.load() > k; });
        }
    });
    for (int w = 0; w < kWrites; ++w) {
        ziz_test::await("a close and a read of every reader since the last write", [&] {
            bool all = closes.load() > w;
            for (const auto& r : read_after)
                all = all && r.load() >= w;
            return all;
        });
        const int32_t r = w % 2 == 0 ? zcr3_dll_group_append_err_ep(0, 0) : zcr3_dll_group_remove_err_ep(0, 0);
        EXPECT_EQ(r, 0) << "write " << w;
        if (r != 0)
            break;
        written = w + 1;
    }
    done = true;
    for (auto& t : readers)
        t.join();
    closer.join();
    EXPECT_EQ(faults.load(), 0);
    // Each write is flushed on a majority of the copies at least.
    EXPECT_GE(seam.calls<&ziz_sys_table::fdatasync>(), 2L * kWrites);
    zcr_grp_info g{};
    ASSERT_EQ(zcr3_dll_get_grp_info_ex(0, &g, 1), 0);
    EXPECT_EQ(g.timestamp, (uint64_t)kWrites);
    // A write may have found one copy closed and skipped it; the others
    // hold the last block.
    const auto first = read_bytes(paths[2], 17 * kMiB + 0x1000, 4096);
    int equal = 0;
    for (const auto& p : paths)
        equal += read_bytes(p, 17 * kMiB + 0x1000, 4096) == first ? 1 : 0;
    EXPECT_GE(equal, 2);
}

}  // namespace
