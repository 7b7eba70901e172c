/* The byte image of an object value: the value blocks that a parameter or
   column of a composite type carries, and the head (magic, packed type
   descriptor) before them for a class stored in a BLOB. The writer turns
   application values into the server's form and never writes past the
   room it is given; the reader keeps owned copies in the server's form
   and checks every count and length against the bytes left before it
   allocates or skips anything. */
#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "client/mem_mgmt.h"
#include "client/zpi_handle.h"
#include "client/zpi_type_maps.h"
#include "client_ext/zpi_obj.h"
#include "client_ext/zpi_obj_util.h"
#include "convert/cnvt_frame.h"

/* Class values by id, in the order their blocks begin; ids are dense, so
   the registry is an array indexed by id. */
struct zpi_unpack_reg {
    // Borrowed pointers: the destructor frees the array alone, and the objects stay with the value
    // tree being read.
    zpi_obj** objs = nullptr;
    uint32_t count = 0;
    uint32_t cap = 0;
    ~zpi_unpack_reg()
    {
        if (objs != nullptr)
            di_free(&zpi_mem_mgmt, objs);
    }
};

namespace {

// write_elem turns this converter result into a null element for a scalar that is not a LOB.
constexpr int32_t kEmpty = 70001;
// Positive, unlike the other failures here, so a plain rc < 0 test misses it; callers of the
// converter test for it by name.
constexpr int32_t kNoRoom = 70002;
constexpr int32_t kBadDbType = -70003;
// Covers a malformed image and also nesting deeper than ZPI_OBJ_MAX_DEPTH, in both directions.
constexpr int32_t kDamaged = -70013;

using ziz_obj::char_payload;
using ziz_obj::code_of;
using ziz_obj::kBadBuffer;
using ziz_obj::kBadCType;
using ziz_obj::kBadLength;
using ziz_obj::kNoMemory;
using ziz_obj::kOk;

// Decides the width of the length before a scalar's bytes, four bytes for a LOB and two for the
// rest; the writer and the reader must both ask here to stay in step.
bool lob_code(int32_t t) { return t == NTYPE_BLOB || t == NTYPE_CLOB; }

zpi_dtype_info dtype_of(const zpi_type_desc* t)
{
    zpi_dtype_info d{};
    d.type = static_cast<uint32_t>(t->type);
    d.length = static_cast<uint32_t>(t->prec);
    d.scale = static_cast<uint32_t>(t->scale);
    return d;
}

/* ---- writing ---- */

struct Out {
    uint8_t* base;
    uint64_t end;     /* first byte past the room */
    // An offset from base, as end is, not a pointer; it moves past bytes only when they are final
    // or reserved for a later patch.
    uint64_t cur;
    const zpi_zone_info* zone;
    int depth;

