/* Tests of the PROXY header reader on hand-written headers: version 1 lines
   and version 2 blocks written byte by byte from the protocol's field
   tables, each in a buffer of exactly the bytes received so that a read
   past them is caught, and the malformed and incomplete forms. */
#include "net/proxy_proto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One byte per character and no terminator, so the size of the result is the count of bytes
// received.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The left operand is taken by value, so constants such as kMessage stay as they are while parts
// are chained into one input.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* Signature, version 2 with the command, family, block length. */
Bytes v2_head(uint8_t version_command, uint8_t family, uint16_t block)
{
    // Sixteen bytes come out, with the length high byte first: a block of 36 ends the head in
    // 0x00, 0x24. The length is not tied to what a case appends, so a head can announce more bytes
    // than follow.
    return Bytes{0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A,
                 version_command, family, static_cast<uint8_t>(block >> 8),
                 static_cast<uint8_t>(block & 0xFF)};
}

/* 192.0.2.7 port 40000 to 198.51.100.1 port 5236. */
const Bytes kV4Block = {192, 0, 2, 7, 198, 51, 100, 1, 0x9C, 0x40, 0x14, 0x74};
/* 2001:db8::7 port 40000 to 2001:db8::1 port 5236. */
const Bytes kV6Block = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07,
                        0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01,
                        0x9C, 0x40, 0x14, 0x74};

// 64 bytes that begin like neither kind of header. It is longer than the 15 bytes needed to tell,
// so alone it is recognised as plain data, and behind a header it shows where the removal stopped.
const Bytes kMessage = bytes(std::string("MSG-") + std::string(60, 'm'));

// What one call left behind. The answer is 0 when the stream can go on, 1 when more bytes are
// needed and -1 for a refused header; state 1 still expects a header and 2 no longer does. The
// rest is the buffer up to the length the call wrote back.
struct Outcome {
    int32_t answer;
    int32_t state;
    Bytes rest;
    std::string address;  /* "-" when none was kept */
};

// Runs the reader once on a fresh port, so nothing carries over from one input to the next, and
// gathers the result before buffer and port are released.
Outcome run(const Bytes& input)
{
    comm_port port;
    comm_port_init(&port);
    port.vio.proxy_state = COMM_PROXY_EXPECTED;
    /* Exactly the received bytes, on the heap. */
    auto* buf = new uint8_t[input.empty() ? 1 : input.size()];
    std::memcpy(buf, input.data(), input.size());
    uint32_t length = static_cast<uint32_t>(input.size());
    Outcome o;
    // The length goes in by address: after a header of 46 bytes is removed from 110, it reads 64
    // and the message stands at the start of the buffer.
    o.answer = comm_proxy_protocol(nullptr, nullptr, &port, buf, &length);
    o.state = port.vio.proxy_state;
    o.rest.assign(buf, buf + length);
    // The text is copied into the outcome here because comm_port_deinit below clears the port's
    // pointer to it.
    o.address = port.vio.real_client_addr != nullptr ? port.vio.real_client_addr : "-";
    delete[] buf;
    comm_port_deinit(nullptr, &port);
    EXPECT_EQ(port.vio.real_client_addr, nullptr);
    return o;
}

// The name labels failures in a table; the wanted outcome is written in the order answer, state,
// rest, address.
struct Case {
    const char* name;
    Bytes input;
    Outcome want;
};

void expect_outcomes(const std::vector<Case>& cases)
{
    // The checks are non-fatal, so one wrong row does not hide the rows after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.input);
        EXPECT_EQ(o.answer, c.want.answer);
        EXPECT_EQ(o.state, c.want.state);
        EXPECT_EQ(o.rest, c.want.rest);
        EXPECT_EQ(o.address, c.want.address);
    }
}

