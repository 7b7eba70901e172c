/* Filling the compile-phase parameter block: a table of the fields taken
   from the source record or live, then the derived words, then the
   switches the ZPC and new parallel modes do not support. */
#include "paramfiles/ini_pha.h"

#include <stddef.h>
#include <string.h>

#include "paramfiles/ini_valid.h"
#include "params/cfg_hook.h"
#include "params/ini_getters.h"

namespace ziz_paramfiles {
namespace {

using ziz_params::field_in;
using ziz_params::load_f64;
using ziz_params::load_u32;

// Tells ini_init_pha_para_value where a row's value comes from and how wide the write is: kCopy
// and kLive store 4 bytes, the two real kinds 8. The kind must match the type of the block field,
// since the write is a plain memcpy at an offset and the compiler does not compare the two.
enum How : uint8_t {
    kCopy,       // the source record's u32
    kLive,       // ini_get_value2 with the context
    kCopyReal,   // the source record's f64
    // For parameters held as integers whose block field is a double, such as BASE_SCAN_CPU: a
    // stored 150 arrives as 150.0. Reading them with kCopyReal would take eight bytes where the
    // value has four.
    kRealOfU32,  // the source record's u32 as f64
};

// One filled field: the parameter's number, the byte offset of its target in pha_para, and the way
// to fetch it. Sixteen bits hold every offset, as the block is 1128 bytes long.
struct Row {
    uint32_t number;
    uint16_t offset;
    How how;
};

// Joins a parameter name to its block field, so a misspelt name on either side fails to compile. A
// row that pairs two existing but unrelated names still compiles; the pairing has to be checked by
// eye.
#define P(NAME, field, how) Row{INI_PARA_##NAME, offsetof(pha_para, field), how}

// Holds the fields taken over from one parameter; words combined from several, such as join_method
// and subq_cvt_spl_flag, are worked out after the loop. Row order does not matter, since each row
// writes its own field and mpp_ini, the one field the loop itself tests, is loaded beforehand.
// OPTIMIZER_MODE, HASH_CMP_OPT_FLAG and some others get a first value here that later steps may
// replace.
constexpr Row kRows[] = {
    P(ISO_IGNORE, iso_ignore, kCopy),
    P(PWD_POLICY, pwd_policy, kLive),
    P(PK_WITH_CLUSTER, pk_with_cluster, kCopy),
    P(DROP_CASCADE_VIEW, drop_cascade_view, kCopy),
    P(COMPRESS_MODE, compress_mode, kCopy),
    P(MAX_OPT_N_TABLES, max_opt_n_tables, kCopy),
    P(MAX_N_GRP_PUSH_DOWN, max_n_grp_push_down, kCopy),
    P(MPP_INDEX_JOIN_OPT_FLAG, mpp_index_join_opt_flag, kCopy),
    P(MPP_NLI_OPT_FLAG, mpp_nli_opt_flag, kCopy),
    P(MPP_INI, mpp_ini, kLive),
    P(CTAB_SEL_WITH_CONS, ctab_sel_with_cons, kCopy),
    P(GLOBAL_PAGE_SIZE, global_page_size, kLive),
    P(GLOBAL_EXTENT_SIZE, global_extent_size, kLive),
    P(GLOBAL_ENV_LABEL, global_env_label, kLive),
    P(ISOLATION_LEVEL, isolation_level, kLive),
    P(ENABLE_DIST_VIEW_UPDATE, enable_dist_view_update, kLive),
    P(GLOBAL_STR_CASE_SENSITIVE, global_str_case_sensitive, kLive),
    P(BATCH_PARAM_OPT, batch_param_opt, kLive),
    P(ENABLE_FAST_UPDATE, enable_fast_update, kLive),
    P(LLOG_INI, llog_ini, kLive),
    P(OLAP_FLAG, olap_flag, kLive),
    P(DDL_AUTO_COMMIT, ddl_auto_commit, kCopy),
    P(BACKSLASH_ESCAPE, backslash_escape, kLive),
    P(LIST_TABLE, list_table, kCopy),
    P(LIST_TABLE_BRANCH, list_table_branch, kLive),
    P(LIST_TABLE_NON_BRANCH, list_table_non_branch, kLive),
    P(ARG_VARCHAR_ADJUST, arg_varchar_adjust, kLive),
    P(ARG_DECIMAL_ADJUST, arg_decimal_adjust, kLive),
    P(ENABLE_MONITOR, enable_monitor, kLive),
    P(USE_PLN_POOL, use_pln_pool, kLive),
    P(ENABLE_IN_VALUE_LIST_OPT, enable_in_value_list_opt, kCopy),
    P(BUILD_HASH_BASE_COST, build_hash_base_cost, kCopy),
    P(CPU_COST_FACTOR, cpu_cost_factor, kCopy),
    P(PARALLEL_MODE_COMMON_DEGREE, parallel_mode_common_degree, kCopy),
    P(LIKE_OPT_FLAG, like_opt_flag, kCopy),
    P(FILTER_PUSH_DOWN, filter_push_down, kCopy),
    P(USE_MCLCT, use_mclct, kCopy),
    P(MPP_OP_JUMP, mpp_op_jump, kCopy),
    P(PHF_NTTS_OPT, phf_ntts_opt, kCopy),
    P(USE_FTTS, use_ftts, kCopy),
    P(MULTI_HASH_DIS_OPT, multi_hash_dis_opt, kCopy),
    P(MPP_UPD_DEL_OPT, mpp_upd_del_opt, kCopy),
    P(MPP_DML_FORCE_OPT, mpp_dml_force_opt, kCopy),
    P(MPP_MOTION_SYNC, mpp_motion_sync, kCopy),
    P(ENABLE_DIST_IN_SUBQUERY_OPT, enable_dist_in_subquery_opt, kCopy),
    P(USE_FORALL_ATTR, use_forall_attr, kLive),
    P(COUNT_64BIT, count_64bit, kCopy),
    P(USE_HAGR_FLAG, use_hagr_flag, kCopy),
    P(DTABLE_PULLUP_FLAG, dtable_pullup_flag, kCopy),
    P(VIEW_PULLUP_FLAG, view_pullup_flag, kCopy),
    P(VIEW_PULLUP_MAX_TAB, view_pullup_max_tab, kCopy),
    P(HAGR_PARALLEL_OPT_FLAG, hagr_parallel_opt_flag, kCopy),
    P(GROUP_OPT_FLAG, group_opt_flag, kCopy),
    P(FROM_OPT_FLAG, from_opt_flag, kCopy),
    P(HAGR_DISTINCT_OPT_FLAG, hagr_distinct_opt_flag, kCopy),
    P(OUTER_JOIN_INDEX_OPT_FLAG, outer_join_index_opt_flag, kCopy),
    P(STAR_TRANSFORMATION_ENABLED, star_transformation_enabled, kCopy),
    P(OPTIMIZER_VERSION, optimizer_version, kCopy),
    P(MAX_OPT_N_OR_BEXPS, max_opt_n_or_bexps, kCopy),
    P(REFED_EXISTS_OPT_FLAG, refed_exists_opt_flag, kCopy),
    P(REFED_OPS_SUBQUERY_OPT_FLAG, refed_ops_subquery_opt_flag, kCopy),
    P(HASH_PLL_OPT_FLAG, hash_pll_opt_flag, kCopy),
    P(PARTIAL_JOIN_EVALUATION_FLAG, partial_join_evaluation_flag, kCopy),
    P(MOTION_OPT_FLAG, motion_opt_flag, kCopy),
    P(USE_FK_REMOVE_TABLES_FLAG, use_fk_remove_tables_flag, kCopy),
    P(USE_FJ_REMOVE_TABLE_FLAG, use_fj_remove_table_flag, kCopy),
    P(ZPC_OPT_FLAG, zpc_opt_flag, kCopy),
    P(SEL_RATE_EQU, sel_rate_equ, kCopyReal),
    P(SEL_RATE_SINGLE, sel_rate_single, kCopyReal),
    P(HAVING_RATE_FACTOR, having_rate_factor, kCopy),
    P(INTER_RATE_FACTOR, inter_rate_factor, kCopy),
    P(RET_NULL_RATE_FACTOR, ret_null_rate_factor, kCopy),
    P(NLIJ_AMPLIFY_FACTOR, nlij_amplify_factor, kCopy),
    P(CPU_SPEED, cpu_speed, kCopy),
    P(N_RUNS, n_runs, kCopy),
    P(MEM_BANDWIDTH, mem_bandwidth, kCopy),
    P(LPQ_MOTION_FACTOR, lpq_motion_factor, kCopyReal),
    P(MPP_MOTION_FACTOR, mpp_motion_factor, kCopyReal),
    P(COST_RANK_FACTOR, cost_rank_factor, kCopyReal),
    P(COST_PARALLEL_FACTOR, cost_parallel_factor, kCopyReal),
    P(BASE_SCAN_CPU, base_scan_cpu, kRealOfU32),
    P(BASE_SEEK_CPU, base_seek_cpu, kRealOfU32),
    P(BASE_LKUP_CPU, base_lkup_cpu, kRealOfU32),
    P(BASE_NLIJ_CPU, base_nlij_cpu, kRealOfU32),
    P(BASE_HI_CPU, base_hi_cpu, kRealOfU32),
    P(BASE_MI_CPU, base_mi_cpu, kRealOfU32),
    P(BASE_NL_CPU, base_nl_cpu, kRealOfU32),
    P(BASE_FLT_CPU, base_flt_cpu, kRealOfU32),
    P(BASE_SORT_CPU, base_sort_cpu, kRealOfU32),
    P(SCAN_CPU, scan_cpu, kRealOfU32),
    P(SEEK_CPU, seek_cpu, kRealOfU32),
    P(LKUP_CPU, lkup_cpu, kRealOfU32),
    P(NLIJ_CPU, nlij_cpu, kRealOfU32),
    P(HI_CPU, hi_cpu, kRealOfU32),
    P(HI_SEARCH_CPU, hi_search_cpu, kRealOfU32),
    P(MI_CPU, mi_cpu, kRealOfU32),
    P(NL_CPU, nl_cpu, kRealOfU32),
    P(FLT_CPU, flt_cpu, kRealOfU32),
    P(LARGE_SORT_CPU, large_sort_cpu, kRealOfU32),
    P(SMALL_SORT_CPU, small_sort_cpu, kRealOfU32),
    P(MEM_INTENSE_DEGREE, mem_intense_degree, kCopy),
    P(JOIN_ST_OPT_FLAG, join_st_opt_flag, kCopy),
    P(SLCT_OPT_FLAG, slct_opt_flag, kCopy),
    P(SLCT_ERR_PROCESS_FLAG, slct_err_process_flag, kCopy),
    P(BF_OPT_FLAG, bf_opt_flag, kCopy),
    P(MPP_HASH_LR_RATE, mpp_hash_lr_rate, kCopy),
    P(LPQ_HASH_LR_RATE, lpq_hash_lr_rate, kCopy),
    P(USE_HTAB, use_htab, kCopy),
    P(SEL_ITEM_HTAB_FLAG, sel_item_htab_flag, kCopy),
    P(OR_CVT_HTAB_FLAG, or_cvt_htab_flag, kCopy),
    P(OP_SUBQ_CVT_IN_FLAG, op_subq_cvt_in_flag, kCopy),
    P(ENHANCED_SUBQ_MERGING, enhanced_subq_merging, kCopy),
    P(CASE_WHEN_CVT_IFUN, case_when_cvt_ifun, kCopy),
    P(OR_NBEXP_CVT_CASE_WHEN_FLAG, or_nbexp_cvt_case_when_flag, kCopy),
    P(NONCONST_OR_CVT_IN_LST_FLAG, nonconst_or_cvt_in_lst_flag, kCopy),
    P(AUTOTRACE_LEVEL, autotrace_level, kCopy),
    P(OPT_OR_FOR_HUGE_TABLE_FLAG, opt_or_for_huge_table_flag, kCopy),
    P(ORDER_BY_NULLS_FLAG, order_by_nulls_flag, kCopy),
    P(SUBQ_EXP_CVT_FLAG, subq_exp_cvt_flag, kCopy),
    P(USE_REFER_TAB_ONLY, use_refer_tab_only, kCopy),
    P(MAX_PHC_BE_NUM, max_phc_be_num, kCopy),
    P(REFED_SUBQ_CROSS_FLAG, refed_subq_cross_flag, kCopy),
    P(OUTER_CVT_INNER_PULL_UP_COND_FLAG, outer_cvt_inner_pull_up_cond_flag, kCopy),
    P(ALTER_TABLE_OPT, alter_table_opt, kCopy),
    P(IN_LIST_AS_JOIN_KEY, in_list_as_join_key, kCopy),
    P(OUTER_JOIN_FLATING_FLAG, outer_join_flating_flag, kCopy),
    P(TOP_ORDER_OPT_FLAG, top_order_opt_flag, kCopy),
    P(TOP_ORDER_ESTIMATE_CARD, top_order_estimate_card, kCopy),
    P(PLACE_GROUP_BY_FLAG, place_group_by_flag, kCopy),
    P(SFUN_PUSH_DOWN_FLAG, sfun_push_down_flag, kCopy),
    P(SINGLE_HTAB_REMOVE_FLAG, single_htab_remove_flag, kCopy),
    P(TOP_DIS_HASH_FLAG, top_dis_hash_flag, kCopy),
    P(DIST_OPT_FLAG, dist_opt_flag, kCopy),
    P(ENABLE_RQ_TO_NONREF_SPL, enable_rq_to_nonref_spl, kCopy),
    P(ENABLE_CHOOSE_BY_ESTIMATE_FLAG, enable_choose_by_estimate_flag, kCopy),
    P(OPTIMIZER_MODE, optimizer_mode, kCopy),
    P(NEW_MOTION, new_motion, kCopy),
    P(OPTIMIZER_MAX_PERM, optimizer_max_perm, kCopy),
    P(NBEXP_OPT_FLAG, nbexp_opt_flag, kCopy),
    P(HJ_BUF_SIZE, hj_buf_size, kCopy),
    P(ENABLE_INDEX_FILTER, enable_index_filter, kCopy),
    P(OPTIMIZER_DYNAMIC_SAMPLING, optimizer_dynamic_sampling, kCopy),
    P(TABLE_STAT_FLAG, table_stat_flag, kCopy),
    P(NONREFED_SUBQUERY_AS_CONST, nonrefed_subquery_as_const, kCopy),
    P(HASH_CMP_OPT_FLAG, hash_cmp_opt_flag, kCopy),
    P(OUTER_OPT_NLO_FLAG, outer_opt_nlo_flag, kCopy),
    P(DISTINCT_USE_INDEX_SKIP, distinct_use_index_skip, kCopy),
    P(USE_INDEX_SKIP_SCAN, use_index_skip_scan, kCopy),
    P(INDEX_SKIP_SCAN_RATE, index_skip_scan_rate, kCopyReal),
    P(SPEED_SEMI_JOIN_PLAN, speed_semi_join_plan, kCopy),
    P(COMPLEX_VIEW_MERGING, complex_view_merging, kCopy),
    P(DEL_HP_OPT_FLAG, del_hp_opt_flag, kCopy),
    P(OPTIMIZER_OR_NBEXP, optimizer_or_nbexp, kCopy),
    P(NPLN_OR_MAX_NODE, npln_or_max_node, kCopy),
    P(OPTIMIZER_IN_NBEXP, optimizer_in_nbexp, kCopy),
    P(CNNTB_OPT_FLAG, cnntb_opt_flag, kCopy),
    P(CTE_OPT_FLAG, cte_opt_flag, kCopy),
    P(ADAPTIVE_NPLN_FLAG, adaptive_npln_flag, kCopy),
    P(MULTI_UPD_OPT_FLAG, multi_upd_opt_flag, kCopy),
    P(MULTI_UPD_MAX_COL_NUM, multi_upd_max_col_num, kCopy),
    P(DBLINK_OPT_FLAG, dblink_opt_flag, kCopy),
    P(DBLINK_COL_EXTEND, dblink_col_extend, kCopy),
    P(RS_CAN_CACHE, rs_can_cache, kLive),
    P(CALC_AS_DECIMAL, calc_as_decimal, kCopy),
    P(DEC_CALC_MODE, dec_calc_mode, kLive),
    P(HLSM_FLAG, hlsm_flag, kCopy),
    P(EXCLUDE_PKG_NAME, exclude_pkg_name, kCopy),
    P(UNPIVOT_OPT_FLAG, unpivot_opt_flag, kCopy),
    P(INVOCATION_OPT_FLAG, invocation_opt_flag, kCopy),
    P(VIEW_FILTER_MERGING, view_filter_merging, kCopy),
    P(ENABLE_PARTITION_WISE_OPT, enable_partition_wise_opt, kCopy),
    P(OPT_MEM_CHECK, opt_mem_check, kCopy),
    P(ENABLE_JOIN_FACTORIZATION, enable_join_factorization, kCopy),
    P(ENABLE_INVISIBLE_COL, enable_invisible_col, kCopy),
    P(PUSH_SUBQ, push_subq, kCopy),
    P(OPTIMIZER_AGGR_GROUPBY_ELIM, optimizer_aggr_groupby_elim, kCopy),
    P(ENHANCED_BEXP_TRANS_GEN, enhanced_bexp_trans_gen, kCopy),
    P(MONITOR_INDEX_FLAG, monitor_index_flag, kCopy),
    P(STAT_ALL, stat_all, kCopy),
    P(STAT_OPT_FLAG, stat_opt_flag, kCopy),
    P(EXPLAIN_SHOW_FACTOR, explain_show_factor, kCopy),
    P(ERROR_COMPATIBLE_FLAG, error_compatible_flag, kCopy),
    P(HI_RIGHT_ORDER_FLAG, hi_right_order_flag, kCopy),
    P(ENABLE_NEST_LOOP_JOIN_CACHE, enable_nest_loop_join_cache, kCopy),
    P(ENABLE_TABLE_EXP_REF_FLAG, enable_table_exp_ref_flag, kCopy),
    P(ENABLE_INJECT_HINT, enable_inject_hint, kCopy),
    P(OPT_CVT_VAR_COST_FACTOR, opt_cvt_var_cost_factor, kCopy),
    P(OPT_MAX_ADAPTIVE_EXEC_TIMES, opt_max_adaptive_exec_times, kCopy),
    P(OPERATION_NEW_MOTION, operation_new_motion, kCopy),
    P(SPL_SHARE_FLAG, spl_share_flag, kCopy),
    P(USE_MD_STAT, use_md_stat, kCopy),
    P(SQL_SAFE_UPDATE_ROWS, sql_safe_update_rows, kCopy),
    P(AP_PARALLEL_DEGREE, ap_parallel_degree, kCopy),
    P(BEXP_CALC_ST_FLAG, bexp_calc_st_flag, kCopy),
    P(TRXID_UNCOVERED, trxid_uncovered, kCopy),
    P(AND_CVT_OR_BEXP_MAX_NUM, and_cvt_or_bexp_max_num, kCopy),
    P(ENABLE_BLOB_CMP_FLAG, enable_blob_cmp_flag, kCopy),
    P(ENABLE_RQ_TO_INV, enable_rq_to_inv, kCopy),
    P(ENABLE_ADJUST_NLI_COST, enable_adjust_nli_cost, kCopy),
    P(ENABLE_ADJUST_DIST_COST, enable_adjust_dist_cost, kCopy),
    P(ENABLE_SEQ_REUSE, enable_seq_reuse, kCopy),
    P(ENABLE_STAT_IMP, enable_stat_imp, kCopy),
    P(NLS_SORT_TYPE, nls_sort_type, kCopy),
    P(VIEW_OPT_FLAG, view_opt_flag, kCopy),
    P(EXP_REUSE_FLAG, exp_reuse_flag, kCopy),
    P(ENHANCE_BIND_PEEKING, enhance_bind_peeking, kCopy),
    P(CASE_COMPATIBLE_MODE, case_compatible_mode, kLive),
    P(UPD_QRY_LOCK_MODE, upd_qry_lock_mode, kLive),
    P(AUTO_COMPILE_FLAG, auto_compile_flag, kLive),
    P(DEPENDENCE_CHECK, dependence_check, kLive),
    P(PK_MAP_TO_DIS, pk_map_to_dis, kLive),
    P(INSERT_COLUMN_MATCH, insert_column_match, kLive),
    P(CIND_CHECK_DUP, cind_check_dup, kLive),
    P(PLAN_OP_FLAG, plan_op_flag, kCopy),
    P(PL_SQL_STRIP, pl_sql_strip, kCopy),
    P(MERGE_OPT_FLAG, merge_opt_flag, kCopy),
    P(PARALLEL_POLICY, parallel_policy, kCopy),
    P(DEFERRED_SEGMENT_CREATION, deferred_segment_creation, kLive),
    P(AUTO_GEN_PLAN, auto_gen_plan, kCopy),
    P(VIEW_AUTHID_CHECK, view_authid_check, kLive),
    P(ENABLE_FAST_REFCURSOR, enable_fast_refcursor, kLive),
    P(RECYCLEBIN, recyclebin, kCopy),
    P(HASH_OPT_FLAG, hash_opt_flag, kCopy),
    P(BDTA_SIZE, bdta_size, kCopy),
    P(RETURN_INTO_FLAG, return_into_flag, kCopy),
    P(STR_LIKE_IGNORE_MATCH_END_SPACE, str_like_ignore_match_end_space, kCopy),
    P(DDL_OPT_FLAG, ddl_opt_flag, kCopy),
    P(ENABLE_PROFILER, enable_profiler, kCopy),
    P(MULTI_INDEX_SCAN, multi_index_scan, kCopy),
    P(DIRECT_PATH_MODE, direct_path_mode, kCopy),
};
#undef P
// Adding or dropping a row needs this count changed with it, which catches a row lost in an edit.
// It does not notice a row entered twice in place of another.
static_assert(sizeof kRows / sizeof kRows[0] == 230, "230 fields come from parameters");
// The rows write through offsets, so the layout is part of the contract with the host. These fixed
// points fail the build when an edit shifts one of them; a swap of two equal-sized fields between
// them would go unseen.
static_assert(offsetof(pha_para, sel_rate_equ) == 288 && offsetof(pha_para, lpq_motion_factor) == 336 &&
                  offsetof(pha_para, index_skip_scan_rate) == 736 &&
                  offsetof(pha_para, zero_174) == 808 && offsetof(pha_para, zero_233) == 1056 &&
                  offsetof(pha_para, str_like_ignore_match_end_space) == 1104 &&
                  sizeof(pha_para) == 1128,
              "the host's block keeps this layout");

uint32_t src_u32(ini_info* source, uint32_t number) { return load_u32(field_in(source, number)); }

// Sets or clears: an off switch also removes a bit the word already had. With word 5 and bit 4, on
// gives 5 and off gives 1.
uint32_t bit_if(uint32_t word, uint32_t bit, bool on) { return on ? word | bit : word & ~bit; }

} // namespace
} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

