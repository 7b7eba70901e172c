/* Monitor messages: the sealed monitor message against its golden (sealed
   by hand), its start-up form, its reader's limits and a trip over
   loopback UDP; the confirmation; the sealed group-monitor message. */
#include "test_watcher_msg_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace wm_test;

// Checks the writers, the envelope and the readers of three kinds of message by filling a buffer,
// opening the seal where there is one and reading the fields back. fill_golden_monitor gives
// several monitor tests the same field values, and MonitorOut gathers what the reader returns. A
// sealed message goes through nmsg_udp_unenvelope, which works in place, before a reader gets it;
// the confirmation has no seal and skips that step. Lengths are pinned to exact byte counts, so a
// change of layout means changing goldens and counts together.
const uint8_t kP12[3] = {1, 2, 3};

// With the defaults the length is 205: 192 fixed bytes, 2 for "hi", 3 for kP12 and 8 of envelope,
// which is 6 plus the 2 of "d1". A 64-byte key adds its full size, and a longer p11 adds one byte
// per character.
int32_t fill_golden_monitor(uint8_t* msg, uint32_t size, int16_t cmd = 201,
                            const void* key = nullptr, const char* p11 = "hi")
{
    return nmsg_udp_fill_monitor_msg(msg, size, "d1", nullptr, 2, 0, key, 1, 2, 3, 1, 4, cmd, "MON",
                                     "P5", 6, 7, 8, 9, "P10", p11, 3, kP12, 0x55);
}

/* Everything the monitor reader hands back. */
struct MonitorOut {
    // The starting values differ from what the tests expect, so an output the reader leaves alone
    // shows up as a failure.
    char data1[8] = "?", data2[8] = "?";
    uint16_t len1 = 99, len2 = 99, p7 = 99, p9 = 99, p12_offset = 99;
    uint8_t key[64] = {};
    int64_t p1 = -9, p3 = -9, p8 = -9;
    int32_t p2 = -9, env_value = -9, value = -9, p4 = -9, p6 = -9;
    int16_t cmd = -9;
    char name[17] = "?", p5[17] = "?", p10[65] = "?", p11[8] = "?";
    uint32_t len_p12 = 99;
    uint8_t p12[3] = {};
    // Capacities count the closing zero, so 8 takes at most seven characters. Tests lower them to
    // force a refusal.
    uint32_t p11_cap = 8, data_cap = 8;

    int32_t get(const uint8_t* m, uint32_t n)
    {
        return nmsg_udp_get_monitor_msg(m, n, data1, data_cap, data2, data_cap, &len1, &len2, key,
                                        &p1, &p2, &p3, &env_value, &value, &p4, &cmd, name, p5,
                                        &p6, &p7, &p8, &p9, p10, p11, p11_cap, &len_p12,
                                        &p12_offset, p12, 3);
    }
};

TEST(WatcherMsgMonitor, SealedAsTheGoldenAndReadBack)
{
    Bytes buf = canvas(400);
    ASSERT_EQ(fill_golden_monitor(buf.data(), (uint32_t)buf.size()), 205);
    const Bytes plain = golden("monitor");
    Bytes sealed = plain;
    // Opening alone would accept a wrong seal that the library both makes and undoes; comparing
    // with a seal made by hand does not.
    seal_by_hand(sealed);
    EXPECT_EQ(head(buf, 205), sealed);
    EXPECT_EQ(buf[205], 0xEE);

    ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), 205), 0);
    Bytes opened = head(buf, 205);
    MonitorOut out;
    ASSERT_EQ(out.get(opened.data(), 205), 0);
    EXPECT_STREQ(out.data1, "d1");
    EXPECT_STREQ(out.data2, "");
    EXPECT_EQ(out.len1, 2);
    EXPECT_EQ(out.len2, 0);
    // One unwritten output breaks the sum: with p1 still at -9 it would give 2 instead of 12.
    EXPECT_EQ(out.p1 + out.p3 + out.p8, 1 + 3 + 8);
    EXPECT_EQ(out.p2 + out.p4 + out.p6 + out.p7 + out.p9, 2 + 4 + 6 + 7 + 9);
    EXPECT_EQ(out.env_value, 0x55);
    EXPECT_EQ(out.value, 1);
    EXPECT_EQ(out.cmd, 201);
    EXPECT_STREQ(out.name, "MON");
    EXPECT_STREQ(out.p5, "P5");
    EXPECT_STREQ(out.p10, "P10");
    EXPECT_STREQ(out.p11, "hi");
    EXPECT_EQ(out.len_p12, 3u);
    // The 192 fixed bytes and the 2 of "hi" put p12 at 194, counted from the start of the message.
    EXPECT_EQ(out.p12_offset, 194);
    EXPECT_EQ(memcmp(out.p12, kP12, 3), 0);

    expect_msg_prefixes_refused(opened, [](const uint8_t* m, uint32_t n) {
        MonitorOut o;
        return o.get(m, n);
    });
}

