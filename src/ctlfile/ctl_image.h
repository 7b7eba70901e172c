/* The control file's content in memory (tablespaces with their data files
   and huge-table paths, huge tablespaces with their directories, identity
   and version words) and its on-disk image: a 2,048-byte header and a body
   of 512-byte blocks guarded by a one-byte XOR. Building and parsing the
   image; which files are read and written is the storage module's. */
#ifndef ZIZ_CTLFILE_CTL_IMAGE_H
#define ZIZ_CTLFILE_CTL_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "scalar/zqtime.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define CTL_HDR_SIZE 2048
#define CTL_BLOCK 512
#define CTL_BODY_MAX (64u * 1024 * 1024)
#define CTL_NAME_MAX 128
#define CTL_PATH_MAX 256
#define CTL_EXT_MAX 148
#define CTL_TS_ID_TOP 65517
#define CTL_HTS_DIRS_MAX 127
#define CTL_TS_REC 288
#define CTL_FIL_REC 284
#define CTL_HP_REC 268
#define CTL_TIME_LEN 12
#define CTL_TIME_FLAG 0xAA
#define CTL_MDIR_FLAG 0x1F

typedef struct ctl_fil {
    uint32_t id;
    char path[CTL_PATH_MAX + 1];
    char mirror_path[CTL_PATH_MAX + 1];
    uint32_t attr_a;
    uint32_t attr_b;
    uint32_t attr_c;
    zqtime create_time;
    zqtime modify_time;
    uint32_t attr_d;
    uint32_t attr_e;
    struct ctl_fil* prev;
    struct ctl_fil* next;
} ctl_fil;

typedef struct ctl_huge_path {
    char path[CTL_PATH_MAX + 1];
    zqtime create_time;
    zqtime modify_time;
    struct ctl_huge_path* prev;
    struct ctl_huge_path* next;
} ctl_huge_path;

typedef struct ctl_ts {
    uint16_t id;
    uint16_t state;
    char name[CTL_NAME_MAX + 1];
    char text2[CTL_NAME_MAX + 1];
    char ext_text[CTL_NAME_MAX + 1];
    uint8_t ext_data[CTL_EXT_MAX];
    uint32_t ext_len;
    uint16_t node_seq;
    zqtime create_time;
    zqtime modify_time;
    uint16_t attr1;
    uint32_t attr2;
    uint32_t huge_size_flag;
    uint16_t attr3;
    uint16_t attr4;
    uint32_t n_fil;
    ctl_fil* fil_first;
    ctl_fil* fil_last;
    uint32_t n_huge_path;
    ctl_huge_path* hp_first;
    ctl_huge_path* hp_last;
    struct ctl_ts* prev;
    struct ctl_ts* next;
} ctl_ts;

typedef struct ctl_hts {
    char name[CTL_NAME_MAX + 1];
    uint16_t id;
    uint16_t n_path;
    /* One block: n_cap text pointers, then n_cap buffers of 257 bytes. */
    char** paths;
    uint16_t n_cap;
    uint32_t flag;
    zqtime create_time;
    zqtime modify_time;
    uint16_t dfs_attr1;
    uint32_t dfs_attr2;
    struct ctl_hts* prev;
    struct ctl_hts* next;
} ctl_hts;

typedef struct ctl_info {
    char db_name[CTL_NAME_MAX + 1];
    uint32_t svr_mode;
    uint32_t oguid;
    uint32_t global_version;
    uint32_t aux_version;
    uint32_t rpkg_level;
    uint32_t db_version;
    uint32_t pseg_version;
    uint32_t sguid;
    uint16_t next_tsid;
    uint16_t next_htsid;
    uint32_t n_hts;
    ctl_hts* hts_first;
    ctl_hts* hts_last;
    uint32_t n_ts;
    ctl_ts* ts_first;
    ctl_ts* ts_last;
    uint32_t hpc_node;
    uint16_t max_tsid;
    uint16_t max_n_file;
    uint8_t time_flag;
    uint8_t mdir_flag;
    uint64_t startup_cnt;
    zqtime last_startup_time;
    uint8_t n_copy;
} ctl_info;

void* ctl_mem_alloc(size_t size);
void ctl_mem_free(void* p);
int8_t ctl_calc_chksum(int8_t init, const uint8_t* bytes, uint32_t n);
uint32_t ctl_info_len_calc(const ctl_info* info);
ctl_info* ctl_info_create(void);
uint32_t ctl_write_crt_modify_time_info(uint8_t* buf, uint32_t pos, const ctl_info* info);
uint32_t ctl_write_mdir_info(uint8_t* buf, uint32_t pos, const ctl_info* info);
void ctl_info_destory_low(ctl_info* info);
void ctl_ts_destory(ctl_ts* ts, int32_t del_files, int32_t del_dirs);
void ctl_fil_destory(ctl_fil* fil, int32_t del_files);
void ctl_huge_path_destory(ctl_huge_path* hp, int32_t del_dirs);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_ctlfile {

/* n bytes rounded up to whole blocks of the image. */
inline uint32_t round_block(uint32_t n) { return (n + CTL_BLOCK - 1) / CTL_BLOCK * CTL_BLOCK; }

/* A huge tablespace's directory block with room for cap directories;
   false when it cannot be had. */
bool hts_paths_alloc(ctl_hts* hts, uint16_t cap);

/* The image of the content in a 512-aligned buffer of *length bytes (a
   multiple of 512) released with free(); false when memory runs out or a
   count exceeds its field in the image (more than 255 huge paths of one
   tablespace, 65,535 files, tablespaces or huge tablespaces). */
bool image_build(const ctl_info* info, uint8_t** image, uint32_t* length);

/* The content of an image: hdr holds the 2,048 header bytes, body the
   body_len bytes the header announces (body_bytes of them received). now
   stands in for the times of an image without its time section. NULL when
   the image is refused; the reason goes to the event log with the path. */
ctl_info* image_parse(const char* path, const uint8_t* hdr, const uint8_t* body,
                      uint32_t body_bytes, const zqtime* now);

/* The header's own checks (body length within bounds, a tablespace, both
   version words, server mode); a refusal goes to the event log. */
bool image_header_ok(const char* path, const uint8_t* hdr);

/* The body length a header announces. */
uint32_t image_body_len(const uint8_t* hdr);

} // namespace ziz_ctlfile
#endif

#endif
