/* Allocation through a memory object, and the empty string value, as the
   tuple and field-list code uses them. */
#ifndef ZIZ_ROWS_TUPLE4_MEM_H
#define ZIZ_ROWS_TUPLE4_MEM_H

#include "os/mem_obj.h"
#include "types/dop_data.h"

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

}  // namespace ziz_rows

#endif
