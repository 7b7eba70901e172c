/* The checks of a read archive configuration: typed zq.ini values, MAL
   sites, timers and archive files accepted with their written-back
   defaults, one table of refusals with their codes, the folder probe and
   the free-space test through the system-call seam. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/ini_para_no.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/timer_cfg.h"
#include "log_capture.h"
#include "arch_fixture.h"

namespace ziz_test {
namespace {

// These tests feed archive configuration texts through the whole start-up reading and compare the
// returned code, the captured stderr in out_, the log, and the global record g_arch_cfg_sys that
// the reading fills. An accepted text is judged by the values left in that record, a refused one
// by its code and by the record being empty. The record and the live parameters are shared state,
// so a test that changes a parameter sets it to 0 at its end. System calls are replaced through a
// ScopedSeam in a block of its own, so that the calls after the block run for real.
TEST_F(ArchValidTest, TheTypedFilesPassAndUnsetDefaultsAreWrittenBack)
{
    // The capture has to exist before init, because the lines counted below are logged while the
    // file is being checked.
    LogCapture log;
    ASSERT_EQ(init(fixture_text("zqarch_checked.ini")), 0) << out_;
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 4);
    EXPECT_EQ(g_arch_cfg_sys.loaded, 1u);
    // REALTIME: wait apply and failover 0; the file-wide default 0 too.
    const arch_cfg* rt = named("ARCHIVE_REALTIME1");
    // ASSERT, not EXPECT: the lines below read through the pointer, so the test has to stop here
    // if the section was not found.
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->wait_apply, 0u);
    EXPECT_EQ(rt->failover, 0u);
    EXPECT_EQ(g_arch_cfg_sys.wait_apply, 0u);
    // The folders were made, and the probe file is gone again.
    for (const char* sub : {"/local", "/in_e"}) {
        const std::string folder = arch_.path() + sub;
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    }
    // The first LOCAL's hang flag 0 is worth a line; ZQ_F is named by none.
    EXPECT_EQ(log.lines_with("The first local archive [ARCHIVE_LOCAL1]'s ARCH_HANG_FLAG 0 is not 1").size(), 1u);
    // One line for ZQ_F and none for ZQ_B: the warning is for a MAL site that no destination
    // names, so an instance in use must stay out of the log.
    EXPECT_EQ(log.lines_with("Instance(ZQ_F) not configured in local zqarch.ini").size(), 1u);
    EXPECT_TRUE(log.lines_with("Instance(ZQ_B)").empty());

    // TIMELY without any wait apply gets 1, in the destination and file-wide;
    // a file-wide setting is what an unset destination takes.
    const std::string local = "[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = @DIR@/l1\n";
    // Each further init in this test replaces the record, so named has to be asked again after it.
    // Here neither the file nor T1 sets a wait apply, and both end at 1.
    ASSERT_EQ(init(local + "[T1]\nARCH_TYPE = TIMELY\nARCH_DEST = zq_c\n"), 0) << out_;
    EXPECT_EQ(named("T1")->wait_apply, 1u);
    EXPECT_EQ(named("T1")->failover, 0u);
    EXPECT_EQ(g_arch_cfg_sys.wait_apply, 1u);
    // A file-wide 0 that was typed must not be treated as unset: T1 takes the 0 here, where the
    // text without that line gave it 1.
    ASSERT_EQ(init("ARCH_WAIT_APPLY = 0\n" + local + "[T1]\nARCH_TYPE = TIMELY\nARCH_DEST = zq_c\n"), 0) << out_;
    EXPECT_EQ(named("T1")->wait_apply, 0u);
    // The reverse check for REALTIME, whose own default is 0: the 1 can only have come from the
    // file-wide line.
    ASSERT_EQ(init("ARCH_WAIT_APPLY = 1\n" + local + "[R1]\nARCH_TYPE = REALTIME\nARCH_DEST = zq_b\n"), 0) << out_;
    EXPECT_EQ(named("R1")->wait_apply, 1u);

    // Without the timer look-up an unknown timer passes.
    EXPECT_EQ(init(local + "[A1]\nARCH_TYPE = ASYNC\nARCH_DEST = zq_d\nARCH_TIMER_NAME = none\n", 0), 0) << out_;
}

// Each row is one complete zqarch.ini with the code that init must return for it. Most rows break
// a single rule and keep the rest of the text acceptable, so that the code points at that rule;
// rows with code 0 mark the accepted side of a limit.
TEST_F(ArchValidTest, RefusalsWithTheirCodes)
{
    // Put in front of most rows, because kinds such as SYNC, REALTIME, SUBSCRIBE and LEARNER are
    // refused with -811 when there is no LOCAL, which would hide the rule a row is about.
    const std::string local = arch_section("L1", "LOCAL", "@DIR@/l1");
    // RAFT_VOTE_INTERVAL is left out on purpose: the rows about it add their own value, and one
    // row shows that its absence is refused.
    const std::string raft_settings =
        "XMAL_IP = 10.0.0.1\nXMAL_PORT = 7000\nXMAL_HB_INTERVAL = 3\nRAFT_HB_INTERVAL = 6\nRAFT_SELF_ID = 0\n";
    const std::string member = "ARCH_DEST_IP = 10.0.0.9\nARCH_DEST_PORT = 7000\n";
    // Id 1 keeps clear of RAFT_SELF_ID 0. The row with two members of one id adds a second section
    // that also has id 1.
    const std::string raft = arch_section("R1", "RAFT", "zq_r", member + "ARCH_DEST_ID = 1\n");
    // Timer and mode are both given, since a subscriber with its mode unset is refused with -803
    // in a row of its own.
    const std::string subscribe =
        arch_section("S1", "SUBSCRIBE", "SYSDBA/pw@localhost", "ARCH_TIMER_NAME = week1\nARCH_SUBSCRIBE_MODE = 1\n");
    std::string nine_local, four_remote, ten_learners;
    for (int i = 1; i <= 9; i++)
        nine_local += arch_section("L" + std::to_string(i), "LOCAL", "@DIR@/l" + std::to_string(i));
    // The section names double as cutting marks. Taking the text up to [RE_zq_c] leaves just the
    // zq_b section, and the piece from [RE_zq_c] to [RE_zq_d] is the zq_c one. If a mark were
    // renamed, find would return npos and the first kind of cut would keep all four sections,
    // giving the code for too many REMOTE instead.
    for (const char* inst : {"zq_b", "zq_c", "zq_d", "zq_e"})
        four_remote += arch_section(std::string("RE_") + inst, "REMOTE", inst,
                                    std::string("ARCH_INCOMING_PATH = @DIR@/in_") + inst + "\n");
    for (int i = 0; i < 10; i++)
        ten_learners += arch_section("N" + std::to_string(i), "LEARNER", "zq_n" + std::to_string(i), member);
    // With @DIR@ replaced, the folder has 251 characters: the path, a slash and 250 minus the
    // path's length in letters. That is under 256 by itself, but not once a sample file name is
    // added. The accepted row cuts 30 letters and has 221. The path may not be longer than 250, or
    // the unsigned subtraction wraps.
    const std::string long_folder = "@DIR@/" + std::string(250 - arch_.path().size(), 'f');

    const struct {
        const char* what;
        std::string text;
        int32_t code;
        // Rows that leave this out run with 0. The two MPP rows set 1, and their texts would
        // otherwise hold permitted kinds.
        uint32_t mpp = 0;
    } cases[] = {
        {"nine LOCAL", nine_local, -812},
        {"four REMOTE", local + four_remote, -847},
        {"nine SYNC", local + [] {
             // Built by a lambda called on the spot, giving S0 to S8, so that the row stays one
             // expression inside the table.
             std::string t;
             for (int i = 0; i < 9; i++)
                 t += arch_section("S" + std::to_string(i), "SYNC", "zq_s" + std::to_string(i));
             return t;
         }(), -977},
        {"SYNC with RAFT", raft_settings + local + arch_section("S1", "SYNC", "zq_b") + raft, -855},
        {"SUBSCRIBE with ASYNC", local + subscribe + arch_section("A1", "ASYNC", "zq_d", "ARCH_TIMER_NAME = week1\n"),
         -856},
        {"two SUBSCRIBE", local + subscribe + arch_section("S2", "SUBSCRIBE", "SYSDBA/pw@localhost"), -858},
        {"SYNC without LOCAL", arch_section("S1", "SYNC", "zq_b"), -811},
        {"REALTIME without LOCAL", arch_section("R1", "REALTIME", "zq_b"), -811},
        {"SUBSCRIBE without LOCAL", subscribe, -811},
        {"LEARNER without LOCAL", arch_section("N1", "LEARNER", "zq_n", member), -811},
        {"REALTIME with TIMELY", local + arch_section("R1", "REALTIME", "zq_b") + arch_section("T1", "TIMELY", "zq_c"),
         -846},
        {"RAFT with REALTIME", raft_settings + local + raft + arch_section("R2", "REALTIME", "zq_b"), -803},
        {"RAFT with TIMELY", raft_settings + local + raft + arch_section("T1", "TIMELY", "zq_c"), -803},
        {"RAFT with REMOTE", raft_settings + local + raft + four_remote.substr(0, four_remote.find("[RE_zq_c]")),
         -803},
        {"ten LEARNER", local + ten_learners, -853},
        {"TIMELY under MPP", local + arch_section("T1", "TIMELY", "zq_c"), -848, 1},
        {"REMOTE under MPP", local + four_remote.substr(0, four_remote.find("[RE_zq_c]")), -848, 1},
        {"send policy 1 with REMOTE",
         "ARCH_SEND_POLICY = 1\n" + local + four_remote.substr(0, four_remote.find("[RE_zq_c]")), -803},
        {"send policy 1 with TIMELY", "ARCH_SEND_POLICY = 1\n" + local + arch_section("T1", "TIMELY", "zq_c"), -803},
        // Raft: a member needs an id; the vote interval is 0 or twice the heartbeat.
        {"RAFT without a member id", raft_settings + "RAFT_VOTE_INTERVAL = 12\n" + local +
                                         arch_section("R1", "RAFT", "zq_r", member), -803},
        {"RAFT vote 10 beside heartbeat 6", raft_settings + "RAFT_VOTE_INTERVAL = 10\n" + local + raft, -803},
        {"RAFT vote 12 beside heartbeat 6", raft_settings + "RAFT_VOTE_INTERVAL = 12\n" + local + raft, 0},
        {"RAFT vote 0", raft_settings + "RAFT_VOTE_INTERVAL = 0\n" + local + raft, 0},
        {"RAFT without a vote interval", raft_settings + local + raft, -803},
        {"RAFT without XMAL_IP", "XMAL_PORT = 7000\nXMAL_HB_INTERVAL = 3\nRAFT_HB_INTERVAL = 6\nRAFT_SELF_ID = 0\n"
                                 "RAFT_VOTE_INTERVAL = 0\n" + local + raft, -803},
        {"member id of this instance", raft_settings + "RAFT_VOTE_INTERVAL = 0\n" + local +
                                           arch_section("R1", "RAFT", "zq_r", member + "ARCH_DEST_ID = 0\n"), -803},
        {"member at this instance's address", raft_settings + "RAFT_VOTE_INTERVAL = 0\n" + local +
             arch_section("R1", "RAFT", "zq_r", "ARCH_DEST_IP = 10.0.0.1\nARCH_DEST_PORT = 7000\nARCH_DEST_ID = 1\n"),
         -803},
        {"two members of one id", raft_settings + "RAFT_VOTE_INTERVAL = 0\n" + local + raft +
             arch_section("R2", "RAFT", "zq_q", "ARCH_DEST_IP = 10.0.0.8\nARCH_DEST_PORT = 7000\nARCH_DEST_ID = 1\n"),
         -803},
        {"LEARNER without id or center", local + arch_section("N1", "LEARNER", "zq_n", member), 0},
        {"LEARNER with a center and no id",
         local + arch_section("N1", "LEARNER", "zq_n", member + "ARCH_CENTER_ID = 2\n"), -803},
        // One destination by itself.
        {"unknown timer", local + arch_section("A1", "ASYNC", "zq_d", "ARCH_TIMER_NAME = none\n"), -823},
        {"ASYNC without a timer", local + arch_section("A1", "ASYNC", "zq_d"), -803},
        {"unknown instance", local + arch_section("R1", "REALTIME", "zq_x"), -808},
        {"REMOTE of an unknown instance", local + arch_section("RE", "REMOTE", "zq_x",
                                                                "ARCH_INCOMING_PATH = @DIR@/in_x\n"), -808},
        {"REMOTE without a folder", local + arch_section("RE", "REMOTE", "zq_b"), -808},
        {"TIMELY to a site without an instance address", local + arch_section("T1", "TIMELY", "zq_b"), -9501},
        {"two-instance REALTIME waiting for apply",
         local + arch_section("R1", "REALTIME", "zq_b/zq_c", "WAIT_APPLY = 1\n"), -803},
        {"REALTIME waiting for apply beside REMOTE",
         local + arch_section("R1", "REALTIME", "zq_b", "WAIT_APPLY = 1\n") +
             four_remote.substr(four_remote.find("[RE_zq_c]"), four_remote.find("[RE_zq_d]") - four_remote.find("[RE_zq_c]")),
         -803},
        {"send delay on LOCAL", arch_section("L1", "LOCAL", "@DIR@/l1", "ARCH_SEND_DELAY = 5\n"), -808},
        {"failover on SYNC", local + arch_section("S1", "SYNC", "zq_b", "ARCH_FAILOVER = 1\n"), -802},
        {"standby apply on LOCAL", arch_section("L1", "LOCAL", "@DIR@/l1", "ARCH_STANDBY_APPLY = 1\n"), -803},
        {"SUBSCRIBE mode unset", local + arch_section("S1", "SUBSCRIBE", "SYSDBA/pw@localhost",
                                                        "ARCH_TIMER_NAME = week1\n"), -803},
        {"a sample name over 256", arch_section("L1", "LOCAL", long_folder), -808},
        {"a shorter folder", arch_section("L1", "LOCAL", long_folder.substr(0, long_folder.size() - 30)), 0},
        // The largest archive file the range allows (2049 the reader refuses).
        {"file size 2048", arch_section("L1", "LOCAL", "@DIR@/l1", "ARCH_FILE_SIZE = 2048\n"), 0},
    };
    for (const auto& c : cases) {
        // Set before init for each row, so that a 1 from an MPP row does not carry over into the
        // next one.
        set_live(INI_PARA_MPP_INI, c.mpp);
        EXPECT_EQ(init(c.text), c.code) << c.what << "\n" << out_;
        if (c.code < 0) {
            // The code is printed with its sign, as in "code=-812", and the line break in the
            // pattern stops a longer number from matching.
            EXPECT_NE(out_.find("Validate zqarch.ini error, code=" + std::to_string(c.code) + "\n"), std::string::npos)
                << c.what;
            // The start-up leaves nothing of a refused file behind.
            EXPECT_EQ(g_arch_cfg_sys.first, nullptr) << c.what;
            EXPECT_EQ(g_arch_cfg_sys.loaded, 0u) << c.what;
        }
    }
    // Leaves the parameter at 0 whichever row stands last in the table.
    set_live(INI_PARA_MPP_INI, 0);
}

TEST_F(ArchValidTest, FoldersInTheTemporaryFolderOrOnAFullDevice)
{
    const std::string local = arch_section("L1", "LOCAL", "@DIR@/scratch/l1");
    {
        // The fixture's stand-in for the system's temporary folder.
        EXPECT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/os_tmp/l1")), -808);
        EXPECT_NE(out_.find("arch_cfg_check_local_path_validate is tmp directory[" + arch_.tmp() + "/l1]\n"),
                  std::string::npos)
            << out_;
        // The refusal has to come before the folder is made, so nothing may be left in the
        // temporary folder.
        EXPECT_FALSE(std::filesystem::exists(arch_.tmp() + "/l1"));
    }
    {
        ScopedSeam seam;
        seam.replace<&ziz_sys_table::statvfs>([](const char*, struct statvfs* st) {
            *st = {};
            // Both size fields, and below both free counts, get the same value, so the result does
            // not depend on which of them the check reads.
            st->f_bsize = st->f_frsize = 4096;
            // 1000 blocks with 10 free is 4,096,000 bytes in all and 40,960 free, one percent of
            // the device.
            st->f_blocks = 1000;
            st->f_bavail = st->f_bfree = 10;
            return 0;
        });
        EXPECT_EQ(init(local), -523);
        EXPECT_NE(out_.find("ARCH_DEST[" + arch_.path() + "/scratch/l1] will be out of space.\n"), std::string::npos)
            << out_;
    }
    // The same text passes once the seam is gone, so the refusal above came from the reported
    // space and not from the folder.
    EXPECT_EQ(init(local), 0) << out_;
}

TEST_F(ArchValidTest, TheProbeFileOfAFolder)
{
    const std::string folder = arch_.path() + "/probe";
    {
        // Made with room (4,096 bytes asked; the file layer grows by whole
        // pages), named after the process and the tick, then deleted.
        ScopedSeam seam;
        std::string seen;
        // Stays -1 if unlink is not called or the file is already gone by then, and the size check
        // below then fails.
        long size = -1;
        // The deletion is the last moment at which the probe file can be measured, so the path and
        // size are taken there. The real unlink still runs, or the file would be left in the
        // folder.
        seam.replace<&ziz_sys_table::unlink>([&](const char* path) {
            seen = path;
            struct stat st {};
            if (stat(path, &st) == 0)
                size = static_cast<long>(st.st_size);
            return seam.real<&ziz_sys_table::unlink>()(path);
        });
        // This function answers 1 for a usable folder and 0 for a refused one, the other way round
        // from init, where 0 is success.
        EXPECT_EQ(arch_cfg_local_dest_check(&env_, folder.c_str(), 1), 1);
        char prefix[64];
        // The process id is in hexadecimal: 4660 gives "/.ARCHIVE_1234_".
        snprintf(prefix, sizeof prefix, "/.ARCHIVE_%x_", static_cast<unsigned>(getpid()));
        // rfind with position 0 can match only at the start, so this tests for a prefix. It has to
        // be an ASSERT, since substr below throws when seen is shorter than the prefix.
        ASSERT_EQ(seen.rfind(folder + prefix, 0), 0u) << seen;
        const std::string tick = seen.substr(folder.size() + strlen(prefix));
        EXPECT_EQ(tick.substr(tick.size() - 4), ".DAT");
        // The first character that is neither digit nor minus must be the dot of the ending. In
        // "-123.DAT" that is index 4, which is 8 - 4.
        EXPECT_EQ(tick.find_first_not_of("-0123456789"), tick.size() - 4) << tick;
        EXPECT_GE(size, 4096);
        EXPECT_FALSE(std::filesystem::exists(seen));
    }
    {
        // 31 tries with a pause between each two, then the folder is refused.
        ScopedSeam seam;
        seam.fail<&ziz_sys_table::open>(EACCES);
        // The replaced pause returns at once, so the tries cost no waiting time while the pauses
        // are still counted.
        seam.replace<&ziz_sys_table::nanosleep>([](const struct timespec*, struct timespec*) { return 0; });
        EXPECT_EQ(arch_cfg_local_dest_check(&env_, folder.c_str(), 1), 0);
        EXPECT_EQ(seam.calls<&ziz_sys_table::open>(), 31);
        EXPECT_EQ(seam.calls<&ziz_sys_table::nanosleep>(), 30);
    }
    EXPECT_EQ(arch_cfg_local_dest_check(&env_, "", 1), 0);
    EXPECT_EQ(arch_cfg_local_dest_check(&env_, nullptr, 1), 0);
    EXPECT_EQ(arch_cfg_check_local_path_validate(("/" + std::string(256, 'p')).c_str(), 1), 0);
}

TEST_F(ArchValidTest, InstancesThroughTheNetworkServiceConfiguration)
{
    // Not read: the check says so rather than passing.
    const std::string text = arch_section("L1", "LOCAL", "@DIR@/l1") + arch_section("S1", "SYNC", "zq_b");
    set_live(INI_PARA_NETSVR_SHM_KEY, 1);
    // The file is written once and read by both calls below. They go to
    // arch_cfg_sys_init_with_check directly because they differ in its fourth argument, the mode.
    dir_.write("zqarch.ini", with_dir(text));
    // GoogleTest allows one stderr capture at a time, so each one has to be fetched before the
    // next begins.
    testing::internal::CaptureStderr();
    EXPECT_EQ(arch_cfg_sys_init_with_check(&env_, nullptr, 1, 2, 1, 1), -11211);
    out_ = testing::internal::GetCapturedStderr();
    EXPECT_NE(out_.find("Netsvr cfg sys not inited\n"), std::string::npos);
    // Mode 1 leaves the checks out under the network-service configuration.
    EXPECT_EQ(arch_cfg_sys_init_with_check(&env_, nullptr, 1, 1, 1, 1), 0);
    // Leaving out the checks does not shorten the reading: both sections are in the record.
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 2);
    set_live(INI_PARA_NETSVR_SHM_KEY, 0);
}

TEST_F(ArchValidTest, ASecondReadingThatFailsItsChecksEmptiesTheRecord)
{
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1")), 0) << out_;
    // R1 also has no LOCAL beside it, yet the code expected below is -808 and not -811: the
    // unknown instance is reported ahead of the missing LOCAL.
    dir_.write("zqarch.ini", with_dir(arch_section("R1", "REALTIME", "zq_x")));
    testing::internal::CaptureStderr();
    EXPECT_EQ(arch_cfg_sys_init_with_check(&env_, nullptr, 1, 1, 1, 0), -808);
    out_ = testing::internal::GetCapturedStderr();
    // The record does not fall back to the L1 of the first reading, which would have left a count
    // of 1.
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 0);
    EXPECT_EQ(g_arch_cfg_sys.loaded, 0u);
    // The lock is still there for the next reading.
    dir_.write("zqarch.ini", with_dir(arch_section("L1", "LOCAL", "@DIR@/l1")));
    testing::internal::CaptureStderr();
    EXPECT_EQ(arch_cfg_sys_init_with_check(&env_, nullptr, 1, 1, 1, 0), 0);
    out_ = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 1);
}

}  // namespace
}  // namespace ziz_test
