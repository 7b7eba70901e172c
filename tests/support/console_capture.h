/* What the library writes to standard output and standard error while a
   piece of test code runs, with the console switch set for that scope:
   the checks that the library stays quiet until a host enables printing,
   and that it prints once it has. */
#ifndef ZIZ_TEST_CONSOLE_CAPTURE_H
#define ZIZ_TEST_CONSOLE_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/console.h"

namespace ziz_test {

/* The console switch set for a scope and restored after it. */
class PrintSwitch {
public:
    explicit PrintSwitch(bool on) : saved_(enable_aq_print) { enable_aq_print = on ? 1 : 0; }
    ~PrintSwitch() { enable_aq_print = saved_; }
    PrintSwitch(const PrintSwitch&) = delete;
    PrintSwitch& operator=(const PrintSwitch&) = delete;

private:
    int32_t saved_;
};

struct ConsoleText {
    std::string out;
    std::string err;
};

/* Runs f with printing enabled or not and both streams captured; the
   switch is restored afterwards. f must not report test failures, which
   would land in the capture: keep its results and check them after. */
template <class F>
ConsoleText console_of(bool printing, F&& f)
{
    const PrintSwitch on(printing);
    fflush(stdout);
    fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    ConsoleText text;
    text.out = testing::internal::GetCapturedStdout();
    text.err = testing::internal::GetCapturedStderr();
    return text;
}

}  // namespace ziz_test

#endif
