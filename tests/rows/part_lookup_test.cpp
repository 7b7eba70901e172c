/* Partition lookup over bound batches: the table of range and list
   lookups that scripts/gen-sort-cases answers (lookup kind 1 from what
   the bounds mean, the other kinds from the resolution table), the
   resolution step cell by cell, what is pushed, key types other than
   INT, and the batches the search refuses before reading a row. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rows/part_lookup.h"
#include "rows_test_util.h"
#include "text_table.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

/* A bound batch of INT columns: bound cells, then the sequence number
   (100 + row) and the bound kind. */
struct PlBounds {
    // kinds needs one entry per row, as it is indexed by row without a check.
    PlBounds(const std::vector<std::vector<std::string>>& rows, const std::vector<int32_t>& kinds)
    {
        std::vector<ziz_test::RowsRow> data;
        for (size_t r = 0; r < rows.size(); ++r) {
            ziz_test::RowsRow row;
            // NULL and open cells both enter the batch as absent, since neither has a number to
            // store; the second pass over the rows then tells them apart.
            for (const auto& c : rows[r])
                row.push_back(c == "~" || c == "*" ? std::nullopt
                                                   : std::optional<int32_t>(std::stoi(c)));
            // Starting at 100 keeps sequence numbers apart from row indexes, so a lookup that
            // returned the row in place of the stored number would show.
            row.push_back(int32_t(100 + r));
            row.push_back(kinds[r]);
            data.push_back(row);
        }
        // Without rows there is nothing to measure, so the empty batch gets 3 columns: one bound
        // column, the sequence number and the kind.
        const auto n_cols = uint16_t(rows.empty() ? 3 : rows[0].size() + 2);
        batch = std::make_unique<ziz_test::RowsIntBatch>(n_cols, data);
        // This has to run after the batch exists, because the open mark is a cell state and not a
        // value. A NULL bound keeps the plain absent state.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (rows[r][c] == "*")
                    batch->state(uint16_t(c), uint32_t(r), PART_BOUND_OPEN);
    }
    bdta* b() { return batch->b; }
    std::unique_ptr<ziz_test::RowsIntBatch> batch;
};

/* Key nodes of INT values, NULL (~) and the bound flags. */
struct PlKey {
    explicit PlKey(const std::vector<std::string>& cells)
    {
        // The vector is sized once before any address is taken, since ptrs points into it. A later
        // resize, or a copied PlKey outliving its source, would leave those pointers stale.
        nodes.resize(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            const std::string& c = cells[i];
            nodes[i].flag = c == "~"     ? DOP_FLAG_NULL
                            : c == "min" ? DOP_FLAG_MIN
                            : c == "max" ? DOP_FLAG_MAX
                                         : DOP_FLAG_VALUE;
            // Cells that are NULL, min or max carry -777, so a comparison that used the value
            // without looking at the flag would land on the wrong row.
            nodes[i].val = nodes[i].flag == DOP_FLAG_VALUE ? std::stoi(c) : -777;
        }
        for (auto& n : nodes)
            ptrs.push_back(reinterpret_cast<dop_data*>(&n));
    }
    dop_data* const* keys() const { return ptrs.data(); }
    std::vector<dop_int> nodes;
    std::vector<dop_data*> ptrs;
};

class PartLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a working error stack.
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
    }
    void* s() { return &host_; }
    uint32_t pushed() const { return stk_->count; }
    // An empty stack gives an empty name, so a test may ask for the top entry without checking the
    // count first.
    std::string top() const { return stk_->count ? stk_->entries[stk_->count - 1].func : ""; }
    int32_t top_code() const { return stk_->count ? stk_->entries[stk_->count - 1].code : 0; }

    /* Both lookups; the endpoint's answer as its row (sequence - 100). */
    void both(PlBounds& b, const PlKey& k, uint32_t list, uint16_t op, uint32_t null_mode,
              int32_t* ep, int32_t* sub)
    {
        // The starting values 12345 and 1234 are no valid answers, so the checks for -1 and 0xFFFF
        // prove that a refused lookup writes its output itself.
        int32_t seq = 12345;
        // The two lookups take the list flag at different places: here behind the output, in the
        // sub-table lookup before it. Only the sub-table lookup gets the null mode.
        const int32_t rc = tuple4_calc_list_and_range_ep_seqno(s(), k.keys(), b.b(), &seq, list, op);
        *ep = rc < 0 ? rc : seq - 100;
        if (rc < 0) {
            EXPECT_EQ(seq, -1);
        }
        uint16_t index = 1234;
        const int32_t rs =
            tuple4_calc_sub_r_l_tab(s(), k.keys(), b.b(), list, &index, op, null_mode);
        *sub = rs < 0 ? rs : index;
        if (rs < 0) {
            EXPECT_EQ(index, 0xFFFF);
        }
    }

    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
};

