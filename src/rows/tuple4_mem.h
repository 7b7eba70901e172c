/* Allocation through a memory object, and the empty string value, as the
   tuple and field-list code uses them. */
#ifndef ZIZ_ROWS_TUPLE4_MEM_H
#define ZIZ_ROWS_TUPLE4_MEM_H

#include "os/mem_obj.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace ziz_rows {

inline void* tuple4_obj_alloc(void* session, rt_memobj* memobj, uint64_t n, const char* file,
                              uint32_t line)
{
    return memobj->alloc(static_cast<mem_ctx*>(session), memobj->target, n, file, line);
}

/* Heap kinds release nothing one by one: the region goes as a whole. */
inline void tuple4_obj_free(void* session, rt_memobj* memobj, void* p)
{
    if (p != nullptr && memobj->free != nullptr)
        memobj->free(static_cast<mem_ctx*>(session), memobj->target, p);
}

/* Length 0 on the inline buffer, nothing owned. */
inline void tuple4_str_reset(dop_data* node, uint32_t flag)
{
    auto* s = reinterpret_cast<dop_nstr*>(node);
    s->flag = flag;
    s->len = 0;
    s->n_blank = 0;
    s->data = s->inline_data;
    s->owner = nullptr;
}

/* Frees the out-text node a slot of the second array holds (the stored
   form a previous record left) and points the slot back at the value. */
inline void tuple4_release_outtext(void* session, rt_memobj* memobj, dop_data** flds,
                                   dop_data** flds2, uint32_t i)
{
    if (flds2 == nullptr || flds2[i] == flds[i])
        return;
    dop_data_free(session, memobj, flds2[i], NTYPE_VARBINARY);
    flds2[i] = flds[i];
}

}  // namespace ziz_rows

#endif
