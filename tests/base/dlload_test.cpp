/*
 * Tests of the optional-library loader: where it looks (installation
 * folders, then the system loader), what it refuses (the working directory,
 * relative paths, and files or folders another user could have put in
 * place), that the file judged is the file loaded, the versioned names, the
 * loader's error text and the seam through which tests stand in for a
 * library. Probe libraries that answer 1 or 2 show which copy was loaded.
 */
#include "base/dlload.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library_placements.h"
#include "log_capture.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using ziz_test::ScopedCwd;
using ziz_test::ScopedEnv;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

constexpr const char* PROBE = "libziz_probe.so";

// A copy of the library in the folder, both as only their owner may write
// them, whatever the umask.
std::string plant(const char* library, const std::string& folder, const char* name = PROBE)
{
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    fs::copy_file(library, path, fs::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
    return path;
}

// The value of ziz_probe() in the loaded copy; 0 when nothing was loaded.
int probe_value(void* handle)
{
    if (handle == nullptr)
        return 0;
    auto probe = reinterpret_cast<int (*)()>(zq_dlsym(handle, "ziz_probe"));
    int value = probe != nullptr ? probe() : -1;
    zq_dlclose(handle);
    return value;
}

// The version that the zlib behind the handle reports, the handle closed
// after; "" without zlibVersion.
std::string zlib_version_of(void* handle)
{
    auto version = reinterpret_cast<const char* (*)()>(zq_dlsym(handle, "zlibVersion"));
    std::string text = version != nullptr ? version() : "";
    zq_dlclose(handle);
    return text;
}

// The file mapped at a loaded symbol's address, as the kernel names it: a
// library loaded from a descriptor bears that descriptor's /proc name in
// the loader's list, so the mapping is asked instead.
std::string file_of(void* address)
{
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (std::string line; address != nullptr && std::getline(maps, line);) {
        uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || at < start || at >= end)
            continue;
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        return path;
    }
    return "";
}

class LoaderTest : public ::testing::Test {
protected:
    LoaderTest() : cwd_(work_.path()), home_env_("ZQ_HOME", nullptr) {}

    TempDir work_;
    TempDir home_;
    ScopedCwd cwd_;
    ScopedEnv home_env_;
};

TEST_F(LoaderTest, NeverLoadsFromTheWorkingDirectory)
{
    plant(ZIZ_PROBE_ONE, work_.path());
    plant(ZIZ_PROBE_ONE, work_.path() + "/dependencies");
    plant(ZIZ_PROBE_ONE, work_.path() + "/lib");
    ScopedEnv home("ZQ_HOME", home_.path().c_str());

    for (const char* name : {PROBE, "./libziz_probe.so", "lib/libziz_probe.so",
                             "./lib/libziz_probe.so", "dependencies/libziz_probe.so"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(probe_value(zq_dlopen2(name)), 0);
        EXPECT_EQ(probe_value(zq_dlopen(name)), 0);
        EXPECT_EQ(probe_value(zq_dlopen2_ex(name)), 0);
        EXPECT_EQ(probe_value(zq_dlopen_without_path(name)), 0);
        EXPECT_EQ(probe_value(zq_dlopen_curr_path(name)), 0);
        EXPECT_EQ(probe_value(zq_dlopen_curr_path_dll(name)), 0);
        EXPECT_EQ(probe_value(zq_dlopen_curr_path_ex(name)), 0);
        EXPECT_NE(std::string(zq_dlerror()).find("libziz_probe.so"), std::string::npos);
    }

    // The same file is loaded from the installation's folders.
    plant(ZIZ_PROBE_TWO, home_.path() + "/bin/dependencies");
    EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 2);
    plant(ZIZ_PROBE_TWO, home_.path() + "/bin");
    EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 2);
    EXPECT_EQ(probe_value(zq_dlopen2_ex("./libziz_probe.so")), 2);
    // A relative folder is looked for below the installation's bin folder
    // only; with a leading "./" it is not looked for at all.
    plant(ZIZ_PROBE_TWO, home_.path() + "/bin/lib");
    EXPECT_EQ(probe_value(zq_dlopen2("lib/libziz_probe.so")), 2);
    EXPECT_EQ(probe_value(zq_dlopen2("./lib/libziz_probe.so")), 0);
}

