/* ROWID columns into C integers: the held ROWID packed into the session's
   old 64-bit layout (here 4 site bits at the top, 48 row bits, partitions
   up to 0xFFFF, sites up to 15), the words worked out by hand. */
#include <gtest/gtest.h>

#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_frame.h"
#include "scalar/hex_text.h"

namespace {

using namespace ziz_test;

TEST(BatchRowid, PackedIntoTheSessionLayout)
{
    ZoneBuilder zone;
    zone.mut()->rowid_epno_bits = 4;
    zone.mut()->rowid_real_bits = 48;
    zone.mut()->rowid_max_hpno = 0xFFFF;
    zone.mut()->rowid_max_epno = 15;
    const std::vector<std::optional<zqrd>> rows = {
        zqrd{9, 9, 9},                   // before the run
        zqrd{0, 0, 77},                  // 77
        zqrd{1, 2, 3},                   // 0x1002000000000003
        zqrd{15, 0, 5},                  // 0xF000000000000005
        zqrd{0, 0x10000, 1},             // partition beyond the layout
        zqrd{0, 0, 0x7FFFFFFF},          // the largest SLONG
        zqrd{0, 0, 0x80000000},          // one past it, still a ULONG
    };
    const struct {
        int16_t ctype;
        uint32_t width;
        std::vector<int32_t> codes;
        std::vector<uint64_t> words;
    } cases[] = {
        {ZSQL_C_SBIGINT, 8, {70000, 70000, 70000, -70012, 70000, 70000},
         {77, 0x1002000000000003ull, 0xF000000000000005ull, 0, 0x7FFFFFFF, 0x80000000}},
        {ZSQL_C_UBIGINT, 8, {70000, 70000, 70000, -70012, 70000, 70000},
         {77, 0x1002000000000003ull, 0xF000000000000005ull, 0, 0x7FFFFFFF, 0x80000000}},
        {ZSQL_C_SLONG, 4, {70000, -70012, -70012, -70012, 70000, -70012},
         {77, 0, 0, 0, 0x7FFFFFFF, 0}},
        {ZSQL_C_ULONG, 4, {70000, -70012, -70012, -70012, 70000, 70000},
         {77, 0, 0, 0, 0x7FFFFFFF, 0x80000000}},
    };
    const zpi_dtype_info t = dtype(28, 12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ctype);
        BatchColumn col = BatchColumn::of<zqrd>(rows);
        BoundArrays b(6, c.width);
        RowErrors errs(6, true, 0, 3);
        std::vector<int32_t> used(6, -1);
        ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 1, 6, c.ctype, zone.get(), used.data(),
                                     nullptr, &b.buf, errs.get()),
                  ZPI_CNVT_OK);
        size_t rec = 0;
        for (uint32_t i = 0; i < 6; ++i) {
            if (c.codes[i] != ZPI_CNVT_OK) {
                EXPECT_TRUE(b.untouched(i)) << i;
                ASSERT_LT(rec, errs.records().size());
                EXPECT_EQ(errs.records()[rec].code, c.codes[i]);
                EXPECT_EQ(errs.records()[rec].row, i + 1);
                ++rec;
                continue;
            }
            const uint64_t got = c.width == 8 ? b.value<uint64_t>(i) : b.value<uint32_t>(i);
            EXPECT_EQ(got, c.words[i]) << i;
            EXPECT_EQ(used[i], 16);
            EXPECT_EQ(b.oct[i], c.width);
        }
        EXPECT_EQ(errs.records().size(), rec);
    }
}

}  // namespace
