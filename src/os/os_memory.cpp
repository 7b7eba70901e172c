/*
 * os_malloc and os_free over the process heap. Plain blocks are the heap
 * block with an 8-byte prefix; checked blocks wrap the caller's bytes in
 * self and tail words that os_free verifies, count against the reservation
 * and may be cleared on allocation and release. Huge-page blocks come from
 * a host and are unmapped here.
 */
#include "os/os_memory.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <bit>
#include <cstddef>

#include "base/halt.h"
#include "base/sys_calls.h"
#include "os/interlock.h"
#include "os/os_settings.h"

static_assert(offsetof(os_mem_info, limit) == 0);
static_assert(offsetof(os_mem_info, reserved) == 8);
static_assert(offsetof(os_mem_info, hugepage_threshold) == 16);
static_assert(offsetof(os_mem_info, unused) == 24);
static_assert(offsetof(os_mem_info, alloc_count) == 4 * 8);
static_assert(offsetof(os_mem_info, free_count) == 68 * 8);
static_assert(sizeof(os_mem_info) == 131 * 8);

namespace {

constexpr uint64_t PREFIX = 8;       // kind byte and 7 bytes
constexpr uint64_t GUARDS = 24;      // self word, length, tail word
constexpr uint64_t MIB = 1024 * 1024;
constexpr uint64_t HUGE_PROBE_LENGTH = 10;
// The largest huge page of the supported platforms is 16 GiB.
constexpr uint64_t HUGE_PAGE_MAX_MIB = 16384;
constexpr const char* MAGIC_FAILED = "mem2 magic check failed in os_free_with_check, system halt!";
// Requests must leave room for the prefix and the guard words within a
// signed 64-bit length.
constexpr uint64_t LENGTH_MAX = static_cast<uint64_t>(INT64_MAX) - PREFIX - GUARDS;

volatile uint64_t* word(int64_t& w) { return reinterpret_cast<volatile uint64_t*>(&w); }

bool zero_fill() { return global_os_var.zero_fill != 0; }
bool checked_blocks() { return global_os_var.mem_check != 0 || zero_fill(); }
bool statistics() { return global_os_var.mem_stat != 0; }

// floor(log2(x)) for x >= 1.
int32_t log2_floor(uint64_t x) { return 63 - std::countl_zero(x); }

// Size class of a request of n bytes: floor(log2(n + 7)), where the sum
// saturates rather than wraps for the largest requests.
int32_t size_class(uint64_t n)
{
    return n > UINT64_MAX - 7 ? 63 : log2_floor(n + 7);
}

uint64_t load_u64(const void* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void store_u64(void* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// The guard words of a checked block, given its caller-visible part.
struct CheckedBlock {
    char* raw;
    uint64_t length;

    static CheckedBlock of(void* visible)
    {
        char* raw = static_cast<char*>(visible) - 16;
        return {raw, load_u64(raw + 8)};
    }
    bool intact() const
    {
        uint64_t self = load_u64(raw);
        uint64_t tail = load_u64(raw + 16 + length);
        uint64_t start = reinterpret_cast<uintptr_t>(raw);
        return self == tail && self == start;
    }
};

void check_or_halt(const CheckedBlock& block)
{
    if (!block.intact())
        zq_sys_halt(MAGIC_FAILED, -1);
}

// Total RAM and swap in bytes.
double memory_and_swap_total()
{
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return 0.0;
    return (static_cast<double>(info.totalram) + static_cast<double>(info.totalswap)) *
           static_cast<double>(info.mem_unit);
}

void clear_counters()
{
    auto& m = global_os_mem_info;
    os_interlock_write64(word(m.unused), 0);
    for (auto& c : m.alloc_count)
        os_interlock_write64(word(c), 0);
    for (auto& c : m.free_count)
        os_interlock_write64(word(c), 0);
}

}  // namespace

extern "C" {

os_mem_info global_os_mem_info = {};
uint64_t os_mem_hugepage_size = 1;

int32_t os_mem_reserve(uint64_t length)
{
    os_interlock_add64(word(global_os_mem_info.reserved), length);
    return 1;
}

void os_mem_release(uint64_t length)
{
    os_interlock_add64(word(global_os_mem_info.reserved), 0 - length);
}

int64_t os_mem_reserved_size(void)
{
    return static_cast<int64_t>(os_interlock_read64(word(global_os_mem_info.reserved)));
}

int64_t os_mem_alloced(void) { return os_mem_reserved_size(); }

int32_t os_mem_reserve_check(uint64_t length)
{
    int64_t limit = global_os_mem_info.limit;
    if (limit == 0)
        return 1;
    // Compared without overflow: limit >= reserved + length.
    int64_t reserved = os_mem_reserved_size();
    if (reserved > limit)
        return 0;
    return length <= static_cast<uint64_t>(limit - reserved) ? 1 : 0;
}

int32_t os_mem_is_overflow(void)
{
    int64_t limit = global_os_mem_info.limit;
    return limit != 0 && os_mem_reserved_size() > limit ? 1 : 0;
}

void* os_malloc_with_chk(uint64_t length, int32_t* flag)
{
    if (flag != nullptr)
        *flag = 0;
    if (length > LENGTH_MAX + PREFIX)
        return nullptr;
    os_mem_reserve(length);
    char* raw = static_cast<char*>(ziz_sys.malloc(static_cast<size_t>(length + GUARDS)));
    if (raw == nullptr) {
        os_mem_release(length);
        return nullptr;
    }
    uint64_t self = reinterpret_cast<uintptr_t>(raw);
    store_u64(raw, self);
    store_u64(raw + 8, length);
    store_u64(raw + 16 + length, self);
    if (zero_fill())
        memset(raw + 16, 0, static_cast<size_t>(length));
    return raw + 16;
}

void* os_malloc_ex(uint64_t length, int32_t* flag)
{
    if (flag != nullptr)
        *flag = 0;
    if (statistics())
        os_interlock_inc64(word(global_os_mem_info.alloc_count[size_class(length)]));
    if (length > LENGTH_MAX)
        return nullptr;
    if (checked_blocks()) {
        char* prefix = static_cast<char*>(os_malloc_with_chk(length + PREFIX, nullptr));
        if (prefix == nullptr)
            return nullptr;
        prefix[0] = OS_MEM_KIND_CHECKED;
        return prefix + PREFIX;
    }
    char* prefix = static_cast<char*>(ziz_sys.malloc(static_cast<size_t>(length + PREFIX)));
    if (prefix == nullptr)
        return nullptr;
    prefix[0] = OS_MEM_KIND_PLAIN;
    return prefix + PREFIX;
}

void* os_malloc(uint64_t length)
{
    int32_t flag;
    return os_malloc_ex(length, &flag);
}

void* os_malloc_ex2(uint64_t length) { return os_malloc(length); }

void os_free_with_chk(void* visible)
{
    CheckedBlock block = CheckedBlock::of(visible);
    check_or_halt(block);
    if (zero_fill())
        memset(visible, 0, static_cast<size_t>(block.length));
    if (statistics()) {
        // The class of the request that made the block; no block that the
        // heap can give reaches class 63, which has no counter.
        int32_t c = log2_floor(block.length - 1);
        if (c < 63)
            os_interlock_inc64(word(global_os_mem_info.free_count[c]));
    }
    ziz_sys.free(block.raw);
    os_mem_release(block.length);
}

void os_free(void* p)
{
    if (p == nullptr)
        return;
    char* prefix = static_cast<char*>(p) - PREFIX;
    switch (static_cast<uint8_t>(prefix[0])) {
    case OS_MEM_KIND_HUGE: {
        uint64_t length = load_u64(prefix) >> 8;
        if (zero_fill())
            memset(prefix, 0, static_cast<size_t>(length));
        ziz_sys.munmap(prefix, static_cast<size_t>(length));
        os_mem_release(length);
        break;
    }
    case OS_MEM_KIND_CHECKED:
        os_free_with_chk(prefix);
        break;
    default:
        ziz_sys.free(prefix);
        break;
    }
}

int32_t os_chk_without_free(void* p)
{
    if (p == nullptr)
        return 1;
    char* prefix = static_cast<char*>(p) - PREFIX;
    if (static_cast<uint8_t>(prefix[0]) == OS_MEM_KIND_CHECKED)
        check_or_halt(CheckedBlock::of(prefix));
    return 1;
}

void os_mem_init(int32_t percent)
{
    global_os_mem_info.limit = 0;
    if (percent == 100)
        return;
    if (!checked_blocks())
        global_os_var.mem_check = 1;
    global_os_mem_info.limit =
        static_cast<int64_t>(memory_and_swap_total() / 100.0 * static_cast<double>(percent));
    clear_counters();
}

void os_mem_deinit(void)
{
    auto& m = global_os_mem_info;
    m.limit = 0;
    os_interlock_write64(word(m.reserved), 0);
    m.hugepage_threshold = 0;
    clear_counters();
    global_os_var.zero_fill = 0;
    global_os_var.mem_check = 0;
}

void os_mem_info_ini(void) { clear_counters(); }

os_mem_info* global_os_mem_info_get(void) { return &global_os_mem_info; }

void os_mem_set_hugeage_threshold(uint64_t threshold)
{
    global_os_mem_info.hugepage_threshold = static_cast<int64_t>(threshold);
    void* map = ziz_sys.mmap(nullptr, HUGE_PROBE_LENGTH, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB | MAP_POPULATE, -1, 0);
    if (map == MAP_FAILED) {
        global_os_mem_info.hugepage_threshold = 0;
        return;
    }
    // munmap of a huge-page mapping succeeds only with a length that is a
    // multiple of the huge-page size, so the first length that works is it.
    while (ziz_sys.munmap(map, static_cast<size_t>(os_mem_hugepage_size * MIB)) != 0) {
        if (os_mem_hugepage_size >= HUGE_PAGE_MAX_MIB) {
            global_os_mem_info.hugepage_threshold = 0;
            return;
        }
        ++os_mem_hugepage_size;
    }
}

}  // extern "C"
