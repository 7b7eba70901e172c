/*
 * The compression adapter under threads: concurrent starts load each
 * library once and the last stop unloads it, while every thread's round
 * trips in between see a whole table. Built for ThreadSanitizer as well,
 * which reports any load or count left outside the adapter's lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <vector>

#include "base/dlload.h"
#include "common/compress.h"
#include "seam.h"
#include "wait.h"

namespace {

std::atomic<int> g_opened{0};
std::atomic<int> g_closed{0};

/* The loader's own steps, with the libraries they opened and closed counted. */
void* counting_open(const char* name)
{
    void* handle = ziz_loader_default.open(name);
    if (handle != nullptr)
        ++g_opened;
    return handle;
}

void counting_close(void* handle)
{
    ++g_closed;
    ziz_loader_default.close(handle);
}

class CompressThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        while (cpr_dll_init_cnt > 0)
            cpr_dll_deinit();
        g_opened = 0;
        g_closed = 0;
        seam_.loader({counting_open, nullptr, counting_close});
    }
    void TearDown() override
    {
        while (cpr_dll_init_cnt > 0)
            cpr_dll_deinit();
    }
    ziz_test::ScopedSeam seam_;
};

/* zlib and snappy round trips of a text of its own; false on any step that fails. */
bool round_trips(int seed)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "row " + std::to_string(seed * 1000 + i) + " of thread " + std::to_string(seed) + "; ";
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const auto in_len = static_cast<uint32_t>(text.size());

    std::vector<uint8_t> packed(text.size() + 1024);
    uint32_t packed_len = static_cast<uint32_t>(packed.size());
    std::vector<uint8_t> back(text.size());
    uint32_t back_len = static_cast<uint32_t>(back.size());
    if (cpr_compress(packed.data(), &packed_len, in, in_len) != CPR_OK ||
        cpr_uncompress(back.data(), &back_len, packed.data(), packed_len) != CPR_OK ||
        std::string(back.begin(), back.begin() + back_len) != text)
        return false;

    std::vector<char> snapped(text.size() + 1024);
    uint32_t snapped_len = static_cast<uint32_t>(snapped.size());
    std::vector<char> restored(text.size());
    uint32_t restored_len = static_cast<uint32_t>(restored.size());
    return cpr_snpy_compress(text.data(), in_len, snapped.data(), &snapped_len) == CPR_OK &&
           cpr_snpy_uncompress(snapped.data(), snapped_len, restored.data(), &restored_len) ==
               CPR_OK &&
           std::string(restored.data(), restored_len) == text;
}

TEST_F(CompressThreadsTest, ConcurrentStartsLoadOnceAndTheLastStopUnloads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::latch all_started(kThreads);
    std::atomic<int> failed{0};
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back("compressor " + std::to_string(t), [&, t] {
            cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
            /* Every start comes before any stop: the libraries stay in. */
            all_started.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r)
                failed += round_trips(t) ? 0 : 1;
            cpr_dll_deinit();
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(g_opened.load(), 2) << "zlib and snappy, once each";
    EXPECT_EQ(g_closed.load(), 2);
    EXPECT_EQ(cpr_dll_init_cnt, 0);
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_snap_loaded(), 0);
}

}  // namespace
