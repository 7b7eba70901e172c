/* Side files of the event log and log-file names. The trace file takes
   free-form lines; dumps keep raw bytes for later examination, so they are
   private to the owner (0600) and never written through a symbolic link;
   the name helpers build and recognise this instance's log files. */
#include "base/event_log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/console.h"
#include "base/event_log.h"
#include "base/text_util.h"

namespace {

// The owner may write and the group may read trace files, while dumps get the narrower mode on the
// next line.
constexpr unsigned kTraceMode = 0640;
constexpr unsigned kDumpMode = 0600;
// This path is resolved against the process's working directory, not the configured log path, and
// elog_report_binary alone uses it.
constexpr char kRelativeLogDir[] = "../log";

using ziz_elog::Moment;
using ziz_elog::now;

// snprintf that reports whether the whole text fitted.
__attribute__((format(printf, 3, 4))) bool format_into(char* buffer, size_t size,
                                                       const char* format, ...)
{
    // vsnprintf returns the length the full text would need, so a result equal to size already
    // means truncation: with 8 bytes, 7 characters fit beside the terminator and 8 do not.
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool trace_path(char* path, size_t size, const char* month_part)
{
    char dir[ELOG_FILE_NAME_SIZE];
    return ziz_elog::log_dir(dir, sizeof dir) &&
           format_into(path, size, "%s/zq_%s_%s.trc", dir, global_elog_var.inst_name, month_part);
}

// Tries the month's file first, such as zq_X_202405.trc. If that cannot be opened, it has the host
// create the log folder and then opens the fixed fallback ending in _00.trc, not the month's file
// again. The next line written starts over with the month's file.
int open_trace_file(const Moment& m)
{
    char path[ELOG_FILE_NAME_SIZE];
    // The longest int32 value takes 11 characters, so two of them and the terminator need 23
    // bytes.
    char month[24]; // room for any two numbers the calendar could hand over
    snprintf(month, sizeof month, "%04d%02d", m.year, m.month);
    if (!trace_path(path, sizeof path, month) || !elog_get_real_path(path, 2))
        return -1;
    int fd = ziz_elog::open_append(path, kTraceMode);
    if (fd >= 0)
        return fd;
    char dir[ELOG_FILE_NAME_SIZE];
    // The folder name must pass its own check before it is handed to the host callback.
    if (!ziz_elog::log_dir(dir, sizeof dir) || !elog_get_real_path(dir, 0))
        return -1;
    if (global_elog_hook.create_dir != nullptr)
        global_elog_hook.create_dir(dir);
    if (!trace_path(path, sizeof path, "00") || !elog_get_real_path(path, 2))
        return -1;
    return ziz_elog::open_append(path, kTraceMode);
}

// Opens a dump for replacing: the mode applies to a new file, and an
// existing one is emptied only once it is known to be a regular file.
int open_dump_for_replace(const char* path)
{
    // O_TRUNC is left out on purpose, since it would empty the file before its type is known.
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kDumpMode);
    if (fd < 0)
        return -1;
    struct stat st;
    // The test works on the open descriptor rather than the path, so the file that is checked is
    // the very one that gets emptied.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes ownership of fd and closes it whether or not the write succeeds. With length 0 data is
// never touched, so it may be null.
int32_t write_and_close(int fd, const void* data, uint32_t length)
{
    bool ok = length == 0 || ziz_elog::write_all(fd, static_cast<const char*>(data), length);
    ::close(fd);
    return ok ? 0 : -1;
}

bool all_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Nothing, or "_" with six digits, then optionally two digits, "_" and two
// digits, "_" and two digits: the date parts of elog_dll_gen_file_name.
bool date_part_passes(std::string_view part)
{
    if (part.empty())
        return true;
    // The size test comes first because all_digits accepts an empty or short piece.
    if (part.size() < 7 || part[0] != '_' || !all_digits(part.substr(1, 6)))
        return false;
    part.remove_prefix(7);
    if (part.size() >= 2 && all_digits(part.substr(0, 2)))
        part.remove_prefix(2);
    // For "_20240517_09_30" the steps above leave "_09_30", and two rounds consume it. Whatever
    // remains after that, such as a third "_15", makes the name fail.
    for (int i = 0; i < 2 && part.size() >= 3 && part[0] == '_' && all_digits(part.substr(1, 2)); i++)
        part.remove_prefix(3);
    return part.empty();
}

}  // namespace

extern "C" {

// Returns 0 once the line is written and -1 otherwise. Console output comes before the file is
// opened, so the text is printed even when the trace file cannot be used. The call consumes args,
// so the caller must not read from it afterwards.
int32_t elog_report_trc(int32_t print_flag, const char* format, va_list args)
{
    if (!ziz_elog::enabled() || format == nullptr)
        return -1;
    Moment m = now();
    char text[ELOG_FORMAT_BUF_SIZE];
    if (vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    if (std::strlen(text) > ELOG_TEXT_MAX)
        text[ELOG_TEXT_MAX] = '\0';
    if (print_flag)
        aq_printf_inner("%s\n", text);

    char line[ELOG_LINE_BUF_SIZE];
    int n = snprintf(line, sizeof line, "[%04d-%02d-%02d %02d:%02d:%02d.%03d](P%u:T%d)  %s", m.year,
                     m.month, m.day, m.hour, m.minute, m.second, m.msec,
                     static_cast<uint32_t>(global_elog_var.pid), elog_thread_self_id(), text);
    // The prefix is short and the text at most 2048, so the line fits.
    size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof line - 2);
    // A text that brings its own newline does not get a second one. The cap of 3070 leaves room
    // for the newline at index 3070 and the terminator at 3071.
    if (length == 0 || line[length - 1] != '\n')
        line[length++] = '\n';
    line[length] = '\0';

    // The moment printed in the line also picks the file, so a line written as the month turns
    // lands in the month it shows.
    int fd = open_trace_file(m);
    if (fd < 0)
        return -1;
    return write_and_close(fd, line, static_cast<uint32_t>(length));
}

// A non-null path must hold ELOG_DUMP_PATH_SIZE bytes. It receives the name before the open is
// tried, so it is filled even when the result is -1. Two dumps within the same millisecond are
// appended to one file.
int32_t elog_report_binary(const void* data, uint32_t length, char* path)
{
    if (!ziz_elog::enabled())
        return -1;
    Moment m = now();
    char file[ELOG_FILE_NAME_SIZE];
    snprintf(file, sizeof file, "%s/zq_BINARY_%d%02d%02d%02d%02d%02d%02d.log", kRelativeLogDir,
             m.year, m.month, m.day, m.hour, m.minute, m.second, m.msec);
    if (path != nullptr)
        aq_strcpy_inner(path, ELOG_DUMP_PATH_SIZE, file);
    int fd = ziz_elog::open_append(file, kDumpMode);
    // The folder is created only after a failed open, followed by a single retry.
    if (fd < 0 && global_elog_hook.create_dir != nullptr) {
        global_elog_hook.create_dir(kRelativeLogDir);
        fd = ziz_elog::open_append(file, kDumpMode);
    }
    if (fd < 0)
        return -1;
    return write_and_close(fd, data, length);
}

// Accepts a bare file name only, so the dump lands directly in the log folder. An existing dump of
// that name is replaced, and there is no enabled() test here as there is in elog_report_binary.
int32_t elog_dump_data(const char* file_name, const void* data, uint32_t length)
{
    if (file_name == nullptr || file_name[0] == '\0' || std::strpbrk(file_name, "/\\") != nullptr ||
        std::strcmp(file_name, ".") == 0 || std::strcmp(file_name, "..") == 0)
        return -1;
    char dir[ELOG_FILE_NAME_SIZE];
    char path[ELOG_FILE_NAME_SIZE];
    if (!ziz_elog::log_dir(dir, sizeof dir) || !format_into(path, sizeof path, "%s/%s", dir, file_name))
        return -1;
    int fd = open_dump_for_replace(path);
    if (fd < 0)
        return -1;
    return write_and_close(fd, data, length);
}

int32_t elog_report_validate_page_error(uint64_t a, uint64_t b, uint32_t c, uint32_t d,
                                        const void* data, uint32_t length)
{
    Moment m = now();
    char name[256];
    // Milliseconds are padded to six digits: 09:30:05.007 on 2024-05-17 with values 1, 2, 3, 4
    // gives 20240517093005000007_1_2_3_4.
    snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%06d_%llu_%llu_%u_%u", m.year, m.month,
             m.day, m.hour, m.minute, m.second, m.msec, static_cast<unsigned long long>(a),
             static_cast<unsigned long long>(b), c, d);
    return elog_dump_data(name, data, length);
}

int32_t elog_report_read_extra_validate_error(uint32_t a, uint64_t b, uint64_t c, uint32_t d,
                                              uint64_t e, const void* data, uint32_t length)
{
    Moment m = now();
    char name[256];
    // Parentheses and commas pass the name check in elog_dump_data, which refuses only separators,
    // empty names and the dot names.
    snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%06d_extra_chk(%u,%llu)%llu_(%u,%llu)",
             m.year, m.month, m.day, m.hour, m.minute, m.second, m.msec, a,
             static_cast<unsigned long long>(b), static_cast<unsigned long long>(c), d,
             static_cast<unsigned long long>(e));
    return elog_dump_data(name, data, length);
}

