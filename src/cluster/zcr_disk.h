/* The version-1 cluster registry: one registry disk whose image the
   process keeps in memory. Opening and checking the disk, loading and
   flushing blocks, and the readers and writers of the header, groups,
   endpoints and error-endpoint lists that every cluster service calls. */
#ifndef ZIZ_CLUSTER_ZCR_DISK_H
#define ZIZ_CLUSTER_ZCR_DISK_H

#include <stdint.h>

#include "cluster/zcr_area.h"
#include "os/file_base.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZCR_IMAGE_SIZE 0xC01000u
#define ZCR_AREA_IN_IMAGE 0x800000u
#define ZCR_DISK_VER_PLAIN 4099
#define ZCR_DISK_VER_SHIFTED 4100
/* Room a caller gives zcr_sys_init for its message. */
#define ZCR_MSG_SIZE 512

typedef struct zcr_sys {
    os_mutex2 mutex;
    void* image_raw;
    uint8_t* area;
    uint32_t disk_version;
    char path[257];
    os_file_handle handle;
    uint16_t n_group;
    uint16_t mode;
    int32_t opened;
} zcr_sys;

extern zcr_sys global_zcr_sys;

int32_t zcr_sys_init(void* ctx, const char* path, uint32_t* disk_version, char* msg, int32_t* msg_len);
void zcr_sys_destroy(void* ctx);
os_file_handle zcr_open_zcr_file(const char* path);
void zcr_close_zcr_file(void);
void zcr_sys_enter(void);
void zcr_sys_exit(void);

uint64_t zcr_get_disk_offset(void);
void zcr_load_from_disk(void* buffer, uint32_t offset, uint32_t length);
void zcr_flush_to_disk(uint32_t offset, uint32_t length);

int32_t zcr_dll_get_hdr_info(zcr_hdr_info* info);
int32_t zcr_dll_get_vtd_path(char* out);
int32_t zcr_dll_get_grp_info(uint16_t g, zcr_grp_info* info);
int32_t zcr_dll_set_grp_info(uint16_t g, zcr_grp_info* info);
int32_t zcr_dll_get_ep_info_by_type(uint16_t type, uint16_t slot, zcr_ep_info* info);
int32_t zcr_dll_group_get_err_ep_arr(uint16_t g, uint8_t* n_err, uint8_t* err_arr, uint8_t* map);
int32_t zcr_dll_group_get_ok_ep_arr_ex(uint16_t g, uint8_t* n_ep, uint8_t* n_ok, uint8_t* ok_arr,
                                       uint8_t* ep_arr, uint8_t* map);
int32_t zcr_dll_group_get_ok_ep_arr(uint16_t g, uint8_t* n_ok, uint8_t* ok_arr, uint8_t* map);
int32_t zcr_dll_group_append_err_ep(uint16_t g, uint8_t position);
int32_t zcr_dll_group_remove_err_ep(uint16_t g, uint8_t position);
int32_t zcr_dll_group_err_ep_clear(uint16_t g);
uint16_t zcr_dll_find_group_seqno(uint16_t type, uint8_t seqno);
int32_t zcr_dll_get_group_seq_by_type(uint16_t type, const char* name, uint16_t* slot, uint16_t* seqno,
                                      int32_t* group);
int32_t zcr_dll_get_group_seq_by_name(const char* name, int32_t* group);
int32_t zcr_dll_get_ep_info_by_name(uint16_t type, const char* name, zcr_ep_info* info);
uint16_t zcr_dll_get_n_group(uint16_t type);
uint32_t zcr_dll_get_disk_err_cnt(uint16_t g);
int32_t zcr_dll_get_version(void);
uint8_t zcr_dll_get_zcr_seqno_by_ep_seqno(uint8_t seqno, const uint8_t* map);
uint8_t zcr_dll_get_ep_seqno_by_zcr_seqno(uint8_t position, const uint8_t* arr);
uint16_t zcr_get_zcr_mode(void);
void zcr_set_zcr_mode(uint16_t mode);

int32_t zcr_file_is_zcr_vote(const char* path, int32_t kind);
int32_t zcr_get_parent_dir(const char* path, char* out);
int32_t zcr_check_zcr_vtd_is_multi(void* ctx, const char* path, int32_t kind);

ZQ_END_DECLS

#ifdef __cplusplus
namespace zcr {

/* The shared steps of the group readers and searches, over either
   registry version's group reader and writer. */
struct Ops {
    int32_t (*get_grp)(uint16_t g, zcr_grp_info* info);
    int32_t (*set_grp)(uint16_t g, zcr_grp_info* info);
    int32_t (*get_ep)(uint16_t type, uint16_t slot, zcr_ep_info* info);
    uint16_t (*n_group)();
};

int32_t err_ep_arr(const Ops& ops, uint16_t g, uint8_t* n_err, uint8_t* err_arr, uint8_t* map);
int32_t ok_ep_arr(const Ops& ops, uint16_t g, uint8_t* n_ep, uint8_t* n_ok, uint8_t* ok_arr, uint8_t* ep_arr,
                  uint8_t* map);
int32_t append_err_ep(const Ops& ops, uint16_t g, uint8_t position);
int32_t remove_err_ep(const Ops& ops, uint16_t g, uint8_t position);
int32_t err_ep_clear(const Ops& ops, uint16_t g);
uint16_t find_group_seqno(const Ops& ops, uint16_t type, uint8_t seqno);
int32_t group_seq_by_type(const Ops& ops, uint16_t type, const char* name, uint16_t* slot, uint16_t* seqno,
                          int32_t* group);
int32_t group_seq_by_name(const Ops& ops, const char* name, int32_t* group);
int32_t ep_info_by_name(const Ops& ops, uint16_t type, const char* name, zcr_ep_info* info);
uint16_t n_group_of_type(const Ops& ops, uint16_t type);

/* Writes the opening's message into the caller's buffer (ZCR_MSG_SIZE
   bytes, may be absent) and its length, and answers code. */
int32_t refuse(char* msg, int32_t* msg_len, int32_t code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/* The pause between two reads of a group whose sum fails, and the reads. */
constexpr uint32_t kGroupRetryMs = 1000;
constexpr int kGroupAttempts = 6;

}  // namespace zcr
#endif

#endif