TEST_F(PartLookup, AnswersTheModelsTable)
{
    const ziz_test::TextTable table =
        ziz_test::read_text_table("tests/fixtures/rows/search_cases.tsv");
    const auto& rows = table.at("bounds").rows;
    // A missing or cut-off table would otherwise pass with few or no cases run.
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& row : rows) {
        // The fields are: list or range, null mode, lookup kind, bound kinds, bounds, key, and the
        // expected answers of the endpoint and the sub-table lookup. Bounds are split into rows at
        // '|' and into cells at ','; an answer is a row index or a negative code.
        const auto& f = row.fields;
        SCOPED_TRACE("line " + std::to_string(row.line));
        const bool list = f[0] == "L";
        std::vector<std::vector<std::string>> bounds;
        for (const auto& r : ziz_test::rows_split(f[4], '|'))
            bounds.push_back(ziz_test::rows_split(r, ','));
        // List rows leave all kinds at 0 and their kinds field is not read; range rows give one
        // kind per bound.
        std::vector<int32_t> kinds(bounds.size(), 0);
        if (!list) {
            const auto k = ziz_test::rows_split(f[3], ',');
            for (size_t i = 0; i < k.size(); ++i)
                kinds[i] = std::stoi(k[i]);
        }
        PlBounds b(bounds, kinds);
        const PlKey key(ziz_test::rows_split(f[5], ','));
        int32_t ep = 0, sub = 0;
        both(b, key, list ? 1 : 0, uint16_t(std::stoi(f[2])), uint32_t(std::stoi(f[1])), &ep,
             &sub);
        EXPECT_EQ(ep, std::stoi(f[6]));
        EXPECT_EQ(sub, std::stoi(f[7]));
    }
}

