/* Server values as text in the application's buffer: the character-data
   converter into UTF-16, the test of the clients that accept a cut text,
   and the steps that the single-value and batch text converters share:
   making a value's text and placing it, with its NUL, in 8-bit or UTF-16
   form. */
#ifndef ZIZ_CONVERT_CONV_FETCH_TEXT_H
#define ZIZ_CONVERT_CONV_FETCH_TEXT_H

#include <stdint.h>

#include "base/code_page_ids.h"
#include "convert/cnvt_frame.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* 1 for the client kinds (7 and 8) whose too-small text buffers are
   filled and cut instead of refused. */
int32_t zpi_is_oracle_client(int32_t kind);

int32_t zpi_dchr2utf16(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
                       int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used,
                       int64_t* written, int64_t* full_len);

ZQ_END_DECLS

#ifdef __cplusplus
struct xdec;
struct interval_ym;
struct interval_dt;
struct zqrd;

namespace ziz_convert {

/* Work area of a value's text. */
constexpr int32_t kTextWork = 512;

/* Characters of a ROWID's text. */
constexpr int32_t kRowidText = 18;

/* Where a text went: bytes placed (NUL excluded) and the bytes the whole
   text needs in the output form. */
struct TextOut {
    int64_t written = 0;
    int64_t full = 0;
};

/* The text of a value into text (kTextWork bytes): 70000 and its length,
   or the code of a value that has no text. */
int32_t text_of_int(int64_t v, char* text, int32_t* len);
int32_t text_of_dec(const xdec* x, const zpi_dtype_info* type, const zpi_zone_info* zone,
                    bool with_zero, char* text, int32_t* len);
int32_t text_of_real(float v, const zpi_zone_info* zone, char* text, int32_t* len);
int32_t text_of_double(double v, const zpi_zone_info* zone, char* text, int32_t* len);
int32_t text_of_time(const zqtime* t, const zpi_dtype_info* type, const zpi_zone_info* zone,
                     char* text, int32_t* len);
int32_t text_of_ym(const interval_ym* v, char* text, int32_t* len);
int32_t text_of_dt(const interval_dt* v, char* text, int32_t* len);
int32_t text_of_rowid(const zqrd* rd, char* text, int32_t* len);

/* CHAR and VARCHAR2, whose unconverted full length is the declared one. */
inline bool is_char_class(uint32_t type_code)
{
    return type_code == 0 || type_code == 1;
}

/* True when the output is UTF-16. */
inline bool utf16_out(const zpi_zone_info* zone)
{
    return zone->local_code == PG_UTF16;
}

/* Number, date-time, interval, BIT and ROWID text (pure characters of the
   server's code page) into dst of size bytes: refused with -70018 when it
   does not fit whole with its NUL, unless the client accepts a cut;
   70004 without a destination. */
int32_t place_text(const char* text, int32_t len, void* dst, int64_t size,
                   const zpi_zone_info* zone, TextOut* out);
/* Binary as lower-case hexadecimal, cut on a whole source byte; *used is
   the source bytes placed. */
int32_t place_hex(const uint8_t* bytes, uint32_t len, void* dst, int64_t size,
                  const zpi_zone_info* zone, TextOut* out, int64_t* used);
/* How character data reaches the application under the answer conversion
   mode: as UTF-16, through a converter (the measuring function, strict or
   lenient about a cut last character, and the converter with its code
   page), or as the bytes are. A run of rows chooses it once. */
struct CharRoad {
    bool wide = false;
    bool converted = false;
    int32_t (*measure)(const char*, int64_t, int32_t, int64_t*) = nullptr;
    int32_t (*convert)(const char*, int64_t, int32_t, char*, int64_t, uint64_t*, int64_t*,
                       int64_t*) = nullptr;
    int32_t code = 0;
};
CharRoad char_road_of(const zpi_zone_info* zone);

/* Character data by the answer conversion mode (UTF-16 output included);
   *used is the source bytes consumed. `declared` is the column's length,
   the full length of unconverted CHAR and VARCHAR2 values. */
int32_t place_chars(const char* src, uint32_t len, uint32_t type_code, uint32_t declared,
                    void* dst, int64_t size, const zpi_zone_info* zone, TextOut* out,
                    int64_t* used);
/* The full length that place_chars reports, without placing anything:
   70000 or the code of a value whose last character is cut. */
int32_t measure_chars(const char* src, uint32_t len, uint32_t type_code, uint32_t declared,
                      const zpi_zone_info* zone, int64_t* full);
/* Bytes as they are, placed when they fit whole with the NUL that
   nul_term asks for: true with *placed their count, false (nothing
   written) when the bounded copy has to cut them. */
inline bool place_bytes_whole(const char* src, uint32_t len, void* dst, int64_t size, uint8_t nul_term,
                              int64_t* placed)
{
    const int64_t nul = nul_term == 1 ? 1 : 0;
    if (src == nullptr || dst == nullptr || static_cast<int64_t>(len) + nul > size)
        return false;
    __builtin_memcpy(dst, src, len);
    if (nul != 0)
        static_cast<char*>(dst)[len] = '\0';
    *placed = len;
    return true;
}

/* The two on a road chosen before. */
int32_t place_chars_by(const CharRoad& road, const char* src, uint32_t len, uint32_t type_code,
                       uint32_t declared, void* dst, int64_t size, const zpi_zone_info* zone,
                       TextOut* out, int64_t* used);
int32_t measure_chars_by(const CharRoad& road, const char* src, uint32_t len, uint32_t type_code,
                         uint32_t declared, const zpi_zone_info* zone, int64_t* full);

}  // namespace ziz_convert
#endif

#endif
