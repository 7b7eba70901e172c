/* Changes by name: the checks in their fixed order, the store into the
   live record, the file image or both, the few side effects, and the
   rewrite of zq.ini after a backup copy. The rewrite changes the lines of
   the changed row only (comments, unknown keys and every other line stay
   as they were), is read back by the reader's own rules before it may
   replace the file, and replaces it in one rename; when it fails the live
   half of the change is taken back, so memory and file keep telling the
   same story. */
#include "paramfiles/ini_change.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>

#include "base/path.h"
#include "common/err_catalog.h"
#include "os/file_rewrite.h"
#include "os/mem_heap.h"
#include "os/os_settings.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_valid.h"
#include "paramfiles/ini_write.h"
#include "paramfiles/paramfiles_local.h"
#include "params/cfg_hook.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_set.h"

using namespace ziz_params;
using namespace ziz_paramfiles;

namespace {

constexpr int32_t kNoPara = -837;
constexpr int32_t kReadOnly = -836;
constexpr int32_t kStatic = -839;
constexpr char kSet[] = "ini_set_para_value";

/* Key material and its lengths are never read or changed by name. */
bool is_key_row(uint32_t n)
{
    switch (n) {
    case INI_PARA_GLOBAL_SVR_KEY:
    case INI_PARA_GLOBAL_DB_KEY:
    case INI_PARA_DB_BLOCK_ENC_KEY:
    case INI_PARA_RLOG_ENC_KEY:
    case INI_PARA_GLOBAL_SVR_KEY_LEN:
    case INI_PARA_GLOBAL_DB_KEY_LEN:
    case INI_PARA_DB_BLOCK_ENC_KEY_LEN:
    case INI_PARA_RLOG_ENC_KEY_LEN:
    case INI_PARA_GLOBAL_HMAC_KEY:
    case INI_PARA_GLOBAL_HMAC_KEY_LEN:
        return true;
    default:
        return false;
    }
}

bool is_long_text(uint32_t n) { return kind_of(n) == Kind::kList; }

/* The longest physical line the row's template makes of text: the reader
   keeps at most INI_LINE_BUF - 1 bytes of one. */
bool line_fits(uint32_t n, const char* text)
{
    std::string one;
    const char* tmpl = zqini_alter_array_1[n].line_template;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int len = snprintf(nullptr, 0, tmpl, text);
    if (len < 0)
        return false;
    one.resize(static_cast<size_t>(len) + 1);
    snprintf(one.data(), one.size(), tmpl, text);
#pragma GCC diagnostic pop
    size_t start = 0;
    for (;;) {
        const size_t nl = one.find('\n', start);
        const size_t end = nl == std::string::npos ? static_cast<size_t>(len) : nl;
        if (end - start > INI_LINE_BUF - 1)
            return false;
        if (nl == std::string::npos)
            return true;
        start = nl + 1;
    }
}

/* A line end would split the line; a text longer than its field would be
   cut without a word. */
bool text_fits_file(uint32_t n, const char* t)
{
    return line_fits(n, t) && strpbrk(t, "\r\n") == nullptr;
}

void remove_spaces(char* text)
{
    char* out = text;
    for (char* in = text; *in != '\0'; in++)
        if (*in != ' ')
            *out++ = *in;
    *out = '\0';
}

void recompute_trace_mask()
{
    store_u32(&global_ini_info.sql_trace_mask_bits,
              ini_convert_sql_log_mask(global_ini_info.sql_trace_mask, 1));
}

/* The live value of a row as it was before the change, to be put back
   when the rewrite of zq.ini fails. */
struct LiveBefore {
    uint32_t number = 0;
    bool taken = false;
    uint32_t u32 = 0;
    double f64 = 0;
    std::string text;
    // MEMORY_LEAK_CHECK switches the heap registry as it changes.
    int32_t heap_registry = 0;
};

void take(LiveBefore* b, uint32_t n)
{
    b->number = n;
    const zqini_alterable& r = zqini_alter_array_1[n];
    switch (kind_of(n)) {
    case Kind::kU32:
        b->u32 = load_u32(r.value);
        b->heap_registry = mem_heap_get_inited(nullptr);
        break;
    case Kind::kF64: b->f64 = load_f64(r.value); break;
    default: {
        const char* t = text_of(&global_ini_info, n);
        b->text = t != nullptr ? t : "";
        break;
    }
    }
    b->taken = true;
}

void notify(uint32_t n, uint32_t value)
{
    if (n == INI_PARA_HJ_BUF_GLOBAL_SIZE && global_cfg_hook.hj_buf_notify != nullptr)
        global_cfg_hook.hj_buf_notify(value);
    else if (n == INI_PARA_HAGR_BUF_GLOBAL_SIZE && global_cfg_hook.hagr_buf_notify != nullptr)
        global_cfg_hook.hagr_buf_notify(value);
    else if (n == INI_PARA_SORT_BUF_GLOBAL_SIZE && global_cfg_hook.sort_buf_notify != nullptr)
        global_cfg_hook.sort_buf_notify(value);
}

void put_back(void* ctx, const LiveBefore& b)
{
    if (!b.taken)
        return;
    const uint32_t n = b.number;
    const zqini_alterable& r = zqini_alter_array_1[n];
    switch (kind_of(n)) {
    case Kind::kU32:
        if (n == INI_PARA_FAST_EXTEND_WITH_DS)
            os_dll_set_fast_extend_with_ds(static_cast<int32_t>(b.u32));
        store_u32(r.value, b.u32);
        if (n == INI_PARA_MEMORY_LEAK_CHECK) {
            // The registry goes back to how the change found it.
            if (b.heap_registry != 0)
                mem_heap_info_reinit(nullptr);
            else
                mem_heap_info_deinit(nullptr);
            break;
        }
        notify(n, b.u32);
        break;
    case Kind::kF64:
        store_f64(r.value, b.f64);
        break;
    default:
        if (n == INI_PARA_COMMIT_WRITE)
            ini_set_commit_write_value(ctx, b.text.c_str());
        else if (n == INI_PARA_INVITED_IP || n == INI_PARA_EXCLUDED_IP)
            ini_invited_excluded_ip_validate(ctx, b.text.c_str(),
                                             static_cast<char*>(r.value),
                                             ip_list_of(&global_ini_info, n));
        else if (is_long_text(n))
            ini_set_long_str_value(n, 0, b.text.c_str(), static_cast<uint32_t>(b.text.size()));
        else
            ini_set_str_value(n, b.text.c_str());
        break;
    }
}

/* What the next start would make of the new text, by the reader's own
   rules: its refusal, or -838 when it would take none of the changed row's
   lines and fall back to a default other than the value written. */
int32_t check_text(void* ctx, int32_t number, const std::string& text)
{
    auto* scratch = static_cast<ini_info*>(calloc(1, sizeof(ini_info)));
    if (scratch == nullptr)
        return kNoMemory;
    const bool watch = number >= 0 && number != INI_PARA_HA_OTHER_INST_IP
        && number != INI_PARA_HA_INST_CHECK_IP;
    bool untaken = false;
    int32_t rc = read_text_for_check(ctx, text.data(), static_cast<uint32_t>(text.size()), scratch,
                                     ini_get_value2(nullptr, INI_PARA_ZPC_MODE), watch ? number : -1,
                                     &untaken);
    ini_clear_trash(scratch);
    free(scratch);
    if (rc == 0 && untaken) {
        const char* wrote = text_of(&temp_ini_info, static_cast<uint32_t>(number));
        const char* fallback = text_of(&default_ini_info, static_cast<uint32_t>(number));
        if (strcmp(wrote != nullptr ? wrote : "", fallback != nullptr ? fallback : "") != 0)
            rc = kBadValue;
    }
    return rc;
}

/* The zq.ini text image with the changed row's lines made anew from the
   file image (a number below 0 changes no line), and what the next start
   would make of it. The one check of a change on its way to the file:
   the rewrite runs it, and so does the check a host asks before a change.
   *generated tells whether the text was made, so that a failure is the
   reader's refusal and not the generation's. */
int32_t file_text_checked(void* ctx, int32_t number, const char* image, uint32_t size,
                          std::string* text, bool* generated)
{
    int32_t rc = 0;
    *generated = false;
    try {
        if (number >= 0)
            rc = edit_ini_text(image, size, static_cast<uint32_t>(number), text);
        else
            text->assign(image, size);
    } catch (const std::bad_alloc&) {
        rc = kNoMemory;
    }
    if (rc < 0)
        return rc;
    *generated = true;
    return check_text(ctx, number, *text);
}

/* zq.ini with the changed row's lines made anew and every other line as
   it was, checked by the reader, after a backup copy; one rename. A
   number below 0 changes no line. */
int32_t rewrite_ini(void* ctx, int32_t number)
{
    char path[INI_PATH_SIZE];
    ini_get_ini_path(path);
    char* image = nullptr;
    uint32_t size = 0;
    int32_t rc = read_image(path, &image, &size);
    if (rc < 0) {
        push(ctx, rc, kSet);
        return rc;
    }
    std::unique_ptr<char, decltype(&free)> hold(image, &free);
    std::string text;
    bool generated = false;
    rc = file_text_checked(ctx, number, image, size, &text, &generated);
    if (rc < 0) {
        push(ctx, rc, generated ? kSet : "ini_gen_ini_cache_in_mem");
        return rc;
    }
    char folder[INI_PATH_SIZE];
    utl_cut_path_filename(path, folder);
    std::string backup;
    try {
        backup = std::string(folder) + "/zq.ini.zqbak";
    } catch (const std::bad_alloc&) {
        push(ctx, kNoMemory, kSet);
        return kNoMemory;
    }
    // The backup holds what zq.ini held, keys too: it is no more readable.
    const mode_t deny = text_holds_secret(image, size) || text_holds_secret(text.data(), text.size())
        ? OS_REWRITE_DENY_OTHERS
        : 0;
    if (os_file_copy_safe(path, backup.c_str(), deny) != 0) {
        push(ctx, kOutOfSpace, kSet);
        return kOutOfSpace;
    }
    rc = write_ini_text(path, text);
    if (rc == kOutOfSpace)
        push(ctx, rc, kSet);
    return rc;
}

/* The pieces of a list text between commas; false beyond the count a
   re-read keeps. */
bool split(const char* t, std::string pieces[], uint32_t* count)
{
    *count = 0;
    if (t[0] == '\0')
        return true;
    const char* start = t;
    for (;;) {
        const char* comma = strchr(start, ',');
        if (*count == INI_CACHE_TABLES_MAX)
            return false;
        pieces[(*count)++].assign(start, comma != nullptr ? static_cast<size_t>(comma - start) : strlen(start));
        if (comma == nullptr)
            return true;
        start = comma + 1;
    }
}

/* The reader keeps list forms beside the cache-table and LOAD_HTABLE
   texts, and the writer writes from them: a text changed by name gets
   the forms a read of its lines would give, one element per comma-separated
   name (or the whole text as one when there are more than a read keeps). */
void refresh_list_form(uint32_t n, const char* t)
{
    ini_info* image = &temp_ini_info;
    std::string pieces[INI_CACHE_TABLES_MAX];
    uint32_t count = 0;
    if (!split(t, pieces, &count)) {
        pieces[0] = t;
        count = 1;
    }
    if (n == INI_PARA_RS_CACHE_TABLES || n == INI_PARA_CLT_CACHE_TABLES) {
        const bool rs = n == INI_PARA_RS_CACHE_TABLES;
        uint16_t* lens = rs ? image->rs_cache_tables_lens : image->clt_cache_tables_lens;
        for (uint32_t i = 0; i < count; i++)
            lens[i] = static_cast<uint16_t>(pieces[i].size());
        (rs ? image->rs_cache_tables_count : image->clt_cache_tables_count) = static_cast<uint16_t>(count);
    } else if (n == INI_PARA_LOAD_HTABLE) {
        ini_load_htab_destroy(image);
        for (uint32_t i = 0; i < count; i++)
            if (!pieces[i].empty())
                ini_load_htab_insert(image, pieces[i].c_str());
        put_text(image->load_htable_joined, INI_LIST_INLINE, t, static_cast<uint32_t>(strlen(t)));
    }
}

int32_t change_text(void* ctx, uint32_t scope, uint32_t n, char* text, LiveBefore* before)
{
    const char* t = text != nullptr ? text : "";
    const zqini_alterable& r = zqini_alter_array_1[n];
    if (scope != INI_SCOPE_MEMORY && !text_fits_file(n, t))
        return kBadValue;
    if (!is_long_text(n) && strlen(t) > text_max(n))
        return kBadValue;
    // Checked before anything is stored, so a refusal changes nothing.
    if (scope != INI_SCOPE_FILE) {
        if (n == INI_PARA_COMMIT_WRITE && ini_commit_write_str_validate(ctx, t, nullptr) != 0)
            return kBadValue;
        if ((n == INI_PARA_INVITED_IP || n == INI_PARA_EXCLUDED_IP)
            && ini_invited_excluded_ip_validate(ctx, t, nullptr, nullptr) != 0)
            return kBadValue;
    }
    const uint32_t len = static_cast<uint32_t>(strlen(t));
    if (is_long_text(n)) {
        ini_set_long_str_value(n, 1, t, len);
        refresh_list_form(n, t);
        if (scope != INI_SCOPE_FILE) {
            take(before, n);
            ini_set_long_str_value(n, 0, t, len);
        }
        return 0;
    }
    if (scope != INI_SCOPE_MEMORY)
        ini_set_tmp_para_value(n, text);
    if (scope == INI_SCOPE_FILE)
        return 0;
    take(before, n);
    if (n == INI_PARA_COMMIT_WRITE)
        return ini_set_commit_write_value(ctx, t) < 0 ? kBadValue : 0;
    if (n == INI_PARA_INVITED_IP || n == INI_PARA_EXCLUDED_IP)
        return ini_invited_excluded_ip_validate(ctx, t, static_cast<char*>(r.value),
                                                ip_list_of(&global_ini_info, n))
                < 0
            ? kBadValue
            : 0;
    ini_set_str_value(n, t);
    return 0;
}

int32_t change_real(uint32_t scope, uint32_t n, const double* value, LiveBefore* before)
{
    const zqini_alterable& r = zqini_alter_array_1[n];
    const double v = value != nullptr ? *value : 0.0;
    if (!(v >= static_cast<double>(r.min) && v <= static_cast<double>(r.max)))
        return kBadValue;
    if (scope == INI_SCOPE_FILE) {
        if (r.alter_type != INI_ALTER_STATIC && r.write_policy == 0)
            return kBadValue;
        store_f64(r.tmp_value, v);
        return 0;
    }
    if (scope == INI_SCOPE_BOTH && r.write_policy != 0)
        store_f64(r.tmp_value, v);
    take(before, n);
    store_f64(r.value, v);
    return 0;
}

int32_t change_integer(void* ctx, uint32_t scope, uint32_t n, int64_t given, uint32_t stored,
                       LiveBefore* before)
{
    const zqini_alterable& r = zqini_alter_array_1[n];
    const int64_t low = static_cast<int32_t>(r.min);
    if (given < low || given > static_cast<int64_t>(r.max)) {
        if (given != 0 || ini_maybe_zero(n, 0) == 0)
            return kBadValue;
    }
    const uint32_t v = static_cast<uint32_t>(given);
    if (n == INI_PARA_ISOLATION_LEVEL && v != 1 && v != 0 && v != 3)
        return kBadValue;
    if (n == INI_PARA_RLOG_APPEND_LOGIC && (v & 16u) == 0 && v > 4)
        return kBadValue;
    if (n == INI_PARA_LOG_BUF_SIZE && (v & (v - 1)) != 0)
        return kBadValue;
    if (scope == INI_SCOPE_FILE) {
        if (r.alter_type != INI_ALTER_STATIC && r.write_policy == 0)
            return kBadValue;
        store_u32(r.tmp_value, stored);
        if (r.alter_type != INI_ALTER_STATIC)
            notify(n, stored);
        return 0;
    }
    if (scope == INI_SCOPE_BOTH && r.write_policy != 0)
        store_u32(r.tmp_value, stored);
    if (n == INI_PARA_FAST_EXTEND_WITH_DS)
        os_dll_set_fast_extend_with_ds(static_cast<int32_t>(stored));
    if (n == INI_PARA_ENABLE_MONITOR && stored == 1 && global_cfg_hook.monitor_on != nullptr) {
        auto hook = reinterpret_cast<int32_t (*)(void*, uint32_t)>(global_cfg_hook.monitor_on);
        const int32_t rc = hook(ctx, ini_get_value2(nullptr, INI_PARA_ZPC_MODE));
        if (rc < 0)
            return rc;
    }
    if (n == INI_PARA_ENABLE_MONITOR_BP && stored == 1 && global_cfg_hook.monitor_bp_on != nullptr)
        reinterpret_cast<void (*)(void*)>(global_cfg_hook.monitor_bp_on)(ctx);
    take(before, n);
    if (n == INI_PARA_MEMORY_LEAK_CHECK)
        return ini_set_mem_leak_check(ctx, n, stored) < 0 ? kBadValue : 0;
    store_u32(r.value, stored);
    notify(n, stored);
    return 0;
}

/* The file-image value of one row, kept across a trial store. */
struct FileBefore {
    uint32_t u32 = 0;
    double f64 = 0;
    std::string text;
};

void take_file(FileBefore* b, uint32_t n)
{
    const void* at = zqini_alter_array_1[n].tmp_value;
    switch (kind_of(n)) {
    case Kind::kU32: b->u32 = load_u32(at); break;
    case Kind::kF64: b->f64 = load_f64(at); break;
    default: {
        const char* t = text_of(&temp_ini_info, n);
        b->text = t != nullptr ? t : "";
        break;
    }
    }
}

/* Stores a value into the file image of a row as a change by name does
   (the texts already in the form the change gives them). */
void store_file(uint32_t n, uint32_t u, double f, const std::string& text)
{
    void* at = zqini_alter_array_1[n].tmp_value;
    switch (kind_of(n)) {
    case Kind::kU32: store_u32(at, u); break;
    case Kind::kF64: store_f64(at, f); break;
    case Kind::kList:
        ini_set_long_str_value(n, 1, text.c_str(), static_cast<uint32_t>(text.size()));
        refresh_list_form(n, text.c_str());
        break;
    case Kind::kText: ini_set_tmp_para_value(n, const_cast<char*>(text.c_str())); break;
    }
}

/* The row of a name for the getters: -837 or -3503 pushed. */
int32_t row_of(void* ctx, const char* name, const char* func)
{
    const int32_t n = ini_get_zqini_array_index(name);
    if (n < 0) {
        push(ctx, kNoPara, func);
        return kNoPara;
    }
    if (is_key_row(static_cast<uint32_t>(n))) {
        push(ctx, kBadArg, func);
        return kBadArg;
    }
    return n;
}

}  // namespace

