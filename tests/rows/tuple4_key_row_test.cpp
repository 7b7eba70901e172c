/* Keys from tuples, inner tuples, field lists and batch rows; the inner
   tuple of a key and back; secondary keys and their field lists; fitting
   function-based key values; and the index tuple that points into a table
   tuple. Hooks 1 and 22 are answered by a scripted host that counts its
   calls. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "batch/bdta3.h"
#include "fake_dta_records.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_inner.h"
#include "rows/tuple4_key_cmp.h"
#include "rows/tuple4_key_nrec.h"
#include "rows/tuple4_key_row.h"
#include "rows/tuple4_mem.h"
#include "tuple4_key_util.h"
#include "types/dta_hook.h"

namespace {

using ziz_test::CountingObj;
using ziz_test::KeyDesc;
using ziz_test::KeyField;
using ziz_test::KeySession;
using ziz_test::t4_type;

// Reads the node as an INT value without looking at its type. The caller must know from the
// descriptor that the slot holds one.
dop_int* kr_int(dop_data* n) { return reinterpret_cast<dop_int*>(n); }
dop_rowid* kr_rowid(dop_data* n) { return reinterpret_cast<dop_rowid*>(n); }

/* Hook 1 answers the index's table descriptor, hook 22 whether a flag
   word asks for the table number; both count their calls. */
struct KrHost {
    // Static because the hooks are plain function pointers and carry no context of their own.
    // SetUp puts the counters and answers back to zero before each test.
    static inline int calls1 = 0, calls22 = 0;
    static inline const nrec_desc* table = nullptr;
    static inline int32_t answer22 = 0;
    // Ignores which index it is asked about and returns whatever descriptor the test has scripted.
    static const nrec_desc* index_table(const sec_index*)
    {
        ++calls1;
        return table;
    }
    // The comma expression counts the call first and then yields the scripted answer.
    static int32_t tabno_flag(uint32_t) { return ++calls22, answer22; }
};

// Fixture that swaps hooks 1 and 22 for the scripted host around each test. Tests set
// KrHost::table and answer22 themselves when the code under test is expected to ask.
class KeyRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        // The hook table is global to the process, so the old pointers are kept here and put back
        // by TearDown.
        saved1_ = global_dta_hook[1];
        saved22_ = global_dta_hook[22];
        global_dta_hook[1] = reinterpret_cast<void*>(&KrHost::index_table);
        global_dta_hook[22] = reinterpret_cast<void*>(&KrHost::tabno_flag);
        KrHost::calls1 = KrHost::calls22 = 0;
        KrHost::table = nullptr;
        KrHost::answer22 = 0;
    }
    void TearDown() override
    {
        global_dta_hook[1] = saved1_;
        global_dta_hook[22] = saved22_;
    }
    void* s() { return ks_.s(); }

    /* A table tuple of the descriptor: INT field i holds 10 * i, the ROWID
       row number 4242. */
    tuple4* table_tuple(nrec_desc* d)
    {
        // The caller owns the tuple and releases it with tuple4_free.
        tuple4* t = tuple4_space_create(s(), mem_.get(), d);
        EXPECT_NE(t, nullptr);
        for (uint16_t i = 0; i < d->n_flds; ++i)
            if (d->flds[i].type.code == NTYPE_INT)
                ziz_test::key_int(t->flds[i], 10 * i);
        // The ROWID is in the last slot whatever other slots the descriptor adds, so it is found
        // from the tuple's own count and not from d->n_flds.
        auto* r = kr_rowid(t->flds[t->n_flds - 1]);
        r->flag = DOP_FLAG_VALUE;
        r->val = zqrd{3, 5, 4242};
        return t;
    }

    KeySession ks_;
    CountingObj mem_;
    void* saved1_ = nullptr;
    void* saved22_ = nullptr;
};

