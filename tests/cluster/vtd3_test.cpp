/* The voting disk on ZCRV copies: loading and checking the copy set, the
   engine's majority writes and per-sector votes, recovery, the version-3
   block operations, and the changes and queries of the copy set. */
#include <dirent.h>
#include <stdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "cluster/vtd1_disk.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "disk_faults.h"
#include "fake_devices.h"
#include "os/file_open.h"
#include "log_capture.h"
#include "scalar/cur_time.h"
#include "seam.h"
#include "virtual_clock.h"
#include "vtd_test_util.h"
#include "wait.h"

namespace {

using namespace vtd_test;
using ziz_test::DiskFaults;
using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::VirtualClock;

/* Threads of this process whose name is the I/O threads'. */
int io_threads()
{
    // Counts by thread name, as the kernel lists it, and not by the engine's own counter, so
    // threads that have been told to end but have not left yet are still counted.
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d)) {
        // A thread may end between the listing and this open. The stream then fails, getline
        // answers false and the entry is skipped.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        // Both parts of the name must match: it starts with "vtd" and holds "pll_io" somewhere
        // after that. Whatever stands between them is left open.
        if (std::getline(comm, name) && name.rfind("vtd", 0) == 0 && name.find("pll_io") != std::string::npos)
            ++n;
    }
    closedir(d);
    return n;
}

// Reads eight bytes, low byte first. The loop starts at the highest byte and shifts, so the bytes
// 02 01 00 00 00 00 00 00 give 0x0102. The caller must see to it that b holds at least at + 8
// bytes; nothing is checked here.
uint64_t le64(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// Fixture over one copy set in the folder "set". paths_ goes by the number of the copy when it was
// made. That equals the engine's slot only until the set changes: after a removal the last copy
// takes over the freed slot, while paths_ stays as it was.
class Vtd3 : public VtdTest {
protected:
    std::string set_dir() const { return dir_.file("set"); }
    // A timeout of 0 takes the engine's default, which the first test sees as 60000, while 1 gives
    // one second. The ASSERT leaves this helper only, so a test goes on after a failed open.
    void open_set(int present = 3, uint32_t timeout = 0, uint16_t own_group = 0xFFFF)
    {
        paths_ = make_copy_set(set_dir(), present);
        ASSERT_EQ(vtd3_sys_open(set_dir().c_str(), 0, own_group, 0, timeout, 0), 0);
    }
    // Reads the file behind the engine's back, with offset counted from the start of the voting
    // file, as the block calls count it. Engine writes return once a majority has them, so a test
    // that looks at one particular copy has to drain() first.
    std::vector<uint8_t> on_copy(int k, uint64_t offset, size_t n) const
    {
        return read_bytes(paths_[k], kFile + offset, n);
    }
    std::vector<std::string> paths_;
};

TEST_F(Vtd3, OpenFindsTheVotingFileAndStartsFiveThreads)
{
    // Threads of an earlier set may still be leaving the kernel's list.
    ziz_test::await("no I/O threads", [] { return io_threads() == 0; });
    open_set();
    EXPECT_EQ(vtd3_sys_inited(), 1);
    EXPECT_EQ(vtd3_sys_get_version(), 12289u);
    EXPECT_EQ(vtd3_sys_get_au_size(), kMiB);
    vtd3_sys* sys = vtd3_sys_get();
    EXPECT_EQ(sys->n_copy, 3);
    EXPECT_EQ(sys->generation, 6u);
    EXPECT_EQ(sys->timeout, 60000u);
    // Nothing is in flight yet, so the pool holds its full number of tasks. A lower count in an
    // idle engine would mean that a task was not given back.
    EXPECT_EQ(sys->pool.count, 160u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sys->objs[k].offset, kFile);
        EXPECT_EQ(sys->objs[k].state, VTD3_ZCRV_OK);
        EXPECT_EQ(sys->objs[k].idx, k);
    }
    EXPECT_EQ(vtd3_zcrv_is_exist(paths_[1].c_str()), 1);
    EXPECT_EQ(vtd3_zcrv_is_exist((paths_[1] + "x").c_str()), 0);
    ziz_test::await("five I/O threads", [] { return io_threads() == 5; });
    set_up_voting_file(2, 3);
    EXPECT_EQ(vtd3_hdr_check_checksum(), 0);
    const auto golden = fixture_bytes("vote_v3_header.hex", 0, 512);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(on_copy(k, 0, 512), golden) << "copy " << k;
    // A second open while the engine runs is refused; the set has to be closed before another one
    // can be opened.
    EXPECT_EQ(vtd3_sys_open(set_dir().c_str(), 0, 0xFFFF, 0, 0, 0), -14007);
    vtd3_sys_close();
    // The engine's own count is zero as soon as the close returns. The kernel's list may lag
    // behind it, which is why the next line waits instead of checking once.
    EXPECT_EQ(vtd3_sys_get()->live_threads, 0);
    ziz_test::await("the I/O threads to end", [] { return io_threads() == 0; });
    EXPECT_EQ(vtd3_sys_inited(), 0);
    alignas(512) uint8_t sector[512];
    EXPECT_EQ(vtd3_read_buf(0, sector, 512), -14001);
    EXPECT_EQ(vtd3_n_group_set(2), -14001);
}

// Group counts 0 and 4 are refused and must leave the first 4096 bytes of the voting file as they
// were, while 3 is taken. The last part damages the header on all copies and expects the check to
// halt the process.
TEST_F(Vtd3, HeaderChecksAndGroupCount)
{
    open_set();
    const auto before = on_copy(0, 0, 4096);
    EXPECT_EQ(vtd3_n_group_set(4), -14008);
    EXPECT_EQ(vtd3_n_group_set(0), -14008);
    EXPECT_EQ(on_copy(0, 0, 4096), before);
    ASSERT_EQ(vtd3_n_group_set(3), 0);
    EXPECT_EQ(vtd3_hdr_check_checksum(), 0) << "version 0 is not 258";
    ASSERT_EQ(vtd3_hdr_set_checksum(), 0);
    EXPECT_EQ(vtd3_hdr_check_checksum(), 0);
    // A damaged signature with good sums on every copy.
    vtd3_sys_close();
    for (const auto& p : paths_) {
        auto s = read_bytes(p, kFile, 512);
        // Just this byte changes and the stored sum stays as it was, so the sector no longer
        // verifies. As all copies get the same damage, there is no good one left to answer from.
        s[9] = 'x';
        write_bytes(p, kFile, s);
    }
    // The sums no longer hold on any copy: the patient read finds no copy
    // to read. The engine's threads do not survive a fork: the child opens.
    LogCapture log;
    log.expect_halt(
        [&] {
            // The time-out of 1 second bounds the patient read. With the default of 60000 ms the
            // child would keep trying for a minute before it halts.
            if (vtd3_sys_open(set_dir().c_str(), 0, 0xFFFF, 0, 1, 0) == 0)
                vtd3_hdr_check_checksum();
        },
        "vtd3 read buf low fail.");
}

