/* The archive file: destinations of each kind read from a typed fixture,
   every refusal of the reader with its code in one table, the second
   reading, the counters and the names of new destinations, a caller's
   own record, and the start-up steps that reach the reader. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/ini_para_no.h"
#include "cluster/zcr_cfg.h"
#include "cluster/vtd3_copy.h"
#include "cluster/zcr_copy.h"
#include "cluster/zcr_writer.h"
#include "client/svc_lookup.h"
#include "common/err_catalog.h"
#include "common/svc_lookup.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/mal_cfg.h"
#include "log_capture.h"
#include "mal_fixture.h"
#include "os/mem_obj.h"
#include "os/os_memory.h"
#include "paramfiles/ini_files.h"
#include "test_paths.h"
#include "tests/cluster/vtd_test_util.h"

namespace ziz_test {
namespace {

std::string fixture(const char* name) { return read_file(std::string(ZIZ_FIXTURES) + "/instcfg/" + name); }

// The reader fills one process-wide record, g_arch_cfg_sys, so a test here starts with ARCH_INI
// switched on and ends by emptying that record. init() stands for a start-up reading; tests that
// need a later reading, one that keeps what is already listed, call arch_cfg_sys_init_with_check
// themselves.
class ArchTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        set_live(INI_PARA_ARCH_INI, 1);
    }
    void TearDown() override
    {
        // Runs also after a failed ASSERT. Destinations left in the process-wide record would meet
        // the next test, where a section of the same name is refused with -801. The order is the
        // reverse of SetUp: the record goes first, then what the base fixture set up.
        arch_cfg_sys_destroy();
        MalRecordTest::TearDown();
    }
    // Read as the start-up does, without the checks of the whole list:
    // the reader's tests name folders and instances that do not exist.
    int32_t init(const std::string& text)
    {
        // The text becomes zqarch.ini in the test's folder, and the null path below makes the
        // reader look for that default file. An earlier zqarch.ini is overwritten.
        dir_.write("zqarch.ini", text);
        // What the reader prints goes to out_, which the tests stream into their failure messages.
        // Google Test allows one stderr capture at a time, so init() must not be called while a
        // test holds its own.
        testing::internal::CaptureStderr();
        // The last argument decides what a refusal leaves behind. With 1, as here, the refusal
        // table expects an empty record afterwards; the second-reading test passes 0 and expects
        // the destinations read earlier to stay.
        const int32_t rc = arch_cfg_sys_init_with_check(&env_, nullptr, 0, 0, 0, 1);
        out_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    // Counts from 0 along the list, which keeps the order of the file, and gives null past its
    // end. Callers assert the number of destinations first, because they dereference the result.
    static const arch_cfg* nth(int n)
    {
        const arch_cfg* a = g_arch_cfg_sys.first;
        // The null test comes first, so a short list ends the walk. nth(2) steps while n is 2 and
        // 1 and stops at 0, two links on from the head.
        while (a != nullptr && n-- > 0)
            a = a->next;
        return a;
    }

    std::string out_;
};

// The numbers below mirror zqarch_four.ini: one LOCAL, one REALTIME, one ASYNC and one REMOTE
// destination in that order. A change to the fixture has to be carried over here, to the positions
// given to nth() as well.
TEST_F(ArchTest, ReadsEachKindOfDestination)
{
    ASSERT_EQ(init(fixture("zqarch_four.ini")), 0) << out_;
    const arch_cfg_sys& s = g_arch_cfg_sys;
    EXPECT_EQ(s.loaded, 1u);
    // Fatal on purpose: nth(0) to nth(3) are dereferenced below without a null test.
    ASSERT_EQ(s.arch_cnt, 4);
    EXPECT_EQ(s.wait_apply, 1u);
    EXPECT_EQ(s.asm_striping, 16);
    // A 0 read stays 0: the flag is tested for 1 elsewhere.
    EXPECT_EQ(s.local_share, 0u);
    EXPECT_EQ(s.raft_vote_interval, 0u);
    // A file-wide key inside a section goes to the record.
    EXPECT_EQ(s.self_center_id, 3);
    EXPECT_EQ(s.xmal_hb_interval, 0xFFFFFFFFu);

    const arch_cfg* local = nth(0);
    EXPECT_STREQ(local->name, "ARCHIVE_LOCAL1");
    EXPECT_EQ(local->type, ARCH_TYPE_LOCAL);
    EXPECT_STREQ(local->dest, "/arch");
    EXPECT_EQ(local->file_size, 64u);
    EXPECT_EQ(local->space_limit, 0u);
    EXPECT_EQ(local->hang_flag, 0);
    EXPECT_EQ(local->flush_buf_size, 2u);

    const arch_cfg* rt = nth(1);
    EXPECT_EQ(rt->type, ARCH_TYPE_REALTIME);
    EXPECT_EQ(rt->inst_cnt, 2);
    EXPECT_STREQ(rt->inst_names[0], "ZQ_B");
    EXPECT_STREQ(rt->inst_names[1], "ZQ_C");
    // This REALTIME destination keeps its two instances in inst_names and leaves dest empty, while
    // the ASYNC one below has its single instance in dest. Code that wants the instance of a
    // destination therefore can't read dest alone.
    EXPECT_STREQ(rt->dest, "");
    EXPECT_EQ(rt->wait_apply, 0u);
    EXPECT_EQ(rt->recover_time, 30u);
    EXPECT_EQ(rt->cur_recover_time, 30u);
    EXPECT_EQ(rt->failover, 255u);

    const arch_cfg* async = nth(2);
    EXPECT_EQ(async->type, ARCH_TYPE_ASYNC);
    EXPECT_EQ(async->inst_cnt, 1);
    EXPECT_STREQ(async->dest, "ZQ_D");
    EXPECT_STREQ(async->timer_name, "RT_TIMER");
    EXPECT_EQ(async->send_delay, 5u);

    const arch_cfg* remote = nth(3);
    EXPECT_EQ(remote->type, ARCH_TYPE_REMOTE);
    // For a REMOTE destination the instance name sits in timer_name and the folder in dest. That
    // is why the look-ups at the end find it by ZQ_E and not by /arch_e, and why timer_name can't
    // be taken for a timer without looking at the type.
    EXPECT_STREQ(remote->timer_name, "ZQ_E");
    EXPECT_STREQ(remote->dest, "/arch_e");
    EXPECT_EQ(remote->flush_buf_size, 8u);

    EXPECT_EQ(arch_cfg_get_local_cnt(), 1u);
    EXPECT_EQ(arch_cfg_get_realtime_cnt(), 1u);
    EXPECT_EQ(arch_cfg_get_async_cnt(), 1u);
    EXPECT_EQ(arch_cfg_get_remote_cnt(), 1u);
    // The fixture has neither kind, and a sum of two counts is 0 when both are.
    EXPECT_EQ(arch_cfg_get_sync_cnt() + arch_cfg_get_timely_cnt(), 0u);
    EXPECT_EQ(arch_cfg_get_wait_apply(), 1u);
    uint8_t mirror = 0;
    uint16_t striping = 0;
    arch_cfg_get_asm_mirror_striping(&mirror, &striping);
    EXPECT_EQ(mirror, 255);
    EXPECT_EQ(striping, 16);
    // Named by their instances; a SUBSCRIBE or untyped one never is.
    EXPECT_EQ(arch_cfg_find_by_dest_low_without_enter(nullptr, "zq_c"), rt);
    EXPECT_EQ(arch_cfg_find_by_dest_low_without_enter(nullptr, "ZQ_E"), remote);
    // Case is ignored for folders as for instances: /ARCH finds /arch, just as zq_c finds the
    // second name of the REALTIME list.
    EXPECT_EQ(arch_cfg_find_by_dest_low_without_enter(nullptr, "/ARCH"), local);
    EXPECT_EQ(arch_cfg_find_by_dest_low_without_enter(nullptr, "/arch_e"), nullptr);
}

TEST_F(ArchTest, AMissingFileIsMadeEmptyAndAnUnsetArchIniReadsNothing)
{
    // The null path stands for the default file, which is created when it does not exist. The
    // reading then succeeds with no destinations, and loaded is still 1: it tells that a reading
    // took place, not that something was found.
    ASSERT_EQ(arch_cfg_sys_init(&env_, nullptr, 1, 0), 0);
    EXPECT_EQ(read_file(dir_.file("zqarch.ini")), "");
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 0);
    EXPECT_EQ(g_arch_cfg_sys.loaded, 1u);
    // Made for its owner alone.
    struct stat st {};
    ASSERT_EQ(stat(dir_.file("zqarch.ini").c_str(), &st), 0);
    // The mask 077 covers the read, write and execute bits of group and others. A mode of 0600
    // leaves 0 here, while 0644 would leave 044.
    EXPECT_EQ(st.st_mode & 077, 0u);

    arch_cfg_sys_destroy();
    set_live(INI_PARA_ARCH_INI, 0);
    // The type is a bad one, which the refusal table answers with -802. Getting 0 and loaded at 0
    // shows that the file is not parsed at all while ARCH_INI is off.
    EXPECT_EQ(init("[a]\nARCH_TYPE = NONSENSE\n"), 0);
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 0);
    EXPECT_EQ(g_arch_cfg_sys.loaded, 0u);

    // A path the caller names is not made.
    arch_cfg_sys_destroy();
    set_live(INI_PARA_ARCH_INI, 1);
    // Differs from the first call of this test in the path alone, so -140 comes from naming a file
    // that does not exist.
    EXPECT_EQ(arch_cfg_sys_init(&env_, dir_.file("other.ini").c_str(), 1, 0), -140);
}

// Each row is a whole file and the code its reading gives. Rows with 0 mostly stand beside a
// refused neighbour to pin a limit from both sides, so when a limit moves, both rows of the pair
// have to move.
TEST_F(ArchTest, RefusedLinesWithTheirCodes)
{
    // The prefixes put ARCH_TYPE first because other destination keys before the type are refused
    // with -802. Those for SUBSCRIBE and REALTIME end inside the ARCH_DEST line, so a row adds
    // just the value and the line end.
    const std::string local = "[L]\nARCH_TYPE = LOCAL\n";
    const std::string sub = "[S]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = ";
    const std::string rt = "[R]\nARCH_TYPE = REALTIME\nARCH_DEST = ";
    std::string seventeen, sixteen;
    // Builds I0/I1/.../I16, seventeen instance names joined by slashes, one more than a
    // destination takes.
    for (int i = 0; i < 17; i++)
        seventeen += (i ? "/I" : "I") + std::to_string(i);
    // Cutting at the last slash drops I16 and leaves I0 to I15, the longest list accepted. The
    // list with I16 is refused with -961.
    sixteen = seventeen.substr(0, seventeen.rfind('/'));
    // Limits on length count characters without the terminator: an IP text of 64 passes and 65
    // fails, and a folder of a slash and 255 letters makes 256 and passes, one letter more fails.
    // An instance name of 16 letters (A to P) passes and one of 17 gives -808. The -806 rows show
    // that a destination may not be repeated even under another type or in another case: ZQ_B as
    // REALTIME collides with zq_b in a SYNC list.
    const struct {
        std::string text;
        int32_t code;
    } cases[] = {
        {"[A]\nARCH_DEST = /arch\nARCH_TYPE = LOCAL\n", -802},
        {"[A]\nARCH_TIMER_NAME = t\n", -802},
        {"[A]\nARCH_INCOMING_PATH = /in\n", -802},
        {"[A]\nARCH_TYPE = TAPE\n", -802},
        {"[A]\nNO_SUCH_KEY = 1\n", -802},
        // A key of another file: a text one, an integer in range, one out of range.
        {"[A]\nTIMER_NAME = t\n", -802},
        {"[A]\nTYPE = 2\n", -802},
        {"[A]\nTYPE = 11\n", -803},
        {"ARCH_TYPE = LOCAL\n", -104},
        {"MAL_PORT = 5\n", -104},
        {"[X_STANDBY_ARCHIVE_1]\nARCH_TYPE = LOCAL\n", -803},
        {"[dest]\n[DEST]\n", -801},
        {local + "ARCH_FILE_SIZE = 010\n", -803},
        {local + "ARCH_FILE_SIZE = 2049\n", -803},
        {local + "ARCH_FILE_SIZE = 64x\n", -803},
        {local + "ARCH_FILE_SIZE = -64\n", -803},
        // Taken as 32 bits: 2^32 + 64 is 64.
        {local + "ARCH_FILE_SIZE = 4294967360\n", 0},
        {local + "ARCH_SPACE_LIMIT = 100\n", -803},
        {local + "ARCH_SPACE_LIMIT = 0\n", 0},
        {local + "ARCH_HANG_FLAG = 3\n", -803},
        {"ARCH_ASM_STRIPING = 24\n", -803},
        {"ARCH_ASM_STRIPING = 256\n", 0},
        {"ARCH_ASM_MIRROR = 0\n", -803},
        {"RAFT_VOTE_INTERVAL = 5\n", -803},
        {"RAFT_HB_INTERVAL = 0\n", -803},
        {"XMAL_HB_INTERVAL = 0\n", 0},
        {"XMAL_IP = " + std::string(65, '1') + "\n", -803},
        {"XMAL_IP = " + std::string(64, '1') + "\n", 0},
        {local + "ARCH_DEST_IP = " + std::string(65, '1') + "\n", -803},
        {local + "ARCH_RECV_PATH = /" + std::string(64, 'r') + "\n", -803},
        {local + "ARCH_DEST = /" + std::string(255, 'd') + "\n", 0},
        {local + "ARCH_DEST = /" + std::string(256, 'd') + "\n", -803},
        {rt + std::string(129, 'i') + "\n", -803},
        {local + "ARCH_DEST = ZQ_a\n", -952},
        {local + "ARCH_DEST = /a\n[L2]\nARCH_TYPE = LOCAL\nARCH_DEST = /A\n", -806},
        {rt + "ZQ_B\n[R2]\nARCH_TYPE = SYNC\nARCH_DEST = zq_x/zq_b\n", -806},
        {rt + "ZQ_A/ZQ_B\n", -952},
        {rt + "ABCDEFGHIJKLMNOPQ\n", -808},
        {rt + "ABCDEFGHIJKLMNOP\n", 0},
        {rt + sixteen + "\n", 0},
        {rt + seventeen + "\n", -961},
        {"[A]\nARCH_TYPE = ASYNC\nARCH_TIMER_NAME = ''\n", -823},
        {"[A]\nARCH_TYPE = SUBSCRIBE\nARCH_TIMER_NAME = ''\n", 0},
        {sub + "SYSDBA/secret@localhost\n", 0},
        {sub + "SYSDBA/secret@far.example:5237\n", 0},
        {sub + "SYSDBA/secret@far.example:5\n", -838},
        {sub + "SYSDBA/secret@far.example:65536\n", -838},
        {sub + "SYSDBA/secret@far.example:52x6\n", -838},
        {sub + "SYSDBA/secret@127.0.0.1:5236\n", -952},
    };
    for (const auto& c : cases) {
        // Accepted rows leave their destinations behind. Many rows use section L, so without this
        // the next of them would be refused with -801 instead of giving its own code.
        arch_cfg_sys_destroy();
        EXPECT_EQ(init(c.text), c.code) << c.text;
        // Checked for refusals only, since a row that reads with 0 leaves a filled record. The
        // refused rows with two sections matter most here: the first section was fine, and still
        // has to be gone.
        if (c.code < 0) {
            // The start-up reading leaves nothing behind.
            EXPECT_EQ(g_arch_cfg_sys.first, nullptr) << c.text;
            EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 0) << c.text;
            EXPECT_EQ(g_arch_cfg_sys.loaded, 0u) << c.text;
        }
    }
}

TEST_F(ArchTest, RaftMembersAreCountedAndDroppedOnASecondReading)
{
    // R1 gives its type twice, once in lower case, which shows that type names ignore case and
    // that a repeated ARCH_TYPE is accepted. The destination zq_r is stored in upper case.
    ASSERT_EQ(init("XMAL_IP = 10.0.0.1\nXMAL_PORT = 7000\nRAFT_HB_INTERVAL = 6\nRAFT_LEARNER = 1\n"
                   "[ARCHIVE_LOCAL1]\nARCH_TYPE = LOCAL\nARCH_DEST = /a\n"
                   "[R1]\nARCH_TYPE = raft\nARCH_TYPE = RAFT\nARCH_DEST = zq_r\n"),
              0)
        << out_;
    // One RAFT destination gives a count of 2, so the number is one more than the members listed.
    // After the reset below it is 0, not 1.
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 2u);
    EXPECT_EQ(nth(1)->dest, std::string("ZQ_R"));

    // Read again into the same record: new destinations are appended, a
    // section already there is refused.
    dir_.write("zqarch.ini", "[ARCHIVE_LOCAL2]\nARCH_TYPE = LOCAL\nARCH_DEST = /b\n");
    // The reset empties the list as well as the Raft settings: the reading after it accepts
    // section ARCHIVE_LOCAL1 again, which would give -801 if the first one were still listed.
    arch_cfg_sys_reset();
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 0u);
    ASSERT_EQ(init("[ARCHIVE_LOCAL1]\nARCH_TYPE = LOCAL\nARCH_DEST = /a\n"), 0);
    dir_.write("zqarch.ini", "[archive_local1]\nARCH_TYPE = LOCAL\n");
    // Called directly with 0 as the last argument, because init() passes 1 and a refusal would
    // then empty the record. ARCHIVE_LOCAL1 has to survive this refusal for the checks below.
    // Section names are compared without case, so archive_local1 counts as a repeat.
    EXPECT_EQ(arch_cfg_sys_init_with_check(&env_, nullptr, 0, 0, 0, 0), -801);
    dir_.write("zqarch.ini", "RAFT_SELF_ID = 2\n[L3]\nARCH_TYPE = LOCAL\nARCH_DEST = /c\n"
                             "[R1]\nARCH_TYPE = RAFT\nARCH_DEST = zq_r\n[N1]\nARCH_TYPE = LEARNER\nARCH_DEST = zq_n\n");
    // The reading ends with -2073, yet L3 from the same file has been appended and stays. The
    // order of the sections in the text matches the order checked below.
    EXPECT_EQ(arch_cfg_sys_init_with_check(&env_, nullptr, 0, 0, 0, 0), -2073);
    // Only the members and the Raft settings go; the file stays.
    EXPECT_EQ(arch_cfg_get_raft_cnt(), 0u);
    ASSERT_EQ(g_arch_cfg_sys.arch_cnt, 2);
    EXPECT_STREQ(nth(0)->name, "ARCHIVE_LOCAL1");
    EXPECT_STREQ(nth(1)->name, "L3");
    // RAFT_SELF_ID was 2 in the file just read; 65535 is the value of a setting that is not set,
    // so the setting was taken back along with the members.
    EXPECT_EQ(g_arch_cfg_sys.raft_self_id, 65535u);
    EXPECT_NE(read_file(dir_.file("zqarch.ini")).find("LEARNER"), std::string::npos);
}

// A new name is the prefix of the type followed by the highest number in use plus 1. Only the
// section names count: these sections carry no ARCH_TYPE, and this reading accepts them without
// one.
TEST_F(ArchTest, NamesOfNewDestinations)
{
    // The odd rows pin how a number is found. In ARCHIVE_LOCAL7X the tail is not a whole number
    // and is passed over, so 1 is the highest and 2 follows. The prefix may stand inside a name,
    // so my_ARCHIVE_LOCAL9 leads to 10. It has to match in case, so archive_local5 is ignored. A
    // hexadecimal tail is read as such: 0x10 is 16, and 17 follows.
    const struct {
        const char* existing;
        uint16_t type;
        const char* name;
    } cases[] = {
        {"", ARCH_TYPE_LOCAL, "ARCHIVE_LOCAL1"},
        {"[ARCHIVE_LOCAL1]\n[ARCHIVE_LOCAL7X]\n", ARCH_TYPE_LOCAL, "ARCHIVE_LOCAL2"},
        {"[ARCHIVE_LOCAL3]\n[my_ARCHIVE_LOCAL9]\n", ARCH_TYPE_LOCAL, "ARCHIVE_LOCAL10"},
        {"[archive_local5]\n", ARCH_TYPE_LOCAL, "ARCHIVE_LOCAL1"},
        {"[ARCHIVE_LOCAL4]\n[ARCH_TIMELY2]\n", ARCH_TYPE_TIMELY, "ARCH_TIMELY3"},
        {"[ARCHIVE_LOCAL0x10]\n", ARCH_TYPE_LOCAL, "ARCHIVE_LOCAL17"},
        {"", ARCH_TYPE_REMOTE, "ARCH_REMOTE1"},
        {"", ARCH_TYPE_SUBSCRIBE, "ARCHIVE_SUBSCRIBE1"},
    };
    for (const auto& c : cases) {
        arch_cfg_sys_destroy();
        ASSERT_EQ(init(c.existing), 0) << c.existing;
        char name[ARCH_CFG_NAME_MAX + 1] = "";
        EXPECT_EQ(arch_cfg_get_name(c.type, name), 0);
        EXPECT_STREQ(name, c.name) << c.existing;
    }
    // The braces give the elements one type, which the range loop over a braced list needs. The
    // value 10 is the first past ARCH_TYPE_SUBSCRIBE, the highest type.
    for (uint16_t type : {uint16_t{ARCH_TYPE_NONE}, uint16_t{ARCH_TYPE_RAFT}, uint16_t{ARCH_TYPE_LEARNER}, uint16_t{10}}) {
        // For types without a generated name the call answers 0 and leaves the buffer as it was. A
        // caller can't tell this from the return code, so the buffer has to hold something
        // sensible beforehand.
        char name[ARCH_CFG_NAME_MAX + 1] = "kept";
        EXPECT_EQ(arch_cfg_get_name(type, name), 0);
        EXPECT_STREQ(name, "kept");
    }
}

TEST(ArchNames, TypesAndStatuses)
{
    // The position in this array is the type's number, so the loop ties both directions of the
    // mapping to the numeric values. Renumbering the types breaks it.
    const char* names[] = {"NONE", "LOCAL", "REALTIME", "SYNC", "ASYNC", "TIMELY", "REMOTE", "RAFT", "LEARNER", "SUBSCRIBE"};
    for (uint16_t t = 0; t < 10; t++) {
        EXPECT_STREQ(arch_cfg_get_arch_name_by_type(t), names[t]);
        EXPECT_EQ(arch_cfg_get_arch_type_by_name(names[t]), t);
    }
    // Unknown input falls back to NONE in both directions: a number past the last type here, and
    // below a name that merely starts with a known one, such as LOCALS, or an empty one.
    EXPECT_STREQ(arch_cfg_get_arch_name_by_type(10), "NONE");
    // MARCH is a second name for REALTIME and is matched without case. The opposite direction
    // gives REALTIME, so the alias does not survive a round trip.
    EXPECT_EQ(arch_cfg_get_arch_type_by_name("MaRcH"), ARCH_TYPE_REALTIME);
    EXPECT_EQ(arch_cfg_get_arch_type_by_name("sync"), ARCH_TYPE_SYNC);
    EXPECT_EQ(arch_cfg_get_arch_type_by_name("LOCALS"), ARCH_TYPE_NONE);
    EXPECT_EQ(arch_cfg_get_arch_type_by_name(""), ARCH_TYPE_NONE);
    // The last entry serves the values above 3: a status of 255 uses index 4, while 3 uses its
    // own. Both functions have to give the same text for a status.
    const char* statuses[] = {"VALID", "INVALID", "ASYNC_SEND", "UNKNOWN", "UNKNOWN"};
    for (uint8_t s : {0, 1, 2, 3, 255}) {
        EXPECT_STREQ(arch_cfg_get_stat_str(s), statuses[s > 3 ? 4 : s]);
        EXPECT_STREQ(arch_get_name_by_status(s), statuses[s > 3 ? 4 : s]);
    }
}

TEST(ArchDests, PiecesOfAnInstanceList)
{
    const char* text = "a/bb//c";
    const char* cursor = text;
    char piece[129];
    std::string seen;
    // The cursor moves past each piece and becomes null after the last one, which is what ends
    // this loop. Three slashes give four pieces, and the empty one between the two neighbouring
    // slashes is reported, not skipped.
    while (cursor != nullptr) {
        ASSERT_EQ(arch_cfg_calc_next_inst_dest(&cursor, piece), 0);
        seen += std::string("[") + piece + "]";
    }
    EXPECT_EQ(seen, "[a][bb][][c]");
    // A piece may have 128 characters, which with the terminator fills the 129-byte buffer. One
    // more has to be refused before it is copied. The same length read from a file gives -803
    // instead, as the refusal table shows.
    const std::string long_piece = std::string(129, 'x') + "/y";
    cursor = long_piece.c_str();
    EXPECT_EQ(arch_cfg_calc_next_inst_dest(&cursor, piece), -951);
    EXPECT_EQ(arch_cfg_check_dest_validate(nullptr, std::string(129, 'x').c_str(), ARCH_TYPE_SYNC), -951);
    // The whole text has a limit too: 256 characters, here exceeded by one.
    EXPECT_EQ(arch_cfg_check_dest_validate(nullptr, std::string(257, 'x').c_str(), ARCH_TYPE_NONE), -951);
}

TEST_F(ArchTest, ACallersRecordIsFilledWithoutTouchingTheProcessOne)
{
    ASSERT_EQ(init("[ARCHIVE_LOCAL1]\nARCH_TYPE = LOCAL\nARCH_DEST = /a\n"), 0);
    arch_cfg_sys own{};
    // 255 is the value of an ARCH_WAIT_APPLY that is not set, the same the untouched process-wide
    // record shows below. Starting from it makes the later 0 prove that the key was written.
    own.wait_apply = 255;
    arch_cfg* a = nullptr;
    // The new destination is linked into the own list straight away, which is why own.first can be
    // read below. ARCH_TYPE has to be added before ARCH_DEST, as in a file.
    ASSERT_EQ(arch_cfg_create(&own, "ARCHIVE_LOCAL1", &a), 0);
    // The same folder as the process-wide record's: only the own list counts.
    EXPECT_EQ(arch_cfg_add_value(&env_, &own, a, "ARCH_TYPE", "LOCAL"), 0);
    // The closing slash is cut off before the folder is stored, so /a/ and /a are one destination.
    EXPECT_EQ(arch_cfg_add_value(&env_, &own, a, "ARCH_DEST", "/a/"), 0);
    // File-wide keys can be given without a destination. RAFT_LEARNER on the next line comes with
    // one, and still goes to the record.
    EXPECT_EQ(arch_cfg_add_value(&env_, &own, nullptr, "ARCH_WAIT_APPLY", "0"), 0);
    EXPECT_EQ(arch_cfg_add_value(&env_, &own, a, "RAFT_LEARNER", "1"), 0);
    EXPECT_EQ(arch_cfg_create(&own, "archive_local1", &a), -801);
    // A refused create sets the caller's pointer to null, so the destination made earlier can be
    // reached only through own.first from here on.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(own.arch_cnt, 1);
    EXPECT_STREQ(own.first->dest, "/a");
    EXPECT_EQ(own.wait_apply, 0u);
    EXPECT_EQ(own.raft_learner, 1u);
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 1);
    EXPECT_EQ(g_arch_cfg_sys.wait_apply, 255u);
    EXPECT_EQ(g_arch_cfg_sys.raft_learner, 0u);
    // arch_cfg_sys_destroy takes no record and works on the process-wide one, so the own list is
    // freed by hand. One call is enough, as it holds a single destination.
    os_free(own.first);
}

TEST_F(ArchTest, TheStartUpStepsReachTheReader)
{
    ASSERT_NE(ini_file_kinds[2].create, nullptr);
    ASSERT_NE(ini_startup_steps.arch_cfg_sys_init, nullptr);
    // With the network-service configuration in charge of the instances
    // the start-up reading leaves the checks out.
    set_live(INI_PARA_NETSVR_SHM_KEY, 1);
    dir_.write("zqarch.ini", "[A]\nARCH_TYPE = SYNC\nARCH_DEST = zq_b\n[B]\nARCH_TYPE = TIMELY\nARCH_DEST = zq_c\n"
                             "[C]\nARCH_TYPE = LOCAL\nARCH_DEST = /l\n[D]\nARCH_TYPE = REMOTE\nARCH_DEST = zq_d\n");
    ASSERT_EQ(ini_startup_steps.arch_cfg_sys_init(&env_, nullptr, 1, 0), 0);
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 4);
    // The destinations that need MAL: SYNC and TIMELY here.
    EXPECT_EQ(ini_startup_steps.arch_cfg_remote_cnt(), 2u);
    ini_startup_steps.arch_cfg_sys_destroy();
    set_live(INI_PARA_NETSVR_SHM_KEY, 0);
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 0);
    EXPECT_EQ(g_arch_cfg_sys.first, nullptr);
    EXPECT_EQ(g_arch_cfg_sys.loaded, 0u);
    arch_cfg_sys_init_env();
}

} // namespace
} // namespace ziz_test

namespace ziz_test {
namespace {

// Six destinations, in the order L1, RT, SY, L2, RE, SU. Tests below rely on the order (the head
// is L1 and RT follows it) and on the total of 6. L2 is a second LOCAL folder that some look-ups
// report and others leave out.
const char kFour[] = "[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = /l1\n"
                     "[RT]\nARCH_TYPE = REALTIME\nARCH_DEST = zq_b/zq_c\n"
                     "[SY]\nARCH_TYPE = SYNC\nARCH_DEST = zq_d\n"
                     "[L2]\nARCH_TYPE = LOCAL\nARCH_DEST = /l2\n"
                     "[RE]\nARCH_TYPE = REMOTE\nARCH_DEST = zq_e\nARCH_INCOMING_PATH = /in_e\n"
                     "[SU]\nARCH_TYPE = SUBSCRIBE\nARCH_DEST = SYSDBA/pw@localhost\n";

class ArchFindTest : public ArchTest {
protected:
    void SetUp() override
    {
        ArchTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on the
        // six destinations.
        ASSERT_EQ(init(kFour), 0) << out_;
    }
    // Turns a missing destination into the text none, so that a table row can expect it and a
    // failure prints a name, not an address.
    static std::string name_of(const arch_cfg* a) { return a == nullptr ? "none" : a->name; }
    mem_ctx mem_{};
};

TEST_F(ArchFindTest, DestinationsByTheirTexts)
{
    // A list finds a destination when that destination has all its names, in whatever order:
    // ZQ_C/zq_b gives RT, while zq_b/zq_d gives nothing because the two belong to different ones.
    // With the subscribe flag at 1 the text is ignored and the subscriber returned; with 0 not
    // even its own text finds it.
    const struct {
        const char* text;
        int32_t subscribe;
        const char* name;
    } cases[] = {
        {"zq_b/zq_c", 0, "RT"},       {"ZQ_C/zq_b", 0, "RT"},  {"zq_c", 0, "RT"},
        {"zq_b/zq_d", 0, "none"},     {"zq_b/zq_x", 0, "none"}, {"zq_d", 0, "SY"},
        {"/L1", 0, "L1"},             {"zq_e", 0, "RE"},        {"/in_e", 0, "none"},
        {"SYSDBA/pw@localhost", 0, "none"}, {"anything", 1, "SU"}, {"", 0, "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_of(arch_cfg_find_by_dest(c.text, c.subscribe)), c.name) << c.text;
    EXPECT_EQ(name_of(arch_cfg_find_remote_by_inst_name("ZQ_e")), "RE");
    EXPECT_EQ(name_of(arch_cfg_find_remote_by_inst_name("zq_d")), "none");
    EXPECT_EQ(name_of(arch_cfg_find_subscribe_without_enter()), "SU");
    // Not usable yet: the look-ups that need the flag find nothing.
    EXPECT_EQ(arch_cfg_find_remote_by_mal_seqno(0), nullptr);
    EXPECT_EQ(arch_cfg_has_zsc_arch_dest(), 0);
    // Reading a file does not set inited, so the test sets it by hand. The same call that answered
    // 0 above now answers 1, since nothing else has changed.
    g_arch_cfg_sys.inited = 1;
    EXPECT_EQ(arch_cfg_has_zsc_arch_dest(), 1);
    EXPECT_EQ(arch_cfg_has_local_or_sync(), 1);
}

TEST_F(ArchFindTest, FoldersAndInstancesForTheHost)
{
    uint32_t count = 0;
    // Pointer to rows of a fixed size: the paths form one block, so indexing gives whole texts and
    // a single mem_free releases them.
    char(*paths)[ARCH_PATH_TEXT_SIZE] = nullptr;
    ASSERT_EQ(rarch_cfg_arch_path_get(&mem_, &count, &paths), 0);
    // Two, not three: of the LOCAL folders only the first, /l1, is given, followed by the folder
    // of the REMOTE destination. The list read further down, with the flags 1 and 0, does include
    // /l2.
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(paths[0], "/l1");
    EXPECT_STREQ(paths[1], "/in_e");
    mem_free(&mem_, paths);

    // The seventeenth folder grows the array by 16 and keeps the others.
    uint32_t capacity = 0;
    count = 0;
    paths = nullptr;
    for (int i = 0; i < 17; i++)
        ASSERT_EQ(rarch_cfg_arch_path_arr_fill(&mem_, &capacity, &count, &paths, ("/f" + std::to_string(i)).c_str()), 0);
    // The capacity starts at 0 with no array, becomes 16 with the first folder and 32 with the
    // seventeenth. The loop below would show entries lost or cut in the move.
    EXPECT_EQ(capacity, 32u);
    for (uint32_t i = 0; i < count; i++)
        EXPECT_EQ(paths[i], "/f" + std::to_string(i));
    mem_free(&mem_, paths);

    arch_dest_list list{};
    ASSERT_EQ(arch_cfg_get_all_local_and_remote_dest(&mem_, &list, 1, 0), 0);
    std::string seen;
    for (auto* i = static_cast<arch_dest_item*>(list.first); i != nullptr;) {
        seen += std::string(i->dest) + "=" + i->inst + ";";
        // The link is read before the item is freed. The folder, the instance and the item are
        // separate allocations, each released on its own.
        arch_dest_item* next = i->next;
        mem_free(&mem_, i->dest);
        mem_free(&mem_, i->inst);
        mem_free(&mem_, i);
        i = next;
    }
    // LOCAL folders are reported with this instance's own name, ZQ_A, and the REMOTE folder with
    // the instance it belongs to.
    EXPECT_EQ(seen, "/l1=ZQ_A;/l2=ZQ_A;/in_e=ZQ_E;");
    EXPECT_EQ(list.count, 3);
    // The list still holds the counts and pointers of the items just freed. Getting 2 and not 5
    // shows that the call starts the list afresh. With these flags the instance names are left
    // null and /l2 is left out.
    ASSERT_EQ(arch_cfg_get_all_local_and_remote_dest(&mem_, &list, 0, 1), 0);
    ASSERT_EQ(list.count, 2);
    auto* first = static_cast<arch_dest_item*>(list.first);
    EXPECT_EQ(first->inst, nullptr);
    EXPECT_EQ(first->next, list.last);
    EXPECT_STREQ(static_cast<arch_dest_item*>(list.last)->dest, "/in_e");
    for (auto* i = first; i != nullptr;) {
        arch_dest_item* next = i->next;
        // No instance to free in this round, as inst is null for these items.
        mem_free(&mem_, i->dest);
        mem_free(&mem_, i);
        i = next;
    }

    ASSERT_EQ(arch_cfg_get_all_remote_dest(&mem_, &list), 0);
    ASSERT_EQ(list.count, 1);
    auto* remote = static_cast<arch_remote_item*>(list.first);
    EXPECT_STREQ(remote->path, "/in_e");
    EXPECT_STREQ(remote->inst, "ZQ_E");
    // Path and instance are released with the item in one call, unlike the items of the list
    // above.
    mem_free(&mem_, remote);

    arch_inst_group groups[8]{};
    // The number goes in as the next free slot and comes out past the last one filled. Starting
    // from 1 leaves slot 0 to the caller, and the four destinations that are not LOCAL fill slots
    // 1 to 4, giving 5. The array has to be large enough for them.
    uint16_t n = 1;
    ASSERT_EQ(groups[1].count, 0);
    arch_cfg_collect_inst_name(&n, groups);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(groups[1].count, 2);
    EXPECT_STREQ(groups[1].names[1], "ZQ_C");
    EXPECT_STREQ(groups[2].names[0], "ZQ_D");
    EXPECT_STREQ(groups[3].names[0], "ZQ_E");
    // The subscriber's one instance slot is empty.
    EXPECT_EQ(groups[4].count, 1);
    EXPECT_STREQ(groups[4].names[0], "");

    char dests[16][ARCH_INST_TEXT_SIZE];
    uint16_t dn = 0;
    arch_cfg_get_arch_arr_by_type(ARCH_TYPE_LOCAL, &dn, dests);
    ASSERT_EQ(dn, 2);
    EXPECT_STREQ(dests[1], "/l2");
}

TEST_F(ArchFindTest, NoFolderIsAnError)
{
    // SetUp has already read the six destinations, and those would provide folders.
    arch_cfg_sys_destroy();
    ASSERT_EQ(init("[SY]\nARCH_TYPE = SYNC\nARCH_DEST = zq_d\n"), 0);
    // Starts at 7 so that the 0 below proves the count is cleared on failure too.
    uint32_t count = 7;
    char(*paths)[ARCH_PATH_TEXT_SIZE] = nullptr;
    EXPECT_EQ(rarch_cfg_arch_path_get(&mem_, &count, &paths), -715);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(arch_cfg_has_local_or_sync(), 1);
    arch_cfg_sys_destroy();
    ASSERT_EQ(init("[RE]\nARCH_TYPE = REMOTE\nARCH_DEST = zq_e\n"), 0);
    // A REMOTE destination alone is neither, although it is the counterpart of a LOCAL one on
    // another instance.
    EXPECT_EQ(arch_cfg_has_local_or_sync(), 0);
}

TEST_F(ArchFindTest, ChangeMarks)
{
    // Node n sets bit n, and bit 8 (0x100) tells that a change is going on: node 3 gives 0x008 +
    // 0x100 = 0x108, and node 5 on top adds 0x020. Node 255 stands for the whole and sets bit 8
    // alone; it is refused with -517 while something is marked, and while it holds the mark others
    // are refused. Resetting node 3 from 3 and 5 leaves 0x120; resetting the last node, or 255,
    // clears bit 8 as well.
    const struct {
        std::vector<int> steps;  // node to set; -node-1 to reset
        std::vector<int32_t> codes;
        uint16_t marks;
    } cases[] = {
        {{3, 3}, {0, 0}, 0x108},
        {{255, 3}, {0, -517}, 0x100},
        {{255, 255}, {0, -517}, 0x100},
        {{3, 255}, {0, -517}, 0x108},
        {{3, 5, -4}, {0, 0, 0}, 0x120},
        {{3, -4}, {0, 0}, 0},
        {{3, 5, -256}, {0, 0, 0}, 0},
        {{255, -256, 3}, {0, 0, 0}, 0x108},
    };
    for (const auto& c : cases) {
        // The marks live in the process-wide record, so a row would otherwise start from the
        // result of the one before.
        g_arch_cfg_sys.change_marks = 0;
        for (size_t i = 0; i < c.steps.size(); i++) {
            if (c.steps[i] >= 0) {
                // Only setting gives a code to compare. The 0 in a reset's place keeps the two
                // lists of a row in step.
                EXPECT_EQ(arch_set_cfg_changing(static_cast<uint8_t>(c.steps[i])), c.codes[i]) << i;
            } else {
                // Undoes the shift by one that lets node 0 be reset too, as there is no negative
                // 0: -4 becomes 3 and -256 becomes 255.
                arch_reset_cfg_changing(static_cast<uint8_t>(-c.steps[i] - 1));
            }
        }
        EXPECT_EQ(g_arch_cfg_sys.change_marks, c.marks) << c.steps.size();
    }
}

TEST_F(ArchFindTest, StandbyWaitComparisonAndRemovals)
{
    arch_cfg* sync = arch_cfg_find_by_dest("zq_d", 0);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(arch_cfg_check_standby_wait(1), 0);
    // The answer for role 1 hangs on this field: the same SYNC destination gave 0 just before it
    // was set.
    sync->standby_apply = 1;
    EXPECT_EQ(arch_cfg_check_standby_wait(1), 1);
    // Role 0: only ASYNC destinations without REALTIME or TIMELY ones count.
    EXPECT_EQ(arch_cfg_check_standby_wait(0), 0);

    arch_cfg copy = *sync;
    EXPECT_TRUE(arch_cfg_cmp(sync, &copy));
    copy.runtime.mal_dw_port[0] = 9;  // the host's part is not compared
    copy.wait_apply = 0;
    EXPECT_TRUE(arch_cfg_cmp(sync, &copy));
    copy.node_no = 2;
    EXPECT_FALSE(arch_cfg_cmp(sync, &copy));
    // Taken afresh so that the name is the only difference. The comparison respects case here, sY
    // against SY, unlike the look-ups by text.
    copy = *sync;
    copy.name[0] = 's';
    EXPECT_FALSE(arch_cfg_cmp(sync, &copy));

    // Removal by endpoint goes by node_no: 9 matches none and leaves six, 4 matches this
    // destination and leaves five. From then on sync points at something that is no longer in the
    // list and must not be used.
    sync->node_no = 4;
    arch_cfg_sys_destroy_one_ep(9);
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 6);
    arch_cfg_sys_destroy_one_ep(4);
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 5);
    EXPECT_EQ(arch_cfg_find_by_dest("zq_d", 0), nullptr);
    // Removes the head of the list, the case in which first has to move on to RT and the new
    // head's prev has to become null.
    arch_cfg_destroy_for_zrs(arch_cfg_find_by_dest("/l1", 0));
    EXPECT_EQ(g_arch_cfg_sys.arch_cnt, 4);
    EXPECT_STREQ(g_arch_cfg_sys.first->name, "RT");
    EXPECT_EQ(g_arch_cfg_sys.first->prev, nullptr);
}

TEST_F(ArchFindTest, SettingsSnapshotOnceUsable)
{
    // has starts at 9 and not 0, so that the 0 expected before the record is usable proves the
    // call wrote it.
    uint32_t has = 9, wait = 0, hb = 0, rhb = 0, vote = 0, reserve = 0, share = 0, check = 0, learner = 0, district = 0,
             priority = 0, commit = 0;
    uint16_t cnt = 0, marks = 0, port = 0, rafts = 0, striping = 0, center = 0;
    uint8_t self = 0, mirror = 0;
    char ip[ARCH_CFG_IP_MAX + 1] = "x";
    // One set of variables is filled by both calls. Most of the arguments are pointers to the same
    // few integer types, so two of them swapped would still compile; their order has to be kept
    // with care.
    auto get = [&] {
        arch_cfg_sys_get_info(&has, &cnt, &wait, &marks, &self, ip, &port, &hb, &rhb, &vote, &rafts, &reserve, &share,
                              &check, &learner, &mirror, &striping, &center, &district, &priority, &commit);
    };
    get();
    EXPECT_EQ(has, 0u);
    EXPECT_EQ(cnt, 0);
    g_arch_cfg_sys.inited = 1;
    get();
    EXPECT_EQ(has, 1u);
    EXPECT_EQ(cnt, 6);
    // The file has no file-wide key, so these are the values of settings that are not set: 255 for
    // ARCH_WAIT_APPLY although the variable has 32 bits, and the highest value of their width for
    // the others compared with a number.
    EXPECT_EQ(wait, 255u);
    EXPECT_EQ(self, 255);
    EXPECT_STREQ(ip, "");
    EXPECT_EQ(vote, 0xFFFFFFFFu);
    EXPECT_EQ(striping, 65535);
    EXPECT_EQ(center, 65535);
}

} // namespace
} // namespace ziz_test

namespace ziz_test {
namespace {

/* A registry of a CSS group and a database group of three endpoints each, seqnos
   0, 1 and 2 naming ZQ_A (this instance), ZQ_B and ZQ_C, written onto a set
   of three copies and opened. */
