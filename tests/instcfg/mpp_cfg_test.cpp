/* The MPP site configuration and its control file: zqmpp.ini read through
   the generic reader, validated against the MAL sites, reordered and
   written back; the state checks; online adding and removing of EPs; and
   zqmpp.ctl against its byte layout, damaged headers and failed writes. */
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "hex_fixture.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"
#include "mpp_fixture.h"
#include "paramfiles/other_ini_read.h"
#include "os/file_open.h"
#include "paramfiles/ini_files.h"
#include "rewrite_faults.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {
namespace {

// Files in the folder other than the ones named: a temporary left behind.
int others(const std::string& folder, std::vector<std::string> keep)
{
    int n = 0;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // Names are compared exactly, case included. A name in keep that is absent from the folder
        // goes unnoticed, so a result of 0 means only that nothing extra is there.
        bool kept = false;
        for (const auto& k : keep)
            kept = kept || k == name;
        n += kept ? 0 : 1;
    }
    closedir(d);
    return n;
}

// Loads zqmpp.ini texts into the one shared MPP record. read() only parses; validating and moving
// EPs to their slots are later calls that a test makes itself. map_over_read() belongs between
// reading and validating, because validation also checks that the old map names configured EPs
// only. read() does not clear the record, so a test that reads twice calls reset() in between.
class MppIniTest : public MppTest {
protected:
    int32_t read(const std::string& text, std::string* console = nullptr)
    {
        const std::string path = dir_.write("zqmpp.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = ini_read_other_info_for_posix(&env_, path.c_str(), 3);
        const std::string out = testing::internal::GetCapturedStderr();
        if (console != nullptr)
            *console = out;
        return rc;
    }
    // A first map over the EPs read, so that validation sees a sound one.
    void map_over_read()
    {
        mpp_cfg_sys* r = mpp_cfg_sys_get();
        if (r->n_site == 0)
            return;
        // The first n_site entries of order are the EP numbers in file order, and buckets are
        // dealt out in that order.
        std::vector<uint16_t> seqs(r->order, r->order + r->n_site);
        std::vector<uint16_t> scratch(MPP_CFG_HASH_SIZE);
        mpp_cfg_hash_map_init(r->n_site, seqs.data(), MPP_CFG_HASH_SIZE, scratch.data(), r->old_hash_map);
    }
};

TEST_F(MppIniTest, ReadsSectionsValidatesAndMovesEpsToTheirSlots)
{
    ASSERT_EQ(read(read_file(fixture_path("zqmpp_three.ini"))), 0);
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    ASSERT_EQ(r->n_site, 3);
    EXPECT_EQ(r->sites[1].ep_seqno, 1); // "001" read in base 10, slot 1 by position
    EXPECT_STREQ(r->sites[0].inst_name, "ZQ_C");
    EXPECT_EQ(r->order[0], 3);
    EXPECT_EQ(r->order[1], 1);
    EXPECT_EQ(r->order[2], 2);
    ASSERT_EQ(r->self, &r->sites[2]);
    map_over_read();
    // Validation has to come before the adjusting: it refuses numbers that are too high or used
    // twice, and the adjusting then uses these numbers as slot indexes.
    ASSERT_EQ(mpp_cfg_sys_validate(), 0);
    EXPECT_EQ(r->sites[0].mal_site, mal_cfg_get_by_inst_name("ZQ_C"));
    mpp_cfg_sys_adjust();
    // Reading fills the slots by section position, and adjusting moves each EP to the slot of its
    // own number. EP 3 leaves slot 0 for slot 3, and slot 0 becomes unused. EPs 1 and 2 were
    // already in place, so self keeps its address.
    for (uint16_t s = 1; s <= 3; s++)
        EXPECT_EQ(r->sites[s].ep_seqno, s);
    EXPECT_EQ(r->sites[0].ep_seqno, MPP_CFG_NO_SITE);
    EXPECT_STREQ(r->sites[3].name, "ep_three");
    EXPECT_EQ(r->self, &r->sites[2]);
    EXPECT_STREQ(r->self->inst_name, "ZQ_A");
    EXPECT_EQ(mpp_cfg_get_self_seqno(), 2);
    // The master is the first entry of the order list, here 3, and not the EP with the lowest
    // number.
    EXPECT_EQ(mpp_cfg_get_master_seqno(), 3);
    EXPECT_EQ(mpp_cfg_find_by_service_new("EP_ONE"), &r->sites[1]);
    EXPECT_EQ(mpp_cfg_find_by_inst_name("zq_c"), &r->sites[3]);
    // EP numbers and MAL numbers are separate: EP 3 runs on ZQ_C, the third MAL section, which has
    // MAL number 2.
    EXPECT_EQ(mpp_cfg_get_mal_seqno(3), 2);
    EXPECT_EQ(mpp_cfg_get_ep_seqno_by_mal_site(1), 1);
    EXPECT_EQ(mpp_cfg_chk_svr("ep_two", 0), 1);
    // The address form matches the MAL_HOST and MAL_PORT that the fixture gives ZQ_C, so one port
    // higher finds nothing.
    EXPECT_EQ(mpp_cfg_chk_svr("10.0.0.3", 5400), 1);
    EXPECT_EQ(mpp_cfg_chk_svr("10.0.0.3", 5401), 0);

    // Written in the order of the list (the file's), not slot by slot.
    ASSERT_EQ(mpp_cfg_write_to_file(), 0);
    EXPECT_EQ(read_file(dir_.file("zqmpp.ini")), read_file(fixture_path("zqmpp_three.golden")));
}

TEST_F(MppIniTest, RefusedLinesStopTheReadingAndFreeTheLock)
{
    // Lowers the fixture's limit of 1024, so that a fifth section is already one too many.
    set_live(INI_PARA_MAX_EP_SITES, 4);
    const std::string five = "[a]\nMPP_SEQ_NO=0\n[b]\nMPP_SEQ_NO=1\n[c]\nMPP_SEQ_NO=2\n[d]\nMPP_SEQ_NO=3\n[e]\n";
    // The sites column is what stays in the record when reading stops. A section counts once it is
    // opened, so a bad value in the first leaves 1 and a repeated instance in the second leaves 2.
    // A section refused by its name or by the limit is not counted. 65536 is the first number past
    // 16 bits.
    struct {
        std::string text;
        int32_t code;
        uint16_t sites;
    } cases[] = {
        {"[ep]\nMPP_SEQ_NO = 010\n", 0, 1},
        {"[ep]\nMPP_INST_NAME = zq_a\n[EP]\n", -801, 1},
        {"[ep]\nMPP_INST_NAME = zq_a\n[ep2]\nMPP_INST_NAME = ZQ_A\n", -908, 2},
        {"MPP_SEQ_NO = 1\n[ep]\n", -104, 0},
        {five, -901, 4},
        {"[ep]\nMPP_SEQ_NO = 0x10\n", -803, 1},
        {"[ep]\nMPP_SEQ_NO = 65536\n", -803, 1},
        {"[ep]\nMPP_SEQ_NO = 99999999999999999999999\n", -803, 1},
        {"[ep]\nMPP_SEQ_NO = -1\n", -803, 1},
        {"[ep]\nMPP_INST_NAME = " + std::string(129, 'x') + "\n", -803, 1},
        {"[ep]\nMAL_HOST = h\n", -802, 1},
        {"[ep]\nNO_SUCH_KEY = 1\n", -802, 1},
        {"[" + std::string(128, 's') + "]\nMPP_SEQ_NO = 7\n", 0, 1},
    };
    for (const auto& c : cases) {
        reset();
        std::string console;
        EXPECT_EQ(read(c.text, &console), c.code) << c.text;
        EXPECT_EQ(mpp_cfg_sys_get()->n_site, c.sites) << c.text;
        // A refusal ends the reading midway, and the lock has to be given back on that way out
        // too, or another thread asking for it would wait forever.
        EXPECT_TRUE(ziz_instcfg::mpp_lock_is_free()) << c.text;
        if (c.code == -801) {
            EXPECT_NE(console.find("subname[EP] is duplicated in "), std::string::npos) << console;
        }
    }
    reset();
    // The first case again, now for the value: a leading zero does not mean octal, so 010 is ten
    // and not eight.
    ASSERT_EQ(read("[ep]\nMPP_SEQ_NO = 010\n"), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->sites[0].ep_seqno, 10);
    EXPECT_EQ(mpp_cfg_sys_get()->order[0], 10);
}

TEST_F(MppIniTest, ValidationRefusesWhatWouldMisrouteRows)
{
    // 1024 is one past the last slot, 1023. A section without an instance name and one whose name
    // MAL does not know share code -904, but only the second prints a message, with the name in
    // upper case.
    struct {
        const char* text;
        int32_t code;
        const char* console;
    } cases[] = {
        {"", -909, ""},
        {"[a]\nMPP_INST_NAME=zq_a\nMPP_SEQ_NO=1024\n", -902, ""},
        {"[a]\nMPP_SEQ_NO=1\n", -904, ""},
        {"[a]\nMPP_INST_NAME=zq_x\nMPP_SEQ_NO=1\n", -904, "mpp instance name(ZQ_X) not found in mal cfg\n"},
        {"[a]\nMPP_INST_NAME=zq_a\nMPP_SEQ_NO=5\n[b]\nMPP_INST_NAME=zq_b\nMPP_SEQ_NO=5\n", -903, ""},
    };
    for (const auto& c : cases) {
        reset();
        ASSERT_EQ(read(c.text), 0) << c.text;
        map_over_read();
        testing::internal::CaptureStderr();
        EXPECT_EQ(mpp_cfg_sys_validate(), c.code) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.console);
    }
    // An old map that names an EP no section configures.
    reset();
    ASSERT_EQ(read("[a]\nMPP_INST_NAME=zq_a\nMPP_SEQ_NO=0\n[b]\nMPP_INST_NAME=zq_b\nMPP_SEQ_NO=3\n"), 0);
    map_over_read();
    // Passing once first shows that the map is sound, so the refusal below can come only from the
    // one bucket changed. That is the last of the 10,000 buckets, so a scan that stopped early
    // would miss it.
    ASSERT_EQ(mpp_cfg_sys_validate(), 0);
    mpp_cfg_sys_get()->old_hash_map[9999] = 7;
    EXPECT_EQ(mpp_cfg_sys_validate(), -911);
}

