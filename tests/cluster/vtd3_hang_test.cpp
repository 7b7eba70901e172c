/* The voting-disk engine beside a copy whose disk hangs: the copy takes no
   more tasks once it has hung for the time-out, closing and removing the
   copy come back within the time-out, a copy added during the removal does
   not take the slot the removal drains, and the thread left inside the hung
   I/O releases its task and handle when it comes back, without touching the
   engine that may run again meanwhile. */
#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "cluster/vtd3_blk.h"
#include "cluster/vtd3_copy.h"
#include "cluster/vtd3_engine.h"
#include "cluster/vtd_layout.h"
#include "disk_faults.h"
#include "vtd_test_util.h"
#include "wait.h"

namespace {

using namespace vtd_test;

/* What a call bounded by the one-second time-out may take here. */
constexpr int kHangBoundMs = 1000 + ziz_test::kPromptMs;

/* Descriptors of this process open on path. */
int descriptors_on(const std::string& path)
{
    char want[PATH_MAX];
    if (realpath(path.c_str(), want) == nullptr)
        return -1;
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (const dirent* e = readdir(d)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len <= 0)
            continue;
        target[len] = '\0';
        n += std::string(target) == want ? 1 : 0;
    }
    closedir(d);
    return n;
}

uint16_t pending_in_slot(int slot)
{
    vtd3_sys* sys = vtd3_sys_get();
    os_mutex2_enter(&sys->sys_mutex);
    const uint16_t n = sys->objs[slot].pending;
    os_mutex2_exit(&sys->sys_mutex);
    return n;
}

/* True while a removal has taken the copy in slot out of the count and
   waits for the I/O still pending on it. */
bool draining(int slot)
{
    vtd3_sys* sys = vtd3_sys_get();
    os_mutex2_enter(&sys->sys_mutex);
    const bool yes = sys->n_copy == slot && sys->objs[slot].pending > 0;
    os_mutex2_exit(&sys->sys_mutex);
    return yes;
}

uint8_t master_byte(const std::string& path, int g, int e)
{
    const auto b = read_bytes(path, kFile + blk(g, e, VTD_SEC_MASTER) + 8, 1);
    return b.empty() ? 0 : b[0];
}

class Vtd3Hang : public VtdTest {
protected:
    /* Three copies in folder under a time-out of one second, laid out. */
    std::vector<std::string> open_set(const std::string& folder)
    {
        auto paths = make_copy_set(dir_.file(folder), 3);
        EXPECT_EQ(vtd3_sys_open(dir_.file(folder).c_str(), 0, 0xFFFF, 0, 1, 0), 0);
        set_up_voting_file(1, 3);
        drain();
        return paths;
    }
    /* Copy 2 holds a write of endpoint 1's master byte. */
    void hang_copy_2()
    {
        faults_.hold(paths_[2]);
        ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x11), 0);
        ziz_test::await("copy 2 to hold the write", [&] { return faults_.holding(paths_[2]); });
    }
    void TearDown() override
    {
        for (const auto& p : paths_)
            faults_.release(p);
        ziz_test::await("every thread left behind to come back", [] { return vtd::threads_left() == 0; });
        VtdTest::TearDown();
    }
    // Installed before the I/O threads start and removed after they end.
    ziz_test::DiskFaults faults_;
    std::vector<std::string> paths_;
};

