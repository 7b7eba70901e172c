/* Key folds from several threads: four operators feed one runtime filter
   while another thread switches it off, and eight probes walk one built
   hash buffer, marking the items they match. */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fake_hash_op.h"
#include "rows/hash_batch.h"
#include "rows/hash_buf.h"
#include "rows/hash_cmp.h"
#include "rows/hash_key.h"
#include "rows_test_util.h"
#include "wait.h"

namespace {

using ziz_test::RowsIntBatch;
using ziz_test::RowsRow;

// Exercises shared state under real concurrency and checks totals that hold for any interleaving
// of the threads. In the first test each feeder has its own operator and batch, and only the
// filter recorder is shared. In the second the build folds and bucket chains are finished before
// the probes start and are then only read, while item headers are updated atomically. Exact counts
// are compared after the threads are joined.
std::vector<RowsRow> hkt_rows(uint32_t n, int32_t base, int32_t step)
{
    std::vector<RowsRow> rows(n, RowsRow(1));
    for (uint32_t r = 0; r < n; ++r)
        rows[r][0] = base + step * int32_t(r);
    return rows;
}

TEST(HashKeyThreads, FourOperatorsFeedOneFilterThatAnotherSwitchesOff)
{
    constexpr uint32_t kRows = 100;
    ziz_test::FilterRecorder rec;
    rec.record = false;
    const int f = rec.add(1, 2);
    // Declared before ops, so the batches outlive the operators that borrow them.
    std::vector<std::unique_ptr<RowsIntBatch>> batches;
    std::vector<std::unique_ptr<ziz_test::FakeHashOp>> ops;
    for (int t = 0; t < 4; ++t) {
        batches.push_back(std::make_unique<RowsIntBatch>(1, hkt_rows(kRows, 1000 * t, 1)));
        auto op = std::make_unique<ziz_test::FakeHashOp>(227);
        op->l_keys = {{0, 0, 0}};
        op->r_keys = op->l_keys;
        // One key and 100 rows need no scratch, so these operators get by without a memory object.
        op->folds = {bfd_l4};
        op->bf = {{0, 0, 1, 2}};
        op->left.batch = batches.back()->b;
        op->right.batch = batches.back()->b;
        op->sync();
        ops.push_back(std::move(op));
    }
    std::atomic<bool> off{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t)
        feeders.emplace_back([&, t] {
            uint32_t folds[kRows];
            // Each thread keeps folding until it has seen the filter off.
            for (int i = 0; i < 100000 && !off.load(); ++i)
                if (hc_batch_calc_child_fold_and_bf(&ops[t]->op, folds, t % 2 ? 'L' : 'R') != 0 ||
                    folds[kRows - 1] != 1000u * t + kRows - 1)
                    failures++;
        });
    std::thread switcher([&] {
        // Waits for 2,000 inserted rows, so feeding is under way before the switch. If the wait
        // fails, the lines below still run and release the feeders.
        EXPECT_TRUE(ziz_test::wait_until([&] { return rec.inserted(f) >= 20 * kRows; }));
        rec.set_enabled(f, false);
        off = true;
    });
    switcher.join();
    for (auto& t : feeders)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // A call reads the switch once: each fed all of its rows or none.
    const int64_t fed = rec.inserted(f);
    // Read after the joins, so the number is final. Each call inserts 100 rows or none, so a
    // remainder would mean that a call stopped halfway.
    EXPECT_GE(fed, 20 * int64_t{kRows});
    EXPECT_EQ(fed % kRows, 0);
    EXPECT_TRUE(rec.locked_inserts());
    uint32_t folds[kRows];
    for (auto& op : ops)
        EXPECT_EQ(hc_batch_calc_child_fold_and_bf(&op->op, folds, 'L'), 0);
    // The filter is still off: the folds succeed, but the total no longer grows.
    EXPECT_EQ(rec.inserted(f), fed);
}

// The build side holds the multiples of 3 from 0 to 5997, each once, so a lookup's right answer
// follows from the value alone.
TEST(HashKeyThreads, EightProbesWalkOneBuiltBuffer)
{
    constexpr uint32_t kBuild = 2000, kBuckets = 512, kProbe = 600;
    // The build side: two batches accumulated into one buffer, folded once.
    RowsIntBatch first(1, hkt_rows(1000, 0, 3)), second(1, hkt_rows(1000, 3000, 3));
    ziz_test::CountingObj mem;
    bdta* acc = hc_left_bdta_get(nullptr, mem.get(), kBuild, first.b, nullptr);
    ASSERT_NE(acc, nullptr);
    // The second call gets the accumulated batch back in and must return the same pointer, with
    // the new rows added behind the first 1,000.
    ASSERT_EQ(hc_left_bdta_get(nullptr, mem.get(), kBuild, second.b, acc), acc);
    std::vector<uint32_t> folds(kBuild);
    const hc_col_fold_fn l4[1] = {bfd_l4_fnv1a};
    int32_t err = 1;
    hc_batch_calc_fold(nullptr, mem.get(), acc, 1, nullptr, l4, folds.data(), &err);
    ASSERT_EQ(err, 0);
    std::vector<hc_item> items(kBuild);
    std::vector<int32_t> head(kBuckets, -1), next(kBuild, -1);
    for (uint32_t r = 0; r < kBuild; ++r) {
        items[r].header = 0x03;
        const uint32_t b = folds[r] % kBuckets;
        // Each row is put at the front of its bucket's chain, and -1 ends a chain.
        next[r] = head[b];
        head[b] = int32_t(r);
    }
    const auto* keys = static_cast<const int32_t*>(acc->cols[0].data->values);

    std::vector<std::thread> probes;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
        probes.emplace_back([&, t] {
            // Probe t looks up values t, t + 8, ...: every third of them was built.
            RowsIntBatch probe(1, hkt_rows(kProbe, t, 8));
            std::vector<uint32_t> pf(kProbe);
            int32_t perr = 1;
            hc_batch_calc_fold(nullptr, probe.mem.get(), probe.b, 1, nullptr, l4, pf.data(), &perr);
            for (uint32_t r = 0; r < kProbe; ++r) {
                const int32_t v = t + 8 * int32_t(r);
                bool found = false;
                for (int32_t i = head[pf[r] % kBuckets]; i >= 0; i = next[i])
                    if (folds[i] == pf[r] && keys[i] == v) {
                        // Sets the probed bits without disturbing the 0x03 already there. Relaxed
                        // order is enough, because no other data is published through the header
                        // and the final check follows the joins.
                        __atomic_fetch_or(&items[i].header, 0xF0u, __ATOMIC_RELAXED);
                        found = hc_item_is_probed(&items[i]) != 0;
                    }
                if (found != (v % 3 == 0 && v < 6000))
                    mismatches++;
            }
        });
    for (auto& p : probes)
        p.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (uint32_t r = 0; r < kBuild; ++r) {
        // Built value 3r was probed when some probe t + 8k equals it.
        const bool probed = keys[r] < 8 * int32_t(kProbe);
        EXPECT_EQ(hc_item_is_probed(&items[r]) != 0, probed) << r;
    }
    bdta3_free2(nullptr, mem.get(), acc);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