// A part given as -1 is left out, and year and month appear only together: 2024, 5, 17, 9, -1
// gives zq_X_20240517_09.log for instance X. The buffer must hold ELOG_FILE_NAME_SIZE bytes and
// comes back empty when the name does not fit.
char* elog_dll_gen_file_name(char* buffer, int32_t year, int32_t month, int32_t day, int32_t hour,
                             int32_t minute)
{
    char date[32] = "";
    size_t used = 0;
    auto add = [&](const char* format, int32_t value) {
        int n = snprintf(date + used, sizeof date - used, format, value);
        // Clamping to 31 keeps at least one byte for the next snprintf after a truncation, and a
        // negative result counts as nothing added.
        used = std::min(used + static_cast<size_t>(std::max(n, 0)), sizeof date - 1);
    };
    if (year != -1 && month != -1) {
        add("_%04d", year);
        add("%02d", month);
    }
    if (day != -1)
        add("%02d", day);
    if (hour != -1)
        add("_%02d", hour);
    if (minute != -1)
        add("_%02d", minute);
    char dir[ELOG_FILE_NAME_SIZE];
    if (!ziz_elog::log_dir(dir, sizeof dir) ||
        !format_into(buffer, ELOG_FILE_NAME_SIZE, "%s/zq_%s%s.log", dir, global_elog_var.inst_name, date))
        buffer[0] = '\0';
    return buffer;
}

