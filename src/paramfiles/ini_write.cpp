/* Generation of zq.ini from the parameter table and the file image, the
   temporary parameter files written from it, the file-image getters and
   the console title. Lines go whole into the text, however long: the
   changes by name refuse a text the reader could not take back. */
#include "paramfiles/ini_write.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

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
/* One line through the row's own template (one conversion, from the
   table), appended whole. */
template <typename V>
void line(std::string* out, const char* tmpl, V value)
{
    char buf[INI_LINE_BUF];
    const int n = snprintf(buf, sizeof buf, tmpl, value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof buf) {
        out->append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    snprintf(big.data(), big.size(), tmpl, value);
    out->append(big.data(), static_cast<size_t>(n));
}
#pragma GCC diagnostic pop

const char* text_or_empty(const char* t) { return t != nullptr ? t : ""; }

void cache_lines(std::string* out, const zqini_alterable& r, const char* text, uint16_t count,
                 const uint16_t* lens)
{
    if (text == nullptr || text[0] == '\0' || count == 0) {
        line(out, r.line_template, "");
        return;
    }
    const size_t total = strlen(text);
    size_t at = 0;
    std::string element;
    for (uint16_t i = 0; i < count && i < INI_CACHE_TABLES_MAX && at <= total; i++) {
        const size_t len = std::min<size_t>(lens[i], total - at);
        element.assign(text + at, len);
        line(out, r.line_template, element.c_str());
        at += len + 1;
    }
}

void text_row(std::string* out, uint32_t n, const zqini_alterable& r)
{
    ini_info* image = &temp_ini_info;
    switch (n) {
    case INI_PARA_CTL_PATH:
        if (is_zpc_sp()) {
            out->append("#file location\n");
            return;
        }
        for (ctl_path_node* p = ctl_sys_get() != nullptr ? ctl_sys_get()->first : nullptr; p != nullptr;
             p = p->next)
            line(out, r.line_template, text_or_empty(p->path));
        return;
    case INI_PARA_RS_CACHE_TABLES:
        cache_lines(out, r, text_of(image, n), image->rs_cache_tables_count, image->rs_cache_tables_lens);
        return;
    case INI_PARA_CLT_CACHE_TABLES:
        cache_lines(out, r, text_of(image, n), image->clt_cache_tables_count,
                    image->clt_cache_tables_lens);
        return;
    case INI_PARA_LOAD_HTABLE: {
        const auto* list = static_cast<const ini_name_lst*>(image->load_htable_list);
        if (list == nullptr || image->load_htable_count == 0 || list->first == nullptr) {
            line(out, r.line_template, "");
            return;
        }
        for (const ini_name_node* e = list->first; e != nullptr; e = e->next)
            line(out, r.line_template, text_or_empty(e->name));
        return;
    }
    case INI_PARA_LOAD_TABLE:
        line(out, r.line_template, text_or_empty(text_of(image, n)));
        return;
    case INI_PARA_DB_FILE_NAME_CONVERT: {
        // The reader refuses an empty list of pairs, and an absent line
        // leaves it empty: the line is written only with pairs in it.
        const char* t = text_or_empty(text_of(image, n));
        if (t[0] != '\0')
            line(out, r.line_template, t);
        return;
    }
    default:
        break;
    }
    const char* t = text_or_empty(text_of(image, n));
    if (r.write_policy == 2 && strcmp(t, text_or_empty(text_of(&default_ini_info, n))) == 0)
        return;
    line(out, r.line_template, t);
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
            switch (kind_of(n)) {
            case Kind::kText:
            case Kind::kList:
                text_row(out, n, r);
                break;
            case Kind::kF64: {
                const double v = load_f64(r.tmp_value);
                if (r.write_policy == 2 && v == load_f64(r.def_value))
                    break;
                line(out, r.line_template, v);
                break;
            }
            case Kind::kU32: {
                const uint32_t v = load_u32(r.tmp_value);
                if (r.write_policy == 2 && v == load_u32(r.def_value))
                    break;
                line(out, r.line_template, v);
                break;
            }
            }
        }
    }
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
    const int32_t rc = os_file_rewrite_safe(path, text.data(), text.size(), 0600);
    if (rc == 0)
        return 0;
    return rc == OS_REWRITE_CREATE ? kNoAccess : kOutOfSpace;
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
