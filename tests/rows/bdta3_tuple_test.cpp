/* Batches laid out for a table's fields or a key, and tuples and keys
   written into batch rows: which columns the pseudo fields reach, the
   transaction id by record format, the present ROWID whatever the node's
   state, the row count, and failures pushed under the writer's name. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "batch/bdta3.h"
#include "batch/bdta3_pkg.h"
#include "rows/bdta3_tuple.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;

// A null batch gives an empty list instead of a dereference, so a creator that wrongly returns
// null shows up as a list mismatch under the case's name and the loop goes on.
std::vector<uint16_t> tup_types(const bdta* b)
{
    return b == nullptr ? std::vector<uint16_t>{} : std::vector<uint16_t>(b->types, b->types + b->n_cols);
}

/* A descriptor over the given field type codes. */
struct TupDesc {
    // The descriptor d holds raw pointers into these two vectors, so they must not grow after the
    // pointers are taken, and a copied TupDesc would still point at the vectors of its source.
    std::vector<nrec_fld> flds;
    std::vector<nrec_key> keys;
    nrec_desc d{};
    // Just the type code is filled in for each field; the remaining members stay as resize() made
    // them.
    explicit TupDesc(const std::vector<uint16_t>& codes)
    {
        flds.resize(codes.size());
        for (size_t i = 0; i < codes.size(); ++i)
            flds[i].type.code = codes[i];
        d.n_flds = uint16_t(codes.size());
        d.flds = flds.data();
    }
    // Adds one key entry per zero-based field number, in the order given. {2, 0} over (INT,
    // VARCHAR, DOUBLE) therefore makes a key of DOUBLE, then INT.
    void set_keys(const std::vector<uint16_t>& fld_nos)
    {
        for (uint16_t f : fld_nos)
            keys.push_back(nrec_key{'A', f});
        d.n_keys = uint16_t(keys.size());
        // The pointer is taken after the loop because push_back may move the entries while they
        // are being added.
        d.keys = keys.data();
    }
};

