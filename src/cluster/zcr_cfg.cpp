/* zqzcr_cfg.ini into its record: sections open groups ("GRP") and the
   endpoints of named groups, one table row per key says where the key may
   stand, how its value is read and where it lands, and the validation
   checks the whole before the registry is written from it. */
#include "cluster/zcr_cfg.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "cluster/cfg_text.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_copy.h"
#include "cluster/vtd1_disk.h"
#include "cluster/vtd_layout.h"
#include "net/ip_text.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/os_memory.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_line.h"

namespace {

using vtd::kE_Shape;
using zcr::kE_Disk;
using ziz_cluster::kBadKey;
using ziz_cluster::kBadValue;

// The one record behind the parser callbacks and the zcr_cfg_* lookups. It owns its groups, and
// each group owns its endpoints. Pointers handed out into it stay valid only until
// zcr_cfg_sys_destroy, which the init functions call before they load anything.
zcr_cfg_sys g_cfg = {};

// Returned for a bad node list, and also for a ZCR_EP_SEQNO that is out of range or stands outside
// a DB group.
constexpr int32_t kE_Array = -902;
constexpr int32_t kE_EpName = -904;
constexpr int32_t kE_Label = -840;
// An endpoint key met while no endpoint section is open; kE_NoGroup is its counterpart for group
// keys.
constexpr int32_t kE_NoEp = -13214;
constexpr int32_t kE_NoGroup = -13215;
constexpr int32_t kE_GrpType = -13213;
constexpr int32_t kE_GrpNameTaken = -2176;
constexpr int32_t kE_GrpNameGrp = -2174;
constexpr int32_t kE_Port = -2129;
constexpr int32_t kE_PathLong = -4552;

// The section a key needs. A kAny key is accepted in any section and before the first one, so its
// handler must not touch obj, which may be null there.
enum Where { kAny, kGroup, kEp };
enum Kind { kInt, kInt64, kText };
enum Key {
    kVer, kSig, kChecksum, kVtdPath, kDiskLoadPath, kNGrp, kOguid, kMode, kGrpType, kGrpName, kGrpDskchk,
    kGrpNEp, kGrpEpArr, kGrpNErrEp, kGrpErrEpArr, kEpName, kEpSeqno, kEpHost, kEpPort, kEpShmKey, kEpShmSize,
    kEpAsmLoadPath, kEpCrsBakPath, kVip, kCheckPort, kVipNetmask
};

// One accepted key. Adding a key takes a row here and a case in text_key or int_key, according to
// kind; without the case the key ends in kBadKey.
struct Row {
    const char* name;
    Key key;
    Where where;
    Kind kind;
    // Lets the value pass the general limit of 128 characters. The handlers of these keys set
    // their own limit of 256 and answer kE_PathLong beyond it.
    bool long_ok;
};

constexpr Row kRows[] = {
    {"ZCR_VER", kVer, kAny, kInt, false},
    {"ZCR_SIG", kSig, kAny, kInt, false},
    {"ZCR_CHECKSUM", kChecksum, kAny, kInt, false},
    {"ZCR_VTD_PATH", kVtdPath, kAny, kText, true},
    {"ZCR_DISK_LOAD_PATH", kDiskLoadPath, kAny, kText, true},
    {"ZCR_N_GRP", kNGrp, kAny, kInt, false},
    {"ZCR_OGUID", kOguid, kAny, kInt64, false},
    {"ZCR_MODE", kMode, kAny, kInt, false},
    {"ZCR_GRP_TYPE", kGrpType, kGroup, kText, false},
    {"ZCR_GRP_NAME", kGrpName, kGroup, kText, false},
    {"ZCR_GRP_DSKCHK_CNT", kGrpDskchk, kGroup, kInt, false},
    {"ZCR_GRP_N_EP", kGrpNEp, kGroup, kInt, false},
    {"ZCR_GRP_EP_ARR", kGrpEpArr, kGroup, kText, false},
    {"ZCR_GRP_N_ERR_EP", kGrpNErrEp, kGroup, kInt, false},
    {"ZCR_GRP_ERR_EP_ARR", kGrpErrEpArr, kGroup, kText, false},
    {"ZCR_EP_NAME", kEpName, kEp, kText, false},
    {"ZCR_EP_SEQNO", kEpSeqno, kEp, kInt, false},
    {"ZCR_EP_HOST", kEpHost, kEp, kText, false},
    {"ZCR_EP_PORT", kEpPort, kEp, kInt, false},
    {"ZCR_EP_SHM_KEY", kEpShmKey, kEp, kInt, false},
    {"ZCR_EP_SHM_SIZE", kEpShmSize, kEp, kInt, false},
    {"ZCR_EP_ASM_LOAD_PATH", kEpAsmLoadPath, kEp, kText, true},
    {"ZCR_EP_CRS_BAK_PATH", kEpCrsBakPath, kEp, kText, false},
    {"ZCR_VIP", kVip, kEp, kText, false},
    {"ZCR_CHECK_PORT", kCheckPort, kEp, kInt, false},
    {"ZCR_VIP_NETMASK", kVipNetmask, kEp, kText, false},
};

/* Serialises the callbacks on the record's mutex. */
struct CfgLock {
    // The mutex is made on first use and mutex_made remembers it. zcr_cfg_sys_destroy frees it and
    // clears the flag, so the next lock makes a fresh one; destroy must therefore not run while a
    // CfgLock is held.
    CfgLock()
    {
        if (g_cfg.mutex_made == 0) {
            os_mutex2_create(&g_cfg.mutex);
            g_cfg.mutex_made = 1;
        }
        os_mutex2_enter(&g_cfg.mutex);
    }
    ~CfgLock() { os_mutex2_exit(&g_cfg.mutex); }
    // A copy would leave the same mutex twice, so copying is ruled out.
    CfgLock(const CfgLock&) = delete;
    CfgLock& operator=(const CfgLock&) = delete;
};

// Cuts the value to the room and terminates it. Passing it through "%s" keeps percent signs in a
// value from being read as a format.
void copy_cfg_value(char* out, size_t room, const char* value) { snprintf(out, room, "%s", value); }

// A zeroed object: empty strings, no endpoints, null group. The checks for "not configured"
// elsewhere rely on these zeros. Returns null when memory runs out.
zcr_obj* new_obj()
{
    auto* obj = static_cast<zcr_obj*>(os_malloc(sizeof(zcr_obj)));
    if (obj != nullptr)
        memset(obj, 0, sizeof *obj);
    return obj;
}

// Stores a text value. The caller has already matched the key's section to obj, so obj is a group
// for group keys and an endpoint with its grp set for endpoint keys.
int32_t text_key(zcr_obj* obj, Key key, const char* value)
{
    switch (key) {
    // Both keys fill the same field, so the one that comes later in the text wins.
    case kVtdPath:
    case kDiskLoadPath:
        if (strlen(value) > 256)
            return kE_PathLong;
        copy_cfg_value(g_cfg.vtd_path, sizeof g_cfg.vtd_path, value);
        return 0;
    case kGrpType: {
        const uint16_t type = zcr_cfg_type_by_label(value);
        if (type == 0xFFFF) {
            aq_fprintf_inner(stderr, "[GRP] assigned group type %s invalid.\n", value);
            return kE_GrpType;
        }
        obj->kind = type;
        return 0;
    }
    // "GRP" is refused as a name because a section with that title opens a new group; endpoint
    // sections naming such a group could not be told apart. Names are compared without case, and
    // the group itself is left out so that it may repeat its own name.
    case kGrpName:
        if (strcasecmp(value, "GRP") == 0)
            return kE_GrpNameGrp;
        for (uint32_t g = 0; g < g_cfg.n_grp_obj; ++g)
            if (g_cfg.grps[g] != obj && strcasecmp(g_cfg.grps[g]->name, value) == 0)
                return kE_GrpNameTaken;
        copy_cfg_value(obj->name, sizeof obj->name, value);
        return 0;
    // The list is read against the count stored so far, so ZCR_GRP_N_EP has to come first: while
    // n_ep is 0 the text is ignored and the array zeroed. A ZCR_GRP_N_EP that follows resets the
    // array to 0, 1, 2 and so on.
    case kGrpEpArr:
        return zcr_cfg_encode_to_byte_array(obj->n_ep, obj->ep_arr, value);
    case kGrpErrEpArr:
        return zcr_cfg_encode_to_byte_array(obj->n_err_ep, obj->err_ep_arr, value);
    // Endpoint names need to be unique within their own group only; two groups may use the same
    // endpoint name.
    case kEpName:
        for (uint32_t e = 0; e < obj->grp->n_ep_obj; ++e)
            if (obj->grp->eps[e] != obj && strcasecmp(obj->grp->eps[e]->name, value) == 0)
                return kE_EpName;
        copy_cfg_value(obj->name, sizeof obj->name, value);
        return 0;
    case kEpHost:
        copy_cfg_value(obj->host, sizeof obj->host, value);
        return 0;
    case kEpAsmLoadPath:
        if (strlen(value) > 256)
            return kE_PathLong;
        copy_cfg_value(obj->asm_load_path, sizeof obj->asm_load_path, value);
        return 0;
    case kEpCrsBakPath:
        copy_cfg_value(obj->bak_path, sizeof obj->bak_path, value);
        return 0;
    case kVip:
        copy_cfg_value(obj->vip, sizeof obj->vip, value);
        return 0;
    case kVipNetmask:
        copy_cfg_value(obj->netmask, sizeof obj->netmask, value);
        return 0;
    default:
        return kBadKey;
    }
}

// Stores a number that zcr_cfg_add_value has already parsed. Fields with a range are tested on the
// full 64-bit value before the cast, since a cast first would let a large number wrap into the
// range.
int32_t int_key(zcr_obj* obj, Key key, int64_t v)
{
    switch (key) {
    case kVer:
        g_cfg.ver = (uint16_t)v;
        return 0;
    case kSig:
        g_cfg.sig = (uint32_t)v;
        return 0;
    case kChecksum:
        g_cfg.checksum = (uint32_t)v;
        return 0;
    case kNGrp:
        g_cfg.n_grp = (uint16_t)v;
        return 0;
    case kOguid:
        g_cfg.oguid = v;
        return 0;
    case kMode:
        g_cfg.mode = (uint16_t)v;
        return 0;
    case kGrpDskchk:
        obj->disk_err_cnt = (uint32_t)v;
        return 0;
    // A bad count does not stop the reading here. For example -1 is stored as 0 and 17 as 255;
    // both lie outside the 1 to 4 that validate accepts, which then sets n_ep_flag so that callers
    // answer -1502. A good count also presets the array, so 3 gives 0, 1, 2.
    case kGrpNEp:
        if (v < 0 || v > ZCR_MAX_EPS)
            v = v < 0 ? 0 : 0xFF;  // kept out of range for the validation to name
        obj->n_ep = (uint8_t)v;
        return zcr_cfg_encode_to_byte_array(obj->n_ep > ZCR_MAX_EPS ? 0 : obj->n_ep, obj->ep_arr, nullptr);
    case kGrpNErrEp:
        if (v < 0 || v > ZCR_MAX_EPS)
            return kBadValue;
        obj->n_err_ep = (uint8_t)v;
        return 0;
    // Accepted for DB endpoints only, so the group's ZCR_GRP_TYPE must have been read before.
    // Endpoints of other groups keep the position that zcr_obj_init gave them. The tighter limit,
    // below the group's n_ep, is left to validate.
    case kEpSeqno:
        if (obj->grp->kind != ZCR_GRP_TYPE_DB || v < 0 || v > 0xFFFF)
            return kE_Array;
        obj->seqno = (uint16_t)v;
        return 0;
    case kEpPort:
    case kCheckPort:
        if (!zcr_port_is_valid(v))
            return kE_Port;
        (key == kEpPort ? obj->port : obj->check_port) = (uint16_t)v;
        return 0;
    case kEpShmKey:
        obj->shm_key = (uint32_t)v;
        return 0;
    case kEpShmSize:
        obj->shm_size = (uint32_t)v;
        return 0;
    default:
        return kBadKey;
    }
}

// Frees the endpoints before the group that holds their pointers. The group must already be out of
// use in its record, since nothing is unlinked here.
void free_group(zcr_obj* grp)
{
    for (uint32_t e = 0; e < grp->n_ep_obj; ++e)
        os_free(grp->eps[e]);
    os_free(grp);
}

// Zeroing the count makes a second call harmless and hides the stale pointers that remain in grps.
void free_groups(zcr_cfg_sys* cfg)
{
    for (uint32_t g = 0; g < cfg->n_grp_obj; ++g)
        free_group(cfg->grps[g]);
    cfg->n_grp_obj = 0;
}

// Returns 1 for a valid record and 0 otherwise, the reverse of the 0-for-success codes around it.
// n_ep_flag may be null; it becomes 1 only when a group's n_ep lies outside 1 to 4. The check also
// rewrites each group's ep_arr from its endpoints, so it is not a pure test.
int32_t validate(zcr_cfg_sys& cfg, uint32_t version, int32_t* n_ep_flag);

/* A record filled from the registry area at `area` of an open disk; a
   header without the signature is looked for at the version-1 place when
   old_header is set, else refused. */
int32_t fill(zcr_cfg_sys& cfg, os_file_handle h, uint64_t area, uint32_t disk_version, uint32_t version,
             bool old_header)
{
    // blk serves both group blocks and endpoint slots, so it has the size of the larger, the
    // endpoint slot.
    vtd::Aligned hdr(ZCR_HDR_SIZE), blk(ZCR_EP_SIZE);
    if (!hdr.ok() || !blk.ok())
        return ZCR_E_MEMORY;
    if (os_file_read_by_offset(h, area, hdr.data(), ZCR_HDR_SIZE) == 0)
        return ZCR_E_IO;
    if (zcr_ctl_hdr_get_sig(hdr.data()) != ZCR_SIG) {
        if (!old_header)
            return ZCR_E_RANGE;
        if (os_file_read_by_offset(h, zcr3_get_old_disk_offset(version), hdr.data(), ZCR_HDR_SIZE) == 0)
            return ZCR_E_IO;
    }
    zcr_hdr_info info{};
    zcr::hdr_fill(hdr.data(), &info);
    cfg.sig = info.sig;
    cfg.ver = info.version;
    cfg.checksum = info.checksum;
    cfg.n_grp = info.n_group;
    snprintf(cfg.vtd_path, sizeof cfg.vtd_path, "%s", info.vtd_path);
    cfg.oguid = (int64_t)info.oguid;
    cfg.mode = info.mode;
    // Sums are compared from version 258 on. The comparison is exact: a stored sum of 0 is not let
    // through by itself, as zcr::block_good would do.
    const bool checked = info.version > 257;
    if (info.n_group == 0 || (checked && info.checksum != zcr::sum(hdr.data(), ZCR_SUM_AT)))
        return ZCR_E_RANGE;
    // How many bytes an endpoint sum covers depends on the version of the disk, not on that of the
    // header: 65532 bytes from ZCR3_VERSION on, 4092 before.
    const uint32_t ep_sum = disk_version >= ZCR3_VERSION ? zcr::kEpSumV3 : zcr::kEpSumV1;
    for (uint16_t g = 0; g < info.n_group && g < ZCR_CFG_MAX_GROUPS; ++g) {
        if (os_file_read_by_offset(h, area + zcr::grp_at(g), blk.data(), ZCR_GRP_SIZE) == 0)
            return ZCR_E_IO;
        if (checked && zcr_grp_get_checksum(blk.data()) != zcr::sum(blk.data(), ZCR_SUM_AT))
            return ZCR_E_RANGE;
        // The group is copied out of blk now because the endpoint reads below reuse the same
        // buffer.
        zcr_grp_info rec{};
        zcr::grp_fill(blk.data(), g, &rec);
        zcr_obj* grp = new_obj();
        if (grp == nullptr)
            return ZCR_E_MEMORY;
        // Linked into the record at once, so that on any later error the caller frees it together
        // with the rest. The endpoints below are linked early for the same reason.
        cfg.grps[cfg.n_grp_obj++] = grp;
        grp->kind = rec.type;
        snprintf(grp->name, sizeof grp->name, "%s", rec.name);
        // 1-based like a section number, so that the endpoints' group field
        // is written back as it was read.
        grp->number = (uint16_t)(g + 1);
        grp->n_ep = rec.n_ep;
        memcpy(grp->ep_arr, rec.ep_arr, 16);
        grp->n_err_ep = rec.n_err_ep;
        memcpy(grp->err_ep_arr, rec.err_ep_arr, 16);
        grp->disk_err_cnt = rec.disk_err_cnt;
        grp->write_cnt = rec.timestamp;
        for (uint8_t p = 0; p < rec.n_ep; ++p) {
            // Turns the group type and the slot number into an offset inside the area; a negative
            // result means the area has no such place, and the registry is refused.
            const int64_t at = zcr::ep_at(rec.type, rec.ep_arr[p]);
            if (at < 0)
                return ZCR_E_RANGE;
            if (os_file_read_by_offset(h, area + (uint64_t)at, blk.data(), ZCR_EP_SIZE) == 0)
                return ZCR_E_IO;
            if (checked && zcr_ep_get_ep_checksum(blk.data()) != zcr::sum(blk.data(), ep_sum))
                return ZCR_E_RANGE;
            zcr_ep_info e{};
            zcr::ep_fill(blk.data(), rec.ep_arr[p], info.version, &e);
            zcr_obj* ep = new_obj();
            if (ep == nullptr)
                return ZCR_E_MEMORY;
            grp->eps[grp->n_ep_obj++] = ep;
            ep->kind = rec.type;
            ep->grp = grp;
            ep->number = e.slot;
            ep->seqno = e.seqno;
            snprintf(ep->name, sizeof ep->name, "%s", e.name);
            snprintf(ep->host, sizeof ep->host, "%s", e.host);
            ep->port = e.lsnr_port;
            ep->check_port = e.check_port;
            ep->shm_key = e.shm_key;
            ep->shm_size = e.shm_size;
            snprintf(ep->asm_load_path, sizeof ep->asm_load_path, "%s", e.asm_load_path);
            snprintf(ep->bak_path, sizeof ep->bak_path, "%s", e.bak_path);
            snprintf(ep->vip, sizeof ep->vip, "%s", e.vip);
            snprintf(ep->netmask, sizeof ep->netmask, "%s", e.vip_netmask);
            ep->write_cnt = zcr3_ep_get_timestamp(blk.data());
        }
    }
    // Registries up to version 258 are taken as they are, without the configuration checks; 258
    // has its sums compared but is not validated.
    if (info.version <= 258)
        return 0;
    int32_t n_ep_flag = 0;
    if (validate(cfg, disk_version, &n_ep_flag) == 0)
        return n_ep_flag != 0 ? -1502 : kBadKey;
    return 0;
}


/* The record rebuilt from the registry on one open disk. */
int32_t rebuild(os_file_handle h, uint32_t version)
{
    uint64_t area = 0;
    uint32_t disk_version = 0, generation = 0, au = 0;
    if (zcr3_zcrv_check_and_get(1, &h, &area, nullptr, &generation, &disk_version, &au, 1, nullptr) < 0)
        return kE_Disk;
    return fill(g_cfg, h, area, disk_version, version, true);
}

// A text with a colon is turned away whatever ip_validate says of it, so IPv6 addresses do not
// pass.
bool is_ipv4(const char* text) { return text[0] != '\0' && ip_validate(text) != 0 && strchr(text, ':') == nullptr; }

// An empty host matches nothing, not even another empty one. Testing a alone is enough, because an
// equal b is then not empty either.
bool same_host(const zcr_obj* a, const zcr_obj* b) { return a->host[0] != '\0' && strcasecmp(a->host, b->host) == 0; }

/* Two endpoints of a group count as on one machine when their hosts are
   equal, or when neither names one and the cluster runs on one host. */
bool one_machine(const zcr_obj* a, const zcr_obj* b, bool one_host)
{
    return same_host(a, b) || (one_host && a->host[0] == '\0' && b->host[0] == '\0');
}

// Checks each endpoint's own values first, then each pair once. Prints the first problem found and
// stops there.
bool asm_group_valid(const zcr_obj* grp, uint32_t version)
{
    for (uint32_t e = 0; e < grp->n_ep_obj; ++e) {
        const zcr_obj* ep = grp->eps[e];
        const char* bad = nullptr;
        // The first failing key is the one named in the message. The load path is demanded only
        // below ZCR3_VERSION; shm_size has to lie in 10 to 40000.
        if (strlen(ep->host) < 2)
            bad = "ZCR_EP_HOST";
        else if (!zcr_port_is_valid(ep->port))
            bad = "ZCR_EP_PORT";
        else if (version < ZCR3_VERSION &&
                 (strlen(ep->asm_load_path) < 2 || zcr3_check_multipath_validate(ep->asm_load_path) == 0))
            bad = "ZCR_EP_ASM_LOAD_PATH";
        else if (ep->shm_key == 0)
            bad = "ZCR_EP_SHM_KEY";
        else if (ep->shm_size < 10 || ep->shm_size > 40000)
            bad = "ZCR_EP_SHM_SIZE";
        if (bad != nullptr) {
            aq_fprintf_inner(stderr, "EP:[%s] %s configure error!\n", ep->name, bad);
            return false;
        }
    }
    for (uint32_t e = 0; e < grp->n_ep_obj; ++e)
        for (uint32_t k = e + 1; k < grp->n_ep_obj; ++k) {
            // Shared memory keys, slot numbers and sequence numbers must differ between any two
            // endpoints, whatever their hosts. A port may repeat as long as the hosts differ.
            const zcr_obj* a = grp->eps[e];
            const zcr_obj* b = grp->eps[k];
            const char* clash = nullptr;
            if (a->shm_key == b->shm_key)
                clash = "SHM_KEY should not be same when multi asm instances on same machine!\n";
            else if (a->number == b->number)
                clash = "ZCR_SEQ should not be same between different site!\n";
            else if (a->seqno == b->seqno)
                clash = "ZSC_SEQ should not be same between different site!\n";
            if (clash != nullptr) {
                aq_fprintf_inner(stderr, "%s", clash);
                return false;
            }
            if (a->port == b->port && strcasecmp(a->host, b->host) == 0) {
                aq_fprintf_inner(stderr, "both ZCR_EP_PORT and ZCR_EP_HOST of EP:[%s] and EP:[%s] are same.\n",
                                 a->name, b->name);
                return false;
            }
        }
    return true;
}

/* One DB endpoint's own values: its port, its host beside its virtual IP,
   both IPv4 texts, and the netmask. */
bool db_endpoint_valid(const zcr_obj* ep, uint8_t n_ep)
{
    const bool host = ep->host[0] != '\0', vip = ep->vip[0] != '\0';
    if (!zcr_port_is_valid(ep->port)) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_EP_PORT:[%d] is invalid.\n", ep->name, (int)ep->port);
        return false;
    }
    // After this test and the next one, host and virtual IP are either both set or both empty,
    // which the tests that follow build on.
    if (host && !vip) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_EP_HOST:[%s] configured but ZCR_VIP not configured.\n", ep->name,
                         ep->host);
        return false;
    }
    if (vip && !host) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_VIP:[%s] configured but ZCR_EP_HOST not configured.\n", ep->name,
                         ep->vip);
        return false;
    }
    if (host && strcasecmp(ep->host, ep->vip) == 0) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_EP_HOST:[%s] and ZCR_VIP are same.\n", ep->name, ep->host);
        return false;
    }
    if (vip && !is_ipv4(ep->vip)) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_VIP:[%s] is invalid.\n", ep->name, ep->vip);
        return false;
    }
    if (host && !is_ipv4(ep->host)) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_EP_HOST:[%s] is invalid.\n", ep->name, ep->host);
        return false;
    }
    // A group with a single endpoint must do without a virtual IP, and by the tests above also
    // without a host.
    if (vip && n_ep == 1) {
        aq_fprintf_inner(stderr, "One node ZSC don't support configure ZCR_VIP:[%s].\n", ep->vip);
        return false;
    }
    // An empty netmask is fine even beside a virtual IP; validate compares it as
    // zcr::kDefaultNetmask.
    if (ep->netmask[0] != '\0' && !vip) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_VIP_NETMASK:[%s] configured but ZCR_VIP not configured.\n", ep->name,
                         ep->netmask);
        return false;
    }
    if (ep->netmask[0] != '\0' && !is_ipv4(ep->netmask)) {
        aq_fprintf_inner(stderr, "EP:[%s] ZCR_VIP_NETMASK:[%s] is invalid.\n", ep->name, ep->netmask);
        return false;
    }
    return true;
}

