/* Batch-entry comparators: the tables by type code, the selectors under
   the blank settings, the numeric and date-time members and the LOB
   members against a scripted host. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "../batch/batch_test_util.h"
#include "batch/bdta_col.h"
#include "rows/sort2_cmp.h"
#include "scalar/zqtime.h"
#include "types/dta_cmp.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

using ziz_test::DtaVarGuard;

// The entry borrows the bytes of text, so the string must outlive it; that is why the tests keep
// named strings such as ta and tb. Trailing blanks are not part of the length but counted beside
// it: "ab " becomes length 2 with a count of 1.
colstr s2_entry(const std::string& text)
{
    uint32_t len = uint32_t(text.size());
    // The test for len > 0 comes first, so an all-blank or empty text stops at 0 instead of
    // reading before its start; "  " gives length 0 and a count of 2.
    while (len > 0 && text[len - 1] == ' ')
        --len;
    return colstr{len, uint32_t(text.size()) - len, reinterpret_cast<const uint8_t*>(text.data())};
}

zqtime s2_time(int y, int mo, int d, int h, int mi, int s, int frac, int zone)
{
    // Zeroed first: the equality members look at stored bytes, so a byte that the encoder left
    // alone must be the same in both operands.
    zqtime t{};
    zqtime_encode_without_check(&t, y, mo, d, h, mi, s, frac, zone);
    return t;
}

// A scripted host for both hooks. Its members are static because the hook table takes plain
// function addresses without an object. A test sets order (the compare result) and answer (the
// return code) beforehand, then reads back what the last call was given.
struct S2Host {
    static inline int32_t answer = 0, order = 0, calls15 = 0, calls25 = 0;
    static inline uint32_t kind = 99;
    static inline uint32_t len_a = 0;
    static int32_t lob(void*, void*, void*, const dop_data* a, const dop_data*, uint64_t arg,
                       int32_t, int32_t, uint32_t k, int32_t* result)
    {
        ++calls15;
        kind = k;
        // Reading the operand as a dop_nstr lets the test check that the entry's length reached
        // the host.
        len_a = reinterpret_cast<const dop_nstr*>(a)->len;
        // Checked within the callback, so each call through this hook is covered, whichever test
        // or member made it.
        EXPECT_EQ(arg, 0x18FFFFFFFFull);
        *result = order;
        return answer;
    }
    static int32_t json(void*, const dop_data*, const dop_data*, int32_t* result)
    {
        // Counted apart from the LOB calls, so that a test can tell which of the two hooks a
        // member chose.
        ++calls25;
        *result = order;
        return answer;
    }
};

// Puts the scripted host into the process-wide hook table for the length of one test, with an
// error stack attached to the session for refusals to land on.
class Sort2Cmp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
        // A non-null host_obj is the transaction context without which the LOB members do not ask
        // the host. The address of an int will do, since the scripted host ignores it.
        host_.blk.host_obj = &txn_;
        // Both old hooks are saved before either is replaced, so that TearDown can put them back
        // for tests outside this fixture.
        saved15_ = global_dta_hook[DTA_HOOK_LOB_CMP];
        saved25_ = global_dta_hook[DTA_HOOK_JSONB_CMP];
        global_dta_hook[DTA_HOOK_LOB_CMP] = reinterpret_cast<void*>(&S2Host::lob);
        global_dta_hook[DTA_HOOK_JSONB_CMP] = reinterpret_cast<void*>(&S2Host::json);
        // Statics outlive the fixture object; without this reset the call counts would carry over
        // from one test to the next.
        S2Host::answer = S2Host::order = S2Host::calls15 = S2Host::calls25 = 0;
        // Both blank settings start at 0, which TablesByTypeCode relies on when it expects the
        // selectors to return the plain table entries.
        global_dta_var.blank_pad_mode = 0;
        global_dta_var.space_compare_mode = 0;
    }
    void TearDown() override
    {
        global_dta_hook[DTA_HOOK_LOB_CMP] = saved15_;
        global_dta_hook[DTA_HOOK_JSONB_CMP] = saved25_;
    }
    void* s() { return &host_; }

    DtaVarGuard guard_;
    int txn_ = 0;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
    void* saved15_ = nullptr;
    void* saved25_ = nullptr;
};

TEST_F(Sort2Cmp, TablesByTypeCode)
{
    // The index is the type code. Codes 4 and 29 have no comparator.
    const sort2_cmp_fun cmp[30] = {
        sort2_cmp_simple_str, sort2_cmp_simple_str, sort2_cmp_simple_str, sort2_cmp_simple_int,
        nullptr, sort2_cmp_simple_int, sort2_cmp_simple_int, sort2_cmp_simple_int,
        sort2_cmp_simple_int64, sort2_cmp_simple_dec, sort2_cmp_simple_float,
        sort2_cmp_simple_double, sort2_cmp_blob, sort2_cmp_simple_int, sort2_cmp_simple_date,
        sort2_cmp_simple_time, sort2_cmp_simple_datetime, sort2_cmp_binary, sort2_cmp_binary,
        sort2_cmp_clob, sort2_cmp_simple_ivym, sort2_cmp_simple_ivdt, sort2_cmp_simple_time_tz,
        sort2_cmp_simple_datetime_tz, sort2_cmp_simple_dec, sort2_cmp_simple_dec,
        sort2_cmp_simple_datetime, sort2_cmp_simple_datetime_tz, sort2_cmp_simple_rowid, nullptr};
    const sort2_equ_fun N = sort2_equ_normal_cmp, X = sort2_equ_xdec_cmp;
    // This table is not a mirror of the ordering one: code 13 orders as an integer but has no
    // equality member, so a caller must be ready for a null here even where ordering works.
    const sort2_equ_fun equ[30] = {
        sort2_equ_str_cmp, sort2_equ_str_cmp, sort2_equ_str_cmp, N, nullptr, N, N, N, N, X, N, N,
        sort2_equ_blob_cmp, nullptr, sort2_equ_date_cmp, sort2_equ_time_cmp,
        sort2_equ_datetime_cmp, sort2_equ_binary_cmp, sort2_equ_binary_cmp, sort2_equ_clob_cmp,
        N, N, sort2_equ_time_tz_cmp, sort2_equ_datetime_tz_cmp, X, X, sort2_equ_datetime_cmp,
        sort2_equ_datetime_tz_cmp, sort2_equ_rowid_cmp, nullptr};
    for (uint16_t code = 0; code < 30; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(sort2_cmp_fun_cluster[code], cmp[code]);
        EXPECT_EQ(sort2_simple_fun_search(s(), code), cmp[code]);
        EXPECT_EQ(sort2_simple_fun_search_ex(code), cmp[code]);
        EXPECT_EQ(sort2_equ_cmp_fun_cluster[code], equ[code]);
        EXPECT_EQ(sort2_equ_fun_search(s(), code), equ[code]);
        // The _2 selectors return the members that count blanks for codes 0 to 2 even though both
        // settings are 0 here; for the other codes they agree with the table, nulls included.
        EXPECT_EQ(sort2_equ_fun_search_2(s(), code),
                  code <= 2 ? sort2_equ_str_cmp_with_blank : equ[code]);
        EXPECT_EQ(sort2_simple_fun_search_2(s(), code),
                  code <= 2 ? sort2_cmp_simple_str_with_blank : cmp[code]);
    }
    // 30 is the first code past the tables and 0xFFFF the largest a uint16_t holds. Each selector
    // must answer null rather than index beyond the end.
    for (uint16_t code : {30, 31, 0xFFFF}) {
        EXPECT_EQ(sort2_simple_fun_search(s(), code), nullptr);
        EXPECT_EQ(sort2_simple_fun_search_ex(code), nullptr);
        EXPECT_EQ(sort2_simple_fun_search_2(s(), code), nullptr);
        EXPECT_EQ(sort2_equ_fun_search(s(), code), nullptr);
        EXPECT_EQ(sort2_equ_fun_search_ex(code), nullptr);
        EXPECT_EQ(sort2_equ_fun_search_2(s(), code), nullptr);
    }
}

TEST_F(Sort2Cmp, BlankSettingsTurnVarcharAlone)
{
    const std::string ta = "ab", tb = "ab ";
    // The two entries have the same two bytes of text and differ in the blank count alone, 0
    // against 1.
    const colstr a = s2_entry(ta), b = s2_entry(tb);
    struct Case {
        uint32_t pad, space;
        bool significant;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {1, 1, true}};
    // Either setting is enough to make the blank count for VARCHAR when a session is given.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pad " << c.pad << " space " << c.space);
        global_dta_var.blank_pad_mode = c.pad;
        global_dta_var.space_compare_mode = c.space;
        // Selected anew after the settings are stored, so that a choice made at selection time
        // sees this case's values.
        const sort2_cmp_fun f = sort2_simple_fun_search(s(), NTYPE_VARCHAR);
        EXPECT_EQ(f(s(), &a, &b, 0), c.significant ? -1 : 0);
        // Equality members answer 1 for equal, the reverse of a comparator's 0, so the expected
        // values swap round.
        EXPECT_EQ(sort2_equ_fun_search(s(), NTYPE_VARCHAR)(s(), &a, &b, 0), c.significant ? 0 : 1);
        // Without a session only the global pad mode counts.
        const bool ex_sig = c.pad == 1;
        // Pad 0 with space 1 is the case that separates the two forms: the session form answers
        // -1, this one 0.
        EXPECT_EQ(sort2_simple_fun_search_ex(NTYPE_VARCHAR)(s(), &a, &b, 0), ex_sig ? -1 : 0);
        EXPECT_EQ(sort2_equ_fun_search_ex(NTYPE_VARCHAR)(s(), &a, &b, 0), ex_sig ? 0 : 1);
        for (uint16_t code : {NTYPE_CHAR, NTYPE_VARCHAR2}) {
            EXPECT_EQ(sort2_simple_fun_search(s(), code), sort2_cmp_simple_str);
            EXPECT_EQ(sort2_simple_fun_search(s(), code)(s(), &a, &b, 0), 0);
        }
    }
}

TEST_F(Sort2Cmp, NumbersOrderAndByteEquality)
{
    const int32_t m1 = -1, z = 0;
    const uint32_t big = 0xFFFFFFFFu, uz = 0;
    EXPECT_EQ(sort2_cmp_simple_int(nullptr, &m1, &z, 0), -1);
    // The same bits as -1 in the signed compare above, yet here they rank over 0.
    EXPECT_EQ(sort2_cmp_simple_ulint(nullptr, &big, &uz, 0), 1);
    const int64_t lo = INT64_MIN, hi = INT64_MAX;
    // The difference of these two does not fit in 64 bits, so a comparator that subtracted would
    // get the sign wrong.
    EXPECT_EQ(sort2_cmp_simple_int64(nullptr, &lo, &hi, 0), -1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double nz = -0.0, pz = 0.0, nan2 = nan;
    // NaN ranks above infinity and equal to itself. Plain < and > are false for NaN on either
    // side, which would leave a sort without a consistent order.
    EXPECT_EQ(sort2_cmp_simple_double(nullptr, &nan, &inf, 0), 1);
    EXPECT_EQ(sort2_cmp_simple_double(nullptr, &inf, &nan, 0), -1);
    EXPECT_EQ(sort2_cmp_simple_double(nullptr, &nan, &nan2, 0), 0);
    EXPECT_EQ(sort2_cmp_simple_double(nullptr, &nz, &pz, 0), 0);
    // Order and byte equality part here: -0.0 and 0.0 tie in order but differ in the sign bit,
    // while the copied NaN has identical bytes and so counts as equal.
    EXPECT_EQ(sort2_equ_normal_cmp(nullptr, &nz, &pz, 8), 0);
    EXPECT_EQ(sort2_equ_normal_cmp(nullptr, &nan, &nan2, 8), 1);
    const float fnan = std::nanf(""), finf = INFINITY, fnz = -0.0f, fpz = 0.0f;
    EXPECT_EQ(sort2_cmp_simple_float(nullptr, &fnan, &finf, 0), 1);
    EXPECT_EQ(sort2_cmp_simple_float(nullptr, &fnz, &fpz, 0), 0);
    // Only the first len bytes count.
    const int64_t p = 0x1111222233334444, q = 0x7777222233334444;
    // On a little-endian machine the first four bytes are the low half, 0x33334444 in both; the
    // values differ in the upper half, which a length of 8 brings in.
    EXPECT_EQ(sort2_equ_normal_cmp(nullptr, &p, &q, 4), 1);
    EXPECT_EQ(sort2_equ_normal_cmp(nullptr, &p, &q, 8), 0);
}

TEST_F(Sort2Cmp, DateTimeEqualityReadsStoredFields)
{
    // Two values and the answer expected from each equality member, 1 for equal. The 0x1000000 row
    // has all of its low 24 bits zero, so a compare that dropped the higher fraction byte would
    // take it for fraction 0.
    struct Case {
        zqtime a, b;
        int date, time, datetime, time_tz, datetime_tz;
    } cases[] = {
        // Differ only in the zone bytes.
        {s2_time(2024, 5, 1, 10, 0, 0, 0, 480), s2_time(2024, 5, 1, 10, 0, 0, 0, 0), 1, 1, 1, 0, 0},
        // Fractions 100 ms apart.
        {s2_time(2024, 5, 1, 10, 0, 0, 100000, 60), s2_time(2024, 5, 1, 10, 0, 0, 0, 60), 1, 0, 0, 0, 0},
        // Another day, same time and zone.
        {s2_time(2024, 5, 2, 10, 0, 0, 0, 60), s2_time(2024, 5, 1, 10, 0, 0, 0, 60), 0, 1, 0, 1, 0},
        // A fraction past 24 bits differs in byte 12 alone.
        {s2_time(2024, 5, 1, 1, 2, 3, 0x1000000, 0), s2_time(2024, 5, 1, 1, 2, 3, 0, 0), 1, 0, 0, 0, 0},
        {s2_time(2024, 5, 1, 1, 2, 3, 7, 0), s2_time(2024, 5, 1, 1, 2, 3, 7, 0), 1, 1, 1, 1, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(sort2_equ_date_cmp(nullptr, &c.a, &c.b, 0), c.date);
        EXPECT_EQ(sort2_equ_time_cmp(nullptr, &c.a, &c.b, 0), c.time);
        EXPECT_EQ(sort2_equ_datetime_cmp(nullptr, &c.a, &c.b, 0), c.datetime);
        EXPECT_EQ(sort2_equ_time_tz_cmp(nullptr, &c.a, &c.b, 0), c.time_tz);
        EXPECT_EQ(sort2_equ_datetime_tz_cmp(nullptr, &c.a, &c.b, 0), c.datetime_tz);
    }
    // One instant in two zones: equal in order, unequal by the bytes.
    const zqtime x = s2_time(2024, 5, 1, 9, 0, 0, 0, 480), y = s2_time(2024, 5, 1, 1, 0, 0, 0, 0);
    // 9:00 at 480 minutes ahead is 1:00 at offset 0, so the ordering ties although the stored hour
    // and zone both differ.
    EXPECT_EQ(sort2_cmp_simple_datetime_tz(nullptr, &x, &y, 0), 0);
    EXPECT_EQ(sort2_equ_datetime_tz_cmp(nullptr, &x, &y, 0), 0);
    const zqtime nine = s2_time(2000, 1, 1, 9, 0, 0, 0, 1000), one = s2_time(2000, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(sort2_cmp_simple_time_tz(nullptr, &nine, &one, 0), 0);
}

TEST_F(Sort2Cmp, LobMembersAskTheHost)
{
    const std::string ta = "lob-a", tb = "lob-bb";
    const colstr a = s2_entry(ta), b = s2_entry(tb);
    S2Host::order = 1;
    EXPECT_EQ(sort2_cmp_blob(s(), &a, &b, 0), 1);
    EXPECT_EQ(S2Host::kind, 0u);
    EXPECT_EQ(S2Host::len_a, 5u);
    // The JSONB flag does not divert the CLOB member: the LOB hook is called with kind 1 and the
    // JSON hook stays untouched.
    EXPECT_EQ(sort2_cmp_clob(s(), &a, &b, DTA_CMP_FLAG_JSONB), 1);
    EXPECT_EQ(S2Host::kind, 1u);
    EXPECT_EQ(S2Host::calls25, 0);
    S2Host::order = -1;
    // The BLOB member does follow the flag, so the LOB count stays at the 2 calls made above.
    EXPECT_EQ(sort2_cmp_blob(s(), &a, &b, DTA_CMP_FLAG_JSONB), -1);
    EXPECT_EQ(S2Host::calls25, 1);
    EXPECT_EQ(S2Host::calls15, 2);
    S2Host::order = 0;
    // Each equality member asks the host once, which brings the LOB count to the 4 expected below.
    EXPECT_EQ(sort2_equ_blob_cmp(s(), &a, &b, 0), 1);
    EXPECT_EQ(sort2_equ_clob_cmp(s(), &a, &b, 0), 1);

    // No transaction context: equal, the host not asked.
    host_.blk.host_obj = nullptr;
    EXPECT_EQ(sort2_cmp_clob(s(), &a, &b, 0), 0);
    EXPECT_EQ(sort2_cmp_blob(nullptr, &a, &b, 0), 0);
    // The scripted order is 0 as well, so the answers above would look the same had the host been
    // asked; the unchanged count is what tells the difference.
    EXPECT_EQ(S2Host::calls15, 4);
    host_.blk.host_obj = &txn_;

    // A refusal is pushed under the member's name; equality says unequal.
    S2Host::answer = -2901;
    // A refused compare returns 0, just as a tie does, so the result alone cannot tell a caller
    // that the host failed.
    EXPECT_EQ(sort2_cmp_clob(s(), &a, &b, 0), 0);
    // Must hold before the next lines index the newest entry at count - 1.
    ASSERT_GT(stk_->count, 0);
    EXPECT_EQ(stk_->entries[stk_->count - 1].code, -2901);
    EXPECT_STREQ(stk_->entries[stk_->count - 1].func, "sort2_cmp_clob");
    // The scripted order is still 0, which would mean equal; the failed return code has to
    // override it.
    EXPECT_EQ(sort2_equ_clob_cmp(s(), &a, &b, 0), 0);
    EXPECT_EQ(sort2_equ_blob_cmp(s(), &a, &b, 0), 0);
    int32_t refused = 0;
    // The refused flag separates this 0 from a real tie. Both scripted hooks return the same
    // answer, so the call is refused whichever one it reaches.
    EXPECT_EQ(ziz_rows::lob_entry_cmp(s(), &a, &b, 0, DTA_CMP_FLAG_JSONB, "x", &refused), 0);
    EXPECT_EQ(refused, 1);
}

}  // namespace
