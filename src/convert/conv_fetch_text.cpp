/* Server values into the application's text buffers, one value at a time:
   each converter makes the value's text in a work area and places it in
   8-bit or UTF-16 form; character data is converted between code pages by
   the connection's answer mode. The making and placing steps are shared
   with the batch converters. */
#include "convert/conv_fetch_text.h"

#include <charconv>
#include <cstring>

#include "client/zpi_helpers.h"
#include "client/zpi_strings.h"
#include "client/zpi_con.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_dt.h"
#include "common/err_catalog.h"
#include "convert/cnvt_funcs.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/interval_print.h"
#include "scalar/xdec.h"
#include "scalar/xdec_text.h"
#include "scalar/zqtime_rec.h"

namespace ziz_convert {

namespace {

// Produces text from server values in two stages, making and placing. Numbers, dates, intervals
// and rowids are printed into a local work area, and place_text then copies or widens that text
// into the caller's buffer. Binary data and character data skip the work area: place_hex writes
// digits directly, and place_chars_by converts or copies along a road chosen by char_road_of. The
// placing steps work out the full length before they write, so a cut value can still report how
// long it would have been. Negative codes leave the caller's outputs alone, while a truncation
// fills them.
constexpr uint32_t kFloatScale = 129;

/* The code page that number and date-time text is measured in: the
   server's, or UTF-8 before the server has named one (the text is then
   plain ASCII in either). */
int32_t text_code(const zpi_zone_info* zone)
{
    // Without conversion info the code is 0, and it goes through the same validity check as a code
    // the server named.
    const int32_t code = zone->cnvt_info != nullptr ? zone->cnvt_info->server_code : 0;
    return pg_check_encoding(code) != 0 ? code : PG_UTF8;
}

// A full output buffer becomes a truncation and an incomplete character gets its own code; any
// other code passes through unchanged, so callers still have to test for negative values.
int32_t map_cvt(int32_t rc)
{
    if (rc == ZQ_CVT_OK)
        return ZPI_CNVT_OK;
    if (rc == ZQ_CVT_OUTPUT_FULL)
        return ZPI_CNVT_TRUNC;
    if (rc == ZQERR_STR_NOT_INTEGRATED)
        return ZPI_CNVT_CUT_CHAR;
    return rc;
}

void put_unit(uint8_t* at, uint16_t unit)
{
    // The application's buffer may start at an odd address, so the unit is copied bytewise instead
    // of being stored through a uint16_t pointer. It goes out in the machine's own byte order.
    std::memcpy(at, &unit, sizeof unit);
}

bool accepts_cut(const zpi_zone_info* zone)
{
    // These clients receive as much text as fits, where place_text refuses the others with a
    // short-buffer code.
    return zpi_is_oracle_client(zone->client_kind) != 0;
}

}  // namespace

int32_t text_of_int(int64_t v, char* text, int32_t* len)
{
    // to_chars writes no NUL, so one byte is held back for it. The longest value,
    // -9223372036854775808, takes 20 characters; len leaves the NUL out.
    const std::to_chars_result r = std::to_chars(text, text + kTextWork - 1, v);
    *r.ptr = '\0';
    *len = static_cast<int32_t>(r.ptr - text);
    return ZPI_CNVT_OK;
}

int32_t text_of_dec(const xdec* x, const zpi_dtype_info* type, const zpi_zone_info* zone,
                    bool with_zero, char* text, int32_t* len)
{
    const char point = zone->nls_chars[0];
    int32_t rc;
    if (with_zero) {
        // A column whose scale is 129 passes 0 for both precision and scale, so that neither its
        // declared length nor the 129 shapes the printed digits.
        const bool floating = type->scale == kFloatScale;
        rc = xdec_to_char_with_zero(nullptr, x, text, kTextWork,
                                    floating ? 0 : static_cast<int32_t>(type->length),
                                    floating ? 0 : static_cast<int32_t>(type->scale), point, len);
    } else {
        rc = xdec_to_char2_with_nls(x, text, kTextWork - 1, point, len);
    }
    // Codes of zero and above count as success; the exact negative code is not kept.
    return rc < 0 ? ZPI_CNVT_FAILURE : ZPI_CNVT_OK;
}

// Mode and decimal point come from the zone, unlike the numeric-structure converters, which print
// with mode 0 and a '.' before reading the text back.
int32_t text_of_real(float v, const zpi_zone_info* zone, char* text, int32_t* len)
{
    *len = zpi_float_to_char(zone->fnum2char_mode, text, kTextWork, zone->nls_chars[0], v);
    return ZPI_CNVT_OK;
}

int32_t text_of_double(double v, const zpi_zone_info* zone, char* text, int32_t* len)
{
    *len = zpi_double_to_char(zone->fnum2char_mode, text, kTextWork, zone->nls_chars[0], v);
    return ZPI_CNVT_OK;
}

/* A TIMESTAMP WITH LOCAL TIME ZONE is shown in the session's zone, one
   value or a batch row alike; a shift that leaves the valid years shows
   the value as stored. */
int32_t text_of_time(const zqtime* t, const zpi_dtype_info* type, const zpi_zone_info* zone,
                     char* text, int32_t* len)
{
    // The shift yields a separate value, so the caller's time stays as it was.
    zqtime shown = ziz_convert::ltz_shift(*t, ziz_convert::ltz_minutes(type, zone));
    // Leaves a valid empty string for the length count below, should the printer write nothing.
    text[0] = '\0';
    const int32_t rc = zpi_ddatetime_to_char(text, &shown, zone, type);
    if (rc < 0)
        return rc;
    *len = static_cast<int32_t>(strnlen(text, kTextWork - 1));
    return ZPI_CNVT_OK;
}

int32_t text_of_ym(const interval_ym* v, char* text, int32_t* len)
{
    // The printer's result isn't used; the length is counted from the text, within the work area.
    zq_interval_ym_to_char(v, text, 0);
    *len = static_cast<int32_t>(strnlen(text, kTextWork - 1));
    return ZPI_CNVT_OK;
}

int32_t text_of_dt(const interval_dt* v, char* text, int32_t* len)
{
    zq_interval_dt_to_char(v, text, 0);
    *len = static_cast<int32_t>(strnlen(text, kTextWork - 1));
    return ZPI_CNVT_OK;
}

int32_t text_of_rowid(const zqrd* rd, char* text, int32_t* len)
{
    *len = zqrd_base64_from_zqrd(rd, text, kTextWork);
    // Only a text of exactly kRowidText characters is accepted. len is set even when the code says
    // otherwise.
    return *len == kRowidText ? ZPI_CNVT_OK : ZPI_CNVT_GENERAL;
}

/* A buffer too small even for the NUL (8-bit size below 1, UTF-16 below
   2) receives nothing: the caller learns the full length and 70004. */
int32_t place_text(const char* text, int32_t len, void* dst, int64_t size,
                   const zpi_zone_info* zone, TextOut* out)
{
    if (utf16_out(zone)) {
        const int32_t code = text_code(zone);
        // Counts bytes despite its name: five ASCII digits give 10.
        int64_t units = 0;
        int32_t rc = zq_get_local_to_utf16_byte_num(text, len, code, &units);
        if (rc < 0)
            return map_cvt(rc);
        // The NUL is never part of full or written. Both are set before the tests below, so that a
        // truncation reports them.
        out->full = units;
        out->written = 0;
        if (dst == nullptr)
            return ZPI_CNVT_TRUNC;
        const int64_t nul = zone->nul_term == 1 ? 2 : 0;
        // With five digits and a NUL, 12 bytes are needed. A size of 11 leaves 9 for text, and 10
        // > 9 is refused unless the client accepts a cut.
        if (units > size - nul && !accepts_cut(zone))
            return ZPI_CNVT_SHORT_BUFFER;
        // Keeps the room passed to the converter, size - nul, from going below zero.
        if (size < nul)
            return ZPI_CNVT_TRUNC;
        uint64_t chars = 0;
        int64_t used = 0;
        int64_t w = 0;
        rc = zq_LocalToUtf16(text, len, code, static_cast<char*>(dst), size - nul, &chars, &used,
                             &w);
        // An incomplete last character is no error here: what was written before it stays, and the
        // byte count below decides the result.
        if (rc < 0 && rc != ZQERR_STR_NOT_INTEGRATED)
            return map_cvt(rc);
        // The two bytes held back from the converter guarantee room at w, wherever it stopped.
        if (nul != 0)
            put_unit(static_cast<uint8_t*>(dst) + w, 0);
        out->written = w;
        return w < units ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK;
    }
    // The 8-bit form copies the bytes as made, with no code page conversion.
    out->full = len;
    out->written = 0;
    if (dst == nullptr)
        return ZPI_CNVT_TRUNC;
    const int64_t nul = zone->nul_term == 1 ? 1 : 0;
    // "12345" into 5 bytes with a NUL has room for 4, so it is refused; a client that accepts cuts
    // gets "1234", the NUL and a truncation code.
    if (len > size - nul && !accepts_cut(zone))
        return ZPI_CNVT_SHORT_BUFFER;
    if (size < nul)
        return ZPI_CNVT_TRUNC;
    const int64_t n = len < size - nul ? len : size - nul;
    std::memcpy(dst, text, static_cast<size_t>(n));
    if (nul != 0)
        static_cast<char*>(dst)[n] = '\0';
    out->written = n;
    return n < len ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK;
}

/* Hexadecimal is written straight into the buffer, in UTF-16 one code
   unit per digit, so that no work area bounds the value. */
int32_t place_hex(const uint8_t* bytes, uint32_t len, void* dst, int64_t size,
                  const zpi_zone_info* zone, TextOut* out, int64_t* used)
{
    static const char kDigits[] = "0123456789abcdef";
    const bool wide = utf16_out(zone);
    // Each source byte gives two digits, which take 2 bytes in 8-bit form and 4 in UTF-16.
    const int64_t per_byte = wide ? 4 : 2;
    out->full = per_byte * len;
    out->written = 0;
    *used = 0;
    // A null buffer asks for the length only; full already holds it.
    if (dst == nullptr)
        return ZPI_CNVT_TRUNC;
    const int64_t nul = zone->nul_term == 1 ? (wide ? 2 : 1) : 0;
    if (size < nul)
        return ZPI_CNVT_TRUNC;
    // The division keeps digit pairs whole: 10 bytes in 8-bit form with a NUL leave 9, so 4 source
    // bytes become 8 digits and one byte stays unused. There is no test for the client kind here,
    // so a long value is cut for every client.
    const int64_t room = (size - nul) / per_byte;
    const int64_t n = len < room ? len : room;
    uint8_t* d = static_cast<uint8_t*>(dst);
    if (wide) {
        for (int64_t i = 0; i < n; ++i) {
            put_unit(d + 4 * i, static_cast<uint16_t>(kDigits[bytes[i] >> 4]));
            put_unit(d + 4 * i + 2, static_cast<uint16_t>(kDigits[bytes[i] & 0x0F]));
        }
        if (nul != 0)
            put_unit(d + 4 * n, 0);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            d[2 * i] = static_cast<uint8_t>(kDigits[bytes[i] >> 4]);
            d[2 * i + 1] = static_cast<uint8_t>(kDigits[bytes[i] & 0x0F]);
        }
        if (nul != 0)
            d[2 * n] = 0;
    }
    // written counts target bytes but used counts source bytes, so the two differ by the factor
    // per_byte.
    out->written = per_byte * n;
    *used = n;
    return n < len ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK;
}

