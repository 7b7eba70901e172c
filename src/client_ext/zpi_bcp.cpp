/* The fast loader's calls. Each frames its request through the protocol's
   writers (names converted to the server's code page, a name that does
   not convert whole refused before anything is sent), makes one round
   trip on the primary or on the server the connection's read-write rule
   picks, and hands the answer back mostly as bytes, never more than the
   caller said it has room for. The select and get-batch pair reads a
   table back as the packed blocks the server sent. */
#include "client_ext/zpi_bcp.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/msgbuf.h"
#include "client_ext/ext_call.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_err.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_fldr.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "protocol/simple_cmds.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_cursor_bdta.h"
#include "statement/zpi_stmt_state.h"

using namespace ziz_ext;

namespace {

// Turns each loader call into argument checks, a request writer and an answer reader, the last two
// mostly run by the shared exchange helper. The handle check comes first and clears old
// diagnostics, so records found after a call belong to that call. Answers are gathered in locals
// and given to the caller's optional outputs once the round trip is over. Select and get-batch
// work as a pair through the statement: the first marks its result form, and the second refuses to
// run without that mark and an open cursor.
constexpr int32_t kInvalidParam = -70023;
constexpr int32_t kFuncSequence = -70026;
constexpr int32_t kCursorStatus = -70027;
// Recorded for an answer shorter than a message header and for a returned image larger than the
// caller's.
constexpr int32_t kInvalidMsg = -70101;
/* The answer area of a direct insert; longer answers get their own. */
constexpr uint32_t kDirectArea = 32768;
/* Room behind a direct message that the transport may use. */
constexpr uint32_t kDirectSpare = 4;

/* Readers that record on the connection answer 0 or -1. */
int32_t recorded(int32_t rc) { return rc < 0 ? ZSQL_ERROR : ZSQL_SUCCESS; }

/* Readers that hand the server's text back. */
int32_t with_text(zpi_con* con, int32_t rc, const char* text)
{
    // Both 0 and 70000 mean success here. Another positive code falls through and becomes a
    // warning, so the calls that test for plain success then report a length of 0.
    if (rc == 0 || rc == kRcOk)
        return ZSQL_SUCCESS;
    // An empty server text is passed on as null, which makes the record take its text from the
    // message table.
    return record(&con->diag, con, rc, text[0] != '\0' ? text : nullptr);
}

// Output pointers are optional: a null one means the caller does not want that value.
template <typename T>
void put(T* out, T v)
{
    if (out != nullptr)
        *out = v;
}

// A null area is accepted only with capacity 0; a null area that claims room is refused before a
// request is built.
bool lacks_room(const uzbyte* buf, uzint4 capacity) { return buf == nullptr && capacity > 0; }

/* The connection of a call that copies an answer into out: 0 with *con,
   or the call's answer. */
zreturn opening(zhcon hcon, const uzbyte* out, uzint4 capacity, zpi_con** con)
{
    *con = con_of(hcon);
    if (*con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // The record answers -1 for this code, so callers can treat any nonzero result as their own
    // answer. The connection is already set at this point.
    return lacks_room(out, capacity) ? record(&(*con)->diag, *con, kInvalidArg) : 0;
}

/* A header-only request, answered plainly on the connection. */
int32_t plain(zpi_con* con, msgbuf* buf) { return recorded(zpi_resp_nsimple(&con->diag, buf, &con->cnvt_info)); }

// The reference to an array of exactly ten makes the compiler reject a wrong count. The casts keep
// the bits, so 0xFFFFFFFF goes out as -1, and the empty braces zero whatever is not assigned
// below.
zpi_fldr_settings settings(const uzint4 (&s)[10], uzint2 w1, uzint2 w2, uzbyte b1, uzbyte b2, uzbyte b3)
{
    zpi_fldr_settings set{};
    for (int i = 0; i < 10; i++)
        set.s[i] = static_cast<int32_t>(s[i]);
    set.w[0] = w1;
    set.w[1] = w2;
    set.b[0] = b1;
    set.b[1] = b2;
    set.b[2] = b3;
    return set;
}

/* The two settings requests that carry the caller's bytes unchanged. */
zreturn nset(zhcon hcon, int32_t (*writer)(msgbuf*, uint16_t, const uint8_t*, uint32_t), uzint2 value,
             const uzbyte* data, uzint4 length)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // Empty data may come with a null pointer; a null pointer with a length may not.
    if (data == nullptr && length > 0)
        return record(&con->diag, con, kInvalidArg);
    // The writer function is all that differs between the two public calls; both requests go to
    // the primary and are answered by a bare header.
    return exchange(
        con, &con->diag, Svr::Primary, [&](msgbuf* buf) { return writer(buf, value, data, length); },
        [&](msgbuf* buf) { return plain(con, buf); });
}

}  // namespace

