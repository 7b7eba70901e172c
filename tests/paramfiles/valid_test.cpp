/* Parameter validation: the check of the whole record, the text rules,
   the run-time change check, the commit mode and the SQL log masks. */
#include <gtest/gtest.h>

#include <string>

#include "paramfiles/ini_change.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_valid.h"
#include "paramfiles/ini_write.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

// Every test starts from the base fixture's record with a legal instance name, since the
// whole-record check answers -803 for an empty one. Some tests call SetUp again inside their loops
// to get that state back between cases.
class ValidTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        strcpy(global_ini_info.instance_name, "ZQSERVER");
    }
    // Runs the whole-record check and hands back both its code and what it printed. The capture is
    // closed before returning because gtest allows one stderr capture at a time; err is
    // overwritten, so a second call does not see the first one's text.
    int32_t valid_with_stderr(std::string* err)
    {
        testing::internal::CaptureStderr();
        const int32_t rc = ini_info_valid(&env_);
        *err = testing::internal::GetCapturedStderr();
        return rc;
    }
};

TEST_F(ValidTest, WholeRecordRulesFailWithTheirText)
{
    struct Case {
        const char* what;
        // Puts the one offending combination into a freshly set up record.
        std::function<void()> set;
        const char* text; // nullptr: passes
    } cases[] = {
        {"16-character name", [] { strcpy(global_ini_info.instance_name, "ABCDEFGHIJKLMNOP"); },
            nullptr},
        {"17-character name", [] { strcpy(global_ini_info.instance_name, "ABCDEFGHIJKLMNOPQ"); },
            "ERROR: the length of instance_name must less than 17 and more than 0\n"},
        {"empty name", [] { global_ini_info.instance_name[0] = '\0'; },
            "ERROR: the length of instance_name must less than 17 and more than 0\n"},
        {"watcher port with registry",
            [] {
                set_live(INI_PARA_DW_PORT, 5236);
                strcpy(global_ini_info.zcr_path, "/zcr");
            },
            "ERROR: when dw_port configured, cannot configure ZCR_PATH\n"},
        {"MPP without MAL", [] { set_live(INI_PARA_MPP_INI, 1); },
            "ERROR: has configured mpp_ini, but not configured mal_ini in zq.ini\n"},
        {"remote archive without MAL",
            [] {
                // One remote archive is reported by the hook while MAL stays unconfigured, which
                // is the refused combination. The next case adds a nonzero NETSVR_SHM_KEY to the
                // same setup and passes.
                set_live(INI_PARA_ARCH_INI, 1);
                ini_startup_steps.arch_cfg_remote_cnt = [] { return 1u; };
            },
            "ERROR: has configured non-local archive, but not configured mal_ini in zq.ini\n"},
        {"remote archive over the network server",
            [] {
                set_live(INI_PARA_ARCH_INI, 1);
                set_live(INI_PARA_NETSVR_SHM_KEY, 9);
                ini_startup_steps.arch_cfg_remote_cnt = [] { return 1u; };
            },
            nullptr},
    };
    for (const Case& c : cases) {
        // Without this the broken name or port of one case would still be in the record for the
        // next, and the wrong rule could answer.
        SetUp();
        // The hooks are emptied before set() because set() may install its own archive count, and
        // emptied again after the check so that it does not reach later cases or tests.
        ini_startup_steps = ini_startup_ops{};
        c.set();
        std::string err;
        const int32_t rc = valid_with_stderr(&err);
        ini_startup_steps = ini_startup_ops{};
        if (c.text == nullptr) {
            EXPECT_EQ(rc, 0) << c.what;
            continue;
        }
        EXPECT_EQ(rc, -803) << c.what;
        // Whole-string equality: the refusal prints this one line and nothing else, so a second
        // failing rule would show up here.
        EXPECT_EQ(err, c.text) << c.what;
        EXPECT_EQ(top_code(), -803) << c.what;
    }
}

