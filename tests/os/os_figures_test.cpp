/* Tests of the machine figures: meminfo readers, memory and control-group
   figures, disk totals, whole-file reads, load and CPU usage, over fixture
   trees and, loosely, against the live system as free, stat and
   /proc/loadavg see it. */
#include "os/os_figures.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "os/os_settings.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "wait.h"

namespace {

using ziz_test::run_command;
using ziz_test::TempDir;

// A name with no directory behind it, such as "no_such_tree", is valid input here: it gives a root
// under which no file opens, and the tests use it for the missing-file cases.
std::string tree(const char* name) { return std::string(ZIZ_FIXTURES) + "/figures/" + name; }

// std::stoull stops at the first non-digit, so a trailing newline in command output does no harm.
// Text without a number makes it throw, hence the checks for empty output before the calls.
uint64_t number_of(const std::string& text) { return std::stoull(text); }

// The figures read their files beneath a root that seam_ can move, and seam_ can also replace
// single system calls. Tests that do neither see the running machine; those are the Live tests,
// which need looser comparisons because the figures move.
class Figures : public ::testing::Test {
protected:
    // May be called several times in one test; the later root replaces the earlier one, while
    // replaced system calls stay in force.
    void use(const char* name) { seam_.root(tree(name)); }

    ziz_test::ScopedSeam seam_;
};

/* ---- /proc/meminfo ---- */

TEST_F(Figures, MeminfoKeysFromTheFirst1020Bytes)
{
    use("host");
    // Both figures are in KiB, as meminfo gives them; LiveMemoryAgreesWithFree multiplies by 1024
    // to reach bytes.
    EXPECT_EQ(os_mem_installed(), 8040192u);
    EXPECT_EQ(os_mem_get_free_space(), 1234567u);
    struct Case {
        const char* key;
        uint64_t kib;
    };
    const Case cases[] = {
        {"Buffers", 204800},
        {"Cached", 3072000},  // the first match, before "SwapCached"
        {"SwapTotal", 2097148},
        {"VmallocTotal", 34359738367ull},
        {"VmallocUsed", 0},   // cut by the 1020-byte limit
        {"Hugepagesize", 0},  // beyond it
        {"memtotal", 0},      // keys are case-sensitive
        {"NoSuchKey", 0},
        {"HugePages_Total", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os_mem_get_mem_info(c.key), c.kib) << c.key;
}

// A missing file and an unknown key both read as 0, so a caller cannot tell them from a true zero.
TEST_F(Figures, MeminfoMissingGivesZero)
{
    use("no_such_tree");
    EXPECT_EQ(os_mem_installed(), 0u);
    EXPECT_EQ(os_mem_get_free_space(), 0u);
    EXPECT_EQ(os_mem_get_mem_info("MemTotal"), 0u);
}

TEST_F(Figures, LiveMemoryAgreesWithFree)
{
    std::string total = run_command("free -b | awk '/^Mem:/ {print $2}'");
    std::string swap = run_command("free -b | awk '/^Swap:/ {print $2}'");
    ASSERT_FALSE(total.empty());
    ASSERT_FALSE(swap.empty());
    // Installed memory does not move during the run, so this comparison can be exact, unlike the
    // one for free memory below.
    EXPECT_EQ(os_mem_installed() * 1024, number_of(total));

    uint64_t t = 0, used = 0, free_ram = 0, st = 0, sf = 0;
    os_mem_info_get(&t, &used, &free_ram, &st, &sf);
    EXPECT_EQ(t, number_of(total));
    EXPECT_EQ(st, number_of(swap));
    EXPECT_LE(sf, st);
    // Buffers and cache belong to neither figure, so the sum normally falls short of the total.
    EXPECT_LE(used + free_ram, t);
    EXPECT_GT(free_ram, 0u);
    // Free memory moves while the test runs; 10 % of the total is loose enough.
    double free_kib = static_cast<double>(os_mem_get_free_space());
    // Dividing bytes by 10240 does two things at once: 1024 turns them into KiB and a further 10
    // takes the tenth.
    EXPECT_NEAR(static_cast<double>(free_ram) / 1024, free_kib, static_cast<double>(t) / 10240);
}

/* A sysinfo with fixed figures in 4 KiB units. */
int fake_sysinfo(struct sysinfo* info)
{
    // The zeroed fields include bufferram, so a cache amount seen in the results must have come
    // from meminfo and not from this call.
    memset(info, 0, sizeof *info);
    info->mem_unit = 4096;
    info->totalram = 2000000;  // 8,192,000,000 bytes
    info->freeram = 500000;
    // With the 4096-byte unit, swap is 262144 * 4096 = 1,073,741,824 bytes, and half of that is
    // free.
    info->totalswap = 262144;
    info->freeswap = 131072;
    return 0;
}

// 1,990,000 units are 8,151,040,000 bytes, which leaves 40,960,000 of the total. Buffers and
// Cached in the host tree come to 3,355,443,200, so a plain unsigned subtraction would wrap to a
// huge used figure.
int small_free_sysinfo(struct sysinfo* info)
{
    fake_sysinfo(info);
    info->freeram = 1990000;  // leaves less than Buffers + Cached
    return 0;
}

int failing_sysinfo(struct sysinfo*) { return -1; }

// The five outputs of a memory call as one comparable value. They start at 1 so that an output the
// call leaves unwritten differs from one it sets to 0.
struct Five {
    uint64_t total = 1, used = 1, free_ram = 1, swap_total = 1, swap_free = 1;
    bool operator==(const Five&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Five;
// without it a failed comparison would print raw bytes.
void PrintTo(const Five& f, std::ostream* os)
{
    *os << "{" << f.total << ", " << f.used << ", " << f.free_ram << ", " << f.swap_total << ", "
        << f.swap_free << "}";
}

Five host_figures()
{
    Five f;
    os_mem_info_get(&f.total, &f.used, &f.free_ram, &f.swap_total, &f.swap_free);
    return f;
}

Five container_figures()
{
    Five f;
    os_mem_info_get_in_containered(&f.total, &f.used, &f.free_ram, &f.swap_total, &f.swap_free);
    return f;
}

TEST_F(Figures, MemoryFiguresTakeBuffersAndCachedFromMeminfo)
{
    seam_.set<&ziz_sys_table::sysinfo>(fake_sysinfo);
    use("host");
    // 3,276,800 KiB is 3,355,443,200 bytes, so the used figure expected below is 8,192,000,000 -
    // 2,048,000,000 - 3,355,443,200 = 2,788,556,800.
    const uint64_t cache = (204800ull + 3072000ull) * 1024;
    Five expected{8192000000ull, 8192000000ull - 2048000000ull - cache, 2048000000ull,
                  1073741824ull, 536870912ull};
    EXPECT_EQ(host_figures(), expected);

    seam_.set<&ziz_sys_table::sysinfo>(small_free_sysinfo);
    // Used stops at 0 when free memory and cache together exceed the total.
    EXPECT_EQ(host_figures().used, 0u);

    seam_.set<&ziz_sys_table::sysinfo>(failing_sysinfo);
    // The host tree is still readable here, yet a failed sysinfo must zero the whole set, not
    // leave a cache-based remainder.
    EXPECT_EQ(host_figures(), (Five{0, 0, 0, 0, 0}));
}

TEST_F(Figures, ControlGroupFigures)
{
    seam_.set<&ziz_sys_table::sysinfo>(fake_sysinfo);
    // Trees without meminfo: the host figures then count no cache.
    const Five host{8192000000ull, 8192000000ull - 2048000000ull, 2048000000ull, 1073741824ull,
                    536870912ull};
    struct Case {
        const char* tree;
        Five expected;
    };
    // For the limited group, free is the limit less the usage: 2147483648 - 536870912 =
    // 1610612736. The swap pair comes from the memsw files in the same way. The other trees must
    // fall back to the full host figures, not to a mixture of the two sources.
    const Case cases[] = {
        {"cgroup_limited",
         {2147483648ull, 536870912ull, 1610612736ull, 4294967296ull, 3489660928ull}},
        {"cgroup_unlimited", host},
        {"cgroup_unlimited_64k", host},
        {"cgroup_no_memsw", host},
        {"no_such_tree", host},
    };
    for (const Case& c : cases) {
        use(c.tree);
        EXPECT_EQ(container_figures(), c.expected) << c.tree;
    }
}

// Compares the total alone, since usage changes between the command and the call. On machines
// without these files cat prints nothing to standard output, and the test skips.
TEST_F(Figures, LiveControlGroupAgreesWithItsFiles)
{
    std::string limit = run_command("cat /sys/fs/cgroup/memory/memory.limit_in_bytes 2>/dev/null");
    std::string memsw = run_command("cat /sys/fs/cgroup/memory/memory.memsw.usage_in_bytes 2>/dev/null");
    if (limit.empty() || memsw.empty())
        GTEST_SKIP() << "no version-1 memory control group with swap accounting";
    // A version-1 group without a limit reports a huge page-rounded number, not a word. The bound
    // is the largest signed 64-bit value rounded down to a multiple of 64 KiB; from there upwards
    // the host total is expected.
    uint64_t want = std::stoull(limit) >= 0x7FFFFFFFFFFF0000ull ? host_figures().total
                                                                : std::stoull(limit);
    EXPECT_EQ(container_figures().total, want);
}

TEST_F(Figures, ControlGroupValueMustBeANumber)
{
    seam_.set<&ziz_sys_table::sysinfo>(fake_sysinfo);
    TempDir dir;
    const std::string group = "sys/fs/cgroup/memory/";
    std::filesystem::create_directories(dir.path() + "/" + group);
    // The other three files hold valid numbers, so the word here is what sends the result back to
    // the host figures.
    dir.write(group + "memory.limit_in_bytes", "max\n");
    dir.write(group + "memory.usage_in_bytes", "100\n");
    dir.write(group + "memory.memsw.limit_in_bytes", "200\n");
    dir.write(group + "memory.memsw.usage_in_bytes", "150\n");
    seam_.root(dir.path());
    EXPECT_EQ(container_figures().total, 8192000000ull);

    // The files are rewritten under the same root and the new values must show at once, so the
    // readers may not keep earlier contents.
    dir.write(group + "memory.limit_in_bytes", "1000\n");
    // Limit 1000 and usage 100 leave 900; the memsw limit 200 and usage 150 leave 50.
    EXPECT_EQ(container_figures(), (Five{1000, 100, 900, 200, 50}));
    dir.write(group + "memory.usage_in_bytes", "1200\n");  // over the limit
    // 1000 - 1200 would wrap in unsigned arithmetic; free stops at 0 instead.
    EXPECT_EQ(container_figures().free_ram, 0u);
}

TEST_F(Figures, FileValueReadsTheFirstLine)
{
    TempDir dir;
    std::string path = dir.write("value", "12345\nsecond\n");
    char buffer[16];
    ASSERT_EQ(os_mem_info_get_file_val(path.c_str(), buffer, sizeof buffer), 1);
    // The newline stays in the result, as with fgets, so callers have to allow for it when they
    // parse the value.
    EXPECT_STREQ(buffer, "12345\n");
    // The size counts the terminator: 4 bytes hold three characters and the NUL. A shortened line
    // is still a success.
    ASSERT_EQ(os_mem_info_get_file_val(path.c_str(), buffer, 4), 1);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(os_mem_info_get_file_val(dir.file("missing").c_str(), buffer, sizeof buffer), 0);
}

/* ---- disks ---- */

std::vector<std::string> g_statvfs_paths;

// Records each path before looking it up, so failed calls show in the list too, and in the order
// made.
int fake_statvfs(const char* path, struct statvfs* info)
{
    g_statvfs_paths.push_back(path);
    memset(info, 0, sizeof *info);
    const std::map<std::string, std::pair<unsigned long, fsblkcnt_t>> disks = {
        {"/", {4096, 1000}}, {"/srv/data files", {512, 64}}};
    auto it = disks.find(path);
    if (it == disks.end()) {
        errno = ENOENT;
        return -1;
    }
    // Sixteen times the root's fragment size, so a total built on f_bsize would be far off.
    info->f_bsize = 65536;  // counts are in fragment units, not these
    info->f_frsize = it->second.first;
    info->f_blocks = it->second.second;
    info->f_bfree = it->second.second / 4;
    // Differs from f_bfree on purpose: a free figure taken from the blocks open to ordinary users
    // would miss the expected sum.
    info->f_bavail = 1;
    return 0;
}

TEST_F(Figures, DiskFiguresSumTheMountTable)
{
    seam_.set<&ziz_sys_table::statvfs>(fake_statvfs);
    // The list is a global and would otherwise carry paths over when the test is repeated in one
    // process.
    g_statvfs_paths.clear();
    use("host");
    uint64_t total = 1, free_bytes = 1;
    ASSERT_EQ(os_disk_info_get(&total, &free_bytes), 1);
    // "rootfs" is skipped; /run fails and adds nothing.
    EXPECT_EQ(g_statvfs_paths, (std::vector<std::string>{"/", "/run", "/srv/data files"}));
    // 4,096,000 + 32,768 = 4,128,768 bytes in total; a quarter of each disk is free, which gives
    // 1,032,192.
    EXPECT_EQ(total, 4096u * 1000 + 512 * 64);
    EXPECT_EQ(free_bytes, 4096u * 250 + 512 * 16);

    use("no_such_tree");
    // Without a mount table the call returns 0 but still overwrites both outputs.
    EXPECT_EQ(os_disk_info_get(&total, &free_bytes), 0);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free_bytes, 0u);
}

// The mount table writes spaces in paths as octal escapes, which printf '%b' undoes before stat
// sees them. Mount points that stat cannot query print nothing and so add nothing to the sums.
TEST_F(Figures, LiveDiskFiguresAgreeWithStat)
{
    // stat -f per mount point: fundamental block size, total blocks, free blocks.
    std::string out = run_command(
        "awk '$1 != \"rootfs\" {print $2}' /etc/mtab | while read -r m; do "
        "stat -f -c '%S %b %f' \"$(printf '%b' \"$m\")\" 2>/dev/null; done | "
        "awk '{t += $1 * $2; f += $1 * $3} END {printf \"%.0f %.0f\", t, f}'");
    std::istringstream in(out);
    double want_total = 0, want_free = 0;
    ASSERT_TRUE(in >> want_total >> want_free) << out;
    uint64_t total = 0, free_bytes = 0;
    ASSERT_EQ(os_disk_info_get(&total, &free_bytes), 1);
    EXPECT_NEAR(static_cast<double>(total), want_total, want_total * 0.01);
    // Other programs write while the test runs.
    EXPECT_NEAR(static_cast<double>(free_bytes), want_free, 4.0 * 1024 * 1024 * 1024);
}

/* ---- whole-file reads ---- */

TEST_F(Figures, ReadWholeFileIntoAGrowingBuffer)
{
    TempDir dir;
    const std::string ten = "0123456789";
    std::string path = dir.write("ten", ten);
    // The chunk is a growth step here, not a limit: the sizes run from below the file's ten bytes,
    // dividing them evenly or not, through an exact fit to far more, and the result must be the
    // same.
    for (uint32_t chunk : {1u, 3u, 5u, 10u, 11u, 4096u}) {
        char* buffer = nullptr;
        ASSERT_EQ(os_open_and_read_file(path.c_str(), &buffer, chunk), 10) << chunk;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(std::string(buffer), ten) << chunk;
        // A buffer the call allocated belongs to the caller and goes back through free.
        free(buffer);
    }
    char* buffer = nullptr;
    // An empty file still yields an allocated, terminated string, which has to be freed as well.
    ASSERT_EQ(os_open_and_read_file(dir.write("empty", "").c_str(), &buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
    free(buffer);
}

TEST_F(Figures, ReadIntoTheCallersBufferKeepsRoomForTheNul)
{
    TempDir dir;
    std::string path = dir.write("eight", "abcdefgh");
    struct Case {
        uint32_t chunk;
        int64_t read;
        const char* text;
    };
    // With a buffer supplied, the chunk is its full size and at most chunk - 1 bytes are read: the
    // eight-byte file loses its last letter at 8 and fits at 9.
    const Case cases[] = {{4, 3, "abc"}, {8, 7, "abcdefg"}, {9, 8, "abcdefgh"}, {16, 8, "abcdefgh"}};
    for (const Case& c : cases) {
        // The filler is not a NUL, so the string comparison below would expose a missing
        // terminator.
        std::string storage(c.chunk, '#');
        char* buffer = storage.data();
        ASSERT_EQ(os_open_and_read_file(path.c_str(), &buffer, c.chunk), c.read) << c.chunk;
        EXPECT_EQ(buffer, storage.data());
        EXPECT_STREQ(buffer, c.text);
    }
    char untouched = 'x';
    char* buffer = &untouched;
    // With size 0 there is no room even for the terminator, so nothing may be written.
    EXPECT_EQ(os_open_and_read_file(path.c_str(), &buffer, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(Figures, ReadOfAMissingFile)
{
    TempDir dir;
    char* buffer = nullptr;
    // -1 sets a missing file apart from an empty one, which gives 0, and no buffer is left to
    // free.
    EXPECT_EQ(os_open_and_read_file(dir.file("missing").c_str(), &buffer, 16), -1);
    EXPECT_EQ(buffer, nullptr);
}

/* ---- text helpers ---- */

TEST_F(Figures, SkipSpaceAndToken)
{
    struct Case {
        const char* text;
        size_t after_space, after_token;
    };
    // os_mem_skip_token first passes leading white space and then the word: six blanks and "word"
    // give 10. Both stop at the terminator, as the empty and all-blank texts show.
    const Case cases[] = {
        {"", 0, 0},
        {"cpu  12", 0, 3},
        {" \t\n\v\f\rword rest", 6, 10},
        {"   ", 3, 3},
        {"x", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os_mem_skip_space(c.text) - c.text, static_cast<ptrdiff_t>(c.after_space)) << c.text;
        EXPECT_EQ(os_mem_skip_token(c.text) - c.text, static_cast<ptrdiff_t>(c.after_token)) << c.text;
    }
    // os_char_blank is narrower than os_mem_skip_space: newline and the other control characters
    // do not count. Values from 128 up become negative where char is signed.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(os_char_blank(static_cast<char>(c)), c == ' ' || c == '\t' ? 1 : 0) << c;
}

TEST_F(Figures, TimeDifference)
{
    struct Case {
        os_time_val first, second;
        double seconds;
    };
    // The result is first minus second and keeps its sign. The second row needs a borrow: 1 s -
    // 0.8 s = 0.2 s. In the last, turning each time into a double before subtracting would lose
    // the microsecond, since doubles near 1.7e9 lie about 2.4e-7 apart.
    const Case cases[] = {
        {{10, 500000}, {8, 250000}, 2.25},
        {{10, 100000}, {9, 900000}, 0.2},
        {{5, 0}, {7, 500000}, -2.5},
        {{1700000000, 1}, {1700000000, 0}, 0.000001},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(os_time_dif(&c.first, &c.second), c.seconds, 1e-9);
}

TEST_F(Figures, NoNetworkFigures)
{
    // Non-zero starting values prove that the call writes all six outputs.
    uint64_t v[6] = {1, 2, 3, 4, 5, 6};
    os_net_info_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (uint64_t x : v)
        EXPECT_EQ(x, 0u);
}

/* ---- load and CPU ---- */

TEST_F(Figures, LoadAverages)
{
    float a = -1, b = -1, c = -1;
    use("host");
    os_load_info_get(&a, &b, &c);
    EXPECT_FLOAT_EQ(a, 0.18f);
    EXPECT_FLOAT_EQ(b, 1.54f);
    EXPECT_FLOAT_EQ(c, 12.40f);

    use("no_such_tree");
    // The variables still hold the host loads, so the zeros must be written by this call.
    os_load_info_get(&a, &b, &c);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 0.0f);
}

TEST_F(Figures, LiveLoadAgreesWithProcLoadavg)
{
    std::istringstream in(run_command("cat /proc/loadavg"));
    double want[3] = {};
    ASSERT_TRUE(in >> want[0] >> want[1] >> want[2]);
    float got[3] = {};
    os_load_info_get(&got[0], &got[1], &got[2]);
    // The two samples are taken at different moments; the fixed 1.0 covers loads near zero, where
    // 20 % would allow almost nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1.0 + want[i] * 0.2) << i;
}

TEST_F(Figures, TotalJiffies)
{
    struct Case {
        const char* line;
        int32_t count;
        uint64_t total;
    };
    // A leading label is skipped if present, and count says how many numbers to use, up to seven:
    // the ten-number line asked for 10 gives 1 + ... + 7 = 28, not 55.
    const Case cases[] = {
        {"cpu  1 2 3 4", 4, 10},
        {"cpu  1 2 3 4 5 6 7 8 9 10", 10, 28},
        {"cpu  1 2 3 4 5 6 7 8 9 10", 4, 10},
        {"cpu  1 2 3 4 5\ncpu0 100 100 100", 5, 15},  // never past the line
        {"1 2 3 4 5 6 7", 7, 28},
        {"cpu", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os_total_jiffies(c.line, c.count), c.total) << c.line;
}

// os_cpu_rate_info_get works on the change since its previous call, and that memory outlives a
// single test. The tests here therefore make one call to set the baseline and ignore its result.
class CpuRate : public Figures {
protected:
    TempDir dir;
    void SetUp() override
    {
        std::filesystem::create_directories(dir.path() + "/proc");
        seam_.root(dir.path());
    }
    // The lines after the first hold numbers too, so reading past the summary line would spoil the
    // percentages.
    void stat(const std::string& first_line)
    {
        dir.write("proc/stat", first_line + "\ncpu0 1 1 1 1\nintr 5\n");
    }
    // Returns user, system and idle, in that order.
    static std::array<float, 3> rate()
    {
        std::array<float, 3> r{-1, -1, -1};
        os_cpu_rate_info_get(&r[0], &r[1], &r[2]);
        return r;
    }
};

TEST_F(CpuRate, PercentagesSinceThePreviousCall)
{
    stat("cpu  100 0 50 800 10 5 5 0 0 0");
    rate();
    // +60 user, +20 system, +10 irq, +10 softirq, +100 idle: 200 jiffies in all.
    stat("cpu  160 0 70 900 10 15 15 0 0 0");
    auto r = rate();
    // User is 60 / 200 = 30 %. System takes in both interrupt counts: (20 + 10 + 10) / 200 = 20 %.
    // Idle is 100 / 200 = 50 %.
    EXPECT_FLOAT_EQ(r[0], 30.0f);
    EXPECT_FLOAT_EQ(r[1], 20.0f);
    EXPECT_FLOAT_EQ(r[2], 50.0f);
    // No time passed: all three 0.
    EXPECT_EQ(rate(), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(CpuRate, FourFieldLineHasNoIrqInSystem)
{
    stat("cpu  100 0 100 800");
    rate();
    stat("cpu  125 25 150 900");
    auto r = rate();
    // The changes are 25 user, 25 nice, 50 system and 100 idle, 200 in all. Nice time counts in
    // the divisor but in none of the three figures, so they add up to 87.5 here.
    EXPECT_FLOAT_EQ(r[0], 12.5f);
    EXPECT_FLOAT_EQ(r[1], 25.0f);
    EXPECT_FLOAT_EQ(r[2], 50.0f);
}

TEST_F(CpuRate, MissingStatGivesZero)
{
    seam_.root(tree("no_such_tree"));
    EXPECT_EQ(rate(), (std::array<float, 3>{0, 0, 0}));
}

// The threads share the one remembered sample, so the intervals are arbitrary and may be empty.
// What must hold is the range: no negative figure and a sum of at most 100, with half a point for
// rounding.
TEST_F(Figures, LiveCpuRateFromManyThreads)
{
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back("reader " + std::to_string(t), [] {
            for (int i = 0; i < 20; ++i) {
                float u = -1, s = -1, d = -1;
                os_cpu_rate_info_get(&u, &s, &d);
                EXPECT_GE(u, 0.0f);
                EXPECT_GE(s, 0.0f);
                EXPECT_GE(d, 0.0f);
                EXPECT_LE(u + s + d, 100.5f);
            }
        });
    for (auto& t : threads)
        t.join();
}

TEST_F(Figures, RootPathAlsoMovesTheCpuCounts)
{
    seam_.root(std::string(ZIZ_FIXTURES) + "/cpu/two_sockets");
    EXPECT_EQ(cpu_get_cpu_num(), 5);
    // Back on the live root, the count must follow the real machine, so the fixture's 5 may not be
    // remembered.
    seam_.restore();
    std::string expected = run_command("grep -ci '^processor' /proc/cpuinfo");
    EXPECT_EQ(cpu_get_cpu_num(), std::stoi(expected));
}

}  // namespace
