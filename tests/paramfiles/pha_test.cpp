/* The compile-phase parameter block: fields at the host's offsets taken
   from the source record or live, reals, the derived words, the words the
   host keeps, and the switches cleared for the ZPC and new parallel
   modes. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fake_cfg_host.h"
#include "paramfiles/ini_pha.h"
#include "paramfiles/ini_valid.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

// The pattern SetUp paints over the block, read as one word. A word that still holds it after
// fill() was not written, which a zero could not show, because zero is also a value the fill
// stores.
constexpr uint32_t kHostBytes = 0xA5A5A5A5u;

// Gives each test two records that can differ: src() changes the private copy src_, and set_live()
// changes the live one. Storing different values in the two shows which record a field of the
// block was taken from.
class PhaTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        src_ = std::make_unique<ini_info>();
        // The copy is made after the base set-up, so it starts out equal to the live record. It is
        // a byte copy: a text pointer that led to a buffer inside the live record still leads
        // there, not into src_.
        memcpy(src_.get(), &global_ini_info, sizeof(ini_info));
        memset(&block_, 0xA5, sizeof block_);
    }
    void src(uint32_t number, uint32_t value)
    {
        ziz_params::store_u32(ziz_params::field_in(src_.get(), number), value);
    }
    // The caller must pick the setter that suits the parameter's kind. Neither setter checks it,
    // and they store values of different widths.
    void src_real(uint32_t number, double value)
    {
        ziz_params::store_f64(ziz_params::field_in(src_.get(), number), value);
    }
    // Reads by byte offset instead of by member name, so a field that moved is noticed. The memcpy
    // avoids alignment and aliasing trouble; the offset plus four must stay within the block.
    uint32_t u32_at(size_t offset) const
    {
        uint32_t v;
        memcpy(&v, reinterpret_cast<const char*>(&block_) + offset, sizeof v);
        return v;
    }
    uint64_t u64_at(size_t offset) const
    {
        uint64_t v;
        memcpy(&v, reinterpret_cast<const char*>(&block_) + offset, sizeof v);
        return v;
    }
    double f64_at(size_t offset) const
    {
        double v;
        memcpy(&v, reinterpret_cast<const char*>(&block_) + offset, sizeof v);
        return v;
    }
    // Does not repaint the block first. A word that this run leaves alone keeps what the run
    // before stored, so a test that looks for kHostBytes after a second fill has to paint again.
    void fill() { ini_init_pha_para_value(&env_, src_.get(), &block_); }

    std::unique_ptr<ini_info> src_;
    pha_para block_;
};

/* Offsets counted by hand from the field list: 72 words, two reals, seven
   words, a pad, 24 reals, 51 words, a pad, a real, 16 words, two 64-bit
   zeros, 57 words, a pad, two 64-bit zeros, 13 words. */
