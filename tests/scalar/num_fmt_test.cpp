/* Number format models: which texts compile and into what (kind, flag
   words, integer groups, fraction group, hexadecimal leading zeros), which
   are refused, the length limits, and the NLS parameter text. */
#include "scalar/num_fmt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "scalar/xdec.h"
#include "temp_dir.h"

namespace {

/* What a compile gives, written out so that a table can state it. */
struct Compiled {
    // The fields after rc keep these defaults when the format is refused, so tests check rc before
    // the rest.
    int32_t rc = 0;
    // By the table of valid formats: 1 for plain digits, 2 for text minimum, 3 for V, 4 for
    // hexadecimal, 5 and 6 for upper-case and lower-case Roman numerals.
    int32_t kind = 0;
    // '$' and B are recorded here wherever they stand, so "999$" and "999MIB" set no postfix bit
    // for them. S, C and L go into the word of the side they were written on.
    uint32_t prefix = 0;
    uint32_t postfix = 0;
    std::string groups;  /* integer groups in order, '|' between them */
    std::string frac;    /* fraction elements, "-" when there is no group */
    // Zeros before the first X are counted here and do not appear in groups: "0XXX" gives 1 and
    // "XXX".
    int32_t lead_zeros = 0;
    // 1 only when each X of the format is upper case. A single small x makes it 0, as in "XXx".
    int32_t x_upper = 0;
    char decimal_char = 0;
    char group_char = 0;
};

// Turns an element flag back into its format letter. A flag that should not be in a group becomes
// '?', so it shows in the compared text instead of vanishing.
char element_char(uint32_t flag)
{
    switch (flag) {
    case NUM_FMT_ZERO: return '0';
    case NUM_FMT_NINE: return '9';
    case NUM_FMT_X: return 'X';
    case NUM_FMT_COMMA: return ',';
    case NUM_FMT_G: return 'G';
    default: return '?';
    }
}

std::string group_text(const num_fmt_grp* g)
{
    std::string s;
    for (int32_t i = 0; i < g->count; ++i)
        s += element_char(g->flags[i]);
    return s;
}

// Compiles one format on a heap of its own and copies what the tests compare into plain values.
// The model lives on that heap, so nothing of it may be kept as a pointer after the free. On the
// way it checks the links of the group list, which makes each test that compiles a valid format a
// test of the list too.
Compiled compile(const std::string& format, const char* characters = nullptr)
{
    Compiled out;
    mem_heap* heap = num_fmt_heap_create();
    EXPECT_NE(heap, nullptr);
    num_fmt* model = nullptr;
    num_fmt_ctx* ctx = nullptr;
    out.rc = xdec_to_char_fmt_parse(nullptr, format.data(), static_cast<uint32_t>(format.size()),
                                    &model, &ctx, heap, characters);
    if (out.rc == 0) {
        out.kind = model->kind;
        out.prefix = model->prefix_flags;
        out.postfix = model->postfix_flags;
        int32_t n = 0;
        // Follows one step behind g, to be compared with each back link and, after the loop, with
        // the tail pointer. For a format without integer groups, such as ".99", it stays null and
        // the tail must be null as well.
        const num_fmt_grp* last = nullptr;
        for (const num_fmt_grp* g = model->int_first; g != nullptr; g = g->next) {
            if (!out.groups.empty())
                out.groups += '|';
            out.groups += group_text(g);
            EXPECT_EQ(g->prev, last) << format;
            last = g;
            ++n;
        }
        EXPECT_EQ(model->int_last, last) << format;
        EXPECT_EQ(model->n_int_groups, n) << format;
        // A point with no digits after it leaves no fraction group: "9." gives "-" here, just as
        // "9" does.
        out.frac = model->frac != nullptr ? group_text(model->frac) : "-";
        out.lead_zeros = model->lead_zero != nullptr ? model->lead_zero->count : 0;
        out.x_upper = model->x_upper;
        out.decimal_char = model->decimal_char;
        out.group_char = model->group_char;
    }
    // Freed on refusal too, since the heap is created before the parse is tried.
    num_fmt_heap_free(heap);
    return out;
}

// One format with the compiled form it must give. The group texts use the notation of Compiled.
struct Valid {
    const char* format;
    int32_t kind;
    uint32_t prefix;
    uint32_t postfix;
    const char* groups;
    const char* frac;
};

TEST(NumFmtCompile, ValidFormats)
{
    // Each separator is a group of its own, so "9,,9" makes four groups. '$' and B inside a run of
    // digits only set a flag and do not split it: "99$99" gives the single group 9999. Letter case
    // does not matter except for the first letter of RN and for X. A repeated FM is accepted and
    // sets the same bit again.
    const Valid cases[] = {
        {"9", 1, 0, 0, "9", "-"},
        {"999", 1, 0, 0, "999", "-"},
        {"9,999.99", 1, 0, 0, "9|,|999", "99"},
        {"9G999D99", 1, 0, 0, "9|G|999", "99"},
        {"9,,9", 1, 0, 0, "9|,|,|9", "-"},
        {"99,", 1, 0, 0, "99|,", "-"},
        {".99", 1, 0, 0, "", "99"},
        {"9.", 1, 0, 0, "9", "-"},
        {"0990.9", 1, 0, 0, "0990", "9"},
        {"9V99", 3, 0, 0, "9", "99"},
        {"V9", 3, 0, 0, "", "9"},
        {"9,9V9", 3, 0, 0, "9|,|9", "9"},
        {"9EEEE", 1, 0, NUM_FMT_EEEE, "9", "-"},
        {"9.99EEEE", 1, 0, NUM_FMT_EEEE, "9", "99"},
        {"9.99EEEES", 1, 0, NUM_FMT_EEEE | NUM_FMT_S, "9", "99"},
        {"9.99eeee", 1, 0, NUM_FMT_EEEE, "9", "99"},
        {"S9999", 1, NUM_FMT_S, 0, "9999", "-"},
        {"9999S", 1, 0, NUM_FMT_S, "9999", "-"},
        {"999MI", 1, 0, NUM_FMT_MI, "999", "-"},
        {"999pr", 1, 0, NUM_FMT_PR, "999", "-"},
        {"FM9.99", 1, NUM_FMT_FM, 0, "9", "99"},
        {"fm999", 1, NUM_FMT_FM, 0, "999", "-"},
        {"FMFM9", 1, NUM_FMT_FM, 0, "9", "-"},
        {"$9,999.99", 1, NUM_FMT_DOLLAR, 0, "9|,|999", "99"},
        {"99$99", 1, NUM_FMT_DOLLAR, 0, "9999", "-"},
        {"999$", 1, NUM_FMT_DOLLAR, 0, "999", "-"},
        {"B999", 1, NUM_FMT_B, 0, "999", "-"},
        {"FMB999", 1, NUM_FMT_FM | NUM_FMT_B, 0, "999", "-"},
        {"9B9", 1, NUM_FMT_B, 0, "99", "-"},
        {"999B", 1, NUM_FMT_B, 0, "999", "-"},
        {"C999", 1, NUM_FMT_C, 0, "999", "-"},
        {"L999", 1, NUM_FMT_L, 0, "999", "-"},
        {"999C", 1, 0, NUM_FMT_C, "999", "-"},
        {"999L", 1, 0, NUM_FMT_L, "999", "-"},
        {"9.9LEEEE", 1, 0, NUM_FMT_L | NUM_FMT_EEEE, "9", "9"},
        {"S$999", 1, NUM_FMT_S | NUM_FMT_DOLLAR, 0, "999", "-"},
        {"999MIB", 1, NUM_FMT_B, NUM_FMT_MI, "999", "-"},
        {"B999MI", 1, NUM_FMT_B, NUM_FMT_MI, "999", "-"},
        {"$999MI", 1, NUM_FMT_DOLLAR, NUM_FMT_MI, "999", "-"},
        {"TM9", 2, NUM_FMT_TM9, 0, "", "-"},
        {"tm9", 2, NUM_FMT_TM9, 0, "", "-"},
        {"TME", 2, NUM_FMT_TME, 0, "", "-"},
        {"FMTM9", 2, NUM_FMT_FM | NUM_FMT_TM9, 0, "", "-"},
        {"STM9", 2, NUM_FMT_S | NUM_FMT_TM9, 0, "", "-"},
        {"RN", 5, NUM_FMT_RN_UPPER, 0, "", "-"},
        {"Rn", 5, NUM_FMT_RN_UPPER, 0, "", "-"},
        {"rn", 6, NUM_FMT_RN_LOWER, 0, "", "-"},
        {"FMRN", 5, NUM_FMT_FM | NUM_FMT_RN_UPPER, 0, "", "-"},
        {"SRN", 5, NUM_FMT_S | NUM_FMT_RN_UPPER, 0, "", "-"},
        {"0XXX", 4, 0, 0, "XXX", "-"},
        {"xxXX", 4, 0, 0, "XXXX", "-"},
        {"XX", 4, 0, 0, "XX", "-"},
        {"$0XX", 4, NUM_FMT_DOLLAR, 0, "XX", "-"},
        {"FMXX", 4, NUM_FMT_FM, 0, "XX", "-"},
        {"FMS0X", 4, NUM_FMT_FM | NUM_FMT_S, 0, "X", "-"},
    };
    for (const Valid& v : cases) {
        const Compiled c = compile(v.format);
        // This ASSERT stands in the test body, so the first valid format that is refused ends the
        // test; wrong fields below are only reported.
        ASSERT_EQ(c.rc, 0) << v.format;
        EXPECT_EQ(c.kind, v.kind) << v.format;
        EXPECT_EQ(c.prefix, v.prefix) << v.format;
        EXPECT_EQ(c.postfix, v.postfix) << v.format;
        EXPECT_EQ(c.groups, v.groups) << v.format;
        EXPECT_EQ(c.frac, v.frac) << v.format;
    }
}

TEST(NumFmtCompile, HexadecimalDetails)
{
    struct Case {
        const char* format;
        int32_t lead_zeros;
        int32_t upper;
    } cases[] = {
        {"0XXX", 1, 1}, {"00xX", 2, 0}, {"xxXX", 0, 0}, {"XXx", 0, 0}, {"Xx", 0, 0},
        {"XX", 0, 1},   {"x", 0, 0},    {"$0XX", 1, 1},
    };
    for (const Case& c : cases) {
        const Compiled r = compile(c.format);
        ASSERT_EQ(r.rc, 0) << c.format;
        EXPECT_EQ(r.lead_zeros, c.lead_zeros) << c.format;
        EXPECT_EQ(r.x_upper, c.upper) << c.format;
    }
}

TEST(NumFmtCompile, RefusedFormats)
{
    // Several rows are near neighbours of valid formats and mark the exact border. "9.99SEEEE"
    // fails where "9.99EEEES" compiles, because the sign must follow the exponent. "9.9EEEEL"
    // fails where "9.9LEEEE" compiles, because the currency must come before it. "$XX" and "SXX"
    // fail where "$0XX" and "FMS0X" compile: these prefixes need a leading zero before the first
    // X, while FM does not.
    const char* cases[] = {
        /* no body */
        "", "FM", "$", "S", "B", "L", "C", "FM$",
        /* postfix element first, postfix order */
        "EEEE9", "MI9", "PR9", "9.99SEEEE", "9EEEEEEEE", "9MIPR", "9999MIS", "9PRS",
        /* sign twice */
        "S9999S", "S999MI", "S999PR",
        /* Roman numerals and text minimum must end the format */
        "RN9", "$RN", "BRN", "RNS", "TM99", "TM9S", "TMEFM", "LTM9", "BTM9", "9TM9",
        /* prefix-only element in the body or the postfix */
        "9FM", "99RN", "9MIFM",
        /* hexadecimal */
        "9XX", "X9", "XX.X", "XXMI", "$XX", "SXX", "BXX", "X0", "XV", "X,X", "9,X",
        "XXS", "XX$", "0X9",
        /* separators and decimal marks */
        "9,999D99", "9G999.99", "9.9.9", "9D9D9", "9.9V9", "9V9V9", "9V9.9", "9V9,9",
        ",9", "G9", "9.9,9", "9D9G9", "9,9G9", "9G9,9",
        /* currency and dollar twice, or in both places */
        "$99$", "$$99", "$C99", "L$99", "CL99", "$999C", "C999L", "L999$", "9EEEEL$",
        "9EEEE$", "9.9EEEEL", "9MI$", "9SL", "B9B", "BB9", "9EEEEB",
        /* FM after a money element or another prefix element */
        "$FM9", "BFM9", "CFM9",
        /* incomplete or unknown tokens */
        "9E", "9EE", "9EEE", "9T", "TM", "F9", "9M", "9P", "R", "9A", "9 9", "9'", "FX99",
        "'9'", "9-",
    };
    for (const char* f : cases) {
        // An EXPECT, so that one format wrongly accepted does not hide the others.
        EXPECT_EQ(compile(f).rc, -6129) << "'" << f << "'";
    }
}

TEST(NumFmtCompile, EveryCombinationCheckSeesTheWholeFlagWord)
{
    /* Each row of the combination tables, checked directly: the element,
       the flags that must refuse it, and one flag that must not. */
    struct Row {
        // The element that has just been read; the other two fields are flags that were already
        // set when it arrives.
        uint32_t element;
        uint32_t refused;
        // May hold several flags. They are passed together in a single call, so one of them
        // wrongly refused is enough to fail the row.
        uint32_t allowed;
    };
    // The rules depend on order, so the table is not symmetric. '$' may follow S, but S may not
    // follow '$': "S$999" is valid and the reverse is not. FM likewise may come before '$', B, C
    // or L but not after them.
    const Row prefix[] = {
        {NUM_FMT_DOLLAR, NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L,
         NUM_FMT_B | NUM_FMT_S | NUM_FMT_FM},
        {NUM_FMT_B, NUM_FMT_B, NUM_FMT_DOLLAR | NUM_FMT_S | NUM_FMT_FM | NUM_FMT_C | NUM_FMT_L},
        {NUM_FMT_S, NUM_FMT_DOLLAR | NUM_FMT_B | NUM_FMT_S | NUM_FMT_C | NUM_FMT_L, NUM_FMT_FM},
        {NUM_FMT_TM9, NUM_FMT_DOLLAR | NUM_FMT_B | NUM_FMT_C | NUM_FMT_L, NUM_FMT_FM | NUM_FMT_S},
        {NUM_FMT_TME, NUM_FMT_DOLLAR | NUM_FMT_B | NUM_FMT_C | NUM_FMT_L, NUM_FMT_FM | NUM_FMT_S},
        {NUM_FMT_FM, NUM_FMT_DOLLAR | NUM_FMT_B | NUM_FMT_TM9 | NUM_FMT_TME | NUM_FMT_C | NUM_FMT_L,
         NUM_FMT_FM | NUM_FMT_S},
        {NUM_FMT_C, NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L, NUM_FMT_B | NUM_FMT_S | NUM_FMT_FM},
        {NUM_FMT_L, NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L, NUM_FMT_B | NUM_FMT_S | NUM_FMT_FM},
    };
    // An element after the body is checked against the prefix word first. Money elements exclude
    // each other across the body, and a leading S excludes the three trailing signs, which is what
    // refuses "S999MI". EEEE is refused by no prefix flag.
    const Row postfix_prefix[] = {
        {NUM_FMT_EEEE, 0, 0x1FFFFFu},
        {NUM_FMT_L, NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L, NUM_FMT_S | NUM_FMT_B | NUM_FMT_FM},
        {NUM_FMT_C, NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L, NUM_FMT_S | NUM_FMT_B | NUM_FMT_FM},
        {NUM_FMT_DOLLAR, NUM_FMT_DOLLAR | NUM_FMT_C | NUM_FMT_L, NUM_FMT_S | NUM_FMT_B},
        {NUM_FMT_S, NUM_FMT_S, NUM_FMT_DOLLAR | NUM_FMT_B | NUM_FMT_C | NUM_FMT_L | NUM_FMT_FM},
        {NUM_FMT_MI, NUM_FMT_S, NUM_FMT_DOLLAR | NUM_FMT_B | NUM_FMT_C | NUM_FMT_L | NUM_FMT_FM},
        {NUM_FMT_PR, NUM_FMT_S, NUM_FMT_DOLLAR | NUM_FMT_B | NUM_FMT_C | NUM_FMT_L | NUM_FMT_FM},
        {NUM_FMT_B, NUM_FMT_B, NUM_FMT_DOLLAR | NUM_FMT_S | NUM_FMT_C | NUM_FMT_L | NUM_FMT_FM},
    };
    // The three trailing signs exclude one another, whichever comes first.
    constexpr uint32_t kSigns = NUM_FMT_S | NUM_FMT_MI | NUM_FMT_PR;
    // The second check is against what already stands after the body. C and L are refused once
    // EEEE is set, yet EEEE is allowed after them, and this fixes their order. Their allowed word
    // is 0: they pass when the postfix is still empty. B is stopped by EEEE alone.
    const Row postfix_postfix[] = {
        {NUM_FMT_EEEE, kSigns | NUM_FMT_EEEE, NUM_FMT_C | NUM_FMT_L},
        {NUM_FMT_S, kSigns, NUM_FMT_EEEE | NUM_FMT_C | NUM_FMT_L},
        {NUM_FMT_MI, kSigns, NUM_FMT_EEEE | NUM_FMT_C | NUM_FMT_L},
        {NUM_FMT_PR, kSigns, NUM_FMT_EEEE | NUM_FMT_C | NUM_FMT_L},
        {NUM_FMT_C, kSigns | NUM_FMT_DOLLAR | NUM_FMT_EEEE | NUM_FMT_C | NUM_FMT_L, 0},
        {NUM_FMT_L, kSigns | NUM_FMT_DOLLAR | NUM_FMT_EEEE | NUM_FMT_C | NUM_FMT_L, 0},
        {NUM_FMT_DOLLAR, kSigns | NUM_FMT_DOLLAR | NUM_FMT_EEEE | NUM_FMT_C | NUM_FMT_L, 0},
        {NUM_FMT_B, NUM_FMT_EEEE, kSigns | NUM_FMT_C | NUM_FMT_L},
    };
    // The three checks take the element and the flags already seen and return a code, so one loop
    // can drive them through a pointer.
    struct Table {
        const char* name;
        int32_t (*check)(uint32_t, uint32_t);
        const Row* rows;
        size_t n;
    } tables[] = {
        {"prefix", num_to_char_prefix_fmt_restrict_check, prefix, std::size(prefix)},
        {"postfix against prefix", num_to_char_postfix_fmt_prefix_restrict_check, postfix_prefix,
         std::size(postfix_prefix)},
        {"postfix against postfix", num_to_char_postfix_fmt_postfix_restrict_check,
         postfix_postfix, std::size(postfix_postfix)},
    };
    for (const Table& t : tables) {
        for (size_t i = 0; i < t.n; ++i) {
            const Row& r = t.rows[i];
            // Tries each refused flag alone, so that a check which tests for the whole combination
            // at once would fail. A refused word of 0 gives no rounds. The test for bit != 0 ends
            // the loop if the shift runs out of the top of the word.
            for (uint32_t bit = 1; bit != 0 && bit <= r.refused; bit <<= 1) {
                if ((r.refused & bit) != 0) {
                    EXPECT_EQ(t.check(r.element, bit), -6129)
                        << t.name << ": " << std::hex << r.element << " after " << bit;
                }
            }
            EXPECT_EQ(t.check(r.element, r.allowed), 0) << t.name << ": " << std::hex << r.element;
        }
    }
    // The third thing a postfix element is checked against is the body: hexadecimal takes none,
    // which is why "XXMI" is refused.
    EXPECT_EQ(num_to_char_postfix_fmt_body_restrict_check(NUM_FMT_KIND_X), -6129);
    EXPECT_EQ(num_to_char_postfix_fmt_body_restrict_check(NUM_FMT_KIND_COMMON), 0);
}

TEST(NumFmtCompile, ElementLookup)
{
    struct Case {
        const char* token;
        uint32_t flag;
        // In these rows 1 marks elements that stand only before the body, 2 those of the body, 4
        // those only after it, and 5, which is 1 + 4, those allowed on both sides. 0 goes with an
        // unknown token.
        int32_t cls;
    } cases[] = {
        {"0", NUM_FMT_ZERO, 2}, {"x", NUM_FMT_X, 2},        {"v", NUM_FMT_V, 2},
        {"g", NUM_FMT_G, 2},    {"Fm", NUM_FMT_FM, 1},      {"$", NUM_FMT_DOLLAR, 5},
        {"b", NUM_FMT_B, 5},    {"s", NUM_FMT_S, 5},        {"tM9", NUM_FMT_TM9, 1},
        {"tme", NUM_FMT_TME, 1}, {"EeEe", NUM_FMT_EEEE, 4}, {"mi", NUM_FMT_MI, 4},
        {"Pr", NUM_FMT_PR, 4},  {"RN", NUM_FMT_RN_UPPER, 1}, {"Rn", NUM_FMT_RN_UPPER, 1},
        {"rN", NUM_FMT_RN_LOWER, 1}, {"c", NUM_FMT_C, 5},    {"l", NUM_FMT_L, 5},
        {"TM", 0, 0},           {"EEE", 0, 0},              {"E", 0, 0},
        {"1", 0, 0},            {"EEEEE", 0, 0},            {"TM8", 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at a value that no row expects. An unknown token must therefore be
        // answered by writing 0 to each, not by leaving them alone.
        uint32_t flag = 99;
        int32_t cls = 99;
        fun_get_fmt_element_flag(c.token, static_cast<int32_t>(std::strlen(c.token)), &flag, &cls);
        EXPECT_EQ(flag, c.flag) << c.token;
        EXPECT_EQ(cls, c.cls) << c.token;
    }
}

TEST(NumFmtCompile, LengthLimitAndCharacters)
{
    // The longest format allowed. It must come back whole, as one group of 75 elements.
    const std::string longest(75, '9');
    const Compiled ok = compile(longest);
    ASSERT_EQ(ok.rc, 0);
    EXPECT_EQ(ok.groups, longest);
    /* 76 characters are refused before anything is copied: the text need
       not even be readable past its 75th byte. */
    const std::string too_long(76, '9');
    EXPECT_EQ(compile(too_long).rc, -6129);

    /* The longest run of separator groups still fits. */
    std::string seps = "9";
    while (seps.size() < 75)
        seps += ",";
    EXPECT_EQ(compile(seps).rc, 0);

    /* The two characters set decimal and group; ',' and '.' in the format
       put back their own, 'G' and 'D' keep the given ones. */
    const Compiled gd = compile("9G9D9", ",.");
    EXPECT_EQ(gd.decimal_char, ',');
    EXPECT_EQ(gd.group_char, '.');
    // The given ';' and ':' are both replaced, because the format spells out its own marks.
    const Compiled literal = compile("9,9.9", ";:");
    EXPECT_EQ(literal.decimal_char, '.');
    EXPECT_EQ(literal.group_char, ',');
    // The first byte is NUL, so the argument counts as no characters at all and the defaults stay.
    const Compiled empty = compile("9G9D9", "\0x");
    EXPECT_EQ(empty.decimal_char, '.');
    EXPECT_EQ(empty.group_char, ',');
}

/* A session context with an error stack and the catalogue loaded. */
class NumFmtErrStack : public ::testing::Test {
protected:
    // The environment has to be set before SetUp loads the catalogue, so the guards are members
    // built in the initialiser list. The stack is then attached to the session, which is how a
    // parse that gets this session can record its refusals.
    NumFmtErrStack() : lang_("LANG", "en_US.UTF-8"), svc_("ZI_VIR_PATH", dir_.path().c_str())
    {
        stk_ = std::make_unique<zqerr_stk>();
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
    }
    // Kept out of the constructor because an ASSERT returns, which googletest allows only in a
    // function returning void.
    void SetUp() override { ASSERT_EQ(zqerr_sys_init(1, 1), 0); }
    // The destructor body runs before the members are destroyed, so the shutdown still sees the
    // directory and both variables.
    ~NumFmtErrStack() override { zqerr_sys_deinit(); }

    // Must be declared before svc_. Members are initialised in the order of declaration, and svc_
    // takes its value from this path.
    ziz_test::TempDir dir_;
    ziz_test::ScopedEnv lang_;
    ziz_test::ScopedEnv svc_;
    std::unique_ptr<zqerr_stk> stk_;
    zqerr_sess sess_{};
};

TEST_F(NumFmtErrStack, RefusalsArePushedUnderTheirNames)
{
    mem_heap* heap = num_fmt_heap_create();
    num_fmt* model = nullptr;
    num_fmt_ctx* ctx = nullptr;
    EXPECT_EQ(xdec_to_char_fmt_parse(&sess_, "9X", 2, &model, &ctx, heap, nullptr), -6129);
    // The refusal must be recorded once. The outer parse calls for one entry under its own name,
    // with no second one from a deeper level. The ASSERT also protects the read of entries[0].
    ASSERT_EQ(stk_->count, 1);
    EXPECT_EQ(stk_->entries[0].code, -6129);
    EXPECT_STREQ(stk_->entries[0].func, "xdec_to_char_fmt_parse");
    EXPECT_STREQ(stk_->entries[0].text, "Invalid number format");

    // Builds the two records by hand and calls the string parser directly, with text and length
    // set as that parser expects to find them. The second entry must then carry the inner
    // function's name.
    num_fmt_ctx* again = num_to_char_fmt_ctx_create(heap);
    num_fmt* fresh = num_to_char_fmt_create(heap);
    std::memcpy(again->text, "EEEE9", 5);
    again->length = 5;
    EXPECT_EQ(num_to_char_fmt_str_parse(&sess_, again, fresh), -6129);
    ASSERT_EQ(stk_->count, 2);
    EXPECT_STREQ(stk_->entries[1].func, "num_to_char_fmt_str_parse");
    num_fmt_heap_free(heap);
}

TEST(NumFmtCompile, GroupsBeyondTheHeapAnswerOutOfMemory)
{
    /* A heap that may not grow holds the records and some groups of
       '9,9,9,...', not all 38 of them. */
    std::string many = "9";
    // Adds pairs while they still fit. From one digit, 37 pairs give 75 characters: 38 digits and
    // 37 commas, each of which becomes a group.
    while (many.size() + 2 <= NUM_FMT_MAX_LEN)
        many += ",9";
    mem_heap* heap = num_fmt_heap_create();
    ASSERT_NE(heap, nullptr);
    // Set between creating the heap and parsing, so that the heap itself can be made and only the
    // later allocations run out of room.
    heap->no_growth = 1;
    num_fmt* model = nullptr;
    num_fmt_ctx* ctx = nullptr;
    EXPECT_EQ(xdec_to_char_fmt_parse(nullptr, many.data(), static_cast<uint32_t>(many.size()),
                                     &model, &ctx, heap, nullptr),
              -503);
    num_fmt_heap_free(heap);
    /* With room to grow the same format compiles. */
    const Compiled c = compile(many);
    EXPECT_EQ(c.rc, 0);
    // One '|' stands between neighbouring groups, so separators plus one is the number of groups.
    // It must equal the number of characters.
    EXPECT_EQ(static_cast<int32_t>(std::count(c.groups.begin(), c.groups.end(), '|')) + 1,
              static_cast<int32_t>(many.size()));
}

TEST(NumFmtCompile, FreshRecords)
{
    char saved[sizeof local_currency];
    std::memcpy(saved, local_currency, sizeof saved);
    // Two bytes and their NUL. This has to happen before the model is created, because the record
    // takes the symbol at that moment.
    std::memcpy(local_currency, "\xA3\xA4", 3);
    mem_heap* heap = num_fmt_heap_create();
    const num_fmt* m = num_to_char_fmt_create(heap);
    const num_fmt_ctx* c = num_to_char_fmt_ctx_create(heap);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(c, nullptr);
    // No body has been read yet. The kinds that the parser assigns to valid formats start at 1, so
    // -1 cannot be taken for one of them.
    EXPECT_EQ(m->kind, -1);
    EXPECT_EQ(m->group_char, ',');
    EXPECT_EQ(m->decimal_char, '.');
    EXPECT_STREQ(m->l_currency, "\xA3\xA4");
    EXPECT_STREQ(m->iso_currency, "CNY");
    EXPECT_EQ(c->state, NUM_FMT_STATE_START);
    // The context remembers its heap, and later allocations during the parse can use it.
    EXPECT_EQ(c->heap, heap);
    num_fmt_heap_free(heap);
    std::memcpy(local_currency, saved, sizeof saved);
}

/* The NLS text read into a fresh model. */
struct Nls {
    int32_t rc;
    char decimal_char;
    char group_char;
    std::string local;
    std::string iso;
};

// Reads the text into a new model and copies the four settings out before the heap goes. With
// printing set to 1 the rules of TO_CHAR apply; with 0 the stricter ones for reading numbers
// apply. The settings are returned after a refusal too, but the tests look at them only when rc is
// 0.
Nls read_nls(const std::string& text, int32_t printing)
{
    mem_heap* heap = num_fmt_heap_create();
    num_fmt* m = num_to_char_fmt_create(heap);
    Nls out{};
    const auto n = static_cast<uint32_t>(text.size());
    out.rc = num_to_char_nls_str_parse(text.data(), n, m, printing);
    out.decimal_char = m->decimal_char;
    out.group_char = m->group_char;
    out.local = m->l_currency;
    out.iso = m->iso_currency;
    num_fmt_heap_free(heap);
    return out;
}

TEST(NumFmtNls, AcceptedTexts)
{
    // Names match in any letter case, and blanks may stand around '='. From a longer characters
    // value the first two count, so ",.xyz" works like ",.". A doubled quote inside quotes stands
    // for one. A currency is cut to ten bytes: ABCDEFGHIJKLMN keeps its first ten letters.
    struct Case {
        const char* text;
        int32_t printing;
        char decimal_char;
        char group_char;
        const char* local;
        const char* iso;
    } cases[] = {
        {"", 1, '.', ',', "", "CNY"},
        {"   \t\r\n", 1, '.', ',', "", "CNY"},
        {"NLS_NUMERIC_CHARACTERS=',.' NLS_CURRENCY=ab", 0, ',', '.', "ab", "CNY"},
        {"nls_numeric_characters = ',.'", 1, ',', '.', "", "CNY"},
        {"NLS_NUMERIC_CHARACTERS=,.", 1, ',', '.', "", "CNY"},
        {"NLS_NUMERIC_CHARACTERS=',.xyz'", 0, ',', '.', "", "CNY"},
        {"NLS_ISO_CURRENCY=america", 1, '.', ',', "", "USD"},
        {"NLS_ISO_CURRENCY='UNITED KINGDOM'", 1, '.', ',', "", "GBP"},
        {"NLS_ISO_CURRENCY=Spain", 1, '.', ',', "", "EUR"},
        {"NLS_CURRENCY='it''s'", 1, '.', ',', "it's", "CNY"},
        {"NLS_CURRENCY=ABCDEFGHIJKLMN", 1, '.', ',', "ABCDEFGHIJ", "CNY"},
        /* printing allows what reading refuses */
        {"NLS_NUMERIC_CHARACTERS='+-'", 1, '+', '-', "", "CNY"},
        {"NLS_CURRENCY=E", 1, '.', ',', "E", "CNY"},
        {"NLS_CURRENCY=a1", 1, '.', ',', "a1", "CNY"},
        /* a last pair with an empty name is ignored */
        {"NLS_CURRENCY=x  = y  ", 1, '.', ',', "x", "CNY"},
        {"  = y", 1, '.', ',', "", "CNY"},
    };
    for (const Case& c : cases) {
        const Nls r = read_nls(c.text, c.printing);
        ASSERT_EQ(r.rc, 0) << c.text;
        EXPECT_EQ(r.decimal_char, c.decimal_char) << c.text;
        EXPECT_EQ(r.group_char, c.group_char) << c.text;
        EXPECT_EQ(r.local, c.local) << c.text;
        EXPECT_EQ(r.iso, c.iso) << c.text;
    }
}

TEST(NumFmtNls, RefusedTexts)
{
    // Signs, digits and E are refused as marks or currency only with printing 0, since they could
    // be confused with parts of a number being read. Equal marks, repeated names and an unclosed
    // quote are refused for printing as well. A pair without a name is ignored only at the end: in
    // "NLS_CURRENCY=x = y z" more text follows, and the whole is refused.
    struct Case {
        const char* text;
        int32_t printing;
    } cases[] = {
        {"=x", 1},
        {"NLS_CURRENCY", 1},
        {"NLS_CURRENCY=a NLS_CURRENCY=b", 1},
        {"NLS_NUMERIC_CHARACTERS=',.' nls_numeric_characters=',.'", 1},
        {"NLS_ISO_CURRENCY=CHINA NLS_ISO_CURRENCY=JAPAN", 1},
        {"NLS_ISO_CURRENCY=MARS", 1},
        {"NLS_ISO_CURRENCY=", 1},
        {"NLS_CURRENCY=", 1},
        {"NLS_CURRENCY=''", 1},
        {"NLS_CURRENCY='ab", 1},
        {"NLS_CURRENCY=a'b", 1},
        {"NLS_NUMERIC_CHARACTERS=','", 1},
        {"NLS_NUMERIC_CHARACTERS=',,'", 1},
        {"NLS_NUMERIC_CHARACTERS='+-'", 0},
        {"NLS_NUMERIC_CHARACTERS='E,'", 0},
        {"NLS_NUMERIC_CHARACTERS='1,'", 0},
        {"NLS_CURRENCY=e", 0},
        {"NLS_CURRENCY=a1", 0},
        {"NLS_CURRENCY='<'", 0},
        {"NLS_DATE_LANGUAGE=AMERICAN", 1},
        {"NLS_CURRENCY=x = y z", 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG=1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_nls(c.text, c.printing).rc, -4038) << c.text;
    }
}

TEST(NumFmtNls, DateTimeToCharText)
{
    // This parser has rules of its own. It knows NLS_DATE_LANGUAGE, which the number parser
    // refuses, and it refuses NLS_CURRENCY. A repeated name, an error for numbers, simply replaces
    // the earlier value. Language 1 is English and 0 is simplified Chinese.
    struct Case {
        const char* text;
        int32_t rc, language;
        char decimal;
    } cases[] = {
        {"", 0, 7, '?'},
        {"NLS_DATE_LANGUAGE=AMERICAN", 0, 1, '?'},
        {"nls_date_language=english", 0, 1, '?'},
        {"NLS_DATE_LANGUAGE='simplified chinese'", 0, 0, '?'},
        {"NLS_NUMERIC_CHARACTERS=',.'", 0, 7, ','},
        // A name may repeat: the last one counts.
        {"NLS_DATE_LANGUAGE=ENGLISH NLS_DATE_LANGUAGE='SIMPLIFIED CHINESE'", 0, 0, '?'},
        {"NLS_NUMERIC_CHARACTERS=',.' NLS_NUMERIC_CHARACTERS='.,'", 0, 7, '.'},
        // Unknown names are refused, whether or not they fit the name room.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF=1", -4038, 7, '?'},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG=1", -4038, 7, '?'},
        {"NLS_DATE_LANGUAGE=GERMAN", -4038, 7, '?'},
        {"NLS_CURRENCY=x", -4038, 7, '?'},
        {"NLS_NUMERIC_CHARACTERS=','", -4038, 7, '?'},
        // A refusal anywhere leaves both outputs as they were.
        {"NLS_DATE_LANGUAGE=ENGLISH NLS_NUMERIC_CHARACTERS=',,'", -4038, 7, '?'},
    };
    for (const Case& c : cases) {
        // 7 and '?' are not among the answers of the parser, so finding them afterwards proves the
        // output was not written. That matters most for the last row, where a valid language comes
        // before the refused characters.
        int32_t language = 7;
        char decimal = '?';
        EXPECT_EQ(to_char_nls_parse(c.text, static_cast<uint32_t>(std::strlen(c.text)), 1,
                                    &language, &decimal),
                  c.rc)
            << c.text;
        EXPECT_EQ(language, c.language) << c.text;
        EXPECT_EQ(decimal, c.decimal) << c.text;
    }
}

TEST(NumFmtNls, LengthLimits)
{
    /* 128 characters are read, 129 are refused before any is looked at. */
    const std::string head = "NLS_NUMERIC_CHARACTERS='";
    // The head has 24 characters and the closing quote is one, so 103 are left for the value and
    // the text is exactly 128 long.
    std::string at_limit = head + std::string(128 - head.size() - 1, ',') + "'";
    // Makes the second mark differ from the first. Otherwise the refusal could come from equal
    // marks and say nothing about the length of the value.
    at_limit[head.size() + 1] = '.';
    ASSERT_EQ(at_limit.size(), 128u);
    EXPECT_EQ(read_nls(at_limit, 1).rc, -4038);  /* 103 characters: over 75 */
    // 14 characters of name and opening quote, 113 letters and a closing quote make 128. Unlike
    // the characters value above, a long currency is accepted and cut to ten bytes.
    std::string value = "NLS_CURRENCY='" + std::string(113, 'a') + "'";
    ASSERT_EQ(value.size(), 128u);
    const Nls ok = read_nls(value, 1);
    EXPECT_EQ(ok.rc, 0);
    EXPECT_EQ(ok.local, std::string(10, 'a'));
    // The added blank would change nothing in the meaning, so the refusal comes from the 129th
    // character.
    EXPECT_EQ(read_nls(value + " ", 1).rc, -4038);
    /* A name of 31 characters is read (and unknown), 32 are too long. */
    uint32_t pos = 0;
    // Room for 31 characters and the NUL.
    char name[32];
    const std::string n31 = std::string(31, 'N') + "=1";
    EXPECT_EQ(nls_get_name_tok(n31.data(), static_cast<uint32_t>(n31.size()), &pos, name, 32), 0);
    EXPECT_EQ(std::string(name), std::string(31, 'N'));
    // The reader moves pos forward, so a second text has to start from 0 again.
    pos = 0;
    const std::string n32 = std::string(32, 'N') + "=1";
    EXPECT_EQ(nls_get_name_tok(n32.data(), static_cast<uint32_t>(n32.size()), &pos, name, 32),
              -4038);
}

TEST(NumFmtNls, Tokens)
{
    struct NameCase {
        const char* text;
        int32_t rc;
        const char* name;
        // The offset where the next read begins, just after the '='. In "  NAME  = v" the sign is
        // at offset 8, so 9 is expected.
        uint32_t pos;
    } names[] = {
        {"  NAME  = v", 0, "NAME", 9},
        {"NAME=v", 0, "NAME", 5},
        {"  = v", 0, "", 3},
        {"NAME v", -4038, "", 0},
        {"=v", -4038, "", 0},
        {" \t\r\n", 1, "", 4},
    };
    for (const NameCase& c : names) {
        char name[32];
        uint32_t pos = 0;
        const auto n = static_cast<uint32_t>(std::strlen(c.text));
        EXPECT_EQ(nls_get_name_tok(c.text, n, &pos, name, sizeof name), c.rc) << c.text;
        // Name and position are compared only on success; for the other rows the return code is
        // the whole expectation.
        if (c.rc == 0) {
            EXPECT_STREQ(name, c.name) << c.text;
            EXPECT_EQ(pos, c.pos) << c.text;
        }
    }
    struct ValueCase {
        const char* text;
        int32_t rc;
        const char* value;
        // After a value the blanks behind it are skipped too. In "  'a''b'  X" the closing quote
        // is at offset 7 and the position moves on to 10, where X stands.
        uint32_t pos;
    } values[] = {
        {"  'a''b'  X", 0, "a'b", 10},
        {"'it''s'", 0, "it's", 7},
        {"''''", 0, "'", 4},
        {"abc def", 0, "abc", 4},
        {"'a b' c", 0, "a b", 6},
        {"", 0, "", 0},
        {"'abc", -4038, "", 0},
        {"'abc''", -4038, "", 0},
        {"ab'c", -4038, "", 0},
    };
    for (const ValueCase& c : values) {
        char value[129];
        uint32_t pos = 0;
        // Starts at a length no row has, so a reader that forgot to set it would be noticed.
        uint32_t length = 99;
        const auto n = static_cast<uint32_t>(std::strlen(c.text));
        EXPECT_EQ(nls_get_val_tok(c.text, n, &pos, value, sizeof value, &length), c.rc) << c.text;
        if (c.rc == 0) {
            // Built from the returned length and not from the NUL, which checks that the length
            // counts the value after its quotes are removed.
            EXPECT_EQ(std::string(value, length), c.value) << c.text;
            EXPECT_EQ(pos, c.pos) << c.text;
        }
    }
    /* 128 characters fit a limit of 129, 129 do not, quoted or not. */
    for (size_t n : {size_t{128}, size_t{129}}) {
        // The surrounding quotes do not count towards the limit: 128 characters in quotes make a
        // text of 130 and still fit.
        for (const std::string& v : {std::string(n, 'v'), "'" + std::string(n, 'v') + "'"}) {
            char value[129];
            uint32_t pos = 0;
            uint32_t length = 0;
            const int32_t rc = nls_get_val_tok(v.data(), static_cast<uint32_t>(v.size()), &pos,
                                               value, sizeof value, &length);
            EXPECT_EQ(rc, n == 128 ? 0 : -4038) << v;
            if (rc == 0) {
                EXPECT_EQ(length, 128u);
            }
        }
    }
}

TEST(NumFmtNls, TerritoryTable)
{
    // The mixed-case rows show that lookup ignores letter case, and the name with a space shows
    // that a territory may have two words.
    const char* rows[][2] = {
        {"CHINA", "CNY"}, {"TAIWAN", "TWD"},  {"AMERICA", "USD"}, {"united kingdom", "GBP"},
        {"CANADA", "CAD"}, {"FRANCE", "EUR"}, {"GERMANY", "EUR"}, {"ITALY", "EUR"},
        {"PORTUGAL", "EUR"}, {"SPAIN", "EUR"}, {"JAPAN", "JPY"}, {"Korea", "KRW"},
        {"BRAZIL", "BRL"},
    };
    for (const auto& r : rows) {
        const char* code = ndec_get_currency(r[0]);
        ASSERT_NE(code, nullptr) << r[0];
        EXPECT_STREQ(code, r[1]);
    }
    // The name must match as a whole. The first word of "UNITED KINGDOM" finds nothing, and
    // neither does a name with a blank at its end, so a caller has to trim before asking. Null is
    // the answer for an unknown name.
    EXPECT_EQ(ndec_get_currency("UNITED"), nullptr);
    EXPECT_EQ(ndec_get_currency(""), nullptr);
    EXPECT_EQ(ndec_get_currency("CHINA "), nullptr);
}

}  // namespace
