/* zqrep.ini images: whatever line stops the reading, every map of every
   slave is found through both hash tables, masters point at logical-log
   rows, and an accepted file written and read again gives the same text;
   removing the slaves leaves both tables empty. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/ini_para_no.h"
#include "common/hash_table.h"
#include "fuzz_check.h"
#include "fuzz_config_dir.h"
#include "instcfg/llog_cfg.h"
#include "instcfg/rep_cfg.h"
#include "paramfiles/ini_text.h"
#include "params/cfg_hook.h"
#include "params/ini_info.h"

namespace {


// Looks only at each cell's chain head, so one leftover entry anywhere makes the answer false; a
// table of zero cells counts as empty.
bool empty(const zq_hash_table* t)
{
    for (uint32_t i = 0; i < t->n_cells; i++)
        if (t->cells[i].head != nullptr)
            return false;
    return true;
}

// Walks the linked lists and looks each row up again by its ids, comparing pointers rather than
// contents: a second map with the same five ids would fail here, because one lookup can return
// only one of the two.
void check_rep()
{
    const rep_sys* s = rep_sys_get();
    for (const rep_master* m = s->first_master; m != nullptr; m = m->next)
        FUZZ_CHECK(llog_sys_find_llog(m->llog->id) == m->llog);
    for (const rep_slave* sl = s->first_slave; sl != nullptr; sl = sl->next) {
        FUZZ_CHECK(rep_sys_get_slave_by_id(sl->rep_id) == sl);
        uint32_t n = 0;
        for (const rep_s_tab_map* m = sl->first_map; m != nullptr; m = m->next, n++) {
            FUZZ_CHECK(m->rep_id == sl->rep_id);
            FUZZ_CHECK(rep_sys_get_s_tab_map_by_id(m->rep_id, m->src_sch_id, m->src_tab_id, m->dst_sch_id,
                                                   m->dst_tab_id) == m);
            FUZZ_CHECK(rep_sys_is_rep_dst_tab(m->dst_tab_id) == 1);
        }
        // The stored count must match the list's real length, so a map linked or dropped without
        // updating map_count is caught.
        FUZZ_CHECK(n == sl->map_count);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 15 || fuzz_config_dir() == nullptr)
        return 0;
    // The subsystems and log row 1 are set up once per process and outlive each input, so every
    // run must unload what it loaded.
    static bool ready = false;
    if (!ready) {
        FUZZ_CHECK(llog_sys_cfg_init(nullptr) == 0 && rep_sys_cfg_init(nullptr) == 0);
        FUZZ_CHECK(llog_sys_add_llog(1, "/l1", 0, 0, "", "", "", 0, nullptr) == 0);
        ready = true;
    }
    if (!fuzz_config_put("zqrep.ini", std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    const int32_t rc = rep_sys_load_info();
    FUZZ_CHECK(rc <= 0);
    // Runs before rc is examined, so whatever a failed load left behind must be consistent too.
    check_rep();
    if (rc == 0 && rep_sys_write_to_file() == 0) {
        // Taken before the unload, as the text to compare with after the reload.
        const std::string first = ziz_instcfg::rep_file_text();
        rep_sys_unload_info();
        FUZZ_CHECK(rep_sys_load_info() == 0);
        FUZZ_CHECK(ziz_instcfg::rep_file_text() == first);
    }
    // Reached after a failed load as well as after the reload.
    rep_sys_unload_info();
    FUZZ_CHECK(empty(rep_sys_get()->map_hash) && empty(rep_sys_get()->dst_hash));
    return 0;
}
