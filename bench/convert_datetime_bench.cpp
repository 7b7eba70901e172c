/* Date-time values both ways, a million per iteration: TIMESTAMP records
   and batch rows fetched into the C timestamp structure, DATE into the
   date structure; timestamp structures and ISO text (literal parser, and a
   session format) bound into TIMESTAMP. Beside them: a plain field copy,
   gmtime_r and timegm, sscanf and strptime, and libpq's road (PQgetvalue
   and sscanf over a PGresult built in memory with PQsetvalue). */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "convert/cnvt_dt.h"
#include "convert/cnvt_frame.h"
#include "scalar/zqtime_rec.h"

#include "pg_text_result.h"

namespace {

// The same 1000 prepared rows are converted kRuns times per iteration. Buffers, flags and record
// arrays are all sized by this constant.
constexpr uint32_t kRun = 1000;   /* rows per batch */
constexpr uint32_t kRuns = 1000;  /* 1,000,000 values per iteration */

// Conversion settings plus the parsed session format they may refer to. The zone holds pointers
// into this same object, so it must not be copied, and it has to outlive the calls that use it.
struct Zone {
    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    zpi_dtfmt holder{};
    Zone()
    {
        cnvt.client_code = 1;
        cnvt.dfm_lang_id = 1;
        std::memcpy(zone.nls_chars, ".,", 3);
        zone.cnvt_info = &cnvt;
        zone.nul_term = 1;
        zone.owner_id = -1;
        // The holder must be initialised before stamp_format parses into it, and the destructor
        // releases it even if no format was ever set.
        zpi_init_dtfmt(&holder);
    }
    ~Zone() { zpi_deinit_dtfmt(&holder); }
    // Switches the zone to a session format. If parsing fails or yields no format, the zone stays
    // as it was. The zone only borrows the parsed format; the holder keeps ownership.
    void stamp_format(const char* text)
    {
        if (zpi_parse_dtfmt(text, &holder, '.', 2) == 70000 && holder.fmt != nullptr) {
            zone.timestamp_fmt.present = 1;
            zone.timestamp_fmt.fmt = holder.fmt;
        }
    }
};

/* kRun timestamps spread over years, seconds and microseconds. */
struct Values {
    // data.values points into this vector, so it must not grow once the constructor has finished.
    // The same holds for states.
    std::vector<zqtime> held;
    // Records lie back to back without padding; the fetch loops find row i at offset i * 8, and at
    // i * 3 in date_recs.
    std::vector<uint8_t> stamp_recs;  /* 8-byte TIMESTAMP records */
    std::vector<uint8_t> date_recs;   /* 3-byte DATE records */
    std::vector<zpi_c_timestamp> structs;
    std::vector<std::string> texts;
    // Whole seconds in UTC; the microseconds of the other forms have no place here.
    std::vector<time_t> epochs;
    std::vector<uint8_t> states;
    coldata data{};
    bdta_col col{};
    // Owned by this object and released in the destructor.
    PGresult* pg = nullptr;

