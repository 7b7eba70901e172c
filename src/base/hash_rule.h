/* The cell layout of the chained hash table and the rule that sizes and
   addresses it: shared-memory segments of the OS layer hold such tables, the
   containers above build on them. */
#ifndef ZIZ_BASE_HASH_RULE_H
#define ZIZ_BASE_HASH_RULE_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Mixed into every key before the modulo. */
#define ZQ_HASH_MIX 0x62946a4fu
/* Bytes before the cells in a one-block table. */
#define ZQ_HASH_HDR_SIZE 72u
#define ZQ_HASH_BLOCK_EXTRA 80u

typedef struct zq_hash_cell {
    void* head;      /* first record of the chain, NULL when empty */
    uint64_t unused; /* always zero */
} zq_hash_cell;

typedef struct zq_hash_table {
    uint32_t n_cells;
    uint32_t pad0;
    zq_hash_cell* cells;
    uint64_t counter1; /* left to the owner */
    uint64_t counter2; /* left to the owner */
    uint32_t itr_cell;
    uint32_t pad1;
    void* itr_rec;
    uint8_t* group_flags; /* one byte per group; NULL without groups */
    uint32_t n_groups;
    uint32_t cells_per_group; /* 0: no group flags */
    uint16_t group_shift;
    uint16_t pad2;
    uint32_t group_bytes; /* 16 times cells per group */
} zq_hash_table;

/* The prime cell count for n expected entries; 0 for a count beyond the
   largest prime the rule can give (no table). */
uint32_t zq_hash_find_prime(uint32_t n);
/* The least count m <= n such that zq_hash_find_prime does not decrease
   from m to n, so that the counts that fit a size are found by halving. */
uint32_t zq_hash_prime_run_start(uint32_t n);
/* The least prime not below n; 0 when no 32-bit prime is. */
uint32_t zq_next_prime(uint32_t n);
uint32_t zq_hash_get_fold(const char* text);
uint32_t hash_get_fold_ex(const char* bytes, uint32_t length);
/* The cell of a key's fold in a table of n_cells cells. */
uint32_t zq_hash_cell_of(uint32_t fold, uint32_t n_cells);

ZQ_END_DECLS

#endif