TEST(TupBatch, CreatorsLayOutPseudoColumns)
{
    CountingObj mem;
    const uint16_t I = NTYPE_INT, V = NTYPE_VARCHAR, B = NTYPE_BIGINT, R = NTYPE_ROWID;
    TupDesc two({I, V});
    TupDesc none({});
    struct Case {
        const char* what;
        bdta* b;
        std::vector<uint16_t> want;
    };
    // Sets the three object table flags on the shared descriptor and creates a batch at once. The
    // flags stay set after the call, so whatever creator runs next on two.d sees them.
    auto objtab = [&](uint8_t kind, uint8_t ext, uint8_t oid_out) {
        two.d.is_objtab = kind;
        two.d.ext_rec = ext;
        two.d.oid_not_stored = oid_out;
        return bdta3_create_by_desc(nullptr, mem.get(), &two.d);
    };
    // A braced list is evaluated left to right, so each objtab call sets its flags before its own
    // create. The rowid, trxid and raft id creators on two.d then run with the flags of the last
    // call (1, 1, 1), and their expected lists show that they add no object table columns.
    const Case cases[] = {
        {"plain", objtab(0, 1, 0), {I, V}},
        {"object table, plain records", objtab(1, 0, 0), {I, V}},
        {"object table", objtab(1, 1, 0), {I, V, NTYPE_VARBINARY, NTYPE_BLOB}},
        {"object table, row information only", objtab(1, 1, 1), {I, V, NTYPE_BLOB}},
        {"rowid", bdta3_create_by_desc_with_rowid(nullptr, mem.get(), &two.d, 0), {I, V, R}},
        {"rowid and trxid", bdta3_create_by_desc_with_rowid(nullptr, mem.get(), &two.d, 1), {I, V, B, R}},
        {"trxid rowid", bdta3_create_by_desc_with_trxid_rowid(nullptr, mem.get(), &two.d), {I, V, B, R}},
        {"raft id", bdta3_create_by_desc_with_raftid(nullptr, mem.get(), &two.d), {I, V, I}},
        {"no fields, trxid rowid", bdta3_create_by_desc_with_trxid_rowid(nullptr, mem.get(), &none.d), {B, R}},
        {"no fields, raft id", bdta3_create_by_desc_with_raftid(nullptr, mem.get(), &none.d), {I}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tup_types(c.b), c.want) << c.what;
        if (c.b != nullptr) {
            // The creators lay out types alone. A batch that is to be written needs its column
            // data made too, which the fixture below gets from bdta3_create_with_col_data.
            for (uint16_t i = 0; i < c.b->n_cols; ++i)
                EXPECT_EQ(c.b->cols[i].data, nullptr) << "creators make no column data";
            EXPECT_EQ(c.b->n_rows, 0u);
        }
    }

    /* Keys in key order, the table number when records carry it. */
    TupDesc keyed({I, V, NTYPE_DOUBLE});
    // Key order wins over field order here: field 2 comes first, then field 0, with ROWID closing
    // the list.
    keyed.set_keys({2, 0});
    EXPECT_EQ(tup_types(bdta3_create_by_desc_key(nullptr, mem.get(), &keyed.d)),
              (std::vector<uint16_t>{NTYPE_DOUBLE, I, R}));
    // The table number is an INT that goes between the key columns and ROWID, so ROWID stays last.
    keyed.d.has_tabno_rec = 1;
    EXPECT_EQ(tup_types(bdta3_create_by_desc_key(nullptr, mem.get(), &keyed.d)),
              (std::vector<uint16_t>{NTYPE_DOUBLE, I, I, R}));

    /* The local type lists: full is fine, one past gives no batch. */
    TupDesc wide(std::vector<uint16_t>(2047, I));
    // This creator stops at 2048 columns. 2047 fields plus ROWID fill it exactly; asking for the
    // transaction id as well makes 2049 and gives null.
    EXPECT_EQ(bdta3_create_by_desc_with_rowid(nullptr, mem.get(), &wide.d, 0)->n_cols, 2048);
    EXPECT_EQ(bdta3_create_by_desc_with_rowid(nullptr, mem.get(), &wide.d, 1), nullptr);
    TupDesc wider(std::vector<uint16_t>(4095, I));
    // Here the limit is 4096: 4095 fields plus the raft id just fit, while the transaction id and
    // ROWID together would make 4097.
    EXPECT_EQ(bdta3_create_by_desc_with_raftid(nullptr, mem.get(), &wider.d)->n_cols, 4096);
    EXPECT_EQ(bdta3_create_by_desc_with_trxid_rowid(nullptr, mem.get(), &wider.d), nullptr);
    TupDesc widest(std::vector<uint16_t>(8191, I));
    widest.d.is_objtab = 1;
    widest.d.ext_rec = 1;
    widest.d.oid_not_stored = 1;
    // The plain creator goes up to 8192. With the object id not stored, 8191 fields gain one BLOB
    // and fit; once it is stored a VARBINARY joins it, 8193 in all, and no batch comes back.
    EXPECT_EQ(bdta3_create_by_desc(nullptr, mem.get(), &widest.d)->n_cols, 8192);
    widest.d.oid_not_stored = 0;
    EXPECT_EQ(bdta3_create_by_desc(nullptr, mem.get(), &widest.d), nullptr);

    // From here the memory object refuses the next request, and the creator has to answer with
    // null.
    mem.fail_after(0);
    EXPECT_EQ(bdta3_create_by_desc(nullptr, mem.get(), &two.d), nullptr);
}