    // Testing cur <= end first keeps the subtraction from wrapping, and comparing n with the
    // difference avoids an overflow that cur + n could have.
    bool room(uint64_t n) const { return cur <= end && n <= end - cur; }
    // The put methods do not check anything: the caller must have asked room() for the bytes
    // first.
    void u8(uint8_t v) { base[cur++] = v; }
    void u16(uint16_t v)
    {
        zq_put_le16(base + cur, v);
        cur += 2;
    }
    void u32(uint32_t v)
    {
        zq_put_le32(base + cur, v);
        cur += 4;
    }
};

// Declared early because the writing is recursive: a block writes its slots through write_elem,
// which comes back here for a nested object.
int32_t write_block(Out& w, zpi_obj* obj);

/* A converter cannot tell a value too long for its column from one too
   long for the room: what fails for want of room converts into a scratch
   area of the most the value can take. */
bool short_of_room(const zpi_obj_aval* v, const zpi_dtype_info* d, const zpi_zone_info* zone, uint64_t room)
{
    // A length of ZSQL_NTS means the text ends at its NUL, so it is measured here to size the
    // scratch area.
    const int64_t len = v->len == ZSQL_NTS && v->data != nullptr
                            ? static_cast<int64_t>(std::strlen(static_cast<const char*>(v->data)))
                            : v->len;
    // At least 65536 bytes, one more than a two-byte length can express, or four times the input
    // plus 64 if that is larger. An input of 10 bytes gets 65536, one of 100000 bytes gets 400064.
    const uint64_t most = std::max<uint64_t>(uint64_t{UINT16_MAX} + 1, 4 * static_cast<uint64_t>(std::max<int64_t>(len, 0)) + 64);
    // The first attempt already had as much room as the scratch would give, so a second one could
    // not tell more.
    if (most <= room)
        return false;
    auto* scratch = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, most, __FILE__, __LINE__));
    if (scratch == nullptr)
        return false;
    uint64_t written = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    const int32_t rc = zpi_ctype2dtype(v->data, v->len, static_cast<int16_t>(v->ctype), scratch, most, d, zone,
                                       &written, &used, &taken);
    di_free(&zpi_mem_mgmt, scratch);
    // True only if the value converts with ample space and its result is larger than the real
    // room; otherwise the caller keeps the first error, which is about the value itself.
    return rc >= 0 && rc != kNoRoom && written > room;
}

/* One scalar converted into the server's form at w.cur + head. */
int32_t convert_into(Out& w, uint64_t head, const zpi_obj_aval* v, const zpi_type_desc* t, const zpi_zone_info* zone,
                     uint64_t* written)
{
    // Has to come before the subtraction for room below, which would wrap if the head did not fit.
    // The head bytes are only left free: the caller fills them and moves w.cur once the length is
    // known.
    if (!w.room(head))
        return kNoRoom;
    const zpi_dtype_info d = dtype_of(t);
    uint64_t used = 0;
    uint64_t taken = 0;
    *written = 0;
    const uint64_t room = w.end - w.cur - head;
    const int32_t rc = zpi_ctype2dtype(v->data, v->len, static_cast<int16_t>(v->ctype), w.base + w.cur + head, room,
                                       &d, zone, written, &used, &taken);
    // These codes may mean either a value too long for its column or too little room, so only they
    // are worth the second conversion.
    const bool maybe_room = rc == ZPI_CNVT_STR_TRUNCATED || rc == ZPI_CNVT_SHORT_BUFFER || rc == kNoRoom ||
                            rc == ZPI_CNVT_TRUNC;
    if (maybe_room && short_of_room(v, &d, zone, room))
        return kNoRoom;
    return rc;
}

