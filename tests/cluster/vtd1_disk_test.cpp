/* The shared-disk layout and the version-1 voting disk: the strict
   checksum and name tables, opening and its refusals, the set-up sequence
   and header check, sector I/O with its retries and stops, the 1 MiB shift
   of version-4100 disks, raw devices and storage-server files, and the
   endpoint operations with their start and liveness checks. */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "cluster/vtd1_disk.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd_layout.h"
#include "disk_faults.h"
#include "fake_backends.h"
#include "fake_devices.h"
#include "fake_elog_host.h"
#include "log_capture.h"
#include "os/file_check.h"
#include "os/file_rw.h"
#include "seam.h"
#include "virtual_clock.h"
#include "vtd_test_util.h"

namespace {

using namespace vtd_test;
using ziz_test::DiskFaults;
using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::VirtualClock;

// The voting area starts 8 MiB into the disk, behind the head that the disk layout keeps at offset
// 0. Offsets built from this are for unshifted disks; version 4100 adds 1 MiB to them.
constexpr uint64_t kArea = 8 * kMiB;
// A group is 4096 bytes of its own data followed by 16 endpoint blocks of 8192: 4096 + 131072 =
// 135168.
constexpr uint64_t kGroup = 135168;

// The 1024 bytes skipped are the area's header. Group 1 starts at 8388608 + 1024 + 135168 =
// 8524800.
uint64_t group_at(int g) { return kArea + 1024 + g * kGroup; }
// The tests add the sector inside the block: 1024 for the request, 2048 for the crash-over flag,
// 2560 for the lost links, 3072 for the master endpoint and 3584 for the work state.
uint64_t blk_at(int g, int e) { return group_at(g) + 4096 + e * 8192; }

TEST(VtdLayout, StrictChecksumMatchesPublishedVectors)
{
    // The expected sums have the top bit set above a 16-bit value. The digits forwards and
    // backwards give different sums, so the order of the bytes counts and not just their total.
    struct Case {
        std::string bytes;
        uint32_t sum;
    } cases[] = {{"123456789", 0x800039D9u}, {"987654321", 0x8000BB3Du}, {std::string(1, '\x01'), 0x8000C0C1u}};
    for (const auto& c : cases)
        EXPECT_EQ(os_file_calc_checksum_strict(c.bytes.data(), (uint32_t)c.bytes.size()), c.sum) << c.bytes;
    // A head typed from the tables with its sum computed elsewhere passes; one
    // changed byte fails.
    auto head = fixture_bytes("vote_v1_4099.hex", 0, 512);
    // The sum covers the first 508 bytes and is stored in the last four of the sector, so the
    // length passed is also where the stored sum is found. Byte 9, changed next, is part of the
    // version.
    EXPECT_EQ(vtdsk3_check_chksum(head.data(), 508), 1);
    head[9] ^= 1;
    EXPECT_EQ(vtdsk3_check_chksum(head.data(), 508), 0);
}

TEST(VtdLayout, NameTablesAndTheirEdges)
{
    // The commands are picked around the gaps of the tables. Numbers 18 and 36 have a name in
    // version 3 only, so the two lookups must not share one table.
    struct Cmd {
        uint16_t cmd;
        const char* v1;
        const char* v3;
    } cmds[] = {{0, "NONE", "NONE"},
                {15, "EXTEND_NODE", "EXTEND_NODE"},
                {17, "ADJUST MASTER EP", "ADJUST MASTER EP"},
                {18, "UNKNOW CMD", "PRE SUSPEND"},
                {19, "UNKNOW CMD", "UNKNOW CMD"},
                {21, "EP_CRASH_STEP2", "EP_CRASH_STEP2"},
                {22, "UNKNOW CMD", "UNKNOW CMD"},
                {27, "UNKNOW CMD", "UNKNOW CMD"},
                {32, "UNKNOW CMD", "UNKNOW CMD"},
                {34, "MOD_ZCRV", "MOD_ZCRV"},
                {36, "UNKNOW CMD", "SELF_LINK_CHECK"},
                {42, "SET MASTER CSS", "SET MASTER CSS"},
                {43, "UNKNOW CMD", "UNKNOW CMD"},
                {65535, "UNKNOW CMD", "UNKNOW CMD"}};
    for (const auto& c : cmds) {
        // Both lookups write into the same buffer, which works because the first answer is
        // compared before the second call overwrites it.
        char out[25];
        EXPECT_STREQ(vtd_cmd_str_get(c.cmd, out), c.v1) << c.cmd;
        EXPECT_STREQ(vtd3_cmd_str_get(c.cmd, out), c.v3) << c.cmd;
    }
    struct Text {
        int value;
        const char* name;
    };
    // The values stand on both sides of each border: names exist at 160, 161 and 169 to 177, and
    // 162 to 168 is a hole. Both versions give the same texts.
    for (auto [v, name] : {Text{160, "STARTUP"}, Text{161, "STARTUP2"}, Text{162, "UNKNOWN"},
                           Text{168, "UNKNOWN"}, Text{169, "WORKING"}, Text{172, "SYSHALT"},
                           Text{177, "WRITE_ERR"}, Text{178, "UNKNOWN"}, Text{0, "UNKNOWN"}}) {
        EXPECT_STREQ(vtd_status_str_get(v), name) << v;
        EXPECT_STREQ(vtd3_status_str_get((uint8_t)v), name) << v;
    }
    // Endpoint states run from 1 to 7. Zero is not a state, so a cleared byte reads as invalid and
    // not as a start-up.
    for (auto [v, name] : {Text{0, "INVALID EP STATUS"}, Text{1, "STARTUP"}, Text{7, "CRASH_RECV"},
                           Text{8, "INVALID EP STATUS"}}) {
        EXPECT_STREQ(vtd_ep_status_to_str((uint8_t)v), name) << v;
        EXPECT_STREQ(vtd3_ep_status_to_str((uint8_t)v), name) << v;
    }
    for (auto [v, name] : {Text{1, "UNKNOWN"}, Text{2, "CSS"}, Text{3, "ASM"}, Text{4, "DB"}, Text{5, "UNKNOWN"}})
        EXPECT_STREQ(vtd_type_str_get((uint16_t)v), name) << v;
}

// Adds fresh version-1 disks to the shared fixture. A test can ask for several and damage one
// without touching the others.
class VtdV1 : public VtdTest {
protected:
    std::string disk(const std::string& name = "vote.asm", const char* fixture = "vote_v1_4099.hex")
    {
        // Each disk in a folder of its own: two voting disks side by side
        // refuse to open.
        const std::string folder = dir_.file("d" + std::to_string(++disks_));
        mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/" + name;
        // 9 MiB leaves 1 MiB behind the start of the area, enough for its header and seven whole
        // groups. The fixture text supplies just the parts that matter.
        make_disk(path, 9 * kMiB, {fixture});
        return path;
    }
    // Raised before use, so the first folder is d1 and no folder name comes back within a test.
    int disks_ = 0;
};

TEST_F(VtdV1, OpenReadsTheFixtureAndItsRecords)
{
    const auto path = disk();
    // The second argument asks for the disk to be checked while opening. With 0 a damaged disk
    // opens as well, which the tests further down use to reach the single checks.
    ASSERT_EQ(vtd_sys_open(path.c_str(), 1), 0);
    EXPECT_EQ(g_vtd_ver, 0);
    uint16_t n = 0;
    ASSERT_EQ(vtd_n_group_get(&n), 0);
    EXPECT_EQ(n, 2);
    vtd_group_info g{};
    ASSERT_EQ(vtd_group_info_get(0, &g), 0);
    EXPECT_EQ(g.type, 4);
    EXPECT_EQ(g.n_ep, 3);
    EXPECT_STREQ(g.blks[2].name, "G0EP2");
    EXPECT_EQ(g.blks[2].guid, 0x102u);
    EXPECT_EQ(g.blks[2].start_value, 7);
    EXPECT_EQ(g.blks[2].pid, 4242u);
    // This value is the heartbeat that the CSS test later finds in the log, where it is printed in
    // decimal as 1234605616436508552.
    EXPECT_EQ(g.blks[1].ts, 0x1122334455667788u);
    EXPECT_EQ(g.blks[1].vtd_status, 169);
    // Group 1 is a CSS group: its fresh record starts with status 0.
    vtd_group_info fresh{};
    // Type and endpoint count are not passed in: they come from the base information on the disk.
    // Slot 5 lies beyond the group's two endpoints and still gets its defaults, 255 as number and
    // 6 as system status.
    ASSERT_EQ(vtd_group_init(1, &fresh, 1), 0);
    EXPECT_EQ(fresh.type, 2);
    EXPECT_EQ(fresh.n_ep, 2);
    EXPECT_EQ(fresh.sta0, 0);
    EXPECT_EQ(fresh.blks[5].ep_seq, 255);
    EXPECT_EQ(fresh.blks[5].sys_status, 6);
}

TEST_F(VtdV1, OpenRefusals)
{
    const auto path = disk();
    EXPECT_EQ(vtd_sys_open(dir_.file("missing.asm").c_str(), 0), -14006);
    // The slash and 256 letters make 257 characters. Both versions refuse the length with the same
    // code, which differs from the one for a missing file.
    EXPECT_EQ(vtd_sys_open(("/" + std::string(256, 'p')).c_str(), 0), -6108);
    EXPECT_EQ(vtd3_sys_open(("/" + std::string(256, 'p')).c_str(), 0, 0xFFFF, 0, 0, 0), -6108);
    {
        // The block limits the failing open to this one call. The real one is back when the path
        // is opened below.
        ScopedSeam seam;
        seam.fail<&ziz_sys_table::open>(EACCES);
        EXPECT_EQ(vtd_sys_open(path.c_str(), 0), -4546);
    }
    ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
    // One disk can be open at a time: a second open is refused even for the same path, and the
    // first stays in use until it is closed.
    EXPECT_EQ(vtd_sys_open(path.c_str(), 0), -14007);
    vtd_sys_close();
    // A second voting disk beside it; a registry disk (type 126) would not count.
    make_disk(path.substr(0, path.rfind('/')) + "/other.asm", 4096, {"vote_v1_4099.hex"});
    EXPECT_EQ(vtd_sys_open(path.c_str(), 0), -11055);
    EXPECT_EQ(vtd_check_zcr_vtd_is_multi(path.c_str(), 1), 0);
    // The second argument picks the kind of disk to look for. A voting disk answers to 2 and to 0,
    // but not to 1.
    EXPECT_EQ(vtd_file_is_zcr_vote(path.c_str(), 2), 1);
    EXPECT_EQ(vtd_file_is_zcr_vote(path.c_str(), 1), 0);
    EXPECT_EQ(vtd_file_is_zcr_vote(path.c_str(), 0), 1);
}

TEST_F(VtdV1, ParentFolderOfAPath)
{
    // The path is cut at its last separator, and a backslash counts as one. When nothing but the
    // root, "+" or "$" would be left, the answer is 0 and the output is an empty string, so
    // callers can read it either way.
    struct Case {
        const char* path;
        int answer;
        const char* folder;
    } cases[] = {{"/a/b/c.asm", 1, "/a/b"}, {"a\\b", 1, "a"}, {"/a\\b/c", 1, "/a\\b"},
                 {"c.asm", 0, ""},       {"/c.asm", 0, ""}, {"+/x", 0, ""}, {"$/x", 0, ""}};
    for (const auto& c : cases) {
        char out[257];
        EXPECT_EQ(vtd_get_parent_dir(c.path, out), c.answer) << c.path;
        EXPECT_STREQ(out, c.folder) << c.path;
    }
}

TEST_F(VtdV1, SetUpThenHeaderCheckAndGoldenHeader)
{
    const auto path = disk();
    ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
    const auto before = read_bytes(path, kArea, 1024);
    // 0 and 21 lie just outside the allowed 1 to 20. The refusal has to come before any write, so
    // the 1024 header bytes are compared with a copy taken earlier.
    for (uint16_t bad : {0, 21}) {
        EXPECT_EQ(vtd_n_group_set(bad), -14008) << bad;
        EXPECT_EQ(read_bytes(path, kArea, 1024), before) << "nothing written for " << bad;
    }
    ASSERT_EQ(vtd_n_group_set(3), 0);
    // Only the count: version 0 is not 257, so the check passes.
    EXPECT_EQ(vtd_hdr_check_checksum(), 0);
    // Completes the header after the count is set, so the order matters: a count changed later
    // would no longer match the stored sum.
    ASSERT_EQ(vtd_hdr_set_checksum(), 0);
    EXPECT_EQ(read_bytes(path, kArea, 1024), fixture_bytes("vote_v1_header.hex", 0, 1024));
    EXPECT_EQ(vtd_hdr_check_checksum(), 0);
    // Offset 2 is the D of the signature. 'X' fails as a signature, while 'd' passes that test and
    // fails the sum, although both give the same code.
    write_bytes(path, kArea + 2, {'X'});
    EXPECT_EQ(vtd_hdr_check_checksum(), -13217);
    write_bytes(path, kArea + 2, {'d'});  // letter case is ignored; the sum now fails
    EXPECT_EQ(vtd_hdr_check_checksum(), -13217);
    write_bytes(path, kArea + 2, {'D'});
    EXPECT_EQ(vtd_hdr_check_checksum(), 0);
    // The two bytes at offset 17 are the number of groups, which may not be 0.
    write_bytes(path, kArea + 17, {0, 0});
    EXPECT_EQ(vtd_hdr_check_checksum(), -13217);
}

TEST_F(VtdV1, RefusalTextsOnTheConsole)
{
    // One kind of damage per fresh disk, and the text shows which check stopped the open. The
    // disk-type case also clears the head's sum, since a changed type would otherwise fail the sum
    // first. Clearing the group count breaks the header's sum too, yet the count is reported, so
    // it is checked earlier.
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> changes;
        const char* text;
    } cases[] = {
        {"head sum", {{508, {1, 2, 3, 0x80}}}, "Check vote disk checksum failed\n"},
        {"disk type without a head sum", {{0, {126}}, {508, {0, 0, 0, 0}}},
         "Check vote disk group_id:[126] failed, expected id:[125].\n"},
        {"no groups", {{kArea + 17, {0, 0}}}, "Vote disk check n_group:[0] failed, please check and try again.\n"},
        {"signature", {{kArea, {'W'}}}, "Vote disk check sig failed, please check and try again.\n"},
        {"header sum", {{kArea + 17, {3, 0}}}, "Vote disk check checksum failed, please check and try again.\n"},
    };
    for (const auto& c : cases) {
        const auto path = disk();
        for (const auto& [at, bytes] : c.changes)
            write_bytes(path, at, bytes);
        // Runs in a child process so that its console output can be collected. The child leaves
        // through _exit, which skips the exit handlers inherited from the test program, and the
        // opened disk ends with it.
        const std::string printed = ziz_test::printed_in_child(
            [&] { _exit(vtd_sys_open(path.c_str(), 1) == -13217 ? 0 : 1); }, 2);
        EXPECT_EQ(printed, c.text) << c.what;
    }
    const auto path = disk();
    // The added letter names a file that does not exist. These two refusals are printed even when
    // the open is not asked to check the disk.
    EXPECT_EQ(ziz_test::printed_in_child([&] { _exit(vtd_sys_open((path + "x").c_str(), 0) == -14006 ? 0 : 1); }, 2),
              "VOTE DISK not exist, please check and try again!\n");
    make_disk(path.substr(0, path.rfind('/')) + "/second.asm", 4096, {"vote_v1_4099.hex"});
    EXPECT_EQ(ziz_test::printed_in_child([&] { _exit(vtd_sys_open(path.c_str(), 0) == -11055 ? 0 : 1); }, 2),
              "VOTE DISK more than one in load path!\n");
}

