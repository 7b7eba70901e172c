/* The parameters the database fixes: the record's values over zq.ini's,
   the cluster size, the security settings through their own setter, the
   time-outs, the TEMP_SIZE bounds of the page size, the derived sizes, and
   the whole start-up read through the control file. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/byte_order.h"
#include "ctl_test_content.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_store.h"
#include "ctlfile/sys_params.h"
#include "log_capture.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_text.h"
#include "params/ini_default.h"
#include "params/ini_set.h"
#include "temp_dir.h"
#include "console_capture.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::TempDir;
using ziz_test::set_live;

// A record that adjust accepts; fields not named here are zero. Tests change single fields of
// their own copy, so a value altered here reaches nearly all of them: the 8-byte tail, for
// example, fixes the tail position 8192 - 8.
ini_sysinfo2 sys_pa_record()
{
    ini_sysinfo2 s{};
    s.page_tail_size = 8;
    s.new_page_check = 1;
    s.sec_bytes[0] = 15;
    s.sec_bytes[1] = 8;
    s.chksum_form = 1;
    s.db_magic = 0xDB;
    s.pmnt_magic = 0x9A;
    return s;
}

// Feeds hand-made records to ini_sysinfo_adjust_global_ini and looks at the live parameters
// afterwards. The page 0 values in hdr stand in for a file, so only the start-up test has to write
// one.
class SysParamsTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ctl_sys_init();
        hdr.page_size = 8192;
        hdr.extent_size = 16;
        hdr.log_page_size = 512;
    }
    void TearDown() override
    {
        ctl_sys_destory();
        // adjust rewrites the TEMP_SIZE bounds in a table shared by the whole process. Without
        // this the bounds for 8 KiB pages would stay in force for the tests that follow.
        zqini_alter_array_1[INI_PARA_TEMP_SIZE].min = saved_min_;
        zqini_alter_array_1[INI_PARA_TEMP_SIZE].max = saved_max_;
    }
    // The 7 comes back from ini_get_global_version and 0x7000B from ini_get_db_version. hpc_node
    // is the cluster size, with 0 as the default for a single node.
    int32_t adjust(const ini_sysinfo2& s, uint32_t hpc_node = 0)
    {
        return ini_sysinfo_adjust_global_ini(&env_, &hdr, &s, 7, 0x7000B, 3, hpc_node, 9, 1, 0);
    }
    uint32_t live(uint32_t n) { return ini_get_value2(nullptr, n); }

    sysinfo_hdr hdr{};
    TempDir tmp;
    // Taken when the fixture object is constructed, which gtest does anew for each test and before
    // SetUp, so adjust has not yet touched the bounds.
    uint32_t saved_min_ = zqini_alter_array_1[INI_PARA_TEMP_SIZE].min;
    uint32_t saved_max_ = zqini_alter_array_1[INI_PARA_TEMP_SIZE].max;
};

// Sets a few record fields, runs adjust once and compares three groups: values copied from the
// record or hdr, sizes computed from them, and the versions and magics kept behind their own
// getters.
TEST_F(SysParamsTest, TheRecordOverridesZqIniAndFixesTheDerivedSizes)
{
    ini_sysinfo2 s = sys_pa_record();
    // Cipher 0 in the record does not stay 0: the live parameter becomes 2049. The start-up test
    // shows 7 passing through unchanged.
    s.block_cipher_id = 0;
    s.charset = 1;
    s.case_sensitive = 1;
    // Key bytes are no C string; the length travels in its own field, and the comparison below is
    // by memcmp over 16 bytes.
    memset(s.svr_key, 0x5A, 16);
    s.svr_key_len = 16;
    ASSERT_EQ(adjust(s), 0);
    EXPECT_EQ(live(INI_PARA_DB_BLOCK_ENC_ID), 2049u);
    EXPECT_EQ(live(INI_PARA_PAGE_TAIL_SIZE), 8u);
    EXPECT_EQ(live(INI_PARA_GLOBAL_PAGE_SIZE), 8192u);
    EXPECT_EQ(live(INI_PARA_GLOBAL_EXTENT_SIZE), 16u);
    EXPECT_EQ(live(INI_PARA_GLOBAL_LOG_PAGE_SIZE), 512u);
    EXPECT_EQ(live(INI_PARA_GLOBAL_CHARSET), 1u);
    EXPECT_EQ(live(INI_PARA_PAGE_CHKSUM_POLICY), 1u);
    // Derived from page size and tail: 8192 - 8 = 8184.
    EXPECT_EQ(live(INI_PARA_GLOBAL_PAGE_TAIL_POS), 8192u - 8);
    // 0 - 8192 wraps to 0xFFFFE000, a mask that clears the low 13 bits and so rounds down to a
    // page boundary.
    EXPECT_EQ(live(INI_PARA_GLOBAL_PAGE_SIZE_MASK), 0u - 8192);
    EXPECT_EQ(live(INI_PARA_GLOBAL_INODE_N), 56u);
    EXPECT_EQ(live(INI_PARA_GLOBAL_EXTENT_N), 128u);
    // Extent size times the extent count above, 16 * 128 = 2048 pages.
    EXPECT_EQ(live(INI_PARA_GLOBAL_PAGE_N), 16u * 128);
    EXPECT_EQ(live(INI_PARA_GLOBAL_SVR_KEY_LEN), 16u);
    EXPECT_EQ(memcmp(ini_get_str_value(nullptr, INI_PARA_GLOBAL_SVR_KEY), s.svr_key, 16), 0);
    EXPECT_EQ(ini_get_global_version(), 7u);
    EXPECT_EQ(ini_get_db_version(), 0x7000Bu);
    EXPECT_EQ(ini_get_db_magic(), 0xDBu);
    EXPECT_EQ(ini_get_pmnt_magic(), 0x9Au);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_TEMP_SIZE) >= 32, true);
    EXPECT_EQ(global_sysinfo_load, 1u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_ZSC_FILE_INIT_ASYNC), 0u);
}

// The first table runs adjust for different node counts, the second for different time-outs on a
// single node.
TEST_F(SysParamsTest, ClusterSizeAndTimeOuts)
{
    const struct {
        uint32_t hpc_node;
        uint32_t zsc_node;
        uint32_t mpp_ini;
        uint32_t task_threads;
    } cases[] = {{0, 1, 1, 4}, {1, 1, 1, 4}, {3, 3, 0, 16}};
    // A count of 0 is raised to 1. Only above 1 do the cluster rules apply: with 3 nodes MPP_INI
    // goes from 1 to 0, TASK_THREADS from 4 to 16 and ENABLE_FREQROOTS from 1 to 0, the last with
    // a message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hpc_node);
        // Set again for each case, because adjust overwrites these parameters and a case would
        // otherwise start from the result of the one before.
        set_live(INI_PARA_MPP_INI, 1);
        set_live(INI_PARA_TASK_THREADS, 4);
        set_live(INI_PARA_ENABLE_FREQROOTS, 1);
        const ziz_test::PrintSwitch printing(true);
        testing::internal::CaptureStderr();
        ASSERT_EQ(adjust(sys_pa_record(), c.hpc_node), 0);
        const bool said = testing::internal::GetCapturedStderr().find(
                              "ZSC not support DYNAMIC or MAXCACHE") != std::string::npos;
        EXPECT_EQ(said, c.zsc_node > 1);
        EXPECT_EQ(live(INI_PARA_ENABLE_FREQROOTS), c.zsc_node > 1 ? 0u : 1u);
        EXPECT_EQ(live(INI_PARA_ZSC_NODE), c.zsc_node);
        EXPECT_EQ(live(INI_PARA_ZSC_N_OK_EP), c.zsc_node);
        EXPECT_EQ(live(INI_PARA_MPP_INI), c.mpp_ini);
        EXPECT_EQ(live(INI_PARA_TASK_THREADS), c.task_threads);
    }
    // A DW time of 0 or above a third of the slot wait becomes that third: 15 / 3 = 5 in the first
    // row, 20 cut to 30 / 3 = 10 in the third, while 4 stays. IO_TIMEOUT is raised to 60 unless it
    // is 0, so 30 and 59 both give 60.
    const struct {
        uint32_t slot_in;
        uint32_t dw_in;
        uint32_t io_in;
        uint32_t slot_out;
        uint32_t dw_out;
        uint32_t io_out;
    } times[] = {
        {10, 0, 30, 15, 5, 60},   // raised to 15; DW follows a third of it
        {30, 4, 59, 30, 4, 60},   // DW already below 10
        {30, 20, 60, 30, 10, 60},
        {0, 0, 0, 0, 0, 0},       // 0: no slot wait, DW untouched
    };
    for (const auto& c : times) {
        SCOPED_TRACE(testing::Message() << c.slot_in << "/" << c.dw_in);
        set_live(INI_PARA_ZSC_SLOT_WAIT_TIMEOUT, c.slot_in);
        set_live(INI_PARA_DW_SUSPEND_TIME, c.dw_in);
        set_live(INI_PARA_IO_TIMEOUT, c.io_in);
        ASSERT_EQ(adjust(sys_pa_record()), 0);
        EXPECT_EQ(live(INI_PARA_ZSC_SLOT_WAIT_TIMEOUT), c.slot_out);
        EXPECT_EQ(live(INI_PARA_DW_SUSPEND_TIME), c.dw_out);
        EXPECT_EQ(live(INI_PARA_IO_TIMEOUT), c.io_out);
    }
}

// Tries TEMP_SIZE at both bounds and just outside or below them, for a page size of 8192. Values
// outside are moved to the nearer bound with a message; values on a bound pass without one.
TEST_F(SysParamsTest, TempSizeFollowsThePageSize)
{
    const struct {
        uint32_t in;
        uint32_t out;
        const char* said;
    } cases[] = {
        {10, 32, "use min value"}, {32, 32, nullptr}, {16777215, 16777215, nullptr},
        {16777216, 16777215, "use max value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Relies on set_live storing values beyond the bounds, since the clamping under test is
        // the one in adjust.
        set_live(INI_PARA_TEMP_SIZE, c.in);
        LogCapture log;
        const ziz_test::PrintSwitch printing(true);
        testing::internal::CaptureStderr();
        ASSERT_EQ(adjust(sys_pa_record()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(live(INI_PARA_TEMP_SIZE), c.out);
        if (c.said != nullptr)
            EXPECT_NE(err.find(c.said), std::string::npos);
        else
            EXPECT_EQ(err.find("TEMP_SIZE"), std::string::npos);
    }
    // The bounds themselves were rewritten in the global table, not only the value; TearDown puts
    // them back.
    EXPECT_EQ(zqini_alter_array_1[INI_PARA_TEMP_SIZE].min, 32u);
    EXPECT_EQ(zqini_alter_array_1[INI_PARA_TEMP_SIZE].max, 16777215u);
}

// First the password policy as adjust applies it, then ini_set_secini called directly for its
// limits and its log line, and last the two security modes.
TEST_F(SysParamsTest, SecuritySettingsGoThroughTheirOwnSetter)
{
    const struct {
        uint8_t policy;
        // The results match the policy combined with 15 by OR: 2 | 15 = 15 and 16 | 15 = 31, while
        // 15 and 31 stay as they are.
        uint32_t applied;
    } policies[] = {{15, 15}, {31, 31}, {2, 15}, {16, 31}};
    for (const auto& c : policies) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        ini_sysinfo2 s = sys_pa_record();
        s.sec_bytes[0] = c.policy;
        ASSERT_EQ(adjust(s), 0);
        EXPECT_EQ(live(INI_PARA_PWD_POLICY), c.applied);
    }
    // Created after the loop, so the changes logged by the adjust calls above do not count in the
    // checks for silence below.
    LogCapture log;
    set_live(INI_PARA_PWD_MIN_LEN, 8);
    ini_set_secini(INI_PARA_PWD_MIN_LEN, 49); // above 48: dropped silently
    ini_set_secini(INI_PARA_PWD_MIN_LEN, 8);  // equal: no message
    EXPECT_EQ(live(INI_PARA_PWD_MIN_LEN), 8u);
    EXPECT_TRUE(log.lines_with("ini_set_secini").empty());
    ini_set_secini(INI_PARA_PWD_MIN_LEN, 12);
    EXPECT_EQ(live(INI_PARA_PWD_MIN_LEN), 12u);
    EXPECT_EQ(log.lines_with("ini_set_secini, ini parameter PWD_MIN_LEN changed, the original value 8, new value 12").size(), 1u);

    // Security mode 1 restricts the DBA and switches auditing on; 2 encrypts.
    for (uint8_t mode : {1, 2}) {
        ini_sysinfo2 s = sys_pa_record();
        s.sec_bytes[10] = mode;
        s.restrict_dba = 0;
        s.audit = 0;
        ASSERT_EQ(adjust(s), 0);
        EXPECT_EQ(live(INI_PARA_ENABLE_AUDIT), 1u);
        EXPECT_EQ(live(INI_PARA_RESTRICT_DBA), mode == 1 ? 1u : 0u);
        if (mode == 2) {
            EXPECT_EQ(live(INI_PARA_ENABLE_ENCRYPT), 1u);
        }
    }
}

// The halt needs the three fields together: new_page_check at 0 where the base record has 1, a
// cipher other than 0, and page_check set.
TEST_F(SysParamsTest, AnOldEncryptedDatabaseWithPageCheckStops)
{
    ini_sysinfo2 s = sys_pa_record();
    s.new_page_check = 0;
    s.block_cipher_id = 5;
    s.page_check = 1;
    LogCapture log;
    log.expect_halt([&] { adjust(s); }, "zq8 not support db with page check and encrpt");
}

// The text counts only if all of it is digits: 10a0 gives 0, not 10, and -1 is not wrapped to the
// largest value. 2^64 - 1 still fits. A result of 0 therefore does not tell an empty or refused
// text from a real 0.
TEST_F(SysParamsTest, RedoUntilLsnIsDigitsOnly)
{
    const struct {
        const char* text;
        uint64_t value;
    } cases[] = {{"1000", 1000}, {"", 0}, {"10a0", 0}, {"18446744073709551615", UINT64_MAX},
                 {"-1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ini_enter();
        ini_set_str_value(INI_PARA_REDO_UNTIL_LSN, c.text);
        ini_leave();
        EXPECT_EQ(ini_get_redo_until_lsn(), c.value);
    }
}

// The steps build on each other: each leaves its files and settings in place for the next, which
// shows the order of precedence: USB key before external cipher file before service key file.
TEST_F(SysParamsTest, ServerKeyFileForABackupProcess)
{
    // The key files are looked up in this directory, so it has to point at the temporary one
    // before the first call.
    strcpy(global_ini_info.system_path, tmp.path().c_str());
    uint8_t buf[256];
    // Holds the room in buf on the way in and the key's length on the way out, so it is set again
    // before each call.
    uint32_t len = sizeof buf;
    {
        // No key file: -128 pushed and message 365 logged.
        LogCapture log;
        EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(&env_, buf, &len), -128);
        EXPECT_EQ(top_code(), -128);
        EXPECT_EQ(log.lines_with("System information is invalid,please check").size(), 1u);
    }
    const std::string key(100, '\x5a');
    tmp.write("zq_service.prikey", key);
    len = sizeof buf;
    EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(&env_, buf, &len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), key);
    // A room too small for the file is a failure, not a cut key.
    len = 99;
    EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(&env_, buf, &len), -128);
    // With EXTERNAL_CRYPTO_NAME the external cipher file counts instead.
    ini_enter();
    ini_set_str_value(INI_PARA_EXTERNAL_CRYPTO_NAME, "ext");
    ini_leave();
    // zq_service.prikey is still there and the room is enough again, so this failure shows that
    // the service key is not used as a fallback.
    len = sizeof buf;
    EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(&env_, buf, &len), -128);
    // The length 3 is at 1024 and the key bytes start four bytes later, at 1028. The byte at 1031
    // lies beyond that length and must not be returned.
    std::string ext(1024 + 8, '\0');
    ext[1024] = 3;
    ext[1028] = 'a';
    ext[1029] = 'b';
    ext[1030] = 'c';
    tmp.write("zq_external.config", ext);
    len = sizeof buf;
    EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(&env_, buf, &len), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "abc");
    // A key kept on a USB key: no file, an empty answer.
    set_live(INI_PARA_USBKEY_FLAG, 1);
    len = sizeof buf;
    // A mark that has to be gone afterwards: the call clears the first byte as well as setting the
    // length to 0.
    buf[0] = 'x';
    EXPECT_EQ(ini_sysinfo_get_svrkey_file_for_sbpc(&env_, buf, &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(buf[0], 0);
    set_live(INI_PARA_USBKEY_FLAG, 0);
    ini_enter();
    ini_set_str_value(INI_PARA_EXTERNAL_CRYPTO_NAME, "");
    ini_leave();
}

// Runs the whole path from real files: zq.ctl names the system file, page 0 gives the sizes, page
// 4 the settings, and the result ends up in the live parameters. The values differ from those of
// the fixture, such as extent 32 instead of 16, so they can only come from the files.
TEST_F(SysParamsTest, StartUpReadsTheControlFileAndTheSystemPage)
{
    // A sliced 8 KiB database: page 0, and page 4 with its settings.
    std::vector<uint8_t> file(5 * 32768, 0);
    zq_put_le32(&file[SYS_P0_PAGE_SIZE], 8192);
    zq_put_le16(&file[SYS_P0_EXTENT], 32);
    // Has to come before both ini_set_check_code calls, which write the form this setting names.
    set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    ini_set_check_code(&file[0], 8192);
    uint8_t* p4 = &file[4 * 8192];
    zq_put_le16(p4 + SYS_P4_CHKSUM_FORM, 1);
    p4[45] = 1;
    zq_put_le32(p4 + 972, 7);  // block cipher 7
    // Byte 2378 comes back as PWD_POLICY and 2379 as PWD_MIN_LEN; 31 is a policy that is applied
    // unchanged.
    p4[2378] = 31;
    p4[2379] = 9;
    p4[2376] = 1;
    // Last, after all fields of page 4, because the check code covers them.
    ini_set_check_code(p4, 8192);
    const std::string sys = tmp.write("SYSTEM.ZQF", std::string(file.begin(), file.end()));

    const zqtime t = ziz_ctltest::time_at(2027, 1, 1, 0, 0, 0, 0);
    ctl_info* content = ziz_ctltest::small_content(t, t);
    // The cluster size is taken from the control file here; it returns as ZSC_NODE 2 below.
    content->hpc_node = 2;
    ASSERT_EQ(ctl_add_table_space_low(content, 0, 0, 0, 0, "SYSTEM", "", "", nullptr, 0, &t, &t, 0), 0);
    ASSERT_EQ(ctl_add_file_low(content, 0, 0, 0, sys.c_str(), "", 0, 0, 0, &t, &t, 0), 0);
    const std::string ctl = tmp.file("zq.ctl");
    ASSERT_EQ(ctl_write_to_file(&env_, ctl.c_str(), content), 0);
    ctl_info_destory_low(content);
    ctl_sys_add_file(ctl.c_str(), 0);

    ini_sysinfo2 rec{};
    // Two nodes would turn a 1 into 0 with a message, as the cluster test shows.
    set_live(INI_PARA_ENABLE_FREQROOTS, 0);
    ASSERT_EQ(ini_sysinfo_read_and_check(&env_, 0, &rec), 0);
    EXPECT_EQ(rec.block_cipher_id, 7u);
    EXPECT_EQ(live(INI_PARA_DB_BLOCK_ENC_ID), 7u);
    EXPECT_EQ(live(INI_PARA_GLOBAL_CHARSET), 1u);
    EXPECT_EQ(live(INI_PARA_GLOBAL_EXTENT_SIZE), 32u);
    EXPECT_EQ(live(INI_PARA_PWD_POLICY), 31u);
    EXPECT_EQ(live(INI_PARA_PWD_MIN_LEN), 9u);
    EXPECT_EQ(live(INI_PARA_ZSC_NODE), 2u);
    EXPECT_EQ(ini_get_db_version(), 0x7000Bu);
    // With no record given the call uses its own.
    EXPECT_EQ(ini_sysinfo_read_and_check(&env_, 0, nullptr), 0);

    LogCapture log;
    // Changes the live version, logs both values in hexadecimal and rewrites the control file. The
    // file is read back separately below, as the getter alone would not show that the change
    // reached the disk.
    ini_ctl_update_db_version(&env_, 0x7000C);
    EXPECT_EQ(ini_get_db_version(), 0x7000Cu);
    EXPECT_EQ(log.lines_with("Database version updated, from 0x7000B to 0x7000C").size(), 1u);
    ctl_info* back = nullptr;
    ASSERT_EQ(ctl_read_from_file(&env_, ctl.c_str(), &back, 0), 0);
    EXPECT_EQ(back->db_version, 0x7000Cu);
    ctl_info_destory_low(back);
}

} // namespace
