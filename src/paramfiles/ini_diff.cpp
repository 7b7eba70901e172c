/* The comparison of two parameter files: only the numeric parameters of
   the query, selectivity and cost groups count, missing ones with their
   defaults, and values compare as the texts the files hold. */
#include "paramfiles/ini_diff.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <new>
#include <string>

#include "common/err_catalog.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/paramfiles_local.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

using namespace ziz_params;
using namespace ziz_paramfiles;

namespace {

// Compares two parameter files by loading each into a table indexed by parameter number and then
// walking both tables side by side. ini_diff_ini_file drives this: it allocates the tables, has
// ini_read_info_for_diff_ini fill them one file after the other, and passes them to diff_tables
// for the output text. ini_diff_ini_concerned is the common filter, so loading and comparing skip
// the same numbers. An error stops the sequence and is handed to push again at each level under
// that function's name.
constexpr uint32_t kFirst = 86;
constexpr uint32_t kLast = 268;
constexpr int32_t kBadPath = -8078;
constexpr int32_t kTooLarge = -7119;

// The last dot decides, in either case: "a.INI" passes and "a.ini.bak" does not.
bool good_path(const char* path)
{
    if (path == nullptr || strnlen(path, INI_DIFF_PATH_MAX + 1) > INI_DIFF_PATH_MAX)
        return false;
    const char* dot = strrchr(path, '.');
    return dot != nullptr && strcasecmp(dot, ".ini") == 0;
}

}  // namespace

