/* A request body of 64 bytes to 1 MiB appended to a message buffer, beside
   a memcpy of the same bytes into one flat buffer. The buffer is reset
   before every request, as a connection's is, so its chained blocks are
   reused; a request that fits runs in the inline area alone. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "client/msgbuf.h"
#include "protocol/msg_write.h"

namespace {

std::vector<uint8_t> payload(size_t n)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)(i * 131 + 7);
    return p;
}

void BM_MsgbufWrite(benchmark::State& state)
{
    size_t n = (size_t)state.range(0);
    std::vector<uint8_t> body = payload(n);
    auto buf = std::make_unique<msgbuf>();
    msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    for (auto _ : state) {
        msgbuf_reset(buf.get());
        msgbuf_set_ncmd(buf.get(), 6);
        if (msgbuf_write(buf.get(), body.data(), (uint32_t)n) != 0)
            state.SkipWithError("out of memory");
        msgbuf_set_nlen(buf.get());
        benchmark::DoNotOptimize(buf->total_len);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
    msgbuf_free_tail(buf.get());
}

/* The same bytes behind a 64-byte header in one buffer large enough. */
void BM_Memcpy(benchmark::State& state)
{
    size_t n = (size_t)state.range(0);
    std::vector<uint8_t> body = payload(n);
    std::vector<uint8_t> flat(64 + n);
    for (auto _ : state) {
        memset(flat.data(), 0, 64);
        memcpy(flat.data() + 64, body.data(), n);
        benchmark::DoNotOptimize(flat.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

}  // namespace

BENCHMARK(BM_MsgbufWrite)->RangeMultiplier(4)->Range(64, 1 << 20);
BENCHMARK(BM_Memcpy)->RangeMultiplier(4)->Range(64, 1 << 20);