// Builds a key over a table tuple once with and once without the extra value slot. User key values
// share the tuple's nodes, while the ROWID is a copy.
TEST_F(KeyRow, FromTupleTakesTableNumberAndRowidByPosition)
{
    const ntype i = t4_type(NTYPE_INT);
    for (const bool tail : {false, true}) {
        SCOPED_TRACE(tail ? "64-bit value slot" : "plain");
        // Key fields 3 (descending) and 1 of a table of five INT fields.
        KeyDesc kd({{i, 'D'}, {i, 'A'}}, true, {i, i, i});
        // Key position 0 reads field 3 and position 1 reads field 1, so key order differs from
        // field order and a mix-up of the two would show.
        kd.keys = {{'D', 3}, {'A', 1}};
        // The assignment may have moved the vector's storage, and the descriptor holds a raw
        // pointer, so it is set again.
        kd.get()->keys = kd.keys.data();
        kd.get()->has_tail_val = tail ? 1 : 0;
        nrec_desc* d = kd.base.get();
        tuple4* t = table_tuple(d);
        // Five fields and two further slots make 7; the 64-bit value adds one more.
        ASSERT_EQ(t->n_flds, tail ? 8 : 7);
        tuple4_key* k = tuple4_key_from_tuple(s(), mem_.get(), t, d);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->own_data, 0);
        EXPECT_EQ(k->key_vals[0].data, t->flds[3]);
        EXPECT_EQ(k->key_vals[1].data, t->flds[1]);
        // The table number is node 4 (c - 3, or c - 4 behind the 64-bit value).
        EXPECT_EQ(kr_int(k->key_vals[2].data)->flag, uint32_t(DOP_FLAG_VALUE));
        // 40 is what table_tuple wrote to field 4. With 7 slots the place is 7 - 3 = 4, with 8
        // slots 8 - 4 = 4, so both passes expect the same number.
        EXPECT_EQ(kr_int(k->key_vals[2].data)->val, 40);
        // The ROWID has a node of the key's own with an equal value, unlike the user key values,
        // which are the tuple's nodes.
        EXPECT_NE(k->key_vals[3].data, t->flds[t->n_flds - 1]);
        EXPECT_EQ(kr_rowid(k->key_vals[3].data)->val.rowno, 4242);
        EXPECT_EQ(kr_rowid(k->key_vals[3].data)->val.hpno, 5u);
        // The key follows the tuple's values; the fast form re-points it.
        ziz_test::key_int(t->flds[3], -1);
        EXPECT_EQ(kr_int(k->key_vals[0].data)->val, -1);
        tuple4* t2 = table_tuple(d);
        kr_rowid(t2->flds[t2->n_flds - 1])->val.rowno = 99;
        // Reuses the key made above and takes no memory object. Afterwards nothing in k refers to
        // t any more, and the copied row number is 99 from t2.
        tuple4_key_from_tuple_fast(t2, d, k);
        EXPECT_EQ(k->key_vals[0].data, t2->flds[3]);
        EXPECT_EQ(ziz_test::key_rowno(k), 99);
        // With own_data 0 the key gives back only its own memory. The shared nodes go with their
        // tuples, and the three releases together bring the count to zero.
        tuple4_key_free(s(), mem_.get(), k, d);
        tuple4_free(s(), mem_.get(), t, d);
        tuple4_free(s(), mem_.get(), t2, d);
        EXPECT_EQ(mem_.live(), 0u);
    }
}

