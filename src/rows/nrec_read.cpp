/* Stored-record reader: walks a record position by position against its
   descriptor, every step checked against the end of the field area, so
   that a damaged record is refused rather than read past. */
#include "rows/nrec_read.h"

#include "base/byte_order.h"
#include "rows/nrec_frame.h"
#include "rows/tuple4_local.h"

/* The cryptography service's column sizes, when it is linked in. */
extern "C" __attribute__((weak)) int32_t cyt_get_cipher_hash_col_size(uint32_t cipher_id,
                                                                      uint32_t hash_id,
                                                                      uint32_t len, char flag);

namespace {

using ziz_rows::kChildLen;
using ziz_rows::kTabnoLen;

constexpr int32_t kBad = NREC_ERR_BAD_REC;
constexpr uint32_t kTailValLen = 8;

// Resets the whole view, so that an offset or default mark from an earlier use cannot survive in a
// reused one.
void set_null(nrec_fld_view* v)
{
    *v = nrec_fld_view{};
    v->state = NREC_CTL_NULL;
}

/* An absent trailing field reads as its default, or NULL without one. */
void set_default(const nrec_fld* f, nrec_fld_view* v)
{
    set_null(v);
    if (f->dflt_len == NREC_NO_DEFAULT || f->dflt_val == nullptr)
        return;
    v->data = f->dflt_val;
    v->len = f->dflt_len;
    v->state = NREC_CTL_INROW;
    v->from_dflt = 1;
}

/* Out-text is only ever written for fields that may take it. */
bool outtext_allowed(const nrec_desc* d, const nrec_fld* f)
{
    return d->using_outtext != 0 && f->outtext_ok != 0;
}

// State of one pass over the field area. cur starts behind the control bytes and never passes end,
// so the unsigned difference end - cur is the number of bytes left and cannot wrap.
struct Walk {
    const uint8_t* rec;
    const nrec_desc* desc;
    uint32_t ctl_len;
    uint32_t n_base; /* positions with control bits */
    uint32_t n_pos;  /* positions the walk may see */
    uint32_t end;    /* first byte of the trailer */
    uint32_t cur;
};

// Maps a record position to its field. The descriptor's number is checked before it indexes flds;
// the caller keeps pos below n_pos.
const nrec_fld* fld_at(const Walk& w, uint32_t pos)
{
    const uint16_t no = w.desc->pos_fld[pos];
    return no < w.desc->n_flds ? &w.desc->flds[no] : nullptr;
}

int32_t take(Walk& w, uint32_t n, nrec_fld_view* v)
{
    // Compares with the bytes left before moving, so cur stays within end and a refused field
    // leaves it unmoved. Taking exactly the rest is allowed, as is a length of 0.
    if (n > w.end - w.cur)
        return kBad;
    v->data = w.rec + w.cur;
    v->off = w.cur;
    v->len = n;
    w.cur += n;
    return 0;
}

// Reads a position whose state sits in the control bytes. Fixed-width fields have no prefix and
// take their width from the descriptor; varying ones carry a length prefix, unless they are NULL.
int32_t base_step(Walk& w, uint32_t pos, nrec_fld_view* v)
{
    const nrec_fld* f = fld_at(w, pos);
    if (f == nullptr)
        return kBad;
    *v = nrec_fld_view{};
    v->state = nrec_get_ctl(w.rec, pos);
    // State 2 has no meaning in the base part, and out-text is believed only where the descriptor
    // permits it.
    if (v->state == 2 || (v->state == NREC_CTL_OUTTEXT && !outtext_allowed(w.desc, f)))
        return kBad;
    if (nrec_type_is_fixed(f->type.code) != 0) {
        const int32_t width = nrec_fld_stored_width(f);
        if (width < 0)
            return width;
        if (v->state == NREC_CTL_OUTTEXT)
            return kBad;
        // A fixed-width NULL still occupies its full width, so the bytes are taken first and the
        // view emptied after. Skipping the take would shift each later field.
        const int32_t rc = take(w, static_cast<uint32_t>(width), v);
        if (rc == 0 && v->state == NREC_CTL_NULL) {
            v->data = nullptr;
            v->len = 0;
        }
        return rc;
    }
    // A varying NULL has neither prefix nor bytes, so cur stays where it is.
    if (v->state == NREC_CTL_NULL)
        return 0;
    if (w.cur >= w.end)
        return kBad;
    // A two-byte prefix needs its second byte inside the field area before nrec_get_prefix reads
    // it.
    if ((w.rec[w.cur] & 0x80) == 0 && w.end - w.cur < 2)
        return kBad;
    uint32_t n = 0;
    w.cur += nrec_get_prefix(w.rec + w.cur, &n);
    return take(w, n, v);
}

// Reads a later-added field, which has no control bits: its own header carries both state and
// length.
int32_t app_step(Walk& w, uint32_t pos, nrec_fld_view* v)
{
    const nrec_fld* f = fld_at(w, pos);
    if (f == nullptr)
        return kBad;
    // The record ends before this field, as it may when it was written without it. cur stays at
    // end, so the positions that follow get their defaults too.
    if (w.cur == w.end) {
        set_default(f, v);
        return 0;
    }
    const uint8_t h = w.rec[w.cur];
    if (h == NREC_APP_NULL) {
        set_null(v);
        ++w.cur;
        return 0;
    }
    /* Besides E0, bit 6 is never set: lengths stop at 8,191. */
    if ((h & 0x40) != 0)
        return kBad;
    // The low five bits are the whole length in the short form and its high part in the long one:
    // 85 means 5 bytes, 21 2C means 300 bytes of out-text.
    uint32_t n = h & 0x1Fu;
    uint32_t hdr = 1;
    if ((h & 0x80) == 0) {
        if (w.end - w.cur < 2)
            return kBad;
        n = n << 8 | w.rec[w.cur + 1];
        hdr = 2;
    }
    *v = nrec_fld_view{};
    v->state = (h & 0x20) != 0 ? NREC_CTL_OUTTEXT : NREC_CTL_INROW;
    if (v->state == NREC_CTL_OUTTEXT && !outtext_allowed(w.desc, f))
        return kBad;
    w.cur += hdr;
    return take(w, n, v);
}

int32_t step(Walk& w, uint32_t pos, nrec_fld_view* v)
{
    return pos < w.n_base ? base_step(w, pos, v) : app_step(w, pos, v);
}

bool desc_sound(const nrec_desc* d)
{
    // n_napp may not exceed n_flds, because positions below n_napp are looked up in the same
    // arrays as the rest.
    return d != nullptr && d->flds != nullptr && d->pos_fld != nullptr && d->n_napp <= d->n_flds;
}

/* Sets up a walk over a checked record; *len the record length. */
int32_t open_walk(const uint8_t* rec, uint32_t room, const nrec_desc* d, Walk* w)
{
    const int32_t len = nrec_read_len(rec, room, d);
    if (len < 0)
        return len;
    w->rec = rec;
    w->desc = d;
    // An inner record has control bits for all n_flds fields but holds only its n_keys keys, so
    // the control length and the positions walked come from different counts.
    w->ctl_len = nrec_ctl_len(d->inner_rec != 0 ? d->n_flds : d->n_napp);
    w->n_base = d->inner_rec != 0 ? d->n_keys : d->n_napp;
    w->n_pos = d->inner_rec != 0 ? d->n_keys : d->n_flds;
    // Cannot wrap, and leaves cur at or below end: nrec_read_len has refused lengths too short for
    // length word, control bytes and trailer together.
    w->end = static_cast<uint32_t>(len) - nrec_trailer_len(d);
    w->cur = 2 + w->ctl_len;
    return 0;
}

}  // namespace