TEST_F(LoaderTest, InstallationFolderOrder)
{
    struct Case {
        bool in_bin;
        bool in_dependencies;
        bool trailing_slash;
        int full_order;  // zq_dlopen2
        int short_order; // zq_dlopen2_ex
    };
    const Case cases[] = {
        {true, false, false, 1, 1},  {true, false, true, 1, 1},
        {false, true, false, 2, 0},  {false, true, true, 2, 0},
        {true, true, false, 1, 1},   {false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bin " << c.in_bin << " deps " << c.in_dependencies
                                          << " slash " << c.trailing_slash);
        TempDir home;
        if (c.in_bin)
            plant(ZIZ_PROBE_ONE, home.path() + "/bin");
        if (c.in_dependencies)
            plant(ZIZ_PROBE_TWO, home.path() + "/bin/dependencies");
        ScopedEnv env("ZQ_HOME", (home.path() + (c.trailing_slash ? "/" : "")).c_str());
        EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), c.full_order);
        EXPECT_EQ(probe_value(zq_dlopen2_ex(PROBE)), c.short_order);
        EXPECT_EQ(probe_value(zq_dlopen_from_zqhome(PROBE)), c.in_bin ? 1 : 0);
        EXPECT_EQ(probe_value(zq_dlopen_from_zqhome_ex(PROBE)), c.in_bin ? 1 : 0);
        EXPECT_EQ(probe_value(zq_dlopen_from_zqhome_dll(PROBE)), c.in_dependencies ? 2 : 0);
    }
}

TEST_F(LoaderTest, InstallationFolderMustBeAbsoluteAndShort)
{
    plant(ZIZ_PROBE_ONE, work_.path() + "/home/bin");
    {
        ScopedEnv env("ZQ_HOME", "home");
        EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 0);
        EXPECT_EQ(probe_value(zq_dlopen2_ex(PROBE)), 0);
        EXPECT_EQ(probe_value(zq_dlopen_from_zqhome(PROBE)), 0);
    }
    {
        ScopedEnv env("ZQ_HOME", "./home");
        EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 0);
    }
    // A long but valid home works; one byte more and it no longer counts.
    std::string home = work_.path() + "/h";
    home += std::string(255 - home.size(), 'h');
    plant(ZIZ_PROBE_ONE, home + "/bin");
    {
        ScopedEnv env("ZQ_HOME", (home + "/").c_str());
        EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 1);
    }
    plant(ZIZ_PROBE_ONE, home + "h/bin");
    {
        ScopedEnv env("ZQ_HOME", (home + "h/").c_str());
        EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 0);
    }
}

TEST_F(LoaderTest, UnloadableCopyIsPassedOver)
{
    // RTLD_NOW makes the copy with a missing symbol fail at once.
    plant(ZIZ_PROBE_BROKEN_LIB, home_.path() + "/bin");
    plant(ZIZ_PROBE_TWO, home_.path() + "/bin/dependencies");
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 2);
    EXPECT_EQ(probe_value(zq_dlopen2_ex(PROBE)), 0);
    EXPECT_NE(std::string(zq_dlerror()).find("ziz_probe_missing_symbol"), std::string::npos);
}

TEST_F(LoaderTest, AbsolutePathSkipsTheInstallationFolders)
{
    plant(ZIZ_PROBE_TWO, home_.path() + "/bin");
    plant(ZIZ_PROBE_ONE, home_.path() + "/elsewhere");
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    std::string absolute = home_.path() + "/elsewhere/" + PROBE;
    EXPECT_EQ(probe_value(zq_dlopen2(absolute.c_str())), 1);
    EXPECT_EQ(probe_value(zq_dlopen_without_path(absolute.c_str())), 1);
    // Not found by its bare name in the system's search.
    EXPECT_EQ(probe_value(zq_dlopen_without_path(PROBE)), 0);
}

TEST_F(LoaderTest, SystemLibraryUnderPlainOrVersionedName)
{
    // Works whether or not the -dev symlink libz.so is installed.
    void* handle = zq_dlopen2("libz.so");
    ASSERT_NE(handle, nullptr) << zq_dlerror();
    EXPECT_EQ(zlib_version_of(handle), zlibVersion());
    // The short order has no system loader.
    EXPECT_EQ(zq_dlopen2_ex("libz.so"), nullptr);
}

