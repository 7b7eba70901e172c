/* The event log enabled into a temporary folder for one test. */
#include "log_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/event_log.h"
#include "fake_elog_host.h"
#include "temp_dir.h"

namespace ziz_test {

struct LogCapture::Impl {
    elog_var saved = *global_elog_var_get();
    ziz_test::TempDir dir;
    ziz_test::FakeElogHost host;
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>())
{
    impl_->host.set_exe_path(impl_->dir.path() + "/bin/ziz_test");
    elog_dll_var_init(1, 0, "ziz_test", "test", static_cast<int32_t>(getpid()), 0);
    elog_dll_set_elog_flag(1);
}

/* Later tests find the log settings as they were. */
LogCapture::~LogCapture()
{
    *global_elog_var_get() = impl_->saved;
}

std::vector<std::string> LogCapture::lines_with(const std::string& text) const
{
    std::ifstream in(impl_->dir.path() + "/log/zq_test.log");
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

void LogCapture::expect_halt(const std::function<void()>& action, const std::string& text) const
{
    /* A forked child keeps this process's log settings and call table. */
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(action(), testing::ExitedWithCode(255), "");
    auto lines = lines_with(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_NE(lines[0].find("[FATAL]"), std::string::npos) << lines[0];
}


}  // namespace ziz_test