TEST(WatcherMsgMonitor, LengthsAndTheStartupForm)
{
    uint8_t key[64];
    memset(key, 0x6B, sizeof key);
    Bytes buf = canvas(400);
    // With no text, data or key, 192 fixed bytes and a 6-byte envelope remain: 198. The key in the
    // next call adds 64, giving 262, and the empty p11 there counts the same as null.
    EXPECT_EQ(nmsg_udp_fill_monitor_msg(buf.data(), (uint32_t)buf.size(), nullptr, nullptr, 0, 0,
                                        nullptr, 0, 0, 0, 0, 0, 201, nullptr, nullptr, 0, 0, 0, 0,
                                        nullptr, nullptr, 0, nullptr, 0),
              198);
    EXPECT_EQ(nmsg_udp_fill_monitor_msg(buf.data(), (uint32_t)buf.size(), nullptr, nullptr, 0, 0,
                                        key, 0, 0, 0, 0, 0, 201, nullptr, nullptr, 0, 0, 0, 0,
                                        nullptr, "", 0, nullptr, 0),
              262);

    // The same input goes out under two commands. Under 212 the writer sets the version at byte 33
    // to 0x04000004 and puts the process id into p8 in place of the 8 passed in; under 201 the
    // version stays 0 and p8 is kept.
    for (int16_t cmd : {(int16_t)201, (int16_t)212}) {
        Bytes m = canvas(400);
        const int32_t len = fill_golden_monitor(m.data(), (uint32_t)m.size(), cmd, key);
        ASSERT_EQ(len, 205 + 64);
        ASSERT_EQ(nmsg_udp_unenvelope(m.data(), (uint32_t)len), 0);
        const uint32_t version = get_le32(m, 33);
        // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        const int64_t p8 = (int64_t)get_le32(m, 82) | (int64_t)get_le32(m, 86) << 32;
        if (cmd == 212) {
            EXPECT_EQ(version, 0x04000004u);
            EXPECT_EQ(p8, (int64_t)getpid());
        } else {
            EXPECT_EQ(version, 0u);
            EXPECT_EQ(p8, 8);
        }
        MonitorOut out;
        ASSERT_EQ(out.get(m.data(), (uint32_t)len), 0);
        EXPECT_EQ(memcmp(out.key, key, 64), 0);
    }
}

TEST(WatcherMsgMonitor, LimitsBothWays)
{
    /* A text that would take the sealed message past 65,535 bytes (the
       envelope carries "d1": 8 bytes). */
    const std::string big(65535 - 192 - 8 - 3 + 1, 'b');
    // The buffer is larger than the limit, so the refusal comes from the message size and not from
    // the room. Its fill also shows that the refused call wrote nothing.
    std::vector<uint8_t> buf(70000, 0xEE);
    EXPECT_EQ(fill_golden_monitor(buf.data(), (uint32_t)buf.size(), 201, nullptr, big.c_str()), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(70000, 0xEE));
    const std::string fits(big.size() - 1, 'b');
    EXPECT_EQ(fill_golden_monitor(buf.data(), (uint32_t)buf.size(), 201, nullptr, fits.c_str()),
              65535);

    Bytes m = canvas(400);
    ASSERT_EQ(fill_golden_monitor(m.data(), (uint32_t)m.size()), 205);
    ASSERT_EQ(nmsg_udp_unenvelope(m.data(), 205), 0);
    Bytes opened = head(m, 205);
    {
        MonitorOut out;
        // "hi" needs three bytes with its closing zero. p1 still at -9 afterwards shows that the
        // refusal came before that output was written.
        out.p11_cap = 2;
        EXPECT_EQ(out.get(opened.data(), 205), NMSG_INVALID_MSG);
        EXPECT_EQ(out.p1, -9);
    }
    {
        MonitorOut out;
        out.data_cap = 2;
        EXPECT_EQ(out.get(opened.data(), 205), NMSG_INVALID_MSG);
    }
    /* A key length of 65, its bytes there, is refused. */
    Bytes keyed = opened;
    // The envelope begins at 197, right behind p12, with a two-byte key length; the key bytes
    // start at 199.
    keyed[197] = 65;
    keyed.insert(keyed.begin() + 199, 65, 0x4B);
    put_le32(keyed, 0, (uint32_t)keyed.size());
    MonitorOut out;
    EXPECT_EQ(out.get(keyed.data(), (uint32_t)keyed.size()), NMSG_INVALID_MSG);
    // Dropping one key byte leaves 64, and the message is accepted at 269 bytes, so the key length
    // alone caused the refusal.
    keyed[197] = 64;
    keyed.erase(keyed.begin() + 199);
    put_le32(keyed, 0, (uint32_t)keyed.size());
    EXPECT_EQ(out.get(keyed.data(), (uint32_t)keyed.size()), 0);
}

