/* Value comparators: the state order and each family's value order, the
   tables and the lookups under the blank settings, the LOB comparators
   against a scripted host, and the percent comparators. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "batch/bdta_col.h"
#include "scalar/interval_arith.h"
#include "scalar/xdec_conv.h"
#include "types/dta_cmp.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"

namespace {

using ziz_test::DtaVarGuard;

// The state can be set apart from the value, so a test can give a null node a telling value and
// see whether a comparator reads it.
dop_int cmp_int_node(int32_t v, uint32_t state = DOP_FLAG_VALUE) { return dop_int{state, v}; }
const dop_data* cmp_d(const void* p) { return static_cast<const dop_data*>(p); }

dop_double cmp_dbl(double v) { return dop_double{DOP_FLAG_VALUE, 0, v}; }

/* A string node over text held by the test (trailing blanks counted off). */
dop_nstr cmp_str(const std::string& text, uint32_t state = DOP_FLAG_VALUE)
{
    // The node borrows the text and doesn't copy it, so the string must outlive the node. That is
    // why callers keep their strings in named variables or parameters.
    dop_nstr n{};
    n.flag = state;
    uint32_t len = uint32_t(text.size());
    // Splits the text into value bytes and a blank count: "ab  " gives len 2 and n_blank 2, and a
    // single blank gives len 0 and n_blank 1.
    while (len > 0 && text[len - 1] == ' ')
        --len;
    n.len = len;
    n.n_blank = uint32_t(text.size()) - len;
    n.data = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    return n;
}

// The default zone of 1000 marks a time without a zone, which the zone-aware comparators read as
// +08:00. Pass 0 to get a time at zone 0.
dop_time cmp_time(int y, int mo, int d, int h, int mi, int s, int zone = 1000)
{
    dop_time t{};
    t.flag = DOP_FLAG_VALUE;
    zqtime_encode_without_check(&t.val, y, mo, d, h, mi, s, 0, zone);
    return t;
}

/* Host sessions with their error stacks; slots 15 and 25 scripted. */
struct CmpLobHost {
    // The hooks are plain function pointers and have no object to work on, so the script and the
    // records are static. They outlast a test, which is why SetUp resets the answer, the order and
    // the call counts.
    static inline int32_t answer = 0;  // hook return
    static inline int32_t order = 0;   // written result
    static inline int calls15 = 0, calls25 = 0;
    static inline uint64_t last_arg = 0;
    // Starts at a value the tests don't expect, so a hook that was not called can't pass for one
    // called with kind 0.
    static inline uint32_t last_kind = 99;
    static inline void* last_lob_ctx = nullptr;
    // Records its arguments and writes the scripted order even when it answers with a refusal. A
    // comparator that ignored the answer would therefore hand on that order, and the test would
    // see it.
    static int32_t lob(void*, void* lob_ctx, void*, const dop_data*, const dop_data*, uint64_t arg,
                       int32_t z1, int32_t z2, uint32_t kind, int32_t* result)
    {
        ++calls15;
        last_arg = arg;
        last_kind = kind;
        last_lob_ctx = lob_ctx;
        EXPECT_EQ(z1, 0);
        EXPECT_EQ(z2, 0);
        *result = order;
        return answer;
    }
    static int32_t json(void*, const dop_data*, const dop_data*, int32_t* result)
    {
        ++calls25;
        // The caller must preset the result to 2 before asking. On a refusal the hook leaves it
        // alone, so the 2 comes through to the comparator's caller.
        EXPECT_EQ(*result, 2);
        if (answer >= 0)
            *result = order;
        return answer;
    }
};