namespace {

/* The GB18030 estimator counts a cut last character as bytes; the strict
   road finds it by reading the text as GB18030 characters first. */
int32_t gb18030_to_gbk_measure(const char* t, int64_t n, int32_t, int64_t* out)
{
    // The UTF-8 length itself is thrown away. Only the incomplete-character code is taken from
    // this pass; any other failure is left for the estimator to judge.
    int64_t utf8 = 0;
    const int32_t rc = zq_get_local_to_utf8_byte_num(t, n, PG_GB18030, &utf8);
    if (rc == ZQERR_STR_NOT_INTEGRATED)
        return rc;
    return zq_get_gb18030_to_gbk_byte_num(t, n, out);
}

// The unnamed int32_t in these four adapters stands where the other converters take a code page,
// so that all of them fit the same function pointers in CharRoad.
int32_t gb18030_to_gbk_measure_ex(const char* t, int64_t n, int32_t, int64_t* out)
{
    return zq_get_gb18030_to_gbk_byte_num_ex(t, n, out);
}

int32_t gb18030_to_gbk(const char* s, int64_t n, int32_t, char* d, int64_t size, uint64_t* c,
                       int64_t* u, int64_t* w)
{
    return zq_Gb18030ToGbk(s, n, d, size, c, u, w);
}

int32_t gb18030_to_gbk_ex(const char* s, int64_t n, int32_t, char* d, int64_t size, uint64_t* c,
                          int64_t* u, int64_t* w)
{
    return zq_Gb18030ToGbk_ex(s, n, d, size, c, u, w);
}

int32_t server_code(const zpi_zone_info* zone)
{
    // Character data uses the code as it stands, 0 without conversion info; unlike text_code,
    // there is no fall back to UTF-8.
    return zone->cnvt_info != nullptr ? zone->cnvt_info->server_code : 0;
}

}  // namespace

