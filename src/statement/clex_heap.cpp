/* The lexer's memory: thin wrappers over the region heaps and memory
   objects that record the lexer as the source of every block. Words and
   grown literals come from the caller's heap and are freed with it whole. */
#include "statement/clex.h"

#include "os/mem_heap.h"
#include "os/mem_obj.h"

mem_heap* clex_mem_heap_create(mem_ctx* owner)
{
    return mem_heap_create_low(owner, nullptr, nullptr, 256, nullptr, __FILE__, __LINE__, 0);
}

mem_heap* clex_mem_heap_create_fast(mem_ctx* owner, uint32_t size, void* buf)
{
    return mem_heap_create_low2(owner, nullptr, nullptr, size, buf, __FILE__, __LINE__, 0, 0);
}

void* clex_mem_heap_alloc(mem_ctx* owner, mem_heap* heap, uint32_t size)
{
    return mem_heap_alloc_low(owner, heap, size, 0, __FILE__, __LINE__);
}

char* clex_mem_heap_strdup(mem_ctx* owner, mem_heap* heap, const char* text)
{
    return mem_heap_strdup(owner, heap, text);
}

void clex_mem_heap_free(mem_ctx* owner, mem_heap* heap)
{
    if (heap != nullptr)
        mem_heap_free(owner, heap);
}

rt_memobj* clex_mem_rt_memobj_create(mem_ctx* owner, uint32_t size)
{
    return rt_memobj_heap_create_ex(owner, nullptr, size, __FILE__, __LINE__);
}

void clex_mem_rt_memobj_free(mem_ctx* owner, rt_memobj* obj)
{
    if (obj != nullptr)
        rt_memobj_destroy(owner, obj);
}

void* clex_rt_mem_alloc(mem_ctx* owner, rt_memobj* obj, uint64_t size)
{
    return obj->alloc(owner, obj->target, size, __FILE__, __LINE__);
}

void clex_rt_mem_free(mem_ctx* owner, rt_memobj* obj, void* p, uint64_t size)
{
    if (size == 0 || obj->free == nullptr)
        return;
    obj->free(owner, obj->target, p);
}
