/*
 * The test peer's value forms: little-endian numbers, bytes and UTF-8 text
 * as they stand, decimals exact through the peer's own stored-form code,
 * date-time values through the scalar records that the server keeps
 * them in.
 */
#include "peer_values.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "peer_dec.h"

#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

namespace ziz_peer {

namespace {

// Carries values between the server's form and SQLite's. On the way in, bind_server_value picks by
// the parameter's type code how to decode the bytes and which SQLite storage class to bind; dates
// go through iso_text and decimals through bind_dec. On the way out, dec_server_value and
// datetime_server_value turn an SQLite value back into stored bytes, the latter through parse_iso,
// which reads the text that iso_text writes. No state is kept between calls.
constexpr uint32_t kScaleDigits = 0x0FFF;
constexpr uint32_t kNanosPerSecond = 1000000000u;

// Needs 1 to 8 bytes: the sign test shifts by the bit count less one, and the callers check the
// size first.
int64_t read_signed(const Bytes& b)
{
    uint64_t v = 0;
    for (size_t i = 0; i < b.size(); ++i)
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    const size_t bits = 8 * b.size();
    // Sign extension for short values: the single byte 0xFE gives v = 0xFE and bits = 8, the top
    // bit is set, and filling the upper 56 bits yields -2. Eight bytes skip this, since a shift by
    // 64 is undefined.
    if (bits < 64 && (v >> (bits - 1)) & 1)
        v |= ~0ull << bits;
    return static_cast<int64_t>(v);
}

// The nanoseconds lie split over three low bytes and one high byte; set_fraction is the exact
// inverse, so both must change together.
uint32_t fraction_of(const zqtime& t)
{
    return static_cast<uint32_t>(t.msec_low[0]) | static_cast<uint32_t>(t.msec_low[1]) << 8 |
           static_cast<uint32_t>(t.msec_low[2]) << 16 | static_cast<uint32_t>(t.msec_high) << 24;
}

void set_fraction(zqtime* t, uint32_t ns)
{
    t->msec_low[0] = static_cast<uint8_t>(ns);
    t->msec_low[1] = static_cast<uint8_t>(ns >> 8);
    t->msec_low[2] = static_cast<uint8_t>(ns >> 16);
    t->msec_high = static_cast<uint8_t>(ns >> 24);
}

/* "YYYY-MM-DD", "HH:MM:SS[.f]" or both joined by a blank. */
std::string iso_text(const zqtime& t, uint32_t type, uint32_t digits)
{
    char out[64];
    int n = 0;
    // Type 15 has no date part and type 14 no time part; 16 gets both.
    if (type != 15)
        n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%04d-%02u-%02u",
                           t.year, t.month, t.day);
    if (type != 14) {
        n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%s%02u:%02u:%02u",
                           type == 15 ? "" : " ", t.hour, t.minute, t.second);
        // The fraction text below has nine digits, so a larger count is capped; a count of 0
        // leaves out the point as well.
        if (digits > 9)
            digits = 9;
        if (digits > 0) {
            char frac[16];
            // The remainder keeps the number within nine digits, zero-padded on the left. The
            // print after it cuts and does not round: 123456789 with 3 digits gives ".123".
            std::snprintf(frac, sizeof frac, "%09u", fraction_of(t) % kNanosPerSecond);
            n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), ".%.*s",
                               static_cast<int>(digits), frac);
        }
    }
    return std::string(out, static_cast<size_t>(n));
}

/* Reads what iso_text writes, the fraction of any length up to nine
   digits. */
bool parse_iso(const std::string& s, uint16_t type, zqtime* t)
{
    std::memset(t, 0, sizeof *t);
    t->tz = ZQTIME_TZ_NONE;
    // A text with no date part keeps 1900-01-01, which passes the month and day checks further
    // down.
    int y = 1900, mo = 1, d = 1, h = 0, mi = 0, se = 0, used = 0;
    const char* p = s.c_str();
    if (type != 15) {
        // %n stores how many characters were consumed and does not count as a conversion, so a
        // full match returns 3.
        if (std::sscanf(p, "%d-%d-%d%n", &y, &mo, &d, &used) != 3)
            return false;
        p += used;
        if (type == 16 && (*p == ' ' || *p == 'T'))
            ++p;
    }
    uint32_t ns = 0;
    // A timestamp text that ends after its date is accepted and means midnight.
    if (type != 14 && *p != '\0') {
        if (std::sscanf(p, "%d:%d:%d%n", &h, &mi, &se, &used) != 3)
            return false;
        p += used;
        if (*p == '.') {
            // Each digit is weighted by its place: ".5" adds 5 * 100000000 = 500000000 ns. After
            // nine digits the scale is 0, so further digits are consumed without effect.
            uint32_t scale = 100000000u;
            for (++p; *p >= '0' && *p <= '9'; ++p) {
                ns += static_cast<uint32_t>(*p - '0') * scale;
                scale /= 10;
            }
        }
    }
    // Anything left after the parts of this type makes the text invalid, such as a time behind a
    // type 14 date. The day is checked against 31 only, not against the length of the month.
    if (*p != '\0' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59)
        return false;
    t->year = static_cast<int16_t>(y);
    t->month = static_cast<uint8_t>(mo);
    t->day = static_cast<uint8_t>(d);
    t->hour = static_cast<uint8_t>(h);
    t->minute = static_cast<uint8_t>(mi);
    t->second = static_cast<uint8_t>(se);
    set_fraction(t, ns);
    return true;
}

/* A decimal into SQLite exactly: as an integer or a double while one
   holds every digit (so that SQL compares and adds it), else as the
   bytes of its text, which no column affinity turns into a double. */
