/* Key folds over INT batches: the combination of column folds (classic,
   XOR and FNV-1a), the scratch rule at 1,000 rows, which keys and batch
   each operator kind folds on each side, null spreading, absent-key marks,
   the rows an FNV probe can match, and the runtime filters' calls. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/hash_rule.h"
#include "fake_hash_op.h"
#include "rows/hash_batch.h"
#include "rows/hash_fold.h"
#include "rows/hash_key.h"
#include "rows_test_util.h"
#include "types/dop_data.h"

namespace {

using ziz_test::RowsIntBatch;
using ziz_test::RowsRow;

// Compares the fold functions' output with values worked out by hand from small integer batches.
// bfd_l4 folds an INT to its own value, so a fold shows which cell it came from. The HashKey
// fixture holds a host session with an error stack and a counting memory object. op_of ties two
// batches to a fake operator; the test then fills the key and fold lists and calls sync before
// folding. Failures are followed through the returned code, the top stack entry and marker values
// placed in the outputs beforehand.
constexpr uint32_t kPrime = 16777619u;

/* Rows 0..n-1 of c INT columns, cell (r, col) = base + 10 * col + r. */
std::vector<RowsRow> hk_rows(uint32_t n, uint16_t cols, int32_t base)
{
    std::vector<RowsRow> rows(n, RowsRow(cols));
    // hk_rows(4, 2, 100) gives row 2 the cells 102 and 112. With fewer than ten rows, a cell
    // therefore tells both its column and its row.
    for (uint32_t r = 0; r < n; ++r)
        for (uint16_t c = 0; c < cols; ++c)
            rows[r][c] = base + 10 * c + int32_t(r);
    return rows;
}

// This is a global shared by the tests, so it has to be cleared before each case whose calls are
// counted.
int hk_fail_calls = 0;
int32_t hk_fail(void*, const bdta_col*, uint32_t, uint32_t*)
{
    // The output array is left unwritten, so a caller's folds keep their earlier contents for this
    // column.
    ++hk_fail_calls;
    return -6001;
}

// Gives the expected FNV-1a fold of a two-column key: key is the first column's finished fold and
// f the second's.
uint32_t hk_fnv_continue(uint32_t key, uint32_t f)
{
    // The four bytes of f go in from the lowest up, each XORed in before the multiplication. This
    // differs from the classic combination, which multiplies once and XORs the whole next fold.
    for (int b = 0; b < 4; ++b)
        key = (key ^ ((f >> (8 * b)) & 0xFF)) * kPrime;
    return key;
}

// Holds what the tests share: a session whose errors land in a stack the test can read, and the
// memory object handed to operators as their executor memory.
class HashKey : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // Connects the session's error head to hstk_. The top_pushed and top_func checks depend on
        // it, because they read the stack directly.
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        hk_fail_calls = 0;
    }
    void* s() { return &host_; }
    // Returns the code of the newest entry, or 0 when nothing was pushed. The count must be tested
    // first, since the index count - 1 would wrap on an empty stack.
    int32_t top_pushed() const
    {
        return hstk_->count == 0 ? 0 : hstk_->entries[hstk_->count - 1].code;
    }
    std::string top_func() const
    {
        return hstk_->count == 0 ? "" : hstk_->entries[hstk_->count - 1].func;
    }
    /* An operator over a left and a right batch of two columns and n rows. */
    std::unique_ptr<ziz_test::FakeHashOp> op_of(uint16_t kind, RowsIntBatch& l, RowsIntBatch& r)
    {
        // The operator only borrows the two batches, so they must outlive it. Keys and folds are
        // still unset here: the caller assigns them and then calls sync.
        auto op = std::make_unique<ziz_test::FakeHashOp>(kind, s(), exec_mem.get());
        op->left.batch = l.b;
        op->right.batch = r.b;
        return op;
    }

    // Declared before host_, so it is destroyed after the session that refers to it.
    std::unique_ptr<zqerr_stk> hstk_ = std::make_unique<zqerr_stk>();
    ziz_types::host_sess host_{};
    // Counts the scratch and keep arrays that operators request. Tests use it to force a refusal
    // and to check that nothing stays allocated.
    ziz_test::CountingObj exec_mem;
};

