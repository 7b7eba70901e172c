/* zqarch.ini written back: the typed golden text of every kind of
   destination, write-read-write keeping the bytes, the online adds and
   drops with their refusals and the file after each, a failed rewrite
   undoing the change, the check of a modification, and the backups. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "arch_fixture.h"
#include "log_capture.h"
#include "os/os_memory.h"

namespace ziz_test {
namespace {

// Each test fills the global list g_arch_cfg_sys from a text, with load for a reading that does
// not apply the limits on destinations or with init for the full start-up checks, and then
// compares what the writer makes of it byte for byte. Online adds and drops change that list first
// and rewrite zqarch.ini from it, so names() shows the state in memory and file() the state on
// disk, and the two must agree after a success as well as after a refusal. The helper prepared
// builds the record a caller hands to an add, without a section name, since the add chooses that.
class ArchWriteTest : public ArchValidTest {
protected:
    std::string file() const { return read_file(dir_.file("zqarch.ini")); }
    // A destination prepared the way the settings clause leaves it.
    static arch_cfg prepared(uint16_t type, const char* dests, const char* timer = "")
    {
        // Initialised first, so that the type, destinations and timer set afterwards are not lost.
        arch_cfg a;
        arch_init(&a, "");
        a.type = type;
        // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in
        // a function that returns the record.
        EXPECT_EQ(arch_cfg_inst_dests_validate(nullptr, &a, dests), 0) << dests;
        // Passed through "%s" so that a percent sign in a name is plain text, and bounded by the
        // field, so a longer name is cut and still terminated.
        snprintf(a.timer_name, sizeof a.timer_name, "%s", timer);
        return a;
    }
    std::string names() const
    {
        // Joins the section names in list order, each followed by a semicolon, as in "L1;R1;L2;";
        // an empty list gives an empty string. It follows only the next links, so a test that
        // cares about prev and last has to look at them itself.
        std::string n;
        for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next)
            n += std::string(a->name) + ";";
        return n;
    }
};

// The writer puts this before the file-wide lines. arch_cfg_write_global_ini leaves it out, so
// comparisons with that function's text add it by hand.
const char kArchHeader[] = "#Zoquen Database Archive Configuration file\n#this is comments\n\n";

TEST_F(ArchWriteTest, TheGoldenTextAndWriteReadWrite)
{
    ASSERT_EQ(load(fixture_text("zqarch_write.ini")), 0) << out_;
    const std::string golden = fixture_text("zqarch_write.golden");
    // A new file is its owner's alone.
    ASSERT_EQ(unlink(dir_.file("zqarch.ini").c_str()), 0);
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    EXPECT_EQ(file(), golden);
    struct stat st {};
    ASSERT_EQ(stat(dir_.file("zqarch.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Filled with 'x' so that a missing terminator or a text merely appended would show in the
    // comparison.
    std::vector<char> text(ARCH_CFG_TEXT_SIZE, 'x');
    ASSERT_EQ(arch_cfg_sys_write_to_rec(text.data()), 0);
    EXPECT_EQ(std::string(text.data()), golden);

    // Read back, the record writes the same bytes.
    ASSERT_EQ(load(golden), 0) << out_;
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    EXPECT_EQ(file(), golden);
    // The fourth destination's timer name holds a semicolon, which has to survive both the writing
    // and the reading back.
    EXPECT_STREQ(g_arch_cfg_sys.first->next->next->next->timer_name, "wk;1");

    // Emptied, only the header and the file-wide lines stay.
    arch_cfg_sys_reset();
    ASSERT_EQ(arch_cfg_sys_write_to_rec(text.data()), 0);
    // The comparison cuts the golden text at its first section, so [ARCHIVE_LOCAL1] must stay the
    // first one in that file.
    EXPECT_EQ(std::string(text.data()), golden.substr(0, golden.find("[ARCHIVE_LOCAL1]")));

    // The parts one by one, appended to a caller's text.
    std::vector<char> part(ARCH_CFG_TEXT_SIZE, '\0');
    // Working space for a single line, owned by the caller; the result itself is added to part,
    // which therefore has to start as an empty string.
    char line[512];
    arch_cfg_write_global_ini(part.data(), line);
    EXPECT_EQ(kArchHeader + std::string(part.data()), golden.substr(0, golden.find("[ARCHIVE_LOCAL1]")));
}

TEST_F(ArchWriteTest, ATextOverItsBufferIsRefusedWhole)
{
    // About 200 bytes a section: 900 of them pass 160,000 bytes.
    std::string many;
    for (int i = 0; i < 900; i++)
        many += arch_section("ARCHIVE_LOCAL" + std::to_string(i), "LOCAL", "/folder_" + std::to_string(i));
    // load takes all 900 LOCAL sections, although the start-up checks refuse a ninth. That makes
    // it possible to build a list too long for the text buffer.
    ASSERT_EQ(load(many), 0) << out_;
    // A short marker on disk: if the refused write had opened or emptied the file, the comparison
    // below would notice.
    dir_.write("zqarch.ini", "kept");
    std::vector<char> text(ARCH_CFG_TEXT_SIZE, 'x');
    EXPECT_EQ(arch_cfg_sys_write_to_rec(text.data()), -523);
    // The 'x' filling is gone and the text is empty, so a caller that ignores the code does not
    // get a cut-off configuration.
    EXPECT_STREQ(text.data(), "");
    EXPECT_EQ(arch_cfg_sys_write_to_file(), -523);
    EXPECT_EQ(file(), "kept");
    // The parts appended to a caller's text leave out what does not fit.
    std::vector<char> part(ARCH_CFG_TEXT_SIZE, '\0');
    // The sections are added as one block: since together they do not fit, none of them appears,
    // not even the first few that would.
    arch_cfg_write_all_local_ini(part.data(), nullptr);
    EXPECT_STREQ(part.data(), "");
    // A single section does fit. Its text begins with the type line, without the section name in
    // brackets; that beginning is 24 characters: a tab, the name padded to 21, and "= ".
    arch_cfg_write_local_ini(part.data(), nullptr, g_arch_cfg_sys.first);
    EXPECT_EQ(std::string(part.data()).substr(0, 24), "\tARCH_TYPE            = ");
}

// Whether a 0 is written depends on the setting: ARCH_SEND_POLICY, RAFT_LEARNER and XMAL_PORT are
// left out at 0, while ARCH_LOCAL_SHARE and RAFT_VOTE_INTERVAL are written, because there a typed
// 0 differs from no line at all.
TEST_F(ArchWriteTest, FileWideSettingsOnlyWhenSet)
{
    const struct {
        const char* read;
        // The expected text after the header. The blanks before each line break are part of the
        // format and are compared too.
        const char* written;
    } cases[] = {
        {"", ""},
        {"ARCH_SEND_POLICY = 0\nRAFT_LEARNER = 0\n", ""},
        {"ARCH_SEND_POLICY = 1\n", "\tARCH_SEND_POLICY     = 1        \n\n"},
        {"RAFT_LEARNER = 1\n", "\tRAFT_LEARNER         = 1        \n\n"},
        {"ARCH_LOCAL_SHARE = 0\n", "\tARCH_LOCAL_SHARE     = 0        \n\n"},
        {"RAFT_VOTE_INTERVAL = 0\nXMAL_PORT = 0\n", "\tRAFT_VOTE_INTERVAL   = 0        \n\n"},
        {"XMAL_IP = 10.0.0.1\nRAFT_SELF_ID = 3\nRAFT_PKG_INTERVAL = 60\n",
         "\tXMAL_IP              = 10.0.0.1        \n\n\tRAFT_SELF_ID         = 3        \n\n"
         "\tRAFT_PKG_INTERVAL    = 60        \n\n"},
        {"ARCH_RESERVE_TIME = 2147483647\nARCH_ASM_MIRROR = 2\n",
         "\tARCH_RESERVE_TIME    = 2147483647        \n\n\tARCH_ASM_MIRROR      = 2        \n\n"},
    };
    for (const auto& c : cases) {
        // Each load has to clear the settings of the row before; otherwise ARCH_SEND_POLICY = 1
        // would still be written in the RAFT_LEARNER row.
        ASSERT_EQ(load(c.read), 0) << c.read << out_;
        ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
        EXPECT_EQ(file(), kArchHeader + std::string(c.written)) << c.read;
    }
}

TEST_F(ArchWriteTest, OnlineAddsAndDropsRewriteTheFile)
{
    // An empty file passes the start-up checks: a LOCAL is required only once another kind of
    // destination is present.
    ASSERT_EQ(init(""), 0) << out_;
    arch_cfg* added = nullptr;
    {
        LogCapture log;
        // The numbers are, in order, space limit, file size, hang flag and flush buffer size, as
        // the lines expected below show. The hang flag 0 is what brings the warning, here as at
        // start-up.
        ASSERT_EQ(arch_cfg_add_local(&env_, with_dir("@DIR@/l1").c_str(), 0, 64, 0, 2, &added), 0);
        EXPECT_EQ(log.lines_with("The first local archive [ARCHIVE_LOCAL1]'s ARCH_HANG_FLAG 0 is not 1").size(), 1u);
    }
    ASSERT_NE(added, nullptr);
    // The out argument points at the entry inside the list, so it is valid only until that
    // destination is dropped.
    EXPECT_EQ(added, g_arch_cfg_sys.first);
    const std::string local1 = "[ARCHIVE_LOCAL1]\n"
                               "\tARCH_TYPE            = LOCAL        \n"
                               "\tARCH_DEST            = " + arch_.path() + "/l1        \n"
                               "\tARCH_FILE_SIZE       = 64        \n"
                               "\tARCH_SPACE_LIMIT     = 0        \n"
                               "\tARCH_FLUSH_BUF_SIZE  = 2        \n"
                               "\tARCH_HANG_FLAG       = 0        \n\n";
    // The file-wide wait apply the start-up checks settled is written too.
    const std::string head = std::string(kArchHeader) + "\tARCH_WAIT_APPLY      = 0        \n\n";
    EXPECT_EQ(file(), head + local1);

    // Named in lower case on purpose; the section expected below has ZQ_B/ZQ_C.
    arch_cfg rt = prepared(ARCH_TYPE_REALTIME, "zq_b/zq_c");
    ASSERT_EQ(arch_cfg_add_march(&env_, &rt, &added), 0);
    // The list holds a copy, so a record on the caller's stack may go away after the add.
    ASSERT_NE(added, &rt);
    EXPECT_STREQ(added->name, "ARCHIVE_REALTIME1");
    EXPECT_STREQ(rt.name, "");  // the caller's record stays its own
    const std::string march = "[ARCHIVE_REALTIME1]\n"
                              "\tARCH_TYPE            = REALTIME        \n"
                              "\tARCH_DEST            = ZQ_B/ZQ_C        \n\n"
                              "\tWAIT_APPLY           = 0        \n"
                              "\tARCH_FAILOVER        = 0        \n\n";
    // Sections are written in list order, and a new destination goes to the end whatever its kind.
    EXPECT_EQ(file(), head + local1 + march);
    // A second LOCAL has a hang flag of 1 here, and the first was not new.
    {
        LogCapture log;
        // 0x10040 is 65,600, or 65,536 + 64, so its low 16 bits give a file size of 64, which is
        // accepted.
        ASSERT_EQ(arch_cfg_add_local(&env_, with_dir("@DIR@/l2").c_str(), 1024, 0x10040, 1, 0, &added), 0);
        EXPECT_TRUE(log.lines_with("ARCH_HANG_FLAG").empty());
        // The file size is taken as 16 bits.
        EXPECT_EQ(added->file_size, 64u);
    }
    // Section names are numbered within each kind: the third destination is ARCHIVE_LOCAL2, not
    // ARCHIVE_LOCAL3.
    EXPECT_EQ(names(), "ARCHIVE_LOCAL1;ARCHIVE_REALTIME1;ARCHIVE_LOCAL2;");

    // The destination was added as "zq_b/zq_c". It is found here with its two instances swapped
    // and in mixed case, so neither order nor case counts.
    ASSERT_EQ(arch_cfg_drop("zq_c/ZQ_B"), 0);
    EXPECT_EQ(names(), "ARCHIVE_LOCAL1;ARCHIVE_LOCAL2;");
    const std::string local2 = "[ARCHIVE_LOCAL2]\n"
                               "\tARCH_TYPE            = LOCAL        \n"
                               "\tARCH_DEST            = " + arch_.path() + "/l2        \n"
                               "\tARCH_FILE_SIZE       = 64        \n"
                               "\tARCH_SPACE_LIMIT     = 1024        \n"
                               "\tARCH_FLUSH_BUF_SIZE  = 0        \n"
                               "\tARCH_HANG_FLAG       = 1        \n\n";
    EXPECT_EQ(file(), head + local1 + local2);
    EXPECT_EQ(arch_cfg_drop("zq_c"), -953);
    // A record that was not linked into the list is refused with the same code as an unknown name,
    // and is not unlinked from anything.
    arch_cfg stranger;
    arch_init(&stranger, "X");
    EXPECT_EQ(arch_cfg_drop_low(&stranger), -953);
}

TEST_F(ArchWriteTest, RefusedAddsLeaveListAndFileAlone)
{
    ASSERT_EQ(init(""), 0) << out_;
    // An address that cannot be real, used only for comparing: it tells an out argument set to
    // null from one left untouched. It must not be read through.
    arch_cfg* added = reinterpret_cast<arch_cfg*>(1);
    arch_cfg rt = prepared(ARCH_TYPE_REALTIME, "zq_b");
    // A writable array rather than a literal, because arch_cfg_add_remote changes the instance
    // name in place.
    char inst[] = "zq_e";
    // Nothing but LOCAL may come first.
    EXPECT_EQ(arch_cfg_add_march(&env_, &rt, &added), -811);
    EXPECT_EQ(added, nullptr);
    EXPECT_EQ(arch_cfg_add_remote(&env_, with_dir("@DIR@/in").c_str(), inst, 0, 64, 0, 0, &added), -811);
    // A file size of 32 is refused with -950, while the adds below pass with 64.
    EXPECT_EQ(arch_cfg_add_local(&env_, with_dir("@DIR@/small").c_str(), 0, 32, 1, 0, &added), -950);
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 0);
    for (int i = 1; i <= 8; i++)
        ASSERT_EQ(arch_cfg_add_local(&env_, with_dir("@DIR@/l" + std::to_string(i)).c_str(), 0, 64, 1, 0, &added), 0);
    // The file with eight LOCAL destinations, the most that are accepted. Each refusal in the
    // table must leave exactly these bytes on disk.
    const std::string eight = file();
    // The adds are kept as functions and run in the loop below, so each meets the same list of
    // eight. They capture by reference, so added and the fixture have to outlive the table.
    const struct {
        const char* what;
        std::function<int32_t()> add;
        int32_t code;
    } cases[] = {
        {"ninth LOCAL", [&] { return arch_cfg_add_local(&env_, with_dir("@DIR@/l9").c_str(), 0, 64, 1, 0, &added); },
         -812},
        {"LOCAL under another case", [&] {
             // Only the case of the last part differs from the existing folder l1, and that still
             // counts as the same destination.
             return arch_cfg_add_local(&env_, with_dir("@DIR@/L1").c_str(), 0, 64, 1, 0, &added);
         }, -806},
        {"REMOTE into a LOCAL folder", [&] {
             char e[] = "zq_e";
             return arch_cfg_add_remote(&env_, with_dir("@DIR@/L2").c_str(), e, 0, 64, 0, 0, &added);
         }, -962},
        {"REMOTE of this instance", [&] {
             char e[] = "zq_a";
             return arch_cfg_add_remote(&env_, with_dir("@DIR@/in").c_str(), e, 0, 64, 0, 0, &added);
         }, -952},
        {"REMOTE of an unknown instance", [&] {
             char e[] = "zq_x";
             return arch_cfg_add_remote(&env_, with_dir("@DIR@/in").c_str(), e, 0, 64, 0, 0, &added);
         }, -808},
        {"SYNC on a standby without REALTIME", [&] {
             // The same call without the standby mode would not need a REALTIME destination; the 2
             // passed below is what asks for one.
             arch_cfg s = prepared(ARCH_TYPE_SYNC, "zq_b");
             return arch_cfg_add_sync(&env_, &s, 2, &added);
         }, -807},
        {"ASYNC on an unknown timer", [&] {
             arch_cfg a = prepared(ARCH_TYPE_ASYNC, "zq_d", "none");
             return arch_cfg_add_timer(&env_, &a, &added);
         }, -823},
        {"TIMELY to a site without an address", [&] {
             arch_cfg t = prepared(ARCH_TYPE_TIMELY, "zq_b");
             return arch_cfg_add_timely(&env_, &t, &added);
         }, -9501},
        {"SUBSCRIBE to a bad port", [&] {
             // The destinations in the record stay empty, because the connection text is handed
             // over as a separate argument.
             arch_cfg s = prepared(ARCH_TYPE_SUBSCRIBE, "", "week1");
             return arch_cfg_add_subscribe(&env_, &s, " SYSDBA/pw@far.example:5 ", &added);
         }, -838},
    };
    for (const auto& c : cases) {
        added = reinterpret_cast<arch_cfg*>(1);
        EXPECT_EQ(c.add(), c.code) << c.what;
        // Memory and disk are both checked, since an add could be refused and still have left its
        // entry in the list or in the file.
        EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 8) << c.what;
        EXPECT_EQ(file(), eight) << c.what;
    }

    // Four REMOTE destinations are one too many; TIMELY beside REALTIME is refused.
    int n = 0;
    // Three REMOTE destinations are the most accepted. The names are in different case to show
    // that all of them end in capitals.
    for (const char* name : {"zq_b", "Zq_c", "zq_D"}) {
        char inst_name[8];
        snprintf(inst_name, sizeof inst_name, "%s", name);
        // Each one gets an incoming folder of its own, in0 to in2, so that no refusal over a
        // shared folder gets in the way.
        ASSERT_EQ(arch_cfg_add_remote(&env_, with_dir("@DIR@/in" + std::to_string(n++)).c_str(), inst_name, 0, 64, 0,
                                      0, &added),
                  0)
            << name;
        // The caller's text is upper-cased in place and stored so.
        EXPECT_EQ(std::string(inst_name).substr(0, 3), "ZQ_");
        EXPECT_STREQ(added->timer_name, inst_name);
    }
    EXPECT_EQ(arch_cfg_add_remote(&env_, with_dir("@DIR@/in9").c_str(), inst, 0, 64, 0, 0, &added), -847);
    // The record refused at the top, when the list was empty, is accepted unchanged now that a
    // LOCAL exists.
    ASSERT_EQ(arch_cfg_add_march(&env_, &rt, &added), 0);
    arch_cfg t = prepared(ARCH_TYPE_TIMELY, "zq_e");
    EXPECT_EQ(arch_cfg_add_timely(&env_, &t, &added), -846);
    arch_cfg s = prepared(ARCH_TYPE_SUBSCRIBE, "", "week1");
    // A subscriber tolerates only LOCAL beside it, and REMOTE and REALTIME destinations are
    // already in the list.
    EXPECT_EQ(arch_cfg_add_subscribe(&env_, &s, "SYSDBA/pw@localhost", &added), -856);
}

TEST_F(ArchWriteTest, ASubscriberBesideTheLocalFolderOnly)
{
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1")), 0) << out_;
    arch_cfg s = prepared(ARCH_TYPE_SUBSCRIBE, "", "week1");
    // Set by hand, since prepared does not fill it and the checks refuse a subscriber whose mode
    // is unset.
    s.subscribe_mode = 1;
    arch_cfg* added = reinterpret_cast<arch_cfg*>(1);
    // Refused: the out argument is left as it was.
    EXPECT_EQ(arch_cfg_add_subscribe(&env_, &s, "", &added), -808);
    // This differs from arch_cfg_add_march, which sets the out argument to null when it refuses.
    EXPECT_EQ(added, reinterpret_cast<arch_cfg*>(1));
    // The blanks and the tab around the connection text are trimmed, as the ARCH_DEST line below
    // shows.
    ASSERT_EQ(arch_cfg_add_subscribe(&env_, &s, "  SYSDBA/pw@localhost\t", &added), 0);
    EXPECT_STREQ(added->name, "ARCHIVE_SUBSCRIBE1");
    const std::string text = file();
    // The trailing blanks are not the same on each line: seven after the mode, one after the
    // threshold, eight after the others. They are typed out because the comparison is exact.
    EXPECT_EQ(text.substr(text.find("[ARCHIVE_SUBSCRIBE1]")), "[ARCHIVE_SUBSCRIBE1]\n"
                                                              "\tARCH_TYPE            = SUBSCRIBE        \n"
                                                              "\tARCH_SUBSCRIBE_MODE  = 1       \n"
                                                              "\tARCH_DEST            = SYSDBA/pw@localhost        \n"
                                                              "\tARCH_TIMER_NAME      = week1        \n"
                                                              "\tARCH_THRESHOLD_PER_SECOND   = 0 \n"
                                                              "\tARCH_SEND_DELAY      = 0        \n\n");
    EXPECT_EQ(arch_cfg_add_subscribe(&env_, &s, "SYSDBA/pw@localhost", &added), -858);
    arch_cfg a = prepared(ARCH_TYPE_ASYNC, "zq_d", "week1");
    // The rule works from both sides: with a subscriber present, ASYNC and REMOTE are refused with
    // the code a subscriber gets when it arrives second.
    EXPECT_EQ(arch_cfg_add_timer(&env_, &a, &added), -856);
    char inst[] = "zq_e";
    EXPECT_EQ(arch_cfg_add_remote(&env_, with_dir("@DIR@/in").c_str(), inst, 0, 64, 0, 0, &added), -856);
}

TEST_F(ArchWriteTest, AFailedRewriteUndoesTheChange)
{
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1") + arch_section("R1", "REALTIME", "zq_b") +
                   arch_section("L2", "LOCAL", "@DIR@/l2")),
              0)
        << out_;
    // Written once before the snapshot, so that before holds the writer's own layout and not the
    // text typed above.
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    const std::string before = file();
    // Each fault makes one step of the rewrite fail through the seam. The seam lives for one
    // round, so faults do not add up and the drop after the loop runs with the real calls.
    for (const RewriteFault& fault : rewrite_faults()) {
        ScopedSeam seam;
        fault(seam);
        arch_cfg* added = reinterpret_cast<arch_cfg*>(1);
        // The add itself is acceptable; the -140 comes from the failed rewrite, after which the
        // new entry has to leave the list again.
        EXPECT_EQ(arch_cfg_add_local(&env_, with_dir("@DIR@/l3").c_str(), 0, 64, 1, 0, &added), -140);
        EXPECT_EQ(added, nullptr);
        arch_cfg a = prepared(ARCH_TYPE_ASYNC, "zq_d", "week1");
        EXPECT_EQ(arch_cfg_add_timer(&env_, &a, &added), -140);
        EXPECT_EQ(names(), "L1;R1;L2;");
        // The middle one comes back to its place.
        EXPECT_EQ(arch_cfg_drop("ZQ_B"), -140);
        EXPECT_EQ(names(), "L1;R1;L2;");
        // names() has checked the next links; this checks the way back, from L2 over R1 to L1,
        // which an incomplete relinking could leave wrong.
        EXPECT_EQ(g_arch_cfg_sys.last->prev->prev, g_arch_cfg_sys.first);
        EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 3);
        EXPECT_EQ(file(), before);
        // No temporary file is left beside zqmal.ini and zqtimer.ini.
        EXPECT_EQ(files_beside(dir_.path(), "zqarch.ini"), 2);
    }
    // The same drop succeeds without a fault, so the undone attempts left the list in working
    // order.
    ASSERT_EQ(arch_cfg_drop("ZQ_B"), 0);
    EXPECT_EQ(names(), "L1;L2;");
}

TEST_F(ArchWriteTest, CheckingAModification)
{
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1") +
                   arch_section("RE", "REMOTE", "zq_e", "ARCH_INCOMING_PATH = @DIR@/in_e\n") +
                   arch_section("RT", "REALTIME", "zq_b")),
              0)
        << out_;
    // Both pointers lead into the list. They stay usable through the whole test because the checks
    // below only judge a change and do not carry it out.
    arch_cfg* remote = arch_cfg_find_by_dest("ZQ_E", 0);
    arch_cfg* rt = arch_cfg_find_by_dest("ZQ_B", 0);
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(rt, nullptr);
    arch_cfg n;
    arch_init(&n, "");
    n.type = ARCH_TYPE_REMOTE;
    n.file_size = 128;
    // No incoming folder in the clause: the current one stays.
    EXPECT_EQ(arch_cfg_validate_for_modify(&env_, &n, remote, 0x01, nullptr), 0);
    // The check writes the current folder into the new record, so n is changed by the call and the
    // later steps build on it.
    EXPECT_EQ(std::string(n.timer_name), arch_.path() + "/in_e");
    // A shared folder cannot move.
    g_arch_cfg_sys.local_share = 1;
    // Accepted with sharing on, because n now holds the folder the destination already has.
    EXPECT_EQ(arch_cfg_validate_for_modify(&env_, &n, remote, 0x01, nullptr), 0);
    snprintf(n.timer_name, sizeof n.timer_name, "%s", (arch_.path() + "/other").c_str());
    EXPECT_EQ(arch_cfg_validate_for_modify(&env_, &n, remote, 0x100, nullptr), -972);
    g_arch_cfg_sys.local_share = 0;
    // The same record and mask pass with sharing off, so the -972 above was due to the sharing
    // alone.
    EXPECT_EQ(arch_cfg_validate_for_modify(&env_, &n, remote, 0x100, nullptr), 0);
    n.file_size = 32;
    EXPECT_EQ(arch_cfg_validate_for_modify(&env_, &n, remote, 0x01, nullptr), -950);

    // The rows do not change the list, so each is judged against the same LOCAL, REMOTE and
    // REALTIME. TIMELY is refused because the REALTIME destination would remain beside it.
    const struct {
        const char* what;
        uint16_t type;
        const arch_cfg* cur;
        uint16_t mask;
        int32_t code;
    } cases[] = {
        {"failover for a LOCAL", ARCH_TYPE_LOCAL, rt, 0x110, -802},
        {"failover for the REALTIME", ARCH_TYPE_REALTIME, rt, 0x10, 0},
        {"failover on a REMOTE turned REALTIME", ARCH_TYPE_REALTIME, remote, 0x110, 0},
        {"TIMELY beside REALTIME", ARCH_TYPE_TIMELY, remote, 0, -846},
        {"ASYNC without a timer from a REMOTE", ARCH_TYPE_ASYNC, remote, 0, -955},
        {"no such type", ARCH_TYPE_NONE, rt, 0, -807},
    };
    for (const auto& c : cases) {
        // A fresh record for each row, since a check can fill in fields and one row must not pass
        // them on to the next.
        arch_cfg m;
        arch_init(&m, "");
        m.type = c.type;
        EXPECT_EQ(arch_cfg_validate_for_modify(&env_, &m, c.cur, c.mask, nullptr), c.code) << c.what;
    }
    // Without a new record there is nothing to judge, and that counts as accepted.
    EXPECT_EQ(arch_cfg_validate_for_modify(&env_, nullptr, rt, 0, nullptr), 0);
}

TEST_F(ArchWriteTest, Backups)
{
    ASSERT_EQ(init(arch_section("L1", "LOCAL", "@DIR@/l1")), 0) << out_;
    ASSERT_EQ(arch_cfg_sys_write_to_file(), 0);
    // The number goes into the file name with its sign, so -42 gives "_-42" before the ending.
    const std::string backup = dir_.file("zqarch_bak_-42.log");
    ASSERT_EQ(arch_file_gen_bak(-42), 0);
    EXPECT_EQ(read_file(backup), file());
    struct stat st {};
    ASSERT_EQ(stat(backup.c_str(), &st), 0);
    // Like the configuration file itself, the copy can be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        LogCapture log;
        // A second backup under the same number is refused because the first is still there: an
        // existing copy is not overwritten.
        EXPECT_EQ(arch_file_gen_bak(-42), -1);
        EXPECT_EQ(log.lines_with("arch_file_gen_bak, os_file_copy failed!").size(), 1u);
    }
    {
        ScopedSeam seam;
        // Confined to this block, so that the deletion after it reaches the real system call.
        seam.fail<&ziz_sys_table::unlink>(EACCES);
        LogCapture log;
        EXPECT_EQ(arch_file_delete_bak(-42), -1);
        EXPECT_EQ(log.lines_with("arch_file_delete_bak, os_file_delete failed!").size(), 1u);
    }
    // Returning 0 here also shows that the failed attempt left the backup where it was.
    EXPECT_EQ(arch_file_delete_bak(-42), 0);
    EXPECT_FALSE(std::filesystem::exists(backup));
}

}  // namespace
}  // namespace ziz_test
