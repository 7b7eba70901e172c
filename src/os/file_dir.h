/*
 * Directories of the file layer on its three back-ends (local folders, the
 * storage server, the DFS): listing sub-directories and files with a
 * first/next/close protocol, existence and emptiness tests, creation with
 * missing parents, recursive deletion and deletion of files by name suffix.
 */
#ifndef ZIZ_OS_FILE_DIR_H
#define ZIZ_OS_FILE_DIR_H

#include <dirent.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Listings. A listing handle is a local DIR stream, a storage-server
   directory handle or a DFS directory handle; os_dir_close tells them
   apart. Name buffers receive the bare entry name and must hold 257 bytes
   (local entries whose full path would pass 256 bytes are skipped). The
   back-ends' own listings, os_dir_get_first_sub_dir_asm and its kin, are in
   file_asm.h and file_dfs.h. */
void* os_dir_get_first_sub_dir(const char* path, char* name);
void* os_dir_get_first_sub_dir_os(const char* path, char* name);
int32_t os_dir_get_next_sub_dir(void* handle, const char* path, char* name, int32_t* code);
int32_t os_dir_get_next_sub_dir_os(DIR* stream, const char* path, char* name);

/* An empty suffix (or NULL) matches every file; otherwise the name must be
   longer than the suffix and end with it, letter case ignored. */
void* os_dir_get_first_file(const char* path, const char* suffix, char* name);
void* os_dir_get_first_file_os(const char* path, const char* suffix, char* name);
int32_t os_dir_get_next_file(void* handle, const char* path, const char* suffix, char* name);
int32_t os_dir_get_next_file_with_code(void* handle, const char* path, const char* suffix,
                                       char* name, int32_t* code);
int32_t os_dir_get_next_file_os(DIR* stream, const char* path, const char* suffix, char* name);

void os_dir_close(void* handle);

/* Tests. */
int32_t os_dir_is_exist(const char* path);
int32_t os_path_is_dir(const char* path);
int32_t os_dir_is_empty(const char* path);
/* Bit 0 asks for read access, bit 1 for write access (local paths only). */
int32_t os_dir_is_accessible(const char* path, uint32_t mode);

/* Creation; os_dir_create_low2 and the two wrappers create missing parents. */
int32_t os_dir_create_low(const char* path, int32_t log_flag);
int32_t os_dir_create_low2(const char* path, int32_t log_flag);
int32_t os_dir_create(const char* path);
int32_t os_dir_create_without_log(const char* path);
/* True when the directory was created, or exists and is empty. */
int32_t os_dir_create_ex(const char* path);

/* Deletion. Local trees are walked without following symbolic links: a
   link is removed, never descended into. */
int32_t os_dir_delete_ex(const char* path, const char* source_file, int32_t line);
int32_t os_dir_delete_low(const char* path);
/* Deletes every file of the tree whose full path ends with the suffix
   (case kept); an empty suffix deletes every file. */
int32_t os_file_delete_with_suffix(const char* directory, const char* suffix);
/* The same for the files directly inside one directory. */
int32_t os_file_delete_with_suffix_low(const char* directory, const char* suffix);

ZQ_END_DECLS

#endif