TEST_F(LoaderTest, VersionedNameInInstallationFolderBeatsSystemCopy)
{
    std::string system_zlib = file_of(reinterpret_cast<void*>(&zlibVersion));
    ASSERT_FALSE(system_zlib.empty());
    plant(system_zlib.c_str(), home_.path() + "/bin", "libz.so.1");
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    std::string shipped = fs::canonical(home_.path() + "/bin/libz.so.1").string();
    for (auto* open : {zq_dlopen2, zq_dlopen2_ex}) {
        void* handle = open("libz.so");
        ASSERT_NE(handle, nullptr) << zq_dlerror();
        void* symbol = zq_dlsym(handle, "zlibVersion");
        EXPECT_EQ(file_of(symbol), shipped);
        EXPECT_STREQ(reinterpret_cast<const char* (*)()>(symbol)(), zlibVersion());
        zq_dlclose(handle);
    }
}

TEST_F(LoaderTest, MissingLibraryExplainsItself)
{
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    EXPECT_EQ(zq_dlopen2("libziz_no_such_library.so"), nullptr);
    const char* text = zq_dlerror();
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("libziz_no_such_library.so"), std::string::npos) << text;
    zq_dlmsg_free(text);
    // The platform clears its text once read.
    EXPECT_STREQ(zq_dlerror(), "Unknown error code");

    EXPECT_EQ(zq_dlopen2(nullptr), nullptr);
    EXPECT_EQ(zq_dlsym(nullptr, "x"), nullptr);
    zq_dlclose(nullptr);
}

TEST_F(LoaderTest, OverlongNamesAreNotLoaded)
{
    std::string name(257, 'n');
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    EXPECT_EQ(zq_dlopen2_ex(name.c_str()), nullptr);
    EXPECT_EQ(zq_dlopen_from_zqhome(name.c_str()), nullptr);
    EXPECT_EQ(zq_dlopen2(name.c_str()), nullptr);
}

/* ---- the owner rule: files and folders another user could have put in place ---- */

// The event-log lines that refuse the library at path for the reason.
size_t refusals(const ziz_test::LogCapture& log, const std::string& path, const std::string& reason)
{
    return log.lines_with(ziz_test::library_refusal(path, reason)).size();
}

// The library at path, spoiled as a row says, is refused wherever it is
// met, counts as missing, and the log says why each time: from the
// installation the search goes on to the dependencies folder's copy
// (which answers 2); named by its path nothing is loaded.
void expect_refused(const std::string& home, const std::string& path, const std::string& reason,
                    const ziz_test::LogCapture& log)
{
    ScopedEnv env("ZQ_HOME", home.c_str());
    plant(ZIZ_PROBE_TWO, home + "/bin/dependencies");
    EXPECT_EQ(probe_value(zq_dlopen_from_zqhome(PROBE)), 0);
    EXPECT_NE(std::string(zq_dlerror()).find(reason), std::string::npos);
    EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 2);
    EXPECT_EQ(probe_value(zq_dlopen2(path.c_str())), 0);
    EXPECT_EQ(probe_value(zq_dlopen_without_path(path.c_str())), 0);
    EXPECT_EQ(std::string(zq_dlerror()), path + ": " + reason);
    EXPECT_EQ(refusals(log, path, reason), 4u);
}

TEST_F(LoaderTest, LibrariesAnotherUserCouldHavePlacedAreRefused)
{
    std::vector<ziz_test::LibraryPlacement> cases = ziz_test::library_placements();
    cases.push_back({"not a regular file",
                     [](ScopedSeam&, const std::string&, const std::string& file) {
                         fs::remove(file);
                         fs::create_directory(file);
                     },
                     "it is not a regular file"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        std::string folder = home.path() + "/bin";
        std::string file = plant(ZIZ_PROBE_ONE, folder);
        ziz_test::LogCapture log;
        ScopedSeam seam;
        c.spoil(seam, folder, file);
        if (!c.reason.empty()) {
            expect_refused(home.path(), file, c.reason, log);
            continue;
        }
        ScopedEnv env("ZQ_HOME", home.path().c_str());
        EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 1);
        EXPECT_EQ(probe_value(zq_dlopen2(file.c_str())), 1);
        EXPECT_TRUE(log.lines_with("is not loaded").empty());
    }
}

TEST_F(LoaderTest, FilesAndFoldersOfAnotherRealUserAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const uid_t nobody = 65534;
    const std::string reason = "is owned by another user (uid " + std::to_string(nobody) + ")";
    for (bool folder_of_other : {false, true}) {
        SCOPED_TRACE(folder_of_other ? "folder" : "file");
        TempDir home;
        std::string folder = home.path() + "/bin";
        std::string file = plant(ZIZ_PROBE_ONE, folder);
        ASSERT_EQ(::chown((folder_of_other ? folder : file).c_str(), nobody, nobody), 0);
        ziz_test::LogCapture log;
        expect_refused(home.path(), file, (folder_of_other ? "its folder " : "it ") + reason, log);
    }
}

