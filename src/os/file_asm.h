/*
 * The storage-server back-end of the file layer: the slots a host registers
 * for its storage-server client, the one connection with its start and stop,
 * and the entry points that reach the slots directly. Its table of file
 * operations (file_methods.h) is the only way the other modules reach it.
 */
#ifndef ZIZ_OS_FILE_ASM_H
#define ZIZ_OS_FILE_ASM_H

#include <stddef.h>
#include <stdint.h>

#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

/* Gives the library access to a storage server through function pointers that the host supplies. A
   slot must be registered before anything calls through it: os_asm_fun_reg takes the 48 general
   ones, os_asm3_fun_reg the five of version 3. The slots, the interface version and the connection
   are shared by the whole process, so entry points that name no connection depend on that state.
   Slots answer with an int32_t code where they have one, and many also take an error-text buffer.
   Records the server fills are plain bytes read at fixed offsets, and the connection record's
   offsets depend on the interface version. */
ZQ_BEGIN_DECLS

/* Interface versions above this one are the version-3 storage-server
   interface. */
#define OS_ASM_SYS_VERSION_3_BASE 0x3000u

/* Error-text buffer of every storage-server call: the text and its length.
   On entry the length holds the most characters the back-end may write
   (size - 1); the back-end stores the length of what it wrote. */
#define OS_ASM_ERR_BUF_SIZE 512

typedef struct os_asm_err_buf {
    /* One byte larger than the 511 characters a back-end may write, which leaves text[511] for a
       terminating zero when a message uses the full capacity. */
    char text[OS_ASM_ERR_BUF_SIZE];
    /* Input and output at once, so it has to be reset before the buffer serves another call. After
       a message of 20 characters it holds 20, and a second call without os_asm_err_buf_init would
       be told that it may write only 20 characters. */
    uint32_t len;
} os_asm_err_buf;

/* Empties the text and sets the length to the capacity. */
static inline void os_asm_err_buf_init(os_asm_err_buf* err)
{
    /* Clearing the first byte is enough to make the text an empty string; the other 511 bytes keep
       whatever they held. */
    err->text[0] = '\0';
    /* Until a call has stored a length, this 511 is a capacity and not the size of a message.
       Printing len characters straight after the reset would run into the uncleared bytes. */
    err->len = OS_ASM_ERR_BUF_SIZE - 1;
}

/* Lost storage-server connection. */
#define OS_ASM_CODE_CONN_LOST1 (-6007)
/* A test for a lost connection has to compare with both values. They are not a range: a check such
   as code <= -6007 would also take in -7017 and -11003, which mean other things. */
#define OS_ASM_CODE_CONN_LOST2 (-6010)
/* Answer of os_asm_env_init when a non-local storage server refuses. */
#define OS_ASM_CODE_NONLOCAL (-11047)
/* Storage-server connect codes that mean "not the local server". */
#define OS_ASM_CODE_CONNECT_REFUSED1 (-200)
/* Both connect codes differ from OS_ASM_CODE_NONLOCAL, so code that looks at the answer of the
   connect slot and code that looks at the answer of os_asm_env_init must test different values. */
#define OS_ASM_CODE_CONNECT_REFUSED2 (-7017)
/* Storage-server disk space exhausted. */
#define OS_ASM_CODE_NO_SPACE (-11003)

/* Records that the storage server fills: the byte offsets the library reads,
   and the sizes of the buffers the library hands over (at least as large as
   the back-end writes, for both interface versions). */
#define OS_ASM_CON_PORT_OFF_V2 190         /* u16 server port */
/* Follows the two-byte port directly (190 + 2 = 192). The longest host text with its terminator
   takes 257 bytes and ends before offset 449, well short of the next field used, at 1538. */
#define OS_ASM_CON_HOST_OFF_V2 192         /* server host text */
#define OS_ASM_CON_COMM_PORT_OFF_V2 1538   /* u16 communication port */
/* The flag covers four bytes, 2584 to 2587, so it has to be read as a whole u32 and not as a
   single byte. */
#define OS_ASM_CON_CONNECTED_OFF_V2 2584   /* u32 connected flag */
#define OS_ASM_CON_MODE_BYTE_OFF_V2 2968   /* the library writes 2 here */
/* The highest field used in either layout: it ends at 2980 + 4 = 2984, which fits in the 4096
   bytes of OS_ASM_CON_REC_SIZE. A new field at a higher offset has to be checked against that
   size. */
#define OS_ASM_CON_VALUE_OFF_V2 2980       /* the library writes a u32 here */
/* Each version-3 offset is its version-2 counterpart plus 112: 190 becomes 302, 192 becomes 304,
   1538 becomes 1650 and 2584 becomes 2696. Choosing the wrong set gives no error, only unrelated
   bytes, so the version must be known before the record is read. The two fields that the library
   writes have an offset for version 2 only. */