/* A DB endpoint against a later one of its group. */
bool db_pair_valid(const zcr_obj* ep, const zcr_obj* other, const zcr_obj* grp, bool one_host)
{
    if (ep->seqno == other->seqno) {
        aq_fprintf_inner(stderr, "EP:[%s] has duplicate EP_SEQNO[%d] in grp[%s]\n", other->name, (int)other->seqno,
                         grp->name);
        return false;
    }
    // Ports and check ports have to differ only on one machine. With different hosts, two
    // endpoints may both use port 5000.
    const bool machine = one_machine(ep, other, one_host);
    if (machine && ep->port == other->port) {
        aq_fprintf_inner(stderr, "ZCR_EP_PORT of EP:[%s] and EP:[%s] are same.\n", ep->name, other->name);
        return false;
    }
    // A check port of 0 means none was configured, so two zeros are no clash.
    if (machine && ep->check_port != 0 && ep->check_port == other->check_port) {
        aq_fprintf_inner(stderr, "ZCR_CHECK_PORT of EP:[%s] and EP:[%s] are same.\n", ep->name, other->name);
        return false;
    }
    // Either the whole group uses virtual IPs or none of it does. validate relies on this when it
    // looks at the first endpoint alone to decide whether netmasks need comparing.
    if ((ep->vip[0] == '\0') != (other->vip[0] == '\0')) {
        aq_fprintf_inner(stderr, "If one EP configure ZCR_VIP, all EP must configure ZCR_VIP.\n");
        return false;
    }
    if (ep->vip[0] != '\0' && strcasecmp(ep->vip, other->vip) == 0) {
        aq_fprintf_inner(stderr, "ZCR_VIP of EP:[%s] and EP:[%s] are same.\n", ep->name, other->name);
        return false;
    }
    // Tried in both directions, since the host of either endpoint could be the virtual IP of the
    // other. An endpoint's host against its own virtual IP is the business of db_endpoint_valid.
    const zcr_obj* pairs[2][2] = {{ep, other}, {other, ep}};
    for (const auto& pr : pairs)
        if (pr[0]->host[0] != '\0' && strcasecmp(pr[0]->host, pr[1]->vip) == 0) {
            aq_fprintf_inner(stderr, "EP:[%s] ZCR_EP_HOST:[%s] and ZCR_VIP[%s] are same.\n", pr[0]->name,
                             pr[0]->host, pr[1]->vip);
            return false;
        }
    return true;
}

}  // namespace

