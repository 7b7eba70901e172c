/* The temporary control file over the shared list reader and writer: a
   missing file is passed over without a read attempt, and a write that
   reaches no path stops the process even when the list is empty. */
#include "ctlfile/ctl_temp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/event_log.h"
#include "base/halt.h"
#include "base/ini_para_no.h"
#include "base/path.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_store.h"
#include "params/ini_info.h"

namespace {

constexpr size_t kZscPathBuf = CTL_PATH_MAX + 1;

} // namespace

extern "C" {

// A successful call returns with the lock of the temporary list still held, so the caller must
// pass the record to temp_ctl_info_destory, which is what releases it.
int32_t temp_ctl_info_get_low(void* ctx, ctl_info** out, int32_t halt_flag)
{
    return ziz_ctlfile::list_get(ctx, &global_temp_ctl_sys, out, halt_flag, true);
}

int32_t temp_ctl_info_get(void* ctx, ctl_info** out)
{
    return ziz_ctlfile::list_get_retry(ctx, &global_temp_ctl_sys, out, true,
        "temp_ctl_info_get failed! check if zqtemp.ctl is exist? check zqserver user has privilege to access zqtemp.ctl?");
}

int32_t temp_ctl_info_flush_low(void* ctx, const ctl_info* info)
{
    uint32_t written = 0;
    const int32_t code = ziz_ctlfile::list_flush(ctx, &global_temp_ctl_sys, info, &written);
    // Partial success counts as success: with two paths and one failed write, written is 1 and the
    // answer is 0. The code from list_flush is used only for the stop.
    if (written == 0)
        zq_sys_halt("temp_ctl_info_flush_low failed!", code);
    return 0;
}

void temp_ctl_info_destory(ctl_info* info)
{
    // A null record stands for a get that failed, and list_get has already released the lock then,
    // so leaving it again here would unbalance it.
    if (info == nullptr)
        return;
    ctl_info_destory_low(info);
    temp_ctl_sys_exit();
}

int32_t temp_ctl_add_file_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                              uint32_t file_id, const char* path, const char* mirror_path,
                              uint32_t attr_a, uint32_t attr_b, uint32_t attr_c,
                              const zqtime* create_time, const zqtime* modify_time,
                              uint32_t attr_d, uint32_t attr_e)
{
    const int32_t rc = ctl_add_file_low(info, ts_id, node_seq, file_id, path, mirror_path, attr_a,
                                        attr_b, attr_c, create_time, modify_time, attr_d);
    // The new file is the last one of its tablespace, so the extra word goes to fil_last. This
    // works only straight after a successful add.
    if (rc == 0)
        ctl_find_ts_by_id_low(info, ts_id, node_seq)->fil_last->attr_e = attr_e;
    return rc;
}

int32_t temp_ctl_file_exist(const char* path, const ctl_info* info)
{
    return ziz_ctlfile::any_file_has_path(info, path) ? 1 : 0;
}

// With directory "/data" and node 2 the path becomes "/data/zqtemp2.ctl". One bad path does not
// stop the loop, and rc keeps the last failure.
int32_t temp_ctl_path_adjust_for_zsc(void* ctx)
{
    const int32_t node = static_cast<int32_t>(ini_get_value2(ctx, INI_PARA_ZSC_SEQNO));
    int32_t rc = 0;
    temp_ctl_sys_enter();
    for (ctl_path_node* n = global_temp_ctl_sys.first; n != nullptr; n = n->next) {
        char dir[ZQ_PATH_BUF_LEN];
        utl_cut_path_filename(n->path, dir);
        char* adjusted = static_cast<char*>(malloc(kZscPathBuf));
        if (adjusted == nullptr) {
            rc = CTL_CODE_NO_MEM;
            continue;
        }
        const int len = snprintf(adjusted, kZscPathBuf, "%s%szqtemp%d.ctl", dir, "/", node);
        // snprintf answers the length it wanted, without the terminator, so a length equal to the
        // buffer size is already cut short.
        if (len < 0 || static_cast<size_t>(len) >= kZscPathBuf) {
            elog_report_ex(ELOG_ERROR, "path of temporary control file %s is too long", dir);
            free(adjusted);
            rc = CTL_CODE_PATH_TOO_LONG;
            continue;
        }
        // The old path is freed only once its replacement is complete, so a failed entry keeps a
        // usable path.
        free(n->path);
        n->path = adjusted;
    }
    temp_ctl_sys_exit();
    return rc;
}

} // extern "C"
