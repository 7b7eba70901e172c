/* The control file's content operations. Lists stay in their orders
   (tablespaces and huge tablespaces ascending by id, files and paths in the
   order of adding); a text longer than its field is refused before
   anything changes, since the image could not hold it. */
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_list.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "ctlfile/ctl_store.h"
#include "os/file_dir.h"
#include "os/file_open.h"
#include "params/ini_info.h"
#include "paramfiles/ctl_paths.h"
#include "scalar/cur_time.h"

namespace {

// Entries with this id may occur several times in the list, one for each node_seq. For other ids
// the node number plays no part in a lookup.
constexpr uint16_t kNodeTsId = 2;
// Outside ids for node tablespaces count down from here: 65534 stands for node_seq 0, 65533 for
// node_seq 1.
constexpr uint32_t kNodeIdBase = 65534;

using ziz_ctlfile::list_append;
using ziz_ctlfile::list_unlink;

template <typename T> T* zeroed() { return ziz_ctlfile::make_zeroed<T>(); }

// Looking at max + 1 bytes at most is enough to tell a text of exactly max characters, which
// passes, from a longer one, without reading on to a distant end. Null passes because set_text
// stores it as an empty text.
bool fits(const char* text, size_t max) { return text == nullptr || strnlen(text, max + 1) <= max; }

// The target must have max + 1 bytes. A longer text is cut at max, so callers that must refuse it
// run fits first. Bytes behind the new terminating zero keep what they held before.
void set_text(char* to, const char* from, size_t max)
{
    const size_t n = from != nullptr ? strnlen(from, max) : 0;
    // With a null source n is 0, and memcpy must not be given a null pointer even for no bytes.
    if (n != 0)
        memcpy(to, from, n);
    to[n] = '\0';
}

// A null time means "leave as it is": an existing record keeps its old time and a fresh one keeps
// its initial value.
void set_time(zqtime* to, const zqtime* from)
{
    if (from != nullptr)
        *to = *from;
}

// Tablespace 2 of cluster node 65534 - id for ids above the largest TS_MAX_ID.
void map_id(uint16_t id, uint16_t* ts_id, uint16_t* node_seq)
{
    // The mapping is needed wherever an outside id comes in. When 65533 lies above the top it
    // becomes id 2 with node_seq 1, while an id up to and including the top passes unchanged with
    // node_seq 0.
    if (id > CTL_TS_ID_TOP) {
        *ts_id = kNodeTsId;
        *node_seq = static_cast<uint16_t>(kNodeIdBase - id);
    } else {
        *ts_id = id;
        *node_seq = 0;
    }
}

// Before the first element with a greater id; at the tail when none.
template <typename T>
void insert_by_id(T* e, T*& first, T*& last, uint32_t& count)
{
    // The list must already be ascending. Because equal ids are stepped over, a second entry of id
    // 2 lands behind the first: adding 2 to 1, 2, 5 puts it before the 5.
    T* at = first;
    while (at != nullptr && at->id <= e->id)
        at = at->next;
    if (at == nullptr) {
        list_append(e, first, last, count);
        return;
    }
    // e goes between at->prev and at. The old at->prev has to be read before it is overwritten
    // below; if it is null, at was the head and first must move to e. The tail stays, since at
    // still follows e.
    e->next = at;
    e->prev = at->prev;
    (at->prev != nullptr ? at->prev->next : first) = e;
    at->prev = e;
    count++;
}

// Must hold before fill_ts runs, which copies ext_len bytes without a check of its own. ext_text
// is tested even when ext_len is 0 and the text would not be stored.
bool ts_texts_fit(const char* name, const char* text2, const char* ext_text, uint32_t ext_len)
{
    return fits(name, CTL_NAME_MAX) && fits(text2, CTL_NAME_MAX) && fits(ext_text, CTL_NAME_MAX)
           && ext_len <= CTL_EXT_MAX;
}

// Shared by adding and resetting, so it leaves alone what a reset must keep: id, node_seq, both
// times, attr1, attr2 and the lists of files and huge paths.
void fill_ts(ctl_ts* ts, uint16_t attr3, uint16_t state, const char* name, const char* text2,
             const char* ext_text, const uint8_t* ext_data, uint32_t ext_len, uint16_t attr4)
{
    ts->attr3 = attr3;
    ts->state = state;
    set_text(ts->name, name, CTL_NAME_MAX);
    set_text(ts->text2, text2, CTL_NAME_MAX);
    // Both areas are wiped first, so that a shorter value leaves no bytes of the former one
    // behind, and a length of 0 leaves both empty whatever ext_text says.
    memset(ts->ext_text, 0, sizeof ts->ext_text);
    memset(ts->ext_data, 0, sizeof ts->ext_data);
    ts->ext_len = ext_len;
    if (ext_len != 0) {
        set_text(ts->ext_text, ext_text, CTL_NAME_MAX);
        // Without data the given length is still recorded, over an area of zeros.
        if (ext_data != nullptr)
            memcpy(ts->ext_data, ext_data, ext_len);
    }
    ts->attr4 = attr4;
}

// The common part of both public adding functions; fn is the caller's name for the warning. Each
// refusal comes before the new record is linked, so the list is unchanged on any code but 0. info
// must not be null.
int32_t add_ts(ctl_info* info, uint16_t id, uint16_t node_seq, uint16_t attr3, uint16_t state,
               const char* name, const char* text2, const char* ext_text,
               const uint8_t* ext_data, uint32_t ext_len, const zqtime* create_time,
               const zqtime* modify_time, uint16_t attr1, uint32_t attr2, uint16_t attr4,
               const char* fn)
{
    if (!ts_texts_fit(name, text2, ext_text, ext_len))
        return CTL_CODE_NO_TS;
    // For ids other than 2 the same id with another node_seq also counts as a duplicate, because
    // the lookup then ignores node_seq.
    if (ctl_find_ts_by_id_low(info, id, node_seq) != nullptr) {
        elog_report_ex(ELOG_WARNING, "%s ts_name %s [id=%d] is already exist", fn,
                       name != nullptr ? name : "", id);
        return CTL_CODE_DUP_TS;
    }
    auto* ts = zeroed<ctl_ts>();
    if (ts == nullptr)
        return CTL_CODE_NO_MEM;
    ts->id = id;
    ts->node_seq = node_seq;
    fill_ts(ts, attr3, state, name, text2, ext_text, ext_data, ext_len, attr4);
    set_time(&ts->create_time, create_time);
    set_time(&ts->modify_time, modify_time);
    ts->attr1 = attr1;
    ts->attr2 = attr2;
    // Linking comes last, when the record is complete, and keeps the ascending order on which the
    // search for a free id depends.
    insert_by_id(ts, info->ts_first, info->ts_last, info->n_ts);
    return 0;
}

// Returns the first match. The record still belongs to the list, and info must not be null.
ctl_hts* find_hts(const ctl_info* info, uint16_t id)
{
    for (ctl_hts* h = info->hts_first; h != nullptr; h = h->next)
        if (h->id == id)
            return h;
    return nullptr;
}

uint32_t para(void* ctx, uint32_t number) { return ini_get_value2(ctx, number); }

// One read-change-flush step; change answers the code and whether to flush.
template <typename F> int32_t with_file(void* ctx, F change)
{
    // The whole content is read, changed in memory and released again, so change must not let
    // pointers into info outlive the call.
    ctl_info* info = nullptr;
    ctl_info_get(ctx, &info);
    // Starts false so that a change which refuses leaves the file unwritten; change has to set it
    // once it has altered something.
    bool flush = false;
    const int32_t rc = change(info, &flush);
    if (flush)
        ctl_info_flush(ctx, info);
    ctl_info_destory(info);
    return rc;
}

// get must return a plain value and not a pointer into info, since info is released before the
// value reaches the caller.
template <typename F> uint32_t read_word(void* ctx, F get)
{
    ctl_info* info = nullptr;
    ctl_info_get(ctx, &info);
    const uint32_t v = get(info);
    ctl_info_destory(info);
    return v;
}

} // namespace