TEST_F(PhaTest, FieldsLandAtTheHostsOffsets)
{
    FakeCfgHost host;
    // Wider than a byte on purpose: 0x3C7 must arrive at offset 56 as 0xC7.
    host.set_audit(0x3C7);
    src(INI_PARA_ISO_IGNORE, 11);
    set_live(INI_PARA_ISO_IGNORE, 99);
    src(INI_PARA_PWD_POLICY, 99);
    set_live(INI_PARA_PWD_POLICY, 12);
    // Both records hold 0, so offset 40 proves that the word is written, not which record it came
    // from.
    src(INI_PARA_MPP_INI, 0);
    set_live(INI_PARA_MPP_INI, 0);
    src_real(INI_PARA_SEL_RATE_EQU, 0.125);
    src(INI_PARA_MEM_BANDWIDTH, 4000);
    src_real(INI_PARA_LPQ_MOTION_FACTOR, 7.5);
    // Above the signed limit of 2147483647. Read as a signed word it would become -1294967296 in
    // the real at offset 368.
    src(INI_PARA_BASE_SCAN_CPU, 3000000000u);
    src(INI_PARA_SMALL_SORT_CPU, 42);
    src(INI_PARA_MEM_INTENSE_DEGREE, 13);
    src_real(INI_PARA_INDEX_SKIP_SCAN_RATE, 0.0025);
    src(INI_PARA_DBLINK_COL_EXTEND, 14);
    set_live(INI_PARA_DEC_CALC_MODE, 15);
    src(INI_PARA_HLSM_FLAG, 16);
    src(INI_PARA_AUTO_GEN_PLAN, 17);
    src(INI_PARA_STR_LIKE_IGNORE_MATCH_END_SPACE, 18);
    src(INI_PARA_DIRECT_PATH_MODE, 19);
    fill();
    // The word numbers count from one and include the reals but not the pads. Before offset 528
    // lie 72 + 2 + 7 + 24 = 105 fields, so 528 is field 106 and 548, five words on, is field 111.
    const struct {
        size_t offset;
        uint32_t want;
        const char* what;
    } words[] = {
        {0, 11, "ISO_IGNORE from the source"},
        {4, 12, "PWD_POLICY live"},
        {40, 0, "MPP_INI live"},
        {56, 0xC7, "the audit switch, low byte"},
        {124, kHostBytes, "word 32, the host's"},
        {328, 4000, "MEM_BANDWIDTH, the last word after the two reals"},
        {332, kHostBytes, "the pad before the reals"},
        {528, 13, "MEM_INTENSE_DEGREE after the reals"},
        {548, kHostBytes, "word 111, the host's"},
        {552, kHostBytes, "word 112, the host's"},
        {732, kHostBytes, "the pad before INDEX_SKIP_SCAN_RATE"},
        {792, 14, "DBLINK_COL_EXTEND"},
        {804, 15, "DEC_CALC_MODE live"},
        {824, 16, "HLSM_FLAG after the two zeros"},
        {1048, 0, "word 232, zero"},
        {1052, kHostBytes, "the pad before the last two zeros"},
        {1072, 17, "AUTO_GEN_PLAN"},
        {1100, kHostBytes, "word 242, the host's"},
        {1104, 18, "STR_LIKE_IGNORE_MATCH_END_SPACE"},
        {1120, 19, "DIRECT_PATH_MODE, the last field"},
    };
    for (const auto& w : words)
        EXPECT_EQ(u32_at(w.offset), w.want) << w.what;
    EXPECT_EQ(u32_at(128), ini_get_sql_log_mask());
    EXPECT_DOUBLE_EQ(f64_at(288), 0.125);
    EXPECT_DOUBLE_EQ(f64_at(336), 7.5);
    EXPECT_DOUBLE_EQ(f64_at(368), 3000000000.0); // unsigned, as a real
    EXPECT_DOUBLE_EQ(f64_at(520), 42.0);
    EXPECT_DOUBLE_EQ(f64_at(736), 0.0025);
    EXPECT_EQ(u64_at(808), 0u);
    EXPECT_EQ(u64_at(816), 0u);
    EXPECT_EQ(u64_at(1056), 0u);
    EXPECT_EQ(u64_at(1064), 0u);
    // The last field ends at 1124, and the eight-byte members round the size up to 1128. These
    // four bytes stay painted, so the fill does not clear the block as a whole.
    EXPECT_EQ(u32_at(1124), kHostBytes);
    // Without an audit hook the switch is off.
    host.remove_slot(10);
    // The block still holds 0xC7 from the first fill, so the zero must be stored, not just left
    // out.
    fill();
    EXPECT_EQ(u32_at(56), 0u);
}

// The rows fit a word built from bits: hash adds 4, index 2 and merge 8 to a base that depends on
// the enforce value. Enforce 0 or 3 gives base 1, 6 gives 0, and 16 gives 16, hence 16 + 8 = 24.
TEST_F(PhaTest, JoinMethodWord)
{
    struct Case {
        uint32_t enforce, hash, index, merge, want;
    } cases[] = {
        {0, 0, 0, 0, 1},  {0, 1, 0, 0, 5},  {0, 1, 1, 1, 15}, {6, 0, 0, 0, 0},
        {16, 0, 0, 1, 24}, {3, 2, 0, 0, 1}, // only 1 switches a method on
    };
    for (const Case& c : cases) {
        src(INI_PARA_PHC_MODE_ENFORCE, c.enforce);
        src(INI_PARA_ENABLE_HASH_JOIN, c.hash);
        src(INI_PARA_ENABLE_INDEX_JOIN, c.index);
        src(INI_PARA_ENABLE_MERGE_JOIN, c.merge);
        fill();
        EXPECT_EQ(block_.join_method, c.want) << c.enforce << c.hash << c.index << c.merge;
        EXPECT_EQ(u32_at(16), c.want);
    }
}

TEST_F(PhaTest, SubqueryWordAndParallelDegree)
{
    // The low five bits are rebuilt from the switches and the rest comes from the base: 0x1F ends
    // as 8, while 0x100 ends as 0x108. Bit 8 is set in every row, and the SPL switch adds 1.
    struct Sub {
        uint32_t base, spl, exists, inv, dblink, want;
    } subs[] = {
        {0, 0, 0, 0, 0, 8}, {0, 1, 1, 1, 1, 31}, {0x100, 0, 0, 0, 0, 0x108}, {0x1F, 0, 0, 0, 0, 8},
        {0, 1, 0, 0, 0, 9},
    };
    for (const Sub& c : subs) {
        src(INI_PARA_SUBQ_CVT_SPL_FLAG, c.base);
        src(INI_PARA_ENABLE_RQ_TO_SPL, c.spl);
        src(INI_PARA_MULTI_IN_CVT_EXISTS, c.exists);
        src(INI_PARA_ENABLE_RQ_TO_INV, c.inv);
        src(INI_PARA_ENABLE_DBLINK_TO_INV, c.dblink);
        fill();
        EXPECT_EQ(u32_at(612), c.want) << c.base << c.spl << c.exists << c.inv << c.dblink;
    }
    src(INI_PARA_MAX_PARALLEL_DEGREE, 24);
    // Policies 1 and 5 keep the degree of 24. Policy 2 keeps it only in the row with ZPC mode 3,
    // and 0 and 3 fall to 1 even in that mode.
    struct Deg {
        uint32_t policy, zpc_mode, want;
    } degs[] = {{1, 0, 24}, {5, 0, 24}, {2, 0, 1}, {2, 3, 24}, {0, 3, 1}, {3, 3, 1}};
    for (const Deg& c : degs) {
        src(INI_PARA_PARALLEL_POLICY, c.policy);
        set_live(INI_PARA_ZPC_MODE, c.zpc_mode);
        fill();
        EXPECT_EQ(u32_at(140), c.want) << c.policy << " " << c.zpc_mode;
    }
    set_live(INI_PARA_ZPC_MODE, 0);
}

