/* A host's fixed frames and pipe messages from arbitrary bytes. The bytes
   as one zcrs frame: valid exactly when its length field is the input's
   length, its version 1 and its CRC field zlib's CRC-32 of it with that
   field zeroed, and the check leaves the bytes as they were. The bytes as
   a stream: a delivered run is whole frames of at least 14 bytes each,
   equal to the stream's start. The bytes on a pipe: a delivered message is
   18 bytes and the data length its header gives, equal to the input's
   start, in the caller's 4,096 bytes when it fits there. */
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "net/comm_fixed.h"

namespace {

uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void check_frame(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> msg(data, data + size);
    const int32_t valid = zcrs_msg_is_valid(msg.data(), static_cast<uint32_t>(size));
    FUZZ_CHECK(size == 0 || std::memcmp(msg.data(), data, size) == 0);
    bool want = false;
    if (size >= 14 && load32(data) == size && data[4] == 1 && data[5] == 0) {
        std::vector<uint8_t> zeroed = msg;
        std::memset(zeroed.data() + 10, 0, 4);
        want = static_cast<uint32_t>(crc32(0, zeroed.data(), static_cast<uInt>(size))) == load32(data + 10);
    }
    FUZZ_CHECK(valid == (want ? 1 : 0));
}

void check_stream(const uint8_t* data, size_t size)
{
    int sv[2];
    // Lengths that would only make the run allocate are left out.
    if (size > 60000 || (size >= 4 && load32(data) > 65536) ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    (void)!write(sv[1], data, size);
    shutdown(sv[1], SHUT_WR);
    comm_port port;
    comm_port_init(&port);
    zq_vio_setsocket(&port.vio, sv[0]);
    std::vector<uint8_t> area(1024);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    if (comm_inet_msg_recv_for_ecs(nullptr, nullptr, &port, ZCRS_MSG_HDR_LEN, &len, &buf, 1024) == 1) {
        FUZZ_CHECK(len <= size && std::memcmp(buf, data, len) == 0);
        uint32_t off = 0;
        while (off < len) {
            const uint32_t n = load32(data + off);
            FUZZ_CHECK(n >= ZCRS_MSG_HDR_LEN && off + n <= len);
            off += n;
        }
    }
    if (buf != area.data())
        mem_free(nullptr, buf);
    comm_server_disconnect_port(&port);
    comm_port_deinit(nullptr, &port);
    close(sv[1]);
}

void check_pipe(const uint8_t* data, size_t size)
{
    int fds[2];
    if (size > 60000 || (size >= CMSG_HDR_LEN && cmsg_get_data_len(data) > 65536) || pipe(fds) != 0)
        return;
    (void)!write(fds[1], data, size);
    close(fds[1]);
    os_pipe reader{};
    reader.rd_fd = fds[0];
    reader.wr_fd = -1;
    std::vector<uint8_t> area(CMSG_PIECE);
    uint8_t* buf = area.data();
    uint32_t cap = CMSG_PIECE;
    if (cmsg_recv_buf(nullptr, &reader, &buf, &cap, 0) == 1) {
        const uint64_t total = uint64_t{CMSG_HDR_LEN} + cmsg_get_data_len(data);
        FUZZ_CHECK(size >= CMSG_HDR_LEN && total <= size);
        FUZZ_CHECK(std::memcmp(buf, data, total) == 0);
        FUZZ_CHECK((buf == area.data()) == (total <= CMSG_PIECE));
    }
    if (buf != area.data())
        mem_free(nullptr, buf);
    close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_frame(data, size);
    check_stream(data, size);
    check_pipe(data, size);
    return 0;
}
