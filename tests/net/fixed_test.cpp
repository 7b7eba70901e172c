/* A host's small formats: zcrs frames checked against zlib's CRC-32 and
   received over a socket pair (abnormal lengths, two frames in one read,
   the 512 MiB limit), cmsg pipe messages in the caller's buffer or a new
   one of their exact length, a line from a serial line on a pty, and the
   output of a shell command. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/comm_fixed.h"
#include "net_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* A frame of version 1 with the data, its CRC-32 computed by zlib with
   bytes 10-13 zeroed. */
Bytes frame(const std::string& data, uint16_t version = 1)
{
    // Header layout, numbers in host byte order: bytes 0-3 total length, 4-5 version, 6-7 the
    // fixed pair 0xAA 0xBB, 8-9 zero, 10-13 CRC, data from 14. The length counts the header, so
    // "abc" gives 14 + 3 = 17.
    Bytes f(14 + data.size(), 0);
    const uint32_t len = static_cast<uint32_t>(f.size());
    memcpy(f.data(), &len, 4);
    memcpy(f.data() + 4, &version, 2);
    f[6] = 0xAA;
    f[7] = 0xBB;
    memcpy(f.data() + 14, data.data(), data.size());
    // The CRC must be taken before its field is filled, because the sum runs over the whole frame
    // with zeros in that place.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, f.data(), static_cast<uInt>(f.size())));
    memcpy(f.data() + 10, &crc, 4);
    return f;
}

TEST(ZcrsFrame, ValidOnlyWithItsLengthVersionAndCrc)
{
    Bytes f = frame("payload");
    EXPECT_EQ(zcrs_msg_is_valid(f.data(), static_cast<uint32_t>(f.size())), 1);
    EXPECT_EQ(f, frame("payload")) << "the CRC field is put back";
    EXPECT_EQ(zcrs_msg_is_valid(f.data(), static_cast<uint32_t>(f.size()) - 1), 0) << "length field";
    // Flips one bit in the length, the version, the fixed pair, the CRC and the data in turn. The
    // flips outside the CRC field leave a stale CRC behind as well.
    for (size_t at : {size_t{0}, size_t{4}, size_t{6}, size_t{10}, size_t{15}}) {
        Bytes bad = f;
        bad[at] ^= 0x01;
        EXPECT_EQ(zcrs_msg_is_valid(bad.data(), static_cast<uint32_t>(bad.size())), 0) << at;
    }
    // This frame's CRC is right for its bytes, so the refusal comes from the version alone.
    Bytes v2 = frame("payload", 2);
    EXPECT_EQ(zcrs_msg_is_valid(v2.data(), static_cast<uint32_t>(v2.size())), 0);

    // The sender fills the CRC in.
    net_test::PairPort pair;
    Bytes out = frame("sent");
    // Junk in the CRC field must not enter the sum: what arrives equals a frame whose CRC was
    // computed over zeros there.
    memset(out.data() + 10, 0x55, 4);
    ASSERT_EQ(zcrs_msg_send(pair.port(), out.data(), static_cast<uint32_t>(out.size())), 1);
    Bytes got(out.size());
    ASSERT_EQ(read(pair.peer(), got.data(), got.size()), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, frame("sent"));
}

TEST(ZcrsFrame, ReceiveTakesWholeFramesAndRefusesAbnormalLengths)
{
    struct Case {
        const char* what;
        Bytes stream;
        int32_t answer;
        uint32_t length;
    };
    // The frames are 19 and 26 bytes long, and one receive hands over all 45, so a caller has to
    // step through the buffer by the length fields.
    Bytes two = frame("first");
    const Bytes second = frame("second frame");
    two.insert(two.end(), second.begin(), second.end());
    Bytes short13 = frame("");
    // On a little-endian host this is the low byte of the length, which becomes 13, one less than
    // the header needs.
    short13[0] = 13;
    Bytes huge = frame("x");
    const uint32_t over = 536870913u;
    memcpy(huge.data(), &over, 4);
    const Case cases[] = {
        {"one frame", frame("abc"), 1, 17},
        {"two frames in one read", two, 1, static_cast<uint32_t>(two.size())},
        {"14 bytes announcing 13", short13, 0, 0},
        {"over 512 MiB", huge, 0, 0},
    };
    for (const Case& c : cases) {
        net_test::PairPort pair;
        ASSERT_TRUE(net_test::write_all(pair.peer(), std::string(c.stream.begin(), c.stream.end())));
        std::vector<uint8_t> area(4096);
        uint8_t* buf = area.data();
        uint32_t len = 0;
        EXPECT_EQ(zcrs_msg_recv(nullptr, pair.port(), &buf, 4096, &len), c.answer) << c.what;
        if (c.answer == 1) {
            EXPECT_EQ(len, c.length) << c.what;
            EXPECT_EQ(memcmp(buf, c.stream.data(), len), 0) << c.what;
        }
        if (std::string(c.what) == "over 512 MiB") {
            EXPECT_EQ(pair.port()->err_no, 2019);
        }
        // The receive may replace buf for a long frame, but the short frames and the refusals here
        // must leave the caller's pointer alone.
        EXPECT_EQ(buf, area.data()) << c.what;
    }
}

