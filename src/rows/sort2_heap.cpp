/* Heapsorts over keys with parallel payloads and over signed 64-bit
   values. The sift and build steps are the exact heap operations; the
   whole sorts reach the same key order through an in-place introsort,
   whose depth limit falls back to those heap operations, so that a
   sort costs n log n compares at worst and stays in place. */
#include "rows/sort2_heap.h"

#include <utility>

namespace {

/* A view over one or more parallel arrays: an item is what one position
   holds across them, ordered by less(). */
struct HighWordItems {
    uint64_t* e;
    using Item = uint64_t;
    Item get(uint64_t i) const { return e[i]; }
    void put(uint64_t i, Item v) const { e[i] = v; }
    void swap(uint64_t i, uint64_t j) const { std::swap(e[i], e[j]); }
    static bool less(Item a, Item b) { return uint32_t(a >> 32) < uint32_t(b >> 32); }
    HighWordItems at(uint64_t lo) const { return {e + lo}; }
};

struct KeyPay1Items {
    uint32_t* k;
    int32_t* p;
    struct Item {
        uint32_t k;
        int32_t p;
    };
    Item get(uint64_t i) const { return {k[i], p[i]}; }
    void put(uint64_t i, Item v) const { k[i] = v.k, p[i] = v.p; }
    void swap(uint64_t i, uint64_t j) const { std::swap(k[i], k[j]), std::swap(p[i], p[j]); }
    static bool less(const Item& a, const Item& b) { return a.k < b.k; }
    KeyPay1Items at(uint64_t lo) const { return {k + lo, p + lo}; }
};

struct KeyPay2Items {
    uint32_t* k;
    int32_t* p;
    int32_t* q;
    struct Item {
        uint32_t k;
        int32_t p, q;
    };
    Item get(uint64_t i) const { return {k[i], p[i], q[i]}; }
    void put(uint64_t i, Item v) const { k[i] = v.k, p[i] = v.p, q[i] = v.q; }
    void swap(uint64_t i, uint64_t j) const
    {
        std::swap(k[i], k[j]), std::swap(p[i], p[j]), std::swap(q[i], q[j]);
    }
    static bool less(const Item& a, const Item& b) { return a.k < b.k; }
    KeyPay2Items at(uint64_t lo) const { return {k + lo, p + lo, q + lo}; }
};

/* Largest first: "less" is "greater". */
struct DescItems {
    int64_t* v;
    using Item = int64_t;
    Item get(uint64_t i) const { return v[i]; }
    void put(uint64_t i, Item x) const { v[i] = x; }
    void swap(uint64_t i, uint64_t j) const { std::swap(v[i], v[j]); }
    static bool less(Item a, Item b) { return a > b; }
    DescItems at(uint64_t lo) const { return {v + lo}; }
};

/* The sift of a heap whose parent sorts after its children (max-heap in
   the items' order): the right child only when strictly after the left,
   stopping when the moving item is not before the larger child. */
template <typename A>
void sift_down(const A& a, uint64_t start, uint64_t last)
{
    if (start >= last)
        return;
    const typename A::Item x = a.get(start);
    uint64_t i = start;
    for (uint64_t c = 2 * i + 1; c <= last; c = 2 * i + 1) {
        if (c + 1 <= last && A::less(a.get(c), a.get(c + 1)))
            ++c;
        if (!A::less(x, a.get(c)))
            break;
        a.put(i, a.get(c));
        i = c;
    }
    a.put(i, x);
}

template <typename A>
void heapsort(const A& a, uint64_t n)
{
    if (n < 2)
        return;
    for (uint64_t i = n / 2; i-- > 0;)
        sift_down(a, i, n - 1);
    for (uint64_t c = n - 1; c >= 1; --c) {
        a.swap(0, c);
        sift_down(a, 0, c - 1);
    }
}

constexpr uint64_t kInsertionMax = 16;

template <typename A>
void insertion(const A& a, uint64_t lo, uint64_t hi)
{
    for (uint64_t i = lo + 1; i < hi; ++i) {
        const typename A::Item x = a.get(i);
        uint64_t j = i;
        for (; j > lo && A::less(x, a.get(j - 1)); --j)
            a.put(j, a.get(j - 1));
        a.put(j, x);
    }
}

template <typename A>
void order3(const A& a, uint64_t x, uint64_t y, uint64_t z)
{
    if (A::less(a.get(y), a.get(x)))
        a.swap(x, y);
    if (A::less(a.get(z), a.get(y))) {
        a.swap(y, z);
        if (A::less(a.get(y), a.get(x)))
            a.swap(x, y);
    }
}

/* Items [lo, hi). The median of three goes to lo as pivot with a smaller
   or equal item at lo + 1 and a larger or equal one at hi - 1, which bound
   both scans; scans stop on items equal to the pivot, so runs of equal
   keys split evenly. */
template <typename A>
void introsort(const A& a, uint64_t lo, uint64_t hi, int depth)
{
    while (hi - lo > kInsertionMax) {
        if (depth-- == 0) {
            heapsort(a.at(lo), hi - lo);
            return;
        }
        const uint64_t mid = lo + (hi - lo) / 2;
        order3(a, lo + 1, mid, hi - 1);
        a.swap(lo, mid);
        const typename A::Item p = a.get(lo);
        uint64_t i = lo, j = hi;
        for (;;) {
            do
                ++i;
            while (A::less(a.get(i), p));
            do
                --j;
            while (A::less(p, a.get(j)));
            if (i >= j)
                break;
            a.swap(i, j);
        }
        a.swap(lo, j);
        if (j - lo < hi - j) {
            introsort(a, lo, j, depth);
            lo = j + 1;
        } else {
            introsort(a, j + 1, hi, depth);
            hi = j;
        }
    }
    insertion(a, lo, hi);
}

template <typename A>
void sort_items(const A& a, uint64_t n)
{
    if (n < 2)
        return;
    int depth = 0;
    for (uint64_t m = n; m > 1; m >>= 1)
        depth += 2;
    introsort(a, 0, n, depth);
}

}  // namespace

