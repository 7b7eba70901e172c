/* Watcher control messages: the fixed ones, the MPP control data, SQL,
   MARCH change, last log buffer, parallel sending and recovery, check
   suspend and the Raft block, against their goldens, cut short, past their
   limits, and with what each reader keeps when it refuses. */
#include "test_watcher_msg_support.h"

#include <functional>

namespace {

using namespace wm_test;

// The fillers write into a canvas larger than the message and are then tried at exact room, while
// the readers work from the goldens. A layout mistake made in both filler and reader would
// therefore still show.
TEST(WatcherMsgControl, FixedMessages)
{
    using Fill = std::function<int32_t(uint8_t*, uint32_t)>;
    // The three fillers that share "single" get the same arguments and so must produce the same
    // bytes. The lambdas hide how many items each filler takes, so one loop can call them all.
    const struct {
        const char* golden;
        Fill fill;
    } cases[] = {
        {"single",
         [](uint8_t* m, uint32_t n) { return nmsg_udp_fill_hfs_data_send_msg(m, n, 10, 1, "S", 7); }},
        {"single",
         [](uint8_t* m, uint32_t n) { return nmsg_udp_fill_inst_shutdown_msg(m, n, 10, 1, "S", 7); }},
        {"single", [](uint8_t* m, uint32_t n) { return nmsg_udp_fill_chk_login_msg(m, n, 10, 1, "S", 7); }},
        {"clear", [](uint8_t* m, uint32_t n) { return nmsg_udp_fill_clear_msg(m, n, 14, 1, "S", 1, 2); }},
        {"dw_stat",
         [](uint8_t* m, uint32_t n) { return nmsg_udp_fill_set_dw_stat_msg(m, n, 217, 1, "S", 1, 2, 3); }},
        {"rarch",
         [](uint8_t* m, uint32_t n) {
             // The eight bytes of this item all differ, so a swapped byte order or a value cut to
             // 32 bits cannot match the golden.
             return nmsg_udp_fill_rarch_send_msg(m, n, 210, 1, "S", 1, 0x0102030405060708);
         }},
    };
    for (const auto& c : cases) {
        const Bytes g = golden(c.golden);
        Bytes buf = canvas(100);
        EXPECT_EQ(c.fill(buf.data(), (uint32_t)buf.size()), (int32_t)g.size()) << c.golden;
        EXPECT_EQ(head(buf, g.size()), g) << c.golden;
        // Short of the message's length nothing is written; its exact
        // length writes the golden.
        ziz_test::expect_exact_room(c.golden, [&c](uint8_t* b, uint32_t n) { return (uint32_t)c.fill(b, n); },
                                    g);
    }

    int32_t p1 = 0, p2 = 0, p3 = 0;
    // The lengths follow from the 64-byte header and 32-bit items: 64 + 4 = 68 for one item, 72
    // for two and 76 for three.
    EXPECT_EQ(nmsg_udp_get_inst_shutdown_msg(golden("single").data(), 68, &p1), 0);
    EXPECT_EQ(p1, 7);
    // Cleared because the next reader takes the same golden; a 7 left by the previous call would
    // otherwise pass for a stored value.
    p1 = 0;
    EXPECT_EQ(nmsg_udp_get_chk_login_msg(golden("single").data(), 68, &p1), 0);
    EXPECT_EQ(p1, 7);
    EXPECT_EQ(nmsg_udp_get_clear_msg(golden("clear").data(), 72, &p1, &p2), 0);
    // Each item gets its own decimal digit, so exchanged items show: p1 = 1 and p2 = 2 give 12,
    // the other way round 21.
    EXPECT_EQ(p1 * 10 + p2, 12);
    EXPECT_EQ(nmsg_udp_get_dw_stat_msg(golden("dw_stat").data(), 76, &p1, &p2, &p3), 0);
    EXPECT_EQ(p1 * 100 + p2 * 10 + p3, 123);
    expect_msg_prefixes_refused(golden("single"), [](const uint8_t* b, uint32_t n) {
        int32_t x;
        return nmsg_udp_get_inst_shutdown_msg(b, n, &x);
    });
    expect_msg_prefixes_refused(golden("clear"), [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_clear_msg(b, n, nullptr, nullptr);
    });
    expect_msg_prefixes_refused(golden("dw_stat"), [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_dw_stat_msg(b, n, nullptr, nullptr, nullptr);
    });
}

TEST(WatcherMsgControl, MppControlData)
{
    Bytes buf = canvas(100);
    // The answer counts data that the filler does not write: 64 of header, 4 of length, 2 for p2
    // and 4 of data make 74, of which 70 are written. The caller has to put the data at offset 70
    // itself.
    ASSERT_EQ(nmsg_udp_fill_mpp_ctl_info(buf.data(), (uint32_t)buf.size(), 73, 1, "S", 4, 2), 74);
    Bytes expected = golden("mpp_ctl");
    put_le32(expected, 0, 74);
    EXPECT_EQ(head(buf, 70), expected);
    EXPECT_EQ(buf[70], 0xEE);
    memcpy(buf.data() + 70, "DATA", 4);
    uint32_t len = 0;
    uint16_t p2 = 0;
    ASSERT_EQ(nmsg_udp_get_mpp_ctl_info_len(buf.data(), 74, &len, &p2), 0);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(p2, 2);
    /* The data must lie within the message. */
    put_le32(buf, 0, 73);
    // The data would end at 70 + 4 = 74, one past the stated length of 73, although all 74 bytes
    // arrived. The length in the message is a bound of its own, beside the received count.
    EXPECT_EQ(nmsg_udp_get_mpp_ctl_info_len(buf.data(), 74, &len, &p2), NMSG_INVALID_MSG);

    ASSERT_EQ(
        nmsg_udp_fill_mppctl_update_msg(buf.data(), (uint32_t)buf.size(), 102, 1, "S", 1, 3, "abc"),
        75);
    EXPECT_EQ(head(buf, 75), golden("mppctl_update"));
    int32_t p1;
    uint32_t offset;
    ASSERT_EQ(nmsg_udp_get_mppctl_update_msg(buf.data(), 75, &p1, &len, &offset), 0);
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(len, 3u);
    // The reader gives a position from the start of the message, 64 + 4 + 4 = 72, and not a copy
    // of the text. The caller reads len bytes from there; the message ends at 75 with no
    // terminator.
    EXPECT_EQ(offset, 72u);
    expect_msg_prefixes_refused(golden("mppctl_update"), [](const uint8_t* b, uint32_t n) {
        uint32_t l, o;
        return nmsg_udp_get_mppctl_update_msg(b, n, nullptr, &l, &o);
    });
}

TEST(WatcherMsgControl, SqlWrittenWholeAndReadUpTo512)
{
    Bytes buf = canvas(800);
    // The text follows a 4-byte p1 and a 2-byte length, so it starts at 70 and its eight
    // characters end at 78. No terminator is sent; the reader adds it.
    ASSERT_EQ(nmsg_udp_fill_sql_msg(buf.data(), (uint32_t)buf.size(), 1, 1, "S", 1, "select 1"),
              78);
    EXPECT_EQ(head(buf, 78), golden("sql"));
    int32_t p1 = 0;
    uint16_t len = 0;
    char text[513];
    ASSERT_EQ(nmsg_udp_get_dw_sql_msg(buf.data(), 78, &p1, text, &len), 0);
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(len, 8);
    EXPECT_STREQ(text, "select 1");
    expect_msg_prefixes_refused(golden("sql"), [](const uint8_t* b, uint32_t n) {
        char t[513];
        return nmsg_udp_get_dw_sql_msg(b, n, nullptr, t, nullptr);
    });

    const std::string s512(512, 's'), s600(600, 's');
    ASSERT_EQ(nmsg_udp_fill_sql_msg(buf.data(), (uint32_t)buf.size(), 1, 1, "S", 5, s512.c_str()),
              582);
    ASSERT_EQ(nmsg_udp_get_dw_sql_msg(buf.data(), 582, &p1, text, &len), 0);
    EXPECT_EQ(std::string(text), s512);
    /* 600 bytes are written; the reader keeps p1 and L and refuses. */
    ASSERT_EQ(nmsg_udp_fill_sql_msg(buf.data(), (uint32_t)buf.size(), 1, 1, "S", 6, s600.c_str()),
              670);
    // A marker, as the previous read left an 's' here: if it survives, the refused text was not
    // copied over it.
    text[0] = '?';
    EXPECT_EQ(nmsg_udp_get_dw_sql_msg(buf.data(), 670, &p1, text, &len), NMSG_INVALID_MSG);
    EXPECT_EQ(p1, 6);
    EXPECT_EQ(len, 600);
    EXPECT_EQ(text[0], '?');
    EXPECT_EQ(nmsg_udp_fill_sql_msg(buf.data(), (uint32_t)buf.size(), 1, 1, "S", 6, nullptr), 0);
    std::vector<uint8_t> big(70000, 0xEE);
    // The 70 + 65536 = 65606 bytes would fit in the 70000 given, so the refusal comes from the
    // text length, one more than a 16-bit field can hold, and not from lack of room.
    const std::string huge(65536, 'h');
    EXPECT_EQ(nmsg_udp_fill_sql_msg(big.data(), (uint32_t)big.size(), 1, 1, "S", 6, huge.c_str()),
              0);
    EXPECT_EQ(big, std::vector<uint8_t>(70000, 0xEE));
}

TEST(WatcherMsgControl, ChangeMarchNames)
{
    /* The first slot is full, with no terminator: its name is cut to 16. */
    char names[2][17] = {{}, "XYZ"};
    memcpy(names[0], "ABCDEFGHIJKLMNOPQ", 17);
    Bytes buf = canvas(300);
    // Before the names come 64 + 4 + 1 + 4 + 2 = 75 bytes, then for each name a 2-byte length and
    // its characters: 2 + 16 + 2 + 3 = 23 brings the message to 98.
    ASSERT_EQ(nmsg_udp_fill_chg_march_msg(buf.data(), (uint32_t)buf.size(), 100, 1, "S", 1, 2, 3, 2,
                                          names),
              98);
    EXPECT_EQ(head(buf, 98), golden("chg_march"));
    EXPECT_EQ(nmsg_udp_fill_chg_march_msg(buf.data(), (uint32_t)buf.size(), 100, 1, "S", 1, 2, 3, 0,
                                          nullptr),
              75);
    EXPECT_EQ(nmsg_udp_fill_chg_march_msg(buf.data(), (uint32_t)buf.size(), 100, 1, "S", 1, 2, 3, 3,
                                          nullptr),
              81);

    const Bytes m = golden("chg_march");
    int32_t p1, p3;
    uint8_t p2;
    uint16_t n;
    char out[2][17];
    ASSERT_EQ(nmsg_udp_get_chg_march_msg(m.data(), 98, &p1, &p2, &p3, &n, out, 2), 0);
    EXPECT_EQ(p1 * 100 + p2 * 10 + p3, 123);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(out[0], "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(out[1], "XYZ");
    // The message announces two names and the caller has room for one: the reader answers with an
    // error rather than with a shortened list.
    EXPECT_EQ(nmsg_udp_get_chg_march_msg(m.data(), 98, &p1, &p2, &p3, &n, out, 1),
              NMSG_INVALID_MSG);
    expect_msg_prefixes_refused(m, [](const uint8_t* b, uint32_t k) {
        char o[2][17];
        return nmsg_udp_get_chg_march_msg(b, k, nullptr, nullptr, nullptr, nullptr, o, 2);
    });
    /* A name of 17 bytes: p1, p2, p3 and n kept, names untouched. */
    Bytes longer = m;
    // The first name's length is at 75 and its characters fill 77 to 92, so the extra one goes in
    // at 93. With the message length raised to 99 the rest stays consistent, and only the limit of
    // 16 can cause the refusal.
    longer[75] = 17;
    longer.insert(longer.begin() + 93, 'Q');
    put_le32(longer, 0, 99);
    p1 = p3 = 0;
    n = 0;
    out[0][0] = '?';
    EXPECT_EQ(nmsg_udp_get_chg_march_msg(longer.data(), 99, &p1, &p2, &p3, &n, out, 2),
              NMSG_INVALID_MSG);
    EXPECT_EQ(p1 * 100 + p3, 103);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out[0][0], '?');
}

TEST(WatcherMsgControl, LastLogBuffer)
{
    const uint8_t c[2] = {1, 4};
    const int64_t a[2] = {2, 5}, b[2] = {3, 6};
    Bytes buf = canvas(300);
    // An empty text still takes its 2-byte length, so the fixed part is 64 + 4 + 2 + 2 + 2 = 74.
    // Each of the two entries adds 1 + 8 + 8 = 17, which gives 108.
    ASSERT_EQ(nmsg_udp_mdw_fill_last_log_buf_msg(buf.data(), (uint32_t)buf.size(), 103, 1, "S", 1,
                                                 2, "", 2, c, a, b),
              108);
    EXPECT_EQ(head(buf, 108), golden("last_log_buf"));
    EXPECT_EQ(nmsg_udp_mdw_fill_last_log_buf_msg(buf.data(), (uint32_t)buf.size(), 103, 1, "S", 1,
                                                 2, "ABCDEFGHIJKLMNOPQRST", 0, c, a, b),
              74 + 16);

    const Bytes m = golden("last_log_buf");
    int32_t p1;
    uint16_t p2, n;
    char text[17];
    uint8_t co[2];
    int64_t ao[2], bo[2];
    ASSERT_EQ(nmsg_udp_mdw_get_last_log_buf_msg(m.data(), 108, &p1, &p2, text, &n, co, 2, ao, 2,
                                                bo, 2),
              0);
    EXPECT_EQ(p1 * 10 + p2, 12);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(co[1] * 100 + ao[1] * 10 + bo[1], 456);
    EXPECT_EQ(nmsg_udp_mdw_get_last_log_buf_msg(m.data(), 108, &p1, &p2, text, &n, co, 2, ao, 1,
                                                bo, 2),
              NMSG_INVALID_MSG);
    expect_msg_prefixes_refused(m, [](const uint8_t* bl, uint32_t k) {
        char t[17];
        uint8_t x[2];
        int64_t y[2], z[2];
        return nmsg_udp_mdw_get_last_log_buf_msg(bl, k, nullptr, nullptr, t, nullptr, x, 2, y, 2,
                                                 z, 2);
    });
    /* A name of 17: p1 and p2 kept, n untouched. */
    Bytes longer = m;
    longer[70] = 17;
    // The 17 characters go right behind their length at 70. The count lies after the text, which
    // is why a refusal there leaves n at 0 while p1 and p2 have already been stored.
    longer.insert(longer.begin() + 72, 17, 'n');
    put_le32(longer, 0, (uint32_t)longer.size());
    p1 = p2 = n = 0;
    EXPECT_EQ(nmsg_udp_mdw_get_last_log_buf_msg(longer.data(), (uint32_t)longer.size(), &p1, &p2,
                                                text, &n, co, 2, ao, 2, bo, 2),
              NMSG_INVALID_MSG);
    EXPECT_EQ(p1 * 10 + p2, 12);
    EXPECT_EQ(n, 0);
}

TEST(WatcherMsgControl, ParallelSendingAndRecoveryTexts)
{
    Bytes buf = canvas(300);
    ASSERT_EQ(
        nmsg_udp_fill_arch_send_pll_msg(buf.data(), (uint32_t)buf.size(), 210, 1, "S", 1, "DEST"),
        74);
    EXPECT_EQ(head(buf, 74), golden("arch_send_pll"));
    Bytes other = canvas(300);
    ASSERT_EQ(
        nmsg_udp_fill_recovery_msg(other.data(), (uint32_t)other.size(), 210, 1, "S", 1, "DEST"),
        74);
    EXPECT_EQ(other, buf);
    EXPECT_EQ(
        nmsg_udp_fill_recovery_msg(other.data(), (uint32_t)other.size(), 241, 1, "S", 1, nullptr),
        70);

    using Get = int32_t (*)(const void*, uint32_t, int32_t*, char*);
    // Both readers run on the same bytes with command 210, so neither insists on a command code of
    // its own; choosing the reader that suits the command is left to the caller.
    for (Get get : {&nmsg_udp_get_arch_send_pll_msg, &nmsg_udp_get_recovery_msg}) {
        int32_t p1 = 0;
        char text[17];
        ASSERT_EQ(get(buf.data(), 74, &p1, text), 0);
        EXPECT_EQ(p1, 1);
        EXPECT_STREQ(text, "DEST");
        expect_msg_prefixes_refused(golden("arch_send_pll"), [&](const uint8_t* b, uint32_t n) {
            char t[17];
            return get(b, n, nullptr, t);
        });
        /* Seventeen bytes are written whole and refused with p1 kept. */
        Bytes m = canvas(300);
        // The length is 64 + 4 + 2 + 17 = 87. This filler does not cut its text at 16 as the one
        // for the last log buffer does, so the limit is enforced on reading.
        ASSERT_EQ(nmsg_udp_fill_arch_send_pll_msg(m.data(), (uint32_t)m.size(), 210, 1, "S", 9,
                                                  "ABCDEFGHIJKLMNOPQ"),
                  87);
        p1 = 0;
        text[0] = '?';
        EXPECT_EQ(get(m.data(), 87, &p1, text), NMSG_INVALID_MSG);
        EXPECT_EQ(p1, 9);
        EXPECT_EQ(text[0], '?');
    }
}

TEST(WatcherMsgControl, CheckSuspend)
{
    const int64_t a[1] = {0x10}, b[1] = {0x20};
    Bytes buf = canvas(300);
    ASSERT_EQ(nmsg_udp_fill_check_suspend_msg(buf.data(), (uint32_t)buf.size(), 225, 1, "S", 1,
                                              "INST", 3, 1, a, b),
              96);
    EXPECT_EQ(head(buf, 96), golden("check_suspend"));

    int32_t p1, p3, rc = 7;
    uint16_t n;
    char text[17];
    int64_t ao[1], bo[1];
    // The parser answers with the position it reached and gives its verdict through rc, so both
    // are checked. As rc starts at 7, the 0 must have been stored.
    ASSERT_EQ(nmsg_udp_parse_check_suspend_msg(buf.data(), 96, &p1, text, &p3, &n, ao, 1, bo, 1,
                                               &rc),
              96);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(p1 * 10 + p3, 13);
    EXPECT_STREQ(text, "INST");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ao[0] + bo[0], 0x30);

