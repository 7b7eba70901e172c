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
#include "fake_dta_records.h"
#include "seam.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"

namespace {

class HashLob : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
    }
    void* s() { return &host_; }

    /* Puts the LOBs in the store; ids_[k] is the id of lobs[k]. */
    void lobs(const std::vector<std::string>& bytes)
    {
        ids_.clear();
        for (const std::string& b : bytes)
            ids_.push_back(store_.lob_put(b));
    }
    /* A column of handles of the given LOBs (indexes into ids_); -1 is a
       row without value. Handles alternate between inline (20 bytes) and
       out-of-line (60 bytes) lengths. */
    void column(const std::vector<int>& which)
    {
        handles_.assign(which.size(), {});
        entries_.assign(which.size(), {});
        states_.assign(which.size(), 1);
        for (size_t r = 0; r < which.size(); ++r) {
            const uint64_t id = which[r] < 0 ? 0 : ids_[size_t(which[r])];
            handles_[r] = ziz_test::FakeRecordHost::lob_handle(1, id, 0xFFFFFFFF, r % 2 == 0 ? 60 : 20);
            entries_[r] = {uint32_t(handles_[r].size()), 0,
                           reinterpret_cast<const uint8_t*>(handles_[r].data())};
            states_[r] = which[r] < 0 ? 0 : 1;
        }
        funs_.step_len = sizeof(colstr);
        data_.funs = &funs_;
        data_.values = entries_.data();
        data_.states = states_.data();
        col_.data = &data_;
        col_.selector = sel_.empty() ? nullptr : sel_.data();
    }
    /* Reads since the last look, by slot; each asked for the first 32,767 bytes. */
    int reads(int slot)
    {
        int n = 0;
        for (const auto& r : store_.lob_reads) {
            EXPECT_EQ(r.n, 32767u);
            EXPECT_EQ(r.want, 32767u);
            EXPECT_EQ(r.offset, 0u);
            n += r.slot == slot;
        }
        return n;
    }
    int32_t top_pushed() const { return hstk_->count == 0 ? 0 : hstk_->entries[hstk_->count - 1].code; }
    const char* top_func() const { return hstk_->count == 0 ? "" : hstk_->entries[hstk_->count - 1].func; }

    ziz_test::FakeRecordHost store_;
    std::vector<uint64_t> ids_;
    std::vector<std::string> handles_;
    std::vector<colstr> entries_;
    std::vector<uint8_t> states_;
    std::vector<uint16_t> sel_;
    coldata_funs funs_{};
    coldata data_{};
    bdta_col col_{};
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
    lobs({"x", "", big, "Hello  ", "hello"});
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
    column({0, 1, -1, 2, 3, 4});
    for (const Case& k : cases) {
        const int64_t opens = store_.calls(17);
        store_.lob_reads.clear();
        std::vector<uint32_t> folds(6, 0xDEADBEEF);
        ASSERT_EQ(k.fun(s(), &col_, 6, folds.data()), 0);
        EXPECT_EQ(store_.calls(17) - opens, 1);
        EXPECT_EQ(reads(k.slot), 5);
        EXPECT_EQ(reads(k.slot == 16 ? 34 : 16), 0);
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
    lobs({"seven"});
    column({-1, -1, -1});
    std::vector<uint32_t> folds(3, 9);
    EXPECT_EQ(bfd_blob_cs(s(), &col_, 3, folds.data()), 0);
    EXPECT_EQ(store_.calls(17), 0);
    EXPECT_EQ(folds, std::vector<uint32_t>(3, 0));
    // A selector naming one row throughout: the case-sensitive members read
    // it once, the case-insensitive ones per row; the folds agree.
    sel_.assign(4, 0);
    column({0});
    std::vector<uint32_t> a(4), b(4);
    ASSERT_EQ(bfd_blob_cs(s(), &col_, 4, a.data()), 0);
    EXPECT_EQ(store_.lob_reads.size(), 1u);
    ASSERT_EQ(bfd_blob_ncs(s(), &col_, 4, b.data()), 0);
    EXPECT_EQ(store_.lob_reads.size(), 5u);
    EXPECT_EQ(a, std::vector<uint32_t>(4, hl_fold("seven", ziz_fold::str_cs)));
    EXPECT_EQ(b, std::vector<uint32_t>(4, hl_fold("seven", ziz_fold::str_ncs)));
}

TEST_F(HashLob, FailuresStopAtTheRowUnderTheMemberName)
{
    lobs({"one", "three", "five", "seven"});
    column({0, 1, 2, 3});
    // A failing call (the third read), or a failing LOB (the third row's):
    // the same stop at its row.
    struct Case {
        bfd_fold_fun fun;
        const char* name;
        bool by_lob;
        int32_t code;
    };
    const Case cases[] = {{bfd_clob_cs, "bfd_lob_cs", false, -9114},
                          {bfd_blob_ncs_fnv1a, "bfd_lob_ncs_fnv1a", false, -9114},
                          {bfd_blob_ncs, "bfd_lob_ncs", true, -7001}};
    for (const Case& k : cases) {
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        store_.lob_reads.clear();
        store_.lob_fail_nth = k.by_lob ? -1 : 2;
        store_.lob_fail_id = k.by_lob ? ids_[2] : 0;
        store_.lob_fail_code = k.code;
        std::vector<uint32_t> folds(4, 0xDEADBEEF);
        EXPECT_EQ(k.fun(s(), &col_, 4, folds.data()), k.code);
        EXPECT_NE(folds[0], 0xDEADBEEFu);
        EXPECT_NE(folds[1], 0xDEADBEEFu);
        EXPECT_EQ(folds[2], 0u);
        EXPECT_EQ(folds[3], 0xDEADBEEFu);
        EXPECT_EQ(top_pushed(), k.code);
        EXPECT_STREQ(top_func(), k.name);
    }
    store_.lob_fail_nth = -1;
    store_.lob_fail_id = 0;
    // The open hook refuses: the first row with a value gets 0.
    store_.lob_open_result = -2000;
    zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
    std::vector<uint32_t> folds(4, 0xDEADBEEF);
    EXPECT_EQ(bfd_blob_cs(s(), &col_, 4, folds.data()), -2000);
    EXPECT_EQ(folds[0], 0u);
    EXPECT_EQ(folds[1], 0xDEADBEEFu);
    EXPECT_STREQ(top_func(), "bfd_lob_cs");
    // A read that claims more than it was asked for, and an empty slot.
    store_.lob_open_result = 0;
    store_.lob_overstate = 1;
    lobs({std::string(32767, 'z')});
    column({0});
    EXPECT_EQ(bfd_blob_cs(s(), &col_, 1, folds.data()), -543);
    store_.lob_overstate = 0;
    global_dta_hook[DTA_HOOK_CLOB_READ] = nullptr;
    EXPECT_EQ(bfd_clob_cs(s(), &col_, 1, folds.data()), -543);
}

TEST_F(HashLob, RefusedBufferPushesOnlyForTheCaseSensitiveFnvMember)
{
    lobs({"one"});
    column({0});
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
    EXPECT_EQ(store_.calls(17), 0);
}

}  // namespace
