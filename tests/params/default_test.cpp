/* The defaults stored into a value record: constants, the ZPC role's
   values, the security group that the database's settings keep, and the
   values derived from the page size and the archive's Raft members. */
#include <gtest/gtest.h>

#include "params_fixture.h"

namespace {

using ziz_test::set_live;

class ParamsDefaultTest : public ziz_test::ParamsTest {
protected:
    ini_info& rec() { return *rec_; }
    uint32_t value(uint32_t n) { return ini_get_sess_value(rec_.get(), n); }
    std::unique_ptr<ini_info> rec_ = std::make_unique<ini_info>();
};

TEST_F(ParamsDefaultTest, ZpcRoleChangesFourDefaults)
{
    struct Case {
        uint32_t zpc_mode;
        uint32_t policy;
        double lpq;
        uint32_t bexp;
        uint32_t query_info_bits;
    };
    // QUERY_INFO_BITS is only written in a ZPC role: without one the 5 a
    // record held stays.
    const Case cases[] = {{0, 0, 58.0, 3, 5}, {2, 1, 2.0, 7, 1}, {4, 1, 2.0, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zpc_mode);
        memset(rec_.get(), 0, sizeof(ini_info));
        rec().query_info_bits = 5;
        ini_set_default_value_low(rec_.get(), c.zpc_mode);
        EXPECT_EQ(rec().parallel_policy, c.policy);
        EXPECT_DOUBLE_EQ(rec().lpq_motion_factor, c.lpq);
        EXPECT_EQ(rec().enhanced_bexp_trans_gen, c.bexp);
        EXPECT_EQ(rec().query_info_bits, c.query_info_bits);
        EXPECT_EQ(rec().buffer, 8000u);
        EXPECT_DOUBLE_EQ(rec().undo_retention, 90.0);
    }
    // The context's ZPC_MODE decides for ini_set_default_value.
    set_live(INI_PARA_ZPC_MODE, 3);
    ini_set_default_value(nullptr, rec_.get());
    EXPECT_EQ(rec().parallel_policy, 1u);
}

TEST_F(ParamsDefaultTest, DatabaseSettingsKeepTheSecurityGroup)
{
    rec().pwd_policy = 31;
    rec().lockid_mode = 0;
    global_sysinfo_load = 1;
    ini_set_default_value_low(rec_.get(), 0);
    EXPECT_EQ(rec().pwd_policy, 31u);
    EXPECT_EQ(rec().lockid_mode, 0u);
    EXPECT_EQ(rec().port_num, 5236u); // the rest is written as ever
    global_sysinfo_load = 0;
    ini_set_default_value_low(rec_.get(), 0);
    EXPECT_EQ(rec().pwd_policy, 15u);
    EXPECT_EQ(rec().pwd_min_len, 8u);
    EXPECT_EQ(rec().lockid_mode, 1u);
}

TEST_F(ParamsDefaultTest, SecurityGroupDefaults)
{
    memset(rec_.get(), 0x41, sizeof(ini_info));
    ini_set_default_value_low(rec_.get(), 0);
    const std::pair<uint32_t, uint32_t> want[] = {{INI_PARA_PWD_POLICY, 15},
        {INI_PARA_PWD_MIN_LEN, 8}, {INI_PARA_ENABLE_OBJ_REUSE, 0},
        {INI_PARA_ENABLE_REMOTE_OSAUTH, 0}, {INI_PARA_ENABLE_LOCAL_OSAUTH, 0},
        {INI_PARA_ENABLE_STRICT_CHECK, 0}, {INI_PARA_MAC_LABEL_OPTION, 1},
        {INI_PARA_AUTO_ENCRYPT, 0}, {INI_PARA_ENABLE_EXTERNAL_CALL, 0},
        {INI_PARA_ENABLE_DDL_ANY_PRIV, 0}, {INI_PARA_SEC_PRIV_MODE, 0}, {INI_PARA_ENABLE_SVI, 0},
        {INI_PARA_LOCKID_MODE, 1}};
    for (const auto& [number, value] : want) {
        SCOPED_TRACE(ini_get_para_name(number));
        EXPECT_EQ(*static_cast<uint32_t*>(ziz_params::field_in(rec_.get(), number)), value);
    }
}

TEST_F(ParamsDefaultTest, DerivedDefaultsFollowPageSizeAndRaftMembers)
{
    struct Case {
        uint32_t page;
        uint32_t raft;
        uint32_t temp_size;
        uint32_t redos_buf;
    };
    // 4 KiB pages give a TEMP_SIZE below its min of 32: it is never
    // range-tested. Only the low 16 bits of the Raft count matter.
    const Case cases[] = {{4096, 0x10003, 16, 128}, {8192, 0x30000, 32, 1024},
        {32768, 0, 128, 1024}, {16384, 1, 64, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        set_live(INI_PARA_GLOBAL_PAGE_SIZE, c.page);
        ini_arch_raft_cnt_register(c.raft);
        ini_set_default_value_low(rec_.get(), 0);
        EXPECT_EQ(rec().temp_size, c.temp_size);
        EXPECT_EQ(rec().redos_buf_size, c.redos_buf);
    }
    uint32_t lo = 0, hi = 0;
    ini_get_integer_min_max_value(INI_PARA_TEMP_SIZE, &lo, &hi);
    EXPECT_EQ(lo, 32u);
    // The page tail comes from the live page geometry.
    set_live(INI_PARA_GLOBAL_PAGE_SIZE, 32768);
    set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    ini_set_default_value_low(rec_.get(), 0);
    EXPECT_EQ(rec().page_tail_size, 40u);
}

TEST_F(ParamsDefaultTest, TextsAndUnwrittenFields)
{
    memset(rec_.get(), 0x41, sizeof(ini_info)); // 'A' everywhere
    rec().rs_cache_tables = nullptr;
    rec().load_table = nullptr;
    rec().load_htable = nullptr;
    rec().clt_cache_tables = nullptr;
    rec().db_file_name_convert = nullptr;
    ini_set_default_value_low(rec_.get(), 0);
    EXPECT_STREQ(rec().commit_write, "IMMEDIATE,WAIT");
    EXPECT_EQ(rec().commit_write_wait, 1);
    EXPECT_STREQ(rec().zcrs_ip, "LOCALHOST");
    EXPECT_STREQ(rec().ep_group_name, "ZQGROUP");
    EXPECT_STREQ(rec().svr_log_file_path, "../log");
    EXPECT_STREQ(rec().nls_numeric_characters, ".,");
    EXPECT_STREQ(rec().block_encryption_mode, "AES-128-ECB");
    EXPECT_STREQ(rec().ctl_path, "");        // comes from the file
    EXPECT_STREQ(rec().rlog_hash_name, "");
    // Values the database decides, and the unused rows, are left alone.
    EXPECT_EQ(rec().blank_pad_mode, 0x41414141u);
    EXPECT_EQ(rec().global_charset, 0x41414141u);
    EXPECT_EQ(rec().show_encrypt, 0x41414141u);
    EXPECT_EQ(rec().netsvr_shm_key, 0x41414141u);
    EXPECT_EQ(rec().no_use_1, 0x41414141u);
    // A list text starts in its own inline buffer.
    EXPECT_EQ(rec().load_table, rec().load_table_inline);
    EXPECT_EQ(rec().rs_cache_tables, rec().rs_cache_tables_inline);
}

TEST_F(ParamsDefaultTest, InitFillsTheDefaultAndFileImageRecords)
{
    memset(&default_ini_info, 0, sizeof(ini_info));
    memset(&temp_ini_info, 0, sizeof(ini_info));
    ini_set_default_value_for_init(nullptr);
    EXPECT_EQ(default_ini_info.ctl_bak_num, 10u);
    EXPECT_EQ(temp_ini_info.ctl_bak_num, 10u);
    EXPECT_DOUBLE_EQ(ini_get_default_double_value(INI_PARA_INDEX_SKIP_SCAN_RATE), 0.0025);
}

} // namespace