namespace zcr {

// Parses a text already in memory into g_cfg through the callbacks for file code 20. It neither
// empties the record first nor validates it afterwards. Negative codes are passed on and any other
// result becomes 0.
int32_t cfg_read_text(const char* text, uint32_t* line_no)
{
    if (line_no != nullptr)
        *line_no = 0;
    const int32_t r = ziz_paramfiles::read_other_image(nullptr, "zqzcr_cfg.ini", 20, &g_cfg, text,
                                                       static_cast<uint32_t>(strlen(text)), line_no);
    return r < 0 ? r : 0;
}

}  // namespace zcr

extern "C" {

// Hands out the live record without taking its mutex. The caller must not free it or keep pointers
// into it across a reload.
zcr_cfg_sys* zcr_cfg_sys_get(void) { return &g_cfg; }

// Compares without case against the names of types 2 to 4. A null or unknown label gives 0xFFFF,
// which is no group type.
uint16_t zcr_cfg_type_by_label(const char* label)
{
    for (uint16_t t = ZCR_GRP_TYPE_CSS; t <= ZCR_GRP_TYPE_DB; ++t)
        if (label != nullptr && strcasecmp(label, zcr_get_type_str_by_id(t)) == 0)
            return t;
    return 0xFFFF;
}

// Opens a section: the title "GRP" in any case starts a group, any other title starts an endpoint
// of the group with that name. On success g_cfg owns the object and *out merely points to it; on
// failure *out is left untouched.
int32_t zcr_obj_create(const char* label, zcr_obj** out)
{
    if (label == nullptr || label[0] == '\0' || strlen(label) > 128)
        return kE_Label;
    CfgLock lock;
    zcr_obj* obj = new_obj();
    if (obj == nullptr)
        return ZCR_E_MEMORY;
    if (strcasecmp(label, "GRP") == 0)
        obj->disk_err_cnt = ZCR_CFG_DSKCHK_DEFAULT;
    else
        obj->kind = ZCR_OBJ_EP;
    // zcr_obj_init links the object only when it succeeds, so after a failure nothing else points
    // to it and it can be freed here.
    if (zcr_obj_init(obj, label) != 0) {
        os_free(obj);
        return -1;
    }
    *out = obj;
    return 0;
}

// Links the object into g_cfg. It takes no lock of its own, as zcr_obj_create already holds it. A
// group must come before its endpoints, with its name and n_ep already read, otherwise its
// endpoints are refused.
int32_t zcr_obj_init(zcr_obj* obj, const char* label)
{
    if (strcasecmp(label, "GRP") == 0) {
        if (g_cfg.n_grp_obj >= ZCR_CFG_MAX_GROUPS)
            return -1;
        g_cfg.grps[g_cfg.n_grp_obj++] = obj;
        // Taken after the increment, so groups count from 1: the first section gets number 1.
        obj->number = (uint16_t)g_cfg.n_grp_obj;
        return 0;
    }
    zcr_obj* grp = zcr_grp_find_by_name(label);
    if (grp == nullptr) {
        aq_fprintf_inner(stderr, "Invalid grp label:[%s] or grp:[%s] is not existed\n", label, label);
        return -1;
    }
    // n_ep may hold the out-of-range mark 255, so the second test is what keeps the index inside
    // eps.
    if (grp->n_ep_obj >= grp->n_ep || grp->n_ep_obj >= ZCR_MAX_EPS)
        return -1;
    // Both start as the 0-based position in the group, so the third endpoint gets 2. ZCR_EP_SEQNO
    // may change seqno later, while number stays as the slot.
    obj->number = obj->seqno = (uint16_t)grp->n_ep_obj;
    obj->grp = grp;
    grp->eps[grp->n_ep_obj++] = obj;
    return 0;
}

// Finds the key's row without regard to case, checks the value's length and the open section, and
// passes the value to text_key or int_key. Because the section is checked here, those two may use
// obj without testing it.
int32_t zcr_cfg_add_value(zcr_obj* obj, const char* key, const char* value)
{
    CfgLock lock;
    const Row* row = nullptr;
    for (const Row& r : kRows)
        if (strcasecmp(r.name, key) == 0)
            row = &r;
    if (row == nullptr) {
        aq_fprintf_inner(stderr, "Invalid para:[%s]\n", key);
        return kBadKey;
    }
    // Empty values are refused for all keys, so a key that should stay unset has to be left out of
    // the file.
    if (value == nullptr || value[0] == '\0' || (!row->long_ok && strlen(value) > 128))
        return kBadValue;
    if (row->where == kGroup && (obj == nullptr || obj->kind == ZCR_OBJ_EP))
        return kE_NoGroup;
    if (row->where == kEp && (obj == nullptr || obj->kind != ZCR_OBJ_EP))
        return kE_NoEp;
    if (row->kind == kText)
        return text_key(obj, row->key, value);
    // Number keys have long_ok unset, so the value has at most 128 characters at this point and
    // fits uncut.
    char number[130];
    copy_cfg_value(number, sizeof number, value);
    if (ini_is_integer(number) == 0)
        return kBadValue;
    // strtol and strtoll report overflow through errno but do not clear it on success, so an old
    // error would otherwise be taken for one of theirs.
    errno = 0;
    const int64_t v = row->kind == kInt64 ? strtoll(number, nullptr, 10) : (int64_t)strtol(number, nullptr, 10);
    if (errno != 0)
        return kBadValue;
    return int_key(obj, row->key, v);
}

// Reads a list such as "{1, 0}" into array. With count 2 that gives 1, 0 and zeros up to the
// sixteenth byte. A null text stands for 0, 1, 2 and so on; with count 0 the text is not looked
// at. On an error the array may already hold the first entries.
int32_t zcr_cfg_encode_to_byte_array(uint8_t count, uint8_t* array, const char* text)
{
    memset(array, 0, ZCR_MAX_EPS);
    if (count == 0)
        return 0;
    if (count > ZCR_MAX_EPS)
        return kE_Array;
    if (text == nullptr) {
        for (uint8_t i = 0; i < count; ++i)
            array[i] = i;
        return 0;
    }
    std::string t;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != ' ' && *c != '\t')
            t += *c;
    if (t.size() < 2 || t.front() != '{' || t.back() != '}')
        return kBadValue;
    // The comma added at the end closes the last entry like the others, so find always hits:
    // "{0,1}" becomes "0,1,". An empty list becomes "," and fails on its empty entry.
    t = t.substr(1, t.size() - 2) + ",";
    bool seen[ZCR_MAX_EPS] = {};
    uint8_t n = 0;
    for (size_t at = 0; at < t.size();) {
        const size_t comma = t.find(',', at);
        const std::string e = t.substr(at, comma - at);
        at = comma + 1;
        // At most two digits, so atoi cannot overflow.
        if (e.empty() || e.size() > 2 || e.find_first_not_of("0123456789") != std::string::npos)
            return kE_Array;
        const int v = atoi(e.c_str());
        // The range test has to come first because v indexes seen. A repeated entry is refused, as
        // is one more than count; too few entries are caught after the loop.
        if (v > 15 || seen[v] || n >= count)
            return kE_Array;
        seen[v] = true;
        array[n++] = (uint8_t)v;
    }
    return n == count ? 0 : kE_Array;
}

