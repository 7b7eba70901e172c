/*
 * Figures about the machine for a host's monitoring views: installed and
 * free memory from /proc/meminfo or the memory control group, disk totals
 * over the mounted file systems, load averages and CPU usage. Nothing in
 * the library depends on them; unreadable files give 0 figures.
 */
#ifndef ZIZ_OS_OS_FIGURES_H
#define ZIZ_OS_OS_FIGURES_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A moment as the clock gives it: seconds and microseconds. */
typedef struct os_time_val {
    int64_t sec;
    int64_t usec;
} os_time_val;

/* "MemFree" and "MemTotal" of /proc/meminfo in KiB; 0 when unreadable. */
uint64_t os_mem_get_free_space(void);
uint64_t os_mem_installed(void);
/* The number after the key (case-sensitive substring of the first 1020
   bytes of /proc/meminfo), in KiB; 0 when the file or the key is missing. */
uint64_t os_mem_get_mem_info(const char* key);

/* Total, used, free RAM, total and free swap in bytes. */
void os_mem_info_get(uint64_t* total, uint64_t* used, uint64_t* free_ram,
                     uint64_t* swap_total, uint64_t* swap_free);
/* The same figures from the version-1 memory control group; those of
   os_mem_info_get when the group sets no limit or cannot be read. */
void os_mem_info_get_in_containered(uint64_t* total, uint64_t* used, uint64_t* free_ram,
                                    uint64_t* swap_total, uint64_t* swap_free);
/* First line of the file into buffer (size bytes); 1, or 0 when the file
   cannot be opened. */
int32_t os_mem_info_get_file_val(const char* path, char* buffer, uint32_t size);

/* Bytes in all and bytes free over the mounted file systems; 1, or 0 when
   the mount table cannot be opened. */
int32_t os_disk_info_get(uint64_t* total, uint64_t* free_bytes);

/* Reads a whole file as text, NUL-terminated. With *buffer NULL a buffer
   (malloc, the caller frees it) grows by chunk bytes as needed; otherwise
   *buffer holds chunk bytes and at most chunk - 1 are read into it.
   Answers the bytes read, or -1 when the file cannot be opened or the
   buffer cannot be allocated. */
int64_t os_open_and_read_file(const char* path, char** buffer, uint32_t chunk);

/* Past the leading white space; past that and the next token. */
const char* os_mem_skip_space(const char* text);
const char* os_mem_skip_token(const char* text);

/* 1-, 5- and 15-minute load averages; 0 when unreadable. */
void os_load_info_get(float* load1, float* load5, float* load15);
/* Sum of the CPU time fields of the "cpu" line: four with count 4, else up
   to seven. */
uint64_t os_total_jiffies(const char* cpu_line, int32_t count);
/* User, system and idle percentages since the previous call (since boot at
   the first). */
void os_cpu_rate_info_get(float* user, float* sys, float* idle);
/* (first - second) in seconds. */
double os_time_dif(const os_time_val* first, const os_time_val* second);
/* 1 for a blank or a tab. */
int32_t os_char_blank(char c);
/* No network figures on this platform: all six are 0. */
void os_net_info_get(uint64_t* v1, uint64_t* v2, uint64_t* v3, uint64_t* v4, uint64_t* v5,
                     uint64_t* v6);

ZQ_END_DECLS

#endif
