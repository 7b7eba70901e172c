/* Execute requests and their parameter rows. Rows are converted value by
   value into the statement's conversion row buffer behind a two-byte
   marker and move into the message in blocks of whole rows; a failed row
   is dropped from the buffer and, under IGN_BP_ERR, the batch goes on. */
#include "statement/zpi_exec_req.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_fenc.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "client/zpi_type_maps.h"
#include "convert/cnvt_frame.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_write.h"
#include "scalar/code_page.h"
#include "scalar/hex_text.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_c2p.h"
#include "statement/zpi_col_enc.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_dyn_data.h"
#include "statement/zpi_rowbuf.h"
#include "statement/zpi_stmt_diag.h"
#include "statement/zpi_stmt_state.h"

namespace {

using ziz::stmt::add_rec;
using ziz::stmt::kErrGeneral;

// Builds execute requests: a header, one description per parameter, then the rows of bound values.
// The request functions start the message and run the row loop, which converts row after row
// through zpi_fill_1row_param and lists the array rows that went in as sent_rows.
// zpi_req_exec_final then moves the last rows over and sets the length, so it comes after the rows
// and before sending. A message that grows too long is executed early and renewed for the rows
// left; a value to be supplied at execution stops the loop, and zpi_req_exec_resume takes it up
// again.
constexpr int32_t kErrDataBuffer = -70001;
constexpr int32_t kErrDbType = -70003;
constexpr int32_t kErrNoPair = -70008;
constexpr int32_t kErrRowidVersion = -70100;
constexpr int32_t kErrDefaultParam = -70078;
constexpr int16_t kDefaultParamLen = -5;
constexpr uint32_t kVarcharDefault = 8188;
// A length shares its signed two-byte marker with negative codes such as a locator's -5, so 32,767
// is the longest value a row can carry.
constexpr uint32_t kMaxValue = 0x7FFF;
// The usual header counts parameters in 16 bits, which ends at 65,535; from here on the command
// with a 32-bit count is needed.
constexpr uint32_t kC2pDirect2From = 65536;

uint32_t primary_version(const zpi_con* con)
{
    return con->primary != nullptr ? con->primary->key.svr_version_no : 0;
}

int64_t cursor_pos(const zpi_stmt* stmt)
{
    const zpi_stmt* ref = stmt->ref_cursor_stmt;
    if (ref == nullptr || ref->cursor == nullptr)
        return 0;
    return zpi_get_cursor_pos(ref->cursor);
}

/* The parameters in statement order: the second descriptor pair holds
   those of client-encrypted columns. */
struct ParamWalk {
    zpi_stmt* stmt;
    // Records already taken from each descriptor pair; next() must therefore run once per
    // parameter, in order. With parameter 2 encrypted among three, the walk gives plain record 1,
    // encrypted record 1, plain record 2.
    uint16_t plain = 0;
    uint16_t enc = 0;

