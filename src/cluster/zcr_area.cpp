/* The cluster registry area's byte form: field accessors of the three block
   kinds, their checksum and version rules, and the conversions between
   blocks and the caller's records that both registry versions share. */
#include "cluster/zcr_area.h"

#include <cstring>

#include "cluster/vtd_layout.h"
#include "net/ip_text.h"
#include "os/file_check.h"

using vtd::get16;
using vtd::get32;
using vtd::get64;
using vtd::put16;
using vtd::put32;
using vtd::put64;

namespace {

// Copies the whole field, including whatever follows a zero inside it, and puts the terminator
// behind it. The buffer must therefore have width + 1 bytes: 129 for names, 257 for paths.
void copy_field_text(const uint8_t* block, uint32_t at, uint32_t width, char* out)
{
    memcpy(out, block + at, width);
    out[width] = '\0';
}

/* A text as long as its field fills it without a terminator, as the
   readers take it: a group read and written back keeps its name. */
void put_field_text(uint8_t* block, uint32_t at, uint32_t width, const char* text)
{
    // Clears the field first, so that a shorter text leaves no tail of the one before it. A null
    // text leaves the field empty.
    memset(block + at, 0, width);
    if (text != nullptr)
        memcpy(block + at, text, strnlen(text, width));
}

/* Copies a field text into a record string of room bytes, always ended. */
void field_text(const uint8_t* block, uint32_t at, uint32_t width, char* out, size_t room)
{
    const size_t n = strnlen(reinterpret_cast<const char*>(block + at), width);
    // Room must be at least 1, since room - 1 would wrap at 0. A text of 100 bytes going into 65
    // bytes of room is cut to 64 and the terminator.
    const size_t k = n < room - 1 ? n : room - 1;
    memcpy(out, block + at, k);
    out[k] = '\0';
}

}  // namespace

