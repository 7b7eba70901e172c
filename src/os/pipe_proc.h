/* Local inter-process plumbing: the FIFO pair that carries the local pipe
   transport between a server and a client process, the process helpers
   (start, kill, reap, names and paths of processes, the default log folder)
   and the no-echo password prompt of the command-line tools. */
#ifndef ZIZ_OS_PIPE_PROC_H
#define ZIZ_OS_PIPE_PROC_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bytes of each FIFO path field, and of a pipe name buffer. */
#define OS_PIPE_PATH_SIZE 129
/* Largest single write of os_pipe_send and single read of os_pipe_recv. */
#define OS_PIPE_PIECE_SIZE 4096
/* Bytes of the buffers of os_prcs_get_name and os_prcs_get_real_path. */
#define OS_PRCS_NAME_SIZE 257
#define OS_PRCS_PATH_SIZE 257
/* Bytes of the buffer of os_prcs_get_log_path: a path, "/log" and "/". */
#define OS_PRCS_LOG_PATH_SIZE 263

typedef struct os_pipe {
    int32_t rd_fd;
    int32_t wr_fd;
    char    rd_path[OS_PIPE_PATH_SIZE];   /* name + "_RD": the server reads it */
    char    wr_path[OS_PIPE_PATH_SIZE];   /* name + "_WR": the server writes it */
} os_pipe;

/* Pipe names and the FIFO pair. All answer 1 on success, 0 on failure
   with errno set; a path that would not fit its field is ENAMETOOLONG. */
int32_t os_pipe_gen_name_with_pid(int32_t pid, char* buffer);
int32_t os_pipe_create_server_low(os_pipe* pipe, const char* name, int32_t* exists);
int32_t os_pipe_create_server(int32_t pid, os_pipe* pipe);
int32_t os_pipe_open_server(os_pipe* pipe, int32_t timeout_ms);
int32_t os_pipe_open_client(const char* base_name, os_pipe* pipe, int32_t timeout_ms);
int32_t os_pipe_read(os_pipe* pipe, void* buffer, uint32_t size, int32_t* count,
                     int32_t timeout_ms);
int32_t os_pipe_write(os_pipe* pipe, const void* data, uint32_t length, int32_t* count);
int32_t os_pipe_send(os_pipe* pipe, const void* data, uint32_t length);
int32_t os_pipe_recv(os_pipe* pipe, void* buffer, uint32_t length, int32_t timeout_ms);
int32_t os_pipe_disconnect(os_pipe* pipe);
/* The result of the second close: 0, or -1. */
int32_t os_pipe_close_client(os_pipe* pipe);
int32_t os_pipe_destroy(os_pipe* pipe);
/* buffer holds OS_PIPE_PATH_SIZE bytes. */
int32_t os_pipe_get_name(char* buffer, os_pipe* pipe);
int32_t set_os_pipe_flag(os_pipe* pipe, int32_t flags);
int32_t clr_os_pipe_flag(os_pipe* pipe, int32_t flags);

/* 0 when input is ready, -1 on error or time-out (errno ETIME when the
   time since start, in whole seconds, reached timeout_ms / 1000). */
int32_t waitfdtimed(int32_t fd, time_t start, int32_t timeout_ms);
ssize_t r_read(int32_t fd, void* buffer, size_t size);
ssize_t readtimed(int32_t fd, void* buffer, size_t size, int32_t timeout_ms);

/* Processes. */
pid_t   os_prcs_create(const char* path, char* const argv[]);
int32_t os_prcs_kill(pid_t pid);
int32_t os_prcs_kill_use_signal(pid_t pid, int32_t signal_number);
pid_t   os_prcs_get_cur_id(void);
int32_t os_prcs_get_exit_code(pid_t pid);
/* buffer holds OS_PRCS_NAME_SIZE bytes; 0, or 100 when not found. */
int32_t os_prcs_get_name(pid_t pid, char* buffer, int32_t log_flag);
int32_t os_prcs_is_zqsvr_prcs(pid_t pid, int32_t log_flag);
/* buffer holds OS_PRCS_PATH_SIZE bytes. */
int32_t os_prcs_get_real_path(char* buffer);
/* buffer holds OS_PRCS_LOG_PATH_SIZE bytes; answers the buffer. */
char*   os_prcs_get_log_path(char* buffer);

/* Reads one line from the terminal without echo into buffer (size bytes
   with the NUL); answers the buffer, or NULL for no buffer. */
char*   os_get_client_passwd(const char* prompt, char* buffer, int32_t size);

ZQ_END_DECLS

#endif
