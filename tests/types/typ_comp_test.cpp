/* Composite types: class-kind tests, spatial class ids by name, the class
   hierarchy, array nesting, the word layout of static composite values and
   the row pseudo-field descriptors. */
#include <gtest/gtest.h>

#include <vector>

#include "os/mem_heap.h"
#include "seam.h"
#include "typ_fixture.h"
#include "types/dta_hook.h"
#include "types/nstr.h"
#include "types/typ_comp.h"

namespace {

using ziz_test::set_live;
using ziz_test::typ_desc;

// Spatial class ids are written in this file as offsets from this base, so the expectations follow
// if the base moves.
constexpr uint32_t kTcmpB = NTYPE_GEO_CLSID_BASE;

class TypComp : public ziz_test::TypTest {
protected:
    void SetUp() override
    {
        // The heap serves the offset lists: ntype_get_obj_off receives it for the nodes it
        // appends, and the tests never free those one by one, as TearDown drops the whole heap.
        TypTest::SetUp();
        heap_ = mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0);
        ASSERT_NE(heap_, nullptr);
    }
    void TearDown() override { mem_heap_free(nullptr, heap_); }

    // Flattens a list into a vector and checks on the way that its stored count matches the chain.
    // The check is an EXPECT because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    static std::vector<uint32_t> offs(const ntype_off_list& l)
    {
        std::vector<uint32_t> v;
        for (const ntype_off_node* n = l.first; n != nullptr; n = n->next)
            v.push_back(n->off);
        EXPECT_EQ(v.size(), l.count);
        return v;
    }
    mem_heap* heap_ = nullptr;
};

// The descriptor keeps the address of c and does not copy it, so c has to outlive every descriptor
// made from it. The id is written into c itself, which means one ntype_comp cannot serve two
// classes at once.
ntype typ_comp_class(ntype_comp* c, uint32_t id)
{
    c->class_id = id;
    ntype d = typ_desc(NTYPE_CLASS);
    d.comp = c;
    return d;
}

TEST_F(TypComp, ClassKindTests)
{
    // Class id 4 only says "collection"; the kind inside cltn tells a VARRAY (1) from an index
    // table (3), and an element of NTYPE_UNKNOWN makes it the any-collection.
    ntype_cltn varray{};
    varray.kind = 1;
    varray.elem = typ_desc(NTYPE_INT, 4);
    ntype_cltn anyc{};
    anyc.kind = 3;
    anyc.elem = typ_desc(NTYPE_UNKNOWN);
    ntype_comp c_cur{}, c_va{}, c_any{}, c_tp{}, c_dts{}, c_geo{}, c_geo2{}, c_geog{};
    c_va.cltn = &varray;
    c_any.cltn = &anyc;
    const ntype cur = typ_comp_class(&c_cur, 2), va = typ_comp_class(&c_va, 4);
    const ntype any = typ_comp_class(&c_any, 4), tp = typ_comp_class(&c_tp, 6);
    const ntype dts = typ_comp_class(&c_dts, 8), geo = typ_comp_class(&c_geo, kTcmpB + 0x6F);
    const ntype geo2 = typ_comp_class(&c_geo2, kTcmpB + 0x80), geog = typ_comp_class(&c_geog, kTcmpB + 0x81);
    // A class descriptor without a comp is the "unsure" type. The cursor test has to answer false
    // for it, so it cannot read the class id without looking at the pointer first.
    const ntype bare = typ_desc(NTYPE_CLASS);
    EXPECT_TRUE(ntype_is_cursor(&cur));
    EXPECT_FALSE(ntype_is_cursor(&bare));
    EXPECT_TRUE(ntype_is_collection(&va));
    EXPECT_TRUE(ntype_is_varray(&va));
    EXPECT_FALSE(ntype_is_nsttab(&va));
    EXPECT_TRUE(ntype_is_indtab(&any));
    EXPECT_TRUE(ntype_is_any_cltn(&any));
    EXPECT_FALSE(ntype_is_any_cltn(&va));
    EXPECT_TRUE(ntype_is_anytp(&tp));
    EXPECT_TRUE(ntype_is_anydts(&dts));
    EXPECT_TRUE(ntype_is_unsure_pltype(&bare));
    EXPECT_FALSE(ntype_is_unsure_pltype(&cur));
    EXPECT_TRUE(ntype_is_geo_cls(&geo));
    EXPECT_FALSE(ntype_is_geo2_cls(&geo));
    EXPECT_TRUE(ntype_is_geo2_cls(&geo2));
    EXPECT_TRUE(ntype_is_geo2_geometry_cls(&geo2));
    EXPECT_FALSE(ntype_is_geo2_geometry_cls(&geog));
    EXPECT_TRUE(ntype_is_geo2_geography_cls(&geog));
    EXPECT_TRUE(ntype_is_geo2_cls(&geog));

    // A BLOB names its class in cls_id and not through comp, and that field counts only while the
    // scale is 5. The checks below change one of the two fields at a time.
    ntype blob = typ_desc(NTYPE_BLOB, 0, 5);
    blob.cls_id = kTcmpB + 0x81;
    EXPECT_TRUE(ntype_is_geo2_geography_blob(&blob));
    EXPECT_FALSE(ntype_is_geo2_geometry_blob(&blob));
    EXPECT_TRUE(ntype_is_same_class_blob(&geog, &blob));
    EXPECT_FALSE(ntype_is_same_class_blob(&geo2, &blob));
    blob.scale = 0;
    EXPECT_FALSE(ntype_is_geo2_geography_blob(&blob)) << "only an object BLOB carries a class";
    blob.scale = 5;
    blob.cls_id = kTcmpB + 0x87;
    EXPECT_TRUE(ntype_is_pointcloud_pcpoint_blob(&blob));
    blob.cls_id = kTcmpB + 0x95;
    EXPECT_TRUE(ntype_is_spatial_sdoaggrtype_blob(&blob));
    // The collection ids form a closed range from 0x72 to 0x78 above the base; the two false cases
    // sit directly outside its ends.
    EXPECT_TRUE(ntype_belong_collection(kTcmpB + 0x72));
    EXPECT_TRUE(ntype_belong_collection(kTcmpB + 0x78));
    EXPECT_FALSE(ntype_belong_collection(kTcmpB + 0x79));
    EXPECT_FALSE(ntype_belong_collection(kTcmpB + 0x71));
}

