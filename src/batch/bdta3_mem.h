/* What every batch module shares inside the folder: allocation and release
   through the caller's memory object, the error-stack push, the halt on a
   row beyond a column's capacity, and the class lookup by type code. */
#ifndef ZIZ_BATCH_BDTA3_MEM_H
#define ZIZ_BATCH_BDTA3_MEM_H

#include <stdint.h>

#include "base/byte_order.h"
#include "batch/bdta3_pkg.h"
#include "batch/bdta_col.h"
#include "common/err_catalog.h"
#include "os/mem_obj.h"
#include "scalar/hex_text.h"
#include "types/dta_var.h"

namespace ziz_batch {

constexpr int32_t kOutOfMemory = -503;
constexpr int32_t kInternal = BDTA_ERR_INTERNAL;

inline mem_ctx* ctx_of(void* session) { return static_cast<mem_ctx*>(session); }

inline void* mo_alloc(void* session, rt_memobj* memobj, uint64_t n, const char* file,
                      uint32_t line)
{
    return memobj->alloc(ctx_of(session), memobj->target, n, file, line);
}

/* Skipped without a target or a free operation: the memory goes with its
   heap. */
inline void mo_free(void* session, rt_memobj* memobj, const void* p)
{
    if (p != nullptr && memobj->target != nullptr && memobj->free != nullptr)
        memobj->free(ctx_of(session), memobj->target, const_cast<void*>(p));
}

/* Memory that comes cleared needs no clear of ours. */
inline bool hands_out_cleared(rt_memobj* memobj)
{
    return memobj->target != nullptr && rt_memobj_is_zero_init(memobj) != 0;
}

inline void push(void* session, int32_t code, const char* func)
{
    zqerr_stk_push_failure(session, code, func);
}

/* Whether the session runs under the Oracle compatibility mode, which
   changes how texts are stored and fitted. */
inline bool oracle(void* session)
{
    return dta_var_get_compatible_mode(session) == DTA_COMPATIBLE_ORACLE;
}

/* A write at or beyond the capacity is a broken invariant of the caller:
   the numbered message, then the fatal stop. */
void check_row(const coldata* data, uint32_t row);

/* The class of a type code, or null for codes without one. */
const coldata_funs* funs_of(uint32_t code);

/* The string class, recognised by its get operation. */
bool is_str_class(const coldata_funs* funs);

/* The string entry of a row of a string class's column data. */
inline colstr* entry_of(const coldata* d, uint32_t row)
{
    return static_cast<colstr*>(d->values) + row;
}

/* Physical row of a logical one. */
inline uint32_t phys(const bdta_col* col, uint32_t row)
{
    return col->selector != nullptr ? col->selector[row] : row;
}

inline uint32_t get_be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t get_be32(const uint8_t* p) { return get_be16(p) << 16 | get_be16(p + 2); }

/* The 12-byte big-endian ROWID; all ones on the wire keep all 64 bits of
   the row number set, so that the largest ROWID survives the 48-bit field. */
inline zqrd rowid_from_wire(const uint8_t* p)
{
    zqrd v;
    v.epno = static_cast<uint16_t>(get_be16(p));
    v.hpno = get_be32(p + 2);
    const uint64_t rowno = uint64_t{get_be16(p + 6)} << 32 | get_be32(p + 8);
    v.rowno = v.epno == 0xFFFF && v.hpno == 0xFFFFFFFFu && rowno == 0xFFFFFFFFFFFFull
                  ? -1
                  : static_cast<int64_t>(rowno);
    return v;
}

/* The entry takes length and blanks and its own copy of the bytes in the
   column's string space; -503 leaves its pointer null. */
int32_t store_entry(void* session, rt_memobj* memobj, coldata* data, colstr* entry,
                    const uint8_t* bytes, uint32_t length, uint32_t blanks);

/* Order of two binary entries; an empty one sorts lowest, and under the
   MS SQL Server mode trailing zero bytes do not count. */
int32_t bin_cmp(void* session, const colstr* a, const colstr* b);

}  // namespace ziz_batch

#endif
