/* LOB batch folds against a small LOB store behind the open and read
   hooks: what is folded (the first 32,767 bytes), which hook reads which
   kind, one open per call, the same-row shortcut, failures at a row, the
   refused buffer, and hooks that answer more than they were asked. */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "batch/bdta3_str.h"
#include "rows/hash_batch.h"
#include "rows/hash_fold.h"
#include "rows/hash_lob.h"
#include "seam.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"

namespace {

/* The store: a locator is 8 bytes naming a LOB by number. */
struct HlStore {
    std::map<uint64_t, std::string> lobs;
    int opens = 0;
    std::vector<int> reads_by_slot = std::vector<int>(40, 0);
    int read_calls = 0;
    int fail_on_read = -1;     // read call number (0-based) that fails
    int32_t open_result = 0;
    uint32_t overstate = 0;    // bytes claimed beyond those put
};

HlStore* g_hl = nullptr;

uint64_t hl_id(const dop_data* node)
{
    const auto* n = reinterpret_cast<const dop_nstr*>(node);
    uint64_t id = 0;
    std::memcpy(&id, n->len <= NSTR_INLINE_LEN ? n->inline_data : n->data, 8);
    return id;
}

void* hl_open(void*, rt_memobj* memobj, const uint8_t* locator, void* scratch, int32_t* result)
{
    EXPECT_NE(memobj, nullptr);
    EXPECT_NE(scratch, nullptr);
    EXPECT_NE(locator, nullptr);
    g_hl->opens++;
    *result = g_hl->open_result;
    return g_hl;
}

int32_t hl_read(int slot, dop_data* node, uint8_t* buf, uint32_t n, uint32_t offset, uint32_t want,
                uint32_t* read, void* context)
{
    EXPECT_EQ(context, g_hl);
    EXPECT_EQ(n, 32767u);
    EXPECT_EQ(want, 32767u);
    EXPECT_EQ(offset, 0u);
    g_hl->reads_by_slot[slot]++;
    if (g_hl->read_calls++ == g_hl->fail_on_read)
        return -9114;
    const std::string& lob = g_hl->lobs.at(hl_id(node));
    const auto put = static_cast<uint32_t>(std::min<size_t>(lob.size(), n));
    std::memcpy(buf, lob.data(), put);
    *read = put + g_hl->overstate;
    return 0;
}

int32_t hl_blob_read(void*, dop_data* node, uint8_t* buf, uint32_t n, uint32_t offset, uint32_t want,
                     uint32_t* read, void* context)
{
    return hl_read(16, node, buf, n, offset, want, read, context);
}

int32_t hl_clob_read(void*, dop_data* node, uint8_t* buf, uint32_t n, uint32_t offset, uint32_t want,
                     uint32_t* read, void* context)
{
    return hl_read(34, node, buf, n, offset, want, read, context);
}

class HashLob : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        std::copy(std::begin(global_dta_hook), std::end(global_dta_hook), saved_);
        global_dta_hook[DTA_HOOK_LOB_OPEN] = reinterpret_cast<void*>(hl_open);
        global_dta_hook[DTA_HOOK_BLOB_READ] = reinterpret_cast<void*>(hl_blob_read);
        global_dta_hook[DTA_HOOK_CLOB_READ] = reinterpret_cast<void*>(hl_clob_read);
        g_hl = &store_;
    }
    void TearDown() override
    {
        std::copy(std::begin(saved_), std::end(saved_), global_dta_hook);
        g_hl = nullptr;
    }
    void* s() { return &host_; }

    /* A column of locators for the given LOB numbers; 0 is a row without value. */
    void column(const std::vector<uint64_t>& ids)
    {
        locators_.assign(ids.size(), {});
        entries_.assign(ids.size(), {});
        states_.assign(ids.size(), 1);
        for (size_t r = 0; r < ids.size(); ++r) {
            std::memcpy(locators_[r].data(), &ids[r], 8);
            entries_[r] = {ids[r] % 2 == 0 ? 60u : 20u, 0, locators_[r].data()};
            states_[r] = ids[r] == 0 ? 0 : 1;
        }
        funs_.step_len = sizeof(colstr);
        data_.funs = &funs_;
        data_.values = entries_.data();
        data_.states = states_.data();
        col_.data = &data_;
        col_.selector = sel_.empty() ? nullptr : sel_.data();
    }
    int32_t top_pushed() const { return hstk_->count == 0 ? 0 : hstk_->entries[hstk_->count - 1].code; }
    const char* top_func() const { return hstk_->count == 0 ? "" : hstk_->entries[hstk_->count - 1].func; }

    HlStore store_;
    std::vector<std::array<uint8_t, 64>> locators_;
    std::vector<colstr> entries_;
    std::vector<uint8_t> states_;
    std::vector<uint16_t> sel_;
    coldata_funs funs_{};
    coldata data_{};
    bdta_col col_{};
    void* saved_[DTA_HOOK_SLOT_COUNT]{};
    std::unique_ptr<zqerr_stk> hstk_ = std::make_unique<zqerr_stk>();
    ziz_types::host_sess host_{};
};

