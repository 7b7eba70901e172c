/* Runs of string-payload operations (set from bytes, cut, join, binary
   join, clear) against a model of each value as its bytes: after every
   step the node shows the model's text, keeps up to 48 stored bytes in
   its own area and never ends its stored bytes in a blank after a counting
   step; a heap payload is exactly one live allocation, and at the end
   every allocation has been released. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "types/nstr.h"
#include "types/nstr_ops.h"

namespace {

struct Counter {
    std::set<void*> live;
    int64_t allocs = 0;
};

void* count_alloc(mem_ctx*, void* target, uint64_t n, const char*, uint32_t)
{
    auto* c = static_cast<Counter*>(target);
    void* p = std::malloc(n > 0 ? n : 1);
    c->live.insert(p);
    ++c->allocs;
    return p;
}

void count_free(mem_ctx*, void* target, void* p)
{
    auto* c = static_cast<Counter*>(target);
    FUZZ_CHECK(c->live.erase(p) == 1);
    std::free(p);
}

std::string shown(const dop_nstr& n)
{
    if (DOP_FLAG_IS_NULL(n.flag))
        return {};
    return std::string(reinterpret_cast<const char*>(n.data), n.len) + std::string(n.n_blank, ' ');
}

void check_nstr(const dop_nstr& n, const std::string& model, bool null, bool counted,
           const Counter& c)
{
    FUZZ_CHECK(DOP_FLAG_IS_NULL(n.flag) == null);
    if (null)
        return;
    FUZZ_CHECK(shown(n) == model);
    if (n.len <= NSTR_INLINE_LEN)
        FUZZ_CHECK(n.data == n.inline_data);
    else
        FUZZ_CHECK(c.live.count(n.data) == 1);
    if (counted && n.len > 0)
        FUZZ_CHECK(n.data[n.len - 1] != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Counter counter;
    rt_memobj mo{};
    mo.alloc = count_alloc;
    mo.free = count_free;
    mo.target = &counter;
    dop_nstr node[2]{};
    std::string model[2];
    bool null[2] = {true, true};
    for (auto& n : node)
        n.data = n.inline_data;
    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange(0, 4);
        const int k = in.ConsumeBool() ? 1 : 0;
        dop_nstr& n = node[k];
        switch (op) {
        case 0: {
            /* Blank-heavy ASCII texts, so that the counting shows and no
               character is cut by a join. */
            std::string text = in.ConsumeRandomLengthString(200);
            for (char& c : text)
                c = (c & 3) == 0 ? ' ' : static_cast<char>((c & 0x5F) | 0x21);
            FUZZ_CHECK(nstr_assign_const_ex(nullptr, &mo, &n, uint32_t(text.size()),
                                            reinterpret_cast<const uint8_t*>(text.data())) == 0);
            model[k] = text;
            null[k] = false;
            check_nstr(n, model[k], false, true, counter);
            break;
        }
        case 1: {
            if (null[k] || n.len == 0)
                break;
            const uint32_t cut = in.ConsumeIntegralInRange<uint32_t>(0, n.len - 1);
            nstr_trunc_value(nullptr, &mo, &n, cut);
            model[k] = model[k].substr(0, cut);
            check_nstr(n, model[k], false, true, counter);
            break;
        }
        case 2:
        case 3: {
            dop_nstr& other = node[1 - k];
            dop_nstr result{};
            result.data = result.inline_data;
            const bool binary = op == 3;
            const int32_t rc = binary ? nbin_add(nullptr, &mo, &result, &n, &other, 1)
                                      : nstr_add(nullptr, &mo, &result, &n, &other, 1);
            FUZZ_CHECK(rc == 0);
            if (null[k] || null[1 - k]) {
                FUZZ_CHECK(DOP_FLAG_IS_NULL(result.flag));
            } else {
                /* The binary join keeps stored bytes only. */
                const std::string want =
                    binary ? std::string(reinterpret_cast<const char*>(n.data), n.len) +
                                 std::string(reinterpret_cast<const char*>(other.data), other.len)
                           : model[k] + model[1 - k];
                check_nstr(result, want, false, !binary, counter);
            }
            nstr_clear(nullptr, &mo, &result);
            break;
        }
        default:
            nstr_clear(nullptr, &mo, &n);
            null[k] = true;
            model[k].clear();
            check_nstr(n, model[k], true, false, counter);
            break;
        }
    }
    for (auto& n : node)
        nstr_clear(nullptr, &mo, &n);
    FUZZ_CHECK(counter.live.empty());
    return 0;
}