// Turns a key into an inner tuple and back. Each step borrows the value nodes of the one before,
// so the releases run in reverse: back, inner, then k.
TEST_F(KeyRow, KeyToInnerTupleAndBack)
{
    const ntype i = t4_type(NTYPE_INT);
    KeyDesc kd({{i, 'A'}, {i, 'D'}}, true);
    nrec_desc* d = kd.get();
    tuple4_key* k = tuple4_key_space_create_with_flinfo(s(), mem_.get(), d, __FILE__, __LINE__);
    ASSERT_NE(k, nullptr);
    ziz_test::key_int(k->key_vals[0].data, 7);
    ziz_test::key_int(k->key_vals[1].data, -3);
    ziz_test::key_int(k->key_vals[2].data, 77);
    // 8589934593 is 2^33 + 1, so a row number cut to 32 bits would come out as 1 and be noticed.
    ziz_rows::tuple4_key_set_rowid(k->key_vals[3].data, 8589934593ull);
    // Count with just the key alive; each release and each refused call below must return to it.
    const size_t before = mem_.live();

    tuple4* inner = tuple4_inner_from_key(s(), k, mem_.get());
    ASSERT_NE(inner, nullptr);
    // The key's four values and the child pointer, which goes between the table number and the
    // ROWID.
    ASSERT_EQ(inner->n_flds, 5);
    EXPECT_EQ(inner->flds[0], k->key_vals[0].data);
    EXPECT_EQ(inner->flds[1], k->key_vals[1].data);
    EXPECT_EQ(inner->flds[2], k->key_vals[2].data);
    EXPECT_TRUE(mem_.owns(inner->flds[3]));  // the child pointer, its own node
    EXPECT_EQ(inner->flds[3]->flag, uint32_t(DOP_FLAG_NULL));
    EXPECT_EQ(inner->flds[4], k->key_vals[3].data);
    EXPECT_EQ(inner->flds2, nullptr);
    // Three allocations, which is why the loop further down refuses memory after 0, 1 and 2 of
    // them.
    EXPECT_EQ(mem_.live(), before + 3);

    // Back: a key over the inner tuple equals the key it came from.
    tuple4_key* back = tuple4_key_from_inner_tuple(s(), mem_.get(), inner, d);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->key_vals[0].data, inner->flds[0]);
    EXPECT_EQ(kr_int(back->key_vals[2].data)->val, 77);
    EXPECT_EQ(ziz_test::key_rowno(back), 8589934593ll);
    EXPECT_EQ(tuple4_key_cmp(s(), k, back), 0);
    // k, inner and back all point at this one node, so changing -3 to -4 changes both keys
    // together.
    ziz_test::key_int(k->key_vals[1].data, -4);  // shared node: still equal
    EXPECT_EQ(tuple4_key_cmp(s(), k, back), 0);
    tuple4_key_free(s(), mem_.get(), back, d);

    // Releases only what the inner tuple added. The key's nodes stay valid, and k is used again in
    // the loop below.
    tuple4_free_inner_from_key(s(), mem_.get(), inner);
    EXPECT_EQ(mem_.live(), before);
    // Out of memory at each step: nothing is left behind.
    for (int64_t n : {0, 1, 2}) {
        mem_.fail_after(n);
        EXPECT_EQ(tuple4_inner_from_key(s(), k, mem_.get()), nullptr);
        EXPECT_EQ(mem_.live(), before);
    }
    // A budget of -1 lifts the limit again.
    mem_.fail_after(-1);
    tuple4_key_free(s(), mem_.get(), k, d);
    EXPECT_EQ(mem_.live(), 0u);
}

/* An object table (extended records): five INT fields, then the OID and
   row-information slots, the row version and the ROWID: c = 9, OID at
   slot 5 = c - 4. */
struct KrObjTable {
    KrObjTable() : base(std::vector<ntype>(5, t4_type(NTYPE_INT)))
    {
        base.d.is_objtab = 1;
        base.d.ext_rec = 1;
        // Filled before its address is taken: the descriptor keeps the raw pointer, so the vector
        // must not be resized afterwards.
        keys = {{'A', 0}};
        base.d.n_keys = 1;
        base.d.keys = keys.data();
    }
    nrec_desc* get() { return base.get(); }
    ziz_test::T4Desc base;
    std::vector<nrec_key> keys;
};

