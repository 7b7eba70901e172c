/* The event log. Every line is formatted on the caller's stack and reaches
   its file in one append (open, one write, close), so concurrent writers
   never interleave and a line is on disk before the call returns. The
   history, the Chinese texts and the codes that must be logged sit beside
   it; the host supplies folders, thread names, locking and conversion. */
#include "base/event_log.h"

#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/clock.h"
#include "base/console.h"
#include "base/dlload.h"
#include "base/elog_messages.h"
#include "base/event_log_files.h"
#include "base/halt.h"
#include "base/path.h"
#include "base/procinfo.h"
#include "base/sys_calls.h"

extern "C" {

elog_var global_elog_var = {0, 0, 0, "unknown", "unknown", "..", -1, 0, "", "", 0};
elog_hook global_elog_hook = {};
const char* const global_elog_level_desc[6] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
char elog_process_name_prefix[ELOG_PREFIX_SIZE] = "P";
char elog_thread_name_prefix[ELOG_PREFIX_SIZE] = "T";
elog_history global_history_data = {};
// Numbers the history records. It advances only inside the lock of history_store, and
// elog_sys_destroy does not reset it, so the numbers run on when the history is set up again.
uint32_t global_seqno = 0;
// Codes that must be logged. Writers change the list between elog_enter and elog_leave, while
// readers take no lock: they load count with acquire order and then read that many codes.
elog_err_arr g_elog_err = {};
// Maps a message number to its row in elog_arr, with -1 for a number without a row. While it is
// null, the numbered reports return without writing anything.
int32_t* elog_sel_arr = nullptr;
elog_info_row elog_info_arr[ELOG_INFO_ARR_ROWS];

}  // extern "C"

namespace {

constexpr int32_t kNoEvent = -1;
// The catalogue row of this number must take exactly two arguments, because elog_report_for_zsc
// passes two and numbered_row turns away any other count.
constexpr int32_t kMsgForZsc = 151;
constexpr size_t kCanonicalMax = ZQ_PATH_MAX_LEN;
constexpr size_t kZscTextSize = 2048;
constexpr unsigned kLogFileMode = 0640;

// GBK bytes of the Chinese words for "process" and "thread", simplified
// and traditional.
constexpr char kProcessCn[] = "\xBD\xF8\xB3\xCC";
constexpr char kThreadCn[] = "\xCF\xDF\xB3\xCC";
constexpr char kProcessTw[] = "\xDF\x4D\xB3\xCC";
constexpr char kThreadTw[] = "\xBE\x80\xB3\xCC";

// Copies at most size - 1 bytes and ends the copy with a NUL.
void copy_capped_text(char* destination, size_t size, std::string_view text)
{
    // size must be at least 1, since size - 1 would wrap round for 0. The text must not overlap
    // the destination, as memcpy does the copying.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

// The last path component, after the last '/' or '\'.
std::string_view last_component(std::string_view path)
{
    size_t pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// Kind 0 accepts only the folder name "log", kind 1 a "zq" name with ".log", and kind 2 a "zq"
// name with ".trc". The four bytes from the first dot decide: "zq_a.log" passes as kind 1, while
// "zq.a.log" fails because ".a.l" is compared.
bool component_passes(std::string_view name, int32_t kind)
{
    if (kind == 0)
        return name == "log";
    if (kind != 1 && kind != 2)
        return false;
    if (name.substr(0, 2) != "zq")
        return false;
    size_t dot = name.find('.');
    return dot != std::string_view::npos && name.substr(dot, 4) == (kind == 1 ? ".log" : ".trc");
}

// realpath leaves the resolved prefix, up to and including the component
// that does not exist, in its buffer when it fails; that prefix counts.
int32_t check_path(const char* path, int32_t kind, char* replace)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    // The buffer starts zeroed, so an empty first byte after a failed realpath means that nothing
    // was resolved and there is no prefix to judge.
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(path, resolved.data()) == nullptr && resolved[0] == '\0')
        return 0;
    std::string_view canonical(resolved.data());
    if (canonical.size() <= kCanonicalMax && component_passes(last_component(canonical), kind)) {
        // Only this branch writes the canonical path back, so replace must hold ZQ_PATH_BUF_LEN
        // bytes. elog_get_real_path passes one buffer as both path and replace, which works
        // because path is not read again after the copy.
        if (replace != nullptr)
            copy_capped_text(replace, ZQ_PATH_BUF_LEN, canonical);
        return 1;
    }
    // Covers a log folder that does not exist yet. For "/opt/zq/log/zq_a.log" without the folder,
    // realpath stops at "/opt/zq/log"; its last component fails kind 1, but the requested file
    // name passes. Without this step append_to_log_file would give up before it could create the
    // folder.
    if (last_component(canonical) == "log" && component_passes(last_component(path), kind))
        return 1;
    return 0;
}

// A bounded line: appends cut at the capacity, keeping one byte for the
// closing newline and one for the NUL.
class LineBuffer {
public:
    // size must be at least 2. A buffer of 10 bytes takes 8 bytes of text, which leaves index 8
    // for the newline and index 9 for the NUL.
    explicit LineBuffer(char* data, size_t size) : data_(data), limit_(size - 2) { data_[0] = '\0'; }

