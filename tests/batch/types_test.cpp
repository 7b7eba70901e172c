/* The data-module settings, the type classification arrays and the payload
   helpers that the batches use: blank counting, the invalid LOB extension
   and the second phase of string comparison. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_test_util.h"
#include "types/dop_data.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

using ziz_test::DtaVarGuard;

TEST(DtaVar, DefaultsAndTheCappedStringLimit)
{
    DtaVarGuard guard;
    EXPECT_EQ(dta_var_get_bdta_size(nullptr), 1000u);
    EXPECT_EQ(global_dta_var.host_word, 8912u);
    EXPECT_EQ(global_dta_var.str_len_limit2, 1024u);
    EXPECT_EQ(dta_var_get_compatible_mode(nullptr), 0u);
    EXPECT_EQ(ntype_non_varchar2_len, 500u);
    const uint32_t limits[][2] = {{10000, 8187}, {8188, 8187}, {8187, 8187}, {100, 100}};
    for (const auto& l : limits) {
        dta_dll_var_init(200, 1, 1, l[0], 0, 1, 16, 480, 2, 1, 1, 1, 1);
        EXPECT_EQ(global_dta_var.str_len_limit, l[0]);
        EXPECT_EQ(global_dta_var.str_len_limit2, l[1]);
    }
    int session = 0;
    EXPECT_EQ(dta_var_get_bdta_size(&session), 200u);
    EXPECT_EQ(dta_var_get_colbdta_pool_size(nullptr), 16u);
    EXPECT_EQ(global_dta_var.db_time_zone, 480u);
    EXPECT_EQ(dta_var_get_compatible_mode(&session), 2u);
    EXPECT_EQ(dta_var_get_double_mode(nullptr), 1u);
    EXPECT_EQ(dta_var_get_space_compare_mode(nullptr), 1u);
    EXPECT_EQ(dta_var_get_my_fault_tolerant(nullptr), 1u);
    EXPECT_EQ(dta_var_get_float_mode(nullptr), 1u);
}

TEST(Ntype, ClassificationArrays)
{
    std::string nstr;
    std::string fixed;
    for (int c = 0; c < NTYPE_FLAG_ARR_SIZE; ++c) {
        if (ntype_represent_nstr_flag_arr[c])
            nstr += std::to_string(c) + " ";
        if (ntype_represent_fixed_flag_arr[c])
            fixed += std::to_string(c) + " ";
    }
    EXPECT_EQ(nstr, "0 1 2 12 17 18 19 ");
    EXPECT_EQ(fixed, "0 3 5 6 7 8 10 11 13 14 15 16 17 20 21 22 23 24 25 26 27 28 29 31 32 33 52 53 54 ");
}

TEST(Payload, TrailingBlanksAtEveryAlignment)
{
    for (uint32_t body = 0; body < 20; ++body) {
        for (uint32_t blanks = 0; blanks < 20; ++blanks) {
            std::string s(body, 'x');
            if (body > 2)
                s[body / 2] = ' ';
            s += std::string(blanks, ' ');
            EXPECT_EQ(ziz_types::trailing_blanks(reinterpret_cast<const uint8_t*>(s.data()),
                                                 static_cast<uint32_t>(s.size())),
                      blanks)
                << body << "+" << blanks;
        }
    }
    const std::string tab = "a\t";
    EXPECT_EQ(ziz_types::trailing_blanks(reinterpret_cast<const uint8_t*>(tab.data()), 2), 0u);
}

TEST(Payload, InvalidLobExtension)
{
    for (uint8_t kind : {1, 4}) {
        std::vector<uint8_t> p(47, 0xAA);
        p[0] = kind;
        nstr_lob_fill_extend_data_invalid(p.data());
        for (int i = 1; i < 21; ++i)
            EXPECT_EQ(p[i], 0xAA) << i;
        for (int i = 21; i < 39; ++i)
            EXPECT_EQ(p[i], 0xFF) << i;
        for (int i = 39; i < 47; ++i)
            EXPECT_EQ(p[i], kind == 4 ? 0xAA : 0x00) << i;
    }
}

int32_t phase2(const std::string& a, uint32_t ab, const std::string& b, uint32_t bb)
{
    return dta_str_cmp_phase2(nullptr, reinterpret_cast<const uint8_t*>(a.data()),
                              static_cast<uint32_t>(a.size()), ab,
                              reinterpret_cast<const uint8_t*>(b.data()),
                              static_cast<uint32_t>(b.size()), bb);
}

TEST(Payload, SecondPhaseOfStringComparison)
{
    DtaVarGuard guard;
    EXPECT_EQ(phase2("ab", 0, "ab c", 0), -1);
    EXPECT_EQ(phase2("ab", 2, "ab\x01", 0), -1) << "blanks play no part without the mode";
    global_dta_var.space_compare_mode = 1;
    struct Row {
        const char* longer;
        uint32_t blanks;
        int32_t want;
    };
    const Row rows[] = {{"ab\x01", 2, 1}, {"ab x", 2, -1}, {"ab  x", 2, -1}, {"ab z", 0, -1},
                        {"ab\xc3\xa9", 2, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(phase2("ab", r.blanks, r.longer, 0), r.want) << r.longer;
        EXPECT_EQ(phase2(r.longer, 0, "ab", r.blanks), -r.want) << r.longer;
    }
}

}  // namespace
