/* Bound application values into server text. Application text is converted
   into the destination by the connection's bind mode and then held to the
   column: CHAR is padded with blanks, and text longer than a CHAR or VARCHAR
   column is cut only when the excess is blanks and the connection allows
   it. A CLOB piece stops at a whole character when the room ends, so that
   the caller continues from there. Other values are printed first and then
   placed by the same rules. */
#include "convert/conv_bind_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "client/zpi_strings.h"
#include "client/zpi_zone_info.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_funcs.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "scalar/hex_text.h"

namespace {

using ziz_convert::load;

// Selects the length rule: chr is padded to a declared length, vchr is limited but not padded, and
// text has no column limit of its own in place().
enum class TextCol { chr, vchr, text };

// One converter call's arguments, passed by reference through the helpers. len and room are bytes.
// The last three members point at the caller's outs: bytes written, source used and source taken.
// Nothing here is owned, so an instance must not outlive the call.
struct TextArgs {
    const void* src;
    int64_t len;
    char* dst;
    int64_t room;
    const zpi_dtype_info* type;
    const zpi_zone_info* zone;
    uint64_t* written;
    uint64_t* used;
    uint64_t* taken;
};

TextArgs make_args(const void* src, int64_t len, void* dst, uint64_t dst_size,
                   const zpi_dtype_info* type, const zpi_zone_info* zone, uint64_t* written,
                   uint64_t* used, uint64_t* taken)
{
    // The destination size arrives unsigned while lengths are signed here. A size above INT64_MAX
    // would turn negative in a plain cast and make every room check refuse, so it is held at
    // INT64_MAX instead.
    const int64_t room = dst_size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                      : static_cast<int64_t>(dst_size);
    return TextArgs{src, len, static_cast<char*>(dst), room, type, zone, written, used, taken};
}

// The one place that sets the three outs. Refusals return without coming through here and leave
// the outs as the caller had them; a partial CLOB piece does come through, with its own return
// code.
int32_t text_done(const TextArgs& a, int64_t written, uint64_t used, uint64_t taken,
                  int32_t rc = ZPI_CNVT_OK)
{
    *a.written = static_cast<uint64_t>(written);
    *a.used = used;
    *a.taken = taken;
    return rc;
}

// Reports the source as consumed to its last byte, also when blanks were cut or padding was added,
// so written may differ from a.len in either direction.
int32_t text_done_whole(const TextArgs& a, int64_t written)
{
    return text_done(a, written, static_cast<uint64_t>(a.len), static_cast<uint64_t>(a.len));
}

/* The column's limit: its declared length, or the undeclared limit. */
int64_t limit_of(uint32_t declared)
{
    return declared != 0 ? declared : ZPI_CHR_UNDECLARED_MAX;
}

/* Holds converted text of *n bytes in the destination to the column and
   pads CHAR; answers the written length through *n. */
int32_t fit_column(const TextArgs& a, TextCol col, int64_t* n)
{
    // Runs after the conversion because the declared length is compared with bytes as they stand
    // in the destination, not with source bytes. With a length of 5, "abc" and four blanks (7
    // bytes) becomes 5 bytes if space_trunc is 1; "abcdefg" is refused in either case.
    const uint32_t declared = a.type->length;
    if (zpi_should_validate_chr_val(*n, declared)) {
        if (a.zone->space_trunc != 1 || !zpi_str_excess_chr_is_space(a.dst, *n, declared))
            return ZPI_CNVT_STR_TRUNCATED;
        *n = limit_of(declared);
    }
    // An undeclared CHAR has declared 0, which is never above *n, so it stays unpadded. Text cut
    // just above already has the declared length and skips this too.
    if (col == TextCol::chr && declared > *n) {
        // The text itself is known to fit, but the padding may not: 3 bytes for a length of 10 in
        // a room of 8 is refused here, before memset could write past the buffer.
        if (declared > a.room)
            return ZPI_CNVT_STR_TRUNCATED;
        std::memset(a.dst + *n, ' ', static_cast<size_t>(declared - *n));
        *n = declared;
    }
    return ZPI_CNVT_OK;
}

/* Bytes of the whole characters of `code` within the first `len`. */
int64_t whole_chars(const char* text, int64_t len, int32_t code)
{
    int64_t chars = 0;
    int64_t bytes = 0;
    zpi_cacl_chars(text, len, code, &chars, &bytes);
    return bytes;
}

/* A CLOB piece without conversion: the whole characters that fit the room.
   Beyond it the piece stops at a whole character with 70002 and the source
   outs tell where the next piece begins. */
int32_t clob_piece(const TextArgs& a, const char* text, int64_t len, int32_t code)
{
    // Measured over the whole source first, since only that tells whether this is the last piece
    // or whether the caller has to come back.
    const int64_t whole = whole_chars(text, len, code);
    if (whole <= a.room) {
        std::memcpy(a.dst, text, static_cast<size_t>(whole));
        return text_done_whole(a, whole);
    }
    // Here the room is smaller than the source, so measuring a.room bytes stays inside the text.
    // With two-byte characters and a room of 5, part is 4, and the next piece begins at source
    // byte 4.
    const int64_t part = whole_chars(text, a.room, code);
    std::memcpy(a.dst, text, static_cast<size_t>(part));
    return text_done(a, part, static_cast<uint64_t>(part), static_cast<uint64_t>(part),
                     ZPI_CNVT_PART);
}

/* One code-page conversion of the bind mode into the room. */
struct Converted {
    // rc is a ZQ_CVT code, not a ZPI_CNVT one, and callers have to translate it. consumed counts
    // source bytes and written counts destination bytes; the two differ whenever the code pages
    // need different widths.
    int32_t rc;
    uint64_t chars;
    int64_t consumed;
    int64_t written;
};

// Callers let in only modes 1 to 3, so the default branch stands for mode 3. Mode 1 goes from UTF
// to the server's code page, mode 2 from the local code page to UTF, and mode 3 from GBK to
// GB18030. stop_on_cut matters in mode 3 alone, where it picks between the two conversion
// functions.
Converted convert_by_mode(const TextArgs& a, int32_t mode, bool stop_on_cut)
{
    const zpi_cnvt_info* cnvt = a.zone->cnvt_info;
    const char* src = static_cast<const char*>(a.src);
    Converted c{};
    switch (mode) {
    case 1:
        c.rc = zq_UtfToLocal_ex(src, a.len, cnvt->server_code, a.dst, a.room, &c.chars,
                                &c.consumed, &c.written);
        break;
    case 2:
        c.rc = zq_LocalToUtf_ex(src, a.len, a.zone->local_code, a.dst, a.room, &c.chars,
                                &c.consumed, &c.written);
        break;
    default:
        c.rc = stop_on_cut ? zq_GbkToGb18030_ex(src, a.len, a.dst, a.room, &c.chars, &c.consumed,
                                                &c.written)
                           : zq_GbkToGb18030(src, a.len, a.dst, a.room, &c.chars, &c.consumed,
                                             &c.written);
        break;
    }
    return c;
}

/* Application text into CHAR or VARCHAR. */
int32_t text_to_column(const TextArgs& a, TextCol col)
{
    const int32_t mode = a.zone->cnvt_info->cnvt_to_svr;
    const bool trunc = a.zone->char_trunc == 1;
    int64_t n = 0;
    if (mode >= 1 && mode <= 3) {
        // A full output is a refusal for a column, never a piece to be continued as in
        // text_to_clob. The last argument lets char_trunc choose the conversion function in mode
        // 3; the other modes ignore it.
        const Converted c = convert_by_mode(a, mode, mode != 3 || trunc);
        if (c.rc == ZQ_CVT_OUTPUT_FULL)
            return ZPI_CNVT_STR_TRUNCATED;
        if (c.rc != ZQ_CVT_OK)
            return ZPI_CNVT_FAILURE;
        n = c.written;
    } else {
        // No conversion is needed in this mode. With char_trunc only whole characters in the local
        // code page are kept; otherwise the bytes are copied as they are, unexamined.
        n = trunc ? whole_chars(static_cast<const char*>(a.src), a.len, a.zone->local_code)
                  : a.len;
        // Excess blanks do not help against the room: the text must first fit the buffer in full,
        // because fit_column looks for blanks in the destination after the copy.
        if (n > a.room)
            return ZPI_CNVT_STR_TRUNCATED;
        std::memcpy(a.dst, a.src, static_cast<size_t>(n));
    }
    const int32_t rc = fit_column(a, col, &n);
    return rc != ZPI_CNVT_OK ? rc : text_done_whole(a, n);
}

// Differs from text_to_column in what it reports: the source used is the number of characters
// converted, while the source taken is the byte length. There is no piecewise result, so output
// that fills the room is refused.
int32_t utf16_to_column(const TextArgs& a, TextCol col)
{
    uint64_t chars = 0;
    int64_t consumed = 0;
    int64_t n = 0;
    const int32_t rc = zq_Utf16ToLocal(static_cast<const char*>(a.src), a.len,
                                       a.zone->cnvt_info->server_code, a.dst, a.room, &chars,
                                       &consumed, &n);
    if (rc == ZQ_CVT_OUTPUT_FULL)
        return ZPI_CNVT_STR_TRUNCATED;
    if (rc != ZQ_CVT_OK)
        return ZPI_CNVT_FAILURE;
    const int32_t fit = fit_column(a, col, &n);
    return fit != ZPI_CNVT_OK ? fit : text_done(a, n, chars, static_cast<uint64_t>(a.len));
}

int32_t text_to_clob(const TextArgs& a)
{
    const int32_t mode = a.zone->cnvt_info->cnvt_to_svr;
    // Without a conversion mode the text is already in its final code page and can be divided by
    // clob_piece. The other modes divide it during conversion.
    if (mode < 1 || mode > 3)
        return clob_piece(a, static_cast<const char*>(a.src), a.len, a.zone->local_code);
    const Converted c = convert_by_mode(a, mode, true);
    // The caller gets the part converted so far. consumed is the byte offset from which the next
    // call has to continue.
    if (c.rc == ZQ_CVT_OUTPUT_FULL)
        return text_done(a, c.written, c.chars, static_cast<uint64_t>(c.consumed), ZPI_CNVT_PART);
    if (c.rc != ZQ_CVT_OK)
        return ZPI_CNVT_FAILURE;
    return text_done_whole(a, c.written);
}

/* Printed text of a value (n bytes, prepared by `write`) into the column:
   refused when longer than a declared CHAR or a VARCHAR column, or than
   the room; CHAR padded. */
template <typename W>
int32_t place(const TextArgs& a, TextCol col, int64_t n, W write)
{
    // The written form is produced by a callback, so every length is checked before the first byte
    // reaches the destination. Unlike fit_column, this never cuts blanks, and space_trunc plays no
    // part.
    const uint32_t declared = a.type->length;
    int64_t out = n;
    if (col == TextCol::chr) {
        if (declared != 0 && n > declared)
            return ZPI_CNVT_STR_TRUNCATED;
        // An undeclared CHAR gives max(n, 0), which is n, and so gets no blanks. The integer 42
        // for a CHAR of length 5 has n = 2 and out = 5, so three blanks follow the digits.
        out = std::max<int64_t>(n, declared);
    } else if (col == TextCol::vchr && n > limit_of(declared)) {
        return ZPI_CNVT_STR_TRUNCATED;
    }
    if (out > a.room)
        return ZPI_CNVT_STR_TRUNCATED;
    write(a.dst);
    // For anything but a padded CHAR, out equals n and this writes nothing.
    std::memset(a.dst + n, ' ', static_cast<size_t>(out - n));
    return text_done_whole(a, out);
}

int32_t place_in_column(const TextArgs& a, TextCol col, const char* text, int64_t n)
{
    return place(a, col, n, [text, n](char* dst) { std::memcpy(dst, text, static_cast<size_t>(n)); });
}

/* Room for the printed text of any value here. */
constexpr int kWork = 512;

/* Printers: the text of the value into work, its length through *n. */
using Printer = int32_t (*)(const TextArgs&, char*, int64_t*);

// An empty source prints as '0' without being read; any nonzero byte prints as '1'.
int32_t print_bit(const TextArgs& a, char* work, int64_t* n)
{
    work[0] = a.len != 0 && load<uint8_t>(a.src) != 0 ? '1' : '0';
    *n = 1;
    return ZPI_CNVT_OK;
}

// The error code of to_chars can be left unread because the longest 64-bit integer takes 20
// characters and work has 512. It writes no terminating NUL, so the length comes from the returned
// pointer. The source length is not consulted: src must hold sizeof(S) bytes.
template <typename S>
int32_t print_int(const TextArgs& a, char* work, int64_t* n)
{
    *n = std::to_chars(work, work + kWork, load<S>(a.src)).ptr - work;
    return ZPI_CNVT_OK;
}

// The formatter returns the length itself, so this printer and print_double do not go through
// measured() and always answer ZPI_CNVT_OK.
int32_t print_float(const TextArgs& a, char* work, int64_t* n)
{
    *n = zpi_float_to_char(a.zone->fnum2char_mode, work, kWork, a.zone->nls_chars[0],
                           load<float>(a.src));
    return ZPI_CNVT_OK;
}

int32_t print_double(const TextArgs& a, char* work, int64_t* n)
{
    *n = zpi_double_to_char(a.zone->fnum2char_mode, work, kWork, a.zone->nls_chars[0],
                            load<double>(a.src));
    return ZPI_CNVT_OK;
}

// For printers whose formatter leaves a NUL-terminated string. The work area starts uninitialised,
// so its length is taken only after success; a failure code passes through with *n unchanged.
int32_t measured(int32_t rc, const char* work, int64_t* n)
{
    if (rc == ZPI_CNVT_OK)
        *n = static_cast<int64_t>(std::strlen(work));
    return rc;
}

int32_t print_date(const TextArgs& a, char* work, int64_t* n)
{
    const zpi_c_date v = load<zpi_c_date>(a.src);
    return measured(zpi_cdate_to_char(&v, a.zone, work), work, n);
}

int32_t print_time(const TextArgs& a, char* work, int64_t* n)
{
    const zpi_c_time v = load<zpi_c_time>(a.src);
    return measured(zpi_ctime_to_char(&v, a.zone, work), work, n);
}

int32_t print_timestamp(const TextArgs& a, char* work, int64_t* n)
{
    const zpi_c_timestamp v = load<zpi_c_timestamp>(a.src);
    return measured(zpi_ctimestamp_to_char(&v, a.zone, work), work, n);
}

int32_t print_numeric(const TextArgs& a, char* work, int64_t* n)
{
    zpi_numeric v = load<zpi_numeric>(a.src);
    return measured(zpi_numeric_to_string(&v, work), work, n);
}

int32_t print_interval(const TextArgs& a, char* work, int64_t* n)
{
    const zpi_cinterval v = load<zpi_cinterval>(a.src);
    return measured(zpi_cinterval_to_char(&v, work), work, n);
}

// Printer and column are template arguments, which gives each pair a function of the same
// single-argument shape that BIND_TEXT calls. A printer's failure is returned before the
// destination is touched.
template <Printer P, TextCol C>
int32_t value_to(const TextArgs& a)
{
    char work[kWork];
    int64_t n = 0;
    const int32_t rc = P(a, work, &n);
    return rc != ZPI_CNVT_OK ? rc : place_in_column(a, C, work, n);
}

/* Binary into CHAR or VARCHAR: upper-case hexadecimal with bin_as_hex,
   else the bytes as server text cut to whole characters. Into CLOB always
   the bytes. */
template <TextCol C>
int32_t binary_to(const TextArgs& a)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(a.src);
    const int32_t server = a.zone->cnvt_info->server_code;
    // Tested before bin_as_hex, so the hexadecimal setting has no effect on a CLOB.
    if (C == TextCol::text)
        return clob_piece(a, static_cast<const char*>(a.src), a.len, server);
    if (a.zone->bin_as_hex != 1)
        return place_in_column(a, C, static_cast<const char*>(a.src),
                               whole_chars(static_cast<const char*>(a.src), a.len, server));
    // Each byte becomes two digits, so the column and the room are checked against twice the
    // source length: 3 bytes need 6 characters.
    return place(a, C, 2 * a.len, [bytes, &a](char* dst) {
        /* Through the work area, whose NUL must not land past the text. */
        char work[kWork];
        // (512 - 1) / 2 gives 255 bytes a round, whose 510 digits and one NUL fit the work area. A
        // 300-byte value takes two rounds, 255 bytes and then 45, the second landing at
        // destination offset 510.
        constexpr int64_t kChunk = (kWork - 1) / 2;
        for (int64_t at = 0; at < a.len; at += kChunk) {
            const int64_t k = std::min(kChunk, a.len - at);
            nbin_to_char_without_ox(bytes + at, static_cast<uint32_t>(k), work);
            std::memcpy(dst + 2 * at, work, static_cast<size_t>(2 * k));
        }
    });
}

}  // namespace

