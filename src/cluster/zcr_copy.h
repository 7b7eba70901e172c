/* The version-3 cluster registry on one to five ZCRV disk copies: finding
   the copies of the newest set in the host's folders, checking that they
   agree and where the registry's file lies, opening (or falling back to a
   version-1 disk), and the quorum load, the flush and the readers and
   writers that every cluster service calls. */
#ifndef ZIZ_CLUSTER_ZCR_COPY_H
#define ZIZ_CLUSTER_ZCR_COPY_H

#include <stdint.h>

#include "cluster/zcr_area.h"
#include "os/file_base.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZCR3_VERSION 12289
#define ZCR3_MAX_COPIES 5
#define ZCR3_LOAD_TIMEOUT_MS 60000u
#define ZCR3_OLD_DISK 100

/* Load kinds: any good copy, by group timestamp, by endpoint timestamp. */
#define ZCR3_LOAD_PLAIN 0
#define ZCR3_LOAD_GROUP 1
#define ZCR3_LOAD_EP 2

typedef struct zcr3_slot {
    char path[257];
    os_file_handle handle;
    uint64_t offset;
    int16_t idx;
} zcr3_slot;

typedef struct zcr3_sys {
    os_mutex2 mutex;
    void* area_raw;
    uint8_t* area;
    uint32_t version;
    uint32_t generation;
    zcr3_slot slots[ZCR3_MAX_COPIES];
    uint16_t n_copy;
    uint16_t n_group;
    uint16_t own_group;
    uint16_t value;
    uint32_t au_size;
    uint32_t cmd_flag;
    uint32_t load_timeout;
    int32_t opened;
    uint16_t mode;
    /* Serialises the disk work (loads into the area, flushes) and the copy
       slots' handles apart from the mutex, which the readers of the area in
       memory take: taken first, never while the mutex is held. */
    os_mutex2 io_mutex;
} zcr3_sys;

extern zcr3_sys global_zcr3_sys;

int32_t zcr3_sys_init(void* ctx, const char* path, uint16_t type, uint16_t value, char* msg, int32_t* msg_len);
void zcr3_sys_destroy(void* ctx);
int32_t zcr3_dll_load_disks(const char* list, os_file_handle* handles, char (*paths)[257], uint16_t* found,
                            uint16_t* n_copy, uint32_t* generation);
int32_t zcr3_dll_load_disk(const char* path, uint32_t* best_magic, uint32_t* best_generation,
                           os_file_handle* handles, char (*paths)[257], uint16_t* n_copy);
int32_t zcr3_check_multipath_validate(const char* list);
int32_t zcr3_zcrv_check_and_get(uint16_t n, const os_file_handle* handles, uint64_t* offsets, uint16_t* idx,
                                uint32_t* generation, uint32_t* version, uint32_t* au_size, int32_t compare,
                                uint16_t* chosen);
int32_t zcr3_old_zcr_check_and_get(const uint8_t* head, uint64_t* offset, uint32_t* version);
uint64_t zcr3_get_old_disk_offset(uint32_t version);
int32_t zcr3_check_chksum(const void* buffer, uint32_t n);
int32_t zcr3_read_xdesc_on_disk(os_file_handle handle, uint32_t x, uint8_t* buffer, uint8_t** descriptor,
                                uint32_t au_size);
int32_t zcr3_sys_mod_disk(int32_t remove, const char* path, uint16_t* before, uint16_t* after);
os_file_handle zcr3_sys_reopen_disk(const char* path);
void zcr3_sys_close_handle(int16_t idx);
void zcr3_dll_get_disk_path(uint16_t* count, char (*paths)[257]);
uint32_t zcr3_sys_get_ver(void);
int64_t zcr3_sys_get_zcr_offset(void);
uint16_t zcr3_get_zcr_mode(void);
void zcr3_set_zcr_mode(uint16_t mode);
void zcr3_sys_set_cmd_flag(uint32_t flag);
int32_t zcr3_path_cmp(const char* a, const char* b);
/* Marks hung copies of the voting disk's table failed and hands failed
   ones, opened again and checked, back to their slots; their paths go to
   out_paths (257 bytes each, up to 5) when given. The count reattached. */
