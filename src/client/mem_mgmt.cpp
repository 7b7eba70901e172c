/*
 * The client library's memory and mutex manager. Allocation with tracking
 * off is malloc behind one test of the flag; with tracking on, a registry of
 * 256 buckets (hashed by address) records every live block and mutex and
 * what remains at shut-down goes to the leak file.
 */
#include "client/mem_mgmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sys_calls.h"
#include "os/interlock.h"

static_assert(offsetof(di_mgmt_entry, address) == 0);
static_assert(offsetof(di_mgmt_entry, size) == 8);
static_assert(offsetof(di_mgmt_entry, file) == 16);
static_assert(offsetof(di_mgmt_entry, line) == 276);
static_assert(sizeof(di_mgmt_entry) == 280);
static_assert(offsetof(di_mgmt_bucket, entries) == 8);
static_assert(sizeof(di_mgmt_bucket) == 16);
static_assert(offsetof(di_mem_mgmt, leak_file) == 4);
static_assert(offsetof(di_mem_mgmt, buckets) == 264);
static_assert(sizeof(di_mem_mgmt) == 264 + 16 * DI_MGMT_BUCKET_COUNT);

namespace {

// The registry has no lock of its own in its record, so one lock serves
// every manager; registry work is rare next to plain allocation.
os_mutex2 g_registry_lock = {{PTHREAD_MUTEX_INITIALIZER}, 0, {0, 0}, 0};

class RegistryLock {
public:
    RegistryLock() { os_mutex2_enter_inline(&g_registry_lock); }
    ~RegistryLock() { os_mutex2_exit_inline(&g_registry_lock); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

bool tracking(const di_mem_mgmt* mgmt) { return __atomic_load_n(&mgmt->tracking, __ATOMIC_ACQUIRE) != 0; }

void set_tracking(di_mem_mgmt* mgmt, int32_t on) { __atomic_store_n(&mgmt->tracking, on, __ATOMIC_RELEASE); }

uint32_t address_bucket(const void* address)
{
    uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    return (a ^ (a >> 8) ^ (a >> 16) ^ (a >> 24)) & 0xFFu;
}

di_mgmt_entry* new_entries(uint32_t count)
{
    size_t bytes = static_cast<size_t>(count) * sizeof(di_mgmt_entry);
    auto* entries = static_cast<di_mgmt_entry*>(ziz_sys.malloc(bytes));
    if (entries != nullptr)
        memset(entries, 0, bytes);
    return entries;
}

// Frees every bucket's array and switches tracking off.
void drop_registry(di_mem_mgmt* mgmt)
{
    for (di_mgmt_bucket& bucket : mgmt->buckets) {
        if (bucket.entries != nullptr)
            ziz_sys.free(bucket.entries);
        bucket.entries = nullptr;
        bucket.capacity = 0;
    }
    set_tracking(mgmt, 0);
}

// A path too long for the field keeps its end, which names the file.
void copy_file_name(char* out, const char* file)
{
    if (file == nullptr)
        file = "";
    size_t n = strlen(file);
    if (n >= DI_MGMT_NAME_SIZE)
        file += n - (DI_MGMT_NAME_SIZE - 1);
    snprintf(out, DI_MGMT_NAME_SIZE, "%s", file);
}

// A free entry of the bucket, growing its array when all are in use; NULL
// when the array cannot grow.
di_mgmt_entry* free_entry(di_mgmt_bucket& bucket)
{
    if (bucket.capacity == 0) {
        bucket.entries = new_entries(DI_MGMT_BUCKET_STEP);
        if (bucket.entries == nullptr)
            return nullptr;
        bucket.capacity = DI_MGMT_BUCKET_STEP;
        return &bucket.entries[0];
    }
    for (uint32_t i = 0; i < bucket.capacity; ++i)
        if (bucket.entries[i].address == nullptr)
            return &bucket.entries[i];
    if (bucket.capacity > UINT32_MAX - DI_MGMT_BUCKET_STEP)
        return nullptr;
    di_mgmt_entry* grown = new_entries(bucket.capacity + DI_MGMT_BUCKET_STEP);
    if (grown == nullptr)
        return nullptr;
    memcpy(grown, bucket.entries, bucket.capacity * sizeof(di_mgmt_entry));
    ziz_sys.free(bucket.entries);
    bucket.entries = grown;
    uint32_t old = bucket.capacity;
    bucket.capacity += DI_MGMT_BUCKET_STEP;
    return &bucket.entries[old];
}

// The registry steps proper; the caller holds the lock.
void add_locked(di_mem_mgmt* mgmt, void* address, int64_t size, const char* file, int32_t line)
{
    if (!tracking(mgmt) || address == nullptr)
        return;
    di_mgmt_entry* entry = free_entry(mgmt->buckets[address_bucket(address)]);
    if (entry == nullptr) {
        drop_registry(mgmt);
        return;
    }
    entry->address = address;
    entry->size = size;
    copy_file_name(entry->file, file);
    entry->line = line;
}

void remove_locked(di_mem_mgmt* mgmt, void* address)
{
    if (!tracking(mgmt) || address == nullptr)
        return;
    di_mgmt_bucket& bucket = mgmt->buckets[address_bucket(address)];
    for (uint32_t i = 0; i < bucket.capacity; ++i) {
        di_mgmt_entry& entry = bucket.entries[i];
        if (entry.address == address) {
            entry.file[0] = '\0';
            entry.address = nullptr;
            entry.size = 0;
            entry.line = -1;
            return;
        }
    }
}

// The leak file may show raw addresses: it is made private to the owner and
// never written through a symbolic link or into anything but a plain file.
FILE* open_leak_file(const char* name)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "w");
    if (file == nullptr)
        close(fd);
    return file;
}

void write_leak_file(const di_mem_mgmt* mgmt)
{
    FILE* file = open_leak_file(mgmt->leak_file);
    if (file == nullptr)
        return;
    for (const di_mgmt_bucket& bucket : mgmt->buckets)
        for (uint32_t i = 0; i < bucket.capacity; ++i) {
            const di_mgmt_entry& e = bucket.entries[i];
            if (e.address != nullptr)
                fprintf(file, "0x%p : %lld : (%s : %d)\n", e.address,
                        static_cast<long long>(e.size), e.file, e.line);
        }
    fclose(file);
}

}  // namespace

