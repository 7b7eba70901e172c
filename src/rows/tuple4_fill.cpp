/* Reading stored records into tuples and field lists. The host locates
   fields (hooks 10, 11, 12, 27) and expands out-text (hook 13); this
   module keeps the position cache, decodes with the field codec, keeps
   the stored form of out-text fields in the second array, and reads the
   trailer itself. Records come from pages: the length word is checked
   against the header and trailer, and no hook answer is read unless it
   lies inside the record, the work area or the field's default. */
#include "rows/tuple4_fill.h"

#include <atomic>
#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/rows_local.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_cyt.h"
#include "rows/tuple4_local.h"
#include "rows/tuple4_mem.h"
#include "rows/tuple4_space.h"
#include "types/dop_rec_fld.h"
#include "types/nstr.h"

namespace {

using ziz_rows::fail;
using ziz_rows::kBadRec;
using ziz_rows::kConstFirst;
using ziz_rows::kConstLast;
using ziz_rows::kExtRowFromEnd;
using ziz_rows::kFbackFirst;
using ziz_rows::kFbackLast;
using ziz_rows::kHookErr;
using ziz_rows::kManualMode;
using ziz_rows::kNoMemory;
using ziz_rows::kPlainRowFromEnd;

// Lies above ordinary field numbers, so with an empty cache the test no < c->fld in locate_cached
// sends the first lookup to a walk from the record's start.
constexpr uint16_t kCacheEmpty = 0xFFFE;
constexpr uint32_t kLobFldLen = NREC_ROWINFO_LEN;
constexpr uint8_t kRowinfoKind = 2;
constexpr int32_t kConstPseudoVal = 30;
/* Distances from the record's end of the trailer pieces. */
constexpr uint32_t kTrxFromEnd = 6;
constexpr uint32_t kExtValFromEnd = 25;
constexpr uint32_t kTailLen = 8;

const char kLowFunc[] = "tuple4_fill_fld_data_low";
const char kFldFunc[] = "tuple4_fill_fld_data";
const char kPrevFunc[] = "tuple4_fill_fld_data_with_prev_offset";

// May be set while other threads read it: the release store pairs with the acquire load in
// lob_mode. While it is null the mode is 0.
std::atomic<tuple4_lob_mode_fn> g_lob_mode{nullptr};

// User fields are numbered 0 to n_flds - 1. This test has to come before d->flds is indexed, since
// pseudo fields have no entry there.
bool is_user(const nrec_desc* d, uint16_t no) { return no < d->n_flds; }

bool is_lob(uint32_t code) { return code == NTYPE_BLOB || code == NTYPE_CLOB; }

// Both the descriptor's flag and the field's own cipher mode must say manual. The number has to be
// a user field, because flds is indexed without a check.
bool manual_fld(const nrec_desc* d, uint16_t no)
{
    const auto* c = static_cast<const nrec_cipher_info*>(d->flds[no].cipher);
    return d->has_cyt_manual == 1 && c != nullptr && c->mode == kManualMode;
}

using Rec = ziz_rows::nrec_view;
using ziz_rows::nrec_open_view;

// The pointers may belong to different buffers, so they are compared as integers. Subtracting
// instead of adding keeps the test from wrapping: with size 100 and a start at 90, n 10 passes and
// n 11 does not.
bool inside(const uint8_t* p, uint32_t n, const uint8_t* base, uint32_t size)
{
    if (base == nullptr)
        return false;
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a - b <= size && n <= size - (a - b);
}

/* A located field's bytes lie in the record, the work area or the
   field's default, and never beyond what the work area holds. */
bool answer_sound(const Rec& r, uint16_t no, const uint8_t* p, uint16_t len, const uint8_t* work)
{
    // A null field has no bytes, so its pointer is not looked at. An empty field below is accepted
    // for the same reason.
    if (len == NREC_LEN_NULL)
        return true;
    if (len > NREC_WORK_LEN)
        return false;
    if (len == 0)
        return true;
    if (p == nullptr)
        return false;
    if (inside(p, len, r.p, r.len) || (work != nullptr && inside(p, len, work, NREC_WORK_LEN)))
        return true;
    // The default value is a valid source only when the field has one and the bytes fit within its
    // length.
    const nrec_fld& f = r.d->flds[no];
    return f.dflt_len != NREC_NO_DEFAULT && inside(p, len, f.dflt_val, f.dflt_len);
}

// What a locating hook reports about one field. The hooks get len and state by address, so both
// need a start value. A state of 1 marks an out-text field, 0 a plain one, and a negative value is
// the host's error code.
struct Located {
    const uint8_t* p = nullptr;
    uint16_t len = NREC_WORK_LEN;
    int32_t state = 0;
};

/* The host's answer, checked: 0, the host's own code, or -543. */
int32_t check_answer(void* session, const Rec& r, uint16_t no, const Located& l,
                     const uint8_t* work, const char* func)
{
    // An error code from the host is passed on before pointer and length are judged, since they
    // need not mean anything then.
    if (l.state < 0)
        return fail(session, l.state, func);
    if (l.state > 1 || !answer_sound(r, no, l.p, l.len, work))
        return fail(session, kHookErr, func);
    return 0;
}

// Hook 10 needs no earlier position, so this works for a field taken on its own as well as for one
// with a fixed offset. Nothing is reported for a later walk to go on from.
int32_t by_fixed(void* session, const Rec& r, uint16_t no, uint8_t* work, Located* l,
                 const char* func)
{
    auto fn = ziz_types::hook<dta_hook_fld_fixed_fn>(DTA_HOOK_FLD_FIXED);
    if (fn == nullptr)
        return ziz_types::hook_missing(session, func);
    l->p = fn(session, r.d, r.p, no, work, &l->len, &l->state, nullptr);
    return check_answer(session, r, no, *l, work, func);
}

/* Hook 11 from the record start, or 12 on from prev_fld. */
int32_t by_walk(void* session, const Rec& r, uint16_t no, uint8_t* work, Located* l,
                uint16_t prev_fld, uint16_t prev_off, uint16_t prev_posv, uint16_t* off,
                uint16_t* posv, const char* func)
{
    *off = NREC_POS_NONE;
    *posv = NREC_POS_NONE;
    // Both markers mean that there is no earlier field to go on from: the one a caller passes and
    // the one an empty cache holds.
    if (prev_fld == NREC_POS_NONE || prev_fld == kCacheEmpty) {
        auto fn = ziz_types::hook<dta_hook_fld_walk_fn>(DTA_HOOK_FLD_WALK);
        if (fn == nullptr)
            return ziz_types::hook_missing(session, func);
        l->p = fn(session, r.d, r.p, no, work, &l->len, &l->state, nullptr, off, posv, 1);
    } else {
        auto fn = ziz_types::hook<dta_hook_fld_walk_on_fn>(DTA_HOOK_FLD_WALK_ON);
        if (fn == nullptr)
            return ziz_types::hook_missing(session, func);
        l->p = fn(session, r.d, r.p, no, work, &l->len, &l->state, nullptr, off, posv, prev_fld,
                  prev_off, prev_posv, 1);
    }
    return check_answer(session, r, no, *l, work, func);
}

/* The position cache: the last field found by walking. */
struct Cache {
    // The three values belong together: off and posv are the position reported for fld, and
    // walking on is right only for the record they came from. A new record needs a new Cache.
    uint16_t fld = kCacheEmpty;
    uint16_t off = NREC_POS_NONE;
    uint16_t posv = NREC_POS_NONE;
};

// Finds a user field by the cheapest route the descriptor and cache allow. Fields with a fixed
// offset go by hook 10 and leave the cache alone; the others are walked to, from the cached field
// on where that is possible.
int32_t locate_cached(void* session, const Rec& r, uint16_t no, uint8_t* work, Located* l,
                      Cache* c, const char* func)
{
    if (r.d->flds[no].rec_off != NREC_NO_OFFSET)
        return by_fixed(session, r, no, work, l, func);
    uint16_t off = 0;
    uint16_t posv = 0;
    const bool empty = c->fld == kCacheEmpty;
    int32_t rc = 0;
    // A walk cannot go backwards, so a lower field starts at the record's start. It enters the
    // cache only if that was empty: with field 7 cached, looking up 3 leaves 7 in place, and a
    // lookup of 9 still goes on from 7.
    if (no < c->fld) {
        rc = by_walk(session, r, no, work, l, NREC_POS_NONE, 0, 0, &off, &posv, func);
        if (rc == 0 && empty && off != NREC_POS_NONE)
            *c = Cache{no, off, posv};
    } else {
        rc = by_walk(session, r, no, work, l, c->fld, c->off, c->posv, &off, &posv, func);
        // Without a reported offset there is nothing to resume from, so the older position is
        // kept.
        if (rc == 0 && off != NREC_POS_NONE)
            *c = Cache{no, off, posv};
    }
    return rc;
}

/* Expands an out-text field and reads it: the value into flds[slot], the
   stored bytes into a binary node of its own in flds2[slot]. */
int32_t read_outtext(void* session, rt_memobj* memobj, uint16_t no, uint16_t slot,
                     dop_data** flds, dop_data** flds2, const nrec_desc* d, const uint8_t* bytes,
                     uint16_t len)
{
    // The stored form needs a place in the second array. Without that array the read fails before
    // the hook runs.
    if (flds2 == nullptr)
        return fail(session, -1, kLowFunc);
    auto expand = ziz_types::hook<dta_hook_outtext_fn>(DTA_HOOK_OUTTEXT);
    if (expand == nullptr)
        return ziz_types::hook_missing(session, kLowFunc);
    const nrec_fld& f = d->flds[no];
    uint8_t area[NREC_WORK_LEN];
    uint16_t n = 0;
    int32_t rc = expand(session, area, NREC_WORK_LEN, bytes, len, &n, f.cipher);
    if (rc < 0)
        return fail(session, rc, kLowFunc);
    // The hook reports its own length, so it is held against the area's size before the bytes are
    // decoded.
    if (n > NREC_WORK_LEN)
        return fail(session, kHookErr, kLowFunc);
    rc = dop_from_rec_fld(session, memobj, area, n, flds[slot], &f.type);
    if (rc < 0)
        return fail(session, rc, kLowFunc);
    // The stored bytes are kept under a binary type instead of the field's own, because they are
    // not yet expanded and would not decode as its value.
    ntype bin{};
    bin.code = NTYPE_VARBINARY;
    bin.len = NREC_PREFIX_MAX_LEN;
    dop_data* stored = tuple4_fld_data_alloc(session, memobj, &bin);
    if (stored == nullptr)
        return fail(session, kNoMemory, kLowFunc);
    rc = dop_from_outtext_fld(session, memobj, bytes, len, stored, &bin);
    if (rc < 0) {
        // The node is not in flds2 yet, so no later release would find it and it has to be freed
        // here.
        dop_data_free(session, memobj, stored, NTYPE_VARBINARY);
        return fail(session, rc, kLowFunc);
    }
    flds2[slot] = stored;
    return 0;
}

/* Reads a located user field; the manual-value form fills the manual
   slot from the stored bytes and leaves the plain node NULL. */
int32_t read_user(void* session, rt_memobj* memobj, const Rec& r, uint16_t no, uint16_t slot,
                  dop_data** flds, dop_data** flds2, const Located& l)
{
    // The answer has already passed check_answer, which limits the state to 0 or 1, so it can
    // serve directly as the out-text flag.
    return tuple4_fill_fld_data_low(session, memobj, no, slot, flds, flds2, r.d, r.p, l.p, l.len,
                                    l.state);
}

int32_t read_manual(void* session, rt_memobj* memobj, const Rec& r, uint16_t no, uint16_t slot,
                    dop_data** flds, dop_data** flds2, dop_data** cyt, uint8_t* work,
                    const char* func)
{
    // The manual array must exist even if the stored value turns out to be null, because the slot
    // is filled in that case too.
    if (cyt == nullptr)
        return fail(session, kHookErr, func);
    int32_t state = 0;
    const uint8_t* stored = nullptr;
    int16_t n = -1;
    // Pointer and length come back through the out parameters, so the returned locator answer is
    // not used.
    tuple4_nrec_get_nth_fld_cyt_manual(session, r.d, r.p, no, work, &state, nullptr, &stored, &n);
    if (state < 0)
        return fail(session, state, func);
    // A negative n, which includes the -2 of an empty or null field, becomes the null length with
    // a null pointer. Otherwise the bytes must lie in the record itself; the work area is not
    // accepted here.
    uint16_t len = NREC_LEN_NULL;
    if (n >= 0) {
        len = static_cast<uint16_t>(n);
        if (!inside(stored, len, r.p, r.len))
            return fail(session, kHookErr, func);
    } else {
        stored = nullptr;
    }
    // Comes after the checks, so an unsound answer leaves the slot as it was. An out-text node
    // from the previous record must not stay beside a manual value.
    ziz_rows::tuple4_release_outtext(session, memobj, flds, flds2, slot);
    int32_t rc = tuple4_fill_from_nrec_cyt_manual(session, memobj, slot, stored, len, cyt);
    if (rc < 0)
        return fail(session, rc, func);
    // The plain node is emptied once the manual slot has been filled, so that a value from the
    // previous record is not read in its place.
    dop_data_clear(session, memobj, flds[slot], &r.d->flds[no].type);
    return 0;
}



// Only the row number is known here, so the other two parts of the row id are set to zero to leave
// nothing from an earlier value.
void put_row_no(dop_data* node, int64_t row_no)
{
    auto* r = reinterpret_cast<dop_rowid*>(node);
    r->flag = DOP_FLAG_VALUE;
    r->val.epno = 0;
    r->val.hpno = 0;
    r->val.rowno = row_no;
}

/* The 16 bytes of an object id into a string node's inline buffer. */
void put_bytes(dop_data* node, const uint8_t* src, uint32_t n)
{
    auto* s = reinterpret_cast<dop_nstr*>(node);
    s->flag = DOP_FLAG_VALUE;
    s->len = n;
    s->n_blank = 0;
    std::memcpy(s->inline_data, src, n);
    s->data = s->inline_data;
}

/* A trailer piece `back` bytes before the end, `n` bytes long, when it
   lies after the control bytes. */
const uint8_t* from_end(const Rec& r, uint32_t back, uint32_t n)
{
    // Testing back against the length first keeps the subtraction from wrapping. With length 100,
    // control bytes ending at 10, back 20 and n 6, the piece starts at 80.
    if (back > r.len || r.len - back < r.data_start || n > back)
        return nullptr;
    return r.p + r.len - back;
}

// Takes the row number from the host when the descriptor says so, and otherwise from the trailer
// at the distance of the record's format. Where neither can give one the answer is -1, not an
// error.
int64_t row_no_of(const Rec& r)
{
    if (r.d->rowid_by_host != 0) {
        auto fn = ziz_types::hook<dta_hook_rec_rowno_fn>(DTA_HOOK_REC_ROWNO);
        return fn != nullptr ? static_cast<int64_t>(fn(r.p)) : -1;
    }
    const uint8_t* p = from_end(r, r.d->ext_rec != 0 ? kExtRowFromEnd : kPlainRowFromEnd,
                                NREC_U48_LEN);
    return p != nullptr ? static_cast<int64_t>(nrec_get_u48(p)) : -1;
}

/* The 64-bit value ahead of a plain trailer, -1 when the field area has
   fewer than 8 bytes before it. */
int64_t tail_val_of(const Rec& r)
{
    // The value ends where the trailer part begins. With length 60, back 20 and data_start 10
    // there are 40 bytes before it, enough for 10 + 8, and the value starts at 60 - 20 - 8 = 32.
    const uint32_t back = r.d->null_vblock != 0 ? kExtRowFromEnd : kPlainRowFromEnd;
    if (r.len - back < r.data_start + kTailLen)
        return -1;
    return static_cast<int64_t>(zq_get_le64(r.p + r.len - back - kTailLen));
}

/* A record offset the host gives for a piece of n bytes. */
int32_t host_piece(void* session, const Rec& r, int slot, uint32_t n, const uint8_t** out,
                   const char* func)
{
    auto fn = ziz_types::hook<dta_hook_rec_off_fn>(slot);
    if (fn == nullptr)
        return ziz_types::hook_missing(session, func);
    const uint32_t off = fn(r.d, r.p);
    // The offset is held against the length first, so that r.len - off cannot wrap. For a 16-byte
    // piece in a record of 100 bytes, offset 84 is accepted and 85 refused.
    if (off < r.data_start || off > r.len || n > r.len - off)
        return fail(session, kHookErr, func);
    *out = r.p + off;
    return 0;
}

int32_t read_lob_piece(void* session, rt_memobj* memobj, const Rec& r, dop_data* node,
                       const char* func)
{
    const uint8_t* p = nullptr;
    int32_t rc = host_piece(session, r, DTA_HOOK_REC_ROWINFO_OFF, kLobFldLen, &p, func);
    if (rc < 0)
        return rc;
    /* Row information is a handle of data outside the record: 21 bytes
       of another kind would be read as a different field. */
    if (p[0] != kRowinfoKind)
        return fail(session, kBadRec, func);
    rc = nstr_lob_assign_const_ex(session, memobj, reinterpret_cast<dop_nstr*>(node), kLobFldLen,
                                  p);
    return rc < 0 ? fail(session, rc, func) : 0;
}

/* Pseudo fields; oid_by_fixed picks hook 10 over hook 0 for the object
   id of records without the extended format. */
int32_t read_pseudo(void* session, rt_memobj* memobj, const Rec& r, uint16_t no, dop_data* node,
                    uint8_t* work, bool oid_by_fixed, const char* func)
{
    // The two number ranges are settled before the switch, which then handles single numbers and
    // refuses the rest. Results go straight into the node, and the record's bytes are reached
    // through host hooks or at distances from the record's end.
    const nrec_desc* d = r.d;
    if (no >= kFbackFirst && no <= kFbackLast) {
        auto fn = ziz_types::hook<dta_hook_rec_fback_fn>(DTA_HOOK_REC_FBACK);
        if (fn == nullptr)
            return ziz_types::hook_missing(session, func);
        // The hook gets the node itself and fills it, so there is no located answer to check here.
        const int32_t rc = fn(session, -1, memobj, static_cast<int16_t>(no), r.p, node, nullptr);
        return rc < 0 ? fail(session, rc, func) : 0;
    }
    if (no >= kConstFirst && no <= kConstLast) {
        // The constant is the same for every record, so the record is not read.
        ziz_types::put_int(node, kConstPseudoVal);
        return 0;
    }
    const uint8_t* p = nullptr;
    switch (no) {
    case TUPLE4_FLD_ROWID:
        put_row_no(node, row_no_of(r));
        return 0;
    case TUPLE4_FLD_TRXID:
        // A 48-bit value at distance 6 takes up exactly the last six bytes of the record.
        ziz_types::put_bigint(node, static_cast<int64_t>(nrec_get_u48(r.p + r.len - kTrxFromEnd)));
        return 0;
    case TUPLE4_FLD_EXT_VAL:
        // When the host supplies the row number the value is read at the distance where an
        // extended row number would otherwise be found. A piece that would reach into the control
        // bytes is an error here, unlike for the row number.
        p = from_end(r, d->rowid_by_host != 0 ? kExtRowFromEnd : kExtValFromEnd, NREC_U48_LEN);
        if (p == nullptr)
            return fail(session, kBadRec, func);
        ziz_types::put_bigint(node, static_cast<int64_t>(nrec_get_u48(p)));
        return 0;
    case TUPLE4_FLD_HOST_VAL: {
        const int slot = d->ext_rec != 0 ? DTA_HOOK_REC_HOST_VAL_EXT : DTA_HOOK_REC_HOST_VAL;
        auto fn = ziz_types::hook<dta_hook_rec_host_val_fn>(slot);
        if (fn == nullptr)
            return ziz_types::hook_missing(session, func);
        ziz_types::put_bigint(node, fn(r.p, -12, d->ext_rec, nullptr));
        return 0;
    }
    case TUPLE4_FLD_TABNO:
        // Records that carry their own table number are asked through the host; for the others the
        // descriptor's number holds for every record.
        if (d->has_tabno_rec == 1) {
            auto fn = ziz_types::hook<dta_hook_rec_tabno_fn>(DTA_HOOK_REC_TABNO);
            if (fn == nullptr)
                return ziz_types::hook_missing(session, func);
            ziz_types::put_int(node, static_cast<int32_t>(fn(d, r.p)));
        } else {
            ziz_types::put_int(node, static_cast<int32_t>(d->tabno));
        }
        return 0;
    case TUPLE4_FLD_OID: {
        // An extended record has the object id at an offset the host gives. In the other format a
        // locating hook finds it, and it may then lie in the work area.
        if (d->ext_rec != 0) {
            const int32_t rc = host_piece(session, r, DTA_HOOK_REC_OID_OFF, NREC_OID_LEN, &p, func);
            if (rc < 0)
                return rc;
            put_bytes(node, p, NREC_OID_LEN);
            return 0;
        }
        Located l;
        if (oid_by_fixed) {
            auto fn = ziz_types::hook<dta_hook_fld_fixed_fn>(DTA_HOOK_FLD_FIXED);
            if (fn == nullptr)
                return ziz_types::hook_missing(session, func);
            l.p = fn(session, d, r.p, 0, work, &l.len, &l.state, nullptr);
        } else {
            auto fn = ziz_types::hook<dta_hook_rec_oid_fn>(DTA_HOOK_REC_OID);
            if (fn == nullptr)
                return ziz_types::hook_missing(session, func);
            // This hook takes no state argument, so l.state stays 0 and a failure shows only as a
            // null or unsound pointer.
            l.p = fn(session, d, r.p, 0, work, &l.len);
        }
        // The range is checked for the full object id length and not for l.len, because that is
        // the number of bytes put_bytes copies.
        if (l.p == nullptr || l.state < 0 ||
            !(inside(l.p, NREC_OID_LEN, r.p, r.len) || inside(l.p, NREC_OID_LEN, work, NREC_WORK_LEN)))
            return fail(session, l.state < 0 ? l.state : kHookErr, func);
        put_bytes(node, l.p, NREC_OID_LEN);
        return 0;
    }
    case TUPLE4_FLD_ROWINFO:
        return read_lob_piece(session, memobj, r, node, func);
    case TUPLE4_FLD_TAIL_VAL:
        ziz_types::put_bigint(node, tail_val_of(r));
        return 0;
    default:
        return fail(session, kBadRec, func);
    }
}

uint16_t lob_mode(void* session)
{
    const tuple4_lob_mode_fn fn = g_lob_mode.load(std::memory_order_acquire);
    return fn != nullptr ? fn(session) : 0;
}

void notify_lob(void* session, const nrec_desc* d, uint16_t no, dop_data* node, uint16_t mode)
{
    // Only mode 2 asks for the notice, and only for BLOB and CLOB columns. A host without the hook
    // is not an error.
    if (mode != 2 || !is_lob(d->flds[no].type.code))
        return;
    if (auto fn = ziz_types::hook<dta_hook_lob_notify_fn>(DTA_HOOK_LOB_NOTIFY))
        fn(session, node);
}

dop_data** cyt_of(const tuple4* t) { return static_cast<dop_data**>(t->cyt_flds); }

/* One user field of a tuple or list through the position cache. */
int32_t fill_cached(void* session, rt_memobj* memobj, const Rec& r, uint16_t no, uint16_t slot,
                    dop_data** flds, dop_data** flds2, dop_data** cyt, int32_t manual,
                    Cache* c, uint8_t* work, const char* func)
{
    // A manual field is located by its own call, so it neither uses nor moves the position cache.
    if (manual != 0 && manual_fld(r.d, no))
        return read_manual(session, memobj, r, no, slot, flds, flds2, cyt, work, func);
    Located l;
    const int32_t rc = locate_cached(session, r, no, work, &l, c, func);
    return rc < 0 ? rc : read_user(session, memobj, r, no, slot, flds, flds2, l);
}

/* The pseudo slots of a tuple after its user fields. */
int32_t fill_trailer(void* session, rt_memobj* memobj, const Rec& r, tuple4* t,
                     const int64_t* row_no, const char* func)
{
    const nrec_desc* d = r.d;
    const uint16_t n = t->n_flds;
    nrec_trailer tr{};
    int32_t rc = nrec_read_trailer(r.p, r.len, d, &tr);
    if (rc < 0)
        return fail(session, rc, func);
    if (d->is_objtab != 0 && d->ext_rec != 0) {
        const uint8_t* p = nullptr;
        // A table that does not store the object id has none to locate, so its slot is left
        // untouched.
        if (d->oid_not_stored == 0) {
            rc = host_piece(session, r, DTA_HOOK_REC_OID_OFF, NREC_OID_LEN, &p, func);
            if (rc < 0)
                return rc;
            tuple4_set_oid_val(t, p);
        }
        // The handle is read into a temporary string and copied from there into the slot, so the
        // temporary can be cleared straight after. It is reset first because the assignment
        // expects a string node in a valid state.
        dop_nstr tmp{};
        ziz_rows::tuple4_str_reset(reinterpret_cast<dop_data*>(&tmp), DOP_FLAG_NULL);
        rc = read_lob_piece(session, memobj, r, reinterpret_cast<dop_data*>(&tmp), func);
        if (rc < 0)
            return rc;
        // put_bytes copies NBLOB_HDR_LEN bytes without a check, so a shorter value is not stored.
        if (tmp.len >= NBLOB_HDR_LEN)
            tuple4_set_rowinfo_val(t, tmp.data);
        nstr_clear(session, memobj, &tmp);
    }
    auto* mvcc = reinterpret_cast<tuple4_mvcc*>(t->flds[n - 2]);
    int64_t rowno = 0;
    // The two formats use the words differently: the transaction id goes to word2 in an extended
    // record and to word1 in a plain one. In the extended format word1 is written only if the
    // descriptor has that value.
    if (d->ext_rec != 0) {
        mvcc->word2 = tr.trxid;
        mvcc->vb_byte = tr.vblock.head;
        // The top bit is masked off and not kept as part of the number: 0x80000005 becomes 5.
        mvcc->vb_num = tr.vblock.num & 0x7FFFFFFFu;
        mvcc->vb_num2 = tr.vblock.seq;
        if (d->has_ext_val != 0)
            mvcc->word1 = tr.ext_val;
        /* The host is asked only when no row number is given. */
        rowno = row_no != nullptr ? *row_no : row_no_of(r);
    } else {
        mvcc->word1 = tr.trxid;
        if (d->has_tail_val != 0)
            ziz_types::put_bigint(t->flds[n - 3], tail_val_of(r));
        rowno = static_cast<int64_t>(tr.row_no);
    }
    // A row number given by the caller wins in both formats, even where the trailer has supplied
    // one.
    put_row_no(t->flds[n - 1], row_no != nullptr ? *row_no : rowno);
    return 0;
}

// Fills the slots whose index equals the field number, either 0 to count - 1 or the numbers in
// nos. Ascending numbers let the cache go on from field to field. An error stops the loop, and the
// slots filled before it keep their new values.
int32_t from_nrec_fields(void* session, rt_memobj* memobj, const Rec& r, tuple4* t,
                         int32_t manual, const uint16_t* nos, uint16_t count, const char* func)
{
    // The one buffer serves all fields in turn. A located pointer may point into it, so each value
    // has to be decoded before the next field is looked up.
    uint8_t work[NREC_WORK_LEN];
    Cache c;
    // Read once, so that the fields of one record are treated under the same mode.
    const uint16_t mode = lob_mode(session);
    for (uint16_t k = 0; k < count; ++k) {
        const uint16_t no = nos != nullptr ? nos[k] : k;
        if (!is_user(r.d, no))
            return fail(session, kBadRec, func);
        const int32_t rc = fill_cached(session, memobj, r, no, no, t->flds, t->flds2, cyt_of(t),
                                       manual, &c, work, func);
        if (rc < 0)
            return rc;
        // Comes after the read, since the host is handed the filled node.
        notify_lob(session, r.d, no, t->flds[no], mode);
    }
    return 0;
}

// Checks the record first, then makes the manual slots, then reads the user fields and last the
// trailer. The tuple is not touched until the record has been accepted.
int32_t with_space(void* session, rt_memobj* memobj, const uint8_t* rec, const nrec_desc* d,
                   tuple4* t, int32_t manual, const int64_t* row_no, const char* func)
{
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0)
        return fail(session, rc, func);
    if (manual != 0) {
        // read_manual refuses a missing manual array, so it is created before the first field is
        // read.
        rc = tuple4_cyt_manual_create(session, memobj, t);
        if (rc < 0)
            return fail(session, rc, func);
    }
    rc = from_nrec_fields(session, memobj, r, t, manual, nullptr, d->n_flds, func);
    if (rc < 0)
        return rc;
    return fill_trailer(session, memobj, r, t, row_no, func);
}

