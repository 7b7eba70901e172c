/* Writing stored records from tuples: base positions with control bits,
   later-added positions with headers, default elision on extended
   records, the trailer from the pseudo slots. The frame is the one every
   record writer builds (nrec_frame.h) and the cipher the one they share. */
#include "rows/tuple4_nrec.h"

#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "rows/bdta3_nrec_fld.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "rows/rows_local.h"
#include "rows/tuple4_cyt.h"
#include "rows/tuple4_mem.h"
#include "rows/tuple4_space.h"
#include "types/dop_rec_fld.h"

namespace {

using ziz_rows::kNoMemory;
using ziz_rows::kTooLong;

// Builds a stored record from a tuple's nodes and predicts its size. The cursor *pos runs through
// the control bytes, base positions, later-added positions and trailer, and the length goes in
// last because it is known only then. Writing goes through write_pos and put_field to encode,
// which yields the bytes that put_field frames. The size functions share pick_node and encode but
// leave the cipher off and compute the cipher text's length instead. The encoding buffers are per
// thread and reused, so their bytes must be consumed before the next field is encoded.
constexpr char kTupleNrecFile[] = "tuple4_nrec.cpp";
// Returned when a pseudo slot of an object table holds fewer bytes than the trailer has to read
// from it.
constexpr int32_t kBadValue = -6119;
/* Encodings from this length on are enciphered in a block of their own. */
constexpr uint32_t kStackCipherMax = 32700;
/* Room for the longest encoding a field can have, LOB heads included. */
constexpr uint32_t kWorkLen = NREC_MAX_LEN + 64;

// Failures of a single field are pushed under this name from both the tuple path and the
// field-list path.
const char* const kFieldFunc = "tuple4_write_data_to_nrec_low";

// A missing node counts as NULL just like a flagged one, so callers can test a slot before they
// look inside it.
bool is_null_node(const dop_data* n) { return n == nullptr || DOP_FLAG_IS_NULL(n->flag); }

/* The node written for field f, whether it is a manual value and its
   out-text state. */
struct Pick {
    const dop_data* node;
    // A manual value is stored as it stands; the column's own cipher is not applied to it.
    bool manual;
    // 0 or 1; put_field hands it on unchanged as the control state or into the later-added header.
    uint32_t outtext;
};

// Chooses by precedence: a manual value first, then the second array's node, then the plain node.
Pick pick_node(const tuple4* t, const nrec_desc* d, uint16_t f)
{
    Pick p{t->flds[f], false, 0};
    if (tuple4_cyt_manual_check(nullptr, t, f) != 0) {
        p.node = static_cast<dop_data* const*>(t->cyt_flds)[f];
        p.manual = true;
    } else if (t->flds2 != nullptr) {
        p.node = t->flds2[f];
    }
    // Out-text is recognised by pointer, not by content: a slot of flds2 that holds no stored form
    // points at the same node as flds. Code that fills or releases flds2 has to keep that
    // equality.
    if (t->flds2 != nullptr && d->flds[f].outtext_ok != 0 && t->flds2[f] != t->flds[f])
        p.outtext = 1;
    return p;
}

/* Longest value a string-like node may hand the codec. */
bool too_long_for_record(const dop_data* n, uint32_t code)
{
    // Types that are not string-like pass unchecked, since their nodes have no dop_nstr length to
    // read.
    return tuple4_type_is_str(code) != 0 &&
           reinterpret_cast<const dop_nstr*>(n)->len > NREC_PREFIX_MAX_LEN;
}

/* The value's stored bytes before any prefix or header: into work, or
   the cipher text into cipher. *out points at whichever holds them. */
int32_t encode(void* session, rt_memobj* memobj, const nrec_fld* f, const Pick& pk,
               bool cipher_on, uint8_t* work, uint8_t* cipher, const uint8_t** out,
               uint32_t* out_len)
{
    uint16_t n = 0;
    int32_t rc = 0;
    if (pk.manual) {
        // Lengths are tested before the conversion because work has a fixed size and the
        // conversion reports its length in 16 bits.
        if (tuple4_get_cyt_manual_len(pk.node) > NREC_PREFIX_MAX_LEN)
            return kTooLong;
        rc = tuple4_set_cyt_manual_data_to_rec(session, work, pk.node, &n);
    } else {
        const ntype* t = &f->type;
        // An out-text node is exempt here because it is measured as VARBINARY in its own branch,
        // whatever the column's type.
        if (pk.outtext == 0 && too_long_for_record(pk.node, t->code))
            return kTooLong;
        if (pk.outtext != 0) {
            /* The stored (compressed) form, as a binary value. */
            ntype vb{};
            // The compressed bytes must not be converted by the column's declared type or cut to
            // its declared length, so a binary type of the greatest length stands in for it.
            vb.code = NTYPE_VARBINARY;
            vb.len = NREC_PREFIX_MAX_LEN;
            if (too_long_for_record(pk.node, NTYPE_VARBINARY))
                return kTooLong;
            rc = dop_to_rec_fld_inner(session, work, pk.node, &vb, &n, 0);
        } else {
            rc = dop_to_rec_fld_inner(session, work, pk.node, t, &n, 0);
            if (rc >= 0 && t->code == NTYPE_VARCHAR)
                n = static_cast<uint16_t>(ziz_rows::nrec_bfile_len(t, work, n));
        }
    }
    if (rc < 0)
        return rc;
    *out = work;
    *out_len = n;
    // With the cipher off the plain bytes stay in work, and neither cipher nor memobj is touched.
    // That is why the size and default checks may pass null for both.
    if (!cipher_on || f->encrypted == 0 || pk.manual)
        return 0;
    // An encoding of 32699 bytes is enciphered straight into cipher; one of 32700 goes through an
    // allocated block with NREC_CIPHER_GROWTH bytes to spare.
    if (n < kStackCipherMax) {
        const int32_t c = ziz_rows::nrec_encipher(session, f, work, n, cipher);
        if (c < 0)
            return c;
        *out = cipher;
        *out_len = static_cast<uint32_t>(c);
        return 0;
    }
    /* Long values: a block of their own, copied back into work. */
    auto* block = static_cast<uint8_t*>(ziz_rows::tuple4_obj_alloc(
        session, memobj, uint64_t{n} + NREC_CIPHER_GROWTH, kTupleNrecFile, __LINE__));
    if (block == nullptr)
        return kNoMemory;
    const int32_t c = ziz_rows::nrec_encipher(session, f, work, n, block);
    // The result must be copied out before the block is freed, as *out has to stay readable after
    // the return. A result larger than kWorkLen is not copied and is reported below, once the
    // block has been released.
    if (c >= 0 && static_cast<uint32_t>(c) <= kWorkLen)
        std::memcpy(cipher, block, static_cast<uint32_t>(c));
    ziz_rows::tuple4_obj_free(session, memobj, block);
    if (c < 0)
        return c;
    if (static_cast<uint32_t>(c) > kWorkLen)
        return kTooLong;
    *out = cipher;
    *out_len = static_cast<uint32_t>(c);
    return 0;
}

/* One field at p with room bytes before the record limit; app selects
   the later-added form. *written the bytes, *state the control bits. */
int32_t put_field(void* session, rt_memobj* memobj, const nrec_fld* f, const Pick& pk, bool app,
                  uint8_t* p, uint32_t room, uint32_t* written, uint32_t* state)
{
    *written = 0;
    // Base fields of varying types carry a length prefix, while fixed ones are bare bytes whose
    // width the reader gets from the description.
    const bool varying = nrec_type_is_fixed(f->type.code) == 0;
    if (is_null_node(pk.node)) {
        *state = NREC_CTL_NULL;
        // A later-added NULL is marked by a byte in the data itself, because write_pos sets no
        // control bits for such positions.
        if (app) {
            if (room < 1)
                return kTooLong;
            p[0] = NREC_APP_NULL;
            *written = 1;
            return 0;
        }
        // The control bits alone tell of a varying NULL, so it takes no data bytes.
        if (varying)
            return 0;
        // A fixed NULL keeps its full width: a column stored in 4 bytes still moves the cursor by
        // 4. tuple4_get_data_size_for_nrec counts it the same way.
        const int32_t w = nrec_fld_stored_width(f);
        if (w < 0)
            return w;
        if (static_cast<uint32_t>(w) > room)
            return kTooLong;
        /* Unused, but never stale bytes of an earlier record. */
        std::memset(p, 0, static_cast<uint32_t>(w));
        *written = static_cast<uint32_t>(w);
        return 0;
    }
    // Kept out of the stack frame because of their size, one pair per thread. The pointer encode
    // returns leads into them and holds until the next put_field on the same thread.
    static thread_local uint8_t work[kWorkLen];
    static thread_local uint8_t cipher[kWorkLen];
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    const int32_t rc = encode(session, memobj, f, pk, true, work, cipher, &bytes, &n);
    if (rc < 0)
        return rc;
    *state = pk.outtext;
    uint32_t head = 0;
    if (app) {
        // Header and data are checked together before either is written, so a field that does not
        // fit leaves the bytes at p untouched.
        if (n > NREC_APP_MAX_LEN || nrec_app_hdr_len(n) + n > room)
            return kTooLong;
        head = static_cast<uint32_t>(nrec_put_app_hdr(p, n, pk.outtext));
    } else if (varying) {
        if (n > NREC_PREFIX_MAX_LEN || nrec_prefix_len(n) + n > room)
            return kTooLong;
        head = nrec_put_prefix(p, n);
    } else if (n > room) {
        return kTooLong;
    }
    // An empty value has no bytes to copy and consists of its prefix or header alone.
    if (n > 0)
        std::memmove(p + head, bytes, n);
    *written = head + n;
    return 0;
}

// Bytes left up to the format's own limit, NREC_MAX_LEN; the table's max_rec_len is tested
// separately by over_limit. At or past the limit the result is 0, since the unsigned subtraction
// would otherwise wrap to a huge room.
uint32_t room_of(const nrec_desc* d, const uint8_t* rec, const uint8_t* p)
{
    const uint32_t limit = NREC_MAX_LEN;
    (void)d;
    const auto used = static_cast<uint32_t>(p - rec);
    return used < limit ? limit - used : 0;
}

int32_t write_pos(void* session, rt_memobj* memobj, const tuple4* t, const nrec_desc* d,
                  uint8_t* rec, uint8_t** pos, uint16_t rec_pos, bool app)
{
    // Record order and field order can differ: pos_fld maps a record position to its field number,
    // and a null map means the two are equal.
    const uint16_t f = d->pos_fld != nullptr ? d->pos_fld[rec_pos] : rec_pos;
    const Pick pk = pick_node(t, d, f);
    uint32_t written = 0, state = 0;
    const int32_t rc = put_field(session, memobj, &d->flds[f], pk, app, *pos,
                                 room_of(d, rec, *pos), &written, &state);
    // On failure neither the cursor nor the control bits have moved for this position.
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, kFieldFunc);
        return rc;
    }
    // Later-added positions have no control bits; their state travels in the header put_field
    // wrote.
    if (!app)
        nrec_set_ctl(rec, rec_pos, state);
    *pos += written;
    return 0;
}

