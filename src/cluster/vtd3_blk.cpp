/* The voting-disk operations on the version-3 voting file, and the two
   tables of operations (version 1 and version 3) through which every vtd3_
   entry point goes. The tables are filled here, in one place; the disk's
   version picks one when it is opened. */
#include "cluster/vtd3_blk.h"

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/event_log.h"
#include "base/event_log_files.h"
#include "base/halt.h"
#include "cluster/vtd3_engine.h"
#include "cluster/vtd_layout.h"
#include "os/pipe_proc.h"
#include "os/thread.h"
#include "scalar/cur_time.h"

namespace {

using vtd::Sector;

// The sector number counts from the start of the endpoint's block, so sector 2 lies 2 * VTD_SECTOR
// bytes after v3_blk_at. The cast makes the product 64 bits wide before it is added to the 64-bit
// offset.
uint64_t blk_sec(uint16_t group, uint8_t ep, int sector)
{
    return vtd::v3_blk_at(group, ep) + (uint64_t)sector * VTD_SECTOR;
}
// The same for the group header. Sector 0 holds the endpoint list, 1 the two state bytes and 2 the
// type and endpoint count; v3_group_hdr_flush writes sectors 3 to 7 as zeros.
uint64_t grp_sec(uint16_t group, int sector)
{
    return vtd::v3_group_at(group) + (uint64_t)sector * VTD_SECTOR;
}

/* The sector accesses: patient and single reads, ordinary and
   initialising writes. */
int32_t patient(uint64_t at, void* b, uint32_t n) { return vtd3_read_buf(at, b, n); }
// Callers test the answer for less than 0 and not for nonzero, because 100 still comes with usable
// data. A caller that passes versions must give room for the array the read layer fills;
// v3_ts_check passes five entries.
int32_t single(uint64_t at, void* b, uint32_t n, uint64_t* versions = nullptr)
{
    return vtd3_read_buf_low(at, b, n, 0, 0, versions);
}
// Differs from initial() only in the fourth argument, 0 here and 1 there, and in handing the
// version pointer on. Running updates go through this one; laying out headers and whole blocks
// mostly goes through initial().
int32_t ordinary(uint64_t at, void* b, uint32_t n, uint64_t* version = nullptr)
{
    return vtd3_write_buf(at, b, n, 0, version);
}
int32_t initial(uint64_t at, void* b, uint32_t n) { return vtd3_write_buf(at, b, n, 1, nullptr); }

/* Single reads answer 100 with the newest data; callers that take the
   data as it is see success. */
int32_t agreed(int32_t r) { return r == 100 ? 0 : r; }

// The count is read from the header once and then served from g_vtd_sys.n_group, where 0xFFFF
// means not loaded yet. A failed read leaves that mark in place, so the next call tries again. A
// null count returns 0 without touching the disk or the cache.
int32_t v3_n_group_get(uint16_t* count)
{
    if (count == nullptr)
        return 0;
    if (g_vtd_sys.n_group == 0xFFFF) {
        vtd::Aligned hdr(VTD3_HDR_SIZE);
        if (!hdr.ok())
            return -503;
        const int32_t r = patient(0, hdr.data(), VTD3_HDR_SIZE);
        if (r != 0)
            return r;
        g_vtd_sys.n_group = vtd::get16(hdr.data(), 25);
    }
    *count = g_vtd_sys.n_group;
    return 0;
}

// The buffer starts zeroed and gets nothing but the count, so this write carries no signature or
// version number. v3_hdr_set_checksum adds those and has to run after this function, not before
// it.
int32_t v3_n_group_set(uint16_t count)
{
    if (count == 0 || count > VTD3_MAX_GROUPS)
        return VTD_E_N_GROUP;
    vtd::Aligned hdr(VTD3_HDR_SIZE);
    if (!hdr.ok())
        return -503;
    vtd::put16(hdr.data(), 25, count);
    const int32_t r = initial(0, hdr.data(), VTD3_HDR_SIZE);
    // The cache follows the disk: it takes the new count only once the write has succeeded.
    if (r == 0)
        g_vtd_sys.n_group = count;
    return r;
}

// Builds the full header: signature at 8, version number at 13, group count at 25. The count comes
// from the cache, so v3_n_group_set or v3_n_group_get must have succeeded first; otherwise the
// not-loaded mark 0xFFFF would be written as the count.
int32_t v3_hdr_set_checksum()
{
    vtd::Aligned hdr(VTD3_HDR_SIZE);
    if (!hdr.ok())
        return -503;
    memcpy(hdr.data() + 8, "VTDSK", 5);
    vtd::put32(hdr.data(), 13, VTD3_HDR_VERSION);
    vtd::put16(hdr.data(), 25, g_vtd_sys.n_group);
    return initial(0, hdr.data(), VTD3_HDR_SIZE);
}

int32_t v3_hdr_check_checksum()
{
    vtd::Aligned hdr(VTD3_HDR_SIZE);
    if (!hdr.ok())
        return -503;
    const int32_t r = patient(0, hdr.data(), VTD3_HDR_SIZE);
    if (r != 0)
        return r;
    // A group count of 0 is refused whatever the version number says, since no group could be
    // addressed on such a disk.
    if (vtd::get16(hdr.data(), 25) == 0) {
        aq_fprintf_inner(stderr, "Vote disk check n_group:[0] failed, please check and try again.\n");
        return VTD_E_CHECK;
    }
    // The signature is compared only under this exact version number; a header with another number
    // passes on its nonzero group count alone.
    if (vtd::get32(hdr.data(), 13) != VTD3_HDR_VERSION)
        return 0;
    if (!vtd::signature_ok(hdr.data() + 8)) {
        aq_fprintf_inner(stderr, "Vote disk check sig failed, please check and try again.\n");
        return VTD_E_CHECK;
    }
    return 0;
}

// Writes two zeroed sectors in one go, starting at the failure versions, so each group's failure
// version reads as 0 afterwards.
int32_t v3_other_info_init()
{
    vtd::Aligned two(2 * VTD_SECTOR);
    if (!two.ok())
        return -503;
    return initial(VTD3_FAIL_VER_AT, two.data(), 2 * VTD_SECTOR);
}

// Each group has four bytes after the first eight of the sector: group 3 is at 8 + 4 * 3 = 20. A
// group out of range and a failed read both answer 0, so a caller cannot tell them from a stored
// version of 0.
uint32_t fail_ver_get(uint64_t at, uint16_t group)
{
    Sector s;
    if (group >= VTD3_MAX_GROUPS || single(at, s.b, VTD_SECTOR) < 0)
        return 0;
    return vtd::get32(s.b, 8 + 4u * group);
}

// All groups share one sector, so it is read first and only this group's four bytes are replaced;
// writing without the read would lose the other groups' versions. An answer of 100 is accepted and
// the newest data is built upon.
int32_t fail_ver_set(uint64_t at, uint16_t group, uint32_t value)
{
    if (group >= VTD3_MAX_GROUPS)
        return VTD_E_RANGE;
    Sector s;
    const int32_t r = single(at, s.b, VTD_SECTOR);
    if (r < 0)
        return r;
    vtd::put32(s.b, 8 + 4u * group, value);
    vtd::put32(s.b, VTD3_KIND_AT, VTD3_KIND_PLAIN);
    return ordinary(at, s.b, VTD_SECTOR);
}

uint32_t v3_fail_get(uint16_t g) { return fail_ver_get(VTD3_FAIL_VER_AT, g); }
uint32_t v3_pre_fail_get(uint16_t g) { return fail_ver_get(VTD3_PRE_FAIL_VER_AT, g); }
int32_t v3_fail_set(uint16_t g, uint32_t v) { return fail_ver_set(VTD3_FAIL_VER_AT, g, v); }
int32_t v3_pre_fail_set(uint16_t g, uint32_t v) { return fail_ver_set(VTD3_PRE_FAIL_VER_AT, g, v); }

// Does not return, so callers need no return or cleanup after it. The text goes to stderr as well
// as to the halt call.
[[noreturn]] void halt_with_console(const char* text, int32_t code)
{
    aq_fprintf_inner(stderr, "%s\n", text);
    zq_sys_halt(text, code);
}

// Record and count may each be null, and only what is asked for is checked. With strict set, a
// failed read halts at once, while bad values are read again up to six times with a sleep between
// tries. Without strict, the first problem is returned. So a strict call either returns 0 or does
// not return at all. Values that fail the check have already been stored in the caller's record or
// count.
int32_t v3_binfo_read(uint16_t group, vtd_group_info* record, uint8_t* count, int32_t strict)
{
    for (int attempt = 1;; ++attempt) {
        Sector s;
        const int32_t r = patient(grp_sec(group, 2), s.b, VTD_SECTOR);
        if (r != 0) {
            if (strict != 0)
                halt_with_console("vtd_group_init read buf failed, please check and retry",
                                  VTD_E_IO);
            return r;
        }
        const char* failed = nullptr;
        if (record != nullptr) {
            record->type = vtd::get16(s.b, 8);
            // Types 2, 3 and 4 are accepted. For anything else the raw sector is dumped through
            // the event log, so that what was on the disk can be looked at later.
            if (record->type < 2 || record->type > 4) {
                char path[1024];
                elog_report_binary(s.b, VTD_SECTOR, path);
                failed = "group_type";
            }
        }
        // Skipped once the type has failed, so the event names the first field found wrong and
        // count keeps its old value.
        if (failed == nullptr && count != nullptr) {
            *count = s.b[10];
            if (*count == 0 || *count > VTD_MAX_EPS)
                failed = "seqno";
        }
        if (failed == nullptr)
            return 0;
        elog_st_report(609, 2, (int)group, failed);
        if (strict == 0)
            return VTD_E_RANGE;
        // The halt comes before the sleep, so six tries have five sleeps between them.
        if (attempt == 6)
            halt_with_console("vtd_group_init check group info failed, please check and retry",
                              VTD_E_RANGE);
        os_thread_sleep(200);
    }
}

// Fills the record in memory with starting values and takes only the type and endpoint count from
// the disk. It must run, or v3_binfo_read must, before v3_group_info_get, which needs n_ep to know
// how much to read.
int32_t v3_group_init(uint16_t group, vtd_group_info* record, int32_t strict)
{
    memset(record, 0, sizeof *record);
    uint16_t n = 0;
    // A group number outside the disk's count halts whatever strict says: with 4 groups, 3 is the
    // last one accepted.
    if (v3_n_group_get(&n) != 0 || group >= n)
        halt_with_console("vtd3_group_init check group seq failed, please check and retry",
                          VTD_E_RANGE);
    record->group = group;
    // The inner read is made with strict 0, so there is one try and no halt inside it. The
    // decision is made here: strict 1 halts, any other value goes on with what the record holds
    // and still answers 0.
    if (v3_binfo_read(group, record, &record->n_ep, 0) != 0 && strict == 1)
        halt_with_console("vtd3_group_init check group info failed, please check and retry",
                          VTD_E_RANGE);
    // The record has room for endpoints 0 to 15, so 255 cannot be mistaken for one of them.
    record->list0 = 255;
    memset(record->list, 255, sizeof record->list);
    record->list2 = 255;
    // Tested after v3_binfo_read, which fills in the type. A CSS group starts with 0, the other
    // types with 1.
    record->sta0 = record->type == VTD_GROUP_TYPE_CSS ? 0 : 1;
    // All 16 entries get the starting values, not just the first n_ep, so entries beyond the
    // group's endpoints do not look like endpoint 0.
    for (auto& b : record->blks) {
        b.ep_seq = 255;
        b.ep_seq2 = 255;
        b.master_ep = 255;
        b.sys_status = 6;
    }
    return 0;
}

// The type is 16 bits at offset 8, with the endpoint count right behind it at 10, where
// v3_binfo_read looks for them. Neither value is checked here; one out of range shows up at the
// next read.
int32_t v3_binfo_flush(uint16_t group, uint16_t type, uint8_t count)
{
    Sector s;
    vtd::put16(s.b, 8, type);
    s.b[10] = count;
    return initial(grp_sec(group, 2), s.b, VTD_SECTOR);
}

// The outputs are filled only after a good read, so on failure the caller's variables keep their
// old values.
int32_t v3_eps_read(uint16_t group, uint8_t* v0, uint8_t* v1, uint8_t* list, uint8_t* v2,
                    uint64_t* word)
{
    Sector s;
    const int32_t r = patient(grp_sec(group, 0), s.b, VTD_SECTOR);
    if (r == 0)
        vtd::eps_get(s.b, 8, v0, v1, list, v2, word);
    return r;
}

int32_t v3_eps_flush(uint16_t group, uint8_t v0, uint8_t v1, const uint8_t* list, uint8_t v2,
                     uint64_t word)
{
    Sector s;
    vtd::eps_put(s.b, 8, v0, v1, list, v2, word);
    return ordinary(grp_sec(group, 0), s.b, VTD_SECTOR);
}

// Either output may be null, and neither is changed when the read fails.
int32_t v3_stas_read(uint16_t group, uint8_t* s0, uint8_t* s1)
{
    Sector s;
    const int32_t r = patient(grp_sec(group, 1), s.b, VTD_SECTOR);
    if (r != 0)
        return r;
    if (s0 != nullptr)
        *s0 = s.b[8];
    if (s1 != nullptr)
        *s1 = s.b[9];
    return 0;
}

int32_t v3_stas_flush(uint16_t group, uint8_t s0, uint8_t s1)
{
    Sector s;
    s.b[8] = s0;
    s.b[9] = s1;
    return ordinary(grp_sec(group, 1), s.b, VTD_SECTOR);
}

// Lays out the eight header sectors of a group in four writes: sector 2, then 0, then 1, then 3 to
// 7. It stops at the first write that fails, and the sectors written before that stay on the disk,
// so after an error the whole call has to be repeated.
int32_t v3_group_hdr_flush(vtd_group_info* record)
{
    // Taken first: no sector is written when the last cannot be.
    vtd::Aligned rest(5 * VTD_SECTOR);
    if (!rest.ok())
        return -503;
    const uint16_t g = record->group;
    int32_t r = v3_binfo_flush(g, record->type, record->n_ep);
    if (r != 0)
        return r;
    Sector s;
    vtd::eps_put(s.b, 8, record->list0, record->list1, record->list, record->list2, record->word);
    if ((r = initial(grp_sec(g, 0), s.b, VTD_SECTOR)) != 0)
        return r;
    Sector st;
    st.b[8] = record->sta0;
    st.b[9] = record->sta1;
    if ((r = initial(grp_sec(g, 1), st.b, VTD_SECTOR)) != 0)
        return r;
    // The buffer was zeroed when it was taken and is not touched since, so the last five header
    // sectors are written as zeros.
    return initial(grp_sec(g, 3), rest.data(), 5 * VTD_SECTOR);
}

// Reads the header and the blocks of the first n_ep endpoints in one piece. n_ep must already be
// in the record, and type is not refreshed either; both come from v3_binfo_read. The record is
// changed only when the read gives data, and an answer of 100 is passed on with the record filled.
int32_t group_read(uint16_t group, vtd_group_info* record)
{
    const uint8_t n = record->n_ep;
    if (n == 0 || n > VTD_MAX_EPS)
        return VTD_E_RANGE;
    // With 3 endpoints this is the group header plus three blocks. The limit checked above bounds
    // the length and keeps the loop below inside blks.
    const uint32_t length = VTD3_GROUP_HDR_SIZE + n * VTD3_BLK_SIZE;
    vtd::Aligned buf(length);
    if (!buf.ok())
        return -503;
    const int32_t r = single(vtd::v3_group_at(group), buf.data(), length);
    if (r < 0)
        return r;
    const uint8_t* g = buf.data();
    vtd::eps_get(g, 8, &record->list0, &record->list1, record->list, &record->list2, &record->word);
    // The state bytes are in the header's second sector, so their offsets are 512 + 8 = 520 and
    // 521 from the start of the buffer.
    record->sta0 = g[512 + 8];
    record->sta1 = g[512 + 9];
    for (uint8_t e = 0; e < n; ++e)
        vtd::blk_from_sectors(g + VTD3_GROUP_HDR_SIZE + e * VTD3_BLK_SIZE, 8, &record->blks[e]);
    record->group = group;
    return r;
}

// Hides the 100 of group_read, so its callers see 0 for any read that filled the record. A caller
// that needs to know the difference uses v3_group_info_get_ex.
int32_t v3_group_info_get(uint16_t group, vtd_group_info* record)
{
    return agreed(group_read(group, record));
}

// Unlike v3_group_info_get, this one hands 100 on to the caller.
int32_t v3_group_info_get_ex(uint16_t group, vtd_group_info* record, int32_t* reload)
{
    // A reload of 1 reads type and endpoint count again before the blocks are read, since the
    // length of that read depends on n_ep. The read is strict and halts on failure, so the flag is
    // cleared only after a good one and the next call does not repeat it.
    if (reload != nullptr && *reload == 1) {
        const int32_t code = v3_binfo_read(group, record, &record->n_ep, 1);
        elog_report_ex(ELOG_INFO, "vtd3_group_info_get_ex grp_seq:%d n_ep:%d code:%d", (int)group,
                       (int)record->n_ep, code);
        *reload = 0;
    }
    return group_read(group, record);
}

// Reads the whole block in one go, and leaves info alone when the read fails.
int32_t v3_blk_info_get(uint16_t group, uint8_t ep, vtd_blk_info* info)
{
    vtd::Aligned blk(VTD3_BLK_SIZE);
    if (!blk.ok())
        return -503;
    const int32_t r = patient(vtd::v3_blk_at(group, ep), blk.data(), VTD3_BLK_SIZE);
    if (r == 0)
        vtd::blk_from_sectors(blk.data(), 8, info);
    return r;
}

/* The whole block of a record, with the current date-time in its info. */
void blk_build(void* context, vtd_blk_info* info, uint8_t* blk)
{
    // The caller's own record is changed here, not a copy, so after a flush it holds the time that
    // was put into the block.
    info->info_time = zqtime_now(context, 0);
    vtd::blk_to_sectors(info, 8, blk);
    // These two sectors are also rewritten singly by v3_ts_flush and v3_req_flush, with the same
    // kind marks. A block written whole has to carry them too, so that both ways of writing leave
    // the same kind of sector.
    vtd::put32(blk + VTD_SEC_HEARTBEAT * VTD_SECTOR, VTD3_KIND_AT, VTD3_KIND_HEARTBEAT);
    vtd::put32(blk + VTD_SEC_REQ * VTD_SECTOR, VTD3_KIND_AT, VTD3_KIND_REQUEST);
}

// Replaces every sector of the endpoint's block, including heartbeat and request, with what the
// record gives. The context is used only to get the current time.
int32_t v3_blk_info_flush(void* context, uint16_t group, uint8_t ep, vtd_blk_info* info)
{
    vtd::Aligned blk(VTD3_BLK_SIZE);
    if (!blk.ok())
        return -503;
    blk_build(context, info, blk.data());
    return initial(vtd::v3_blk_at(group, ep), blk.data(), VTD3_BLK_SIZE);
}

// Claims an endpoint's block for this process: checks that the block belongs to it, derives a new
// guid from the stored one, waits in some cases and then writes the whole block. The guid output
// is UINT64_MAX until the new value is made, so an early error leaves that value there.
int32_t v3_blk_info_init(void* context, uint16_t group, uint8_t ep, uint64_t* guid,
                         int32_t sys_status, uint16_t type, uint16_t start_value, const char* name)
{
    *guid = UINT64_MAX;
    Sector s;
    int32_t r = single(blk_sec(group, ep, VTD_SEC_INFO), s.b, VTD_SECTOR);
    if (r < 0)
        return r;
    vtd_blk_info info{};
    uint64_t kept = 0;
    const char* want = name != nullptr ? name : "";
    // Only a read that answered 0 is good enough to compare identities. After a 100 the check is
    // skipped and the old guid counts as 0.
    if (r == 0) {
        char stored[129] = {};
        memcpy(stored, s.b + 10, 128);
        // Both stored sequence bytes and the name must match, or the block is left as it is. Names
        // are compared on 128 characters, the most that info.name keeps beside its terminator, so
        // a longer name still matches its cut form.
        if (s.b[8] != ep || s.b[9] != ep || strncmp(stored, want, 128) != 0)
            return VTD_E_RANGE;
        // The name takes bytes 10 to 137, since 10 + 128 = 138, and the guid follows directly.
        kept = vtd::get64(s.b, 138);
    }
    info.ep_seq = ep;
    info.ep_seq2 = ep;
    snprintf(info.name, sizeof info.name, "%s", want);
    Sector hb;
    r = single(blk_sec(group, ep, VTD_SEC_HEARTBEAT), hb.b, VTD_SECTOR);
    if (r < 0)
        return r;
    // When the heartbeat read answers 100, the old status is taken to be the halted one, which
    // leads to the wait below.
    info.vtd_status = r == 100 ? VTD_STATUS_SYSHALT : (int32_t)vtd::get32(hb.b, 12);
    Sector work;
    r = single(blk_sec(group, ep, VTD_SEC_WORK), work.b, VTD_SECTOR);
    if (r < 0)
        return r;
    // Likewise, a 100 on this sector counts as state 1, so an endpoint of a CSS group waits in
    // that case too.
    const uint8_t work_sta = r == 100 ? 1 : work.b[8];
    // The new guid also serves as the first heartbeat value, so the two start out equal in the
    // block.
    vtd3_guid_ts_gen(kept, guid);
    info.guid = *guid;
    info.ts = *guid;
    info.pid = (uint32_t)os_prcs_get_cur_id();
    // The wait comes before the block is written, so whatever was there stays readable for that
    // time. It applies to a halted status in any group type, and to work state 1 only in a CSS
    // group.
    if (info.vtd_status == VTD_STATUS_SYSHALT ||
        (type == VTD_GROUP_TYPE_CSS && work_sta == 1))
        os_thread_sleep(2000);
    info.master_ep = 255;
    info.work_sta = 0;
    info.start_value = start_value;
    info.sys_status = sys_status;
    // The flag starts at 0 for a database group only; the other types start with it set.
    info.crash_over = type == VTD_GROUP_TYPE_DB ? 0 : 1;
    vtd::Aligned blk(VTD3_BLK_SIZE);
    if (!blk.ok())
        return -503;
    blk_build(context, &info, blk.data());
    // This goes out as an ordinary write, whereas v3_blk_info_flush writes the same kind of block
    // as an initialising one.
    return ordinary(vtd::v3_blk_at(group, ep), blk.data(), VTD3_BLK_SIZE);
}

// The heartbeat is the first eight bytes of its sector, ahead of the payload at offset 8. An
// answer of 100 counts as success here, and ts is left alone on failure.
int32_t v3_ts_read(uint16_t group, uint8_t ep, uint64_t* ts, int32_t no_check)
{
    Sector s;
    const int32_t r = vtd3_read_buf_low(blk_sec(group, ep, VTD_SEC_HEARTBEAT), s.b, VTD_SECTOR,
                                        no_check, 0, nullptr);
    if (r < 0)
        return r;
    if (ts != nullptr)
        *ts = vtd::get64(s.b, 0);
    return 0;
}

// Gives v3_ts_read the shape of a ts_reader, with the check turned off, for the two liveness
// checks below.
int32_t ts_read_unchecked(uint16_t group, uint8_t ep, uint64_t* ts)
{
    return v3_ts_read(group, ep, ts, 1);
}

// Copies at most 256 bytes and no terminator. A text of 256 characters fills its field completely,
// so a reader needs a buffer of 257 to end it. A null text leaves the bytes as they were.
void put_sector_text(uint8_t* p, const char* text)
{
    if (text != nullptr)
        memcpy(p, text, strnlen(text, 256));
}

// The sector built here has status, text and kind, but ts itself is not put into it. ts travels in
// *version, which is set before the write and handed to it, so with a null version ts takes no
// part in the write.
int32_t v3_ts_flush(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status,
                    int32_t vtd_status, const char* text, uint64_t* version)
{
    if (version != nullptr)
        *version = ts;
    Sector s;
    vtd::put32(s.b, 8, (uint32_t)sys_status);
    vtd::put32(s.b, 12, (uint32_t)vtd_status);
    put_sector_text(s.b + 16, text);
    vtd::put32(s.b, VTD3_KIND_AT, VTD3_KIND_HEARTBEAT);
    return ordinary(blk_sec(group, ep, VTD_SEC_HEARTBEAT), s.b, VTD_SECTOR, version);
}

// Reads a heartbeat back and compares it with what was written: 1 means it is taken as good, 0
// that three tries have failed. A failed read is logged and retried just like a mismatch, so the
// caller does not see the read's own error code.
int32_t v3_ts_check(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status, int32_t vtd_status)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Sector s;
        uint64_t v[5] = {};
        const int32_t r = single(blk_sec(group, ep, VTD_SEC_HEARTBEAT), s.b, VTD_SECTOR, v);
        // An answer of 100 ends the check with 1 at once, without comparing any values.
        if (r == 100)
            return 1;
        const uint64_t found = vtd::get64(s.b, 0);
        const auto sys = (int32_t)vtd::get32(s.b, 8);
        const auto vs = (int32_t)vtd::get32(s.b, 12);
        if (r == 0 && found == ts && sys == sys_status && vs == vtd_status)
            return 1;
        elog_report_ex(ELOG_WARNING,
                       "vtd3_blk_timestamp_check ts(%llu, %llu)/sys_status(%d, %d)/vtd_status(%d, "
                       "%d) check failed, ver_arr[%llu, %llu, %llu, %llu, %llu], retry again",
                       (unsigned long long)ts, (unsigned long long)found, sys_status, sys,
                       vtd_status, vs, (unsigned long long)v[0], (unsigned long long)v[1],
                       (unsigned long long)v[2], (unsigned long long)v[3], (unsigned long long)v[4]);
        // No sleep after the third try, because nothing is read after it.
        if (attempt < 3)
            os_thread_sleep(200);
    }
    return 0;
}

