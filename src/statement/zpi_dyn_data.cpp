/* Data at execution and the out-of-row road of long LOB parameter values.
   The state lives in one block with its 10 MiB buffer, so values up to
   that size are collected without reallocation; longer LOB values stream
   to the server in pieces cut at character boundaries, and the kept
   EXECUTE message goes on once every waiting parameter has its value. */
#include "statement/zpi_dyn_data.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_msg.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"
#include "base/text_util.h"
#include "convert/cnvt_frame.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"
#include "scalar/code_page.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_bulk_op.h"
#include "statement/zpi_col_enc.h"
#include "statement/zpi_exec.h"
#include "statement/zpi_exec_req.h"
#include "statement/zpi_pre_exec.h"
#include "statement/zpi_rowbuf.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

using ziz::stmt::add_rec;

constexpr int32_t kErrBufNotEnough = -70018;
constexpr int32_t kErrPutAlready = -70034;
constexpr int32_t kErrConcatNull = -70085;
constexpr int32_t kErrFeOverflow = -70111;
constexpr int32_t kErrLobTooLong = -70113;
// The fixed-length branch of zpi_put_data_inner passes this as the capacity for both conversion
// and sealing, so a single value uses only the start of the collecting buffer.
constexpr uint32_t kWorkArea = 32767;
/* From this protocol on, LOBs on the server are named by their heads. */
constexpr uint16_t kProtoLobHead = 10;
// The one type whose bytes zpi_put_lob_data2 may cut anywhere; for other types it moves the cut
// back to a character boundary.
constexpr int32_t kBlob = 12;
// The target type for which zpi_cnvt_lob_data reserves more room than the input takes.
constexpr int32_t kClob = 19;

uint16_t proto(const zpi_stmt* stmt) { return stmt->con->sess_info.svr_version; }

/* The code page of the application's text behind a record's zone. */
int32_t app_code(const zpi_zone_info* zone)
{
    // UTF-16 is told by the zone itself and wins over the conversion info; a zone without
    // conversion info counts as UTF-8.
    if (zone->local_code == PG_UTF16 || zone->cnvt_info == nullptr)
        return zone->local_code == PG_UTF16 ? PG_UTF16 : PG_UTF8;
    return zone->cnvt_info->client_code;
}

/* The statement whose execution waits: a bulk operation's work statement
   while one is in progress. */
zpi_stmt* working(zpi_stmt* stmt)
{
    // The dyn block, the kept message and the LOB flags are those of the statement returned here,
    // while the caller's handle is the one that receives the final result and records.
    return stmt->bulk.in_progress && stmt->bulk.work_stmt != nullptr ? stmt->bulk.work_stmt : stmt;
}

// The descriptor records of one parameter, taken from one descriptor pair; fe tells which pair.
// The pointers are borrowed from the statement, so a ParamRecs is good only while its descriptors
// stay as they are.
struct ParamRecs {
    zpi_ipd_rec* ipd = nullptr;
    zpi_ad_rec* apd = nullptr;
    const zpi_desc* app = nullptr;
    bool fe = false;
};

/* The records of the waiting parameter. */
bool param_recs(zpi_stmt* w, const zpi_dyn_info* d, ParamRecs* out)
{
    // The flag picks the pair: ipd2 and apd2 indexed by enc_rec, or ipd and the current apd
    // indexed by plain_rec. d->param counts over both pairs and therefore can't serve as the
    // index.
    out->fe = zpi_stmt_get_fe_flag(w, d->param) != 0;
    const zpi_desc* idesc = out->fe ? &w->ipd2 : &w->ipd;
    const zpi_desc* adesc = out->fe ? &w->apd2 : w->cur_apd;
    const uint16_t i = out->fe ? d->enc_rec : d->plain_rec;
    out->ipd = zpi_desc_ipd_rec(idesc, i);
    // The application may have bound fewer parameters than the statement has, so an index above
    // count gives no record, and the lookup fails as a whole.
    out->apd = i <= adesc->count ? zpi_desc_ad_rec(adesc, i) : nullptr;
    out->app = adesc;
    return out->ipd != nullptr && out->apd != nullptr;
}

void release_msg(zpi_stmt* w, zpi_dyn_info* d)
{
    if (d->msg != nullptr)
        zpi_release_con_msgbuf(w->con, d->msg);
    // Clearing the pointer makes a second call harmless and keeps the same buffer from being given
    // back to the connection twice.
    d->msg = nullptr;
}

/* A failure of the waiting execution: the server's temporary LOBs are
   dropped, the state reset and marked failed, the records of the work
   statement copied to the caller's. -1. */
int32_t fail_waiting(zpi_stmt* stmt, zpi_stmt* w)
{
    zpi_dyn_info* d = w->dyn;
    // This must come before the reset: the server that holds the LOBs is known only through the
    // kept message, which zpi_reset_dyn_info gives back.
    if (w->svr_lobs_pending && d != nullptr && d->msg != nullptr)
        zpi_clear_svr_blob(w, d->msg->svr_index, d->msg->svr);
    w->svr_lobs_pending = 0;
    w->sent_count = 0;
    if (d != nullptr) {
        zpi_reset_dyn_info(w);
        // Set after the reset, which zeroes the block. The mark makes later put and param calls
        // fail with a sequence error until zpi_dyn_stop starts a new wait.
        d->failed = 1;
    }
    // Records are collected on the working statement; the application can only ask its own handle,
    // so they are copied when the two differ.
    if (w != stmt)
        zpi_copy_diag_info(&w->diag, &stmt->diag);
    return ZSQL_ERROR;
}

