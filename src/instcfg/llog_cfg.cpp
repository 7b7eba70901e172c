/* zqllog.ini read into global_llog_sys, its rows and table maps added and
   removed on both sides, and the file rewritten crash-safe. A row's remote
   part names a MAL instance and, for ASYNC, a timer: both files are read
   before this one. */
#include "instcfg/llog_cfg.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/hash_rule.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/row_fields.h"
#include "instcfg/timer_cfg.h"
#include "os/os_memory.h"
#include "params/ini_info.h"

// Log rows and tables refer to each other through small link nodes: a row lists its tables, a
// table lists its logs, global_llog_sys lists the rows, and a hash finds a table by schema and
// table id. llog_sys_cfg_init must come first, as maps are refused without the hash;
// llog_sys_unload_info must run before llog_sys_cfg_deinit, since removing a table goes through
// the hash. The "_low" functions change memory only, while their counterparts can also write the
// file anew from the record. The last part manages page-aligned buffers, which are independent of
// the rows.
static_assert(offsetof(llog_cfg, host_area) == 328, "the host's area follows the row's fields");
static_assert(sizeof(llog_cfg) == LLOG_CFG_SIZE, "one row is one block");

llog_sys global_llog_sys;
// The unit to which buffers are aligned and their capacity rounded up; 0 is treated as 1.
uint32_t global_llog_page_size = 1024;
// The capacity llog_sys_buf_create asks for: 256 pages of the default page size.
uint32_t global_llog_buf_size = 262144;

using namespace ziz_instcfg;

namespace {

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadValue;
constexpr uint32_t kInfo = 0;
constexpr const char* kLlogSections[] = {"LLOG_INFO", "LLOG_TAB_MAP"};
// Fields per row, in the order of kLlogSections; on_llog_row reads f[0] to f[6] for the first
// section and f[0] to f[2] for the second.
constexpr uint32_t kLlogCounts[] = {7, 3};

llog_sys& llog_rec() { return global_llog_sys; }

using ziz_instcfg::copy_text;

llog_node* new_node(void* item)
{
    // The node only points at item and does not own it. It comes back unlinked, or null when
    // memory runs out.
    auto* n = static_cast<llog_node*>(os_malloc(sizeof(llog_node)));
    if (n != nullptr) {
        n->item = item;
        n->prev = nullptr;
        n->next = nullptr;
    }
    return n;
}

llog_node* node_of(llog_node* first, const void* item)
{
    // Items are compared by address and never read, so this can also test whether a pointer is in
    // the list at all.
    for (llog_node* n = first; n != nullptr; n = n->next)
        if (n->item == item)
            return n;
    return nullptr;
}

zq_hash_cell* bucket(int32_t sch_id, uint32_t tab_id)
{
    zq_hash_table* t = llog_rec().tab_hash;
    if (t == nullptr)
        return nullptr;
    // The schema id fills the upper 16 bits and the low half of the table id the rest. Schema 2
    // with table 65541 gives 131077, the same key as table 5, so a cell can hold several tables
    // and find_tab compares the full ids.
    const uint32_t key = (static_cast<uint32_t>(sch_id) << 16) | (tab_id & 0xFFFF);
    return &t->cells[zq_hash_cell_of(key, t->n_cells)];
}

llog_tab_info* find_tab(int32_t sch_id, uint32_t tab_id)
{
    zq_hash_cell* c = bucket(sch_id, tab_id);
    for (auto* t = c != nullptr ? static_cast<llog_tab_info*>(c->head) : nullptr; t != nullptr; t = t->hash_next)
        if (t->sch_id == sch_id && t->tab_id == tab_id)
            return t;
    return nullptr;
}

void drop_tab_from_hash(llog_tab_info* tab)
{
    zq_hash_cell* c = bucket(tab->sch_id, tab->tab_id);
    // p walks over the links rather than the entries, so the first entry of a cell is taken out
    // the same way as a later one. The hash must still exist here, and the table must have no logs
    // left, because it is freed afterwards.
    for (auto** p = reinterpret_cast<llog_tab_info**>(&c->head); *p != nullptr; p = &(*p)->hash_next)
        if (*p == tab) {
            *p = tab->hash_next;
            break;
        }
    os_free(tab);
}

/* One map undone on both sides; the table goes when its last log does. */
void unmap(llog_cfg* row, llog_node* tab_node)
{
    auto* tab = static_cast<llog_tab_info*>(tab_node->item);
    // back is the table's link to this row, the counterpart of tab_node in the row's own list.
    llog_node* back = node_of(tab->first, row);
    if (back != nullptr) {
        list_unlink(&tab->first, &tab->last, back);
        os_free(back);
        tab->llog_count--;
    }
    // This frees tab_node, which is why tab was read from it at the start.
    llog_remove_free_tab_info_node(row, tab_node);
    if (tab->llog_count == 0)
        drop_tab_from_hash(tab);
}

llog_node* row_node(const llog_cfg* row)
{
    return node_of(llog_rec().first, row);
}

void destroy_row(llog_cfg* row)
{
    // Each unmap takes the first link off the list, so the loop ends with no table pointing at the
    // row, which can then be freed.
    while (row->first_tab != nullptr)
        unmap(row, row->first_tab);
    llog_node* n = row_node(row);
    if (n != nullptr) {
        list_unlink(&llog_rec().first, &llog_rec().last, n);
        os_free(n);
        llog_rec().count--;
    }
    os_free(row->remote);
    os_free(row);
}

int32_t on_llog_row(void*, int32_t section, char (*f)[INI_WORD_SIZE])
{
    int64_t a = 0, b = 0, c = 0;
    // Fields arrive as text and are converted with their ranges checked before anything is added,
    // so a malformed row changes nothing.
    if (static_cast<uint32_t>(section) == kInfo) {
        const bool minus_one = strcmp(f[0], "-1") == 0;
        if (!minus_one && ini_is_integer(f[0]) == 0)
            return kBadValue;
        if (!field_number(f[0], -1, INT32_MAX, &a) || !field_number(f[2], 0, UINT32_MAX, &b)
            || !field_number(f[3], INT32_MIN, INT32_MAX, &c))
            return kBadValue;
        // When the LLOG_INI parameter is 2, the row with id -1 drops its remote fields, whatever
        // the file says in them.
        if (minus_one && ini_get_value2(nullptr, INI_PARA_LLOG_INI) == 2)
            f[3][0] = f[4][0] = f[5][0] = f[6][0] = '\0', c = 0;
        return llog_sys_add_llog_low(static_cast<int32_t>(a), f[1], static_cast<uint32_t>(b), static_cast<int32_t>(c),
                                     f[4], f[5], f[6], nullptr);
    }
    // The table id may be written signed or unsigned: "-1" and "4294967295" both become
    // UINT32_MAX.
    if (!field_number(f[0], INT32_MIN, INT32_MAX, &a) || !field_number(f[1], INT32_MIN, INT32_MAX, &b)
        || !field_number(f[2], INT32_MIN, UINT32_MAX, &c))
        return kBadValue;
    return llog_sys_add_tab_info_low(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<uint32_t>(c));
}

} // namespace