/* One byte at payload offset 8 of a block sector. */
int32_t byte_read(uint16_t group, uint8_t ep, int sector, uint8_t* out)
{
    Sector s;
    const int32_t r = patient(blk_sec(group, ep, sector), s.b, VTD_SECTOR);
    if (r == 0 && out != nullptr)
        *out = s.b[8];
    return r;
}

// The sector is written without being read first, so this suits only sectors with a single byte of
// payload, as the master, crash and work state ones are used here. The link sector holds more and
// has its own function.
int32_t byte_flush(uint16_t group, uint8_t ep, int sector, uint8_t value)
{
    Sector s;
    s.b[8] = value;
    return ordinary(blk_sec(group, ep, sector), s.b, VTD_SECTOR);
}

int32_t v3_master_read(uint16_t g, uint8_t e, uint8_t* m) { return byte_read(g, e, VTD_SEC_MASTER, m); }
int32_t v3_master_flush(uint16_t g, uint8_t e, uint8_t m) { return byte_flush(g, e, VTD_SEC_MASTER, m); }

// Only a stored 1 counts as set; any other byte, 2 or 255 for example, reads as 0. v3_crash_flush
// stores its value unchanged, so callers have to write exactly 1.
int32_t v3_crash_read(uint16_t g, uint8_t e, uint8_t* flag)
{
    uint8_t b = 0;
    const int32_t r = byte_read(g, e, VTD_SEC_CRASH, &b);
    if (r == 0 && flag != nullptr)
        *flag = b == 1 ? 1 : 0;
    return r;
}
int32_t v3_crash_flush(uint16_t g, uint8_t e, uint8_t f) { return byte_flush(g, e, VTD_SEC_CRASH, f); }
// The third argument is unused; it is there so that the signature fits the table slot shared with
// version 1.
int32_t v3_work_flush(uint16_t g, uint8_t e, uint8_t, uint8_t st) { return byte_flush(g, e, VTD_SEC_WORK, st); }