int32_t fail_with(zpi_stmt* stmt, zpi_stmt* w, int32_t code, int32_t column, int64_t row)
{
    add_rec(w, code, column, row);
    return fail_waiting(stmt, w);
}

/* A temporary message bound to a server and session: the exchange's
   failure recorded on stmt, or 0. */
int32_t exchange_on_svr(zpi_stmt* stmt, msgbuf* buf, int32_t svr_index, zpi_con_svr* svr,
                        uint64_t login_gen)
{
    // A negative index stands for a message not yet bound to a server, and such a message goes to
    // index 0.
    buf->svr_index = svr_index < 0 ? 0 : svr_index;
    buf->svr = svr;
    buf->login_gen = login_gen;
    const int32_t rc = zpi_msg(stmt->con, buf);
    if (rc < 0) {
        // The code is recorded here and flattened to -1, so callers pass the failure on without
        // adding a second record.
        add_rec(stmt, rc, -1, -1);
        return -1;
    }
    return 0;
}

/* Bytes of the whole characters of code within len; the count of those
   characters in *chars. */
uint32_t whole_chars(const uint8_t* bytes, uint32_t len, int32_t code, uint32_t* chars)
{
    uint32_t n_chars = 0;
    uint32_t n_bytes = 0;
    zq_get_valid_chars(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(len), code,
                       &n_chars, &n_bytes);
    *chars = n_chars;
    return n_bytes;
}

/* Before the first LOB bytes of an execution leave: under the old
   protocol the rows already written run first (their pieces and the new
   ones would join on the server); else the plan is asked for once, which
   fixes the server the message goes to. 0, or -1 with records. */
int32_t before_lob(zpi_stmt* w, msgbuf* msg)
{
    // Rows are flushed only under the old protocol and only if some were written. With protocol 10
    // or later, or with sent_count 0, control goes on to the plan request instead.
    if (proto(w) < kProtoLobHead && w->sent_count > 0) {
        if (zpi_exec_for_put_data(w, msg) < 0)
            return -1;
    } else if (!w->lob_plan_sent) {
        if (zpi_generate_pln(w, msg) < 0)
            return -1;
    } else if (msg->svr_index < 0) {
        // The plan was asked for earlier, but this message is not bound to a server yet, so it
        // takes index 0.
        msg->svr_index = 0;
    }
    w->lob_plan_sent = 1;
    return 0;
}

/* Server-form bytes of a LOB parameter sent by the protocol's command,
   on the message's server. */
int32_t send_lob(zpi_stmt* w, msgbuf* msg, const uint8_t* bytes, uint64_t len, uint16_t param,
                 int32_t dtype, uint8_t* head)
{
    // On this road the head travels with the bytes and later stands for the value in the row;
    // svr_lobs_pending is not touched.
    if (proto(w) >= kProtoLobHead)
        return zpi_put_lob_data2(&msg->svr_index, &msg->svr, &msg->login_gen, w, bytes, len,
                                 param, dtype, head);
    const int32_t rc =
        zpi_put_lob_data(&msg->svr_index, &msg->svr, &msg->login_gen, w, bytes, len, param, dtype);
    // Without heads the server holds the bytes under the statement alone, so the flag reminds the
    // failure paths to send the clear command.
    if (rc == 0)
        w->svr_lobs_pending = 1;
    return rc;
}

/* The finished value of the waiting parameter into the row. 0, or the
   failure's code (recorded when it came from a conversion). */
int32_t append_value(zpi_stmt* w, zpi_dyn_info* d, const ParamRecs& p)
{
    // Room is made first because the branches below write straight at the current end of the row
    // buffer.
    if (const int32_t room = zpi_cnvt_rowbuf_make_room(w, d->msg); room != ZPI_RC_OK)
        return room;
    // A null needs neither type nor data, so it is settled before the type lookup.
    if (d->is_null)
        return zpi_fill_param_value(w, d->msg, p.ipd, p.apd, d->param, nullptr, ZPI_NULL_DATA,
                                    static_cast<uint64_t>(d->row));
    zpi_dtype_info dt{};
    int16_t ctype = 0;
    if (const int32_t rc = zpi_param_type_info(w, p.ipd, p.apd, &dt, &ctype); rc != ZPI_RC_OK)
        return rc;
    const bool lob = zpi_dtype_is_lob(static_cast<int32_t>(dt.type)) != 0;
    // zpi_put_data_inner has already converted, and where needed sealed, a fixed-length value. It
    // is copied as it stands behind a two-byte length: a data_len of 4 takes 6 bytes of the row.
    if (zpi_ctype_is_fix_len(ctype)) {
        uint32_t room = 0;
        uint8_t* at = zpi_get_cnvt_rowbuf(w->rowbuf, &room);
        msg_put_u16(at, static_cast<uint16_t>(d->data_len));
        std::memcpy(at + 2, d->data, d->data_len);
        zpi_add_cnvt_rowbuf(w->rowbuf, 2 + d->data_len);
        return 0;
    }
    // The bytes went ahead to the server, so the row gets only a reference: the head from protocol
    // 10 on, a null head before that.
    if (lob && d->on_svr) {
        zpi_put_lob_value(w, proto(w) >= kProtoLobHead ? d->lob_head : nullptr);
        return 0;
    }
    uint32_t len = d->data_len;
    // No further piece can complete a character cut at the end of the last one, so the value stops
    // at its last whole character.
    if (lob && ctype == ZSQL_C_NCHAR) {
        uint32_t chars = 0;
        len = whole_chars(d->data, len, app_code(&p.apd->zone), &chars);
    }
    return zpi_fill_param_value(w, d->msg, p.ipd, p.apd, d->param, d->data, len,
                                static_cast<uint64_t>(d->row));
}

