/* The data-module settings and a tenant's own values of them, the type
   classification arrays and the payload helpers that the batches use:
   blank counting, the invalid LOB extension and the second phase of string
   comparison. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "batch_test_util.h"
#include "fake_cfg_host.h"
#include "params/ini_tenant.h"
#include "params/ini_tenant_store.h"
#include "types/dop_data.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

using ziz_test::DtaVarGuard;

TEST(DtaVar, DefaultsAndTheCappedStringLimit)
{
    // The test rewrites the process-wide global_dta_var, so the guard is taken before the first
    // read or change.
    DtaVarGuard guard;
    EXPECT_EQ(dta_var_get_bdta_size(nullptr), 1000u);
    EXPECT_EQ(global_dta_var.host_word, 8912u);
    EXPECT_EQ(global_dta_var.str_len_limit2, 1024u);
    EXPECT_EQ(dta_var_get_compatible_mode(nullptr), 0u);
    EXPECT_EQ(ntype_non_varchar2_len, 500u);
    // Each pair is the string limit passed in and the str_len_limit2 expected from it, the smaller
    // of that limit and 8187. 8188 is the first value that gets cut; str_len_limit keeps the uncut
    // number.
    const uint32_t limits[][2] = {{10000, 8187}, {8188, 8187}, {8187, 8187}, {100, 100}};
    for (const auto& l : limits) {
        // The limit is the fourth argument and the only one that varies, so the checks after the
        // loop can rely on the values of the last round.
        dta_dll_var_init(200, 1, 1, l[0], 0, 1, 16, 480, 2, 1, 1, 1, 1);
        EXPECT_EQ(global_dta_var.str_len_limit, l[0]);
        EXPECT_EQ(global_dta_var.str_len_limit2, l[1]);
    }
    // A plain int serves as a non-null session. Here the getters are expected to give the
    // process-wide word for it, just as they do for null.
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

/* A session of tenant 7 holding its own value of each setting that has a
   getter; the process-wide words differ from both the tenant's values and
   the live parameters. */
class DtaVarTenant : public ziz_test::ParamsTest {
protected:
    // The tenant's value differs from the other two in each row. In the three rows that hold only
    // 0 and 1, word and live are equal, so only the first three rows can tell those two sources
    // apart.
    struct Row {
        uint32_t (*get)(void*);
        uint32_t number;
        uint32_t word;   /* the process-wide word */
        uint32_t tenant; /* the tenant's value */
        uint32_t live;   /* the parameter's live value */
    };
    // The word column repeats what SetUp passes to dta_dll_var_init, such as 200, 16 and 2; change
    // both together.
    static constexpr Row kRows[] = {
        {dta_var_get_bdta_size, INI_PARA_BDTA_SIZE, 200, 512, 300},
        {dta_var_get_colbdta_pool_size, INI_PARA_COLDATA_POOL_SIZE, 16, 64, 32},
        {dta_var_get_compatible_mode, INI_PARA_COMPATIBLE_MODE, 2, 3, 1},
        {dta_var_get_double_mode, INI_PARA_DOUBLE_MODE, 0, 1, 0},
        {dta_var_get_space_compare_mode, INI_PARA_SPACE_COMPARE_MODE, 1, 0, 1},
        {dta_var_get_float_mode, INI_PARA_FLOAT_MODE, 0, 1, 0},
    };
    static constexpr size_t kCount = sizeof kRows / sizeof kRows[0];

    void SetUp() override
    {
        ParamsTest::SetUp();
        dta_dll_var_init(200, 1, 0, 1024, 0, 1, 16, 480, 2, 0, 1, 0, 0);
        ASSERT_EQ(ini_tenant_sys_init(nullptr), 0);
        int32_t code = -1;
        tenant_ = ini_find_tenant_ini_with_alloc(nullptr, 7, &code);
        ASSERT_NE(tenant_, nullptr);
        for (size_t k = 0; k < kCount; ++k) {
            // The tenant's value and the live parameter are set separately, so for the first row
            // the tenant holds 512 while the parameter itself says 300.
            put(kRows[k].number, kRows[k].tenant);
            ziz_test::set_live(kRows[k].number, kRows[k].live);
        }
        // The getters receive &env_ as their session and reach tenant 7 through this pointer.
        env_.tenant = tenant_;
    }
    void TearDown() override
    {
        /* The other tests of the program run outside any cluster. */
        cluster(0, 0, 0);
        // The session lets go of the tenant before the tenant store is shut down, so env_ is not
        // left pointing into it. The base fixture, set up first, goes last.
        env_.tenant = nullptr;
        ini_tenant_sys_deinit(nullptr);
        ParamsTest::TearDown();
    }
    /* Sets the tenant's own live value of a parameter. */
    void put(uint32_t number, uint64_t value)
    {
        // Whatever node the change hands back goes straight to the free call, so the fixture keeps
        // hold of none.
        ini_tenant_ini_node_free(nullptr, tenant_,
            ini_tenant_mod_ini_mem(nullptr, number, TENANT_INI_VALUE_U32, TENANT_INI_LIST_LIVE, &value, tenant_));
    }
    /* Takes every value of the tenant's own away. */
    void clear_all()
    {
        for (const Row& r : kRows)
            ini_tenant_ini_node_free(nullptr, tenant_,
                ini_tenant_clear_ini_mem(nullptr, r.number, TENANT_INI_LIST_LIVE, tenant_));
    }
    /* The role of this instance, per-tenant parameters, the host's answer. */
    void cluster(uint32_t zpc_mode, uint32_t tenancy, int32_t host_answer)
    {
        ziz_test::set_live(INI_PARA_ZPC_MODE, zpc_mode);
        ziz_test::set_live(INI_PARA_ZPC_TENANCY, tenancy);
        host_.set_tenancy(host_answer);
    }