// Outputs are filled for 0 and for 100 alike, and the 100 is handed on, so the caller decides
// whether to act on such a request.
int32_t v3_req_read(uint16_t group, uint8_t ep, uint64_t* word, int16_t* command,
                    uint64_t* argument, int8_t* byte0, int8_t* byte1, uint8_t* data, char* text)
{
    Sector s;
    const int32_t r = single(blk_sec(group, ep, VTD_SEC_REQ), s.b, VTD_SECTOR);
    if (r < 0)
        return r;
    vtd::req_get(s.b, 8, word, command, argument, byte0, byte1, data);
    // Copies all 256 bytes without adding a terminator, so text must have room for that many and
    // the caller must end the string itself.
    if (text != nullptr)
        memcpy(text, s.b + 44, 256);
    return r;
}

// The text goes to offset 44, behind the fields placed by req_put, where v3_req_read fetches it
// again. The kind mark is the one blk_build gives this sector.
int32_t v3_req_flush(uint16_t group, uint64_t word, uint8_t ep, int16_t command,
                     uint64_t argument, int8_t byte0, int8_t byte1, const uint8_t* data,
                     const char* text)
{
    Sector s;
    vtd::req_put(s.b, 8, word, command, argument, byte0, byte1, data);
    put_sector_text(s.b + 44, text);
    vtd::put32(s.b, VTD3_KIND_AT, VTD3_KIND_REQUEST);
    return ordinary(blk_sec(group, ep, VTD_SEC_REQ), s.b, VTD_SECTOR);
}

