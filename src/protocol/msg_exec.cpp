/* Reading and validating execute answers. The reader keeps within the
   received bytes by itself; the validator refuses what would reach past
   them before the reader runs. Result rows come in row-buffer form or as
   packed column batches. A cursor statement's EXECUTE and the replay of a
   session change on the other server follow the answer (msg_exec_follow). */
#include "protocol/msg_exec.h"
#include "protocol/msg_outparam.h"

#include <cstring>

#include "batch/bdta3_pkg.h"
#include "client/mem_mgmt.h"
#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_rs_cache.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_err.h"
#include "protocol/msg_exec_follow.h"
#include "protocol/msg_local.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_login.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_read.h"
#include "protocol/msg_text.h"
#include "protocol/simple_cmds.h"
#include "protocol/msg_validate.h"
#include "scalar/hex_text.h"

namespace {

// Length of a ROWID in the body, in front of the data-change sections.
constexpr uint32_t kRowidLen = 12;
// Limit the reader puts on one failed row's text; the validator does not apply it.
constexpr uint32_t kFailTextMax = 512;
// Four output bytes for each of the 512 input bytes, the same allowance answer_text makes.
constexpr uint32_t kFailTextBuf = 2048;
constexpr uint32_t kFmtMax = 75;
/* "Try to modify user database at standby mode" */
constexpr int32_t kCodeStandbyWrite = -710;

using ziz::protocol::add_rec;
using ziz::protocol::kSchemaMax;

// The result is -1 whatever the code, so a reader can record and leave in one statement.
int32_t fail(zpi_stmt* stmt, int32_t code)
{
    add_rec(stmt, code);
    return -1;
}

/* A converted, terminated copy of n answer bytes from the client memory
   manager, or null. */
char* answer_text(const zpi_cnvt_info* cnvt, const uint8_t* src, uint32_t n)
{
    // Allows four bytes for each input byte and one for the terminator: 10 bytes of answer get a
    // buffer of 41.
    const uint32_t cap = 4 * n + 1;
    auto* out = static_cast<char*>(di_malloc(&zpi_mem_mgmt, cap, __FILE__, __LINE__));
    if (out != nullptr)
        msg_cnvt_answer_text(cnvt, src, n, out, cap);
    return out;
}

// The slot takes ownership of text, which must come from the same memory manager, because the next
// call frees it.
void keep_text(char** slot, char* text)
{
    if (*slot != nullptr)
        di_free(&zpi_mem_mgmt, *slot);
    *slot = text;
}

// Falls back to the primary when there is no standby. The result can be null, and callers test it.
zpi_con_svr* answering_svr(zpi_con* con, const msgbuf* buf)
{
    return buf->svr_index > 0 && con->standby != nullptr ? con->standby : con->primary;
}

// Codes whose effect on the session is repeated on the other server by zpi_resp_exec: 16 and 17
// end the transaction, 68 sets the schema, 70 the time zone, 82 to 86 the formats and 87 the
// format language.
bool replayed_fcode(uint16_t f) { return f == 16 || f == 17 || f == 68 || f == 70 || (f >= 82 && f <= 87); }

/* The slot of the session date-time format that function codes 82 to 86
   set. */
int32_t fmt_slot(uint16_t f)
{
    // The slots do not follow the code order: 82 gives 2, 83 gives 3, 84 gives 1, 85 gives 0 and
    // 86 gives 4. Another code would index outside the array.
    static constexpr int32_t kSlots[5] = {2, 3, 1, 0, 4};
    return kSlots[f - 82];
}

/* Bytes of the per-row value section, count included; 0 when it has none. */
uint32_t row_values_entry(uint16_t proto, uint8_t flags)
{
    // Without the ROWID layout the flags are not consulted. With it the 12-byte flag wins if both
    // are set.
    if (!msg_proto_has_rowid_layout(proto))
        return 8;
    if (flags & MSG_EXEC_VALUES_12)
        return 12;
    if (flags & MSG_EXEC_VALUES_8)
        return 8;
    return 0;
}

/* Walks the data-change sections behind the ROWID and the output
   parameters as the reader and the validator see them. */
void skip_change_sections(msg_rd* rd, uint16_t proto, uint8_t flags)
{
    if (flags & MSG_EXEC_ROW_COUNTS) {
        const uint32_t n = msg_rd_u32(rd);
        // A count too large for the product becomes a read of UINT32_MAX bytes, which fails.
        // Multiplied plainly, 0x20000000 times 8 would wrap to 0 and a damaged count would pass.
        msg_rd_bytes(rd, n > UINT32_MAX / 8 ? UINT32_MAX : n * 8);
    }
    if (flags & MSG_EXEC_ROW_VALUES) {
        const uint32_t entry = row_values_entry(proto, flags);
        // With no entry size there is no section at all, so not even a count is read.
        if (entry != 0) {
            const uint32_t n = msg_rd_u32(rd);
            msg_rd_bytes(rd, n > UINT32_MAX / entry ? UINT32_MAX : n * entry);
        }
    }
}

int32_t read_rowid(zpi_stmt* stmt, const uint8_t* ans, msg_rd* rd)
{
    zpi_con* con = stmt->con;
    // With the newer layout the ROWID is the next 12 bytes of the body.
    if (msg_proto_has_rowid_layout(con->sess_info.svr_version)) {
        const uint8_t* id = msg_rd_bytes(rd, kRowidLen);
        if (id == nullptr)
            return fail(stmt, ZPI_EINVALID_MSG);
        std::memcpy(stmt->diag.rowid, id, kRowidLen);
        return 0;
    }
    // With the older layout the ROWID is a 64-bit number in the header, rebuilt with the session's
    // bit widths and limits. The reader does not move, so the sections that follow start at the
    // same place as without a ROWID.
    const zpi_sess_info& s = con->sess_info;
    if (zqrd_bin_from_old_rowid(s.ep_bits, s.row_bits, static_cast<uint32_t>(s.max_hp_no),
                                s.max_ep_no, msg_get_u64(ans + MSG_EXEC_ANS_FORM),
                                stmt->diag.rowid) < 0)
        return fail(stmt, -70100);
    return 0;
}

/* The data-change sections: row count, per-row sections, partial
   failures. */
int32_t read_change(zpi_stmt* stmt, const uint8_t* ans, msg_rd* rd, int32_t code)
{
    /* A damaged count must not overflow the running total. */
    stmt->exec_rows_sum = static_cast<int64_t>(static_cast<uint64_t>(stmt->exec_rows_sum) +
                                               msg_get_u64(ans + MSG_EXEC_ANS_ROWS));
    // Replaces the count of this answer, set by zpi_resp_exec_low, with the running total of the
    // execution.
    stmt->diag.row_count = stmt->exec_rows_sum;
    int32_t out = 0;
    uint8_t flags = ans[MSG_EXEC_ANS_FLAGS];
    if (msg_get_u16(ans + MSG_EXEC_ANS_OUT) != 0) {
        /* The array reader takes the per-row counts behind the section. */
        const bool counts = (flags & MSG_EXEC_ROW_COUNTS) != 0;
        out = counts ? zpi_resp_out_params_array(stmt, rd) : zpi_resp_out_params(stmt, rd);
        if (out < 0)
            return out;
        // zpi_resp_out_params_array has already consumed the counts. If the flag stayed set,
        // skip_change_sections would take the next section for them.
        flags = static_cast<uint8_t>(flags & ~MSG_EXEC_ROW_COUNTS);
    }
    skip_change_sections(rd, stmt->con->sess_info.svr_version, flags);
    if (rd->bad)
        return fail(stmt, ZPI_EINVALID_MSG);
    // Without partial failure the result is that of the output parameters, or 0 when there were
    // none.
    if (code != MSG_EXEC_PARTIAL)
        return out;
    uint32_t used = 0;
    // The failures begin where the skipped sections end, so this must come after them. It adds a
    // record for each failed row, and the answer then counts as a warning.
    const int32_t rc = zpi_resp_exec_build_idu_warn_diag(stmt, rd->msg + rd->off,
                                                         msg_rd_left(rd), &used);
    if (rc < 0)
        return -1;
    msg_rd_bytes(rd, used);
    return 1;
}

int32_t read_result(zpi_stmt* stmt, msgbuf* buf, const uint8_t* ans, uint32_t len, msg_rd* rd)
{
    // Set before the cursor is opened, because zpi_resp_init_cursor passes it on.
    stmt->result_svr = buf->svr_index > 0 ? 1 : 0;
    if (zpi_resp_init_cursor(stmt, ans) < 0)
        return -1;
    if (stmt->result_form == 1) {
        /* Kept packed as it came, descriptions and all, for the loader's
           select to read. */
        const int32_t blen = msg_hdr_blen(ans);
        // The sign is tested before the cast. The body may be shorter than what was received but
        // not longer; len is known to cover the header here.
        if (blen < 0 || static_cast<uint32_t>(blen) > len - MSG_HDR_SIZE)
            return fail(stmt, ZPI_EINVALID_MSG);
        return zpi_stmt_fill_bdta(stmt, static_cast<int64_t>(msg_get_u64(ans + MSG_EXEC_ANS_ROWS)),
                                  msg_get_u32(ans + MSG_EXEC_ANS_N_ROWS), ans + MSG_HDR_SIZE,
                                  static_cast<uint32_t>(blen));
    }
    // Form 0 and the other packed forms: descriptions, then rows, beginning where the reader
    // stands.
    uint32_t off = rd->off;
    const int32_t rc = zpi_resp_rs_rowbuf(
        stmt->result_svr, stmt, ans, len, msg_get_u16(ans + MSG_EXEC_ANS_COLS),
        static_cast<int64_t>(msg_get_u64(ans + MSG_EXEC_ANS_ROWS)),
        msg_get_u32(ans + MSG_EXEC_ANS_N_ROWS), msg_get_u32(ans + MSG_EXEC_ANS_ROWS_END), &off);
    rd->off = off;
    return rc;
}

/* The answer names the statement whose cursor is the result: its EXECUTE
   on the answering server gives this statement's result. */
int32_t cursor_stmt(zpi_stmt* stmt, const msgbuf* buf, const uint8_t* ans)
{
    // The statement id in this header is that of the cursor's statement, not of stmt. Server index
    // and login generation are passed along with it.
    return zpi_exec_cursor_stmt(stmt, buf->svr_index, static_cast<int64_t>(buf->login_gen),
                                msg_get_u32(ans + MSG_HDR_STMT_ID));
}

// Applies a successful answer by function code, with rd standing behind the print text. Answers -1
// after a failure, 1 for a warning, else 0 or the result of the helper used. zpi_validate_exec has
// a matching switch, so a change to a body layout has to be made in both.
int32_t dispatch(zpi_stmt* stmt, msgbuf* buf, const uint8_t* ans, uint32_t len, msg_rd* rd,
                 uint16_t f, int32_t code)
{
    zpi_con* con = stmt->con;
    const zpi_cnvt_info* cnvt = &con->cnvt_info;
    const bool has_out = msg_get_u16(ans + MSG_EXEC_ANS_OUT) != 0;
    switch (f) {
    case 1:
        return read_result(stmt, buf, ans, len, rd);
    case 2:
    case 4:
        // Codes 2 and 4 carry a ROWID in front of the change sections; 3 has the same sections
        // without it.
        if (read_rowid(stmt, ans, rd) < 0)
            return -1;
        return read_change(stmt, ans, rd, code);
    case 3:
        return read_change(stmt, ans, rd, code);
    case 16:
    case 17:
        // Either end of a transaction leaves none open; the call below is told which it was, 0 for
        // code 16 and 1 for code 17.
        con->trx_open = 0;
        con->trx_clean = 1;
        zpi_set_after_commit_rollback(con, f == 16 ? 0 : 1);
        return 0;
    case 18: {
        uint32_t n = 0;
        const uint8_t* text = msg_rd_text(rd, 4, UINT32_MAX, &n);
        if (text == nullptr)
            return fail(stmt, ZPI_EINVALID_MSG);
        char* copy = answer_text(cnvt, text, n);
        // Running out of memory is not an error here: the earlier text stays in place and the
        // answer still succeeds.
        if (copy != nullptr)
            keep_text(&stmt->diag.explain, copy);
        return 0;
    }
    case 19: {
        const uint16_t kind = msg_get_u16(ans + MSG_EXEC_ANS_KIND);
        if (kind == 150) {
            // Looks at the fourth byte without moving the reader. It may be absent, since the
            // validator asks for three bytes only.
            if (msg_rd_left(rd) > 3 && rd->msg[rd->off + 3] == 1)
                con->trx_open = 1;
        } else {
            const int16_t level = static_cast<int16_t>(msg_rd_u16(rd));
            const uint8_t mode = msg_rd_u8(rd);
            // Both values are read first and stored only once the body has proved long enough.
            if (rd->bad)
                return fail(stmt, ZPI_EINVALID_MSG);
            zpi_con_svr* svr = answering_svr(con, buf);
            if (svr != nullptr) {
                svr->key.iso_level = level;
                svr->key.access_mode = mode;
            }
        }
        return 0;
    }
    case 28:
    case 43:
        stmt->result_svr = buf->svr_index > 0 ? 1 : 0;
        // Undoes the 1 that zpi_resp_exec_low set just before the dispatch.
        if (f == 28)
            stmt->last_result = 0;
        // The result is fetched by another EXECUTE only when there are no output parameters; with
        // them the answer is read as an ordinary one.
        if (!has_out && f == 43 && code == MSG_EXEC_CURSOR_STMT)
            return cursor_stmt(stmt, buf, ans);
        {
            // Output parameters stand before the result set, so they are read first. Code 43 ends
            // with them, and so does 28 when the answer has no columns.
            const int32_t out = has_out ? zpi_resp_out_params(stmt, rd) : 0;
            if (out < 0 || f != 28 || msg_get_u16(ans + MSG_EXEC_ANS_COLS) == 0)
                return out;
            const int32_t rc = read_result(stmt, buf, ans, len, rd);
            // A good result set must not hide a warning from the output parameters, so their
            // result is the one answered.
            return rc < 0 ? rc : out;
        }
    case 33:
        // Code 100 is not in the warning list, so its record is added here. Output parameters are
        // not read in this case, and the validator does not check them either.
        if (code == 100) {
            add_rec(stmt, 100);
            return 1;
        }
        stmt->result_svr = buf->svr_index > 0 ? 1 : 0;
        return has_out ? zpi_resp_out_params(stmt, rd) : 0;
    case 44:
        if (code == MSG_EXEC_CURSOR_STMT && !has_out)
            return cursor_stmt(stmt, buf, ans);
        stmt->result_svr = buf->svr_index > 0 ? 1 : 0;
        // An answer that names a cursor's statement has no ROWID, so reading one would eat into
        // the output parameters.
        if (code != MSG_EXEC_CURSOR_STMT && read_rowid(stmt, ans, rd) < 0)
            return -1;
        return has_out ? zpi_resp_out_params(stmt, rd) : 0;
    case 68: {
        uint32_t n = 0;
        const uint8_t* text = msg_rd_text(rd, 4, kSchemaMax, &n);
        // An empty name is refused, so the stored schema is not overwritten with nothing.
        if (text == nullptr || n == 0)
            return fail(stmt, ZPI_EINVALID_MSG);
        // The schema is kept per server, so it goes to the one that answered; zpi_resp_exec sees
        // to the other.
        zpi_con_svr* svr = answering_svr(con, buf);
        if (svr != nullptr)
            msg_cnvt_answer_text(cnvt, text, n, svr->key.cur_schema, sizeof svr->key.cur_schema);
        return 0;
    }
    case 69:
        // Only the counts are skipped, as this function has no ROWID, output parameters or row
        // values. The row count stays that of this answer and does not join the running total.
        if (ans[MSG_EXEC_ANS_FLAGS] & MSG_EXEC_ROW_COUNTS) {
            const uint32_t n = msg_rd_u32(rd);
            msg_rd_bytes(rd, n > UINT32_MAX / 8 ? UINT32_MAX : n * 8);
        }
        if (rd->bad)
            return fail(stmt, ZPI_EINVALID_MSG);
        if (code == MSG_EXEC_PARTIAL) {
            // The length used is dropped because nothing is read behind the failures.
            uint32_t used = 0;
            return zpi_resp_exec_build_idu_warn_diag(stmt, rd->msg + rd->off, msg_rd_left(rd),
                                                     &used) < 0
                       ? -1
                       : 1;
        }
        return 0;
    case 70: {
        const int16_t tz = static_cast<int16_t>(msg_rd_u16(rd));
        if (rd->bad)
            return fail(stmt, ZPI_EINVALID_MSG);
        con->sess_info.time_zone = tz;
        return 0;
    }
    case 82:
    case 83:
    case 84:
    case 85:
    case 86: {
        uint32_t n = 0;
        // These texts have a one-byte length, unlike the four bytes of the schema and explain
        // texts, and may be at most 75 bytes long.
        const uint8_t* text = msg_rd_text(rd, 1, kFmtMax, &n);
        if (text == nullptr)
            return fail(stmt, ZPI_EINVALID_MSG);
        zpi_set_dtfmt_str(fmt_slot(f), con, reinterpret_cast<const char*>(text),
                          static_cast<int32_t>(n), con->separators[0]);
        return 0;
    }
    case 87: {
        const uint8_t lang = msg_rd_u8(rd);
        if (rd->bad)
            return fail(stmt, ZPI_EINVALID_MSG);
        con->cnvt_info.dfm_lang_id = lang;
        return 0;
    }
    case 97: {
        // Both characters are taken in one read, so a short body changes neither separator.
        const uint8_t* two = msg_rd_bytes(rd, 2);
        if (two == nullptr)
            return fail(stmt, ZPI_EINVALID_MSG);
        con->separators[0] = static_cast<char>(two[0]);
        con->separators[1] = static_cast<char>(two[1]);
        con->separators[2] = '\0';
        // The formats are set again only when the first separator is something other than a dot.
        if (two[0] != '.')
            zpi_set_dtfmt(con);
        return 0;
    }
    default:
        // Codes without a case are accepted and their body is left unread; the validator treats
        // them the same way.
        return 0;
    }
}

}  // namespace