extern "C" {

// The scalar outputs and the length are written only on success, so after a failure the caller's
// variables keep their old values. The answer bytes go straight into the caller's area.
zreturn zpi_fldr_get_table_info(zhcon hcon, uzbyte opt1, const char* schema, const char* table, uzbyte opt2,
                                szint2* a, szint2* b, szint2* c, uzbyte* out, uzint4 capacity, uzint4* out_len,
                                szint4* d, szint4* e, szint4* f, uzint2* g)
{
    zpi_con* con = nullptr;
    if (const zreturn bad = opening(hcon, out, capacity, &con); bad != 0)
        return bad;
    zpi_fldr_tab_info info{};
    uint32_t n = 0;
    // This parameter works both ways: its incoming value travels with the request, 0 standing in
    // for a null pointer, and the answer's value replaces it on success.
    const int16_t given = g != nullptr ? static_cast<int16_t>(*g) : 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) { return zpi_req_fldr_get_tab_info(con, buf, schema, table, opt1, opt2, given); },
        [&](msgbuf* buf) {
            return recorded(zpi_resp_fldr_get_tab_info(&con->diag, buf, &con->cnvt_info, &info, out, capacity, &n));
        });
    if (rc != ZSQL_SUCCESS)
        return rc;
    put(a, info.a);
    put(b, info.b);
    put(c, info.c);
    put(d, info.d);
    put(e, info.e);
    put(f, info.f);
    put(g, info.g);
    put(out_len, n);
    return rc;
}

zreturn zpi_fldr_get_index_info(zhcon hcon, const char* schema, const char* table, uzbyte opt1, uzbyte opt2,
                                uzint4 opt3, szint4* value, uzbyte* out, uzint4 capacity, uzint4* out_len)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // Cleared before the area is checked, so a refused call still leaves 0 here, while the length
    // output is not touched by that refusal.
    put(value, 0);
    if (lacks_room(out, capacity))
        return record(&con->diag, con, kInvalidArg);
    uint32_t n = 0;
    int32_t v = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) { return zpi_req_fldr_get_index_info(con, buf, schema, table, opt1, opt2, opt3); },
        [&](msgbuf* buf) {
            return recorded(zpi_resp_fldr_get_index_info(&con->diag, buf, &con->cnvt_info, &v, out, capacity, &n));
        });
    // Written after a failure too; it is then 0 unless the reader had already filled it in.
    put(value, v);
    put(out_len, rc == ZSQL_SUCCESS ? n : 0u);
    return rc;
}

zreturn zpi_fldr_get_col_info(zhcon hcon, const char* schema, const char* table, uzbyte* out, uzint4 capacity,
                              uzint4* out_len, szint2* count, szint4* value)
{
    zpi_con* con = nullptr;
    if (const zreturn bad = opening(hcon, out, capacity, &con); bad != 0)
        return bad;
    uint32_t n = 0;
    int16_t k = 0;
    int32_t v = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) { return zpi_req_fldr_get_col_info(con, buf, schema, table); },
        [&](msgbuf* buf) {
            return recorded(
                zpi_resp_fldr_get_col_info(&con->diag, buf, &con->cnvt_info, out, capacity, &n, &k, &v));
        });
    // Unlike the index call, nothing is written to these three outputs after a failure.
    if (rc == ZSQL_SUCCESS) {
        put(out_len, n);
        put(count, k);
        put(value, v);
    }
    return rc;
}

