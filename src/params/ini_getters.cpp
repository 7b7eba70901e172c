/* Named getters and predicates over the live parameter record, the page
   geometry derived from it, and the two helpers the data engine asks for
   MySQL fault tolerance and the worker stack. */
#include "params/ini_getters.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "base/halt.h"
#include "base/procinfo.h"
#include "common/err_catalog.h"
#include "params/cfg_hook.h"
#include "params/ini_sess.h"

// Answers questions about the configuration by reading parameter values and combining them into
// sizes, limits and yes/no answers. Reads go three ways: by number through the parameter table, by
// number through ini_get_value2 with the caller's context, or straight from a field of
// global_ini_info. Larger answers build on smaller ones, so a change to the page size, the ZPC
// mode or the redo thread counts shows in every getter that derives from it at its next call. A
// few setters store single words, and the instance address is filled on first use under the
// parameter lock. Values are read one by one, so a result that combines several is not a snapshot.
uint32_t db_version_ddl_lock;
// Indexed by type - 1: types 1 to 4 use slots 0 to 3.
uint32_t global_dbg_show_info[4];

namespace ziz_params {
namespace {

// Reads the shared value and ignores any context. The number is not checked here, so it must be a
// valid index of the table; ini_get_addr is the variant that checks it.
uint32_t live(uint32_t number) { return load_u32(zqini_alter_array_1[number].value); }
// Lets ini_get_value2 choose the value for this context, so it may differ from what live gives for
// the same number.
uint32_t env(void* ctx, uint32_t number) { return ini_get_value2(ctx, number); }
// The relaxed load prevents a torn value but does not order other memory accesses around it.
uint32_t word(const uint32_t& w) { return __atomic_load_n(&w, __ATOMIC_RELAXED); }

int32_t zpc_in(std::initializer_list<uint32_t> modes)
{
    // The mode is read once, so all comparisons see the same value even if it changes meanwhile.
    const uint32_t m = live(INI_PARA_ZPC_MODE);
    for (uint32_t x : modes)
        if (x == m)
            return 1;
    return 0;
}

// MySQL mode with a relaxing bit of MY_STRICT_TABLES clear.
int32_t mysql_relaxed(uint32_t bit)
{
    // A set bit means strict. With MY_STRICT_TABLES at 5, bits 1 and 4 are set, so bits 2, 8 and
    // 16 count as relaxed; in a compatible mode other than 4 the answer is 0 whatever the bits
    // are.
    return live(INI_PARA_COMPATIBLE_MODE) == 4 && (live(INI_PARA_MY_STRICT_TABLES) & bit) == 0
        ? 1
        : 0;
}

uint32_t page() { return live(INI_PARA_GLOBAL_PAGE_SIZE); }
uint32_t tail() { return live(INI_PARA_PAGE_TAIL_SIZE); }

} // namespace
} // namespace ziz_params

using namespace ziz_params;

