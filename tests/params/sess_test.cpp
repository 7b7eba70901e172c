/* A session's own parameter values: by number without checks, by name with
   the codes, the host's hook, the kinds and the bounds. */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_cfg_host.h"
#include "params_fixture.h"

namespace {

using ziz_test::set_live;

// Adds a session to the base fixture: its own value record, its flags, and the structure that ties
// both to the error context.
class ParamsSessTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first, because it gives the live record its defaults. Copied
        // any earlier, the session record would start from stale or zero values.
        ParamsTest::SetUp();
        memcpy(s_.get(), &global_ini_info, sizeof(ini_info));
        sess_.ctx = &env_;
        sess_.flags = &flags_;
        sess_.sess_ini = s_.get();
    }

public:
    // These members are public because the table of lambdas below reaches them through a
    // ParamsSessTest pointer, and a derived test class may not use protected members that way.
    std::unique_ptr<ini_info> s_ = std::make_unique<ini_info>();
    zq_cfg_sess_flags flags_{};
    zq_cfg_sess sess_{};
};

// The same number is read in three ways. Only ini_get_value with a session record sees the stored
// 2; the reader without a record, and the same call with a null record, both answer the live 0.
TEST_F(ParamsSessTest, SessionValueWinsOnlyThroughTheSessionReader)
{
    set_live(INI_PARA_PARALLEL_POLICY, 0);
    ini_set_sess_value(&env_, s_.get(), INI_PARA_PARALLEL_POLICY, 2);
    EXPECT_EQ(ini_get_value(&env_, s_.get(), INI_PARA_PARALLEL_POLICY), 2u);
    EXPECT_EQ(ini_get_value2(&env_, INI_PARA_PARALLEL_POLICY), 0u);
    EXPECT_EQ(ini_get_value(&env_, nullptr, INI_PARA_PARALLEL_POLICY), 0u);
    // flag 1 leaves the file image; flag 0 writes it too.
    EXPECT_EQ(temp_ini_info.parallel_policy, 0u);
    ini_set_sess_value_ex(&env_, s_.get(), INI_PARA_PARALLEL_POLICY, 3, 0);
    EXPECT_EQ(temp_ini_info.parallel_policy, 3u);
    // A parameter that is not a session one is not stored, and not read
    // from the session record.
    set_live(INI_PARA_CTL_BAK_NUM, 10);
    // The setter drops the 55 without an error, so the record keeps the 10 it was copied with.
    ini_set_sess_value(&env_, s_.get(), INI_PARA_CTL_BAK_NUM, 55);
    EXPECT_EQ(s_->ctl_bak_num, 10u);
    // The 77 is planted directly in the record. Reading 10 afterwards proves that the getter chose
    // the live value, which equal numbers in both places could not show.
    s_->ctl_bak_num = 77;
    EXPECT_EQ(ini_get_value(&env_, s_.get(), INI_PARA_CTL_BAK_NUM), 10u);
}

TEST_F(ParamsSessTest, RealsAndTexts)
{
    ini_set_sess_value_double(&env_, s_.get(), INI_PARA_LPQ_MOTION_FACTOR, 7.5);
    EXPECT_DOUBLE_EQ(ini_get_sess_value_double(s_.get(), INI_PARA_LPQ_MOTION_FACTOR), 7.5);
    // The live record still has its default, so the real was stored in the session record alone.
    EXPECT_DOUBLE_EQ(global_ini_info.lpq_motion_factor, 58.0);
    ini_set_sess_value_string(s_.get(), INI_PARA_SQLTUNE_CATEGORY, "TUNED");
    EXPECT_STREQ(ini_get_sess_value_string(s_.get(), INI_PARA_SQLTUNE_CATEGORY), "TUNED");
    EXPECT_STREQ(global_ini_info.sqltune_category, "DEFAULT");
    // A text longer than the field is cut at 128 characters.
    const std::string longer(200, 'c');
    ini_set_sess_value_string(s_.get(), INI_PARA_BLOCK_ENCRYPTION_MODE, longer.c_str());
    EXPECT_EQ(std::string(s_->block_encryption_mode), std::string(128, 'c'));
    // A null text is taken as an empty one and clears the field.
    ini_set_sess_value_string(s_.get(), INI_PARA_BLOCK_ENCRYPTION_MODE, nullptr);
    EXPECT_STREQ(s_->block_encryption_mode, "");
    // A text that is not a session one answers the live text.
    EXPECT_EQ(ini_get_sess_value_string(s_.get(), INI_PARA_ZCRS_IP), global_ini_info.zcrs_ip);
}

