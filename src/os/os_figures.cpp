/*
 * Machine figures for a host's monitoring views, read from /proc, the
 * version-1 memory control group and the mount table. All paths go under
 * the library's root prefix so that tests can read fixture trees.
 */
#include "os/os_figures.h"

#include <fcntl.h>
#include <mntent.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/sys_calls.h"
#include "os/os_settings.h"

namespace {

constexpr size_t PATH_BUF = ZIZ_ROOT_MAX + 64;
// The meminfo readers look at this many bytes of the file and no more.
constexpr uint32_t MEMINFO_BYTES = 1020;
constexpr uint32_t PROC_BUF = 4096;
constexpr uint32_t CGROUP_VALUE_BUF = 64;
// A version-1 group without a limit reports the largest page multiple of
// LLONG_MAX: 0x7FFFFFFFFFFFF000 with 4 KiB pages, lower with 16 or 64 KiB
// pages. No real limit comes near it.
constexpr long long CGROUP_NO_LIMIT_FLOOR = 0x7FFFFFFFFFFF0000LL;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the start of a rooted file (at most size - 1 bytes) into buffer as
// text; false when it cannot be opened.
bool read_rooted(const char* path, char* buffer, uint32_t size)
{
    char full[PATH_BUF];
    buffer[0] = '\0';
    return ziz_root_path(path, full, sizeof full) && os_open_and_read_file(full, &buffer, size) >= 0;
}

// The KiB figure after the key in the first bytes of /proc/meminfo.
uint64_t meminfo_value(const char* key)
{
    char text[MEMINFO_BYTES + 1];
    if (key == nullptr || !read_rooted("/proc/meminfo", text, sizeof text))
        return 0;
    const char* at = strstr(text, key);
    if (at == nullptr)
        return 0;
    at += strlen(key);
    while (*at != '\0' && (*at < '0' || *at > '9'))
        ++at;
    if (*at == '\0')
        return 0;
    return strtoull(at, nullptr, 10);
}

// A whole decimal number from the first line of a control-group file.
bool cgroup_value(const char* path, long long* value)
{
    char full[PATH_BUF];
    char text[CGROUP_VALUE_BUF];
    if (!ziz_root_path(path, full, sizeof full) ||
        !os_mem_info_get_file_val(full, text, sizeof text))
        return false;
    errno = 0;
    char* end = nullptr;
    *value = strtoll(text, &end, 10);
    return end != text && errno == 0 && (*end == '\0' || is_space(*end));
}

uint64_t difference(long long a, long long b) { return a > b ? static_cast<uint64_t>(a - b) : 0; }

constexpr size_t CPU_FIELDS_USED = 7;

// The numeric fields of the first line of /proc/stat (the "cpu" label
// skipped); answers how many there are, storing the first max of them.
size_t cpu_fields(const char* text, uint64_t* out, size_t max)
{
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    size_t count = 0;
    size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        while (at < line.size() && is_space(line[at]))
            ++at;
        size_t end = at;
        while (end < line.size() && !is_space(line[end]))
            ++end;
        if (end == at)
            break;
        std::string_view token = line.substr(at, end - at);
        at = end;
        if (first && token.substr(0, 3) == "cpu") {
            first = false;
            continue;
        }
        first = false;
        if (token.find_first_not_of("0123456789") != std::string_view::npos)
            break;
        if (count < max) {
            uint64_t v = 0;
            for (char c : token)
                v = v * 10 + static_cast<uint64_t>(c - '0');
            out[count] = v;
        }
        ++count;
    }
    return count;
}

float percent(uint64_t now, uint64_t before, uint64_t total, uint64_t total_before)
{
    if (now == before || total == total_before)
        return 0.0f;
    double part = static_cast<double>(now) - static_cast<double>(before);
    double all = static_cast<double>(total) - static_cast<double>(total_before);
    return static_cast<float>(part / all * 100.0);
}

