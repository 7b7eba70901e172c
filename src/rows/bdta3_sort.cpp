/* Single-column sorts. The heap sorts order items through the key's
   comparator; the counting sorts (integer keys, and the digit passes of
   the REAL and DOUBLE radix sort) are stable and book their scratch
   against the sort quota first, declining to the heap sort when refused. */
#include "rows/bdta3_sort.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "batch/bdta3_mem.h"
#include "params/ini_info.h"
#include "rows/sort_quota.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

// Sorts arrays of sort_item, each holding a cell pointer, a row number and a null state, so the
// column data itself is never moved. The split functions build these items from a row list and
// gather absent cells at one end. bdta3_sort_col tries the counting sort on large integer input
// and falls back to the introsort when it returns 0. The REAL and DOUBLE sorts partition by sign,
// then send each digit through that same counting sort. Comparator sorts share one heap sift and
// an order lambda whose positive result means the first item goes later.
constexpr const char* kSortFile = "bdta3_sort.cpp";

// Case matters for one letter only: 'l' is descending and 'L' ascending, while A and D mean the
// same in either case.
bool is_desc(uint8_t o) { return o == 'D' || o == 'd' || o == 'l'; }
bool is_asc(uint8_t o) { return o == 'A' || o == 'a' || o == 'L'; }

/* SORT_OPT_SIZE times the slots per megabyte, in 32 bits. */
uint32_t slot_limit(void* session)
{
    return ini_get_value2(session, INI_PARA_SORT_OPT_SIZE) * BDTA3_SORT_SLOTS_PER_MB;
}

// Types other than BIGINT are read as four bytes and sign-extended, so even the narrower integer
// types need a cell with four readable bytes. The memcpy avoids any demand on the cell's
// alignment.
int64_t key_of(const sort_item& it, bool wide)
{
    if (wide) {
        int64_t v;
        std::memcpy(&v, it.value, sizeof v);
        return v;
    }
    int32_t v;
    std::memcpy(&v, it.value, sizeof v);
    return v;
}

/* Scratch booked in whole megabytes and taken from the memory object;
   everything is given back on every path. */
class QuotaScratch {
public:
    QuotaScratch(void* session, rt_memobj* memobj) : session_(session), memobj_(memobj) {}
    // Runs on every exit, including a refused booking, where mb_ is still 0 and no pointer has
    // been recorded. The blocks go back before the quota that covers them.
    ~QuotaScratch()
    {
        for (int i = 0; i < n_; ++i)
            ziz_batch::mo_free(session_, memobj_, ptrs_[i]);
        sort_free_global_sort_buf(mb_);
    }
    // A copy would free the same blocks and return the same quota twice.
    QuotaScratch(const QuotaScratch&) = delete;
    QuotaScratch& operator=(const QuotaScratch&) = delete;
    bool book(uint32_t bytes)
    {
        // The shift drops the part below a full megabyte: 3,500,000 bytes book 3, and anything
        // under 1,048,576 books 0.
        const double mb = double(bytes >> 20);
        if (sort_alloc_global_sort_buf(mb) != 1)
            return false;
        mb_ = mb;
        return true;
    }
    template <typename T>
    T* take(uint64_t bytes)
    {
        // A request for zero bytes is raised to one, so a null result can be read as a failed
        // allocation.
        void* p = ziz_batch::mo_alloc(session_, memobj_, bytes > 0 ? bytes : 1, kSortFile, __LINE__);
        // Only successful blocks are recorded. The array has four places, which the radix sort
        // uses up, so a fifth take needs a larger array.
        if (p != nullptr)
            ptrs_[n_++] = p;
        return static_cast<T*>(p);
    }

private:
    void* session_;
    rt_memobj* memobj_;
    double mb_ = 0;
    void* ptrs_[4] = {};
    int n_ = 0;
};

/* The sign class of a floating key: -1 front, 1 back, 0 never moved
   (zeros). NaNs go with the values above every number. */
int real_class(double v, bool desc)
{
    // NaN is tested first because it fails both comparisons and would otherwise be classed with
    // the zeros. Its sign bit has no influence.
    const int pos = std::isnan(v) || v > 0 ? 1 : (v < 0 ? -1 : 0);
    return desc ? -pos : pos;
}

