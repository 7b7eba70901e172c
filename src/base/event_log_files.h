/* Side files of the event log and the names of its log files: the trace
   file, binary and raw data dumps kept for later examination, the names of
   rotated log files, and the recognition and listing of this instance's
   log files in the log folder. */
#ifndef ZIZ_BASE_EVENT_LOG_FILES_H
#define ZIZ_BASE_EVENT_LOG_FILES_H

#include <stdarg.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Bytes of a log-file name buffer: log path, "/log/zq_", instance name and
   the longest date part, with room to spare. */
#define ELOG_FILE_NAME_SIZE 512
/* Bytes of the place that receives a dump's path. */
#define ELOG_DUMP_PATH_SIZE 257

/* Each writer answers 0 when the data reached its file, else -1. */
int32_t elog_report_trc(int32_t print_flag, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
/* Appends to ../log/zq_BINARY_<stamp>.log; path (when not null) receives
   the file's path in ELOG_DUMP_PATH_SIZE bytes. */
int32_t elog_report_binary(const void* data, uint32_t length, char* path);
/* Writes a file of the log folder (mode 0600), replacing it; the name is
   a plain file name. */
int32_t elog_dump_data(const char* file_name, const void* data, uint32_t length);
int32_t elog_report_validate_page_error(uint64_t a, uint64_t b, uint32_t c, uint32_t d,
                                        const void* data, uint32_t length);
int32_t elog_report_read_extra_validate_error(uint32_t a, uint64_t b, uint64_t c, uint32_t d,
                                              uint64_t e, const void* data, uint32_t length);

/* Write a log-file name into a buffer of ELOG_FILE_NAME_SIZE bytes; a date
   part of -1 is left out. Each answers the buffer. */
char* elog_dll_gen_file_name(char* buffer, int32_t year, int32_t month, int32_t day,
                             int32_t hour, int32_t minute);
/* The current log file: without date in one-file mode, else by month. */
char* elog_dll_gen_cur_file_name(char* buffer, int32_t year, int32_t month);

/* 1 when the file name is one of this instance's log files, else 0. */
int32_t elog_file_check_inst_name(const char* name);

typedef struct elog_file_node {
    char path[ELOG_FILE_NAME_SIZE];
    struct elog_file_node* next;
    struct elog_file_node* prev;
} elog_file_node;

typedef struct elog_file_lst {
    int32_t count;
    elog_file_node* head;
    elog_file_node* tail;
} elog_file_lst;

/* Lists this instance's log files of the log folder, each at the head;
   0, or -503 when memory ran out (the list keeps what it holds). */
int32_t elog_file_lst_build(elog_file_lst* list);
void elog_file_lst_free(elog_file_lst* list);

ZQ_END_DECLS

#endif
