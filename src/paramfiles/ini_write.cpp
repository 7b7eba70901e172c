/* Generation of zq.ini from the parameter table and the file image, the
   temporary parameter files written from it, the file-image getters and
   the console title. Lines go whole into the text, however long: the
   changes by name refuse a text the reader could not take back. */
#include "paramfiles/ini_write.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "base/console.h"
#include "base/sys_calls.h"
#include "common/err_catalog.h"
#include "common/str_builder.h"
#include "os/file_rewrite.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_read.h"
#include "params/ini_line.h"
#include "paramfiles/paramfiles_local.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_tenant.h"
#include "params/ini_tenant_store.h"

using namespace ziz_params;
using namespace ziz_paramfiles;

namespace {

constexpr int32_t kNoAccess = -140;
constexpr uint32_t kClasses = 31;
constexpr char kHeader[] = "#Zoquen Database Server Configuration file\n#this is comments\n\n";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
/* The template with its conversion made exact for a real: "%-10g" keeps
   six digits, "%-10.17g" all of them. */
std::string exact_real_template(const char* tmpl)
{
    std::string t(tmpl);
    const size_t pct = t.find('%');
    if (pct == std::string::npos)
        return t;
    const size_t conv = t.find_first_of("eEfFgG", pct + 1);
    if (conv == std::string::npos)
        return t;
    const size_t dot = t.find('.', pct);
    if (dot != std::string::npos && dot < conv)
        t.erase(dot, conv - dot);
    t.replace(t.find_first_of("eEfFgG", pct + 1), 1, ".17g");
    return t;
}

/* One line through the row's own template (one conversion, from the
   table), appended whole; without headers only its last line, the value
   line, without the group comment that opens it. */
template <typename V>
void line(std::string* out, const char* tmpl, V value, bool headers = true)
{
    char buf[INI_LINE_BUF];
    const int n = snprintf(buf, sizeof buf, tmpl, value);
    if (n < 0)
        return;
    std::string big;
    const char* text = buf;
    if (static_cast<size_t>(n) >= sizeof buf) {
        big.assign(static_cast<size_t>(n) + 1, '\0');
        snprintf(big.data(), big.size(), tmpl, value);
        text = big.data();
    }
    size_t from = 0;
    if (!headers && n > 1) {
        const char* last = static_cast<const char*>(memrchr(text, '\n', static_cast<size_t>(n) - 1));
        if (last != nullptr)
            from = static_cast<size_t>(last - text) + 1;
    }
    out->append(text + from, static_cast<size_t>(n) - from);
}

void real_line(std::string* out, const char* tmpl, double v, bool headers)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%g", v);
    if (strtod(buf, nullptr) == v)
        line(out, tmpl, v, headers);
    else
        line(out, exact_real_template(tmpl).c_str(), v, headers);
}
#pragma GCC diagnostic pop

void text_line(std::string* out, const char* tmpl, const char* t, bool headers)
{
    line(out, tmpl, ziz_params::ini_quote_value(t).c_str(), headers);
}

const char* text_or_empty(const char* t) { return t != nullptr ? t : ""; }

void cache_lines(std::string* out, const zqini_alterable& r, const char* text, uint16_t count,
                 const uint16_t* lens, bool headers)
{
    if (text == nullptr || text[0] == '\0' || count == 0) {
        text_line(out, r.line_template, "", headers);
        return;
    }
    const size_t total = strlen(text);
    size_t at = 0;
    std::string element;
    for (uint16_t i = 0; i < count && i < INI_CACHE_TABLES_MAX && at <= total; i++) {
        const size_t len = std::min<size_t>(lens[i], total - at);
        element.assign(text + at, len);
        text_line(out, r.line_template, element.c_str(), headers);
        at += len + 1;
    }
}

