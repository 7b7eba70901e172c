/* Bound application values into the server's date-time columns (DATE,
   TIME, TIMESTAMP and the zoned types): the C date, time and timestamp
   structures, their BINARY images and text. Each member builds a zqtime
   through the checked encoder, rounds the fraction where the column asks,
   and writes the column's packed record. Text is read by the session's
   format for the type when it has one, else by the literal parser. */
#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "convert/cnvt_bind_src.h"
#include "convert/cnvt_dt.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"
#include "datefmt/dfm_literal.h"
#include "datefmt/dfm_to_date.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

namespace {

using ziz_convert::load;

// Flag bits that share the scale word with the precision. text_src tests them for a timestamp
// column to pick the format slot, the parse type and the parser.
constexpr uint32_t kLocalTz = 0x1000;
constexpr uint32_t kOraDate = 0x2000;
constexpr int32_t kNanosMax = 999999999;
/* The longest rewrite of an escape clause adds "timestamp" for "{ts}". */
constexpr int64_t kEscapeGrowth = 5;

using ziz_convert::BindArgs;

// Keeps only the precision bits of the scale. With a flag left in, 0x1006 would read as 4102 and
// fail the test for 8 digits or fewer.
int32_t precision_of(const zpi_dtype_info* type)
{
    return static_cast<int32_t>(type->scale & ZPI_SCALE_PREC_MASK);
}

/* Writes the column's record of v. The record goes through a local buffer
   so that a destination too small for it is refused, never overrun. */
int32_t put_record(const BindArgs& a, const zqtime& v)
{
    uint8_t rec[16];
    const int32_t n = zqtime_write_to_rec4(nullptr, &v, static_cast<int32_t>(a.type->type), rec, 0, 0);
    // The length returned is also the verdict: zero or less means no record was made for this
    // column type.
    if (n <= 0)
        return ZPI_CNVT_NO_PAIR;
    if (a.room < static_cast<uint64_t>(n))
        return ZPI_CNVT_SHORT_BUFFER;
    // Reached only with room for the whole record, so a refused value leaves both dst and the
    // written count untouched.
    std::memcpy(a.dst, rec, static_cast<size_t>(n));
    *a.written = static_cast<uint64_t>(n);
    return ZPI_CNVT_OK;
}

/* What a structure member puts into the value besides the source fields. */
enum class Rounding { none, always, up_to_8 };

/* Encodes the fields with every check; -70016 for any refused field. Then
   rounds as asked (a carry out of range is -70016 too) and writes. */
int32_t from_fields(const BindArgs& a, int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi,
                    int32_t s, int64_t ns, int32_t tz, Rounding r)
{
    // ns is tested in 64 bits before the cast below, so an oversized fraction cannot wrap into a
    // valid one. 999999999 passes; 1000000000 is refused, not carried into the seconds.
    if (ns < 0 || ns > kNanosMax)
        return ZPI_CNVT_DATE_OVERFLOW;
    zqtime v;
    if (zqtime_encode(nullptr, &v, y, mo, d, h, mi, s, static_cast<int32_t>(ns), tz) != 0)
        return ZPI_CNVT_DATE_OVERFLOW;
    const int32_t prec = precision_of(a.type);
    // Nanoseconds have nine digits, so a precision of 9 leaves nothing to round and up_to_8 skips
    // the call.
    if (r == Rounding::always || (r == Rounding::up_to_8 && prec <= 8)) {
        zqtime rounded;
        if (zqtime_round_by_prec(nullptr, &v, static_cast<int32_t>(a.type->scale), &rounded) != 0)
            return ZPI_CNVT_DATE_OVERFLOW;
        v = rounded;
    }
    // The used and taken counts are set only once the record is written; each failure return
    // leaves them as the caller had them.
    const int32_t rc = put_record(a, v);
    if (rc != ZPI_CNVT_OK)
        return rc;
    *a.used = static_cast<uint64_t>(a.len);
    *a.taken = static_cast<uint64_t>(a.len);
    return ZPI_CNVT_OK;
}

// A date becomes midnight with no zone. Its fraction is zero, so no rounding is asked for; the
// DATE and TIMESTAMP members share this path.
int32_t date_src(const BindArgs& a, const zpi_c_date& d)
{
    return from_fields(a, d.year, d.month, d.day, 0, 0, 0, 0, ZQTIME_TZ_NONE, Rounding::none);
}

/* A time on the date that a TIME value carries. */
int32_t time_src(const BindArgs& a, const zpi_c_time& t, int32_t tz)
{
    return from_fields(a, 1900, 1, 1, t.hour, t.minute, t.second, 0, tz, Rounding::none);
}

// With time_only the structure's date fields are not read: 1900-01-01 takes their place, so an
// impossible date there causes no refusal.
int32_t stamp_src(const BindArgs& a, const zpi_c_timestamp& t, int32_t tz, bool time_only,
                  Rounding r)
{
    if (time_only)
        return from_fields(a, 1900, 1, 1, t.hour, t.minute, t.second, t.fraction, tz, r);
    return from_fields(a, t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction, tz, r);
}

/* The timestamp's date alone; its time is dropped, but the whole structure
   is still checked field by field. */
int32_t stamp_date_src(const BindArgs& a, const zpi_c_timestamp& t)
{
    // from_fields receives zeros for the time, so its checks would not see a bad hour or fraction;
    // they have to be tested here.
    if (t.fraction > kNanosMax || zqtime_time_validate(t.hour, t.minute, t.second, 0) != 0)
        return ZPI_CNVT_DATE_OVERFLOW;
    return from_fields(a, t.year, t.month, t.day, 0, 0, 0, 0, ZQTIME_TZ_NONE, Rounding::none);
}

// Callers test this before load, which would otherwise read past the end of an image shorter than
// the structure.
template <typename T>
bool image_fits(const BindArgs& a)
{
    return a.len == static_cast<int64_t>(sizeof(T));
}

/* ---- Text ---- */

enum class TextKind { date, time, stamp, time_tz, stamp_tz };

bool zoned(TextKind k) { return k == TextKind::time_tz || k == TextKind::stamp_tz; }

/* A session format readied for one parse: a copy, since the context is
   the caller's and stays as it was. */
dfm ready(const zpi_zone_fmt& slot, const zpi_zone_info* zone, uint16_t msec)
{
    dfm copy = *slot.fmt;
    const zpi_cnvt_info* cnvt = zone->cnvt_info;
    // Without conversion info the language and the client code are both passed as 0.
    zpi_set_dfm_info(&copy, cnvt != nullptr ? cnvt->dfm_lang_id : 0,
                     cnvt != nullptr ? cnvt->client_code : 0, msec, zone->nls_chars[0]);
    return copy;
}

// One path for all the text kinds: read the text, rewrite an escape clause, choose type, format
// slot and rounding by kind, parse, round, write the record. A new kind needs an arm in the
// switch, since slot starts out null and is dereferenced after it.
int32_t text_src(const BindArgs& a, TextKind kind)
{
    ziz_convert::NumText t;
    int32_t rc = t.read(a.src, a.len, a.zone);
    *a.used = t.chars;
    // The character count is already in used here, so it is reported even when this read or a
    // later step fails.
    if (rc != ZPI_CNVT_OK)
        return rc;

    // The worst case swaps the two letters of "ts" for nine and drops two braces: 26 bytes of {ts
    // '2024-01-02 03:04:05'} become 31. The last byte is for the NUL.
    char escaped[ziz_convert::kNumTextMax + kEscapeGrowth + 1];
    const char* text = t.text;
    uint32_t len = t.len;
    // Zoned kinds hand their text to the parser as it was read, with no escape rewriting.
    if (!zoned(kind)) {
        int32_t out_len = 0;
        zpi_str_copy_escape(t.text, static_cast<int32_t>(t.len), escaped, &out_len);
        text = escaped;
        len = static_cast<uint32_t>(out_len);
    }

    const zpi_zone_info* z = a.zone;
    const uint32_t scale = a.type->scale;
    const int32_t prec = precision_of(a.type);
    // Clears only the local-zone flag, so 0x1006 gives 6; the local-zone parsers and their format
    // take this value instead of the raw scale.
    const uint16_t scale_digits = static_cast<uint16_t>(scale & ~kLocalTz);
    // Parse and rounding failures share this code, so a carry out of range in text is not reported
    // as ZPI_CNVT_DATE_OVERFLOW, unlike in from_fields.
    const int32_t fail = zoned(kind) ? ZPI_CNVT_BAD_STRING : ZPI_CNVT_BAD_DATE;
    const bool local_tz = kind == TextKind::stamp && (scale & kLocalTz) != 0;

    zqtime_info info;
    const zpi_zone_fmt* slot = nullptr;
    uint16_t msec = ZPI_DFM_MSEC_KEEP;
    Rounding r = Rounding::none;
    switch (kind) {
    // DATE keeps the defaults set above: ZPI_DFM_MSEC_KEEP and no rounding.
    case TextKind::date:
        zqtime_info_set(nullptr, &info, NTYPE_DATE);
        slot = &z->date_fmt;
        break;
    case TextKind::time:
        zqtime_info_set(nullptr, &info, NTYPE_TIME);
        slot = &z->time_fmt;
        msec = static_cast<uint16_t>(scale);
        r = Rounding::always;
        break;
    case TextKind::stamp:
        r = Rounding::up_to_8;
        // Tested before kOraDate, so the local-zone flag wins if both are set. The text is parsed
        // as a zoned type, but put_record still writes the column's own type.
        if (local_tz) {
            zqtime_info_set_with_tz(nullptr, &info, NTYPE_DATETIME_TZ, z->session_tz);
            slot = &z->timestamp_fmt;
            msec = scale_digits;
        } else if ((scale & kOraDate) != 0) {
            // Read with the session's date format, though parsed as a full date and time; msec
            // stays at ZPI_DFM_MSEC_KEEP.
            zqtime_info_set(nullptr, &info, NTYPE_DATETIME);
            slot = &z->date_fmt;
        } else {
            zqtime_info_set(nullptr, &info, static_cast<uint16_t>(a.type->type));
            slot = &z->timestamp_fmt;
            msec = static_cast<uint16_t>(scale);
        }
        break;
    case TextKind::time_tz:
        zqtime_info_set_with_tz(nullptr, &info, NTYPE_TIME_TZ, z->session_tz);
        slot = &z->time_tz_fmt;
        msec = static_cast<uint16_t>(scale);
        r = Rounding::always;
        break;
    case TextKind::stamp_tz:
        zqtime_info_set_with_tz(nullptr, &info, static_cast<uint16_t>(a.type->type),
                                z->session_tz);
        slot = &z->timestamp_tz_fmt;
        msec = static_cast<uint16_t>(scale);
        r = Rounding::up_to_8;
        break;
    }

    zqtime v;
    // Any field that a parser leaves alone then reads as zero instead of stack contents.
    std::memset(&v, 0, sizeof v);
    const bool with_fmt = slot->present == 1;
    dfm model;
    if (with_fmt)
        model = ready(*slot, z, msec);
    if (local_tz) {
        rc = with_fmt ? zqtime_ltz_from_char_with_fmt(nullptr, text, len, &model, &info, &v,
                                                      scale_digits)
                      : zqtime_ltz_from_char(nullptr, text, len, &info, &v, scale_digits);
    } else if (zoned(kind)) {
        rc = with_fmt ? char_to_datetime_tz_simple_with_alen(nullptr, text, len, &model, &info, &v)
                      : zqtime_from_char_with_tz2(nullptr, text, len, &info, &v);
    } else {
        uint32_t frac_prec = 0;
        rc = with_fmt ? char_to_date_simple_with_alen(nullptr, text, len, &model, &info, &v)
                      : zqtime_from_char_ex2_with_info(nullptr, text, len, &info, &v, &frac_prec);
    }
    // Empty text is refused rather than stored; any other result from zero up counts as success.
    if (rc < 0 || rc == ZQTIME_EMPTY_STRING)
        return fail;

    if (r == Rounding::always || (r == Rounding::up_to_8 && prec <= 8)) {
        zqtime rounded;
        if (zqtime_round_by_prec(nullptr, &v, static_cast<int32_t>(scale), &rounded) != 0)
            return fail;
        v = rounded;
    }
    rc = put_record(a, v);
    if (rc != ZPI_CNVT_OK)
        return rc;
    *a.taken = static_cast<uint64_t>(a.len);
    // Timestamp text reports its byte length as used; the other kinds keep the character count set
    // at the start.
    if (kind == TextKind::stamp)
        *a.used = static_cast<uint64_t>(a.len);
    return ZPI_CNVT_OK;
}

// k is not NUL-terminated, so the lengths are compared first and the loop stays inside both
// strings. Only k is folded to lower case; word must already be so.
bool keyword_is(const char* k, size_t n, const char* word)
{
    if (std::strlen(word) != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = k[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

}  // namespace

// The one signature that the exported members share. C2D_PACK depends on these parameter names and
// fills BindArgs by position, so its order must follow that structure.
#define C2D_ARGS                                                                             \
    const void *src, int64_t src_len, void *dst, uint64_t dst_size, const zpi_dtype_info *type, \
        const zpi_zone_info *zone, uint64_t *written, uint64_t *src_used, uint64_t *src_taken
#define C2D_PACK BindArgs{src, src_len, dst, dst_size, type, zone, written, src_used, src_taken}

extern "C" {

// Turns {d ...}, {t ...} and {ts ...} into date, time and timestamp literals and copies other text
// unchanged. out needs room for length + 5 bytes and a NUL.
void zpi_str_copy_escape(const char* text, int32_t length, char* out, int32_t* out_len)
{
    if (length <= 0) {
        out[0] = '\0';
        *out_len = 0;
        return;
    }
    // Trailing NULs go first, or they would hide the closing brace from the test below. Text of
    // NULs alone ends up empty.
    while (length > 0 && text[length - 1] == '\0')
        --length;
    const size_t n = static_cast<size_t>(length);
    auto copy_as_is = [&] {
        std::memcpy(out, text, n);
        out[n] = '\0';
        *out_len = length;
    };
    // The length test comes first: it keeps text[n - 1] inside the text when nothing is left.
    if (n < 2 || text[0] != '{' || text[n - 1] != '}') {
        copy_as_is();
        return;
    }
    // The keyword ends at a blank, and five characters are enough to rule out a longer word.
    // {d'2024-01-02'} has no blank there, so it matches nothing and is copied as is.
    size_t k = 0;
    while (k < 5 && 1 + k < n && text[1 + k] != ' ')
        ++k;
    const char* word = nullptr;
    if (keyword_is(text + 1, k, "d"))
        word = "date";
    else if (keyword_is(text + 1, k, "t"))
        word = "time";
    else if (keyword_is(text + 1, k, "ts"))
        word = "timestamp";
    if (word == nullptr) {
        copy_as_is();
        return;
    }
    const size_t wl = std::strlen(word);
    // Leaves out both braces and the keyword but keeps the blank after it. For {d '2024-01-02'}, n
    // is 16 and k is 1, so 13 bytes follow "date". A matched keyword never includes the closing
    // brace, so this cannot go below zero.
    const size_t body = n - 2 - k;
    std::memcpy(out, word, wl);
    std::memcpy(out + wl, text + 1 + k, body);
    out[wl + body] = '\0';
    *out_len = static_cast<int32_t>(wl + body);
}

// A structure's size is fixed by its C type, so src_len is not checked here, only reported back;
// the BINARY members do check it.
int32_t zpi_cdate2ddate(C2D_ARGS)
{
    return date_src(C2D_PACK, load<zpi_c_date>(src));
}

int32_t zpi_ctmsp2ddate(C2D_ARGS)
{
    return stamp_date_src(C2D_PACK, load<zpi_c_timestamp>(src));
}

int32_t zpi_cbin2ddate(C2D_ARGS)
{
    const BindArgs a = C2D_PACK;
    if (!image_fits<zpi_c_date>(a))
        return ZPI_CNVT_RANGE;
    return date_src(a, load<zpi_c_date>(src));
}

int32_t zpi_ctm2dtm(C2D_ARGS)
{
    return time_src(C2D_PACK, load<zpi_c_time>(src), ZQTIME_TZ_NONE);
}

int32_t zpi_ctmsp2dtm(C2D_ARGS)
{
    return stamp_src(C2D_PACK, load<zpi_c_timestamp>(src), ZQTIME_TZ_NONE, true,
                     Rounding::always);
}

int32_t zpi_cbin2dtm(C2D_ARGS)
{
    const BindArgs a = C2D_PACK;
    if (!image_fits<zpi_c_time>(a))
        return ZPI_CNVT_RANGE;
    return time_src(a, load<zpi_c_time>(src), ZQTIME_TZ_NONE);
}

int32_t zpi_cdate2ddt(C2D_ARGS)
{
    return date_src(C2D_PACK, load<zpi_c_date>(src));
}

// A bare time in a timestamp column lands on 1900-01-01, not on the current date: 13:45:00 becomes
// 1900-01-01 13:45:00.
int32_t zpi_ctm2ddt(C2D_ARGS)
{
    return time_src(C2D_PACK, load<zpi_c_time>(src), ZQTIME_TZ_NONE);
}

int32_t zpi_ctmsp2ddt(C2D_ARGS)
{
    return stamp_src(C2D_PACK, load<zpi_c_timestamp>(src), ZQTIME_TZ_NONE, false,
                     Rounding::up_to_8);
}

int32_t zpi_cbin2ddt(C2D_ARGS)
{
    const BindArgs a = C2D_PACK;
    if (!image_fits<zpi_c_timestamp>(a))
        return ZPI_CNVT_RANGE;
    return stamp_src(a, load<zpi_c_timestamp>(src), ZQTIME_TZ_NONE, false, Rounding::up_to_8);
}

// The structure carries no zone, so the session's is used; zone must not be null here.
int32_t zpi_ctm2dtmtz(C2D_ARGS)
{
    return time_src(C2D_PACK, load<zpi_c_time>(src), zone->session_tz);
}

int32_t zpi_ctmsp2dtmtz(C2D_ARGS)
{
    return stamp_src(C2D_PACK, load<zpi_c_timestamp>(src), zone->session_tz, true,
                     Rounding::always);
}

int32_t zpi_ctm2dtstz(C2D_ARGS)
{
    return time_src(C2D_PACK, load<zpi_c_time>(src), zone->session_tz);
}

int32_t zpi_ctmsp2dtstz(C2D_ARGS)
{
    return stamp_src(C2D_PACK, load<zpi_c_timestamp>(src), zone->session_tz, false,
                     Rounding::up_to_8);
}

int32_t zpi_cchr2ddate(C2D_ARGS)
{
    return text_src(C2D_PACK, TextKind::date);
}

int32_t zpi_cchr2dtm(C2D_ARGS)
{
    return text_src(C2D_PACK, TextKind::time);
}

// Also serves columns whose scale carries kLocalTz or kOraDate; text_src tells them apart.
int32_t zpi_cchr2ddt(C2D_ARGS)
{
    return text_src(C2D_PACK, TextKind::stamp);
}

int32_t zpi_cchr2dtmtz(C2D_ARGS)
{
    return text_src(C2D_PACK, TextKind::time_tz);
}

int32_t zpi_cchr2dtstz(C2D_ARGS)
{
    return text_src(C2D_PACK, TextKind::stamp_tz);
}

}  // extern "C"

#undef C2D_ARGS
#undef C2D_PACK