TEST(ProxyHeader, Versions)
{
    // A complete 16-byte head, cut below to 15 and 14 bytes. Fifteen is the smallest size that
    // gives a version, for both forms: "PROXY TCP4 1.2." is 15 characters, and the same text two
    // shorter still asks for more.
    const Bytes v2 = v2_head(0x21, 0x11, 12);
    const struct {
        Bytes input;
        int32_t version;
    } cases[] = {
        {bytes("PROXY TCP4 1.2."), COMM_PROXY_VER_1},
        {bytes("PROXY TCP4 1."), COMM_PROXY_VER_MORE},
        {v2_head(0x21, 0x11, 12), COMM_PROXY_VER_2},
        {Bytes(v2.begin(), v2.begin() + 15), COMM_PROXY_VER_2},
        {Bytes(v2.begin(), v2.begin() + 14), COMM_PROXY_VER_MORE},
        {v2_head(0x11, 0x11, 12), COMM_PROXY_VER_NONE},
        {kMessage, COMM_PROXY_VER_NONE},
        {bytes("proxy tcp4 1.2.3.4"), COMM_PROXY_VER_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comm_proxy_get_version(c.input.data(), static_cast<uint32_t>(c.input.size())),
                  c.version);
}

TEST(ProxyHeader, VersionOneLines)
{
    // 46 bytes with CR LF. The first 30 therefore hold no CR, and dropping the last byte leaves a
    // line that ends in its CR.
    const std::string line = "PROXY TCP4 192.0.2.7 198.51.100.1 40000 5236\r\n";
    /* The longest line: 107 bytes with CR LF. */
    const std::string longest = "PROXY TCP6 2001:db8::7 " + std::string(107 - 25, 'x') + "\r\n";
    // The prefix is 23 characters, so 23 + 82 + 2 gives 107. The filler stands in place of the
    // destination and ports, and the line is still accepted with its source address.
    ASSERT_EQ(longest.size(), 107u);
    // One filler character more makes 108 bytes: the CR is then the 107th byte and the LF falls
    // outside the limit.
    const std::string too_long = "PROXY TCP6 2001:db8::7 " + std::string(108 - 25, 'x') + "\r\n";
    // With answer 0 the header is gone from the rest; with 1 or -1 the rest is the whole input,
    // unchanged.
    const std::vector<Case> cases = {
        {"tcp4", bytes(line) + kMessage, {0, 2, kMessage, "192.0.2.7"}},
        {"line alone", bytes(line), {0, 2, {}, "192.0.2.7"}},
        {"tcp6", bytes("PROXY TCP6 2001:db8::7 2001:db8::1 40000 5236\r\n") + kMessage,
         {0, 2, kMessage, "2001:db8::7"}},
        {"mapped", bytes("PROXY TCP6 ::ffff:192.0.2.7 ::ffff:198.51.100.1 1 2\r\n"),
         {0, 2, {}, "::ffff:192.0.2.7"}},
        {"unknown", bytes("PROXY UNKNOWN\r\n") + kMessage, {0, 2, kMessage, "UNKNOWN"}},
        {"unknown with addresses", bytes("PROXY UNKNOWN ffff:f...f ffff:f...f 1 2\r\n"),
         {0, 2, {}, "UNKNOWN"}},
        {"longest", bytes(longest) + kMessage, {0, 2, kMessage, "2001:db8::7"}},
        /* Incomplete: the state stays and nothing moves. */
        {"no CR yet", bytes(line.substr(0, 30)), {1, 1, bytes(line.substr(0, 30)), "-"}},
        {"CR last", bytes(line.substr(0, line.size() - 1)),
         {1, 1, bytes(line.substr(0, line.size() - 1)), "-"}},
        {"CR without LF", bytes("PROXY TCP4 192.0.2.7 198.51.100.1 40000 5236\rX") + kMessage,
         {-1, 1, bytes("PROXY TCP4 192.0.2.7 198.51.100.1 40000 5236\rX") + kMessage, "-"}},
        {"too long", bytes(too_long), {-1, 1, bytes(too_long), "-"}},
        {"no CR in 107 bytes", bytes(std::string("PROXY ") + std::string(120, 'a')),
         {-1, 1, bytes(std::string("PROXY ") + std::string(120, 'a')), "-"}},
    };
    expect_outcomes(cases);
}

TEST(ProxyHeader, MalformedVersionOneLines)
{
    for (const char* line : {
             "PROXY TCP5 192.0.2.7 198.51.100.1 40000 5236\r\n",
             "PROXY UDP4 192.0.2.7 198.51.100.1 40000 5236\r\n",
             "PROXYxTCP4 192.0.2.7 198.51.100.1 40000 5236\r\n",
             "PROXY TCP4  192.0.2.7 198.51.100.1 40000 5236\r\n",
             "PROXY TCP4_192.0.2.7 198.51.100.1 40000 5236\r\n",
             "PROXY TCP4 192.0.2.7\r\n",
             "PROXY TCP4 \r\n",
             "PROXY TCP4 999.0.2.7 198.51.100.1 40000 5236\r\n",
             "PROXY TCP4 localhost 198.51.100.1 40000 5236\r\n",
             "PROXY TCP6 fe80::1%eth0 fe80::2 40000 5236\r\n",
             "PROXY TCP4 192.0.2.7\r198.51.100.1 40000 5236\r\n",
         }) {
        SCOPED_TRACE(line);
        // The message behind the line also lifts the shortest input, "PROXY TCP4 \r\n" with 13
        // bytes, over the 15 needed to recognise a version.
        const Outcome o = run(bytes(line) + kMessage);
        EXPECT_EQ(o.answer, -1);
        /* The end of the header was found: nothing is expected any more. */
        const bool lf_follows = std::strstr(line, "\r\n") == std::strchr(line, '\r');
        EXPECT_EQ(o.state, lf_follows ? 2 : 1);
    }
}

TEST(ProxyHeader, VersionTwoBlocks)
{
    // State 2 goes with a block that has arrived whole, even when its content is refused; a block
    // still short of its announced length leaves 1. The TLV row announces 17: 12 address bytes, 3
    // of type and length, 2 of value.
    const std::vector<Case> cases = {
        {"tcp4", v2_head(0x21, 0x11, 12) + kV4Block + kMessage, {0, 2, kMessage, "192.0.2.7"}},
        {"tcp6", v2_head(0x21, 0x21, 36) + kV6Block + kMessage, {0, 2, kMessage, "2001:db8::7"}},
        /* Type-length-value entries after the addresses go with the header. */
        {"tcp4 with a TLV", v2_head(0x21, 0x11, 17) + kV4Block + Bytes{0x05, 0x00, 0x02, 'i', 'd'} + kMessage,
         {0, 2, kMessage, "192.0.2.7"}},
        {"fixed part only", v2_head(0x21, 0x11, 12), {1, 1, v2_head(0x21, 0x11, 12), "-"}},
        {"block cut", v2_head(0x21, 0x21, 36) + Bytes(kV6Block.begin(), kV6Block.end() - 1),
         {1, 1, v2_head(0x21, 0x21, 36) + Bytes(kV6Block.begin(), kV6Block.end() - 1), "-"}},
        {"local command", v2_head(0x20, 0x11, 12) + kV4Block, {-1, 2, v2_head(0x20, 0x11, 12) + kV4Block, "-"}},
        {"command 2", v2_head(0x22, 0x11, 12) + kV4Block, {-1, 2, v2_head(0x22, 0x11, 12) + kV4Block, "-"}},
        {"udp", v2_head(0x21, 0x12, 12) + kV4Block, {-1, 2, v2_head(0x21, 0x12, 12) + kV4Block, "-"}},
        {"unix", v2_head(0x21, 0x31, 12) + kV4Block, {-1, 2, v2_head(0x21, 0x31, 12) + kV4Block, "-"}},
        /* Blocks too short for their family: no address is read beyond
           what came. */
        {"short ipv4 block", v2_head(0x21, 0x11, 4) + Bytes{192, 0, 2, 7},
         {-1, 2, v2_head(0x21, 0x11, 4) + Bytes{192, 0, 2, 7}, "-"}},
        {"ipv6 block of ipv4 size", v2_head(0x21, 0x21, 12) + kV4Block,
         {-1, 2, v2_head(0x21, 0x21, 12) + kV4Block, "-"}},
        {"empty block", v2_head(0x21, 0x11, 0), {-1, 2, v2_head(0x21, 0x11, 0), "-"}},
        /* Version 1 in the high bits is no header of version 2. */
        {"version 1 bits", v2_head(0x11, 0x11, 12) + kV4Block, {0, 2, v2_head(0x11, 0x11, 12) + kV4Block, "-"}},
    };
    expect_outcomes(cases);
}

TEST(ProxyHeader, StreamsWithoutHeader)
{
    // Having no header is no error: the answer is 0 and the bytes stay for the next reader. The
    // last input has 16 bytes, enough to be decided although its block is empty.
    for (const Bytes& input : {kMessage, bytes("GET / HTTP/1.0\r\n\r\n"), v2_head(0x11, 0x11, 0)}) {
        const Outcome o = run(input);
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.state, 2);
        EXPECT_EQ(o.rest, input);
        EXPECT_EQ(o.address, "-");
    }
    /* Fewer than 15 bytes cannot tell. */
    const Outcome o = run(bytes("PROXY TCP4 1."));
    EXPECT_EQ(o.answer, 1);
    EXPECT_EQ(o.state, 1);
}

