/* The containers under hostile keys, each against a model from the
   standard library: the chained hash table with text keys chosen to share
   cells (the fold is a byte sum, so anagrams collide), its cell-count rule
   and fitting into given space, the red-black tree, and the bounded
   priority queue. */
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/hash_table.h"
#include "common/prio_queue.h"
#include "common/rbtree.h"
#include "fuzz_check.h"
#include "os/mem_obj.h"

namespace {

// A chain record owned by the harness: the table supplies only the cells and their head pointers,
// and linking and lookup are done here through next. A delete unlinks a Rec but leaves it in
// owned, which frees it at the end.
struct Rec {
    Rec* next;
    std::string key;
    int value;
};

bool is_prime(uint32_t v)
{
    if (v < 2)
        return false;
    // d is 64 bits wide because v may be close to 2^32: at d = 65536 the square would wrap to 0 in
    // 32 bits and the loop would run on.
    for (uint64_t d = 2; d * d <= v; ++d)
        if (v % d == 0)
            return false;
    return true;
}

void hash_table_ops(FuzzedDataProvider& in)
{
    zq_hash_table* table = zq_hash_create(nullptr, in.ConsumeIntegralInRange<uint32_t>(0, 300),
                                          "fuzz", 1);
    FUZZ_CHECK(table != nullptr);
    std::map<std::string, int> model;
    std::vector<Rec*> owned;
    auto cell_of = [&](const std::string& k) -> void*& {
        return table->cells[zq_hash_cell_of(hash_get_fold_ex(k.data(), static_cast<uint32_t>(k.size())),
                                            table->n_cells)]
            .head;
    };
    auto find = [&](const std::string& k) {
        for (auto* r = static_cast<Rec*>(cell_of(k)); r != nullptr; r = r->next)
            if (r->key == k)
                return r;
        return static_cast<Rec*>(nullptr);
    };
    std::string last;
    for (int step = 0; step < 400 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange(0, 3);
        std::string key = in.ConsumeRandomLengthString(12);
        if (op == 3 && !last.empty()) {
            /* An anagram of the last key: the same fold, the same cell. */
            key = last;
            // next_permutation wraps to the sorted order after the last arrangement, so "ab" gives
            // "ba" and "ba" gives "ab". A key of equal characters comes back unchanged, which find
            // below turns into an update if it is still stored.
            std::next_permutation(key.begin(), key.end());
        }
        last = key;
        if (op <= 1 || op == 3) {
            if (Rec* r = find(key)) {
                r->value = step;
            } else {
                auto* rec = new Rec{static_cast<Rec*>(cell_of(key)), key, step};
                cell_of(key) = rec;
                owned.push_back(rec);
            }
            model[key] = step;
        } else {
            // link addresses the pointer that leads to a record, first the cell head and then each
            // next, so one assignment unlinks a record anywhere in the chain. For an absent key it
            // ends on a null pointer and nothing changes.
            void** link = &cell_of(key);
            while (*link != nullptr && static_cast<Rec*>(*link)->key != key)
                link = reinterpret_cast<void**>(&static_cast<Rec*>(*link)->next);
            if (*link != nullptr)
                *link = static_cast<Rec*>(*link)->next;
            model.erase(key);
        }
    }
    size_t chained = 0;
    for (uint32_t c = 0; c < table->n_cells; ++c)
        for (auto* r = static_cast<Rec*>(table->cells[c].head); r != nullptr; r = r->next) {
            ++chained;
            FUZZ_CHECK(&cell_of(r->key) == &table->cells[c].head);
        }
    // Equal counts and the lookups below together prove both directions: no key is lost, and no
    // deleted or duplicate record stays linked.
    FUZZ_CHECK(chained == model.size());
    for (const auto& [key, value] : model) {
        Rec* r = find(key);
        FUZZ_CHECK(r != nullptr && r->value == value);
    }
    for (Rec* r : owned)
        delete r;
    zq_hash_table_free(nullptr, table);
}

void hash_rule(FuzzedDataProvider& in)
{
    const uint32_t n = in.ConsumeIntegral<uint32_t>();
    const uint32_t cells = zq_hash_find_prime(n);
    FUZZ_CHECK(cells == 0 || (cells > n && is_prime(cells)));
    /* The last count the rule serves: every larger one is refused. */
    FUZZ_CHECK((cells == 0) == (n > 4080218831u));

    /* Fitting into given space against the count-by-count descent. */
    const uint64_t bytes = in.ConsumeIntegralInRange<uint64_t>(0, 16 * 6000 + 80);
    const uint32_t want_n = in.ConsumeIntegralInRange<uint32_t>(0, 7000);
    uint32_t want = 0;
    // The size rule is 80 fixed bytes, 16 per cell and 100 cells held back. 1696 bytes give (1696
    // - 80) / 16 - 100 = 1, the smallest space that serves a request; the guard also keeps the
    // unsigned subtraction from wrapping.
    const uint64_t most = bytes >= 1696 ? (bytes - 80) / 16 - 100 : 0;
    // Tries requests from the largest down and keeps the first whose prime cell count fits. With
    // want_n 0 the loop never runs, want stays 0 and the table must be refused.
    for (uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(most, want_n)); k >= 1 && want == 0; --k) {
        const uint64_t c = zq_hash_find_prime(k);
        if (c * 16 + 80 <= bytes)
            want = static_cast<uint32_t>(c);
    }
    std::vector<uint64_t> space(bytes / 8 + 1);
    zq_hash_table* t = hash_create_with_space2(space.data(), want_n, bytes);
    FUZZ_CHECK((t == nullptr) == (want == 0));
    if (t != nullptr)
        FUZZ_CHECK(t->n_cells == want);
}

