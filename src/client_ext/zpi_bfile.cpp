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
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"

namespace {

constexpr int32_t kInvalidBuffer = -70001;
constexpr int32_t kInvalidParam = -70023;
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

/* One name into dst (cap bytes with its NUL) by the request mode: false
   when it does not convert whole or does not fit. */
bool name_in(const zpi_con* con, const uzbyte* name, char* dst, uint32_t cap)
{
    dst[0] = '\0';
    if (name == nullptr || name[0] == 0)
        return true;
    const char* text = reinterpret_cast<const char*>(name);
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

/* A name into the application's buffer: true when it was cut. */
bool hand_out(const char* text, uint32_t n, uzbyte* buf, uzint4 buf_len)
{
    if (buf == nullptr || buf_len == 0)
        return true;
    const uint32_t room = buf_len - 1;
    const uint32_t k = n < room ? n : room;
    std::memcpy(buf, text, k);
    buf[k] = 0;
    return k < n;
}

}  // namespace

extern "C" {

zreturn zpi_bfile_construct_inner(zhbfile handle, const uzbyte* dir_name, const uzbyte* file_name)
{
    zpi_bfile_locator* b = opened(handle);
    if (b == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (b->bfile_id != 0)
        return add(b, kHandleStatus);
    b->dir_name[0] = '\0';
    b->file_name[0] = '\0';
    if (!name_in(b->con, dir_name, b->dir_name, sizeof b->dir_name) ||
        !name_in(b->con, file_name, b->file_name, sizeof b->file_name)) {
        b->dir_name[0] = '\0';
        b->file_name[0] = '\0';
        return add(b, kInvalidParam);
    }
    b->bfile_id = 0;
    return ZSQL_SUCCESS;
}

zreturn zpi_bfile_get_name_inner(zhbfile handle, uzbyte* dir_buf, uzint4 dir_buf_len, uzint4* dir_len,
                                 uzbyte* file_buf, uzint4 file_buf_len, uzint4* file_len)
{
    zpi_bfile_locator* b = opened(handle);
    if (b == nullptr)
        return ZSQL_INVALID_HANDLE;
    if ((dir_buf == nullptr && dir_buf_len != 0) || (file_buf == nullptr && file_buf_len != 0))
        return add(b, kInvalidParam);
    char dir[kOutNameRoom];
    char file[kOutNameRoom];
    uint32_t dn = 0;
    uint32_t fn = 0;
    if (!name_out(b->con, b->dir_name, dir, &dn) || !name_out(b->con, b->file_name, file, &fn))
        return add(b, kNotIntegrated);
    if (dir_len != nullptr)
        *dir_len = dn;
    if (file_len != nullptr)
        *file_len = fn;
    const bool cut_dir = hand_out(dir, dn, dir_buf, dir_buf_len);
    const bool cut_file = hand_out(file, fn, file_buf, file_buf_len);
    if (cut_dir || cut_file)
        return add(b, kTruncated);
    return ZSQL_SUCCESS;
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