TEST_F(PhaTest, OptimizerModeQueryInformationAndMerge)
{
    src(INI_PARA_PARALLEL_POLICY, 0);
    src(INI_PARA_OPTIMIZER_MODE, 0);
    src(INI_PARA_MERGE_OPT_FLAG, 5);
    src(INI_PARA_QUERY_INFO_BITS, 0x1FF);
    src(INI_PARA_ZPC_OPT_FLAG, 3);
    struct Case {
        uint32_t mpp, new_motion, zpc_mode;
        uint32_t want_mode, want_info, want_merge;
    } cases[] = {
        {0, 0, 0, 0, 0, 5},
        {1, 0, 0, 1, 0, kHostBytes}, // MPP on forces the mode; merge left alone
        {0, 1, 0, 1, 0, 5},          // a new motion forces it too
        {0, 0, 3, 1, 0xFF, 0},       // a ZPC keeps the information word without bit 8
    };
    for (const Case& c : cases) {
        set_live(INI_PARA_MPP_INI, c.mpp);
        src(INI_PARA_NEW_MOTION, c.new_motion);
        set_live(INI_PARA_ZPC_MODE, c.zpc_mode);
        // Needed in each round: without it the MPP row would find the 5 that the first row stored
        // in merge_opt_flag and could not show that the field was left alone.
        memset(&block_, 0xA5, sizeof block_);
        fill();
        EXPECT_EQ(block_.optimizer_mode, c.want_mode) << c.mpp << c.new_motion << c.zpc_mode;
        EXPECT_EQ(block_.query_info_bits, c.want_info);
        EXPECT_EQ(block_.merge_opt_flag, c.want_merge);
        // ZPC_OPT_FLAG is kept only where the ZPC switches were cleared.
        EXPECT_EQ(block_.zpc_opt_flag, c.zpc_mode != 0 ? 3u : 0u);
    }
    set_live(INI_PARA_ZPC_MODE, 0);
    set_live(INI_PARA_MPP_INI, 0);
}

TEST_F(PhaTest, SwitchesClearedForZpcAndTheNewParallelMode)
{
    // Policy 17 clears as 16 does, so the policy is not compared for equality with 16. A ZPC mode
    // other than zero is enough by itself, whatever the policy.
    const struct {
        uint32_t policy;
        uint32_t zpc_mode;
        bool cleared;
    } cases[] = {{0, 0, false}, {16, 0, true}, {17, 0, true}, {0, 1, true}, {16, 2, true}};
    for (const auto& c : cases) {
        pha_para b{};
        // The policy is read from the block itself, but the ZPC mode from the live record, so a
        // row has to set both places before the call.
        b.parallel_policy = c.policy;
        b.hash_cmp_opt_flag = 7;
        b.optimizer_mode = 0;
        b.new_motion = 1;
        b.use_md_stat = 1;
        b.merge_opt_flag = 2;
        // All eight low bits are set so that the result, 0xBF, shows that only 0x40 is taken away.
        b.hash_pll_opt_flag = 0xFF;
        b.zpc_opt_flag = 9;
        set_live(INI_PARA_ZPC_MODE, c.zpc_mode);
        ini_reset_pha_ini_for_zpc(&b);
        SCOPED_TRACE(c.policy * 10 + c.zpc_mode);
        if (c.cleared) {
            EXPECT_EQ(b.hash_cmp_opt_flag, 0u);
            EXPECT_EQ(b.optimizer_mode, 1u);
            EXPECT_EQ(b.new_motion, 0u);
            EXPECT_EQ(b.use_md_stat, 0u);
            EXPECT_EQ(b.merge_opt_flag, 0u);
            EXPECT_EQ(b.hash_pll_opt_flag, 0xBFu);
            EXPECT_EQ(b.zpc_opt_flag, 9u);
        } else {
            EXPECT_EQ(b.hash_cmp_opt_flag, 7u);
            EXPECT_EQ(b.optimizer_mode, 0u);
            EXPECT_EQ(b.hash_pll_opt_flag, 0xFFu);
            // This field goes the other way from the rest: it is zeroed when the switches stay and
            // kept when they are cleared.
            EXPECT_EQ(b.zpc_opt_flag, 0u);
        }
    }
    set_live(INI_PARA_ZPC_MODE, 0);
}

} // namespace
} // namespace ziz_test