// Gives each test a host session with its own error stack and puts the scripted hooks into the
// global table. The hook slots belong to the whole process, so they are saved before being
// replaced and put back in TearDown.
class DtaCmp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
        // The address of this member is all that counts: the LOB test checks that the same pointer
        // reaches the hook as its context.
        host_.blk.host_obj = &host_obj_;
        saved15_ = global_dta_hook[DTA_HOOK_LOB_CMP];
        saved25_ = global_dta_hook[DTA_HOOK_JSONB_CMP];
        global_dta_hook[DTA_HOOK_LOB_CMP] = reinterpret_cast<void*>(&CmpLobHost::lob);
        global_dta_hook[DTA_HOOK_JSONB_CMP] = reinterpret_cast<void*>(&CmpLobHost::json);
        CmpLobHost::answer = 0;
        CmpLobHost::order = 0;
        CmpLobHost::calls15 = CmpLobHost::calls25 = 0;
    }
    void TearDown() override
    {
        global_dta_hook[DTA_HOOK_LOB_CMP] = saved15_;
        global_dta_hook[DTA_HOOK_JSONB_CMP] = saved25_;
    }
    void* s() { return &host_; }
    // Answers 0 on an empty stack, so the last entry is read only when there is one.
    int32_t top() const { return stk_->count == 0 ? 0 : stk_->entries[stk_->count - 1].code; }

    DtaVarGuard guard_;
    int host_obj_ = 0;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
    void* saved15_ = nullptr;
    void* saved25_ = nullptr;
};

TEST_F(DtaCmp, StatesOrderBeforeValuesAndDescendingReversesValuesOnly)
{
    // Three ranks come out of the table: the nulls 0 and 8 first, then state 3, then the rest.
    // DOP_FLAG_MIN and state 2 have no rank of their own and are compared by value like state 1.
    const uint32_t kNull = 0, kNullEx = 8, kSpecial = 3, kMin = DOP_FLAG_MIN, kNoValue = 2;
    struct Case {
        uint32_t ls;
        int32_t lv;
        uint32_t rs;
        int32_t rv;
        // The two results differ in sign only where both sides are compared by value. A null stays
        // ahead of a value in either direction. INT32_MIN against INT32_MAX also rules out
        // comparing by a 32-bit subtraction, which would overflow.
        int32_t plain, desc;
    } cases[] = {
        {kNull, 5, kSpecial, 1, -1, -1},   {kSpecial, 0, kSpecial, 9, 0, 0},
        {kSpecial, 0, 1, 7, -1, -1},       {1, 7, kSpecial, 0, 1, 1},
        {kNull, 9, kNullEx, 1, 0, 0},      {kNullEx, 0, 1, -100, -1, -1},
        {1, 1, 1, 2, -1, 1},               {1, 2, 1, 2, 0, 0},
        {kMin, 3, 1, 2, 1, -1},            {kNoValue, -5, 1, 2, -1, 1},
        {1, INT32_MIN, 1, INT32_MAX, -1, 1},
    };
    for (const auto& c : cases) {
        const dop_int l = cmp_int_node(c.lv, c.ls), r = cmp_int_node(c.rv, c.rs);
        SCOPED_TRACE(::testing::Message() << c.ls << ":" << c.lv << " vs " << c.rs << ":" << c.rv);
        EXPECT_EQ(dta_cmp_int(nullptr, cmp_d(&l), cmp_d(&r), 0), c.plain);
        EXPECT_EQ(dta_cmp_int_desc(nullptr, cmp_d(&l), cmp_d(&r), 0), c.desc);
        // The forms without the state test read the values whatever the states say.
        const int32_t values = c.lv < c.rv ? -1 : (c.lv > c.rv ? 1 : 0);
        // In the first row the states give -1, but the values 5 and 1 give 1. These forms
        // therefore suit only callers that have already dealt with the states.
        EXPECT_EQ(dta_cmp_int_without_nullflag(nullptr, cmp_d(&l), cmp_d(&r), 0), values);
        EXPECT_EQ(dta_cmp_int_not_null(nullptr, cmp_d(&l), cmp_d(&r), 0), values);
        EXPECT_EQ(dta_cmp_int_desc_without_nullflag(nullptr, cmp_d(&l), cmp_d(&r), 0), -values);
    }
}