TEST_F(VtdV1, HeadChecks)
{
    // A bad head sum: no shift, and the check names it.
    const auto bad = disk("bad.asm", "vote_v1_badsum.hex");
    // Opening without the check succeeds despite the bad sum, so the header check can be called by
    // itself.
    ASSERT_EQ(vtd_sys_open(bad.c_str(), 0), 0);
    EXPECT_EQ(g_vtd_ver, 0);
    EXPECT_EQ(vtd_hdr_check_checksum(), -13217);
    vtd_sys_close();
    // Heads of version 4097 or without the magic pass unchecked.
    write_bytes(bad, 8, {0x01, 0x10, 0, 0});
    ASSERT_EQ(vtd_sys_open(bad.c_str(), 1), 0);
    vtd_sys_close();
    // Puts version 4099 back before the magic is cleared. Otherwise the old version would still
    // excuse the head and the magic would not be tested.
    write_bytes(bad, 8, {0x03, 0x10, 0, 0});
    write_bytes(bad, 12, {0, 0, 0, 0});
    EXPECT_EQ(vtd_sys_open(bad.c_str(), 1), 0);
}

TEST_F(VtdV1, Version4100ShiftsEveryAccessAndTwentyGroupsEndOnTheLastBlock)
{
    const auto path = dir_.file("v4100.asm");
    // The file holds little more than the head and its copy at 1 MiB. It has to grow as the groups
    // are written, which lets its final size show where the last write ended.
    make_disk(path, kMiB + 512, {"vote_v1_4100.hex"});
    ASSERT_EQ(vtd3_sys_open(path.c_str(), 0, 0xFFFF, 0, 0, 0), 0);
    EXPECT_EQ(vtd3_sys_get_version(), 4100u);
    EXPECT_EQ(vtd3_sys_inited(), 0);
    EXPECT_EQ(g_vtd_ver, 4100);
    // The host's set-up through the version-3 entry points, served by their twins.
    ASSERT_EQ(vtd3_n_group_set(20), 0);
    ASSERT_EQ(vtd3_hdr_set_checksum(), 0);
    for (uint16_t g = 0; g < 20; ++g) {
        // The base information has to be on the disk before the group record is set up from it,
        // and the group's header is written from that record. The blocks come last.
        ASSERT_EQ(vtd3_group_binfo_flush(g, 4, 16), 0);
        vtd_group_info rec{};
        ASSERT_EQ(vtd3_group_init(g, &rec, 1), 0);
        ASSERT_EQ(vtd3_group_hdr_flush(&rec), 0);
        for (uint8_t e = 0; e < 16; ++e) {
            vtd_blk_info info{};
            info.ep_seq = info.ep_seq2 = e;
            snprintf(info.name, sizeof info.name, "N%u.%u", g, e);
            ASSERT_EQ(vtd3_blk_info_flush(nullptr, g, e, &info), 0);
        }
    }
    EXPECT_EQ(vtd3_hdr_check_checksum(), 0);
    // The last block of the last group ends at 9437184 + 1024 + 20 * 135168 = 12141568. A smaller
    // file would mean a missed shift, a larger one a write beyond the layout.
    EXPECT_EQ(file_size(path), kMiB + 8 * kMiB + 1024 + 20 * kGroup);
    // The header sits at 1 MiB + 8 MiB; the head copy at 1 MiB is untouched.
    EXPECT_EQ(read_bytes(path, 9 * kMiB, 5), (std::vector<uint8_t>{'V', 'T', 'D', 'S', 'K'}));
    EXPECT_EQ(read_bytes(path, kMiB, 512), fixture_bytes("vote_v1_4100.hex", kMiB, 512));
    vtd_blk_info last{};
    ASSERT_EQ(vtd3_blk_info_get(19, 15, &last), 0);
    EXPECT_STREQ(last.name, "N19.15");
    EXPECT_EQ(last.link_value, 1);
    // v3-only operations have no twin here.
    EXPECT_EQ(vtd3_other_info_init(), -14001);
    EXPECT_EQ(vtd3_grp_fail_ver_set(0, 1), -14001);
    EXPECT_EQ(vtd3_grp_fail_ver_get(0), 0u);
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 0, 99, 1, 2), 1);
}