// Unpacks the caller's block into a leading value and two counted texts before the request is
// framed. No total size comes with the block, so the caller must pass one that is complete by its
// own counts.
zreturn zpi_fldr_col_fun_info(zhcon hcon, const uzbyte* block, uzbyte* out, uzint4 capacity, uzint4* out_len)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (block == nullptr || lacks_room(out, capacity))
        return record(&con->diag, con, kInvalidArg);
    // The layout is a 2-byte value, a 2-byte length, the first text, a 2-byte length and the
    // second text. With a first text of 5 bytes, the second length sits at offset 9 and the second
    // text starts at 11. The texts are passed with their lengths and need no terminator here.
    const uint16_t value = msg_get_u16(block);
    const uint16_t first_len = msg_get_u16(block + 2);
    const char* first = reinterpret_cast<const char*>(block + 4);
    const uint16_t second_len = msg_get_u16(block + 4 + first_len);
    const char* second = reinterpret_cast<const char*>(block + 6 + first_len);
    uint32_t n = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) {
            return zpi_req_fldr_col_fun_info(con, buf, value, first, first_len, second, second_len);
        },
        [&](msgbuf* buf) {
            // The server's message is needed only until it is recorded, so its buffer lives inside
            // the reader.
            char text[ZPI_ERR_MSG_BUF];
            return with_text(con, zpi_resp_fldr_col_fun_info(buf, &con->cnvt_info, text, out, capacity, &n), text);
        });
    put(out_len, rc == ZSQL_SUCCESS ? n : 0u);
    return rc;
}

zreturn zpi_fldr_get_mpp_info(zhcon hcon, uzbyte opt1, const char* schema, const char* table, uzbyte hdr2,
                              uzbyte hdr3, uzbyte* out, uzint4 capacity, uzint4* out_len)
{
    zpi_con* con = nullptr;
    if (const zreturn bad = opening(hcon, out, capacity, &con); bad != 0)
        return bad;
    uint32_t n = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) { return zpi_req_fldr_get_mpp_info(con, buf, schema, table, opt1, hdr2, hdr3); },
        [&](msgbuf* buf) {
            return recorded(zpi_resp_fldr_get_tab_mpp_info(&con->diag, buf, &con->cnvt_info, out, capacity, &n));
        });
    // The length is reported as 0 for anything but plain success, so a caller does not take stale
    // bytes in its area for an answer.
    put(out_len, rc == ZSQL_SUCCESS ? n : 0u);
    return rc;
}

zreturn zpi_fldr_set(zhcon hcon, const char* schema, const char* table, uzint4 s1, uzint4 s2, uzint4 s3,
                     uzint4 s4, uzint4 s5, uzint4 s6, uzint4 s7, uzint4 s8, uzint4 s9, uzint4 s10,
                     const char* third, uzint2 w1, uzint2 w2, uzbyte b1, uzbyte b2, uzbyte b3,
                     const uzbyte* list, uzint2 list_count, const uzbyte* items, const uzbyte* extra)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // The settings live on this stack frame and are passed by address. That holds because the
    // exchange runs the writer before it returns.
    const zpi_fldr_settings set = settings({s1, s2, s3, s4, s5, s6, s7, s8, s9, s10}, w1, w2, b1, b2, b3);
    return exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) {
            return zpi_req_fldr_set2(con, buf, schema, table, third, &set, list, list_count, items, extra);
        },
        [&](msgbuf* buf) { return recorded(zpi_resp_fldr_set2(&con->diag, buf, &con->cnvt_info)); });
}