/* A tuple (INT, VARCHAR, row version, ROWID) with its nodes. */
struct TupTuple {
    dop_int i{DOP_FLAG_VALUE, 42};
    dop_nstr s{};
    // These are raw words and not a flagged node, though the tuple points at them like one. The
    // first two differ so that a test can tell which was taken as the transaction id: 0x1111 for
    // plain records, 0x2222 when ext_rec is set.
    uint64_t version[4] = {0x1111, 0x2222, 0, 0};
    dop_rowid rowid{};
    std::string text;
    dop_data* ptrs[4];
    tuple4 t{};
    // Builds the nodes and points the tuple at them. The pointers lead into this same object, so a
    // TupTuple has to stay where it was made for as long as t is used.
    explicit TupTuple(const std::string& v) : text(v)
    {
        s.flag = DOP_FLAG_VALUE;
        s.len = uint32_t(text.size());
        s.data = reinterpret_cast<uint8_t*>(text.data());
        // A text of up to NSTR_INLINE_LEN bytes goes into the node's own buffer and data points
        // there. A longer one is left in the member text, which keeps the bytes alive.
        if (text.size() <= NSTR_INLINE_LEN) {
            std::memcpy(s.inline_data, text.data(), text.size());
            s.data = s.inline_data;
        }
        // The node is flagged null but carries a real value (7, 0x10203, 99). A writer that
        // trusted the flag would leave the cell absent, and the ROWID checks would catch it.
        rowid.flag = DOP_FLAG_NULL;
        rowid.val = zqrd{7, 0x10203, 99};
        ptrs[0] = reinterpret_cast<dop_data*>(&i);
        ptrs[1] = reinterpret_cast<dop_data*>(&s);
        ptrs[2] = reinterpret_cast<dop_data*>(version);
        ptrs[3] = reinterpret_cast<dop_data*>(&rowid);
        t.n_flds = 4;
        t.flds = ptrs;
    }
};

class TupWrite : public ::testing::Test {
protected:
    // Ties a fresh error stack to the host session that s() hands out, which is how top() can see
    // what the writers push.
    void SetUp() override
    {
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
    }
    // Frees the batches that batch() recorded, then checks that nothing taken from the memory
    // object is left, so string space a writer took has to go with its batch.
    void TearDown() override
    {
        for (bdta* b : made_)
            bdta3_free2(nullptr, mem.get(), b);
        EXPECT_EQ(mem.live(), 0u);
    }
    void* s() { return &host_; }
    // The newest entry sits at count - 1. An empty stack gives null, which the callers assert
    // against before reading.
    const zqerr_stk_entry* top() const
    {
        return stk_->count == 0 ? nullptr : &stk_->entries[stk_->count - 1];
    }
    // Makes a batch with column data and records it for TearDown. Tests must not free the result
    // themselves, or it would be freed twice.
    bdta* batch(const std::vector<uint16_t>& types, uint32_t rows = 2)
    {
        bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), uint16_t(types.size()), types.data(), rows);
        made_.push_back(b);
        // The state bytes are cleared so that a later 1 can come only from the writer under test,
        // and an untouched cell still reads 0.
        for (uint16_t c = 0; c < b->n_cols; ++c)
            std::memset(b->cols[c].data->states, 0, rows);
        return b;
    }
    static int64_t big(const bdta* b, uint16_t c, uint32_t r) { return ziz_test::cell<int64_t>(b, c, r); }
    static zqrd rid(const bdta* b, uint16_t c, uint32_t r)
    {
        return static_cast<const zqrd*>(b->cols[c].data->values)[r];
    }
    static std::string str(const bdta* b, uint16_t c, uint32_t r)
    {
        return ziz_test::text_of(static_cast<const colstr*>(b->cols[c].data->values)[r]);
    }

    CountingObj mem;
    std::vector<bdta*> made_;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
};

