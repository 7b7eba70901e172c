/* The system page into ini_sysinfo2: every field from its page bytes, the
   keys through the host's callbacks (lengths checked, wiped on failure),
   the broken pages, the upgrade changes of the page, and the whole read of
   page 0 and page 4 under either check-code form. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <limits.h>
#include <stdlib.h>

#include "../params/params_fixture.h"
#include "base/byte_order.h"
#include "ctlfile/sys_info.h"
#include "disk_faults.h"
#include "log_capture.h"
#include "params/cfg_hook.h"
#include "params/ini_set.h"
#include "seam.h"
#include "temp_dir.h"
#include "console_capture.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

// Builds system pages byte by byte and checks how they become an ini_sysinfo2 record, how the
// upgrade steps change them, and how the changed page reaches the main file and its mirror.
// sys_si_page gives the page the tests start from, SysSiKeys plays the host that hands out keys,
// and the fixture lays pages 0 and 4 into files with check codes. The callbacks are plain
// functions without an object, so their state is static and SetUp resets it. The form of a check
// code comes from a live parameter, which has to be set before a code is made or verified.
constexpr uint32_t kSiPage = 8192;

// A page 4 with a distinct value in every field the record takes.
std::vector<uint8_t> sys_si_page()
{
    std::vector<uint8_t> p(kSiPage, 0);
    p[44] = 1;
    p[45] = 2;
    zq_put_le32(&p[47], 0x47474747);
    p[51] = 1;
    p[52] = 1;
    p[53] = 1;
    zq_put_le32(&p[54], 4096);
    p[58] = 1;
    p[59] = 1;
    p[60] = 1;
    zq_put_le16(&p[65], 65);
    zq_put_le16(&p[67], 67);
    zq_put_le16(&p[69], 0); // read as 8
    for (int i = 0; i < 32; i++)
        p[340 + i] = static_cast<uint8_t>(0xB0 + i);
    // Several values equal their own offset, such as 372 at byte 372, so a field read from the
    // wrong place shows which place it was.
    zq_put_le32(&p[372], 372);
    zq_put_le32(&p[376], 376);
    // A length byte stands before its text: 3 here and the text from 381, and likewise 5 at 1247
    // and the name from 1248.
    p[380] = 3;
    memcpy(&p[381], "abc", 3);
    zq_put_le32(&p[509], 509);
    zq_put_le16(&p[513], 480);
    p[515] = 1;
    p[516] = 2;
    zq_put_le32(&p[517], 517);
    zq_put_le32(&p[972], 0); // block cipher 0 stays 0 in the record
    p[976] = 1;
    zq_put_le32(&p[977], 0x97797797);
    zq_put_le32(&p[1239], 1239);
    zq_put_le32(&p[1243], 1243);
    p[1247] = 5;
    memcpy(&p[1248], "MYLIB", 5);
    p[2043] = 1;
    // Byte 2373, the upgrade mark, stays 0 on this page, so the package upgrade has work to do
    // when its level is 0 or 1.
    p[2374] = 1;
    p[2375] = 1;
    p[2376] = 1;
    p[2377] = 2;
    // Bytes 2378 to 2388 get 10 to 20. Byte 2379 is therefore 11 and not 0, which
    // ini_sysinfo_modify_for_secini takes as settings already stored.
    for (int i = 0; i < 11; i++)
        p[2378 + i] = static_cast<uint8_t>(10 + i);
    p[2389] = 2;
    zq_put_le32(&p[2390], 0x23902390);
    p[2418] = 1;
    zq_put_le32(&p[2419], 2419);
    p[2423] = 3;
    p[2427] = 1;
    p[2429] = 1;
    p[2580] = 1;
    p[2581] = 1;
    p[2712] = 1;
    zq_put_le16(&p[3313], 1);
    p[3315] = 1;
    return p;
}

/* Host callbacks handing out fixed keys; each records that it ran. */
struct SysSiKeys {
    static inline std::vector<std::string> calls;
    // Calls are counted from 0, so -1 makes none of them fail.
    static inline int fail_at = -1;  // index of the call that answers 0
    // At 0 the true length is reported. Any other value replaces the length of call 2, the block
    // key.
    static inline uint32_t long_len = 0;
    static int32_t give(const char* what, uint8_t* key, uint32_t* len, uint8_t fill, uint32_t n)
    {
        // Taken before the push, so in a full run svr is 0, db 1, block 2, rlog 3 and hmac 4.
        const int idx = static_cast<int>(calls.size());
        calls.push_back(what);
        if (idx == fail_at)
            return 0;
        // Only n bytes are written even when a longer length is reported, so a length of 129 tests
        // the caller's check without overrunning its buffer.
        memset(key, fill, n);
        *len = long_len != 0 && idx == 2 ? long_len : n;
        return 1;
    }
    static int32_t svr(void*, const uint8_t*, uint8_t* key, int32_t, int32_t, uint32_t* len)
    {
        return give("svr", key, len, 0x11, 16);
    }
    // Checks that the server key given by the call before is what arrives here, so the chain is
    // tested along with the order.
    static int32_t db(void*, const uint8_t*, const uint8_t* svr, uint32_t svr_len, const uint8_t*,
                      uint32_t, uint8_t* key, uint32_t* len)
    {
        EXPECT_EQ(svr_len, 16u);
        EXPECT_EQ(svr[0], 0x11);
        return give("db", key, len, 0x22, 32);
    }
    // Shared by the three keys made from the database key, which must arrive whole. The fill 0x55
    // picks out the hmac key, 64 bytes long, while the other two have 24.
    static int32_t sub(const char* what, const uint8_t* db, uint32_t db_len, uint8_t* key,
                       uint32_t* len, uint8_t fill)
    {
        EXPECT_EQ(db_len, 32u);
        EXPECT_EQ(db[0], 0x22);
        return give(what, key, len, fill, fill == 0x55 ? 64 : 24);
    }
    static int32_t block(void*, const uint8_t*, const uint8_t* d, uint32_t dl, uint8_t* k, uint32_t* l)
    {
        return sub("block", d, dl, k, l, 0x33);
    }
    static int32_t rlog(void*, const uint8_t*, const uint8_t* d, uint32_t dl, uint8_t* k, uint32_t* l)
    {
        return sub("rlog", d, dl, k, l, 0x44);
    }
    static int32_t hmac(void*, const uint8_t*, const uint8_t* d, uint32_t dl, uint8_t* k, uint32_t* l)
    {
        return sub("hmac", d, dl, k, l, 0x55);
    }
};

class SysInfoTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // The hook is global to the process. Without putting it back in TearDown, later tests
        // would be handed the fixed keys.
        saved_ = global_cfg_hook;
        SysSiKeys::calls.clear();
        SysSiKeys::fail_at = -1;
        SysSiKeys::long_len = 0;
    }
    void TearDown() override { global_cfg_hook = saved_; }
    void install_keys()
    {
        // The casts keep the compiler from comparing parameter lists, so a change to a callback's
        // signature in the host's interface has to be carried over here by hand.
        global_cfg_hook.sysrec_op1 = reinterpret_cast<cfg_hook_any_fn>(SysSiKeys::svr);
        global_cfg_hook.sysrec_op2 = reinterpret_cast<cfg_hook_any_fn>(SysSiKeys::db);
        global_cfg_hook.sysrec_op3 = reinterpret_cast<cfg_hook_any_fn>(SysSiKeys::block);
        global_cfg_hook.sysrec_op4 = reinterpret_cast<cfg_hook_any_fn>(SysSiKeys::rlog);
        global_cfg_hook.sysrec_op5 = reinterpret_cast<cfg_hook_any_fn>(SysSiKeys::hmac);
    }
    // Page 0 and page 4 (page size 8192) in a file of five 32 KiB pages.
    std::string db_file(const std::string& name, uint32_t form0, uint32_t form4,
                        std::vector<uint8_t> p4 = sys_si_page())
    {
        std::vector<uint8_t> file(5 * 32768, 0);
        zq_put_le32(&file[SYS_P0_PAGE_SIZE], kSiPage);
        zq_put_le16(&file[SYS_P0_EXTENT], 16);
        zq_put_le16(&file[SYS_P0_LOG_PAGE], 512);
        // ini_set_check_code takes its form from this parameter, so it is set separately for each
        // page. The form of page 4 is the one still live when the function returns.
        ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, form0);
        ini_set_check_code(&file[0], kSiPage);
        // The form is stored before the code is computed, as a byte changed afterwards would no
        // longer match the code.
        zq_put_le16(&p4[SYS_P4_CHKSUM_FORM], static_cast<uint16_t>(form4));
        ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, form4);
        ini_set_check_code(p4.data(), kSiPage);
        // With 8192-byte pages, page 4 starts at 32768.
        memcpy(&file[4 * kSiPage], p4.data(), kSiPage);
        return tmp.write(name, std::string(file.begin(), file.end()));
    }
    // Reads the page from the file, so a change made only in memory does not pass for a written
    // one.
    std::vector<uint8_t> page4_of(const std::string& path)
    {
        const std::string all = ziz_test::read_file(path);
        return std::vector<uint8_t>(all.begin() + 4 * kSiPage, all.begin() + 5 * kSiPage);
    }

    cfg_hook saved_{};
    TempDir tmp;
};