bool bind_dec(sqlite3_stmt* st, int idx, const PeerDec& d)
{
    constexpr size_t kInt64Digits = 18;
    constexpr size_t kDoubleDigits = 15;
    const std::string t = peer_dec_text(d);
    // Any 18-digit integer fits in 64 bits, while one of 19 digits may pass 9223372036854775807.
    if (d.scale == 0 && peer_dec_significant(d) <= kInt64Digits)
        return sqlite3_bind_int64(st, idx, std::strtoll(t.c_str(), nullptr, 10)) == SQLITE_OK;
    // A double gives back any decimal of up to 15 significant digits unchanged, so 12.5 may rest
    // as a number.
    if (peer_dec_significant(d) <= kDoubleDigits)
        return sqlite3_bind_double(st, idx, std::strtod(t.c_str(), nullptr)) == SQLITE_OK;
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because t ends with
    // this call.
    return sqlite3_bind_blob(st, idx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

}  // namespace

// Also returns false when SQLite itself refuses the bind; why is then left as it was, since it is
// set only for a form that cannot be read.
bool bind_server_value(sqlite3_stmt* st, int idx, const ParamDesc& desc,
                       const std::optional<Bytes>& value, std::string* why)
{
    if (!value.has_value())
        return sqlite3_bind_null(st, idx) == SQLITE_OK;
    const Bytes& b = *value;
    auto text = [&](const std::string& s) {
        return sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    };
    switch (desc.type) {
    case 3: case 5: case 6: case 7: case 8:
        if (b.empty() || b.size() > 8) {
            *why = "integer of " + std::to_string(b.size()) + " bytes";
            return false;
        }
        return sqlite3_bind_int64(st, idx, read_signed(b)) == SQLITE_OK;
    case 10: {
        if (b.size() != 4) {
            *why = "REAL of " + std::to_string(b.size()) + " bytes";
            return false;
        }
        // read_signed serves here just to gather the little-endian bits; the cast drops its sign
        // extension. The bytes 00 00 80 3F become 0x3F800000, which memcpy turns into 1.0f.
        const auto bits = static_cast<uint32_t>(read_signed(b));
        float f = 0;
        std::memcpy(&f, &bits, 4);
        return sqlite3_bind_double(st, idx, f) == SQLITE_OK;
    }
    case 11: {
        if (b.size() != 8) {
            *why = "DOUBLE of " + std::to_string(b.size()) + " bytes";
            return false;
        }
        const auto bits = static_cast<uint64_t>(read_signed(b));
        double d = 0;
        std::memcpy(&d, &bits, 8);
        return sqlite3_bind_double(st, idx, d) == SQLITE_OK;
    }
    // These types are bound as raw bytes, among them the four object codes that peer_obj_code
    // names.
    case 12: case 17: case 18: case 117: case 119: case 121: case 122:
        /* An empty value (a locator without LOB) stays an empty value:
           SQLite binds NULL for a blob without bytes. */
        if (b.empty())
            return sqlite3_bind_zeroblob(st, idx, 0) == SQLITE_OK;
        return sqlite3_bind_blob(st, idx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    case 9: {
        PeerDec d;
        if (!peer_dec_from_stored(b.data(), b.size(), &d)) {
            *why = "no decimal";
            return false;
        }
        return bind_dec(st, idx, d);
    }
    case 14: case 15: case 16: case 26: {
        const zqtime t = zqtime_from_rec4(nullptr, b.data(), static_cast<int32_t>(desc.type), 0, 0);
        // Month 0 marks a record without a date. Type 15 is exempt because a time carries none.
        if (t.month == 0 && desc.type != 15) {
            *why = "no date";
            return false;
        }
        // iso_text knows only 14, 15 and 16, so type 26 is written as a timestamp. Only the low 12
        // bits of the scale count digits: 0x1003 means 3.
        return text(iso_text(t, desc.type == 26 ? 16 : desc.type, desc.scale & kScaleDigits));
    }
    default:
        return text(std::string(b.begin(), b.end()));
    }
}

std::optional<std::string> dec_server_value(sqlite3_value* v, uint32_t prec, uint32_t scale)
{
    std::string txt;
    char num[64];
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        std::snprintf(num, sizeof num, "%lld", static_cast<long long>(sqlite3_value_int64(v)));
        txt = num;
        break;
    case SQLITE_FLOAT:
        /* Results of SQL arithmetic: the 15 digits a double holds. */
        std::snprintf(num, sizeof num, "%.15g", sqlite3_value_double(v));
        txt = num;
        break;
    // Decimals that bind_dec stored as the bytes of their text arrive here and are parsed as they
    // stand.
    default:
        txt.assign(static_cast<const char*>(sqlite3_value_blob(v)), static_cast<size_t>(sqlite3_value_bytes(v)));
        break;
    }
    PeerDec d;
    std::string out;
    // The order matters: fitting changes d in place to the column's precision and scale, and only
    // the fitted value may be turned into the stored form.
    if (!peer_dec_parse(txt, &d) || !peer_dec_fit(&d, prec, scale) || !peer_dec_to_stored(d, &out))
        return std::nullopt;
    return out;
}

std::optional<std::string> datetime_server_value(sqlite3_value* v, uint16_t type)
{
    const unsigned char* s = sqlite3_value_text(v);
    zqtime t{};
    // SQLite returns a null pointer for an SQL NULL, which ends as nullopt like an unreadable
    // text.
    if (s == nullptr || !parse_iso(reinterpret_cast<const char*>(s), type, &t))
        return std::nullopt;
    uint8_t rec[16];
    // The return value is the record's length in bytes; zero or less counts as failure.
    const int32_t n = zqtime_write_to_rec4(nullptr, &t, type, rec, 0, 0);
    if (n <= 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(rec), static_cast<size_t>(n));
}

}  // namespace ziz_peer
