/* Object value handles: binding gives the slots a type calls for, the
   descriptor counts its bound objects, slots grow and clear as the type
   says, and the slot calls store, replace, empty and hand back what the
   application set, refusing what a slot cannot hold. */
#include <gtest/gtest.h>

#include <cstring>

#include "client_ext/zpi_obj.h"
#include "obj_test_util.h"

namespace {

using namespace obj_test;

// It adds nothing to ObjConTest, whose TearDown releases the objects and descriptors still on the
// connection, so a test may end with handles bound and unfreed.
class ObjValues : public ObjConTest {};

// Reads the count through the attribute call instead of o->nvals, so a test that uses it checks
// what an application would see, including the reported length of 4 bytes.
uint32_t val_count(zpi_obj* o)
{
    uint32_t n = 0;
    slength len = 0;
    EXPECT_EQ(zpi_get_obj_attr(o, 0, ZSQL_ATTR_OBJ_VAL_COUNT, &n, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(len, 4);
    return n;
}

// Binding decides the slot count from the type: a record or class gets one slot per field, a
// static array one per element, while arrays and collections start with none and grow as values
// are set.
TEST_F(ObjValues, BindingGivesTheSlotsOfTheType)
{
    struct Case {
        const char* what;
        Bytes type;
        // The number of slots expected straight after binding, before a value is set.
        uint32_t slots;
    };
    const Case cases[] = {
        {"record of three", fixture("desc_record3.hex"), 3},
        {"array", fixture("desc_array.hex"), 0},
        {"static array of 5", fixture("desc_sarray.hex"), 5},
        {"class of two", fixture("desc_class.hex"), 2},
        {"collection", fixture("desc_coll_nested.hex"), 0},
        {"record of none", fixture("desc_record_empty.hex"), 0},
    };
    // A pass makes its own descriptor and object and frees both, so the bound count of 1 below can
    // come from nothing but this object.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zpi_obj_desc* d = desc_of(c.type);
        zpi_obj* o = bound_obj(d);
        EXPECT_EQ(o->nvals, c.slots);
        for (uint32_t i = 0; i < o->nvals; ++i)
            EXPECT_EQ(o->vals[i], nullptr);
        EXPECT_EQ(d->bound.count, 1u);
        // A second bind is refused even with the descriptor already bound. It adds nothing to the
        // bound count either: the single unbind below is enough for the descriptor to be freed.
        EXPECT_EQ(zpi_bind_obj_desc(o, d), ZSQL_ERROR);
        EXPECT_EQ(obj_code(o), -70077);
        /* Freeing a descriptor in use fails and leaves it usable. */
        EXPECT_EQ(zpi_free_obj_desc(d), ZSQL_ERROR);
        // The refusal is recorded on the descriptor, the handle that was being freed, not on the
        // object bound to it.
        EXPECT_EQ(zpi_get_diag_nth_rec(&d->diag, 1)->code, -70076);
        EXPECT_EQ(zpi_unbind_obj_desc(o), ZSQL_SUCCESS);
        EXPECT_EQ(o->type_desc, nullptr);
        // Unbinding an object that has no descriptor succeeds, so a caller need not track whether
        // it is bound.
        EXPECT_EQ(zpi_unbind_obj_desc(o), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_free_obj_desc(d), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_free_obj(o), ZSQL_SUCCESS);
    }
}

// Two kinds of refusal are told apart: a bad object handle gives ZSQL_INVALID_HANDLE, while a good
// object given a bad descriptor gives ZSQL_ERROR with a code on the object.
TEST_F(ObjValues, HandlesAndDescriptorsAreChecked)
{
    zpi_obj_desc* d = desc_of(fixture("desc_record3.hex"));
    zhobj o = nullptr;
    ASSERT_EQ(zpi_alloc_obj(hcon_, &o), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_bind_obj_desc(o, nullptr), ZSQL_ERROR);
    EXPECT_EQ(obj_code(static_cast<zpi_obj*>(o)), -70075);
    // The object handle itself stands in the descriptor's place, so the call has to check what
    // kind of handle it was given, not just that it is non-null.
    EXPECT_EQ(zpi_bind_obj_desc(o, o), ZSQL_ERROR);
    EXPECT_EQ(zpi_bind_obj_desc(nullptr, d), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_bind_obj_desc(d, d), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_alloc_obj(hcon_, nullptr), ZSQL_ERROR);
    int32_t v = 1;
    /* Not bound: -70074. */
    EXPECT_EQ(zpi_set_obj_val(o, 1, ZSQL_C_SLONG, &v, 4), ZSQL_ERROR);
    EXPECT_EQ(obj_code(static_cast<zpi_obj*>(o)), -70074);
    /* A nested handle is refused by bind, unbind, free and the set calls. */
    zpi_obj nested;
    // The nested object lives on the stack and takes its type from d. It is therefore ended with
    // zpi_deinit_obj, while zpi_free_obj must refuse it, and d has to outlive it.
    zpi_init_obj(o, 1, d->type_desc, &nested, 0);
    EXPECT_EQ(zpi_bind_obj_desc(&nested, d), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_unbind_obj_desc(&nested), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_free_obj(&nested), ZSQL_INVALID_HANDLE);
    EXPECT_EQ(zpi_set_obj_val(&nested, 1, ZSQL_C_SLONG, &v, 4), ZSQL_INVALID_HANDLE);
    zpi_deinit_obj(&nested);
    /* Freeing a bound object through the generic entry releases the
       descriptor, which then goes the same way. */
    ASSERT_EQ(zpi_bind_obj_desc(o, d), ZSQL_SUCCESS);
    // Here 6 goes with an object handle and 7 with a descriptor. The object must go first, because
    // a descriptor with a bound object cannot be freed.
    EXPECT_EQ(zpi_free_handle(6, o), ZSQL_SUCCESS);
    EXPECT_EQ(d->bound.count, 0u);
    EXPECT_EQ(con()->objs.count, 0u);
    EXPECT_EQ(zpi_free_handle(7, d), ZSQL_SUCCESS);
    EXPECT_EQ(con()->obj_descs.count, 0u);
}

// The first half grows a bare slot array with no object around it; the second compares how
// clearing treats a fixed number of slots and a growing one.
TEST_F(ObjValues, SlotsGrowAndClearByType)
{
    uint32_t n = 0;
    void** vals = nullptr;
    int a = 0;
    int b = 0;
    // The last argument is how many slots to add, not the new total: 2 and then 3 give 5. Both the
    // count and the array pointer go by address, as the call updates them, and a null array with
    // count 0 is a valid start.
    ASSERT_EQ(zpi_inc_obj_val_fld(&n, &vals, 2), 70000);
    vals[0] = &a;
    vals[1] = &b;
    ASSERT_EQ(zpi_inc_obj_val_fld(&n, &vals, 3), 70000);
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(vals[0], &a);
    EXPECT_EQ(vals[1], &b);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(vals[i], nullptr);
    /* Growing one slot at a time keeps what was there. */
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(zpi_inc_obj_val_fld(&n, &vals, 1), 70000);
    // 5 slots plus 1000 single steps make 1005, so the last index is 1004.
    EXPECT_EQ(n, 1005u);
    EXPECT_EQ(vals[0], &a);
    EXPECT_EQ(vals[1], &b);
    EXPECT_EQ(vals[1004], nullptr);
    // The slots point at a and b on the stack, so this releases the array itself and not what its
    // slots point to.
    zpi_free_obj_val_slots(vals);

    // Ten values let the loop use its slot number, which counts from 1, as the index too; v[0] is
    // not used.
    int32_t v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    zpi_obj* sa = bound_obj(desc_of(d_sarr("S", 4, d_plain(7, 4))));
    zpi_obj* arr = bound_obj(desc_of(fixture("desc_array.hex")));
    // The order matters for arr, which starts with no slots and gains one per step; sa has its
    // four from binding.
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(zpi_set_obj_val(sa, i, ZSQL_C_SLONG, &v[i], 4), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_obj_val(arr, i, ZSQL_C_SLONG, &v[i], 4), ZSQL_SUCCESS);
    }
    // Clearing empties the static array but keeps its 4 slots, since its type fixes their number.
    // The array drops its slots altogether and is back at the state of a fresh bind.
    zpi_clear_obj_val(sa);
    zpi_clear_obj_val(arr);
    EXPECT_EQ(sa->nvals, 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(sa->vals[i], nullptr);
    EXPECT_EQ(arr->nvals, 0u);
    EXPECT_EQ(arr->vals, nullptr);
    EXPECT_EQ(arr->val_kind, 0);
}

TEST_F(ObjValues, SettingAndReadingSlots)
{
    // Element i holds 10 + i, so a value read back tells which element was set: 13 comes from
    // v[3].
    int32_t v[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    zpi_obj* rec = bound_obj(desc_of(fixture("desc_record3.hex")));
    int32_t got = 0;
    slength len = 0;
    /* A freshly bound object has no values to read. */
    EXPECT_EQ(zpi_get_obj_val(rec, 1, ZSQL_C_SLONG, &got, 4, &len), ZSQL_INVALID_HANDLE);
    // Slots count from 1 in the calls but from 0 in vals, so slot 3 is vals[2], the last of this
    // record. Slots 0 and 4 are therefore out of range, and a record does not grow to take them.
    EXPECT_EQ(zpi_set_obj_val(rec, 3, ZSQL_C_SLONG, &v[3], 4), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_set_obj_val(rec, 4, ZSQL_C_SLONG, &v[4], 4), ZSQL_ERROR);
    EXPECT_EQ(obj_code(rec), -70045);
    EXPECT_EQ(zpi_set_obj_val(rec, 0, ZSQL_C_SLONG, &v[0], 4), ZSQL_ERROR);
    ASSERT_EQ(zpi_get_obj_val(rec, 3, ZSQL_C_SLONG, &got, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(got, 13);
    EXPECT_EQ(len, 4);
    /* Replaced, then emptied by length -1. */
    EXPECT_EQ(zpi_set_obj_val(rec, 3, ZSQL_C_SLONG, &v[5], 4), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_get_obj_val(rec, 3, ZSQL_C_SLONG, &got, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(got, 15);
    EXPECT_EQ(zpi_set_obj_val(rec, 3, ZSQL_C_SLONG, nullptr, -1), ZSQL_SUCCESS);
    EXPECT_EQ(rec->vals[2], nullptr);
    // Reading an emptied slot succeeds and reports NULL through the length alone. Without a length
    // pointer there is no way to report it, so the next read fails with -70032.
    EXPECT_EQ(zpi_get_obj_val(rec, 3, ZSQL_C_SLONG, &got, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(zpi_get_obj_val(rec, 3, ZSQL_C_SLONG, &got, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(obj_code(rec), -70032);
    /* Text comes back as it was set; without a buffer only its length. */
    char text[] = "hello";
    char back[8] = {};
    ASSERT_EQ(zpi_set_obj_val(rec, 2, ZSQL_C_NCHAR, text, 5), ZSQL_SUCCESS);
    // The missing buffer gives ZSQL_SUCCESS_WITH_INFO, which lets a caller ask for the length, 5
    // without a terminator, and then allocate.
    EXPECT_EQ(zpi_get_obj_val(rec, 2, ZSQL_C_NCHAR, nullptr, 0, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 5);
    ASSERT_EQ(zpi_get_obj_val(rec, 2, ZSQL_C_NCHAR, back, sizeof back, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(back, "hello");
    EXPECT_EQ(len, 5);
    /* A buffer smaller than the stored value, or one overlapping it. */
    EXPECT_EQ(zpi_get_obj_val(rec, 2, ZSQL_C_NCHAR, back, 3, &len), ZSQL_INVALID_HANDLE);
    // The slot refers to the application's own text, so a buffer starting at text + 1 lies over
    // the bytes to be copied and is refused. A stored value must stay alive and in place while it
    // is set.
    EXPECT_EQ(zpi_get_obj_val(rec, 2, ZSQL_C_NCHAR, text + 1, 5, &len), ZSQL_INVALID_HANDLE);
    /* A fixed-size read copies what was set, no more. */
    int16_t small = 7;
    // With all bits set beforehand, a result of 7 shows that the six bytes above the stored two
    // were written as well. The reported length is the 8 of the type read, not the 2 of the type
    // set.
    int64_t wide = -1;
    ASSERT_EQ(zpi_set_obj_val(rec, 1, ZSQL_C_SSHORT, &small, 2), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_get_obj_val(rec, 1, ZSQL_C_SBIGINT, &wide, 8, &len), ZSQL_SUCCESS);
    EXPECT_EQ(wide, 7);
    EXPECT_EQ(len, 8);

    zpi_obj* arr = bound_obj(desc_of(fixture("desc_array.hex")));
    EXPECT_EQ(zpi_set_obj_val(arr, 1, ZSQL_C_SLONG, &v[1], 4), ZSQL_SUCCESS);
    EXPECT_EQ(arr->nvals, 1u);
    // An array grows by one slot at a time: with one slot set, slot 2 is accepted but slot 3 would
    // leave a gap and gives -70045.
    EXPECT_EQ(zpi_set_obj_val(arr, 3, ZSQL_C_SLONG, &v[3], 4), ZSQL_ERROR);
    EXPECT_EQ(obj_code(arr), -70045);
    EXPECT_EQ(zpi_set_obj_val(arr, 2, ZSQL_C_SLONG, &v[2], 4), ZSQL_SUCCESS);
    EXPECT_EQ(arr->nvals, 2u);
    for (uint32_t i = 3; i <= 7; ++i)
        ASSERT_EQ(zpi_set_obj_val(arr, i, ZSQL_C_SLONG, &v[i], 4), ZSQL_SUCCESS);
    EXPECT_EQ(val_count(arr), 7u);
    // The count is of slots, not of values: this static array has had nothing set and still
    // reports 10, and rec reports 3 with its third slot emptied.
    EXPECT_EQ(val_count(bound_obj(desc_of(d_sarr("S", 10, d_plain(7, 4))))), 10u);
    EXPECT_EQ(val_count(rec), 3u);
    EXPECT_EQ(val_count(bound_obj(desc_of(fixture("desc_coll_nested.hex")))), 0u);
    uint32_t n = 0;
    // An attribute the call does not know gives -70041, while a null output pointer gives -70001.
    EXPECT_EQ(zpi_get_obj_attr(arr, 0, 2, &n, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(obj_code(arr), -70041);
    EXPECT_EQ(zpi_get_obj_attr(arr, 0, 1, nullptr, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(obj_code(arr), -70001);
}

// An index-by collection keeps its values in nodes found by key, not in numbered slots, so it has
// its own set call, and each call refuses the other's types.
TEST_F(ObjValues, IndexByNodes)
{
    zpi_obj* ib = bound_obj(desc_of(fixture("desc_coll_indexby.hex")));
    int32_t v[3] = {1, 2, 3};
    char ab[] = "ab";
    char AB[] = "AB";
    char cd[] = "cd";
    EXPECT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, ab, 2, ZSQL_C_SLONG, &v[0], 4), ZSQL_SUCCESS);
    // "ab" and "AB" name the same node for this key type: the second set replaces the value, the
    // count stays 1, and the node holds the address of v[1], not a copy.
    EXPECT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, AB, 2, ZSQL_C_SLONG, &v[1], 4), ZSQL_SUCCESS);
    EXPECT_EQ(ib->nvals, 1u);
    EXPECT_EQ(ib->nodes.first->val, &v[1]);
    // A NULL element still takes a node, so the count goes from 1 to 2.
    EXPECT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, cd, 2, ZSQL_C_SLONG, nullptr, -1), ZSQL_SUCCESS);
    EXPECT_EQ(val_count(ib), 2u);
    std::string long_key(21, 'k');
    EXPECT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, long_key.data(), 21, ZSQL_C_SLONG, &v[2], 4), ZSQL_ERROR);
    EXPECT_EQ(obj_code(ib), -70002);
    /* The slot calls are for other types. */
    EXPECT_EQ(zpi_set_obj_val(ib, 1, ZSQL_C_SLONG, &v[0], 4), ZSQL_ERROR);
    EXPECT_EQ(obj_code(ib), -70021);
    int32_t got = 0;
    slength len = 0;
    EXPECT_EQ(zpi_get_obj_val(ib, 1, ZSQL_C_SLONG, &got, 4, &len), ZSQL_ERROR);
    zpi_obj* rec = bound_obj(desc_of(fixture("desc_record3.hex")));
    EXPECT_EQ(zpi_set_indtab_node(rec, ZSQL_C_NCHAR, ab, 2, ZSQL_C_SLONG, &v[0], 4), ZSQL_ERROR);
    EXPECT_EQ(obj_code(rec), -70044);

    /* Integer keys: the image carries 32 bits, so wider keys are refused
       rather than merged. */
    zpi_obj* ik = bound_obj(desc_of(d_coll("IK", 3, d_plain(7, 4), d_plain(8, 8))));
    struct Case {
        uint16_t ctype;
        int64_t key;
        zreturn rt;
    };
    // 1 << 32 | 5 has the low 32 bits of 5, so cutting it down would merge it with the first key.
    // INT32_MIN and INT32_MAX are the last keys accepted, and one step beyond either is refused,
    // for the unsigned type too.
    const Case cases[] = {
        {ZSQL_C_SBIGINT, 5, ZSQL_SUCCESS},
        {ZSQL_C_SBIGINT, -5, ZSQL_SUCCESS},
        {ZSQL_C_SBIGINT, INT64_C(1) << 32 | 5, ZSQL_ERROR},
        {ZSQL_C_SBIGINT, INT32_MIN, ZSQL_SUCCESS},
        {ZSQL_C_SBIGINT, int64_t{INT32_MIN} - 1, ZSQL_ERROR},
        {ZSQL_C_UBIGINT, INT32_MAX, ZSQL_SUCCESS},
        {ZSQL_C_UBIGINT, int64_t{INT32_MAX} + 1, ZSQL_ERROR},
        {ZSQL_C_SLONG, 5, ZSQL_SUCCESS},
    };
    for (const Case& c : cases) {
        // An integer key travels in the pointer argument itself, not behind it, so these cases
        // need pointers of 64 bits.
        EXPECT_EQ(zpi_set_indtab_node(ik, c.ctype, reinterpret_cast<void*>(static_cast<intptr_t>(c.key)), 8,
                                      ZSQL_C_SLONG, &v[0], 4),
                  c.rt)
            << c.key;
        if (c.rt == ZSQL_ERROR) {
            EXPECT_EQ(obj_code(ik), -70012);
        }
    }
    /* 5 (twice), -5, INT32_MIN and INT32_MAX. */
    EXPECT_EQ(val_count(ik), 4u);
}

// A collection whose elements are records holds the handles of other objects. A handle pushed out
// of its node is cleared, so the test follows two handles through the one key "k".
TEST_F(ObjValues, ReplacingAnObjectElementClearsTheHandleItHeld)
{
    const Bytes rec = d_rec("R", {d_plain(7, 4)});
    zpi_obj* ib = bound_obj(desc_of(d_coll("IR", 3, rec, d_plain(2, 20))));
    zpi_obj_desc* rd = desc_of(rec);
    // Both objects share one descriptor but have slots of their own, so clearing one must leave
    // the other's value alone.
    zpi_obj* first = bound_obj(rd);
    zpi_obj* second = bound_obj(rd);
    int32_t v[2] = {11, 22};
    ASSERT_EQ(zpi_set_obj_val(first, 1, ZSQL_C_SLONG, &v[0], 4), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(second, 1, ZSQL_C_SLONG, &v[1], 4), ZSQL_SUCCESS);
    char key[] = "k";
    // For a record element the value is the object handle itself and 8 is the size of that
    // pointer.
    ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, key, 1, ZSQL_C_RECORD, first, 8), ZSQL_SUCCESS);
    /* The same handle set again keeps its value. */
    ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, key, 1, ZSQL_C_RECORD, first, 8), ZSQL_SUCCESS);
    int32_t got = 0;
    slength len = 0;
    ASSERT_EQ(zpi_get_obj_val(first, 1, ZSQL_C_SLONG, &got, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(got, 11);

    ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, key, 1, ZSQL_C_RECORD, second, 8), ZSQL_SUCCESS);
    EXPECT_EQ(ib->nvals, 1u);
    EXPECT_EQ(ib->nodes.first->val, second);
    /* The handle given up is empty but keeps its one slot, so it can be
       filled and sent again. */
    EXPECT_EQ(first->val_kind, 0);
    ASSERT_EQ(first->nvals, 1u);
    EXPECT_EQ(first->vals[0], nullptr);
    ASSERT_EQ(zpi_set_obj_val(first, 1, ZSQL_C_SLONG, &v[1], 4), ZSQL_SUCCESS);
    // Neither the clearing of first nor its refilling has touched second, which still reads 22.
    ASSERT_EQ(zpi_get_obj_val(second, 1, ZSQL_C_SLONG, &got, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(got, 22);
    /* A NULL element gives its handle up too; the NULL it leaves holds no
       handle to clear. */
    ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, key, 1, ZSQL_C_RECORD, nullptr, -1), ZSQL_SUCCESS);
    EXPECT_EQ(second->val_kind, 0);
    ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, key, 1, ZSQL_C_RECORD, first, 8), ZSQL_SUCCESS);
    // The node held NULL, so putting first in cleared nothing, and first keeps the value it was
    // refilled with above.
    EXPECT_EQ(first->val_kind, 1);
}

}  // namespace
