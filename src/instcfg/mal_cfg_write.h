/* Writing zqmal.ini from the MAL record, and the online changes of the
   record: one configuration claims it at a time, sites are added with
   every check, four site keys change with roll-back. Every change that
   passes rewrites the file; one whose rewrite fails is undone. */
#ifndef ZIZ_INSTCFG_MAL_CFG_WRITE_H
#define ZIZ_INSTCFG_MAL_CFG_WRITE_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "instcfg/mal_cfg.h"

ZQ_BEGIN_DECLS

/* Appends the site's section to the text in buffer, which holds size
   bytes: 0, or -523 with the text unchanged when it does not fit. */
int32_t mal_cfg_to_buf(char* buffer, uint32_t size, mal_cfg* site);
int32_t mal_cfg_write_to_file(const char* folder);
int32_t mal_cfg_write_to_file_with_name(const char* path);

int32_t mal_cfg_try_config(int32_t code);
int32_t mal_cfg_reset_config(int32_t code);
int32_t mal_cfg_in_config_low(int32_t code);
int32_t mal_cfg_in_config(void);
int32_t mal_cfg_mal_check_name(char* name);

int32_t mal_cfg_sys_add(void* ctx, const char* mal_name, const char* inst_name, const char* mal_host,
                        uint32_t mal_port, const char* inst_host, uint32_t inst_port, const char* folder,
                        uint32_t dw_port, uint32_t link_magic, uint32_t inst_dw_port, char* err_buf);
int32_t mal_cfg_sys_add_low(void* ctx, const char* mal_name, const char* inst_name, const char* mal_host,
                            uint32_t mal_port, const char* inst_host, uint32_t inst_port,
                            const char* folder, uint32_t dw_port, uint32_t link_magic,
                            uint32_t inst_dw_port, int32_t code, int32_t write, char* err_buf);
int32_t mal_cfg_set_by_index_int(void* ctx, mal_cfg* site, uint32_t index, uint32_t value, int32_t mode,
                                 uint32_t* old_value);
int32_t mal_cfg_set_by_index_str(void* ctx, mal_cfg* site, uint32_t index, const char* text, int32_t mode,
                                 char* old_text);
int32_t mal_cfg_modify_int(void* ctx, const char* inst_name, uint32_t index, uint32_t value);
int32_t mal_cfg_modify_str(void* ctx, const char* inst_name, uint32_t index, const char* text);

int32_t mal_cfg_sys_init_ex(void* ctx);
int32_t mal_cfg_sys_add_ex(const char* mal_name, const char* inst_name, const char* mal_host,
                           uint16_t mal_port);
int32_t mal_cfg_sys_del(const char* mal_name, const char* inst_name, const char* folder);
/* The global settings under the lock; the texts need 257 and 65 bytes. */
void mal_cfg_sys_info_get(uint32_t* check_interval, uint32_t* conn_fail_interval, uint32_t* compress_level,
                          uint32_t* buf_size, uint32_t* sys_buf_size, uint32_t* vpool_size,
                          uint32_t* combin_buf_size, uint32_t* send_threshold, char* temp_path,
                          uint32_t* check_timeout, char* check_ip, uint32_t* send_threshold2,
                          uint32_t* leak_check, uint32_t* login_timeout, uint32_t* combin_buf_size2,
                          uint8_t* message_check, uint32_t* msg_encrypt, uint32_t* use_rdma);

ZQ_END_DECLS

#endif