// Creates a tuple and fills it. The caller owns the result; on failure it gets null, and the
// reason through out_code if that is not null.
tuple4* new_from_nrec(void* session, rt_memobj* memobj, const uint8_t* rec, const nrec_desc* d,
                      int32_t manual, const int64_t* row_no, int32_t* out_code, const char* func)
{
    tuple4* t = tuple4_space_create(session, memobj, d);
    int32_t rc = t == nullptr ? fail(session, kNoMemory, func) : 0;
    if (rc == 0)
        rc = with_space(session, memobj, rec, d, t, manual, row_no, func);
    if (out_code != nullptr)
        *out_code = rc;
    if (rc < 0 && t != nullptr) {
        /* Out-text nodes and long strings read so far go with it. */
        tuple4_free(session, memobj, t, d);
        t = nullptr;
    }
    return t;
}

/* Field lists. */
bool skipped_oid(const nrec_desc* d, uint16_t no)
{
    return no == TUPLE4_FLD_OID && d->oid_not_stored == 1;
}

// Reads one field that has no neighbour to go on from. The order of tests matters: pseudo numbers
// leave before the descriptor's field entry is looked at, and manual fields before a plain read
// would decode their stored bytes.
int32_t fill_one(void* session, rt_memobj* memobj, const Rec& r, uint16_t no, uint16_t slot,
                 dop_data** flds, dop_data** flds2, dop_data** cyt, int32_t manual, uint8_t* work,
                 bool oid_by_fixed, const char* func)
{
    if (!is_user(r.d, no))
        return read_pseudo(session, memobj, r, no, flds[slot], work, oid_by_fixed, func);
    if (manual != 0 && manual_fld(r.d, no))
        return read_manual(session, memobj, r, no, slot, flds, flds2, cyt, work, func);
    Located l;
    const int32_t rc = by_fixed(session, r, no, work, &l, func);
    return rc < 0 ? rc : read_user(session, memobj, r, no, slot, flds, flds2, l);
}