// Writes the entries separated by commas and without braces, so 2 and 0 give "2,0". The result is
// therefore not a text that zcr_cfg_encode_to_byte_array accepts. Sixteen three-digit entries need
// 65 bytes in out, since the last comma is written before it is cut off.
void zcr_cfg_decode_from_byte_array(char* out, uint8_t count, const uint8_t* array)
{
    out[0] = '\0';
    size_t at = 0;
    for (uint8_t i = 0; i < count && i < ZCR_MAX_EPS; ++i)
        at += (size_t)sprintf(out + at, "%d,", (int)array[i]);
    if (at > 0)
        out[at - 1] = '\0';
}

// Returns 1 when both addresses agree in all bits the mask sets, else 0. If any of the three has
// no dot, all are compared as single numbers.
int32_t zcr_cfg_check_ip_netseg(const char* ip1, const char* ip2, const char* netmask)
{
    if (strchr(ip1, '.') == nullptr || strchr(ip2, '.') == nullptr || strchr(netmask, '.') == nullptr) {
        const unsigned long m = strtoul(netmask, nullptr, 10);
        return ((strtoul(ip1, nullptr, 10) ^ strtoul(ip2, nullptr, 10)) & m) == 0 ? 1 : 0;
    }
    const char* a = ip1;
    const char* b = ip2;
    const char* m = netmask;
    for (int octet = 0; octet < 4; ++octet) {
        char* ea;
        char* eb;
        char* em;
        const unsigned long x = strtoul(a, &ea, 10), y = strtoul(b, &eb, 10), z = strtoul(m, &em, 10);
        // Octets 1 and 2 under mask octet 255 give (1 ^ 2) & 255 = 3, hence different segments;
        // under mask octet 0 any two octets agree.
        if (((x ^ y) & z) != 0)
            return 0;
        // The normal way out after the fourth octet, where no dot follows. A shorter text ends the
        // comparison early, with the octets seen so far deciding.
        if (*ea != '.' || *eb != '.' || *em != '.')
            break;
        a = ea + 1;
        b = eb + 1;
        m = em + 1;
    }
    return 1;
}