TEST_F(Vtd3, CallsWhoseBufferIsRefusedAnswerOutOfMemoryAndWriteNothing)
{
    open_set();
    set_up_voting_file(2, 3);
    vtd_group_info group{};
    // Group and block are read while memory is still granted, so that the flushes below get filled
    // structures and can fail for the refused buffer alone.
    ASSERT_EQ(vtd3_group_init(1, &group, 1), 0);
    vtd_blk_info block{};
    ASSERT_EQ(vtd3_blk_info_get(1, 2, &block), 0);
    const auto before = on_copy(0, 0, 256 * 1024);
    {
        // The aligned buffers of a header, a block and a group's last
        // sectors, and only those, are refused.
        ScopedSeam seam;
        // The real allocator is fetched before the replacement goes in, so the replacement can
        // pass other sizes on to it without calling itself.
        auto real = seam.real<&ziz_sys_table::malloc>();
        seam.replace<&ziz_sys_table::malloc>([real](size_t n) -> void* {
            for (size_t length : {size_t{4096}, size_t{5 * 512}, size_t{2 * 512}})
                if (n >= length + 512 && n < length + 512 + 64)
                    return nullptr;
            return real(n);
        });
        EXPECT_EQ(vtd3_n_group_set(1), -503);
        EXPECT_EQ(vtd3_hdr_set_checksum(), -503);
        EXPECT_EQ(vtd3_hdr_check_checksum(), -503);
        EXPECT_EQ(vtd3_other_info_init(), -503);
        EXPECT_EQ(vtd3_group_hdr_flush(&group), -503);
        EXPECT_EQ(vtd3_blk_info_get(1, 2, &block), -503);
        EXPECT_EQ(vtd3_blk_info_flush(nullptr, 1, 2, &block), -503);
    }
    EXPECT_EQ(on_copy(0, 0, 256 * 1024), before);
    // The replacement ended with the block above, so this check gets its buffer again and shows
    // that the refused calls left a header that verifies.
    EXPECT_EQ(vtd3_hdr_check_checksum(), 0);
}

