/* The format compiler: golden tables of compiled models (elements, print
   and match texts with their parts, FX, FM and RR marks, fast kind) per
   function type and compatible mode, and the refusals with their codes. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datefmt/dfm_model.h"
#include "datefmt/dfm_names.h"
#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"
#include "scalar/mb_string.h"

namespace {

/* Keeps the process-wide settings the compiler reads and puts them back. */
class DfmModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = global_calc_var;
        heap_ = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr, __FILE__,
                                    __LINE__, 0);
        ASSERT_NE(heap_, nullptr);
    }
    void TearDown() override
    {
        mem_heap_free(nullptr, heap_);
        global_calc_var = saved_;
        zq_init_mb_char_fun_ex();
    }

    int32_t compile(const std::string& text, uint16_t fun_type, int32_t mode, dfm** out,
                    uint16_t msec = DFM_MSEC_UNSET, uint8_t origin = DFM_ORIGIN_CLIENT)
    {
        global_calc_var.compatible_mode = mode;
        *out = nullptr;
        return parse_date_fmt_with_len(nullptr, text.data(), static_cast<uint32_t>(text.size()),
                                       heap_, msec, '.', fun_type, origin, out);
    }

    calc_var_t saved_{};
    mem_heap* heap_ = nullptr;
};

std::string describe_split(const dfm_split& s)
{
    std::string d = "[" + std::string(s.print_text, s.print_len) + "|" +
                    std::string(s.match_text, s.match_len) + "|";
    uint8_t at = 0;
    for (uint8_t i = 0; i < s.part_count; ++i) {
        d += (s.part_kind[i] == DFM_PART_QUOTED ? "q" : "p") + std::to_string(s.part_len[i]);
        if (s.part_start[i] != at)
            d += "@" + std::to_string(s.part_start[i]);
        at = static_cast<uint8_t>(s.part_start[i] + s.part_len[i]);
    }
    if (s.literal != 0)
        d += "|L";
    return d + "]";
}

/* The model as one line: the leading separator, then each element code
   with its separator and marks (x FX, a FX after, m FM, f RR followed,
   r RR adjacent), then the fast kind. */
std::string describe(const dfm* m)
{
    std::string d = (m->fx != 0 ? "FX" : "") + describe_split(m->split);
    int32_t n = 0;
    for (const dfm_node* node = m->first; node != nullptr; node = node->next, ++n) {
        d += " " + std::to_string(node->code) + describe_split(node->split);
        if (node->fx != 0)
            d += "x";
        if (node->fx_after != 0)
            d += "a";
        if (node->fm != 0)
            d += "m";
        if (node->rr_followed != 0)
            d += "f";
        if (node->rr_adjacent != 0)
            d += "r";
    }
    EXPECT_EQ(n, m->node_count);
    return d + " #" + std::to_string(m->fast_kind);
}

struct golden {
    const char* text;
    uint16_t fun_type;
    int32_t mode;
    const char* want;
};