// Returns the split: items before it form the front part, the rest the back part. Zeros may end up
// in either, which is harmless because they have the smallest magnitude and sort next to the
// boundary. Ascending 3, -1, 2, -5 becomes -5, -1, 2, 3 with split 2.
template <typename T>
uint32_t partition_by_sign(uint32_t n, sort_item* items, uint8_t order)
{
    const bool desc = is_desc(order);
    auto cls = [&](uint32_t i) {
        T v;
        std::memcpy(&v, items[i].value, sizeof v);
        return real_class(double(v), desc);
    };
    if (n == 0)
        return 0;
    int64_t i = 0, j = int64_t(n) - 1;
    while (i < j) {
        if (cls(uint32_t(i)) > 0) {
            // Looks from the right for an item that belongs in front, passing over zeros. If none
            // is left before i, the partition is complete and i is the split.
            int64_t k = j;
            while (k > i && cls(uint32_t(k)) >= 0)
                --k;
            if (k == i)
                break;
            std::swap(items[i], items[k]);
            j = k - 1;
        }
        ++i;
    }
    // The loop stops without classing the item at i, so one more is added when that item belongs
    // in front.
    return uint32_t(i) + (i < int64_t(n) && cls(uint32_t(i)) < 0 ? 1 : 0);
}

/* Sift-down over [start, last] with o(a, b) > 0 meaning a goes after b. */
template <typename Order>
void sift(sort_item* items, uint32_t start, uint32_t last, Order o)
{
    // The bound last is inclusive, so start == last is a heap of one item.
    if (start == last)
        return;
    // The lifted item is held aside while larger children move up, and is written once at its
    // final place. Indexes are 64-bit so that 2 * parent + 1 cannot wrap.
    const sort_item lifted = items[start];
    uint64_t parent = start, child = 2 * parent + 1;
    while (child <= last) {
        if (child + 1 <= last && o(items[child], items[child + 1]) < 0)
            ++child;
        if (o(items[child], lifted) <= 0)
            break;
        items[parent] = items[child];
        parent = child;
        child = 2 * parent + 1;
    }
    items[parent] = lifted;
}

template <typename Order>
void heap_sort(uint32_t n, sort_item* items, Order o)
{
    // Also keeps n - 1 below from wrapping when n is 0.
    if (n < 2)
        return;
    for (int64_t i = int64_t(n) / 2 - 1; i >= 0; --i)
        sift(items, uint32_t(i), n - 1, o);
    // The root is the item that goes last, so it is swapped behind the shrinking heap. With last
    // at 1 the final sift covers a single item and returns at once.
    for (uint32_t last = n - 1; last >= 1; --last) {
        std::swap(items[0], items[last]);
        sift(items, 0, last - 1, o);
    }
}

/* Introsort: quicksort on a median-of-three pivot with the smaller side
   first, insertion sort for short ranges, the heap sort when the depth
   runs out. Every scan is bounded by the range, and a split that makes no
   progress hands the range to the heap sort, so a comparator that
   contradicts itself (a host's LOB compare) costs order, never memory. */
