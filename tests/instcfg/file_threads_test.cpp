/* Instance files under threads: online changes of sqllog.ini from several
   sessions at once (each reads, merges and rewrites the whole file, and
   none is lost), and threads of one type taking their cores in turn. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <atomic>

#include <string>
#include <thread>
#include <vector>

#include "instcfg/slog_cfg.h"
#include "instcfg/thrd_cfg.h"
#include "seam.h"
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

/* Threads of one type starting together each take the next core: over
   whole rounds every core of the range is taken equally often. */
TEST_F(SlogThreadsTest, ThreadsTakeCoresInTurn)
{
    TempDir root;
    mkdir((root.path() + "/proc").c_str(), 0700);
    root.write("proc/cpuinfo", "processor\t: 0\n\nprocessor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n\n");
    ScopedSeam seam;
    seam.root(root.path());
    set_live(INI_PARA_ZQTHRD_INI, 1);
    dir_.write("zqthrd.ini", "zq_sql_thd = [0,3]\n");
    ASSERT_EQ(zqthd_cpu_cfg_sys_init(nullptr, nullptr), 0);
    constexpr int kThreads = 4;
    constexpr int kTakes = 200;
    std::array<std::atomic<int>, 4> taken{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&taken] {
            for (int i = 0; i < kTakes; i++) {
                const uint16_t core = zqthd_cpu_cfg_find_seq_next(nullptr, "zq_sql_thd");
                ASSERT_LT(core, 4u);
                taken[core]++;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (const auto& n : taken)
        EXPECT_EQ(n.load(), kThreads * kTakes / 4);
    zqthd_cpu_cfg_sys_destory(nullptr);
    set_live(INI_PARA_ZQTHRD_INI, 0);
}

} // namespace
} // namespace ziz_test
