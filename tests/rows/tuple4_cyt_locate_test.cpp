/* Locating the stored bytes of manually encrypted fields through the
   host's walking locator (hook slot 11): what is passed on, the -1 and -2
   lengths, the fixed-width offset worked out from the field's place, and
   host answers that would point outside the record. */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/err_catalog.h"
#include "rows/nrec_frame.h"
#include "rows/tuple4_cyt.h"
#include "tuple4_test_util.h"
#include "types/dta_hook.h"

namespace {

using ziz_test::T4Desc;
using ziz_test::t4_type;

/* What the fake locator answers and what it was given. */
struct LocateSeen {
    uint16_t answer_len = 0;
    // 0xFFFF stands for no offset, both as the value handed to the locator and as its answer.
    uint16_t answer_offset = 0xFFFF;
    int calls = 0;
    uint16_t fld_no = 0;
    uint16_t len_on_entry = 0;
    uint16_t offset_on_entry = 0;
    // Starts at 9 so that the 0 expected later must have come from the call.
    uint16_t flag = 9;
    uint8_t* work = nullptr;
    int32_t* state = nullptr;
    void* caller_data = nullptr;
};
// The hook is a plain function pointer with no room for test data, so its answers and records are
// kept in globals and reset in SetUp.
LocateSeen g_locate;
uint8_t g_located_byte = 0;

const uint8_t* fake_locate(void*, const nrec_desc*, const uint8_t*, uint16_t fld_no, uint8_t* work,
                     uint16_t* len, int32_t* state, void* caller_data, uint16_t* offset,
                     uint16_t*, uint16_t flag)
{
    g_locate.calls++;
    g_locate.fld_no = fld_no;
    // Length and offset are both inputs and outputs, so they are recorded before the answers
    // overwrite them.
    g_locate.len_on_entry = *len;
    g_locate.offset_on_entry = *offset;
    g_locate.flag = flag;
    g_locate.work = work;
    g_locate.state = state;
    g_locate.caller_data = caller_data;
    *len = g_locate.answer_len;
    *offset = g_locate.answer_offset;
    // A pointer nobody else would return: finding it again shows that the host's own answer is
    // passed through, even where the length is refused.
    return &g_located_byte;
}

class ManualLocate : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook table is shared by the whole process, so the old entry is kept and put back for
        // the tests that follow.
        saved_ = global_dta_hook[DTA_HOOK_FLD_WALK];
        global_dta_hook[DTA_HOOK_FLD_WALK] = reinterpret_cast<void*>(&fake_locate);
        g_locate = LocateSeen{};
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        // The session gets its own error stack, which lets a refusal be told from an ordinary -1
        // by the number of entries.
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
        manual_.mode = 'M';
        other_.mode = 0;
    }
    void TearDown() override { global_dta_hook[DTA_HOOK_FLD_WALK] = saved_; }

    void* saved_ = nullptr;
    zqerr_sess sess_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
    nrec_cipher_info manual_{};
    nrec_cipher_info other_{};
};

TEST_F(ManualLocate, LengthsAndOffsetsOfManualFields)
{
    /* INTEGER (manual), VARCHAR (manual), VARCHAR (other cipher), five
       positions in the record: two control bytes. */
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 50), t4_type(NTYPE_VARCHAR, 50),
               t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
    td.fld[0].cipher = &manual_;
    td.fld[1].cipher = &manual_;
    td.fld[2].cipher = &other_;
    // Two control bits for each of five fields make 10 bits, hence two bytes. Field 0 therefore
    // starts at 2 length bytes + 2 control bytes + its own offset 3 = 7.
    td.d.n_napp = 5;
    nrec_desc* d = td.get();
    td.fld[0].rec_off = 3;
    std::vector<uint8_t> rec(60);
    nrec_put_len(rec.data(), 60);
    uint8_t work[16];
    int32_t state = 0;
    int caller = 0;
    struct Case {
        const char* what;
        uint16_t fld;
        uint16_t len;
        uint16_t offset;
        int16_t want_len;
        long want_at; /* -1: no pointer */
        bool refused; /* -543 pushed */
    };
    // The edge is the record's 60 bytes: 55 + 5 = 60 is accepted, 56 + 5 = 61 is refused. An
    // offset of 0xFFFF can be worked out for a fixed-width field but is an error for a varying
    // one. Length 0 and NULL both give -2.
    const Case cases[] = {
        {"fixed width, offset from the field's place", 0, 4, 0xFFFF, 4, 3 + 2 + 2, false},
        {"varying, the host's offset", 1, 5, 20, 5, 20, false},
        {"ends at the record's end", 1, 5, 55, 5, 55, false},
        {"empty", 1, 0, 20, -2, -1, false},
        {"null", 1, 0xFFFE, 0xFFFF, -2, -1, false},
        {"other cipher", 2, 5, 30, -1, -1, false},
        {"no cipher", 3, 4, 30, -1, -1, false},
        {"runs past the record", 1, 5, 56, -1, -1, true},
        {"varying without an offset", 1, 5, 0xFFFF, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zqerr_stk_clear(&sess_);
        g_locate.answer_len = c.len;
        g_locate.answer_offset = c.offset;
        // Both outputs start with values that are wrong for the cases without a pointer, so a call
        // that forgot to set them would be noticed.
        const uint8_t* out = rec.data();
        int16_t out_len = 7;
        EXPECT_EQ(tuple4_nrec_get_nth_fld_cyt_manual(&sess_, d, rec.data(), c.fld, work, &state,
                                                     &caller, &out, &out_len),
                  &g_located_byte);
        EXPECT_EQ(out_len, c.want_len);
        EXPECT_EQ(out, c.want_at < 0 ? nullptr : rec.data() + c.want_at);
        EXPECT_EQ(g_locate.fld_no, c.fld);
        EXPECT_EQ(g_locate.len_on_entry, 0x80FF);
        EXPECT_EQ(g_locate.offset_on_entry, 0xFFFF);
        EXPECT_EQ(g_locate.flag, 0);
        EXPECT_EQ(g_locate.work, work);
        EXPECT_EQ(g_locate.state, &state);
        EXPECT_EQ(g_locate.caller_data, &caller);
        EXPECT_EQ(stk_->count, c.refused ? 1u : 0u);
    }

    /* Without the host's locator nothing is located. */
    global_dta_hook[DTA_HOOK_FLD_WALK] = nullptr;
    zqerr_stk_clear(&sess_);
    const uint8_t* out = rec.data();
    int16_t out_len = 0;
    EXPECT_EQ(tuple4_nrec_get_nth_fld_cyt_manual(&sess_, d, rec.data(), 0, work, &state, nullptr,
                                                 &out, &out_len),
              nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, -1);
    ASSERT_EQ(stk_->count, 1u);
    EXPECT_EQ(stk_->entries[0].code, -543);
}

}  // namespace
