/* Keys from stored records and keys against stored records. The reading
   step of a key field: locate it through the host (hooks 10, 11, 12 with
   the position kept from the last walk of the call), expand an out-text
   field through hook 13, decode the value, and let hook 9 complete a LOB
   reference. The record's length is checked against its header and
   trailer before any field or trailer byte is read, and every hook answer
   must lie inside the record or the work area. */
#include "rows/tuple4_key_nrec.h"

#include <cstring>

#include "common/err_catalog.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/rows_local.h"
#include "rows/tuple4_fill.h"
#include "rows/tuple4_key.h"
#include "rows/tuple4_local.h"
#include "rows/tuple4_space.h"
#include "types/dop_rec_fld.h"

namespace {

using ziz_rows::fail;
using ziz_rows::kBadRec;
using ziz_rows::kExtRowFromEnd;
using ziz_rows::kHookErr;
using ziz_rows::kPlainRowFromEnd;

// Every entry opens its record through nrec_open_view into a KeyRec, then places user fields one
// by one into the nodes of a key, and ends with the ROWID in the key's last slot, the table number
// just before it when there is one. One group of entries fills a key from an index's own record,
// another from a table record by way of column references, and the comparing group decodes into
// the key's temporary values and hands both sides to the bound comparator. The KeyRec is the state
// shared within a call: it carries the locating position and two buffers from field to field.
// Errors travel back as negative codes, reported through fail under the name of the function
// concerned.
constexpr char kFillOne[] = "tuple4_key_fill_one_fld_from_nrec";
constexpr char kItemFill[] = "tuple4_keyitem_fill_from_nrec";
constexpr char kFromSec[] = "tuple4_key_from_sec_nrec";
constexpr char kSecFrom[] = "tuple4_key_sec_from_nrec";
constexpr char kCmpRec[] = "tuple4_key_cmp_rec_with_prefix";
constexpr char kCmpRecFast[] = "tuple4_key_cmp_rec_with_prefix_fast";
// A 48-bit row number takes six bytes, so in an inner record it ends exactly where the record
// ends.
constexpr uint32_t kInnerRowFromEnd = 6;

// Tells whether n bytes at p fit wholly inside the block at base. Addresses are compared as
// integers because the two pointers may belong to different objects, and the test subtracts
// instead of adding so that a huge n cannot wrap. With size 100 and p at offset 90, n = 10 passes
// and n = 11 does not.
bool lies_in(const uint8_t* p, uint32_t n, const uint8_t* base, uint32_t size)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a - b <= size && n <= size - (a - b);
}

/* A record being read for a key: its checked length, the position kept
   from the last walk, and the call's work areas. */
struct KeyRec : ziz_rows::nrec_view {
    // Passed to tuple4_locate_fld on each read and updated there, so a KeyRec serves one record
    // and a second record needs a fresh one.
    uint16_t cache[3] = {0xFFFE, NREC_POS_NONE, NREC_POS_NONE};
    uint8_t work[NREC_WORK_LEN];
    // Must stay separate from work: located bytes may lie in work, and expanding them reads from
    // there while writing here.
    uint8_t area[NREC_WORK_LEN];
};

/* Expands out-text bytes into the call's area. */
int32_t expand(void* session, KeyRec& r, const void* cipher, const uint8_t** bytes,
               uint16_t* len, const char* func)
{
    auto fn = ziz_types::hook<dta_hook_outtext_fn>(DTA_HOOK_OUTTEXT);
    if (fn == nullptr)
        return ziz_types::hook_missing(session, func);
    uint16_t n = 0;
    // The source may be the record itself or r.work. The caller's bytes and len are replaced after
    // the checks below, so a failure leaves them pointing at the unexpanded data.
    const int32_t rc = fn(session, r.area, NREC_WORK_LEN, *bytes, *len, &n, cipher);
    if (rc < 0)
        return fail(session, rc, func);
    // The length is the hook's own report; one larger than the area would send the later decoding
    // past its end.
    if (n > NREC_WORK_LEN)
        return fail(session, kHookErr, func);
    *bytes = r.area;
    *len = n;
    return 0;
}

