/* Applying the database's own settings to the live parameters, in a fixed
   order: what the system page says first, then the parameters that follow
   from it (cluster size, security mode, time-outs, TEMP_SIZE bounds), then
   the sizes derived from the page size. A local settings record is wiped
   once used, since it holds the keys. */
#include "ctlfile/sys_params.h"

#include <stdio.h>
#include <string.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/ini_para_no.h"
#include "base/validate.h"
#include "ctlfile/ctl_store.h"
#include "os/file_asm.h"
#include "os/file_dfs.h"
#include "os/os_settings.h"
#include "os/share_pool.h"
#include "paramfiles/ini_text.h"
#include "params/ini_default.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_set.h"

namespace {

constexpr uint32_t kFreeSizeOverhead = 102;
// Goes into the block cipher parameter when the record's cipher id is 0.
constexpr uint32_t kNoBlockCipher = 2049;
constexpr uint32_t kMinTaskThreads = 16;
constexpr uint32_t kInodeN = 56;
constexpr int32_t kBadSysInfo = -128;

// These values are filled by ini_sysinfo_adjust_global_ini and by derived_sizes, and are 0 until
// then.
uint32_t g_db_magic;
uint32_t g_pmnt_magic;
uint32_t g_aux_version;
uint32_t g_rpkg_level;
uint32_t g_page_free_size;
uint32_t g_derived_flag;

uint32_t get(void* ctx, uint32_t n) { return ini_get_value2(ctx, n); }
void set(uint32_t n, uint32_t v) { ini_set_value(n, v); }

// The length is passed along because a key is raw bytes and may contain a zero. The set is
// bracketed by ini_enter and ini_leave, which must stay paired.
void set_key(uint32_t n, const uint8_t* key, uint32_t len)
{
    ini_enter();
    ini_set_str_value_with_len(n, reinterpret_cast<const char*>(key), len);
    ini_leave();
}

// Steps that follow the page size alone.
void derived_sizes(void* ctx)
{
    // The page size is read back from the live parameters, so it must be set before this runs, as
    // must the extent size used further down. With 8192-byte pages and an extent size of 16,
    // EXTENT_N becomes 128, PAGE_N 2048 and the mask 0xFFFFE000.
    const uint32_t page = get(ctx, INI_PARA_GLOBAL_PAGE_SIZE);
    const uint32_t tail = ini_get_global_page_tail_size();
    // With a page of 8192 and a tail of 8 this gives 8192 - 8 - 102 = 8082.
    g_page_free_size = page - tail - kFreeSizeOverhead;
    set(INI_PARA_GLOBAL_PAGE_TAIL_POS, page - tail);
    set(INI_PARA_GLOBAL_PAGE_SIZE_MASK, 0u - page);
    g_derived_flag = 1;
    global_ini_info.max_data_len = ini_max_data_len_calc();
    set(INI_PARA_GLOBAL_INODE_N, kInodeN);
    set(INI_PARA_GLOBAL_EXTENT_N, page / 64);
    set(INI_PARA_GLOBAL_PAGE_N, get(ctx, INI_PARA_GLOBAL_EXTENT_SIZE) * (page / 64));
    set(INI_PARA_GLOBAL_CPU_N, static_cast<uint32_t>(cpu_get_cpu_num()));
}

// Replaces the table's limits for TEMP_SIZE with ones that follow from the page size, then brings
// the live value inside them. The table row is changed for the whole process, so later range tests
// against it see the new limits.
void temp_size_bounds(void* ctx, uint32_t page)
{
    zqini_alterable& row = zqini_alter_array_1[INI_PARA_TEMP_SIZE];
    // The product needs 64 bits: for a page of 8192 it is 8 * 2147483647 = 17179869176, which
    // gives a maximum of 16777215. The minimum for that page is 32.
    row.max = static_cast<uint32_t>((uint64_t{page} / 1024) * 2147483647u / 1024);
    row.min = page / 256;
    const uint32_t v = get(ctx, INI_PARA_TEMP_SIZE);
    const char* text = nullptr;
    if (v < row.min) {
        text = "Global parameter value of TEMP_SIZE is illegal, use min value!\n";
        set(INI_PARA_TEMP_SIZE, row.min);
    } else if (v > row.max) {
        text = "Global parameter value of TEMP_SIZE is illegal, use max value!\n";
        set(INI_PARA_TEMP_SIZE, row.max);
    }
    // A value already within the limits is left alone and nothing is reported.
    if (text != nullptr) {
        aq_fprintf_inner(stderr, "%s", text);
        elog_report_ex(ELOG_ERROR, "%s", text);
    }
}

void wipe(ini_sysinfo2* s)
{
    // The volatile access keeps the compiler from dropping the stores, which it could otherwise do
    // because the record is not read again.
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(s);
    for (size_t i = 0; i < sizeof *s; i++)
        p[i] = 0;
}

} // namespace