template <typename Order>
void intro_sort(sort_item* a, uint32_t n, Order o, uint32_t depth)
{
    while (n > 16) {
        if (depth-- == 0) {
            heap_sort(n, a, o);
            return;
        }
        // The three swaps leave the first, middle and last items in order, so the median sits at
        // m. Already sorted input therefore splits near the middle.
        const uint32_t m = n / 2;
        if (o(a[m], a[0]) < 0)
            std::swap(a[m], a[0]);
        if (o(a[n - 1], a[0]) < 0)
            std::swap(a[n - 1], a[0]);
        if (o(a[n - 1], a[m]) < 0)
            std::swap(a[n - 1], a[m]);
        // The pivot is copied because the swaps below may move the item at m.
        const sort_item pivot = a[m];
        int64_t i = -1, j = int64_t(n);
        for (;;) {
            do
                ++i;
            while (i < int64_t(n) && o(a[i], pivot) < 0);
            do
                --j;
            while (j >= 0 && o(pivot, a[j]) < 0);
            if (i >= j)
                break;
            std::swap(a[i], a[j]);
        }
        // Here one side would be empty and the loop would go on with the same range, so the heap
        // sort finishes it instead.
        if (j < 0 || j >= int64_t(n) - 1) {
            heap_sort(n, a, o);
            return;
        }
        const uint32_t left = uint32_t(j) + 1;
        // Recursing into the smaller side and looping on the larger at least halves the range at
        // each nested call, which keeps the stack depth logarithmic in n.
        if (left < n - left) {
            intro_sort(a, left, o, depth);
            a += left;
            n -= left;
        } else {
            intro_sort(a + left, n - left, o, depth);
            n = left;
        }
    }
    // Reached with at most 16 items left. The item is lifted out and larger ones shift right, with
    // p > 0 as the left bound.
    for (uint32_t k = 1; k < n; ++k) {
        const sort_item x = a[k];
        uint32_t p = k;
        for (; p > 0 && o(x, a[p - 1]) < 0; --p)
            a[p] = a[p - 1];
        a[p] = x;
    }
}

/* The comparator's order, reversed for a descending code: a max-heap over
   it leaves the requested order. */
auto key_order(void* session, sort2_cmp_fun cmp, uint8_t order, uint16_t flags)
{
    const bool desc = is_desc(order);
    // Captures by value, since the lambda outlives this function's parameters.
    return [=](const sort_item& a, const sort_item& b) {
        const int32_t r = cmp(session, a.value, b.value, flags);
        return desc ? -r : r;
    };
}

int state_rank(uint8_t s) { return s == 0 ? 0 : (s == DOP_FLAG_NOVALUE ? 2 : 1); }

/* NULL before the values before the no-value rows, the values by the
   comparator; a descending code reverses it all. */
auto state_key_order(void* session, sort2_cmp_fun cmp, uint8_t order)
{
    const bool desc = is_desc(order);
    return [=](const sort_item& a, const sort_item& b) {
        // The comparator runs only when both items rank as values, so it is never handed the null
        // cell pointer that the split functions store for NULL rows. Two items of equal rank 0 or
        // 2 compare as equal.
        const int ra = state_rank(a.state), rb = state_rank(b.state);
        const int32_t r = ra != rb ? (ra < rb ? -1 : 1)
                                   : (ra == 1 ? cmp(session, a.value, b.value, 0) : 0);
        return desc ? -r : r;
    };
}

uint8_t* cell_of(const coldata* d, uint32_t phys)
{
    return static_cast<uint8_t*>(d->values) + d->funs->step_len * phys;
}

// Reads eight bytes, so grouping empties is meant for columns whose cells are at least that long.
bool cell_is_empty(const uint8_t* cell)
{
    uint64_t w;
    std::memcpy(&w, cell, sizeof w);
    return w == 0;
}

}  // namespace

