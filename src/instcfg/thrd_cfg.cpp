/* zqthrd.ini read into the thread-type table (code 25 of the generic
   reader), the core ranges checked against the processors there are, and
   the round-robin cursor each thread type advances atomically. */
#include "instcfg/thrd_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/console.h"
#include "base/event_log.h"
#include "base/hash_rule.h"
#include "base/ini_para_no.h"
#include "common/hash_table.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/row_fields.h"
#include "os/os_memory.h"
#include "os/os_settings.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_info.h"

namespace {

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadValue;

// The position here is the index in g_thd.entries. A name left out would leave a null pointer at
// the end for the init function to print from.
constexpr const char* kTypes[ZQTHD_TYPE_COUNT] = {
    "zq_audit_thd",   "zq_timwrk_thd",      "zq_rapply_thd",     "zq_rapredo_thd", "zq_iocp_thd",
    "zq_wrkgrp_thd",  "zq_sqllog_thd",      "zq_rtrd_thd",       "zq_gbswrk_thd",  "zq_glswrk_thd",
    "zq_gtvwrk_thd",  "zq_aux_thd",         "zq_hio_thd",        "zq_osio_thd",    "zq_purge_thd",
    "zq_lbswrk_thd",  "zq_llswrk_thd",      "zq_ltvwrk_thd",     "zq_redolog_thd", "rlog4_enc_cmpr_thd",
    "zq_asm_io_thd",  "zq_async_send_thd",  "zq_rsyswrk_thd",    "zq_llog_thd",    "zq_sched_thd",
    "zq_pwr_thd",     "zq_chkpnt_thd",      "zq_trxbro_thd",     "zq_lpq_thd",     "zq_tskwrk_thd",
    "zq_sql_thd"};

// The cells of the table point into the entries array, so both are built and freed together. Only
// each entry's next is accessed atomically; the ranges are plain fields and belong to start-up,
// before threads ask for cores.
zqthd_cpu_cfg_sys g_thd;

void invalid_type(const char* type)
{
    aq_fprintf_inner(stderr, "Thread type name value %s is invalid!\n", type);
}

// Takes a decimal number with blanks around it but not inside: " 12 " gives 12, "1 2" is refused.
// Five digits at most keep the conversion from overflowing, and ZQTHD_NO_CORE itself is refused
// because it marks a type without cores.
bool parse_number(const std::string& text, uint32_t* out)
{
    size_t a = text.find_first_not_of(' ');
    size_t b = text.find_last_not_of(' ');
    // Nothing but blanks, or nothing at all, as on one side of "[,3]".
    if (a == std::string::npos)
        return false;
    const std::string t = text.substr(a, b - a + 1);
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = static_cast<uint32_t>(strtoul(t.c_str(), nullptr, 10));
    return *out < ZQTHD_NO_CORE;
}

} // namespace

namespace ziz_instcfg {

int32_t thrd_read_add(void*, void*, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return zqthd_cpu_cfg_add_value(key, value);
}

int32_t thrd_startup_init(void* ctx, const char* path)
{
    return zqthd_cpu_cfg_sys_init(ctx, path);
}

} // namespace ziz_instcfg