// Takes 64 bits so that callers can test a value before narrowing it: 67536 is refused here, but
// cut to 16 bits it would be 2000.
int32_t zcr_port_is_valid(int64_t port) { return port >= 1024 && port <= 65534 ? 1 : 0; }

// Compares without case and returns null for a null or unknown name. The group still belongs to
// g_cfg.
zcr_obj* zcr_grp_find_by_name(const char* name)
{
    for (uint32_t g = 0; g < g_cfg.n_grp_obj; ++g)
        if (name != nullptr && strcasecmp(g_cfg.grps[g]->name, name) == 0)
            return g_cfg.grps[g];
    return nullptr;
}

// Gives the first group of the type; only a validated record is sure to have no second one.
zcr_obj* zcr_grp_find_by_type(uint16_t type)
{
    for (uint32_t g = 0; g < g_cfg.n_grp_obj; ++g)
        if (g_cfg.grps[g]->kind == type)
            return g_cfg.grps[g];
    return nullptr;
}

// Compares number, the section number that starts at 1, and not the seqno field.
zcr_obj* zcr_grp_find_by_seqno(uint16_t number)
{
    for (uint32_t g = 0; g < g_cfg.n_grp_obj; ++g)
        if (g_cfg.grps[g]->number == number)
            return g_cfg.grps[g];
    return nullptr;
}

