/* A fake host for the calculation hooks: installs hash-table create and free
   callbacks in global_calc_hook that make the system's chained table from
   OS memory, count their calls and can be told to give no table, as a host
   out of memory would. One instance at a time; the saved hooks come back on
   destruction. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_CALC_HOST_H
#define ZIZ_TESTS_SUPPORT_FAKE_CALC_HOST_H

#include <cstdint>

#include "scalar/calc_var.h"

namespace ziz_test {

class FakeCalcHost {
public:
    FakeCalcHost();
    ~FakeCalcHost();
    FakeCalcHost(const FakeCalcHost&) = delete;
    FakeCalcHost& operator=(const FakeCalcHost&) = delete;

    /* With false the create hook answers NULL. */
    void set_hash_available(bool available) { available_ = available; }
    int creates() const { return creates_; }
    int frees() const { return frees_; }
    /* The bucket count the last create was asked for. */
    uint32_t last_request() const { return last_request_; }
    /* Tables made and not yet freed. */
    int live_tables() const { return creates_ - frees_; }

private:
    static void* create(void* mem, uint32_t buckets, const char* file, int32_t line);
    static void release(void* mem, void* table, void* unused);

    calc_hook_t saved_;
    bool available_ = true;
    int creates_ = 0;
    int frees_ = 0;
    uint32_t last_request_ = 0;
};

}  // namespace ziz_test

#endif