// Responses are read with the patient read, unlike requests, so any nonzero answer means that the
// outputs were not filled.
int32_t v3_res_read(uint16_t group, uint8_t ep, int16_t* command, int16_t* code, int32_t* value,
                    uint64_t* word)
{
    Sector s;
    const int32_t r = patient(blk_sec(group, ep, VTD_SEC_RES), s.b, VTD_SECTOR);
    if (r == 0)
        vtd::res_get(s.b, 8, command, code, value, word);
    return r;
}

int32_t v3_res_flush(uint16_t group, uint8_t ep, int16_t command, int16_t code, int32_t value,
                     uint64_t word)
{
    Sector s;
    vtd::res_put(s.b, 8, command, code, value, word);
    return ordinary(blk_sec(group, ep, VTD_SEC_RES), s.b, VTD_SECTOR);
}

// Marks one position in a row of 16 bytes and stores a value behind it. The mutex covers the read,
// the change and the write together; without it, two threads of this process marking different
// positions could each write back an old copy and lose a mark.
int32_t v3_link_flush(uint16_t group, uint8_t ep, uint8_t position, uint8_t value)
{
    os_mutex2_enter(&g_vtd_sys.link_mutex);
    Sector s;
    const uint64_t at = blk_sec(group, ep, VTD_SEC_LINK);
    // Position 255 skips the read, so the marks already on the disk are not carried into the
    // sector written below.
    if (position != 255) {
        const int32_t r = patient(at, s.b, VTD_SECTOR);
        if (r != 0) {
            os_mutex2_exit(&g_vtd_sys.link_mutex);
            return r;
        }
        // A first byte of 255 means that the row holds no marks yet, so it is cleared before one
        // is set. For position 3 on such a sector, bytes 8 to 23 become 0 and then byte 8 + 3 = 11
        // becomes 1.
        if (s.b[8] == 255)
            memset(s.b + 8, 0, 16);
        // Positions 16 to 254 set no mark, which keeps the write off the value byte at 24, but the
        // sector is still written with the new value.
        if (position < 16)
            s.b[8 + position] = 1;
    }
    s.b[24] = value;
    vtd::put32(s.b, VTD3_KIND_AT, VTD3_KIND_PLAIN);
    const int32_t r = ordinary(at, s.b, VTD_SECTOR);
    os_mutex2_exit(&g_vtd_sys.link_mutex);
    return r;
}

