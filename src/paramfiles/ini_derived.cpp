/* Derived parameter lists and predicates. The lists are built while
   zq.ini is read, before the record is shared, and only read afterwards. */
#include "paramfiles/ini_derived.h"

#include <string.h>
#include <strings.h>

#include "os/mem_heap.h"
#include "os/os_memory.h"
#include "paramfiles/list_util.h"
#include "params/ini_getters.h"
#include "params/ini_set.h"

using namespace ziz_params;

// Serves lookups in three small stores: excluded database names in a linked list, HA addresses in
// fixed-size slots of the parameter record, and forbidden parameter numbers in an array borrowed
// from the caller. ini_exclude_db_name_calc builds the list that is_exclude_db_name walks, and
// ini_get_exclude_db_name_deinit frees it. No lock is taken here, so building has to be finished
// before lookups start. The remaining functions derive an answer or a side effect from a single
// parameter.
ini_db_name_lst global_exclude_db_name;
uint32_t global_ex_dbname_inited;
uint16_t ini_rac_forbid_count;
const uint32_t* ini_rac_forbid_arr;

namespace {

char* ha_slot(ini_info* record, uint32_t slot)
{
    return record->ha_other_inst_ip + slot * INI_HA_SLOT_SIZE;
}

// The node is linked in once both allocations exist, so a failure leaves the list as it was. text
// needs no terminator, since length bytes are copied and the NUL is added.
int32_t add_name(const char* text, size_t length)
{
    auto* node = static_cast<ini_db_name_node*>(os_malloc(sizeof(ini_db_name_node)));
    char* name = static_cast<char*>(os_malloc(length + 1));
    if (node == nullptr || name == nullptr) {
        if (node != nullptr)
            os_free(node);
        if (name != nullptr)
            os_free(name);
        return -503;
    }
    memcpy(name, text, length);
    name[length] = '\0';
    node->name = name;
    ziz_paramfiles::list_append(&global_exclude_db_name, node);
    return 0;
}

} // namespace

