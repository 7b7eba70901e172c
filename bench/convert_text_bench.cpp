/* Fetching values into application text: INT, BIGINT, DOUBLE (three
   FNUM2CHAR modes), DEC(10,2), VARCHAR of 8 B and 4 KiB (no conversion,
   UTF-8 server to GBK application, UTF-8 server to UTF-16), BINARY and
   ROWID. Our batch road (runs of 1,000 rows of a column batch) and single
   road (one dispatcher call per value) run beside snprintf and
   std::to_chars, memcpy, iconv and ICU, a 256-entry hex table, and libpq's
   text road (PQgetvalue, PQgetlength and memcpy from a PGresult built in
   memory). Items are values; the rate per second gives the ratios. */
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <libpq-fe.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "convert/cnvt_frame.h"
#include "scalar/hex_text.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"

#include "pg_text_result.h"

namespace {

// One iteration converts the column once, so reported times are per 1,000 values.
constexpr uint32_t kRun = 1000;

// Settings for one conversion direction, server to application, with UTF-8 on both sides by
// default. zone.cnvt_info points at the object's own cnvt, so a Zone must not be copied and used
// after the original is gone.
struct Zone {
    zpi_cnvt_info cnvt{};
    zpi_zone_info zone{};
    explicit Zone(int32_t app = PG_UTF8, int32_t server = PG_UTF8, bool utf16 = false,
                  uint8_t fnum = 0)
    {
        std::memcpy(zone.nls_chars, ".,", 3);
        cnvt.client_code = app;
        cnvt.server_code = server;
        // Has to follow the two code assignments, because it is handed cnvt to decide from.
        cnvt.cnvt_from_svr = zpi_need_cnvt(&cnvt, ZPI_CNVT_DIR_FROM_SVR);
        zone.cnvt_info = &cnvt;
        zone.client_kind = 1;
        // For UTF-16 output only this field changes; cnvt keeps the application code it was given.
        zone.local_code = utf16 ? PG_UTF16 : app;
        zone.nul_term = 1;
        zone.fnum2char_mode = fnum;
    }
};

/* One column of kRun rows: batch elements, the values one at a time as
   the server sends them, and their text in a PGresult for libpq. */
struct Column {
    zpi_dtype_info type{};
    uint32_t elem = 0;
    std::vector<uint8_t> values;               /* batch elements */
    std::vector<std::vector<uint8_t>> single;  /* the stored forms */
    // Owns the characters that the colstr elements in values point to.
    std::vector<std::string> strings;          /* text and binary bytes */
    std::vector<uint8_t> states;
    coldata data{};
    bdta_col col{};
    PGresult* pg = nullptr;

    Column() = default;
    // Copies would share pg and clear it twice, and their data would point into the original's
    // vectors.
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    ~Column()
    {
        if (pg != nullptr)
            PQclear(pg);
    }

    // Appends one row to both forms at once, so index i means the same row in values and in
    // single. The resize may move values, which is why its address is not taken before finish.
    template <typename E>
    void add(const E& v, std::vector<uint8_t> stored)
    {
        const size_t at = values.size();
        values.resize(at + sizeof(E));
        std::memcpy(values.data() + at, &v, sizeof v);
        single.push_back(std::move(stored));
    }

    /* String entries point into `strings`, which must stay put. */
    void add_strings()
    {
        elem = sizeof(colstr);
        for (const std::string& s : strings) {
            // The element holds a length and a pointer, not the characters. A short string can
            // store its characters inside the std::string object, so growing the vector would
            // invalidate the pointer; fill therefore adds all strings before calling add_strings.
            const colstr e{static_cast<uint32_t>(s.size()), 0,
                           reinterpret_cast<const uint8_t*>(s.data())};
            add(e, std::vector<uint8_t>(s.begin(), s.end()));
        }
    }