TEST(WatcherMsgMonitor, TravelsOverLoopbackUdp)
{
    const int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(rx, (sockaddr*)&addr, sizeof addr), 0);
    socklen_t alen = sizeof addr;
    // Binding to port 0 lets the system pick a free port; getsockname reads it back into addr,
    // which then serves as the address to send to.
    ASSERT_EQ(getsockname(rx, (sockaddr*)&addr, &alen), 0);

    uint8_t key[64];
    for (int i = 0; i < 64; ++i)
        key[i] = (uint8_t)(0xC0 + i);
    Bytes msg = canvas(600);
    const int32_t len = nmsg_udp_fill_monitor_msg(
        msg.data(), (uint32_t)msg.size(), "first item", "second", 10, 6, key, 11, 12, 13, 14, 15,
        DW2_MON_STARTUP2, "MONITOR", "GROUP_A", 16, 17, 18, 19, "10.0.0.1:5236",
        "[GRP]\nMON_DW_IP = x\n", 3, kP12, 20);
    ASSERT_GT(len, 0);
    ASSERT_EQ(sendto(tx, msg.data(), (size_t)len, 0, (sockaddr*)&addr, sizeof addr), len);

    pollfd pfd{rx, POLLIN, 0};
    // Waiting here bounds the test: recv on its own would block for good if the datagram never
    // came.
    ASSERT_EQ(poll(&pfd, 1, 5000), 1) << "no datagram within 5 s";
    Bytes got(2048);
    const ssize_t n = recv(rx, got.data(), got.size(), 0);
    close(rx);
    close(tx);
    ASSERT_EQ(n, len);
    got.resize((size_t)n);
    ASSERT_EQ(nmsg_udp_unenvelope(got.data(), (uint32_t)n), 0);
    MonitorOut out;
    // "first item" needs 11 bytes and the group text 21, more than the 8-byte fields of
    // MonitorOut, so the reader is called directly with larger buffers.
    char data1[16], p11[64];
    ASSERT_EQ(nmsg_udp_get_monitor_msg(got.data(), (uint32_t)n, data1, 16, out.data2, 8,
                                       &out.len1, &out.len2, out.key, &out.p1, &out.p2, &out.p3,
                                       &out.env_value, &out.value, &out.p4, &out.cmd, out.name,
                                       out.p5, &out.p6, &out.p7, &out.p8, &out.p9, out.p10, p11,
                                       64, &out.len_p12, &out.p12_offset, out.p12, 3),
              0);
    EXPECT_STREQ(data1, "first item");
    EXPECT_STREQ(out.data2, "second");
    EXPECT_EQ(memcmp(out.key, key, 64), 0);
    EXPECT_EQ(out.cmd, DW2_MON_STARTUP2);
    EXPECT_EQ(out.p8, (int64_t)getpid());
    EXPECT_STREQ(out.p10, "10.0.0.1:5236");
    EXPECT_STREQ(p11, "[GRP]\nMON_DW_IP = x\n");
    EXPECT_EQ(out.env_value, 20);
}

