/* The fake calculation host: hash tables from OS memory through the hooks. */
#include "fake_calc_host.h"

#include "common/hash_table.h"

namespace ziz_test {

namespace {
// Installs two static callbacks in the calculation hook table. Having no object of their own, they
// find the live host through this pointer, which the constructor sets and the destructor clears.
FakeCalcHost* g_calc_host = nullptr;
}  // namespace

FakeCalcHost::FakeCalcHost() : saved_(global_calc_hook)
{
    g_calc_host = this;
    global_calc_hook.hash_create = &FakeCalcHost::create;
    global_calc_hook.hash_free = &FakeCalcHost::release;
}

FakeCalcHost::~FakeCalcHost()
{
    global_calc_hook = saved_;
    g_calc_host = nullptr;
}

void* FakeCalcHost::create(void*, uint32_t buckets, const char*, int32_t)
{
    FakeCalcHost* host = g_calc_host;
    // Recorded before the availability test, so a refused request still shows in last_request(),
    // while creates_ counts only tables really made.
    host->last_request_ = buckets;
    if (!host->available_)
        return nullptr;
    zq_hash_table* table = hash_create_from_os(buckets);
    if (table != nullptr)
        ++host->creates_;
    return table;
}

void FakeCalcHost::release(void*, void* table, void*)
{
    ++g_calc_host->frees_;
    hash_table_free_from_os(static_cast<zq_hash_table*>(table));
}

}  // namespace ziz_test
