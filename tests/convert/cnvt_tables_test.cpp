/* The census of the three converter tables: every C type by every server
   type class, against the filled classes listed per C type. A pair outside
   the list answers -70008 through its dispatcher; a listed pair reaches a
   converter (or the not-built answer, never -70008). */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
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

/* The listed fetch cells of a C type, single and batch, each of which must
   be built; answers how many there are. */
int built_fetch_cells(int ct)
{
    int seen = 0;
    for (int cls = 0; cls < ZPI_CNVT_CLASSES; ++cls) {
        if (listed(Table::d2c, ct, cls)) {
            EXPECT_NE(ziz_convert::d2c_cell(cls, ct), nullptr) << ct << " " << cls;
            ++seen;
        }
        if (listed(Table::d2c_ex, ct, cls)) {
            EXPECT_NE(ziz_convert::d2c_ex_cell(cls, ct), nullptr) << ct << " " << cls;
            ++seen;
        }
    }
    return seen;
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

/* A server type code of each class: the class itself, except for the
   object classes, which fold from other codes. */
uint32_t type_of_class(int cls)
{
    switch (cls) {
    case 24:
        return 119;
    case 25:
        return 121;
    case 26:
        return 117;
    case 27:
        return 122;
    default:
        return static_cast<uint32_t>(cls);
    }
}

/* Every pair outside the list answers -70008 from its dispatcher, with
   nothing written, whatever the value. */
TEST(ConvertTablesCensus, EveryEmptyCellAnswersNoPairThroughItsDispatcher)
{
    ziz_test::ZoneBuilder zone;
    const uint8_t src[16] = {'1', '2', 0};
    int empty[3] = {0, 0, 0};
    for (int ct = 0; ct < ZPI_CNVT_CTYPES; ++ct) {
        for (int cls = 0; cls < ZPI_CNVT_CLASSES; ++cls) {
            SCOPED_TRACE("C type " + std::to_string(ct) + " class " + std::to_string(cls));
            const zpi_dtype_info t = ziz_test::dtype(type_of_class(cls), 20, 0);
            const int16_t c = static_cast<int16_t>(ct);
            uint8_t dst[64];
            std::memset(dst, ziz_test::kUnwritten, sizeof dst);
            if (!listed(Table::c2d, ct, cls)) {
                ++empty[0];
                uint64_t w = 1, u = 1, k = 1;
                EXPECT_EQ(zpi_ctype2dtype(src, 2, c, dst, sizeof dst, &t, zone.get(), &w, &u, &k),
                          ZPI_CNVT_NO_PAIR);
                EXPECT_EQ(w + u + k, 0u);
            }
            if (!listed(Table::d2c, ct, cls)) {
                ++empty[1];
                int32_t u = 0;
                int64_t w = 0, f = 0;
                EXPECT_EQ(zpi_dtype2ctype(&t, src, 2, c, dst, sizeof dst, zone.get(), 1, &u, &w, &f),
                          ZPI_CNVT_NO_PAIR);
            }
            if (!listed(Table::d2c_ex, ct, cls)) {
                ++empty[2];
                ziz_test::BatchColumn col = ziz_test::BatchColumn::strings({std::string("12")});
                ziz_test::BoundArrays b(1, 32);
                ziz_test::RowErrors errs(1);
                EXPECT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 1, c, zone.get(), nullptr, nullptr,
                                             &b.buf, errs.get()),
                          ZPI_CNVT_NO_PAIR);
                EXPECT_TRUE(b.untouched(0));
                EXPECT_TRUE(errs.records().empty());
            }
            EXPECT_EQ(dst[0], ziz_test::kUnwritten);
        }
    }
    EXPECT_EQ(empty[0], 1015 - 382);
    EXPECT_EQ(empty[1], 1015 - 384);
    EXPECT_EQ(empty[2], 1015 - 331);
}

/* The converters of numbers both ways and of bound text are all built:
   every fetched value and batch column into a C integer, float or bit
   (with the DEFAULT cells that land on them), and every C value into a
   server integer, float, bit, boolean or text column. */