const char kZscRegistry[] = "ZCR_N_GRP = 2\nZCR_VTD_PATH = @\nZCR_OGUID = 4242\n"
                            "[GRP]\nZCR_GRP_TYPE = CSS\nZCR_GRP_NAME = GRP_CSS\nZCR_GRP_N_EP = 3\n"
                            "ZCR_GRP_DSKCHK_CNT = 60\n"
                            "[GRP_CSS]\nZCR_EP_NAME = CSS0\nZCR_EP_HOST = 10.0.0.1\nZCR_EP_PORT = 9341\n"
                            "[GRP_CSS]\nZCR_EP_NAME = CSS1\nZCR_EP_HOST = 10.0.0.2\nZCR_EP_PORT = 9341\n"
                            "[GRP_CSS]\nZCR_EP_NAME = CSS2\nZCR_EP_HOST = 10.0.0.3\nZCR_EP_PORT = 9341\n"
                            "[GRP]\nZCR_GRP_TYPE = DB\nZCR_GRP_NAME = GRP_DB\nZCR_GRP_N_EP = 3\n"
                            "ZCR_GRP_EP_ARR = {0, 1, 2}\nZCR_GRP_DSKCHK_CNT = 30\n"
                            "[GRP_DB]\nZCR_EP_NAME = ZQ_A\nZCR_EP_SEQNO = 0\n"
                            "ZCR_EP_PORT = 5236\n"
                            "[GRP_DB]\nZCR_EP_NAME = ZQ_B\nZCR_EP_SEQNO = 1\n"
                            "ZCR_EP_PORT = 5236\n"
                            "[GRP_DB]\nZCR_EP_NAME = ZQ_C\nZCR_EP_SEQNO = 2\n"
                            "ZCR_EP_PORT = 5236\n";