int32_t list_tabno(void* session, const Rec& r, fillinfo* list, const char* func)
{
    // The table number is an extra result of the list, not one of its fields, and the host is
    // asked only if the list wants it.
    if (list->get_tabno != 1)
        return 0;
    auto fn = ziz_types::hook<dta_hook_rec_tabno_fn>(DTA_HOOK_REC_TABNO);
    if (fn == nullptr)
        return ziz_types::hook_missing(session, func);
    list->tabno = static_cast<int32_t>(fn(r.d, r.p));
    return 0;
}

// Fills a list slot by slot, either field by field past a skip list or by walking on from the last
// variable field. Slot k takes the field fld_nos[k], so the order of numbers in the list decides
// how often a walk can be carried on. The first error ends the loop.
int32_t fill_list(void* session, fillinfo* list, const uint8_t* rec, rt_memobj* memobj,
                  const nrec_desc* d, const uint16_t* skip, uint16_t n_skip, bool by_slct,
                  int32_t manual, const char* func)
{
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0)
        return fail(session, rc, func);
    // Done after the record has been accepted, so a bad record leaves the old values in place.
    // Slots skipped in the loop are then left cleared.
    tuple4_fillinfo_clear_data(session, memobj, list, d);
    uint8_t work[NREC_WORK_LEN];
    uint16_t prev = NREC_POS_NONE;
    uint16_t prev_off = NREC_POS_NONE;
    uint16_t prev_posv = NREC_POS_NONE;
    for (uint16_t k = 0; k < list->n_flds && rc == 0; ++k) {
        const uint16_t no = list->fld_nos[k];
        if (skipped_oid(d, no))
            continue;
        if (by_slct) {
            // A field is read only if the lookup in the skip list answers 0. With gaps between the
            // fields no position is carried along, and each one is located on its own.
            if (tuple4_exec_colid_exist_slct(skip, n_skip, no) == 0)
                rc = fill_one(session, memobj, r, no, k, list->flds, list->flds2, list->cyt_flds,
                              manual, work, false, kFldFunc);
            continue;
        }
        // A walk goes forward only. For the variable fields 3, 8, 5, 9, the 5 is located on its
        // own and prev stays 8, so 9 can go on from 8.
        if (prev != NREC_POS_NONE && no <= prev) {
            rc = fill_one(session, memobj, r, no, k, list->flds, list->flds2, list->cyt_flds,
                          manual, work, false, kFldFunc);
            continue;
        }
        uint16_t off = NREC_POS_NONE;
        uint16_t posv = NREC_POS_NONE;
        char kind = 'F';
        rc = tuple4_fill_fld_data_with_prev_offset(session, no, k, list->flds, list->flds2,
                                                   list->cyt_flds, rec, memobj, d, manual, prev,
                                                   prev_off, prev_posv, &off, &posv, &kind);
        // Fields read without a walk answer 'F' and report no position, so prev stays at the last
        // field that was walked to.
        if (rc == 0 && kind == 'V') {
            prev = no;
            prev_off = off;
            prev_posv = posv;
        }
    }
    if (rc == 0)
        rc = list_tabno(session, r, list, func);
    return rc < 0 ? fail(session, rc, func) : 0;
}

}  // namespace