// Each further key is added to four times the running fold, so 1 then 2 gives 1 * 4 + 2 = 6, and
// 2, 1, 2 gives 38. No keys at all give 0 without an error.
TEST_F(HashKey, ValueKeysFoldAsFourTimesThePreviousPlusTheNext)
{
    // The first two carry real values. The other two are range bounds, which have nothing to fold
    // and must end in HC_ERR_BOUND whether they come first or last.
    dop_int one{DOP_FLAG_VALUE, 1}, two{DOP_FLAG_VALUE, 2}, bound{DOP_FLAG_MAX, 2},
        low{DOP_FLAG_MIN, 2};
    const hc_fold_fun ints[3] = {hc_get_int_fold, hc_get_int_fold, hc_get_int_fold};
    struct Case {
        std::vector<const dop_data*> nodes;
        uint32_t want;
        int32_t err;
    } cases[] = {
        {{}, 0, 0},
        {{reinterpret_cast<dop_data*>(&one), reinterpret_cast<dop_data*>(&two)}, 6, 0},
        {{reinterpret_cast<dop_data*>(&two), reinterpret_cast<dop_data*>(&one),
          reinterpret_cast<dop_data*>(&two)},
         (2 * 4 + 1) * 4 + 2, 0},
        {{reinterpret_cast<dop_data*>(&one), reinterpret_cast<dop_data*>(&bound)}, 0, HC_ERR_BOUND},
        {{reinterpret_cast<dop_data*>(&low), reinterpret_cast<dop_data*>(&one)}, 0, HC_ERR_BOUND},
    };
    for (const auto& k : cases) {
        // Starts at a value no case expects, which proves that err is written on success too.
        int32_t err = 99;
        EXPECT_EQ(hc_calc_fold_value(s(), uint16_t(k.nodes.size()), k.nodes.data(), ints, &err),
                  k.want);
        EXPECT_EQ(err, k.err);
    }
    // No fold function for a key: refused, not called through null.
    const hc_fold_fun none[2] = {hc_get_int_fold, nullptr};
    const dop_data* two_nodes[2] = {reinterpret_cast<dop_data*>(&one),
                                    reinterpret_cast<dop_data*>(&two)};
    int32_t err = 0;
    EXPECT_EQ(hc_calc_fold_value(s(), 2, two_nodes, none, &err), 0u);
    EXPECT_EQ(err, -543);
}