/* Names the waiting parameter: its bound pointer of the row. 99. */
int32_t name_param(zpi_stmt* w, zpi_dyn_info* d, zpointer* value)
{
    ParamRecs p;
    void* data = nullptr;
    if (param_recs(w, d, &p)) {
        // The offset is read through the application's pointer at this moment, so the value in
        // force now decides the address, not the one at execution.
        const int64_t offset = p.app->bind_offset_ptr != nullptr ? *p.app->bind_offset_ptr : 0;
        zpi_get_nth_row_ad_data_ptr(p.apd, p.app->bind_type, 0,
                                    static_cast<uint64_t>(d->row + d->base_row), offset, &data,
                                    nullptr, nullptr, nullptr, nullptr);
    }
    if (value != nullptr)
        *value = data;
    // This clears the way for zpi_put_data and blocks a second zpi_param_data until a value was
    // put. The put sets await_query and data_put, after which both calls are allowed: more pieces,
    // or the end of the value.
    d->await_query = 0;
    return ZSQL_NEED_DATA;
}

/* The next streamed output parameter after an execution: 101 with its
   bound pointer, then 0 once all went. */
int32_t next_streamed(zpi_stmt* stmt, zpointer* value)
{
    if (!stmt->out_pending)
        return zpi_stmt_add_err(stmt, ZPI_E_FUNC_SEQUENCE);
    const uint16_t n = zpi_get_param_count(&stmt->ipd);
    // 0xFFFF means that none was handed out yet. With parameters 2 and 5 streamed out of 6,
    // successive calls search from 1, 3 and 6 and return 2, then 5, then success. The 32-bit
    // counter lets the loop end even at a count of 65535.
    const uint32_t first = stmt->out_last_param == 0xFFFF ? 1u : stmt->out_last_param + 1u;
    for (uint32_t p = first; p <= n; ++p) {
        const zpi_ipd_rec* ipd = zpi_desc_ipd_rec(&stmt->ipd, p);
        const zpi_ad_rec* apd = p <= stmt->cur_apd->count ? zpi_desc_ad_rec(stmt->cur_apd, p) : nullptr;
        // A parameter without a record or binding is passed over without an error.
        if (ipd == nullptr || apd == nullptr || !apd->bound)
            continue;
        if (ipd->bind_param_type != ZSQL_PARAM_INPUT_OUTPUT_STREAM &&
            ipd->bind_param_type != ZSQL_PARAM_OUTPUT_STREAM)
            continue;
        stmt->out_last_param = static_cast<uint16_t>(p);
        if (value != nullptr)
            *value = apd->data_ptr;
        return ZSQL_PARAM_DATA_AVAILABLE;
    }
    // The end of the round also clears out_pending, so one more call while out_streamed is still
    // set gets a sequence error.
    stmt->out_pending = 0;
    stmt->out_last_param = 0xFFFF;
    return ZSQL_SUCCESS;
}

/* The request of the working statement goes on after its parameter got
   its value: 99 when the next one waits, else the execution's result. */
int32_t continue_exec(zpi_stmt* stmt, zpi_stmt* w, zpointer* value)
{
    zpi_dyn_info* d = w->dyn;
    for (;;) {
        ParamRecs p;
        if (!param_recs(w, d, &p))
            return fail_with(stmt, w, ZPI_E_FUNC_SEQUENCE, -1, -1);
        // A negative code still lacks its record, which names the parameter and the row counted
        // from 1; a positive one is taken as recorded already.
        if (const int32_t rc = append_value(w, d, p); rc != 0) {
            if (rc < 0)
                add_rec(w, rc, d->param, d->row + 1);
            return fail_waiting(stmt, w);
        }
        // Only the index of the pair just used moves on, while the parameter number always does.
        // For a plain, a flagged and a plain parameter, the third is reached with param 3,
        // plain_rec 2 and enc_rec 2.
        const uint16_t plain = p.fe ? d->plain_rec : static_cast<uint16_t>(d->plain_rec + 1);
        const uint16_t enc = p.fe ? static_cast<uint16_t>(d->enc_rec + 1) : d->enc_rec;
        // The flags describe the value just appended; left set, they would be taken for the state
        // of the next waiting parameter. data_len and the head are reset by
        // zpi_create_stmt_dyn_info.
        d->on_svr = 0;
        d->data_put = 0;
        d->is_null = 0;
        const int32_t rc = zpi_req_exec_resume(w, d->msg, static_cast<uint64_t>(d->row),
                                               static_cast<uint16_t>(d->param + 1), plain, enc,
                                               d->byte_offset);
        // The row writer stopped at a further parameter, so its pointer is handed out in the same
        // call that finished the previous one.
        if (rc == ZSQL_NEED_DATA)
            return name_param(w, d, value);
        if (rc < 0)
            return fail_waiting(stmt, w);
        break;
    }
    msgbuf* msg = d->msg;
    const int32_t fin = zpi_req_exec_final(w, msg);
    int32_t rc = 0;
    if (fin < 0)
        return fail_waiting(stmt, w);
    // Only 0 leads to a send. A positive result skips the exchange and ends with success.
    if (fin == 0) {
        if (msg->svr_index < 0)
            msg->svr_index = 0;
        rc = zpi_exec_send_read(w, msg);
        if (rc < 0)
            return fail_waiting(stmt, w);
    }
    // The wait is over: the message goes back to the connection, and clearing active makes further
    // put and param calls sequence errors. The block itself stays for the next execution.
    w->sent_count = 0;
    release_msg(w, d);
    d->active = 0;
    return rc;
}

}  // namespace

