/* Virtual-machine parameter copies: one row per field (its parameter,
   where initialisation takes it from, whether a statement hint may set
   it), the three parts of filling a copy, hints with their way back, the
   rules that keep related fields consistent, and the change counter. */
#include "params/ini_vm.h"

#include <stddef.h>
#include <string.h>

#include <array>

#include "os/interlock.h"
#include "params/cfg_hook.h"
#include "params/ini_getters.h"
#include <zizorevu/zq_cfg_host.h>

// Counts changes to the system-wide values. ini_init_vm_sys_ini stamps the current count into each
// copy it fills, so a copy whose sysini_ver differs from this was filled before a later increment.
volatile uint64_t global_vm_sysini_ver = 0;

namespace ziz_params {
namespace {

// Decides which of the three filling parts writes the field. The session part takes the kSess
// rows, the system part takes kNum, kMegabytes and kReal through kSystemOrder, and the special
// part writes the rest by member name. A new row with one of the remaining sources therefore also
// needs its own assignment in ini_init_vm_special_ini.
enum Source : uint8_t {
    kSess,         // the session record (or the live one) at the position
    kNum,          // ini_get_value2 by number
    kZero,         // always 0
    kOne,          // always 1
    kAudit,        // the host's audit hook
    kTmpRollback,  // 0 for machine kind 2, else by number
    kMegabytes,    // by number, stored as bytes
    kReal,         // the real value by number
};
// ini_set_vm_ini_hint_value accepts both kHint and kSetter, but ini_is_vm_hint reports only kHint.
// kNo fields are refused by both.
enum Hint : uint8_t { kNo, kHint, kSetter };

// Describes where a parameter lives inside vm_ini. get and put treat each width other than 1 as a
// four-byte word, so the real-valued undo_retention must not go through them; its readers and
// writers name the member directly.
struct Field {
    uint32_t number;
    uint16_t offset;
    uint8_t width;
    Source source;
    Hint hint;
};

// Offset and width come from the member itself, so a row follows a change in vm_ini. The braces
// reject at compile time an offset or width that does not fit its narrow type.
#define F(NAME, field, source, hint) \
    Field{INI_PARA_##NAME, offsetof(vm_ini, field), sizeof(vm_ini::field), source, hint}

// Row order carries no meaning, since look-ups go through kByNumber. A parameter number may appear
// only once, because a later row would replace the earlier one in that index.
constexpr Field kFields[] = {
    F(STR_LIKE_IGNORE_MATCH_END_SPACE, str_like_ignore_match_end_space, kSess, kHint),
    F(BDTA_SIZE, bdta_size, kSess, kHint),
    F(MAX_SCAN_PAGES, max_scan_pages, kSess, kSetter),
    F(MAX_SQL_LEVEL, max_sql_level, kSess, kNo),
    F(HJ_BUF_SIZE, hj_buf_size, kSess, kHint),
    F(HJ_BLK_SIZE, hj_blk_size, kSess, kNo),
    F(HJ_BUF_GLOBAL_SIZE, hj_buf_global_size, kSess, kNo),
    F(HAGR_BUF_SIZE, hagr_buf_size, kSess, kHint),
    F(HAGR_BLK_SIZE, hagr_blk_size, kSess, kNo),
    F(HAGR_BUF_GLOBAL_SIZE, hagr_buf_global_size, kSess, kNo),
    F(HAGR_HASH_SIZE, hagr_hash_size, kSess, kHint),
    F(JOIN_HASH_SIZE, join_hash_size, kSess, kHint),
    F(ONE_GROUP_SIZE, one_group_size, kSess, kHint),
    F(USE_DHASH_FLAG, use_dhash_flag, kSess, kNo),
    F(DHASH3_MAX_CONFLICT, dhash3_max_conflict, kSess, kNo),
    F(DHASH3_SIZE_EXTEND_FACTOR, dhash3_size_extend_factor, kSess, kNo),
    F(SORT_BUF_SIZE, sort_buf_size, kSess, kHint),
    F(CNNTB_MAX_LEVEL, cnntb_max_level, kSess, kNo),
    F(CTE_MAXRECURSION, cte_maxrecursion, kSess, kHint),
    F(GLOBAL_EXTENT_SIZE, global_extent_size, kNum, kNo),
    F(MPP_INI, mpp_ini, kNum, kNo),
    F(FAST_RELEASE_SLOCK, fast_release_slock, kNum, kNo),
    F(ENABLE_MONITOR, enable_monitor, kNum, kHint),
    F(ENABLE_AUDIT, enable_audit, kAudit, kNo),
    F(ENABLE_SPACELIMIT_CHECK, enable_spacelimit_check, kNum, kNo),
    F(LENGTH_IN_CHAR, length_in_char, kNum, kNo),
    F(GLOBAL_STR_CASE_SENSITIVE, global_str_case_sensitive, kNum, kNo),
    F(MAL_INI, mal_ini, kNum, kNo),
    F(ENABLE_STRICT_CHECK, enable_strict_check, kOne, kNo),
    F(ENABLE_PAGE_CHECK, enable_page_check, kNum, kNo),
    F(ENABLE_OBJ_REUSE, enable_obj_reuse, kNum, kNo),
    F(COMPATIBLE_MODE, compatible_mode, kNum, kNo),
    F(STR_NULL_OPS_COMPATIBLE, str_null_ops_compatible, kSess, kNo),
    F(MPP_OP_JUMP, mpp_op_jump, kSess, kNo),
    F(PHF_NTTS_OPT, phf_ntts_opt, kSess, kNo),
    F(COUNT_64BIT, count_64bit, kSess, kNo),
    F(ENABLE_ECS_MSG_CHECK, enable_ecs_msg_check, kSess, kHint),
    F(ZSC_TABLESPACE_BALANCE, zsc_tablespace_balance, kSess, kHint),
    F(LOB_MVCC, lob_mvcc, kNum, kNo),
    F(ENABLE_BLOB_CMP_FLAG, enable_blob_cmp_flag, kSess, kHint),
    F(ENHANCE_BIND_PEEKING, enhance_bind_peeking, kSess, kHint),
    F(ENABLE_TMP_TAB_ROLLBACK, enable_tmp_tab_rollback, kTmpRollback, kSetter),
    F(ORDER_BY_NULLS_FLAG, order_by_nulls_flag, kSess, kHint),
    F(ENABLE_FAST_REFCURSOR, enable_fast_refcursor, kNum, kNo),
    F(TRX_VIEW_POLICY, trx_view_policy, kNum, kNo),
    F(MONITOR_SQL_EXEC, monitor_sql_exec, kSess, kNo),
    F(MTAB_MEM_SIZE, mtab_mem_size, kNum, kHint),
    F(FTAB_MEM_SIZE, ftab_mem_size, kNum, kHint),
    F(MMT_SIZE, mmt_size, kSess, kHint),
    F(MMT_FLAG, mmt_flag, kSess, kHint),
    F(MULTI_PAGE_GET_NUM, multi_page_get_num, kNum, kNo),
    F(PRELOAD_SCAN_NUM, preload_scan_num, kNum, kNo),
    F(PRELOAD_EXTENT_NUM, preload_extent_num, kNum, kNo),
    F(GLOBAL_PAGE_SIZE, global_page_size, kNum, kNo),
    F(GLOBAL_PAGE_TAIL_POS, global_page_tail_pos, kNum, kNo),
    F(IDLE_DISK_THRESHOLD, idle_disk_threshold, kNum, kNo),
    F(IDLE_MEM_THRESHOLD, idle_mem_threshold, kNum, kNo),
    F(GLOBAL_LOG_PAGE_SIZE, global_log_page_size, kNum, kNo),
    F(GLOBAL_CHARSET, global_charset, kNum, kNo),
    F(FIRST_ROWS, first_rows, kNum, kNo),
    F(TASK_THREADS, task_threads, kNum, kNo),
    F(DDL_WAIT_TIME, ddl_wait_time, kSess, kNo),
    F(DDL_AUTO_COMMIT, ddl_auto_commit, kSess, kNo),
    F(SESS_CHECK_INTERVAL, sess_check_interval, kSess, kNo),
    F(CTI_HASH_SIZE, cti_hash_size, kSess, kNo),
    F(CTI_HASH_BUF_SIZE, cti_hash_buf_size, kSess, kNo),
    F(CTI_SCORE_MODE, cti_score_mode, kSess, kNo),
    F(HAGR_DISTINCT_HASH_TABLE_SIZE, hagr_distinct_hash_table_size, kSess, kHint),
    F(CNNTB_HASH_TABLE_SIZE, cnntb_hash_table_size, kSess, kHint),
    F(ENABLE_TABLE_EXP_REF_FLAG, enable_table_exp_ref_flag, kSess, kNo),
    F(SPEED_SEMI_JOIN_PLAN, speed_semi_join_plan, kSess, kHint),
    F(DETERMIN_CACHE_SIZE, determin_cache_size, kMegabytes, kNo),
    F(MPP_MOTION_SYNC, mpp_motion_sync, kSess, kNo),
    F(ENABLE_ENCRYPT, enable_encrypt, kSess, kNo),
    F(HUGE_ACID, huge_acid, kNum, kNo),
    F(MONITOR_INDEX_FLAG, monitor_index_flag, kSess, kNo),
    F(DEL_HP_OPT_FLAG, del_hp_opt_flag, kSess, kNo),
    F(HASH_JOIN_LOOP_TIMES, hash_join_loop_times, kSess, kHint),
    F(ENABLE_MONITOR_ZQSQL, enable_monitor_zqsql, kSess, kNo),
    F(ZQSQL_EXEC_THRESHOLD, zqsql_exec_threshold, kSess, kNo),
    F(AP_PARALLEL_DEGREE, ap_parallel_degree, kSess, kHint),
    F(CNNTB_OPT_FLAG, cnntb_opt_flag, kSess, kNo),
    F(LARGE_MEM_THRESHOLD, large_mem_threshold, kNum, kNo),
    F(SORT_FLAG, sort_flag, kSess, kHint),
    F(SORT_BUF_GLOBAL_SIZE, sort_buf_global_size, kSess, kNo),
    F(SORT_BLK_SIZE, sort_blk_size, kSess, kHint),
    F(SORT_ADAPTIVE_FLAG, sort_adaptive_flag, kSess, kHint),
    F(SQL_SAFE_UPDATE_ROWS, sql_safe_update_rows, kSess, kHint),
    F(TIMEOUT, timeout, kZero, kHint),
    F(SLCT_ERR_PROCESS_FLAG, slct_err_process_flag, kSess, kHint),
    F(VM_STACK_VALIDATE, vm_stack_validate, kNum, kNo),
    F(PARALLEL_POLICY, parallel_policy, kSess, kSetter),
    F(ENABLE_NEST_LOOP_JOIN_CACHE, enable_nest_loop_join_cache, kSess, kHint),
    F(UNDO_RETENTION, undo_retention, kReal, kNo),
    F(SELECT_LOCK_MODE, select_lock_mode, kNum, kNo),
    F(HASH_PLL_OPT_FLAG, hash_pll_opt_flag, kSess, kHint),
    F(TRUNC_CHECK_MODE, trunc_check_mode, kNum, kNo),
    F(LIKE_PATTERN_NUM, like_pattern_num, kNum, kHint),
    F(SMALL_TABLE_THRESHOLD, small_table_threshold, kSess, kSetter),
    F(PLAN_OP_FLAG, plan_op_flag, kSess, kHint),
    F(HASH_OPT_FLAG, hash_opt_flag, kSess, kHint),
    F(TOP_ORDER_OPT_FLAG, top_order_opt_flag, kSess, kHint),
    F(INVOCATION_OPT_FLAG, invocation_opt_flag, kSess, kHint),
    F(PTX_ROLLBACK, ptx_rollback, kSess, kSetter),
    F(STAT_OPT_FLAG, stat_opt_flag, kSess, kSetter),
    F(INDEX_FINS_FLAG, index_fins_flag, kNum, kHint),
    F(HP_DDL_LOCK_MODE, hp_ddl_lock_mode, kNum, kNo),
    F(ODCI_DEF_FETCH_NUM, odci_def_fetch_num, kSess, kNo),
    F(RLOG_LLOG_COMPRESS, rlog_llog_compress, kNum, kNo),
    F(QUERY_INFO_BITS, query_info_bits, kSess, kHint),
    F(SORT_BUF_SINGLE_SIZE, sort_buf_single_size, kSess, kHint),
    F(HYBRID_BATCH_NUM, hybrid_batch_num, kSess, kHint),
    F(BF_SIZE, bf_size, kSess, kHint),
    F(BF_OPT_FLAG, bf_opt_flag, kSess, kHint),
    F(STAT_ALL, stat_all, kSess, kHint),
    F(INS_MODE, ins_mode, kZero, kSetter),
    F(GROUP_OPT_FLAG, group_opt_flag, kSess, kHint),
    F(DIST_OPT_FLAG, dist_opt_flag, kSess, kHint),
    F(DIST_BATCH_NUM, dist_batch_num, kSess, kHint),
    F(DPRTSK_PARALLEL_NUM, dprtsk_parallel_num, kSess, kSetter),
    F(NO_USE_0, no_use_0, kSess, kSetter),
};
#undef F
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
// Adding or dropping a field means changing this count, and the hint counts below if the row takes
// hints.
static_assert(kFieldCount == 121, "one row per field of the copy");
static_assert(offsetof(vm_ini, monitor_sql_exec) == 108 && offsetof(vm_ini, undo_retention) == 304 &&
                  sizeof(vm_ini) == 424,
              "the host embeds the copy with this layout");

// Evaluated by the compiler only, to back the assertion below it.
constexpr size_t count_hints(Hint h)
{
    size_t n = 0;
    for (const Field& f : kFields)
        n += f.hint == h ? 1 : 0;
    return n;
}
static_assert(count_hints(kHint) == 47 && count_hints(kSetter) == 9, "47 hints, 9 setter only");

// Row index + 1 by parameter number; 0: the parameter has no field.
constexpr std::array<uint8_t, INI_PARA_COUNT> kByNumber = [] {
    // The braces zero every entry, which is what marks a parameter without a field.
    std::array<uint8_t, INI_PARA_COUNT> a{};
    // Storing the index plus one keeps row 0 apart from "no field": the first row is stored as 1
    // and the last, index 120, as 121. The uint8_t entry limits the table to 255 rows.
    for (size_t i = 0; i < kFieldCount; i++)
        a[kFields[i].number] = static_cast<uint8_t>(i + 1);
    return a;
}();

// The order in which the system part reads; MAIL_INI fills the field of
// MAL_INI.
constexpr uint32_t kSystemOrder[] = {INI_PARA_MPP_INI, INI_PARA_GLOBAL_EXTENT_SIZE,
    INI_PARA_FAST_RELEASE_SLOCK, INI_PARA_ENABLE_MONITOR, INI_PARA_MTAB_MEM_SIZE,
    INI_PARA_FTAB_MEM_SIZE, INI_PARA_MULTI_PAGE_GET_NUM, INI_PARA_PRELOAD_SCAN_NUM,
    INI_PARA_PRELOAD_EXTENT_NUM, INI_PARA_GLOBAL_PAGE_SIZE, INI_PARA_GLOBAL_PAGE_TAIL_POS,
    INI_PARA_ENABLE_SPACELIMIT_CHECK, INI_PARA_IDLE_DISK_THRESHOLD, INI_PARA_IDLE_MEM_THRESHOLD,
    INI_PARA_GLOBAL_LOG_PAGE_SIZE, INI_PARA_GLOBAL_STR_CASE_SENSITIVE, INI_PARA_LENGTH_IN_CHAR,
    INI_PARA_GLOBAL_CHARSET, INI_PARA_MAIL_INI, INI_PARA_ENABLE_PAGE_CHECK, INI_PARA_FIRST_ROWS,
    INI_PARA_ENABLE_OBJ_REUSE, INI_PARA_TASK_THREADS, INI_PARA_COMPATIBLE_MODE,
    INI_PARA_DETERMIN_CACHE_SIZE, INI_PARA_HUGE_ACID, INI_PARA_LARGE_MEM_THRESHOLD,
    INI_PARA_LOB_MVCC, INI_PARA_VM_STACK_VALIDATE, INI_PARA_UNDO_RETENTION,
    INI_PARA_SELECT_LOCK_MODE, INI_PARA_TRUNC_CHECK_MODE, INI_PARA_LIKE_PATTERN_NUM,
    INI_PARA_INDEX_FINS_FLAG, INI_PARA_HP_DDL_LOCK_MODE, INI_PARA_RLOG_LLOG_COMPRESS,
    INI_PARA_ENABLE_FAST_REFCURSOR, INI_PARA_TRX_VIEW_POLICY};

// Counts the rows whose source is read by number in the system part, so that a row added with such
// a source does not compile until kSystemOrder grows with it.
constexpr size_t count_system()
{
    size_t n = 0;
    for (const Field& f : kFields)
        n += f.source == kNum || f.source == kMegabytes || f.source == kReal ? 1 : 0;
    return n;
}
static_assert(count_system() == sizeof kSystemOrder / sizeof kSystemOrder[0],
              "the system part reads every field taken by number");

// Gives null both for a number out of range and for a parameter without a field. The range test
// has to come first, as it guards the index into kByNumber.
const Field* field_of(uint32_t number)
{
    if (number >= INI_PARA_COUNT || kByNumber[number] == 0)
        return nullptr;
    return &kFields[kByNumber[number] - 1];
}

char* at(vm_ini* vm, const Field& f) { return reinterpret_cast<char*>(vm) + f.offset; }

// Widens a one-byte field as unsigned, so a stored 0xFF reads back as 255 and not as a negative
// number turned into a huge one.
uint32_t get(vm_ini* vm, const Field& f)
{
    if (f.width == 1)
        return static_cast<uint8_t>(*at(vm, f));
    // memcpy reads the word without relying on the alignment or type of a char pointer.
    uint32_t v;
    memcpy(&v, at(vm, f), sizeof v);
    return v;
}

// A one-byte field keeps only the low eight bits: 300 is stored as 44, and 256 as 0.
void put(vm_ini* vm, const Field& f, uint32_t value)
{
    if (f.width == 1)
        *at(vm, f) = static_cast<char>(value & 0xFF);
    else
        memcpy(at(vm, f), &value, sizeof value);
}

// A copy holds 2 where the parameter says 1; other values pass unchanged. Both the session fill
// and ini_set_vm_ini_value go through this, so the two ways of setting the field agree.
uint32_t dhash(uint32_t v) { return v == 1 ? 2 : v; }

// A threshold of 0 means 2% of the buffer pool's pages.
uint32_t small_table_threshold(ini_info* record)
{
    const uint32_t buffer = load_u32(field_in(record, INI_PARA_BUFFER));
    // Turns the page size from bytes into kilobytes. A size below 1024 gives 0, which the next
    // test must catch before the division.
    const uint32_t page_kb = load_u32(field_in(record, INI_PARA_GLOBAL_PAGE_SIZE)) / 1024;
    if (page_kb == 0)
        return 0;
    // Takes the buffer as megabytes. With a buffer of 1000 and pages of 8192 bytes, page_kb is 8,
    // pages is 1000 * 1024 / 8 = 128000, and the threshold is 2560.
    const uint32_t pages = buffer * 1024u / page_kb;
    return static_cast<uint32_t>(static_cast<double>(pages) * 0.02);
}

uint32_t audit_switch()
{
    // The pointer is read once, so the test and the call use the same hook. Without a hook
    // auditing counts as off; otherwise only the low byte of the answer is kept, as the field is
    // one byte.
    const cfg_hook_audit_fn audit = global_cfg_hook.audit_switch;
    return audit != nullptr ? audit() & 0xFF : 0;
}

} // namespace
} // namespace ziz_params

using namespace ziz_params;

extern "C" {

// Fills the kSess rows only and does not reconcile them. A caller that uses this part alone has to
// run ini_adjust_vm_para_value itself.
void ini_init_vm_sess_ini(ini_info* sess_ini, vm_para_hold* vm)
{
    if (vm == nullptr)
        return;
    // Without a session record the values come from the live one.
    ini_info* record = sess_ini != nullptr ? sess_ini : ini_info_get();
    for (const Field& f : kFields) {
        if (f.source != kSess)
            continue;
        uint32_t v = load_u32(field_in(record, f.number));
        // Two fields are not plain copies: the hash flag is mapped by dhash, and a zero threshold
        // is computed from the buffer and page size of the same record.
        if (f.number == INI_PARA_USE_DHASH_FLAG)
            v = dhash(v);
        else if (f.number == INI_PARA_SMALL_TABLE_THRESHOLD && v == 0)
            v = small_table_threshold(record);
        put(&vm->ini, f, v);
    }
}

// Reads through ini_get_value2, so a tenant's value can take the place of the live one, while a
// session's own values are not consulted.
void ini_init_vm_sys_ini(void* ctx, vm_para_hold* vm)
{
    if (vm == nullptr)
        return;
    // Taken before the values are read. An increment during the fill then leaves the copy with the
    // older number, so it still shows as out of date; read afterwards, the new number could cover
    // old values.
    vm->sysini_ver = ini_get_global_vm_sysini_ver();
    for (uint32_t number : kSystemOrder) {
        // The one real value: it needs the double getter and does not fit put's four-byte store.
        if (number == INI_PARA_UNDO_RETENTION) {
            vm->ini.undo_retention = ini_get_double_value(ctx, number);
            continue;
        }
        // MAIL_INI has no row of its own, so its value goes into the field of MAL_INI. Each other
        // number in kSystemOrder must have a row, because the result is dereferenced without a
        // test.
        const Field& f = *field_of(number == INI_PARA_MAIL_INI ? INI_PARA_MAL_INI : number);
        uint32_t v = ini_get_value2(ctx, number);
        // 4095 << 20 is 4293918720 and still fits in 32 bits; 4096 << 20 would wrap to 0, so from
        // there on the largest value is stored.
        if (number == INI_PARA_DETERMIN_CACHE_SIZE) // megabytes as bytes, saturated
            v = v >= 4096 ? 0xFFFFFFFFu : v << 20;
        put(&vm->ini, f, v);
    }
}

// Writes the fields whose value is fixed or depends on the host or machine kind. The assignments
// have to match the sources given in kFields, as nothing here reads the table.
void ini_init_vm_special_ini(void* ctx, vm_para_hold* vm, uint32_t kind)
{
    if (vm == nullptr)
        return;
    vm->ini.enable_audit = static_cast<uint8_t>(audit_switch());
    vm->ini.enable_strict_check = 1;
    vm->ini.timeout = 0;
    vm->ini.ins_mode = 0;
    // Kind 2 gets 0 whatever the parameter says.
    vm->ini.enable_tmp_tab_rollback =
        kind == 2 ? 0 : static_cast<uint8_t>(ini_get_value2(ctx, INI_PARA_ENABLE_TMP_TAB_ROLLBACK));
}

// The three parts write separate fields, so none overwrites another. The adjustment must come
// last: it compares buffer, block and global sizes that the session part has only just stored.
void ini_init_vm_para_value(void* ctx, ini_info* sess_ini, vm_para_hold* vm, uint32_t kind)
{
    if (vm == nullptr)
        return;
    ini_init_vm_sess_ini(sess_ini, vm);
    ini_init_vm_sys_ini(ctx, vm);
    ini_init_vm_special_ini(ctx, vm, kind);
    ini_adjust_vm_para_value(&vm->ini);
}

void ini_set_vm_ini_value(vm_ini* vm, uint32_t number, uint32_t value, double real_value)
{
    if (vm == nullptr)
        return;
    // Real parameters leave here: undo_retention is the only one with a field, and no adjustment
    // rule depends on it.
    if (ini_para_is_double(number) != 0) {
        if (number == INI_PARA_UNDO_RETENTION)
            vm->undo_retention = real_value;
        return;
    }
    const Field* f = field_of(number);
    // DPRTSK_PARALLEL_NUM is not changed this way, in line with ini_is_vm_ini; as a kSetter row it
    // can still be set through the hint setter.
    if (f != nullptr && number != INI_PARA_DPRTSK_PARALLEL_NUM) {
        if (number == INI_PARA_USE_DHASH_FLAG) {
            value = dhash(value);
        } else if (number == INI_PARA_ENABLE_TMP_TAB_ROLLBACK) {
            // No machine kind is passed in, so the host is asked. Without a hook the value is
            // stored as given.
            const cfg_hook_vm_kind_fn vm_kind = global_cfg_hook.vm_kind;
            if (vm_kind != nullptr && vm_kind() == 2)
                value = 0;
        }
        put(vm, *f, value);
    }
    // May change the value just stored: a hj_buf_size at or above hj_buf_global_size is replaced
    // by a smaller one.
    ini_adjust_vm_para_value(vm);
}

// Tells whether ini_set_vm_ini_value can change a field for this number. MAIL_INI answers 0, since
// only MAL_INI has a row.
int32_t ini_is_vm_ini(uint32_t number)
{
    return field_of(number) != nullptr && number != INI_PARA_DPRTSK_PARALLEL_NUM ? 1 : 0;
}

int32_t ini_is_vm_hint(uint32_t number)
{
    const Field* f = field_of(number);
    return f != nullptr && f->hint == kHint ? 1 : 0;
}

// Stores the value without reconciling related fields, so the caller runs ini_adjust_vm_para_value
// after its last hint. When the number is refused, *old is not written; a caller that reads it
// must set it beforehand.
void ini_set_vm_ini_hint_value(vm_ini* vm, uint32_t number, uint32_t value, uint32_t* old)
{
    const Field* f = field_of(number);
    if (vm == nullptr || f == nullptr || f->hint == kNo)
        return;
    if (old != nullptr)
        *old = get(vm, *f);
    put(vm, *f, value);
}

// Applies the hints in list order and, if asked, records what each one replaced and removes it
// from the list. With 10 in a field and hints of 20 and then 30 for it, previous receives 10 and
// then 20, so the first record for a number holds the value from before the call.
void ini_set_vm_ini_value_from_hint_lst_with_set_org(void* ctx, vm_para_hold* vm,
                                                     rt_memobj* memobj, vm_hint_lst* hints,
                                                     vm_hint_lst* previous, int32_t remove)
{
    (void)ctx;
    if (vm == nullptr || hints == nullptr || hints->count == 0)
        return;
    for (vm_hint* h = hints->first; h != nullptr;) {
        // Saved first, because removal clears the links of h and may free it.
        vm_hint* next = h->next;
        const uint32_t number = static_cast<uint32_t>(h->number);
        // Stays 0 if the number is refused. A record is still made, but applying it through the
        // hint setter does nothing, as the number is refused again.
        uint32_t old = 0;
        ini_set_vm_ini_hint_value(&vm->ini, number, static_cast<uint32_t>(h->value), &old);
        if (previous != nullptr && memobj != nullptr && memobj->alloc != nullptr) {
            auto* p = static_cast<vm_hint*>(
                memobj->alloc(nullptr, memobj->target, sizeof(vm_hint), __FILE__, __LINE__));
            // If the allocation fails, the hint stays applied and only its record is left out.
            if (p != nullptr) {
                p->number = number;
                p->value = old;
                p->next = nullptr;
                // Appended at the tail, keeping the records in the order the hints were applied.
                p->prev = previous->last;
                (previous->last != nullptr ? previous->last->next : previous->first) = p;
                previous->last = p;
                previous->count++;
            }
        }
        if (remove != 0) {
            (h->prev != nullptr ? h->prev->next : hints->first) = h->next;
            (h->next != nullptr ? h->next->prev : hints->last) = h->prev;
            hints->count--;
            // Without a target or a free function the node is only unlinked and remains the
            // caller's to release. Where it is freed, it must have come from this same memobj.
            h->prev = h->next = nullptr;
            if (memobj != nullptr && memobj->target != nullptr && memobj->free != nullptr)
                memobj->free(nullptr, memobj->target, h);
        }
        h = next;
    }
    // Runs once after the whole list, so the outcome rests on the final combination of hints and
    // not on the states in between.
    ini_adjust_vm_para_value(&vm->ini);
}

void ini_adjust_vm_para_value(vm_ini* vm)
{
    if (vm == nullptr)
        return;
    if (vm->hj_blk_size > vm->hj_buf_size)
        vm->hj_blk_size = vm->hj_buf_size;
    // The buffer has to stay below the global size. At or above it, a global size of 500 gives a
    // buffer of 250, and one of 200000 or more gives 100000.
    if (vm->hj_buf_size >= vm->hj_buf_global_size)
        vm->hj_buf_size = vm->hj_buf_global_size > 199999 ? 100000 : vm->hj_buf_global_size / 2;
    // Same rule with larger bounds: a global size of 1000000 or more gives 500000, a smaller one
    // gives its half. It precedes the block limit, so that the block is held to the final buffer:
    // buffer 600, global 400 and block 300 end as buffer 200 and block 200.
    if (vm->hagr_buf_size >= vm->hagr_buf_global_size)
        vm->hagr_buf_size =
            vm->hagr_buf_global_size > 999999 ? 500000 : vm->hagr_buf_global_size / 2;
    if (vm->hagr_blk_size > vm->hagr_buf_size)
        vm->hagr_blk_size = vm->hagr_buf_size;
    // The sort sizes are reconciled only when bit value 2 of sort_flag is set; otherwise they stay
    // as stored.
    if ((vm->sort_flag & 2) != 0) {
        // A global size of 1000 with a buffer of 1000 gives 500; from 4096 upwards the buffer
        // becomes 2048.
        if (vm->sort_buf_size >= vm->sort_buf_global_size)
            vm->sort_buf_size =
                vm->sort_buf_global_size < 4096 ? vm->sort_buf_global_size / 2 : 2048;
        if (vm->sort_blk_size >= vm->sort_buf_size)
            vm->sort_blk_size = vm->sort_buf_size;
        // The steps build on each other: the block is by now no larger than the buffer, and the
        // buffer no larger than the global size. Raising the single size to the block and then
        // capping it at the global size therefore keeps both limits.
        if (vm->sort_buf_single_size < vm->sort_blk_size)
            vm->sort_buf_single_size = vm->sort_blk_size;
        if (vm->sort_buf_global_size < vm->sort_buf_single_size)
            vm->sort_buf_single_size = vm->sort_buf_global_size;
    }
    if (is_zpc_sys() != 0 && vm->max_sql_level > 128)
        vm->max_sql_level = 128;
}

uint64_t ini_inc_global_vm_sysini_ver(void) { return os_interlock_inc64(&global_vm_sysini_ver); }

// The relaxed load yields a whole 64-bit value but puts no order on reads of the parameters
// themselves.
uint64_t ini_get_global_vm_sysini_ver(void)
{
    return __atomic_load_n(&global_vm_sysini_ver, __ATOMIC_RELAXED);
}

// The most specific source wins: the environment's own copy, which may carry hints, then the
// session record, then the tenant or live value. A null env falls through to the live value.
uint32_t ini_get_parallel_policy_by_env(void* env)
{
    const zqenv* e = static_cast<const zqenv*>(env);
    if (e != nullptr && e->vm_ini != nullptr)
        return e->vm_ini->parallel_policy;
    if (e != nullptr && e->sess != nullptr && e->sess->sess_ini != nullptr)
        return load_u32(field_in(e->sess->sess_ini, INI_PARA_PARALLEL_POLICY));
    return ini_get_value2(env, INI_PARA_PARALLEL_POLICY);
}

int32_t is_new_lpq_by_env(void* env) { return is_new_lpq(ini_get_parallel_policy_by_env(env)); }

// Under ZPC the answer is 1 and the hook is not asked. Elsewhere a hook answer of 1 gives 0, and
// any other answer, or no hook, leaves it to the parallel policy. ctx is also read as the
// environment, so it must be a zqenv or null.
int32_t is_trx_pll_validate_by_env(void* ctx)
{
    if (is_zpc_sys() != 0)
        return 1;
    const cfg_hook_trx_pll_fn hook = global_cfg_hook.trx_pll_check;
    if (hook != nullptr && hook(ctx, &global_cfg_hook) == 1)
        return 0;
    return is_new_lpq_by_env(ctx);
}

} // extern "C"
