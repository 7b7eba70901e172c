/* One request value into one batch cell, for every type code. Input: the
   type code, its declared length and scale, the empty-is-null flag, the
   row, then the value's bytes (or, with the null bit, the NULL marker).
   Invariants: a code outside the classes answers -6119; a stored value
   leaves a state the node forms know (0, 1, 2); a stored string's bytes
   and blanks make up the value as sent, within its declared length; a
   fixed-width value was exactly its width; freeing gives every byte back. */
#include <cstring>
#include <set>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_str.h"
#include "fuzz_check.h"
#include "os/mem_obj.h"
#include "types/ntype.h"

namespace {

std::set<void*> g_msg_live;

void* msg_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t)
{
    void* p = std::malloc(n > 0 ? n : 1);
    g_msg_live.insert(p);
    return p;
}

void msg_free(mem_ctx*, void*, void* p)
{
    FUZZ_CHECK(g_msg_live.erase(p) == 1);
    std::free(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    ntype type{};
    type.code = data[0];
    type.len = static_cast<uint16_t>(data[1] | data[2] << 8);
    type.scale = data[3];
    const int32_t empty_is_null = data[4] & 1;
    const bool null = (data[4] & 2) != 0;
    const uint32_t row = data[5] & 1;
    const uint16_t column_type = data[6];
    data += 7;
    size -= 7;
    if (size > 0xFFFD)
        size = 0xFFFD;

    rt_memobj mem{};
    mem.alloc = &msg_alloc;
    mem.free = &msg_free;
    mem.target = &g_msg_live;
    mem.kind = RT_MEMOBJ_POOL;
    bdta* b = bdta3_create_with_col_data(nullptr, &mem, 1, &column_type, 2);
    if (b == nullptr) {
        /* A CLASS column: nothing to read into. */
        FUZZ_CHECK(column_type == NTYPE_CLASS);
        for (void* p : std::set<void*>(g_msg_live))
            msg_free(nullptr, nullptr, p);
        return 0;
    }
    b->n_rows = 2;
    const std::vector<uint8_t> value(data, data + size);
    const uint16_t length = null ? 0xFFFE : static_cast<uint16_t>(size);
    const int32_t rc = bdta3_from_msg(nullptr, &mem, value.data(), length, b, row, 0, &type,
                                      empty_is_null);
    const coldata* d = b->cols[0].data;
    if (d->funs == nullptr || type.code > NTYPE_ROWID)
        FUZZ_CHECK(null || rc == -6119 || (length == 0 && empty_is_null && type.code <= 2));
    if (rc == 0) {
        const uint8_t state = d->states[row];
        FUZZ_CHECK(state <= 2);
        if (null)
            FUZZ_CHECK(state == (type.code == NTYPE_BOOLEAN ? 2 : 0));
        const bool text = type.code <= NTYPE_VARCHAR;
        if (!null && state == 1 && text) {
            const colstr& e = static_cast<const colstr*>(d->values)[row];
            FUZZ_CHECK(e.len <= size && size <= type.len);
            FUZZ_CHECK(e.len == 0 || std::memcmp(e.data, value.data(), e.len) == 0);
            if (type.code != NTYPE_VARCHAR2)
                FUZZ_CHECK(uint64_t{e.len} + e.blanks == size);
            else
                FUZZ_CHECK(uint64_t{e.len} + e.blanks == (size > type.len ? size : type.len));
        }
        if (!null && (type.code == NTYPE_INT || type.code == NTYPE_REAL))
            FUZZ_CHECK(size == 4);
        if (!null && (type.code == NTYPE_BIGINT || type.code == NTYPE_DOUBLE))
            FUZZ_CHECK(size == 8);
    }
    bdta3_free2(nullptr, &mem, b);
    FUZZ_CHECK(g_msg_live.empty());
    return 0;
}