int32_t zpi_should_validate_chr_val(int64_t length, uint32_t declared)
{
    return length > limit_of(declared) ? 1 : 0;
}

int32_t zpi_str_excess_chr_is_space(const char* text, int64_t length, uint32_t declared)
{
    // Begins at the limit, so a length at or below it runs no round and answers 1. For declared 0
    // the first byte looked at is at index 32767.
    for (int64_t i = limit_of(declared); i < length; ++i) {
        if (text[i] != ' ')
            return 0;
    }
    return 1;
}

// Variadic because the target can be a template with a comma in its argument list, such as
// value_to<printer, TextCol::chr>; the preprocessor splits that in two, and __VA_ARGS__ joins it
// again.
#define BIND_TEXT(name, ...)                                                                     \
    int32_t name(const void* src, int64_t src_len, void* dst, uint64_t dst_size,                  \
                 const zpi_dtype_info* type, const zpi_zone_info* zone, uint64_t* written,        \
                 uint64_t* src_used, uint64_t* src_taken)                                         \
    {                                                                                             \
        return __VA_ARGS__(                                                                       \
            make_args(src, src_len, dst, dst_size, type, zone, written, src_used, src_taken));    \
    }

namespace {

template <TextCol C>
int32_t app_text_to(const TextArgs& a)
{
    // The UTF-16 test comes before any look at the bind mode, which that path does not use. CLOB
    // takes the VARCHAR rules there: it is held to the column limit and refused when the room
    // ends, not delivered in pieces.
    if (a.zone->local_code == PG_UTF16)
        return utf16_to_column(a, C == TextCol::chr ? TextCol::chr : TextCol::vchr);
    return C == TextCol::text ? text_to_clob(a) : text_to_column(a, C);
}

// Turns the column from a run-time argument into a template argument, so that BIND_TEXT can call
// it with the TextArgs alone.
template <TextCol C>
int32_t utf16_to(const TextArgs& a)
{
    return utf16_to_column(a, C);
}

}  // namespace

