/* The bytes of the shared disks that the voting-disk code reads and writes:
   the storage-disk head, the version-1 voting area, the ZCRV copy heads and
   directory structures, the version-3 sector envelope and voting file, and
   the code tables stored there. Every field is little-endian at an
   unaligned offset and is read and written through the helpers below. */
#ifndef ZIZ_CLUSTER_VTD_LAYOUT_H
#define ZIZ_CLUSTER_VTD_LAYOUT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define VTD_SECTOR 512u
#define VTD_MIB 1048576u

/* Result codes of the voting disk. */
#define VTD_E_READ_HALT (-14000)
#define VTD_E_NOT_OPEN (-14001)
#define VTD_E_WRITE (-14003)
#define VTD_E_NOT_EXIST (-14006)
#define VTD_E_OPENED (-14007)
#define VTD_E_N_GROUP (-14008)
#define VTD_E_RANGE (-14009)
#define VTD_E_MULTI (-11055)
#define VTD_E_OPEN (-4546)
#define VTD_E_CHECK (-13217)
#define VTD_E_IO (-4601)
#define VTD_E_PATH_LONG (-6108)

/* Storage-disk head of a version-1 voting or registry disk. */
#define VTD_ASM_MAGIC 0x68658377u
#define VTD_DISK_TYPE_VOTE 125
#define VTD_DISK_TYPE_ZCR 126
#define VTD_ASM_VER_SHIFTED 4100
#define VTD_ASM_VER_CHECKED_MIN 4098 /* heads below carry no checks */
#define VTD_ASM_HEAD_SIZE_DEFAULT 8388608u

/* Version-1 voting area. */
#define VTD1_HDR_SIZE 1024u
#define VTD1_HDR_VERSION 257u
#define VTD1_GROUP_SIZE 135168u
#define VTD1_GROUP_HDR_SIZE 4096u
#define VTD1_BLK_SIZE 8192u
#define VTD1_MAX_GROUPS 20
#define VTD_MAX_EPS 16

/* ZCRV copies. */
#define ZCRV_HEAD_VERSION 12289u
#define ZCRV_HEAD_MAGIC 0x21352811u
#define ZCRV_HEAD_SUM_AT 252u
#define ZCRV_PATH_TABLE (VTD_MIB + 1024u)
#define ZCRV_PATH_SIZE 257
#define ZCRV_MAX_COPIES 5
#define ZCRV_VOTE_FILE_FIRST 13
#define ZCRV_VOTE_DIR_OFFSET 6144u

/* Version-3 sector envelope and voting file. */
#define VTD3_SUM_AT 508u
#define VTD3_KIND_AT 504u
#define VTD3_KIND_PLAIN 0
#define VTD3_KIND_HEARTBEAT 16
#define VTD3_KIND_REQUEST 17
#define VTD3_HDR_SIZE 4096u
#define VTD3_HDR_VERSION 258u
#define VTD3_GROUP_SIZE 69632u
#define VTD3_GROUP_HDR_SIZE 4096u
#define VTD3_BLK_SIZE 4096u
#define VTD3_MAX_GROUPS 3
#define VTD3_FAIL_VER_AT 212992u
#define VTD3_PRE_FAIL_VER_AT 213504u

/* Sectors of an endpoint block, by number (both versions). */
enum {
    VTD_SEC_INFO = 0,
    VTD_SEC_HEARTBEAT = 1,
    VTD_SEC_REQ = 2,
    VTD_SEC_RES = 3,
    VTD_SEC_CRASH = 4,
    VTD_SEC_LINK = 5,
    VTD_SEC_MASTER = 6,
    VTD_SEC_WORK = 7
};

/* Commands with a meaning to the voting code itself. */
#define VTD_CMD_MOD_ZCRV 34
#define VTD_STATUS_SYSHALT 172
#define VTD_GROUP_TYPE_CSS 2
#define VTD_GROUP_TYPE_DB 4

/* Distance of the version-1 voting area from the disk offset. */
extern uint32_t vtd_asm_head_size;
/* 0 until a head of version 4100 is seen; 4100 shifts every access. */
extern int32_t g_vtd_ver;

uint32_t vtd_asm_head_size_set(uint32_t size);
int32_t vtd_set_disk_version_ex(int32_t version);
int32_t vtdsk3_check_chksum(const void* buffer, uint32_t n);

char* vtd_cmd_str_get(uint16_t cmd, char* out);
char* vtd3_cmd_str_get(uint16_t cmd, char* out);
const char* vtd_status_str_get(int32_t status);
const char* vtd3_status_str_get(uint8_t status);
const char* vtd_ep_status_to_str(uint8_t status);
const char* vtd3_ep_status_to_str(uint8_t status);
const char* vtd_type_str_get(uint16_t type);

ZQ_END_DECLS

#ifdef __cplusplus
#include <cstring>