const golden kGolden[] = {
    {"YYYY-MM-DD", 1, 2, "[||] 47[-|-|p1] 30[-|-|p1] 9[||] #1"},
    {"YYYY-MM-DD", 0, 2, "[||] 47[-|-|p1] 30[-|-|p1] 9[||] #-1"},
    {"YYYY-MM-DD", 1, 0, "[||] 47[-|-|p1] 30[-|-|p1] 9[||] #-1"},
    {"YYYYMMDD", 1, 2, "[||] 47[||] 30[||] 9[||] #11"},
    {"YYYY-MMDD", 1, 2, "[||] 47[-|-|p1] 30[||] 9[||] #-1"},
    {"YYYY MM DD", 1, 2, "[||] 47[ | |p1] 30[ | |p1] 9[||] #-1"},
    {" YYYY-MM-DD", 4, 2, "[ | |p1] 47[-|-|p1] 30[-|-|p1] 9[||] #-1"},
    {"YYYY-MM-DD ", 1, 2, "[||] 47[-|-|p1] 30[-|-|p1] 9[ | |p1] #-1"},
    {"DD.MM.YYYY", 1, 2, "[||] 9[.|.|p1] 30[.|.|p1] 47[||] #5"},
    {"MM/DD/SYYYY", 1, 2, "[||] 30[/|/|p1] 9[/|/|p1] 48[||] #3"},
    {"SS:MI:HH24", 6, 2, "[||] 40[:|:|p1] 29[:|:|p1] 22[||] #8"},
    {"HH12:MI:SS", 6, 2, "[||] 23[:|:|p1] 29[:|:|p1] 40[||] #7"},
    {"DD.MM.YYYY HH24:MI:SS", 4, 2,
     "[||] 9[.|.|p1] 30[.|.|p1] 47[ | |p1] 22[:|:|p1] 29[:|:|p1] 40[||] #-1"},
    {"YYYY-MM-DD HH24:MI:SS.FF3", 4, 2,
     "[||] 47[-|-|p1] 30[-|-|p1] 9[ | |p1] 22[:|:|p1] 29[:|:|p1] 40[.|.|p1] 14[||] #10"},
    {"YYYY-MM-DD HH24:MI:SS.*", 4, 2,
     "[||] 47[-|-|p1] 30[-|-|p1] 9[ | |p1] 22[:|:|p1] 29[:|:|p1] 40[.|.|p1] 54[||] #10"},
    {"YYYY-MM-DD HH24:MI:SS.FF", 4, 2,
     "[||] 47[-|-|p1] 30[-|-|p1] 9[ | |p1] 22[:|:|p1] 29[:|:|p1] 40[.|.|p1] 58[||] #-1"},
    {"YYYY-MM-DD  HH24:MI:SS", 4, 2,
     "[||] 47[-|-|p1] 30[-|-|p1] 9[  |  |p2] 22[:|:|p1] 29[:|:|p1] 40[||] #9"},
    {"YYYY-MM-DD HH24-MI:SS", 4, 2,
     "[||] 47[-|-|p1] 30[-|-|p1] 9[ | |p1] 22[-|-|p1] 29[:|:|p1] 40[||] #9"},
    {"YYYY-MM DD HH24:MI:SS", 4, 2,
     "[||] 47[-|-|p1] 30[ | |p1] 9[ | |p1] 22[:|:|p1] 29[:|:|p1] 40[||] #-1"},
    {"YYYYMMDD HH24:MI:SS", 1, 2,
     "[||] 47[||] 30[||] 9[ | |p1] 22[:|:|p1] 29[:|:|p1] 40[||] #12"},
    {"YYYYMMDDHH24MISS", 1, 2, "[||] 47[||] 30[||] 9[||] 22[||] 29[||] 40[||] #-1"},
    /* Blank withholding and give-back. */
    {"YYYY - MM", 0, 0, "[||] 47[ - | - |p3] 30[||] #-1"},
    {"YYYY - MM", 1, 2, "[||] 47[ - |- |p2] 30[||] #-1"},
    {"YYYY - MM", 4, 0, "[||] 47[ - |- |p2] 30[||] #-1"},
    {"YYYY - MM", 3, 0, "[||] 47[ - |-|p1] 30[||] #-1"},
    {"YYYY  MM", 0, 2, "[||] 47[  |  |p2] 30[||] #-1"},
    {"YYYY  MM", 1, 2, "[||] 47[  |  |p2] 30[||] #-1"},
    {"YYYY  MM", 3, 2, "[||] 47[  |  |p2] 30[||] #-1"},
    {"YYYY  MM", 4, 2, "[||] 47[  |  |p2] 30[||] #-1"},
    {"YYYY  MM", 4, 0, "[||] 47[  |  |p2] 30[||] #-1"},
    {"YYYY  MM", 3, 0, "[||] 47[  |  |p2] 30[||] #-1"},
    {"YYYY\" x \"  MM", 0, 0, "[||] 47[ x   | x   |q3p2|L] 30[||] #-1"},
    {"YYYY\" x \"  MM", 1, 0, "[||] 47[ x   |x   |q2p2|L] 30[||] #-1"},
    {"YYYY\" x \"  MM", 4, 0, "[||] 47[ x   |x   |q2p2|L] 30[||] #-1"},
    {"YYYY\" x \"  MM", 4, 2, "[||] 47[ x   |x   |q2p2|L] 30[||] #-1"},
    {"YYYY\" x \"  MM", 3, 0, "[||] 47[ x   |x  |q1p2|L] 30[||] #-1"},
    /* Mode 2 gives nothing back to the MySQL separator form when the text
       is not empty. */
    {"YYYY\" x \"  MM", 3, 2, "[||] 47[ x   |x|q1|L] 30[||] #-1"},
    {"YYYY\"\"MM", 1, 0, "[||] 47[|||L] 30[||] #-1"},
    {"YYYY\"\"MM", 4, 0, "[||] 47[||] 30[||] #-1"},
    {"YYYY-\"T\"MM", 0, 0, "[||] 47[-T|-T|p1q1|L] 30[||] #-1"},
    /* The radix element. */
    {"HH24:MI:SS-XFF3", 4, 0, "[||] 22[:|:|p1] 29[:|:|p1] 40[-.|.|q1|L] 14[||] #-1"},
    {"HH24:MI:SS-XFF3", 0, 0, "[||] 22[:|:|p1] 29[:|:|p1] 40[-.|-.|p1q1|L] 14[||] #-1"},
    /* With no double quote every withheld blank counts as after it. */
    {"SS X MI", 4, 0, "[||] 40[ . |.  |q1p2|L] 29[||] #-1"},
    {"SS X MI", 0, 0, "[||] 40[ . | . |p1q1p1|L] 29[||] #-1"},
    /* FX and FM. */
    {"FXYYYY-MM-DD", 1, 0, "FX[||] 47[-|-|p1]xa 30[-|-|p1]xa 9[||]xa #-1"},
    {"YYYY-FXMM-DD", 1, 0, "[||] 47[-|-|p1]a 30[-|-|p1]xa 9[||]xa #-1"},
    {"FX YYYY  MM", 4, 0, "FX[ | |p1] 47[  |  |p2]xa 30[||]xa #-1"},
    {"DDFMMM-YY", 0, 0, "[||] 9[||] 60[||]m 30[-|-|p1]m 50[||]m #-1"},
    {"FMDDFMMM", 0, 0, "[||] 60[||]m 9[||]m 60[||]m 30[||]m #-1"},
    /* RR marks. */
    {"RR-MM", 0, 0, "[||] 38[-|-|p1]f 30[||] #-1"},
    {"RRMM", 0, 0, "[||] 38[||]fr 30[||] #-1"},
    {"MM RR", 1, 0, "[||] 30[ | |p1] 38[||]r #-1"},
    /* Spelled Julian days and MySQL elements. */
    {"Jsp jSP JSP", 0, 0, "[||] 76[ | |p1] 75[ | |p1] 77[||] #-1"},
    {"Jsp", 1, 0, "[||] 61[||] #-1"},
    {"HHK:W1 D2", 2, 0, "[||] 68[:|:|p1] 63[ | |p1] 65[||] #-1"},
    {"hh24:mi:ss", 0, 0, "[||] 22[:|:|p1] 29[:|:|p1] 40[||] #-1"},
    {"HH24:MI:SS.MS", 4, 0, "[||] 22[:|:|p1] 29[:|:|p1] 40[.|.|p1] 14[||] #-1"},
    {"MSYYYY", 0, 0, "[||] 14[||] 47[||] #-1"},
    {"HH24:MI AM", 0, 0, "[||] 22[:|:|p1] 29[ | |p1] 33[||] #-1"},
    {"YYYY YY", 0, 0, "[||] 47[ | |p1] 50[||] #-1"},
    {"DD DD", 0, 0, "[||] 9[ | |p1] 9[||] #-1"},
    {"CC", 0, 0, "[||] 5[||] #-1"},
    {"", 1, 2, "[||] #-1"},
};