    // Call once all rows are added, since it records the addresses of states and values. This file
    // has no NULL rows: each state is 1, in agreement with all_present.
    void finish(const std::vector<std::string>& texts)
    {
        states.assign(kRun, 1);
        data.capacity = kRun;
        data.states = states.data();
        data.values = values.data();
        col.all_present = 1;
        col.data = &data;
        pg = ziz_bench::pg_text_result(texts);
    }
};

// Gives the bytes of v as they lie in memory, which is the stored form used here for INT, BIGINT
// and DOUBLE.
template <typename T>
std::vector<uint8_t> bytes_of(const T& v)
{
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

enum class Kind { int32, int64, dbl, dec, varchar8, varchar4k, binary, rowid };

// Builds the batch elements, the stored values and the libpq texts of one kind from the same
// numbers. The generator starts from the same seed in each call, so competing benchmarks see equal
// data.
void fill(Column& c, Kind k)
{
    std::mt19937_64 g(7);
    std::vector<std::string> texts;
    char t[64];
    switch (k) {
    case Kind::int32:
        c.type = {7, 4, 0, nullptr, 0};
        c.elem = 4;
        for (uint32_t i = 0; i < kRun; ++i) {
            // The shift by 0 to 23 bits spreads the values over different digit counts, so the
            // output lengths vary.
            const int32_t v = static_cast<int32_t>(g()) >> (g() % 24);
            c.add(v, bytes_of(v));
            texts.emplace_back(std::to_string(v));
        }
        break;
    case Kind::int64:
        c.type = {8, 8, 0, nullptr, 0};
        c.elem = 8;
        for (uint32_t i = 0; i < kRun; ++i) {
            const int64_t v = static_cast<int64_t>(g()) >> (g() % 40);
            c.add(v, bytes_of(v));
            texts.emplace_back(std::to_string(v));
        }
        break;
    case Kind::dbl: {
        c.type = {11, 8, 0, nullptr, 0};
        c.elem = 8;
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        for (uint32_t i = 0; i < kRun; ++i) {
            const double v = d(g);
            c.add(v, bytes_of(v));
            std::snprintf(t, sizeof t, "%.17g", v);
            texts.emplace_back(t);
        }
        break;
    }
    case Kind::dec:
        c.type = {9, 10, 2, nullptr, 0};
        c.elem = sizeof(xdec);
        for (uint32_t i = 0; i < kRun; ++i) {
            const int64_t cents = static_cast<int64_t>(g() % 20000000000ull) - 10000000000ll;
            // The sign is printed apart from the number because the division would lose it: -5
            // cents has a whole part of 0 and must give "-0.05". Likewise -12345 gives "-", 123
            // and 45.
            std::snprintf(t, sizeof t, "%s%lld.%02lld", cents < 0 ? "-" : "",
                          static_cast<long long>((cents < 0 ? -cents : cents) / 100),
                          static_cast<long long>((cents < 0 ? -cents : cents) % 100));
            xdec x;
            xdec_from_char(&x, t, static_cast<uint32_t>(std::strlen(t)));
            // 32 bytes of room, cut to the n bytes written so that the vector's size is the length
            // of the value.
            std::vector<uint8_t> rec(32);
            uint32_t n = 0;
            xdec_write_to_rec(nullptr, &x, rec.data(), &n);
            rec.resize(n);
            c.add(x, rec);
            texts.emplace_back(t);
        }
        break;
    case Kind::varchar8:
    case Kind::varchar4k: {
        c.type = {2, 8000, 0, nullptr, 0};
        // Two three-byte UTF-8 characters and four ASCII letters, 10 bytes in all. The literal is
        // split because "abcd" are hex digits and would otherwise be read as part of the last
        // escape.
        const std::string unit = "\xe4\xb8\xad\xe6\x96\x87" "abcd";
        // 409 repeats give 4,090 bytes.
        const size_t reps = k == Kind::varchar8 ? 1 : 409;
        for (uint32_t i = 0; i < kRun; ++i) {
            std::string s;
            for (size_t r = 0; r < reps; ++r)
                s += unit;
            // Cuts the 10 bytes to 8, after "ab". The cut falls between characters, so the text
            // remains valid UTF-8.
            if (k == Kind::varchar8)
                s.resize(8);
            c.strings.push_back(s);
        }
        c.add_strings();
        texts = c.strings;
        break;
    }
    case Kind::binary:
        c.type = {17, 16, 0, nullptr, 0};
        for (uint32_t i = 0; i < kRun; ++i) {
            // Sixteen random bytes, zeros possible, so lengths are carried along and not taken
            // from a terminator.
            std::string s(16, '\0');
            for (char& ch : s)
                ch = static_cast<char>(g());
            c.strings.push_back(s);
        }
        c.add_strings();
        texts = c.strings;
        break;
    case Kind::rowid:
        c.type = {28, 12, 0, nullptr, 0};
        c.elem = sizeof(zqrd);
        for (uint32_t i = 0; i < kRun; ++i) {
            const zqrd rd{static_cast<uint16_t>(g() % 8), static_cast<uint32_t>(g() % 4096),
                          static_cast<int64_t>(g() % (1ll << 40))};
            char text[32];
            // The row id goes to its 18-character text and from there to the 12-byte stored form,
            // so the batch element, the single value and the libpq text all name the same row.
            zqrd_base64_from_zqrd(&rd, text, sizeof text);
            std::vector<uint8_t> bin(12);
            zqrd_base64_to_zqrd_bin(text, 18, bin.data(), 12);
            c.add(rd, bin);
            texts.emplace_back(text, 18);
        }
        break;
    }
    c.finish(texts);
}

// Bytes of output per value. In UTF-16 the 4,090-byte text becomes 409 x 6 = 2,454 units, or 4,908
// bytes plus a two-byte terminator, which fits 8,200. The 32 hex digits of a binary value fit 64.
uint64_t elem_size(Kind k)
{
    return k == Kind::varchar4k ? 8200 : 64;
}

// zone may be a temporary of the caller: bound to a const reference, it lives until the call
// returns.
void batch_road(benchmark::State& state, Kind k, const Zone& zone)
{
    Column c;
    fill(c, k);
    const uint64_t size = elem_size(k);
    std::vector<uint8_t> out(kRun * size);
    std::vector<int64_t> ind(kRun), oct(kRun), len(kRun);
    // The entries of out are size bytes apart, the same layout that the single road and the
    // reference loops use.
    const zpi_bind_buf buf{out.data(), size, ind.data(), oct.data(), len.data()};
    std::vector<uint8_t> flags(kRun, 0);
    zpi_diag diag;
    zpi_init_diag(&diag, 3, nullptr);
    zpi_row_err_info err{&diag, 0, -1, flags.data(), kRun, nullptr, 0, 0, 1, 1};
    for (auto _ : state) {
        const int32_t rc = zpi_dtype2ctype_ex(&c.type, &c.col, 0, kRun, ZSQL_C_NCHAR, &zone.zone,
                                              nullptr, nullptr, &buf, &err);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
    // Cut values count as a failure too, because a road that wrote less text would look faster
    // than it is.
    if (err.err_count != 0 || err.warn_count != 0)
        state.SkipWithError("rows failed or were cut");
    zpi_deinit_diag(&diag);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRun);
}

void single_road(benchmark::State& state, Kind k, const Zone& zone)
{
    Column c;
    fill(c, k);
    const uint64_t size = elem_size(k);
    std::vector<uint8_t> out(kRun * size);
    int32_t used;
    int64_t written, full;
    // Collects the outcome of each call with |=, which still makes the call when an earlier one
    // failed. The error is raised after the loop, outside the measured time.
    bool failed = false;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRun; ++i) {
            const std::vector<uint8_t>& v = c.single[i];
            failed |= zpi_dtype2ctype(&c.type, v.data(), static_cast<uint32_t>(v.size()),
                                      ZSQL_C_NCHAR, out.data() + i * size,
                                      static_cast<int64_t>(size), &zone.zone, 1, &used, &written,
                                      &full) != ZPI_CNVT_OK;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (failed)
        state.SkipWithError("a value failed or was cut");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRun);
}

/* A reference loop: op(row, element) writes one value's text. */
template <typename Op>
void reference(benchmark::State& state, Kind k, Op op)
{
    // op gets this column, the row, the start of that row's output and its size, and has to write
    // its own terminator.
    Column c;
    fill(c, k);
    const uint64_t size = elem_size(k);
    std::vector<uint8_t> out(kRun * size);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRun; ++i)
            op(c, i, reinterpret_cast<char*>(out.data() + i * size), size);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRun);
}