int32_t zcr3_zcrv_disk_auto_open(char (*out_paths)[257]);
/* 1 when the path is a ZCRV copy (a raw device or a file of 32 MiB or
   more whose head names the registry's disk type and magic), with its
   set magic and copy count. */
int32_t zcr3_dll_is_zcrv_asmdisk(const char* path, uint32_t* out_magic, uint16_t* out_copies);

int32_t zcr3_load_from_disk(void* buffer, uint32_t offset, uint32_t length, int32_t kind);
int32_t zcr3_load_from_disk_low(void* buffer, uint32_t offset, uint32_t length, int32_t kind, uint8_t** bufs);
void zcr3_flush_to_disk(uint32_t offset, uint32_t length);

int32_t zcr3_dll_get_hdr_info(zcr_hdr_info* info);
int32_t zcr3_dll_get_vtd_path(char* out);
int32_t zcr3_dll_get_grp_info(uint16_t g, zcr_grp_info* info);
int32_t zcr3_dll_get_grp_info_ex(uint16_t g, zcr_grp_info* info, int32_t reload);
int32_t zcr3_dll_set_grp_info(uint16_t g, zcr_grp_info* info);
int32_t zcr3_dll_get_ep_info_by_type(uint16_t type, uint16_t slot, zcr_ep_info* info);
int32_t zcr3_dll_get_ep_info_by_type_ex(uint16_t type, uint16_t slot, zcr_ep_info* info, int32_t reload);
int32_t zcr3_dll_group_get_ok_ep_arr_ex(uint16_t g, uint8_t* n_ep, uint8_t* n_ok, uint8_t* ok_arr,
                                        uint8_t* ep_arr, uint8_t* map, int32_t reload);
int32_t zcr3_dll_group_get_ok_ep_arr(uint16_t g, uint8_t* n_ok, uint8_t* ok_arr, uint8_t* map);
int32_t zcr3_dll_group_get_err_ep_arr(uint16_t g, uint8_t* n_err, uint8_t* err_arr, uint8_t* map);
int32_t zcr3_dll_group_append_err_ep(uint16_t g, uint8_t position);
int32_t zcr3_dll_group_remove_err_ep(uint16_t g, uint8_t position);
int32_t zcr3_dll_group_err_ep_clear(uint16_t g);
uint16_t zcr3_dll_find_group_seqno(uint16_t type, uint8_t seqno);
int32_t zcr3_dll_get_group_seq_by_type(uint16_t type, const char* name, uint16_t* slot, uint16_t* seqno,
                                       int32_t* group);
int32_t zcr3_dll_get_group_seq_by_name(const char* name, int32_t* group);
int32_t zcr3_dll_get_ep_info_by_name(uint16_t type, const char* name, zcr_ep_info* info);
uint16_t zcr3_dll_get_n_group(uint16_t type);
uint32_t zcr3_dll_get_disk_err_cnt(uint16_t g);
int32_t zcr3_dll_get_version(void);
uint8_t zcr3_dll_get_ep_seqno_by_zcr_seqno(uint8_t position, const uint8_t* arr);

ZQ_END_DECLS

#ifdef __cplusplus
namespace zcr {
/* The copies' state, as the sources of the copy set reach it. */
inline zcr3_sys& S() { return global_zcr3_sys; }
/* True while the registry runs on ZCRV copies rather than a version-1 disk. */
inline bool on_copies() { return global_zcr3_sys.opened != 0 && global_zcr3_sys.version >= ZCR3_VERSION; }
/* The registry's disk work held for a scope (or not, when take is false). */
struct DiskLock {
    explicit DiskLock(bool take = true) : taken(take)
    {
        if (taken)
            os_mutex2_enter(&global_zcr3_sys.io_mutex);
    }
    ~DiskLock()
    {
        if (taken)
            os_mutex2_exit(&global_zcr3_sys.io_mutex);
    }
    DiskLock(const DiskLock&) = delete;
    DiskLock& operator=(const DiskLock&) = delete;
    bool taken;
};
}  // namespace zcr
#endif

#endif