TEST_F(DfmModel, GoldenCompileTable)
{
    for (const golden& g : kGolden) {
        dfm* m = nullptr;
        const int32_t rc = compile(g.text, g.fun_type, g.mode, &m);
        ASSERT_EQ(rc, 0) << g.text << " type " << g.fun_type << " mode " << g.mode;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(describe(m), g.want) << g.text << " type " << g.fun_type << " mode " << g.mode;
        EXPECT_EQ(m->fun_type, g.fun_type);
        EXPECT_EQ(m->compatible_mode, g.mode);
    }
}

TEST_F(DfmModel, FreshModelDefaults)
{
    global_calc_var.compatible_mode = 4;
    dfm* m = dfm_create(nullptr, heap_, DFM_FUN_TIMESTAMP, DFM_ORIGIN_DEFAULT);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->fast_kind, -1);
    EXPECT_EQ(m->msec, -1);
    EXPECT_EQ(m->lang, 1);
    EXPECT_EQ(m->slot, 0);
    EXPECT_EQ(m->decimal_char, '.');
    EXPECT_EQ(m->compatible_mode, 4);
    EXPECT_EQ(m->origin, DFM_ORIGIN_DEFAULT);
    EXPECT_EQ(m->node_count, 0);
    EXPECT_EQ(m->first, nullptr);

    struct lang_case {
        int32_t id, slot, lang;
    };
    for (const lang_case c : {lang_case{0, 1, 0}, lang_case{1, 2, 1}, lang_case{2, 1000, 0}}) {
        dfm_set_lang(m, c.id, c.slot);
        EXPECT_EQ(m->lang, c.lang) << c.id;
        EXPECT_EQ(m->slot, c.slot) << c.id;
    }
    dfm_set_msec(m, 6);
    EXPECT_EQ(m->msec, 6);

    /* The fraction digits keep their low 12 bits; above 9 is refused. */
    dfm_ctx* ctx = dfm_ctx_create(nullptr, heap_, 0x1006, DFM_FUN_TO_CHAR);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->msec, 6);
    ctx = dfm_ctx_create(nullptr, heap_, DFM_MSEC_UNSET, DFM_FUN_TO_CHAR);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->msec, DFM_MSEC_UNSET);
    EXPECT_EQ(dfm_ctx_create(nullptr, heap_, 10, DFM_FUN_TO_CHAR), nullptr);
    for (const uint16_t ok : {0, 9, 0x1009, 0xF000, DFM_MSEC_UNSET})
        EXPECT_EQ(dfm_msec_is_valid(ok), 1) << ok;
    for (const uint16_t bad : {10, 0x0FFF, 0xFFFE, 0x100A})
        EXPECT_EQ(dfm_msec_is_valid(bad), 0) << bad;
    EXPECT_EQ(dfm_ctx_create(nullptr, heap_, 0x100A, DFM_FUN_TO_CHAR), nullptr);
}

