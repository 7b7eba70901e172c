/* Editing the client copy that a LOB locator keeps of an in-row value, in
   the server's form and code page: reading from a position into an
   application buffer, writing from a position, and cutting the value.
   Positions are 1-based, in characters of the server's code page for a
   CLOB and in bytes for a BLOB. */
#include "statement/zpi_lob_buf.h"

#include <cstring>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_helpers.h"
#include "client/zpi_strings.h"
#include "client/zpi_type_maps.h"
#include "convert/cnvt_frame.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"

namespace {

using ziz::stmt::add;
using ziz::stmt::kTruncated;

// dtype_of copies sizeof(zpi_dtype_info) bytes out of type_desc, so a description larger than the
// field would make it read past the end.
static_assert(sizeof(zpi_dtype_info) <= sizeof(zpi_lob_locator::type_desc),
              "the locator keeps a whole server type description");

zpi_dtype_info dtype_of(const zpi_lob_locator* loc)
{
    zpi_dtype_info t{};
    std::memcpy(&t, loc->type_desc, sizeof t);
    return t;
}

int32_t server_cp(const zpi_lob_locator* loc) { return loc->con->cnvt_info.server_code; }

/* The code page that characters of a converted text are counted in. */
int32_t counted_cp(const zpi_lob_locator* loc, const zpi_zone_info* zone)
{
    // A local_code other than UTF-16 is counted in the connection's client code page.
    return zone->local_code == PG_UTF16 ? PG_UTF16 : loc->con->cnvt_info.client_code;
}

/* The byte offset of character pos of the value: 0, 100 past the end,
   or -1 for a cut character. */
int32_t char_offset(const zpi_lob_locator* loc, int64_t pos, int64_t* at)
{
    int32_t code = 0;
    return zpi_locate_pos(reinterpret_cast<const char*>(loc->info.data), loc->info.data_len, pos,
                          server_cp(loc), at, &code);
}

}  // namespace

extern "C" {

// The whole tail from pos is converted into buf first and then trimmed there, because char_limit
// counts characters of the converted text. Both results are zeroed up front, so a return of 100 or
// a conversion error reports nothing taken or written.
int32_t zpi_copy_chars_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, int64_t char_limit,
                                const zpi_zone_info* zone, void* buf, int64_t size,
                                int64_t* chars_taken, int64_t* written)
{
    zpi_lob_info& in = loc->info;
    *chars_taken = 0;
    *written = 0;
    int64_t at = 0;
    int32_t code = 0;
    const int32_t found = char_offset(loc, pos, &at);
    if (found == 100)
        return 100;
    if (found < 0)
        return add(loc, ZPI_EC_ILLEGAL_CHAR);
    const zpi_dtype_info t = dtype_of(loc);
    int32_t used = 0;
    int64_t out = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dtype2ctype(&t, in.data + at, static_cast<uint32_t>(in.data_len - at), ctype, buf,
                                       size, zone, 0, &used, &out, &full);
    if (rc < 0)
        return add(loc, rc);
    /* The converted text is cut to the characters wanted in place. */
    int64_t kept = 0;
    int64_t chars = 0;
    char* text = static_cast<char*>(buf);
    zpi_strcpy_n_chars(text, size, text, out, char_limit, counted_cp(loc, zone), zone->nul_term, &code, &kept,
                       &chars);
    *chars_taken = chars;
    *written = kept;
    // Running out of buffer matters only when fewer characters than asked for came out. With room
    // for 8 characters and 20 in the tail, a limit of 5 keeps 5 and returns 0, while a limit of 10
    // keeps 8 and records the truncation.
    const bool cut = rc == kTruncated && (char_limit <= 0 || chars < char_limit);
    return cut ? add(loc, kTruncated) : 0;
}

// The limit cuts the source before conversion, so a truncation means buf could not take the bytes
// asked for. bytes_taken counts source bytes consumed and written counts bytes put into buf; the
// two can differ.
int32_t zpi_copy_bytes_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, int64_t byte_limit,
                                const zpi_zone_info* zone, void* buf, int64_t size,
                                int64_t* bytes_taken, int64_t* written)
{
    zpi_lob_info& in = loc->info;
    *bytes_taken = 0;
    *written = 0;
    // An empty value answers 100 even for pos 1.
    if (pos < 1 || pos > in.data_len)
        return 100;
    int64_t avail = in.data_len - (pos - 1);
    if (byte_limit > 0 && byte_limit < avail)
        avail = byte_limit;
    const zpi_dtype_info t = dtype_of(loc);
    int32_t used = 0;
    int64_t out = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dtype2ctype(&t, in.data + pos - 1, static_cast<uint32_t>(avail), ctype, buf, size,
                                       zone, 0, &used, &out, &full);
    if (rc < 0)
        return add(loc, rc);
    *bytes_taken = used;
    *written = out;
    return rc == kTruncated ? add(loc, kTruncated) : 0;
}

