/* The loader's and the subscription's answer readers beside a memcpy of
   the same body: a 32 KiB table description copied into the caller's
   buffer, a column description of 1,000 names rebuilt from UTF-8 into
   GBK, and 32 KiB of subscribed records with their two times. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/code_page_ids.h"
#include "client/msgbuf.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_type_maps.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_fldr.h"
#include "protocol/msg_hdr.h"
#include "scalar/zqtime.h"

namespace {

// Feeds ready-made server answers to the client's readers and measures the body bytes they deliver
// per second. A Held takes over an answer, completes its header and points a message buffer at it,
// so a reader runs without a connection and can read the same answer in each iteration. The output
// buffers are allocated before the loops, leaving allocation by the benchmark itself out of the
// timing. The size here is a 32 KiB message less its 64-byte header, 32704 bytes.
constexpr size_t kBody = 32768 - 64;

struct Held {
    std::unique_ptr<msgbuf> buf = std::make_unique<msgbuf>();
    std::vector<uint8_t> answer;
    zpi_diag diag{};
    zpi_cnvt_info cnvt{};
    explicit Held(std::vector<uint8_t> a) : answer(std::move(a))
    {
        // The buffer is initialised before recv is turned to the vector's bytes, since a later
        // initialisation could undo that.
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
        // The body length is the answer's size less the 64-byte header, so an answer must have at
        // least 64 bytes or the subtraction wraps around.
        msg_put_u32(answer.data() + MSG_HDR_BLEN, static_cast<uint32_t>(answer.size() - 64));
        buf->recv = answer.data();
        buf->recv_len = static_cast<uint32_t>(answer.size());
        zpi_init_diag(&diag, 2, nullptr);
        cnvt.client_code = PG_GBK;
        cnvt.server_code = PG_UTF8;
        cnvt.lang_id = 2;
    }
    ~Held()
    {
        // The received bytes belong to the vector, so recv goes back to the buffer's own area
        // before the buffer is released.
        buf->recv = buf->recv_area;
        msgbuf_free_tail(buf.get());
        zpi_deinit_diag(&diag);
    }
};

std::vector<uint8_t> plain_body(size_t n)
{
    // The header starts as zeros. The body repeats a 256-byte pattern that begins 7, 138, 13, the
    // third from 2 * 131 + 7 = 269 less 256.
    std::vector<uint8_t> a(64 + n);
    for (size_t i = 0; i < n; i++)
        a[64 + i] = static_cast<uint8_t>(i * 131 + 7);
    return a;
}

void BM_TableInfoRead(benchmark::State& state)
{
    Held h(plain_body(kBody));
    std::vector<uint8_t> out(kBody);
    zpi_fldr_tab_info info{};
    uint32_t n = 0;
    for (auto _ : state) {
        if (zpi_resp_fldr_get_tab_info(&h.diag, h.buf.get(), &h.cnvt, &info, out.data(),
                                       static_cast<uint32_t>(out.size()), &n) != 0)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBody));
}

// The baseline for both readers of a kBody-sized answer, the table description and the subscribed
// records.
void BM_MemcpyBody(benchmark::State& state)
{
    const std::vector<uint8_t> a = plain_body(kBody);
    std::vector<uint8_t> out(kBody);
    for (auto _ : state) {
        memcpy(out.data(), a.data() + 64, kBody);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the repeated
        // memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBody));
}

/* Kind, two names, then 1,000 columns "列_NNN" (UTF-8) with 8 bytes each. */
std::vector<uint8_t> column_answer()
{
    std::vector<uint8_t> a(64, 0);
    // The column count goes into the header, while the names and column bytes are appended to the
    // body.
    msg_put_u16(a.data() + 20, 1000);
    auto name = [&](const std::string& s) {
        // A name is its byte length, low byte first, followed by the bytes: "MAIN" starts with 4,
        // 0.
        a.push_back(static_cast<uint8_t>(s.size()));
        a.push_back(static_cast<uint8_t>(s.size() >> 8));
        a.insert(a.end(), s.begin(), s.end());
    };
    a.push_back(0);
    name("MAIN");
    name("ITEMS");
    for (int i = 0; i < 1000; i++) {
        // The character takes three bytes in UTF-8, so a name has 5 to 7 bytes and the whole body
        // comes to 16904.
        name("\xe5\x88\x97_" + std::to_string(i));
        a.insert(a.end(), 8, static_cast<uint8_t>(i));
    }
    return a;
}

void BM_ColumnInfoRebuild(benchmark::State& state)
{
    Held h(column_answer());
    h.cnvt.cnvt_from_svr = ZPI_CNVT_UTF8_TO_LOCAL;
    // The answer's full size is room enough for the names, as the character shrinks from three
    // bytes to two in GBK.
    std::vector<uint8_t> out(h.answer.size());
    uint32_t n = 0;
    int16_t count = 0;
    int32_t value = 0;
    for (auto _ : state) {
        if (zpi_resp_fldr_get_col_info(&h.diag, h.buf.get(), &h.cnvt, out.data(),
                                       static_cast<uint32_t>(out.size()), &n, &count, &value) != 0)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(h.answer.size() - 64));
}

void BM_MemcpyColumnBody(benchmark::State& state)
{
    const std::vector<uint8_t> a = column_answer();
    std::vector<uint8_t> out(a.size());
    for (auto _ : state) {
        memcpy(out.data(), a.data() + 64, a.size() - 64);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(a.size() - 64));
}

void BM_SubscribedRecordsRead(benchmark::State& state)
{
    std::vector<uint8_t> a = plain_body(kBody);
    a[61] = 1;
    // The two times overwrite the last 16 bytes of the pattern, at offsets 32752 and 32760 of the
    // answer. They have to be written before the vector is moved into Held.
    msg_put_u64(a.data() + a.size() - 16, UINT64_MAX);
    msg_put_u64(a.data() + a.size() - 8, 1700000000u);
    Held h(std::move(a));
    std::vector<uint8_t> out(kBody);
    int32_t n = 0;
    int64_t pos[4];
    int32_t vals[3];
    uint8_t flag = 0;
    zqtime first{}, second{};
    for (auto _ : state) {
        if (zpi_resp_get_subscribe_log(&h.diag, h.buf.get(), &h.cnvt, out.data(),
                                       static_cast<uint32_t>(out.size()), &n, pos, vals, &flag,
                                       &first, &second) != 0)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBody));
}

}  // namespace

BENCHMARK(BM_TableInfoRead);
BENCHMARK(BM_MemcpyBody);
BENCHMARK(BM_ColumnInfoRebuild);
BENCHMARK(BM_MemcpyColumnBody);
BENCHMARK(BM_SubscribedRecordsRead);