namespace zcr {

// Gives the byte offset of an endpoint block, or -1 for a type outside CSS to DB or a slot that is
// too high. Callers must test for -1 before they use it as a position.
int64_t ep_at(uint16_t type, uint32_t slot)
{
    if (type < ZCR_GRP_TYPE_CSS || type > ZCR_GRP_TYPE_DB || slot >= ZCR_MAX_EPS)
        return -1;
    // Each type has its own stretch of 0x100000 bytes, the first one at 0x101000. Slot 2 of the
    // type next to CSS lies at 0x201000 + 2 * ZCR_EP_SIZE.
    return 0x101000 + (int64_t)(type - ZCR_GRP_TYPE_CSS) * 0x100000 + (int64_t)slot * ZCR_EP_SIZE;
}

uint32_t sum(const uint8_t* block, uint32_t n) { return os_file_calc_checksum_strict(block, n); }

// A stored 0 means the block carries no checksum and is accepted as it is. The summed n bytes must
// not reach the field at at, or the sum would include itself.
bool block_good(const uint8_t* block, uint32_t n, uint32_t at)
{
    const uint32_t stored = get32(block, at);
    return stored == 0 || stored == sum(block, n);
}

bool hdr_good(const uint8_t* hdr)
{
    // Headers below ZCR_VER_HDR_SUM aren't checked at all. From that version on the sum must
    // match, and a stored 0 gets no exception as it does in block_good.
    return get16(hdr, 4) < ZCR_VER_HDR_SUM || get32(hdr, ZCR_SUM_AT) == sum(hdr, ZCR_SUM_AT);
}

// Has to be the last step of a change: anything altered later within the first n bytes makes the
// stored sum wrong.
void seal(uint8_t* block, uint32_t n, uint32_t at) { put32(block, at, sum(block, n)); }

// Turns the list of slots into a lookup from slot to position in the list. For arr = {5, 2} and n
// = 2, map[5] is 0, map[2] is 1 and the rest stay 0xFF, which means not in the group. Slots out of
// range are passed over, and for a slot listed twice the later position wins.
void build_map(const uint8_t* arr, uint8_t n, uint8_t* map)
{
    memset(map, 0xFF, ZCR_MAX_EPS);
    for (uint8_t i = 0; i < n && i < ZCR_MAX_EPS; ++i)
        if (arr[i] < ZCR_MAX_EPS)
            map[arr[i]] = i;
}

void hdr_fill(const uint8_t* hdr, zcr_hdr_info* out)
{
    out->sig = get32(hdr, 0);
    out->version = get16(hdr, 4);
    out->checksum = get32(hdr, ZCR_SUM_AT);
    out->n_group = get16(hdr, kHdrNGroup);
    field_text(hdr, kHdrVtdPath, 256, out->vtd_path, sizeof out->vtd_path);
    out->oguid = get64(hdr, kHdrOguid);
    // Before ZCR_VER_MODE the field isn't taken as a mode, and 0 is reported whatever it holds.
    // The plain accessor zcr_ctl_hdr_get_zcr_mode returns the raw value without this rule.
    out->mode = out->version < ZCR_VER_MODE ? 0 : get16(hdr, kHdrMode);
    memcpy(out->passwd, hdr + ZCR_PASSWD_AT, ZCR_PASSWD_LEN);
}

void grp_fill(const uint8_t* grp, uint16_t index, zcr_grp_info* out)
{
    out->type = get16(grp, 0);
    field_text(grp, kGrpName, 128, out->name, sizeof out->name);
    // The group's number comes from the caller and isn't read from the block.
    out->index = index;
    // Cut to ZCR_MAX_EPS, so that a caller looping over the record stays within that limit even if
    // the block holds a larger count.
    out->n_ep = grp[kGrpNEp] > ZCR_MAX_EPS ? ZCR_MAX_EPS : grp[kGrpNEp];
    memcpy(out->ep_arr, grp + kGrpEpArr, 16);
    out->n_err_ep = grp[kGrpNErr] > ZCR_MAX_EPS ? ZCR_MAX_EPS : grp[kGrpNErr];
    memcpy(out->err_ep_arr, grp + kGrpErrArr, 16);
    out->disk_err_cnt = get32(grp, kGrpDiskErr);
    out->timestamp = get64(grp, ZCR_GRP_TS_AT);
    // Works on the record's own list and the count already cut, so it has to follow both.
    build_map(out->ep_arr, out->n_ep, out->ep_map);
}

void ep_fill(const uint8_t* ep, uint16_t slot, uint16_t hdr_version, zcr_ep_info* out)
{
    out->slot = slot;
    out->seqno = get16(ep, kEpSeqno);
    field_text(ep, kEpName, 128, out->name, sizeof out->name);
    field_text(ep, kEpHost, 128, out->host, sizeof out->host);
    out->lsnr_port = get16(ep, kEpPort);
    out->shm_key = get32(ep, kEpShmKey);
    out->shm_size = get32(ep, kEpShmSize);
    field_text(ep, kEpAsmPath, 256, out->asm_load_path, sizeof out->asm_load_path);
    field_text(ep, kEpBakPath, 256, out->bak_path, sizeof out->bak_path);
    field_text(ep, kEpVip, 128, out->vip, sizeof out->vip);
    field_text(ep, kEpNetmask, 128, out->vip_netmask, sizeof out->vip_netmask);
    out->check_port = get16(ep, kEpCheckPort);
    // A netmask means nothing without a virtual address and is dropped. With an address, the
    // default is used when the field is empty, and also for every area older than ZCR_VERSION,
    // even if its field holds some text.
    if (out->vip[0] == '\0')
        out->vip_netmask[0] = '\0';
    else if (out->vip_netmask[0] == '\0' || hdr_version < ZCR_VERSION)
        strcpy(out->vip_netmask, kDefaultNetmask);
    const size_t n = strlen(out->host);
    // Takes the brackets off an IPv6 host: "[::1]" has n = 5 and becomes "::1". The test n > 2
    // leaves out "[]", which has nothing inside.
    if (n > 2 && out->host[0] == '[' && out->host[n - 1] == ']') {
        // A separate buffer, because strcpy must not copy between overlapping parts of host. The
        // field has at most 128 characters, so the text without brackets fits.
        char bare[129];
        memcpy(bare, out->host + 1, n - 2);
        bare[n - 2] = '\0';
        // Text in brackets that isn't accepted as an IPv6 address keeps them.
        if (ipv6_validate(bare) != 0)
            strcpy(out->host, bare);
    }
}

// The way back from grp_fill, but not for everything: the block's timestamp and checksum come out
// as 0 even if the record has a timestamp. The caller has to set them afterwards, the checksum
// last.
void grp_build(const zcr_grp_info* rec, uint8_t* grp)
{
    memset(grp, 0, ZCR_GRP_SIZE);
    put16(grp, 0, rec->type);
    put_field_text(grp, kGrpName, 128, rec->name);
    grp[kGrpNEp] = rec->n_ep;
    memcpy(grp + kGrpEpArr, rec->ep_arr, 16);
    grp[kGrpNErr] = rec->n_err_ep;
    memcpy(grp + kGrpErrArr, rec->err_ep_arr, 16);
    put32(grp, kGrpDiskErr, rec->disk_err_cnt);
}

}  // namespace zcr

