/* The DFS configuration file zqdfs.ini: up to three storage nodes of the
   distributed file service with the service settings, read into one
   process-wide record, with a default node when none is configured, and
   packed into the byte form that a host passes to other processes. */
#ifndef ZIZ_INSTCFG_DFS_CFG_H
#define ZIZ_INSTCFG_DFS_CFG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DFS_CFG_MAX_NODES 3
#define DFS_CFG_HOST_MAX 64
/* The longest packed form: the fixed part and three nodes of full hosts. */
#define DFS_CFG_PACK_MAX (22 + DFS_CFG_MAX_NODES * (DFS_CFG_HOST_MAX + 3))

typedef struct dfs_cfg_sys {
    uint16_t copy_num;
    uint32_t trace;
    uint32_t hb_interval;
    uint32_t switch_times;
    uint32_t switch_interval;
    uint32_t read_copy_num;
    uint16_t n_node;
    char hosts[DFS_CFG_MAX_NODES][DFS_CFG_HOST_MAX + 1];
    uint16_t ports[DFS_CFG_MAX_NODES];
} dfs_cfg_sys;

dfs_cfg_sys* dfs_cfg_sys_get(void);
int32_t dfs_cfg_sys_init(const char* path);
void dfs_cfg_sys_deinit(void);
int32_t dfs_node_create(dfs_cfg_sys* record, const char* name);
int32_t dfs_cfg_add_value(dfs_cfg_sys* record, const char* key, const char* value);
/* Packs into buffer's size bytes (DFS_CFG_PACK_MAX always suffice): the
   length, or 0 when no node is configured or the form does not fit
   (nothing written past size). */
uint32_t dfs_cfg_sys_pack(uint8_t* buffer, uint32_t size);
/* 0, or -6006 (nothing changed) for a form that is short, names more
   than three nodes or has a host without its NUL within 65 bytes. */
int32_t dfs_cfg_sys_unpack(const uint8_t* buffer, uint32_t length);

ZQ_END_DECLS

#endif