extern "C" {

void zpi_mk_blob_head(uint8_t* head)
{
    // Bytes 0 to 8 and 13 to 20 get fixed values and the others stay 0. A value must start from a
    // fresh head, because the head is passed along with every piece and its reply, and would
    // otherwise carry over from the previous value.
    std::memset(head, 0, ZPI_LOB_HEAD_LEN);
    head[0] = 2;
    std::memset(head + 1, 0xFF, 8);
    std::memset(head + 13, 0xFF, 8);
}

// Only the length is reset; the old bytes stay and are overwritten, which spares clearing 10 MiB.
void zpi_reset_dyn_data_buf(zpi_dyn_info* dyn) { dyn->data_len = 0; }

void zpi_init_dyn_info(zpi_dyn_info* dyn)
{
    // The pointer must survive the memset, since it leads to the buffer behind the structure in
    // the same block. The memset covers the structure only, so the caller must have set data
    // before the first call.
    uint8_t* data = dyn->data;
    std::memset(dyn, 0, sizeof *dyn);
    dyn->data = data;
    dyn->await_query = 1;
    // Parameter and record numbers count from 1.
    dyn->param = 1;
    dyn->plain_rec = 1;
    dyn->enc_rec = 1;
    zpi_mk_blob_head(dyn->lob_head);
}

int32_t zpi_create_stmt_dyn_info(zpi_stmt* stmt)
{
    // An existing block is reused with just its length and head made fresh; the position and the
    // flags are left for zpi_dyn_stop to set.
    if (stmt->dyn != nullptr) {
        zpi_reset_dyn_data_buf(stmt->dyn);
        zpi_mk_blob_head(stmt->dyn->lob_head);
        return ZPI_RC_OK;
    }
    // One allocation holds the structure and the buffer, so one di_free releases both, and data
    // must not be freed by itself.
    auto* block = static_cast<uint8_t*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_dyn_info) + ZPI_DYN_DATA_AREA, __FILE__, __LINE__));
    if (block == nullptr) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return ZSQL_ERROR;
    }
    auto* dyn = reinterpret_cast<zpi_dyn_info*>(block);
    dyn->data = block + sizeof(zpi_dyn_info);
    zpi_init_dyn_info(dyn);
    stmt->dyn = dyn;
    return ZPI_RC_OK;
}

void zpi_reset_dyn_info(zpi_stmt* stmt)
{
    zpi_dyn_info* d = stmt->dyn;
    if (d == nullptr)
        return;
    // The message is given back before the block is initialized, which zeroes the pointer; the
    // other order would lose the buffer to the connection.
    release_msg(stmt, d);
    zpi_init_dyn_info(d);
}

void zpi_destroy_stmt_dyn_info(zpi_stmt* stmt)
{
    zpi_dyn_info* d = stmt->dyn;
    if (d == nullptr)
        return;
    release_msg(stmt, d);
    di_free(&zpi_mem_mgmt, d);
    stmt->dyn = nullptr;
}

int32_t zpi_dyn_stop(zpi_stmt* stmt, msgbuf* msg, uint16_t param, uint16_t plain_rec,
                     uint16_t enc_rec, int64_t row, int64_t byte_offset)
{
    // When no block can be had, the record is already made and msg has not been taken over, so it
    // stays with the caller.
    if (zpi_create_stmt_dyn_info(stmt) != ZPI_RC_OK)
        return ZPI_E_OUT_OF_MEMORY;
    zpi_dyn_info* d = stmt->dyn;
    d->active = 1;
    d->await_query = 1;
    d->data_put = 0;
    d->is_null = 0;
    d->on_svr = 0;
    d->failed = 0;
    d->param = param;
    d->plain_rec = plain_rec;
    d->enc_rec = enc_rec;
    // From here the block holds the EXECUTE message until release_msg gives it back, after the
    // final send, a reset or the destruction of the block.
    d->msg = msg;
    d->row = row;
    d->base_row = 0;
    d->byte_offset = byte_offset;
    return ZPI_RC_OK;
}