extern "C" {

// The result is a constant string that must not be freed, and it is never null, even for an
// unknown type.
const char* zcr_get_type_str_by_id(uint16_t type)
{
    switch (type) {
    case ZCR_GRP_TYPE_CSS:
        return "CSS";
    case ZCR_GRP_TYPE_ASM:
        return "ASM";
    case ZCR_GRP_TYPE_DB:
        return "DB";
    default:
        return "UNKNOWN";
    }
}

// The accessors from here on read and write the raw fields. They check neither version nor
// checksum, so a caller that needs a valid block tests it first with hdr_good or block_good.
uint32_t zcr_ctl_hdr_get_sig(const uint8_t* hdr) { return get32(hdr, 0); }
uint16_t zcr_ctl_hdr_get_ver(const uint8_t* hdr) { return get16(hdr, 4); }
uint16_t zcr_ctl_hdr_get_n_group(const uint8_t* hdr) { return get16(hdr, zcr::kHdrNGroup); }
void zcr_hdr_get_vtd_path(const uint8_t* hdr, char* out) { copy_field_text(hdr, zcr::kHdrVtdPath, 256, out); }
uint64_t zcr_ctl_hdr_get_oguid(const uint8_t* hdr) { return get64(hdr, zcr::kHdrOguid); }
uint16_t zcr_ctl_hdr_get_zcr_mode(const uint8_t* hdr) { return get16(hdr, zcr::kHdrMode); }
uint32_t zcr_ctl_hdr_get_checksum(const uint8_t* hdr) { return get32(hdr, ZCR_SUM_AT); }
// The zcr3 header readers pass straight on to the zcr ones, so a change of a header offset takes
// effect for both registry versions.
uint32_t zcr3_ctl_hdr_get_sig(const uint8_t* hdr) { return zcr_ctl_hdr_get_sig(hdr); }
uint16_t zcr3_ctl_hdr_get_ver(const uint8_t* hdr) { return zcr_ctl_hdr_get_ver(hdr); }
uint16_t zcr3_ctl_hdr_get_n_group(const uint8_t* hdr) { return zcr_ctl_hdr_get_n_group(hdr); }
void zcr3_hdr_get_vtd_path(const uint8_t* hdr, char* out) { zcr_hdr_get_vtd_path(hdr, out); }
uint64_t zcr3_ctl_hdr_get_oguid(const uint8_t* hdr) { return zcr_ctl_hdr_get_oguid(hdr); }
uint16_t zcr3_ctl_hdr_get_zcr_mode(const uint8_t* hdr) { return zcr_ctl_hdr_get_zcr_mode(hdr); }
uint32_t zcr3_ctl_hdr_get_checksum(const uint8_t* hdr) { return zcr_ctl_hdr_get_checksum(hdr); }

uint16_t zcr_grp_get_group_type(const uint8_t* grp) { return get16(grp, 0); }
// As with the other group setters, the checksum isn't renewed. After the last change the caller
// has to store a new one.
void zcr_grp_set_group_type(uint8_t* grp, uint16_t type) { put16(grp, 0, type); }
uint16_t zcr3_grp_get_group_type(const uint8_t* grp) { return get16(grp, 0); }
void zcr3_grp_set_group_type(uint8_t* grp, uint16_t type) { put16(grp, 0, type); }
void zcr_grp_get_grp_name(const uint8_t* grp, char* out) { copy_field_text(grp, zcr::kGrpName, 128, out); }
void zcr_grp_set_grp_name(uint8_t* grp, const char* name) { put_field_text(grp, zcr::kGrpName, 128, name); }
uint8_t zcr_grp_get_n_ep(const uint8_t* grp) { return grp[zcr::kGrpNEp]; }
void zcr_grp_set_n_ep(uint8_t* grp, uint8_t n) { grp[zcr::kGrpNEp] = n; }
// Copies all 16 entries, whatever the count is. Only the first zcr_grp_get_n_ep of them belong to
// the group.
void zcr_grp_get_ep_arr(const uint8_t* grp, uint8_t* out) { memcpy(out, grp + zcr::kGrpEpArr, 16); }
void zcr_grp_set_ep_arr(uint8_t* grp, const uint8_t* arr) { memcpy(grp + zcr::kGrpEpArr, arr, 16); }
uint8_t zcr_grp_get_err_n_ep(const uint8_t* grp) { return grp[zcr::kGrpNErr]; }
void zcr_grp_set_err_n_ep(uint8_t* grp, uint8_t n) { grp[zcr::kGrpNErr] = n; }
void zcr_grp_get_err_ep_arr(const uint8_t* grp, uint8_t* out) { memcpy(out, grp + zcr::kGrpErrArr, 16); }
void zcr_grp_set_err_ep_arr(uint8_t* grp, const uint8_t* arr) { memcpy(grp + zcr::kGrpErrArr, arr, 16); }
uint32_t zcr_grp_get_disk_check_err_count(const uint8_t* grp) { return get32(grp, zcr::kGrpDiskErr); }
void zcr_grp_set_disk_check_err_count(uint8_t* grp, uint32_t count) { put32(grp, zcr::kGrpDiskErr, count); }
uint32_t zcr_grp_get_checksum(const uint8_t* grp) { return get32(grp, ZCR_SUM_AT); }
// Stores the given value and computes nothing, where zcr::seal does both.
void zcr_grp_set_checksum(uint8_t* grp, uint32_t sum) { put32(grp, ZCR_SUM_AT, sum); }
uint64_t zcr3_grp_get_timestamp(const uint8_t* grp) { return get64(grp, ZCR_GRP_TS_AT); }
void zcr3_grp_set_timestamp(uint8_t* grp, uint64_t ts) { put64(grp, ZCR_GRP_TS_AT, ts); }

uint16_t zcr_ep_get_ep_seqno(const uint8_t* ep) { return get16(ep, zcr::kEpSeqno); }
uint16_t zcr3_ep_get_ep_seqno(const uint8_t* ep) { return get16(ep, zcr::kEpSeqno); }
void zcr_ep_get_ep_name(const uint8_t* ep, char* out) { copy_field_text(ep, zcr::kEpName, 128, out); }
void zcr_ep_get_ep_hostname(const uint8_t* ep, char* out) { copy_field_text(ep, zcr::kEpHost, 128, out); }
uint16_t zcr_ep_get_ep_lsnr_port(const uint8_t* ep) { return get16(ep, zcr::kEpPort); }
void zcr_ep_get_ep_vip(const uint8_t* ep, char* out) { copy_field_text(ep, zcr::kEpVip, 128, out); }
uint16_t zcr_ep_get_ep_check_port(const uint8_t* ep) { return get16(ep, zcr::kEpCheckPort); }
// Gives the field as it is stored, without the default and the version rule that ep_fill applies.
void zcr_ep_get_ep_vip_netmask(const uint8_t* ep, char* out) { copy_field_text(ep, zcr::kEpNetmask, 128, out); }
uint32_t zcr_ep_get_ep_shm_key(const uint8_t* ep) { return get32(ep, zcr::kEpShmKey); }
uint32_t zcr_ep_get_ep_shm_size(const uint8_t* ep) { return get32(ep, zcr::kEpShmSize); }
void zcr_ep_get_asm_load_path(const uint8_t* ep, char* out) { copy_field_text(ep, zcr::kEpAsmPath, 256, out); }
void zcr_ep_get_zcr_bak_path(const uint8_t* ep, char* out) { copy_field_text(ep, zcr::kEpBakPath, 256, out); }
// Endpoint blocks keep their checksum at an offset of their own, not at the ZCR_SUM_AT used for
// header and group.
uint32_t zcr_ep_get_ep_checksum(const uint8_t* ep) { return get32(ep, ZCR_EP_SUM_AT); }
uint64_t zcr3_ep_get_timestamp(const uint8_t* ep) { return get64(ep, ZCR_EP_TS_AT); }

}  // extern "C"