TEST_F(Vtd3, CopySetLoading)
{
    LogCapture log;
    // Generation 5 (two copies) and generation 6 (three copies) of one set:
    // an old copy loads first, the first new one takes over, the other old
    // one is obsolete.
    const std::string a = dir_.file("a"), b = dir_.file("b"), c = dir_.file("c");
    for (const auto& d : {a, b, c})
        mkdir(d.c_str(), 0755);
    const std::vector<std::string> old_set = {a + "/old0.asm", c + "/old1.asm"};
    make_copy(old_set[0], 0, "zcrv_au_g5.hex", old_set);
    make_copy(old_set[1], 1, "zcrv_au_g5.hex", old_set);
    const auto fresh = make_copy_set(b);
    // The order of the folders decides the course: a brings generation 5, b replaces it with
    // generation 6, and the copy in c then comes too late. Folder b is given with a trailing
    // slash, and the paths kept must still equal those in fresh.
    ASSERT_EQ(vtd3_sys_open((a + "," + b + "/," + c).c_str(), 0, 0xFFFF, 0, 0, 0), 0);
    EXPECT_EQ(vtd3_sys_get()->generation, 6u);
    EXPECT_EQ(vtd3_sys_get()->n_copy, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_STREQ(vtd3_sys_get()->objs[k].path, fresh[k].c_str());
    EXPECT_EQ(log.lines_with("Group info updated: magic 1234, version 5, copy num 2").size(), 1u);
    EXPECT_EQ(log.lines_with("Group info updated: magic 1234, version 6, copy num 3").size(), 1u);
    EXPECT_EQ(log.lines_with("VTD sys load disk " + fresh[2] + " with id 2.").size(), 1u);
    EXPECT_EQ(log.lines_with("VTD sys find obsolete disk " + old_set[1] + ".").size(), 1u);
    vtd3_sys_close();

    // One copy of three: not more than half.
    const std::string one = dir_.file("one");
    make_copy_set(one, 1);
    EXPECT_EQ(vtd3_sys_open(one.c_str(), 0, 0xFFFF, 0, 0, 0), -11061);
    // A folder named twice loads its copies twice.
    EXPECT_EQ(vtd3_sys_open((b + "," + b).c_str(), 0, 0xFFFF, 0, 0, 0), -11090);
    // In the first three lists the first entry is unusable, and the good set in b behind it does
    // not rescue the open. A missing folder ahead of b answers -11002, but the same folder on its
    // own answers -14006.
    struct Refusal {
        std::string list;
        int32_t code;
    } refusals[] = {{dir_.file("none") + "," + b, -11002}, {"+DATA," + b, -11002},
                    {"," + b, -11002}, {dir_.path(), -4601}, {dir_.file("none"), -14006}};
    for (const auto& r : refusals)
        EXPECT_EQ(vtd3_sys_open(r.list.c_str(), 0, 0xFFFF, 0, 0, 0), r.code) << r.list;
    EXPECT_EQ(vtd3_sys_inited(), 0);

    // One candidate at a time.
    uint32_t magic = 0, generation = 0;
    // A magic of 0 on entry accepts the copy and is filled from it. A value already set has to
    // match, which is why 0x2000 makes the next load fail and magic goes back to 0 before the one
    // after it.
    EXPECT_EQ(vtd3_sys_load_disk(fresh[0].c_str(), &magic, &generation), 0);
    EXPECT_EQ(magic, 0x1234u);
    EXPECT_EQ(generation, 6u);
    magic = 0x2000;
    EXPECT_EQ(vtd3_sys_load_disk(fresh[1].c_str(), &magic, &generation), -11007);
    const std::string renamed = b + "/moved.asm";
    // The hard link gives the same content under a second name. That name is not in the table the
    // copy carries, so the load is refused although the bytes are good.
    ASSERT_EQ(link(fresh[1].c_str(), renamed.c_str()), 0);
    magic = 0;
    EXPECT_EQ(vtd3_sys_load_disk(renamed.c_str(), &magic, &generation), -11089);
    unlink(renamed.c_str());
    write_bytes(fresh[2], 30, {0x55});
    EXPECT_EQ(vtd3_sys_load_disk(fresh[2].c_str(), &magic, &generation), -13217);
    // These loads filled the slots without an open engine, so the test itself gives back what they
    // hold, before the next test uses the same global object.
    for (auto& obj : vtd3_sys_get()->objs)
        vtd3_io_obj_deinit(&obj);
}

TEST_F(Vtd3, CopyCheckFindsTheVotingFileOnlyThroughAGoodDescriptor)
{
    paths_ = make_copy_set(set_dir());
    // The check works on bare handles and needs no open engine; the test opens the files and has
    // to close them itself.
    std::vector<os_file_handle> h;
    for (const auto& p : paths_)
        h.push_back(os_file_open_real(p.c_str(), 0, 0, __FILE__, __LINE__));
    uint64_t offsets[3] = {};
    uint16_t idx[3] = {};
    uint32_t gen = 0, ver = 0, au = 0;
    ASSERT_EQ(vtdsk3_zcrv_check_and_get(3, h.data(), offsets, idx, &gen, &ver, &au), 0);
    EXPECT_EQ(offsets[2], kFile);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ((std::vector<uint32_t>{gen, ver, au}), (std::vector<uint32_t>{6, 12289, (uint32_t)kMiB}));
    // The same copy twice is a duplicate index.
    const os_file_handle twice[2] = {h[0], h[0]};
    // Handing over one handle twice shows index 0 twice. The call also shows that the outputs
    // after offsets may be null when the caller does not need them.
    EXPECT_EQ(vtdsk3_zcrv_check_and_get(2, twice, offsets, nullptr, nullptr, nullptr, nullptr), -11055);
    // The descriptor of AU 16 with a wrong check: no voting file.
    uint8_t buffer[512];
    uint8_t* d = nullptr;
    ASSERT_EQ(vtdsk3_read_xdesc_on_disk(h[0], 16, buffer, &d, kMiB), 0);
    // The descriptor comes back as a pointer into the caller's buffer, here to its very start. It
    // is good no longer than that buffer and its present content.
    EXPECT_EQ(d, buffer + 0);
    // Changes one byte inside the descriptor of AU 16 and leaves its check alone. The direct read
    // fails, and so does the search for the voting file, with the same code, because the search
    // rests on that descriptor.
    write_bytes(paths_[0], 512 + 24, {14});
    EXPECT_EQ(vtdsk3_read_xdesc_on_disk(h[0], 16, buffer, &d, kMiB), -13217);
    EXPECT_EQ(vtdsk3_zcrv_check_and_get(1, h.data(), offsets, nullptr, nullptr, nullptr, nullptr), -13217);
    for (auto x : h)
        os_file_close(x);
}

/* One sector written twice (or three times), some copies missing a write:
   what a checked single read answers and which version it gives, with the
   copies as files and as raw devices in a folder of "/dev". */
TEST_F(Vtd3, PerSectorChoiceAmongCopies)
{
    // A read decides on the first copies that make a majority. Writes reach
    // a majority, so any majority holds the newest version; the cases below
    // make two copies miss a write, and where the newest one wins, that
    // decision would depend on which copies answer first. The held copy's
    // read waits until the read has decided, so the newest copy and a stale
    // one are the first majority, and the newest-version rule alone can
    // settle the sector at once (a vote would find no majority and answer
    // 100).
    struct Case {
        const char* what;
        int sector;
        // Matters for the VTD_SEC_REQ cases alone: the write lambda passes it to the request flush
        // and ignores it for the other sectors.
        int16_t command;
        std::vector<std::vector<int>> dropped;  // per later write, the copies that miss it
        int32_t answer;
        int version_of_write;  // 1-based write whose version is read
        int held;              // the copy whose read waits, or -1
    } cases[] = {
        {"a stale copy loses", VTD_SEC_MASTER, 0, {{2}}, 0, 2, -1},
        {"two stale copies win", VTD_SEC_MASTER, 0, {{1, 2}}, 0, 1, -1},
        {"a heartbeat takes the newest", VTD_SEC_HEARTBEAT, 0, {{1, 2}}, 0, 2, 2},
        {"MOD_ZCRV takes the newest", VTD_SEC_REQ, 34, {{1, 2}}, 0, 2, 2},
        {"other commands vote", VTD_SEC_REQ, 5, {{1, 2}}, 0, 1, -1},
        {"three versions: no majority", VTD_SEC_MASTER, 0, {{2}, {1, 2}}, 100, 3, -1},
    };
    const std::string shown = "/dev/zqvote_" + std::to_string(getpid());
    const std::string real = dir_.file("devs");
    for (bool devices : {false, true}) {
        ziz_test::FakeDevices fake;
        if (devices) {
            mkdir(real.c_str(), 0755);
            // Two sets of names are in play for devices. The copies' tables and the engine use the
            // shown "/dev" names, while paths_ keeps the real files, which the faults and the
            // direct writes work on.
            std::vector<std::string> table;
            for (int k = 0; k < 3; ++k)
                table.push_back(shown + "/c" + std::to_string(k));
            paths_.clear();
            for (int k = 0; k < 3; ++k) {
                paths_.push_back(real + "/c" + std::to_string(k));
                make_copy(paths_[k], k, "zcrv_au_g6.hex", table);
                fake.add(paths_[k], S_IFBLK, 7, 100 + k);
            }
            fake.map_folder(shown, real);
            ASSERT_EQ(vtd3_sys_open(shown.c_str(), 0, 0xFFFF, 0, 0, 0), 0);
            EXPECT_STREQ(vtd3_sys_get()->objs[2].path, table[2].c_str());
        } else {
            open_set();
        }
        set_up_voting_file(1, 3);
        uint8_t ep = 0;
        for (const auto& c : cases) {
            // Puts the number of the write into the sector's payload and picks the flush that
            // belongs to the sector, so that each later write differs from the one before it.
            auto write = [&](int n) {
                if (c.sector == VTD_SEC_HEARTBEAT)
                    return vtd3_blk_timestamp_flush(0, ep, 0, n, 169, nullptr, nullptr);
                if (c.sector == VTD_SEC_REQ)
                    return vtd3_blk_req_cmd_flush(0, n, ep, c.command, 0, 0, 0, nullptr, "x");
                return vtd3_blk_master_ep_flush(0, ep, (uint8_t)n);
            };
            std::vector<uint64_t> written;
            ASSERT_EQ(write(1), 0);
            // The counter just after a write is the version that write carried. Versions are noted
            // per write because the counter runs on across the cases; the answer is later matched
            // against the sector's first eight bytes.
            written.push_back(vtd3_sys_get()->write_counter);
            drain();
            for (size_t w = 0; w < c.dropped.size(); ++w) {
                DiskFaults faults;
                // A dropped write still counts as done. With {1, 2} only copy 0 receives the data,
                // yet the flush answers 0, and the copies stay in state 1 as the check further
                // down shows.
                for (int k : c.dropped[w])
                    faults.drop_writes(paths_[k], 1);
                ASSERT_EQ(write((int)w + 2), 0);
                written.push_back(vtd3_sys_get()->write_counter);
                drain();
            }
            alignas(512) uint8_t sector[512];
            uint64_t versions[5] = {};
            {
                DiskFaults faults;
                if (c.held >= 0)
                    faults.hold(paths_[c.held]);
                // In the last case write 1 reaches all copies, write 2 misses copy 2 and write 3
                // misses copies 1 and 2. The copies then hold versions 3, 2 and 1, no two agree,
                // and the read answers 100 while still leaving the newest sector in the buffer.
                EXPECT_EQ(vtd3_read_buf_low(blk(0, ep, c.sector), sector, 512, 0, 0, versions), c.answer)
                    << c.what << (devices ? " (devices)" : "");
                // The release has to come before the drain, since the held read counts as
                // unfinished and the drain would wait for it.
                if (c.held >= 0)
                    faults.release(paths_[c.held]);
                drain();
            }
            uint64_t got = 0;
            memcpy(&got, sector, 8);
            EXPECT_EQ(got, written[c.version_of_write - 1]) << c.what;
            uint8_t states[5];
            vtd3_get_zcrv_stat(states, 0xFFFF);
            EXPECT_EQ(std::vector<uint8_t>(states, states + 5), (std::vector<uint8_t>{1, 1, 1, 2, 2})) << c.what;
            // Moves on to the next endpoint. Together with the sector kinds this gives the six
            // cases six different sectors, so none starts on versions that an earlier case left
            // apart.
            ep = (uint8_t)((ep + 1) % 3);
        }
        // Closes the engine while fake still maps the device names; the map ends with this pass of
        // the loop.
        vtd3_sys_close();
    }
}

TEST_F(Vtd3, WritesNeedAMajorityAndFailedCopiesGetNoTask)
{
    // One copy fails in each case. An ordinary write takes 2 of 3 as a majority and answers 1.
    // VTD3_IO_INIT with the same 2 of 3 answers 0, so it asks for more than a majority. With two
    // copies 1 of 2 is not more than half, so the ordinary write answers 0 as well.
    struct Case {
        int copies;
        uint8_t type;
        int32_t answer;
        uint8_t failing_state;
    } cases[] = {{3, VTD3_IO_WRITE, 1, VTD3_ZCRV_FAILED},
                 {3, VTD3_IO_INIT, 0, VTD3_ZCRV_FAILED},
                 {2, VTD3_IO_WRITE, 0, VTD3_ZCRV_FAILED}};
    VirtualClock clock;
    for (const auto& c : cases) {
        const std::string d = dir_.file("w" + std::to_string(c.copies) + "_" + std::to_string(c.type));
        const auto au = c.copies == 3 ? "zcrv_au_g6.hex" : "zcrv_au_g5.hex";
        const auto paths = make_copy_set(d, c.copies, au, c.copies);
        ASSERT_EQ(vtd3_sys_open(d.c_str(), 0, 0xFFFF, 0, 0, 0), 0);
        DiskFaults faults;
        faults.fail_writes(paths[1], -1);
        alignas(512) uint8_t sector[512] = {1, 2, 3};
        EXPECT_EQ(vtd3_pll_write_exec(c.type, 0, sector, 512), c.answer);
        // The write may answer before the failing copy has been dealt with, since the others can
        // settle it. The mark comes first and the handle is closed after it, so both are awaited
        // and neither is checked at once.
        ziz_test::await("the failing copy to be marked",
                        [] { return vtd3_get_zcrv_stat(nullptr, 1) == VTD3_ZCRV_FAILED; });
        ziz_test::await("its handle to be closed",
                        [] { return vtd3_sys_get()->objs[1].handle == OS_FILE_HANDLE_INVALID; });
        vtd3_io_tsk* tasks[5];
        uint16_t count = 0;
        // Shows how a failed copy is left out: it still counts in count, but its entry in tasks is
        // null. A caller that walks the entries up to count has to skip the null ones.
        vtd3_pll_io_prepare(VTD3_IO_READ, 512, &count, tasks);
        EXPECT_EQ(count, c.copies);
        EXPECT_EQ(tasks[1], nullptr);
        EXPECT_NE(tasks[0], nullptr);
        for (int k = 0; k < 5; ++k) {
            if (tasks[k] != nullptr) {
                // Never queued: give back both references and the copy's count.
                vtd3_io_tsk_free(tasks[k]);
                vtd3_io_tsk_free(tasks[k]);
                vtd3_pll_io_finish(tasks[k] == nullptr ? 0 : (uint16_t)k, 1);
            }
        }
        drain();
        vtd3_sys_close();
    }
}

// The first copy refuses the write and tears it, in turn: the block goes
// whole to the next copy and then to the last, and the write succeeds.
TEST_F(Vtd3, AWriteTheFirstCopyLosesGoesWholeToTheOthers)
{
    for (int tear : {0, 1}) {
        open_set();
        set_up_voting_file(1, 1);
        // The set-up's last write may still be on its way to a copy; without this wait the picture
        // taken next could be older than the block the test starts from.
        drain();
        const auto before = on_copy(0, blk(0, 0), 4096);
        alignas(512) uint8_t block[4096] = {};
        memcpy(block + 10, "next", 4);
        {
            DiskFaults faults;
            if (tear != 0)
                faults.tear(paths_[0], 2);
            else
                faults.fail_writes(paths_[0], -1);
            ASSERT_EQ(vtd3_pll_write_exec(VTD3_IO_WRITE, blk(0, 0), block, 4096), 1) << tear;
            drain();
        }
        // The block was handed over without sums, so the copies are compared with each other and
        // not with the buffer; against the buffer just the four name bytes at offset 10 are
        // checked.
        const auto held = on_copy(1, blk(0, 0), 4096);
        EXPECT_EQ(std::vector<uint8_t>(held.begin() + 10, held.begin() + 14), std::vector<uint8_t>({'n', 'e', 'x', 't'}));
        EXPECT_EQ(on_copy(2, blk(0, 0), 4096), held) << tear;
        const auto first = on_copy(0, blk(0, 0), 4096);
        // The torn write lets two sectors through, 2 * 512 = 1024 bytes, so the comparison starts
        // behind them. In the refusing run the tail is unchanged too, which lets both runs share
        // this check.
        EXPECT_EQ(std::vector<uint8_t>(first.begin() + 1024, first.end()),
                  std::vector<uint8_t>(before.begin() + 1024, before.end()))
            << tear;
        vtd3_sys_close();
    }
}

// Tears one copy's write after three of eight sectors. Since each sector carries its own sum and
// version, the copy is left with a mix of old and new sectors that all still verify, and reads can
// judge them one at a time.
TEST_F(Vtd3, ATornWriteLeavesEachSectorOldOrNewWithItsOwnSum)
{
    open_set();
    set_up_voting_file(1, 1);
    const auto before = on_copy(1, blk(0, 0), 4096);
    {
        DiskFaults faults;
        faults.tear(paths_[1], 3);
        // The whole block in one ordinary write, as an endpoint's start writes it.
        alignas(512) uint8_t block[4096] = {};
        block[8] = 0;
        memcpy(block + 10, "torn", 4);
        // This call answers 0 for success, unlike vtd3_pll_write_exec, which answers 1. It adds
        // the sums on the way, which is why the sectors can be verified below although the buffer
        // held none.
        ASSERT_EQ(vtd3_write_buf(blk(0, 0), block, 4096, 0, nullptr), 0) << "two copies of three took it";
        drain();
    }
    EXPECT_EQ(vtd3_get_zcrv_stat(nullptr, 1), VTD3_ZCRV_FAILED);
    const auto torn = on_copy(1, blk(0, 0), 4096);
    const auto whole = on_copy(0, blk(0, 0), 4096);
    for (int s = 0; s < 8; ++s) {
        const std::vector<uint8_t> got(torn.begin() + s * 512, torn.begin() + (s + 1) * 512);
        // Sectors 0 to 2 must equal the new block as copy 0 holds it, and sectors 3 to 7 the block
        // from before the write. The tear falls between sectors and not inside one.
        const auto& want = s < 3 ? whole : before;
        EXPECT_EQ(got, std::vector<uint8_t>(want.begin() + s * 512, want.begin() + (s + 1) * 512)) << s;
        EXPECT_EQ(vtdsk3_check_chksum(got.data(), 508), 1) << s;
    }
    vtd_blk_info back{};
    ASSERT_EQ(vtd3_blk_info_get(0, 0, &back), 0);
    EXPECT_STREQ(back.name, "torn");
}

TEST_F(Vtd3, CheckedReadsSurviveOneBadCopyAndDumpIt)
{
    open_set();
    set_up_voting_file(1, 2);
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 7), 0);
    LogCapture log;
    DiskFaults faults;
    // Changes a byte of the master sector as copy 1 hands it over. The log names offset 3072 in
    // the block for it, which is sector 6 of 512 bytes each.
    faults.flip(paths_[1], kFile + blk(0, 1, VTD_SEC_MASTER) + 100);
    vtd_blk_info info{};
    ASSERT_EQ(vtd3_blk_info_get(0, 1, &info), 0);
    EXPECT_EQ(info.master_ep, 7);
    EXPECT_EQ(vtd3_get_zcrv_stat(nullptr, 1), VTD3_ZCRV_OK) << "the I/O itself worked";
    // The read may answer from the good copies before the bad one's task
    // has checked its sums: its line is there once every task is done.
    drain();
    ziz_test::await("the bad copy's line", [&] {
        return !log.lines_with("disk:1 off_in_blk:3072 checksum failed.").empty();
    });
    // Waiting showed that the line is there; this shows that one bad sector gives one line and not
    // a repeated one.
    EXPECT_EQ(log.lines_with("disk:1 off_in_blk:3072 checksum failed.").size(), 1u);
}

