/* Value byte forms per type: a stored-record field written from a node and
   read back into one, and the packed form written and read back (a node
   allocated per value, as the reader does), each beside memcpy of the
   same bytes there and back. INTEGER, BIGINT, DEC, TIMESTAMP and a
   20-byte VARCHAR; 1024 values a round. */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os/mem_obj.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "types/dop_pack.h"
#include "types/dop_rec_fld.h"
#include "types/nstr.h"

namespace {

// Turns nodes into the record-field form or the packed form and back, and sets each against plain
// copies of like size. The benchmark argument is a type code, from which nodes_of() makes the
// values before timing starts and type_of() the descriptor the field calls need. The record-field
// loops reuse one node on the stack, while the packed loops allocate and free a node per value.
// Rates count values, 1024 a round, so a conversion and its memcpy partner compare directly.
constexpr size_t kValues = 1024;

// A request for zero bytes still asks malloc for one, since malloc(0) may return null and look
// like a failure.
void* bench_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n ? n : 1); }
void bench_free(mem_ctx*, void*, void* p) { std::free(p); }

rt_memobj* memobj()
{
    static rt_memobj m = [] {
        rt_memobj o{};
        o.alloc = &bench_alloc;
        o.free = &bench_free;
        o.target = &o;
        o.kind = RT_MEMOBJ_POOL;
        return o;
    }();
    // The o inside the lambda need not be the same object as m, so the self pointer is set again
    // here on the static object that callers get.
    m.target = &m;
    return &m;
}

union Node {
    dop_data d;
    dop_int i;
    dop_bigint b;
    dop_dec x;
    dop_time t;
    dop_nstr s;
    // Gives the node at least 96 bytes, room for the memcpy loops, which write up to a 64-byte
    // field from byte 4 on.
    uint8_t raw[96];
};

/* kValues nodes of a code, filled with varied values. */
std::vector<Node> nodes_of(uint16_t code)
{
    // Seeding with the code gives a type the same values in all four benchmarks and in each run.
    std::mt19937_64 rng(code);
    std::vector<Node> v(kValues);
    for (Node& n : v) {
        // The memcpy loops read raw bytes, so bytes that no assignment below reaches must have a
        // value too.
        std::memset(n.raw, 0, sizeof n.raw);
        n.d.flag = DOP_FLAG_VALUE;
        switch (code) {
        case NTYPE_INT: n.i.val = static_cast<int32_t>(rng()); break;
        case NTYPE_BIGINT: n.b.val = static_cast<int64_t>(rng()); break;
        case NTYPE_DEC: {
            // The fraction is not padded: 1234 and 7 give "1234.7". It has at most two digits,
            // which fits the scale of 2 in type_of().
            const std::string t = std::to_string(rng() % 100000000) + "." +
                std::to_string(rng() % 100);
            xdec_from_char(&n.x.val, t.c_str(), static_cast<uint32_t>(t.size()));
            break;
        }
        case NTYPE_DATETIME:
            // The day stops at 28 so that it exists in every month; the years run from 1900 to
            // 2099.
            zqtime_encode_without_check(&n.t.val, 1900 + static_cast<int32_t>(rng() % 200),
                                        1 + static_cast<int32_t>(rng() % 12),
                                        1 + static_cast<int32_t>(rng() % 28),
                                        static_cast<int32_t>(rng() % 24),
                                        static_cast<int32_t>(rng() % 60),
                                        static_cast<int32_t>(rng() % 60),
                                        static_cast<int32_t>(rng() % 1000000) * 1000, 1000);
            break;
        default: {
            std::string t(20, 'a');
            for (char& ch : t)
                ch = static_cast<char>('a' + rng() % 26);
            // The string starts out on the buffer inside its own node, and this is set before the
            // assign call.
            n.s.data = n.s.inline_data;
            nstr_assign_const_ex(nullptr, memobj(), &n.s, 20,
                                 reinterpret_cast<const uint8_t*>(t.data()));
            break;
        }
        }
    }
    // Returning v builds it in place or moves it, and both leave the elements at their addresses.
    // A copy would leave any s.data that points to inline_data aimed at the old nodes.
    return v;
}

