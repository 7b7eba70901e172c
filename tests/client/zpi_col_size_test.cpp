/* Tests of the descriptor types and sizes derived from a server type
   description: one expected row per server type, the interval qualifiers
   with and without fractions, the DEC2DOUB and VARCHAR_MAXSZ_DESC settings,
   and the list of server types the client handles. */
#include "client/zpi_col_size.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>

#include "client/module.h"

/* gtest prints a described column through this (found by lookup from the
   global namespace, where the record lives). */
std::ostream& operator<<(std::ostream& os, const zpi_desc_type_info& d)
{
    // The values print in the order of Row's members, so a failure message can be laid beside the
    // expected row in the table.
    return os << d.type << "/" << d.concise_type << " p" << d.precision << " s" << d.scale
              << " sub" << d.sub_code << " col" << d.column_size << " oct" << d.octet_length
              << " lead" << d.leading_precision;
}

namespace {

// An expected description, filled by position. {50, 14, 0, 0, 1, 10, 3, 0} reads as type 50,
// concise type 14, no precision or scale, sub code 1, column size 10, octet length 3 and no
// leading precision.
struct Row {
    int16_t type, concise, precision, scale, sub_code;
    uint64_t column_size, octet_length;
    int32_t leading;
};

// The expected row must stand on the left, as this is the one order defined here. A field is
// checked only if it is compared here, so a new one has to be added to Row, to this comparison and
// to the printer.
bool operator==(const Row& a, const zpi_desc_type_info& b)
{
    return a.type == b.type && a.concise == b.concise_type && a.precision == b.precision &&
           a.scale == b.scale && a.sub_code == b.sub_code && a.column_size == b.column_size &&
           a.octet_length == b.octet_length && a.leading == b.leading_precision;
}

// The server type is taken by value because the call wants its address, which lets a test pass a
// braced literal. The defaults leave both settings without effect: DEC2DOUB is 0 and a VARCHAR
// maximum of -1 counts as not set.
zpi_desc_type_info describe_col(zpi_dtype t, int32_t dec2doub = 0, int32_t varchar_max = -1)
{
    zpi_desc_type_info d;
    // A field that the call forgets to write must not pass as a lucky zero. After this fill an
    // untouched two-byte field reads 23130, which no expected row holds.
    std::memset(&d, 0x5A, sizeof d);
    zpi_dtype_2_desc_type(&t, &d, dec2doub, varchar_max);
    return d;
}

// Packs an interval's scale: the fraction in bits 0 to 3, the leading precision in bits 4 to 7,
// the qualifier above them. (6, 2, 6) gives 0x626, or 1574. Leading precision and fraction must
// stay below 16, or they spill into the next part.
int32_t interval_scale(int32_t qualifier, int32_t lead, int32_t frac)
{
    return (qualifier << 8) | (lead << 4) | frac;
}

TEST(ZpiColSize, DescTypeByServerType)
{
    struct Case {
        zpi_dtype t;
        Row want;
    };
    // Each server type is given as type, length, scale and a fourth value that can change the
    // result: type 12 with scale 5 becomes 24, but 26 once the fourth value is 4. Decimals of type
    // 9 take length plus 2 octets (10 gives 12), yet 42 with scale 129. A time's fraction adds its
    // digits and a point, so type 15 grows from 8 to 12 with scale 3. Types 4 and 54 ignore the
    // length of 40 and report 8188.
    const Case cases[] = {
        {{0, 10, 0, 0}, {1, 1, 10, 0, 0, 10, 10, 0}},
        {{1, 20, 0, 0}, {1, 1, 20, 0, 0, 20, 20, 0}},
        {{2, 512, 6, 0}, {1000, 1000, 512, 0, 0, 512, 512, 0}},
        {{2, 100, 8, 0}, {1, 1, 100, 0, 0, 100, 100, 0}},
        {{2, 100, 0, 0}, {2, 2, 100, 0, 0, 100, 100, 0}},
        {{3, 1, 0, 0}, {3, 3, 1, 0, 0, 1, 1, 0}},
        {{5, 1, 0, 0}, {5, 5, 3, 0, 0, 3, 1, 0}},
        {{6, 2, 0, 0}, {6, 6, 5, 0, 0, 5, 2, 0}},
        {{7, 4, 0, 0}, {7, 7, 10, 0, 0, 10, 4, 0}},
        {{8, 8, 0, 0}, {8, 8, 19, 0, 0, 19, 8, 0}},
        {{9, 10, 2, 0}, {9, 9, 10, 2, 0, 10, 12, 0}},
        {{9, 20, 129, 0}, {9, 9, 20, 129, 0, 20, 42, 0}},
        {{10, 4, 0, 0}, {10, 10, 24, 0, 0, 24, 4, 0}},
        {{11, 8, 0, 0}, {11, 11, 53, 0, 0, 53, 8, 0}},
        {{12, 1000, 0, 0}, {12, 12, 1000, 0, 0, 1000, 1000, 0}},
        {{12, 1000, 5, 0}, {24, 24, 1000, 0, 0, 1000, 1000, 0}},
        {{12, 1000, 5, 4}, {26, 26, 1000, 0, 0, 1000, 1000, 0}},
        {{119, 300, 0, 0}, {24, 24, 300, 0, 0, 300, 300, 0}},
        {{119, 300, 0, 4}, {26, 26, 300, 0, 0, 300, 300, 0}},
        {{13, 1, 0, 0}, {13, 13, 10, 0, 0, 10, 1, 0}},
        {{14, 3, 0, 0}, {50, 14, 0, 0, 1, 10, 3, 0}},
        {{15, 5, 3, 0}, {50, 15, 3, 3, 2, 12, 5, 0}},
        {{15, 5, 0, 0}, {50, 15, 0, 0, 2, 8, 5, 0}},
        /* the Oracle-style DATE bit is not part of the fraction */
        {{16, 8, 0x2000 | 6, 0}, {50, 16, 6, 6, 3, 26, 8, 0}},
        {{16, 8, 6, 0}, {50, 16, 6, 6, 3, 26, 8, 0}},
        {{16, 8, 0, 0}, {50, 16, 0, 0, 3, 19, 8, 0}},
        {{26, 8, 3, 0}, {50, 16, 3, 3, 3, 23, 8, 0}},
        {{17, 30, 0, 0}, {17, 17, 30, 0, 0, 30, 30, 0}},
        {{18, 30, 0, 0}, {18, 18, 30, 0, 0, 30, 30, 0}},
        {{19, 30, 0, 0}, {19, 19, 30, 0, 0, 30, 30, 0}},
        {{20, 12, interval_scale(1, 4, 0), 0}, {51, 106, 0, 0, 7, 7, 12, 4}},
        {{21, 24, interval_scale(6, 2, 6), 0}, {51, 109, 6, 6, 10, 18, 24, 2}},
        {{21, 24, interval_scale(6, 2, 0), 0}, {51, 109, 0, 0, 10, 11, 24, 2}},
        {{21, 24, interval_scale(3, 9, 0), 0}, {51, 102, 0, 0, 3, 9, 24, 9}},
        {{22, 6, 3, 0}, {22, 22, 3, 3, 0, 27, 6, 0}},
        {{23, 10, 6, 0}, {23, 23, 6, 6, 0, 36, 10, 0}},
        {{27, 10, 6, 0}, {23, 23, 6, 6, 0, 36, 10, 0}},
        {{28, 12, 0, 0}, {28, 28, 12, 0, 0, 12, 12, 0}},
        {{117, 40, 0, 0}, {26, 26, 40, 0, 0, 40, 40, 0}},
        {{120, 40, 0, 0}, {119, 119, 40, 0, 0, 40, 40, 0}},
        {{121, 40, 0, 0}, {25, 25, 40, 0, 0, 40, 40, 0}},
        {{122, 40, 0, 0}, {27, 27, 40, 0, 0, 40, 40, 0}},
        {{4, 40, 0, 0}, {2, 2, 8188, 0, 0, 8188, 8188, 0}},
        {{54, 40, 0, 0}, {2, 2, 8188, 0, 0, 8188, 8188, 0}},
        /* a LOB length beyond the 16-bit precision is described as the largest */
        {{19, 0x7FFFFFFF, 0, 0}, {19, 19, 32767, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0}},
    };
    for (const Case& c : cases) {
        const zpi_desc_type_info d = describe_col(c.t);
        // EXPECT_TRUE sees only a bool, so the message has to carry the server type and the whole
        // described row.
        EXPECT_TRUE(c.want == d) << "type " << c.t.type << " length " << c.t.length << " scale "
                                 << c.t.scale << ": " << d;
    }
}

// A type 9 column of length 0 has no precision of its own. With the setting at 1 it is described
// exactly like type 11; with 0 it stays type 9, with zero precision and 42 octets.
TEST(ZpiColSize, UnsizedDecFollowsDec2Doub)
{
    const Row as_double{11, 11, 53, 0, 0, 53, 8, 0};
    const Row as_dec{9, 9, 0, 0, 0, 0, 42, 0};
    EXPECT_TRUE(as_double == describe_col({9, 0, 0, 0}, 1)) << describe_col({9, 0, 0, 0}, 1);
    EXPECT_TRUE(as_dec == describe_col({9, 0, 0, 0}, 0)) << describe_col({9, 0, 0, 0}, 0);

    /* the module's setting, as a connection without its own copy passes it */
    const uint8_t saved = zpi_mdl_get_dec2doub();
    // The setting belongs to the module and outlives this test, so the saved value is put back.
    // EXPECT_TRUE does not leave the function on failure, so the restore below still runs.
    zpi_mdl_set_dec2doub(1);
    EXPECT_TRUE(as_double == describe_col({9, 0, 0, 0}, zpi_mdl_get_dec2doub()));
    zpi_mdl_set_dec2doub(saved);

    const zpi_dtype dec{9, 0, 0, 0};
    // The display size follows the same switch: 54 is what a type 11 column gets, 42 what a
    // decimal of scale 129 gets.
    EXPECT_EQ(zpi_get_column_display_size_by_dtype(&dec, 1), 54);
    EXPECT_EQ(zpi_get_column_display_size_by_dtype(&dec, 0), 42);
}

// The maximum acts as a cap, applied only when it is set, is below the length, and the scale is 0
// or 9. Length 8000 with a maximum of 4000 gives 4000 for both sizes, while the type stays 2.
TEST(ZpiColSize, VarcharMaxSizeDesc)
{
    struct Case {
        int32_t length, scale, varchar_max;
        uint64_t want;
    };
    const Case cases[] = {
        {8000, 0, 4000, 4000},
        {8000, 9, 4000, 4000},
        {8000, 0, -1, 8000},   /* not set */
        {8000, 0, 9000, 8000}, /* not smaller than the length */
        {8000, 0, 8000, 8000},
        {8000, 3, 4000, 8000}, /* another scale keeps the length */
    };
    for (const Case& c : cases) {
        const zpi_desc_type_info d = describe_col({2, c.length, c.scale, 0}, 0, c.varchar_max);
        EXPECT_EQ(d.type, 2);
        EXPECT_EQ(d.column_size, c.want) << c.scale << " " << c.varchar_max;
        EXPECT_EQ(d.octet_length, c.want) << c.scale << " " << c.varchar_max;
    }
}

// The column size is the leading precision, plus 3 for each further field, plus 7 for six fraction
// digits if the interval has seconds. Qualifier 6 gives 2 + 3 * 3 = 11, and 18 with the fraction.
// In every row the concise type is the sub code plus 99.
TEST(ZpiColSize, IntervalQualifiers)
{
    struct Case {
        int32_t qualifier;
        int16_t concise, sub;
        uint32_t size_f0, size_f6; /* leading precision 2 */
        int32_t display;
    };
    const Case cases[] = {
        {0, 100, 1, 2, 2, 28},    {1, 106, 7, 5, 5, 40},    {2, 101, 2, 2, 2, 29},
        {3, 102, 3, 2, 2, 27},    {4, 107, 8, 5, 5, 30},    {5, 108, 9, 8, 8, 43},
        {6, 109, 10, 11, 18, 56}, {7, 103, 4, 2, 2, 28},    {8, 110, 11, 5, 5, 41},
        {9, 111, 12, 8, 15, 54},  {10, 104, 5, 2, 2, 30},   {11, 112, 13, 5, 12, 53},
        {12, 105, 6, 2, 9, 33},
    };
    for (const Case& c : cases) {
        for (int32_t frac : {0, 6}) {
            // Server type 21 serves for all thirteen qualifiers, so the differences between the
            // rows come from the packed scale alone.
            const zpi_dtype t{21, 24, interval_scale(c.qualifier, 2, frac), 0};
            const zpi_desc_type_info d = describe_col(t);
            EXPECT_EQ(d.type, 51);
            EXPECT_EQ(d.concise_type, c.concise) << c.qualifier;
            EXPECT_EQ(d.sub_code, c.sub) << c.qualifier;
            EXPECT_EQ(d.leading_precision, 2);
            const uint32_t size = frac == 0 ? c.size_f0 : c.size_f6;
            EXPECT_EQ(d.column_size, size) << c.qualifier << " F" << frac;
            EXPECT_EQ(zpi_get_column_size_by_dtype(&t), size) << c.qualifier << " F" << frac;
            // One expected display size covers both passes, because it does not change with the
            // fraction digits.
            EXPECT_EQ(zpi_get_column_display_size_by_dtype(&t, 0), c.display) << c.qualifier;
        }
    }
    // Qualifier 13 lies just past the table's 0 to 12. All three entry points must then agree on
    // 27 instead of failing.
    const zpi_dtype other{20, 24, interval_scale(13, 2, 6), 0};
    EXPECT_EQ(zpi_get_column_size_by_dtype(&other), 27u);
    EXPECT_EQ(zpi_get_column_display_size_by_dtype(&other, 0), 27);
    EXPECT_EQ(describe_col(other).column_size, 27u);
}

TEST(ZpiColSize, ColumnAndDisplaySizes)
{
    struct Case {
        zpi_dtype t;
        uint32_t column;
        int32_t display;
    };
    // Display sizes leave room beyond the column size where the text needs it: one more for types
    // 5 to 8, twice the length for 17 and 18, six more for 28 (12 gives 18). Type 10 has column
    // size 14 here but 24 in its description, so the two results cannot replace each other.
    const Case cases[] = {
        {{3, 1, 0, 0}, 1, 1},
        {{5, 1, 0, 0}, 3, 4},
        {{6, 2, 0, 0}, 5, 6},
        {{7, 4, 0, 0}, 10, 11},
        {{8, 8, 0, 0}, 19, 20},
        {{9, 12, 4, 0}, 12, 14},
        {{9, 30, 129, 0}, 30, 42},
        {{10, 4, 0, 0}, 14, 54},
        {{11, 8, 0, 0}, 53, 54},
        {{14, 3, 0, 0}, 10, 10},
        {{15, 5, 0, 0}, 8, 8},
        {{15, 5, 4, 0}, 13, 13},
        {{16, 8, 6, 0}, 26, 26},
        {{16, 8, 0, 0}, 19, 19},
        {{26, 8, 6, 0}, 26, 26},
        {{17, 10, 0, 0}, 10, 20},
        {{18, 7, 0, 0}, 7, 14},
        {{22, 6, 0, 0}, 27, 27},
        {{23, 10, 0, 0}, 36, 36},
        {{27, 10, 0, 0}, 36, 36},
        {{28, 12, 0, 0}, 12, 18},
        {{2, 77, 0, 0}, 77, 77},
        {{19, 1000, 0, 0}, 1000, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zpi_get_column_size_by_dtype(&c.t), c.column) << c.t.type << "/" << c.t.scale;
        EXPECT_EQ(zpi_get_column_display_size_by_dtype(&c.t, 0), c.display)
            << c.t.type << "/" << c.t.scale;
    }
}

TEST(ZpiColSize, SupportedServerTypes)
{
    // Type 4 is absent although it can be described above, so being described does not make a type
    // supported.
    const std::set<int32_t> supported = {0,  1,  2,  3,  5,  6,  7,  8,  9,   10,  11,  12,
                                         14, 15, 16, 17, 18, 19, 20, 21, 22,  23,  26,  27,
                                         28, 54, 117, 119, 120, 121, 122};
    // The range runs past both ends of the set and through its gaps, so a type newly accepted
    // within it fails here until the set lists it.
    for (int32_t t = -5; t < 300; ++t) {
        const int32_t want = supported.count(t) ? 1 : 0;
        EXPECT_EQ(zpi_is_support_dtype(t, 0), want) << t;
        // The second argument matters for type 13 alone, which is refused with 0 and accepted with
        // 1.
        EXPECT_EQ(zpi_is_support_dtype(t, 1), t == 13 ? 1 : want) << t;
    }
}

}  // namespace
