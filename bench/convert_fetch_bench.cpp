/* Fetching a million values into C buffers: INT into SLONG and DOUBLE,
   BIGINT into SBIGINT, DOUBLE into SBIGINT and FLOAT, VARCHAR digits into
   SLONG and DOUBLE, with no NULL and with every tenth row NULL. Our batch
   road (runs of 1,000 rows of a column batch) and single road (one
   dispatcher call per value) run beside memcpy, a plain cast-and-range
   loop, strtol or std::from_chars, and libpq's road: PQgetvalue and
   atoi/strtod over a PGresult built in memory with PQsetvalue. */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "convert/cnvt_frame.h"

#include "pg_text_result.h"

namespace {

// Each column, output array and indicator array below has kRun entries, and the row loops count
// from 0 to 999.
constexpr uint32_t kRun = 1000;        /* rows per batch, as BDTA_SIZE gives */
// One column is converted again in each of these runs, so an iteration handles a million values
// but holds 1,000 distinct ones.
constexpr uint32_t kRuns = 1000;       /* 1,000,000 rows per iteration */

// zone.cnvt_info points at the cnvt member of the same object. A copied Zone would still point
// into the original, so the roads build one as a local and pass its address.
struct Zone {
    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    Zone()
    {
        // Three bytes take the point, the comma and the terminating zero of the literal.
        std::memcpy(zone.nls_chars, ".,", 3);
        zone.cnvt_info = &cnvt;
        zone.nul_term = 1;
        zone.space_trunc = 1;
    }
};

/* One batch column of kRun rows, with its values as the server sends them
   one at a time and as text for libpq. */
struct Column {
    // One byte per row, 0 for NULL and 1 for a value.
    std::vector<uint8_t> states;
    // The batch elements packed without gaps: numbers of the source type, or colstr headers for
    // digits.
    std::vector<uint8_t> values;
    // The decimal text of each row. For digits this is also the storage that the colstr headers in
    // values point into, so it must not change once they are built.
    std::vector<std::string> texts;
    // Stays empty for digits, where single_road reads texts instead.
    std::vector<uint8_t> single;   /* fixed-size single values, back to back */
    uint32_t single_len = 0;
    coldata data{};
    bdta_col col{};
    // Owned by the column: built by finish and released by the destructor. It is null until finish
    // has run.
    PGresult* pg = nullptr;

    // data and col hold raw pointers into this object's own members, and pg must be cleared once,
    // so copying is ruled out.
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    Column() = default;
    ~Column()
    {
        if (pg != nullptr)
            PQclear(pg);
    }

    // The row-at-a-time loops ask this, while the batch road gets the same states through col.
    bool null(uint32_t row) const { return states[row] == 0; }