// An element is a zero byte, a presence byte (0 for null, 1 for a value) and then the value. A
// 3-byte scalar takes 7 bytes: 0, 1, a two-byte length of 3, the data. A 3-byte LOB takes 9, as
// its length has four bytes. A nested object has no length here because its block carries its own.
int32_t write_elem(Out& w, const zpi_type_desc* t, const zpi_obj_aval* v, const zpi_zone_info* zone)
{
    if (!w.room(2))
        return kNoRoom;
    const uint64_t at = w.cur;
    w.base[at] = 0;
    if (v == nullptr) {
        w.base[at + 1] = 0;
        w.cur += 2;
        return kOk;
    }
    w.base[at + 1] = 1;
    const int32_t code = code_of(t);
    if (lob_code(code)) {
        uint64_t n = 0;
        const int32_t rc = convert_into(w, 6, v, t, zone, &n);
        // Other positive results are warnings, and the converted bytes are kept.
        if (rc < 0 || rc == kNoRoom)
            return rc;
        if (n > UINT32_MAX)
            return kBadLength;
        zq_put_le32(w.base + at + 2, static_cast<uint32_t>(n));
        w.cur += 6 + n;
        return kOk;
    }
    if (zpi_node_is_obj_low(t)) {
        // The application type that a nested value must be bound with; it follows the type code
        // first, and a class that is a collection counts as an array.
        const int32_t want = code == NTYPE_ARR ? ZSQL_C_ARRAY
                             : code == NTYPE_SARR ? ZSQL_C_SARRAY
                             : code == NTYPE_RECORD ? ZSQL_C_RECORD
                             : zpi_type_is_coll(t) ? ZSQL_C_ARRAY
                                                   : ZSQL_C_CLASS;
        /* A collection class goes as an array or as a class. */
        const bool ok = v->ctype == want || (zpi_type_is_coll(t) && v->ctype == ZSQL_C_CLASS);
        if (!ok)
            return kBadCType;
        // For an object element the data pointer is the object handle itself, so the handle's kind
        // and its descriptor are checked before the block is written from it.
        auto* nested = static_cast<zpi_obj*>(v->data);
        if (!hhead_magic_valid(nested, ZPI_HANDLE_OBJ) || nested->type_desc == nullptr)
            return kBadBuffer;
        if (!zpi_type_is_same(nested->type_desc, t))
            return kBadCType;
        w.cur += 2;
        return write_block(w, nested);
    }
    uint64_t n = 0;
    const int32_t rc = convert_into(w, 4, v, t, zone, &n);
    // The presence byte was already set to 1, so it is put back to 0 and only the two head bytes
    // are kept, the same form as a null value.
    if (rc == kEmpty) {
        w.base[at + 1] = 0;
        w.cur += 2;
        return kOk;
    }
    if (rc < 0 || rc == kNoRoom)
        return rc;
    // A length of 65535 still fits the two-byte field. On a larger one w.cur has not moved, so the
    // bytes converted so far are not part of the image.
    if (n > UINT16_MAX)
        return kBadLength;
    zq_put_le16(w.base + at + 2, static_cast<uint16_t>(n));
    w.cur += 4 + n;
    return kOk;
}

// Only slots of kind 1 hold application values; for any other kind the result is null, which
// write_elem writes as a null element.
const zpi_obj_aval* aval_at(const zpi_obj* o, uint32_t i)
{
    return o->val_kind == 1 && o->vals != nullptr ? static_cast<const zpi_obj_aval*>(o->vals[i]) : nullptr;
}

// Asks for the type slot by slot, since the fields of a record or class differ; arrays and
// collections other than index-by take the same path.
int32_t write_slots(Out& w, zpi_obj* o)
{
    for (uint32_t i = 0; i < o->nvals; ++i) {
        const zpi_type_desc* t = zpi_get_obj_nth_fld_type(o->type_desc, i);
        if (t == nullptr)
            return kDamaged;
        const int32_t rc = write_elem(w, t, aval_at(o, i), w.zone);
        if (rc != kOk)
            return rc;
    }
    return kOk;
}

// Each node becomes a key followed by an ordinary element. A character key is a four-byte length
// and its bytes without a terminator, so "ab" takes 6 bytes; an integer key is four bytes with no
// length.
int32_t write_indtab(Out& w, zpi_obj* o, const zpi_coll_desc* c)
{
    // A copy, so that clearing nul_term for character data leaves the zone shared by the rest of
    // the write as it was.
    zpi_zone_info zone = *w.zone;
    const int32_t kt = code_of(&c->key);
    for (zpi_indtab_node* n = o->nodes.first; n != nullptr; n = n->next) {
        if (n->key_ctype == ZSQL_C_CHAR) {
            n->key_ctype = ZSQL_C_NCHAR;
            zone.nul_term = 0;
        }
        if (!zpi_indtab_valid_key_type(n->key_ctype))
            return kBadCType;
        if (char_payload(kt)) {
            if (n->key_ctype != ZSQL_C_NCHAR)
                return kBadCType;
            // A negative length means NUL-terminated text; a missing key pointer then counts as an
            // empty key.
            const int64_t klen = n->key_len >= 0 ? n->key_len
                                 : n->key != nullptr ? static_cast<int64_t>(std::strlen(static_cast<char*>(n->key)))
                                                     : 0;
            if (klen > UINT32_MAX || !w.room(4 + static_cast<uint64_t>(klen)))
                return kNoRoom;
            w.u32(static_cast<uint32_t>(klen));
            if (klen != 0)
                std::memcpy(w.base + w.cur, n->key, static_cast<size_t>(klen));
            w.cur += static_cast<uint64_t>(klen);
        } else {
            if (n->key_ctype == ZSQL_C_NCHAR)
                return kBadCType;
            if (!w.room(4))
                return kNoRoom;
            // An integer key is stored in the pointer variable itself, not behind it; its low 32
            // bits go into the image.
            w.u32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n->key)));
        }
        int32_t rc;
        // A value length of -1 marks a null value, and write_elem is told so by a null pointer.
        if (n->val_len == -1) {
            rc = write_elem(w, &c->elem, nullptr, &zone);
        } else {
            zpi_zone_info vzone = zone;
            zpi_obj_aval v{n->val_ctype, n->val, n->val_len};
            if (v.ctype == ZSQL_C_CHAR) {
                v.ctype = ZSQL_C_NCHAR;
                vzone.nul_term = 0;
            }
            rc = write_elem(w, &c->elem, &v, &vzone);
        }
        if (rc != kOk)
            return rc;
    }
    return kOk;
}