TEST(ConvertTablesCensus, NumberAndTextCellsAreBuilt)
{
    for (int ct = ZSQL_C_SSHORT; ct <= ZSQL_C_UBIGINT; ++ct) {
        for (int cls = 0; cls < ZPI_CNVT_CLASSES; ++cls) {
            if (listed(Table::d2c, ct, cls)) {
                EXPECT_NE(ziz_convert::d2c_cell(cls, ct), nullptr) << ct << " " << cls;
            }
            if (listed(Table::d2c_ex, ct, cls)) {
                EXPECT_NE(ziz_convert::d2c_ex_cell(cls, ct), nullptr) << ct << " " << cls;
            }
        }
    }
    for (int cls : {3, 5, 6, 7, 8, 10, 11}) {
        EXPECT_NE(ziz_convert::d2c_cell(cls, ZSQL_C_DEFAULT), nullptr) << cls;
        EXPECT_NE(ziz_convert::d2c_ex_cell(cls, ZSQL_C_DEFAULT), nullptr) << cls;
    }
    /* Every class with a text form reaches its text converter, one value
       or a batch, and DEFAULT reaches the text cells it shares. */
    for (int cls = 0; cls < ZPI_CNVT_CLASSES; ++cls) {
        if (listed(Table::d2c, ZSQL_C_NCHAR, cls)) {
            EXPECT_NE(ziz_convert::d2c_cell(cls, ZSQL_C_NCHAR), nullptr) << cls;
        }
        if (listed(Table::d2c_ex, ZSQL_C_NCHAR, cls)) {
            EXPECT_NE(ziz_convert::d2c_ex_cell(cls, ZSQL_C_NCHAR), nullptr) << cls;
        }
    }
    for (int cls : {0, 1, 2, 9, 19, 22, 23}) {
        EXPECT_NE(ziz_convert::d2c_cell(cls, ZSQL_C_DEFAULT), nullptr) << cls;
    }
    EXPECT_NE(ziz_convert::d2c_cell(9, ZSQL_C_DOUBLE), nullptr);
    EXPECT_NE(ziz_convert::d2c_ex_cell(9, ZSQL_C_DOUBLE), nullptr);
    for (int ct = 0; ct < ZPI_CNVT_CTYPES; ++ct) {
        for (int cls : {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 13, 19}) {
            if (listed(Table::c2d, ct, cls)) {
                EXPECT_NE(ziz_convert::c2d_cell(ct, cls), nullptr) << ct << " " << cls;
            }
        }
    }
}

/* Every fetched value and batch column that has an interval structure
   form reaches its converter. */
TEST(ConvertTablesCensus, IntervalStructureCellsAreBuilt)
{
    int seen = 0;
    for (int ct = 17; ct <= 29; ++ct)
        seen += built_fetch_cells(ct);
    /* Six single-field types from 7 number classes, 4 text classes and one
       interval family; seven two-field types from text and intervals; the
       batches without CLOB and with one cell for the 32-bit classes. */
    EXPECT_EQ(seen, 6 * (7 + 4 + 1) + 7 * (4 + 1) + 6 * (7 + 3 + 1) + 7 * (3 + 1));
}

/* Every application value that binds into an interval column reaches its
   converter: eight integer types, text, the thirteen interval types by
   family and DEFAULT into year-month. */
TEST(ConvertTablesCensus, IntervalColumnCellsAreBuilt)
{
    int seen = 0;
    for (int ct = 0; ct < ZPI_CNVT_CTYPES; ++ct) {
        for (int cls : {20, 21}) {
            if (listed(Table::c2d, ct, cls)) {
                EXPECT_NE(ziz_convert::c2d_cell(ct, cls), nullptr) << ct << " " << cls;
                ++seen;
            }
        }
    }
    EXPECT_EQ(seen, 2 * (8 + 1) + 3 + 10 + 1);
}

/* The decimal cells both ways are built: every C value into a server DEC,
   every fetched value and batch column into the numeric structure, and a
   DEC into a BINARY buffer. */
TEST(ConvertTablesCensus, DecimalAndNumericCellsAreBuilt)
{
    int seen = 0;
    for (int ct = 0; ct < ZPI_CNVT_CTYPES; ++ct) {
        if (listed(Table::c2d, ct, 9)) {
            EXPECT_NE(ziz_convert::c2d_cell(ct, 9), nullptr) << ct;
            ++seen;
        }
    }
    for (int cls = 0; cls < ZPI_CNVT_CLASSES; ++cls) {
        if (listed(Table::d2c, ZSQL_C_NUMERIC, cls)) {
            EXPECT_NE(ziz_convert::d2c_cell(cls, ZSQL_C_NUMERIC), nullptr) << cls;
            ++seen;
        }
        if (listed(Table::d2c_ex, ZSQL_C_NUMERIC, cls)) {
            EXPECT_NE(ziz_convert::d2c_ex_cell(cls, ZSQL_C_NUMERIC), nullptr) << cls;
            ++seen;
        }
    }
    EXPECT_NE(ziz_convert::d2c_cell(9, ZSQL_C_BINARY), nullptr);
    EXPECT_NE(ziz_convert::d2c_ex_cell(9, ZSQL_C_BINARY), nullptr);
    /* 21 C types bind into DEC; 14 classes fetch into NUMERIC, 13 in batches. */
    EXPECT_EQ(seen, 21 + 14 + 13);
}

/* Binary, ROWID and BLOB cells are built, and so are the object cells
   (CLASS, RECORD, ARRAY, static ARRAY, and objects in BLOBs). */
