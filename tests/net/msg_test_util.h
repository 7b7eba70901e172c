/* What the framing tests share: messages written field by field from the
   header table, a port on one end of a socket pair or a loopback
   connection with the raw socket at the other end, and bounded raw reads
   and writes for the peer's side. */
#ifndef ZIZ_TESTS_NET_MSG_TEST_UTIL_H
#define ZIZ_TESTS_NET_MSG_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/comm_msg.h"

namespace ziz_test {

using Bytes = std::vector<uint8_t>;

/* A plain message: statement id, command, body length = body size; every
   other header byte 0. */
Bytes make_msg(uint32_t stmt, uint16_t cmd, const Bytes& body);
Bytes text_bytes(const std::string& text);
/* Compressible bytes: words of a small vocabulary, seeded. */
Bytes words(size_t n, uint32_t seed = 1);
/* Bytes that do not compress. */
Bytes noise(size_t n, uint32_t seed = 1);

uint32_t le32(const uint8_t* p);
void set_le32(uint8_t* p, uint32_t v);
uint32_t zlib_crc(const Bytes& b);
/* XOR of header bytes 0..18. */
uint8_t header_xor(const Bytes& msg);
/* Appends the CRC tail after adding 4 to the body length, as a peer in
   CRC mode 1 sends. */
Bytes with_tail(Bytes msg);
/* With the check byte a peer not in CRC mode 1 sends (XOR form). */
Bytes with_check(Bytes msg);

Bytes zlib_compress(const Bytes& in);
Bytes zlib_uncompress(const uint8_t* p, size_t n, size_t plain);
Bytes snappy_compress(const Bytes& in);
Bytes snappy_uncompress(const uint8_t* p, size_t n);

/* A connected pair: a port of the given type on one end, the raw
   descriptor of the other. Loopback TCP when tcp is set, else a socket
   pair. */
class PortPair {
public:
    explicit PortPair(bool tcp = false, comm_vio_type type = COMM_VIO_TCP);
    ~PortPair();
    PortPair(const PortPair&) = delete;
    PortPair& operator=(const PortPair&) = delete;

    comm_port& port() { return port_; }
    int peer() const { return peer_; }
    int port_fd() const { return static_cast<int>(port_.vio.fd); }
    /* Reads exactly n bytes from the peer's end; fails the test after the
       wait limit. */
    Bytes peer_read(size_t n);
    /* Whatever is already readable at the peer's end, without waiting. */
    size_t peer_pending();
    void peer_write(const Bytes& b);
    void peer_close_write();

private:
    comm_port port_{};
    int peer_ = -1;
};

/* A second port on the peer's end of a pair, for round trips in which
   both sides frame. */
class PortLink {
public:
    explicit PortLink(bool tcp);
    ~PortLink();
    comm_port& a() { return a_; }
    comm_port& b() { return b_; }

private:
    comm_port a_{};
    comm_port b_{};
};

/* Starts zlib and snappy for the test's life. */
class CprLibs {
public:
    CprLibs();
    ~CprLibs();
};

/* Receives one message into a 32,768-byte buffer of the caller's; frees a
   grown buffer and answers the code with the message bytes. */
struct Received {
    int32_t rc = 0;
    Bytes msg;
    bool replaced = false;
};
Received recv_one(comm_port& port, int32_t drop = 1, uint32_t capacity = 32768);

/* The files of a folder. */
std::vector<std::string> files_in(const std::string& dir);

}  // namespace ziz_test

#endif