CharRoad char_road_of(const zpi_zone_info* zone)
{
    CharRoad road;
    // UTF-16 output takes precedence over the answer mode. measure and convert aren't assigned for
    // it, so users of a road must test wide before converted.
    road.wide = utf16_out(zone);
    road.converted = road.wide;
    const zpi_cnvt_info* c = zone->cnvt_info;
    if (road.wide || c == nullptr)
        return road;
    // Strict and lenient functions are chosen as a pair: a length from one kind set against output
    // from the other could report a cut wrongly.
    const bool strict = zone->char_chk == 1;
    // Mode 1 goes from UTF-8 to the client's code page, mode 2 from the server's code page to
    // UTF-8, and mode 4 from GB18030 to GBK, whose adapters ignore the code.
    switch (c->cnvt_from_svr) {
    case 1:
        road.measure = strict ? zq_get_utf8_to_local_byte_num : zq_get_utf8_to_local_byte_num_ex2;
        road.convert = strict ? zq_UtfToLocal : zq_UtfToLocal_ex;
        road.code = c->client_code;
        break;
    case 2:
        road.measure = strict ? zq_get_local_to_utf8_byte_num : zq_get_local_to_utf8_byte_num_ex2;
        road.convert = strict ? zq_LocalToUtf : zq_LocalToUtf_ex;
        road.code = c->server_code;
        break;
    case 4:
        road.measure = strict ? gb18030_to_gbk_measure : gb18030_to_gbk_measure_ex;
        road.convert = strict ? gb18030_to_gbk : gb18030_to_gbk_ex;
        road.code = 0;
        break;
    // Any other mode leaves converted false, and the bytes are then copied unchanged.
    default: return road;
    }
    road.converted = true;
    return road;
}

