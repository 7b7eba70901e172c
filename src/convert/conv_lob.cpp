/* Bound binary and hexadecimal text into BLOB values, and BFILE values in
   both directions: a BFILE travels as the text "dir:file" (from text) or
   "dir:file:" and its id in ten right-aligned characters (from a locator),
   and comes back as text without the id or into the application's
   locator. Object images bound for BLOB columns that hold objects go to
   the object layer's converter. */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/validate.h"
#include "client/zpi_handle.h"
#include "client/zpi_helpers.h"
#include "client/zpi_stmt.h"
#include "client/zpi_zone_info.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "convert/cnvt_rows.h"
#include "convert/conv_bind_bin.h"
#include "scalar/hex_text.h"

namespace {

using ziz_convert::bind_done;
using ziz_convert::load;

/* A BLOB of this scale holds object value images. */
constexpr uint32_t kObjectBlobScale = 5;
/* A BFILE column's text goes through this much room first. */
constexpr uint64_t kBfileTextRoom = 512;
/* ":" and the id in ten characters after the file name. */
constexpr uint64_t kBfileIdField = 11;
/* What the application's buffer of a locator holds: its pointer. */
constexpr int64_t kHandleSize = sizeof(void*);

/* The locator that an application buffer points to, or null when the
   buffer or the pointer is missing or points to no BFILE locator. */
zpi_bfile_locator* locator_in(const void* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    auto* loc = load<zpi_bfile_locator*>(buffer);
    if (loc == nullptr || !hhead_magic_valid(loc, ZPI_HANDLE_BFILE))
        return nullptr;
    return loc;
}

uint32_t without_trailing_blanks(const char* text, uint32_t len)
{
    while (len > 0 && text[len - 1] == ' ')
        --len;
    return len;
}

}  // namespace

#define BIND_LOB_ARGS                                                                            \
    const void *src, int64_t src_len, void *dst, uint64_t dst_size, const zpi_dtype_info *type,   \
        const zpi_zone_info *zone, uint64_t *written, uint64_t *src_used, uint64_t *src_taken

/* A piece that passes the room fills it and answers 70002, so that the
   caller sends the rest in the next piece. */
int32_t zpi_cbin2dblob(BIND_LOB_ARGS)
{
    if (type->scale == kObjectBlobScale)
        return zpi_cbin2dblob_cls != nullptr
                   ? zpi_cbin2dblob_cls(src, src_len, dst, dst_size, type, zone, written, src_used, src_taken)
                   : ZPI_CNVT_NO_PAIR;
    if (src_len < 0)
        return ZPI_CNVT_BAD_LENGTH;
    const uint64_t n = std::min(static_cast<uint64_t>(src_len), dst_size);
    if (n != 0)
        std::memcpy(dst, src, static_cast<size_t>(n));
    bind_done(written, src_used, src_taken, n, n);
    return n < static_cast<uint64_t>(src_len) ? ZPI_CNVT_PART : ZPI_CNVT_OK;
}

int32_t zpi_cchr2dblob(BIND_LOB_ARGS)
{
    (void)type;
    if (src_len < 0)
        return ZPI_CNVT_BAD_LENGTH;
    /* Text that could not fit the room is refused before any work area. */
    const uint64_t limit = dst_size > (UINT32_MAX - 2) / 2 ? UINT32_MAX - 1 : 2 * dst_size + 2;
    ziz_convert::HexText text;
    const int32_t rc = ziz_convert::app_hex_text(src, src_len, zone, limit, &text);
    if (rc == ZPI_CNVT_NO_MEMORY)
        return rc;
    if (rc != ZPI_CNVT_OK)
        return ZPI_CNVT_FAILURE;
    const uint32_t prefix =
        text.len >= 2 && text.text[0] == '0' && (text.text[1] == 'x' || text.text[1] == 'X') ? 2
                                                                                           : 0;
    const uint32_t digits = text.len - prefix;
    if (!ziz_convert::all_hex(text.text + prefix, digits))
        return ZPI_CNVT_FAILURE;
    const uint64_t count = (uint64_t{digits} + 1) / 2;
    if (count > dst_size)
        return ZPI_CNVT_FAILURE;
    uint32_t n = 0;
    if (digits != 0)
        nbin_from_char_ex2(text.text + prefix, digits, 0, static_cast<uint8_t*>(dst), 0, &n);
    return bind_done(written, src_used, src_taken, n, static_cast<uint64_t>(src_len));
}

int32_t zpi_cchr2dbfile(BIND_LOB_ARGS)
{
    if (src_len == ZPI_NTS)
        src_len = static_cast<int64_t>(std::strlen(static_cast<const char*>(src)));
    else if (src_len < 0)
        return ZPI_CNVT_BAD_LENGTH;
    char area[kBfileTextRoom];
    uint64_t n = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    if (zpi_cchr2dvchr(src, src_len, area, sizeof area, type, zone, &n, &used, &taken) !=
        ZPI_CNVT_OK)
        return ZPI_CNVT_BAD_STRING;
    uint32_t len = without_trailing_blanks(area, static_cast<uint32_t>(n));
    int32_t empty = 0;
    if (utl_is_valid_bfile_str(area, &len, &empty) != 1)
        return ZPI_CNVT_BAD_STRING;
    if (empty == 0 && len > dst_size)
        return ZPI_CNVT_STR_TRUNCATED;
    /* An empty part makes the caller send NULL: nothing is written. */
    if (empty == 0)
        std::memcpy(dst, area, len);
    *written = empty == 0 ? len : 0;
    *src_used = used;
    *src_taken = taken;
    return empty == 0 ? ZPI_CNVT_OK : ZPI_CNVT_EMPTY;
}