// The classic form multiplies the running fold by the prime and XORs in the next column. The XOR
// form uses no multiplication but also XORs in the column's position, so equal values in two
// columns do not simply cancel out.
TEST_F(HashKey, BatchFoldsCombineEachFurtherColumn)
{
    RowsIntBatch b(3, {{1, 2, 5}, {7, 0, 9}, {std::nullopt, 3, 4}});
    const hc_col_fold_fn l4[3] = {bfd_l4, bfd_l4, bfd_l4};
    const uint16_t cols[2] = {0, 1};
    // Row 2 starts with a NULL: 0 * prime XOR 3 leaves 3, the second column's fold alone.
    uint32_t folds[3] = {};
    int32_t err = 1;
    hc_batch_calc_fold(s(), b.mem.get(), b.b, 2, cols, l4, folds, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(folds[0], 0x01000191u);  // 1 * 16777619 XOR 2
    EXPECT_EQ(folds[1], (7u * kPrime) ^ 0u);
    EXPECT_EQ(folds[2], 3u);  // NULL folds to 0
    hc_batch_calc_fold_xor(s(), b.mem.get(), b.b, 2, cols, l4, folds, &err);
    EXPECT_EQ(folds[0], 2u);  // 1 XOR 2 XOR 1
    // 7 XOR 0 XOR 1 is 6; the final 1 is the position of the second column.
    EXPECT_EQ(folds[1], 7u ^ 0u ^ 1u);

    // Without column numbers every column is folded, whatever the key count.
    hc_batch_calc_fold(s(), b.mem.get(), b.b, 1, nullptr, l4, folds, &err);
    EXPECT_EQ(folds[0], (((1u * kPrime) ^ 2u) * kPrime) ^ 5u);
    hc_batch_calc_fold_xor(s(), b.mem.get(), b.b, 1, nullptr, l4, folds, &err);
    // The third column brings its value 5 and its position 2: 2 XOR 5 XOR 2 gives 5.
    EXPECT_EQ(folds[0], (1u ^ 2u ^ 1u) ^ 5u ^ 2u);
    // A key count of 1 with column numbers folds column[0] only.
    const uint16_t third[1] = {2};
    hc_batch_calc_fold(s(), b.mem.get(), b.b, 1, third, l4, folds, &err);
    // The first fold is stored as it is, with neither prime nor position mixed in.
    EXPECT_EQ(folds[0], 5u);
    EXPECT_EQ(folds[2], 4u);
}

// A failing column must stop the loop, and its code must reach the caller in both the classic and
// the XOR form.
TEST_F(HashKey, BatchFoldsReportAFailingColumnWhereverItIs)
{
    RowsIntBatch b(3, hk_rows(4, 3, 1));
    const uint16_t cols[3] = {0, 1, 2};
    struct Case {
        // Each case has a second hk_fail after the first one. A loop that carried on would reach
        // it and count two calls instead of one.
        hc_col_fold_fn funs[3];
        int calls;  // of the failing member
    } cases[] = {
        {{hk_fail, bfd_l4, hk_fail}, 1},  // the first column stops it at once
        {{bfd_l4, hk_fail, hk_fail}, 1},  // a later one ends the loop
    };
    for (bool xor_form : {false, true})
        for (const auto& k : cases) {
            hk_fail_calls = 0;
            uint32_t folds[4] = {};
            int32_t err = 0;
            (xor_form ? hc_batch_calc_fold_xor : hc_batch_calc_fold)(s(), b.mem.get(), b.b, 3,
                                                                      cols, k.funs, folds, &err);
            EXPECT_EQ(err, -6001);
            EXPECT_EQ(hk_fail_calls, k.calls);
        }
    // A column number beyond the batch or a missing member is refused before any fold.
    const uint16_t bad[2] = {0, 3};
    const hc_col_fold_fn l4[3] = {bfd_l4, bfd_l4, bfd_l4};
    const hc_col_fold_fn gap[2] = {bfd_l4, nullptr};
    uint32_t folds[4] = {9, 9, 9, 9};
    int32_t err = 0;
    hc_batch_calc_fold(s(), b.mem.get(), b.b, 2, bad, l4, folds, &err);
    EXPECT_EQ(err, -543);
    hc_batch_calc_fold(s(), b.mem.get(), b.b, 2, cols, gap, folds, &err);
    EXPECT_EQ(err, -543);
    // Row 0 of column 0 would fold to 1. The 9 still being there after both calls shows that the
    // whole key list is checked before the first fold is written.
    EXPECT_EQ(folds[0], 9u);
}

TEST_F(HashKey, MoreThanAThousandRowsTakeTheirScratchFromTheMemoryObject)
{
    const hc_col_fold_fn l4[2] = {bfd_l4, bfd_l4};
    // The two sizes lie on either side of the limit: 1,000 rows need no allocation, 1,001 need
    // one.
    for (uint32_t n : {1000u, 1001u}) {
        RowsIntBatch b(2, hk_rows(n, 2, 0));
        ziz_test::CountingObj scratch;
        std::vector<uint32_t> folds(n);
        int32_t err = 1;
        hc_batch_calc_fold(s(), scratch.get(), b.b, 2, nullptr, l4, folds.data(), &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(scratch.allocs(), n > 1000 ? 1 : 0);
        if (n > 1000) {
            // 1,001 rows at 4 bytes each make 4,004 bytes, room for one further column's folds.
            EXPECT_EQ(scratch.last_size(), 4004u);
        }
        EXPECT_EQ(scratch.live(), 0u);
        // The last row tests the far end of the arrays. For 1,001 rows its cells are 1000 and
        // 1010.
        EXPECT_EQ(folds[n - 1], ((n - 1) * kPrime) ^ (10 + n - 1));
        // One column needs no scratch at all.
        const uint16_t one[1] = {1};
        hc_batch_calc_fold(s(), scratch.get(), b.b, 1, one, l4, folds.data(), &err);
        // The count is unchanged from the call before, because a single column is folded straight
        // into the output.
        EXPECT_EQ(scratch.allocs(), n > 1000 ? 1 : 0);

        // A refused scratch folds nothing.
        scratch.fail_after(0);
        std::fill(folds.begin(), folds.end(), 7u);
        hc_batch_calc_fold(s(), scratch.get(), b.b, 2, nullptr, l4, folds.data(), &err);
        EXPECT_EQ(err, n > 1000 ? -503 : 0);
        // A successful fold of row 0 is 0 * prime XOR 10 = 10, so a 7 means that the row was not
        // touched.
        EXPECT_EQ(folds[0] == 7u, n > 1000);
    }
    // The same rule for the operators' folds, which answer the refusal unpushed.
    RowsIntBatch l(2, hk_rows(1001, 2, 0)), r(2, hk_rows(1, 2, 0));
    // Two keys are needed here, since one key would not ask for scratch. Kind 199 is used because
    // all four child folds serve it, and it needs both fold lists.
    auto op = op_of(199, l, r);
    op->l_keys = {{0, 0, 0}, {0, 1, 0}};
    op->r_keys = op->l_keys;
    op->folds = {bfd_l4, bfd_l4};
    op->fnv_folds = {bfd_l4_fnv1a, bfd_l4_fnv1a};
    op->sync();
    std::vector<uint32_t> folds(1001);
    EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds.data(), 'L'), 0);
    EXPECT_EQ(exec_mem.last_size(), 4004u);
    EXPECT_EQ(exec_mem.live(), 0u);
    // From here on the memory object refuses, and each of the four calls below runs into that
    // refusal at its own scratch request.
    exec_mem.fail_after(0);
    uint32_t has_null = 0;
    // Sized to the row limit rather than to the batch, because the marking fold clears the array
    // up to HC_MAX_ROWS.
    std::vector<uint8_t> flags(HC_MAX_ROWS);
    uint32_t rows[1001], n_rows = 0;
    EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds.data(), 'L'), -503);
    EXPECT_EQ(hc_batch_calc_child_fold_and_bf(&op->op, folds.data(), 'L'), -503);
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&op->op, folds.data(), 'L',
                                                              &has_null, flags.data()),
              -503);
    EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds.data(), 'L', rows, &n_rows), -503);
    // The scratch refusal is only returned. The keep array's refusal in the FNV fold behaves
    // differently: it is also pushed.
    EXPECT_EQ(hstk_->count, 0u);
}

/* Which key list and batch each kind folds per side: single keys over
   batches whose cells tell where they came from. */
