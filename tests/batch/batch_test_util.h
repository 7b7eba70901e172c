/* What the batch tests share: a memory object that counts what it hands
   out and can refuse, a guard that restores the data-module settings, and
   the reading of the golden blocks of tests/fixtures/batch. */
#ifndef ZIZ_TEST_BATCH_UTIL_H
#define ZIZ_TEST_BATCH_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta_col.h"
#include "os/mem_obj.h"
#include "types/dta_var.h"

namespace ziz_test {

class CountingObj {
public:
    CountingObj()
    {
        obj_.alloc = &CountingObj::alloc;
        obj_.free = &CountingObj::release;
        obj_.target = this;
        obj_.kind = RT_MEMOBJ_POOL;
    }
    ~CountingObj()
    {
        for (auto& [p, n] : live_)
            std::free(p);
    }
    CountingObj(const CountingObj&) = delete;
    CountingObj& operator=(const CountingObj&) = delete;

    rt_memobj* get() { return &obj_; }
    size_t live() const { return live_.size(); }
    int64_t allocs() const { return allocs_; }
    int64_t frees() const { return frees_; }
    /* Size of the last allocation. */
    uint64_t last_size() const { return last_size_; }
    /* -1: never refuse; n: refuse after n more allocations. */
    void fail_after(int64_t n) { budget_ = n; }
    bool owns(const void* p) const { return live_.count(const_cast<void*>(p)) != 0; }

private:
    static void* alloc(mem_ctx*, void* target, uint64_t n, const char*, uint32_t)
    {
        auto* self = static_cast<CountingObj*>(target);
        if (self->budget_ == 0)
            return nullptr;
        if (self->budget_ > 0)
            --self->budget_;
        ++self->allocs_;
        self->last_size_ = n;
        void* p = std::malloc(n > 0 ? n : 1);
        self->live_[p] = n;
        return p;
    }
    static void release(mem_ctx*, void* target, void* p)
    {
        auto* self = static_cast<CountingObj*>(target);
        EXPECT_EQ(self->live_.erase(p), 1u) << "freed twice or never handed out";
        ++self->frees_;
        std::free(p);
    }

    rt_memobj obj_{};
    std::map<void*, uint64_t> live_;
    int64_t allocs_ = 0;
    int64_t frees_ = 0;
    uint64_t last_size_ = 0;
    int64_t budget_ = -1;
};

/* Restores the data-module settings when the test ends. */
class DtaVarGuard {
public:
    DtaVarGuard() : saved_(global_dta_var) {}
    ~DtaVarGuard() { global_dta_var = saved_; }
    DtaVarGuard(const DtaVarGuard&) = delete;
    DtaVarGuard& operator=(const DtaVarGuard&) = delete;

private:
    dta_var saved_;
};

/* A batch of one column of a type with every row counted, freed at the
   end with a check that nothing of its memory is left. */
class OneColumn {
public:
    explicit OneColumn(uint16_t type, uint32_t capacity = 4)
    {
        b = bdta3_create_with_col_data(nullptr, mem.get(), 1, &type, capacity);
        EXPECT_NE(b, nullptr);
        b->n_rows = capacity;
    }
    ~OneColumn()
    {
        bdta3_free2(nullptr, mem.get(), b);
        EXPECT_EQ(mem.live(), 0u);
    }
    OneColumn(const OneColumn&) = delete;
    OneColumn& operator=(const OneColumn&) = delete;

    bdta_col* col() { return &b->cols[0]; }
    uint8_t state(uint32_t row) const { return b->cols[0].data->states[row]; }
    const colstr& entry(uint32_t row) const
    {
        return static_cast<const colstr*>(b->cols[0].data->values)[row];
    }

    CountingObj mem;
    bdta* b = nullptr;
};

/* The bytes of tests/fixtures/batch/NAME; a malformed file fails the test. */
std::vector<uint8_t> batch_fixture(const std::string& name);

/* The bytes of a hex text in the fixture format. */
std::vector<uint8_t> hex(const std::string& text);

/* The cell of a row in a column, typed. */
template <typename T>
T cell(const bdta* b, uint32_t col, uint32_t row)
{
    T v;
    const auto* d = b->cols[col].data;
    std::memcpy(&v, static_cast<const uint8_t*>(d->values) + uint64_t{row} * d->funs->step_len,
                sizeof v);
    return v;
}

inline std::string text_of(const colstr& e)
{
    return std::string(reinterpret_cast<const char*>(e.data), e.len);
}

}  // namespace ziz_test

#endif
