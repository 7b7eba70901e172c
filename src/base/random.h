/* Non-cryptographic random numbers: a PCG32 generator kept in a caller's
   context record, the process-wide two-seed generator of doubles in [0, 1),
   a wrapper of srand/rand, and the 32-digit hexadecimal identifier built from
   them. Keys and secrets come from the cryptography service, never from here. */
#ifndef ZIZ_BASE_RANDOM_H
#define ZIZ_BASE_RANDOM_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* PCG32 (XSH-RR 64/32) state; the increment is always odd. */
typedef struct utl_pcg32 {
    uint64_t state;
    uint64_t inc;
} utl_pcg32;

/* Flag bit of utl_rand_ctx: the generator has been seeded. */
#define UTL_RAND_CTX_SEEDED 2u

/* Context record of the context generator. Callers embed it in their own
   record (a session, a connection) and zero it; the first draw then seeds
   it from the clocks. Other bits of flags are left alone. The owner of the
   record serialises its use. */
typedef struct utl_rand_ctx {
    uint32_t flags;
    uint32_t reserved;
    utl_pcg32 pcg;
} utl_rand_ctx;

/* Bytes that utl_guid_create writes: 32 hexadecimal digits and a NUL. */
#define UTL_GUID_SIZE 33

void utl_pcg32_srand_r(utl_pcg32* rng, uint64_t initial_state, uint64_t sequence);
uint32_t utl_pcg32_rand_r(utl_pcg32* rng);
/* The context's generator, seeded on first use from the monotonic
   microsecond tick and the thread's CPU time. */
utl_pcg32* utl_pcg32_rand_get(utl_rand_ctx* context);
/* Re-seeds the context's generator with seed as initial state and sequence. */
void zq_srand_r(utl_rand_ctx* context, uint32_t seed);
uint32_t zq_rand_r(utl_rand_ctx* context);

/* The next draw of the process-wide two-seed generator, in [0, 1). */
double utl_rand(void);
/* srand(x converted toward zero, saturating to 0 .. 2^32 - 1), then
   rand() / 2147483647.0. */
double utl_rand_seed(double x);
/* Writes 32 upper-case hexadecimal digits and a NUL into a buffer of
   UTL_GUID_SIZE bytes; answers 32. */
int32_t utl_guid_create(char* buffer);

/* Puts both seeds of the two-seed generator back to unset. */
void utl_rand_reset_seeds(void);

ZQ_END_DECLS

#endif