extern "C" {

int32_t bdta3_order_is_desc(uint8_t order) { return is_desc(order) ? 1 : 0; }
int32_t bdta3_order_is_asc(uint8_t order) { return is_asc(order) ? 1 : 0; }

void bdta3_heap_adjust(void* session, sort2_cmp_fun cmp, uint8_t order, uint16_t flags,
                       sort_item* items, uint32_t start, uint32_t last)
{
    sift(items, start, last, key_order(session, cmp, order, flags));
}

void bdta3_heap_sort_col(void* session, uint32_t n, sort_item* items, uint16_t,
                         sort2_cmp_fun cmp, uint8_t order, uint16_t flags)
{
    // The order only is promised: an introsort gives it faster than the
    // heap alone, with the heap as its bound.
    uint32_t depth = 0;
    // Adds 2 for each halving, giving twice the rounded-down binary logarithm: n = 1000 halves
    // nine times, so the depth is 18.
    for (uint32_t k = n; k > 1; k >>= 1)
        depth += 2;
    intro_sort(items, n, key_order(session, cmp, order, flags), depth);
}

// Sorts only as far as the first k items plus any that tie with the k-th; k = 0 means no cutoff.
// Results lie at the end of the array and read backwards: the first is at n - 1, the k-th at n -
// k. Ascending 1, 2, 2, 3 with k = 2 leaves 2, 2, 1 in the last three places and sets out_count to
// 3.
void bdta3_heap_part_sort_col(void* session, uint32_t n, uint32_t k, sort_item* items,
                              const void*, sort2_cmp_fun cmp, uint8_t order, uint32_t* out_count)
{
    if (n == 0) {
        *out_count = 0;
        return;
    }
    // The heap runs the other way, so the tail fills in the requested order.
    const uint8_t inverse = is_desc(order) ? 'A' : 'D';
    const auto o = key_order(session, cmp, inverse, 0);
    for (int64_t i = int64_t(n) / 2 - 1; i >= 0; --i)
        sift(items, uint32_t(i), n - 1, o);
    uint32_t extracted = 0;
    for (int64_t last = int64_t(n) - 1; last >= 0; --last) {
        std::swap(items[0], items[last]);
        ++extracted;
        // The item just extracted is compared with the k-th one. Once it differs, the ties are
        // over, and it is left out of the count although already swapped into place.
        if (k >= 1 && extracted > k &&
            cmp(session, items[last].value, items[n - k].value, 0) != 0) {
            *out_count = extracted - 1;
            return;
        }
        if (last > 0)
            sift(items, 0, uint32_t(last - 1), o);
    }
    *out_count = n;
}

// Returns 1 when the items are in order and 0 when it declines, in which case they are untouched.
// The caller provides tmp for n items and counts for highest - lowest + 1 entries, and each key
// must lie within those bounds since it is used as an index. The counts need no clearing
// beforehand.
int32_t bdta3_count_sort_col_int_with_space(void* session, rt_memobj*, uint16_t type,
                                            uint32_t n, sort_item* items, uint8_t order,
                                            sort_item* tmp, uint32_t* counts, int64_t lowest,
                                            int64_t highest)
{
    if (n < 2)
        return 1;
    const bool wide = type == NTYPE_BIGINT;
    uint64_t slots;
    if (wide) {
        int64_t range;
        // Two BIGINT keys can lie further apart than an int64_t can express; such input is
        // declined.
        if (__builtin_sub_overflow(highest, lowest, &range))
            return 0;
        if (range == 0)
            return 1;
        slots = uint64_t(range) + 1;
    } else {
        slots = uint64_t(int64_t(int32_t(highest)) - int64_t(int32_t(lowest)) + 1);
        if (slots == 1)
            return 1;
    }
    if (slots > slot_limit(session))
        return 0;
    std::memset(counts, 0, slots * sizeof *counts);
    for (uint32_t i = 0; i < n; ++i)
        ++counts[uint64_t(key_of(items[i], wide) - lowest)];
    // After the running sum, counts[s] is the number of keys at or below slot s, which is one past
    // the last place for that key.
    for (uint64_t s = 1; s < slots; ++s)
        counts[s] += counts[s - 1];
    if (is_asc(order)) {
        // Going from the last item to the first, with each key's places filled from the top down,
        // keeps equal keys in their input order.
        for (int64_t i = int64_t(n) - 1; i >= 0; --i)
            tmp[--counts[uint64_t(key_of(items[i], wide) - lowest)]] = items[i];
        std::memcpy(items, tmp, sizeof *items * n);
    } else {
        // The forward walk stores equal keys reversed, and the reversal of tmp then restores them.
        // Keys 2a, 1, 2b give tmp 1, 2b, 2a and finally 2a, 2b, 1.
        for (uint32_t i = 0; i < n; ++i)
            tmp[--counts[uint64_t(key_of(items[i], wide) - lowest)]] = items[i];
        for (uint32_t j = 0; j < n; ++j)
            items[j] = tmp[n - 1 - j];
    }
    return 1;
}

int32_t bdta3_count_sort_col_int(void* session, rt_memobj* memobj, uint16_t type, uint32_t n,
                                 sort_item* items, uint8_t order)
{
    if (n <= 1)
        return 1;
    const bool wide = type == NTYPE_BIGINT;
    // The first pass finds the key range, which fixes the table size: keys 5, 9, 7 need 9 - 5 + 1
    // = 5 slots.
    int64_t lo = key_of(items[0], wide), hi = lo;
    for (uint32_t i = 1; i < n; ++i) {
        const int64_t k = key_of(items[i], wide);
        lo = k < lo ? k : lo;
        hi = k > hi ? k : hi;
    }
    int64_t range;
    if (__builtin_sub_overflow(hi, lo, &range))
        return 0;
    if (range == 0)
        return 1;
    const uint64_t slots = uint64_t(range) + 1;
    if (slot_limit(session) < slots)
        return 0;
    QuotaScratch scratch(session, memobj);
    // Four bytes for each counter and 16 for each sort_item; the 16 must follow any change in the
    // size of that struct.
    if (!scratch.book(uint32_t(slots) * 4u + n * 16u))
        return 0;
    auto* counts = scratch.take<uint32_t>(slots * 4);
    auto* tmp = scratch.take<sort_item>(uint64_t(n) * 16);
    if (counts == nullptr || tmp == nullptr)
        return 0;
    return bdta3_count_sort_col_int_with_space(session, memobj, type, n, items, order, tmp,
                                               counts, lo, hi);
}

// A least-significant-digit radix sort by magnitude. The part before split runs from large to
// small and the rest from small to large, which suits both directions: ascending puts negatives in
// front, descending puts positives there. A return of 0 leaves the items as they were passed in,
// because they are written only at the end.
int32_t bdta3_count_sort_col_right_move_to_int_cmp(void* session, rt_memobj* memobj, uint32_t n,
                                                   uint32_t split, sort_item* items,
                                                   int32_t is32, const uint8_t* digits,
                                                   uint32_t passes)
{
    if (n < 2)
        return 1;
    // One digit array serves both parts in turn, so it needs room only for the larger.
    const uint32_t widest = split > n - split ? split : n - split;
    // Room for every value of the widest digit, at four bytes a counter: 12 bits for REAL give
    // 4096 counters, 18 bits for DOUBLE give 262144.
    const uint32_t count_bytes = is32 ? 16384u : 1048576u;
    QuotaScratch scratch(session, memobj);
    if (!scratch.book(widest * 4u + n * 32u + count_bytes))
        return 0;
    auto* digit = scratch.take<uint32_t>(uint64_t(widest) * 4);
    auto* work = scratch.take<sort_item>(uint64_t(n) * 16);
    auto* tmp = scratch.take<sort_item>(uint64_t(n) * 16);
    auto* counts = scratch.take<uint32_t>(count_bytes);
    if (digit == nullptr || work == nullptr || tmp == nullptr || counts == nullptr)
        return 0;
    // In the work array, row is an index into items and not a batch row. The passes permute these
    // while items keeps its order.
    for (uint32_t i = 0; i < n; ++i)
        work[i] = sort_item{nullptr, i, 0};
    // Cuts out bits v to w, counted from the most significant bit as 0. For v = 9 and w = 19 the
    // left shift drops 9 bits and the right shift by 21 leaves 11.
    auto digit_of = [&](const void* cell, uint32_t v, uint32_t w) -> uint32_t {
        if (is32) {
            uint32_t bits;
            std::memcpy(&bits, cell, sizeof bits);
            return uint32_t(bits << v) >> (v + 31 - w);
        }
        uint64_t bits;
        std::memcpy(&bits, cell, sizeof bits);
        return uint32_t(uint64_t(bits << v) >> (v + 63 - w));
    };
    for (uint32_t p = 0; p < passes; ++p) {
        const uint32_t v = digits[2 * p], w = digits[2 * p + 1];
        const struct {
            uint32_t from, to;
            uint8_t order;
        } parts[2] = {{0, split, 'D'}, {split, n, 'A'}};
        for (const auto& part : parts) {
            if (part.to <= part.from)
                continue;
            uint32_t lo = UINT32_MAX, hi = 0;
            for (uint32_t j = part.from; j < part.to; ++j) {
                const uint32_t d = digit_of(items[work[j].row].value, v, w);
                digit[j - part.from] = d;
                // The counting sort reads its key through value, so each work item points at its
                // own digit. The digits stay in place while the items move, which keeps the
                // pointers valid during the pass.
                work[j].value = &digit[j - part.from];
                lo = d < lo ? d : lo;
                hi = d > hi ? d : hi;
            }
            if (bdta3_count_sort_col_int_with_space(session, memobj, NTYPE_INT,
                                                    part.to - part.from, work + part.from,
                                                    part.order, tmp, counts, lo, hi) != 1)
                return 0;
        }
    }
    // Gathers through tmp, since writing straight into items would overwrite entries still to be
    // read.
    for (uint32_t j = 0; j < n; ++j)
        tmp[j] = items[work[j].row];
    std::memcpy(items, tmp, sizeof *items * n);
    return 1;
}

int32_t bdta3_count_sort_col_float(void* session, rt_memobj* memobj, const void*, uint32_t n,
                                   sort_item* items, uint8_t order)
{
    // Bit pairs from the lowest digit to the highest, as stable passes require. Bit 0, the sign,
    // is left out because the partition has dealt with it, so -0 and +0 count as equal.
    static const uint8_t kDigits[] = {20, 31, 9, 19, 1, 8};
    // The partition swaps items before any scratch is booked, so a return of 0 can leave them
    // rearranged, though still the same set.
    const uint32_t split = partition_by_sign<float>(n, items, order);
    return bdta3_count_sort_col_right_move_to_int_cmp(session, memobj, n, split, items, 1,
                                                      kDigits, 3);
}

int32_t bdta3_count_sort_col_double(void* session, rt_memobj* memobj, const void*, uint32_t n,
                                    sort_item* items, uint8_t order)
{
    static const uint8_t kDigits[] = {48, 63, 30, 47, 12, 29, 1, 11};
    const uint32_t split = partition_by_sign<double>(n, items, order);
    return bdta3_count_sort_col_right_move_to_int_cmp(session, memobj, n, split, items, 0,
                                                      kDigits, 4);
}

void bdta3_sort_col(void* session, rt_memobj* memobj, uint16_t type, uint32_t n,
                    sort_item* items, uint16_t col, sort2_cmp_fun cmp, uint8_t order,
                    uint16_t flags)
{
    if (n == 0)
        return;
    // Falling through to the comparator sort after a refusal is sound because the integer counting
    // sort writes items only once all its checks have passed. The type test is a numeric range, so
    // every type code between the two must have integer cells that key_of can read.
    if (n >= BDTA3_COUNT_SORT_MIN && ini_get_value2(session, INI_PARA_SORT_OPT_SIZE) != 0 &&
        type >= NTYPE_TINYINT && type <= NTYPE_BIGINT &&
        bdta3_count_sort_col_int(session, memobj, type, n, items, order) == 1)
        return;
    bdta3_heap_sort_col(session, n, items, col, cmp, order, flags);
}

// Puts NULL rows first, then empties if grouped, then the values in input order. empty_count is
// read as well as written, so set it to 0 before a fresh split. The stored row is the one from
// rows, not the position after the selector.
void bdta3_split_null(sort_item* items, bdta_col* col, const uint32_t* rows, uint32_t n,
                      uint32_t* null_count, uint32_t* empty_count, int32_t group_empty,
                      int32_t use_selector)
{
    const coldata* d = col->data;
    uint32_t nulls = 0, empties = *empty_count;
    for (int64_t i = int64_t(n) - 1; i >= 0; --i) {
        const uint32_t r = rows[i];
        const uint32_t phys = use_selector && col->selector != nullptr ? col->selector[r] : r;
        const uint8_t state = d->states[phys];
        const uint8_t* cell = cell_of(d, phys);
        const uint32_t g = nulls + empties;
        if (state == 0) {
            items[g] = sort_item{nullptr, r, 0};
            ++nulls;
        } else if (group_empty && cell_is_empty(cell)) {
            items[g] = sort_item{cell, r, state};
            ++empties;
        } else {
            // Going backwards, g special rows have left the tail, so a value from position i lands
            // at g + i. For value, NULL, value, NULL the values go to places 3 and 2 and the NULLs
            // to 0 and 1.
            items[g + uint32_t(i)] = sort_item{cell, r, state};
        }
    }
    *null_count = nulls;
    *empty_count = empties;
    if (nulls == 0 || empties == 0)
        return;
    // NULL rows to the front of the group.
    int64_t j = 0, i = int64_t(nulls + empties) - 1;
    while (j < i) {
        if (items[j].state == 0) {
            ++j;
            continue;
        }
        // The index i moves down before the test, so the swap partner is at i + 1.
        const uint8_t s = items[i].state;
        --i;
        if (s != 0)
            continue;
        std::swap(items[j], items[i + 1]);
        ++j;
    }
}

// The mirror image of bdta3_split_null: values keep their order at the front, while special rows
// fill the array from its end. It expects empty_count to be 0 on entry, as the first value goes to
// i - nulls - empties.
void bdta3_split_null_null_last(sort_item* items, bdta_col* col, const uint32_t* rows,
                                uint32_t n, uint32_t* null_count, uint32_t* empty_count,
                                int32_t group_empty, int32_t use_selector)
{
    const coldata* d = col->data;
    uint32_t nulls = 0, empties = *empty_count;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = rows[i];
        const uint32_t phys = use_selector && col->selector != nullptr ? col->selector[r] : r;
        const uint8_t state = d->states[phys];
        const uint8_t* cell = cell_of(d, phys);
        const uint32_t tail = n - 1 - empties - nulls;
        if (state == 0) {
            items[tail] = sort_item{nullptr, r, 0};
            ++nulls;
        } else if (group_empty && cell_is_empty(cell)) {
            items[tail] = sort_item{cell, r, state};
            ++empties;
        } else {
            items[i - nulls - empties] = sort_item{cell, r, state};
        }
    }
    *null_count = nulls;
    *empty_count = empties;
    if (nulls == 0 || empties == 0)
        return;
    // Empty strings to the front of the tail group, NULL rows last.
    sort_item* tail = items + (n - nulls - empties);
    int64_t j = 0, i = int64_t(nulls + empties) - 1;
    while (j < i) {
        if (tail[j].state != 0) {
            ++j;
            continue;
        }
        const uint8_t s = tail[i].state;
        --i;
        if (s == 0)
            continue;
        std::swap(tail[j], tail[i + 1]);
        ++j;
    }
}