zreturn zpi_param_data_inner(zhstmt handle, zpointer* value)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t rc = zpi_stmt_call_begin(stmt, 0); rc != 0)
        return rc;
    // Streamed output parameters belong to an execution that has finished, so they are served
    // before any look at waiting input.
    if (stmt->out_streamed)
        return next_streamed(stmt, value);
    zpi_stmt* w = working(stmt);
    zpi_dyn_info* d = w->dyn;
    // Asking again before a value was put, or after a failure, is a sequence error. If an
    // execution was waiting, it is given up as well: its message is released and later calls are
    // refused.
    if (d == nullptr || !d->active || !d->await_query || d->failed) {
        if (d != nullptr && d->active) {
            release_msg(w, d);
            d->failed = 1;
        }
        return zpi_stmt_add_err(stmt, ZPI_E_FUNC_SEQUENCE);
    }
    // What is left in the buffer of a value already on the server is at most a character without
    // its end, which is dropped. The retry is ruled out because the bytes sent so far live on one
    // server.
    if (d->on_svr) {
        zpi_reset_dyn_data_buf(d);
        w->retry_allowed = 0;
    }
    // Without a put value this is the first call after the execution stopped, and it only names
    // the parameter; otherwise it closes the value and moves on.
    if (!d->data_put)
        return name_param(w, d, value);
    int32_t rc = continue_exec(stmt, w, value);
    if (rc == ZSQL_NEED_DATA || w == stmt)
        return rc < 0 ? rc : zpi_exec_result(stmt, rc);
    /* A bulk operation's row is done: the operation goes on with the
       next rows, which may stop again. */
    rc = zpi_resume_exec_bulk_op(stmt, rc);
    if (rc == ZSQL_NEED_DATA) {
        // The working statement is looked up again, since the resumed operation may now wait on
        // another one than before.
        zpi_stmt* next = working(stmt);
        return name_param(next, next->dyn, value);
    }
    // The bulk state goes only when no row waits any more; until then working() needs it to find
    // the statement.
    stmt_destory_bulk_op_info(&stmt->bulk);
    return rc;
}