/* Decodes located bytes into node; a LOB value is shown to hook 9 under
   lob_no. */
int32_t decode(void* session, rt_memobj* memobj, const KeyRec& r, const uint8_t* bytes,
               uint16_t len, const ntype* type, dop_data* node, uint16_t lob_no, bool lob_step,
               const char* func)
{
    const int32_t rc = dop_from_rec_fld(session, memobj, bytes, len, node, type);
    if (rc < 0)
        return fail(session, rc, func);
    // Runs after decoding, since the hook works on the data the node now holds; a null value has
    // none to complete. A missing hook is passed over here, unlike the out-text hook. The number
    // shown to the hook depends on the caller: the key position for an index's own record, the
    // table field number for a secondary fill.
    if (lob_step && (type->code == NTYPE_BLOB || type->code == NTYPE_CLOB) &&
        !DOP_FLAG_IS_NULL(node->flag))
        if (auto fn = ziz_types::hook<dta_hook_lob_field_fn>(DTA_HOOK_LOB_FIELD))
            fn(reinterpret_cast<dop_nstr*>(node)->data, lob_no, r.d, r.p);
    return 0;
}

/* The reading step of user field no into node. */
int32_t read_fld(void* session, rt_memobj* memobj, KeyRec& r, uint16_t no, const ntype* type,
                 dop_data* node, uint16_t lob_no, bool expand_lob, const char* func)
{
    /* A key without data has no nodes of its own to fill. */
    if (node == nullptr)
        return fail(session, kHookErr, func);
    const uint8_t* bytes = nullptr;
    uint16_t len = 0;
    int32_t outtext = 0;
    // Yields a pointer, a length and the out-text state without decoding anything; the bytes may
    // lie in the record or in r.work, so they hold until the next field is located.
    int32_t rc = ziz_rows::tuple4_locate_fld(session, r.d, r.p, no, r.work, &bytes, &len,
                                             &outtext, r.cache, func);
    if (rc < 0)
        return rc;
    // A null field has no bytes to expand. With expand_lob off, the stored bytes go to the decoder
    // as they are and the LOB step is skipped too.
    if (expand_lob && outtext == 1 && len != NREC_LEN_NULL) {
        // Indexing flds by no relies on the caller having checked no against the same descriptor
        // with user_type. The caller that takes its types from another descriptor,
        // tuple4_key_from_sec_nrec, passes expand_lob as false and does not get here.
        rc = expand(session, r, r.d->flds[no].cipher, &bytes, &len, func);
        if (rc < 0)
            return rc;
    }
    return decode(session, memobj, r, bytes, len, type, node, lob_no, expand_lob, func);
}

/* The object id of an object table, which no field entry describes: hook
   10 asked for field -14 directly. */
int32_t read_oid(void* session, rt_memobj* memobj, KeyRec& r, dop_data* node, const char* func)
{
    auto fn = ziz_types::hook<dta_hook_fld_fixed_fn>(DTA_HOOK_FLD_FIXED);
    if (fn == nullptr)
        return ziz_types::hook_missing(session, func);
    // Goes in holding the size of the work area and comes back as the length of the object id.
    uint16_t len = NREC_WORK_LEN;
    int32_t state = 0;
    const uint8_t* bytes = fn(session, r.d, r.p, TUPLE4_FLD_OID, r.work, &len, &state, nullptr);
    if (state < 0)
        return fail(session, state, func);
    // A null or empty answer needs no bytes, so its pointer is not looked at. Otherwise the whole
    // range must lie in the record or in the work area, the two places the hook may answer from.
    const bool sound = len == NREC_LEN_NULL || len == 0 ||
        (len <= NREC_WORK_LEN && bytes != nullptr &&
         (lies_in(bytes, len, r.p, r.len) || lies_in(bytes, len, r.work, NREC_WORK_LEN)));
    if (state > 1 || !sound)
        return fail(session, kHookErr, func);
    // With no field entry there is no cipher to pass, hence the null argument.
    if (state == 1 && len != NREC_LEN_NULL) {
        const int32_t rc = expand(session, r, nullptr, &bytes, &len, func);
        if (rc < 0)
            return rc;
    }
    /* The pseudo-field types exist once the host has made them. */
    const ntype* type = tuple4_get_nth_fld_ntype(r.d, TUPLE4_FLD_OID);
    if (type == nullptr)
        return fail(session, kBadRec, func);
    return decode(session, memobj, r, bytes, len, type, node, TUPLE4_FLD_OID, true, func);
}