TEST_F(HashKey, ChildFoldsReadTheKindsKeysAndBatches)
{
    // Each batch has its own hundred, and the second column adds ten. A fold of 710, for example,
    // can only be column 1 of the second right batch.
    RowsIntBatch l(2, hk_rows(4, 2, 100)), r(2, hk_rows(4, 2, 300)), extra(2, hk_rows(4, 2, 500)),
        r2(2, hk_rows(4, 2, 700)), out(2, hk_rows(4, 2, 900));
    struct Case {
        uint16_t kind;
        char side;
        // The left key list names column 0 and the right one column 1. So 110 for kind 223 side L
        // means left batch with right keys, while 300 for kind 230 side L means right batch with
        // left keys.
        int64_t want;  // base of the folds read, -1: nothing folded
        uint32_t flags = 0;
    } cases[] = {
        {199, 'L', 100}, {199, 'R', 310}, {199, 'l', 100}, {199, 'x', 310},
        {221, 'L', 100}, {268, 'R', 310}, {227, 'R', 310}, {228, 'L', 100}, {229, 'R', 310},
        {223, 'L', 110}, {223, 'R', 300},  // key lists swapped
        {230, 'L', 300}, {230, 'R', 110},  // batches swapped
        {251, 'L', 100}, {251, 'R', 300}, {266, 'R', 300}, {271, 'R', 300},
        {299, 'L', 100}, {701, 'R', 300},  // one list for both
        {252, 'L', 500}, {252, 'R', 310}, {252, 'R', 710, HC_DESC_RIGHT2},
        {5, 'L', -1}, {250, 'R', -1},
    };
    for (const auto& k : cases) {
        auto op = op_of(k.kind, l, r);
        op->op.extra = extra.b;
        op->op.right2 = r2.b;
        op->op.out = out.b;
        op->l_keys = {{0, 0, 0}};
        op->r_keys = {{0, 1, 0}};
        op->folds = {bfd_l4};
        op->flags = k.flags;
        op->sync();
        // No batch contains a 1, so a 1 left in the array means that nothing was folded. Kinds 5
        // and 250 do that and still return 0.
        uint32_t folds[4] = {1, 1, 1, 1};
        EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds, k.side), 0);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(folds[i], k.want < 0 ? 1u : uint32_t(k.want + i))
                << "kind " << k.kind << " side " << k.side;
    }
    // A computed key reads the operator's own output batch.
    auto op = op_of(199, l, r);
    op->op.out = out.b;
    // The leading 1 marks the key as computed. Its column number then refers to the output batch,
    // so row 3 reads 900 + 10 + 3.
    op->l_keys = {{1, 1, 0}};
    op->r_keys = {{0, 1, 0}};
    op->folds = {bfd_l4};
    op->sync();
    uint32_t folds[4] = {};
    EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds, 'L'), 0);
    EXPECT_EQ(folds[3], 913u);
    // A key column the batch does not have is refused under the fold's name.
    op->l_keys = {{0, 2, 0}};
    op->sync();
    EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds, 'L'), -543);
    EXPECT_EQ(top_func(), "hc_batch_calc_child_fold");
}

// Calls the three special child folds for each kind. A kind that a fold does not serve is no
// error: the call returns 0 and leaves the folds alone.
TEST_F(HashKey, EachChildFoldServesItsKinds)
{
    RowsIntBatch l(1, hk_rows(3, 1, 100)), r(1, hk_rows(3, 1, 300));
    struct Case {
        uint16_t kind;
        bool fnv, bf, mark;
    } cases[] = {
        {199, true, true, true},    {221, true, false, true},  {223, true, false, true},
        {227, true, true, true},    {228, true, false, true},  {229, true, false, true},
        {230, true, false, true},   {251, false, false, false}, {252, false, false, true},
        {266, false, false, true},  {268, true, false, true},  {271, true, false, true},
        {299, true, false, true},   {701, false, false, false},
    };
    ziz_test::FilterRecorder filters;
    for (const auto& k : cases) {
        auto op = op_of(k.kind, l, r);
        // Kind 252 takes its left side from the extra batch. Pointing that at the left batch lets
        // it share the expected 100 with the others.
        op->op.extra = l.b;
        op->l_keys = {{0, 0, 0}};
        op->r_keys = {{0, 0, 0}};
        op->folds = {bfd_l4};
        op->fnv_folds = {bfd_l4_fnv1a};
        op->sync();
        uint32_t folds[3] = {1, 1, 1};
        // n_rows starts at 9 so that the 0 expected for kinds without an FNV fold must have been
        // written by the call.
        uint32_t rows[3], n_rows = 9, has_null = 0;
        std::vector<uint8_t> flags(HC_MAX_ROWS, 7);
        EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds, 'L', rows, &n_rows), 0);
        EXPECT_EQ(folds[0] != 1u, k.fnv) << k.kind;
        EXPECT_EQ(n_rows, k.fnv ? 3u : 0u) << k.kind;
        if (k.fnv) {
            // Kind 199 keeps FNV members of its own; the others' one list serves both folds.
            uint32_t want[3];
            bfd_l4_fnv1a(s(), &l.b->cols[0], 3, want);
            // Outside kind 199 the FNV fold runs the members in folds, which is bfd_l4 here, so
            // row 2 shows its plain value: 102, or 302 for kind 230 with its swapped batches.
            EXPECT_EQ(folds[2], k.kind == 199 ? want[2] : k.kind == 230 ? 302u : 102u) << k.kind;
        }
        // Resets the marker, as the FNV call before may have overwritten it.
        folds[0] = 1;
        EXPECT_EQ(hc_batch_calc_child_fold_and_bf(&op->op, folds, 'L'), 0);
        // Only kinds 199 and 227 change the fold here; for the others the 1 stays.
        EXPECT_EQ(folds[0] == 100u, k.bf) << k.kind;
        folds[0] = 1;
        EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&op->op, folds, 'L', &has_null,
                                                                  flags.data()),
                  0);
        EXPECT_EQ(folds[0] == (k.kind == 230 ? 300u : 100u), k.mark) << k.kind;
        // The batch has three rows, yet the entry at 9999 is cleared: a served kind resets the
        // array well beyond the batch. An unserved one leaves the 7.
        EXPECT_EQ(flags[9999], k.mark ? 0 : 7) << k.kind;
    }
}

