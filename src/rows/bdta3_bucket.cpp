/* Bucket sort of numeric first keys. Each level reads one key byte, most
   significant first; a bucket of one element is written at once, the last
   level writes runs of equal keys with their same-flag bits, and a bucket
   holding more than half of a level goes last on the level's own cells, so
   2 x n cells always suffice. */
#include "rows/bdta3_bucket.h"

#include <cstring>
#include <vector>

#include "batch/bdta3_mem.h"
#include "params/ini_info.h"
#include "rows/sort_quota.h"
#include "rows/rows_local.h"
#include "types/ntype.h"

namespace {

using ziz_rows::kNoMemory;

// Marks an empty list and also "no bucket deferred". The 0xFF fills of heads and tails in
// Run::level produce this same value, so it has to stay all ones.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr const char* kBucketFile = "bdta3_bucket.cpp";

// Copies the bit pattern out with memcpy, because reading a float through an integer pointer would
// break the aliasing rules.
uint32_t bits32(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
uint64_t bits64(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

/* A NaN by its exponent and whole fraction, so that every NaN sorts above
   the infinities as the comparator has it. */
bool nan32(uint32_t u) { return (u & 0x7F800000u) == 0x7F800000u && (u & 0x7FFFFFu) != 0; }
bool nan64(uint64_t u)
{
    return (u & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (u & 0xFFFFFFFFFFFFFull) != 0;
}

using bucket_fn = uint32_t (*)(const void* cell, uint32_t level);

// Level 0 has its own function because it also encodes the sign. After it, negative and
// non-negative keys no longer share a bucket, so the deeper levels can use 0 to 255 for both
// signs.
uint32_t b_int32(const void* c, uint32_t l)
{
    int32_t v;
    std::memcpy(&v, c, sizeof v);
    return l == 0 ? sort_get_bucket_seq_int32_first(v) : sort_get_bucket_seq_int32(v, l);
}
uint32_t b_int64(const void* c, uint32_t l)
{
    int64_t v;
    std::memcpy(&v, c, sizeof v);
    return l == 0 ? sort_get_bucket_seq_int64_first(v) : sort_get_bucket_seq_int64(v, l);
}
uint32_t b_float(const void* c, uint32_t l)
{
    float v;
    std::memcpy(&v, c, sizeof v);
    return l == 0 ? sort_get_bucket_seq_float_first(v) : sort_get_bucket_seq_float(v, l);
}
uint32_t b_double(const void* c, uint32_t l)
{
    double v;
    std::memcpy(&v, c, sizeof v);
    return l == 0 ? sort_get_bucket_seq_double_first(v) : sort_get_bucket_seq_double(v, l);
}
uint32_t b_datetime(const void* c, uint32_t l)
{
    return l == 0 ? sort_get_bucket_seq_datetime_first(c) : sort_get_bucket_seq_datetime(c, l);
}

// Lists live in two parallel arrays, next and item, indexed by cell number; a cell whose next is
// itself ends its list. A level over m items writes cells base to base + m - 1. A child placed
// above them holds at most m / 2 items and so needs at most m cells itself, which keeps a level
// and its descendants within 2 x m.
struct Run {
    const sort_item* items;
    uint32_t* next;
    uint32_t* item;
    uint32_t* rows;
    uint8_t* bits;
    uint32_t pos;
    uint32_t levels;
    bool desc;
    bucket_fn fn;

    void emit(uint32_t it, bool same)
    {
        // Rows and bits are both addressed by pos, so a range can be skipped and filled in later.
        // Bits are set here but not cleared, so the bitmap must arrive zeroed.
        rows[pos] = items[it].row;
        if (same && bits != nullptr)
            bits[pos >> 3] |= uint8_t(1u << (pos & 7));
        ++pos;
    }

    /* Level 0 walks the items; a deeper level walks the list at head. */
    void level(uint32_t lv, uint32_t base, uint32_t head, uint32_t count)
    {
        uint32_t heads[BDTA3_BUCKETS], tails[BDTA3_BUCKETS], cnt[BDTA3_BUCKETS];
        std::memset(heads, 0xFF, sizeof heads);
        std::memset(tails, 0xFF, sizeof tails);
        std::memset(cnt, 0, sizeof cnt);
        uint32_t m = 0, largest = kNone, most = 0;
        auto add = [&](uint32_t it) {
            const uint32_t b = fn(items[it].value, lv);
            const uint32_t cell = base + m++;
            // A new cell starts as its own end of list. Linking it behind the bucket's tail keeps
            // equal keys in input order.
            next[cell] = cell;
            item[cell] = it;
            if (heads[b] == kNone)
                heads[b] = cell;
            else
                next[tails[b]] = cell;
            tails[b] = cell;
            if (++cnt[b] > most) {
                most = cnt[b];
                largest = b;
            }
        };
        if (lv == 0) {
            for (uint32_t i = 0; i < count; ++i)
                add(i);
        } else {
            // Read each cell before this level may write over it.
            for (uint32_t cell = head;;) {
                // When this level reuses the cells of its parent, the write position base + m
                // never passes the cell being read, since lists run through ascending cells.
                // Taking next and item before add is what keeps the walk intact.
                const uint32_t nx = next[cell], it = item[cell];
                add(it);
                if (nx == cell)
                    break;
                cell = nx;
            }
        }
        // On the last level the members of a bucket agree in all key bytes, so they can be written
        // as one run without further splitting.
        const bool last = lv + 1 == levels;
        uint32_t deferred = kNone;
        // At most one bucket can hold more than half of the items. Placing it above this level's
        // cells could exceed the 2 x n bound, so it reuses them. An exact half still fits above
        // and is not deferred.
        if (!last && most * 2 > m) {
            // With all items in one bucket nothing else needs this level's cells, so the next
            // level takes them over at once. A single item is written directly, whatever levels
            // remain.
            if (most == m) {
                if (m == 1)
                    emit(item[heads[largest]], false);
                else
                    level(lv + 1, base, heads[largest], m);
                return;
            }
            deferred = largest;
        }
        uint32_t deferred_pos = 0;
        for (uint32_t k = 0; k < BDTA3_BUCKETS; ++k) {
            // Descending order reverses the buckets but not the lists inside them, so equal keys
            // keep input order in both directions.
            const uint32_t b = desc ? BDTA3_BUCKETS - 1 - k : k;
            if (cnt[b] == 0)
                continue;
            // Leaves a gap of the right size at the bucket's place in key order. With ascending
            // counts 2, 7 and 1, the seven get deferred_pos 2, pos jumps to 9 and the last item
            // lands at 9; the deferred pass then fills 2 to 8 and pos returns to 10.
            if (b == deferred) {
                deferred_pos = pos;
                pos += cnt[b];
            } else if (last) {
                bool first = true;
                for (uint32_t cell = heads[b];;) {
                    emit(item[cell], !first);
                    first = false;
                    if (next[cell] == cell)
                        break;
                    cell = next[cell];
                }
            } else if (cnt[b] == 1) {
                emit(item[heads[b]], false);
            } else {
                // The child starts above this level's cells, because the lists of the buckets
                // still to come are stored there.
                level(lv + 1, base + m, heads[b], cnt[b]);
            }
        }
        if (deferred != kNone) {
            const uint32_t saved = pos;
            pos = deferred_pos;
            // Runs after all other buckets are written, because it overwrites the cells that held
            // their lists.
            level(lv + 1, base, heads[deferred], cnt[deferred]);
            pos = saved;
        }
    }
};

/* Character keys: one byte a level (bucket 0 for strings that end at
   the level), small or deep buckets comparison-sorted in the bucket heap,
   dominant ones partitioned three ways against their first string. A level
   keeps its members as item indices in list order. */
struct StrRun {
    void* s;
    rt_memobj* m;
    bdta3_sort_args* a;
    uint16_t type;
    const sort_item* items;
    uint32_t* rows;
    uint32_t pos;
    bool desc;
    // Stays set once heap_sort fails: later heap sorts return at once, the bucket loops stop, and
    // string_sort hands the code back after releasing its memory.
    int32_t rc;
    using List = std::vector<uint32_t>;

    const colstr* entry(uint32_t it) const { return static_cast<const colstr*>(items[it].value); }
    // Needs len >= h, which holds because strings ending at a level go to bucket 0 and do not
    // descend. The byte is shifted up by one to keep 0 free: 'A' (65) gives 66, or 98 when case is
    // folded, and byte 255 gives 256. Folding touches the ASCII capitals alone.
    uint32_t bucket(uint32_t it, uint32_t h) const
    {
        const colstr* e = entry(it);
        if (e->len == h)
            return 0;
        uint32_t b = e->data[h];
        if (a->case_fold && b >= 'A' && b <= 'Z')
            b += 'a' - 'A';
        return b + 1;
    }
    void emit(uint32_t it) { rows[pos++] = items[it].row; }
    /* Copies the members into the bucket heap, sorts them there and
       writes their rows; by_blanks orders by trailing-blank count. */
    void heap_sort(const List& list, bool by_blanks)
    {
        // The heap holds nothing between calls, since the rows are written out before returning.
        // One heap can therefore serve all buckets, and growing it may drop the old contents.
        const uint32_t u = uint32_t(list.size());
        if (rc == 0 && bucket_extend_heap_size(s, m, a, u) != 0)
            rc = kNoMemory;
        if (rc != 0)
            return;
        for (uint32_t k = 0; k < u; ++k) {
            a->heap[k] = items[list[k]];
            // Points the sort at the blank count inside the string's cell instead of the string
            // itself, which is why an integer type and comparator go with it below.
            if (by_blanks)
                a->heap[k].value = &entry(list[k])->blanks;
        }
        if (by_blanks)
            bdta3_sort_col(s, m, NTYPE_INT, u, a->heap, 0, sort2_cmp_simple_ulint, a->orders[0],
                           a->flags);
        else
            bdta3_sort_col(s, m, type, u, a->heap, 0, a->cmp, a->orders[0], a->flags);
        for (uint32_t j = 0; j < u; ++j)
            rows[pos++] = a->heap[j].row;
    }
    // These strings have the same length and agree byte by byte, after folding if that is on. Just
    // their trailing blanks can still differ; when those do not count, list order stands.
    void zero(const List& list)
    {
        if (a->blank_significant && list.size() > 1)
            return heap_sort(list, true);
        for (uint32_t it : list)
            emit(it);
    }
    // The members already share byte h, so sorting resumes at h + 1.
    void sub(uint32_t h, const List& list)
    {
        if (list.size() == 1)
            emit(list[0]);
        else if (!list.empty())
            level(h + 1, list);
    }
    // Compares whole strings with the first one. A positive result means the pivot is greater, so
    // the other string belongs before it; descending order flips the sign. Strings equal to the
    // pivot are finished here in list order, and the two sides go one byte deeper.
    void three_way(uint32_t h, const List& list)
    {
        const uint32_t pivot = list[0];
        List before, equal{pivot}, after;
        for (size_t j = 1; j < list.size(); ++j) {
            int32_t r = a->cmp(s, items[pivot].value, items[list[j]].value, a->flags);
            if (desc)
                r = -r;
            (r > 0 ? before : (r < 0 ? after : equal)).push_back(list[j]);
        }
        sub(h, before);
        for (uint32_t it : equal)
            emit(it);
        sub(h, after);
    }
    void level(uint32_t h, const List& list)
    {
        const uint32_t c = uint32_t(list.size());
        uint32_t cnt[BDTA3_BUCKETS] = {};
        // Remembers the bucket found for each string, so the distribution pass below need not read
        // the strings again.
        List bucket_of(c);
        for (uint32_t j = 0; j < c; ++j)
            ++cnt[bucket_of[j] = bucket(list[j], h)];
        // Bucket 0 is left out, as its strings have ended and are handled without another level.
        uint32_t largest = kNone, most = 0;
        for (uint32_t b = 1; b < BDTA3_BUCKETS; ++b)
            if (cnt[b] > most) {
                most = cnt[b];
                largest = b;
            }
        // Members of each bucket in list order.
        uint32_t start[BDTA3_BUCKETS + 1] = {};
        // Running totals give each bucket its slice of by_bucket, and filling the slices in list
        // order keeps the distribution stable.
        for (uint32_t b = 0; b < BDTA3_BUCKETS; ++b)
            start[b + 1] = start[b] + cnt[b];
        List by_bucket(c);
        uint32_t fill[BDTA3_BUCKETS];
        std::memcpy(fill, start, sizeof fill);
        for (uint32_t j = 0; j < c; ++j)
            by_bucket[fill[bucket_of[j]]++] = list[j];
        auto members = [&](uint32_t b) {
            return List(by_bucket.begin() + start[b], by_bucket.begin() + start[b + 1]);
        };
        // Up to 500 strings, or any number beyond level 19, are sorted by comparison, which also
        // bounds the recursion. Larger buckets are partitioned when they hold at least four fifths
        // of the level or lie beyond level 7: of 10000 strings, a bucket of 8000 is partitioned
        // while one of 7999 on level 7 or above it gets a plain next level. The products are
        // 64-bit so that large counts do not overflow.
        auto handle = [&](uint32_t b) {
            const List l = members(b);
            const uint32_t u = uint32_t(l.size());
            if (b == 0)
                zero(l);
            else if (h > 19 || u <= 500)
                u == 1 ? emit(l[0]) : heap_sort(l, false);
            else if (uint64_t(u) * 5 >= uint64_t(c) * 4 || h > 7)
                three_way(h, l);
            else
                level(h + 1, l);
        };
        const uint32_t deferred = uint64_t(most) * 2 > c ? largest : kNone;
        uint32_t deferred_pos = 0;
        for (uint32_t k = 0; k < BDTA3_BUCKETS && rc == 0; ++k) {
            // Ascending: bucket 0 first; descending: 256 down to 1, then 0.
            const uint32_t b = desc ? (k == BDTA3_BUCKETS - 1 ? 0 : BDTA3_BUCKETS - 1 - k) : k;
            if (cnt[b] == 0)
                continue;
            if (b == deferred) {
                deferred_pos = pos;
                pos += cnt[b];
                continue;
            }
            handle(b);
        }
        if (deferred != kNone && rc == 0) {
            const uint32_t saved = pos;
            pos = deferred_pos;
            handle(deferred);
            pos = saved;
        }
    }
};

// Relies on the integer type codes being contiguous from TINYINT to BIGINT. A type accepted here
// needs a fitting case, or the int32 default, in the switch of bdta3_bucket_sort_col.
bool numeric(uint16_t t)
{
    return (t >= NTYPE_TINYINT && t <= NTYPE_BIGINT) || t == NTYPE_REAL || t == NTYPE_DOUBLE ||
           t == NTYPE_DATETIME;
}

int32_t string_sort(void* s, rt_memobj* m, bdta3_sort_args* args, uint32_t n, sort_item* items,
                    uint32_t distinct, uint32_t* rows, int32_t use_selector)
{
    // Books 16 bytes a row in whole megabytes, rounded down: 65535 rows book 0 and 65536 book 1.
    // The same figure must be given back at the end.
    const double mb = double((n * 16u) >> 20);
    if (sort_alloc_global_sort_buf(mb) != 1)
        return kNoMemory;
    args->heap = nullptr;
    args->heap_capacity = 0;
    const uint16_t f = args->flags;
    // Flag 0x100 rules folding out and wins over 0x200, which forces it. With neither flag set,
    // strings are folded unless the case-sensitivity setting is 1.
    args->case_fold = (f & 0x100) != 0 ? 0
                      : ((f & 0x200) != 0 || ini_get_value2(s, INI_PARA_GLOBAL_STR_CASE_SENSITIVE) != 1)
                          ? 1
                          : 0;
    args->blank_significant = args->cmp == sort2_cmp_simple_str_with_blank ? 1 : 0;
    const bdta* b = args->batch;
    StrRun run{s, m, args, b->types[args->cols[0]], items, rows, 0,
               bdta3_order_is_desc(args->orders[0]) == 1, 0};
    StrRun::List all(n);
    for (uint32_t i = 0; i < n; ++i)
        all[i] = i;
    run.level(0, all);
    ziz_batch::mo_free(s, m, args->heap);
    // Must use the formula by which bucket_extend_heap_size booked the heap, and must run before
    // heap_capacity is cleared. The error check comes after these releases, so a failed sort gives
    // everything back too.
    sort_free_global_sort_buf(double((args->heap_capacity >> 16) & 0xFFF));
    args->heap = nullptr;
    args->heap_capacity = 0;
    sort_free_global_sort_buf(mb);
    if (run.rc != 0)
        return run.rc;
    // The sort wrote rows but left items in input order, and this path makes no same-flag bitmap,
    // so later steps have to compare the items themselves.
    if (distinct != 0 || args->n_keys > 1) {
        // Later steps compare the items: rebuild them in sorted order.
        const bdta_col* col = &b->cols[args->cols[0]];
        const auto* base = static_cast<const uint8_t*>(col->data->values);
        for (uint32_t k = 0; k < n; ++k) {
            // The selector turns a logical row into its position in the column data. Value and
            // state are read at that position, while the item keeps the logical row number.
            const uint32_t p = use_selector && col->selector != nullptr ? col->selector[rows[k]] : rows[k];
            items[k] = sort_item{base + col->data->funs->step_len * p, rows[k], col->data->states[p]};
        }
    }
    args->out_pos = run.pos;
    return 0;
}

}  // namespace

extern "C" {

// Negative keys take 0 to 128 by falling magnitude, the others 129 to 256. INT32_MIN gives 0, -1
// gives 128, 0 gives 129 and INT32_MAX gives 256. The unsigned negation keeps INT32_MIN from
// overflowing.
uint32_t sort_get_bucket_seq_int32_first(int32_t v)
{
    if (v >= 0)
        return (uint32_t(v) >> 24) + 129;
    return 128 - ((0u - uint32_t(v)) >> 24);
}

// Complements the magnitude byte of a negative key so that larger magnitudes sort lower: on level
// 3, -1 gives 254 and -2 gives 253.
uint32_t sort_get_bucket_seq_int32(int32_t v, uint32_t level)
{
    const uint32_t s = level * 8;
    if (v >= 0)
        return (uint32_t(v) << s) >> 24;
    return 255 - (((0u - uint32_t(v)) << s) >> 24);
}

// Same layout as the 32-bit version with the top byte of eight: INT64_MIN has magnitude byte 128
// and gives 0.
uint32_t sort_get_bucket_seq_int64_first(int64_t v)
{
    if (v >= 0)
        return uint32_t(uint64_t(v) >> 56) + 129;
    return 128 - uint32_t((0ull - uint64_t(v)) >> 56);
}

uint32_t sort_get_bucket_seq_int64(int64_t v, uint32_t level)
{
    const uint32_t s = level * 8;
    if (v >= 0)
        return uint32_t((uint64_t(v) << s) >> 56);
    return 255 - uint32_t(((0ull - uint64_t(v)) << s) >> 56);
}

// Positive values take 128 to 255 and negative ones 0 to 127 with their bits inverted: -1.0 gives
// 64 and 1.0 gives 191. A NaN with the sign bit set is moved to 255, next to the positive NaNs and
// infinity.
uint32_t sort_get_bucket_seq_float_first(float v)
{
    const uint32_t u = bits32(v);
    if ((u >> 31) == 0)
        return (u >> 24) + 128;
    return nan32(u) ? 255 : (~u >> 24) & 0x7F;
}

// Inverts the bytes of negative numbers, so on level 1 -1.5 gives 63 and -1.0 gives 127. NaN bytes
// stay as they are, and their non-zero fraction places them above infinity on the later levels.
uint32_t sort_get_bucket_seq_float(float v, uint32_t level)
{
    const uint32_t u = bits32(v);
    const uint32_t byte = (u << (level * 8)) >> 24;
    return (u >> 31) == 0 || nan32(u) ? byte : 255 - byte;
}

uint32_t sort_get_bucket_seq_double_first(double v)
{
    const uint64_t u = bits64(v);
    const uint32_t hi = uint32_t(u >> 32);
    if ((hi >> 31) == 0)
        return (hi >> 24) + 128;
    return nan64(u) ? 255 : (~hi >> 24) & 0x7F;
}

// Levels 1 to 3 read the high word and 4 to 7 the low word; level 5, for example, takes the second
// byte of the low word.
uint32_t sort_get_bucket_seq_double(double v, uint32_t level)
{
    const uint64_t u = bits64(v);
    const uint32_t word = level <= 3 ? uint32_t(u >> 32) : uint32_t(u);
    const uint32_t byte = (word << ((level & 3) * 8)) >> 24;
    return (u >> 63) == 0 || nan64(u) ? byte : 255 - byte;
}

// Reads byte 1 as signed and shifts it up to a bucket number: -19 gives 0 and 0 gives 19. Keys
// must not hold a byte below -19 here. Byte 0 follows on level 1.
uint32_t sort_get_bucket_seq_datetime_first(const void* v)
{
    return uint32_t(int32_t(static_cast<const int8_t*>(v)[1]) + 19);
}

// The table gives the byte offset to read on each level, in order of significance. Entry 0 is not
// reached by the sort, which uses the function above for level 0.
uint32_t sort_get_bucket_seq_datetime(const void* v, uint32_t level)
{
    static const uint8_t kPos[11] = {0, 0, 2, 3, 4, 5, 6, 12, 9, 8, 7};
    return static_cast<const uint8_t*>(v)[kPos[level < 11 ? level : 10]];
}

uint32_t sort_get_bucket_range_datetime(uint32_t level)
{
    static const uint8_t kRange[11] = {58, 255, 12, 31, 24, 60, 60, 255, 255, 255, 255};
    return kRange[level < 11 ? level : 10];
}

// Strings are bucket-sorted too, except when flag 0x200 is set while the charset setting is 0. A
// type answered with 0 here is also refused by bdta3_bucket_sort_col.
int32_t bdta3_sort_need_bucket(void* session, const bdta* batch, const uint16_t* cols, uint32_t,
                               uint16_t flags)
{
    const uint16_t t = batch->types[cols[0]];
    if (numeric(t))
        return 1;
    if (t <= NTYPE_VARCHAR)
        return (flags & 0x200) != 0 && ini_get_value2(session, INI_PARA_GLOBAL_CHARSET) == 0 ? 0 : 1;
    return 0;
}

// Stores the pointers as given, so what they point to must outlive args. The heap, folding and
// same-flag members are not touched; the sort sets those it uses.
int32_t bdta3_sort_args_init(bdta3_sort_args* args, bdta* batch, const uint16_t* cols,
                             void* spare, sort2_cmp_fun cmp, const uint8_t* orders,
                             uint16_t flags, uint16_t n_keys)
{
    args->batch = batch;
    args->cols = cols;
    args->spare = spare;
    args->cmp = cmp;
    args->orders = orders;
    args->flags = flags;
    args->n_keys = n_keys;
    return 0;
}

int32_t bdta3_bucket_sort_col(void* session, rt_memobj* memobj, bdta3_sort_args* args,
                              uint32_t n, sort_item* items, uint32_t distinct, uint32_t* rows,
                              int32_t use_selector)
{
    // Cleared before the first return, so refused calls and the single-row case leave no stale
    // bitmap or booking behind.
    args->same_flags = nullptr;
    args->same_flags_mb = 0;
    args->out_pos = 0;
    const uint16_t t = args->batch->types[args->cols[0]];
    if (!numeric(t) && t > NTYPE_VARCHAR)
        return kNoMemory;
    if (n == 1) {
        rows[0] = items[0].row;
        return 0;
    }
    if (t <= NTYPE_VARCHAR)
        return string_sort(session, memobj, args, n, items, distinct, rows, use_selector);
    const bool want_bits = distinct != 0 || args->n_keys > 1;
    const uint32_t bit_bytes = (n + 7) / 8;
    const double mb = double((n * 16u + (want_bits ? bit_bytes : 0)) >> 20);
    if (sort_alloc_global_sort_buf(mb) != 1)
        return kNoMemory;
    uint8_t* bits = nullptr;
    if (want_bits) {
        bits = static_cast<uint8_t*>(ziz_batch::mo_alloc(session, memobj, bit_bytes, kBucketFile, __LINE__));
        if (bits == nullptr) {
            sort_free_global_sort_buf(mb);
            return kNoMemory;
        }
        std::memset(bits, 0, bit_bytes);
    }
    auto* cells = static_cast<uint32_t*>(
        ziz_batch::mo_alloc(session, memobj, uint64_t(n) * 16, kBucketFile, __LINE__));
    if (cells == nullptr) {
        ziz_batch::mo_free(session, memobj, bits);
        sort_free_global_sort_buf(mb);
        return kNoMemory;
    }
    // The block is four words a row: the first 2 x n are next, the rest item. That is the room the
    // deferral in Run::level relies on.
    Run run{items, cells, cells + 2 * uint64_t(n), rows, bits, 0, 0, bdta3_order_is_desc(args->orders[0]) == 1,
            nullptr};
    // The level count must cover all significant key bytes, because the last level marks its
    // bucket members as equal. The default serves the integers narrower than BIGINT, whose cells
    // are read as int32.
    switch (t) {
    case NTYPE_BIGINT: run.fn = b_int64; run.levels = 8; break;
    case NTYPE_REAL: run.fn = b_float; run.levels = 4; break;
    case NTYPE_DOUBLE: run.fn = b_double; run.levels = 8; break;
    case NTYPE_DATETIME: run.fn = b_datetime; run.levels = 11; break;
    default: run.fn = b_int32; run.levels = 4; break;
    }
    run.level(0, 0, 0, n);
    ziz_batch::mo_free(session, memobj, cells);
    // Returns the share of the cells and leaves the rest with the bitmap. For 8388608 rows with a
    // bitmap, 129 MB are booked, 128 go back here and 1 stays until
    // bdta3_sort_args_free_same_flags.
    const double cells_mb = double((n * 16u) >> 20);
    sort_free_global_sort_buf(cells_mb);
    args->same_flags = bits;
    args->same_flags_mb = mb - cells_mb;
    args->out_pos = run.pos;
    return 0;
}

// Starts at 2000 items or more, then at least doubles: from 2000, a wish for 3000 gives 4000 and
// one for 5000 gives 5000. The old heap is released before the new one is requested, so its
// contents are lost, and a refusal leaves a null heap with capacity 0 that string_sort can still
// clean up.
int32_t bucket_extend_heap_size(void* session, rt_memobj* memobj, bdta3_sort_args* args,
                                uint32_t wanted)
{
    if (args->heap_capacity >= wanted)
        return 0;
    uint32_t cap = args->heap_capacity == 0 ? (wanted > 2000 ? wanted : 2000)
                                            : (2 * args->heap_capacity > wanted ? 2 * args->heap_capacity : wanted);
    if (args->heap != nullptr) {
        ziz_batch::mo_free(session, memobj, args->heap);
        sort_free_global_sort_buf(double((args->heap_capacity >> 16) & 0xFFF));
        args->heap = nullptr;
        args->heap_capacity = 0;
    }
    if (sort_alloc_global_sort_buf(double((cap >> 16) & 0xFFF)) != 1)
        return kNoMemory;
    args->heap = static_cast<sort_item*>(
        ziz_batch::mo_alloc(session, memobj, uint64_t(cap) * sizeof(sort_item), kBucketFile, __LINE__));
    if (args->heap == nullptr) {
        sort_free_global_sort_buf(double((cap >> 16) & 0xFFF));
        return kNoMemory;
    }
    args->heap_capacity = cap;
    return 0;
}

// Call this once the bitmap has been used. Clearing the pointer and the share keeps a repeated
// call from returning the booking twice.
void bdta3_sort_args_free_same_flags(void* session, rt_memobj* memobj, bdta3_sort_args* args)
{
    ziz_batch::mo_free(session, memobj, args->same_flags);
    args->same_flags = nullptr;
    sort_free_global_sort_buf(args->same_flags_mb);
    args->same_flags_mb = 0;
}

}  // extern "C"
