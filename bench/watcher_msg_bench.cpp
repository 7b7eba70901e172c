/* The watcher-message codec beside plain byte work: sealing and opening at
   64 B to 64 KiB beside memcpy and a byte-sum loop of the same bytes; the
   long server broadcast (100 entries) and the apply statistics block (320
   entries) filled and read back, beside a memcpy of their bytes. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "zizorevu/zq_watcher_msg.h"

namespace {

// Runs the message codec both ways in each round, writing a message or block and then reading it
// back from the same buffer. Inputs and result buffers are prepared before the timed loops.
// Broadcast bundles the arrays that its fill call points into, so the conversion and its memcpy
// partner work from the same message. The copy and byte-sum loops give the cost of merely touching
// as many bytes. Rates count the message length once a round, although the codec passes over it in
// both directions.
void BM_SealOpen(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> msg(n + 16, 0x5A);
    // The body length given to the envelope call is 6 less than the length given to the opening
    // call: for n = 64 it is 58. The buffer has 16 bytes to spare beyond n.
    const uint32_t body = n - 6;
    for (auto _ : state) {
        // The header is written anew each round, so its cost is part of the figure.
        nmsg_udp_fill_msg_header(msg.data(), (uint32_t)msg.size(), 218, 1, "BENCH");
        benchmark::DoNotOptimize(nmsg_udp_envelope(msg.data(), (uint32_t)msg.size(), body, 0,
                                                   nullptr, nullptr, 0, 0, nullptr));
        benchmark::DoNotOptimize(nmsg_udp_unenvelope(msg.data(), n));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Memcpy(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> src(n, 0x5A), dst(n);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t)n);
}

void BM_ByteSum(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> src(n, 0x5A);
    for (auto _ : state) {
        // 32 bits are enough: 65535 bytes of 0x5A add up to 5,898,150.
        uint32_t sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += src[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t)n);
}

/* The long broadcast with m entries, each with a text of 32 bytes. */
struct Broadcast {
    static constexpr uint16_t kM = 100;
    std::vector<int32_t> i32 = std::vector<int32_t>(kM, 7);
    std::vector<int64_t> i64 = std::vector<int64_t>(kM, 9);
    std::vector<uint16_t> u16 = std::vector<uint16_t>(kM, 3);
    char f24[24] = "REMOTE", f64[64] = "/dbdata/arch";
    // Must stay ahead of p21, whose initializer calls c_str() on it, as members are initialized in
    // the order they are declared.
    std::string text = std::string(32, 't');
    // All entries point to one string inside this object. A copied Broadcast would still point
    // into the original, so it is used in place.
    std::vector<const char*> p19 = std::vector<const char*>(kM, f24);
    std::vector<const char*> p20 = std::vector<const char*>(kM, f64);
    std::vector<const char*> p21 = std::vector<const char*>(kM, text.c_str());
    std::vector<uint8_t> msg = std::vector<uint8_t>(20000);

    int32_t fill()
    {
        // One array can serve several parameters because the values themselves do not matter here.
        // The return value is the message length the callers rely on.
        return nmsg_upd_fill_svr2_bro_msg(msg.data(), (uint32_t)msg.size(), 1, 47, "B", 1, 2, 3, 4,
                                          5, 6, 7, 8, 9, 10, 11, 4, i32.data(), kM, i32.data(),
                                          i64.data(), i32.data(), i64.data(), p19.data(),
                                          p20.data(), p21.data(), u16.data(), 23);
    }
};