    /* The records of parameter number n (from 1), in order. */
    void next(uint16_t n, zpi_ipd_rec** ipd, zpi_ad_rec** apd, const zpi_desc** app)
    {
        const bool fe = zpi_stmt_get_fe_flag(stmt, n) != 0;
        const zpi_desc* idesc = fe ? &stmt->ipd2 : &stmt->ipd;
        const zpi_desc* adesc = fe ? &stmt->apd2 : stmt->cur_apd;
        const uint16_t i = fe ? ++enc : ++plain;
        *ipd = zpi_desc_ipd_rec(idesc, i);
        *apd = i <= adesc->count ? zpi_desc_ad_rec(adesc, i) : nullptr;
        *app = adesc;
    }
};

bool app_bound(const zpi_ad_rec* apd) { return apd != nullptr && apd->bound; }

/* The server type of a parameter as its description sends it. */
int32_t param_dtype(const zpi_stmt* stmt, zpi_ipd_rec* rec, const zpi_ad_rec* apd,
                    zpi_dtype_info* out)
{
    *out = zpi_dtype_info{};
    if (rec->id.state != 0) {
        // An encrypted column's value travels as sealed bytes, so it is described as type 18 of
        // the greatest length and not by the column's own type.
        if (rec->is_fe) {
            out->type = 18;
            out->length = kMaxValue;
            return ZPI_RC_OK;
        }
        *out = rec->id.dtype;
        if (out->type <= 2 && (out->scale == 7 || out->scale == 8))
            out->length = rec->id.char_len;
        return ZPI_RC_OK;
    }
    // Without a description in the record the type is derived from the application's binding, then
    // adjusted to what the session's protocol accepts.
    if (app_bound(apd)) {
        const int32_t rc = zpi_set_dtype_info(out, apd, &rec->desc_type);
        if (rc != ZPI_RC_OK)
            return rc;
        const uint16_t proto = stmt->con->sess_info.svr_version;
        if (msg_proto_rewrites_float(proto) && out->type == 9 && out->scale == 129) {
            out->length = 0;
            out->scale = 0;
        }
        if (msg_proto_rewrites_rowid(proto) && out->type == 28) {
            out->type = 8;
            out->length = 8;
            out->scale = 0;
        }
        if (rec->id.param_type != 0) {
            /* The record frees the trees it holds; this one stays the
               application's descriptor's. */
            zpi_desc_id_free_tree(&rec->id);
            rec->id.dtype = *out;
            rec->id.dtype.obj_type = nullptr;
        }
        return ZPI_RC_OK;
    }
    // Neither described nor bound: the descriptor's own type is used, or type 2 of 8,188 bytes
    // when the descriptor came from the server.
    if (!rec->desc_from_server)
        return zpi_set_dtype_info(out, nullptr, &rec->desc_type);
    out->type = 2;
    out->length = kVarcharDefault;
    return ZPI_RC_OK;
}

int32_t row_fail(zpi_stmt* stmt, int32_t code, uint16_t param, uint64_t row)
{
    // Records count rows from 1 while the arrays count from 0, so array row 0 is reported as row
    // 1.
    add_rec(stmt, code, param, static_cast<int64_t>(row) + 1);
    return code;
}

/* The length of a NUL-terminated value, counted in the buffer's code. */
int64_t nts_len(const void* data, int32_t local_code)
{
    // A single zero byte ends the text only in byte-oriented codes. In UTF-16 the letter A already
    // holds a zero byte, so whole pairs are tested; "AB" gives 4, the length in bytes without the
    // terminator.
    if (local_code != PG_UTF16)
        return static_cast<int64_t>(std::strlen(static_cast<const char*>(data)));
    const auto* p = static_cast<const uint8_t*>(data);
    int64_t n = 0;
    while (p[n] != 0 || p[n + 1] != 0)
        n += 2;
    return n;
}

void put_marker(uint8_t* at, int16_t marker) { msg_put_u16(at, static_cast<uint16_t>(marker)); }

/* The APD array entries a row writes back. */
void set_row_status(zpi_stmt* stmt, uint64_t row, uint16_t status)
{
    if (stmt->ipd.array_status_ptr != nullptr)
        stmt->ipd.array_status_ptr[row] = status;
    // An ignored or failed row is not sent, so its affected-row count is settled as 0 here.
    if (status != ZPI_PARAM_ROW_OK && stmt->cur_apd->param_affect_rows_ptr != nullptr)
        stmt->cur_apd->param_affect_rows_ptr[row] = 0;
}

/* Starts the statement's list of sent rows for n rows. */
int32_t new_sent_rows(zpi_stmt* stmt, uint64_t n)
{
    if (stmt->sent_rows != nullptr)
        di_free(&zpi_mem_mgmt, stmt->sent_rows);
    stmt->sent_count = 0;
    // There is one entry per array row, which lets the list serve the whole batch even when early
    // executions set sent_count back to 0. An empty array still gets one entry, so null means
    // failure and nothing else.
    stmt->sent_rows = static_cast<uint64_t*>(
        di_malloc(&zpi_mem_mgmt, (n > 0 ? n : 1) * sizeof(uint64_t), __FILE__, __LINE__));
    return stmt->sent_rows != nullptr ? ZPI_RC_OK : ZPI_E_OUT_OF_MEMORY;
}

/* The header and descriptions of a fresh request: 0, or -1 with a
   record. */
int32_t start_request(zpi_stmt* stmt, msgbuf* msg, uint16_t cmd)
{
    if (new_sent_rows(stmt, stmt->cur_apd->array_size) != ZPI_RC_OK) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    if (zpi_alloc_cnvt_rowbuf(stmt) != ZPI_RC_OK) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    // Bytes left by an earlier request that was given up must not end up in front of this one's
    // rows.
    stmt->rowbuf->used = 0;
    stmt->rowbuf->row_start = 0;
    zpi_set_req_exec_head(msg, stmt);
    if (cmd != 0)
        msgbuf_set_ncmd(msg, cmd);
    return 0;
}

int32_t write_descs(zpi_stmt* stmt, msgbuf* msg)
{
    const int32_t rc = zpi_fill_param_info_if_necessary(msg, stmt);
    if (rc == ZPI_RC_OK)
        return 0;
    add_rec(stmt, rc, -1, -1);
    return -1;
}

/* The batch loop over the bound arrays from row first, whose values
   start at parameter first_param (records plain and enc). */
int32_t fill_param_rows(zpi_stmt* stmt, msgbuf* msg, int64_t row_offset, uint64_t first,
                        uint16_t first_param, uint16_t plain, uint16_t enc)
{
    const uint16_t n_params = zpi_get_all_param_count(stmt);
    // A statement without parameters has no rows to write, and zpi_req_exec_final lets it pass
    // with sent_count 0 because its parameter count is 0.
    if (n_params == 0)
        return 0;
    zpi_desc* apd = stmt->cur_apd;
    const uint64_t n = apd->array_size;
    uint64_t failed = 0;
    int32_t result = 0;
    // After a stop the loop starts in the middle of the batch. Failures of the earlier rows are
    // read back from the application's status array, if there is one, for the test of failed
    // against n.
    for (uint64_t r = 0; r < first && r < n; ++r) {
        const uint16_t* st = stmt->ipd.array_status_ptr;
        if (st != nullptr && st[r] == ZPI_PARAM_ROW_ERROR)
            ++failed;
    }
    for (uint64_t r = first; r < n; ++r) {
        // A resumed row has its first values in the row buffer already, so the application's
        // ignore mark is no longer looked at for it.
        const bool resumed = r == first && first_param > 1;
        if (stmt->ipd.rows_processed_ptr != nullptr)
            *stmt->ipd.rows_processed_ptr = r + 1;
        if (!resumed && apd->array_status_ptr != nullptr && apd->array_status_ptr[r] == 1) {
            set_row_status(stmt, r, ZPI_PARAM_ROW_IGNORED);
            continue;
        }
        int32_t code = 0;
        const int32_t rc = resumed ? zpi_fill_1row_param(stmt, msg, r, first_param, plain, enc,
                                                         row_offset, &code)
                                   : zpi_fill_1row_param(stmt, msg, r, 1, 1, 1, row_offset, &code);
        // Stopped, not failed: the partial row stays in the buffer, and zpi_dyn_stop has noted
        // where to go on.
        if (rc == ZPI_ROW_NEED_DATA)
            return rc;
        // A negative code concerns the request and not the row, and has its record already; the
        // batch ends even under IGN_BP_ERR.
        if (rc < 0)
            return -1;
        if (rc == ZPI_ROW_FAILED) {
            // LOB values of this row may have reached the server before the row failed. They are
            // cleared there, or they would be left for a row that never comes.
            if (stmt->svr_lobs_pending) {
                zpi_clear_svr_blob(stmt, msg->svr_index, msg->svr);
                stmt->svr_lobs_pending = 0;
            }
            zpi_reset_cnvt_buf_used_bytes(stmt->rowbuf);
            set_row_status(stmt, r, ZPI_PARAM_ROW_ERROR);
            ++failed;
            // Going on needs IGN_BP_ERR and at least one row that has not failed. With three rows
            // and a failure in array row 1, sent_rows becomes 0, 2 and the result is 1, which
            // zpi_exec_low turns into success with info.
            if (!stmt->ign_bp_err || failed == n)
                return -1;
            result = 1;
            continue;
        }
        set_row_status(stmt, r, ZPI_PARAM_ROW_OK);
        stmt->sent_rows[stmt->sent_count++] = r;
        /* Pieces of command 14 are joined per parameter on the server: a
           row that sent some runs before the next row sends its own. */
        const bool lobs = stmt->svr_lobs_pending != 0;
        stmt->svr_lobs_pending = 0;
        // The last row never causes an early execution, since the caller's final request carries
        // it. The length is looked at between rows, so the message is sent with whole rows in it.
        if (r + 1 < n && (lobs || zpi_msg_len_nearly_max(msg))) {
            const int32_t early = zpi_exec_for_put_data(stmt, msg);
            if (early < 0)
                return -1;
            // The first result other than 0 is kept, so a failed row's 1 is not overwritten by a
            // later answer.
            if (result == 0)
                result = early;
        }
    }
    return result;
}

/* The row buffer's free bytes, at least need of them: complete rows move
   into the message first, then the buffer grows. Null with *rc the
   failure. */
uint8_t* rowbuf_room(zpi_stmt* stmt, msgbuf* msg, uint32_t need, int32_t* rc)
{
    zpi_cnvt_rowbuf* buf = stmt->rowbuf;
    for (;;) {
        // The pointer is fetched anew on each pass because a flush or a growth can move the place
        // being written. A request of 345 bytes may first flush the complete rows and then grow
        // the buffer until 345 are free.
        uint32_t room = 0;
        uint8_t* at = zpi_get_cnvt_rowbuf(buf, &room);
        if (room >= need)
            return at;
        *rc = buf->row_start > 0 ? zpi_flush_rowbuf(stmt, msg) : zpi_inc_cnvt_rowbuf(buf);
        if (*rc != ZPI_RC_OK)
            return nullptr;
    }
}

int32_t locator_type(const zpi_lob_locator* loc)
{
    int32_t t = 0;
    std::memcpy(&t, loc->type_desc, sizeof t);
    return t;
}

/* The image of a filled locator behind marker -5: storage kind, LOB id,
   in-row length, head address, table and column ids, row id (the old
   8-byte form below protocol 9) and the closing word; its length, or
   -70100 for a row id the old form cannot hold. */
int32_t locator_image(const zpi_con* con, const zpi_lob_info& in, uint8_t* out)
{
    const uint8_t kind = in.storage == 1 || in.storage == 2 ? in.storage : 4;
    out[0] = kind;
    msg_put_u64(out + 1, static_cast<uint64_t>(in.lob_id));
    // A length is given for an in-row value alone: a 300-byte LOB of kind 1 carries 300 here, and
    // put_locator adds the 300 bytes after the image. Other kinds carry all ones.
    msg_put_u32(out + 9, kind == 1 ? static_cast<uint32_t>(in.data_len) : 0xFFFFFFFFu);
    msg_put_u16(out + 13, in.head_addr_file);
    msg_put_u16(out + 15, in.head_addr_page_hi);
    msg_put_u32(out + 17, in.head_addr_page);
    msg_put_u32(out + 21, static_cast<uint32_t>(in.table_id));
    msg_put_u16(out + 25, static_cast<uint16_t>(in.column_id));
    uint32_t at = 27;
    if (msg_proto_has_rowid_layout(con->sess_info.svr_version)) {
        std::memcpy(out + at, in.row_id, sizeof in.row_id);
        at += sizeof in.row_id;
    } else {
        const zpi_sess_info& s = con->sess_info;
        uint64_t word = 0;
        // The old form packs the row id into one 64-bit word by the session's bit widths, and an
        // id that does not fit fails the value.
        if (zqrd_bin_to_old_rowid(s.ep_bits, s.row_bits, static_cast<uint32_t>(s.max_hp_no), s.max_ep_no,
                                  in.row_id, &word) < 0)
            return kErrRowidVersion;
        msg_put_u64(out + at, word);
        at += 8;
    }
    msg_put_u64(out + at, kind == 4 ? UINT64_MAX : 0);
    // With the old row id the image takes 27 + 8 + 8 = 43 bytes. The caller's array must have room
    // for the longer form too.
    return static_cast<int32_t>(at + 8);
}

/* A LOB locator bound as a parameter: the server's own LOB goes by its
   image, an in-row value with its bytes; a locator without LOB and a NULL
   LOB by their markers. 0 or the value's failure code. */
int32_t put_locator(zpi_stmt* stmt, msgbuf* msg, const zpi_ipd_rec* ipd, const zpi_dtype_info& dt,
                    const void* data)
{
    const zpi_con* con = stmt->con;
    if (!zpi_dtype_is_lob(static_cast<int32_t>(dt.type)) || !msg_svr_ver_lob_param(primary_version(con)))
        return kErrNoPair;
    void* handle = nullptr;
    // The bound buffer holds a locator handle, not LOB bytes; it is copied out because the
    // application's address need not be aligned for a pointer.
    if (data != nullptr)
        std::memcpy(&handle, data, sizeof handle);
    auto* loc = static_cast<zpi_lob_locator*>(handle);
    // The handle's mark is checked before any other field is read, so a handle of another kind
    // ends as a data buffer error.
    if (loc == nullptr || !hhead_magic_valid(loc, ZSQL_HANDLE_LOB_LOCATOR))
        return kErrDataBuffer;
    int16_t marker = MSG_PARAM_LOCATOR;
    uint8_t image[MSG_LOCATOR_IMAGE];
    uint32_t n = 0;
    uint32_t inrow = 0;
    if (loc->filled != 1) {
        // A server that does not know the marker for a missing LOB gets length 0, which is an
        // empty value.
        marker = msg_svr_ver_empty_lob(primary_version(con)) ? MSG_PARAM_NO_LOB : 0;
    } else if (loc->info.is_null != 0) {
        marker = MSG_PARAM_NULL;
    } else {
        const int32_t type = locator_type(loc);
        // No conversion happens between LOB types: the locator's type has to equal the
        // parameter's, and also the descriptor's unless the server supplied that.
        if (type != static_cast<int32_t>(dt.type) ||
            (!ipd->desc_from_server && ipd->desc_type.concise_type != type))
            return kErrDbType;
        const int32_t len = locator_image(con, loc->info, image);
        if (len < 0)
            return len;
        n = static_cast<uint32_t>(len);
        inrow = image[0] == 1 ? static_cast<uint32_t>(loc->info.data_len) : 0;
    }
    int32_t rc = 0;
    // Marker, image and in-row bytes are asked for in one piece, for instance 2 + 43 + 300 = 345.
    // The image was built aside because making room can move the row.
    uint8_t* at = rowbuf_room(stmt, msg, 2 + n + inrow, &rc);
    if (at == nullptr)
        return rc;
    put_marker(at, marker);
    std::memcpy(at + 2, image, n);
    std::memcpy(at + 2 + n, loc->info.data, inrow);
    zpi_add_cnvt_rowbuf(stmt->rowbuf, 2 + n + inrow);
    return 0;
}

}  // namespace