// Every block starts with a length that is known only at the end, so its place is reserved and
// patched after the contents. The length counts the block's own head: a record with two null
// fields gives 4 + 2 + 2 = 8. An early return leaves depth raised, which does no harm because any
// error ends the whole write.
int32_t write_block(Out& w, zpi_obj* o)
{
    if (++w.depth > ZPI_OBJ_MAX_DEPTH)
        return kDamaged;
    const zpi_type_desc* t = o->type_desc;
    const int32_t code = code_of(t);
    const uint64_t start = w.cur;
    int32_t rc = kOk;
    if (code == NTYPE_RECORD) {
        if (!w.room(4))
            return kNoRoom;
        w.cur += 4;
        rc = write_slots(w, o);
        if (rc == kOk)
            zq_put_le32(w.base + start, static_cast<uint32_t>(w.cur - start));
    } else if (code == NTYPE_SARR || code == NTYPE_ARR) {
        // Both heads begin with the block length and the element count. The longer one has three
        // more four-byte fields, which stay zero; the reader takes the last two as counts of
        // entries to skip, so here it skips nothing.
        const uint64_t head = code == NTYPE_ARR ? 20 : 8;
        if (!w.room(head))
            return kNoRoom;
        std::memset(w.base + w.cur, 0, head);
        zq_put_le32(w.base + start + 4, o->nvals);
        w.cur += head;
        rc = write_slots(w, o);
        if (rc == kOk)
            zq_put_le32(w.base + start, static_cast<uint32_t>(w.cur - start));
    } else if (zpi_type_is_cls(t) && t->obj_desc != nullptr) {
        const auto* cls = static_cast<const zpi_cls_desc*>(t->obj_desc);
        if (!w.room(5))
            return kNoRoom;
        // Zero says that the contents follow; the reader takes any other value to mean the id of
        // an earlier object. The writer always spells the contents out.
        w.u8(0);
        w.cur += 4;
        if (cls->kind == ZPI_CLS_KIND_COLL && cls->coll != nullptr) {
            const zpi_coll_desc* c = cls->coll;
            if (!w.room(2))
                return kNoRoom;
            w.u16(c->coll_kind);
            // For a kind outside 1 to 3 the block ends after the kind, with a length of 7;
            // read_cls_value stops at the same place.
            if (c->coll_kind >= 1 && c->coll_kind <= 3) {
                if (!w.room(6))
                    return kNoRoom;
                w.u16(static_cast<uint16_t>(code_of(&c->elem)));
                // The count comes from nvals even for an index-by collection, whose entries are
                // taken from the node list, so the two must agree.
                w.u32(o->nvals);
                rc = c->coll_kind == ZPI_COLL_INDEX_BY ? write_indtab(w, o, c) : write_slots(w, o);
            }
        } else {
            rc = write_slots(w, o);
        }
        // The length sits after the flag byte but counts it too: a plain class with one null field
        // gives 1 + 4 + 2 = 7.
        if (rc == kOk)
            zq_put_le32(w.base + start + 1, static_cast<uint32_t>(w.cur - start));
    }
    --w.depth;
    return rc;
}