// Each case makes one refused call and expects its code twice, as the return value and on top of
// the error stack. The codes depend on the kind of setter or getter as well as on the fault.
TEST_F(ParamsSessTest, ByNameCodesInTheirOrder)
{
    struct Case {
        const char* what;
        int32_t code;
        // A plain function pointer, which lambdas without captures convert to. The fixture is
        // therefore passed in as an argument.
        int32_t (*call)(ParamsSessTest*);
    };
    const Case cases[] = {
        {"unknown name", -837,
            [](ParamsSessTest* t) {
                return ini_set_sess_ini_para_value(&t->env_, &t->sess_, t->s_.get(), "NOPE", 1, 1);
            }},
        {"not a session parameter", -842,
            [](ParamsSessTest* t) {
                return ini_set_sess_ini_para_value(&t->env_, &t->sess_, t->s_.get(), "CTL_BAK_NUM", 5, 1);
            }},
        {"out of range", -838,
            [](ParamsSessTest* t) {
                // An integer outside its bounds answers -838, whereas the real setter further down
                // has -843 for a value above its maximum.
                return ini_set_sess_ini_para_value(&t->env_, &t->sess_, t->s_.get(), "SORT_BUF_SIZE", 5000, 1);
            }},
        {"real setter on an integer", -6803,
            [](ParamsSessTest* t) {
                // The wrong kind has two codes: the real setter answers -6803 for an integer
                // parameter, the real getter -838.
                return ini_set_sess_ini_para_value_double(&t->env_, t->s_.get(), "BUFFER", 1, 1.0);
            }},
        {"real of alter type 2", -842,
            [](ParamsSessTest* t) {
                // This parameter is refused for its alter type, since only type 4 rows belong to a
                // session.
                return ini_set_sess_ini_para_value_double(&t->env_, t->s_.get(), "CKPT_FLUSH_RATE", 1, 1.0);
            }},
        {"real beyond max", -843,
            [](ParamsSessTest* t) {
                return ini_set_sess_ini_para_value_double(&t->env_, t->s_.get(), "SEL_RATE_EQU", 1, 1.5);
            }},
        {"integer getter on a text", -838,
            [](ParamsSessTest* t) {
                uint32_t v = 0;
                return ini_get_sess_ini_para_value(&t->env_, t->s_.get(), "SQLTUNE_CATEGORY", &v);
            }},
        {"real getter on an integer", -838,
            [](ParamsSessTest* t) {
                double v = 0;
                return ini_get_sess_ini_para_value_double(&t->env_, t->s_.get(), "SORT_FLAG", &v);
            }},
        {"text of 129 characters", -838,
            [](ParamsSessTest* t) {
                // One character over the limit. The setter by name refuses such a text, while the
                // setter by number cuts it to 128 characters.
                const std::string text(129, 't');
                return ini_set_sess_ini_para_value_string(&t->env_, t->s_.get(), "SQLTUNE_CATEGORY", text.c_str(), 1);
            }},
        {"text getter of a non-session text", -842,
            [](ParamsSessTest* t) {
                char dst[300];
                return ini_get_sess_ini_para_value_string(&t->env_, t->s_.get(), "ZCRS_IP", dst);
            }},
        {"reset of an unknown name", -837,
            [](ParamsSessTest* t) { return ini_reset_sess_ini_para_value(&t->env_, t->s_.get(), "X"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a code left by the case before could satisfy the check of the stack.
        stk_->count = 0;
        EXPECT_EQ(c.call(this), c.code);
        EXPECT_EQ(top_code(), c.code);
    }
    // The lock is free again after every refusal.
    EXPECT_EQ(os_mutex2_try_enter(&ini_mutex), 1);
    // The successful try took the lock, so it has to be given back before another call asks for
    // it.
    ini_leave();
}

TEST_F(ParamsSessTest, ByNameStoresAndReads)
{
    // Names match in either case: this value is stored under the lower-case name and read back
    // under the upper-case one.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &sess_, s_.get(), "sort_buf_size", 64, 1), 0);
    uint32_t v = 0;
    EXPECT_EQ(ini_get_sess_ini_para_value(&env_, s_.get(), "SORT_BUF_SIZE", &v), 0);
    EXPECT_EQ(v, 64u);
    EXPECT_EQ(ini_set_sess_ini_para_value_double(&env_, s_.get(), "SEL_RATE_EQU", 1, 0.25), 0);
    double d = 0;
    EXPECT_EQ(ini_get_sess_ini_para_value_double(&env_, s_.get(), "sel_rate_equ", &d), 0);
    EXPECT_DOUBLE_EQ(d, 0.25);
    const std::string full(128, 'k');
    EXPECT_EQ(ini_set_sess_ini_para_value_string(&env_, s_.get(), "SQLTUNE_CATEGORY", full.c_str(), 1), 0);
    // Eight bytes more than the getter may write, filled with a marker. With the longest accepted
    // text of 128 characters, the first byte past the allowed size must still hold the marker.
    char dst[INI_SESS_TEXT_SIZE + 8];
    memset(dst, 'z', sizeof dst);
    EXPECT_EQ(ini_get_sess_ini_para_value_string(&env_, s_.get(), "SQLTUNE_CATEGORY", dst), 0);
    EXPECT_EQ(std::string(dst), full);
    EXPECT_EQ(dst[INI_SESS_TEXT_SIZE], 'z');
}

TEST_F(ParamsSessTest, HostHookIsAskedFirstUnlessExempt)
{
    // The fake is set with two things: the answer the hook gives and the value it puts in place of
    // the caller's.
    ziz_test::FakeCfgHost host;
    // The hook changes the value; the caller's value is the one range-tested.
    host.set_sess_para(7, 99);
    // A positive answer from the hook is no refusal. The caller's 30 passes the range test, the
    // hook's 99 is what gets stored, and its 7 becomes the return value.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &sess_, s_.get(), "SORT_BUF_SIZE", 30, 1), 7);
    EXPECT_EQ(host.calls(29), 1);
    EXPECT_EQ(host.last_sess_name(), "SORT_BUF_SIZE");
    EXPECT_EQ(s_->sort_buf_size, 99u);
    // A refusal is answered and pushed, and nothing is stored.
    host.set_sess_para(-5000, 12);
    stk_->count = 0;
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &sess_, s_.get(), "SORT_BUF_SIZE", 30, 1), -5000);
    // Still the 99 from the first call: neither the caller's 30 nor the hook's 12 was stored after
    // the refusal.
    EXPECT_EQ(s_->sort_buf_size, 99u);
    // The hook runs before the look-up: an unknown name reaches it too.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &sess_, s_.get(), "NOPE", 1, 1), -5000);
    // Three calls so far: the accepted one, the refused one and the unknown name. The last
    // answered the hook's -5000 and not the -837 of a failed look-up.
    EXPECT_EQ(host.calls(29), 3);
    // An exempt session is not asked.
    flags_.ini_hook_exempt = 1;
    // With the hook passed over, the count stays at 3, the answer is a plain 0 and the caller's 31
    // is stored unchanged.
    EXPECT_EQ(ini_set_sess_ini_para_value(&env_, &sess_, s_.get(), "SORT_BUF_SIZE", 31, 1), 0);
    EXPECT_EQ(host.calls(29), 3);
    EXPECT_EQ(s_->sort_buf_size, 31u);
}

TEST_F(ParamsSessTest, ResetTakesTheServerValueAndLeavesTheFileImage)
{
    // The live and session values are made to differ before the reset, so that the result shows
    // which record it was taken from.
    set_live(INI_PARA_SORT_FLAG, 3);
    ziz_test::set_live_double(INI_PARA_SEL_RATE_SINGLE, 0.125);
    strcpy(global_ini_info.sqltune_category, "LIVE");
    s_->sort_flag = 6;
    s_->sel_rate_single = 0.75;
    strcpy(s_->sqltune_category, "MINE");
    const uint32_t image_flag = temp_ini_info.sort_flag;
    // One parameter of each kind, integer, real and text, goes through the same reset call.
    for (const char* name : {"SORT_FLAG", "SEL_RATE_SINGLE", "SQLTUNE_CATEGORY"})
        EXPECT_EQ(ini_reset_sess_ini_para_value(&env_, s_.get(), name), 0) << name;
    EXPECT_EQ(s_->sort_flag, 3u);
    EXPECT_DOUBLE_EQ(s_->sel_rate_single, 0.125);
    EXPECT_STREQ(s_->sqltune_category, "LIVE");
    // The reset stores into the session record only. The file image keeps the flag saved above and
    // its default text, not the live one.
    EXPECT_EQ(temp_ini_info.sort_flag, image_flag);
    EXPECT_STREQ(temp_ini_info.sqltune_category, "DEFAULT");
}

TEST_F(ParamsSessTest, DdlAutoCommitIsCopiedUnderTheLock)
{
    set_live(INI_PARA_DDL_AUTO_COMMIT, 0);
    // Starts at 9 so that the copied 0 can be told from a variable that was not written.
    uint32_t out = 9;
    ini_set_sess_para_value(&out);
    EXPECT_EQ(out, 0u);
}

} // namespace