#define OS_ASM_CON_PORT_OFF_V3 302
#define OS_ASM_CON_HOST_OFF_V3 304
#define OS_ASM_CON_COMM_PORT_OFF_V3 1650
#define OS_ASM_CON_CONNECTED_OFF_V3 2696
#define OS_ASM_CON_REC_SIZE 4096
/* The host text of the connection record: at most 256 characters. */
#define OS_ASM_HOST_TEXT_SIZE 257

/* A byte count, to be added to a byte pointer. Added to a uint64_t pointer, 520 would mean byte
   4160, far past the 1024-byte record. */
#define OS_ASM_INFO_SIZE_OFF 520           /* u64 file size */
#define OS_ASM_INFO_REC_SIZE 1024
/* The sign matters when the byte is widened: 0xFF reads as -1, not as 255. Plain char may be
   unsigned on some platforms, so the read needs an explicitly signed type. */
#define OS_ASM_ATTR_KIND_OFF 4             /* signed byte: 1 file, 2 directory */
/* Belongs to the attribute record, which is fetched by path, and not to the info record, which is
   fetched by handle and holds the file size. The two creation time values lie back to back in
   bytes 528 to 543. */
#define OS_ASM_ATTR_CTIME1_OFF 528         /* u64 creation time values */
#define OS_ASM_ATTR_CTIME2_OFF 536
#define OS_ASM_ATTR_REC_SIZE 1024
#define OS_ASM_DIR_ENTRY_KIND_OFF 4        /* signed byte: 1 file, 2 directory */
/* Comes right after the kind byte, so the name starts at an odd address in an aligned buffer,
   which is harmless for characters. It leaves 1024 - 5 = 1019 bytes for the name and its
   terminator. */
#define OS_ASM_DIR_ENTRY_NAME_OFF 5        /* name text */
#define OS_ASM_DIR_ENTRY_SIZE 1024         /* enough for both versions */
/* Serves both the attribute record and the directory entry, since each keeps its kind at offset 4.
   The byte can hold other values too, so "not a file" does not prove "a directory". */
#define OS_ASM_KIND_FILE 1
#define OS_ASM_KIND_DIR 2

/* ---- Storage-server slots: con is the connection, err/err_len the
   error-text buffer; a negative answer is a failure code. ---- */
typedef void (*os_asm_sys_deinit_fn)(void);
/* The initialisation function handed to os_asm_env_init (and slot 2). */
typedef int32_t (*os_asm_sys_init_fn)(char* err, uint32_t* err_len, int32_t connect_mode,
                                      uint32_t init_value);
/* The connection comes back through con_field, which is the address of the caller's pointer; the
   return value carries only the code. */
typedef int32_t (*os_asm_alloc_con_fn)(void** con_field, char* err, uint32_t* err_len);
/* Takes the connection itself, not the address of the caller's pointer. That pointer therefore
   still holds the old value after the call, and its owner has to clear it or stop using it. */
typedef void (*os_asm_free_con_fn)(void* con);
/* Has two results: the return code tells whether the connect worked, and is_local is filled in
   separately. The port is 16 bits wide, so a wider value is cut silently: 65537 would arrive as 1. */
typedef int32_t (*os_asm_connect_fn)(void* con, const char* user, const char* password,
                                     const char* host, uint16_t port, int32_t* is_local,
                                     char* err, uint32_t* err_len);
/* The handle of the new file comes back through handle and has the int32_t type that the read,
   write, extend and close slots take. init_flag, placement and copies are neighbouring integers of
   32, 16 and 8 bits, so exchanged arguments still compile, and 256 given as copies would arrive as
   0. */
typedef int32_t (*os_asm_file_create_fn)(void* con, int32_t one, const char* path,
                                         uint64_t size, int32_t* handle, uint32_t init_flag,
                                         uint16_t placement, uint8_t copies, char* err,
                                         uint32_t* err_len);
typedef int32_t (*os_asm_file_open_fn)(void* con, const char* path, int32_t* handle, char* err,
                                       uint32_t* err_len);
/* Has no error-text buffer, so the return code is all a caller can report about a failed close. */
typedef int32_t (*os_asm_file_close_fn)(void* con, int32_t handle);
/* The range is given as a start and a length, not as a new total size. Growing a file from 1 MiB
   to 3 MiB is offset 1048576 with length 2097152. */
typedef int32_t (*os_asm_file_extend_fn)(void* con, int32_t handle, uint64_t offset,
                                         uint64_t length, uint32_t option, char* err,
                                         uint32_t* err_len);
