/* Value nodes: creation, clearing, duplication against assignment, copies
   and frees through a counting memory object, row size estimates, the
   break-point copy budget, calculation spaces and immediate images. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "log_capture.h"
#include "os/mem_heap.h"
#include "types/dop_data.h"
#include "types/nstr.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;

// Value-initialising the descriptor zeroes its other fields, so a test sets just the type code
// and, where it matters to the size, the declared length.
ntype node_desc(uint16_t code, uint16_t len = 0)
{
    ntype d{};
    d.code = code;
    d.len = len;
    return d;
}

// Fixture for the node tests. The test framework builds a new fixture object for each test, so the
// allocation counter starts fresh, and a closing check that nothing is live covers that test
// alone.
class Nodes : public ziz_test::ParamsTest {
protected:
    void* s() { return &sess_; }
    // Counts what the nodes take and give back. As the tests use it, fail_after(0) makes the next
    // allocation fail, fail_after(1) lets one through first, and fail_after(-1) turns the failing
    // off again.
    CountingObj mem;
};

TEST_F(Nodes, CreatedNullWithTheTypesSize)
{
    // The sizes are whole node sizes in bytes, state word included. They are written out as
    // numbers, so a change in a node's layout shows up here.
    struct Case {
        uint32_t code;
        uint64_t size;
    } cases[] = {{NTYPE_VARCHAR, 80}, {NTYPE_INT, 8}, {NTYPE_BIGINT, 16}, {NTYPE_DEC, 36},
        {NTYPE_DATETIME, 20}, {NTYPE_INTERVAL_DT, 28}, {NTYPE_ROWID, 24}, {NTYPE_MVCC, 32},
        {NTYPE_BOOLEAN, 8}, {NTYPE_NULL, 8}, {NTYPE_CLASS, 8}};
    for (const auto& c : cases) {
        dop_data* n = dop_null_data_create(s(), mem.get(), c.code);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(mem.last_size(), c.size) << c.code;
        EXPECT_EQ(n->flag, 0u);
        // A fresh string node must point at its own inline buffer and have no owner. The stack
        // nodes in the later tests set the data pointer by hand to reach the same starting form.
        if (ziz_types::has_nstr_payload(c.code)) {
            auto* p = reinterpret_cast<dop_nstr*>(n);
            EXPECT_EQ(p->len, 0u);
            EXPECT_EQ(p->data, p->inline_data);
            EXPECT_EQ(p->owner, nullptr);
        }
        dop_data_free(s(), mem.get(), n, c.code);
    }
    EXPECT_EQ(mem.live(), 0u);
    // Set only after the balance check, so the failing allocation belongs to the single create
    // call below, which must answer null.
    mem.fail_after(0);
    EXPECT_EQ(dop_null_data_create(s(), mem.get(), NTYPE_INT), nullptr);
    // The size taken from a descriptor and the size taken from a bare code must agree for each
    // code below the table size. The descriptor's length is 0 here, so no declared length plays a
    // part.
    for (uint16_t code = 0; code < DOP_NODE_SIZE_ARR_SIZE; ++code) {
        ntype d = node_desc(code);
        EXPECT_EQ(dop_calc_node_size(&d), ntype_get_dop_length_by_plsql_type(code)) << code;
    }
}

TEST_F(Nodes, DuplicateCopiesBodyAssignCopiesOnlyTheStateOfBounds)
{
    const ntype int_type = node_desc(NTYPE_INT);
    // For these three states duplication carries both state and body, while assignment carries the
    // state and leaves the target's value. From a source of {3, 77}, dup {1, 5} becomes {3, 77}
    // but asg {1, 5} becomes {3, 5}.
    for (uint32_t state : {3u, 5u, 6u}) {
        dop_int src{state, 77}, dup{1, 5}, asg{1, 5};
        ASSERT_EQ(dop_data_duplicate(s(), mem.get(), reinterpret_cast<dop_data*>(&dup),
                                     reinterpret_cast<dop_data*>(&src), NTYPE_INT),
                  0);
        EXPECT_EQ(dup.flag, state);
        EXPECT_EQ(dup.val, 77);
        // Mind the argument order: dop_assign takes the source first and the target second, while
        // dop_data_duplicate above takes the target first.
        ASSERT_EQ(dop_assign(s(), mem.get(), reinterpret_cast<dop_data*>(&src),
                             reinterpret_cast<dop_data*>(&asg), &int_type),
                  0);
        EXPECT_EQ(asg.flag, state);
        EXPECT_EQ(asg.val, 5);
    }
    // With the ordinary value state 1, assignment does copy the body, so the target's 0 turns into
    // -9.
    dop_bigint big{1, 0, -9}, to{0, 0, 0};
    const ntype big_type = node_desc(NTYPE_BIGINT);
    ASSERT_EQ(dop_assign(s(), mem.get(), reinterpret_cast<dop_data*>(&big),
                         reinterpret_cast<dop_data*>(&to), &big_type),
              0);
    EXPECT_EQ(to.val, -9);
    /* Composite references: one for CLASS, the count for RECORD; a missing
       source gives zeros. */
    uint64_t refs[3] = {1, 2, 3}, out[3] = {9, 9, 9};
    // The output starts as all nines so that untouched words can be told from written ones. A
    // count of 2 writes words 0 and 1 and must leave the third at 9.
    EXPECT_EQ(dop_data_duplicate_ex(s(), mem.get(), reinterpret_cast<dop_data*>(out),
                                    reinterpret_cast<dop_data*>(refs), NTYPE_RECORD, 2),
              0);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 2u);
    EXPECT_EQ(out[2], 9u);
    // CLASS covers one word, so the missing source zeroes out[0] while out[1] keeps the 2 from the
    // call before.
    EXPECT_EQ(dop_data_duplicate(s(), mem.get(), reinterpret_cast<dop_data*>(out), nullptr,
                                 NTYPE_CLASS),
              0);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 2u);
}

