/*
 * Waiting in tests, always with a limit: polling for a state that another
 * thread or process brings about, threads whose join is bounded, blocking
 * calls run under a bound, and children reaped with one. A wait that runs
 * out names the test and what it waited for, so a fault that would hang
 * the test fails it in seconds instead.
 */
#ifndef ZIZ_TEST_WAIT_H
#define ZIZ_TEST_WAIT_H

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace ziz_test {

/* The limit of a wait for something that comes at once or after a short
   piece of work: generous for a loaded 2-core machine under the sanitizers,
   far below the run's own time-out. */
constexpr int kWaitMs = 30000;

/* What a call that answers at once, or an oversleep, may take on such a
   machine; still short of the waits that the faults checked for add. */
constexpr int kPromptMs = 2000;

/* True as soon as done() holds; false when it still does not after ms. */
bool wait_until(const std::function<bool()>& done, int ms = kWaitMs);

/* Ends the program with a line naming the running test and what it was
   still waiting for ("the taker to return"): the caller leaves a thread
   blocked on the test's own objects, so the test cannot fail and go on. */
[[noreturn]] void stop_hung(const std::string& what, int ms);

/* Waits until done() holds; stops the program when it does not within ms.
   what says what was awaited: "every waiter to be inside its wait". */
void await(const std::string& what, const std::function<bool()>& done, int ms = kWaitMs);

/* Runs a call that a fault could block for good on a thread of its own and
   returns once it has; stops the program when it has not finished within
   ms. what names the call: "the exclusive open". */
void finishes(const std::string& what, const std::function<void()>& call, int ms = kWaitMs);

/* True while the kernel thread or process tid sleeps in a system call (its
   state in /proc is S). After a thread has said that it is about to make a
   blocking call, this tells that it is blocked there. */
bool sleeps_in_kernel(pid_t tid);

/* A thread whose join has a limit: joining one that has not finished in
   time stops the program naming the test and the thread ("the taker"). One
   still running when the object goes is joined the same way. */
class Thread {
public:
    Thread() = default;
    template <typename F>
    Thread(std::string what, F&& body) : what_(std::move(what)), state_(std::make_shared<State>())
    {
        thread_ = std::thread([state = state_, body = std::forward<F>(body)]() mutable {
            state->begin();
            body();
            state->end();
        });
    }
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    ~Thread();

    void join(int ms = kWaitMs);
    bool joinable() const { return thread_.joinable(); }
    /* True once the body has returned. */
    bool finished() const;
    /* The kernel id of the thread once it has started; 0 before. */
    pid_t tid() const;
    /* True while the thread sleeps in a system call. */
    bool sleeping() const;
    std::thread::native_handle_type native_handle() { return thread_.native_handle(); }

private:
    /* Shared with the running thread, which may outlive a moved-from
       object's view of it. */
    struct State {
        void begin();
        void end();
        bool wait(int ms);
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::atomic<pid_t> tid{0};
    };

    std::string what_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

/* waitpid with a limit: the child's pid with its status, or, after ms, a
   test failure naming what the child does, the child killed and reaped,
   and -1. */
pid_t wait_child(pid_t pid, int* status, const std::string& what, int ms = kWaitMs);

/* read with a limit: what read answers once fd has something to give, or,
   after ms, -1 with a test failure naming what was awaited. */
ssize_t read_within(int fd, void* buffer, size_t size, const std::string& what, int ms = kWaitMs);

/* Everything fd gives until its end, with a limit: false, with a test
   failure naming what, when the end has not come within ms. */
bool read_to_end(int fd, std::string* text, const std::string& what, int ms = kWaitMs);

/* Joins and drops the entries of a list of serving threads whose done
   flag is set (each entry has `thread` and `done`); the caller holds the
   list's lock. */
template <typename List>
void reap_done(List& entries)
{
    for (auto it = entries.begin(); it != entries.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ziz_test

#endif
