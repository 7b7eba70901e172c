/* Writing zqmal.ini back and the online changes: the golden text, write
   then read then write keeping the bytes, the claim of the record, the
   checks of an added site, key changes with roll-back, and a rewrite
   that fails leaving both the file and the record as they were. */
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <string>

#include "base/ini_para_no.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mal_cfg_low.h"
#include "mal_fixture.h"
#include "instcfg/mal_cfg_write.h"
#include "paramfiles/ini_text.h"
#include "rewrite_faults.h"
#include "room_check.h"
#include "params/ini_getters.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {
namespace {

// These tests load a zqmal.ini text into the MAL record, act on it through the mal_cfg functions,
// then compare return codes, record fields and file text. load() and save() work on the same file,
// because SetUp makes dir_ the configuration folder: load() writes its input there, and save()
// replaces it with the record's own rendering, which file() reads back. Adding a site online also
// needs the claim taken with mal_cfg_try_config(1), which TearDown gives back.
class MalWriteTest : public MalRecordTest {
protected:
    void TearDown() override
    {
        // A reset must name the state that is held, so the record's own config_state is passed,
        // which releases whatever claim the test left. This reads the record and so has to come
        // before the base class destroys it.
        mal_cfg_reset_config(mal_cfg_sys_get()->config_state);
        MalRecordTest::TearDown();
    }

