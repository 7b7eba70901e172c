/* Packed batch blocks as a fetch answer carries them: a first block that
   makes a batch and further blocks appended to it, in either layout, with
   or without the extended forms and compression. Input: a mode byte (bit 0
   extended forms, bit 1 the readers of either layout), a row-capacity byte
   (0: the first block's rows), then blocks laid end to end, each its own
   pkg_len long. Invariants: nothing is read outside a block (each sits in
   a buffer of exactly its length), row counts add up over the appends, a
   refused append changes no count, every present text lies in its
   column's string space or in memory of the memory object, and freeing
   gives every byte back. */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "batch/bdta3.h"
#include "batch/bdta3_pkg.h"
#include "common/compress.h"
#include "fuzz_check.h"
#include "os/mem_obj.h"

namespace {

/* Live blocks and where they were taken, to name what a leak left. */
std::map<void*, std::string> g_live;

void* fuzz_alloc(mem_ctx*, void*, uint64_t n, const char* file, uint32_t line)
{
    if (n > (64u << 20))
        return nullptr;
    void* p = std::malloc(n > 0 ? n : 1);
    g_live[p] = std::string(file) + ":" + std::to_string(line) + " " + std::to_string(n);
    return p;
}

void fuzz_free(mem_ctx*, void*, void* p)
{
    FUZZ_CHECK(g_live.erase(p) == 1);
    std::free(p);
}

rt_memobj make_memobj()
{
    rt_memobj m{};
    m.alloc = &fuzz_alloc;
    m.free = &fuzz_free;
    m.target = &g_live;
    m.kind = RT_MEMOBJ_POOL;
    return m;
}

void check_texts(const bdta* b)
{
    for (uint32_t c = 0; c < b->n_cols; ++c) {
        const coldata* d = b->cols[c].data;
        FUZZ_CHECK(d != nullptr);
        FUZZ_CHECK(d->capacity >= b->n_rows);
        if (d->funs == nullptr || d->funs->step_len != 16 || d->str_size == 0)
            continue;
        const auto* v = static_cast<const uint8_t*>(d->values);
        const auto* e = static_cast<const colstr*>(d->values);
        for (uint32_t r = 0; r < b->n_rows; ++r) {
            if (d->states[r] == 0 || e[r].len == 0)
                continue;
            const bool inside = e[r].data >= v + d->str_start &&
                                e[r].data + e[r].len <= v + d->str_size;
            FUZZ_CHECK(inside || g_live.count(const_cast<uint8_t*>(e[r].data)) == 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = [] {
        cpr_dll_init(CPR_LOAD_ZLIB);
        return true;
    }();
    (void)loaded;
    if (size < 2)
        return 0;
    const uint32_t ex = data[0] & 1;
    const bool either = (data[0] & 2) != 0;
    const uint32_t max_rows = data[1];
    data += 2;
    size -= 2;

    rt_memobj mem = make_memobj();
    bdta_pkg_buf holder{};
    bdta* batch = nullptr;
    uint32_t capacity = 0;
    while (size >= BDTA_PKG_HDR_LEN) {
        const uint32_t len = zq_get_le32(data + 6);
        /* The answer reader hands over only blocks inside the body. */
        if (len > size)
            break;
        const size_t take = len < BDTA_PKG_HDR_LEN ? BDTA_PKG_HDR_LEN : len;
        std::vector<uint8_t> block(data, data + take);
        const uint32_t rows = zq_get_le32(block.data());
        if (batch == nullptr) {
            int32_t code = 1;
            batch = either ? bdta3_unpack(nullptr, &mem, block.data(), max_rows, &code, &holder)
                           : bdta3_unpack_low(nullptr, &mem, block.data(), max_rows, ex, &code);
            if (batch == nullptr) {
                FUZZ_CHECK(code <= 0);
                if (code == 0)
                    FUZZ_CHECK(rows == 0 || (max_rows != 0 && max_rows < rows));
            } else {
                FUZZ_CHECK(code == 0);
                FUZZ_CHECK(batch->n_rows == rows && rows <= BDTA_MAX_ROWS);
                capacity = max_rows != 0 ? max_rows : rows;
                check_texts(batch);
            }
        } else {
            const uint32_t before = batch->n_rows;
            const int32_t rc =
                either ? bdta3_unpack_with_bdta(nullptr, &mem, batch, block.data(), before, nullptr,
                                                capacity, &holder)
                       : bdta3_unpack_with_bdta_low(nullptr, &mem, batch, block.data(), before,
                                                    nullptr, capacity, ex);
            FUZZ_CHECK(rc <= 0);
            FUZZ_CHECK(batch->n_rows == (rc == 0 ? before + rows : before));
            FUZZ_CHECK(batch->n_rows <= capacity);
            check_texts(batch);
        }
        data += take;
        size -= take;
    }
    bdta3_free2(nullptr, &mem, batch);
    if (holder.buf != nullptr)
        fuzz_free(nullptr, nullptr, holder.buf);
    for (const auto& [p, where] : g_live)
        std::fprintf(stderr, "left: %s\n", where.c_str());
    FUZZ_CHECK(g_live.empty());
    return 0;
}
