/* The packed and length-prefixed value forms. One routine per form both
   writes and sizes (a null destination only counts), so the sizes cannot
   drift from the bytes. The readers check every claimed length against
   the bytes available and the type's limits before reading. */
#include "types/dop_pack.h"

#include <cstring>

#include "base/byte_order.h"
#include "common/err_catalog.h"
#include "scalar/interval.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_rec_fld.h"
#include "types/nstr.h"
#include "types/types_local.h"

namespace {

using ziz_types::no_value;

// The packed decimal body has a fixed size: sign, digit count and scale take one byte each, weight
// two and length one, then 22 digit bytes follow, so 6 + 22 = 28. Change this together with
// kDecArea and the offsets in packed() and the unpacker.
constexpr uint32_t kDecBody = 28;
constexpr uint32_t kDecArea = 22;
constexpr uint32_t kOrgTime = 12;
// Stands in the length word of the length-prefixed form to mean that there is no value. The reader
// tests for it before it treats the word as a length, so 65534 is not available as a real length.
constexpr uint16_t kNoValue = 0xFFFE;
/* Unbounded callers trust the bytes up to the longest payload a value
   node holds. */
constexpr uint32_t kMaxPayload = 0x7FFFFFFF;

bool is_payload(uint32_t code)
{
    return ziz_types::has_nstr_payload(code);
}

/* Copies n bytes to dst + at when writing. */
void put(uint8_t* dst, uint32_t at, const void* src, uint32_t n)
{
    // The count test matters for empty payloads: memcpy must not be given a null source, even for
    // zero bytes.
    if (dst != nullptr && n > 0)
        std::memcpy(dst + at, src, n);
}

void put32(uint8_t* dst, uint32_t at, uint32_t v)
{
    if (dst != nullptr)
        zq_put_le32(dst + at, v);
}

// The size of the stored field for a LOB, or 0 when its payload does not pass lob_payload_sound.
// With 0, packed() writes a zero length and leaves the field out.
uint32_t lob_rec_len(const dop_nstr* s)
{
    return ziz_types::lob_payload_sound(s->data, s->len) ? dop_lob_size_calc_to_rec(s->data) : 0;
}

/* The packed form of node; with lob_field, LOBs carry their stored field. */
uint32_t packed(uint8_t* dst, const dop_data* node, uint32_t code, bool lob_field)
{
    if (dst != nullptr) {
        const uint32_t head = code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64 ? NTYPE_DEC : code;
        zq_put_le16(dst, static_cast<uint16_t>(head));
        zq_put_le32(dst + 2, node->flag);
    }
    // A node without a value is just its 6-byte header. The flag is already written, so the reader
    // gets back the exact state and not merely "null".
    if (no_value(node->flag))
        return DOP_PACK_HDR_LEN;
    // Must stay null while sizing and not become null plus 6, because put() and put32() decide
    // whether to write by testing this pointer.
    uint8_t* body = dst != nullptr ? dst + DOP_PACK_HDR_LEN : nullptr;
    if (is_payload(code)) {
        const auto* s = reinterpret_cast<const dop_nstr*>(node);
        if (lob_field && (code == NTYPE_BLOB || code == NTYPE_CLOB)) {
            // The length word counts the bytes of the stored field, which need not equal the
            // payload length in the node. The blank word is written as 0 to keep the same 14-byte
            // prefix as the other payloads.
            const uint32_t n = lob_rec_len(s);
            put32(body, 0, n);
            put32(body, 4, 0);
            if (body != nullptr && n > 0)
                dop_lob_data_to_rec(body + 8, s->data, 0);
            return 14 + n;
        }
        // Payload layout is the header (6), length (4), blank count (4) and then the bytes.
        // Trailing blanks are only counted, never written out: 5 bytes with 3 blanks take 14 + 5 =
        // 19 bytes.
        put32(body, 0, s->len);
        put32(body, 4, s->n_blank);
        put(body, 8, s->data, s->len);
        return 14 + s->len;
    }
    switch (code) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_REAL:
        // The value is copied as it lies in memory, and the narrow types also use the full 4
        // bytes. This is why the reader can restore them all with one 4-byte copy.
        put(body, 0, &reinterpret_cast<const dop_int*>(node)->val, 4);
        return 10;
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        put(body, 0, &reinterpret_cast<const dop_bigint*>(node)->val, 8);
        return 14;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        if (body != nullptr) {
            const xdec& x = reinterpret_cast<const dop_dec*>(node)->val;
            body[0] = x.sign;
            body[1] = x.ndigits;
            body[2] = x.rscale;
            // The weight is signed and passes through an unsigned word: -1 is stored as 0xFFFF,
            // and the reader's cast to int16_t turns it back into -1.
            zq_put_le16(body + 3, static_cast<uint16_t>(x.weight));
            body[5] = x.len;
            // The whole digit area is copied whatever the length says, so the size of a packed
            // decimal does not depend on its digits.
            std::memcpy(body + 6, x.value, kDecArea);
        }
        return DOP_PACK_HDR_LEN + kDecBody;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        if (body != nullptr)
            zqtime_to_org_fmt(&reinterpret_cast<const dop_time*>(node)->val, body);
        return DOP_PACK_HDR_LEN + kOrgTime;
    case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        // The structure is stored as its raw memory image, as are both intervals below. Changing
        // the layout of these types changes the packed bytes, and the reader copies them back by
        // the same sizeof.
        put(body, 0, &reinterpret_cast<const dop_time*>(node)->val, sizeof(zqtime));
        return DOP_PACK_HDR_LEN + sizeof(zqtime);
    case NTYPE_INTERVAL_YM:
        put(body, 0, &reinterpret_cast<const dop_ivym*>(node)->val, sizeof(interval_ym));
        return DOP_PACK_HDR_LEN + sizeof(interval_ym);
    case NTYPE_INTERVAL_DT:
        put(body, 0, &reinterpret_cast<const dop_ivdt*>(node)->val, sizeof(interval_dt));
        return DOP_PACK_HDR_LEN + sizeof(interval_dt);
    case NTYPE_ROWID:
        if (body != nullptr)
            ziz_types::put_rowid(body, reinterpret_cast<const dop_rowid*>(node)->val);
        return DOP_PACK_HDR_LEN + ZQRD_BIN_LEN;
    case NTYPE_CLASS: {
        const auto* o = reinterpret_cast<const dop_obj*>(node);
        // Three words come before the image: class word, image length and blank count. The fixed
        // part is thus 6 + 12 = 18 bytes, the same 18 that unpack_class passes to claimed_len,
        // with the length at byte 10.
        put32(body, 0, o->cls_word);
        put32(body, 4, o->obj.len);
        put32(body, 8, o->obj.n_blank);
        put(body, 12, o->obj.data, o->obj.len);
        return 18 + o->obj.len;
    }
    default:
        return DOP_PACK_HDR_LEN;
    }
}