// The check itself is shared between versions and gets its heartbeats through the reader passed
// in, here the version-3 one.
int32_t v3_self_started(uint8_t ep, uint16_t group, int32_t* err)
{
    return vtd::check_self_started(ts_read_unchecked, ep, group, err);
}

int32_t v3_css_active(uint16_t group, uint8_t ep, uint64_t* previous, uint64_t* current,
                      int32_t counting, uint32_t* counter, uint16_t timeout)
{
    return vtd::check_css_active(ts_read_unchecked, group, ep, previous, current, counting,
                                 counter, timeout);
}

/* The operations that differ by disk version. */
struct VtdOps {
    // kV3 and kV1 are filled by position, so a new operation needs an entry at the same place in
    // both tables. Neighbours with equal signatures, such as fail_ver_get and pre_fail_ver_get,
    // can be swapped without the compiler noticing.
    int32_t (*n_group_get)(uint16_t*);
    int32_t (*n_group_set)(uint16_t);
    int32_t (*hdr_set_checksum)();
    int32_t (*hdr_check_checksum)();
    int32_t (*other_info_init)();
    uint32_t (*fail_ver_get)(uint16_t);
    uint32_t (*pre_fail_ver_get)(uint16_t);
    int32_t (*fail_ver_set)(uint16_t, uint32_t);
    int32_t (*pre_fail_ver_set)(uint16_t, uint32_t);
    int32_t (*group_init)(uint16_t, vtd_group_info*, int32_t);
    int32_t (*binfo_read)(uint16_t, vtd_group_info*, uint8_t*, int32_t);
    int32_t (*binfo_flush)(uint16_t, uint16_t, uint8_t);
    int32_t (*eps_read)(uint16_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint64_t*);
    int32_t (*eps_flush)(uint16_t, uint8_t, uint8_t, const uint8_t*, uint8_t, uint64_t);
    int32_t (*stas_read)(uint16_t, uint8_t*, uint8_t*);
    int32_t (*stas_flush)(uint16_t, uint8_t, uint8_t);
    int32_t (*group_hdr_flush)(vtd_group_info*);
    int32_t (*group_info_get)(uint16_t, vtd_group_info*);
    int32_t (*group_info_get_ex)(uint16_t, vtd_group_info*, int32_t*);
    int32_t (*blk_info_get)(uint16_t, uint8_t, vtd_blk_info*);
    int32_t (*blk_info_flush)(void*, uint16_t, uint8_t, vtd_blk_info*);
    int32_t (*blk_info_init)(void*, uint16_t, uint8_t, uint64_t*, int32_t, uint16_t, uint16_t,
                             const char*);
    int32_t (*ts_read)(uint16_t, uint8_t, uint64_t*, int32_t);
    int32_t (*ts_flush)(uint16_t, uint8_t, uint64_t, int32_t, int32_t, const char*, uint64_t*);
    int32_t (*ts_check)(uint16_t, uint8_t, uint64_t, int32_t, int32_t);
    int32_t (*master_read)(uint16_t, uint8_t, uint8_t*);
    int32_t (*master_flush)(uint16_t, uint8_t, uint8_t);
    int32_t (*req_read)(uint16_t, uint8_t, uint64_t*, int16_t*, uint64_t*, int8_t*, int8_t*,
                        uint8_t*, char*);
    int32_t (*req_flush)(uint16_t, uint64_t, uint8_t, int16_t, uint64_t, int8_t, int8_t,
                         const uint8_t*, const char*);
    int32_t (*res_read)(uint16_t, uint8_t, int16_t*, int16_t*, int32_t*, uint64_t*);
    int32_t (*res_flush)(uint16_t, uint8_t, int16_t, int16_t, int32_t, uint64_t);
    int32_t (*crash_read)(uint16_t, uint8_t, uint8_t*);
    int32_t (*crash_flush)(uint16_t, uint8_t, uint8_t);
    int32_t (*link_flush)(uint16_t, uint8_t, uint8_t, uint8_t);
    int32_t (*work_flush)(uint16_t, uint8_t, uint8_t, uint8_t);
    int32_t (*self_started)(uint8_t, uint16_t, int32_t*);
    int32_t (*css_active)(uint16_t, uint8_t, uint64_t*, uint64_t*, int32_t, uint32_t*, uint16_t);
    // Stands in the table so that a disk is closed by the version that opened it.
    int32_t (*close)();
};