TEST_F(SysInfoTest, EveryFieldFromItsPageBytes)
{
    const std::vector<uint8_t> page = sys_si_page();
    ini_sysinfo2 s{};
    ASSERT_EQ(ini_fill_sysinfo2(&env_, &s, page.data()), 0);
    EXPECT_EQ(s.case_sensitive, 1u);
    EXPECT_EQ(s.charset, 2u);
    EXPECT_EQ(s.db_magic, 0x47474747u);
    EXPECT_EQ(s.length_in_char, 1u);
    EXPECT_EQ(s.new_hash, 1u);
    EXPECT_EQ(s.page_enc_slice_size, 4096u);
    EXPECT_EQ(s.enc_extend_size, 65u);
    EXPECT_EQ(s.page_check_hash_size, 67u);
    EXPECT_EQ(s.page_tail_size, 8u);
    // Word 671 is 0 on this page, so no key is asked of the host: the 32 bytes at 340 are taken as
    // they stand, the last being 0xB0 + 31 = 0xCF, and the key length stays 0.
    EXPECT_EQ(s.block_key[0], 0xB0);
    EXPECT_EQ(s.block_key[31], 0xCF);
    EXPECT_EQ(s.block_key_len, 0u);
    EXPECT_EQ(s.word1, 372u);
    EXPECT_EQ(s.word2, 376u);
    EXPECT_EQ(memcmp(s.text, "abc", 3), 0);
    EXPECT_EQ(s.word3, 509u);
    EXPECT_EQ(s.time_zone, 480u);
    EXPECT_EQ(s.restrict_dba, 1u);
    EXPECT_EQ(s.page_check, 2u);
    EXPECT_EQ(s.priv_flag, 517u);
    EXPECT_EQ(s.block_cipher_id, 0u);
    EXPECT_EQ(s.usbkey_flag, 1u);
    EXPECT_EQ(s.pmnt_magic, 0x97797797u);
    EXPECT_EQ(s.ext_cipher_id, 1239u);
    EXPECT_EQ(s.ext_hash_id, 1243u);
    EXPECT_STREQ(s.ext_crypto_name, "MYLIB");
    EXPECT_EQ(s.audit, 1u);
    EXPECT_EQ(s.seg_mode, 2u);
    EXPECT_EQ(s.sec_bytes[0], 10u);
    EXPECT_EQ(s.sec_bytes[10], 20u);
    EXPECT_EQ(s.zpc_mode, 2u);
    EXPECT_EQ(s.zpc_magic, 0x23902390u);
    EXPECT_EQ(s.svi, 1u);
    EXPECT_EQ(s.rlog_cipher_id, 2419u);
    EXPECT_EQ(s.env_label, 3u);
    EXPECT_EQ(s.raft_shadow, 1u);
    EXPECT_EQ(s.pwd_verification, 1u);
    EXPECT_EQ(s.mac, 1u);
    EXPECT_EQ(s.restrict_localhost, 1u);
    EXPECT_EQ(s.tenancy, 1u);
    EXPECT_EQ(s.chksum_form, 1u);
    EXPECT_EQ(s.lockid_mode, 1u);
    // Filling the record also sets parameters: the external cipher, hash and library name and the
    // tenancy switch follow the page.
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_EXTERNAL_CIPHER_ID), 1239u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_EXTERNAL_HASH_ID), 1243u);
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_EXTERNAL_CRYPTO_NAME), "MYLIB");
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_ZPC_TENANCY), 1u);
}