void BM_BroadcastFillGet(benchmark::State& state)
{
    Broadcast b;
    // The inputs never change, so the length of this first fill holds for the fills in the loop
    // too.
    const int32_t len = b.fill();
    std::vector<int32_t> p13(4), p15(Broadcast::kM), p17(Broadcast::kM);
    std::vector<int64_t> p16(Broadcast::kM), p18(Broadcast::kM);
    std::vector<uint16_t> p22(Broadcast::kM);
    // Flat storage for rows of 25, 65 and 129 characters, cast to row pointers at the call; row i
    // of p19 starts at i * 25.
    std::vector<char> p19(Broadcast::kM * 25), p20(Broadcast::kM * 65), p21(Broadcast::kM * 129);
    int32_t value, p1, p4, p8, p23;
    int16_t cmd;
    char name[17];
    uint16_t p2, p3, p5, p6, p7, p9, p10, p11, p12, p14;
    const uint32_t m = Broadcast::kM;
    for (auto _ : state) {
        // Writes over the message of the round before, so the two length bytes are set again after
        // it and before the read.
        b.fill();
        /* As received: the body's end in env_offset. */
        b.msg[31] = (uint8_t)len;
        // Low byte first: a length of 0x1234 is stored as 34 12. The 20000-byte buffer keeps the
        // length within these 16 bits.
        b.msg[32] = (uint8_t)(len >> 8);
        benchmark::DoNotOptimize(nmsg_upd_get_svr2_bro_msg(
            b.msg.data(), (uint32_t)len, &value, &cmd, name, &p1, &p2, &p3, &p4, &p5, &p6, &p7,
            &p8, &p9, &p10, &p11, &p12, p13.data(), 4, &p14, p15.data(), m, p16.data(), m,
            p17.data(), m, p18.data(), m, (char(*)[25])p19.data(), m, (char(*)[65])p20.data(), m,
            (char(*)[129])p21.data(), m, p22.data(), m, &p23));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

void BM_BroadcastMemcpy(benchmark::State& state)
{
    Broadcast b;
    const int32_t len = b.fill();
    std::vector<uint8_t> dst((size_t)len);
    for (auto _ : state) {
        memcpy(dst.data(), b.msg.data(), (size_t)len);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

void BM_ApplyStatFillGet(benchmark::State& state)
{
    // Static storage keeps both records off the stack.
    static rapply_stat rec, out;
    memset(&rec, 0, sizeof rec);
    rec.n_samples = 3;
    strcpy(rec.name, "STANDBY");
    // The list is filled to its maximum, so the block has the largest size that
    // nmsg_udp_apply_stat_calc() is asked for.
    rec.n_list = RAPPLY_STAT_LIST_MAX;
    for (int i = 0; i < RAPPLY_STAT_LIST_MAX; ++i)
        rec.list[i] = i;
    // The two extra bytes go in front of the record and hold the record count.
    std::vector<uint8_t> block(nmsg_udp_apply_stat_calc(RAPPLY_STAT_LIST_MAX) + 2);
    int64_t len = 0;
    for (auto _ : state) {
        // A count of one, low byte first. The record is filled in from byte 2, and the parser gets
        // the length with these two bytes added.
        block[0] = 1;
        block[1] = 0;
        len = nmsg_apply_stat_fill(block.data() + 2, (uint32_t)block.size() - 2, &rec);
        uint16_t count;
        // The final 1 matches the single record that out can hold.
        benchmark::DoNotOptimize(
            nmsg_rapply_stat_parse(block.data(), (uint32_t)len + 2, &count, &out, 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

void BM_ApplyStatMemcpy(benchmark::State& state)
{
    // The size of the full record alone, without the two count bytes.
    const size_t n = nmsg_udp_apply_stat_calc(RAPPLY_STAT_LIST_MAX);
    std::vector<uint8_t> src(n, 1), dst(n);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t)n);
}

}  // namespace

// The sizes are 64, 256, 1024, 4096 and 16384, then 65535 as the upper bound, one short of the
// next power of 4.
BENCHMARK(BM_SealOpen)->RangeMultiplier(4)->Range(64, 65535);
BENCHMARK(BM_Memcpy)->RangeMultiplier(4)->Range(64, 65535);
BENCHMARK(BM_ByteSum)->RangeMultiplier(4)->Range(64, 65535);
BENCHMARK(BM_BroadcastFillGet);
BENCHMARK(BM_BroadcastMemcpy);
BENCHMARK(BM_ApplyStatFillGet);
BENCHMARK(BM_ApplyStatMemcpy);
