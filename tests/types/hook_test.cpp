/* The data module's host hook table: which slots each installer writes,
   that a second installer leaves the first one's other slots alone, and
   the reading of slot 19 with and without a host. */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/err_catalog.h"
#include "fake_dta_host.h"
#include "types/dta_hook.h"

namespace {

using ziz_test::FakeDtaHost;

std::set<int> range(int lo, int hi)
{
    std::set<int> s;
    for (int k = lo; k <= hi; ++k)
        s.insert(k);
    return s;
}

/* Each installer alone, on a table first filled with a marker: the slots
   it owns hold the fake's functions, every other keeps the marker. */
TEST(DtaHook, EachInstallerWritesOnlyItsOwnSlots)
{
    int marker_obj = 0;
    void* const marker = &marker_obj;
    std::set<int> full = range(0, 38);
    full.erase(26);
    std::set<int> reduced = range(0, 13);
    for (int k : {15, 16, 17, 18, 22, 26, 27, 28, 29})
        reduced.insert(k);
    struct Case {
        const char* name;
        void (*install)();
        const std::set<int>* owned;
    } cases[] = {{"full", &FakeDtaHost::install_full, &full},
                 {"reduced", &FakeDtaHost::install_reduced, &reduced}};
    EXPECT_EQ(reduced.size(), 23u);
    EXPECT_EQ(full.size(), 38u);
    for (const auto& c : cases) {
        FakeDtaHost host(FakeDtaHost::Install::none);
        for (auto& slot : global_dta_hook)
            slot = marker;
        c.install();
        for (int k = 0; k < DTA_HOOK_SLOT_COUNT; ++k) {
            SCOPED_TRACE(testing::Message() << c.name << " slot " << k);
            if (c.owned->count(k) == 0)
                EXPECT_EQ(global_dta_hook[k], marker);
            else if (k == 8)
                EXPECT_EQ(global_dta_hook[k], FakeDtaHost::host_data());
            else
                EXPECT_EQ(global_dta_hook[k],
                          reinterpret_cast<void*>(FakeDtaHost::function(k)));
        }
    }
}

/* Arguments land in their slots in order: calling every installed slot
   counts exactly that slot once. */
TEST(DtaHook, ArgumentsLandInTheirSlotsInOrder)
{
    FakeDtaHost host(FakeDtaHost::Install::both);
    for (int k = 0; k < DTA_HOOK_SLOT_COUNT; ++k) {
        if (k == 8 || k == DTA_HOOK_OWN_SEQNO || k == DTA_HOOK_LOB_CHECK)
            continue;
        ziz_types::hook<void (*)()>(k)();
        for (int j = 0; j < DTA_HOOK_SLOT_COUNT; ++j)
            ASSERT_EQ(host.calls(j), j <= k && j != 8 && j != DTA_HOOK_OWN_SEQNO &&
                                             j != DTA_HOOK_LOB_CHECK ? 1 : 0)
                << "after calling slot " << k << ", slot " << j;
    }
}

TEST(DtaHook, OwnSequenceNumberComesFromSlot19OrIsAllOnes)
{
    {
        FakeDtaHost host(FakeDtaHost::Install::reduced);
        global_dta_hook[DTA_HOOK_OWN_SEQNO] = nullptr;
        EXPECT_EQ(ziz_types::hook_own_seqno(), 0xFFFF);
    }
    FakeDtaHost host(FakeDtaHost::Install::full);
    host.seqno = 0x1234;
    EXPECT_EQ(ziz_types::hook_own_seqno(), 0x1234);
    EXPECT_EQ(host.calls(DTA_HOOK_OWN_SEQNO), 1);
}

TEST(DtaHook, MissingRequiredSlotPushesInternalError)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    zqerr_stk stk{};
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, &stk, 1);
    EXPECT_EQ(ziz_types::hook_missing(&sess, "caller_fn"), -543);
    ASSERT_EQ(stk.count, 1u);
    EXPECT_EQ(stk.entries[0].code, -543);
    EXPECT_EQ(ziz_types::hook_missing(nullptr, "caller_fn"), -543);
}

}  // namespace
