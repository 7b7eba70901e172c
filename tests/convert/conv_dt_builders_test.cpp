/* The date-time parts of the conversion test builders: session formats
   compiled into the context's slots, the calculation settings guard and
   13-byte date-time records in a column batch. */
#include <cstring>

#include <gtest/gtest.h>

#include "client/zpi_zone_info.h"
#include "conv_builders.h"

namespace {

using ziz_test::ZoneBuilder;

// Slot 0 becomes the date format and the timestamp slot stays absent; printing 2024, 5, 1 then
// shows that the stored format is used, giving "01.05.2024".
TEST(ConvDtBuilders, FormatSlotsPrintThroughTheCompiledFormat)
{
    ZoneBuilder zb;
    zb.format(0, "DD.MM.YYYY").zones(60, -120);
    ASSERT_EQ(zb.get()->date_fmt.present, 1);
    EXPECT_EQ(zb.get()->timestamp_fmt.present, 0);
    EXPECT_EQ(zb.get()->session_tz, 60);
    EXPECT_EQ(zb.get()->db_tz, -120);
    zpi_c_date d{2024, 5, 1};
    char text[64] = {};
    ASSERT_GE(zpi_cdate_to_char(&d, zb.get(), text), 0);
    EXPECT_STREQ(text, "01.05.2024");
}

TEST(ConvDtBuilders, CalcVarGuardRestoresTheSettings)
{
    const calc_var_t before = global_calc_var;
    {
        // The inner block ends the guard's life before the comparison, so its destructor has put
        // the settings back by then.
        ziz_test::CalcVarGuard guard;
        global_calc_var.compatible_mode = before.compatible_mode + 7;
        global_calc_var.default_tz = 42;
    }
    EXPECT_EQ(std::memcmp(&global_calc_var, &before, sizeof before), 0);
}

TEST(ConvDtBuilders, BatchHoldsThirteenByteRecords)
{
    zqtime t = ziz_test::make_zqtime(2024, 2, 29, 23, 59, 58, 123456789, 0);
    auto col = ziz_test::BatchColumn::zqtimes({std::nullopt, t});
    const coldata* data = col.get()->data;
    EXPECT_EQ(col.get()->all_present, 0u);
    EXPECT_EQ(data->states[0], BDTA_STATE_NULL);
    EXPECT_EQ(data->states[1], BDTA_STATE_VALUE);
    /* 2024 = 0x07E8, 123456789 = 0x075BCD15, zone 0. */
    const uint8_t want[13] = {0xE8, 0x07, 2, 29, 23, 59, 58, 0x15, 0xCD, 0x5B, 0, 0, 0x07};
    // Row 0 is NULL but still takes up a 13-byte place, so the value starts at byte 13. The
    // fraction is split: its low bytes 15 CD 5B come first, then two zone bytes, then its top byte
    // 07.
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(data->values) + 13, want, 13), 0);
}

}  // namespace