uint32_t hl_fold(const std::string& s, uint32_t (*fold)(const uint8_t*, uint32_t))
{
    return s.empty() ? 0 : fold(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

TEST_F(HashLob, MembersFoldTheFirstBytesOfEveryLob)
{
    std::string big(40000, 'k');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 23);
    store_.lobs = {{1, "x"}, {2, ""}, {3, big}, {4, "Hello  "}, {5, "hello"}};
    struct Case {
        bfd_fold_fun fun;
        uint32_t (*fold)(const uint8_t*, uint32_t);
        int slot;
    };
    const Case cases[] = {
        {bfd_blob_cs, ziz_fold::str_cs, 16},
        {bfd_clob_cs, ziz_fold::str_cs, 34},
        {bfd_blob_ncs, ziz_fold::str_ncs, 16},
        {bfd_clob_ncs, ziz_fold::str_ncs, 34},
        {bfd_blob_cs_fnv1a, bfd_varlen_low_cs_for_zqhash2, 16},
        {bfd_clob_cs_fnv1a, bfd_varlen_low_cs_for_zqhash2, 34},
        {bfd_blob_ncs_fnv1a, bfd_varlen_low_ncs_for_zqhash2, 16},
        {bfd_clob_ncs_fnv1a, bfd_varlen_low_ncs_for_zqhash2, 34},
    };
    column({1, 2, 0, 3, 4, 5});
    for (const Case& k : cases) {
        store_.opens = 0;
        std::fill(store_.reads_by_slot.begin(), store_.reads_by_slot.end(), 0);
        std::vector<uint32_t> folds(6, 0xDEADBEEF);
        ASSERT_EQ(k.fun(s(), &col_, 6, folds.data()), 0);
        EXPECT_EQ(store_.opens, 1);
        EXPECT_EQ(store_.reads_by_slot[k.slot], 5);
        EXPECT_EQ(store_.reads_by_slot[k.slot == 16 ? 34 : 16], 0);
        EXPECT_EQ(folds[0], hl_fold("x", k.fold));
        EXPECT_EQ(folds[1], 0u);  // an empty LOB, also for the classic case-insensitive fold
        EXPECT_EQ(folds[2], 0u);  // no value
        EXPECT_EQ(folds[3], hl_fold(big.substr(0, 32767), k.fold));
        EXPECT_EQ(folds[4], hl_fold("Hello  ", k.fold));
        EXPECT_EQ(folds[5], hl_fold("hello", k.fold));
    }
    EXPECT_EQ(hl_fold("x", ziz_fold::str_cs), uint32_t{'x'});
}

TEST_F(HashLob, NoValueNoHookAndOneRowReadOnce)
{
    store_.lobs = {{7, "seven"}};
    column({0, 0, 0});
    std::vector<uint32_t> folds(3, 9);
    EXPECT_EQ(bfd_blob_cs(s(), &col_, 3, folds.data()), 0);
    EXPECT_EQ(store_.opens, 0);
    EXPECT_EQ(folds, std::vector<uint32_t>(3, 0));
    // A selector naming one row throughout: the case-sensitive members read
    // it once, the case-insensitive ones per row; the folds agree.
    sel_.assign(4, 0);
    column({7});
    std::vector<uint32_t> a(4), b(4);
    ASSERT_EQ(bfd_blob_cs(s(), &col_, 4, a.data()), 0);
    EXPECT_EQ(store_.read_calls, 1);
    ASSERT_EQ(bfd_blob_ncs(s(), &col_, 4, b.data()), 0);
    EXPECT_EQ(store_.read_calls, 5);
    EXPECT_EQ(a, std::vector<uint32_t>(4, hl_fold("seven", ziz_fold::str_cs)));
    EXPECT_EQ(b, std::vector<uint32_t>(4, hl_fold("seven", ziz_fold::str_ncs)));
}

TEST_F(HashLob, FailuresStopAtTheRowUnderTheMemberName)
{
    store_.lobs = {{1, "one"}, {3, "three"}, {5, "five"}, {7, "seven"}};
    column({1, 3, 5, 7});
    struct Case {
        bfd_fold_fun fun;
        const char* name;
    };
    const Case cases[] = {{bfd_clob_cs, "bfd_lob_cs"}, {bfd_blob_ncs_fnv1a, "bfd_lob_ncs_fnv1a"}};
    for (const Case& k : cases) {
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        store_.read_calls = 0;
        store_.fail_on_read = 2;
        std::vector<uint32_t> folds(4, 0xDEADBEEF);
        EXPECT_EQ(k.fun(s(), &col_, 4, folds.data()), -9114);
        EXPECT_NE(folds[0], 0xDEADBEEFu);
        EXPECT_NE(folds[1], 0xDEADBEEFu);
        EXPECT_EQ(folds[2], 0u);
        EXPECT_EQ(folds[3], 0xDEADBEEFu);
        EXPECT_EQ(top_pushed(), -9114);
        EXPECT_STREQ(top_func(), k.name);
    }
    // The open hook refuses: the first row with a value gets 0.
    store_.fail_on_read = -1;
    store_.open_result = -2000;
    zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
    std::vector<uint32_t> folds(4, 0xDEADBEEF);
    EXPECT_EQ(bfd_blob_cs(s(), &col_, 4, folds.data()), -2000);
    EXPECT_EQ(folds[0], 0u);
    EXPECT_EQ(folds[1], 0xDEADBEEFu);
    EXPECT_STREQ(top_func(), "bfd_lob_cs");
    // A read that claims more than it was asked for, and an empty slot.
    store_.open_result = 0;
    store_.overstate = 1;
    store_.lobs[1] = std::string(32767, 'z');
    EXPECT_EQ(bfd_blob_cs(s(), &col_, 4, folds.data()), -543);
    store_.overstate = 0;
    global_dta_hook[DTA_HOOK_CLOB_READ] = nullptr;
    EXPECT_EQ(bfd_clob_cs(s(), &col_, 4, folds.data()), -543);
}

TEST_F(HashLob, RefusedBufferPushesOnlyForTheCaseSensitiveFnvMember)
{
    store_.lobs = {{1, "one"}};
    column({1});
    struct Case {
        bfd_fold_fun fun;
        bool pushes;
    };
    const Case cases[] = {{bfd_blob_cs, false}, {bfd_blob_ncs, false},
                          {bfd_blob_cs_fnv1a, true}, {bfd_blob_ncs_fnv1a, false}};
    for (const Case& k : cases) {
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        uint32_t fold = 0;
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        EXPECT_EQ(k.fun(s(), &col_, 1, &fold), -503);
        EXPECT_EQ(hstk_->count, k.pushes ? 1u : 0u);
    }
    // The heap refused after the buffer: the buffer goes back, -503 pushed.
    zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
    uint32_t fold = 0;
    {
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM, 1);
        EXPECT_EQ(bfd_blob_ncs(s(), &col_, 1, &fold), -503);
    }
    EXPECT_EQ(top_pushed(), -503);
    EXPECT_STREQ(top_func(), "bfd_lob_ncs");
    EXPECT_EQ(store_.opens, 0);
}

}  // namespace
