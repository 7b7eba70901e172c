/* The version-1 voting disk: one shared disk (a file or a raw device) with
   the voting area behind its storage-disk head. Opening and closing it,
   sector reads and writes that retry and stop the process when the shared
   storage is gone, the header, group and endpoint records, the start and
   liveness checks and the endpoint identities. */
#ifndef ZIZ_CLUSTER_VTD1_DISK_H
#define ZIZ_CLUSTER_VTD1_DISK_H

#include <stdint.h>

#include "os/file_base.h"
#include "os/mutex.h"
#include "scalar/zqtime.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* What the host reads and writes of one endpoint (both versions; the info
   time and the heartbeat text are filled in version 3 only). */
typedef struct vtd_blk_info {
    uint8_t ep_seq;
    uint8_t ep_seq2;
    char name[129];
    uint8_t work_sta;
    uint64_t guid;
    zqtime info_time;
    uint32_t pid;
    uint64_t ts;
    int32_t sys_status;
    int32_t vtd_status;
    char hb_text[257];
    uint8_t master_ep;
    uint8_t crash_over;
    uint8_t link_lost[16];
    uint8_t link_value;
    uint16_t start_value;
} vtd_blk_info;

typedef struct vtd_group_info {
    uint16_t type;
    uint16_t group;
    uint8_t sta0;
    uint8_t sta1;
    uint8_t n_ep;
    vtd_blk_info blks[16];
    uint8_t list0;
    uint8_t list1;
    uint8_t list[16];
    uint8_t list2;
    uint64_t word;
} vtd_group_info;

extern os_file_handle g_vtd_handle;
extern uint16_t g_n_group;
extern int32_t g_vtd_type;
extern char g_vtd_path[257];

int32_t vtd_read_buf(uint64_t offset, void* buffer, uint32_t length);
int32_t vtd_write_buf(uint64_t offset, const void* buffer, uint32_t length);

int32_t vtd_sys_open(const char* path, int32_t check);
int32_t vtd_sys_close(void);
int32_t vtd_close(void);
int32_t vtd_set_disk_version(int32_t check);
int32_t vtd_hdr_check_checksum(void);
int32_t vtd_hdr_set_checksum(void);
int32_t vtd_n_group_get(uint16_t* count);
int32_t vtd_n_group_set(uint16_t count);

int32_t vtd_group_init(uint16_t group, vtd_group_info* record, int32_t strict);
int32_t vtd_group_info_get(uint16_t group, vtd_group_info* record);
int32_t vtd_group_hdr_flush(vtd_group_info* record);
int32_t vtd_group_binfo_read(uint16_t group, vtd_group_info* record, uint8_t* count);
int32_t vtd_group_binfo_flush(uint16_t group, uint16_t type, uint8_t count);
int32_t vtd_group_eps_read(uint16_t group, uint8_t* value0, uint8_t* value1, uint8_t* list,
                           uint8_t* value2, uint64_t* word);
int32_t vtd_group_eps_flush(uint16_t group, uint8_t value0, uint8_t value1, const uint8_t* list,
                            uint8_t value2, uint64_t word);
int32_t vtd_group_stas_read(uint16_t group, uint8_t* s0, uint8_t* s1);
int32_t vtd_group_stas_flush(uint16_t group, uint8_t s0, uint8_t s1);

int32_t vtd_blk_info_get(uint16_t group, uint8_t ep, vtd_blk_info* info);
int32_t vtd_blk_info_flush(uint16_t group, uint8_t ep, vtd_blk_info* info);
int32_t vtd_blk_info_init(uint16_t group, uint8_t ep, uint64_t* guid, int32_t sys_status,
                          uint16_t type, uint16_t start_value);
int32_t vtd_blk_timestamp_read(uint16_t group, uint8_t ep, uint64_t* ts);
int32_t vtd_blk_timestamp_flush(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status,
                                int32_t vtd_status);
int32_t vtd_blk_master_ep_read(uint16_t group, uint8_t ep, uint8_t* master);
int32_t vtd_blk_master_ep_flush(uint16_t group, uint8_t ep, uint8_t master);
int32_t vtd_blk_req_cmd_read(uint16_t group, uint8_t ep, uint64_t* word, int16_t* command,
                             uint64_t* argument, int8_t* byte0, int8_t* byte1, uint8_t* data);
int32_t vtd_blk_req_cmd_flush(uint16_t group, uint64_t word, uint8_t ep, int16_t command,
                              uint64_t argument, int8_t byte0, int8_t byte1, const uint8_t* data);