TEST_F(Nodes, StringNodesCopyDeepAndFreeWhole)
{
    // A hundred bytes is long enough to need a payload block outside the node, which the live
    // count below depends on.
    const std::string text(100, 'v');
    dop_data* a = dop_null_data_create(s(), mem.get(), NTYPE_VARCHAR);
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), reinterpret_cast<dop_nstr*>(a), text.c_str()), 0);
    dop_data* b = dop_data_copy(s(), mem.get(), NTYPE_VARCHAR, a);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(reinterpret_cast<dop_nstr*>(b)->data, reinterpret_cast<dop_nstr*>(a)->data);
    // Two nodes and two payloads make four live blocks. A shared payload would give three.
    EXPECT_EQ(mem.live(), 4u);
    /* A failing payload copy gives nothing and leaks nothing. */
    mem.fail_after(1);
    // One allocation is let through, so the node is made and its payload then fails. The half-made
    // node must be given back, which the zero live count at the end of the test confirms.
    EXPECT_EQ(dop_data_copy(s(), mem.get(), NTYPE_VARCHAR, a), nullptr);
    EXPECT_EQ(top_code(), -503);
    mem.fail_after(-1);
    dop_nstr c{};
    // This target lives on the stack, so duplicating into it needs a payload block only. That is
    // why the failure is set to hit the very first allocation.
    c.data = c.inline_data;
    mem.fail_after(0);
    // The earlier failed copy left its own entry. Clearing the stack ties the function name
    // checked below to this call alone.
    zqerr_stk_clear(&sess_);
    EXPECT_EQ(dop_data_duplicate(s(), mem.get(), reinterpret_cast<dop_data*>(&c), a,
                                 NTYPE_VARCHAR),
              -503);
    EXPECT_STREQ(stk_->entries[stk_->count - 1].func, "dop_data_duplicate_low");
    mem.fail_after(-1);
    dop_data_free(s(), mem.get(), a, NTYPE_VARCHAR);
    dop_data_free(s(), mem.get(), b, NTYPE_VARCHAR);
    // Freeing a null node must be accepted and must not disturb the live count.
    dop_data_free(s(), mem.get(), nullptr, NTYPE_VARCHAR);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(Nodes, ClearingByType)
{
    // States 3 and 8 survive clearing an INT, while 1 and 5 fall to 0. The NULL and ARR codes keep
    // even state 1, so what clearing does depends on both type and state.
    struct Case {
        uint16_t code;
        uint32_t before, after;
    } cases[] = {{NTYPE_INT, 1, 0}, {NTYPE_INT, 3, 3}, {NTYPE_INT, 8, 8}, {NTYPE_INT, 5, 0},
        {NTYPE_BOOLEAN, 1, 0}, {NTYPE_ROWID, 1, 0}, {NTYPE_NULL, 1, 1}, {NTYPE_ARR, 1, 1},
        {NTYPE_DATETIME2_TZ, 1, 0}};
    for (const auto& c : cases) {
        // One bigint-shaped node stands in for all the types, since only the leading state word
        // may change. The odd pad and the 42 would show a clear that wrote further into the node.
        dop_bigint n{c.before, 0x1234, 42};
        const ntype t = node_desc(c.code);
        dop_data_clear(s(), mem.get(), reinterpret_cast<dop_data*>(&n), &t);
        EXPECT_EQ(n.flag, c.after) << c.code << " state " << c.before;
        EXPECT_EQ(n.pad, 0x1234u);
        EXPECT_EQ(n.val, 42);
    }
    const std::string text(60, 'w');
    dop_nstr str{};
    str.data = str.inline_data;
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &str, text.c_str()), 0);
    const ntype vt = node_desc(NTYPE_VARCHAR);
    // Clearing a string must free its payload and also turn the data pointer back to the inline
    // buffer. Otherwise the node would go on pointing at a freed block.
    dop_data_clear(s(), mem.get(), reinterpret_cast<dop_data*>(&str), &vt);
    EXPECT_EQ(str.data, str.inline_data);
    EXPECT_EQ(mem.live(), 0u);
    /* The object node's own payload goes with it. */
    dop_obj obj{};
    // The string node embedded in the object needs its own data pointer set before it can be
    // assigned to.
    obj.obj.data = obj.obj.inline_data;
    obj.flag = 1;
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &obj.obj, text.c_str()), 0);
    dop_data_clear_ex(s(), mem.get(), reinterpret_cast<dop_data*>(&obj), NTYPE_CLASS);
    EXPECT_EQ(obj.flag, 0u);
    EXPECT_EQ(obj.obj.flag, 0u);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(Nodes, RowSizeEstimate)
{
    const ntype one[] = {node_desc(NTYPE_VARCHAR, 100)};
    // A string column counts its node plus its declared length: 80 + 100 = 180.
    EXPECT_EQ(dop_estimate_row_max_size(one, 1), 180u);
    const ntype row[] = {node_desc(NTYPE_INT, 4), node_desc(NTYPE_BINARY, 10), node_desc(NTYPE_DEC, 20),
        node_desc(NTYPE_CLOB, 0)};
    // INT gives 8, BINARY 80 + 10 = 90, DEC 36 and CLOB 80 + 0, in all 214. The lengths 4 and 20
    // on INT and DEC add nothing, because those nodes have a fixed size.
    EXPECT_EQ(dop_estimate_row_max_size(row, 4), 8u + 90 + 36 + 80);
    EXPECT_EQ(dop_estimate_row_max_size(row, 0), 0u);
}

