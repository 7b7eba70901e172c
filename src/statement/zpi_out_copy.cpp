/* Finding one output-parameter value in the kept output copy. Below
   protocol 12 the copy holds one value per output parameter; from 12 one
   group per output parameter, a value count and the values of every
   output result; from 18 the count's top bit is a flag and the length
   word 0xFFFD marks a slot that carries no bytes. */
#include "statement/zpi_out_copy.h"

#include "protocol/msg_hdr.h"
#include "protocol/msg_outparam.h"
#include "protocol/msg_read.h"

namespace {

constexpr int32_t kDamaged = -70101;
constexpr int32_t kNoValue = 100;
constexpr int32_t kAbsent = -3; /* a slot without value */
constexpr uint16_t kProtoGroups = MSG_PROTO_PARAM_MAJOR;
constexpr uint16_t kProtoAbsent = 18;

uint32_t group_count(msg_rd* rd, uint16_t proto)
{
    const uint32_t word = msg_rd_u32(rd);
    return proto >= kProtoAbsent ? word & ~MSG_OUT_SKIP_FLAG : word;
}

}  // namespace

int32_t zpi_locate_out_value(const uint8_t* copy, uint32_t copy_len, uint16_t proto, uint32_t position,
                             uint32_t result, int32_t skip_absent, const uint8_t** value, int32_t* len)
{
    *value = nullptr;
    *len = ZPI_OUT_NULL;
    if (position == 0 || result == 0)
        return kNoValue;
    msg_rd rd;
    msg_rd_init(&rd, copy, copy_len, 0);
    const uint8_t* bytes = nullptr;
    int32_t n = 0;
    if (proto < kProtoGroups) {
        for (uint32_t p = 1; p < position; ++p)
            if (!msg_out_read_value(&rd, proto, &bytes, &n))
                return kDamaged;
        if (!msg_out_read_value(&rd, proto, &bytes, &n))
            return kDamaged;
        *value = bytes;
        *len = n == kAbsent ? ZPI_OUT_NULL : n;
        return 0;
    }
    for (uint32_t p = 1; p < position; ++p) {
        const uint32_t count = group_count(&rd, proto);
        for (uint32_t i = 0; i < count && !rd.bad; ++i)
            if (!msg_out_read_value(&rd, proto, &bytes, &n))
                return kDamaged;
        if (rd.bad)
            return kDamaged;
    }
    const uint32_t count = group_count(&rd, proto);
    if (rd.bad)
        return kDamaged;
    uint32_t before = result - 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (!msg_out_read_value(&rd, proto, &bytes, &n))
            return kDamaged;
        /* A change statement's slots without value belong to no result:
           they are passed over, and a group of nothing else has none. */
        if (n == kAbsent && skip_absent)
            continue;
        if (before > 0) {
            --before;
            continue;
        }
        *value = bytes;
        *len = n == kAbsent ? ZPI_OUT_NULL : n;
        return 0;
    }
    return kNoValue;
}