extern "C" {

void zpi_set_req_exec_head(msgbuf* msg, zpi_stmt* stmt)
{
    const zpi_con* con = stmt->con;
    // The reset comes first, as it gives up what the message held; the fields below are written
    // into the fresh header. The row count is not known yet and is set by zpi_req_exec_final or
    // zpi_exec_for_put_data.
    msgbuf_reset(msg);
    msgbuf_set_stmt(msg, stmt);
    msgbuf_set_ncmd(msg, msg_svr_ver_execute2(primary_version(con)) ? CMD_EXECUTE2 : CMD_EXECUTE);
    uint8_t* hdr = msgbuf_req_hdr(msg);
    msg_put_u8(hdr + MSG_EXEC_AUTOCOMMIT, con->autocommit ? 1 : 0);
    msg_put_u16(hdr + MSG_EXEC_N_PARAMS, zpi_get_all_param_count(stmt));
    msg_put_u8(hdr + MSG_EXEC_FWD_ONLY, stmt->cursor_type == 0 ? 1 : 0);
    msg_put_u64(hdr + MSG_EXEC_CURSOR_POS, static_cast<uint64_t>(cursor_pos(stmt)));
    msg_put_u64(hdr + MSG_EXEC_MAX_ROWS, static_cast<uint64_t>(stmt->row_limit));
    msg_put_u8(hdr + MSG_EXEC_IGN_BP_ERR, stmt->ign_bp_err ? 1 : 0);
    msg_put_u32(hdr + MSG_EXEC_TIMEOUT, static_cast<uint32_t>(stmt->query_timeout));
    msg_put_u32(hdr + MSG_EXEC_BP_MAX_ERRS, static_cast<uint32_t>(stmt->bp_max_errs));
    msg_put_u8(hdr + MSG_EXEC_INTERNAL, stmt->internal);
}

void zpi_set_req_exec_dir2_head(msgbuf* msg, zpi_stmt* stmt)
{
    const zpi_con* con = stmt->con;
    msgbuf_reset(msg);
    msgbuf_set_stmt(msg, stmt);
    msgbuf_set_ncmd(msg, CMD_EXEC_DIRECT2);
    uint8_t* hdr = msgbuf_req_hdr(msg);
    // Three switches share one byte: autocommit with a forward-only cursor in a statement that is
    // not internal gives 1 + 2 = 3.
    const uint8_t flags = static_cast<uint8_t>((con->autocommit ? 1 : 0) |
                                               (stmt->cursor_type == 0 ? 2 : 0) |
                                               (stmt->internal ? 4 : 0));
    msg_put_u8(hdr + MSG_EXEC_D2_FLAGS, flags);
    msg_put_u32(hdr + MSG_EXEC_D2_N_PARAMS, zpi_get_all_param_count(stmt));
    // This form carries the single row of a rewritten text's literals, so the count is fixed here
    // and zpi_req_exec_final leaves it alone.
    msg_put_u32(hdr + MSG_EXEC_D2_N_ROWS, 1);
    msg_put_u64(hdr + MSG_EXEC_D2_CURSOR_POS, static_cast<uint64_t>(cursor_pos(stmt)));
    msg_put_u64(hdr + MSG_EXEC_D2_MAX_ROWS, static_cast<uint64_t>(stmt->row_limit));
    msg_put_u32(hdr + MSG_EXEC_D2_TIMEOUT, static_cast<uint32_t>(stmt->query_timeout));
    msg_put_u32(hdr + MSG_EXEC_D2_BP_MAX_ERRS, static_cast<uint32_t>(stmt->bp_max_errs));
}

int32_t zpi_fill_param_info_if_necessary(msgbuf* msg, zpi_stmt* stmt)
{
    const uint16_t n = zpi_get_all_param_count(stmt);
    ParamWalk walk{stmt};
    for (uint32_t i = 1; i <= n; ++i) {
        zpi_ipd_rec* rec = nullptr;
        zpi_ad_rec* apd = nullptr;
        const zpi_desc* app = nullptr;
        walk.next(i, &rec, &apd, &app);
        if (rec == nullptr)
            return kErrGeneral;
        zpi_bind_params_fix(rec);
        zpi_dtype_info dt{};
        const int32_t rc = param_dtype(stmt, rec, apd, &dt);
        if (rc != ZPI_RC_OK)
            return rc;
        /* An object type goes with its request form behind the type
           words, whose length word then counts the form's bytes. */
        const bool obj = zpi_dtype_is_obj_low(static_cast<int32_t>(dt.type)) && dt.obj_type != nullptr &&
                         zpi_type_pack != nullptr;
        const auto* node = reinterpret_cast<const zpi_type_desc*>(&dt);
        uint8_t d[MSG_PARAM_DESC_LEN];
        // Layout of the description: byte 0 the parameter type (values above 2 go as 0), then the
        // type at 1, the length at 5 and the scale at 9, four bytes each.
        d[0] = static_cast<uint8_t>(rec->id.param_type <= 2 ? rec->id.param_type : 0);
        msg_put_u32(d + 1, dt.type);
        msg_put_u32(d + 5, obj ? zpi_type_pack_len(node, stmt->con->sess_info.svr_version) : dt.length);
        msg_put_u32(d + 9, dt.scale);
        if (msgbuf_write(msg, d, sizeof d) != 0)
            return ZPI_E_OUT_OF_MEMORY;
        if (obj) {
            // The packing returns no result, so a failure to extend the message is found through
            // the message's status.
            zpi_type_pack(stmt->con, msg, node);
            if (msgbuf_status(msg) != 0)
                return ZPI_E_OUT_OF_MEMORY;
        }
    }
    return ZPI_RC_OK;
}

int32_t zpi_msg_len_nearly_max(msgbuf* msg) { return msg->total_len > MSG_EXEC_NEARLY_MAX ? 1 : 0; }

// Writes a LOB's place in the row: length 0 for no head, otherwise the mark and a head whose first
// byte decides between the long and the short form. Free space is not tested here, so the caller
// must have made room for the marker and the head.
void zpi_put_lob_value(zpi_stmt* stmt, const uint8_t* head)
{
    uint32_t room = 0;
    uint8_t* at = zpi_get_cnvt_rowbuf(stmt->rowbuf, &room);
    if (head == nullptr) {
        put_marker(at, 0);
        zpi_add_cnvt_rowbuf(stmt->rowbuf, 2);
        return;
    }
    const uint32_t n = head[0] == MSG_LOB_HEAD_LONG_KIND ? MSG_LOB_HEAD_LONG : MSG_LOB_HEAD_SHORT;
    msg_put_u16(at, ZPI_LOB_HEAD_MARK);
    std::memcpy(at + 2, head, n);
    zpi_add_cnvt_rowbuf(stmt->rowbuf, 2 + n);
}

// Gives the type a value is converted to, which for an encrypted column differs from the type in
// the request's description. The apd record must not be null, so zpi_fill_1row_param_low tests the
// binding before it calls this.
int32_t zpi_param_type_info(zpi_stmt* stmt, zpi_ipd_rec* ipd, const zpi_ad_rec* apd,
                            zpi_dtype_info* dt, int16_t* ctype)
{
    if (const int32_t rc = param_dtype(stmt, ipd, apd, dt); rc != ZPI_RC_OK)
        return rc;
    if (ipd->is_fe) {
        /* Converted to the column's own type, then sealed. */
        *dt = ipd->id.dtype;
        if (dt->type <= 2 && (dt->scale == 7 || dt->scale == 8))
            dt->length = ipd->id.char_len;
    }
    *ctype = apd->desc_type.concise_type;
    // The default C type stands for whichever C type fits the server type, so it is resolved after
    // dt is final.
    if (*ctype == ZSQL_C_DEFAULT)
        *ctype = static_cast<int16_t>(
            zpi_dtype_ctype_mapping(static_cast<int32_t>(dt->type), static_cast<int32_t>(dt->scale)));
    return ZPI_RC_OK;
}

// Converts one value straight into the row buffer behind a gap of two bytes, and fills the gap
// with the length once it is known. The bytes count only after zpi_add_cnvt_rowbuf, so a return
// with a failure code leaves nothing of an in-row value in the row.
int32_t zpi_fill_param_value(zpi_stmt* stmt, msgbuf* msg, zpi_ipd_rec* ipd, zpi_ad_rec* apd,
                             uint16_t param, const void* data, int64_t len, uint64_t row)
{
    zpi_con* con = stmt->con;
    zpi_dtype_info dt{};
    int16_t ctype = 0;
    if (const int32_t rc = zpi_param_type_info(stmt, ipd, apd, &dt, &ctype); rc != ZPI_RC_OK)
        return rc;
    zpi_cnvt_rowbuf* buf = stmt->rowbuf;
    uint32_t room = 0;
    uint8_t* at = zpi_get_cnvt_rowbuf(buf, &room);
    // NULL is settled before the address is looked at, because a NULL value needs no buffer.
    if (len == ZPI_NULL_DATA) {
        put_marker(at, MSG_PARAM_NULL);
        zpi_add_cnvt_rowbuf(buf, 2);
        return 0;
    }
    const bool var_len = !zpi_ctype_is_fix_len(ctype);
    // A null address is accepted for one case alone, a variable-length value of length 0.
    if (data == nullptr && !(var_len && len == 0))
        return kErrDataBuffer;
    if (ctype == ZSQL_C_NCHAR) {
        if (len == kDefaultParamLen)
            return kErrDefaultParam;
        // The real length must be known before the LOB test below, which would otherwise compare
        // the negative code with the in-row limit.
        if (len == ZSQL_NTS)
            len = nts_len(data, apd->zone.local_code);
    }
    const zpi_rec_dtfmt own{apd->dt_fmt.fmt, apd->dt_fmt2.fmt};
    // The zone information is set up for this one value. Both roads below release it before they
    // look at the conversion's result, so a failure does not leave it behind.
    zpi_set_dynamic_zone_info(&apd->zone, con, &own);
    // A LOB value of 16,384 bytes still goes in the row, one of 16,385 goes ahead of it. Values
    // for encrypted columns stay on the in-row road, where they are sealed.
    if (var_len && len > ZPI_LOB_PARAM_INROW_MAX && zpi_dtype_is_lob(static_cast<int32_t>(dt.type)) &&
        !ipd->is_fe) {
        uint8_t head[ZPI_LOB_HEAD_LEN];
        uint32_t n = 0;
        const int32_t rc = zpi_bind_lob_inrow_to_out(stmt, msg, ctype, &dt, &apd->zone, data,
                                                     static_cast<uint64_t>(len), param, head,
                                                     sizeof head, &n);
        zpi_release_dynamic_zone_info(&apd->zone, con);
        if (rc != 0)
            return rc;
        /* An early execution may have moved the row being written. */
        zpi_put_lob_value(stmt, n > 0 ? head : nullptr);
        return 0;
    }
    uint64_t written = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    // Two bytes are kept for the marker and the length may not pass kMaxValue: 100 free bytes
    // leave 98 for the value, 40,000 leave 32,767.
    const uint64_t cap = room - 2 < kMaxValue ? room - 2 : kMaxValue;
    const int32_t rc = zpi_ctype2dtype(data, len, ctype, at + 2, cap, &dt, &apd->zone, &written,
                                       &used, &taken);
    zpi_release_dynamic_zone_info(&apd->zone, con);
    if (rc < 0)
        return rc;
    // The converter found no value in the input, so the row carries NULL and not a length of 0.
    if (rc == ZPI_CNVT_EMPTY) {
        put_marker(at, MSG_PARAM_NULL);
        zpi_add_cnvt_rowbuf(buf, 2);
        return 0;
    }
    // Sealing works in place on the converted bytes and can change their number, so it must come
    // before the marker is written; it is held to the same cap.
    if (ipd->is_fe) {
        if (const int32_t sealed = zpi_fe_seal_param(stmt, ipd, at + 2, &written, cap); sealed != 0)
            return sealed;
    }
    // A positive code is a warning: it gets a record for the row, and the value is sent all the
    // same.
    if (rc != ZPI_CNVT_OK)
        add_rec(stmt, rc, -1, static_cast<int64_t>(row) + 1);
    put_marker(at, static_cast<int16_t>(written));
    zpi_add_cnvt_rowbuf(buf, static_cast<uint32_t>(2 + written));
    return 0;
}

int32_t zpi_fill_1row_param_low(zpi_stmt* stmt, msgbuf* msg, zpi_ipd_rec* ipd, zpi_ad_rec* apd,
                                const zpi_desc* app_desc, uint16_t param, uint64_t row,
                                int64_t row_offset)
{
    // Such a parameter puts nothing into the row, not even a marker, and so needs no binding.
    if (ipd->id.param_type == 1)
        return 0;
    if (!app_bound(apd))
        return ZPI_E_PARAM_COUNT;
    zpi_con* con = stmt->con;
    /* An encrypted column's value never goes out in clear: refused before
       any key is asked for. */
    if (ipd->is_fe && con->fe_mode == 0)
        return ZPI_EFENC_NO_MODE;
    zpi_dtype_info dt{};
    int16_t ctype = 0;
    if (const int32_t rc = zpi_param_type_info(stmt, ipd, apd, &dt, &ctype); rc != ZPI_RC_OK)
        return rc;
    // The application's offset is read again for each value and added to the offset of the bulk
    // operation; both are applied to the bound addresses.
    const int64_t offset = app_desc->bind_offset_ptr != nullptr ? *app_desc->bind_offset_ptr : 0;
    void* data = nullptr;
    int64_t len = 0;
    zpi_get_nth_row_ad_data(apd, app_desc->bind_type, 0, row, offset + row_offset, &data, &len);
    // The application will hand this value over in pieces. Nothing has been written for it yet, so
    // zpi_fill_1row_param can note this parameter as the place to go on.
    if (len != ZPI_NULL_DATA && zpi_is_need_data_len(len))
        return ZPI_ROW_NEED_DATA;
    if (ctype == ZSQL_C_RSET && len != ZPI_NULL_DATA) {
        if (data == nullptr)
            return kErrDataBuffer;
        auto* bound = static_cast<zpi_stmt*>(*static_cast<zhstmt*>(data));
        // The order matters: null first, then the handle's mark, and only then the fields of the
        // statement behind it. It must be prepared because the server's id for it is what gets
        // sent.
        if (con->rw_separate || bound == nullptr ||
            !hhead_magic_valid(bound, ZSQL_HANDLE_STMT) || !bound->valid ||
            stmt_is_prepared(bound) != 2)
            return kErrDataBuffer;
        // Six bytes in all: the marker and the statement id in four.
        uint32_t room = 0;
        uint8_t* at = zpi_get_cnvt_rowbuf(stmt->rowbuf, &room);
        put_marker(at, MSG_PARAM_CURSOR);
        msg_put_u32(at + 2, zpi_stmt_get_stmtid(bound, 0));
        zpi_add_cnvt_rowbuf(stmt->rowbuf, 6);
        return 0;
    }
    if (ctype == ZSQL_C_LOB_HANDLE && len != ZPI_NULL_DATA)
        return put_locator(stmt, msg, ipd, dt, data);
    return zpi_fill_param_value(stmt, msg, ipd, apd, param, data, len, row);
}

// Returns 0 for a complete row, ZPI_ROW_NEED_DATA for a stopped one, ZPI_ROW_FAILED for a row that
// can be dropped, or a negative code when the request cannot go on. In each failing case the
// record has been added by the time it returns.
int32_t zpi_fill_1row_param(zpi_stmt* stmt, msgbuf* msg, uint64_t row, uint16_t first_param,
                            uint16_t plain_idx, uint16_t enc_idx, int64_t row_offset,
                            int32_t* code)
{
    *code = 0;
    if (zpi_alloc_cnvt_rowbuf(stmt) != ZPI_RC_OK) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return ZPI_E_OUT_OF_MEMORY;
    }
    const uint16_t n = zpi_get_all_param_count(stmt);
    // The indexes name the next record to use while the walk holds the number already taken, hence
    // one less: to begin with plain record 3, the walk starts at 2.
    ParamWalk walk{stmt, static_cast<uint16_t>(plain_idx - 1), static_cast<uint16_t>(enc_idx - 1)};
    for (uint32_t i = first_param; i <= n; ++i) {
        // Done before each parameter, since the short values, markers and LOB heads are written
        // without testing the space.
        const int32_t room = zpi_cnvt_rowbuf_make_room(stmt, msg);
        if (room != ZPI_RC_OK) {
            add_rec(stmt, room, -1, -1);
            return room;
        }
        zpi_ipd_rec* ipd = nullptr;
        zpi_ad_rec* apd = nullptr;
        const zpi_desc* app = nullptr;
        walk.next(i, &ipd, &apd, &app);
        if (ipd == nullptr) {
            add_rec(stmt, kErrGeneral, -1, -1);
            return kErrGeneral;
        }
        const int32_t rc = zpi_fill_1row_param_low(stmt, msg, ipd, apd, app,
                                                   static_cast<uint16_t>(i), row, row_offset);
        if (rc == ZPI_ROW_NEED_DATA) {
            const bool fe = ipd->is_fe != 0;
            // The walk has already taken the stopped parameter's record. Its own pair therefore
            // keeps the count as that record's number, and the other pair gets its next one: for
            // plain, encrypted, plain stopped at parameter 3, the counts 2 and 1 become plain 2
            // and enc 2.
            const uint16_t plain = fe ? static_cast<uint16_t>(walk.plain + 1) : walk.plain;
            const uint16_t enc = fe ? walk.enc : static_cast<uint16_t>(walk.enc + 1);
            if (zpi_dyn_stop(stmt, msg, static_cast<uint16_t>(i), plain, enc,
                             static_cast<int64_t>(row), row_offset) != ZPI_RC_OK) {
                add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
                return ZPI_E_OUT_OF_MEMORY;
            }
            return ZPI_ROW_NEED_DATA;
        }
        if (rc == ZPI_ROW_FAILED) {
            /* Recorded where it failed. */
            *code = -1;
            return ZPI_ROW_FAILED;
        }
        if (rc != 0) {
            *code = row_fail(stmt, rc, i, row);
            return ZPI_ROW_FAILED;
        }
    }
    // Marks the end of a complete row. Until then a flush leaves the row's bytes in the buffer, so
    // they can still be dropped.
    zpi_set_cnvt_rowbuf_row_off(stmt->rowbuf);
    return 0;
}

