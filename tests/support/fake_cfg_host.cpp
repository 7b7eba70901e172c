/* The fake configuration host: one callback per argument position, so that
   a test can tell which argument landed in which slot. */
#include "fake_cfg_host.h"

#include <cstring>
#include <utility>

namespace ziz_test {
namespace {

// Gives the configuration hook table callbacks that count their calls by slot number in the live
// FakeCfgHost and answer from its fields. The constructor saves the table, publishes itself here
// and installs the callbacks; the destructor puts the saved table back. With no live host the
// callbacks count nothing and answer zero or an empty list.
FakeCfgHost* g_cfg_host = nullptr;

void count(int k)
{
    if (g_cfg_host != nullptr)
        g_cfg_host->hit(k);
}

// One instance per slot number, so each slot has its own function and its own counter.
template <int K> void any() { count(K); }
uint32_t audit()
{
    count(10);
    return g_cfg_host != nullptr ? g_cfg_host->audit_.load() : 0;
}
template <int K> void value(uint32_t) { count(K); }
int32_t str2int(const char*, uint32_t, uint64_t*, void*) { count(24); return 0; }
const int32_t* zsc_list(uint32_t* n)
{
    count(28);
    *n = g_cfg_host != nullptr ? static_cast<uint32_t>(g_cfg_host->zsc_list_.size()) : 0;
    // The pointer leads into the host's own vector, so it holds only until set_zsc_list replaces
    // the list or the host goes away.
    return *n != 0 ? g_cfg_host->zsc_list_.data() : nullptr;
}
int32_t sess_para(void*, const char* name, uint32_t* v)
{
    count(29);
    if (g_cfg_host == nullptr)
        return 0;
    g_cfg_host->sess_name_ = name != nullptr ? name : "";
    if (g_cfg_host->sess_value_ >= 0)
        *v = static_cast<uint32_t>(g_cfg_host->sess_value_);
    return g_cfg_host->sess_answer_;
}
int32_t trx_pll(void*, void*)
{
    count(30);
    return g_cfg_host != nullptr ? g_cfg_host->trx_pll_.load() : 0;
}
int32_t vm_kind()
{
    count(32);
    return g_cfg_host != nullptr ? g_cfg_host->vm_kind_.load() : 0;
}
int32_t tenancy()
{
    count(33);
    return g_cfg_host != nullptr ? g_cfg_host->tenancy_.load() : 0;
}

using Any = void (*)(void);
template <typename F> Any as_any(F f) { return reinterpret_cast<Any>(f); }

// Indexed by argument position, while the template numbers and counts go by slot: argument 22 is
// any<23>, so a call to it shows up in calls(23).
const std::array<Any, CFG_HOOK_SLOT_COUNT> kArguments = {any<0>, any<1>, any<2>, any<3>, any<4>,
    any<5>, any<6>, any<7>, any<8>, any<9>, as_any(audit), any<11>, any<12>, any<13>, any<14>,
    any<15>, any<16>, any<17>, any<18>, as_any(value<19>), as_any(value<20>), any<21>,
    // The host's argument 22 goes to slot 23 and argument 23 to slot 22.
    any<23>, any<22>, as_any(str2int), as_any(value<25>), any<26>, any<27>, as_any(zsc_list),
    as_any(sess_para), as_any(trx_pll), any<31>, as_any(vm_kind), as_any(tenancy)};

Any& slot_ref(cfg_hook& h, int k)
{
    // The cast below treats the structure as an array of pointers, which holds only while it has
    // nothing but pointer-sized slots.
    static_assert(sizeof(cfg_hook) == CFG_HOOK_SLOT_COUNT * sizeof(Any), "34 pointer slots");
    return reinterpret_cast<Any*>(&h)[k];
}

} // namespace

FakeCfgHost::FakeCfgHost()
{
    // Must come before cfg_dll_hook_init, which overwrites the table the destructor has to
    // restore.
    saved_ = global_cfg_hook;
    g_cfg_host = this;
    const auto& a = kArguments;
    // The casts give each specially typed callback back the signature it was defined with, undoing
    // as_any.
    cfg_dll_hook_init(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
        reinterpret_cast<cfg_hook_audit_fn>(a[10]), a[11], a[12], a[13], a[14], a[15], a[16],
        a[17], a[18], reinterpret_cast<cfg_hook_value_fn>(a[19]),
        reinterpret_cast<cfg_hook_value_fn>(a[20]), a[21], a[22], a[23],
        reinterpret_cast<cfg_hook_str2int_fn>(a[24]), reinterpret_cast<cfg_hook_value_fn>(a[25]),
        a[26], a[27], reinterpret_cast<cfg_hook_zsc_list_fn>(a[28]),
        reinterpret_cast<cfg_hook_sess_para_fn>(a[29]), reinterpret_cast<cfg_hook_trx_pll_fn>(a[30]),
        a[31], reinterpret_cast<cfg_hook_vm_kind_fn>(a[32]),
        reinterpret_cast<cfg_hook_tenancy_fn>(a[33]));
}

FakeCfgHost::~FakeCfgHost()
{
    global_cfg_hook = saved_;
    g_cfg_host = nullptr;
}

void (*FakeCfgHost::argument(int k))(void) { return kArguments[k]; }

void (*FakeCfgHost::slot(int k))(void) { return slot_ref(global_cfg_hook, k); }

void FakeCfgHost::remove_slot(int k) { slot_ref(global_cfg_hook, k) = nullptr; }

FakeCfgHost* FakeCfgHost::current() { return g_cfg_host; }

}  // namespace ziz_test