namespace ziz_ctlfile {

// Compares without regard to case across the files of all tablespaces. Mirror paths are not looked
// at.
bool any_file_has_path(const ctl_info* info, const char* path)
{
    if (info == nullptr || path == nullptr)
        return false;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next)
        for (const ctl_fil* f = ts->fil_first; f != nullptr; f = f->next)
            if (strcasecmp(f->path, path) == 0)
                return true;
    return false;
}

} // namespace ziz_ctlfile

extern "C" {

// Searching for id 5 finds entry 5 whatever node_seq is given, but id 2 needs both values to
// match. The result stays owned by info and is good until the entry is deleted or info released.
ctl_ts* ctl_find_ts_by_id_low(const ctl_info* info, uint16_t id, uint16_t node_seq)
{
    if (info == nullptr)
        return nullptr;
    for (ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next)
        if (ts->id == id && (id != kNodeTsId || ts->node_seq == node_seq))
            return ts;
    return nullptr;
}

// Takes the outside form of the id, so an id above CTL_TS_ID_TOP reaches a node's tablespace 2. A
// plain 2 means node_seq 0.
ctl_ts* ctl_find_ts_by_id(const ctl_info* info, uint16_t id)
{
    uint16_t ts_id;
    uint16_t node_seq;
    map_id(id, &ts_id, &node_seq);
    return ctl_find_ts_by_id_low(info, ts_id, node_seq);
}

// File ids are looked up within one tablespace, so the same number elsewhere does not matter. A
// null ts gives null, which lets callers pass on a failed tablespace search unchecked.
ctl_fil* ctl_ts_find_file_by_id_low(const ctl_ts* ts, uint32_t file_id)
{
    if (ts == nullptr)
        return nullptr;
    for (ctl_fil* f = ts->fil_first; f != nullptr; f = f->next)
        if (f->id == file_id)
            return f;
    return nullptr;
}

ctl_fil* ctl_find_file_by_id_low(const ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                                 uint32_t file_id)
{
    return ctl_ts_find_file_by_id_low(ctl_find_ts_by_id_low(info, ts_id, node_seq), file_id);
}

ctl_fil* ctl_find_file_by_id(const ctl_info* info, uint16_t ts_id, uint32_t file_id)
{
    // Node_seq 0 has an effect just for tablespace 2, where it picks that one node's entry. The id
    // is not mapped as in ctl_find_ts_by_id.
    return ctl_find_file_by_id_low(info, ts_id, 0, file_id);
}

// Paths match without regard to case, and the first file in the order of adding wins.
ctl_fil* ctl_find_file_by_name(const ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                               const char* path)
{
    const ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node_seq);
    if (ts == nullptr || path == nullptr)
        return nullptr;
    for (ctl_fil* f = ts->fil_first; f != nullptr; f = f->next)
        if (strcasecmp(f->path, path) == 0)
            return f;
    return nullptr;
}