TEST(WatcherMsgMonitor, ConfirmationIsFixedAndUnsealed)
{
    Bytes buf = canvas(200);
    ASSERT_EQ(
        nmsg_udp_fill_monitor_confirm_msg(buf.data(), (uint32_t)buf.size(), 1, 46, "C", "OK", 2),
        128);
    EXPECT_EQ(head(buf, 128), golden("monitor_confirm"));
    EXPECT_EQ(buf[128], 0xEE);
    // The length goes in after the comparison, so the golden shows the message as the writer
    // leaves it.
    nmsg_udp_set_len(buf.data(), 128);
    int32_t value, env_value, p2;
    int16_t cmd;
    char name[17], text[17];
    ASSERT_EQ(nmsg_udp_get_monitor_confirm_msg(buf.data(), 128, nullptr, &value, &cmd, name,
                                               &env_value, text, &p2),
              0);
    EXPECT_EQ(value * 100 + p2, 102);
    EXPECT_EQ(cmd, 46);
    EXPECT_STREQ(name, "C");
    EXPECT_STREQ(text, "OK");
    EXPECT_EQ(env_value, 0);
    Bytes m = golden("monitor_confirm");
    put_le32(m, 0, 128);
    expect_msg_prefixes_refused(head(m, 84), [](const uint8_t* b, uint32_t n) {
        char t[17];
        return nmsg_udp_get_monitor_confirm_msg(b, n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                t, nullptr);
    });
}

TEST(WatcherMsgGroupMonitor, SealedAsTheGoldenAndReadBack)
{
    Bytes buf = canvas(300);
    // The name literal spans 16 bytes with its closing zero, as wide as the field at bytes 70 to
    // 85. The total is 138 plus the 4 of "text".
    ASSERT_EQ(nmsg_udp_fill_gmon_msg(buf.data(), (uint32_t)buf.size(), 218, 3, 1, 5, 0,
                                     "GRP\0\0\0\0\0\0\0\0\0\0\0\0", "text", 4),
              142);
    Bytes sealed = golden("gmon");
    seal_by_hand(sealed);
    EXPECT_EQ(head(buf, 142), sealed);
    ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), 142), 0);
    const Bytes opened = head(buf, 142);

    int32_t value, p1, f1, f2;
    uint32_t len = 0;
    char p4[17], text[5];
    // The answer is the end of the text, 6 bytes short of the whole, so the envelope is not
    // counted.
    ASSERT_EQ(nmsg_udp_get_gmon_msg(opened.data(), 142, &value, &p1, &f1, &f2, p4, text, 5, &len),
              136);
    // The digits are value 3, p1 1, f1 1 and f2 0; the 5 passed for f1 comes back as 1.
    EXPECT_EQ(value * 1000 + p1 * 100 + f1 * 10 + f2, 3110);
    EXPECT_STREQ(p4, "GRP");
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(len, 4u);
    /* Without the length output the text is skipped. */
    text[0] = '?';
    // Reading stops at 128, before the four-byte text length, so text keeps its mark.
    EXPECT_EQ(nmsg_udp_get_gmon_msg(opened.data(), 142, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, text, 5, nullptr),
              128);
    EXPECT_EQ(text[0], '?');
    EXPECT_EQ(nmsg_udp_get_gmon_msg(opened.data(), 142, &value, &p1, &f1, &f2, p4, text, 4, &len),
              NMSG_INVALID_MSG);
    expect_msg_prefixes_refused(head(opened, 136), [](const uint8_t* b, uint32_t n) {
        char t[5];
        uint32_t l;
        return nmsg_udp_get_gmon_msg(b, n, nullptr, nullptr, nullptr, nullptr, nullptr, t, 5, &l);
    });
}

TEST(WatcherMsgGroupMonitor, LengthWithoutTextIsNotCarried)
{
    Bytes buf = canvas(300);
    // With no text the given length of 10 is dropped: the message has 138 bytes and holds 0 in the
    // length field at 128.
    ASSERT_EQ(nmsg_udp_fill_gmon_msg(buf.data(), (uint32_t)buf.size(), 218, 3, 1, -4, 1, nullptr,
                                     nullptr, 10),
              138);
    ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), 138), 0);
    EXPECT_EQ(get_le32(buf, 128), 0u);
    EXPECT_EQ(Bytes(buf.begin() + 70, buf.begin() + 86), Bytes(16, 0));
    EXPECT_EQ(buf[68], 1);
    EXPECT_EQ(buf[69], 1);
    EXPECT_EQ(get_le32(buf, 27), 0xFFFFFFFFu);
    // An empty text is treated like a missing one, so the 10 is dropped again.
    EXPECT_EQ(
        nmsg_udp_fill_gmon_msg(buf.data(), (uint32_t)buf.size(), 218, 3, 1, 0, 0, nullptr, "", 10),
        138);
    uint32_t len = 99;
    char text[4];
    ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), 138), 0);
    EXPECT_EQ(nmsg_udp_get_gmon_msg(buf.data(), 138, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    text, 4, &len),
              132);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(text, "");
}

}  // namespace