// 300 requests while copy 2 hangs past the time-out queue nothing on it:
// what it holds stays the one write it hangs on. When it answers, that late
// write lands where it belongs, and the copy serves again.
TEST_F(Vtd3Hang, AHungCopyTakesNoTaskPastTheTimeOut)
{
    paths_ = open_set("set");
    hang_copy_2();
    ziz_test::await("copy 2 to hang for the time-out", [] {
        return vtd::busy_past(2, zq_get_tick_count(), vtd3_sys_get()->timeout, nullptr);
    });
    const uint16_t held = pending_in_slot(2);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, (uint8_t)i), 0) << i;
    EXPECT_EQ(pending_in_slot(2), held) << "tasks queued behind the hung I/O";
    const uint32_t start = zq_get_tick_count();
    uint8_t master = 0;
    EXPECT_EQ(vtd3_blk_master_ep_read(0, 1, &master), 0);
    EXPECT_EQ(master, (uint8_t)299);
    EXPECT_LT(zq_get_tick_count_interval(start, zq_get_tick_count()), 400u) << "a read waits for the hung copy";
    EXPECT_EQ(vtd3_get_zcrv_stat(nullptr, 2), VTD3_ZCRV_OK);

    faults_.release(paths_[2]);
    drain();
    EXPECT_EQ(master_byte(paths_[2], 0, 1), 0x11) << "the late write of its own";
    EXPECT_EQ(master_byte(paths_[0], 0, 1), (uint8_t)299);
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x77), 0);
    drain();
    for (const auto& p : paths_)
        EXPECT_EQ(master_byte(p, 0, 1), 0x77) << p;
    EXPECT_EQ(vtd3_sys_get()->pool.count, 160u) << "every task back in the pool";
}

// The close gives the hung thread the time-out and then leaves it. A new
// engine opened on another set runs beside it; when the hung write comes
// back it lands on its own copy (whose descriptor the close left open for
// it), not on a file of the new set, and it disturbs nothing there.
TEST_F(Vtd3Hang, CloseLeavesAHungThreadBehindWithinTheTimeOut)
{
    paths_ = open_set("old");
    hang_copy_2();
    ziz_test::Thread closer("the close", [] { EXPECT_EQ(vtd3_sys_close(), 0); });
    const bool closed = ziz_test::wait_until([&] { return closer.finished(); }, kHangBoundMs);
    if (!closed)
        faults_.release(paths_[2]);
    closer.join();
    ASSERT_TRUE(closed) << "the close waited for the hung copy";
    EXPECT_EQ(vtd3_sys_inited(), 0);
    EXPECT_EQ(vtd3_sys_get()->live_threads, 0);
    EXPECT_EQ(vtd::threads_left(), 1);
    EXPECT_EQ(descriptors_on(paths_[0]), 0);
    EXPECT_EQ(descriptors_on(paths_[2]), 1) << "the hung write's descriptor stays with it";

    const auto fresh = open_set("new");
    ASSERT_EQ(vtd3_sys_inited(), 1);
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x22), 0);
    drain();
    faults_.release(paths_[2]);
    ziz_test::await("the thread left behind to come back", [] { return vtd::threads_left() == 0; });
    EXPECT_EQ(descriptors_on(paths_[2]), 0);
    EXPECT_EQ(master_byte(paths_[2], 0, 1), 0x11);
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 2, 0x33), 0);
    drain();
    for (const auto& p : fresh) {
        EXPECT_EQ(master_byte(p, 0, 1), 0x22) << p;
        EXPECT_EQ(master_byte(p, 0, 2), 0x33) << p;
    }
    EXPECT_EQ(vtd3_sys_get()->live_threads, 5);
    EXPECT_EQ(vtd3_sys_get()->pool.count, 160u);
}

// Removing the hung copy answers within the time-out; its descriptor is
// closed once its I/O has come back, and the copy made anew joins again.
TEST_F(Vtd3Hang, RemovingAHungCopyReturnsWithinTheTimeOut)
{
    paths_ = open_set("set");
    hang_copy_2();
    uint16_t before = 0, after = 0;
    ziz_test::Thread remover("the removal", [&] {
        EXPECT_EQ(vtd3_sys_mod_disk(1, paths_[2].c_str(), &before, &after), 0);
    });
    const bool removed = ziz_test::wait_until([&] { return remover.finished(); }, kHangBoundMs);
    if (!removed)
        faults_.release(paths_[2]);
    remover.join();
    ASSERT_TRUE(removed) << "the removal waited for the hung copy";
    EXPECT_EQ(before, 3);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(descriptors_on(paths_[2]), 1) << "its I/O still holds the descriptor";
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x44), 0) << "the other copies serve meanwhile";

    faults_.release(paths_[2]);
    ziz_test::await("the removed copy's descriptor to be closed", [&] { return descriptors_on(paths_[2]) == 0; });
    EXPECT_EQ(master_byte(paths_[2], 0, 1), 0x11);
    make_copy(paths_[2], 2, "zcrv_au_g7.hex", paths_);
    ASSERT_EQ(vtd3_sys_mod_disk(0, paths_[2].c_str(), &before, &after), 0);
    EXPECT_EQ(after, 3);
    uint8_t states[5];
    vtd3_get_zcrv_stat(states, 0xFFFF);
    EXPECT_EQ(std::vector<uint8_t>(states, states + 5), (std::vector<uint8_t>{1, 1, 1, 2, 2}));
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x55), 0);
    drain();
    for (const auto& p : paths_)
        EXPECT_EQ(master_byte(p, 0, 1), 0x55) << p;
}