    // Must come last in filling, because it stores the addresses of states and values; resizing
    // either vector afterwards would leave data pointing at freed memory. The states go to the
    // PGresult too, so that libpq's road meets its NULLs in the same rows.
    void finish(int null_every)
    {
        // The flag has to agree with states: it may be 1 only when present() marked no row as
        // NULL.
        col.all_present = null_every == 0 ? 1 : 0;
        data.capacity = kRun;
        data.states = states.data();
        data.values = values.data();
        col.data = &data;
        pg = ziz_bench::pg_text_result(texts, &states);
    }
};

// Marks row 0 and each null_every-th row after it as NULL. With 10 that is rows 0, 10, ... 990,
// which makes 100 of 1,000. Zero means no NULL and has to skip the loop, since a step of 0 would
// not advance.
std::vector<uint8_t> present(int null_every)
{
    std::vector<uint8_t> s(kRun, 1);
    if (null_every != 0)
        for (uint32_t i = 0; i < kRun; i += static_cast<uint32_t>(null_every))
            s[i] = 0;
    return s;
}

// Fills a column of fixed-size elements. Each value goes into the batch array, the single-value
// array and, printed with fmt, the text list, so every road converts the same number. NULL rows
// get a value as well, which keeps the generator in step: with or without NULLs, row i holds the
// same value.
template <typename E, typename Gen>
void fill_fixed(Column& c, int null_every, Gen gen, const char* fmt)
{
    c.states = present(null_every);
    c.values.resize(kRun * sizeof(E));
    c.single.resize(kRun * sizeof(E));
    c.single_len = sizeof(E);
    for (uint32_t i = 0; i < kRun; ++i) {
        const E v = gen(i);
        std::memcpy(c.values.data() + i * sizeof(E), &v, sizeof v);
        std::memcpy(c.single.data() + i * sizeof(E), &v, sizeof v);
        // 64 bytes leave ample room: the longest %.17g text of a double has 24 characters.
        char t[64];
        std::snprintf(t, sizeof t, fmt, v);
        c.texts.emplace_back(t);
    }
    c.finish(null_every);
}

// Fills a column of digit strings. The batch elements are colstr headers that refer to the
// characters in texts and do not own them.
void fill_digits(Column& c, int null_every)
{
    std::mt19937 gen(5);
    c.states = present(null_every);
    c.values.resize(kRun * sizeof(colstr));
    // The right shift by 0 to 23 bits varies the number of digits: 2147483647 shifted by 23 leaves
    // 255. C++17 evaluates the left side of >> first, so a given seed yields one fixed sequence.
    for (uint32_t i = 0; i < kRun; ++i)
        c.texts.push_back(std::to_string(static_cast<int32_t>(gen()) >> (gen() % 24)));
    // A second pass is needed because push_back may reallocate texts, and a short string can keep
    // its characters inside the std::string object. Pointers taken during the first pass could
    // then dangle.
    for (uint32_t i = 0; i < kRun; ++i) {
        const colstr e{static_cast<uint32_t>(c.texts[i].size()), 0,
                       reinterpret_cast<const uint8_t*>(c.texts[i].data())};
        std::memcpy(c.values.data() + i * sizeof(colstr), &e, sizeof e);
    }
    c.finish(null_every);
}

enum class Src { int32, int64, dbl, digits };

// The seeds are constants, so all the benchmarks of one source type convert identical data and
// their times can be compared.
void fill(Column& c, Src src, int null_every)
{
    switch (src) {
    case Src::int32: {
        std::mt19937 g(1);
        fill_fixed<int32_t>(c, null_every, [&](uint32_t) { return static_cast<int32_t>(g()) >> (g() % 24); }, "%d");
        break;
    }
    // Shifts of 0 to 39 bits leave between 64 and 25 significant bits, sign included, so short and
    // long numbers are mixed.
    case Src::int64: {
        std::mt19937_64 g(2);
        fill_fixed<int64_t>(c, null_every, [&](uint32_t) { return static_cast<int64_t>(g()) >> (g() % 40); }, "%lld");
        break;
    }
    // Values within a million of zero fit both SBIGINT and FLOAT, so no conversion from this
    // source leaves the target's range. Seventeen significant digits let strtod recover the exact
    // double from the text.
    case Src::dbl: {
        std::mt19937_64 g(3);
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        fill_fixed<double>(c, null_every, [&](uint32_t) { return d(g); }, "%.17g");
        break;
    }
    case Src::digits:
        fill_digits(c, null_every);
        break;
    }
}

// Describes the source column to the dispatcher. The second number is the element size for the
// numeric sources. For digits it is 20, which is enough for the longest text, "-2147483648" with
// 11 characters.
zpi_dtype_info type_of(Src src)
{
    switch (src) {
    case Src::int32:
        return {7, 4, 0, nullptr, 0};
    case Src::int64:
        return {8, 8, 0, nullptr, 0};
    case Src::dbl:
        return {11, 8, 0, nullptr, 0};
    // Leaves the switch for the return below, so the function also has a return on the path after
    // the switch.
    case Src::digits:
        break;
    }
    return {2, 20, 0, nullptr, 0};
}

// Times whole-column conversion: one call per 1,000 rows. T must be the C type that ctype names,
// since out is allocated as T and sizeof(T) is passed as the size of an entry.
template <typename T>
void batch_road(benchmark::State& state, Src src, int16_t ctype)
{
    // The benchmark argument: 0 for no NULL, 10 for a NULL in every tenth row.
    const int null_every = static_cast<int>(state.range(0));
    Column c;
    fill(c, src, null_every);
    Zone zone;
    const zpi_dtype_info t = type_of(src);
    std::vector<T> out(kRun);
    std::vector<int64_t> ind(kRun), oct(kRun), len(kRun);
    // buf borrows the output and the three int64_t arrays, which therefore have to outlive the
    // timed loop.
    zpi_bind_buf buf{out.data(), sizeof(T), ind.data(), oct.data(), len.data()};
    std::vector<uint8_t> flags(kRun, 0);
    zpi_diag diag;
    // The diagnostic area is set up before err takes its address and is released after the last
    // call that can use it.
    zpi_init_diag(&diag, 3, nullptr);
    zpi_row_err_info err{&diag, 0, -1, flags.data(), kRun, nullptr, 0, 0, 1, 1};
    // The timer starts here, so filling the column and building the PGresult are not measured.
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            const int32_t rc = zpi_dtype2ctype_ex(&t, &c.col, 0, kRun, ctype, &zone.zone, nullptr,
                                                  nullptr, &buf, &err);
            // Makes the compiler treat the return code and the output address as used, so it
            // cannot drop the conversion as dead work.
            benchmark::DoNotOptimize(rc);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Tested once after the loop to keep the check out of the measured time. A failing row turns
    // the whole run into an error, because its time would not describe a full conversion.
    if (err.err_count != 0)
        state.SkipWithError("rows failed");
    zpi_deinit_diag(&diag);
    // NULL rows count as items too, so the rate is per row fetched: 1,000 x 1,000 for each
    // iteration.
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}

/* The loop that every row-at-a-time road shares: a million rows per
   iteration, NULL rows setting the indicator, the others given to body
   (row, indicator entry) which converts one value. */
template <typename Body>
void each_row(benchmark::State& state, const Column& c, void* out, Body body)
{
    std::vector<int64_t> ind(kRun);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            for (uint32_t i = 0; i < kRun; ++i) {
                // A NULL row gets -1 and skips body, so its output slot is not written.
                if (c.null(i)) {
                    ind[i] = -1;
                    continue;
                }
                body(i, &ind[i]);
            }
            // out is passed in for this line alone; body writes to the array through its own
            // capture.
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}

// Times one dispatcher call per value. The NULL test stays outside the dispatcher, in each_row.
template <typename T>
void single_road(benchmark::State& state, Src src, int16_t ctype)
{
    Column c;
    fill(c, src, static_cast<int>(state.range(0)));
    Zone zone;
    const zpi_dtype_info t = type_of(src);
    std::vector<T> out(kRun);
    // Results the call wants to report. Nothing here reads them, so they are shared by all rows.
    int32_t used;
    int64_t written, full;
    // A return code of zero or more sets the indicator to 0, and a negative one sets it to -2.
    each_row(state, c, out.data(), [&](uint32_t i, int64_t* ind) {
        // Digits come with their own length from texts. Fixed-size values lie back to back, so row
        // 3 of an INT column starts at byte 12 and is 4 bytes long.
        const bool text = src == Src::digits;
        const void* v = text ? static_cast<const void*>(c.texts[i].data())
                             : static_cast<const void*>(c.single.data() + i * c.single_len);
        const uint32_t n = text ? static_cast<uint32_t>(c.texts[i].size()) : c.single_len;
        *ind = zpi_dtype2ctype(&t, v, n, ctype, &out[i], sizeof(T), &zone.zone, 1, &used,
                               &written, &full) >= 0
                   ? 0
                   : -2;
    });
}

/* The reference loops: each reads the same column and writes the same
   bound array, NULL rows setting the indicator. */
template <typename T, typename E, typename Op>
void plain_loop(benchmark::State& state, Src src, Op op)
{
    // E has to be the type that fill stores for src, because the loop reads values at steps of
    // sizeof(E).
    Column c;
    fill(c, src, static_cast<int>(state.range(0)));
    std::vector<T> out(kRun);
    each_row(state, c, out.data(), [&](uint32_t i, int64_t* ind) {
        E v;
        // values is a byte array, so the element is copied out instead of being read through a
        // cast pointer, which would break the aliasing rules. Compilers turn this into a plain
        // load.
        std::memcpy(&v, c.values.data() + i * sizeof(E), sizeof v);
        *ind = op(v, &out[i]) ? 0 : -2;
    });
}

// Copies the column in one piece, 4,000 bytes for INT, with no look at the states and no
// indicators. It marks the floor for roads whose source and target have the same bytes.
void memcpy_loop(benchmark::State& state, Src src)
{
    const int null_every = static_cast<int>(state.range(0));
    Column c;
    fill(c, src, null_every);
    std::vector<uint8_t> out(c.values.size());
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            std::memcpy(out.data(), c.values.data(), c.values.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}

// Like plain_loop, but op gets the row's std::string. It returns whether the text was converted,
// which becomes 0 or -2 in the indicator.
template <typename T, typename Op>
void text_loop(benchmark::State& state, Src src, Op op)
{
    Column c;
    fill(c, src, static_cast<int>(state.range(0)));
    std::vector<T> out(kRun);
    each_row(state, c, out.data(),
             [&](uint32_t i, int64_t* ind) { *ind = op(c.texts[i], &out[i]) ? 0 : -2; });
}

/* libpq's own NULL test stands in front of its value. */
template <typename T, typename Op>
void libpq_loop(benchmark::State& state, Src src, Op op)
{
    // This loop does not use each_row, because the NULL test must be the one a libpq client makes.
    Column c;
    fill(c, src, static_cast<int>(state.range(0)));
    std::vector<T> out(kRun);
    std::vector<int64_t> ind(kRun);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r) {
            for (uint32_t i = 0; i < kRun; ++i) {
                // PQgetvalue returns an empty string for a NULL, which atoi would read as 0, so
                // NULL has to be asked for separately.
                if (PQgetisnull(c.pg, static_cast<int>(i), 0)) {
                    ind[i] = -1;
                    continue;
                }
                // The converters passed in report no errors, so each row that is not NULL gets
                // indicator 0.
                out[i] = op(PQgetvalue(c.pg, static_cast<int>(i), 0));
                ind[i] = 0;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRun * kRuns);
}

// Converts v if T can hold it; otherwise it returns false and leaves *out as it was. Conversions
// into floating point take neither branch and are not tested: int32_t fits a double exactly, and
// the doubles used here lie within a million of zero.
template <typename T, typename E>
bool cast_in_range(E v, T* out)
{
    if constexpr (std::is_floating_point_v<E> && std::is_integral_v<T>) {
        // The upper limit is written as minus the minimum because that is a power of two and exact
        // in a double. The maximum of int64_t, 2^63 - 1, would round up to 2^63 and let 2^63
        // itself through. Negating the whole condition also rejects NaN, for which both
        // comparisons are false. T must be signed: with a minimum of 0 nothing would pass.
        if (!(v >= static_cast<E>(std::numeric_limits<T>::min()) &&
              v < -static_cast<E>(std::numeric_limits<T>::min())))
            return false;
    } else if constexpr (std::is_integral_v<E> && std::is_integral_v<T>) {
        // Both types must have the same signedness for these comparisons to hold. When they are
        // the same type the test cannot fail, and the compiler may remove it.
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return false;
    }
    *out = static_cast<T>(v);
    return true;
}

/* ---- INT into SLONG ---- */
void IntToSlong_Batch(benchmark::State& s) { batch_road<int32_t>(s, Src::int32, ZSQL_C_SLONG); }
void IntToSlong_Single(benchmark::State& s) { single_road<int32_t>(s, Src::int32, ZSQL_C_SLONG); }
void IntToSlong_Memcpy(benchmark::State& s) { memcpy_loop(s, Src::int32); }
void IntToSlong_Cast(benchmark::State& s) { plain_loop<int32_t, int32_t>(s, Src::int32, cast_in_range<int32_t, int32_t>); }
void IntToSlong_Libpq(benchmark::State& s) { libpq_loop<int32_t>(s, Src::int32, [](const char* t) { return std::atoi(t); }); }

/* ---- INT into DOUBLE ---- */
void IntToDouble_Batch(benchmark::State& s) { batch_road<double>(s, Src::int32, ZSQL_C_DOUBLE); }
void IntToDouble_Single(benchmark::State& s) { single_road<double>(s, Src::int32, ZSQL_C_DOUBLE); }
void IntToDouble_Cast(benchmark::State& s) { plain_loop<double, int32_t>(s, Src::int32, cast_in_range<double, int32_t>); }
void IntToDouble_Libpq(benchmark::State& s) { libpq_loop<double>(s, Src::int32, [](const char* t) { return std::strtod(t, nullptr); }); }

/* ---- BIGINT into SBIGINT ---- */
void BigintToSbigint_Batch(benchmark::State& s) { batch_road<int64_t>(s, Src::int64, ZSQL_C_SBIGINT); }
void BigintToSbigint_Single(benchmark::State& s) { single_road<int64_t>(s, Src::int64, ZSQL_C_SBIGINT); }
void BigintToSbigint_Memcpy(benchmark::State& s) { memcpy_loop(s, Src::int64); }
void BigintToSbigint_Cast(benchmark::State& s) { plain_loop<int64_t, int64_t>(s, Src::int64, cast_in_range<int64_t, int64_t>); }
void BigintToSbigint_Libpq(benchmark::State& s) { libpq_loop<int64_t>(s, Src::int64, [](const char* t) { return std::strtoll(t, nullptr, 10); }); }

/* ---- DOUBLE into SBIGINT and FLOAT ---- */
void DoubleToSbigint_Batch(benchmark::State& s) { batch_road<int64_t>(s, Src::dbl, ZSQL_C_SBIGINT); }
void DoubleToSbigint_Single(benchmark::State& s) { single_road<int64_t>(s, Src::dbl, ZSQL_C_SBIGINT); }
void DoubleToSbigint_Cast(benchmark::State& s) { plain_loop<int64_t, double>(s, Src::dbl, cast_in_range<int64_t, double>); }
// The cast drops the fraction toward zero: "12.9" gives 12 and "-12.9" gives -12.
void DoubleToSbigint_Libpq(benchmark::State& s) { libpq_loop<int64_t>(s, Src::dbl, [](const char* t) { return static_cast<int64_t>(std::strtod(t, nullptr)); }); }
void DoubleToFloat_Batch(benchmark::State& s) { batch_road<float>(s, Src::dbl, ZSQL_C_FLOAT); }
void DoubleToFloat_Single(benchmark::State& s) { single_road<float>(s, Src::dbl, ZSQL_C_FLOAT); }
void DoubleToFloat_Cast(benchmark::State& s) { plain_loop<float, double>(s, Src::dbl, cast_in_range<float, double>); }
// strtof rounds the text straight to float, without a double in between.
void DoubleToFloat_Libpq(benchmark::State& s) { libpq_loop<float>(s, Src::dbl, [](const char* t) { return std::strtof(t, nullptr); }); }

/* ---- VARCHAR digits into SLONG and DOUBLE ---- */
void DigitsToSlong_Batch(benchmark::State& s) { batch_road<int32_t>(s, Src::digits, ZSQL_C_SLONG); }
void DigitsToSlong_Single(benchmark::State& s) { single_road<int32_t>(s, Src::digits, ZSQL_C_SLONG); }
void DigitsToSlong_Strtol(benchmark::State& s)
{
    text_loop<int32_t>(s, Src::digits, [](const std::string& t, int32_t* out) {
        char* end;
        // strtol needs the terminating zero, hence c_str(). It works in long, so where long has 64
        // bits an oversized number shows up in the range test below.
        const long v = std::strtol(t.c_str(), &end, 10);
        *out = static_cast<int32_t>(v);
        // end must have reached the terminator, which rejects text with something after the
        // digits.
        return *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
    });
}
void DigitsToSlong_FromChars(benchmark::State& s)
{
    text_loop<int32_t>(s, Src::digits, [](const std::string& t, int32_t* out) {
        // from_chars takes a pointer pair, needs no terminator and checks the range of int32_t
        // itself. The texts are an optional minus sign and digits, so the error code is enough.
        return std::from_chars(t.data(), t.data() + t.size(), *out).ec == std::errc();
    });
}
void DigitsToSlong_Libpq(benchmark::State& s) { libpq_loop<int32_t>(s, Src::digits, [](const char* t) { return std::atoi(t); }); }
void DigitsToDouble_Batch(benchmark::State& s) { batch_road<double>(s, Src::digits, ZSQL_C_DOUBLE); }
void DigitsToDouble_Single(benchmark::State& s) { single_road<double>(s, Src::digits, ZSQL_C_DOUBLE); }
void DigitsToDouble_Strtod(benchmark::State& s)
{
    text_loop<double>(s, Src::digits, [](const std::string& t, double* out) {
        char* end;
        *out = std::strtod(t.c_str(), &end);
        // No range test is needed, since numbers from int32_t are far inside the range of a
        // double.
        return *end == '\0';
    });
}
void DigitsToDouble_FromChars(benchmark::State& s)
{
    text_loop<double>(s, Src::digits, [](const std::string& t, double* out) {
        return std::from_chars(t.data(), t.data() + t.size(), *out).ec == std::errc();
    });
}
void DigitsToDouble_Libpq(benchmark::State& s) { libpq_loop<double>(s, Src::digits, [](const char* t) { return std::strtod(t, nullptr); }); }

}  // namespace

// Registers each benchmark twice, with null_every 0 and 10, which appear as /0 and /10 in its
// name. The bodies read state.range(0), so a benchmark registered without an argument would have
// nothing to read there. A million rows per iteration make milliseconds the readable unit.
#define ZIZ_FETCH_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)
ZIZ_FETCH_BENCH(IntToSlong_Batch);
ZIZ_FETCH_BENCH(IntToSlong_Single);
// Both argument values copy the same bytes here, because memcpy_loop ignores the NULL states.
ZIZ_FETCH_BENCH(IntToSlong_Memcpy);
ZIZ_FETCH_BENCH(IntToSlong_Cast);
ZIZ_FETCH_BENCH(IntToSlong_Libpq);
ZIZ_FETCH_BENCH(IntToDouble_Batch);
ZIZ_FETCH_BENCH(IntToDouble_Single);
ZIZ_FETCH_BENCH(IntToDouble_Cast);
ZIZ_FETCH_BENCH(IntToDouble_Libpq);
ZIZ_FETCH_BENCH(BigintToSbigint_Batch);
ZIZ_FETCH_BENCH(BigintToSbigint_Single);
ZIZ_FETCH_BENCH(BigintToSbigint_Memcpy);
ZIZ_FETCH_BENCH(BigintToSbigint_Cast);
ZIZ_FETCH_BENCH(BigintToSbigint_Libpq);
ZIZ_FETCH_BENCH(DoubleToSbigint_Batch);
ZIZ_FETCH_BENCH(DoubleToSbigint_Single);
ZIZ_FETCH_BENCH(DoubleToSbigint_Cast);
ZIZ_FETCH_BENCH(DoubleToSbigint_Libpq);
ZIZ_FETCH_BENCH(DoubleToFloat_Batch);
ZIZ_FETCH_BENCH(DoubleToFloat_Single);
ZIZ_FETCH_BENCH(DoubleToFloat_Cast);
ZIZ_FETCH_BENCH(DoubleToFloat_Libpq);
ZIZ_FETCH_BENCH(DigitsToSlong_Batch);
ZIZ_FETCH_BENCH(DigitsToSlong_Single);
ZIZ_FETCH_BENCH(DigitsToSlong_Strtol);
ZIZ_FETCH_BENCH(DigitsToSlong_FromChars);
ZIZ_FETCH_BENCH(DigitsToSlong_Libpq);
ZIZ_FETCH_BENCH(DigitsToDouble_Batch);
ZIZ_FETCH_BENCH(DigitsToDouble_Single);
ZIZ_FETCH_BENCH(DigitsToDouble_Strtod);
ZIZ_FETCH_BENCH(DigitsToDouble_FromChars);
ZIZ_FETCH_BENCH(DigitsToDouble_Libpq);
