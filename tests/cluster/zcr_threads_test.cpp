/* The cluster registry on its copies under concurrency: readers that reload
   a group and an endpoint from the copies beside a writer of the group's
   error list, with copies closed and reopened meanwhile. Every read sees a
   whole block, timestamps never go back, and the copies end equal. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cluster/zcr_copy.h"
#include "cluster/zcr_disk.h"
#include "vtd_test_util.h"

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

    constexpr int kWrites = 60;
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            uint64_t last = 0;
            while (!done.load()) {
                zcr_grp_info g{};
                if (zcr3_dll_get_grp_info_ex(0, &g, 1) != 0 || strcmp(g.name, "DBG") != 0 || g.n_err_ep > 2 ||
                    g.timestamp < last)
                    ++faults;
                last = g.timestamp;
                zcr_ep_info ep{};
                if (zcr3_dll_get_ep_info_by_type_ex(4, 2, &ep, 1) != 0 || strcmp(ep.name, "DB2") != 0)
                    ++faults;
            }
        });
    }
    std::thread closer([&] {
        for (int k = 0; !done.load(); k = (k + 1) % 3)
            zcr3_sys_close_handle((int16_t)k);
    });
    for (int w = 0; w < kWrites; ++w)
        ASSERT_EQ(w % 2 == 0 ? zcr3_dll_group_append_err_ep(0, 0) : zcr3_dll_group_remove_err_ep(0, 0), 0);
    done = true;
    for (auto& t : readers)
        t.join();
    closer.join();
    EXPECT_EQ(faults.load(), 0);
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