// Values that the check corrects instead of refusing: it returns 0 and the record holds the
// corrected numbers. The test runs it twice, the second time on the record as the first run left
// it with three values set anew.
TEST_F(ValidTest, RepairsOfTheWholeRecord)
{
    set_live(INI_PARA_UTHR_FLAG, 1);
    // 100 worker threads come out as 64, while the 8 task threads set next to them are kept.
    set_live(INI_PARA_WORKER_THREADS, 100);
    set_live(INI_PARA_TASK_THREADS, 8);
    set_live(INI_PARA_SVR_LOG, 2);
    set_live(INI_PARA_SVR_LOG_FILE_NUM, 1);
    set_live(INI_PARA_HASH_ACTIVE_TRX_VIEW, 9);
    // The limits work on one another. With both at 1, MAX_SEND_WR stays 1 and CQ_MOD falls from 5
    // to 1. With both at 64, MAX_SEND_WR comes out as 32 and CQ_MOD falls from 40 to 31, one below
    // it.
    set_live(INI_PARA_MAX_RECV_WR, 1);
    set_live(INI_PARA_MAX_SEND_WR, 1);
    set_live(INI_PARA_CQ_MOD, 5);
    // TZX is no format element, so this text must be cleared; the date format beside it compiles
    // and must survive.
    strcpy(global_ini_info.nls_time_tz_format, "HH:MI:SS TZH:TZX");
    strcpy(global_ini_info.nls_date_format, "YYYY-MM-DD");
    std::string err;
    // The result is 0 although an ERROR line is printed: an illegal format is dropped from the
    // record and does not stop the start.
    ASSERT_EQ(valid_with_stderr(&err), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_WORKER_THREADS), 64u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_TASK_THREADS), 8u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_SVR_LOG_FILE_NUM), 5u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_HASH_ACTIVE_TRX_VIEW), 0u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_MAX_SEND_WR), 1u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_CQ_MOD), 1u);
    // A format that does not compile is cleared and named.
    EXPECT_STREQ(global_ini_info.nls_time_tz_format, "");
    EXPECT_STREQ(global_ini_info.nls_date_format, "YYYY-MM-DD");
    // A search, not an equality, so other output of the same run does not matter.
    EXPECT_NE(err.find("ERROR: NLS_TIME_TZ_FORMAT value : HH:MI:SS TZH:TZX is illegal!\n"),
              std::string::npos);
    set_live(INI_PARA_MAX_RECV_WR, 64);
    set_live(INI_PARA_MAX_SEND_WR, 64);
    set_live(INI_PARA_CQ_MOD, 40);
    ASSERT_EQ(valid_with_stderr(&err), 0);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_MAX_SEND_WR), 32u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_CQ_MOD), 31u);
}

// The grammar is an optional IMMEDIATE or BATCH, then an optional WAIT or NOWAIT, parted by a
// comma, in either letter case and with blanks allowed. Without a wait word the flag is 1, as
// "BATCH" shows. The wrong order, a trailing comma, a third word and leftover characters are
// refused.
TEST_F(ValidTest, CommitModeGrammar)
{
    struct Case {
        const char* text;
        int32_t flag; // -1: refused
    } cases[] = {
        {" batch , nowait ", 0}, {"IMMEDIATE,WAIT", 1}, {"nowait", 0}, {"BATCH", 1},
        {"WAIT,IMMEDIATE", -1}, {"IMMEDIATE,", -1}, {"BATCH,WAIT,WAIT", -1}, {"ABC", -1},
        {"IMMEDIATE,NOWAITX", -1}, {nullptr, -1},
    };
    for (const Case& c : cases) {
        // 77 is no legal flag. It must still be there after a refusal, which shows that the output
        // is written on success alone.
        int32_t flag = 77;
        const int32_t rc = ini_commit_write_str_validate(&env_, c.text, &flag);
        if (c.flag < 0) {
            EXPECT_EQ(rc, -843) << (c.text ? c.text : "(null)");
            EXPECT_EQ(flag, 77);
        } else {
            EXPECT_EQ(rc, 0) << c.text;
            EXPECT_EQ(flag, c.flag) << c.text;
        }
    }
    EXPECT_EQ(ini_set_commit_write_value(&env_, " batch , nowait "), 0);
    EXPECT_EQ(ini_get_commit_write_value(&env_), 0);
    // A flag not yet derived is taken from the stored text.
    global_ini_info.commit_write_wait = -1;
    strcpy(global_ini_info.commit_write, "IMMEDIATE,WAIT");
    EXPECT_EQ(ini_get_commit_write_value(&env_), 1);
    EXPECT_EQ(global_ini_info.commit_write_wait, 1);
}

