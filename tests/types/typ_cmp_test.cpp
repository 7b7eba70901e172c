/* Comparison and CASE result types, the narrower numeric comparison and
   the conversion costs; the matrices against their tables, their
   invariants, and the start-up tuning cell by cell. */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "typ_fixture.h"
#include "typ_map_reader.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/typ_cmp.h"
#include "types/typ_result.h"

namespace {

using ziz_test::set_live;
using ziz_test::typ_desc;

/* The tuned matrices are process-wide: each test gets them back as they
   were. */
class TypCmp : public ziz_test::TypTest {
protected:
    // The snapshot is taken after the base set-up and before the test body, so it holds whatever
    // the maps contained when the test began. Tests that call ntype_priority_adjust or write to a
    // map depend on this copy twice: to undo the edits afterwards and as the baseline to measure
    // them against.
    void SetUp() override
    {
        TypTest::SetUp();
        std::memcpy(case_, dtype_case_map, sizeof case_);
        std::memcpy(cast_, ntype_cast_map, sizeof cast_);
        std::memcpy(cpt_, ntype_cpt_map, sizeof cpt_);
        std::memcpy(cpt2_, ntype_cpt_map2, sizeof cpt2_);
    }
    // Without this copy back, a tuned cell would leak into later tests: MatricesAreTheTables
    // compares the live maps with the tables, and CaseTypes expects code 19 for TEXT with a
    // string, which tuning turns into 2.
    void TearDown() override
    {
        std::memcpy(dtype_case_map, case_, sizeof case_);
        std::memcpy(ntype_cast_map, cast_, sizeof cast_);
        std::memcpy(ntype_cpt_map, cpt_, sizeof cpt_);
        std::memcpy(ntype_cpt_map2, cpt2_, sizeof cpt2_);
    }

    using Cells = std::set<std::pair<uint32_t, uint32_t>>;
    // Collects the (row, column) pairs whose values differ in the first n rows and columns. Both
    // sides are widened to int64_t, so the unsigned maps and the signed cost maps, with their -2
    // cells, go through the same comparison by value. A cell that was rewritten with the value it
    // already had does not show up.
    template <typename M, typename S>
    static Cells changed(const M& now, const S& before, uint32_t n)
    {
        Cells out;
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t b = 0; b < n; ++b)
                if (static_cast<int64_t>(now[a][b]) != static_cast<int64_t>(before[a][b]))
                    out.insert({a, b});
        return out;
    }

    // Element types and dimensions have to match the live maps exactly, because SetUp and TearDown
    // copy sizeof these arrays as raw bytes in both directions.
    uint32_t case_[NTYPE_MAP_CODES][NTYPE_MAP_CODES];
    uint32_t cast_[NTYPE_MAP_CODES][NTYPE_MAP_CODES];
    int32_t cpt_[NTYPE_CPT_CODES][NTYPE_CPT_CODES];
    int32_t cpt2_[NTYPE_CPT_CODES][NTYPE_CPT_CODES];
};

TEST_F(TypCmp, MatricesAreTheTables)
{
    // The flag is true only for the cost map, the one with signed cells such as -2; the other two
    // hold unsigned type codes.
    const auto cmp = ziz_test::typ_read_map("ntype_cmp_map", false);
    const auto cas = ziz_test::typ_read_map("dtype_case_map", false);
    const auto cpt = ziz_test::typ_read_map("ntype_cpt_map", true);
    // These are fatal checks because the loops below index the tables by the map dimensions; a
    // table with too few rows would be read past its end.
    ASSERT_EQ(cmp.size(), size_t{NTYPE_MAP_CODES});
    ASSERT_EQ(cas.size(), size_t{NTYPE_MAP_CODES});
    ASSERT_EQ(cpt.size(), size_t{NTYPE_CPT_CODES});
    for (uint32_t a = 0; a < NTYPE_MAP_CODES; ++a)
        for (uint32_t b = 0; b < NTYPE_MAP_CODES; ++b) {
            EXPECT_EQ(ntype_cmp_map[a][b], cmp[a][b]) << a << "," << b;
            EXPECT_EQ(dtype_case_map[a][b], cas[a][b]) << a << "," << b;
        }
    for (uint32_t a = 0; a < NTYPE_CPT_CODES; ++a)
        for (uint32_t b = 0; b < NTYPE_CPT_CODES; ++b) {
            EXPECT_EQ(ntype_cpt_map[a][b], cpt[a][b]) << a << "," << b;
            // Both cost maps are held against the same table, since the second one only departs
            // from the first once ntype_priority_adjust has run with certain settings.
            EXPECT_EQ(ntype_cpt_map2[a][b], cpt[a][b]) << "the copy before tuning: " << a << "," << b;
        }
}