// Compares the copying form with the two pointing forms on the same index, then turns the copied
// key into a field list.
TEST_F(KeyRow, SecondaryKeysFromATableTuple)
{
    KrObjTable table;
    nrec_desc* td = table.get();
    tuple4* t = table_tuple(td);
    ASSERT_EQ(t->n_flds, 9);
    ziz_test::t4_text(mem_, t->flds[5], "oid-bytes");
    // Index on (OID, field 2) with the table number.
    KeyDesc kd({{t4_type(NTYPE_VARBINARY, 16)}, {t4_type(NTYPE_INT)}}, true);
    nrec_desc* id = kd.get();
    // Descriptor and index carry the same number, so the copying and the pointing form must both
    // arrive at 31.
    id->tabno = 31;
    // The references form a linked list, declared back to front so that r1 can point at r2. Read
    // from r1 the order is OID, then field 2.
    sec_col_ref r2{2, nullptr}, r1{TUPLE4_FLD_OID, &r2};
    const sec_index index{31, &r1, 0};

    tuple4_key* own = tuple4_key_space_create_with_flinfo(s(), mem_.get(), id, __FILE__, __LINE__);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(tuple4_key_sec_from_tuple(s(), mem_.get(), t, id, &index, own), 0);
    EXPECT_EQ(ziz_test::t4_get(own->key_vals[0].data), "oid-bytes");
    // A node of the key's own with equal bytes, so this key does not depend on the tuple staying
    // alive.
    EXPECT_NE(own->key_vals[0].data, t->flds[5]);
    EXPECT_EQ(kr_int(own->key_vals[1].data)->val, 20);
    EXPECT_EQ(kr_int(own->key_vals[2].data)->val, 31);
    EXPECT_EQ(ziz_test::key_rowno(own), 4242);

    // The fast forms point; the first calls hook 1 and sets the node.
    tuple4_key* bare = tuple4_key_space_without_data_create(s(), mem_.get(), id);
    ASSERT_NE(bare, nullptr);
    dop_int tabno{};
    // The 5 is the OID's slot, 9 - 4. The key keeps the address of the caller's tabno node, so
    // that variable must live as long as the key is used.
    tuple4_key_sec_from_tuple_fast(t, 5, &index, bare, reinterpret_cast<dop_data*>(&tabno));
    EXPECT_EQ(bare->key_vals[0].data, t->flds[5]);
    EXPECT_EQ(bare->key_vals[1].data, t->flds[2]);
    EXPECT_EQ(bare->key_vals[2].data, reinterpret_cast<dop_data*>(&tabno));
    EXPECT_EQ(tabno.flag, uint32_t(DOP_FLAG_VALUE));
    EXPECT_EQ(tabno.val, 31);
    EXPECT_EQ(KrHost::calls1, 1);
    // Copied and borrowed nodes compare alike, since the comparison looks at the values.
    EXPECT_EQ(tuple4_key_cmp(s(), own, bare), 0);

    dop_int other{DOP_FLAG_VALUE, 5};
    // This form gets the table descriptor in place of a slot number and finds the OID behind the
    // last user field, here slot 5. It leaves the table number node as the caller filled it and
    // does not ask hook 1.
    tuple4_key_sec_from_tuple_fast2(t, td, &index, bare, reinterpret_cast<dop_data*>(&other));
    EXPECT_EQ(bare->key_vals[0].data, t->flds[td->n_flds]);
    EXPECT_EQ(bare->key_vals[2].data, reinterpret_cast<dop_data*>(&other));
    EXPECT_EQ(other.val, 5);  // the caller's value
    EXPECT_EQ(KrHost::calls1, 1);

    // The field list of the secondary key: one copied entry per reference.
    fillinfo* list = tuple4_fillinfo_from_sec_key(s(), mem_.get(), own, &index, td);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->n_flds, 2);
    // The list keeps the OID marker of the reference and not the slot number 5.
    EXPECT_EQ(list->fld_nos[0], TUPLE4_FLD_OID);
    EXPECT_EQ(list->fld_nos[1], 2);
    EXPECT_EQ(ziz_test::t4_get(list->flds[0]), "oid-bytes");
    EXPECT_NE(list->flds[0], own->key_vals[0].data);
    EXPECT_EQ(kr_int(list->flds[1])->val, 20);
    EXPECT_EQ(list->marks, nullptr);
    tuple4_fillinfo_free(s(), mem_.get(), list, td);
    // A copy that fails leaves nothing behind.
    const size_t before = mem_.live();
    // Each budget from 0 to 4 ends in a refusal, so building this list takes at least five
    // allocations.
    for (int64_t n = 0; n < 5; ++n) {
        mem_.fail_after(n);
        EXPECT_EQ(tuple4_fillinfo_from_sec_key(s(), mem_.get(), own, &index, td), nullptr);
        EXPECT_EQ(mem_.live(), before);
    }
    mem_.fail_after(-1);

    // bare still points into t and at the local node, so it is released before the tuple.
    tuple4_key_free(s(), mem_.get(), bare, id);
    tuple4_key_free(s(), mem_.get(), own, id);
    tuple4_free(s(), mem_.get(), t, td);
    EXPECT_EQ(mem_.live(), 0u);
}