// Counts tablespaces, not paths: one with three huge paths adds 1.
uint32_t ctl_calc_ts_with_huge_path(const ctl_info* info)
{
    if (info == nullptr)
        return 0;
    uint32_t n = 0;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next)
        if (ts->n_huge_path > 0)
            n++;
    return n;
}

int32_t ctl_add_table_space_low(ctl_info* info, uint16_t id, uint16_t node_seq, uint16_t attr3,
                                uint16_t state, const char* name, const char* text2,
                                const char* ext_text, const uint8_t* ext_data, uint32_t ext_len,
                                const zqtime* create_time, const zqtime* modify_time,
                                uint16_t attr4)
{
    // The two zeros are attr1 and attr2, which this variant has no parameters for.
    const int32_t rc = add_ts(info, id, node_seq, attr3, state, name, text2, ext_text, ext_data,
                              ext_len, create_time, modify_time, 0, 0, attr4,
                              "ctl_add_table_space_low");
    if (rc == 0)
        elog_report_ex(ELOG_INFO, "ctl_add_table_space_low to lst success, ts_name %s[id=%d]",
                       name != nullptr ? name : "", id);
    return rc;
}

int32_t ctl_add_table_space_ex_low(ctl_info* info, uint16_t id, uint16_t node_seq,
                                   uint16_t attr3, uint16_t state, const char* name,
                                   const char* text2, const char* ext_text,
                                   const uint8_t* ext_data, uint32_t ext_len,
                                   const zqtime* create_time, const zqtime* modify_time,
                                   uint16_t attr1, uint32_t attr2, uint16_t attr4)
{
    const int32_t rc = add_ts(info, id, node_seq, attr3, state, name, text2, ext_text, ext_data,
                              ext_len, create_time, modify_time, attr1, attr2, attr4,
                              "ctl_add_table_space_ex_low");
    if (rc == 0)
        elog_st_report(637, 3, "ctl_add_table_space_ex_low", name != nullptr ? name : "",
                       static_cast<int32_t>(id));
    return rc;
}

int32_t ctl_add_table_space(void* ctx, ctl_info* info, uint16_t id, uint16_t state,
                            const char* name, const char* text2, const char* ext_text,
                            const uint8_t* ext_data, uint32_t ext_len, uint16_t attr4)
{
    // The clock is read once, so a new tablespace has exactly equal creation and modification
    // times.
    const zqtime now = zqtime_now(ctx, 0);
    // The zeros after id are node_seq and attr3. The id goes in unmapped, so 2 here means the
    // entry with node_seq 0.
    return ctl_add_table_space_low(info, id, 0, 0, state, name, text2, ext_text, ext_data,
                                   ext_len, &now, &now, attr4);
}

int32_t ctl_add_table_space_ex(void* ctx, ctl_info* info, uint16_t id, uint16_t state,
                               const char* name, const char* text2, const char* ext_text,
                               const uint8_t* ext_data, uint32_t ext_len, uint16_t attr1,
                               uint32_t attr2, uint16_t attr4)
{
    const zqtime now = zqtime_now(ctx, 0);
    return ctl_add_table_space_ex_low(info, id, 0, 0, state, name, text2, ext_text, ext_data,
                                      ext_len, &now, &now, attr1, attr2, attr4);
}

// Rewrites a tablespace in place and keeps its identity, creation time, files and huge paths. A
// refusal comes before the first write. A null name or text empties the field, whereas a null
// modify_time keeps the old time.
int32_t ctl_reset_ts(ctl_ts* ts, uint16_t attr3, uint16_t state, const char* name,
                     const char* text2, const char* ext_text, const uint8_t* ext_data,
                     uint32_t ext_len, const zqtime* modify_time, uint16_t attr4)
{
    if (ts == nullptr || !ts_texts_fit(name, text2, ext_text, ext_len))
        return CTL_CODE_NO_TS;
    fill_ts(ts, attr3, state, name, text2, ext_text, ext_data, ext_len, attr4);
    set_time(&ts->modify_time, modify_time);
    return 0;
}

int32_t ctl_reset_ts_ex(ctl_ts* ts, uint16_t attr3, uint16_t state, const char* name,
                        const char* text2, const char* ext_text, const uint8_t* ext_data,
                        uint32_t ext_len, uint16_t attr1, uint32_t attr2,
                        const zqtime* modify_time, uint16_t attr4)
{
    const int32_t rc =
        ctl_reset_ts(ts, attr3, state, name, text2, ext_text, ext_data, ext_len, modify_time, attr4);
    // Testing the code first keeps a refused reset from changing half the record, and also keeps a
    // null ts from being written to.
    if (rc == 0) {
        ts->attr1 = attr1;
        ts->attr2 = attr2;
        ts->huge_size_flag = 0;
    }
    return rc;
}

