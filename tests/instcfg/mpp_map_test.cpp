/* The MPP hash maps, error sites and exchange forms: maps built and
   changed as their rules say (the expected maps are built here from the
   rules, bucket by bucket), random EP sets keeping every bucket on an OK
   EP, the two encodings against hand-written bytes and their lengths, and
   damaged messages refused without a change to the record. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "command.h"
#include "hex_fixture.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"
#include "mpp_fixture.h"
#include "room_check.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {
namespace {

using Map = std::vector<uint16_t>;

// Returns a copy, so a snapshot taken before a call stays as it was while that call rewrites the
// record's own array.
Map old_map() { return Map(mpp_cfg_sys_get()->old_hash_map, mpp_cfg_sys_get()->old_hash_map + MPP_CFG_HASH_SIZE); }

// The build, add and delete calls here work on plain vectors handed to them, not on the record, so
// the expected maps need nothing but the site lists given.
TEST_F(MppTest, MapsAreBuiltAndGrownWithoutMovingOtherBuckets)
{
    const uint16_t three[] = {0, 1, 2};
    Map scratch(MPP_CFG_HASH_SIZE), map(MPP_CFG_HASH_SIZE);
    ASSERT_EQ(mpp_cfg_hash_map_init(3, three, MPP_CFG_HASH_SIZE, scratch.data(), map.data()), 0);
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++)
        ASSERT_EQ(map[b], b % 3) << b;

    Map grown = map;
    ASSERT_EQ(mpp_cfg_hashmap_add_one_site(3, 3, grown.data()), 0);
    // With three sites mapped, the fourth takes every fourth bucket starting at bucket 3. Bucket 7
    // held 7 % 3 = 1 and goes to 3, while bucket 4 also held 1 and keeps it.
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++)
        ASSERT_EQ(grown[b], b >= 3 && (b - 3) % 4 == 0 ? 3 : map[b]) << b; // 3, 7, 11, ...

    const uint16_t two[] = {0, 1};
    ASSERT_EQ(mpp_cfg_hash_map_init(2, two, MPP_CFG_HASH_SIZE, scratch.data(), map.data()), 0);
    const uint16_t added[] = {5, 6};
    grown = map;
    ASSERT_EQ(mpp_cfg_hashmap_add_multi_sites(2, added, 2, grown.data()), 0);
    // Two sites joining two take the last two buckets of every group of four, so buckets 0 to 7
    // read 0, 1, 5, 6, 0, 1, 5, 6. The site numbers 5 and 6 differ from their places in the list,
    // which shows that the map holds numbers and not list indexes.
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++)
        ASSERT_EQ(grown[b], b % 4 == 2 ? 5 : b % 4 == 3 ? 6 : map[b]) << b; // 2, 3, 6, 7, ...
    // Nothing to add and nobody there: returns at once.
    EXPECT_EQ(mpp_cfg_hashmap_add_multi_sites(0, added, 0, grown.data()), 0);

    // A count below 10,000 touches no further entry; n = 0 copies the source.
    Map small(5, 77);
    // The last source value, 5, must not arrive: the count passed is 4, so the fifth place of the
    // target keeps its 77.
    const uint16_t src[] = {9, 8, 7, 6, 5};
    ASSERT_EQ(mpp_cfg_hash_map_init(0, src, 4, scratch.data(), small.data()), 0);
    EXPECT_EQ(small, (Map{9, 8, 7, 6, 77}));

    // Deleting with nobody left to take the buckets changes nothing.
    Map same = map;
    // The array still holds two ids although its count is 0. The count decides, not what lies
    // behind the pointer.
    EXPECT_EQ(mpp_cfg_hashmap_delete_one_site_low(1, 0, two, same.data()), 0);
    EXPECT_EQ(same, map);
    EXPECT_EQ(mpp_cfg_hashmap_delete_multi_sites_low(0, two, 2, two, same.data()), 0);
    EXPECT_EQ(same, map);
}

// Follows EP 1 out of service and back: the hand-over, the same call again, adding a site that is
// already listed, then the removal from the error list. The steps build on each other's state and
// cannot be reordered.
TEST_F(MppTest, TakingAnEpOutOfServiceHandsItsBucketsOnOnce)
{
    eps({{0, "ZQ_A"}, {1, "ZQ_B"}, {2, "ZQ_C"}});
    // Puts a control file on disk that still describes the record without error sites. The
    // comparison further down then shows that taking the EP out of service rewrote it.
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(mpp_cfg_del_err_site(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "delete inst :1\n");
    const Map after = old_map();
    // c moves on only at buckets that belonged to EP 1, because its increment sits in that branch.
    // The hand-over therefore alternates over the freed buckets and not over bucket numbers:
    // bucket 1 goes to 0, bucket 4 to 2, bucket 7 to 0.
    for (uint32_t b = 0, c = 0; b < MPP_CFG_HASH_SIZE; b++) {
        const uint16_t want = b % 3 != 1 ? b % 3 : (c++ % 2 == 0 ? 0 : 2); // 0, 2, 0, 2, ...
        ASSERT_EQ(after[b], want) << b;
    }
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    EXPECT_EQ(r->n_err_site, 1);
    EXPECT_EQ(r->err_sites[0], 1);
    EXPECT_EQ(r->sites[1].err_flag, 1u);
    // The hand-over leaves hash_map and old_hash_map different. They stay so until the sync call
    // below makes them equal.
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 0);
    // The control file follows.
    std::string image;
    ASSERT_EQ(ziz_instcfg::mpp_ctl_image(r, &image), 0);
    EXPECT_EQ(read_file(ctl_path()), image);

    // Taking out a site that is already out answers 0 as well but does no work: no line on the
    // console, the same map and the same count.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mpp_cfg_del_err_site(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(old_map(), after);
    EXPECT_EQ(r->n_err_site, 1);
    // A site already listed is refused with -1, a number out of range with -803. 1024 is the first
    // number past the range, since EP numbers run from 0 to 1023.
    EXPECT_EQ(mpp_cfg_add_err_site(nullptr, 1), -1);
    EXPECT_EQ(mpp_cfg_add_err_site(nullptr, 1024), -803);
    EXPECT_EQ(mpp_cfg_del_err_site(4000), -803);

    mpp_cfg_sync_hashmap_old_hashmap();
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 1);
    ASSERT_EQ(mpp_cfg_remove_err_site(1), 0);
    EXPECT_EQ(r->n_err_site, 0);
    // The vacated place must hold MPP_CFG_NO_SITE and not 0, because 0 is a valid EP number.
    EXPECT_EQ(r->err_sites[0], MPP_CFG_NO_SITE);
    r->sites[2].err_flag = 1; // not listed: only its flag is cleared
    // The list is empty at this point, so there is no entry to take out, yet the call still
    // answers 0.
    ASSERT_EQ(mpp_cfg_remove_err_site(2), 0);
    EXPECT_EQ(r->sites[2].err_flag, 0u);
}

// The two rebuilds without error sites differ for several error sites:
// one hands every error bucket to the final OK list in one cycle, the
// other one error site after the other.
TEST_F(MppTest, RebuildsWithoutErrorSitesFollowTheirOwnSteps)
{
    // Four EPs, so that two can fail while two remain. With a single survivor both rebuilds would
    // give the same map.
    eps({{0, "ZQ_A"}, {1, "ZQ_B"}, {2, "ZQ_C"}, {3, "ZQ_D"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 2), 0);

    ASSERT_EQ(mpp_cfg_hashmap_delete_err_sites(nullptr), 0);
    Map together(MPP_CFG_HASH_SIZE);
    // Here c counts the buckets of both error sites together. Buckets 1, 2, 5, 6 go to 0, 3, 0, 3,
    // so everything EP 1 had ends at 0 and everything EP 2 had ends at 3.
    for (uint32_t b = 0, c = 0; b < MPP_CFG_HASH_SIZE; b++)
        together[b] = b % 4 == 1 || b % 4 == 2 ? (c++ % 2 == 0 ? 0 : 3) : b % 4;
    EXPECT_EQ(old_map(), together);

    ASSERT_EQ(mpp_cfg_recv_fast_hashmap_ex(), 0);
    // The expected map starts from hash_map, where the error sites still hold their buckets, and
    // not from old_hash_map, which the rebuild before has already rerouted.
    Map stepwise(r->hash_map, r->hash_map + MPP_CFG_HASH_SIZE);
    // Site 1 is handled first, and site 2 still counts as a receiver then. Bucket 5 goes from 1 to
    // 2 in the first pass and from 2 to 3 in the second, whereas the single cycle above gives it
    // to 0. Swapping the two passes would give another map.
    const uint16_t first[] = {0, 2, 3}, second[] = {0, 3};
    for (uint32_t b = 0, c = 0; b < MPP_CFG_HASH_SIZE; b++)
        if (stepwise[b] == 1)
            stepwise[b] = first[c++ % 3];
    for (uint32_t b = 0, c = 0; b < MPP_CFG_HASH_SIZE; b++)
        if (stepwise[b] == 2)
            stepwise[b] = second[c++ % 2];
    EXPECT_EQ(old_map(), stepwise);
    // Makes sure the example can tell the two rebuilds apart. If both expected maps were equal,
    // the checks above would pass even with one routine doing the other's work.
    EXPECT_NE(stepwise, together);
    // A rebuild moves buckets but leaves the marks alone. The sites stay in error until they are
    // removed from the list below.
    EXPECT_EQ(r->sites[1].err_flag, 1u);
    EXPECT_EQ(r->sites[2].err_flag, 1u);

    // Without error sites both only copy the map.
    ASSERT_EQ(mpp_cfg_remove_err_site(1), 0);
    ASSERT_EQ(mpp_cfg_remove_err_site(2), 0);
    ASSERT_EQ(mpp_cfg_recv_fast_hashmap_ex(), 0);
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 1);
    // Bucket 5 belongs to EP 1, so the value 3 makes the maps differ. Without this line they would
    // already be equal from the rebuild before, and the next check would show nothing.
    r->old_hash_map[5] = 3;
    mpp_cfg_recv_hashmap_old_hashmap(nullptr);
    EXPECT_EQ(mpp_cfg_hashmap_is_same(), 1);
}

// Checks two rules over random EP sets instead of comparing with one expected map: no bucket of
// old_hash_map names an error site, and a bucket whose EP is still OK keeps that EP. Both rebuilds
// must keep both rules.
TEST_F(MppTest, RandomEpSetsNeverRouteToAnErrorSiteNorMoveOkBuckets)
{
    // The fixed seed makes a failing round come back on the next run. The shuffled order can still
    // differ between standard libraries, because std::shuffle does not prescribe how it uses the
    // generator.
    std::mt19937 rng(20261217);
    const char* insts[] = {"ZQ_A", "ZQ_B", "ZQ_C", "ZQ_D", "ZQ_E"};
    for (int round = 0; round < 40; round++) {
        // Drops the EPs and error marks of the round before, which would otherwise mix with the
        // new set.
        reset();
        mpp_cfg_sys* r = mpp_cfg_sys_get();
        std::vector<uint16_t> seqs(1024);
        for (uint16_t i = 0; i < 1024; i++)
            seqs[i] = i;
        std::shuffle(seqs.begin(), seqs.end(), rng);
        // Gives 2 to 61 EPs. At least two are needed, because one fails and one must remain, and n
        // - 1 is the divisor of a remainder below.
        const uint16_t n = static_cast<uint16_t>(2 + rng() % 60);
        seqs.resize(n);
        std::vector<std::pair<uint16_t, const char*>> list;
        for (uint16_t i = 0; i < n; i++)
            list.emplace_back(seqs[i], insts[i % 5]);
        eps(list);
        // Taken before any error mark, so it names the EP that owned each bucket while all were
        // OK.
        const Map before(r->hash_map, r->hash_map + MPP_CFG_HASH_SIZE);
        const uint16_t k = static_cast<uint16_t>(1 + rng() % (n - 1));
        // Failing EPs are taken from seqs[1] onwards and k is at most n - 1. seqs[0] therefore
        // stays OK in every round, and there is somebody left to take the buckets.
        for (uint16_t i = 0; i < k; i++)
            ASSERT_EQ(mpp_cfg_add_err_site(nullptr, seqs[1 + i]), 0);
        for (int way = 0; way < 2; way++) {
            ASSERT_EQ(way == 0 ? mpp_cfg_hashmap_delete_err_sites(nullptr) : mpp_cfg_recv_fast_hashmap_ex(), 0);
            for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++) {
                const uint16_t v = r->old_hash_map[b];
                // Must come before the flag check, since v is used there as an index into the
                // 1,024 slots.
                ASSERT_LT(v, 1024);
                ASSERT_EQ(r->sites[v].err_flag, 0u) << "round " << round << " bucket " << b;
                if (r->sites[before[b]].err_flag == 0) {
                    ASSERT_EQ(v, before[b]) << "round " << round << " bucket " << b;
                }
            }
        }
    }
}

TEST_F(MppTest, FoldsFindTheirEpAndMalSite)
{
    // EP numbers and MAL places are made to differ on purpose: EP 1 runs on ZQ_C, which is MAL
    // site 2, and EP 2 on ZQ_B, which is MAL site 1. A look-up that returned the EP number in
    // place of the MAL site would show up.
    eps({{0, "ZQ_A"}, {1, "ZQ_C"}, {2, "ZQ_B"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    r->old_hash_map[4] = 2;
    r->hash_map[5] = 1500; // a damaged entry names nobody
    // A fold is reduced to a bucket by the remainder: 10004 % 10000 = 4. The last argument picks
    // the map: 1 reads hash_map, where bucket 4 holds 4 % 3 = 1, and 0 reads old_hash_map, where
    // it was just set to 2.
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(10004, 1), 1);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(10004, 0), 2);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_hash_fold(5, 1), MPP_CFG_NO_SITE);
    // The folds fall into buckets 0, 1, 2, 2 and 5. The EPs there are 0, 1, 2, 2 and the damaged
    // 1500, which gives MAL sites 0, 2, 1, 1 and no site.
    const uint32_t folds[] = {0, 1, 2, 20002, 5};
    uint16_t out[5] = {};
    ASSERT_EQ(mpp_cfg_get_mal_site_arr_by_hash_map(0, 5, folds, out, 1), 0);
    EXPECT_EQ((Map(out, out + 5)), (Map{0, 2, 1, 1, MPP_CFG_NO_SITE}));
    // With a first argument of 0 the MAL sites came back as they are. With 2 the answers equal 0,
    // 2, 1, 1 taken modulo 2, and with 1 they are all 0.
    ASSERT_EQ(mpp_cfg_get_mal_site_arr_by_hash_map(2, 4, folds, out, 1), 0);
    EXPECT_EQ((Map(out, out + 4)), (Map{0, 0, 1, 1}));
    ASSERT_EQ(mpp_cfg_get_mal_site_arr_by_hash_map(1, 4, folds, out, 1), 0);
    EXPECT_EQ((Map(out, out + 4)), (Map{0, 0, 0, 0}));

    // Many folds at once answer as one at a time, a damaged bucket too.
    r->old_hash_map[7] = 2000;
    std::vector<uint32_t> many(20000);
    // 7919 shares no factor with 10,000, so 20,000 steps reach every bucket exactly twice, bucket
    // 7 with its damaged entry included. The largest product is about 158 million, so nothing
    // wraps in 32 bits.
    for (uint32_t i = 0; i < many.size(); i++)
        many[i] = i * 7919u;
    Map got(many.size());
    ASSERT_EQ(mpp_cfg_get_mal_site_arr_by_hash_map(0, static_cast<uint32_t>(many.size()), many.data(), got.data(), 0),
              0);
    const uint16_t mal_of_ep[3] = {0, 2, 1};
    for (uint32_t i = 0; i < many.size(); i++) {
        // The single look-up serves as the reference. Its answer is compared with 3 before it is
        // used as an index, because the damaged bucket yields no valid EP.
        const uint16_t ep = mpp_cfg_get_ep_seqno_by_hash_fold(many[i], 0);
        ASSERT_EQ(got[i], ep < 3 ? mal_of_ep[ep] : MPP_CFG_NO_SITE) << i;
    }
}

// Adds a small known record to send, an empty one to receive into and an encoder helper. Sender
// and receiver are separate records, so a decoded value can be told from one that was there
// before.
class MppCodecTest : public MppTest {
protected:
    // Two EPs: services "ep0", "ep1", instances ZQ_A and ZQ_B, buckets
    // alternating 1, 0 in the old map.
    void two()
    {
        // EP 1 is listed before EP 0, so list order and slot order differ. The tests can then see
        // which of the two a form follows.
        eps({{1, "ZQ_B"}, {0, "ZQ_A"}});
        mpp_cfg_sys* r = mpp_cfg_sys_get();
        std::strcpy(r->sites[0].name, "ep0");
        std::strcpy(r->sites[1].name, "ep1");
    }
    static std::unique_ptr<mpp_cfg_sys> cleared()
    {
        // On the heap, since the record carries 1,024 slots and two maps of 10,000 entries. The
        // zeroing has to come before mpp_cfg_init, or it would wipe what that call puts into the
        // slots.
        auto rec = std::make_unique<mpp_cfg_sys>();
        std::memset(static_cast<void*>(rec.get()), 0, sizeof *rec);
        for (mpp_cfg& s : rec->sites)
            mpp_cfg_init(&s, "");
        return rec;
    }
    static std::vector<uint8_t> encode(int32_t with_mal)
    {
        // The message is written from position 7 rather than from the start, so the encoder has to
        // respect the position it is given. On return pos is the end of the message, and the 7
        // bytes in front are cut off.
        std::vector<uint8_t> buf(mpp_cfg_calc_encode_space(with_mal) + 7);
        uint32_t pos = 7;
        EXPECT_EQ(mpp_cfg_ep_info_encode(buf.data(), static_cast<uint32_t>(buf.size()), &pos, with_mal), 0);
        return std::vector<uint8_t>(buf.begin() + 7, buf.begin() + pos);
    }
};

TEST_F(MppCodecTest, EpInformationCarriesBothMapsAndDecodesEqual)
{
    two();
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    r->state = 2;
    r->two_pc_flag = 1;
    r->failover_flag = 1;
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    ASSERT_EQ(mpp_cfg_hashmap_delete_one_site(nullptr, 1), 0);
    const std::vector<uint8_t> msg = encode(0);
    // 8 bytes of header, 2 for the one error site, 17 for each of the two EPs and 2 bytes per
    // bucket for two maps: 40,044 in all. The calculated space allows 1,024 bytes more than this
    // message uses.
    ASSERT_EQ(msg.size(), 8u + 2 + 2 * 17 + 40000);
    EXPECT_EQ(mpp_cfg_calc_encode_space(0), 1032u + 2 + 34 + 40000);
    // Numbers are stored low byte first: state 2, two sites, a flag, one error site, its number 1,
    // and the other flag.
    const std::vector<uint8_t> head = {0x02, 0x00, 0x02, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(msg.begin(), msg.begin() + 10), head);
    const std::vector<uint8_t> ep0 = {0x00, 0x00, 0x03, 0x00, 'e', 'p', '0', 0x04, 0x00,
                                      'Z',  'Q',  '_',  'A',  0,   0,   0,   0};
    EXPECT_EQ(std::vector<uint8_t>(msg.begin() + 10, msg.begin() + 27), ep0);
    // The maps begin at 8 + 2 + 34 = 44 and take 20,000 bytes each, hash_map first. The extra 2
    // selects bucket 1.
    EXPECT_EQ(zq_get_le16(&msg[44 + 2]), r->hash_map[1]);
    EXPECT_EQ(zq_get_le16(&msg[44 + 20000 + 2]), r->old_hash_map[1]);

    auto copy = cleared();
    ASSERT_EQ(mpp_cfg_ep_info_decode_ex(msg.data(), static_cast<uint32_t>(msg.size()), copy.get(), 0), 0);
    EXPECT_EQ(copy->state, 2);
    EXPECT_EQ(copy->two_pc_flag, 1);
    // Pointers cannot travel. self must point into the receiving record, and mal_site is the local
    // MAL entry with the same instance name.
    EXPECT_EQ(copy->self, &copy->sites[0]);
    EXPECT_EQ(copy->sites[1].mal_site, mal_cfg_get_by_inst_name("ZQ_B"));
    EXPECT_EQ(copy->order[0], 0); // message order, which is slot order
    // The sender's list order was 1, 0 and is not part of the message. It is set to slot order
    // first, so that the comparison covers everything else.
    r->order[0] = 0;
    r->order[1] = 1;
    EXPECT_EQ(mpp_cfg_sys_is_same(copy.get(), r, 1), 1);
}

TEST_F(MppCodecTest, MalDataTravelsWithTheEpsAndFillsTheMalSlots)
{
    two();
    const std::vector<uint8_t> msg = encode(1);
    EXPECT_EQ(msg.size(), mpp_cfg_calc_encode_space(1) - 1024);
    // Entry 0: the EP part, then the MAL part of ZQ_A's site.
    const size_t mal = 8 + 17;
    EXPECT_EQ(zq_get_le16(&msg[mal]), 5); // "MAL_A"
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&msg[mal + 2]), 5), "MAL_A");
    // The address stands in a fixed field of 64 bytes, padded after its NUL, and the port follows
    // right behind it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&msg[mal + 7]), 9), std::string("10.0.0.1\0", 9));
    EXPECT_EQ(zq_get_le16(&msg[mal + 7 + 64]), 5400);

    // The receiver's MAL record is emptied first: the message refills it.
    mal_cfg_sys* m = mal_cfg_sys_get();
    std::memset(static_cast<void*>(m->sites), 0, 2 * sizeof m->sites[0]);
    auto copy = cleared();
    ASSERT_EQ(mpp_cfg_ep_info_decode_ex(msg.data(), static_cast<uint32_t>(msg.size()), copy.get(), 1), 0);
    EXPECT_STREQ(m->sites[0].name, "MAL_A");
    EXPECT_STREQ(m->sites[1].inst_name, "ZQ_B");
    EXPECT_EQ(m->sites[1].inst_port, 5237);
    // The EP must point at the MAL entry the same message has just filled, which requires the MAL
    // data to be in place before the name is looked up.
    EXPECT_EQ(copy->sites[1].mal_site, &m->sites[1]);

    // A MAL port that zqmal.ini would refuse spoils the message.
    std::vector<uint8_t> bad = msg;
    zq_put_le16(&bad[mal + 7 + 64], 80);
    auto other = cleared();
    EXPECT_EQ(mpp_cfg_ep_info_decode_ex(bad.data(), static_cast<uint32_t>(bad.size()), other.get(), 1), -6006);
    // One bad port refuses the whole message. The EPs that were well formed are not taken over
    // either.
    EXPECT_EQ(other->n_site, 0);

    // An EP without a MAL entry cannot be sent with MAL data. The 64 bytes would be too few as
    // well, so the code -9501 shows that the missing entry is reported ahead of the missing room.
    mpp_cfg_sys_get()->sites[1].mal_site = nullptr;
    uint8_t buf[64];
    uint32_t pos = 0;
    EXPECT_EQ(mpp_cfg_ep_info_encode(buf, sizeof buf, &pos, 1), -9501);
    EXPECT_EQ(pos, 0u);
}

TEST_F(MppCodecTest, DecodingFillsOnlyTheSlotsTheMessageNames)
{
    eps({{4, "ZQ_B"}, {9, "ZQ_C"}});
    const std::vector<uint8_t> msg = encode(0);
    // The sender's EPs are removed and others set up. The message holds EPs 4 and 9, the receiver
    // 0 and 1, so the slots do not overlap.
    reset();
    eps({{0, "ZQ_A"}, {1, "ZQ_D"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    ASSERT_EQ(mpp_cfg_ep_info_decode(msg.data(), static_cast<uint32_t>(msg.size())), 0);
    EXPECT_EQ(r->sites[4].ep_seqno, 4);
    EXPECT_EQ(r->sites[9].ep_seqno, 9);
    EXPECT_STREQ(r->sites[9].inst_name, "ZQ_C");
    EXPECT_STREQ(r->sites[1].inst_name, "ZQ_D"); // untouched
    EXPECT_EQ(r->order[1], 1);                   // untouched
    // Unlike the slots, the maps are replaced as a whole: bucket 1 now names EP 9, the second EP
    // of the sender.
    EXPECT_EQ(r->hash_map[1], 9);
}

TEST_F(MppCodecTest, DamagedMessagesChangeNothing)
{
    eps({{0, "ZQ_A"}, {1, "ZQ_B"}});
    // Without error sites the header is 8 bytes. Entry 0 starts at 8 with its site number, its
    // service name length is at 10 and the name at 12; entry 1 starts at 26. The offsets in the
    // table below depend on this layout.
    const std::vector<uint8_t> good = encode(0);
    // Works on a fresh copy and overwrites bytes without changing the length, so a case carries
    // its own damage and none from the case before.
    auto edit = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.end() - 1), // one byte short
        std::vector<uint8_t>(good.begin(), good.begin() + 5),
        edit(2, {0x01, 0x04}),                              // 1,025 sites
        edit(5, {0x01, 0x04}),                              // 1,025 error sites
        edit(8, {0x00, 0x04}),                              // site 1,024
        edit(10, {0x00, 0x00}),                             // an empty service name
        edit(10, {0x81, 0x00}),                             // a name of 129 bytes
        edit(12, {0x00}),                                   // a NUL inside a name
        edit(26, {0x00, 0x00}),                             // site 0 twice
        edit(good.size() - 2, {0x00, 0x04}),                // map value 1,024
    };
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // A copy of the entire record. Comparing all its bytes after every refusal would reveal a
    // decoder that had filled some slots before it met the damage.
    auto* before = new mpp_cfg_sys(*r);
    for (size_t i = 0; i < bad.size(); i++) {
        EXPECT_EQ(mpp_cfg_ep_info_decode(bad[i].data(), static_cast<uint32_t>(bad[i].size())), -6006) << i;
        ASSERT_EQ(std::memcmp(static_cast<void*>(r), before, sizeof *r), 0) << i;
    }
    EXPECT_EQ(mpp_cfg_ep_info_decode(nullptr, 10), -6006);
    delete before;
}

TEST_F(MppCodecTest, SimpleFormSendsTheFirstBucketsAndRepeatsThem)
{
    two();
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // 8 bytes of header, 17 for each EP (10 fixed plus names of 3 and 4 characters) and two
    // buckets of 2 bytes: 8 + 34 + 4 = 46.
    EXPECT_EQ(mpp_cfg_sys_calc_simple_len(r), 46u);
    std::vector<uint8_t> buf(64);
    uint32_t len = 0;
    ASSERT_EQ(mpp_cfg_sys_encode_simple(r, buf.data(), 64, &len), 0);
    buf.resize(len);
    EXPECT_EQ(buf, hex_fixture("mpp_simple_two.hex"));

    auto copy = cleared();
    ASSERT_EQ(mpp_cfg_sys_decode_simple(buf.data(), len, 0, copy.get()), 0);
    // Two buckets arrived, holding 1 and 0, and are repeated over all 10,000. The form carries one
    // map, so both maps of the receiver get the same content.
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++) {
        ASSERT_EQ(copy->old_hash_map[b], b % 2 == 0 ? 1 : 0) << b;
        ASSERT_EQ(copy->hash_map[b], copy->old_hash_map[b]) << b;
    }
    EXPECT_EQ(copy->order[0], 0);
    EXPECT_EQ(copy->self, &copy->sites[0]);
    EXPECT_STREQ(copy->sites[1].name, "ep1");

    // No EP: nothing to repeat, refused; a short message likewise.
    std::vector<uint8_t> none = {0, 0, 0, 0, 0, 0, 0, 0};
    auto other = cleared();
    EXPECT_EQ(mpp_cfg_sys_decode_simple(none.data(), 8, 0, other.get()), -6006);
    EXPECT_EQ(mpp_cfg_sys_decode_simple(buf.data(), len - 1, 0, other.get()), -6006);
    EXPECT_EQ(other->n_site, 0);
}

TEST_F(MppCodecTest, SimpleFormBucketCountsAtTheEdges)
{
    // The expected counts follow n * (n - 1): 6 buckets for 3 EPs and 9,900 for 100. At the edges
    // one EP would give 0 but sends one bucket, and 101 would give 10,100 but is held to the map's
    // 10,000.
    struct {
        uint16_t eps;
        uint32_t buckets;
    } cases[] = {{1, 1}, {3, 6}, {100, 9900}, {101, 10000}};
    for (const auto& c : cases) {
        reset();
        std::vector<std::pair<uint16_t, const char*>> list;
        for (uint16_t i = 0; i < c.eps; i++)
            list.emplace_back(static_cast<uint16_t>(1000 - i), i == 0 ? "ZQ_E" : "ZQ_D");
        eps(list);
        mpp_cfg_sys* r = mpp_cfg_sys_get();
        uint32_t names = 0;
        // The added 4 is the length of the instance name, ZQ_D or ZQ_E.
        for (uint16_t i = 0; i < c.eps; i++)
            names += static_cast<uint32_t>(std::strlen(r->sites[1000 - i].name)) + 4;
        const uint32_t len = mpp_cfg_sys_calc_simple_len(r);
        EXPECT_EQ(len, 8 + 10u * c.eps + names + 2 * c.buckets) << c.eps;
        std::vector<uint8_t> buf(len);
        uint32_t written = 0;
        ASSERT_EQ(mpp_cfg_sys_encode_simple(r, buf.data(), len, &written), 0);
        ASSERT_EQ(written, len);
        auto copy = cleared();
        ASSERT_EQ(mpp_cfg_sys_decode_simple(buf.data(), len, 0, copy.get()), 0) << c.eps;
        // Compares the full map, not just the part that was sent: for 100 EPs the last 100 buckets
        // exist only because the receiver repeats the first ones.
        EXPECT_EQ(std::memcmp(copy->old_hash_map, r->old_hash_map, sizeof r->old_hash_map), 0) << c.eps;
    }
}

TEST_F(MppCodecTest, FormsAreRefusedWhereTheyDoNotFit)
{
    two();
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // A refusal answers -523 and leaves the position or length where it was.
    auto ep_info = [](int32_t with_mal) -> EncodeInto {
        // with_mal is captured by value because the returned lambda is called after ep_info has
        // ended.
        return [with_mal](uint8_t* buf, uint32_t size) {
            uint32_t pos = 0;
            const int32_t rc = mpp_cfg_ep_info_encode(buf, size, &pos, with_mal);
            EXPECT_TRUE(rc == 0 || (rc == -523 && pos == 0)) << rc;
            return rc == 0 ? pos : 0;
        };
    };
    auto simple = [r](uint8_t* buf, uint32_t size) {
        // Starts at 7 and not at 0, so that a length left alone can be told from one that was
        // cleared.
        uint32_t len = 7;
        const int32_t rc = mpp_cfg_sys_encode_simple(r, buf, size, &len);
        EXPECT_TRUE(rc == 0 || (rc == -523 && len == 7)) << rc;
        return rc == 0 ? len : 0;
    };
    const struct {
        const char* what;
        EncodeInto encode;
        std::vector<uint8_t> image;
    } cases[] = {{"EP information", ep_info(0), encode(0)},
                 {"EP information with MAL data", ep_info(1), encode(1)},
                 {"simple form", simple, hex_fixture("mpp_simple_two.hex")}};
    for (const auto& c : cases)
        expect_exact_room(c.what, c.encode, c.image);

    // At a position, the size counts from the buffer's start.
    const uint32_t n = static_cast<uint32_t>(encode(0).size());
    // Starting at 7, the message needs n + 7 bytes, so this buffer is one byte short. An encoder
    // that measured the size from the position would accept it and write past the end.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n + 6]);
    uint32_t pos = 7;
    EXPECT_EQ(mpp_cfg_ep_info_encode(buf.get(), n + 6, &pos, 0), -523);
    EXPECT_EQ(pos, 7u);

    // A name that grew after the simple form was measured does not pass
    // its end.
    const uint32_t measured = mpp_cfg_sys_calc_simple_len(r);
    // The name grows by 7 characters after the length was taken. The encoder has to check the room
    // while it writes and cannot rely on the earlier measurement.
    std::strcpy(r->sites[1].name, "ep1_longer");
    std::unique_ptr<uint8_t[]> small(new uint8_t[measured]);
    uint32_t len = 0;
    EXPECT_EQ(mpp_cfg_sys_encode_simple(r, small.get(), measured, &len), -523);
    EXPECT_EQ(len, 0u);
}

// The three forms of one record against an encoder written in Python
// from the layout tables.
TEST_F(MppCodecTest, FormsMatchAnIndependentEncoder)
{
    // The script must run before the comparisons, since it writes the three expected files into
    // the test's folder. It describes the same record that three() sets up, so the two have to be
    // changed together.
    ASSERT_EQ(run_command("python3 " + std::string(ZIZ_FIXTURES) + "/instcfg/mpp_forms.py " + dir_.path()), "ok");
    three();
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    EXPECT_EQ(read_file(ctl_path()), read_file(dir_.file("py_ctl.bin")));
    const std::vector<uint8_t> info = encode(0);
    EXPECT_EQ(std::string(info.begin(), info.end()), read_file(dir_.file("py_info.bin")));
    std::vector<uint8_t> buf(mpp_cfg_sys_calc_simple_len(r));
    uint32_t len = 0;
    ASSERT_EQ(mpp_cfg_sys_encode_simple(r, buf.data(), static_cast<uint32_t>(buf.size()), &len), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), read_file(dir_.file("py_simple.bin")));
}

}  // namespace
}  // namespace ziz_test
