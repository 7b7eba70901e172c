/* What several sources of this folder share without showing it to the rest
   of the library: the result codes they answer, typed views of value nodes
   and type descriptors, and the host's LOB check. */
#ifndef ZIZ_TYPES_TYPES_LOCAL_H
#define ZIZ_TYPES_TYPES_LOCAL_H

#include <stdint.h>

#include "os/mem_pool.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace ziz_types {

constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kInternalError = -543;
constexpr int32_t kUnsupported = -2004;
constexpr int32_t kInvalidRowid = -2300;
constexpr int32_t kOverflow = -6102;
constexpr int32_t kMismatch = -6105;
constexpr int32_t kInvalidType = -6119;
constexpr int32_t kLobFormatInvalid = -9114;

inline mem_ctx* ctx_of(void* session) { return static_cast<mem_ctx*>(session); }

inline dop_int* as_int(dop_data* n) { return reinterpret_cast<dop_int*>(n); }
inline const dop_int* as_int(const dop_data* n) { return reinterpret_cast<const dop_int*>(n); }
inline dop_nstr* as_nstr(dop_data* n) { return reinterpret_cast<dop_nstr*>(n); }
inline const dop_nstr* as_nstr(const dop_data* n) { return reinterpret_cast<const dop_nstr*>(n); }
inline const xdec* dec_of(const dop_data* n) { return &reinterpret_cast<const dop_dec*>(n)->val; }

/* NULL, or one of the bounds that stand for no value. */
inline bool no_value(uint32_t flag)
{
    return DOP_FLAG_IS_NULL(flag) || flag == DOP_FLAG_MIN || flag == DOP_FLAG_MAX;
}

inline bool is_string(uint32_t code) { return code <= NTYPE_VARCHAR; }

/* A string whose length is not known yet. */
inline bool unknown_len(const ntype* d)
{
    return (d->code == NTYPE_CHAR && d->len == 0 && d->scale == 0) ||
           (d->code == NTYPE_VARCHAR && d->len == 0 && d->scale == 8);
}

inline uint16_t cap15(uint32_t n) { return (n & 0x8000) != 0 ? 32767 : static_cast<uint16_t>(n); }

inline const ntype_comp* comp_of(const ntype* d) { return static_cast<const ntype_comp*>(d->comp); }

/* The host's check of a LOB's bytes (hook DTA_HOOK_LOB_CHECK). */
using lob_check_fn = int32_t (*)(void* session, const uint8_t* bytes, uint32_t len,
                                 int32_t direction);

}  // namespace ziz_types

#endif
