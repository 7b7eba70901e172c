/* Small helpers that the object modules share: the result codes they
   answer with, zeroed allocations from the client memory manager, the
   code of a type node, the key and slot types of character payload, and
   a bounded little-endian cursor over bytes that came from outside. C++
   only. */
#ifndef ZIZ_CLIENT_EXT_ZPI_OBJ_UTIL_H
#define ZIZ_CLIENT_EXT_ZPI_OBJ_UTIL_H

#include <cstdint>
#include <cstring>

#include "base/byte_order.h"
#include "client/mem_mgmt.h"
#include "client_ext/zpi_obj_type.h"

namespace ziz_obj {

/* Result codes that more than one object module answers with. */
constexpr int32_t kOk = 70000;
constexpr int32_t kTrunc = 70004;
constexpr int32_t kBadBuffer = -70001;
constexpr int32_t kBadLength = -70002;
constexpr int32_t kBadCType = -70004;
constexpr int32_t kNoMemory = -70017;
constexpr int32_t kSequence = -70026;
constexpr int32_t kNullPtr = -70035;
constexpr int32_t kBadAttr = -70041;
constexpr int32_t kDescIndex = -70045;
constexpr int32_t kBadDesc = -70075;
constexpr int32_t kUnknownType = -70099;

template <typename T>
T* alloc_zeroed()
{
    void* p = di_malloc(&zpi_mem_mgmt, sizeof(T), __FILE__, __LINE__);
    if (p != nullptr)
        std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

inline int32_t code_of(const zpi_type_desc* t) { return t->type & 0xFFFF; }

/* Types whose values (and index-by keys) are a length and bytes. */
inline bool char_payload(int32_t t)
{
    return t == NTYPE_CHAR || t == NTYPE_VARCHAR2 || t == NTYPE_VARCHAR || t == NTYPE_BLOB || t == NTYPE_BINARY ||
           t == NTYPE_VARBINARY || t == NTYPE_CLOB;
}

/* Reads never pass len: callers ask has() first. */
struct Cursor {
    const uint8_t* data;
    uint64_t len;
    uint64_t pos;

    uint64_t left() const { return pos <= len ? len - pos : 0; }
    bool has(uint64_t n) const { return pos <= len && n <= len - pos; }
    uint32_t u32()
    {
        const uint32_t v = zq_get_le32(data + pos);
        pos += 4;
        return v;
    }
    uint16_t u16()
    {
        const uint16_t v = zq_get_le16(data + pos);
        pos += 2;
        return v;
    }
};

}  // namespace ziz_obj

#endif
