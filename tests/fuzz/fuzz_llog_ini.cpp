/* zqllog.ini images: whatever line stops the reading, every table map is
   recorded on both sides, each mapped table has a log and sits in its
   bucket, and an accepted file written and read again gives the same
   text. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/hash_rule.h"
#include "base/ini_para_no.h"
#include "common/hash_table.h"
#include "fuzz_check.h"
#include "fuzz_config_dir.h"
#include "instcfg/llog_cfg.h"
#include "paramfiles/ini_text.h"
#include "params/cfg_hook.h"
#include "params/ini_info.h"

namespace {


// Compares addresses, not contents: an equal but separate object does not count as listed. An
// empty list gives false.
bool in_list(const llog_node* first, const void* item)
{
    for (; first != nullptr; first = first->next)
        if (first->item == item)
            return true;
    return false;
}

// Walks the links from both ends, from each log to its tables and from each hash cell to the logs,
// so a link recorded on one side only is caught whichever side is missing.
void check_llog()
{
    const llog_sys* s = llog_sys_get();
    uint32_t rows = 0;
    for (const llog_node* n = s->first; n != nullptr; n = n->next, rows++) {
        const auto* r = static_cast<const llog_cfg*>(n->item);
        FUZZ_CHECK(r->space_limit >= 1 && strlen(r->path) >= 1 && strlen(r->path) <= LLOG_PATH_MAX);
        FUZZ_CHECK((r->remote != nullptr) == (r->remote_flag == 1));
        uint32_t tabs = 0;
        for (const llog_node* t = r->first_tab; t != nullptr; t = t->next, tabs++) {
            const auto* tab = static_cast<const llog_tab_info*>(t->item);
            FUZZ_CHECK(in_list(tab->first, r));
            // The lookup must return this very object, so a second entry for the same schema and
            // table id would fail here.
            FUZZ_CHECK(llog_sys_find_tab_info_by_tabid(tab->sch_id, tab->tab_id) == tab);
        }
        FUZZ_CHECK(tabs == r->tab_count);
    }
    FUZZ_CHECK(rows == s->count);
    for (uint32_t i = 0; i < s->tab_hash->n_cells; i++)
        for (auto* t = static_cast<const llog_tab_info*>(s->tab_hash->cells[i].head); t != nullptr; t = t->hash_next) {
            FUZZ_CHECK(t->llog_count >= 1);
            for (const llog_node* l = t->first; l != nullptr; l = l->next)
                FUZZ_CHECK(in_list(static_cast<const llog_cfg*>(l->item)->first_tab, t));
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 15 || fuzz_config_dir() == nullptr)
        return 0;
    static bool ready = false;
    // The log system is set up once per process and outlives the input, which is why each run ends
    // by deleting all rows.
    if (!ready) {
        FUZZ_CHECK(llog_sys_cfg_init(nullptr) == 0);
        ready = true;
    }
    if (!fuzz_config_put("zqllog.ini", std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    // A negative code means reading stopped at some line. The check below runs all the same, since
    // rows taken before that line must be consistent too.
    const int32_t rc = llog_sys_load_info();
    FUZZ_CHECK(rc <= 0);
    check_llog();
    // The text is saved before the unload, and the unload comes before the second load, so the
    // comparison sees only what the written file brings back and not rows left from the first
    // reading.
    if (rc == 0 && llog_sys_write_to_file() == 0) {
        const std::string first = ziz_instcfg::llog_file_text();
        llog_sys_unload_info();
        FUZZ_CHECK(llog_sys_load_info() == 0);
        FUZZ_CHECK(ziz_instcfg::llog_file_text() == first);
    }
    // Deleting rows leaves no table behind.
    while (llog_sys_get()->first != nullptr)
        FUZZ_CHECK(llog_sys_del_llog(static_cast<llog_cfg*>(llog_sys_get()->first->item), 0) == 0);
    // With the last log gone no table may stay hashed; one left in a cell would also carry over
    // into the next input.
    for (uint32_t i = 0; i < llog_sys_get()->tab_hash->n_cells; i++)
        FUZZ_CHECK(llog_sys_get()->tab_hash->cells[i].head == nullptr);
    return 0;
}