zreturn zpi_fldr_set_huge_sub(zhcon hcon, const char* schema, const char* table, uzint4 s1, uzint4 s2,
                              uzint4 s3, uzint4 s4, uzint4 s5, uzint4 s6, uzint4 s7, uzint4 s8, uzint4 s9,
                              uzint4 s10, const char* ignored1, uzint2 w1, uzint2 w2, uzbyte ignored2)
{
    (void)ignored1;
    (void)ignored2;
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // This request has no byte settings from the caller, so they go as zeros; the ten numbers and
    // two words are packed as in the plain set call.
    const zpi_fldr_settings set = settings({s1, s2, s3, s4, s5, s6, s7, s8, s9, s10}, w1, w2, 0, 0, 0);
    return exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) { return zpi_req_fldr_set_huge_sub(con, buf, schema, table, &set); },
        [&](msgbuf* buf) { return plain(con, buf); });
}

// Sends one batch of rows, or ends the load: the same entry point serves both, told apart by the
// batch word and the length.
zreturn zpi_fldr_insert(zhcon hcon, uzint4 batch_word, const uzbyte* data, uzint4 length)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (data == nullptr && length > 0)
        return record(&con->diag, con, kInvalidArg);
    // Both conditions are needed: the commit word with data behind it is still sent as an insert,
    // and an empty batch with another word stays an insert too.
    const bool commit = length == 0 && batch_word == ZPI_FLDR_COMMIT_WORD;
    return exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) {
            return commit ? zpi_req_nsimple(buf, CMD_COMMIT, nullptr)
                          : zpi_req_fldr_insert(buf, batch_word, data, length);
        },
        [&](msgbuf* buf) { return plain(con, buf); });
}

// Sends a message the caller has framed itself, so it bypasses the pooled buffer and the exchange
// helper and has to manage its own memory. The length must equal the header size plus the body
// length in the header; that sum is taken in 64 bits so that a huge body length cannot wrap round
// and match.
zreturn zpi_fldr_insert_direct(zhcon hcon, uzbyte* message, uzint4 length)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    /* The message must hold its header and the body its header counts. */
    if (message == nullptr || length < MSG_HDR_SIZE ||
        static_cast<uint64_t>(msg_get_u32(message + MSG_HDR_BLEN)) + MSG_HDR_SIZE != length)
        return record(&con->diag, con, kInvalidArg);
    // The size is widened before the spare bytes are added, so a length near the 32-bit limit does
    // not wrap to a tiny allocation.
    auto* send = static_cast<uint8_t*>(
        di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(length) + kDirectSpare, __FILE__, __LINE__));
    auto* own = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, kDirectArea, __FILE__, __LINE__));
    if (send == nullptr || own == nullptr) {
        di_free(&zpi_mem_mgmt, send);
        di_free(&zpi_mem_mgmt, own);
        return record(&con->diag, con, kOutOfMemory);
    }
    /* The transport may write behind the message: it goes from a copy. */
    std::memcpy(send, message, length);
    // The transport gets the address of this pointer and may set it to a larger area, so the
    // original is kept in own for the comparison at the end.
    uint8_t* answer = own;
    uint32_t answer_len = kDirectArea;
    int32_t rc = zpi_msg_direct(con, send, length, &answer, &answer_len);
    if (rc < 0) {
        rc = record(&con->diag, con, rc);
    } else if (answer_len < MSG_HDR_SIZE) {
        rc = record(&con->diag, con, kInvalidMsg);
    } else if (msg_hdr_rcode(answer) < 0) {
        // The error reader works on a message buffer, so the raw answer is dressed up as one. The
        // view only borrows the answer's memory: it is freed by itself here, and the answer is
        // released further down.
        auto* view = static_cast<msgbuf*>(di_malloc(&zpi_mem_mgmt, sizeof(msgbuf), __FILE__, __LINE__));
        if (view == nullptr) {
            // Without memory for the view, the code from the header is still recorded, with the
            // message table's text.
            rc = record(&con->diag, con, msg_hdr_rcode(answer));
        } else {
            msgbuf_init(view, MSGBUF_ORIGIN_SPARE);
            view->recv = answer;
            view->recv_len = answer_len;
            zpi_resp_rcode(&con->diag, view, &con->cnvt_info);
            di_free(&zpi_mem_mgmt, view);
            rc = ZSQL_ERROR;
        }
    } else {
        rc = ZSQL_SUCCESS;
    }
    // A replaced answer area is a separate allocation. Without this test the usual case would free
    // the same block twice.
    if (answer != own)
        di_free(&zpi_mem_mgmt, answer);
    di_free(&zpi_mem_mgmt, own);
    di_free(&zpi_mem_mgmt, send);
    return rc;
}