/* Body bytes of the packed form of a fixed-size code; 0 for payloads and
   codes without a body. */
uint32_t fixed_body(uint32_t code)
{
    // These sizes must match what packed() adds after the header for the same code, since the
    // unpacker uses them for its bounds check. NTYPE_DEC_INT32 and NTYPE_DEC_INT64 need no case
    // because packed() never writes them as a type.
    switch (code) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_REAL:
        return 4;
    case NTYPE_BIGINT: case NTYPE_DOUBLE: return 8;
    case NTYPE_DEC: return kDecBody;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        return kOrgTime;
    case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ: return sizeof(zqtime);
    case NTYPE_INTERVAL_YM: return sizeof(interval_ym);
    case NTYPE_INTERVAL_DT: return sizeof(interval_dt);
    case NTYPE_ROWID: return ZQRD_BIN_LEN;
    default: return 0;
    }
}

/* A new node of type for a packed value in state flag (kept when it has
   no value); null with *code -503 when memory fails. */
dop_data* fresh_node(void* session, rt_memobj* memobj, uint32_t type, uint32_t flag,
                     int32_t* code)
{
    // The node is created in the null state. Only a no-value flag is copied here; for a real value
    // the caller sets the flag once the contents are in place.
    dop_data* n = dop_null_data_create(session, memobj, type);
    if (n == nullptr) {
        *code = ZQERR_OUT_OF_MEMORY;
        return nullptr;
    }
    if (no_value(flag))
        n->flag = flag;
    return n;
}