/* context comes before con, and both are void*, so the compiler accepts them in the wrong order.
   The length is 32 bits wide, so a single call covers less than 4 GiB, while the offset is 64 bits
   wide. */
typedef int32_t (*os_asm_file_read_by_offset_fn)(void* context, void* con, int32_t handle,
                                                 uint64_t offset, void* buffer,
                                                 uint32_t length, char* err,
                                                 uint32_t* err_len);
typedef int32_t (*os_asm_file_write_by_offset_fn)(void* context, void* con, int32_t handle,
                                                  uint64_t offset, const void* buffer,
                                                  uint32_t length, char* err,
                                                  uint32_t* err_len);
typedef int32_t (*os_asm_file_data_init_fn)(void* con, int32_t handle, uint64_t offset,
                                            uint64_t length, char* err, uint32_t* err_len);
/* Takes no context argument, so con comes first here. Moving a call from the other read slot to
   this one means dropping the first argument, not only changing the name. */
typedef int32_t (*os_asm_file_read_by_offset_normal_fn)(void* con, int32_t handle,
                                                        uint64_t offset, void* buffer,
                                                        uint32_t length, char* err,
                                                        uint32_t* err_len);
typedef int32_t (*os_asm_file_write_by_offset_normal_fn)(void* con, int32_t handle,
                                                         uint64_t offset, const void* buffer,
                                                         uint32_t length, char* err,
                                                         uint32_t* err_len);
/* io_task and reserved are passed as NULL and 0 by the library. */
typedef int32_t (*os_asm_file_async_read_by_offset_fn)(void* context, void* con, int32_t handle,
                                                       void* io_task, uint64_t offset,
                                                       void* buffer, uint32_t length,
                                                       uint32_t* done, uint32_t reserved,
                                                       uint32_t flag, int32_t* last_errno,
                                                       char* err, uint32_t* err_len);
/* Has twelve parameters against thirteen for the asynchronous read, which takes an extra flag
   between reserved and last_errno. An argument list copied from the read has to lose that flag. */
typedef int32_t (*os_asm_file_async_write_by_offset_fn)(void* context, void* con,
                                                        int32_t handle, void* io_task,
                                                        uint64_t offset, const void* buffer,
                                                        uint32_t length, uint32_t* done,
                                                        uint32_t reserved, int32_t* last_errno,
                                                        char* err, uint32_t* err_len);
/* The delete, directory delete, asmdisk test and file existence types have the same signature, so
   the compiler cannot tell a destructive slot from a query. */
typedef int32_t (*os_asm_file_delete_fn)(void* con, const char* path, char* err,
                                         uint32_t* err_len);
/* The length wanted goes in by value, while out_word is a separate result, so a caller has to
   supply storage for it. */
typedef int32_t (*os_asm_file_trunc_fn)(void* con, int32_t handle, uint64_t length,
                                        uint64_t* out_word, char* err, uint32_t* err_len);
/* The overflow answer is delivered through answer. The return value is only the code of the call,
   so the two must be tested separately, the code first. */
typedef int32_t (*os_asm_file_check_overflow_fn)(void* con, const char* path, uint8_t flag,
                                                 uint64_t size, uint32_t* answer, char* err,
                                                 uint32_t* err_len);
/* info is a bare pointer without a size, so the slot cannot notice a short buffer. Callers have to
   provide OS_ASM_INFO_REC_SIZE bytes, not just the 528 that reach the end of the size field. */
typedef int32_t (*os_asm_file_get_info_fn)(void* con, int32_t handle, void* info, char* err,
                                           uint32_t* err_len);
/* Source comes before destination. Both are const char*, so exchanged arguments compile and would
   copy in the opposite direction. */
typedef int32_t (*os_asm_file_copy_fn)(void* con, const char* source, const char* destination,
                                       int32_t fail_if_exists, char* err, uint32_t* err_len);
typedef int32_t (*os_asm_file_rename_fn)(void* con, const char* old_path, const char* new_path,
                                         char* err, uint32_t* err_len);
typedef int32_t (*os_asm_dir_delete_fn)(void* con, const char* path, char* err,
                                        uint32_t* err_len);
typedef int32_t (*os_asm_dir_create_fn)(void* con, int32_t one, const char* path, char* err,
                                        uint32_t* err_len);
/* Gives three results besides the code: the listing handle, the entry and found. The code and
   found are separate answers, so a caller has to look at both before it reads the entry. The entry
   buffer needs OS_ASM_DIR_ENTRY_SIZE bytes, as no size is passed. */