// The codes differ by cause: a missing tablespace gives CTL_CODE_NO_FILE, a name that is too long
// CTL_CODE_NO_TS. Whether another tablespace already has the name is not tested.
int32_t ctl_rename_ts_name_low(ctl_info* info, uint16_t id, uint16_t node_seq, const char* name,
                               const zqtime* modify_time)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, id, node_seq);
    if (ts == nullptr)
        return CTL_CODE_NO_FILE;
    if (!fits(name, CTL_NAME_MAX))
        return CTL_CODE_NO_TS;
    set_text(ts->name, name, CTL_NAME_MAX);
    set_time(&ts->modify_time, modify_time);
    return 0;
}

int32_t ctl_rename_ts_name(ctl_info* info, uint16_t id, const char* name,
                           const zqtime* modify_time)
{
    return ctl_rename_ts_name_low(info, id, 0, name, modify_time);
}

// A tablespace that does not exist is passed over silently. The two flags go on to ctl_ts_destory
// unchanged.
void ctl_del_table_space_low(ctl_info* info, uint16_t id, uint16_t node_seq, int32_t del_files,
                             int32_t del_dirs)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, id, node_seq);
    if (ts == nullptr)
        return;
    // The entry leaves the list before it is destroyed, so the list never points to a released
    // record; the log line between the two still needs its name.
    list_unlink(ts, info->ts_first, info->ts_last, info->n_ts);
    elog_report_ex(ELOG_INFO, "ctl_del_table_space_low %s, %d", ts->name, ts->id);
    ctl_ts_destory(ts, del_files, del_dirs);
}

// Unlike the _low form this accepts an outside id and maps it, and it passes 0 for both deletion
// flags.
void ctl_del_table_space(ctl_info* info, uint16_t id)
{
    uint16_t ts_id;
    uint16_t node_seq;
    map_id(id, &ts_id, &node_seq);
    ctl_del_table_space_low(info, ts_id, node_seq, 0, 0);
}

// Neither file_id nor path is compared with the files already there. If an id is repeated, the
// searches return the file added first.
int32_t ctl_add_file_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq, uint32_t file_id,
                         const char* path, const char* mirror_path, uint32_t attr_a,
                         uint32_t attr_b, uint32_t attr_c, const zqtime* create_time,
                         const zqtime* modify_time, uint32_t attr_d)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node_seq);
    // A missing tablespace and a path that is too long share this code, so the caller cannot tell
    // them apart by it.
    if (ts == nullptr || !fits(path, CTL_PATH_MAX) || !fits(mirror_path, CTL_PATH_MAX))
        return CTL_CODE_NO_TS;
    auto* f = zeroed<ctl_fil>();
    if (f == nullptr)
        return CTL_CODE_NO_MEM;
    f->id = file_id;
    set_text(f->path, path, CTL_PATH_MAX);
    set_text(f->mirror_path, mirror_path, CTL_PATH_MAX);
    f->attr_a = attr_a;
    f->attr_b = attr_b;
    f->attr_c = attr_c;
    f->attr_d = attr_d;
    set_time(&f->create_time, create_time);
    set_time(&f->modify_time, modify_time);
    // New files go to the tail, which keeps the order of adding. The tablespace then takes the
    // same modification time, as its file list has changed.
    list_append(f, ts->fil_first, ts->fil_last, ts->n_fil);
    set_time(&ts->modify_time, modify_time);
    return 0;
}

int32_t ctl_add_file(void* ctx, ctl_info* info, uint16_t ts_id, uint32_t file_id,
                     const char* path, const char* mirror_path, uint32_t attr_a, uint32_t attr_b,
                     uint32_t attr_c, uint32_t attr_d)
{
    const zqtime now = zqtime_now(ctx, 0);
    // The configured node number selects this node's entry when ts_id is 2 and has no effect for
    // other ids.
    return ctl_add_file_low(info, ts_id, static_cast<uint16_t>(para(ctx, INI_PARA_ZSC_SEQNO)),
                            file_id, path, mirror_path, attr_a, attr_b, attr_c, &now, &now, attr_d);
}

// fil must be a file of the tablespace ts_id with node_seq 0: that tablespace is looked up just to
// stamp its time, and whether fil belongs to it is not tested. attr_d keeps its value.
int32_t ctl_reset_file(ctl_info* info, uint16_t ts_id, ctl_fil* fil, const char* path,
                       const char* mirror_path, uint32_t attr_a, uint32_t attr_b,
                       uint32_t attr_c, const zqtime* modify_time)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, 0);
    if (fil == nullptr || ts == nullptr || !fits(path, CTL_PATH_MAX)
        || !fits(mirror_path, CTL_PATH_MAX))
        return CTL_CODE_NO_TS;
    fil->attr_a = attr_a;
    fil->attr_b = attr_b;
    fil->attr_c = attr_c;
    set_text(fil->path, path, CTL_PATH_MAX);
    // A null or empty mirror path means "no change" here, so it cannot remove a mirror;
    // ctl_info_disable_mirror_file does that. A null path, by contrast, empties the main path
    // above.
    if (mirror_path != nullptr && mirror_path[0] != '\0')
        set_text(fil->mirror_path, mirror_path, CTL_PATH_MAX);
    set_time(&fil->modify_time, modify_time);
    set_time(&ts->modify_time, modify_time);
    return 0;
}