bool bad_state(uint32_t flag)
{
    // Refuses states above DOP_FLAG_NULL_EX as well as 4 and 7. The flag is unsigned, so a garbage
    // word such as 0xFFFFFFFF fails the first test.
    return flag > DOP_FLAG_NULL_EX || flag == 4 || flag == 7;
}

/* The length word at byte at of a body whose fixed part ends at byte head:
   false when the bytes cannot hold the fixed part or the length claimed.
   States without a value claim nothing. */
bool claimed_len(const uint8_t* src, uint32_t avail, uint32_t flag, uint32_t head, uint32_t at,
                 uint32_t* len)
{
    *len = 0;
    if (no_value(flag))
        return true;
    // Has to come before the length is read and before the subtraction below, which would
    // otherwise wrap to a huge limit.
    if (avail < head)
        return false;
    *len = zq_get_le32(src + at);
    // Comparing with the remaining bytes avoids computing head + length, which could overflow.
    // With 20 bytes available and a head of 14, a claim of 6 passes and 7 fails. After success,
    // head plus length fits in avail.
    return *len <= avail - head;
}

/* A CLASS value: the class word and the object image, held by the node's
   own payload node (a value whenever it holds an image). */
uint32_t unpack_class(void* session, rt_memobj* memobj, const uint8_t* src, uint32_t avail,
                      dop_data** node, int32_t* code)
{
    // The length test comes first so that the state word is read only when all 6 header bytes are
    // present.
    if (avail < DOP_PACK_HDR_LEN || bad_state(zq_get_le32(src + 2))) {
        *code = ZQERR_FAIL;
        return 0;
    }
    const uint32_t flag = zq_get_le32(src + 2);
    uint32_t len = 0;
    if (!claimed_len(src, avail, flag, 18, 10, &len)) {
        *code = ZQERR_FAIL;
        return 0;
    }
    auto* o = static_cast<dop_obj*>(nstr_data_alloc(session, memobj, sizeof(dop_obj)));
    if (o == nullptr) {
        *code = ZQERR_OUT_OF_MEMORY;
        return 0;
    }
    // The object is raw memory, so everything is zeroed first. The inner payload node must then
    // point at its own inline buffer before bytes are assigned to it.
    std::memset(o, 0, sizeof *o);
    o->obj.data = o->obj.inline_data;
    o->flag = flag;
    // A state without a value still yields a node, an empty object carrying that state, and
    // consumes the header alone.
    if (no_value(flag)) {
        *node = reinterpret_cast<dop_data*>(o);
        return DOP_PACK_HDR_LEN;
    }
    const uint8_t* body = src + DOP_PACK_HDR_LEN;
    o->cls_word = zq_get_le32(body);
    const int32_t rc = binary_assign_const_ex(session, memobj, &o->obj, len, body + 12);
    // The object has not been handed out yet, so it is freed here. *node keeps the null that
    // dop_data_unpack_bounded stored before calling.
    if (rc < 0) {
        zqerr_stk_push_failure(session, rc, "dop_data_unpack");
        nstr_data_free(session, memobj, o);
        *code = rc;
        return 0;
    }
    // Set after the assignment succeeds, so the count from the packed bytes is the one that
    // stands.
    o->obj.n_blank = zq_get_le32(body + 8);
    *node = reinterpret_cast<dop_data*>(o);
    return 18 + len;
}

}  // namespace