// Updates an index key from a list of changed columns. The index covers columns 1 and 4, held in
// key values 0 and 1.
TEST_F(KeyRow, SecondaryKeyFromChangedColumns)
{
    const ntype i = t4_type(NTYPE_INT);
    KeyDesc kd({{i}, {i}});
    nrec_desc* id = kd.get();
    sec_col_ref r2{4, nullptr}, r1{1, &r2};
    const sec_index index{9, &r1, 0};
    tuple4_key* k = tuple4_key_space_create_with_flinfo(s(), mem_.get(), id, __FILE__, __LINE__);
    ASSERT_NE(k, nullptr);
    ziz_test::key_int(k->key_vals[0].data, 100);
    ziz_test::key_int(k->key_vals[1].data, 200);

    // Columns 0 and 3 changed: no index column, only the ROWID moves.
    dop_int v0{DOP_FLAG_VALUE, 1}, v3{DOP_FLAG_VALUE, 3}, v4{DOP_FLAG_VALUE, 44};
    // The list has four entries, but n_flds decides how many are seen. With 2 only columns 0 and 3
    // count; with 4 column 4 appears twice, first with 44 and then with v0's 1.
    uint16_t nos[] = {0, 3, 4, 4};
    dop_data* nodes[] = {reinterpret_cast<dop_data*>(&v0), reinterpret_cast<dop_data*>(&v3),
                         reinterpret_cast<dop_data*>(&v4), reinterpret_cast<dop_data*>(&v0)};
    fillinfo list{};
    list.n_flds = 2;
    list.fld_nos = nos;
    list.flds = nodes;
    // 7 is a value the call would not write, so finding it afterwards shows that changed is left
    // alone when no index column is in the list.
    int32_t changed = 7;
    ASSERT_EQ(tuple4_key_sec_from_fillinfo(s(), mem_.get(), &index, id, k, &list, 55, &changed), 0);
    EXPECT_EQ(changed, 7);
    EXPECT_EQ(kr_int(k->key_vals[0].data)->val, 100);
    EXPECT_EQ(kr_int(k->key_vals[1].data)->val, 200);
    EXPECT_EQ(ziz_test::key_rowno(k), 55);

    // Column 4 (the first match of two) changed.
    list.n_flds = 4;
    changed = 0;
    ASSERT_EQ(tuple4_key_sec_from_fillinfo(s(), mem_.get(), &index, id, k, &list, 56, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(kr_int(k->key_vals[0].data)->val, 100);
    // 44 comes from the third entry. Had the later entry for column 4 won, the value would be 1.
    EXPECT_EQ(kr_int(k->key_vals[1].data)->val, 44);

    // A key value without a node gets one; none to be had is -503.
    dop_data* kept = k->key_vals[1].data;
    // The original node is set aside to make the call allocate one. It lies inside the key's block
    // and has to be back in place before the key is freed.
    k->key_vals[1].data = nullptr;
    mem_.fail_after(0);
    EXPECT_EQ(tuple4_key_sec_from_fillinfo(s(), mem_.get(), &index, id, k, &list, 57, &changed),
              -503);
    EXPECT_STREQ(ks_.stk->entries[ks_.stk->count - 1].func, "tuple4_key_sec_from_fillinfo");
    mem_.fail_after(-1);
    ASSERT_EQ(tuple4_key_sec_from_fillinfo(s(), mem_.get(), &index, id, k, &list, 57, &changed), 0);
    ASSERT_NE(k->key_vals[1].data, nullptr);
    EXPECT_EQ(kr_int(k->key_vals[1].data)->val, 44);
    // The new node is an allocation of its own, so it is released by itself before the kept node
    // returns.
    ziz_rows::tuple4_obj_free(s(), mem_.get(), k->key_vals[1].data);
    k->key_vals[1].data = kept;
    tuple4_key_free(s(), mem_.get(), k, id);
    EXPECT_EQ(mem_.live(), 0u);
}

// Fills a two-row batch with columns in key order (two INT values, the table number, the ROWID)
// and reads row 1 into a key that has its own nodes.
TEST_F(KeyRow, FromBatchRow)
{
    const ntype i = t4_type(NTYPE_INT);
    KeyDesc kd({{i}, {i}}, true);
    nrec_desc* d = kd.get();
    const uint16_t types[] = {NTYPE_INT, NTYPE_INT, NTYPE_INT, NTYPE_ROWID};
    bdta* b = bdta3_create_with_col_data(nullptr, mem_.get(), 4, types, 2);
    ASSERT_NE(b, nullptr);
    b->n_rows = 2;
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint16_t c = 0; c < 3; ++c) {
            // Row 1 holds 100, 101 and 102, so each key value shows both its row and its column.
            static_cast<int32_t*>(b->cols[c].data->values)[r] = int32_t(100 * r + c);
            b->cols[c].data->states[r] = 1;
        }
        zqrd id{0, 0, int64_t(9000 + r)};
        // The ROWID column advances 16 bytes a row, so the 9001 of row 1 begins at byte 16.
        std::memcpy(static_cast<uint8_t*>(b->cols[3].data->values) + 16 * r, &id, sizeof id);
        b->cols[3].data->states[r] = 1;
    }
    b->cols[1].data->states[1] = 0;
    // Cleared together with the state of row 1, so that the column-wide mark agrees with the
    // single null.
    b->cols[1].all_present = 0;
    tuple4_key* k = tuple4_key_space_create_with_flinfo(s(), mem_.get(), d, __FILE__, __LINE__);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(tuple4_key_from_bdta(s(), mem_.get(), k, d, nullptr, b, 1), 0);
    EXPECT_EQ(kr_int(k->key_vals[0].data)->val, 100);
    EXPECT_TRUE(DOP_FLAG_IS_NULL(k->key_vals[1].data->flag));
    EXPECT_EQ(kr_int(k->key_vals[2].data)->val, 102);
    EXPECT_EQ(ziz_test::key_rowno(k), 9001);
    // Outside the batch, or a batch without the key's columns.
    EXPECT_EQ(tuple4_key_from_bdta(s(), mem_.get(), k, d, nullptr, b, 2), -543);
    b->types[3] = NTYPE_VARCHAR;
    EXPECT_EQ(tuple4_key_from_bdta(s(), mem_.get(), k, d, nullptr, b, 0), -543);
    // Undone before the next check, so that each refusal has a single cause.
    b->types[3] = NTYPE_ROWID;
    b->n_cols = 3;
    EXPECT_EQ(tuple4_key_from_bdta(s(), mem_.get(), k, d, nullptr, b, 0), -543);
    // Restored so that the release below sees the four columns the batch was made with.
    b->n_cols = 4;
    // Row number 9001 is still there: the three refused calls did not touch the key.
    EXPECT_EQ(ziz_test::key_rowno(k), 9001);
    tuple4_key_free(s(), mem_.get(), k, d);
    bdta3_free2(nullptr, mem_.get(), b);
    EXPECT_EQ(mem_.live(), 0u);
}

