/* The shared walk and field rules of the row files: zqllog.ini and
   zqrep.ini keep their own sections and checks and read their lines,
   fields and numbers here, so both files cut lines alike. */
#include "instcfg/row_fields.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>

#include "base/console.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "os/file_rewrite.h"
#include "paramfiles/ini_read.h"
#include "params/cfg_hook.h"
#include "params/ini_info.h"

namespace ziz_instcfg {

namespace {

using HashCreate = zq_hash_table* (*)(void* ctx, uint32_t n, const char* file, uint32_t line);
using HashFree = void (*)(void* ctx, zq_hash_table* table);
} // namespace

// With no folder configured the bare name is returned, which the system resolves against the
// current directory.
std::string config_file_path(void* ctx, const char* name)
{
    const char* folder = ini_get_str_value(ctx, INI_PARA_CONFIG_PATH);
    if (folder == nullptr || folder[0] == '\0')
        return name;
    return std::string(folder) + "/" + name;
}

bool field_number(const char* field, int64_t min, int64_t max, int64_t* out)
{
    // An empty field counts as 0, but only where the range allows it: with a minimum of 1 it is
    // refused.
    if (field[0] == '\0') {
        *out = 0;
        return 0 >= min && 0 <= max;
    }
    // Checks the digits by hand because strtoll would also accept leading blanks and stop quietly
    // at trailing text. So +7 gives 7, while 7x and a lone minus sign are refused.
    const char* p = field + (field[0] == '-' || field[0] == '+' ? 1 : 0);
    if (*p < '0' || *p > '9')
        return false;
    for (const char* q = p; *q != '\0'; q++)
        if (*q < '0' || *q > '9')
            return false;
    // strtoll reports overflow only through errno, which must be cleared first. On refusal here
    // out keeps its old value.
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(field, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Accepts a name that can stand as one field of a row: not empty, short enough for a field buffer,
// and free of separators, comment signs and line ends.
bool field_text_ok(const char* text)
{
    const size_t n = strlen(text);
    return n >= 1 && n < INI_WORD_SIZE && strpbrk(text, " \t#;\r\n") == nullptr;
}

int32_t host_hash_create(void* ctx, uint32_t n, zq_hash_table** out)
{
    *out = nullptr;
    // Tells a host without the hook (kNoHook) from a hook that gave no table (kNoMemory).
    if (global_cfg_hook.hash_create == nullptr)
        return kNoHook;
    auto fn = reinterpret_cast<HashCreate>(global_cfg_hook.hash_create);
    *out = fn(ctx, n, __FILE__, __LINE__);
    return *out != nullptr ? 0 : kNoMemory;
}

// Null is ignored, so a caller may clean up after only some of its tables were made.
void host_hash_free(void* ctx, zq_hash_table* table)
{
    if (table == nullptr || global_cfg_hook.hash_free == nullptr)
        return;
    reinterpret_cast<HashFree>(global_cfg_hook.hash_free)(ctx, table);
}

int32_t walk_row_file(void* ctx, const std::string& path, const RowFile& f)
{
    char* image = nullptr;
    uint32_t size = 0;
    const int32_t rr = ziz_paramfiles::read_image(path.c_str(), &image, &size);
    // Any read failure other than lack of memory is reported as kNoFile.
    if (rr != 0)
        return rr == kNoMemory ? kNoMemory : kNoFile;
    // Frees the image on every way out of the walk.
    std::unique_ptr<char, decltype(&free)> hold(image, &free);
    std::unique_ptr<char[]> line(new char[INI_LINE_SIZE]);
    // Room for 16 fields, so no count in a RowFile may be larger.
    std::unique_ptr<char[][INI_WORD_SIZE]> fields(new char[16][INI_WORD_SIZE]);
    // -2 before any section: rows there are ignored.
    int32_t section = -2;
    uint32_t pos = 0;
    uint32_t number = 0;
    while (ziz_paramfiles::next_line(image, size, &pos, line.get())) {
        // Counts empty lines too, so the number in the error message matches the file.
        number++;
        if (ini_is_empty_line(line.get()) != 0)
            continue;
        int32_t code = 0;
        char name[INI_NAME_MAX + 1];
        if (ini_decode_subname(line.get(), name) != 0) {
            if (name[0] == '\0') {
                aq_fprintf_inner(stderr, "Invalid [subname], empty or length more than 128!\n");
                code = kBadValue;
            } else {
                // An unknown section name is no error in itself, but the first row under it is,
                // unlike rows before any section.
                section = -1;
                for (uint32_t i = 0; i < f.n_sections; i++)
                    if (strcasecmp(name, f.names[i]) == 0)
                        section = static_cast<int32_t>(i);
            }
        } else if (section == -1) {
            code = kBadValue;
        } else if (section >= 0) {
            // Cleared so that fields the row lacks read as empty; on_rep_row tells its two map
            // forms apart by that.
            memset(fields.get(), 0, 16 * INI_WORD_SIZE);
            code = ini_decode_line_to_str_array(ctx, line.get(), f.counts[section], fields.get());
            if (code != 0 && f.alt_counts != nullptr && f.alt_counts[section] != 0) {
                // The failed first try may have left fields behind, so they are cleared before the
                // row is split by the other count.
                memset(fields.get(), 0, 16 * INI_WORD_SIZE);
                code = ini_decode_line_to_str_array(ctx, line.get(), f.alt_counts[section], fields.get());
            }
            if (code == 0)
                code = f.on_row(f.arg, section, fields.get());
        }
        // Only a negative code stops the walk. Rows already handed to on_row are not taken back.
        if (code < 0) {
            aq_fprintf_inner(stderr, "Read %s error in line %d\n", f.file, static_cast<int>(number));
            return code;
        }
    }
    return 0;
}

// Every failure of the rewrite comes back as kNoFile.
int32_t rewrite_row_file(const std::string& path, const std::string& text)
{
    return os_file_rewrite_safe(path.c_str(), text.data(), text.size(), 0644) == 0 ? 0 : kNoFile;
}

} // namespace ziz_instcfg