// Adds a heap whose total size is measured against the BP_ITEM_MAXSIZE setting. Copies made for a
// break point come from this heap and go with it in TearDown, so the tests don't free them one by
// one.
class BreakPoint : public Nodes {
protected:
    void SetUp() override
    {
        Nodes::SetUp();
        heap = mem_heap_create_low(nullptr, nullptr, nullptr, 4096, nullptr, __FILE__, __LINE__,
                                   0);
        ASSERT_NE(heap, nullptr);
    }
    void TearDown() override { mem_heap_free(nullptr, heap); }
    /* Sets BP_ITEM_MAXSIZE so that the budget leaves about want bytes over
       the heap's total; answers what it leaves. */
    uint64_t leave(uint64_t want)
    {
        const uint64_t total = mem_heap_get_size2(heap);
        // The setting is in KiB, so the limit is rounded up and the room left lies between want
        // and want + 1023 bytes. With a total of 4096 and want 100, 5219 / 1024 gives 5 KiB, which
        // leaves 1024 bytes. Tests must therefore use the returned figure and not want.
        const uint64_t kib = (total + want + 1023) / 1024;
        ziz_test::set_live(INI_PARA_BP_ITEM_MAXSIZE, static_cast<uint32_t>(kib));
        return kib * 1024 - total;
    }
    mem_heap* heap = nullptr;
};

