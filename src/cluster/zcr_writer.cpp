/* Writing the cluster registry from its configuration record: the header,
   the endpoint slots of each type and the group blocks, written to one
   disk after the other, each synced before the next is touched, so that a
   failure or a crash leaves every other copy whole. Also the header's
   48-byte password slot, which holds the caller's ciphertext and is never
   read as anything else. */
#include "cluster/zcr_writer.h"

#include <cstdio>
#include <cstring>

#include "cluster/vtd1_disk.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_copy.h"
#include "cluster/zcr_disk.h"
#include "common/err_catalog.h"
#include "os/file_open.h"
#include "os/file_rw.h"

namespace {

using zcr::kE_Disk;

// Answered for a refused write and a refused flush alike, since zcr_ctl_write folds both into 0.
constexpr int32_t kE_Write = -4602;

/* Over what the field holds: the bytes past the text stay as they are. */
void put_text_over(uint8_t* block, uint32_t at, uint32_t width, const char* text)
{
    // At most width - 1 bytes are copied and no terminator is written: a 200-byte name in a
    // 128-byte field leaves 127 bytes, and the last byte keeps what the block held. The text ends
    // properly only because the callers clear their buffers before filling them.
    memcpy(block + at, text, strnlen(text, width - 1));
}

// Fills one endpoint slot in a buffer that is already cleared. A non-null disk_path takes the
// place of the endpoint's own asm_load_path.
void fill_ep(uint8_t* ep, const zcr_obj* obj, const char* disk_path)
{
    vtd::put16(ep, zcr::kEpGroup, obj->grp != nullptr ? obj->grp->number : 0);
    vtd::put16(ep, zcr::kEpSeqno, obj->seqno);
    put_text_over(ep, zcr::kEpName, 128, obj->name);
    put_text_over(ep, zcr::kEpHost, 128, obj->host);
    vtd::put16(ep, zcr::kEpPort, obj->port);
    put_text_over(ep, zcr::kEpVip, 128, obj->vip);
    vtd::put16(ep, zcr::kEpCheckPort, obj->check_port);
    // The timestamp is one above the count in memory, which stays unraised until the last disk is
    // done. With write_cnt 7 every copy therefore gets 8, and the quorum load can find a majority
    // with equal timestamps.
    vtd::put64(ep, ZCR_EP_TS_AT, obj->write_cnt + 1);
    put_text_over(ep, zcr::kEpNetmask, 128, obj->netmask);
    vtd::put32(ep, zcr::kEpShmKey, obj->shm_key);
    vtd::put32(ep, zcr::kEpShmSize, obj->shm_size);
    put_text_over(ep, zcr::kEpAsmPath, 256, disk_path != nullptr ? disk_path : obj->asm_load_path);
    put_text_over(ep, zcr::kEpBakPath, 256, obj->bak_path);
    // The seal has to come last, because a field changed after it would no longer match the sum
    // and the readers would refuse the slot.
    zcr::seal(ep, zcr::kEpSumV3, ZCR_EP_SUM_AT);
}

/* The header of a configuration over the header bytes already on disk. */
void fill_hdr(uint8_t* hdr, const uint8_t* old_hdr, const zcr_cfg_sys* cfg)
{
    memset(hdr, 0, ZCR_HDR_SIZE);
    vtd::put32(hdr, 0, ZCR_SIG);
    vtd::put16(hdr, 4, ZCR_VERSION);
    vtd::put16(hdr, zcr::kHdrNGroup, cfg->n_grp);
    put_text_over(hdr, zcr::kHdrVtdPath, 256, cfg->vtd_path);
    // The two bytes at 264 and the password slot below have no source in the configuration, so
    // they are carried over from the old header. Without these copies, each rewrite of the
    // configuration would wipe the stored password.
    memcpy(hdr + 264, old_hdr + 264, 2);
    vtd::put64(hdr, zcr::kHdrOguid, (uint64_t)cfg->oguid);
    memcpy(hdr + ZCR_PASSWD_AT, old_hdr + ZCR_PASSWD_AT, ZCR_PASSWD_LEN);
    vtd::put16(hdr, zcr::kHdrMode, cfg->mode);
    zcr::seal(hdr, ZCR_SUM_AT, ZCR_SUM_AT);
}

/* The endpoints written: those of a slot each (an index below 16). */
template <typename F>
void each_written_ep(zcr_obj* grp, F f)
{
    // A null group gives no calls at all, so a type that is not configured needs no check by the
    // callers.
    for (uint32_t e = 0; grp != nullptr && e < grp->n_ep_obj && e < ZCR_MAX_EPS; ++e)
        if (grp->eps[e]->number < ZCR_MAX_EPS)
            f(grp->eps[e]);
}

/* The groups written: those below ZCR_N_GRP. */
template <typename F>
void each_written_grp(zcr_cfg_sys* cfg, F f)
{
    // The smallest of the three bounds wins: with 5 group objects and n_grp 3, f sees 0, 1 and 2.
    // The index k is also the block's place on disk.
    for (uint32_t k = 0; k < cfg->n_grp_obj && k < cfg->n_grp && k < ZCR_MAX_GROUPS; ++k)
        f(k, cfg->grps[k]);
}

/* One rewrite raises every written block's count once, however many
   disks it went to and whether or not all of them took it. */
void raise_counts(zcr_cfg_sys* cfg)
{
    // The same two walks choose the blocks to write and the counts to raise, so a block left out
    // of the write keeps its count. A change to either filter then holds for both.
    for (uint16_t type = ZCR_GRP_TYPE_CSS; type <= ZCR_GRP_TYPE_DB; ++type)
        each_written_ep(zcr_grp_find_by_type(type), [](zcr_obj* ep) { ep->write_cnt += 1; });
    each_written_grp(cfg, [](uint32_t, zcr_obj* grp) { grp->write_cnt += 1; });
}

// Indexed by the type less ZCR_GRP_TYPE_CSS, so the second type lands at 0x201000. A type added to
// the loop in write_area needs its own base here.
constexpr uint32_t kEpBase[] = {0x101000, 0x201000, 0x301000};

/* The area on each disk in turn, each whole and synced before the next
   is touched, so that a failure or a crash leaves at most one copy mixed. */
int32_t write_area(uint16_t n, const os_file_handle* handles, const uint64_t* offsets, const uint8_t* old_hdr,
                   zcr_cfg_sys* cfg, uint32_t version)
{
    vtd::Aligned hdr(ZCR_HDR_SIZE);
    // One buffer serves the endpoint slots and then the group blocks, hence the larger of the two
    // sizes. Each writer clears its own part before filling it.
    vtd::Aligned part(ZCR_CTL_EP_INFOS_SIZE > ZCR_CTL_GRP_INFOS_SIZE ? ZCR_CTL_EP_INFOS_SIZE : ZCR_CTL_GRP_INFOS_SIZE);
    if (!hdr.ok() || !part.ok())
        return ZCR_E_MEMORY;
    fill_hdr(hdr.data(), old_hdr, cfg);
    int32_t answer = 0;
    // The first failure ends the loop, and the disks after it are not touched. With three disks
    // and a failure on the second, the first holds the new area whole and the third the old one.
    for (uint16_t i = 0; i < n && answer == 0; ++i) {
        if (zcr_ctl_write(1, handles + i, offsets + i, 0, hdr.data(), ZCR_HDR_SIZE) == 0)
            answer = kE_Write;
        for (uint16_t type = ZCR_GRP_TYPE_CSS; type <= ZCR_GRP_TYPE_DB && answer == 0; ++type)
            answer = zcr_ctl_write_ep_infos(1, handles + i, offsets + i, kEpBase[type - ZCR_GRP_TYPE_CSS],
                                            zcr_grp_find_by_type(type), part.data(), version);
        if (answer == 0)
            answer = zcr_ctl_write_grp_infos(cfg, 1, handles + i, offsets + i, ZCR_HDR_SIZE, part.data());
    }
    // Raised after a failure too: a disk may already hold timestamp 8, and the next attempt then
    // writes 9 instead of giving other contents the same timestamp. The return for lack of memory
    // comes earlier, when nothing has been written, and leaves the counts alone.
    raise_counts(cfg);
    return answer;
}

void close_all(uint16_t n, os_file_handle* handles)
{
    for (uint16_t i = 0; i < n; ++i)
        if (handles[i] != OS_FILE_HANDLE_INVALID)
            os_file_close(handles[i]);
}

}  // namespace