typedef int32_t (*os_asm_dir_get_first_fn)(void* con, const char* path, const char* suffix,
                                           void** dhandle, void* entry, uint32_t* found,
                                           char* err, uint32_t* err_len);
/* The handle does not replace the search terms: path and suffix are passed again on each step.
   Here dhandle goes in by value, whereas the first call takes its address; both forms can convert
   to void*, so a stray & would compile. */
typedef int32_t (*os_asm_dir_get_next_fn)(void* con, void* dhandle, const char* path,
                                          const char* suffix, void* entry, uint32_t* found,
                                          char* err, uint32_t* err_len);
/* Returns nothing, so a caller has no code to test here and the error-text buffer is the only
   place where the call can report something. */
typedef void (*os_asm_dir_close_fn)(void* con, void* dhandle, char* err, uint32_t* err_len);
typedef int32_t (*os_asm_dhandle_check_fn)(void* dhandle);
/* Works from a path, so no file has to be open. attr carries no size and needs
   OS_ASM_ATTR_REC_SIZE bytes. */
typedef int32_t (*os_asm_file_attributes_get_fn)(void* con, const char* path, void* attr,
                                                 char* err, uint32_t* err_len);
typedef int32_t (*os_asm_path_is_asmdisk_fn)(void* con, const char* path, char* err,
                                             uint32_t* err_len);
typedef int32_t (*os_asm_file_is_exist_fn)(void* con, const char* path, char* err,
                                           uint32_t* err_len);
typedef int32_t (*os_asm_file_flush_fn)(void* con, int32_t handle, char* err,
                                        uint32_t* err_len);
typedef int32_t (*os_asm_conn_check_fn)(void* con, char* err, uint32_t* err_len);
/* Takes neither a connection nor an error-text buffer, so the signature itself asks for nothing
   but the path. */
typedef int32_t (*os_asm_path_is_valid_fn)(const char* path);
/* The library passes NULL, the two extension units, four words, 0, 0. */
typedef int32_t (*os_get_asmapi_sys_info_fn)(void* reserved, int32_t* ext_unit22,
                                             int32_t* ext_unit21, uint32_t* word1,
                                             uint32_t* word2, uint32_t* word3, uint32_t* word4,
                                             uint32_t zero1, uint32_t zero2, char* err,
                                             uint32_t* err_len);
/* One of the slots without an error-text buffer: apart from the two byte counts, the code is all
   that comes back. */
typedef int32_t (*os_asm_disk_info_fn)(void* con, const char* path, uint64_t* total,
                                       uint64_t* free_bytes);
typedef int32_t (*os_asm_get_n_group_fn)(void* con, uint16_t* n_group, char* err,
                                         uint32_t* err_len);
/* Both the capacity and the count returned in n_ids are 16 bits wide, so one call deals with at
   most 65535 ids. The ids are uint16_t as well. */
typedef int32_t (*os_asm_get_group_id_arr_fn)(void* con, uint16_t* ids, uint16_t capacity,
                                              uint16_t* n_ids, char* err, uint32_t* err_len);
typedef int32_t (*os_asm_get_group_info_by_id_fn)(void* con, uint16_t group_id, void* info,
                                                  char* err, uint32_t* err_len);
typedef int32_t (*os_asm_get_file_num_by_group_fn)(void* con, uint16_t group_id,
                                                   uint32_t* n_files, char* err,
                                                   uint32_t* err_len);
typedef int32_t (*os_asm_get_disk_id_arr_by_group_fn)(void* con, uint16_t group_id,
                                                      uint16_t* ids, uint16_t capacity,
                                                      uint16_t* n_ids, char* err,
                                                      uint32_t* err_len);
/* Twenty arguments; the version adapter os_zqasm_get_disk_info maps the
   caller's twenty-one onto them. */
typedef int32_t (*os_asm_get_disk_info_fn)(void* con, uint16_t group_id, char* disk_name,
                                           char* disk_path, uint16_t disk_id,
                                           uint64_t* disk_size, uint16_t a7, uint8_t* status,
                                           uint16_t a9, char* status_text, uint16_t a11,
                                           uint32_t* au_size, uint32_t* v13,
                                           uint64_t* free_size, uint64_t* used_size,
                                           uint32_t* v17, uint32_t* v18, void* extra,
                                           char* err, uint32_t* err_len);
/* The paths are written into one character block and not into an array of pointers. slot_size and
   capacity have the same type, so exchanging them compiles without a warning. */
typedef int32_t (*os_asm_get_unused_disk_info_fn)(void* con, char* paths, uint32_t slot_size,
                                                  uint32_t capacity, uint32_t* n_disks,
                                                  char* err, uint32_t* err_len);