// With three keys the result of the first two becomes the running fold for the third. The second
// half puts a failing member at each key position of each child fold.
TEST_F(HashKey, ChildFoldsCombineLikeTheBatchFoldsAndPushFailures)
{
    RowsIntBatch l(3, {{1, 2, 3}, {4, 5, 6}}), r(3, {{1, 2, 3}, {4, 5, 6}});
    auto op = op_of(221, l, r);
    op->l_keys = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    op->r_keys = op->l_keys;
    op->folds = {bfd_l4, bfd_l4, bfd_l4};
    op->sync();
    uint32_t folds[2];
    EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds, 'R'), 0);
    EXPECT_EQ(folds[0], (0x01000191u * kPrime) ^ 3u);
    EXPECT_EQ(folds[1], (((4u * kPrime) ^ 5u) * kPrime) ^ 6u);

    // Wraps the four child folds in one signature, so that the same failure loop can run over them
    // and compare the pushed function name.
    struct Case {
        const char* func;
        int32_t (*call)(hc_op*, uint32_t*);
    } cases[] = {
        {"hc_batch_calc_child_fold",
         [](hc_op* o, uint32_t* f) { return hc_batch_calc_child_fold(o, f, 'L'); }},
        {"hc_batch_calc_child_fold_and_mark_key_null_flag",
         [](hc_op* o, uint32_t* f) {
             // The outputs of this call are of no interest, only its return code and what it
             // pushes.
             uint32_t has_null;
             std::vector<uint8_t> flags(HC_MAX_ROWS);
             return hc_batch_calc_child_fold_and_mark_key_null_flag(o, f, 'L', &has_null,
                                                                    flags.data());
         }},
        {"hc_batch_calc_child_fnv1a_fold",
         [](hc_op* o, uint32_t* f) {
             uint32_t rows[2], n;
             return hc_batch_calc_child_fnv1a_fold(o, f, 'L', rows, &n);
         }},
        {"hc_batch_calc_child_fold_and_bf",
         [](hc_op* o, uint32_t* f) {
             // Kind 221 is not served by the filter fold, which would return 0 without calling a
             // member. The kind is switched for this one call and put back for the next entry.
             o->kind = 227;
             const int32_t rc = hc_batch_calc_child_fold_and_bf(o, f, 'L');
             o->kind = 221;
             return rc;
         }},
    };
    for (uint32_t at = 0; at < 3; ++at)
        for (const auto& k : cases) {
            // Restores the whole list first, so exactly one member fails in each round.
            op->folds = {bfd_l4, bfd_l4, bfd_l4};
            op->folds[at] = hk_fail;
            op->sync();
            // Empties the stack, so the entry read below must come from this call and not from the
            // round before.
            hstk_->count = 0;
            hk_fail_calls = 0;
            EXPECT_EQ(k.call(&op->op, folds), -6001) << k.func << " key " << at;
            EXPECT_EQ(hk_fail_calls, 1);
            EXPECT_EQ(top_pushed(), -6001);
            EXPECT_EQ(top_func(), k.func);
        }
    // A batch above the row limit is refused before anything is folded.
    RowsIntBatch big(1, hk_rows(HC_MAX_ROWS + 1, 1, 0));
    op->left.batch = big.b;
    op->l_keys = {{0, 0, 0}};
    op->folds = {bfd_l4};
    op->sync();
    std::vector<uint32_t> many(HC_MAX_ROWS + 1, 5);
    EXPECT_EQ(hc_batch_calc_child_fold(&op->op, many.data(), 'L'), -543);
    // Row 0 holds the value 0 and would fold to 0, so the 5 shows that no fold was written.
    EXPECT_EQ(many[0], 5u);
}

