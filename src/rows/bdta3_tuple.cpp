/* Batches for a table's fields or a key, and tuples and keys written into
   batch rows through the columns' set operations. A type list longer than
   its local array gives no batch rather than a truncated one. */
#include "rows/bdta3_tuple.h"

#include <cstring>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_pkg.h"
#include "common/err_catalog.h"
#include "rows/rows_local.h"
#include "types/ntype.h"

namespace {

using ziz_rows::fail;

/* Sizes of the creators' local type lists. */
constexpr uint32_t kSmallList = 2048;
// Lists of this size serve creators that append one or two codes after the fields, so such a
// descriptor may carry at most 4094 or 4095 fields.
constexpr uint32_t kMidList = 4096;
constexpr uint32_t kLargeList = 8192;

// Collects column type codes in column order. The count keeps running past the limit while storing
// stops, which is how create() can tell an overlong list from one that just fits.
class TypeList {
public:
    // The limit must not exceed kLargeList, the real size of codes_; nothing checks this, and
    // add() relies on it to stay inside the array.
    explicit TypeList(uint32_t limit) : limit_(limit) {}
    void add(uint16_t code)
    {
        if (n_ < limit_)
            codes_[n_] = code;
        ++n_;
    }
    bdta* create(void* session, rt_memobj* memobj) const
    {
        // A full list still passes: with a limit of 2048, 2048 codes give a batch and 2049 give a
        // null pointer, which callers have to test for.
        if (n_ > limit_)
            return nullptr;
        // The cast loses nothing, since the count is at most 8192 here.
        return bdta3_create(session, memobj, static_cast<uint16_t>(n_), codes_);
    }
    /* The user fields of a descriptor. */
    void add_fields(const nrec_desc* desc)
    {
        for (uint32_t i = 0; i < desc->n_flds; ++i)
            add(desc->flds[i].type.code);
    }

private:
    uint32_t limit_;
    uint32_t n_ = 0;
    // Has the largest size whatever the limit, so each creator puts 16 KB of codes on its stack.
    uint16_t codes_[kLargeList] = {};
};

/* Columns first .. first + count - 1 from nodes 0 .. count - 1. */
int32_t put_nodes(void* session, rt_memobj* memobj, dop_data* const* nodes, int32_t count,
                  bdta* batch, uint32_t row, uint32_t first, const char* name)
{
    // The count is signed because callers pass the node count minus two; zero or a negative count
    // writes nothing and succeeds.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t rc = bdta3_put_fld_data(session, batch, nodes[i], memobj, row,
                                              static_cast<uint16_t>(first + uint32_t(i)));
        // Cells written before the failing one stay in the batch row; callers raise n_rows only
        // after this loop succeeds.
        if (rc < 0)
            return fail(session, rc, name);
    }
    return 0;
}

/* A present ROWID with the parts of the tuple's ROWID node, whatever that
   node's own state. */
int32_t put_rowid(void* session, rt_memobj* memobj, const dop_data* from, bdta* batch,
                  uint32_t row, uint32_t col)
{
    // Works on a local copy, so setting the flag leaves the tuple's own node untouched.
    dop_rowid node{};
    node.flag = DOP_FLAG_VALUE;
    node.val = reinterpret_cast<const dop_rowid*>(from)->val;
    return bdta3_put_fld_data(session, batch, reinterpret_cast<dop_data*>(&node), memobj, row,
                              static_cast<uint16_t>(col));
}

}  // namespace