namespace ziz_paramfiles {

int32_t check_file_value(void* ctx, uint32_t number, const void* value)
{
    if (number >= INI_PARA_COUNT)
        return kBadArg;
    IniHold lock;
    char path[INI_PATH_SIZE];
    ini_get_ini_path(path);
    char* image = nullptr;
    uint32_t size = 0;
    // Without a file to read the change itself fails, and answers why.
    if (read_image(path, &image, &size) < 0)
        return 0;
    std::unique_ptr<char, decltype(&free)> hold(image, &free);
    try {
        uint32_t u = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
        if (number == INI_PARA_ENABLE_TMP_TAB_ROLLBACK && is_zpc_sp())
            u = 0;
        const double f = kind_of(number) == Kind::kF64 && value != nullptr
            ? *static_cast<const double*>(value)
            : 0.0;
        std::string text;
        if (kind_of(number) == Kind::kText || kind_of(number) == Kind::kList) {
            // The form the change gives the text before it stores it.
            std::string t(value != nullptr ? static_cast<const char*>(value) : "");
            t.push_back('\0');
            if (number == INI_PARA_COMMIT_WRITE)
                remove_spaces(t.data());
            if (number == INI_PARA_SVR_LOG_FILE_PATH)
                cut_path_end_dir(t.data());
            text = t.c_str();
            if (!text_fits_file(number, text.c_str()))
                return kBadValue;
        }
        struct Trial {
            uint32_t n;
            FileBefore before;
            ~Trial() { store_file(n, before.u32, before.f64, before.text); }
        } trial{number, {}};
        take_file(&trial.before, number);
        store_file(number, u, f, text);
        std::string out;
        bool generated = false;
        return file_text_checked(ctx, static_cast<int32_t>(number), image, size, &out, &generated);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

} // namespace ziz_paramfiles

extern "C" {

void ini_set_tmp_para_value(uint32_t number, void* value)
{
    if (number >= INI_PARA_COUNT)
        return;
    void* at = zqini_alter_array_1[number].tmp_value;
    switch (kind_of(number)) {
    case Kind::kU32:
        store_u32(at, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
        break;
    case Kind::kF64:
        if (value != nullptr)
            store_f64(at, *static_cast<const double*>(value));
        break;
    case Kind::kText: {
        const char* t = value != nullptr ? static_cast<const char*>(value) : "";
        put_text(static_cast<char*>(at), text_width(number), t, static_cast<uint32_t>(strlen(t)));
        break;
    }
    case Kind::kList:
        break;
    }
}

int32_t ini_set_para_value(void* ctx, uint32_t scope, const char* name, void* value)
{
    if (scope > INI_SCOPE_FILE) {
        push(ctx, kBadArg, kSet);
        return kBadArg;
    }
    const int32_t found = ini_get_zqini_array_index(name);
    if (found < 0) {
        push(ctx, kNoPara, kSet);
        return kNoPara;
    }
    const uint32_t n = static_cast<uint32_t>(found);
    if (is_key_row(n)) {
        push(ctx, kBadArg, kSet);
        return kBadArg;
    }
    const int64_t given = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    uint32_t stored = static_cast<uint32_t>(given);
    if (n == INI_PARA_ENABLE_TMP_TAB_ROLLBACK && is_zpc_sp())
        stored = 0;
    char* text = static_cast<char*>(value);
    const Kind kind = kind_of(n);
    const bool is_text = kind == Kind::kText || kind == Kind::kList;

    IniHold lock;
    if (n == INI_PARA_SVR_LOG && ini_get_value2(nullptr, INI_PARA_SQL_LOG_FORBID) != 0)
        return 0;
    if (n == INI_PARA_SQL_TRACE_MASK && ini_check_sql_log_mask(text, 1) == 0) {
        push(ctx, kBadValue, kSet);
        return kBadValue;
    }
    if ((n == INI_PARA_ENABLE_ENCRYPT || n == INI_PARA_ENABLE_AUDIT)
        && ini_get_value2(nullptr, INI_PARA_SEC_PRIV_MODE) == 2) {
        push(ctx, kBadValue, kSet);
        return kBadValue;
    }
    if (n == INI_PARA_COMMIT_WRITE && text != nullptr)
        remove_spaces(text);
    int32_t rc = ini_read_tmp_ini_info(ctx);
    if (rc < 0)
        return rc;
    const int32_t reread = rc;
    if (n == INI_PARA_SVR_LOG_FILE_PATH && text != nullptr)
        cut_path_end_dir(text);
    if (n == INI_PARA_OLAP_FLAG) {
        const bool one = given == 1;
        store_f64(zqini_alter_array_1[INI_PARA_SEL_RATE_EQU].value, one ? 0.2 : 0.025);
        store_f64(zqini_alter_array_1[INI_PARA_SEL_RATE_SINGLE].value, one ? 0.38 : 0.05);
        void* lkup = zqini_alter_array_1[INI_PARA_LKUP_CPU].value;
        const uint32_t floor = given == 2 ? 2500u : given == 0 ? 8333u : 0u;
        if (load_u32(lkup) < floor)
            store_u32(lkup, floor);
    }
    const uint8_t alter = zqini_alter_array_1[n].alter_type;
    if (alter == INI_ALTER_STATIC && scope != INI_SCOPE_FILE) {
        push(ctx, kStatic, kSet);
        return kStatic;
    }
    if (alter == INI_ALTER_READ_ONLY && scope != INI_SCOPE_MEMORY) {
        push(ctx, kReadOnly, kSet);
        return kReadOnly;
    }
    LiveBefore before;
    if (is_text)
        rc = change_text(ctx, scope, n, text, &before);
    else if (kind == Kind::kF64)
        rc = change_real(scope, n, static_cast<const double*>(value), &before);
    else
        rc = change_integer(ctx, scope, n, given, stored, &before);
    if (rc < 0) {
        if (rc == kBadValue)
            push(ctx, rc, kSet);
        return rc;
    }
    if (scope != INI_SCOPE_MEMORY) {
        // The file image of an integer or real row without a line is left
        // alone by scope 1: no line of the file changes then.
        const bool file_changed = scope == INI_SCOPE_FILE || is_text
            || zqini_alter_array_1[n].write_policy != 0;
        rc = rewrite_ini(ctx, file_changed ? static_cast<int32_t>(n) : -1);
        if (rc < 0) {
            put_back(ctx, before);
            recompute_trace_mask();
            return rc;
        }
    }
    recompute_trace_mask();
    return reread;
}

int32_t ini_get_para_value(void* ctx, uint32_t source, const char* name, uint32_t* out)
{
    static const char kFunc[] = "ini_get_para_value";
    IniHold lock;
    const int32_t n = row_of(ctx, name, kFunc);
    if (n < 0)
        return n;
    if (kind_of(static_cast<uint32_t>(n)) != Kind::kU32 || out == nullptr) {
        push(ctx, kBadArg, kFunc);
        return kBadArg;
    }
    const zqini_alterable& r = zqini_alter_array_1[n];
    if (source != 1) {
        *out = load_u32(r.value);
        return 0;
    }
    const int32_t rc = ini_read_tmp_ini_info(ctx);
    if (rc < 0)
        return rc;
    if (r.write_policy == 0 && ini_is_secini(static_cast<uint32_t>(n)) == 0) {
        push(ctx, kBadArg, kFunc);
        return kBadArg;
    }
    *out = load_u32(r.tmp_value);
    return 0;
}

int32_t ini_get_para_double_value(void* ctx, uint32_t source, const char* name, double* out)
{
    static const char kFunc[] = "ini_get_para_double_value";
    IniHold lock;
    const int32_t n = row_of(ctx, name, kFunc);
    if (n < 0)
        return n;
    if (kind_of(static_cast<uint32_t>(n)) != Kind::kF64 || out == nullptr) {
        push(ctx, kBadArg, kFunc);
        return kBadArg;
    }
    const zqini_alterable& r = zqini_alter_array_1[n];
    if (source != 1) {
        *out = load_f64(r.value);
        return 0;
    }
    const int32_t rc = ini_read_tmp_ini_info(ctx);
    if (rc < 0)
        return rc;
    if (r.write_policy == 0) {
        push(ctx, kBadArg, kFunc);
        return kBadArg;
    }
    *out = load_f64(r.tmp_value);
    return 0;
}

int32_t ini_get_para_string_value(void* ctx, uint32_t source, const char* name, char* dst)
{
    static const char kFunc[] = "ini_get_para_string_value";
    IniHold lock;
    const int32_t n = row_of(ctx, name, kFunc);
    if (n < 0)
        return n;
    const uint32_t u = static_cast<uint32_t>(n);
    const Kind k = kind_of(u);
    if ((k != Kind::kText && k != Kind::kList) || (source != 1 && source != 2) || dst == nullptr) {
        push(ctx, kBadArg, kFunc);
        return kBadArg;
    }
    ini_info* record = &global_ini_info;
    if (source == 1) {
        const int32_t rc = ini_read_tmp_ini_info(ctx);
        if (rc < 0)
            return rc;
        if (zqini_alter_array_1[u].write_policy != 0)
            record = &temp_ini_info;
    }
    const char* t = text_of(record, u);
    if (t == nullptr)
        t = "";
    const size_t len = strlen(t);
    if (record == &global_ini_info && k == Kind::kList && len > INI_LONG_TEXT_GET_MAX) {
        push(ctx, kBadArg, kFunc);
        return kBadArg;
    }
    memcpy(dst, t, len + 1);
    return 0;
}

}  // extern "C"