// A copy added while the removal of the hung copy waits for that copy's I/O
// does not take the slot the removal still drains: once all is over, the
// set counts the new copy with its path and descriptor, the late write of
// the removed copy has landed in its own file only and closed its
// descriptor, and the new copy serves.
TEST_F(Vtd3Hang, AnAddDuringTheRemovalOfAHungCopyLeavesTheSetWhole)
{
    paths_ = open_set("set");
    const std::string added = dir_.file("set") + "/n2.asm";
    make_copy(added, 2, "zcrv_au_g7.hex", {paths_[0], paths_[1], added});
    hang_copy_2();
    uint16_t before = 0, after = 0;
    ziz_test::Thread remover("the removal", [&] {
        EXPECT_EQ(vtd3_sys_mod_disk(1, paths_[2].c_str(), &before, &after), 0);
    });
    ziz_test::await("the removal to wait for copy 2's I/O", [] { return draining(2); });
    int32_t add = 1;
    uint16_t add_before = 0, add_after = 0;
    ziz_test::Thread adder("the add", [&] { add = vtd3_sys_mod_disk(0, added.c_str(), &add_before, &add_after); });
    adder.join();
    remover.join();
    EXPECT_EQ(before, 3);
    EXPECT_EQ(after, 2);
    if (add == VTD_E_MULTI) {
        EXPECT_EQ(descriptors_on(added), 0) << "the refused add keeps its descriptor";
        add = vtd3_sys_mod_disk(0, added.c_str(), &add_before, &add_after);
    }
    ASSERT_EQ(add, 0);
    EXPECT_EQ(add_before, 2);
    EXPECT_EQ(add_after, 3);
    EXPECT_EQ(vtd3_sys_get()->n_copy, 3);

    faults_.release(paths_[2]);
    EXPECT_TRUE(ziz_test::wait_until([&] { return descriptors_on(paths_[2]) == 0; }))
        << "the removed copy's descriptor is closed when its write comes back";
    drain();
    EXPECT_EQ(master_byte(paths_[2], 0, 1), 0x11);
    EXPECT_EQ(master_byte(added, 0, 1), 0) << "the removed copy's late write on the new one";
    EXPECT_EQ(pending_in_slot(2), 0) << "the late write booked on the new copy";
    char listed[5][257] = {};
    ASSERT_EQ(vtd3_get_zcrv_path(listed), 3);
    EXPECT_EQ((std::vector<std::string>{listed[0], listed[1], listed[2]}),
              (std::vector<std::string>{paths_[0], paths_[1], added}));
    EXPECT_NE(vtd3_sys_get()->objs[2].handle, OS_FILE_HANDLE_INVALID);
    EXPECT_EQ(descriptors_on(added), 1);
    uint8_t states[5];
    vtd3_get_zcrv_stat(states, 0xFFFF);
    EXPECT_EQ(std::vector<uint8_t>(states, states + 5), (std::vector<uint8_t>{1, 1, 1, 2, 2}));
    ASSERT_EQ(vtd3_blk_master_ep_flush(0, 1, 0x55), 0);
    drain();
    for (const auto& p : {paths_[0], paths_[1], added})
        EXPECT_EQ(master_byte(p, 0, 1), 0x55) << p;
    EXPECT_EQ(master_byte(paths_[2], 0, 1), 0x11);
    EXPECT_EQ(vtd3_sys_get()->pool.count, 160u) << "every task back in the pool";
}

}  // namespace