// The value output is written whatever the result, the length is 0 unless the call succeeds, and
// the transaction mark is set on success alone.
zreturn zpi_fldr_clear(zhcon hcon, uzint4 option, szint4* value, uzbyte* out, uzint4 capacity, uzint4* out_len)
{
    zpi_con* con = nullptr;
    if (const zreturn bad = opening(hcon, out, capacity, &con); bad != 0)
        return bad;
    uint32_t n = 0;
    int32_t v = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) { return zpi_req_fldr_clear(buf, static_cast<int32_t>(option)); },
        [&](msgbuf* buf) {
            return recorded(zpi_resp_fldr_clear(&con->diag, buf, &con->cnvt_info, &v, out, capacity, &n));
        });
    put(value, v);
    put(out_len, rc == ZSQL_SUCCESS ? n : 0u);
    /* The load's rows are the session's transaction now: the next commit
       or rollback has to be sent. */
    if (rc == ZSQL_SUCCESS)
        con->trx_open = 1;
    return rc;
}

// Prepares the query for reading back as packed blocks. Failures go to the statement's
// diagnostics, not the connection's.
zreturn zpi_fldr_select(zhstmt hstmt, const char* sql, uzint2 value)
{
    zpi_stmt* stmt = stmt_of(hstmt);
    if (stmt == nullptr)
        return ZSQL_INVALID_HANDLE;
    zpi_con* con = stmt->con;
    // An open cursor has to be closed first; the statement is not reset under it.
    if (stmt->cursor_open != 0)
        return record(&stmt->diag, con, kCursorStatus);
    if (sql == nullptr)
        return record(&stmt->diag, con, kInvalidParam);
    stmt_reset_for_prepare(stmt);
    // The form and the batch size are set before the exchange because the writer builds the
    // request from the statement. The get-batch call later insists on form 1.
    stmt->result_form = 1;
    stmt->batch_rows = value;
    // The answer to this prepare request is read as that of an execution. A failure of that reader
    // is answered as -1 with no further record added here.
    return exchange(
        con, &stmt->diag, Svr::Primary, [&](msgbuf* buf) { return zpi_req_prepare(stmt, buf, sql, 1); },
        [&](msgbuf* buf) { return zpi_resp_exec(stmt, buf) < 0 ? ZSQL_ERROR : ZSQL_SUCCESS; });
}

// Hands out one packed block per call. A block stays in the cursor's buffer until it has been
// copied out, so a caller whose area was too small can come back with a larger one and get the
// same block without another fetch.
zreturn zpi_fldr_get_bdta(zhstmt hstmt, uzbyte** out, uzint4 capacity, uzint4* out_len)
{
    zpi_stmt* stmt = stmt_of(hstmt);
    if (stmt == nullptr)
        return ZSQL_INVALID_HANDLE;
    zpi_con* con = stmt->con;
    if (stmt->result_form != 1 || stmt->cursor == nullptr || stmt->cursor_open == 0)
        return record(&stmt->diag, con, kFuncSequence);
    if (out == nullptr || out_len == nullptr)
        return record(&stmt->diag, con, kInvalidArg);
    zpi_bdta_rs* rs = &stmt->cursor->bdta_rs;
    /* rows_received counts the rows handed out in this form. */
    if (rs->buf_len == 0) {
        // With 250 rows in blocks of 100, the count of rows handed out runs 0, 100, 200, 250, and
        // the next call ends here without a round trip. An unknown total skips this test and
        // relies on the fetch to report the end.
        if (rs->svr_total_rows != ZPI_CURSOR_UNKNOWN_TOTAL && rs->rows_received >= rs->svr_total_rows)
            return ZSQL_NO_DATA;
        // The rows already handed out double as the position of the next block, so this count must
        // move only when a block is delivered.
        const int32_t rc = zpi_fetch_bdta_data(stmt, rs->rows_received, INT64_MAX);
        // An empty block from a successful fetch is also the end; otherwise the caller would be
        // given zero bytes as if they were data.
        if (rc == ZSQL_NO_DATA || (rc >= 0 && rs->buf_len == 0))
            return ZSQL_NO_DATA;
        if (rc < 0)
            return ZSQL_ERROR;
    }
    // A null area is answered like a short one, so a caller can ask for the needed size first.
    // Nothing is consumed.
    if (capacity < rs->buf_len || *out == nullptr) {
        *out_len = rs->buf_len;
        return ZPI_FLDR_BUF_SHORT;
    }
    std::memcpy(*out, rs->buf, rs->buf_len);
    *out_len = rs->buf_len;
    // Advanced only after the copy, so a short area neither skips nor repeats rows.
    rs->rows_received += rs->latest_rows;
    // Length zero marks the block as delivered and makes the next call fetch.
    rs->buf_len = 0;
    return ZSQL_SUCCESS;
}

