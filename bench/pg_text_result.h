/* libpq's side of the conversion benchmarks: a one-column result held in
   memory, as a query would leave it, so that PQgetvalue's road can be timed
   beside the converters without a server. */
#ifndef ZIZ_BENCH_PG_TEXT_RESULT_H
#define ZIZ_BENCH_PG_TEXT_RESULT_H

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziz_bench {

/* Row i holds texts[i], or NULL where states is given and states[i] is 0.
   The caller frees the result with PQclear. */
inline PGresult* pg_text_result(const std::vector<std::string>& texts,
                                const std::vector<uint8_t>* states = nullptr)
{
    PGresult* pg = PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK);
    PGresAttDesc att{};
    att.name = const_cast<char*>("v");
    PQsetResultAttrs(pg, 1, &att);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (states != nullptr && (*states)[i] == 0)
            PQsetvalue(pg, static_cast<int>(i), 0, nullptr, -1);
        else
            PQsetvalue(pg, static_cast<int>(i), 0, const_cast<char*>(texts[i].data()),
                       static_cast<int>(texts[i].size()));
    }
    return pg;
}

}  // namespace ziz_bench

#endif