TEST_F(MppIniTest, TextsTheReaderWouldCutAreQuoted)
{
    // A semicolon or # would start a comment if the value were not quoted, and a doubled quote
    // inside quotes stands for one.
    ASSERT_EQ(read("[ep]\nMPP_INST_NAME = 'zq;a # x'\nMPP_SEQ_NO = 4\n[ep2]\nMPP_INST_NAME = 'it''s'\n"
                   "MPP_SEQ_NO = 5\n"),
              0);
    ASSERT_STREQ(mpp_cfg_sys_get()->sites[0].inst_name, "ZQ;A # X");
    ASSERT_EQ(mpp_cfg_write_to_file(), 0);
    const std::string text = read_file(dir_.file("zqmpp.ini"));
    EXPECT_NE(text.find("    mpp_inst_name = 'ZQ;A # X'\n"), std::string::npos) << text;
    // This name goes out bare, since nothing in it would make the reader cut it. The second
    // reading below proves that both forms come back whole.
    EXPECT_NE(text.find("    mpp_inst_name = IT'S\n"), std::string::npos) << text;
    reset();
    ASSERT_EQ(read(text), 0);
    EXPECT_STREQ(mpp_cfg_sys_get()->sites[0].inst_name, "ZQ;A # X");
    EXPECT_STREQ(mpp_cfg_sys_get()->sites[1].inst_name, "IT'S");
}

