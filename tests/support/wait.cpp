/*
 * The bounded waits of the tests: polling with a deadline, threads whose
 * join has one, reaping and reading children with one, and the stop that
 * names the test when a wait that holds a thread runs out.
 */
#include "wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ziz_test {
namespace {

using Clock = std::chrono::steady_clock;

/* Milliseconds left until deadline, never below 0. */
int left_ms(Clock::time_point deadline)
{
    // poll takes a negative time-out as no limit at all, so a deadline already passed has to
    // become 0. Parts of a millisecond are cut off: 1.9 ms left gives 1.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string current_test()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return "(outside a test)";
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

bool wait_until(const std::function<bool()>& done, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // The state may have come about between the last look and the deadline, above all when
        // this thread was kept off the processor, so it gets one more look.
        if (Clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void stop_hung(const std::string& what, int ms)
{
    std::fflush(stdout);
    std::fprintf(stderr, "[  HUNG    ] %s: still waiting after %d ms for %s\n",
                 current_test().c_str(), ms, what.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers, which could themselves wait for the blocked
    // thread. It need not flush streams either, hence the fflush calls above.
    std::_Exit(EXIT_FAILURE);
}

void await(const std::string& what, const std::function<bool()>& done, int ms)
{
    if (!wait_until(done, ms))
        stop_hung(what, ms);
}

void finishes(const std::string& what, const std::function<void()>& call, int ms)
{
    // Capturing call by reference holds because the temporary Thread is joined within this
    // statement, or the program ends.
    Thread(what, [&call] { call(); }).join(ms);
}

bool sleeps_in_kernel(pid_t tid)
{
    std::ifstream in("/proc/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    /* The name in parentheses may hold anything; the state follows it. */
    size_t close = stat.rfind(')');
    // In "42 (a) b) S 1" the last parenthesis is followed by a blank and then the state, two
    // places on. A process that is gone gives an empty text and so false.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

void Thread::State::begin()
{
    tid = static_cast<pid_t>(syscall(SYS_gettid));
}

void Thread::State::end()
{
    // done changes under the lock, so a waiter cannot test it, miss the notification and then
    // sleep on.
    std::lock_guard<std::mutex> g(lock);
    done = true;
    ended.notify_all();
}

bool Thread::State::wait(int ms)
{
    std::unique_lock<std::mutex> g(lock);
    // The predicate covers a body that ended before the wait began, as well as spurious wake-ups.
    return ended.wait_for(g, std::chrono::milliseconds(ms), [this] { return done; });
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        // Assigning to a std::thread that is still joinable calls std::terminate, so the old
        // thread is joined first, under the usual limit.
        if (joinable())
            join();
        what_ = std::move(other.what_);
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Thread::~Thread()
{
    if (joinable())
        join();
}

void Thread::join(int ms)
{
    // std::thread::join has no limit, so the bounded wait is on the done flag. Once that is set,
    // only the last steps of the thread's function remain for the real join.
    if (!state_->wait(ms))
        stop_hung(what_ + " to finish", ms);
    thread_.join();
}

bool Thread::finished() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->done;
}

pid_t Thread::tid() const { return state_->tid.load(); }

bool Thread::sleeping() const
{
    pid_t id = tid();
    // An id of 0 means that the thread has not yet reached begin(), so there is nothing to look
    // up.
    return id != 0 && sleeps_in_kernel(id);
}

pid_t wait_child(pid_t pid, int* status, const std::string& what, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        // With WNOHANG, 0 means that the child still runs. An error other than EINTR, such as
        // ECHILD, goes back to the caller at once with errno as waitpid left it.
        if (r != 0 && !(r < 0 && errno == EINTR))
            return r;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "still waiting after " << ms << " ms for " << what << " (pid " << pid
                  << ") to exit; killed it";
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait goes without a limit; it reaps the child
    // and fills in status.
    waitpid(pid, status, 0);
    return -1;
}

ssize_t read_within(int fd, void* buffer, size_t size, const std::string& what, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        struct pollfd entry = {fd, POLLIN, 0};
        // The time left is worked out anew each round, so interrupting signals cannot stretch the
        // limit. A closed writer also makes poll report the descriptor, and read then answers 0.
        int ready = poll(&entry, 1, left_ms(deadline));
        if (ready > 0)
            return read(fd, buffer, size);
        if (ready == 0)
            break;
        if (errno != EINTR)
            return -1;
    }
    ADD_FAILURE() << "still waiting after " << ms << " ms for " << what;
    // Set after the failure is reported, since the reporting may change errno; read_to_end tells a
    // time-out by this value.
    errno = ETIMEDOUT;
    return -1;
}

bool read_to_end(int fd, std::string* text, const std::string& what, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    char chunk[4096];
    for (;;) {
        // One deadline covers the whole text: each read gets only what is left, so a slow trickle
        // of bytes cannot extend it.
        ssize_t n = read_within(fd, chunk, sizeof chunk, "the end of " + what, left_ms(deadline));
        if (n == 0)
            return true;
        if (n > 0) {
            text->append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        // read_within has already reported a time-out, so only other errors are reported here.
        if (errno != ETIMEDOUT)
            ADD_FAILURE() << "reading " << what << ": " << std::strerror(errno);
        return false;
    }
}

}  // namespace ziz_test
