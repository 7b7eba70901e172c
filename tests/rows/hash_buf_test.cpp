/* Key batches and hash buffers: key lists per kind, key batches that
   borrow and follow their input, key blocks that own computed keys,
   re-pointing of the assembled batch, the build side's accumulation, the
   sizing held against the exact cases of scripts/gen-fold-cases, and the
   memory of all-null key columns given back. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "batch/bdta3.h"
#include "fake_hash_op.h"
#include "rows/hash_buf.h"
#include "rows/hash_quota.h"
#include "rows_test_util.h"
#include "text_table.h"
#include "types/ntype.h"

namespace {

using ziz_test::RowsIntBatch;
using ziz_test::RowsRow;

// Cell values encode their place: base + 10 * column + row, so hbf_rows(3, 2, 900) puts 910, 911,
// 912 in column 1. With fewer than ten rows no two cells of a batch are equal, so a wrong row or
// column shows up in a value check.
std::vector<RowsRow> hbf_rows(uint32_t n, uint16_t cols, int32_t base)
{
    std::vector<RowsRow> rows(n, RowsRow(cols));
    for (uint32_t r = 0; r < n; ++r)
        for (uint16_t c = 0; c < cols; ++c)
            rows[r][c] = base + 10 * c + int32_t(r);
    return rows;
}

// Reads the raw value array by physical row: neither the column's selector nor its state bytes are
// consulted. The column must hold 32-bit integers and have its values allocated, and a NULL row
// has to be checked through states instead.
int32_t hbf_int(const bdta* b, uint16_t c, uint32_t r)
{
    return static_cast<const int32_t*>(b->cols[c].data->values)[r];
}

// Fixture for calls that allocate and report errors: host_ sends pushed errors to hstk_, and mem
// counts the blocks handed to the code under test. The input batches allocate from a memory object
// of their own, so mem.live() shows what the tested calls still hold.
class HashBuf : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
    }
    // Runs after each test body, so a test has to free every batch it got from mem before it ends.
    // This also catches partial allocations left behind by a call that returned null.
    void TearDown() override { EXPECT_EQ(mem.live(), 0u); }
    void* s() { return &host_; }
    // The newest entry sits at count - 1; the check for zero keeps an empty stack from being
    // indexed below its start.
    std::string top_func() const
    {
        return hstk_->count == 0 ? "" : hstk_->entries[hstk_->count - 1].func;
    }
    // Returns 0 for an empty stack, which can't be mistaken for a pushed code such as -503.
    int32_t top_pushed() const
    {
        return hstk_->count == 0 ? 0 : hstk_->entries[hstk_->count - 1].code;
    }
    // Each key list mixes both sources. Source 0 names a column of the child and source 1 a
    // computed key: the left list is child column 0 then computed column 1, the right list child
    // column 1 then computed column 0. The differing columns show which list was used. Tests that
    // replace a list call sync() again before using the operator.
    std::unique_ptr<ziz_test::FakeHashOp> op_of(uint16_t kind)
    {
        auto op = std::make_unique<ziz_test::FakeHashOp>(kind, s(), mem.get());
        op->l_keys = {{0, 0, 0}, {1, 1, 0}};
        op->r_keys = {{0, 1, 0}, {1, 0, 0}};
        op->key_types = {NTYPE_INT, NTYPE_INT};
        op->sync();
        return op;
    }

    ziz_test::CountingObj mem;
    std::unique_ptr<zqerr_stk> hstk_ = std::make_unique<zqerr_stk>();
    ziz_types::host_sess host_{};
};

TEST_F(HashBuf, KeyListsPerKind)
{
    struct Case {
        uint16_t kind;
        char build, probe;  // 'l', 'r' or '-' (no keys)
    } cases[] = {
        {199, 'l', 'r'}, {221, 'l', 'r'}, {268, 'l', 'r'}, {227, 'l', 'r'}, {228, 'l', 'r'},
        {229, 'l', 'r'}, {223, 'r', 'l'}, {230, 'r', 'l'}, {252, 'r', 'l'}, {251, '-', '-'},
        {701, '-', '-'},
    };
    for (const auto& k : cases) {
        auto op = op_of(k.kind);
        // Starts at 9 so that a kind without keys passes only if the call writes 0.
        uint16_t n = 9;
        const hc_key_ref* refs = nullptr;
        const uint16_t* types = nullptr;
        // Gives the descriptor's own pointer, so the checks below demand that the list itself is
        // handed out and not a copy of it.
        auto want = [&](char which) {
            return which == 'l' ? op->desc.l_keys : which == 'r' ? op->desc.r_keys : nullptr;
        };
        hc_get_key_info(&op->op, &n, &refs, &types);
        EXPECT_EQ(refs, want(k.build)) << k.kind;
        EXPECT_EQ(n, k.build == '-' ? 0 : 2) << k.kind;
        // refs still holds the build list here, so for kinds with keys the check passes only if
        // this call replaces it with the other side's list.
        hc_get_r_key_info(&op->op, &n, &refs, &types);
        EXPECT_EQ(refs, want(k.probe)) << k.kind;
        EXPECT_EQ(types, k.probe == '-' ? nullptr : op->desc.key_types);
    }
    int16_t count = 0;
    hc_key_ref refs[2];
    uint16_t types[2];
    // With every byte set beforehand, a source, host or col field that the call leaves unwritten
    // fails the checks below.
    std::memset(refs, 0xFF, sizeof refs);
    // The first argument is the column of the first key and the second key takes the next one: 6
    // gives columns 6 and 7. That fits batches where the integer pair is appended after the
    // child's columns.
    hc_get_key_info_for_opt(6, &count, refs, types);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(refs[0].source + refs[1].source + refs[0].host + refs[1].host, 0u);
    EXPECT_EQ(refs[0].col, 6);
    EXPECT_EQ(refs[1].col, 7);
    EXPECT_EQ(types[0], NTYPE_INT);
    EXPECT_EQ(types[1], NTYPE_INT);
}

TEST_F(HashBuf, KeyBatchesBorrowTheirInputAndFollowTheRightChild)
{
    RowsIntBatch l(2, hbf_rows(3, 2, 100)), r(2, hbf_rows(4, 2, 300)), next(2, hbf_rows(5, 2, 500)),
        out(2, hbf_rows(4, 2, 900)), extra(2, hbf_rows(2, 2, 700));
    uint16_t sel[4] = {3, 2, 1, 0};
    r.b->cols[1].selector = sel;
    auto op = op_of(199);
    op->left.batch = l.b;
    op->right.batch = r.b;
    op->op.out = out.b;
    op->op.extra = extra.b;

    // The right list is used: key 0 takes column 1 of the right child together with its selector,
    // and key 1 takes column 0 of the output batch.
    bdta* key = hc_create_key(&op->op, 'R', nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->n_cols, 2);
    EXPECT_EQ(key->n_rows, 4u);
    EXPECT_EQ(key->cols[0].data, r.b->cols[1].data);
    EXPECT_EQ(key->cols[0].selector, sel);
    // attached marks column data that belongs to another batch, here the right child's.
    EXPECT_EQ(key->cols[0].attached, 1u);
    EXPECT_EQ(key->cols[1].data, out.b->cols[0].data);  // computed: the output batch, no selector
    EXPECT_EQ(key->cols[1].selector, nullptr);
    op->right.batch = next.b;
    // Only what came from the child moves: its column data, the selector (now none) and the row
    // count, 4 to 5. The computed key stays on the output batch.
    hc_right_key_reattach_right_child(&op->op, key);
    EXPECT_EQ(key->cols[0].data, next.b->cols[1].data);
    EXPECT_EQ(key->cols[0].selector, nullptr);
    EXPECT_EQ(key->cols[1].data, out.b->cols[0].data);
    EXPECT_EQ(key->n_rows, 5u);
    bdta3_free2(s(), mem.get(), key);

    // Kind 252: the left side reads its extra batch; the right child's keys are its left list.
    op->op.kind = 252;
    key = hc_create_key(&op->op, 'L', nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->cols[0].data, extra.b->cols[0].data);
    hc_right_key_reattach_right_child(&op->op, key);
    // Column 0 tells the lists apart: the right list's first key would have picked column 1 of the
    // same batch.
    EXPECT_EQ(key->cols[0].data, next.b->cols[0].data);
    bdta3_free2(s(), mem.get(), key);
    // Other kinds: a batch without columns.
    op->op.kind = 221;
    key = hc_create_key(&op->op, 'L', nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->n_cols, 0);
    bdta3_free2(s(), mem.get(), key);
    // A refused batch: none.
    op->op.kind = 199;
    // The argument is the number of allocations let through before one is refused, so 0 refuses
    // the very first; -1 turns refusals off again.
    mem.fail_after(0);
    EXPECT_EQ(hc_create_key(&op->op, 'L', nullptr, nullptr), nullptr);
    mem.fail_after(-1);
}

TEST_F(HashBuf, DynamicHashKeysSitAfterTheChildsColumns)
{
    RowsIntBatch child(2, hbf_rows(3, 2, 100)), wide(4, hbf_rows(3, 4, 300)),
        wide2(4, hbf_rows(6, 4, 500));
    auto op = op_of(199);
    // Both computed keys name column 0, yet they must land in different places. Computed keys are
    // numbered in list order after the child's two columns: key 0 reads column 2 of the wide
    // batch, key 2 reads column 3, and key 1 keeps its child column 1.
    op->l_keys = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    op->key_types = {NTYPE_INT, NTYPE_INT, NTYPE_INT};
    op->sync();
    op->left.batch = child.b;
    bdta* key = hc_create_key_with_dhhj(&op->op, 'L', wide.b, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->cols[0].data, wide.b->cols[2].data);
    EXPECT_EQ(key->cols[1].data, wide.b->cols[1].data);
    EXPECT_EQ(key->cols[2].data, wide.b->cols[3].data);
    // The batch is passed in and not taken from the operator; the same layout is applied to it and
    // the row count goes from 3 to 6.
    hc_right_key_reattach_right_child_with_bdta(&op->op, 'L', key, wide2.b);
    EXPECT_EQ(key->cols[2].data, wide2.b->cols[3].data);
    EXPECT_EQ(key->n_rows, 6u);
    bdta3_free2(s(), mem.get(), key);
    // The layout needs the columns it names; other kinds get none.
    EXPECT_EQ(hc_create_key_with_dhhj(&op->op, 'L', child.b, nullptr), nullptr);
    op->op.kind = 221;
    EXPECT_EQ(hc_create_key_with_dhhj(&op->op, 'L', wide.b, nullptr), nullptr);
}

TEST_F(HashBuf, KeyBlocksOwnComputedKeysAndRefuseAppendsPastCapacity)
{
    RowsIntBatch l(2, hbf_rows(3, 2, 100)), out(2, hbf_rows(3, 2, 900));
    auto op = op_of(199);
    op->left.batch = l.b;
    op->op.out = out.b;
    bdta* blk = nullptr;
    // With a null block the call creates one of capacity 8 and stores the first 3 rows. The child
    // key is borrowed, while the computed key is copied into column data the block owns, because
    // the output batch is overwritten by the next round.
    ASSERT_EQ(hc_create_blk_key(mem.get(), &op->op, 8, l.b, &blk), 0);
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(blk->n_rows, 3u);
    EXPECT_EQ(blk->cols[0].data, l.b->cols[0].data);
    EXPECT_EQ(blk->cols[1].attached, 0u);
    EXPECT_EQ(blk->cols[1].data->capacity, 8u);
    out.b->cols[1].data->states[1] = 0;  // the next batch of the output has a NULL
    static_cast<int32_t*>(out.b->cols[1].data->values)[2] = 77;
    // With an existing block the call appends: output rows 0 to 2 land in block rows 3 to 5. The
    // NULL of row 1 is therefore found at states[4] and the 77 of row 2 at row 5, while row 0
    // still holds 910 from the first round.
    ASSERT_EQ(hc_create_blk_key(mem.get(), &op->op, 8, l.b, &blk), 0);
    EXPECT_EQ(blk->n_rows, 6u);
    EXPECT_EQ(hbf_int(blk, 1, 0), 910);
    EXPECT_EQ(hbf_int(blk, 1, 5), 77);
    EXPECT_EQ(blk->cols[1].data->states[4], 0);
    EXPECT_EQ(blk->cols[1].data->states[3], 1);
    // 6 + 3 = 9 rows exceed the capacity of 8. The call refuses before changing the block, so the
    // row count stays at 6 and the block is still the caller's to free.
    EXPECT_EQ(hc_create_blk_key(mem.get(), &op->op, 8, l.b, &blk), -543);
    EXPECT_EQ(top_func(), "hc_create_blk_key");
    EXPECT_EQ(blk->n_rows, 6u);
    // The block holds 6 rows and the batch brings 3: a limit of 8 is too small and 9 fits exactly.
    // A limit of 5 is already below the rows held, where an unsigned 5 - 6 would wrap to a huge
    // amount of free room.
    EXPECT_EQ(hc_blk_is_not_full(8, blk, l.b), 0);
    EXPECT_EQ(hc_blk_is_not_full(9, blk, l.b), 1);
    EXPECT_EQ(hc_blk_is_not_full(5, blk, l.b), 0);
    bdta3_free2(s(), mem.get(), blk);

    // Every refused allocation: -503 pushed, no block, nothing left.
    for (int64_t n = 0; n < 3; ++n) {
        // Emptied each round, so the code read below was pushed by this call and not by an earlier
        // one.
        hstk_->count = 0;
        mem.fail_after(n);
        bdta* b = nullptr;
        EXPECT_EQ(hc_create_blk_key(mem.get(), &op->op, 8, l.b, &b), -503) << n;
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(top_pushed(), -503);
        EXPECT_EQ(mem.live(), 0u);
    }
    mem.fail_after(-1);
    // Kinds without build keys do nothing.
    op->op.kind = 251;
    bdta* none = nullptr;
    EXPECT_EQ(hc_create_blk_key(mem.get(), &op->op, 8, l.b, &none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HashBuf, IntegerPairBlocksBorrowOrFollowTheBatch)
{
    RowsIntBatch b(3, hbf_rows(4, 3, 1)), b2(3, hbf_rows(2, 3, 1));
    auto op = op_of(199);
    op->l_keys = {{0, 2, 0}, {1, 0, 0}};
    op->sync();
    bdta* blk = nullptr;
    // The first key borrows child column 2. The second is computed, so its column exists but has
    // no data yet.
    ASSERT_EQ(hc_create_blk_key_for_opt(mem.get(), &op->op, nullptr, b.b, &blk, nullptr), 0);
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(blk->types[0], NTYPE_INT);
    EXPECT_EQ(blk->cols[0].data, b.b->cols[2].data);
    EXPECT_EQ(blk->cols[1].data, nullptr);  // computed: not borrowed
    EXPECT_EQ(blk->n_rows, 4u);
    // Unlike hc_create_blk_key, a second call re-points the block and does not append: the row
    // count becomes 2, not 4 + 2.
    EXPECT_EQ(hc_create_blk_key_for_opt(mem.get(), &op->op, nullptr, b2.b, &blk, nullptr), 0);
    EXPECT_EQ(blk->n_rows, 2u);
    bdta3_free2(s(), mem.get(), blk);
    mem.fail_after(0);
    blk = nullptr;
    EXPECT_EQ(hc_create_blk_key_for_opt(mem.get(), &op->op, nullptr, b.b, &blk, nullptr), -503);
    mem.fail_after(-1);
}

TEST_F(HashBuf, AssembledColumnsBorrowTheirSideWithTheirOwnSelectorArea)
{
    RowsIntBatch r(2, hbf_rows(3, 2, 300)), l(2, hbf_rows(3, 2, 100)), asm_(4, hbf_rows(1, 4, 0));
    auto op = op_of(199);
    // Output column c comes from side out_origin[c], column out_src[c]. The right child feeds
    // columns 1 and 2, the left child columns 0 and 3.
    op->out_origin = {'L', 'R', 'R', 'L'};
    op->out_src = {1, 1, 0, 0};
    op->sync();
    op->ctx.batch_size = 16;
    op->right.batch = r.b;
    op->op.assembled = asm_.b;
    // Re-pointing overwrites these pointers, so they are kept here to be put back at the end;
    // without them the batch would lose its own column data.
    coldata* own[4];
    for (uint16_t c = 0; c < 4; ++c)
        own[c] = asm_.b->cols[c].data;
    // Four borrowed columns times a batch size of 16 selector entries.
    std::vector<uint16_t> area(64);
    // Each column fed by this side gets the next batch_size entries of the area: column 1 starts
    // at 0 and column 2 at 16. Columns of the other side are left alone.
    hc_bdta_reattach_right_child(&op->op, area.data());
    EXPECT_EQ(asm_.b->cols[0].data, own[0]);
    EXPECT_EQ(asm_.b->cols[1].data, r.b->cols[1].data);
    EXPECT_EQ(asm_.b->cols[1].selector, area.data());
    EXPECT_EQ(asm_.b->cols[2].data, r.b->cols[0].data);
    EXPECT_EQ(asm_.b->cols[2].selector, area.data() + 16);
    // Every call counts its slices from the pointer it is given, so the left side starts at 32 to
    // stay clear of the 32 entries used by the right side.
    hc_bdta_reattach_left_child(&op->op, area.data() + 32, l.b);
    EXPECT_EQ(asm_.b->cols[0].data, l.b->cols[1].data);
    EXPECT_EQ(asm_.b->cols[0].selector, area.data() + 32);
    EXPECT_EQ(asm_.b->cols[3].selector, area.data() + 48);
    // The batch passed in wins over op->right.batch: column 2 now points into l, though the
    // operator still names r.
    hc_bdta_reattach_right_child_with_rbdta(&op->op, area.data(), l.b);
    EXPECT_EQ(asm_.b->cols[2].data, l.b->cols[0].data);
    // The borrowed columns go back to their owners before the batch is freed.
    for (uint16_t c = 0; c < 4; ++c) {
        asm_.b->cols[c].data = own[c];
        asm_.b->cols[c].attached = 0;
        asm_.b->cols[c].selector = nullptr;
    }
}

TEST_F(HashBuf, TheBuildSideAccumulatesAndAndsAllPresentFlags)
{
    RowsIntBatch first(2, hbf_rows(3, 2, 1));
    std::vector<RowsRow> rows = hbf_rows(2, 2, 50);
    // Row 1 of the second batch becomes row 3 + 1 = 4 of the accumulated one, where states[4] is
    // checked.
    rows[1][1] = std::nullopt;
    RowsIntBatch second(2, rows);
    first.b->cols[0].all_present = first.b->cols[1].all_present = 1;
    second.b->cols[0].all_present = 1;
    // A null accumulator makes the call create one with room for 6 rows and copy the batch in, so
    // its columns are owned and not attached.
    bdta* acc = hc_left_bdta_get(s(), mem.get(), 6, first.b, nullptr);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->n_rows, 3u);
    EXPECT_EQ(acc->cols[1].all_present, 1u);
    EXPECT_EQ(acc->cols[0].attached, 0u);
    EXPECT_EQ(acc->cols[0].data->capacity, 6u);
    // Appends and returns the same batch. all_present survives only if both inputs had it: column
    // 0 stays 1, column 1 drops to 0 because the second batch holds a NULL.
    EXPECT_EQ(hc_left_bdta_get(s(), mem.get(), 6, second.b, acc), acc);
    EXPECT_EQ(acc->n_rows, 5u);
    EXPECT_EQ(acc->cols[0].all_present, 1u);
    EXPECT_EQ(acc->cols[1].all_present, 0u);
    EXPECT_EQ(hbf_int(acc, 0, 3), 50);
    EXPECT_EQ(hbf_int(acc, 1, 2), 13);
    EXPECT_EQ(acc->cols[1].data->states[4], 0);
    // Past the capacity: refused, nothing written.
    EXPECT_EQ(hc_left_bdta_get(s(), mem.get(), 6, second.b, acc), nullptr);
    EXPECT_EQ(acc->n_rows, 5u);
    hc_hash_buf_info info{};
    info.cap_rows = 6;
    info.used_rows = 5;
    // Full means the whole batch does not fit: 5 + 2 is over 6, while 4 + 2 fills it exactly and
    // is accepted. With 9 rows used, an unsigned 6 - 9 would wrap, so a count past the capacity
    // must also read as full.
    EXPECT_EQ(hc_left_buf_is_full(&info, second.b), 1);
    info.used_rows = 4;
    EXPECT_EQ(hc_left_buf_is_full(&info, second.b), 0);
    info.used_rows = 9;
    EXPECT_EQ(hc_left_buf_is_full(&info, second.b), 1);
    bdta3_free2(s(), mem.get(), acc);
    for (int64_t n = 0; n < 3; ++n) {
        mem.fail_after(n);
        EXPECT_EQ(hc_left_bdta_get(s(), mem.get(), 6, first.b, nullptr), nullptr);
        EXPECT_EQ(mem.live(), 0u);
    }
    mem.fail_after(-1);
}

TEST_F(HashBuf, TheIntegerPairPathAppendsListedRowsAndTheirValues)
{
    RowsIntBatch b(1, hbf_rows(4, 1, 10));
    const int32_t a[4] = {100, 101, 102, 103}, bb[4] = {200, 201, 202, 203};
    // The result has the child's one column followed by two integer columns filled from a and bb.
    // A null row list takes rows 0 to 3 in order.
    bdta* acc = hc_left_bdta_get_for_opt(s(), mem.get(), 8, b.b, nullptr, a, bb, nullptr, 4);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->n_cols, 3);
    EXPECT_EQ(acc->types[2], NTYPE_INT);
    EXPECT_EQ(acc->n_rows, 4u);
    EXPECT_EQ(hbf_int(acc, 1, 3), 103);
    EXPECT_EQ(hbf_int(acc, 2, 0), 200);
    const uint32_t rows[2] = {3, 1};
    // Listed rows are appended in list order, and a and bb are indexed by batch row, not by list
    // position. Row 3 becomes row 4 with 13 and 103, and row 1 becomes row 5 with 11 and 201.
    EXPECT_EQ(hc_left_bdta_get_for_opt(s(), mem.get(), 8, b.b, acc, a, bb, rows, 2), acc);
    EXPECT_EQ(acc->n_rows, 6u);
    EXPECT_EQ(hbf_int(acc, 0, 4), 13);
    EXPECT_EQ(hbf_int(acc, 0, 5), 11);
    EXPECT_EQ(hbf_int(acc, 1, 4), 103);
    EXPECT_EQ(hbf_int(acc, 2, 5), 201);
    EXPECT_EQ(acc->cols[2].data->states[5], 1);
    const uint32_t bad[1] = {4};
    // Batch rows run from 0 to 3, so a listed row 4 is refused.
    EXPECT_EQ(hc_left_bdta_get_for_opt(s(), mem.get(), 8, b.b, acc, a, bb, bad, 1), nullptr);
    // 6 + 4 = 10 rows pass the capacity of 8.
    EXPECT_EQ(hc_left_bdta_get_for_opt(s(), mem.get(), 8, b.b, acc, a, bb, nullptr, 4), nullptr);
    bdta3_free2(s(), mem.get(), acc);

    // Wraps the batch without copying it: the child's column is borrowed, and two integer columns
    // with room for 16 rows are added behind it, already flagged as all present.
    bdta* env = hc_envelop_child_bdta_for_opt(s(), mem.get(), b.b, 16);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->n_cols, 3);
    EXPECT_EQ(env->n_rows, 4u);
    EXPECT_EQ(env->cols[0].data, b.b->cols[0].data);
    EXPECT_EQ(env->cols[0].attached, 1u);
    EXPECT_EQ(env->cols[1].all_present, 1u);
    EXPECT_EQ(env->cols[2].data->capacity, 16u);
    bdta3_free2(s(), mem.get(), env);
    // Refuses the third allocation, after two have succeeded; the check in TearDown then proves
    // that those two were given back.
    mem.fail_after(2);
    EXPECT_EQ(hc_envelop_child_bdta_for_opt(s(), mem.get(), b.b, 16), nullptr);
    mem.fail_after(-1);
}

/* Column types whose element sizes add up to bytes (a multiple of 4). */
std::vector<uint16_t> hbf_types_of(uint32_t bytes)
{
    std::vector<uint16_t> types;
    uint16_t wide = NTYPE_INT;
    // Finds the widest type whose size is a multiple of 4. Wide columns keep the column count
    // small, which matters because n_cols has 16 bits.
    for (uint16_t c = 0; c < NTYPE_FLAG_ARR_SIZE; ++c) {
        const uint16_t n = ntype_get_bdta_len_low(c);
        if (n % 4 == 0 && n > ntype_get_bdta_len_low(wide))
            wide = c;
    }
    const uint32_t w = ntype_get_bdta_len_low(wide);
    // As many wide columns as fit, then integers for the rest: with a width of 16, 40 bytes would
    // give two wide columns and two integers. A remainder below 4 would be lost, hence the
    // multiple of 4.
    types.assign(bytes / w, wide);
    types.insert(types.end(), (bytes % w) / 4, NTYPE_INT);
    return types;
}

