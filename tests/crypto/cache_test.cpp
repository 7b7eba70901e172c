/* The key cache of a host: keyed by id, key bytes and direction in the
   FNV-1a bucket, a use list that a hit moves to the front, reuse of the
   least recent entry once the pool reaches its target, copies handed out
   under the mutex (also from many threads at once). */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/hash_rule.h"
#include "crypto/cyt.h"
#include "crypto/cyt_cache.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "cyt_test_util.h"
#include "os/mem_pool.h"
#include "wait.h"

namespace {

using ziz_test::Bytes;
using ziz_test::CytService;
using ziz_test::ForcedPath;
using ziz_test::pattern;
constexpr auto same = ziz_test::same_key_set;

// The four native bytes of the number make the key, so different numbers give different keys and a
// test can rebuild a key from its number when it wants to look it up again.
Bytes counter_key(uint32_t i)
{
    Bytes k(4);
    std::memcpy(k.data(), &i, 4);
    return k;
}

// Each test gets a started service and a new cache, so entry counts begin at zero. The cache is
// taken down in TearDown, before the service_ member is destroyed with the fixture.
class CytCache : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service_.started());
        // No cache may be left from an earlier test, or the counts below would include its
        // entries.
        ASSERT_EQ(cyt_cache_get(), nullptr);
        cyt_cache_init(&ctx_);
        ASSERT_NE(cyt_cache_get(), nullptr);
    }
    void TearDown() override
    {
        cyt_cache_deinit(&ctx_);
        EXPECT_EQ(cyt_cache_get(), nullptr);
    }

    // Prepares a key set through the library. With a cache present the result is also entered
    // there, which the tests see in count; with the cache removed it serves as a reference made
    // without one. EXPECT is used because the fatal ASSERT forms cannot stand in a function that
    // returns a value.
    static cyt_key_set derive(uint32_t id, const Bytes& key, int32_t direction, int32_t whole = 0)
    {
        cyt_key_set ks;
        EXPECT_EQ(cyt_gen_key_set(&ctx_, id, key.data(), key.size(), &ks, direction, whole), 1);
        return ks;
    }

    // Static so that derive(), itself static, can pass it on; inline allows the definition to
    // stand in the class.
    static inline mem_ctx ctx_{nullptr, nullptr};
    CytService service_;
};

TEST(CytCacheHash, Fnv1aFromZeroAndTwoByteKeys)
{
    const uint8_t two[2] = {0x34, 0x12};
    // The expected value is read through memcpy in native byte order, as 0x1234 on a little-endian
    // machine, so the comparison does not depend on the platform.
    uint16_t two_value;
    std::memcpy(&two_value, two, 2);
    const uint8_t a[] = {'a'}, three[] = {1, 2, 3};
    const char* word = "zizorevu";
    EXPECT_EQ(cyt_cache_key_hash(nullptr, 0), 0u);
    EXPECT_EQ(cyt_cache_key_hash(two, 2), two_value);
    // Starting from zero, one byte gives byte times the FNV prime: 0x61 * 0x01000193 = 0x610098b3
    // in 32 bits.
    EXPECT_EQ(cyt_cache_key_hash(a, 1), 0x610098b3u);
    // Each step is xor, then multiply: 1 gives 0x01000193, xor 2 and multiply gives 0x24027743,
    // xor 3 and multiply gives 0xefe1b9c0, with overflow dropped at 32 bits.
    EXPECT_EQ(cyt_cache_key_hash(three, 3), 0xefe1b9c0u);
    EXPECT_EQ(cyt_cache_key_hash(reinterpret_cast<const uint8_t*>(word), 8), 0xcd9f6566u);
}

TEST(CytCacheAbsent, LookupsMissAndInsertionsDoNothing)
{
    CytService service;
    ASSERT_EQ(cyt_cache_get(), nullptr);
    // A null memory object makes no cache, so the calls below run with none present and have to
    // return quietly.
    cyt_cache_init(nullptr);
    ASSERT_EQ(cyt_cache_get(), nullptr);
    Bytes key = pattern(16);
    cyt_key_set ks{};
    cyt_cache_insert_keyset(nullptr, 514, key.data(), 16, &ks, 1);
    EXPECT_EQ(cyt_cache_get_keyset(514, key.data(), 16, 1, &ks), 0);
    EXPECT_EQ(cyt_search_key_set(&ks, 514, 1), nullptr);
    cyt_enter();
    cyt_leave();
    cyt_cache_deinit(nullptr);
}

