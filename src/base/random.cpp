/* Random draws for choosing servers, identifiers and test data. The PCG32
   generator lives in a caller's record; the two-seed generator and the
   srand/rand wrapper are process-wide and unlocked, and their callers accept
   repeated or interleaved values under concurrency. */
#include "base/random.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "base/sys_calls.h"

namespace {

constexpr uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr uint32_t kUnsetSeed = 0xFFFFFFFFu;
constexpr uint32_t kModulus = 2147483647u;  // 2^31 - 1

/* Relaxed loads and stores only: the generator promises no more than
   whole values to concurrent callers. */
std::atomic<uint32_t> g_seed1{kUnsetSeed};
std::atomic<uint32_t> g_seed2{kUnsetSeed};

uint32_t to_seed(double x)
{
    if (!(x > 0.0)) {
        return 0;  // negatives and NaN
    }
    if (x >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(x);
}

/* The low 32 bits of x × 10^16 taken toward zero. */
uint32_t guid_group(double x)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x * 1e16)));
}

}  // namespace

extern "C" {

uint32_t utl_pcg32_rand_r(utl_pcg32* rng)
{
    uint64_t old = rng->state;
    rng->state = old * kPcgMultiplier + rng->inc;
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    uint32_t rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
}

void utl_pcg32_srand_r(utl_pcg32* rng, uint64_t initial_state, uint64_t sequence)
{
    rng->state = 0;
    rng->inc = (sequence << 1) | 1u;
    utl_pcg32_rand_r(rng);
    rng->state += initial_state;
    utl_pcg32_rand_r(rng);
}

utl_pcg32* utl_pcg32_rand_get(utl_rand_ctx* context)
{
    if ((context->flags & UTL_RAND_CTX_SEEDED) == 0) {
        utl_pcg32_srand_r(&context->pcg, static_cast<uint64_t>(zq_get_usec_tick_count()),
                          static_cast<uint64_t>(utl_cpu_time_get('t')));
        context->flags |= UTL_RAND_CTX_SEEDED;
    }
    return &context->pcg;
}

void zq_srand_r(utl_rand_ctx* context, uint32_t seed)
{
    /* Marked seeded so that the next draw keeps this seed rather than
       seeding itself from the clocks. */
    utl_pcg32_srand_r(&context->pcg, seed, seed);
    context->flags |= UTL_RAND_CTX_SEEDED;
}

uint32_t zq_rand_r(utl_rand_ctx* context)
{
    return utl_pcg32_rand_r(utl_pcg32_rand_get(context));
}

double utl_rand(void)
{
    uint32_t s1 = g_seed1.load(std::memory_order_relaxed);
    uint32_t s2 = g_seed2.load(std::memory_order_relaxed);
    /* Sums and products wrap at 2^32 before each remainder. */
    if (s1 == kUnsetSeed || s2 == kUnsetSeed) {
        uint32_t t = static_cast<uint32_t>(ziz_sys.time(nullptr)) % kModulus;
        s1 = (3u * t + 1234567u) % kModulus;
        s2 = (s1 + 1234600u) % kModulus;
    } else {
        s1 = (3u * s1 + s2) % kModulus;
        s2 = (s1 + s2 + 33u) % kModulus;
    }
    g_seed1.store(s1, std::memory_order_relaxed);
    g_seed2.store(s2, std::memory_order_relaxed);
    return static_cast<double>(s1) / static_cast<double>(kModulus);
}

double utl_rand_seed(double x)
{
    srand(to_seed(x));
    return static_cast<double>(rand()) / 2147483647.0;
}

int32_t utl_guid_create(char* buffer)
{
    double t = static_cast<double>(zq_get_tick_count());
    double a = utl_rand_seed(t);
    double b = utl_rand_seed(t + utl_rand());
    double c = utl_rand();
    double d = utl_rand_seed(c);
    int n = std::snprintf(buffer, UTL_GUID_SIZE, "%08X%08X%08X%08X", guid_group(a), guid_group(b),
                          guid_group(c), guid_group(d));
    return n < 0 ? 0 : n;
}

void utl_rand_reset_seeds(void)
{
    g_seed1.store(kUnsetSeed, std::memory_order_relaxed);
    g_seed2.store(kUnsetSeed, std::memory_order_relaxed);
}

}  // extern "C"
