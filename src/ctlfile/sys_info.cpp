/* Reading the system page into ini_sysinfo2 and the upgrade-time changes
   of the page. Page 0 is probed at the largest read size first and tested
   under the sliced check form, then the single one; page 4 must carry the
   form page 0 passed under. Key lengths the host hands back are checked
   against their fields, and key bytes are never logged. */
#include "ctlfile/sys_info.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "ctlfile/ctl_store.h"
#include "os/file_dfs.h"
#include "os/file_rw.h"
#include "os/thread.h"
#include "paramfiles/ini_text.h"
#include "params/ini_info.h"
#include "params/ini_set.h"
#include "params/cfg_hook.h"
#include <zizorevu/zq_cfg_host.h>

#include <initializer_list>

namespace {

constexpr uint32_t kWaitMs = 100;
constexpr uint32_t kRpkgLenMax = 148;
// Tried from the largest down, because page 0 can be tested only when the read covered the whole
// page.
constexpr uint32_t kProbe[] = {32768, 16384, 8192, 4096};

// Parameters of the security bytes 2378 to 2388, in page order.
constexpr uint32_t kSecParas[11] = {
    INI_PARA_PWD_POLICY,          INI_PARA_PWD_MIN_LEN,        INI_PARA_ENABLE_OBJ_REUSE,
    INI_PARA_ENABLE_REMOTE_OSAUTH, INI_PARA_ENABLE_LOCAL_OSAUTH, INI_PARA_ENABLE_STRICT_CHECK,
    INI_PARA_MAC_LABEL_OPTION,    INI_PARA_AUTO_ENCRYPT,       INI_PARA_ENABLE_EXTERNAL_CALL,
    INI_PARA_ENABLE_DDL_ANY_PRIV, INI_PARA_SEC_PRIV_MODE};

using Buf = ziz_ctlfile::AlignedBuf;

uint32_t u32(const uint8_t* p, uint32_t at) { return zq_get_le32(p + at); }
uint16_t u16(const uint8_t* p, uint32_t at) { return zq_get_le16(p + at); }

// The volatile pointers keep the compiler from dropping stores to memory that nobody reads
// afterwards. The lengths go to zero together with the bytes, so no length is left describing a
// wiped key.
void wipe_keys(ini_sysinfo2* s)
{
    volatile uint8_t* areas[] = {s->svr_key, s->db_key, s->rlog_key, s->block_key};
    for (volatile uint8_t* a : areas)
        for (uint32_t i = 0; i < SYS_KEY_MAX; i++)
            a[i] = 0;
    volatile uint8_t* h = s->hmac_key;
    for (uint32_t i = 0; i < SYS_HMAC_KEY_MAX; i++)
        h[i] = 0;
    s->svr_key_len = s->db_key_len = s->rlog_key_len = s->block_key_len = s->hmac_key_len = 0;
}

// A key the host could not give (or gave longer than its field).
int32_t key_failed(void* ctx, ini_sysinfo2* s, const char* what)
{
    // All five keys are wiped, not just the one that failed, so a caller never sees a half-filled
    // set of keys.
    wipe_keys(s);
    elog_st_report(327, 1, what);
    elog_st_report(401, 0);
    aq_fprintf_inner(stderr, "%s decrypt failed!!\n", what);
    aq_fprintf_inner(stderr, "Server exit!!\n");
    ziz_ctlfile::push_error(ctx, SYS_CODE_BAD_INFO, "ini_fill_sysinfo2_low");
    return SYS_CODE_BAD_INFO;
}

// The length is read after the call has set it: taken as an argument beside
// the call, the compiler may read it first (g++ does).
bool key_ok(int32_t answer, const uint32_t* len, uint32_t max) { return answer != 0 && *len <= max; }

// The host's decryption of the page's keys, in the order each needs the last.
int32_t fill_keys(void* ctx, ini_sysinfo2* s, const uint8_t* page, int32_t a, int32_t b)
{
    // A zero word at 671 means the block key is taken from the page as it stands, 32 bytes from
    // 340 to 371, and no host callback runs.
    if (u16(page, 671) == 0) {
        memcpy(s->block_key, page + 340, 32);
        return 0;
    }
    // The server key must come first because it is the input for the DB key, which in turn is the
    // input for the three keys below. An empty slot counts as a failure, just like a zero answer
    // or a length beyond the field.
    const auto svr = reinterpret_cast<cfg_sys_svr_key_fn>(global_cfg_hook.sysrec_op1);
    if (svr == nullptr || !key_ok(svr(ctx, page, s->svr_key, a, b, &s->svr_key_len),
                                  &s->svr_key_len, SYS_KEY_MAX))
        return key_failed(ctx, s, "Server key");
    const auto db = reinterpret_cast<cfg_sys_db_key_fn>(global_cfg_hook.sysrec_op2);
    if (db == nullptr
        || !key_ok(db(ctx, page, s->svr_key, s->svr_key_len, s->svr_key, s->svr_key_len, s->db_key,
                      &s->db_key_len),
                   &s->db_key_len, SYS_KEY_MAX))
        return key_failed(ctx, s, "DB key");
    // Each of these keys depends on the DB key alone. The limit travels with the entry because the
    // HMAC field holds 64 bytes where the others hold 128.
    struct Sub {
        cfg_hook_any_fn slot;
        uint8_t* key;
        uint32_t* len;
        uint32_t max;
        const char* what;
    } subs[] = {
        {global_cfg_hook.sysrec_op3, s->block_key, &s->block_key_len, SYS_KEY_MAX, "Global DB block key"},
        {global_cfg_hook.sysrec_op4, s->rlog_key, &s->rlog_key_len, SYS_KEY_MAX, "Global rlog key"},
        {global_cfg_hook.sysrec_op5, s->hmac_key, &s->hmac_key_len, SYS_HMAC_KEY_MAX, "Global hmac key"},
    };
    for (const Sub& k : subs) {
        const auto fn = reinterpret_cast<cfg_sys_sub_key_fn>(k.slot);
        if (fn == nullptr || !key_ok(fn(ctx, page, s->db_key, s->db_key_len, k.key, k.len), k.len, k.max))
            return key_failed(ctx, s, k.what);
    }
    return 0;
}

void set_read_setting(uint32_t v)
{
    const auto set = reinterpret_cast<cfg_sys_read_setting_set_fn>(global_cfg_hook.read_setting_set);
    if (set != nullptr)
        set(v);
}

// Puts the same page into the file and its mirror, passing over an invalid handle. It stops at the
// first failure, so a failed write to the main file leaves the mirror untouched. With 8192-byte
// pages, page 4 starts at offset 32768.
int32_t write_page4(os_file_handle h, os_file_handle h_mirror, const uint8_t* page, uint32_t size)
{
    for (os_file_handle f : {h, h_mirror}) {
        if (f == OS_FILE_HANDLE_INVALID)
            continue;
        // A page the disk has not taken for good is not written.
        if (os_file_write_by_offset(f, uint64_t{SYS_PAGE_NO} * size, page, size) != 1
            || os_file_flush(f) != 1)
            return SYS_CODE_WRITE;
    }
    return 0;
}

// Page 0 of the first copy read that passes under the form in force.
bool page0_passes(const uint8_t* const copies[2], const bool read[2], uint32_t read_size,
                  sysinfo_hdr* hdr)
{
    // The main copy is tried before the mirror, so the mirror decides only when the main copy was
    // not read or does not pass.
    for (int i = 0; i < 2; i++) {
        if (!read[i])
            continue;
        const uint32_t ps = u32(copies[i], SYS_P0_PAGE_SIZE);
        // The size comes from bytes not yet checked, so it is tested before it sizes a buffer. A
        // page claiming 16384 bytes after a read of 8192 is skipped, since its second half is not
        // in memory.
        if (!ziz_ctlfile::valid_page_size(ps) || ps > read_size)
            continue;
        // The check repairs a sliced page in place: test a copy.
        Buf tmp(ps);
        if (tmp.p == nullptr)
            return false;
        memcpy(tmp.p, copies[i], ps);
        if (ini_check_code(tmp.p, ps) == 0)
            continue;
        // The header is filled only from a copy that passed; when neither does, it stays as the
        // caller had it.
        hdr->page_size = ps;
        hdr->extent_size = u16(copies[i], SYS_P0_EXTENT);
        hdr->log_page_size = u16(copies[i], SYS_P0_LOG_PAGE);
        return true;
    }
    return false;
}

} // namespace