TEST_F(DtaCmp, FloatingOrderPutsNanLastAndZerosTogether)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN sorts above infinity and equals any other NaN whatever its sign, so the order is total
    // even though plain floating comparisons with NaN are all false.
    struct Case {
        double a, b;
        int32_t want;
    } cases[] = {
        {nan, 1e308, 1}, {nan, inf, 1}, {1e308, nan, -1}, {nan, -nan, 0},
        {-0.0, 0.0, 0},  {-inf, -1e308, -1}, {1.5, 1.25, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
        const dop_double a = cmp_dbl(c.a), b = cmp_dbl(c.b);
        EXPECT_EQ(dta_cmp_double(nullptr, cmp_d(&a), cmp_d(&b), 0), c.want);
        EXPECT_EQ(dta_cmp_double_desc(nullptr, cmp_d(&a), cmp_d(&b), 0), -c.want);
        // The ex form takes a bare double on the right instead of a node, so there is no state on
        // that side.
        EXPECT_EQ(dta_cmp_double_ex(nullptr, cmp_d(&a), &c.b, 0), c.want);
        const dop_real fa{DOP_FLAG_VALUE, float(c.a)}, fb{DOP_FLAG_VALUE, float(c.b)};
        const float eb = float(c.b);
        // Narrowing turns -1e308 into minus infinity, so -inf against -1e308 becomes a tie as
        // float and the expected -1 becomes 0. The last test limits this to infinities that
        // narrowing made; other rows keep their double result.
        const int32_t fwant = std::isinf(float(c.a)) && std::isinf(float(c.b)) && !std::isinf(c.b)
                                  ? 0
                                  : c.want;
        EXPECT_EQ(dta_cmp_float(nullptr, cmp_d(&fa), cmp_d(&fb), 0), fwant);
        EXPECT_EQ(dta_cmp_float_ex(nullptr, cmp_d(&fa), &eb, 0), fwant);
    }
}

TEST_F(DtaCmp, LookupsFollowTheTablesAndTheBlankSettings)
{
    // Codes without a comparator, and the range ends.
    for (uint16_t code : {4, 13, 29, 31, 200, 0xFFFF}) {
        SCOPED_TRACE(code);
        // Codes 4, 13 and 29 are empty places inside the table, and 31, 200 and 0xFFFF lie past
        // its end. Both kinds must give null, so callers have to check the result before calling
        // it.
        EXPECT_EQ(dta_cmp_fun_search(s(), code), nullptr);
        EXPECT_EQ(dta_cmp_fun_search_ex(code), nullptr);
        EXPECT_EQ(dta_cmp_with_blank_fun_search(code), nullptr);
        EXPECT_EQ(dta_cmp_fun_ex_search(s(), code), nullptr);
        EXPECT_EQ(dta_cmp_fun_ex_search2(code), nullptr);
        EXPECT_EQ(dta_cmp_fun_without_nullflag_search(s(), code), nullptr);
    }
    // Having a comparator does not imply having a percent form: 12, 19, 28 and 30 are in the table
    // below and still give null here.
    for (uint16_t code : {12, 19, 28, 29, 30, 31})
        EXPECT_EQ(dta_cmp_percent_fun_search(code), nullptr) << code;

    // The plain table as the type list gives it.
    const dta_cmp_fun want[31] = {
        dta_cmp_str, dta_cmp_str, dta_cmp_str, dta_cmp_int, nullptr, dta_cmp_int, dta_cmp_int,
        dta_cmp_int, dta_cmp_int64, dta_cmp_dec, dta_cmp_float, dta_cmp_double, dta_cmp_blob,
        nullptr, dta_cmp_date, dta_cmp_time, dta_cmp_timestamp, dta_cmp_bin, dta_cmp_bin,
        dta_cmp_clob, dta_cmp_ivym, dta_cmp_ivdt, dta_cmp_time_tz, dta_cmp_datetime_tz,
        dta_cmp_dec, dta_cmp_dec, dta_cmp_timestamp, dta_cmp_datetime_tz, dta_cmp_rowid, nullptr,
        dta_cmp_str};
    // The table holds for code 2 only with both modes off, so they are set here and not left to
    // whatever values they had.
    global_dta_var.blank_pad_mode = 0;
    global_dta_var.space_compare_mode = 0;
    for (uint16_t code = 0; code < 31; ++code) {
        EXPECT_EQ(dta_cmp_fun_search(s(), code), want[code]) << code;
        EXPECT_EQ(dta_cmp_fun_search_ex(code), want[code]) << code;
    }
    // This lookup gives the blank-counting form for 2 and 30 with both modes off, and for other
    // types it gives the ordinary comparator.
    EXPECT_EQ(dta_cmp_with_blank_fun_search(2), dta_cmp_str_with_blank);
    EXPECT_EQ(dta_cmp_with_blank_fun_search(30), dta_cmp_str_with_blank);
    EXPECT_EQ(dta_cmp_with_blank_fun_search(11), dta_cmp_double);
    EXPECT_EQ(dta_cmp_fun_ex_search(s(), 2), dta_cmp_str_ex);
    // Without a session or any mode set, this lookup already picks the blank-counting form for
    // code 2, while code 1 keeps the plain one. dta_cmp_fun_ex_search just above gives the plain
    // form for 2.
    EXPECT_EQ(dta_cmp_fun_ex_search2(2), dta_cmp_str_ex_with_blank);
    EXPECT_EQ(dta_cmp_fun_ex_search2(1), dta_cmp_str_ex);
    EXPECT_EQ(dta_cmp_fun_ex_search(s(), 24), dta_cmp_dec_ex);
    EXPECT_EQ(dta_cmp_fun_without_nullflag_search(s(), 2), dta_cmp_str_without_nullflag);
    // The percent forms have no zone-aware versions here: code 22 shares the plain time form and
    // code 27 the timestamp form.
    EXPECT_EQ(dta_cmp_percent_fun_search(22), dta_cmp_percent_time);
    EXPECT_EQ(dta_cmp_percent_fun_search(27), dta_cmp_percent_timestamp);

    // The session's space-compare mode turns VARCHAR alone; the ex lookup
    // without a session asks only the global mode.
    global_dta_var.space_compare_mode = 1;
    EXPECT_EQ(dta_cmp_fun_search(s(), 2), dta_cmp_str_with_blank);
    EXPECT_EQ(dta_cmp_fun_ex_search(s(), 2), dta_cmp_str_ex_with_blank);
    EXPECT_EQ(dta_cmp_fun_without_nullflag_search(s(), 2), dta_cmp_str_with_blank_without_nullflag);
    EXPECT_EQ(dta_cmp_fun_search_ex(2), dta_cmp_str);
    for (uint16_t code : {0, 1, 30})
        EXPECT_EQ(dta_cmp_fun_search(s(), code), dta_cmp_str) << code;
    // Switched off before the other mode goes on, so that the results below can come only from
    // blank_pad_mode.
    global_dta_var.space_compare_mode = 0;
    global_dta_var.blank_pad_mode = 1;
    EXPECT_EQ(dta_cmp_fun_search(s(), 2), dta_cmp_str_with_blank);
    // Unlike the space-compare mode, the blank-pad mode does reach the lookup without a session.
    // Code 0 stays plain under both.
    EXPECT_EQ(dta_cmp_fun_search_ex(2), dta_cmp_str_with_blank);
    EXPECT_EQ(dta_cmp_fun_search_ex(0), dta_cmp_str);
}

