/* The framing tests' helpers: hand-written messages, zlib and snappy as
   the peer's own codecs, and ports over socket pairs and loopback. */
#include "msg_test_util.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <snappy-c.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/compress.h"
#include "wait.h"

namespace ziz_test {

// Builds the two sides of a framing test: message bytes in memory, and sockets to carry them. A
// message grows in steps, from make_msg to with_tail or with_check, each taking a copy and handing
// back a changed one. The compressors call zlib and snappy directly, so their results can stand
// against those of the code under test. PortPair and PortLink share connected_pair, attach and
// release: the first makes two descriptors, the second gives one to a port, the third
// deinitialises the port and closes its socket. peer_read and recv_one then take the bytes off
// either end.
Bytes make_msg(uint32_t stmt, uint16_t cmd, const Bytes& body)
{
    // Sized once: g++ takes the move of a growing header for a copy past it.
    Bytes m(COMM_MSG_HDR_LEN + body.size(), 0);
    set_le32(&m[0], stmt);
    m[4] = static_cast<uint8_t>(cmd);
    m[5] = static_cast<uint8_t>(cmd >> 8);
    set_le32(&m[6], static_cast<uint32_t>(body.size()));
    std::copy(body.begin(), body.end(), m.begin() + COMM_MSG_HDR_LEN);
    return m;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Repeatable for a given seed, as the words are picked by a linear congruential generator. The
// pick uses the bits from 16 up, because the low bits of such a generator repeat after short
// periods.
Bytes words(size_t n, uint32_t seed)
{
    static const char* const vocab[] = {"select ", "from ", "where ", "order ", "42 ",
                                        "name ",   "zoquen ", "row ",  "\n",    "value, "};
    Bytes out;
    out.reserve(n + 8); /* the longest word past the end, without a move */
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        const char* w = vocab[(x >> 16) % 10];
        out.insert(out.end(), w, w + strlen(w));
    }
    // The loop may overshoot by part of a word, so the last one is cut to make the length exactly
    // n.
    out.resize(n);
    return out;
}

// A xorshift generator, of which each step gives its low byte. A state of 0 would stay 0 for good;
// the added 7 keeps seed 0 away from it.
Bytes noise(size_t n, uint32_t seed)
{
    Bytes out(n);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not run
// into the sign of an int. Bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void set_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t zlib_crc(const Bytes& b)
{
    return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// Byte 19 is left out because with_check stores the result there. The message must hold at least
// 19 bytes.
uint8_t header_xor(const Bytes& msg)
{
    uint8_t x = 0;
    for (int i = 0; i < 19; ++i)
        x ^= msg[i];
    return x;
}

Bytes with_tail(Bytes msg)
{
    // The length is raised before the CRC is taken, so the CRC covers the new length. With a body
    // of 10 bytes the field becomes 14, and the CRC runs over the header and those 10 bytes but
    // not over itself.
    set_le32(&msg[6], le32(&msg[6]) + 4);
    const uint32_t crc = zlib_crc(msg);
    msg.resize(msg.size() + 4);
    set_le32(&msg[msg.size() - 4], crc);
    return msg;
}

// Apply this last: a later change to bytes 0..18, such as the new length from with_tail, makes the
// check byte stale.
Bytes with_check(Bytes msg)
{
    msg[19] = header_xor(msg);
    return msg;
}

Bytes zlib_compress(const Bytes& in)
{
    // n goes in as the room for the worst case and comes back as the length used.
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    Bytes out(n);
    EXPECT_EQ(compress(out.data(), &n, in.data(), static_cast<uLong>(in.size())), Z_OK);
    out.resize(n);
    return out;
}

Bytes zlib_uncompress(const uint8_t* p, size_t n, size_t plain)
{
    // One byte more than expected, so a stream that unpacks to plain + 1 bytes shows up as a wrong
    // length. A still longer one fails for lack of room and gives the single marker byte 0xEE.
    Bytes out(plain + 1);
    uLongf len = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &len, p, static_cast<uLong>(n)) != Z_OK)
        return Bytes{0xEE};
    out.resize(len);
    return out;
}

Bytes snappy_compress(const Bytes& in)
{
    size_t n = ::snappy_max_compressed_length(in.size());
    Bytes out(n);
    // The leading :: is needed: inside this namespace the plain name finds the helper itself and
    // hides the library's function.
    EXPECT_EQ(::snappy_compress(reinterpret_cast<const char*>(in.data()), in.size(),
                              reinterpret_cast<char*>(out.data()), &n),
              SNAPPY_OK);
    out.resize(n);
    return out;
}

Bytes snappy_uncompress(const uint8_t* p, size_t n)
{
    size_t len = 0;
    // Snappy stores the plain length at the front of its data, so unlike zlib_uncompress this
    // needs no expected size.
    if (::snappy_uncompressed_length(reinterpret_cast<const char*>(p), n, &len) != SNAPPY_OK)
        return Bytes{0xEE};
    Bytes out(len);
    if (::snappy_uncompress(reinterpret_cast<const char*>(p), n, reinterpret_cast<char*>(out.data()),
                          &len) != SNAPPY_OK)
        return Bytes{0xEE};
    return out;
}

namespace {

// Returns void because the ASSERT macros need it; the descriptors come back through fds, which the
// callers preset to -1.
void connected_pair(bool tcp, int fds[2])
{
    if (!tcp) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        return;
    }
    int lsn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lsn, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lsn, 1), 0);
    socklen_t len = sizeof a;
    // The address was bound with port 0, so the kernel's choice is read back here for the connect.
    ASSERT_EQ(getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &len), 0);
    fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fds[0], 0);
    // One thread can connect before it accepts, since the kernel completes the connection into the
    // listen queue.
    ASSERT_EQ(connect(fds[0], reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    fds[1] = accept(lsn, nullptr, nullptr);
    ASSERT_GE(fds[1], 0);
    close(lsn);
    int one = 1;
    // Without this, a small write could be held back until earlier data is acknowledged.
    setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fds[1], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void attach(comm_port& port, comm_vio_type type, int fd)
{
    comm_port_init_low(&port, type);
    zq_vio_setsocket(&port.vio, fd);
}

void release(comm_port& port)
{
    // The descriptor is read before the deinit touches the record. A disconnected port holds 0, so
    // a socket the test has closed through the port is not closed twice.
    const int fd = static_cast<int>(port.vio.fd);
    comm_port_deinit(nullptr, &port);
    if (fd > 0)
        close(fd);
}

}  // namespace

PortPair::PortPair(bool tcp, comm_vio_type type)
{
    int fds[2] = {-1, -1};
    connected_pair(tcp, fds);
    attach(port_, type, fds[0]);
    peer_ = fds[1];
}

PortPair::~PortPair()
{
    release(port_);
    if (peer_ >= 0)
        close(peer_);
}

Bytes PortPair::peer_read(size_t n)
{
    Bytes out(n);
    size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (got < n) {
        // Worked out anew in each round, so a slow trickle of bytes does not stretch the overall
        // limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{peer_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "the peer waited in vain for " << n - got << " of " << n << " bytes";
            out.resize(got);
            return out;
        }
        const ssize_t r = read(peer_, out.data() + got, n - got);
        if (r <= 0) {
            ADD_FAILURE() << "the peer's read ended after " << got << " of " << n << " bytes";
            out.resize(got);
            return out;
        }
        got += static_cast<size_t>(r);
    }
    return out;
}

