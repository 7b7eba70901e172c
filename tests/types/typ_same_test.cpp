/* Type sameness in its three strengths, fits for assignment and parameter
   matching, and the cast checks with their composite, object, VECTOR and
   JSON rules in front of the cast matrix. */
#include <gtest/gtest.h>

#include "typ_fixture.h"
#include "typ_map_reader.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/typ_comp.h"
#include "types/typ_same.h"

namespace {

using ziz_test::set_live;
using ziz_test::typ_desc;

// Checks type sameness, assignment fit and castability against tables of expected answers. A row
// pairs two types with the results the functions must give, and a loop feeds the rows in and
// prints the codes when one fails. In the directional checks the target comes first and the source
// second. Class, collection and cursor cases instead build small linked structures on the stack,
// which the descriptors borrow by pointer. Several tests change parameters or module variables
// partway through, so the order of their checks matters.
class TypSame : public ziz_test::TypTest {};

TEST_F(TypSame, CastMatrixIsTheTable)
{
    const auto rows = ziz_test::typ_read_map("ntype_cast_map", false);
    // Both sizes are asserted rather than expected, since the loops index rows[t][s] and a short
    // table would be read out of range.
    ASSERT_EQ(rows.size(), size_t{NTYPE_MAP_CODES});
    for (uint32_t t = 0; t < NTYPE_MAP_CODES; ++t) {
        ASSERT_EQ(rows[t].size(), size_t{NTYPE_MAP_CODES});
        for (uint32_t s = 0; s < NTYPE_MAP_CODES; ++s)
            EXPECT_EQ(ntype_cast_map[t][s], rows[t][s]) << t << "," << s;
    }
    // On the diagonal the entry must be exactly 1. Code 4 is the exception: its own entry is held
    // only to the table.
    for (uint32_t c = 0; c < NTYPE_MAP_CODES; ++c) {
        if (c != 4) {
            EXPECT_EQ(ntype_cast_map[c][c], 1u) << "a code casts to itself: " << c;
        }
    }
}

TEST_F(TypSame, LooseCompleteAndExactSameness)
{
    // In these rows a stronger test accepts only what the weaker ones accept. Code 9 with (10, 2)
    // against (5, 0) passes the loose and strict tests but not the complete one, while code 16
    // against 26 passes the loose test alone. Scale can decide by itself: code 2 with length 512
    // and scale 6 differs in all three from the same type without that scale.
    struct Case {
        ntype a, b;
        int32_t loose, strict, complete;
    } cases[] = {
        {typ_desc(9, 10, 2), typ_desc(9, 5, 0), 1, 1, 0},
        {typ_desc(9, 10, 2), typ_desc(9, 10, 2), 1, 1, 1},
        {typ_desc(9, 10, 2), typ_desc(25, 10, 2), 1, 1, 0},
        {typ_desc(0, 10), typ_desc(2, 20), 1, 1, 0},
        {typ_desc(2, 512, 6), typ_desc(2, 512), 0, 0, 0},
        {typ_desc(2, 512, 6), typ_desc(0, 512), 0, 0, 0},
        {typ_desc(16, 8, 6), typ_desc(26, 9, 6), 1, 0, 0},
        {typ_desc(23, 10, 6), typ_desc(27, 11, 6), 1, 0, 0},
        {typ_desc(3, 1), typ_desc(7, 4), 1, 1, 0},
        {typ_desc(7, 4), typ_desc(8, 8), 0, 0, 0},
        {typ_desc(17, 4), typ_desc(18, 8), 1, 1, 0},
        {typ_desc(21, 24, 0x326), typ_desc(21, 24, 0x326), 1, 1, 1},
        {typ_desc(21, 24, 0x326), typ_desc(21, 24, 0x336), 0, 0, 0},
        {typ_desc(12, 0, 0x2000), typ_desc(12, 0, 0x4000), 0, 0, 0},
        {typ_desc(54), typ_desc(28, 12), 1, 1, 0},
        {typ_desc(16, 8, 3), typ_desc(16, 8, 6), 1, 1, 0},
        {typ_desc(2, 10), typ_desc(2, 20), 1, 1, 0},
        {typ_desc(2, 10), typ_desc(2, 10), 1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ntype_is_same(s(), &c.a, &c.b), c.loose) << c.a.code << "/" << c.b.code;
        EXPECT_EQ(ntype_is_same_low(s(), &c.a, &c.b, 0), c.strict) << c.a.code << "/" << c.b.code;
        EXPECT_EQ(ntype_is_same_complete(s(), &c.a, &c.b), c.complete)
            << c.a.code << "/" << c.b.code;
    }
}

TEST_F(TypSame, BlankSemanticsSeparateCharFromVarchar)
{
    const ntype c10 = typ_desc(0, 10), v20 = typ_desc(2, 20);
    EXPECT_EQ(ntype_is_same_low(s(), &c10, &v20, 0), 1);
    // With the eleventh argument at 1 the strict test tells code 0 from code 2. The same pair is
    // compared before this call, under the state the fixture leaves, and again after it.
    dta_dll_var_init(1000, 0, 0, 1024, 1, 0, 0, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(ntype_is_same_low(s(), &c10, &v20, 0), 0);
    EXPECT_EQ(ntype_is_same(s(), &c10, &v20), 1) << "loose ignores the mode";
    EXPECT_EQ(ntype_char_is_same(s(), 0, 1), 1);
    // Sets the variables anew, now with the third argument at 1 and the eleventh back at 0, so
    // codes 1 and 2 are compared under a different setting from the one above.
    dta_dll_var_init(1000, 0, 1, 1024, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ntype_char_is_same(s(), 1, 2), 0);
}

TEST_F(TypSame, NecessityTestDecidesByCode)
{
    // A result of 0 means the code, length and scale already settled the question, and decided
    // then holds the answer; 1 means a fuller comparison is still needed. Code 2 with lengths 5
    // and 6 is settled as different, but with 5 and 5 it stays open. Code 16 with lengths 8 and 9
    // is settled as same, so length does not count for every code.
    struct Case {
        ntype a, b;
        int32_t needed, decided;
    } cases[] = {
        {typ_desc(0, 5), typ_desc(0, 5), 0, 1},         {typ_desc(0, 5), typ_desc(0, 6), 0, 0},
        {typ_desc(8, 8), typ_desc(8, 3), 0, 1},         {typ_desc(2, 5), typ_desc(2, 5), 1, -1},
        {typ_desc(2, 5), typ_desc(2, 6), 0, 0},         {typ_desc(9, 5, 1), typ_desc(9, 5, 2), 0, 0},
        {typ_desc(12, 0, 5), typ_desc(12, 0, 5), 1, -1}, {typ_desc(12, 0, 0), typ_desc(12, 0, 0), 0, 1},
        {typ_desc(16, 8, 6), typ_desc(16, 9, 6), 0, 1}, {typ_desc(121), typ_desc(121, 3), 1, -1},
        {typ_desc(29), typ_desc(29), 1, -1},            {typ_desc(29, 1), typ_desc(29), 0, 0},
    };
    for (const auto& c : cases) {
        // Starts at -1, which is neither answer, and is reset for each row; a row that expects -1
        // thus shows that an open question leaves no verdict behind.
        int32_t decided = -1;
        EXPECT_EQ(ntype_check_if_neccessary(&c.a, &c.b, &decided), c.needed) << c.a.code;
        EXPECT_EQ(decided, c.decided) << c.a.code;
    }
}

TEST_F(TypSame, SamenessByCodes)
{
    // Only bare codes are compared here, without length or scale. Equal codes are not enough: 117
    // and 122 are not the same even as themselves, while 121 is.
    struct Case {
        uint32_t a, b;
        int32_t same;
    } cases[] = {
        {54, 9, 1}, {0, 2, 1}, {17, 18, 1}, {3, 6, 1}, {9, 24, 1}, {16, 26, 1},
        {23, 27, 1}, {117, 117, 0}, {122, 122, 0}, {121, 121, 1}, {7, 8, 0}, {14, 16, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ntype_is_same_ex(c.a, c.b), c.same) << c.a << "/" << c.b;
}

TEST_F(TypSame, FitsForAssignment)
{
    // Fit runs one way: code 7 takes a 6, but 6 does not take a 7. For code 9 neither the scale
    // nor the room left of it may shrink: (12, 4) keeps 8 digits there and takes (10, 2), while
    // (10, 4) keeps only 6 and refuses it. Code 0 needs an equal length, whereas code 2 also takes
    // a shorter source.
    struct Case {
        ntype target, source;
        int32_t fits;
    } cases[] = {
        {typ_desc(5, 1), typ_desc(6, 2), 0},
        {typ_desc(5, 1), typ_desc(3, 1), 1},
        {typ_desc(6, 2), typ_desc(6, 2), 1},
        {typ_desc(6, 2), typ_desc(7, 4), 0},
        {typ_desc(7, 4), typ_desc(7, 4), 1},
        {typ_desc(7, 4), typ_desc(6, 2), 1},
        {typ_desc(3, 1), typ_desc(5, 1), 0},
        {typ_desc(9, 12, 4), typ_desc(9, 10, 2), 1},
        {typ_desc(9, 10, 4), typ_desc(9, 10, 2), 0},
        {typ_desc(9, 0, 0), typ_desc(9, 10, 2), 1},
        {typ_desc(9, 10, 2), typ_desc(9, 0, 0), 0},
        {typ_desc(9, 10, 129), typ_desc(9, 10, 2), 0},
        {typ_desc(9, 10, 129), typ_desc(9, 11, 129), 1},
        {typ_desc(9, 10, 129), typ_desc(9, 14, 129), 0},
        {typ_desc(0, 10), typ_desc(0, 10), 1},
        {typ_desc(0, 10), typ_desc(0, 8), 0},
        {typ_desc(2, 10), typ_desc(2, 8), 1},
        {typ_desc(2, 10), typ_desc(2, 11), 0},
        {typ_desc(2, 10, 8), typ_desc(2, 8), 0},
        {typ_desc(16, 8, 6), typ_desc(16, 8, 3), 1},
        {typ_desc(16, 8, 3), typ_desc(16, 8, 6), 0},
        {typ_desc(8, 8), typ_desc(8, 8), 1},
        {typ_desc(8, 8), typ_desc(7, 4), 0},
        {typ_desc(28, 12), typ_desc(28, 12), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ntype_is_same_for_assign(s(), &c.target, &c.source), c.fits)
            << c.target.code << "(" << c.target.len << "," << c.target.scale << ") <- "
            << c.source.code << "(" << c.source.len << "," << c.source.scale << ")";
    ntype clen = typ_desc(2, 40, 7);
    // The length of 40 would hold either source, so char_len has to be what refuses 12 and accepts
    // 9.
    clen.char_len = 10;
    const ntype v12 = typ_desc(2, 12), v9 = typ_desc(2, 9);
    EXPECT_EQ(ntype_is_same_for_assign(s(), &clen, &v12), 0) << "capacity in characters";
    EXPECT_EQ(ntype_is_same_for_assign(s(), &clen, &v9), 1);
    const ntype c10 = typ_desc(0, 10), v10 = typ_desc(2, 10), unk = typ_desc(54);
    // Parameter matching is narrower than sameness: codes 0 and 2 pass the strict test in the
    // default state but are refused here. A null target gives 0 as well.
    EXPECT_EQ(ntype_is_same_for_pln_param(s(), &v10, &c10), 0);
    EXPECT_EQ(ntype_is_same_for_pln_param(s(), &v10, &v9), 1);
    EXPECT_EQ(ntype_is_same_for_pln_param(s(), &v10, &unk), 0);
    EXPECT_EQ(ntype_is_same_for_pln_param(s(), nullptr, &v9), 0);
}

TEST_F(TypSame, CastChecks)
{
    const ntype ym = typ_desc(20, 12, 0x126), day = typ_desc(21, 24, 0x326);
    // The strict column is passed straight to ntype_check_cast. The same pair can turn on it: code
    // 21 takes (9, 10, 2) when strict is 0 and refuses it when strict is 1. Scale matters on both
    // sides, as code 12 with scale 5 refuses code 12 with scale 0.
    struct Case {
        ntype target, source;
        int32_t strict, castable;
    } cases[] = {
        {day, typ_desc(3, 1), 0, 0},
        {ym, typ_desc(13, 4), 0, 0},
        {day, typ_desc(9, 10, 2), 0, 1},
        {day, typ_desc(9, 10, 2), 1, 0},
        {typ_desc(17, 8), typ_desc(9, 10), 1, 1},
        {typ_desc(9, 10), typ_desc(17, 8), 1, 1},
        {typ_desc(7, 4), typ_desc(14, 3), 0, 0},
        {typ_desc(2, 10), typ_desc(2, 512, 6), 0, 0},
        {typ_desc(2, 512, 6), typ_desc(2, 512, 6), 0, 1},
        {typ_desc(12, 0), typ_desc(17, 4), 1, 1},
        {typ_desc(12, 0, 5), typ_desc(17, 4), 1, 0},
        {typ_desc(12, 0, 5), typ_desc(12, 0), 1, 0},
        {typ_desc(12, 0), typ_desc(2, 10), 1, 1},
        {typ_desc(19), typ_desc(2, 10), 1, 1},
        {typ_desc(2, 10), typ_desc(19), 1, 1},
        {typ_desc(7, 4), typ_desc(12, 0, 0x2000), 1, 1},
        {typ_desc(28, 12), typ_desc(12, 0, 0x4000), 1, 0},
        {typ_desc(12, 0, 0x4000), typ_desc(14, 3), 1, 1},
        {typ_desc(12, 3, 0x115), typ_desc(2, 10), 1, 1},
        {typ_desc(12, 3, 0x115), typ_desc(7, 4), 1, 0},
        {typ_desc(7, 4), typ_desc(29), 1, 1},
        {typ_desc(117), typ_desc(7, 4), 0, 0},
        {typ_desc(4), typ_desc(2, 4), 0, 0},
        {typ_desc(116), typ_desc(116), 0, 1},
        {typ_desc(116), typ_desc(7, 4), 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ntype_check_cast(s(), &c.target, &c.source, c.strict), c.castable)
            << c.target.code << "(" << c.target.scale << ") <- " << c.source.code << "("
            << c.source.scale << ") strict " << c.strict;
    // Stays behind the loop, because the rows above expect the answers of the fixture's own mode.
    set_live(INI_PARA_COMPATIBLE_MODE, 2);
    dta_dll_var_init(1000, 0, 0, 1024, 1, 0, 0, 0, 2, 0, 0, 0, 0);
    const ntype bfile = typ_desc(2, 512, 6), empty = typ_desc(1, 0);
    EXPECT_EQ(ntype_check_cast(s(), &bfile, &empty, 1), 1) << "an empty string in Oracle mode";
}

TEST_F(TypSame, ClassAndObjectCasts)
{
    constexpr uint32_t kB = NTYPE_GEO_CLSID_BASE;
    ntype_comp root{}, leaf{}, other{}, geo2{}, geog{};
    // The tree is root with leaf below it, and other is related to neither. Only the parent
    // pointer ties leaf to root; the ids 200 and 201 carry no order.
    root.class_id = 200;
    leaf.class_id = 201;
    leaf.parent = &root;
    other.class_id = 202;
    geo2.class_id = kB + 0x71;
    geog.class_id = kB + 0x81;
    auto cls = [](ntype_comp* c) {
        ntype d = typ_desc(NTYPE_CLASS);
        d.comp = c;
        return d;
    };
    auto obj = [](ntype_comp* c) {
        // An object BLOB is marked by scale 5 together with its class pointer and id. A BLOB
        // without these, like plain_blob below, cannot be cast to a class.
        ntype d = typ_desc(NTYPE_BLOB, 0, 5);
        d.comp = c;
        d.cls_id = c->class_id;
        return d;
    };
    const ntype c_root = cls(&root), c_leaf = cls(&leaf), c_other = cls(&other);
    const ntype b_root = obj(&root), b_leaf = obj(&leaf), b_geog = obj(&geog);
    const ntype c_geo2 = cls(&geo2);
    EXPECT_EQ(ntype_check_cast(s(), &c_root, &c_leaf, 1), 1);
    // Between two class descriptors the parent chain may be followed in either direction, unlike
    // the BLOB casts further down.
    EXPECT_EQ(ntype_check_cast(s(), &c_leaf, &c_root, 1), 1);
    EXPECT_EQ(ntype_check_cast(s(), &c_other, &c_leaf, 1), 0);
    EXPECT_EQ(ntype_check_cast(s(), &b_root, &c_leaf, 1), 1) << "class into an ancestor's BLOB";
    EXPECT_EQ(ntype_check_cast(s(), &c_root, &b_leaf, 1), 1) << "BLOB into an ancestor class";
    EXPECT_EQ(ntype_check_cast(s(), &c_leaf, &b_root, 1), 0)
        << "BLOB into a descendant class only among objects";
    // The last argument limits the check to objects. It admits the pair refused just above, and
    // below it refuses an integer to string cast.
    EXPECT_EQ(ntype_check_cast_ex(s(), &c_leaf, &b_root, 1, 1), 1);
    EXPECT_EQ(ntype_check_cast(s(), &c_geo2, &b_geog, 1), 1) << "geometry accepts geography";
    const ntype plain_blob = typ_desc(NTYPE_BLOB), str = typ_desc(2, 10);
    EXPECT_EQ(ntype_check_cast(s(), &c_root, &plain_blob, 1), 0);
    EXPECT_EQ(ntype_check_cast(s(), &str, &c_root, 1), 1);
    EXPECT_EQ(ntype_check_cast(s(), &c_root, &str, 1), 1);
    const ntype i4 = typ_desc(NTYPE_INT, 4);
    EXPECT_EQ(ntype_check_cast(s(), &c_root, &i4, 0), 0);
    EXPECT_EQ(ntype_check_cast_ex(s(), &str, &i4, 0, 1), 0) << "objects only";
    // Ancestry does not help between two object BLOBs, even with strict at 0.
    EXPECT_EQ(ntype_check_cast(s(), &b_root, &b_leaf, 0), 0) << "object BLOBs need one class";
}

TEST_F(TypSame, CompositeSamenessFollowsMembers)
{
    // The records differ only in the length of their second field, 10 against 20, so each later
    // verdict can be traced to the one thing changed before it.
    ntype f1[2] = {typ_desc(NTYPE_INT, 4), typ_desc(NTYPE_VARCHAR, 10)};
    ntype f2[2] = {typ_desc(NTYPE_INT, 4), typ_desc(NTYPE_VARCHAR, 20)};
    ntype_fld_info i1[2] = {}, i2[2] = {};
    i1[0].name = "A";
    i1[1].name = "B";
    i2[0].name = "A";
    i2[1].name = "B";
    ntype_comp r1{}, r2{};
    r1.count = r2.count = 2;
    r1.fields = f1;
    r2.fields = f2;
    r1.field_info = i1;
    r2.field_info = i2;
    ntype a = typ_desc(NTYPE_RECORD), b = typ_desc(NTYPE_RECORD);
    a.comp = &r1;
    b.comp = &r2;
    EXPECT_EQ(ntype_is_same(s(), &a, &b), 0) << "complete field comparison by default";
    // With mode 0 the differing lengths no longer separate the records, but
    // ntype_is_same_complete_ex still compares them in full.
    set_live(INI_PARA_RECORD_COMPARE_MODE, 0);
    EXPECT_EQ(ntype_is_same(s(), &a, &b), 1);
    EXPECT_EQ(ntype_is_same_complete_ex(s(), &a, &b), 0);
    // Takes effect in r2 at once, since r2.fields points at this array.
    f2[1].len = 10;
    EXPECT_EQ(ntype_is_same_complete_ex(s(), &a, &b), 1);
    i2[1].name = "b";
    EXPECT_EQ(ntype_is_same_complete_ex(s(), &a, &b), 0) << "names case-sensitive by default";
    set_live(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, 0);
    EXPECT_EQ(ntype_is_same_complete_ex(s(), &a, &b), 1);
    i2[1].attr[6] = 1;
    EXPECT_EQ(ntype_is_same_complete_ex(s(), &a, &b), 0);
    // Put back to 0 so that the next refusal can come only from opt2.
    i2[1].attr[6] = 0;
    int marker = 0;
    // One record now has a non-null opt2 and the other does not, which is enough to make them
    // differ.
    i2[0].opt2 = &marker;
    EXPECT_EQ(ntype_is_same_complete_ex(s(), &a, &b), 0);

    // collections: kind, VARRAY limit and complete element sameness
    ntype_cltn ca{}, cb{};
    ca.kind = cb.kind = 1;
    ca.limit = 10;
    cb.limit = 10;
    ca.elem = typ_desc(NTYPE_DEC, 10, 2);
    cb.elem = typ_desc(NTYPE_DEC, 10, 2);
    ntype_comp ka{}, kb{};
    ka.class_id = kb.class_id = 4;
    ka.cltn = &ca;
    kb.cltn = &cb;
    EXPECT_EQ(ntype_cltn_is_same(s(), &ka, &kb), 1);
    cb.limit = 11;
    EXPECT_EQ(ntype_cltn_is_same(s(), &ka, &kb), 0);
    // The limit is restored first, so that the element scale, 3 against 2, is the only difference
    // left.
    cb.limit = 10;
    cb.elem.scale = 3;
    EXPECT_EQ(ntype_cltn_is_same(s(), &ka, &kb), 0);
    cb.elem = typ_desc(NTYPE_UNKNOWN);
    EXPECT_EQ(ntype_cltn_is_same(s(), &ka, &kb), 1) << "an ANY element matches";
    ntype x = typ_desc(NTYPE_CLASS), y = typ_desc(NTYPE_CLASS);
    x.comp = &ka;
    y.comp = &kb;
    // The element of cb is still the unknown type here, so the class descriptors match through the
    // same rule as the collections.
    EXPECT_EQ(ntype_is_same(s(), &x, &y), 1);

    // cursors compare their rows; the exact form needs both rows
    ntype_fld_list row1{2, 0, f1, nullptr}, row2{2, 0, f1, nullptr};
    ntype_comp cur_a{}, cur_b{};
    cur_a.class_id = cur_b.class_id = 2;
    ntype ca_d = typ_desc(NTYPE_CLASS), cb_d = typ_desc(NTYPE_CLASS);
    ca_d.comp = &cur_a;
    cb_d.comp = &cur_b;
    EXPECT_EQ(ntype_csr_is_same(s(), &ca_d, &cb_d), 1);
    // Neither descriptor has been given a row yet: the plain form accepts that, the exact form
    // does not.
    EXPECT_EQ(ntype_csr_is_same_ex(s(), &ca_d, &cb_d), 0);
    // Two separate lists over the same field array, so the match does not depend on both cursors
    // holding one list pointer.
    ca_d.cur_row = &row1;
    cb_d.cur_row = &row2;
    EXPECT_EQ(ntype_csr_is_same_ex(s(), &ca_d, &cb_d), 1);
}

}  // namespace