TEST_F(BreakPoint, LongStringsAreCutToTheBudget)
{
    const std::string text = std::string(10000, 's') + "    ";
    dop_nstr src{};
    src.data = src.inline_data;
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &src, text.c_str()), 0);
    const uint64_t left = leave(100);
    // Guards the premise of the test: rounding can leave at most 1123 bytes, so the 10,000-byte
    // value has to be cut.
    ASSERT_LT(left, 10000u);
    int32_t code = 0;
    auto* n = reinterpret_cast<dop_nstr*>(dop_data_copy_for_bp(s(), heap, NTYPE_VARCHAR,
                                                               reinterpret_cast<dop_data*>(&src),
                                                               &code));
    ASSERT_NE(n, nullptr);
    // The value takes the whole remaining budget, so no room is left for its four trailing blanks.
    // The cut itself is no error, and code stays 0.
    EXPECT_EQ(n->len, left);
    EXPECT_EQ(n->n_blank, 0u);
    EXPECT_EQ(std::memcmp(n->data, text.data(), n->len), 0);
    EXPECT_EQ(code, 0);
    /* A value that fits keeps its blanks, cut to what is left. */
    dop_nstr shorter{};
    shorter.data = shorter.inline_data;
    const std::string fits = std::string(10, 'f') + std::string(5000, ' ');
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &shorter, fits.c_str()), 0);
    // The budget is worked out again because it depends on the heap's current total, which the
    // first copy may have raised.
    const uint64_t left2 = leave(200);
    n = reinterpret_cast<dop_nstr*>(dop_data_copy_for_bp(
        s(), heap, NTYPE_CHAR, reinterpret_cast<dop_data*>(&shorter), &code));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->len, 10u);
    // The ten value bytes come first and the blanks get the rest. If 700 bytes are left, 690 of
    // the 5000 blanks are kept.
    EXPECT_EQ(n->n_blank, left2 - 10);
    // The source strings took their payloads from the counting object and not from the heap, so
    // they are cleared separately.
    nstr_clear(s(), mem.get(), &src);
    nstr_clear(s(), mem.get(), &shorter);
}

TEST_F(BreakPoint, OverBudgetIsOutOfMemory)
{
    const uint64_t total = mem_heap_get_size2(heap);
    // Rounding down here puts the limit at or below the heap's present total. Nothing is left, and
    // even an 8-byte INT node must be refused.
    ziz_test::set_live(INI_PARA_BP_ITEM_MAXSIZE, static_cast<uint32_t>(total / 1024));
    dop_int v{1, 3};
    int32_t code = 0;
    EXPECT_EQ(dop_data_copy_for_bp(s(), heap, NTYPE_INT, reinterpret_cast<dop_data*>(&v), &code),
              nullptr);
    EXPECT_EQ(code, -503);
    EXPECT_EQ(top_code(), -503);
    // Raising the limit on the same heap is enough to make copying work again; the refusal leaves
    // no lasting state behind.
    leave(50);
    dop_int b{1, 1};
    auto* n = reinterpret_cast<dop_int*>(
        dop_data_copy_for_bp(s(), heap, NTYPE_BOOLEAN, reinterpret_cast<dop_data*>(&b), &code));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->flag, 1u);
    EXPECT_EQ(n->val, 1);
}

TEST_F(Nodes, CalculationSpaceSelectsItems)
{
    // Items 0 and 3 get a node under both flag settings and item 1 under neither. Item 2, with
    // 0xFFF1, gets one only when the list's flags are 2.
    const dop_calc_item items[] = {{0x8001, NTYPE_VARCHAR}, {0x0003, NTYPE_INT},
                                   {0xFFF1, NTYPE_BIGINT}, {0x8002, NTYPE_INT}};
    for (uint16_t flags : {0, 2}) {
        SCOPED_TRACE(flags);
        dop_calc_items list{4, flags, 0, items};
        dop_data* space[4] = {};
        // Filled with 9 so that the check below proves each entry was written, including those for
        // skipped items.
        uint8_t free_flags[4] = {9, 9, 9, 9};
        uint16_t count = 0;
        ASSERT_EQ(dop_data_space_create_for_calc_with_free_flag(s(), mem.get(), space, &list,
                                                                &count, free_flags),
                  0);
        // The count is the number of slots in the list and not of nodes made: it is 4 even when
        // two slots stay null.
        EXPECT_EQ(count, 4);
        EXPECT_NE(space[0], nullptr);
        EXPECT_EQ(space[1], nullptr);
        EXPECT_EQ(space[2] != nullptr, flags == 2);
        EXPECT_NE(space[3], nullptr);
        // Only the VARCHAR node is flagged for freeing. The fixed-size nodes keep 0 whether they
        // were created or not.
        EXPECT_EQ(std::vector<uint8_t>(free_flags, free_flags + 4),
                  (std::vector<uint8_t>{1, 0, 0, 0}));
        reinterpret_cast<dop_int*>(space[3])->flag = 1;
        // The space holds null slots at this point, so clearing and freeing must both step over
        // them.
        dop_data_space_clear_for_calc(s(), mem.get(), space, &list);
        EXPECT_EQ(space[3]->flag, 0u);
        dop_data_space_free_for_calc(s(), mem.get(), space, &list);
        EXPECT_EQ(mem.live(), 0u);
    }
    /* The free-flag variant frees only flagged nodes. */
    dop_calc_items list{4, 0, 0, items};
    dop_data* space[4] = {};
    uint8_t free_flags[4];
    uint16_t count = 0;
    ASSERT_EQ(dop_data_space_create_for_calc_with_free_flag(s(), mem.get(), space, &list, &count,
                                                            free_flags),
              0);
    // This form works from the count and the flags and gets no item list. It frees the VARCHAR and
    // nulls its slot, while the INT stays live and must be freed by hand with its type code.
    dop_data_space_free_for_calc_with_free_flag(s(), mem.get(), space, count, free_flags);
    EXPECT_EQ(mem.live(), 1u);
    EXPECT_EQ(space[0], nullptr);
    dop_data_free(s(), mem.get(), space[3], NTYPE_INT);
    /* A failed creation stops at once. */
    mem.fail_after(1);
    dop_data* partial[4] = {};
    // Items 1 and 2 need no node under flags 0, so the second allocation is the one for slot 3.
    // The call reports -503 and leaves the node in slot 0 for the caller to free.
    EXPECT_EQ(dop_data_space_create_for_calc(s(), mem.get(), partial, &list), -503);
    EXPECT_NE(partial[0], nullptr);
    EXPECT_EQ(partial[3], nullptr);
    mem.fail_after(-1);
    dop_data_free(s(), mem.get(), partial[0], NTYPE_VARCHAR);
}

