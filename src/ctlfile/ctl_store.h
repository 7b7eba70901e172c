/* Keeping the control file "zq.ctl" on storage: reading it from any
   back-end (mirror copies of a storage server tried in turn), writing it
   with a safety copy and a read-back check, the dated backups and their
   pruning, and the get/flush/destroy sequence that holds the lock. */
#ifndef ZIZ_CTLFILE_CTL_STORE_H
#define ZIZ_CTLFILE_CTL_STORE_H

#include <stdint.h>

#include "ctlfile/ctl_image.h"
#include "paramfiles/ctl_paths.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Codes of the storage functions. */
#define CTL_CODE_READ_FAILED (-105)
#define CTL_CODE_OPEN_FAILED (-2191)
#define CTL_CODE_WRITE_FAILED (-4548)
#define CTL_CODE_PATH_TOO_LONG (-4552)
#define CTL_CODE_HALT_OPEN (-4546)
/* ctl_collect_bak_files and ctl_del_bak_files_if_necessary: no folder. */
#define CTL_BAK_NO_DIR 100

/* One file of a pruning run, ascending by name. */
typedef struct ctl_bak_file {
    char name[CTL_PATH_MAX + 1];
    struct ctl_bak_file* prev;
    struct ctl_bak_file* next;
} ctl_bak_file;

typedef struct ctl_bak_list {
    uint32_t count;
    ctl_bak_file* first;
    ctl_bak_file* last;
} ctl_bak_list;

int32_t ctl_read_from_file(void* ctx, const char* path, ctl_info** out, int32_t halt_flag);
int32_t ctl_info_get_low(void* ctx, ctl_info** out, int32_t halt_flag);
int32_t ctl_info_get(void* ctx, ctl_info** out);
int32_t ctl_info_get_for_backup(void* ctx, ctl_info** out);
void ctl_info_destory(ctl_info* info);

int32_t ctl_write_to_file(void* ctx, const char* path, const ctl_info* info);
int32_t ctl_info_flush_low(void* ctx, const ctl_info* info);
int32_t ctl_info_flush(void* ctx, const ctl_info* info);
void ctl_set_database_startup_info(uint64_t count, const zqtime* time);
void ctl_get_database_startup_info(uint64_t* count, zqtime* time);

/* buf holds at least 22 bytes. */
void ctl_get_local_time_str(void* ctx, char* buf);
int32_t ctl_backup(void* ctx, const char* path, const char* bak_dir, uint8_t n_copy,
                   const uint8_t* image, uint32_t len);
int32_t ctl_collect_bak_files(void* ctx, const char* dir, ctl_bak_list* list);
void ctl_free_bak_files(ctl_bak_list* list);
int32_t ctl_del_bak_files_if_necessary(void* ctx, const char* dir);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_ctlfile {

/* A zeroed buffer of at least n bytes, 512-aligned and a multiple of 512
   long, as every transfer of these files wants; p is NULL when memory ran
   out. */
struct AlignedBuf {
    uint8_t* p = nullptr;
    explicit AlignedBuf(uint32_t n);
    ~AlignedBuf();
    AlignedBuf(const AlignedBuf&) = delete;
    AlignedBuf& operator=(const AlignedBuf&) = delete;
};

/* Shared with the temporary control file. The first listed path that
   reads, with the list's lock held; CTL_CODE_READ_FAILED and the lock
   released when none does. skip_missing passes over paths without a file. */
int32_t list_get(void* ctx, ctl_sys* sys, ctl_info** out, int32_t halt_flag, bool skip_missing);
/* Writes every listed path, dropping the ones that fail; *written counts
   the successes. The last failure's code, or 0. */
int32_t list_flush(void* ctx, ctl_sys* sys, const ctl_info* info, uint32_t* written);
/* Up to six tries of list_get 500 ms apart, then the orderly stop with
   the text. */
int32_t list_get_retry(void* ctx, ctl_sys* sys, ctl_info** out, bool skip_missing,
                       const char* halt_text);

} // namespace ziz_ctlfile
#endif

#endif