// The settings of three nodes without DFS are what makes the check ask the registry. Opening the
// registry is left to the tests, as one of them needs it closed.
class ArchZscTest : public ArchTest {
protected:
    void SetUp() override
    {
        ArchTest::SetUp();
        set_live(INI_PARA_ZSC_NODE, 3);
        set_live(INI_PARA_DFS_INI, 0);
    }
    void TearDown() override
    {
        // Closes in order from the registry in use down to the copies beneath it, before the base
        // fixture clears its own part. It also runs for the test that never opened a registry.
        zcr3_sys_destroy(nullptr);
        zcr_cfg_sys_destroy();
        vtd3_sys_close();
        ArchTest::TearDown();
    }
    // The order is fixed: lay out the copies, read the text into the configuration, validate it,
    // write it to the copies, and only then open the registry from them. An ASSERT in here leaves
    // just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
    void open_registry()
    {
        const std::string folder = dir_.file("zcr");
        const auto paths = vtd_test::make_copy_set(folder);
        for (const auto& p : paths)
            vtd_test::lay_registry(p);
        std::string text = kZscRegistry;
        // The folder is known only at run time, so the text carries a single @ in its place.
        text.replace(text.find('@'), 1, folder);
        uint32_t line = 0;
        ASSERT_EQ(zcr::cfg_read_text(text.c_str(), &line), 0) << line;
        // Success is 1 here, while the calls around it answer 0.
        ASSERT_EQ(zcr_cfg_sys_validate(0, ZCR3_VERSION, nullptr), 1);
        const char* list[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
        ASSERT_EQ(zcr_ctl_write_to_file(3, list, zcr_cfg_sys_get()), 0);
        ASSERT_EQ(zcr3_sys_init(nullptr, folder.c_str(), 4, 0, nullptr, nullptr), 0);
        ASSERT_EQ(zcr3_dll_get_group_seq_by_name("GRP_DB", &db_group_), 0);
    }
    int32_t check(int32_t lang = ZQERR_LANG_EN)
    {
        // Both outputs are put back before each call, so that a text or length left by an earlier
        // case can't pass for a new one.
        text_[0] = '\0';
        length_ = -1;
        return arch_cfg_remote_all_other_ep_check(&env_, lang, &length_, text_);
    }
    int32_t db_group_ = -1;
    int32_t length_ = -1;
    char text_[512] = "";
};

std::string zsc_remote(const char* section, const char* inst)
{
    // The folder is built from the section name, so two destinations made here do not share one.
    return std::string("[") + section + "]\nARCH_TYPE = REMOTE\nARCH_DEST = " + inst + "\nARCH_INCOMING_PATH = /in_" +
           section + "\n";
}

TEST_F(ArchZscTest, EveryOtherEndpointNeedsARemoteDestination)
{
    ASSERT_NO_FATAL_FAILURE(open_registry());
    // The text names the first endpoint without a REMOTE destination, taken in order of number:
    // with none configured it is EP[1], not EP[2]. EP[0] is this instance and is not asked for.
    // The lower-case zq_b matches the registry's ZQ_B.
    const struct {
        const char* what;
        std::string file;
        int32_t code;
        const char* text;
    } cases[] = {
        {"both others", zsc_remote("RB", "zq_b") + zsc_remote("RC", "ZQ_C"), 0, ""},
        {"endpoint 2 missing", zsc_remote("RB", "ZQ_B"), -8219, "Remote ARCHIVE does not config from ZSC EP[2]"},
        {"endpoint 1 missing", zsc_remote("RC", "ZQ_C"), -8219, "Remote ARCHIVE does not config from ZSC EP[1]"},
        // A REALTIME destination of the instance is not a REMOTE one.
        {"realtime only", "[RT]\nARCH_TYPE = REALTIME\nARCH_DEST = ZQ_B\n" + zsc_remote("RC", "ZQ_C"), -8219,
         "Remote ARCHIVE does not config from ZSC EP[1]"},
        {"none at all", "", -8219, "Remote ARCHIVE does not config from ZSC EP[1]"},
    };
    for (const auto& c : cases) {
        arch_cfg_sys_destroy();
        ASSERT_EQ(init(c.file), 0) << c.what << out_;
        EXPECT_EQ(check(), c.code) << c.what;
        EXPECT_STREQ(text_, c.text) << c.what;
        if (c.code != 0) {
            // The length is that of the text in bytes, without the terminator, and is looked at
            // only where a text was written.
            EXPECT_EQ(length_, (int32_t)strlen(c.text)) << c.what;
        }
    }
    // The text follows the language asked for.
    EXPECT_EQ(check(ZQERR_LANG_CN), -8219);
    // Relies on the last row still being loaded: it has no destinations, so the missing endpoint
    // is again number 1.
    EXPECT_STREQ(text_, "远程归档未从ZSC EP[1]配置");
}

TEST_F(ArchZscTest, FailedEndpointsAreCheckedToo)
{
    ASSERT_NO_FATAL_FAILURE(open_registry());
    // ZQ_C (position 2) taken out of the working list onto the error list.
    ASSERT_EQ(zcr3_dll_group_append_err_ep((uint16_t)db_group_, 2), 0);
    uint8_t n_ok = 0, ok[16] = {}, map[16] = {};
    ASSERT_EQ(zcr3_dll_group_get_ok_ep_arr((uint16_t)db_group_, &n_ok, ok, map), 0);
    // Makes sure that ZQ_C has left the working list. Without this the next check would prove
    // nothing about failed endpoints.
    ASSERT_EQ(n_ok, 2);
    ASSERT_EQ(init(zsc_remote("RB", "ZQ_B")), 0) << out_;
    EXPECT_EQ(check(), -8219);
    EXPECT_STREQ(text_, "Remote ARCHIVE does not config from ZSC EP[2]");
    // The record still holds RB, and reading a section of that name again would be refused.
    arch_cfg_sys_destroy();
    ASSERT_EQ(init(zsc_remote("RB", "ZQ_B") + zsc_remote("RC", "ZQ_C")), 0) << out_;
    EXPECT_EQ(check(), 0);
}

TEST_F(ArchZscTest, SingleNodeOrDfsAnswersWithoutTheRegistry)
{
    // No registry is open and no destination exists: asking would fail.
    ASSERT_EQ(init(""), 0) << out_;
    const struct {
        uint32_t node, dfs;
        int32_t code;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {2, 1, 0}};
    // Asking a closed registry fails, so the 0 in these rows shows that it was not asked. Either
    // fewer than two nodes or DFS switched on is enough.
    for (const auto& c : cases) {
        set_live(INI_PARA_ZSC_NODE, c.node);
        set_live(INI_PARA_DFS_INI, c.dfs);
        EXPECT_EQ(check(), c.code) << c.node << "/" << c.dfs;
        EXPECT_STREQ(text_, "");
    }
    // With two nodes and no DFS the registry is asked, and its failure answers.
    set_live(INI_PARA_ZSC_NODE, 2);
    set_live(INI_PARA_DFS_INI, 0);
    // The exact code belongs to the registry, so the test wants just a failure and a text for it.
    EXPECT_NE(check(), 0);
    EXPECT_STRNE(text_, "");
}

TEST_F(ArchZscTest, AFailingRegistryCallAnswersItsCode)
{
    ASSERT_NO_FATAL_FAILURE(open_registry());
    ASSERT_EQ(init(zsc_remote("RB", "ZQ_B") + zsc_remote("RC", "ZQ_C")), 0) << out_;
    // This instance is not in the database group.
    ini_enter();
    ini_set_str_value(INI_PARA_INSTANCE_NAME, "ZQ_X");
    ini_leave();
    // Both other endpoints have their destinations, so the instance name is the only thing that
    // can make the check fail.
    EXPECT_EQ(check(), -13203);
    char expected[512] = "";
    // The expected text comes from the same catalog and is not spelled out here. The check that it
    // is not empty keeps two empty texts from passing as equal.
    zqerr_get_err_desc_with_langage(-13203, ZQERR_LANG_EN, nullptr, expected, 0);
    EXPECT_STRNE(expected, "");
    EXPECT_STREQ(text_, expected);
    ini_enter();
    // Restored in lower case on purpose: the check succeeds again, so the instance is found in the
    // group without regard to case.
    ini_set_str_value(INI_PARA_INSTANCE_NAME, "zq_a");
    ini_leave();
    EXPECT_EQ(check(), 0);
}

}  // namespace
}  // namespace ziz_test