TEST_F(MppTest, StateTablesGovernLoginDdlAndHashOptimisation)
{
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    r->ctl_loaded = 0;
    EXPECT_EQ(mpp_cfg_check_can_login(), -607); // no control file yet
    r->ctl_loaded = 1;
    // Login and hash optimisation are open in state 0 only, while DDL is refused in state 4 only.
    // States without a name of their own, up to the largest 16-bit value, are stored as given and
    // reported as UNKNOWN.
    struct {
        uint16_t state;
        int32_t login, ddl, hash_opt;
        const char* name;
    } cases[] = {
        {0, 0, 0, 1, "OK"},           {1, -607, 0, 0, "ERROR"},   {2, -607, 0, 0, "RECOVERY"},
        {3, -607, 0, 0, "UNKNOWN"},   {4, -607, -5009, 0, "CORRUPT"}, {5, -607, 0, 0, "UNKNOWN"},
        {6, -607, 0, 0, "UNKNOWN"},   {65535, -607, 0, 0, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        mpp_cfg_sys_set_state(c.state);
        // Starts at 1 so that the row for state 0 fails if the getter writes nothing.
        uint16_t got = 1;
        mpp_cfg_sys_get_state(&got);
        EXPECT_EQ(got, c.state);
        EXPECT_EQ(mpp_cfg_check_can_login(), c.login) << c.state;
        EXPECT_EQ(mpp_cfg_check_can_ddl(), c.ddl) << c.state;
        EXPECT_EQ(mpp_cfg_check_can_hash_opt(), c.hash_opt) << c.state;
        EXPECT_STREQ(mpp_cfg_get_status_name(c.state), c.name);
    }
    mpp_cfg_sys_destroy();
    // State 0 allowed login in the first row above. After the destroy it no longer does, so
    // setting the state cannot stand in for a loaded control file.
    mpp_cfg_sys_set_state(0);
    EXPECT_EQ(mpp_cfg_check_can_login(), -607);
}

TEST_F(MppTest, NextOkEpWrapsAndSiteArraysLeaveErrorSitesOut)
{
    // The EPs are given out of numeric order, and 1023 is the last slot, so the calls below show
    // both the wrap to 0 and that the arrays follow the slots and not this list.
    eps({{5, "ZQ_B"}, {0, "ZQ_A"}, {1023, "ZQ_C"}, {7, "ZQ_D"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 7), 0);
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(1023), 0);
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(5), 1023); // 7 is out of service
    // The starting EP has to be configured: 6 is an unused slot and 2000 lies past the slots, and
    // neither yields a neighbour.
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(6), MPP_CFG_NO_SITE);
    EXPECT_EQ(mpp_cfg_get_next_ok_ep(2000), MPP_CFG_NO_SITE);
    // Counts EPs in service only. The record's own n_site is still 4 here.
    EXPECT_EQ(mpp_cfg_get_n_site(), 3);

    uint16_t arr[8] = {};
    uint16_t n = 0;
    // The last argument 1 leaves out EPs marked in error, and 0 includes them. The first argument
    // is the room in arr; three results for room of two give -523 and not a shortened list.
    ASSERT_EQ(mpp_cfg_get_eq_seqno_arr(8, &n, arr, 1), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ((std::vector<uint16_t>(arr, arr + 3)), (std::vector<uint16_t>{0, 5, 1023}));
    ASSERT_EQ(mpp_cfg_get_eq_seqno_arr(8, &n, arr, 0), 0);
    EXPECT_EQ((std::vector<uint16_t>(arr, arr + 4)), (std::vector<uint16_t>{0, 5, 7, 1023}));
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(2, &n, arr, 1), -523);
    ASSERT_EQ(mpp_cfg_get_mal_site_arr(8, &n, arr, 0, 1), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(arr[0], 1); // ZQ_B, leaving out MAL site 0 (ZQ_A)
    EXPECT_EQ(arr[1], 2); // ZQ_C
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(1, &n, arr, 0, 1), -523);
    r->sites[5].mal_site = nullptr;
    // An EP in service without its MAL link makes the whole call fail, and the count goes back to
    // 0 so that no partial list is used.
    EXPECT_EQ(mpp_cfg_get_mal_site_arr(8, &n, arr, 0, 1), -9501);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(mal_cfg_get_self_seqno(), 0);
    EXPECT_EQ(mpp_cfg_get_phy_mal_site(MPP_CFG_SELF_PHY_SITE), 0);
    EXPECT_EQ(mpp_cfg_get_phy_mal_site(12), 12);
    EXPECT_EQ(mpp_cfg_have_in_one_site(), 0);

    // With this instance's own EP in error the list is refused.
    r->self->err_flag = 1;
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &n, arr, 1), -900);
    r->read_mode = 1; // a tool needs no self EP
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &n, arr, 0), 0);
    reset();
    r->read_mode = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mpp_cfg_get_eq_seqno_arr(8, &n, arr, 0), -913);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No invalid instance in zqmpp.ctl file!\n");
}

