/* The frame reader on any bytes a peer may send, under port settings
   taken from the input (CRC mode, compression mode and algorithm, cipher
   with or without a digest, keep-alive dropping, buffer capacity): it
   answers 0 with one plain message whose length is its header's, or one
   of the framing's codes with the caller's buffer handed back; it never
   frees the caller's buffer. And a message the port itself sends, under
   the same settings, is read back as it was. */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/compress.h"
#include "crypto/cyt.h"
#include "crypto/cyt_lib.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"
#include "net/comm_msg_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Env {
    int fds[2] = {-1, -1};
    Env()
    {
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        cyt_sys_init(nullptr);
        /* Dumps of failed checks go to ../log: the working folder is a child of
           a private one, so that ../log is absent and no one else's. */
        const std::string dir = fuzz_temp::dir("fuzz_comm_msg") + "/work";
        FUZZ_CHECK(mkdir(dir.c_str(), 0700) == 0 && chdir(dir.c_str()) == 0);
        FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        int size = 1 << 21;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
};

Env& env()
{
    static Env e;
    return e;
}

void configure(comm_port* port, FuzzedDataProvider& in)
{
    comm_port_init_low(port, COMM_VIO_TCP);
    port->crc_mode = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    port->cpr_mode = in.ConsumeIntegralInRange<uint16_t>(0, 2);
    const uint8_t alg = in.ConsumeIntegralInRange<uint8_t>(0, 2);
    port->cpr_alg = alg == 2 ? MSGCPR_FUN_NONE : alg;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 1:
        port->cipher_id = CYT_AES128_CBC;
        port->digest_id = CYT_SHA1;
        port->digest_len = 20;
        break;
    case 2:
        port->cipher_id = CYT_AES256_CFB;
        break;
    default:
        break;
    }
    for (int i = 0; i < 64; ++i)
        port->session_key[i] = static_cast<uint8_t>(i * 11 + 5);
    port->keepalive_sec = in.ConsumeBool() ? 5 : 0;
    port->vio.local_flag = in.ConsumeBool() ? 1 : 0;
}

/* Runs the reader on a batch in a buffer of the given capacity. */
int32_t read_batch(comm_port* port, const Bytes& batch, uint32_t capacity, bool drop, Bytes* out)
{
    Bytes own(std::max<size_t>(capacity, batch.size()));
    if (!batch.empty())
        std::memcpy(own.data(), batch.data(), batch.size());
    ziz::net::RecvBatch b{own.data(), static_cast<uint32_t>(batch.size()),
                          static_cast<uint32_t>(own.size()), 0, own.data()};
    int32_t rc = ziz::net::recv_check_batch(port, &b);
    if (rc == 0)
        rc = ziz::net::recv_deliver(nullptr, port, &b, drop);
    if (rc == 0) {
        FUZZ_CHECK(b.len >= COMM_MSG_HDR_LEN);
        FUZZ_CHECK(b.len == COMM_MSG_HDR_LEN + ziz::net::msg_body_len(b.buf));
        FUZZ_CHECK(b.len <= b.size);
        out->assign(b.buf, b.buf + b.len);
    } else {
        FUZZ_CHECK(rc == 1 || rc == COMM_ERR_NET || rc == COMM_ERR_UNCOMPRESS ||
                   rc == COMM_ERR_DECRYPT);
        /* A failure never leaves a buffer of its own behind. */
        FUZZ_CHECK(b.buf == own.data());
    }
    if (b.buf != own.data())
        mem_free(nullptr, b.buf);
    return rc;
}

Bytes drain(int fd)
{
    Bytes out;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Env& e = env();
    FuzzedDataProvider in(data, size);
    comm_port port;
    configure(&port, in);
    const bool drop = in.ConsumeBool();
    const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(64, 40000);
    const bool round_trip = in.ConsumeBool();
    const Bytes rest = in.ConsumeRemainingBytes<uint8_t>();

    if (!round_trip) {
        Bytes out;
        read_batch(&port, rest, capacity, drop, &out);
        comm_port_deinit(nullptr, &port);
        return 0;
    }

    /* The rest is a plain message: its header as given, with the body
       length made true. */
    Bytes msg = rest;
    msg.resize(std::max<size_t>(msg.size(), COMM_MSG_HDR_LEN));
    msg.resize(std::min<size_t>(msg.size(), 100000));
    /* The read-only-interface request never goes out with a tail. */
    if (ziz::net::msg_cmd(msg.data()) == COMM_CMD_RIO)
        msg[COMM_MSG_OFF_CMD] = 66;
    ziz::net::msg_set_body_len(msg.data(), static_cast<uint32_t>(msg.size() - COMM_MSG_HDR_LEN));
    Bytes sendbuf = msg;
    sendbuf.resize(msg.size() + 4);
    zq_vio_setsocket(&port.vio, e.fds[0]);
    const uint8_t crc_before = port.crc_mode;
    const int32_t sent = comm_msg_send(nullptr, &port, sendbuf.data(), static_cast<uint32_t>(msg.size()));
    const Bytes wire = drain(e.fds[1]);
    if (sent != 0) {
        FUZZ_CHECK(sent == COMM_ERR_COMPRESS && port.cpr_alg == MSGCPR_FUN_NONE);
        FUZZ_CHECK(wire.empty());
    } else {
        FUZZ_CHECK(!wire.empty());
        comm_port reader = port;
        reader.crc_mode = crc_before == COMM_CRC_PENDING ? COMM_CRC_OFF : crc_before;
        reader.cpr_buf = nullptr;
        reader.cpr_cap = 0;
        reader.encrypt_buf = nullptr;
        reader.encrypt_cap = 0;
        Bytes out;
        const uint16_t cmd = ziz::net::msg_cmd(msg.data());
        const int32_t rc = read_batch(&reader, wire, capacity, drop, &out);
        if (cmd == COMM_CMD_KEEPALIVE && drop && port.keepalive_sec != 0) {
            FUZZ_CHECK(rc == 1);
        } else {
            FUZZ_CHECK(rc == 0);
            FUZZ_CHECK(out.size() == msg.size());
            FUZZ_CHECK(std::memcmp(out.data() + COMM_MSG_HDR_LEN, msg.data() + COMM_MSG_HDR_LEN,
                                   msg.size() - COMM_MSG_HDR_LEN) == 0);
        }
        comm_port_deinit(nullptr, &reader);
    }
    port.vio.fd = 0;
    port.vio.fd_copy = 0;
    comm_port_deinit(nullptr, &port);
    return 0;
}