zreturn zpi_fldr_fresh_identity(zhcon hcon, const char* schema, const char* table, szint8 value)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // The 64-bit value is passed to the request signed and unchanged, and the answer is a bare
    // header.
    return exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) { return zpi_req_fldr_fresh_identity(con, buf, schema, table, value); },
        [&](msgbuf* buf) { return plain(con, buf); });
}

// Answers from what the connection already holds about its primary, without a round trip.
zreturn zpi_fldr_get_lob_flag(zhcon hcon, szint4* flag)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // Both tests matter: the flag is read through the primary pointer, which must exist, and is
    // offered only for a logged-in connection.
    if (con->logged_in == 0 || con->primary == nullptr)
        return record(&con->diag, con, kNotOpened);
    put(flag, static_cast<szint4>(con->primary->key.lob_row_ref));
    return ZSQL_SUCCESS;
}

zreturn zpi_get_table_fast_insert_info(zhstmt hstmt, szint4* flag, char* first, char* second, uzint2* count,
                                       szint2* values, uzint2 capacity)
{
    zpi_stmt* stmt = stmt_of(hstmt);
    if (stmt == nullptr)
        return ZSQL_INVALID_HANDLE;
    zpi_con* con = stmt->con;
    if (flag == nullptr || first == nullptr || second == nullptr || count == nullptr ||
        (values == nullptr && capacity > 0))
        return record(&stmt->diag, con, kInvalidArg);
    // Texts and count are cleared before the request, so a failed exchange leaves them empty
    // unless the reader had begun to fill them. The flag keeps its old value until the answer has
    // been read successfully.
    first[0] = '\0';
    second[0] = '\0';
    *count = 0;
    return exchange(
        con, &stmt->diag, Svr::Primary,
        [&](msgbuf* buf) { return zpi_req_nsimple(buf, CMD_CHECK_TAB_FAST_INS, stmt); },
        [&](msgbuf* buf) {
            // An error answer is left to the plain reader, which takes the statement's diagnostics
            // itself. The length is tested first because the code sits in the header.
            if (buf->recv_len >= MSG_HDR_SIZE && msg_hdr_rcode(buf->recv) < 0)
                return recorded(zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info));
            // The flag is narrowed for the caller: 1 stays 1 and any other value becomes 0.
            int32_t f = 0;
            const int32_t rc = zpi_resp_check_tab_fast_ins(buf, &f, first, second, count, values, capacity);
            if (rc < 0)
                return record(&stmt->diag, con, rc);
            *flag = f == 1 ? 1 : 0;
            return ZSQL_SUCCESS;
        });
}