TEST_F(VtdV1, ReadRetriesSleepDoublingAndStayOnOneOffset)
{
    for (const char* fixture : {"vote_v1_4099.hex", "vote_v1_4100.hex"}) {
        const auto path = disk(std::string(fixture) + ".asm", fixture);
        ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
        // Taken after the open, as that is what finds out the version.
        const uint64_t shift = g_vtd_ver == 4100 ? kMiB : 0;
        // The clock and the faults start after the open, so the recorded sleeps and offsets belong
        // to the one read below.
        VirtualClock clock;
        DiskFaults faults;
        faults.fail_reads(path, 2);
        alignas(512) uint8_t sector[512];
        ASSERT_EQ(vtd_read_buf(4096, sector, 512), 0);
        EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{1, 2}));
        // Two failures and a success make three reads at one place. On the shifted disk each is at
        // 4096 + 1048576 = 1052672; adding the shift inside the retry loop would move the second
        // read by another 1 MiB.
        EXPECT_EQ(faults.read_offsets(path), (std::vector<uint64_t>(3, 4096 + shift))) << fixture;
        vtd_sys_close();
        // The version is global state. Setting it to 0 keeps the shift of the 4100 disk away from
        // whatever is opened next.
        vtd_set_disk_version_ex(0);
    }
}

