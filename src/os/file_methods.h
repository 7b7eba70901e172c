/*
 * The table of file operations that each storage back-end kind fills: local
 * files in file_local.cpp, the storage server in file_asm.cpp, the DFS in
 * file_dfs.cpp. An operation of the open, read/write, directory, copy and
 * check modules picks its table once from the path or handle and calls
 * through it; it never asks the kind itself.
 */
#ifndef ZIZ_OS_FILE_METHODS_H
#define ZIZ_OS_FILE_METHODS_H

#include <stdint.h>

#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* What a creation asks of every kind; each takes the values it knows. */
typedef struct os_file_create_req {
    void* context;
    uint64_t size;
    /* Storage server: mirror copies and placement; init asks for the space
       to be initialised (a sized creation only when the host asks too). */
    uint8_t asm_copies;
    uint16_t placement;
    int32_t init;
    /* DFS: copy count and region mode. */
    uint16_t dfs_copies;
    uint32_t region_mode;
    /* Local files: direct I/O; a raw device is initialised when raw_init. */
    int32_t direct;
    int32_t raw_init;
    /* The operation's name in the back-ends' failure lines. */
    const char* caller;
    /* Local texts: the error-line prefix, the raw-device INFO line (path)
       and its too-small line (path, asked size, device size). */
    const char* local_name;
    const char* raw_info;
    const char* raw_too_small;
    /* The trace line of a local creation. */
    void (*trace)(const char* path, os_file_handle handle);
} os_file_create_req;

/* A byte-range lock on a local descriptor. */
typedef struct os_file_lock_req {
    const char* name;      /* prefix of the log lines */
    short type;            /* F_WRLCK, F_RDLCK or F_UNLCK */
    int command;           /* F_SETLKW or F_SETLK */
    int32_t close_on_failure;
} os_file_lock_req;

/* The texts of a truncation, one for each kind that can fail, and the
   local steps that tell the two truncations apart. */
typedef struct os_file_trunc_req {
    const char* asm_log;          /* handle, code, error text */
    const char* asm_halt;
    const char* dfs_halt;         /* handle, code */
    const char* ftruncate_log;    /* handle, length, errno, its text */
    const char* ftruncate_perror;
    int32_t clear_normal;         /* zero fill through the _normal writes */
    int32_t vxfs_reserve;         /* clear the VxFS extent reservation after */
} os_file_trunc_req;

