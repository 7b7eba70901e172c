/* The application's date, time and timestamp structures are laid out as
   ODBC applications declare them (unixODBC's headers): same size, same
   field offsets and widths, so a bound DATE_STRUCT array is read right. */
#include <cstddef>
#include <cstring>

#include <sqltypes.h>

#include <gtest/gtest.h>

#include "client/zpi_dfm_text.h"

namespace {

#define SAME_FIELD(ours, theirs, f1, f2)                                       \
    static_assert(offsetof(ours, f1) == offsetof(theirs, f2), #f1 " offset"); \
    static_assert(sizeof(ours::f1) == sizeof(theirs::f2), #f1 " width")

static_assert(sizeof(zpi_c_date) == sizeof(DATE_STRUCT), "date structure size");
SAME_FIELD(zpi_c_date, DATE_STRUCT, year, year);
SAME_FIELD(zpi_c_date, DATE_STRUCT, month, month);
SAME_FIELD(zpi_c_date, DATE_STRUCT, day, day);

static_assert(sizeof(zpi_c_time) == sizeof(TIME_STRUCT), "time structure size");
SAME_FIELD(zpi_c_time, TIME_STRUCT, hour, hour);
SAME_FIELD(zpi_c_time, TIME_STRUCT, minute, minute);
SAME_FIELD(zpi_c_time, TIME_STRUCT, second, second);

static_assert(sizeof(zpi_c_timestamp) == sizeof(TIMESTAMP_STRUCT), "timestamp structure size");
SAME_FIELD(zpi_c_timestamp, TIMESTAMP_STRUCT, year, year);
SAME_FIELD(zpi_c_timestamp, TIMESTAMP_STRUCT, month, month);
SAME_FIELD(zpi_c_timestamp, TIMESTAMP_STRUCT, day, day);
SAME_FIELD(zpi_c_timestamp, TIMESTAMP_STRUCT, hour, hour);
SAME_FIELD(zpi_c_timestamp, TIMESTAMP_STRUCT, minute, minute);
SAME_FIELD(zpi_c_timestamp, TIMESTAMP_STRUCT, second, second);
SAME_FIELD(zpi_c_timestamp, TIMESTAMP_STRUCT, fraction, fraction);

/* Signedness too: a year before 1 and a fraction above 2^31 keep their
   values through either declaration. */
TEST(ConvertDtOdbcLayout, SignednessMatches)
{
    DATE_STRUCT d{};
    d.year = -1;
    zpi_c_date ours{};
    std::memcpy(&ours, &d, sizeof ours);
    EXPECT_EQ(ours.year, -1);
    TIMESTAMP_STRUCT t{};
    t.fraction = 3000000000u;
    zpi_c_timestamp ts{};
    std::memcpy(&ts, &t, sizeof ts);
    EXPECT_EQ(ts.fraction, 3000000000u);
}

}  // namespace