zcr_obj* zcr_cfg_find_by_inst_name(zcr_obj* grp, const char* name)
{
    for (uint32_t e = 0; grp != nullptr && e < grp->n_ep_obj; ++e)
        if (name != nullptr && strcasecmp(grp->eps[e]->name, name) == 0)
            return grp->eps[e];
    return nullptr;
}

// Here too the match is on number, the endpoint's slot, which for a DB endpoint can differ from
// its seqno. A null group gives null.
zcr_obj* zcr_cfg_find_by_zcr_seqno(zcr_obj* grp, uint16_t index)
{
    for (uint32_t e = 0; grp != nullptr && e < grp->n_ep_obj; ++e)
        if (grp->eps[e]->number == index)
            return grp->eps[e];
    return nullptr;
}

// Makes a deep copy whose groups and endpoints belong to the caller. Groups that copy held before
// are not freed, so it should come in empty. If memory runs out, the groups cloned so far are
// freed and the copy is left without any.
int32_t zcr_cfg_copy(zcr_cfg_sys* copy, const zcr_cfg_sys* cfg)
{
    *copy = *cfg;
    // The assignment above also copied the mutex and the group pointers. Clearing the flag and the
    // count keeps the copy from using a mutex that is not its own and keeps free_groups from
    // freeing the originals.
    copy->mutex_made = 0;
    copy->n_grp_obj = 0;
    for (uint32_t g = 0; g < cfg->n_grp_obj; ++g) {
        zcr_obj* grp = new_obj();
        if (grp == nullptr) {
            free_groups(copy);
            return ZCR_E_MEMORY;
        }
        *grp = *cfg->grps[g];
        // The copied eps still point to the original's endpoints; with the count at 0 they stay
        // out of reach until each is replaced by its clone.
        grp->n_ep_obj = 0;
        copy->grps[copy->n_grp_obj++] = grp;
        for (uint32_t e = 0; e < cfg->grps[g]->n_ep_obj; ++e) {
            zcr_obj* ep = new_obj();
            if (ep == nullptr) {
                free_groups(copy);
                return ZCR_E_MEMORY;
            }
            *ep = *cfg->grps[g]->eps[e];
            // Turns the back pointer to the cloned group, since the copied one leads into the
            // source record.
            ep->grp = grp;
            grp->eps[grp->n_ep_obj++] = ep;
        }
    }
    return 0;
}

}  // extern "C"

namespace ziz_cluster {

// The reader's operations for zqzcr_cfg.ini (file code 20).
int32_t zcr_cfg_read_create(void*, void*, const char* name, ini_other_cursor* cursor, const char*)
{
    // Starts from the current object because zcr_obj_create leaves its output alone on failure;
    // the cursor then keeps what it had.
    zcr_obj* obj = static_cast<zcr_obj*>(cursor->current);
    const int32_t r = zcr_obj_create(name, &obj);
    cursor->current = obj;
    return r;
}

int32_t zcr_cfg_read_add(void*, void*, ini_other_cursor* cursor, const char* key, const char* value, const char*)
{
    return zcr_cfg_add_value(static_cast<zcr_obj*>(cursor->current), key, value);
}

} // namespace ziz_cluster