// T must be the element type that fill added. For int64_t, row 3 is read from byte 24.
template <typename T>
T value_of(const Column& c, uint32_t i)
{
    T v;
    std::memcpy(&v, c.values.data() + i * sizeof(T), sizeof v);
    return v;
}

void libpq_road(benchmark::State& state, Kind k)
{
    reference(state, k, [](const Column& c, uint32_t i, char* out, uint64_t size) {
        const char* v = PQgetvalue(c.pg, static_cast<int>(i), 0);
        const int n = PQgetlength(c.pg, static_cast<int>(i), 0);
        // A text that does not fit is cut to leave room for the terminator: with size 64, a length
        // of 63 is copied whole and a length of 64 is cut to 63.
        const size_t m = static_cast<uint64_t>(n) < size ? static_cast<size_t>(n) : size - 1;
        std::memcpy(out, v, m);
        out[m] = '\0';
    });
}

/* ---- numbers ---- */
void Int_Batch(benchmark::State& s) { batch_road(s, Kind::int32, Zone()); }
void Int_Single(benchmark::State& s) { single_road(s, Kind::int32, Zone()); }
void Int_Snprintf(benchmark::State& s)
{
    reference(s, Kind::int32, [](const Column& c, uint32_t i, char* out, uint64_t size) {
        std::snprintf(out, size, "%d", value_of<int32_t>(c, i));
    });
}
void Int_ToChars(benchmark::State& s)
{
    // to_chars writes no terminator, so it gets one byte less than the buffer holds and the zero
    // goes where it stopped.
    reference(s, Kind::int32, [](const Column& c, uint32_t i, char* out, uint64_t size) {
        *std::to_chars(out, out + size - 1, value_of<int32_t>(c, i)).ptr = '\0';
    });
}
void Int_Libpq(benchmark::State& s) { libpq_road(s, Kind::int32); }

