/* The cluster registry area: the fixed layout of its control header, 256
   group blocks and three times sixteen endpoint slots, their checksums and
   version rules, the records into which readers copy blocks, and the
   accessors of single fields. Both registry versions use this one layout. */
#ifndef ZIZ_CLUSTER_ZCR_AREA_H
#define ZIZ_CLUSTER_ZCR_AREA_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define ZCR_AREA_SIZE 0x401000u
#define ZCR_HDR_SIZE 4096u
#define ZCR_GRP_SIZE 4096u
#define ZCR_EP_SIZE 0x10000u
#define ZCR_SUM_AT 4092u
#define ZCR_EP_SUM_AT 65532u
#define ZCR_MAX_GROUPS 256
#define ZCR_MAX_EPS 16
#define ZCR_SIG 0x5A714852u
#define ZCR_VERSION 261
#define ZCR_VER_HDR_SUM 259
#define ZCR_VER_MODE 260
#define ZCR_VER_REFUSED 262
#define ZCR_GRP_TS_AT 176u
#define ZCR_EP_TS_AT 774u
#define ZCR_PASSWD_AT 274u
#define ZCR_PASSWD_LEN 48

/* Group types. */
#define ZCR_GRP_TYPE_CSS 2
#define ZCR_GRP_TYPE_ASM 3
#define ZCR_GRP_TYPE_DB 4

/* Result codes of the registry. */
#define ZCR_E_CHECK (-13217)
#define ZCR_E_RANGE (-13210)
#define ZCR_E_NO_GROUP (-13203)
#define ZCR_E_NO_EP (-13209)
#define ZCR_E_NO_NAME (-13211)
#define ZCR_E_VERSION (-11033)
#define ZCR_E_DISK_VERSION (-13218)
#define ZCR_E_SIG (-13306)
#define ZCR_E_EMPTY_PATH (-13307)
#define ZCR_E_MULTI (-11055)
#define ZCR_E_OPEN (-4546)
#define ZCR_E_IO (-4601)
#define ZCR_E_MEMORY (-503)

typedef struct zcr_hdr_info {
    uint32_t sig;
    uint16_t version;
    uint32_t checksum;
    uint16_t n_group;
    char vtd_path[257];
    char zcr_path[256];
    uint64_t oguid;
    uint16_t mode;
    uint8_t passwd[ZCR_PASSWD_LEN];
} zcr_hdr_info;

typedef struct zcr_grp_info {
    uint16_t type;
    char name[129];
    uint16_t index;
    uint8_t n_ep;
    uint8_t ep_arr[16];
    uint8_t ep_map[16];
    uint8_t n_err_ep;
    uint8_t err_ep_arr[16];
    uint32_t disk_err_cnt;
    uint64_t timestamp;
} zcr_grp_info;

typedef struct zcr_ep_info {
    uint16_t slot;
    uint16_t seqno;
    char name[129];
    char host[129];
    uint16_t lsnr_port;
    uint32_t shm_key;
    uint32_t shm_size;
    char asm_load_path[257];
    char bak_path[257];
    char reserved[129];
    char vip_netmask[129];
    char vip[129];
    uint16_t check_port;
} zcr_ep_info;

const char* zcr_get_type_str_by_id(uint16_t type);

/* Header. */
uint32_t zcr_ctl_hdr_get_sig(const uint8_t* hdr);
uint16_t zcr_ctl_hdr_get_ver(const uint8_t* hdr);
uint16_t zcr_ctl_hdr_get_n_group(const uint8_t* hdr);
void zcr_hdr_get_vtd_path(const uint8_t* hdr, char* out);
uint64_t zcr_ctl_hdr_get_oguid(const uint8_t* hdr);
uint16_t zcr_ctl_hdr_get_zcr_mode(const uint8_t* hdr);
uint32_t zcr_ctl_hdr_get_checksum(const uint8_t* hdr);
uint32_t zcr3_ctl_hdr_get_sig(const uint8_t* hdr);
uint16_t zcr3_ctl_hdr_get_ver(const uint8_t* hdr);
uint16_t zcr3_ctl_hdr_get_n_group(const uint8_t* hdr);
void zcr3_hdr_get_vtd_path(const uint8_t* hdr, char* out);
uint64_t zcr3_ctl_hdr_get_oguid(const uint8_t* hdr);
uint16_t zcr3_ctl_hdr_get_zcr_mode(const uint8_t* hdr);
uint32_t zcr3_ctl_hdr_get_checksum(const uint8_t* hdr);

