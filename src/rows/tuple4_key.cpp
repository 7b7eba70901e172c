/* Index keys: one block per key (header, the key and temporary field
   arrays, the marks, then the nodes), comparators bound once by type and
   direction, the filled creations, the size estimate and the releases.
   Node slots are sized from the descriptor's own field types, so a key
   never depends on the host's precomputed node total being right. */
#include "rows/tuple4_key.h"

#include <cstdarg>
#include <cstring>

#include "base/console.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_local.h"
#include "rows/tuple4_mem.h"
#include "rows/tuple4_print.h"
#include "types/dta_cmp.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "types/nstr_ops.h"

namespace {

using ziz_rows::round8;

// Lays out index keys in one block, binds their fields to comparators, fills in values and
// releases them again. A creation adds up the node bytes, takes the block from alloc_key and then
// walks the same sizes to hand each node to bind, which gets its comparator through
// tuple4_key_cmp_choose. User fields come first, then the table number if there is one, then the
// ROWID, and the fills and releases count on that order. The own_data flag and the marks, set at
// creation, tell later calls which string buffers are the key's to release.
constexpr char kKeyFile[] = "tuple4_key.cpp";
// In a hint's code list this value names no type, and hint_code then keeps the column's own code.
constexpr uint16_t kHintOwnType = NTYPE_UNKNOWN;
constexpr uint32_t kChildPtrLen = 6;


/* A slot holds at least a state word, so every field can be read as one. */
uint64_t slot_len(uint16_t code)
{
    // Sizes below 8 are raised to 8 before rounding, so a 3-byte type gets a slot of 8 and the
    // node after it stays aligned.
    const uint64_t n = ntype_get_dop_length_by_plsql_type(code);
    return round8(n < 8 ? 8 : n);
}

// Clearing bit 0x20 folds 'a' into 'A', while 'L' is matched in upper case only. Other order
// values, 'l' included, read as descending.
bool ascending(uint16_t order) { return (order & ~0x20u) == 'A' || order == 'L'; }

/* Codes whose nodes are prepared as an empty string. */
bool str_node(uint16_t code)
{
    // The first test takes in every code up to NTYPE_VARCHAR, so it depends on the numeric order
    // of the type codes.
    return code <= NTYPE_VARCHAR || code == NTYPE_BLOB || code == NTYPE_BINARY ||
           code == NTYPE_VARBINARY;
}

/* Codes whose user values are copied whole into a key value. */
bool copied_value(uint16_t code)
{
    // These are ranges over the type codes: a new code numbered inside one would be copied whole,
    // by its node length.
    return code == NTYPE_BIT || (code >= NTYPE_TINYINT && code <= NTYPE_DOUBLE) ||
           (code >= NTYPE_DATE && code <= NTYPE_DATETIME) ||
           (code >= NTYPE_INTERVAL_YM && code <= NTYPE_ROWID);
}

/* What a field number outside the descriptor reads as: a type that is
   never a key field. */
constexpr ntype kNotKeyType = {NTYPE_CLOB, 0, 0, 0, nullptr, nullptr, 0};

const ntype& key_type(const nrec_desc* d, uint16_t i)
{
    // The reference points into the descriptor or at the constant above, so it must not outlive
    // the descriptor.
    const uint16_t no = d->keys[i].fld_no;
    return no < d->n_flds ? d->flds[no].type : kNotKeyType;
}

// Goes by the declared length, not by a value: 0 for a type without string payload, 1 up to
// TUPLE4_KEY_SHORT_STR_LEN, 2 above it. The releases meant for long strings look for 2.
uint8_t key_str_mark(const ntype& t)
{
    if (!ziz_types::has_nstr_payload(t.code))
        return 0;
    return t.len <= TUPLE4_KEY_SHORT_STR_LEN ? 1 : 2;
}

// Adds one field for the ROWID and one for a table number: three key fields give 4, or 5 with a
// table number.
uint16_t n_fields(const nrec_desc* d)
{
    return static_cast<uint16_t>(d->n_keys + 1 + (d->has_tabno_rec == 1 ? 1 : 0));
}

// The marks are rounded up so that the nodes behind them start aligned: five marks take 8 bytes.
// The factor 2 covers the key array and the temporary array.
uint64_t head_len(uint16_t n)
{
    return round8(sizeof(tuple4_key)) + 2 * uint64_t(n) * sizeof(tuple4_key_fld) + round8(n);
}

/* One user key field as a creation binds it. */
struct FieldPlan {
    uint16_t slot_code; /* sizes the node */
    uint16_t cmp_code;  /* prepares the node and picks the comparator */
    uint16_t order;
    // Has an effect only on ascending fields whose type has a separate not-null comparator.
    bool not_null;
    // The answer of key_str_mark, or 0 where the creation was asked to leave the marks off.
    uint8_t mark;
};

struct Layout {
    uint16_t n;
    bool tabno;
};

/* Zeroed block with the header, arrays and marks wired; nodes follow at
   head_len(n). */
tuple4_key* alloc_key(void* session, rt_memobj* memobj, uint16_t n, uint64_t node_bytes,
                      const char* file, uint32_t line)
{
    // node_bytes must cover each node the caller will place, because no later step compares a
    // node's position with the end of the block.
    const uint64_t total = head_len(n) + node_bytes;
    auto* block = static_cast<uint8_t*>(ziz_rows::tuple4_obj_alloc(session, memobj, total, file,
                                                                     line));
    if (block == nullptr)
        return nullptr;
    // Zeroing also gives own_data, has_tabno and the marks of the trailing fields their starting
    // 0.
    std::memset(block, 0, total);
    auto* key = reinterpret_cast<tuple4_key*>(block);
    uint8_t* p = block + round8(sizeof(tuple4_key));
    key->key_vals = reinterpret_cast<tuple4_key_fld*>(p);
    p += uint64_t(n) * sizeof(tuple4_key_fld);
    key->tmp_vals = reinterpret_cast<tuple4_key_fld*>(p);
    p += uint64_t(n) * sizeof(tuple4_key_fld);
    key->marks = p;
    key->n_flds = n;
    return key;
}

/* Points a field at its zeroed node (null, no comparator) and binds it. */
void bind(tuple4_key_fld* f, uint8_t* node, uint16_t code, uint16_t order, bool not_null,
          bool real_rowid)
{
    // Both are set before the call because it returns early for a type code it has no entry for;
    // the field then keeps its zeroed node and a null comparator.
    f->data = reinterpret_cast<dop_data*>(node);
    f->cmp = nullptr;
    tuple4_key_data_and_func_asgn_low(code, order, f, node, not_null ? 1 : 0, real_rowid ? 1 : 0);
}

/* A key with its own data from one plan per user key field. */
template <class Plan>
tuple4_key* create_own(void* session, rt_memobj* memobj, const nrec_desc* d, Plan plan,
                       const char* file, uint32_t line)
{
    const uint16_t n = n_fields(d);
    const bool tabno = d->has_tabno_rec == 1;
    uint64_t nodes = 0;
    for (uint16_t i = 0; i < d->n_keys; ++i) {
        // plan runs twice for each field, here to size and below to place, so it must answer the
        // same both times or the nodes would overrun their share.
        const FieldPlan fp = plan(i);
        // The node must fit both the column's type and the type it is compared as. With slots of 8
        // and 24 bytes the field takes 2 * 24 = 48 for its two nodes.
        const uint64_t a = slot_len(fp.slot_code), b = slot_len(fp.cmp_code);
        nodes += 2 * (a > b ? a : b);
    }
    if (tabno)
        nodes += 2 * slot_len(NTYPE_INT);
    nodes += 2 * slot_len(NTYPE_ROWID);
    tuple4_key* key = alloc_key(session, memobj, n, nodes, file, line);
    if (key == nullptr)
        return nullptr;
    uint8_t* node = reinterpret_cast<uint8_t*>(key) + head_len(n);
    for (uint16_t i = 0; i < d->n_keys; ++i) {
        const FieldPlan fp = plan(i);
        const uint64_t a = slot_len(fp.slot_code), b = slot_len(fp.cmp_code);
        const uint64_t len = a > b ? a : b;
        key->marks[i] = fp.mark;
        // Each field's temporary node lies directly before its key node, and the running position
        // must advance by the same len that was summed above.
        bind(&key->tmp_vals[i], node, fp.cmp_code, fp.order, fp.not_null, false);
        node += len;
        bind(&key->key_vals[i], node, fp.cmp_code, fp.order, fp.not_null, false);
        node += len;
    }
    if (tabno) {
        bind(&key->tmp_vals[d->n_keys], node, NTYPE_INT, 'A', false, false);
        node += slot_len(NTYPE_INT);
        bind(&key->key_vals[d->n_keys], node, NTYPE_INT, 'A', false, false);
        node += slot_len(NTYPE_INT);
    }
    // The ROWID takes the last field, where set_rowid expects it, and is the one field here bound
    // with the real ROWID comparator.
    bind(&key->tmp_vals[n - 1], node, NTYPE_ROWID, 'A', false, true);
    node += slot_len(NTYPE_ROWID);
    bind(&key->key_vals[n - 1], node, NTYPE_ROWID, 'A', false, true);
    // From now on the releases and tuple4_key_clear_data treat the key_vals nodes as the key's
    // own.
    key->own_data = 1;
    key->has_tabno = tabno ? 1 : 0;
    return key;
}

FieldPlan own_plan(const nrec_desc* d, uint16_t i, bool not_null, bool marks)
{
    const ntype& t = key_type(d, i);
    return {t.code, t.code, d->keys[i].order, not_null, marks ? key_str_mark(t) : uint8_t(0)};
}

/* Hint code of field i, or the column's own code where the hint names none
   or points outside its codes. */
uint16_t hint_code(const key_type_hint* h, uint16_t i, bool pick, uint16_t own)
{
    // The codes hold n_lead shared entries followed by two equal halves, and pick takes the first
    // half. With 8 codes and 2 leading ones, field 3 reads code 3 when pick is set and code (8 -
    // 2) / 2 + 3 = 6 when it is not; fields 0 and 1 read their own index either way.
    const int32_t c = h->n_types, m = h->n_lead;
    int32_t k = i;
    if (!pick && k >= m)
        k = (c - m) / 2 + k;
    if (k < 0 || k >= c || h->types[k] == kHintOwnType)
        return own;
    return h->types[k];
}

void copy_value(void* session, rt_memobj* memobj, dop_data* dst, const dop_data* src,
                uint16_t code, int32_t* rc)
{
    // A missing value is no error: the node stays as bind left it.
    if (src == nullptr)
        return;
    // The two bounds need no value, so the state alone is copied. The test stands before the type
    // tests and therefore works for each type code.
    if (src->flag == DOP_FLAG_MIN || src->flag == DOP_FLAG_MAX) {
        dst->flag = src->flag;
        return;
    }
    // The one branch that can fail; the others leave *rc as it was. NTYPE_BLOB is kept out
    // although its node is prepared like a string.
    if (str_node(code) && code != NTYPE_BLOB) {
        *rc = nstr_assign(session, memobj, reinterpret_cast<dop_nstr*>(dst),
                          reinterpret_cast<const dop_nstr*>(src));
        return;
    }
    if (!copied_value(code))
        return;
    if (DOP_FLAG_IS_NULL(src->flag)) {
        dst->flag = DOP_FLAG_NULL;
        return;
    }
    /* The state goes with the value: a special null or a no-value state
       stays what it was instead of becoming a value of stale bytes. */
    std::memcpy(dst, src, ntype_get_dop_length_by_plsql_type(code));
}

// Writes the key value side only; the temporary ROWID node keeps the state bind gave it.
void set_rowid(tuple4_key* key, const zqrd& rowid)
{
    auto* r = reinterpret_cast<dop_rowid*>(key->key_vals[key->n_flds - 1].data);
    r->flag = DOP_FLAG_VALUE;
    r->val = rowid;
}

/* Fills the user key values of a fresh key in key order; the key is
   released and null answered when a string copy fails. */
template <class Next>
tuple4_key* fill_created(void* session, rt_memobj* memobj, const nrec_desc* d, tuple4_key* key,
                         uint16_t count, Next next)
{
    if (key == nullptr)
        return nullptr;
    int32_t rc = 0;
    // next is called once per field in rising order, which the variable-argument creations rely
    // on, as each call consumes one argument. The loop ends at the first failed copy or at the
    // smaller of count and n_keys.
    for (uint16_t i = 0; i < count && i < d->n_keys && rc >= 0; ++i)
        copy_value(session, memobj, key->key_vals[i].data, next(i), key_type(d, i).code, &rc);
    if (rc < 0) {
        // Releases the strings copied so far together with the block, so the caller must not touch
        // the key after a null answer.
        tuple4_key_free(session, memobj, key, d);
        return nullptr;
    }
    return key;
}

zqrd rowid_of(uint64_t row_no)
{
    // Whatever the ROWID holds besides rowno is zero.
    zqrd r{};
    r.rowno = static_cast<int64_t>(row_no);
    return r;
}

/* Releases the string buffers of the user key fields that pick chooses. */
template <class Pick>
void release_strings(void* session, rt_memobj* memobj, tuple4_key* key, uint16_t n_user,
                     Pick pick)
{
    for (uint16_t i = 0; i < n_user && i < key->n_flds; ++i) {
        if (!pick(i))
            continue;
        // Temporary nodes lie in the block in both layouts, so their strings are released
        // regardless of own_data. The key_vals strings are released only with own_data at 1, since
        // otherwise the caller supplied those nodes.
        if (key->tmp_vals[i].data != nullptr)
            nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(key->tmp_vals[i].data));
        if (key->own_data == 1 && key->key_vals[i].data != nullptr)
            nstr_clear(session, memobj, reinterpret_cast<dop_nstr*>(key->key_vals[i].data));
    }
}