typedef int32_t (*os_asm_get_unused_disk_cnt_fn)(void* con, uint32_t* count, char* err,
                                                 uint32_t* err_len);
/* File ids, their capacity and their count are 32 bits wide, unlike the 16-bit group and disk ids.
   An array sized for uint16_t elements would be half as large as needed. */
typedef int32_t (*os_asm_get_file_id_arr_by_group_fn)(void* con, uint16_t group_id,
                                                      uint32_t* ids, uint32_t capacity,
                                                      uint32_t* n_ids, char* err,
                                                      uint32_t* err_len);
/* Like the read by offset, with copy_no added between handle and offset. It is a uint8_t, so
   larger numbers wrap: 256 would select the same copy as 0. */
typedef int32_t (*os_asm_file_nth_copy_read_by_offset_fn)(void* context, void* con,
                                                          int32_t handle, uint8_t copy_no,
                                                          uint64_t offset, void* buffer,
                                                          uint32_t length, char* err,
                                                          uint32_t* err_len);
typedef int32_t (*os_asm_get_asmmal_ini_fn)(void* con, void* ini, char* err, uint32_t* err_len);
typedef int32_t (*os_asm_get_asmmal_sys_fn)(void* con, void* sys, char* err, uint32_t* err_len);

/* The 48 storage-server slots, in registration order. */
extern os_asm_sys_deinit_fn os_asm_sys_deinit;                                  /* 1 */
/* Has the same type as init_v2 and init_v3 of os_asm_env_init, which receives its two candidates
   as arguments. */
extern os_asm_sys_init_fn os_asm_sys_init;                                      /* 2 */
/* This and the other slots are variables that hold function pointers, although a call through one
   looks like an ordinary function call. Calling through a null slot is undefined behaviour, so
   registration has to come before use. */
extern os_asm_alloc_con_fn os_asm_alloc_con;                                    /* 3 */
extern os_asm_free_con_fn os_asm_free_con;                                      /* 4 */
extern os_asm_connect_fn os_asm_connect;                                        /* 5 */
extern os_asm_file_create_fn os_asm_file_create;                                /* 6 */
extern os_asm_file_open_fn os_asm_file_open;                                    /* 7 */
extern os_asm_file_close_fn os_asm_file_close;                                  /* 8 */
extern os_asm_file_extend_fn os_asm_file_extend;                                /* 9 */
extern os_asm_file_read_by_offset_fn os_asm_file_read_by_offset;                /* 10 */
extern os_asm_file_write_by_offset_fn os_asm_file_write_by_offset;              /* 11 */
extern os_asm_file_data_init_fn os_asm_file_data_init;                          /* 12 */
extern os_asm_file_read_by_offset_normal_fn os_asm_file_read_by_offset_normal;  /* 13 */
extern os_asm_file_write_by_offset_normal_fn os_asm_file_write_by_offset_normal;/* 14 */
extern os_asm_file_async_read_by_offset_fn os_asm_file_async_read_by_offset;    /* 15 */
extern os_asm_file_async_write_by_offset_fn os_asm_file_async_write_by_offset;  /* 16 */
/* Slots 17, 23, 30 and 31 have identical types. If the host swaps two of them in os_asm_fun_reg it
   still compiles, and an existence test could end up calling a delete, so the order of the
   arguments is the only protection. */
extern os_asm_file_delete_fn os_asm_file_delete;                                /* 17 */
extern os_asm_file_trunc_fn os_asm_file_trunc;                                  /* 18 */
extern os_asm_file_check_overflow_fn os_asm_file_check_overflow;                /* 19 */
extern os_asm_file_get_info_fn os_asm_file_get_info;                            /* 20 */
extern os_asm_file_copy_fn os_asm_file_copy;                                    /* 21 */
extern os_asm_file_rename_fn os_asm_file_rename;                                /* 22 */
extern os_asm_dir_delete_fn os_asm_dir_delete;                                  /* 23 */
extern os_asm_dir_create_fn os_asm_dir_create;                                  /* 24 */
extern os_asm_dir_get_first_fn os_asm_dir_get_first;                            /* 25 */
extern os_asm_dir_get_next_fn os_asm_dir_get_next;                              /* 26 */
extern os_asm_dir_close_fn os_asm_dir_close;                                    /* 27 */
extern os_asm_dhandle_check_fn os_asm_dhandle_check;                            /* 28 */
extern os_asm_file_attributes_get_fn os_asm_file_attributes_get;                /* 29 */
extern os_asm_path_is_asmdisk_fn os_asm_path_is_asmdisk;                        /* 30 */
extern os_asm_file_is_exist_fn os_asm_file_is_exist;                            /* 31 */
extern os_asm_file_flush_fn os_asm_file_flush;                                  /* 32 */
extern os_asm_conn_check_fn os_asm_conn_check;                                  /* 33 */
extern os_asm_path_is_valid_fn os_asm_path_is_valid;                            /* 34 */
extern os_get_asmapi_sys_info_fn os_get_asmapi_sys_info;                        /* 35 */
extern os_asm_disk_info_fn os_asm_disk_info;                                    /* 36 */
extern os_asm_get_n_group_fn os_asm_get_n_group;                                /* 37 */
extern os_asm_get_group_id_arr_fn os_asm_get_group_id_arr;                      /* 38 */
extern os_asm_get_group_info_by_id_fn os_asm_get_group_info_by_id;              /* 39 */
extern os_asm_get_file_num_by_group_fn os_asm_get_file_num_by_group;            /* 40 */
extern os_asm_get_disk_id_arr_by_group_fn os_asm_get_disk_id_arr_by_group;      /* 41 */
/* The slot has two uint32_t pointers after the status text group where the adapter has three, p12
   to p14. By type, p12 and p13 fit au_size and v13, p15 and p16 fit free_size and used_size, p17
   to p19 fit v17, v18 and extra, and p14 has no place of its own. */
