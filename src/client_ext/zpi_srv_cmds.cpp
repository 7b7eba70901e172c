/* XA, database links, log subscription and RIO: each call is one round
   trip whose request the protocol's writers frame and whose answer its
   readers check against the message and the caller's capacity. The XA
   call also keeps the connection's global-transaction flag. None of
   these calls writes an API trace record. */
#include "client_ext/zpi_srv_cmds.h"

#include "client_ext/ext_call.h"
#include "os/os_memory.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/simple_cmds.h"

using namespace ziz_ext;

namespace {

constexpr int32_t kAutocommitXa = -70091;
constexpr uintptr_t kSinglyAlign = 512;

/* A reader's code with the server's text: 70000 gives 0, anything else
   a record and -1. */
int32_t text_answer(zpi_con* con, int32_t rc, const char* text)
{
    if (rc == kRcOk)
        return ZSQL_SUCCESS;
    // An empty text is handed on as null, so record can tell a code that came without server text
    // from one that came with it. The text is read only here, after the reader passed as the
    // middle argument has run, so callers may fill it in the same call expression.
    return record(&con->diag, con, rc, text[0] != '\0' ? text : nullptr);
}

/* The subscription reads of 132 and 133. */
zreturn subscribe_read(zpi_stmt* stmt, uint16_t command, uint32_t capacity, uint16_t selector,
                       uzbyte* out, szint4* out_len, uzint8* positions, szint4* values, uzbyte* flag,
                       zqtime* first, zqtime* second)
{
    zpi_con* con = stmt->con;
    int32_t n = 0;
    // The reader fills these locals rather than the caller's arrays. That lets positions and
    // values be null, and leaves the caller's arrays untouched when the read fails.
    int64_t pos[4] = {};
    int32_t vals[3] = {};
    uint8_t f = 0;
    // The same capacity goes into the request and to the reader. The reader writes out, first and
    // second directly, so both callers must refuse null times, and a null buffer with a capacity,
    // before they come here. A negative reader code becomes ZSQL_ERROR, and anything else counts
    // as success.
    const int32_t rc = exchange(
        con, &stmt->diag, Svr::Current,
        [&](msgbuf* buf) { return zpi_req_subscribe_log_cmd(stmt, buf, command, capacity, selector); },
        [&](msgbuf* buf) {
            return zpi_resp_get_subscribe_log(&stmt->diag, buf, &con->cnvt_info, out, capacity, &n, pos,
                                              vals, &f, first, second) < 0
                       ? ZSQL_ERROR
                       : ZSQL_SUCCESS;
        });
    // Length and flag are stored whatever rc says. They are 0 if the exchange ended before the
    // reader ran, but after a failed read they hold what the reader left, so only the return code
    // tells whether they count.
    if (out_len != nullptr)
        *out_len = n;
    if (flag != nullptr)
        *flag = f;
    if (rc == ZSQL_SUCCESS) {
        for (int i = 0; positions != nullptr && i < 4; i++)
            positions[i] = static_cast<uint64_t>(pos[i]);
        for (int i = 0; values != nullptr && i < 3; i++)
            values[i] = vals[i];
    }
    return rc;
}

}  // namespace