/* Fed one byte more at a time, a header is handled once and exactly when
   its last byte arrives. */
TEST(ProxyHeader, GrowingReads)
{
    const Bytes inputs[] = {
        bytes("PROXY TCP4 192.0.2.7 198.51.100.1 40000 5236\r\n") + kMessage,
        v2_head(0x21, 0x21, 36) + kV6Block + kMessage,
    };
    for (const Bytes& input : inputs) {
        // Both inputs end in the message, so this gives 46 bytes for the text line and 16 + 36 =
        // 52 for the binary form.
        const size_t header = input.size() - kMessage.size();
        for (size_t n = 1; n <= input.size(); ++n) {
            // Each step hands a new port the whole prefix from its first byte, as an incomplete
            // header is left in the buffer and looked at again.
            const Outcome o = run(Bytes(input.begin(), input.begin() + static_cast<long>(n)));
            if (n < header) {
                EXPECT_EQ(o.answer, 1) << n;
                EXPECT_EQ(o.state, 1) << n;
            } else {
                EXPECT_EQ(o.answer, 0) << n;
                // At n equal to header the rest is empty; each further byte must show up as one
                // more byte of the message.
                EXPECT_EQ(o.rest, Bytes(kMessage.begin(), kMessage.begin() + static_cast<long>(n - header)));
            }
        }
    }
}

}  // namespace