TEST_F(DfmModel, FractionDigitsMapPlainFf)
{
    struct row {
        uint16_t msec;
        int32_t rc;
        uint16_t code;
    };
    const row rows[] = {{DFM_MSEC_UNSET, 0, 58}, {0, 0, 57}, {6, 0, 17}, {9, 0, 20},
                        {0x1003, 0, 14},        {10, -6127, 0}, {0x0FFF, -6127, 0},
                        {0xFFFE, -6127, 0}};
    for (const row& r : rows) {
        dfm* m = nullptr;
        EXPECT_EQ(compile("SS.FF", DFM_FUN_TO_CHAR, 0, &m, r.msec), r.rc) << r.msec;
        if (r.rc == 0) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->last->code, r.code) << r.msec;
        } else {
            EXPECT_EQ(m, nullptr);
        }
    }
}

struct refusal {
    const char* text;
    uint16_t fun_type;
    int32_t mode;
    int32_t rc;
};

const refusal kRefusals[] = {
    {"HH24:MI AM", 1, 0, -6182},
    {"HH24:MI AM", 4, 2, -6182},
    {"P.M. HH24", 5, 0, -6182},
    {"HH24:MI AM", 0, 0, 0},
    {"HH12:MI AM", 1, 0, 0},
    {"YYYY YY", 1, 0, -6127},
    {"DD DD", 4, 0, -6127},
    {"RR-MM-YYYY", 1, 0, -6127},
    {"SYYYY AD", 1, 0, -6127},
    {"MM-MON", 1, 0, -6127},
    {"DAY D", 1, 0, -6127},
    {"FF3 FF6", 4, 0, -6127},
    {"FF FF9", 4, 0, -6127},
    {"SS.FF3.*", 4, 0, -6127},
    {"SS.FF3 *", 4, 0, 0}, /* a star not after a point is text */
    {"AM PM", 6, 0, -6127},
    {"CC", 1, 0, -6127},
    {"IW", 4, 0, -6127},
    {"Q", 1, 0, -6127},
    {"FM FM", 1, 0, -6127},
    {"hhk", 0, 0, -6127},
    {"HHK", 0, 0, -6127},
    {"HHK", 3, 0, 0},
    {"W1", 1, 0, -6127},
    {"Y2", 2, 0, 0},
    {"YYYY\"abc", 0, 0, -6127},
    {"YYYY\"", 1, 0, -6127},
    {"YYYY1MM", 0, 0, -6127},
    {"YYYY MM k", 0, 0, -6127},
    {"SS X FF", 1, 0, -6127},
    {"SS X FF", 3, 0, -6127},
    {"SS X FF", 0, 0, 0},
    {"YYYY\x01MM", 0, 0, -6127},
    {"CX", 0, 0, -6127},
    {"TZH:TZM", 4, 2, -6127},
    {"TZH:TZM", 5, 2, 0},
    {"HH24:TZH", 6, 2, -6127},
    {"HH24:TZH", 7, 2, 0},
    {"YYYY HH24", 6, 2, -6127},
    {"HH24:MI:SS.FF A.M.", 6, 0, -6182},
    {"HH12:MI:SS.FF A.M.", 6, 0, 0},
    {"HH12:MI:SS.FF9 P.M.", 7, 2, 0},
};