TEST_F(MppTest, RecordsAreTheSameOnlyWhenEverythingThatRoutesAgrees)
{
    three();
    const mpp_cfg_sys* r = mpp_cfg_sys_get();
    // On the heap because the record is large: two maps of 20,000 bytes and 1024 slots.
    auto* other = new mpp_cfg_sys(*r);
    EXPECT_EQ(mpp_cfg_sys_is_same(r, other, 1), 1);
    using Change = void (*)(mpp_cfg_sys*);
    // Each change is made alone on a fresh copy, so that every compared part is shown to matter by
    // itself. Bucket 9999 was 2 because 9999 % 3 = 0 picks the first EP of the order 2, 0, 1.
    const Change changes[] = {
        [](mpp_cfg_sys* o) { o->failover_flag = 0; },
        [](mpp_cfg_sys* o) { std::swap(o->order[0], o->order[1]); },
        [](mpp_cfg_sys* o) { std::strcpy(o->sites[0].inst_name, "ZQ_X"); },
        [](mpp_cfg_sys* o) { o->hash_map[9999] = 0; }, // was 2
        [](mpp_cfg_sys* o) { o->old_hash_map[0] = 1; },
    };
    for (size_t i = 0; i < std::size(changes); i++) {
        *other = *r;
        changes[i](other);
        EXPECT_EQ(mpp_cfg_sys_is_same(r, other, 0), 0) << i;
    }
    // The error sites count only when asked for.
    *other = *r;
    // three() marked EP 1 as out of service; clearing the count and the flag in the copy makes the
    // two records differ in nothing but that.
    other->n_err_site = 0;
    other->sites[1].err_flag = 0;
    EXPECT_EQ(mpp_cfg_sys_is_same(r, other, 1), 0);
    EXPECT_EQ(mpp_cfg_sys_is_same(r, other, 0), 1);
    EXPECT_EQ(mpp_cfg_is_equal(&r->sites[1], &other->sites[1], 1), 0);
    EXPECT_EQ(mpp_cfg_is_equal(&r->sites[1], &other->sites[1], 0), 1);
    delete other;
}

