/*
 * Persistent-memory files through PMDK's libpmem, opened by the library
 * loader so that the library is optional. A library that fails its version
 * check counts as not loaded: its entry points are never called.
 */
#include "os/file_pmem.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "base/dlload.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "os/os_local.h"

// Holds the one process-wide table of libpmem entry points and sends mapping, writing, draining
// and unmapping through it. os_pmem_load_lib must succeed before os_pmem_map_file can give out a
// mapping; os_pmem_write_by_offset then copies into it and os_pmem_flush waits for those copies.
// The handle field doubles as the loaded flag that the other functions test. No lock guards the
// table here, so loading and unloading must not overlap other calls.
os_pmem_lib g_pmem_lib = {};

namespace {

using ziz_os::resolve;

constexpr const char* pmem_lib_name = "libpmem.so";

bool loaded() { return g_pmem_lib.handle != nullptr; }

// The table is emptied before the close, so loaded() is already false when the entry points
// vanish. The handle comes by value and survives the clearing.
void unload_pmem(void* handle)
{
    g_pmem_lib = {};
    zq_dlclose(handle);
}

}  // namespace

extern "C" {

int32_t os_pmem_load_lib(void)
{
    if (loaded())
        return 1;
    void* handle = zq_dlopen2(pmem_lib_name);
    if (handle == nullptr) {
        elog_report_dlerror(pmem_lib_name);
        return 0;
    }
    // Filled locally and published only when complete, so a failed load leaves g_pmem_lib empty.
    os_pmem_lib lib = {};
    if (!resolve(handle, "pmem_check_version", lib.pmem_check_version)) {
        elog_report_dlerror(pmem_lib_name);
        unload_pmem(handle);
        return 0;
    }
    // A NULL answer means the version fits. The text otherwise returned belongs to the library, so
    // it is logged before the unload.
    if (const char* why = lib.pmem_check_version(OS_PMEM_MAJOR_REQUIRED, OS_PMEM_MINOR_REQUIRED)) {
        elog_report_ex(ELOG_WARNING, "pmem_check_version is failed, error is %s ", why);
        unload_pmem(handle);
        return 0;
    }
    // A library without every entry point is as good as none: a caller
    // would otherwise reach a NULL entry later.
    bool all = resolve(handle, "pmem_is_pmem", lib.pmem_is_pmem) &&
               resolve(handle, "pmem_map_file", lib.pmem_map_file) &&
               resolve(handle, "pmem_unmap", lib.pmem_unmap) &&
               resolve(handle, "pmem_memcpy_persist", lib.pmem_memcpy_persist) &&
               resolve(handle, "pmem_memcpy_nodrain", lib.pmem_memcpy_nodrain) &&
               resolve(handle, "pmem_drain", lib.pmem_drain);
    if (!all) {
        elog_report_dlerror(pmem_lib_name);
        unload_pmem(handle);
        return 0;
    }
    lib.handle = handle;
    g_pmem_lib = lib;
    return 1;
}

void os_pmem_lib_deinit(void)
{
    if (loaded())
        unload_pmem(g_pmem_lib.handle);
}

void* os_pmem_map_file(const char* path, uint64_t* mapped_length)
{
    if (mapped_length != nullptr)
        *mapped_length = 0;
    if (!loaded() || path == nullptr)
        return nullptr;
    size_t length = 0;
    int is_pmem = 0;
    // Length 0 without flags maps an existing file whole and creates nothing.
    void* address = g_pmem_lib.pmem_map_file(path, 0, 0, 0, &length, &is_pmem);
    if (address == nullptr)
        return nullptr;
    // The mapping worked but lies on ordinary storage, where pmem_drain would not make writes
    // durable.
    if (is_pmem == 0) {
        g_pmem_lib.pmem_unmap(address, length);
        return nullptr;
    }
    if (mapped_length != nullptr)
        *mapped_length = length;
    return address;
}

void os_pmem_unmap(void* address, uint64_t length)
{
    int result = loaded() ? g_pmem_lib.pmem_unmap(address, length) : munmap(address, length);
    if (result != 0) {
        // Saved first, because logging may change errno.
        int error = errno;
        elog_report_ex(ELOG_ERROR, "pmem_unmap is failed %d", error);
        zq_sys_halt("pmem_unmap", -1);
    }
}

int32_t os_pmem_read_by_offset(const void* mapping, uint64_t offset, void* destination,
                               uint32_t length)
{
    std::memcpy(destination, static_cast<const char*>(mapping) + offset, length);
    return 1;
}

int32_t os_pmem_write_by_offset(void* mapping, uint64_t offset, const void* source,
                                uint32_t length)
{
    if (!loaded())
        return 0;
    // Starts the copy towards persistence without waiting, so several writes can share one
    // os_pmem_flush.
    g_pmem_lib.pmem_memcpy_nodrain(static_cast<char*>(mapping) + offset, source, length);
    return 1;
}

int32_t os_pmem_flush(void)
{
    if (!loaded())
        return 0;
    g_pmem_lib.pmem_drain();
    return 1;
}

}  // extern "C"