extern "C" {

uint32_t ini_mem_pool_size(void) { return live(INI_PARA_MEMORY_POOL); }
uint32_t ini_huge_buffer_size(void) { return live(INI_PARA_HUGE_BUFFER); }
uint32_t ini_sys_buffer_size(void) { return live(INI_PARA_BUFFER); }
uint32_t ini_sys_buffer_size_upper(void) { return live(INI_PARA_MAX_BUFFER); }
uint32_t ini_sys_buffer_keep_size(void) { return live(INI_PARA_KEEP); }
uint32_t ini_sys_buffer_recycle_size(void) { return live(INI_PARA_RECYCLE); }
uint32_t ini_sys_buffer_rollseg_size(void) { return live(INI_PARA_ROLLSEG); }
uint32_t ini_temp_dbs(void) { return word(global_ini_info.temp_dbs); }
// Returns a pointer into the live record, not a copy, as the getters of the instance name and the
// log name do; the caller must not free it and sees later changes.
char* ini_temp_path(void) { return global_ini_info.temp_path; }
double ini_ckpt_flush_rate(void) { return load_f64(&global_ini_info.ckpt_flush_rate); }
uint32_t ini_get_ckpt_flush_pages(void) { return live(INI_PARA_CKPT_FLUSH_PAGES); }
uint32_t ini_get_ckpt_interval(void) { return live(INI_PARA_CKPT_INTERVAL); }
uint32_t ini_get_global_version(void) { return word(global_ini_info.global_version); }
uint32_t ini_get_db_version(void) { return word(global_ini_info.db_version); }
uint32_t ini_get_pseg_version(void) { return word(global_ini_info.pseg_version); }
uint32_t ini_get_db_version_ddl_lock(void) { return word(db_version_ddl_lock); }
char* ini_get_instance_name(void) { return global_ini_info.instance_name; }
uint32_t ini_get_instance_port(void) { return live(INI_PARA_PORT_NUM); }
uint32_t ini_get_max_data_len(void) { return word(global_ini_info.max_data_len); }
uint32_t ini_get_global_page_size(void) { return page(); }
uint32_t ini_get_global_page_tail_size(void) { return tail(); }
uint16_t ini_get_global_extent_size(void)
{
    // The parameter is wider than the result: only its low 16 bits survive.
    return static_cast<uint16_t>(live(INI_PARA_GLOBAL_EXTENT_SIZE));
}
uint16_t ini_get_global_log_page_size(void)
{
    return static_cast<uint16_t>(live(INI_PARA_GLOBAL_LOG_PAGE_SIZE));
}
uint64_t ini_get_cur_time(void) { return __atomic_load_n(&global_ini_info.cur_time, __ATOMIC_RELAXED); }
uint32_t ini_get_timer_flag(void) { return live(INI_PARA_TIMER_INI); }
uint32_t ini_get_svr_log_switch_count(void) { return live(INI_PARA_SVR_LOG_SWITCH_COUNT); }
char* ini_get_svr_log_name(void) { return global_ini_info.svr_log_name; }
uint32_t ini_commit_batch_get(void) { return live(INI_PARA_COMMIT_BATCH); }
uint32_t ini_commit_batch_timeout_get(void) { return live(INI_PARA_COMMIT_BATCH_TIMEOUT); }
uint32_t ini_get_compatible_mode(void) { return live(INI_PARA_COMPATIBLE_MODE); }
uint32_t ini_get_zpc_mode(void) { return live(INI_PARA_ZPC_MODE); }
uint32_t ini_get_zpc_magic(void) { return word(global_ini_info.zpc_magic); }
uint32_t ini_get_zpc_tenancy(void) { return live(INI_PARA_ZPC_TENANCY); }
uint32_t ini_get_zpc_log_interval(void) { return live(INI_PARA_ZPC_LOG_INTERVAL); }
uint32_t is_raft_shadow(void) { return live(INI_PARA_RAFT_SHADOW); }

void* ini_get_addr(void*, void*, uint32_t number)
{
    return number < INI_PARA_COUNT ? zqini_alter_array_1[number].value : nullptr;
}

uint32_t ini_get_test_mode(void) { return 0; }

// Only the page size changes. The stored tail size and maximum data length are not recalculated
// here, so the caller has to keep them in step.
void ini_set_global_page_size(uint32_t size) { store_u32(&global_ini_info.global_page_size, size); }
void ini_set_zpc_magic(uint32_t magic) { store_u32(&global_ini_info.zpc_magic, magic); }
void ini_set_db_version_ddl_lock(uint32_t flag) { store_u32(&db_version_ddl_lock, flag); }

// Returns the previous rate in either case, so the result does not tell whether the new one was
// taken. Rates outside the range above 0 up to 100 leave the old value in place; NaN fails both
// comparisons and is ignored too.
double ini_ckpt_flush_rate_set(double rate)
{
    const double old = load_f64(&global_ini_info.ckpt_flush_rate);
    if (rate > 0.0 && rate <= 100.0)
        store_f64(&global_ini_info.ckpt_flush_rate, rate);
    return old;
}

// Types 1, 2 and 4 are switches that accept 0 or 1. Type 3 must be below both 128 and the maximum
// parallel degree: with a degree of 64, 63 is stored and 64 is refused.
int32_t ini_set_global_dbg_show_info(void* ctx, uint32_t type, uint32_t value)
{
    bool ok = true;
    switch (type) {
    case 1:
    case 2:
    case 4: ok = value <= 1; break;
    case 3: ok = value < 128 && value < env(ctx, INI_PARA_MAX_PARALLEL_DEGREE); break;
    // An unknown type counts as success and stores nothing; leaving here also keeps type - 1
    // inside the array below.
    default: return 0;
    }
    if (!ok) {
        // Without a context there is no error stack, and the return code alone reports the
        // refusal.
        if (ctx != nullptr)
            zqerr_stk_push(static_cast<zqenv*>(ctx)->err, -3503, "ini_set_global_dbg_show_info",
                ZQERR_TYPE_ZQ);
        return -3503;
    }
    store_u32(&global_dbg_show_info[type - 1], value);
    return 0;
}

uint32_t ini_get_global_dbg_show_info(uint32_t type)
{
    // The range test comes first because type 0 would wrap to a huge index.
    return type >= 1 && type <= 4 ? word(global_dbg_show_info[type - 1]) : 0;
}

// Half of what the page has left, rounded down to a whole hundred. A page of 8192 with a tail of 8
// leaves 7980, half is 3990, and the result is 3900. It only calculates; ini_get_max_data_len
// reads the stored field instead. The arithmetic is unsigned, so the page must be larger than the
// tail plus 204.
uint32_t ini_max_data_len_calc(void)
{
    return (page() - tail() - 82 - 122) / 2 / 100 * 100;
}

// Two fifths of the stored maximum; multiplying before dividing keeps the precision, so 3900 gives
// 1560.
uint32_t ini_get_max_innr_data_len(void) { return 2 * ini_get_max_data_len() / 5; }
// A page of 8192 with a tail of 8 has 8082 bytes free, and ini_get_max_rec_len allows half of
// that, 4041, so that two records of the greatest length fit in one page.
uint32_t ini_get_page_free_size(void) { return page() - tail() - 102; }
uint32_t ini_get_max_rec_len(void) { return (page() - 102 - tail()) / 2; }

uint32_t ini_get_def_page_tail_size(uint32_t page_size, uint32_t policy, uint32_t hash)
{
    // UINT32_MAX asks for the live settings, and the policy and hash arguments passed with it are
    // then overwritten. Any other page size uses the arguments as given.
    if (page_size == UINT32_MAX) {
        page_size = page();
        policy = static_cast<uint16_t>(live(INI_PARA_PAGE_CHKSUM_POLICY));
        hash = live(INI_PARA_PAGE_CHECK_HASH_SIZE);
    }
    // Without a checksum policy, or on a 4096 page, one hash plus 8 bytes is enough, whatever the
    // page size.
    if (page_size == 4096 || policy == 0)
        return hash + 8;
    // One check value for each 4096 bytes. An 8192 page has two: a hash size of 32 gives 2 * 32 +
    // 8 = 72, and no hash gives (2 + 2) * 4 = 16, which is 4 bytes for each part plus the same 8.
    const uint32_t n = page_size / 4096;
    return hash != 0 ? n * hash + 8 : (n + 2) * 4;
}

// Adds the check and encryption space to a base that the caller supplies, so the fixed 8 bytes of
// ini_get_def_page_tail_size are not included. Unlike that function it has no special case for a
// 4096 page.
uint32_t ini_calc_page_tail_size(uint32_t base)
{
    const uint32_t p = page();
    const uint32_t hash = live(INI_PARA_PAGE_CHECK_HASH_SIZE);
    if (live(INI_PARA_PAGE_CHKSUM_POLICY) != 0) {
        const uint32_t n = p / 4096;
        base += hash == 0 ? n * 4 : hash * n;
    } else {
        base += hash;
    }
    const uint32_t slice = live(INI_PARA_PAGE_ENC_SLICE_SIZE);
    const uint32_t extend = live(INI_PARA_DB_ENC_EXTEND_SIZE);
    // Both settings must be nonzero, which also guards the division. Only whole slices count: base
    // 8, page 8192, a checksum policy and hash size 32 give 72, and slices of 4096 with 16 extra
    // bytes each add 32, making 104.
    if (slice != 0 && extend != 0)
        base += p / slice * extend;
    return base;
}

uint32_t ini_get_ckpt_rlog_size(void)
{
    const uint32_t v = live(INI_PARA_CKPT_RLOG_SIZE);
    // A setting of 0 becomes 4294967294, so a caller comparing against the result practically
    // never reaches the limit. The dirty page getter below does the same.
    return v == 0 ? static_cast<uint32_t>(-2) : v;
}

uint32_t ini_get_ckpt_dirty_pages(void)
{
    const uint32_t v = live(INI_PARA_CKPT_DIRTY_PAGES);
    return v == 0 ? static_cast<uint32_t>(-2) : v;
}

char* ini_get_instance_addr(void)
{
    // Filled once, under the lock, so that no reader sees a half-written text.
    if (__atomic_load_n(&global_ini_info.instance_addr[0], __ATOMIC_ACQUIRE) == '\0') {
        // The unlocked test above keeps later calls off the lock; the test is repeated inside
        // because another thread may have filled the text while this one waited.
        ini_enter();
        if (global_ini_info.instance_addr[0] == '\0') {
            char ip[IP_FIRST_LOCAL_IP_SIZE];
            ip_get_first_local_ip(ip);
            const size_t n = strnlen(ip, sizeof global_ini_info.instance_addr - 1);
            // The first byte doubles as the ready mark, so everything after it goes in first. For
            // a text of 9 characters, 8 are copied from position 1 and the terminator lands at
            // position 9.
            memcpy(global_ini_info.instance_addr + 1, ip + 1, n > 0 ? n - 1 : 0);
            global_ini_info.instance_addr[n] = '\0';
            // The release store pairs with the acquire load above: a thread that sees a first
            // character also sees the rest. An empty address leaves the mark at zero, and the next
            // call tries again.
            __atomic_store_n(&global_ini_info.instance_addr[0], ip[0], __ATOMIC_RELEASE);
        }
        ini_leave();
    }
    return global_ini_info.instance_addr;
}

// Each byte of the version word is one part, highest first: 0x08010203 becomes V8.1.2.3. The text
// is cut to len characters and the terminator follows them, so dst must have room for len + 1
// bytes.
void ini_get_global_version_str(char* dst, uint32_t len)
{
    if (dst == nullptr)
        return;
    const uint32_t v = ini_get_global_version();
    char text[32];
    snprintf(text, sizeof text, "V%d.%d.%d.%d", static_cast<int>(v >> 24),
        static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
        static_cast<int>(v & 0xFF));
    const size_t n = strnlen(text, len);
    memcpy(dst, text, n);
    dst[n] = '\0';
}

uint32_t ini_get_log_in_show_debug(uint32_t mask) { return mask & live(INI_PARA_LOG_IN_SHOW_DEBUG); }

// Case does not matter. Null and unknown names give 0, a mode that none of the is_zpc tests
// matches.
uint32_t ini_get_zpc_mode_by_name(const char* text)
{
    if (text == nullptr)
        return 0;
    static const struct {
        const char* name;
        uint32_t mode;
    } kModes[] = {{"BP", 2}, {"SP", 3}, {"MP", 1}, {"BS", 4}};
    for (const auto& m : kModes)
        if (strcasecmp(text, m.name) == 0)
            return m.mode;
    return 0;
}

uint32_t ini_get_external_cipher_id_for_backup(void* ctx)
{
    const uint32_t id = env(ctx, INI_PARA_EXTERNAL_CIPHER_ID);
    // A setting of 0 means none was chosen and falls back to a fixed id; the hash getter below
    // works the same way with its own id.
    return id != 0 ? id : 2052;
}

uint32_t ini_get_external_hash_id_for_backup(void* ctx)
{
    const uint32_t id = env(ctx, INI_PARA_EXTERNAL_HASH_ID);
    return id != 0 ? id : 4608;
}

uint32_t ini_get_real_redos_parallel_num(void* ctx)
{
    const uint32_t n = env(ctx, INI_PARA_REDOS_PARALLEL_NUM);
    // The roll threads count only when redo runs in parallel: 4 and 2 give 6, while 0 or 1 gives 1
    // whatever the roll setting is.
    return n <= 1 ? 1 : n + env(ctx, INI_PARA_REDOS_ROLL_PARALLEL_NUM);
}

uint32_t ini_get_real_redos_recv_pll_num(void* ctx)
{
    const uint32_t n = env(ctx, INI_PARA_REDOS_RECV_PLL_NUM);
    // Here 0 stays 0 and drops the roll threads as well, while a single thread still adds them,
    // unlike in ini_get_real_redos_parallel_num.
    return n == 0 ? 0 : n + env(ctx, INI_PARA_REDOS_RECV_ROLL_PLL_NUM);
}

uint32_t ini_get_max_redos_parallel_num(void* ctx)
{
    const uint32_t a = ini_get_real_redos_parallel_num(ctx);
    const uint32_t b = ini_get_real_redos_recv_pll_num(ctx);
    return a > b ? a : b;
}

uint32_t ini_get_real_redo_recv_pll_num(void* ctx)
{
    const uint32_t a = ini_get_real_redos_parallel_num(ctx);
    const uint32_t b = env(ctx, INI_PARA_REDO_PARALLEL_NUM);
    return a > b ? a : b;
}

// With more than one active node, the I/O timeout is halved and then limited to half of the slot
// wait: 60 and 40 give 30, then 20. A slot wait of 0 sets no limit, and an I/O timeout of 0 gives
// way to half the slot wait.
uint32_t ini_rlog_write_timeout_get(void* ctx)
{
    uint32_t t = env(ctx, INI_PARA_IO_TIMEOUT);
    const uint32_t s = env(ctx, INI_PARA_ZSC_SLOT_WAIT_TIMEOUT);
    if (env(ctx, INI_PARA_ZSC_N_OK_EP) > 1) {
        t /= 2;
        if (s != 0)
            t = t == 0 || s / 2 < t ? s / 2 : t;
    }
    // Short results are raised to 15, but 0 passes through unchanged and must not be mistaken for
    // a short timeout.
    return t >= 1 && t <= 14 ? 15 : t;
}

// The smaller of the write timeout and one other limit, which flag selects. A 0 on either side
// wins, so the result is then 0.
uint32_t ini_calc_suspend_time(void* ctx, int32_t flag)
{
    const uint32_t t = ini_rlog_write_timeout_get(ctx);
    const uint32_t other =
        flag != 0 ? env(ctx, INI_PARA_REDOS_WAIT_TIMEOUT) / 2 : env(ctx, INI_PARA_DW_SUSPEND_TIME);
    return t < other ? t : other;
}

uint32_t ini_max_scan_pages_get(void* ctx, uint32_t pages, uint32_t, int32_t flag)
{
    const uint32_t m = env(ctx, INI_PARA_ZSC_NODE);
    if (flag != 0 || m < 2)
        return pages;
    // Splits the pages over the nodes: 100 pages on 4 nodes give 25 each. If the share rounds down
    // to 0, as with 3 pages on 4 nodes, a share of 1024 is used instead, here 256.
    const uint32_t q = pages / m;
    return q != 0 ? q : 1024 / m;
}

uint32_t ini_get_sql_pln_str_val(void* ctx, ini_info* sess_ini)
{
    // With the server log off, the plan text setting has no effect.
    if (ini_get_value(ctx, sess_ini, INI_PARA_SVR_LOG) == 0)
        return 0;
    return ini_get_value(ctx, sess_ini, INI_PARA_SVR_LOG_PLN_STR);
}

uint32_t ini_mbstr_get_incmp_flag(void* ctx)
{
    return env(ctx, INI_PARA_CHAR_CHECK_INTEGRATED) == 0 ? 0 : ini_mbstr_get_incmp_flag_low(ctx);
}

// Compatible mode 7 gives 2 and every other mode 1. The result is never 0, which
// ini_mbstr_get_incmp_flag keeps for a switched-off check.
uint32_t ini_mbstr_get_incmp_flag_low(void*) { return live(INI_PARA_COMPATIBLE_MODE) == 7 ? 2 : 1; }

int32_t ini_is_mysql_fault_tolerant(void* ctx)
{
    // Under ZPC mode 1 with tenancy on, the compatible mode and strictness may depend on the
    // context, so they are read through it. A null context always takes the shared values.
    if (ctx != nullptr && live(INI_PARA_ZPC_MODE) == 1 && ini_get_zpc_tenancy() != 0)
        return ini_is_mysql_fault_tolerant_tenant(ctx);
    return mysql_relaxed(1);
}

// The same test as mysql_relaxed(1), but with both settings read through the context.
int32_t ini_is_mysql_fault_tolerant_tenant(void* ctx)
{
    return env(ctx, INI_PARA_COMPATIBLE_MODE) == 4
            && (env(ctx, INI_PARA_MY_STRICT_TABLES) & 1) == 0
        ? 1
        : 0;
}

int32_t ini_is_mysql_illegal_varchar_cast_digit(void) { return mysql_relaxed(2); }
int32_t ini_is_mysql_div_zero(void) { return mysql_relaxed(4); }
int32_t ini_is_mysql_cast_char_compatible(void) { return mysql_relaxed(8); }
int32_t ini_is_mysql_cast_charn_compatible(void) { return mysql_relaxed(16); }

int32_t ini_enable_oracle_date_fmt(void)
{
    return live(INI_PARA_COMPATIBLE_MODE) == 2 && live(INI_PARA_ORA_DATE_FMT) == 1 ? 1 : 0;
}

int32_t ini_enable_monitor_time(void) { return live(INI_PARA_ENABLE_MONITOR) == 1 ? 1 : 0; }

int32_t ini_enable_monitor_bp(void)
{
    return live(INI_PARA_ENABLE_MONITOR) == 1 && live(INI_PARA_ENABLE_MONITOR_BP) == 1 ? 1 : 0;
}

// The monitor switch is shared, while the SQL part comes from the session record, so a session
// cannot turn this on while the monitor is off.
int32_t ini_enable_monitor_sql_exec(ini_info* sess_ini)
{
    return live(INI_PARA_ENABLE_MONITOR) == 1
            && ini_get_sess_value(sess_ini, INI_PARA_MONITOR_SQL_EXEC) != 0
        ? 1
        : 0;
}

int32_t ini_dyn_sql_can_cache(void)
{
    return live(INI_PARA_USE_PLN_POOL) != 0 && live(INI_PARA_DYN_SQL_CAN_CACHE) != 0 ? 1 : 0;
}

int32_t ini_vpd_can_cache(void)
{
    return live(INI_PARA_USE_PLN_POOL) != 0 && live(INI_PARA_VPD_CAN_CACHE) != 0 ? 1 : 0;
}

int32_t ini_enable_pln_presearch(void* ctx)
{
    // Only the lowest bit of the presearch setting counts: 3 enables it and 2 does not.
    return env(ctx, INI_PARA_USE_PLN_POOL) != 0 && (env(ctx, INI_PARA_ENABLE_PLN_PRESEARCH) & 1) != 0
        ? 1
        : 0;
}

int32_t ini_is_hp_ddl_lock_mode(void* ctx)
{
    // The parallel policy matters only outside the ZPC modes; in modes 1 to 4 the lock bit and
    // MPP_INI alone decide.
    return (env(ctx, INI_PARA_HP_DDL_LOCK_MODE) & 1) != 0 && env(ctx, INI_PARA_MPP_INI) != 1
            && (is_zpc_sys() || env(ctx, INI_PARA_PARALLEL_POLICY) == 0)
        ? 1
        : 0;
}

int32_t ini_parallel_policy_need_adjust(void)
{
    return live(INI_PARA_ENABLE_ECS) != 0 || live(INI_PARA_MPP_INI) != 0
            || live(INI_PARA_MPP_FILE_INI) != 0 || live(INI_PARA_DFS_INI) != 0 || is_zpc_sys()
        ? 1
        : 0;
}

int32_t is_new_lpq(uint32_t policy) { return !is_zpc_sys() && (policy & 16) != 0 ? 1 : 0; }

int32_t ini_is_xbox(uint32_t number)
{
    return number == INI_PARA_XBOX_DUMP_THRESHOLD || number == INI_PARA_XBOX_SHORT_MSG_SIZE
            || number == INI_PARA_XBOX_SPACE_LIMIT || number == INI_PARA_XBOXS_SPACE_LIMIT
        ? 1
        : 0;
}

int32_t ini_is_zqinit_option_ini(uint32_t number)
{
    const zqini_option_para* p = ini_get_option_paras();
    for (uint32_t i = 0; i < ini_get_option_paras_count(); i++)
        if (p[i].number == number)
            return 1;
    return 0;
}

int32_t ini_is_necessary_for_zsc(void*, uint32_t number)
{
    uint32_t count = 0;
    // Both the hook and the list it returns may be null; either case means that no parameter is
    // necessary.
    const int32_t* list =
        global_cfg_hook.zsc_para_list != nullptr ? global_cfg_hook.zsc_para_list(&count) : nullptr;
    for (uint32_t i = 0; list != nullptr && i < count; i++)
        if (static_cast<uint32_t>(list[i]) == number)
            return 1;
    return 0;
}

int32_t is_zpc_sys(void) { return zpc_in({1, 2, 3, 4}); }
int32_t is_zpc_mp(void) { return zpc_in({1}); }
int32_t is_zpc_bp(void) { return zpc_in({2}); }
int32_t is_zpc_sp(void) { return zpc_in({3}); }
int32_t is_zpc_bs(void) { return zpc_in({4}); }
int32_t is_zpc_bp_or_mp(void) { return zpc_in({1, 2}); }
int32_t is_zpc_mp_or_bs(void) { return zpc_in({1, 4}); }
int32_t is_zpc_bp_or_bs(void) { return zpc_in({2, 4}); }
int32_t is_zpc_sp_or_mp(void) { return zpc_in({1, 3}); }
int32_t is_zpc_sp_or_bs(void) { return zpc_in({3, 4}); }
int32_t is_zpc_sp_or_bp(void) { return zpc_in({2, 3, 4}); }
int32_t is_zpc_bp_or_mp_or_bs(void) { return zpc_in({1, 2, 4}); }
int32_t is_zpc_sp_or_mp_or_bs(void) { return zpc_in({1, 3, 4}); }

void sys_debug_assert_fault_ex(void*, const char* text, int32_t code, uint32_t level)
{
    // The comparison is unsigned, so level 0 calls the halt whatever the flag holds.
    if (live(INI_PARA_SYS_DEBUG_FLAG) >= level)
        zq_sys_halt(text, code);
}

int32_t ini_check_work_thrd_stack_overflow(const void* base)
{
    // The distance is taken in either direction, so it does not matter which way the stack grows.
    // base must lie on the calling thread's own stack, or the distance means nothing. With a limit
    // of 1000, a distance of 999 gives 0 and 1000 gives 1.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t used = here > start ? here - start : start - here;
    return used >= word(global_ini_info.work_thrd_stack_limit) ? 1 : 0;
}

} // extern "C"