/* ---- reading ---- */

struct In : ziz_obj::Cursor {
    // One registry serves all nesting levels, so ids run through the whole image and not through
    // one block.
    zpi_unpack_reg* reg;
    int depth;
};

int32_t read_block(In& r, zpi_obj* obj);

void drop_value(void* v, const zpi_type_desc* t) { zpi_release_owned_value(v, t); }

// Reads one element and hands the owned value to slot. With a null slot the element is still
// parsed in full, because the cursor must reach the next one, and the value is then released.
int32_t read_elem(In& r, zpi_obj* parent, const zpi_type_desc* t, void** slot)
{
    if (!r.has(2))
        return kDamaged;
    if (r.data[r.pos + 1] == 0) {
        if (slot != nullptr)
            *slot = nullptr;
        r.pos += 2;
        return kOk;
    }
    r.pos += 2;
    void* value = nullptr;
    if (zpi_node_is_obj_low(t)) {
        auto* nested = static_cast<zpi_obj*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_obj), __FILE__, __LINE__));
        if (nested == nullptr)
            return kNoMemory;
        zpi_init_obj(parent, 1, const_cast<zpi_type_desc*>(t), nested, parent->val_kind);
        int32_t rc = zpi_gen_obj_val_fld(nested);
        // The value slots must exist before read_block runs, since records and static arrays fill
        // slots and do not grow them.
        if (rc == kOk)
            rc = read_block(r, nested);
        if (rc != kOk) {
            drop_value(nested, t);
            return rc;
        }
        value = nested;
    } else {
        uint64_t n;
        if (lob_code(code_of(t))) {
            if (!r.has(4))
                return kDamaged;
            n = r.u32();
        } else {
            if (!r.has(2))
                return kDamaged;
            n = r.u16();
        }
        // The length is checked against the bytes left before it sizes an allocation.
        if (!r.has(n))
            return kDamaged;
        auto* o = static_cast<zpi_obj_oval*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_obj_oval), __FILE__, __LINE__));
        if (o == nullptr)
            return kNoMemory;
        // An empty value still gets one byte, so data is non-null for every value that is present
        // and a null pointer can only mean a failed allocation.
        o->data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, n == 0 ? 1 : n, __FILE__, __LINE__));
        if (o->data == nullptr) {
            di_free(&zpi_mem_mgmt, o);
            return kNoMemory;
        }
        if (n != 0)
            std::memcpy(o->data, r.data + r.pos, n);
        o->len = static_cast<int64_t>(n);
        r.pos += n;
        value = o;
    }
    if (slot != nullptr)
        *slot = value;
    else
        drop_value(value, t);
    return kOk;
}

/* count elements of type t into slots first.., each element at least 2
   bytes: a count beyond the bytes left is refused before growing. */
int32_t read_counted(In& r, zpi_obj* o, uint32_t count, const zpi_type_desc* t, bool grow)
{
    // Computed in 64 bits so that a huge count cannot wrap. With 19 bytes left a count of 9 passes
    // and 10 is refused.
    if (uint64_t{count} * 2 > r.left())
        return kDamaged;
    if (grow && count != 0) {
        const int32_t rc = zpi_inc_obj_val_fld(&o->nvals, &o->vals, count);
        if (rc != kOk)
            return rc;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // An array that may not grow can meet a longer image; the surplus elements are read and
        // dropped.
        const int32_t rc = read_elem(r, o, t, i < o->nvals ? &o->vals[i] : nullptr);
        if (rc != kOk)
            return rc;
    }
    return kOk;
}