namespace ziz_test {
namespace {

TEST_F(ArchTest, SyncDestinationsAgainstTheDatabaseRole)
{
    const std::string sync = "[SY]\nARCH_TYPE = SYNC\nARCH_DEST = ZQ_S\n";
    const std::string realtime = "[RT]\nARCH_TYPE = REALTIME\nARCH_DEST = ZQ_R\n";
    const std::string timely = "[TI]\nARCH_TYPE = TIMELY\nARCH_DEST = ZQ_T\n";
    const std::string local = "[L1]\nARCH_TYPE = LOCAL\nARCH_DEST = /l1\n";
    // The refusal needs three things at once: role 2, at least one SYNC destination, and no
    // REALTIME or TIMELY one. The rows with 0 each take away one of them.
    const struct {
        const char* what;
        std::string file;
        uint16_t role;
        int32_t code;
    } cases[] = {
        {"sync alone, role 2", local + sync, 2, -807},
        {"two syncs, role 2", sync + "[SY2]\nARCH_TYPE = SYNC\nARCH_DEST = ZQ_U\n", 2, -807},
        {"sync alone, role 0", local + sync, 0, 0},
        {"sync alone, role 1", local + sync, 1, 0},
        {"sync and realtime, role 2", sync + realtime, 2, 0},
        {"sync and timely, role 2", sync + timely, 2, 0},
        {"no sync, role 2", local + realtime, 2, 0},
        {"nothing, role 2", "", 2, 0},
    };
    for (const auto& c : cases) {
        arch_cfg_sys_destroy();
        ASSERT_EQ(init(c.file), 0) << c.what << out_;
        // Started after init(), which holds a capture of its own until it returns. The comparison
        // below covers the whole output, so an accepted file must print nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(arch_cfg_sys_check_low(c.role), c.code) << c.what;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, c.code != 0 ? "Can not configure sync arch on SYNC or ASYNC standby database\n" : "")
            << c.what;
    }
}

}  // namespace
}  // namespace ziz_test

