/* The version-3 cluster registry on ZCRV copies: the folder checks, the
   opening on three copies and its choice among disagreeing ones, the
   fallback to a version-1 disk, the quorum load by timestamp with and
   without the command flag, its stops, and group writes that reach every
   copy without undoing another node's blocks. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "cluster/vtd_layout.h"
#include "cluster/zcr_area.h"
#include "cluster/zcr_copy.h"
#include "cluster/zcr_disk.h"
#include "cluster/zcr_lookup.h"
#include "cluster/zqzcr_ini.h"
#include "disk_faults.h"
#include "log_capture.h"
#include "os/file_check.h"
#include "os/file_open.h"
#include "virtual_clock.h"
#include "vtd_test_util.h"

namespace {

using namespace vtd_test;
using ziz_test::DiskFaults;
using ziz_test::LogCapture;
using ziz_test::VirtualClock;

constexpr uint64_t kCopyArea = 17 * kMiB;

uint64_t copy_grp_at(int g) { return kCopyArea + 0x1000 + (uint64_t)g * 0x1000; }

/* Sets a group's timestamp on one copy; a resealed block keeps a good sum. */
void set_grp_ts(const std::string& path, int g, uint64_t ts, bool reseal = true)
{
    auto blk = read_bytes(path, copy_grp_at(g), 4096);
    vtd::put64(blk.data(), 176, ts);
    if (reseal)
        vtd::put32(blk.data(), 4092, os_file_calc_checksum_strict(blk.data(), 4092));
    write_bytes(path, copy_grp_at(g), blk);
}

class ZcrV3 : public VtdTest {
protected:
    void TearDown() override
    {
        zcr3_sys_destroy(nullptr);
        zcr_sys_destroy(nullptr);
        VtdTest::TearDown();
    }
    /* Three copies of generation 6 in one folder, each with the registry's
       directory entry and the hand-typed area at AU 17. */
    std::vector<std::string> copies(int present = 3)
    {
        folder_ = dir_.file("set" + std::to_string(++sets_));
        auto paths = make_copy_set(folder_, present);
        for (int k = 0; k < present; ++k)
            lay_registry(paths[k]);
        return paths;
    }
    int32_t open(const std::string& path, uint16_t type = 0)
    {
        char msg[ZCR_MSG_SIZE];
        int32_t len = -1;
        const int32_t r = zcr3_sys_init(nullptr, path.c_str(), type, 0, msg, &len);
        msg_ = msg;
        return r;
    }
    std::string folder_;
    std::string msg_;
    int sets_ = 0;
};

TEST_F(ZcrV3, OpensThreeCopiesAndReadsFromMemory)
{
    const auto paths = copies();
    ASSERT_EQ(open(folder_, 4), 0) << msg_;
    EXPECT_EQ(zcr3_sys_get_ver(), 12289u);
    EXPECT_EQ(zcr3_sys_get_zcr_offset(), (int64_t)kCopyArea);
    EXPECT_EQ(global_zcr3_sys.n_copy, 3);
    EXPECT_EQ(global_zcr3_sys.generation, 6u);
    EXPECT_EQ(global_zcr3_sys.own_group, 0);
    EXPECT_EQ(global_zcr3_sys.load_timeout, 30000u);  // the DB group's 30
    uint16_t count = 0;
    char listed[5][257];
    zcr3_dll_get_disk_path(&count, listed);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(listed[2]), paths[2]);

    zcr_hdr_info hdr{};
    ASSERT_EQ(zcr3_dll_get_hdr_info(&hdr), 0);
    EXPECT_EQ(hdr.n_group, 2);
    EXPECT_EQ(hdr.mode, 1);
    EXPECT_EQ(std::string(hdr.zcr_path), paths[0]);
    zcr3_set_zcr_mode(0);
    ASSERT_EQ(zcr3_dll_get_hdr_info(&hdr), 0);
    EXPECT_EQ(hdr.mode, 0);  // the in-memory mode while open
    zcr_ep_info ep{};
    ASSERT_EQ(zcr3_dll_get_ep_info_by_type(4, 0, &ep), 0);
    EXPECT_STREQ(ep.host, "fe80::1");
    uint16_t slot = 0, seqno = 0;
    int32_t group = -1;
    ASSERT_EQ(zcr3_dll_get_group_seq_by_type(4, "DB1", &slot, &seqno, &group), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(zcr3_dll_find_group_seqno(3, 0), 1);
    EXPECT_EQ(zcr3_dll_get_disk_err_cnt(1), 5u);

    // The plain readers see memory: a change on disk shows only on reload.
    for (const auto& p : paths)
        set_grp_ts(p, 0, 41);
    zcr_grp_info g{};
    ASSERT_EQ(zcr3_dll_get_grp_info(0, &g), 0);
    EXPECT_EQ(g.timestamp, 0u);
    ASSERT_EQ(zcr3_dll_get_grp_info_ex(0, &g, 1), 0);
    EXPECT_EQ(g.timestamp, 41u);
}

