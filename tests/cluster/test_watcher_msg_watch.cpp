/* The watch global message and the embedded watch, primary, detach, ZSC
   and redo-apply blocks: goldens both ways, round trips with texts, every
   cut refused, and the writers' and readers' limits. */
#include "test_watcher_msg_support.h"

namespace {

using namespace wm_test;

// The literal is zero-padded to 24 bytes, a fixed-width field with no length of its own. The tests
// read it back into 25 bytes, which leaves room for a terminator after a full field.
const char kZone[24] = "ZONE";

// The six texts of the message, named by their position in the writer's parameter list. A braced
// list that leaves members out sets them to null, so {} stands for a message without texts.
struct WatchGlobalTexts {
    const char* p1;
    const char* p15;
    const char* p16;
    const char* p17;
    const char* p21;
    const char* p22;
};

// Gives each number the value of its own position, 3 to 14, 18 to 20 and 23, so that two swapped
// fields change the bytes and fail the golden. Returns the writer's answer as it is, and the
// length in the header is left to the caller.
int32_t fill_watch_global(uint8_t* msg, uint32_t size, const WatchGlobalTexts& t)
{
    return nmsg_udp_fill_watch_global_msg(msg, size, 200, 1, "W", t.p1, kZone, 3, 4, 5, 6, 7, 8, 9,
                                          10, 11, 12, 13, 14, t.p15, t.p16, t.p17, 18, 19, 20,
                                          t.p21, t.p22, 23);
}

// Without texts the message has its smallest form here, 146 bytes. The buffer is larger, so the
// answer has to be the bytes written and not the room offered.
TEST(WatcherMsgWatchGlobal, AbsentTextsMatchGolden)
{
    Bytes buf = canvas(300);
    ASSERT_EQ(fill_watch_global(buf.data(), (uint32_t)buf.size(), {}), 146);
    EXPECT_EQ(head(buf, 146), golden("watch_global"));
    // The canvas starts as 0xEE, so a zero here was put there by the writer. The length field
    // stays 0 until nmsg_udp_set_len fills it, which is why the tests below call that before they
    // read.
    EXPECT_EQ(get_le32(buf, 0), 0u);
}

TEST(WatcherMsgWatchGlobal, RoundTripsWithTexts)
{
    // 300 characters cannot be counted in one byte, so a text length that was cut to eight bits
    // would show as a short text or a wrong total.
    const std::string long_text(300, 'q');
    // The first case mixes an empty text with a null one, the second puts long texts at the start,
    // the middle and the end, and the third has none. A wrong length in one text would shift the
    // fields that follow it.
    const WatchGlobalTexts cases[] = {
        {"inst", "a", "", "path/x", nullptr, "zz"},
        {long_text.c_str(), long_text.c_str(), "b", "c", "d", long_text.c_str()},
        {},
    };
    for (const WatchGlobalTexts& t : cases) {
        Bytes buf = canvas(2000);
        const int32_t len = fill_watch_global(buf.data(), (uint32_t)buf.size(), t);
        ASSERT_GT(len, 0);
        // The header must carry the real length before the message is copied and read. For the
        // reader the length then stands in two places, the header and the received count.
        nmsg_udp_set_len(buf.data(), (uint32_t)len);
        Bytes m = head(buf, (size_t)len);
        int16_t cmd;
        int32_t value, p6, p7, p11, p18, p19, p20;
        int64_t p5;
        uint8_t p3, p4, p13, p14;
        uint16_t p8, p9, p10, p12, p23;
        char name[17], p2[25];
        // 400 bytes hold the longest text, 300 characters and its terminator, so no refusal for
        // lack of room can come from these buffers.
        std::vector<char> p1(400), p15(400), p16(400), p17(400), p21(400), p22(400);
        ASSERT_EQ(nmsg_udp_get_watch_global_msg(m.data(), (uint32_t)len, &cmd, &value, name,
                                                p1.data(), 400, p2, &p3, &p4, &p5, &p6, &p7, &p8,
                                                &p9, &p10, &p11, &p12, &p13, &p14, p15.data(),
                                                400, p16.data(), 400, p17.data(), 400, &p18, &p19,
                                                &p20, p21.data(), 400, p22.data(), 400, &p23),
                  len);
        // Null and empty are the same on the way back: both are read as an empty string, so the
        // comparison maps null to "".
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        EXPECT_EQ(p1.data(), text(t.p1));
        EXPECT_EQ(p15.data(), text(t.p15));
        EXPECT_EQ(p16.data(), text(t.p16));
        EXPECT_EQ(p17.data(), text(t.p17));
        EXPECT_EQ(p21.data(), text(t.p21));
        EXPECT_EQ(p22.data(), text(t.p22));
        EXPECT_STREQ(p2, "ZONE");
        EXPECT_EQ(cmd, 200);
        // Fields of one width are checked together by their sum, here 34. The small types are
        // promoted to int before adding, so the sum cannot wrap.
        EXPECT_EQ(p3 + p4 + p13 + p14, 3 + 4 + 13 + 14);
        EXPECT_EQ(p5, 5);
        EXPECT_EQ(p6 + p7 + p11 + p18 + p19 + p20, 6 + 7 + 11 + 18 + 19 + 20);
        EXPECT_EQ(p8 + p9 + p10 + p12, 8 + 9 + 10 + 12);
        EXPECT_EQ(p23, 23);
    }
}

TEST(WatcherMsgWatchGlobal, CutsAndCapacitiesRefused)
{
    Bytes buf = canvas(300);
    const int32_t len = fill_watch_global(buf.data(), (uint32_t)buf.size(),
                                          {"inst", nullptr, nullptr, nullptr, nullptr, nullptr});
    nmsg_udp_set_len(buf.data(), (uint32_t)len);
    const Bytes m = head(buf, (size_t)len);
    // Passes null for the outputs it does not need, which the reader skips, and varies only the
    // room for p1. The absent texts share one byte, enough for a terminator. As p1 really has 8
    // bytes, cap must not go above 8.
    auto read = [](const uint8_t* b, uint32_t n, uint32_t cap) {
        char p1[8], p2[25], t[1];
        return nmsg_udp_get_watch_global_msg(b, n, nullptr, nullptr, nullptr, p1, cap, p2, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, t, 1, t,
                                             1, t, 1, nullptr, nullptr, nullptr, t, 1, t, 1,
                                             nullptr);
    };
    // "inst" needs 5 bytes, four letters and the terminator, so 5 is the smallest room that works
    // and 4 is refused instead of giving a shortened text.
    EXPECT_EQ(read(m.data(), (uint32_t)len, 5), len);
    EXPECT_EQ(read(m.data(), (uint32_t)len, 4), NMSG_INVALID_MSG);
    // The helper expects a message whose header already holds its full length, as it tries each
    // prefix with that length first and then with the prefix's own.
    expect_msg_prefixes_refused(m, [&](const uint8_t* b, uint32_t n) { return read(b, n, 5); });
}

// These blocks have no message header, so the reader learns the size from its length argument
// alone. Each part compares the writer with the golden first, and what is read next is therefore
// the golden's content too.
TEST(WatcherMsgBlocks, PrimaryGlobalAndEndpoints)
{
    Bytes buf = canvas(100);
    // The 15 bytes are 4 for the first number, 2 for the text's length, 2 for "PG", 1 for the
    // small number and 6 for the three 16-bit ones.
    ASSERT_EQ(
        nmsg_udp_fill_primary_global_msg(buf.data(), (uint32_t)buf.size(), 1, "PG", 3, 4, 5, 6),
        15);
    EXPECT_EQ(head(buf, 15), golden("primary_global"));
    int32_t g1;
    uint8_t g3;
    uint16_t g4, g5, g6;
    char g2[3];
    ASSERT_EQ(nmsg_udp_get_primary_global_msg(buf.data(), 15, &g1, g2, 3, &g3, &g4, &g5, &g6), 15);
    EXPECT_STREQ(g2, "PG");
    EXPECT_EQ(g1 + g3 + g4 + g5 + g6, 1 + 3 + 4 + 5 + 6);
    expect_block_prefixes_refused(golden("primary_global"), [](const uint8_t* b, uint32_t n) {
        char t[3];
        return nmsg_udp_get_primary_global_msg(b, n, nullptr, t, 3, nullptr, nullptr, nullptr,
                                               nullptr);
    });

    // The fixed fields take 54 bytes and the two text lengths 4, to which "EP" and "xyz" add 5: 63
    // in all.
    ASSERT_EQ(nmsg_udp_fill_watch_ep_msg(buf.data(), (uint32_t)buf.size(), "EP", 2, 3, 4, 5, 6, 7,
                                         8, 9, 10, 11, 12, 13, 14, 15, "xyz"),
              63);
    EXPECT_EQ(head(buf, 63), golden("watch_ep"));
    char e1[3], e16[4];
    uint8_t e2, e3, e4, e6, e7, e8;
    int32_t e5, e13, e14, e15;
    int64_t e9, e10, e11, e12;
    ASSERT_EQ(nmsg_udp_get_watch_ep_msg(buf.data(), 63, e1, 3, &e2, &e3, &e4, &e5, &e6, &e7, &e8,
                                        &e9, &e10, &e11, &e12, &e13, &e14, &e15, e16, 4),
              63);
    EXPECT_STREQ(e1, "EP");
    EXPECT_STREQ(e16, "xyz");
    EXPECT_EQ(e2 + e3 + e4 + e6 + e7 + e8, 2 + 3 + 4 + 6 + 7 + 8);
    EXPECT_EQ(e5 + e13 + e14 + e15, 5 + 13 + 14 + 15);
    EXPECT_EQ(e9 + e10 + e11 + e12, 9 + 10 + 11 + 12);
    // "xyz" needs 4 bytes with its terminator. The last text is the one short of room here, so the
    // refusal must still come after all the fields before it were accepted.
    EXPECT_EQ(nmsg_udp_get_watch_ep_msg(buf.data(), 63, e1, 3, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, e16, 3),
              NMSG_INVALID_MSG);
    expect_block_prefixes_refused(golden("watch_ep"), [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_watch_ep_msg(b, n, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    });
    // Null texts keep their two-byte lengths and lose only their characters: 63 - 5 = 58.
    EXPECT_EQ(nmsg_udp_fill_watch_ep_msg(buf.data(), (uint32_t)buf.size(), nullptr, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr),
              58);

    // One text with its length takes 3 bytes, the four small numbers 4 and the four 64-bit ones
    // 32, together 39.
    ASSERT_EQ(
        nmsg_udp_fill_primary_ep_msg(buf.data(), (uint32_t)buf.size(), "P", 2, 3, 4, 5, 6, 7, 8, 9),
        39);
    EXPECT_EQ(head(buf, 39), golden("primary_ep"));
    char q1[2];
    uint8_t q2, q3, q4, q5;
    int64_t q6, q7, q8, q9;
    ASSERT_EQ(nmsg_udp_get_primary_ep_msg(buf.data(), 39, q1, 2, &q2, &q3, &q4, &q5, &q6, &q7, &q8,
                                          &q9),
              39);
    EXPECT_STREQ(q1, "P");
    EXPECT_EQ(q2 + q3 + q4 + q5, 2 + 3 + 4 + 5);
    EXPECT_EQ(q6 + q7 + q8 + q9, 6 + 7 + 8 + 9);
    expect_block_prefixes_refused(golden("primary_ep"), [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_primary_ep_msg(b, n, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
    });
}

TEST(WatcherMsgDetach, ListsMarkerAndCounts)
{
    // In memory a name has 17 bytes, in the block 16 without a terminator. The second name fills
    // all 16, so a reader that relied on a zero inside the block would run into the next name.
    char names[3][17] = {"INST1", "SIXTEEN_SIXTEEN!", "C"};
    Bytes buf = canvas(100);
    ASSERT_EQ(nmsg_udp_fill_detach_info(buf.data(), (uint32_t)buf.size(), 2, names), 34);
    EXPECT_EQ(head(buf, 34), golden("detach"));
    EXPECT_EQ(nmsg_udp_fill_detach_info(buf.data(), (uint32_t)buf.size(), 3, names), 50);
    // 255 is a marker and not a count: the block is just the two count bytes. The array has three
    // names, so the writer must not walk it for this value.
    EXPECT_EQ(nmsg_udp_fill_detach_info(buf.data(), (uint32_t)buf.size(), 255, names), 2);
    EXPECT_EQ(nmsg_udp_fill_detach_info(buf.data(), (uint32_t)buf.size(), 0, nullptr), 2);
    // 65536 does not fit the two-byte count and would be stored as 0, a valid empty list, so the
    // writer answers 0 and gives no block.
    EXPECT_EQ(nmsg_udp_fill_detach_info(buf.data(), (uint32_t)buf.size(), 65536, names), 0);
    // The calculation has to treat the marker as the writer does. 3 gives 2 + 16 * 3 = 50, but 255
    // gives 2 and not 4082.
    for (uint32_t n : {0u, 3u, 255u})
        EXPECT_EQ(nmsg_udp_detach_info_len_calc(n), n == 255 ? 2u : 2 + 16 * n) << n;

    const Bytes m = golden("detach");
    uint32_t n = 0;
    char out[2][17];
    ASSERT_EQ(nmsg_udp_get_detach_info(m.data(), 34, &n, out, 2), 34);
    EXPECT_EQ(n, 2u);
    EXPECT_STREQ(out[0], "INST1");
    EXPECT_STREQ(out[1], "SIXTEEN_SIXTEEN!");
    // The last argument counts names, not bytes. Two names with room for one are refused, not cut
    // down to the first.
    EXPECT_EQ(nmsg_udp_get_detach_info(m.data(), 34, &n, out, 1), NMSG_INVALID_MSG);
    expect_block_prefixes_refused(m, [](const uint8_t* b, uint32_t k) {
        uint32_t c;
        char o[2][17];
        return nmsg_udp_get_detach_info(b, k, &c, o, 2);
    });

    /* The marker leaves the names alone; a name stops at its first zero. */
    const Bytes marker = {0xFF, 0x00};
    // Filling the output first makes a name slot that the reader touched tell itself from one it
    // left alone.
    memset(out, 'x', sizeof out);
    // Room for zero names is enough with the marker, since no name follows it.
    ASSERT_EQ(nmsg_udp_get_detach_info(marker.data(), 2, &n, out, 0), 2);
    EXPECT_EQ(n, 255u);
    EXPECT_EQ(out[0][0], 'x');
    Bytes holed = {1, 0, 'A', 'B', 0, 'g', 'a', 'r', 'b', 'a', 'g', 'e', 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(nmsg_udp_get_detach_info(holed.data(), 18, &n, out, 1), 18);
    // Comparing all 17 bytes looks behind the terminator. The slot still held 'x' from the fill
    // above, so the 15 zeros prove that the reader clears the rest and lets none of the garbage
    // through.
    EXPECT_EQ(std::string(out[0], 17), std::string("AB") + std::string(15, '\0'));
}

TEST(WatcherMsgZsc, BlocksAndTheirRoom)
{
    Bytes buf = canvas(100);
    // Three numbers, a length byte with "ab", a length byte with "c" and the last number make 3 +
    // 3 + 2 + 1 = 9 bytes. With no data the two length bytes remain, which gives 6.
    ASSERT_EQ(nmsg_udp_fill_zsc_info(buf.data(), (uint32_t)buf.size(), 1, 2, 3, 2, "ab", 1, "c", 8),
              9);
    EXPECT_EQ(head(buf, 9), golden("zsc"));
    EXPECT_EQ(nmsg_udp_fill_zsc_info(buf.data(), (uint32_t)buf.size(), 1, 2, 3, 0, nullptr, 0,
                                     nullptr, 8),
              6);
    const std::string s(31, 's');
    // 20 and 11 data bytes fill the block to the size that the calculation promises callers. One
    // byte more, below, is refused as a whole.
    EXPECT_EQ(nmsg_udp_fill_zsc_info(buf.data(), (uint32_t)buf.size(), 1, 2, 3, 20, s.data(), 11,
                                     s.data(), 8),
              (int32_t)nmsg_udp_zsc_info_len_calc());
    Bytes untouched = canvas(100);
    EXPECT_EQ(nmsg_udp_fill_zsc_info(untouched.data(), (uint32_t)untouched.size(), 1, 2, 3, 20,
                                     s.data(), 12, s.data(), 8),
              0);
    EXPECT_EQ(untouched, canvas(100));

    const Bytes m = golden("zsc");
    uint8_t p1, p2, p3, l1, l2, p8, d5[2], d7[1];
    // These are counted bytes and not texts: room equal to the length is enough, no terminator is
    // added, and the contents are compared with memcmp.
    ASSERT_EQ(nmsg_udp_get_zsc_info(m.data(), 9, &p1, &p2, &p3, &l1, d5, 2, &l2, d7, 1, &p8), 9);
    EXPECT_EQ(p1 + p2 + p3 + p8, 1 + 2 + 3 + 8);
    EXPECT_EQ(l1, 2);
    EXPECT_EQ(l2, 1);
    EXPECT_EQ(memcmp(d5, "ab", 2), 0);
    EXPECT_EQ(d7[0], 'c');
    EXPECT_EQ(nmsg_udp_get_zsc_info(m.data(), 9, &p1, &p2, &p3, &l1, d5, 1, &l2, d7, 1, &p8),
              NMSG_INVALID_MSG);
    expect_block_prefixes_refused(m, [](const uint8_t* b, uint32_t n) {
        uint8_t x[2], y[1];
        return nmsg_udp_get_zsc_info(b, n, nullptr, nullptr, nullptr, nullptr, x, 2, nullptr, y,
                                     1, nullptr);
    });

    ASSERT_EQ(nmsg_udp_fill_primary_zsc_info(buf.data(), (uint32_t)buf.size(), 1, 2, 3, 3, "xyz"),
              7);
    EXPECT_EQ(head(buf, 7), golden("primary_zsc"));
    uint8_t l, d[3];
    ASSERT_EQ(nmsg_udp_get_primary_zsc_info(buf.data(), 7, &p1, &p2, &p3, &l, d, 3), 7);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(memcmp(d, "xyz", 3), 0);
    expect_block_prefixes_refused(golden("primary_zsc"), [](const uint8_t* b, uint32_t n) {
        uint8_t x[3];
        return nmsg_udp_get_primary_zsc_info(b, n, nullptr, nullptr, nullptr, nullptr, x, 3);
    });
}

TEST(WatcherMsgRedoApply, BlocksBothWays)
{
    const int64_t a[1] = {0x10}, b[1] = {0x20};
    Bytes buf = canvas(100);
    // One entry takes 16 bytes, one 64-bit value from each array, on top of 16 fixed bytes. The
    // primary's block has 8 fixed bytes, so the same entry gives 24.
    ASSERT_EQ(nmsg_rlog_apply_info_fill(buf.data(), (uint32_t)buf.size(), 1, 2, 1, 4, 5, a, b), 32);
    EXPECT_EQ(head(buf, 32), golden("rlog_apply"));
    ASSERT_EQ(nmsg_primary_rlog_apply_info_fill(buf.data(), (uint32_t)buf.size(), 1, 2, 3, a, b),
              24);
    EXPECT_EQ(head(buf, 24), golden("primary_rlog_apply"));
    // With no entries the block stops after p1, p2 and the two-byte count, and the arrays may be
    // null. The fields that follow the count are left out as well, hence 10 and not 16.
    EXPECT_EQ(nmsg_rlog_apply_info_fill(buf.data(), (uint32_t)buf.size(), 1, 2, 0, 4, 5, nullptr,
                                        nullptr),
              10);
    EXPECT_EQ(nmsg_primary_rlog_apply_info_fill(buf.data(), (uint32_t)buf.size(), 0, 2, 3, nullptr,
                                                nullptr),
              2);
    // Zero is a case of its own in both formulas. At 255, the largest count one byte holds, the
    // sizes are 4096 and 4088.
    for (uint32_t n : {0u, 1u, 255u}) {
        EXPECT_EQ(nmsg_rlog_apply_info_calc(n), n == 0 ? 10u : 16 * n + 16);
        EXPECT_EQ(nmsg_primary_rlog_apply_info_calc(n), n == 0 ? 2u : 16 * n + 8);
    }
    /* Counts and p5 (p3) past one byte are not written: the parsers read one. */
    Bytes untouched = canvas(100);
    std::vector<int64_t> many(256, 1);
    EXPECT_EQ(nmsg_rlog_apply_info_fill(untouched.data(), (uint32_t)untouched.size(), 1, 2, 256, 4,
                                        5, many.data(), many.data()),
              0);
    // One entry would fit these 100 bytes, so the refusal comes from the 256 alone, which a single
    // byte would keep as 0.
    EXPECT_EQ(nmsg_rlog_apply_info_fill(untouched.data(), (uint32_t)untouched.size(), 1, 2, 1, 4,
                                        256, a, b),
              0);
    EXPECT_EQ(nmsg_primary_rlog_apply_info_fill(untouched.data(), (uint32_t)untouched.size(), 1, 2,
                                                256, a, b),
              0);
    EXPECT_EQ(untouched, canvas(100));

    const Bytes m = golden("rlog_apply");
    int32_t p1, p2, p4;
    uint8_t n, p5;
    int64_t ao[1], bo[1];
    ASSERT_EQ(nmsg_rlog_apply_info_parse(m.data(), 32, &p1, &p2, &n, &p4, &p5, ao, 1, bo, 1), 32);
    // Each field gets its own decimal digit, 1214 in total, so two swapped values cannot cancel
    // out as they would in a plain sum.
    EXPECT_EQ(p1 * 1000 + p2 * 100 + n * 10 + p4, 1000 + 200 + 10 + 4);
    EXPECT_EQ(p5, 5);
    EXPECT_EQ(ao[0], 0x10);
    EXPECT_EQ(bo[0], 0x20);
    EXPECT_EQ(nmsg_rlog_apply_info_parse(m.data(), 32, &p1, &p2, &n, &p4, &p5, ao, 0, bo, 1),
              NMSG_INVALID_MSG);
    /* n = 0 reads p1, p2 and n only. */
    Bytes empty = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    // -1 is not in the block, so it shows afterwards that the parser left p4 alone.
    p4 = -1;
    EXPECT_EQ(nmsg_rlog_apply_info_parse(empty.data(), 10, &p1, &p2, &n, &p4, &p5, nullptr, 0,
                                         nullptr, 0),
              10);
    EXPECT_EQ(p4, -1);
    expect_block_prefixes_refused(m, [](const uint8_t* bl, uint32_t k) {
        int64_t x[1], y[1];
        return nmsg_rlog_apply_info_parse(bl, k, nullptr, nullptr, nullptr, nullptr, nullptr, x,
                                          1, y, 1);
    });

    const Bytes pm = golden("primary_rlog_apply");
    int32_t q2;
    uint8_t q3;
    ASSERT_EQ(nmsg_primary_rlog_apply_info_parse(pm.data(), 24, &n, &q2, &q3, ao, 1, bo, 1), 24);
    // The same digit trick gives 123. In this block the count comes first, before p2 and p3.
    EXPECT_EQ(n * 100 + q2 * 10 + q3, 100 + 20 + 3);
    EXPECT_EQ(ao[0] + bo[0], 0x30);
    expect_block_prefixes_refused(pm, [](const uint8_t* bl, uint32_t k) {
        int64_t x[1], y[1];
        return nmsg_primary_rlog_apply_info_parse(bl, k, nullptr, nullptr, nullptr, x, 1, y, 1);
    });
}

}  // namespace
