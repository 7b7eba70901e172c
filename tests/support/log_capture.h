/* The event log enabled into a temporary folder for one test, with its
   settings put back afterwards; lines are read back from the log file. */
#ifndef ZIZ_TESTS_SUPPORT_LOG_CAPTURE_H
#define ZIZ_TESTS_SUPPORT_LOG_CAPTURE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ziz_test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines_with(const std::string& text) const;
    /* Runs the action in a forked child, expects the fatal stop (status
       255) and its text as one FATAL line of the log. */
    void expect_halt(const std::function<void()>& action, const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ziz_test

#endif