extern "C" {

// Passing null brings the mode back to 0, and no large-object notices are sent.
void tuple4_set_lob_mode_reader(tuple4_lob_mode_fn fn)
{
    g_lob_mode.store(fn, std::memory_order_release);
}

// The common end of the plain reads: it turns located bytes into the node at flds[slot]. The
// caller has to have checked the bytes, as only the field number is tested here. A length of
// NREC_LEN_NULL gives a null value.
int32_t tuple4_fill_fld_data_low(void* session, rt_memobj* memobj, uint16_t no, uint16_t slot,
                                 dop_data** flds, dop_data** flds2, const nrec_desc* d,
                                 const uint8_t* rec, const uint8_t* bytes, uint16_t len,
                                 int32_t outtext)
{
    if (!is_user(d, no))
        return fail(session, kBadRec, kLowFunc);
    /* The previous record's out-text node goes first. */
    ziz_rows::tuple4_release_outtext(session, memobj, flds, flds2, slot);
    const nrec_fld& f = d->flds[no];
    int32_t rc = 0;
    // An out-text field that is null has nothing to expand, so it takes the ordinary path and no
    // stored form is kept in flds2.
    if (outtext == 1 && len != NREC_LEN_NULL) {
        rc = read_outtext(session, memobj, no, slot, flds, flds2, d, bytes, len);
        if (rc < 0)
            return rc;
    } else {
        rc = dop_from_rec_fld(session, memobj, bytes, len, flds[slot], &f.type);
        if (rc < 0)
            return fail(session, rc, kLowFunc);
    }
    // The hook receives the node's data pointer, so it is called only for a value that is not
    // null, and after the decoding has set that pointer.
    if (is_lob(f.type.code) && !DOP_FLAG_IS_NULL(flds[slot]->flag)) {
        if (auto fn = ziz_types::hook<dta_hook_lob_field_fn>(DTA_HOOK_LOB_FIELD))
            fn(reinterpret_cast<dop_nstr*>(flds[slot])->data, no, d, rec);
    }
    return 0;
}

// Returns the located bytes without decoding them. The pointer may lead into the caller's work
// area, so it holds only until that buffer is used again or the record goes away. Keeping the same
// cache between calls on one record saves walking from its start.
const uint8_t* tuple4_get_rec_nth_fld(void* session, const nrec_desc* d, const uint8_t* rec,
                                      uint16_t no, uint8_t* work, uint16_t* out_len,
                                      int32_t* out_outtext, uint16_t* cache)
{
    const uint8_t* p = nullptr;
    if (ziz_rows::tuple4_locate_fld(session, d, rec, no, work, &p, out_len, out_outtext, cache,
                                    "tuple4_get_rec_nth_fld") < 0)
        return nullptr;
    return p;
}

// Stands on its own: it opens the record and locates the field without an earlier position, so
// fields may be read in any order.
int32_t tuple4_fill_fld_data(void* session, uint16_t no, uint16_t slot, dop_data** flds,
                             dop_data** flds2, dop_data** cyt, const uint8_t* rec,
                             rt_memobj* memobj, const nrec_desc* d, int32_t manual)
{
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0)
        return fail(session, rc, kFldFunc);
    uint8_t work[NREC_WORK_LEN];
    return fill_one(session, memobj, r, no, slot, flds, flds2, cyt, manual, work, false, kFldFunc);
}

