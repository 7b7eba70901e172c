/*
 * Tests of the library's seams: every entry of the system-call table reached
 * by the name of its call and by no other, set, get and reset by name, the
 * clocks read through the table, the root prefix and its limits, and the
 * test helper that fails calls in their own form and puts every seam back.
 */
#include "base/sys_calls.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/dlload.h"
#include "seam.h"

namespace {

using ziz_test::ScopedSeam;
using Sys = ziz_sys_table;

// Checks that the replaceable system calls, the loader calls and the root prefix can be changed
// one at a time and put back completely. The table tests treat ziz_sys as a row of equally sized
// function pointers: they store a sentinel by name, then compare bytes with a snapshot to find
// which entry moved. All this state is shared by the whole process, so each test holds a
// ScopedSeam that restores it at the end of its scope. The last tests turn to that helper itself,
// so the others depend on what they establish.
constexpr size_t kEntries = sizeof(ziz_sys_table) / sizeof(ziz_sys_fn);

void sentinel() {}

ziz_sys_fn as_fn(ziz_sys_fn fn) { return fn; }
template <typename Fn>
ziz_sys_fn as_fn(Fn* fn)
{
    // Entries with different signatures need one common type to be compared. The result serves as
    // an identity only; calling through it would be undefined.
    return reinterpret_cast<ziz_sys_fn>(fn);
}

bool same_table(const ziz_sys_table& a, const ziz_sys_table& b)
{
    // Comparing bytes is valid because the table consists of function pointers with no padding
    // between them.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/* The index of the one entry in which the tables differ; -1 for none, -2
   for several. */
int changed_entry(const ziz_sys_table& a, const ziz_sys_table& b)
{
    // The entries have different types and cannot be indexed as an array, so the table is walked
    // as bytes in steps of one pointer.
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    int found = -1;
    for (size_t i = 0; i < kEntries; ++i) {
        if (std::memcmp(x + i * sizeof(ziz_sys_fn), y + i * sizeof(ziz_sys_fn),
                        sizeof(ziz_sys_fn)) == 0)
            continue;
        // A second difference settles the answer, so the rest of the table is not compared.
        if (found != -1)
            return -2;
        found = static_cast<int>(i);
    }
    return found;
}

TEST(SysCalls, EveryEntryIsReachedByItsOwnNameOnly)
{
    ScopedSeam seam;
    EXPECT_TRUE(same_table(ziz_sys, ziz_sys_default)) << "the table starts with the real calls";
    std::set<std::string> names;
    std::set<int> entries;
    // Bounded, so that a walk that never ends fails instead.
    size_t steps = 0;
    // The limit lets one name more than kEntries through, so a surplus or repeated name still
    // reaches the checks below before the loop stops.
    for (const char* name = ziz_sys_next(nullptr); name != nullptr && steps++ <= kEntries;
         name = ziz_sys_next(name)) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "named twice";
        // Taken anew for each name, so the difference found below comes from this one set.
        const ziz_sys_table before = ziz_sys;
        ASSERT_NE(ziz_sys_get(name), nullptr);
        ASSERT_EQ(ziz_sys_set(name, sentinel), 0);
        EXPECT_EQ(ziz_sys_get(name), as_fn(sentinel));
        int entry = changed_entry(before, ziz_sys);
        EXPECT_GE(entry, 0);
        // Two names that lead to the same entry would both pass the set and get checks; only the
        // collected indexes show the clash.
        EXPECT_TRUE(entries.insert(entry).second) << "shares entry " << entry;
        ASSERT_EQ(ziz_sys_reset(name), 0);
        EXPECT_TRUE(same_table(before, ziz_sys));
    }
    // Distinct names and distinct entries must both number kEntries; together this means that no
    // entry lacks a name and none has two.
    EXPECT_EQ(names.size(), kEntries);
    EXPECT_EQ(entries.size(), kEntries);
}

TEST(SysCalls, NamesAreThoseOfTheCalls)
{
    struct Case {
        const char* name;
        // A function and not a stored pointer, because the entry is read twice: once with the real
        // call in it and once after the sentinel has been set.
        std::function<ziz_sys_fn()> entry;
    };
    const Case cases[] = {
        {"open", [] { return as_fn(ziz_sys.open); }},
        {"pread", [] { return as_fn(ziz_sys.pread); }},
        {"fcntl_lock", [] { return as_fn(ziz_sys.fcntl_lock); }},
        {"readlink", [] { return as_fn(ziz_sys.readlink); }},
        {"malloc", [] { return as_fn(ziz_sys.malloc); }},
        {"mmap", [] { return as_fn(ziz_sys.mmap); }},
        {"pthread_create", [] { return as_fn(ziz_sys.pthread_create); }},
        {"pthread_cond_timedwait", [] { return as_fn(ziz_sys.pthread_cond_timedwait); }},
        {"clock_gettime", [] { return as_fn(ziz_sys.clock_gettime); }},
        {"semctl_stat", [] { return as_fn(ziz_sys.semctl_stat); }},
        {"shmat", [] { return as_fn(ziz_sys.shmat); }},
        {"sysinfo", [] { return as_fn(ziz_sys.sysinfo); }},
        {"getaddrinfo", [] { return as_fn(ziz_sys.getaddrinfo); }},
        {"secure_getenv", [] { return as_fn(ziz_sys.secure_getenv); }},
    };
    ScopedSeam seam;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ziz_sys_get(c.name), c.entry());
        ASSERT_EQ(ziz_sys_set(c.name, sentinel), 0);
        EXPECT_EQ(c.entry(), as_fn(sentinel));
    }
}