TEST_F(TypComp, ClassIdsByName)
{
    // Each family has its own table, so one name can map to different ids: ST_GEOMETRY is 0x64
    // above the base in the first family and 0x71 in the second. A name that is not found gives
    // -1, as does st_point in lower case when case matters.
    struct Case {
        int32_t (*fn)(void*, const char*);
        const char* name;
        int32_t sensitive, id;
    } cases[] = {
        {ntype_get_geo_clsid_by_name, "ST_GEOMETRY", 1, int32_t(kTcmpB + 0x64)},
        {ntype_get_geo2_clsid_by_name, "ST_GEOMETRY", 1, int32_t(kTcmpB + 0x71)},
        {ntype_get_geo_clsid_by_name, "st_point", 0, int32_t(kTcmpB + 0x65)},
        {ntype_get_geo_clsid_by_name, "st_point", 1, -1},
        {ntype_get_geo_clsid_by_name, "ST_MULTIPOLYGON", 1, int32_t(kTcmpB + 0x6F)},
        {ntype_get_geo2_clsid_by_name, "ST_BOX3D", 1, int32_t(kTcmpB + 0x83)},
        {ntype_get_geo2_clsid_by_name, "ST_CURVE", 1, -1},
        {ntype_get_pointcloud_clsid_by_name, "pcpatch", 0, int32_t(kTcmpB + 0x88)},
        {ntype_get_sdo_clsid_by_name, "SDOAGGRTYPE", 1, int32_t(kTcmpB + 0x95)},
        {ntype_get_sdo_clsid_by_name, "SDO_GEOMETRY", 1, int32_t(kTcmpB + 0x8E)},
        {ntype_get_sdo_clsid_by_name, "", 0, -1},
    };
    for (const auto& c : cases) {
        // Case sensitivity is a live setting read at lookup time, so it is set again for every
        // row.
        set_live(INI_PARA_GLOBAL_STR_CASE_SENSITIVE, c.sensitive);
        EXPECT_EQ(c.fn(s(), c.name), c.id) << c.name << " " << c.sensitive;
    }
}

int32_t typ_comp_query4 = -1, typ_comp_query6 = -1;

// Answers the class-query hook from the two variables above: query 4 gets the first, and any other
// number gets the second. The test steers the result by changing them between calls.
int32_t typ_comp_query(const ntype_comp*, uint32_t q) { return q == 4 ? typ_comp_query4 : typ_comp_query6; }