zreturn zpi_put_data_inner(zhstmt handle, zpointer data, slength length)
{
    auto* stmt = static_cast<zpi_stmt*>(handle);
    if (const int32_t rc = zpi_stmt_call_begin(stmt, 0); rc != 0)
        return rc;
    zpi_stmt* w = working(stmt);
    zpi_dyn_info* d = w->dyn;
    // Refused without a waiting execution, after a failure, and before zpi_param_data has named
    // the parameter. Further pieces pass because data_put is then set.
    if (d == nullptr || !d->active || d->failed || (d->await_query && !d->data_put))
        return zpi_stmt_add_err(stmt, ZPI_E_FUNC_SEQUENCE);
    // A null pointer passes only with length 0 or ZSQL_NULL_DATA, and below ZSQL_NULL_DATA only
    // ZSQL_NTS is a length. A wrong argument ends the whole waiting execution, not just this call.
    if ((data == nullptr && length != ZSQL_NULL_DATA && length != 0) ||
        (length < ZSQL_NULL_DATA && length != ZSQL_NTS))
        return fail_with(stmt, w, ZPI_E_STR_BUF_LEN, -1, -1);
    // Null can't be joined with data in either order: a piece after a null fails here, and a null
    // after a piece fails in the next check.
    if (d->is_null)
        return fail_with(stmt, w, kErrConcatNull, -1, -1);
    if (length == ZSQL_NULL_DATA) {
        if (d->data_put)
            return fail_with(stmt, w, kErrConcatNull, -1, -1);
        d->data_put = 1;
        d->is_null = 1;
        d->await_query = 1;
        return ZSQL_SUCCESS;
    }
    ParamRecs p;
    if (!param_recs(w, d, &p))
        return fail_with(stmt, w, ZPI_E_FUNC_SEQUENCE, -1, -1);
    zpi_dtype_info dt{};
    int16_t ctype = 0;
    if (const int32_t rc = zpi_param_type_info(w, p.ipd, p.apd, &dt, &ctype); rc != ZPI_RC_OK)
        return fail_with(stmt, w, rc, d->param, d->row + 1);
    const bool fixed = zpi_ctype_is_fix_len(ctype) != 0;
    int64_t len = length;
    if (len == ZSQL_NTS && data != nullptr) {
        // For a fixed-length type there is no terminator to look for, so the size of the C type is
        // used; narrow text is measured in bytes.
        if (fixed)
            len = zpi_get_fix_ctype_len(ctype);
        else if (p.apd->zone.local_code == PG_UTF16)
            len = zq_mb_len(static_cast<const char*>(data), 1);
        else
            len = static_cast<int64_t>(std::strlen(static_cast<const char*>(data)));
    }
    // Only length 0 can come with a null pointer here. For variable-length types it counts as an
    // empty piece, so the value is empty but not null; a fixed-length type goes on below and
    // becomes null.
    if (data == nullptr && !fixed) {
        d->data_put = 1;
        d->await_query = 1;
        return ZSQL_SUCCESS;
    }
    if (len > static_cast<int64_t>(UINT32_MAX))
        return fail_with(stmt, w, kErrLobTooLong, d->param, d->row + 1);
    int32_t result = ZSQL_SUCCESS;
    const bool lob = zpi_dtype_is_lob(static_cast<int32_t>(dt.type)) != 0;
    const auto* piece = static_cast<const uint8_t*>(data);
    const zpi_rec_dtfmt own{p.apd->dt_fmt.fmt, p.apd->dt_fmt2.fmt};
    if (!fixed) {
        const auto n = static_cast<uint64_t>(len > 0 ? len : 0);
        if (n == 0) {
            /* nothing to add */
        } else if (!lob) {
            // Only LOBs can leave ahead of the row, so any other value must fit the buffer as a
            // whole, and one byte too many ends the execution.
            if (d->data_len + n > ZPI_DYN_DATA_MAX)
                return fail_with(stmt, w, ZPI_E_STR_TRUNCATED, d->param, d->row + 1);
            std::memcpy(d->data + d->data_len, piece, n);
            d->data_len += static_cast<uint32_t>(n);
        } else if (!d->on_svr && d->data_len + n <= ZPI_DYN_DATA_MAX) {
            std::memcpy(d->data + d->data_len, piece, n);
            d->data_len += static_cast<uint32_t>(n);
        } else {
            // Pieces are collected while they fit. With a 10 MiB limit, pieces of 6 and 3 MiB stay
            // in the buffer, a further 4 MiB sends all 13 together, and from then on each piece
            // goes to the server at once. The retry flag and before_lob are needed only at that
            // first departure.
            if (!d->on_svr) {
                w->retry_allowed = 0;
                if (before_lob(w, d->msg) < 0)
                    return fail_waiting(stmt, w);
            }
            if (dt.scale == 5)
                dt.scale = 0;
            // The zone carries the record's own formats only during the conversion. The release
            // follows before the result is tested, so that the failure path leaves nothing behind
            // either.
            zpi_set_dynamic_zone_info(&p.apd->zone, w->con, &own);
            const int32_t rc = zpi_put_lob_data_to_svr(w, d, ctype, &dt, &p.apd->zone, piece, n);
            zpi_release_dynamic_zone_info(&p.apd->zone, w->con);
            if (rc < 0)
                return fail_waiting(stmt, w);
            d->on_svr = 1;
        }
    } else {
        // A fixed-length value comes in one call; a second one can't be joined to what was already
        // converted.
        if (d->data_put)
            return fail_with(stmt, w, kErrPutAlready, d->param, d->row + 1);
        if (len < 1) {
            d->is_null = 1;
        } else {
            uint64_t written = 0;
            uint64_t used = 0;
            uint64_t taken = 0;
            zpi_set_dynamic_zone_info(&p.apd->zone, w->con, &own);
            // Conversion happens now and not at append time, so the application's memory needn't
            // stay valid after the call and errors are reported by the put itself.
            const int32_t rc = zpi_ctype2dtype(data, len, ctype, d->data, kWorkArea, &dt,
                                               &p.apd->zone, &written, &used, &taken);
            zpi_release_dynamic_zone_info(&p.apd->zone, w->con);
            if (rc < 0)
                return fail_with(stmt, w, rc, d->param, d->row + 1);
            if (rc == ZPI_CNVT_EMPTY) {
                d->is_null = 1;
            } else {
                // Any other non-negative code is a warning: it is recorded, the value is kept, and
                // the call returns success with info.
                if (rc != ZPI_CNVT_OK) {
                    add_rec(stmt, rc, d->param, d->row + 1);
                    result = ZSQL_SUCCESS_WITH_INFO;
                }
                if (p.fe) {
                    // Sealing works in place and updates written, so the length must be taken
                    // afterwards.
                    const int32_t sealed = zpi_fe_seal_param(w, p.ipd, d->data, &written, kWorkArea);
                    if (sealed != 0)
                        return fail_with(stmt, w, sealed, d->param, d->row + 1);
                    if (written >= 32768)
                        return fail_with(stmt, w, kErrFeOverflow, d->param, d->row + 1);
                }
                d->data_len = static_cast<uint32_t>(written);
            }
        }
    }
    d->await_query = 1;
    d->data_put = 1;
    return result;
}

int32_t zpi_put_lob_data(int32_t* svr_index, zpi_con_svr** svr, uint64_t* login_gen,
                         zpi_stmt* stmt, const uint8_t* bytes, uint64_t len, uint16_t param,
                         int32_t dtype)
{
    return zpi_put_lob_data2(svr_index, svr, login_gen, stmt, bytes, len, param, dtype, nullptr);
}