// Sends a piece of data together with the caller's image, then replaces that image with the one
// the server returns. The image is both input and output, so the caller has to pass the updated
// one in its next call.
zreturn zpi_fldr_put_lob(zhcon hcon, const char* name1, const char* name2, uzint2 value, uzbyte* image,
                         uzbyte option, const uzbyte* data, uzint4 length)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (con->logged_in == 0)
        return record(&con->diag, con, kNotOpened);
    if (image == nullptr || (data == nullptr && length > 0))
        return record(&con->diag, con, kInvalidArg);
    // The image has two forms, told apart by one word: all bits set means the long form, anything
    // else the short one. The size noted here is the room the caller is known to have.
    const uint32_t sent_len =
        msg_get_u32(image + MSG_FLDR_IMAGE_LEN_AT) == UINT32_MAX ? MSG_FLDR_IMAGE_LONG : MSG_FLDR_IMAGE_SHORT;
    // Large enough for either form, so the answer can be read whole and measured before the
    // caller's image is touched.
    uint8_t fresh[MSG_FLDR_IMAGE_LONG] = {};
    // A missing name is sent with length 0.
    const uint32_t n1 = name1 != nullptr ? static_cast<uint32_t>(std::strlen(name1)) : 0;
    const uint32_t n2 = name2 != nullptr ? static_cast<uint32_t>(std::strlen(name2)) : 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Primary,
        [&](msgbuf* buf) {
            return zpi_req_fldr_lob_put(buf, name1, n1, name2, n2, value, image, option, data, length);
        },
        [&](msgbuf* buf) {
            if (zpi_resp_fldr_lob_put(&con->diag, buf, &con->cnvt_info, fresh) < 0)
                return ZSQL_ERROR;
            /* The new image goes over the caller's, which has room only
               for the form it held. */
            const uint32_t got = msg_get_u32(fresh + MSG_FLDR_IMAGE_LEN_AT) == UINT32_MAX ? MSG_FLDR_IMAGE_LONG
                                                                                           : MSG_FLDR_IMAGE_SHORT;
            // A long image sent and a short one returned is fine, and only the short size is
            // copied. A short one sent and a long one returned would overrun the caller's memory,
            // so it is refused and the old image stays as it was.
            if (got > sent_len)
                return record(&con->diag, con, kInvalidMsg);
            std::memcpy(image, fresh, got);
            return ZSQL_SUCCESS;
        });
    return rc;
}

zreturn zpi_fldr_interval(zhcon hcon, uzint4 opt1, uzint4 opt2, uzbyte opt3, const uzbyte* data, uzint4 length,
                          uzbyte* out, uzint4 capacity, uzint4* out_len)
{
    zpi_con* con = con_of(hcon);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // Input and output areas follow the same rule: each may be null only when its size is 0.
    if ((data == nullptr && length > 0) || lacks_room(out, capacity))
        return record(&con->diag, con, kInvalidArg);
    uint32_t n = 0;
    const int32_t rc = exchange(
        con, &con->diag, Svr::Current,
        [&](msgbuf* buf) { return zpi_req_interval(buf, opt1, opt2, opt3, data, length); },
        [&](msgbuf* buf) {
            char text[ZPI_ERR_MSG_BUF];
            // The reader fills the message buffer during the call, and the record is made from it
            // before the buffer goes out of scope.
            return with_text(con, zpi_resp_interval(buf, &con->cnvt_info, text, out, capacity, &n), text);
        });
    put(out_len, rc == ZSQL_SUCCESS ? n : 0u);
    return rc;
}

zreturn zpi_fldr_nset(zhcon hcon, uzint2 value, const uzbyte* data, uzint4 length)
{
    // The public call only picks the request writer; the checks and the exchange are shared with
    // its counterpart for the huge sub-table.
    return nset(hcon, zpi_req_fldr_nset, value, data, length);
}

zreturn zpi_fldr_nset_huge_sub(zhcon hcon, uzint2 value, const uzbyte* data, uzint4 length)
{
    return nset(hcon, zpi_req_fldr_nset_huge_sub, value, data, length);
}

zreturn zpi_fldr_stmt_set_inner(zhstmt hstmt, uzbyte flag)
{
    zpi_stmt* stmt = stmt_of(hstmt);
    if (stmt == nullptr)
        return ZSQL_INVALID_HANDLE;
    // A local mark on the statement: the byte is stored as given, and no request is sent.
    stmt->internal = flag;
    return ZSQL_SUCCESS;
}

}  // extern "C"