TEST_F(HashBuf, SizingFollowsTheExactCases)
{
    const auto table = ziz_test::read_text_table("tests/fixtures/rows/fold_cases.tsv");
    const auto& sec = table.at("sizing");
    // Keeps a truncated table from passing just because few rows were compared.
    ASSERT_GE(sec.rows.size(), 300u);
    for (const auto& row : sec.rows) {
        std::vector<uint64_t> v;
        for (const auto& f : row.fields)
            v.push_back(std::stoull(f));
        auto op = op_of(static_cast<uint16_t>(v[4]));
        op->ctx.batch_size = uint32_t(v[0]);
        op->ctx.buf_mb = uint32_t(v[1]);
        op->ctx.blk_mb = uint32_t(v[2]);
        // A single child key adds nothing to the row size, so the size depends on the columns
        // alone.
        op->l_keys = {{0, 0, 0}};
        op->r_keys = op->l_keys;
        op->sync();
        // The table gives the full row size, so the fixed overhead is taken off before columns are
        // chosen; the call must add it back to reach v[5].
        std::vector<uint16_t> types = hbf_types_of(uint32_t(v[5]) - HC_ROW_OVERHEAD);
        bdta rows_b{};
        rows_b.n_cols = static_cast<uint16_t>(types.size());
        rows_b.types = types.data();
        hc_hash_buf_info info;
        // A non-zero fill shows fields that the call forgets to set, used_rows among them.
        std::memset(&info, 0xAB, sizeof info);
        hc_hash_buf_info_init(&op->op, &rows_b, &info, int32_t(v[3]));
        EXPECT_EQ(info.row_size, v[5]) << "line " << row.line;
        EXPECT_EQ(info.max_rows, v[6]) << "line " << row.line;
        EXPECT_EQ(info.cap_rows, v[7]) << "line " << row.line;
        // Dividing by a power of two is exact in a double here, so plain equality is enough.
        EXPECT_EQ(info.buf_mb, double(v[8]) / 1048576.0) << "line " << row.line;
        EXPECT_EQ(info.used_rows, 0u);
    }
    // Computed build keys add their element size to the row.
    auto op = op_of(199);
    op->l_keys = {{1, 0, 0}, {0, 1, 0}};
    op->key_types = {NTYPE_BIGINT, NTYPE_INT};
    op->sync();
    // The columns take 944 bytes and the computed BIGINT key 8, which with the row overhead makes
    // 1000. The child key is already among the columns and adds nothing. 100 MB is 104857600
    // bytes, and divided by 1000 that rounds down to 104857 rows.
    std::vector<uint16_t> types = hbf_types_of(952 - 8);
    bdta rows_b{};
    rows_b.n_cols = static_cast<uint16_t>(types.size());
    rows_b.types = types.data();
    hc_hash_buf_info info{};
    hc_hash_buf_info_init(&op->op, &rows_b, &info, 0);
    EXPECT_EQ(info.row_size, 1000u);
    EXPECT_EQ(info.max_rows, 104857u);
    EXPECT_EQ(info.buf_mb, 100.0);
}

