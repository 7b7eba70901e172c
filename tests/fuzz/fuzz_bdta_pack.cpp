/* The packers on batches built from the input: column types, rows, null
   and bound flags, values and texts, an optional row list and selectors,
   the entry point and its mode. Invariants: a block never exceeds the
   bound of its run (the buffer is exactly that long), what the plain
   packers write reads back through the readers into the same flags and
   values, adaptive blocks read back through the adaptive reader alike,
   and every byte of memory goes back. */
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_pkg.h"
#include "common/compress.h"
#include "fuzz_check.h"
#include "os/mem_obj.h"
#include "types/ntype.h"

namespace {

// Turns one fuzz input into a column batch, packs a window of its rows through one of four entry
// points, unpacks the block and compares it row by row with the source. The memory object handed
// to the batch code routes its allocations through two callbacks that record live pointers in this
// map. Cleanup therefore has to release the unpacked batch, the holder buffers and the source
// batch before the final check that the map is empty.
std::map<void*, uint64_t> g_pack_live;

void* pack_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t)
{
    // A request for zero bytes still takes one, so each block has its own address as a map key.
    void* p = std::malloc(n > 0 ? n : 1);
    g_pack_live[p] = n;
    return p;
}

// Fails on a second free, a foreign pointer and null alike, because none of them is a key in the
// map; callers test for null first. The first two arguments are ignored, which is why direct calls
// pass nullptr.
void pack_free(mem_ctx*, void*, void* p)
{
    FUZZ_CHECK(g_pack_live.erase(p) == 1);
    std::free(p);
}

constexpr uint16_t kPackTypes[] = {NTYPE_INT,      NTYPE_BIGINT,     NTYPE_VARCHAR,  NTYPE_CHAR,
                               NTYPE_DOUBLE,   NTYPE_SMALLINT,   NTYPE_VARBINARY, NTYPE_REAL,
                               NTYPE_INTERVAL_YM, NTYPE_BTR_POINTER};

bool is_text(uint16_t t) { return t == NTYPE_VARCHAR || t == NTYPE_CHAR || t == NTYPE_VARBINARY; }