// Item n of the colon-separated list sets bit n - 1, so "1:3:31" gives bits 0, 2 and 30. Checking
// and converting are separate: a refused text can still yield bits, as "1:1" does with mask 1, so
// a caller must not read a nonzero mask as approval.
TEST_F(ValidTest, SqlLogMasks)
{
    struct Case {
        const char* text;
        // Selects the highest item number: 31 for kind 1 and 13 for kind 0, which is why "1:14"
        // fails with kind 0. A zero item passes in "1:0" for kind 0 and adds no bit, while a lone
        // "0" is refused for kind 1.
        int32_t kind;
        int32_t valid;
        uint32_t mask;
    } cases[] = {
        {"1:3:31", 1, 1, 1u | 4u | (1u << 30)},
        {"1:1", 1, 0, 1u},
        {"123", 1, 0, 1u},
        {"01:2", 1, 1, 3u},
        {"0", 1, 0, 0u},
        {"1:0", 0, 1, 1u},
        {"1:14", 0, 0, 1u},
        {"100:2", 1, 0, 1u},
        {"", 1, 0, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini_check_sql_log_mask(c.text, c.kind), c.valid) << c.text;
        EXPECT_EQ(ini_convert_sql_log_mask(c.text, c.kind), c.mask) << c.text;
    }
    EXPECT_EQ(ini_get_mask_num(1), 31u);
    EXPECT_EQ(ini_get_mask_num(0), 13u);
    set_live(INI_PARA_SVR_LOG, 1);
    // Without the SQL log's configuration there is no mask.
    EXPECT_EQ(ini_get_sql_log_mask(), 0u);
}

TEST_F(ValidTest, TextRules)
{
    struct Case {
        uint32_t number;
        std::string text;
        int32_t rc;
        // Whether the rule also leaves its code in the environment. Some refusals return the code
        // alone, so a caller cannot rely on finding it there.
        bool pushed;
    } cases[] = {
        {INI_PARA_INSTANCE_NAME, "ABCDEFGHIJKLMNOP", 0, false},
        {INI_PARA_INSTANCE_NAME, "ABCDEFGHIJKLMNOPQ", -838, true},
        {INI_PARA_ALLOWED_CLIENT_VERSIONS, std::string(511, 'v'), 0, false},
        {INI_PARA_ALLOWED_CLIENT_VERSIONS, std::string(512, 'v'), -838, true},
        {INI_PARA_PESUDO_TRXID_NAME, std::string(129, 'p'), -838, true},
        {INI_PARA_EXCLUDE_DB_NAME, std::string(32767, 'e'), -838, true},
        {INI_PARA_LOG_FILE_POSTFIX_NAME, "", -838, true},
        {INI_PARA_SQLTUNE_CATEGORY, std::string(129, 's'), -838, false},
        {INI_PARA_NLS_NUMERIC_CHARACTERS, ".,", 0, false},
        {INI_PARA_NLS_NUMERIC_CHARACTERS, "..", -838, false},
        {INI_PARA_BLOCK_ENCRYPTION_MODE, "AES-128-ECB", 0, false},
        {INI_PARA_BLOCK_ENCRYPTION_MODE, "ROT13", -838, false},
        {INI_PARA_INVITED_IP, "10.0.0.1/24", -2158, true},
        {INI_PARA_TRACE_PATH, "/a\nb", -838, true},
        {INI_PARA_REDO_UNTIL_LSN, std::string(32, '1'), -838, false},
    };
    for (const Case& c : cases) {
        // Setting up again keeps a code pushed by one case from being taken for the next one's;
        // the cases that expect no push come after ones that do.
        SetUp();
        EXPECT_EQ(ini_str_para_is_valid(&env_, c.number, c.text.c_str()), c.rc) << c.number;
        EXPECT_EQ(top_code() != 0, c.pushed) << c.number;
    }
}

