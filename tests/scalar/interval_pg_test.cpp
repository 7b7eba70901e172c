/* Interval literals of the forms this library shares with PostgreSQL 15:
   the totals it reads equal PostgreSQL's, and a YEAR TO MONTH value prints
   the same body as PostgreSQL's SQL-standard style. The case table is
   PostgreSQL's answer, checked again against a live server when one is
   installed. */
#include <gtest/gtest.h>

#include <string>

#include "command.h"
#include "scalar/interval_parse.h"
#include "scalar/interval_print.h"

namespace {

// In family Y the total counts months; otherwise it counts microseconds. The text is compared for
// YEAR TO MONTH rows alone.
struct PgCase {
    const char* literal;
    char family;
    long long total;
    const char* text;
};

const PgCase kPgCases[] = {
#include "pg_interval_cases.inc"
};

// Owns one memory heap for one scope. An ASSERT that fails returns from the test body, and the
// destructor still frees the heap on that path.
class HeapScope {
public:
    HeapScope()
        : heap_(mem_heap_create_low(nullptr, nullptr, nullptr, IV_CAST_HEAP_SIZE, nullptr,
                                    "interval_pg_test", __LINE__, 0))
    {
    }
    ~HeapScope() { mem_heap_free(nullptr, heap_); }
    mem_heap* get() const { return heap_; }

private:
    mem_heap* heap_;
};

TEST(IntervalPg, TotalsAndYearMonthBodiesEqualPostgreSql)
{
    for (const PgCase& c : kPgCases) {
        SCOPED_TRACE(c.literal);
        // Built inside the loop, so the memory used by one literal is released before the next is
        // read.
        HeapScope heap;
        // Filled by the parser from the literal's own qualifier; no target word is given, so the
        // value is compared without a cast to another kind.
        uint32_t qua = 0;
        if (c.family == 'Y') {
            interval_ym v{};
            ASSERT_EQ(zq_interval_cast_ym_string(nullptr, c.literal, &qua, &v, heap.get()), 1);
            // Both fields have the sign of the value, so -1 year -6 months gives -18.
            EXPECT_EQ(static_cast<long long>(v.years) * 12 + v.months, c.total);
            if (iv_qua_kind(qua) == IV_YEAR_TO_MONTH) {
                char text[IV_TEXT_SIZE];
                zq_interval_ym_to_char_ora_fmt(&v, text, 0);
                const std::string s = text;
                // The printer writes the body between quotes, and that part alone is compared.
                // With quotes at positions 9 and 13, three characters are taken from position 10.
                const size_t open = s.find('\'');
                const size_t close = s.find('\'', open + 1);
                EXPECT_EQ(s.substr(open + 1, close - open - 1), c.text);
            }
        } else {
            interval_dt v{};
            ASSERT_EQ(zq_interval_cast_dt_string(nullptr, c.literal, &qua, &v, heap.get()), 1);
            // Days are widened before the first multiplication, since 100000 days are already
            // 8640000000 seconds, beyond 32 bits. The fraction is in microseconds and is added
            // last.
            const long long total =
                ((static_cast<long long>(v.days) * 24 + v.hours) * 60 + v.minutes) * 60 *
                    1000000LL +
                static_cast<long long>(v.seconds) * 1000000LL + v.fraction;
            EXPECT_EQ(total, c.total);
        }
    }
}

TEST(IntervalPg, CaseTableIsPostgreSqlsAnswer)
{
    const std::string script = ZIZ_SCALAR_TEST_DIR "/pg_interval_cases.py";
    const std::string table = ZIZ_SCALAR_TEST_DIR "/pg_interval_cases.inc";
    // The script's own output is discarded and its exit status echoed, so the captured text is the
    // status alone.
    const std::string rc = ziz_test::run_command("python3 '" + script + "' --check '" + table +
                                                 "' >/dev/null 2>&1; echo $?");
    if (rc == "77")
        GTEST_SKIP() << "PostgreSQL is not installed: the committed case table still runs";
    EXPECT_EQ(rc, "0") << "PostgreSQL answers differently from pg_interval_cases.inc; "
                          "regenerate it with pg_interval_cases.py";
}

}  // namespace