TEST_F(SysInfoTest, BrokenPagesAre128)
{
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t width;
        uint32_t value;
    } cases[] = {
        {"check id with check byte 1", 516, 1, 1},  // page check id set below
        {"crypto name of 132", 1247, 1, 132},
        {"text of 133", 380, 1, 133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> page = sys_si_page();
        // The page check id is set in every case. With byte 516 at 1 that pair is refused, while
        // the 2 from sys_si_page goes with it, so the other two cases fail through their length
        // alone.
        zq_put_le32(&page[61], 7);
        page[c.at] = static_cast<uint8_t>(c.value);
        LogCapture log;
        // The message goes to the console only while printing is on, so the switch has to be set
        // before the fill.
        const ziz_test::PrintSwitch printing(true);
        testing::internal::CaptureStderr();
        ini_sysinfo2 s{};
        EXPECT_EQ(ini_fill_sysinfo2(&env_, &s, page.data()), SYS_CODE_BAD_INFO);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("page(0, 0, 4) maybe broken"),
                  std::string::npos);
        EXPECT_EQ(log.lines_with("maybe broken").size(), 1u);
        EXPECT_EQ(top_code(), SYS_CODE_BAD_INFO);
    }
    // The longest texts that fit, with the page check id and byte 2.
    std::vector<uint8_t> page = sys_si_page();
    zq_put_le32(&page[61], 7);
    // One below the refused length of 132. The text at 380 likewise gets 132 where 133 was
    // refused.
    page[1247] = 131;
    memset(&page[1248], 'N', 131);
    page[380] = 132;
    ini_sysinfo2 s{};
    EXPECT_EQ(ini_fill_sysinfo2(&env_, &s, page.data()), 0);
    EXPECT_EQ(strlen(s.ext_crypto_name), 131u);
}