// Returns the number of bytes written. There is no capacity argument, so dst must have room for
// what dop_data_pack_get_len returns for the same node and code.
uint32_t dop_data_pack(uint8_t* dst, void* /*ignored*/, const dop_data* node, uint32_t code)
{
    return packed(dst, node, code, false);
}

uint32_t dop_data_pack_get_len(const dop_data* node, uint32_t code)
{
    return packed(nullptr, node, code, false);
}

// Gives the same result as dop_data_pack_get_len; both run packed() without a destination.
uint32_t dop_data_size_calc(const dop_data* node, uint32_t code)
{
    return packed(nullptr, node, code, false);
}

// Differs from dop_data_pack only for BLOB and CLOB values, whose body is the stored field. Both
// forms carry the same type word, so the bytes do not tell which was used: read them back with
// dop_data_unpack_with_lob_phy_rec, and size them with the matching function below.
uint32_t dop_data_pack_with_lob_phy_rec(uint8_t* dst, const dop_data* node, uint32_t code)
{
    return packed(dst, node, code, true);
}

uint32_t dop_data_size_calc_with_lob_phy_rec(const dop_data* node, uint32_t code)
{
    return packed(nullptr, node, code, true);
}

namespace ziz_types {

// Builds a new node from the packed bytes and returns how many were consumed. On failure it
// returns 0, sets *code and leaves *node null. A packed NTYPE_INT needs 10 bytes: 2 for the type,
// 4 for the state and 4 for the value.
uint32_t dop_data_unpack_bounded(void* session, rt_memobj* memobj, const uint8_t* src,
                                 uint32_t avail, dop_data** node, int32_t* code)
{
    *code = 0;
    *node = nullptr;
    if (avail < 2) {
        *code = ZQERR_FAIL;
        return 0;
    }
    const uint32_t type = zq_get_le16(src);
    if (type == NTYPE_CLASS)
        return unpack_class(session, memobj, src, avail, node, code);
    const bool payload = is_payload(type);
    // A code with neither payload nor fixed body gives no node: *code stays 0 and *node stays
    // null, so callers cannot take a zero *code as proof that there is a node.
    if (!payload && fixed_body(type) == 0)
        return 2;
    if (avail < DOP_PACK_HDR_LEN) {
        *code = ZQERR_FAIL;
        return 0;
    }
    const uint32_t flag = zq_get_le32(src + 2);
    if (bad_state(flag)) {
        *code = ZQERR_FAIL;
        return 0;
    }
    uint32_t need = DOP_PACK_HDR_LEN;
    uint32_t len = 0;
    if (!no_value(flag)) {
        if (payload) {
            /* Whatever the state that carries the bytes, the node owns
               them and clearing gives them back. */
            if (!claimed_len(src, avail, flag, 14, 6, &len)) {
                *code = ZQERR_FAIL;
                return 0;
            }
            need = 14 + len;
        } else {
            need = DOP_PACK_HDR_LEN + fixed_body(type);
        }
        // For fixed-size types this is the only check that the body is present; for payloads
        // claimed_len has already proved it.
        if (avail < need) {
            *code = ZQERR_FAIL;
            return 0;
        }
    }
    // Nothing is allocated until all size and state checks have passed, so the rejections above
    // have nothing to release.
    dop_data* n = fresh_node(session, memobj, type, flag, code);
    if (n == nullptr)
        return 0;
    *node = n;
    if (no_value(flag))
        return DOP_PACK_HDR_LEN;
    const uint8_t* body = src + DOP_PACK_HDR_LEN;
    if (payload) {
        auto* s = reinterpret_cast<dop_nstr*>(n);
        /* The bytes as they stand; the blank count travels apart. */
        const int32_t rc = binary_assign_const_ex(session, memobj, s, len, body + 8);
        if (rc < 0) {
            zqerr_stk_push_failure(session, rc, "dop_data_unpack");
            // The node was already published through *node, so it must be freed and the pointer
            // reset, or the caller would hold a dangling node.
            dop_data_free(session, memobj, n, type);
            *node = nullptr;
            *code = rc;
            return 0;
        }
        // The blank count and the packed state are applied after the assignment, so they replace
        // whatever it left in the node.
        s->n_blank = zq_get_le32(body + 4);
        s->flag = flag;
        return need;
    }
    switch (type) {
    case NTYPE_DEC: {
        xdec& x = reinterpret_cast<dop_dec*>(n)->val;
        x.sign = body[0];
        x.ndigits = body[1];
        x.rscale = body[2];
        x.weight = static_cast<int16_t>(zq_get_le16(body + 3));
        // The length byte comes from the input, so it is capped at XDEC_REC_MAX_LEN before later
        // code can use it as a digit length.
        x.len = body[5] > XDEC_REC_MAX_LEN ? XDEC_REC_MAX_LEN : body[5];
        // Clears the full array first, so any part beyond the 22 copied bytes holds zeros and not
        // leftovers.
        std::memset(x.value, 0, sizeof x.value);
        std::memcpy(x.value, body + 6, kDecArea);
        break;
    }
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
        zqtime_from_org_fmt(body, &reinterpret_cast<dop_time*>(n)->val);
        break;
    case NTYPE_ROWID:
        reinterpret_cast<dop_rowid*>(n)->val = get_rowid(body);
        break;
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        std::memcpy(&reinterpret_cast<dop_bigint*>(n)->val, body, 8);
        break;
    case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        std::memcpy(&reinterpret_cast<dop_time*>(n)->val, body, sizeof(zqtime));
        break;
    case NTYPE_INTERVAL_YM:
        std::memcpy(&reinterpret_cast<dop_ivym*>(n)->val, body, sizeof(interval_ym));
        break;
    case NTYPE_INTERVAL_DT:
        std::memcpy(&reinterpret_cast<dop_ivdt*>(n)->val, body, sizeof(interval_dt));
        break;
    // Only the 4-byte types reach this: fixed_body() has turned away codes without a body, and the
    // wider ones have their own cases.
    default:
        std::memcpy(&reinterpret_cast<dop_int*>(n)->val, body, 4);
        break;
    }
    n->flag = flag;
    return need;
}

uint32_t dop_data_unpack_with_lob_phy_rec_bounded(void* session, rt_memobj* memobj,
                                                  const uint8_t* src, uint32_t avail,
                                                  dop_data** node, int32_t* code)
{
    // Other types go to the plain unpacker, and so does input too short to hold a type word, which
    // is reported as an error there.
    if (avail < 2 || (zq_get_le16(src) != NTYPE_BLOB && zq_get_le16(src) != NTYPE_CLOB))
        return dop_data_unpack_bounded(session, memobj, src, avail, node, code);
    *code = 0;
    *node = nullptr;
    const uint32_t type = zq_get_le16(src);
    if (avail < DOP_PACK_HDR_LEN) {
        *code = ZQERR_FAIL;
        return 0;
    }
    const uint32_t flag = zq_get_le32(src + 2);
    uint32_t len = 0;
    if (!claimed_len(src, avail, flag, 14, 6, &len)) {
        *code = ZQERR_FAIL;
        return 0;
    }
    dop_data* n = fresh_node(session, memobj, type, flag, code);
    if (n == nullptr)
        return 0;
    if (no_value(flag)) {
        *node = n;
        return DOP_PACK_HDR_LEN;
    }
    // The length word names the size of the stored field starting at byte 14, and
    // nstr_lob_assign_const_ex builds the payload from it. The blank word at byte 10 is not read,
    // as the writer stores 0 there.
    auto* s = reinterpret_cast<dop_nstr*>(n);
    *code = nstr_lob_assign_const_ex(session, memobj, s, len, src + 14);
    /* The node keeps the state it was packed in, and owns its payload in
       that state too. */
    if (*code < 0) {
        // *node is assigned only after success in this path, so freeing the node is enough and the
        // caller still sees null.
        dop_data_free(session, memobj, n, type);
        return 0;
    }
    s->flag = flag;
    *node = n;
    return 14 + len;
}

}  // namespace ziz_types