extern os_asm_get_disk_info_fn os_asm_get_disk_info;                            /* 42 */
extern os_asm_get_unused_disk_info_fn os_asm_get_unused_disk_info;              /* 43 */
extern os_asm_get_unused_disk_cnt_fn os_asm_get_unused_disk_cnt;                /* 44 */
extern os_asm_get_file_id_arr_by_group_fn os_asm_get_file_id_arr_by_group;      /* 45 */
extern os_asm_file_nth_copy_read_by_offset_fn os_asm_file_nth_copy_read_by_offset; /* 46 */
extern os_asm_get_asmmal_ini_fn os_asm_get_asmmal_ini;                          /* 47 */
/* Slots 47 and 48 also share one signature, and both take their output as void*, so neither a
   swapped registration nor a wrong output buffer is caught at compile time. */
extern os_asm_get_asmmal_sys_fn os_asm_get_asmmal_sys;                          /* 48 */

/* ---- Version-3 storage-server slots. ---- */
typedef int32_t (*os_asm_file_au_repair_fn)(const char* path, void* con, uint32_t a,
                                            uint32_t b, char* err, int32_t* code);
/* The number of copies is a signed 16-bit value, unlike the uint8_t used when a file is created,
   so the two need a conversion. There is no error-text buffer. */
typedef int32_t (*os_asm_get_file_n_copy_fn)(void* con, int32_t handle, int16_t* copies,
                                             uint8_t* flag);
/* Takes the path first and the connection second, the reverse of the general slots. Both convert
   to the pointer types involved only in part, so keep the order in mind when copying an argument
   list. */
typedef int32_t (*os_asm_get_au_rbl_history_fn)(const char* path, void* con, uint32_t a,
                                                void* history, uint32_t capacity,
                                                uint32_t* count);
typedef void* (*os_asm_io_tsk_create_fn)(void);
typedef void (*os_asm_io_tsk_free_real_fn)(void* task);

/* The last argument is an int32_t code and not the uint32_t length of the general slots, so the
   len field of os_asm_err_buf does not belong here. */
extern os_asm_file_au_repair_fn os_asm_file_au_repair;
extern os_asm_get_file_n_copy_fn os_asm_get_file_n_copy;
extern os_asm_get_au_rbl_history_fn os_asm_get_au_rbl_history;
extern os_asm_io_tsk_create_fn os_asm_io_tsk_create;
/* Takes the pointer that os_asm_io_tsk_create returns. It has the same type as os_asm_free_con, so
   the compiler will not object if a task is handed to the wrong one. */
extern os_asm_io_tsk_free_real_fn os_asm_io_tsk_free_real;

/* Host value set by os_buf_check_fun_reg; non-NULL makes each I/O thread
   create storage-server I/O tasks. */
extern void* os_buf4_check_code;

/* Storage-server interface version. */
extern uint32_t os_asm_sys_version;

