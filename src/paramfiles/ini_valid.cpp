/* Parameter validation. The texts come from users and files, so every
   rule refuses a text longer than its field before looking inside it; the
   repairs named by the rules are the only writes. */
#include "paramfiles/ini_valid.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string_view>

#include "base/console.h"
#include "base/event_log.h"
#include "base/text_util.h"
#include "common/err_catalog.h"
#include "crypto/cyt.h"
#include "crypto/cyt_rand.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_nls.h"
#include "os/file_base.h"
#include "os/file_open.h"
#include "os/mem_heap.h"
#include "paramfiles/ini_change.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/paramfiles_local.h"
#include "params/ini_set.h"
#include "scalar/mb_case.h"

using namespace ziz_params;
using namespace ziz_paramfiles;

namespace {

// Decides whether parameter values may be taken, and repairs some that clash with each other.
// ini_info_valid goes over the live record as a whole, while ini_set_para_value_check_valid judges
// one proposed change together with its scope: 0 for memory, 1 for memory and file, 2 for the file
// alone. Both build on smaller checks for ranges, masks and texts. The results differ in sense:
// the range and mask checks give 1 for a good value, whereas the validators that return an error
// code give 0. The commit mode is kept twice in the live record, as text and as a decoded wait
// flag.
constexpr int32_t kBadCommit = -843;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view strip(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only the first argument is folded to upper case, so the word compared with must be given in
// capitals.
bool same(std::string_view a, const char* b)
{
    const size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (toupper(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// The wait flag the commit mode's text decodes to; -1 when it is invalid.
int32_t commit_flag(const char* text)
{
    if (text == nullptr)
        return -1;
    // Reading stops at 129 bytes, enough to tell that the text is over 128. The shortest word
    // accepted, WAIT, has four letters.
    const size_t n = strnlen(text, 129);
    if (n < 4 || n > 128)
        return -1;
    const std::string_view t(text, n);
    const size_t comma = t.find(',');
    if (comma == std::string_view::npos) {
        const std::string_view w = strip(t);
        if (same(w, "NOWAIT"))
            return 0;
        // IMMEDIATE or BATCH alone implies waiting, the same as WAIT.
        return same(w, "IMMEDIATE") || same(w, "BATCH") || same(w, "WAIT") ? 1 : -1;
    }
    if (t.find(',', comma + 1) != std::string_view::npos)
        return -1;
    // The order is fixed: "batch , nowait" gives 0, but "WAIT,BATCH" is invalid.
    const std::string_view first = strip(t.substr(0, comma));
    const std::string_view second = strip(t.substr(comma + 1));
    if (!(same(first, "IMMEDIATE") || same(first, "BATCH")))
        return -1;
    if (same(second, "NOWAIT"))
        return 0;
    return same(second, "WAIT") ? 1 : -1;
}

// The leading decimal digits of an element (0 without any), saturating.
uint32_t prefix_number(std::string_view e)
{
    uint32_t v = 0;
    for (char c : e) {
        if (c < '0' || c > '9')
            break;
        // Once past 100000 the value stops growing, so it peaks at 1000009 and cannot wrap round
        // into the valid range however many digits follow.
        v = v > 100000 ? v : v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

// The relaxed cache of the commit wait flag, the live record's word.
int32_t* commit_cache() { return &global_ini_info.commit_write_wait; }

// Only prints and pushes the error; the caller must still return kBadConfig itself.
void fail_text(void* ctx, const char* text)
{
    aq_fprintf_inner(stderr, "%s", text);
    push(ctx, kBadConfig, "ini_info_valid");
}

} // namespace

extern "C" {

// A caller that only wants the check passes a null wait_flag. On failure the caller's flag is left
// untouched.
int32_t ini_commit_write_str_validate(void* ctx, const char* text, int32_t* wait_flag)
{
    const int32_t flag = commit_flag(text);
    if (flag < 0) {
        push(ctx, kBadCommit, "ini_commit_write_str_validate");
        return kBadCommit;
    }
    if (wait_flag != nullptr)
        *wait_flag = flag;
    return 0;
}

int32_t ini_set_commit_write_value(void* ctx, const char* text)
{
    int32_t flag = 0;
    const int32_t rc = ini_commit_write_str_validate(ctx, text, &flag);
    if (rc != 0) {
        push(ctx, rc, "ini_set_commit_write_value");
        return rc;
    }
    // Nothing is stored until the text has passed, so a refused text changes neither the parameter
    // nor the cached flag.
    ini_set_str_value(INI_PARA_COMMIT_WRITE, text);
    __atomic_store_n(commit_cache(), flag, __ATOMIC_RELAXED);
    return 0;
}

// A cached -1 means the text has not been decoded yet: the first such call decodes it and stores
// the flag for later ones. Any other nonzero value counts as waiting.
int32_t ini_get_commit_write_value(void*)
{
    const int32_t cached = __atomic_load_n(commit_cache(), __ATOMIC_RELAXED);
    if (cached == 0)
        return 0;
    if (cached != -1)
        return 1;
    char copy[132];
    put_text(copy, sizeof copy, global_ini_info.commit_write, strnlen(global_ini_info.commit_write, 131));
    // An invalid text decodes to -1 and so counts as 1, waiting.
    const int32_t flag = commit_flag(copy) == 0 ? 0 : 1;
    __atomic_store_n(commit_cache(), flag, __ATOMIC_RELAXED);
    return flag;
}

// The highest element a mask text may hold. At 31 the highest bit set in a converted mask is bit
// 30, so the shifts stay within 32 bits.
uint32_t ini_get_mask_num(int32_t kind) { return kind == 1 ? 31 : 13; }

// Accepts elements separated by colons, each from 1 to the kind's limit and none twice. For kind
// 1, "3:5" passes, while "3:5:3" fails at the last element because bit 3 of seen is already set.
int32_t ini_check_sql_log_mask(const char* text, int32_t kind)
{
    if (text == nullptr)
        return 0;
    const size_t n = strnlen(text, 129);
    if (n < 1 || n > 128)
        return 0;
    const uint32_t most = ini_get_mask_num(kind);
    uint64_t seen = 0;
    std::string_view rest(text, n);
    for (;;) {
        const size_t colon = rest.find(':');
        const std::string_view e = rest.substr(0, colon);
        const uint32_t v = prefix_number(e);
        if (colon != std::string_view::npos) {
            // The range test stands before the shift, so seen is shifted by at most 31.
            if (e.size() > 2 || v < 1 || v > most || (seen >> v & 1) != 0)
                return 0;
            seen |= uint64_t{1} << v;
            rest.remove_prefix(colon + 1);
            continue;
        }
        // Zero is allowed only as the last element, and only when kind is not 1; it is exempt from
        // the duplicate test.
        const uint32_t least = kind == 1 ? 1 : 0;
        if (e.empty() || v > most || v < least || (v != 0 && (seen >> v & 1) != 0))
            return 0;
        return 1;
    }
}

// Element v sets bit v - 1, so "2:5" gives 2 + 16 = 18. An element out of range discards what was
// gathered and makes the result 1. Duplicates are not looked for, since setting a bit twice
// changes nothing.
uint32_t ini_convert_sql_log_mask(const char* text, int32_t kind)
{
    if (text == nullptr)
        return 0;
    const uint32_t most = ini_get_mask_num(kind);
    std::string_view rest(text, strnlen(text, 129));
    uint32_t mask = 0;
    for (;;) {
        const size_t colon = rest.find(':');
        const std::string_view e = rest.substr(0, colon);
        const uint32_t v = prefix_number(e);
        if (colon != std::string_view::npos) {
            if (e.size() > 2 || v < 1 || v > most)
                return 1;
            mask |= 1u << (v - 1);
            rest.remove_prefix(colon + 1);
            continue;
        }
        // A last element of 0, or an empty one, adds no bit; an empty text therefore gives 0.
        if (v == 0)
            return mask;
        if (v > most)
            return 1;
        return mask | 1u << (v - 1);
    }
}

uint32_t ini_get_sql_log_mask(void)
{
    if (live(INI_PARA_SVR_LOG) == 0 || ini_startup_steps.slog_trace_mask == nullptr)
        return 0;
    return ini_startup_steps.slog_trace_mask();
}

int32_t ini_check_value(uint32_t number, double value)
{
    if (number >= INI_PARA_COUNT)
        return 0;
    const zqini_alterable& r = zqini_alter_array_1[number];
    // Both bounds are inclusive. A NaN fails both comparisons and is reported like any value out
    // of range.
    if (static_cast<double>(r.min) <= value && value <= static_cast<double>(r.max))
        return 1;
    elog_st_report(79, 4, r.name, value, static_cast<int32_t>(r.min), static_cast<int32_t>(r.max));
    return 0;
}

// Refuses a static parameter for every mode but 2, the one that changes only the file.
int32_t ini_check_memonly(void* ctx, uint32_t number, uint32_t mode)
{
    if (mode == 2 || number >= INI_PARA_COUNT
        || zqini_alter_array_1[number].alter_type != INI_ALTER_STATIC)
        return 0;
    push(ctx, -839, "ini_check_memonly");
    return -839;
}

// Keeps the two settings either both on or both off: if one is 0, the other is set to 0 as well.
// When both are on, the timeout is raised to at least three intervals, so interval 10 with timeout
// 20 becomes timeout 30.
int32_t ini_check_heart_beat(void*)
{
    const uint32_t interval = live(INI_PARA_CONN_HEART_BEAT_INTERVAL);
    const uint32_t timeout = live(INI_PARA_CONN_HEART_BEAT_TIMEOUT);
    if (interval == 0 && timeout != 0)
        ini_set_value(INI_PARA_CONN_HEART_BEAT_TIMEOUT, 0);
    else if (interval != 0 && timeout == 0)
        ini_set_value(INI_PARA_CONN_HEART_BEAT_INTERVAL, 0);
    else if (interval != 0 && timeout < 3 * interval)
        ini_set_value(INI_PARA_CONN_HEART_BEAT_TIMEOUT, 3 * interval);
    return 0;
}

int32_t ini_check_global_page_enc_slice_size(uint32_t size)
{
    return size == 0 || size == 512 || size == 4096 ? 1 : 0;
}

// Parses the format only to see whether it can be parsed; the model is thrown away with its heap.
// An empty format is left as it is.
void ini_info_valid_for_nls_format(void* ctx, int32_t kind, char* value, const char* name)
{
    if (value == nullptr || value[0] == '\0')
        return;
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 8096, nullptr, __FILE__,
                                         __LINE__, 0);
    bool ok = false;
    if (heap != nullptr) {
        dfm* model = nullptr;
        ok = parse_date_fmt_with_len(ctx, value, static_cast<uint32_t>(strlen(value)), heap, 9,
                                     46, zqtime_get_fun_type_by_idx(kind), 3, &model)
                 >= 0
            && model != nullptr;
        mem_heap_free(nullptr, heap);
    }
    if (ok)
        return;
    aq_fprintf_inner(stderr, "ERROR: %s value : %s is illegal!\n", name, value);
    elog_report_ex(ELOG_WARNING, "ERROR: %s value : %s is illegal!\n", name, value);
    // The refused format is emptied last, because both messages above still print it.
    value[0] = '\0';
}

// Some clashes are repaired through ini_set_value and the check goes on; others end it with
// kBadConfig at the first one found. Repairs made before such an error stay in force.
int32_t ini_info_valid(void* ctx)
{
    ini_info& g = global_ini_info;
    ini_info_valid_for_nls_format(ctx, 0, g.nls_date_format, "NLS_DATE_FORMAT");
    ini_info_valid_for_nls_format(ctx, 1, g.nls_time_format, "NLS_TIME_FORMAT");
    ini_info_valid_for_nls_format(ctx, 2, g.nls_timestamp_format, "NLS_TIMESTAMP_FORMAT");
    ini_info_valid_for_nls_format(ctx, 3, g.nls_timestamp_tz_format, "NLS_TIMESTAMP_TZ_FORMAT");
    ini_info_valid_for_nls_format(ctx, 4, g.nls_time_tz_format, "NLS_TIME_TZ_FORMAT");
    if (live(INI_PARA_UTHR_FLAG) == 1)
        for (uint32_t n : {INI_PARA_TASK_THREADS, INI_PARA_WORKER_THREADS})
            if (live(n) > 64)
                ini_set_value(n, 64);
    const size_t name_len = strnlen(g.instance_name, sizeof g.instance_name);
    if (name_len < 1 || name_len > 16) {
        aq_fprintf_inner(stderr,
                         "ERROR: the length of instance_name must less than %d and more than 0\n", 17);
        push(ctx, kBadConfig, "ini_info_valid");
        return kBadConfig;
    }
    if (live(INI_PARA_DW_PORT) != 0 && g.zcr_path[0] != '\0') {
        fail_text(ctx, "ERROR: when dw_port configured, cannot configure ZCR_PATH\n");
        return kBadConfig;
    }
    const bool mal = live(INI_PARA_MAL_INI) != 0;
    const bool mpp = live(INI_PARA_MPP_INI) != 0;
    // The archive count is asked for only when ARCH_INI is on and the host has set the callback;
    // without the callback, no remote archive is assumed.
    const bool remote_arch = live(INI_PARA_ARCH_INI) != 0
        && ini_startup_steps.arch_cfg_remote_cnt != nullptr
        && ini_startup_steps.arch_cfg_remote_cnt() > 0;
    static const char kNoMal[] = "ERROR: has configured mpp_ini, but not configured mal_ini in zq.ini\n";
    if (remote_arch) {
        // A remote archive needs MAL_INI unless NETSVR_SHM_KEY is set. That exception does not
        // extend to MPP_INI, which needs MAL_INI in both branches.
        if (!mal && live(INI_PARA_NETSVR_SHM_KEY) == 0) {
            fail_text(ctx, "ERROR: has configured non-local archive, but not configured mal_ini in zq.ini\n");
            return kBadConfig;
        }
        if (!mal && mpp) {
            fail_text(ctx, kNoMal);
            return kBadConfig;
        }
    } else if (mpp && !mal) {
        fail_text(ctx, kNoMal);
        return kBadConfig;
    }
    // Mode 2 needs at least two log files; a smaller count is replaced by 5, not by 2.
    if (live(INI_PARA_SVR_LOG) == 2 && live(INI_PARA_SVR_LOG_FILE_NUM) < 2)
        ini_set_value(INI_PARA_SVR_LOG_FILE_NUM, 5);
    if (live(INI_PARA_HASH_ACTIVE_TRX_VIEW) <= 9)
        ini_set_value(INI_PARA_HASH_ACTIVE_TRX_VIEW, 0);
    // With DFS_INI on, two settings are forced to 1 whatever they held, and isolation level 0 is
    // raised to 1 if DFS_HUGE_SUPPORT is on. These are set before the path is checked, so they
    // remain even if the path is refused.
    if (live(INI_PARA_DFS_INI) != 0) {
        ini_set_value(INI_PARA_RLOG_GEN_FOR_HUGE, 1);
        ini_set_value(INI_PARA_HUGE_WITH_DELTA, 1);
        if (live(INI_PARA_DFS_HUGE_SUPPORT) != 0 && live(INI_PARA_ISOLATION_LEVEL) == 0)
            ini_set_value(INI_PARA_ISOLATION_LEVEL, 1);
        if (os_file_type_via_path(g.dfs_path) != 4 || os_file_is_valid(g.dfs_path) == 0) {
            fail_text(ctx, "ERROR: invalid dfs_path\n");
            return kBadConfig;
        }
    }
    const uint32_t recv = live(INI_PARA_MAX_RECV_WR);
    // MAX_SEND_WR must stay below MAX_RECV_WR, and equality already triggers the change. With 200
    // against 128 it becomes 64; the floor of 1 covers a receive value of 0 or 1, whose half is 0.
    if (live(INI_PARA_MAX_SEND_WR) >= recv) {
        const uint32_t send = recv / 2 == 0 ? 1 : recv / 2;
        ini_set_value(INI_PARA_MAX_SEND_WR, send);
        elog_report_ex(ELOG_INFO,
                       "MAX_SEND_WR is bigger than MAX_RECV_WR, MAX_SEND_WR adjust to value %d, MAX_RECV_WR %d",
                       static_cast<int32_t>(send), static_cast<int32_t>(recv));
    }
    // Read again because the step above may have lowered it, and CQ_MOD must be measured against
    // the final value. With 64 here, a CQ_MOD of 64 or more becomes 63.
    const uint32_t send = live(INI_PARA_MAX_SEND_WR);
    if (live(INI_PARA_CQ_MOD) >= send) {
        const uint32_t cq = send <= 1 ? 1 : send - 1;
        ini_set_value(INI_PARA_CQ_MOD, cq);
        elog_report_ex(ELOG_INFO,
                       "CQ_MOD is bigger than MAX_SEND_WR, CQ_MOD adjust to value %d, MAX_SEND_WR %d",
                       static_cast<int32_t>(cq), static_cast<int32_t>(send));
    }
    return 0;
}

// Most cases only choose a length range, which is tested once after the switch. The cases with a
// syntax of their own return directly with the result of their parser. Null is treated as an empty
// text, which fails where the least length is 1.
int32_t ini_str_para_is_valid(void* ctx, uint32_t number, const char* text)
{
    static const char kFunc[] = "ini_str_para_is_valid";
    if (text == nullptr)
        text = "";
    // Nothing here is longer than a field of 32,768 bytes.
    const size_t n = strnlen(text, 32768);
    if (utl_check_line_break(text, static_cast<uint32_t>(n)) == 0) {
        push(ctx, kBadValue, kFunc);
        return kBadValue;
    }
    size_t least = 0;
    size_t most = SIZE_MAX;
    // When false, a bad length returns the code without pushing an error.
    bool with_push = true;
    switch (number) {
    case INI_PARA_INSTANCE_NAME: least = 1; most = 16; break;
    case INI_PARA_RS_CACHE_TABLES:
    case INI_PARA_LOAD_TABLE:
    case INI_PARA_LOAD_HTABLE:
    case INI_PARA_CLT_CACHE_TABLES: most = 512; break;
    case INI_PARA_ALLOWED_CLIENT_VERSIONS: most = 511; break;
    case INI_PARA_PESUDO_TRXID_NAME:
    case INI_PARA_PESUDO_PHYROWID_NAME: most = 128; break;
    case INI_PARA_EXCLUDE_DB_NAME: most = 32766; break;
    // The largest limit here is one less than the count at which strnlen stops, so a text longer
    // than was counted still fails.
    case INI_PARA_EXCLUDE_RESERVED_WORDS: most = 32767; break;
    case INI_PARA_LDAP_HOST:
    case INI_PARA_COMM_ENCRYPT_NAME:
    case INI_PARA_SQL_TRACE_MASK:
    case INI_PARA_SVR_LOG_FILE_PATH:
    case INI_PARA_AUTH_ENCRYPT_NAME:
    case INI_PARA_TRC_LOG_MODULE:
    case INI_PARA_IPV6_ZID: most = 128; break;
    case INI_PARA_SVR_LOG_NAME:
    case INI_PARA_TRACE_PATH: most = 256; break;
    case INI_PARA_DB_FILE_NAME_CONVERT: most = 2048; break;
    case INI_PARA_LOG_FILE_POSTFIX_NAME: least = 1; most = 10; break;
    case INI_PARA_SQLTUNE_CATEGORY: most = 128; with_push = false; break;
    case INI_PARA_NLS_NUMERIC_CHARACTERS:
        if (nls_numeric_character_is_valid(text, static_cast<uint32_t>(n), 0) == 0)
            return kBadValue;
        return 0;
    case INI_PARA_RANDOM_CRYPTO:
        if (n > 128 || cyt_check_random_crypto(text) == 0)
            return kBadValue;
        return 0;
    case INI_PARA_BLOCK_ENCRYPTION_MODE:
        if (n > 128 || cyt_get_aes_cipher(text) == -1)
            return kBadValue;
        return 0;
    case INI_PARA_INVITED_IP:
    case INI_PARA_EXCLUDED_IP:
        return ini_invited_excluded_ip_validate(ctx, text, nullptr, nullptr);
    default:
        // Any other text must still fit its field.
        if (text_width(number) != 0)
            most = text_max(number);
        with_push = false;
        break;
    }
    if (n >= least && n <= most)
        return 0;
    if (with_push)
        push(ctx, kBadValue, kFunc);
    return kBadValue;
}

// How value is read depends on the row: a text pointer, a pointer to a double, or an integer
// carried in the pointer itself. scope is both input and output, since it may be narrowed, so the
// caller must use the value it holds afterwards.
int32_t ini_set_para_value_check_valid(void* ctx, uint32_t* scope, uint32_t number,
                                       const void* value, uint32_t* no_effect)
{
    if (no_effect != nullptr)
        *no_effect = 0;
    if (scope == nullptr || number >= INI_PARA_COUNT)
        return -3503;
    // Taken unless the calling thread holds it, as by every call by name.
    IniHold hold;
    if (*scope > 2)
        return -3503;
    const zqini_alterable& r = zqini_alter_array_1[number];
    const Kind kind = kind_of(number);
    const bool text = kind == Kind::kText || kind == Kind::kList;
    if (number == INI_PARA_SVR_LOG && live(INI_PARA_SQL_LOG_FORBID) != 0)
        return -3952;
    if (number == INI_PARA_SQL_TRACE_MASK) {
        // Kind 1 is asked for, so a null or empty mask is refused here, before any check of scope.
        if (ini_check_sql_log_mask(static_cast<const char*>(value), 1) == 0)
            return kBadValue;
    } else if (live(INI_PARA_SEC_PRIV_MODE) == 2
               && (number == INI_PARA_ENABLE_ENCRYPT || number == INI_PARA_ENABLE_AUDIT)) {
        return kBadValue;
    }
    // A static row can be changed only in the file, scope 2; the next test lets its rows through
    // only for memory, scope 0.
    if (r.alter_type == INI_ALTER_STATIC && *scope != 2)
        return -839;
    if (r.alter_type == INI_ALTER_READ_ONLY && *scope != 0)
        return -836;
    if (text) {
        const char* t = static_cast<const char*>(value);
        if (*scope != 2) {
            // The caller gets kBadValue, although the validator has pushed its own code.
            if (number == INI_PARA_COMMIT_WRITE && ini_commit_write_str_validate(ctx, t, nullptr) != 0)
                return kBadValue;
            if ((number == INI_PARA_INVITED_IP || number == INI_PARA_EXCLUDED_IP)
                && ini_invited_excluded_ip_validate(ctx, t, nullptr, nullptr) != 0)
                return kBadValue;
        }
        // A text never outgrows the field the setter will copy it into.
        // (NLS_NUMERIC_CHARACTERS is cut to its field below.)
        if (t != nullptr && kind == Kind::kText && number != INI_PARA_NLS_NUMERIC_CHARACTERS
            && strnlen(t, text_width(number)) > text_max(number))
            return kBadValue;
    } else if (kind == Kind::kF64) {
        // A null pointer stands for 0.0. The test is written as a negated range so that a NaN, for
        // which every comparison is false, is refused.
        const double v = value == nullptr ? 0.0 : *static_cast<const double*>(value);
        if (!(v >= static_cast<double>(r.min) && v <= static_cast<double>(r.max)))
            return kBadValue;
    } else {
        const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
        // The minimum is read as signed and compared in 64 bits. A minimum of -1 thus refuses
        // nothing, as v is never negative, instead of acting as a huge unsigned bound.
        const int64_t low = static_cast<int32_t>(r.min);
        const bool in = static_cast<int64_t>(v) >= low && v <= r.max;
        // A value outside the range still passes if ini_maybe_zero accepts it for this row.
        if (!in && ini_maybe_zero(number, v) == 0)
            return kBadValue;
        if (number == INI_PARA_ISOLATION_LEVEL && v == 2)
            return kBadValue;
        // Only a power of two shares no bit with the number below it: 256 & 255 is 0, while 300 &
        // 299 is 296 and is refused. Zero also gets past this test.
        if (number == INI_PARA_LOG_BUF_SIZE && (v & (v - 1)) != 0)
            return kBadValue;
    }
    // Such a row is not written to the file. Scope 1 shrinks to memory only, which also skips the
    // file check at the end. For scope 2 nothing is left to do: a text or a static row succeeds
    // with no_effect set to 1, and any other row is refused.
    if (r.write_policy == 0) {
        if (*scope == 1) {
            *scope = 0;
        } else if (*scope == 2) {
            if (text || r.alter_type == INI_ALTER_STATIC) {
                if (no_effect != nullptr)
                    *no_effect = 1;
                return 0;
            }
            return kBadValue;
        }
    }
    if (number == INI_PARA_NLS_NUMERIC_CHARACTERS) {
        auto* t = const_cast<char*>(static_cast<const char*>(value));
        // Counting up to 76 is enough to recognise a text over the limit of 75; null counts as 0
        // and is refused.
        const size_t n = t == nullptr ? 0 : strnlen(t, 76);
        if (n < 2 || n > 75 || nls_numeric_character_is_valid(t, static_cast<uint32_t>(n), 0) == 0)
            return kBadValue;
        // Cuts the caller's own buffer to two characters, so the text passed for this row must be
        // writable. At least two characters are assured above, so index 2 is at most the
        // terminator's place.
        t[2] = '\0';
    }
    // What reaches zq.ini passes the check the change itself runs on it.
    if (*scope != 0)
        return ziz_paramfiles::check_file_value(ctx, number, value);
    return 0;
}

} // extern "C"