TEST(SysCalls, UnknownNamesChangeNothing)
{
    ScopedSeam seam;
    const ziz_sys_table before = ziz_sys;
    // Near misses show that the whole name must match exactly: case, a trailing blank and a
    // missing suffix all count. The table has fcntl_lock and semctl_stat, so the bare fcntl and
    // semctl are unknown.
    for (const char* name : {"", "opn", "OPEN", "pread ", "fcntl", "semctl", "ziz_sys"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ziz_sys_set(name, sentinel), -1);
        EXPECT_EQ(ziz_sys_get(name), nullptr);
        EXPECT_EQ(ziz_sys_reset(name), -1);
        // An unknown name ends the walk and does not start it again from the first entry.
        EXPECT_EQ(ziz_sys_next(name), nullptr);
    }
    // Null is refused by set and get only. For reset it means the whole table, and for next it
    // asks for the first name.
    EXPECT_EQ(ziz_sys_set(nullptr, sentinel), -1);
    EXPECT_EQ(ziz_sys_get(nullptr), nullptr);
    EXPECT_TRUE(same_table(before, ziz_sys));
}

TEST(SysCalls, NullOrAResetPutsTheRealCallsBack)
{
    ScopedSeam seam;
    for (const char* name : {"pwrite", "semop", "free", "pthread_mutex_lock"})
        ASSERT_EQ(ziz_sys_set(name, sentinel), 0);
    // A null function puts back this one entry; semop, checked two lines below, keeps its
    // sentinel.
    ASSERT_EQ(ziz_sys_set("pwrite", nullptr), 0);
    EXPECT_EQ(ziz_sys_get("pwrite"), as_fn(ziz_sys_default.pwrite));
    EXPECT_EQ(ziz_sys_get("semop"), as_fn(sentinel));
    ASSERT_EQ(ziz_sys_reset(nullptr), 0);
    EXPECT_TRUE(same_table(ziz_sys, ziz_sys_default));
}

// Global because a plain function pointer in the table cannot carry a reference to a local vector.
std::vector<clockid_t> g_clocks_asked;

int fixed_clock(clockid_t clock, timespec* now)
{
    g_clocks_asked.push_back(clock);
    *now = {5, 250000000};
    return 0;
}