/* ---- Registration. ---- */
void os_asm_fun_reg(
    os_asm_sys_deinit_fn f1, os_asm_sys_init_fn f2, os_asm_alloc_con_fn f3,
    os_asm_free_con_fn f4, os_asm_connect_fn f5, os_asm_file_create_fn f6,
    os_asm_file_open_fn f7, os_asm_file_close_fn f8, os_asm_file_extend_fn f9,
    os_asm_file_read_by_offset_fn f10, os_asm_file_write_by_offset_fn f11,
    os_asm_file_data_init_fn f12, os_asm_file_read_by_offset_normal_fn f13,
    os_asm_file_write_by_offset_normal_fn f14, os_asm_file_async_read_by_offset_fn f15,
    os_asm_file_async_write_by_offset_fn f16, os_asm_file_delete_fn f17,
    os_asm_file_trunc_fn f18, os_asm_file_check_overflow_fn f19, os_asm_file_get_info_fn f20,
    os_asm_file_copy_fn f21, os_asm_file_rename_fn f22, os_asm_dir_delete_fn f23,
    os_asm_dir_create_fn f24, os_asm_dir_get_first_fn f25, os_asm_dir_get_next_fn f26,
    os_asm_dir_close_fn f27, os_asm_dhandle_check_fn f28, os_asm_file_attributes_get_fn f29,
    os_asm_path_is_asmdisk_fn f30, os_asm_file_is_exist_fn f31, os_asm_file_flush_fn f32,
    os_asm_conn_check_fn f33, os_asm_path_is_valid_fn f34, os_get_asmapi_sys_info_fn f35,
    os_asm_disk_info_fn f36, os_asm_get_n_group_fn f37, os_asm_get_group_id_arr_fn f38,
    os_asm_get_group_info_by_id_fn f39, os_asm_get_file_num_by_group_fn f40,
    os_asm_get_disk_id_arr_by_group_fn f41, os_asm_get_disk_info_fn f42,
    os_asm_get_unused_disk_info_fn f43, os_asm_get_unused_disk_cnt_fn f44,
    os_asm_get_file_id_arr_by_group_fn f45, os_asm_file_nth_copy_read_by_offset_fn f46,
    os_asm_get_asmmal_ini_fn f47, os_asm_get_asmmal_sys_fn f48);

/* Separate from os_asm_fun_reg, so filling the 48 general slots does not fill these five. A host
   that uses the version-3 operations has to make both calls. */
void os_asm3_fun_reg(os_asm_file_au_repair_fn f1, os_asm_get_file_n_copy_fn f2,
                     os_asm_get_au_rbl_history_fn f3, os_asm_io_tsk_create_fn f4,
                     os_asm_io_tsk_free_real_fn f5);

void os_buf_check_fun_reg(void* value);

/* ---- Storage-server connection. ---- */
/* 0 on success, else a negative code. */
int32_t os_asm_env_init(const char* host, uint16_t port, int32_t connect_mode,
                        uint32_t init_value, uint32_t version, uint32_t con_value,
                        os_asm_sys_init_fn init_v2, os_asm_sys_init_fn init_v3, char* err,
                        uint32_t* err_len);
void os_asm_env_deinit(void);
/* Takes a bare void*, so the compiler accepts any object pointer. Since the connection is shared
   by the process, a change here affects every later operation that relies on it. */
void os_asm_conn_set(void* con);
int32_t os_asm_conn_is_null(void);
int32_t os_asm_con_is_local(void);
/* Not the same question as os_asm_conn_is_null: a connection pointer can exist while the server's
   record does not say that it is connected. */
int32_t os_asm_conn_connected(void);
uint32_t os_asm_sys_ver_get(void);
/* The value decides which interface applies, and the boundary is exclusive: 0x3000 still counts as
   the older interface, and 0x3001 is the first version-3 value. Changing it while a connection is
   in use would make the record offsets disagree with the record. */
void os_asm_sys_ver_set(uint32_t version);

/* The user and password of the storage-server login; both default to
   "default". Texts longer than 128 bytes, or NULL, are refused (-1). */
int32_t os_asm_login_set(const char* user, const char* password);

/* The storage-server connection (NULL when absent). */
void* os_asm_con_get(void);
/* Unlike the slot os_asm_path_is_asmdisk, it takes no connection and no error-text buffer, so a
   caller needs only the path. */
int32_t os_file_path_is_asmdisk(const char* path);
/* Returns two separate 64-bit values, as the attribute record holds two at offsets 528 and 536, so
   both pointers need storage of their own. */
int32_t os_asm_get_file_create_time(const char* path, uint64_t* time1, uint64_t* time2);

/* ---- Storage-server information, passed through to the slots. ---- */
int32_t os_zqasm_get_asmmal_ini(void* con, void* ini, char* err, uint32_t* err_len);
/* Takes the connection from the caller, as do its neighbours that have a con parameter, rather
   than leaving it implicit as os_file_path_is_asmdisk does. */
