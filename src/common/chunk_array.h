/* Chunked array: fixed-size elements in chunks of equal capacity, so that
   elements never move and growing never copies, with a filtering forward
   iterator. Beside it: runs of bits in a bitmap (forward and cyclic
   search, optionally flipping the run found) and two small text copies. */
#ifndef ZIZ_COMMON_CHUNK_ARRAY_H
#define ZIZ_COMMON_CHUNK_ARRAY_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct mem_ctx;
struct rt_memobj;

#define DARR2_NODE_HEADER_SIZE 32u
/* No run found. */
#define BITMAP_NOT_FOUND 0xFFFFFFFFu

typedef void (*darr2_init_fn)(void* element, void* word);
/* Non-zero: skip the element. */
typedef int32_t (*darr2_filter_fn)(void* element);

/* Elements follow the 32-byte header. */
typedef struct darr2_node {
    void* alloc_words[2];
    struct darr2_node* prev;
    struct darr2_node* next;
} darr2_node;

typedef struct darr2 {
    struct rt_memobj* mobj; /* NULL: pool memory */
    uint32_t n_nodes;
    uint32_t pad0;
    darr2_node* first;
    darr2_node* last;
    uint32_t per_node;
    uint32_t elem_size;
    uint32_t zero_fill;
    uint32_t pad1;
    darr2_node* cur;
    uint8_t* next_free;
    uint32_t cur_used;
    uint32_t count;
    darr2_init_fn init;
    void* init_word;
} darr2;

typedef struct darr2_itr {
    darr2* arr;
    uint32_t total;    /* the array's count at set-up */
    uint32_t returned;
    darr2_node* node;
    uint8_t* next;
    uint32_t pos;      /* position in node */
    uint32_t pad;
    darr2_filter_fn filter;
} darr2_itr;

/* NULL when out of memory or when a chunk would hold no element. */
darr2* darr2_create_ex(struct mem_ctx* ctx, struct rt_memobj* mobj, uint32_t per_node,
                       uint32_t elem_size, uint32_t zero_fill, const char* file, uint32_t line);
void* darr2_extend_ex(struct mem_ctx* ctx, darr2* arr, const char* file, uint32_t line);
void* darr2_push_ex(struct mem_ctx* ctx, darr2* arr, const void* element, const char* file,
                    uint32_t line);
void darr2_clear(struct mem_ctx* ctx, darr2* arr);
uint32_t darr2_trim(struct mem_ctx* ctx, darr2* arr, uint32_t n);
void darr2_free(struct mem_ctx* ctx, darr2* arr);
void darr2_init_fun(darr2* arr, darr2_init_fn init, void* word);

void darr2_itr_init(struct mem_ctx* ctx, darr2_itr* itr, darr2* arr);
void darr2_itr_init_fun(darr2_itr* itr, darr2_filter_fn filter);
void* darr2_itr_next(darr2_itr* itr);
void darr2_itr_forward(darr2_itr* itr, uint32_t n);

/* Bit b of a map starting at bit number base: byte (b - base) / 8, bit
   (b - base) % 8, bit 0 the least significant. */
void bitmap_set_val(uint8_t* map, int32_t value, uint32_t byte, uint32_t bit, uint32_t count);
uint32_t bitmap_get_next_val_forward(uint8_t* map, uint32_t start, uint32_t run, uint32_t end,
                                     int32_t value, int32_t flip, uint32_t base);
uint32_t bitmap_get_next_val_cycle(uint8_t* map, uint32_t low, uint32_t high, uint32_t from,
                                   uint32_t run, int32_t value, int32_t flip, uint32_t base);

/* Positions from 1 as in SQL; the output holds length + 1 bytes. */
int32_t zq_substr(const char* text, int32_t start, int32_t length, char* output);
char* zq_strcpy_1(char* output, const char* text);
int32_t darr_validate(void);

ZQ_END_DECLS

#endif