TEST_F(TypComp, ClassHierarchy)
{
    // root, mid and leaf form a chain through parent, other stands outside it. The last three have
    // no parent, so any ancestor answer for them must come from the class id.
    ntype_comp root{}, mid{}, leaf{}, other{}, any5{}, geo{}, cltn{};
    root.class_id = 100;
    mid.class_id = 101;
    mid.parent = &root;
    leaf.class_id = 102;
    leaf.parent = &mid;
    other.class_id = 103;
    any5.class_id = 5;
    geo.class_id = kTcmpB + 0x64;
    cltn.class_id = 4;
    EXPECT_TRUE(ntype_cls_is_super_cls(&root, &leaf));
    EXPECT_TRUE(ntype_cls_is_super_cls(&mid, &leaf));
    EXPECT_FALSE(ntype_cls_is_super_cls(&leaf, &leaf)) << "a class is not its own ancestor";
    EXPECT_FALSE(ntype_cls_is_super_cls(&leaf, &root));
    EXPECT_FALSE(ntype_cls_is_super_cls(&other, &leaf));
    // Class id 5 counts as an ancestor of a spatial class although no parent link joins them; for
    // the ordinary class 102 it does not.
    EXPECT_TRUE(ntype_cls_is_super_cls(&any5, &geo));
    EXPECT_FALSE(ntype_cls_is_super_cls(&any5, &leaf));
    // For a collection class the answer depends on the hook: with no hook installed it is false.
    // The first query keeps its value of 7 in both calls that follow, so the second query alone
    // turns the answer from true at 0xFFFF to false at 3.
    void* saved = global_dta_hook[DTA_HOOK_CLASS_QUERY];
    global_dta_hook[DTA_HOOK_CLASS_QUERY] = nullptr;
    EXPECT_FALSE(ntype_cls_is_super_cls(&any5, &cltn));
    global_dta_hook[DTA_HOOK_CLASS_QUERY] = reinterpret_cast<void*>(&typ_comp_query);
    typ_comp_query4 = 7;
    typ_comp_query6 = 0xFFFF;
    EXPECT_TRUE(ntype_cls_is_super_cls(&any5, &cltn)) << "-1 as 16 bits";
    typ_comp_query6 = 3;
    EXPECT_FALSE(ntype_cls_is_super_cls(&any5, &cltn));
    global_dta_hook[DTA_HOOK_CLASS_QUERY] = saved;

    // parent types: the level at which b's class is reached
    ntype t_root = typ_desc(NTYPE_CLASS), t_mid = typ_desc(NTYPE_CLASS);
    t_root.comp = &root;
    t_mid.comp = &mid;
    // The level is measured over type descriptors linked by parent_type, a separate chain from the
    // parent pointers used above. From leaf the walk meets mid after 1 step and root after 2; 0
    // means the class was not reached.
    mid.parent_type = &t_root;
    leaf.parent_type = &t_mid;
    ntype t_leaf = typ_desc(NTYPE_CLASS), t_other = typ_desc(NTYPE_CLASS);
    t_leaf.comp = &leaf;
    t_other.comp = &other;
    EXPECT_EQ(ntype_get_super_class_level(&t_leaf, &t_mid), 1);
    EXPECT_EQ(ntype_get_super_class_level(&t_leaf, &t_root), 2);
    EXPECT_EQ(ntype_get_super_class_level(&t_leaf, &t_other), 0);
    root.schema_id = 77;
    EXPECT_EQ(ntype_get_pltype_schid(&t_root), 77);
    const ntype plain = typ_desc(NTYPE_INT);
    EXPECT_EQ(ntype_get_pltype_schid(&plain), -1);
}