extern "C" {

// Replaces g_cfg by the contents of the file without validating them. A failed read leaves g_cfg
// empty. When only the copy fails, g_cfg stays loaded.
int32_t zcr_cfg_init_from_ctl(void* ctx, const char* path, zcr_cfg_sys* copy)
{
    (void)ctx;
    zcr_cfg_sys_destroy();
    const int32_t r = ini_read_other_info_for_posix_low(ctx, path, 20, &g_cfg);
    if (r < 0) {
        zcr_cfg_sys_destroy();
        return r;
    }
    return copy != nullptr ? zcr_cfg_copy(copy, &g_cfg) : 0;
}

// Loads the file and validates it; if either step fails, g_cfg ends up empty.
int32_t zcr_cfg_sys_init_from_ctl(void* ctx, const char* path, uint32_t version)
{
    int32_t r = zcr_cfg_init_from_ctl(ctx, path, nullptr);
    if (r != 0)
        return r;
    int32_t n_ep_flag = 0;
    if (zcr_cfg_sys_validate(0, version, &n_ep_flag) == 0) {
        zcr_cfg_sys_destroy();
        return n_ep_flag != 0 ? -1502 : kBadKey;
    }
    // validate allows mode 0 and 1, but this path accepts 0 only.
    if (g_cfg.mode != 0) {
        aq_fprintf_inner(stderr, "asmdisk init, ZCR_MODE [%d] is invalid\n", (int)g_cfg.mode);
        zcr_cfg_sys_destroy();
        return kBadKey;
    }
    return 0;
}

// Rebuilds g_cfg from the registry disk at path. The old record is gone even when the disk cannot
// be opened, and a null path counts as such a failure.
int32_t zcr_cfg_sys_init_from_zcr(const char* path, uint32_t version)
{
    zcr_cfg_sys_destroy();
    os_file_handle h = path != nullptr ? os_file_open_real(path, 0, 0, __FILE__, __LINE__) : OS_FILE_HANDLE_INVALID;
    if (h == OS_FILE_HANDLE_INVALID)
        return kE_Disk;
    const int32_t r = rebuild(h, version);
    os_file_close(h);
    if (r != 0)
        zcr_cfg_sys_destroy();
    return r;
}

int32_t zcr_cfg_init_from_zcrv(os_file_handle handle, uint32_t au_size, zcr_cfg_sys* record, uint64_t* area)
{
    // AU 0 must hold the descriptors of AUs 0 .. 8 at least.
    if (record == nullptr || au_size < 9 * 32)
        return kE_Shape;
    vtd::Aligned au0(au_size);
    if (!au0.ok())
        return ZCR_E_MEMORY;
    if (os_file_read_by_offset(handle, 0, au0.data(), au_size) == 0)
        return ZCR_E_IO;
    // 0 serves as "not found". The search starts at descriptor 8, so a real hit cannot be 0:
    // descriptor 10 with units of 1048576 bytes gives 10485760.
    uint64_t at = 0;
    for (uint32_t k = 8; k < au_size / 32 && at == 0; ++k) {
        const uint8_t* d = au0.data() + 32u * k;
        const uint16_t file = vtd::get16(d, 24);
        // A descriptor whose own check fails names nothing.
        if (file >= 8 && file <= 12 && vtd::xdesc_good(d))
            at = (uint64_t)k * au_size;
    }
    if (at == 0)
        return kE_Shape;
    // Frees what the record held before, so it must come in zeroed or properly filled, not
    // uninitialised. g_cfg is not involved in this function.
    free_groups(record);
    *record = zcr_cfg_sys{};
    const int32_t r = fill(*record, handle, at, ZCR3_VERSION, ZCR3_VERSION, false);
    // fill may have linked some groups before it failed; they are freed here so that the caller
    // gets an empty record. *area is written on success only.
    if (r != 0) {
        free_groups(record);
        *record = zcr_cfg_sys{};
        return r;
    }
    if (area != nullptr)
        *area = at;
    return 0;
}

// Frees all objects and the mutex, then zeroes the record. Calling it on an empty record does no
// harm, which lets the init functions begin with it.
void zcr_cfg_sys_destroy(void)
{
    for (uint32_t g = 0; g < g_cfg.n_grp_obj; ++g)
        free_group(g_cfg.grps[g]);
    if (g_cfg.mutex_made != 0)
        os_mutex2_free(&g_cfg.mutex);
    g_cfg = zcr_cfg_sys{};
}

int32_t zcr_cfg_sys_validate(int32_t flag, uint32_t version, int32_t* n_ep_flag)
{
    (void)flag;
    return validate(g_cfg, version, n_ep_flag);
}

}  // extern "C"