int32_t measure_chars_by(const CharRoad& road, const char* src, uint32_t len, uint32_t type_code,
                         uint32_t declared, const zpi_zone_info* zone, int64_t* full)
{
    // Comes first because a wide road also has converted set but no measure function. On the plain
    // road a type of the CHAR class reports its declared length: 3 bytes in a column declared as
    // 10 give a full length of 10.
    if (road.wide)
        return map_cvt(zq_get_local_to_utf16_byte_num(src, len, server_code(zone), full));
    if (road.converted)
        return map_cvt(road.measure(src, len, road.code, full));
    *full = is_char_class(type_code) ? declared : len;
    return ZPI_CNVT_OK;
}

int32_t measure_chars(const char* src, uint32_t len, uint32_t type_code, uint32_t declared,
                      const zpi_zone_info* zone, int64_t* full)
{
    // Picks the road anew for each call; a caller with many values under one zone can pick it once
    // and use measure_chars_by.
    return measure_chars_by(char_road_of(zone), src, len, type_code, declared, zone, full);
}

int32_t place_chars(const char* src, uint32_t len, uint32_t type_code, uint32_t declared,
                    void* dst, int64_t size, const zpi_zone_info* zone, TextOut* out,
                    int64_t* used)
{
    // Same split as in measure_chars: the road is chosen here and the work is done by
    // place_chars_by.
    return place_chars_by(char_road_of(zone), src, len, type_code, declared, dst, size, zone, out,
                          used);
}