namespace ziz_paramfiles {

// Resets the states alone; the value of an absent entry stays undefined until diff_tables writes a
// default there. When a name occurs twice, the later line wins.
void diff_table_of_image(const char* image, uint32_t size, ini_diff_entry* table)
{
    for (uint32_t i = 0; i < INI_DIFF_ENTRIES; i++)
        table[i].state = 0;
    char line[INI_LINE_SIZE];
    char key[INI_LINE_SIZE];
    char value[INI_LINE_SIZE];
    uint32_t pos = 0;
    while (pos < size) {
        uint32_t next = size;
        const uint32_t limit = std::min<uint32_t>(size - pos, INI_LINE_MAX);
        ini_read_line(image, pos, line, limit, &next, size);
        // A line reader that does not advance would otherwise keep this loop running forever.
        if (next <= pos)
            break;
        pos = next;
        if (ini_is_empty_line(line) != 0 || ini_decode_line(line, key, value) == 0)
            continue;
        const int32_t n = ini_get_zqini_array_index(key);
        if (n < 0 || static_cast<uint32_t>(n) >= INI_DIFF_ENTRIES
            || ini_diff_ini_concerned(static_cast<uint32_t>(n)) == 0)
            continue;
        ini_diff_entry& e = table[n];
        const size_t len = strlen(value);
        // 15 characters fit and give state 1; with 16 the last one is dropped and the state
        // becomes 2.
        const size_t keep = std::min<size_t>(len, INI_DIFF_VALUE_SIZE - 1);
        memcpy(e.value, value, keep);
        e.value[keep] = '\0';
        e.state = len >= INI_DIFF_VALUE_SIZE ? 2 : 1;
    }
}

// Writes defaults into the caller's tables, so they are changed afterwards. Values compare as
// text: "1" and "01" differ, and two cut values with the same first 15 characters count as equal.
// The value shown is that of the first table; a cut one is left out, giving "NAME() ".
int32_t diff_tables(void* ctx, ini_diff_entry* first, ini_diff_entry* second, char* out,
                    uint32_t length)
{
    std::string text;
    try {
        text.reserve(200);
        for (uint32_t n = 0; n < INI_DIFF_ENTRIES; n++) {
            if (ini_diff_ini_concerned(n) == 0)
                continue;
            ini_diff_entry& a = first[n];
            ini_diff_entry& b = second[n];
            if (a.state == 0 && b.state == 0)
                continue;
            const bool a_long = a.state == 2;
            // An empty value in the file is treated like a missing line and takes the default.
            if (a.state == 0 || a.value[0] == '\0')
                ini_get_concerned_ini_default_value_2str(ctx, a.value, n);
            if (b.state == 0 || b.value[0] == '\0')
                ini_get_concerned_ini_default_value_2str(ctx, b.value, n);
            if (strcmp(a.value, b.value) == 0)
                continue;
            text += ini_get_para_name(n);
            text += '(';
            if (!a_long)
                text += a.value;
            text += ") ";
        }
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (out != nullptr) {
        // out must have length + 1 bytes, because the terminator may land at out[length]. A longer
        // text is cut there, possibly inside an item.
        const size_t n = std::min<size_t>(text.size(), length);
        memcpy(out, text.data(), n);
        out[n] = '\0';
        out[length] = '\0';
    }
    return 0;
}

}  // namespace ziz_paramfiles

extern "C" {

int32_t ini_diff_ini_concerned(uint32_t number)
{
    return number >= kFirst && number <= kLast && ini_para_is_string(number) == 0 ? 1 : 0;
}

int32_t ini_get_concerned_ini_default_value_2str(void* ctx, char* out, uint32_t number)
{
    if (ini_diff_ini_concerned(number) == 0) {
        push(ctx, -2, "ini_get_concerned_ini_default_value_2str");
        return -2;
    }
    const zqini_alterable& r = zqini_alter_array_1[number];
    // Both formats are bounded by INI_DIFF_VALUE_SIZE, the size of an entry's value. A real
    // default of 0.5 becomes "0.500000", which differs from a file that says "0.5".
    if (kind_of(number) == Kind::kF64)
        snprintf(out, INI_DIFF_VALUE_SIZE, "%.6f", load_f64(r.def_value));
    else
        snprintf(out, INI_DIFF_VALUE_SIZE, "%u", load_u32(r.def_value));
    return 0;
}

int32_t ini_read_info_for_diff_ini_low(void* ctx, const char* path, ini_diff_entry* table)
{
    static const char kFunc[] = "ini_read_info_for_diff_ini_low";
    if (!good_path(path)) {
        push(ctx, kBadPath, kFunc);
        return kBadPath;
    }
    // Starts as null so that the free below is harmless when no image was returned.
    char* image = nullptr;
    uint32_t size = 0;
    int32_t rc = ziz_paramfiles::read_image(path, &image, &size);
    if (rc == 0 && size > INI_DIFF_FILE_MAX)
        rc = kTooLarge;
    if (rc == 0)
        ziz_paramfiles::diff_table_of_image(image, size, table);
    free(image);
    if (rc != 0)
        push(ctx, rc, kFunc);
    return rc;
}

int32_t ini_read_info_for_diff_ini(void* ctx, const char* path1, const char* path2,
                                   ini_diff_entry* table1, ini_diff_entry* table2)
{
    int32_t rc = ini_read_info_for_diff_ini_low(ctx, path1, table1);
    if (rc == 0)
        rc = ini_read_info_for_diff_ini_low(ctx, path2, table2);
    if (rc != 0)
        push(ctx, rc, "ini_read_info_for_diff_ini");
    return rc;
}

int32_t ini_diff_ini_file(void* ctx, rt_memobj*, const char* path1, const char* path2, char* out,
                          uint32_t length)
{
    static const char kFunc[] = "ini_diff_ini_file";
    // The tables take 1082 * 20 = 21640 bytes each, so they live on the heap; nothrow turns a
    // failed allocation into kNoMemory instead of an exception.
    std::unique_ptr<ini_diff_entry[]> a(new (std::nothrow) ini_diff_entry[INI_DIFF_ENTRIES]);
    std::unique_ptr<ini_diff_entry[]> b(new (std::nothrow) ini_diff_entry[INI_DIFF_ENTRIES]);
    int32_t rc = a && b ? ini_read_info_for_diff_ini(ctx, path1, path2, a.get(), b.get()) : kNoMemory;
    if (rc == 0)
        rc = ziz_paramfiles::diff_tables(ctx, a.get(), b.get(), out, length);
    if (rc != 0)
        push(ctx, rc, kFunc);
    return rc;
}

}  // extern "C"