// Works in three passes that must keep this order: the table rows, then the words computed from
// several parameters, then ini_reset_pha_ini_for_zpc, which overrides some of the results. The
// block is not cleared first, so a field that no step writes keeps what the caller had in it. With
// a NULL source or block nothing is written.
void ini_init_pha_para_value(void* ctx, ini_info* source, pha_para* block)
{
    if (source == nullptr || block == nullptr)
        return;
    // MPP_INI (a live field) decides whether MERGE_OPT_FLAG is copied.
    block->mpp_ini = ini_get_value2(ctx, INI_PARA_MPP_INI);
    for (const Row& r : kRows) {
        char* at = reinterpret_cast<char*>(block) + r.offset;
        // With mpp_ini nonzero the parameter is not taken over and merge_opt_flag keeps the value
        // the block came in with, unless the ZPC step at the end sets it to 0.
        if (r.number == INI_PARA_MERGE_OPT_FLAG && block->mpp_ini != 0)
            continue;
        switch (r.how) {
        case kCopy: {
            const uint32_t v = src_u32(source, r.number);
            memcpy(at, &v, sizeof v);
            break;
        }
        case kLive: {
            const uint32_t v = ini_get_value2(ctx, r.number);
            memcpy(at, &v, sizeof v);
            break;
        }
        case kCopyReal: {
            const double v = load_f64(field_in(source, r.number));
            memcpy(at, &v, sizeof v);
            break;
        }
        case kRealOfU32: {
            const double v = static_cast<double>(src_u32(source, r.number));
            memcpy(at, &v, sizeof v);
            break;
        }
        }
    }
    const bool zpc = is_zpc_sys() != 0;

    const uint32_t enforce = src_u32(source, INI_PARA_PHC_MODE_ENFORCE);
    // A nonzero PHC_MODE_ENFORCE supplies the starting bits, otherwise bit 1 alone. The three
    // switches then decide bits 4, 2 and 8 whatever the start held, and a switch counts as on only
    // at exactly 1. Example: enforce 0, hash and index join at 1, merge join at 0 gives 1, 5, 7
    // and stays 7.
    uint32_t join = enforce != 0 ? enforce : 1;
    join = bit_if(join, 4, src_u32(source, INI_PARA_ENABLE_HASH_JOIN) == 1);
    join = bit_if(join, 2, src_u32(source, INI_PARA_ENABLE_INDEX_JOIN) == 1);
    join = bit_if(join, 8, src_u32(source, INI_PARA_ENABLE_MERGE_JOIN) == 1);
    block->join_method = join;

    const cfg_hook_audit_fn audit = global_cfg_hook.audit_switch;
    // The hook is optional: without one the field is 0. Only the low byte of its answer is kept,
    // so 0x101 is stored as 1.
    block->audit_switch = audit != nullptr ? audit() & 0xFF : 0;
    block->sql_trace_mask = ini_get_sql_log_mask();

    const uint32_t policy = src_u32(source, INI_PARA_PARALLEL_POLICY) & 3;
    // Policy 1 takes MAX_PARALLEL_DEGREE on every system, policy 2 only on a ZPC one; 0 and 3 give
    // degree 1. A parameter of 6 counts as 2, since 6 & 3 = 2, while the block's parallel_policy
    // field keeps the whole 6.
    block->parallel_degree =
        policy == 1 || (policy == 2 && zpc) ? src_u32(source, INI_PARA_MAX_PARALLEL_DEGREE) : 1;

    // SUBQ_CVT_SPL_FLAG gives the starting word; the single switches then overrule its bits 1, 2,
    // 4 and 16, bit 8 is set regardless, and bits from 32 up pass through. Starting from 34 with
    // ENABLE_RQ_TO_SPL and ENABLE_RQ_TO_INV at 1 and the other two at 0: 35, 35, 43, 59, and
    // clearing bit 2 leaves 57.
    uint32_t subq = src_u32(source, INI_PARA_SUBQ_CVT_SPL_FLAG);
    subq = bit_if(subq, 1, src_u32(source, INI_PARA_ENABLE_RQ_TO_SPL) == 1);
    subq = bit_if(subq, 4, src_u32(source, INI_PARA_MULTI_IN_CVT_EXISTS) == 1);
    subq |= 8;
    subq = bit_if(subq, 16, src_u32(source, INI_PARA_ENABLE_RQ_TO_INV) == 1);
    subq = bit_if(subq, 2, src_u32(source, INI_PARA_ENABLE_DBLINK_TO_INV) == 1);
    block->subq_cvt_spl_flag = subq;

    // Outside ZPC the parameter is ignored and the field is 0; under ZPC bit 256 is dropped, so
    // 320 becomes 64. It must be set before the optimizer_mode test below, which reads bit 64 of
    // it.
    block->query_info_bits = zpc ? src_u32(source, INI_PARA_QUERY_INFO_BITS) & ~256u : 0;
    // No parameter feeds the zero_ fields. They are written because the block is not cleared
    // beforehand and would otherwise pass on old contents.
    block->zero_174 = 0;
    block->zero_175 = 0;

    // This test and the next come after the table because the OPTIMIZER_MODE row has already
    // stored the parameter's value; they replace it with 1 or leave it.
    if (src_u32(source, INI_PARA_NEW_MOTION) != 0)
        block->optimizer_mode = 1;
    // Outside ZPC query_info_bits is 0, so a nonzero mpp_ini is enough by itself. Under ZPC bit 64
    // withholds this step, but the call below sets optimizer_mode to 1 there anyway.
    if (block->mpp_ini != 0 && (block->query_info_bits & 64) == 0)
        block->optimizer_mode = 1;

    // Has to run after the table: it reads the parallel_policy copied there and replaces flags the
    // rows stored. Run earlier, its zeros would be overwritten.
    ini_reset_pha_ini_for_zpc(block);
    block->zero_232 = 0;
    block->zero_233 = 0;
    block->zero_234 = 0;
}

// Works on the block alone, with no source record. It reads parallel_policy but does not change
// it, so under the same system mode a second run changes nothing more.
void ini_reset_pha_ini_for_zpc(pha_para* block)
{
    if (block == nullptr)
        return;
    // The whole parallel_policy word goes to is_new_lpq, not the two bits that chose
    // parallel_degree. Either condition is enough: a non-ZPC system in the new parallel mode takes
    // the same cuts.
    if (is_zpc_sys() != 0 || is_new_lpq(block->parallel_policy) != 0) {
        block->hash_cmp_opt_flag = 0;
        block->optimizer_mode = 1;
        block->new_motion = 0;
        block->use_md_stat = 0;
        // Also settles the case in which the table skipped MERGE_OPT_FLAG because of mpp_ini: here
        // the field gets a defined 0.
        block->merge_opt_flag = 0;
        // Drops a single bit and keeps the rest, unlike the flags above that are zeroed whole: 65
        // becomes 1.
        block->hash_pll_opt_flag &= ~64u;
    } else {
        // With neither mode on, zpc_opt_flag is the one field cleared; the flags of the other
        // branch keep what the table and the tests gave them.
        block->zpc_opt_flag = 0;
    }
}

} // extern "C"