TEST_F(HashBuf, AllNullColumnsGoBackOnlyUnderAPool)
{
    ASSERT_EQ(hc_init_hj_buf(100), 0);
    ASSERT_EQ(hc_alloc_global_hj_buf(0, 1.0), 1);
    std::vector<RowsRow> rows(4, RowsRow{std::nullopt, 1, std::nullopt, std::nullopt});
    RowsIntBatch b(4, rows);
    RowsIntBatch lender(1, {{1}});
    // With the flag cleared, only the state bytes can show that this column holds values.
    b.b->cols[1].all_present = 0;
    b.b->cols[2].data->states[3] = 2;  // an INT column's flag 2 is no value
    uint16_t sel[4] = {0, 1, 2, 3};
    b.b->cols[3].selector = sel;
    // The heap round must come first: it frees nothing, so the pool round still finds all the
    // columns in place.
    for (uint32_t kind : {RT_MEMOBJ_HEAP, RT_MEMOBJ_POOL}) {
        hc_hash_buf_info info{};
        info.row_size = 8;
        info.cap_rows = 10;
        b.mem.get()->kind = kind;
        const int64_t frees = b.mem.frees();
        EXPECT_EQ(hc_free_null_coldata_if_necessary(s(), b.mem.get(), &info, b.b), 0);
        const bool pool = kind == RT_MEMOBJ_POOL;
        EXPECT_EQ(b.mem.frees() - frees, pool ? 2 : 0);
        EXPECT_EQ(b.b->cols[0].data->values == nullptr, pool);
        EXPECT_EQ(b.b->cols[2].data->values == nullptr, pool);
        EXPECT_NE(b.b->cols[1].data->values, nullptr);  // holds a value
        EXPECT_NE(b.b->cols[3].data->values, nullptr);  // read through a selector
        // Two integer columns of 4 rows and 4 bytes give back 32 bytes. At 8 bytes per row that is
        // room for 4 more rows, and the global use drops by the same 32 bytes.
        EXPECT_EQ(info.cap_rows, pool ? 10u + 32 / 8 : 10u);
        double used = 0, used_ht = 0;
        hc_get_global_hj_used_size(&used, &used_ht);
        EXPECT_DOUBLE_EQ(used, pool ? 1.0 - 32.0 / 1048576.0 : 1.0);
    }
    // sel is a local array, so the column must let go of it before the batch is destroyed.
    b.b->cols[3].selector = nullptr;
    hc_destroy_hj_buf();

    // A string column with a flag 2 keeps its memory.
    ASSERT_EQ(hc_init_hj_buf(100), 0);
    const uint16_t vc = NTYPE_VARCHAR;
    bdta* sb = bdta3_create_with_col_data(s(), mem.get(), 1, &vc, 4);
    ASSERT_NE(sb, nullptr);
    sb->n_rows = 4;
    std::memset(sb->cols[0].data->states, 0, 4);
    // For strings flag 2 counts as a value, unlike for the INT column above; once it is set to 0
    // the column is all NULL and its memory goes back.
    sb->cols[0].data->states[2] = 2;
    hc_hash_buf_info info{};
    info.row_size = 8;
    EXPECT_EQ(hc_free_null_coldata_if_necessary(s(), mem.get(), &info, sb), 0);
    EXPECT_NE(sb->cols[0].data->values, nullptr);
    sb->cols[0].data->states[2] = 0;
    EXPECT_EQ(hc_free_null_coldata_if_necessary(s(), mem.get(), &info, sb), 0);
    EXPECT_EQ(sb->cols[0].data->values, nullptr);
    // The capacity started at 0, so it is just the gain: 4 rows of 48 bytes are 192 bytes, or 24
    // rows of 8.
    EXPECT_EQ(info.cap_rows, 4u * 48 / 8);
    bdta3_free2(s(), mem.get(), sb);
    hc_destroy_hj_buf();
}

}  // namespace
