/* The census of the three converter tables: every C type by every server
   type class, against the filled classes listed per C type. A pair outside
   the list answers -70008 through its dispatcher; a listed pair reaches a
   converter (or the not-built answer, never -70008). */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_tables.h"

namespace {

using ziz_convert::Table;

struct Listed {
    int first_ctype;
    int last_ctype;
    const char* c2d;
    const char* d2c;
    const char* d2c_ex;
};

/* The filled classes per C type, as the frame lists them. */
const Listed kListed[] = {
    {0, 0, "0-3,5-12,14-23,28", "0-3,5-12,14-23,28", "0-3,5-11,14-18,20-23,28"},
    {1, 2, "0-3,5-11,13,19-21", "0-3,5-11,13,19-21", "0-3,5-11,20-21"},
    {3, 4, "0-3,5-11,13,19-21,28", "0-3,5-11,13,19-21,28", "0-3,5-11,20-21,28"},
    {5, 6, "0-3,5-11,19", "0-3,5-11,19-21", "0-3,5-11,20-21"},
    {7, 7, "0-3,5-11,13,19", "0-3,5-11,13,19-21", "0-3,5-11,20-21"},
    {8, 9, "0-3,5-11,13,19-21", "0-3,5-11,13,19-21", "0-3,5-11,20-21"},
    {10, 11, "0-3,5-11,13,19-21,28", "0-3,5-11,13,17,19-21,28", "0-3,5-11,17,20-21,28"},
    {12, 12, "0-3,5-12,14-19,24,26,28", "0-3,5-12,14-21,24,26,28", "0-3,5-11,14-18,20-21,28"},
    {13, 13, "0-2,14,16,19", "0-2,14,16,19", "0-2,14,16"},
    {14, 14, "0-2,15-16,19,22-23", "0-2,15-16,19", "0-2,15-16"},
    {15, 15, "0-2,14-16,19,22-23", "0-2,14-16,19,23", "0-2,14-16,23"},
    {16, 16, "0-3,5-11,19", "0-3,5-11,19-21", "0-3,5-11,20-21"},
    {17, 18, "0-3,5-11,19-20", "0-2,5-11,19-20", "0-2,5-11,20"},
    {19, 22, "0-3,5-11,19,21", "0-2,5-11,19,21", "0-2,5-11,21"},
    {23, 23, "0-2,19-20", "0-2,19-20", "0-2,20"},
    {24, 29, "0-2,19,21", "0-2,19,21", "0-2,21"},
    {30, 30, "0-3,5-20,22-23", "0-3,5-19,22-23", "0-3,5-11,14-18,22-23"},
    {31, 31, "12,24", "12,24", ""},
    {32, 32, "25", "25", ""},
    {33, 33, "12,24,26", "12,24,26", ""},
    {34, 34, "27", "27", ""},
};

std::array<bool, ZPI_CNVT_CLASSES> classes_of(const std::string& ranges)
{
    std::array<bool, ZPI_CNVT_CLASSES> out{};
    size_t pos = 0;
    while (pos < ranges.size()) {
        size_t end = ranges.find(',', pos);
        if (end == std::string::npos)
            end = ranges.size();
        const std::string part = ranges.substr(pos, end - pos);
        const size_t dash = part.find('-');
        const int lo = std::stoi(part.substr(0, dash));
        const int hi = dash == std::string::npos ? lo : std::stoi(part.substr(dash + 1));
        for (int c = lo; c <= hi; ++c)
            out[c] = true;
        pos = end + 1;
    }
    return out;
}


bool listed(Table t, int ctype, int cls)
{
    for (const Listed& l : kListed) {
        if (ctype < l.first_ctype || ctype > l.last_ctype)
            continue;
        const char* r = t == Table::c2d ? l.c2d : t == Table::d2c ? l.d2c : l.d2c_ex;
        return classes_of(r)[cls];
    }
    return false;
}

TEST(ConvertTablesCensus, EveryCellIsFilledExactlyWhenListed)
{
    int counts[3] = {0, 0, 0};
    const Table tables[3] = {Table::c2d, Table::d2c, Table::d2c_ex};
    for (int t = 0; t < 3; ++t) {
        for (int ct = 0; ct < ZPI_CNVT_CTYPES; ++ct) {
            for (int cls = 0; cls < ZPI_CNVT_CLASSES; ++cls) {
                const bool want = listed(tables[t], ct, cls);
                EXPECT_EQ(ziz_convert::cell_filled(tables[t], ct, cls), want)
                    << "table " << t << " C type " << ct << " class " << cls;
                counts[t] += want ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(counts[0], 382);
    EXPECT_EQ(counts[1], 384);
    EXPECT_EQ(counts[2], 331);
}

TEST(ConvertTablesCensus, CellsOutsideTheRangesAreEmpty)
{
    EXPECT_FALSE(ziz_convert::cell_filled(Table::c2d, -1, 0));
    EXPECT_FALSE(ziz_convert::cell_filled(Table::d2c, 35, 0));
    EXPECT_FALSE(ziz_convert::cell_filled(Table::d2c_ex, 0, 29));
    EXPECT_EQ(ziz_convert::c2d_cell(ZSQL_C_BFILE, 2), nullptr);
    EXPECT_EQ(ziz_convert::d2c_cell(2, ZSQL_C_BFILE), nullptr);
}

}  // namespace