extern "C" {

uint32_t ini_get_db_magic(void) { return g_db_magic; }
uint32_t ini_get_pmnt_magic(void) { return g_pmnt_magic; }
void ini_set_sysinfo_load(void) {}

// Takes a security setting from the database. An unknown index or a value outside the row's limits
// is ignored without a message, so callers cannot assume that the value took effect.
void ini_set_secini(uint32_t index, uint32_t value)
{
    if (index >= INI_PARA_COUNT)
        return;
    const zqini_alterable& row = zqini_alter_array_1[index];
    if (value < row.min || value > row.max)
        return;
    const uint32_t live = ini_get_value2(nullptr, index);
    // The live value is logged and set only when it differs, while the file value below is set in
    // both cases.
    if (value != live) {
        elog_report_ex(ELOG_INFO,
            "ini_set_secini, ini parameter %s changed, the original value %d, new value %d\n",
            row.name, static_cast<int32_t>(live), static_cast<int32_t>(value));
        ini_set_value_low(index, value, 0);
    }
    ini_set_file_value(index, value);
}

// For use once the page size and extent size are live; it repeats only the derived part of
// ini_sysinfo_adjust_global_ini.
void ini_other_init_after_sysinfo_read(void* ctx) { derived_sizes(ctx); }

// The steps build on each other: later ones read back parameters set by earlier ones, and some
// override them, so moving a step can undo its effect. The versions and the node count come from
// the control content, the rest mainly from hdr and s. hdr->page_size is taken as it is and must
// be valid already.
int32_t ini_sysinfo_adjust_global_ini(void* ctx, const sysinfo_hdr* hdr, const ini_sysinfo2* s,
                                      uint32_t global_version, uint32_t db_version,
                                      uint32_t pseg_version, uint32_t hpc_node,
                                      uint32_t aux_version, uint32_t rpkg_level, int32_t upgrade)
{
    // 1. Old encrypted databases with a page check cannot be served.
    if (s->new_page_check != 1 && s->block_cipher_id != 0 && s->page_check != 0)
        zq_sys_halt("zq8 not support db with page check and encrpt which db is too old!!! ", -128);
    // Kept in a local because the TEMP_SIZE default and the bounds in the last step are computed
    // from it too.
    const uint32_t page = hdr->page_size;
    if (get(ctx, INI_PARA_DFS_INI) == 1)
        os_dfs_set_dfi_page_size(page);
    // 3.
    set_key(INI_PARA_DB_BLOCK_ENC_KEY, s->block_key, s->block_key_len);
    set(INI_PARA_DB_BLOCK_ENC_KEY_LEN, s->block_key_len);
    set(INI_PARA_DB_BLOCK_ENC_ID, s->block_cipher_id != 0 ? s->block_cipher_id : kNoBlockCipher);
    set(INI_PARA_PAGE_ENC_SLICE_SIZE, s->page_enc_slice_size);
    set(INI_PARA_PAGE_CHECK_ID, s->page_check_id);
    set(INI_PARA_PAGE_CHKSUM_POLICY, s->chksum_form);
    set(INI_PARA_ENABLE_PAGE_CHECK, s->page_check);
    set(INI_PARA_PAGE_CHECK_HASH_SIZE, s->page_check_hash_size);
    set(INI_PARA_PAGE_TAIL_SIZE, s->page_tail_size);
    set(INI_PARA_DB_ENC_EXTEND_SIZE, s->enc_extend_size);
    set(INI_PARA_GLOBAL_PAGE_SIZE, page);
    // 4.
    ini_set_ini_info_value(&default_ini_info, INI_PARA_TEMP_SIZE, page / 256);
    mem2_set_g_buf_page(page);
    // 5.
    global_ini_info.global_version = global_version;
    // The versions go into the process-wide record rather than the parameter table.
    global_ini_info.db_version = db_version;
    global_ini_info.pseg_version = pseg_version;
    g_aux_version = aux_version;
    g_rpkg_level = rpkg_level;
    set(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, s->case_sensitive);
    set(INI_PARA_GLOBAL_LOG_PAGE_SIZE, hdr->log_page_size);
    set(INI_PARA_GLOBAL_EXTENT_SIZE, hdr->extent_size);
    set(INI_PARA_GLOBAL_CHARSET, s->charset);
    set_key(INI_PARA_RLOG_ENC_KEY, s->rlog_key, s->rlog_key_len);
    set(INI_PARA_USE_NEW_HASH, s->new_hash);
    set(INI_PARA_GLOBAL_PRIV_FLAG, s->priv_flag);
    set(INI_PARA_USBKEY_FLAG, s->usbkey_flag);
    set(INI_PARA_LENGTH_IN_CHAR, s->length_in_char);
    set(INI_PARA_RLOG_ENC_KEY_LEN, s->rlog_key_len);
    set(INI_PARA_RLOG_ENC_ID, s->rlog_cipher_id);
    set(INI_PARA_GLOBAL_ENV_LABEL, s->env_label);
    set(INI_PARA_ENABLE_MAC, s->mac);
    set(INI_PARA_RESTRICT_LOCALHOST, s->restrict_localhost);
    // 6.
    if (upgrade == 0 && get(ctx, INI_PARA_ZPC_MODE) == 0 && s->zpc_mode != 0)
        set(INI_PARA_ZPC_MODE, s->zpc_mode);
    // 7.
    g_db_magic = s->db_magic;
    // From here on the two magic getters return the database's values.
    g_pmnt_magic = s->pmnt_magic;
    set(INI_PARA_TIME_ZONE, s->time_zone);
    set(INI_PARA_RESTRICT_DBA, s->restrict_dba);
    set(INI_PARA_BLANK_PAD_MODE, s->blank_pad_mode);
    set(INI_PARA_HUGE_WITH_DELTA, s->huge_with_delta);
    set(INI_PARA_RLOG_GEN_FOR_HUGE, s->rlog_gen_for_huge);
    set(INI_PARA_CHAR_FIX_STORAGE, s->char_fix_storage);
    set(INI_PARA_SQL_LOG_FORBID, s->sql_log_forbid);
    set(INI_PARA_SECUR_FLAG, s->secur_flag);
    set(INI_PARA_PSEG_MGR_FLAG, s->seg_mode > 1 ? 1 : 0);
    // A key and its length are separate parameters, so each key set here is followed by its
    // length.
    set_key(INI_PARA_GLOBAL_SVR_KEY, s->svr_key, s->svr_key_len);
    set(INI_PARA_GLOBAL_SVR_KEY_LEN, s->svr_key_len);
    set_key(INI_PARA_GLOBAL_DB_KEY, s->db_key, s->db_key_len);
    set(INI_PARA_GLOBAL_DB_KEY_LEN, s->db_key_len);
    set_key(INI_PARA_GLOBAL_HMAC_KEY, s->hmac_key, s->hmac_key_len);
    set(INI_PARA_GLOBAL_HMAC_KEY_LEN, s->hmac_key_len);
    // 9.
    const uint32_t nodes = hpc_node != 0 ? hpc_node : 1;
    set(INI_PARA_ZSC_NODE, nodes);
    set(INI_PARA_ZSC_N_OK_EP, nodes);
    // With more than one node, several features are switched off and TASK_THREADS is raised to at
    // least 16: 4 becomes 16, while 32 stays. A single node keeps its settings.
    if (nodes > 1) {
        set(INI_PARA_MPP_INI, 0);
        set(INI_PARA_REDO_PWR_OPT, 0);
        set(INI_PARA_UTHR_FLAG, 0);
        set(INI_PARA_GDB_THREAD_INFO, 0);
        if (get(ctx, INI_PARA_TASK_THREADS) < kMinTaskThreads)
            set(INI_PARA_TASK_THREADS, kMinTaskThreads);
        // Any nonzero setting is brought to 0, and only then is the message given.
        if (get(ctx, INI_PARA_ENABLE_FREQROOTS) != 0) {
            static const char text[] =
                "ZSC not support DYNAMIC or MAXCACHE, adjust enable_freqroots to CLASSIC\n";
            elog_report_ex(ELOG_INFO, "%s", text);
            aq_fprintf_inner(stderr, "%s", text);
            set(INI_PARA_ENABLE_FREQROOTS, 0);
        }
    }
    // 8 and 10.
    derived_sizes(ctx);
    // 11.
    set(INI_PARA_ENABLE_AUDIT, s->audit);
    set(INI_PARA_LOCKID_MODE, s->lockid_mode);
    // 12.
    const uint32_t policy = s->sec_bytes[0];
    // A policy that fails its check gets its low four bits set, so 16 becomes 31. The result must
    // still lie within the parameter's limits to be applied.
    ini_set_secini(INI_PARA_PWD_POLICY, zq_check_passwd_policy(policy) != 0 ? policy : (policy | 15));
    // The order is that of the record's bytes: entry i takes sec_bytes[i + 1], from PWD_MIN_LEN
    // with byte 1 to SEC_PRIV_MODE with byte 10. Byte 0 is the policy handled above.
    static const uint32_t later[] = {
        INI_PARA_PWD_MIN_LEN, INI_PARA_ENABLE_OBJ_REUSE, INI_PARA_ENABLE_REMOTE_OSAUTH,
        INI_PARA_ENABLE_LOCAL_OSAUTH, INI_PARA_ENABLE_STRICT_CHECK, INI_PARA_MAC_LABEL_OPTION,
        INI_PARA_AUTO_ENCRYPT, INI_PARA_ENABLE_EXTERNAL_CALL, INI_PARA_ENABLE_DDL_ANY_PRIV,
        INI_PARA_SEC_PRIV_MODE};
    // The bound is written out, so it has to change together with the table and the bytes in the
    // record.
    for (uint32_t i = 0; i < 10; i++)
        ini_set_secini(later[i], s->sec_bytes[i + 1]);
    ini_set_secini(INI_PARA_ENABLE_SVI, s->svi);
    ini_set_secini(INI_PARA_PASSWORD_VERIFICATION, s->pwd_verification);
    // This parameter and the next were already given their live values in step 5; the second pass
    // adds the range test and the file value.
    ini_set_secini(INI_PARA_ENABLE_MAC, s->mac);
    ini_set_secini(INI_PARA_RESTRICT_LOCALHOST, s->restrict_localhost);
    // Raised once the security settings have been applied, though the steps below still adjust
    // other parameters.
    global_sysinfo_load = 1;
    // 13.
    const uint32_t sec_mode = get(ctx, INI_PARA_SEC_PRIV_MODE);
    // The mode is read back from the live parameter, since ini_set_secini may have ignored the
    // record's byte. Both modes turn auditing on; mode 1 also restricts the DBA and mode 2 turns
    // encryption on. This has to follow the steps that copy RESTRICT_DBA and ENABLE_AUDIT from the
    // record, or they would overwrite it.
    if (sec_mode == 1 || sec_mode == 2) {
        if (sec_mode == 1)
            set(INI_PARA_RESTRICT_DBA, 1);
        // A nonzero audit level from the record is kept as it is.
        if (get(ctx, INI_PARA_ENABLE_AUDIT) == 0)
            set(INI_PARA_ENABLE_AUDIT, 1);
        if (sec_mode == 2)
            set(INI_PARA_ENABLE_ENCRYPT, 1);
    }
    // 14.
    set(INI_PARA_ZSC_FILE_INIT_ASYNC, 0);
    // Only the value 2 is lowered, and only when os_asm_sys_ver_get() is nonzero; 0 and 1 stay.
    if (os_asm_sys_ver_get() != 0 && get(ctx, INI_PARA_DIRECT_IO) == 2)
        set(INI_PARA_DIRECT_IO, 1);
    if (get(ctx, INI_PARA_SQL_LOG_FORBID) != 0)
        set(INI_PARA_SVR_LOG, 0);
    // A block key rules out the value 3 only; other values stay. With several nodes the parameter
    // is already 0 here.
    if (s->block_key_len != 0 && get(ctx, INI_PARA_ENABLE_FREQROOTS) == 3)
        set(INI_PARA_ENABLE_FREQROOTS, 0);
    // Any of the three low bits or the top bit selects the view mode. The signed test picks out
    // bit 31, so 4 and 0x80000000 qualify while 8 does not.
    const uint32_t two_pc = get(ctx, INI_PARA_ZPC_2PC);
    if ((two_pc & 7) != 0 || static_cast<int32_t>(two_pc) < 0)
        set(INI_PARA_TRX_VIEW_MODE, 1);
    // 15.
    if (get(ctx, INI_PARA_ENET_MODE) == 0)
        set(INI_PARA_ZPC_RW, 0);
    // ZPC_RW is read after the test above may have cleared it, so an ENET_MODE of 0 also keeps
    // this from being switched on.
    if (is_zpc_bp_or_bs() != 0 && get(ctx, INI_PARA_ZPC_RW) != 0)
        set(INI_PARA_REDOS_ENABLE_SELECT, 1);
    if (is_zpc_sp() != 0)
        set(INI_PARA_ENABLE_TMP_TAB_ROLLBACK, 0);
    // 16.
    if (s->zpc_mode == 1 || s->zpc_mode == 2)
        ini_set_zpc_magic(s->zpc_magic);
    // When is_zpc_bp_or_bs() is nonzero the parameter is left alone, which preserves a value that
    // ini_sysinfo_bp_magic_read may have set from page 4.
    if (is_zpc_sp() != 0)
        set(INI_PARA_RAFT_SHADOW, 0);
    else if (is_zpc_bp_or_bs() == 0)
        set(INI_PARA_RAFT_SHADOW, s->raft_shadow);
    // 17.
    const uint32_t io = get(ctx, INI_PARA_IO_TIMEOUT);
    // Values from 1 to 59 are raised to 60; 0 is left as it is.
    if (io >= 1 && io <= 59)
        set(INI_PARA_IO_TIMEOUT, 60);
    const uint32_t slot = get(ctx, INI_PARA_ZSC_SLOT_WAIT_TIMEOUT);
    // Likewise 1 to 14 become 15, and 0 stays.
    if (slot >= 1 && slot <= 14)
        set(INI_PARA_ZSC_SLOT_WAIT_TIMEOUT, 15);
    // The wait is read again to pick up the raised value. With 15 the limit is 5, so a suspend
    // time of 0 or 8 becomes 5 and one of 3 stays. A wait of 0 gives a limit of 0, and the suspend
    // time is then not touched.
    const uint32_t t = get(ctx, INI_PARA_ZSC_SLOT_WAIT_TIMEOUT) / 3;
    const uint32_t dw = get(ctx, INI_PARA_DW_SUSPEND_TIME);
    if (t != 0 && (dw == 0 || dw > t))
        set(INI_PARA_DW_SUSPEND_TIME, t);
    // 18.
    temp_size_bounds(ctx, page);
    // No step reports a failure by code; the one refusal, in step 1, halts the server.
    return 0;
}

// Finds the system file through the control content, reads its settings and applies them. With a
// null sysinfo the record is local and wiped afterwards. A caller that passes its own gets it back
// filled, keys included, and has to clear it itself.
int32_t ini_sysinfo_read_and_check(void* ctx, int32_t upgrade, ini_sysinfo2* sysinfo)
{
    static const char* const fn = "ini_sysinfo_read_and_check";
    ctl_info* info = nullptr;
    ctl_info_get(ctx, &info);
    // These values are copied out because the content is released before the system page is read.
    const uint32_t global_version = info->global_version;
    const uint32_t db_version = info->db_version;
    const uint32_t pseg_version = info->pseg_version;
    const uint32_t hpc_node = info->hpc_node;
    const uint32_t aux_version = info->aux_version;
    const uint32_t rpkg_level = info->rpkg_level;
    char path[CTL_PATH_MAX + 1];
    char mirror[CTL_PATH_MAX + 1];
    int32_t rc = ini_sysinfo_get_system_path(ctx, info, path, mirror);
    // On this path the content has already been released by ini_sysinfo_get_system_path, so it is
    // not released here.
    if (rc != 0) {
        ziz_ctlfile::push_error(ctx, rc, fn);
        return rc;
    }
    ctl_info_destory(info);
    ini_sysinfo2 local;
    ini_sysinfo2* rec = sysinfo != nullptr ? sysinfo : &local;
    // The record starts at zero, so a field that the read does not fill is 0 and not leftover
    // memory. Earlier contents of a caller's record are lost.
    memset(rec, 0, sizeof *rec);
    sysinfo_hdr hdr{};
    rc = ini_sysinfo_read(ctx, path, mirror, &hdr, rec, upgrade, rpkg_level, db_version);
    // The live parameters are adjusted only after a successful read.
    if (rc == 0)
        rc = ini_sysinfo_adjust_global_ini(ctx, &hdr, rec, global_version, db_version, pseg_version,
                                           hpc_node, aux_version, rpkg_level, upgrade);
    // Runs after a failure as well, since a read that stopped halfway may have left keys in the
    // record.
    if (rec == &local)
        wipe(&local);
    if (rc != 0)
        ziz_ctlfile::push_error(ctx, rc, fn);
    return rc;
}

// Stores the new version in the control content first and in the live record last. A version lower
// than the old one is written as well; only the DDL lock call depends on the version going up.
void ini_ctl_update_db_version(void* ctx, uint32_t version)
{
    ctl_info* info = nullptr;
    ctl_info_get(ctx, &info);
    // Kept for the log line, which is written after the content has been released.
    const uint32_t old = info->db_version;
    if (old < version)
        ini_set_db_version_ddl_lock(0);
    info->db_version = version;
    ctl_info_flush(ctx, info);
    ctl_info_destory(info);
    elog_report_ex(ELOG_INFO, "Database version updated, from 0x%X to 0x%X \n", old, version);
    global_ini_info.db_version = version;
}

// On success path and len describe the server key's file, and both are empty when the key is on a
// USB key. Callers must therefore accept a length of 0 together with a result of 0.
int32_t ini_sysinfo_get_svrkey_file_for_sbpc(void* ctx, uint8_t* path, uint32_t* len)
{
    if (path == nullptr || len == nullptr) {
        ziz_ctlfile::push_error(ctx, kBadSysInfo, "ini_sysinfo_get_svrkey_file_for_sbpc");
        return kBadSysInfo;
    }
    // A key kept on a USB key has no file here.
    if (ini_get_value2(ctx, INI_PARA_USBKEY_FLAG) != 0) {
        path[0] = 0;
        *len = 0;
        return 0;
    }
    const char* external = ini_get_str_value(ctx, INI_PARA_EXTERNAL_CRYPTO_NAME);
    // A nonempty external crypto name selects the external lookup; a null or empty one selects the
    // file lookup.
    const int32_t found = external != nullptr && external[0] != '\0'
        ? ini_get_dbctrl_svr_key_external_cipher(ctx, path, len)
        : ini_get_dbctrl_svr_key_file_cipher(ctx, path, len, nullptr, 0);
    // Both lookups signal success with 1, which is turned into this function's 0; any other result
    // becomes the one error code.
    if (found != 1) {
        elog_st_report(365, 4, "", "", __FILE__, __LINE__);
        ziz_ctlfile::push_error(ctx, kBadSysInfo, "ini_sysinfo_get_svrkey_file_for_sbpc");
        return kBadSysInfo;
    }
    return 0;
}

// Reads the parameter as plain decimal digits, so "120" gives 120. Unset or empty text gives 0,
// the same result as the text "0", so a caller cannot tell them apart.
uint64_t ini_get_redo_until_lsn(void)
{
    const char* text = ini_get_str_value(nullptr, INI_PARA_REDO_UNTIL_LSN);
    if (text == nullptr || text[0] == '\0')
        return 0;
    uint64_t v = 0;
    for (const char* c = text; *c != '\0'; c++) {
        // One character that is not a digit, such as a sign or a space, makes the whole result 0;
        // the digits before it are not used.
        if (*c < '0' || *c > '9')
            return 0;
        // The arithmetic is modulo 2^64, so the number in the text has to fit in 64 bits.
        v = v * 10 + static_cast<uint64_t>(*c - '0');
    }
    return v;
}

} // extern "C"
