/* Raft membership in the archive configuration: member limits by this
   instance's learner flag, refusals of a new member, promotion, a new
   member list, member and type checks, addresses, data centers and the
   Raft settings with their check. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch_fixture.h"
#include "log_capture.h"

namespace ziz_test {
namespace {

// Takes the in-memory list of destinations through Raft membership changes, starting in most tests
// from one LOCAL folder and these settings. Members are put in with add(), and the outcome is read
// back from types(), from g_arch_cfg_sys and from the file on disk. Some calls only render the new
// configuration into the caller's text buffer and others write the file, so the tests look at
// both. Steps build on the list the earlier ones left, so their order matters. This instance is
// ZQ_A with id 0: it counts as a member but has no section of its own in the list.
const char kRaftSettings[] = "XMAL_IP = 10.0.0.1\nXMAL_PORT = 7000\nXMAL_HB_INTERVAL = 3\nRAFT_HB_INTERVAL = 6\n"
                             "RAFT_VOTE_INTERVAL = 0\nRAFT_SELF_ID = 0\nSELF_CENTER_ID = 1\nSELF_CENTER_COMMIT = 1\n";

class ArchRaftTest : public ArchValidTest {
protected:
    void SetUp() override
    {
        ArchValidTest::SetUp();
        ASSERT_EQ(load(std::string(kRaftSettings) + arch_section("L1", "LOCAL", "/l1")), 0) << out_;
    }
    // The address is made from the id, so different ids cannot clash by address: id 11 gets
    // 10.0.1.11. A center of 65535 means none is given and the commit flag then goes in as
    // 0xFFFFFFFF, otherwise as 1. The record pointer must be set exactly when the call succeeds.
    int32_t add(const std::string& name, uint16_t id, uint16_t type, uint16_t center = 65535, char* text = nullptr)
    {
        arch_cfg* a = nullptr;
        const std::string ip = "10.0.1." + std::to_string(id);
        const int32_t rc = arch_cfg_add_learner_or_raft(&env_, name.c_str(), ip.c_str(), 7000, id, center,
                                                        0xFFFFFFFFu, center == 65535 ? 0xFFFFFFFFu : 1, 0xFFFFFFFFu,
                                                        type, &a, text);
        EXPECT_EQ(a != nullptr, rc == 0) << name;
        return rc;
    }
    // Walks the list in its own order and shows the destination, not the section name, so the
    // folder section L1 appears as /l1.
    static std::string types()
    {
        std::string t;
        for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
            t += std::string(a->dest) + ":" + arch_cfg_get_arch_name_by_type(a->type) + ";";
        return t;
    }
    std::string file() const { return read_file(dir_.file("zqarch.ini")); }
};

TEST_F(ArchRaftTest, MemberLimitsFollowTheLearnerFlag)
{
    const std::string before = file();
    std::vector<char> text(ARCH_CFG_TEXT_SIZE, 'x');
    ASSERT_EQ(add("ZQ_R1", 1, ARCH_TYPE_RAFT, 2, text.data()), 0);
    // Rendered for the host, not written.
    EXPECT_NE(std::string(text.data()).find("[ARCHIVE_ZQ_R1]\n\tARCH_TYPE            = RAFT        \n"
                                            "\tARCH_DEST            = ZQ_R1        \n"
                                            "\tARCH_DEST_IP         = 10.0.1.1        \n"
                                            "\tARCH_DEST_PORT       = 7000        \n"
                                            "\tARCH_DEST_ID         = 1        \n"
                                            "\tARCH_CENTER_ID       = 2        \n"
                                            "\tARCH_CENTER_COMMIT   = 1        \n\n"),
              std::string::npos)
        << text.data();
    EXPECT_EQ(file(), before);
    // Not recounted here.
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 0u);
    for (uint16_t id = 2; id <= 8; id++)
        ASSERT_EQ(add("ZQ_R" + std::to_string(id), id, ARCH_TYPE_RAFT), 0) << id;
    // Eight RAFT members are in the list and this instance votes as well, which makes nine. One
    // more gets -850.
    EXPECT_EQ(add("ZQ_R9", 9, ARCH_TYPE_RAFT), -850);
    for (uint16_t id = 10; id <= 18; id++)
        ASSERT_EQ(add("ZQ_N" + std::to_string(id), id, ARCH_TYPE_LEARNER), 0) << id;
    // Ids 10 to 18 are nine learners, the most while this instance is not a learner itself.
    EXPECT_EQ(add("ZQ_N19", 19, ARCH_TYPE_LEARNER), -853);
    // Adding leaves the stored count alone, so it reads 0 until this recount. The result is 8
    // because this instance is not in the list.
    arch_cfg_set_raft_cnt();
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 8u);
    // This instance a learner: one RAFT more, one LEARNER fewer.
    g_arch_cfg_sys.raft_learner = 1;
    EXPECT_EQ(arch_cfg_check_self_is_learner(), 1u);
    EXPECT_EQ(add("ZQ_N19", 19, ARCH_TYPE_LEARNER), -853);
    // As a learner this instance no longer takes up a voting place, so a ninth RAFT section fits
    // and a tenth does not.
    EXPECT_EQ(add("ZQ_R9", 9, ARCH_TYPE_RAFT), 0);
    EXPECT_EQ(add("ZQ_R20", 20, ARCH_TYPE_RAFT), -850);
}

TEST_F(ArchRaftTest, RefusedMembers)
{
    ASSERT_EQ(add("ZQ_R1", 1, ARCH_TYPE_RAFT), 0);
    {
        LogCapture log;
        EXPECT_EQ(add("12345", 2, ARCH_TYPE_LEARNER), -808);
        EXPECT_EQ(log.lines_with("Add learner failed, invalid dest name:[12345].").size(), 1u);
    }
    arch_cfg* a = nullptr;
    const struct {
        const char* what;
        const char* name;
        const char* ip;
        uint16_t port, id;
        int32_t code;
    } cases[] = {
        {"this instance", "zq_a", "10.0.2.1", 7000, 5, -952},
        {"this instance's address", "ZQ_X", "10.0.0.1", 7000, 5, -803},
        {"this instance's id", "ZQ_X", "10.0.2.1", 7000, 0, -803},
        {"a member's name, so its section", "zq_r1", "10.0.2.1", 7000, 5, -801},
        {"a member's address", "ZQ_X", "10.0.1.1", 7000, 5, -803},
        {"a member's id", "ZQ_X", "10.0.2.1", 7000, 1, -803},
        {"a member id over 31", "ZQ_X", "10.0.2.1", 7000, 32, -803},
        {"a section of the name", "L1", "10.0.2.1", 7000, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arch_cfg_add_learner_or_raft(&env_, c.name, c.ip, c.port, c.id, 65535, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                               0xFFFFFFFFu, ARCH_TYPE_RAFT, &a, nullptr),
                  c.code)
            << c.what;
    // Name, address and id are new, with id 5 now taken, so the 65-character address alone decides
    // the code.
    EXPECT_EQ(arch_cfg_add_learner_or_raft(&env_, "ZQ_Y", std::string(65, '1').c_str(), 7000, 6, 65535, 0xFFFFFFFFu,
                                           0xFFFFFFFFu, 0xFFFFFFFFu, ARCH_TYPE_RAFT, &a, nullptr),
              -2158);
    // A REALTIME destination rules Raft out, without a message.
    ASSERT_EQ(load(std::string(kRaftSettings) + arch_section("L1", "LOCAL", "/l1") +
                   arch_section("RT", "REALTIME", "zq_b")),
              0);
    LogCapture log;
    // The code is the same as for an address or id clash, so the missing message is what tells
    // this case apart.
    EXPECT_EQ(add("ZQ_N1", 9, ARCH_TYPE_LEARNER), -803);
    EXPECT_TRUE(log.lines_with("Add learner").empty());
}

TEST_F(ArchRaftTest, PromotionAndANewMemberList)
{
    ASSERT_EQ(add("ZQ_R1", 1, ARCH_TYPE_RAFT), 0);
    ASSERT_EQ(add("ZQ_R2", 2, ARCH_TYPE_RAFT), 0);
    ASSERT_EQ(add("ZQ_N1", 11, ARCH_TYPE_LEARNER), 0);
    ASSERT_EQ(add("ZQ_N2", 12, ARCH_TYPE_LEARNER), 0);
    g_arch_cfg_sys.raft_learner = 1;
    const char names[][ARCH_CFG_NAME_MAX] = {"zq_a", "zq_n1", "ZQ_NONE"};
    std::vector<char> text(ARCH_CFG_TEXT_SIZE, 'x');
    uint16_t n = 9, ids[4] = {};
    // One unknown name: nothing changes.
    EXPECT_EQ(arch_cfg_change_learner_to_raft(3, names, text.data(), &n, ids), -953);
    // The 9 was put there to show that a refusal resets the count. ZQ_NONE stands last in the
    // names, so they must be looked up before the first promotion; otherwise zq_n1 would already
    // be RAFT.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(arch_cfg_check_self_is_learner(), 1u);
    EXPECT_EQ(types(), "/l1:LOCAL;ZQ_R1:RAFT;ZQ_R2:RAFT;ZQ_N1:LEARNER;ZQ_N2:LEARNER;");
    EXPECT_EQ(arch_cfg_change_learner_to_raft(2, names, text.data(), &n, ids), 0);
    EXPECT_EQ(arch_cfg_check_self_is_learner(), 0u);
    // Two names were given, but this instance's promotion just clears its learner flag. Only the
    // id of the list member is reported.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ids[0], 11);
    EXPECT_EQ(types(), "/l1:LOCAL;ZQ_R1:RAFT;ZQ_R2:RAFT;ZQ_N1:RAFT;ZQ_N2:LEARNER;");
    EXPECT_NE(std::string(text.data()).find("\tARCH_TYPE            = RAFT        \n"
                                            "\tARCH_DEST            = ZQ_N1        \n"),
              std::string::npos);
    // Written by the host when it chooses.
    ASSERT_EQ(arch_cfg_sys_write_by_rec(text.data(), 1), 0);
    EXPECT_EQ(file(), text.data());

    // The new voting list names this instance too.
    const char members[][ARCH_CFG_NAME_MAX] = {"ZQ_A", "zq_r1", "ZQ_N1"};
    // RAFT members missing from the names are dropped, here ZQ_R2, while the learner ZQ_N2 stays.
    // This call recounts: ZQ_R1 and ZQ_N1 make 2, without this instance.
    ASSERT_EQ(arch_cfg_change_to_new(3, members, text.data()), 0);
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 2u);
    EXPECT_EQ(types(), "/l1:LOCAL;ZQ_R1:RAFT;ZQ_N1:RAFT;ZQ_N2:LEARNER;");
    EXPECT_EQ(std::string(text.data()).find("ZQ_R2"), std::string::npos);

    ASSERT_EQ(arch_cfg_delete_learner("zq_n2", 0, text.data()), 0);
    ASSERT_EQ(arch_cfg_delete_raft("ZQ_N2"), 0);
    ASSERT_EQ(arch_cfg_delete_raft("zq_r1"), 0);
    EXPECT_EQ(types(), "/l1:LOCAL;ZQ_N1:RAFT;");
    EXPECT_EQ(std::string(text.data()).find("ZQ_N2"), std::string::npos);

    // Removes the remaining members and resets this instance's Raft settings. The file held
    // ARCHIVE_ZQ sections since the write above, so their absence below shows that this call
    // writes it again.
    arch_delete_raft_info();
    EXPECT_EQ(types(), "/l1:LOCAL;");
    EXPECT_EQ(g_arch_cfg_sys.raft_self_id, 65535u);
    EXPECT_STREQ(g_arch_cfg_sys.xmal_ip, "");
    EXPECT_EQ(file().find("[ARCHIVE_ZQ"), std::string::npos);
    EXPECT_EQ(file().find("XMAL_IP"), std::string::npos);
}

TEST_F(ArchRaftTest, MemberAndTypeChecks)
{
    ASSERT_EQ(add("ZQ_R1", 1, ARCH_TYPE_RAFT, 3), 0);
    ASSERT_EQ(add("ZQ_N1", 11, ARCH_TYPE_LEARNER), 0);
    // ARCH_TYPE_NONE accepts a member of either Raft type, yet still refuses the LOCAL folder with
    // -3875. This instance is judged by its learner flag, as it has no record. The name of 129
    // characters has a code apart from the unknown name's -953.
    const struct {
        std::string name;
        uint16_t type;
        int32_t code;
    } cases[] = {
        {"zq_a", ARCH_TYPE_LEARNER, -3874}, {"ZQ_A", ARCH_TYPE_RAFT, 0},       {"zq_r1", ARCH_TYPE_LEARNER, -3873},
        {"zq_n1", ARCH_TYPE_RAFT, -3874},   {"zq_n1", ARCH_TYPE_LEARNER, 0},   {"zq_n1", ARCH_TYPE_NONE, 0},
        {"/l1", ARCH_TYPE_NONE, -3875},     {"ZQ_Q", ARCH_TYPE_RAFT, -953},    {std::string(129, 'q'), 0, -3872},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arch_cfg_check_raft_dest_validate(c.name.c_str(), c.type), c.code) << c.name << " " << c.type;
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("zq_a"), 0);
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("zq_n1"), 11);
    EXPECT_EQ(arch_cfg_find_dest_id_by_name("/l1"), 65535);

    // Addresses: this instance's, a member's, an unknown name's.
    EXPECT_EQ(arch_cfg_update_raft_info("ZQ_A", "10.9.9.9", 7100), 0);
    EXPECT_STREQ(g_arch_cfg_sys.xmal_ip, "10.9.9.9");
    EXPECT_EQ(g_arch_cfg_sys.xmal_port, 7100);
    EXPECT_EQ(arch_cfg_update_raft_info("zq_n1", "10.8.8.8", 7200), 0);
    const arch_cfg* n1 = g_arch_cfg_sys.last;
    EXPECT_STREQ(n1->dest_ip, "10.8.8.8");
    EXPECT_EQ(n1->dest_port, 7200);
    EXPECT_EQ(arch_cfg_update_raft_info("ZQ_NONE", "10.7.7.7", 1), 0);

    // Data centers: this instance (id 0, center 1) and the RAFT member with
    // its commit flag; the learner never.
    uint16_t centers[32];
    // The array is indexed by member id, and 99 marks the places the call leaves untouched.
    for (auto& c : centers)
        c = 99;
    arch_cfg_get_raft_center_arr(centers);
    EXPECT_EQ(centers[0], 1);
    EXPECT_EQ(centers[1], 3);
    EXPECT_EQ(centers[11], 99);
    EXPECT_EQ(arch_cfg_get_self_center_id(), 1);

    const std::string before = file();
    // No member belongs to center 7, so the call fails before the file is written. Center 3 is
    // that of ZQ_R1, the record after the LOCAL folder.
    EXPECT_EQ(arch_cfg_update_raft_center_commit(&env_, 7, 0), -3936);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(arch_cfg_update_raft_center_commit(&env_, 3, 0), 0);
    EXPECT_EQ(g_arch_cfg_sys.first->next->center_commit, 0u);
    EXPECT_NE(file().find("\tARCH_CENTER_COMMIT   = 0        \n"), std::string::npos);
    EXPECT_EQ(arch_cfg_update_raft_center_info(&env_, "zq_n1", 4, 0xFFFFFFFFu, 1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(n1->center_id, 4);
    EXPECT_EQ(n1->district_id, 0xFFFFFFFFu);
    EXPECT_EQ(arch_cfg_update_raft_center_info(&env_, "ZQ_NONE", 4, 0, 1, 0), -968);
    // 65535 and 0xFFFFFFFF leave a setting as it is: the center stays 1 and the district alone
    // changes to 2.
    EXPECT_EQ(arch_cfg_update_raft_center_info(&env_, "zq_a", 65535, 2, 0xFFFFFFFFu, 0xFFFFFFFFu), 0);
    EXPECT_EQ(g_arch_cfg_sys.self_center_id, 1);
    EXPECT_EQ(g_arch_cfg_sys.self_district_id, 2u);
}

TEST_F(ArchRaftTest, RaftSettingsAreCheckedAndResetOnARefusal)
{
    // The folder lies under the data folder here because the update below runs checks, which the
    // plain /l1 of the other tests does not have to face.
    ASSERT_EQ(load(std::string(kRaftSettings) + arch_section("L1", "LOCAL", "@DIR@/l1") +
                   arch_section("R1", "RAFT", "zq_r", "ARCH_DEST_IP = 10.0.1.1\nARCH_DEST_PORT = 7000\n"
                                                      "ARCH_DEST_ID = 1\n")),
              0)
        << out_;
    EXPECT_EQ(arch_cfg_sys_update_raft_info(&env_, 6, 12, 3, "10.0.0.2", 7001, 0, 2), 0);
    EXPECT_EQ(g_arch_cfg_sys.raft_vote_interval, 12u);
    EXPECT_STREQ(g_arch_cfg_sys.xmal_ip, "10.0.0.2");
    testing::internal::CaptureStderr();
    // A heartbeat of 6 needs a vote interval of at least 12, so 10 is refused. The settings
    // accepted just before are not kept: they fall back to 0, 65535 and an empty address.
    EXPECT_EQ(arch_cfg_sys_update_raft_info(&env_, 6, 10, 3, "10.0.0.2", 7001, 0, 2), -803);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_arch_cfg_sys.raft_vote_interval, 0u);
    EXPECT_EQ(g_arch_cfg_sys.raft_hb_interval, 0u);
    EXPECT_EQ(g_arch_cfg_sys.raft_self_id, 65535u);
    EXPECT_EQ(g_arch_cfg_sys.self_center_id, 65535);
    EXPECT_STREQ(g_arch_cfg_sys.xmal_ip, "");
    // The setter takes 20 although the heartbeat interval is 0 after the reset.
    arch_cfg_sys_set_raft_vote_interval(20);
    EXPECT_EQ(g_arch_cfg_sys.raft_vote_interval, 20u);
}

}  // namespace
}  // namespace ziz_test
