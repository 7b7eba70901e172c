/* Whole messages of 64 B to 16 MiB sent and received over a socket pair
   through the framing, plain, with the CRC tail, compressed by zlib and
   by snappy and encrypted (AES-128-CBC with a SHA-1 digest), beside a raw
   write and read of the same bytes and the direct calls that each setting
   adds: zlib's crc32, compress and uncompress, snappy's, and libcrypto's
   EVP cipher and digest. A sender thread feeds the pair while the
   benchmark thread receives; bytes per second count the plain message. */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <snappy-c.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/checksum.h"
#include "common/compress.h"
#include "crypto/cyt.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "net/comm_msg.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum Mode { kPlain, kCrc, kZlib, kSnappy, kCipher };

bool started()
{
    static const bool ok = [] {
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        return cyt_sys_init(nullptr) == 0 && cpr_zlib_loaded() && cpr_snap_loaded();
    }();
    return ok;
}

/* Text-like bytes: what compression meets in result sets. */
Bytes body_of(size_t n)
{
    static const char* const vocab[] = {"select ", "from ", "42 ", "name ", "zoquen ", "row\n"};
    Bytes out;
    uint32_t x = 7;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        const char* w = vocab[(x >> 16) % 6];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(n);
    return out;
}

Bytes message_of(size_t total)
{
    Bytes m(64, 0);
    m[4] = 12;
    const uint32_t body = static_cast<uint32_t>(total - 64);
    for (int i = 0; i < 4; ++i)
        m[6 + i] = static_cast<uint8_t>(body >> (8 * i));
    Bytes b = body_of(body);
    m.insert(m.end(), b.begin(), b.end());
    m.resize(m.size() + 4);
    return m;
}

void configure(comm_port* port, Mode mode)
{
    port->crc_mode = mode == kCrc ? COMM_CRC_ON : COMM_CRC_OFF;
    if (mode == kZlib || mode == kSnappy) {
        port->cpr_mode = COMM_CPR_ALL;
        port->cpr_alg = mode == kZlib ? MSGCPR_FUN_ZLIB : MSGCPR_FUN_SNAPPY;
    }
    if (mode == kCipher) {
        port->cipher_id = CYT_AES128_CBC;
        port->digest_id = CYT_SHA1;
        port->digest_len = 20;
        for (int i = 0; i < 64; ++i)
            port->session_key[i] = static_cast<uint8_t>(i * 7 + 1);
    }
}