    ziz_test::DtaVarGuard guard_;
    ziz_test::FakeCfgHost host_;
    tenant_ini* tenant_ = nullptr;
};

// Each of the first four cases misses just one condition of the last one: the instance role (0 or
// 2 in place of 1), tenancy, or the session. The host answers 1 throughout, so the missing
// condition alone explains the fallback to the word.
TEST_F(DtaVarTenant, OnlyTheMasterWithTenancyReadsTheTenantsValues)
{
    struct Case {
        const char* what;
        uint32_t zpc_mode;
        uint32_t tenancy;
        bool session;
        enum { Word, Tenant } want;
    };
    const Case cases[] = {
        {"no cluster", 0, 1, true, Case::Word},
        {"a BP instance", 2, 1, true, Case::Word},
        {"the MP without tenancy", 1, 0, true, Case::Word},
        {"the MP with tenancy but no session", 1, 1, false, Case::Word},
        {"the MP with tenancy", 1, 1, true, Case::Tenant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cluster(c.zpc_mode, c.tenancy, 1);
        for (const Row& r : kRows) {
            SCOPED_TRACE(r.number);
            EXPECT_EQ(r.get(c.session ? &env_ : nullptr), c.want == Case::Word ? r.word : r.tenant);
        }
    }
}

TEST_F(DtaVarTenant, WithoutATenantsOwnValueTheLiveParameterAnswers)
{
    cluster(1, 1, 1);
    /* The tenant holds nothing of its own. */
    clear_all();
    for (const Row& r : kRows)
        EXPECT_EQ(r.get(&env_), r.live) << r.number;
    /* A host that does not answer 1 for tenancy leaves the live values too. */
    for (const Row& r : kRows)
        put(r.number, r.tenant);
    // The tenant's values are back in place by now, so a getter that ignored the host's answer
    // would return 512 for the first row, not the live 300.
    host_.set_tenancy(2);
    for (const Row& r : kRows)
        EXPECT_EQ(r.get(&env_), r.live) << r.number;
}

TEST_F(DtaVarTenant, MySqlToleranceIsTheTenantsModeAndStrictness)
{
    // The word is 1 so that it can be told from the tenant's answer: 0 in mode 3, and 0 again once
    // strict tables are on.
    global_dta_var.my_fault_tolerant = 1;
    ziz_test::set_live(INI_PARA_MY_STRICT_TABLES, 0);
    cluster(0, 1, 1);
    EXPECT_EQ(dta_var_get_my_fault_tolerant(&env_), 1u) << "the word outside the master";
    cluster(1, 1, 1);
    EXPECT_EQ(dta_var_get_my_fault_tolerant(nullptr), 1u);
    EXPECT_EQ(dta_var_get_my_fault_tolerant(&env_), 0u) << "the tenant's mode 3 is not MySQL";
    // Mode 4 alone turns the answer to 1, as strict tables are still 0 from the start of the test.
    put(INI_PARA_COMPATIBLE_MODE, 4);
    EXPECT_EQ(dta_var_get_my_fault_tolerant(&env_), 1u) << "MySQL without strict tables";
    ziz_test::set_live(INI_PARA_MY_STRICT_TABLES, 1);
    EXPECT_EQ(dta_var_get_my_fault_tolerant(&env_), 0u) << "strict tables";
}

TEST(Ntype, ClassificationArrays)
{
    std::string nstr;
    std::string fixed;
    // The indexes of the set flags are joined into one text, so a failure shows the whole list at
    // once. The arrays are not complements: 0 and 17 are in both, while 4, 9 and 30 are in
    // neither.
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
    // Lengths 0 to 19 for both parts move the start of the blank run and the end of the text
    // through every offset within an 8-byte word. They include the empty string and strings of
    // nothing but blanks.
    for (uint32_t body = 0; body < 20; ++body) {
        for (uint32_t blanks = 0; blanks < 20; ++blanks) {
            std::string s(body, 'x');
            // A blank inside the body must not be counted. Index body / 2 is short of the last
            // character only from length 3 on ("x x"); at length 2 it would be the last one and
            // lengthen the trailing run.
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
        // The 0xAA filler makes untouched bytes visible. Bytes 21 to 38 become 0xFF for both
        // kinds; bytes 39 to 46 are zeroed for kind 1 and left alone for kind 4.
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

// Passes the strings with their real lengths; ab and bb are the blank counts handed over for each
// side, and are not part of the text.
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
    // The two blanks of "ab" are weighed against what follows "ab" in the longer string. 0x01 is
    // below a blank (0x20), so "ab" is the greater; in "ab  x" both blanks match and the x left
    // over makes the longer one greater. 0xC3 has to count as an unsigned byte, since as a signed
    // one it would be negative and sort below the blank.
    const Row rows[] = {{"ab\x01", 2, 1}, {"ab x", 2, -1}, {"ab  x", 2, -1}, {"ab z", 0, -1},
                        {"ab\xc3\xa9", 2, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(phase2("ab", r.blanks, r.longer, 0), r.want) << r.longer;
        // Swapping the sides, blank counts included, has to flip the sign.
        EXPECT_EQ(phase2(r.longer, 0, "ab", r.blanks), -r.want) << r.longer;
    }
}

}  // namespace