extern "C" {

// Copies the page's fields into the record at fixed byte offsets, decrypting the keys on the way.
// The caller must have checked the page already. A failure returns at once, so the record may then
// be partly filled, and parameters set before that point keep their new values.
int32_t ini_fill_sysinfo2_low(void* ctx, ini_sysinfo2* s, const uint8_t* p, int32_t a, int32_t b)
{
    s->case_sensitive = p[44];
    s->charset = p[45];
    s->length_in_char = p[51];
    s->new_hash = p[52];
    s->page_enc_slice_size = u32(p, 54);
    s->pmnt_magic = u32(p, 977);
    s->db_magic = u32(p, 47);
    s->ext_cipher_id = u32(p, 1239);
    s->ext_hash_id = u32(p, 1243);
    ini_set_value(INI_PARA_EXTERNAL_CIPHER_ID, s->ext_cipher_id);
    ini_set_value(INI_PARA_EXTERNAL_HASH_ID, s->ext_hash_id);
    // Both lengths are single bytes and could claim up to 255, so they are compared with their
    // fields before anything is copied.
    const uint32_t name_len = p[1247];
    const uint32_t text_len = p[380];
    if (name_len > SYS_CRYPTO_NAME_MAX || text_len > SYS_TEXT_MAX) {
        elog_st_report(364, 0);
        aq_fprintf_inner(stderr, "sysinfo is invalid, page(0, 0, 4) maybe broken\n");
        ziz_ctlfile::push_error(ctx, SYS_CODE_BAD_INFO, "ini_fill_sysinfo2_low");
        return SYS_CODE_BAD_INFO;
    }
    // An empty name leaves both the record's field and the parameter as they were. The longest
    // name, 131 bytes, puts its terminator in the last byte of the 132-byte field.
    if (name_len != 0) {
        memcpy(s->ext_crypto_name, p + 1248, name_len);
        s->ext_crypto_name[name_len] = '\0';
        ini_enter();
        ini_set_str_value(INI_PARA_EXTERNAL_CRYPTO_NAME, s->ext_crypto_name);
        ini_leave();
    }
    const int32_t rc = fill_keys(ctx, s, p, a, b);
    if (rc != 0)
        return rc;
    s->word1 = u32(p, 372);
    s->word2 = u32(p, 376);
    memcpy(s->text, p + 381, text_len);
    s->word3 = u32(p, 509);
    s->time_zone = u16(p, 513);
    s->restrict_dba = p[515];
    s->page_check = p[516];
    s->priv_flag = u32(p, 517);
    s->block_cipher_id = u32(p, 972);
    s->rlog_cipher_id = u32(p, 2419);
    s->usbkey_flag = p[976];
    s->blank_pad_mode = p[53];
    s->char_fix_storage = p[58];
    s->sql_log_forbid = p[59];
    s->secur_flag = p[60];
    s->page_check_id = u32(p, 61);
    // A check id is accepted only together with page_check 2. For example, id 5 with page_check 1
    // rejects the page.
    if (s->page_check_id != 0 && s->page_check != 2) {
        elog_st_report(364, 0);
        aq_fprintf_inner(stderr, "sysinfo is invalid, page(0, 0, 4) maybe broken\n");
        ziz_ctlfile::push_error(ctx, SYS_CODE_BAD_INFO, "ini_fill_sysinfo2_low");
        return SYS_CODE_BAD_INFO;
    }
    s->enc_extend_size = u16(p, 65);
    s->page_check_hash_size = u16(p, 67);
    // A stored tail size of zero is read as 8, so users of the record do not have to handle zero.
    s->page_tail_size = u16(p, 69) != 0 ? u16(p, 69) : 8;
    s->audit = p[2043];
    memcpy(s->sec_bytes, p + 2378, sizeof s->sec_bytes);
    s->svi = p[2418];
    s->huge_with_delta = p[2374];
    s->rlog_gen_for_huge = p[2375];
    s->new_page_check = p[2376];
    s->seg_mode = p[2377];
    s->env_label = p[2423];
    s->zpc_mode = p[2389];
    s->zpc_magic = u32(p, 2390);
    s->raft_shadow = p[2427];
    s->pwd_verification = p[2429];
    s->mac = p[2580];
    s->restrict_localhost = p[2581];
    s->tenancy = p[2712];
    ini_set_value(INI_PARA_ZPC_TENANCY, s->tenancy);
    s->chksum_form = u16(p, SYS_P4_CHKSUM_FORM);
    s->lockid_mode = p[3315];
    return 0;
}

int32_t ini_fill_sysinfo2(void* ctx, ini_sysinfo2* sysinfo, const uint8_t* page)
{
    // The two zeros reach only the server key callback; no other step of the fill looks at them.
    return ini_fill_sysinfo2_low(ctx, sysinfo, page, 0, 0);
}

int32_t ini_pre_check_db_first_startup(void* ctx, const uint8_t* page, uint32_t db_version)
{
    (void)ctx;
    // Refuses only when both conditions hold: a version up to 0x7000A and byte 981 equal to 1. A
    // newer version passes whatever that byte says.
    if (db_version <= 0x7000A && page[981] == 1) {
        static const char text[] =
            "Current database has not been started normally after initialization, cannot upgrade!\n";
        elog_report_ex(ELOG_ERROR, "%s", text);
        fputs(text, stdout);
        return -1;
    }
    return 0;
}

int32_t ini_sysinfo_modify_if_neccessary(void* ctx, os_file_handle h, os_file_handle h_mirror,
                                         uint8_t* page, uint32_t size)
{
    (void)ctx, (void)h, (void)h_mirror, (void)size;
    // Either marker value causes bytes 51 to 371 to be zeroed, 321 in all, which takes in the
    // stored block key at 340. The word at 372 is the first thing kept. Only the buffer changes
    // here; ini_sysinfo_read writes it out later.
    if (page[51] == 0x22 || page[52] == 0x64)
        memset(page + 51, 0, 371 - 51 + 1);
    return 0;
}

int32_t ini_sysinfo_modify_for_rpkg_upgrade(void* ctx, os_file_handle h, os_file_handle h_mirror,
                                            uint8_t* page, uint32_t size, uint32_t rpkg_level,
                                            int32_t which)
{
    // The mark in byte 2373 makes the change happen once: a page that carries it is returned as it
    // is, and so is one upgraded from a level above 3.
    if (rpkg_level > 3 || page[2373] == SYS_RPKG_DONE)
        return 0;
    if (ini_get_value2(ctx, INI_PARA_ZSC_SEQNO) != 0) {
        const os_file_handle from = which == 0 ? h : h_mirror;
        // Only node 0 converts the page; the other nodes read it again every 100 ms until the mark
        // shows up. The loop has no time limit and ends otherwise only when a read fails. It reads
        // the copy that the caller's page came from.
        while (page[2373] != SYS_RPKG_DONE) {
            os_thread_sleep_low(kWaitMs);
            if (os_file_read_by_offset(from, uint64_t{SYS_PAGE_NO} * size, page, size) != 1) {
                ziz_ctlfile::push_error(ctx, SYS_CODE_IO, "ini_sysinfo_modify_for_rpkg_upgrade");
                return SYS_CODE_IO;
            }
        }
        elog_report_ex(ELOG_INFO, "Wait ep[seqno: 0] upgrade system page(0,0,4) success.");
        return 0;
    }
    // The length comes from the page and is capped at 148, so the bytes taken from 2022 end at
    // 2169, just short of byte 2170, which is read below for another purpose.
    uint32_t len = u16(page, 2020);
    if (len > kRpkgLenMax)
        len = kRpkgLenMax;
    if (len != 0) {
        memmove(page + 1894, page + 2022, len);
        zq_put_le16(page + 1892, static_cast<uint16_t>(len));
        memset(page + 2022, 0, len);
        zq_put_le16(page + 2020, 0);
    } else {
        zq_put_le16(page + 1892, 0);
        memset(page + 1894, 0, kRpkgLenMax);
    }
    // Byte 2170 must be fetched before the clearing from 2044 onwards wipes it. At level 0 the
    // byte is not used and the result is 0.
    page[2043] = rpkg_level != 0 ? page[2170] : 0;
    // The range stops at 1238 because the external cipher id starts at 1239, and it starts after
    // byte 981, which the first-startup check reads.
    memset(page + 982, 0, 1238 - 982 + 1);
    memset(page + 1376, 0, 1887 - 1376 + 1);
    page[2042] = 0;
    zq_put_le32(page + 1888, 0);
    memset(page + 2044, 0, size - 2044);
    // Byte 2373 lies inside the range just cleared, so the mark has to be set after the clearing,
    // or the next upgrade start would convert the page again.
    page[2373] = SYS_RPKG_DONE;
    elog_report_ex(ELOG_INFO, "Upgrade system page(0,0,4) success.");
    return 0;
}

int32_t ini_sysinfo_modify_for_secini(void* ctx, os_file_handle h, os_file_handle h_mirror,
                                      uint8_t* page, uint32_t size)
{
    (void)h, (void)h_mirror, (void)size;
    // A non-zero byte 2379, the minimum password length, shows that the security bytes are already
    // there, so they are not replaced by the parameters.
    if (page[2379] != 0)
        return 0;
    // Each parameter keeps only its low byte: a value of 300 would be stored as 44.
    for (uint32_t i = 0; i < 11; i++)
        page[2378 + i] = static_cast<uint8_t>(ini_get_value2(ctx, kSecParas[i]));
    page[2418] = static_cast<uint8_t>(ini_get_value2(ctx, INI_PARA_ENABLE_SVI));
    return 0;
}

// Carries settings from the record back into the page and writes both files only if something
// differs. The page must be the full, checked content of page 4, since the bytes not listed here
// go back to disk as they are.
int32_t ini_sysinfo_modify_para(os_file_handle h, os_file_handle h_mirror, uint8_t* page,
                                uint32_t size, const ini_sysinfo2* s)
{
    bool changed = false;
    // The comparison is made in the stored width, so a value that differs only in bits the page
    // cannot hold does not count as a change: 0x101 equals a stored 0x01.
    auto byte = [&](uint32_t at, uint32_t v) {
        if (page[at] != static_cast<uint8_t>(v)) {
            page[at] = static_cast<uint8_t>(v);
            changed = true;
        }
    };
    auto word16 = [&](uint32_t at, uint32_t v) {
        if (u16(page, at) != static_cast<uint16_t>(v)) {
            zq_put_le16(page + at, static_cast<uint16_t>(v));
            changed = true;
        }
    };
    byte(44, s->case_sensitive);
    byte(45, s->charset);
    byte(51, s->length_in_char);
    byte(53, s->blank_pad_mode);
    byte(58, s->char_fix_storage);
    byte(59, s->sql_log_forbid);
    byte(60, s->secur_flag);
    if (u32(page, 61) != s->page_check_id) {
        zq_put_le32(page + 61, s->page_check_id);
        changed = true;
    }
    word16(65, s->enc_extend_size);
    word16(67, s->page_check_hash_size);
    word16(69, s->page_tail_size);
    word16(513, s->time_zone);
    byte(2377, s->seg_mode);
    for (uint32_t i = 0; i < 11; i++)
        byte(2378 + i, s->sec_bytes[i]);
    byte(2423, s->env_label);
    byte(2580, s->mac);
    word16(SYS_P4_CHKSUM_FORM, s->chksum_form);
    if (!changed)
        return 0;
    // The check code covers the edited bytes, so it is computed after the last of them. Byte 516
    // of the page itself, not the record, decides whether there is one.
    if (page[516] != 0)
        ini_set_check_code(page, size);
    return write_page4(h, h_mirror, page, size);
}

int32_t ini_sysinfo_modify_bp_from_mp(void* ctx, uint32_t size, const ini_sysinfo2* sysinfo)
{
    static const char* const fn = "ini_sysinfo_modify_bp_from_mp";
    if (!ziz_ctlfile::valid_page_size(size))
        return SYS_CODE_BAD_INFO;
    char path[CTL_PATH_MAX + 1];
    char mirror[CTL_PATH_MAX + 1];
    int32_t rc = ini_sysinfo_get_system_path(ctx, nullptr, path, mirror);
    if (rc != 0)
        return rc;
    os_file_handle h;
    os_file_handle hm;
    rc = ini_sysinfo_open_file(ctx, path, mirror, &h, &hm);
    if (rc != 0)
        return rc;
    Buf buf(size);
    Buf bufm(size);
    int32_t which = 0;
    rc = ini_sysinfo_page_read(ctx, h, hm, size, &which, buf.p, bufm.p);
    // The edits start from the copy that page_read chose, and the result goes to both files, which
    // brings the two copies together whenever a setting differs.
    if (rc == 0)
        rc = ini_sysinfo_modify_para(h, hm, which == 0 ? buf.p : bufm.p, size, sysinfo);
    ziz_ctlfile::close_pair(h, hm);
    if (rc != 0)
        ziz_ctlfile::push_error(ctx, rc, fn);
    return rc;
}

// Page 0 yields the page size and the check form, and both are needed before page 4 can be read.
// An ordinary start then only fills the record, while an upgrade start also edits the page and
// writes it back. Once the files are open, every path runs through the common end, which restores
// the DFS flag and closes the handles.
int32_t ini_sysinfo_read(void* ctx, const char* path, const char* mirror_path, sysinfo_hdr* hdr,
                         ini_sysinfo2* sysinfo, int32_t upgrade, uint32_t rpkg_level,
                         uint32_t db_version)
{
    os_file_handle h;
    os_file_handle hm;
    int32_t rc = ini_sysinfo_open_file(ctx, path, mirror_path, &h, &hm);
    if (rc != 0)
        return rc;
    const bool dfs = ini_get_value2(ctx, INI_PARA_DFS_INI) == 1;
    if (dfs)
        os_dfs_set_dfi_read_extra_check_flag(0);

    const auto get = reinterpret_cast<cfg_sys_read_setting_get_fn>(global_cfg_hook.read_setting_get);
    const bool saved_setting = get != nullptr;
    const uint32_t setting = saved_setting ? get() : 0;
    // The page check is switched on just for the probe and put back after it. The check-code
    // policy is not put back: it stays at the form tried last, which the read of page 4 relies on.
    const uint32_t page_check = ini_get_value2(ctx, INI_PARA_ENABLE_PAGE_CHECK);
    ini_set_value(INI_PARA_ENABLE_PAGE_CHECK, 1);
    ini_set_value(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    Buf b0(SYS_PAGE_MAX);
    Buf b0m(SYS_PAGE_MAX);
    // The largest size either copy can be read at.
    uint32_t read_size = 0;
    bool read[2] = {false, false};
    // A size is accepted as soon as one copy can be read at it. Both copies are attempted at every
    // size, so the mirror is at hand if the main copy reads but fails its check.
    for (uint32_t sz : kProbe) {
        set_read_setting(sz);
        read[0] = h != OS_FILE_HANDLE_INVALID && os_file_read_by_offset(h, 0, b0.p, sz) == 1;
        read[1] = hm != OS_FILE_HANDLE_INVALID && os_file_read_by_offset(hm, 0, b0m.p, sz) == 1;
        if (read[0] || read[1]) {
            read_size = sz;
            break;
        }
    }
    if (saved_setting)
        set_read_setting(setting);
    ini_set_value(INI_PARA_ENABLE_PAGE_CHECK, page_check);

    const uint8_t* const copies[2] = {b0.p, b0m.p};
    uint32_t form = 1;
    if (read_size == 0) {
        rc = SYS_CODE_IO;
    } else if (!page0_passes(copies, read, read_size, hdr)) {
        form = 0;
        ini_set_value(INI_PARA_PAGE_CHKSUM_POLICY, 0);
        if (!page0_passes(copies, read, read_size, hdr)) {
            elog_st_report(365, 4, path,
                " or its mirror file, please check the version of zqserver which may be not compatible with the previous version",
                __FILE__, __LINE__);
            aq_fprintf_inner(stderr,
                "System information is invalid,please check %s or its mirror file, please check the version of zqserver which may be not compatible with the previous version\n",
                path);
            rc = SYS_CODE_BAD_INFO;
        }
    }
    const uint32_t size = hdr->page_size;
    Buf b4(SYS_PAGE_MAX);
    Buf b4m(SYS_PAGE_MAX);
    int32_t which = 0;
    if (rc == 0) {
        // The saved setting was restored after the probe; this sets it to the real page size, and
        // it stays that way after the function returns.
        set_read_setting(size);
        // A page no larger than one slice is handled under the single form, even if page 0 passed
        // under the sliced one. The comparison of forms below is skipped for this size.
        if (size == SYS_SLICE) {
            ini_set_value(INI_PARA_PAGE_CHKSUM_POLICY, 0);
            form = 0;
        }
        rc = ini_sysinfo_page_read(ctx, h, hm, size, &which, b4.p, b4m.p);
    }
    uint8_t* page = which == 0 ? b4.p : b4m.p;
    if (rc == 0 && size != SYS_SLICE && u16(page, SYS_P4_CHKSUM_FORM) != form)
        rc = SYS_CODE_BAD_PAGE;
    if (rc == 0 && upgrade == 0) {
        rc = ini_fill_sysinfo2(ctx, sysinfo, page);
    } else if (rc == 0) {
        // The refusal must come before any edit. The security bytes come after the release-package
        // step, because that step clears 2378 to 2388 and so makes them due for filling. All edits
        // stay in the buffer until the write at the end, so a failing step leaves the files as
        // this call found them.
        rc = ini_pre_check_db_first_startup(ctx, page, db_version);
        if (rc == 0)
            rc = ini_sysinfo_modify_if_neccessary(ctx, h, hm, page, size);
        if (rc == 0)
            rc = ini_sysinfo_modify_for_rpkg_upgrade(ctx, h, hm, page, size, rpkg_level, which);
        if (rc == 0)
            rc = ini_sysinfo_modify_for_secini(ctx, h, hm, page, size);
        if (rc == 0) {
            // The page goes back whatever the fill answers.
            rc = ini_fill_sysinfo2(ctx, sysinfo, page);
            if (page[516] != 0)
                ini_set_check_code(page, size);
            // A failed write takes precedence over the fill's answer; otherwise the fill's code is
            // the one returned.
            const int32_t wrc = write_page4(h, hm, page, size);
            if (wrc != 0)
                rc = wrc;
        }
    }
    if (dfs)
        os_dfs_set_dfi_read_extra_check_flag(1);
    ziz_ctlfile::close_pair(h, hm);
    if (rc != 0)
        ziz_ctlfile::push_error(ctx, rc, "ini_sysinfo_read");
    return rc;
}

} // extern "C"