int32_t zpi_req_exec(zpi_stmt* stmt, msgbuf* msg, int64_t row_offset)
{
    if (start_request(stmt, msg, 0) < 0 || write_descs(stmt, msg) < 0)
        return -1;
    return fill_param_rows(stmt, msg, row_offset, 0, 1, 1, 1);
}

int32_t zpi_req_exec_resume(zpi_stmt* stmt, msgbuf* msg, uint64_t row, uint16_t first_param,
                            uint16_t plain, uint16_t enc, int64_t row_offset)
{
    const uint16_t n = zpi_get_all_param_count(stmt);
    // The stop was at the last parameter: of 3 parameters, first_param is now 4. The steps
    // fill_param_rows takes after a good row are done here, since the loop goes on with the next
    // row.
    if (first_param > n) {
        /* The stopped row is whole: the next row starts afresh. */
        zpi_set_cnvt_rowbuf_row_off(stmt->rowbuf);
        zpi_desc* apd = stmt->cur_apd;
        set_row_status(stmt, row, ZPI_PARAM_ROW_OK);
        stmt->sent_rows[stmt->sent_count++] = row;
        const bool lobs = stmt->svr_lobs_pending != 0;
        stmt->svr_lobs_pending = 0;
        if (row + 1 >= apd->array_size)
            return 0;
        if (lobs || zpi_msg_len_nearly_max(msg)) {
            if (zpi_exec_for_put_data(stmt, msg) < 0)
                return -1;
        }
        return fill_param_rows(stmt, msg, row_offset, row + 1, 1, 1, 1);
    }
    return fill_param_rows(stmt, msg, row_offset, row, first_param, plain, enc);
}