TEST(CytCacheService, FirstStartWithAMemoryObjectMakesTheCacheAndLastStopRemovesIt)
{
    // Bring the count to zero (the library started the service at load).
    int32_t held = 0;
    // The starts already counted are undone one by one and remembered in held, because the cache
    // is made when the count leaves zero.
    while (cyt_get_g_cyt_inited() > 0) {
        cyt_sys_destroy(nullptr);
        ++held;
    }
    ASSERT_EQ(cyt_cache_get(), nullptr);
    mem_ctx ctx{nullptr, nullptr};
    ASSERT_EQ(cyt_sys_init(&ctx), 0);
    cyt_cache* made = cyt_cache_get();
    EXPECT_NE(made, nullptr);
    ASSERT_EQ(cyt_sys_init(&ctx), 0);  // a second start keeps the same cache
    EXPECT_EQ(cyt_cache_get(), made);
    cyt_sys_destroy(&ctx);
    EXPECT_EQ(cyt_cache_get(), made);  // one start still counted
    cyt_sys_destroy(&ctx);
    EXPECT_EQ(cyt_cache_get(), nullptr);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    // The same number of starts is given back, so later tests find the count they expect. They
    // pass no memory object, so no cache comes into being, which the fixture's SetUp relies on.
    for (int32_t i = 0; i < held; ++i)
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_cache_get(), nullptr);
}

TEST_F(CytCache, SecondPreparationIsACacheHitThatMovesToTheFront)
{
    ForcedPath low(CYT_ENC_LOW_LEVEL);
    cyt_cache* c = cyt_cache_get();
    Bytes k1 = pattern(32, 1), k2 = pattern(32, 2);
    cyt_key_set first = derive(2050, k1, 1);
    derive(2050, k2, 1);
    ASSERT_EQ(c->count, 2);
    // The entry is found by the content of the key set, not by the key. Its address is kept to
    // recognise it after it has moved.
    cyt_cache_entry* e1 = cyt_search_key_set(&first, 2050, 1);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(c->least_recent, e1);

    cyt_key_set again;
    // The same key now goes in through the encryption entry point. The unchanged count shows that
    // nothing was added, and e1 at the front shows that the existing entry was used.
    ASSERT_EQ(cyt_encrypt_init(&ctx_, 2050, k1.data(), 32, &again, 0), 1);
    EXPECT_TRUE(same(first, again));
    EXPECT_EQ(c->count, 2);
    EXPECT_EQ(c->most_recent, e1);

    /* The entry sits in the bucket of its key's hash. */
    uint32_t hash = cyt_cache_key_hash(k1.data(), 32);
    EXPECT_EQ(e1->key_hash, hash);
    bool in_bucket = false;
    // This repeats the table's own choice of cell: the hash is mixed with a constant, then reduced
    // by the number of cells. A hash equal to the constant would land in cell 0. Changing either
    // step in the table means changing it here.
    uint32_t cell = (hash ^ 0x62946a4fu) % c->table->n_cells;
    for (auto* e = static_cast<cyt_cache_entry*>(c->table->cells[cell].head); e; e = e->chain)
        in_bucket = in_bucket || e == e1;
    EXPECT_TRUE(in_bucket);
}

TEST_F(CytCache, KeyedByIdKeyBytesAndDirection)
{
    Bytes key = pattern(24, 5);
    cyt_key_set enc = derive(514, key, 1), dec = derive(514, key, 0);
    derive(1026, key, 1);
    derive(516, key, 0);
    EXPECT_EQ(cyt_cache_get()->count, 4);
    EXPECT_FALSE(same(enc, dec));
    cyt_key_set out;
    ASSERT_EQ(cyt_cache_get_keyset(514, key.data(), 24, 0, &out), 1);
    EXPECT_TRUE(same(out, dec));
    // The first 23 bytes agree with a stored key, yet the length differs, so a prefix must not
    // match.
    EXPECT_EQ(cyt_cache_get_keyset(514, key.data(), 23, 0, &out), 0);
    EXPECT_EQ(cyt_cache_get_keyset(2050, key.data(), 24, 0, &out), 0);

    /* What is handed out is a copy. */
    ASSERT_EQ(cyt_cache_get_keyset(514, key.data(), 24, 1, &out), 1);
    // Wiping the caller's copy must leave the entry alone; if a lookup shared storage with the
    // cache, the next one would return zeros.
    std::memset(&out, 0, sizeof out);
    ASSERT_EQ(cyt_cache_get_keyset(514, key.data(), 24, 1, &out), 1);
    EXPECT_TRUE(same(out, enc));
}