TEST_F(SysInfoTest, KeysComeFromTheHostInOrderAndAreWipedOnFailure)
{
    std::vector<uint8_t> page = sys_si_page();
    zq_put_le16(&page[671], 1); // the page holds encrypted keys
    install_keys();
    ini_sysinfo2 s{};
    ASSERT_EQ(ini_fill_sysinfo2(&env_, &s, page.data()), 0);
    EXPECT_EQ(SysSiKeys::calls, (std::vector<std::string>{"svr", "db", "block", "rlog", "hmac"}));
    EXPECT_EQ(s.svr_key_len, 16u);
    EXPECT_EQ(s.db_key_len, 32u);
    EXPECT_EQ(s.block_key_len, 24u);
    // The host's key stands here in place of the raw page bytes that fill block_key when word 671
    // is 0.
    EXPECT_EQ(s.block_key[0], 0x33);
    // Index 23 is the last byte of a 24-byte key, so the whole key was copied.
    EXPECT_EQ(s.rlog_key[23], 0x44);
    EXPECT_EQ(s.hmac_key_len, 64u);

    // fail_at is the index of the refused call, so 2 means the block key. In the last row no call
    // fails, but the reported length of 129 is treated just like a refusal.
    const struct {
        int fail_at;
        uint32_t long_len;
        const char* what;
    } cases[] = {
        {0, 0, "Server key"}, {1, 0, "DB key"}, {2, 0, "Global DB block key"},
        {3, 0, "Global rlog key"}, {4, 0, "Global hmac key"},
        {-1, 129, "Global DB block key"}, // longer than its field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SysSiKeys::calls.clear();
        SysSiKeys::fail_at = c.fail_at;
        SysSiKeys::long_len = c.long_len;
        LogCapture log;
        const ziz_test::PrintSwitch printing(true);
        testing::internal::CaptureStderr();
        ini_sysinfo2 r{};
        EXPECT_EQ(ini_fill_sysinfo2(&env_, &r, page.data()), SYS_CODE_BAD_INFO);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string(c.what) + " decrypt failed!!\n"), std::string::npos) << err;
        EXPECT_NE(err.find("Server exit!!"), std::string::npos);
        EXPECT_EQ(log.lines_with(std::string(c.what) + " decrypt failed").size(), 1u);
        // Keys that had already arrived are wiped too: when call 3 fails, the server, database and
        // block keys were all in the record.
        EXPECT_EQ(r.svr_key[0], 0u);
        EXPECT_EQ(r.db_key[0], 0u);
        EXPECT_EQ(r.svr_key_len + r.db_key_len + r.block_key_len, 0u);
    }
    // No callback installed: the key cannot be had. Nothing is printed
    // while the host has not enabled printing.
    global_cfg_hook.sysrec_op1 = nullptr;
    ini_sysinfo2 r{};
    int32_t rc = 0;
    const ziz_test::ConsoleText quiet =
        ziz_test::console_of(false, [&] { rc = ini_fill_sysinfo2(&env_, &r, page.data()); });
    EXPECT_EQ(rc, SYS_CODE_BAD_INFO);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(SysInfoTest, UpgradeChangesOfThePage)
{
    // Old layout cleared from 51 to 371.
    for (int marker : {51, 52}) {
        std::vector<uint8_t> page = sys_si_page();
        // Either 0x22 at byte 51 or 0x64 at byte 52 marks the old layout. The 1 that sys_si_page
        // puts in both places does not, as the untouched page further down shows.
        page[marker] = marker == 51 ? 0x22 : 0x64;
        // No file is open, so -1 stands for both handles and only the page in memory is looked at.
        ini_sysinfo_modify_if_neccessary(&env_, -1, -1, page.data(), kSiPage);
        EXPECT_EQ(page[51], 0);
        EXPECT_EQ(page[371], 0);
        // The low byte of 372 is 116. It survives, so the clearing stopped at 371, and byte 44
        // shows that the fields before 51 were spared.
        EXPECT_EQ(page[372], 372 & 0xFF);
        EXPECT_EQ(page[44], 1);
    }
    std::vector<uint8_t> keep = sys_si_page();
    ini_sysinfo_modify_if_neccessary(&env_, -1, -1, keep.data(), kSiPage);
    EXPECT_EQ(keep, sys_si_page());

    // Release-package upgrade on node 0.
    std::vector<uint8_t> page = sys_si_page();
    // The length and text start out at 2020 and 2022, and the upgrade moves them 128 bytes down to
    // 1892 and 1894.
    zq_put_le16(&page[2020], 5);
    memcpy(&page[2022], "HELLO", 5);
    page[2170] = 9;
    // These bytes are 0 in sys_si_page, so without the ones the checks for clearing below would
    // prove nothing.
    page[982] = page[1000] = page[1400] = page[2042] = 1;
    zq_put_le32(&page[1888], 1888);
    // Two reasons to leave a page alone: level 4 even without the mark, and level 3 with the mark
    // set. Both answer 0, so a caller cannot tell from the code whether the page was changed.
    for (uint32_t level : {4u, 3u}) {
        std::vector<uint8_t> p = page;
        if (level == 3)
            p[2373] = SYS_RPKG_DONE;
        EXPECT_EQ(ini_sysinfo_modify_for_rpkg_upgrade(&env_, -1, -1, p.data(), kSiPage, level, 0), 0);
        EXPECT_EQ(p, level == 4 ? page : [&] { auto q = page; q[2373] = SYS_RPKG_DONE; return q; }());
    }
    LogCapture log;
    EXPECT_EQ(ini_sysinfo_modify_for_rpkg_upgrade(&env_, -1, -1, page.data(), kSiPage, 1, 0), 0);
    EXPECT_EQ(zq_get_le16(&page[1892]), 5u);
    EXPECT_EQ(memcmp(&page[1894], "HELLO", 5), 0);
    EXPECT_EQ(zq_get_le16(&page[2020]), 0u);
    EXPECT_EQ(page[2022], 0);
    EXPECT_EQ(page[2043], 9); // taken from 2170 before that was cleared
    EXPECT_EQ(page[982] | page[1000] | page[1400] | page[2042], 0);
    EXPECT_EQ(zq_get_le32(&page[1888]), 0u);
    EXPECT_EQ(page[2170], 0);
    EXPECT_EQ(page[2378], 0); // everything from 2044 on ...
    EXPECT_EQ(page[2373], SYS_RPKG_DONE); // ... but the mark
    EXPECT_EQ(page[44], 1);
    EXPECT_EQ(log.lines_with("Upgrade system page(0,0,4) success.").size(), 1u);
    std::vector<uint8_t> zero_len = sys_si_page();
    // The sevens make the clearing visible: with no text to move, the target area must end as
    // zeros and not keep what it held.
    memset(&zero_len[1894], 7, 2020 - 1894); // the length at 2020 stays 0
    ini_sysinfo_modify_for_rpkg_upgrade(&env_, -1, -1, zero_len.data(), kSiPage, 0, 0);
    EXPECT_EQ(zero_len[1894], 0);
    EXPECT_EQ(zero_len[2019], 0);
    EXPECT_EQ(zero_len[2043], 0); // rpkg_level 0

    // Security bytes from the parameters while byte 2379 is 0.
    std::vector<uint8_t> sec = sys_si_page();
    sec[2379] = 0;
    ziz_test::set_live(INI_PARA_PWD_POLICY, 2);
    ziz_test::set_live(INI_PARA_SEC_PRIV_MODE, 1);
    ziz_test::set_live(INI_PARA_ENABLE_SVI, 0);
    ini_sysinfo_modify_for_secini(&env_, -1, -1, sec.data(), kSiPage);
    // PWD_POLICY goes to 2378, SEC_PRIV_MODE to 2388 and ENABLE_SVI to 2418, where it replaces the
    // page's 1. The minimum password length goes into 2379, the same byte whose 0 let the
    // parameters in.
    EXPECT_EQ(sec[2378], 2);
    EXPECT_EQ(sec[2379], ini_get_value2(nullptr, INI_PARA_PWD_MIN_LEN));
    EXPECT_EQ(sec[2388], 1);
    EXPECT_EQ(sec[2418], 0);
    std::vector<uint8_t> set = sys_si_page();
    // Byte 2379 is 11 here, so the page stays as it is although the parameters set above differ
    // from it.
    ini_sysinfo_modify_for_secini(&env_, -1, -1, set.data(), kSiPage);
    EXPECT_EQ(set, sys_si_page());

    std::vector<uint8_t> fresh = sys_si_page();
    fresh[981] = 1;
    testing::internal::CaptureStdout();
    // With byte 981 set, version 0x7000A is turned away and 0x7000B is let through, so the limit
    // lies between these two.
    EXPECT_EQ(ini_pre_check_db_first_startup(&env_, fresh.data(), 0x7000A), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot upgrade!"), std::string::npos);
    EXPECT_EQ(ini_pre_check_db_first_startup(&env_, fresh.data(), 0x7000B), 0);
}

TEST_F(SysInfoTest, OtherNodesWaitForNodeZerosUpgrade)
{
    const std::string f = db_file("sys.zqf", 1, 1);
    // Any number but 0 makes this a waiting node: it reads page 4 again until the mark appears,
    // and does not upgrade the page itself.
    ziz_test::set_live(INI_PARA_ZSC_SEQNO, 1);
    os_file_handle h;
    os_file_handle hm;
    ASSERT_EQ(ini_sysinfo_open_file(&env_, f.c_str(), "", &h, &hm), 0);
    std::vector<uint8_t> page = page4_of(f);
    ScopedSeam seam;
    int sleeps = 0;
    // The replaced pause returns at once, so the test does not really wait. Each pause asked for
    // must be 100000000 ns, a tenth of a second.
    seam.replace<&ziz_sys_table::nanosleep>([&](const timespec* len, timespec*) {
        EXPECT_EQ(len->tv_nsec, 100000000L);
        if (++sleeps == 3) { // node 0 finishes meanwhile
            std::FILE* file = std::fopen(f.c_str(), "r+b");
            // The mark lies at 4 * 8192 + 2373 = 35141 in the file.
            std::fseek(file, 4 * kSiPage + 2373, SEEK_SET);
            std::fputc(SYS_RPKG_DONE, file);
            // Closing pushes the buffered byte out to the file, which has to happen before the
            // hook returns and the page is read again.
            std::fclose(file);
        }
        return 0;
    });
    LogCapture log;
    EXPECT_EQ(ini_sysinfo_modify_for_rpkg_upgrade(&env_, h, hm, page.data(), kSiPage, 1, 0), 0);
    // Exactly three pauses mean that the wait ended with the first read after the mark appeared.
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(page[2373], SYS_RPKG_DONE);
    EXPECT_EQ(page[2378], 10); // node 0's page as read, not rewritten here
    EXPECT_EQ(log.lines_with("Wait ep[seqno: 0] upgrade system page(0,0,4) success.").size(), 1u);
    ziz_ctlfile::close_pair(h, hm);
}

TEST_F(SysInfoTest, ReadsPageZeroAndPageFourUnderEitherForm)
{
    // In the last case each page carries a valid code in its own form. The pair is still refused,
    // because page 4 must agree with the form found on page 0.
    struct Case {
        const char* what;
        uint32_t form0;
        uint32_t form4;
        int32_t code;
    } cases[] = {
        {"sliced", 1, 1, 0},
        {"single", 0, 0, 0},
        {"single page 0, page 4 claiming sliced", 0, 1, SYS_CODE_BAD_PAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string f = db_file("sys.zqf", c.form0, c.form4);
        sysinfo_hdr hdr{};
        ini_sysinfo2 s{};
        // Checking is switched off by parameter, yet the mismatched page must be refused all the
        // same, and the parameter must read 0 again after the failed read as well as after the
        // good ones.
        ziz_test::set_live(INI_PARA_ENABLE_PAGE_CHECK, 0);
        EXPECT_EQ(ini_sysinfo_read(&env_, f.c_str(), "", &hdr, &s, 0, 4, 0x7000B), c.code);
        EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_ENABLE_PAGE_CHECK), 0u); // put back
        if (c.code == 0) {
            EXPECT_EQ(hdr.page_size, kSiPage);
            EXPECT_EQ(hdr.extent_size, 16u);
            EXPECT_EQ(hdr.log_page_size, 512u);
            EXPECT_EQ(s.db_magic, 0x47474747u);
            EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_PAGE_CHKSUM_POLICY), c.form0);
        }
    }
    // Page 0 broken in both forms.
    std::string bad = ziz_test::read_file(db_file("sys.zqf", 1, 1));
    // One flipped bit is enough to spoil the sliced check code that db_file gave the page.
    bad[300] ^= 1;
    bad[24] = 1; // nor a single-form page: its word 24 is not 0
    const std::string f = tmp.write("bad.zqf", bad);
    LogCapture log;
    const ziz_test::PrintSwitch printing(true);
    testing::internal::CaptureStderr();
    sysinfo_hdr hdr{};
    ini_sysinfo2 s{};
    // A page 0 that fits neither form gives SYS_CODE_BAD_INFO, unlike the mismatch on page 4
    // above, which gives SYS_CODE_BAD_PAGE.
    EXPECT_EQ(ini_sysinfo_read(&env_, f.c_str(), "", &hdr, &s, 0, 4, 0x7000B), SYS_CODE_BAD_INFO);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("may be not compatible with the previous version"),
              std::string::npos);
    EXPECT_EQ(log.lines_with("System information is invalid,please check " + f).size(), 1u);
}

