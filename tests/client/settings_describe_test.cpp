/* Golden tests of the settings text that a host reads back
   (zq_host_describe_settings): a service file that sets every key, and one
   that changes nothing, started under a fixed language, time zone and
   compression library, give the committed texts byte for byte. */
#include <gtest/gtest.h>

#include <time.h>

#include <optional>
#include <string>

#include "base/dlload.h"
#include "stopped_library.h"
#include "zizorevu/zq_host.h"
#include "test_paths.h"

namespace {

using ziz_test::ScopedEnv;

/* The fixtures write the test's own folder as this mark. */
constexpr std::string_view kDirMark = "@DIR@";

std::string with_dir(std::string text, const std::string& dir)
{
    for (size_t at = text.find(kDirMark); at != std::string::npos;
         at = text.find(kDirMark, at + dir.size()))
        text.replace(at, kDirMark.size(), dir);
    return text;
}

std::string fixture(const std::string& name)
{
    const std::string text = ziz_test::read_file(std::string(ZIZ_FIXTURES) + "/svc_conf/" + name);
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

/* Only zlib loads, so that the compressor shown does not depend on which
   libraries the machine has beyond it. */
void* zlib_only(const char* name)
{
    if (std::string_view(name).find("snappy") != std::string_view::npos)
        return nullptr;
    return ziz_loader_default.open(name);
}

/* A stopped library whose next start reads the test's service file under
   a fixed locale and zone. */
class SettingsDescribe : public ziz_test::StoppedLibrary {
protected:
    void SetUp() override
    {
        StoppedLibrary::SetUp();
        seam_.loader({zlib_only, nullptr, nullptr});
        lang_.emplace("LANG", "zh_TW.big5");
        tz_.emplace("TZ", "<+0530>-5:30");
        tzset();
    }

    void TearDown() override
    {
        lang_.reset();
        tz_.reset();
        tzset();
        StoppedLibrary::TearDown();
    }

    /* Starts the library on the fixture file and answers the settings text. */
    std::string describe(const std::string& conf)
    {
        write_conf(with_dir(fixture(conf), dir_.path()));
        const size_t length = zq_host_describe_settings(nullptr, 0);
        std::string text(length + 1, '\0');
        EXPECT_EQ(zq_host_describe_settings(text.data(), text.size()), length);
        text.resize(length);
        return text;
    }

    std::string expected(const std::string& golden)
    {
        return with_dir(fixture(golden), dir_.path());
    }

    std::optional<ScopedEnv> lang_;
    std::optional<ScopedEnv> tz_;
};

TEST_F(SettingsDescribe, EveryKeyOfTheFileShowsAsRead)
{
    const std::string text = describe("describe_all.conf");
    EXPECT_EQ(text, expected("describe_all.txt"));
    for (const char* secret : {"Key-Pass-1", "Dump-Pass-2", "Driver-Pass-3"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(SettingsDescribe, FileThatSetsNothingShowsTheDefaults)
{
    EXPECT_EQ(describe("describe_defaults.conf"), expected("describe_defaults.txt"));
}

} // namespace