TEST_F(VtdV1, SeventhFailureStopsTheProcess)
{
    const auto path = disk();
    LogCapture log;
    log.expect_halt(
        [&] {
            VirtualClock clock;
            DiskFaults faults;
            // Returning without a halt makes the expectation fail, so a disk that could not be
            // opened is not taken for the stop under test.
            if (vtd_sys_open(path.c_str(), 0) != 0)
                return;
            // Seven failures use up the first try and its six repeats. The count matters: with
            // six, as shown below, the read still succeeds.
            faults.fail_reads(path, 7);
            alignas(512) uint8_t sector[512];
            vtd_read_buf(0, sector, 512);
        },
        "[!!!ZSC INFO!!!]failed to read voting disk, suggest to check shared storage.");
    log.expect_halt(
        [&] {
            VirtualClock clock;
            DiskFaults faults;
            if (vtd_sys_open(path.c_str(), 0) != 0)
                return;
            faults.fail_writes(path, -1);
            vtd_blk_crash_over_flush(0, 0, 1);
        },
        "[!!!ZSC INFO!!!]failed to write voting disk, suggest to check shared storage");
    // Six failed reads still succeed on the seventh, after 1+2+4+8+16+32 ms.
    ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
    VirtualClock clock;
    DiskFaults faults;
    faults.fail_reads(path, 6);
    uint8_t flag = 9;
    EXPECT_EQ(vtd_blk_crash_over_read(0, 0, &flag), 0);
    EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{1, 2, 4, 8, 16, 32}));
    // Writes retry the same way; the file layer retries each call itself
    // first, with pauses of its own.
    clock.clear_sleeps();
    // One attempt of the voting-disk layer uses up OS_FILE_RETRY_COUNT + 1 failures in the file
    // layer. Twice that makes two attempts fail and lets the third succeed.
    faults.fail_writes(path, 2 * (OS_FILE_RETRY_COUNT + 1));
    ASSERT_EQ(vtd_blk_crash_over_flush(0, 0, 1), 0);
    std::vector<uint64_t> own;
    // Drops the file layer's pauses by their length, which works as long as that length is not one
    // of the doubling values looked for, 1 and 2.
    for (uint64_t ms : clock.sleeps())
        if (ms != OS_FILE_RETRY_SLEEP_MS)
            own.push_back(ms);
    EXPECT_EQ(own, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(read_bytes(path, blk_at(0, 0) + 2048, 1), std::vector<uint8_t>{1});
    // A failed flush is answered, not a stop.
    faults.fail_flushes(path, 1);
    EXPECT_EQ(vtd_blk_crash_over_flush(0, 0, 1), -14003);
    vtd_sys_close();
    alignas(512) uint8_t sector[512];
    // After the close there is no disk to retry on, so both directions answer at once instead of
    // sleeping or stopping the process.
    EXPECT_EQ(vtd_read_buf(0, sector, 512), -14001);
    EXPECT_EQ(vtd_write_buf(0, sector, 512), -14001);
}