int32_t zpi_put_lob_data2(int32_t* svr_index, zpi_con_svr** svr, uint64_t* login_gen,
                          zpi_stmt* stmt, const uint8_t* bytes, uint64_t len, uint16_t param,
                          int32_t dtype, uint8_t* head)
{
    if (len > static_cast<uint64_t>(INT32_MAX)) {
        add_rec(stmt, ZPI_E_INVALID_DATA_LEN, -1, -1);
        return -1;
    }
    zpi_con* con = stmt->con;
    // The pieces use a message buffer of their own, because the kept EXECUTE message already holds
    // rows and must not be overwritten.
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    const uint64_t max = head != nullptr ? MSG_PUT_DATA2_PIECE : MSG_PUT_DATA_PIECE;
    // The command numbers parameters from 0: parameter 3 is sent as 2.
    const auto number = static_cast<int16_t>(param - 1);
    int32_t rc = 0;
    uint64_t off = 0;
    // An empty value sends nothing and returns 0.
    while (rc == 0 && off < len) {
        uint64_t n = len - off < max ? len - off : max;
        uint32_t chars = static_cast<uint32_t>(n);
        // The cut goes by the server's code page, as the bytes are already converted. If the limit
        // falls one byte into a 3-byte character, that byte is left over and the next piece starts
        // with the whole character. A BLOB has no characters, so its count equals its bytes.
        if (dtype != kBlob) {
            const uint32_t whole = whole_chars(bytes + off, static_cast<uint32_t>(n),
                                               con->cnvt_info.server_code, &chars);
            // Without a single whole character the offset would never advance, so the loop must
            // end with an error.
            if (whole == 0) {
                add_rec(stmt, ZPI_E_STR_NOT_INTEGRATED, param, -1);
                rc = -1;
                break;
            }
            n = whole;
        }
        rc = head != nullptr
                 ? zpi_req_put_data2(buf, stmt, bytes + off, static_cast<uint32_t>(n), chars,
                                     number, head)
                 : zpi_req_put_data(buf, stmt, bytes + off, static_cast<uint32_t>(n), chars,
                                    number);
        if (rc != 0) {
            add_rec(stmt, rc, -1, -1);
            rc = -1;
            break;
        }
        rc = exchange_on_svr(stmt, buf, *svr_index, *svr, *login_gen);
        // The reply gets the same head as the request, so the head carries on from piece to piece;
        // the older command has only a plain reply.
        if (rc == 0)
            rc = head != nullptr ? zpi_resp_put_data2(&stmt->diag, buf, &con->cnvt_info, head)
                                 : zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info);
        if (rc < 0) {
            rc = -1;
            break;
        }
        rc = 0;
        /* The rest, and the execution, reach the same session. */
        *svr_index = buf->svr_index;
        *svr = buf->svr;
        *login_gen = buf->login_gen;
        off += n;
    }
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

int32_t zpi_generate_pln(zpi_stmt* stmt, msgbuf* msg)
{
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    int32_t rc = zpi_req_pre_exec(buf, stmt);
    if (rc == 0)
        rc = exchange_on_svr(stmt, buf, 0, nullptr, 0);
    if (rc == 0 && zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info) < 0)
        rc = -1;
    if (rc == 0) {
        msg->svr_index = buf->svr_index;
        msg->svr = buf->svr;
        msg->login_gen = buf->login_gen;
    }
    zpi_release_con_msgbuf(con, buf);
    return rc < 0 ? -1 : 0;
}

int32_t zpi_clear_svr_blob(zpi_stmt* stmt, int32_t svr_index, zpi_con_svr* svr)
{
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    int32_t rc = zpi_req_clear_blob(buf, stmt);
    if (rc != 0) {
        add_rec(stmt, rc, -1, -1);
        rc = -1;
    }
    if (rc == 0)
        rc = exchange_on_svr(stmt, buf, svr_index, svr, 0);
    if (rc == 0 && zpi_resp_nsimple(&stmt->diag, buf, &con->cnvt_info) < 0)
        rc = -1;
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

int32_t zpi_cnvt_lob_data(const void* bytes, uint64_t size, int16_t ctype, uint8_t** out,
                          uint64_t* out_len, const zpi_dtype_info* dt, const zpi_zone_info* zone)
{
    *out = nullptr;
    *out_len = 0;
    // Empty input gives a null buffer and length 0 with success, so callers must go by the length.
    if (size == 0)
        return ZPI_RC_OK;
    // The output has the size of the input unless it may grow. For 100 bytes, binary into a CLOB
    // reserves 210 and text between differing code pages 400.
    uint64_t cap = size;
    if (ctype == ZSQL_C_BINARY && dt->type == kClob)
        cap = (size + 5) * 2;
    else if (ctype == ZSQL_C_NCHAR && dt->type == kClob &&
             (zone->cnvt_info == nullptr || app_code(zone) != zone->cnvt_info->server_code))
        cap = size * 4;
    auto* buf = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, cap, __FILE__, __LINE__));
    if (buf == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    // The length limit is lifted on a copy, leaving the caller's type description as it was.
    zpi_dtype_info whole = *dt;
    whole.length = 0;
    uint64_t written = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    const int32_t rc = zpi_ctype2dtype(bytes, static_cast<int64_t>(size), ctype, buf, cap, &whole,
                                       zone, &written, &used, &taken);
    // Only negative codes are failures, and then the buffer is freed here. On success it belongs
    // to the caller, who frees it with di_free.
    if (rc < 0) {
        di_free(&zpi_mem_mgmt, buf);
        return rc;
    }
    *out = buf;
    *out_len = written;
    return ZPI_RC_OK;
}