void make_pair(int fds[2])
{
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    int size = 4 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

bool read_exact(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = write(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

/* Messages up to this size fit the pair's buffer: the benchmark thread
   sends and then receives them itself, with no hand-over between threads
   in the figure. Larger ones come from a sender thread. */
bool inline_send(size_t total) { return total <= 65536; }

/* One message in flight at a time, as in an exchange: the sender sends
   message i + 1 once the receiver has taken message i. */
class Gate {
public:
    void open_next()
    {
        taken_.fetch_add(1, std::memory_order_release);
        taken_.notify_one();
    }
    /* False once closed. */
    bool wait_for(int64_t i)
    {
        int64_t seen;
        while ((seen = taken_.load(std::memory_order_acquire)) < i) {
            if (seen < 0)
                return false;
            taken_.wait(seen);
        }
        return true;
    }
    void close()
    {
        taken_.store(-1, std::memory_order_release);
        taken_.notify_one();
    }

private:
    std::atomic<int64_t> taken_{0};
};

/* The framing: a sender thread sends as many messages as the loop will
   receive. The receive buffer holds the whole message, so that what is
   measured is the framing, not the growing of a buffer per message. */
void BM_Framed(benchmark::State& state, Mode mode)
{
    if (!started()) {
        state.SkipWithError("zlib, snappy or libcrypto did not load");
        return;
    }
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes msg = message_of(total);
    int fds[2];
    make_pair(fds);
    comm_port tx, rx;
    comm_port_init_low(&tx, COMM_VIO_TCP);
    comm_port_init_low(&rx, COMM_VIO_TCP);
    zq_vio_setsocket(&tx.vio, fds[0]);
    zq_vio_setsocket(&rx.vio, fds[1]);
    configure(&tx, mode);
    configure(&rx, mode);
    const int64_t count = inline_send(total) ? 0 : static_cast<int64_t>(state.max_iterations);
    std::atomic<bool> send_failed{false};
    Gate gate;
    std::thread sender([&] {
        for (int64_t i = 0; i < count && gate.wait_for(i); ++i)
            if (comm_msg_send(nullptr, &tx, msg.data(), static_cast<uint32_t>(total)) != 0) {
                send_failed = true;
                return;
            }
    });
    /* Room for the first read to take the whole frame, tail included. */
    const uint32_t capacity = static_cast<uint32_t>(total + 128);
    Bytes own(capacity);
    for (auto _ : state) {
        if (count == 0 && comm_msg_send(nullptr, &tx, msg.data(), static_cast<uint32_t>(total)) != 0)
            send_failed = true;
        uint8_t* buf = own.data();
        uint32_t len = 0;
        if (comm_msg_recv_low(nullptr, &rx, &len, &buf, capacity, 1) != 0 || len != total) {
            state.SkipWithError("receive failed");
            break;
        }
        if (buf != own.data())
            mem_free(nullptr, buf);
        gate.open_next();
    }
    gate.close();
    sender.join();
    if (send_failed)
        state.SkipWithError("send failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
    comm_port_deinit(nullptr, &tx);
    comm_port_deinit(nullptr, &rx);
    close(fds[0]);
    close(fds[1]);
}

/* The same bytes written and read with no framing at all. */
void BM_Raw(benchmark::State& state)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes msg = message_of(total);
    int fds[2];
    make_pair(fds);
    const int64_t count = inline_send(total) ? 0 : static_cast<int64_t>(state.max_iterations);
    Gate gate;
    std::thread sender([&] {
        for (int64_t i = 0; i < count && gate.wait_for(i); ++i)
            if (!write_all(fds[0], msg.data(), total))
                return;
    });
    Bytes in(total);
    for (auto _ : state) {
        if (count == 0)
            write_all(fds[0], msg.data(), total);
        if (!read_exact(fds[1], in.data(), total)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(in.data());
        gate.open_next();
    }
    gate.close();
    sender.join();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
    close(fds[0]);
    close(fds[1]);
}

/* What each setting adds, called directly once per direction. */
void BM_Crc32(benchmark::State& state)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes msg = message_of(total);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, msg.data(), static_cast<uInt>(total)));
        benchmark::DoNotOptimize(crc32(0, msg.data(), static_cast<uInt>(total)));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

/* The library's own CRC-32, which the framing calls. */
void BM_CrcOurs(benchmark::State& state)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes msg = message_of(total);
    for (auto _ : state) {
        benchmark::DoNotOptimize(utl_calc_crc32(msg.data(), static_cast<uint32_t>(total)));
        benchmark::DoNotOptimize(utl_calc_crc32(msg.data(), static_cast<uint32_t>(total)));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void BM_ZlibDirect(benchmark::State& state)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes body = body_of(total - 64);
    Bytes packed(compressBound(static_cast<uLong>(body.size())));
    Bytes plain(body.size() + 1);
    for (auto _ : state) {
        uLongf n = static_cast<uLongf>(packed.size());
        compress(packed.data(), &n, body.data(), static_cast<uLong>(body.size()));
        uLongf m = static_cast<uLongf>(plain.size());
        uncompress(plain.data(), &m, packed.data(), n);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void BM_SnappyDirect(benchmark::State& state)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes body = body_of(total - 64);
    Bytes packed(snappy_max_compressed_length(body.size()));
    Bytes plain(body.size() + 1);
    for (auto _ : state) {
        size_t n = packed.size();
        snappy_compress(reinterpret_cast<const char*>(body.data()), body.size(),
                        reinterpret_cast<char*>(packed.data()), &n);
        size_t m = plain.size();
        snappy_uncompress(reinterpret_cast<const char*>(packed.data()), n,
                          reinterpret_cast<char*>(plain.data()), &m);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void BM_EvpDirect(benchmark::State& state)
{
    const size_t total = static_cast<size_t>(state.range(0));
    Bytes body = body_of(total - 64);
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<uint8_t>(i * 7 + 1);
        iv[i] = cyt_get_default_iv()[i];
    }
    Bytes ct(body.size() + 32), pt(body.size() + 32);
    uint8_t digest[EVP_MAX_MD_SIZE];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, f = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, ct.data(), &n, body.data(), static_cast<int>(body.size()));
        EVP_EncryptFinal_ex(ctx, ct.data() + n, &f);
        unsigned dl = 0;
        EVP_Digest(body.data(), body.size(), digest, &dl, EVP_sha1(), nullptr);
        int m = 0, g = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_DecryptUpdate(ctx, pt.data(), &m, ct.data(), n + f);
        EVP_DecryptFinal_ex(ctx, pt.data() + m, &g);
        EVP_Digest(pt.data(), static_cast<size_t>(m + g), digest, &dl, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(pt.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {64, 4096, 65536, 1 << 20, 16 << 20})
        b->Arg(n);
    b->UseRealTime();
}

BENCHMARK(BM_Raw)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Framed, plain, kPlain)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Framed, crc, kCrc)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Framed, zlib, kZlib)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Framed, snappy, kSnappy)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Framed, cipher, kCipher)->Apply(sizes);
BENCHMARK(BM_Crc32)->Apply(sizes);
BENCHMARK(BM_CrcOurs)->Apply(sizes);
BENCHMARK(BM_ZlibDirect)->Apply(sizes);
BENCHMARK(BM_SnappyDirect)->Apply(sizes);
BENCHMARK(BM_EvpDirect)->Apply(sizes);

}  // namespace