TEST_F(ZcrV3, TwoIdenticalCopiesOutvoteTheThird)
{
    struct Case {
        int changed;
        int chosen;
        std::vector<std::string> warnings;
    } cases[] = {{2, 0, {"src_disk_id:0 dst_disk_id:2"}},
                 {0, 1, {"src_disk_id:0 dst_disk_id:1", "src_disk_id:0 dst_disk_id:2"}}};
    for (const auto& c : cases) {
        LogCapture log;
        const auto paths = copies();
        write_bytes(paths[c.changed], kCopyArea + 0x3000, {0x77});
        ASSERT_EQ(open(folder_), 0) << msg_;
        // The area read is the majority's: the changed byte is not in memory.
        EXPECT_EQ(global_zcr3_sys.area[0x3000], 0);
        const auto lines = log.lines_with("zcr metadata check fail");
        ASSERT_EQ(lines.size(), c.warnings.size()) << c.changed;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.warnings[i]), std::string::npos) << lines[i];
        zcr3_sys_destroy(nullptr);
    }
    // Three different copies: no majority.
    const auto paths = copies();
    write_bytes(paths[1], kCopyArea + 0x3000, {1});
    write_bytes(paths[2], kCopyArea + 0x3000, {2});
    EXPECT_EQ(open(folder_), ZCR_E_CHECK);
    EXPECT_EQ(msg_, "ZCR disk check failed, please check and try again.");
}

TEST_F(ZcrV3, FoldersAndCopySets)
{
    const std::string a = dir_.file("Ab"), b = dir_.file("ab");
    mkdir(a.c_str(), 0755);
    mkdir(b.c_str(), 0755);
    EXPECT_EQ(zcr3_check_multipath_validate((a + "," + b).c_str()), 0);
    EXPECT_EQ(zcr3_check_multipath_validate((a + "/," + dir_.file("none")).c_str()), 0);  // no such folder
    EXPECT_EQ(zcr3_check_multipath_validate(dir_.file("plain.asm").c_str()), 1);
    const auto paths = copies();
    EXPECT_EQ(zcr3_check_multipath_validate((a + "/," + folder_).c_str()), 1);
    EXPECT_EQ(open(a + "," + b), -11002);
    EXPECT_EQ(msg_, "zcr get disk from load dir failed\n");
    EXPECT_EQ(open(a), ZCR_E_IO);  // a folder without copies

    // A fourth disk claiming copy index 2 of the same set: -11055.
    const std::string twin = folder_ + "/twin.asm";
    make_copy(twin, 2, "zcrv_au_g6.hex", {paths[0], paths[1], twin});
    EXPECT_EQ(open(folder_), ZCR_E_MULTI);
    remove(twin.c_str());
    // One of three copies is not over half.
    remove(paths[1].c_str());
    remove(paths[2].c_str());
    EXPECT_EQ(open(folder_), -11061);
    EXPECT_EQ(zcr3_sys_get_ver(), 0u);
    EXPECT_EQ(zcr3_sys_get_zcr_offset(), -1);
}

