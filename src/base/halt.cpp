/*
 * The fatal stop. It logs why the process ends, lets the host take its last
 * steps through the event log's hook table, optionally appends a backtrace
 * of every thread taken by the debugger, and ends with _exit(-1) so that no
 * exit handler of a broken process runs.
 */
#include "base/halt.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstddef>
#include <string_view>

#include "base/event_log.h"
#include "base/event_log_files.h"
#include "base/sys_calls.h"

namespace {

constexpr int32_t MSG_SHUTDOWN = 316;
constexpr int32_t MSG_HALT_CODE = 617;
constexpr uint32_t SHARED_STORAGE_WAIT_S = 3;
constexpr std::string_view SHARED_STORAGE_PHRASE = "suggest to check shared storage";
constexpr size_t GDB_CHUNK = 32640;
// The backtrace shares the log file, so it is created as the log creates it.
constexpr unsigned LOG_FILE_MODE = 0640;

// The host's snapshot record: only the thread id and two marks are ours.
constexpr size_t SNAPSHOT_SIZE = 720;
constexpr size_t SNAPSHOT_MARK_A = 72;
constexpr size_t SNAPSHOT_MARK_B = 336;

void sleep_seconds(uint32_t seconds)
{
    struct timespec left = {static_cast<time_t>(seconds), 0};
    while (ziz_sys.nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The debugger and the stream editor run by absolute path, found once in
// the system's own folders and never through PATH.
constexpr std::array<const char*, 3> TOOL_FOLDERS = {"/usr/bin", "/bin", "/usr/local/bin"};
constexpr size_t TOOL_PATH_SIZE = 64;

struct ToolPaths {
    char gdb[TOOL_PATH_SIZE] = "";
    char sed[TOOL_PATH_SIZE] = "";

    ToolPaths()
    {
        find("gdb", gdb);
        find("sed", sed);
    }
    static void find(const char* name, char (&out)[TOOL_PATH_SIZE])
    {
        for (const char* folder : TOOL_FOLDERS) {
            char path[TOOL_PATH_SIZE];
            snprintf(path, sizeof path, "%s/%s", folder, name);
            if (access(path, X_OK) == 0) {
                memcpy(out, path, sizeof path);
                return;
            }
        }
    }
};

// Looked up on first use rather than by an initialiser at load, whose
// order among the library's objects would depend on linking.
const ToolPaths& tool_paths()
{
    static const ToolPaths tools;
    return tools;
}

bool mentions_shared_storage(const char* text)
{
    std::string_view s(text);
    const size_t n = SHARED_STORAGE_PHRASE.size();
    for (size_t i = 0; i + n <= s.size(); ++i)
        if (strncasecmp(s.data() + i, SHARED_STORAGE_PHRASE.data(), n) == 0)
            return true;
    return false;
}

// The log file that receives the backtrace: the month's file of the log
// folder, else the instance's _00 file after the host created the folder.
// Both pass the event log's log-file check, so no link leads elsewhere.
// -1 when neither opens.
int open_backtrace_file()
{
    time_t now = time(nullptr);
    if (now < 0)
        now = INT32_MAX;
    struct tm local;
    localtime_r(&now, &local);

    auto open_checked = [](char* name) -> int {
        if (!elog_get_real_path(name, 1))
            return -1;
        return ziz_elog::open_append(name, LOG_FILE_MODE);
    };
    char path[ELOG_FILE_NAME_SIZE + ELOG_NAME_SIZE + 16];
    elog_dll_gen_file_name(path, local.tm_year + 1900, local.tm_mon + 1, -1, -1, -1);
    int fd = open_checked(path);
    if (fd >= 0)
        return fd;

    char folder[ELOG_FILE_NAME_SIZE];
    if (!ziz_elog::log_dir(folder, sizeof folder))
        return -1;
    if (global_elog_hook.create_dir != nullptr && elog_path_valid(folder, 0))
        global_elog_hook.create_dir(folder);
    int n = snprintf(path, sizeof path, "%s/zq_%s_00.log", folder, global_elog_var.inst_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return -1;
    return open_checked(path);
}

// The debugger attached to this process piped into the stream editor; the
// editor's output is read from *out. Built without a shell.
struct Pipeline {
    pid_t gdb = -1;
    pid_t sed = -1;
    FILE* out = nullptr;
};

void close_pair(int (&fds)[2])
{
    for (int& fd : fds)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

bool start_pipeline(Pipeline& p)
{
    const ToolPaths& tools = tool_paths();
    if (tools.gdb[0] == '\0' || tools.sed[0] == '\0')
        return false;
    char pid_text[16];
    char exe[40];
    snprintf(pid_text, sizeof pid_text, "%d", static_cast<int>(getpid()));
    snprintf(exe, sizeof exe, "/proc/%s/exe", pid_text);
    // Frame arguments are never printed: a password passed down a call
    // must not reach the log.
    const char* gdb_argv[] = {tools.gdb, "--quiet", "-nx", "-batch",
                              "-iex", "set print frame-arguments none",
                              "-iex", "set print entry-values no",
                              "-ex", "thread apply all bt",
                              exe, pid_text, nullptr};
    const char* sed_argv[] = {tools.sed, "-n", "-e", "s/^(gdb) //", "-e", "/^#/p",
                              "-e", "/^Thread/p", nullptr};

    int gdb_to_sed[2] = {-1, -1};
    int sed_to_us[2] = {-1, -1};
    int go[2] = {-1, -1};
    if (pipe2(gdb_to_sed, O_CLOEXEC) != 0 || pipe2(sed_to_us, O_CLOEXEC) != 0 ||
        pipe2(go, O_CLOEXEC) != 0) {
        close_pair(gdb_to_sed);
        close_pair(sed_to_us);
        close_pair(go);
        return false;
    }

    p.gdb = fork();
    if (p.gdb == 0) {
        // Waits until this process allowed the debugger to attach to it.
        char byte;
        if (read(go[0], &byte, 1) != 1)
            _exit(127);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(gdb_to_sed[1], 1) < 0 ||
            dup2(gdb_to_sed[1], 2) < 0)
            _exit(127);
        close_range(3, ~0U, 0);
        execv(gdb_argv[0], const_cast<char* const*>(gdb_argv));
        _exit(127);
    }
    if (p.gdb > 0) {
        prctl(PR_SET_PTRACER, static_cast<unsigned long>(p.gdb), 0, 0, 0);
        char byte = 1;
        if (write(go[1], &byte, 1) != 1) {
            // The child ends on its own when the byte does not come.
        }
        p.sed = fork();
        if (p.sed == 0) {
            if (dup2(gdb_to_sed[0], 0) < 0 || dup2(sed_to_us[1], 1) < 0)
                _exit(127);
            close_range(3, ~0U, 0);
            execv(sed_argv[0], const_cast<char* const*>(sed_argv));
            _exit(127);
        }
    }
    close_pair(go);
    close_pair(gdb_to_sed);
    close(sed_to_us[1]);
    if (p.gdb < 0 || p.sed < 0) {
        close(sed_to_us[0]);
        if (p.gdb > 0) {
            waitpid(p.gdb, nullptr, 0);
        }
        return false;
    }
    p.out = fdopen(sed_to_us[0], "r");
    if (p.out == nullptr) {
        close(sed_to_us[0]);
        waitpid(p.gdb, nullptr, 0);
        waitpid(p.sed, nullptr, 0);
        return false;
    }
    return true;
}

// Like pclose: the wait status of the last command of the pipeline.
int32_t finish_pipeline(Pipeline& p)
{
    fclose(p.out);
    int gdb_status = 0;
    int sed_status = 0;
    while (waitpid(p.gdb, &gdb_status, 0) < 0 && errno == EINTR) {
    }
    while (waitpid(p.sed, &sed_status, 0) < 0 && errno == EINTR) {
    }
    return sed_status;
}

}  // namespace

extern "C" {

int32_t zq_sys_halt_gdb(int32_t flag, int32_t unused)
{
    (void)flag;
    (void)unused;
    Pipeline p;
    if (!start_pipeline(p))
        return 0;

    // On the stack: the heap may be what broke.
    char chunk[GDB_CHUNK];
    size_t n = fread(chunk, 1, sizeof chunk, p.out);
    if (n == 0)
        return finish_pipeline(p);

    elog_report_ex(ELOG_INFO, "gdb thread info");
    int fd = open_backtrace_file();
    while (n > 0) {
        if (fd >= 0)
            ziz_elog::write_all(fd, chunk, n);
        n = fread(chunk, 1, sizeof chunk, p.out);
    }
    if (fd >= 0)
        close(fd);
    return finish_pipeline(p);
}

void zq_sys_halt_low_inner(const char* text, int32_t code, int32_t backtrace, int32_t msg_no)
{
    unsigned char snapshot[SNAPSHOT_SIZE] = {};
    int32_t thread_id = elog_thread_self_id();
    int64_t mark_a = 1;
    int64_t mark_b = -1;
    memcpy(snapshot, &thread_id, sizeof thread_id);
    memcpy(snapshot + SNAPSHOT_MARK_A, &mark_a, sizeof mark_a);
    memcpy(snapshot + SNAPSHOT_MARK_B, &mark_b, sizeof mark_b);

    // A host hook that draws random numbers must not draw the same ones in
    // every run that ends here.
    uint64_t stack_address = reinterpret_cast<uintptr_t>(&thread_id);
    srand(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(stack_address >> 32) ^
          static_cast<unsigned>(stack_address));

    const elog_hook& hooks = global_elog_hook;
    elog_st_report(MSG_SHUTDOWN, 0);

    if (text != nullptr && text[0] != '\0') {
        if (hooks.shared_storage_notice != nullptr && mentions_shared_storage(text)) {
            hooks.shared_storage_notice();
            sleep_seconds(SHARED_STORAGE_WAIT_S);
        }
        if (msg_no == -1)
            elog_report_ex(ELOG_FATAL, "%s", text);
        else
            elog_st_report(msg_no, 0);
    }
    if (code < 0)
        elog_st_report(MSG_HALT_CODE, 1, code);
    if (hooks.rfil_count != nullptr)
        elog_report_ex(ELOG_INFO, "total %d rfil opened!", hooks.rfil_count());
    if (hooks.thread_snapshot != nullptr)
        hooks.thread_snapshot(snapshot);
    int32_t step = hooks.halt_step_a != nullptr ? hooks.halt_step_a(0) : 0;
    if (hooks.halt_step_b != nullptr)
        hooks.halt_step_b(step);
    if (code == 0 || code == ZQ_HALT_CODE_VERSION_MISMATCH)
        _exit(-1);

    if (global_elog_var.enabled && global_elog_var.gdb_flag && backtrace == 1) {
        elog_report_ex(ELOG_INFO, "begin generate gdb thread info...");
        zq_sys_halt_gdb(1, 0);
        elog_report_ex(ELOG_INFO, "generate gdb thread info end!");
    }
    if (code < 0 && hooks.halt_last != nullptr)
        hooks.halt_last(snapshot);
    _exit(-1);
}

void zq_sys_halt(const char* text, int32_t code) { zq_sys_halt_low_inner(text, code, 1, -1); }

}  // extern "C"