void Bigint_Batch(benchmark::State& s) { batch_road(s, Kind::int64, Zone()); }
void Bigint_Single(benchmark::State& s) { single_road(s, Kind::int64, Zone()); }
void Bigint_Snprintf(benchmark::State& s)
{
    reference(s, Kind::int64, [](const Column& c, uint32_t i, char* out, uint64_t size) {
        std::snprintf(out, size, "%lld", static_cast<long long>(value_of<int64_t>(c, i)));
    });
}
void Bigint_ToChars(benchmark::State& s)
{
    reference(s, Kind::int64, [](const Column& c, uint32_t i, char* out, uint64_t size) {
        *std::to_chars(out, out + size - 1, value_of<int64_t>(c, i)).ptr = '\0';
    });
}

// The benchmark argument becomes the FNUM2CHAR mode of the zone.
void Double_Batch(benchmark::State& s)
{
    batch_road(s, Kind::dbl, Zone(PG_UTF8, PG_UTF8, false, static_cast<uint8_t>(s.range(0))));
}
void Double_Single(benchmark::State& s)
{
    single_road(s, Kind::dbl, Zone(PG_UTF8, PG_UTF8, false, static_cast<uint8_t>(s.range(0))));
}
void Double_Snprintf(benchmark::State& s)
{
    reference(s, Kind::dbl, [](const Column& c, uint32_t i, char* out, uint64_t size) {
        std::snprintf(out, size, "%.15g", value_of<double>(c, i));
    });
}
void Double_ToChars(benchmark::State& s)
{
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // whereas %.15g may lose the last bits, so the two loops produce different texts.
    reference(s, Kind::dbl, [](const Column& c, uint32_t i, char* out, uint64_t size) {
        *std::to_chars(out, out + size - 1, value_of<double>(c, i)).ptr = '\0';
    });
}
void Double_Libpq(benchmark::State& s) { libpq_road(s, Kind::dbl); }

void Dec_Batch(benchmark::State& s) { batch_road(s, Kind::dec, Zone()); }
void Dec_Single(benchmark::State& s) { single_road(s, Kind::dec, Zone()); }
/* The scaled integer printed with two fraction digits. */
void Dec_ToCharsScaled(benchmark::State& s)
{
    // The scaled integers are worked out before the timed loop. The inner block frees its column
    // before reference builds another one, which has the same rows because fill repeats its seed.
    std::vector<int64_t> cents(kRun);
    {
        Column c;
        fill(c, Kind::dec);
        for (uint32_t i = 0; i < kRun; ++i) {
            const std::string t = PQgetvalue(c.pg, static_cast<int>(i), 0);
            const size_t dot = t.find('.');
            const int64_t whole = std::stoll(t.substr(0, dot));
            const int64_t frac = std::stoll(t.substr(dot + 1));
            // The sign comes from the text, since "-0.05" has a whole part of 0. For "-123.45" the
            // whole part is already negative, so the fraction is subtracted: -12300 - 45 = -12345.
            cents[i] = t[0] == '-' ? whole * 100 - frac : whole * 100 + frac;
        }
    }
    reference(s, Kind::dec, [&](const Column&, uint32_t i, char* out, uint64_t size) {
        const int64_t v = cents[i];
        const uint64_t m = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
        char* p = out;
        if (v < 0)
            *p++ = '-';
        // The four bytes held back are for the point, two fraction digits and the terminator. For
        // -12345 m is 12345, so this writes 123 and the lines below add ".45".
        p = std::to_chars(p, out + size - 4, m / 100).ptr;
        *p++ = '.';
        *p++ = static_cast<char>('0' + m % 100 / 10);
        *p++ = static_cast<char>('0' + m % 10);
        *p = '\0';
    });
}
void Dec_Libpq(benchmark::State& s) { libpq_road(s, Kind::dec); }