void ctl_del_file_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq, uint32_t file_id,
                      int32_t del_files, const zqtime* modify_time)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node_seq);
    if (ts == nullptr)
        return;
    ctl_fil* f = ctl_ts_find_file_by_id_low(ts, file_id);
    if (f != nullptr) {
        // Unlink first, because list_unlink needs the record's links, which must not be read after
        // it is destroyed.
        list_unlink(f, ts->fil_first, ts->fil_last, ts->n_fil);
        ctl_fil_destory(f, del_files);
    }
    // The tablespace's time is set even when no file had the id.
    set_time(&ts->modify_time, modify_time);
}

void ctl_del_file(ctl_info* info, uint16_t ts_id, uint32_t file_id, const zqtime* modify_time)
{
    ctl_del_file_low(info, ts_id, 0, file_id, 0, modify_time);
}

// The flag belongs to the tablespace and not to the path, so each added path replaces the flag set
// with the one before.
int32_t ctl_ts_add_huge_path_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                                 const char* path, uint32_t flag, const zqtime* create_time,
                                 const zqtime* modify_time)
{
    ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node_seq);
    if (ts == nullptr || !fits(path, CTL_PATH_MAX))
        return CTL_CODE_NO_TS;
    auto* hp = zeroed<ctl_huge_path>();
    if (hp == nullptr)
        return CTL_CODE_NO_MEM;
    // The tablespace is changed after the allocation has succeeded, so CTL_CODE_NO_MEM leaves both
    // flag and list as they were.
    ts->huge_size_flag = flag;
    set_time(&ts->modify_time, modify_time);
    set_text(hp->path, path, CTL_PATH_MAX);
    set_time(&hp->create_time, create_time);
    set_time(&hp->modify_time, modify_time);
    list_append(hp, ts->hp_first, ts->hp_last, ts->n_huge_path);
    return 0;
}

int32_t ctl_ts_add_huge_path(void* ctx, ctl_info* info, uint16_t ts_id, const char* path,
                             uint32_t flag)
{
    const zqtime now = zqtime_now(ctx, 0);
    return ctl_ts_add_huge_path_low(info, ts_id,
                                    static_cast<uint16_t>(para(ctx, INI_PARA_ZSC_SEQNO)), path,
                                    flag, &now, &now);
}

// Replaces the whole list; n of 0 just empties it. The paths must not point into the tablespace's
// present huge path records, since those are destroyed before the new texts are copied.
int32_t ctl_ts_reset_huge_path(ctl_ts* ts, const char* const* paths, uint32_t n, uint32_t flag,
                               const zqtime* time)
{
    if (ts == nullptr)
        return CTL_CODE_NO_TS;
    // All paths are tested before anything is removed, so one that is too long at the end of the
    // array still leaves the old list complete.
    for (uint32_t i = 0; i < n; i++)
        if (!fits(paths[i], CTL_PATH_MAX))
            return CTL_CODE_NO_TS;
    ts->huge_size_flag = flag;
    set_time(&ts->modify_time, time);
    // Taking the head each time avoids reading a next pointer from a destroyed record; list_unlink
    // moves hp_first on, which ends the loop.
    while (ts->hp_first != nullptr) {
        ctl_huge_path* hp = ts->hp_first;
        list_unlink(hp, ts->hp_first, ts->hp_last, ts->n_huge_path);
        ctl_huge_path_destory(hp, 0);
    }
    for (uint32_t i = 0; i < n; i++) {
        auto* hp = zeroed<ctl_huge_path>();
        // The paths made so far stay linked and counted, so after this code the list is consistent
        // but shorter than n.
        if (hp == nullptr)
            return CTL_CODE_NO_MEM;
        set_text(hp->path, paths[i], CTL_PATH_MAX);
        set_time(&hp->create_time, time);
        set_time(&hp->modify_time, time);
        list_append(hp, ts->hp_first, ts->hp_last, ts->n_huge_path);
    }
    return 0;
}

// Answers 1 whether or not there was something to drop. For tablespace 2 the configured node
// number picks the entry. Its modification time is not changed.
int32_t ctl_drop_ts_huge_path(void* ctx, ctl_info* info, uint16_t ts_id)
{
    ctl_ts* ts =
        ctl_find_ts_by_id_low(info, ts_id, static_cast<uint16_t>(para(ctx, INI_PARA_ZSC_SEQNO)));
    if (ts == nullptr || ts->n_huge_path == 0)
        return 1;
    ts->huge_size_flag = 0;
    while (ts->hp_first != nullptr) {
        ctl_huge_path* hp = ts->hp_first;
        list_unlink(hp, ts->hp_first, ts->hp_last, ts->n_huge_path);
        ctl_huge_path_destory(hp, 0);
    }
    return 1;
}