int32_t place_chars_by(const CharRoad& road, const char* src, uint32_t len, uint32_t type_code,
                       uint32_t declared, void* dst, int64_t size, const zpi_zone_info* zone,
                       TextOut* out, int64_t* used)
{
    *used = 0;
    out->written = 0;
    const bool wide = road.wide;
    const bool converted = road.converted;
    // Measuring comes before any write, so a text that the measure function rejects with a
    // negative code leaves dst untouched.
    int32_t rc = measure_chars_by(road, src, len, type_code, declared, zone, &out->full);
    if (rc < 0)
        return rc;
    // A length query on a converting road reports truncation even for an empty value; on the plain
    // road an empty value is simply OK.
    if (dst == nullptr)
        return converted || len > 0 ? ZPI_CNVT_TRUNC : ZPI_CNVT_OK;
    const int64_t nul = zone->nul_term == 1 ? (wide ? 2 : 1) : 0;
    if (!converted) {
        // An empty value succeeds even in a buffer of size 0, where not even the NUL is written.
        if (len == 0) {
            if (size > 0 && nul != 0)
                static_cast<char*>(dst)[0] = '\0';
            return ZPI_CNVT_OK;
        }
        /* A text that fits whole with its NUL, as most do, is copied
           straight; the bounded copy cuts the others. */
        if (place_bytes_whole(src, len, dst, size, zone->nul_term, &out->written)) {
            *used = out->written;
            return ZPI_CNVT_OK;
        }
        // The bounded copy sets this when it has to cut. Source and target bytes are the same on
        // this road, so one count serves both written and used.
        int32_t code = ZPI_CNVT_OK;
        const int64_t n =
            zpi_strcpy_n_bytes(static_cast<char*>(dst), size, src, len, zone->nul_term, &code);
        out->written = n;
        *used = n;
        return code;
    }
    // A negative room must not reach the converter. The second test also turns away a UTF-16
    // buffer of size 0 when no NUL is wanted.
    if (size < nul || (wide && size == 0))
        return ZPI_CNVT_TRUNC;
    uint64_t chars = 0;
    int64_t w = 0;
    char* d = static_cast<char*>(dst);
    if (wide)
        rc = zq_LocalToUtf16(src, len, server_code(zone), d, size - nul, &chars, used, &w);
    else
        rc = road.convert(src, len, road.code, d, size - nul, &chars, used, &w);
    // Mapping first turns a full buffer into a truncation, which goes on to get its NUL; a
    // negative code leaves before the NUL and before written is set.
    rc = map_cvt(rc);
    if (rc < 0)
        return rc;
    /* The lenient converters stop at a cut last character that the full
       length leaves out; having placed all the rest is no cut. */
    if (rc == ZPI_CNVT_TRUNC && w >= out->full)
        rc = ZPI_CNVT_OK;
    // nul is 2 only on the wide road. Its bytes were kept out of the room given to the converter,
    // so w + nul stays within size.
    if (nul == 2)
        put_unit(reinterpret_cast<uint8_t*>(d) + w, 0);
    else if (nul == 1)
        d[w] = '\0';
    out->written = w;
    return rc;
}

}  // namespace ziz_convert

using ziz_convert::TextOut;