/* The tree's memory object, over the pool allocator. */
void* tree_alloc(mem_ctx* ctx, void*, uint64_t length, const char* file, uint32_t line)
{
    return mem_malloc_ex(ctx, length, file, line);
}
void tree_free(mem_ctx* ctx, void*, void* p)
{
    mem_free(ctx, p);
}

// Orders a zero-terminated node key against a key with a length: bytes first, then the shorter one
// first, so "ab" against "abc" gives -1. This is the std::string order, which the walks in
// rbtree_ops are compared by.
int32_t cmp_bytes(const char* node_key, const char* key, uint32_t length)
{
    const size_t n = std::strlen(node_key);
    const int c = std::memcmp(node_key, key, std::min<size_t>(n, length));
    if (c != 0)
        return c;
    return n > length ? 1 : n < length ? -1 : 0;
}

// Runs the tree beside two maps: model holds the keys that have a value, nodes the keys that still
// have a node. They part after a range delete, which empties values but leaves the nodes to be
// found with a null slot.
void rbtree_ops(FuzzedDataProvider& in)
{
    rt_memobj obj{};
    int target = 0;
    obj.alloc = tree_alloc;
    obj.free = tree_free;
    obj.target = &target;
    zqrbt* tree = zqrbt_create(nullptr, &obj, nullptr, cmp_bytes);
    FUZZ_CHECK(tree != nullptr);
    std::map<std::string, intptr_t> model;
    std::map<std::string, bool> nodes; /* every node, emptied by a range or not */
    auto tag = [](intptr_t v) { return reinterpret_cast<void*>(v); };
    // Steps start at 1 because the step is stored as the value pointer, and a 0 would be the null
    // that stands for no value.
    for (int step = 1; step < 300 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange(0, 4);
        std::string key = in.ConsumeRandomLengthString(10);
        std::replace(key.begin(), key.end(), '\0', '\x01'); /* node keys end at a zero */
        const auto len = static_cast<int32_t>(key.size());
        if (op <= 1) {
            // No step stores the -1 tag, so an insert that leaves old unset is caught even for a
            // new key, where null is expected.
            void* old = tag(-1);
            FUZZ_CHECK(zqrbt_insert(nullptr, tree, key.data(), len, tag(step), &old) == 0);
            auto it = model.find(key);
            FUZZ_CHECK(old == (it == model.end() ? nullptr : tag(it->second)));
            model[key] = step;
            nodes[key] = true;
        } else if (op == 2) {
            FUZZ_CHECK(zqrbt_delete1(nullptr, tree, key.data(), len, 0) == 0);
            model.erase(key);
            nodes.erase(key);
        } else if (op == 3) {
            std::string high = in.ConsumeRandomLengthString(10);
            std::replace(high.begin(), high.end(), '\0', '\x01');
            FUZZ_CHECK(zqrbt_delete2(nullptr, tree, key.data(), len, high.data(),
                                     static_cast<int32_t>(high.size()), 0) == 0);
            // Both ends are included. When key sorts after high the range is empty, and erasing
            // could hand the map its iterators in the wrong order, so the model is left alone.
            if (key <= high)
                model.erase(model.lower_bound(key), model.upper_bound(high));
        } else {
            void** slot = nullptr;
            const int32_t rc = zqrbt_search(nullptr, tree, key.data(), len, &slot);
            if (nodes.count(key) != 0) {
                FUZZ_CHECK(rc == 0);
                auto it = model.find(key);
                FUZZ_CHECK(*slot == (it == model.end() ? nullptr : tag(it->second)));
            } else {
                FUZZ_CHECK(rc == ZQRBT_NO_DATA_FOUND);
            }
        }
    }
    std::vector<std::string> forward;
    for (zqrbt_node* n = zqrbt_get_first_node(tree); n != nullptr; n = zqrbt_get_next_node(tree, n))
        forward.emplace_back(n->key);
    std::vector<std::string> backward;
    for (zqrbt_node* n = zqrbt_get_last_node(tree); n != nullptr; n = zqrbt_get_prev_node(tree, n))
        backward.emplace_back(n->key);
    std::vector<std::string> keys;
    for (const auto& entry : model)
        keys.push_back(entry.first);
    FUZZ_CHECK(forward == keys);
    FUZZ_CHECK(std::equal(backward.rbegin(), backward.rend(), keys.begin(), keys.end()));
    FUZZ_CHECK(zqrbt_get_count(tree) == model.size());
    zqrbt_delete(nullptr, tree, 1, 0, 1);
}