// The check can rewrite its arguments: scope may come back changed, a text may be shortened in
// place, and no_effect is written even when the change is refused.
TEST_F(ValidTest, ChangeCheck)
{
    struct Case {
        uint32_t number;
        uint32_t scope;
        // Numbers travel inside the pointer argument itself, not behind it, hence the integer type
        // here and the cast at the call.
        uintptr_t value;
        int32_t rc;
        uint32_t scope_after;
        uint32_t no_effect;
    } cases[] = {
        {INI_PARA_LOG_BUF_SIZE, 2, 24, -838, 2, 0},
        {INI_PARA_LOG_BUF_SIZE, 2, 32, 0, 2, 0},
        {INI_PARA_LOG_BUF_SIZE, 1, 32, -839, 1, 0},
        {INI_PARA_ISOLATION_LEVEL, 2, 2, -838, 2, 0},
        {INI_PARA_ISOLATION_LEVEL, 2, 3, 0, 2, 0},
        {INI_PARA_RESULT_SET_LIMIT, 0, 0, 0, 0, 0},
        {INI_PARA_BUFFER_POOLS, 3, 1, -3503, 3, 0},
        {INI_PARA_GLOBAL_PAGE_SIZE, 1, 8192, -836, 1, 0},
        // Write policy 0: a dynamic number cannot go to the file alone.
        {INI_PARA_MEMORY_MAGIC_CHECK, 2, 1, -838, 2, 0},
        {INI_PARA_MEMORY_MAGIC_CHECK, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t scope = c.scope;
        // 9 is neither answer, so a check that returned early without writing the output would be
        // noticed.
        uint32_t no_effect = 9;
        EXPECT_EQ(ini_set_para_value_check_valid(&env_, &scope, c.number,
                                                 reinterpret_cast<const void*>(c.value), &no_effect),
                  c.rc)
            << ini_get_para_name(c.number) << " " << c.value;
        // In the last case the scope goes in as 1 and comes back as 0; the other rows must come
        // back unaltered.
        EXPECT_EQ(scope, c.scope_after) << ini_get_para_name(c.number);
        EXPECT_EQ(no_effect, c.no_effect) << ini_get_para_name(c.number);
    }
    // The text has to be a writable array because the check cuts ".,;" down to its first two
    // characters where it stands.
    char nls[] = ".,;";
    uint32_t scope = 2;
    uint32_t no_effect = 0;
    EXPECT_EQ(ini_set_para_value_check_valid(&env_, &scope, INI_PARA_NLS_NUMERIC_CHARACTERS, nls,
                                             &no_effect),
              0);
    EXPECT_STREQ(nls, ".,");
    // A text longer than its field is refused before any setter sees it.
    const std::string long_ip(300, '1');
    // Set again because the call before had the variable's address and may have rewritten it.
    scope = 2;
    EXPECT_EQ(ini_set_para_value_check_valid(&env_, &scope, INI_PARA_LISTEN_IP, long_ip.c_str(),
                                             &no_effect),
              -838);
}

TEST_F(ValidTest, SingleChecks)
{
    // 8 is the lower bound and belongs to the range; the value is a double, so 7.5 is tested as it
    // is and not rounded up.
    EXPECT_EQ(ini_check_value(INI_PARA_BUFFER, 8.0), 1);
    EXPECT_EQ(ini_check_value(INI_PARA_BUFFER, 7.5), 0);
    EXPECT_EQ(ini_check_memonly(&env_, INI_PARA_BUFFER, 1), -839);
    EXPECT_EQ(top_code(), -839);
    EXPECT_EQ(ini_check_memonly(&env_, INI_PARA_BUFFER, 2), 0);
    for (uint32_t s : {0u, 512u, 4096u})
        EXPECT_EQ(ini_check_global_page_enc_slice_size(s), 1);
    // 1024 lies between two accepted sizes, so the sizes are a fixed set and not a range.
    EXPECT_EQ(ini_check_global_page_enc_slice_size(1024), 0);
    struct Beat {
        uint32_t interval, timeout, want_interval, want_timeout;
    } beats[] = {{0, 10, 0, 0}, {10, 0, 0, 0}, {10, 20, 10, 30}, {10, 40, 10, 40}};
    for (const Beat& b : beats) {
        set_live(INI_PARA_CONN_HEART_BEAT_INTERVAL, b.interval);
        set_live(INI_PARA_CONN_HEART_BEAT_TIMEOUT, b.timeout);
        // The check repairs the live values and still returns 0. Both are therefore set anew for
        // the next row.
        EXPECT_EQ(ini_check_heart_beat(&env_), 0);
        EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_CONN_HEART_BEAT_INTERVAL), b.want_interval);
        EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_CONN_HEART_BEAT_TIMEOUT), b.want_timeout);
    }
}

} // namespace
} // namespace ziz_test