// Consumes nothing; n stays 0 if the ioctl fails.
size_t PortPair::peer_pending()
{
    int n = 0;
    ioctl(peer_, FIONREAD, &n);
    return static_cast<size_t>(n);
}

// Goes on after short writes. The socket blocks, so a message larger than the socket buffers needs
// someone reading the port meanwhile.
void PortPair::peer_write(const Bytes& b)
{
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t r = write(peer_, b.data() + done, b.size() - done);
        ASSERT_GT(r, 0) << "peer write: " << strerror(errno);
        done += static_cast<size_t>(r);
    }
}

// A half close: the port sees the end of the stream, while peer_ can still read and stays open
// until the destructor.
void PortPair::peer_close_write() { shutdown(peer_, SHUT_WR); }

PortLink::PortLink(bool tcp)
{
    int fds[2] = {-1, -1};
    connected_pair(tcp, fds);
    attach(a_, COMM_VIO_TCP, fds[0]);
    attach(b_, COMM_VIO_TCP, fds[1]);
}

PortLink::~PortLink()
{
    release(a_);
    release(b_);
}

CprLibs::CprLibs() { cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY); }
CprLibs::~CprLibs() { cpr_dll_deinit(); }

Received recv_one(comm_port& port, int32_t drop, uint32_t capacity)
{
    Received r;
    Bytes own(capacity);
    uint8_t* buf = own.data();
    uint32_t len = 0;
    r.rc = comm_msg_recv_low(nullptr, &port, &len, &buf, capacity, drop);
    // The bytes are copied out before a replaced buffer is freed below. A changed pointer is the
    // sign of replacement; own keeps and frees the original.
    if (r.rc == 0)
        r.msg.assign(buf, buf + len);
    else
        EXPECT_EQ(buf, own.data()) << "a failed receive hands back the caller's buffer";
    if (buf != own.data()) {
        r.replaced = true;
        mem_free(nullptr, buf);
    }
    return r;
}

// Gives names without the folder, sorted because readdir promises no order. A folder that cannot
// be opened looks the same as an empty one.
std::vector<std::string> files_in(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            out.push_back(e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace ziz_test