extern "C" {

// Refusals are tested before any output is touched, so a bad handle, a closed session, a start
// under autocommit or a null argument leaves the caller's variables as they were. Past those tests
// the outputs are zeroed first and then filled from the answer.
zreturn zpi_xa(zhcon hcon, uzint4 verb, uzint4 flags, const zpi_xid* xid, szint4* xa_result,
               uzint4* count, zpi_xid** xids)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (con->logged_in == 0)
        return record(&con->diag, con, kNotOpened);
    // Only a start is refused under autocommit; the other verbs go to the server in either mode.
    if (verb == ZPI_XA_START && con->autocommit != 0)
        return record(&con->diag, con, kAutocommitXa);
    // Every verb needs an xid here, a recovery included. The test must stay ahead of the store
    // below, which writes through xa_result.
    if (xid == nullptr || xa_result == nullptr)
        return record(&con->diag, con, kInvalidArg);
    *xa_result = 0;
    if (count != nullptr)
        *count = 0;
    if (xids != nullptr)
        *xids = nullptr;
    int32_t got = 0;
    zpi_xid* ids = nullptr;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) {
            return zpi_req_xa(buf, static_cast<int32_t>(verb), static_cast<int32_t>(flags), xid);
        },
        [&](msgbuf* buf) {
            // Starts empty because text_answer looks at the first byte: a code without text must
            // reach record as null, not as leftover stack bytes.
            char text[ZPI_ERR_MSG_BUF];
            text[0] = '\0';
            return text_answer(con, zpi_resp_xa(buf, &con->cnvt_info, text, xa_result,
                                                static_cast<int32_t>(verb), &got, &ids),
                               text);
        });
    // This does not depend on rc: whenever the reader produced a block, it is either handed over
    // or freed, so a failure after the allocation does not leak it. With xids given but count null
    // the block is freed, and *xids keeps the null stored above.
    if (ids != nullptr) {
        /* Handed over only when the caller can take them. */
        if (xids != nullptr && count != nullptr) {
            *xids = ids;
            *count = static_cast<uzint4>(got);
        } else {
            os_free(ids);
        }
    }
    // The flag moves only while *xa_result is 0. A successful start sets it to 1, and any other
    // successful verb sets it to 0. A failed call clears it too, even one that failed before an
    // answer was read, since the result was zeroed above. A nonzero result leaves the flag alone
    // whether or not the call succeeded.
    if (rc == ZSQL_SUCCESS && *xa_result == 0)
        con->global_trx = verb == ZPI_XA_START ? 1 : 0;
    else if (rc != ZSQL_SUCCESS && *xa_result == 0)
        con->global_trx = 0;
    return rc;
}

// The value travels as a signed 16-bit number, so 65535 is sent as -1 with the same bits.
zreturn zpi_link_get_tv(zhcon hcon, const char* schema, const char* name, uzint2 value, uzbyte* buf_out,
                        uzint4 capacity, uzint4* out_len)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    uint32_t n = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) { return zpi_req_link_get_tv(con, buf, schema, name, static_cast<int16_t>(value)); },
        [&](msgbuf* buf) {
            char text[ZPI_ERR_MSG_BUF];
            return text_answer(con, zpi_resp_link_get_tv(buf, &con->cnvt_info, text, buf_out, capacity, &n),
                               text);
        });
    // A failed call reports length 0 even if the reader had already set n, so a caller never sees
    // a length for an answer that was refused.
    if (out_len != nullptr)
        *out_len = rc == ZSQL_SUCCESS ? n : 0;
    return rc;
}

// Works as zpi_link_get_tv does, with three names and two values. Of the two, only value2 is
// converted to signed; value1 is passed on unsigned.
zreturn zpi_link_get_proc(zhcon hcon, const char* name1, const char* name2, const char* name3,
                          uzint2 value1, uzint2 value2, uzbyte* buf_out, uzint4 capacity, uzint4* out_len)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    uint32_t n = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) {
            return zpi_req_link_get_proc(con, buf, name1, name2, name3, value1, static_cast<int16_t>(value2));
        },
        [&](msgbuf* buf) {
            char text[ZPI_ERR_MSG_BUF];
            return text_answer(con,
                               zpi_resp_link_get_proc(buf, &con->cnvt_info, text, buf_out, capacity, &n), text);
        });
    if (out_len != nullptr)
        *out_len = rc == ZSQL_SUCCESS ? n : 0;
    return rc;
}

zreturn zpi_set_subscribe_log(zhstmt hstmt, uzint4 value1, uzint2 value2, szint8 pos1, szint8 pos2,
                              szint8 pos3, szint8 pos4, uzint4 value3, uzint4 value4)
{
    zpi_stmt* stmt = stmt_of(hstmt);
    if (stmt == nullptr)
        return ZSQL_INVALID_HANDLE;
    zpi_con* con = stmt->con;
    // Errors land on the statement's diagnostics, unlike those of zpi_clear_subscribe_log. Only a
    // negative reader code is an error; a positive one is reported as 0.
    return exchange(
        con, &stmt->diag, Svr::Current,
        [&](msgbuf* buf) {
            return zpi_req_set_subscribe_log(stmt, buf, value1, value2, pos1, pos2, pos3, pos4, value3, value4);
        },
        [&](msgbuf* buf) { return zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info) < 0 ? ZSQL_ERROR : 0; });
}