typedef struct os_file_methods {
    /* ---- Opening, creating and closing. caller names the operation in
       the back-ends' failure lines. ---- */
    os_file_handle (*open_low)(const char* path, uint32_t option_bits, int32_t read_only,
                               const char* caller);
    /* A regular file for reading; log 0 keeps failures out of the log. */
    os_file_handle (*open_read)(const char* path, int32_t log, const char* caller);
    /* Read-write, else read-only; never descriptor 0, 1 or 2. */
    os_file_handle (*open_normal)(const char* path, const char* caller);
    os_file_handle (*create_empty)(const char* path, const os_file_create_req* req);
    os_file_handle (*create_sized)(const char* path, const os_file_create_req* req);
    /* True when create_sized gives the file its size itself; else the
       operation grows it. */
    int32_t creates_sized;
    int32_t (*data_init)(os_file_handle handle, uint64_t offset, uint64_t length);
    /* 1 on success. close_real closes local descriptors only; close_normal
       is the plain close of a local descriptor, os_file_close otherwise. */
    int32_t (*close)(os_file_handle handle);
    int32_t (*close_real)(os_file_handle handle);
    int32_t (*close_normal)(os_file_handle handle, int32_t flush, const char* caller);
    /* Handles without byte-range locks answer 1. */
    int32_t (*lock)(os_file_handle handle, uint64_t offset, int32_t length,
                    const os_file_lock_req* req);
    int32_t (*remove)(const char* path);
    int32_t (*exists)(const char* path);
    int32_t (*is_valid)(const char* path);

    /* ---- Reading and writing: 1 when the whole length moved. ---- */
    int32_t (*read)(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                    uint32_t length);
    int32_t (*read_bulk)(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length);
    int32_t (*read_copy)(void* context, os_file_handle handle, uint8_t copy_no, uint64_t offset,
                         void* buffer, uint32_t length);
    int32_t (*read_normal)(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length,
                           int64_t* read_length);
    /* 0 or the local answer of os_hfs_file_read; the DFS's answer otherwise. */
    int32_t (*read_hfs)(os_file_handle handle, uint64_t offset, void* buffer, uint32_t length);
    int32_t (*write)(void* context, os_file_handle handle, uint64_t offset, const void* buffer,
                     uint32_t length, int32_t log_flag);
    /* 0, or why the write failed; never stops the process. */
    int32_t (*write_no_halt)(os_file_handle handle, uint64_t offset, const void* buffer,
                             uint32_t length, int32_t log_flag, uint32_t dfs_flag);
    int32_t (*write_normal)(os_file_handle handle, uint64_t offset, const void* buffer,
                            uint32_t length);
    /* Sequential transfers on local descriptors; other handles move nothing. */
    int32_t (*read_sequential)(int32_t fd, void* buffer, uint32_t size, int32_t* length);
    int32_t (*write_sequential)(int32_t fd, const void* buffer, uint32_t length,
                                int32_t* written);
    /* Halting page I/O. */
    int32_t (*page_io)(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                       uint32_t length, uint32_t flags, uint8_t option);
    int32_t (*flush)(os_file_handle handle);
    uint64_t (*size)(os_file_handle handle, uint32_t page_size);
    int32_t (*extend)(void* context, os_file_handle handle, uint64_t offset, uint64_t length);
    /* Readies a fill extension of [offset, offset + length) and answers the
       unit no fill chunk may cross (0: none). */
    uint64_t (*fill_unit)(os_file_handle handle, uint64_t offset, uint64_t length,
                          uint32_t kind);
    int32_t (*truncate)(os_file_handle handle, uint64_t length, const os_file_trunc_req* req);

    /* ---- Directories. A listing handle belongs to the kind whose
       owns_listing answers true; the local kind owns every other. ---- */
    void* (*first_sub_dir)(const char* path, char* name);
    int32_t (*next_sub_dir)(void* listing, const char* path, char* name, int32_t* code);
    void* (*first_file)(const char* path, const char* suffix, char* name);
    int32_t (*next_file)(void* listing, const char* path, const char* suffix, char* name,
                         int32_t* code);
    int32_t (*owns_listing)(void* listing);
    void (*close_listing)(void* listing);
    int32_t (*dir_exists)(const char* path);
    int32_t (*dir_create)(const char* path, int32_t log_flag);
    int32_t (*dir_is_empty)(const char* path);
    int32_t (*dir_accessible)(const char* path, uint32_t mode);
    int32_t (*dir_delete)(const char* path);

    /* ---- Whole files and paths. ---- */
    int32_t (*copy)(const char* source, const char* destination, int32_t fail_if_exists);
    /* Both paths of this kind. */
    int32_t (*rename)(const char* old_path, const char* new_path);
    /* True when anything answers to the name. */
    int32_t (*name_taken)(const char* path);
    int32_t (*path_is_valid)(const char* path, int32_t flag);
    int32_t (*check_overflow)(const char* path, uint8_t flag, int64_t size, char* error_text,
                              int32_t* error_length);
    int32_t (*dir_check_overflow)(const char* path, int64_t size);
    int32_t (*disk_info)(const char* path, uint64_t* total, uint64_t* free_bytes);
} os_file_methods;

extern const os_file_methods os_file_local_methods;
extern const os_file_methods os_file_asm_methods;
extern const os_file_methods os_file_dfs_methods;

/* The hfs read of the kinds without one of their own: a plain read, 0 or
   OS_FILE_COPY_CODE_READ. */
int32_t os_file_read_hfs_plain(os_file_handle handle, uint64_t offset, void* buffer,
                               uint32_t length);

/* The one choice of a table: by path ('+' storage server, "$/" DFS, else
   local), by handle (-1 and other local descriptors local), by the two
   paths of a copy (the storage server when either is one, then the DFS),
   and by listing handle. */
const os_file_methods* os_file_methods_of_path(const char* path);
const os_file_methods* os_file_methods_of_handle(os_file_handle handle);
const os_file_methods* os_file_methods_of_paths(const char* first, const char* second);
const os_file_methods* os_file_methods_of_listing(void* listing);

ZQ_END_DECLS

#endif