int32_t zpi_cbfile2dbfile(BIND_LOB_ARGS)
{
    (void)type;
    (void)zone;
    const zpi_bfile_locator* loc = locator_in(src);
    if (loc == nullptr)
        return ZPI_CNVT_BAD_BUFFER;
    const size_t dir = strnlen(loc->dir_name, sizeof loc->dir_name);
    const size_t file = strnlen(loc->file_name, sizeof loc->file_name);
    if (dir == 0 || file == 0)
        return ZPI_CNVT_EMPTY;
    const uint64_t out = dir + 1 + file + kBfileIdField;
    if (out > dst_size)
        return ZPI_CNVT_STR_TRUNCATED;
    char* text = static_cast<char*>(dst);
    std::memcpy(text, loc->dir_name, dir);
    text[dir] = ':';
    std::memcpy(text + dir + 1, loc->file_name, file);
    /* The id as the server reads it back: ten characters, so never signed. */
    char id[kBfileIdField + 1];
    std::snprintf(id, sizeof id, ":%10u", static_cast<uint32_t>(loc->bfile_id));
    std::memcpy(text + dir + 1 + file, id, kBfileIdField);
    return bind_done(written, src_used, src_taken, out,
                     static_cast<uint64_t>(std::max<int64_t>(src_len, 0)));
}

#define FETCH_ARGS                                                                               \
    const void *src, uint32_t src_len, const zpi_dtype_info *type, void *dst, int64_t dst_size,   \
        const zpi_zone_info *zone, int32_t *src_used, int64_t *written, int64_t *full_len

int32_t zpi_dbfile2cnchr(FETCH_ARGS)
{
    uint32_t len = src_len;
    if (len <= UINT16_MAX) {
        uint16_t cut = static_cast<uint16_t>(len);
        utl_trunc_bfile_id(static_cast<const char*>(src), &cut);
        len = cut;
    }
    const int32_t rc =
        zpi_dchr2cnchr(src, len, type, dst, dst_size, zone, src_used, written, full_len);
    if (rc < 0 || rc == ZPI_CNVT_TRUNC)
        return rc;
    return ZPI_CNVT_OK;
}

int32_t zpi_dbfile2cbfile(FETCH_ARGS)
{
    (void)type;
    if (dst_size < kHandleSize)
        return ZPI_CNVT_BAD_BUFFER;
    zpi_bfile_locator* loc = locator_in(dst);
    if (loc == nullptr)
        return ZPI_CNVT_BAD_BUFFER;
    loc->svr_idx = zone->owner_id;
    uint32_t id = 0;
    utl_get_bfile_info(static_cast<const char*>(src), src_len, loc->dir_name, loc->file_name, &id);
    loc->bfile_id = static_cast<int32_t>(id);
    *src_used = static_cast<int32_t>(src_len);
    *written = kHandleSize;
    *full_len = kHandleSize;
    return ZPI_CNVT_OK;
}

namespace {

using FetchOne = int32_t (*)(FETCH_ARGS);

/* Each present row through the single-value converter, into its element. */
int32_t bfile_rows(FetchOne one, const bdta_col* col, uint32_t first, uint32_t count,
                   const zpi_dtype_info* type, const zpi_zone_info* zone, int32_t* src_used,
                   uint64_t* written, const zpi_bind_buf* buf, zpi_row_err_info* err)
{
    auto* base = static_cast<uint8_t*>(buf->data);
    const int64_t size = static_cast<int64_t>(buf->elem_size);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t row = first + i;
        if (!ziz_convert::check_row(col, row, err, buf->ind, i))
            continue;
        const colstr e = ziz_convert::row_element<colstr>(col, row);
        int32_t used = 0;
        int64_t w = 0;
        int64_t full = 0;
        const int32_t code = one(e.data, e.len, type, base == nullptr ? nullptr : base + i * size,
                                 base == nullptr ? 0 : size, zone, &used, &w, &full);
        if (code != ZPI_CNVT_OK)
            zpi_set_err_info_code(err, code, i);
        if (code < 0)
            continue;
        ziz_convert::set_ind_oct_len(full, w, buf->ind, buf->oct_len, buf->len, i);
        if (src_used != nullptr)
            src_used[i] = used + static_cast<int32_t>(e.blanks);
        if (written != nullptr)
            written[i] = static_cast<uint64_t>(w);
    }
    return ZPI_CNVT_OK;
}

}  // namespace

#define FETCH_EX_ARGS                                                                            \
    const bdta_col *col, uint32_t first, uint32_t count, const zpi_dtype_info *type,              \
        const zpi_zone_info *zone, int32_t *src_used, uint64_t *written,                          \
        const zpi_bind_buf *buf, zpi_row_err_info *err

int32_t zpi_dbfile2cnchr_ex(FETCH_EX_ARGS)
{
    return bfile_rows(zpi_dbfile2cnchr, col, first, count, type, zone, src_used, written, buf, err);
}

int32_t zpi_dbfile2cbfile_ex(FETCH_EX_ARGS)
{
    return bfile_rows(zpi_dbfile2cbfile, col, first, count, type, zone, src_used, written, buf,
                      err);
}

#undef BIND_LOB_ARGS
#undef FETCH_ARGS
#undef FETCH_EX_ARGS