/* ---- character data: range(0) 0 no conversion, 1 UTF-8 to GBK, 2
   UTF-8 to UTF-16 ---- */
Zone text_zone(int64_t mode)
{
    // Each return builds the Zone directly in the caller's object, as C++17 guarantees for such
    // expressions. Returning a named local could copy it and leave cnvt_info pointing at a dead
    // object.
    if (mode == 1)
        return Zone(PG_GBK, PG_UTF8);
    return Zone(PG_UTF8, PG_UTF8, mode == 2);
}

// The second argument selects the length: 0 for 8 bytes, otherwise 4,090.
Kind text_kind(const benchmark::State& s)
{
    return s.range(1) == 0 ? Kind::varchar8 : Kind::varchar4k;
}

void Varchar_Batch(benchmark::State& s) { batch_road(s, text_kind(s), text_zone(s.range(0))); }
void Varchar_Single(benchmark::State& s) { single_road(s, text_kind(s), text_zone(s.range(0))); }
void Varchar_Memcpy(benchmark::State& s)
{
    reference(s, text_kind(s), [](const Column& c, uint32_t i, char* out, uint64_t) {
        const std::string& v = c.strings[i];
        std::memcpy(out, v.data(), v.size());
        out[v.size()] = '\0';
    });
}
void Varchar_Libpq(benchmark::State& s) { libpq_road(s, text_kind(s)); }
void Varchar_Iconv(benchmark::State& s)
{
    // Opened once, outside the timed loop. Naming the byte order in "UTF-16LE" keeps iconv from
    // writing a byte order mark in front of the text.
    iconv_t cd = iconv_open(s.range(0) == 1 ? "GBK" : "UTF-16LE", "UTF-8");
    reference(s, text_kind(s), [&](const Column& c, uint32_t i, char* out, uint64_t size) {
        // iconv takes a non-const pointer but does not write to the input. It advances both
        // pointers and reduces both counts, so they are set anew for each row.
        char* in = const_cast<char*>(c.strings[i].data());
        size_t in_left = c.strings[i].size();
        char* o = out;
        // Two bytes are held back for the terminator, which UTF-16 needs in full; the GBK run
        // writes both as well.
        size_t o_left = size - 2;
        iconv(cd, &in, &in_left, &o, &o_left);
        o[0] = '\0';
        o[1] = '\0';
    });
    iconv_close(cd);
}
void Varchar_Icu(benchmark::State& s)
{
    UErrorCode e = U_ZERO_ERROR;
    // Opening converters is costly, so both are made once before the loop, even though the UTF-16
    // run uses neither.
    UConverter* utf8 = ucnv_open("UTF-8", &e);
    UConverter* gbk = ucnv_open("GBK", &e);
    const bool wide = s.range(0) == 2;
    // UTF-16 buffer between the two converters. The long text has 2,454 units, so ucnv_convertEx
    // fills and empties it several times per value.
    UChar pivot[1024];
    reference(s, text_kind(s), [&](const Column& c, uint32_t i, char* out, uint64_t size) {
        // ICU calls return at once when the code passed in already holds an error, so each value
        // starts with a clean one.
        UErrorCode err = U_ZERO_ERROR;
        const std::string& v = c.strings[i];
        if (wide) {
            int32_t n = 0;
            // The capacity is counted in 16-bit units with one kept for the terminator: 31 for a
            // 64-byte slot. The 8-byte text yields n = 4, so the zeros go to bytes 8 and 9.
            u_strFromUTF8(reinterpret_cast<UChar*>(out), static_cast<int32_t>(size / 2) - 1, &n,
                          v.data(), static_cast<int32_t>(v.size()), &err);
            out[2 * n] = '\0';
            out[2 * n + 1] = '\0';
            return;
        }
        const char* in = v.data();
        char* o = out;
        UChar* ps = pivot;
        UChar* pt = pivot;
        // The two true flags reset the converters first and mark the input as complete, so each
        // value is converted on its own. The pivot pointers must start at the beginning of the
        // buffer for the same reason.
        ucnv_convertEx(gbk, utf8, &o, out + size - 1, &in, in + v.size(), pivot, &ps, &pt,
                       pivot + 1024, true, true, &err);
        *o = '\0';
    });
    ucnv_close(gbk);
    ucnv_close(utf8);
}