// Reads one field and tells the caller whether the next can go on from it. With *out_kind 'V' the
// walk was used and *out_off and *out_posv are its position; with 'F' the caller has to keep the
// position it had.
int32_t tuple4_fill_fld_data_with_prev_offset(void* session, uint16_t no, uint16_t slot,
                                              dop_data** flds, dop_data** flds2, dop_data** cyt,
                                              const uint8_t* rec, rt_memobj* memobj,
                                              const nrec_desc* d, int32_t manual,
                                              uint16_t prev_fld, uint16_t prev_off,
                                              uint16_t prev_posv, uint16_t* out_off,
                                              uint16_t* out_posv, char* out_kind)
{
    *out_kind = 'F';
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0)
        return fail(session, rc, kPrevFunc);
    uint8_t work[NREC_WORK_LEN];
    // Pseudo fields, fields with a fixed offset and manual values are not reached by walking, so
    // they go the single-field way and *out_kind stays 'F'.
    if (!is_user(d, no) || d->flds[no].rec_off != NREC_NO_OFFSET ||
        (manual != 0 && manual_fld(d, no)))
        return fill_one(session, memobj, r, no, slot, flds, flds2, cyt, manual, work, true,
                        kPrevFunc);
    Located l;
    rc = by_walk(session, r, no, work, &l, prev_fld, prev_off, prev_posv, out_off, out_posv,
                 kPrevFunc);
    // Returns while *out_kind is still 'F', so a failed walk does not pass for a position to
    // resume from.
    if (rc < 0)
        return rc;
    *out_kind = 'V';
    return read_user(session, memobj, r, no, slot, flds, flds2, l);
}