TEST_F(TypCmp, MatrixInvariants)
{
    for (uint32_t a = 0; a < NTYPE_MAP_CODES; ++a)
        for (uint32_t b = 0; b < NTYPE_MAP_CODES; ++b)
            EXPECT_EQ(ntype_cmp_map[a][b], ntype_cmp_map[b][a]) << "symmetric at " << a << "," << b;
    // Converting a type to itself costs 0, and so does anything to or from code 29, the one the
    // cost test below uses as its null operand. The remaining cells may be 0, -2 for no
    // conversion, or a power of ten.
    for (uint32_t a = 0; a < NTYPE_CPT_CODES; ++a) {
        EXPECT_EQ(ntype_cpt_map[a][a], 0) << a;
        EXPECT_EQ(ntype_cpt_map[a][29], 0) << a;
        EXPECT_EQ(ntype_cpt_map[29][a], 0) << a;
        for (uint32_t b = 0; b < NTYPE_CPT_CODES; ++b) {
            int32_t v = ntype_cpt_map[a][b];
            // Zero has to be skipped here and not only because it is legal: 0 % 10 is 0, so the
            // division loop below would never end on it.
            if (v == 0 || v == -2)
                continue;
            // Stripping the trailing zeros leaves 1 for a power of ten: 100000 goes down to 1,
            // while 300 would stop at 3 and fail. A negative cost other than -2 fails too, as -10
            // stops at -1.
            while (v % 10 == 0)
                v /= 10;
            EXPECT_EQ(v, 1) << "a power of ten at " << a << "," << b;
        }
    }
}