TEST_F(VtdV1, RawDeviceWritesAreNotFlushed)
{
    const auto file = disk("plain.asm");
    const auto raw = disk("raw0");
    struct Case {
        std::string path;
        bool raw;
    } cases[] = {{file, false}, {raw, true}};
    ziz_test::FakeDevices devices;
    // Makes an ordinary file look like a block device, so the raw path runs while its bytes can
    // still be read back from the file.
    devices.add(raw, S_IFBLK, 7, 42);
    for (const auto& c : cases) {
        // New for each disk, so the calls counted for the plain file are not carried over to the
        // raw one.
        ScopedSeam seam;
        seam.count<&ziz_sys_table::fsync>();
        seam.count<&ziz_sys_table::fdatasync>();
        ASSERT_EQ(vtd_sys_open(c.path.c_str(), 0), 0) << c.path;
        EXPECT_EQ(g_vtd_type, c.raw ? 2 : 3);
        ASSERT_EQ(vtd_blk_master_ep_flush(0, 1, 3), 0);
        // Both calls are added up, as either of them would count as a flush. Opening is included
        // in the count as well.
        const long flushes =
            seam.calls<&ziz_sys_table::fsync>() + seam.calls<&ziz_sys_table::fdatasync>();
        EXPECT_EQ(flushes > 0, !c.raw) << c.path;
        EXPECT_EQ(read_bytes(c.path, blk_at(0, 1) + 3072, 1), std::vector<uint8_t>{3});
        vtd_sys_close();
    }
}