// The caller must guarantee that src holds a complete packed value. With the limit at 0x7FFFFFFF,
// a claimed length up to 2147483633 (the limit less the 14-byte prefix) passes the check. Use the
// bounded version when the number of bytes is known.
uint32_t dop_data_unpack_with_lob_phy_rec(void* session, rt_memobj* memobj, const uint8_t* src,
                                          dop_data** node, int32_t* code)
{
    return ziz_types::dop_data_unpack_with_lob_phy_rec_bounded(session, memobj, src, kMaxPayload,
                                                                node, code);
}

uint32_t dop_data_unpack(void* session, rt_memobj* memobj, const uint8_t* src, dop_data** node,
                         int32_t* code)
{
    /* No length travels with the bytes: the claimed lengths are checked
       against the type's limits only. */
    return ziz_types::dop_data_unpack_bounded(session, memobj, src, kMaxPayload, node, code);
}

/* ---- Length-prefixed form ---- */

namespace {

// Writes a 16-bit length word followed by the value, and returns the total size. Neither the type
// nor the exact null state is recorded, so the reader must be told the code.
uint32_t simple(void* session, uint8_t* dst, const dop_data* node, uint32_t code)
{
    // When only sizing, the fixed and numeric forms are still produced, but into this buffer,
    // because some lengths are known only after conversion. Payload types can be longer than it,
    // so their cases write only when dst is set.
    uint8_t scratch[32];
    uint8_t* out = dst != nullptr ? dst : scratch;
    // Any state other than DOP_FLAG_VALUE collapses into the same 2-byte marker, unlike the packed
    // form, which keeps the state.
    if (node->flag != DOP_FLAG_VALUE) {
        zq_put_le16(out, kNoValue);
        return 2;
    }
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    const auto* w = reinterpret_cast<const dop_int*>(node);
    // Fills in the length word and adds its 2 bytes to the result. It is called after the value is
    // written, since decimals and times report their length only then.
    auto word = [&](uint32_t n) {
        zq_put_le16(out, static_cast<uint16_t>(n));
        return 2 + n;
    };
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2:
        // The length word counts the data alone and the blanks get a word of their own: "ab" with
        // 3 blanks gives the words 2 and 3, then 2 bytes, 6 in all.
        if (dst != nullptr) {
            zq_put_le16(dst, static_cast<uint16_t>(s->len));
            zq_put_le16(dst + 2, static_cast<uint16_t>(s->n_blank));
            put(dst, 4, s->data, s->len);
        }
        return 4 + s->len;
    case NTYPE_VARCHAR:
        // Here the blanks are written out and included in the length: "ab" with 3 blanks gives the
        // word 5 and 5 bytes, 7 in all. The reader then takes the blanks as ordinary data.
        if (dst != nullptr) {
            zq_put_le16(dst, static_cast<uint16_t>(s->len + s->n_blank));
            put(dst, 2, s->data, s->len);
            std::memset(dst + 2 + s->len, ' ', s->n_blank);
        }
        return 2 + s->len + s->n_blank;
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        if (dst != nullptr) {
            zq_put_le16(dst, static_cast<uint16_t>(s->len));
            put(dst, 2, s->data, s->len);
        }
        return 2 + s->len;
    case NTYPE_BIT: case NTYPE_TINYINT:
        out[2] = static_cast<uint8_t>(w->val);
        return word(1);
    case NTYPE_SMALLINT:
        zq_put_le16(out + 2, static_cast<uint16_t>(w->val));
        return word(2);
    case NTYPE_INT: case NTYPE_REAL:
        std::memcpy(out + 2, &w->val, 4);
        return word(4);
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        std::memcpy(out + 2, &reinterpret_cast<const dop_bigint*>(node)->val, 8);
        return word(8);
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: {
        uint32_t n = 0;
        uint8_t form[XDEC_VALUE_SIZE];
        // The decimal is converted into a local buffer first, which yields its length; only those
        // bytes are then copied behind the length word.
        xdec_write_to_rec(session, &reinterpret_cast<const dop_dec*>(node)->val, form, &n);
        std::memcpy(out + 2, form, n);
        return word(n);
    }
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_DATETIME2:
    case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        return word(static_cast<uint32_t>(zqtime_write_to_rec4(
            session, &reinterpret_cast<const dop_time*>(node)->val, static_cast<int32_t>(code),
            out + 2, 0, 0)));
    case NTYPE_INTERVAL_YM:
        zq_interval_ym_write_to_rec(&reinterpret_cast<const dop_ivym*>(node)->val, out + 2);
        return word(12);
    case NTYPE_INTERVAL_DT:
        zq_interval_dt_write_to_rec(&reinterpret_cast<const dop_ivdt*>(node)->val, out + 2);
        return word(24);
    case NTYPE_ROWID:
        ziz_types::put_rowid(out + 2, reinterpret_cast<const dop_rowid*>(node)->val);
        return word(ZQRD_BIN_LEN);
    // Codes without a form here, BLOB and CLOB among them, leave only a zero length word. Their
    // contents are not carried.
    default:
        return word(0);
    }
}

}  // namespace