zreturn zpi_clear_subscribe_log(zhstmt hstmt)
{
    auto* stmt = static_cast<zpi_stmt*>(hstmt);
    // The order matters: null is ruled out before the header is read, and the magic is checked
    // before valid is trusted as a statement field.
    if (stmt == nullptr || !hhead_magic_valid(stmt, ZSQL_HANDLE_STMT) || stmt->valid == 0)
        return ZSQL_INVALID_HANDLE;
    /* What this call reports belongs to the connection. */
    zpi_con* con = con_of(stmt->con);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    return exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) { return zpi_req_subscribe_log_cmd(stmt, buf, CMD_CLEAR_SUBSCRIBE, 0, 0); },
        [&](msgbuf* buf) { return zpi_resp_nsimple(&con->diag, buf, &con->cnvt_info) < 0 ? ZSQL_ERROR : 0; });
}

zreturn zpi_get_subscribe_log_orderly(zhstmt hstmt, uzbyte* buf, uzint4 capacity, szint4* out_len,
                                      uzint8* positions, szint4* values, uzbyte* flag, zqtime* first,
                                      zqtime* second)
{
    zpi_stmt* stmt = stmt_of(hstmt);
    if (stmt == nullptr)
        return ZSQL_INVALID_HANDLE;
    if ((buf == nullptr && capacity > 0) || first == nullptr || second == nullptr)
        return record(&stmt->diag, stmt->con, kInvalidArg);
    // This read takes no selector from the caller and sends 0xFFFF in its place.
    return subscribe_read(stmt, CMD_GET_SUBSCRIBE_ORDERLY, capacity, 0xFFFF, buf, out_len, positions, values,
                          flag, first, second);
}

// The alignment test runs first and records its refusal on the connection, while the argument test
// after it records on the statement. A buffer at 0x1200 (9 * 512) passes, and one at 0x1210 is
// refused with 16 bytes over. A null buffer counts as address 0 and passes, so the second test has
// to catch null with a capacity above 0.
zreturn zpi_get_subscribe_log_singlely(zhstmt hstmt, uzint2 selector, uzbyte* buf, uzint4 capacity,
                                       szint4* out_len, uzint8* positions, szint4* values, uzbyte* flag,
                                       zqtime* first, zqtime* second)
{
    zpi_stmt* stmt = stmt_of(hstmt);
    if (stmt == nullptr)
        return ZSQL_INVALID_HANDLE;
    /* The server writes the records with direct I/O into this buffer. */
    if (reinterpret_cast<uintptr_t>(buf) % kSinglyAlign != 0)
        return record(&stmt->con->diag, stmt->con, kInvalidArg);
    if ((buf == nullptr && capacity > 0) || first == nullptr || second == nullptr)
        return record(&stmt->diag, stmt->con, kInvalidArg);
    return subscribe_read(stmt, CMD_GET_SUBSCRIBE_SINGLELY, capacity, selector, buf, out_len, positions,
                          values, flag, first, second);
}

zreturn zpi_rio(zhcon hcon, uzint2 operation, const uzbyte* data, uzint4 length, uzbyte* buf_out,
                uzint4 capacity)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (con->logged_in == 0)
        return record(&con->diag, con, kNotOpened);
    if ((data == nullptr && length > 0) || (buf_out == nullptr && capacity > 0))
        return record(&con->diag, con, kInvalidArg);
    // For this kind buf_out is input as well as output: its capacity bytes go out with the
    // request, and the reader then gets the same buffer for the answer. The caller must therefore
    // fill it beforehand. For other kinds the request carries only data.
    const bool block = operation == MSG_RIO_BLOCK_KIND;
    return exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) {
            return zpi_req_rio(buf, operation, data, length, block ? buf_out : nullptr, block ? capacity : 0);
        },
        [&](msgbuf* buf) {
            uint32_t n = 0;
            /* The reader records its own failures on the connection. */
            return zpi_resp_rio(con, buf, &con->cnvt_info, buf_out, capacity, &n) == kRcOk ? ZSQL_SUCCESS
                                                                                         : ZSQL_ERROR;
        });
}

}  // extern "C"