    // Builds each row once and stores it in every form the benchmarks read, so that row i means
    // the same moment throughout. Row 100, for example, is 2010-05-17 04:40:40.791900.
    Values()
    {
        for (uint32_t i = 0; i < kRun; ++i) {
            const int y = 1970 + static_cast<int>(i % 60), mo = 1 + static_cast<int>(i % 12);
            // Days stop at 28, so each date is valid in any month and nothing needs a calendar
            // check.
            const int d = 1 + static_cast<int>(i % 28), h = static_cast<int>(i % 24);
            // 7 and 13 share no factor with 60, so minutes and seconds each run through all 60
            // values.
            const int mi = static_cast<int>((i * 7) % 60), s = static_cast<int>((i * 13) % 60);
            // The largest product, 999 * 7919 = 7911081, is far inside 32 bits; the remainder
            // gives 911081 microseconds for that row.
            const int us = static_cast<int>((i * 7919) % 1000000);
            zqtime v{};
            // The fraction is handed over in nanoseconds, hence the factor 1000. At most
            // 999999000, it still fits an int. The structures below use the same unit.
            zqtime_encode_without_check(&v, y, mo, d, h, mi, s, us * 1000, ZQTIME_TZ_NONE);
            held.push_back(v);
            // Scratch space larger than either record; just the first 8 bytes, then the first 3,
            // are kept.
            uint8_t rec[16];
            zqtime_write_to_rec4(nullptr, &v, NTYPE_DATETIME, rec, 0, 0);
            stamp_recs.insert(stamp_recs.end(), rec, rec + 8);
            zqtime_write_to_rec4(nullptr, &v, NTYPE_DATE, rec, 0, 0);
            date_recs.insert(date_recs.end(), rec, rec + 3);
            structs.push_back(zpi_c_timestamp{static_cast<int16_t>(y), static_cast<uint16_t>(mo),
                                              static_cast<uint16_t>(d), static_cast<uint16_t>(h),
                                              static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                                              static_cast<uint32_t>(us * 1000)});
            char t[40];
            // Zero padding matters for the fraction: the parsers read it as a plain integer, so
            // 7919 microseconds must appear as 007919 to mean the same thing. The text takes 26
            // characters plus the terminator.
            std::snprintf(t, sizeof t, "%04d-%02d-%02d %02d:%02d:%02d.%06d", y, mo, d, h, mi, s, us);
            texts.emplace_back(t);
            struct tm tmv{};
            // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC,
            // which makes gmtime_r its exact inverse in RefGmtime.
            tmv.tm_year = y - 1900;
            tmv.tm_mon = mo - 1;
            tmv.tm_mday = d;
            tmv.tm_hour = h;
            tmv.tm_min = mi;
            tmv.tm_sec = s;
            epochs.push_back(timegm(&tmv));
        }
        // The pointers below are taken after the loop, because push_back may move the storage of
        // held while it grows.
        states.assign(kRun, 1);
        data.capacity = kRun;
        data.states = states.data();
        data.values = held.data();
        // Agrees with states, in which each row is marked 1.
        col.all_present = 1;
        col.data = &data;
        pg = ziz_bench::pg_text_result(texts);
    }
    ~Values() { PQclear(pg); }
};

Values& values()
{
    // Built on the first call and shared by all benchmarks. They call values() ahead of their
    // timed loops, so the construction is not measured.
    static Values v;
    return v;
}

void finish(benchmark::State& state)
{
    // Each iteration handles kRun * kRuns values, so the reported rate is values per second
    // whatever the batch shape.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRun * kRuns);
}

void FetchStampSingle(benchmark::State& state)
{
    Values& v = values();
    Zone z;
    // The length 8 is the size of one stored record, the same figure used as the stride and passed
    // with each value.
    const zpi_dtype_info type{NTYPE_DATETIME, 8, 6, nullptr, 0};
    zpi_c_timestamp out[kRun];
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                // Per-value results of the conversion. The benchmark does not use them, but the
                // call takes their addresses.
                int32_t used;
                int64_t written, full;
                zpi_dtype2ctype(&type, v.stamp_recs.data() + i * 8, 8, ZSQL_C_TIMESTAMP, &out[i],
                                sizeof out[i], &z.zone, 0, &used, &written, &full);
            }
        // Placed after the whole run: the array keeps kRun results, and marking it as used once
        // per iteration is enough to keep the stores.
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}
// An iteration converts a million values, so milliseconds keep the figures readable.
BENCHMARK(FetchStampSingle)->Unit(benchmark::kMillisecond);

// Converts the same values as FetchStampSingle, but with one call per 1000 rows. The difference
// between the two shows what the per-value call costs.
void FetchStampBatch(benchmark::State& state)
{
    Values& v = values();
    Zone z;
    const zpi_dtype_info type{NTYPE_DATETIME, 8, 6, nullptr, 0};
    std::vector<zpi_c_timestamp> out(kRun);
    // One entry per row in each of these arrays, since a single call covers kRun rows.
    std::vector<int64_t> ind(kRun), oct(kRun);
    std::vector<uint8_t> flags(kRun);
    // The element size given here is that of the C structure, matching the spacing of out.
    zpi_bind_buf buf{out.data(), sizeof(zpi_c_timestamp), ind.data(), oct.data(), nullptr};
    zpi_row_err_info err{};
    err.err_flags = flags.data();
    // Tells the call how many flags the array has room for, one for each row of the batch.
    err.err_flags_cap = kRun;
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            zpi_dtype2ctype_ex(&type, &v.col, 0, kRun, ZSQL_C_TIMESTAMP, &z.zone, nullptr,
                               nullptr, &buf, &err);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}
