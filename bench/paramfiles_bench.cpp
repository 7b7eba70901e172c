/* The host-file readers beside plain references on the same data: a zq.ini
   of one line per parameter (1,083 lines) against fgets + strtoul into a
   std::unordered_map, a file of 1,000 sections against fgets + strchr, and
   a list of 16 client addresses against inet_pton alone. */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "paramfiles/ini_files.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_default.h"

namespace {

using namespace ziz_params;

struct MemFile {
    int fd = -1;
    std::string path;
    explicit MemFile(const std::string& bytes)
    {
        fd = memfd_create("bench.ini", 0);
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemFile() { close(fd); }
};

std::string full_zqini()
{
    std::string text;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        const zqini_alterable& r = zqini_alter_array_1[n];
        text += r.name;
        text += " = ";
        switch (kind_of(n)) {
        case Kind::kU32: text += std::to_string(load_u32(r.def_value)); break;
        case Kind::kF64: text += "1.5"; break;
        default: text += "x"; break;
        }
        text += "\n";
    }
    return text;
}

void BM_ZqIniRead(benchmark::State& state)
{
    static bool ready = false;
    if (!ready) {
        ini_mutex_create();
        ini_set_default_value_low(&default_ini_info, 0);
        ready = true;
    }
    MemFile f(full_zqini());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini_read_info_for_posix(nullptr, f.path.c_str(), &temp_ini_info, 1, 0));
        ini_set_infile_value();
        ini_clear_trash(&temp_ini_info);
    }
}
BENCHMARK(BM_ZqIniRead);

void BM_ZqIniReference(benchmark::State& state)
{
    MemFile f(full_zqini());
    for (auto _ : state) {
        std::unordered_map<std::string, unsigned long> values;
        FILE* in = fopen(f.path.c_str(), "r");
        rewind(in);
        char line[4096];
        while (fgets(line, sizeof line, in) != nullptr) {
            char* eq = strchr(line, '=');
            if (eq == nullptr)
                continue;
            std::string key(line, static_cast<size_t>(eq - line));
            while (!key.empty() && key.back() == ' ')
                key.pop_back();
            values[key] = strtoul(eq + 1, nullptr, 0);
        }
        fclose(in);
        benchmark::DoNotOptimize(values.size());
    }
}
BENCHMARK(BM_ZqIniReference);

std::string sections()
{
    std::string text;
    for (int i = 0; i < 1000; i++)
        text += "[S" + std::to_string(i) + "]\nMAL_HOST = 10.0.0." + std::to_string(i % 250) +
                "\nMAL_PORT = " + std::to_string(5000 + i) + "\n";
    return text;
}

int32_t count_section(void*, void*, const char*, ini_other_cursor* c, const char*)
{
    c->current = c;
    return 0;
}
int32_t count_key(void*, void*, ini_other_cursor*, const char*, const char*, const char*) { return 0; }

void BM_SectionsRead(benchmark::State& state)
{
    MemFile f(sections());
    ini_file_kinds[1] = ini_file_ops{count_section, count_key, nullptr, nullptr};
    for (auto _ : state)
        benchmark::DoNotOptimize(ini_read_other_info_for_posix(nullptr, f.path.c_str(), 1));
    ini_file_kinds[1] = ini_file_ops{};
}
BENCHMARK(BM_SectionsRead);

void BM_SectionsReference(benchmark::State& state)
{
    MemFile f(sections());
    for (auto _ : state) {
        FILE* in = fopen(f.path.c_str(), "r");
        char line[4096];
        int count = 0;
        while (fgets(line, sizeof line, in) != nullptr)
            count += line[0] == '[' && strchr(line, ']') != nullptr ? 1 : (strchr(line, '=') != nullptr);
        fclose(in);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_SectionsReference);

const char kAddresses[] = "10.0.0.1,10.0.0.2,192.168.1.0/24,172.16.0.0/12,10.1.2.3,10.1.2.4,"
                          "fe80::1,2001:db8::/32,::1,10.9.9.9,11.11.11.11,12.12.12.12,"
                          "13.13.13.13,fe80::/64,14.14.14.14,15.15.15.15";

void BM_AddressList(benchmark::State& state)
{
    ini_ip_lst list{};
    char out[INI_IP_TEXT_MAX + 1];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini_invited_excluded_ip_validate(nullptr, kAddresses, out, &list));
        ini_ip_lst_destroy(&list);
    }
}
BENCHMARK(BM_AddressList);

void BM_AddressReference(benchmark::State& state)
{
    for (auto _ : state) {
        char copy[sizeof kAddresses];
        memcpy(copy, kAddresses, sizeof kAddresses);
        int ok = 0;
        for (char* item = strtok(copy, ","); item != nullptr; item = strtok(nullptr, ",")) {
            char* slash = strchr(item, '/');
            if (slash != nullptr)
                *slash = '\0';
            unsigned char bytes[16];
            ok += inet_pton(strchr(item, ':') != nullptr ? AF_INET6 : AF_INET, item, bytes);
        }
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_AddressReference);

} // namespace
