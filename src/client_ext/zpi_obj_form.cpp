/* The three byte forms of a type tree: the describe form that the server
   sends (read here, never trusting a count or a length beyond the bytes
   given), the request form written into a message after a parameter's
   type, and the packed descriptor that heads an object image, with the
   test that tells whether an image's packed descriptor can be taken for
   another type. */
#include <cstring>

#include "base/byte_order.h"
#include "client/mem_mgmt.h"
#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_list.h"
#include "client_ext/zpi_obj_type.h"
#include "client_ext/zpi_obj_util.h"
#include "protocol/msg_write.h"

namespace {

constexpr int32_t kBoolean = -70087;
constexpr int32_t kBadMsg = -70101;
/* The smallest describe-form entry: a plain one. */
constexpr uint32_t kMinEntry = 12;
// The code page value for which adjust_entry allows four bytes per character instead of two.
constexpr int32_t kUtf8 = 1;

using ziz_obj::alloc_zeroed;
using ziz_obj::code_of;
using ziz_obj::kNoMemory;
using ziz_obj::kOk;
using ziz_obj::kUnknownType;

/* A bounded cursor over the describe form. */
struct Reader : ziz_obj::Cursor {
    /* A name into a 129-byte field; false when it does not fit or runs
       past the end. */
    bool name(char* dst)
    {
        // The name comes as a 2-byte length and then its bytes, without a terminator. On failure
        // the cursor may already have moved, which does no harm since the callers then give up the
        // whole tree.
        if (!has(2))
            return false;
        const uint16_t n = u16();
        if (n > ZPI_OBJ_NAME_MAX || !has(n))
            return false;
        std::memcpy(dst, data + pos, n);
        dst[n] = '\0';
        pos += n;
        return true;
    }
};

// Declared ahead because arrays, records and classes read their members through it, and it calls
// their readers in turn.
int32_t read_entry(Reader& r, zpi_type_desc* node, int depth);

/* count field entries appended to list; the count is checked against the
   bytes left before any node is made. */
int32_t read_field_descs(Reader& r, zpi_fld_lst& list, uint32_t count, int depth)
{
    // The product is taken in 64 bits so that no count can wrap it. Three fields need at least 36
    // bytes to be left.
    if (static_cast<uint64_t>(count) * kMinEntry > r.left())
        return kBadMsg;
    for (uint32_t i = 0; i < count; ++i) {
        auto* f = alloc_zeroed<zpi_fld_node>();
        if (f == nullptr)
            return kNoMemory;
        // Linked before it is read, so that when the entry turns out bad the node can still be
        // reached from the tree's top, where zpi_type_unpack frees everything.
        ziz_list::append(list, f);
        const int32_t rc = read_entry(r, &f->type, depth + 1);
        if (rc != kOk)
            return rc;
    }
    return kOk;
}

int32_t read_arr(Reader& r, zpi_type_desc* node, int depth)
{
    auto* a = alloc_zeroed<zpi_arr_desc>();
    if (a == nullptr)
        return kNoMemory;
    // Attached at once, as in the record and class readers: a failure further on returns without
    // freeing, and the cleanup finds the new descriptor only through its node.
    node->obj_desc = a;
    if (!r.name(a->name))
        return kBadMsg;
    // Both kinds have 20 bytes after the name. NTYPE_ARR skips them all; NTYPE_SARR skips 16 and
    // takes the last 4 as its element count.
    if (code_of(node) == NTYPE_ARR) {
        if (!r.has(20))
            return kBadMsg;
        r.pos += 20;
    } else {
        if (!r.has(20))
            return kBadMsg;
        r.pos += 16;
        a->count = r.u32();
    }
    return read_entry(r, &a->elem, depth + 1);
}

int32_t read_rec(Reader& r, zpi_type_desc* node, int depth)
{
    auto* rec = alloc_zeroed<zpi_rec_desc>();
    if (rec == nullptr)
        return kNoMemory;
    node->obj_desc = rec;
    // The 18 bytes are 16 that are skipped and the 2-byte field count.
    if (!r.name(rec->name) || !r.has(18))
        return kBadMsg;
    r.pos += 16;
    rec->nfields = r.u16();
    return read_field_descs(r, rec->fields, rec->nfields, depth);
}

int32_t read_cls_desc(Reader& r, zpi_type_desc* node, int depth)
{
    auto* c = alloc_zeroed<zpi_cls_desc>();
    if (c == nullptr)
        return kNoMemory;
    // The ids start at -1, so a class whose entry breaks off early does not appear to have id or
    // kind 0.
    c->schema_id = c->kind = c->cls_word = -1;
    node->obj_desc = c;
    // The 16 bytes are four words: schema id, one that is skipped, kind and cls_word.
    if (!r.name(c->name) || !r.has(16))
        return kBadMsg;
    c->schema_id = static_cast<int32_t>(r.u32());
    r.pos += 4;
    c->kind = static_cast<int32_t>(r.u32());
    c->cls_word = static_cast<int32_t>(r.u32());
    if (c->kind == ZPI_CLS_KIND_COLL) {
        // 4 + 4 + 2 + 2 + 4 bytes, checked together so that the reads below need no checks of
        // their own.
        if (!r.has(16))
            return kBadMsg;
        c->coll = alloc_zeroed<zpi_coll_desc>();
        if (c->coll == nullptr)
            return kNoMemory;
        zpi_coll_desc* k = c->coll;
        k->coll_w1 = static_cast<int32_t>(r.u32());
        k->coll_w2 = static_cast<int32_t>(r.u32());
        k->coll_w3 = r.u16();
        k->coll_kind = r.u16();
        k->coll_param = static_cast<int32_t>(r.u32());
        // Only an index-by collection sends a key type, and it comes before the element type.
        // Reading them in the other order would swap the two.
        if (k->coll_kind == ZPI_COLL_INDEX_BY) {
            const int32_t rc = read_entry(r, &k->key, depth + 1);
            if (rc != kOk)
                return rc;
        }
        return read_entry(r, &k->elem, depth + 1);
    }
    if (!r.has(2))
        return kBadMsg;
    c->nfields = r.u16();
    return read_field_descs(r, c->fields, c->nfields, depth);
}

int32_t read_entry(Reader& r, zpi_type_desc* node, int depth)
{
    // Cleared before the first check, so that the node can be released even when nothing was read
    // into it.
    std::memset(node, 0, sizeof *node);
    // Each nested type adds one to depth, so input that nests without end is refused before it can
    // exhaust the stack.
    if (depth > ZPI_OBJ_MAX_DEPTH || !r.has(4))
        return kBadMsg;
    node->type = static_cast<int32_t>(r.u32());
    switch (node->type) {
    case NTYPE_ARR:
    case NTYPE_SARR:
        return read_arr(r, node, depth);
    case NTYPE_RECORD:
        return read_rec(r, node, depth);
    case NTYPE_CLASS:
        return read_cls_desc(r, node, depth);
    default:
        break;
    }
    // A boolean gets an error code of its own; any other unsupported type is simply unknown.
    if (!zpi_is_support_dtype(node->type, 0))
        return node->type == NTYPE_BOOLEAN ? kBoolean : kUnknownType;
    // With the 4 bytes of the type this makes the 12 of kMinEntry, which the count check in
    // read_field_descs relies on.
    if (!r.has(8))
        return kBadMsg;
    node->prec = static_cast<int32_t>(r.u32());
    node->scale = static_cast<int32_t>(r.u32());
    // Compares only the low 16 bits of each value. A VARCHAR with this pair keeps char_len at 0,
    // while other character types take it from the precision.
    const bool bfile = (node->prec & 0xFFFF) == 512 && (node->scale & 0xFFFF) == 6;
    if (node->type == NTYPE_CHAR || node->type == NTYPE_VARCHAR2 || (node->type == NTYPE_VARCHAR && !bfile))
        node->char_len = node->prec;
    return kOk;
}

/* ---- request form ---- */

/* The writes of the request form; a null buffer only measures. */
void put4(msgbuf* buf, uint32_t v)
{
    if (buf != nullptr)
        msgbuf_write_4bytes(buf, v);
}

void put2(msgbuf* buf, uint16_t v)
{
    if (buf != nullptr)
        msgbuf_write_2bytes(buf, v);
}

// Writes a 2-byte length and the bytes without a terminator, the layout that Reader::name expects.
// The returned size is the same whether or not there is a buffer.
uint32_t pack_name(msgbuf* buf, const char* name)
{
    const auto n = static_cast<uint16_t>(strnlen(name, ZPI_OBJ_NAME_MAX));
    put2(buf, n);
    if (buf != nullptr)
        msgbuf_write(buf, name, n);
    return 2u + n;
}

// Returns the size written, or the size that would be written when buf is null. The sizes are
// added up by hand, so any change to the puts must be matched in the sums.
uint32_t pack_entry(msgbuf* buf, const zpi_type_desc* node, int32_t protocol)
{
    const int32_t t = code_of(node);
    // An object type without its descriptor falls through all three branches and is written as a
    // plain 12-byte entry.
    if (node->obj_desc != nullptr && (t == NTYPE_ARR || t == NTYPE_SARR)) {
        const auto* a = static_cast<const zpi_arr_desc*>(node->obj_desc);
        put4(buf, static_cast<uint32_t>(t));
        uint32_t n = 4 + pack_name(buf, a->name);
        // Three words follow the name here, against five in the describe form. The last holds the
        // element count for NTYPE_SARR and 0 otherwise.
        put4(buf, 0);
        put4(buf, 0);
        put4(buf, t == NTYPE_SARR ? a->count : 0);
        return n + 12 + pack_entry(buf, &a->elem, protocol);
    }
    if (node->obj_desc != nullptr && t == NTYPE_RECORD) {
        const auto* rec = static_cast<const zpi_rec_desc*>(node->obj_desc);
        put4(buf, NTYPE_RECORD);
        uint32_t n = 4 + pack_name(buf, rec->name);
        put4(buf, 0);
        put4(buf, 0);
        // The count comes from nfields but the entries come from the list, so the two must agree
        // or the receiver would misread what follows.
        put2(buf, rec->nfields);
        n += 10;
        for (const zpi_fld_node* f = rec->fields.first; f != nullptr; f = f->next)
            n += pack_entry(buf, &f->type, protocol);
        return n;
    }
    // A class is sent by name, kind and cls_word; its fields and element types are not written. A
    // collection with a 5-byte name takes 4 + 7 + 8 + 10 = 29 bytes.
    if (node->obj_desc != nullptr && t == NTYPE_CLASS) {
        const auto* c = static_cast<const zpi_cls_desc*>(node->obj_desc);
        put4(buf, NTYPE_CLASS);
        uint32_t n = 4 + pack_name(buf, c->name);
        put4(buf, static_cast<uint32_t>(c->kind));
        put4(buf, static_cast<uint32_t>(c->cls_word));
        n += 8;
        if (c->kind == ZPI_CLS_KIND_COLL && c->coll != nullptr) {
            put4(buf, static_cast<uint32_t>(c->coll->coll_w1));
            put4(buf, static_cast<uint32_t>(c->coll->coll_w2));
            put2(buf, c->coll->coll_w3);
            n += 10;
        }
        return n;
    }
    int32_t prec = node->prec;
    int32_t scale = node->scale;
    // For protocols 0 and 1 a DEC of scale 129 is sent as precision 20, scale 0. Only the local
    // copies change, and the size stays 12.
    if (t == NTYPE_DEC && scale == 129 && (protocol == 0 || protocol == 1)) {
        prec = 20;
        scale = 0;
    }
    put4(buf, static_cast<uint32_t>(node->type));
    put4(buf, static_cast<uint32_t>(prec));
    put4(buf, static_cast<uint32_t>(scale));
    return 12;
}

/* ---- packed descriptor ---- */

/* The walk that both measures (out null) and writes. */
uint32_t packed_entry(const zpi_type_desc* node, uint8_t* out)
{
    const int32_t t = code_of(node);
    auto put16 = [&](uint32_t at, uint32_t v) {
        if (out != nullptr)
            zq_put_le16(out + at, static_cast<uint16_t>(v));
    };
    auto put32 = [&](uint32_t at, uint32_t v) {
        if (out != nullptr)
            zq_put_le32(out + at, v);
    };
    // Passes null on when measuring, since adding an offset to a null pointer would make the
    // nested calls write.
    auto sub = [&](uint32_t at) { return out != nullptr ? out + at : nullptr; };
    if (node->obj_desc != nullptr && (t == NTYPE_ARR || t == NTYPE_SARR)) {
        const auto* a = static_cast<const zpi_arr_desc*>(node->obj_desc);
        put16(0, static_cast<uint32_t>(t));
        uint32_t n = 2;
        // The fixed count is part of the head, so NTYPE_SARR starts its element at byte 6 and
        // NTYPE_ARR at byte 2.
        if (t == NTYPE_SARR) {
            put32(2, a->count);
            n = 6;
        }
        return n + packed_entry(&a->elem, sub(n));
    }
    const zpi_fld_lst* fields = nullptr;
    uint32_t n = 0;
    if (node->obj_desc != nullptr && t == NTYPE_RECORD) {
        fields = &static_cast<const zpi_rec_desc*>(node->obj_desc)->fields;
        // A 4-byte head of code and field count. A record of two plain fields takes 4 + 6 + 6 = 16
        // bytes.
        put16(0, NTYPE_RECORD);
        put16(2, fields->count);
        n = 4;
    } else if (node->obj_desc != nullptr && zpi_type_is_cls(node)) {
        const auto* c = static_cast<const zpi_cls_desc*>(node->obj_desc);
        // After the code a flag byte tells the two class layouts apart: 1 heads a collection with
        // kind at 3 and parameter at 5, 9 bytes in all; 0 heads a field list with its count at 3,
        // 5 bytes in all.
        put16(0, NTYPE_CLASS);
        if (c->kind == ZPI_CLS_KIND_COLL && c->coll != nullptr) {
            if (out != nullptr)
                out[2] = 1;
            put16(3, c->coll->coll_kind);
            put32(5, static_cast<uint32_t>(c->coll->coll_param));
            n = 9;
            if (c->coll->coll_kind == ZPI_COLL_INDEX_BY)
                n += packed_entry(&c->coll->key, sub(n));
            return n + packed_entry(&c->coll->elem, sub(n));
        }
        if (out != nullptr)
            out[2] = 0;
        fields = &c->fields;
        put16(3, fields->count);
        n = 5;
    }
    if (fields != nullptr) {
        for (const zpi_fld_node* f = fields->first; f != nullptr; f = f->next)
            n += packed_entry(&f->type, sub(n));
        return n;
    }
    uint32_t length = static_cast<uint32_t>(node->prec);
    uint32_t scale = static_cast<uint32_t>(node->scale);
    // Length and scale of such a BLOB are dropped, so two that differ only there pack to the same
    // bytes.
    if (t == NTYPE_BLOB && node->scale != 5) {
        length = 0;
        scale = 0;
    } else if (t <= NTYPE_VARCHAR && t >= 0 && (node->scale == 7 || node->scale == 8)) {
        length = static_cast<uint32_t>(node->char_len);
    }
    put16(0, static_cast<uint32_t>(t));
    // Only the low 16 bits are kept, which is why adjust_entry narrows the precision before
    // comparing.
    put16(2, length);
    put16(4, scale);
    return 6;
}

struct Packed {
    const uint8_t* p;
    uint32_t len;
    uint32_t pos;
    // pos moves only after a successful has, so it never passes len and the subtraction cannot
    // wrap. Adding n to pos instead could overflow.
    bool has(uint32_t n) const { return n <= len - pos; }
};

bool adjust_entry(Packed& c, const zpi_type_desc* node, int32_t cp, int depth);

// Compares the fields one after another from the cursor on. The callers have already matched the
// number of fields.
bool adjust_fields(Packed& c, const zpi_fld_lst* fields, int32_t cp, int depth)
{
    for (const zpi_fld_node* f = fields->first; f != nullptr; f = f->next)
        if (!adjust_entry(c, &f->type, cp, depth + 1))
            return false;
    return true;
}

// Walks the packed bytes and the type tree in step, with the cursor at the start of the current
// entry, and stops at the first difference. The offsets must stay those written by packed_entry.
bool adjust_entry(Packed& c, const zpi_type_desc* node, int32_t cp, int depth)
{
    if (depth > ZPI_OBJ_MAX_DEPTH || !c.has(2))
        return false;
    const uint16_t code = zq_get_le16(c.p + c.pos);
    const int32_t t = code_of(node);
    if (node->obj_desc != nullptr && (t == NTYPE_ARR || t == NTYPE_SARR)) {
        const auto* a = static_cast<const zpi_arr_desc*>(node->obj_desc);
        if (code != t)
            return false;
        c.pos += 2;
        if (t == NTYPE_SARR) {
            // A fixed array matches only with the same element count; no shorter or longer one is
            // accepted.
            if (!c.has(4) || zq_get_le32(c.p + c.pos) != a->count)
                return false;
            c.pos += 4;
        }
        return adjust_entry(c, &a->elem, cp, depth + 1);
    }
    if (node->obj_desc != nullptr && t == NTYPE_RECORD) {
        const auto* rec = static_cast<const zpi_rec_desc*>(node->obj_desc);
        // The order matters: the room is checked before the count at offset 2 is read.
        if (code != NTYPE_RECORD || !c.has(4) || zq_get_le16(c.p + c.pos + 2) != rec->fields.count)
            return false;
        c.pos += 4;
        return adjust_fields(c, &rec->fields, cp, depth);
    }
    if (node->obj_desc != nullptr && zpi_type_is_cls(node)) {
        const auto* cls = static_cast<const zpi_cls_desc*>(node->obj_desc);
        if (code != NTYPE_CLASS || !c.has(3))
            return false;
        const uint8_t flag = c.p[c.pos + 2];
        if (cls->kind == ZPI_CLS_KIND_COLL && cls->coll != nullptr) {
            // Kind and parameter must both match, then the key if there is one, then the element,
            // in the order packed_entry writes them.
            if (flag != 1 || !c.has(9) || zq_get_le16(c.p + c.pos + 3) != cls->coll->coll_kind ||
                static_cast<int32_t>(zq_get_le32(c.p + c.pos + 5)) != cls->coll->coll_param)
                return false;
            c.pos += 9;
            if (cls->coll->coll_kind == ZPI_COLL_INDEX_BY && !adjust_entry(c, &cls->coll->key, cp, depth + 1))
                return false;
            return adjust_entry(c, &cls->coll->elem, cp, depth + 1);
        }
        if (flag != 0 || !c.has(5) || zq_get_le16(c.p + c.pos + 3) != cls->fields.count)
            return false;
        c.pos += 5;
        return adjust_fields(c, &cls->fields, cp, depth);
    }
    if (!c.has(6))
        return false;
    const uint16_t length = zq_get_le16(c.p + c.pos + 2);
    const uint16_t scale = zq_get_le16(c.p + c.pos + 4);
    const auto prec = static_cast<uint16_t>(node->prec);
    bool ok;
    // Everything except VARCHAR must agree exactly in code, length and scale.
    if (t != NTYPE_VARCHAR) {
        ok = code == t && length == prec && scale == static_cast<uint16_t>(node->scale);
    } else if (node->scale == 7) {
        ok = code == NTYPE_VARCHAR && scale == 0 && length == prec;
    } else if (node->scale == 8) {
        // Scale 8 in the target accepts packed CHAR or VARCHAR2 of scale 0 and equal length, where
        // scale 7 above accepts only VARCHAR.
        ok = (code == NTYPE_CHAR || code == NTYPE_VARCHAR2) && scale == 0 && length == prec;
    } else {
        const int64_t factor = cp == kUtf8 ? 4 : 2;
        const int64_t limit = cp == kUtf8 ? 8191 : 16383;
        // The packed length must be the precision in bytes. Precision 100 wants 400 for kUtf8 and
        // 200 otherwise; from 8191 or 16383 on it is fixed at 32767, so the product always fits 16
        // bits.
        const uint16_t want = node->prec < limit ? static_cast<uint16_t>(node->prec * factor) : 32767;
        ok = scale == static_cast<uint16_t>(node->scale) && length == want;
    }
    c.pos += 6;
    return ok;
}

}  // namespace