// Recovers the number of user fields without a descriptor: 5 fields with a table number give 3. A
// count too small for the trailing fields gives 0 instead of wrapping around.
uint16_t user_count(const tuple4_key* key)
{
    const uint16_t tail = static_cast<uint16_t>(1 + (key->has_tabno != 0 ? 1 : 0));
    return key->n_flds > tail ? static_cast<uint16_t>(key->n_flds - tail) : 0;
}

// A field without a node counts as null, which matters for keys whose user values have not been
// attached yet.
bool null_state(const dop_data* v) { return v == nullptr || DOP_FLAG_IS_NULL(v->flag); }

}  // namespace

namespace ziz_rows {

// Gives nstr_cmp the signature a key field holds. It adds no null test, so it is chosen only for
// ascending fields declared not null.
int32_t tuple4_key_nstr_cmp(void* session, const dop_data* a, const dop_data* b, uint16_t flags)
{
    return nstr_cmp(session, reinterpret_cast<const dop_nstr*>(a),
                    reinterpret_cast<const dop_nstr*>(b), flags);
}

int32_t tuple4_key_nstr_cmp_with_blank(void* session, const dop_data* a, const dop_data* b,
                                       uint16_t flags)
{
    return nstr_cmp_with_blank(session, reinterpret_cast<const dop_nstr*>(a),
                               reinterpret_cast<const dop_nstr*>(b), flags);
}

// nbin_cmp takes no flags, so that argument is dropped.
int32_t tuple4_key_nbin_cmp(void* session, const dop_data* a, const dop_data* b, uint16_t)
{
    return nbin_cmp(session, reinterpret_cast<const dop_nstr*>(a),
                    reinterpret_cast<const dop_nstr*>(b));
}

// memcmp orders the bytes as unsigned values from the first one on, and its result is reduced to
// -1, 0 or 1. Both nodes must be present, as no state is looked at.
int32_t tuple4_key_child_ptr_cmp(void*, const dop_data* a, const dop_data* b, uint16_t)
{
    const int r = std::memcmp(a, b, kChildPtrLen);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t tuple4_key_child_ptr_cmp_desc(void* session, const dop_data* a, const dop_data* b,
                                      uint16_t flags)
{
    // Swapping the operands reverses the order and keeps equal pointers at 0.
    return tuple4_key_child_ptr_cmp(session, b, a, flags);
}

// Takes a bare node instead of a key, which must have room for a whole dop_rowid, and marks it as
// holding a value.
void tuple4_key_set_rowid(dop_data* node, uint64_t row_no)
{
    auto* r = reinterpret_cast<dop_rowid*>(node);
    r->flag = DOP_FLAG_VALUE;
    r->val = rowid_of(row_no);
}

tuple4_key_cmp_fun tuple4_key_cmp_choose(uint16_t code, uint16_t order, bool not_null,
                                         bool real_rowid, bool blank_pad, bool* unbound)
{
    const bool asc = ascending(order);
    // A not-null form is used in ascending order only. NTYPE_INT with order 'D' and not_null set
    // therefore still gets dta_cmp_int_desc.
    const bool nn = not_null && asc;
    *unbound = false;
    /* {ascending, ascending not-null, descending} */
    auto pick = [&](tuple4_key_cmp_fun a, tuple4_key_cmp_fun n, tuple4_key_cmp_fun d) {
        return asc ? (nn ? n : a) : d;
    };
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2:
        return pick(dta_cmp_str, tuple4_key_nstr_cmp, dta_cmp_str_desc);
    case NTYPE_VARCHAR:
        // Blank padding changes the comparator of NTYPE_VARCHAR alone; NTYPE_CHAR and
        // NTYPE_VARCHAR2 get the same ones in either mode.
        if (blank_pad)
            return pick(dta_cmp_str_with_blank, tuple4_key_nstr_cmp_with_blank,
                        dta_cmp_str_desc_with_blank);
        return pick(dta_cmp_str, tuple4_key_nstr_cmp, dta_cmp_str_desc);
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return pick(dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc);
    case NTYPE_BIGINT: return pick(dta_cmp_int64, dta_cmp_int64_not_null, dta_cmp_int64_desc);
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        // Where the first two entries are the same function, not_null makes no difference for the
        // type.
        return pick(dta_cmp_dec, dta_cmp_dec, dta_cmp_dec_desc);
    case NTYPE_REAL: return pick(dta_cmp_float, dta_cmp_float, dta_cmp_float_desc);
    case NTYPE_DOUBLE: return pick(dta_cmp_double, dta_cmp_double, dta_cmp_double_desc);
    case NTYPE_DATE: return pick(dta_cmp_date, dta_cmp_date, dta_cmp_date_desc);
    case NTYPE_TIME: return pick(dta_cmp_time, dta_cmp_time, dta_cmp_time_desc);
    case NTYPE_DATETIME: case NTYPE_DATETIME2:
        return pick(dta_cmp_timestamp, dta_cmp_timestamp, dta_cmp_timestamp_desc);
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        return pick(dta_cmp_bin, tuple4_key_nbin_cmp, dta_cmp_bin_desc);
    case NTYPE_INTERVAL_YM: return pick(dta_cmp_ivym, dta_cmp_ivym, dta_cmp_ivym_desc);
    case NTYPE_INTERVAL_DT: return pick(dta_cmp_ivdt, dta_cmp_ivdt, dta_cmp_ivdt_desc);
    case NTYPE_TIME_TZ: return pick(dta_cmp_time_tz, dta_cmp_time_tz, dta_cmp_time_tz_desc);
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        return pick(dta_cmp_datetime_tz, dta_cmp_datetime_tz, dta_cmp_datetime_tz_desc);
    case NTYPE_ROWID:
        // Creations ask for the real form only for the ROWID that closes the key; a user key
        // column of this type gets the other one.
        if (real_rowid)
            return pick(dta_cmp_real_rowid, dta_cmp_real_rowid, dta_cmp_real_rowid_desc);
        return pick(dta_cmp_rowid, dta_cmp_rowid, dta_cmp_rowid_desc);
    /* A child pointer is six raw bytes, not a string node: the string
       comparators would read past it. */
    case NTYPE_BTR_POINTER:
        return pick(tuple4_key_child_ptr_cmp, tuple4_key_child_ptr_cmp,
                    tuple4_key_child_ptr_cmp_desc);
    // Null without *unbound: the callers still bind the field, with no comparator. With *unbound
    // set they leave the field as it was.
    case NTYPE_BLOB: case NTYPE_MVCC: return nullptr;
    default: *unbound = true; return nullptr;
    }
}

}  // namespace ziz_rows

