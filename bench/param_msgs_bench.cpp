/* Parameter copies and peer messages beside memcpy of the same bytes: a
   virtual machine's copy filled from the records, the compile-phase block,
   the ZPC necessary sync body and the ZPC image; and a read by number with
   a tenant's value beside the plain read and a plain load. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "os/mem_obj.h"
#include "paramfiles/ini_pha.h"
#include "paramfiles/ini_sync_msg.h"
#include "paramfiles/ini_zpc_msg.h"
#include "params/cfg_hook.h"
#include "params/ini_default.h"
#include "params/ini_tenant_store.h"
#include "params/ini_vm.h"

namespace {

void ready()
{
    static bool done = false;
    if (done)
        return;
    ini_mutex_create();
    for (ini_info* r : {&global_ini_info, &default_ini_info, &temp_ini_info})
        ini_set_default_value_low(r, 0);
    done = true;
}

void BM_VmInit(benchmark::State& state)
{
    ready();
    vm_para_hold vm{};
    for (auto _ : state) {
        ini_init_vm_para_value(nullptr, nullptr, &vm, 0);
        benchmark::DoNotOptimize(vm);
    }
}
BENCHMARK(BM_VmInit);

void BM_VmMemcpy(benchmark::State& state)
{
    ready();
    vm_para_hold from{};
    ini_init_vm_para_value(nullptr, nullptr, &from, 0);
    vm_para_hold vm{};
    for (auto _ : state) {
        memcpy(&vm, &from, sizeof vm);
        benchmark::DoNotOptimize(vm);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VmMemcpy);

void BM_PhaInit(benchmark::State& state)
{
    ready();
    pha_para block{};
    for (auto _ : state) {
        ini_init_pha_para_value(nullptr, &global_ini_info, &block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_PhaInit);

void BM_PhaMemcpy(benchmark::State& state)
{
    ready();
    pha_para from{};
    ini_init_pha_para_value(nullptr, &global_ini_info, &from);
    pha_para block{};
    for (auto _ : state) {
        memcpy(&block, &from, sizeof block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PhaMemcpy);

void BM_SyncZpcBody(benchmark::State& state)
{
    ready();
    for (auto _ : state) {
        uint32_t len = 0;
        uint8_t* body = nullptr;
        ini_sync_msg_build_zpc(nullptr, 1, &len, &body);
        benchmark::DoNotOptimize(body);
        mem_free(nullptr, body);
    }
}
BENCHMARK(BM_SyncZpcBody);

void BM_SyncZpcMemcpy(benchmark::State& state)
{
    ready();
    uint32_t len = 0;
    uint8_t* from = nullptr;
    ini_sync_msg_build_zpc(nullptr, 1, &len, &from);
    for (auto _ : state) {
        auto* body = static_cast<uint8_t*>(mem_malloc_ex(nullptr, len, __FILE__, __LINE__));
        memcpy(body, from, len);
        benchmark::DoNotOptimize(body);
        mem_free(nullptr, body);
    }
    mem_free(nullptr, from);
}
BENCHMARK(BM_SyncZpcMemcpy);

void BM_ZpcImage(benchmark::State& state)
{
    ready();
    std::vector<uint8_t> buf(ini_zpc_encode_len(nullptr));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini_zpc_encode(nullptr, buf.data(), static_cast<uint32_t>(buf.size())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZpcImage);

void BM_ZpcImageMemcpy(benchmark::State& state)
{
    ready();
    std::vector<uint8_t> from(ini_zpc_encode_len(nullptr));
    ini_zpc_encode(nullptr, from.data(), static_cast<uint32_t>(from.size()));
    std::vector<uint8_t> buf(from.size());
    for (auto _ : state) {
        memcpy(buf.data(), from.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZpcImageMemcpy);

int32_t tenancy_on() { return 1; }

// Reads by number with a context: tenancy on (a tenant's node answers),
// tenancy off (the live value), and a plain load of the live word.
void BM_GetValue2Tenant(benchmark::State& state)
{
    ready();
    ini_tenant_sys_init(nullptr);
    global_cfg_hook.tenancy = tenancy_on;
    ziz_params::store_u32(zqini_alter_array_1[INI_PARA_ZPC_TENANCY].value, state.range(0));
    zqenv env{};
    ini_zqenv_attr_set_tenant_ini(&env, 3);
    const uint64_t v = 4;
    ini_tenant_ini_node_free(nullptr, env.tenant,
        ini_tenant_mod_ini_mem(nullptr, INI_PARA_COMPATIBLE_MODE, 0, 2, &v, env.tenant));
    for (auto _ : state)
        benchmark::DoNotOptimize(ini_get_value2(&env, INI_PARA_COMPATIBLE_MODE));
    global_cfg_hook.tenancy = nullptr;
    ziz_params::store_u32(zqini_alter_array_1[INI_PARA_ZPC_TENANCY].value, 0);
    env.tenant = nullptr;
    ini_tenant_sys_deinit(nullptr);
}
BENCHMARK(BM_GetValue2Tenant)->Arg(1)->Arg(0);

void BM_PlainLoadValue(benchmark::State& state)
{
    ready();
    const void* at = zqini_alter_array_1[INI_PARA_COMPATIBLE_MODE].value;
    for (auto _ : state)
        benchmark::DoNotOptimize(ziz_params::load_u32(at));
}
BENCHMARK(BM_PlainLoadValue);

} // namespace