TEST_F(ZcrV3, APlainPathOpensAVersionOneDisk)
{
    const std::string folder = dir_.file("v1");
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/zcr.asm";
    make_disk(path, 0xC01000, {"zcr_v1_4099.hex"});
    ASSERT_EQ(open(path), 0) << msg_;
    EXPECT_EQ(zcr3_sys_get_ver(), 4099u);
    EXPECT_EQ(zcr3_sys_get_zcr_offset(), (int64_t)(8 * kMiB));
    zcr_grp_info g{};
    ASSERT_EQ(zcr3_dll_get_grp_info(0, &g), 0);
    EXPECT_STREQ(g.name, "DBG");
    ASSERT_EQ(zcr3_dll_group_err_ep_clear(0), 0);
    EXPECT_EQ(read_bytes(path, 8 * kMiB + 0x1000 + 147, 2), (std::vector<uint8_t>{0, 0xFF}));
    EXPECT_EQ(zcr3_get_zcr_mode(), 1);
}

TEST_F(ZcrV3, QuorumLoadByTimestamp)
{
    const auto paths = copies();
    ASSERT_EQ(open(folder_), 0) << msg_;
    struct Case {
        std::vector<uint64_t> ts;
        std::vector<bool> sealed;
        int32_t answer;
        uint64_t taken;
    } cases[] = {{{7, 7, 9}, {true, true, true}, 1, 7},
                 {{9, 7, 7}, {true, true, true}, 1, 7},
                 {{7, 8, 9}, {true, true, true}, 0, 9},
                 // A copy whose block fails its sum takes no part.
                 {{9, 7, 8}, {false, true, true}, 0, 8},
                 {{9, 7, 7}, {false, true, true}, 1, 7}};
    zcr3_sys_set_cmd_flag(1);
    for (const auto& c : cases) {
        for (int k = 0; k < 3; ++k)
            set_grp_ts(paths[k], 0, c.ts[k], c.sealed[k]);
        alignas(512) uint8_t block[4096];
        EXPECT_EQ(zcr3_load_from_disk(block, 0x1000, 4096, ZCR3_LOAD_GROUP), c.answer) << c.ts[0] << c.ts[1] << c.ts[2];
        EXPECT_EQ(vtd::get64(block, 176), c.taken);
    }
    // Two of three unreadable: with the flag the good copy serves.
    set_grp_ts(paths[2], 0, 12);
    DiskFaults faults;
    faults.fail_reads(paths[0], 1);
    faults.fail_reads(paths[1], 1);
    alignas(512) uint8_t block[4096];
    EXPECT_EQ(zcr3_load_from_disk(block, 0x1000, 4096, ZCR3_LOAD_GROUP), 0);
    EXPECT_EQ(vtd::get64(block, 176), 12u);
}

TEST_F(ZcrV3, LoadsThatFindNoQuorumStopTheProcess)
{
    const auto paths = copies();
    LogCapture log;
    log.expect_halt(
        [&] {
            if (open(folder_) != 0)
                return;
            DiskFaults faults;
            faults.fail_reads(paths[0], -1);
            faults.fail_reads(paths[1], -1);
            zcr_grp_info g{};
            zcr3_dll_get_grp_info_ex(0, &g, 1);
        },
        "zcr_load_from_disk fail.");
    LogCapture timeout_log;
    timeout_log.expect_halt(
        [&] {
            if (open(folder_) != 0)
                return;
            VirtualClock clock;
            set_grp_ts(paths[0], 0, 5);
            set_grp_ts(paths[1], 0, 6);
            set_grp_ts(paths[2], 0, 7);
            zcr_grp_info g{};
            zcr3_dll_get_grp_info_ex(0, &g, 1);
        },
        "zcr_load_from_disk timeout.");
}