// With HC_DESC_NULL_SPREAD set, a NULL key's fold becomes its row number instead of 0. Rows with a
// value keep their fold.
TEST_F(HashKey, Kind251SpreadsNullKeysByRowWhenAsked)
{
    std::vector<RowsRow> rows = hk_rows(9, 2, 1);
    rows[3][1] = std::nullopt;
    rows[7][1] = std::nullopt;
    rows[5][0] = 0;  // a zero value is not a NULL
    RowsIntBatch l(2, rows), r(2, rows);
    // Declares the right batch's first column free of NULLs, so the second column is the first
    // with absent rows and is the one to be spread.
    r.b->cols[0].all_present = 1;
    for (uint32_t flags : {0u, HC_DESC_NULL_SPREAD}) {
        auto op = op_of(251, l, r);
        op->l_keys = {{0, 1, 0}};
        op->folds = {bfd_l4};
        op->flags = flags;
        op->sync();
        uint32_t folds[9];
        EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds, 'L'), 0);
        const bool on = flags != 0;
        EXPECT_EQ(folds[3], on ? 3u : 0u);
        EXPECT_EQ(folds[7], on ? 7u : 0u);
        // Row 4 holds 11 + 4 = 15 and must come out the same with and without the flag.
        EXPECT_EQ(folds[4], 15u);
        // Spread before combining, on the first column with absent rows only.
        op->l_keys = {{0, 0, 0}, {0, 1, 0}};
        op->folds = {bfd_l4, bfd_l4};
        op->sync();
        EXPECT_EQ(hc_batch_calc_child_fold(&op->op, folds, 'R'), 0);
        // The second column's fold is replaced by 3 before it is XORed in. Row 3's first cell is
        // 4, which still goes through the multiplication.
        EXPECT_EQ(folds[3], (4u * kPrime) ^ (on ? 3u : 0u));
        // Row 5 folds to 0 in the first column because its value is 0. It must not turn into 5
        // before the multiplication.
        EXPECT_EQ(folds[5], (0u * kPrime) ^ 16u);
    }
    // The helper alone, through a selector.
    RowsIntBatch c(1, {{std::nullopt}, {2}, {std::nullopt}});
    // Reverses the rows, so position and physical row differ: the state is looked up by physical
    // row, while the number written is the position.
    const uint16_t sel[3] = {2, 1, 0};
    uint32_t f[3] = {0, 0, 9};
    hc_batch_calc_child_fold_for_null_random_opt(sel, c.b->cols[0].data, f, 3);
    EXPECT_EQ(f[0], 0u);  // row 0 reads physical row 2: NULL, fold 0 -> 0
    EXPECT_EQ(f[1], 0u);  // physical row 1 has a value
    EXPECT_EQ(f[2], 9u);  // not 0
}

/* A thousand NULL keys in one chain of the chained table, or spread by
   row over its cells. */
TEST_F(HashKey, SpreadingBreaksTheChainOfNullKeys)
{
    std::vector<RowsRow> rows(1000, RowsRow{std::nullopt});
    RowsIntBatch l(1, rows), r(1, rows);
    // The cell count comes from the table's own prime search, so the chain lengths below follow
    // the real distribution rule.
    const uint32_t cells = zq_hash_find_prime(1000);
    ASSERT_GT(cells, 0u);
    for (uint32_t flags : {0u, HC_DESC_NULL_SPREAD}) {
        auto op = op_of(251, l, r);
        op->l_keys = {{0, 0, 0}};
        op->folds = {bfd_l4};
        op->flags = flags;
        op->sync();
        std::vector<uint32_t> folds(1000), chain(cells);
        ASSERT_EQ(hc_batch_calc_child_fold(&op->op, folds.data(), 'L'), 0);
        // Counts the keys per cell. Without spreading, 1,000 folds of 0 meet in one cell; with it
        // the folds are 0 to 999 and at most two share a cell.
        for (uint32_t f : folds)
            ++chain[zq_hash_cell_of(f, cells)];
        const uint32_t longest = *std::max_element(chain.begin(), chain.end());
        if (flags == 0)
            EXPECT_EQ(longest, 1000u);
        else
            EXPECT_LE(longest, 2u);
    }
}

// A row is marked when any of its key columns is absent, wherever that column stands in the key.
// The folds themselves stay the same as those of the plain child fold.
TEST_F(HashKey, AbsentKeyComponentsAreMarked)
{
    std::vector<RowsRow> rows = hk_rows(6, 3, 1);
    rows[1][0] = std::nullopt;
    rows[2][2] = std::nullopt;
    rows[4][0] = 0;  // a zero value folds to 0 but has a value
    RowsIntBatch l(3, rows), r(3, hk_rows(6, 3, 1));
    auto op = op_of(228, l, r);
    op->l_keys = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    op->r_keys = op->l_keys;
    op->folds = {bfd_l4, bfd_l4, bfd_l4};
    op->sync();
    // Filled with 9 so that both the zeros and the ones must have been written by the call.
    std::vector<uint8_t> flags(HC_MAX_ROWS, 9);
    uint32_t has_null = 7, folds[6], plain[6];
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&op->op, folds, 'L', &has_null,
                                                              flags.data()),
              0);
    EXPECT_EQ(has_null, 1u);
    EXPECT_EQ(std::vector<uint8_t>(flags.begin(), flags.begin() + 6),
              (std::vector<uint8_t>{0, 1, 1, 0, 0, 0}));
    // Only six rows exist, but the last entry of the array is cleared as well. A caller must
    // therefore supply HC_MAX_ROWS bytes.
    EXPECT_EQ(flags[HC_MAX_ROWS - 1], 0);
    hc_batch_calc_child_fold(&op->op, plain, 'L');
    EXPECT_EQ(std::vector<uint32_t>(folds, folds + 6), std::vector<uint32_t>(plain, plain + 6));

    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&op->op, folds, 'R', &has_null,
                                                              flags.data()),
              0);
    // The right batch has no NULLs, so has_null goes back to 0 and the marks from the left side
    // disappear.
    EXPECT_EQ(has_null, 0u);
    EXPECT_EQ(flags[1] + flags[2], 0);
    // All-present columns are not looked at, whatever their state bytes say.
    r.b->cols[0].data->states[3] = 0;
    r.b->cols[0].all_present = 1;
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&op->op, folds, 'R', &has_null,
                                                              flags.data()),
              0);
    EXPECT_EQ(has_null, 0u);
    // Without a flag array it is the plain child fold.
    has_null = 5;
    EXPECT_EQ(hc_batch_calc_child_fold_and_mark_key_null_flag(&op->op, folds, 'L', &has_null,
                                                              nullptr),
              0);
    // The left batch does contain NULLs, yet has_null is 0: without the array no row is examined,
    // and the 5 is still overwritten.
    EXPECT_EQ(has_null, 0u);
    EXPECT_EQ(folds[5], plain[5]);
}