int32_t cmp_u32(const void* a, const void* b)
{
    uint32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x > y ? 1 : x < y ? -1 : 0;
}

// The bounded queue must keep the largest items offered. With capacity 2, offering 5, 9 and 7
// returns counts 1, 2 and 2 and sorts to 9, 7. Items run only from 0 to 50, so long inputs bring
// ties.
void prio_queue_ops(FuzzedDataProvider& in)
{
    const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(1, 40);
    // The cell past the capacity holds a marker that no item can equal, so a stray item written
    // there shows at the end.
    std::vector<uint32_t> cells(capacity + 1, 0xDEADBEEF);
    utl_pq queue;
    utl_pq_init(&queue, capacity, sizeof(uint32_t), cmp_u32, cells.data());
    std::vector<uint32_t> offered;
    while (in.remaining_bytes() > 0 && offered.size() < 500) {
        const uint32_t item = in.ConsumeIntegralInRange<uint32_t>(0, 50);
        offered.push_back(item);
        FUZZ_CHECK(utl_pq_enqueue(&queue, &item) == std::min<size_t>(offered.size(), capacity));
    }
    const uint32_t kept = queue.count;
    utl_pq_sort(&queue);
    std::sort(offered.begin(), offered.end(), std::greater<uint32_t>());
    offered.resize(std::min<size_t>(offered.size(), capacity));
    FUZZ_CHECK(kept == offered.size());
    FUZZ_CHECK(std::equal(offered.begin(), offered.end(), cells.begin()));
    FUZZ_CHECK(cells[capacity] == 0xDEADBEEF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: hash_table_ops(in); break;
    case 1: hash_rule(in); break;
    case 2: rbtree_ops(in); break;
    default: prio_queue_ops(in); break;
    }
    return 0;
}
