/* Join and aggregation operators for the key-fold and hash-buffer tests:
   an operator record with its executor context, kind descriptor, key
   references and children, and a recorder of the runtime-filter hooks
   (slots 30 to 33) that keeps every call in order. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_HASH_OP_H
#define ZIZ_TESTS_SUPPORT_FAKE_HASH_OP_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rows/hash_key.h"
#include "types/dta_hook.h"

namespace ziz_test {

/* An operator of one kind whose lists the test fills; the pointers of
   the records are set by sync(). */
struct FakeHashOp {
    explicit FakeHashOp(uint16_t kind, void* session = nullptr, rt_memobj* memobj = nullptr);
    FakeHashOp(const FakeHashOp&) = delete;
    FakeHashOp& operator=(const FakeHashOp&) = delete;

    /* Points the records at the vectors below; call after changing them. */
    hc_op* sync();

    std::vector<hc_key_ref> l_keys, r_keys;
    std::vector<uint16_t> key_types;
    std::vector<hc_col_fold_fn> folds, fnv_folds;
    std::vector<int16_t> null_eq;
    std::vector<hc_bf_target> bf;
    std::vector<char> out_origin;
    std::vector<uint16_t> out_src;
    uint32_t flags = 0;
    hc_exec_ctx ctx{};
    hc_kind_desc desc{};
    hc_child left{}, right{};
    hc_op op{};
};

/* One call of a filter hook. */
struct FilterCall {
    int slot;
    int filter;     /* index of the filter, -1 when none was found */
    int64_t value;  /* the fold (30), ids (31: id1 << 32 | id2), tick (32), elapsed (33) */
};

/* Installs slots 30 to 33 over filters the test adds; restores them at
   the end. Insertions are counted per filter from any thread; the full
   call list is kept only while record is true. */
class FilterRecorder {
public:
    FilterRecorder();
    ~FilterRecorder();
    FilterRecorder(const FilterRecorder&) = delete;
    FilterRecorder& operator=(const FilterRecorder&) = delete;

    /* A filter that slot 31 answers for (id1, id2); its index. */
    int add(uint32_t id1, uint32_t id2, bool enabled = true);
    hc_bf_filter* filter(int i) { return &filters_[i]->f; }
    void set_enabled(int i, bool on);
    std::vector<FilterCall> calls() const;
    int64_t inserted(int i) const { return filters_[i]->inserted.load(); }
    /* Whether every insertion held the filter's mutex. */
    bool locked_inserts() const { return !unlocked_.load(); }
    bool record = true;

    static FilterRecorder* current();

private:
    struct Slot {
        hc_bf_filter f{};
        uint32_t id1 = 0, id2 = 0;
        std::atomic<int64_t> inserted{0};
    };
    friend struct FilterHooks;
    void log(int slot, int filter, int64_t value);
    int index_of(const void* p) const;

    void* saved_[4]{};
    std::vector<std::unique_ptr<Slot>> filters_;
    mutable std::mutex mu_;
    std::vector<FilterCall> calls_;
    std::atomic<bool> unlocked_{false};
};

}  // namespace ziz_test

#endif