uint32_t dop_data_pack_simple(void* session, uint8_t* dst, const dop_data* node, uint32_t code)
{
    return simple(session, dst, node, code);
}

// No session is available here, so the decimal and time writers are called with a null one.
uint32_t dop_data_size_calc_simple(const dop_data* node, uint32_t code)
{
    return simple(nullptr, nullptr, node, code);
}

namespace ziz_types {

// Fills a node the caller already has instead of creating one, and returns the bytes consumed, or
// 0 with *out_code set. The code must be the one the value was written with, because the bytes do
// not name their type.
uint32_t dop_data_unpack_simple_bounded(void* session, rt_memobj* memobj, const uint8_t* src,
                                        uint32_t avail, uint32_t code, dop_data* node,
                                        int32_t* out_code)
{
    *out_code = 0;
    if (avail < 2) {
        *out_code = ZQERR_FAIL;
        return 0;
    }
    const uint32_t len = zq_get_le16(src);
    auto* s = reinterpret_cast<dop_nstr*>(node);
    if (len == kNoValue) {
        // The old payload is cleared before the node becomes null. Other types own no payload, so
        // changing the flag is enough.
        if (is_payload(code))
            nstr_clear(session, memobj, s);
        node->flag = DOP_FLAG_NULL;
        return 2;
    }
    /* Codes without a form carry nothing after their length word. */
    if (code == 4 || code == NTYPE_BLOB || code == NTYPE_BOOLEAN || code == NTYPE_CLOB ||
        code > NTYPE_ROWID) {
        // The node is marked as holding a value, but its contents are left as they were.
        node->flag = DOP_FLAG_VALUE;
        return 2;
    }
    const bool counted = code == NTYPE_CHAR || code == NTYPE_VARCHAR2;
    // CHAR and VARCHAR2 have a blank count between the length word and the data, so their prefix
    // is 4 bytes: a length of 2 needs 6 bytes. The blanks are not part of the total, as they are
    // not stored.
    const uint32_t need = (counted ? 4 : 2) + len;
    const uint32_t width = fixed_width(code);
    /* A fixed width must be what the length word claims: anything else
       would read past the value or leave part of the node unset. */
    const bool decimal = code == NTYPE_DEC || code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64;
    // An NTYPE_INT must claim exactly its fixed width. The integer-backed decimals are exempt
    // because simple() writes them in the variable-length decimal form; like NTYPE_DEC they must
    // claim between 1 and XDEC_REC_MAX_LEN bytes.
    const bool bad_width = (width != 0 && len != width &&
                            !(code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64)) ||
        (decimal && (len == 0 || len > XDEC_REC_MAX_LEN));
    // The node has not been touched up to this point, so a rejected value leaves its previous
    // contents intact.
    if (need > avail || bad_width) {
        *out_code = ZQERR_FAIL;
        return 0;
    }
    const uint8_t* v = src + 2;
    if (is_payload(code)) {
        int32_t rc = 0;
        if (counted) {
            rc = binary_assign_const_ex(session, memobj, s, len, src + 4);
            s->n_blank = zq_get_le16(src + 2);
        } else {
            rc = binary_assign_const_ex(session, memobj, s, len, v);
        }
        if (rc < 0) {
            zqerr_stk_push_failure(session, rc, "dop_data_unpack_simple");
            *out_code = rc;
            return 0;
        }
        s->flag = DOP_FLAG_VALUE;
        return need;
    }
    node->flag = DOP_FLAG_VALUE;
    auto* w = reinterpret_cast<dop_int*>(node);
    switch (code) {
    // BIT is read unsigned and TINYINT signed, so the byte 0xFF becomes 255 in one and -1 in the
    // other. SMALLINT is sign-extended in the same way from two bytes.
    case NTYPE_BIT: w->val = v[0]; break;
    case NTYPE_TINYINT: w->val = static_cast<int8_t>(v[0]); break;
    case NTYPE_SMALLINT: w->val = static_cast<int16_t>(zq_get_le16(v)); break;
    case NTYPE_INT: case NTYPE_REAL: std::memcpy(&w->val, v, 4); break;
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        std::memcpy(&reinterpret_cast<dop_bigint*>(node)->val, v, 8);
        break;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: {
        // The digits are validated before the conversion runs, so malformed bytes never reach
        // xdec_move_from_nrec.
        const int32_t rc = xdec_validate(v, len) < 0
            ? ZQERR_FAIL
            : xdec_move_from_nrec(session, &reinterpret_cast<dop_dec*>(node)->val, v, len);
        if (rc < 0) {
            // The flag was set to a value before the switch, so a failed decimal must be turned
            // back to null, or the node would present unconverted contents as valid.
            node->flag = DOP_FLAG_NULL;
            *out_code = rc;
            return 0;
        }
        break;
    }
    case NTYPE_INTERVAL_YM:
        reinterpret_cast<dop_ivym*>(node)->val = zq_interval_ym_read_from_rec(v);
        break;
    case NTYPE_INTERVAL_DT:
        reinterpret_cast<dop_ivdt*>(node)->val = zq_interval_dt_read_from_rec(v);
        break;
    case NTYPE_ROWID:
        reinterpret_cast<dop_rowid*>(node)->val = get_rowid(v);
        break;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_DATETIME2:
    case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        // The two trailing zero arguments are the same ones simple() passes when writing; keep
        // both calls in step.
        reinterpret_cast<dop_time*>(node)->val =
            zqtime_from_rec4(session, v, static_cast<int32_t>(code), 0, 0);
        break;
    default:
        break;
    }
    return need;
}

}  // namespace ziz_types

// Like the other unbounded readers, this relies on src holding the whole value. The 16-bit length
// word limits the read to 4 + 65535 bytes at most.
uint32_t dop_data_unpack_simple(void* session, rt_memobj* memobj, const uint8_t* src,
                                uint32_t code, dop_data* node, int32_t* out_code)
{
    return ziz_types::dop_data_unpack_simple_bounded(session, memobj, src, kMaxPayload, code,
                                                     node, out_code);
}
