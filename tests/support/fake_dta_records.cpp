/* The fake record layer: a field walker of its own over the stored-record
   layout, zlib for out-text, and a map for LOBs. */
#include "fake_dta_records.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "rows/nrec_cipher_slot.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "types/dop_data.h"
#include "types/nstr.h"

namespace ziz_test {

namespace {

// Plays the host's record layer: it finds fields in stored records, inflates out-text, serves LOBs
// from a store and answers row questions with values the test sets. A locator callback bounds the
// record with frame(), decodes positions with step() or walk(), turns the result into pointer,
// length and state in answer(), and lets lie_or() falsify it on request. The callbacks share the
// current host through g_rec, where they also log what they were asked. The host's constructor
// first lets its base install the counting table and then overwrites the slots answered here.
FakeRecordHost* g_rec = nullptr;
constexpr int32_t kDamaged = -6109;
// Memory that is neither the record nor the caller's work buffer, handed out by Lie::outside.
uint8_t g_elsewhere[64];

void record_hit(int slot)
{
    if (g_rec != nullptr)
        g_rec->base().hit(slot);
}

/* Where one field lies. */
struct Spot {
    uint32_t val_off = 0; /* value bytes */
    uint32_t next = 0;    /* just past the field */
    uint32_t len = 0;
    uint32_t state = 0; /* 0 in the record, 1 out-text, 3 NULL */
    bool absent = false;
};

struct Frame {
    const nrec_desc* d;
    const uint8_t* rec;
    uint32_t start; /* first field byte */
    uint32_t end;   /* first trailer byte */
};

bool frame(const nrec_desc* d, const uint8_t* rec, Frame* f)
{
    // The length is 15 bits, high byte first, with the top bit masked off: 0x81 0x02 gives 258.
    const uint32_t len = uint32_t(rec[0] & 0x7F) << 8 | rec[1];
    // Each position below n_napp has two control bits, rounded up to whole bytes: 5 positions need
    // (5 + 3) / 4 = 2 bytes, so the first field begins at offset 4.
    const uint32_t ctl = (d->n_napp + 3u) / 4u;
    const uint32_t trailer = nrec_trailer_len(d);
    // This check keeps end from falling below start, which the unsigned subtractions in step()
    // depend on.
    if (len < 2 + ctl + trailer)
        return false;
    *f = Frame{d, rec, 2 + ctl, len - trailer};
    return true;
}

uint32_t ctl_bits(const uint8_t* rec, uint32_t pos)
{
    // Position 5 is read from byte 2 + 1 = 3, shifted right by 2.
    return (rec[2 + pos / 4] >> (2 * (pos % 4))) & 3u;
}

/* The field at position pos whose stored bytes begin at cur. */
bool step(const Frame& f, uint32_t pos, uint32_t cur, Spot* s)
{
    const nrec_fld& fld = f.d->flds[f.d->pos_fld[pos]];
    *s = Spot{};
    if (pos < f.d->n_napp) {
        s->state = ctl_bits(f.rec, pos);
        if (s->state == 2)
            return false;
        if (nrec_type_is_fixed(fld.type.code) != 0) {
            const int32_t w = nrec_fld_stored_width(&fld);
            // The room left is unsigned, so cur must never exceed f.end. The callers check their
            // starting offset, and next never passes f.end. A NULL of fixed type still takes up
            // its full width here.
            if (w < 0 || uint32_t(w) > f.end - cur)
                return false;
            *s = Spot{cur, cur + uint32_t(w), uint32_t(w), s->state, false};
            return true;
        }
        // A NULL of variable length stores nothing, not even a length byte, so the next field
        // begins at the same offset.
        if (s->state == 3) {
            s->val_off = s->next = cur;
            return true;
        }
        if (cur >= f.end)
            return false;
        // With the top bit set, one byte holds a 7-bit length: 0x85 means 5. Otherwise two bytes
        // hold 15 bits, high byte first: 0x01 0x2C means 300.
        uint32_t n = f.rec[cur] & 0x7Fu;
        uint32_t hdr = 1;
        if ((f.rec[cur] & 0x80) == 0) {
            if (f.end - cur < 2)
                return false;
            n = n << 8 | f.rec[cur + 1];
            hdr = 2;
        }
        if (n > f.end - cur - hdr)
            return false;
        *s = Spot{cur + hdr, cur + hdr + n, n, s->state, false};
        return true;
    }
    // Positions from n_napp on have no control bits. When the record ends before one of them, the
    // field is absent, which answer() treats differently from a stored NULL.
    if (cur == f.end) {
        s->absent = true;
        s->val_off = s->next = cur;
        return true;
    }
    const uint8_t h = f.rec[cur];
    // This must be tested before the length is decoded, since 0xE0 would otherwise read as an
    // empty out-text value.
    if (h == 0xE0) {
        *s = Spot{cur + 1, cur + 1, 0, 3, false};
        return true;
    }
    // Here bit 0x20 marks out-text, leaving 5 length bits in the short form and 13 in the long
    // one: 0x83 is 3 bytes in the record, while 0x21 0x2C is 300 bytes of out-text.
    uint32_t n = h & 0x1Fu;
    uint32_t hdr = 1;
    if ((h & 0x80) == 0) {
        if (f.end - cur < 2)
            return false;
        n = n << 8 | f.rec[cur + 1];
        hdr = 2;
    }
    if (n > f.end - cur - hdr)
        return false;
    *s = Spot{cur + hdr, cur + hdr + n, n, (h & 0x20) != 0 ? 1u : 0u, false};
    return true;
}

/* Walks from (pos0, cur0) to the position of field no. */
bool walk(const Frame& f, uint16_t no, uint32_t pos0, uint32_t cur0, Spot* s)
{
    // The walk counts in record positions, not field numbers, and has to decode each position on
    // the way because lengths vary.
    const uint32_t target = f.d->flds[no].rec_pos;
    uint32_t cur = cur0;
    // pos0 must not lie past target, or the loop would not run and s would be left unfilled with a
    // true result.
    for (uint32_t p = pos0; p <= target; ++p) {
        if (!step(f, p, cur, s))
            return false;
        // An absent field leaves cur at f.end, so the positions after it come out absent too.
        if (s->absent && p < target)
            continue;
        cur = s->next;
    }
    return true;
}

bool is_manual(const nrec_fld& fld)
{
    const auto* c = static_cast<const nrec_cipher_info*>(fld.cipher);
    return c != nullptr && c->mode == 'M';
}

/* A found field as the locators answer it. */
const uint8_t* answer(void* session, const Frame& f, uint16_t no, const Spot& s, uint8_t* work,
                      uint16_t* len, int32_t* state)
{
    const nrec_fld& fld = f.d->flds[no];
    *state = 0;
    // The record was written without this field, so the descriptor's default stands in, or NULL if
    // there is none. The default's pointer leads into the descriptor, not the record.
    if (s.absent) {
        if (fld.dflt_len == NREC_NO_DEFAULT || fld.dflt_val == nullptr) {
            *len = NREC_LEN_NULL;
            return nullptr;
        }
        *len = fld.dflt_len;
        return fld.dflt_val;
    }
    if (s.state == 3) {
        *len = NREC_LEN_NULL;
        return nullptr;
    }
    const uint8_t* p = f.rec + s.val_off;
    *len = uint16_t(s.len);
    // Out-text leaves before the decryption step: the caller gets the stored bytes with state 1
    // and is expected to have them expanded through the out-text slot.
    if (s.state == 1) {
        *state = 1;
        return p;
    }
    // Decrypted bytes go to work, so the result then points there. Fields whose cipher mode is 'M'
    // are handed back as stored.
    if (fld.encrypted != 0 && !is_manual(fld)) {
        uint16_t n = 0;
        if (nrec_decrypt_fld(session, fld.cipher, &fld.type, p, uint16_t(s.len), work, &n) < 0) {
            *state = -6153;
            return nullptr;
        }
        *len = n;
        return work;
    }
    return p;
}

/* The configured wrong answers for lie_fld. */
const uint8_t* lie_or(const uint8_t* p, uint16_t no, uint16_t* len, int32_t* state)
{
    // The genuine answer has already been worked out at this point, so a lie changes only what it
    // names, and other fields stay correct.
    if (g_rec == nullptr || g_rec->lie == FakeRecordHost::Lie::none || g_rec->lie_fld != no)
        return p;
    switch (g_rec->lie) {
    case FakeRecordHost::Lie::outside: *len = 4; return g_elsewhere;
    // The pointer stays genuine here; only the length goes one past NREC_WORK_LEN.
    case FakeRecordHost::Lie::too_long: *len = NREC_WORK_LEN + 1; return p;
    case FakeRecordHost::Lie::failing: *state = -6153; return nullptr;
    case FakeRecordHost::Lie::bad_state: *state = 2; return p;
    default: return p;
    }
}

const uint8_t* fail_walk(uint16_t* len, int32_t* state)
{
    *len = 0;
    *state = kDamaged;
    return nullptr;
}

const uint8_t* h_fld_fixed(void* session, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                         uint8_t* work, uint16_t* len, int32_t* state, void*)
{
    record_hit(DTA_HOOK_FLD_FIXED);
    Frame f{};
    if (no >= d->n_flds || !frame(d, rec, &f))
        return fail_walk(len, state);
    const nrec_fld& fld = d->flds[no];
    Spot s;
    bool ok = false;
    // A field with a known offset is reached in one step, without decoding its predecessors.
    // rec_off counts from the first field byte, hence f.start is added. Appended fields and those
    // without an offset need the walk.
    if (fld.rec_off != NREC_NO_OFFSET && fld.rec_pos < d->n_napp) {
        ok = fld.rec_off <= f.end - f.start && step(f, fld.rec_pos, f.start + fld.rec_off, &s);
    } else {
        ok = walk(f, no, 0, f.start, &s);
    }
    if (!ok)
        return fail_walk(len, state);
    return lie_or(answer(session, f, no, s, work, len, state), no, len, state);
}

const uint8_t* walk_answer(void* session, const Frame& f, uint16_t no, uint32_t pos0,
                           uint32_t cur0, uint8_t* work, uint16_t* len, int32_t* state,
                           uint16_t* out_off, uint16_t* out_posv)
{
    Spot s;
    // On failure out_off and out_posv stay untouched. When they are set, the 15-bit record length
    // ensures that they fit in 16 bits.
    if (!walk(f, no, pos0, cur0, &s))
        return fail_walk(len, state);
    /* A NULL still tells where the walk goes on; an absent field not. */
    if (!s.absent) {
        *out_off = uint16_t(s.val_off);
        *out_posv = uint16_t(s.next);
    }
    return lie_or(answer(session, f, no, s, work, len, state), no, len, state);
}

const uint8_t* h_fld_walk(void* session, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                        uint8_t* work, uint16_t* len, int32_t* state, void*, uint16_t* out_off,
                        uint16_t* out_posv, uint16_t)
{
    record_hit(DTA_HOOK_FLD_WALK);
    Frame f{};
    if (no >= d->n_flds || !frame(d, rec, &f))
        return fail_walk(len, state);
    return walk_answer(session, f, no, 0, f.start, work, len, state, out_off, out_posv);
}

const uint8_t* h_fld_walk_on(void* session, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                           uint8_t* work, uint16_t* len, int32_t* state, void*,
                           uint16_t* out_off, uint16_t* out_posv, uint16_t prev_fld, uint16_t,
                           uint16_t prev_posv, uint16_t)
{
    record_hit(DTA_HOOK_FLD_WALK_ON);
    Frame f{};
    if (no >= d->n_flds || !frame(d, rec, &f))
        return fail_walk(len, state);
    uint32_t pos0 = 0;
    uint32_t cur0 = f.start;
    // The walk resumes only if the previous field lies earlier and its end offset falls within the
    // fields. With the previous field at position 2 and prev_posv 20, it goes on at position 3
    // from byte 20; otherwise it starts over from the first field.
    if (prev_fld < d->n_flds && d->flds[prev_fld].rec_pos < d->flds[no].rec_pos &&
        prev_posv >= f.start && prev_posv <= f.end) {
        pos0 = d->flds[prev_fld].rec_pos + 1u;
        cur0 = prev_posv;
    }
    return walk_answer(session, f, no, pos0, cur0, work, len, state, out_off, out_posv);
}

const uint8_t* h_fld_at(void* session, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                      uint16_t rec_off, uint16_t* len, int32_t* state, uint8_t* work)
{
    record_hit(DTA_HOOK_FLD_AT);
    Frame f{};
    Spot s;
    // This rec_off counts from the start of the record, unlike the descriptor's rec_off used in
    // h_fld_fixed, so it must lie between f.start and f.end.
    if (no >= d->n_flds || !frame(d, rec, &f) || rec_off < f.start || rec_off > f.end ||
        !step(f, d->flds[no].rec_pos, rec_off, &s))
        return fail_walk(len, state);
    return lie_or(answer(session, f, no, s, work, len, state), no, len, state);
}

int32_t h_outtext(void*, uint8_t* work, uint32_t size, const uint8_t* fld, uint32_t len,
                uint16_t* out_len, const void* cipher)
{
    record_hit(DTA_HOOK_OUTTEXT);
    if (g_rec != nullptr)
        g_rec->last_outtext_cipher = cipher;
    // zlib takes n as the room in work and returns the inflated size in it. A buffer that is too
    // small fails just as damaged data does.
    uLongf n = size;
    if (uncompress(work, &n, fld, len) != Z_OK)
        return kDamaged;
    *out_len = uint16_t(n);
    return 0;
}

const uint8_t* h_rec_oid(void*, const nrec_desc*, const uint8_t*, uint16_t, uint8_t* work,
                       uint16_t* len)
{
    record_hit(DTA_HOOK_REC_OID);
    // This and the later callbacks that read g_rec do so without a null check, so a FakeRecordHost
    // must be alive when they are called.
    std::memcpy(work, g_rec->oid.data(), g_rec->oid.size());
    *len = uint16_t(g_rec->oid.size());
    return work;
}

uint64_t h_rec_rowno(const uint8_t*)
{
    record_hit(DTA_HOOK_REC_ROWNO);
    return g_rec->row_no;
}

int64_t h_host_val(const uint8_t*, int32_t, int32_t, void*)
{
    record_hit(DTA_HOOK_REC_HOST_VAL);
    return g_rec->host_val;
}

int64_t h_host_val_ext(const uint8_t*, int32_t, int32_t, void*)
{
    record_hit(DTA_HOOK_REC_HOST_VAL_EXT);
    return g_rec->host_val_ext;
}

const void* h_sess_key(uint64_t)
{
    record_hit(DTA_HOOK_SESS_KEY);
    // The address points into the host object and is good only as long as that object lives.
    return &g_rec->sess_key;
}

int32_t h_fback(void* session, int32_t, rt_memobj* heap, int32_t no, const uint8_t*, dop_data* node,
              void*)
{
    record_hit(DTA_HOOK_REC_FBACK);
    if (g_rec->fback_code < 0)
        return g_rec->fback_code;
    // This case has to precede the next one, since -10 also satisfies no <= -6.
    if (no == -10)
        return nstr_assign_const_ex(session, heap, reinterpret_cast<dop_nstr*>(node), 1,
                                    reinterpret_cast<const uint8_t*>("Y"));
    // The value tells the test which number was asked for: -7 gives 1007. For numbers above -6
    // only the flag is set and the value is left alone.
    if (no <= -6) {
        auto* b = reinterpret_cast<dop_bigint*>(node);
        b->val = 1000 - no;
    }
    node->flag = DOP_FLAG_VALUE;
    return 0;
}

void h_lob_field(const uint8_t* handle, uint16_t, const nrec_desc*, const uint8_t*)
{
    record_hit(DTA_HOOK_LOB_FIELD);
    g_rec->lob_kinds.push_back(handle[0]);
}

void h_lob_notify(void*, dop_data* node)
{
    record_hit(DTA_HOOK_LOB_NOTIFY);
    g_rec->notified.push_back(node);
}

uint32_t h_rec_tabno(const nrec_desc*, const uint8_t*)
{
    record_hit(DTA_HOOK_REC_TABNO);
    return g_rec->tabno;
}

/* Extended object-table trailers begin with the object id (unless not
   stored), then the row information. */
uint32_t h_oid_off(const nrec_desc* d, const uint8_t* rec)
{
    record_hit(DTA_HOOK_REC_OID_OFF);
    Frame f{};
    // 0 can stand for a record that does not parse, because a real offset is at least 2.
    return frame(d, rec, &f) ? f.end : 0;
}

uint32_t h_rowinfo_off(const nrec_desc* d, const uint8_t* rec)
{
    record_hit(DTA_HOOK_REC_ROWINFO_OFF);
    Frame f{};
    if (!frame(d, rec, &f))
        return 0;
    return f.end + (d->oid_not_stored != 0 ? 0 : NREC_OID_LEN);
}

uint64_t lob_id(const uint8_t* bytes)
{
    // Byte 0 is the kind; the id follows in little-endian order, and only its low 48 bits are used
    // for the lookup.
    return zq_get_le64(bytes + 1) & 0xFFFFFFFFFFFFull;
}

void* h_lob_open(void*, rt_memobj*, const uint8_t* locator, void*, int32_t* result)
{
    record_hit(17);
    // The stored string itself becomes the open context, which lob_read falls back on when it gets
    // no node. A negative lob_open_result overrides the outcome but not the returned pointer.
    const std::string* lob = g_rec->lob_get(lob_id(locator));
    *result = g_rec->lob_open_result < 0 ? g_rec->lob_open_result : lob != nullptr ? 0 : -9114;
    return const_cast<std::string*>(lob);
}

/* The handle bytes of a LOB node. */
const uint8_t* node_handle(const dop_data* node, uint32_t* len)
{
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    *len = s->len;
    // Short values lie inside the node itself and longer ones behind a pointer, so the length
    // decides where the handle is.
    return s->len <= NSTR_INLINE_LEN ? s->inline_data : s->data;
}

int32_t lob_read(int slot, dop_data* node, uint8_t* buf, uint32_t n, uint32_t offset,
                 uint32_t want, uint32_t* read, void* context)
{
    record_hit(slot);
    const auto* lob = static_cast<const std::string*>(context);
    uint64_t id = 0;
    // A node takes precedence over the context. Reads through the context keep id 0, so
    // lob_fail_id cannot match them.
    if (node != nullptr) {
        uint32_t len = 0;
        const uint8_t* h = node_handle(node, &len);
        // Nine bytes are the least that hold the kind and the 8-byte id.
        id = len >= 9 ? lob_id(h) : 0;
        lob = g_rec->lob_get(id);
    }
    // The index is taken before the entry is added, so lob_fail_nth counts from 0. Logging comes
    // before the failure checks, so failed reads are listed too.
    const int32_t nth = static_cast<int32_t>(g_rec->lob_reads.size());
    g_rec->lob_reads.push_back({slot, id, n, offset, want});
    if (nth == g_rec->lob_fail_nth || (id != 0 && id == g_rec->lob_fail_id))
        return g_rec->lob_fail_code;
    if (lob == nullptr)
        return -9114;
    // An offset past the end yields 0 bytes instead of an error. For a LOB of 10 bytes, offset 8
    // and n 4 copy 2 bytes. The want argument is logged but does not limit the copy.
    const size_t from = std::min<size_t>(offset, lob->size());
    const size_t put = std::min<size_t>(lob->size() - from, n);
    // The count reported afterwards can exceed what is copied here, by lob_overstate.
    std::memcpy(buf, lob->data() + from, put);
    *read = uint32_t(put) + g_rec->lob_overstate;
    return 0;
}

int32_t h_lob_read(void*, dop_data* node, uint8_t* buf, uint32_t n, uint32_t offset, uint32_t want,
                   uint32_t* read, void* context)
{
    return lob_read(16, node, buf, n, offset, want, read, context);
}

int32_t h_clob_read(void*, dop_data* node, uint8_t* buf, uint32_t n, uint32_t offset,
                    uint32_t want, uint32_t* read, void* context)
{
    return lob_read(34, node, buf, n, offset, want, read, context);
}

/* Orders the two LOBs' bytes; a handle naming no LOB of the store fails. */
int32_t lob_order(uint32_t kind, const dop_data* left, const dop_data* right, int32_t* result)
{
    g_rec->lob_cmps.push_back(kind);
    uint32_t ll = 0, rl = 0;
    const uint8_t* lh = node_handle(left, &ll);
    const uint8_t* rh = node_handle(right, &rl);
    const std::string* a = ll >= 9 ? g_rec->lob_get(lob_id(lh)) : nullptr;
    const std::string* b = rl >= 9 ? g_rec->lob_get(lob_id(rh)) : nullptr;
    if (a == nullptr || b == nullptr)
        return -9114;
    // The comparison is bytewise, and a LOB that is a prefix of the other sorts first. The result
    // is then reduced to -1, 0 or 1.
    const int c = a->compare(*b);
    *result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return 0;
}

int32_t h_lob_cmp(void*, void*, void*, const dop_data* left, const dop_data* right, uint64_t,
                  int32_t, int32_t, uint32_t kind, int32_t* result)
{
    record_hit(15);
    return lob_order(kind, left, right, result);
}

int32_t h_jsonb_cmp(void*, const dop_data* left, const dop_data* right, int32_t* result)
{
    record_hit(25);
    // This slot receives no kind argument, so its comparisons are logged as kind 2.
    return lob_order(2, left, right, result);
}

template <typename Fn>
void put(int slot, Fn fn)
{
    global_dta_hook[slot] = reinterpret_cast<void*>(fn);
}

}  // namespace

std::vector<uint8_t> fake_outtext(const uint8_t* data, size_t len)
{
    // compressBound gives the worst-case size, so the buffer suffices for any input; the resize
    // below cuts it to the bytes written.
    uLongf n = compressBound(uLong(len));
    std::vector<uint8_t> out(n);
    if (compress(out.data(), &n, data, uLong(len)) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

// base_ is built first and saves the table before filling it, so the entries put below are undone
// when base_ is destroyed.
FakeRecordHost::FakeRecordHost() : base_(FakeDtaHost::Install::both)
{
    g_rec = this;
    put(DTA_HOOK_REC_OID, h_rec_oid);
    put(DTA_HOOK_REC_ROWNO, h_rec_rowno);
    put(DTA_HOOK_REC_HOST_VAL_EXT, h_host_val_ext);
    put(DTA_HOOK_REC_HOST_VAL, h_host_val);
    put(DTA_HOOK_SESS_KEY, h_sess_key);
    put(DTA_HOOK_REC_FBACK, h_fback);
    put(DTA_HOOK_LOB_FIELD, h_lob_field);
    put(DTA_HOOK_FLD_FIXED, h_fld_fixed);
    put(DTA_HOOK_FLD_WALK, h_fld_walk);
    put(DTA_HOOK_FLD_WALK_ON, h_fld_walk_on);
    put(DTA_HOOK_OUTTEXT, h_outtext);
    put(15, h_lob_cmp);
    put(16, h_lob_read);
    put(17, h_lob_open);
    put(25, h_jsonb_cmp);
    put(34, h_clob_read);
    put(DTA_HOOK_REC_TABNO, h_rec_tabno);
    put(DTA_HOOK_LOB_NOTIFY, h_lob_notify);
    put(DTA_HOOK_FLD_AT, h_fld_at);
    put(DTA_HOOK_REC_OID_OFF, h_oid_off);
    put(DTA_HOOK_REC_ROWINFO_OFF, h_rowinfo_off);
}

// base_ is destroyed after this body and puts the old table back.
FakeRecordHost::~FakeRecordHost() { g_rec = nullptr; }

FakeRecordHost* FakeRecordHost::current() { return g_rec; }

uint64_t FakeRecordHost::lob_put(const std::string& bytes)
{
    const uint64_t id = next_lob_++;
    lobs_[id] = bytes;
    return id;
}

std::string FakeRecordHost::lob_handle(uint8_t kind, uint64_t id, uint64_t length, size_t size)
{
    // 13 bytes are the smallest handle: the kind, an 8-byte id and a 4-byte length. A smaller size
    // is raised to that.
    std::string h(std::max<size_t>(size, 13), '\0');
    h[0] = static_cast<char>(kind);
    for (int i = 0; i < 8; ++i)
        h[1 + i] = static_cast<char>(id >> (8 * i));
    // Kind 4 carries an 8-byte length at offset 39, which needs 39 + 8 = 47 bytes. A shorter
    // handle of that kind gets the 4-byte length at offset 9 like the others, which keeps only the
    // low 32 bits.
    if (kind == 4 && h.size() >= 47) {
        for (int i = 0; i < 8; ++i)
            h[39 + i] = static_cast<char>(length >> (8 * i));
    } else {
        for (int i = 0; i < 4; ++i)
            h[9 + i] = static_cast<char>(length >> (8 * i));
    }
    return h;
}

const std::string* FakeRecordHost::lob_get(uint64_t id) const
{
    auto it = lobs_.find(id);
    return it != lobs_.end() ? &it->second : nullptr;
}

}  // namespace ziz_test
