/* The configuration host hook table and its installer. The table is written
   once, before the first reader runs, and only read afterwards. */
#include "params/cfg_hook.h"

#include <string.h>

// Holds one process-wide table of host callbacks and fills it from a positional argument list, so
// that configuration code can call the host through named fields. The installer copies each
// pointer as given and tests none for null. The stores are plain, without lock or atomic, so they
// must finish before another thread reads the table. A separate helper hands out a fixed byte
// sequence and does not touch the table.
cfg_hook global_cfg_hook;

extern "C" {

// Many of the parameters share one function type, so the compiler cannot catch two swapped
// arguments; a new hook needs its place checked against the caller's order.
void cfg_dll_hook_init(cfg_hook_any_fn h0, cfg_hook_any_fn h1, cfg_hook_any_fn h2,
    cfg_hook_any_fn h3, cfg_hook_any_fn h4, cfg_hook_any_fn h5, cfg_hook_any_fn h6,
    cfg_hook_any_fn h7, cfg_hook_any_fn h8, cfg_hook_any_fn h9, cfg_hook_audit_fn h10,
    cfg_hook_any_fn h11, cfg_hook_any_fn h12, cfg_hook_any_fn h13, cfg_hook_any_fn h14,
    cfg_hook_any_fn h15, cfg_hook_any_fn h16, cfg_hook_any_fn h17, cfg_hook_any_fn h18,
    cfg_hook_value_fn h19, cfg_hook_value_fn h20, cfg_hook_any_fn h21, cfg_hook_any_fn h22,
    cfg_hook_any_fn h23, cfg_hook_str2int_fn h24, cfg_hook_value_fn h25, cfg_hook_any_fn h26,
    cfg_hook_any_fn h27, cfg_hook_zsc_list_fn h28, cfg_hook_sess_para_fn h29,
    cfg_hook_trx_pll_fn h30, cfg_hook_any_fn h31, cfg_hook_vm_kind_fn h32,
    cfg_hook_tenancy_fn h33)
{
    cfg_hook& h = global_cfg_hook;
    h.hash_create = h0;
    h.hash_free = h1;
    h.dt_to_text = h2;
    h.dt_split = h3;
    h.dt_parse = h4;
    h.dt_compare = h5;
    h.dt_check = h6;
    h.path_check = h7;
    h.ctl_path_check = h8;
    h.unused_9 = h9;
    h.audit_switch = h10;
    h.dt_step_check = h11;
    h.sysrec_op1 = h12;
    h.sysrec_op2 = h13;
    h.sysrec_op3 = h14;
    h.sysrec_op4 = h15;
    h.rep_switch = h16;
    h.init_ctl_line = h17;
    h.init_ctl_node = h18;
    h.hj_buf_notify = h19;
    h.hagr_buf_notify = h20;
    h.monitor_on = h21;
    // The host's argument order has these two the other way round.
    h.monitor_bp_on = h23;
    h.timer_validate = h22;
    h.str2int = h24;
    h.sort_buf_notify = h25;
    h.read_setting_get = h26;
    h.read_setting_set = h27;
    h.zsc_para_list = h28;
    h.sess_para_set = h29;
    h.trx_pll_check = h30;
    h.sysrec_op5 = h31;
    h.vm_kind = h32;
    h.tenancy = h33;
}

// A null buffer is ignored; otherwise the caller must provide room for CFG_RAND_DATA_LEN bytes.
void cfg_rand_data(uint8_t* buffer)
{
    static const uint8_t kBytes[CFG_RAND_DATA_LEN] = {0x5a, 0x51, 0x17, 0xc3, 0x28, 0x9e, 0x41,
        0x6d, 0xb0, 0x0f, 0x73, 0xe4, 0x3a};
    if (buffer != nullptr)
        memcpy(buffer, kBytes, sizeof kBytes);
}

} // extern "C"
