/* The message header against its golden bytes, the sealing envelope (the
   golden sealed by hand, every single-byte change caught, the lengths it
   adds, what it refuses) and the command names. */
#include "test_watcher_msg_support.h"

namespace {

using namespace wm_test;

// Every byte is different, so the comparison with the golden would show a key that is shifted, cut
// or partly repeated.
const uint8_t kKey[64] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                          33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                          49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};

TEST(WatcherMsgHeader, FillMatchesGoldenAndReadsBack)
{
    Bytes buf = canvas(64);
    EXPECT_EQ(nmsg_udp_fill_msg_header(buf.data(), (uint32_t)buf.size(), 212, 0x01020304,
                                       "ABCDEFGHIJKLMNOPQRST"),
              64);
    EXPECT_EQ(buf, golden("hdr_fill"));

    // The reader holds the message's own length against the bytes received, so the length is set
    // before the header is read back.
    nmsg_udp_set_len(buf.data(), 64);
    EXPECT_EQ(nmsg_udp_get_len(buf.data()), 64u);
    int16_t cmd = 0;
    int32_t value = 0, env_value = -1;
    uint16_t env_offset = 1;
    char name[17];
    // Filled without a terminator, so the string comparison passes only if the reader writes one
    // after the 16 characters.
    memset(name, 'x', sizeof name);
    ASSERT_EQ(nmsg_udp_get_msg_header(buf.data(), 64, &cmd, &value, name, &env_value,
                                      &env_offset),
              0);
    EXPECT_EQ(cmd, 212);
    EXPECT_EQ(value, 0x01020304);
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(env_value, 0);
    EXPECT_EQ(env_offset, 0);
}

TEST(WatcherMsgHeader, AbsentNameLeavesZeros)
{
    Bytes buf = canvas(64);
    nmsg_udp_fill_msg_header(buf.data(), (uint32_t)buf.size(), -3, -1, nullptr);
    EXPECT_EQ(Bytes(buf.begin() + 11, buf.begin() + 27), Bytes(16, 0));
    // As a 16-bit command -3 is 0xFFFD, stored low byte first at 5 and 6.
    EXPECT_EQ(buf[5], 0xFD);
    EXPECT_EQ(buf[6], 0xFF);
}

TEST(WatcherMsgHeader, ReaderNeedsTheWholeHeaderWithinWhatArrived)
{
    Bytes whole = golden("hdr_fill");
    put_le32(whole, 0, 64);
    expect_msg_prefixes_refused(whole, [](const uint8_t* m, uint32_t n) {
        return nmsg_udp_get_msg_header(m, n, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    /* msg_len beyond the bytes received. */
    put_le32(whole, 0, 65);
    EXPECT_EQ(nmsg_udp_get_msg_header(whole.data(), 64, nullptr, nullptr, nullptr, nullptr,
                                      nullptr),
              NMSG_INVALID_MSG);
}

TEST(WatcherMsgEnvelope, SealsAsTheGoldenSealedByHandAndOpensBack)
{
    Bytes buf = canvas(137);
    nmsg_udp_fill_msg_header(buf.data(), (uint32_t)buf.size(), 218, 5, "G1");
    // After the 64 bytes in front come the key, "xyz" and the absent item, each behind a 2-byte
    // length: 64 + 66 + 5 + 2 = 137.
    EXPECT_EQ(
        nmsg_udp_envelope(buf.data(), (uint32_t)buf.size(), 64, 9, "xyz", nullptr, 3, 0, kKey),
        137u);
    const Bytes plain = golden("sealed_key");
    Bytes sealed = plain;
    seal_by_hand(sealed);
    EXPECT_EQ(buf, sealed);
    EXPECT_EQ(nmsg_udp_unenvelope(buf.data(), 137), 0);
    Bytes opened = plain;
    // Opening restores the bytes from 5 on but leaves the check byte at 4 as sealing set it, so
    // that byte is taken from the sealed form.
    opened[4] = sealed[4];
    EXPECT_EQ(buf, opened);
}

TEST(WatcherMsgEnvelope, AddsItsSectionLength)
{
    // The three 2-byte lengths are written in each case, 6 bytes in all; a key adds 64 and the
    // items their own lengths, as in 6 + 64 + 4 + 2 = 76.
    struct Case {
        const void* key;
        const char* d1;
        const char* d2;
        uint16_t l1, l2;
        uint32_t added;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0, 0, 6},
        {kKey, nullptr, nullptr, 0, 0, 70},
        {kKey, "abcd", "xy", 4, 2, 76},
        /* An absent item is written with length 0 whatever length comes with it. */
        {nullptr, nullptr, "xy", 9, 2, 8},
    };
    for (const Case& c : cases) {
        Bytes buf = canvas(200);
        nmsg_udp_fill_msg_header(buf.data(), (uint32_t)buf.size(), 1, 2, "N");
        const uint32_t len = nmsg_udp_envelope(buf.data(), (uint32_t)buf.size(), 100, 3, c.d1, c.d2,
                                               c.l1, c.l2, c.key);
        EXPECT_EQ(len, 100 + c.added);
        EXPECT_EQ(get_le32(buf, 0), len);
        // Opening has to come first: the envelope offset at 31 and the key length at 100 are
        // sealed with the rest, and their plain values can be read only afterwards.
        ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), len), 0);
        EXPECT_EQ(buf[31] | buf[32] << 8, 100);
        EXPECT_EQ(buf[100] | buf[101] << 8, c.key != nullptr ? 64 : 0);
    }
}