/* Both RC4 forms of one key live side by side: the cache never hands out
   the state of the other whole-key choice. */
TEST_F(CytCache, Rc4FormsOfOneKeyStayApart)
{
    // The references are made with no cache in place, so they cannot themselves be the product of
    // a mixed-up lookup.
    cyt_cache_deinit(&ctx_);
    Bytes key = pattern(20, 0x31);
    cyt_key_set whole_ref = derive(4096, key, 1, 1), cut_ref = derive(4096, key, 1, 0);
    cyt_cache_init(&ctx_);
    EXPECT_TRUE(same(derive(4096, key, 1, 1), whole_ref));
    EXPECT_TRUE(same(derive(4096, key, 1, 0), cut_ref));
    EXPECT_TRUE(same(derive(4096, key, 1, 1), whole_ref));
    // Three preparations leave two entries, so the third one was answered from the first.
    EXPECT_EQ(cyt_cache_get()->count, 2);
}

TEST_F(CytCache, LongKeysAreCutAndNeverFoundByTheirTrueLength)
{
    Bytes key = pattern(300, 3);
    cyt_key_set ks{};
    ks.u.evp.key_len = 1;
    cyt_cache_insert_keyset(&ctx_, 514, key.data(), 300, &ks, 1);
    EXPECT_EQ(cyt_cache_get()->count, 1);
    // The entry records the cut length, so a lookup that asks for 300 bytes finds no equal length.
    EXPECT_EQ(cyt_cache_get()->most_recent->key_len, CYT_KEY_AREA);
    cyt_key_set out;
    EXPECT_EQ(cyt_cache_get_keyset(514, key.data(), 300, 1, &out), 0);
    /* Inserting the same again adds nothing. */
    cyt_cache_insert_keyset(&ctx_, 514, key.data(), 300, &ks, 1);
    EXPECT_EQ(cyt_cache_get()->count, 1);
}

TEST_F(CytCache, OldestEntryIsReusedAtThePoolTarget)
{
    cyt_cache* c = cyt_cache_get();
    auto* pool = static_cast<mem2_pool*>(c->pool->target);
    cyt_key_set ks{};
    // Three times as many keys as entries of this size would fill the target, so reuse has to
    // begin well before the loop ends.
    const uint32_t n = 3 * CYT_CACHE_POOL_TARGET / sizeof(cyt_cache_entry);
    int32_t peak = 0;
    cyt_cache_entry* oldest_at_full = nullptr;
    uint32_t first_reuse = 0;
    for (uint32_t i = 0; i < n; ++i) {
        Bytes key = counter_key(i);
        // The key's number is also written at the start of the key set, so the final lookup can
        // tell whose set it received.
        std::memcpy(&ks, key.data(), 4);
        cyt_cache_entry* lru = c->least_recent;
        int32_t before = c->count;
        cyt_cache_insert_keyset(&ctx_, 2050, key.data(), 4, &ks, 1);
        // An insertion that leaves the count as it was has recycled an entry. Zero can mean "not
        // seen yet" because the first insertion, i = 0, raises the count of an empty cache.
        if (c->count == before && first_reuse == 0) {
            first_reuse = i;
            oldest_at_full = lru;
            EXPECT_EQ(c->most_recent, lru) << "the least recent entry's memory is reused";
        }
        peak = std::max(peak, c->count);
    }
    ASSERT_NE(first_reuse, 0u) << "the cache never reached its target";
    EXPECT_NE(oldest_at_full, nullptr);
    EXPECT_EQ(c->count, peak);
    EXPECT_LT(static_cast<uint32_t>(peak), n);
    EXPECT_GT(static_cast<uint64_t>(peak) * sizeof(cyt_cache_entry), CYT_CACHE_POOL_TARGET / 2);
    // The pool may reserve somewhat more than its target, but not more than double.
    EXPECT_LE(pool->reserved, 2ull * CYT_CACHE_POOL_TARGET);

    cyt_key_set out;
    // The last peak keys survive. With n = 10 and peak = 4, keys 6 to 9 are kept, 5 is the last
    // one gone and 6 the first one kept. No insertion follows, so hits that reorder the list
    // cannot change this result.
    Bytes gone = counter_key(0), kept = counter_key(n - 1), last_gone = counter_key(n - peak - 1),
          first_kept = counter_key(n - peak);
    EXPECT_EQ(cyt_cache_get_keyset(2050, gone.data(), 4, 1, &out), 0);
    EXPECT_EQ(cyt_cache_get_keyset(2050, last_gone.data(), 4, 1, &out), 0);
    EXPECT_EQ(cyt_cache_get_keyset(2050, first_kept.data(), 4, 1, &out), 1);
    ASSERT_EQ(cyt_cache_get_keyset(2050, kept.data(), 4, 1, &out), 1);
    EXPECT_EQ(0, std::memcmp(&out, kept.data(), 4));
}