namespace ziz_test {
namespace {

/* The check a host asks before a change, over a zq.ini: a value whose
   lines the next start would refuse, or would not take, is refused by the
   check with the code the change itself answers, and the check writes
   nothing. */
class ChangeCheckTest : public ZqIniTest {
protected:
    void SetUp() override
    {
        ZqIniTest::SetUp();
        // The policies live in a global table, so they are copied before the file is read and put
        // back in TearDown; otherwise one test's zq.ini would decide the write policies of the
        // next.
        for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
            saved_policy_[n] = zqini_alter_array_1[n].write_policy;
        // The file image and the policies as the change finds them.
        ini_enter();
        ASSERT_GE(ini_read_tmp_ini_info(&env_), 0);
        ini_leave();
    }
    void TearDown() override
    {
        for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
            zqini_alter_array_1[n].write_policy = saved_policy_[n];
        ZqIniTest::TearDown();
    }
    uint32_t saved_policy_[INI_PARA_COUNT];
};

TEST_F(ChangeCheckTest, TheCheckRefusesWhatTheChangeRefusesOnItsWayToTheFile)
{
    struct Case {
        uint32_t scope;
        uint32_t number;
        std::string value;
        int32_t code;
    } cases[] = {
        {2, INI_PARA_INSTANCE_NAME, "\x1e$", -9401},
        {2, INI_PARA_DB_FILE_NAME_CONVERT, "JJ", -915},
        {2, INI_PARA_DB_FILE_NAME_CONVERT, "/a,/b,", -915},
        {2, INI_PARA_LISTEN_IP, std::string(70, '1'), -838},
        {1, INI_PARA_NLS_DATE_FORMAT, "YYYY-MM-DD\nX", -838},
        {2, INI_PARA_INSTANCE_NAME, "abc", 0},
        {2, INI_PARA_DB_FILE_NAME_CONVERT, "/a,/b", 0},
        {1, INI_PARA_SQLTUNE_CATEGORY, "a#b; 'c' ", 0},
        {2, INI_PARA_LISTEN_IP, std::string(64, '1'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ini_get_para_name(c.number) + std::string(" = ") + c.value);
        const std::string file = read_file(path_);
        // The image text may be null, and a std::string must not be built from a null pointer;
        // null is compared as empty text.
        const char* image = ini_get_tmp_ini_str_value(nullptr, c.number);
        const std::string image_before = image != nullptr ? image : "";
        // A fresh writable copy for this case, because the check takes the text by a pointer it
        // may write through.
        std::string value = c.value;
        uint32_t scope = c.scope;
        uint32_t no_effect = 9;
        EXPECT_EQ(ini_set_para_value_check_valid(&env_, &scope, c.number, value.data(), &no_effect),
                  c.code);
        EXPECT_EQ(scope, c.scope);
        EXPECT_EQ(no_effect, 0u);
        // Holds for accepted values too: a passing check leaves the file and its image as they
        // were.
        EXPECT_EQ(read_file(path_), file);
        image = ini_get_tmp_ini_str_value(nullptr, c.number);
        EXPECT_EQ(image != nullptr ? image : "", image_before);
        // The real change comes last because, where the code is 0, it may write the file. It must
        // answer with the very code the check gave; the next case then reads the file again for
        // its own comparison.
        EXPECT_EQ(ini_set_para_value(&env_, c.scope, ini_get_para_name(c.number), value.data()), c.code);
    }
}

}  // namespace
}  // namespace ziz_test