TEST(WatcherMsgEnvelope, EverySingleChangedByteIsCaught)
{
    Bytes buf = canvas(137);
    nmsg_udp_fill_msg_header(buf.data(), (uint32_t)buf.size(), 218, 5, "G1");
    const uint32_t len =
        nmsg_udp_envelope(buf.data(), (uint32_t)buf.size(), 64, 9, "xyz", nullptr, 3, 0, kKey);
    // The loop starts at 5, where the bytes covered by the check begin; 0 to 3 hold the length and
    // 4 the check itself. Opening works in place, so each trial takes a fresh copy.
    for (uint32_t at = 5; at < len; ++at) {
        for (uint8_t delta : {1, 0x80, 0xFF}) {
            Bytes copy = buf;
            copy[at] = (uint8_t)(copy[at] + delta);
            EXPECT_EQ(nmsg_udp_unenvelope(copy.data(), len), -1) << "byte " << at;
        }
    }
}

TEST(WatcherMsgEnvelope, LengthBelowFiveIsRefusedUnread)
{
    for (uint32_t len = 0; len < 5; ++len) {
        // The check byte sits at 4, so fewer than 5 bytes cannot hold it. Buffers of the exact
        // size let a memory checker notice a read past the end.
        Bytes exact(len, 0x11);
        EXPECT_EQ(nmsg_udp_unenvelope(exact.data(), len), -1) << len;
        EXPECT_EQ(exact, Bytes(len, 0x11));
    }
    EXPECT_EQ(nmsg_udp_unenvelope(nullptr, 0), -1);
}

TEST(WatcherMsgEnvelope, ZeroSumLeavesCheckZeroAndBytesPlain)
{
    /* Bytes 5 on: cmd 0x10, env_offset 0x40, the lengths 0, 1, 0 and one
       data byte that brings the sum to 0 mod 256. */
    const uint8_t balance = (uint8_t)(256 - 0x10 - 0x40 - 1);
    Bytes buf = canvas(80);
    // The value is 0 and the name absent, so the header adds only the command and the offset to
    // the sum: 16 + 64 + 1 + 175 = 256.
    nmsg_udp_fill_msg_header(buf.data(), (uint32_t)buf.size(), 0x10, 0, nullptr);
    ASSERT_EQ(nmsg_udp_envelope(buf.data(), (uint32_t)buf.size(), 64, 0, &balance, nullptr, 1, 0,
                                nullptr),
              71u);
    Bytes plain(71, 0);
    plain[0] = 71;
    plain[5] = 0x10;
    plain[31] = 0x40;
    plain[66] = 1;
    plain[68] = balance;
    EXPECT_EQ(head(buf, 71), plain);
    EXPECT_EQ(nmsg_udp_unenvelope(buf.data(), 71), 0);
    EXPECT_EQ(head(buf, 71), plain);
}

TEST(WatcherMsgEnvelope, RefusesWhatItsSixteenBitFieldsCannotHold)
{
    std::vector<uint8_t> big(70000, 0xEE);
    static uint8_t data[0xFFFF];
    /* 65,529 + 6 = 65,535 still fits; one more byte does not. */
    EXPECT_EQ(nmsg_udp_envelope(big.data(), (uint32_t)big.size(), 65529, 0, nullptr, nullptr, 0, 0,
                                nullptr),
              65535u);
    std::fill(big.begin(), big.end(), 0xEE);
    EXPECT_EQ(nmsg_udp_envelope(big.data(), (uint32_t)big.size(), 65530, 0, nullptr, nullptr, 0, 0,
                                nullptr),
              0u);
    // The 64 + 6 + 65535 + 1 = 65606 bytes would fit in the 70000 given; it is the total that
    // passes 65535, although each item length is valid alone.
    EXPECT_EQ(
        nmsg_udp_envelope(big.data(), (uint32_t)big.size(), 64, 0, data, data, 0xFFFF, 1, nullptr),
        0u);
    // An envelope at 63 would begin inside the 64-byte header.
    EXPECT_EQ(
        nmsg_udp_envelope(big.data(), (uint32_t)big.size(), 63, 0, nullptr, nullptr, 0, 0, nullptr),
        0u);
    EXPECT_EQ(big, std::vector<uint8_t>(70000, 0xEE));
}

TEST(WatcherMsgCommands, NamesOfTheCodes)
{
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {0, "DW_DEF"},          {1, "DW_SQL_EXEC"},         {14, "DW_CLEAR"},
        {49, "DWM_CRASH_RECV_RES_CONFIRM"},                 {73, "DW_CHG_MPPCTL_UPDATE_STAT"},
        {105, "MDW_CHECK"},     {200, "DW2_TCP_STARTUP"},   {212, "DW2_MON_STARTUP2"},
        {220, "SET_CSS_AUTO_FLAG"},                         {224, "DW2_CHG_MON_EXEC_STATUS"},
        {225, "DW2_CHECK_SUSPEND"},                         {241, "DW2_RECOVERY"},
        {2, "UNKNOWN"},         {7, "UNKNOWN"},             {15, "UNKNOWN"},
        {242, "UNKNOWN"},       {-1, "UNKNOWN"},            {65536 + 1, "UNKNOWN"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(nmsg_udp_get_cmd_str(c.code), c.name) << c.code;
    int named = 0;
    // The sweep fixes the number of named codes at 50, so adding a name means raising this figure.
    // It runs past 65536 so that a lookup that dropped the upper bits would count low codes twice.
    for (int32_t code = -300; code < 70000; ++code)
        named += strcmp(nmsg_udp_get_cmd_str(code), "UNKNOWN") != 0;
    EXPECT_EQ(named, 50);
}

}  // namespace
