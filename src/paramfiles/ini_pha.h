/* The flat block of parameter values the host compiles statements with:
   filled once per session or statement from a parameter record laid out
   like the process-wide one, with some values taken live, the cost
   factors as reals and a few words derived; then cleared of the optimizer
   switches that the ZPC and the new in-instance parallel modes lack. */
#ifndef ZIZ_PARAMFILES_INI_PHA_H
#define ZIZ_PARAMFILES_INI_PHA_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

/* Lays out one block of plain numbers, pha_para, which two functions work on in turn:
   ini_init_pha_para_value fills it from an ini_info record, then ini_reset_pha_ini_for_zpc turns
   switches off in it. The block holds no pointers, so it owns nothing and can be copied as bytes.
   The host finds each value by its position, which makes the order, width and padding of the
   fields part of the contract: adding, moving or widening one shifts what follows. The second
   function gets the block alone, so it has to run after the fill. */
ZQ_BEGIN_DECLS

/* Fields in the host's order; the comment gives each field's place. The
   words named host_word_* belong to the host and are never written. */
typedef struct pha_para {
    /* The place in each comment counts members and is no byte offset. The first 72 are 32-bit
       words on bytes 0 to 287, so place n among them starts at (n - 1) * 4: optimizer_version,
       place 63, is at byte 248. From place 73 on, wider members break that formula. */
    uint32_t iso_ignore; /* 1 */
    uint32_t pwd_policy; /* 2 */
    uint32_t pk_with_cluster; /* 3 */
    uint32_t drop_cascade_view; /* 4 */
    uint32_t join_method; /* 5 */
    uint32_t compress_mode; /* 6 */
    uint32_t max_opt_n_tables; /* 7 */
    uint32_t max_n_grp_push_down; /* 8 */
    uint32_t mpp_index_join_opt_flag; /* 9 */
    uint32_t mpp_nli_opt_flag; /* 10 */
    uint32_t mpp_ini; /* 11 */
    uint32_t ctab_sel_with_cons; /* 12 */
    uint32_t global_page_size; /* 13 */
    uint32_t global_extent_size; /* 14 */
    uint32_t audit_switch; /* 15 */
    uint32_t global_env_label; /* 16 */
    uint32_t isolation_level; /* 17 */
    uint32_t enable_dist_view_update; /* 18 */
    uint32_t global_str_case_sensitive; /* 19 */
    uint32_t batch_param_opt; /* 20 */
    uint32_t enable_fast_update; /* 21 */
    uint32_t llog_ini; /* 22 */
    uint32_t olap_flag; /* 23 */
    uint32_t ddl_auto_commit; /* 24 */
    uint32_t backslash_escape; /* 25 */
    uint32_t list_table; /* 26 */
    uint32_t list_table_branch; /* 27 */
    uint32_t list_table_non_branch; /* 28 */
    uint32_t arg_varchar_adjust; /* 29 */
    uint32_t arg_decimal_adjust; /* 30 */
    uint32_t enable_monitor; /* 31 */
    /* This word keeps whatever the host put there, as do those at places 111, 112, 204, 231 and
       242. Once the host has set them, clearing the block as a whole would lose them. They also
       hold the fields after them in position. */
    uint32_t host_word_32; /* 32 */
    uint32_t sql_trace_mask; /* 33 */
    uint32_t use_pln_pool; /* 34 */
    uint32_t enable_in_value_list_opt; /* 35 */
    uint32_t parallel_degree; /* 36 */
    uint32_t build_hash_base_cost; /* 37 */
    uint32_t cpu_cost_factor; /* 38 */
    uint32_t parallel_mode_common_degree; /* 39 */
    uint32_t like_opt_flag; /* 40 */
    uint32_t filter_push_down; /* 41 */
    uint32_t use_mclct; /* 42 */
    uint32_t mpp_op_jump; /* 43 */
    uint32_t phf_ntts_opt; /* 44 */
    uint32_t use_ftts; /* 45 */
    uint32_t multi_hash_dis_opt; /* 46 */
    uint32_t mpp_upd_del_opt; /* 47 */
    uint32_t mpp_dml_force_opt; /* 48 */
    uint32_t mpp_motion_sync; /* 49 */
    uint32_t enable_dist_in_subquery_opt; /* 50 */
    uint32_t use_forall_attr; /* 51 */
    uint32_t count_64bit; /* 52 */
    uint32_t use_hagr_flag; /* 53 */
    uint32_t dtable_pullup_flag; /* 54 */
    uint32_t view_pullup_flag; /* 55 */
    uint32_t view_pullup_max_tab; /* 56 */
    uint32_t hagr_parallel_opt_flag; /* 57 */
    uint32_t group_opt_flag; /* 58 */
    uint32_t from_opt_flag; /* 59 */
    uint32_t hagr_distinct_opt_flag; /* 60 */
    uint32_t outer_join_index_opt_flag; /* 61 */
    uint32_t star_transformation_enabled; /* 62 */
    uint32_t optimizer_version; /* 63 */
    uint32_t max_opt_n_or_bexps; /* 64 */
    uint32_t refed_exists_opt_flag; /* 65 */
    uint32_t refed_ops_subquery_opt_flag; /* 66 */
    uint32_t hash_pll_opt_flag; /* 67 */
    uint32_t partial_join_evaluation_flag; /* 68 */
    uint32_t motion_opt_flag; /* 69 */
    uint32_t use_fk_remove_tables_flag; /* 70 */
    uint32_t use_fj_remove_table_flag; /* 71 */
    uint32_t zpc_opt_flag; /* 72 */
    /* The first double lands on byte 288, a multiple of 8, because an even number of words, 72,
       comes before it. One word more or less above would need a padding word here to keep the
       8-byte alignment. */
    double sel_rate_equ; /* 73 */
    double sel_rate_single; /* 74 */
    uint32_t having_rate_factor; /* 75 */
    uint32_t inter_rate_factor; /* 76 */
    uint32_t ret_null_rate_factor; /* 77 */
    uint32_t nlij_amplify_factor; /* 78 */
    uint32_t cpu_speed; /* 79 */
    uint32_t n_runs; /* 80 */
    uint32_t mem_bandwidth; /* 81 */
    /* Seven words follow the two rates, on bytes 304 to 331, so this one at 332 brings the next
       double to 336. Where doubles are aligned to 8 bytes the compiler would leave the same gap
       unnamed; the name keeps it visible. It has no place number, so the places run on from 81 to
       82. */
    uint32_t pad1;
    /* Places 82 to 105 are 24 doubles in a row, bytes 336 to 527. A parameter kept as an integer
       must be converted when it is assigned to one of these; copying its four bytes would leave
       half of a real number. */
    double lpq_motion_factor; /* 82 */
    double mpp_motion_factor; /* 83 */
    double cost_rank_factor; /* 84 */
    double cost_parallel_factor; /* 85 */
    double base_scan_cpu; /* 86 */
    double base_seek_cpu; /* 87 */
    double base_lkup_cpu; /* 88 */
    double base_nlij_cpu; /* 89 */
    double base_hi_cpu; /* 90 */
    double base_mi_cpu; /* 91 */
    double base_nl_cpu; /* 92 */
    double base_flt_cpu; /* 93 */
    double base_sort_cpu; /* 94 */
    double scan_cpu; /* 95 */
    double seek_cpu; /* 96 */
    double lkup_cpu; /* 97 */
    double nlij_cpu; /* 98 */
    double hi_cpu; /* 99 */
    double hi_search_cpu; /* 100 */
    double mi_cpu; /* 101 */
    double nl_cpu; /* 102 */
    double flt_cpu; /* 103 */
    double large_sort_cpu; /* 104 */
    double small_sort_cpu; /* 105 */
    uint32_t mem_intense_degree; /* 106 */
    uint32_t join_st_opt_flag; /* 107 */
    uint32_t slct_opt_flag; /* 108 */
    uint32_t slct_err_process_flag; /* 109 */
    uint32_t bf_opt_flag; /* 110 */
    uint32_t host_word_111; /* 111 */
    uint32_t host_word_112; /* 112 */
    uint32_t mpp_hash_lr_rate; /* 113 */
    uint32_t lpq_hash_lr_rate; /* 114 */
    uint32_t use_htab; /* 115 */
    uint32_t sel_item_htab_flag; /* 116 */
    uint32_t or_cvt_htab_flag; /* 117 */
    uint32_t op_subq_cvt_in_flag; /* 118 */
    uint32_t enhanced_subq_merging; /* 119 */
    uint32_t case_when_cvt_ifun; /* 120 */
    uint32_t or_nbexp_cvt_case_when_flag; /* 121 */
    uint32_t nonconst_or_cvt_in_lst_flag; /* 122 */
    uint32_t autotrace_level; /* 123 */
    uint32_t opt_or_for_huge_table_flag; /* 124 */
    uint32_t order_by_nulls_flag; /* 125 */
    uint32_t subq_exp_cvt_flag; /* 126 */
    uint32_t subq_cvt_spl_flag; /* 127 */
    uint32_t use_refer_tab_only; /* 128 */
    uint32_t max_phc_be_num; /* 129 */
    uint32_t refed_subq_cross_flag; /* 130 */
    uint32_t outer_cvt_inner_pull_up_cond_flag; /* 131 */
    uint32_t alter_table_opt; /* 132 */
    uint32_t in_list_as_join_key; /* 133 */
    uint32_t outer_join_flating_flag; /* 134 */
    uint32_t top_order_opt_flag; /* 135 */
    uint32_t top_order_estimate_card; /* 136 */
    uint32_t place_group_by_flag; /* 137 */
    uint32_t sfun_push_down_flag; /* 138 */
    uint32_t single_htab_remove_flag; /* 139 */
    uint32_t top_dis_hash_flag; /* 140 */
    uint32_t dist_opt_flag; /* 141 */
    uint32_t enable_rq_to_nonref_spl; /* 142 */
    uint32_t enable_choose_by_estimate_flag; /* 143 */
    uint32_t optimizer_mode; /* 144 */
    uint32_t new_motion; /* 145 */
    uint32_t optimizer_max_perm; /* 146 */
    uint32_t nbexp_opt_flag; /* 147 */
    uint32_t hj_buf_size; /* 148 */
    uint32_t enable_index_filter; /* 149 */
    uint32_t optimizer_dynamic_sampling; /* 150 */
    uint32_t table_stat_flag; /* 151 */
    uint32_t nonrefed_subquery_as_const; /* 152 */
    uint32_t hash_cmp_opt_flag; /* 153 */
    uint32_t outer_opt_nlo_flag; /* 154 */
    uint32_t distinct_use_index_skip; /* 155 */
    uint32_t use_index_skip_scan; /* 156 */
    /* Places 106 to 156 are 51 words, bytes 528 to 731. The odd count leaves byte 732 to be filled
       before index_skip_scan_rate can start at 736. */
    uint32_t pad2;
    double index_skip_scan_rate; /* 157 */
    uint32_t speed_semi_join_plan; /* 158 */
    uint32_t complex_view_merging; /* 159 */
    uint32_t del_hp_opt_flag; /* 160 */
    uint32_t optimizer_or_nbexp; /* 161 */
    uint32_t npln_or_max_node; /* 162 */
    uint32_t optimizer_in_nbexp; /* 163 */
    uint32_t cnntb_opt_flag; /* 164 */
    uint32_t cte_opt_flag; /* 165 */
    uint32_t adaptive_npln_flag; /* 166 */
    uint32_t multi_upd_opt_flag; /* 167 */
    uint32_t multi_upd_max_col_num; /* 168 */
    uint32_t dblink_opt_flag; /* 169 */
    uint32_t dblink_col_extend; /* 170 */
    uint32_t rs_can_cache; /* 171 */
    uint32_t calc_as_decimal; /* 172 */
    uint32_t dec_calc_mode; /* 173 */
    /* These two 64-bit integers start at byte 808 without padding, since the 16 words at places
       158 to 173 are an even run after the double that ends at byte 743. */
    uint64_t zero_174; /* 174 */
    uint64_t zero_175; /* 175 */
    uint32_t hlsm_flag; /* 176 */
    uint32_t exclude_pkg_name; /* 177 */
    uint32_t unpivot_opt_flag; /* 178 */
    uint32_t invocation_opt_flag; /* 179 */
    uint32_t view_filter_merging; /* 180 */
    uint32_t enable_partition_wise_opt; /* 181 */
    uint32_t opt_mem_check; /* 182 */
    uint32_t enable_join_factorization; /* 183 */
    uint32_t enable_invisible_col; /* 184 */
    uint32_t push_subq; /* 185 */
    uint32_t optimizer_aggr_groupby_elim; /* 186 */
    uint32_t enhanced_bexp_trans_gen; /* 187 */
    uint32_t monitor_index_flag; /* 188 */
    uint32_t query_info_bits; /* 189 */
    uint32_t stat_all; /* 190 */
    uint32_t stat_opt_flag; /* 191 */
    uint32_t explain_show_factor; /* 192 */
    uint32_t error_compatible_flag; /* 193 */
    uint32_t hi_right_order_flag; /* 194 */
    uint32_t enable_nest_loop_join_cache; /* 195 */
    uint32_t enable_table_exp_ref_flag; /* 196 */
    uint32_t enable_inject_hint; /* 197 */
    uint32_t opt_cvt_var_cost_factor; /* 198 */
    uint32_t opt_max_adaptive_exec_times; /* 199 */
    uint32_t operation_new_motion; /* 200 */
    uint32_t spl_share_flag; /* 201 */
    uint32_t use_md_stat; /* 202 */
    uint32_t sql_safe_update_rows; /* 203 */
    uint32_t host_word_204; /* 204 */
    uint32_t ap_parallel_degree; /* 205 */
    uint32_t bexp_calc_st_flag; /* 206 */
    uint32_t trxid_uncovered; /* 207 */
    uint32_t and_cvt_or_bexp_max_num; /* 208 */
    uint32_t enable_blob_cmp_flag; /* 209 */
    uint32_t enable_rq_to_inv; /* 210 */
    uint32_t enable_adjust_nli_cost; /* 211 */
    uint32_t enable_adjust_dist_cost; /* 212 */
    uint32_t enable_seq_reuse; /* 213 */
    uint32_t enable_stat_imp; /* 214 */
    uint32_t nls_sort_type; /* 215 */
    uint32_t view_opt_flag; /* 216 */
    uint32_t exp_reuse_flag; /* 217 */
    uint32_t enhance_bind_peeking; /* 218 */
    uint32_t case_compatible_mode; /* 219 */
    uint32_t upd_qry_lock_mode; /* 220 */
    uint32_t auto_compile_flag; /* 221 */
    uint32_t dependence_check; /* 222 */
    uint32_t pk_map_to_dis; /* 223 */
    uint32_t insert_column_match; /* 224 */
    uint32_t cind_check_dup; /* 225 */
    uint32_t plan_op_flag; /* 226 */
    uint32_t pl_sql_strip; /* 227 */
    uint32_t merge_opt_flag; /* 228 */
    uint32_t parallel_policy; /* 229 */
    uint32_t deferred_segment_creation; /* 230 */
    uint32_t host_word_231; /* 231 */
    uint32_t zero_232; /* 232 */
    /* Places 176 to 232 are 57 words, bytes 824 to 1051, an odd run again. This word takes 1052
       and puts zero_233 at 1056. */
    uint32_t pad3;
    uint64_t zero_233; /* 233 */
    uint64_t zero_234; /* 234 */
    uint32_t auto_gen_plan; /* 235 */
    uint32_t view_authid_check; /* 236 */
    uint32_t enable_fast_refcursor; /* 237 */
    uint32_t recyclebin; /* 238 */
    uint32_t hash_opt_flag; /* 239 */
    uint32_t bdta_size; /* 240 */
    uint32_t return_into_flag; /* 241 */
    uint32_t host_word_242; /* 242 */
    uint32_t str_like_ignore_match_end_space; /* 243 */
    uint32_t ddl_opt_flag; /* 244 */
    uint32_t enable_profiler; /* 245 */
    uint32_t multi_index_scan; /* 246 */
    uint32_t direct_path_mode; /* 247 */
    /* The thirteen words from place 235 on end at byte 1123. Filling 1124 to 1127 brings the size
       to 1128, a multiple of 8, so blocks in an array keep their doubles aligned. A new word could
       take this slot without changing the size, but the host would have to know of it. */
    uint32_t pad4;
} pha_para;

/* The source record is an argument, so a session can be given values other than the process-wide
   ones. The block belongs to the caller, and because the host's own words are not written, what
   they held before the call is still there after it. */
void ini_init_pha_para_value(void* ctx, ini_info* source, pha_para* block);
/* Works in place and without a source record, so the values it clears can be had back just by
   filling the block again. Run before the fill, its changes would be overwritten. */
void ini_reset_pha_ini_for_zpc(pha_para* block);

ZQ_END_DECLS

#endif