TEST(ConvertTablesCensus, BinaryRowidBlobAndObjectCellsAreBuilt)
{
    const std::pair<int, int> built[] = {
        {ZSQL_C_NCHAR, 12},  {ZSQL_C_NCHAR, 17},  {ZSQL_C_NCHAR, 18},   {ZSQL_C_NCHAR, 28},
        {ZSQL_C_SLONG, 28},  {ZSQL_C_ULONG, 28},  {ZSQL_C_SBIGINT, 28}, {ZSQL_C_UBIGINT, 28},
        {ZSQL_C_BINARY, 12}, {ZSQL_C_BINARY, 17}, {ZSQL_C_BINARY, 18},  {ZSQL_C_BINARY, 28},
        {ZSQL_C_DEFAULT, 12}, {ZSQL_C_DEFAULT, 17}, {ZSQL_C_DEFAULT, 18},
    };
    for (const auto& [ct, cls] : built) {
        ASSERT_TRUE(listed(Table::c2d, ct, cls)) << ct << " " << cls;
        EXPECT_NE(ziz_convert::c2d_cell(ct, cls), nullptr) << ct << " " << cls;
    }
    const std::pair<int, int> objects[] = {{12, 24}, {12, 26}, {31, 12}, {31, 24}, {32, 25},
                                           {33, 12}, {33, 24}, {33, 26}, {34, 27}};
    /* The same pairs both ways. */
    for (const auto& [ct, cls] : objects) {
        EXPECT_TRUE(listed(Table::c2d, ct, cls)) << ct << " " << cls;
        EXPECT_NE(ziz_convert::c2d_cell(ct, cls), nullptr) << ct << " " << cls;
        EXPECT_TRUE(listed(Table::d2c, ct, cls)) << ct << " " << cls;
        EXPECT_NE(ziz_convert::d2c_cell(cls, ct), nullptr) << ct << " " << cls;
    }
}

}  // namespace

/* The date-time cells both ways are built: every C value into a server
   DATE, TIME, TIMESTAMP or zoned column, every fetched value and batch
   column into the C date, time and timestamp structures, and DEFAULT of
   the three date-time classes. */
TEST(ConvertTablesCensus, DateTimeCellsAreBuilt)
{
    int seen = 0;
    for (int ct = 0; ct < ZPI_CNVT_CTYPES; ++ct) {
        for (int cls : {14, 15, 16, 22, 23}) {
            if (listed(Table::c2d, ct, cls)) {
                EXPECT_NE(ziz_convert::c2d_cell(ct, cls), nullptr) << ct << " " << cls;
                ++seen;
            }
        }
    }
    for (int ct : {ZSQL_C_DATE, ZSQL_C_TIME, ZSQL_C_TIMESTAMP})
        seen += built_fetch_cells(ct);
    for (int cls : {14, 15, 16}) {
        EXPECT_NE(ziz_convert::d2c_cell(cls, ZSQL_C_DEFAULT), nullptr) << cls;
        EXPECT_NE(ziz_convert::d2c_ex_cell(cls, ZSQL_C_DEFAULT), nullptr) << cls;
    }
    /* 24 cells bind into the five date-time classes; the three structures
       take 20 single values (date-time classes and four text classes) and
       17 batch columns (no CLOB). */
    EXPECT_EQ(seen, 24 + 20 + 17);
}
namespace {

/* Every class with a BINARY cell reaches its converter, one value or a
   batch (CLASS and ARRAY as an object image), and DEFAULT reaches the
   binary converters of BLOB, BINARY and VARBINARY. */
TEST(ConvertTablesCensus, BinaryCellsAreBuilt)
{
    for (int cls = 0; cls < ZPI_CNVT_CLASSES; ++cls) {
        if (listed(Table::d2c, ZSQL_C_BINARY, cls)) {
            EXPECT_NE(ziz_convert::d2c_cell(cls, ZSQL_C_BINARY), nullptr) << cls;
        }
        if (listed(Table::d2c_ex, ZSQL_C_BINARY, cls)) {
            EXPECT_NE(ziz_convert::d2c_ex_cell(cls, ZSQL_C_BINARY), nullptr) << cls;
        }
    }
    EXPECT_EQ(ziz_convert::d2c_cell(24, ZSQL_C_BINARY), zpi_dcls2cbin);
    EXPECT_EQ(ziz_convert::d2c_cell(26, ZSQL_C_BINARY), zpi_dcls2cbin);
    for (int cls : {12, 17, 18}) {
        EXPECT_EQ(ziz_convert::d2c_cell(cls, ZSQL_C_DEFAULT),
                  ziz_convert::d2c_cell(17, ZSQL_C_BINARY))
            << cls;
    }
    for (int cls : {17, 18}) {
        EXPECT_EQ(ziz_convert::d2c_ex_cell(cls, ZSQL_C_DEFAULT),
                  ziz_convert::d2c_ex_cell(17, ZSQL_C_BINARY))
            << cls;
    }
    EXPECT_NE(ziz_convert::d2c_cell(17, ZSQL_C_BINARY), nullptr);
}

}  // namespace
