/* A fake host for the event log: installs the 17 callback slots with
   callbacks that record what they were asked, create folders for real,
   guard the history with a real mutex, name threads, answer an executable
   path and convert code pages through iconv. One instance at a time. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_ELOG_HOST_H
#define ZIZ_TESTS_SUPPORT_FAKE_ELOG_HOST_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct elog_hook;

namespace ziz_test {

class FakeElogHost {
public:
    /* Installs every slot (elog_dll_hook_init). */
    FakeElogHost();
    /* Empties every slot again. */
    ~FakeElogHost();
    FakeElogHost(const FakeElogHost&) = delete;
    FakeElogHost& operator=(const FakeElogHost&) = delete;

    /* Empties one slot (0..16) so that the log skips it. */
    void remove_slot(int slot);
    /* Installs every slot again. */
    void restore_slots();

    /* Answer of slot 8; an empty path makes the slot answer 0. */
    void set_exe_path(const std::string& path);
    /* Answer of slot 7 for one kernel thread id. */
    void set_thread_name(int32_t thread_id, const std::string& name);
    /* Answers of slots 1 and 14. */
    void set_rfil_count(int32_t count) { rfil_count_ = count; }
    void set_step_a_result(int32_t result) { step_a_result_ = result; }
    /* Every recorded step is also appended as a line to this file, so that
       a test can read what a child process did before it ended. */
    void set_step_file(const std::string& path);

    /* Steps in order: "create_dir <path>", "rfil_count", "thread_snapshot
       <tid>", "halt_last <tid>", "shared_storage_notice", "halt_step_a <arg>",
       "halt_step_b <arg>", "mutex_create", "mutex_destroy". */
    std::vector<std::string> steps() const;
    std::vector<std::string> created_dirs() const;
    /* Times slot 4 was entered. */
    int64_t mutex_enters() const;
    int64_t conversions() const;

private:
    static int32_t create_dir(const char* path);
    static int32_t rfil_count();
    static void thread_snapshot(void* snapshot);
    static void mutex_create(void** mutex, const ::elog_hook* hooks);
    static void mutex_enter(void* mutex);
    static void mutex_exit(void* mutex);
    static void mutex_destroy(void* mutex);
    static void thread_name(int32_t thread_id, char* buffer);
    static int32_t exe_path(char* buffer);
    static int32_t cvt_to_utf8(const char* text, uint32_t length, int32_t code_page, char* output,
                               uint32_t output_size, uint32_t* consumed, uint32_t* failed,
                               uint32_t* out_length);
    static int32_t cvt_from_utf8(const char* text, uint32_t length, int32_t code_page,
                                 char* output, uint32_t output_size, uint32_t* consumed,
                                 uint32_t* failed, uint32_t* out_length);
    static void halt_last(void* snapshot);
    static void shared_storage_notice();
    static int32_t halt_step_a(int32_t arg);
    static void halt_step_b(int32_t arg);

    void record(const std::string& step);
    void install();

    mutable std::mutex lock_;
    std::vector<std::string> steps_;
    std::vector<std::string> dirs_;
    std::map<int32_t, std::string> thread_names_;
    std::string exe_path_;
    std::string step_file_;
    int32_t rfil_count_ = 0;
    int32_t step_a_result_ = 0;
    std::atomic<int64_t> enters_{0};
    std::atomic<int64_t> conversions_{0};
    bool removed_[17] = {};
};

/* Turns the event log off and puts it back as it was at load: history and
   selection array gone, settings, prefixes, Chinese texts and the list of
   logged codes at their first values. */
void reset_event_log();

/* Reading back what the log wrote: the whole file, its lines without
   their line ends, and a whole-text match of a POSIX extended regular
   expression. */
std::string read_log_file(const std::string& path);
std::vector<std::string> read_log_lines(const std::string& path);
bool full_match(const std::string& text, const std::string& pattern);

/* The month part ("YYYYMM") of the log's dated file names, read through
   the clock the log itself uses. */
std::string log_month();
/* The month parts from first up to now: one, or two when the month turned
   since first was read, so that a check accepts the file of either date. */
std::vector<std::string> log_months_since(const std::string& first);
/* The month part after month: the only other one a call made now can use. */
std::string next_log_month(const std::string& month);

/* Runs body in a child process with console printing enabled and answers
   what it wrote on standard output (or on the descriptor fd). */
std::string printed_in_child(const std::function<void()>& body, int fd = 1);

}  // namespace ziz_test

#endif