TEST_F(PartLookup, WorkedExamples)
{
    // With bound kind 0 a range bound is the excluded upper end: key 5 is below 10 and gives row
    // 0, key 10 already belongs to row 1, and 25 falls to the open row 2. A list looks for an
    // equal value, NULL included, and takes the open row only when none matches; without an open
    // row the key is not found.
    struct Case {
        std::vector<std::vector<std::string>> bounds;
        bool list;
        std::string key;
        int32_t want;
    } cases[] = {
        {{{"10"}, {"20"}, {"*"}}, false, "5", 0},
        {{{"10"}, {"20"}, {"*"}}, false, "10", 1},
        {{{"10"}, {"20"}, {"*"}}, false, "25", 2},
        {{{"1"}, {"2"}, {"*"}}, true, "2", 1},
        {{{"1"}, {"2"}, {"*"}}, true, "3", 2},
        {{{"~"}, {"1"}, {"2"}}, true, "~", 0},
        {{{"1"}, {"2"}}, true, "3", PART_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        PlBounds b(c.bounds, std::vector<int32_t>(c.bounds.size(), 0));
        const PlKey k({c.key});
        int32_t ep = 0, sub = 0;
        // The stack keeps its entries from case to case, so only the growth since this point says
        // what one case pushed.
        const uint32_t before = pushed();
        both(b, k, c.list, 1, PART_NULL_FIRST, &ep, &sub);
        EXPECT_EQ(ep, c.want);
        EXPECT_EQ(sub, c.want);
        if (c.want < 0) {
            // Each of the two refused lookups pushes one entry, the endpoint first, so its entry
            // lies directly under the top one.
            EXPECT_EQ(pushed(), before + 2);
            EXPECT_EQ(top(), "tuple4_calc_sub_r_l_tab");
            EXPECT_EQ(stk_->entries[stk_->count - 2].func,
                      std::string("tuple4_calc_list_and_range_ep_seqno"));
            EXPECT_EQ(top_code(), PART_NOT_FOUND);
        } else {
            EXPECT_EQ(pushed(), before);
        }
    }
    // Kind 0xFFFF is kind 1 for the sub-table lookup.
    PlBounds b({{"10"}, {"20"}, {"*"}}, {0, 0, 0});
    uint16_t index = 0;
    // The temporary key lives until the end of the full expression, so its pointers hold for the
    // call. Key 10 equals the excluded bound of row 0, which gives 1, as under kind 1.
    ASSERT_EQ(tuple4_calc_sub_r_l_tab(s(), PlKey({"10"}).keys(), b.b(), 0, &index, 0xFFFF, 5), 0);
    EXPECT_EQ(index, 1);
}

TEST_F(PartLookup, NextListPartitionOfTheLastIsAnUnpushedRefusal)
{
    PlBounds b({{"1"}, {"2"}, {"3"}}, {0, 0, 0});
    uint16_t index = 0;
    // Kind 7 answers with the partition after the matching one: key 2 is in row 1, so the result
    // is 2.
    ASSERT_EQ(tuple4_calc_sub_r_l_tab(s(), PlKey({"2"}).keys(), b.b(), 1, &index, 7, 5), 0);
    EXPECT_EQ(index, 2);
    const uint32_t before = pushed();
    // Key 3 matches the last row, and the step beyond it leads past the three rows.
    EXPECT_EQ(tuple4_calc_sub_r_l_tab(s(), PlKey({"3"}).keys(), b.b(), 1, &index, 7, 5),
              PART_NOT_FOUND);
    EXPECT_EQ(index, 0xFFFF);
    // Unlike the not-found result of a plain list lookup, this one leaves no entry on the error
    // stack, so a caller has only the return code to go by.
    EXPECT_EQ(pushed(), before);
}

TEST_F(PartLookup, ResolutionTableCellByCell)
{
    // Per lookup kind, for k = 1 .. 4: the result, found, and the row move.
    struct Cell {
        int32_t rc;
        int32_t found;
        uint32_t move;
    };
    // F is found on the current row, FM is found after moving one row on, E is a refusal, and N
    // returns 0 with nothing found. N therefore shows that a return of 0 alone does not mean a
    // hit.
    const Cell F{0, 1, 0}, FM{0, 1, 1}, E{PART_NOT_FOUND, 0, 0}, N{0, 0, 0};
    struct Row {
        uint16_t op;
        Cell k[4];
    } table[] = {
        {1, {F, F, FM, E}},  {9, {F, F, FM, E}},  {7, {FM, FM, FM, E}}, {8, {F, F, F, F}},
        {10, {F, F, FM, F}}, {2, {N, N, N, N}},   {0, {N, N, N, N}},    {0xFFFF, {N, N, N, N}},
    };
    for (const auto& r : table)
        for (uint32_t k = 1; k <= 4; ++k) {
            SCOPED_TRACE(std::to_string(r.op) + "/" + std::to_string(k));
            int32_t found = 0;
            // Starting at 5 and not 0 shows that the row is advanced from where it stands and not
            // set to a fixed index.
            uint32_t row = 5;
            EXPECT_EQ(tuple4_cmp_with_bdta_low(&found, &row, k, r.op), r.k[k - 1].rc);
            EXPECT_EQ(found, r.k[k - 1].found);
            EXPECT_EQ(row, 5 + r.k[k - 1].move);
        }
}

TEST_F(PartLookup, RowCompareWithoutKeyColumnsTouchesNothing)
{
    // Two columns are just the sequence number and the bound kind, which leaves no bound column to
    // compare.
    ziz_test::RowsIntBatch b(2, {{1, 0}});
    const PlKey k({"1"});
    uint32_t row = 0;
    // The value 77 makes any write to the two outputs visible; a return of 0 must leave them as
    // they were.
    int32_t cmp = 77, found = 77;
    EXPECT_EQ(tuple4_cmp_with_bdta(s(), k.keys(), b.b, &row, &cmp, &found, 1, 0, 5), 0);
    EXPECT_EQ(cmp, 77);
    EXPECT_EQ(found, 77);
    EXPECT_EQ(row, 0u);
}

TEST_F(PartLookup, RefusesWhatWouldMisleadTheSearch)
{
    PlBounds good({{"10"}, {"20"}}, {0, 0});
    // Only the second bound, 20, has the kind 2, so whether it matters depends on the key.
    PlBounds bad_kind({{"10"}, {"20"}}, {0, 2});
    PlBounds empty({}, {});
    ziz_test::RowsIntBatch two(2, {{1, 0}});
    // The op and key of each case are chosen so that only the named cause stands in the way: key
    // 10 under kind 1 would be found in the good batch, and key 20 is the one that equals the
    // bound of kind 2.
    struct Case {
        const char* what;
        bdta* b;
        uint16_t op;
        std::string key;
    } cases[] = {
        {"no rows", empty.b(), 1, "5"},
        {"no key column", two.b, 1, "5"},
        {"lookup kind 2", good.b(), 2, "10"},
        {"lookup kind 0", good.b(), 0, "10"},
        {"bound kind 2 met on an equal key", bad_kind.b(), 1, "20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PlKey k({c.key});
        // Both outputs start at 0, which would be a believable answer, so a refusal has to
        // overwrite them.
        int32_t seq = 0;
        uint16_t index = 0;
        EXPECT_EQ(tuple4_calc_list_and_range_ep_seqno(s(), k.keys(), c.b, &seq, 0, c.op),
                  PART_NOT_FOUND);
        EXPECT_EQ(seq, -1);
        EXPECT_EQ(tuple4_calc_sub_r_l_tab(s(), k.keys(), c.b, 0, &index, c.op, 5), PART_NOT_FOUND);
        EXPECT_EQ(index, 0xFFFF);
        EXPECT_EQ(top(), "tuple4_calc_sub_r_l_tab");
    }
    // A bound kind that the key never reaches with equality does not matter.
    int32_t seq = 0;
    // Key 15 lies above 10 and below 20, so row 1 is settled without an equal compare, and its
    // sequence number is 100 + 1.
    EXPECT_EQ(tuple4_calc_list_and_range_ep_seqno(s(), PlKey({"15"}).keys(), bad_kind.b(), &seq, 0, 1), 0);
    EXPECT_EQ(seq, 101);
}

TEST_F(PartLookup, KeyTypesBeyondInt)
{
    // VARCHAR bounds ('b', 'd', MAXVALUE) and a BLOB bound column, which
    // the lookup does not compare.
    const uint16_t types[] = {NTYPE_VARCHAR, NTYPE_SMALLINT, NTYPE_INT};
    ziz_test::CountingObj mem;
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 3, types, 3);
    ASSERT_NE(b, nullptr);
    b->n_rows = 3;
    const char* texts[] = {"b", "d", ""};
    for (uint32_t r = 0; r < 3; ++r) {
        static_cast<colstr*>(b->cols[0].data->values)[r] =
            colstr{uint32_t(std::strlen(texts[r])), 0, reinterpret_cast<const uint8_t*>(texts[r])};
        // The open row holds an empty text, which would sort before each key. Only its state makes
        // it the upper end, so the search must look at the state before the value.
        b->cols[0].data->states[r] = r == 2 ? PART_BOUND_OPEN : 1;
        for (uint16_t c = 1; c < 3; ++c) {
            // The second column is a SMALLINT kept in 32-bit cells. The extra 0x10000 must be
            // dropped on reading, so rows 0 to 2 give 7, 8 and 9.
            static_cast<int32_t*>(b->cols[c].data->values)[r] = c == 1 ? int32_t(0x10000 + 7 + r) : 0;
            b->cols[c].data->states[r] = 1;
        }
    }
    // The open cell has a state other than 1, so the column may no longer claim that all its
    // values are present.
    b->cols[0].all_present = 0;
    struct Case {
        const char* text;
        // The bounds exclude their own value here too: "b" goes to the second row (8) and "d" to
        // the open one (9).
        int32_t seq;
    } cases[] = {{"a", 7}, {"b", 8}, {"c", 8}, {"d", 9}, {"zz", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dop_nstr key{};
        key.flag = DOP_FLAG_VALUE;
        key.len = uint32_t(std::strlen(c.text));
        std::memcpy(key.inline_data, c.text, key.len);
        // The node points into its own inline buffer, so it must not be copied or moved between
        // here and the call, and the text has to fit that buffer.
        key.data = key.inline_data;
        dop_data* keys[] = {reinterpret_cast<dop_data*>(&key)};
        int32_t seq = 0;
        ASSERT_EQ(tuple4_calc_list_and_range_ep_seqno(s(), keys, b, &seq, 0, 1), 0);
        // The sequence number is the cell's low 16 bits.
        EXPECT_EQ(seq, c.seq);
    }
    // Only the type code changes while the cells stay as they were, so the refusal comes from the
    // column type and not from the data.
    b->types[0] = NTYPE_BLOB;
    dop_nstr key{};
    key.flag = DOP_FLAG_VALUE;
    key.data = key.inline_data;
    dop_data* keys[] = {reinterpret_cast<dop_data*>(&key)};
    int32_t seq = 0;
    EXPECT_EQ(tuple4_calc_list_and_range_ep_seqno(s(), keys, b, &seq, 0, 1), PART_NOT_FOUND);
    bdta3_free2(nullptr, mem.get(), b);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
