/* PostgreSQL 15's to_char and to_number answers on a set of common models,
   as pg_numfmt_cases.py wrote them into pg_numfmt_cases.inc. */
#ifndef ZIZ_TESTS_SCALAR_PG_NUMFMT_CASES_H
#define ZIZ_TESTS_SCALAR_PG_NUMFMT_CASES_H

#include <cstddef>
#include <cstring>
#include <string>

namespace ziz_scalar_test {

struct PgNumfmtCase {
    const char* function;  /* "to_char" or "to_number" */
    const char* value;     /* the value printed, or the text read */
    const char* format;
    const char* result;    /* "ERROR" for a refusal */
};

inline constexpr PgNumfmtCase kPgNumfmtCases[] = {
#include "pg_numfmt_cases.inc"
};

/* A case where this system answers differently, and why. */
struct PgNumfmtDifference {
    const char* value;
    const char* format;
    const char* ours; /* "ERROR" for a refusal */
    const char* why;
};

/* Calls check(case, expected) for every case of the function, expected
   being PostgreSQL's answer or the difference's; answers the differences
   that met no case (each must meet one). */
template <size_t N, typename Check>
size_t pg_numfmt_check(const char* function, const PgNumfmtDifference (&differences)[N],
                       Check check)
{
    bool used[N] = {};
    for (const PgNumfmtCase& c : kPgNumfmtCases) {
        if (std::strcmp(c.function, function) != 0)
            continue;
        const char* expected = c.result;
        for (size_t i = 0; i < N; ++i) {
            if (std::strcmp(differences[i].value, c.value) == 0 &&
                std::strcmp(differences[i].format, c.format) == 0) {
                expected = differences[i].ours;
                used[i] = true;
            }
        }
        check(c, std::string(expected));
    }
    size_t unused = 0;
    for (bool u : used)
        unused += u ? 0 : 1;
    return unused;
}

}  // namespace ziz_scalar_test

#endif
