/* Reading zq.ini into a value record. The file is read whole (a regular
   file of bounded size); each line is applied in file order, a later line
   for the same parameter overwriting the earlier one, list texts
   accumulating. Integers out of range are replaced, never refused. */
#include "paramfiles/ini_read.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>

#include <initializer_list>
#include <memory>

#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "base/text_util.h"
#include "base/validate.h"
#include "common/err_catalog.h"
#include "crypto/cyt.h"
#include "os/file_base.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_adjust.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/list_util.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_valid.h"
#include "params/ini_default.h"
#include "params/ini_line.h"
#include "params/ini_set.h"
#include "scalar/mb_case.h"

using namespace ziz_params;

namespace ziz_paramfiles {
namespace {

// Turns the text of a parameter file into an ini_info record. start_read puts the record into its
// default state, read_lines splits the text into keys and values and hands them to a Reader, and
// derive then computes values that depend on more than one line, so these three run in that order.
// A Reader tries its row-specific rules first and otherwise stores by the row's kind.
// ini_read_info_for_posix_low takes this path for a file and adds the follow-up of a live read,
// read_text_for_check takes it for text in memory and a scratch record. The functions at the end
// keep the name lists that hang on a record.
void both(elog_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The message is formatted once and passed on as an argument of "%s", so a percent sign in a value
// from the file is printed and not read as a format. A message over 1023 characters is cut.
void both(elog_level level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    aq_fprintf_inner(stderr, "%s", text);
    elog_report_ex(level, "%s", text);
}

// Frees the nodes and their names but not the list header, which is left empty and can be filled
// again. Whoever owns the header frees it separately, as the two destroy functions below do.
void name_lst_free(ini_name_lst* list)
{
    if (list == nullptr)
        return;
    while (list->first != nullptr) {
        ini_name_node* n = list->first;
        // The node is unlinked before it is freed, because its next pointer cannot be read
        // afterwards.
        list->first = n->next;
        free(n->name);
        free(n);
    }
    list->last = nullptr;
    list->count = 0;
}

// Copies exactly length bytes, so text may be a slice in the middle of a longer string, which is
// how the name conversion uses it. On success the node and its name belong to the list; on -503
// the list is unchanged.
int32_t name_lst_add(ini_name_lst* list, const char* text, size_t length)
{
    auto* n = static_cast<ini_name_node*>(calloc(1, sizeof(ini_name_node)));
    char* name = static_cast<char*>(malloc(length + 1));
    // One test covers both allocations: free accepts null, so the one that did succeed is released
    // without asking which it was.
    if (n == nullptr || name == nullptr) {
        free(n);
        free(name);
        return -503;
    }
    memcpy(name, text, length);
    name[length] = '\0';
    n->name = name;
    list_append(list, n);
    return 0;
}

// Creates the header on first use. Its zeroed bytes are already a valid empty list. The result is
// null when there is no memory, and the next call then tries again.
ini_name_lst* lst_at(void** at)
{
    if (*at == nullptr)
        *at = calloc(1, sizeof(ini_name_lst));
    return static_cast<ini_name_lst*>(*at);
}

// One trailing '/' or '\' of a path longer than one character goes.
void cut_slash(char* path)
{
    const size_t n = strlen(path);
    // The length test keeps the root "/" whole. Only one separator is cut, so "/data//" becomes
    // "/data/".
    if (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\'))
        path[n - 1] = '\0';
}

// The state of one read. ctx and info are borrowed and must outlive the reader; defaults is the
// one thing it owns. It is built with a positional initializer in two places, so a new or moved
// field has to be carried into both.
struct Reader {
    void* ctx;
    ini_info* info;
    // Not the opposite of live: a check of text sets both to false and so neither marks rows nor
    // runs the live steps.
    bool temporary;
    bool live; // live mode with the live record
    uint32_t zpc_mode;
    // These three record that a line for the parameter was read, whatever value came of it. The
    // stored value cannot tell, since a default looks the same as a value from the file; derive
    // needs the difference.
    bool clob_like = false;
    bool clob_ifun = false;
    bool clob_calc = false;
    // The defaults of this read, for the integer rule.
    std::unique_ptr<uint32_t[]> defaults;

    char* text(uint32_t number) { return static_cast<char*>(field_in(info, number)); }
    // Every caller passes a row of the table; the check is stated here so
    // that an optimiser cloning this for each constant sees the bound.
    bool store_text(uint32_t number, const char* value)
    {
        if (!is_para_number(number))
            return false;
        // The width of the field goes along with the length, so the copy is made against the size
        // of this row's field and not a common one.
        put_text(text(number), text_width(number), value, static_cast<uint32_t>(strlen(value)));
        return true;
    }
    // A text of at most max characters is stored; a longer one is ignored.
    bool bounded(uint32_t number, const char* value, size_t max)
    {
        // The limit counts characters without the terminator. The length is tested first, so a
        // refused value leaves the default, or the value of an earlier line, in place.
        return strlen(value) <= max && store_text(number, value);
    }
    bool path(uint32_t number, const char* value)
    {
        if (!bounded(number, value, INI_PATH_SIZE - 1))
            return false;
        // The cut is made on the stored copy. A false result tells callers such as the CTL_PATH
        // rule to skip whatever is built from the path.
        cut_slash(text(number));
        return true;
    }
    void mark(uint32_t number)
    {
        if (temporary)
            infile_mark(number);
    }
    int32_t integer(uint32_t number, const char* value);
    void real(uint32_t number, const char* value);
    int32_t special(uint32_t number, const char* value, bool* handled);
    int32_t secure(uint32_t number, const char* value, bool* handled);
    void cache_table(uint32_t number, const char* value);
};

// Stores one integer after the range rule and then the rules of single rows. Text without digits
// reads as 0 and anything after the digits is ignored, so "8M" gives 8. Base 0 also takes "0x10"
// as 16 and "010" as 8.
int32_t Reader::integer(uint32_t number, const char* value)
{
    const zqini_alterable& row = zqini_alter_array_1[number];
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise make a good value look too large.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v0 = strtoull(value, &end, 0);
    const bool overflow = errno == ERANGE;
    const long long v10 = strtoll(value, nullptr, 10);
    uint32_t v = 0;
    const char* word = nullptr;
    // The base 10 parse finds "-5", which strtoull would wrap into a huge positive number. For
    // "-0x10" it stops after "-0" and gives 0, so the second test catches that form by its sign
    // and nonzero value. Both end as min, while "-0" counts as 0.
    if (v10 < 0 || (value[0] == '-' && v0 != 0)) {
        v = row.min;
        word = "min";
    } else {
        // A value above 32 bits is above max, never cut.
        const bool above = overflow || v0 > 0xFFFFFFFFull;
        const uint32_t v32 = above ? 0xFFFFFFFFu : static_cast<uint32_t>(v0);
        // A SMALL_TABLE_THRESHOLD of 0 asks for the value derived from the
        // buffer after the last line.
        const bool in_range = number == INI_PARA_TEMP_SIZE
            || (number == INI_PARA_SMALL_TABLE_THRESHOLD && !above && v32 == 0)
            || (!above && v32 >= row.min && v32 <= row.max)
            || (number == INI_PARA_PTX_ROLLBACK && !above && v32 >= 143905 && v32 <= 144905);
        // Two rows widen the usual range. INI_PARA_TEMP_SIZE accepts whatever is not negative,
        // with anything above 32 bits stored as 0xFFFFFFFF, and INI_PARA_PTX_ROLLBACK has a second
        // range, 143905 to 144905, beside its own.
        if (in_range) {
            v = v32;
        } else if (!above && (v32 == 0 || (row.min == 0 && row.max == 1))) {
            // This test has to come before the one for max: a switch with range 0 to 1 set to 2
            // gets its default, not 1. With a range of 4 to 64, 0 gives the default, 2 gives 4 and
            // 100 gives 64.
            v = defaults[number];
            // ini_maybe_zero only decides whether the replacement is reported; the default is
            // stored either way.
            word = ini_maybe_zero(number, v32) != 0 ? nullptr : "default";
        } else if (above || v32 > row.max) {
            v = row.max;
            word = "max";
        } else {
            v = row.min;
            word = "min";
        }
    }
    // A temporary read or a check replaces the value without this message.
    if (word != nullptr && live)
        both(ELOG_ERROR, "Global parameter value of %s is illegal, use %s value!\n", row.name, word);
    // From here on v is already in range or replaced, so these rules also apply to a min, max or
    // default put in above.
    switch (number) {
    case INI_PARA_RS_CAN_CACHE:
        if (zpc_mode != 0)
            v = 0;
        break;
    case INI_PARA_RS_BDTA_FLAG:
        if (v != 2)
            v = 0;
        break;
    // The release is compared as text: "2.4.21" sorts before "2.6.0" and turns the setting off,
    // "5.10" sorts after it. If uname fails the value stays.
    case INI_PARA_DIRECT_IO: {
        struct utsname u {};
        if (v != 0 && ziz_sys.uname(&u) == 0 && strcmp(u.release, "2.6.0") < 0)
            v = 0;
        break;
    }
    // The one integer rule that ends the whole read. A value of 2, for example, returns -3503
    // before the store, so the record keeps its earlier level.
    case INI_PARA_ISOLATION_LEVEL:
        if (v != 0 && v != 1 && v != 3) {
            aq_fprintf_inner(stderr, "Read ini error: name:%s value:%d\n", row.name,
                             static_cast<int32_t>(v));
            return -3503;
        }
        break;
    case INI_PARA_PARALLEL_POLICY:
        // The two low bits may not both be set: 3 and 7 fall back to the default, while 4, 5 and 6
        // pass.
        if ((v & 3) == 3) {
            v = defaults[number];
            if (live)
                both(ELOG_ERROR, "Global parameter value of %s is illegal, use %s value!\n",
                     row.name, "default");
        }
        // For the live record a policy with bit 4 and neither low bit gains bit 1, so 4 becomes 5
        // and 12 becomes 13. It runs after the fallback and so covers a default too. Other records
        // keep the 4 as written.
        if (live && (v & 7) == 4)
            v |= 1;
        break;
    case INI_PARA_CLOB_LIKE_MAX_LEN: clob_like = true; break;
    case INI_PARA_CLOB_MAX_IFUN_LEN: clob_ifun = true; break;
    case INI_PARA_CLOB_MAX_CALC_LEN: clob_calc = true; break;
    default: break;
    }
    store_u32(field_in(info, number), v);
    mark(number);
    return 0;
}

void Reader::real(uint32_t number, const char* value)
{
    const zqini_alterable& row = zqini_alter_array_1[number];
    double v = strtod(value, nullptr);
    // Written as a negation so that a NaN, which strtod accepts as "nan", fails the comparison and
    // becomes min. Text that is no number gives 0 and is raised to min if that is higher. No
    // message is given for either bound.
    if (!(v >= static_cast<double>(row.min)))
        v = row.min;
    if (v > static_cast<double>(row.max))
        v = row.max;
    store_f64(field_in(info, number), v);
    mark(number);
}

// Adds one line's name to the comma-separated text and its length to the matching array. Text,
// lengths and count describe the same entries, so each early return leaves all three untouched.
void Reader::cache_table(uint32_t number, const char* value)
{
    const bool rs = number == INI_PARA_RS_CACHE_TABLES;
    uint16_t& count = rs ? info->rs_cache_tables_count : info->clt_cache_tables_count;
    uint16_t* lens = rs ? info->rs_cache_tables_lens : info->clt_cache_tables_lens;
    const size_t n = strlen(value);
    if (n == 0 || count >= INI_CACHE_TABLES_MAX)
        return;
    char** at = list_pointer(info, number);
    const char* current = *at != nullptr ? *at : "";
    const size_t used = strlen(current);
    // One more byte is counted for the comma unless the text is still empty: "A.T1" followed by
    // "A.T2" needs 4 + 1 + 4 = 9.
    const size_t total = used + (used != 0 ? 1 : 0) + n;
    // A name that does not fit is neither added nor counted.
    if (total > INI_CACHE_TEXT_SIZE - 1)
        return;
    std::unique_ptr<char[]> joined(new (std::nothrow) char[total + 1]);
    if (!joined)
        return;
    // The new text is built in a buffer of its own because current points at the very text that
    // set_long_text is about to replace.
    memcpy(joined.get(), current, used);
    size_t w = used;
    if (used != 0)
        joined[w++] = ',';
    memcpy(joined.get() + w, value, n);
    joined[total] = '\0';
    set_long_text(info, number, joined.get(), static_cast<uint32_t>(total));
    // The text is read back and compared, since set_long_text reports nothing here. Without a
    // match the length is not counted, which keeps the count in step with the stored names.
    if (strcmp(*at, joined.get()) != 0)
        return;
    lens[count++] = static_cast<uint16_t>(n);
}

// Rows taken only before the database's stored settings were applied.
bool secure_row(uint32_t number)
{
    // This list has to match the cases of Reader::secure. special ignores the handled flag that
    // secure returns, so a row named here without a case there would be dropped without a message.
    switch (number) {
    case INI_PARA_UNIX_SOCKET_PATHNAME:
    case INI_PARA_NLS_DATE_FORMAT:
    case INI_PARA_NLS_TIME_FORMAT:
    case INI_PARA_NLS_TIMESTAMP_FORMAT:
    case INI_PARA_NLS_TIME_TZ_FORMAT:
    case INI_PARA_NLS_TIMESTAMP_TZ_FORMAT:
    case INI_PARA_REDO_UNTIL_LSN:
    case INI_PARA_COMMIT_WRITE:
    case INI_PARA_ELOG_ERR_ARR:
    case INI_PARA_NLS_NUMERIC_CHARACTERS:
    case INI_PARA_INVITED_IP:
    case INI_PARA_EXCLUDED_IP: return true;
    default: return false;
    }
}

// An illegal value does not end the read; the single error returned is -503, when the list for an
// IP row cannot be had.
int32_t Reader::secure(uint32_t number, const char* value, bool* handled)
{
    *handled = true;
    const size_t n = strlen(value);
    switch (number) {
    case INI_PARA_UNIX_SOCKET_PATHNAME: bounded(number, value, 128); break;
    case INI_PARA_NLS_DATE_FORMAT:
    case INI_PARA_NLS_TIME_FORMAT:
    case INI_PARA_NLS_TIMESTAMP_FORMAT:
    case INI_PARA_NLS_TIME_TZ_FORMAT:
    case INI_PARA_NLS_TIMESTAMP_TZ_FORMAT:
        if (!bounded(number, value, 75))
            both(ELOG_WARNING, "Global parameter value of %s must less than %d!\n",
                 zqini_alter_array_1[number].name, 75);
        break;
    case INI_PARA_REDO_UNTIL_LSN: bounded(number, value, 31); break;
    case INI_PARA_COMMIT_WRITE: {
        int32_t flag = 0;
        if (ini_commit_write_str_validate(ctx, value, &flag) != 0) {
            both(ELOG_ERROR, "Global parameter value of %s is illegal, use default value!\n",
                 zqini_alter_array_1[number].name);
            // Text and wait flag are set as a pair in both branches, so the text never disagrees
            // with commit_write_wait.
            store_text(number, "IMMEDIATE,WAIT");
            info->commit_write_wait = 1;
            break;
        }
        char packed[132];
        size_t w = 0;
        // Blanks are dropped from the checked value, so "IMMEDIATE, WAIT" is stored as
        // "IMMEDIATE,WAIT". The loop bound keeps the last byte of packed for the terminator.
        for (size_t i = 0; i < n && w < sizeof packed - 1; i++)
            if (value[i] != ' ')
                packed[w++] = value[i];
        packed[w] = '\0';
        store_text(number, packed);
        info->commit_write_wait = flag;
        break;
    }
    case INI_PARA_ELOG_ERR_ARR:
        if (ini_elog_err_arr_init(ctx, value) != 0) {
            both(ELOG_ERROR, "Global parameter value of %s is illegal, use default value!\n",
                 zqini_alter_array_1[number].name);
            store_text(number, "");
        } else {
            store_text(number, value);
        }
        break;
    case INI_PARA_NLS_NUMERIC_CHARACTERS:
        if (n < 2 || n > 75) {
            both(ELOG_WARNING,
                 "Global parameter length of NLS_NUMERIC_CHARACTERS must between %d and %d\n", 2, 75);
        } else if (nls_numeric_character_is_valid(value, static_cast<uint32_t>(n), 0) == 0) {
            both(ELOG_WARNING, "ERROR: NLS_NUMERIC_CHARACTERS value : %s is illegal!\n", value);
        } else {
            // Values of 2 to 75 characters are examined, but just the first two are kept; the
            // width of 3 is those two and the terminator.
            put_text(text(number), 3, value, 2);
        }
        break;
    case INI_PARA_INVITED_IP:
    case INI_PARA_EXCLUDED_IP: {
        ini_ip_lst* list = ip_list_of(info, number);
        if (list == nullptr)
            return -503;
        if (ini_invited_excluded_ip_validate(ctx, value, text(number), list) != 0) {
            both(ELOG_ERROR, "Global parameter value of %s is illegal, use default value!\n",
                 zqini_alter_array_1[number].name);
            // The illegal address was reported and the read goes on, so the error it may have left
            // on the caller's stack is removed. ctx may be null, and then there is no stack to
            // clear.
            if (ctx != nullptr)
                zqerr_stk_clear(static_cast<zqenv*>(ctx)->err);
        }
        break;
    }
    default: *handled = false; break;
    }
    return 0;
}

// Applies the rules of single rows before the general ones by kind. handled starts as true and
// turns false just for a row without a rule here, so a value refused by its rule is not stored by
// the general path after all. A nonzero result ends the read.
int32_t Reader::special(uint32_t number, const char* value, bool* handled)
{
    *handled = true;
    const size_t n = strlen(value);
    switch (number) {
    case INI_PARA_CTL_PATH: {
        if (!path(number, value))
            break;
        char dir[INI_PATH_SIZE];
        // Without a directory the control path itself stays stored, but an empty dir switches off
        // what is derived from it below.
        if (utl_path_get_dir(info->ctl_path, dir, sizeof dir) != 0)
            dir[0] = '\0';
        // Applies while no system path is known, so an earlier SYSTEM_PATH line wins and a later
        // one overwrites this. If dir is "/zq/data/DB1", system_path and config_path both become
        // that and dfs_path becomes "$/DB1". An earlier CONFIG_PATH line is replaced here as well.
        if (info->system_path[0] == '\0' && dir[0] != '\0') {
            put_text(info->system_path, INI_PATH_SIZE, dir, static_cast<uint32_t>(strlen(dir)));
            put_text(info->config_path, INI_PATH_SIZE, dir, static_cast<uint32_t>(strlen(dir)));
            const char* slash = strrchr(info->system_path, '/');
            const char* last = slash != nullptr ? slash + 1 : info->system_path;
            snprintf(info->dfs_path, INI_PATH_SIZE, "$/%.250s", last);
        }
        // Control files are registered for the process-wide record alone; reading into another
        // record must not change the process's list.
        if (info == &global_ini_info) {
            ctl_sys_add_file(info->ctl_path, 0);
            char temp[INI_PATH_SIZE + 16];
            snprintf(temp, sizeof temp, "%s/zqtemp.ctl", dir);
            // temp is 16 bytes longer than a path, enough for "/zqtemp.ctl" after the longest dir,
            // so snprintf does not cut and this length test sees the true size.
            if (dir[0] != '\0' && strlen(temp) < INI_PATH_SIZE)
                temp_ctl_sys_add_file(temp, 1);
        }
        break;
    }
    case INI_PARA_CTL_BAK_PATH:
    case INI_PARA_SYSTEM_PATH:
    case INI_PARA_TEMP_PATH:
    case INI_PARA_BAK_PATH:
    case INI_PARA_AUD_PATH:
    case INI_PARA_ZCR_PATH:
    case INI_PARA_XBOX_DUMP_PATH:
    case INI_PARA_BCT_PATH: path(number, value); break;
    case INI_PARA_CONFIG_PATH:
    case INI_PARA_TRACE_PATH:
        // These two rows refuse an ASM path without a message, while INI_PARA_DFS_PATH below takes
        // nothing but a DFS path.
        if (os_file_path_is_asm(value) == 0)
            path(number, value);
        break;
    case INI_PARA_DFS_PATH:
        if (os_file_path_is_dfs(value) != 0)
            path(number, value);
        break;
    case INI_PARA_INSTANCE_NAME: {
        // A bad name ends the read with -9401 instead of falling back. A good one is stored first
        // and then put in upper case in the record, so "zq01" is kept as "ZQ01".
        if (n > 128 || utl_is_valid_db_or_ins_name(value) == 0) {
            aq_fprintf_inner(stderr, "invalid instance name: %s\n", value);
            elog_report_ex(ELOG_ERROR, "Instance_name %s is illegal!\n", value);
            return -9401;
        }
        store_text(number, value);
        for (char* p = text(number); *p != '\0'; p++)
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        break;
    }
    case INI_PARA_INSTANCE_ADDR:
        if (n > 128) {
            aq_fprintf_inner(stderr, "invalid instance address: %s\n", value);
            return -9424;
        }
        store_text(number, value);
        for (char* p = text(number); *p != '\0'; p++)
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        break;
    case INI_PARA_LISTEN_IP:
    case INI_PARA_ZCRS_IP:
    case INI_PARA_AP_IP: bounded(number, value, 64); break;
    case INI_PARA_RS_CACHE_TABLES:
    case INI_PARA_CLT_CACHE_TABLES: cache_table(number, value); break;
    case INI_PARA_LOAD_TABLE:
        if (n != 0)
            set_long_text(info, number, value, static_cast<uint32_t>(n));
        break;
    case INI_PARA_LOAD_HTABLE: {
        if (n == 0)
            break;
        // The names are kept in three forms: the long text, the joined inline text and the node
        // list. The joined text is cut at INI_LIST_INLINE - 1 characters, while each node holds
        // its name in full.
        set_long_text(info, number, value, static_cast<uint32_t>(n));
        char* joined = info->load_htable_joined;
        const size_t used = strnlen(joined, INI_LIST_INLINE - 1);
        size_t w = used;
        // The comma is written just when the buffer has room for it, so "T1" and then "T2" give
        // "T1,T2" and a full buffer stays as it is.
        if (w != 0 && w < INI_LIST_INLINE - 1)
            joined[w++] = ',';
        for (size_t i = 0; i < n && w < INI_LIST_INLINE - 1; i++)
            joined[w++] = value[i];
        joined[w] = '\0';
        if (ini_load_htab_insert(info, value) != 0)
            return -503;
        break;
    }
    case INI_PARA_PESUDO_TRXID_NAME:
        // The two pseudo names must differ, and upper and lower case count as equal. On a clash
        // the row being read is emptied and the other keeps its name, so the order of the lines
        // decides which one survives.
        if (strcasecmp(value, info->pesudo_phyrowid_name) == 0)
            store_text(number, "");
        else
            ini_set_pseudo_trxid_name(ctx, info, value);
        break;
    case INI_PARA_PESUDO_PHYROWID_NAME:
        if (strcasecmp(value, info->pesudo_trxid_name) == 0)
            store_text(number, "");
        else
            ini_set_pseudo_phyrowid_name(ctx, info, value);
        break;
    case INI_PARA_RLOG_HASH_NAME:
    case INI_PARA_LDAP_HOST:
    case INI_PARA_EP_GROUP_NAME:
    case INI_PARA_AP_GROUP_NAME:
    case INI_PARA_IPV6_ZID: bounded(number, value, 128); break;
    case INI_PARA_COMM_ENCRYPT_NAME:
        if (n == 0)
            break;
        // A name that is too long is replaced by a fixed cipher name, not by an empty text as in
        // the two rows below. An empty value was passed over before and leaves the field alone.
        if (!bounded(number, value, 128)) {
            store_text(number, "AES256_CFB");
            both(ELOG_WARNING, "Global parameter value of COMM_ENCRYPT_NAME is illegal!\n");
        }
        break;
    case INI_PARA_AUTH_ENCRYPT_NAME:
    case INI_PARA_RANDOM_CRYPTO:
        if (n == 0)
            break;
        if (!bounded(number, value, 128)) {
            store_text(number, "");
            both(ELOG_WARNING, "Global parameter value of %s is illegal!\n",
                 zqini_alter_array_1[number].name);
        }
        break;
    case INI_PARA_EXCLUDE_DB_NAME:
        if (!bounded(number, value, 32766))
            break;
        // The table of excluded names exists once per process, so it is dropped and built anew
        // from the stored text when the process-wide record is read, and left alone for other
        // records.
        if (info == &global_ini_info) {
            ini_get_exclude_db_name_deinit();
            if (ini_exclude_db_name_calc(text(number)) != 0)
                return -503;
        }
        break;
    case INI_PARA_EXCLUDE_RESERVED_WORDS: bounded(number, value, 32767); break;
    case INI_PARA_SVR_LOG_NAME:
        if (bounded(number, value, 256))
            mark(number);
        break;
    case INI_PARA_SQL_TRACE_MASK:
        if (n <= 128 && ini_check_sql_log_mask(value, 1) != 0) {
            store_text(number, value);
            // The bits are converted from the same value as the stored text. A mask that fails the
            // check changes neither.
            info->sql_trace_mask_bits = ini_convert_sql_log_mask(value, 1);
            mark(number);
        }
        break;
    case INI_PARA_SVR_LOG_FILE_PATH:
        if (n != 0 && utl_check_line_break(value, static_cast<uint32_t>(n)) != 0
            && path(number, value))
            mark(number);
        break;
    case INI_PARA_HA_OTHER_INST_IP:
    case INI_PARA_HA_INST_CHECK_IP:
        // Both keys go to the same setter, so their addresses land in one set. A failure is
        // printed and the read goes on.
        if (n <= 64 && ini_ha_inst_check_ip_set(info, value) != 0)
            aq_fprintf_inner(stderr, "set ha_inst_check_ip [%s] failed\n", value);
        break;
    case INI_PARA_DB_FILE_NAME_CONVERT: {
        set_long_text(info, number, value, static_cast<uint32_t>(n));
        ini_name_lst* list = lst_at(&info->db_file_name_convert_lst);
        if (list == nullptr)
            return -503;
        // The raw text is already stored at this point. A malformed list returns its error code
        // and ends the read, unlike most bad texts above.
        const int32_t rc = ini_file_name_convert_insert(ctx, value, list);
        if (rc != 0)
            return rc;
        break;
    }
    case INI_PARA_ALLOWED_CLIENT_VERSIONS: bounded(number, value, 511); break;
    case INI_PARA_TRC_LOG_MODULE: bounded(number, value, 127); break;
    case INI_PARA_LOG_FILE_POSTFIX_NAME:
        if (n >= 1)
            bounded(number, value, 10);
        break;
    case INI_PARA_SQLTUNE_CATEGORY:
        if (!bounded(number, value, 128))
            both(ELOG_WARNING, "Global parameter length of SQLTUNE_CATEGORY must less than %d!\n",
                 128);
        break;
    case INI_PARA_BLOCK_ENCRYPTION_MODE:
        if (n > 128 || cyt_get_aes_cipher(value) == -1)
            both(ELOG_WARNING, "Global parameter value of BLOCK_ENCRYPTION_MODE is illegal!\n");
        else
            store_text(number, value);
        break;
    default: {
        // Rows of the database's own settings keep the stored value once
        // it was applied.
        if (secure_row(number)) {
            // handled is still true here, so read_lines treats the line as done. Were it false,
            // the general path would store the file's value over the stored setting.
            if (global_sysinfo_load != 0 && ini_is_secini(number) != 0)
                return 0;
            bool secured = false;
            return secure(number, value, &secured);
        }
        *handled = false;
        break;
    }
    }
    return 0;
}

// Applies the lines in order and stops at the first error, with the values of the lines before it
// left in the record. Empty lines, lines that do not decode and unknown keys are passed over.
int32_t read_lines(Reader& r, const char* image, uint32_t size)
{
    std::unique_ptr<char[]> line(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new (std::nothrow) char[INI_LINE_SIZE]);
    if (!line || !key || !value)
        return -503;
    uint32_t pos = 0;
    while (next_line(image, size, &pos, line.get())) {
        if (ini_is_empty_line(line.get()) != 0 || ini_decode_line(line.get(), key.get(), value.get()) == 0)
            continue;
        // Only a row of the table names a field: the bound is stated, not
        // left to the lookup, for the fields reached below.
        const int32_t found = ini_get_zqini_array_index(key.get());
        if (found < 0 || !is_para_number(static_cast<uint32_t>(found)))
            continue;
        const uint32_t number = static_cast<uint32_t>(found);
        // Lines for these two rows are recognised but not applied, so the default stands whatever
        // the file says.
        if (number == INI_PARA_MONITOR_TIME || number == INI_PARA_MONITOR_SYNC_EVENT)
            continue;
        bool handled = false;
        // The special rules go first, because the kind alone would lead their rows to the plain
        // store below.
        int32_t rc = r.special(number, value.get(), &handled);
        if (rc != 0)
            return rc;
        if (handled)
            continue;
        switch (kind_of(number)) {
        case Kind::kU32: rc = r.integer(number, value.get()); break;
        case Kind::kF64: r.real(number, value.get()); break;
        default:
            // A text without a rule of its own still fits its field; its
            // line is the file's (keys included) and is written back.
            r.store_text(number, value.get());
            r.mark(number);
            break;
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Runs after the last line, so the order of the lines does not matter to the values it computes
// from several of them.
void derive(Reader& r)
{
    ini_info* info = r.info;
    auto u = [info](uint32_t n) { return load_u32(field_in(info, n)); };
    // A line of its own for INI_PARA_CLOB_MAX_CALC_LEN always wins. Otherwise it is derived,
    // provided the file had a line for one of the other two.
    if (!r.clob_calc && (r.clob_ifun || r.clob_like)) {
        uint32_t v = 0;
        // Divides by 1024 and rounds up, so 1024 gives 1 and 1025 gives 2. The larger of this and
        // the LIKE length is used.
        if (r.clob_ifun)
            v = (u(INI_PARA_CLOB_MAX_IFUN_LEN) + 1023) / 1024;
        if (r.clob_like && u(INI_PARA_CLOB_LIKE_MAX_LEN) > v)
            v = u(INI_PARA_CLOB_LIKE_MAX_LEN);
        if (v != 0) {
            const zqini_alterable& row = zqini_alter_array_1[INI_PARA_CLOB_MAX_CALC_LEN];
            store_u32(field_in(info, INI_PARA_CLOB_MAX_CALC_LEN),
                      v > row.min && v <= row.max ? v : row.min);
        }
    }
    if (u(INI_PARA_SMALL_TABLE_THRESHOLD) == 0) {
        const uint64_t page_kb = u(INI_PARA_GLOBAL_PAGE_SIZE) / 1024;
        // A page size below 1024 gives 0 here and would be a division by zero in the next step;
        // the threshold then stays 0.
        if (page_kb != 0) {
            // Taken in 64 bits, since a buffer of 4194304 times 1024 already passes 32 bits. A
            // buffer of 1000 with pages of 8192 gives 1000 * 1024 / 8 = 128000 pages, of which two
            // percent, 2560, is stored.
            const uint64_t pages = uint64_t{u(INI_PARA_BUFFER)} * 1024 / page_kb;
            store_u32(field_in(info, INI_PARA_SMALL_TABLE_THRESHOLD),
                      static_cast<uint32_t>(static_cast<double>(pages) * 0.02));
        }
    }
}

// Every read starts from the same record: the defaults, and empty texts
// and lists (those without a default, such as the paths, names and HA
// slots, would otherwise carry over from the last read and change what
// this one derives). False without memory.
bool start_read(Reader& r)
{
    ini_info* info = r.info;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        if (kind_of(n) == Kind::kText)
            memset(field_in(info, n), 0, text_width(n));
    // Has to follow the clearing loop, which would wipe the default texts again, and it gets the
    // ZPC mode the whole read runs under.
    ini_set_default_value_low(info, r.zpc_mode);
    // The lists of the last read are freed here, so the record must be one that was zeroed or read
    // before; stray pointers in a fresh record would be freed too.
    ini_load_htab_destroy(info);
    info->load_htable_joined[0] = '\0';
    ip_lists_free(info);
    // A text must agree with its list form.
    for (uint32_t n : {INI_PARA_RS_CACHE_TABLES, INI_PARA_LOAD_TABLE, INI_PARA_LOAD_HTABLE,
                       INI_PARA_CLT_CACHE_TABLES, INI_PARA_DB_FILE_NAME_CONVERT})
        set_long_text(info, n, "", 0);
    info->invited_ip[0] = '\0';
    info->excluded_ip[0] = '\0';
    ini_file_name_convert_lst_destroy(info);
    info->rs_cache_tables_count = 0;
    info->clt_cache_tables_count = 0;
    // Recomputed from the default text, so a file without a line for the mask does not keep the
    // bits of the read before.
    info->sql_trace_mask_bits = ini_convert_sql_log_mask(info->sql_trace_mask, 1);
    r.defaults.reset(new (std::nothrow) uint32_t[INI_PARA_COUNT]);
    if (!r.defaults)
        return false;
    // The snapshot is taken after the defaults are set and before any line is applied, as later
    // lines overwrite the fields it copies. Rows that are not 32-bit integers get 0.
    for (uint32_t i = 0; i < INI_PARA_COUNT; i++)
        r.defaults[i] = kind_of(i) == Kind::kU32 ? load_u32(field_in(info, i)) : 0;
    return true;
}

} // namespace

// Runs the same rules over text in memory. untaken is meaningful after a return of 0 and stays
// false on an error. A negative watched asks for no row to be watched.
int32_t read_text_for_check(void* ctx, const char* image, uint32_t size, ini_info* scratch,
                            uint32_t zpc_mode, int32_t watched, bool* untaken)
{
    *untaken = false;
    Reader r{ctx, scratch, false, false, zpc_mode, false, false, false, nullptr};
    if (!start_read(r))
        return -503;
    // A mark no value of the file can leave: still there after the lines,
    // the reader took none of the watched row's lines.
    const bool watch = watched >= 0 && kind_of(static_cast<uint32_t>(watched)) == Kind::kText;
    // Placed after start_read, which clears the texts and would remove it. If SVR_LOG_NAME is
    // watched and its value has 257 characters, the rule refuses it, the mark stays and untaken
    // becomes true. The same happens when the text has no line for the row.
    if (watch)
        put_text(static_cast<char*>(field_in(scratch, static_cast<uint32_t>(watched))), 2, "\x01", 1);
    const int32_t rc = read_lines(r, image, size);
    if (rc != 0)
        return rc;
    derive(r);
    if (watch)
        *untaken = strcmp(static_cast<const char*>(field_in(scratch, static_cast<uint32_t>(watched))),
                          "\x01") == 0;
    return 0;
}

// Hands out one line per call and moves pos on. line must hold INI_LINE_SIZE bytes, as the buffer
// in read_lines does.
bool next_line(const char* image, uint32_t size, uint32_t* pos, char* line)
{
    if (*pos >= size)
        return false;
    uint32_t next = *pos;
    const uint32_t left = size - *pos;
    ini_read_line(image, *pos, line, left < INI_LINE_MAX ? left : INI_LINE_MAX, &next, size);
    // A position that did not move counts as the end; otherwise the caller's loop would read the
    // same line forever.
    if (next <= *pos)
        return false;
    *pos = next;
    return true;
}

// On success the caller owns the image and frees it. An empty file is a success with size 0, left
// for the caller to judge. -503 means no memory and -140 any trouble with the file.
int32_t read_image(const char* path, char** image, uint32_t* size)
{
    *image = nullptr;
    *size = 0;
    const int fd = ziz_sys.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return -140;
    struct stat st {};
    if (ziz_sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0
        || static_cast<uint64_t>(st.st_size) > INI_FILE_MAX) {
        ziz_sys.close(fd);
        return -140;
    }
    const size_t want = static_cast<size_t>(st.st_size);
    // The extra byte takes the terminator and also keeps the request above zero for an empty file.
    char* buffer = static_cast<char*>(malloc(want + 1));
    if (buffer == nullptr) {
        ziz_sys.close(fd);
        return -503;
    }
    size_t got = 0;
    // One read may deliver less than asked, so it repeats, also after a signal. An early end of
    // file leaves the loop.
    while (got < want) {
        const ssize_t n = ziz_sys.read(fd, buffer + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ziz_sys.close(fd);
    // A file that shrank after fstat is refused here and not taken as a shorter one.
    if (got != want) {
        free(buffer);
        return -140;
    }
    buffer[got] = '\0';
    *image = buffer;
    *size = static_cast<uint32_t>(got);
    return 0;
}

} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

int32_t ini_load_htab_insert(ini_info* record, const char* name)
{
    ini_name_lst* list = lst_at(&record->load_htable_list);
    if (list == nullptr)
        return -503;
    const int32_t rc = name_lst_add(list, name, strlen(name));
    // The record's own count is refreshed from the list even after a failed insert, so the two
    // agree.
    record->load_htable_count = list->count;
    return rc;
}

// Frees names, nodes and header and clears the pointer, so a second call does nothing.
void ini_load_htab_destroy(ini_info* record)
{
    if (record == nullptr || record->load_htable_list == nullptr)
        return;
    name_lst_free(static_cast<ini_name_lst*>(record->load_htable_list));
    free(record->load_htable_list);
    record->load_htable_list = nullptr;
    record->load_htable_count = 0;
}

// Splits a comma-separated text of name pairs into list, replacing its contents. The list stays
// unchanged if the form of the text is wrong, but is left empty if a later name fails.
int32_t ini_file_name_convert_insert(void* ctx, const char* text, ini_name_lst* list)
{
    if (text == nullptr || list == nullptr)
        return -915;
    const size_t n = strlen(text);
    uint32_t commas = 0;
    for (size_t i = 0; i < n; i++)
        commas += text[i] == ',' ? 1 : 0;
    // Pairs mean an even number of names and so an odd number of commas: "a,b" has one and passes,
    // "a,b,c" has two and is refused.
    if (n == 0 || text[n - 1] == ',' || commas % 2 == 0) {
        if (ctx != nullptr)
            zqerr_stk_push_failure(static_cast<zqenv*>(ctx)->err, -915, "ini_file_name_convert_insert");
        return -915;
    }
    name_lst_free(list);
    size_t start = 0;
    for (;;) {
        const char* comma = static_cast<const char*>(memchr(text + start, ',', n - start));
        const bool last = comma == nullptr;
        size_t end = last ? n : static_cast<size_t>(comma - text);
        size_t b = start;
        while (b < end && text[b] == ' ')
            b++;
        // Leading blanks go from each name, trailing ones from all but the last: "a , b " gives
        // "a" and "b ".
        if (!last)
            while (end > b && text[end - 1] == ' ')
                end--;
        if (end - b > INI_CONVERT_NAME_MAX) {
            name_lst_free(list);
            if (ctx != nullptr)
                zqerr_stk_push_failure(static_cast<zqenv*>(ctx)->err, -3503, "ini_file_name_convert_insert");
            return -3503;
        }
        if (name_lst_add(list, text + b, end - b) != 0) {
            name_lst_free(list);
            return -503;
        }
        if (last)
            break;
        // A closing comma was refused above, so start is still below n and the next name has at
        // least one character of text to look at.
        start = static_cast<size_t>(comma - text) + 1;
    }
    return 0;
}

void ini_file_name_convert_lst_destroy(ini_info* record)
{
    if (record == nullptr || record->db_file_name_convert_lst == nullptr)
        return;
    name_lst_free(static_cast<ini_name_lst*>(record->db_file_name_convert_lst));
    free(record->db_file_name_convert_lst);
    record->db_file_name_convert_lst = nullptr;
}

// Reads the file at path into info. The record is reset before the path is checked, so after most
// errors it holds defaults or part of the file, not its former values.
int32_t ini_read_info_for_posix_low(void* ctx, const char* path, ini_info* info, int32_t temporary,
                                    uint32_t zpc_mode)
{
    if (info == nullptr || path == nullptr)
        return -140;
    ini_set_infile_value();
    // Live means the process-wide record in a read that is not temporary. Reading any other record
    // this way gives its values without the steps at the end.
    Reader r{ctx, info, temporary != 0, temporary == 0 && info == &global_ini_info, zpc_mode,
             false, false, false, nullptr};
    if (!start_read(r))
        return -503;
    if (strlen(path) > INI_PATH_SIZE - 1)
        return -6108;
    char dir[INI_PATH_SIZE];
    const int32_t drc = utl_path_get_dir(path, dir, sizeof dir);
    if (drc != 0)
        return drc;
    // Set before the lines are applied, so that a CONFIG_PATH or CTL_PATH line can replace it. If
    // dir equals path, config_path is left alone.
    if (strcmp(dir, path) != 0)
        put_text(info->config_path, INI_PATH_SIZE, dir, static_cast<uint32_t>(strlen(dir)));
    put_text(info->ini_dir, INI_PATH_SIZE, dir, static_cast<uint32_t>(strlen(dir)));
    put_text(info->ini_path, INI_PATH_SIZE, path, static_cast<uint32_t>(strlen(path)));

    char* image = nullptr;
    uint32_t size = 0;
    const int32_t orc = read_image(path, &image, &size);
    if (orc == -503)
        return -503;
    if (orc != 0) {
        both(ELOG_WARNING, "open ini file %s failed!\n", path);
        return -140;
    }
    // Frees the image on each return from here on.
    std::unique_ptr<char, decltype(&free)> hold(image, &free);
    if (size == 0) {
        both(ELOG_WARNING, "ini file %s is empty!\n", path);
        return -104;
    }
    int32_t rc = read_lines(r, image, size);
    if (rc != 0)
        return rc;
    derive(r);
    // Comes after the lines and derive, so that neither can overwrite what it puts into the
    // temporary record.
    if (r.temporary && info == &temp_ini_info)
        keep_live_paths(info);
    if (r.live) {
        // Its result becomes the result of the read, but the steps below run whatever it is. They
        // come after it and so work on the values it leaves in the record.
        rc = after_live_read(ctx, info, zpc_mode);
        store_u32(field_in(info, INI_PARA_MPP_FILE_INI), load_u32(field_in(info, INI_PARA_MPP_INI)));
        ini_set_value(INI_PARA_ZPC_MODE, zpc_mode);
        ini_get_old_rowid_info(ctx, nullptr, nullptr, nullptr, nullptr);
        ini_adjust_parallel_policy_value(info);
    }
    return rc;
}

// A read can fail on a line after the one that built the table of excluded database names.
// Dropping the table on any error keeps names from a half-applied file out of use.
int32_t ini_read_info_for_posix(void* ctx, const char* path, ini_info* info, int32_t temporary,
                                uint32_t zpc_mode)
{
    const int32_t rc = ini_read_info_for_posix_low(ctx, path, info, temporary, zpc_mode);
    if (rc != 0)
        ini_get_exclude_db_name_deinit();
    return rc;
}

} // extern "C"