namespace {

using ziz_convert::kTextWork;

/* Sets the outputs of a converted value (none on an error). */
int32_t text_finish(int32_t rc, const TextOut& t, int64_t used, int32_t* src_used, int64_t* written,
                    int64_t* full_len)
{
    // A truncation isn't negative, so it passes this test and reports its lengths.
    if (rc < 0)
        return rc;
    *src_used = static_cast<int32_t>(used);
    *written = t.written;
    *full_len = t.full;
    return rc;
}

int32_t place_made(int32_t rc, const char* text, int32_t len, uint32_t src_len, void* dst,
                   int64_t size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written,
                   int64_t* full_len)
{
    // Takes the code of the making step, so a converter can hand over its result untested; text
    // and len aren't looked at after a failure.
    if (rc < 0)
        return rc;
    TextOut t;
    rc = ziz_convert::place_text(text, len, dst, size, zone, &t);
    // The whole source counts as used even when the text was cut, since a part of a printed number
    // matches no part of its stored bytes.
    return text_finish(rc, t, src_len, src_used, written, full_len);
}

using ziz_convert::load;

/* Integers of each width: a source shorter than its width has no value. */
template <typename T>
int32_t int_text(const void* src, uint32_t src_len, void* dst, int64_t dst_size,
                 const zpi_zone_info* zone, int32_t* src_used, int64_t* written,
                 int64_t* full_len)
{
    // Guards the load below, which reads sizeof(T) bytes whatever src_len says.
    if (src_len < sizeof(T))
        return ZPI_CNVT_RANGE;
    char text[kTextWork];
    int32_t len = 0;
    const int32_t rc = ziz_convert::text_of_int(load<T>(src), text, &len);
    return place_made(rc, text, len, src_len, dst, dst_size, zone, src_used, written, full_len);
}

}  // namespace

// The converters share one parameter list, and the macros below rely on its names. ZPI_NEED also
// declares text and len, so it must stand at the top level of a function body, once, before either
// is used.
#define ZPI_TEXT_ARGS                                                                           \
    const void *src, uint32_t src_len, const zpi_dtype_info *type, void *dst, int64_t dst_size, \
        const zpi_zone_info *zone, int32_t *src_used, int64_t *written, int64_t *full_len

/* A fixed-size source shorter than its width has no value to print. */
#define ZPI_NEED(n)                 \
    if (src_len < (n))              \
        return ZPI_CNVT_RANGE;      \
    char text[kTextWork];           \
    int32_t len = 0;                \
    (void)type

int32_t zpi_is_oracle_client(int32_t kind)
{
    // place_text asks this through accepts_cut: kinds 7 and 8 get a shortened text in place of a
    // refusal.
    return kind == 7 || kind == 8 ? 1 : 0;
}

int32_t zpi_dbit2cnchr(ZPI_TEXT_ARGS)
{
    ZPI_NEED(1);
    // No NUL is needed in the work area, because place_text goes by len.
    text[0] = load<uint8_t>(src) != 0 ? '1' : '0';
    len = 1;
    return place_made(ZPI_CNVT_OK, text, len, src_len, dst, dst_size, zone, src_used, written,
                      full_len);
}