void text_row(std::string* out, uint32_t n, const zqini_alterable& r, bool headers)
{
    ini_info* image = &temp_ini_info;
    switch (n) {
    case INI_PARA_CTL_PATH:
        if (is_zpc_sp()) {
            if (headers)
                out->append("#file location\n");
            return;
        }
        for (ctl_path_node* p = ctl_sys_get() != nullptr ? ctl_sys_get()->first : nullptr; p != nullptr;
             p = p->next)
            text_line(out, r.line_template, text_or_empty(p->path), headers);
        return;
    case INI_PARA_RS_CACHE_TABLES:
        cache_lines(out, r, text_of(image, n), image->rs_cache_tables_count, image->rs_cache_tables_lens,
                    headers);
        return;
    case INI_PARA_CLT_CACHE_TABLES:
        cache_lines(out, r, text_of(image, n), image->clt_cache_tables_count,
                    image->clt_cache_tables_lens, headers);
        return;
    case INI_PARA_LOAD_HTABLE: {
        const auto* list = static_cast<const ini_name_lst*>(image->load_htable_list);
        if (list == nullptr || image->load_htable_count == 0 || list->first == nullptr) {
            text_line(out, r.line_template, "", headers);
            return;
        }
        for (const ini_name_node* e = list->first; e != nullptr; e = e->next)
            text_line(out, r.line_template, text_or_empty(e->name), headers);
        return;
    }
    case INI_PARA_LOAD_TABLE:
        text_line(out, r.line_template, text_or_empty(text_of(image, n)), headers);
        return;
    case INI_PARA_DB_FILE_NAME_CONVERT: {
        // The reader refuses an empty list of pairs, and an absent line
        // leaves it empty: the line is written only with pairs in it.
        const char* t = text_or_empty(text_of(image, n));
        if (t[0] != '\0')
            text_line(out, r.line_template, t, headers);
        return;
    }
    default:
        break;
    }
    const char* t = text_or_empty(text_of(image, n));
    if (r.write_policy == 2 && strcmp(t, text_or_empty(text_of(&default_ini_info, n))) == 0)
        return;
    text_line(out, r.line_template, t, headers);
}

/* The lines of one row from the file image, as the whole text has them. */
void row_lines(std::string* out, uint32_t n, bool headers)
{
    const zqini_alterable& r = zqini_alter_array_1[n];
    switch (kind_of(n)) {
    case Kind::kText:
    case Kind::kList:
        text_row(out, n, r, headers);
        break;
    case Kind::kF64: {
        const double v = load_f64(r.tmp_value);
        if (r.write_policy == 2 && v == load_f64(r.def_value))
            break;
        real_line(out, r.line_template, v, headers);
        break;
    }
    case Kind::kU32: {
        const uint32_t v = load_u32(r.tmp_value);
        if (r.write_policy == 2 && v == load_u32(r.def_value))
            break;
        line(out, r.line_template, v, headers);
        break;
    }
    }
}

void gen(std::string* out)
{
    out->append(kHeader);
    const bool sp = is_zpc_sp() != 0;
    for (uint32_t c = 0; c < kClasses; c++) {
        for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
            const zqini_alterable& r = zqini_alter_array_1[n];
            if (r.ini_class != c || r.state == INI_STATE_RETIRED || r.write_policy == 0)
                continue;
            if (sp && ini_index_invalid_for_sp(n) == 0)
                continue;
            row_lines(out, n, true);
        }
    }
}

/* The row a physical line of zq.ini sets, as the reader sees it; -1 for a
   comment, a blank line, a line it refuses or a key it does not know. */
int32_t row_of_line(const char* line, char* key, char* value)
{
    if (ini_is_empty_line(line) != 0 || ini_decode_line(line, key, value) == 0)
        return -1;
    return ini_get_zqini_array_index(key);
}

bool same_field(int32_t a, uint32_t b)
{
    return a >= 0 && zqini_alter_array_1[a].value == zqini_alter_array_1[b].value;
}

/* The rows whose lines hold a key or a password. */
bool is_secret_row(int32_t n)
{
    switch (n) {
    case INI_PARA_GLOBAL_SVR_KEY:
    case INI_PARA_GLOBAL_DB_KEY:
    case INI_PARA_DB_BLOCK_ENC_KEY:
    case INI_PARA_RLOG_ENC_KEY:
    case INI_PARA_GLOBAL_HMAC_KEY:
        return true;
    default:
        return false;
    }
}