extern "C" {

int32_t nrec_fld_stored_width(const nrec_fld* fld)
{
    const uint32_t plain = nrec_fixed_width(&fld->type);
    if (nrec_type_is_fixed(fld->type.code) == 0 || fld->encrypted == 0)
        return static_cast<int32_t>(plain);
    const auto* c = static_cast<const nrec_cipher_info*>(fld->cipher);
    // The weak symbol is null when the service is not linked in; calling it then would crash.
    if (c == nullptr || cyt_get_cipher_hash_col_size == nullptr)
        return NREC_ERR_CIPHER_SIZE;
    const int32_t n =
        cyt_get_cipher_hash_col_size(c->cipher_id, c->digest_id, plain, static_cast<char>(c->mode));
    // The sign is tested before the cast, which would turn a negative answer into a huge width. A
    // plain width of 4 allows at most 328.
    if (n < 0 || static_cast<uint32_t>(n) > plain + NREC_CIPHER_GROWTH)
        return NREC_ERR_CIPHER_SIZE;
    return n;
}

// Must count the same pieces that nrec_read_trailer and nrec_inner_read step over. A plain record
// has at least 12 bytes, 27 with tail value and version block; an extended one has 13 before its
// optional pieces.
uint32_t nrec_trailer_len(const nrec_desc* d)
{
    if (d->inner_rec != 0)
        return (d->has_tabno_rec != 0 ? kTabnoLen : 0) + kChildLen + NREC_U48_LEN;
    if (d->ext_rec == 0)
        return 2 * NREC_U48_LEN + (d->has_tail_val != 0 ? kTailValLen : 0) +
               (d->null_vblock != 0 ? NREC_VBLOCK_LEN : 0);
    uint32_t t = NREC_U48_LEN + NREC_VBLOCK_LEN;
    if (d->rowid_by_host == 0)
        t += NREC_U48_LEN;
    if (d->has_ext_val != 0)
        t += NREC_U48_LEN;
    if (d->is_objtab != 0)
        t += NREC_ROWINFO_LEN + (d->oid_not_stored != 0 ? 0 : NREC_OID_LEN);
    return t;
}

int32_t nrec_read_len(const uint8_t* rec, uint32_t room, const nrec_desc* d)
{
    // Two bytes of room are needed before the length word itself can be read.
    if (rec == nullptr || !desc_sound(d) || room < 2)
        return kBad;
    const uint32_t len = nrec_get_len(rec);
    const uint32_t ctl = nrec_ctl_len(d->inner_rec != 0 ? d->n_flds : d->n_napp);
    if (len > room || len < 2 + ctl + nrec_trailer_len(d))
        return kBad;
    return static_cast<int32_t>(len);
}

int32_t nrec_read_trailer(const uint8_t* rec, uint32_t room, const nrec_desc* d, nrec_trailer* out)
{
    const int32_t rc = nrec_read_len(rec, room, d);
    if (rc < 0)
        return rc;
    // An inner record's tail is laid out differently; nrec_inner_read handles it.
    if (d->inner_rec != 0)
        return kBad;
    *out = nrec_trailer{};
    out->len = nrec_trailer_len(d);
    /* Walk the trailer back from the end, piece by piece. */
    const uint8_t* p = rec + rc;
    // The transaction number is last in both formats. Going back, a plain record has row number,
    // version block and tail value; an extended one has version block, row number, extra value,
    // row information and object id.
    p -= NREC_U48_LEN;
    out->trxid = nrec_get_u48(p);
    auto vblock = [&] {
        p -= NREC_VBLOCK_LEN;
        out->has_vblock = 1;
        out->vblock.head = p[0];
        out->vblock.num = zq_get_le32(p + 1);
        out->vblock.seq = zq_get_le16(p + 5);
    };
    if (d->ext_rec == 0) {
        p -= NREC_U48_LEN;
        out->row_no = nrec_get_u48(p);
        out->has_row_no = 1;
        if (d->null_vblock != 0)
            vblock();
        if (d->has_tail_val != 0) {
            p -= kTailValLen;
            out->tail_val = zq_get_le64(p);
        }
        return 0;
    }
    vblock();
    if (d->rowid_by_host == 0) {
        p -= NREC_U48_LEN;
        out->row_no = nrec_get_u48(p);
        out->has_row_no = 1;
    }
    if (d->has_ext_val != 0) {
        p -= NREC_U48_LEN;
        out->ext_val = nrec_get_u48(p);
    }
    if (d->is_objtab != 0) {
        p -= NREC_ROWINFO_LEN;
        // Points into the record, as oid does, so both are valid only while the caller's bytes
        // are.
        out->row_info = p;
        if (d->oid_not_stored == 0)
            out->oid = p - NREC_OID_LEN;
    }
    return 0;
}

int32_t nrec_read_fld(const uint8_t* rec, uint32_t room, const nrec_desc* d, uint16_t fld_no,
                      nrec_fld_view* out)
{
    Walk w{};
    int32_t rc = open_walk(rec, room, d, &w);
    if (rc < 0)
        return rc;
    if (fld_no >= d->n_flds)
        return kBad;
    const nrec_fld* f = &d->flds[fld_no];
    const uint32_t pos = f->rec_pos;
    // The position must be in range before it indexes pos_fld, and must map back to this field;
    // otherwise another field's bytes would be returned.
    if (pos >= w.n_pos || d->pos_fld[pos] != fld_no)
        return kBad;
    /* Fields behind fixed-width ones only: straight to their offset. */
    if (f->rec_off != NREC_NO_OFFSET && pos < w.n_base) {
        // rec_off counts from the first byte after the control bytes. The check keeps cur within
        // end, which the later subtractions rely on.
        if (f->rec_off > w.end - w.cur)
            return kBad;
        w.cur += f->rec_off;
        return base_step(w, pos, out);
    }
    nrec_fld_view skip{};
    // Without a fixed offset the earlier positions must be walked, since their lengths decide
    // where this one starts. Damage in any of them fails this read as well.
    for (uint32_t p = 0; p < pos; ++p) {
        rc = step(w, p, &skip);
        if (rc < 0)
            return rc;
    }
    return step(w, pos, out);
}

int32_t nrec_read_flds(const uint8_t* rec, uint32_t room, const nrec_desc* d, nrec_fld_view* views)
{
    Walk w{};
    int32_t rc = open_walk(rec, room, d, &w);
    if (rc < 0)
        return rc;
    if (d->inner_rec != 0)
        return kBad;
    for (uint32_t p = 0; p < w.n_pos; ++p) {
        const uint16_t no = d->pos_fld[p];
        if (no >= d->n_flds)
            return kBad;
        // The walk goes by position but the views are filed by field number. After a failure, the
        // views already read stay filled.
        rc = step(w, p, &views[no]);
        if (rc < 0)
            return rc;
    }
    /* Bytes left over mean the record and its descriptor disagree. */
    return w.cur == w.end ? 0 : kBad;
}

int32_t nrec_inner_read(const uint8_t* rec, uint32_t room, const nrec_desc* d,
                        nrec_fld_view* views, nrec_inner_tail* tail)
{
    // The descriptor is used here before open_walk would check it, hence the null test. Keys
    // beyond n_flds would have no control bits.
    if (d == nullptr || d->inner_rec == 0 || d->n_keys > d->n_flds)
        return kBad;
    Walk w{};
    int32_t rc = open_walk(rec, room, d, &w);
    if (rc < 0)
        return rc;
    for (uint32_t p = 0; p < w.n_pos; ++p) {
        rc = base_step(w, p, &views[p]);
        if (rc < 0)
            return rc;
    }
    if (w.cur != w.end)
        return kBad;
    *tail = nrec_inner_tail{};
    // The tail starts where the keys end: optional table number, child pointer, row number. Its
    // bytes were counted in the trailer length, so no further check is needed.
    const uint8_t* q = rec + w.end;
    if (d->has_tabno_rec != 0) {
        tail->has_tabno = 1;
        tail->tabno = zq_get_le32(q);
        q += kTabnoLen;
    }
    tail->child = q;
    tail->row_no = nrec_get_u48(q + kChildLen);
    return 0;
}

}  // extern "C"