TEST_F(DfmModel, RefusalsAndTheirCodes)
{
    for (const refusal& r : kRefusals) {
        dfm* m = nullptr;
        const int32_t rc = compile(r.text, r.fun_type, r.mode, &m);
        EXPECT_EQ(rc, r.rc) << r.text << " type " << r.fun_type << " mode " << r.mode;
        EXPECT_EQ(m != nullptr, r.rc == 0) << r.text;
    }
}

TEST_F(DfmModel, FunctionTypeChecksByOriginAndSettings)
{
    dfm* m = nullptr;
    /* A statement's format argument outside compatible mode 2 skips them. */
    EXPECT_EQ(compile("YYYY TZH", 4, 0, &m, DFM_MSEC_UNSET, DFM_ORIGIN_ARG), 0);
    EXPECT_EQ(compile("YYYY TZH", 4, 0, &m, DFM_MSEC_UNSET, DFM_ORIGIN_CLIENT), -6127);
    EXPECT_EQ(compile("YYYY TZH", 4, 2, &m, DFM_MSEC_UNSET, DFM_ORIGIN_ARG), -6127);

    /* ORA_DATE_FMT refuses fractions in DATE models of compatible mode 2. */
    global_calc_var.ora_date_fmt = 1;
    EXPECT_EQ(compile("YYYY-MM-DD HH24:MI:SS.FF3", 1, 2, &m), -6127);
    EXPECT_EQ(compile("YYYY-MM-DD HH24:MI:SS.FF", 1, 2, &m), -6127);
    EXPECT_EQ(compile("YYYY-MM-DD HH24:MI:SS.FF", 1, 2, &m, 0), -6127);
    EXPECT_EQ(compile("YYYY-MM-DD HH24:MI:SS.*", 1, 2, &m), 0);
    EXPECT_EQ(compile("YYYY-MM-DD HH24:MI:SS.FF3", 4, 2, &m), 0);
    EXPECT_EQ(compile("YYYY-MM-DD HH24:MI:SS.FF3", 1, 0, &m), 0);
    global_calc_var.ora_date_fmt = 0;
    EXPECT_EQ(compile("YYYY-MM-DD HH24:MI:SS.FF3", 1, 2, &m), 0);
}