TEST_F(Nodes, ImmediateImages)
{
    dop_bigint big{};
    const int64_t v = -1234567890123;
    ASSERT_EQ(dop_from_imd(s(), mem.get(), reinterpret_cast<dop_data*>(&big), NTYPE_BIGINT, &v),
              0);
    EXPECT_EQ(big.flag, 1u);
    EXPECT_EQ(big.val, v);
    int64_t back = 0;
    ASSERT_EQ(dop_to_imd(s(), mem.get(), reinterpret_cast<dop_data*>(&big), NTYPE_BIGINT, &back),
              0);
    EXPECT_EQ(back, v);

    dop_rowid rid{1, 0, {1, 2, 3}};
    ASSERT_EQ(dop_null_from_imd(s(), mem.get(), reinterpret_cast<dop_data*>(&rid), NTYPE_ROWID),
              0);
    EXPECT_EQ(rid.flag, 0u);
    // Loading a null ROWID resets the parts as well as the state: the old 1, 2, 3 must not remain
    // behind a null state.
    EXPECT_EQ(rid.val.epno, 0xFFFF);
    EXPECT_EQ(rid.val.hpno, 0xFFFFFFFFu);
    EXPECT_EQ(rid.val.rowno, -1);

    dop_nstr image{}, node{};
    image.data = image.inline_data;
    const std::string text(55, 'm');
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &image, text.c_str()), 0);
    // The immediate image of a CLOB is itself a string node. Its payload must be copied and not
    // shared, since both nodes are cleared separately below.
    ASSERT_EQ(dop_from_imd(s(), mem.get(), reinterpret_cast<dop_data*>(&node), NTYPE_CLOB, &image),
              0);
    EXPECT_EQ(node.len, 55u);
    EXPECT_NE(node.data, image.data);
    nstr_clear(s(), mem.get(), &node);
    nstr_clear(s(), mem.get(), &image);

    // The capture has to be in place before the refused calls, because their log lines are counted
    // afterwards.
    ziz_test::LogCapture log;
    dop_int boolean{1, 1};
    zqerr_stk_clear(&sess_);
    // BOOLEAN cannot be loaded from an image, yet writing one out further down succeeds, so the
    // two directions accept different types.
    EXPECT_EQ(dop_from_imd(s(), mem.get(), reinterpret_cast<dop_data*>(&boolean), NTYPE_BOOLEAN,
                           &v),
              -543);
    EXPECT_EQ(top_code(), -543);
    EXPECT_EQ(dop_null_from_imd(s(), mem.get(), reinterpret_cast<dop_data*>(&boolean), 4), -543);
    // Each refusal logs exactly one line under the name of the function that raised it.
    const auto lines = log.lines_with("EC_INTERNAL_ERR_DURING_EXEC raise at dop_from_imd:");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(log.lines_with("EC_INTERNAL_ERR_DURING_EXEC raise at dop_null_from_imd:").size(),
              1u);
    EXPECT_EQ(dop_to_imd(s(), mem.get(), reinterpret_cast<dop_data*>(&boolean), NTYPE_BOOLEAN,
                         &back),
              0);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
