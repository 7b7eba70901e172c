/* Pages 0 and 4 of the system data file: both check-code forms against
   CRC-32 values worked out with Python's binascii.crc32 (word 24 zeroed for
   the single form), the in-place repair of a sliced page, and the readers
   over a file and its mirror found through the control file. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/byte_order.h"
#include "ctl_test_content.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_store.h"
#include "ctlfile/sys_page.h"
#include "log_capture.h"
#include "paramfiles/ctl_paths.h"
#include "params/ini_set.h"
#include "temp_dir.h"
#include "console_capture.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::TempDir;

// Bytes without a period, so that a slice mixed up with another shows.
std::vector<uint8_t> ctl_sp_pattern(uint32_t size)
{
    // Byte i is bits 13 to 20 of i * 2654435761 taken modulo 2^32; the unsigned product wraps,
    // which is well defined. p[0] is 0, p[1] is 0xBB and p[2] is 0x77. The CRC constants in the
    // tests below hold for exactly these bytes, so a change of the formula calls for new
    // constants.
    std::vector<uint8_t> p(size);
    for (uint32_t i = 0; i < size; i++)
        p[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return p;
}

// Expected words of a sliced page. A page of n = size / 4096 slices has n - 1 entries in kept and
// in ends: one each for 8192, seven each for 32768. The last slice has no entry in either, its
// value is in last.
struct CtlSpSliced {
    uint32_t size;
    std::vector<uint32_t> kept;  // each slice's last data word, as a little-endian value
    std::vector<uint32_t> ends;  // each slice's CRC
    // Expected at size - 12, directly after the kept words and before the 8-byte tail.
    uint32_t last;
};

// Builds system files and a control file in a temporary directory for the tests to read back.
// system_file writes pages 0 and 4, list_system makes such a file reachable through zq.ctl, and
// tests that pass paths themselves need only the first.
class SysPageTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        // The parameter fixture comes first; the control-file state is set up on top of it and
        // dropped again in TearDown.
        ParamsTest::SetUp();
        ctl_sys_init();
    }
    void TearDown() override { ctl_sys_destory(); }

    // A system file of five 32 KiB pages: page 0 with the sizes, page 4 with its check code.
    std::string system_file(const std::string& name, uint32_t page_size, uint32_t form,
                            const std::function<void(uint8_t*)>& fill_p4 = nullptr)
    {
        // Five pages of the largest size leave room for page 4 at each page size used here: at
        // 32768 it starts at 131072 and ends with the file at 163840.
        std::vector<uint8_t> file(5 * 32768, 0);
        zq_put_le32(&file[SYS_P0_PAGE_SIZE], page_size);
        zq_put_le16(&file[SYS_P0_EXTENT], 16);
        zq_put_le16(&file[SYS_P0_LOG_PAGE], 512);
        // Sizes such as 0 and 2048 are written to page 0 as they are, for the tests of bad sizes.
        // Page 4 then stays all zero, as its place depends on a usable size.
        if (ziz_ctlfile::valid_page_size(page_size)) {
            uint8_t* p4 = &file[4 * page_size];
            zq_put_le16(p4 + SYS_P4_CHKSUM_FORM, static_cast<uint16_t>(form));
            // The caller's bytes go in before the check code is computed, since the code covers
            // them; filled in later they would make the page fail its check.
            if (fill_p4)
                fill_p4(p4);
            // ini_set_check_code takes the form from this setting, not from the page, so it has to
            // agree with the form stored in page 4. The setting stays changed after the return.
            ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, form);
            ini_set_check_code(p4, page_size);
        }
        // Built from the iterator range, so the zero bytes do not end the string early.
        return tmp.write(name, std::string(file.begin(), file.end()));
    }
    // zq.ctl listing the system file (tablespace 0, file 0).
    void list_system(const std::string& path, const std::string& mirror)
    {
        const zqtime t = ziz_ctltest::time_at(2027, 1, 1, 0, 0, 0, 0);
        // The content is built in memory, written to zq.ctl and freed; only then is the file's
        // path registered, so readers find a complete file. The ASSERT macros return from this
        // helper only, and the calling test goes on after a failure.
        ctl_info* content = ziz_ctltest::small_content(t, t);
        ASSERT_EQ(ctl_add_table_space_low(content, 0, 0, 0, 0, "SYSTEM", "", "", nullptr, 0, &t, &t, 0), 0);
        // With an empty path the SYSTEM tablespace is listed without a file, which is the case
        // where the lookup has to fail.
        if (!path.empty()) {
            ASSERT_EQ(ctl_add_file_low(content, 0, 0, 0, path.c_str(), mirror.c_str(), 0, 0, 0, &t, &t, 0), 0);
        }
        const std::string ctl = tmp.file("zq.ctl");
        ASSERT_EQ(ctl_write_to_file(&env_, ctl.c_str(), content), 0);
        ctl_info_destory_low(content);
        ctl_sys_add_file(ctl.c_str(), 0);
    }
    TempDir tmp;
};

// Checks the stored word against a constant first, then changes the page step by step. The changes
// add up within a case: from the flip at size - 9 on, the data no longer matches its original CRC,
// and the later passes come from the exemptions alone.
TEST_F(SysPageTest, SingleFormIsCrc32OfThePageWithoutItsWordAndTail)
{
    const struct {
        uint32_t size;
        uint32_t form;
        uint32_t crc;
    } cases[] = {
        {4096, 0, 0x0bb9abd9}, {4096, 1, 0x0bb9abd9}, // 4 KiB pages have one form only
        {8192, 0, 0xa6782c76}, {16384, 0, 0x18b4784e}, {32768, 0, 0xf2bb61e1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " form " << c.form);
        // Set before the code is written and checked, as both calls go by it. The two 4096 rows
        // differ in nothing else and expect the same CRC.
        ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, c.form);
        std::vector<uint8_t> page = ctl_sp_pattern(c.size);
        ini_set_check_code(page.data(), c.size);
        EXPECT_EQ(zq_get_le32(&page[24]), c.crc);
        EXPECT_EQ(ini_check_code(page.data(), c.size), 1);
        page[c.size - 1] ^= 1; // the tail is not covered
        EXPECT_EQ(ini_check_code(page.data(), c.size), 1);
        // The last byte before the 8-byte tail. For 8192 bytes, 8191 lies in the tail and its
        // change goes unseen, while 8183 is covered and its change is found.
        page[c.size - 9] ^= 1;
        EXPECT_EQ(ini_check_code(page.data(), c.size), 0);
        zq_put_le32(&page[24], 0); // no check code at all
        EXPECT_EQ(ini_check_code(page.data(), c.size), 1);
        ziz_test::set_live(INI_PARA_DFS_INI, 1);
        // A wrong code other than 0, because 0 would pass by itself. With DFS_INI at 1 the page is
        // accepted all the same; back at 0 the same page is refused, so it was the setting that
        // let it through.
        zq_put_le32(&page[24], 1);
        EXPECT_EQ(ini_check_code(page.data(), c.size), 1);
        ziz_test::set_live(INI_PARA_DFS_INI, 0);
        EXPECT_EQ(ini_check_code(page.data(), c.size), 0);
    }
}

// Checks where the sliced form puts its words, then that a check restores the data, and last that
// damage is found. The order matters, because a successful ini_check_code changes the page it is
// given.
TEST_F(SysPageTest, SlicedFormKeepsEachSliceWordAndRepairsInPlace)
{
    const std::vector<CtlSpSliced> cases = {
        {8192, {0x1c60a5e9}, {0x34932ee8}, 0x519ab2a3},
        {16384, {0x1c60a5e9, 0xf5397dc1, 0xcd11569a}, {0x34932ee8, 0x2078dac3, 0xa6147866},
         0x324b8b6f},
        {32768,
         {0x1c60a5e9, 0xf5397dc1, 0xcd11569a, 0xa6ea2e72, 0x7ec2074b, 0x579bdf23, 0x2f73b8fc},
         {0x34932ee8, 0x2078dac3, 0xa6147866, 0xa7b756de, 0x1f638427, 0xda2f7d07, 0x957d491c},
         0x9c1e9d5f},
    };
    ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    for (const CtlSpSliced& c : cases) {
        SCOPED_TRACE(c.size);
        const uint32_t n = c.size / 4096;
        std::vector<uint8_t> page = ctl_sp_pattern(c.size);
        ini_set_check_code(page.data(), c.size);
        // Each slice but the last gives up its final four bytes to its CRC, and the displaced data
        // word moves to the end of the page. For 8192 bytes the CRC is at 4092, the kept word at
        // 8176 and the last slice's value at 8180; for 16384 the kept words are at 16360, 16364
        // and 16368, the last value at 16372.
        for (uint32_t s = 0; s + 1 < n; s++) {
            EXPECT_EQ(zq_get_le32(&page[s * 4096 + 4092]), c.ends[s]) << s;
            EXPECT_EQ(zq_get_le32(&page[c.size - 8 - 4 * (n - s)]), c.kept[s]) << s;
        }
        EXPECT_EQ(zq_get_le32(&page[c.size - 12]), c.last);

        // Copied before the check, since that puts the data words back and page is then no longer
        // in its sliced state. The damage tests and the single-form test need the sliced bytes.
        std::vector<uint8_t> first = page;
        EXPECT_EQ(ini_check_code(page.data(), c.size), 1);
        // Repaired: every slice holds its own data word again.
        const std::vector<uint8_t> plain = ctl_sp_pattern(c.size);
        for (uint32_t s = 0; s + 1 < n; s++)
            EXPECT_EQ(memcmp(&page[s * 4096 + 4092], &plain[s * 4096 + 4092], 4), 0) << s;
        EXPECT_EQ(ini_check_code(page.data(), c.size), 1); // repaired before
        EXPECT_EQ(ini_check_code(page.data(), c.size), 1);

        // A data byte of a middle slice, of the last slice, a slice end that is neither.
        for (uint32_t at : {100u, c.size - 4096 + 7, 4092u}) {
            // A fresh copy each time, so that one damaged byte does not hide whether the next is
            // noticed.
            std::vector<uint8_t> bad = first;
            bad[at] ^= 0x10;
            EXPECT_EQ(ini_check_code(bad.data(), c.size), 0) << at;
        }
        // The single form does not accept a sliced page.
        ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, 0);
        EXPECT_EQ(ini_check_code(first.data(), c.size), 0);
        // Back to the sliced form, or the next size would be written in the single form and miss
        // its constants.
        ziz_test::set_live(INI_PARA_PAGE_CHKSUM_POLICY, 1);
    }
}

// Goes through ini_sysinfo_bp_size_read with a good main file, a fallback to the mirror, a size of
// 0 and an invalid size, then through ini_get_sys_page_size, which reports the same bad files with
// other codes.
TEST_F(SysPageTest, PageZeroSizesFromTheFileOrItsMirror)
{
    const std::string good = system_file("sys.zqf", 8192, 0);
    // Starting values that differ from the expected ones, so a call that returns 0 without filling
    // them in is noticed.
    uint32_t size = 1;
    uint16_t extent = 0;
    uint16_t log_page = 0;
    EXPECT_EQ(ini_sysinfo_bp_size_read(&env_, good.c_str(), "", &size, &extent, &log_page), 0);
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(extent, 16u);
    EXPECT_EQ(log_page, 512u);

    // A main file too short to read: the mirror's values.
    const std::string short_main = tmp.write("short.zqf", std::string(100, '\0'));
    const std::string mirror = system_file("mirror.zqf", 16384, 0);
    // The mirror has another page size than the first file, so 16384 can only have come from the
    // mirror and is not left over from the call before.
    EXPECT_EQ(ini_sysinfo_bp_size_read(&env_, short_main.c_str(), mirror.c_str(), &size, &extent,
                                       &log_page), 0);
    EXPECT_EQ(size, 16384u);
    EXPECT_EQ(ini_sysinfo_bp_size_read(&env_, short_main.c_str(), "", &size, &extent, &log_page),
              SYS_CODE_IO);

    // A page size of 0 is read as a valid answer, while 2048 below is refused with
    // SYS_CODE_BAD_INFO. Callers have to deal with the 0 themselves.
    const std::string empty = system_file("empty.zqf", 0, 0);
    EXPECT_EQ(ini_sysinfo_bp_size_read(&env_, empty.c_str(), "", &size, &extent, &log_page), 0);
    EXPECT_EQ(size, 0u);
    const std::string odd = system_file("odd.zqf", 2048, 0);
    LogCapture log;
    // Printing has to be on for the message to reach stderr. GetCapturedStderr ends the capture,
    // so each later check starts a new one.
    const ziz_test::PrintSwitch printing(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini_sysinfo_bp_size_read(&env_, odd.c_str(), "", &size, &extent, &log_page),
              SYS_CODE_BAD_INFO);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "System information is invalid,please check " + odd + " or its mirror file"),
              std::string::npos);
    EXPECT_EQ(log.lines_with("System information is invalid,please check " + odd + " or its mirror file").size(), 1u);
    EXPECT_EQ(top_code(), SYS_CODE_BAD_INFO);

    struct Case {
        std::string path;
        int32_t code;
        uint32_t size;
        const char* said;
    };
    // The size is handed out even on one failure: 2048 comes back along with SYS_CODE_IO. All
    // cases share the variable size, so the 0 expected for the missing file, right after 8192,
    // shows that the call clears it.
    const std::vector<Case> cases = {
        {good, 0, 8192, nullptr},
        {tmp.file("none.zqf"), SYS_CODE_NO_FILE, 0, "not exist!"},
        {odd, SYS_CODE_IO, 2048, "Invalid page_size[2048] in file["},
        {short_main, SYS_CODE_IO, 0, "Read file["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ziz_test::PrintSwitch printing(true);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ini_get_sys_page_size(&env_, c.path.c_str(), &size), c.code);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(size, c.size);
        if (c.said != nullptr) {
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        }
    }
}

// Both copies start out equal and only the main one is damaged afterwards, so the result tells
// which copy was used. The damage stays for the rest of the test, and the magic readers at the end
// have to get their values from the mirror too.
TEST_F(SysPageTest, SystemPageFromTheValidCopy)
{
    auto fill = [](uint8_t* p) {
        // The 32-bit values all differ, so swapped fields show: offset 977 comes back as pmnt, 47
        // as db and 2390 as the ZPC magic. The offsets 47 and 977 are odd, hence the byte-wise
        // writer.
        zq_put_le32(p + 977, 0xA1A2A3A4);
        zq_put_le32(p + 47, 0xB1B2B3B4);
        p[2389] = 2;
        p[2374] = 1;
        p[2375] = 1;
        p[516] = 2;
        zq_put_le32(p + 2390, 0xC1C2C3C4);
        p[2427] = 1;
        p[2712] = 1;
    };
    const std::string main = system_file("main.zqf", 8192, 1, fill);
    const std::string mirror = system_file("mirror.zqf", 8192, 1, fill);
    // The main copy's page 4 is damaged.
    {
        // Mode r+b changes the file without truncating it. Byte 200 of page 4 goes from 0 to 0x77
        // with no new check code.
        std::FILE* f = std::fopen(main.c_str(), "r+b");
        std::fseek(f, 4 * 8192 + 200, SEEK_SET);
        std::fputc(0x77, f);
        std::fclose(f);
    }
    os_file_handle h;
    os_file_handle hm;
    ASSERT_EQ(ini_sysinfo_open_file(&env_, main.c_str(), mirror.c_str(), &h, &hm), 0);
    std::vector<uint8_t> buf(8192);
    std::vector<uint8_t> bufm(8192);
    // Neither answer: 0 stands for the main copy and 1 for the mirror.
    int32_t which = -1;
    EXPECT_EQ(ini_sysinfo_page_read(&env_, h, hm, 8192, &which, buf.data(), bufm.data()), 0);
    EXPECT_EQ(which, 1);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_PAGE_CHKSUM_POLICY), 1u); // the page's own form
    ziz_ctlfile::close_pair(h, hm);

    // Without a mirror only the main copy is read: both bad gives -8136.
    ASSERT_EQ(ini_sysinfo_open_file(&env_, main.c_str(), "", &h, &hm), 0);
    EXPECT_EQ(hm, OS_FILE_HANDLE_INVALID);
    EXPECT_EQ(ini_sysinfo_page_read(&env_, h, hm, 8192, &which, buf.data(), bufm.data()),
              SYS_CODE_BAD_PAGE);
    EXPECT_EQ(top_code(), SYS_CODE_BAD_PAGE);
    ziz_test::set_live(INI_PARA_DFS_INI, 1); // DFS pages are not tested
    EXPECT_EQ(ini_sysinfo_page_read(&env_, h, hm, 8192, &which, buf.data(), bufm.data()), 0);
    EXPECT_EQ(which, 0);
    ziz_test::set_live(INI_PARA_DFS_INI, 0);
    ziz_ctlfile::close_pair(h, hm);
    // The same failing open runs twice, first with printing off and then on, so the silence is
    // shown to come from the switch and not from a missing message.
    const ziz_test::ConsoleText quiet = ziz_test::console_of(false, [&] {
        ini_sysinfo_open_file(&env_, tmp.file("none").c_str(), "", &h, &hm);
    });
    EXPECT_EQ(quiet.out + quiet.err, "") << "printed before the host enabled printing";
    const ziz_test::PrintSwitch printing(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini_sysinfo_open_file(&env_, tmp.file("none").c_str(), "", &h, &hm), SYS_CODE_NO_FILE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tmp.file("none") + " not exist\n");
    EXPECT_EQ(h, OS_FILE_HANDLE_INVALID);

    uint32_t pmnt = 0, db = 0, zpc = 0, huge = 0, rlog = 0, check = 0;
    // This reader opens the files itself from their paths. Besides its output arguments it sets
    // global state, which the getters below read: the ZPC magic, RAFT_SHADOW and ZPC_TENANCY.
    EXPECT_EQ(ini_sysinfo_bp_magic_read(&env_, main.c_str(), mirror.c_str(), 8192, &pmnt, &db, &zpc,
                                        &huge, &rlog, &check), 0);
    EXPECT_EQ(pmnt, 0xA1A2A3A4u);
    EXPECT_EQ(db, 0xB1B2B3B4u);
    EXPECT_EQ(zpc, 2u);
    EXPECT_EQ(huge, 1u);
    EXPECT_EQ(rlog, 1u);
    EXPECT_EQ(check, 2u);
    EXPECT_EQ(ini_get_zpc_magic(), 0xC1C2C3C4u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_RAFT_SHADOW), 1u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_ZPC_TENANCY), 1u);
    uint32_t magic = 0;
    EXPECT_EQ(ini_sysinfo_mp_magic_read(&env_, main.c_str(), mirror.c_str(), 8192, &zpc, &magic), 0);
    EXPECT_EQ(magic, 0xC1C2C3C4u);
}

// Walks the lookup through the control file: no file listed, a file of page size 0, and a mode
// that needs no file. A null content makes the lookup use the registered control file, otherwise
// the given one is searched.
TEST_F(SysPageTest, TheSystemFileIsFoundThroughTheControlFile)
{
    char path[CTL_PATH_MAX + 1];
    char mirror[CTL_PATH_MAX + 1];
    list_system("", "");
    LogCapture log;
    const ziz_test::PrintSwitch printing(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini_sysinfo_get_system_path(&env_, nullptr, path, mirror), SYS_CODE_NO_FILE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FIL_TS_SYSTEM_ID can not find in ctl file."),
              std::string::npos);
    EXPECT_EQ(log.lines_with("FIL_TS_SYSTEM_ID can not find in ctl file.").size(), 1u);
    // The control-file state is started afresh before list_system writes and registers the same
    // zq.ctl a second time.
    ctl_sys_destory();
    ctl_sys_init();

    const std::string empty = system_file("empty.zqf", 0, 0);
    list_system(empty, "");
    ctl_info* info = nullptr;
    ASSERT_EQ(ctl_info_get_low(&env_, &info, 0), 0);
    EXPECT_EQ(ini_sysinfo_get_system_path(&env_, info, path, mirror), 0);
    EXPECT_EQ(std::string(path), empty);
    EXPECT_STREQ(mirror, "");
    ctl_info_destory(info); // a given content stays the caller's

    // The 9s must be overwritten: the zeros expected below are then results of the call, not
    // leftovers.
    uint32_t pmnt = 9, db = 9, zpc = 9, huge = 0, rlog = 0, check = 0, page_size = 9;
    uint16_t extent = 9, log_page = 9;
    // The last argument is allow_empty. The 8192 passed in does not replace the 0 found in page 0,
    // which is what page_size returns.
    EXPECT_EQ(ini_sysinfo_read_for_bp(&env_, 8192, &pmnt, &db, &zpc, &huge, &rlog, &check,
                                      &page_size, &extent, &log_page, 1, 1), 0);
    EXPECT_EQ(page_size, 0u);
    EXPECT_EQ(zpc, 0u);
    EXPECT_EQ(pmnt, 0u);
    // Without allow_empty a file of no page size cannot give page 4.
    EXPECT_EQ(ini_sysinfo_read_for_bp(&env_, 8192, &pmnt, &db, &zpc, &huge, &rlog, &check,
                                      &page_size, &extent, &log_page, 1, 0), SYS_CODE_BAD_INFO);

    // SP nodes keep no system file.
    ziz_test::set_live(INI_PARA_ZPC_MODE, 3);
    EXPECT_EQ(ini_sysinfo_get_system_path(&env_, nullptr, path, mirror), 0);
    EXPECT_STREQ(path, "");
    ziz_test::set_live(INI_PARA_ZPC_MODE, 0);
}

} // namespace