TEST_F(DfmModel, TextLengthLimit)
{
    dfm* m = nullptr;
    const std::string longest = "YYYY" + std::string(71, '-');
    ASSERT_EQ(longest.size(), 75u);
    ASSERT_EQ(compile(longest, DFM_FUN_TO_CHAR, 0, &m), 0);
    EXPECT_EQ(m->first->split.print_len, 71);
    EXPECT_EQ(m->first->split.match_len, 71);
    EXPECT_EQ(compile(longest + "-", DFM_FUN_TO_CHAR, 0, &m), -6127);
    EXPECT_EQ(m, nullptr);
    /* Plain and quoted parts alternate, each with its start. */
    std::string parts = "YYYY";
    for (int i = 0; i < 17; ++i)
        parts += "-\"a\"";
    ASSERT_EQ(compile(parts + "\"", 0, 0, &m), -6127);
    ASSERT_EQ(compile(parts, 0, 0, &m), 0);
    const dfm_split& s = m->first->split;
    ASSERT_EQ(s.part_count, 34);
    for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(s.part_start[i], i) << i;
        EXPECT_EQ(s.part_len[i], 1) << i;
        EXPECT_EQ(s.part_kind[i], i % 2 == 0 ? DFM_PART_PLAIN : DFM_PART_QUOTED) << i;
    }
}

TEST_F(DfmModel, MultibyteCharactersOnlyBetweenQuotes)
{
    global_calc_var.char_code = CALC_CHAR_CODE_GB18030;
    zq_init_mb_char_fun_ex();
    const std::string year = "\xC4\xEA"; /* GB18030 of the year character */
    dfm* m = nullptr;
    for (const uint8_t origin : {DFM_ORIGIN_ARG, DFM_ORIGIN_ARG2, DFM_ORIGIN_CLIENT}) {
        EXPECT_EQ(compile("YYYY" + year + "MM", 0, 0, &m, DFM_MSEC_UNSET, origin), -6127)
            << int(origin);
        ASSERT_EQ(compile("YYYY\"" + year + "\"MM", 0, 0, &m, DFM_MSEC_UNSET, origin), 0)
            << int(origin);
        EXPECT_EQ(std::string(m->first->split.match_text), year);
        EXPECT_EQ(std::string(m->first->split.print_text), year);
    }
    /* A cut character is refused where characters are measured. */
    const std::string cut = "YYYY\"\xC4\"MM";
    EXPECT_EQ(compile(cut, 0, 0, &m, DFM_MSEC_UNSET, DFM_ORIGIN_ARG), -6127);
    EXPECT_EQ(compile(cut, 0, 0, &m, DFM_MSEC_UNSET, DFM_ORIGIN_CLIENT), 0);

    global_calc_var.char_code = CALC_CHAR_CODE_UTF8;
    zq_init_mb_char_fun_ex();
    const std::string year_utf8 = "\xE5\xB9\xB4";
    ASSERT_EQ(compile("YYYY\"" + year_utf8 + "\"MM", 1, 0, &m, DFM_MSEC_UNSET, DFM_ORIGIN_ARG),
              0);
    EXPECT_EQ(m->first->split.match_len, 3);
    EXPECT_EQ(m->first->split.part_count, 1);
    EXPECT_EQ(m->first->split.part_kind[0], DFM_PART_QUOTED);
}

