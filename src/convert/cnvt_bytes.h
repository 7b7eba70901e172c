/* Values in application buffers and server values in destinations are
   read and written through memcpy: the buffers carry no alignment promise,
   and the bytes stay in host order. */
#ifndef ZIZ_CONVERT_CNVT_BYTES_H
#define ZIZ_CONVERT_CNVT_BYTES_H

#include <cstdint>
#include <cstring>

namespace ziz_convert {

template <typename T>
T load(const void* src)
{
    T v;
    std::memcpy(&v, src, sizeof v);
    return v;
}

/* A value of which the source may hold fewer bytes than T: the missing
   bytes read as zeros, and nothing past len is touched. */
template <typename T>
T load_padded(const void* src, uint64_t len)
{
    unsigned char bytes[sizeof(T)] = {};
    std::memcpy(bytes, src, len < sizeof bytes ? len : sizeof bytes);
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

template <typename T>
void store(void* dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}

}  // namespace ziz_convert

#endif