int32_t zpi_req_prepare_opt_exec(zpi_stmt* stmt, msgbuf* msg)
{
    if (start_request(stmt, msg, CMD_PREPARE_EXECUTE) < 0)
        return -1;
    // The server reads the text before the parameter descriptions, so it has to be written between
    // the header and write_descs.
    if (const int32_t rc = zpi_req_write_sql(stmt, msg, stmt->sql); rc < 0) {
        add_rec(stmt, rc, -1, -1);
        return -1;
    }
    if (write_descs(stmt, msg) < 0)
        return -1;
    return fill_param_rows(stmt, msg, 0, 0, 1, 1, 1);
}

int32_t zpi_req_exec_c2p(zpi_stmt* stmt, msgbuf* msg)
{
    const zpi_c2p_info* st = stmt->c2p;
    if (st == nullptr || st->text == nullptr) {
        add_rec(stmt, kErrGeneral, -1, -1);
        return -1;
    }
    if (new_sent_rows(stmt, 1) != ZPI_RC_OK) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    if (st->n_lits < kC2pDirect2From) {
        zpi_set_req_exec_head(msg, stmt);
        msgbuf_set_ncmd(msg, CMD_PREPARE_EXECUTE);
        // The head was filled with the statement's own parameter count, but this text has one
        // parameter for each rewritten literal.
        msg_put_u16(msgbuf_req_hdr(msg) + MSG_EXEC_N_PARAMS, static_cast<uint16_t>(st->n_lits));
    } else {
        if (!msg_proto_has_exec_direct2(stmt->con->sess_info.svr_version)) {
            add_rec(stmt, ZPI_E_SVR_VERSION, -1, -1);
            return -1;
        }
        zpi_set_req_exec_dir2_head(msg, stmt);
        msg_put_u32(msgbuf_req_hdr(msg) + MSG_EXEC_D2_N_PARAMS, st->n_lits);
    }
    if (const int32_t rc = zpi_req_write_sql(stmt, msg, st->text); rc < 0) {
        add_rec(stmt, rc, -1, -1);
        return -1;
    }
    // The rewrite has already put descriptions and values into the request's form, so they skip
    // the row buffer. A failed write shows in the status that zpi_req_exec_final tests.
    msgbuf_write(msg, st->descs, st->descs_used);
    msgbuf_write(msg, st->vals, st->vals_used);
    // The literals are one row, and it must be listed, or zpi_req_exec_final would take the
    // request for one without rows.
    stmt->sent_rows[0] = 0;
    stmt->sent_count = 1;
    return 0;
}