// Takes the column data directly, so the entries of rows must already be physical positions with
// no selector to apply. Empties are not grouped, and a no-value row stays among the values with
// its state kept.
void bdta3_split_null_with_null_flag(sort_item* items, coldata* data, const uint32_t* rows,
                                     uint32_t n, uint32_t* null_count)
{
    uint32_t nulls = 0;
    for (int64_t i = int64_t(n) - 1; i >= 0; --i) {
        const uint32_t r = rows[i];
        const uint8_t state = data->states[r];
        if (state != 0)
            items[nulls + uint32_t(i)] = sort_item{cell_of(data, r), r, state};
        else
            items[nulls++] = sort_item{nullptr, r, 0};
    }
    *null_count = nulls;
}

// Returns 1 at the first cell whose state is neither 0 nor 1; a batch without one is scanned in
// full.
int32_t bdta3_has_special_null_flag(const bdta* batch)
{
    for (uint32_t c = 0; c < batch->n_cols; ++c) {
        const bdta_col& col = batch->cols[c];
        for (uint32_t r = 0; r < batch->n_rows; ++r) {
            const uint32_t phys = col.selector != nullptr ? col.selector[r] : r;
            if (col.data->states[phys] > 1)
                return 1;
        }
    }
    return 0;
}

void bdta3_heap_adjust_with_null_flag(void* session, sort2_cmp_fun cmp, uint8_t order,
                                      sort_item* items, uint32_t start, uint32_t last)
{
    sift(items, start, last, state_key_order(session, cmp, order));
}

// Suits items that still mix NULL, value and no-value rows, since the order ranks states before it
// compares cells.
void bdta3_heap_sort_col_with_null_flag(void* session, uint32_t n, sort_item* items,
                                        sort2_cmp_fun cmp, uint8_t order)
{
    heap_sort(n, items, state_key_order(session, cmp, order));
}

}  // extern "C"