/* ---- binary and ROWID ---- */
void Binary_Batch(benchmark::State& s) { batch_road(s, Kind::binary, Zone()); }
void Binary_Single(benchmark::State& s) { single_road(s, Kind::binary, Zone()); }
void Binary_HexTable(benchmark::State& s)
{
    // Static storage lets the lambda use the table without capturing it. It is filled before the
    // timed loop.
    static char table[256][2];
    for (int b = 0; b < 256; ++b) {
        // The high four bits give the first character: 0xa7 becomes "a7".
        table[b][0] = "0123456789abcdef"[b >> 4];
        table[b][1] = "0123456789abcdef"[b & 15];
    }
    reference(s, Kind::binary, [](const Column& c, uint32_t i, char* out, uint64_t) {
        const std::string& v = c.strings[i];
        // The cast to uint8_t matters where char is signed, since a byte above 127 would give a
        // negative index. Sixteen bytes become 32 characters with the terminator at position 32.
        for (size_t j = 0; j < v.size(); ++j)
            std::memcpy(out + 2 * j, table[static_cast<uint8_t>(v[j])], 2);
        out[2 * v.size()] = '\0';
    });
}
void Rowid_Batch(benchmark::State& s) { batch_road(s, Kind::rowid, Zone()); }
void Rowid_Single(benchmark::State& s) { single_road(s, Kind::rowid, Zone()); }
void Rowid_Libpq(benchmark::State& s) { libpq_road(s, Kind::rowid); }

}  // namespace

BENCHMARK(Int_Batch);
BENCHMARK(Int_Single);
BENCHMARK(Int_Snprintf);
BENCHMARK(Int_ToChars);
BENCHMARK(Int_Libpq);
BENCHMARK(Bigint_Batch);
BENCHMARK(Bigint_Single);
BENCHMARK(Bigint_Snprintf);
BENCHMARK(Bigint_ToChars);
// The three arguments are the FNUM2CHAR modes. The reference loops below take none, as they do not
// read state.range.
BENCHMARK(Double_Batch)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(Double_Single)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(Double_Snprintf);
BENCHMARK(Double_ToChars);
BENCHMARK(Double_Libpq);
BENCHMARK(Dec_Batch);
BENCHMARK(Dec_Single);
BENCHMARK(Dec_ToCharsScaled);
BENCHMARK(Dec_Libpq);
// The first list is the conversion, read by text_zone, and the second the length, read by
// text_kind: 3 x 2 = 6 runs.
BENCHMARK(Varchar_Batch)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(Varchar_Single)->ArgsProduct({{0, 1, 2}, {0, 1}});
// A plain copy converts nothing, so it is run for conversion 0 alone, as is libpq.
BENCHMARK(Varchar_Memcpy)->ArgsProduct({{0}, {0, 1}});
BENCHMARK(Varchar_Libpq)->ArgsProduct({{0}, {0, 1}});
// Conversion 0 is left out here and for ICU, because both loops would treat it as one of the two
// real conversions.
BENCHMARK(Varchar_Iconv)->ArgsProduct({{1, 2}, {0, 1}});
BENCHMARK(Varchar_Icu)->ArgsProduct({{1, 2}, {0, 1}});
BENCHMARK(Binary_Batch);
BENCHMARK(Binary_Single);
BENCHMARK(Binary_HexTable);
BENCHMARK(Rowid_Batch);
BENCHMARK(Rowid_Single);
BENCHMARK(Rowid_Libpq);
