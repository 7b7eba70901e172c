/* zqrep.ini read into rep2_sys, its masters, slaves, maps and columns
   added and removed, the file rewritten crash-safe, the read-only test of
   a replicated table, and REP_INI switched to match whether anything is
   configured. Masters point at logical-log rows and slaves carry MAL
   sequence numbers: both files are read first. */
#include "instcfg/rep_cfg.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/clock.h"
#include "base/hash_rule.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/row_fields.h"
#include "os/os_memory.h"
#include "paramfiles/ini_change.h"
#include "params/cfg_hook.h"
#include "params/ini_info.h"
#include "params/ini_set.h"

// Everything hangs from one global record: a list of masters, and a list of slaves whose maps own
// their columns. Loading sends the rows of zqrep.ini through on_rep_row into the same _low
// functions that later changes use, then share_columns fills in what the file leaves out. A map
// sits in its slave's list and in two hash chains at once, so adding or dropping one must touch
// all three. Calls run rep_sys_cfg_init, load, changes, unload, then rep_sys_cfg_deinit. Only
// rep_sys_enter and rep_sys_exit touch the mutex; the other functions work on the record without
// locking.
rep_sys rep2_sys;

using namespace ziz_instcfg;

namespace {

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadValue;

// These values index kRepSections, kRepCounts and kAltCounts, so all four must keep the same
// order.
enum Section : int32_t { kName, kMaster, kSlave, kMap, kColumn };
constexpr const char* kRepSections[] = {"REP_RPS_INST_NAME", "REP_MASTER_INFO", "REP_SLAVE_INFO", "REP_SLAVE_TAB_MAP",
                                     "REP_SLAVE_SRC_COL_INFO"};
// Number of fields a row of each section must have; kAltCounts gives a second count to try, 0
// meaning there is none.
constexpr uint32_t kRepCounts[] = {1, 1, 3, 7, 9};
// A map row may leave out the schema name.
constexpr uint32_t kAltCounts[] = {0, 0, 0, 6, 0};

using RepSwitch = int32_t (*)(void* ctx);

rep_sys& sys() { return rep2_sys; }

// Cuts to size - 1 characters and always ends the text, so size must be at least 1. The unsigned
// char cast is needed because toupper is undefined for negative char values.
void copy_upper(char* dst, size_t size, const char* src)
{
    size_t i = 0;
    for (; i + 1 < size && src[i] != '\0'; i++)
        dst[i] = static_cast<char>(toupper(static_cast<unsigned char>(src[i])));
    dst[i] = '\0';
}

// Null until rep_sys_cfg_init has made the table. A cell mixes sources whose folds collide, so
// callers compare the ids themselves.
zq_hash_cell* map_cell(int32_t rep_id, int32_t sch, int32_t tab)
{
    zq_hash_table* t = sys().map_hash;
    return t == nullptr ? nullptr : &t->cells[zq_hash_cell_of(rep_tab_map_get_fold(rep_id, sch, tab), t->n_cells)];
}

// The cast gives the wildcard id -1 a cell of its own kind: it hashes as 4294967295.
zq_hash_cell* dst_cell(int32_t tab)
{
    zq_hash_table* t = sys().dst_hash;
    return t == nullptr ? nullptr : &t->cells[zq_hash_cell_of(static_cast<uint32_t>(tab), t->n_cells)];
}

// Resets the list and the count too, leaving a map without columns rather than one with dangling
// pointers.
void free_columns(rep_s_tab_map* m)
{
    while (m->first_col != nullptr) {
        rep_col_info* c = m->first_col;
        m->first_col = c->next;
        os_free(c);
    }
    m->last_col = nullptr;
    m->col_count = 0;
}

// Out of both tables and the slave's list, then freed.
void drop_map(rep_slave* s, rep_s_tab_map* m)
{
    // Both hash tables must still exist here, as the cells are used without a null test. The walk
    // holds the address of the link that leads to the map, so the head of a chain and a later
    // entry are unlinked the same way.
    zq_hash_cell* c = map_cell(m->rep_id, m->src_sch_id, m->src_tab_id);
    for (auto** p = reinterpret_cast<rep_s_tab_map**>(&c->head); *p != nullptr; p = &(*p)->map_next)
        if (*p == m) {
            *p = m->map_next;
            break;
        }
    c = dst_cell(m->dst_tab_id);
    for (auto** p = reinterpret_cast<rep_s_tab_map**>(&c->head); *p != nullptr; p = &(*p)->dst_next)
        if (*p == m) {
            *p = m->dst_next;
            break;
        }
    list_unlink(&s->first_map, &s->last_map, m);
    s->map_count--;
    free_columns(m);
    os_free(m);
}

// Stricter than field_number, which reads an empty field as 0: here a missing number is refused.
bool number(const char* field, int64_t min, int64_t max, int64_t* out)
{
    return field[0] != '\0' && field_number(field, min, max, out);
}

/* A map written after the first of its source table has no column rows:
   it takes the columns of that first map. */
int32_t share_columns(void)
{
    for (rep_slave* s = sys().first_slave; s != nullptr; s = s->next)
        for (rep_s_tab_map* m = s->first_map; m != nullptr; m = m->next) {
            // Only a map with no columns of its own, and with an earlier map of the same source
            // table in this slave, is filled.
            if (m->col_count != 0 || rep_s_tab_col_info_appare_before(s, m) == 0)
                continue;
            const rep_s_tab_map* from = s->first_map;
            // Needs no end test: rep_s_tab_col_info_appare_before has just found such a map ahead
            // of m.
            while (from->src_tab_id != m->src_tab_id)
                from = from->next;
            // The target starts empty and the source holds no column id twice, so the only way an
            // add can fail here is lack of memory.
            for (const rep_col_info* c = from->first_col; c != nullptr; c = c->next)
                if (rep_sys_add_col_info_low(m, c->col_id, c->type, c->length, c->prec) != 0)
                    return kNoMemory;
        }
    return 0;
}

// Turns one split row into a record. Rows depend on earlier ones: a map needs its slave and a
// column needs its map, so the sections must stand in the file in the order rep_file_text writes
// them.
int32_t on_rep_row(void*, int32_t section, char (*f)[INI_WORD_SIZE])
{
    int64_t v[9] = {};
    switch (section) {
    case kName:
        rep_sys_set_rps_inst_name(f[0]);
        return 0;
    case kMaster:
        if (ini_is_integer(f[0]) == 0 || !number(f[0], 0, INT32_MAX, &v[0]))
            return kBadValue;
        return rep_sys_add_master_low(static_cast<int32_t>(v[0]));
    case kSlave:
        // The tick goes through field_number directly, so an empty one is taken as 0.
        if (ini_is_integer(f[0]) == 0 || !number(f[0], 0, INT32_MAX, &v[0]) || !field_number(f[2], 0, UINT32_MAX, &v[2]))
            return kBadValue;
        return rep_sys_add_slave_low(static_cast<int32_t>(v[0]), f[1], static_cast<uint32_t>(v[2]));
    case kMap: {
        // Six fields: no schema name; the numbers shift left by one.
        const bool named = f[6][0] != '\0';
        const char* name = named ? f[2] : "";
        // Positions of the six numbers. The row 1 5 HR 1200 6 1300 1 reads fields 0, 1, 3, 4, 5
        // and 6; without HR the same numbers stand in fields 0 to 5, and v comes out alike.
        const int at[6] = {0, 1, named ? 3 : 2, named ? 4 : 3, named ? 5 : 4, named ? 6 : 5};
        for (int i = 0; i < 6; i++)
            if (!number(f[at[i]], INT32_MIN, INT32_MAX, &v[i]))
                return kBadValue;
        auto* m = static_cast<rep_s_tab_map*>(os_malloc(sizeof(rep_s_tab_map)));
        if (m == nullptr)
            return kNoMemory;
        memset(m, 0, sizeof *m);
        m->rep_id = static_cast<int32_t>(v[0]);
        m->src_sch_id = static_cast<int32_t>(v[1]);
        m->src_tab_id = static_cast<int32_t>(v[2]);
        m->dst_sch_id = static_cast<int32_t>(v[3]);
        m->dst_tab_id = static_cast<int32_t>(v[4]);
        m->readonly = static_cast<int32_t>(v[5]);
        // A name of -1 means no name and leaves the zeroed field empty. A longer name is cut to
        // 135 characters.
        if (strcmp(name, "-1") != 0) {
            const size_t n = strnlen(name, REP_NAME_SIZE - 1);
            memcpy(m->src_sch_name, name, n);
            m->src_sch_name[n] = '\0';
        }
        // On success the map belongs to its slave; on failure it is still ours and must be freed
        // here.
        const int32_t r = rep_sys_add_tab_map_low(m);
        if (r != 0)
            os_free(m);
        return r;
    }
    default: {
        for (int i = 0; i < 9; i++)
            if (!number(f[i], INT32_MIN, INT32_MAX, &v[i]))
                return kBadValue;
        // The three values are narrowed to 16 bits below; without this test 65536 would be stored
        // as 0.
        if (v[6] < 0 || v[6] > UINT16_MAX || v[7] < 0 || v[7] > UINT16_MAX || v[8] < 0 || v[8] > UINT16_MAX)
            return kBadValue;
        // All five ids are needed to find the map, since one source table may be copied to several
        // destinations.
        rep_s_tab_map* m = rep_sys_get_s_tab_map_by_id(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                                                       static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                                                       static_cast<int32_t>(v[4]));
        if (m == nullptr)
            return kBadValue;
        return rep_sys_add_col_info_low(m, static_cast<int32_t>(v[5]), static_cast<uint16_t>(v[6]),
                                        static_cast<uint16_t>(v[7]), static_cast<uint16_t>(v[8]));
    }
    }
}

} // namespace

