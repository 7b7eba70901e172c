/* The keyword matcher of the format models with its fallbacks, read from
   buffers that end where the available length ends, and the predicates
   and the conflict rows of element codes. */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "datefmt/dfm_model.h"
#include "scalar/calc_var.h"

namespace {

// One matcher case. Code 0 with 0 consumed means that no keyword starts the text.
struct kw {
    const char* text;
    int32_t available; /* -1: the whole text */
    uint16_t code;
    int32_t consumed;
};

// The longest keyword that fits wins, with a fall back to a shorter one: MONTX gives MON and
// leaves TX, while SYYY has nothing to fall back to. Case is mostly ignored, but HHK and HHL need
// a capital last letter. For JSP the case of the first two letters picks the code: a small j gives
// 75, Js gives 76 and JS gives 77, whatever the p.
const kw kKeywords[] = {
    {"AD", -1, 1, 2},        {"a.d.", -1, 2, 4},     {"BC", -1, 3, 2},       {"B.C.", -1, 4, 4},
    {"A.D", -1, 0, 0},       {"AX", -1, 0, 0},       {"B", -1, 0, 0},        {"CC", -1, 5, 2},
    {"CX", -1, 0, 0},        {"SCC", -1, 6, 3},      {"D", -1, 7, 1},        {"DAY", -1, 8, 3},
    {"DAx", -1, 7, 1},       {"DD", -1, 9, 2},       {"DDD", -1, 10, 3},     {"DY", -1, 11, 2},
    {"DD-", -1, 9, 2},       {"DDT", -1, 9, 2},      {"ddth", -1, 59, 4},    {"DD3", -1, 67, 3},
    {"DD4", -1, 70, 3},      {"DD5", -1, 9, 2},      {"D2", -1, 65, 2},      {"DS", -1, 52, 2},
    {"DL", -1, 53, 2},       {"FF1", -1, 12, 3},     {"FF9", -1, 20, 3},     {"ff7", -1, 18, 3},
    {"FF", -1, 58, 2},       {"FF0", -1, 58, 2},     {"FF3", 2, 58, 2},      {"FM", -1, 60, 2},
    {"FX", -1, 62, 2},       {"F", -1, 0, 0},        {"HH", -1, 21, 2},      {"HH24", -1, 22, 4},
    {"HH12", -1, 23, 4},     {"HH2", -1, 21, 2},     {"HH24", 3, 21, 2},     {"HHK", -1, 68, 3},
    {"HHk", -1, 21, 2},      {"hhk", -1, 21, 2},     {"HHL", -1, 69, 3},     {"HHl", -1, 21, 2},
    {"H", -1, 0, 0},         {"IW", -1, 24, 2},      {"I", -1, 25, 1},       {"IY", -1, 26, 2},
    {"IYY", -1, 27, 3},      {"iyyy", -1, 28, 4},    {"MI", -1, 29, 2},      {"MM", -1, 30, 2},
    {"MM2", -1, 66, 3},      {"MM3", -1, 30, 2},     {"MONTH", -1, 31, 5},   {"month", -1, 31, 5},
    {"MONTH", 4, 32, 3},     {"MONTX", -1, 32, 3},   {"MON", -1, 32, 3},     {"MO", -1, 0, 0},
    {"MS", -1, 14, 2},       {"MSYYYY", -1, 14, 2},  {"AM", -1, 33, 2},      {"A.M.", -1, 34, 4},
    {"PM", -1, 35, 2},       {"p.m.", -1, 36, 4},    {"P", -1, 0, 0},        {"Q", -1, 37, 1},
    {"RR", -1, 38, 2},       {"RRRR", -1, 39, 4},    {"RRR", -1, 38, 2},     {"R", -1, 0, 0},
    {"SS", -1, 40, 2},       {"SSSSS", -1, 41, 5},   {"SSSS", -1, 40, 2},    {"SSSSS", 4, 40, 2},
    {"SYYYY", -1, 48, 5},    {"SYYYY", 4, 0, 0},     {"SY", -1, 0, 0},       {"SYEAR", -1, 46, 5},
    {"WW", -1, 42, 2},       {"W", -1, 43, 1},       {"W1", -1, 63, 2},      {"W2", -1, 64, 2},
    {"W3", -1, 73, 2},       {"W4", -1, 74, 2},      {"W5", -1, 43, 1},      {"Y,YYY", -1, 44, 5},
    {"Y,YY", -1, 51, 1},     {"YEAR", -1, 45, 4},    {"YEA", -1, 51, 1},     {"YYYY", -1, 47, 4},
    {"YYYY", 3, 49, 3},      {"YYYY", 2, 50, 2},     {"Y", -1, 51, 1},       {"Y2", -1, 71, 2},
    {"Y3", -1, 72, 2},       {"TZH", -1, 55, 3},     {"TZM", -1, 56, 3},     {"TZX", -1, 0, 0},
    {"TZ", -1, 0, 0},        {"*", -1, 54, 1},       {"J", -1, 61, 1},       {"jsp", -1, 75, 3},
    {"jSP", -1, 75, 3},      {"Jsp", -1, 76, 3},     {"JsP", -1, 76, 3},     {"JSP", -1, 77, 3},
    {"JSp", -1, 77, 3},      {"JSX", -1, 61, 1},     {"JS", -1, 61, 1},      {"Z", -1, 0, 0},
    {"-", -1, 0, 0},         {"\xC4\xEA", -1, 0, 0}, {"YYYY", 0, 0, 0},
};

TEST(DfmElem, KeywordMatcherTable)
{
    for (const kw& k : kKeywords) {
        const int32_t n = k.available < 0 ? static_cast<int32_t>(std::strlen(k.text)) : k.available;
        /* Exactly the available bytes, so that a look past them is caught. */
        std::vector<char> buf(k.text, k.text + n);
        // Starting from -1 shows that the matcher writes the count even when nothing matches,
        // since those rows expect 0.
        int32_t consumed = -1;
        // An empty vector may return a null data pointer, so the zero-length row passes the
        // literal instead and tests the length alone.
        const char* text = n > 0 ? buf.data() : k.text;
        const uint16_t code = dfm_elem_match_low(nullptr, text, n, &consumed);
        EXPECT_EQ(code, k.code) << k.text << " within " << n;
        EXPECT_EQ(consumed, k.consumed) << k.text << " within " << n;
    }
}

TEST(DfmElem, HhFollowsDu6TodateFmt)
{
    // The option is global and is put back at the end. The checks in between are EXPECTs, which do
    // not return early, so the restoring line is reached.
    const int32_t saved = global_calc_var.du6_todate_fmt;
    int32_t consumed = 0;
    global_calc_var.du6_todate_fmt = 1;
    EXPECT_EQ(dfm_elem_match_low(nullptr, "HH:MI", 5, &consumed), DFM_HH24);
    EXPECT_EQ(consumed, 2);
    // Only the bare HH is affected by the option; an explicit HH12 keeps its meaning while it is
    // set.
    EXPECT_EQ(dfm_elem_match_low(nullptr, "HH12", 4, &consumed), DFM_HH12);
    global_calc_var.du6_todate_fmt = 0;
    EXPECT_EQ(dfm_elem_match_low(nullptr, "HH:MI", 5, &consumed), DFM_HH);
    global_calc_var.du6_todate_fmt = saved;
}

TEST(DfmElem, PlainFfFollowsTheFractionDigits)
{
    struct row {
        uint16_t msec;
        uint16_t code;
    };
    // FF1 to FF9 have the codes 12 to 20, so a digit count n from 1 to 9 turns a plain FF into 11
    // + n: 6 gives 17. A count of 0 has its own code 57, and an unset one leaves the plain FF, 58.
    for (const row r : {row{DFM_MSEC_UNSET, 58}, row{0, 57}, row{1, 12}, row{6, 17}, row{9, 20}}) {
        dfm_ctx ctx{};
        // Seven bytes are copied to include the terminating zero, while the length counts only the
        // six characters.
        std::memcpy(ctx.text, "FF.FF3", 7);
        ctx.length = 6;
        ctx.msec = r.msec;
        EXPECT_EQ(dfm_elem_match_new(nullptr, &ctx), r.code) << r.msec;
        EXPECT_EQ(ctx.pos, 2);
        // Steps over the point by hand. The matcher itself advances pos past what it matched, from
        // 0 to 2 before and from 3 to 6 next.
        ctx.pos = 3;
        /* An explicit FFn keeps its digits. */
        EXPECT_EQ(dfm_elem_match_new(nullptr, &ctx), 14) << r.msec;
        EXPECT_EQ(ctx.pos, 6);
    }
}

TEST(DfmElem, CodePredicates)
{
    // Written out in full as an independent list, so a new element code that needs digits has to
    // be added here too.
    const std::set<uint16_t> digits = {7,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                       23, 29, 30, 38, 39, 40, 41, 44, 47, 48, 49, 50, 51, 53,
                                       55, 56, 57, 58, 59, 61};
    // The loop starts at 0 and runs one past the last code, so both predicates must also answer 0
    // for values that are no element.
    for (uint16_t c = 0; c <= DFM_ELEM_MAX + 1; ++c) {
        EXPECT_EQ(dfm_elem_is_need_digit_param(c), digits.count(c) != 0 ? 1 : 0) << c;
        EXPECT_EQ(zqtime_is_mysql_fmt(c), c >= 63 && c <= 74 ? 1 : 0) << c;
    }
}

TEST(DfmElem, ConflictsAndTheirCodes)
{
    struct row {
        uint16_t a, b;
        int32_t rc;
    };
    // HH24 beside a meridian element (33 to 36) has its own error, -6182, in either order. Other
    // pairs get -6127, and that includes HH with AM.
    for (const row r : {row{22, 33, -6182}, row{36, 22, -6182}, row{22, 34, -6182},
                        row{21, 33, -6127}, row{22, 21, -6127}, row{47, 50, -6127}})
        EXPECT_EQ(dfm_semantic_conflict(r.a, r.b), r.rc) << r.a << "," << r.b;

    /* Rows are keyed by code and bounded. */
    EXPECT_EQ(dfm_conflict_row(0), nullptr);
    EXPECT_EQ(dfm_conflict_row(DFM_ELEM_MAX + 1), nullptr);
    EXPECT_EQ(dfm_conflict_row(0xFFFF), nullptr);
    const uint16_t* syyyy = dfm_conflict_row(DFM_SYYYY);
    // A null row would be dereferenced just below, so this has to stop the test and not merely
    // record a failure.
    ASSERT_NE(syyyy, nullptr);
    // A full row: eleven codes and the closing zero take up the whole width. They are the other
    // year elements, the four era marks and DL.
    const std::vector<uint16_t> want = {47, 49, 50, 51, 38, 39, 1, 2, 3, 4, 53, 0};
    EXPECT_EQ(std::vector<uint16_t>(syyyy, syyyy + DFM_CONFLICT_WIDTH), want);
    const uint16_t* dd = dfm_conflict_row(DFM_DD);
    ASSERT_NE(dd, nullptr);
    // A zero in the first place means that the element conflicts with nothing, which differs from
    // the null returned for a code out of range.
    EXPECT_EQ(dd[0], 0);
    /* Elements a parse model cannot hold list themselves. */
    for (uint16_t c : {5, 6, 24, 25, 26, 27, 28, 37, 42, 43, 45, 46, 63, 70})
        EXPECT_EQ(dfm_conflict_row(c)[0], c) << c;
    // The three case forms of JSP are listed together, so a second one conflicts however it is
    // spelled. The fourth entry is the zero that ends the list.
    const uint16_t* jsp = dfm_conflict_row(DFM_JSP_INITIAL);
    EXPECT_EQ(std::vector<uint16_t>(jsp, jsp + 4), (std::vector<uint16_t>{75, 76, 77, 0}));
    /* Every row names only real codes and ends in a zero. */
    for (uint16_t c = 1; c <= DFM_ELEM_MAX; ++c) {
        const uint16_t* r = dfm_conflict_row(c);
        EXPECT_EQ(r[DFM_CONFLICT_WIDTH - 1], 0) << c;
        // Reading stops at the first zero, so what follows it in a short row is not examined. The
        // last slot is checked separately because a scan without a bound relies on it.
        for (int32_t i = 0; i < DFM_CONFLICT_WIDTH && r[i] != 0; ++i)
            EXPECT_LE(r[i], DFM_ELEM_MAX) << c;
    }
}

}  // namespace
