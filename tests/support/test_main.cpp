/*
 * The main of every test program: GoogleTest's own, with a watchdog that
 * ends the run naming the test once one test has run far longer than any
 * should, so that a hang outside the bounded waits fails instead of lasting
 * until the run's time-out. A forked child keeps what is left of the limit.
 * ZIZ_TEST_WATCHDOG_S sets the limit in seconds; 0 switches it off.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* Far above the slowest test on a loaded 2-core machine under the
   sanitizers, well below the run's own time-out. */
constexpr long kDefaultLimitS = 300;

long g_limit_s = kDefaultLimitS;
/* Written before the alarm is armed; the handler only reads them. */
char g_line[512];
size_t g_line_length = 0;
volatile time_t g_deadline = 0; /* monotonic seconds; 0 while no test runs */

time_t monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

void on_alarm(int)
{
    (void)!write(STDERR_FILENO, g_line, g_line_length);
    _exit(EXIT_FAILURE);
}

/* An alarm does not pass to a forked child: arm what is left of it. */
void arm_in_child()
{
    if (g_deadline == 0)
        return;
    time_t left = g_deadline - monotonic_seconds();
    alarm(left > 0 ? static_cast<unsigned>(left) : 1u);
}

class Watchdog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        int n = std::snprintf(g_line, sizeof g_line, "[  HUNG    ] %s.%s: still running after %ld s\n",
                              info.test_suite_name(), info.name(), g_limit_s);
        g_line_length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof g_line - 1);
        g_deadline = monotonic_seconds() + g_limit_s;
        alarm(static_cast<unsigned>(g_limit_s));
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        alarm(0);
        g_deadline = 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* limit = std::getenv("ZIZ_TEST_WATCHDOG_S"))
        g_limit_s = std::strtol(limit, nullptr, 10);
    if (g_limit_s > 0) {
        struct sigaction action {};
        action.sa_handler = on_alarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        pthread_atfork(nullptr, nullptr, arm_in_child);
        ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    }
    return RUN_ALL_TESTS();
}