extern "C" {

// Answers 1 when all n copies hold the buffer and 0 at the first that does not, the reverse of the
// 0-for-success codes around it, so callers translate the result.
int32_t zcr_ctl_write(uint16_t n, const os_file_handle* handles, const uint64_t* offsets, uint32_t offset,
                      const void* buffer, uint32_t length)
{
    // Each copy holds the buffer durably before the next is touched; a
    // flush the disk refuses is a failed write.
    for (uint16_t i = 0; i < n; ++i)
        if (os_file_write_by_offset(handles[i], offsets[i] + offset, buffer, length) == 0 ||
            os_file_flush(handles[i]) == 0)
            return 0;
    return 1;
}

int32_t zcr_ctl_write_ep_infos(uint16_t n, const os_file_handle* handles, const uint64_t* offsets, uint32_t base,
                               zcr_obj* group, uint8_t* buffer, uint32_t version)
{
    // The whole region is written, not just the slots in use, so an endpoint dropped from the
    // configuration is overwritten with zeros on disk.
    memset(buffer, 0, ZCR_CTL_EP_INFOS_SIZE);
    const char* disk_path = version > 0x3000 ? zcr_cfg_sys_get()->vtd_path : nullptr;
    // The slot follows from the endpoint's number, not its place in the list: number 3 goes to 3 *
    // ZCR_EP_SIZE even if it is listed first.
    each_written_ep(group, [&](zcr_obj* ep) { fill_ep(buffer + (uint32_t)ep->number * ZCR_EP_SIZE, ep, disk_path); });
    return zcr_ctl_write(n, handles, offsets, base, buffer, ZCR_CTL_EP_INFOS_SIZE) != 0 ? 0 : kE_Write;
}

int32_t zcr_ctl_write_grp_infos(zcr_cfg_sys* cfg, uint16_t n, const os_file_handle* handles,
                                const uint64_t* offsets, uint32_t offset, uint8_t* buffer)
{
    memset(buffer, 0, ZCR_CTL_GRP_INFOS_SIZE);
    each_written_grp(cfg, [&](uint32_t k, zcr_obj* grp) {
        zcr_grp_info rec{};
        rec.type = grp->kind;
        snprintf(rec.name, sizeof rec.name, "%s", grp->name);
        rec.n_ep = grp->n_ep;
        memcpy(rec.ep_arr, grp->ep_arr, grp->n_ep <= 16 ? grp->n_ep : 16);
        rec.n_err_ep = grp->n_err_ep;
        memcpy(rec.err_ep_arr, grp->err_ep_arr, grp->n_err_ep <= 16 ? grp->n_err_ep : 16);
        rec.disk_err_cnt = grp->disk_err_cnt;
        uint8_t* blk = buffer + k * ZCR_GRP_SIZE;
        zcr::grp_build(&rec, blk);
        // The timestamp is set after grp_build has laid out the block and before the seal, so the
        // sum is taken over the finished block.
        zcr3_grp_set_timestamp(blk, grp->write_cnt + 1);
        zcr::seal(blk, ZCR_SUM_AT, ZCR_SUM_AT);
    });
    return zcr_ctl_write(n, handles, offsets, offset, buffer, ZCR_CTL_GRP_INFOS_SIZE) != 0 ? 0 : kE_Write;
}

// Rewrites a single copy through a handle that the caller opened and still owns afterwards. The
// old header is read first, and if that fails nothing has been written.
int32_t zcr_ctl_write_to_file_low(os_file_handle handle, uint64_t offset, zcr_cfg_sys* cfg)
{
    vtd::Aligned old_hdr(ZCR_HDR_SIZE);
    if (!old_hdr.ok())
        return ZCR_E_MEMORY;
    if (os_file_read_by_offset(handle, offset, old_hdr.data(), ZCR_HDR_SIZE) == 0)
        return ZCR_E_IO;
    return write_area(1, &handle, &offset, old_hdr.data(), cfg, ZCR3_VERSION);
}

int32_t zcr_ctl_write_to_file(uint16_t n, const char* const* paths, zcr_cfg_sys* cfg)
{
    if (n == 0 || n > ZCR3_MAX_COPIES || cfg == nullptr)
        return kE_Disk;
    os_file_handle handles[ZCR3_MAX_COPIES];
    // Every handle starts as invalid so that close_all can run after a failure part-way and skip
    // those not yet opened.
    for (uint16_t i = 0; i < n; ++i)
        handles[i] = OS_FILE_HANDLE_INVALID;
    // All the disks must open before any is written; one missing path gives up the whole rewrite
    // with every copy unchanged.
    for (uint16_t i = 0; i < n; ++i) {
        if (paths[i] == nullptr || os_file_is_exist(paths[i]) == 0 ||
            (handles[i] = os_file_open_real(paths[i], 0, 0, __FILE__, __LINE__)) == OS_FILE_HANDLE_INVALID) {
            close_all(n, handles);
            return kE_Disk;
        }
    }
    uint64_t offsets[ZCR3_MAX_COPIES];
    uint32_t version = 0, generation = 0, au = 0;
    // Supplies where the area starts on each disk and the version that decides which path the
    // endpoint slots carry.
    const int32_t r = zcr3_zcrv_check_and_get(n, handles, offsets, nullptr, &generation, &version, &au, 0, nullptr);
    if (r < 0) {
        close_all(n, handles);
        return kE_Disk;
    }
    vtd::Aligned old_hdr(ZCR_HDR_SIZE);
    int32_t answer = 0;
    if (!old_hdr.ok())
        answer = ZCR_E_MEMORY;
    else if (os_file_read_by_offset(handles[0], offsets[0], old_hdr.data(), ZCR_HDR_SIZE) == 0)
        answer = ZCR_E_IO;
    if (answer == 0)
        answer = write_area(n, handles, offsets, old_hdr.data(), cfg, version);
    close_all(n, handles);
    return answer;
}

// Reads the whole header, then either copies the slot out or replaces it and writes the header
// back, so the other fields survive a password change. On success, code and text are left as the
// caller set them.
static int32_t passwd_io(const char* path, uint64_t offset, uint8_t* slot, bool write, int32_t* code, char* text)
{
    auto fail = [&](int32_t c) {
        if (code != nullptr)
            *code = c;
        if (text != nullptr) {
            int32_t length = 0;
            zqerr_get_err_desc(c, &length, text, 1, path);
        }
        return c;
    };
    if (path == nullptr || os_file_is_exist(path) == 0)
        return fail(kE_Disk);
    const os_file_handle h = os_file_open_real(path, 0, 0, __FILE__, __LINE__);
    if (h == OS_FILE_HANDLE_INVALID)
        return fail(kE_Disk);
    alignas(512) uint8_t hdr[ZCR_HDR_SIZE];
    int32_t r = 0;
    if (os_file_read_by_offset(h, offset, hdr, ZCR_HDR_SIZE) == 0) {
        r = ZCR_E_IO;
    } else if (write) {
        memcpy(hdr + ZCR_PASSWD_AT, slot, ZCR_PASSWD_LEN);
        // The slot has just changed, so the sum is taken again before the header goes back to
        // disk.
        zcr::seal(hdr, ZCR_SUM_AT, ZCR_SUM_AT);
        if (zcr_ctl_write(1, &h, &offset, 0, hdr, ZCR_HDR_SIZE) == 0)
            r = kE_Write;
    } else {
        memcpy(slot, hdr + ZCR_PASSWD_AT, ZCR_PASSWD_LEN);
    }
    memset(hdr, 0, sizeof hdr);
    os_file_close(h);
    return r == 0 ? 0 : fail(r);
}

int32_t zcr_ctl_write_enc_passwd(const char* path, uint64_t offset, const uint8_t* slot, int32_t* code, char* text)
{
    // passwd_io takes a writable slot because a read fills it; the copy lets the caller's bytes
    // stay const.
    uint8_t copy[ZCR_PASSWD_LEN];
    memcpy(copy, slot, ZCR_PASSWD_LEN);
    const int32_t r = passwd_io(path, offset, copy, true, code, text);
    memset(copy, 0, sizeof copy);
    return r;
}

int32_t zcr_ctl_read_enc_passwd(const char* path, uint64_t offset, uint8_t* slot, int32_t* code, char* text)
{
    if (zcr3_sys_get_ver() == ZCR_DISK_VER_SHIFTED)
        offset += VTD_MIB;
    return passwd_io(path, offset, slot, false, code, text);
}

}  // extern "C"