/* The row number `back` bytes before the record's end, or from the host
   for descriptors whose records do not hold it. */
int32_t row_no(void* session, const KeyRec& r, uint32_t back, uint64_t* out, const char* func)
{
    // The host's answer needs no bytes of the record's trailer, so the length test below does not
    // apply to it.
    if (r.d->rowid_by_host != 0) {
        auto fn = ziz_types::hook<dta_hook_rec_rowno_fn>(DTA_HOOK_REC_ROWNO);
        if (fn == nullptr)
            return ziz_types::hook_missing(session, func);
        *out = fn(r.p);
        return 0;
    }
    // The first test keeps the unsigned subtraction from wrapping, the second keeps the number
    // from being read out of the header. With a length of 40, data starting at 10 and back = 6,
    // offset 34 passes; a record of 12 bytes would give offset 6 and fail.
    if (back > r.len || r.len - back < r.data_start)
        return fail(session, kBadRec, func);
    *out = nrec_get_u48(r.p + r.len - back);
    return 0;
}

// The inner form is tested first, so a descriptor with both marks set uses the inner distance.
uint32_t own_row_back(const nrec_desc* d)
{
    return d->inner_rec != 0 ? kInnerRowFromEnd
                             : (d->ext_rec != 0 ? kExtRowFromEnd : kPlainRowFromEnd);
}

// The host finds the number from the record and descriptor; without the hook the calling fill or
// comparison fails, as there is no other source.
int32_t tabno_of(void* session, const KeyRec& r, int32_t* out, const char* func)
{
    auto fn = ziz_types::hook<dta_hook_rec_tabno_fn>(DTA_HOOK_REC_TABNO);
    if (fn == nullptr)
        return ziz_types::hook_missing(session, func);
    *out = static_cast<int32_t>(fn(r.d, r.p));
    return 0;
}


// Null for a number outside the descriptor, which the callers turn into kBadRec before flds is
// indexed. The object id's pseudo number is not meant to pass here, so sec_users tests for it
// first.
const ntype* user_type(const nrec_desc* d, uint16_t no)
{
    return no < d->n_flds ? &d->flds[no].type : nullptr;
}

/* The user key fields, the table number and the ROWID of a key laid over
   the descriptor, from the index's own record. */
int32_t fill_own(void* session, rt_memobj* memobj, const uint8_t* rec, const nrec_desc* d,
                 tuple4_key_fld* flds)
{
    KeyRec r;
    int32_t rc = ziz_rows::nrec_open_view(rec, d, &r);
    // A record that fails its check is reported under both names, the same pair a failing field
    // read leaves behind.
    if (rc < 0) {
        fail(session, rc, kFillOne);
        return fail(session, rc, kItemFill);
    }
    // Values are written in key order and a failure stops the loop, leaving the earlier nodes
    // already overwritten. The caller must discard or refill the key after an error.
    for (uint16_t i = 0; i < d->n_keys; ++i) {
        const ntype* t = user_type(d, d->keys[i].fld_no);
        rc = t == nullptr ? fail(session, kBadRec, kFillOne)
                          : read_fld(session, memobj, r, d->keys[i].fld_no, t, flds[i].data, i,
                                     true, kFillOne);
        if (rc < 0)
            return fail(session, rc, kItemFill);
    }
    // The slots flds must offer: the user fields, an optional table number and the ROWID. With
    // three key fields and a table number n is 5, so the number goes to slot 3 and the ROWID to
    // slot 4; without it n is 4 and the ROWID takes slot 3.
    const uint16_t n = static_cast<uint16_t>(d->n_keys + 1 + (d->has_tabno_rec == 1 ? 1 : 0));
    if (d->has_tabno_rec == 1) {
        int32_t tabno = 0;
        rc = tabno_of(session, r, &tabno, kItemFill);
        if (rc < 0)
            return rc;
        ziz_types::put_int(flds[d->n_keys].data, tabno);
    }
    uint64_t no = 0;
    rc = row_no(session, r, own_row_back(d), &no, kItemFill);
    if (rc < 0)
        return rc;
    ziz_rows::tuple4_key_set_rowid(flds[n - 1].data, no);
    return 0;
}