TEST(SysCalls, TheLibrarysTickCountsReadTheTablesClock)
{
    ScopedSeam seam;
    // The vector outlives the test, so a repeated run would otherwise count the earlier reads too.
    g_clocks_asked.clear();
    seam.set<&Sys::clock_gettime>(fixed_clock);
    // The fixed clock stands at 5.25 s, which is 5,000 + 250 ms. In nanoseconds it is
    // 5,250,000,000, more than 32 bits can hold, and whole seconds drop the fraction.
    EXPECT_EQ(zq_get_tick_count(), 5250u);
    EXPECT_EQ(zq_get_usec_tick_count(), 5250000);
    EXPECT_EQ(zq_get_nsec_tick_count(), 5250000000u);
    EXPECT_EQ(zq_get_sec_tick_count(), 5);
    // Four entries mean exactly one clock read for each count, and the monotonic clock keeps them
    // independent of changes to the calendar time.
    EXPECT_EQ(g_clocks_asked, std::vector<clockid_t>(4, CLOCK_MONOTONIC));
}

/* ---- the root prefix ---- */

TEST(RootPrefix, SetWithinItsLimit)
{
    ScopedSeam seam;
    // The slash and ZIZ_ROOT_MAX - 1 letters make exactly ZIZ_ROOT_MAX characters, the longest
    // prefix accepted.
    const std::string longest = "/" + std::string(ZIZ_ROOT_MAX - 1, 'r');
    struct Case {
        std::string prefix;
        int32_t result;
        std::string root;
    };
    // Trailing slashes are dropped, so "/" becomes the empty root. The limit applies to the text
    // as given: the longest prefix plus a slash is refused even though it would fit once trimmed.
    const Case cases[] = {
        {"/tmp/tree", 1, "/tmp/tree"},
        {"/tmp/tree///", 1, "/tmp/tree"},
        {"/", 1, ""},
        {"", 1, ""},
        {longest, 1, longest},
        {longest + "/", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // A root set beforehand shows that a refused prefix clears the old one and does not leave
        // it in force.
        ASSERT_EQ(ziz_root_set("/earlier"), 1);
        EXPECT_EQ(ziz_root_set(c.prefix.c_str()), c.result);
        EXPECT_EQ(std::string(ziz_root_get()), c.root);
    }
    ASSERT_EQ(ziz_root_set("/earlier"), 1);
    EXPECT_EQ(ziz_root_set(nullptr), 1);
    EXPECT_STREQ(ziz_root_get(), "");
}

TEST(RootPrefix, PathsGoUnderTheRootWhileTheyFit)
{
    ScopedSeam seam;
    seam.root("/fixture");
    const std::string rooted = "/fixture/proc/stat";
    char out[64];
    ASSERT_EQ(ziz_root_path("/proc/stat", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), rooted);
    // The rooted path has 18 characters, so 19 bytes are just enough with the terminator and 18
    // are refused.
    ASSERT_EQ(ziz_root_path("/proc/stat", out, rooted.size() + 1), 1);
    EXPECT_EQ(std::string(out), rooted);
    EXPECT_EQ(ziz_root_path("/proc/stat", out, rooted.size()), 0);
    // A refusal leaves an empty text, not a path cut short that could name another file.
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ziz_root_path(nullptr, out, sizeof out), 0);
    EXPECT_EQ(ziz_root_path("/proc/stat", out, 0), 0);

    seam.root("");
    ASSERT_EQ(ziz_root_path("/proc/stat", out, sizeof out), 1);
    EXPECT_STREQ(out, "/proc/stat");
}

/* ---- the test helper ---- */

void* fake_open(const char*) { return nullptr; }