struct CpuPrevious {
    uint64_t user = 0, sys = 0, idle = 0, total = 0;
};
// Shared by every caller, with the lock that keeps them consistent.
std::mutex g_cpu_lock;
CpuPrevious g_cpu_previous;

}  // namespace

extern "C" {

uint64_t os_mem_get_free_space(void) { return meminfo_value("MemFree"); }

uint64_t os_mem_installed(void) { return meminfo_value("MemTotal"); }

uint64_t os_mem_get_mem_info(const char* key) { return meminfo_value(key); }

void os_mem_info_get(uint64_t* total, uint64_t* used, uint64_t* free_ram, uint64_t* swap_total,
                     uint64_t* swap_free)
{
    struct sysinfo info;
    memset(&info, 0, sizeof info);
    if (ziz_sys.sysinfo(&info) != 0)
        memset(&info, 0, sizeof info);
    uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    uint64_t ram = info.totalram * unit;
    uint64_t ram_free = info.freeram * unit;
    uint64_t cache = (meminfo_value("Buffers") + meminfo_value("Cached")) * 1024;
    *total = ram;
    // The two sources are read at different moments and may disagree a little.
    *used = ram > ram_free + cache ? ram - ram_free - cache : 0;
    *free_ram = ram_free;
    *swap_total = info.totalswap * unit;
    *swap_free = info.freeswap * unit;
}

void os_mem_info_get_in_containered(uint64_t* total, uint64_t* used, uint64_t* free_ram,
                                    uint64_t* swap_total, uint64_t* swap_free)
{
    long long limit = 0, usage = 0, sw_limit = 0, sw_usage = 0;
    if (!cgroup_value("/sys/fs/cgroup/memory/memory.limit_in_bytes", &limit) ||
        !cgroup_value("/sys/fs/cgroup/memory/memory.usage_in_bytes", &usage) ||
        !cgroup_value("/sys/fs/cgroup/memory/memory.memsw.limit_in_bytes", &sw_limit) ||
        !cgroup_value("/sys/fs/cgroup/memory/memory.memsw.usage_in_bytes", &sw_usage) ||
        limit >= CGROUP_NO_LIMIT_FLOOR) {
        os_mem_info_get(total, used, free_ram, swap_total, swap_free);
        return;
    }
    *total = limit > 0 ? static_cast<uint64_t>(limit) : 0;
    *used = usage > 0 ? static_cast<uint64_t>(usage) : 0;
    *free_ram = difference(limit, usage);
    *swap_total = sw_limit > 0 ? static_cast<uint64_t>(sw_limit) : 0;
    *swap_free = difference(sw_limit, sw_usage);
}

int32_t os_mem_info_get_file_val(const char* path, char* buffer, uint32_t size)
{
    return cpu_get_file_val(path, buffer, size);
}

int32_t os_disk_info_get(uint64_t* total, uint64_t* free_bytes)
{
    *total = 0;
    *free_bytes = 0;
    char path[PATH_BUF];
    if (!ziz_root_path("/etc/mtab", path, sizeof path))
        return 0;
    FILE* table = setmntent(path, "r");
    if (table == nullptr)
        return 0;
    struct mntent entry;
    char strings[4096];
    while (getmntent_r(table, &entry, strings, sizeof strings) != nullptr) {
        if (strcmp(entry.mnt_fsname, "rootfs") == 0)
            continue;
        struct statvfs fs;
        if (ziz_sys.statvfs(entry.mnt_dir, &fs) != 0)
            continue;
        // Block counts are in fragment-size units.
        uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
        *total += unit * fs.f_blocks;
        *free_bytes += unit * fs.f_bfree;
    }
    endmntent(table);
    return 1;
}

int64_t os_open_and_read_file(const char* path, char** buffer, uint32_t chunk)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int64_t total = 0;
    if (*buffer != nullptr) {
        if (chunk > 0) {
            ssize_t n = read(fd, *buffer, chunk);
            total = n > 0 ? n : 0;
            if (total == static_cast<int64_t>(chunk))
                --total;
            (*buffer)[total] = '\0';
        }
        close(fd);
        return total;
    }
    if (chunk == 0) {
        close(fd);
        return 0;
    }
    size_t capacity = chunk;
    char* data = static_cast<char*>(malloc(capacity));
    if (data == nullptr) {
        close(fd);
        return -1;
    }
    // Each read fills the room left; the buffer always keeps a byte for the NUL.
    for (;;) {
        ssize_t n = read(fd, data + total, capacity - static_cast<size_t>(total));
        if (n <= 0)
            break;
        total += n;
        if (static_cast<size_t>(total) == capacity) {
            char* grown = static_cast<char*>(realloc(data, capacity + chunk));
            if (grown == nullptr) {
                free(data);
                close(fd);
                return -1;
            }
            data = grown;
            capacity += chunk;
        }
    }
    data[total] = '\0';
    *buffer = data;
    close(fd);
    return total;
}