TEST_F(Vtd3, WholeCopyReadLeavesAHungCopyAfterTheGrace)
{
    open_set();
    set_up_voting_file(1, 1);
    DiskFaults faults;
    faults.hold(paths_[2]);
    // out and ok have five entries, one per possible slot, though three copies are open. The
    // entries without a copy, like that of the hung one, must come back as 0 in ok.
    std::vector<std::vector<uint8_t>> bufs(5, std::vector<uint8_t>(512));
    void* out[5];
    for (int k = 0; k < 5; ++k)
        out[k] = bufs[k].data();
    int32_t ok[5];
    uint16_t count = 0;
    const uint32_t start = zq_get_tick_count();
    // The offset here counts from the start of the copy, so kFile is added by the caller, unlike
    // in the block calls. The answer 2 is the number of copies that were read, while count is 3
    // and includes the hung one.
    EXPECT_EQ(vtd3_pll_read_exec_ex(kFile, out, 512, ok, &count), 2);
    const uint32_t took = zq_get_tick_count_interval(start, zq_get_tick_count());
    // The grace is 500 ms. One millisecond less is allowed because the two tick readings are whole
    // numbers and may cut the interval short.
    EXPECT_GE(took, 499u);
    EXPECT_LT(took, 500u + ziz_test::kPromptMs);
    EXPECT_EQ((std::vector<int32_t>(ok, ok + 5)), (std::vector<int32_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bufs[0], on_copy(0, 0, 512));
    faults.release(paths_[2]);
    // The late read has to be over before the test leaves, as the engine still books it on the
    // copy after the call has given up on it.
    ziz_test::await("the hung copy to finish", [] { return vtd3_sys_get()->objs[2].pending == 0; });
}

TEST_F(Vtd3, LargeTransfersTakeABufferPerTask)
{
    open_set();
    set_up_voting_file(1, 1);
    // The border lies at 65536 bytes: that length needs no additional buffers, and one byte more
    // takes one for each of the three copies.
    for (uint32_t length : {65536u, 65537u}) {
        ScopedSeam seam;
        std::vector<size_t> sizes;
        // The allocator can be called from several I/O threads at once, so the list of sizes is
        // guarded.
        std::mutex lock;
        auto real = seam.real<&ziz_sys_table::malloc>();
        seam.replace<&ziz_sys_table::malloc>([&, real](size_t n) {
            std::lock_guard<std::mutex> g(lock);
            sizes.push_back(n);
            return real(n);
        });
        std::vector<uint8_t> data(length + 1024);
        // Rounds the address up to the next multiple of 512. An address that ends 16 bytes past
        // such a multiple moves on by 496; the shift is 511 at the most, and the spare 1024 bytes
        // cover it.
        auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(data.data()) + 511) & ~uintptr_t(511));
        EXPECT_EQ(vtd3_pll_read_exec(VTD3_IO_READ_LOW, 0, aligned, length, 0, nullptr), 1);
        seam.restore();
        int big = 0;
        // Uses the same window of sizes as the refused buffers above: for 65537 bytes a request
        // from 66049 to 66112 counts as a task's buffer, and other requests are ignored.
        for (size_t n : sizes)
            big += n >= length + 512u && n < length + 512u + 64 ? 1 : 0;
        EXPECT_EQ(big, length > 65536 ? 3 : 0) << length;
    }
}

