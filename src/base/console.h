/*
 * The console switch and thin wrappers over platform calls. All console
 * printing goes through aq_fprintf_inner and aq_printf_inner, which stay
 * silent until a host calls aq_enable_print; the copy wrappers never write
 * past the destination size they are given.
 */
#ifndef ZIZ_BASE_CONSOLE_H
#define ZIZ_BASE_CONSOLE_H

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <zizorevu/zq_host.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* 1 once a host enabled console output; written once, read unlocked. */
extern int32_t enable_aq_print;

/* vfprintf to the file; text for standard output or standard error is
   dropped (answer 0) until printing is enabled. */
int32_t aq_fprintf_inner(FILE* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* vfprintf to standard output once printing is enabled, else 0. */
int32_t aq_printf_inner(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* perror through the switch: "text: " and errno's text on standard error
   once printing is enabled; errno is kept. */
void aq_perror_inner(const char* text);
/* Bounded formatting; a size of all bits set stands for 2,147,483,647. */
int32_t aq_sprintf_inner(char* buffer, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* Canonicalises a comma-separated list of up to 8 paths into output,
   joined by commas; null when a path fails or the text would reach size.
   A failing path leaves what realpath resolved of it in output. */
char* realpath_inner(const char* list, char* output, uint32_t size);
char* aq_realpath_inner(const char* list, char* output, uint32_t size);

/* Copies and fills: at most size bytes of the destination are written;
   string copies stay NUL-ended within size. Each answers the destination. */
void* aq_memcpy_inner(void* destination, uint32_t size, const void* source, uint32_t length);
void* aq_memcpy_large_inner(void* destination, uint64_t size, const void* source,
                            uint64_t length);
void* aq_memmove_inner(void* destination, uint32_t size, const void* source, uint32_t length);
void* aq_memset_inner(void* buffer, uint64_t size, int32_t byte, uint64_t length);
char* aq_strcpy_inner(char* destination, uint32_t size, const char* source);
char* aq_strcat_inner(char* destination, uint32_t size, const char* source);
char* aq_strncat_inner(char* destination, uint32_t size, const char* source, uint32_t count);
void* zq_sys_memcpy(void* destination, const void* source, uint32_t length);

/* Platform calls passed through with their results and errno. */
char*   aq_strrchr_inner(const char* text, int8_t character);
int32_t aq_open_2_inner(const char* path, int32_t flags);
int32_t aq_open_3_inner(const char* path, int32_t flags, mode_t mode);
FILE*   aq_fopen_inner(const char* path, const char* mode);
DIR*    aq_opendir_inner(const char* path);
int32_t aq_mkdir_inner(const char* path, mode_t mode);
int32_t aq_unlink_inner(const char* path);
int32_t aq_rename_inner(const char* old_path, const char* new_path);
int32_t aq_execv_inner(const char* program, char* const arguments[]);
int32_t aq_system_inner(const char* command);

ZQ_END_DECLS

#endif