// Tells whether a flag agrees with the tablespace, or supplies one when *flag_io is -1. The answer
// is 0 for a missing tablespace, a null flag_io or a mismatch.
int32_t ctl_check_huge_size_flag(void* ctx, ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                                 int32_t* flag_io)
{
    const ctl_ts* ts = ctl_find_ts_by_id_low(info, ts_id, node_seq);
    if (ts == nullptr || flag_io == nullptr)
        return 0;
    if (ts->n_huge_path > 0) {
        if (*flag_io == -1) {
            *flag_io = static_cast<int32_t>(ts->huge_size_flag);
            return 1;
        }
        // With a stored flag of 1, passing -1 has already returned 1 and set *flag_io to 1;
        // passing 1 answers 1 here, and passing 0 answers 0 and leaves *flag_io alone.
        return static_cast<uint32_t>(*flag_io) == ts->huge_size_flag ? 1 : 0;
    }
    // Without huge paths there is no stored flag to contradict, so any given value is accepted and
    // -1 is filled from the configuration as 0 or 1.
    if (*flag_io == -1)
        *flag_io = para(ctx, INI_PARA_DFS_INI) != 0 ? 1 : 0;
    return 1;
}

// The first directory decides the size of the path block: with one there is a single slot, already
// used; without, CTL_HTS_DIRS_MAX empty slots. Ids are not tested for duplicates, and find_hts
// returns the first match.
int32_t ctl_add_huge_table_space_low(ctl_info* info, uint16_t id, const char* name,
                                     const char* first_dir, uint32_t flag,
                                     const zqtime* create_time, const zqtime* modify_time,
                                     uint16_t dfs_attr1, uint32_t dfs_attr2)
{
    if (!fits(name, CTL_NAME_MAX) || !fits(first_dir, CTL_PATH_MAX))
        return CTL_CODE_NO_TS;
    auto* h = zeroed<ctl_hts>();
    if (h == nullptr)
        return CTL_CODE_NO_MEM;
    const bool with_dir = first_dir != nullptr;
    // The record is not linked yet, so on failure releasing it alone undoes everything.
    if (!ziz_ctlfile::hts_paths_alloc(h, with_dir ? 1 : CTL_HTS_DIRS_MAX)) {
        ctl_mem_free(h);
        return CTL_CODE_NO_MEM;
    }
    if (with_dir) {
        set_text(h->paths[0], first_dir, CTL_PATH_MAX);
        h->n_path = 1;
    }
    h->id = id;
    set_text(h->name, name, CTL_NAME_MAX);
    h->flag = flag;
    set_time(&h->create_time, create_time);
    set_time(&h->modify_time, modify_time);
    h->dfs_attr1 = dfs_attr1;
    h->dfs_attr2 = dfs_attr2;
    // Keeps the next id above the one just added: adding 7 when the next is 5 makes it 8, while
    // adding 3 leaves it at 5.
    if (id >= info->next_htsid)
        info->next_htsid = static_cast<uint16_t>(id + 1);
    insert_by_id(h, info->hts_first, info->hts_last, info->n_hts);
    return 0;
}

// A nonzero grow makes room for one more path; with 0 the path must fit into the slots already
// allocated. A refusal leaves the record unchanged.
int32_t ctl_add_hts_path(ctl_info* info, uint16_t hts_id, const char* dir, int32_t grow,
                         const zqtime* modify_time)
{
    ctl_hts* h = find_hts(info, hts_id);
    if (h == nullptr || dir == nullptr || !fits(dir, CTL_PATH_MAX))
        return CTL_CODE_NO_TS;
    // A directory already listed counts as success, without a new modification time. The
    // comparison is case-sensitive, unlike that of file paths.
    for (uint16_t i = 0; i < h->n_path; i++)
        if (strcmp(h->paths[i], dir) == 0)
            return 0;
    if (grow != 0) {
        // The slot count is 16 bits wide, so 65535 + 1 would turn into a request for 0 slots.
        if (h->n_path == UINT16_MAX)
            return CTL_CODE_NO_TS;
        // A scratch record receives the new block, so h keeps its old one intact if the allocation
        // fails. The block gets n_path + 1 slots whatever n_cap was: three used paths give four
        // slots.
        ctl_hts wider{};
        if (!ziz_ctlfile::hts_paths_alloc(&wider, static_cast<uint16_t>(h->n_path + 1)))
            return CTL_CODE_NO_MEM;
        for (uint16_t i = 0; i < h->n_path; i++)
            memcpy(wider.paths[i], h->paths[i], CTL_PATH_MAX + 1);
        // The old block may go once its texts are copied. The new one then belongs to h, and the
        // scratch record must not release it.
        ctl_mem_free(h->paths);
        h->paths = wider.paths;
        h->n_cap = wider.n_cap;
    } else if (h->n_path >= h->n_cap) {
        // The block is full: writing past it would corrupt memory.
        return CTL_CODE_NO_TS;
    }
    // n_path is both the count and the index of the first free slot, so the text is written before
    // the count goes up.
    set_text(h->paths[h->n_path], dir, CTL_PATH_MAX);
    h->n_path++;
    set_time(&h->modify_time, modify_time);
    return 0;
}