// Closes a request: 0 when it is ready to send, 1 when there is nothing to send, -1 with a record.
// The command is read back from the header because the two header forms keep their counts in
// different places.
int32_t zpi_req_exec_final(zpi_stmt* stmt, msgbuf* msg)
{
    uint8_t* hdr = msgbuf_req_hdr(msg);
    const bool direct2 = msg_hdr_cmd(hdr) == CMD_EXEC_DIRECT2;
    const uint32_t n_params = direct2 ? msg_get_u32(hdr + MSG_EXEC_D2_N_PARAMS)
                                      : msg_get_u16(hdr + MSG_EXEC_N_PARAMS);
    // Parameters but no row: for instance, of three rows one was ignored and two failed under
    // IGN_BP_ERR. The caller then ends the call without an exchange.
    if (n_params > 0 && stmt->sent_count == 0)
        return 1;
    // The last complete rows are still in the row buffer and must be in the message before its
    // length is set.
    if (zpi_flush_rowbuf(stmt, msg) != ZPI_RC_OK) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    if (!direct2)
        msg_put_u64(hdr + MSG_EXEC_N_ROWS, stmt->sent_count);
    msgbuf_set_nlen(msg);
    if (msgbuf_status(msg) != 0) {
        add_rec(stmt, msgbuf_status(msg), -1, -1);
        return -1;
    }
    return 0;
}

