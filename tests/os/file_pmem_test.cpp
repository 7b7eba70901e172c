/* Tests of persistent-memory files. The real libpmem maps ordinary files in
   a private folder: PMEM_IS_PMEM_FORCE, read when the library is loaded,
   decides whether they count as persistent memory. A stand-in loader plays
   libraries that are missing, incomplete or of the wrong version. */
#include "os/file_pmem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "log_capture.h"
#include "stand_in_library.h"
#include "temp_dir.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::ScopedEnv;
using ziz_test::StandInLibrary;
using ziz_test::TempDir;

// Runs a linear congruential generator from a fixed seed, so equal sizes give equal bytes on every
// run and a test can rebuild the expected content. The arithmetic is unsigned and wraps modulo
// 2^32 by definition.
std::string pmem_pattern(size_t size)
{
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat after very short
        // periods, which could hide a read from the wrong offset.
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

/* True while /proc/self/maps lists a mapping of the file. */
bool is_mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    // The path is the last column of a maps line, so it is compared with the end of the line. The
    // size check comes first to keep the subtraction from wrapping on shorter lines, such as those
    // of anonymous mappings.
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

class PmemTest : public testing::Test {
protected:
    // The loaded library is process-wide state in g_pmem_lib. Releasing it here, even after a
    // failed ASSERT, keeps one test's library out of the next, which may need another
    // PMEM_IS_PMEM_FORCE.
    void TearDown() override { os_pmem_lib_deinit(); }

    TempDir dir_;
};

TEST_F(PmemTest, ForcedPersistentFileIsMappedReadWrittenAndDrained)
{
    // Must be set before os_pmem_load_lib, since a change after loading has no effect.
    ScopedEnv force("PMEM_IS_PMEM_FORCE", "1");
    // 12388 bytes, deliberately not a multiple of the page size, so a length rounded up to whole
    // pages would fail the check below.
    const std::string original = pmem_pattern(3 * 4096 + 100);
    const std::string path = dir_.write("data.pmem", original);

    ASSERT_EQ(os_pmem_load_lib(), 1);
    void* handle = g_pmem_lib.handle;
    ASSERT_NE(handle, nullptr);
    // A repeated load succeeds and keeps the handle it already has.
    EXPECT_EQ(os_pmem_load_lib(), 1);
    EXPECT_EQ(g_pmem_lib.handle, handle);

    uint64_t length = 0;
    void* map = os_pmem_map_file(path.c_str(), &length);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(length, original.size());

    // Bytes 4000 to 4699 cross the boundary at 4096: 96 come from the first page and 604 from the
    // second.
    std::string got(700, '\0');
    EXPECT_EQ(os_pmem_read_by_offset(map, 4000, got.data(), 700), 1);
    EXPECT_EQ(got, original.substr(4000, 700));

    const std::string update = "persistent bytes across a page boundary";
    // Starts at 4086, so 10 of the 39 bytes land in the first page and 29 in the second.
    EXPECT_EQ(os_pmem_write_by_offset(map, 4096 - 10, update.data(), update.size()), 1);
    EXPECT_EQ(os_pmem_flush(), 1);
    os_pmem_unmap(map, length);
    EXPECT_FALSE(is_mapped(path));

    // The replacement has the same length as what it covers, so comparing the whole file also
    // shows that the neighbouring bytes and the size did not change.
    std::string expected = original;
    expected.replace(4096 - 10, update.size(), update);
    EXPECT_EQ(ziz_test::read_file(path), expected);
}

TEST_F(PmemTest, OrdinaryFileIsUnmappedAtOnceAndRefused)
{
    ScopedEnv force("PMEM_IS_PMEM_FORCE", "0");
    const std::string path = dir_.write("plain.bin", pmem_pattern(8192));
    ASSERT_EQ(os_pmem_load_lib(), 1);

    // A non-zero start value shows that the refusing call itself sets the length to 0.
    uint64_t length = 77;
    EXPECT_EQ(os_pmem_map_file(path.c_str(), &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(is_mapped(path));
}

TEST_F(PmemTest, FilesThatCannotBeMappedAnswerNull)
{
    ScopedEnv force("PMEM_IS_PMEM_FORCE", "1");
    const std::string empty = dir_.write("empty.bin", "");
    const std::string present = dir_.write("present.bin", pmem_pattern(4096));
    struct Case {
        const char* name;
        std::string path;
        // False leaves the library out. That case uses a present, non-empty file, so only the
        // absent library can explain the null answer.
        bool load;
    } cases[] = {
        {"missing file", dir_.file("missing.bin"), true},
        {"empty file", empty, true},
        {"a folder", dir_.path(), true},
        {"library not loaded", present, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.load) {
            ASSERT_EQ(os_pmem_load_lib(), 1);
        }
        uint64_t length = 77;
        EXPECT_EQ(os_pmem_map_file(c.path.c_str(), &length), nullptr);
        EXPECT_EQ(length, 0u);
        // Each case must begin unloaded; otherwise the last one would still find the library of
        // the case before it.
        os_pmem_lib_deinit();
    }
}

/* The entry points of a stand-in libpmem; the version check answers what
   the test sets. */
struct FakePmem {
    // Static because the entry points are plain C functions with no object to carry state. Null
    // means the version is accepted, as in libpmem; any other value is the error text.
    static inline const char* version_answer = nullptr;
    static inline std::vector<std::pair<unsigned, unsigned>> version_asked;

    static const char* check_version(unsigned major, unsigned minor)
    {
        version_asked.emplace_back(major, minor);
        return version_answer;
    }
    static int is_pmem(const void*, size_t) { return 1; }
    static void* map_file(const char*, size_t, int, mode_t, size_t*, int*) { return nullptr; }
    static int unmap(void*, size_t) { return 0; }
    static void* memcpy_any(void* d, const void*, size_t) { return d; }
    static void drain() {}

    // Builds a new map on each call, so a symbol dropped in one case is back in the next. Both
    // copy functions share one body.
    static std::map<std::string, void*> symbols()
    {
        return {
            {"pmem_check_version", reinterpret_cast<void*>(&check_version)},
            {"pmem_is_pmem", reinterpret_cast<void*>(&is_pmem)},
            {"pmem_map_file", reinterpret_cast<void*>(&map_file)},
            {"pmem_unmap", reinterpret_cast<void*>(&unmap)},
            {"pmem_memcpy_persist", reinterpret_cast<void*>(&memcpy_any)},
            {"pmem_memcpy_nodrain", reinterpret_cast<void*>(&memcpy_any)},
            {"pmem_drain", reinterpret_cast<void*>(&drain)},
        };
    }
};

TEST_F(PmemTest, LibraryThatIsMissingIncompleteOrOfAnotherVersionIsNotLoaded)
{
    const std::string path = dir_.write("data.pmem", pmem_pattern(4096));
    struct Case {
        const char* name;
        bool openable;
        // Null keeps all the symbols.
        const char* drop_symbol;
        const char* version_answer;
        // Once the library has been opened, a failed load must close it exactly once; if it never
        // opened, there is nothing to close.
        int closes;
        const char* logged;
    } cases[] = {
        {"not found", false, nullptr, nullptr, 0, "fail to load libpmem.so"},
        {"no version check", true, "pmem_check_version", nullptr, 1, "fail to load libpmem.so"},
        {"version check fails", true, nullptr, "libpmem major version mismatch (need 1, found 0)",
         1, "pmem_check_version is failed, error is libpmem major version mismatch (need 1, found 0) "},
        {"an entry point missing", true, "pmem_drain", nullptr, 1, "fail to load libpmem.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FakePmem::version_answer = c.version_answer;
        // The record is static and would otherwise keep the requests of earlier cases.
        FakePmem::version_asked.clear();
        StandInLibrary lib("libpmem.so", FakePmem::symbols());
        if (!c.openable)
            lib.make_absent();
        if (c.drop_symbol != nullptr)
            lib.drop(c.drop_symbol);

        EXPECT_EQ(os_pmem_load_lib(), 0);
        EXPECT_EQ(lib.opened(), std::vector<std::string>{"libpmem.so"});
        EXPECT_EQ(lib.closes(), c.closes);
        EXPECT_EQ(log.lines_with(c.logged).size(), 1u);
        if (c.version_answer != nullptr) {
            // An ASSERT, because the next line indexes the first element.
            ASSERT_EQ(FakePmem::version_asked.size(), 1u);
            EXPECT_EQ(FakePmem::version_asked[0], std::make_pair(1u, 1u));
            EXPECT_FALSE(log.lines_with("[WARNING]").empty());
        }

        // A refused load must leave the whole table zeroed, including entries resolved before the
        // failure, as when only pmem_drain is missing.
        const os_pmem_lib none = {};
        EXPECT_EQ(std::memcmp(&g_pmem_lib, &none, sizeof none), 0);
        uint64_t length = 77;
        EXPECT_EQ(os_pmem_map_file(path.c_str(), &length), nullptr);
        EXPECT_EQ(length, 0u);
        // Seven letters and the terminator fill the array. A wrongly performed 7-byte write would
        // leave the terminator in place, so the string comparison stays valid and shows the
        // change.
        char frame[8] = "unmoved";
        EXPECT_EQ(os_pmem_write_by_offset(frame, 0, "changed", 7), 0);
        EXPECT_STREQ(frame, "unmoved");
        EXPECT_EQ(os_pmem_flush(), 0);
    }
}

TEST_F(PmemTest, FailedUnmapStopsTheProcess)
{
    ScopedEnv force("PMEM_IS_PMEM_FORCE", "1");
    const std::string path = dir_.write("data.pmem", pmem_pattern(8192));
    // The death test runs its statement in a child process, so the library loaded in the first
    // round never reaches this process and the second round really starts without it.
    for (bool with_library : {true, false}) {
        SCOPED_TRACE(with_library ? "through libpmem" : "without the library");
        LogCapture log;
        // The fast style forks without running the test program again, so the child inherits the
        // environment and log capture set up above.
        GTEST_FLAG_SET(death_test_style, "fast");
        // Only the halt inside os_pmem_unmap gives 255: a failed load leaves with 3, and an unmap
        // that returns leaves with 0.
        EXPECT_EXIT(
            {
                if (with_library && os_pmem_load_lib() != 1)
                    _exit(3);
                static char buffer[64];
                /* An address that is not page-aligned cannot be unmapped. */
                os_pmem_unmap(buffer + 1, 4096);
                _exit(0);
            },
            testing::ExitedWithCode(255), "");
        // 22 is EINVAL on Linux, the error munmap gives for an unaligned address.
        auto error = log.lines_with("pmem_unmap is failed 22");
        ASSERT_EQ(error.size(), 1u);
        EXPECT_NE(error[0].find("[ERROR]"), std::string::npos) << error[0];
        auto fatal = log.lines_with("[FATAL]");
        // Counts only the fatal lines that end in the 11 characters of " pmem_unmap", so other
        // fatal lines do not disturb the result.
        auto halt_text = std::count_if(fatal.begin(), fatal.end(), [](const std::string& line) {
            return line.size() > 11 && line.compare(line.size() - 11, 11, " pmem_unmap") == 0;
        });
        EXPECT_EQ(halt_text, 1);
    }
}

}  // namespace