    /* A text of 17: answer 70, rc refused, p1 kept, the rest untouched. */
    ASSERT_EQ(nmsg_udp_fill_check_suspend_msg(buf.data(), (uint32_t)buf.size(), 225, 1, "S", 4,
                                              "ABCDEFGHIJKLMNOPQ", 5, 0, nullptr, nullptr),
              93);
    p1 = 0;
    p3 = -1;
    // The answer 70 is 64 + 4 + 2, the place where the text starts: the parser stops once it has
    // read the length of 17.
    EXPECT_EQ(nmsg_udp_parse_check_suspend_msg(buf.data(), 93, &p1, text, &p3, &n, ao, 1, bo, 1,
                                               &rc),
              70);
    EXPECT_EQ(rc, NMSG_INVALID_MSG);
    EXPECT_EQ(p1, 4);
    EXPECT_EQ(p3, -1);

    expect_msg_prefixes_refused(golden("check_suspend"), [](const uint8_t* bl, uint32_t k) {
        int32_t r = 1;
        char t[17];
        int64_t x[1], y[1];
        // The answer is only a position, so the verdict in r is checked here for each cut before
        // the position goes on to the helper.
        const int32_t got =
            nmsg_udp_parse_check_suspend_msg(bl, k, nullptr, t, nullptr, nullptr, x, 1, y, 1, &r);
        EXPECT_EQ(r, NMSG_INVALID_MSG);
        return got;
    });
}