/* Rendered lines in the place of a line that ended in `end`: the last
   takes that end. The lines before it take it too, or the file's own
   (`file_end`, "\n" for a file without one) when the replaced line had
   none, being the last of the file: they must end, or they run together
   into one line and the reader loses all but the first. */
std::string with_end(const std::string& lines, const std::string& end, const std::string& file_end)
{
    const std::string& between = end.empty() ? (file_end.empty() ? std::string("\n") : file_end) : end;
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] != '\n')
            out += lines[i];
        else
            out += i + 1 == lines.size() ? end : between;
    }
    return out;
}

}  // namespace

namespace ziz_paramfiles {

int32_t gen_ini_text(void*, std::string* text)
{
    try {
        text->clear();
        gen(text);
        return 0;
    } catch (const std::bad_alloc&) {
        text->clear();
        return kNoMemory;
    }
}

int32_t write_ini_text(const char* path, const std::string& text)
{
    const mode_t deny = text_holds_secret(text.data(), text.size()) ? OS_REWRITE_DENY_OTHERS : 0;
    const int32_t rc = os_file_rewrite_safe_ex(path, text.data(), text.size(), 0600, deny, nullptr,
                                               nullptr);
    if (rc == 0)
        return 0;
    return rc == OS_REWRITE_CREATE ? kNoAccess : kOutOfSpace;
}

bool text_holds_secret(const char* text, size_t size)
{
    std::unique_ptr<char[]> line(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new (std::nothrow) char[INI_LINE_SIZE]);
    // Without room to look, the text is taken to hold one.
    if (!line || !key || !value || size > UINT32_MAX)
        return true;
    uint32_t pos = 0;
    while (next_line(text, static_cast<uint32_t>(size), &pos, line.get()))
        if (is_secret_row(row_of_line(line.get(), key.get(), value.get())) && value[0] != '\0')
            return true;
    return false;
}

int32_t edit_ini_text(const char* image, uint32_t size, uint32_t number, std::string* out)
{
    std::unique_ptr<char[]> line(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new (std::nothrow) char[INI_LINE_SIZE]);
    if (!line || !key || !value)
        return kNoMemory;
    try {
        out->clear();
        const bool list = kind_of(number) == Kind::kList;
        std::string first_end;
        bool found = false;
        size_t insert_at = 0;
        std::string insert_end = "\n";
        uint32_t pos = 0;
        for (uint32_t start = 0; next_line(image, size, &pos, line.get()); start = pos) {
            // The line end as the file has it: the edited line keeps it.
            uint32_t body = pos;
            while (body > start && (image[body - 1] == '\n' || image[body - 1] == '\r'))
                body--;
            const std::string end(image + body, pos - body);
            if (first_end.empty())
                first_end = end;
            const int32_t row = row_of_line(line.get(), key.get(), value.get());
            if (!same_field(row, number)) {
                out->append(image + start, pos - start);
                continue;
            }
            found = true;
            if (list) {
                // A list's lines go together where its last one was.
                insert_at = out->size();
                insert_end = end;
                continue;
            }
            std::string lines;
            row_lines(&lines, static_cast<uint32_t>(row), false);
            out->append(with_end(lines, end, first_end));
        }
        std::string lines;
        row_lines(&lines, number, false);
        if (!found) {
            // A row the file did not have goes at its end.
            const std::string end = first_end.empty() ? "\n" : first_end;
            if (!out->empty() && out->back() != '\n' && out->back() != '\r')
                out->append(end);
            out->append(with_end(lines, end, end));
        } else if (list) {
            out->insert(insert_at, with_end(lines, insert_end, first_end));
        }
        return 0;
    } catch (const std::bad_alloc&) {
        out->clear();
        return kNoMemory;
    }
}

}  // namespace ziz_paramfiles

