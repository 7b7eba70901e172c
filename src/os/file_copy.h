/*
 * Whole-file and whole-path operations of the file layer: copying a file
 * between local disks, the storage server and the DFS; renaming and swapping
 * directory names; listing raw devices; path checks; memory-mapped and
 * temporary files; and a few layer settings. The copies to and from the DFS
 * are the DFS back-end's (file_dfs.h); the codes of every copy are here.
 */
#ifndef ZIZ_OS_FILE_COPY_H
#define ZIZ_OS_FILE_COPY_H

#include <stdint.h>

#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Local copies move the file in blocks of this many bytes. */
#define OS_FILE_COPY_BLOCK 8192
/* Pieces of the DFS copies: the default, and DFS files of type 4. */
#define OS_FILE_COPY_DFS_PIECE (1024u * 1024u)
#define OS_FILE_COPY_DFS_TYPE4_PIECE 135168u
/* DFS file types that copy without the other-types flag. */
#define OS_DFS_FILE_TYPE_WHOLE 3
#define OS_DFS_FILE_TYPE_PAGED 4
/* New DFS files made by a copy from a local file: a multiple of this. */
#define OS_FILE_COPY_DFS_UNIT 8192

/* Codes of the copies to, from and within the DFS. */
#define OS_FILE_COPY_CODE_COPIES (-2048)     /* copy count with bit 0x8000 */
#define OS_FILE_COPY_CODE_NO_DFS (-2004)     /* neither path is a DFS path */
#define OS_FILE_COPY_CODE_BAD_PATH (-7151)   /* invalid destination path */
#define OS_FILE_COPY_CODE_NO_SOURCE (-7153)  /* the source does not exist */
#define OS_FILE_COPY_CODE_EXISTS (-4558)     /* "File exists" */
#define OS_FILE_COPY_CODE_OPEN (-4546)       /* a local file would not open */
#define OS_FILE_COPY_CODE_TYPE_OPT (-14641)  /* "Only Database Share File supports the option" */
#define OS_FILE_COPY_CODE_MISMATCH (-14562)  /* "File type mismatch" */
#define OS_FILE_COPY_CODE_NO_MEMORY (-503)
#define OS_FILE_COPY_CODE_READ (-4601)       /* "read error": a local read failed */
#define OS_FILE_COPY_CODE_WRITE (-4548)      /* "Write file error": a local write failed */

/* Codes of the path and memory-map utilities. */
#define OS_FILE_CODE_MAP_FAILED (-4590)
#define OS_FILE_CODE_BAD_ARG (-2206)

/* Raw-device listings: slots of this many bytes, one name each. */
#define OS_RAW_DEV_SLOT_SIZE 257
/* Path buffers of os_dir_exchange_name; longer paths are refused. */
#define OS_DIR_EXCHANGE_PATH_SIZE 520

/* Copies one file between any two back-ends; 1, or 0 on failure. A local
   copy to a file replaces it whole and crash-safe, with the source's
   permission bits and owner (where the process may give it): a failed one
   leaves the destination as it was. fail_if_exists 1 keeps an existing
   destination. */
int32_t os_file_copy(const char* source, const char* destination, int32_t fail_if_exists);

/* Renames on the paths' back-end; both paths must be of one kind. 1 or 0. */
int32_t os_file_rename(const char* old_path, const char* new_path);
/* Swaps the names of two directories through a temporary name in the first
   one's folder; on failure both keep their names. 1 or 0. */
int32_t os_dir_exchange_name(const char* first, const char* second);
/* Stores the names of the raw devices of folder in slots (count slots of
   OS_RAW_DEV_SLOT_SIZE bytes); *found gets the number of raw devices. 1
   when all fitted, else 0. */
int32_t os_dir_get_raw_dev(const char* folder, char* slots, uint32_t count, uint32_t* found);
int32_t os_file_is_using(const char* path);

/* Path checks; flag 1 also checks the last component of a local path. */
int32_t is_valid_pathname(const char* path, int32_t flag);
/* Normalises the separators of both paths in place, then compares. */
int32_t os_fil_path_cmp(char* path1, char* path2, int32_t flag);
/* 1 when the name ends in exactly ".txt", ".log" or ".ini". */
int32_t os_file_check_postfix(const char* name);

/* A private read-write mapping of size_mb MiB of the file, or NULL with
   *code set; *code is 0 on success. Unmapped with munmap. */
void* os_create_mem_map_file(int32_t fd, uint16_t size_mb, int32_t* code);
/* A nameless temporary file of size_mb MiB; its descriptor or -1. */
int32_t os_linux_tmp_file_create(void* context, uint16_t size_mb);

/* Settings. */
int32_t is_zss_env(void);
int32_t os_get_n_io_thread(void);
int32_t os_io_timeout_get(void);

ZQ_END_DECLS

#endif