BENCHMARK(FetchStampBatch)->Unit(benchmark::kMillisecond);

void FetchDateSingle(benchmark::State& state)
{
    Values& v = values();
    Zone z;
    const zpi_dtype_info type{NTYPE_DATE, 3, 0, nullptr, 0};
    zpi_c_date out[kRun];
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                int32_t used;
                int64_t written, full;
                // DATE records are 3 bytes long, so both the stride and the length passed are 3.
                zpi_dtype2ctype(&type, v.date_recs.data() + i * 3, 3, ZSQL_C_DATE, &out[i],
                                sizeof out[i], &z.zone, 0, &used, &written, &full);
            }
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}
BENCHMARK(FetchDateSingle)->Unit(benchmark::kMillisecond);

/* Reference: the fields copied from a held value, nothing else. */
void RefPlainFieldCopy(benchmark::State& state)
{
    Values& v = values();
    std::vector<zpi_c_timestamp> out(kRun);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                const zqtime& t = v.held[i];
                // Starts at zero because the copy below fills three of its four bytes.
                uint32_t frac = 0;
                // Joins the split fraction: the low 24 bits sit in msec_low in little-endian order
                // and the top byte in msec_high. For 791900000 these are 3370848 and 47, as 47 *
                // 16777216 + 3370848 gives the value back.
                std::memcpy(&frac, t.msec_low, 3);
                frac |= static_cast<uint32_t>(t.msec_high) << 24;
                out[i] = zpi_c_timestamp{t.year, t.month, t.day, t.hour, t.minute, t.second, frac};
            }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}
BENCHMARK(RefPlainFieldCopy)->Unit(benchmark::kMillisecond);

void RefGmtime(benchmark::State& state)
{
    Values& v = values();
    std::vector<zpi_c_timestamp> out(kRun);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                struct tm t;
                gmtime_r(&v.epochs[i], &t);
                // Undoes the offsets of struct tm. The fraction is a constant 0, because a time_t
                // carries whole seconds.
                out[i] = zpi_c_timestamp{static_cast<int16_t>(t.tm_year + 1900),
                                         static_cast<uint16_t>(t.tm_mon + 1),
                                         static_cast<uint16_t>(t.tm_mday),
                                         static_cast<uint16_t>(t.tm_hour),
                                         static_cast<uint16_t>(t.tm_min),
                                         static_cast<uint16_t>(t.tm_sec), 0};
            }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}
BENCHMARK(RefGmtime)->Unit(benchmark::kMillisecond);

void RefLibpqSscanf(benchmark::State& state)
{
    Values& v = values();
    std::vector<zpi_c_timestamp> out(kRun);
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                // The pointer leads into the PGresult, so there is nothing to copy or free here,
                // and it stays valid while v.pg does.
                const char* s = PQgetvalue(v.pg, static_cast<int>(i), 0);
                int y, mo, d, h, mi, sec, us;
                std::sscanf(s, "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &sec, &us);
                // The six fraction digits were read as microseconds; the factor 1000 brings them
                // to the unit of the other structures.
                out[i] = zpi_c_timestamp{static_cast<int16_t>(y), static_cast<uint16_t>(mo),
                                         static_cast<uint16_t>(d), static_cast<uint16_t>(h),
                                         static_cast<uint16_t>(mi), static_cast<uint16_t>(sec),
                                         static_cast<uint32_t>(us) * 1000u};
            }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}
BENCHMARK(RefLibpqSscanf)->Unit(benchmark::kMillisecond);

