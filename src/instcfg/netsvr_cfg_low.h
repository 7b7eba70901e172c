/* Inside the network-service modules: the process-wide record, the
   chains of its four lookup tables, freeing records, the name rule and
   the file text, shared by the reader and the exchange block. */
#ifndef ZIZ_INSTCFG_NETSVR_CFG_LOW_H
#define ZIZ_INSTCFG_NETSVR_CFG_LOW_H

#include <string>

#include "instcfg/netsvr_cfg.h"

extern nts_cfg_sys g_nts_cfg_sys;

namespace ziz_instcfg {

/* Names compare exactly when zq.ini's GLOBAL_STR_CASE_SENSITIVE is 1,
   without regard to case otherwise. */
bool netsvr_same_name(const char* a, const char* b);

/* A record is chained under its current key exactly when the key is set:
   take it out before changing the key, enter it again after. */
void netsvr_link_id(netsvr_cfg* server);
void netsvr_unlink_id(netsvr_cfg* server);
void netsvr_link_name(netsvr_cfg* server);
void netsvr_unlink_name(netsvr_cfg* server);
void netusr_link_id(netusr_cfg* user);
void netusr_unlink_id(netusr_cfg* user);
void netusr_link_name(netusr_cfg* user);
void netusr_unlink_name(netusr_cfg* user);

netsvr_cfg* netsvr_new(void);
netusr_cfg* netusr_new(void);
/* Out of the server list, both tables, and freed with its users. */
void netsvr_drop_listed(netsvr_cfg* server);
/* Out of both tables and freed with its users (NETCFG and self). */
void netsvr_drop_unlisted(netsvr_cfg* server);
/* Out of its server's list and both tables, and freed. */
void netusr_drop(netsvr_cfg* server, netusr_cfg* user);
void netsvr_list_append(netsvr_cfg* server);
void netsvr_users_append(netsvr_cfg* server, netusr_cfg* user);

/* The text netsvr_cfg_sys_write_to_file writes. */
std::string netsvr_file_text(const nts_cfg_sys* record);

} // namespace ziz_instcfg

#endif
