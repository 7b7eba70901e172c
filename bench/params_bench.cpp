/* The parameter table's hot paths beside plain references: a value read by
   number beside a plain load, a name look-up beside a strcasecmp scan and a
   hash map, and a 1,083-line parameter file decoded beside fgets and
   strchr. */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "params/ini_default.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

namespace {

uint32_t g_plain_word = 20;

void ready()
{
    static bool done = false;
    if (!done) {
        ini_mutex_create();
        ini_set_default_value_low(&global_ini_info, 0);
        done = true;
    }
}

// Every parameter name, in a letter case a user might type.
std::vector<std::string> names_mixed()
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < INI_PARA_COUNT; i++) {
        std::string n = ini_get_para_name(i);
        for (size_t k = 0; k < n.size(); k += 2)
            n[k] = static_cast<char>(tolower(n[k]));
        out.push_back(n);
    }
    return out;
}

std::string lowered(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return tolower(c); });
    return s;
}

void BM_GetValue2(benchmark::State& state)
{
    ready();
    uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini_get_value2(nullptr, INI_PARA_SORT_BUF_SIZE + (n & 7)));
        n++;
    }
}
BENCHMARK(BM_GetValue2);

void BM_PlainLoad(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(__atomic_load_n(&g_plain_word, __ATOMIC_RELAXED));
}
BENCHMARK(BM_PlainLoad);

void BM_IndexByName(benchmark::State& state)
{
    const auto names = names_mixed();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini_get_zqini_array_index(names[i].c_str()));
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_IndexByName);

void BM_StrcasecmpScan(benchmark::State& state)
{
    const auto names = names_mixed();
    size_t i = 0;
    for (auto _ : state) {
        int32_t found = -1;
        for (uint32_t r = 0; r < INI_PARA_COUNT; r++) {
            if (strcasecmp(zqini_alter_array_1[r].name, names[i].c_str()) == 0) {
                found = static_cast<int32_t>(r);
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_StrcasecmpScan);

void BM_UnorderedMap(benchmark::State& state)
{
    std::unordered_map<std::string, int32_t> map;
    for (uint32_t r = 0; r < INI_PARA_COUNT; r++)
        map.emplace(lowered(zqini_alter_array_1[r].name), static_cast<int32_t>(r));
    const auto names = names_mixed();
    size_t i = 0;
    for (auto _ : state) {
        // The key is folded as the look-up needs it.
        const auto it = map.find(lowered(names[i]));
        benchmark::DoNotOptimize(it == map.end() ? -1 : it->second);
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_UnorderedMap);

// A parameter file with one line per parameter.
std::string image()
{
    std::string out = "#Zoquen Database Server Configuration file\n\n";
    for (uint32_t r = 0; r < INI_PARA_COUNT; r++) {
        std::string name = zqini_alter_array_1[r].name;
        name.resize(std::max<size_t>(32, name.size() + 1), ' ');
        out += "\t\t" + name + "= " + std::to_string(r * 7) + "            #a comment\n";
    }
    return out;
}

void BM_DecodeImage(benchmark::State& state)
{
    const std::string text = image();
    static char line[INI_LINE_SIZE], key[INI_LINE_SIZE], value[INI_LINE_SIZE];
    const auto total = static_cast<uint32_t>(text.size());
    for (auto _ : state) {
        uint32_t pairs = 0;
        for (uint32_t pos = 0, next = 0; pos < total; pos = next) {
            ini_read_line(text.data(), pos, line, INI_LINE_MAX, &next, total);
            if (!ini_is_empty_line(line))
                pairs += static_cast<uint32_t>(ini_decode_line(line, key, value));
        }
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_DecodeImage);

// The line reader alone, beside fgets.
void BM_ReadLines(benchmark::State& state)
{
    const std::string text = image();
    static char line[INI_LINE_SIZE];
    const auto total = static_cast<uint32_t>(text.size());
    for (auto _ : state) {
        uint32_t lines = 0;
        for (uint32_t pos = 0, next = 0; pos < total; pos = next, lines++)
            ini_read_line(text.data(), pos, line, INI_LINE_MAX, &next, total);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ReadLines);

void BM_FgetsStrchr(benchmark::State& state)
{
    std::string text = image();
    static char line[INI_LINE_SIZE];
    for (auto _ : state) {
        FILE* f = fmemopen(text.data(), text.size(), "r");
        uint32_t pairs = 0;
        while (fgets(line, sizeof line, f) != nullptr)
            pairs += strchr(line, '=') != nullptr;
        fclose(f);
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_FgetsStrchr);

} // namespace