// Walks to the field even if it has a fixed offset. The new position is not handed back, so a
// following call has to bring its own. There is no manual path here.
int32_t tuple4_fill_app_fld_data(void* session, uint16_t no, uint16_t slot, dop_data** flds,
                                 dop_data** flds2, const uint8_t* rec, rt_memobj* memobj,
                                 const nrec_desc* d, uint16_t prev_fld, uint16_t prev_off,
                                 uint16_t prev_posv)
{
    static const char kFunc[] = "tuple4_fill_app_fld_data";
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0 || !is_user(d, no))
        return fail(session, rc < 0 ? rc : kBadRec, kFunc);
    uint8_t work[NREC_WORK_LEN];
    Located l;
    uint16_t off = 0;
    uint16_t posv = 0;
    rc = by_walk(session, r, no, work, &l, prev_fld, prev_off, prev_posv, &off, &posv, kFunc);
    return rc < 0 ? rc : read_user(session, memobj, r, no, slot, flds, flds2, l);
}

// The caller already knows where the field is and gives the offset to the host. The offset itself
// is not checked here; the answer is, by check_answer, before any byte is decoded.
int32_t tuple4_fill_fld_data_by_rec_var_offset(void* session, uint16_t no, uint16_t slot,
                                               dop_data** flds, dop_data** flds2,
                                               const uint8_t* rec, rt_memobj* memobj,
                                               const nrec_desc* d, uint16_t rec_off)
{
    static const char kFunc[] = "tuple4_fill_fld_data_by_rec_var_offset";
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0 || !is_user(d, no))
        return fail(session, rc < 0 ? rc : kBadRec, kFunc);
    auto fn = ziz_types::hook<dta_hook_fld_at_fn>(DTA_HOOK_FLD_AT);
    if (fn == nullptr)
        return ziz_types::hook_missing(session, kFunc);
    uint8_t work[NREC_WORK_LEN];
    Located l;
    l.p = fn(session, d, rec, no, rec_off, &l.len, &l.state, work);
    rc = check_answer(session, r, no, l, work, kFunc);
    return rc < 0 ? rc : read_user(session, memobj, r, no, slot, flds, flds2, l);
}