// Two characters fit VARCHAR(3) and stay as they are; six do not, and the error is both returned
// and put on the session's stack.
TEST_F(KeyRow, AdjustFunctionBasedKeyValues)
{
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 3)}, {t4_type(NTYPE_INT)}});
    nrec_desc* d = kd.get();
    tuple4_key* k = tuple4_key_space_create_with_flinfo(s(), mem_.get(), d, __FILE__, __LINE__);
    ASSERT_NE(k, nullptr);
    ziz_test::key_str(mem_, k->key_vals[0].data, "ab");
    ziz_test::key_int(k->key_vals[1].data, 5);
    EXPECT_EQ(tuple4_key_adjust_fbi(s(), mem_.get(), k, d), 0);
    EXPECT_EQ(ziz_test::t4_get(k->key_vals[0].data), "ab");
    ziz_test::key_str(mem_, k->key_vals[0].data, "abcdef");
    const int32_t rc = tuple4_key_adjust_fbi(s(), mem_.get(), k, d);
    EXPECT_LT(rc, 0);
    EXPECT_STREQ(ks_.stk->entries[ks_.stk->count - 1].func, "tuple4_key_adjust_fbi");
    EXPECT_EQ(ks_.stk->entries[ks_.stk->count - 1].code, rc);
    tuple4_key_free(s(), mem_.get(), k, d);
    EXPECT_EQ(mem_.live(), 0u);
}