TEST_F(SysInfoTest, AnUpgradeWritesPageFourBackToBothCopies)
{
    std::vector<uint8_t> p4 = sys_si_page();
    p4[2379] = 0;       // security settings not stored yet
    zq_put_le16(&p4[671], 1); // keys the host will fail to give
    const std::string main = db_file("main.zqf", 1, 1, p4);
    const std::string mirror = db_file("mirror.zqf", 1, 1, p4);
    ziz_test::set_live(INI_PARA_PWD_POLICY, 3);
    sysinfo_hdr hdr{};
    ini_sysinfo2 s{};
    testing::internal::CaptureStderr();
    // The read is meant to fail, but late: no callbacks are installed, so the keys cannot be had,
    // while the upgraded page has by then been written to both files.
    EXPECT_EQ(ini_sysinfo_read(&env_, main.c_str(), mirror.c_str(), &hdr, &s, 1, 1, 0x7000B),
              SYS_CODE_BAD_INFO);
    testing::internal::GetCapturedStderr();
    for (const std::string& f : {main, mirror}) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> back = page4_of(f);
        EXPECT_EQ(back[2373], SYS_RPKG_DONE);
        EXPECT_EQ(back[2378], 3); // cleared by the upgrade, then taken from PWD_POLICY
        // ini_check_code verifies under the live form, so the form the files were made with is set
        // first.
        ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
        EXPECT_EQ(ini_check_code(back.data(), kSiPage), 1); // a fresh check code
    }

    // The BP rewrite: one field differs, both copies take it.
    ini_sysinfo2 rec{};
    ASSERT_EQ(ini_fill_sysinfo2(&env_, &rec, sys_si_page().data()), 0);
    const std::string a = db_file("a.zqf", 1, 1);
    const std::string b = db_file("b.zqf", 1, 1);
    os_file_handle h;
    os_file_handle hm;
    ASSERT_EQ(ini_sysinfo_open_file(&env_, a.c_str(), b.c_str(), &h, &hm), 0);
    std::vector<uint8_t> page = page4_of(a);
    ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    ASSERT_EQ(ini_check_code(page.data(), kSiPage), 1);
    const std::string before = ziz_test::read_file(a);
    rec.page_tail_size = 0; // the fill read the page's 0 as 8; with 0 the record equals the page
    EXPECT_EQ(ini_sysinfo_modify_para(h, hm, page.data(), kSiPage, &rec), 0);
    // EXPECT_EQ would print both strings of 163840 bytes on a mismatch.
    EXPECT_TRUE(ziz_test::read_file(a) == before); // equal: nothing written
    // Charset is byte 45 of the page, so this is the single difference between record and page.
    rec.charset = 7;
    EXPECT_EQ(ini_sysinfo_modify_para(h, hm, page.data(), kSiPage, &rec), 0);
    ziz_ctlfile::close_pair(h, hm);
    for (const std::string& f : {a, b}) {
        std::vector<uint8_t> back = page4_of(f);
        EXPECT_EQ(back[45], 7);
        EXPECT_EQ(ini_check_code(back.data(), kSiPage), 1);
    }
}