// Reads without manual slots and takes the row number from the record or the host.
tuple4* tuple4_from_nrec(void* session, rt_memobj* memobj, const uint8_t* rec,
                         const nrec_desc* d, int32_t* out_code)
{
    return new_from_nrec(session, memobj, rec, d, 0, nullptr, out_code, "tuple4_from_nrec");
}

int32_t tuple4_from_nrec_with_space_low(void* session, rt_memobj* memobj, const uint8_t* rec,
                                        const nrec_desc* d, tuple4* t, int32_t manual)
{
    return with_space(session, memobj, rec, d, t, manual, nullptr,
                      "tuple4_from_nrec_with_space_low");
}

int32_t tuple4_from_nrec_with_space(void* session, rt_memobj* memobj, const uint8_t* rec,
                                    const nrec_desc* d, tuple4* t)
{
    return tuple4_from_nrec_with_space_low(session, memobj, rec, d, t, 0);
}

// Manual slots are used whenever the descriptor says the table has such columns; d is tested for
// null before that flag is read. The given row number is passed on by address, which is how
// fill_trailer tells it from none.
tuple4* tuple4_from_nrec_with_rowid(void* session, rt_memobj* memobj, const uint8_t* rec,
                                    const nrec_desc* d, int64_t row_no, int32_t* out_code)
{
    return new_from_nrec(session, memobj, rec, d, d != nullptr && d->has_cyt_manual == 1 ? 1 : 0,
                         &row_no, out_code, "tuple4_from_nrec_with_rowid");
}