TEST_F(TypCmp, NarrowerNumericMapFollowsTheRanking)
{
    // TINYINT < SMALLINT < INTEGER < BIGINT < decimal < REAL and DOUBLE
    const int rank[NTYPE_MAP_CODES] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0};
    for (uint32_t a = 0; a < NTYPE_MAP_CODES; ++a)
        for (uint32_t b = 0; b < NTYPE_MAP_CODES; ++b) {
            // Code 29 is the answer for "no narrower side": one of the codes has no rank, or both
            // share one. So 10 with 11 gives 29, and so does 9 with 24, since all decimals rank 5.
            uint32_t want = 29;
            if (rank[a] != 0 && rank[b] != 0 && rank[a] != rank[b]) {
                // The cell names the lower-ranked operand, with the decimal codes 24 and 25 folded
                // into 9. For (24, 10) the ranks are 5 and 6, so 24 is lower and the cell holds 9;
                // for (8, 7) it holds 7.
                const uint32_t lower = rank[a] < rank[b] ? a : b;
                want = rank[lower] == 5 ? 9 : lower;
            }
            // One pair of cells lies outside the ranking, and only in this direction: row 14 with
            // columns 16 and 26 gives 14, while rows 16 and 26 with column 14 stay at 29.
            if (a == 14 && (b == 16 || b == 26))
                want = 14;
            EXPECT_EQ(ntype_cast3_digit_cmp_map[a][b], want) << a << "," << b;
        }
    // The answer is 1 only when the cell equals the first code, that is when the left side is the
    // narrower one. (7, 8) finds 7 and gives 1, (8, 7) finds 7 and gives 0. (24, 10) finds 9,
    // which is not 24, so a left operand of 24 gives 0 although it ranks lower.
    EXPECT_EQ(ntype_digit_need_cast3(7, 8), 1);
    EXPECT_EQ(ntype_digit_need_cast3(8, 7), 0);
    EXPECT_EQ(ntype_digit_need_cast3(24, 10), 0) << "a cell names a decimal 9";
    EXPECT_EQ(ntype_digit_need_cast3(9, 11), 1);

    const ntype i4 = typ_desc(7, 4), big = typ_desc(8, 8), dec = typ_desc(9, 10, 2);
    ntype res = typ_desc(0);
    int32_t changed = 0;
    ntype_of_digit_cmp(&i4, &big, &res, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(res.code, 7);
    EXPECT_EQ(res.len, 4);
    changed = 0;
    // Resetting the result to code 0 lets the check below show that a call with the wider operand
    // on the left leaves it alone. BIGINT against INTEGER has nothing to change on the left.
    res = typ_desc(0);
    ntype_of_digit_cmp(&big, &i4, &res, &changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(res.code, 0);
    ntype_of_digit_cmp(&dec, &big, &res, &changed);
    EXPECT_EQ(changed, 0);
}

// One row per operand pair. The code, len and scale columns count only when rc is 0; in the
// refused rows they are zeros that nothing reads.
struct TypCmpCase {
    ntype l, r;
    int32_t rc;
    uint16_t code, len, scale;
};

TEST_F(TypCmp, ComparisonTypes)
{
    const ntype text = typ_desc(19), blob = typ_desc(12);
    // Two decimals keep the larger integer part and the larger scale: (10, 2) and (12, 5) have 8
    // and 7 integer digits, so the result is 8 + 5 = 13 with scale 5. For (38, 0) and (38, 10)
    // that sum would be 48, and the expected result falls back to length 0 and scale 0. Two
    // operands of code 29 compare as INTEGER.
    const TypCmpCase cases[] = {
        {typ_desc(7, 4), typ_desc(2, 10), 0, 7, 4, 0},
        {typ_desc(9, 10, 2), typ_desc(9, 12, 5), 0, 9, 13, 5},
        {typ_desc(9, 38, 0), typ_desc(9, 38, 10), 0, 9, 0, 0},
        {typ_desc(9, 10, 2), typ_desc(7, 4), 0, 9, 0, 0},
        {text, text, 0, 19, 0, 0},
        {blob, blob, 0, 12, 0x8000, 0},
        {typ_desc(29), typ_desc(29), 0, 7, 0, 0},
        {typ_desc(29), typ_desc(2, 0), 0, 2, 32767, 0},
        {typ_desc(29), typ_desc(0, 20), 0, 1, 20, 0},
        {typ_desc(29), typ_desc(0, 0, 0), 0, 0, 0, 0},
        {typ_desc(29), typ_desc(13, 4), -6105, 0, 0, 0},
        {typ_desc(12, 0, 5), typ_desc(29), -6105, 0, 0, 0},
        {typ_desc(54), typ_desc(7, 4), 0, 54, 0, 0},
        {typ_desc(119), typ_desc(7, 4), -6105, 0, 0, 0},
        {typ_desc(2, 512, 6), typ_desc(2, 10), -6105, 0, 0, 0},
        {typ_desc(13, 4), typ_desc(14, 3), -6105, 0, 0, 0},
        {typ_desc(0, 5), typ_desc(0, 10), 0, 1, 10, 0},
        {typ_desc(0, 5), typ_desc(0, 7), 0, 0, 7, 0},
        {typ_desc(0, 5), typ_desc(0, 0, 0), 0, 0, 0, 0},
        {typ_desc(2, 5), typ_desc(0, 0, 0), 0, 2, 32767, 0},
        {typ_desc(2, 0), typ_desc(2, 0, 3), 0, 2, 32767, 0},
        {typ_desc(17, 4), typ_desc(18, 20), 0, 18, 20, 0},
        {typ_desc(16, 8, 3), typ_desc(26, 9, 0x1007), 0, 26, 9, 0x1007},
        {typ_desc(16, 8, 0x2000), typ_desc(16, 8, 0x2002), 0, 16, 8, 0x2002},
        {typ_desc(23, 10, 2), typ_desc(23, 10, 0x1004), 0, 23, 10, 4},
        {typ_desc(21, 24, 0x326), typ_desc(21, 24, 0x336), 0, 21, 24, 0x696},
        {typ_desc(20, 12, 0x126), typ_desc(20, 12, 0x026), 0, 20, 12, 0x196},
        {typ_desc(21, 24, 0x326), typ_desc(2, 10), 0, 21, 24, 0x326},
        {typ_desc(12, 0, 0x4000), typ_desc(12, 3, 0x115), -6105, 0, 0, 0},
        {typ_desc(7, 4), typ_desc(14, 3), -6105, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        ntype res;
        EXPECT_EQ(ntype_of_cmp(s(), &c.l, &c.r, &res), c.rc) << "case " << i;
        if (c.rc == 0) {
            EXPECT_EQ(res.code, c.code) << "case " << i;
            EXPECT_EQ(res.len, c.len) << "case " << i;
            EXPECT_EQ(res.scale, c.scale) << "case " << i;
        }
    }
    // The setting counts in units of 1024: 8 gives 8 * 1024 = 8192. The same TEXT pair has length
    // 0 in the table above, before the setting is changed.
    set_live(INI_PARA_CLOB_MAX_CALC_LEN, 8);
    ntype res;
    ASSERT_EQ(ntype_of_cmp(s(), &text, &text, &res), 0);
    EXPECT_EQ(res.len, 8192);
    // 100 * 1024 = 102400 does not fit the 16-bit length, so 102400 - 65536 = 36864 is what
    // remains in the result.
    set_live(INI_PARA_CLOB_MAX_CALC_LEN, 100);
    ASSERT_EQ(ntype_of_cmp(s(), &text, &text, &res), 0);
    EXPECT_EQ(res.len, static_cast<uint16_t>(102400)) << "cut to 16 bits";
}

TEST_F(TypCmp, ComparingIntegersWithStringsAsDecimals)
{
    // Mode 2 compares an integer with a string as decimal 9, but leaves two integers alone. Mode 1
    // does so only for BIGINT, and only when the string is long enough: length 18 stays at 8,
    // lengths 19 and 20 give 9, whichever side the string is on. Mode 0 keeps the integer type.
    struct Case {
        uint32_t mode;
        ntype l, r;
        uint16_t code;
    } cases[] = {
        {2, typ_desc(7, 4), typ_desc(2, 10), 9},  {2, typ_desc(7, 4), typ_desc(6, 2), 7},
        {2, typ_desc(7, 4), typ_desc(7, 4), 7},   {1, typ_desc(8, 8), typ_desc(2, 20), 9},
        {1, typ_desc(8, 8), typ_desc(2, 18), 8},  {1, typ_desc(7, 4), typ_desc(2, 20), 7},
        {1, typ_desc(2, 19), typ_desc(8, 8), 9},  {0, typ_desc(8, 8), typ_desc(2, 20), 8},
    };
    for (const auto& c : cases) {
        set_live(INI_PARA_CMP_AS_DECIMAL, c.mode);
        ntype res;
        ASSERT_EQ(ntype_of_cmp(s(), &c.l, &c.r, &res), 0);
        EXPECT_EQ(res.code, c.code) << c.mode << ": " << c.l.code << "/" << c.r.code;
    }
}

TEST_F(TypCmp, JsonComparisonByMode)
{
    const ntype jb = typ_desc(12, 0, 0x4000), js = typ_desc(12, 0, 0x2000), v = typ_desc(2, 10);
    // Mode 1 refuses every listed pair with a JSON operand unless both carry scale 0x4000. In mode
    // 2 one such operand on either side is enough to set the flag, while two of scale 0x2000 leave
    // it at 0. Mode 7 answers for the first pair as mode 0 does.
    struct Case {
        uint32_t mode;
        ntype l, r;
        int32_t rc, jsonb;
    } cases[] = {
        {0, jb, jb, 0, 0},  {1, jb, jb, 0, 1},       {1, jb, js, -6116, 0}, {1, js, js, -6116, 0},
        {1, jb, v, -6116, 0}, {1, v, v, 0, 0},       {2, jb, js, 0, 1},     {2, v, jb, 0, 1},
        {2, js, js, 0, 0},  {7, jb, jb, 0, 0},
    };
    for (const auto& c : cases) {
        set_live(INI_PARA_JSON_MODE, c.mode);
        // Starting from -1 makes sure that a 0 in the flag was really written by the call.
        int32_t jsonb = -1;
        EXPECT_EQ(ntype_of_cmp_is_json(s(), &c.l, &c.r, &jsonb), c.rc) << c.mode;
        if (c.rc == 0) {
            EXPECT_EQ(jsonb, c.jsonb) << c.mode;
        }
    }
    // The same rules reach the caller through ntype_of_cmp: its return code is the JSON one in
    // mode 1, and in mode 2 the result takes the scale 0x4000 of the left operand.
    set_live(INI_PARA_JSON_MODE, 1);
    ntype res;
    EXPECT_EQ(ntype_of_cmp(s(), &jb, &js, &res), -6116);
    set_live(INI_PARA_JSON_MODE, 2);
    ASSERT_EQ(ntype_of_cmp(s(), &jb, &js, &res), 0);
    EXPECT_EQ(res.code, 12);
    EXPECT_EQ(res.scale, 0x4000);
}

// Ranks handed out by the hook below, indexed by element number. They deliberately do not rise
// with the index (2 ranks above 3), so comparing element numbers instead of ranks would be a
// different rule.
uint16_t typ_cmp_rank_of[4] = {0, 2, 8, 5};

// The signature must match what callers of the vector-rank slot expect, because the slot stores a
// plain void pointer and the compiler cannot check it. Masking with 3 keeps the index inside the
// four entries.
int32_t typ_cmp_rank(void*, uint32_t elem, uint16_t* rank)
{
    *rank = typ_cmp_rank_of[elem & 3];
    return 0;
}

TEST_F(TypCmp, VectorComparisons)
{
    void* saved = global_dta_hook[DTA_HOOK_VECTOR_RANK];
    global_dta_hook[DTA_HOOK_VECTOR_RANK] = reinterpret_cast<void*>(&typ_cmp_rank);
    // The expected winners fit an element number in the high byte of the scale: 0x115, 0x215 and
    // 0x15 give elements 1, 2 and 0 with ranks 2, 8 and 0. The different char_len values, 3 and 4,
    // show which operand supplied that field.
    ntype v1 = typ_desc(12, 3, 0x115), v2 = typ_desc(12, 3, 0x215), bare = typ_desc(12, 3, 0x15);
    v1.char_len = 3;
    v2.char_len = 4;
    const ntype str = typ_desc(2, 100), blob = typ_desc(12);
    ntype res;
    ASSERT_EQ(ntype_of_cmp(s(), &v1, &v2, &res), 0);
    EXPECT_EQ(res.len, 0x8000);
    EXPECT_EQ(res.scale, 0x215) << "the higher rank";
    EXPECT_EQ(res.char_len, 3) << "from the left VECTOR";
    // With the operands swapped 0x215 still wins, so the rank decides the scale and not the side.
    ASSERT_EQ(ntype_of_cmp(s(), &v2, &v1, &res), 0);
    EXPECT_EQ(res.scale, 0x215);
    ASSERT_EQ(ntype_of_cmp(s(), &bare, &v1, &res), 0);
    EXPECT_EQ(res.scale, 0x115);
    ASSERT_EQ(ntype_of_cmp(s(), &str, &v2, &res), 0);
    EXPECT_EQ(res.scale, 0x215);
    EXPECT_EQ(res.char_len, 4) << "from the right when the left is text";
    ASSERT_EQ(ntype_of_cmp(s(), &v1, &str, &res), 0);
    EXPECT_EQ(res.scale, 0x115);
    // A VECTOR compares with another VECTOR or with a string; a plain BLOB or an integer beside it
    // is refused.
    EXPECT_EQ(ntype_of_cmp(s(), &blob, &v1, &res), -6105);
    const ntype i4 = typ_desc(7, 4);
    EXPECT_EQ(ntype_of_cmp(s(), &v1, &i4, &res), -6105);
    global_dta_hook[DTA_HOOK_VECTOR_RANK] = saved;
}

TEST_F(TypCmp, CaseTypes)
{
    // The second field is the other branch, char_mode the extra argument. An INTEGER merged with
    // VARCHAR(5) needs 11 characters, the length of -2147483648, so the result is 11 and not 5.
    // Lengths 30000 and 40000 are capped at 32767.
    struct Case {
        ntype f, s;
        int32_t char_mode;
        int32_t rc;
        uint16_t code, len, scale;
    } cases[] = {
        {typ_desc(0, 5), typ_desc(0, 10), 1, 0, 2, 10, 0},
        {typ_desc(0, 5), typ_desc(0, 7), 0, 0, 0, 7, 0},
        {typ_desc(0, 5), typ_desc(0, 10), 0, 0, 1, 10, 0},
        {typ_desc(0, 5), typ_desc(0, 0, 0), 0, 0, 0, 0, 0},
        {typ_desc(0, 5), typ_desc(0, 5), 1, 0, 0, 5, 0},
        {typ_desc(2, 5), typ_desc(7, 4), 0, 0, 2, 11, 0},
        {typ_desc(2, 30000), typ_desc(2, 40000), 0, 0, 2, 32767, 0},
        {typ_desc(19), typ_desc(2, 10), 0, 0, 19, 0x8000, 0},
        {typ_desc(20, 12, 0x0026), typ_desc(20, 12, 0x0246), 0, 0, 20, 12, 0x0146},
        {typ_desc(21, 24, 0x0326), typ_desc(21, 24, 0x0735), 0, 0, 21, 24, 0x0636},
        {typ_desc(16, 8, 3), typ_desc(26, 9, 0x1007), 0, 0, 26, 9, 0x1007},
        {typ_desc(16, 8, 0x1006), typ_desc(14, 3), 0, 0, 16, 8, 0x1006},
        {typ_desc(15, 5, 2), typ_desc(22, 7, 4), 0, 0, 22, 7, 4},
        {typ_desc(7, 4), typ_desc(9, 10, 2), 0, 0, 9, 0, 0},
        {typ_desc(17, 4), typ_desc(7, 4), 0, 0, 18, 11, 0},
        {typ_desc(7, 4), typ_desc(14, 3), 0, -6119, 29, 0, 0},
        {typ_desc(29), typ_desc(9, 10, 2), 0, 0, 9, 10, 2},
        {typ_desc(0, 20), typ_desc(54), 0, 0, 1, 20, 0},
        {typ_desc(121), typ_desc(7, 4), 0, -6119, 29, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        ntype res;
        EXPECT_EQ(ntype_of_case(s(), &c.f, &c.s, c.char_mode, &res), c.rc) << "case " << i;
        // The code is checked even for refused pairs, because the call still sets it to 29 when it
        // returns -6119; length and scale are compared only on success.
        EXPECT_EQ(res.code, c.code) << "case " << i;
        if (c.rc == 0) {
            EXPECT_EQ(res.len, c.len) << "case " << i;
            EXPECT_EQ(res.scale, c.scale) << "case " << i;
        }
    }
    // The same pair with the same char_mode gave code 2 in the first row of the table. After this
    // call it gives 1, so the result depends on process-wide variables as well as on the
    // arguments.
    dta_dll_var_init(1000, 0, 0, 1024, 1, 0, 0, 0, 1, 0, 0, 0, 0);
    const ntype c5 = typ_desc(0, 5), c10 = typ_desc(0, 10);
    ntype res;
    ASSERT_EQ(ntype_of_case(s(), &c5, &c10, 1, &res), 0);
    EXPECT_EQ(res.code, 1) << "stays CHAR in mode 1 with a CHAR second branch";
    EXPECT_EQ(res.len, 10);

    // A class value and an object BLOB of the same class merge to BLOB in either order. The class
    // side carries its id through comp and the BLOB side in cls_id, and here both are 500.
    ntype_comp cls{};
    cls.class_id = 500;
    ntype c = typ_desc(NTYPE_CLASS), b = typ_desc(NTYPE_BLOB, 0, 5);
    c.comp = &cls;
    b.cls_id = 500;
    ASSERT_EQ(ntype_of_case(s(), &c, &b, 0, &res), 0);
    EXPECT_EQ(res.code, NTYPE_BLOB);
    ASSERT_EQ(ntype_of_case(s(), &b, &c, 0, &res), 0);
    EXPECT_EQ(res.code, NTYPE_BLOB);
}

TEST_F(TypCmp, PrecisionMerges)
{
    // The third argument replaces the high digit only when the two words disagree on it; the lower
    // digits each take the larger value. 0x0026 and 0x0246 differ, so the result is 1, then 4,
    // then 6. 0x0323 and 0x0345 agree on 3, so the 6 is ignored and 0x0345 comes out.
    EXPECT_EQ(ntype_adjust_interval_prec(0x0026, 0x0246, 1), 0x0146);
    EXPECT_EQ(ntype_adjust_interval_prec(0x0326, 0x0326, 6), 0x0326);
    EXPECT_EQ(ntype_adjust_interval_prec(0x0323, 0x0345, 6), 0x0345);
    // The low digit is the larger of the two: 3 and 6 give 6. For code 16 the 0x1000 flag wins
    // over 0x2000, whereas for code 23 the flag is dropped, so 0x1003 with 0x0002 leaves plain 3.
    EXPECT_EQ(ntype_get_cmp_dt_prec(s(), 16, 0x2003, 0x1006), 0x1006);
    EXPECT_EQ(ntype_get_cmp_dt_prec(s(), 26, 0x2003, 0x2006), 0x2006);
    EXPECT_EQ(ntype_get_cmp_dt_prec(s(), 23, 0x1003, 0x0002), 3);
    ntype res = typ_desc(16);
    const ntype a = typ_desc(16, 8, 0x2003), b = typ_desc(16, 8, 0x1005);
    ntype_adjust_datetime_prec(&a, &b, &res);
    EXPECT_EQ(res.scale, 0x1005);
    ntype_adjust_datetime_prec(&b, &a, &res);
    EXPECT_EQ(res.scale, 0x1005);
    // Here the low digit 6 already exceeds the 5 of the other word, and the flag stays 0x2000
    // where the pair above turned it into 0x1000.
    const ntype c = typ_desc(16, 8, 0x2006);
    ntype_adjust_datetime_prec(&c, &b, &res);
    EXPECT_EQ(res.scale, 0x2006) << "no local-zone flag on an Oracle DATE word";
}

TEST_F(TypCmp, ConversionCosts)
{
    // Costs are read from the tuned maps, so the tuning has to run before any lookup.
    ntype_priority_adjust(s());
    const ntype bfile = typ_desc(2, 512, 6), v = typ_desc(2, 10), null = typ_desc(29);
    const ntype jb = typ_desc(12, 0, 0x4000), js = typ_desc(12, 0, 0x2000);
    const ntype vec = typ_desc(12, 3, 0x115), blob = typ_desc(12), i4 = typ_desc(7, 4);
    // The target comes first and the source second, the same order as row and column in the cost
    // map. A string converts to VECTOR and back at 1000000, while BLOB and INTEGER give -2 in both
    // directions.
    struct Case {
        ntype t, s;
        int32_t cost;
    } cases[] = {
        {bfile, bfile, 0},      {bfile, v, -2},        {v, bfile, -2},
        {bfile, null, 0},       {jb, jb, 0},           {jb, js, 1000000},
        {i4, jb, 1000000},      {typ_desc(28, 12), js, -2},
        {v, blob, 1000000000},   {vec, vec, 0},         {i4, v, 100000},
        {vec, v, 1000000},      {vec, blob, -2},       {vec, i4, -2},
        {blob, vec, -2},        {i4, vec, -2},         {v, vec, 1000000},
        {typ_desc(9, 10), i4, 10}, {i4, typ_desc(8, 8), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ntype_get_cpt_value(s(), &c.t, &c.s, NTYPE_CPT_MODE_BASE), c.cost)
            << c.t.code << "(" << c.t.scale << ") <- " << c.s.code << "(" << c.s.scale << ")";
    EXPECT_EQ(ntype_get_cpt_value_low(7, 29, 0), 0);
    EXPECT_EQ(ntype_get_cpt_value_low(120, 120, 0), 0);
    EXPECT_EQ(ntype_get_cpt_value_low(30, 7, 0), -2);
    EXPECT_EQ(ntype_get_cpt_value_low(7, 30, 105), -2);
}

TEST_F(TypCmp, StartUpTuningEditsExactlyItsCells)
{
    // defaults: BINARY_TO_LOB_FLAG 1, DEC_BIN_CVT_MODE 0, CASE_TYPE_MODE 0
    ntype_priority_adjust(s());
    // With BINARY_TO_LOB_FLAG at 1, turning a binary into BLOB is ten times cheaper than into
    // TEXT; the next test sets the flag to 0 and sees the two costs trade places.
    EXPECT_EQ(ntype_get_cpt_value_low(12, 17, 105), 1000000);
    EXPECT_EQ(ntype_get_cpt_value_low(19, 18, 105), 10000000);
    const Cells cast_want = {{17, 9}, {17, 24}, {17, 25}, {18, 9}, {18, 24}, {18, 25}};
    EXPECT_EQ(changed(ntype_cast_map, cast_, NTYPE_MAP_CODES), cast_want);
    Cells case_want = {{9, 17}, {17, 9}, {17, 24}, {17, 25}, {18, 9}, {18, 24}, {18, 25},
                       {19, 0}, {19, 1}, {19, 2}, {0, 19}, {1, 19}, {2, 19}};
    EXPECT_EQ(changed(dtype_case_map, case_, NTYPE_MAP_CODES), case_want);
    const Cells cpt_want = {{17, 9}, {17, 24}, {17, 25}, {18, 9}, {18, 24}, {18, 25}};
    EXPECT_EQ(changed(ntype_cpt_map, cpt_, NTYPE_CPT_CODES), cpt_want);
    // The default settings leave no difference between the two cost maps, so the six edits are
    // present in the second one as well.
    EXPECT_EQ(changed(ntype_cpt_map2, ntype_cpt_map, NTYPE_CPT_CODES), Cells{});
    const ntype dec = typ_desc(9, 10, 2), bin = typ_desc(17, 8);
    EXPECT_EQ(ntype_check_cast(s(), &bin, &dec, 0), 0) << "DEC no longer becomes BINARY";
    EXPECT_EQ(ntype_check_cast(s(), &dec, &bin, 0), 1) << "BINARY still becomes DEC";
    const ntype text = typ_desc(19), vc = typ_desc(2, 10);
    ntype res;
    ASSERT_EQ(ntype_of_case(s(), &text, &vc, 0, &res), 0);
    EXPECT_EQ(res.code, 2) << "TEXT with a string gives VARCHAR under CASE_TYPE_MODE 0";

    // a second run with the same settings changes nothing more
    int32_t cpt_once[NTYPE_CPT_CODES][NTYPE_CPT_CODES];
    std::memcpy(cpt_once, ntype_cpt_map, sizeof cpt_once);
    uint32_t case_once[NTYPE_MAP_CODES][NTYPE_MAP_CODES];
    std::memcpy(case_once, dtype_case_map, sizeof case_once);
    // Running the tuning again must find nothing left to edit, so the edits may not build on
    // values that an earlier run has already changed.
    ntype_priority_adjust(s());
    EXPECT_EQ(changed(ntype_cpt_map, cpt_once, NTYPE_CPT_CODES), Cells{});
    EXPECT_EQ(changed(dtype_case_map, case_once, NTYPE_MAP_CODES), Cells{});
}

TEST_F(TypCmp, StartUpTuningBySetting)
{
    set_live(INI_PARA_BINARY_TO_LOB_FLAG, 0);
    set_live(INI_PARA_DEC_BIN_CVT_MODE, 1);
    set_live(INI_PARA_CASE_TYPE_MODE, 1);
    set_live(INI_PARA_COMPATIBLE_MODE, 4);
    ntype_priority_adjust(s());
    EXPECT_EQ(ntype_get_cpt_value_low(12, 17, 105), 10000000);
    EXPECT_EQ(ntype_get_cpt_value_low(19, 17, 105), 1000000);
    EXPECT_EQ(changed(ntype_cast_map, cast_, NTYPE_MAP_CODES), Cells{});
    EXPECT_EQ(changed(dtype_case_map, case_, NTYPE_MAP_CODES), Cells{});
    Cells want = {{12, 17}, {12, 18}, {19, 17}, {19, 18}};
    // Builds the expected set from the snapshot: nine numeric sources for each of the two binary
    // targets, leaving out pairs that were already -2.
    for (uint32_t t : {17u, 18u})
        for (uint32_t src : {5u, 6u, 7u, 8u, 9u, 10u, 11u, 24u, 25u})
            if (cpt_[t][src] != -2)
                want.insert({t, src});
    // Two targets times nine sources make 18 cells; codes 10 and 11 drop out for both targets,
    // which leaves 14, plus the 4 LOB cells above. Checking the count first guards the computed
    // expectation itself.
    EXPECT_EQ(want.size(), 4u + 14u) << "REAL and DOUBLE never became binaries";
    EXPECT_EQ(ntype_get_cpt_value_low(17, 11, 105), -2);
    EXPECT_EQ(changed(ntype_cpt_map, cpt_, NTYPE_CPT_CODES), want);

    // The first cost map goes back to its starting values so that the next difference shows the
    // second run alone. The other two settings stay at 1, so the empty result ties the 18 cells to
    // the two settings changed here.
    std::memcpy(ntype_cpt_map, cpt_, sizeof cpt_);
    set_live(INI_PARA_BINARY_TO_LOB_FLAG, 1);
    set_live(INI_PARA_COMPATIBLE_MODE, 2);
    ntype_priority_adjust(s());
    EXPECT_EQ(changed(ntype_cpt_map, cpt_, NTYPE_CPT_CODES), Cells{});
    // (17, 19) and (18, 19) are not convertible to begin with
    const Cells oracle = {{12, 19}, {19, 12}, {19, 17}, {19, 18}, {12, 0},
                          {12, 1},  {12, 2},  {0, 12},  {1, 12},  {2, 12}};
    EXPECT_EQ(ntype_get_cpt_value_low(17, 19, 0), -2);
    // Under COMPATIBLE_MODE 2 only the second map is edited, so it is compared with the first map,
    // just shown to be unchanged. The last argument of the lookup matters from here on: for (12,
    // 19) it gives -2 with 0 and 100000000 with 105.
    EXPECT_EQ(changed(ntype_cpt_map2, ntype_cpt_map, NTYPE_CPT_CODES), oracle);
    EXPECT_EQ(ntype_get_cpt_value_low(12, 19, 0), -2);
    EXPECT_EQ(ntype_get_cpt_value_low(12, 19, 105), 100000000);
}

}  // namespace