TEST(ScopedSeamHelper, PutsEverySeamBackWhenItsScopeEnds)
{
    const ziz_sys_table table = ziz_sys;
    const ziz_loader_calls loader = ziz_loader;
    // Copied into a string because the root is changed below, and a kept pointer might then show
    // the new text.
    const std::string root = ziz_root_get();
    {
        ScopedSeam seam;
        seam.set<&Sys::gethostname>([](char*, size_t) { return -1; });
        seam.fail<&Sys::pwrite>(ENOSPC);
        seam.count<&Sys::close>();
        // Only open is given; the null members fall back to the default loader calls, as the check
        // of sym below shows.
        seam.loader({fake_open, nullptr, nullptr});
        seam.root("/elsewhere");
        EXPECT_EQ(changed_entry(table, ziz_sys), -2);
        EXPECT_EQ(ziz_loader.open, fake_open);
        EXPECT_EQ(ziz_loader.sym, ziz_loader_default.sym);
        EXPECT_STREQ(ziz_root_get(), "/elsewhere");
        // Restoring early does not end the seam: it can take further changes, and its destructor
        // must put those back as well.
        seam.restore();
        EXPECT_TRUE(same_table(table, ziz_sys));
        seam.fail<&Sys::pwrite>(EIO);
        // The byte offset of pwrite divided by the size of one pointer is its index in the table.
        EXPECT_EQ(changed_entry(table, ziz_sys),
                  static_cast<int>(offsetof(Sys, pwrite) / sizeof(ziz_sys_fn)));
    }
    EXPECT_TRUE(same_table(table, ziz_sys));
    EXPECT_EQ(ziz_loader.open, loader.open);
    EXPECT_EQ(ziz_loader.sym, loader.sym);
    EXPECT_EQ(ziz_loader.close, loader.close);
    EXPECT_EQ(std::string(ziz_root_get()), root);
}

TEST(ScopedSeamHelper, FailuresTakeTheFormOfTheCall)
{
    ScopedSeam seam;
    char byte = 'x';

    seam.fail<&Sys::pwrite>(ENOSPC);
    // Cleared first, so that a value left by an earlier call cannot pass for the one the failure
    // must set.
    errno = 0;
    EXPECT_EQ(ziz_sys.pwrite(-1, &byte, 1, 0), -1);
    EXPECT_EQ(errno, ENOSPC);

    seam.fail<&Sys::posix_fallocate>(EFBIG);
    // posix_fallocate and the pthread calls return the error number itself, so a caller that tests
    // for -1 would miss the failure.
    EXPECT_EQ(ziz_sys.posix_fallocate(-1, 0, 1), EFBIG);

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    seam.fail<&Sys::pthread_mutex_lock>(EINVAL);
    EXPECT_EQ(ziz_sys.pthread_mutex_lock(&mutex), EINVAL);

    seam.fail<&Sys::opendir>(EACCES);
    errno = 0;
    EXPECT_EQ(ziz_sys.opendir("/"), nullptr);
    EXPECT_EQ(errno, EACCES);

    // mmap and shmat report failure as the address -1. A null pointer here would look like success
    // to a caller that tests for MAP_FAILED.
    seam.fail<&Sys::mmap>(ENOMEM);
    EXPECT_EQ(ziz_sys.mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
              MAP_FAILED);
    seam.fail<&Sys::shmat>(EACCES);
    EXPECT_EQ(ziz_sys.shmat(-1, nullptr, 0), reinterpret_cast<void*>(-1));

    seam.fail<&Sys::malloc>(ENOMEM);
    EXPECT_EQ(ziz_sys.malloc(16), nullptr);
}

TEST(ScopedSeamHelper, FailsOnlyTheCallsItIsToldTo)
{
    ScopedSeam seam;
    // Lets one call through, then fails two: the four calls answer 0, -1, -1, 0.
    seam.fail<&Sys::access>(EIO, 1, 2);
    std::vector<int> answers;
    for (int i = 0; i < 4; ++i)
        answers.push_back(ziz_sys.access("/", F_OK));
    EXPECT_EQ(answers, (std::vector<int>{0, -1, -1, 0}));
    // The count covers calls passed on to the real function as well as failed ones.
    EXPECT_EQ(seam.calls<&Sys::access>(), 4);

    // A handler sees the arguments and may pass the call on.
    std::vector<std::string> paths;
    seam.replace<&Sys::access>([&](const char* path, int mode) {
        paths.push_back(path);
        // The real function is taken from the seam; calling ziz_sys.access here would enter this
        // handler again without end.
        return seam.real<&Sys::access>()(path, mode);
    });
    EXPECT_EQ(ziz_sys.access("/", F_OK), 0);
    EXPECT_EQ(ziz_sys.access("/no/such/path", F_OK), -1);
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/no/such/path"}));
}

}  // namespace