// Reads just the fields in nos, or the first count fields if nos is null, and then the trailer
// slots. The other user slots are not cleared, so in a reused tuple they keep the values of the
// previous record.
int32_t tuple4_part_from_nrec_with_space(void* session, rt_memobj* memobj, const uint8_t* rec,
                                         const nrec_desc* d, tuple4* t, uint16_t count,
                                         const uint16_t* nos)
{
    static const char kFunc[] = "tuple4_part_from_nrec_with_space";
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0)
        return fail(session, rc, kFunc);
    rc = from_nrec_fields(session, memobj, r, t, 0, nos, count, kFunc);
    return rc < 0 ? rc : fill_trailer(session, memobj, r, t, nullptr, kFunc);
}

// The form for whole lists: it walks on from field to field, so a list in ascending field order
// needs the fewest fresh starts.
int32_t tuple4_fill_data_low(void* session, fillinfo* list, const uint8_t* rec,
                             rt_memobj* memobj, const nrec_desc* d, int32_t manual)
{
    return fill_list(session, list, rec, memobj, d, nullptr, 0, false, manual,
                     "tuple4_fill_data_low");
}

int32_t tuple4_fill_data(void* session, fillinfo* list, const uint8_t* rec, rt_memobj* memobj,
                         const nrec_desc* d)
{
    return tuple4_fill_data_low(session, list, rec, memobj, d, 0);
}

// Leaves out the fields named in skip, whose slots end up cleared and not with their old values.
int32_t tuple4_fill_data_low_by_slct(void* session, fillinfo* list, const uint8_t* rec,
                                     rt_memobj* memobj, const nrec_desc* d,
                                     const uint16_t* skip, uint16_t n_skip, int32_t manual)
{
    return fill_list(session, list, rec, memobj, d, skip, n_skip, true, manual,
                     "tuple4_fill_data_low_by_slct");
}

int32_t tuple4_fill_data_by_slct(void* session, fillinfo* list, const uint8_t* rec,
                                 rt_memobj* memobj, const nrec_desc* d, const uint16_t* skip,
                                 uint16_t n_skip)
{
    return tuple4_fill_data_low_by_slct(session, list, rec, memobj, d, skip, n_skip, 0);
}

void tuple4_set_oid_val(tuple4* t, const uint8_t* oid)
{
    // The slot is the fourth from the end, so this is for tuples that have all four trailing
    // slots. The bytes are copied.
    put_bytes(t->flds[t->n_flds - 4], oid, NREC_OID_LEN);
}

void tuple4_set_rowinfo_val(tuple4* t, const uint8_t* handle)
{
    put_bytes(t->flds[t->n_flds - 3], handle, NBLOB_HDR_LEN);
}

}  // extern "C"

namespace ziz_rows {

// Every reader of a record passes through here first; the bounds checks above rest on the length
// and data_start set here. On failure the view is not filled in.
int32_t nrec_open_view(const uint8_t* rec, const nrec_desc* d, nrec_view* r)
{
    if (rec == nullptr || d == nullptr)
        return kBadRec;
    /* The page holds what the length word says; it must at least hold
       the header and the trailer. */
    const int32_t len = nrec_read_len(rec, nrec_get_len(rec), d);
    if (len < 0)
        return len;
    r->p = rec;
    r->len = static_cast<uint32_t>(len);
    // The field area begins after the two length bytes and the control bytes. Inner records have
    // control bits for n_flds fields, others for n_napp, so the wrong count would shift every
    // lower bound.
    r->data_start = 2 + nrec_ctl_len(d->inner_rec != 0 ? d->n_flds : d->n_napp);
    r->d = d;
    return 0;
}

// Locates one user field and carries the position between calls in a plain array of three. The
// cache counts as empty when cache[0] is 0xFFFE, and it is good for one record only. On failure
// the outputs stay at null, NREC_POS_NONE and 0.
int32_t tuple4_locate_fld(void* session, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                          uint8_t* work, const uint8_t** bytes, uint16_t* out_len,
                          int32_t* out_outtext, uint16_t* cache, const char* func)
{
    *bytes = nullptr;
    *out_len = NREC_POS_NONE;
    *out_outtext = 0;
    Rec r{};
    int32_t rc = nrec_open_view(rec, d, &r);
    if (rc < 0 || !is_user(d, no))
        return fail(session, rc < 0 ? rc : kBadRec, func);
    Cache c{cache[0], cache[1], cache[2]};
    Located l;
    rc = locate_cached(session, r, no, work, &l, &c, func);
    if (rc < 0)
        return rc;
    // Written back only after success, in the order field, offset, posv that the next call reads,
    // so a failed lookup leaves the last good position.
    cache[0] = c.fld;
    cache[1] = c.off;
    cache[2] = c.posv;
    *bytes = l.p;
    *out_len = l.len;
    *out_outtext = l.state;
    return 0;
}

}  // namespace ziz_rows