TEST_F(DfmModel, EntryPoints)
{
    dfm* m = nullptr;
    struct type_case {
        int32_t data_type;
        uint32_t precision;
        uint16_t fun_type;
    };
    const type_case types[] = {{14, 0, 1},      {15, 6, 6},      {22, 6, 7},
                               {16, 6, 4},      {16, 0xFFFF, 4}, {16, 0x2006, 1},
                               {23, 6, 5},      {2, 0, 1}};
    for (const type_case& t : types) {
        ASSERT_EQ(parse_date_fmt(nullptr, "HH24:MI", heap_, t.data_type, t.precision,
                                 DFM_ORIGIN_CLIENT, &m),
                  0)
            << t.data_type;
        EXPECT_EQ(m->fun_type, t.fun_type) << t.data_type << "/" << t.precision;
        EXPECT_EQ(m->decimal_char, '.');
    }
    ASSERT_EQ(parse_date_fmt(nullptr, nullptr, heap_, 14, 0, DFM_ORIGIN_CLIENT, &m), 0);
    EXPECT_EQ(m->node_count, 0);

    m = nullptr;
    ASSERT_EQ(parse_date_fmt_prec_lang(nullptr, "HH24XFF", heap_, &m, 2, 1, 3, ',',
                                       DFM_FUN_TO_CHAR, DFM_ORIGIN_CLIENT),
              0);
    EXPECT_EQ(m->lang, 0);
    EXPECT_EQ(m->slot, 1);
    EXPECT_EQ(m->decimal_char, ',');
    EXPECT_EQ(std::string(m->first->split.print_text), ",");
    EXPECT_EQ(m->last->code, 14);

    /* A failed compile leaves the caller's model as it was. */
    dfm* kept = m;
    EXPECT_EQ(parse_date_fmt_lang_with_len(nullptr, "YYYY YY", 7, heap_, 1, 0, DFM_MSEC_UNSET,
                                           '.', DFM_FUN_DATE, DFM_ORIGIN_CLIENT, &m),
              -6127);
    EXPECT_EQ(m, kept);
    EXPECT_EQ(parse_date_fmt_lang_with_len(nullptr, "DD", 2, heap_, 1, 0, 12, '.',
                                           DFM_FUN_DATE, DFM_ORIGIN_CLIENT, &m),
              -6127);
    EXPECT_EQ(m, kept);
    ASSERT_EQ(parse_date_fmt_prec_lang(nullptr, nullptr, heap_, &m, 1, 0, DFM_MSEC_UNSET, '.',
                                       DFM_FUN_DATE, DFM_ORIGIN_CLIENT),
              0);
    EXPECT_EQ(m->node_count, 0);
}

TEST_F(DfmModel, FailuresArePushedUnderEachStepsName)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, stk.get(), 1);
    struct row {
        std::string text;
        uint16_t fun_type;
        int32_t rc;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {"hhk", 0, -6127, {"dfm_elem_parse", "dfm_parse", "parse_date_fmt_with_len"}},
        {"YYYY\"abc", 0, -6127, {"dfm_elem_get", "dfm_parse", "parse_date_fmt_with_len"}},
        {"HH24 AM", 1, -6182, {"dfm_parse", "parse_date_fmt_with_len"}},
        {std::string(76, '-'), 0, -6127, {"parse_date_fmt_with_len"}},
    };
    for (const row& r : rows) {
        zqerr_stk_clear(&sess);
        dfm* m = nullptr;
        global_calc_var.compatible_mode = 0;
        const auto length = static_cast<uint32_t>(r.text.size());
        EXPECT_EQ(parse_date_fmt_with_len(&sess, r.text.data(), length, heap_, DFM_MSEC_UNSET,
                                          '.', r.fun_type, DFM_ORIGIN_CLIENT, &m),
                  r.rc)
            << r.text;
        ASSERT_EQ(stk->count, r.names.size()) << r.text;
        for (size_t i = 0; i < r.names.size(); ++i) {
            EXPECT_STREQ(stk->entries[i].func, r.names[i].c_str()) << r.text;
            EXPECT_EQ(stk->entries[i].code, r.rc) << r.text;
        }
    }
}

}  // namespace
