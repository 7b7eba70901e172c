/* Instance information and broadcasts: the old and new server information,
   the short and long broadcasts (the long one read up to its envelope
   offset with the defaults of a shorter sender), the public-key and the
   log-information messages, against their goldens, cut short, and past
   their limits. */
#include "test_watcher_msg_support.h"

namespace {

using namespace wm_test;

TEST(WatcherMsgSvrInfo, OldFormReadsEveryItem)
{
    const Bytes m = golden("svr_info_old");
    int16_t cmd;
    int32_t value, p10, p12, p15;
    int64_t p1, p2, p3, p4, p5, p6;
    uint8_t p7, p8, p9, p11, p13;
    char name[17], p14[17], p16[17];
    // The length is 64 + 6 * 8 + 3 + 4 + 1 + 4 + 1 + 16 + 4 + 16 = 161: both texts take a fixed 16
    // bytes with no length in front.
    ASSERT_EQ(nmsg_udp_get_svr_info(m.data(), (uint32_t)m.size(), &cmd, &value, name, &p1, &p2,
                                    &p3, &p4, &p5, &p6, &p7, &p8, &p9, &p10, &p11, &p12, &p13,
                                    p14, &p15, p16),
              161);
    EXPECT_EQ(cmd, 48);
    EXPECT_EQ(value, 1);
    EXPECT_STREQ(name, "INST1");
    const int64_t wide[] = {p1, p2, p3, p4, p5, p6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(wide[i], i + 1);
    EXPECT_EQ(p7, 7);
    EXPECT_EQ(p8, 8);
    EXPECT_EQ(p9, 9);
    EXPECT_EQ(p10, 10);
    EXPECT_EQ(p11, 11);
    EXPECT_EQ(p12, 12);
    EXPECT_EQ(p13, 13);
    EXPECT_STREQ(p14, "P14");
    EXPECT_EQ(p15, 15);
    // Sixteen characters fill the field with no terminator behind them, so the reader has to add
    // its own in the 17th place; "P14" covers the shorter case.
    EXPECT_STREQ(p16, "SIXTEEN_SIXTEEN!");
    expect_msg_prefixes_refused(m, [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_svr_info(b, n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
    });
}

TEST(WatcherMsgSvrInfo, NewFormMatchesGoldenAndReadsBack)
{
    const std::string text(70, 'a');
    Bytes buf = canvas(600);
    // The message is 512 bytes long whatever the text. The 70 characters passed are cut to the 64
    // of their field, which the read below confirms.
    ASSERT_EQ(nmsg_udp_fill_svr_info_new(buf.data(), (uint32_t)buf.size(), 48, 2, "N",
                                         0x1122334455667788, 2, 3, 4, 5, 6, 7, 8, -1, 10, 11, 12,
                                         13, text.c_str(), 0xFE),
              512);
    EXPECT_EQ(head(buf, 512), golden("svr_info_new"));
    EXPECT_EQ(buf[512], 0xEE);

    int16_t cmd;
    int32_t value, p9, p13;
    int64_t p1, p2, p3, p4, p5;
    uint8_t p6, p7, p8, p10, p11, p12;
    uint32_t p15;
    char name[17], p14[65];
    ASSERT_EQ(nmsg_udp_get_svr_info_new(buf.data(), 512, &cmd, &value, name, &p1, &p2, &p3, &p4,
                                        &p5, &p6, &p7, &p8, &p9, &p10, &p11, &p12, &p13, p14,
                                        &p15),
              512);
    EXPECT_EQ(p1, 0x1122334455667788);
    EXPECT_EQ(p2 + p3 + p4 + p5, 2 + 3 + 4 + 5);
    EXPECT_EQ(p4, 4);
    EXPECT_EQ(p6 * 100 + p7 * 10 + p8, 678);
    EXPECT_EQ(p9, -1);
    EXPECT_EQ(p10 * 100 + p11 * 10 + p12, 1000 + 110 + 12);
    EXPECT_EQ(p13, 13);
    EXPECT_EQ(std::string(p14), std::string(64, 'a'));
    EXPECT_EQ(p15, 0xFEu);

    /* Absent text: 64 zero bytes that read back empty. */
    Bytes absent = canvas(600);
    nmsg_udp_fill_svr_info_new(absent.data(), (uint32_t)absent.size(), 48, 2, nullptr, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0);
    // The canvas holds 0xEE in the text field at 188 to 251, so these zeros must come from the
    // filler.
    EXPECT_EQ(Bytes(absent.begin() + 188, absent.begin() + 252), Bytes(64, 0));
    // The caller states 600 bytes received for a message of 512: extra bytes behind it are
    // allowed, and the answer is the message's own length. Outputs passed as null are skipped.
    ASSERT_EQ(nmsg_udp_get_svr_info_new(absent.data(), 600, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        p14, nullptr),
              512);
    EXPECT_STREQ(p14, "");
    expect_msg_prefixes_refused(golden("svr_info_new"), [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_svr_info_new(b, n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
    });
}

TEST(WatcherMsgBroadcast, ShortFormTakesValueBeforeCommand)
{
    Bytes buf = canvas(80);
    // Here 256 is the value and 47 the command, the reverse of the order in
    // nmsg_udp_fill_msg_header. Both are integers, so exchanging them would still compile.
    EXPECT_EQ(nmsg_upd_fill_svr_bro_msg(buf.data(), (uint32_t)buf.size(), 256, 47, "B", 7, 0xBEEF),
              70);
    EXPECT_EQ(head(buf, 70), golden("svr_bro"));
}

/* The values of svr2_bro.hex, as the fill takes them. */
struct LongBro {
    int32_t p13[1] = {0x0D0C0B0A};
    // Only the low byte of p15 travels, so 0x1FF reads back as 0xFF.
    int32_t p15[1] = {0x1FF};
    int64_t p16[1] = {16};
    int32_t p17[1] = {17};
    int64_t p18[1] = {18};
    // This text and the next travel as fixed fields of 24 and 64 bytes, so their sources are
    // arrays of that full width, padded with zeros.
    char f24[24] = "REMOTE";
    char f64[64] = "PATH";
    // This points into the object itself, as p20 does: a copied LongBro would still refer to the
    // texts of the one it was copied from.
    const char* p19[1] = {f24};
    const char* p20[1] = {f64};
    const char* p21[1] = {"ab"};
    uint16_t p22[1] = {22};

    // The count n belongs to p13 and m to p15 up to p22. Each array here holds one element, so
    // neither count may exceed 1.
    int32_t fill(uint8_t* msg, uint32_t size, uint16_t n = 1, uint16_t m = 1,
                 const char* const* texts = nullptr)
    {
        return nmsg_upd_fill_svr2_bro_msg(msg, size, 3, 47, "BRO", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                          11, n, p13, m, p15, p16, p17, p18, p19, p20,
                                          texts != nullptr ? texts : p21, p22, 23);
    }
};

/* What the long broadcast's reader stored; fields start as markers. */
struct LongBroOut {
    int32_t value = -7, p1 = -7, p4 = -7, p8 = -7, p23 = -7;
    int16_t cmd = -7;
    char name[17] = "?";
    uint16_t p2 = 7, p3 = 7, p5 = 7, p6 = 7, p7 = 7, p9 = 7, p10 = 7, p11 = 7, p12 = 7, p14 = 7;
    std::vector<int32_t> p13, p15, p17;
    std::vector<int64_t> p16, p18;
    std::vector<uint16_t> p22;
    std::vector<std::array<char, 25>> p19;
    std::vector<std::array<char, 65>> p20;
    std::vector<std::array<char, 129>> p21;
    // The capacities stated for p13 and p21 are kept apart from the vectors, so a test can state 0
    // while the storage stays in place.
    uint32_t cap13, cap21;

    explicit LongBroOut(size_t n = 1, size_t m = 1)
        : p13(n, -7), p15(m, -7), p17(m, -7), p16(m, -7), p18(m, -7), p22(m, 7), p19(m),
          p20(m), p21(m), cap13((uint32_t)n), cap21((uint32_t)m)
    {
    }
    int32_t get(const uint8_t* msg, uint32_t received)
    {
        // The casts present the vectors of std::array as rows of a C array, which relies on each
        // std::array of N characters taking exactly N bytes.
        return nmsg_upd_get_svr2_bro_msg(
            msg, received, &value, &cmd, name, &p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8, &p9, &p10,
            &p11, &p12, p13.data(), cap13, &p14, p15.data(), (uint32_t)p15.size(),
            p16.data(), (uint32_t)p16.size(), p17.data(), (uint32_t)p17.size(), p18.data(),
            (uint32_t)p18.size(), (char(*)[25])p19.data(), (uint32_t)p19.size(),
            (char(*)[65])p20.data(), (uint32_t)p20.size(), (char(*)[129])p21.data(), cap21,
            p22.data(), (uint32_t)p22.size(), &p23);
    }
};

/* The golden, its envelope offset set to end (as sealing would). */
Bytes bro_with_end(uint16_t end)
{
    // Only the offset at 31 and 32 changes, low byte first. The message keeps its full length, so
    // the reader can be shown a body that ends earlier than the bytes that arrived.
    Bytes m = golden("svr2_bro");
    m[31] = (uint8_t)end;
    m[32] = (uint8_t)(end >> 8);
    return m;
}

TEST(WatcherMsgBroadcast, LongFormMatchesGoldenAndReadsBackSealed)
{
    LongBro in;
    Bytes buf = canvas(300);
    ASSERT_EQ(in.fill(buf.data(), (uint32_t)buf.size()), 219);
    EXPECT_EQ(head(buf, 219), golden("svr2_bro"));

    // The reader goes by the envelope offset, and sealing is what writes 219 there; the three
    // empty lengths add 6 and make 225.
    ASSERT_EQ(nmsg_udp_envelope(buf.data(), (uint32_t)buf.size(), 219, 0, nullptr, nullptr, 0, 0,
                                nullptr),
              225u);
    ASSERT_EQ(nmsg_udp_unenvelope(buf.data(), 225), 0);
    Bytes sealed = head(buf, 225);
    LongBroOut out;
    ASSERT_EQ(out.get(sealed.data(), 225), 0);
    EXPECT_EQ(out.value, 3);
    EXPECT_EQ(out.cmd, 47);
    EXPECT_STREQ(out.name, "BRO");
    EXPECT_EQ(out.p1 + out.p4 + out.p8, 1 + 4 + 8);
    EXPECT_EQ(out.p2 + out.p3 + out.p5 + out.p6 + out.p7, 2 + 3 + 5 + 6 + 7);
    EXPECT_EQ(out.p9 + out.p10 + out.p11, 9 + 10 + 11);
    EXPECT_EQ(out.p12, 1);
    EXPECT_EQ(out.p13[0], 0x0D0C0B0A);
    EXPECT_EQ(out.p14, 1);
    EXPECT_EQ(out.p15[0], 0xFF);
    EXPECT_EQ(out.p16[0], 16);
    EXPECT_EQ(out.p17[0], 17);
    EXPECT_EQ(out.p18[0], 18);
    EXPECT_STREQ(out.p19[0].data(), "REMOTE");
    EXPECT_STREQ(out.p20[0].data(), "PATH");
    EXPECT_STREQ(out.p21[0].data(), "ab");
    EXPECT_EQ(out.p22[0], 22);
    EXPECT_EQ(out.p23, 23);
}

TEST(WatcherMsgBroadcast, LongFormLengths)
{
    LongBro in;
    Bytes buf = canvas(300);
    // Without entries the message has 94 bytes up to and including n, 2 for m and 4 for p23.
    EXPECT_EQ(in.fill(buf.data(), (uint32_t)buf.size(), 0, 0), 100);
    // Of an entry's 111 bytes, 1 + 8 + 4 + 8 are p15 to p18, 24 + 64 the two fixed texts and 2 the
    // length of the absent one. The 2 bytes of p22 are counted apart, after the text.
    const char* absent[1] = {nullptr};
    /* One entry with an absent text takes 111 bytes. */
    EXPECT_EQ(in.fill(buf.data(), (uint32_t)buf.size(), 0, 1, absent), 94 + 2 + 111 + 2 + 4);
}

TEST(WatcherMsgBroadcast, ShorterSendersGetTheirDefaults)
{
    /* E: the envelope offset, where the sender's body ended. */
    {
        LongBroOut out;
        // The items up to p7 end at 64 + 4 + 2 + 2 + 4 + 2 + 2 + 2 = 82. The next four get 65535
        // and the rest keep their markers, although their bytes did arrive: the offset alone ends
        // the body.
        ASSERT_EQ(out.get(bro_with_end(82).data(), 219), 0);
        EXPECT_EQ(out.p7, 7);
        EXPECT_EQ(out.p8, 65535);
        EXPECT_EQ(out.p9 & out.p10 & out.p11, 65535);
        EXPECT_EQ(out.p12, 7);
        EXPECT_EQ(out.p13[0], -7);
        EXPECT_EQ(out.p23, -7);
    }
    {
        LongBroOut out;
        // The single p13 ends at 94 + 4 = 98, just before the entry count. That count becomes 0,
        // so no entry is stored.
        ASSERT_EQ(out.get(bro_with_end(98).data(), 219), 0);
        EXPECT_EQ(out.p13[0], 0x0D0C0B0A);
        EXPECT_EQ(out.p14, 0);
        EXPECT_EQ(out.p15[0], -7);
    }
    {
        LongBroOut out;
        // The entry starts at 100, its text length is at 209, and "ab" ends at 213. Now p22 gets 0
        // as its default, while p23 is left alone.
        ASSERT_EQ(out.get(bro_with_end(213).data(), 219), 0);
        EXPECT_STREQ(out.p21[0].data(), "ab");
        EXPECT_EQ(out.p22[0], 0);
        EXPECT_EQ(out.p23, -7);
    }
    {
        LongBroOut out;
        // With p22 present up to 215, the missing p23 gets 255, which it did not at 213: which
        // defaults apply depends on where the body ends.
        ASSERT_EQ(out.get(bro_with_end(215).data(), 219), 0);
        EXPECT_EQ(out.p22[0], 22);
        EXPECT_EQ(out.p23, 255);
    }
    /* Every cut of the message against its own length is refused. */
    expect_msg_prefixes_refused(bro_with_end(219), [](const uint8_t* b, uint32_t n) {
        LongBroOut out;
        return out.get(b, n);
    });
}

TEST(WatcherMsgBroadcast, LimitsAndCapacities)
{
    LongBro in;
    const std::string t128(128, 't'), t129(129, 't');
    const char* long_text[1] = {t129.c_str()};
    Bytes buf = canvas(600);
    // One character over the limit gives 0 and leaves the canvas as it was. This filler refuses a
    // long text, where the public-key filler cuts its name.
    EXPECT_EQ(in.fill(buf.data(), (uint32_t)buf.size(), 1, 1, long_text), 0);
    EXPECT_EQ(buf, canvas(600));

    /* A text of 128 is carried; its length made 129 (with the byte there)
       is refused and nothing is stored. */
    const char* full_text[1] = {t128.c_str()};
    const int32_t len = in.fill(buf.data(), (uint32_t)buf.size(), 1, 1, full_text);
    // The 128 characters replace the two of "ab", which adds 126 and makes 345, or 0x159, so the
    // offset set below needs both of its bytes.
    ASSERT_EQ(len, 219 + 126);
    {
        LongBroOut out;
        Bytes m = head(buf, (size_t)len);
        m[31] = (uint8_t)len;
        m[32] = (uint8_t)(len >> 8);
        ASSERT_EQ(out.get(m.data(), (uint32_t)len), 0);
        EXPECT_EQ(std::string(out.p21[0].data()), t128);
        m[209] = 129;
        m.push_back(0);
        put_le32(m, 0, (uint32_t)m.size());
        LongBroOut refused;
        EXPECT_EQ(refused.get(m.data(), (uint32_t)m.size()), NMSG_INVALID_MSG);
        // Even p1, which lies far ahead of the bad text, keeps its marker. This reader stores
        // nothing from a refused message, unlike the control message readers that keep the items
        // before the fault.
        EXPECT_EQ(refused.p1, -7);
        EXPECT_EQ(refused.p15[0], -7);
    }
    /* An output one element short. */
    for (int which = 0; which < 2; ++which) {
        LongBroOut out;
        (which == 0 ? out.cap13 : out.cap21) = 0;
        EXPECT_EQ(out.get(bro_with_end(219).data(), 219), NMSG_INVALID_MSG) << which;
        EXPECT_EQ(out.p1, -7);
    }
    /* n values that would take the message past 16-bit positions. */
    std::vector<int32_t> many(16400, 1);
    std::vector<uint8_t> big(70000, 0xEE);
    // The values would end at 94 + 16400 * 4 = 65694, past 65535 but within the 70000 given, so
    // lack of room is not the cause. The count itself still fits in 16 bits.
    EXPECT_EQ(nmsg_upd_fill_svr2_bro_msg(big.data(), (uint32_t)big.size(), 0, 47, nullptr, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 16400, many.data(), 0, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, 0),
              0);
    EXPECT_EQ(big, std::vector<uint8_t>(70000, 0xEE));
}

TEST(WatcherMsgPubKey, MatchesGoldenAndReadsBack)
{
    uint8_t key[64];
    memset(key, 0x5A, sizeof key);
    Bytes buf = canvas(200);
    // The length is 64 + 2 + 2 + 64 = 132. The key follows the name directly, so its position
    // moves with the name's length.
    ASSERT_EQ(
        nmsg_udp_fill_pub_key_info(buf.data(), (uint32_t)buf.size(), 45, 0, nullptr, "K1", key),
        132);
    EXPECT_EQ(head(buf, 132), golden("pub_key"));
    char text[17];
    uint8_t key_out[64] = {};
    ASSERT_EQ(nmsg_udp_get_pub_key_info(buf.data(), 132, text, key_out), 0);
    EXPECT_STREQ(text, "K1");
    EXPECT_EQ(memcmp(key_out, key, 64), 0);

    /* Absent name: 130 bytes, the key at 66; a long one is cut to 16. */
    EXPECT_EQ(
        nmsg_udp_fill_pub_key_info(buf.data(), (uint32_t)buf.size(), 45, 0, nullptr, nullptr, key),
        130);
    EXPECT_EQ(buf[66], 0x5A);
    EXPECT_EQ(nmsg_udp_fill_pub_key_info(buf.data(), (uint32_t)buf.size(), 45, 0, nullptr,
                                         "ABCDEFGHIJKLMNOPQRS", key),
              146);
    ASSERT_EQ(nmsg_udp_get_pub_key_info(buf.data(), 146, text, key_out), 0);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOP");
    /* A length of 17 is refused. */
    buf[64] = 17;
    // The new length agrees with the name length of 17, as 64 + 2 + 17 + 64 = 147, which leaves
    // the limit of 16 as the reason for refusal.
    put_le32(buf, 0, 147);
    EXPECT_EQ(nmsg_udp_get_pub_key_info(buf.data(), 147, text, key_out), NMSG_INVALID_MSG);
    expect_msg_prefixes_refused(golden("pub_key"), [](const uint8_t* b, uint32_t n) {
        char t[17];
        uint8_t k[64];
        return nmsg_udp_get_pub_key_info(b, n, t, k);
    });
}

TEST(WatcherMsgLogInfo, MatchesGoldenAndReadsBack)
{
    Bytes buf = canvas(200);
    // Both texts travel behind 2-byte lengths and without terminators: 64 + 2 + 5 + 2 + 11 = 84.
    ASSERT_EQ(nmsg_udp_fill_log_info(buf.data(), (uint32_t)buf.size(), 45, 1, "L", "first",
                                     "second-text"),
              84);
    EXPECT_EQ(head(buf, 84), golden("log_info"));
    char t1[17];
    uint32_t len2 = 99;
    std::vector<char> t2(12);
    ASSERT_EQ(nmsg_udp_get_log_info(buf.data(), 84, t1, &len2, t2.data(), 12), 0);
    EXPECT_STREQ(t1, "first");
    EXPECT_STREQ(t2.data(), "second-text");
    EXPECT_EQ(len2, 11u);
    /* No room for the terminator. */
    len2 = 99;
    EXPECT_EQ(nmsg_udp_get_log_info(buf.data(), 84, t1, &len2, t2.data(), 11), NMSG_INVALID_MSG);
    // The needed length is not reported on refusal, so a caller cannot use len2 to size a second
    // attempt.
    EXPECT_EQ(len2, 99u);
    /* Absent texts take no bytes. */
    EXPECT_EQ(
        nmsg_udp_fill_log_info(buf.data(), (uint32_t)buf.size(), 45, 1, nullptr, nullptr, nullptr),
        68);
    expect_msg_prefixes_refused(golden("log_info"), [](const uint8_t* b, uint32_t n) {
        char a[17];
        char c[12];
        uint32_t l;
        return nmsg_udp_get_log_info(b, n, a, &l, c, 12);
    });
}

}  // namespace