extern "C" {

int32_t ini_gen_ini_cache_in_mem(void* ctx, rt_memobj* memobj, zqstr* builder)
{
    std::string text;
    int32_t rc = ziz_paramfiles::gen_ini_text(ctx, &text);
    if (rc == 0 && builder != nullptr)
        rc = zqstr_append_with_length(nullptr, memobj, builder, text.data(),
                                      static_cast<uint32_t>(text.size()));
    if (rc < 0)
        push(ctx, rc, "ini_gen_ini_cache_in_mem");
    return rc;
}

int32_t ini_gen_tmp_ini_path(char* buf, const char* name)
{
    // The name becomes part of a file name beside the configuration: a
    // folder in it would move the file elsewhere.
    if (buf == nullptr || name == nullptr || strchr(name, '/') != nullptr)
        return kBadArg;
    const int secs = static_cast<int>(ziz_sys.time(nullptr));
    const char* folder = global_ini_info.config_path;
    int n;
    if (folder[0] == '\0')
        n = snprintf(buf, INI_TMP_PATH_SIZE, "##zq_%s_%d.ini", name, secs);
    else
        n = snprintf(buf, INI_TMP_PATH_SIZE, "%s%s##zq_%s_%d.ini", folder, "/", name, secs);
    if (n < 0 || n >= INI_TMP_PATH_SIZE) {
        buf[0] = '\0';
        return kBadArg;
    }
    return 0;
}

int32_t ini_gen_tmp_ini_file(const char* path)
{
    zqenv env{};
    ini_enter();
    int32_t rc = ini_read_tmp_ini_info(&env);
    if (rc >= 0) {
        std::string text;
        rc = ziz_paramfiles::gen_ini_text(&env, &text);
        if (rc == 0)
            rc = path == nullptr ? kNoAccess : ziz_paramfiles::write_ini_text(path, text);
    }
    ini_leave();
    return rc;
}

uint32_t ini_get_tmp_ini_value(void* ctx, uint32_t number)
{
    if (number >= INI_PARA_COUNT)
        return 0;
    if (ctx != nullptr && is_zpc_mp() && ini_get_zpc_tenancy() != 0) {
        tenant_ini_node t;
        if (tenant_node_copy(ctx, number, TENANT_INI_LIST_FILE, &t))
            return static_cast<uint32_t>(t.int_value);
    }
    return kind_of(number) == Kind::kU32 ? load_u32(zqini_alter_array_1[number].tmp_value) : 0;
}

double ini_get_tmp_ini_double_value(void* ctx, uint32_t number)
{
    if (number >= INI_PARA_COUNT)
        return 0.0;
    if (ctx != nullptr && is_zpc_mp() && ini_get_zpc_tenancy() != 0) {
        tenant_ini_node t;
        if (tenant_node_copy(ctx, number, TENANT_INI_LIST_FILE, &t))
            return t.real_value;
    }
    return kind_of(number) == Kind::kF64 ? load_f64(zqini_alter_array_1[number].tmp_value) : 0.0;
}

char* ini_get_tmp_ini_str_value(void* ctx, uint32_t number)
{
    if (number >= INI_PARA_COUNT)
        return nullptr;
    if (ctx != nullptr && is_zpc_mp() && ini_get_zpc_tenancy() != 0) {
        if (tenant_ini_node* t = ini_zqenv_attr_get_tenant_ini_node(ctx, number, 1))
            return t->str_value;
    }
    const Kind k = kind_of(number);
    if (k != Kind::kText && k != Kind::kList)
        return nullptr;
    if (number == INI_PARA_LOAD_HTABLE)
        return temp_ini_info.load_htable_joined;
    return const_cast<char*>(text_of(&temp_ini_info, number));
}

void ini_show_title_and_port(void)
{
    const char* sock = global_ini_info.unix_socket_pathname;
    const uint32_t port = ini_get_value2(nullptr, INI_PARA_PORT_NUM);
    if (sock[0] != '\0')
        aq_printf_inner("%c]0;ZQSERVER %s : %d (%s)%c", 27, global_ini_info.ini_path,
                        static_cast<int>(port), sock, 7);
    else
        aq_printf_inner("%c]0;ZQSERVER %s : %d %c", 27, global_ini_info.ini_path,
                        static_cast<int>(port), 7);
}

void ini_clear_title_and_port(void)
{
    char host[129] = {};
    if (ziz_sys.gethostname(host, 128) != 0)
        host[0] = '\0';
    host[128] = '\0';
    aq_printf_inner("%c]0; %s %c", 27, host, 7);
}

}  // extern "C"