TEST_F(VtdV1, StorageServerWritesGoInPiecesAndResumeAtTheFailedOne)
{
    ziz_test::FakeBackends backends(dir_.path());
    ASSERT_EQ(backends.start_asm(), 0) << backends.start_error();
    make_disk(backends.asm_path("+DATA/vote.asm"), 9 * kMiB, {"vote_v1_4099.hex"});
    ASSERT_EQ(vtd_sys_open("+DATA/vote.asm", 1), 0);
    VirtualClock clock;
    // Clears the count after the open, so that just the block's own writes are counted.
    backends.reset_calls();
    backends.fail("os_asm_file_write_by_offset", -4601, 1, 1);
    vtd_blk_info info{};
    info.ep_seq = info.ep_seq2 = 2;
    ASSERT_EQ(vtd_blk_info_flush(1, 2, &info), 0);
    // 16 pieces of 512 bytes, the second one twice: 17 calls, not 18.
    EXPECT_EQ(backends.calls("os_asm_file_write_by_offset"), 17);
    EXPECT_EQ(clock.sleeps(), std::vector<uint64_t>{1});
    vtd_blk_info back{};
    ASSERT_EQ(vtd_blk_info_get(1, 2, &back), 0);
    EXPECT_EQ(back.ep_seq, 2);
    // Starts from values other than the expected ones, so the read has to set both. Writing a
    // whole block leaves the answer sector with command 0 and value 100.
    int16_t cmd = 1;
    int32_t value = 0;
    ASSERT_EQ(vtd_blk_res_cmd_read(1, 2, &cmd, nullptr, &value, nullptr), 0);
    EXPECT_EQ(cmd, 0);
    EXPECT_EQ(value, 100);
}