/* Group. */
uint16_t zcr_grp_get_group_type(const uint8_t* grp);
void zcr_grp_set_group_type(uint8_t* grp, uint16_t type);
uint16_t zcr3_grp_get_group_type(const uint8_t* grp);
void zcr3_grp_set_group_type(uint8_t* grp, uint16_t type);
void zcr_grp_get_grp_name(const uint8_t* grp, char* out);
void zcr_grp_set_grp_name(uint8_t* grp, const char* name);
uint8_t zcr_grp_get_n_ep(const uint8_t* grp);
void zcr_grp_set_n_ep(uint8_t* grp, uint8_t n);
void zcr_grp_get_ep_arr(const uint8_t* grp, uint8_t* out);
void zcr_grp_set_ep_arr(uint8_t* grp, const uint8_t* arr);
uint8_t zcr_grp_get_err_n_ep(const uint8_t* grp);
void zcr_grp_set_err_n_ep(uint8_t* grp, uint8_t n);
void zcr_grp_get_err_ep_arr(const uint8_t* grp, uint8_t* out);
void zcr_grp_set_err_ep_arr(uint8_t* grp, const uint8_t* arr);
uint32_t zcr_grp_get_disk_check_err_count(const uint8_t* grp);
void zcr_grp_set_disk_check_err_count(uint8_t* grp, uint32_t count);
uint32_t zcr_grp_get_checksum(const uint8_t* grp);
void zcr_grp_set_checksum(uint8_t* grp, uint32_t sum);
uint64_t zcr3_grp_get_timestamp(const uint8_t* grp);
void zcr3_grp_set_timestamp(uint8_t* grp, uint64_t ts);

/* Endpoint. Copies out write the field's full width; out holds one more
   byte, which the copy terminates. */
uint16_t zcr_ep_get_ep_seqno(const uint8_t* ep);
uint16_t zcr3_ep_get_ep_seqno(const uint8_t* ep);
void zcr_ep_get_ep_name(const uint8_t* ep, char* out);
void zcr_ep_get_ep_hostname(const uint8_t* ep, char* out);
uint16_t zcr_ep_get_ep_lsnr_port(const uint8_t* ep);
void zcr_ep_get_ep_vip(const uint8_t* ep, char* out);
uint16_t zcr_ep_get_ep_check_port(const uint8_t* ep);
void zcr_ep_get_ep_vip_netmask(const uint8_t* ep, char* out);
uint32_t zcr_ep_get_ep_shm_key(const uint8_t* ep);
uint32_t zcr_ep_get_ep_shm_size(const uint8_t* ep);
void zcr_ep_get_asm_load_path(const uint8_t* ep, char* out);
void zcr_ep_get_zcr_bak_path(const uint8_t* ep, char* out);
uint32_t zcr_ep_get_ep_checksum(const uint8_t* ep);
uint64_t zcr3_ep_get_timestamp(const uint8_t* ep);

ZQ_END_DECLS

#ifdef __cplusplus
namespace zcr {

/* The registry disk cannot be opened, read or written. */
constexpr int32_t kE_Disk = -2191;

/* Field offsets inside the blocks. */
constexpr uint32_t kHdrNGroup = 6, kHdrVtdPath = 8, kHdrOguid = 266, kHdrMode = 322;
constexpr uint32_t kGrpName = 2, kGrpNEp = 130, kGrpEpArr = 131, kGrpNErr = 147, kGrpErrArr = 148,
                   kGrpDiskErr = 164;
constexpr uint32_t kEpGroup = 0, kEpSeqno = 2, kEpName = 4, kEpHost = 512, kEpPort = 640, kEpVip = 644,
                   kEpCheckPort = 772, kEpNetmask = 782, kEpShmKey = 1024, kEpShmSize = 1028,
                   kEpAsmPath = 1536, kEpBakPath = 1792;
/* The bytes an endpoint sum covers: the writer's and version-3 readers'
   rule, and the version-1 readers' rule. */
constexpr uint32_t kEpSumV3 = ZCR_EP_SUM_AT, kEpSumV1 = 4092;
/* The netmask an endpoint with a virtual IP gets when none is usable. */
constexpr const char* kDefaultNetmask = "255.255.255.0";

/* Where blocks lie in the area; -1 for a group index, slot or type the
   area has no place for. */
inline uint32_t grp_at(uint32_t g) { return ZCR_HDR_SIZE + g * ZCR_GRP_SIZE; }
int64_t ep_at(uint16_t type, uint32_t slot);

/* The strict checksum of bytes 0 .. n-1. */
uint32_t sum(const uint8_t* block, uint32_t n);
/* A block passes when its stored sum (at `at`) is 0 or equals the sum of
   bytes 0 .. n-1. */
bool block_good(const uint8_t* block, uint32_t n, uint32_t at);
/* The header passes below version 259 whatever its sum. */
bool hdr_good(const uint8_t* hdr);
/* Stores the sum of bytes 0 .. n-1 at `at`. */
void seal(uint8_t* block, uint32_t n, uint32_t at);

/* Record fills from blocks in memory. The group's position map is built;
   seqnos above 15 stay out of it. The endpoint's netmask follows the header
   version's rule and an IPv6 host in brackets loses them. */
void hdr_fill(const uint8_t* hdr, zcr_hdr_info* out);
void grp_fill(const uint8_t* grp, uint16_t index, zcr_grp_info* out);
void ep_fill(const uint8_t* ep, uint16_t slot, uint16_t hdr_version, zcr_ep_info* out);
/* The group block rebuilt from the record (zeroed first, no timestamp, no sum). */
void grp_build(const zcr_grp_info* rec, uint8_t* grp);
/* The position map of an endpoint array. */
void build_map(const uint8_t* arr, uint8_t n, uint8_t* map);

}  // namespace zcr
#endif

#endif
