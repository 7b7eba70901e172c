/*
 * Paths and the environment: the one place where paths are taken apart,
 * joined, checked and normalised, and where ZQ_HOME and ZI_VIR_PATH are read.
 * Paths are NUL-ended bytes of at most 256 characters in 257-byte buffers,
 * unless a function takes a size.
 */
#ifndef ZIZ_BASE_PATH_H
#define ZIZ_BASE_PATH_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Longest path text; path buffers hold one byte more. */
#define ZQ_PATH_MAX_LEN 256
#define ZQ_PATH_BUF_LEN 257

/* Environment and working directory. The variables are read with
   secure_getenv (through ziz_sys): a set-user-ID or set-group-ID program
   sees none of them. */
int32_t get_env_path(const char* name, char* destination);
int32_t get_env_zqhome(char* destination);
int32_t get_env_zqsvc_path(char* destination);
int32_t get_current_dir(char* buffer, uint32_t size);
/* The working directory too, despite the name. */
int32_t get_current_exec_dir(char* buffer, uint32_t size);

/* Trailing separators and roots. */
void    cut_path_end_dir(char* path);
int32_t add_path_end_dir(char* path);
int32_t path_is_root_dir(const char* path);
int32_t is_root_dir(const char* path);

/* Absolute paths: '/', '+' (storage server) and '$' (DFS), and C:\ forms. */
int32_t utl_is_absolute_unix_dir(const char* path);
int32_t utl_is_absolute_win_dir(const char* path);
int32_t is_absolute_dir(const char* path);
int32_t utl_is_absolute_dir_ex(const char* path);
int32_t utl_cut_path_root(const char* path, char* destination);
int32_t is_valid_absolute_path(const char* path);

/* Taking paths apart. */
int32_t utl_cut_path_filename(const char* path, char* destination);
int32_t utl_cut_path(const char* path, char* destination);
int32_t utl_path_get_dir(const char* path, char* destination, uint32_t size);
int32_t split_file_path(const char* path, char* folder, char* file);
int32_t split_file_path_with_valid_check(const char* path, char* folder, char* file,
                                         int32_t check);
/* Copies the path and drops its last component n times; 0 for no path. */
int32_t utl_get_parent_dir(const char* path, int32_t n, char* destination);

/* Checking names. */
int32_t is_id_char(char byte);
int32_t is_valid_raw_pathname(const char* path, int32_t check_last, char separator);
int32_t is_valid_pathname_raw(const char* path, int32_t check_last);
int32_t utl_is_valid_unix_pathname(const char* path, int32_t check_last);
int32_t utl_is_valid_win_pathname(const char* path, int32_t check_last);
int32_t utl_path_has_parent_ref(const char* path);
int32_t utl_is_sub_dir(const char* folder, uint32_t folder_length, const char* path,
                       uint32_t path_length);

/* Building and normalising; these may write into their path argument. */
int32_t utl_fil_path_append(char* base, const char* relative, char* destination);
int32_t utl_fil_path_append_low(char* base, const char* relative, char separator,
                                char* destination);
int32_t utl_file_path_dirchar_convert(char* path);
int32_t utl_get_simplified_path(char* path);
/* Splits list at separator into maximum slots of 257 bytes; 0, -3503 for
   an entry over 256 bytes, -5402 for too many (or, with exact, too few). */
int32_t utl_path_arg_decode(char* list, char separator, uint32_t maximum, int32_t exact,
                            uint32_t* count, char* slots);
/* Size in bytes, or -1 when the file cannot be examined. */
int64_t utl_get_file_size(const char* path);

ZQ_END_DECLS

#endif