namespace ziz_instcfg {

// Builds the whole file in memory in the form rep_sys_load_info reads. Slaves come before maps and
// maps before columns, because on_rep_row looks up the parent of each row.
std::string rep_file_text(void)
{
    auto d = [](int64_t v) { return std::to_string(v); };
    std::string t = "#Zoquen Database REP Configuration file\n#this is comments\n\n";
    t += "[REP_RPS_INST_NAME]\n\t" + std::string(sys().rps_inst_name) + "\n";
    t += "\n[REP_MASTER_INFO]\n\t#REP_ID\n";
    // The id is read through the borrowed log row, so the logical logs must still be loaded when
    // the file is written.
    for (const rep_master* m = sys().first_master; m != nullptr; m = m->next)
        t += "\t" + d(m->llog->id) + "\n";
    t += "\n[REP_SLAVE_INFO]\n\t#REP_ID\tMASTER_INSTNAME\tADD_TICK\n";
    for (const rep_slave* s = sys().first_slave; s != nullptr; s = s->next)
        t += "\t" + d(s->rep_id) + "\t" + s->inst_name + "\t" + d(static_cast<int32_t>(s->add_tick)) + "\n";
    t += "\n[REP_SLAVE_TAB_MAP]\n\t#REP_ID\tSRC_SCH_ID\tSRC_SCH_NAME\tSRC_TAB_ID\tDST_SRC_ID\tDST_TAB_ID\tREADONLY_MODE\n";
    // An empty schema name leaves nothing between two tabs; such a row is read back through the
    // six-field form.
    for (const rep_slave* s = sys().first_slave; s != nullptr; s = s->next)
        for (const rep_s_tab_map* m = s->first_map; m != nullptr; m = m->next)
            t += "\t" + d(m->rep_id) + "\t" + d(m->src_sch_id) + "\t" + m->src_sch_name + "\t" + d(m->src_tab_id) + "\t"
                 + d(m->dst_sch_id) + "\t" + d(m->dst_tab_id) + "\t" + d(m->readonly) + "\n";
    t += "\n[REP_SLAVE_SRC_COL_INFO]\n\t#REP_ID\tSRC_TAB_ID\tCOL_ID\tSQL_PL_TYPE\tLEN\tPREC\n";
    for (rep_slave* s = sys().first_slave; s != nullptr; s = s->next)
        for (rep_s_tab_map* m = s->first_map; m != nullptr; m = m->next) {
            // Columns are written once per source table of a slave, under its first map;
            // share_columns copies them to the later maps on load.
            if (rep_s_tab_col_info_appare_before(s, m) != 0)
                continue;
            for (const rep_col_info* c = m->first_col; c != nullptr; c = c->next)
                t += "\t" + d(s->rep_id) + "\t" + d(m->src_sch_id) + "\t" + d(m->src_tab_id) + "\t" + d(m->dst_sch_id)
                     + "\t" + d(m->dst_tab_id) + "\t" + d(c->col_id) + "\t" + d(c->type) + "\t" + d(c->length) + "\t"
                     + d(c->prec) + "\n";
        }
    return t;
}

} // namespace ziz_instcfg