// Answers 1 when the main directory was created and 0 when it is null, not empty or could not be
// created. An existing empty folder goes on to os_dir_create_ex just as a missing one does.
int32_t ctl_path_create_for_hts(const char* hmain_dir, const char* dir2)
{
    if (hmain_dir == nullptr)
        return 0;
    // A folder that holds anything is someone's data: never deleted here.
    if (os_dir_is_exist(hmain_dir) != 0 && os_dir_is_empty(hmain_dir) == 0) {
        aq_fprintf_inner(stderr, "HMAIN path %s is invalid.\n", hmain_dir);
        elog_report_ex(ELOG_ERROR, "HMAIN path %s is not empty", hmain_dir);
        return 0;
    }
    if (os_dir_create_ex(hmain_dir) == 0) {
        aq_fprintf_inner(stderr, "HMAIN path %s is invalid.\n", hmain_dir);
        return 0;
    }
    if (dir2 != nullptr) {
        // The slash, the 11 characters of the file name and the zero take 13 bytes, so dir2 may
        // have up to 2 * CTL_PATH_MAX + 3 characters before snprintf cuts the text.
        char tmp[CTL_PATH_MAX * 2 + 16];
        snprintf(tmp, sizeof tmp, "%s%s%s", dir2, "/", "zqhfsdw.tmp");
        if (os_file_is_exist(tmp) != 0)
            os_file_delete(tmp);
    }
    return 1;
}

uint32_t ctl_read_next_tsid(void* ctx)
{
    // A stored 0x7fff is reported as UINT32_MAX; other values are returned as they are.
    return read_word(ctx, [](const ctl_info* info) -> uint32_t {
        return info->next_tsid == 0x7fff ? UINT32_MAX : info->next_tsid;
    });
}

// Finds a gap in the ascending list, first from the remembered start and then from the lowest free
// id. The answer TS_MAX_ID + 1 means none, as it also does when INI_PARA_ZSC_NODE is above 1. The
// remembered start in global_ctl_sys changes, but info does not.
uint16_t ctl_get_next_tsid_with_check(void* ctx, ctl_info* info)
{
    const uint32_t max = para(ctx, INI_PARA_TS_MAX_ID);
    const uint16_t none = static_cast<uint16_t>(max + 1);
    if (para(ctx, INI_PARA_ZSC_NODE) > 1)
        return none;
    for (int round = 0; round < 2; round++) {
        uint32_t cand = round == 0 ? global_ctl_sys.next_tsid : CTL_FIRST_FREE_TSID;
        for (const ctl_ts* ts = info != nullptr ? info->ts_first : nullptr; ts != nullptr;
             ts = ts->next) {
            // With ids 4, 5, 7 and a start of 4, cand goes to 5, then 6, and the 7 ends the
            // search: 6 is free. Smaller ids, and further entries of an id already passed, match
            // neither test and are skipped.
            if (ts->id == cand)
                cand++;
            else if (ts->id > cand)
                break;
        }
        // Beyond TS_MAX_ID no id is free, even below a node's tablespace id.
        if (cand <= max) {
            global_ctl_sys.next_tsid = static_cast<uint16_t>(cand + 1);
            return static_cast<uint16_t>(cand);
        }
        // Ids freed below the remembered start are found by beginning again at the bottom, in the
        // second round or in the next call.
        global_ctl_sys.next_tsid = CTL_FIRST_FREE_TSID;
    }
    return none;
}

// Hands out the stored counter while it is within TS_MAX_ID, and afterwards searches for gaps. *id
// is written on success alone.
int32_t ctl_get_next_tsid(void* ctx, uint16_t* id)
{
    ctl_info* info = nullptr;
    const int32_t rc = ctl_info_get_low(ctx, &info, 0);
    if (rc != 0)
        return rc;
    const uint32_t max = para(ctx, INI_PARA_TS_MAX_ID);
    uint32_t answer;
    // With a maximum of 100 and a counter of 100, the answer is 100 and 101 is stored; the next
    // call then takes the search. The raised counter is flushed at once, so that a later read of
    // the file does not offer the same id again.
    if (info->next_tsid <= max) {
        answer = info->next_tsid;
        info->next_tsid = static_cast<uint16_t>(answer + 1);
        ctl_info_flush(ctx, info);
    } else {
        answer = ctl_get_next_tsid_with_check(ctx, info);
    }
    ctl_info_destory(info);
    // Catches the search's "none", which is max + 1, as well as a stored counter below the first
    // id open for use.
    if (answer < CTL_FIRST_FREE_TSID || answer > max)
        return CTL_CODE_NO_TS;
    *id = static_cast<uint16_t>(answer);
    return 0;
}

// Makes sure the counter will not hand out an id chosen elsewhere. A lower id that is still free
// gives 0 and changes nothing; a lower one in use gives CTL_CODE_DUP_TS.
int32_t ctl_adjust_next_tsid(void* ctx, uint16_t id)
{
    ctl_info* info = nullptr;
    const int32_t rc = ctl_info_get_low(ctx, &info, 0);
    if (rc != 0)
        return rc;
    int32_t result = 0;
    // Id 9 with a counter of 7 stores 10. Equality must count too, since the counter itself is the
    // next id to be given out.
    if (id >= info->next_tsid) {
        info->next_tsid = static_cast<uint16_t>(id + 1);
        ctl_info_flush(ctx, info);
    } else if (ctl_find_ts_by_id(info, id) != nullptr) {
        elog_report_ex(ELOG_WARNING, "ctl_adjust_next_tsid, tsid=%d is already exist, cur_next_id:%d.",
                       id, info->next_tsid);
        result = CTL_CODE_DUP_TS;
    }
    ctl_info_destory(info);
    return result;
}