TEST_F(LoaderTest, ARefusedCopyLeavesTheSystemLoadersCopy)
{
    std::string system_zlib = file_of(reinterpret_cast<void*>(&zlibVersion));
    ASSERT_FALSE(system_zlib.empty());
    std::string planted = plant(system_zlib.c_str(), home_.path() + "/bin", "libz.so.1");
    ::chmod(planted.c_str(), 0775);
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    ziz_test::LogCapture log;
    void* handle = zq_dlopen2("libz.so");
    ASSERT_NE(handle, nullptr) << zq_dlerror();
    void* symbol = zq_dlsym(handle, "zlibVersion");
    EXPECT_EQ(file_of(symbol), system_zlib);
    zq_dlclose(handle);
    EXPECT_EQ(refusals(log, planted, "it is writable by group or others"), 1u);
    // Files that are not there are not refusals.
    EXPECT_TRUE(log.lines_with("libz.so'").empty());
}

TEST_F(LoaderTest, TheFileJudgedIsTheFileLoaded)
{
    // Right after the installation's copy is opened, another user's file
    // (one the rule refuses) is renamed over its name.
    std::string file = plant(ZIZ_PROBE_ONE, home_.path() + "/bin");
    std::string other = plant(ZIZ_PROBE_TWO, home_.path() + "/stage");
    ::chmod(other.c_str(), 0775);
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    ziz_test::LogCapture log;
    bool swapped = false;
    {
        ScopedSeam seam;
        auto real = seam.real<&ziz_sys_table::openat>();
        seam.replace<&ziz_sys_table::openat>(
            [&, real](int dir_fd, const char* name, int flags, mode_t mode) {
                int fd = real(dir_fd, name, flags, mode);
                if (fd >= 0 && !swapped && std::string(name) == PROBE)
                    swapped = std::rename(other.c_str(), file.c_str()) == 0;
                return fd;
            });
        EXPECT_EQ(probe_value(zq_dlopen_from_zqhome(PROBE)), 1);
    }
    ASSERT_TRUE(swapped) << "the file was not replaced after it was opened";
    // The name now holds the other file, which is refused when met.
    EXPECT_EQ(probe_value(zq_dlopen_from_zqhome(PROBE)), 0);
    EXPECT_EQ(refusals(log, file, "it is writable by group or others"), 1u);
}

TEST_F(LoaderTest, WithoutTheDescriptorInProcNothingIsLoaded)
{
    std::string file = plant(ZIZ_PROBE_ONE, home_.path() + "/bin");
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    struct Case {
        const char* what;
        int (*stat)(const char* path, struct stat* st);
    };
    const Case cases[] = {
        {"no /proc",
         [](const char* path, struct stat* st) {
             if (std::string(path).starts_with("/proc/self/fd/")) {
                 errno = ENOENT;
                 return -1;
             }
             return ::stat(path, st);
         }},
        {"a /proc of another process",
         [](const char* path, struct stat* st) {
             return ::stat(std::string(path).starts_with("/proc/self/fd/") ? "/" : path, st);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ziz_test::LogCapture log;
        {
            ScopedSeam seam;
            seam.set<&ziz_sys_table::stat>(c.stat);
            // Never the path instead.
            EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 0);
            EXPECT_EQ(probe_value(zq_dlopen2(file.c_str())), 0);
        }
        EXPECT_EQ(refusals(log, file, "/proc does not show the descriptor it was judged on"), 2u);
        EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 1);
    }
}

