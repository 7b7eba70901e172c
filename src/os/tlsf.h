/* The block allocator inside every memory pool: two-level segregated fit
   over one or more contiguous areas, constant-time allocation and free with
   immediate coalescing. It knows nothing of locks, accounting or the pool's
   own block headers; the pool serialises every call for one control block.
   Every block carries its area's key and information word. */
#ifndef ZIZ_OS_TLSF_H
#define ZIZ_OS_TLSF_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define MEM3_TLSF_FL_COUNT 25          /* first-level rows: sizes below 2^32 */
#define MEM3_TLSF_SL_COUNT 32          /* second-level classes per row */
#define MEM3_TLSF_CONTROL_SIZE 6504    /* bytes of mem3_tlsf_control */
#define MEM3_TLSF_BLOCK_OVERHEAD 24    /* key, information word, size word */
#define MEM3_TLSF_AREA_OVERHEAD 48     /* first block's header and end marker */
#define MEM3_TLSF_PTR_OFFSET 32        /* caller's pointer = block start + 32 */
#define MEM3_TLSF_MIN_BLOCK 40         /* smallest usable size */
#define MEM3_TLSF_SPLIT_THRESHOLD 96   /* a block of z + 96 or more is split */
#define MEM3_TLSF_MAX_AREA 0x100000000ULL /* create cuts areas of at most 4 GiB */
#define MEM3_TLSF_MAX_TAIL 160         /* create leaves a tail of at most this */

/* Size-word flags. */
#define MEM3_TLSF_FREE 1ULL            /* this block is free */
#define MEM3_TLSF_PREV_FREE 2ULL       /* the previous physical block is free */
/* Both low bits of an information word: the area is an extra area. */
#define MEM3_TLSF_INFO_EXTRA 3ULL

/* The block header; the caller's memory begins at next_free. prev_phys lies
   in the last word of the previous block's usable space and is valid only
   while that block is free; next_free and prev_free only while this one is. */
typedef struct mem3_tlsf_block {
    struct mem3_tlsf_block* prev_phys;
    uint64_t key;
    uint64_t info;  /* area's first-block size | MEM3_TLSF_INFO_EXTRA bits */
    uint64_t size;  /* usable size | MEM3_TLSF_FREE | MEM3_TLSF_PREV_FREE */
    struct mem3_tlsf_block* next_free;
    struct mem3_tlsf_block* prev_free;
} mem3_tlsf_block;

/* The control block at the start of a pool's first buffer. */
typedef struct mem3_tlsf_control {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[MEM3_TLSF_FL_COUNT];
    mem3_tlsf_block* blocks[MEM3_TLSF_FL_COUNT][MEM3_TLSF_SL_COUNT];
} mem3_tlsf_control;

/* The list (row f, class s) that a free block of this size belongs to. */
void mem3_mapping_insert(uint64_t size, int32_t* f, int32_t* s);

/* The list to search for a block of usable size z: z rounded up to the next
   class boundary when it is 256 or more, then mapped, so that every block of
   that list is large enough. Pass the answer with z to mem3_tlsf_malloc. */
void mem3_mapping_search(uint64_t size, int32_t* f, int32_t* s);

/* Builds the control block at the buffer's start (8-aligned) and adds the
   rest as areas of at most 4 GiB. *reserved gets 6504 plus the unused tail.
   NULL when the buffer is not 8-aligned or shorter than the control block.
   With reinit set the old bitmaps tell which rows still need zeroing. */
mem3_tlsf_control* mem3_tlsf_create(void* context, void* buffer, uint64_t length,
                                    uint64_t* reserved, uint64_t key, int32_t reinit);
/* Turns [area, area + length) (8-aligned, length at least 88) into one free
   block and an end marker; answers length. */
uint64_t mem3_tlsf_add_eblk(void* context, mem3_tlsf_control* control, void* area,
                            uint64_t length, int32_t extra, uint64_t key);
/* Unlinks a wholly free area's block from its list (area start, as given to
   mem3_tlsf_add_eblk). */
void mem3_tlsf_remove_eblk(void* context, mem3_tlsf_control* control, void* area);
/* A block of at least size (a multiple of 8, at least 40) from list (f, s)
   or above; the caller's pointer or NULL. */
void* mem3_tlsf_malloc(void* context, mem3_tlsf_control* control, uint64_t size, int32_t f,
                       int32_t s);
/* Frees and coalesces; answers the caller's pointer of the merged block
   (NULL for NULL). */
void* mem3_tlsf_free(void* context, mem3_tlsf_control* control, void* p);
/* Usable size and area key (key may be NULL); 0 for NULL. */
uint64_t mem3_tlsf_block_size(void* p, uint64_t* key);
int32_t mem3_tlsf_is_eblk(void* p);
/* kind 'p': p is a caller's pointer; any other kind: p is an area start. */
int32_t mem3_tlsf_is_eblk_free(void* p, char kind);
int32_t mem3_tlsf_is_eblk_extra_share(void* p, char kind);
/* The area start of a block that spans its whole area, else NULL. */
void* mem3_tlsf_extra_eblk_get(void* p);
/* The first area of the pool's buffer: control + 6504. */
void* mem3_tlsf_init_eblk_get(mem3_tlsf_control* control);
void mem3_tlsf_destory(mem3_tlsf_control* control);
void mem3_remove_free_block(mem3_tlsf_control* control, mem3_tlsf_block* block, int32_t f,
                            int32_t s);

/* Under AddressSanitizer the allocator poisons the header words of every
   block and end marker and the usable space of every free block, and
   unpoisons exactly the usable space of a block it hands out. A pool that
   gives an area back to its creator by any way other than free() (a buffer
   the caller supplied) unpoisons that range first. */

ZQ_END_DECLS

#endif
