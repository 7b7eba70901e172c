/* What several sources of this folder share without showing it to the rest
   of the library: the bound-symbol lookup of the optional libraries, the
   halt on a failed thread call, and the steps that the memory pools take
   alike. */
#ifndef ZIZ_OS_OS_LOCAL_H
#define ZIZ_OS_OS_LOCAL_H

#include <stdint.h>

#include "base/dlload.h"
#include "base/halt.h"
#include "os/mem_pool.h"

namespace ziz_os {

constexpr uint64_t kMiB = 1048576;

/* The source tag that the allocation records of the pools carry. */
constexpr const char* kMem2File = "knl/mem2";

/* Resolves one entry point into its slot of a library's table; false when
   missing. */
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot)
{
    void* address = zq_dlsym(handle, name);
    if (address == nullptr)
        return false;
    slot = reinterpret_cast<Fn>(address);
    return true;
}

/* A failed pthread call leaves the object unusable: halt with the text. */
inline void check(int r, const char* halt_text)
{
    if (r != 0)
        zq_sys_halt(halt_text, -1);
}

/* Counters written under a pool's lock but read without it go through
   relaxed atomics. */
inline uint64_t ld(const uint64_t& x) { return __atomic_load_n(&x, __ATOMIC_RELAXED); }

/* Byte arithmetic on a block's address. */
inline uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }

/* Tells the host's accounting of bytes taken (or, negative, given back) for
   an owner. */
inline void charge(void* owner, int64_t bytes)
{
    if (owner != nullptr && g_mem2_hook.mem_account != nullptr)
        g_mem2_hook.mem_account(owner, bytes);
}

}  // namespace ziz_os

#endif
