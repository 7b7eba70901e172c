/* The fake event-log host: plain C callbacks that forward to the one live
   instance, which records each call. Code-page conversion is glibc iconv,
   an independent converter, so the log's Chinese texts are checked against
   a real one. */
#include "fake_elog_host.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/console.h"
#include "base/event_log.h"
#include "wait.h"

namespace ziz_test {

namespace {

// The callbacks are static and get no instance, so those that need state reach it through this
// pointer. The constructor sets it before the slots are filled and the destructor clears it after
// they are emptied, so an installed callback finds it set. A second live instance would take it
// over.
FakeElogHost* g_host = nullptr;

// A code page outside these three gives null, which convert answers with -1 and zero counts.
const char* iconv_name(int32_t code_page)
{
    switch (code_page) {
    case ELOG_CP_UTF8: return "UTF-8";
    case ELOG_CP_BIG5: return "BIG5";
    case ELOG_CP_GB18030: return "GB18030";
    default: return nullptr;
    }
}

// The three counts are zeroed before any early return, so a caller can read them after every
// failure. A conversion that stops midway still reports its progress: 10 input bytes with a bad
// sequence at offset 6 give consumed 6, failed 4 and -1. The output gets no terminating zero;
// out_length alone tells where it ends.
int32_t convert(const char* from, const char* to, const char* text, uint32_t length, char* output,
                uint32_t output_size, uint32_t* consumed, uint32_t* failed, uint32_t* out_length)
{
    *consumed = 0;
    *failed = 0;
    *out_length = 0;
    if (from == nullptr || to == nullptr || output_size == 0)
        return -1;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return -1;
    char* in = const_cast<char*>(text);
    size_t in_left = length;
    char* out = output;
    size_t out_left = output_size;
    size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    *consumed = length - static_cast<uint32_t>(in_left);
    *failed = static_cast<uint32_t>(in_left);
    *out_length = output_size - static_cast<uint32_t>(out_left);
    // iconv answers -1 for an invalid sequence, for one cut off at the end of the input and for a
    // full output buffer; all three become -1 here. A positive result counts inexact conversions
    // and is taken as success.
    return rc == static_cast<size_t>(-1) ? -1 : 0;
}

}  // namespace

FakeElogHost::FakeElogHost()
{
    g_host = this;
    install();
}

FakeElogHost::~FakeElogHost()
{
    // All 17 slots are emptied before the pointer goes, since a callback still installed would go
    // through a null g_host.
    elog_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    g_host = nullptr;
}

void FakeElogHost::install()
{
    // Yields a null of the callback's own pointer type for a removed slot. Slots 9 and 16 hold the
    // instance address instead of a function, so they are written out with a cast below.
    auto pick = [this](int slot, auto fn) { return removed_[slot] ? nullptr : fn; };
    elog_dll_hook_init(pick(0, &create_dir), pick(1, &rfil_count), pick(2, &thread_snapshot),
                       pick(3, &mutex_create), pick(4, &mutex_enter), pick(5, &mutex_exit),
                       pick(6, &mutex_destroy), pick(7, &thread_name), pick(8, &exe_path),
                       removed_[9] ? nullptr : static_cast<void*>(this), pick(10, &cvt_to_utf8),
                       pick(11, &cvt_from_utf8), pick(12, &halt_last),
                       pick(13, &shared_storage_notice), pick(14, &halt_step_a),
                       pick(15, &halt_step_b), removed_[16] ? nullptr : static_cast<void*>(this));
}

void FakeElogHost::remove_slot(int slot)
{
    // Other numbers would index outside removed_, which has 17 entries.
    if (slot < 0 || slot > 16)
        return;
    removed_[slot] = true;
    install();
}

void FakeElogHost::restore_slots()
{
    std::fill(std::begin(removed_), std::end(removed_), false);
    install();
}

void FakeElogHost::set_exe_path(const std::string& path)
{
    std::lock_guard<std::mutex> guard(lock_);
    exe_path_ = path;
}

void FakeElogHost::set_thread_name(int32_t thread_id, const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock_);
    thread_names_[thread_id] = name;
}

void FakeElogHost::set_step_file(const std::string& path)
{
    std::lock_guard<std::mutex> guard(lock_);
    step_file_ = path;
}