/* The trailer at p; its length, or a negative code. */
int32_t put_trailer(void* session, const tuple4* t, const nrec_desc* d, uint8_t* p,
                    uint32_t room)
{
    // The pseudo slots are found from the tuple's end: ROWID last, the version words before it,
    // and the tail value third from the end when the table has one.
    const uint16_t n = t->n_flds;
    const auto* mv = reinterpret_cast<const tuple4_mvcc*>(t->flds[n - 2]);
    const auto* rid = reinterpret_cast<const dop_rowid*>(t->flds[n - 1]);
    const auto row_no = static_cast<uint64_t>(rid->val.rowno);
    uint8_t tail[64];
    uint32_t k = 0;
    uint32_t head = 0;
    if (d->ext_rec == 0) {
        // Optional parts go in front, so the ROWID starts 12 bytes before the record's end whether
        // or not they are present: 6 bytes of row number, then 6 of word1.
        if (d->has_tail_val != 0) {
            const auto* tv = reinterpret_cast<const dop_bigint*>(t->flds[n - 3]);
            zq_put_le64(tail + k, static_cast<uint64_t>(tv->val));
            k += 8;
        }
        if (d->null_vblock != 0) {
            nrec_put_empty_vblock(tail + k);
            k += NREC_VBLOCK_LEN;
        }
        nrec_put_u48(tail + k, row_no);
        k += NREC_U48_LEN;
        nrec_put_u48(tail + k, mv->word1);
        k += NREC_U48_LEN;
    } else {
        // Object-table slots follow the user fields, starting at n_flds. Without a stored OID the
        // info slot moves up to n_flds itself, hence the running index. These bytes go straight to
        // p and are counted in head, while the rest is gathered in tail.
        if (d->is_objtab != 0) {
            uint16_t s = d->n_flds;
            if (d->oid_not_stored == 0) {
                const auto* oid = reinterpret_cast<const dop_nstr*>(t->flds[s++]);
                // A full NREC_OID_LEN bytes are copied whatever the node's length, so a shorter
                // node has to be refused first.
                if (oid->len < NREC_OID_LEN)
                    return kBadValue;
                if (room < NREC_OID_LEN)
                    return kTooLong;
                std::memcpy(p, oid->data, NREC_OID_LEN);
                head = NREC_OID_LEN;
            }
            const auto* info = reinterpret_cast<const dop_nstr*>(t->flds[s]);
            // The LOB header must be complete before its record length can be worked out from it.
            if (info->len < DOP_LOB_FLD_HDR_LEN)
                return kBadValue;
            if (head + nstr_lob_calc_rec_len(info->data) > room)
                return kTooLong;
            int32_t rc = 0;
            head += nstr_lob_to_rec_fld(session, info->data, info->len, p + head, &rc);
            if (rc < 0)
                return rc;
        }
        if (d->has_ext_val != 0) {
            nrec_put_u48(tail + k, mv->word1);
            k += NREC_U48_LEN;
        }
        // The row number comes right before the 7-byte version block and the 6 bytes of word2,
        // which puts it 19 bytes from the end. It is left out when the host supplies the ROWID.
        if (d->rowid_by_host == 0) {
            nrec_put_u48(tail + k, row_no);
            k += NREC_U48_LEN;
        }
        tail[k] = static_cast<uint8_t>(mv->vb_byte & 0xFF);
        // The top bit is dropped: 0x80000005 is stored as 5.
        zq_put_le32(tail + k + 1, mv->vb_num & 0x7FFFFFFFu);
        zq_put_le16(tail + k + 5, mv->vb_num2);
        k += NREC_VBLOCK_LEN;
        nrec_put_u48(tail + k, mv->word2);
        k += NREC_U48_LEN;
    }
    if (head + k > room)
        return kTooLong;
    std::memcpy(p + head, tail, k);
    return static_cast<int32_t>(head + k);
}