int32_t zpi_resp_init_cursor(zpi_stmt* stmt, const uint8_t* answer)
{
    const uint8_t form = answer[MSG_EXEC_ANS_FORM];
    // A negative server index, meaning none has been set, opens the cursor for index 0.
    const int32_t rc = zpi_stmt_open_cursor(stmt, form, stmt->result_svr < 0 ? 0 : stmt->result_svr);
    if (rc != ZPI_DIAG_CODE_EMPTY)
        return fail(stmt, rc);
    // In form 2 the header also names the ROWID column of the batch; this needs the cursor opened
    // above.
    if (form == 2)
        zpi_stmt_set_bdta_rowid_col(stmt, msg_get_u16(answer + MSG_EXEC_ANS_BDTA));
    return 0;
}

int32_t zpi_resp_rs_rowbuf(int32_t svr_index, zpi_stmt* stmt, const uint8_t* answer, uint32_t len,
                           uint16_t n_cols, int64_t total, uint32_t rows, uint32_t rows_end,
                           uint32_t* off)
{
    // Keeps len - *off from wrapping below.
    if (*off > len)
        return fail(stmt, ZPI_EINVALID_MSG);
    // No columns means the answer has no descriptions, and the rows start at once.
    if (n_cols > 0) {
        uint32_t used = 0;
        if (zpi_fill_ird_info(stmt, answer + *off, len - *off, n_cols, &used) < 0)
            return -1;
        *off += used;
    }
    zpi_set_stmt_cursor_total_rows(stmt, total);
    // Remembered because *off moves on, and the result cache needs to know where the rows began.
    const uint32_t rows_at = *off;
    if (rows > 0) {
        // rows_end is an offset from the start of the answer, and 0 means the rows run to its end.
        // With rows at 200, rows_end 900 and len 1000, the rows take 700 bytes and the last 100
        // are the table section.
        const uint32_t end = rows_end != 0 ? rows_end : len;
        if (end < *off || end > len)
            return fail(stmt, ZPI_EINVALID_MSG);
        // A packed form is unpacked as one batch; form 0 goes into the cursor from row 0.
        if (stmt->result_form != 0) {
            if (zpi_stmt_fill_bdta(stmt, total, rows, answer + *off, end - *off) < 0)
                return -1;
        } else if (zpi_fill_cursor(stmt, 0, rows, answer + *off, end - *off) != ZPI_DIAG_CODE_EMPTY) {
            return -1;
        }
        *off = end;
    }
    /* A result the server marked cacheable ends in its table section. */
    if (rows_end != 0)
        zpi_rs_cache_keep(stmt, svr_index, answer, len, rows_at, rows_end, total, rows);
    return 0;
}

