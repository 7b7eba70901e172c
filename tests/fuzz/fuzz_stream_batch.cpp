/* Batches of messages from a peer: an arbitrary byte stream, handed over
   in arbitrary pieces, through the batch receive. A receive that succeeds
   has consumed exactly the batch it answers, the batch is the stream's
   first bytes and ends on a message boundary, and no message in it passes
   the largest length; the caller's buffer is never overrun or freed. */
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "net/comm_port.h"
#include "net/comm_stream.h"

namespace {

constexpr uint32_t kHeader = 64;
constexpr uint32_t kLengthAt = 6;

struct Peer {
    std::vector<uint8_t> stream;
    std::vector<uint32_t> pieces;
    size_t at = 0;
    size_t piece = 0;
};

Peer* g_peer = nullptr;

int32_t peer_recv(zq_vio*, uint8_t* buf, uint32_t n)
{
    Peer& p = *g_peer;
    if (p.at == p.stream.size())
        return 0;
    uint32_t take = p.pieces.empty() ? n : p.pieces[p.piece++ % p.pieces.size()];
    take = std::min<uint32_t>({take == 0 ? 1 : take, n, static_cast<uint32_t>(p.stream.size() - p.at)});
    std::memcpy(buf, p.stream.data() + p.at, take);
    p.at += take;
    return static_cast<int32_t>(take);
}

int32_t peer_close(zq_vio* vio)
{
    vio->type = COMM_VIO_CLOSED;
    return 0;
}
int32_t peer_settimeout(zq_vio*, int32_t, uint32_t) { return 0; }
int32_t peer_addr(zq_vio*, char*, uint16_t*, int32_t) { return 1; }

uint32_t u32_at(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(2 * kHeader, 4096);
    const uint32_t setting = in.ConsumeBool() ? 3000 : 0;
    Peer peer;
    const size_t n_pieces = in.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < n_pieces; ++i)
        peer.pieces.push_back(in.ConsumeIntegralInRange<uint32_t>(1, 300));
    peer.stream = in.ConsumeRemainingBytes<uint8_t>();
    g_peer = &peer;

    comm_port port;
    comm_port_init(&port);
    zq_vio_setsocket(&port.vio, 1000);
    port.vio.ops.recv = peer_recv;
    port.vio.ops.close = peer_close;
    port.vio.ops.settimeout = peer_settimeout;
    port.vio.ops.peer_addr = peer_addr;
    port.recv_timeout = setting;

    std::vector<uint8_t> own(capacity + 16, 0xEE);
    uint8_t* buf = own.data();
    uint32_t length = 0;
    const int32_t ok = comm_inet_msg_recv(nullptr, nullptr, &port, &length, &buf, capacity,
                                          kLengthAt, kHeader);
    // Nothing is written behind the caller's capacity.
    for (size_t i = capacity; i < own.size(); ++i)
        FUZZ_CHECK(own[i] == 0xEE);
    if (ok == 1) {
        FUZZ_CHECK(length == peer.at);
        FUZZ_CHECK(length >= kHeader);
        FUZZ_CHECK(std::memcmp(buf, peer.stream.data(), length) == 0);
        uint64_t walk = 0;
        while (walk < length) {
            FUZZ_CHECK(walk + kHeader <= length);
            const uint64_t total = kHeader + static_cast<uint64_t>(u32_at(buf + walk + kLengthAt));
            FUZZ_CHECK(total <= COMM_MSG_MAX_LEN);
            walk += total;
        }
        FUZZ_CHECK(walk == length);
        FUZZ_CHECK(port.n_recv == 1 && port.recv_bytes == length);
    } else {
        FUZZ_CHECK(port.n_recv == 0);
    }
    if (buf != own.data())
        mem_free(nullptr, buf);
    g_peer = nullptr;
    return 0;
}