namespace ziz_instcfg {

std::string llog_file_text(void)
{
    std::string text = "#Zoquen Database LLOG Configuration file\n#this is comments\n\n";
    text += "\n[LLOG_INFO]\n\t#ID\tLLOG_PATH\tLOCAL_ARCH_SPACE_LIMIT(G)\tREMOTE_ARCH_FLAG\tREMOTE_ARCH_INSTNAME"
            "\tREMOTE_ARCH_TYPE\tREMOTE_ARCH_TIMER\n";
    // Rows are written before maps because llog_sys_add_tab_info_low refuses a map whose log is
    // not yet known when the file is read back.
    for (const llog_node* n = llog_rec().first; n != nullptr; n = n->next) {
        const auto* r = static_cast<const llog_cfg*>(n->item);
        const llog_remote* rm = r->remote;
        text += "\t" + std::to_string(r->id) + "\t" + r->path + "\t"
                + std::to_string(static_cast<int32_t>(r->space_limit)) + "\t"
                + std::to_string(rm != nullptr ? r->remote_flag : 0) + "\t\t";
        // A row without a remote part writes NULL three times, so that it still has the seven
        // fields kLlogCounts asks for.
        if (rm == nullptr)
            text += "NULL\t\tNULL\t\tNULL\n";
        else
            text += std::string(rm->inst_name) + "\t\t" + (rm->type == LLOG_REMOTE_SYNC ? "SYNC" : "ASYNC") + "\t\t"
                    + (rm->type == LLOG_REMOTE_SYNC ? "NULL" : rm->timer_name) + "\n";
    }
    text += "\n[LLOG_TAB_MAP]\n\t#LLOG_ID\tSCH_ID\tTAB_ID\n";
    for (const llog_node* n = llog_rec().first; n != nullptr; n = n->next) {
        const auto* r = static_cast<const llog_cfg*>(n->item);
        for (const llog_node* t = r->first_tab; t != nullptr; t = t->next) {
            const auto* tab = static_cast<const llog_tab_info*>(t->item);
            // The table id is written signed, so UINT32_MAX appears as -1, which on_llog_row turns
            // back into the same value.
            text += "\t" + std::to_string(r->id) + "\t" + std::to_string(tab->sch_id) + "\t"
                    + std::to_string(static_cast<int32_t>(tab->tab_id)) + "\n";
        }
    }
    return text;
}

} // namespace ziz_instcfg