TEST_F(TypComp, ArrayNesting)
{
    const ntype i4 = typ_desc(NTYPE_INT, 4), v20 = typ_desc(NTYPE_VARCHAR, 20, 3);
    ntype arr_int{};
    ntype_set_array_ntype(&arr_int, &i4, 1);
    EXPECT_EQ(arr_int.code, NTYPE_ARR);
    EXPECT_EQ(arr_int.scale, NTYPE_INT);
    EXPECT_EQ(ntype_get_array_dimension(&arr_int), 1u);
    // In an array descriptor scale holds the element's type code, so the element's own length and
    // scale must be kept elsewhere. Reading back VARCHAR with length 20 and scale 3 proves that
    // they are not lost.
    ntype arr_v{};
    ntype_set_array_ntype(&arr_v, &v20, 1);
    ntype e{};
    ntype_get_array_element_ntype(&arr_v, &e, 1);
    EXPECT_EQ(e.code, NTYPE_VARCHAR);
    EXPECT_EQ(e.len, 20);
    EXPECT_EQ(e.scale, 3);

    // An array of arrays reaches its inner descriptor through comp and fields. The last argument
    // of the getter is the number of levels to descend, so 2 goes past the inner array to its INT.
    ntype_comp outer{};
    outer.fields = &arr_int;
    ntype arr_arr = typ_desc(NTYPE_ARR, 2, NTYPE_ARR);
    arr_arr.comp = &outer;
    EXPECT_EQ(ntype_get_array_dimension(&arr_arr), 2u);
    ntype_get_array_element_ntype(&arr_arr, &e, 2);
    EXPECT_EQ(e.code, NTYPE_INT);
    EXPECT_EQ(e.len, 4);

    // For a class element the array's comp is the class itself, with no wrapper in between. A
    // class alone already counts as one dimension, so an array of it counts 1 + 1 = 2.
    ntype_comp cls{};
    cls.class_id = 300;
    ntype c = typ_desc(NTYPE_CLASS);
    c.comp = &cls;
    ntype arr_cls{};
    ntype_set_array_ntype(&arr_cls, &c, 1);
    EXPECT_EQ(arr_cls.comp, &cls);
    EXPECT_EQ(ntype_get_array_dimension(&arr_cls), 2u);
    EXPECT_EQ(ntype_get_array_dimension(&c), 1u);
    EXPECT_EQ(ntype_get_array_dimension(&i4), 0u);
    EXPECT_EQ(ntype_get_array_dimension(nullptr), 0u);
    ntype_get_array_element_ntype(&arr_cls, &e, 1);
    EXPECT_EQ(e.code, NTYPE_CLASS);
    EXPECT_EQ(e.comp, &cls);

    // A static array adds one level to whatever its element has: 1 for itself and 1 for the INT
    // array inside.
    ntype_comp sc{};
    sc.count = 4;
    sc.fields = &arr_int;
    ntype sarr = typ_desc(NTYPE_SARR);
    sarr.comp = &sc;
    EXPECT_EQ(ntype_get_array_dimension(&sarr), 2u);
}

TEST_F(TypComp, StaticLayoutListsObjectsAndStrings)
{
    ntype_comp cls{};
    cls.class_id = 300;
    ntype fields[3] = {typ_desc(NTYPE_INT, 4), typ_desc(NTYPE_VARCHAR, 30), typ_desc(NTYPE_CLASS)};
    fields[2].comp = &cls;
    ntype_comp rc{};
    rc.count = 3;
    rc.fields = fields;
    ntype rec = typ_desc(NTYPE_RECORD);
    rec.comp = &rc;
    // Offsets count words. INT takes word 0, the VARCHAR words 1 to 10 and the class word 11,
    // which makes 12 in total. A string takes 10 words whatever its declared length: 30 here and
    // 10 in the array below give the same step.
    uint32_t offset = 0;
    ntype_off_list objects{}, strings{};
    ASSERT_EQ(ntype_get_obj_off(s(), &rec, &offset, &objects, &strings, heap_), 0);
    EXPECT_EQ(offset, 12u);
    EXPECT_EQ(offs(objects), std::vector<uint32_t>{11});
    EXPECT_EQ(offs(strings), std::vector<uint32_t>{1});

    ntype v = typ_desc(NTYPE_VARCHAR, 10);
    ntype_comp sc{};
    sc.count = 3;
    sc.fields = &v;
    ntype sarr = typ_desc(NTYPE_SARR);
    sarr.comp = &sc;
    // The offset is both input and output, as the call continues from the value it finds, so it
    // goes back to 0 before each new layout.
    offset = 0;
    ntype_off_list o2{}, s2{};
    ASSERT_EQ(ntype_get_obj_off(s(), &sarr, &offset, &o2, &s2, heap_), 0);
    EXPECT_EQ(offs(s2), (std::vector<uint32_t>{0, 10, 20}));
    EXPECT_EQ(offset, 30u);

    // a full list is refused and pushed at every enclosing level
    set_live(INI_PARA_NTYPE_MAX_OBJ_NUM, 2);
    ntype_comp outer{};
    outer.count = 2;
    ntype inner[2] = {typ_desc(NTYPE_INT, 4), rec};
    outer.fields = inner;
    ntype top_rec = typ_desc(NTYPE_RECORD);
    top_rec.comp = &outer;
    ntype_off_list o3{}, s3{};
    // Presetting the count to the limit of 2 makes the list look full without any nodes. The walk
    // passes the two INT fields and is refused at the VARCHAR of the inner record.
    s3.count = 2;
    offset = 0;
    EXPECT_EQ(ntype_get_obj_off(s(), &top_rec, &offset, &o3, &s3, heap_), -3524);
    // every level pushes the same code and name, which the stack keeps once
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(tstk_->entries[0].code, -3524);
    EXPECT_STREQ(tstk_->entries[0].func, "ntype_get_obj_off");
    EXPECT_EQ(s3.count, 2u) << "nothing appended past the limit";
}