// Used to renew a message in the middle of a batch. With parameters and sent_count 0,
// zpi_req_exec_final returns 1 and leaves the request open for rows; zpi_exec_for_put_data tests
// for negative results, so that counts as success.
int32_t zpi_req_add_batch_exec(zpi_stmt* stmt, msgbuf* msg)
{
    if (zpi_alloc_cnvt_rowbuf(stmt) != ZPI_RC_OK) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    zpi_set_req_exec_head(msg, stmt);
    if (write_descs(stmt, msg) < 0)
        return -1;
    return zpi_req_exec_final(stmt, msg);
}

// Executes the complete rows gathered so far and leaves msg as a fresh request, so that the row
// loop can carry on with it. The message is renewed even when the exchange failed; the result is
// then -1, as it is when the renewal fails.
int32_t zpi_exec_for_put_data(zpi_stmt* stmt, msgbuf* msg)
{
    zpi_con* con = stmt->con;
    int32_t result = -1;
    if (zpi_flush_rowbuf(stmt, msg) != ZPI_RC_OK) {
        add_rec(stmt, ZPI_E_OUT_OF_MEMORY, -1, -1);
        return -1;
    }
    msg_put_u64(msgbuf_req_hdr(msg) + MSG_EXEC_N_ROWS, stmt->sent_count);
    msgbuf_set_nlen(msg);
    // A session is fixed now because the rows still to come must follow to the same one.
    if (msg->svr_index < 0)
        msg->svr_index = 0;
    const int32_t rc = zpi_msg(con, msg);
    if (rc < 0)
        add_rec(stmt, rc, -1, -1);
    else
        result = zpi_resp_exec(stmt, msg);
    /* The rest of the rows go to the same session in a renewed message. */
    const int32_t svr_index = msg->svr_index;
    zpi_con_svr* svr = msg->svr;
    const uint64_t login_gen = msg->login_gen;
    const uint16_t cmd = msg_hdr_cmd(msgbuf_req_hdr(msg));
    /* Every row went out: the fresh request is the held-batch request of
       no rows yet, header and descriptions, which the loop fills on. */
    stmt->sent_count = 0;
    if (zpi_req_add_batch_exec(stmt, msg) < 0)
        result = -1;
    msgbuf_set_ncmd(msg, cmd);
    // The renewal reset the message, so the session saved above is put back.
    msg->svr_index = svr_index;
    msg->svr = svr;
    msg->login_gen = login_gen;
    return result;
}

}  // extern "C"