extern "C" {

int32_t zpi_type_unpack(const uint8_t* src, uint32_t src_len, uint32_t* offset, zpi_type_desc* node)
{
    // The node is cleared even here, so the caller may release it after any failure.
    if (*offset > src_len) {
        std::memset(node, 0, sizeof *node);
        return kBadMsg;
    }
    Reader r{{src, src_len, *offset}};
    const int32_t rc = read_entry(r, node, 0);
    // The one place where a partly read tree is freed; the readers only return their code. *offset
    // moves past the entry on success alone.
    if (rc != kOk) {
        zpi_free_type_desc(node);
        return rc;
    }
    *offset = static_cast<uint32_t>(r.pos);
    return kOk;
}

uint32_t zpi_type_pack_low(msgbuf* buf, const zpi_type_desc* node, int32_t protocol)
{
    return pack_entry(buf, node, protocol);
}

uint32_t zpi_type_pack(zpi_con* con, msgbuf* buf, const zpi_type_desc* node)
{
    // The server's version serves as the protocol number that decides how a DEC of scale 129 is
    // sent.
    return pack_entry(buf, node, con->sess_info.svr_version);
}

uint32_t zpi_type_pack_len(const zpi_type_desc* node, int32_t protocol)
{
    // The same walk without a buffer, so the length cannot drift from what zpi_type_pack_low
    // writes for the same node.
    return pack_entry(nullptr, node, protocol);
}

// Gives the size that the buffer for zpi_get_type_desc must have.
uint32_t zpi_calc_type_desc_len(const zpi_type_desc* node) { return packed_entry(node, nullptr); }

// Writes without any bound, so buf must hold zpi_calc_type_desc_len bytes for the same, unchanged
// node.
uint32_t zpi_get_type_desc(const zpi_type_desc* node, uint8_t* buf) { return packed_entry(node, buf); }

int32_t zpi_can_adjust_obj_data(const uint8_t* packed, uint32_t len, const zpi_type_desc* node, int32_t code_page)
{
    Packed c{packed, len, 0};
    // Bytes left over after the last matched entry are not looked at, so packed may be longer than
    // the descriptor.
    return adjust_entry(c, node, code_page, 0) ? 1 : 0;
}

}  // extern "C"