int32_t os_zqasm_get_asmmal_sys(void* con, void* sys, char* err, uint32_t* err_len);
int32_t os_zqasm_get_n_group(void* con, uint16_t* n_group, char* err, uint32_t* err_len);
int32_t os_zqasm_get_group_id_arr(void* con, uint16_t* ids, uint16_t capacity, uint16_t* n_ids,
                                  char* err, uint32_t* err_len);
int32_t os_zqasm_get_group_info_by_id(void* con, uint16_t group_id, void* info, char* err,
                                      uint32_t* err_len);
int32_t os_zqasm_get_file_num_by_group(void* con, uint16_t group_id, uint32_t* n_files,
                                       char* err, uint32_t* err_len);
int32_t os_zqasm_get_disk_id_arr_by_group(void* con, uint16_t group_id, uint16_t* ids,
                                          uint16_t capacity, uint16_t* n_ids, char* err,
                                          uint32_t* err_len);
int32_t os_zqasm_get_unused_disk_info(void* con, char* paths, uint32_t slot_size,
                                      uint32_t capacity, uint32_t* n_disks, char* err,
                                      uint32_t* err_len);
int32_t os_zqasm_get_unused_disk_cnt(void* con, uint32_t* count, char* err, uint32_t* err_len);
int32_t os_zqasm_get_file_id_arr_by_group(void* con, uint16_t group_id, uint32_t* ids,
                                          uint32_t capacity, uint32_t* n_ids, char* err,
                                          uint32_t* err_len);
/* Unit 22 comes before unit 21. Both are int32_t pointers, so reversing them compiles and leaves
   each value in the other's variable. */
int32_t os_zqasm_get_asmapi_sys_info(void* reserved, int32_t* ext_unit22, int32_t* ext_unit21,
                                     uint32_t* word1, uint32_t* word2, uint32_t* word3,
                                     uint32_t* word4, uint32_t zero1, uint32_t zero2, char* err,
                                     uint32_t* err_len);
/* Version adapter over os_asm_get_disk_info (p14 is a u32 like p12 and
   p13); failures answer the slot's code unchanged. */
int32_t os_zqasm_get_disk_info(void* p1, uint16_t p2, char* p3, char* p4, uint16_t p5,
                               uint64_t* p6, uint16_t p7, uint8_t* p8, uint16_t p9, char* p10,
                               uint16_t p11, uint32_t* p12, uint32_t* p13, uint32_t* p14,
                               uint64_t* p15, uint64_t* p16, uint32_t* p17, uint32_t* p18,
                               void* p19, char* p20, uint32_t* p21);

/* ---- Further storage-server operations (version 3). ---- */
/* A version-3 operation without a version, slot or connection: "ASM system
   does not initialized". */
#define OS_ASM3_CODE_NOT_INIT (-11005)
/* Copies of a storage-server file: *copies := 0 and *flag := 1 first;
   local and DFS handles answer 0. */
int32_t os_asm3_get_file_n_copy(os_file_handle handle, int16_t* copies, uint8_t* flag);
/* Callers pass neither a connection nor a buffer for the error text, although the slot behind it
   has parameters for both, so the int32_t answer is the only result they see. */
int32_t os_asm3_file_au_repair(const char* path, uint32_t a, uint32_t b);
int32_t os_asm3_get_au_rbl_history(const char* path, uint32_t a, void* history,
                                   uint32_t capacity, uint32_t* count);

/* Halting page I/O through the asynchronous slots: every failure stops the
   process. Answer 1. */
int32_t os_asm_io_low(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                      uint32_t length, uint32_t flags, uint8_t option);
/* Total and free bytes of the storage server's disks. */
int32_t os_disk_info_asm(const char* path, uint64_t* total, uint64_t* free_bytes);

/* Directory listings (os_dir_get_first_sub_dir and its kin, file_dir.h). */
void* os_dir_get_first_sub_dir_asm(const char* path, char* name);
/* Continues a listing with the handle from os_dir_get_first_sub_dir_asm and needs the path again.
   The code is delivered separately from the return value, so the end of a listing and a failure
   need not be guessed from one number. */
int32_t os_dir_get_next_sub_dir_asm(void* handle, const char* path, char* name, int32_t* code);
/* The name buffer is passed without its size, so the callee cannot check it. A directory entry has
   room for 1019 bytes of name, terminator included, which is a bound to size the buffer by. */
void* os_dir_get_first_file_asm(const char* path, const char* suffix, char* name);
/* Takes the suffix again as well as the path, because the slot for the next entry asks for both on
   each step. */
int32_t os_dir_get_next_file_asm(void* handle, const char* path, const char* suffix,
                                 char* name, int32_t* code);

/* Closes what ZQ_BEGIN_DECLS opened, so new declarations belong above this line. */
ZQ_END_DECLS

#endif
