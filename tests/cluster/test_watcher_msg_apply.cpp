/* Apply statistics: the block against its golden both ways, the record
   readers with their latest samples, the block built from a record and a
   list of blocks read back into records. */
#include "test_watcher_msg_support.h"

namespace {

using namespace wm_test;

// The name item is a fixed field of 16 bytes, here five letters and eleven zeros. The readers
// return it in 17 bytes, which leaves room for a terminator after a name of full width.
const char kName16[16] = {'S', 'T', 'B', 'Y', '1'};

// Each scalar argument equals its own position in the item order (1, 2, 3 and so on), so two items
// swapped in the block or in the reader show up as wrong numbers. Only the entry count m (item 32)
// and the list (item 33) vary between calls.
int32_t fill_golden_values(uint8_t* block, uint32_t size, int32_t m, const int64_t* list)
{
    return nmsg_udp_apply_stat_fill(block, size, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                    16, 17, 18, 19, 20, 21, 22, 23, kName16, 25, 26, 27, 28, 29, 30,
                                    31, m, list, 34, 35);
}

// The block takes 245 bytes plus 8 for each list entry: 253 with one entry, 245 + 2560 = 2805 with
// 320.
TEST(WatcherMsgApplyStat, BlockMatchesGoldenAndReadsBack)
{
    const int64_t list[1] = {33};
    Bytes buf = canvas(3000);
    ASSERT_EQ(fill_golden_values(buf.data(), (uint32_t)buf.size(), 1, list), 253);
    EXPECT_EQ(head(buf, 253), golden("apply_stat"));
    EXPECT_EQ(nmsg_udp_apply_stat_calc(1), 253u);
    EXPECT_EQ(nmsg_udp_apply_stat_calc(320), 245u + 2560);

    // The outputs are grouped by width, and the index within a group follows the order of the
    // items. Seven of the 32-bit slots and 25 of the 64-bit slots are used.
    int32_t i32[8];
    int64_t i64[26];
    uint8_t p25;
    char p24[17];
    std::vector<int64_t> p33(1);
    ASSERT_EQ(nmsg_udp_apply_stat_get(buf.data(), 253, &i32[0], &i64[0], &i64[1], &i64[2],
                                      &i64[3], &i64[4], &i64[5], &i64[6], &i64[7], &i64[8],
                                      &i64[9], &i32[1], &i32[2], &i64[10], &i64[11], &i64[12],
                                      &i32[3], &i32[4], &i64[13], &i64[14], &i64[15], &i64[16],
                                      &i64[17], p24, &p25, &i64[18], &i64[19], &i64[20],
                                      &i64[21], &i32[5], &i64[22], &i32[6], p33.data(), 1,
                                      &i64[23], &i64[24]),
              253);
    // Item numbers of the 32-bit outputs in reading order. The last 1 is not an item number but
    // the entry count m.
    const int k32[] = {1, 12, 13, 17, 18, 30, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(i32[i], k32[i]) << i;
    // Item numbers of the 64-bit outputs. The gaps are the 32-bit items, the name (24), the single
    // byte (25), the count (32) and the list (33).
    const int k64[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 14, 15, 16,
                       19, 20, 21, 22, 23, 26, 27, 28, 29, 31, 34, 35};
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(i64[i], k64[i]) << i;
    EXPECT_STREQ(p24, "STBY1");
    EXPECT_EQ(p25, 25);
    EXPECT_EQ(p33[0], 33);

    // Reads a block for its list alone. Null is accepted for each of the other outputs.
    auto get_list = [](const uint8_t* b, uint32_t n, int64_t* out, uint32_t cap) {
        return nmsg_udp_apply_stat_get(b, n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, out, cap, nullptr, nullptr);
    };
    // The block holds one entry and the caller offers room for none, so the whole read is refused
    // rather than cut short.
    EXPECT_EQ(get_list(buf.data(), 253, p33.data(), 0), NMSG_INVALID_MSG);
    // The reader gets room for the one entry, so a refusal here comes from the missing bytes and
    // not from the capacity.
    expect_block_prefixes_refused(golden("apply_stat"), [&](const uint8_t* b, uint32_t n) {
        int64_t one[1];
        return get_list(b, n, one, 1);
    });

    /* 320 entries at most, both ways. */
    std::vector<int64_t> many(321, 7);
    Bytes big = canvas(3000);
    EXPECT_EQ(fill_golden_values(big.data(), (uint32_t)big.size(), 320, many.data()), 245 + 2560);
    // With 321 entries the block would need 2813 bytes, which 3000 could hold, so the 0 comes from
    // the limit on the count and not from lack of room.
    Bytes untouched = canvas(3000);
    EXPECT_EQ(fill_golden_values(untouched.data(), (uint32_t)untouched.size(), 321, many.data()),
              0);
    EXPECT_EQ(fill_golden_values(untouched.data(), (uint32_t)untouched.size(), -1, many.data()), 0);
    // Both refused calls must leave the buffer as it was; a partly written block would differ from
    // a fresh canvas.
    EXPECT_EQ(untouched, canvas(3000));
    // Turns the valid block of 320 entries into one of 321. The count starts at offset 225 with
    // its low byte first, so 0x40 becomes 0x41 (320 = 0x0140, 321 = 0x0141). The list starts at
    // 229, where 8 zero bytes supply the extra entry; without them the block would be refused for
    // being short instead.
    Bytes over = head(big, 245 + 2560);
    over[225] = 0x41;
    over.insert(over.begin() + 229, 8, 0);
    EXPECT_EQ(get_list(over.data(), (uint32_t)over.size(), nullptr, 0), NMSG_INVALID_MSG);
}

/* A sender's record: F1 = 5 samples, each array's element i holding a
   value that names the array and i. */
struct Sender {
    rapply_stat rec;
    int32_t res32[5], apply32[5];
    int64_t res64[5], wait[5], apply64[5];

    Sender()
    {
        // Clearing the record also sets sample_pos to 0, which the tests rely on when they do not
        // set a position.
        memset(&rec, 0, sizeof rec);
        for (int i = 0; i < 5; ++i) {
            res32[i] = 100 + i;
            res64[i] = 200 + i;
            wait[i] = 300 + i;
            apply64[i] = 400 + i;
            apply32[i] = 500 + i;
        }
        rec.n_samples = 5;
        strcpy(rec.name, "STANDBY");
        rec.status = 3;
        rec.g4 = 4;
        rec.g5 = 5;
        rec.g6 = 6;
        rec.g7 = 7;
        rec.g8 = 8;
        rec.g9 = 9;
        // These fifteen times get 1000 to 1014 in this order. apply_time5 and apply_time8 are set
        // apart to 2000 and 2001.
        int64_t* times[] = {&rec.res_time1,   &rec.res_time2,   &rec.apply_time1,
                            &rec.apply_time2, &rec.res_time3,   &rec.apply_time3,
                            &rec.wait_time1,  &rec.res_time4,   &rec.wait_time2,
                            &rec.apply_time4, &rec.res_time5,   &rec.res_time6,
                            &rec.wait_time3,  &rec.apply_time6, &rec.apply_time7};
        for (int i = 0; i < 15; ++i)
            *times[i] = 1000 + i;
        rec.apply_time5 = 2000;
        rec.apply_time8 = 2001;
        // The record points into this object's own arrays, so it must not outlive the Sender, and
        // a copied Sender would still refer to the samples of the original.
        rec.res_samples32 = res32;
        rec.res_samples64 = res64;
        rec.wait_samples = wait;
        rec.apply_samples32 = apply32;
        rec.apply_samples64 = apply64;
        // One list entry makes the filled block 253 bytes long; a test that sets n_list to 0 gets
        // 245.
        rec.n_list = 1;
        rec.list[0] = 77;
        rec.total1 = 88;
        rec.total2 = 99;
    }
};

// Passes one block through the list reader by putting a count of 1, low byte first, in front of
// it. The checks are EXPECT and not ASSERT because a function that returns a value cannot use
// ASSERT.
rapply_stat read_back(const Bytes& block)
{
    Bytes list = {1, 0};
    list.insert(list.end(), block.begin(), block.end());
    std::vector<rapply_stat> recs(1);
    memset(recs.data(), 0, sizeof(rapply_stat));
    uint16_t count = 0;
    EXPECT_EQ(nmsg_rapply_stat_parse(list.data(), (uint32_t)list.size(), &count, recs.data(), 1),
              (int32_t)list.size());
    EXPECT_EQ(count, 1);
    return recs[0];
}

// The latest sample is the one just before sample_pos. Position 2 gives index 1 and position 5
// gives index 4, while position 0 wraps round to the last of the five samples, again index 4.
TEST(WatcherMsgApplyStat, LatestSamplesByPosition)
{
    struct Case {
        int32_t pos;
        int32_t expect_index;
    } cases[] = {{0, 4}, {2, 1}, {5, 4}};
    for (const Case& c : cases) {
        Sender s;
        s.rec.sample_pos = c.pos;
        Bytes buf = canvas(600);
        ASSERT_EQ(nmsg_apply_stat_fill(buf.data(), (uint32_t)buf.size(), &s.rec), 253);
        const rapply_stat r = read_back(head(buf, 253));
        EXPECT_EQ(r.latest_res32, 100 + c.expect_index) << c.pos;
        EXPECT_EQ(r.latest_res64, 200 + c.expect_index);
        EXPECT_EQ(r.latest_wait, 300 + c.expect_index);
        EXPECT_EQ(r.latest_apply64, 400 + c.expect_index);
        EXPECT_EQ(r.latest_apply32, 500 + c.expect_index);
        /* Every carried item lands in the field it came from. */
        EXPECT_EQ(r.res_time1, s.rec.res_time1);
        EXPECT_EQ(r.apply_time3, s.rec.apply_time3);
        EXPECT_EQ(r.wait_time2, s.rec.wait_time2);
        EXPECT_EQ(r.apply_time6, s.rec.apply_time6);
        EXPECT_EQ(r.apply_time7, s.rec.apply_time7);
        EXPECT_EQ(r.apply_time5, 2000);
        EXPECT_EQ(r.apply_time8, 2001);
        EXPECT_STREQ(r.name, "STANDBY");
        EXPECT_EQ(r.g8, 8);
        EXPECT_EQ(r.n_list, 1);
        EXPECT_EQ(r.list[0], 77);
        EXPECT_EQ(r.total2, 99);
    }
}

TEST(WatcherMsgApplyStat, NoSamplesZeroOnlyTheTimes)
{
    Sender s;
    // The sample arrays and the times keep their nonzero values, so the zeros expected below can
    // come only from the count.
    s.rec.n_samples = 0;
    s.rec.n_list = 0;
    Bytes buf = canvas(600);
    ASSERT_EQ(nmsg_apply_stat_fill(buf.data(), (uint32_t)buf.size(), &s.rec), 245);
    /* Bytes 0 to 163: the sample count and the time items, all zero. */
    EXPECT_EQ(head(buf, 164), Bytes(164, 0));
    const rapply_stat r = read_back(head(buf, 245));
    EXPECT_STREQ(r.name, "STANDBY");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.g4 + r.g5 + r.g6 + r.g7 + r.g9, 4 + 5 + 6 + 7 + 9);
    EXPECT_EQ(r.total1, 88);

    /* An absent array gives 0 for its latest sample only. */
    Sender t;
    // The other arrays stay in place and sample_pos is 0, so their latest sample is at index 4, as
    // the 204 below shows.
    t.rec.wait_samples = nullptr;
    ASSERT_EQ(nmsg_apply_stat_fill(buf.data(), (uint32_t)buf.size(), &t.rec), 253);
    const rapply_stat u = read_back(head(buf, 253));
    EXPECT_EQ(u.latest_wait, 0);
    EXPECT_EQ(u.wait_time1, t.rec.wait_time1);
    EXPECT_EQ(u.latest_res64, 204);

    // Starting from -1 proves that the getter writes each output. The OR of the four is 0 only if
    // all of them are 0.
    int64_t w1 = -1, w2 = -1, latest = -1, w3 = -1;
    s.rec.n_samples = 0;
    rapply_stat_wait_time_get(&s.rec, &w1, &w2, &latest, &w3);
    EXPECT_EQ(w1 | w2 | latest | w3, 0);
    char name[17];
    // The x filling shows that the getter writes all 17 bytes: seven letters and then ten zeros,
    // not just one terminator.
    memset(name, 'x', sizeof name);
    rapply_stat_get(&s.rec, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(name, 17), std::string("STANDBY") + std::string(10, '\0'));
}

TEST(WatcherMsgApplyStat, ListOfBlocks)
{
    // A count of zero is a complete list of two bytes, accepted even with no record array.
    const Bytes empty = {0, 0};
    uint16_t count = 9;
    EXPECT_EQ(nmsg_rapply_stat_parse(empty.data(), 2, &count, nullptr, 0), 2);
    EXPECT_EQ(count, 0);

    const Bytes block = golden("apply_stat");
    // The count is followed by the blocks with nothing between them: 2 + 2 * 253 = 508 bytes.
    Bytes list = {2, 0};
    list.insert(list.end(), block.begin(), block.end());
    list.insert(list.end(), block.begin(), block.end());
    ASSERT_EQ(list.size(), 508u);
    std::vector<rapply_stat> recs(2);
    memset(recs.data(), 0, 2 * sizeof(rapply_stat));
    ASSERT_EQ(nmsg_rapply_stat_parse(list.data(), 508, &count, recs.data(), 2), 508);
    // The golden has a sample count of 1 and item 17 as its latest 32-bit apply sample. Checking
    // the second record shows that the reader advanced by exactly one block.
    EXPECT_EQ(recs[1].n_samples, 1);
    EXPECT_EQ(recs[1].latest_apply32, 17);
    EXPECT_EQ(recs[1].list[0], 33);
    EXPECT_STREQ(recs[1].name, "STBY1");
    // Two blocks do not fit one record. The preset 9 shows that a refused list leaves the count
    // output alone.
    count = 9;
    EXPECT_EQ(nmsg_rapply_stat_parse(list.data(), 508, &count, recs.data(), 1), NMSG_INVALID_MSG);
    EXPECT_EQ(count, 9);
    expect_block_prefixes_refused(list, [](const uint8_t* b, uint32_t n) {
        std::vector<rapply_stat> r(2);
        return nmsg_rapply_stat_parse(b, n, nullptr, r.data(), 2);
    });
}

}  // namespace