int32_t zpi_resp_exec_build_idu_warn_diag(zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                                          uint32_t* out_len)
{
    *out_len = 0;
    msg_rd rd;
    msg_rd_init(&rd, section, avail, 0);
    // The first word is passed over; the second is the number of entries.
    msg_rd_u32(&rd);
    const uint32_t entries = msg_rd_u32(&rd);
    if (rd.bad)
        return fail(stmt, ZPI_EINVALID_MSG);
    const zpi_cnvt_info* cnvt = &stmt->con->cnvt_info;
    for (uint32_t i = 0; i < entries; ++i) {
        // An entry is the index among the rows sent, the error code, and a text with a two-byte
        // length.
        const uint32_t idx = msg_rd_u32(&rd);
        const int32_t code = static_cast<int32_t>(msg_rd_u32(&rd));
        uint32_t n = 0;
        const uint8_t* text = msg_rd_text(&rd, 2, kFailTextMax, &n);
        /* Only rows that were sent can have failed. */
        if (text == nullptr || n == 0 || idx >= stmt->sent_count) {
            // Drops the records of the entries already read, so a damaged section leaves one
            // record for the bad message instead of a partial list.
            zpi_diag_clear(&stmt->diag);
            return fail(stmt, ZPI_EINVALID_MSG);
        }
        char msg[kFailTextBuf + 1];
        msg_cnvt_answer_text(cnvt, text, n, msg, sizeof msg);
        // idx counts within the rows sent, and sent_rows turns it into the caller's row, counted
        // from 0. For idx 2 with sent_rows[2] equal to 7 the record names row 8.
        add_rec(stmt, code, static_cast<int64_t>(stmt->sent_rows[idx]) + 1, msg);
    }
    *out_len = rd.off;
    return 0;
}