extern "C" {

di_mem_mgmt zpi_mem_mgmt = {};

void di_mem_init(int32_t on, di_mem_mgmt* mgmt, const char* leak_file)
{
    RegistryLock hold;
    // A registry left by an earlier start is not carried over.
    if (tracking(mgmt))
        drop_registry(mgmt);
    memset(mgmt->buckets, 0, sizeof mgmt->buckets);
    set_tracking(mgmt, 0);
    if (on == 0)
        return;
    // A name that does not fit is not cut into the name of another file:
    // the manager then writes no leak file.
    const char* name = leak_file != nullptr ? leak_file : "";
    if (strlen(name) >= sizeof mgmt->leak_file)
        name = "";
    snprintf(mgmt->leak_file, sizeof mgmt->leak_file, "%s", name);
    for (di_mgmt_bucket& bucket : mgmt->buckets) {
        bucket.entries = new_entries(DI_MGMT_BUCKET_STEP);
        if (bucket.entries == nullptr) {
            drop_registry(mgmt);
            return;
        }
        bucket.capacity = DI_MGMT_BUCKET_STEP;
    }
    set_tracking(mgmt, 1);
}

void di_mem_deinit(di_mem_mgmt* mgmt)
{
    if (!tracking(mgmt))
        return;
    RegistryLock hold;
    if (!tracking(mgmt))
        return;
    write_leak_file(mgmt);
    drop_registry(mgmt);
}

void* di_malloc(di_mem_mgmt* mgmt, uint64_t size, const char* file, int32_t line)
{
    if (size > static_cast<uint64_t>(INT64_MAX))
        return nullptr;
    void* block = ziz_sys.malloc(size);
    if (block != nullptr && tracking(mgmt))
        di_add_to_mgmt(mgmt, block, static_cast<int64_t>(size), file, line);
    return block;
}

void di_free(di_mem_mgmt* mgmt, void* block)
{
    if (tracking(mgmt))
        di_remove_from_mgmt(mgmt, block);
    ziz_sys.free(block);
}

void di_create_mutex(di_mem_mgmt* mgmt, os_mutex2* mutex, const char* file, int32_t line)
{
    os_mutex2_create(mutex);
    if (tracking(mgmt))
        di_add_to_mgmt(mgmt, mutex, DI_MGMT_MUTEX_SIZE, file, line);
}

void di_free_mutex(di_mem_mgmt* mgmt, os_mutex2* mutex)
{
    os_mutex2_free(mutex);
    if (tracking(mgmt))
        di_remove_from_mgmt(mgmt, mutex);
}

int32_t di_create_shared_mutex(di_mem_mgmt* mgmt, os_shared_mutex* mutex, char* err,
                               size_t err_size, const char* file, int32_t line)
{
    if (!os_shared_mutex_create(mutex, err, err_size))
        return 0;
    if (tracking(mgmt))
        di_add_to_mgmt(mgmt, mutex, DI_MGMT_MUTEX_SIZE, file, line);
    return 1;
}

void di_free_shared_mutex(di_mem_mgmt* mgmt, os_shared_mutex* mutex)
{
    os_shared_mutex_free(mutex);
    if (tracking(mgmt))
        di_remove_from_mgmt(mgmt, mutex);
}

uint32_t di_interlock_inc(volatile uint32_t* word) { return os_interlock_inc(word); }

uint32_t di_interlock_dec(volatile uint32_t* word) { return os_interlock_dec(word); }

void di_add_to_mgmt(di_mem_mgmt* mgmt, void* address, int64_t size, const char* file, int32_t line)
{
    RegistryLock hold;
    add_locked(mgmt, address, size, file, line);
}

void di_remove_from_mgmt(di_mem_mgmt* mgmt, void* address)
{
    RegistryLock hold;
    remove_locked(mgmt, address);
}

}  // extern "C"
