/* BFILE locators. The names live in the locator in the server's code page:
   construct converts them on the way in, get name on the way out. A read
   asks the server for pieces of at most 31,616 bytes by the id that the
   server put into a fetched value, so only such a locator can be read. */
#include "client_ext/zpi_bfile.h"

#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "protocol/msg_fldr.h"
#include "protocol/msg_lob.h"
#include "protocol/msg_startup.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_ucode.h"

namespace {

constexpr int32_t kInvalidBuffer = -70001;
constexpr int32_t kHandleStatus = -70036;
constexpr int32_t kNotIntegrated = -70037;
constexpr int32_t kTruncated = 70004;
/* A name converted to the client's code page grows at most fourfold. */
constexpr uint32_t kOutNameRoom = 4 * ZPI_BFILE_NAME_SIZE;

int32_t add(zpi_bfile_locator* b, int32_t code)
{
    const zpi_cnvt_info& c = b->con->cnvt_info;
    zpi_diag_add_rec(&b->diag, code, -1, -1, nullptr, c.lang_id, c.client_code);
    return code < 0 ? ZSQL_ERROR : ZSQL_SUCCESS_WITH_INFO;
}

zpi_bfile_locator* opened(zhbfile h)
{
    auto* b = static_cast<zpi_bfile_locator*>(h);
    if (b == nullptr || !hhead_magic_valid(b, ZPI_HANDLE_BFILE))
        return nullptr;
    zpi_diag_clear(&b->diag);
    return b;
}

/* How names cross the application's border: the narrow calls take and
   give texts of the client's code page, the wide ones UTF-16. The rules
   of the locator (the refusal of a fetched one, the limits of 128 and 256
   bytes, which buffers are accepted, how lengths and cuts are told) are
   the same for both and kept once below. */
struct name_form {
    /* A given name into dst of cap bytes with its NUL, in the server's
       code page: false when it cannot be measured or does not fit. */
    bool (*in)(const zpi_con* con, const void* name, int64_t len, char* dst, uint32_t cap);
    /* The smallest buffer length a given buffer may have. */
    uzint4 min_buf;
    /* The application's length of a stored name: false when the name
       cannot be measured. */
    bool (*measure)(const zpi_con* con, const char* stored, uint32_t* len);
    /* A stored name into buf of size bytes: true when it was cut. */
    bool (*out)(const zpi_con* con, const char* stored, void* buf, uzint4 size);
    /* UTF-16: a name is given by a length other than 0, each cut name
       adds its own warning and a missing buffer is no cut. Narrow: a
       name is given by its first byte, one warning stands for both cuts
       and a missing buffer counts as a cut (the name did not reach the
       application). */
    bool wide;
};

/* One name of the client's code page into dst by the request mode. */
bool narrow_in(const zpi_con* con, const void* name, int64_t, char* dst, uint32_t cap)
{
    const char* text = static_cast<const char*>(name);
    uint32_t n = 0;
    return ziz::protocol::login_text(con, text, static_cast<uint32_t>(std::strlen(text)), dst, cap,
                                     &n) == 0;
}

/* A stored name in the client's code page: false when it does not convert. */
bool name_out(const zpi_con* con, const char* stored, char* dst, uint32_t* n)
{
    const uint32_t len = static_cast<uint32_t>(std::strlen(stored));
    const zpi_cnvt_info& c = con->cnvt_info;
    if (c.cnvt_from_svr < ZPI_CNVT_UTF8_TO_LOCAL || c.cnvt_from_svr > ZPI_CNVT_GB18030_TO_GBK) {
        std::memcpy(dst, stored, len);
        *n = len;
        return true;
    }
    return zpi_charset_convert(c.cnvt_from_svr, c.server_code, c.client_code, stored, len, dst,
                               kOutNameRoom, n) == ZPI_RC_OK;
}

bool narrow_measure(const zpi_con* con, const char* stored, uint32_t* len)
{
    char text[kOutNameRoom];
    return name_out(con, stored, text, len);
}

/* Cut at a byte, as the client's texts are elsewhere. */
bool narrow_out(const zpi_con* con, const char* stored, void* out, uzint4 buf_len)
{
    auto* buf = static_cast<uzbyte*>(out);
    if (buf_len == 0)
        return true;
    char text[kOutNameRoom];
    uint32_t n = 0;
    name_out(con, stored, text, &n);
    const uint32_t room = buf_len - 1;
    const uint32_t k = n < room ? n : room;
    std::memcpy(buf, text, k);
    buf[k] = 0;
    return k < n;
}

/* A UTF-16 name (its length in bytes, NTS measured) straight into the
   server's code page. */
bool wide_in(const zpi_con* con, const void* name, int64_t len, char* dst, uint32_t cap)
{
    const int32_t code = con->cnvt_info.server_code;
    const int64_t bytes = ziz::ucode::wide_len(name, len);
    const char* src = static_cast<const char*>(name);
    int64_t need = 0;
    if (zq_get_utf16_to_local_byte_num(src, bytes, code, &need) != ZQ_CVT_OK || need >= cap)
        return false;
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    if (bytes > 0 && zq_Utf16ToLocal(src, bytes, code, dst, cap, &chars, &used, &written) != ZQ_CVT_OK)
        return false;
    dst[written] = '\0';
    return true;
}

bool wide_measure(const zpi_con* con, const char* stored, uint32_t* len)
{
    int64_t full = 0;
    if (zq_get_local_to_utf16_byte_num(stored, static_cast<int64_t>(std::strlen(stored)),
                                       con->cnvt_info.server_code, &full) != ZQ_CVT_OK)
        return false;
    *len = static_cast<uint32_t>(full);
    return true;
}

/* Whole characters and a two-byte terminator; only a full buffer is a
   cut, and two bytes hold the terminator alone. */
bool wide_out(const zpi_con* con, const char* stored, void* buf, uzint4 size)
{
    return ziz::ucode::put_wide(stored, static_cast<int64_t>(std::strlen(stored)), con->cnvt_info.server_code,
                                buf, size, true)
        .cut;
}

constexpr name_form kNarrow = {narrow_in, 0, narrow_measure, narrow_out, false};
constexpr name_form kWide = {wide_in, 2, wide_measure, wide_out, true};

struct name_arg {
    const void* text;
    int64_t len; /* for the wide form */
};

bool given(const name_arg& n, const name_form& form)
{
    if (n.text == nullptr)
        return false;
    return form.wide ? n.len != 0 : static_cast<const uzbyte*>(n.text)[0] != 0;
}

zreturn construct(zhbfile handle, const name_form& form, name_arg dir, name_arg file)
{
    zpi_bfile_locator* b = opened(handle);
    if (b == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (b->bfile_id != 0)
        return add(b, kHandleStatus);
    b->dir_name[0] = '\0';
    b->file_name[0] = '\0';
    const bool ok = (!given(dir, form) || form.in(b->con, dir.text, dir.len, b->dir_name, sizeof b->dir_name)) &&
                    (!given(file, form) ||
                     form.in(b->con, file.text, file.len, b->file_name, sizeof b->file_name));
    if (!ok) {
        b->dir_name[0] = '\0';
        b->file_name[0] = '\0';
        return add(b, ZPI_E_INVALID_PARAM_VALUE);
    }
    b->bfile_id = 0;
    return ZSQL_SUCCESS;
}

struct name_buf {
    void* buf;
    uzint4 size;
    uzint4* len;
};

zreturn get_name(zhbfile handle, const name_form& form, name_buf dir, name_buf file)
{
    zpi_bfile_locator* b = opened(handle);
    if (b == nullptr)
        return ZSQL_INVALID_HANDLE;
    const name_buf* bufs[2] = {&dir, &file};
    for (const name_buf* n : bufs) {
        if ((n->buf == nullptr && n->size != 0) || (n->buf != nullptr && n->size < form.min_buf))
            return add(b, ZPI_E_INVALID_PARAM_VALUE);
    }
    const char* stored[2] = {b->dir_name, b->file_name};
    uint32_t full[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!form.measure(b->con, stored[i], &full[i]))
            return add(b, kNotIntegrated);
    }
    bool cut[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (bufs[i]->len != nullptr)
            *bufs[i]->len = full[i];
        if (bufs[i]->buf != nullptr || !form.wide)
            cut[i] = form.out(b->con, stored[i], bufs[i]->buf, bufs[i]->size);
    }
    if (!cut[0] && !cut[1])
        return ZSQL_SUCCESS;
    const int warnings = form.wide ? cut[0] + cut[1] : 1;
    for (int i = 0; i < warnings; ++i)
        add(b, kTruncated);
    return ZSQL_SUCCESS_WITH_INFO;
}

}  // namespace

