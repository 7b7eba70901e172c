/*
 * Tests of the optional-library loader: where it looks (installation
 * folders, then the system loader), what it refuses (the working directory
 * and relative paths), the versioned names, the loader's error text and the
 * seam through which tests stand in for a library. Probe libraries that
 * answer 1 or 2 show which copy was loaded.
 */
#include "base/dlload.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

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

void plant(const char* library, const std::string& folder, const char* name = PROBE)
{
    fs::create_directories(folder);
    fs::copy_file(library, folder + "/" + name, fs::copy_options::overwrite_existing);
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

// The file that a loaded symbol comes from.
std::string file_of(void* address)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "";
    return info.dli_fname;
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

TEST_F(LoaderTest, AbsolutePathGoesStraightToTheSystemLoader)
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
    std::string shipped = home_.path() + "/bin/libz.so.1";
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