TEST_F(DtaCmp, StringsAndBinariesAgainstNodesAndBatchEntries)
{
    // The plain order ignores trailing blanks, so "ab" equals "ab ". The other order uses the
    // blank count to break that tie, and more blanks sort later. Where the value bytes already
    // differ, as in "abd" against "abc  ", both orders agree.
    struct Case {
        const char *a, *b;
        int32_t plain, with_blank;
    } cases[] = {
        {"ab", "ab ", 0, -1}, {"ab  ", "ab ", 0, 1}, {"ab", "abc", -1, -1},
        {"abd", "abc  ", 1, 1}, {"", " ", 0, -1}, {"b", "ab", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
        // Kept as locals because the nodes and the batch entry below all point into these strings.
        const std::string ta = c.a, tb = c.b;
        const dop_nstr a = cmp_str(ta), b = cmp_str(tb);
        // The batch entry is built from the same length, blank count and bytes as node b, so the
        // ex forms must give the same answers as the node forms.
        const colstr eb{b.len, b.n_blank, b.data};
        EXPECT_EQ(dta_cmp_str(s(), cmp_d(&a), cmp_d(&b), 0), c.plain);
        EXPECT_EQ(dta_cmp_str_without_nullflag(s(), cmp_d(&a), cmp_d(&b), 0), c.plain);
        EXPECT_EQ(dta_cmp_str_ex(s(), cmp_d(&a), &eb, 0), c.plain);
        EXPECT_EQ(dta_cmp_str_desc(s(), cmp_d(&a), cmp_d(&b), 0), -c.plain);
        EXPECT_EQ(dta_cmp_str_with_blank(s(), cmp_d(&a), cmp_d(&b), 0), c.with_blank);
        EXPECT_EQ(dta_cmp_str_with_blank_without_nullflag(s(), cmp_d(&a), cmp_d(&b), 0),
                  c.with_blank);
        EXPECT_EQ(dta_cmp_str_ex_with_blank(s(), cmp_d(&a), &eb, 0), c.with_blank);
        EXPECT_EQ(dta_cmp_str_desc_with_blank(s(), cmp_d(&a), cmp_d(&b), 0), -c.with_blank);
    }
    // A null string still sorts first under the descending form.
    const std::string x = "x";
    // Both nodes hold the same text, so only the state can decide. The -1 shows that the
    // descending form does not reverse the place of null.
    const dop_nstr n = cmp_str(x, DOP_FLAG_NULL), v = cmp_str(x);
    EXPECT_EQ(dta_cmp_str_desc(s(), cmp_d(&n), cmp_d(&v), 0), -1);

    // Batch entries keep full 32-bit lengths: a 65,537-byte value is not
    // the 1-byte one that a 16-bit length would make of it.
    const std::string big(65537, 'q'), one(1, 'q');
    // 65,537 is 65,536 + 1, so a length cut to 16 bits would become 1. The two values would then
    // compare equal instead of giving 1.
    const dop_nstr bn = cmp_str(big);
    const colstr e1{1, 0, reinterpret_cast<const uint8_t*>(one.data())};
    EXPECT_EQ(dta_cmp_bin_ex(s(), cmp_d(&bn), &e1, 0), 1);
    const std::string b1 = std::string("\x01\x02", 2), b2 = std::string("\x01\x03", 2);
    const dop_nstr n1 = cmp_str(b1), n2 = cmp_str(b2);
    EXPECT_EQ(dta_cmp_bin(s(), cmp_d(&n1), cmp_d(&n2), 0), -1);
    EXPECT_EQ(dta_cmp_bin_desc(s(), cmp_d(&n1), cmp_d(&n2), 0), 1);
}

TEST_F(DtaCmp, DateTimesIntervalsDecimalsAndRowids)
{
    // 09:00 without a zone is 09:00 at +08:00, the instant of 01:00 at zone 0.
    const dop_time nine = cmp_time(2024, 1, 1, 9, 0, 0), one_z0 = cmp_time(2024, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(dta_cmp_time_tz(nullptr, cmp_d(&nine), cmp_d(&one_z0), 0), 0);
    EXPECT_EQ(dta_cmp_time_tz_ex(nullptr, cmp_d(&nine), &one_z0.val, 0), 0);
    EXPECT_EQ(dta_cmp_time_tz_desc_without_nullflag(nullptr, cmp_d(&nine), cmp_d(&one_z0), 0), 0);
    // The plain time comparator looks at the clock reading and ignores the zone: 9 is after 1,
    // although the zone-aware forms above call the two equal.
    EXPECT_EQ(dta_cmp_time(nullptr, cmp_d(&nine), cmp_d(&one_z0), 0), 1);
    // The pair is picked so that date and clock disagree: d1 is on the earlier day but at the
    // later hour. The date and timestamp forms give -1, and the time form, which ignores the day,
    // gives 1.
    const dop_time d1 = cmp_time(2024, 3, 1, 23, 0, 0), d2 = cmp_time(2024, 3, 2, 1, 0, 0);
    EXPECT_EQ(dta_cmp_date(nullptr, cmp_d(&d1), cmp_d(&d2), 0), -1);
    EXPECT_EQ(dta_cmp_date_desc(nullptr, cmp_d(&d1), cmp_d(&d2), 0), 1);
    EXPECT_EQ(dta_cmp_time(nullptr, cmp_d(&d1), cmp_d(&d2), 0), 1);
    EXPECT_EQ(dta_cmp_timestamp(nullptr, cmp_d(&d1), cmp_d(&d2), 0), -1);

    dop_dec a{}, b{};
    a.flag = b.flag = DOP_FLAG_VALUE;
    ASSERT_EQ(xdec_from_char(&a.val, "-2.5", 4), 0);
    ASSERT_EQ(xdec_from_char(&b.val, "10", 2), 0);
    EXPECT_EQ(dta_cmp_dec(nullptr, cmp_d(&a), cmp_d(&b), 0), -1);
    // The ex form takes a bare decimal on the right. The operands are also swapped here, so 10
    // against -2.5 gives 1.
    EXPECT_EQ(dta_cmp_dec_ex(nullptr, cmp_d(&b), &a.val, 0), 1);
    EXPECT_EQ(dta_cmp_dec_desc(nullptr, cmp_d(&a), cmp_d(&b), 0), 1);

    const dop_ivym y1{DOP_FLAG_VALUE, {1, 0, IV_QUA_YEAR_TO_MONTH_9}};
    const dop_ivym m11{DOP_FLAG_VALUE, {0, 11, IV_QUA_YEAR_TO_MONTH_9}};
    // One year is 12 months, which beats 11. Comparing the month fields alone, 0 against 11, would
    // give the opposite result.
    EXPECT_EQ(dta_cmp_ivym(nullptr, cmp_d(&y1), cmp_d(&m11), 0), 1);
    EXPECT_EQ(dta_cmp_ivym_desc(nullptr, cmp_d(&y1), cmp_d(&m11), 0), -1);

    // An undefined row id sorts before row 5 in the real-rowid order, and the descending form
    // turns that round.
    dop_rowid undef{DOP_FLAG_VALUE, 0, zqrd_undef_create()};
    dop_rowid low{DOP_FLAG_VALUE, 0, {0, 0, 5}};
    // Parts 9, 9 with row 1 against parts 0, 0 with row 5: the real-rowid order sees 1 < 5, while
    // the full order sees 9 > 0 first. The two orders can't be swapped for one another.
    dop_rowid high_part{DOP_FLAG_VALUE, 0, {9, 9, 1}};
    EXPECT_EQ(dta_cmp_real_rowid(nullptr, cmp_d(&undef), cmp_d(&low), 0), -1);
    EXPECT_EQ(dta_cmp_real_rowid_desc(nullptr, cmp_d(&undef), cmp_d(&low), 0), 1);
    // Only the row numbers count in the real-rowid order; the full order
    // reads the parts first.
    EXPECT_EQ(dta_cmp_real_rowid(nullptr, cmp_d(&high_part), cmp_d(&low), 0), -1);
    EXPECT_EQ(dta_cmp_rowid(nullptr, cmp_d(&high_part), cmp_d(&low), 0), 1);
    EXPECT_EQ(dta_cmp_rowid_desc(nullptr, cmp_d(&high_part), cmp_d(&low), 0), -1);
}

TEST_F(DtaCmp, LobsGoThroughTheHost)
{
    const std::string ta = "aaa", tb = "bbb";
    const dop_nstr a = cmp_str(ta), b = cmp_str(tb);
    // The scripted order, not the text, decides the outcome. The same pair gives -1 here and 1
    // once the script changes, so the comparators must be handing on the host's answer.
    CmpLobHost::order = -1;
    EXPECT_EQ(dta_cmp_blob(s(), cmp_d(&a), cmp_d(&b), 0), -1);
    EXPECT_EQ(CmpLobHost::last_arg, 0x18FFFFFFFFull);
    // The kind tells the host what it is comparing: 0 for a BLOB and 1 for a CLOB.
    EXPECT_EQ(CmpLobHost::last_kind, 0u);
    EXPECT_EQ(CmpLobHost::last_lob_ctx, &host_obj_);
    CmpLobHost::order = 1;
    EXPECT_EQ(dta_cmp_clob(s(), cmp_d(&a), cmp_d(&b), 0), 1);
    EXPECT_EQ(CmpLobHost::last_kind, 1u);
    const colstr eb{b.len, b.n_blank, b.data};
    // The JSONB flag has no effect on a CLOB. The third call on slot 15 shows that this one went
    // the ordinary way.
    EXPECT_EQ(dta_cmp_clob_ex(s(), cmp_d(&a), &eb, DTA_CMP_FLAG_JSONB), 1);
    EXPECT_EQ(CmpLobHost::calls15, 3);

    // 0x400 takes a BLOB to the JSONB order; the other forms never do.
    CmpLobHost::order = -1;
    EXPECT_EQ(dta_cmp_blob(s(), cmp_d(&a), cmp_d(&b), DTA_CMP_FLAG_JSONB), -1);
    EXPECT_EQ(CmpLobHost::calls25, 1);
    // The flag is passed to these two forms as well, but both take the LOB slot. That brings its
    // count from 3 to 5 while the JSONB count stays at 1.
    EXPECT_EQ(dta_cmp_blob_without_nullflag(s(), cmp_d(&a), cmp_d(&b), DTA_CMP_FLAG_JSONB), -1);
    EXPECT_EQ(dta_cmp_blob_ex(s(), cmp_d(&a), &eb, DTA_CMP_FLAG_JSONB), -1);
    EXPECT_EQ(CmpLobHost::calls25, 1);
    EXPECT_EQ(CmpLobHost::calls15, 5);

    // Null states are decided before the host is asked.
    const dop_nstr n = cmp_str(ta, DOP_FLAG_NULL);
    // The count staying at 5 is the real check here, because the scripted order is -1 as well and
    // the result alone would prove nothing.
    EXPECT_EQ(dta_cmp_clob(s(), cmp_d(&n), cmp_d(&b), 0), -1);
    EXPECT_EQ(CmpLobHost::calls15, 5);

    // Without a session the values compare equal and the host is not asked.
    EXPECT_EQ(dta_cmp_blob(nullptr, cmp_d(&a), cmp_d(&b), 0), 0);
    EXPECT_EQ(CmpLobHost::calls15, 5);

    // A refusal is pushed, not passed off silently as equality.
    CmpLobHost::answer = -2901;
    // The depth is taken first and the later checks are relative to it, so they hold whatever is
    // already on the stack.
    const uint8_t before = stk_->count;
    int32_t refused = 0;
    // The return value alone can't tell a refusal from equality, since both are 0. The separate
    // refused result makes the difference, and dta_cmp_clob below hands on just the 0, so its
    // callers have to look at the error stack.
    EXPECT_EQ(ziz_types::lob_cmp(s(), cmp_d(&a), cmp_d(&b), 1, 0, false, "t", &refused), 0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(dta_cmp_clob(s(), cmp_d(&a), cmp_d(&b), 0), 0);
    EXPECT_EQ(top(), -2901);
    // Two pushes, one from lob_cmp and one from dta_cmp_clob.
    EXPECT_EQ(stk_->count, before + 2);
    // The 2 is the preset result that the refusing hook left alone. It lies outside -1, 0 and 1,
    // so here a refusal can be told from an order.
    EXPECT_EQ(dta_cmp_jsonb(s(), cmp_d(&a), cmp_d(&b), 0), 2);
    EXPECT_EQ(stk_->count, before + 3);
}

TEST_F(DtaCmp, PercentPlacesAValueBetweenTwoOthers)
{
    // The arguments run low bound, value, high bound, and the result is (x - l) / (h - l). For 10,
    // 15, 20 that is 5 / 10 = 0.5.
    auto pint = [](int32_t l, int32_t x, int32_t h) {
        const dop_int L = cmp_int_node(l), X = cmp_int_node(x), H = cmp_int_node(h);
        return dta_cmp_percent_int(nullptr, cmp_d(&L), cmp_d(&X), cmp_d(&H));
    };
    EXPECT_DOUBLE_EQ(pint(10, 15, 20), 0.5);
    // Equal bounds would mean dividing by zero, so the answer is fixed at 1.0.
    EXPECT_DOUBLE_EQ(pint(10, 15, 10), 1.0);
    // A value past the upper bound is not capped: 20 / 10 gives 2.0. Callers can't count on a
    // result between 0 and 1.
    EXPECT_DOUBLE_EQ(pint(10, 30, 20), 2.0);
    // The full range is 4294967295 wide, which doesn't fit a signed 32-bit integer, so the
    // differences have to be taken in a wider type.
    EXPECT_DOUBLE_EQ(pint(INT32_MIN, 0, INT32_MAX), double(-(double)INT32_MIN) / 4294967295.0);

    auto pdbl = [](double l, double x, double h) {
        const dop_double L = cmp_dbl(l), X = cmp_dbl(x), H = cmp_dbl(h);
        return dta_cmp_percent_double(nullptr, cmp_d(&L), cmp_d(&X), cmp_d(&H));
    };
    EXPECT_DOUBLE_EQ(pdbl(0, 0.25, 1), 0.25);
    EXPECT_DOUBLE_EQ(pdbl(-1.7e308, 0, 1.7e308), 1.0);  // H - L overflows
    // A NaN value has no place between the bounds and gives the same 1.0 as the overflowing range
    // above.
    EXPECT_DOUBLE_EQ(pdbl(0, std::nan(""), 1), 1.0);

    auto pstr = [](const std::string& l, const std::string& x, const std::string& h, bool bin) {
        const dop_nstr L = cmp_str(l), X = cmp_str(x), H = cmp_str(h);
        return bin ? dta_cmp_percent_bin(nullptr, cmp_d(&L), cmp_d(&X), cmp_d(&H))
                   : dta_cmp_percent_str(nullptr, cmp_d(&L), cmp_d(&X), cmp_d(&H));
    };
    // The shared first byte drops out and the second decides: 'b' - 'a' over 'c' - 'a' is 1 / 2.
    EXPECT_DOUBLE_EQ(pstr("aa", "ab", "ac", false), 0.5);
    EXPECT_DOUBLE_EQ(pstr("aa", "az", "ac", false), 1.0);
    // The same three values give 1.0 in the string form, as 'z' lies past 'c', but the binary form
    // returns the raw ratio of 25 over 2.
    EXPECT_DOUBLE_EQ(pstr("aa", "az", "ac", true), 25.0 / 2.0);
    // Equal common bytes: the bytes past the shortest length decide.
    EXPECT_DOUBLE_EQ(pstr("a", "ab", "adc", false), double('b') / double('d'));
    EXPECT_DOUBLE_EQ(pstr("a", "ab", "ad", false), 1.0);  // X and H of one length
    // The value has no bytes past the shortest length, so it sits on the lower bound and gives 0.
    EXPECT_DOUBLE_EQ(pstr("ab", "ab", "abc", false), 0.0);
    // The binary form is not capped here either: 'z' over 'b' is 122 / 98, which is above 1.
    EXPECT_DOUBLE_EQ(pstr("a", "az", "abc", true), double('z') / double('b'));

    auto ym = [](int32_t y, int32_t m) { return dop_ivym{DOP_FLAG_VALUE, {y, m, IV_QUA_YEAR_TO_MONTH_9}}; };
    // In months these are 12, 18 and 24, so the value lies 6 / 12 of the way. Using the low bound
    // as both ends gives the fixed 1.0 again.
    const dop_ivym l = ym(1, 0), x = ym(1, 6), h = ym(2, 0);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_ivym(nullptr, cmp_d(&l), cmp_d(&x), cmp_d(&h)), 0.5);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_ivym(nullptr, cmp_d(&l), cmp_d(&x), cmp_d(&l)), 1.0);

    dop_dec dl{}, dx{}, dh{};
    dl.flag = dx.flag = dh.flag = DOP_FLAG_VALUE;
    ASSERT_EQ(xdec_from_char(&dl.val, "1.5", 3), 0);
    ASSERT_EQ(xdec_from_char(&dx.val, "2.25", 4), 0);
    ASSERT_EQ(xdec_from_char(&dh.val, "4.5", 3), 0);
    // 2.25 - 1.5 is 0.75 and 4.5 - 1.5 is 3, which gives 0.25.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_dec(nullptr, cmp_d(&dl), cmp_d(&dx), cmp_d(&dh)), 0.25);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_dec(nullptr, cmp_d(&dl), cmp_d(&dx), cmp_d(&dl)), 1.0);

    // 2024 is a leap year, so 28 February to 1 March is two days and to 5 March six. Leaving out
    // 29 February would give 1 / 5 instead of 2 / 6.
    const dop_time t0 = cmp_time(2024, 2, 28, 0, 0, 0), t1 = cmp_time(2024, 3, 1, 0, 0, 0),
                   t2 = cmp_time(2024, 3, 5, 0, 0, 0);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_date(nullptr, cmp_d(&t0), cmp_d(&t1), cmp_d(&t2)), 2.0 / 6.0);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_timestamp(s(), cmp_d(&t0), cmp_d(&t1), cmp_d(&t2)), 2.0 / 6.0);
    const dop_time h0 = cmp_time(2000, 1, 1, 10, 0, 0), h1 = cmp_time(2000, 1, 1, 10, 15, 0),
                   h2 = cmp_time(2000, 1, 1, 11, 0, 0);
    // Fifteen minutes of a sixty-minute span give 0.25. All three times share one date, so only
    // the clock differs.
    EXPECT_DOUBLE_EQ(dta_cmp_percent_time(s(), cmp_d(&h0), cmp_d(&h1), cmp_d(&h2)), 0.25);
    EXPECT_DOUBLE_EQ(dta_cmp_percent_time(s(), cmp_d(&h0), cmp_d(&h1), cmp_d(&h0)), 1.0);
}

}  // namespace