std::vector<std::string> FakeElogHost::steps() const
{
    // The caller gets a copy made under the lock, so threads that go on logging cannot disturb it.
    std::lock_guard<std::mutex> guard(lock_);
    return steps_;
}

std::vector<std::string> FakeElogHost::created_dirs() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return dirs_;
}

int64_t FakeElogHost::mutex_enters() const { return enters_.load(); }
int64_t FakeElogHost::conversions() const { return conversions_.load(); }

// Keeps the step in memory and, when a step file is set, appends it there too. A forked child
// changes only its own copy of steps_, so the file is how its steps reach the parent. The lock
// covers both, which keeps the file in the order of steps_. Callers must not hold lock_, as it is
// not recursive.
void FakeElogHost::record(const std::string& step)
{
    std::lock_guard<std::mutex> guard(lock_);
    steps_.push_back(step);
    if (step_file_.empty())
        return;
    // Opened anew for each step and in append mode, so lines from a parent and its child each go
    // to the end instead of overwriting one another.
    int fd = ::open(step_file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string line = step + "\n";
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
    ::close(fd);
}

int32_t FakeElogHost::create_dir(const char* path)
{
    g_host->record(std::string("create_dir ") + path);
    {
        // Taken only after record has released the same lock; calling record inside this block
        // would deadlock.
        std::lock_guard<std::mutex> guard(g_host->lock_);
        g_host->dirs_.push_back(path);
    }
    // A folder that already exists counts as created, so repeated requests for one path all answer
    // 0, yet each is recorded.
    return ::mkdir(path, 0750) == 0 || errno == EEXIST ? 0 : -1;
}

int32_t FakeElogHost::rfil_count()
{
    g_host->record("rfil_count");
    return g_host->rfil_count_;
}

void FakeElogHost::thread_snapshot(void* snapshot)
{
    int32_t tid = 0;
    // The thread id is read from the first four bytes of the snapshot; memcpy asks nothing of its
    // alignment.
    std::memcpy(&tid, snapshot, sizeof tid);
    g_host->record("thread_snapshot " + std::to_string(tid));
}

// The new mutex belongs to whoever receives the pointer until it is handed to mutex_destroy, which
// deletes it. It must be unlocked by then.
void FakeElogHost::mutex_create(void** mutex, const elog_hook*)
{
    g_host->record("mutex_create");
    *mutex = new std::mutex;
}

void FakeElogHost::mutex_enter(void* mutex)
{
    static_cast<std::mutex*>(mutex)->lock();
    // Counted once the lock is held, so the number is of entries made, not of attempts still
    // waiting.
    g_host->enters_.fetch_add(1);
}

void FakeElogHost::mutex_exit(void* mutex) { static_cast<std::mutex*>(mutex)->unlock(); }

void FakeElogHost::mutex_destroy(void* mutex)
{
    g_host->record("mutex_destroy");
    delete static_cast<std::mutex*>(mutex);
}

void FakeElogHost::thread_name(int32_t thread_id, char* buffer)
{
    std::lock_guard<std::mutex> guard(g_host->lock_);
    auto it = g_host->thread_names_.find(thread_id);
    // A thread without a set name gets an empty string. A name too long for the buffer is cut and
    // still terminated.
    std::string name = it == g_host->thread_names_.end() ? std::string() : it->second;
    std::snprintf(buffer, ELOG_THREAD_NAME_BUF_SIZE, "%s", name.c_str());
}

int32_t FakeElogHost::exe_path(char* buffer)
{
    std::lock_guard<std::mutex> guard(g_host->lock_);
    // Without a path the buffer is left untouched, so only an answer of 1 makes its content valid.
    if (g_host->exe_path_.empty())
        return 0;
    std::snprintf(buffer, ELOG_EXE_PATH_BUF_SIZE, "%s", g_host->exe_path_.c_str());
    return 1;
}

int32_t FakeElogHost::cvt_to_utf8(const char* text, uint32_t length, int32_t code_page,
                                  char* output, uint32_t output_size, uint32_t* consumed,
                                  uint32_t* failed, uint32_t* out_length)
{
    // Counted before the attempt, so failed conversions and unknown code pages are included.
    g_host->conversions_.fetch_add(1);
    return convert(iconv_name(code_page), "UTF-8", text, length, output, output_size, consumed,
                   failed, out_length);
}

int32_t FakeElogHost::cvt_from_utf8(const char* text, uint32_t length, int32_t code_page,
                                    char* output, uint32_t output_size, uint32_t* consumed,
                                    uint32_t* failed, uint32_t* out_length)
{
    g_host->conversions_.fetch_add(1);
    return convert("UTF-8", iconv_name(code_page), text, length, output, output_size, consumed,
                   failed, out_length);
}

void FakeElogHost::halt_last(void* snapshot)
{
    int32_t tid = 0;
    std::memcpy(&tid, snapshot, sizeof tid);
    g_host->record("halt_last " + std::to_string(tid));
}

void FakeElogHost::shared_storage_notice() { g_host->record("shared_storage_notice"); }

int32_t FakeElogHost::halt_step_a(int32_t arg)
{
    g_host->record("halt_step_a " + std::to_string(arg));
    return g_host->step_a_result_;
}

void FakeElogHost::halt_step_b(int32_t arg) { g_host->record("halt_step_b " + std::to_string(arg)); }

void reset_event_log()
{
    // The braced values that follow fill the settings in the order their members are declared, so
    // a change to that structure has to be matched here.
    elog_sys_destroy();
    *global_elog_var_get() = {0, 0, 0, "unknown", "unknown", "..", -1, 0, "", "", 0};
    std::snprintf(elog_process_name_prefix, ELOG_PREFIX_SIZE, "P");
    std::snprintf(elog_thread_name_prefix, ELOG_PREFIX_SIZE, "T");
    g_elog_err = {};
    global_seqno = 0;
    // Only the two text pointers are cleared; the rest of each row stays as it is.
    for (elog_info_row& row : elog_info_arr) {
        row.cn_format = nullptr;
        row.tw_format = nullptr;
    }
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// just like an empty file.
std::string read_log_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> read_log_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    // A last line without a line end is still returned, and an empty line gives an empty string.
    // Only the newline is dropped, so a carriage return would stay.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool full_match(const std::string& text, const std::string& pattern)
{
    regex_t re;
    // The parentheses make the anchors hold for the whole pattern: without them "a|b" would become
    // "^a|b$" and match "ax". A pattern that does not compile fails the test as well as answering
    // false.
    if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        ADD_FAILURE() << "bad pattern " << pattern;
        return false;
    }
    bool matched = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return matched;
}

std::string log_month()
{
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    elog_time_now(&year, &month, &day, &hour, &minute, &second, &msec);
    char text[16];
    // Zero padding keeps the month at two digits: year 2024, month 3 gives "202403".
    std::snprintf(text, sizeof text, "%04d%02d", static_cast<int>(year), static_cast<int>(month));
    return text;
}

std::vector<std::string> log_months_since(const std::string& first)
{
    std::string now = log_month();
    if (now == first)
        return {first};
    return {first, now};
}

std::string next_log_month(const std::string& month)
{
    int year = std::stoi(month.substr(0, 4));
    int number = std::stoi(month.substr(4, 2));
    char text[16];
    // December rolls into the next year: "202412" gives "202501", while "202409" gives "202410".
    std::snprintf(text, sizeof text, "%04d%02d", number == 12 ? year + 1 : year,
                  number == 12 ? 1 : number + 1);
    return text;
}

std::string printed_in_child(const std::function<void()>& body, int fd)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    // Text still buffered at the fork would be copied into the child, whose own flush would then
    // send it down the pipe as if body had printed it.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Status 120 makes the parent report a failure, since any exit other than 0 does.
        if (dup2(fds[1], fd) < 0)
            _exit(120);
        aq_enable_print();
        body();
        std::fflush(nullptr);
        // Ends the child without running exit handlers or static destructors inherited from the
        // test process. This skips stdio's flush too, hence the explicit one just before.
        _exit(0);
    }
    ::close(fds[1]);
    std::string out;
    // The parent has closed its own write end, without which the pipe would never report its end.
    // Reading comes before waiting because a child that prints more than the pipe holds blocks
    // until it is read.
    read_to_end(fds[0], &out, "what the child prints");
    ::close(fds[0]);
    int status = 0;
    // A failed fork also lands here with empty text. The failure is added to the test, and
    // whatever was read is still returned.
    if (pid < 0 || wait_child(pid, &status, "the printing child") != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "child printing failed";
    return out;
}

}  // namespace ziz_test