TEST_F(ZcrV3, AGroupWrittenTwiceGainsTwoOnEveryCopyAndLeavesOtherBlocks)
{
    const auto paths = copies();
    ASSERT_EQ(open(folder_), 0) << msg_;
    // Another node changes group 1 on every copy after our opening.
    for (const auto& p : paths)
        write_bytes(p, copy_grp_at(1) + 2, {'Z'});
    zcr_grp_info g{};
    ASSERT_EQ(zcr3_dll_get_grp_info(0, &g), 0);
    ASSERT_EQ(zcr3_dll_set_grp_info(0, &g), 0);
    ASSERT_EQ(zcr3_dll_set_grp_info(0, &g), 0);
    EXPECT_EQ(g.timestamp, 2u);
    const auto first = read_bytes(paths[0], copy_grp_at(0), 4096);
    EXPECT_EQ(vtd::get64(first.data(), 176), 2u);
    EXPECT_EQ(vtd::get32(first.data(), 4092), os_file_calc_checksum_strict(first.data(), 4092));
    for (const auto& p : paths) {
        EXPECT_EQ(read_bytes(p, copy_grp_at(0), 4096), first) << p;
        EXPECT_EQ(read_bytes(p, copy_grp_at(1) + 2, 1)[0], 'Z') << p;
    }
    ASSERT_EQ(zcr3_dll_get_grp_info_ex(0, &g, 1), 0);
    EXPECT_EQ(g.timestamp, 2u);
    // The error list through the version-3 writer: appended once.
    ASSERT_EQ(zcr3_dll_group_append_err_ep(0, 0), 0);
    ASSERT_EQ(zcr3_dll_group_append_err_ep(0, 0), 0);
    uint8_t n_err = 0, err[16] = {}, map[16] = {};
    ASSERT_EQ(zcr3_dll_group_get_err_ep_arr(0, &n_err, err, map), 0);
    EXPECT_EQ(n_err, 2);
    EXPECT_EQ(read_bytes(paths[2], copy_grp_at(0) + 147, 3), (std::vector<uint8_t>{2, 2, 0}));
    // A copy whose writes fail is closed; the other two still hold a majority.
    DiskFaults faults;
    faults.fail_writes(paths[1], -1);
    ASSERT_EQ(zcr3_dll_group_err_ep_clear(0), 0);
    EXPECT_EQ(read_bytes(paths[0], copy_grp_at(0) + 147, 1)[0], 0);
    EXPECT_EQ(read_bytes(paths[1], copy_grp_at(0) + 147, 1)[0], 2);
}

// A group write that has answered is on a majority of the copies: a power
// cut right after it loses nothing that the reopened registry reads, even
// when one copy's disk refused to make it durable.
TEST_F(ZcrV3, AnAnsweredGroupWriteSurvivesAPowerCut)
{
    const auto paths = copies();
    ASSERT_EQ(open(folder_), 0) << msg_;
    {
        DiskFaults faults;
        for (const auto& p : paths)
            faults.lose_unsynced(p);
        faults.fail_flushes(paths[2], 1);
        ASSERT_EQ(zcr3_dll_group_append_err_ep(0, 0), 0);
        EXPECT_EQ(faults.unsynced(paths[0]), 0);
        EXPECT_EQ(faults.unsynced(paths[1]), 0);
        faults.crash();
    }
    zcr3_sys_destroy(nullptr);
    ASSERT_EQ(open(folder_), 0) << msg_;
    uint8_t n_err = 0, err[16] = {}, map[16] = {};
    ASSERT_EQ(zcr3_dll_group_get_err_ep_arr(0, &n_err, err, map), 0);
    ASSERT_EQ(n_err, 2);
    EXPECT_EQ(err[1], 0);
    // Two copies that cannot make a write durable are no majority.
    LogCapture log;
    log.expect_halt(
        [&] {
            if (open(folder_) != 0)
                return;
            DiskFaults faults;
            faults.fail_flushes(paths[0], -1);
            faults.fail_flushes(paths[1], -1);
            zcr3_dll_group_err_ep_clear(0);
        },
        "flush zcr file fail.");
}

