/*
 * The main of every test program: GoogleTest's own, with a watchdog that
 * ends the run naming the test once one test has run far longer than any
 * should, so that a hang outside the bounded waits fails instead of lasting
 * until the run's time-out. A forked child keeps what is left of the limit.
 * ZIZ_TEST_WATCHDOG_S sets the limit in seconds; 0 switches it off.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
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
int g_stderr = STDERR_FILENO; /* the run's own, wherever a test moves 2 */
char g_line[512];
size_t g_line_length = 0;
char g_child_line[512];
size_t g_child_line_length = 0;
volatile sig_atomic_t g_in_child = 0;
volatile time_t g_deadline = 0; /* monotonic seconds; 0 while no test runs */

time_t monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

void on_alarm(int)
{
    if (g_in_child != 0)
        (void)!write(g_stderr, g_child_line, g_child_line_length);
    else
        (void)!write(g_stderr, g_line, g_line_length);
    _exit(EXIT_FAILURE);
}

/* An alarm does not pass to a forked child: arm what is left of it. */
void arm_in_child()
{
    if (g_deadline == 0)
        return;
    g_in_child = 1;
    time_t left = g_deadline - monotonic_seconds();
    alarm(left > 0 ? static_cast<unsigned>(left) : 1u);
}

size_t format(char* line, size_t size, const char* who, const ::testing::TestInfo& info)
{
    int n = std::snprintf(line, size, "[  HUNG    ] %s.%s%s: still running after %ld s\n",
                          info.test_suite_name(), info.name(), who, g_limit_s);
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
}

class Watchdog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        g_line_length = format(g_line, sizeof g_line, "", info);
        g_child_line_length = format(g_child_line, sizeof g_child_line, " (a forked child)", info);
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
        /* A death test captures descriptor 2 while its child runs. */
        int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0)
            g_stderr = saved;
        struct sigaction action {};
        action.sa_handler = on_alarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        pthread_atfork(nullptr, nullptr, arm_in_child);
        ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    }
    return RUN_ALL_TESTS();
}