// Every slot has a function in both tables, which is why the entry points call through g_ops
// without testing for null.
constexpr VtdOps kV3 = {
    v3_n_group_get, v3_n_group_set, v3_hdr_set_checksum, v3_hdr_check_checksum,
    v3_other_info_init, v3_fail_get, v3_pre_fail_get, v3_fail_set, v3_pre_fail_set,
    v3_group_init, v3_binfo_read, v3_binfo_flush, v3_eps_read, v3_eps_flush, v3_stas_read,
    v3_stas_flush, v3_group_hdr_flush, v3_group_info_get, v3_group_info_get_ex, v3_blk_info_get,
    v3_blk_info_flush, v3_blk_info_init, v3_ts_read, v3_ts_flush, v3_ts_check, v3_master_read,
    v3_master_flush, v3_req_read, v3_req_flush, v3_res_read, v3_res_flush, v3_crash_read,
    v3_crash_flush, v3_link_flush, v3_work_flush, v3_self_started, v3_css_active, vtd::close_copies,
};

/* The version-1 twins, leaving out what only version 3 has. The failure
   versions exist only on the ZCRV copies. */
constexpr VtdOps kV1 = {
    vtd_n_group_get,
    vtd_n_group_set,
    vtd_hdr_set_checksum,
    vtd_hdr_check_checksum,
    [] { return VTD_E_NOT_OPEN; },
    [](uint16_t) { return 0u; },
    [](uint16_t) { return 0u; },
    [](uint16_t, uint32_t) { return VTD_E_NOT_OPEN; },
    [](uint16_t, uint32_t) { return VTD_E_NOT_OPEN; },
    vtd_group_init,
    [](uint16_t g, vtd_group_info* rec, uint8_t* n, int32_t) { return vtd_group_binfo_read(g, rec, n); },
    vtd_group_binfo_flush,
    vtd_group_eps_read,
    vtd_group_eps_flush,
    vtd_group_stas_read,
    vtd_group_stas_flush,
    vtd_group_hdr_flush,
    vtd_group_info_get,
    [](uint16_t g, vtd_group_info* rec, int32_t*) { return vtd_group_info_get(g, rec); },
    vtd_blk_info_get,
    [](void*, uint16_t g, uint8_t e, vtd_blk_info* info) { return vtd_blk_info_flush(g, e, info); },
    [](void*, uint16_t g, uint8_t e, uint64_t* guid, int32_t sys, uint16_t type, uint16_t start,
       const char*) { return vtd_blk_info_init(g, e, guid, sys, type, start); },
    [](uint16_t g, uint8_t e, uint64_t* ts, int32_t) { return vtd_blk_timestamp_read(g, e, ts); },
    [](uint16_t g, uint8_t e, uint64_t ts, int32_t sys, int32_t vs, const char*, uint64_t* ver) {
        // Version 1 has no separate write version, so the caller gets its own ts back, set before
        // the write and whether or not that write succeeds.
        if (ver != nullptr)
            *ver = ts;
        return vtd_blk_timestamp_flush(g, e, ts, sys, vs);
    },
    [](uint16_t, uint8_t, uint64_t, int32_t, int32_t) { return 1; },
    vtd_blk_master_ep_read,
    vtd_blk_master_ep_flush,
    [](uint16_t g, uint8_t e, uint64_t* w, int16_t* c, uint64_t* a, int8_t* b0, int8_t* b1,
       uint8_t* d, char*) { return vtd_blk_req_cmd_read(g, e, w, c, a, b0, b1, d); },
    [](uint16_t g, uint64_t w, uint8_t e, int16_t c, uint64_t a, int8_t b0, int8_t b1,
       const uint8_t* d, const char*) { return vtd_blk_req_cmd_flush(g, w, e, c, a, b0, b1, d); },
    vtd_blk_res_cmd_read,
    vtd_blk_res_cmd_flush,
    vtd_blk_crash_over_read,
    vtd_blk_crash_over_flush,
    vtd_blk_mal_link_lost_flush,
    vtd_blk_work_sta_flush,
    vtd_check_self_started,
    vtd_check_css_active,
    vtd_sys_close,
};

