/* The SQL lexer on 1 KiB to 4 MiB of SQL beside a memchr pass over the same
   text (the floor of any byte scan), and the literal rewriting of 1 to
   65,536 literals beside lexing the same text alone. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "statement/clex.h"
#include "statement/zpi_c2p.h"

namespace {

/* Statements with names, numbers, strings, comments and blanks, repeated
   to the size asked. */
std::string sql_of_size(size_t bytes)
{
    static const char piece[] =
        "SELECT a.id, b.name, 'it''s' AS t, 12.5e3 FROM t1 a /* join */ JOIN t2 b ON a.id = b.id"
        " WHERE a.v >= 42 AND b.s <> 'x' -- tail\n";
    std::string s;
    while (s.size() < bytes)
        s += piece;
    s.resize(bytes);
    /* A cut comment or string would fail the scan: end on a blank line. */
    const size_t nl = s.rfind('\n');
    s.resize(nl == std::string::npos ? 0 : nl + 1);
    return s;
}

std::string literals(size_t n)
{
    std::string s = "select * from t where a in (1";
    for (size_t i = 1; i < n; i++)
        s += ", " + std::to_string(i * 7);
    s += ")";
    return s;
}

void BM_Lexer(benchmark::State& state)
{
    const std::string sql = sql_of_size(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        mem_heap* heap = clex_mem_heap_create(nullptr);
        sqlword_lst* lst = nullptr;
        benchmark::DoNotOptimize(clex_get_word_lst(nullptr, heap, sql.c_str(), &lst));
        clex_mem_heap_free(nullptr, heap);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sql.size()));
}
BENCHMARK(BM_Lexer)->RangeMultiplier(8)->Range(1 << 10, 4 << 20);

void BM_Memchr(benchmark::State& state)
{
    const std::string sql = sql_of_size(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t n = 0;
        for (const char* p = sql.data(); (p = static_cast<const char*>(std::memchr(
                                               p, '\'', sql.data() + sql.size() - p))) != nullptr;
             p++)
            n++;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sql.size()));
}
BENCHMARK(BM_Memchr)->RangeMultiplier(8)->Range(1 << 10, 4 << 20);

void BM_Rewrite(benchmark::State& state)
{
    const std::string sql = literals(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        zpi_c2p_info st;
        zpi_init_c2p_info_low(&st, 1, 1, 0, 0, 0, -1);
        benchmark::DoNotOptimize(zpi_gen_c2p_sql(&st, sql.c_str()));
        zpi_free_c2p_ptrs(&st);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_Rewrite)->RangeMultiplier(16)->Range(1, 65536);

void BM_LexLiterals(benchmark::State& state)
{
    const std::string sql = literals(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        mem_heap* heap = clex_mem_heap_create(nullptr);
        sqlword_lst* lst = nullptr;
        benchmark::DoNotOptimize(clex_get_word_lst(nullptr, heap, sql.c_str(), &lst));
        clex_mem_heap_free(nullptr, heap);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_LexLiterals)->RangeMultiplier(16)->Range(1, 65536);

} // namespace