char* elog_dll_gen_cur_file_name(char* buffer, int32_t year, int32_t month)
{
    if (global_elog_var.elog_flag != 0)
        return elog_dll_gen_file_name(buffer, -1, -1, -1, -1, -1);
    return elog_dll_gen_file_name(buffer, year, month, -1, -1, -1);
}

int32_t elog_file_check_inst_name(const char* name)
{
    if (name == nullptr)
        return 0;
    std::string_view n(name);
    std::string_view inst(global_elog_var.inst_name);
    // The length test must stay first, as it keeps the suffix pointer inside the name and the
    // middle part from having a negative length.
    if (n.size() < 3 + inst.size() + 4 || zq_mb_strnicmp(name, "zq_", 3, 0) != 0 ||
        n.substr(3, inst.size()) != inst || zq_mb_stricmp(name + n.size() - 4, ".log", 0) != 0)
        return 0;
    size_t begin = 3 + inst.size();
    size_t end = n.size() - 4;
    // For instance DB, "zq_DB_202405(1).log" has its date part cut at the parenthesis, so only
    // "_202405" is checked.
    size_t open = n.find('(', begin);
    if (open != std::string_view::npos && open <= end && n.find(')') != std::string_view::npos)
        end = open;
    return date_part_passes(n.substr(begin, end - begin)) ? 1 : 0;
}

// Overwrites the list without releasing old nodes, so a filled list must go through
// elog_file_lst_free first. A folder that cannot be opened gives 0 and an empty list. When memory
// runs out, the nodes built so far stay linked for the caller to free.
int32_t elog_file_lst_build(elog_file_lst* list)
{
    if (list == nullptr)
        return 0;
    *list = {};
    char dir[ELOG_FILE_NAME_SIZE];
    if (!ziz_elog::log_dir(dir, sizeof dir))
        return 0;
    DIR* folder = aq_opendir_inner(dir);
    if (folder == nullptr)
        return 0;
    int32_t rc = 0;
    while (struct dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
            !elog_file_check_inst_name(entry->d_name))
            continue;
        auto* node = static_cast<elog_file_node*>(ziz_elog::alloc(sizeof(elog_file_node)));
        if (node == nullptr) {
            rc = ELOG_OUT_OF_MEMORY;
            break;
        }
        // An entry whose full path does not fit is dropped and not counted.
        if (!format_into(node->path, sizeof node->path, "%s/%s", dir, entry->d_name)) {
            ziz_elog::release(node);
            continue;
        }
        // Nodes go in at the head, so the list runs in reverse of readdir's order, which is itself
        // unsorted; tail stays on the first node added.
        node->prev = nullptr;
        node->next = list->head;
        if (list->head != nullptr)
            list->head->prev = node;
        else
            list->tail = node;
        list->head = node;
        list->count++;
    }
    closedir(folder);
    return rc;
}

void elog_file_lst_free(elog_file_lst* list)
{
    if (list == nullptr)
        return;
    for (elog_file_node* node = list->head; node != nullptr;) {
        // The link is read before the node is released. Resetting the list afterwards makes a
        // second call harmless.
        elog_file_node* next = node->next;
        ziz_elog::release(node);
        node = next;
    }
    *list = {};
}

}  // extern "C"
