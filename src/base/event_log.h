/* The event log: time-stamped lines per program instance in the "log" folder
   under the log path, written by every subsystem through a level and a
   format or through a numbered message, with an optional in-memory history
   of recent lines and the list of error codes whose appearance is logged.
   It stays off until a host enables it and installs its callbacks. */
#ifndef ZIZ_BASE_EVENT_LOG_H
#define ZIZ_BASE_EVENT_LOG_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>
#include <zizorevu/zq_host.h>

ZQ_BEGIN_DECLS

enum { ELOG_TRACE = 0, ELOG_DEBUG = 1, ELOG_INFO = 2, ELOG_WARNING = 3, ELOG_ERROR = 4, ELOG_FATAL = 5 };
typedef int32_t elog_level;

#define ELOG_NAME_SIZE 129          /* program, instance and thread names */
#define ELOG_LOG_PATH_SIZE 258
#define ELOG_OS_USER_SIZE 257
#define ELOG_LISTEN_IP_SIZE 259
#define ELOG_PREFIX_SIZE 10         /* process and thread prefixes */
#define ELOG_THREAD_NAME_BUF_SIZE 136  /* buffer handed to the thread-name slot */
#define ELOG_EXE_PATH_BUF_SIZE 257     /* buffer handed to the exe-path slot */
#define ELOG_TEXT_MAX 2048          /* longest text of a line */
#define ELOG_FORMAT_BUF_SIZE 32768  /* a text is formatted into this many bytes */
#define ELOG_LINE_BUF_SIZE 3072     /* a whole line, prefix included */
#define ELOG_HISTORY_RECS 10000
#define ELOG_SEL_ARR_SIZE 701       /* message numbers 0..700 */
#define ELOG_INFO_ARR_ROWS 122
#define ELOG_INFO_BUF_SIZE 1024
#define ELOG_ERR_ARR_MAX 10

/* Result of elog_zqerr_set on a full list ("Maximum number of errors which
   generate elog exceeded"), of the halt it may cause, and of no memory. */
#define ELOG_ERR_ARR_FULL (-3878)
#define ELOG_ZQERR_HALT_CODE (-543)
#define ELOG_OUT_OF_MEMORY (-503)

/* Code-page ids of the conversion slots. */
#define ELOG_CP_UTF8 1
#define ELOG_CP_BIG5 3
#define ELOG_CP_GB18030 10

/* The process-wide settings, in this order. */
typedef struct elog_var {
    int32_t enabled;
    int32_t gdb_flag;
    int32_t ulock_inited;
    char prog_name[ELOG_NAME_SIZE];
    char inst_name[ELOG_NAME_SIZE];
    char log_path[ELOG_LOG_PATH_SIZE];
    int32_t pid;
    int32_t elog_flag;          /* 0: one file per month; else one file */
    char os_user[ELOG_OS_USER_SIZE];
    char listen_ip[ELOG_LISTEN_IP_SIZE];
    int32_t elog_language_flag; /* 1: numbered messages in Chinese */
} elog_var;

/* The host callbacks; an empty slot is skipped. */
typedef struct elog_hook {
    int32_t (*create_dir)(const char* path);                      /* 0 */
    int32_t (*rfil_count)(void);                                  /* 1 */
    void (*thread_snapshot)(void* snapshot);                      /* 2 */
    void (*mutex_create)(void** mutex, const struct elog_hook* hooks); /* 3 */
    void (*mutex_enter)(void* mutex);                             /* 4 */
    void (*mutex_exit)(void* mutex);                              /* 5 */
    void (*mutex_destroy)(void* mutex);                           /* 6 */
    /* Writes the host's name of a thread, at most 135 characters, into a
       buffer of ELOG_THREAD_NAME_BUF_SIZE bytes; empty for none. */
    void (*thread_name)(int32_t thread_id, char* buffer);         /* 7 */
    /* Writes the executable's full path into a buffer of
       ELOG_EXE_PATH_BUF_SIZE bytes; non-zero on success. */
    int32_t (*exe_path)(char* buffer);                            /* 8 */
    void* host_data;                                              /* 9 */
    elog_cvt_fn cvt_to_utf8;                                      /* 10 */
    elog_cvt_fn cvt_from_utf8;                                    /* 11 */
    void (*halt_last)(void* snapshot);                            /* 12 */
    void (*shared_storage_notice)(void);                          /* 13 */
    int32_t (*halt_step_a)(int32_t arg);                          /* 14 */
    void (*halt_step_b)(int32_t result_of_step_a);                /* 15 */
    void* host_data2;                                             /* 16 */
} elog_hook;

extern elog_var global_elog_var;
extern elog_hook global_elog_hook;
elog_var* global_elog_var_get(void);
elog_hook* global_elog_hook_get(void);

extern const char* const global_elog_level_desc[6];
extern char elog_process_name_prefix[ELOG_PREFIX_SIZE];
extern char elog_thread_name_prefix[ELOG_PREFIX_SIZE];

/* One line kept in the history. */
typedef struct elog_history_rec {
    int32_t seqno;
    int32_t year, month, day, hour, minute, second, msec;
    int32_t pid;
    int32_t level;
    char thread_name[ELOG_NAME_SIZE];
    char text[2055];
    struct elog_history_rec* next;
    struct elog_history_rec* prev;
} elog_history_rec;