TEST(ZcrsFrame, AShortFollowingLengthClosesThePort)
{
    net_test::PairPort pair;
    Bytes stream = frame("first");
    // A length of 5, below the 14-byte header, follows a whole 19-byte frame. The good first frame
    // does not save the call: it answers 0 and the port ends up closed.
    const Bytes cut = {5, 0, 0, 0, 1, 0};
    stream.insert(stream.end(), cut.begin(), cut.end());
    ASSERT_TRUE(net_test::write_all(pair.peer(), std::string(stream.begin(), stream.end())));
    std::vector<uint8_t> area(4096);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    EXPECT_EQ(zcrs_msg_recv(nullptr, pair.port(), &buf, 4096, &len), 0);
    EXPECT_EQ(zq_vio_type(&pair.port()->vio), COMM_VIO_CLOSED);
}

TEST(ZcrsFrame, AFrameLongerThanTheBufferArrivesWhole)
{
    net_test::PairPort pair;
    const Bytes f = frame(std::string(10000, 'z'));
    ASSERT_TRUE(net_test::write_all(pair.peer(), std::string(f.begin(), f.end())));
    std::vector<uint8_t> area(4096);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    ASSERT_EQ(zcrs_msg_recv(nullptr, pair.port(), &buf, 4096, &len), 1);
    EXPECT_EQ(len, f.size());
    // The 10014 bytes do not fit into 4096, so buf now points to a new allocation, which the
    // caller has to free.
    EXPECT_NE(buf, area.data());
    EXPECT_EQ(memcmp(buf, f.data(), len), 0);
    mem_free(nullptr, buf);
}

TEST(PipeMessage, LongMessagesGetABufferOfTheirOwn)
{
    const struct {
        uint32_t data;
        // True when the message stays in the caller's 4096 bytes. With the 18-byte header, 4078
        // bytes of data fill them exactly and 4079 would need 4097.
        bool own_buffer;
    } cases[] = {{0, true}, {4078, true}, {4079, false}, {10000, false}};
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        os_pipe writer{};
        writer.rd_fd = -1;
        writer.wr_fd = fds[1];
        os_pipe reader{};
        reader.rd_fd = fds[0];
        reader.wr_fd = -1;
        Bytes msg(18 + c.data);
        cmsg_set_retcode(msg.data(), -7);
        cmsg_set_param_num(msg.data(), 3);
        cmsg_set_data_len(msg.data(), c.data);
        // 13 is odd, so all 256 byte values occur before the pattern repeats, and data shifted by
        // a few bytes would not compare equal.
        for (uint32_t i = 0; i < c.data; ++i)
            msg[18 + i] = static_cast<uint8_t>(i * 13);
        ASSERT_EQ(os_pipe_send(&writer, msg.data(), static_cast<uint32_t>(msg.size())), 1);
        std::vector<uint8_t> area(4096);
        uint8_t* buf = area.data();
        uint32_t cap = 4096;
        ASSERT_EQ(cmsg_recv_buf(nullptr, &reader, &buf, &cap, 1000), 1) << c.data;
        EXPECT_EQ(buf == area.data(), c.own_buffer) << c.data;
        EXPECT_EQ(cap, c.own_buffer ? 4096u : 18u + c.data);
        EXPECT_EQ(memcmp(buf, msg.data(), msg.size()), 0) << c.data;
        EXPECT_EQ(cmsg_get_retcode(buf), -7);
        EXPECT_EQ(cmsg_get_param_num(buf), 3);
        if (buf != area.data())
            mem_free(nullptr, buf);
        // An error answer is its header alone.
        uint8_t hdr[18];
        // The filler shows that the call writes the data length itself, as 0 comes back. The raw
        // read below also relies on the earlier message having been drained from the pipe
        // completely.
        memset(hdr, 0xEE, sizeof hdr);
        ASSERT_EQ(cmsg_send_err_msg(&writer, hdr, -501), 1);
        uint8_t back[18];
        ASSERT_EQ(read(fds[0], back, sizeof back), 18);
        EXPECT_EQ(cmsg_get_retcode(back), -501);
        EXPECT_EQ(cmsg_get_data_len(back), 0u);
        close(fds[0]);
        close(fds[1]);
    }
}

TEST(SerialLine, ReadsALineFromAPty)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int32_t fd = -1;
    ASSERT_EQ(comm_serial_port_init(ptsname(master), &fd), 1);
    const struct {
        uint32_t size;
        uint32_t length;
        const char* text;
    } cases[] = {{16, 2, "ab"}, {1, 1, "a"}};
    for (const auto& c : cases) {
        // With room for one byte the receive takes "a" and may leave the rest queued, so the flush
        // gives each case a fresh "ab\n". The newline ends the line and is not counted in the
        // length.
        tcflush(fd, TCIOFLUSH);
        ASSERT_EQ(write(master, "ab\n", 3), 3);
        uint8_t line[16] = {};
        uint32_t len = 99;
        EXPECT_EQ(comm_serial_port_recv(fd, line, c.size, &len), 1);
        EXPECT_EQ(len, c.length);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(line), len), c.text);
    }
    EXPECT_EQ(comm_serial_port_send(fd, reinterpret_cast<const uint8_t*>("ok"), 2), 1);
    char echo[2];
    EXPECT_EQ(read(master, echo, 2), 2);
    EXPECT_EQ(comm_serial_port_close(fd), 0);
    EXPECT_EQ(comm_serial_port_close(-1), -1);
    close(master);
}

TEST(ShellOutput, CollectsWhatTheCommandPrints)
{
    // Five characters and the terminator: the size passed leaves the terminator out, so "hello
    // world" is cut to "hello". The buffer is then reused to show that an empty output clears the
    // old text.
    char out[6];
    EXPECT_EQ(nsvr_popen("printf 'hello world'", out, 5), 1);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(nsvr_popen("true", out, 5), 0);
    EXPECT_STREQ(out, "");
}

}  // namespace
