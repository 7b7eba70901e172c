/* The data-module fake host: one function per slot, made distinct by a
   template, each counting its calls on the current fake. */
#include "fake_dta_host.h"

#include <cstring>
#include <utility>

namespace ziz_test {

namespace {

// Fills the global hook table with callbacks that have distinct addresses, so a test can tell
// which one landed in which slot, and counts calls on the live fake that g_dta_host points to. The
// constructor saves the table, publishes itself and runs the chosen installers; the destructor
// copies the saved table back and clears the pointer. With no live fake the callbacks count
// nothing and give fixed answers.
FakeDtaHost* g_dta_host = nullptr;
int g_host_data = 0;

template <int K>
void counted()
{
    if (g_dta_host != nullptr)
        g_dta_host->hit(K);
}

uint16_t own_seqno()
{
    // This function takes the place of counted<19> in the table, so it has to do the counting
    // itself.
    counted<19>();
    return g_dta_host != nullptr ? g_dta_host->seqno : 0xFFFF;
}

int32_t lob_check(void* /*session*/, const uint8_t* /*locator*/, uint32_t /*len*/,
                  int32_t constant)
{
    counted<24>();
    if (g_dta_host == nullptr)
        return 0;
    g_dta_host->lob_check_const = constant;
    return g_dta_host->lob_check_answer;
}

template <int... K>
constexpr std::array<dta_hook_any_fn, sizeof...(K)> make_table(std::integer_sequence<int, K...>)
{
    return {&counted<K>...};
}

std::array<dta_hook_any_fn, DTA_HOOK_SLOT_COUNT> table()
{
    auto t = make_table(std::make_integer_sequence<int, DTA_HOOK_SLOT_COUNT>{});
    // These two slots must return a value, so their plain counters are replaced. The casts only
    // fit the table's element type; a call has to go through the real signature.
    t[DTA_HOOK_OWN_SEQNO] = reinterpret_cast<dta_hook_any_fn>(&own_seqno);
    t[DTA_HOOK_LOB_CHECK] = reinterpret_cast<dta_hook_any_fn>(&lob_check);
    return t;
}

}  // namespace

FakeDtaHost::FakeDtaHost(Install how)
{
    // The copy must come before either installer runs, or the destructor would restore the fake's
    // own entries.
    std::memcpy(saved_, global_dta_hook, sizeof saved_);
    g_dta_host = this;
    if (how == Install::full || how == Install::both)
        install_full();
    if (how == Install::reduced || how == Install::both)
        install_reduced();
}

FakeDtaHost::~FakeDtaHost()
{
    std::memcpy(global_dta_hook, saved_, sizeof saved_);
    g_dta_host = nullptr;
}

FakeDtaHost* FakeDtaHost::current() { return g_dta_host; }

dta_hook_any_fn FakeDtaHost::function(int slot) { return table()[slot]; }

void* FakeDtaHost::host_data() { return &g_host_data; }

void FakeDtaHost::install_full()
{
    const auto f = table();
    // Arguments are matched by position: host_data() stands at slot 8, and slot 26 is left out
    // because this installer takes no argument for it.
    dta_dll_hook_init_for_exe(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], host_data(), f[9],
        f[10], f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20], f[21], f[22],
        f[23], f[24], f[25], f[27], f[28], f[29], f[30], f[31], f[32], f[33], f[34], f[35], f[36],
        f[37], f[38]);
}

void FakeDtaHost::install_reduced()
{
    const auto f = table();
    // The shorter list leaves out slots 14, 19 to 21, 23 to 25 and those from 30 up, but does pass
    // slot 26.
    dta_dll_hook_init(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], host_data(), f[9], f[10],
        f[11], f[12], f[13], f[15], f[16], f[17], f[18], f[22], f[26], f[27], f[28], f[29]);
}

}  // namespace ziz_test
