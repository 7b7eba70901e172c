/* The break-point value form a debugger shows: no header, strings with
   their blank count first, and a shortened form that keeps both ends of a
   long string around "...". */
#include "types/dop_bp.h"

#include <cstring>

#include "base/byte_order.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_rec_fld.h"

namespace {

constexpr char kEllipsis[] = "...";
constexpr uint32_t kEllipsisLen = 3;

bool bp_text(uint32_t code)
{
    return code == NTYPE_CHAR || code == NTYPE_VARCHAR2 || code == NTYPE_VARCHAR ||
        code == DOP_BP_TEXT;
}

/* Writes (dst given) or sizes the break-point form. */
uint32_t bp(uint8_t* dst, const dop_data* node, uint32_t code)
{
    uint8_t scratch[32];
    uint8_t* out = dst != nullptr ? dst : scratch;
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    if (bp_text(code)) {
        if (dst != nullptr) {
            zq_put_le16(dst, static_cast<uint16_t>(s->n_blank));
            if (s->len > 0)
                std::memcpy(dst + 2, s->data, s->len);
        }
        return 2 + s->len;
    }
    if (code == NTYPE_BINARY || code == NTYPE_VARBINARY) {
        if (dst != nullptr && s->len > 0)
            std::memcpy(dst, s->data, s->len);
        return s->len;
    }
    if (code >= DOP_BP_IVDT_FIRST && code <= DOP_BP_IVDT_LAST) {
        std::memcpy(out, &reinterpret_cast<const dop_ivdt*>(node)->val, sizeof(interval_dt));
        return sizeof(interval_dt);
    }
    if (code >= DOP_BP_IVYM_FIRST && code <= DOP_BP_IVYM_LAST) {
        std::memcpy(out, &reinterpret_cast<const dop_ivym*>(node)->val, sizeof(interval_ym));
        return sizeof(interval_ym);
    }
    const auto* w = reinterpret_cast<const dop_int*>(node);
    switch (code) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_REAL:
        std::memcpy(out, &w->val, 4);
        return 4;
    case NTYPE_BOOLEAN: {
        /* The truth, as the value word holds it. */
        const int32_t truth = node->flag == DOP_FLAG_VALUE && w->val != 0 ? 1 : 0;
        std::memcpy(out, &truth, 4);
        return 4;
    }
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        std::memcpy(out, &reinterpret_cast<const dop_bigint*>(node)->val, 8);
        return 8;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: {
        xdec x = reinterpret_cast<const dop_dec*>(node)->val;
        if (x.len > XDEC_REC_MAX_LEN)
            x = xdec_const_zero;
        uint8_t form[XDEC_VALUE_SIZE];
        uint32_t n = 0;
        xdec_write_to_rec(nullptr, &x, form, &n);
        std::memcpy(out, form, n);
        return n;
    }
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        return static_cast<uint32_t>(zqtime_write_to_rec4(
            nullptr, &reinterpret_cast<const dop_time*>(node)->val, static_cast<int32_t>(code),
            out, 0, 0));
    case NTYPE_ROWID:
        ziz_types::put_rowid(out, reinterpret_cast<const dop_rowid*>(node)->val);
        return ZQRD_BIN_LEN;
    default:
        return 0;
    }
}

}  // namespace

uint32_t dop_data_pack_for_bp(uint8_t* dst, const dop_data* node, uint32_t code)
{
    return bp(dst, node, code);
}

uint32_t dop_data_pack_calc_size_for_bp(const dop_data* node, uint32_t code)
{
    return bp(nullptr, node, code);
}

uint32_t dop_data_pack_tail_for_bp(uint8_t* dst, const dop_data* node, uint32_t code,
                                   uint32_t size)
{
    if (bp(nullptr, node, code) <= size)
        return bp(dst, node, code);
    const bool text = bp_text(code);
    if (!text && code != NTYPE_BINARY && code != NTYPE_VARBINARY)
        return 0;
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    const uint32_t prefix = text ? 2 : 0;
    /* Too little room for the marker: nothing is written. */
    if (size < prefix + kEllipsisLen)
        return 0;
    const uint32_t part = size - prefix;
    uint8_t* p = dst;
    if (text) {
        zq_put_le16(p, static_cast<uint16_t>(s->n_blank));
        p += 2;
    }
    const uint32_t head = (part - kEllipsisLen) / 2;
    const uint32_t tail = part - kEllipsisLen - head;
    std::memcpy(p, s->data, head);
    std::memcpy(p + head, kEllipsis, kEllipsisLen);
    std::memcpy(p + head + kEllipsisLen, s->data + s->len - tail, tail);
    return size;
}