    // Returns the code of the initialisation rather than asserting it, so the caller decides
    // whether a failure ends the test. googletest allows one stderr capture at a time, so neither
    // this nor save() may be called while a capture is open.
    int32_t load(const std::string& text)
    {
        const std::string path = dir_.write("zqmal.ini", text);
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        testing::internal::CaptureStderr();
        const int32_t rc = mal_cfg_sys_init(&env_, path.c_str(), 1, err);
        testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string file() const { return read_file(dir_.file("zqmal.ini")); }
    // The record written to the configuration folder; the file's text.
    std::string save()
    {
        testing::internal::CaptureStderr();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a string.
        EXPECT_EQ(mal_cfg_write_to_file(nullptr), 0);
        testing::internal::GetCapturedStderr();
        return file();
    }
    // Files of the folder other than zqmal.ini: a temporary left behind.
    int others() const { return files_beside(dir_.path(), "zqmal.ini"); }
};

// ZQ_A, the instance's own site, gets seqno 0 and ZQ_B seqno 1. The text ends inside [mal_b], so
// keys appended to it belong to that site, while keys put in front of it stand before the first
// section and are settings of the whole file.
const std::string kTwo = "[mal_a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5400\n"
                         "[mal_b]\nMAL_INST_NAME = ZQ_B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n";

TEST_F(MalWriteTest, WritesTheGoldenTextAndReadsItBack)
{
    ASSERT_EQ(load(read_file(std::string(ZIZ_FIXTURES) + "/instcfg/zqmal_three.ini")), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(mal_cfg_write_to_file(nullptr), 0);
    testing::internal::GetCapturedStderr();
    const std::string golden = read_file(std::string(ZIZ_FIXTURES) + "/instcfg/zqmal_three.golden");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(file(), golden);
    // The golden text is a fixed point: loading it and writing the record again must give the same
    // bytes. This time the folder is named explicitly instead of being taken from the parameter by
    // passing nullptr.
    ASSERT_EQ(load(golden), 0);
    ASSERT_EQ(mal_cfg_write_to_file(dir_.path().c_str()), 0);
    EXPECT_EQ(file(), golden);
    EXPECT_EQ(others(), 0);

    // Only the comment lines and the sites.
    const std::string named = dir_.file("sites.ini");
    ASSERT_EQ(mal_cfg_write_to_file_with_name(named.c_str()), 0);
    // The first 59 bytes of the golden text are its comment lines; the settings between them and
    // the first site are cut out. The search string starts with a newline, so the line break
    // before [MAL_A] stays. A change to the comment lines' length must change the 59 too.
    EXPECT_EQ(read_file(named), golden.substr(0, 59) + golden.substr(golden.find("\n[MAL_A]")));
}

TEST_F(MalWriteTest, ASiteSectionIsAppendedWholeOrNotAtAll)
{
    ASSERT_EQ(load(read_file(std::string(ZIZ_FIXTURES) + "/instcfg/zqmal_three.ini")), 0);
    const std::string golden = read_file(std::string(ZIZ_FIXTURES) + "/instcfg/zqmal_three.golden");
    // Each site's section as the whole file has it, after a text or none.
    const struct {
        const char* inst;
        const char* prefix;
        const char* site;
        const char* next;
    } cases[] = {{"ZQ_A", "", "\n[MAL_A]", "\n[MAL_B]"},
                 {"ZQ_B", "#head\n", "\n[MAL_B]", "\n[MAL_C]"},
                 {"ZQ_C", "x", "\n[MAL_C]", nullptr}};
    for (const auto& c : cases) {
        const size_t from = golden.find(c.site);
        ASSERT_NE(from, std::string::npos) << c.site;
        // The section runs from its own marker up to the next one, so it keeps its leading newline
        // and excludes the next site's. The last case has no next marker, and npos takes the rest
        // of the text.
        const std::string section =
            golden.substr(from, c.next != nullptr ? golden.find(c.next) - from : std::string::npos);
        mal_cfg* site = mal_cfg_get_by_inst_name(c.inst);
        ASSERT_NE(site, nullptr) << c.site;
        // The lambda fixes the site, which leaves the helper free to call mal_cfg_to_buf with
        // buffers and sizes of its own.
        expect_exact_text_room(c.site, [site](char* buf, uint32_t size) { return mal_cfg_to_buf(buf, size, site); },
                               c.prefix, section, -523);
    }
}

TEST_F(MalWriteTest, EverySettingSurvivesARewrite)
{
    // The semicolon in the path shows that the quotes written around the value bring it back
    // whole.
    const std::string odd = dir_.file("tmp;1");
    ASSERT_EQ(load("MAL_USE_RDMA = 1\nMAL_RDMA_N_TSK = 4\nMAL_CHECK_IP = [fe80::2]\nMAL_MSG_ENCRYPT = 1\n"
                   "MAL_CHECK_TIMEOUT = 9\nMAL_MESSAGE_CHECK = 1\nMAL_LEAK_CHECK = 1\nMAL_UTHR_FLAG = 1\n"
                   "MAL_TEMP_PATH = '" + odd + "'\n" + kTwo +
                   "MAL_INST_HOST = 10.0.0.2\nMAL_INST_PORT = 6000\nMAL_DW_PORT = 6001\n"),
              0);
    // The text is rendered before the rewrite and again after the reload. Comparing the two at the
    // end covers the settings that have no getter check here.
    const std::string first = ziz_instcfg::mal_file_text(&env_);
    EXPECT_NE(first.find("MAL_TEMP_PATH          = '" + odd + "'\n"), std::string::npos) << first;
    ASSERT_EQ(mal_cfg_write_to_file(nullptr), 0);
    ASSERT_EQ(load(file()), 0);
    EXPECT_EQ(mal_cfg_use_rdma(), 1u);
    EXPECT_EQ(mal_cfg_rdma_n_tsk(), 4u);
    EXPECT_STREQ(mal_cfg_get_tmp_path(), odd.c_str());
    EXPECT_EQ(ziz_instcfg::mal_file_text(&env_), first);
}

// zq.ini allows buffer sizes above what the link file takes: the record
// holds them to the file's range, so the rewritten file reads back.
TEST_F(MalWriteTest, LargeZqIniBufferSizesStayReadable)
{
    // The first row is one above the limit for the buffer size and far above it for the pool size;
    // 4000000000 also does not fit a signed 32-bit integer. The second row sits exactly on the
    // limit, and the third shows that small values pass unchanged.
    struct Case {
        uint32_t buf, vpool, want_buf, want_vpool;
    } cases[] = {
        {500001, 4000000000u, 500000, 500000},
        {500000, 500000, 500000, 500000},
        {64, 1, 64, 1},
    };
    // Both parameters are live values that outlast the record, so they are kept here and put back
    // after the loop.
    const uint32_t old_buf = ini_get_value2(&env_, INI_PARA_MAIL_BUF_SIZE);
    const uint32_t old_vpool = ini_get_value2(&env_, INI_PARA_MAIL_VPOOL_SIZE);
    for (const Case& c : cases) {
        set_live(INI_PARA_MAIL_BUF_SIZE, c.buf);
        set_live(INI_PARA_MAIL_VPOOL_SIZE, c.vpool);
        // kTwo names no buffer sizes, so the record takes them from the live parameters, which
        // must therefore be set before the load.
        ASSERT_EQ(load(kTwo), 0) << c.buf;
        EXPECT_EQ(mal_cfg_get_buf_size(), c.want_buf);
        EXPECT_EQ(mal_cfg_get_vpool_size(), c.want_vpool);
        const std::string text = save();
        EXPECT_NE(text.find("MAL_BUF_SIZE           = " + std::to_string(c.want_buf) + "\n"),
                  std::string::npos) << text;
        // Now the sizes come from the file. In the first row the parameter is still 500001 while
        // the text says 500000, and the load must accept it.
        ASSERT_EQ(load(text), 0) << text;
        EXPECT_EQ(mal_cfg_get_buf_size(), c.want_buf);
    }
    set_live(INI_PARA_MAIL_BUF_SIZE, old_buf);
    set_live(INI_PARA_MAIL_VPOOL_SIZE, old_vpool);
}

TEST_F(MalWriteTest, TheConfigClaim)
{
    ASSERT_EQ(load(kTwo), 0);
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    // Without a claim an addition is refused before anything changes. The steps below depend on
    // their order: a reset with no claim held succeeds, the first claim succeeds, and a second one
    // gets -861.
    EXPECT_EQ(mal_cfg_sys_add(&env_, "c", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, nullptr, 0, 0, 0, err), -862);
    EXPECT_STREQ(err, "Mal not in config status");
    EXPECT_EQ(mal_cfg_reset_config(1), 0);
    EXPECT_EQ(mal_cfg_try_config(1), 0);
    EXPECT_EQ(mal_cfg_in_config(), 1);
    EXPECT_EQ(mal_cfg_try_config(1), -861);
    // A reset with a state other than the held one is refused and leaves the claim in place, as
    // the next line checks.
    EXPECT_EQ(mal_cfg_reset_config(2), -9564);
    EXPECT_EQ(mal_cfg_in_config_low(1), 1);
    EXPECT_EQ(mal_cfg_reset_config(1), 0);
    EXPECT_EQ(mal_cfg_in_config(), 0);
}

TEST_F(MalWriteTest, AddingASiteOnline)
{
    ASSERT_EQ(load(kTwo), 0);
    // Saved rather than taken from kTwo, because the record writes more than it was given: the
    // comparisons below need the text in the writer's own form.
    const std::string before = save();
    ASSERT_EQ(mal_cfg_try_config(1), 0);
    // Each row breaks one rule and gives the code and the start of the message. The instance host
    // and instance port go together: either one without the other is refused.
    struct Case {
        const char *name, *inst, *host;
        uint32_t port;
        const char* ihost;
        uint32_t iport, dw, magic, idw;
        int32_t code;
        const char* text;
    } refused[] = {
        {"c", "ZQ_C", "10.0.0.3", 1023, nullptr, 0, 0, 0, 0, -803, "MAL_PORT:1023 IS INVALID"},
        {"  ", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, 0, 0, 0, -803, "MAL_NAME IS INVALID"},
        {"c[1]", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, 0, 0, 0, -803, "MAL_NAME IS INVALID"},
        {"c", nullptr, "10.0.0.3", 5400, nullptr, 0, 0, 0, 0, -803, "INST_NAME IS INVALID"},
        {"c", "ZQ_C", "", 5400, nullptr, 0, 0, 0, 0, -803, "MAL_HOST IS INVALID"},
        {"c", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, 80, 0, 0, -803, "DW_PORT:80 IS INVALID"},
        {"c", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, 0, 0, 70000, -803, "INST_DW_PORT:70000 IS INVALID"},
        {"c", "ZQ_C", "10.0.0.3", 5400, "10.0.0.3", 0, 0, 0, 0, -803, "INST_HOST OR INST_PORT IS INVALID"},
        {"c", "ZQ_C", "10.0.0.3", 5400, nullptr, 6000, 0, 0, 0, -803, "INST_HOST OR INST_PORT IS INVALID"},
        {"c", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, 0, 65535, 0, -803, "LINK_MAGIC IS INVALID"},
        {"c", "zq_a", "10.0.0.3", 5400, nullptr, 0, 0, 0, 0, -803, "SELF INST_NAME:ZQ_A HAS BEEN CONFIGURED"},
        // The same address as mal_b, whose MAL port this one takes as its data-watch port.
        {"c", "ZQ_C", "10.0.0.2", 5500, nullptr, 0, 5400, 0, 0, -803,
         "mal_name 'MAL_B' and mal_name 'C' have same ip and mal_port:5400"},
        {"mal_b", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, 0, 0, 0, -803, "has same mal name MAL_B"},
    };
    for (const Case& c : refused) {
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        testing::internal::CaptureStderr();
        EXPECT_EQ(mal_cfg_sys_add(&env_, c.name, c.inst, c.host, c.port, c.ihost, c.iport, nullptr, c.dw,
                                  c.magic, c.idw, err),
                  c.code)
            << c.text;
        testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this is a prefix test and the
        // message may go on after the expected text.
        EXPECT_EQ(std::string(err).rfind(c.text, 0), 0u) << err;
        // A refused site must leave neither a record entry nor a changed file, which also keeps
        // the rows independent of each other.
        EXPECT_EQ(mal_cfg_get_n_site(), 2);
        EXPECT_EQ(file(), before);
    }
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    // The accepted call shows the clean-up of its input: the name loses its outer spaces, name and
    // instance are upper-cased, and the brackets around the IPv6 address are dropped.
    ASSERT_EQ(mal_cfg_sys_add(&env_, " mal_c ", "zq_c", "[fe80::3]", 5400, "fe80::3", 6000, nullptr, 0, 0, 6002,
                              err),
              0)
        << err;
    ASSERT_EQ(mal_cfg_get_n_site(), 3);
    const mal_cfg* c = mal_cfg_get_by_seqno(2);
    EXPECT_STREQ(c->name, "MAL_C");
    EXPECT_STREQ(c->inst_name, "ZQ_C");
    EXPECT_STREQ(c->mal_host, "fe80::3");
    // The earlier text must stay byte for byte, with the new section following it. Unset ports are
    // written as 0 rather than left out.
    EXPECT_EQ(file(), before + "\n[MAL_C]\n    MAL_INST_NAME    = ZQ_C\n    MAL_HOST         = fe80::3\n"
                               "    MAL_PORT         = 5400\n    MAL_INST_HOST    = fe80::3\n"
                               "    MAL_INST_PORT    = 6000\n    MAL_DW_PORT      = 0\n"
                               "    MAL_LINK_MAGIC   = 0\n    MAL_INST_DW_PORT = 6002\n");
}

TEST_F(MalWriteTest, ChangingSiteKeysOnline)
{
    // The appended key belongs to mal_b, so ZQ_B starts with a data-watch port of 5600 and the
    // later attempt to set its key 18 finds it taken.
    ASSERT_EQ(load(kTwo + "MAL_DW_PORT = 5600\n"), 0);
    const std::string before = save();
    EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_X", 18, 6000), -868);
    // Key 9 is the instance port, and for the own site it must equal the port this instance runs
    // on, 5236. So 5237 is refused here, and 5236 is accepted further down.
    EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_A", 9, 5237), -2206);
    EXPECT_EQ(mal_cfg_get_by_seqno(0)->inst_port, 0);
    EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_B", 18, 6000), -836); // already set
    EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_B", 2, 6000), -836);  // not changeable online
    EXPECT_EQ(mal_cfg_modify_str(&env_, "ZQ_B", 1, "10.0.0.9"), -836);
    // Validation refuses: the own port rules; the old value comes back.
    testing::internal::CaptureStderr();
    // 5400 is already ZQ_A's own MAL port, so it cannot serve as its data-watch port as well.
    EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_A", 18, 5400), -803);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mal_cfg_get_by_seqno(0)->dw_port, 0);
    EXPECT_EQ(file(), before);

    ASSERT_EQ(mal_cfg_modify_int(&env_, "ZQ_A", 9, 5236), 0);
    // Key 8 is the instance host. Setting it alone is allowed here and leaves the port at 0,
    // although mal_cfg_sys_add refuses a host without a port.
    ASSERT_EQ(mal_cfg_modify_str(&env_, "ZQ_B", 8, "[fe80::9]"), 0);
    EXPECT_STREQ(mal_cfg_get_by_seqno(1)->inst_host, "fe80::9");
    EXPECT_NE(file().find("    MAL_INST_HOST    = fe80::9\n    MAL_INST_PORT    = 0\n"), std::string::npos);
    // The own instance host comes from MAL_HOST once the instance port is set.
    EXPECT_NE(file().find("    MAL_INST_HOST    = 10.0.0.1\n    MAL_INST_PORT    = 5236\n"), std::string::npos);
}

TEST_F(MalWriteTest, AFailedRewriteLeavesFileAndRecord)
{
    ASSERT_EQ(load(kTwo), 0);
    const std::string before = save();
    // The addition needs the claim; without it the call would return -862 and never reach the
    // rewrite.
    ASSERT_EQ(mal_cfg_try_config(1), 0);
    int which = 0;
    for (RewriteFault fault : rewrite_faults()) {
        // Puts the index of the fault into the failure messages, since the loop repeats the same
        // checks for each one.
        SCOPED_TRACE(which++);
        {
            // The inner block ends the seam's life before the checks, so the file and folder are
            // read without the fault in place.
            ScopedSeam seam;
            fault(seam);
            EXPECT_EQ(mal_cfg_modify_int(&env_, "ZQ_B", 18, 6100), -140);
            char err[MAL_CFG_ERR_BUF_SIZE] = "";
            EXPECT_EQ(mal_cfg_sys_add(&env_, "c", "ZQ_C", "10.0.0.3", 5400, nullptr, 0, nullptr, 0, 0, 0, err),
                      -140);
        }
        EXPECT_EQ(mal_cfg_get_by_seqno(1)->dw_port, 0);
        EXPECT_EQ(mal_cfg_get_n_site(), 2);
        EXPECT_EQ(file(), before);
        EXPECT_EQ(others(), 0);
    }
}

TEST_F(MalWriteTest, ToolsBuildARecordWithoutChecks)
{
    ASSERT_EQ(mal_cfg_sys_init_ex(&env_), 0);
    EXPECT_EQ(mal_cfg_get_send_threshold(), 2048u);
    struct {
        const char *name, *inst, *host;
        uint16_t port;
        int32_t code;
    } cases[] = {
        {"b", "zq_b", "10.0.0.2", 5400, 0},       {"B", "ZQ_X", "10.0.0.3", 5400, -863},
        {"x", "ZQ_B", "10.0.0.3", 5400, -864},    {"x", "ZQ_X", "10.0.0.2", 5400, -865},
        {"", "ZQ_X", "10.0.0.3", 5400, -803},     {"x", "ZQ_X", nullptr, 5400, -803},
        {"a", "ZQ_A", "10.0.0.1", 5400, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mal_cfg_sys_add_ex(c.name, c.inst, c.host, c.port), c.code) << c.name << c.inst;
    ASSERT_EQ(mal_cfg_get_n_site(), 2);
    EXPECT_STREQ(mal_cfg_get_by_seqno(0)->inst_name, "zq_b"); // as given, not upper-cased
    // Only the first and last rows were added, so the own site ZQ_A comes second and has seqno 1.
    EXPECT_EQ(mal_cfg_get_self_seqno(), 1);

    uint32_t v[14] = {};
    // The outputs start with values that differ from the expected ones, so the checks on temp and
    // check prove that the call wrote them. The last two outputs share v[13], which is not
    // checked.
    char temp[MAL_CFG_PATH_MAX + 1] = "x";
    char ip[MAL_CFG_HOST_MAX + 1] = "x";
    uint8_t check = 9;
    mal_cfg_sys_info_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], temp, &v[8], ip, &v[9], &v[10],
                         &v[11], &v[12], &check, &v[13], &v[13]);
    EXPECT_EQ(v[0], 30u);
    EXPECT_EQ(v[7], 2048u);
    EXPECT_EQ(v[9], 2048u);
    EXPECT_EQ(v[11], 15u);
    EXPECT_STREQ(temp, "");
    EXPECT_EQ(check, 0);
}

TEST_F(MalWriteTest, DeletingTheNamedSite)
{
    // The own site stands in the middle, so removing the site before it must move the own position
    // as well as the site behind it.
    ASSERT_EQ(load("[mal_b]\nMAL_INST_NAME = ZQ_B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n"
                   "[mal_a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5400\n"
                   "[mal_c]\nMAL_INST_NAME = ZQ_C\nMAL_HOST = 10.0.0.3\nMAL_PORT = 5400\n"),
              0);
    ASSERT_EQ(mal_cfg_get_self_seqno(), 1);
    const std::string before = save();
    // The name and the instance must both exist and belong to the same site: an unknown name gives
    // -867, an unknown instance -868, and a pair from two different sites -803.
    EXPECT_EQ(mal_cfg_sys_del("mal_x", "ZQ_B", nullptr), -867);
    EXPECT_EQ(mal_cfg_sys_del("mal_b", "ZQ_X", nullptr), -868);
    EXPECT_EQ(mal_cfg_sys_del("mal_b", "ZQ_C", nullptr), -803);
    EXPECT_EQ(file(), before);
    {
        // A rewrite that fails keeps the site.
        ScopedSeam seam;
        // With rename failing, the new text cannot take the place of zqmal.ini, so the call
        // reports -140 and the site must still be at position 0.
        seam.fail<&ziz_sys_table::rename>(EIO);
        EXPECT_EQ(mal_cfg_sys_del("mal_b", "zq_b", nullptr), -140);
    }
    EXPECT_EQ(mal_cfg_get_n_site(), 3);
    EXPECT_STREQ(mal_cfg_get_by_seqno(0)->name, "MAL_B");
    EXPECT_EQ(mal_cfg_get_self_seqno(), 1);
    EXPECT_EQ(file(), before);

    ASSERT_EQ(mal_cfg_sys_del("mal_b", "zq_b", nullptr), 0);
    ASSERT_EQ(mal_cfg_get_n_site(), 2);
    EXPECT_STREQ(mal_cfg_get_by_seqno(0)->name, "MAL_A");
    EXPECT_STREQ(mal_cfg_get_by_seqno(1)->name, "MAL_C");
    // The stored seqno must follow the position: MAL_C moves from 2 to 1 and MAL_A from 1 to 0.
    // The own-site pointer and the look-up by instance name must agree with the new order.
    EXPECT_EQ(mal_cfg_get_by_seqno(1)->seqno, 1);
    EXPECT_EQ(mal_cfg_get_self(), mal_cfg_get_by_seqno(0));
    EXPECT_EQ(mal_cfg_get_seqno_by_inst_name("ZQ_C"), 1);
    EXPECT_EQ(file().find("[MAL_B]"), std::string::npos);
    EXPECT_NE(file().find("[MAL_C]"), std::string::npos);
    // The own site can be deleted too; after that there is no own site, and mal_cfg_get_self
    // returns null.
    EXPECT_EQ(mal_cfg_sys_del("mal_a", "zq_a", nullptr), 0);
    EXPECT_EQ(mal_cfg_get_self(), nullptr);
}

}  // namespace
}  // namespace ziz_test