TEST_F(TupWrite, UserFieldsThenPseudoColumns)
{
    TupTuple tu("abc");
    /* Plain writer: user fields only, the row counted. */
    bdta* b = batch({NTYPE_INT, NTYPE_VARCHAR});
    // One row is taken as already counted, so writing row 1 has to bring the count to two.
    b->n_rows = 1;
    ASSERT_EQ(bdta3_fill_from_tuple(s(), mem.get(), &tu.t, b, 1), 0);
    EXPECT_EQ(b->n_rows, 2u);
    EXPECT_EQ(ziz_test::cell<int32_t>(b, 0, 1), 42);
    EXPECT_EQ(b->cols[0].data->states[1], 1);
    EXPECT_EQ(str(b, 1, 1), "abc");

    /* With ROWID: present although the tuple's node is null. */
    bdta* r = batch({NTYPE_INT, NTYPE_VARCHAR, NTYPE_ROWID});
    // The tuple has four fields and the batch three columns: the version words are passed over,
    // and the last field lands in column 2.
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_with_rowid(s(), mem.get(), &tu.t, r, 0), 0);
    EXPECT_EQ(r->n_rows, 1u);
    EXPECT_EQ(r->cols[2].data->states[0], 1);
    EXPECT_EQ(rid(r, 2, 0).epno, 7);
    EXPECT_EQ(rid(r, 2, 0).hpno, 0x10203u);
    EXPECT_EQ(rid(r, 2, 0).rowno, 99);

    /* Pseudo fields placed after a first column; the transaction id by
       record format; the row count is the caller's. */
    for (uint8_t ext : {0, 1}) {
        // The descriptor matters here for ext_rec, which decides the version word that becomes the
        // BIGINT. The rest of the setup is the same in both rounds.
        TupDesc desc({NTYPE_INT, NTYPE_VARCHAR});
        desc.d.ext_rec = ext;
        bdta* x = batch({NTYPE_DOUBLE, NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_ROWID});
        // The two closing arguments are both 1: the cells start at column 1 and go into row 1.
        // Column 0 and the row count must come through unchanged.
        ASSERT_EQ(bdta3_fill_from_tuple_ex(s(), mem.get(), &tu.t, &desc.d, x, 1, 1), 0);
        EXPECT_EQ(x->n_rows, 0u);
        EXPECT_EQ(x->cols[0].data->states[1], 0) << "columns before the first stay";
        EXPECT_EQ(ziz_test::cell<int32_t>(x, 1, 1), 42);
        EXPECT_EQ(str(x, 2, 1), "abc");
        EXPECT_EQ(x->cols[3].data->states[1], 1);
        EXPECT_EQ(big(x, 3, 1), ext != 0 ? 0x2222 : 0x1111);
        EXPECT_EQ(x->cols[4].data->states[1], 1);
        EXPECT_EQ(rid(x, 4, 1).rowno, 99);
    }

    /* Only pseudo fields: no cell written, the row still counted. */
    tuple4 bare{};
    bare.n_flds = 2;
    bare.flds = &tu.ptrs[2];
    bdta* e = batch({NTYPE_INT});
    ASSERT_EQ(bdta3_assign_one_row_by_tuple(s(), mem.get(), &bare, e, 0), 0);
    EXPECT_EQ(e->n_rows, 1u);
    EXPECT_EQ(e->cols[0].data->states[0], 0);
}

TEST_F(TupWrite, KeysAndAllFields)
{
    dop_double d{DOP_FLAG_VALUE, 0, 2.5};
    dop_int tab{DOP_FLAG_VALUE, 17};
    dop_rowid rowid{DOP_FLAG_VALUE, 0, zqrd{1, 2, 3}};
    // Key values are node pointers in key order, laid out like the key batch with a table number:
    // key column, table number, ROWID.
    tuple4_key_fld vals[3] = {{reinterpret_cast<dop_data*>(&d), nullptr},
                              {reinterpret_cast<dop_data*>(&tab), nullptr},
                              {reinterpret_cast<dop_data*>(&rowid), nullptr}};
    tuple4_key key{};
    key.n_flds = 3;
    key.key_vals = vals;
    bdta* b = batch({NTYPE_DOUBLE, NTYPE_INT, NTYPE_ROWID});
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_key(s(), mem.get(), &key, b, 0), 0);
    EXPECT_EQ(b->n_rows, 1u);
    EXPECT_EQ(ziz_test::cell<double>(b, 0, 0), 2.5);
    EXPECT_EQ(ziz_test::cell<int32_t>(b, 1, 0), 17);
    EXPECT_EQ(rid(b, 2, 0).rowno, 3);

    /* Every field, pseudo ones included, column by column. */
    dop_bigint trx{DOP_FLAG_VALUE, 0, 555};
    // The transaction id is an ordinary BIGINT node this time. This writer copies fields one for
    // one, so it expects real nodes in the pseudo positions, not raw version words.
    dop_data* ptrs[3] = {reinterpret_cast<dop_data*>(&tab), reinterpret_cast<dop_data*>(&trx),
                         reinterpret_cast<dop_data*>(&rowid)};
    tuple4 t{};
    t.n_flds = 3;
    t.flds = ptrs;
    bdta* all = batch({NTYPE_INT, NTYPE_BIGINT, NTYPE_ROWID});
    ASSERT_EQ(bdta3_assign_one_row_by_tuple_with_trxid_rowid(s(), mem.get(), &t, all, 0), 0);
    EXPECT_EQ(all->n_rows, 1u);
    EXPECT_EQ(big(all, 1, 0), 555);
    EXPECT_EQ(rid(all, 2, 0).epno, 1);
}