TEST_F(VtdV1, LinkLostFlagsOnANeverWrittenSector)
{
    const auto path = disk();
    ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
    const uint64_t at = blk_at(1, 1) + 2560;
    // All bits set stands for a sector nobody has written. The flush must not take these bytes for
    // flags, so it turns them into 0 before it sets its own.
    write_bytes(path, at, std::vector<uint8_t>(512, 0xFF));
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(1, 1, 3, 9), 0);
    std::vector<uint8_t> want(17, 0);
    // There is one flag byte per endpoint, 0 to 15, followed at byte 16 by the last argument.
    want[3] = 1;
    want[16] = 9;
    EXPECT_EQ(read_bytes(path, at, 17), want);
    // The second flush reads the sector first: the flag of endpoint 3 stays, the one of 5 is
    // added, and byte 16 is replaced.
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(1, 1, 5, 4), 0);
    want[5] = 1;
    want[16] = 4;
    EXPECT_EQ(read_bytes(path, at, 17), want);
    write_bytes(path, at, std::vector<uint8_t>(512, 0xFF));
    // 255 names no endpoint. No flag is set, but the stale bytes are still cleared and byte 16 is
    // written.
    ASSERT_EQ(vtd_blk_mal_link_lost_flush(1, 1, 255, 7), 0);
    want.assign(17, 0);
    want[16] = 7;
    EXPECT_EQ(read_bytes(path, at, 17), want);
    // Link bytes above 1 read as 0.
    write_bytes(path, at, {2, 1, 0xFF});
    vtd_blk_info info{};
    ASSERT_EQ(vtd_blk_info_get(1, 1, &info), 0);
    EXPECT_EQ(info.link_lost[0], 0);
    EXPECT_EQ(info.link_lost[1], 1);
    EXPECT_EQ(info.link_lost[2], 0);
}

TEST_F(VtdV1, CssWatchWarnsEveryTenAndStopsAfterTheTimeOut)
{
    const auto path = disk();
    ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
    LogCapture log;
    uint64_t previous = 0, current = 0;
    uint32_t counter = 0;
    // The caller keeps the last timestamp and the counter between calls. The first call sees the
    // disk's value differ from 0, which counts as life.
    ASSERT_EQ(vtd_check_css_active(0, 1, &previous, &current, 1, &counter, 30), 1);
    EXPECT_EQ(counter, 0u) << "the first reading changes from 0";
    std::vector<int> answers;
    // The heartbeat stands still from here on. Calls 1 to 30 raise the counter and still answer 1;
    // at 31 the counter is above the limit of 30 and the answer is 0.
    for (int i = 0; i < 31; ++i)
        answers.push_back(vtd_check_css_active(0, 1, &previous, &current, 1, &counter, 30));
    EXPECT_EQ(answers, [] {
        std::vector<int> a(30, 1);
        a.push_back(0);
        return a;
    }());
    const auto warnings = log.lines_with("Local CSS has not been detected for about");
    // Warnings come at 10, 20 and 30 misses, and each names the time that is left: after 10 of 30
    // it is 20.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("about 10 seconds, new timestamp:1234605616436508552, instance may halt after 20 seconds"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[2].find("about 30 seconds"), std::string::npos);
    EXPECT_EQ(log.lines_with("check css is not active, err_cnt(31) > timeout(30), halt now!").size(), 1u);
    // A moving heartbeat resets the count; without counting nothing is counted.
    ASSERT_EQ(vtd_blk_timestamp_flush(0, 1, 5, 0, 169), 0);
    EXPECT_EQ(vtd_check_css_active(0, 1, &previous, &current, 1, &counter, 30), 1);
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(current, 5u);
    // The timestamp has not moved since the last call, but with counting switched off this is no
    // miss.
    EXPECT_EQ(vtd_check_css_active(0, 1, &previous, &current, 0, &counter, 30), 1);
    EXPECT_EQ(counter, 0u);
}

TEST_F(VtdV1, EndpointStartChecksItsBlockAndTakesANewGuid)
{
    const auto path = disk();
    ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
    {
        DiskFaults faults;
        uint64_t guid = 0;
        // The block of endpoint 2 belongs to endpoint 2, not 1.
        write_bytes(path, blk_at(0, 1), {2, 2});
        EXPECT_EQ(vtd_blk_info_init(0, 1, &guid, 6, 4, 9), -14009);
        // A refused start also overwrites the caller's guid with all ones, so an old value cannot
        // be mistaken for a new one.
        EXPECT_EQ(guid, UINT64_MAX);
        EXPECT_EQ(faults.writes(path), 0);
        // Restores the right number, without which the starts below would be refused in the same
        // way.
        write_bytes(path, blk_at(0, 1), {1, 1});
    }
    for (uint16_t type : {4, 3}) {
        uint64_t guid = 0;
        vtd_blk_info before{};
        ASSERT_EQ(vtd_blk_info_get(0, 1, &before), 0);
        ASSERT_EQ(vtd_blk_info_init(0, 1, &guid, 5, type, 9), 0);
        EXPECT_NE(guid, 0u);
        // The new guid must differ from the one in the block. In the second round that is the guid
        // of the first start, so a quick restart is covered too.
        EXPECT_NE(guid, before.guid);
        vtd_blk_info after{};
        ASSERT_EQ(vtd_blk_info_get(0, 1, &after), 0);
        EXPECT_EQ(after.guid, guid);
        // The guid also becomes the first timestamp, so a watcher sees the block change as soon as
        // the endpoint starts.
        EXPECT_EQ(after.ts, guid);
        EXPECT_EQ(after.sys_status, 5);
        EXPECT_EQ(after.start_value, 9);
        EXPECT_EQ(after.master_ep, 255);
        // Type 4 is a database group, the one type here that starts with the flag cleared.
        EXPECT_EQ(after.crash_over, type == 4 ? 0 : 1);
        EXPECT_STREQ(after.name, "G0EP1");
        EXPECT_EQ(after.pid, (uint32_t)getpid());
        uint64_t word = 0;
        int8_t b0 = 0;
        ASSERT_EQ(vtd_blk_req_cmd_read(0, 1, &word, nullptr, nullptr, &b0, nullptr, nullptr), 0);
        // The start also resets the request sector. All bits set stands for no request, so one
        // left for the previous run is not picked up.
        EXPECT_EQ(word, UINT64_MAX);
        EXPECT_EQ(b0, -1);
    }
    // Each result is fed back as the old value, and the calls follow so closely that a plain clock
    // reading would repeat. Zero must not appear either.
    uint64_t old = 0;
    for (int i = 0; i < 2000; ++i) {
        uint64_t g = 0;
        vtd_guid_ts_gen(old, &g);
        ASSERT_NE(g, 0u);
        ASSERT_NE(g, old);
        old = g;
    }
}