BIND_TEXT(zpi_utf16todchr, utf16_to<TextCol::chr>)
BIND_TEXT(zpi_utf16todvchr, utf16_to<TextCol::vchr>)
BIND_TEXT(zpi_cchr2dchr, app_text_to<TextCol::chr>)
BIND_TEXT(zpi_cchr2dvchr, app_text_to<TextCol::vchr>)
BIND_TEXT(zpi_cchr2dtext, app_text_to<TextCol::text>)
BIND_TEXT(zpi_cbin2dchr, binary_to<TextCol::chr>)
BIND_TEXT(zpi_cbin2dvchr, binary_to<TextCol::vchr>)
BIND_TEXT(zpi_cbin2dtext, binary_to<TextCol::text>)

#define BIND_VALUE_TEXT(to_chr, to_vchr, to_text, printer)                                       \
    BIND_TEXT(to_chr, value_to<printer, TextCol::chr>)                                           \
    BIND_TEXT(to_vchr, value_to<printer, TextCol::vchr>)                                         \
    BIND_TEXT(to_text, value_to<printer, TextCol::text>)

BIND_VALUE_TEXT(zpi_cbit2dchr, zpi_cbit2dvchr, zpi_cbit2dtext, print_bit)
BIND_VALUE_TEXT(zpi_cstint2dchr, zpi_cstint2dvchr, zpi_cstint2dtext, print_int<int8_t>)
BIND_VALUE_TEXT(zpi_cutint2dchr, zpi_cutint2dvchr, zpi_cutint2dtext, print_int<uint8_t>)
BIND_VALUE_TEXT(zpi_csshort2dchr, zpi_csshort2dvchr, zpi_csshort2dtext, print_int<int16_t>)
BIND_VALUE_TEXT(zpi_cushort2dchr, zpi_cushort2dvchr, zpi_cushott2dtext, print_int<uint16_t>)
BIND_VALUE_TEXT(zpi_cslong2dchr, zpi_cslong2dvchr, zpi_cslong2dtext, print_int<int32_t>)
BIND_VALUE_TEXT(zpi_culong2dchr, zpi_culong2dvchr, zpi_culong2dtext, print_int<uint32_t>)
BIND_VALUE_TEXT(zpi_csbint2dchr, zpi_csbint2dvchr, zpi_csbint2dtext, print_int<int64_t>)
BIND_VALUE_TEXT(zpi_cubint2dchr, zpi_cubint2dvchr, zpi_cubint2dtext, print_int<uint64_t>)
BIND_VALUE_TEXT(zpi_cfloat2dchr, zpi_cfloat2dvchr, zpi_cfloat2dtext, print_float)
BIND_VALUE_TEXT(zpi_cdoub2dchr, zpi_cdoub2dvchr, zpi_cdoub2dtext, print_double)
BIND_VALUE_TEXT(zpi_cdate2dchr, zpi_cdate2dvchr, zpi_cdate2dtext, print_date)
BIND_VALUE_TEXT(zpi_ctm2dchr, zpi_ctm2dvchr, zpi_ctm2dtext, print_time)
BIND_VALUE_TEXT(zpi_ctmsp2dchr, zpi_ctmsp2dvchr, zpi_ctmsp2dtext, print_timestamp)
BIND_VALUE_TEXT(zpi_cnum2dchr, zpi_cnum2dvchr, zpi_cnum2dtext, print_numeric)
BIND_VALUE_TEXT(zpi_cinterval2dchr, zpi_cinterval2dvchr, zpi_cinterval2dtext, print_interval)

#undef BIND_TEXT
#undef BIND_VALUE_TEXT