namespace ziz_test {
namespace {

TEST_F(ArchTest, MalPeersThatNoDestinationNames)
{
    const std::string mal = dir_.write("zqmal.ini",
                                       "[mal_a]\nMAL_INST_NAME = ZQ_A\nMAL_HOST = 10.0.0.1\nMAL_PORT = 5400\n"
                                       "[mal_b]\nMAL_INST_NAME = ZQ_B\nMAL_HOST = 10.0.0.2\nMAL_PORT = 5400\n"
                                       "[mal_c]\nMAL_INST_NAME = ZQ_C\nMAL_HOST = 10.0.0.3\nMAL_PORT = 5400\n"
                                       "[mal_d]\nMAL_INST_NAME = ZQ_D\nMAL_HOST = 10.0.0.4\nMAL_PORT = 5400\n");
    char err[MAL_CFG_ERR_BUF_SIZE] = "";
    // The four MAL instances are the list that is compared with the archive destinations, so they
    // have to be read before the check is called.
    ASSERT_EQ(mal_cfg_sys_init(&env_, mal.c_str(), 1, err), 0) << err;
    const std::string warning = " not configured in local zqarch.ini, if it is not in data watch system, you can "
                                "ignore this warnning info!";
    // ZQ_B named by a REALTIME destination, ZQ_D by a REMOTE one; ZQ_A is this instance.
    ASSERT_EQ(init("[RT]\nARCH_TYPE = REALTIME\nARCH_DEST = zq_b\n"
                   "[RE]\nARCH_TYPE = REMOTE\nARCH_DEST = ZQ_D\nARCH_INCOMING_PATH = /in_d\n"),
              0)
        << out_;
    {
        // The block ends this capture before the next one starts, so the two cases do not see each
        // other's lines.
        LogCapture log;
        EXPECT_EQ(mal_cfg_inst_check_in_arch(&env_), 0);
        for (const char* inst : {"ZQ_A", "ZQ_B", "ZQ_D"})
            EXPECT_TRUE(log.lines_with(std::string("Instance(") + inst + ")").empty()) << inst;
        // Exactly one line: ZQ_C is the only instance that is neither named by a destination nor
        // this one. It is a warning, and the call still answers 0.
        EXPECT_EQ(log.lines_with(std::string("Instance(ZQ_C)") + warning).size(), 1u);
    }
    // Without ARCH_INI nothing is checked; without MAL_INI the answer is -9501.
    set_live(INI_PARA_ARCH_INI, 0);
    {
        LogCapture log;
        EXPECT_EQ(mal_cfg_inst_check_in_arch(&env_), 0);
        EXPECT_TRUE(log.lines_with(warning).empty());
    }
    // Needed for the next case: with ARCH_INI off the call has just been seen to answer 0.
    set_live(INI_PARA_ARCH_INI, 1);
    set_live(INI_PARA_MAL_INI, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mal_cfg_inst_check_in_arch(&env_), -9501);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mal sys not configured, please check MAL_INI in zq.ini\n");
}

/* A subscriber named by a service of the client service file: its servers
   are checked as a host and port would be, through the look-up that the
   client installs at its start-up. */
TEST_F(ArchTest, SubscriptionServicesComeFromTheClientServiceFile)
{
    dir_.write("zi_vir.conf", fixture("subscb_zi_vir.conf"));
    // Points the client's look-up at the test folder, where the service file was just written.
    ScopedEnv vir("ZI_VIR_PATH", dir_.path().c_str());
    // Before the client has started there is nothing to look in.
    ziz_common::svc_servers_lookup_install(nullptr);
    // Without an installed look-up the answer is the same -808 as for an unknown service, though
    // far_svc is in the file and is accepted below.
    EXPECT_EQ(arch_cfg_check_subscb_svc(&env_, "far_svc"), -808);
    zpi_svc_lookup_install();
    // The names have to match the sections of subscb_zi_vir.conf. The code says which rule was
    // broken: -952 for a server that is this instance, -838 for a port that can't be used, -808
    // for a service that is not known.
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {
        {"far_svc", 0},        // blanks around host and port; a default port elsewhere
        {"FAR_SVC", 0},        // names match without case
        {"self_svc", -952},    // 127.0.0.1 with the default port is this instance
        {"bad_port", -838},
        {"signed_port", -838},
        {"empty_port", 0},     // an empty port is 0, not this instance's
        {"zero_led", -952},    // leading zeros do not hide this instance's port
        {"no_such_svc", -808},
        {"", -808},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arch_cfg_check_subscb_svc(&env_, c.name), c.code) << c.name;

    // The destination check sends a server without a port there.
    EXPECT_EQ(arch_cfg_check_subscb_dest(&env_, "SYSDBA/pw@far_svc"), 0);
    EXPECT_EQ(arch_cfg_check_subscb_dest(&env_, "SYSDBA/pw@self_svc"), -952);
    EXPECT_EQ(arch_cfg_check_subscb_dest(&env_, "SYSDBA/pw@no_such_svc"), -808);
    // Not a service of the file, yet accepted: localhost is recognised by itself, without regard
    // to case.
    EXPECT_EQ(arch_cfg_check_subscb_dest(&env_, "SYSDBA/pw@LocalHost"), 0);
    // And so does reading a file.
    EXPECT_EQ(init("[L]\nARCH_TYPE = LOCAL\nARCH_DEST = /a\n[S]\nARCH_TYPE = SUBSCRIBE\n"
                   "ARCH_DEST = SYSDBA/pw@no_such_svc\n"),
              -808);

    // A file without services knows none.
    dir_.write("zi_vir.conf", "TIME_ZONE=(480)\n");
    // The same name was accepted before the file was replaced, so the answer follows the file as
    // it is now and not an earlier reading of it.
    EXPECT_EQ(arch_cfg_check_subscb_svc(&env_, "far_svc"), -808);
    // The installed look-up is process-wide and would otherwise stay in place for the tests that
    // follow.
    ziz_common::svc_servers_lookup_install(nullptr);
}

}  // namespace
}  // namespace ziz_test
