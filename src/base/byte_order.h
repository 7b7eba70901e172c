/* Little-endian 16-, 32- and 64-bit fields of byte-exact forms (stored
   values, key forms, host messages), written and read byte by byte so that neither the host's order nor the
   alignment of the bytes matters. */
#ifndef ZIZ_BASE_BYTE_ORDER_H
#define ZIZ_BASE_BYTE_ORDER_H

#include <stdint.h>

static inline void zq_put_le32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static inline uint32_t zq_get_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline void zq_put_le16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static inline uint16_t zq_get_le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

static inline void zq_put_le64(uint8_t* p, uint64_t v)
{
    zq_put_le32(p, (uint32_t)v);
    zq_put_le32(p + 4, (uint32_t)(v >> 32));
}

static inline uint64_t zq_get_le64(const uint8_t* p)
{
    return (uint64_t)zq_get_le32(p) | (uint64_t)zq_get_le32(p + 4) << 32;
}

#endif