TEST_F(MppTest, OnlineAddTakesTheLowestFreeSlotAndRewritesTheControlFile)
{
    eps({{0, "ZQ_A"}, {2, "ZQ_B"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    uint16_t seq = 0;
    const std::string long_name(129, 's');
    struct {
        const char *service, *inst;
        // Service names and instance names are compared without regard to case, so EP_2 clashes
        // with ep_2 and zq_b with ZQ_B. ZQ_X is refused because no MAL section has it.
        int32_t code;
    } refused[] = {
        {"", "ZQ_C", -803},         {"ep", nullptr, -803},      {long_name.c_str(), "ZQ_C", -803},
        {"ep", "ZQ_X", -866},       {"EP_2", "ZQ_C", -907},     {"ep", "zq_b", -908},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(mpp_cfg_sys_add(c.service, c.inst, dir_.path().c_str(), &seq), c.code) << c.service;
        EXPECT_EQ(r->n_site, 2);
    }
    EXPECT_FALSE(os_file_is_exist(ctl_path().c_str()));

    ASSERT_EQ(mpp_cfg_sys_add("ep_c", "zq_c", dir_.path().c_str(), &seq), 0);
    EXPECT_EQ(seq, 1);
    EXPECT_STREQ(r->sites[1].inst_name, "ZQ_C");
    // The new EP goes to the end of the order list, so the master stays the same although slot 1
    // lies before slot 2.
    EXPECT_EQ(r->order[2], 1);
    EXPECT_EQ(r->n_site, 3);
    // Every third bucket from bucket 2 is the new EP's; the others stay.
    for (uint32_t b = 0; b < 12; b++)
        EXPECT_EQ(r->old_hash_map[b], b % 3 == 2 ? 1 : r->hash_map[b]) << b;

    // The file holds what the record holds.
    std::string image;
    ASSERT_EQ(ziz_instcfg::mpp_ctl_image(r, &image), 0);
    EXPECT_EQ(read_file(ctl_path()), image);
}

TEST_F(MppTest, AddingRefusesAConfigurationTheControlFileCannotCarry)
{
    // 98 EPs fit in 65,284 payload bytes; a 99th would need 65,542.
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // An EP record takes 258 bytes and the two maps together 40,000, so 98 × 258 + 40,000 =
    // 65,284.
    for (uint16_t s = 0; s < 98; s++) {
        mpp_cfg_init(&r->sites[s], ("s" + std::to_string(s)).c_str());
        r->sites[s].ep_seqno = s;
        // All names differ, and ZQ_C is known to MAL and unused, so only the size stands in the
        // way of the add.
        std::strcpy(r->sites[s].inst_name, ("I" + std::to_string(s)).c_str());
        r->order[r->n_site++] = s;
    }
    uint16_t seq = 0;
    EXPECT_EQ(mpp_cfg_sys_add("ep_c", "ZQ_C", dir_.path().c_str(), &seq), -901);
    EXPECT_EQ(seq, MPP_CFG_NO_SITE);
    EXPECT_EQ(r->n_site, 98);
    EXPECT_FALSE(os_file_is_exist(ctl_path().c_str()));
}

TEST_F(MppTest, RemovingAnEpHandsItsBucketsOnAndTheLastEntryBecomesMaster)
{
    eps({{1, "ZQ_B"}, {0, "ZQ_A"}, {2, "ZQ_C"}, {3, "ZQ_D"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // EP 1 is made both master and error site, so its removal has to mend the order list, the
    // error list and the old map together.
    ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
    EXPECT_EQ(mpp_cfg_remove_site("zq_a"), -904); // this instance
    EXPECT_EQ(mpp_cfg_remove_site("zq_x"), -904);
    ASSERT_EQ(mpp_cfg_remove_site("zq_b"), 0);
    // The last entry, 3, fills the place left at the head, while 0 and 2 keep theirs: 1, 0, 2, 3
    // becomes 3, 0, 2.
    EXPECT_EQ(mpp_cfg_get_master_seqno(), 3);
    EXPECT_EQ(r->n_site, 3);
    EXPECT_EQ(r->n_err_site, 0);
    EXPECT_EQ(r->err_sites[0], MPP_CFG_NO_SITE);
    EXPECT_EQ(r->sites[1].ep_seqno, MPP_CFG_NO_SITE);
    EXPECT_EQ(mpp_cfg_find_by_service("ep_1"), nullptr);
    // Bucket 0 of the initial map belonged to EP 1: OK list is 3, 0, 2.
    const uint16_t expect[8] = {3, 0, 2, 3, 0, 0, 2, 3};
    for (uint32_t b = 0; b < 8; b++)
        EXPECT_EQ(r->old_hash_map[b], expect[b]) << b;
    EXPECT_EQ(read_file(ctl_path()).size(), MPP_CTL_HEADER_SIZE + ziz_instcfg::mpp_ctl_payload(0, 3));
}

TEST_F(MppTest, AFailedRewriteUndoesTheChangeAndKeepsTheOldFile)
{
    eps({{0, "ZQ_A"}, {1, "ZQ_B"}});
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // There has to be a file before the faults begin, or keeping the old one could not be checked.
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    const std::string before = read_file(ctl_path());
    auto* saved = new mpp_cfg_sys(*r);
    int which = 0;
    for (RewriteFault fault : rewrite_faults()) {
        SCOPED_TRACE(which++);
        {
            // The inner block ends the fault before the checks, so that they and the next round
            // run with normal file calls.
            ScopedSeam seam;
            fault(seam);
            uint16_t seq = 0;
            EXPECT_EQ(mpp_cfg_sys_add("ep_c", "ZQ_C", nullptr, &seq), -2191);
            EXPECT_EQ(seq, MPP_CFG_NO_SITE);
            EXPECT_EQ(mpp_cfg_remove_site("ZQ_B"), -2191);
            // The EP is down whatever the file says.
            EXPECT_EQ(mpp_cfg_del_err_site(1), -2191);
        }
        EXPECT_EQ(read_file(ctl_path()), before);
        EXPECT_EQ(others(dir_.path(), {"zqmpp.ctl", "zqmal.ini"}), 0);
        // Despite its name, mpp_cfg_del_err_site puts EP 1 among the error sites. That mark stays
        // in memory when the write fails, unlike an add or a remove, which is undone.
        EXPECT_EQ(r->n_err_site, 1);
        EXPECT_EQ(r->sites[1].err_flag, 1u);
        // Apart from the error site the record is as it was.
        ASSERT_EQ(mpp_cfg_remove_err_site(1), 0);
        // Put back from the copy by hand, so that the comparison below does not depend on the old
        // map and the next fault starts from the same record.
        std::memcpy(r->old_hash_map, saved->old_hash_map, sizeof r->old_hash_map);
        EXPECT_EQ(mpp_cfg_sys_is_same(r, saved, 1), 1);
        // Stricter than mpp_cfg_sys_is_same: unused slots count too, so a failed add has to leave
        // slot 2 byte for byte as it found it.
        EXPECT_EQ(std::memcmp(r->sites, saved->sites, sizeof r->sites), 0);
    }
    delete saved;
}

// The control file read with the layout's own field table.
struct CtlFile {
    std::vector<uint8_t> header, payload;
};

CtlFile split(const std::string& bytes)
{
    // The input must hold at least the 1024 header bytes, so callers check the size first.
    CtlFile f;
    f.header.assign(bytes.begin(), bytes.begin() + MPP_CTL_HEADER_SIZE);
    f.payload.assign(bytes.begin() + MPP_CTL_HEADER_SIZE, bytes.end());
    return f;
}

std::string name_field(const uint8_t* p)
{
    // The field is 128 bytes wide and padded with zeros; strnlen keeps the read inside it when a
    // name fills it and leaves no terminator.
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 128));
}

// Puts raw bytes in place of the control file without going through the writer, which would not
// produce damaged ones.
class MppCtlTest : public MppTest {
protected:
    void write_bytes(std::string bytes) { dir_.write("zqmpp.ctl", bytes); }
};

TEST_F(MppCtlTest, WrittenFileMatchesTheLayoutAndReadsBackEqual)
{
    three();
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // Reading leaves this flag at 0 and mpp_cfg_sys_is_same compares it, so the 1 set by three()
    // would spoil the round trip.
    r->failover_flag = 0;
    ASSERT_EQ(mpp_ctl_write_to_file(ctl_path().c_str(), r), 0);
    const std::string bytes = read_file(ctl_path());
    ASSERT_EQ(bytes.size(), 1024u + 40776u);
    const CtlFile f = split(bytes);
    std::vector<uint8_t> header = hex_fixture("mpp_ctl_three.hex");
    // The fixture holds only the start of the header; everything after it has to be zero.
    header.resize(MPP_CTL_HEADER_SIZE, 0);
    EXPECT_EQ(f.header, header);

    const uint8_t* p = f.payload.data();
    EXPECT_EQ(zq_get_le16(p), 1); // the error site
    p += 2;
    const char* names[3][2] = {{"ep_0", "ZQ_A"}, {"ep_1", "ZQ_B"}, {"ep_2", "ZQ_C"}};
    // Records follow the two bytes of the one error site and come in slot order, not in the list's
    // order 2, 0, 1. Each is 128 bytes of service name, 128 of instance name and 2 of number, 258
    // in all. The loop leaves p at the start of the maps.
    for (uint16_t j = 0; j < 3; j++, p += 258) {
        EXPECT_EQ(name_field(p), names[j][0]);
        // Each service name here has four characters; the other 124 bytes must be zero, so nothing
        // left over in memory reaches the file.
        EXPECT_EQ(std::vector<uint8_t>(p + 4, p + 128), std::vector<uint8_t>(124, 0));
        EXPECT_EQ(name_field(p + 128), names[j][1]);
        EXPECT_EQ(zq_get_le16(p + 256), j);
    }
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++) {
        // The old map comes first and the current one 20,000 bytes later. Swapping them would load
        // without error here, hence the check below that they differ.
        ASSERT_EQ(zq_get_le16(p + 2 * b), r->old_hash_map[b]) << b;
        ASSERT_EQ(zq_get_le16(p + 20000 + 2 * b), r->hash_map[b]) << b;
    }
    EXPECT_NE(std::memcmp(r->old_hash_map, r->hash_map, sizeof r->hash_map), 0); // order shows

    auto* before = new mpp_cfg_sys(*r);
    ASSERT_EQ(mpp_cfg_sys_init(ctl_path().c_str(), 1, 0), 0);
    EXPECT_EQ(mpp_cfg_has_mppctl(), 1u);
    EXPECT_EQ(r->state, 0);
    EXPECT_EQ(r->failover_flag, 0);
    // The check byte is the XOR of the first nine bytes. Payload length 40,776 is 0x9F48, and 0x9F
    // ^ 0x48 ^ 3 EPs ^ 1 error site = 0xD5.
    EXPECT_EQ(r->hdr_check, 0xD5);
    EXPECT_EQ(r->self, &r->sites[0]);
    EXPECT_EQ(r->sites[1].err_flag, 1u);
    // Written in slot order: the order list now follows the slots.
    before->order[0] = 0;
    before->order[1] = 1;
    before->order[2] = 2;
    EXPECT_EQ(mpp_cfg_sys_is_same(r, before, 1), 1);
    delete before;

    // Rewriting a longer file shortens it.
    ASSERT_EQ(mpp_cfg_remove_err_site(1), 0);
    ASSERT_EQ(mpp_ctl_flush_to_file(dir_.path().c_str()), 0);
    // Two bytes less than before, the entry of the error site that was removed.
    EXPECT_EQ(read_file(ctl_path()).size(), 1024u + 40774u);
}

TEST_F(MppCtlTest, DamagedFilesAreRefusedWithoutTouchingTheSlots)
{
    three();
    std::string good;
    ASSERT_EQ(ziz_instcfg::mpp_ctl_image(mpp_cfg_sys_get(), &good), 0);
    // Returns a copy of the good image with some bytes replaced. With fix_check the check byte is
    // computed again, so that the damage gets past it and meets the test it is meant for.
    auto with = [&](size_t at, std::vector<uint8_t> bytes, bool fix_check) {
        std::string b = good;
        for (size_t i = 0; i < bytes.size(); i++)
            b[at + i] = static_cast<char>(bytes[i]);
        if (fix_check) {
            uint8_t x = 0;
            for (int i = 0; i < 9; i++)
                x ^= static_cast<uint8_t>(b[i]);
            b[9] = static_cast<char>(x);
        }
        return b;
    };
    // An EP record of the payload at index j.
    auto ep_at = [](size_t j) { return MPP_CTL_HEADER_SIZE + 2 + 258 * j; };
    std::string short_payload = good.substr(0, good.size() - 1);
    std::string inst_twice = with(ep_at(1) + 128, {'Z', 'Q', '_', 'A'}, false);
    // Bytes 0 and 1 hold the payload length, 5 and 6 the EP count, 7 and 8 the error site count,
    // and 01 04 is 1025, one above the 1024 slots. EP_0 written into the second record clashes
    // with ep_0, and 00 04 is site number 1024, one past the last.
    struct {
        std::string bytes;
        int32_t code;
    } cases[] = {
        {with(9, {static_cast<uint8_t>(good[9] ^ 0x04)}, false), -133},
        {with(5, {0, 0}, true), -902},
        {with(5, {0x01, 0x04}, true), -902},
        {with(7, {0x01, 0x04}, true), -133},
        {with(0, {0, 0}, true), -133},
        {with(0, {0x00, 0x01}, true), -133}, // shorter than the counts need
        {short_payload, -133},
        {good.substr(0, 1000), -133},
        {with(ep_at(1), {'E', 'P', '_', '0'}, false), -801},
        {inst_twice, -908},
        {with(ep_at(2) + 256, {0x00, 0x04}, false), -538},
    };
    for (const auto& c : cases) {
        reset();
        write_bytes(c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(mpp_cfg_sys_init(ctl_path().c_str(), 1, 0), c.code) << &c - cases;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(mpp_cfg_has_mppctl(), 0u);
        EXPECT_TRUE(ziz_instcfg::mpp_lock_is_free());
        // Only these codes promise untouched slots. A repeated name or a bad site number shows
        // only in the EP records themselves.
        if (c.code == -133 || c.code == -902) {
            for (const mpp_cfg& s : mpp_cfg_sys_get()->sites)
                ASSERT_EQ(s.ep_seqno, MPP_CFG_NO_SITE) << &c - cases;
        }
    }
    // The failover flag of the file is not taken.
    reset();
    ASSERT_EQ(static_cast<uint8_t>(good[10]), 1);
    write_bytes(good);
    ASSERT_EQ(mpp_cfg_sys_init(ctl_path().c_str(), 1, 0), 0);
    EXPECT_EQ(mpp_cfg_sys_get()->failover_flag, 0);
    // The same missing file gives -2211 from the start-up call and -2191 from the reader beneath
    // it.
    EXPECT_EQ(mpp_cfg_sys_init(dir_.file("none.ctl").c_str(), 1, 0), -2211);
    EXPECT_EQ(mpp_cfg_sys_init(std::string(300, 'p').c_str(), 1, 0), -803);
    EXPECT_EQ(mpp_cfg_read_from_ctl(dir_.file("none.ctl").c_str(), 1), -2191);
}

TEST_F(MppCtlTest, TheStartUpStepReadsTheControlFileOfSystemPath)
{
    three();
    // A null folder means SYSTEM_PATH, which the fixture points at the test's folder; the null
    // path given to the start-up step below leads to the same file.
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    reset();
    // The steps are function pointers, so they are checked before the calls. Clearing runs before
    // loading, as the test does here.
    ASSERT_NE(ini_startup_steps.mpp_cfg_sys_clear, nullptr);
    ASSERT_NE(ini_startup_steps.mpp_cfg_sys_init, nullptr);
    ini_startup_steps.mpp_cfg_sys_clear();
    ASSERT_EQ(ini_startup_steps.mpp_cfg_sys_init(nullptr, 1, 0), 0);
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    EXPECT_EQ(mpp_cfg_has_mppctl(), 1u);
    EXPECT_EQ(r->n_site, 3);
    EXPECT_EQ(r->self, &r->sites[0]);
    EXPECT_EQ(mpp_cfg_check_can_login(), 0);
}

TEST_F(MppCtlTest, ToolModeTwoKeepsFileOrderUnvalidated)
{
    // Sites 9 and 4 of instances no MAL site knows, a map naming site 7.
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // Slots 0 and 1 hold EPs 9 and 4, so the numbers do not match the slots. The writer goes slot
    // by slot, which puts 9 before 4 in the file.
    for (auto [slot, seq, inst] : {std::tuple<uint16_t, uint16_t, const char*>{0, 9, "T9"}, {1, 4, "T4"}}) {
        mpp_cfg_init(&r->sites[slot], inst);
        std::strcpy(r->sites[slot].inst_name, inst);
        r->sites[slot].ep_seqno = seq;
    }
    r->n_site = 2;
    std::fill(std::begin(r->old_hash_map), std::end(r->old_hash_map), 7);
    ASSERT_EQ(mpp_ctl_write_to_file(ctl_path().c_str(), r), 0);
    reset();
    ASSERT_EQ(mpp_cfg_sys_init(ctl_path().c_str(), 0, 2), 0);
    EXPECT_EQ(r->sites[0].ep_seqno, 9);
    EXPECT_EQ(r->sites[1].ep_seqno, 4);
    EXPECT_EQ(r->order[0], 9);
    EXPECT_EQ(r->self, nullptr);
    EXPECT_EQ(r->read_mode, 2);
    reset();
    // The same file fails in mode 1, since T9 is no MAL instance, and this shows that mode 2 is
    // what skips the validation.
    EXPECT_EQ(mpp_cfg_sys_init(ctl_path().c_str(), 0, 1), -904);
    EXPECT_EQ(mpp_cfg_has_mppctl(), 0u);
}

TEST_F(MppCtlTest, TheWriterRefusesWhatCannotBeReadBack)
{
    three();
    ASSERT_EQ(mpp_ctl_flush_to_file(nullptr), 0);
    const std::string before = read_file(ctl_path());
    mpp_cfg_sys* r = mpp_cfg_sys_get();
    // The writer compares the count with the slots in use and refuses a mismatch, since the header
    // would promise a record that does not follow.
    r->n_site = 4; // one more than the used slots
    EXPECT_EQ(mpp_ctl_flush_to_file(nullptr), -902);
    r->n_site = 3;
    // Adds 96 EPs to the three. The error site left by three() takes two bytes more: 2 + 99 × 258
    // + 40,000 = 65,544, past what a 16-bit length can hold.
    for (uint16_t s = 3; s < 99; s++) {
        mpp_cfg_init(&r->sites[s], ("s" + std::to_string(s)).c_str());
        r->sites[s].ep_seqno = s;
        r->order[r->n_site++] = s;
    }
    EXPECT_EQ(r->n_site, 99);
    EXPECT_EQ(mpp_ctl_flush_to_file(nullptr), -902); // 65,544 payload bytes
    EXPECT_EQ(read_file(ctl_path()), before);
    // Paths past 256 characters are refused, never cut.
    EXPECT_EQ(mpp_ctl_flush_to_file(std::string(250, 'd').c_str()), -803);
    // Both folders are made too long, because the control file is looked up under SYSTEM_PATH and
    // zqmpp.ini is written under CONFIG_PATH.
    ini_enter();
    ini_set_str_value(INI_PARA_SYSTEM_PATH, ("/" + std::string(250, 's')).c_str());
    ini_set_str_value(INI_PARA_CONFIG_PATH, ("/" + std::string(250, 'c')).c_str());
    ini_leave();
    EXPECT_EQ(mpp_ctl_flush_to_file(nullptr), -803);
    EXPECT_EQ(mpp_cfg_sys_init(nullptr, 1, 0), -803);
    EXPECT_EQ(mpp_cfg_write_to_file(), -803);
    char path[MAL_CFG_PATH_MAX + 1] = "x";
    mpp_cfg_get_ctl_path(path);
    EXPECT_STREQ(path, "");
    ini_enter();
    ini_set_str_value(INI_PARA_SYSTEM_PATH, "");
    ini_leave();
    mpp_cfg_get_ctl_path(path);
    EXPECT_STREQ(path, "zqmpp.ctl");
}

}  // namespace
}  // namespace ziz_test
