/* A fake host for the memory pools: installs the pool hooks (g_mem2_hook)
   and the memory-registration hooks (global_mem_hook) with callbacks that
   count calls, keep what the accounting hook was told per owner, hand out
   leak records and registration keys, and remember the arguments. The
   callbacks may run on many threads at once. One instance at a time. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_MEM_HOST_H
#define ZIZ_TESTS_SUPPORT_FAKE_MEM_HOST_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "os/mem_pool.h"

namespace ziz_test {

class FakeMemHost {
public:
    enum Hook { LeakReg, LeakUnreg, PoolCreate, PoolRemove, PoolsFree, Account, PageGet, PageFree,
                Register, Deregister, HookCount };

    /* A leak record as the registry would keep it. */
    struct LeakRec {
        mem2_leak_rec_head head;
        void* regsys;
        std::string file;
        uint64_t n;
        uint64_t blk_size;
        int32_t extra;
    };

    /* Saves both hook tables and installs every slot; with registration
       false the registration hooks stay empty, so keys stay 0. */
    explicit FakeMemHost(bool registration = false);
    /* Puts the saved tables back and frees the leak records. */
    ~FakeMemHost();
    FakeMemHost(const FakeMemHost&) = delete;
    FakeMemHost& operator=(const FakeMemHost&) = delete;

    static FakeMemHost* current();

    /* What the pool-creation hook answers (the registry handle). */
    void set_regsys(void* handle);
    /* Generation written into new leak records. */
    void set_generation(int32_t generation);

    int64_t calls(Hook hook) const;
    /* Sum of what the accounting hook was told for one owner. */
    int64_t charged(void* owner) const;
    /* Leak records registered and not removed; their callers' bytes. */
    size_t live_leaks() const;
    uint64_t live_leak_bytes() const;
    /* Removals whose slot differed from the record's generation. */
    int64_t stale_removals() const;
    /* Pools given to the pool-removal hook, in order. */
    std::vector<mem2_pool*> removed_pools() const;
    /* Keys registered and not deregistered. */
    std::set<uint64_t> live_keys() const;
    /* Name given to the pool-creation hook, last call. */
    std::string last_created_name() const;
    /* Buffer pages handed out by the page hooks and not freed; a page has
       g_buf_page_size bytes (8192 while that is 0). */
    size_t live_pages() const;

    /* The callbacks. */
    void* leak_reg(void* regsys, mem2_pool* pool, const char* file, uint16_t line,
                   uint64_t n, uint64_t blk_size, int32_t extra);
    void leak_unreg(void* rec, uint64_t n, uint64_t blk_size, int32_t slot);
    void* pool_create(const char* name);
    void pool_remove(mem2_pool* pool);
    void account(void* owner, int64_t bytes);
    uint64_t reg(void* hdr, uint64_t length);
    void dereg(uint64_t key);
    void* page_get();
    void page_free(void* page);
    void hit(Hook hook);

private:
    mutable std::mutex mutex_;
    mem2_hook saved_pool_hooks_;
    mem_hook saved_mem_hooks_;
    void* regsys_ = nullptr;
    int32_t generation_ = 1;
    int64_t calls_[HookCount] = {};
    std::map<void*, int64_t> charged_;
    std::set<LeakRec*> live_;
    std::vector<std::unique_ptr<LeakRec>> records_;
    int64_t stale_ = 0;
    std::vector<mem2_pool*> removed_;
    uint64_t next_key_ = 0x1000;
    std::set<uint64_t> keys_;
    std::string last_name_;
    std::set<void*> pages_;
    int64_t bad_page_frees_ = 0;

public:
    /* Frees of pages the fake did not hand out. */
    int64_t bad_page_frees() const;
};

}  // namespace ziz_test

#endif