// Pushes the failure, hands the code to a caller that asked for it, and returns null so that the
// converter can leave in one statement.
uint8_t* fail_null(void* session, int32_t rc, int32_t* out_code)
{
    zqerr_stk_push_failure(session, rc, "tuple4_convert_to_nrec");
    if (out_code != nullptr)
        *out_code = rc;
    return nullptr;
}

bool over_limit(const nrec_desc* d, const uint8_t* rec, const uint8_t* pos)
{
    // A max_rec_len of 0 means no limit. Reaching the limit already fails, because the trailer is
    // still to come: with a limit of 100, 99 bytes pass and 100 do not.
    return d->max_rec_len != 0 &&
           static_cast<uint16_t>(pos - rec) >= d->max_rec_len;
}

/* Stored bytes of a non-NULL value, cipher text included, without any
   prefix or header. */
int32_t stored_len(const nrec_fld* f, const Pick& pk, uint32_t* n)
{
    // A buffer separate from put_field's. Session and memory object can be null in the call below
    // because the cipher is off and encode then allocates nothing.
    static thread_local uint8_t work[kWorkLen];
    const uint8_t* bytes = nullptr;
    int32_t rc = encode(nullptr, nullptr, f, pk, false, work, nullptr, &bytes, n);
    if (rc < 0 || f->encrypted == 0 || pk.manual)
        return rc;
    // The length is computed instead of enciphering the value; the plain bytes go along because
    // the length for LOB types depends on them.
    rc = tuple4_get_fld_cipher_hash_size(f->cipher, &f->type, *n, work);
    if (rc < 0)
        return rc;
    *n = static_cast<uint32_t>(rc);
    return 0;
}