extern "C" {

// Items are not trimmed, so spaces stay part of a name. "A,,B" gives A, an empty name and B, while
// the comma ending "A," adds nothing because start then equals n. Items over INI_EXCLUDE_NAME_MAX
// are skipped without an error. The header is reset without freeing nodes, so an earlier list must
// first go through ini_get_exclude_db_name_deinit.
int32_t ini_exclude_db_name_calc(const char* text)
{
    global_ex_dbname_inited = 1;
    global_exclude_db_name = ini_db_name_lst{};
    if (text == nullptr || text[0] == '\0')
        return 0;
    const size_t n = strlen(text);
    size_t start = 0;
    while (start < n) {
        const char* comma = static_cast<const char*>(memchr(text + start, ',', n - start));
        const size_t end = comma != nullptr ? static_cast<size_t>(comma - text) : n;
        if (end - start <= INI_EXCLUDE_NAME_MAX) {
            const int32_t rc = add_name(text + start, end - start);
            if (rc != 0)
                return rc;
        }
        if (comma == nullptr)
            break;
        start = end + 1;
    }
    return 0;
}

ini_db_name_lst* ini_get_exclude_db_name(void) { return &global_exclude_db_name; }

void ini_get_exclude_db_name_deinit(void)
{
    if (global_ex_dbname_inited == 0)
        return;
    while (global_exclude_db_name.first != nullptr) {
        ini_db_name_node* n = global_exclude_db_name.first;
        global_exclude_db_name.first = n->next;
        if (n->next != nullptr)
            n->next->prev = nullptr;
        global_exclude_db_name.count--;
        os_free(n->name);
        os_free(n);
    }
    global_exclude_db_name = ini_db_name_lst{};
    global_ex_dbname_inited = 0;
}

int32_t is_exclude_db_name(const char* name)
{
    if (name == nullptr)
        return 0;
    const bool exact = ini_get_value2(nullptr, INI_PARA_GLOBAL_STR_CASE_SENSITIVE) == 1;
    for (const ini_db_name_node* n = global_exclude_db_name.first; n != nullptr; n = n->next)
        if ((exact ? strcmp(n->name, name) : strcasecmp(n->name, name)) == 0)
            return 1;
    return 0;
}

// Fills the first slot that begins with a zero byte. The result 100 covers a null argument, a text
// that does not fit with its terminator, and a full table.
int32_t ini_ha_inst_check_ip_set(ini_info* record, const char* text)
{
    if (record == nullptr || text == nullptr || strnlen(text, INI_HA_SLOT_SIZE) > INI_HA_SLOT_SIZE - 1)
        return 100;
    for (uint32_t s = 0; s < INI_HA_SLOTS; s++) {
        char* slot = ha_slot(record, s);
        if (slot[0] != '\0')
            continue;
        memset(slot, 0, INI_HA_SLOT_SIZE);
        strncpy(slot, text, INI_HA_SLOT_SIZE - 1);
        return 0;
    }
    return 100;
}

void ini_ha_inst_check_ip_get(uint32_t slot, char* out)
{
    if (out == nullptr)
        return;
    out[0] = '\0';
    if (slot >= INI_HA_SLOTS)
        return;
    strncpy(out, ha_slot(&global_ini_info, slot), INI_HA_SLOT_SIZE - 1);
    out[INI_HA_SLOT_SIZE - 1] = '\0';
}

// Empty slots leave no gap: "a", "", "b" gives "a/b". out needs up to INI_HA_SLOTS *
// INI_HA_SLOT_SIZE bytes, as every slot can add its text plus a separator or the final NUL.
void ini_ha_inst_check_ip_to_str(char* out)
{
    if (out == nullptr)
        return;
    out[0] = '\0';
    size_t used = 0;
    for (uint32_t s = 0; s < INI_HA_SLOTS; s++) {
        const char* slot = ha_slot(&global_ini_info, s);
        const size_t n = strnlen(slot, INI_HA_SLOT_SIZE - 1);
        if (n == 0)
            continue;
        if (used != 0)
            out[used++] = '/';
        memcpy(out + used, slot, n);
        used += n;
        out[used] = '\0';
    }
}

// The array is kept by pointer, not copied, so it must outlive the lookups in ini_rac_forbid_ini.
void ini_rac_forbid_set(uint32_t count, const uint32_t* array)
{
    ini_rac_forbid_count = static_cast<uint16_t>(count & 0xFFFFu);
    ini_rac_forbid_arr = array;
}

int32_t ini_rac_forbid_ini(uint32_t number)
{
    if (ini_rac_forbid_arr == nullptr)
        return 0;
    for (uint32_t i = 0; i < ini_rac_forbid_count; i++)
        if (ini_rac_forbid_arr[i] == number)
            return 1;
    return 0;
}

int32_t ini_index_invalid_for_sp(uint32_t number)
{
    return number == INI_PARA_CTL_BAK_PATH || number == INI_PARA_CTL_BAK_NUM
            || number == INI_PARA_BAK_PATH || number == INI_PARA_DFS_PATH
        ? 0
        : 1;
}

int32_t ini_enable_monitor_sync_event(void) { return ini_enable_monitor_time(); }

uint32_t ini_get_async_suspend_timeout(void* ctx)
{
    const uint32_t t = ini_calc_suspend_time(ctx, 0);
    return t < 15 ? 15 : t;
}

int32_t ini_set_mem_leak_check(void*, uint32_t number, uint32_t value)
{
    const uint32_t was = ini_get_value2(nullptr, INI_PARA_MEMORY_LEAK_CHECK);
    if (was == 0 && value == 1) {
        // The heap information is set up before the parameter reads 1, and on the way back torn
        // down after it reads 0, so the check is not seen as on without it.
        mem_heap_info_reinit(nullptr);
        ini_set_value(number, 1);
        return 0;
    }
    ini_set_value(number, value);
    if (value == 0 && was == 1)
        mem_heap_info_deinit(nullptr);
    return 0;
}

} // extern "C"