// The number of fields comes from the type descriptor, not from the image, so the descriptor must
// match the one the image was written with.
int32_t read_field_values(In& r, zpi_obj* o, uint32_t nfields)
{
    for (uint32_t i = 0; i < nfields; ++i) {
        const zpi_type_desc* t = zpi_get_obj_nth_fld_type(o->type_desc, i);
        if (t == nullptr)
            return kDamaged;
        const int32_t rc = read_elem(r, o, t, i < o->nvals ? &o->vals[i] : nullptr);
        if (rc != kOk)
            return rc;
    }
    return kOk;
}

int32_t read_indtab(In& r, zpi_obj* o, const zpi_coll_desc* c, uint32_t count)
{
    /* A key and an element take at least 6 bytes. */
    if (uint64_t{count} * 6 > r.left())
        return kDamaged;
    if (count != 0) {
        const int32_t rc = zpi_inc_obj_val_fld(&o->nvals, &o->vals, count);
        if (rc != kOk)
            return rc;
    }
    const bool chars = char_payload(code_of(&c->key));
    for (uint32_t i = 0; i < count; ++i) {
        auto* e = static_cast<zpi_indtab_entry*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_indtab_entry), __FILE__, __LINE__));
        if (e == nullptr)
            return kNoMemory;
        std::memset(e, 0, sizeof *e);
        if (!r.has(4)) {
            di_free(&zpi_mem_mgmt, e);
            return kDamaged;
        }
        const uint32_t k = r.u32();
        if (chars) {
            if (!r.has(k)) {
                di_free(&zpi_mem_mgmt, e);
                return kDamaged;
            }
            // Widened before adding the terminator's byte, so the largest 32-bit length does not
            // wrap to zero.
            auto* text = static_cast<char*>(di_malloc(&zpi_mem_mgmt, uint64_t{k} + 1, __FILE__, __LINE__));
            if (text == nullptr) {
                di_free(&zpi_mem_mgmt, e);
                return kNoMemory;
            }
            std::memcpy(text, r.data + r.pos, k);
            text[k] = '\0';
            r.pos += k;
            e->key = text;
            e->key_len = k;
        } else {
            // The integer is kept in the pointer itself, as write_indtab expects it. The length of
            // -1 marks a key that was not allocated and must not be freed.
            e->key = reinterpret_cast<void*>(static_cast<uintptr_t>(k));
            e->key_len = -1;
        }
        // The entry is not in o->vals yet, so on failure it and its key have to be freed here;
        // once stored, it belongs to the object.
        const int32_t rc = read_elem(r, o, &c->elem, &e->value);
        if (rc != kOk) {
            if (e->key_len >= 0)
                di_free(&zpi_mem_mgmt, e->key);
            di_free(&zpi_mem_mgmt, e);
            return rc;
        }
        o->vals[i] = e;
    }
    return kOk;
}

// Copies the slot pointers, not the values, so both objects then refer to the same values and the
// shared mark records it. Different types are refused because the slots would be read with the
// wrong descriptor.
int32_t assign_shared(zpi_obj* o, const zpi_obj* earlier)
{
    if (earlier->type_desc == nullptr || !zpi_type_is_same(earlier->type_desc, o->type_desc))
        return kDamaged;
    if (o->nvals == 0 && earlier->nvals != 0) {
        const int32_t rc = zpi_inc_obj_val_fld(&o->nvals, &o->vals, earlier->nvals);
        if (rc != kOk)
            return rc;
    }
    // The smaller count bounds the copy when both objects already have slots.
    const uint32_t n = o->nvals < earlier->nvals ? o->nvals : earlier->nvals;
    for (uint32_t i = 0; i < n; ++i)
        o->vals[i] = earlier->vals[i];
    o->shared = 1;
    return kOk;
}