namespace ziz_rows {

void heap_only_ulint(uint32_t count, uint64_t* entries) { heapsort(HighWordItems{entries}, count); }
void heap_only_ulint_ex2(uint32_t count, uint32_t* keys, int32_t* payload)
{
    heapsort(KeyPay1Items{keys, payload}, count);
}
void heap_only_ulint_ex3(uint32_t count, uint32_t* keys, int32_t* payload1, int32_t* payload2)
{
    heapsort(KeyPay2Items{keys, payload1, payload2}, count);
}
void heap_only_lint64(uint32_t count, int64_t* values) { heapsort(DescItems{values}, count); }

}  // namespace ziz_rows

extern "C" {

void sort2_heap_adjust(uint64_t* entries, uint32_t start, uint32_t last)
{
    sift_down(HighWordItems{entries}, start, last);
}

void sort2_heap_ulint(uint32_t count, uint64_t* entries)
{
    sort_items(HighWordItems{entries}, count);
}

void sort2_heap_adjust_ex2(uint32_t* keys, int32_t* payload, uint32_t start, uint32_t last)
{
    sift_down(KeyPay1Items{keys, payload}, start, last);
}

void sort2_heap_ulint_ex2(uint32_t count, uint32_t* keys, int32_t* payload)
{
    sort_items(KeyPay1Items{keys, payload}, count);
}

void sort2_heap_adjust_ex3(uint32_t* keys, int32_t* payload1, int32_t* payload2, uint32_t start,
                           uint32_t last)
{
    sift_down(KeyPay2Items{keys, payload1, payload2}, start, last);
}

void sort2_heap_ulint_ex3(uint32_t count, uint32_t* keys, int32_t* payload1, int32_t* payload2)
{
    sort_items(KeyPay2Items{keys, payload1, payload2}, count);
}

void sort2_heap_down_lint64(int64_t* values, uint32_t start, uint32_t last)
{
    sift_down(DescItems{values}, start, last);
}

void sort2_build_heap(uint32_t count, int64_t* values)
{
    for (uint32_t i = count / 2; i-- > 0;)
        sift_down(DescItems{values}, i, count - 1);
}

void sort2_heap_lint64(uint32_t count, int64_t* values)
{
    sort_items(DescItems{values}, count);
}

}  // extern "C"