// A row with a NULL key can match only if that key is null-equal, so the probe lists the remaining
// rows. Folds are still written for all eight rows, listed or not.
TEST_F(HashKey, FnvProbeSelectsTheRowsThatCanMatch)
{
    std::vector<RowsRow> rows = hk_rows(8, 2, 1);
    // Row 5 lacks the second key and row 2 the first, so each flag can be seen to work on its own
    // column.
    rows[5][1] = std::nullopt;
    rows[2][0] = std::nullopt;
    RowsIntBatch l(2, rows), r(2, rows);
    auto op = op_of(199, l, r);
    op->l_keys = {{0, 0, 0}, {0, 1, 0}};
    op->r_keys = op->l_keys;
    op->folds = {bfd_l4, bfd_l4};
    op->fnv_folds = {bfd_l4_fnv1a, bfd_l4_fnv1a};
    op->sync();
    // Single-column folds, taken separately, from which the expected combined fold is built.
    uint32_t c0[8], c1[8];
    bfd_l4_fnv1a(s(), &l.b->cols[0], 8, c0);
    bfd_l4_fnv1a(s(), &l.b->cols[1], 8, c1);
    struct Case {
        // One flag per key in key order; an empty list behaves like all zeros.
        std::vector<int16_t> null_eq;
        std::vector<uint32_t> rows;
    } cases[] = {
        {{}, {0, 1, 3, 4, 6, 7}},
        {{0, 0}, {0, 1, 3, 4, 6, 7}},
        {{0, 1}, {0, 1, 3, 4, 5, 6, 7}},  // row 5's NULL second key may match
        {{1, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& k : cases) {
        op->null_eq = k.null_eq;
        op->sync();
        uint32_t folds[8], sel[8], n = 99;
        EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds, 'L', sel, &n), 0);
        EXPECT_EQ(std::vector<uint32_t>(sel, sel + n), k.rows);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(folds[i], hk_fnv_continue(c0[i], c1[i]));
    }
    // Kinds without null-equal flags ignore them.
    op->op.kind = 228;
    // Kind 228 has no separate FNV list, so the FNV members have to go into folds.
    op->folds = {bfd_l4_fnv1a, bfd_l4_fnv1a};
    op->null_eq = {1, 1};
    op->sync();
    uint32_t folds[8], sel[8], n = 0;
    EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds, 'L', sel, &n), 0);
    // Rows 2 and 5 are both left out although both flags are set: 8 - 2 = 6.
    EXPECT_EQ(n, 6u);
    // One key: the rows with a value, or all rows when it is null-equal.
    op->op.kind = 199;
    op->l_keys = {{0, 1, 0}};
    op->r_keys = op->l_keys;
    for (int16_t eq : {0, 1}) {
        op->null_eq = {eq};
        op->sync();
        EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds, 'L', sel, &n), 0);
        // Column 1 has one NULL, in row 5, so 7 rows remain unless the key is null-equal.
        EXPECT_EQ(n, eq != 0 ? 8u : 7u);
        // Under FNV a NULL folds to a constant of its own, and the null-equal flag does not change
        // that.
        EXPECT_EQ(folds[5], FOLD_FNV_NULL);
    }
    // Without a rows array only the folds are written.
    op->l_keys = {{0, 0, 0}, {0, 1, 0}};
    op->r_keys = op->l_keys;
    op->sync();
    n = 42;
    EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds, 'L', nullptr, &n), 0);
    EXPECT_EQ(n, 42u);
    EXPECT_EQ(folds[5], hk_fnv_continue(c0[5], c1[5]));
}