extern "C" {

bdta* bdta3_create_by_desc(void* session, rt_memobj* memobj, const nrec_desc* desc)
{
    TypeList t(kLargeList);
    t.add_fields(desc);
    // Object tables with the extended format get extra columns behind the fields. With 3 fields,
    // VARBINARY is column 3 and BLOB column 4; when the object id is not stored, BLOB moves up to
    // column 3.
    if (desc->is_objtab == 1 && desc->ext_rec != 0) {
        if (desc->oid_not_stored == 0)
            t.add(NTYPE_VARBINARY);
        t.add(NTYPE_BLOB);
    }
    return t.create(session, memobj);
}

bdta* bdta3_create_by_desc_with_rowid(void* session, rt_memobj* memobj, const nrec_desc* desc,
                                      int32_t with_trxid)
{
    TypeList t(kSmallList);
    t.add_fields(desc);
    // The optional BIGINT comes before the ROWID and shifts it: with 3 fields the ROWID is column
    // 4 with it and column 3 without.
    if (with_trxid != 0)
        t.add(NTYPE_BIGINT);
    t.add(NTYPE_ROWID);
    return t.create(session, memobj);
}

// Gives the column order that bdta3_assign_one_row_by_tuple_ex fills when its first_col is 0:
// fields, transaction id, ROWID.
bdta* bdta3_create_by_desc_with_trxid_rowid(void* session, rt_memobj* memobj,
                                            const nrec_desc* desc)
{
    TypeList t(kMidList);
    t.add_fields(desc);
    t.add(NTYPE_BIGINT);
    t.add(NTYPE_ROWID);
    return t.create(session, memobj);
}

bdta* bdta3_create_by_desc_with_raftid(void* session, rt_memobj* memobj, const nrec_desc* desc)
{
    TypeList t(kMidList);
    t.add_fields(desc);
    t.add(NTYPE_INT);
    return t.create(session, memobj);
}

bdta* bdta3_create_by_desc_key(void* session, rt_memobj* memobj, const nrec_desc* desc)
{
    TypeList t(kSmallList);
    // Columns follow key order, not field order: a key on fields 4 and 1 gives the type of field 4
    // in column 0 and of field 1 in column 1.
    for (uint32_t i = 0; i < desc->n_keys; ++i)
        t.add(desc->flds[desc->keys[i].fld_no].type.code);
    if (desc->has_tabno_rec == 1)
        t.add(NTYPE_INT);
    t.add(NTYPE_ROWID);
    return t.create(session, memobj);
}

int32_t bdta3_assign_one_row_by_tuple(void* session, rt_memobj* memobj, const tuple4* tuple,
                                      bdta* batch, uint32_t row)
{
    // The last two nodes, row version and ROWID, are left out: a tuple of 5 nodes fills columns 0
    // to 2.
    const int32_t rc = put_nodes(session, memobj, tuple->flds, int32_t{tuple->n_flds} - 2, batch,
                                 row, 0, "bdta3_assign_one_row_by_tuple");
    if (rc < 0)
        return rc;
    // Counts calls rather than deriving the total from row, so writing the same row twice raises
    // it twice.
    batch->n_rows++;
    return 0;
}

int32_t bdta3_assign_one_row_by_tuple_with_rowid(void* session, rt_memobj* memobj,
                                                 const tuple4* tuple, bdta* batch, uint32_t row)
{
    constexpr const char* kName = "bdta3_assign_one_row_by_tuple_with_rowid";
    int32_t rc = bdta3_assign_one_row_by_tuple(session, memobj, tuple, batch, row);
    if (rc < 0)
        return fail(session, rc, kName);
    const uint32_t n = tuple->n_flds;
    // Keeps the unsigned n - 1 and n - 2 below from wrapping.
    if (n < 2)
        return fail(session, BDTA_ERR_INTERNAL, kName);
    // The ROWID takes the column right behind the fields, since the version node gets none: with 5
    // nodes, node 4 goes to column 3. This fits a batch created without the transaction id column.
    rc = put_rowid(session, memobj, tuple->flds[n - 1], batch, row, n - 2);
    return rc < 0 ? fail(session, rc, kName) : 0;
}

int32_t bdta3_assign_one_row_by_tuple_with_trxid_rowid(void* session, rt_memobj* memobj,
                                                       const tuple4* tuple, bdta* batch,
                                                       uint32_t row)
{
    // Passes all nodes on as they are, so the ROWID keeps its own NULL state here, unlike in the
    // forms that go through put_rowid.
    const int32_t rc = put_nodes(session, memobj, tuple->flds, tuple->n_flds, batch, row, 0,
                                 "bdta3_assign_one_row_by_tuple_with_trxid_rowid");
    if (rc < 0)
        return rc;
    batch->n_rows++;
    return 0;
}

// Writes fields, transaction id and ROWID from first_col on: with first_col 2 and 5 nodes, fields
// take columns 2 to 4, the id 5 and the ROWID 6. It leaves n_rows unchanged, so counting the row
// is up to the caller.
int32_t bdta3_assign_one_row_by_tuple_ex(void* session, rt_memobj* memobj, const tuple4* tuple,
                                         const nrec_desc* desc, bdta* batch, uint32_t row,
                                         uint16_t first_col)
{
    constexpr const char* kName = "bdta3_assign_one_row_by_tuple_ex";
    const uint32_t n = tuple->n_flds;
    if (n < 2)
        return fail(session, BDTA_ERR_INTERNAL, kName);
    int32_t rc = put_nodes(session, memobj, tuple->flds, int32_t(n) - 2, batch, row, first_col,
                           kName);
    if (rc < 0)
        return rc;
    /* The row-version node: the transaction id is its second word in the
       extended format, its first otherwise. */
    const auto* version = reinterpret_cast<const uint8_t*>(tuple->flds[n - 2]);
    dop_bigint trx{};
    trx.flag = DOP_FLAG_VALUE;
    // The offset is in bytes. Copying the bytes avoids reading the node through a pointer of
    // another type.
    std::memcpy(&trx.val, version + (desc->ext_rec != 0 ? 8 : 0), sizeof trx.val);
    rc = bdta3_put_fld_data(session, batch, reinterpret_cast<dop_data*>(&trx), memobj, row,
                            static_cast<uint16_t>(first_col + n - 2));
    // Skipped when the transaction id failed, so the return below reports the first error.
    if (rc >= 0)
        rc = put_rowid(session, memobj, tuple->flds[n - 1], batch, row, first_col + n - 1);
    return rc < 0 ? fail(session, rc, kName) : 0;
}

int32_t bdta3_assign_one_row_by_tuple_key(void* session, rt_memobj* memobj,
                                          const tuple4_key* key, bdta* batch, uint32_t row)
{
    // Unlike tuples, keys have no trailing nodes held back: every key value is written, value i to
    // column i.
    for (uint32_t i = 0; i < key->n_flds; ++i) {
        const int32_t rc = bdta3_put_fld_data(session, batch, key->key_vals[i].data, memobj,
                                              row, static_cast<uint16_t>(i));
        if (rc < 0)
            return fail(session, rc, "bdta3_assign_one_row_by_tuple_key");
    }
    batch->n_rows++;
    return 0;
}

// Raises n_rows through the function it forwards to, whereas bdta3_fill_from_tuple_ex does not.
int32_t bdta3_fill_from_tuple(void* session, rt_memobj* memobj, const tuple4* tuple,
                              bdta* batch, uint32_t row)
{
    return bdta3_assign_one_row_by_tuple(session, memobj, tuple, batch, row);
}

int32_t bdta3_fill_from_tuple_ex(void* session, rt_memobj* memobj, const tuple4* tuple,
                                 const nrec_desc* desc, bdta* batch, uint32_t row,
                                 uint16_t first_col)
{
    return bdta3_assign_one_row_by_tuple_ex(session, memobj, tuple, desc, batch, row, first_col);
}

}  // extern "C"