extern "C" {

zreturn zpi_bfile_construct_inner(zhbfile handle, const uzbyte* dir_name, const uzbyte* file_name)
{
    return construct(handle, kNarrow, {dir_name, 0}, {file_name, 0});
}

zreturn zpi_bfile_get_name_inner(zhbfile handle, uzbyte* dir_buf, uzint4 dir_buf_len, uzint4* dir_len,
                                 uzbyte* file_buf, uzint4 file_buf_len, uzint4* file_len)
{
    return get_name(handle, kNarrow, {dir_buf, dir_buf_len, dir_len}, {file_buf, file_buf_len, file_len});
}

/* The names' UTF-16 forms go straight to and from the server's code page;
   these are not traced. */
zreturn zpi_bfile_constructW(zhbfile handle, uzint2* dir, uzint4 dir_len, uzint2* file, uzint4 file_len)
{
    /* Lengths are unsigned here: NTS arrives as its bit pattern. */
    const auto len = [](uzint4 l) { return l == static_cast<uzint4>(ZSQL_NTS) ? int64_t{ZSQL_NTS} : int64_t{l}; };
    return construct(handle, kWide, {dir, len(dir_len)}, {file, len(file_len)});
}

zreturn zpi_bfile_get_nameW(zhbfile handle, uzint2* dir, uzint4 dir_size, uzint4* dir_len, uzint2* file,
                            uzint4 file_size, uzint4* file_len)
{
    return get_name(handle, kWide, {dir, dir_size, dir_len}, {file, file_size, file_len});
}

zreturn zpi_bfile_read_inner(zhbfile handle, uzint8 start, szint2 ctype, slength amount, zpointer out,
                             slength buf_len, slength* amount_read)
{
    zpi_bfile_locator* b = opened(handle);
    if (b == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (start == 0)
        return add(b, ZPI_E_DESC_INDEX);
    if (out == nullptr || buf_len <= 0)
        return add(b, kInvalidBuffer);
    if (ctype != ZSQL_C_BINARY)
        return add(b, ZPI_E_INVALID_C_TYPE);
    if (b->bfile_id == 0)
        return add(b, kHandleStatus);
    if (amount <= 0 || amount > buf_len)
        amount = buf_len;
    zpi_con* con = b->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return add(b, ZPI_E_OUT_OF_MEMORY);
    auto* dst = static_cast<uint8_t*>(out);
    int64_t got = 0;
    uint8_t last = 0;
    zreturn rc = ZSQL_SUCCESS;
    while (got < amount) {
        int64_t want = amount - got;
        if (want > ZPI_BFILE_PIECE)
            want = ZPI_BFILE_PIECE;
        const int64_t offset = static_cast<int64_t>(start - 1) + got;
        if (zpi_req_read_bfile(b, buf, offset, static_cast<uint32_t>(want), 0) != 0) {
            rc = add(b, ZPI_E_OUT_OF_MEMORY);
            break;
        }
        buf->svr_index = b->svr_idx;
        const int32_t sent = zpi_msg(con, buf);
        if (sent < 0) {
            rc = add(b, sent);
            break;
        }
        int64_t n = 0;
        int64_t stored = 0;
        const int32_t r = zpi_resp_read_bfile(b, buf, dst + got, static_cast<uint32_t>(buf_len - got),
                                              &n, &stored, &last);
        if (r < 0) {
            rc = ZSQL_ERROR;
            break;
        }
        got += n;
        if (r == MSG_LOB_NO_DATA) {
            rc = ZSQL_NO_DATA;
            break;
        }
        if (last != 0)
            break;
    }
    zpi_release_con_msgbuf(con, buf);
    if (amount_read != nullptr)
        *amount_read = got;
    if (rc == ZSQL_SUCCESS && last == 0)
        rc = add(b, kTruncated);
    return rc;
}

zreturn zpi_bfile_construct(zhbfile bfile, uzbyte* dir_name, uzbyte* file_name)
{
    return ZPI_STMT_TRACED("zpi_bfile_construct",
                           ZPI_TRC_ARG("zhbfile", "%p") ZPI_TRC_ARG("uzbyte*", "%s")
                               ZPI_TRC_ARG("uzbyte*", "%s"),
                           zpi_bfile_construct_inner(bfile, dir_name, file_name), bfile,
                           dir_name != nullptr ? reinterpret_cast<const char*>(dir_name) : "NULL",
                           file_name != nullptr ? reinterpret_cast<const char*>(file_name) : "NULL");
}

zreturn zpi_bfile_get_name(zhbfile bfile, uzbyte* dir_buf, uzint4 dir_buf_len, uzint4* dir_len,
                           uzbyte* file_buf, uzint4 file_buf_len, uzint4* file_len)
{
    return ZPI_STMT_TRACED(
        "zpi_bfile_get_name",
        ZPI_TRC_ARG("zhbfile", "%p") ZPI_TRC_ARG("uzbyte*", "%p") ZPI_TRC_ARG("uzint4", "%u")
            ZPI_TRC_ARG("uzint4*", "%p") ZPI_TRC_ARG("uzbyte*", "%p") ZPI_TRC_ARG("uzint4", "%u")
                ZPI_TRC_ARG("uzint4*", "%p"),
        zpi_bfile_get_name_inner(bfile, dir_buf, dir_buf_len, dir_len, file_buf, file_buf_len, file_len),
        bfile, static_cast<void*>(dir_buf), dir_buf_len, static_cast<void*>(dir_len),
        static_cast<void*>(file_buf), file_buf_len, static_cast<void*>(file_len));
}

zreturn zpi_bfile_read(zhbfile bfile, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                       slength buf_len, slength* amount_read)
{
    return ZPI_STMT_TRACED(
        "zpi_bfile_read",
        ZPI_TRC_ARG("zhbfile", "%p") ZPI_TRC_ARG("uzint8", "%llu") ZPI_TRC_ARG("szint2", "%d")
            ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slength", "%lld")
                ZPI_TRC_ARG("slength*", "%p"),
        zpi_bfile_read_inner(bfile, start, ctype, amount, buf, buf_len, amount_read), bfile,
        static_cast<unsigned long long>(start), static_cast<int>(ctype), static_cast<long long>(amount), buf,
        static_cast<long long>(buf_len), static_cast<void*>(amount_read));
}

}  // extern "C"