const char* os_mem_skip_space(const char* text)
{
    while (is_space(*text))
        ++text;
    return text;
}

const char* os_mem_skip_token(const char* text)
{
    text = os_mem_skip_space(text);
    while (*text != '\0' && !is_space(*text))
        ++text;
    return text;
}

void os_load_info_get(float* load1, float* load5, float* load15)
{
    *load1 = *load5 = *load15 = 0.0f;
    char text[PROC_BUF];
    if (!read_rooted("/proc/loadavg", text, sizeof text))
        return;
    float* outs[3] = {load1, load5, load15};
    const char* at = text;
    for (float* out : outs) {
        char* end = nullptr;
        double v = strtod(at, &end);
        if (end == at)
            break;
        *out = static_cast<float>(v);
        at = end;
    }
}

uint64_t os_total_jiffies(const char* cpu_line, int32_t count)
{
    uint64_t fields[CPU_FIELDS_USED] = {};
    size_t present = cpu_fields(cpu_line, fields, CPU_FIELDS_USED);
    size_t wanted = count == 4 ? 4 : CPU_FIELDS_USED;
    size_t n = std::min({wanted, present, CPU_FIELDS_USED});
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += fields[i];
    return sum;
}

void os_cpu_rate_info_get(float* user, float* sys, float* idle)
{
    *user = *sys = *idle = 0.0f;
    // The read is inside the lock too, so that a caller never measures
    // against figures newer than its own.
    std::lock_guard<std::mutex> hold(g_cpu_lock);
    char text[PROC_BUF];
    if (!read_rooted("/proc/stat", text, sizeof text))
        return;
    uint64_t fields[CPU_FIELDS_USED] = {};
    size_t n = cpu_fields(text, fields, CPU_FIELDS_USED);
    CpuPrevious now;
    now.user = fields[0];
    now.total = os_total_jiffies(text, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)));
    now.sys = fields[2];
    if (n >= 5)
        now.sys += fields[5] + fields[6];
    now.idle = fields[3];

    const CpuPrevious& before = g_cpu_previous;
    *user = percent(now.user, before.user, now.total, before.total);
    *sys = percent(now.sys, before.sys, now.total, before.total);
    *idle = percent(now.idle, before.idle, now.total, before.total);
    g_cpu_previous = now;
}

double os_time_dif(const os_time_val* first, const os_time_val* second)
{
    return static_cast<double>(first->sec - second->sec) +
           static_cast<double>(first->usec - second->usec) / 1e6;
}

int32_t os_char_blank(char c) { return c == ' ' || c == '\t' ? 1 : 0; }

void os_net_info_get(uint64_t* v1, uint64_t* v2, uint64_t* v3, uint64_t* v4, uint64_t* v5,
                     uint64_t* v6)
{
    *v1 = *v2 = *v3 = *v4 = *v5 = *v6 = 0;
}

}  // extern "C"