// Reads one answer into the statement and reports what zpi_resp_exec needs for the work after it:
// the transaction state and whether the change must be repeated. Both stay 0 if the answer is
// shorter than a header.
int16_t zpi_resp_exec_low(zpi_stmt* stmt, msgbuf* buf, uint32_t* trx_state, int32_t* replay)
{
    *trx_state = 0;
    *replay = 0;
    zpi_con* con = stmt->con;
    const uint32_t len = msg_answer_bound(buf->recv, buf->recv_len);
    if (len < MSG_HDR_SIZE)
        return static_cast<int16_t>(fail(stmt, ZPI_EINVALID_MSG));
    const uint8_t* ans = buf->recv;
    const uint16_t f = zpi_sqlret2fcode(msg_get_u16(ans + MSG_EXEC_ANS_KIND));
    // Stored before the return code is looked at, so zpi_resp_exec can act on the function of a
    // failed answer too.
    stmt->diag.fcode = f;
    // Both sessions of a read-write separated connection keep the same
    // state only while the standby runs beside the primary.
    *replay = replayed_fcode(f) && con->standby_active == 1 ? 1 : 0;
    *trx_state = msg_get_u32(ans + MSG_EXEC_ANS_TRX);
    stmt->exec_answer_seen = 1;

    msg_rd rd;
    msg_rd_init(&rd, ans, len, MSG_HDR_SIZE);
    const int32_t code = msg_hdr_rcode(ans);
    const uint32_t print_len = msg_get_u32(ans + MSG_EXEC_ANS_PRINT);
    // In a failed answer the error block comes first and the print text behind it; in a good one
    // the print text opens the body.
    if (code < 0) {
        char text[ZPI_ERR_MSG_BUF];
        const int32_t end = zpi_resp_get_err_msg(buf, &con->cnvt_info, text);
        const zpi_cnvt_info& c = con->cnvt_info;
        zpi_diag_add_rec(&stmt->diag, code, -1, -1, end >= 0 ? text : nullptr, c.lang_id,
                         c.client_code);
        if (end >= 0 && print_len != 0) {
            // The print text can be found only if the error block was walked to its end, since
            // that gives its offset.
            msg_rd_init(&rd, ans, len, static_cast<uint32_t>(end));
            const uint8_t* p = msg_rd_bytes(&rd, print_len);
            if (p != nullptr)
                keep_text(&stmt->diag.print_info, answer_text(&con->cnvt_info, p, print_len));
        }
        return -1;
    }
    // Has to be consumed even though it is optional, because the sections read by dispatch begin
    // behind it.
    if (print_len != 0) {
        const uint8_t* p = msg_rd_bytes(&rd, print_len);
        if (p == nullptr)
            return static_cast<int16_t>(fail(stmt, ZPI_EINVALID_MSG));
        char* text = answer_text(&con->cnvt_info, p, print_len);
        if (text != nullptr)
            keep_text(&stmt->diag.print_info, text);
    }
    int32_t result = 0;
    // Partial failure is left out because its records come from the failure section, one for each
    // row.
    if (code != 0 && code != MSG_EXEC_PARTIAL && zpi_is_valid_warn_code(code)) {
        add_rec(stmt, code);
        result = 1;
    }
    // Defaults for every function, set before the dispatch so that its cases can replace them, as
    // read_change does with the row count and code 28 with last_result.
    stmt->diag.row_count = static_cast<int64_t>(msg_get_u64(ans + MSG_EXEC_ANS_ROWS));
    stmt->result_updatable = ans[MSG_EXEC_ANS_UPDATABLE];
    stmt->diag.exec_id = static_cast<int32_t>(msg_get_u32(ans + MSG_EXEC_ANS_EXEC_ID));
    stmt->last_result = 1;
    const int32_t rc = dispatch(stmt, buf, ans, len, &rd, f, code);
    if (rc < 0)
        return static_cast<int16_t>(rc);
    // A warning from the header code survives a dispatch that answers 0.
    return static_cast<int16_t>(rc == 1 || result == 1 ? 1 : rc);
}

