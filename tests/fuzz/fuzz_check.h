/* What every fuzz target shares: a check that stops the run with the
   failed condition (libFuzzer then keeps the input that broke it), and the
   provider that splits an input into typed values. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_CHECK_H
#define ZIZ_TESTS_FUZZ_FUZZ_CHECK_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__,     \
                         #condition);                                                       \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

#endif