namespace vtd {

/* One sector, aligned for direct I/O. */
struct Sector {
    alignas(512) uint8_t b[VTD_SECTOR] = {};
};

inline uint16_t get16(const uint8_t* p, uint32_t at) { return (uint16_t)(p[at] | p[at + 1] << 8); }
inline uint32_t get32(const uint8_t* p, uint32_t at)
{
    return (uint32_t)p[at] | (uint32_t)p[at + 1] << 8 | (uint32_t)p[at + 2] << 16 |
           (uint32_t)p[at + 3] << 24;
}
inline uint64_t get64(const uint8_t* p, uint32_t at)
{
    return (uint64_t)get32(p, at) | (uint64_t)get32(p, at + 4) << 32;
}
inline void put16(uint8_t* p, uint32_t at, uint16_t v)
{
    p[at] = (uint8_t)v;
    p[at + 1] = (uint8_t)(v >> 8);
}
inline void put32(uint8_t* p, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = (uint8_t)(v >> (8 * i));
}
inline void put64(uint8_t* p, uint32_t at, uint64_t v)
{
    put32(p, at, (uint32_t)v);
    put32(p, at + 4, (uint32_t)(v >> 32));
}

/* The strict checksum of bytes 0..n-1 stored at n. */
void seal(uint8_t* p, uint32_t n);

/* Stamps every sector of a run with the write version and its checksum. */
void stamp_sectors(uint8_t* buffer, uint32_t length, uint64_t version);

/* True when the sector's stored checksum holds. */
bool sector_good(const uint8_t* sector);

/* Offsets inside the voting areas. */
inline uint64_t v1_group_at(uint16_t group) { return VTD1_HDR_SIZE + (uint64_t)group * VTD1_GROUP_SIZE; }
inline uint64_t v1_blk_at(uint16_t group, uint8_t ep)
{
    return v1_group_at(group) + VTD1_GROUP_HDR_SIZE + (uint64_t)ep * VTD1_BLK_SIZE;
}
inline uint64_t v3_group_at(uint16_t group) { return VTD3_HDR_SIZE + (uint64_t)group * VTD3_GROUP_SIZE; }
inline uint64_t v3_blk_at(uint16_t group, uint8_t ep)
{
    return v3_group_at(group) + VTD3_GROUP_HDR_SIZE + (uint64_t)ep * VTD3_BLK_SIZE;
}

/* The byte that holds the descriptor of AU x, and the check of one. */
uint64_t xdesc_at(uint32_t x, uint32_t au_size);
bool xdesc_good(const uint8_t* descriptor);

/* True when the text equals "VTDSK", letter case ignored. */
bool signature_ok(const uint8_t* p);

/* Where the copies of a ZCRV keep one of their files (the voting file or
   the registry): the first of its five file numbers, its directory
   entries' place in the directory AU, and the reader of a descriptor. */
struct ZcrvFile {
    uint16_t first_file;
    uint32_t dir_offset;
    int32_t (*read_xdesc)(int32_t handle, uint32_t x, uint8_t* buffer, uint8_t** descriptor, uint32_t au_size);
};

/* What the copies agree on: the file's byte offset, the set's generation,
   the AU size, and each copy's index. */
struct ZcrvFound {
    uint64_t offset;
    uint32_t generation;
    uint32_t au_bytes;
    uint16_t index[5];
};

/* A ZCRV copy's head: its sum, version and magic. */
bool zcrv_head_good(const uint8_t* head);
/* The AU header of a copy (one sector at au_bytes) against its head:
   0, -4601, -13217 or -11009. */
int32_t zcrv_au_header(int32_t handle, uint32_t au_bytes, const uint8_t* head, uint8_t* au);

/* Answers about the copy set: a folder that cannot hold copies, a copy
   whose layout is not a ZCRV's, a path that is not a loaded copy, too few
   copies found. */
constexpr int32_t kE_Folder = -11002;
constexpr int32_t kE_Shape = -11009;
constexpr int32_t kE_NotLoaded = -11013;
constexpr int32_t kE_Missing = -11061;

/* Answer of a head hook that lets the checks go on. */
constexpr int32_t kZcrvGoOn = 1;
/* Sees copy i's head before its own checks; any answer but kZcrvGoOn ends
   the load with it. */
using ZcrvHeadHook = int32_t (*)(void* arg, uint16_t n, uint16_t i, int32_t handle, const uint8_t* head);

/* Checks the heads and AU headers of n copies of one ZCRV set (index 0-4
   each at most once, one AU size, one generation) and finds the file in
   the first copy's directory: 0, -4601, -11055, -13217, -11009, or a
   hook's answer. */
int32_t zcrv_locate(uint16_t n, const int32_t* handles, const ZcrvFile& file, ZcrvFound* found,
                    ZcrvHeadHook hook = nullptr, void* arg = nullptr);

}  // namespace vtd
#endif

#endif