ntype type_of(uint16_t code)
{
    ntype t{};
    t.code = code;
    t.len = code == NTYPE_VARCHAR ? 40 : code == NTYPE_DEC ? 20 : 0;
    t.scale = code == NTYPE_DEC ? 2 : 0;
    return t;
}

void BM_rec_field(benchmark::State& state)
{
    const auto code = static_cast<uint16_t>(state.range(0));
    const std::vector<Node> nodes = nodes_of(code);
    const ntype type = type_of(code);
    uint8_t field[64];
    Node back{};
    // Gives the string view its buffer once, before the first read; the same node then takes all
    // the values.
    back.s.data = back.s.inline_data;
    for (auto _ : state) {
        for (const Node& n : nodes) {
            uint16_t len = 0;
            // The writer sets len, and the reader needs that length and the same type to take the
            // field apart.
            dop_to_rec_fld_inner(nullptr, field, &n.d, &type, &len, 0);
            dop_from_rec_fld(nullptr, memobj(), field, len, &back.d, &type);
            benchmark::DoNotOptimize(back.raw[4]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

/* The bytes a field takes, copied to a buffer and back into a node. */
void BM_rec_field_memcpy(benchmark::State& state)
{
    const auto code = static_cast<uint16_t>(state.range(0));
    const std::vector<Node> nodes = nodes_of(code);
    const ntype type = type_of(code);
    uint8_t field[64];
    uint16_t len = 0;
    // The length of the first node serves the whole run; the VARCHAR values all have 20 bytes.
    dop_to_rec_fld_inner(nullptr, field, &nodes[0].d, &type, &len, 0);
    const bool str = code == NTYPE_VARCHAR;
    Node back{};
    for (auto _ : state) {
        for (const Node& n : nodes) {
            // String bytes lie where s.data points; the other types are copied straight from byte
            // 4 of the node.
            const uint8_t* src = str ? n.s.data : n.raw + 4;
            std::memcpy(field, src, len);
            std::memcpy(back.raw + 4, field, len);
            benchmark::DoNotOptimize(back.raw[4]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_packed(benchmark::State& state)
{
    const auto code = static_cast<uint16_t>(state.range(0));
    const std::vector<Node> nodes = nodes_of(code);
    uint8_t packed[128];
    for (auto _ : state) {
        for (const Node& n : nodes) {
            dop_data_pack(packed, nullptr, &n.d, code);
            dop_data* back = nullptr;
            int32_t rc = 0;
            // No type code is passed, so the reader has to find the type in the packed bytes.
            dop_data_unpack(nullptr, memobj(), packed, &back, &rc);
            benchmark::DoNotOptimize(back);
            // The node came from memobj(), so it goes back through the same object each time;
            // without this every value would leak.
            dop_data_free(nullptr, memobj(), back, code);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

/* The packed form's bytes copied out and into a node allocated per value. */
void BM_packed_memcpy(benchmark::State& state)
{
    const auto code = static_cast<uint16_t>(state.range(0));
    const std::vector<Node> nodes = nodes_of(code);
    const uint32_t size = dop_data_size_calc(&nodes[0].d, code);
    uint8_t packed[128];
    for (auto _ : state) {
        for (const Node& n : nodes) {
            std::memcpy(packed, n.raw, size);
            // malloc and free stay inside the loop so that this baseline bears the cost of a node
            // per value, as the packed reader does.
            auto* back = static_cast<uint8_t*>(std::malloc(sizeof(Node)));
            std::memcpy(back, packed, size);
            benchmark::DoNotOptimize(back);
            std::free(back);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void codes(benchmark::internal::Benchmark* b)
{
    for (int code : {NTYPE_INT, NTYPE_BIGINT, NTYPE_DEC, NTYPE_DATETIME, NTYPE_VARCHAR})
        b->Arg(code);
}

}  // namespace

BENCHMARK(BM_rec_field)->Apply(codes);
BENCHMARK(BM_rec_field_memcpy)->Apply(codes);
BENCHMARK(BM_packed)->Apply(codes);
BENCHMARK(BM_packed_memcpy)->Apply(codes);
