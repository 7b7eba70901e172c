/* Related-parameter adjustments and the special values of ELOG_ERR_ARR and
   the pseudo-column names. */
#include "paramfiles/ini_adjust.h"

#include <string.h>
#include <strings.h>

#include "base/event_log.h"
#include "common/err_catalog.h"
#include "paramfiles/paramfiles_local.h"
#include "params/cfg_hook.h"
#include "params/ini_getters.h"
#include "params/ini_set.h"

using namespace ziz_params;
using namespace ziz_paramfiles;

namespace {

// Brings parameters into agreement with each other and vets three text values before they take
// effect. The parallel policy and the pseudo-column names are written into the record the caller
// passes, while the ZPC adjustment reads and sets the live parameters. The error code list is
// parsed element by element and handed to the event log. A refused pseudo-column name is dropped
// without a report, whereas a bad code list returns a negative code and, given a context, is
// pushed on its error stack.
constexpr int32_t kBad = -843;

uint32_t in(ini_info* record, uint32_t number) { return load_u32(field_in(record, number)); }

// Hands the code back so that a caller can report and return in one statement; a null context only
// skips the report.
int32_t fail_arr_init(void* ctx, int32_t code)
{
    if (ctx != nullptr)
        zqerr_stk_push_failure(static_cast<zqenv*>(ctx)->err, code, "ini_elog_err_arr_init");
    return code;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Refused names, in the order each setter tests them.
bool refused(const char* name, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (strcasecmp(name, list[i]) == 0)
            return true;
    return false;
}

// Writes up to 129 bytes: strncpy adds no terminator to a name of exactly 128 characters, so the
// last byte is set by hand. The callers have already refused longer names.
void set_name(ini_info* record, uint32_t number, const char* name)
{
    char* field = static_cast<char*>(field_in(record, number));
    strncpy(field, name, INI_PSEUDO_NAME_MAX);
    field[INI_PSEUDO_NAME_MAX] = '\0';
}

} // namespace

extern "C" {

int32_t ini_adjust_parallel_policy_value(ini_info* record)
{
    if (record == nullptr)
        return 0;
    uint32_t policy = in(record, INI_PARA_PARALLEL_POLICY);
    if ((policy & 16) != 0
        && (in(record, INI_PARA_ENABLE_ECS) != 0 || in(record, INI_PARA_MPP_INI) != 0
            || in(record, INI_PARA_MPP_FILE_INI) != 0 || in(record, INI_PARA_DFS_INI) != 0
            || is_zpc_sys() != 0)) {
        // Only bit 16 is dropped, so a policy of 18 becomes 2. The local copy changes too, because
        // the is_new_lpq test below must see the reduced policy.
        policy &= ~16u;
        store_u32(field_in(record, INI_PARA_PARALLEL_POLICY), policy);
    }
    if (is_new_lpq(policy) != 0)
        store_f64(field_in(record, INI_PARA_LPQ_MOTION_FACTOR), 2.0);
    if (is_zpc_sys() == 0 && in(record, INI_PARA_SQC_GI_NUM_PER_TAB) < 2)
        store_u32(field_in(record, INI_PARA_SQC_GI_NUM_PER_TAB), 2);
    return 0;
}

void ini_zpc_adjust_related_param_value(void*)
{
    const uint32_t mode = live(INI_PARA_COMPATIBLE_MODE);
    if (mode == 1) {
        ini_set_value(INI_PARA_DROP_CASCADE_VIEW, 1);
        ini_set_value(INI_PARA_ENABLE_DIST_VIEW_UPDATE, 1);
        ini_set_value(INI_PARA_COUNT_64BIT, 0);
        ini_set_value(INI_PARA_VIEW_PULLUP_FLAG, 0);
        ini_set_value(INI_PARA_SLCT_ERR_PROCESS_FLAG, 0);
        // Clears one bit and keeps the others: 31 becomes 15.
        ini_set_value(INI_PARA_SUBQ_CVT_SPL_FLAG, live(INI_PARA_SUBQ_CVT_SPL_FLAG) & ~16u);
        ini_set_value(INI_PARA_ENABLE_RQ_TO_INV, 0);
        ini_set_value(INI_PARA_NUMBER_MODE, 0);
    } else if (mode == 3 && live(INI_PARA_MS_PARSE_PERMIT) == 0) {
        ini_set_value(INI_PARA_MS_PARSE_PERMIT, 2);
    }
    ini_set_value(INI_PARA_DDL_AUTO_COMMIT, 1);
    if ((live(INI_PARA_STHD_FLAG) & 2) != 0)
        ini_set_value(INI_PARA_STHD_GRP_NUM, live(INI_PARA_WORKER_THREADS));
}

int32_t ini_elog_err_arr_init(void* ctx, const char* text)
{
    if (text == nullptr)
        return fail_arr_init(ctx, kBad);
    if (text[0] == '\0')
        return 0;
    // The bound of 76 lets a text of 75 characters pass and stops the scan early on a longer one.
    const size_t n = strnlen(text, INI_ELOG_ERR_ARR_MAX + 1);
    if (n > INI_ELOG_ERR_ARR_MAX)
        return fail_arr_init(ctx, kBad);
    uint32_t commas = 0;
    for (size_t i = 0; i < n; i++)
        commas += text[i] == ',' ? 1 : 0;
    // Nine commas separate ten codes, the most that one list may carry.
    if (commas > 9)
        return fail_arr_init(ctx, kBad);
    const cfg_hook_str2int_fn to_number = global_cfg_hook.str2int;
    // Without the host's number hook no element can be read.
    if (to_number == nullptr)
        return fail_arr_init(ctx, kBad);
    // The old codes are dropped only after the length, the comma count and the hook have passed,
    // so a failure up to here leaves them in place.
    elog_zqerr_clear();
    char work[80];
    memcpy(work, text, n);
    work[n] = '\0';
    size_t pos = 0;
    for (uint32_t e = 0; e <= commas; e++) {
        size_t end;
        if (commas == 0) {
            end = n;
        } else {
            // Skipping runs of commas uses up elements, so a list with an empty element runs out
            // of text early and fails: "5,,6" has two commas, yields 5 and 6, then finds nothing
            // for the third round.
            while (pos < n && work[pos] == ',')
                pos++;
            if (pos >= n)
                return fail_arr_init(ctx, kBad);
            end = pos;
            while (end < n && work[end] != ',')
                end++;
        }
        // Trimming moves only the two bounds. For " -1, -2 " the first round passes the two
        // characters "-1" and the second "-2".
        size_t b = pos;
        size_t f = end;
        while (b < f && is_space(work[b]))
            b++;
        while (f > b && is_space(work[f - 1]))
            f--;
        uint64_t number = 0;
        const int32_t rc = to_number(work + b, static_cast<uint32_t>(f - b), &number, nullptr);
        if (rc < 0)
            return fail_arr_init(ctx, rc);
        const int64_t v = static_cast<int64_t>(number);
        // The hook fills an unsigned 64-bit value, so it is viewed as signed and range-checked
        // before narrowing; 2147483648 is refused instead of wrapping to a negative code.
        if (v < INT32_MIN || v > INT32_MAX)
            return fail_arr_init(ctx, kBad);
        elog_zqerr_set(static_cast<int32_t>(v), 1);
        pos = end < n ? end + 1 : n;
    }
    return 0;
}

void ini_set_pseudo_trxid_name(void*, ini_info* record, const char* name)
{
    if (record == nullptr || name == nullptr || name[0] == '\0'
        || strnlen(name, INI_PSEUDO_NAME_MAX + 1) > INI_PSEUDO_NAME_MAX)
        return;
    // The other pseudo-column's name comes from the live parameters, not from the record, so the
    // two columns cannot end up sharing a name that is already live.
    const char* const list[] = {"ROWID", global_ini_info.pesudo_phyrowid_name, "ROWNUM",
        "SYS_HIDE_COL_TABID"};
    if (refused(name, list, 4))
        return;
    set_name(record, INI_PARA_PESUDO_TRXID_NAME, name);
}

void ini_set_pseudo_phyrowid_name(void*, ini_info* record, const char* name)
{
    if (record == nullptr || name == nullptr || name[0] == '\0'
        || strnlen(name, INI_PSEUDO_NAME_MAX + 1) > INI_PSEUDO_NAME_MAX)
        return;
    // The column's own live name is listed as well, so setting it again leaves the record
    // untouched.
    const char* const list[] = {global_ini_info.pesudo_trxid_name, "ROWID", "ROWNUM",
        global_ini_info.pesudo_phyrowid_name, "SYS_HIDE_COL_TABID"};
    if (refused(name, list, 5))
        return;
    set_name(record, INI_PARA_PESUDO_PHYROWID_NAME, name);
}

} // extern "C"