TEST_F(Vtd3, RecoveryNeedsASectorThatVerifies)
{
    open_set(3, 1);
    set_up_voting_file(1, 1);
    ASSERT_EQ(vtd3_blk_crash_over_flush(0, 0, 1), 0);
    // The flush returns on a majority: the last copy's write must land
    // before the copies are damaged, or it would mend one of them.
    drain();
    const uint64_t at = blk(0, 0, VTD_SEC_CRASH);
    const auto good = on_copy(0, at, 512);
    LogCapture log;
    {
        // One good copy of three: it is written back everywhere.
        write_bytes(paths_[1], kFile + at + 8, {9});
        // With this, two of three copies hold the same wrong byte under a sum that does not fit
        // it. They would win a vote, so the recovery must go by the sum and take copy 0.
        write_bytes(paths_[2], kFile + at + 8, {9});
        alignas(512) uint8_t sector[512];
        EXPECT_EQ(vtd3_pll_recover_exec(at, 512, sector), 0);
        EXPECT_EQ(std::vector<uint8_t>(sector, sector + 512), good);
        // No drain stands before this comparison, so the test relies on the recovery having
        // written all copies by the time it returns.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(on_copy(k, at, 512), good) << k;
        EXPECT_EQ(log.lines_with("VTD recover offset:" + std::to_string(at) + " len:512, copy:3 read:3, check 2 err.").size(), 1u);
    }
    // No copy verifies: nothing is written.
    for (int k = 0; k < 3; ++k)
        write_bytes(paths_[k], kFile + at + 8, {9});
    // All three copies are now equal, but agreement does not help: without a sector that verifies
    // the recovery answers -4601 and leaves the copies as they are.
    const auto bad = on_copy(0, at, 512);
    alignas(512) uint8_t sector[512];
    EXPECT_EQ(vtd3_pll_recover_exec(at, 512, sector), -4601);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(on_copy(k, at, 512), bad) << k;
}

