/* The copy of the parameters a virtual machine reads on its hot paths,
   filled when the machine is set up for a session, changed by a
   statement's hints with the previous values recorded for the way back,
   and kept consistent; the count of system-parameter changes tells a
   machine that its copy is stale. The host owns the machine around it. */
#ifndef ZIZ_PARAMS_INI_VM_H
#define ZIZ_PARAMS_INI_VM_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* One field per parameter, named after it, in the width execution reads. */
typedef struct vm_ini {
    uint32_t str_like_ignore_match_end_space;
    uint32_t bdta_size;
    uint32_t max_scan_pages;
    uint32_t max_sql_level;
    uint32_t hj_buf_size;
    uint32_t hj_blk_size;
    uint32_t hj_buf_global_size;
    uint32_t hagr_buf_size;
    uint32_t hagr_blk_size;
    uint32_t hagr_buf_global_size;
    uint32_t hagr_hash_size;
    uint32_t join_hash_size;
    uint32_t one_group_size;
    uint32_t use_dhash_flag;
    uint32_t dhash3_max_conflict;
    uint32_t dhash3_size_extend_factor;
    uint32_t sort_buf_size;
    uint32_t cnntb_max_level;
    uint32_t cte_maxrecursion;
    uint32_t global_extent_size;
    uint8_t mpp_ini;
    uint8_t fast_release_slock;
    uint8_t enable_monitor;
    uint8_t enable_audit;
    uint8_t enable_spacelimit_check;
    uint8_t length_in_char;
    uint8_t global_str_case_sensitive;
    uint8_t mal_ini;
    uint8_t enable_strict_check;
    uint8_t enable_page_check;
    uint8_t enable_obj_reuse;
    uint8_t compatible_mode;
    uint8_t str_null_ops_compatible;
    uint8_t mpp_op_jump;
    uint8_t phf_ntts_opt;
    uint8_t count_64bit;
    uint8_t enable_ecs_msg_check;
    uint8_t zsc_tablespace_balance;
    uint8_t lob_mvcc;
    uint8_t enable_blob_cmp_flag;
    uint8_t enhance_bind_peeking;
    uint8_t enable_tmp_tab_rollback;
    uint8_t order_by_nulls_flag;
    uint8_t enable_fast_refcursor;
    uint8_t trx_view_policy;
    uint8_t pad1[3];
    uint32_t monitor_sql_exec;
    uint32_t mtab_mem_size;
    uint32_t ftab_mem_size;
    uint32_t mmt_size;
    uint32_t mmt_flag;
    uint32_t multi_page_get_num;
    uint32_t preload_scan_num;
    uint32_t preload_extent_num;
    uint32_t global_page_size;
    uint32_t global_page_tail_pos;
    uint32_t idle_disk_threshold;
    uint32_t idle_mem_threshold;
    uint32_t global_log_page_size;
    uint32_t global_charset;
    uint32_t first_rows;
    uint32_t task_threads;
    uint32_t ddl_wait_time;
    uint32_t ddl_auto_commit;
    uint32_t sess_check_interval;
    uint32_t cti_hash_size;
    uint32_t cti_hash_buf_size;
    uint32_t cti_score_mode;
    uint32_t hagr_distinct_hash_table_size;
    uint32_t cnntb_hash_table_size;
    uint32_t enable_table_exp_ref_flag;
    uint32_t speed_semi_join_plan;
    uint32_t determin_cache_size;
    uint32_t mpp_motion_sync;
    uint32_t enable_encrypt;
    uint32_t huge_acid;
    uint32_t monitor_index_flag;
    uint32_t del_hp_opt_flag;
    uint32_t hash_join_loop_times;
    uint32_t enable_monitor_zqsql;
    uint32_t zqsql_exec_threshold;
    uint32_t ap_parallel_degree;
    uint32_t cnntb_opt_flag;
    uint32_t large_mem_threshold;
    uint32_t sort_flag;
    uint32_t sort_buf_global_size;
    uint32_t sort_blk_size;
    uint32_t sort_adaptive_flag;
    uint32_t sql_safe_update_rows;
    uint32_t timeout;
    uint32_t slct_err_process_flag;
    uint32_t vm_stack_validate;
    uint32_t parallel_policy;
    uint32_t enable_nest_loop_join_cache;
    uint32_t pad2;
    double undo_retention;
    uint32_t select_lock_mode;
    uint32_t hash_pll_opt_flag;
    uint32_t trunc_check_mode;
    uint32_t like_pattern_num;
    uint32_t small_table_threshold;
    uint32_t plan_op_flag;
    uint32_t hash_opt_flag;
    uint32_t top_order_opt_flag;
    uint32_t invocation_opt_flag;
    uint32_t ptx_rollback;
    uint32_t stat_opt_flag;
    uint32_t index_fins_flag;
    uint32_t hp_ddl_lock_mode;
    uint32_t odci_def_fetch_num;
    uint32_t rlog_llog_compress;
    uint32_t query_info_bits;
    uint32_t sort_buf_single_size;
    uint32_t hybrid_batch_num;
    uint32_t bf_size;
    uint32_t bf_opt_flag;
    uint32_t stat_all;
    uint32_t ins_mode;
    uint32_t group_opt_flag;
    uint32_t dist_opt_flag;
    uint32_t dist_batch_num;
    uint32_t dprtsk_parallel_num;
    uint32_t no_use_0;
    uint32_t pad3;
} vm_ini;

/* The part of the host's virtual machine that this code fills. */
typedef struct vm_para_hold {
    vm_ini ini;
    uint64_t sysini_ver;
} vm_para_hold;

/* A statement's hint, and the same node in the list of previous values. */
typedef struct vm_hint {
    uint64_t number; /* the low 32 bits are used */
    uint64_t value;  /* a u32 value */
    struct vm_hint* prev;
    struct vm_hint* next;
} vm_hint;

typedef struct vm_hint_lst {
    uint32_t count;
    vm_hint* first;
    vm_hint* last;
} vm_hint_lst;

extern volatile uint64_t global_vm_sysini_ver;

void ini_init_vm_para_value(void* ctx, ini_info* sess_ini, vm_para_hold* vm, uint32_t kind);
void ini_init_vm_sess_ini(ini_info* sess_ini, vm_para_hold* vm);
void ini_init_vm_sys_ini(void* ctx, vm_para_hold* vm);
void ini_init_vm_special_ini(void* ctx, vm_para_hold* vm, uint32_t kind);
void ini_set_vm_ini_value(vm_ini* vm, uint32_t number, uint32_t value, double real_value);
int32_t ini_is_vm_ini(uint32_t number);
int32_t ini_is_vm_hint(uint32_t number);
void ini_set_vm_ini_hint_value(vm_ini* vm, uint32_t number, uint32_t value, uint32_t* old);
void ini_set_vm_ini_value_from_hint_lst_with_set_org(void* ctx, vm_para_hold* vm,
                                                     rt_memobj* memobj, vm_hint_lst* hints,
                                                     vm_hint_lst* previous, int32_t remove);
void ini_adjust_vm_para_value(vm_ini* vm);
uint64_t ini_inc_global_vm_sysini_ver(void);
uint64_t ini_get_global_vm_sysini_ver(void);

/* PARALLEL_POLICY as an environment sees it: its virtual machine's copy,
   else its session's record, else the value by number. */
uint32_t ini_get_parallel_policy_by_env(void* env);
int32_t is_new_lpq_by_env(void* env);
/* 1 when transactions of the environment are validated in parallel. */
int32_t is_trx_pll_validate_by_env(void* ctx);

ZQ_END_DECLS

#endif