int32_t read_cls_value(In& r, zpi_obj* o)
{
    const auto* cls = static_cast<const zpi_cls_desc*>(o->type_desc->obj_desc);
    if (cls == nullptr)
        return kDamaged;
    if (cls->kind >= 6 && cls->kind <= 8)
        return kBadDbType;
    // Both forms need five bytes: the flag and then either an id or the block length.
    if (!r.has(5))
        return kDamaged;
    const uint8_t flag = r.data[r.pos];
    r.pos += 1;
    if (flag != 0) {
        const uint32_t id = r.u32();
        // Only an object whose block has already begun can be referred to; a forward id is
        // refused.
        if (id >= r.reg->count)
            return kDamaged;
        return assign_shared(o, r.reg->objs[id]);
    }
    r.pos += 4;
    // Registered before its contents are read, so ids follow the order in which blocks begin: the
    // outer class gets 0 and the first class nested in it gets 1.
    const int32_t rc = zpi_unpack_add_obj(r.reg, o);
    if (rc != kOk)
        return rc;
    if (cls->kind != ZPI_CLS_KIND_COLL || cls->coll == nullptr)
        return read_field_values(r, o, cls->nfields);
    if (!r.has(2))
        return kDamaged;
    const uint16_t kind = r.u16();
    if (kind < 1 || kind > 3)
        return kOk;
    const bool image_indtab = kind == ZPI_COLL_INDEX_BY;
    // Index-by entries carry keys and the other kinds do not, so image and descriptor must agree
    // on this point before the layout is chosen.
    if (image_indtab != (cls->coll->coll_kind == ZPI_COLL_INDEX_BY))
        return kDamaged;
    if (!r.has(6))
        return kDamaged;
    // Steps over the element type code; the elements are read by the descriptor's element type.
    r.pos += 2;
    const uint32_t count = r.u32();
    return image_indtab ? read_indtab(r, o, cls->coll, count) : read_counted(r, o, count, &cls->coll->elem, true);
}

int32_t read_block(In& r, zpi_obj* o)
{
    if (++r.depth > ZPI_OBJ_MAX_DEPTH)
        return kDamaged;
    const zpi_type_desc* t = o->type_desc;
    const int32_t code = code_of(t);
    int32_t rc;
    if (code == NTYPE_RECORD && t->obj_desc != nullptr) {
        if (!r.has(4))
            return kDamaged;
        r.pos += 4;
        rc = read_field_values(r, o, static_cast<const zpi_rec_desc*>(t->obj_desc)->nfields);
    } else if (code == NTYPE_SARR && t->obj_desc != nullptr) {
        if (!r.has(8))
            return kDamaged;
        // The block length is stepped over; the contents are bounded by the checks on each
        // element.
        r.pos += 4;
        const uint32_t count = r.u32();
        rc = read_counted(r, o, count, &static_cast<const zpi_arr_desc*>(t->obj_desc)->elem, false);
    } else if (code == NTYPE_ARR && t->obj_desc != nullptr) {
        if (!r.has(20))
            return kDamaged;
        const uint32_t count = zq_get_le32(r.data + r.pos + 4);
        // Two counts of four-byte entries that stand between the head and the elements. Counts of
        // 2 and 3 skip 20 bytes; the sum is taken in 64 bits so it cannot wrap before the check
        // below.
        const uint64_t skip = 4 * (uint64_t{zq_get_le32(r.data + r.pos + 12)} + zq_get_le32(r.data + r.pos + 16));
        r.pos += 20;
        if (!r.has(skip))
            return kDamaged;
        r.pos += skip;
        rc = read_counted(r, o, count, &static_cast<const zpi_arr_desc*>(t->obj_desc)->elem, true);
    } else if (zpi_type_is_cls(t)) {
        rc = read_cls_value(r, o);
    } else {
        rc = kDamaged;
    }
    --r.depth;
    return rc;
}

}  // namespace

