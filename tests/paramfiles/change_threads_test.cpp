/* Two run-time changes of scope 1 at once, each with its rewrite of
   zq.ini: the parameter lock orders them, so the file ends with both
   last values and memory agrees with it. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "paramfiles/ini_change.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

class ChangeThreadsTest : public ZqIniTest {};

TEST_F(ChangeThreadsTest, TwoChangesAtOnceBothLand)
{
    constexpr int kRounds = 12;
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    auto changer = [&](const char* name, int64_t base) {
        return std::thread([&, name, base] {
            zqenv env{};
            ready++;
            while (ready.load() < 2)
                std::this_thread::yield();
            for (int i = 1; i <= kRounds; i++) {
                const int32_t rc = ini_set_para_value(&env, 1, name, num(base + i));
                if (rc != 0) {
                    failed++;
                    ADD_FAILURE() << name << " answered " << rc;
                }
            }
        });
    };
    std::thread a = changer("SORT_BUF_GLOBAL_SIZE", 5000);
    std::thread b = changer("FAST_ROLL_PAGES", 7000);
    a.join();
    b.join();
    EXPECT_EQ(failed.load(), 0);
    const std::string text = read_file(path_);
    EXPECT_EQ(value_of(text, "SORT_BUF_GLOBAL_SIZE"), std::to_string(5000 + kRounds));
    EXPECT_EQ(value_of(text, "FAST_ROLL_PAGES"), std::to_string(7000 + kRounds));
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SORT_BUF_GLOBAL_SIZE), 5000u + kRounds);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_FAST_ROLL_PAGES), 7000u + kRounds);
}

} // namespace
} // namespace ziz_test