TEST_F(LoaderTest, EachLibraryLoadedFromADescriptorIsItself)
{
    // The loader knows an object by every name it was opened under, and a
    // descriptor's number comes back once it is closed: libraries kept
    // loaded one after another must each be the file asked for.
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    plant(ZIZ_PROBE_ONE, home_.path() + "/bin");
    void* installed = zq_dlopen2(PROBE);
    ASSERT_NE(installed, nullptr) << zq_dlerror();
    std::vector<std::pair<void*, int>> kept{{installed, 1}};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const bool two = i % 2 == 1;
        std::string copy =
            plant(two ? ZIZ_PROBE_TWO : ZIZ_PROBE_ONE, home_.path() + "/c" + std::to_string(i));
        void* handle = zq_dlopen2(copy.c_str());
        ASSERT_NE(handle, nullptr) << zq_dlerror();
        kept.emplace_back(handle, two ? 2 : 1);
        // The installation's copy, asked for again, is the same library.
        void* again = zq_dlopen2(PROBE);
        EXPECT_EQ(again, installed);
        zq_dlclose(again);
    }
    // A library the program opened by its path is the one handed back.
    std::string direct = plant(ZIZ_PROBE_TWO, home_.path() + "/direct");
    void* by_path = dlopen(direct.c_str(), RTLD_NOW);
    ASSERT_NE(by_path, nullptr) << dlerror();
    void* loaded = zq_dlopen2(direct.c_str());
    EXPECT_EQ(loaded, by_path);
    zq_dlclose(loaded);
    dlclose(by_path);
    for (auto& [handle, value] : kept) {
        auto probe = reinterpret_cast<int (*)()>(zq_dlsym(handle, "ziz_probe"));
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe(), value);
    }
    for (auto& kept_one : kept)
        zq_dlclose(kept_one.first);
}

TEST_F(LoaderTest, TheInstallationFolderIsReadThroughSecureGetenv)
{
    // A set-user-ID program sees no ZQ_HOME: secure_getenv answers NULL
    // there, which the seam plays here.
    plant(ZIZ_PROBE_ONE, home_.path() + "/bin");
    ScopedEnv env("ZQ_HOME", home_.path().c_str());
    EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 1);
    ScopedSeam seam;
    seam.set<&ziz_sys_table::secure_getenv>([](const char*) -> char* { return nullptr; });
    EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 0);
    EXPECT_EQ(probe_value(zq_dlopen2_ex(PROBE)), 0);
}

/* ---- the loader's seam ---- */

/* A stand-in that records each step and answers with its own token. */
struct Recorder {
    static inline std::vector<std::string> steps;
    static inline char token;

    static void* open(const char* name)
    {
        steps.push_back(std::string("open ") + name);
        return &token;
    }
    static void* sym(void* handle, const char* symbol)
    {
        steps.push_back(std::string("sym ") + symbol + (handle == &token ? "" : " elsewhere"));
        return &token;
    }
    static void close(void* handle)
    {
        steps.push_back(handle == &token ? "close" : "close elsewhere");
    }
};

TEST_F(LoaderTest, OptionalLibrariesGoThroughTheSeamUnderTheirOwnNames)
{
    Recorder::steps.clear();
    {
        ScopedSeam seam;
        seam.loader({Recorder::open, Recorder::sym, Recorder::close});
        void* handle = zq_dlopen2("libpmem.so");
        EXPECT_EQ(handle, &Recorder::token);
        EXPECT_EQ(zq_dlopen("libnuma.so"), &Recorder::token);
        EXPECT_EQ(zq_dlsym(handle, "pmem_drain"), &Recorder::token);
        // What the loader refuses itself never reaches the stand-in.
        EXPECT_EQ(zq_dlopen2(nullptr), nullptr);
        EXPECT_EQ(zq_dlsym(nullptr, "pmem_drain"), nullptr);
        EXPECT_EQ(zq_dlsym(handle, nullptr), nullptr);
        zq_dlclose(nullptr);
        zq_dlclose(handle);
    }
    EXPECT_EQ(Recorder::steps, (std::vector<std::string>{"open libpmem.so", "open libnuma.so",
                                                         "sym pmem_drain", "close"}));
    // The scope put the loader's own steps back.
    EXPECT_EQ(probe_value(zq_dlopen2(ZIZ_PROBE_ONE)), 1);
}

TEST_F(LoaderTest, AStandInPassingNamesOnKeepsTheLoadersRules)
{
    ScopedSeam seam;
    seam.loader({[](const char* name) -> void* {
                     return std::string(name) == "libsnappy.so" ? nullptr
                                                                : ziz_loader_default.open(name);
                 },
                 nullptr, nullptr});
    EXPECT_EQ(zq_dlopen2("libsnappy.so"), nullptr);
    // Plain name first, then the versioned one; symbols through the real step.
    void* z = zq_dlopen2("libz.so");
    ASSERT_NE(z, nullptr) << zq_dlerror();
    EXPECT_EQ(zlib_version_of(z), zlibVersion());
    // Still never from the working directory.
    plant(ZIZ_PROBE_ONE, work_.path());
    EXPECT_EQ(probe_value(zq_dlopen2("./libziz_probe.so")), 0);
    EXPECT_EQ(probe_value(zq_dlopen2(PROBE)), 0);
}

}  // namespace