extern "C" {

// The room grows from 16 by doubling. The new array is obtained before the old one is freed, so a
// failed allocation leaves the registry as it was.
int32_t zpi_unpack_add_obj(zpi_unpack_reg* reg, zpi_obj* obj)
{
    if (reg->count == reg->cap) {
        const uint32_t grown = reg->cap == 0 ? 16 : reg->cap * 2;
        auto** p = static_cast<zpi_obj**>(
            di_malloc(&zpi_mem_mgmt, uint64_t{grown} * sizeof(zpi_obj*), __FILE__, __LINE__));
        if (p == nullptr)
            return kNoMemory;
        if (reg->count != 0)
            std::memcpy(p, reg->objs, reg->count * sizeof(zpi_obj*));
        if (reg->objs != nullptr)
            di_free(&zpi_mem_mgmt, reg->objs);
        reg->objs = p;
        reg->cap = grown;
    }
    reg->objs[reg->count++] = obj;
    return kOk;
}

int32_t zpi_indtab_valid_key_type(int32_t ctype)
{
    // ZSQL_C_CHAR is absent because write_indtab changes such a key to ZSQL_C_NCHAR before it
    // asks.
    switch (ctype) {
    case ZSQL_C_NCHAR:
    case ZSQL_C_SSHORT:
    case ZSQL_C_USHORT:
    case ZSQL_C_SLONG:
    case ZSQL_C_ULONG:
    case ZSQL_C_STINYINT:
    case ZSQL_C_UTINYINT:
    case ZSQL_C_SBIGINT:
    case ZSQL_C_UBIGINT:
        return 1;
    default:
        return 0;
    }
}

// space counts from *pos, not from the start of buf. *pos moves only on success; after a failure
// the bytes behind it may have been partly written. An object without a composite type writes
// nothing and succeeds.
int32_t zpi_comp_data_to_byte(uint8_t* buf, uint64_t space, const zpi_zone_info* zone, zpi_obj* obj, uint64_t* pos)
{
    if (obj->type_desc == nullptr || !zpi_node_is_obj(obj->type_desc))
        return kOk;
    Out w{buf, *pos + space, *pos, zone, 0};
    const int32_t rc = write_block(w, obj);
    if (rc == kOk)
        *pos = w.cur;
    return rc;
}

// The object must come with its type and value slots set up. The registry lives for this call
// only. After a failure the values already stored remain in obj, and its owner has to release
// them.
int32_t zpi_comp_data_from_byte(const uint8_t* data, uint64_t len, zpi_obj* obj)
{
    if (obj->type_desc == nullptr || !zpi_node_is_obj(obj->type_desc))
        return 0;
    zpi_unpack_reg reg;
    In r{{data, len, 0}, &reg, 0};
    return read_block(r, obj);
}

// Returns 1 if the image starts with this type's head, 2 if the head is well formed but the
// descriptor differs, and 0 if there is no such head. For 1, *out points into the caller's image
// and must not be freed; for 2 and 0 it is a new packed descriptor that the caller must free.
int32_t zpi_is_valid_cls_data(const uint8_t* image, uint64_t image_len, const zpi_type_desc* node, uint8_t** out,
                              uint32_t* out_len)
{
    const uint32_t d = zpi_calc_type_desc_len(node);
    auto* p = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, d == 0 ? 1 : d, __FILE__, __LINE__));
    if (p == nullptr)
        return kNoMemory;
    zpi_get_type_desc(node, p);
    *out_len = d;
    // The strict comparison asks for at least one byte after the head: a descriptor of 40 bytes
    // needs an image of 49. It is tested first, so the reads of the magic and length stay inside
    // the image.
    const bool head = image_len > uint64_t{d} + 8 && zq_get_le32(image) == ZPI_OBJ_IMAGE_MAGIC &&
                      zq_get_le32(image + 4) == d;
    if (head && std::memcmp(image + 8, p, d) == 0) {
        di_free(&zpi_mem_mgmt, p);
        *out = const_cast<uint8_t*>(image);
        return 1;
    }
    *out = p;
    return head ? 2 : 0;
}

}  // extern "C"