namespace {

// Works on the record passed in, unlike zcr_grp_find_by_type, so that validate can also check
// records other than g_cfg.
zcr_obj* find_type(const zcr_cfg_sys& cfg, uint16_t type)
{
    for (uint32_t g = 0; g < cfg.n_grp_obj; ++g)
        if (cfg.grps[g]->kind == type)
            return cfg.grps[g];
    return nullptr;
}

// Goes from the header values over the counts between groups to each group's endpoints, and stops
// at the first problem. The order matters, as later steps index and compare by counts that earlier
// ones have settled.
int32_t validate(zcr_cfg_sys& cfg, uint32_t version, int32_t* n_ep_flag)
{
    if (n_ep_flag != nullptr)
        *n_ep_flag = 0;
    if (cfg.n_grp == 0)
        return 0;
    if (strlen(cfg.vtd_path) < 2 || (version > 0x3000 && zcr3_check_multipath_validate(cfg.vtd_path) == 0)) {
        aq_fprintf_inner(stderr, "ZCR_VTD_PATH [%s] is invalid\n", cfg.vtd_path);
        return 0;
    }
    if (cfg.oguid == 0) {
        aq_fprintf_inner(stderr, "ZCR_OGUID [%d] is invalid\n", (int)cfg.oguid);
        return 0;
    }
    if (cfg.mode >= 2) {
        aq_fprintf_inner(stderr, "ZCR_MODE [%d] is invalid\n", (int)cfg.mode);
        return 0;
    }
    // The announced count must equal the number of groups really read.
    if (cfg.n_grp != cfg.n_grp_obj) {
        aq_fprintf_inner(stderr, "ZCR_N_GRP is invalid!\n");
        return 0;
    }
    zcr_obj* css = find_type(cfg, ZCR_GRP_TYPE_CSS);
    zcr_obj* asmg = find_type(cfg, ZCR_GRP_TYPE_ASM);
    zcr_obj* db = find_type(cfg, ZCR_GRP_TYPE_DB);
    if (css != nullptr && asmg != nullptr && css->n_ep != asmg->n_ep) {
        aq_fprintf_inner(stderr, "GRP num is not same between asm && css\n");
        return 0;
    }
    // With a CSS group present the DB count is thus already equal to it, so the test for exceeding
    // the bound further down can fail only against an ASM group.
    if (css != nullptr && db != nullptr && css->n_ep != db->n_ep) {
        aq_fprintf_inner(stderr, "GRP num is not same between db && css\n");
        return 0;
    }
    const char* const only[] = {"Only one CSS grp can be configured\n", "Only one ASM grp can be configured\n",
                                "Only one db grp can be configured\n"};
    // find_type returned just the first group of each type, so the rest of the checks stand for
    // the whole record only once duplicates are excluded.
    for (uint16_t t = ZCR_GRP_TYPE_CSS; t <= ZCR_GRP_TYPE_DB; ++t) {
        int n = 0;
        for (uint32_t g = 0; g < cfg.n_grp_obj; ++g)
            n += cfg.grps[g]->kind == t ? 1 : 0;
        if (n > 1) {
            aq_fprintf_inner(stderr, "%s", only[t - ZCR_GRP_TYPE_CSS]);
            return 0;
        }
    }
    for (uint32_t g = 0; g < cfg.n_grp_obj; ++g) {
        zcr_obj* grp = cfg.grps[g];
        const char* type = zcr_get_type_str_by_id(grp->kind);
        const size_t nl = strlen(grp->name);
        if (nl == 0 || nl > 32) {
            aq_printf_inner("ZCR_GRP_NAME length invalid(type: %s), must between (0, %d]\n", type, 32);
            return 0;
        }
        if (grp->disk_err_cnt < 5 || grp->disk_err_cnt > 600) {
            aq_printf_inner("ZCR_GRP_DSKCHK_CNT invalid(type: %s), must between [5, 600]\n", type);
            return 0;
        }
        // Much tighter than the 16 slots of the area. This is the one failure reported through
        // n_ep_flag, and the marks 0 and 255 from int_key end up here.
        if (grp->n_ep < 1 || grp->n_ep > 4) {
            aq_printf_inner("Check grp:[%s] failed, ZCR_GRP_N_EP=%d\n", grp->name, (int)grp->n_ep);
            if (n_ep_flag != nullptr)
                *n_ep_flag = 1;
            return 0;
        }
        for (uint32_t e = 0; e < grp->n_ep_obj; ++e) {
            const size_t el = strlen(grp->eps[e]->name);
            if (el == 0 || el > 32) {
                aq_printf_inner("ZCR_EP_NAME length invalid(group: %s, type: %s), must between (0, %d]\n",
                                grp->name, type, 32);
                return 0;
            }
            // Replaces whatever ZCR_GRP_EP_ARR or the registry put there: the array follows the
            // endpoints in their order, and for a DB group it is reordered below.
            grp->ep_arr[e] = (uint8_t)grp->eps[e]->number;
        }
        if (grp->n_ep_obj != grp->n_ep) {
            aq_fprintf_inner(stderr, "EP count in grp:[%s] is error\n", grp->name);
            return 0;
        }
        if (grp->kind == ZCR_GRP_TYPE_ASM) {
            if (!asm_group_valid(grp, version))
                return 0;
            continue;
        }
        // A CSS group is done at this point; its endpoints are checked for name length and count
        // alone.
        if (grp->kind != ZCR_GRP_TYPE_DB)
            continue;
        // The DB group is bounded by the CSS group, else by the ASM group,
        // whose first two nodes tell whether the cluster runs on one host.
        zcr_obj* bound = css != nullptr ? css : asmg;
        if (bound == nullptr) {
            aq_fprintf_inner(stderr, "grp ASM is not configured.\n");
            return 0;
        }
        if (grp->n_ep > bound->n_ep) {
            aq_fprintf_inner(stderr, "EP count in grp:[%s] exceed count in %s: [%s]\n", grp->name,
                             bound == css ? "CSS" : "ASM", bound->name);
            return 0;
        }
        // Needed for DB endpoints without a host, whose machine is otherwise unknown. Two bound
        // endpoints that both leave their host empty compare as equal too.
        const bool one_host =
            bound->n_ep_obj >= 2 && strcasecmp(bound->eps[0]->host, bound->eps[1]->host) == 0;
        for (uint32_t e = 0; e < grp->n_ep_obj; ++e) {
            zcr_obj* ep = grp->eps[e];
            // Must come before the write below, which uses seqno as an index.
            if (ep->seqno >= grp->n_ep) {
                aq_fprintf_inner(stderr, "EP_SEQNO:[%d] should be smaller than n_ep:[%d] in grp:[%s]\n",
                                 (int)ep->seqno, (int)grp->n_ep, grp->name);
                return 0;
            }
            // A DB group's array is ordered by sequence number: slots 0 and 1 with seqnos 1 and 0
            // give 1, 0. Repeated seqnos are refused by db_pair_valid below, so in a record that
            // passes, each position below n_ep is written once.
            grp->ep_arr[ep->seqno] = (uint8_t)ep->number;
        }
        for (uint32_t e = 0; e < grp->n_ep_obj; ++e) {
            zcr_obj* ep = grp->eps[e];
            if (!db_endpoint_valid(ep, grp->n_ep))
                return 0;
            for (uint32_t k = e + 1; k < grp->n_ep_obj; ++k)
                if (!db_pair_valid(ep, grp->eps[k], grp, one_host))
                    return 0;
        }
        zcr_obj* first = grp->eps[0];
        // The pair checks have made virtual IPs all or nothing, so an empty one here means the
        // whole group has none.
        if (first->vip[0] == '\0')
            continue;
        // Comparing each endpoint with the first is enough, because equal masks and a shared
        // segment carry over to the others.
        for (uint32_t k = 1; k < grp->n_ep_obj; ++k) {
            zcr_obj* other = grp->eps[k];
            // The default stands in for an empty netmask in the comparison only; the record keeps
            // it empty. An endpoint without a netmask thus agrees with one that spells out
            // 255.255.255.0.
            const char* m1 = first->netmask[0] != '\0' ? first->netmask : zcr::kDefaultNetmask;
            const char* m2 = other->netmask[0] != '\0' ? other->netmask : zcr::kDefaultNetmask;
            // The masks are compared as text, so two spellings of the same mask count as
            // different.
            if (strcmp(m1, m2) != 0) {
                aq_fprintf_inner(stderr,
                                 "EP:[%s] ZCR_EP_VIP_NETMASK:[%s] and EP:[%s] ZCR_EP_VIP_NETMASK[%s] must be same.\n",
                                 first->name, m1, other->name, m2);
                return 0;
            }
            if (zcr_cfg_check_ip_netseg(first->vip, other->vip, m1) == 0) {
                aq_fprintf_inner(stderr, "EP:[%s]'s EP_VIP[%s] and EP:[%s]'s EP_VIP[%s] must be in same netsegment.\n",
                                 first->name, first->vip, other->name, other->vip);
                return 0;
            }
        }
    }
    return 1;
}

}  // namespace