/* Key against record, with or without the null and bound rules. */
int32_t cmp_rec(void* session, rt_memobj* memobj, const uint8_t* rec, const nrec_desc* d,
                tuple4_key* key, uint16_t start, int32_t tail_switch, int32_t* result,
                uint16_t* pos, bool rules, const char* func)
{
    *result = TUPLE4_KEY_REC_UNDECIDED;
    *pos = 0;
    KeyRec r;
    int32_t rc = ziz_rows::nrec_open_view(rec, d, &r);
    if (rc < 0) {
        fail(session, rc, kFillOne);
        return fail(session, rc, func);
    }
    // Keeps the indexes into both the key and the descriptor in range when the key has fewer
    // fields than the index.
    const uint16_t n_user = d->n_keys < key->n_flds ? d->n_keys : key->n_flds;
    // Fields before start are taken as equal and are not read, so the caller must have settled
    // them already.
    for (uint16_t i = start; i < n_user; ++i) {
        const tuple4_key_fld& kf = key->key_vals[i];
        // A field without a comparator counts as equal, and its value in the record is not even
        // decoded.
        if (kf.cmp == nullptr)
            continue;
        // The record's value lands in the key's own temporary node. A comparison therefore changes
        // the key, and two of them must not run on the same key at once.
        dop_data* tv = key->tmp_vals[i].data;
        const ntype* t = user_type(d, d->keys[i].fld_no);
        rc = t == nullptr ? fail(session, kBadRec, kFillOne)
                          : read_fld(session, memobj, r, d->keys[i].fld_no, t, tv, i, true,
                                     kFillOne);
        if (rc < 0)
            return fail(session, rc, func);
        const dop_data* kv = kf.data;
        int32_t c = 0;
        if (rules) {
            // Two nulls are equal under the rules; a null on one side goes on to the comparator.
            if (DOP_FLAG_IS_NULL(kv->flag) && DOP_FLAG_IS_NULL(tv->flag))
                continue;
            // A bound mark decides the field without calling the comparator: the lowest bound
            // sorts before whatever the record holds, the highest after it.
            if (kv->flag == DOP_FLAG_MIN)
                c = -1;
            else if (kv->flag == DOP_FLAG_MAX)
                c = 1;
        }
        if (c == 0)
            c = kf.cmp(session, kv, tv, 0);
        // The comparator's value is passed on unchanged, so callers should rely on its sign, and
        // on the return code to know whether a comparison was made at all.
        if (c != 0) {
            *result = c;
            *pos = i;
            return 0;
        }
    }
    // Stops at the user fields: 0 then says that those are equal, while the table number and ROWID
    // have not been looked at.
    if (tail_switch == 1) {
        *pos = d->n_keys;
        *result = 0;
        return 0;
    }
    const uint16_t n = key->n_flds;
    if (d->has_tabno_rec == 1 && key->has_tabno != 0 && d->n_keys < n) {
        int32_t tabno = 0;
        rc = tabno_of(session, r, &tabno, func);
        if (rc < 0)
            return rc;
        ziz_types::put_int(key->tmp_vals[d->n_keys].data, tabno);
    }
    uint64_t no = 0;
    rc = row_no(session, r, own_row_back(d), &no, func);
    if (rc < 0)
        return rc;
    // The temporary values need a ROWID node in the last slot, whatever the count of user fields.
    ziz_rows::tuple4_key_set_rowid(key->tmp_vals[n - 1].data, no);
    *pos = d->n_keys;
    // Compares the table number and the ROWID. With three user fields in a key of five, a start of
    // 0 begins at slot 3 and a start of 4 compares the ROWID alone. The reported position stays at
    // n_keys whichever of them decides.
    for (uint16_t j = start > d->n_keys ? start : d->n_keys; j < n; ++j) {
        const dop_data* kv = key->key_vals[j].data;
        int32_t c = 0;
        if (rules && kv->flag == DOP_FLAG_MIN)
            c = -1;
        else if (rules && kv->flag == DOP_FLAG_MAX)
            c = 1;
        else if (key->key_vals[j].cmp != nullptr)
            c = key->key_vals[j].cmp(session, kv, key->tmp_vals[j].data, 0);
        if (c != 0) {
            *result = c;
            return 0;
        }
    }
    *result = 0;
    return 0;
}