// Points at a full table from the start, so the entry points can be called before use_v1_ops or
// use_v3_ops has run. It is a plain pointer changed without a lock, so switch it only while no
// other thread is going through the entry points.
const VtdOps* g_ops = &kV1;

}  // namespace

namespace vtd {
// Switches the table and nothing else: no disk is opened or closed, and g_vtd_sys is not touched.
void use_v1_ops(void) { g_ops = &kV1; }
void use_v3_ops(void) { g_ops = &kV3; }
// Closes by the table in force at the moment of the call, so it has to come before any switch to
// the other version.
int32_t close_through_ops(void) { return g_ops->close(); }
}  // namespace vtd

extern "C" {

int32_t vtd3_n_group_get(uint16_t* count) { return g_ops->n_group_get(count); }
int32_t vtd3_n_group_set(uint16_t count) { return g_ops->n_group_set(count); }
int32_t vtd3_hdr_set_checksum(void) { return g_ops->hdr_set_checksum(); }
int32_t vtd3_hdr_check_checksum(void) { return g_ops->hdr_check_checksum(); }
// On version 1 this answers VTD_E_NOT_OPEN, as do the two setters of failure versions below, while
// the getters answer 0.
int32_t vtd3_other_info_init(void) { return g_ops->other_info_init(); }
uint32_t vtd3_grp_fail_ver_get(uint16_t group) { return g_ops->fail_ver_get(group); }
uint32_t vtd3_grp_pre_fail_ver_get(uint16_t group) { return g_ops->pre_fail_ver_get(group); }
int32_t vtd3_grp_fail_ver_set(uint16_t group, uint32_t value) { return g_ops->fail_ver_set(group, value); }
int32_t vtd3_grp_pre_fail_ver_set(uint16_t group, uint32_t value)
{
    return g_ops->pre_fail_ver_set(group, value);
}
int32_t vtd3_group_init(uint16_t group, vtd_group_info* record, int32_t strict)
{
    return g_ops->group_init(group, record, strict);
}
// On version 1 strict is dropped, so whether a bad group is retried or halts the process is then
// up to vtd_group_binfo_read.
int32_t vtd3_group_binfo_read(uint16_t group, vtd_group_info* record, uint8_t* count, int32_t strict)
{
    return g_ops->binfo_read(group, record, count, strict);
}
int32_t vtd3_group_binfo_flush(uint16_t group, uint16_t type, uint8_t count)
{
    return g_ops->binfo_flush(group, type, count);
}
int32_t vtd3_group_eps_read(uint16_t group, uint8_t* value0, uint8_t* value1, uint8_t* list,
                            uint8_t* value2, uint64_t* word)
{
    return g_ops->eps_read(group, value0, value1, list, value2, word);
}
int32_t vtd3_group_eps_flush(uint16_t group, uint8_t value0, uint8_t value1, const uint8_t* list,
                             uint8_t value2, uint64_t word)
{
    return g_ops->eps_flush(group, value0, value1, list, value2, word);
}
int32_t vtd3_group_stas_read(uint16_t group, uint8_t* s0, uint8_t* s1) { return g_ops->stas_read(group, s0, s1); }
int32_t vtd3_group_stas_flush(uint16_t group, uint8_t s0, uint8_t s1) { return g_ops->stas_flush(group, s0, s1); }
int32_t vtd3_group_hdr_flush(vtd_group_info* record) { return g_ops->group_hdr_flush(record); }
int32_t vtd3_group_info_get(uint16_t group, vtd_group_info* record)
{
    return g_ops->group_info_get(group, record);
}
// Version 1 neither looks at reload nor clears it, so a flag set to 1 is still 1 after the call.
int32_t vtd3_group_info_get_ex(uint16_t group, vtd_group_info* record, int32_t* reload)
{
    return g_ops->group_info_get_ex(group, record, reload);
}
int32_t vtd3_blk_info_get(uint16_t group, uint8_t ep, vtd_blk_info* info)
{
    return g_ops->blk_info_get(group, ep, info);
}
// The context matters only on version 3, where it is used to get the time; version 1 drops it.
int32_t vtd3_blk_info_flush(void* context, uint16_t group, uint8_t ep, vtd_blk_info* info)
{
    return g_ops->blk_info_flush(context, group, ep, info);
}
// The name is compared and stored on version 3 only; version 1 ignores both it and the context.
int32_t vtd3_blk_info_init(void* context, uint16_t group, uint8_t ep, uint64_t* guid,
                           int32_t sys_status, uint16_t type, uint16_t start_value, const char* name)
{
    return g_ops->blk_info_init(context, group, ep, guid, sys_status, type, start_value, name);
}
int32_t vtd3_blk_timestamp_read(uint16_t group, uint8_t ep, uint64_t* ts, int32_t no_check)
{
    return g_ops->ts_read(group, ep, ts, no_check);
}
// The text is written on version 3 only. Pass version on both: version 3 takes ts from it and
// version 1 sets it to ts.
int32_t vtd3_blk_timestamp_flush(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status,
                                 int32_t vtd_status, const char* text, uint64_t* version)
{
    return g_ops->ts_flush(group, ep, ts, sys_status, vtd_status, text, version);
}
// Version 1 answers 1 without reading the disk, so a good answer there says nothing about what was
// written.
int32_t vtd3_blk_timestamp_check(uint16_t group, uint8_t ep, uint64_t ts, int32_t sys_status,
                                 int32_t vtd_status)
{
    return g_ops->ts_check(group, ep, ts, sys_status, vtd_status);
}
int32_t vtd3_blk_master_ep_read(uint16_t group, uint8_t ep, uint8_t* master)
{
    return g_ops->master_read(group, ep, master);
}
int32_t vtd3_blk_master_ep_flush(uint16_t group, uint8_t ep, uint8_t master)
{
    return g_ops->master_flush(group, ep, master);
}
// On version 1 text is not touched, so a caller that uses it has to give it a value beforehand.
int32_t vtd3_blk_req_cmd_read(uint16_t group, uint8_t ep, uint64_t* word, int16_t* command,
                              uint64_t* argument, int8_t* byte0, int8_t* byte1, uint8_t* data,
                              char* text)
{
    return g_ops->req_read(group, ep, word, command, argument, byte0, byte1, data, text);
}
int32_t vtd3_blk_req_cmd_flush(uint16_t group, uint64_t word, uint8_t ep, int16_t command,
                               uint64_t argument, int8_t byte0, int8_t byte1, const uint8_t* data,
                               const char* text)
{
    return g_ops->req_flush(group, word, ep, command, argument, byte0, byte1, data, text);
}
int32_t vtd3_blk_res_cmd_read(uint16_t group, uint8_t ep, int16_t* command, int16_t* code,
                              int32_t* value, uint64_t* word)
{
    return g_ops->res_read(group, ep, command, code, value, word);
}
int32_t vtd3_blk_res_cmd_flush(uint16_t group, uint8_t ep, int16_t command, int16_t code,
                               int32_t value, uint64_t word)
{
    return g_ops->res_flush(group, ep, command, code, value, word);
}
int32_t vtd3_blk_crash_over_read(uint16_t group, uint8_t ep, uint8_t* flag)
{
    return g_ops->crash_read(group, ep, flag);
}
int32_t vtd3_blk_crash_over_flush(uint16_t group, uint8_t ep, uint8_t flag)
{
    return g_ops->crash_flush(group, ep, flag);
}
int32_t vtd3_blk_mal_link_lost_flush(uint16_t group, uint8_t ep, uint8_t position, uint8_t value)
{
    return g_ops->link_flush(group, ep, position, value);
}
int32_t vtd3_blk_work_sta_flush(uint16_t group, uint8_t ep, uint8_t ignored, uint8_t status)
{
    return g_ops->work_flush(group, ep, ignored, status);
}
int32_t vtd3_check_self_started(uint8_t ep, uint16_t group, int32_t* err)
{
    return g_ops->self_started(ep, group, err);
}
int32_t vtd3_check_css_active(uint16_t group, uint8_t ep, uint64_t* previous, uint64_t* current,
                              int32_t counting, uint32_t* counter, uint16_t timeout)
{
    return g_ops->css_active(group, ep, previous, current, counting, counter, timeout);
}
// Goes straight to the version-1 function instead of through the table, so guids are made the same
// way on either disk version.
int32_t vtd3_guid_ts_gen(uint64_t old, uint64_t* guid) { return vtd_guid_ts_gen(old, guid); }

}  // extern "C"