TEST_F(Vtd3, PatientReadGivesUpAfterTheTimeOut)
{
    // Only the files are made here. The engine is opened inside the child, because its threads
    // would not come along through a fork.
    paths_ = make_copy_set(set_dir());
    LogCapture log;
    log.expect_halt(
        [&] {
            if (vtd3_sys_open(set_dir().c_str(), 0, 0xFFFF, 0, 1, 0) != 0)
                return;
            set_up_voting_file(1, 1);
            vtd3_blk_master_ep_flush(0, 0, 1);
            drain();
            {
                DiskFaults faults;
                // Together with the next block this spreads three versions: write 1 is on all
                // copies, write 2 misses copy 2, write 3 misses copies 1 and 2. They end at 3, 2
                // and 1, a state that does not settle by itself, so the read tries until its
                // second is over.
                faults.drop_writes(paths_[2], 1);
                vtd3_blk_master_ep_flush(0, 0, 2);
                drain();
            }
            {
                DiskFaults faults;
                faults.drop_writes(paths_[1], 1);
                faults.drop_writes(paths_[2], 1);
                vtd3_blk_master_ep_flush(0, 0, 3);
                drain();
            }
            uint8_t m = 0;
            vtd3_blk_master_ep_read(0, 0, &m);
        },
        "vtd3 read timeout.");
    const auto lines = log.lines_with("vtd3 read off " + std::to_string(blk(0, 0, VTD_SEC_MASTER)) + " len 512 res 100.");
    // The read goes through many attempts before it halts, but the reason is logged a single time.
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(Vtd3, HeartbeatsAndTheOwnHeartbeatAtOpen)
{
    open_set();
    set_up_voting_file(1, 2);
    uint64_t ts = 1;
    ASSERT_EQ(vtd3_blk_timestamp_read(0, 1, &ts, 0), 0);
    EXPECT_EQ(ts, 0u) << "an initialising write carries version 0";
    uint64_t v1 = 0, v2 = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 777, 6, 169, "up", &v1), 0);
    drain();
    {
        DiskFaults faults;
        // Copy 0 keeps the older heartbeat. Both ways of reading, with 0 and with 1 as the last
        // argument, must then answer the newer version from the other two copies.
        faults.drop_writes(paths_[0], 1);
        ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 777, 6, 170, nullptr, &v2), 0);
        drain();
    }
    EXPECT_GT(v2, v1);
    ASSERT_EQ(vtd3_blk_timestamp_read(0, 1, &ts, 0), 0);
    EXPECT_EQ(ts, v2);
    ASSERT_EQ(vtd3_blk_timestamp_read(0, 1, &ts, 1), 0);
    EXPECT_EQ(ts, v2);
    EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, v2, 6, 170), 1);
    {
        VirtualClock clock;
        LogCapture log;
        EXPECT_EQ(vtd3_blk_timestamp_check(0, 1, v2, 6, 169), 0);
        // The status on disk is 170 and not 169, so the check tries three times, with a wait of
        // 200 ms between tries and none after the last. Three log lines therefore go with two
        // sleeps.
        EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{200, 200}));
        EXPECT_EQ(log.lines_with("vtd_status(169, 170) check failed").size(), 3u);
        drain();
    }
    vtd3_sys_close();
    // Reopening as endpoint 1 of group 0 moves its heartbeat 10,000 ahead.
    ASSERT_EQ(vtd3_sys_open(set_dir().c_str(), 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(vtd3_blk_timestamp_read(0, 1, &ts, 0), 0);
    EXPECT_EQ(ts, v2 + 10000);
    vtd_blk_info info{};
    ASSERT_EQ(vtd3_blk_info_get(0, 1, &info), 0);
    EXPECT_EQ(info.sys_status, -1);
    EXPECT_EQ(info.vtd_status, -1);
    EXPECT_STREQ(info.hb_text, "");
    uint64_t v3 = 0;
    ASSERT_EQ(vtd3_blk_timestamp_flush(0, 1, 0, 1, 1, nullptr, &v3), 0);
    // The counter goes on from the moved version, so the first beat after the open is one more
    // than v2 + 10000 and cannot fall back behind a beat from before the close.
    EXPECT_EQ(v3, v2 + 10001);
}

TEST_F(Vtd3, EndpointBlocksAndTheirInfoTime)
{
    open_set();
    set_up_voting_file(2, 3);
    vtd_blk_info info{};
    info.ep_seq = info.ep_seq2 = 2;
    snprintf(info.name, sizeof info.name, "node-b");
    info.start_value = 0x0A0B;
    info.pid = 0x11223344;
    info.crash_over = 1;
    info.master_ep = 1;
    const zqtime before = zqtime_now(nullptr, 0);
    ASSERT_EQ(vtd3_blk_info_flush(nullptr, 1, 2, &info), 0);
    vtd_blk_info back{};
    ASSERT_EQ(vtd3_blk_info_get(1, 2, &back), 0);
    EXPECT_STREQ(back.name, "node-b");
    EXPECT_EQ(back.master_ep, 1);
    // link_value was 0 in the structure that went in and is 1 in the one that comes back, so the
    // flush does not simply carry over this field.
    EXPECT_EQ(back.link_value, 1);
    const auto* t = reinterpret_cast<const uint8_t*>(&back.info_time);
    const auto* b = reinterpret_cast<const uint8_t*>(&before);
    // Date and seconds (the test may cross a second) and zone survive; the
    // fraction bytes hold the start value and the process id.
    EXPECT_EQ(std::vector<uint8_t>(t, t + 4), std::vector<uint8_t>(b, b + 4));
    EXPECT_EQ(std::vector<uint8_t>(t + 10, t + 12), std::vector<uint8_t>(b + 10, b + 12));
    // Start value 0x0A0B lies low byte first in bytes 8 and 9, as 0B and 0A, and byte 12 is the
    // low byte 0x44 of process id 0x11223344. Code that reads info_time as a plain time must not
    // trust its fraction.
    EXPECT_EQ((std::vector<uint8_t>{t[8], t[9], t[12]}), (std::vector<uint8_t>{0x0B, 0x0A, 0x44}));
    drain();  // the flush returns on a majority; copy 0 may be the last
    const auto sector = on_copy(0, blk(1, 2), 512);
    EXPECT_EQ(std::vector<uint8_t>(sector.begin() + 146, sector.begin() + 154), std::vector<uint8_t>(t, t + 8));
    // vtd3_blk_info_flush is an initialising write and leaves version 0. vtd3_blk_info_init
    // further down is an ordinary one and must leave a version above 0.
    EXPECT_EQ(le64(sector, 0), 0u);
    uint64_t ts = 9;
    ASSERT_EQ(vtd3_blk_timestamp_read(1, 2, &ts, 0), 0);
    EXPECT_EQ(ts, 0u);

    // Starting an endpoint: its name must match; then a new guid and a whole block.
    uint64_t guid = 0;
    {
        DiskFaults faults;
        EXPECT_EQ(vtd3_blk_info_init(nullptr, 1, 2, &guid, 6, 4, 3, "other"), -14009);
        EXPECT_EQ(guid, UINT64_MAX);
        // The name is compared before anything is queued: a refused start writes nothing to the
        // copy and sets guid to UINT64_MAX, so a caller cannot mistake it for a new one.
        EXPECT_EQ(faults.writes(paths_[0]), 0);
        drain();
    }
    ASSERT_EQ(vtd3_blk_info_init(nullptr, 1, 2, &guid, 6, 3, 5, "node-b"), 0);
    ASSERT_EQ(vtd3_blk_info_get(1, 2, &back), 0);
    EXPECT_EQ(back.guid, guid);
    EXPECT_EQ(back.start_value, 5);
    // crash_over survives the start, while the master byte is reset to 255 and the process id
    // becomes that of the caller.
    EXPECT_EQ(back.crash_over, 1);
    EXPECT_EQ(back.master_ep, 255);
    EXPECT_EQ(back.pid, (uint32_t)getpid());
    drain();  // the write returns on a majority; copy 2 may be the last
    EXPECT_GT(le64(on_copy(2, blk(1, 2), 512), 0), 0u) << "an ordinary write";

    // Request text, link flags without reading, failure versions.
    ASSERT_EQ(vtd3_blk_req_cmd_flush(1, 5, 2, 12, 6, 1, 2, nullptr, "hello"), 0);
    char text[256] = {};
    int16_t cmd = 0;
    ASSERT_EQ(vtd3_blk_req_cmd_read(1, 2, nullptr, &cmd, nullptr, nullptr, nullptr, nullptr, text), 0);
    EXPECT_EQ(cmd, 12);
    EXPECT_STREQ(text, "hello");
    {
        DiskFaults faults;
        // Endpoint 255 clears all link flags. The sector's content is then known in full, so no
        // read is needed first.
        ASSERT_EQ(vtd3_blk_mal_link_lost_flush(1, 0, 255, 7), 0);
        drain();
        EXPECT_EQ(faults.reads(paths_[0]), 0);
    }
    auto link = on_copy(1, blk(1, 0, VTD_SEC_LINK), 25);
    // Bytes 8 to 23 are the sixteen flags, all cleared, and byte 24 takes the last argument.
    EXPECT_EQ(std::vector<uint8_t>(link.begin() + 8, link.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    ASSERT_EQ(vtd3_blk_mal_link_lost_flush(1, 0, 4, 8), 0);
    drain();
    link = on_copy(2, blk(1, 0, VTD_SEC_LINK), 25);
    // The flag of endpoint 4 lies at 8 + 4 = 12.
    EXPECT_EQ(link[12], 1);
    EXPECT_EQ(link[24], 8);
    ASSERT_EQ(vtd3_grp_fail_ver_set(1, 0xABCD), 0);
    ASSERT_EQ(vtd3_grp_pre_fail_ver_set(2, 0x1234), 0);
    EXPECT_EQ(vtd3_grp_fail_ver_get(1), 0xABCDu);
    EXPECT_EQ(vtd3_grp_pre_fail_ver_get(2), 0x1234u);
    EXPECT_EQ(vtd3_grp_fail_ver_get(0), 0u);
    // The versions lie low byte first, four bytes per group, from byte 8 of their sector. Group 1
    // is at 8 + 4 * 1 = 12, and group 2 on the next line at 8 + 4 * 2 = 16 of the sector that
    // follows, 512 bytes on.
    EXPECT_EQ(on_copy(0, 212992 + 12, 4), (std::vector<uint8_t>{0xCD, 0xAB, 0, 0}));
    EXPECT_EQ(on_copy(1, 213504 + 16, 4), (std::vector<uint8_t>{0x34, 0x12, 0, 0}));

    vtd_group_info g{};
    ASSERT_EQ(vtd3_group_init(1, &g, 1), 0);
    ASSERT_EQ(vtd3_group_info_get(1, &g), 0);
    EXPECT_EQ(g.n_ep, 3);
    EXPECT_STREQ(g.blks[2].name, "node-b");
    EXPECT_STREQ(g.blks[1].name, "EP1.1");
}

TEST_F(Vtd3, EndpointStartWaitsAfterAHaltOrABusyCss)
{
    struct Case {
        // The expected wait of 2000 ms comes in two ways: status 172 whatever the type, or type 2
        // whose work status is not zero or cannot be agreed on. For type 4 the work status changes
        // nothing.
        const char* what;
        int32_t vtd_status;
        uint8_t work;
        uint16_t type;
        bool disagree;
        bool waits;
    } cases[] = {
        {"plain start", 169, 0, 4, false, false},
        {"after a halt", 172, 0, 4, false, true},
        {"a CSS still working", 169, 1, 2, false, true},
        {"a database still working", 169, 1, 4, false, false},
        {"a CSS whose copies disagree on the work status", 169, 0, 2, true, true},
        {"a database whose copies disagree on it", 169, 0, 4, true, false},
    };
    open_set();
    set_up_voting_file(1, 1);
    for (const auto& c : cases) {
        // Writes heartbeat and work status anew on all copies, which also ends the disagreement
        // that the case before may have left.
        ASSERT_EQ(vtd3_blk_timestamp_flush(0, 0, 0, 1, c.vtd_status, nullptr, nullptr), 0);
        ASSERT_EQ(vtd3_blk_work_sta_flush(0, 0, 0, c.work), 0);
        drain();
        if (c.disagree) {
            // Three versions of the work-status sector: no majority.
            DiskFaults faults;
            faults.drop_writes(paths_[2], 1);
            ASSERT_EQ(vtd3_blk_work_sta_flush(0, 0, 0, c.work), 0);
            drain();
            // The first drop on copy 2 was used up by the write before, so it is set again. The
            // copies end with three different versions, as no two took the same last write.
            faults.drop_writes(paths_[1], 1);
            faults.drop_writes(paths_[2], 1);
            ASSERT_EQ(vtd3_blk_work_sta_flush(0, 0, 0, c.work), 0);
            drain();
        }
        // Set up after the flushes, so the sleeps it records are those of the start alone.
        VirtualClock clock;
        uint64_t guid = 0;
        ASSERT_EQ(vtd3_blk_info_init(nullptr, 0, 0, &guid, 6, c.type, 1, "EP0.0"), 0) << c.what;
        drain();
        const auto sleeps = clock.sleeps();
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 2000u), c.waits ? 1 : 0) << c.what;
    }
}

TEST_F(Vtd3, StrictBaseInformationRetriesThenStops)
{
    paths_ = make_copy_set(set_dir());
    LogCapture log;
    log.expect_halt(
        [&] {
            VirtualClock clock;
            if (vtd3_sys_open(set_dir().c_str(), 0, 0xFFFF, 0, 0, 0) != 0)
                return;
            set_up_voting_file(1, 1);
            // Type 9 is one the check refuses, so all attempts of the strict read fail in the same
            // way. Six attempts give six lines and five gaps.
            vtd3_group_binfo_flush(0, 9, 1);
            vtd_group_info rec{};
            uint8_t n = 0;
            vtd3_group_binfo_read(0, &rec, &n, 1);
        },
        "vtd_group_init check group info failed, please check and retry");
    const auto lines = log.lines_with("Group 0 check group_type failed");
    ASSERT_EQ(lines.size(), 6u);
    // The child's log runs on its moved clock: one attempt every 200 ms.
    auto ms_of = [](const std::string& line) {
        // Skips the eleven characters of date and blank at the head of the line and turns the time
        // of day into milliseconds.
        int h = 0, m = 0, sec = 0, ms = 0;
        sscanf(line.c_str() + 11, "%d:%d:%d.%d", &h, &m, &sec, &ms);
        return ((h * 60 + m) * 60 + sec) * 1000 + ms;
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        // Adding a day and taking the remainder keeps a gap right across midnight: from 86399900
        // to 100 the difference is -86399800, which becomes 200.
        const int gap = (ms_of(lines[i]) - ms_of(lines[i - 1]) + 86400000) % 86400000;
        EXPECT_GE(gap, 200) << lines[i];
        EXPECT_LT(gap, 200 + ziz_test::kPromptMs) << lines[i];
    }
    // Without strict: one message and -14009.
    open_set();
    set_up_voting_file(1, 1);
    // Type 4 passes the check that type 9 failed, so this time it is the 17 that is refused.
    // Without strict the first failure is final.
    ASSERT_EQ(vtd3_group_binfo_flush(0, 4, 17), 0);
    vtd_group_info rec{};
    uint8_t n = 0;
    EXPECT_EQ(vtd3_group_binfo_read(0, &rec, &n, 0), -14009);
    EXPECT_EQ(log.lines_with("Group 0 check seqno failed").size(), 1u);
}

TEST_F(Vtd3, CopySetChangesAndStates)
{
    open_set();
    set_up_voting_file(1, 1);
    uint16_t before = 0, after = 0;
    // Copy 1 leaves: copy 2 takes its slot, indexes 0 and 2 remain.
    ASSERT_EQ(vtd3_sys_mod_disk(1, paths_[1].c_str(), &before, &after), 0);
    EXPECT_EQ((std::vector<uint16_t>{before, after}), (std::vector<uint16_t>{3, 2}));
    EXPECT_EQ(vtd3_sys_get()->generation, 7u);
    EXPECT_STREQ(vtd3_sys_get()->objs[1].path, paths_[2].c_str());
    EXPECT_EQ(vtd3_sys_get()->objs[2].state, VTD3_ZCRV_UNUSED);
    uint8_t states[5];
    EXPECT_EQ(vtd3_get_zcrv_stat(states, 0xFFFF), VTD3_ZCRV_UNUSED);
    // The array goes by the index a copy carries and not by its slot. Slots 0 and 1 now hold the
    // copies with index 0 and 2, so entry 1 reads unused although slot 1 is taken.
    EXPECT_EQ(std::vector<uint8_t>(states, states + 5), (std::vector<uint8_t>{1, 2, 1, 2, 2}));
    EXPECT_EQ(vtd3_get_zcrv_stat(states, 2), VTD3_ZCRV_OK);
    char listed[5][257];
    EXPECT_EQ(vtd3_get_zcrv_path(listed), 2);
    EXPECT_STREQ(listed[1], paths_[2].c_str());
    EXPECT_EQ(vtd3_sys_mod_disk(1, paths_[1].c_str(), &before, &after), -11013);
    // Back with an older generation: refused, nothing changes.
    EXPECT_EQ(vtd3_sys_mod_disk(0, paths_[1].c_str(), &before, &after), -11055);
    EXPECT_EQ(vtd3_sys_get()->n_copy, 2);
    EXPECT_EQ(vtd3_sys_mod_disk(0, paths_[0].c_str(), &before, &after), -11055) << "already loaded";
    // The path buffers hold 257 bytes with the closing zero, so 257 characters are one too many;
    // the length is refused before the set changes.
    EXPECT_EQ(vtd3_sys_mod_disk(0, std::string(257, 'p').c_str(), &before, &after), -6108);
    // A copy of generation 7 joins in the next slot.
    make_copy(paths_[1], 1, "zcrv_au_g7.hex", paths_);
    ASSERT_EQ(vtd3_sys_mod_disk(0, paths_[1].c_str(), &before, &after), 0);
    EXPECT_EQ((std::vector<uint16_t>{before, after}), (std::vector<uint16_t>{2, 3}));
    // The new copy sits in slot 2 but keeps index 1. From here on slots and indexes differ, and
    // each call below has to be read with that in mind.
    EXPECT_EQ(vtd3_sys_get()->objs[2].idx, 1);
    EXPECT_EQ(vtd3_sys_get()->objs[2].offset, kFile);
    ASSERT_EQ(vtd3_blk_work_sta_flush(0, 0, 0, 4), 0);
    drain();
    EXPECT_EQ(on_copy(1, blk(0, 0, VTD_SEC_WORK) + 8, 1), std::vector<uint8_t>{4});
    // Removing slot 0: the last slot moves there.
    ASSERT_EQ(vtd3_sys_mod_disk(1, paths_[0].c_str(), &before, &after), 0);
    EXPECT_STREQ(vtd3_sys_get()->objs[0].path, paths_[1].c_str());
    EXPECT_EQ(vtd3_sys_get()->generation, 8u);
    // Closing a copy closes it at once when idle, else once the I/O thread
    // has let go of the flush above (a loaded machine may still hold it).
    EXPECT_EQ(vtd3_sys_close_handle(2), 0);
    EXPECT_EQ(vtd3_get_zcrv_stat(nullptr, 2), VTD3_ZCRV_FAILED);
    ziz_test::await("the failed copy's handle to close", [] {
        // An I/O thread may be the one that closes the handle, so it is read under the engine's
        // mutex.
        os_mutex2_enter(&vtd3_sys_get()->sys_mutex);
        const bool closed = vtd3_sys_get()->objs[1].handle == OS_FILE_HANDLE_INVALID;
        os_mutex2_exit(&vtd3_sys_get()->sys_mutex);
        return closed;
    });
    EXPECT_STREQ(vtd3_mzcrv_type_str_get(0), "ADD_ZCRV");
    EXPECT_STREQ(vtd3_mzcrv_type_str_get(1), "DEL_ZCRV");
    EXPECT_STREQ(vtd3_mzcrv_type_str_get(2), "UNKNOWN");
}

TEST_F(Vtd3, SelfStartedAnswersOneWhileAnotherProcessBeats)
{
    open_set();
    set_up_voting_file(1, 2);
    // The engine is closed before the fork because its threads do not exist in the child. Parent
    // and child then open the same set, each with an engine of its own.
    vtd3_sys_close();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The child must drop its own writing end. While it held one, the pipe would not report
        // its end when the parent closes the other, and the child would go on beating.
        close(go[1]);
        if (vtd3_sys_open(set_dir().c_str(), 0, 0xFFFF, 0, 0, 0) != 0)
            _exit(2);
        char c;
        for (;;) {
            vtd3_blk_timestamp_flush(0, 1, 0, 6, 169, nullptr, nullptr);
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(go[0], &fds);
            // The wait doubles as the pace of the beats, about one every 100 ms. select may change
            // tv, so it is set anew in each round.
            timeval tv{0, 100000};
            // The parent writes nothing; closing its end makes read answer 0. _exit then leaves at
            // once, without running the test program's own exit handling a second time in the
            // child.
            if (select(go[0] + 1, &fds, nullptr, nullptr, &tv) > 0 && read(go[0], &c, 1) <= 0)
                _exit(0);
        }
    }
    close(go[0]);
    ASSERT_EQ(vtd3_sys_open(set_dir().c_str(), 0, 0xFFFF, 0, 0, 0), 0);
    int32_t err = 0;
    // Runs on the real clock, since the child beats in real time and a moved clock would leave it
    // no time to do so.
    EXPECT_EQ(vtd3_check_self_started(1, 0, &err), 1);
    EXPECT_EQ(err, 0);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(ziz_test::wait_child(child, &status, "the beating child"), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    VirtualClock clock;
    EXPECT_EQ(vtd3_check_self_started(1, 0, &err), 0);
    // With the beating over, the call watches through all its waits, 1000 + 4 * 500 = 3000 ms on
    // the virtual clock, before it answers 0.
    EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{1000, 500, 500, 500, 500}));
}

}  // namespace
