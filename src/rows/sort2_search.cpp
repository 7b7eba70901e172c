/* Binary search with a caller's comparator, and the key-by-key compares of
   two batch rows. A host LOB compare refused under a row compare ends the
   compare at that key: the refusal is pushed and counted as the sorts
   count it, and the later keys never decide on a tie that was not one. */
#include "rows/sort2_search.h"

#include "types/dop_data.h"

namespace {

/* Element at index i, compared with key. When the range closes after an
   element sorting after the key, lo has reached that element, so both
   ways out answer lo. */
template <typename At>
uint64_t bisect(void* session, const void* key, uint64_t count, int32_t* found, sort2_cmp_fun cmp,
                At at)
{
    *found = 0;
    int64_t lo = 0, hi = int64_t(count) - 1;
    while (lo <= hi) {
        const int64_t mid = lo + ((hi - lo) >> 1);
        const int32_t r = cmp(session, at(uint64_t(mid)), key, 0);
        if (r == 0) {
            *found = 1;
            return uint64_t(mid);
        }
        if (r > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return uint64_t(lo);
}

const void* col_cell(bdta* b, uint16_t col, uint32_t row)
{
    bdta_col* c = &b->cols[col];
    return c->data->funs->ptr(c, row);
}

bool is_lob_cmp(sort2_cmp_fun f) { return f == sort2_cmp_blob || f == sort2_cmp_clob; }

/* One key of two rows by the column's pointer operation: 0 when equal or
   both absent, else the order, 'D' inverting it; *stop when a refused LOB
   compare ends the row compare here. */
int32_t key_cmp(void* s, bdta* a, uint32_t ra, bdta* b, uint32_t rb, uint16_t col,
                sort2_cmp_fun cmp, uint16_t order, bool* stop)
{
    const void* x = col_cell(a, col, ra);
    const void* y = col_cell(b, col, rb);
    int32_t r;
    if (x != nullptr && y != nullptr) {
        const uint64_t mark = is_lob_cmp(cmp) ? ziz_rows::refusal_mark() : 0;
        r = cmp(s, x, y, 0);
        if (is_lob_cmp(cmp) && ziz_rows::refused_since(mark) != 0) {
            *stop = true;
            return 0;
        }
    } else if (x == nullptr && y == nullptr) {
        return 0;
    } else {
        r = x == nullptr ? -1 : 1;
    }
    r = r > 0 ? 1 : (r < 0 ? -1 : 0);
    return order == 'D' ? -r : r;
}

}  // namespace

extern "C" {

uint64_t search_binary_generic_pnt_arr(void* session, void* const* elems, const void* key,
                                       uint64_t count, int32_t* found,
                                       const sort2_cmp_holder* holder)
{
    return bisect(session, key, count, found, holder->cmp,
                  [elems](uint64_t i) { return static_cast<const void*>(elems[i]); });
}

uint64_t search_binary_generic(void* session, const void* base, const void* key, uint64_t count,
                               int32_t* found, const search_binary_desc* desc)
{
    if (count == 0) {
        *found = 0;
        return 0;
    }
    // The compared field's address of element 0, and a shift in place of
    // the multiply where the size allows: fewer values live across the
    // comparator's call.
    const auto* p = static_cast<const uint8_t*>(base) + desc->offset;
    const int64_t size = desc->elem_size;
    if (size > 0 && (size & (size - 1)) == 0) {
        const int shift = __builtin_ctzll(uint64_t(size));
        return bisect(session, key, count, found, desc->cmp, [p, shift](uint64_t i) {
            return static_cast<const void*>(p + (i << shift));
        });
    }
    return bisect(session, key, count, found, desc->cmp, [p, size](uint64_t i) {
        return static_cast<const void*>(p + int64_t(i) * size);
    });
}

int32_t sort2_row_cmp(void* session, bdta* a, uint32_t row_a, bdta* b, uint32_t row_b,
                      const uint16_t* cols, const sort2_cmp_fun* cmps, const uint16_t* orders,
                      uint16_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t c = cols[i];
        // The state bytes by row number, without the row selector.
        const bool a2 = a->cols[c].data->states[row_a] == DOP_FLAG_NOVALUE;
        const bool b2 = b->cols[c].data->states[row_b] == DOP_FLAG_NOVALUE;
        if (a2 && b2) {
            if (i == 0 || i + 1 == count)
                return 0;
            i = uint32_t(count) - 2;
            continue;
        }
        if (a2 != b2)
            return a2 ? 1 : -1;
        bool stop = false;
        const int32_t r = key_cmp(session, a, row_a, b, row_b, c, cmps[i], orders[i], &stop);
        if (r != 0 || stop)
            return r;
    }
    return 0;
}

int32_t sort2_col_cmp(void* session, bdta* a, uint32_t row_a, bdta* b, uint32_t row_b,
                      const uint16_t* cols, const sort2_cmp_fun* cmps, const uint16_t* orders,
                      uint16_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        bool stop = false;
        const int32_t r = key_cmp(session, a, row_a, b, row_b, cols[i], cmps[i], orders[i], &stop);
        if (r != 0 || stop)
            return r;
    }
    return 0;
}

}  // extern "C"
