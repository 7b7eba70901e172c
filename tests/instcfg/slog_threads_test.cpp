/* Online changes of sqllog.ini from several sessions at once: each change
   reads, merges and rewrites the whole file, and none of them is lost. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "instcfg/slog_cfg.h"
#include "slog_fixture.h"

namespace ziz_test {
namespace {

using SlogThreadsTest = SlogFilesTest;

TEST_F(SlogThreadsTest, ConcurrentChangesAllLand)
{
    dir_.write("sqllog.ini", "BUF_SIZE = 100\n[M0]\nFILE_NUM = 3\n");
    constexpr int kThreads = 4;
    constexpr int kChanges = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < kChanges; i++) {
                char em[129] = "", ek[129] = "";
                const std::string change = "[T" + std::to_string(t) + "_" + std::to_string(i) + "]FILE_NUM=4";
                EXPECT_EQ(slog_set_sqllog_ini(nullptr, 1, change.c_str(), em, ek), 0);
            }
        });
    for (std::thread& t : threads)
        t.join();
    const std::string text = read_file(dir_.file("sqllog.ini"));
    EXPECT_NE(text.find("\n[M0]\n"), std::string::npos);
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kChanges; i++)
            EXPECT_NE(text.find("\n[T" + std::to_string(t) + "_" + std::to_string(i) + "]\n"), std::string::npos)
                << t << "_" << i;
}

} // namespace
} // namespace ziz_test
