/* PostgreSQL 15's to_char and to_number answers on a set of common models,
   as pg_numfmt_cases.py wrote them into pg_numfmt_cases.inc. */
#ifndef ZIZ_TESTS_SCALAR_PG_NUMFMT_CASES_H
#define ZIZ_TESTS_SCALAR_PG_NUMFMT_CASES_H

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

}  // namespace ziz_scalar_test

#endif
