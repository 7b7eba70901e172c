/* Local inter-process plumbing: the FIFO pair of the local pipe transport,
   process helpers and the no-echo password prompt. The FIFOs live in the
   working folder of the server; the client finds them by the base name the
   server hands over, so both sides only ever open existing FIFOs. */
#include "os/pipe_proc.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string_view>

#include "base/clock.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "base/procinfo.h"
#include "base/sys_calls.h"
#include "os/interlock.h"

namespace {

// Sets up a pair of named FIFOs between a server and a client process, moves messages over them,
// and also starts, signals, reaps and names processes and reads a password. A server calls
// os_pipe_create_server, then os_pipe_open_server, and hands on the base name from
// os_pipe_get_name; the client gives that name to os_pipe_open_client, which swaps the two paths.
// os_pipe_send and os_pipe_recv then work on descriptors that open_pair has put back into blocking
// mode. Closing the descriptors leaves the FIFO files in place until os_pipe_destroy unlinks them.
constexpr const char* kPipePrefix = "ZQ_PIPE_NUMBER_";
constexpr const char* kPipeMark = "ZQ_PIPE";
constexpr const char* kRdSuffix = "_RD";
constexpr const char* kWrSuffix = "_WR";
constexpr int32_t kOpenAttempts = 1002;  /* the attempt counter runs 0..1001 */
constexpr int32_t kCreateAttempts = 3;
constexpr size_t kProcLinkMax = 4096;
/* FIFOs are shared with the client of the same user or group only. */
constexpr mode_t kFifoMode = 0660;

// Shared by the threads of the process, so it is raised through the interlocked increment;
// volatile alone would let two threads get the same number.
volatile uint32_t g_pipe_counter = 0;

bool has_mark(const char* path)
{
    return strstr(path, kPipeMark) != nullptr;
}

/* Writes name + "_RD" and name + "_WR"; false when they would not fit. */
bool set_paths(os_pipe* pipe, const char* name)
{
    // snprintf answers the length it wanted to write, so a result of 129 or more means the path
    // was cut. The longest base name that passes has 125 characters: 125 + 3 for the suffix + 1
    // for the NUL = 129.
    int rd = snprintf(pipe->rd_path, OS_PIPE_PATH_SIZE, "%s%s", name, kRdSuffix);
    int wr = snprintf(pipe->wr_path, OS_PIPE_PATH_SIZE, "%s%s", name, kWrSuffix);
    if (rd < 0 || wr < 0 || rd >= OS_PIPE_PATH_SIZE || wr >= OS_PIPE_PATH_SIZE) {
        pipe->rd_path[0] = '\0';
        pipe->wr_path[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Skips a descriptor that is already -1, so open_pair can call it for both fields when just one
// FIFO was opened.
void close_fd(int32_t* fd)
{
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

/* Opens the pair with O_RDWR | O_NONBLOCK, which never waits for the other
   side; read_path becomes the read descriptor. Rounds of attempts go on
   until both are open or the time limit has passed. */
int32_t open_pair(os_pipe* pipe, const char* read_path, const char* write_path,
                  int32_t timeout_ms)
{
    // Whole seconds are enough here, but they make the limit coarse: the elapsed time below moves
    // in steps of 1000 ms.
    time_t start = time(nullptr);
    pipe->rd_fd = -1;
    pipe->wr_fd = -1;
    for (;;) {
        for (int32_t attempt = 0; attempt < kOpenAttempts; attempt++) {
            // A descriptor opened in an earlier attempt is kept, so the later attempts retry just
            // the one that is still missing.
            if (pipe->rd_fd < 0)
                pipe->rd_fd = open(read_path, O_RDWR | O_NONBLOCK);
            if (pipe->wr_fd < 0)
                pipe->wr_fd = open(write_path, O_RDWR | O_NONBLOCK);
            if (pipe->rd_fd >= 0 && pipe->wr_fd >= 0) {
                // Non-blocking mode was needed for the open alone. It is cleared now because
                // os_pipe_send counts on a write that waits for room in the FIFO instead of
                // failing with EAGAIN.
                if (clr_os_pipe_flag(pipe, O_NONBLOCK))
                    return 1;
                close_fd(&pipe->rd_fd);
                close_fd(&pipe->wr_fd);
                return 0;
            }
        }
        // The clock is looked at after a full round, so even a limit of 0 gets one round of
        // attempts. With 2000 ms, a difference of 2 s gives 2000 > 2000, which is false, and the
        // loop gives up when the difference reads 3 s. ETIME then replaces the error of the last
        // open.
        if ((int64_t)(time(nullptr) - start) * 1000 > timeout_ms) {
            close_fd(&pipe->rd_fd);
            close_fd(&pipe->wr_fd);
            errno = ETIME;
            return 0;
        }
        /* A missing FIFO fails at once; do not spin a core while waiting. */
        usleep(1000);
    }
}

// Handles both descriptors even after one has failed, and answers 1 only if each fcntl call
// succeeded.
int32_t change_flags(os_pipe* pipe, int32_t flags, bool set)
{
    int32_t ok = 1;
    for (int32_t fd : {pipe->rd_fd, pipe->wr_fd}) {
        int current = fcntl(fd, F_GETFL);
        if (current == -1) {
            ok = 0;
            continue;
        }
        // F_SETFL replaces the whole set of status flags, so the new value is built from the
        // current one to keep the flags that were not named.
        int wanted = set ? (current | flags) : (current & ~flags);
        if (fcntl(fd, F_SETFL, wanted) == -1)
            ok = 0;
    }
    return ok;
}

}  // namespace

extern "C" {

// Joins the counter, the pid and the tick count: counter 1, pid 42 and tick 1000 give
// "ZQ_PIPE_NUMBER_1_p42_1000". The counter separates names made within one tick, the pid those of
// different processes.
int32_t os_pipe_gen_name_with_pid(int32_t pid, char* buffer)
{
    uint32_t number = os_interlock_inc(&g_pipe_counter);
    int n = snprintf(buffer, OS_PIPE_PATH_SIZE, "%s%d_p%d_%lld", kPipePrefix, (int32_t)number, pid,
                     (long long)zq_get_tick_count());
    return n > 0 && n < OS_PIPE_PATH_SIZE;
}

// Makes both FIFOs or leaves none of its own behind. The paths stay filled in after a failure and
// may then name another server's FIFOs, so os_pipe_destroy belongs after a successful call only.
int32_t os_pipe_create_server_low(os_pipe* pipe, const char* name, int32_t* exists)
{
    if (!set_paths(pipe, name))
        return 0;
    bool made_rd = ziz_sys.mkfifo(pipe->rd_path, kFifoMode) == 0;
    if (made_rd && ziz_sys.mkfifo(pipe->wr_path, kFifoMode) == 0)
        return 1;
    // Taken before the clean-up, because unlink may overwrite errno and the caller needs the
    // reason why mkfifo failed.
    int saved = errno;
    if (exists != nullptr && saved == EEXIST)
        *exists = 1;
    /* Remove only what this call made: an existing path belongs to another
       server, whose pipe must survive. */
    if (made_rd)
        unlink(pipe->rd_path);
    errno = saved;
    return 0;
}

// Tries up to three names. The descriptors are not touched here; os_pipe_open_server fills them
// in.
int32_t os_pipe_create_server(int32_t pid, os_pipe* pipe)
{
    int32_t result = 0;
    for (int32_t attempt = 0; attempt < kCreateAttempts; attempt++) {
        char name[OS_PIPE_PATH_SIZE];
        if (!os_pipe_gen_name_with_pid(pid, name) || !has_mark(name))
            return 0;
        int32_t exists = 0;
        result = os_pipe_create_server_low(pipe, name, &exists);
        // Only a name that is already taken is worth another round, since the next one gets a new
        // counter value. Other errors, such as a folder without write permission, would come back
        // with a new name too.
        if (result || !exists)
            break;
        usleep(10 * 1000);
    }
    return result;
}

int32_t os_pipe_open_server(os_pipe* pipe, int32_t timeout_ms)
{
    if (!has_mark(pipe->rd_path) || !has_mark(pipe->wr_path))
        return 0;
    return open_pair(pipe, pipe->rd_path, pipe->wr_path, timeout_ms);
}

// Gives the paths to open_pair in crossed order: the client reads the "_WR" FIFO, which the server
// writes, and writes the "_RD" FIFO, which the server reads.
int32_t os_pipe_open_client(const char* base_name, os_pipe* pipe, int32_t timeout_ms)
{
    // Set before the first return, so that a refused name leaves no stale descriptor numbers in
    // the structure.
    pipe->rd_fd = -1;
    pipe->wr_fd = -1;
    if (base_name == nullptr || !set_paths(pipe, base_name))
        return 0;
    return open_pair(pipe, pipe->wr_path, pipe->rd_path, timeout_ms);
}

// Does a single read and may deliver fewer bytes than asked for; os_pipe_recv does the collecting.
// On failure or time-out count receives -1.
int32_t os_pipe_read(os_pipe* pipe, void* buffer, uint32_t size, int32_t* count,
                     int32_t timeout_ms)
{
    ssize_t n = readtimed(pipe->rd_fd, buffer, size, timeout_ms);
    if (count != nullptr)
        *count = (int32_t)n;
    return n != -1;
}

int32_t os_pipe_write(os_pipe* pipe, const void* data, uint32_t length, int32_t* count)
{
    ssize_t n = ziz_sys.write(pipe->wr_fd, data, length);
    if (count != nullptr)
        *count = (int32_t)n;
    return n != -1;
}

// Cuts the data into pieces of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808. On
// Linux a blocking FIFO write of up to 4096 bytes is not split or mixed with other writers' data.
int32_t os_pipe_send(os_pipe* pipe, const void* data, uint32_t length)
{
    auto bytes = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < length) {
        uint32_t piece = length - done < OS_PIPE_PIECE_SIZE ? length - done : OS_PIPE_PIECE_SIZE;
        int32_t written = 0;
        // A short write counts as failure and is not resumed; pieces sent before it stay in the
        // FIFO, so the peer may be left with part of a message.
        if (!os_pipe_write(pipe, bytes + done, piece, &written) || (uint32_t)written != piece)
            return 0;
        done += piece;
    }
    return 1;
}

// Succeeds only with exactly length bytes. Bytes read before a failure are gone from the FIFO, so
// the stream cannot simply be read again from the message start.
int32_t os_pipe_recv(os_pipe* pipe, void* buffer, uint32_t length, int32_t timeout_ms)
{
    auto bytes = static_cast<char*>(buffer);
    int32_t got = 0;
    // Up to 4096 bytes must arrive in one read, which fits a message that os_pipe_send wrote as
    // one piece.
    if (length <= OS_PIPE_PIECE_SIZE)
        return os_pipe_read(pipe, bytes, length, &got, timeout_ms) && (uint32_t)got == length;
    uint32_t done = 0;
    // Longer messages are gathered over several reads. The time limit applies to each read anew,
    // so the whole call may take longer than timeout_ms.
    while (done < length) {
        if (!os_pipe_read(pipe, bytes + done, length - done, &got, timeout_ms))
            return 0;
        if (got == 0) {
            /* End of file: the rest can never arrive. */
            return 0;
        }
        done += (uint32_t)got;
    }
    return 1;
}

// Both closes run before the results are compared, so a failing first one cannot leave the second
// descriptor open. The -1 values keep a later call from closing a number the system has since
// given to another file.
int32_t os_pipe_disconnect(os_pipe* pipe)
{
    int rd = close(pipe->rd_fd);
    int wr = close(pipe->wr_fd);
    pipe->rd_fd = -1;
    pipe->wr_fd = -1;
    return rd == 0 && wr == 0;
}

int32_t os_pipe_close_client(os_pipe* pipe)
{
    close(pipe->rd_fd);
    int wr = close(pipe->wr_fd);
    pipe->rd_fd = -1;
    pipe->wr_fd = -1;
    return wr;
}

// Removes the names only; a process that still has the FIFOs open can go on using them. Both
// unlinks run even if the first fails.
int32_t os_pipe_destroy(os_pipe* pipe)
{
    int rd = unlink(pipe->rd_path);
    int wr = unlink(pipe->wr_path);
    return rd == 0 && wr == 0;
}

// Takes the "_RD" ending off rd_path again, which yields the base name that os_pipe_open_client
// expects. A path without that ending is copied whole.
int32_t os_pipe_get_name(char* buffer, os_pipe* pipe)
{
    if (!has_mark(pipe->rd_path) || !has_mark(pipe->wr_path))
        return 0;
    std::string_view path(pipe->rd_path);
    std::string_view suffix(kRdSuffix);
    if (path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix)
        path.remove_suffix(suffix.size());
    memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    return 1;
}

int32_t set_os_pipe_flag(os_pipe* pipe, int32_t flags)
{
    return change_flags(pipe, flags, true);
}

int32_t clr_os_pipe_flag(os_pipe* pipe, int32_t flags)
{
    return change_flags(pipe, flags, false);
}

int32_t waitfdtimed(int32_t fd, time_t start, int32_t timeout_ms)
{
    if (fd < 0)
        return -1;
    // The division drops the fraction: 2500 ms counts as 2 s here, and a limit below 1000 ms
    // becomes 0, so the call answers ETIME without polling.
    if ((int64_t)(time(nullptr) - start) >= timeout_ms / 1000) {
        errno = ETIME;
        return -1;
    }
    struct pollfd entry = {fd, POLLIN, 0};
    int rc = poll(&entry, 1, timeout_ms);
    if (rc == -1)
        return -1;
    // poll reports error, hang-up and bad descriptor even though only POLLIN was asked for. On a
    // time-out revents is 0, so these tests fall through to the rc == 0 case.
    if (entry.revents & POLLERR) {
        aq_printf_inner("fifo: error\n");
        return -1;
    }
    if (entry.revents & POLLHUP) {
        aq_printf_inner("fifo: hang up\n");
        return -1;
    }
    if (entry.revents & POLLNVAL) {
        aq_printf_inner("fifo: fp not open\n");
        return -1;
    }
    if (rc == 0) {
        errno = ETIME;
        return -1;
    }
    return (entry.revents & POLLIN) ? 0 : -1;
}

ssize_t r_read(int32_t fd, void* buffer, size_t size)
{
    ssize_t n;
    do {
        n = read(fd, buffer, size);
    } while (n == -1 && errno == EINTR);
    return n;
}

// Passes the current time as start, so the limit runs from this call. The read follows only when
// poll has reported input.
ssize_t readtimed(int32_t fd, void* buffer, size_t size, int32_t timeout_ms)
{
    if (waitfdtimed(fd, time(nullptr), timeout_ms) != 0)
        return -1;
    return r_read(fd, buffer, size);
}

// The parent gets the result of fork, a pid or -1, without waiting for execv. A program that
// cannot be started is therefore reported by the child, in the log.
pid_t os_prcs_create(const char* path, char* const argv[])
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    execv(path, argv);
    int error = errno;
    elog_report_ex4(ELOG_ERROR, "os_prcs_create failed, pid %010u, errno = %d, desc = %s",
                    (unsigned)getpid(), error, utl_strerror(error));
    // The log line is written straight to its file. _exit keeps the child
    // from running the parent's exit handlers and flushing its stdio buffers
    // a second time, which a copy of a threaded process must not do.
    _exit(0);
}

// The pid must be positive: kill takes 0 as the caller's own process group and -1 as every process
// it may signal. A killed child stays a zombie until os_prcs_get_exit_code reaps it.
int32_t os_prcs_kill(pid_t pid)
{
    return kill(pid, SIGKILL);
}

int32_t os_prcs_kill_use_signal(pid_t pid, int32_t signal_number)
{
    return kill(pid, signal_number);
}

pid_t os_prcs_get_cur_id(void)
{
    return getpid();
}

// Does not wait. 0 stands for a child still running, a pid that is no child, and a normal exit
// with 0; -1 means ended by a signal. The child is reaped by the call, so an exit code of 3 is
// answered once and a repeat gives 0.
int32_t os_prcs_get_exit_code(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) <= 0)
        return 0;
    if (WIFSIGNALED(status))
        return -1;
    return WEXITSTATUS(status);
}

int32_t os_prcs_get_name(pid_t pid, char* buffer, int32_t log_flag)
{
    buffer[0] = '\0';
    char path[64];
    char text[kProcLinkMax + 1];
    snprintf(path, sizeof(path), "/proc/%d/exe", (int)pid);
    // readlink adds no NUL, hence the extra byte in text. It fails for processes whose exe link
    // the caller may not read, and then the command line serves as the second source.
    ssize_t n = ziz_sys.readlink(path, text, kProcLinkMax);
    if (n > 0) {
        text[n] = '\0';
    } else {
        snprintf(path, sizeof(path), "/proc/%d/cmdline", (int)pid);
        FILE* file = fopen(path, "r");
        if (file == nullptr) {
            int error = errno;
            if (log_flag == 1)
                elog_report_ex4(ELOG_WARNING,
                                "os_prcs_get_name failed, execute fopen(%s) failed, code: %d, "
                                "desc: %s\n",
                                path, error, utl_strerror(error));
            return 100;
        }
        size_t got = fread(text, 1, kProcLinkMax, file);
        fclose(file);
        text[got] = '\0';  /* the first string ends at its own NUL */
    }
    // Keeps what follows the last slash. A command line without a slash, or an empty one as kernel
    // threads have, counts as not found.
    const char* slash = strrchr(text, '/');
    if (slash == nullptr)
        return 100;
    size_t length = strlen(slash + 1);
    if (length >= OS_PRCS_NAME_SIZE)
        return 100;
    memcpy(buffer, slash + 1, length + 1);
    return 0;
}

// Answers 0 for a match and 100 otherwise, so the result must not be used as a truth value. The
// comparison ignores case and accepts the text anywhere in the name.
int32_t os_prcs_is_zqsvr_prcs(pid_t pid, int32_t log_flag)
{
    char name[OS_PRCS_NAME_SIZE];
    if (os_prcs_get_name(pid, name, log_flag) != 0) {
        if (log_flag == 1)
            elog_report_ex4(ELOG_WARNING,
                            "os_prcs_is_zqsvr_prcs failed, os_prcs_get_name failed, pid: %d.\n",
                            (int)pid);
        return 100;
    }
    char upper[OS_PRCS_NAME_SIZE];
    size_t i = 0;
    for (; name[i] != '\0'; i++)
        upper[i] = (char)toupper(name[i]);
    upper[i] = '\0';
    if (strstr(upper, "ZQSERVER") != nullptr)
        return 0;
    if (log_flag == 1)
        elog_report_ex4(ELOG_ERROR,
                        "os_prcs_is_zqsvr_prcs failed, progress(pid:%d) name(%s) is not "
                        "ZQSERVER.\n",
                        (int)pid, name);
    return 100;
}

// Answers 1 on success, unlike os_prcs_get_name, where 0 is success. On failure the buffer is left
// as it was.
int32_t os_prcs_get_real_path(char* buffer)
{
    char path[64];
    char text[kProcLinkMax];
    snprintf(path, sizeof(path), "/proc/%d/exe", (int)getpid());
    /* Read more than fits, so that a longer path is refused, not cut. */
    ssize_t n = ziz_sys.readlink(path, text, sizeof(text));
    if (n < 1 || n > OS_PRCS_PATH_SIZE - 1)
        return 0;
    memcpy(buffer, text, (size_t)n);
    buffer[n] = '\0';
    return 1;
}

char* os_prcs_get_log_path(char* buffer)
{
    char exe[OS_PRCS_PATH_SIZE];
    char folder[ZQ_PATH_BUF_LEN];
    // A folder of 256 characters with "/log/" and the NUL takes 262 bytes, which fits the 263 of
    // the buffer. If the program path cannot be found, the current folder is used.
    if (os_prcs_get_real_path(exe) && utl_get_parent_dir(exe, 2, folder))
        snprintf(buffer, OS_PRCS_LOG_PATH_SIZE, "%s/log/", folder);
    else
        snprintf(buffer, OS_PRCS_LOG_PATH_SIZE, "./");
    return buffer;
}

char* os_get_client_passwd(const char* prompt, char* buffer, int32_t size)
{
    if (buffer == nullptr || size < 1)
        return nullptr;
    // The terminal is opened directly so that the prompt works while stdin or stdout is
    // redirected. If either open fails, stdin and stderr are used as a pair.
    FILE* in = fopen("/dev/tty", "r");
    FILE* out = fopen("/dev/tty", "w");
    bool opened = in != nullptr && out != nullptr;
    if (!opened) {
        if (in != nullptr)
            fclose(in);
        if (out != nullptr)
            fclose(out);
        in = stdin;
        out = stderr;
    }
    struct termios saved;
    // Fails when the input is no terminal, for example a pipe; there is then no echo to turn off
    // and nothing to restore.
    bool have_saved = tcgetattr(fileno(in), &saved) == 0;
    if (have_saved) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(fileno(in), TCSAFLUSH, &quiet);
    }
    if (prompt != nullptr) {
        aq_fprintf_inner(out, "%s", prompt);
        fflush(out);
    }
    // End of input gives an empty string, not NULL, so the caller sees the same as for an empty
    // line.
    if (fgets(buffer, size, in) == nullptr) {
        buffer[0] = '\0';
    } else {
        size_t length = strlen(buffer);
        if (length > 0 && buffer[length - 1] == '\n') {
            buffer[length - 1] = '\0';
        } else if (!feof(in)) {
            // The line was longer than the buffer. The rest is read and dropped, or it would be
            // taken as the next input: with size 9 and 12 characters typed, 8 are kept and 4
            // dropped.
            char rest[128];
            while (fgets(rest, sizeof(rest), in) != nullptr) {
                size_t n = strlen(rest);
                if (n > 0 && rest[n - 1] == '\n')
                    break;
            }
        }
    }
    if (have_saved)
        tcsetattr(fileno(in), TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the line break is written here.
    aq_fprintf_inner(out, "\n");
    fflush(out);
    if (opened) {
        fclose(in);
        fclose(out);
    }
    return buffer;
}

}  // extern "C"
