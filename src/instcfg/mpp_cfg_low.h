/* Inside the MPP configuration's modules: the process-wide record, the
   control file's image, the OK list that the hash-map changes hand
   buckets to, and the reader's and start-up entries of the file tables. */
#ifndef ZIZ_INSTCFG_MPP_CFG_LOW_H
#define ZIZ_INSTCFG_MPP_CFG_LOW_H

#include <stdint.h>

#include <string>

#include "instcfg/mpp_cfg.h"

extern mpp_cfg_sys g_mpp_cfg_sys;

namespace ziz_instcfg {

/* Whether the slot holds a site. */
inline bool mpp_slot_used(const mpp_cfg& s) { return s.ep_seqno != MPP_CFG_NO_SITE; }

/* The slot of a site number, none for a number outside the slots. */
mpp_cfg* mpp_slot(mpp_cfg_sys* record, uint32_t seqno);

/* The control file's bytes for a record: 0, or -902 when the used slots
   do not match the site count or the payload would not fit 16 bits. */
int32_t mpp_ctl_image(const mpp_cfg_sys* record, std::string* image);

/* The payload length of a record with these counts. */
inline uint32_t mpp_ctl_payload(uint32_t n_err, uint32_t n_site)
{
    return 2 * n_err + MPP_CTL_EP_SIZE * n_site + 2 * 2 * MPP_CFG_HASH_SIZE;
}

/* The entries of the order list whose EP is not an error site; at most
   MPP_CFG_MAX_SITES. */
uint16_t mpp_ok_list(const mpp_cfg_sys* record, uint16_t* list);

/* The folder that a zq.ini parameter names, "/" and the file name, or the
   name alone when the parameter is empty; false when the path would pass
   256 characters (never cut to another file's name). The buffer holds
   257 bytes. */
bool mpp_file_path(uint32_t folder_para, const char* name, char* buffer);

/* True when no thread holds the record's lock (tried, then dropped). */
bool mpp_lock_is_free(void);

/* The text mpp_cfg_write_to_file writes. */
std::string mpp_ini_text(const mpp_cfg_sys* record);

} // namespace ziz_instcfg

#endif