int32_t zpi_set_chars_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, const zpi_zone_info* zone,
                               const void* data, int64_t length, int64_t* chars_written)
{
    zpi_lob_info& in = loc->info;
    *chars_written = 0;
    int64_t at = 0;
    int32_t code = 0;
    const int32_t found = char_offset(loc, pos, &at);
    if (found == 100)
        return add(loc, ZPI_E_DESC_INDEX);
    if (found < 0)
        return add(loc, ZPI_EC_ILLEGAL_CHAR);
    // The new text is converted aside, because its character count decides how much of the old
    // tail goes, and that tail must still be intact to be measured.
    uint8_t piece[ZPI_LOB_INROW_SIZE];
    const zpi_dtype_info t = dtype_of(loc);
    uint64_t out = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    const int32_t rc = zpi_ctype2dtype(data, length, ctype, piece, sizeof piece, &t, zone, &out, &used, &taken);
    if (rc < 0)
        return add(loc, rc);
    const int32_t cp = server_cp(loc);
    int64_t piece_chars = 0;
    int64_t piece_bytes = 0;
    zpi_cacl_chars(reinterpret_cast<const char*>(piece), static_cast<int64_t>(out), cp, &piece_chars,
                   &piece_bytes);
    int64_t tail_chars = 0;
    int64_t tail_bytes = 0;
    zpi_cacl_chars(reinterpret_cast<const char*>(in.data + at), in.data_len - at, cp, &tail_chars, &tail_bytes);
    /* The bytes of the tail that the new characters replace. */
    int64_t replaced = in.data_len - at;
    // With fewer new characters than old ones, the replaced part ends where character piece_chars
    // + 1 of the tail starts. Writing 2 one-byte characters over 5 two-byte ones finds character 3
    // at offset 4, so 4 bytes give way to 2 and the value shrinks by 2.
    if (piece_chars < tail_chars) {
        int64_t end = 0;
        zpi_locate_pos(reinterpret_cast<const char*>(in.data + at), in.data_len - at, piece_chars + 1, cp,
                       &end, &code);
        replaced = end;
    }
    const int64_t new_len = in.data_len - replaced + static_cast<int64_t>(out);
    // Tested before the value is touched, so a refused write leaves its bytes and length as they
    // were.
    if (new_len > ZPI_LOB_INROW_SIZE)
        return add(loc, ZPI_E_STR_BUF_LEN);
    // The rest of the tail moves before the piece goes in, or a piece longer than the bytes it
    // replaces would overwrite it. The ranges can overlap, and the count needs the old data_len.
    std::memmove(in.data + at + out, in.data + at + replaced, static_cast<size_t>(in.data_len - at - replaced));
    std::memcpy(in.data + at, piece, out);
    in.data_len = static_cast<int32_t>(new_len);
    in.length = new_len;
    *chars_written = piece_chars;
    // A warning is recorded after the value has changed, so a positive rc still means the
    // characters were written.
    return rc > ZPI_RC_OK ? add(loc, rc) : 0;
}

int32_t zpi_set_bytes_from_pos(zpi_lob_locator* loc, int64_t pos, int16_t ctype, const zpi_zone_info* zone,
                               const void* data, int64_t length, int64_t* bytes_written)
{
    zpi_lob_info& in = loc->info;
    *bytes_written = 0;
    // A pos of data_len + 1 appends.
    if (pos < 1 || pos > static_cast<int64_t>(in.data_len) + 1)
        return add(loc, ZPI_E_DESC_INDEX);
    const int64_t at = pos - 1;
    const zpi_dtype_info t = dtype_of(loc);
    uint64_t out = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    /* The copy never reaches past the locator's buffer. */
    const int32_t rc = zpi_ctype2dtype(data, length, ctype, in.data + at,
                                       static_cast<uint64_t>(ZPI_LOB_INROW_SIZE - at), &t, zone, &out, &used,
                                       &taken);
    if (rc < 0)
        return add(loc, rc);
    const int64_t end = at + static_cast<int64_t>(out);
    // With 10 bytes and pos 8, 6 new bytes end at 13 and become the new length; 2 new bytes end at
    // 9 and the length stays 10.
    if (end > in.data_len) {
        in.data_len = static_cast<int32_t>(end);
        in.length = end;
    }
    *bytes_written = static_cast<int64_t>(out);
    return rc > ZPI_RC_OK ? add(loc, rc) : 0;
}

int32_t zpi_trunc_lob_to_pos(zpi_lob_locator* loc, int64_t pos)
{
    zpi_lob_info& in = loc->info;
    int64_t keep = pos < in.data_len ? pos : in.data_len;
    // Type 12 is cut by bytes, other types by characters: the offset of character pos + 1 is the
    // size of the first pos characters. With two-byte characters and pos 3, character 4 starts at
    // 6, so 6 bytes stay. A pos past the end keeps the whole value.
    if (dtype_of(loc).type != 12) {
        int64_t at = 0;
        const int32_t found = char_offset(loc, pos + 1, &at);
        if (found < 0)
            return add(loc, ZPI_EC_ILLEGAL_CHAR);
        keep = found == 100 ? in.data_len : at;
    }
    if (keep < 0)
        keep = 0;
    in.data_len = static_cast<int32_t>(keep);
    in.length = keep;
    return 0;
}

}  // extern "C"

int16_t zpi_read_zone(zpi_zone_info* zone, zpi_con* con, int16_t ctype, int32_t wide)
{
    // Initialization comes first so that the overrides below it last.
    zpi_init_zone_info(zone, con);
    if (wide != 0)
        zone->local_code = PG_UTF16;
    if (ctype == ZSQL_C_WCHAR) {
        zone->local_code = PG_UTF16;
        return ZSQL_C_NCHAR;
    }
    // With wide set, the UTF-16 choice above still holds here and only the terminator is dropped.
    if (ctype == ZSQL_C_CHAR) {
        zone->nul_term = 0;
        return ZSQL_C_NCHAR;
    }
    return ctype;
}