// Fills a caller-provided index tuple in the order index columns, table key field, optional table
// number, ROWID. The slot count must match what the flags and the host decide.
TEST_F(KeyRow, IndexTuplePointsIntoTheTableTuple)
{
    KrObjTable table;
    nrec_desc* td = table.get();
    tuple4* t = table_tuple(td);
    sec_col_ref r2{TUPLE4_FLD_OID, nullptr}, r1{3, &r2};
    dop_rowid rowid{};
    dop_int tabno{};
    // The caller's last slot is aimed at the local rowid node beforehand; the call writes the
    // ROWID into that node instead of pointing at the tuple's.
    auto run = [&](uint32_t flags, std::vector<dop_data*>& slots) {
        sec_index index{61, &r1, flags};
        slots.back() = reinterpret_cast<dop_data*>(&rowid);
        tuple4 idx{};
        idx.n_flds = uint16_t(slots.size());
        idx.flds = slots.data();
        return tuple4_tuple_sec_from_tuple_fast(t, td, &index, &idx,
                                                reinterpret_cast<dop_data*>(&tabno));
    };
    nrec_desc with_tabno{};
    with_tabno.has_tabno_rec = 1;
    // Whether a table number is stored depends on three answers. 0x04 shares a bit with 0x0C and
    // asks for it directly; 0x01 does not, so hook 22 decides. The table must also have table
    // numbers, or both requests are ignored.
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t hook22;
        const nrec_desc* table;
        bool tabno;
    } cases[] = {
        {"bits 0x0C", 0x04, 0, &with_tabno, true},
        {"hook 22", 0x01, 1, &with_tabno, true},
        {"neither", 0x01, 0, &with_tabno, false},
        {"table without table numbers", 0x0C, 1, td, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KrHost::answer22 = c.hook22;
        KrHost::table = c.table;
        // Cleared for each case, so that a value left by the one before cannot pass the checks.
        tabno = {};
        rowid = {};
        // Two index columns, one table key field and the ROWID make 4 slots; the table number
        // makes 5.
        std::vector<dop_data*> slots(c.tabno ? 5 : 4, nullptr);
        ASSERT_EQ(run(c.flags, slots), 0);
        EXPECT_EQ(slots[0], t->flds[3]);
        EXPECT_EQ(slots[1], t->flds[td->n_flds]);  // the OID slot
        EXPECT_EQ(slots[2], t->flds[0]);           // the table's key field
        if (c.tabno) {
            EXPECT_EQ(slots[3], reinterpret_cast<dop_data*>(&tabno));
            EXPECT_EQ(tabno.flag, 1u);
            EXPECT_EQ(tabno.val, 61);
        } else {
            EXPECT_EQ(tabno.flag, 0u);
        }
        EXPECT_EQ(rowid.flag, 1u);
        EXPECT_EQ(rowid.val.rowno, 4242);
        EXPECT_EQ(rowid.val.epno, 3);
    }
    // One slot short: nothing is written.
    KrHost::answer22 = 1;
    KrHost::table = &with_tabno;
    // Five slots are needed here because a table number is wanted. run itself sets the last slot,
    // so slots[0] and the ROWID flag are what show that the call wrote nothing.
    std::vector<dop_data*> slots(4, nullptr);
    rowid = {};
    EXPECT_EQ(run(0x0C, slots), -543);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(rowid.flag, 0u);
    tuple4_free(s(), mem_.get(), t, td);
    EXPECT_EQ(mem_.live(), 0u);
}

}  // namespace