/* Key values 0 .. m - 1 from a table record through the index's column
   references, then the table number. */
int32_t sec_users(void* session, rt_memobj* memobj, KeyRec& r, tuple4_key* key,
                  const sec_index* index)
{
    const uint16_t tail = static_cast<uint16_t>(1 + (key->has_tabno != 0 ? 1 : 0));
    // Yields 0 instead of wrapping when the key is no longer than its tail; a key of five with a
    // table number has m = 3.
    const uint16_t m = key->n_flds > tail ? static_cast<uint16_t>(key->n_flds - tail) : 0;
    uint16_t i = 0;
    for (const sec_col_ref* c = index->cols; c != nullptr && i < m; c = c->next, ++i) {
        dop_data* node = key->key_vals[i].data;
        int32_t rc = 0;
        // The object id has no entry in flds, so it must be picked out before user_type refuses
        // its number.
        if (c->fld_no == TUPLE4_FLD_OID) {
            rc = read_oid(session, memobj, r, node, kSecFrom);
        } else {
            const ntype* t = user_type(r.d, c->fld_no);
            rc = t == nullptr ? fail(session, kBadRec, kSecFrom)
                              : read_fld(session, memobj, r, c->fld_no, t, node, c->fld_no,
                                         true, kSecFrom);
        }
        if (rc < 0)
            return rc;
    }
    // The number comes from the index object, not from the record; the length test keeps the slot
    // index from going below zero.
    if (key->has_tabno != 0 && key->n_flds >= 2)
        ziz_types::put_int(key->key_vals[key->n_flds - 2].data, index->tabno);
    return 0;
}

/* A secondary key from a table record; the ROWID given, or from the
   record (or the host) when none is. */
int32_t sec_fill(void* session, rt_memobj* memobj, tuple4_key* key, const uint8_t* rec,
                 const nrec_desc* desc, const sec_index* index, const uint64_t* given)
{
    KeyRec r;
    int32_t rc = ziz_rows::nrec_open_view(rec, desc, &r);
    if (rc < 0)
        return fail(session, rc, kSecFrom);
    rc = sec_users(session, memobj, r, key, index);
    if (rc < 0)
        return rc;
    // A null pointer means that no row number was given, which leaves 0 usable as a real one.
    uint64_t no = given != nullptr ? *given : 0;
    if (given == nullptr) {
        rc = row_no(session, r, desc->ext_rec != 0 ? kExtRowFromEnd : kPlainRowFromEnd, &no,
                    kSecFrom);
        if (rc < 0)
            return rc;
    }
    ziz_rows::tuple4_key_set_rowid(key->key_vals[key->n_flds - 1].data, no);
    return 0;
}

}  // namespace