extern "C" {

int32_t llog_sys_cfg_init(void* ctx)
{
    // Clears the record without freeing what it held, so a loaded record has to be unloaded and
    // deinitialised before this runs again.
    memset(&llog_rec(), 0, sizeof llog_rec());
    int32_t r = host_hash_create(ctx, LLOG_BUCKETS, &llog_rec().tab_hash);
    if (r == 0)
        r = host_hash_create(ctx, LLOG_BUCKETS, &llog_rec().hash2);
    // If either hash fails, both pointers end up null, and llog_sys_add_tab_info_low then refuses
    // maps.
    if (r != 0) {
        llog_sys_cfg_deinit(ctx);
        return r;
    }
    const char* folder = ini_get_str_value(ctx, INI_PARA_SYSTEM_PATH);
    snprintf(llog_rec().file1, sizeof llog_rec().file1, "%s%sllog_01.log", folder, "/");
    snprintf(llog_rec().file2, sizeof llog_rec().file2, "%s%sllog_02.log", folder, "/");
    return 0;
}

void llog_sys_cfg_deinit(void* ctx)
{
    // Only the hashes are released. Rows still in the list would stay there without a way to drop
    // their tables, so unload them first.
    host_hash_free(ctx, llog_rec().tab_hash);
    host_hash_free(ctx, llog_rec().hash2);
    llog_rec().tab_hash = nullptr;
    llog_rec().hash2 = nullptr;
}

int32_t llog_sys_load_info(void)
{
    const RowFile f{"zqllog.ini", kLlogSections, kLlogCounts, nullptr, 2, on_llog_row, nullptr};
    // Rows are added to those already held, and a repeated id or path is refused, so reading the
    // file again needs llog_sys_unload_info before it.
    return walk_row_file(nullptr, config_file_path(nullptr, "zqllog.ini"), f);
}

int32_t llog_sys_unload_info(void)
{
    // destroy_row unlinks the row it is given, so first moves on until it is null. Tables
    // disappear along with their last log.
    while (llog_rec().first != nullptr)
        destroy_row(static_cast<llog_cfg*>(llog_rec().first->item));
    return 0;
}

llog_cfg* llog_sys_find_llog(int32_t id)
{
    for (llog_node* n = llog_rec().first; n != nullptr; n = n->next)
        if (static_cast<llog_cfg*>(n->item)->id == id)
            return static_cast<llog_cfg*>(n->item);
    return nullptr;
}

int32_t llog_sys_add_llog_low(int32_t id, const char* path, uint32_t space_limit, int32_t remote_flag,
                              const char* inst_name, const char* remote_type, const char* timer_name,
                              llog_cfg** out_row)
{
    // The path has to be storable as one field of the file, since llog_file_text writes it back as
    // it stands.
    if (path == nullptr || !field_text_ok(path) || strlen(path) > LLOG_PATH_MAX)
        return kBadValue;
    for (llog_node* n = llog_rec().first; n != nullptr; n = n->next) {
        const auto* r = static_cast<const llog_cfg*>(n->item);
        // Both the id and the path identify a row; paths compare without case, so "/a/L1" and
        // "/A/l1" count as the same.
        if (r->id == id || strcasecmp(r->path, path) == 0)
            return kBadValue;
    }
    // The row with id -1 is always local, even with the flag set.
    const bool remote = remote_flag != 0 && id != -1;
    // A remote type other than SYNC, null included, counts as ASYNC and therefore needs a timer.
    const bool sync = remote && remote_type != nullptr && strcasecmp(remote_type, "SYNC") == 0;
    // What the row names must be writable as a field of the file.
    if (remote && (inst_name == nullptr || !field_text_ok(inst_name) || strlen(inst_name) >= LLOG_INST_SIZE
                   || (!sync && (timer_name == nullptr || !field_text_ok(timer_name)))))
        return kBadValue;
    int32_t seqno = 0;
    if (remote) {
        // The instance is resolved once, and its number is stored with the row. A negative number
        // means that no instance has this name.
        seqno = mal_cfg_get_seqno_by_inst_name(inst_name);
        if (seqno < 0 || (!sync && ntimer_cfg_find_by_name(timer_name) == nullptr))
            return kNoMemory;
    }
    // Row, remote part and link are all allocated before the record is touched, so a shortage of
    // memory leaves it unchanged.
    auto* row = static_cast<llog_cfg*>(os_malloc(sizeof(llog_cfg)));
    auto* rm = remote ? static_cast<llog_remote*>(os_malloc(sizeof(llog_remote))) : nullptr;
    llog_node* node = row != nullptr ? new_node(row) : nullptr;
    if (row == nullptr || node == nullptr || (remote && rm == nullptr)) {
        os_free(row);
        os_free(rm);
        os_free(node);
        return kNoMemory;
    }
    memset(row, 0, sizeof *row);
    row->id = id;
    copy_text(row->path, sizeof row->path, path);
    // A limit of 0 is stored as 1, so a rewritten file shows 1.
    row->space_limit = space_limit == 0 ? 1 : space_limit;
    if (remote) {
        memset(rm, 0, sizeof *rm);
        rm->type = sync ? LLOG_REMOTE_SYNC : LLOG_REMOTE_ASYNC;
        copy_text(rm->inst_name, sizeof rm->inst_name, inst_name);
        rm->seqno = static_cast<uint16_t>(seqno);
        if (!sync)
            copy_text(rm->timer_name, sizeof rm->timer_name, timer_name);
        row->remote = rm;
        // The flag is normalised: a given 5 is kept, and written to the file, as 1.
        row->remote_flag = 1;
    }
    list_append(&llog_rec().first, &llog_rec().last, node);
    llog_rec().count++;
    // The row handed out still belongs to the record; destroy_row frees it.
    if (out_row != nullptr)
        *out_row = row;
    return 0;
}

int32_t llog_sys_add_llog(int32_t id, const char* path, uint32_t space_limit, int32_t remote_flag,
                          const char* inst_name, const char* remote_type, const char* timer_name, int32_t write,
                          llog_cfg** out_row)
{
    const int32_t r =
        llog_sys_add_llog_low(id, path, space_limit, remote_flag, inst_name, remote_type, timer_name, out_row);
    // The file is written only after the row was added. If writing fails, its code is returned but
    // the row stays in memory.
    return r == 0 && write != 0 ? llog_sys_write_to_file() : r;
}

void llog_sys_remove_llog(int32_t id)
{
    llog_cfg* row = llog_sys_find_llog(id);
    // An unknown id is ignored, and the file is not rewritten here.
    if (row != nullptr)
        destroy_row(row);
}

int32_t llog_sys_del_llog(llog_cfg* row, int32_t write)
{
    // Membership is checked by address before the row is read, so a pointer that is not in the
    // list is refused without being followed.
    if (row == nullptr || row_node(row) == nullptr)
        return kBadValue;
    // The maps go first: no table keeps pointing at the freed row.
    destroy_row(row);
    return write != 0 ? llog_sys_write_to_file() : 0;
}

int32_t llog_sys_add_tab_info_low(int32_t llog_id, int32_t sch_id, uint32_t tab_id)
{
    llog_cfg* row = llog_sys_find_llog(llog_id);
    if (row == nullptr || llog_rec().tab_hash == nullptr)
        return kBadValue;
    llog_tab_info* tab = find_tab(sch_id, tab_id);
    // A pair may be mapped once; a link found on either side is enough to refuse it.
    if (tab != nullptr && (node_of(tab->first, row) != nullptr || node_of(row->first_tab, tab) != nullptr))
        return kBadValue;
    const bool fresh = tab == nullptr;
    if (fresh) {
        tab = static_cast<llog_tab_info*>(os_malloc(sizeof(llog_tab_info)));
        if (tab == nullptr)
            return kNoMemory;
        memset(tab, 0, sizeof *tab);
        tab->sch_id = sch_id;
        tab->tab_id = tab_id;
    }
    // Both links are made before either list changes, so a failure never leaves a map known to one
    // side only. The table is freed only if this call created it, as others may use an existing
    // one.
    llog_node* to_row = new_node(row);
    llog_node* to_tab = new_node(tab);
    if (to_row == nullptr || to_tab == nullptr) {
        os_free(to_row);
        os_free(to_tab);
        if (fresh)
            os_free(tab);
        return kNoMemory;
    }
    // A new table enters the hash here, when nothing further can fail, at the head of its cell.
    if (fresh) {
        zq_hash_cell* c = bucket(sch_id, tab_id);
        tab->hash_next = static_cast<llog_tab_info*>(c->head);
        c->head = tab;
    }
    list_append(&tab->first, &tab->last, to_row);
    tab->llog_count++;
    list_append(&row->first_tab, &row->last_tab, to_tab);
    row->tab_count++;
    // Schema -1 or table UINT32_MAX, written as -1 in the file, marks the row as covering all
    // tables.
    if (sch_id == -1 || tab_id == UINT32_MAX)
        row->all_tables = 1;
    return 0;
}

int32_t llog_sys_add_tab_info(int32_t llog_id, int32_t sch_id, uint32_t tab_id, int32_t write)
{
    const int32_t r = llog_sys_add_tab_info_low(llog_id, sch_id, tab_id);
    return r == 0 && write != 0 ? llog_sys_write_to_file() : r;
}

int32_t llog_sys_remove_tab_info(int32_t llog_id, int32_t sch_id, uint32_t tab_id, int32_t write)
{
    llog_cfg* row = llog_sys_find_llog(llog_id);
    llog_tab_info* tab = row != nullptr ? find_tab(sch_id, tab_id) : nullptr;
    // The chain ends in null when the log, the table or the link between them is missing, and all
    // three cases answer kBadValue.
    llog_node* n = tab != nullptr ? node_of(row->first_tab, tab) : nullptr;
    if (n == nullptr)
        return kBadValue;
    // This frees n, and also tab when the row was its last log, so neither may be used afterwards.
    unmap(row, n);
    return write != 0 ? llog_sys_write_to_file() : 0;
}

llog_tab_info* llog_sys_find_tab_info_by_tabid(int32_t sch_id, uint32_t tab_id)
{
    // Without rows there can be no maps, so the hash is not consulted. The ids must match exactly:
    // a table covered only by a map with -1 is not found under its own ids.
    if (llog_rec().count == 0)
        return nullptr;
    return find_tab(sch_id, tab_id);
}

int32_t llog_sys_write_to_file(void)
{
    // The text is built from the record alone, so the file receives what is in memory at this
    // moment.
    return rewrite_row_file(config_file_path(nullptr, "zqllog.ini"), llog_file_text());
}

llog_sys* llog_sys_get(void)
{
    return &llog_rec();
}

void llog_remove_free_tab_info_node(llog_cfg* row, llog_node* node)
{
    // Handles the row's side only. The table's link back and its llog_count are left to the
    // caller, as unmap does it.
    list_unlink(&row->first_tab, &row->last_tab, node);
    row->tab_count--;
    os_free(node);
}

llog_buf* llog_sys_buf_create(void)
{
    auto* b = static_cast<llog_buf*>(os_malloc(sizeof(llog_buf)));
    if (b == nullptr)
        return nullptr;
    // The buffer must be zeroed first, because the next call tests alloc and frees the old block.
    memset(b, 0, sizeof *b);
    if (llog_sys_buf_append_if_necessary(b, global_llog_buf_size) != 0) {
        os_free(b);
        return nullptr;
    }
    return b;
}

int32_t llog_sys_buf_append_if_necessary(llog_buf* buf, uint32_t length)
{
    // A block that is large enough is kept along with its contents and used count. Growing, by
    // contrast, starts an empty buffer: the old bytes are not copied and used returns to 0.
    if (buf->alloc != nullptr && buf->capacity >= length)
        return 0;
    const uint64_t page = global_llog_page_size != 0 ? global_llog_page_size : 1;
    // Rounds up to whole pages: length 1500 with page 1024 gives 2048. The sum is done in 64 bits
    // so that a length near UINT32_MAX cannot wrap, and a capacity that no longer fits 32 bits is
    // refused.
    const uint64_t capacity = (uint64_t{length} + page - 1) / page * page;
    if (capacity > UINT32_MAX)
        return kNoMemory;
    // The extra page leaves room to move the start up to a page boundary: a block at address 5000
    // gets its data at 5120 and still has the full 2048 bytes behind it.
    void* alloc = os_malloc(capacity + page);
    if (alloc == nullptr)
        return kNoMemory;
    // The old block is given up only once the new one exists, so after a failure the buffer is
    // still usable as it was.
    os_free(buf->alloc);
    buf->alloc = alloc;
    const uintptr_t at = reinterpret_cast<uintptr_t>(alloc);
    buf->data = reinterpret_cast<uint8_t*>((at + page - 1) / page * page);
    buf->capacity = static_cast<uint32_t>(capacity);
    buf->used = 0;
    return 0;
}

void llog_sys_buf_free(llog_buf* buf)
{
    if (buf == nullptr)
        return;
    // alloc is what os_malloc returned; data may point further into that block and must not be
    // freed itself.
    os_free(buf->alloc);
    os_free(buf);
}

} // extern "C"