/* The history: one block of ELOG_HISTORY_RECS records on a used list
   (tail oldest, head newest) and a free list. */
typedef struct elog_history {
    elog_history_rec* block;
    int32_t enabled;
    void* mutex;
    int32_t n_used;
    elog_history_rec* used_tail;
    elog_history_rec* used_head;
    int32_t n_free;
    elog_history_rec* free_tail;
    elog_history_rec* free_head;
} elog_history;

extern elog_history global_history_data;
extern uint32_t global_seqno;

/* Codes whose appearance on a session error stack is logged. */
typedef struct elog_err_arr {
    int32_t codes[ELOG_ERR_ARR_MAX];
    uint16_t count;
    uint16_t mode;  /* 1 log only, 2 log and stop the process */
} elog_err_arr;

extern elog_err_arr g_elog_err;

/* Row index in elog_arr by message number, -1 for none; null until built. */
extern int32_t* elog_sel_arr;

/* Messages with Chinese texts. Their texts are copied from the message
   catalogue by elog_info_arr_fill, which start-up calls at load; the
   formats in use are set by elog_info_arr_init and are null until then. */
typedef struct elog_info_row {
    int32_t row;
    int32_t n_args;
    const char* cn_gbk;
    const char* tw_gbk;
    char buf[3][ELOG_INFO_BUF_SIZE];
    const char* cn_format;
    const char* tw_format;
} elog_info_row;

extern elog_info_row elog_info_arr[ELOG_INFO_ARR_ROWS];

/* Names of levels; "UNKNOWN" outside 0..5. */
const char* elog_get_level_desc(elog_level level);
const char* elog_get_error_type(elog_level level);

/* Set-up by a host, after the calls in zizorevu/zq_host.h. */
char* elog_dll_set_inst_name(const char* name);
int32_t elog_dll_set_elog_flag(int32_t flag);
int32_t elog_dll_set_elog_language_flag(int32_t flag);
int32_t elog_dll_set_gdb_flag(int32_t flag);
int32_t elog_dll_set_ulock_inited(int32_t flag);
char* elog_dll_get_inst_name(void);
char* elog_dll_get_log_path(void);
int32_t elog_dll_get_flag(void);
char* elog_get_os_user_name(void);
void elog_listen_ip_init(const char* address);
void elog_set_log_path(void);
void elog_set_header_prefix_cn(int32_t traditional, int32_t charset);
void elog_info_arr_fill(void);
void elog_info_arr_init(int32_t charset);

/* The history and its mutex (slots 3 to 6). */
elog_history_rec* elog_mutex_var_init(void);
elog_history* elog_mutex_var_get(void);
void elog_enter(void);
void elog_leave(void);
void elog_sys_destroy(void);

int32_t elog_sel_arr_create(void);
void elog_sel_arr_destroy(void);

void elog_time_now(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                   int32_t* minute, int32_t* second, int32_t* msec);
int32_t elog_thread_self_id(void);
/* 1 when the name passes the check of its kind (0 the "log" folder, 1 a
   log file, 2 a trace file) after canonicalisation, else 0. */
int32_t elog_path_valid(const char* name, int32_t kind);
/* As elog_path_valid; on success a canonical form replaces the path, whose
   buffer holds at least 257 bytes. */
int32_t elog_get_real_path(char* path, int32_t kind);

/* Writers; each returns at once while the log is off. */
void elog_report_ex(elog_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void elog_report_ex2(elog_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void elog_report_print(elog_level level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void elog_report_ex3(elog_level level, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void elog_report_ex4(elog_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void elog_report_dlerror(const char* library_path);
void elog_st_report(int32_t no, int32_t n_args, ...);
void elog_st_report_print(int32_t no, int32_t n_args, ...);
void elog_st_report_cn(int32_t no, int32_t info_row, int32_t n_args, ...);
void elog_info_report(int32_t info_row, int32_t print_flag, int32_t n_args, const char* format, ...);
void elog_report_for_zsc(const char* prefix, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/* Codes that must be logged. */
int32_t elog_zqerr_set(int32_t code, int32_t mode);
void elog_zqerr_clear(void);
/* Copies the listed codes into codes (ELOG_ERR_ARR_MAX slots); the count. */
int32_t elog_zqerr_arr_get(int32_t* codes);
void elog_try_report_zqerr(int32_t code, const char* function, int32_t line);

ZQ_END_DECLS

#ifdef __cplusplus
/* Shared by the log and its side files; not part of the C interface. */
namespace ziz_elog {
struct Moment {
    int32_t year, month, day, hour, minute, second, msec;
};
/* The local time of now, as elog_time_now gives it. */
Moment now();
bool enabled();
/* The log folder: the log path and "/log"; false when it does not fit. */
bool log_dir(char* buffer, size_t size);
/* Opens a regular file for appending, never through a symbolic link and
   without blocking on a special file; -1 when it cannot. */
int open_append(const char* path, unsigned mode);
/* One write of the whole buffer, retried only when nothing was written. */
bool write_all(int fd, const char* data, size_t length);
void* alloc(size_t size);
void release(void* p);
}  // namespace ziz_elog
#endif

#endif
