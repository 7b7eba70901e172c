/* Reliable UDP as a receiver sees it: the first byte picks mode 1 or 2,
   the rest is datagrams (a length byte, then that many bytes) that arrive
   on the connection before the receive starts. Waits end at once. A
   delivered message has the length its DATA segments announce, at most
   512 MiB, each 499-byte piece equal to the payload of a DATA segment of
   that number and length, and the counter past its segments; every
   acknowledgement sent back is well formed. The negotiation formats: an
   accepted request or answer has its magic, a result of 0 or more and
   values in range, and builds back to the same fields. */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/sys_calls.h"
#include "fuzz_check.h"
#include "net/vioudp.h"

namespace {

int no_wait_poll(pollfd* fds, nfds_t n, int) { return ::poll(fds, n, 0); }

/* A clock that moves 0.7 s at every reading: waits bounded by time end
   after a few rounds. */
uint64_t g_ms = 0;
int moving_clock(clockid_t, timespec* ts)
{
    g_ms += 700;
    ts->tv_sec = static_cast<time_t>(g_ms / 1000);
    ts->tv_nsec = static_cast<long>(g_ms % 1000) * 1000000;
    return 0;
}

using Seg = std::vector<uint8_t>;

void check_negotiation(const uint8_t* data, size_t size)
{
    uint8_t mode = 0, btu = 0, idle = 0;
    if (vioudp_parse_req_conn(data, static_cast<uint32_t>(size), &mode, &btu, &idle) == 0) {
        FUZZ_CHECK(size >= VIOUDP_REQ_LEN && std::memcmp(data + 6, "\x47\x05\x01\x07", 4) == 0);
        FUZZ_CHECK(mode != 0 && idle >= 5 && idle <= 60 && btu >= 4 && btu <= 32);
        uint8_t again[VIOUDP_REQ_LEN];
        vioudp_build_req_conn(again, mode, btu, idle);
        FUZZ_CHECK(again[10] == data[10] && again[18] == data[18] && again[19] == data[19]);
    }
    if (vioudp_parse_res_conn(data, static_cast<uint32_t>(size), &mode, &idle, &btu) == 0) {
        FUZZ_CHECK(size >= VIOUDP_RES_LEN && (data[13] & 0x80) == 0);
        FUZZ_CHECK(mode == data[64] && idle == data[65] && btu == data[66]);
        FUZZ_CHECK(mode != 0 && idle >= 5 && idle <= 60 && btu >= 4 && btu <= 32);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_negotiation(data, size);
    if (size < 1)
        return 0;
    ziz_sys.poll = no_wait_poll;
    ziz_sys.clock_gettime = moving_clock;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    const uint8_t mode = (data[0] & 1) != 0 ? 2 : 1;
    std::vector<Seg> sent;
    for (size_t at = 1; at < size;) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        // The socket queues a few datagrams only: the rest are lost, as
        // on a network.
        if (send(sv[1], data + at + 1, n, MSG_DONTWAIT) == static_cast<ssize_t>(n))
            sent.emplace_back(data + at + 1, data + at + 1 + n);
        at += 1 + n;
    }
    comm_port port;
    comm_port_init_low(&port, COMM_VIO_UDP);
    zq_vio_setsocket(&port.vio, sv[0]);
    vioudp_conn* conn = vioudp_udp_create(nullptr, &port.vio, nullptr, 0, mode, 5, 8);
    uint8_t area[1024];
    uint8_t* buf = area;
    uint32_t len = 0;
    const int32_t got = vioudp_msg_recv(nullptr, &port, &len, &buf, sizeof area);
    if (got == 1) {
        FUZZ_CHECK(len <= VIOUDP_MSG_MAX);
        const uint32_t nseg = (len + VIOUDP_PAYLOAD - 1) / VIOUDP_PAYLOAD;
        FUZZ_CHECK(conn->seq == nseg);
        for (uint32_t i = 0; i < nseg; ++i) {
            const uint32_t piece = std::min(VIOUDP_PAYLOAD, len - i * VIOUDP_PAYLOAD);
            bool found = false;
            for (const Seg& s : sent)
                found = found || (s.size() == VIOUDP_HDR_LEN + piece && s[0] == VIOUDP_DATA &&
                                  vioudp_hdr_get_seq(s.data()) == i && vioudp_hdr_get_len(s.data()) == len &&
                                  std::memcmp(s.data() + VIOUDP_HDR_LEN, buf + size_t{i} * VIOUDP_PAYLOAD,
                                              piece) == 0);
            FUZZ_CHECK(found);
        }
    }
    if (buf != area)
        mem_free(nullptr, buf);
    uint8_t ack[600];
    ssize_t n;
    while ((n = recv(sv[1], ack, sizeof ack, MSG_DONTWAIT)) >= 0) {
        FUZZ_CHECK(n >= static_cast<ssize_t>(VIOUDP_SHORT_LEN) && ack[0] <= VIOUDP_ACK_RESET);
        if (ack[0] == VIOUDP_ACK && mode == 2) {
            FUZZ_CHECK(n >= 14 && ack[9] >= 1);
            FUZZ_CHECK(n == 14 + (ack[9] > 1 ? ack[9] - 1 : 0));
        }
    }
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    close(sv[1]);
    ziz_sys.poll = ziz_sys_default.poll;
    ziz_sys.clock_gettime = ziz_sys_default.clock_gettime;
    return 0;
}