// Reads the answer, repeats a session change on the other server where needed, then passes on the
// transaction state. The order matters: the repeat decides by the result of the read and replaces
// it with its own.
int16_t zpi_resp_exec(zpi_stmt* stmt, msgbuf* buf)
{
    uint32_t trx = 0;
    int32_t replay = 0;
    int16_t rc = zpi_resp_exec_low(stmt, buf, &trx, &replay);
    const uint16_t f = stmt->diag.fcode;
    if (replay) {
        const zpi_diag_rec* first =
            stmt->diag.count > 0 ? zpi_get_diag_nth_rec(&stmt->diag, 1) : nullptr;
        // A failed change is not repeated, with one exception: a first record of -710 shows that
        // the standby refused it, and the other server may still take it.
        if (rc == 0 || rc == 1 || (first != nullptr && first->code == kCodeStandbyWrite))
            rc = static_cast<int16_t>(zpi_syn_rw_sql(stmt, buf->svr_index,
                                                     static_cast<int64_t>(buf->login_gen), 0));
    }
    // After setting isolation, schema or time zone the choice of server is left as it is.
    if (f == 19 || f == 68 || f == 70)
        return rc;
    // A shorter answer has no transaction state to pass on; trx would be a plain 0.
    if (buf->recv_len >= MSG_HDR_SIZE)
        zpi_resp_switch_con_svr(stmt->con, buf->svr_index, trx);
    return rc;
}