TEST_F(TupWrite, FailedSetIsPushedAndTheRowNotCounted)
{
    /* One-row string columns have 48 bytes of space: a longer text needs
       the memory object, which refuses. */
    const std::string long_text(200, 'x');
    struct Case {
        const char* name;
        int which;
    };
    const Case cases[] = {
        {"bdta3_assign_one_row_by_tuple", 0},
        {"bdta3_assign_one_row_by_tuple_with_rowid", 1},
        {"bdta3_assign_one_row_by_tuple_with_trxid_rowid", 2},
        {"bdta3_assign_one_row_by_tuple_ex", 3},
    };
    for (const Case& c : cases) {
        TupTuple tu(long_text);
        TupDesc desc({NTYPE_INT, NTYPE_VARCHAR});
        // Four columns are enough for the widest of the four writers, so the same batch shape
        // serves them all. One row keeps the string space small.
        bdta* b = batch({NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_ROWID}, 1);
        // Refusal starts after the batch is made, since its creation needs memory as well, and is
        // lifted below before the next round makes its own batch.
        mem.fail_after(0);
        int32_t rc = 0;
        switch (c.which) {
        case 0: rc = bdta3_assign_one_row_by_tuple(s(), mem.get(), &tu.t, b, 0); break;
        case 1: rc = bdta3_assign_one_row_by_tuple_with_rowid(s(), mem.get(), &tu.t, b, 0); break;
        case 2: rc = bdta3_assign_one_row_by_tuple_with_trxid_rowid(s(), mem.get(), &tu.t, b, 0); break;
        default: rc = bdta3_assign_one_row_by_tuple_ex(s(), mem.get(), &tu.t, &desc.d, b, 0, 0); break;
        }
        mem.fail_after(-1);
        EXPECT_EQ(rc, -503) << c.name;
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top()->code, -503);
        // The stack is not reset between rounds, so finding this round's name on top proves that
        // the writer pushed an entry of its own.
        EXPECT_STREQ(top()->func, c.name);
        EXPECT_EQ(b->n_rows, 0u) << c.name;
        EXPECT_EQ(ziz_test::cell<int32_t>(b, 0, 0), 42) << "cells before the failure stay";
    }

    // One field is fewer than the two pseudo fields the writer expects at the end. The count is
    // refused with BDTA_ERR_INTERNAL instead of being taken below zero.
    tuple4 one{};
    one.n_flds = 1;
    TupTuple tu("a");
    one.flds = tu.ptrs;
    TupDesc desc({NTYPE_INT});
    bdta* b = batch({NTYPE_INT, NTYPE_BIGINT, NTYPE_ROWID});
    EXPECT_EQ(bdta3_assign_one_row_by_tuple_ex(s(), mem.get(), &one, &desc.d, b, 0, 0),
              BDTA_ERR_INTERNAL);
}

}  // namespace