TEST_F(ZcrV3, ConfigurationLookUps)
{
    int32_t configured = 7, code = 0;
    char host[129] = "x", message[512] = "";
    int16_t port = 0, count = 0, position = 9;
    // No registry groups at all: nothing configured.
    EXPECT_EQ(cfg_get_asm_host_from_zcr(nullptr, "DB0", 0, &configured, host, &port, message, &code), 0);
    EXPECT_EQ(configured, 0);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(port, -1);
    // No node settings: one endpoint, position 0.
    EXPECT_EQ(cfg_get_db_from_zcr_by_instname("DB0", &count, &position, message, &code), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(position, 0);

    copies();
    ASSERT_EQ(open(folder_), 0) << msg_;
    EXPECT_EQ(cfg_get_asm_host_from_zcr(nullptr, "DB0", 0, &configured, host, &port, message, &code), 0);
    EXPECT_EQ(configured, 1);
    EXPECT_STREQ(host, "10.0.0.9");
    EXPECT_EQ(port, 5239);
    ASSERT_EQ(zqzcr_cfg_add_value("ZQZCR_PATH", "/dev/zcr", ZQZCR_FILE_CODE), 0);
    ASSERT_EQ(zqzcr_cfg_add_value("ZQZCR_ASM_PORT", "6000", ZQZCR_FILE_CODE), 0);
    ASSERT_EQ(zqzcr_cfg_add_value("ZQZCR_SEQNO", "2", ZQZCR_FILE_CODE), 0);
    EXPECT_EQ(cfg_get_asm_host_from_zcr(nullptr, "DB0", 0, &configured, host, &port, message, &code), 0);
    EXPECT_EQ(port, 6000);
    EXPECT_EQ(cfg_get_db_from_zcr_by_instname(nullptr, &count, &position, message, &code), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(position, 2);
    ASSERT_EQ(zqzcr_cfg_add_value("ZQZCR_SEQNO", "5", ZQZCR_FILE_CODE), 0);
    EXPECT_EQ(cfg_get_db_from_zcr_by_instname(nullptr, &count, &position, message, &code), -13209);
    EXPECT_EQ(code, -13209);
    EXPECT_NE(std::string(message), "");
    // A slot whose sum fails answers its code through the message.
    global_zcr3_sys.area[0x201000 + 4] ^= 1;
    EXPECT_EQ(cfg_get_asm_host_from_zcr(nullptr, "DB0", 0, &configured, host, &port, message, &code), ZCR_E_CHECK);
    EXPECT_EQ(code, ZCR_E_CHECK);
    zqzcr_cfg_sys_destroy();
}

TEST_F(ZcrV3, CopiesRemovedAndAddedBack)
{
    const auto paths = copies();
    ASSERT_EQ(open(folder_), 0) << msg_;
    uint16_t before = 0, after = 0;
    ASSERT_EQ(zcr3_sys_mod_disk(1, paths[1].c_str(), &before, &after), 0);
    EXPECT_EQ(before, 3);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(global_zcr3_sys.generation, 7u);
    EXPECT_EQ(std::string(global_zcr3_sys.slots[1].path), paths[2]);
    EXPECT_EQ(zcr3_sys_mod_disk(1, paths[1].c_str(), &before, &after), -11013);
    // Below the new generation, already a copy, too long a path.
    EXPECT_EQ(zcr3_sys_mod_disk(0, paths[1].c_str(), &before, &after), ZCR_E_MULTI);
    EXPECT_EQ(zcr3_sys_mod_disk(0, paths[0].c_str(), &before, &after), ZCR_E_MULTI);
    EXPECT_EQ(zcr3_sys_mod_disk(0, std::string(257, 'p').c_str(), &before, &after), -6108);
    EXPECT_EQ(zcr3_sys_mod_disk(0, (folder_ + "/none.asm").c_str(), &before, &after), ZCR_E_OPEN);
    // A version-1 disk is of another version.
    const std::string old = dir_.file("old.asm");
    make_disk(old, 0xC01000, {"zcr_v1_4099.hex"});
    EXPECT_EQ(zcr3_sys_mod_disk(0, old.c_str(), &before, &after), ZCR_E_DISK_VERSION);
    // The copy made again at generation 7 joins, and the next write reaches it.
    make_copy(paths[1], 1, "zcrv_au_g7.hex", paths);
    lay_registry(paths[1]);
    ASSERT_EQ(zcr3_sys_mod_disk(0, paths[1].c_str(), &before, &after), 0);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(global_zcr3_sys.slots[2].idx, 1);
    ASSERT_EQ(zcr3_dll_group_append_err_ep(0, 0), 0);
    EXPECT_EQ(read_bytes(paths[1], copy_grp_at(0) + 147, 3), (std::vector<uint8_t>{2, 2, 0}));
    // A closed copy is reopened by the next load.
    zcr3_sys_close_handle(1);
    EXPECT_EQ(global_zcr3_sys.slots[2].handle, OS_FILE_HANDLE_INVALID);
    zcr_grp_info g{};
    ASSERT_EQ(zcr3_dll_get_grp_info_ex(0, &g, 1), 0);
    EXPECT_NE(global_zcr3_sys.slots[2].handle, OS_FILE_HANDLE_INVALID);
}

TEST_F(ZcrV3, LoadsThroughTheVotingDiskEngineWhenItRuns)
{
    const auto paths = copies();
    ASSERT_EQ(vtd3_sys_open(folder_.c_str(), 0, 0xFFFF, 0, 0, 0), 0);
    ASSERT_EQ(vtd3_sys_inited(), 1);
    ASSERT_EQ(open(folder_), 0) << msg_;
    for (int k = 0; k < 3; ++k)
        set_grp_ts(paths[k], 0, k == 2 ? 9 : 7);
    // The registry's own handles closed and beyond reopening: only the
    // engine can read the copies now.
    for (int16_t k = 0; k < 3; ++k)
        zcr3_sys_close_handle(k);
    for (auto& slot : global_zcr3_sys.slots)
        slot.path[0] = '\0';
    zcr_grp_info g{};
    ASSERT_EQ(zcr3_dll_get_grp_info_ex(0, &g, 1), 0);
    EXPECT_EQ(g.timestamp, 7u);
    for (int k = 0; k < 3; ++k)
        snprintf(global_zcr3_sys.slots[k].path, 257, "%s", paths[k].c_str());
    // A copy whose block fails its sum is left out: 8 is the newest valid.
    set_grp_ts(paths[0], 0, 9, false);
    set_grp_ts(paths[1], 0, 7);
    set_grp_ts(paths[2], 0, 8);
    zcr3_sys_set_cmd_flag(1);
    alignas(512) uint8_t block[4096];
    EXPECT_EQ(zcr3_load_from_disk(block, 0x1000, 4096, ZCR3_LOAD_GROUP), 0);
    EXPECT_EQ(vtd::get64(block, 176), 8u);
    // Writes still reach every copy.
    ASSERT_EQ(zcr3_dll_group_err_ep_clear(0), 0);
    for (const auto& p : paths)
        EXPECT_EQ(read_bytes(p, copy_grp_at(0) + 147, 1)[0], 0) << p;
}

// The voting disk's copy table repaired by the registry: a failed copy is
// opened again into its slot, one still draining gets it as its spare, one
// of another generation is left closed, and a copy whose I/O has hung for
// the time-out and a minute is marked failed.
TEST_F(ZcrV3, FailedVotingCopiesAreReopenedAndHungOnesFailed)
{
    const auto paths = copies();
    ASSERT_EQ(vtd3_sys_open(folder_.c_str(), 0, 0xFFFF, 0, 0, 0), 0);
    vtd3_sys* v = vtd3_sys_get();
    ASSERT_EQ(v->n_copy, 3);
    char out[5][257] = {};
    auto fail_closed = [&](int s) {
        os_mutex2_enter(&v->sys_mutex);
        os_file_close(v->objs[s].handle);
        v->objs[s].handle = OS_FILE_HANDLE_INVALID;
        v->objs[s].state = VTD3_ZCRV_FAILED;
        os_mutex2_exit(&v->sys_mutex);
    };
    fail_closed(1);
    EXPECT_EQ(zcr3_zcrv_disk_auto_open(out), 1);
    EXPECT_EQ(std::string(out[0]), paths[1]);
    EXPECT_EQ(v->objs[1].state, VTD3_ZCRV_OK);
    EXPECT_NE(v->objs[1].handle, OS_FILE_HANDLE_INVALID);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v->check_cnt[k], 1u) << k;

    // Failed with its handle still open: the fresh handle waits as spare.
    v->objs[2].state = VTD3_ZCRV_FAILED;
    EXPECT_EQ(zcr3_zcrv_disk_auto_open(nullptr), 1);
    EXPECT_EQ(v->objs[2].state, VTD3_ZCRV_FAILED);
    ASSERT_NE(v->objs[2].spare, OS_FILE_HANDLE_INVALID);
    os_file_close(v->objs[2].spare);
    v->objs[2].spare = OS_FILE_HANDLE_INVALID;
    v->objs[2].state = VTD3_ZCRV_OK;

    // Remade at another generation: checked, not taken.
    fail_closed(1);
    make_copy(paths[1], 1, "zcrv_au_g7.hex", paths);
    lay_registry(paths[1]);
    EXPECT_EQ(zcr3_zcrv_disk_auto_open(out), 0);
    EXPECT_EQ(v->objs[1].handle, OS_FILE_HANDLE_INVALID);
    EXPECT_EQ(v->objs[1].state, VTD3_ZCRV_FAILED);

    // Busy exactly the time-out and a minute: hung; a second less: not.
    v->objs[0].pending = 1;
    v->objs[2].pending = 1;
    const uint32_t now = zq_get_tick_count();
    __atomic_store_n(&v->busy[0], now - (v->timeout + 60000), __ATOMIC_RELEASE);
    __atomic_store_n(&v->busy[2], now - (v->timeout + 59000), __ATOMIC_RELEASE);
    zcr3_zcrv_disk_auto_open(nullptr);
    EXPECT_EQ(v->objs[0].state, VTD3_ZCRV_FAILED);
    EXPECT_EQ(v->objs[2].state, VTD3_ZCRV_OK);
    __atomic_store_n(&v->busy[0], 0, __ATOMIC_RELEASE);
    __atomic_store_n(&v->busy[2], 0, __ATOMIC_RELEASE);
    v->objs[0].pending = 0;
    v->objs[2].pending = 0;
    v->objs[0].state = VTD3_ZCRV_OK;
}

TEST_F(ZcrV3, ProbesWhetherAPathIsACopy)
{
    const auto paths = copies();
    ASSERT_EQ(truncate(paths[0].c_str(), 32 * kMiB), 0);
    uint32_t magic = 0;
    uint16_t n = 0;
    EXPECT_EQ(zcr3_dll_is_zcrv_asmdisk(paths[0].c_str(), &magic, &n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(magic, vtd::get32(read_bytes(paths[0], 0, 512).data(), 18));
    // One byte short of 32 MiB: too small to be one.
    ASSERT_EQ(truncate(paths[0].c_str(), 32 * kMiB - 1), 0);
    EXPECT_EQ(zcr3_dll_is_zcrv_asmdisk(paths[0].c_str(), &magic, &n), 0);
    // A version-1 registry disk and a missing path.
    const std::string old = dir_.file("old.asm");
    make_disk(old, 64 * kMiB, {"zcr_v1_4099.hex"});
    EXPECT_EQ(zcr3_dll_is_zcrv_asmdisk(old.c_str(), &magic, &n), 0);
    EXPECT_EQ(zcr3_dll_is_zcrv_asmdisk((folder_ + "/none").c_str(), &magic, &n), 0);
}

}  // namespace
