/* The operations of the other configuration files and the start-up steps:
   empty until the instance-file and registry code fill them. The entries
   of the instance-file code are its own functions, declared in
   ini_files.h, so that the tables stay constant-initialised. */
#include "paramfiles/ini_files.h"

// Binds file codes and start-up steps to the functions that carry them out, so generic code can
// call through a table instead of naming each file type. The position in the array is the file
// code, so an entry must not be inserted or removed without keeping the rest in place. {} leaves
// all four pointers null, which marks a code without operations. Codes 21, 22, 25, 27 and 28 have
// add but no create, since their keys belong to the file's own record; 18 and 26 also carry the
// instance pair.
ini_file_ops ini_file_kinds[INI_OTHER_CODE_MAX + 1] = {
    {},
    {ziz_instcfg::mal_read_create, ziz_instcfg::mal_read_add, nullptr, nullptr}, // 1
    {ziz_instcfg::arch_read_create, ziz_instcfg::arch_read_add, nullptr, nullptr}, // 2
    {ziz_instcfg::mpp_read_create, ziz_instcfg::mpp_read_add, nullptr, nullptr}, // 3
    {}, // 4
    {}, // 5
    {ziz_instcfg::timer_read_create, ziz_instcfg::timer_read_add, nullptr, nullptr}, // 6
    {}, // 7
    {}, // 8
    {ziz_instcfg::minit_read_create, ziz_instcfg::minit_read_add, nullptr, nullptr}, // 9
    {ziz_instcfg::init_ctl_read_create, ziz_instcfg::init_ctl_read_add, nullptr, nullptr}, // 10
    {}, // 11
    {}, // 12
    {}, // 13
    {}, // 14
    {}, // 15
    {}, // 16
    {}, // 17
    {ziz_cluster::dwmon_read_create, ziz_cluster::dwmon_read_add, ziz_cluster::dwmon_read_inst_create,
     ziz_cluster::dwmon_read_inst_add}, // 18
    {ziz_cluster::dw2_read_create, ziz_cluster::dw2_read_add, nullptr, nullptr}, // 19
    {ziz_cluster::zcr_cfg_read_create, ziz_cluster::zcr_cfg_read_add, nullptr, nullptr}, // 20
    {nullptr, ziz_cluster::zqzcr_read_add, nullptr, nullptr}, // 21
    {nullptr, ziz_cluster::cssm_read_add, nullptr, nullptr}, // 22
    {ziz_instcfg::dfs_read_create, ziz_instcfg::dfs_read_add, nullptr, nullptr}, // 23
    {ziz_instcfg::mp_read_create, ziz_instcfg::mp_read_add, nullptr, nullptr}, // 24
    {nullptr, ziz_instcfg::thrd_read_add, nullptr, nullptr}, // 25
    {ziz_cluster::gmon_read_create, ziz_cluster::gmon_read_add, ziz_cluster::gmon_read_inst_create,
     ziz_cluster::gmon_read_inst_add}, // 26
    {nullptr, ziz_instcfg::radius_read_add, nullptr, nullptr}, // 27
    {nullptr, ziz_instcfg::zqap_read_add, nullptr, nullptr}, // 28
    {ziz_instcfg::netsvr_read_create, ziz_instcfg::netsvr_read_add, nullptr, nullptr}, // 29
};

// Designated initialisers must follow the member order of ini_startup_ops, so a new step goes in
// the same place in both. The compiler matches signatures but not the meaning of the int32_t
// flags, which differ in name between the members and the functions. arch_suppressed is null here,
// so a caller has to test it before the call.
ini_startup_ops ini_startup_steps = {
    .ntimer_cfg_sys_init = ziz_instcfg::timer_startup_init,
    .ntimer_cfg_sys_check = ziz_instcfg::timer_startup_check,
    .ntimer_cfg_sys_destroy = ziz_instcfg::timer_startup_destroy,
    .mal_cfg_sys_pre_init = ziz_instcfg::mal_startup_pre_init,
    .mal_cfg_sys_init = ziz_instcfg::mal_startup_init,
    .mal_cfg_sys_destroy = ziz_instcfg::mal_startup_destroy,
    .arch_cfg_sys_init = ziz_instcfg::arch_startup_init,
    .arch_cfg_sys_destroy = ziz_instcfg::arch_startup_destroy,
    .arch_cfg_remote_cnt = ziz_instcfg::arch_startup_remote_cnt,
    .mpp_cfg_sys_clear = ziz_instcfg::mpp_startup_clear,
    .mpp_cfg_sys_init = ziz_instcfg::mpp_startup_init,
    .mp_cfg_sys_init = ziz_instcfg::mp_startup_init,
    .zqthd_cpu_cfg_sys_init = ziz_instcfg::thrd_startup_init,
    .slog_trace_mask = ziz_instcfg::slog_trace_mask_live,
    .arch_suppressed = nullptr,
};