TEST_F(VtdV1, SectorsRoundTripWithNullOutputsSkipped)
{
    const auto path = disk();
    ASSERT_EQ(vtd_sys_open(path.c_str(), 0), 0);
    const uint8_t list[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(vtd_group_eps_flush(1, 7, 8, list, 9, 0x0102030405060708u), 0);
    // The layout differs from the argument order: three single bytes, then the 64-bit word low
    // byte first, and the 16-entry list last, from offset 11.
    EXPECT_EQ(read_bytes(path, group_at(1), 27),
              (std::vector<uint8_t>{7, 8, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    uint8_t v0 = 0, v2 = 0, got[16] = {};
    uint64_t word = 0;
    ASSERT_EQ(vtd_group_eps_read(1, &v0, nullptr, got, &v2, &word), 0);
    EXPECT_EQ(v0, 7);
    EXPECT_EQ(v2, 9);
    EXPECT_EQ(word, 0x0102030405060708u);
    EXPECT_EQ(memcmp(got, list, 16), 0);
    const uint8_t data[16] = {0xAA, 0xBB};
    // The word comes between the group and the endpoint in the arguments. In the sector it takes
    // bytes 0 to 7, the command 8 and 9, the next value 10 to 17, then come -3 as 0xFD, 4, and the
    // data from byte 20.
    ASSERT_EQ(vtd_blk_req_cmd_flush(0, 77, 2, 34, 5, -3, 4, data), 0);
    EXPECT_EQ(read_bytes(path, blk_at(0, 2) + 1024, 22),
              (std::vector<uint8_t>{77, 0, 0, 0, 0, 0, 0, 0, 34, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0xFD, 4, 0xAA, 0xBB}));
    int16_t cmd = 0;
    int8_t b0 = 0;
    ASSERT_EQ(vtd_blk_req_cmd_read(0, 2, nullptr, &cmd, nullptr, &b0, nullptr, nullptr), 0);
    EXPECT_EQ(cmd, 34);
    EXPECT_EQ(b0, -3);
    ASSERT_EQ(vtd_group_stas_flush(0, 4, 5), 0);
    uint8_t s1 = 0;
    ASSERT_EQ(vtd_group_stas_read(0, nullptr, &s1), 0);
    EXPECT_EQ(s1, 5);
    write_bytes(path, blk_at(0, 0) + 2048, {2});
    uint8_t crash = 9;
    ASSERT_EQ(vtd_blk_crash_over_read(0, 0, &crash), 0);
    EXPECT_EQ(crash, 0) << "only the byte 1 reads as set";
    // The byte checked holds the last argument, 3, and not the 99 before it.
    ASSERT_EQ(vtd_blk_work_sta_flush(0, 0, 99, 3), 0);
    EXPECT_EQ(read_bytes(path, blk_at(0, 0) + 3584, 1), std::vector<uint8_t>{3});
    // Base information out of range: message 609 and -14009.
    LogCapture log;
    // The group's base information lies 1024 bytes into the group, its type first. 9 is not a
    // known type, so the whole record is refused.
    write_bytes(path, group_at(1) + 1024, {9, 0});
    vtd_group_info rec{};
    EXPECT_EQ(vtd_group_info_get(1, &rec), -14009);
    EXPECT_EQ(log.lines_with("Group 1 check group_type failed").size(), 1u);
}

}  // namespace
