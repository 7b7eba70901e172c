/* Parameters by name instead of number: the sizes, page geometry and record
   lengths, versions, the ZPC role, the MySQL strictness switches, monitor
   and plan-cache switches, redo parallelism, and the few derived words that
   the host sets beside them. Pure readers of the live record; none takes
   the parameter lock. */
#ifndef ZIZ_PARAMS_INI_GETTERS_H
#define ZIZ_PARAMS_INI_GETTERS_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

extern uint32_t db_version_ddl_lock;
extern uint32_t global_dbg_show_info[4];

uint32_t ini_mem_pool_size(void);
uint32_t ini_huge_buffer_size(void);
uint32_t ini_sys_buffer_size(void);
uint32_t ini_sys_buffer_size_upper(void);
uint32_t ini_sys_buffer_keep_size(void);
uint32_t ini_sys_buffer_recycle_size(void);
uint32_t ini_sys_buffer_rollseg_size(void);
uint32_t ini_temp_dbs(void);
char* ini_temp_path(void);
double ini_ckpt_flush_rate(void);
uint32_t ini_get_ckpt_flush_pages(void);
uint32_t ini_get_ckpt_interval(void);
uint32_t ini_get_global_version(void);
uint32_t ini_get_db_version(void);
uint32_t ini_get_pseg_version(void);
uint32_t ini_get_db_version_ddl_lock(void);
char* ini_get_instance_name(void);
uint32_t ini_get_instance_port(void);
uint32_t ini_get_max_data_len(void);
uint32_t ini_get_global_page_size(void);
uint32_t ini_get_global_page_tail_size(void);
uint16_t ini_get_global_extent_size(void);
uint16_t ini_get_global_log_page_size(void);
uint64_t ini_get_cur_time(void);
uint32_t ini_get_timer_flag(void);
uint32_t ini_get_svr_log_switch_count(void);
char* ini_get_svr_log_name(void);
uint32_t ini_commit_batch_get(void);
uint32_t ini_commit_batch_timeout_get(void);
uint32_t ini_get_compatible_mode(void);
uint32_t ini_get_zpc_mode(void);
uint32_t ini_get_zpc_magic(void);
uint32_t ini_get_zpc_tenancy(void);
uint32_t ini_get_zpc_log_interval(void);
uint32_t is_raft_shadow(void);
void* ini_get_addr(void* ignored1, void* ignored2, uint32_t number);
uint32_t ini_get_test_mode(void);

void ini_set_global_page_size(uint32_t size);
void ini_set_zpc_magic(uint32_t magic);
void ini_set_db_version_ddl_lock(uint32_t flag);
double ini_ckpt_flush_rate_set(double rate);
int32_t ini_set_global_dbg_show_info(void* ctx, uint32_t type, uint32_t value);
uint32_t ini_get_global_dbg_show_info(uint32_t type);

uint32_t ini_max_data_len_calc(void);
uint32_t ini_get_max_innr_data_len(void);
uint32_t ini_get_page_free_size(void);
uint32_t ini_get_max_rec_len(void);
uint32_t ini_get_def_page_tail_size(uint32_t page, uint32_t chksum_policy, uint32_t hash_size);
uint32_t ini_calc_page_tail_size(uint32_t base);
uint32_t ini_get_ckpt_rlog_size(void);
uint32_t ini_get_ckpt_dirty_pages(void);
char* ini_get_instance_addr(void);
void ini_get_global_version_str(char* dst, uint32_t len);
uint32_t ini_get_log_in_show_debug(uint32_t mask);
uint32_t ini_get_zpc_mode_by_name(const char* text);
uint32_t ini_get_external_cipher_id_for_backup(void* ctx);
uint32_t ini_get_external_hash_id_for_backup(void* ctx);
uint32_t ini_get_real_redos_parallel_num(void* ctx);
uint32_t ini_get_real_redos_recv_pll_num(void* ctx);
uint32_t ini_get_max_redos_parallel_num(void* ctx);
uint32_t ini_get_real_redo_recv_pll_num(void* ctx);
uint32_t ini_rlog_write_timeout_get(void* ctx);
uint32_t ini_calc_suspend_time(void* ctx, int32_t flag);
uint32_t ini_max_scan_pages_get(void* ctx, uint32_t pages, uint32_t ignored, int32_t flag);
uint32_t ini_get_sql_pln_str_val(void* ctx, ini_info* sess_ini);
uint32_t ini_mbstr_get_incmp_flag(void* ctx);
uint32_t ini_mbstr_get_incmp_flag_low(void* ctx);

int32_t ini_is_mysql_fault_tolerant(void* ctx);
int32_t ini_is_mysql_fault_tolerant_tenant(void* ctx);
int32_t ini_is_mysql_illegal_varchar_cast_digit(void);
int32_t ini_is_mysql_div_zero(void);
int32_t ini_is_mysql_cast_char_compatible(void);
int32_t ini_is_mysql_cast_charn_compatible(void);
int32_t ini_enable_oracle_date_fmt(void);
int32_t ini_enable_monitor_time(void);
int32_t ini_enable_monitor_bp(void);
int32_t ini_enable_monitor_sql_exec(ini_info* sess_ini);
int32_t ini_dyn_sql_can_cache(void);
int32_t ini_vpd_can_cache(void);
int32_t ini_enable_pln_presearch(void* ctx);
int32_t ini_is_hp_ddl_lock_mode(void* ctx);
int32_t ini_parallel_policy_need_adjust(void);
int32_t is_new_lpq(uint32_t policy);
int32_t ini_is_xbox(uint32_t number);
int32_t ini_is_zqinit_option_ini(uint32_t number);
int32_t ini_is_necessary_for_zsc(void* ctx, uint32_t number);

int32_t is_zpc_sys(void);
int32_t is_zpc_mp(void);
int32_t is_zpc_bp(void);
int32_t is_zpc_sp(void);
int32_t is_zpc_bs(void);
int32_t is_zpc_bp_or_mp(void);
int32_t is_zpc_mp_or_bs(void);
int32_t is_zpc_bp_or_bs(void);
int32_t is_zpc_sp_or_mp(void);
int32_t is_zpc_sp_or_bs(void);
int32_t is_zpc_sp_or_bp(void);
int32_t is_zpc_bp_or_mp_or_bs(void);
int32_t is_zpc_sp_or_mp_or_bs(void);

/* The copy information of the service key file's storage, for the host. */
typedef struct ini_key_copy_info {
    int16_t n_copy;
    uint8_t flag;
} ini_key_copy_info;

/* The key files under SYSTEM_PATH: 1 and *len the bytes read, 0 on any
   failure (nothing pushed). The service key file is read whole; of the
   external cipher file the body of the length at byte 1024. */
int32_t ini_get_dbctrl_svr_key_file_cipher(void* ctx, uint8_t* buf, uint32_t* len,
                                           ini_key_copy_info* copy_info, uint8_t copy_no);
int32_t ini_get_dbctrl_svr_key_external_cipher(void* ctx, uint8_t* buf, uint32_t* len);

void sys_debug_assert_fault_ex(void* ctx, const char* text, int32_t code, uint32_t level);

/* 1 when the stack has grown by the worker stack limit or more since base,
   an address the worker took when its work began. */
int32_t ini_check_work_thrd_stack_overflow(const void* base);

ZQ_END_DECLS

#endif