/* A page 4 change answered 0 is on disk in both copies: a power cut right
   after it loses nothing. A copy whose disk refuses the flush fails the
   change with -4548, whichever copy it is. */
TEST_F(SysInfoTest, APageFourChangeIsAnsweredOnlyOnceBothCopiesAreOnDisk)
{
    ini_sysinfo2 rec{};
    ASSERT_EQ(ini_fill_sysinfo2(&env_, &rec, sys_si_page().data()), 0);
    // As the page holds 0 there, the charset set in each round is the only field that differs and
    // so the only reason to write.
    rec.page_tail_size = 0;
    ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    struct Case {
        const char* what;
        int refusing;  // -1 none, 0 the main copy, 1 the mirror
        int32_t code;
    } cases[] = {
        {"both flushes pass", -1, 0},
        {"the main copy's flush fails", 0, SYS_CODE_WRITE},
        {"the mirror's flush fails", 1, SYS_CODE_WRITE},
    };
    // The rounds use 21, 22 and 23, none of them the 2 on the page, so every round has a change to
    // write and a value of its own to look for.
    uint8_t charset = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string files[2] = {db_file("pc_a.zqf", 1, 1), db_file("pc_b.zqf", 1, 1)};
        std::string real[2];
        for (int i = 0; i < 2; i++) {
            char buf[PATH_MAX];
            // realpath resolves symbolic links and fails for a file that does not exist, so both
            // copies have to be written first.
            ASSERT_NE(realpath(files[i].c_str(), buf), nullptr);
            real[i] = buf;
        }
        std::vector<uint8_t> page = page4_of(files[0]);
        rec.charset = ++charset;
        int32_t rc;
        {
            // The faults are set before the files are opened, and the end of this block lifts them
            // before the files are read back.
            ziz_test::DiskFaults disk;
            for (const std::string& r : real)
                disk.lose_unsynced(r);
            if (c.refusing >= 0)
                disk.fail_flushes(real[c.refusing], -1);
            os_file_handle h;
            os_file_handle hm;
            ASSERT_EQ(ini_sysinfo_open_file(&env_, files[0].c_str(), files[1].c_str(), &h, &hm), 0);
            rc = ini_sysinfo_modify_para(h, hm, page.data(), kSiPage, &rec);
            ziz_ctlfile::close_pair(h, hm);
            // The cut comes after both files are closed, and closing is not a flush: whatever
            // ini_sysinfo_modify_para had not flushed itself is lost here.
            disk.crash();
        }
        EXPECT_EQ(rc, c.code);
        // After a refused flush the answer promises nothing about what either copy holds, so only
        // the code is checked.
        if (rc != 0)
            continue;
        for (const std::string& f : files) {
            std::vector<uint8_t> back = page4_of(f);
            EXPECT_EQ(back[45], charset) << f;
            EXPECT_EQ(ini_check_code(back.data(), kSiPage), 1) << f;
        }
    }
}

} // namespace
