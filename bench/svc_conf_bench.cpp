/* Parse time of the client service file against its length: generated files
   of 10 to 10,000 lines of one kind each (service lines, services with their
   sections, remap lines, reconnect codes, ordinary settings). The time per
   line stays flat when every look-up of the parse is bounded. */
#include <benchmark/benchmark.h>

#include <string>

#include "client/svc_conf.h"

namespace {

enum Kind { kServices, kSections, kRemaps, kReconnectCodes, kSettings };

std::string line_of(Kind kind, int i)
{
    const std::string n = std::to_string(i);
    switch (kind) {
    case kServices: return "svc" + n + "=(10.0." + std::to_string(i % 250) + ".1:5236)\n";
    case kSections: return "svc" + n + "=(10.0.0.1:5236)\n[svc" + n + "]\nLOGIN_MODE=(1)\n";
    case kRemaps: return "ADDRESS_REMAP=(host" + n + ",10.1.0." + std::to_string(i % 250) + ")\n";
    case kReconnectCodes: return "RECONNECTERRORS=(-" + std::to_string(i + 1) + ")\n";
    case kSettings: {
        static const char* const lines[] = {"LANGUAGE=(EN)\n", "CONNECT_TIMEOUT=(3000)\n",
            "LIBSSL_LOAD_PATH=(/opt/ssl)\n", "PORT=(5236)\n", "ZCI_ERRMSG_MODE=(1)\n",
            "SWITCH_INTERVAL=(1000)\n", "use_con_pool=(1)\n", "TIME_ZONE=(480)\n"};
        return lines[i % 8];
    }
    }
    return {};
}

void parse(benchmark::State& state, Kind kind)
{
    const int lines = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < lines; i++)
        text += line_of(kind, i);
    for (auto _ : state) {
        conf_global_conf conf;
        conf_init_global_conf(&conf);
        conf_read_contains_svc_node(CONF_FAMILY_ZPI, &conf, text.data(), text.size());
        benchmark::DoNotOptimize(conf.svc_count);
        conf_destroy_global_conf(&conf);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

BENCHMARK_CAPTURE(parse, services, kServices)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK_CAPTURE(parse, sections, kSections)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK_CAPTURE(parse, remaps, kRemaps)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK_CAPTURE(parse, reconnect_codes, kReconnectCodes)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK_CAPTURE(parse, settings, kSettings)->RangeMultiplier(10)->Range(10, 10000);