// Above 1,000 rows the FNV fold makes two requests, one for the column scratch and one for the
// array that records which rows to keep.
TEST_F(HashKey, FnvKeepArrayAboveAThousandRowsComesFromTheExecutor)
{
    RowsIntBatch l(2, hk_rows(1500, 2, 1)), r(2, hk_rows(1, 2, 1));
    auto op = op_of(229, l, r);
    op->l_keys = {{0, 0, 0}, {0, 1, 0}};
    op->folds = {bfd_l4_fnv1a, bfd_l4_fnv1a};
    op->sync();
    std::vector<uint32_t> folds(1500), sel(1500);
    uint32_t n = 0;
    EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds.data(), 'L', sel.data(), &n), 0);
    EXPECT_EQ(n, 1500u);
    EXPECT_EQ(exec_mem.allocs(), 2);  // scratch and keep
    EXPECT_EQ(exec_mem.live(), 0u);
    // Lets the first request through and refuses the second. The scratch is already held by then
    // and must be given back on the error path.
    exec_mem.fail_after(1);  // the keep array is refused: pushed under the fold's name
    EXPECT_EQ(hc_batch_calc_child_fnv1a_fold(&op->op, folds.data(), 'L', sel.data(), &n), -503);
    EXPECT_EQ(top_func(), "hc_batch_calc_child_fnv1a_fold");
    EXPECT_EQ(exec_mem.live(), 0u);
}

// A runtime filter watches one column, so it needs that column's own fold, while the operator
// needs the combined one. Both come out of the same call, and the recorder shows the order of the
// hook calls.
TEST_F(HashKey, RuntimeFiltersGetSingleColumnFoldsInOrder)
{
    RowsIntBatch l(2, hk_rows(3, 2, 1)), r(2, hk_rows(3, 2, 50));
    auto op = op_of(227, l, r);
    op->l_keys = {{0, 0, 0}, {0, 1, 0}};
    op->r_keys = {{0, 1, 0}, {0, 0, 0}};  // not read by the filter fold
    op->folds = {bfd_l4, bfd_l4};
    // The second number is the watched column and the last two identify the filter. 10 and 20
    // arrive at the lookup as one 64-bit value, 10 in the upper half.
    op->bf = {{0, 1, 10, 20}, {0, 1, 30, 40}, {0, 5, 50, 60}};
    op->sync();
    ziz_test::FilterRecorder rec;
    const int on = rec.add(10, 20);
    const int off = rec.add(30, 40, false);
    rec.add(50, 60);  // watches a column that is no key
    uint32_t folds[3];
    EXPECT_EQ(hc_batch_calc_child_fold_and_bf(&op->op, folds, 'R'), 0);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(folds[i], ((50 + i) * kPrime) ^ (60 + i));
    const auto calls = rec.calls();
    // Six calls for the enabled filter plus one END and one GET make eight in all with the
    // insertions counted. The entry for column 5 causes no call. The assertion also guards the
    // fixed indexes below.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].slot, DTA_HOOK_BF_GET);
    EXPECT_EQ(calls[0].value, int64_t{10} << 32 | 20);
    EXPECT_EQ(calls[1].slot, DTA_HOOK_BF_TIME);
    EXPECT_EQ(calls[2].slot, DTA_HOOK_BF_TIME);
    EXPECT_GE(calls[1].value, 1);
    EXPECT_EQ(calls[2].value, calls[1].value);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[3 + i].slot, DTA_HOOK_BF_INSERT);
        EXPECT_EQ(calls[3 + i].filter, on);
        EXPECT_EQ(calls[3 + i].value, 60 + i);  // the second key's own fold
    }
    EXPECT_EQ(calls[6].slot, DTA_HOOK_BF_END);
    EXPECT_EQ(calls[6].filter, on);
    EXPECT_EQ(calls[7].slot, DTA_HOOK_BF_GET);  // the disabled filter: looked up, nothing else
    EXPECT_EQ(calls[7].value, int64_t{30} << 32 | 40);
    EXPECT_EQ(rec.inserted(off), 0);
    EXPECT_TRUE(rec.locked_inserts());

    // A host without the filter slots: -543 under the fold's name.
    global_dta_hook[DTA_HOOK_BF_END] = nullptr;
    EXPECT_EQ(hc_batch_calc_child_fold_and_bf(&op->op, folds, 'L'), -543);
    EXPECT_EQ(top_func(), "hc_batch_calc_child_fold_and_bf");
}

// The lists hold positions in the batch, not physical rows. A state other than 0 counts as a
// value, so the 2 is selected like the 1.
TEST_F(HashKey, SelectorsListBatchPositions)
{
    const uint8_t flags[5] = {1, 0, 2, 0, 1};
    const uint16_t sel[4] = {4, 1, 2, 2};
    uint32_t rows[5], n = 0;
    hc_set_all_not_null_selector(5, flags, nullptr, rows, &n);
    EXPECT_EQ(std::vector<uint32_t>(rows, rows + n), (std::vector<uint32_t>{0, 2, 4}));
    // The selector leads to states 1, 0, 2, 2, so positions 0, 2 and 3 are listed. Physical row 2
    // appears twice and both positions count.
    hc_set_all_not_null_selector(4, flags, sel, rows, &n);
    EXPECT_EQ(std::vector<uint32_t>(rows, rows + n), (std::vector<uint32_t>{0, 2, 3}));
    hc_set_all_selector(3, rows, &n);
    EXPECT_EQ(std::vector<uint32_t>(rows, rows + n), (std::vector<uint32_t>{0, 1, 2}));
    hc_set_all_selector(0, rows, &n);
    EXPECT_EQ(n, 0u);
}

}  // namespace
