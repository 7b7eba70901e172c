/* A memory object for the value fuzz targets: it hands out malloc'd
   blocks, checks each is freed once, and tells whether any is still out. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_LIVE_MEM_H
#define ZIZ_TESTS_FUZZ_FUZZ_LIVE_MEM_H

#include <cstdint>
#include <cstdlib>
#include <set>

#include "fuzz_check.h"
#include "os/mem_obj.h"

class FuzzLiveMem {
public:
    FuzzLiveMem()
    {
        obj_.alloc = &FuzzLiveMem::alloc;
        obj_.free = &FuzzLiveMem::release;
        obj_.target = this;
        obj_.kind = RT_MEMOBJ_POOL;
    }
    rt_memobj* get() { return &obj_; }
    bool empty() const { return live_.empty(); }

private:
    static void* alloc(mem_ctx*, void* target, uint64_t n, const char*, uint32_t)
    {
        void* p = std::malloc(n > 0 ? n : 1);
        static_cast<FuzzLiveMem*>(target)->live_.insert(p);
        return p;
    }
    static void release(mem_ctx*, void* target, void* p)
    {
        FUZZ_CHECK(static_cast<FuzzLiveMem*>(target)->live_.erase(p) == 1);
        std::free(p);
    }

    rt_memobj obj_{};
    std::set<void*> live_;
};

#endif
