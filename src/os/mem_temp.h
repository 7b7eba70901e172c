/*
 * Three small facilities of the pool module: temporary allocations that
 * never fail (share pools, then a host buffer page, else the fatal stop),
 * slice arrays (a growing array kept in a chain of slices with a cursor) and
 * pool stacks (a locked stack of {key, value} entries with a smallest pop).
 */
#ifndef ZIZ_OS_MEM_TEMP_H
#define ZIZ_OS_MEM_TEMP_H

#include <stdint.h>

#include "os/mem_pool.h"
#include "os/mutex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Source tags in the 8 bytes before a temporary allocation. */
#define MEM2_TALLOC_FROM_POOL 0u
#define MEM2_TALLOC_FROM_PAGE 1u
#define MEM2_TALLOC_TAG_SIZE 8u

#define MEM2_SLICE_HDR_SIZE 32u
/* Answers of mem2_arr_pop and of the stack pops with nothing to give. */
#define MEM2_NO_DATA 100
/* Answer of mem2_arr_fetch when the array has no cursor slice. */
#define MEM2_ARR_NO_INDEX 0xFFFFFFFFu
#define MEM2_STACK_MUTEX_LEVEL (-51)
#define MEM2_STACK_WAIT_KIND 26

/* A slice: this header, then capacity x element size bytes. */
typedef struct mem2_slice {
    uint32_t n_used;   /* fill count, kept by the array's user */
    uint32_t capacity;
    uint8_t* data;     /* right after the header */
    struct mem2_slice* prev;
    struct mem2_slice* next;
} mem2_slice;

typedef struct mem2_arr {
    uint32_t elem_size;
    uint32_t page_elems;  /* elements of a slice that is a whole buffer page */
    int32_t n_per_slice;  /* requested elements per slice */
    uint32_t pad;
    mem2_slice* cur;      /* cursor slice: next append and next read */
    uint32_t cur_idx;
    uint32_t n_slices;
    mem2_slice* first;    /* oldest */
    mem2_slice* last;     /* newest */
} mem2_arr;

typedef struct mem2_stack_entry {
    uint16_t key;
    uint8_t pad[2];
    uint32_t value;
} mem2_stack_entry;

typedef struct mem2_stack {
    uint8_t on;
    uint8_t pad[7];
    os_mutex2 mutex;
    uint32_t count;
    uint32_t pad2;
    mem2_arr arr;  /* of 8-byte entries */
} mem2_stack;

/* Never NULL: the process stops when no memory can be had. usable may be
   NULL. */
void* mem2_talloc_with_flinfo(mem_ctx* ctx, uint64_t n, uint64_t* usable, const char* file,
                              uint32_t line);
void mem2_tfree(mem_ctx* ctx, void* p);
/* Copies min(old_len, new_len) bytes. */
void* mem2_trealloc(mem_ctx* ctx, void* old, uint64_t new_len, uint64_t old_len,
                    uint64_t* usable);

/* pair receives two words that mem2_page_free needs back. With a buffer-page
   hook, a length above g_buf_page_size answers NULL. */
void* mem2_page_alloc(mem_ctx* ctx, void** pair, uint64_t length, int32_t aligned);
void mem2_page_free(mem_ctx* ctx, void** pair, void* page);

void mem2_arr_init(mem_ctx* ctx, mem2_arr* arr, int32_t n_per_slice, uint32_t elem_size);
mem2_slice* mem2_arr_slice_new(mem_ctx* ctx, mem2_arr* arr);
int32_t mem2_arr_push(mem_ctx* ctx, mem2_arr* arr, const void* elem);
int32_t mem2_arr_pop(mem_ctx* ctx, mem2_arr* arr, void* elem);
void mem2_arr_rewind(mem2_arr* arr);
int32_t mem2_arr_is_rewinded(mem2_arr* arr);
uint32_t mem2_arr_fetch(mem_ctx* ctx, mem2_arr* arr, void* elem);
void mem2_arr_cur(mem_ctx* ctx, mem2_arr* arr, void* elem);
int32_t mem2_arr_next(mem2_arr* arr);
int32_t mem2_arr_cur_check(mem2_arr* arr, uint64_t position);
void* mem2_arr_get(mem2_arr* arr, uint64_t position);
int32_t mem2_arr_shrink(mem_ctx* ctx, mem2_arr* arr, uint64_t count);
/* A cursor that stood in the freed slice goes back to the start. */
void mem2_slice_free(mem_ctx* ctx, mem2_arr* arr, mem2_slice* slice);
void mem2_arr_clear(mem_ctx* ctx, mem2_arr* arr);
void mem2_arr_destroy(mem_ctx* ctx, mem2_arr* arr);
mem2_slice* mem2_arr_last_slice(mem2_arr* arr);
int32_t mem2_arr_is_empty(mem2_arr* arr);
int32_t mem2_arr_is_full(mem2_arr* arr);
uint64_t mem2_arr_get_size(mem2_arr* arr);

void mem2_stack_init(mem_ctx* ctx, mem2_stack* stack, int32_t n_per_slice);
void mem2_stack_destroy(mem_ctx* ctx, mem2_stack* stack);
void mem2_stack_clear(mem_ctx* ctx, mem2_stack* stack);
uint32_t mem2_stack_get_size(mem2_stack* stack);
int32_t mem2_stack_push_low(mem_ctx* ctx, mem2_stack* stack, const mem2_stack_entry* entry);
int32_t mem2_stack_push(mem_ctx* ctx, mem2_stack* stack, const mem2_stack_entry* entry);
/* The pops answer MEM2_NO_DATA for an empty stack or one that is off. */
int32_t mem2_stack_pop(mem_ctx* ctx, mem2_stack* stack, mem2_stack_entry* entry);
int32_t mem2_stack_pop_min(mem_ctx* ctx, mem2_stack* stack, mem2_stack_entry* entry);

ZQ_END_DECLS

#ifdef __cplusplus
#include <stddef.h>
static_assert(sizeof(mem2_slice) == MEM2_SLICE_HDR_SIZE);
static_assert(sizeof(mem2_stack_entry) == 8 && offsetof(mem2_stack_entry, value) == 4);
#endif

#endif
