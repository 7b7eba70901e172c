/* Archive information bodies: the send block, the plain, extended, sync and
   subscribe blocks built from destination and send records, the archive
   array message and the last-recovery block, against their goldens, cut
   short, past their limits, and the room calculators. */
#include "test_watcher_msg_support.h"

namespace {

using namespace wm_test;

// Builds a destination whose members get the statuses 1, 2, 3 and so on. The strings are copied
// without a length check, so names must fit their fields. d3 and d4 default to 0 because the plain
// blocks do not carry them.
arch_dest_stat make_dest(const char* name, std::vector<std::string> members, int64_t d1,
                         uint8_t d2, uint8_t d3 = 0, int32_t d4 = 0)
{
    arch_dest_stat d;
    memset(&d, 0, sizeof d);
    strcpy(d.name, name);
    // The count takes the full size of the list while the loop below stops at the 16 slots, so a
    // record may state more members than it stores.
    d.n_members = (uint8_t)members.size();
    for (size_t j = 0; j < members.size() && j < 16; ++j) {
        strcpy(d.member_name[j], members[j].c_str());
        d.member_status[j] = (uint8_t)(j + 1);
    }
    d.d1 = d1;
    d.d2 = d2;
    d.d3 = d3;
    d.d4 = d4;
    return d;
}

/* The send record of the goldens: s_k = k, s3 as given. */
arch_send_stat make_send(const char* s3)
{
    arch_send_stat s;
    memset(&s, 0, sizeof s);
    s.s1 = 1;
    s.s2 = 2;
    strcpy(s.s3, s3);
    s.s4 = 4;
    // The fifteen 64-bit fields, paired by index with the values in k. Both lists must keep the
    // same order and length. The narrower fields between them are set one by one.
    int64_t* wide[] = {&s.s5,  &s.s6,  &s.s7,  &s.s8,  &s.s9,  &s.s10, &s.s13,
                       &s.s14, &s.s15, &s.s16, &s.s19, &s.s20, &s.s21, &s.s22, &s.s23};
    const int k[] = {5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 19, 20, 21, 22, 23};
    for (int i = 0; i < 15; ++i)
        *wide[i] = k[i];
    s.s11 = 11;
    s.s12 = 12;
    s.s17 = 17;
    s.s18 = 18;
    return s;
}

// Compares all 23 items of two send records. The 64-bit ones go through two arrays, so a failure
// prints the index in the array and not the item number.
void expect_same_send(const arch_send_stat& a, const arch_send_stat& b)
{
    EXPECT_EQ(a.s1, b.s1);
    EXPECT_EQ(a.s2, b.s2);
    EXPECT_STREQ(a.s3, b.s3);
    EXPECT_EQ(a.s4, b.s4);
    const int64_t wa[] = {a.s5, a.s6, a.s7, a.s8, a.s9, a.s10, a.s13, a.s14, a.s15, a.s16,
                          a.s19, a.s20, a.s21, a.s22, a.s23};
    const int64_t wb[] = {b.s5, b.s6, b.s7, b.s8, b.s9, b.s10, b.s13, b.s14, b.s15, b.s16,
                          b.s19, b.s20, b.s21, b.s22, b.s23};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(wa[i], wb[i]) << i;
    // Gives each of the three small items its own pair of decimal digits, so swapped values do not
    // cancel out. With the usual record this is 11 + 1200 + 170000 = 171211.
    EXPECT_EQ(a.s11 + a.s12 * 100 + a.s17 * 10000, b.s11 + b.s12 * 100 + b.s17 * 10000);
    EXPECT_EQ(a.s18, b.s18);
}

// Pass the record that was read back first and its source second, because the extended comparison
// masks the second one. A differing member count ends this helper but not the test that called it.
void expect_same_dest(const arch_dest_stat& a, const arch_dest_stat& b, bool ex = false)
{
    EXPECT_STREQ(a.name, b.name);
    ASSERT_EQ(a.n_members, b.n_members);
    // The count may be above 16 in a received record, so the loop must also stop at the number of
    // slots.
    for (int j = 0; j < a.n_members && j < 16; ++j) {
        EXPECT_STREQ(a.member_name[j], b.member_name[j]);
        EXPECT_EQ(a.member_status[j], b.member_status[j]);
    }
    EXPECT_EQ(a.d1, b.d1);
    EXPECT_EQ(a.d2, b.d2);
    if (ex) {
        EXPECT_EQ(a.d3, b.d3);
        // The block carries d4 as one byte: a source of 0x104 comes back as 4.
        EXPECT_EQ(a.d4, b.d4 & 0xFF);
    }
}

TEST(WatcherMsgArchSend, ScalarFormMatchesGoldenAndReadsBack)
{
    const arch_send_stat s = make_send("ab");
    Bytes buf = canvas(1000);
    // The block is 147 bytes plus the length of s3, here 147 + 2 = 149.
    ASSERT_EQ(nmsg_udp_arch_send_info_fill(buf.data(), (uint32_t)buf.size(), 1, 2, "ab", 4, 5, 6, 7,
                                           8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                           23),
              149);
    EXPECT_EQ(head(buf, 149), golden("arch_send"));
    arch_send_stat o;
    memset(&o, 0, sizeof o);
    ASSERT_EQ(nmsg_udp_arch_send_info_get(buf.data(), 149, &o.s1, &o.s2, o.s3, &o.s4, &o.s5,
                                          &o.s6, &o.s7, &o.s8, &o.s9, &o.s10, &o.s11, &o.s12,
                                          &o.s13, &o.s14, &o.s15, &o.s16, &o.s17, &o.s18, &o.s19,
                                          &o.s20, &o.s21, &o.s22, &o.s23),
              149);
    expect_same_send(o, s);

    /* s3 fills its 519 bytes; one more is not written. */
    const std::string full(519, 'f'), over(520, 'f');
    EXPECT_EQ(nmsg_udp_arch_send_info_fill(buf.data(), (uint32_t)buf.size(), 0, 0, full.c_str(), 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              147 + 519);
    // A text of 520 would need 667 bytes, which the buffer has, so the refusal is due to the text
    // limit. Nothing may be written in that case.
    Bytes untouched = canvas(1000);
    EXPECT_EQ(nmsg_udp_arch_send_info_fill(untouched.data(), (uint32_t)untouched.size(), 0, 0,
                                           over.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(untouched, canvas(1000));
    /* A length of 520, its bytes present, is refused. */
    Bytes patched = head(buf, 147 + 519);
    // The length of s3 is stored at offsets 5 and 6 with the low byte first: 520 = 0x0208 gives
    // 0x08 and then 0x02. The added byte makes the text really 520 long, so the block is not
    // refused merely for being short.
    patched[5] = (uint8_t)520;
    patched[6] = (uint8_t)(520 >> 8);
    patched.push_back(0);
    EXPECT_EQ(nmsg_udp_arch_send_info_get(patched.data(), (uint32_t)patched.size(), nullptr,
                                          nullptr, o.s3, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr),
              NMSG_INVALID_MSG);
    expect_block_prefixes_refused(golden("arch_send"), [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_arch_send_info_get(b, n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

// A plain block is a 6-byte header followed by two lists. An entry of the first list is one byte,
// a destination of 26 bytes plus 17 per member, and a send block; an entry of the second list is
// the same without the leading byte.
TEST(WatcherMsgArchInfo, PlainBlockBothWays)
{
    const uint8_t bytes[1] = {0x99};
    const arch_dest_stat d[1] = {make_dest("DEST1", {"M1"}, 0x21, 0x22)};
    const arch_send_stat s[1] = {make_send("ab")};
    Bytes buf = canvas(1000);
    // 6 + 1 + (26 + 17) + 149 = 199, with one member in the destination and a two-letter s3.
    ASSERT_EQ(nmsg_udp_fill_arch_info(buf.data(), (uint32_t)buf.size(), 7, 1, bytes, d, s, 0,
                                      nullptr, nullptr),
              199);
    EXPECT_EQ(head(buf, 199), golden("arch_info"));
    // With both counts zero just the header is written, and the arrays may be null.
    EXPECT_EQ(nmsg_udp_fill_arch_info(buf.data(), (uint32_t)buf.size(), 7, 0, nullptr, nullptr,
                                      nullptr, 0, nullptr, nullptr),
              6);

    const Bytes m = golden("arch_info");
    uint16_t t, r1, r2;
    uint8_t bo[1];
    std::vector<arch_dest_stat> dout(1);
    std::vector<arch_send_stat> sout(1);
    ASSERT_EQ(nmsg_udp_get_arch_info(m.data(), 199, &t, &r1, bo, 1, dout.data(), 1, sout.data(),
                                     1, &r2, nullptr, 0, nullptr, 0),
              199);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(bo[0], 0x99);
    expect_same_dest(dout[0], d[0]);
    expect_same_send(sout[0], s[0]);
    // One destination in the block and room for none: the read is refused although the other
    // capacities suffice.
    EXPECT_EQ(nmsg_udp_get_arch_info(m.data(), 199, &t, &r1, bo, 1, dout.data(), 0, sout.data(),
                                     1, &r2, nullptr, 0, nullptr, 0),
              NMSG_INVALID_MSG);
    expect_block_prefixes_refused(m, [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_arch_info(b, n, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                      nullptr, nullptr, 0, nullptr, 0);
    });

    /* Both lists round trip. */
    const arch_dest_stat d2[2] = {make_dest("X", {}, 1, 2), make_dest("Y", {"A", "B", "C"}, 3, 4)};
    // An empty s3 and an empty member list in the first pair give the shortest entry, 26 + 147.
    // The second pair has three members (3 * 17 = 51) and a four-letter text (147 + 4 = 151).
    const arch_send_stat s2[2] = {make_send(""), make_send("sent")};
    const int32_t len =
        nmsg_udp_fill_arch_info(buf.data(), (uint32_t)buf.size(), 9, 1, bytes, d, s, 2, d2, s2);
    ASSERT_EQ(len, 199 + (26 + 147) + (26 + 51 + 151));
    std::vector<arch_dest_stat> dout2(2);
    std::vector<arch_send_stat> sout2(2);
    ASSERT_EQ(nmsg_udp_get_arch_info(buf.data(), (uint32_t)len, &t, &r1, bo, 1, dout.data(), 1,
                                     sout.data(), 1, &r2, dout2.data(), 2, sout2.data(), 2),
              len);
    EXPECT_EQ(r2, 2);
    // The second entry is checked because it is found correctly only if the first one was measured
    // correctly.
    expect_same_dest(dout2[1], d2[1]);
    expect_same_send(sout2[1], s2[1]);
}

// Checks the limit of 16 members from both sides: the writer refuses a seventeenth, while the
// reader accepts it and drops it.
TEST(WatcherMsgArchInfo, DestinationEntriesBySize)
{
    std::vector<std::string> sixteen;
    for (int j = 0; j < 16; ++j)
        sixteen.push_back("MEMBER" + std::to_string(j));
    const arch_dest_stat full = make_dest("FULL", sixteen, 1, 2, 3, 4);
    Bytes buf = canvas(1000);
    const uint8_t byte = 5;
    /* c = 16: an entry of 298 bytes, an extended record of 301. */
    EXPECT_EQ(
        nmsg_udp_fill_arch_info_ex(buf.data(), (uint32_t)buf.size(), 0, 1, 0, &byte, &full, 0),
        (int32_t)nmsg_udp_arch_info_len_calc_ex(1));
    // The calculator allows for full entries: 6 for the header and 301 for a record made of the
    // leading byte, the 298-byte entry, and one byte each for d3 and d4.
    EXPECT_EQ(nmsg_udp_arch_info_len_calc_ex(1), 307u);
    arch_dest_stat over = full;
    // Only the count is raised. The writer must refuse before it reads a seventeenth slot that
    // does not exist.
    over.n_members = 17;
    Bytes untouched = canvas(1000);
    EXPECT_EQ(nmsg_udp_fill_arch_info_ex(untouched.data(), (uint32_t)untouched.size(), 0, 1, 0,
                                         &byte, &over, 0),
              0);
    EXPECT_EQ(untouched, canvas(1000));

    /* A received entry of 17 members fills the 16 slots and skips one. */
    Bytes m = head(buf, 307);
    // Offset 7 is the member count: six header bytes and the leading byte of the record come
    // before it.
    m[7] = 17;
    // One more member as it is laid out in the block: a name of 16 bytes padded with zeros, then a
    // status of 9.
    const Bytes extra = {'E', 'X', 'T', 'R', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    // Offset 296, directly behind the sixteenth member and in front of d1. It counts the header
    // (6), the leading byte (1), the member count with the name (17) and 16 members of 17 bytes.
    m.insert(m.begin() + 6 + 1 + 17 + 16 * 17, extra.begin(), extra.end());
    std::vector<arch_dest_stat> out(1);
    uint8_t bo[1];
    // All 307 + 17 = 324 bytes are consumed, including the member that is not stored.
    ASSERT_EQ(nmsg_udp_get_arch_info_ex(m.data(), (uint32_t)m.size(), nullptr, nullptr, nullptr,
                                        bo, 1, out.data(), 1, 0),
              324);
    // The count comes back as received, 17, not as the number of slots filled. Code that loops
    // over the members must stop at 16 itself.
    EXPECT_EQ(out[0].n_members, 17);
    EXPECT_STREQ(out[0].member_name[15], "MEMBER15");
    // d1 and d4 lie behind the members, so they are right only if the extra member was stepped
    // over.
    EXPECT_EQ(out[0].d1, 1);
    EXPECT_EQ(out[0].d4, 4);
}

// The header carries two counts, and the selector, the last argument, picks the one that says how
// many records follow. Writer and reader must use the same selector, since the tests below read
// one block differently with 0 and with 1.
TEST(WatcherMsgArchInfo, ExtendedBlockFollowsTheSelector)
{
    const uint8_t bytes[2] = {0x99, 0x98};
    // The d4 of 0x104 does not fit the single byte in the block and comes back as 4.
    const arch_dest_stat d[2] = {make_dest("D0", {}, 1, 2, 3, 0x104),
                                 make_dest("D1", {"M"}, 5, 6, 7, 8)};
    Bytes buf = canvas(1000);
    ASSERT_EQ(nmsg_udp_fill_arch_info_ex(buf.data(), (uint32_t)buf.size(), 7, 0, 1, bytes, d, 1),
              35);
    EXPECT_EQ(head(buf, 35), golden("arch_info_ex"));
    // Selector 0 takes the first count, which is 0, so the two records of the second count are
    // left out and the header stands alone.
    EXPECT_EQ(nmsg_udp_fill_arch_info_ex(buf.data(), (uint32_t)buf.size(), 7, 0, 2, bytes, d, 0),
              6);
    const int32_t len =
        nmsg_udp_fill_arch_info_ex(buf.data(), (uint32_t)buf.size(), 7, 0, 2, bytes, d, 1);
    // A record without members takes 29 bytes, and one member adds 17 to make 46.
    ASSERT_EQ(len, 6 + 29 + 46);

    uint16_t t, r1, r2;
    uint8_t bo[2];
    std::vector<arch_dest_stat> out(2);
    ASSERT_EQ(nmsg_udp_get_arch_info_ex(buf.data(), (uint32_t)len, &t, &r1, &r2, bo, 2,
                                        out.data(), 2, 1),
              len);
    EXPECT_EQ(r2, 2);
    expect_same_dest(out[0], d[0], true);
    expect_same_dest(out[1], d[1], true);
    EXPECT_EQ(out[0].d4, 4);
    /* Read with selector 0 the same block carries no record. */
    EXPECT_EQ(nmsg_udp_get_arch_info_ex(buf.data(), (uint32_t)len, &t, &r1, &r2, bo, 2,
                                        out.data(), 2, 0),
              6);
    // Selector 1 is needed here. With 0 the reader would stop after the header and accept a prefix
    // of 6 bytes.
    expect_block_prefixes_refused(golden("arch_info_ex"), [](const uint8_t* b, uint32_t n) {
        return nmsg_udp_get_arch_info_ex(b, n, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                         1);
    });
}

// Both blocks start with a 2-byte count. A sync record has a leading byte before its destination
// and send block; a subscribe record has no such byte but ends with a tail of its own.
TEST(WatcherMsgArchInfo, SyncAndSubscribeBlocks)
{
    const uint8_t bytes[2] = {0x55, 0x56};
    const arch_dest_stat d[2] = {make_dest("D0", {}, 1, 2), make_dest("D2", {"Q"}, 3, 4)};
    const arch_send_stat s[2] = {make_send(""), make_send("zz")};
    const int64_t x[1] = {0x11}, y[1] = {0x22};
    Bytes buf = canvas(1000);
    // 2 + 1 + 26 + 147 = 176, with no members and an empty s3.
    ASSERT_EQ(nmsg_udp_fill_sync_arch_info(buf.data(), (uint32_t)buf.size(), 1, bytes, d, s), 176);
    EXPECT_EQ(head(buf, 176), golden("sync_arch"));
    EXPECT_EQ(nmsg_udp_fill_sync_arch_info(buf.data(), (uint32_t)buf.size(), 0, nullptr, nullptr,
                                           nullptr),
              2);
    // 2 + 26 + 147 gives 175, and the tail adds 20: two 2-byte numbers (5 and the count 1) and one
    // 8-byte value each from x and y.
    ASSERT_EQ(nmsg_udp_fill_subscb_arch_info(buf.data(), (uint32_t)buf.size(), 1, d, s, 5, 1, x, y),
              195);
    EXPECT_EQ(head(buf, 195), golden("subscb_arch"));
    // The tail belongs to a record, so with no records it is absent even though its values are
    // passed.
    EXPECT_EQ(nmsg_udp_fill_subscb_arch_info(buf.data(), (uint32_t)buf.size(), 0, nullptr, nullptr,
                                             5, 1, x, y),
              2);

    /* Two records: the same tail twice, read into the same outputs. */
    const int32_t len =
        nmsg_udp_fill_subscb_arch_info(buf.data(), (uint32_t)buf.size(), 2, d, s, 5, 1, x, y);
    // The second record adds one member (17) and two letters of s3 (149), and repeats the 20-byte
    // tail.
    ASSERT_EQ(len, 195 + 26 + 17 + 149 + 20);
    EXPECT_EQ(Bytes(buf.begin() + 175, buf.begin() + 195),
              Bytes(buf.begin() + len - 20, buf.begin() + len));
    uint16_t n, v, k;
    std::vector<arch_dest_stat> dout(2);
    std::vector<arch_send_stat> sout(2);
    int64_t xo[1], yo[1];
    ASSERT_EQ(nmsg_udp_get_subscb_arch_info(buf.data(), (uint32_t)len, &n, dout.data(), 2,
                                            sout.data(), 2, &v, &k, xo, 1, yo, 1),
              len);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(xo[0] + yo[0], 0x33);
    expect_same_dest(dout[1], d[1]);
    expect_same_send(sout[1], s[1]);
    // The tail holds one x value and the caller gives room for none, which refuses the whole
    // block.
    EXPECT_EQ(nmsg_udp_get_subscb_arch_info(buf.data(), (uint32_t)len, &n, dout.data(), 2,
                                            sout.data(), 2, &v, &k, xo, 0, yo, 1),
              NMSG_INVALID_MSG);

    const Bytes sm = golden("sync_arch");
    uint8_t bo[1];
    ASSERT_EQ(nmsg_udp_get_sync_arch_info(sm.data(), 176, &n, bo, 1, dout.data(), 1, sout.data(),
                                          1),
              176);
    EXPECT_EQ(bo[0], 0x55);
    expect_same_dest(dout[0], d[0]);
    expect_same_send(sout[0], s[0]);
    expect_block_prefixes_refused(sm, [](const uint8_t* b, uint32_t c) {
        return nmsg_udp_get_sync_arch_info(b, c, nullptr, nullptr, 0, nullptr, 0, nullptr, 0);
    });
    expect_block_prefixes_refused(golden("subscb_arch"), [](const uint8_t* b, uint32_t c) {
        return nmsg_udp_get_subscb_arch_info(b, c, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                             nullptr, nullptr, 0, nullptr, 0);
    });
}

// This reader takes a whole message, a 64-byte header and a body, and returns 0 on success instead
// of a number of bytes.
TEST(WatcherMsgArchArray, EntriesWithTheirAttributes)
{
    const Bytes m = golden("arch_arr");
    int16_t cmd;
    uint8_t count, a1[2], a2[2];
    char names[2][17];
    // The 10-byte body is the entry count, then for each of the two entries a name length and two
    // attributes, plus the three letters of ABC.
    ASSERT_EQ(nmsg_udp_get_arch_arr_info(m.data(), 74, &cmd, &count, names, 2, a1, 2, a2, 2), 0);
    EXPECT_EQ(cmd, 210);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(names[0], "ABC");
    EXPECT_STREQ(names[1], "");
    // Each attribute gets its own decimal digit: 1 and 2 belong to the first entry, 3 and 4 to the
    // second.
    EXPECT_EQ(a1[0] * 1000 + a2[0] * 100 + a1[1] * 10 + a2[1], 1234);
    EXPECT_EQ(nmsg_udp_get_arch_arr_info(m.data(), 74, &cmd, &count, names, 1, a1, 2, a2, 2),
              NMSG_INVALID_MSG);
    expect_msg_prefixes_refused(m, [](const uint8_t* b, uint32_t n) {
        uint8_t c, x[2], y[2];
        char nm[2][17];
        return nmsg_udp_get_arch_arr_info(b, n, nullptr, &c, nm, 2, x, 2, y, 2);
    });

    /* The same header with other bodies: one attribute, none, and limits. */
    auto with_body = [&](const Bytes& body) {
        // Keeps the golden header and rewrites the total length at offset 0, so that the length
        // agrees with the new body and a refusal has to come from the body itself.
        Bytes msg(m.begin(), m.begin() + 64);
        msg.reserve(64 + body.size());
        msg.insert(msg.end(), body.begin(), body.end());
        put_le32(msg, 0, (uint32_t)msg.size());
        return msg;
    };
    // One entry with a name length of 2, the single attribute 7 and the name. The attribute comes
    // back through the second attribute output.
    Bytes one = with_body({1, 2, 7, 'X', 'Y'});
    ASSERT_EQ(nmsg_udp_get_arch_arr_info(one.data(), 69, nullptr, &count, names, 1, nullptr, 0,
                                         a2, 1),
              0);
    EXPECT_EQ(a2[0], 7);
    EXPECT_STREQ(names[0], "XY");
    Bytes none = with_body({1, 2, 'X', 'Y'});
    ASSERT_EQ(nmsg_udp_get_arch_arr_info(none.data(), 68, nullptr, &count, names, 1, nullptr, 0,
                                         nullptr, 0),
              0);
    EXPECT_STREQ(names[0], "XY");
    // A count of zero with nothing after it is a valid message, and the count is written.
    Bytes zero = with_body({0});
    EXPECT_EQ(nmsg_udp_get_arch_arr_info(zero.data(), 65, nullptr, &count, nullptr, 0, nullptr, 0,
                                         nullptr, 0),
              0);
    EXPECT_EQ(count, 0);
    // A name of 17 letters with all its bytes present, one more than the name slots of 17 bytes
    // can hold with a terminator.
    Bytes seventeen = {1, 17};
    seventeen.insert(seventeen.end(), 17, 'n');
    // In turn: nine entries that each have a length byte of 0, a count of one with no entry behind
    // it, and the name that is too long.
    const Bytes refused[] = {
        with_body({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        with_body({1}),
        with_body(seventeen),
    };
    for (const Bytes& r : refused) {
        // The preset 99 shows that a refused message leaves the count output untouched.
        count = 99;
        EXPECT_EQ(nmsg_udp_get_arch_arr_info(r.data(), (uint32_t)r.size(), nullptr, &count,
                                             nullptr, 0, nullptr, 0, nullptr, 0),
                  NMSG_INVALID_MSG);
        EXPECT_EQ(count, 99);
    }
}

// A record is 22 fixed bytes, a 2-byte text length and the text, all behind a 2-byte count.
TEST(WatcherMsgLastRecovery, RecordsWithAndWithoutTexts)
{
    const int64_t a[3] = {1, 5, 9};
    const int32_t b[3] = {2, 6, 10}, c[3] = {3, 7, 11}, d[3] = {4, 8, 12};
    char texts[2][513] = {"ab", ""};
    Bytes buf = canvas(3000);
    // 2 + (24 + 2) + 24 = 52: the first text has two letters and the second is empty.
    ASSERT_EQ(nmsg_udp_fill_last_recov_info(buf.data(), (uint32_t)buf.size(), 2, nullptr, a, b, c,
                                            d, texts),
              52);
    EXPECT_EQ(head(buf, 52), golden("last_recov"));
    // Without texts each record still carries its length field, so three records take 2 + 3 * 24 =
    // 74 bytes.
    EXPECT_EQ(nmsg_udp_fill_last_recov_info(buf.data(), (uint32_t)buf.size(), 3, nullptr, a, b, c,
                                            d, nullptr),
              74);
    EXPECT_EQ(nmsg_udp_fill_last_recov_info(buf.data(), (uint32_t)buf.size(), 0, nullptr, a, b, c,
                                            d, nullptr),
              2);

    const Bytes m = golden("last_recov");
    uint16_t n;
    int64_t ao[2];
    int32_t bo[2], co[2], dout[2];
    // A vector cannot hold plain char arrays as elements here, so each slot is a std::array of the
    // same size, cast to the row type that the reader expects.
    std::vector<std::array<char, 513>> to(2);
    // The filling shows which bytes the reader touches.
    memset(to.data(), 'x', 2 * 513);
    ASSERT_EQ(nmsg_udp_get_last_recov_info(m.data(), 52, &n, nullptr, ao, 2, bo, 2, co, 2, dout,
                                           2, (char(*)[513])to.data(), 2),
              52);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ao[1] + bo[1] + co[1] + dout[1], 5 + 6 + 7 + 8);
    /* The text is copied without a terminator. */
    EXPECT_EQ(std::string(to[0].data(), 3), "abx");
    // An empty text leaves its slot as it was. A caller that wants a C string has to clear the
    // slots before the call.
    EXPECT_EQ(to[1][0], 'x');
    // Each output has its own capacity; one of them being too small for the two records is enough
    // for a refusal.
    EXPECT_EQ(nmsg_udp_get_last_recov_info(m.data(), 52, &n, nullptr, ao, 2, bo, 2, co, 2, dout,
                                           1, nullptr, 0),
              NMSG_INVALID_MSG);
    expect_block_prefixes_refused(m, [](const uint8_t* bl, uint32_t k) {
        return nmsg_udp_get_last_recov_info(bl, k, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                            nullptr, 0, nullptr, 0, nullptr, 0);
    });
    /* A text of 513 bytes, all present, is refused. */
    Bytes big = {1, 0};
    big.insert(big.end(), 22, 0);
    // The text length is at offsets 24 and 25, low byte first: 0x01 and 0x02 make 0x0201 = 513.
    big.push_back(0x01);
    big.push_back(0x02);
    big.insert(big.end(), 513, 't');
    EXPECT_EQ(nmsg_udp_get_last_recov_info(big.data(), (uint32_t)big.size(), &n, nullptr, nullptr,
                                           0, nullptr, 0, nullptr, 0, nullptr, 0,
                                           (char(*)[513])to.data(), 2),
              NMSG_INVALID_MSG);
    // Clearing the low byte turns the length into 0x0200 = 512, the longest text accepted. The
    // size passed is one less than before, so that the last letter is no longer part of the block.
    big[24] = 0x00;
    EXPECT_EQ(nmsg_udp_get_last_recov_info(big.data(), 26 + 512, &n, nullptr, nullptr, 0, nullptr,
                                           0, nullptr, 0, nullptr, 0, (char(*)[513])to.data(), 2),
              26 + 512);
}

// The room grows linearly with each count, and the different factors (960, 959, 958 and 1218)
// reveal arguments taken in the wrong order.
TEST(WatcherMsgArchInfo, RoomCalculators)
{
    EXPECT_EQ(nmsg_udp_arch_info_len_calc(0, 0, 0, 0), 12u);
    EXPECT_EQ(nmsg_udp_arch_info_len_calc(1, 2, 3, 4), 960u + 2 * 959 + 3 * 958 + 4 * 1218 + 12);
    // The largest 16-bit counts give 65535 * 4095 + 12 = 268365837, which still fits the 32-bit
    // result.
    EXPECT_EQ(nmsg_udp_arch_info_len_calc(65535, 65535, 65535, 65535),
              65535u * (960 + 959 + 958 + 1218) + 12);
    EXPECT_EQ(nmsg_udp_arch_info_len_calc_ex(0), 6u);
    // 6 + 3 * 301 = 909, the header and three extended records with 16 members each.
    EXPECT_EQ(nmsg_udp_arch_info_len_calc_ex(3), 909u);
}

}  // namespace