int32_t zpi_dtint2cnchr(ZPI_TEXT_ARGS)
{
    (void)type;
    // The byte is read as signed, so a stored 0xFF prints as -1.
    return int_text<int8_t>(src, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dsint2cnchr(ZPI_TEXT_ARGS)
{
    (void)type;
    return int_text<int16_t>(src, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dint2cnchr(ZPI_TEXT_ARGS)
{
    (void)type;
    return int_text<int32_t>(src, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dbint2cnchr(ZPI_TEXT_ARGS)
{
    (void)type;
    return int_text<int64_t>(src, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_ddec2cnchr(ZPI_TEXT_ARGS)
{
    // Declared by hand because a decimal has no fixed width for ZPI_NEED to test; the record
    // reader is given src_len and rejects what it can't unpack.
    char text[kTextWork];
    int32_t len = 0;
    xdec x;
    if (xdec_move_from_nrec(nullptr, &x, static_cast<const uint8_t*>(src), src_len) < 0)
        return ZPI_CNVT_FAILURE;
    const int32_t rc =
        ziz_convert::text_of_dec(&x, type, zone, zone->dec_with_zero == 1, text, &len);
    return place_made(rc, text, len, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dfloat2cnchr(ZPI_TEXT_ARGS)
{
    ZPI_NEED(4);
    const int32_t rc = ziz_convert::text_of_real(load<float>(src), zone, text, &len);
    return place_made(rc, text, len, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_ddoub2cnchr(ZPI_TEXT_ARGS)
{
    ZPI_NEED(8);
    const int32_t rc = ziz_convert::text_of_double(load<double>(src), zone, text, &len);
    return place_made(rc, text, len, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_ddate2cnchr(ZPI_TEXT_ARGS)
{
    // Only rules out an empty source. The record's size depends on the type, so read_dt_record
    // receives both the length and the type.
    ZPI_NEED(1);
    const zqtime t = ziz_convert::read_dt_record(src, src_len, type, 0);
    const int32_t rc = ziz_convert::text_of_time(&t, type, zone, text, &len);
    return place_made(rc, text, len, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dtm2cnchr(ZPI_TEXT_ARGS)
{
    // The date-time names share one body, because the type descriptor, not the function called,
    // tells the reader and the printer which form the value has.
    return zpi_ddate2cnchr(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_ddt2cnchr(ZPI_TEXT_ARGS)
{
    return zpi_ddate2cnchr(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dtmtz2cnchr(ZPI_TEXT_ARGS)
{
    return zpi_ddate2cnchr(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dtstz2cnchr(ZPI_TEXT_ARGS)
{
    return zpi_ddate2cnchr(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_divYM2cnchr(ZPI_TEXT_ARGS)
{
    ZPI_NEED(IV_YM_REC_SIZE);
    // The interval is printed with the qualifier that the record reader leaves in it, whereas the
    // numeric-structure converters put the column's scale in its place.
    const interval_ym v = zq_interval_ym_read_from_rec(static_cast<const uint8_t*>(src));
    const int32_t rc = ziz_convert::text_of_ym(&v, text, &len);
    return place_made(rc, text, len, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_divDT2cnchr(ZPI_TEXT_ARGS)
{
    ZPI_NEED(IV_DT_REC_SIZE);
    const interval_dt v = zq_interval_dt_read_from_rec(static_cast<const uint8_t*>(src));
    const int32_t rc = ziz_convert::text_of_dt(&v, text, &len);
    return place_made(rc, text, len, src_len, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_drd2cnchr(ZPI_TEXT_ARGS)
{
    ZPI_NEED(12);
    // Encodes straight from the 12 stored bytes, without building a zqrd as text_of_rowid expects.
    len = zqrd_base64_from_zqrd_bin(static_cast<const uint8_t*>(src), 0, text, kTextWork);
    return place_made(ZPI_CNVT_OK, text, len, src_len, dst, dst_size, zone, src_used, written,
                      full_len);
}

int32_t zpi_dbin2cnchr(ZPI_TEXT_ARGS)
{
    (void)type;
    TextOut t;
    int64_t used = 0;
    // used comes from place_hex, so a cut value reports only the source bytes whose digits were
    // written, not src_len.
    const int32_t rc = ziz_convert::place_hex(static_cast<const uint8_t*>(src), src_len, dst,
                                              dst_size, zone, &t, &used);
    return text_finish(rc, t, used, src_used, written, full_len);
}

int32_t zpi_dchr2utf16(ZPI_TEXT_ARGS)
{
    TextOut t;
    int64_t used = 0;
    // Serves both forms despite the function's name: the zone decides between UTF-16 and 8-bit.
    // Type code and declared length are passed on only for the full length of unconverted CHAR
    // data.
    const int32_t rc = ziz_convert::place_chars(static_cast<const char*>(src), src_len,
                                                type->type, type->length, dst, dst_size, zone,
                                                &t, &used);
    return text_finish(rc, t, used, src_used, written, full_len);
}

int32_t zpi_dchr2cnchr(ZPI_TEXT_ARGS)
{
    return zpi_dchr2utf16(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

#undef ZPI_TEXT_ARGS
#undef ZPI_NEED