// Walks the same layout as zpi_resp_exec_build_idu_warn_diag but checks lengths alone. Empty
// texts, texts above 512 bytes and row indexes beyond those sent are left for the reader to
// refuse.
int32_t zpi_validate_resp_exec_build_idu_warn_diag(const uint8_t* section, uint32_t avail,
                                                   uint32_t* out_len)
{
    msg_rd rd;
    msg_rd_init(&rd, section, avail, 0);
    msg_rd_u32(&rd);
    const uint32_t entries = msg_rd_u32(&rd);
    for (uint32_t i = 0; i < entries && !rd.bad; ++i) {
        // Index and code, 4 bytes each.
        msg_rd_bytes(&rd, 8);
        uint32_t n = 0;
        msg_rd_text(&rd, 2, UINT32_MAX, &n);
    }
    if (rd.bad)
        return ZPI_EINVALID_MSG;
    *out_len = rd.off;
    return ZPI_MSG_VALID;
}

int32_t zpi_validate_resp_rs_rowbuf(zpi_stmt* stmt, const uint8_t* answer, uint32_t len,
                                    uint16_t n_cols, uint32_t rows, uint32_t rows_end,
                                    uint32_t* off, uint32_t body_len)
{
    // The nearer of the two ends counts, so a body length larger than the received bytes cannot
    // widen the bounds.
    const uint32_t end_all = body_len + MSG_HDR_SIZE < len ? body_len + MSG_HDR_SIZE : len;
    if (*off > end_all)
        return ZPI_EINVALID_MSG;
    uint32_t used = 0;
    if (zpi_validate_ird_info(stmt, answer + *off, n_cols, &used, end_all - *off) != ZPI_MSG_VALID)
        return ZPI_EINVALID_MSG;
    *off += used;
    if (rows > 0) {
        // The same rule as in the reader: 0 means the rows go up to the end.
        const uint32_t end = rows_end != 0 ? rows_end : end_all;
        if (end < *off || end > end_all)
            return ZPI_EINVALID_MSG;
        if (answer[MSG_EXEC_ANS_FORM] != 0) {
            // The reader takes at most one batch's rows in an answer.
            if (rows > BDTA_MAX_ROWS)
                return ZPI_EINVALID_MSG;
            if (zpi_validate_resp_rs_bdta_data(stmt, answer + *off, end - *off, *off,
                                               end_all - MSG_HDR_SIZE) != ZPI_MSG_VALID)
                return ZPI_EINVALID_MSG;
        } else if (end == *off) {
            // In row-buffer form, rows that take no bytes are a contradiction.
            return ZPI_EINVALID_MSG;
        }
        *off = end;
    }
    if (rows_end != 0) {
        msg_rd rd;
        msg_rd_init(&rd, answer, end_all, *off);
        // The table section is a u16 count and 12 bytes for each table, so 3 tables take 38 bytes.
        // The largest count, 65,535, still fits the product in 32 bits.
        const uint16_t n = msg_rd_u16(&rd);
        msg_rd_bytes(&rd, 12u * n);
        if (rd.bad)
            return ZPI_EINVALID_MSG;
        *off = rd.off;
    }
    return ZPI_MSG_VALID;
}