int32_t vtd_blk_res_cmd_read(uint16_t group, uint8_t ep, int16_t* command, int16_t* code,
                             int32_t* value, uint64_t* word);
int32_t vtd_blk_res_cmd_flush(uint16_t group, uint8_t ep, int16_t command, int16_t code,
                              int32_t value, uint64_t word);
int32_t vtd_blk_crash_over_read(uint16_t group, uint8_t ep, uint8_t* flag);
int32_t vtd_blk_crash_over_flush(uint16_t group, uint8_t ep, uint8_t flag);
int32_t vtd_blk_mal_link_lost_flush(uint16_t group, uint8_t ep, uint8_t position, uint8_t value);
int32_t vtd_blk_work_sta_flush(uint16_t group, uint8_t ep, uint8_t ignored, uint8_t status);

int32_t vtd_check_self_started(uint8_t ep, uint16_t group, int32_t* err);
int32_t vtd_check_css_active(uint16_t group, uint8_t ep, uint64_t* previous, uint64_t* current,
                             int32_t counting, uint32_t* counter, uint16_t timeout);
int32_t vtd_guid_ts_gen(uint64_t old, uint64_t* guid);
int32_t vtd_file_is_zcr_vote(const char* path, int32_t kind);
int32_t vtd_check_zcr_vtd_is_multi(const char* path, int32_t kind);
int32_t vtd_get_parent_dir(const char* path, char* out);

ZQ_END_DECLS

#ifdef __cplusplus
#include "os/file_rw.h"

namespace vtd {

/* A 512-aligned buffer of os_malloc memory, zeroed. */
class Aligned {
public:
    explicit Aligned(uint32_t length);
    ~Aligned();
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    uint8_t* data() const { return data_; }
    bool ok() const { return data_ != nullptr; }

private:
    void* raw_;
    uint8_t* data_;
};

/* A read of length bytes at the offset; false when it failed. */
inline bool read_at(os_file_handle h, uint64_t at, void* buffer, uint32_t length)
{
    return os_file_read_by_offset(h, at, buffer, length) != 0;
}

/* Converts an endpoint block (version 1 or 3 layout by sector base b:
   0 or 8) into the record and back. */
void blk_from_sectors(const uint8_t* blk, uint32_t b, vtd_blk_info* info);
void blk_to_sectors(const vtd_blk_info* info, uint32_t b, uint8_t* blk);

/* The fields of the endpoint-list, request and response sectors at base b
   (0 in version 1, 8 in version 3); null outputs are skipped, a null list
   or data leaves its bytes as they are. */
void eps_get(const uint8_t* s, uint32_t b, uint8_t* v0, uint8_t* v1, uint8_t* list, uint8_t* v2,
             uint64_t* word);
void eps_put(uint8_t* s, uint32_t b, uint8_t v0, uint8_t v1, const uint8_t* list, uint8_t v2,
             uint64_t word);
void req_get(const uint8_t* s, uint32_t b, uint64_t* word, int16_t* command, uint64_t* argument,
             int8_t* byte0, int8_t* byte1, uint8_t* data);
void req_put(uint8_t* s, uint32_t b, uint64_t word, int16_t command, uint64_t argument, int8_t byte0,
             int8_t byte1, const uint8_t* data);
void res_get(const uint8_t* s, uint32_t b, int16_t* command, int16_t* code, int32_t* value,
             uint64_t* word);
void res_put(uint8_t* s, uint32_t b, int16_t command, int16_t code, int32_t value, uint64_t word);

/* The request and response sectors of a freshly initialised block. */
void reset_req(uint8_t* sector, uint32_t b);
void reset_res(uint8_t* sector, uint32_t b);

/* Step of the liveness checks: the heartbeat of an endpoint by a reader. */
using ts_reader = int32_t (*)(uint16_t group, uint8_t ep, uint64_t* ts);
int32_t check_self_started(ts_reader read, uint8_t ep, uint16_t group, int32_t* err);
int32_t check_css_active(ts_reader read, uint16_t group, uint8_t ep, uint64_t* previous,
                         uint64_t* current, int32_t counting, uint32_t* counter,
                         uint16_t timeout);

/* Folder listing of disk candidates: raw devices under "/dev", else files
   ending ".asm". Calls visit with each full path (cut to max characters);
   visit answers false to stop. -503 when the raw-device list cannot be
   allocated, else 0. */
int32_t list_candidates(const char* folder, uint32_t max,
                        bool (*visit)(const char* path, void* arg), void* arg);

}  // namespace vtd
#endif

#endif