// Must agree with put_trailer. The extended form has 7 bytes of version block and 6 of word2,
// making 13, plus 6 for a stored row number and 6 for the extra value, so 25 at most. The plain
// form has two 6-byte numbers, making 12, plus its optional parts. Object-table bytes are counted
// with the data instead.
uint32_t trailer_size(const nrec_desc* d)
{
    if (d->ext_rec != 0) {
        if (d->rowid_by_host != 0)
            return d->has_ext_val != 0 ? 19 : 13;
        return d->has_ext_val != 0 ? 25 : 19;
    }
    return 12 + (d->null_vblock != 0 ? NREC_VBLOCK_LEN : 0) + (d->has_tail_val != 0 ? 8 : 0);
}

}  // namespace

extern "C" {

int32_t tuple4_get_fld_cipher_hash_size(const void* cipher, const ntype* type, uint32_t len,
                                        const uint8_t* stored)
{
    // The length routine takes a field, so a temporary one is filled with the cipher and type; its
    // other members stay zero.
    nrec_fld f{};
    f.cipher = const_cast<void*>(cipher);
    f.type = *type;
    const bool lob = type->code == NTYPE_BLOB || type->code == NTYPE_CLOB;
    return ziz_rows::nrec_cipher_len(&f, len, lob ? stored : nullptr);
}

// Size of one varying base field with its prefix, or 0 for NULL. The node is taken as given, with
// no out-text state, and counts as manual only when the argument is exactly 1.
int32_t tuple4_get_napp_unfixed_data_size_for_nrec_ex(const nrec_fld* f, const dop_data* node,
                                                      int32_t manual)
{
    if (is_null_node(node))
        return 0;
    const Pick pk{node, manual == 1, 0};
    uint32_t n = 0;
    const int32_t rc = stored_len(f, pk, &n);
    if (rc < 0)
        return rc;
    return static_cast<int32_t>(nrec_prefix_len(n) + n);
}

int32_t tuple4_get_data_size_for_nrec(const tuple4* t, const nrec_desc* d, int32_t* out_code)
{
    uint64_t size = 0;
    int32_t rc = 0;
    // A negative rc ends the loop, and the size gathered so far is then discarded in favour of the
    // code.
    for (uint16_t p = 0; p < d->n_napp && p < d->n_flds && rc >= 0; ++p) {
        const uint16_t f = d->pos_fld != nullptr ? d->pos_fld[p] : p;
        const nrec_fld* fld = &d->flds[f];
        const Pick pk = pick_node(t, d, f);
        if (nrec_type_is_fixed(fld->type.code) != 0) {
            rc = nrec_fld_stored_width(fld);
            size += rc >= 0 ? static_cast<uint32_t>(rc) : 0;
            continue;
        }
        if (is_null_node(pk.node))
            continue;
        uint32_t n = 0;
        rc = stored_len(fld, pk, &n);
        size += nrec_prefix_len(n) + n;
    }
    // Trailing NULLs are left out here as in the writer, but trailing values equal to their
    // default are still counted. For extended records the result can therefore exceed what
    // tuple4_convert_to_nrec writes.
    const uint16_t end = tuple4_get_last_nnull_app_data_pos(t->flds, d->n_flds, d->n_napp, d->flds);
    for (uint16_t p = d->n_napp; p < end && rc >= 0; ++p) {
        const Pick pk = pick_node(t, d, p);
        if (is_null_node(pk.node)) {
            // The single NREC_APP_NULL byte.
            size += 1;
            continue;
        }
        uint32_t n = 0;
        rc = stored_len(&d->flds[p], pk, &n);
        size += nrec_app_hdr_len(n) + n;
    }
    // The two figures differ by the 16 bytes of a stored OID.
    if (d->is_objtab != 0 && d->ext_rec != 0)
        size += d->oid_not_stored != 0 ? 21 : 37;
    if (out_code != nullptr)
        *out_code = rc < 0 ? rc : 0;
    return rc < 0 ? rc : static_cast<int32_t>(size);
}

int32_t tuple4_get_size_for_nrec(const tuple4* t, const nrec_desc* d, int32_t* out_code)
{
    const int32_t data = tuple4_get_data_size_for_nrec(t, d, out_code);
    if (data < 0)
        return data;
    return data + static_cast<int32_t>(tuple4_get_header_size_for_nrec(d->n_napp) +
                                       trailer_size(d));
}

// The 2-byte length plus the control bytes, which is the offset where tuple4_convert_to_nrec
// starts the first field.
uint32_t tuple4_get_header_size_for_nrec(uint16_t n_napp) { return 2 + nrec_ctl_len(n_napp); }

int32_t tuple4_write_data_to_nrec(void* session, rt_memobj* memobj, const tuple4* t,
                                  const nrec_desc* d, uint8_t* rec, uint8_t** pos,
                                  uint16_t rec_pos)
{
    return write_pos(session, memobj, t, d, rec, pos, rec_pos, false);
}

int32_t tuple4_write_app_data_to_nrec(void* session, rt_memobj* memobj, const tuple4* t,
                                      const nrec_desc* d, uint8_t* rec, uint8_t** pos,
                                      uint16_t rec_pos)
{
    return write_pos(session, memobj, t, d, rec, pos, rec_pos, true);
}

int32_t tuple4_convert_app_data_to_nrec(void* session, rt_memobj* memobj, const tuple4* t,
                                        const nrec_desc* d, uint8_t* rec, uint8_t** pos,
                                        uint16_t first, uint16_t end)
{
    // Positions from end on are not written at all, so end has to come from the two trimming
    // functions below.
    for (uint16_t p = first; p < end; ++p) {
        const int32_t rc = tuple4_write_app_data_to_nrec(session, memobj, t, d, rec, pos, p);
        if (rc < 0)
            return rc;
        if (over_limit(d, rec, *pos)) {
            zqerr_stk_push_failure(session, kTooLong, "tuple4_convert_app_data_to_nrec");
            return kTooLong;
        }
    }
    return 0;
}

uint16_t tuple4_get_last_nnull_app_data_pos(dop_data* const* nodes, uint16_t n_flds,
                                            uint16_t n_napp, const nrec_fld* flds)
{
    // Walks back over fields that are NULL and have no default, which 0xFFFE in dflt_len marks.
    // With n_napp 3, n_flds 6 and the values 7, NULL, NULL at positions 3 to 5, the result is 4. A
    // NULL before a kept value stays and costs its one byte.
    uint16_t end = n_flds;
    while (end > n_napp) {
        const uint16_t p = end - 1;
        if (!is_null_node(nodes[p]) || flds[p].dflt_len != 0xFFFE)
            break;
        end = p;
    }
    return end;
}

int32_t tuple4_adjust_last_nnull_app_data_pos(void* session, const tuple4* t, const nrec_desc* d,
                                              uint16_t* end)
{
    // Plain records keep the end they came with; default elision applies to extended records
    // alone.
    if (d->ext_rec == 0)
        return 0;
    static thread_local uint8_t work[kWorkLen];
    // Trimming goes on from the back until a field must be stored. With n_napp 4 and end 6, if
    // both positions 5 and 4 hold their defaults, end becomes 4 and no later-added field is
    // written. On failure *end may already have been lowered.
    while (*end > d->n_napp) {
        const uint16_t p = *end - 1;
        const nrec_fld* f = &d->flds[p];
        const Pick pk = pick_node(t, d, p);
        const bool has_dflt = f->dflt_len != 0xFFFE;
        if (is_null_node(pk.node)) {
            /* A NULL reads back as NULL only where there is no default. */
            if (has_dflt)
                break;
            *end = p;
            continue;
        }
        // Without a default an omitted field reads as NULL, so any real value must be stored.
        if (!has_dflt)
            break;
        const uint8_t* bytes = nullptr;
        uint32_t n = 0;
        // The cipher is off because dflt_val is compared with the plain encoding, even for
        // encrypted columns.
        const int32_t rc = encode(session, nullptr, f, pk, false, work, nullptr, &bytes, &n);
        if (rc < 0) {
            zqerr_stk_push_failure(session, rc, "tuple4_adjust_last_nnull_app_data_pos");
            return rc;
        }
        // Length and bytes must both match; an empty value matches a default of length 0 without
        // any comparison of bytes.
        if (n != f->dflt_len || (n > 0 && std::memcmp(bytes, f->dflt_val, n) != 0))
            break;
        *end = p;
    }
    return 0;
}

uint8_t* tuple4_convert_to_nrec(void* session, rt_memobj* memobj, const tuple4* t,
                                const nrec_desc* d, uint8_t* rec, int32_t* out_code)
{
    const uint32_t k = nrec_ctl_len(d->n_napp);
    // The caller's buffer may hold an earlier record, so its control bits are cleared before any
    // position sets its own.
    std::memset(rec + 2, 0, k);
    uint8_t* pos = rec + 2 + k;
    for (uint16_t p = 0; p < d->n_napp && p < d->n_flds; ++p) {
        const int32_t rc = tuple4_write_data_to_nrec(session, memobj, t, d, rec, &pos, p);
        if (rc < 0)
            return fail_null(session, rc, out_code);
        if (over_limit(d, rec, pos))
            return fail_null(session, kTooLong, out_code);
    }
    // Trailing NULLs go first, for both record forms; then the extended form also sheds trailing
    // defaults. Both must finish before the later-added fields are written.
    uint16_t end = tuple4_get_last_nnull_app_data_pos(t->flds, d->n_flds, d->n_napp, d->flds);
    int32_t rc = tuple4_adjust_last_nnull_app_data_pos(session, t, d, &end);
    if (rc >= 0)
        rc = tuple4_convert_app_data_to_nrec(session, memobj, t, d, rec, &pos, d->n_napp, end);
    if (rc < 0)
        return fail_null(session, rc, out_code);
    const int32_t tl = put_trailer(session, t, d, pos, room_of(d, rec, pos));
    if (tl < 0)
        return fail_null(session, tl, out_code);
    pos += tl;
    const auto len = static_cast<uint32_t>(pos - rec);
    // The record is complete here, so reaching max_rec_len exactly is allowed, unlike in
    // over_limit.
    if (d->max_rec_len != 0 && len > d->max_rec_len)
        return fail_null(session, kTooLong, out_code);
    // Set only on success; after a failure the buffer may hold a partly written record without a
    // valid length.
    nrec_put_len(rec, len);
    if (out_code != nullptr)
        *out_code = 0;
    return rec;
}

// Writes one changed field from a list, in base form. k counts entries of the list, and the field
// number, and through it the type and control position, comes from fld_nos.
int32_t tuple4_fillinfo_write_data_to_nrec(void* session, rt_memobj* memobj,
                                           const fillinfo* list, uint16_t k,
                                           const nrec_desc* d, uint8_t* rec, uint8_t** pos)
{
    const uint16_t f = list->fld_nos[k];
    const nrec_fld* fld = &d->flds[f];
    // The out-text state stays 0, so a node taken from flds2 is encoded by the column's own type.
    Pick pk{list->flds[k], false, 0};
    if (tuple4_fillinfo_cyt_manual_check(nullptr, list, k) != 0) {
        pk.node = list->cyt_flds[k];
        pk.manual = true;
    } else if (list->flds2 != nullptr) {
        pk.node = list->flds2[k];
    }
    uint32_t written = 0, state = 0;
    const int32_t rc = put_field(session, memobj, fld, pk, false, *pos, room_of(d, rec, *pos),
                                 &written, &state);
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, kFieldFunc);
        return rc;
    }
    // The control position comes from the field itself, not from the order of the list, so entries
    // may be written in any field order.
    nrec_set_ctl(rec, fld->rec_pos, state == NREC_CTL_NULL ? NREC_CTL_NULL : 0);
    *pos += written;
    return 0;
}

}  // extern "C"