// The source row goes through the list, the window start and the selector by way of PackRows,
// while the unpacked batch is dense and is read at i directly. The caller must pass the same list
// and first that were used for packing.
void check_equal(const bdta* src, const uint32_t* list, uint32_t first, uint32_t n,
                 const bdta* back)
{
    FUZZ_CHECK(back->n_rows == n && back->n_cols == src->n_cols);
    for (uint16_t c = 0; c < src->n_cols; ++c) {
        const bdta_col* col = &src->cols[c];
        const ziz_batch::PackRows rows{col, list, first};
        const uint64_t w = col->data->funs->step_len;
        for (uint32_t i = 0; i < n; ++i) {
            const bool present = rows.present(i);
            // Only null against present is compared, so the source states 1, 5 and 6 all count as
            // present.
            FUZZ_CHECK((back->cols[c].data->states[i] != 0) == present);
            if (!present)
                continue;
            const auto* a = static_cast<const uint8_t*>(col->data->values) + rows.phys(i) * w;
            const auto* z = static_cast<const uint8_t*>(back->cols[c].data->values) + i * w;
            if (is_text(src->types[c])) {
                const auto* ea = reinterpret_cast<const colstr*>(a);
                const auto* ez = reinterpret_cast<const colstr*>(z);
                /* Readers move blanks into the count; the full text stays. */
                FUZZ_CHECK(ez->len <= ea->len);
                FUZZ_CHECK(std::memcmp(ea->data, ez->data, ez->len) == 0);
                // For example, "ab" plus two stored spaces with blanks 1 may come back as length 2
                // with blanks 3: both add up to 5. The 64-bit sum cannot wrap.
                if (src->types[c] != NTYPE_VARBINARY)
                    FUZZ_CHECK(uint64_t{ea->len} + ea->blanks == uint64_t{ez->len} + ez->blanks);
                else
                    FUZZ_CHECK(ea->len == ez->len || ea->len == 0);
            } else {
                // Comparing bytes rather than values also holds for REAL and DOUBLE, where random
                // bits may form a NaN that is unequal to itself.
                FUZZ_CHECK(std::memcmp(a, z, w) == 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool loaded = false;
    if (!loaded) {
        cpr_dll_init(CPR_LOAD_ZLIB);
        loaded = true;
    }
    FuzzedDataProvider in(data, size);
    rt_memobj mem{};
    mem.alloc = &pack_alloc;
    mem.free = &pack_free;
    mem.target = &g_pack_live;
    mem.kind = RT_MEMOBJ_POOL;

    const uint16_t cols = in.ConsumeIntegralInRange<uint16_t>(0, 6);
    // At least one row keeps the later ranges up to rows - 1 from wrapping, and at most 300 lets a
    // row number fit the 16-bit selector.
    const uint32_t rows = in.ConsumeIntegralInRange<uint32_t>(1, 300);
    std::vector<uint16_t> types(cols);
    for (auto& t : types)
        t = kPackTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kPackTypes) - 1)];
    bdta* b = bdta3_create_with_col_data(nullptr, &mem, cols, types.data(), rows);
    FUZZ_CHECK(b != nullptr);
    b->n_rows = rows;
    std::vector<std::vector<uint16_t>> selectors(cols);
    for (uint16_t c = 0; c < cols; ++c) {
        bdta_col* col = &b->cols[c];
        coldata* d = col->data;
        col->all_present = in.ConsumeBool() ? 1 : 0;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t pick = in.ConsumeIntegral<uint8_t>();
            // A pick of 0 to 199 gives state 1, 200 to 239 gives null, and from 240 up odd picks
            // give 5 and even ones 6.
            d->states[r] = pick < 200 ? 1 : pick < 240 ? 0 : (pick & 1) != 0 ? 5 : 6;
            // A column flagged all_present must hold no null, so the null state is replaced to
            // keep flag and states in agreement.
            if (col->all_present != 0 && d->states[r] == 0)
                d->states[r] = 1;
            auto* v = static_cast<uint8_t*>(d->values) + uint64_t{r} * d->funs->step_len;
            if (is_text(types[c])) {
                // A null row takes no text from the input but still gets a valid empty descriptor.
                const std::string t = d->states[r] != 0 ? in.ConsumeRandomLengthString(40) : "";
                uint8_t* p = bdta3_col_space_alloc(nullptr, &mem, d, uint32_t(t.size()));
                if (!t.empty())
                    std::memcpy(p, t.data(), t.size());
                const uint32_t blanks =
                    types[c] == NTYPE_VARBINARY ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 3);
                *reinterpret_cast<colstr*>(v) = colstr{uint32_t(t.size()), blanks, p};
            } else {
                for (uint64_t k = 0; k < d->funs->step_len; ++k)
                    v[k] = in.ConsumeIntegral<uint8_t>();
            }
        }
        if (in.ConsumeBool()) {
            // Entries may repeat and come in any order, but each stays below rows. The vector
            // keeps ownership; the column only borrows the pointer.
            selectors[c].resize(rows);
            for (auto& s : selectors[c])
                s = static_cast<uint16_t>(in.ConsumeIntegralInRange<uint32_t>(0, rows - 1));
            col->selector = selectors[c].data();
        }
    }
    const uint32_t first = in.ConsumeIntegralInRange<uint32_t>(0, rows - 1);
    // The window stays inside the batch: with 300 rows and first 290, n is at most 10. It may also
    // be 0.
    const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, rows - first);
    std::vector<uint32_t> list;
    const bool with_list = in.ConsumeBool();
    if (with_list) {
        list.resize(rows);
        for (auto& x : list)
            x = in.ConsumeIntegralInRange<uint32_t>(0, rows - 1);
    }
    const uint32_t* l = with_list ? list.data() : nullptr;
    const uint8_t entry = in.ConsumeIntegralInRange<uint8_t>(0, 3);
    const uint32_t ex = entry == 0 && in.ConsumeBool() ? 1 : 0;
    const int32_t mode = in.ConsumeBool() ? 1 : 0;
    // Only entry 0 takes the row list and the extended flag, so the bound is computed without the
    // list for the others. A bound for different rows than those packed would prove nothing.
    const uint32_t bound = bdta3_get_byte_len_low_ex(b, first, n, entry == 0 ? l : nullptr, ex, 1);
    std::vector<uint8_t> block(bound);
    // Carries the room in and the packed length out.
    uint32_t len = bound;
    int32_t rc = 0;
    bdta_pkg_buf holder{};
    switch (entry) {
    case 0:
        bdta3_package_with_space_low(nullptr, &mem, b, first, n, block.data(), &len, mode, l,
                                     int32_t(ex), &rc);
        break;
    case 1:
        rc = bdta3_package_with_buf(nullptr, &mem, b, first, n, block.data(), &len, n, mode,
                                    &holder);
        break;
    case 2:
        rc = bdta3_package_with_buf(nullptr, &mem, b, first, n, block.data(), &len, n, 2, &holder);
        break;
    default:
        rc = bdta3_package_with_buf_ex(nullptr, &mem, b, first, n, block.data(), &len, mode,
                                       nullptr);
        break;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(len <= bound && len >= BDTA_PKG_HDR_LEN);
    block.resize(len);
    // An empty window is packed but not read back, since a reader may answer a block of no rows
    // with no batch.
    if (n > 0) {
        int32_t code = 1;
        bdta_pkg_buf rh{};
        // Entry 2 packs with mode 2 and needs the reader that takes a holder; the other blocks are
        // read with the same ex they were packed with.
        bdta* back = entry == 2 ? bdta3_unpack(nullptr, &mem, block.data(), 0, &code, &rh)
                                : bdta3_unpack_low(nullptr, &mem, block.data(), 0, ex, &code);
        FUZZ_CHECK(back != nullptr);
        check_equal(b, entry == 0 ? l : nullptr, first, n, back);
        bdta3_free2(nullptr, &mem, back);
        if (rh.buf != nullptr)
            pack_free(nullptr, nullptr, rh.buf);
    }
    for (void* p : {static_cast<void*>(holder.buf), static_cast<void*>(holder.col_bitmap)})
        if (p != nullptr)
            pack_free(nullptr, nullptr, p);
    // The selectors belong to local vectors, not to the memory object, so they are detached before
    // the batch is freed.
    for (uint16_t c = 0; c < cols; ++c)
        b->cols[c].selector = nullptr;
    bdta3_free2(nullptr, &mem, b);
    FUZZ_CHECK(g_pack_live.empty());
    return 0;
}