extern "C" {

zqthd_cpu_cfg_sys* zqthd_cpu_cfg_sys_get(void)
{
    return &g_thd;
}

// The pointers are cleared so that later lookups find no table and answer null, and so that the
// init function can call this on every start.
void zqthd_cpu_cfg_sys_destory(void*)
{
    hash_table_free_from_os(g_thd.table);
    os_free(g_thd.entries);
    g_thd.table = nullptr;
    g_thd.entries = nullptr;
}

// Builds an entry for each known type, all unbound, and only then reads the file, which can set
// ranges but add no types. A repeated call starts from nothing.
int32_t zqthd_cpu_cfg_sys_init(void* ctx, const char* path)
{
    zqthd_cpu_cfg_sys_destory(ctx);
    g_thd.table = hash_create_from_os(ZQTHD_TYPE_COUNT);
    g_thd.entries = static_cast<zqthd_cpu_entry*>(os_malloc(sizeof(zqthd_cpu_entry) * ZQTHD_TYPE_COUNT));
    // If just one of the two allocations worked, it is released here.
    if (g_thd.table == nullptr || g_thd.entries == nullptr) {
        zqthd_cpu_cfg_sys_destory(ctx);
        return kNoMemory;
    }
    memset(g_thd.entries, 0, sizeof(zqthd_cpu_entry) * ZQTHD_TYPE_COUNT);
    for (int i = 0; i < ZQTHD_TYPE_COUNT; i++) {
        zqthd_cpu_entry* e = &g_thd.entries[i];
        snprintf(e->name, sizeof e->name, "%s", kTypes[i]);
        // Until the file gives a range, the type is unbound and its threads get no core.
        e->first = e->last = e->next = ZQTHD_NO_CORE;
        // The entry goes to the head of its cell's chain. The lookup must work out the cell in
        // exactly this way.
        zq_hash_cell& c = g_thd.table->cells[zq_hash_cell_of(zq_hash_get_fold(e->name), g_thd.table->n_cells)];
        e->hash_next = static_cast<zqthd_cpu_entry*>(c.head);
        c.head = e;
    }
    const int32_t n = cpu_get_cpu_num();
    // At least 1, so that n_cpu - 1 is a valid core number. It must be set before the file is
    // read, because each range is checked against it.
    g_thd.n_cpu = static_cast<uint16_t>(n <= 0 ? 1 : n);
    const std::string file =
        path != nullptr ? std::string(path).substr(0, 256) : ziz_instcfg::config_file_path(ctx, "zqthrd.ini");
    const int32_t r = ini_read_other_info_for_posix_low(ctx, file.c_str(), 25, nullptr);
    // After a failed read no binding is kept, not even the ranges already stored.
    if (r < 0)
        zqthd_cpu_cfg_sys_destory(ctx);
    return r;
}

// Returns null for a null or unknown type, and when no table is loaded. Names are compared with
// case ignored.
zqthd_cpu_entry* zqthd_cpu_cfg_find_hash_node(const char* type)
{
    if (g_thd.table == nullptr || type == nullptr)
        return nullptr;
    const zq_hash_cell& c = g_thd.table->cells[zq_hash_cell_of(zq_hash_get_fold(type), g_thd.table->n_cells)];
    for (auto* e = static_cast<zqthd_cpu_entry*>(c.head); e != nullptr; e = e->hash_next)
        if (strcasecmp(e->name, type) == 0)
            return e;
    return nullptr;
}

int32_t zqthd_cpu_cfg_add_value(const char* type, const char* value)
{
    zqthd_cpu_entry* e = zqthd_cpu_cfg_find_hash_node(type);
    if (e == nullptr) {
        invalid_type(type);
        return kBadValue;
    }
    return zqthd_cpu_cfg_set_seq_value(e, value);
}

// Accepts "[3]" for one core or "[2, 5]" for a range. A malformed text is refused with the entry
// unchanged, while a range that does not fit the machine is corrected with a warning and still
// returns 0.
int32_t zqthd_cpu_cfg_set_seq_value(zqthd_cpu_entry* entry, const char* value)
{
    const std::string v = value;
    // The size test comes first so that a lone "[" does not pass as both brackets.
    if (v.size() < 2 || v.front() != '[' || v.back() != ']' || v.find('[', 1) != std::string::npos) {
        aq_fprintf_inner(stderr, "Bind cpu core range value %s is invalid!\n", value);
        return kBadValue;
    }
    const std::string inner = v.substr(1, v.size() - 2);
    if (inner.find_first_not_of("0123456789 ,") != std::string::npos) {
        aq_fprintf_inner(stderr, "Bind cpu core range value %s is invalid! Range format error\n", value);
        return kBadValue;
    }
    const size_t comma = inner.find(',');
    uint32_t first = 0, last = 0;
    // Without a comma there is one number; with one, both sides must be numbers, and a second
    // comma is refused.
    const bool ok = comma == std::string::npos
                        ? parse_number(inner, &first)
                        : inner.find(',', comma + 1) == std::string::npos && parse_number(inner.substr(0, comma), &first)
                              && parse_number(inner.substr(comma + 1), &last);
    if (!ok) {
        aq_fprintf_inner(stderr, "Bind cpu core range value %s is invalid!\n", value);
        return kBadValue;
    }
    if (comma == std::string::npos)
        last = first;
    // With 8 processors "[4,20]" becomes 4 to 7. The right end is corrected before the left one is
    // compared with it, so "[12,20]" ends as core 7 alone.
    if (last >= g_thd.n_cpu) {
        last = g_thd.n_cpu - 1u;
        aq_fprintf_inner(stderr, "%s is invalid! Right value %d should be less than machine cpu num %d\n", value,
                         static_cast<int>(last + 1), static_cast<int>(g_thd.n_cpu));
        elog_report_ex(ELOG_WARNING, "%s is invalid! Right value %d should be less than machine cpu num %d\n", value,
                       static_cast<int>(last + 1), static_cast<int>(g_thd.n_cpu));
    }
    // A reversed range shrinks to its right end: "[5,2]" becomes core 2 alone.
    if (first > last) {
        first = last;
        aq_fprintf_inner(stderr, "%s is invalid! Left value should be less than right value \n", value);
        elog_report_ex(ELOG_WARNING, "%s is invalid! Left value should be less than right value\n", value);
    }
    entry->first = static_cast<uint16_t>(first);
    entry->last = static_cast<uint16_t>(last);
    // The round starts at the first core. Relaxed order is enough, as the cursor guards no other
    // data.
    __atomic_store_n(&entry->next, static_cast<uint16_t>(first), __ATOMIC_RELAXED);
    return 0;
}

// Returns the next core for a thread of this type, or ZQTHD_NO_CORE when the parameter is 0, no
// table is loaded, or the type is unknown or unbound.
uint16_t zqthd_cpu_cfg_find_seq_next(void* ctx, const char* type)
{
    if (ini_get_value2(ctx, INI_PARA_ZQTHRD_INI) == 0 || g_thd.table == nullptr)
        return ZQTHD_NO_CORE;
    zqthd_cpu_entry* e = zqthd_cpu_cfg_find_hash_node(type);
    if (e == nullptr) {
        invalid_type(type);
        return ZQTHD_NO_CORE;
    }
    // Threads of one type starting at once each take their own core.
    uint16_t cur = __atomic_load_n(&e->next, __ATOMIC_RELAXED);
    // A failed exchange puts the cursor's present value into cur, so each turn tests and advances
    // a fresh value without loading it again.
    for (;;) {
        if (cur == ZQTHD_NO_CORE)
            return ZQTHD_NO_CORE;
        // After the last core the cursor goes back to the first: a range of 2 to 4 gives 2, 3, 4,
        // 2.
        const uint16_t after = cur < e->last ? static_cast<uint16_t>(cur + 1) : e->first;
        if (__atomic_compare_exchange_n(&e->next, &cur, after, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            return cur;
    }
}

// An unknown type and an unbound one look the same to the caller: -1 in both numbers and as the
// result. Both pointers must be valid, as they are written in either case.
int32_t zqthd_cpu_cfg_get_by_name(void*, const char* type, int32_t* first, int32_t* last)
{
    const zqthd_cpu_entry* e = zqthd_cpu_cfg_find_hash_node(type);
    const bool bound = e != nullptr && e->first != ZQTHD_NO_CORE;
    *first = bound ? e->first : -1;
    *last = bound ? e->last : -1;
    return bound ? 0 : -1;
}

} // extern "C"