namespace {

bool partial_fits(const msg_rd* rd)
{
    // Works on the position of rd without moving it; the callers read nothing more afterwards.
    uint32_t used = 0;
    return zpi_validate_resp_exec_build_idu_warn_diag(rd->msg + rd->off, msg_rd_left(rd), &used) ==
           ZPI_MSG_VALID;
}

}  // namespace

int32_t zpi_validate_exec(msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    const uint32_t len = buf->recv_len;
    if (len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    const int32_t code = msg_hdr_rcode(ans);
    // A failed answer has an error block in place of the sections below, so it is checked as a
    // simple one.
    if (code < 0)
        return zpi_validate_nsimple(buf);
    zpi_stmt* stmt = buf->stmt;
    // The statement gives the protocol version and is needed to walk descriptions and output
    // parameters.
    if (stmt == nullptr)
        return ZPI_EINVALID_MSG;
    const uint16_t proto = stmt->con->sess_info.svr_version;
    const uint32_t body_len = len - MSG_HDR_SIZE;
    msg_rd rd;
    msg_rd_init(&rd, ans, len, MSG_HDR_SIZE);
    // The print text is skipped first, as in the reader, so that every case starts at its own
    // section.
    msg_rd_bytes(&rd, msg_get_u32(ans + MSG_EXEC_ANS_PRINT));
    if (rd.bad)
        return ZPI_EINVALID_MSG;
    const uint16_t f = zpi_sqlret2fcode(msg_get_u16(ans + MSG_EXEC_ANS_KIND));
    const bool has_out = msg_get_u16(ans + MSG_EXEC_ANS_OUT) != 0;
    const uint8_t flags = ans[MSG_EXEC_ANS_FLAGS];
    uint32_t n = 0;
    switch (f) {
    case 1:
    case 28:
        if (f == 28 && has_out && !zpi_validate_out_params(stmt, &rd))
            return ZPI_EINVALID_MSG;
        if (f == 28 && msg_get_u16(ans + MSG_EXEC_ANS_COLS) == 0)
            break;
        // Form 1 is the whole body kept packed, so its length must match exactly; the reader
        // itself would accept a shorter one.
        if (ans[MSG_EXEC_ANS_FORM] == 1)
            return msg_hdr_blen(ans) >= 0 && static_cast<uint32_t>(msg_hdr_blen(ans)) == body_len
                       ? ZPI_MSG_VALID
                       : ZPI_EINVALID_MSG;
        {
            uint32_t off = rd.off;
            return zpi_validate_resp_rs_rowbuf(stmt, ans, len, msg_get_u16(ans + MSG_EXEC_ANS_COLS),
                                               msg_get_u32(ans + MSG_EXEC_ANS_N_ROWS),
                                               msg_get_u32(ans + MSG_EXEC_ANS_ROWS_END), &off,
                                               body_len);
        }
    case 2:
    case 4:
    case 3:
        // With the older layout the ROWID is in the header, so there is nothing to skip in the
        // body.
        if (f != 3 && msg_proto_has_rowid_layout(proto))
            msg_rd_bytes(&rd, kRowidLen);
        if (has_out && !rd.bad && !zpi_validate_out_params(stmt, &rd))
            return ZPI_EINVALID_MSG;
        // The flags are passed unchanged, unlike in read_change: here the per-row counts are
        // walked as a section of their own, behind the output parameters.
        skip_change_sections(&rd, proto, flags);
        if (!rd.bad && code == MSG_EXEC_PARTIAL && !partial_fits(&rd))
            return ZPI_EINVALID_MSG;
        break;
    case 18:
        msg_rd_text(&rd, 4, UINT32_MAX, &n);
        break;
    case 19:
        // Level of 2 bytes and mode of 1.
        msg_rd_bytes(&rd, 3);
        break;
    case 44:
        // Only the ROWID sets 44 apart, so it is skipped here and the output parameters are
        // checked with those of 33 and 43.
        if (code != MSG_EXEC_CURSOR_STMT && msg_proto_has_rowid_layout(proto))
            msg_rd_bytes(&rd, kRowidLen);
        [[fallthrough]];
    case 33:
    case 43:
        if (has_out && !rd.bad && !(f == 33 && code == 100) && !zpi_validate_out_params(stmt, &rd))
            return ZPI_EINVALID_MSG;
        break;
    case 68: {
        const uint8_t* t = msg_rd_text(&rd, 4, kSchemaMax, &n);
        if (t == nullptr || n == 0)
            return ZPI_EINVALID_MSG;
        break;
    }
    case 69:
        // The mask drops the row-values flag, because the reader does not look for that section
        // under code 69.
        skip_change_sections(&rd, proto, flags & MSG_EXEC_ROW_COUNTS);
        if (!rd.bad && code == MSG_EXEC_PARTIAL && !partial_fits(&rd))
            return ZPI_EINVALID_MSG;
        break;
    case 70:
    case 97:
        msg_rd_bytes(&rd, 2);
        break;
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
        msg_rd_text(&rd, 1, kFmtMax, &n);
        break;
    case 87:
        msg_rd_bytes(&rd, 1);
        break;
    default:
        break;
    }
    // Catches the overruns of the cases that only skip bytes and break without a test of their
    // own.
    return rd.bad ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}