namespace {

/* Key, its inner tuple, the inner record written from that tuple, and the
   key read back from the record by the host's field hooks: the same key,
   for every row of a small table of values. */
TEST(KeyRowInnerRecord, KeyInnerTupleInnerRecordKey)
{
    ziz_test::DtaVarGuard guard;
    global_dta_var.blank_pad_mode = 0;
    ziz_test::FakeRecordHost host;
    KeySession ks;
    CountingObj mem;
    ziz_test::T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 20)});
    td.fld[0].rec_off = 0;
    nrec_key keys[] = {{'A', 0}, {'D', 1}};
    td.d.inner_rec = 1;
    td.d.n_keys = 2;
    td.d.keys = keys;
    td.d.has_tabno_rec = 1;
    // Node sizes of the INT, the VARCHAR, the table number and the ROWID, 120 bytes in all. It is
    // set by hand because this descriptor is built without KeyDesc.
    td.d.key_node_size = 8 + 80 + 8 + 24;
    nrec_desc* d = td.get();
    // Edge values: an empty string, a text of exactly 20 characters in a VARCHAR(20), the largest
    // INT, trailing blanks, and row numbers above 32 bits up to 2^48 - 1.
    struct Row {
        int32_t a;
        const char* text;
        uint32_t blanks;
        uint64_t row_no;
    } rows[] = {{5, "ab", 0, 7}, {-1, "", 0, 1}, {2147483647, "twenty chars exactly", 0, 8589934593ull},
                {0, "x", 2, 281474976710655ull}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        tuple4_key* k = tuple4_key_space_create_with_flinfo(ks.s(), mem.get(), d, __FILE__, __LINE__);
        ASSERT_NE(k, nullptr);
        ziz_test::key_int(k->key_vals[0].data, r.a);
        ziz_test::key_str(mem, k->key_vals[1].data, r.text, r.blanks);
        ziz_test::key_int(k->key_vals[2].data, 31);
        ziz_rows::tuple4_key_set_rowid(k->key_vals[3].data, r.row_no);
        // The host gets the number the key carries, and the key read back must show it again.
        host.tabno = 31;

        tuple4* inner = tuple4_inner_from_key(ks.s(), k, mem.get());
        ASSERT_NE(inner, nullptr);
        uint8_t rec[128] = {};
        // Success is reported by returning the caller's buffer.
        ASSERT_EQ(tuple4_convert_to_inner_nrec(ks.s(), mem.get(), inner, d, rec), rec);
        tuple4_key* back = tuple4_key_from_nrec(ks.s(), mem.get(), rec, d);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(tuple4_key_cmp(ks.s(), k, back), 0);
        EXPECT_EQ(tuple4_key_full_same(ks.s(), k, back), 1);
        EXPECT_EQ(uint64_t(ziz_test::key_rowno(back)), r.row_no);
        EXPECT_EQ(kr_int(back->key_vals[2].data)->val, 31);
        // For the row with two trailing blanks the text is still "x"; the blanks are not part of
        // it.
        EXPECT_EQ(ziz_test::t4_get(back->key_vals[1].data), r.text);

        tuple4_key_free(ks.s(), mem.get(), back, d);
        // The inner tuple borrows k's nodes, so it goes before k.
        tuple4_free_inner_from_key(ks.s(), mem.get(), inner);
        tuple4_key_free(ks.s(), mem.get(), k, d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

}  // namespace