int32_t zpi_put_lob_data_to_svr(zpi_stmt* w, zpi_dyn_info* d, int16_t ctype, const zpi_dtype_info* dt,
                                const zpi_zone_info* zone, const uint8_t* piece, uint64_t len)
{
    const uint64_t total = d->data_len + len;
    uint8_t* joined = d->data;
    uint8_t* heap = nullptr;
    // The piece is joined behind the collected bytes in place if it fits; only a larger total
    // needs a heap buffer.
    if (total > ZPI_DYN_DATA_AREA) {
        heap = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, total, __FILE__, __LINE__));
        if (heap == nullptr) {
            add_rec(w, kErrBufNotEnough, d->param, d->row + 1);
            return -1;
        }
        std::memcpy(heap, d->data, d->data_len);
        joined = heap;
    }
    if (len > 0)
        std::memcpy(joined + d->data_len, piece, len);
    uint64_t whole = total;
    // Conversion needs whole characters. If the joined bytes end in two of the three bytes of a
    // UTF-8 character, those two stay out of this conversion; binary data has no such limit.
    if (ctype != ZSQL_C_BINARY) {
        uint32_t chars = 0;
        whole = whole_chars(joined, static_cast<uint32_t>(total), app_code(zone), &chars);
    }
    uint8_t* conv = nullptr;
    uint64_t conv_len = 0;
    int32_t rc = zpi_cnvt_lob_data(joined, whole, ctype, &conv, &conv_len, dt, zone);
    if (rc < 0) {
        add_rec(w, rc, d->param, d->row + 1);
        rc = -1;
    } else {
        // A piece holding only part of a character converts to nothing, and no command is sent for
        // it.
        rc = conv_len > 0
                 ? send_lob(w, d->msg, conv, conv_len, d->param, static_cast<int32_t>(dt->type),
                            d->lob_head)
                 : 0;
    }
    if (conv != nullptr)
        di_free(&zpi_mem_mgmt, conv);
    const uint64_t keep = total - whole;
    // The unfinished character moves to the front, where the next piece is appended to it: of 4
    // joined bytes with 2 whole, 2 are kept. The ranges may overlap when joined is the buffer
    // itself, hence memmove; with a heap buffer the copy must precede its release.
    if (keep > 0)
        std::memmove(d->data, joined + whole, keep);
    d->data_len = static_cast<uint32_t>(keep);
    if (heap != nullptr)
        di_free(&zpi_mem_mgmt, heap);
    return rc;
}

int32_t zpi_bind_lob_inrow_to_out(zpi_stmt* stmt, msgbuf* msg, int16_t ctype,
                                  const zpi_dtype_info* dt, const zpi_zone_info* zone,
                                  const void* bytes, uint64_t size, uint16_t param,
                                  uint8_t* out, uint32_t room, uint32_t* out_len)
{
    *out_len = 0;
    stmt->retry_allowed = 0;
    if (before_lob(stmt, msg) < 0)
        return ZPI_ROW_FAILED;
    uint8_t* conv = nullptr;
    uint64_t conv_len = 0;
    // A conversion failure returns its own code for the caller to record, while the other failures
    // return ZPI_ROW_FAILED because their records exist already.
    if (const int32_t rc = zpi_cnvt_lob_data(bytes, size, ctype, &conv, &conv_len, dt, zone); rc < 0)
        return rc;
    int32_t rc = 0;
    if (proto(stmt) >= kProtoLobHead) {
        uint8_t head[ZPI_LOB_HEAD_LEN];
        zpi_mk_blob_head(head);
        rc = zpi_put_lob_data2(&msg->svr_index, &msg->svr, &msg->login_gen, stmt, conv, conv_len,
                               param, static_cast<int32_t>(dt->type), head);
        // The first byte of the head, after the exchange, tells whether the long or the short form
        // goes into the row.
        const uint32_t n = head[0] == MSG_LOB_HEAD_LONG_KIND ? MSG_LOB_HEAD_LONG : MSG_LOB_HEAD_SHORT;
        if (rc == 0 && n <= room) {
            std::memcpy(out, head, n);
            *out_len = n;
        }
    } else {
        // The older command gives back no head, so nothing is written to out and out_len stays 0.
        rc = zpi_put_lob_data(&msg->svr_index, &msg->svr, &msg->login_gen, stmt, conv, conv_len,
                              param, static_cast<int32_t>(dt->type));
        if (rc == 0)
            stmt->svr_lobs_pending = 1;
    }
    di_free(&zpi_mem_mgmt, conv);
    // The flag may also come from an earlier LOB of the same execution; the clear command drops
    // what the server holds, and clearing the flag keeps it from being sent again.
    if (rc < 0 && stmt->svr_lobs_pending) {
        zpi_clear_svr_blob(stmt, msg->svr_index, msg->svr);
        stmt->svr_lobs_pending = 0;
    }
    return rc < 0 ? ZPI_ROW_FAILED : 0;
}

// The formats must match the values passed to the trace in order and type, which is why the
// wrappers cast the length to long long for %lld.
#define PARAM_DATA_ARGS ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("zpointer*", "%p")
#define PUT_DATA_ARGS ZPI_TRC_ARG("zhstmt", "%p") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slength", "%lld")

zreturn zpi_param_data(zhstmt stmt, zpointer* value)
{
    return ZPI_STMT_TRACED("zpi_param_data", PARAM_DATA_ARGS, zpi_param_data_inner(stmt, value),
                           stmt, static_cast<void*>(value));
}

zreturn zpi_put_data(zhstmt stmt, zpointer data, slength length)
{
    return ZPI_STMT_TRACED("zpi_put_data", PUT_DATA_ARGS, zpi_put_data_inner(stmt, data, length),
                           stmt, data, static_cast<long long>(length));
}

}  // extern "C"

#undef PARAM_DATA_ARGS
#undef PUT_DATA_ARGS