TEST_F(CytCache, ReusedEntryIsClearedBeforeItIsFilled)
{
    cyt_cache* c = cyt_cache_get();
    cyt_key_set ks;
    std::memset(&ks, 0x5A, sizeof ks);
    Bytes long_key = pattern(200, 1);
    cyt_cache_insert_keyset(&ctx_, 514, long_key.data(), 200, &ks, 1);
    cyt_cache_entry* first = c->most_recent;
    /* Fill up to the target so that the first entry is recycled. */
    std::memset(&ks, 0, sizeof ks);
    // The first entry is at the front when the loop starts, hence the i == 0 clause. Nothing looks
    // it up afterwards, so it can come back to the front just by being recycled.
    for (uint32_t i = 0; c->most_recent != first || i == 0; ++i) {
        Bytes key = counter_key(i);
        cyt_cache_insert_keyset(&ctx_, 2050, key.data(), 4, &ks, 1);
        // Without this bound a cache that never recycled would keep the loop running.
        ASSERT_LT(i, 4 * CYT_CACHE_POOL_TARGET / sizeof(cyt_cache_entry));
    }
    EXPECT_EQ(first->key_len, 4);
    // The former key had 200 bytes and the new one has 4, so bytes left behind from the old key
    // would show here.
    for (uint32_t i = 4; i < CYT_KEY_AREA; ++i)
        ASSERT_EQ(first->key[i], 0) << i;
}

TEST_F(CytCache, ThreadsGetEqualCopies)
{
    ForcedPath low(CYT_ENC_LOW_LEVEL);
    const uint32_t ids[] = {130, 258, 4866, 514, 2050, 4096};
    std::vector<std::pair<uint32_t, Bytes>> work;
    std::vector<cyt_key_set> expected;
    // Expected sets are derived with the cache away, so the threads are compared with results the
    // cache had no part in.
    cyt_cache_deinit(&ctx_);
    for (uint32_t id : ids) {
        for (uint8_t seed = 0; seed < 4; ++seed) {
            work.emplace_back(id, pattern(32, seed));
            expected.push_back(derive(id, work.back().second, 0));
        }
    }
    cyt_cache_init(&ctx_);
    std::atomic<int> mismatches{0};
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back("key preparation " + std::to_string(t), [&, t] {
            for (int round = 0; round < 200; ++round) {
                // Six ids with four seeds make 24 items. As 7 and 24 share no factor, each thread
                // visits all of them within 24 rounds; thread 1 begins at item 3, thread 2 at item
                // 6.
                size_t i = (round * 7 + t * 3) % work.size();
                cyt_key_set ks;
                if (cyt_decrypt_init(&ctx_, work[i].first, work[i].second.data(), 32, &ks, 0) != 1 ||
                    !same(ks, expected[i]))
                    mismatches.fetch_add(1);
                /* Fresh keys as well, so that insertions race with hits. */
                Bytes fresh = counter_key(static_cast<uint32_t>(t * 1000 + round));
                cyt_encrypt_init(&ctx_, 2050, fresh.data(), 4, &ks, 0);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // 24 shared items and 800 fresh keys give 824 entries. The exact count requires that threads
    // preparing the same key at once do not enter it twice, and that no entry was recycled.
    EXPECT_EQ(cyt_cache_get()->count, static_cast<int32_t>(work.size() + 4 * 200));
}

}  // namespace