extern "C" {

// Unsigned arithmetic, so negative ids and large sums wrap instead of overflowing. Replication 2,
// schema 1, table 1000 gives 8 + 65536 + 1000 = 66544. The destination takes no part, so all
// copies of one source table share a cell.
uint32_t rep_tab_map_get_fold(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id)
{
    return static_cast<uint32_t>(rep_id) * 4u + static_cast<uint32_t>(src_sch_id) * 65536u
           + static_cast<uint32_t>(src_tab_id);
}

// Compares the source table id alone and stops at the map itself, so the first map of a table gets
// 0 and later ones get 1. The answer depends on list order, which is the order of adding.
int32_t rep_s_tab_col_info_appare_before(rep_slave* slave, rep_s_tab_map* map)
{
    for (const rep_s_tab_map* m = slave->first_map; m != nullptr && m != map; m = m->next)
        if (m->src_tab_id == map->src_tab_id)
            return 1;
    return 0;
}

// Zeroes the record without freeing anything, so it must not run over loaded lists.
int32_t rep_sys_cfg_init(void* ctx)
{
    memset(static_cast<void*>(&sys()), 0, sizeof sys());
    os_mutex2_create(&sys().mutex);
    int32_t r = host_hash_create(ctx, REP_BUCKETS, &sys().map_hash);
    if (r == 0)
        r = host_hash_create(ctx, REP_BUCKETS, &sys().dst_hash);
    // The zeroed pointers let rep_sys_cfg_deinit run after a half-done start: it frees the table
    // that was made, and the mutex.
    if (r != 0) {
        rep_sys_cfg_deinit(ctx);
        return r;
    }
    return 0;
}

// Frees the tables but not the lists. Run rep_sys_unload_info first, because dropping a map still
// reads both tables.
void rep_sys_cfg_deinit(void* ctx)
{
    host_hash_free(ctx, sys().map_hash);
    host_hash_free(ctx, sys().dst_hash);
    sys().map_hash = nullptr;
    sys().dst_hash = nullptr;
    os_mutex2_free(&sys().mutex);
}

void rep_sys_enter(void)
{
    os_mutex2_enter(&sys().mutex);
}

void rep_sys_exit(void)
{
    os_mutex2_exit(&sys().mutex);
}

// Needs the hash tables from rep_sys_cfg_init, or map rows are refused. Rows taken before a
// failing line stay in the record; columns are shared only after the whole file has been read.
int32_t rep_sys_load_info(void)
{
    const RowFile f{"zqrep.ini", kRepSections, kRepCounts, kAltCounts, 5, on_rep_row, nullptr};
    const int32_t r = walk_row_file(nullptr, config_file_path(nullptr, "zqrep.ini"), f);
    return r != 0 ? r : share_columns();
}

// Passes write as 0 throughout: otherwise the file would be rewritten at each step and end up with
// no entries. The instance name is left as it was.
int32_t rep_sys_unload_info(void)
{
    while (sys().first_master != nullptr)
        rep_sys_remove_master(sys().first_master, 0);
    while (sys().first_slave != nullptr)
        rep_sys_remove_slave(sys().first_slave, 0);
    return 0;
}

int32_t rep_sys_write_to_file(void)
{
    return rewrite_row_file(config_file_path(nullptr, "zqrep.ini"), rep_file_text());
}

int32_t rep_sys_add_master_low(int32_t llog_id)
{
    // A master publishes a logical log that exists.
    llog_cfg* llog = llog_sys_find_llog(llog_id);
    // One logical log can be published only once, so a second master for the same id is refused.
    if (llog == nullptr || rep_sys_find_master_replication(llog_id) != nullptr)
        return kBadValue;
    auto* m = static_cast<rep_master*>(os_malloc(sizeof(rep_master)));
    if (m == nullptr)
        return kNoMemory;
    m->llog = llog;
    list_append(&sys().first_master, &sys().last_master, m);
    sys().master_count++;
    return 0;
}

// If the write fails its code is returned, but the master stays in memory.
int32_t rep_sys_add_master(int32_t llog_id, int32_t write)
{
    const int32_t r = rep_sys_add_master_low(llog_id);
    return r == 0 && write != 0 ? rep_sys_write_to_file() : r;
}

// Frees the master alone; the log row it points at belongs to the logical-log record.
int32_t rep_sys_remove_master(rep_master* master, int32_t write)
{
    if (master == nullptr)
        return 0;
    list_unlink(&sys().first_master, &sys().last_master, master);
    sys().master_count--;
    os_free(master);
    return write != 0 ? rep_sys_write_to_file() : 0;
}

int32_t rep_sys_add_slave_low(int32_t rep_id, const char* inst_name, uint32_t tick)
{
    // The name becomes one field of a tab-separated row, so blanks and comment signs are refused,
    // and so is a name of 130 characters or more, which would not fit with its end mark.
    if (inst_name == nullptr || !field_text_ok(inst_name) || strlen(inst_name) >= REP_INST_SIZE)
        return kBadValue;
    if (rep_sys_get_slave_by_id(rep_id) != nullptr)
        return kBadValue;
    auto* s = static_cast<rep_slave*>(os_malloc(sizeof(rep_slave)));
    if (s == nullptr)
        return kNoMemory;
    memset(s, 0, sizeof *s);
    s->rep_id = rep_id;
    copy_upper(s->inst_name, sizeof s->inst_name, inst_name);
    // The sequence number is looked up by the upper-cased name at this moment only, which is why
    // the MAL file must be loaded first.
    s->seqno = static_cast<uint16_t>(mal_cfg_get_seqno_by_inst_name(s->inst_name));
    s->add_tick = tick;
    list_append(&sys().first_slave, &sys().last_slave, s);
    sys().slave_count++;
    return 0;
}

// Stamps the slave with the current tick count, where a load passes the tick kept in the file.
int32_t rep_sys_add_slave(int32_t rep_id, const char* inst_name, int32_t write)
{
    const int32_t r = rep_sys_add_slave_low(rep_id, inst_name, zq_get_tick_count());
    return r == 0 && write != 0 ? rep_sys_write_to_file() : r;
}

int32_t rep_sys_remove_slave(rep_slave* slave, int32_t write)
{
    if (slave == nullptr)
        return 0;
    // drop_map unlinks the first map each time, so the loop ends. The maps must go before the
    // slave that lists them.
    while (slave->first_map != nullptr)
        drop_map(slave, slave->first_map);
    list_unlink(&sys().first_slave, &sys().last_slave, slave);
    sys().slave_count--;
    os_free(slave);
    return write != 0 ? rep_sys_write_to_file() : 0;
}

// Checks everything before linking anything, so a refused map is in no chain and the caller may
// free it.
int32_t rep_sys_add_tab_map_low(rep_s_tab_map* map)
{
    rep_slave* s = rep_sys_get_slave_by_id(map->rep_id);
    if (s == nullptr || sys().map_hash == nullptr || sys().dst_hash == nullptr)
        return kBadValue;
    // The schema name is one field of the file: empty, or writable.
    if (map->src_sch_name[0] != '\0' && !field_text_ok(map->src_sch_name))
        return kBadValue;
    // Only a match on all five ids counts as a duplicate; the same source with another destination
    // is accepted.
    if (rep_sys_get_s_tab_map_by_id(map->rep_id, map->src_sch_id, map->src_tab_id, map->dst_sch_id, map->dst_tab_id)
        != nullptr)
        return kBadValue;
    // New maps go to the head of both hash chains but to the end of the slave's list, whose order
    // decides which map carries the column rows.
    zq_hash_cell* c = map_cell(map->rep_id, map->src_sch_id, map->src_tab_id);
    map->map_next = static_cast<rep_s_tab_map*>(c->head);
    c->head = map;
    c = dst_cell(map->dst_tab_id);
    map->dst_next = static_cast<rep_s_tab_map*>(c->head);
    c->head = map;
    list_append(&s->first_map, &s->last_map, map);
    s->map_count++;
    return 0;
}

int32_t rep_sys_remove_tab_map(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id, int32_t dst_sch_id,
                               int32_t dst_tab_id, int32_t write)
{
    rep_slave* s = rep_sys_get_slave_by_id(rep_id);
    rep_s_tab_map* m =
        s != nullptr ? rep_sys_get_s_tab_map_by_id(rep_id, src_sch_id, src_tab_id, dst_sch_id, dst_tab_id) : nullptr;
    // A map that is not there counts as removed: the result is 0 and the file is not rewritten.
    if (m == nullptr)
        return 0;
    drop_map(s, m);
    return write != 0 ? rep_sys_write_to_file() : 0;
}

// Column ids are unique within a map. This adds to the given map only, not to other maps of the
// same source table.
int32_t rep_sys_add_col_info_low(rep_s_tab_map* map, int32_t col_id, uint16_t type, uint16_t length, uint16_t prec)
{
    for (const rep_col_info* c = map->first_col; c != nullptr; c = c->next)
        if (c->col_id == col_id)
            return kBadValue;
    auto* c = static_cast<rep_col_info*>(os_malloc(sizeof(rep_col_info)));
    if (c == nullptr)
        return kNoMemory;
    memset(c, 0, sizeof *c);
    c->col_id = col_id;
    c->type = type;
    c->length = length;
    c->prec = prec;
    list_append(&map->first_col, &map->last_col, c);
    map->col_count++;
    return 0;
}

rep_slave* rep_sys_get_slave_by_id(int32_t rep_id)
{
    for (rep_slave* s = sys().first_slave; s != nullptr; s = s->next)
        if (s->rep_id == rep_id)
            return s;
    return nullptr;
}

rep_slave* rep_sys_find_slave_replication(int32_t rep_id)
{
    return rep_sys_get_slave_by_id(rep_id);
}

rep_master* rep_sys_find_master_replication(int32_t llog_id)
{
    for (rep_master* m = sys().first_master; m != nullptr; m = m->next)
        if (m->llog->id == llog_id)
            return m;
    return nullptr;
}

// Walks the cell of the source and compares every id, as the cell also holds other destinations
// and colliding sources. Gives null before the tables exist.
rep_s_tab_map* rep_sys_get_s_tab_map_by_id(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
                                           int32_t dst_sch_id, int32_t dst_tab_id)
{
    zq_hash_cell* c = map_cell(rep_id, src_sch_id, src_tab_id);
    for (auto* m = c != nullptr ? static_cast<rep_s_tab_map*>(c->head) : nullptr; m != nullptr; m = m->map_next)
        if (m->rep_id == rep_id && m->src_sch_id == src_sch_id && m->src_tab_id == src_tab_id
            && m->dst_sch_id == dst_sch_id && m->dst_tab_id == dst_tab_id)
            return m;
    return nullptr;
}

rep_sys* rep_sys_get(void)
{
    return &sys();
}

rep_sys* rep_sys_get_sys(void)
{
    return &sys();
}

int32_t rep_sys_validate(void)
{
    // Only tells whether an instance name is set; masters and slaves are not looked at.
    return sys().rps_inst_name[0] != '\0' ? 1 : 0;
}

void rep_sys_set_rps_inst_name(const char* name)
{
    copy_upper(sys().rps_inst_name, sizeof sys().rps_inst_name, name != nullptr ? name : "");
}

// Answers from memory alone, through the destination hash.
int32_t rep_sys_tab_is_readonly(int32_t tab_id, int32_t sch_id)
{
    // Ids up to 998 are never read-only here, nor is any table while readonly_switch is 0.
    if (tab_id <= 998 || sys().readonly_switch == 0)
        return 0;
    // The second cell holds the maps whose destination table is -1, standing for a whole schema,
    // or for every schema when dst_sch_id is -1 too. With a read-only map to schema 6, table -1,
    // table 1300 is read-only if sch_id is 6.
    for (zq_hash_cell* c : {dst_cell(tab_id), dst_cell(-1)}) {
        for (auto* m = c != nullptr ? static_cast<const rep_s_tab_map*>(c->head) : nullptr; m != nullptr;
             m = m->dst_next) {
            if (m->readonly != 1)
                continue;
            if (m->dst_tab_id == tab_id)
                return 1;
            if (m->dst_tab_id == -1 && (m->dst_sch_id == sch_id || m->dst_sch_id == -1))
                return 1;
        }
    }
    return 0;
}

// Exact ids only: a table covered just by a -1 map gives 0.
int32_t rep_sys_is_rep_dst_tab(int32_t tab_id)
{
    zq_hash_cell* c = dst_cell(tab_id);
    for (auto* m = c != nullptr ? static_cast<const rep_s_tab_map*>(c->head) : nullptr; m != nullptr; m = m->dst_next)
        if (m->dst_tab_id == tab_id)
            return 1;
    return 0;
}

int32_t rep_sys_open_or_close_if_necessary(void* ctx)
{
    const bool any = sys().first_master != nullptr || sys().first_slave != nullptr;
    const bool on = ini_get_value2(ctx, INI_PARA_REP_INI) != 0;
    // Already in step, so neither the file nor the hook is touched.
    if (on == any)
        return 0;
    const uint32_t value = any ? 1 : 0;
    const int32_t r = ini_set_para_value(ctx, INI_SCOPE_FILE, "REP_INI", reinterpret_cast<void*>(uintptr_t{value}));
    // The file refused: memory keeps agreeing with it.
    if (r < 0)
        return r;
    // Memory is changed only after the file has taken the value.
    ini_set_value(INI_PARA_REP_INI, value);
    // The host's switch is called only on turning off, when the last master and slave are gone;
    // turning on returns the result of the file change.
    if (any || global_cfg_hook.rep_switch == nullptr)
        return r;
    return reinterpret_cast<RepSwitch>(global_cfg_hook.rep_switch)(ctx);
}

int32_t rep_sys_is_open(void)
{
    return 1;
}

rep_master* rep_sys_get_master_by_id(void)
{
    return nullptr;
}

void rep_debug_record_open_file(void) {}

void rep_debug_record_close_file(void) {}

void rep_debug_record_msg(const char*) {}

} // extern "C"