TEST(WatcherMsgControl, RaftBlock)
{
    char names[2][17] = {"R1", "ABCDEFGHIJKLMNOP"};
    char texts[2][65] = {"host", ""};
    const int32_t w1[2] = {1, 11}, w2[2] = {2, 12}, w3[2] = {3, 13}, w4[2] = {4, 14};
    Bytes buf = canvas(300);
    // The block has no message header. One entry takes 2 + 2 for "R1", 2 + 4 for "host" and 16 for
    // the four numbers, which is 26 on top of 13 fixed bytes.
    ASSERT_EQ(nmsg_udp_fill_mraft_info(buf.data(), (uint32_t)buf.size(), names, texts, w1, w2, w3,
                                       w4, 5, 6, 1, 7),
              39);
    EXPECT_EQ(head(buf, 39), golden("mraft"));
    ASSERT_EQ(nmsg_udp_fill_mraft_info(buf.data(), (uint32_t)buf.size(), nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 5, 6, 0, 7),
              13);
    int32_t q1 = 0, q2 = 0, q3 = 0;
    uint32_t n = 9;
    ASSERT_EQ(nmsg_udp_get_mraft_info(buf.data(), 13, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                      0, nullptr, 0, nullptr, 0, &q1, &q2, &n, &q3),
              13);
    EXPECT_EQ(q1 * 100 + q2 * 10 + q3, 567);
    EXPECT_EQ(n, 0u);

    const int32_t len = nmsg_udp_fill_mraft_info(buf.data(), (uint32_t)buf.size(), names, texts, w1,
                                                 w2, w3, w4, 5, 6, 2, 7);
    // The second entry adds two lengths and four numbers, 2 + 2 + 16 = 20, and its 16-character
    // name; the empty text adds nothing more.
    ASSERT_EQ(len, 39 + 20 + 16);
    char no[2][17], to[2][65];
    int32_t x1[2], x2[2], x3[2], x4[2];
    ASSERT_EQ(nmsg_udp_get_mraft_info(buf.data(), (uint32_t)len, no, 2, to, 2, x1, 2, x2, 2, x3,
                                      2, x4, 2, &q1, &q2, &n, &q3),
              len);
    EXPECT_STREQ(no[1], "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(to[0], "host");
    EXPECT_STREQ(to[1], "");
    EXPECT_EQ(x1[1] + x2[1] + x3[1] + x4[1], 11 + 12 + 13 + 14);
    EXPECT_EQ(nmsg_udp_get_mraft_info(buf.data(), (uint32_t)len, no, 2, to, 2, x1, 2, x2, 2, x3,
                                      1, x4, 2, &q1, &q2, &n, &q3),
              NMSG_INVALID_MSG);
    expect_block_prefixes_refused(golden("mraft"), [](const uint8_t* b, uint32_t k) {
        char nm[1][17], tx[1][65];
        return nmsg_udp_get_mraft_info(b, k, nm, 1, tx, 1, nullptr, 0, nullptr, 0, nullptr, 0,
                                       nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    });
    /* A name length of 17 is refused. */
    Bytes m = golden("mraft");
    m[4] = 17;
    // The name starts at 6, after its 2-byte length at 4, and "R1" ends at 8. Fifteen more
    // characters make up the 17 announced, so the bytes still agree with their lengths.
    m.insert(m.begin() + 8, 15, 'r');
    EXPECT_EQ(nmsg_udp_get_mraft_info(m.data(), (uint32_t)m.size(), no, 2, to, 2, nullptr, 0,
                                      nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                      nullptr, nullptr),
              NMSG_INVALID_MSG);
}

}  // namespace