extern "C" {

// The blank padding mode is read while binding, so a later change of it does not reach keys that
// already exist.
void tuple4_key_data_and_func_asgn_low(uint16_t code, uint16_t order, tuple4_key_fld* fld,
                                       void* node, int32_t not_null, int32_t real_rowid)
{
    bool unbound = false;
    const tuple4_key_cmp_fun cmp =
        ziz_rows::tuple4_key_cmp_choose(code, order, not_null != 0, real_rowid != 0,
                                        global_dta_var.blank_pad_mode == 1, &unbound);
    if (unbound)
        return;
    auto* n = static_cast<dop_data*>(node);
    // A string node needs its string members reset along with the state, since later assigns and
    // releases work on them; for other types the null state is enough.
    if (str_node(code))
        ziz_rows::tuple4_str_reset(n, DOP_FLAG_NULL);
    else
        n->flag = DOP_FLAG_NULL;
    fld->data = n;
    fld->cmp = cmp;
}

// Passes 0 for real_rowid, so an NTYPE_ROWID field bound here is compared by dta_cmp_rowid or its
// descending form.
void tuple4_key_data_and_func_asgn(const ntype* type, uint16_t order, tuple4_key_fld* fld,
                                   void* node)
{
    tuple4_key_data_and_func_asgn_low(type->code, order, fld, node, 0, 0);
}

void tuple4_key_data_and_func_asgn_not_null(const ntype* type, uint16_t order,
                                            tuple4_key_fld* fld, void* node)
{
    tuple4_key_data_and_func_asgn_low(type->code, order, fld, node, 1, 0);
}

// For fields that borrow their value: data becomes null, and the caller must point it at a node
// before comparing. If the type has no comparator entry, fld keeps what it held.
void tuple4_key_func_asgn_low(const ntype* type, uint16_t order, tuple4_key_fld* fld,
                              int32_t not_null, int32_t real_rowid)
{
    bool unbound = false;
    const tuple4_key_cmp_fun cmp =
        ziz_rows::tuple4_key_cmp_choose(type->code, order, not_null != 0, real_rowid != 0,
                                        global_dta_var.blank_pad_mode == 1, &unbound);
    if (unbound)
        return;
    fld->data = nullptr;
    fld->cmp = cmp;
}

// The file and line are handed on to the allocation; a null file is replaced by this file's own
// name, while the line is kept as given.
tuple4_key* tuple4_key_space_create_with_flinfo(void* session, rt_memobj* memobj,
                                                const nrec_desc* desc, const char* file,
                                                uint32_t line)
{
    return create_own(
        session, memobj, desc, [&](uint16_t i) { return own_plan(desc, i, false, true); },
        file != nullptr ? file : kKeyFile, line);
}

tuple4_key* tuple4_key_space_create_for_csek2(void* session, rt_memobj* memobj,
                                              const nrec_desc* desc, uint16_t n_lead,
                                              uint8_t set_marks)
{
    // A field gets the not-null form only if the descriptor says so and its index is below n_lead.
    // With n_lead 2 and four key fields that is fields 0 and 1.
    const bool nn = desc->key_not_null != 0;
    return create_own(
        session, memobj, desc,
        [&](uint16_t i) { return own_plan(desc, i, nn && i < n_lead, set_marks != 0); }, kKeyFile,
        __LINE__);
}

tuple4_key* tuple4_key_space_create_for_csek2_ex(void* session, rt_memobj* memobj,
                                                 const nrec_desc* desc,
                                                 const key_type_hint* hint, int32_t pick,
                                                 uint8_t set_marks)
{
    // Without blank padding the hinted codes are not used, and only n_lead is taken from the hint.
    if (global_dta_var.blank_pad_mode != 1)
        return tuple4_key_space_create_for_csek2(session, memobj, desc, hint->n_lead,
                                                 set_marks);
    const bool nn = desc->key_not_null != 0;
    return create_own(
        session, memobj, desc,
        [&](uint16_t i) {
            // The column's own code sizes the slot, while the hinted code prepares the node and
            // picks the comparator; create_own takes the larger slot of the two.
            const ntype& t = key_type(desc, i);
            return FieldPlan{t.code, hint_code(hint, i, pick != 0, t.code), desc->keys[i].order,
                             nn && i < hint->n_lead, key_str_mark(t)};
        },
        kKeyFile, __LINE__);
}

// User key values get a comparator but no node. The caller points each key_vals[i].data at its own
// value and must keep that value alive while the key is in use.
tuple4_key* tuple4_key_space_without_data_create(void* session, rt_memobj* memobj,
                                                 const nrec_desc* desc)
{
    const uint16_t n = n_fields(desc);
    const bool tabno = desc->has_tabno_rec == 1;
    const bool nn = desc->key_not_null != 0;
    uint64_t temps = 0;
    for (uint16_t i = 0; i < desc->n_keys; ++i)
        temps += slot_len(key_type(desc, i).code);
    // The trailing fields have nodes in both arrays, the user fields only in the temporary one,
    // hence temps plus twice the tail.
    const uint64_t tail = (tabno ? slot_len(NTYPE_INT) : 0) + slot_len(NTYPE_ROWID);
    tuple4_key* key = alloc_key(session, memobj, n, temps + 2 * tail, kKeyFile, __LINE__);
    if (key == nullptr)
        return nullptr;
    uint8_t* node = reinterpret_cast<uint8_t*>(key) + head_len(n);
    for (uint16_t i = 0; i < desc->n_keys; ++i) {
        const ntype& t = key_type(desc, i);
        key->marks[i] = key_str_mark(t);
        // The not-null choice covers all user fields here, without the n_lead limit of the other
        // creations.
        bind(&key->tmp_vals[i], node, t.code, desc->keys[i].order, nn, false);
        node += slot_len(t.code);
        tuple4_key_func_asgn_low(&t, desc->keys[i].order, &key->key_vals[i], nn ? 1 : 0, 0);
    }
    uint8_t* rowid_tmp = nullptr;
    uint8_t* tabno_tmp = nullptr;
    if (tabno) {
        tabno_tmp = node;
        node += slot_len(NTYPE_INT);
    }
    rowid_tmp = node;
    node += slot_len(NTYPE_ROWID);
    // Behind the user temporaries lie the temporary table number, the temporary ROWID, the key
    // ROWID and the key table number. The last two stand in the reverse of their field order, so
    // reach nodes through the arrays and not by position.
    bind(&key->tmp_vals[n - 1], rowid_tmp, NTYPE_ROWID, 'A', true, true);
    bind(&key->key_vals[n - 1], node, NTYPE_ROWID, 'A', true, true);
    node += slot_len(NTYPE_ROWID);
    if (tabno) {
        bind(&key->tmp_vals[desc->n_keys], tabno_tmp, NTYPE_INT, 'A', true, false);
        bind(&key->key_vals[desc->n_keys], node, NTYPE_INT, 'A', true, false);
    }
    // Keeps the releases and tuple4_key_clear_data away from the user values, which the caller
    // supplied.
    key->own_data = 0;
    key->has_tabno = tabno ? 1 : 0;
    return key;
}

// Expects one dop_data pointer per key field after line, in key order. A field without a value
// needs a typed null pointer, because a plain 0 would be passed as an int and read back as a
// pointer.
tuple4_key* tuple4_key_create(void* session, rt_memobj* memobj, const nrec_desc* desc,
                              uint64_t row_no, const char* file, uint32_t line, ...)
{
    tuple4_key* key = tuple4_key_space_create_with_flinfo(session, memobj, desc, file, line);
    if (key == nullptr)
        return nullptr;
    set_rowid(key, rowid_of(row_no));
    va_list ap;
    va_start(ap, line);
    key = fill_created(session, memobj, desc, key, desc->n_keys,
                       [&](uint16_t) { return va_arg(ap, dop_data*); });
    va_end(ap);
    return key;
}

// Stores the caller's ROWID whole, where tuple4_key_create builds one from a row number. The value
// arguments follow the same rules.
tuple4_key* tuple4_key_create_with_zqrd(void* session, rt_memobj* memobj,
                                        const nrec_desc* desc, zqrd rowid, ...)
{
    tuple4_key* key = tuple4_key_space_create_with_flinfo(session, memobj, desc, kKeyFile,
                                                          __LINE__);
    if (key == nullptr)
        return nullptr;
    set_rowid(key, rowid);
    va_list ap;
    va_start(ap, rowid);
    key = fill_created(session, memobj, desc, key, desc->n_keys,
                       [&](uint16_t) { return va_arg(ap, dop_data*); });
    va_end(ap);
    return key;
}

tuple4_key* tuple4_key_create2(void* session, rt_memobj* memobj, const nrec_desc* desc,
                               uint64_t row_no, dop_data* const* vals, uint16_t count)
{
    tuple4_key* key = tuple4_key_space_create_with_flinfo(session, memobj, desc, kKeyFile,
                                                          __LINE__);
    if (key == nullptr)
        return nullptr;
    set_rowid(key, rowid_of(row_no));
    // A null vals counts as no values, which leaves only the ROWID set. With count 2 and three key
    // fields the third stays null, and entries beyond n_keys are not read.
    return fill_created(session, memobj, desc, key, vals != nullptr ? count : 0,
                        [&](uint16_t i) { return vals[i]; });
}

uint32_t tuple4_key_space_calc(const nrec_desc* desc, uint8_t* has_long)
{
    const uint16_t n = n_fields(desc);
    // *has_long is set but not cleared here, so the caller must put 0 in it first.
    for (uint16_t i = 0; i < desc->n_keys; ++i)
        if (key_str_mark(key_type(desc, i)) == 2 && has_long != nullptr)
            *has_long = 1;
    // Uses the host's node total, once for each of the two node sets, while the creations add up
    // their own slots. The two sums can differ, so this one must not be used to place nodes.
    return static_cast<uint32_t>(2 * uint64_t(desc->key_node_size) + head_len(n));
}

// The strings are picked by the descriptor's types, so it must describe the key as it was built.
// With a null descriptor nothing is released, the block included.
void tuple4_key_free(void* session, rt_memobj* memobj, tuple4_key* key, const nrec_desc* desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    release_strings(session, memobj, key, desc->n_keys, [&](uint16_t i) {
        return ziz_types::has_nstr_payload(key_type(desc, i).code);
    });
    ziz_rows::tuple4_obj_free(session, memobj, key);
}

// Relies on the marks alone: a key created with its marks left off gets its block released here
// but not its strings, and needs tuple4_key_free with the descriptor.
void tuple4_key_free_no_desc(void* session, rt_memobj* memobj, tuple4_key* key)
{
    if (key == nullptr)
        return;
    release_strings(session, memobj, key, user_count(key),
                    [&](uint16_t i) { return key->marks[i] != 0; });
    ziz_rows::tuple4_obj_free(session, memobj, key);
}

// Releases long strings only and keeps the block, so the key itself still has to be released
// afterwards. Short strings are left alone.
void tuple4_key_free_ex(void* session, rt_memobj* memobj, tuple4_key* key,
                        const nrec_desc* desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    release_strings(session, memobj, key, desc->n_keys,
                    [&](uint16_t i) { return key_str_mark(key_type(desc, i)) == 2; });
}

// Does the same from the marks, where 2 stands for a long string, and likewise keeps the block.
void tuple4_key_free_ex_no_desc(void* session, rt_memobj* memobj, tuple4_key* key)
{
    if (key == nullptr)
        return;
    release_strings(session, memobj, key, user_count(key),
                    [&](uint16_t i) { return key->marks[i] == 2; });
}

// For keys whose key_vals array is an allocation of its own. In the keys created in this file that
// array lies inside the block, so they must not be passed here. The temporary fields are not
// looked at.
void tuple4_key_free_for_stat(void* session, rt_memobj* memobj, tuple4_key* key,
                              const nrec_desc* desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    if (key->key_vals != nullptr) {
        for (uint16_t i = 0; i < desc->n_keys; ++i)
            if (key->key_vals[i].data != nullptr)
                tuple4_fld_data_free(session, memobj, key->key_vals[i].data,
                                     &key_type(desc, i));
        ziz_rows::tuple4_obj_free(session, memobj, key->key_vals);
    }
    ziz_rows::tuple4_obj_free(session, memobj, key);
}

// Clears the user values and keeps nodes, comparators and block. Borrowed key values and the
// trailing table number and ROWID are left as they are.
void tuple4_key_clear_data(void* session, rt_memobj* memobj, tuple4_key* key,
                           const nrec_desc* desc)
{
    if (key == nullptr || desc == nullptr)
        return;
    for (uint16_t i = 0; i < desc->n_keys && i < key->n_flds; ++i) {
        const ntype& t = key_type(desc, i);
        if (key->tmp_vals[i].data != nullptr)
            dop_data_clear(session, memobj, key->tmp_vals[i].data, &t);
        if (key->own_data != 0 && key->key_vals[i].data != nullptr)
            dop_data_clear(session, memobj, key->key_vals[i].data, &t);
    }
}

// Goes through the trailing fields as well, so a key whose ROWID has been set is not null even if
// all its user values are.
int32_t tuple4_key_is_null(const tuple4_key* key)
{
    for (uint16_t i = 0; i < key->n_flds; ++i) {
        const dop_data* v = key->key_vals[i].data;
        if (!null_state(v) && v->flag != DOP_FLAG_SPECIAL_NULL)
            return 0;
    }
    return 1;
}

// One such field is enough, and the trailing ones count too: a key with a table number field
// answers 1 until that field is filled, which the creations here do not do.
int32_t tuple4_key_has_null_or_maxmin(const tuple4_key* key)
{
    for (uint16_t i = 0; i < key->n_flds; ++i) {
        const dop_data* v = key->key_vals[i].data;
        if (null_state(v) || v->flag == DOP_FLAG_SPECIAL_NULL || v->flag == DOP_FLAG_MIN ||
            v->flag == DOP_FLAG_MAX)
            return 1;
    }
    return 0;
}

int32_t tuple4_key_has_nstr_type(const nrec_desc* desc)
{
    for (uint16_t i = 0; i < desc->n_keys; ++i)
        if (ziz_types::has_nstr_payload(key_type(desc, i).code))
            return 1;
    return 0;
}

void tuple4_key_print_simple(tuple4_key* key, const nrec_desc* desc)
{
    // A field without a node is skipped with nothing printed in its place, so the printed values
    // may not line up with the key fields.
    for (uint16_t i = 0; i < desc->n_keys && i < key->n_flds; ++i)
        if (key->key_vals[i].data != nullptr)
            tuple4_dop_data_print(key->key_vals[i].data, key_type(desc, i).code);
    aq_printf_inner("\n");
}

}  // extern "C"