extern "C" {

// The key must have been laid out for desc and own its nodes, since the values are decoded into
// them.
int32_t tuple4_key_from_nrec_with_space(void* session, rt_memobj* memobj, const uint8_t* rec,
                                        tuple4_key* key, const nrec_desc* desc)
{
    return fill_own(session, memobj, rec, desc, key->key_vals);
}

// A bare field array carries no count, so the caller must provide a slot with a node for each user
// field, the ROWID and, if the descriptor has it, the table number.
int32_t tuple4_tmp_key_from_nrec(void* session, rt_memobj* memobj, const uint8_t* rec,
                                 const nrec_desc* desc, tuple4_key_fld* flds)
{
    return fill_own(session, memobj, rec, desc, flds);
}

// Returns a new key that the caller frees with the same descriptor, or null when either the space
// or the fill fails; a half-filled key is freed here.
tuple4_key* tuple4_key_from_nrec(void* session, rt_memobj* memobj, const uint8_t* rec,
                                 const nrec_desc* desc)
{
    tuple4_key* key = tuple4_key_space_create_with_flinfo(session, memobj, desc, nullptr, 0);
    if (key == nullptr)
        return nullptr;
    if (fill_own(session, memobj, rec, desc, key->key_vals) < 0) {
        tuple4_key_free(session, memobj, key, desc);
        return nullptr;
    }
    return key;
}

int32_t tuple4_key_from_sec_nrec(void* session, rt_memobj* memobj, tuple4_key* key,
                                 const uint8_t* rec, const nrec_desc* rec_desc,
                                 const nrec_desc* key_desc)
{
    KeyRec r;
    int32_t rc = ziz_rows::nrec_open_view(rec, rec_desc, &r);
    if (rc < 0)
        return fail(session, rc, kFromSec);
    const uint16_t s = rec_desc->n_keys;
    // The wanted fields follow the record's own leading keys: with two of those, key values 0 and
    // 1 come from record fields 2 and 3. The types come from key_desc, and the bound on n_flds
    // keeps the last slot for the ROWID.
    for (uint16_t i = 0; i < key_desc->n_keys && i + 1u < key->n_flds; ++i) {
        const ntype* t = user_type(key_desc, key_desc->keys[i].fld_no);
        rc = t == nullptr ? fail(session, kBadRec, kFromSec)
                          : read_fld(session, memobj, r, static_cast<uint16_t>(s + i), t,
                                     key->key_vals[i].data, i, false, kFromSec);
        if (rc < 0)
            return rc;
    }
    uint64_t no = 0;
    rc = row_no(session, r, kPlainRowFromEnd, &no, kFromSec);
    if (rc < 0)
        return rc;
    ziz_rows::tuple4_key_set_rowid(key->key_vals[key->n_flds - 1].data, no);
    return 0;
}

int32_t tuple4_key_sec_from_nrec(void* session, rt_memobj* memobj, tuple4_key* key,
                                 const uint8_t* rec, const nrec_desc* desc,
                                 const sec_index* index)
{
    return sec_fill(session, memobj, key, rec, desc, index, nullptr);
}

// The row number is handed on by address; the parameter lives until sec_fill returns, which copies
// the value.
int32_t tuple4_key_sec_from_nrec_with_rowid(void* session, rt_memobj* memobj, tuple4_key* key,
                                            const uint8_t* rec, const nrec_desc* desc,
                                            const sec_index* index, uint64_t row_no)
{
    return sec_fill(session, memobj, key, rec, desc, index, &row_no);
}

int32_t tuple4_key_cmp_rec_with_prefix(void* session, rt_memobj* memobj, const uint8_t* rec,
                                       const nrec_desc* desc, tuple4_key* key, uint16_t start,
                                       int32_t tail_switch, int32_t* result, uint16_t* pos)
{
    return cmp_rec(session, memobj, rec, desc, key, start, tail_switch, result, pos, true,
                   kCmpRec);
}

// Skips the null and bound rules, so nulls and bound marks reach the comparators as they are. Keys
// that hold bounds belong with the entry above.
int32_t tuple4_key_cmp_rec_with_prefix_fast(void* session, rt_memobj* memobj,
                                            const uint8_t* rec, const nrec_desc* desc,
                                            tuple4_key* key, uint16_t start,
                                            int32_t tail_switch, int32_t* result,
                                            uint16_t* pos)
{
    return cmp_rec(session, memobj, rec, desc, key, start, tail_switch, result, pos, false,
                   kCmpRecFast);
}

// Compares from the first field through the ROWID and drops the deciding position.
int32_t tuple4_key_cmp_with_rec(void* session, rt_memobj* memobj, const uint8_t* rec,
                                const nrec_desc* desc, tuple4_key* key, int32_t* result)
{
    uint16_t pos = 0;
    return tuple4_key_cmp_rec_with_prefix(session, memobj, rec, desc, key, 0, 0, result, &pos);
}

}  // extern "C"