    void append(std::string_view text)
    {
        size_t n = std::min(text.size(), limit_ - used_);
        std::memcpy(data_ + used_, text.data(), n);
        used_ += n;
        data_[used_] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void appendf(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length it wanted, not the length it wrote, so the sum is capped.
        // With limit_ 8 and used_ 5, a text of 6 bytes writes 3 and returns 6, and used_ becomes 8
        // rather than 11. A negative result leaves used_ alone, and the NUL below drops whatever
        // was written.
        int n = vsnprintf(data_ + used_, limit_ - used_ + 1, format, args);
        va_end(args);
        if (n > 0)
            used_ = std::min(used_ + static_cast<size_t>(n), limit_);
        data_[used_] = '\0';
    }

    // Must be the last call on a line. On a full buffer it moves used_ one past limit_, and limit_
    // - used_ would then wrap round in a later append. A text that already ends in a newline gets
    // no second one.
    void end_line()
    {
        if (used_ == 0 || data_[used_ - 1] != '\n')
            data_[used_++] = '\n';
        data_[used_] = '\0';
    }

    size_t size() const { return used_; }

private:
    char* data_;
    size_t limit_;
    size_t used_ = 0;
};

void history_store(const ziz_elog::Moment& m, elog_level level, const char* thread_name, const char* text)
{
    // write_line looks at enabled without the lock, so it is tested again here once the lock is
    // held. Every way out has to pass elog_leave.
    elog_enter();
    elog_history& h = global_history_data;
    if (!h.enabled) {
        elog_leave();
        return;
    }
    elog_history_rec* rec;
    // Records come from the free list until it is empty; after that the oldest used record is
    // taken over, so the history keeps the latest ELOG_HISTORY_RECS entries. In both lists the
    // tail is the end that is taken from, and next leads from the tail towards the head.
    if (h.n_free > 0) {
        rec = h.free_tail;
        h.free_tail = rec->next;
        if (h.free_tail != nullptr)
            h.free_tail->prev = nullptr;
        else
            h.free_head = nullptr;
        h.n_free--;
    } else {
        rec = h.used_tail;
        h.used_tail = rec->next;
        if (h.used_tail != nullptr)
            h.used_tail->prev = nullptr;
        else
            h.used_head = nullptr;
        h.n_used--;
    }
    // The number is drawn under the lock, so the used list is in seqno order. The time was read
    // earlier, in write_line, so two threads can store records whose times are slightly out of
    // that order.
    rec->seqno = static_cast<int32_t>(global_seqno++);
    rec->year = m.year;
    rec->month = m.month;
    rec->day = m.day;
    rec->hour = m.hour;
    rec->minute = m.minute;
    rec->second = m.second;
    rec->msec = m.msec;
    rec->pid = global_elog_var.pid;
    rec->level = level;
    copy_capped_text(rec->thread_name, sizeof rec->thread_name, thread_name);
    copy_capped_text(rec->text, sizeof rec->text, text);
    // The new record becomes the head, with prev leading to the next older one. On an empty list
    // it must become the tail as well, or the recycling step above would find no record to take.
    rec->next = nullptr;
    rec->prev = h.used_head;
    if (h.used_head != nullptr)
        h.used_head->next = rec;
    else
        h.used_tail = rec;
    h.used_head = rec;
    h.n_used++;
    elog_leave();
}

// Appends the line to the current log file, creating the log folder once
// through the host when the file cannot be opened. The checked name itself
// is opened, not its canonical form, so that a log file that is a symbolic
// link is never followed, whatever it points to.
void append_to_log_file(const ziz_elog::Moment& m, const char* line, size_t length)
{
    // The name is built anew for each line from that line's own year and month, and no descriptor
    // is kept between lines.
    char path[ELOG_FILE_NAME_SIZE];
    elog_dll_gen_cur_file_name(path, m.year, m.month);
    if (!elog_path_valid(path, 1))
        return;
    int fd = ziz_elog::open_append(path, kLogFileMode);
    if (fd < 0) {
        // The folder must itself pass as kind 0, and elog_get_real_path replaces dir with its
        // canonical form before the host creates it. The file name is checked again afterwards,
        // because realpath can resolve further once the folder exists. If the second open fails
        // too, the line is dropped.
        auto create_dir = global_elog_hook.create_dir;
        char dir[ELOG_FILE_NAME_SIZE];
        if (create_dir == nullptr || !ziz_elog::log_dir(dir, sizeof dir) || !elog_get_real_path(dir, 0))
            return;
        create_dir(dir);
        if (!elog_path_valid(path, 1))
            return;
        fd = ziz_elog::open_append(path, kLogFileMode);
        if (fd < 0)
            return;
    }
    ziz_elog::write_all(fd, line, length);
    ::close(fd);
}

struct LineRequest {
    // kNoEvent here means that the line carries no event number; a null function likewise leaves
    // out the function name.
    int32_t event_id;
    elog_level level;
    bool print;
    const char* function;
    bool history;
};

// The one core step that every text entry ends in.
void write_line(const LineRequest& req, const char* format, va_list args)
{
    // Levels below ELOG_INFO are dropped here for every entry point, before any formatting and
    // before the console print.
    if (!ziz_elog::enabled() || format == nullptr || req.level < ELOG_INFO)
        return;
    // One reading of the clock serves the history record, the line prefix and the choice of file,
    // so they agree even when the month changes during the call.
    ziz_elog::Moment m = ziz_elog::now();
    int32_t tid = elog_thread_self_id();

    char thread_name[ELOG_THREAD_NAME_BUF_SIZE];
    // The slot is copied once, so the null test and the call use the same pointer even if
    // elog_sys_destroy clears the slot in between.
    auto name_fn = global_elog_hook.thread_name;
    if (name_fn != nullptr && global_elog_var.ulock_inited == 1) {
        // The buffer is emptied first, so a host function that writes nothing yields
        // "main_thread". The last byte is then forced to NUL to keep the later reads inside the
        // buffer.
        thread_name[0] = '\0';
        name_fn(tid, thread_name);
        thread_name[sizeof thread_name - 1] = '\0';
        if (thread_name[0] == '\0')
            copy_capped_text(thread_name, sizeof thread_name, "main_thread");
    } else {
        // Without a host name the thread id is padded to 19 digits: thread 4242 becomes the thread
        // prefix, 15 zeros and 4242.
        snprintf(thread_name, sizeof thread_name, "%s%019lld", elog_thread_name_prefix,
                 static_cast<long long>(tid));
    }

    char text[ELOG_FORMAT_BUF_SIZE];
    int n = vsnprintf(text, sizeof text, format, args);
    if (n < 0)
        text[0] = '\0';
    if (req.print)
        aq_printf_inner("%s\n", text);
    // The cut comes after the console print, so the console can show text beyond ELOG_TEXT_MAX,
    // while the history and the file get at most that many bytes.
    if (std::strlen(text) > ELOG_TEXT_MAX)
        text[ELOG_TEXT_MAX] = '\0';

    if (req.history && global_history_data.enabled)
        history_store(m, req.level, thread_name, text);

    char data[ELOG_LINE_BUF_SIZE];
    LineBuffer line(data, sizeof data);
    // For program "app" with pid 4242 on the main thread, the part after the time reads "[INFO]
    // app P0000004242 main_thread" followed by two spaces.
    line.appendf("%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] %s %s%010u %s  ", m.year, m.month, m.day,
                 m.hour, m.minute, m.second, m.msec, elog_get_level_desc(req.level),
                 global_elog_var.prog_name, elog_process_name_prefix,
                 static_cast<uint32_t>(global_elog_var.pid), thread_name);
    // Lines at ELOG_INFO carry no tag even when an event number is given. That is why
    // elog_info_report can pass its info row as the event without the row showing up in the log.
    if (req.level > ELOG_INFO && req.event_id != kNoEvent)
        line.appendf("[EID:%d]", req.event_id);
    if (req.function != nullptr) {
        line.append(req.function);
        line.append(" ");
    }
    // The text is already formatted, so it is appended as plain bytes; passing it to appendf as a
    // format would expand any '%' in it a second time.
    line.append(text);
    line.end_line();
    append_to_log_file(m, data, line.size());
}

void write_level(elog_level level, bool print, const char* function, bool history,
                 const char* format, va_list args)
{
    write_line({kNoEvent, level, print, function, history}, format, args);
}

const elog_item* numbered_row(int32_t no, int32_t n_args)
{
    if (elog_sel_arr == nullptr || no < 0 || no >= ELOG_SEL_ARR_SIZE)
        return nullptr;
    // A number without a row holds -1, for which elog_get_item answers null, so no separate test
    // is needed. The argument count must match as well, because the row's format will read the
    // caller's variable arguments.
    const elog_item* item = elog_get_item(elog_sel_arr[no]);
    return item != nullptr && item->n_args == n_args ? item : nullptr;
}

// The simplified-Chinese format of an info row when the log speaks Chinese
// and the row takes the same number of arguments, else null.
const char* chinese_format(int32_t row, int32_t n_args)
{
    // An argument count that differs from the caller's is refused, since the Chinese format would
    // consume the same variable arguments as the one it replaces.
    if (global_elog_var.elog_language_flag != 1 || row < 0 || row >= ELOG_INFO_ARR_ROWS)
        return nullptr;
    const elog_info_row& info = elog_info_arr[row];
    return info.cn_format != nullptr && info.n_args == n_args ? info.cn_format : nullptr;
}

// Converts a NUL-ended text through a host slot into output; false when
// the slot is missing or the conversion fails.
bool convert(elog_cvt_fn fn, const char* text, int32_t code_page, char* output, uint32_t size)
{
    if (fn == nullptr || text == nullptr)
        return false;
    uint32_t consumed = 0, failed = 0, length = 0;
    // The converter is offered size - 1 bytes so that the NUL still fits. When this answers false
    // the output has not been ended here, so callers must not read it.
    int32_t rc = fn(text, static_cast<uint32_t>(std::strlen(text)), code_page, output, size - 1,
                    &consumed, &failed, &length);
    if (rc != 0 || length >= size)
        return false;
    output[length] = '\0';
    return true;
}

// GBK to the charset of the log: UTF-8 (1), BIG5 (3) or the GBK bytes.
bool gbk_to_charset(const char* gbk, int32_t charset, char* output, uint32_t size)
{
    if (charset == ELOG_CP_UTF8)
        return convert(global_elog_hook.cvt_to_utf8, gbk, ELOG_CP_GB18030, output, size);
    if (charset == ELOG_CP_BIG5) {
        // BIG5 is reached by way of UTF-8, in two conversions. The 64 bytes are meant for short
        // words: the prefixes are two characters each, which is 6 bytes in UTF-8.
        char utf8[64];
        return convert(global_elog_hook.cvt_to_utf8, gbk, ELOG_CP_GB18030, utf8, sizeof utf8) &&
               convert(global_elog_hook.cvt_from_utf8, utf8, ELOG_CP_BIG5, output, size);
    }
    copy_capped_text(output, size, gbk);
    return true;
}

}  // namespace

namespace ziz_elog {

Moment now()
{
    Moment m{};
    elog_time_now(&m.year, &m.month, &m.day, &m.hour, &m.minute, &m.second, &m.msec);
    return m;
}

// The relaxed load answers only whether to log; it gives no ordering for the other fields of
// global_elog_var.
bool enabled() { return __atomic_load_n(&global_elog_var.enabled, __ATOMIC_RELAXED) != 0; }

bool log_dir(char* buffer, size_t size)
{
    // A cut path counts as failure, because a shortened name could denote a different folder.
    int n = snprintf(buffer, size, "%s/log", global_elog_var.log_path);
    return n > 0 && static_cast<size_t>(n) < size;
}

int open_append(const char* path, unsigned mode)
{
    // O_APPEND places each write at the current end of the file, which keeps lines from several
    // processes apart. O_NOFOLLOW refuses a link only in the last component. O_NONBLOCK keeps the
    // open from waiting on a FIFO without a reader, and the fstat below turns away whatever is not
    // a regular file.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                    static_cast<mode_t>(mode));
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const char* data, size_t length)
{
    ssize_t n;
    // Only an interrupted call that wrote nothing is repeated. A short write is reported as false
    // and not continued, since a second write could land after another writer's line.
    do {
        n = ::write(fd, data, length);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length);
}

void* alloc(size_t size) { return ziz_sys.malloc(size); }
void release(void* p) { ziz_sys.free(p); }

}  // namespace ziz_elog

extern "C" {

elog_var* global_elog_var_get(void) { return &global_elog_var; }
elog_hook* global_elog_hook_get(void) { return &global_elog_hook; }

const char* elog_get_level_desc(elog_level level)
{
    return level >= ELOG_TRACE && level <= ELOG_FATAL ? global_elog_level_desc[level] : "UNKNOWN";
}

const char* elog_get_error_type(elog_level level) { return elog_get_level_desc(level); }

void* elog_dll_var_init(int32_t enabled, int32_t gdb_flag, const char* prog_name,
                        const char* inst_name, int32_t pid, int32_t history_flag)
{
    // elog_dll_hook_init has to run first: the log path comes from the exe_path slot and the
    // history lock from the mutex_create slot. With ulock_inited back at 0, lines carry numeric
    // thread names until elog_dll_set_ulock_inited(1).
    elog_var& v = global_elog_var;
    __atomic_store_n(&v.enabled, enabled, __ATOMIC_RELAXED);
    v.gdb_flag = gdb_flag;
    v.pid = pid;
    if (prog_name != nullptr)
        copy_capped_text(v.prog_name, sizeof v.prog_name, prog_name);
    if (inst_name != nullptr)
        copy_capped_text(v.inst_name, sizeof v.inst_name, inst_name);
    v.ulock_inited = 0;
    v.elog_flag = 0;
    v.listen_ip[0] = '\0';
    elog_set_log_path();
    utl_get_os_login_name(v.os_user);
    if (elog_sel_arr_create() != 0) {
        elog_report_ex(ELOG_FATAL, "elog_sel_arr_create fail! out of memory!");
        zq_sys_halt("elog_sel_arr_create fail! out of memory!", 0);
    }
    // Null is returned both when no history was asked for and when its memory could not be had; in
    // either case lines still go to the file.
    if (history_flag == 1)
        return elog_mutex_var_init();
    return nullptr;
}

void elog_dll_hook_init(int32_t (*create_dir)(const char*), int32_t (*rfil_count)(void),
                        void (*thread_snapshot)(void*),
                        void (*mutex_create)(void**, const elog_hook*),
                        void (*mutex_enter)(void*), void (*mutex_exit)(void*),
                        void (*mutex_destroy)(void*), void (*thread_name)(int32_t, char*),
                        int32_t (*exe_path)(char*), void* host_data, elog_cvt_fn cvt_to_utf8,
                        elog_cvt_fn cvt_from_utf8, void (*halt_last)(void*),
                        void (*shared_storage_notice)(void), int32_t (*halt_step_a)(int32_t),
                        void (*halt_step_b)(int32_t), void* host_data2)
{
    // The slots are filled by position, so this order must follow the fields of elog_hook. Several
    // neighbours, such as mutex_enter, mutex_exit and mutex_destroy, have the same type, and the
    // compiler would not notice a swap.
    global_elog_hook = {create_dir,   rfil_count,    thread_snapshot, mutex_create,
                        mutex_enter,  mutex_exit,    mutex_destroy,   thread_name,
                        exe_path,     host_data,     cvt_to_utf8,     cvt_from_utf8,
                        halt_last,    shared_storage_notice,          halt_step_a,
                        halt_step_b,  host_data2};
}

char* elog_dll_set_inst_name(const char* name)
{
    if (name != nullptr)
        copy_capped_text(global_elog_var.inst_name, sizeof global_elog_var.inst_name, name);
    return global_elog_var.inst_name;
}

int32_t elog_dll_set_elog_flag(int32_t flag) { return global_elog_var.elog_flag = flag; }
int32_t elog_dll_set_elog_language_flag(int32_t flag) { return global_elog_var.elog_language_flag = flag; }
int32_t elog_dll_set_gdb_flag(int32_t flag) { return global_elog_var.gdb_flag = flag; }
int32_t elog_dll_set_ulock_inited(int32_t flag) { return global_elog_var.ulock_inited = flag; }
char* elog_dll_get_inst_name(void) { return global_elog_var.inst_name; }
char* elog_dll_get_log_path(void) { return global_elog_var.log_path; }
int32_t elog_dll_get_flag(void) { return global_elog_var.elog_flag; }
char* elog_get_os_user_name(void) { return global_elog_var.os_user; }

void elog_listen_ip_init(const char* address)
{
    if (address == nullptr || address[0] == '\0')
        return;
    char* list = global_elog_var.listen_ip;
    size_t used = std::strlen(list);
    size_t add = std::strlen(address);
    // Each address is preceded by a space, so adding "a" and then "b" gives " a b". The list stays
    // within 255 bytes plus the NUL, and an address that does not fit is left out whole rather
    // than cut.
    if (used + 1 + add > 255)
        return;
    list[used] = ' ';
    std::memcpy(list + used + 1, address, add + 1);
}

void elog_set_log_path(void)
{
    auto exe_path = global_elog_hook.exe_path;
    if (exe_path == nullptr)
        return;
    // log_path keeps its earlier value when the host has no exe_path slot or the slot answers 0.
    char exe[ELOG_EXE_PATH_BUF_SIZE] = {};
    if (exe_path(exe) == 0)
        return;
    exe[sizeof exe - 1] = '\0';
    utl_get_parent_dir(exe, 2, global_elog_var.log_path);
}

void elog_set_header_prefix_cn(int32_t traditional, int32_t charset)
{
    // Both words are converted into local buffers before either prefix changes, so a failed
    // conversion leaves the old pair in place and never a mix of two languages or charsets.
    char process[ELOG_PREFIX_SIZE];
    char thread[ELOG_PREFIX_SIZE];
    if (!gbk_to_charset(traditional ? kProcessTw : kProcessCn, charset, process, sizeof process) ||
        !gbk_to_charset(traditional ? kThreadTw : kThreadCn, charset, thread, sizeof thread))
        return;
    copy_capped_text(elog_process_name_prefix, ELOG_PREFIX_SIZE, process);
    copy_capped_text(elog_thread_name_prefix, ELOG_PREFIX_SIZE, thread);
}

void elog_info_arr_fill(void)
{
    // Only the pointers to the GBK texts are copied. elog_info_arr_init must follow to set the
    // formats; until then chinese_format finds no cn_format and callers fall back to their own
    // format.
    int32_t count = std::min<int32_t>(elog_info_texts_get_count(), ELOG_INFO_ARR_ROWS);
    for (int32_t i = 0; i < count; i++) {
        elog_info_arr[i].row = elog_info_texts[i].row;
        elog_info_arr[i].n_args = elog_info_texts[i].n_args;
        elog_info_arr[i].cn_gbk = elog_info_texts[i].cn_gbk;
        elog_info_arr[i].tw_gbk = elog_info_texts[i].tw_gbk;
    }
}

void elog_info_arr_init(int32_t charset)
{
    auto to_utf8 = global_elog_hook.cvt_to_utf8;
    auto from_utf8 = global_elog_hook.cvt_from_utf8;
    for (elog_info_row& row : elog_info_arr) {
        // Both formats are cleared first, so a failed conversion leaves null and a repeated call
        // with another charset keeps nothing stale. buf[0] holds simplified UTF-8, buf[1]
        // traditional UTF-8 and buf[2] traditional BIG5; for charsets other than UTF-8 the
        // simplified format is the GBK text itself. The formats point into their own row, so a row
        // must not be copied elsewhere and used from there.
        row.cn_format = nullptr;
        row.tw_format = nullptr;
        if (charset == ELOG_CP_UTF8) {
            if (convert(to_utf8, row.cn_gbk, ELOG_CP_GB18030, row.buf[0], ELOG_INFO_BUF_SIZE))
                row.cn_format = row.buf[0];
        } else {
            row.cn_format = row.cn_gbk;
        }
        if (!convert(to_utf8, row.tw_gbk, ELOG_CP_GB18030, row.buf[1], ELOG_INFO_BUF_SIZE))
            continue;
        if (charset == ELOG_CP_UTF8)
            row.tw_format = row.buf[1];
        else if (convert(from_utf8, row.buf[1], ELOG_CP_BIG5, row.buf[2], ELOG_INFO_BUF_SIZE))
            row.tw_format = row.buf[2];
    }
}

elog_history_rec* elog_mutex_var_init(void)
{
    elog_history& h = global_history_data;
    // A repeated call returns the existing block, without a second mutex and without losing the
    // stored records.
    if (h.enabled)
        return h.block;
    h = {};
    if (global_elog_hook.mutex_create != nullptr)
        global_elog_hook.mutex_create(&h.mutex, &global_elog_hook);
    auto* block = static_cast<elog_history_rec*>(
        ziz_elog::alloc(sizeof(elog_history_rec) * ELOG_HISTORY_RECS));
    if (block == nullptr)
        return nullptr;
    // block[0] becomes the tail and the last record the head, so history_store first hands out the
    // records in array order.
    for (int32_t i = 0; i < ELOG_HISTORY_RECS; i++) {
        block[i].prev = i > 0 ? &block[i - 1] : nullptr;
        block[i].next = i + 1 < ELOG_HISTORY_RECS ? &block[i + 1] : nullptr;
    }
    h.block = block;
    h.free_tail = &block[0];
    h.free_head = &block[ELOG_HISTORY_RECS - 1];
    h.n_free = ELOG_HISTORY_RECS;
    // Set only after the lists are complete, because enabled is what lets history_store use them.
    // After a failed allocation it stays 0 and the history stays off.
    h.enabled = 1;
    return block;
}

elog_history* elog_mutex_var_get(void) { return &global_history_data; }

void elog_enter(void)
{
    // Does nothing until elog_mutex_var_init has created the mutex through the host. The
    // error-code list uses this same lock, so it too is unguarded before then.
    if (global_elog_hook.mutex_enter != nullptr && global_history_data.mutex != nullptr)
        global_elog_hook.mutex_enter(global_history_data.mutex);
}

void elog_leave(void)
{
    if (global_elog_hook.mutex_exit != nullptr && global_history_data.mutex != nullptr)
        global_elog_hook.mutex_exit(global_history_data.mutex);
}

// No other thread may be using the history or the numbered messages at this point, since the
// mutex, the records and the number index all go away. Plain text reports keep working afterwards
// because enabled in global_elog_var is not touched.
void elog_sys_destroy(void)
{
    elog_history& h = global_history_data;
    if (h.mutex != nullptr && global_elog_hook.mutex_destroy != nullptr)
        global_elog_hook.mutex_destroy(h.mutex);
    if (h.enabled) {
        global_elog_hook.thread_name = nullptr;
        ziz_elog::release(h.block);
    }
    h = {};
    elog_sel_arr_destroy();
}

int32_t elog_sel_arr_create(void)
{
    if (elog_sel_arr != nullptr)
        return 0;
    auto* sel = static_cast<int32_t*>(ziz_elog::alloc(sizeof(int32_t) * ELOG_SEL_ARR_SIZE));
    if (sel == nullptr)
        return ELOG_OUT_OF_MEMORY;
    // Every slot starts at -1, and each row then enters its index under its number: number 151 in
    // row 40 gives sel[151] = 40. Should a number occur twice, the later row wins; numbers outside
    // the array are skipped.
    std::fill(sel, sel + ELOG_SEL_ARR_SIZE, -1);
    int32_t count = elog_arr_get_count();
    for (int32_t i = 0; i < count; i++) {
        int32_t no = elog_get_item(i)->no;
        if (no >= 0 && no < ELOG_SEL_ARR_SIZE)
            sel[no] = i;
    }
    // Stored only once it is filled, so a failed allocation leaves the pointer null and the
    // function can be called again.
    elog_sel_arr = sel;
    return 0;
}

void elog_sel_arr_destroy(void)
{
    ziz_elog::release(elog_sel_arr);
    elog_sel_arr = nullptr;
}

void elog_time_now(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                   int32_t* second, int32_t* msec)
{
    // Gives local time. localtime_r fills the caller's own struct, which matters because several
    // threads log at once. tm counts years from 1900 and months from 0, and microseconds are cut
    // down, so 45678 becomes 45 ms.
    struct timeval tv {};
    utl_gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    struct tm tm {};
    localtime_r(&seconds, &tm);
    *year = tm.tm_year + 1900;
    *month = tm.tm_mon + 1;
    *day = tm.tm_mday;
    *hour = tm.tm_hour;
    *minute = tm.tm_min;
    *second = tm.tm_sec;
    *msec = static_cast<int32_t>(tv.tv_usec / 1000);
}

// The kernel's thread id, not the pthread handle.
int32_t elog_thread_self_id(void) { return static_cast<int32_t>(::gettid()); }

int32_t elog_path_valid(const char* name, int32_t kind) { return check_path(name, kind, nullptr); }

// On success path usually holds the canonical form, but it is left as given when only its missing
// "log" folder could be resolved. The buffer must hold ZQ_PATH_BUF_LEN bytes.
int32_t elog_get_real_path(char* path, int32_t kind) { return check_path(path, kind, path); }

void elog_report_ex(elog_level level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_level(level, false, nullptr, true, format, args);
    va_end(args);
}

void elog_report_ex2(elog_level level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_level(level, false, nullptr, true, format, args);
    va_end(args);
}

void elog_report_print(elog_level level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_level(level, true, nullptr, true, format, args);
    va_end(args);
}

void elog_report_ex3(elog_level level, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The function name goes into the file line only; the history record and the console get the
    // bare text.
    write_level(level, false, function, true, format, args);
    va_end(args);
}

void elog_report_ex4(elog_level level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The false keeps this line out of the history, so it cannot push out an older record there.
    write_level(level, false, nullptr, false, format, args);
    va_end(args);
}

void elog_report_dlerror(const char* library_path)
{
    // Tested before zq_dlerror is called, because reading the loader's error also clears it. With
    // logging off the error stays available to the caller.
    if (!ziz_elog::enabled())
        return;
    elog_report_ex(ELOG_WARNING, "fail to load %s, %s", library_path != nullptr ? library_path : "",
                   zq_dlerror());
}

void elog_st_report(int32_t no, int32_t n_args, ...)
{
    const elog_item* item = numbered_row(no, n_args);
    if (item == nullptr)
        return;
    va_list args;
    va_start(args, n_args);
    write_line({no, item->level, false, nullptr, true}, item->format, args);
    va_end(args);
}

void elog_st_report_print(int32_t no, int32_t n_args, ...)
{
    const elog_item* item = numbered_row(no, n_args);
    if (item == nullptr)
        return;
    va_list args;
    va_start(args, n_args);
    write_line({no, item->level, true, nullptr, true}, item->format, args);
    va_end(args);
}

void elog_st_report_cn(int32_t no, int32_t info_row, int32_t n_args, ...)
{
    const elog_item* item = numbered_row(no, n_args);
    if (item == nullptr)
        return;
    // Only the wording changes: level and event number still come from the numbered row. The check
    // compares the number of arguments, not their types, so a Chinese format must take the same
    // types in the same order.
    const char* format = chinese_format(info_row, item->n_args);
    va_list args;
    va_start(args, n_args);
    write_line({no, item->level, false, nullptr, true}, format != nullptr ? format : item->format,
               args);
    va_end(args);
}

void elog_info_report(int32_t info_row, int32_t print_flag, int32_t n_args, const char* format, ...)
{
    if (format == nullptr)
        return;
    const char* chinese = chinese_format(info_row, n_args);
    va_list args;
    va_start(args, format);
    write_line({info_row, ELOG_INFO, print_flag != 0, nullptr, true},
               chinese != nullptr ? chinese : format, args);
    va_end(args);
}

void elog_report_for_zsc(const char* prefix, const char* format, ...)
{
    if (!ziz_elog::enabled() || format == nullptr)
        return;
    // The caller's text is formatted here first because the catalogue message takes two finished
    // strings. Anything beyond 2047 bytes is cut.
    char text[kZscTextSize];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    elog_st_report(kMsgForZsc, 2, prefix != nullptr ? prefix : "", text);
}

int32_t elog_zqerr_set(int32_t code, int32_t mode)
{
    elog_err_arr& e = g_elog_err;
    int32_t rc = 0;
    elog_enter();
    uint16_t count = e.count;
    auto found = std::find(e.codes, e.codes + count, code);
    // Modes 1 and 2 add the code; any other value removes it. There is one mode for the whole
    // list, so the latest call decides for every code, and it is stored even when the code is
    // already listed or the list is full.
    if (mode == 1 || mode == 2) {
        __atomic_store_n(&e.mode, static_cast<uint16_t>(mode), __ATOMIC_RELAXED);
        if (found == e.codes + count) {
            if (count >= ELOG_ERR_ARR_MAX) {
                rc = ELOG_ERR_ARR_FULL;
            } else {
                // The code is stored before the count is released, so a reader that sees the new
                // count also sees the code.
                __atomic_store_n(&e.codes[count], code, __ATOMIC_RELAXED);
                __atomic_store_n(&e.count, static_cast<uint16_t>(count + 1), __ATOMIC_RELEASE);
            }
        }
    } else if (found != e.codes + count) {
        // The last code fills the gap, so order is not kept: removing 5 from 5, 7, 9 leaves 9, 7.
        // A reader still using the old count meets 9 twice, but never an unset slot.
        __atomic_store_n(found, e.codes[count - 1], __ATOMIC_RELAXED);
        __atomic_store_n(&e.count, static_cast<uint16_t>(count - 1), __ATOMIC_RELEASE);
    }
    elog_leave();
    return rc;
}

void elog_zqerr_clear(void)
{
    elog_enter();
    __atomic_store_n(&g_elog_err.count, static_cast<uint16_t>(0), __ATOMIC_RELEASE);
    elog_leave();
}

int32_t elog_zqerr_arr_get(int32_t* codes)
{
    // A null codes asks for the count alone. The list can grow between two calls, so the array
    // should have room for ELOG_ERR_ARR_MAX codes rather than for a count obtained earlier.
    uint16_t count = __atomic_load_n(&g_elog_err.count, __ATOMIC_ACQUIRE);
    if (codes != nullptr)
        for (uint16_t i = 0; i < count; i++)
            codes[i] = __atomic_load_n(&g_elog_err.codes[i], __ATOMIC_RELAXED);
    return count;
}

void elog_try_report_zqerr(int32_t code, const char* function, int32_t line)
{
    uint16_t count = __atomic_load_n(&g_elog_err.count, __ATOMIC_ACQUIRE);
    bool listed = false;
    for (uint16_t i = 0; i < count && !listed; i++)
        listed = __atomic_load_n(&g_elog_err.codes[i], __ATOMIC_RELAXED) == code;
    if (!listed)
        return;
    int32_t mode = __atomic_load_n(&g_elog_err.mode, __ATOMIC_RELAXED);
    elog_report_ex(ELOG_WARNING, "zqerr, code[%d] file_name[%s : line %d], elog_mode[%d]", code,
                   function != nullptr ? function : "", line, mode);
    // Mode 1 only logs; any other mode halts. The warning is written first, so the log already
    // names the code and its place when the halt begins.
    if (mode != 1)
        zq_sys_halt("halt in elog_try_report_zqerr", ELOG_ZQERR_HALT_CODE);
}

}  // extern "C"