uint32_t ctl_get_svr_mode(void* ctx)
{
    return read_word(ctx, [](const ctl_info* i) { return i->svr_mode; });
}

uint32_t ctl_get_hpc_node(void* ctx)
{
    return read_word(ctx, [](const ctl_info* i) { return i->hpc_node; });
}

uint32_t ctl_get_sguid(void* ctx)
{
    return read_word(ctx, [](const ctl_info* i) { return i->sguid; });
}

uint32_t ctl_get_oguid(void* ctx)
{
    return read_word(ctx, [](const ctl_info* i) { return i->oguid; });
}

uint32_t ctl_get_n_copy(void* ctx)
{
    return read_word(ctx, [](const ctl_info* i) { return static_cast<uint32_t>(i->n_copy); });
}

// The setters write the file back even when the value is the same as before, and return 0.
int32_t ctl_set_svr_mode(void* ctx, uint32_t v)
{
    return with_file(ctx, [v](ctl_info* i, bool* flush) { i->svr_mode = v; *flush = true; return 0; });
}

int32_t ctl_set_hpc_node(void* ctx, uint32_t v)
{
    return with_file(ctx, [v](ctl_info* i, bool* flush) { i->hpc_node = v; *flush = true; return 0; });
}

int32_t ctl_set_oguid(void* ctx, uint32_t v)
{
    return with_file(ctx, [v](ctl_info* i, bool* flush) { i->oguid = v; *flush = true; return 0; });
}

// Asks the control file's records, not the disk. Case is ignored, and a null path answers 0.
int32_t ctl_file_exist(void* ctx, const char* path)
{
    return static_cast<int32_t>(
        read_word(ctx, [path](const ctl_info* i) -> uint32_t {
            return ziz_ctlfile::any_file_has_path(i, path) ? 1 : 0;
        }));
}

// ts_id is the outside form and is mapped. An unknown one gives CTL_CODE_NO_TS_STATE without
// writing the file.
int32_t ctl_update_ts_state(void* ctx, uint16_t ts_id, uint16_t state, const zqtime* modify_time)
{
    return with_file(ctx, [&](ctl_info* i, bool* flush) {
        ctl_ts* ts = ctl_find_ts_by_id(i, ts_id);
        if (ts == nullptr)
            return CTL_CODE_NO_TS_STATE;
        ts->state = state;
        set_time(&ts->modify_time, modify_time);
        *flush = true;
        return 0;
    });
}

int32_t ctl_rename_file_name_low(void* ctx, uint16_t ts_id, uint16_t node_seq, uint32_t file_id,
                                 const char* old_path, const char* new_path,
                                 const zqtime* modify_time)
{
    // Tested before the file is read, so a path that is too long costs no read and no flush.
    if (!fits(new_path, CTL_PATH_MAX))
        return CTL_CODE_NO_TS;
    return with_file(ctx, [&](ctl_info* i, bool* flush) {
        ctl_ts* ts = ctl_find_ts_by_id_low(i, ts_id, node_seq);
        if (ts == nullptr)
            return CTL_CODE_NO_FILE;
        // The low 16 bits decide: 0xFFFFFFFF and 0xFFFF both read as -1 and search by old_path.
        // With any other id old_path is ignored.
        ctl_fil* f = static_cast<int16_t>(file_id) == -1
                         ? ctl_find_file_by_name(i, ts_id, node_seq, old_path)
                         : ctl_ts_find_file_by_id_low(ts, file_id);
        if (f == nullptr)
            return CTL_CODE_NO_FILE;
        set_text(f->path, new_path, CTL_PATH_MAX);
        set_time(&f->modify_time, modify_time);
        set_time(&ts->modify_time, modify_time);
        *flush = true;
        return 0;
    });
}

int32_t ctl_rename_file_name(void* ctx, uint16_t ts_id, uint32_t file_id, const char* old_path,
                             const char* new_path, const zqtime* modify_time)
{
    return ctl_rename_file_name_low(ctx, ts_id, 0, file_id, old_path, new_path, modify_time);
}

// Removes the mirror path from the record and writes the file. Nothing in this step touches the
// mirror file on disk.
int32_t ctl_info_disable_mirror_file(void* ctx, uint16_t ts_id, uint32_t file_id,
                                     const zqtime* modify_time)
{
    return with_file(ctx, [&](ctl_info* i, bool* flush) {
        ctl_ts* ts = ctl_find_ts_by_id(i, ts_id);
        ctl_fil* f = ts != nullptr ? ctl_find_file_by_id(i, ts_id, file_id) : nullptr;
        // A file that is not found counts as done: the code is 0 and nothing is flushed.
        if (f == nullptr)
            return 0;
        f->mirror_path[0] = '\0';
        set_time(&f->modify_time, modify_time);
        // ts cannot be null here, because a file is looked up just when the tablespace was found.
        set_time(&ts->modify_time, modify_time);
        *flush = true;
        return 0;
    });
}

} // extern "C"