void BindStampStruct(benchmark::State& state)
{
    Values& v = values();
    Zone z;
    const zpi_dtype_info type{NTYPE_DATETIME, 8, 6, nullptr, 0};
    // Reused for each row and larger than the 8-byte record the type describes.
    uint8_t rec[16];
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                uint64_t written, used, taken;
                zpi_ctype2dtype(&v.structs[i], sizeof(zpi_c_timestamp), ZSQL_C_TIMESTAMP, rec,
                                sizeof rec, &type, &z.zone, &written, &used, &taken);
                // Inside the inner loop, unlike in the fetch benchmarks, because the next row
                // overwrites the same record.
                benchmark::DoNotOptimize(rec);
            }
    }
    finish(state);
}
BENCHMARK(BindStampStruct)->Unit(benchmark::kMillisecond);

void RefTimegm(benchmark::State& state)
{
    Values& v = values();
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                const zpi_c_timestamp& s = v.structs[i];
                // A fresh, zeroed struct per row: timegm normalises its argument and writes fields
                // back into it, so a reused one would carry over state.
                struct tm t{};
                t.tm_year = s.year - 1900;
                t.tm_mon = s.month - 1;
                t.tm_mday = s.day;
                t.tm_hour = s.hour;
                t.tm_min = s.minute;
                t.tm_sec = s.second;
                time_t e = timegm(&t);
                benchmark::DoNotOptimize(e);
            }
    }
    finish(state);
}
BENCHMARK(RefTimegm)->Unit(benchmark::kMillisecond);

// Common body of the two text benchmarks. A null format leaves the zone without a session format,
// which selects the literal parser; otherwise the text is read by the given format.
void bind_text(benchmark::State& state, const char* format)
{
    Values& v = values();
    Zone z;
    if (format != nullptr)
        z.stamp_format(format);
    const zpi_dtype_info type{NTYPE_DATETIME, 8, 6, nullptr, 0};
    uint8_t rec[16];
    int64_t bad = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                uint64_t written, used, taken;
                const std::string& t = v.texts[i];
                // Adds 1 for each value that does not convert. The sum runs over all iterations
                // and is reported as "failed", so a rate reached by rejecting the text early can
                // be told from a real one.
                bad += zpi_ctype2dtype(t.data(), static_cast<int64_t>(t.size()), ZSQL_C_NCHAR,
                                       rec, sizeof rec, &type, &z.zone, &written, &used,
                                       &taken) != ZPI_CNVT_OK;
                benchmark::DoNotOptimize(rec);
            }
    }
    state.counters["failed"] = static_cast<double>(bad);
    finish(state);
}

void BindIsoTextLiteral(benchmark::State& state) { bind_text(state, nullptr); }
BENCHMARK(BindIsoTextLiteral)->Unit(benchmark::kMillisecond);

void BindIsoTextFormat(benchmark::State& state)
{
    // Has to mirror the layout written in Values, including the six fraction digits taken by FF6.
    bind_text(state, "YYYY-MM-DD HH24:MI:SS.FF6");
}
BENCHMARK(BindIsoTextFormat)->Unit(benchmark::kMillisecond);

void RefSscanf(benchmark::State& state)
{
    Values& v = values();
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                int y, mo, d, h, mi, s, us;
                // Same format string as in RefLibpqSscanf but without PQgetvalue or filling a
                // structure, so this is the cost of scanning alone.
                std::sscanf(v.texts[i].c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s,
                            &us);
                benchmark::DoNotOptimize(us);
            }
    }
    finish(state);
}
BENCHMARK(RefSscanf)->Unit(benchmark::kMillisecond);

void RefStrptime(benchmark::State& state)
{
    Values& v = values();
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRuns; ++r)
            for (uint32_t i = 0; i < kRun; ++i) {
                // strptime sets just the fields its format names, so the rest must start from a
                // known value.
                struct tm t{};
                // %S reads whole seconds, so parsing stops at the point and rest is left at text
                // such as ".791900". This reference therefore does less than the sscanf one, which
                // reads the fraction too.
                const char* rest = strptime(v.texts[i].c_str(), "%Y-%m-%d %H:%M:%S", &t);
                benchmark::DoNotOptimize(rest);
            }
    }
    finish(state);
}
BENCHMARK(RefStrptime)->Unit(benchmark::kMillisecond);

}  // namespace
