/* Readers of parameter values against a writer under the parameter lock:
   each read sees one of the values written, never a torn word. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "params_fixture.h"

namespace {

class ParamsThreadsTest : public ziz_test::ParamsTest {};

TEST_F(ParamsThreadsTest, ReadersSeeWholeValuesWhileAWriterChangesThem)
{
    constexpr uint32_t kLow = 0x00010001u;
    constexpr uint32_t kHigh = 0xFFFEFFFEu;
    ziz_test::set_live(INI_PARA_BUFFER, kLow);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; i++) {
        readers.emplace_back([&] {
            ready++;
            while (!stop.load()) {
                const uint32_t v = ini_get_value2(nullptr, INI_PARA_BUFFER);
                if (v != kLow && v != kHigh)
                    bad++;
                if (ini_get_double_value(nullptr, INI_PARA_CKPT_FLUSH_RATE) < 0)
                    bad++;
            }
        });
    }
    while (ready.load() < 3)
        std::this_thread::yield();
    for (int i = 0; i < 20000; i++) {
        ini_enter();
        ziz_test::set_live(INI_PARA_BUFFER, i % 2 ? kHigh : kLow);
        ziz_test::set_live_double(INI_PARA_CKPT_FLUSH_RATE, i % 100 + 0.5);
        ini_leave();
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