TEST_F(TypComp, StaticValuesClearAndInitTheirStrings)
{
    ziz_test::CountingObj mem;
    ntype fields[3] = {typ_desc(NTYPE_VARCHAR, 100), typ_desc(NTYPE_INT, 4),
                       typ_desc(NTYPE_VARCHAR, 100)};
    ntype_comp rc{};
    rc.count = 3;
    rc.fields = fields;
    ntype rec = typ_desc(NTYPE_RECORD);
    rec.comp = &rc;
    // Two strings of 10 words with one INT word between them make 21, which puts the second string
    // at word 11, as the offsets below say.
    uint64_t words[21] = {};
    const uint32_t offsets[] = {0, 11};
    // Initialisation must come before any assignment: it points each string at its own inline
    // buffer, records the owner and marks it null. Because data points into the object itself, the
    // words may not be moved afterwards.
    ntype_static_comp_init_data(s(), mem.get(), 2, offsets, words, 1);
    auto* a = reinterpret_cast<dop_nstr*>(&words[0]);
    auto* b = reinterpret_cast<dop_nstr*>(&words[11]);
    EXPECT_EQ(a->data, a->inline_data);
    EXPECT_EQ(b->owner, mem.get());
    EXPECT_EQ(a->flag, uint32_t{DOP_FLAG_NULL});
    // Seventy characters do not fit the inline buffer, so each assignment takes one block from the
    // counting allocator and live() rises to 2.
    const std::string long_text(70, 'q');
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), a, long_text.c_str()), 0);
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), b, long_text.c_str()), 0);
    EXPECT_EQ(mem.live(), 2u);
    // Clearing finds the strings by walking the record type, unlike the initialisation, which was
    // given their offsets.
    ntype_static_comp_clear_data(s(), mem.get(), &rec, words);
    EXPECT_EQ(mem.live(), 0u) << "both heap buffers released";
    // A null value pointer is accepted and leaves nothing to do.
    ntype_static_comp_clear_data(s(), mem.get(), &rec, nullptr);
}

TEST_F(TypComp, PseudoFieldDescriptors)
{
    // The descriptors are process-wide, so the test first drops whatever an earlier start-up left
    // behind; until the next one succeeds the getter returns null.
    nytpe_oid_rowinfo_type_deinit(s());
    EXPECT_EQ(ntype_get_oid_or_rowinfo_tp(-14, 0), nullptr);
    ASSERT_EQ(ntype_oid_rowinfo_type_init(s()), 0);
    // The wide flag matters only for field -14, whose length is 16 or 1024. Field -15 is a BLOB
    // either way, and the other two fields, -3 and 7, both get the ROWID descriptor.
    struct Case {
        int32_t field, wide;
        uint16_t code, len;
    } cases[] = {
        {-14, 0, NTYPE_VARBINARY, 16}, {-14, 1, NTYPE_VARBINARY, 1024}, {-15, 0, NTYPE_BLOB, 0x8000},
        {-15, 1, NTYPE_BLOB, 0x8000},  {-3, 0, NTYPE_ROWID, 12},        {7, 1, NTYPE_ROWID, 12},
    };
    for (const auto& c : cases) {
        const ntype* d = ntype_get_oid_or_rowinfo_tp(c.field, c.wide);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->code, c.code) << c.field;
        EXPECT_EQ(d->len, c.len) << c.field;
        EXPECT_EQ(d->scale, 0);
    }
    nytpe_oid_rowinfo_type_deinit(s());
    EXPECT_EQ(global_ntype_objtab_tp, nullptr);

    // a failed start-up keeps nothing: the getter answers null until one
    // succeeds
    {
        // The failing malloc lasts only as long as this block; once the seam goes out of scope,
        // the start-up further down can allocate again.
        ziz_test::ScopedSeam seam;
        seam.fail<&ziz_sys_table::malloc>(ENOMEM);
        EXPECT_EQ(ntype_oid_rowinfo_type_init(s()), -503);
    }
    EXPECT_EQ(top(), -503);
    EXPECT_STREQ(tstk_->entries[depth() - 1].func, "ntype_oid_rowinfo_type_init");
    EXPECT_EQ(ntype_get_oid_or_rowinfo_tp(-15, 0), nullptr);
    ASSERT_EQ(ntype_oid_rowinfo_type_init(s()), 0);
    EXPECT_NE(ntype_get_oid_or_rowinfo_tp(-15, 0), nullptr);
    // Drops the descriptors once more, so that the test leaves none behind for the rest of the
    // process.
    nytpe_oid_rowinfo_type_deinit(s());
}

}  // namespace
