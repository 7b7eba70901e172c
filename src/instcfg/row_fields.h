/* What the row files (zqllog.ini, zqrep.ini) share: their line walk over
   sections of blank-separated fields, the checked reading of a field as a
   number, the test that a text can stand as a field when written back,
   and the table slots through which the host makes their hash tables. */
#ifndef ZIZ_INSTCFG_ROW_FIELDS_H
#define ZIZ_INSTCFG_ROW_FIELDS_H

#include <stdint.h>

#include <string>

#include "params/ini_line.h"

struct zq_hash_table;

namespace ziz_instcfg {

/* The path of a configuration file: CONFIG_PATH, "/", the name; the bare
   name when the folder is not set. */
std::string config_file_path(void* ctx, const char* name);

/* A field as a decimal number with an optional sign, within [min, max];
   an empty field (a short row's missing one) is 0. */
bool field_number(const char* field, int64_t min, int64_t max, int64_t* out);

/* True when text can be written as one field and read back: 1 to 127
   characters, no blank, tab, "#" or ";". */
bool field_text_ok(const char* text);

/* Hook slots 0 and 1: a host hash table of n buckets; -543 without the
   slot, -503 when the host has no memory. */
int32_t host_hash_create(void* ctx, uint32_t n, zq_hash_table** out);
void host_hash_free(void* ctx, zq_hash_table* table);

/* The line walk: each [section] goes to on_section (its index in names,
   or -1 for another name), each data row to on_row split into count
   fields (the section index given). A code stops the walk with
   "Read <file> error in line N" on the console. -140 without the file. */
using RowData = int32_t (*)(void* arg, int32_t section, char (*fields)[INI_WORD_SIZE]);
struct RowFile {
    const char* file;           // the file name of messages
    const char* const* names;   // section names
    const uint32_t* counts;     // fields of a row per section
    const uint32_t* alt_counts; // a shorter form a section also takes (0: none), or null
    uint32_t n_sections;
    RowData on_row;
    void* arg;
};
int32_t walk_row_file(void* ctx, const std::string& path, const RowFile& f);

/* The crash-safe rewrite: 0, or -140 with the old file kept. */
int32_t rewrite_row_file(const std::string& path, const std::string& text);

} // namespace ziz_instcfg

#endif
