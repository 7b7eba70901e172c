/* Output parameters of execute answers. Every slot of the section is
   consumed whatever happens to its value, so that a failed value costs
   only its own record; values go to the application row of the row sent,
   and nothing is written past the bound arrays or the rows sent. */
#include "protocol/msg_outparam.h"

#include <cstring>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_fenc.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "client/zpi_zone_info.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_local.h"
#include "protocol/msg_read.h"
#include "protocol/msg_validate.h"

namespace {

// Takes the values the server returns for output parameters to the buffers the application bound,
// with their indicators, lengths and diagnostic records. out_params picks the parameters in
// statement order, and the readers then follow the wire: older protocols repeat all parameters row
// after row, while from MSG_PROTO_PARAM_MAJOR on each parameter comes with a count and its values.
// Each delivered value passes through Walk::slot, which finds the buffer and chooses between
// locator, result set and conversion. The validators walk the same layouts without delivering, so
// reader and validator have to agree on which slots exist.
constexpr int32_t kErrDataBuffer = -70001;
constexpr int32_t kErrCType = -70004;
constexpr int32_t kErrBindType = -70038;
constexpr int32_t kErrRsetType = -70040;
constexpr int32_t kWarnTruncate = 70004;
// Negative lengths are marks, not sizes: -2 is a NULL value, -3 a slot for which the server has no
// value.
constexpr int32_t kNullLen = -2;
constexpr int32_t kAbsentLen = -3;
constexpr uint32_t kTypeRset = 120;
constexpr int16_t kSqlRset = 119;
// From this protocol on, a parameter's count can carry the skip flag and a slot can carry the
// absent mark.
constexpr uint16_t kProtoSkipFlag = 18;

void add_param_rec(zpi_stmt* stmt, int32_t code, int32_t column, int64_t row)
{
    const zpi_cnvt_info& c = stmt->con->cnvt_info;
    zpi_diag_add_rec(&stmt->diag, code, column, row, nullptr, c.lang_id, c.client_code);
}

// id.param_type decides whether the section has slots for the parameter; bind_param_type decides
// later whether their values are delivered.
bool out_marked(const zpi_ipd_rec* rec)
{
    return rec != nullptr && rec->in_use && rec->id.param_type != 0;
}

bool delivered_dir(int16_t dir) { return dir == ZSQL_PARAM_INPUT_OUTPUT || dir == ZSQL_PARAM_OUTPUT; }

bool stream_dir(int16_t dir)
{
    return dir == ZSQL_PARAM_INPUT_OUTPUT_STREAM || dir == ZSQL_PARAM_OUTPUT_STREAM;
}

/* One parameter of the statement that the server returns values for: its
   number in statement order, and its records. Under column encryption
   the parameters of encrypted columns live in the second IPD and APD,
   numbered apart. */
struct OutParam {
    uint16_t number;
    zpi_ipd_rec* ipd;
    // Null when the application descriptor has no record at this position; the parameter's slots
    // must still be read to reach the next ones.
    zpi_ad_rec* apd;
    zpi_desc* app;
};

/* The walk over the section shared by the readers: what a slot does is
   the reader's. */
struct Walk {
    zpi_stmt* stmt;
    int32_t failed = 0;
    int32_t warned = 0;

    void note(int32_t rc)
    {
        // A failure outweighs a warning whatever their order, and neither is ever reset, so one
        // bad value makes the whole walk return -1 while the others are still delivered.
        if (rc < 0)
            failed = 1;
        else if (rc == 1)
            warned = 1;
    }
    int32_t result() const { return failed ? -1 : warned ? 1 : 0; }

    /* Parameter p's value for row ordinal j (len -2 NULL, -3 none). */
    void slot(const OutParam& param, uint64_t j, const uint8_t* value, int32_t len)
    {
        const uint16_t p = param.number;
        zpi_ipd_rec* ipd = param.ipd;
        zpi_desc* app = param.app;
        zpi_ad_rec* apd = param.apd;
        if (apd == nullptr || !apd->bound)
            return;
        const int16_t dir = ipd->bind_param_type;
        if (!delivered_dir(dir)) {
            // Nothing is written for a stream parameter here; the mark tells keep_section to hold
            // on to the bytes.
            if (stream_dir(dir))
                stmt->out_streamed = 1;
            return;
        }
        // Ordinals count the rows sent, not the rows of the application's array. If only rows 0
        // and 2 were sent, j = 1 goes to row 2. An ordinal past sent_count stands for itself, and
        // the check against array_size covers both cases.
        const uint64_t app_row = j < stmt->sent_count ? stmt->sent_rows[j] : j;
        if (app_row >= app->array_size)
            return;
        const int64_t offset = app->bind_offset_ptr != nullptr ? *app->bind_offset_ptr : 0;
        void* data = nullptr;
        int64_t elem = 0;
        int64_t* len_at = nullptr;
        int64_t* ind_at = nullptr;
        int64_t* len2_at = nullptr;
        zpi_get_nth_row_ad_data_ptr(apd, app->bind_type, 0, app_row, offset, &data, &elem, &len_at,
                                    &ind_at, &len2_at);
        // Diagnostic records number rows from 1 in the order sent, so this can differ from
        // app_row.
        const int64_t row = static_cast<int64_t>(j) + 1;
        if (ipd->id.dtype.type == kTypeRset) {
            if (ipd->desc_type.concise_type != kSqlRset) {
                add_param_rec(stmt, kErrRsetType, p, row);
                note(-1);
                return;
            }
            // A cursor parameter has no bytes to convert; its rows are fetched through a statement
            // handle, and only for the input-output direction.
            if (dir == ZSQL_PARAM_INPUT_OUTPUT)
                note(open_rset(p, row, data, ind_at, len_at));
            return;
        }
        if (apd->desc_type.concise_type == ZSQL_C_LOB_HANDLE) {
            note(fill_locator(param, row, data, value, len, ind_at, len_at));
            return;
        }
        /* An encrypted column's value comes as cipher text: opened before
           its conversion, a failure failing only this value. */
        ZpiFeClear clear;
        if (len >= 0 && ipd->id.is_fenc != 0 && stmt->con->fe_mode != 0 &&
            !zpi_dtype_is_lob(static_cast<int32_t>(ipd->id.dtype.type))) {
            if (const int32_t fe = zpi_fenc_open(stmt, ipd->id.fenc_info, value,
                                                 static_cast<uint32_t>(len), &clear);
                fe != 0) {
                add_param_rec(stmt, fe, p, row);
                note(-1);
                return;
            }
            // value now points into clear, which must therefore live until the conversion below is
            // done.
            value = clear.bytes;
            len = static_cast<int32_t>(clear.len);
        }
        // The conversion knows only NULL, so an absent value (-3) is passed as -2 and reaches the
        // application as NULL.
        note(zpi_fill_single_out_param(stmt, p, row, value, len < 0 ? kNullLen : len, apd, ipd,
                                       data, elem, ind_at, len_at, len2_at));
    }

    /* The locator handle the application bound, filled from the LOB's
       image: it then reads, writes and measures the server's LOB. */
    int32_t fill_locator(const OutParam& param, int64_t row, void* data, const uint8_t* value,
                         int32_t len, int64_t* ind, int64_t* oct)
    {
        const uint16_t p = param.number;
        const zpi_ipd_rec* ipd = param.ipd;
        if (data == nullptr) {
            add_param_rec(stmt, kErrDataBuffer, p, row);
            return -1;
        }
        if (!zpi_dtype_is_lob(static_cast<int32_t>(ipd->id.dtype.type))) {
            add_param_rec(stmt, kErrCType, p, row);
            return -1;
        }
        void* handle = nullptr;
        // The bound buffer holds the locator's handle, not the locator itself; copying it out asks
        // for no alignment of the buffer.
        std::memcpy(&handle, data, sizeof handle);
        auto* loc = static_cast<zpi_lob_locator*>(handle);
        const bool null = len < 0;
        if (zpi_fill_loblctr_info(loc, &ipd->id.dtype, value, null ? kNullLen : len, zpi_lob_row_ref(stmt),
                                  stmt->result_svr > 0 ? 1 : 0) != 0) {
            add_param_rec(stmt, kErrDataBuffer, p, row);
            return -1;
        }
        /* A parameter the server describes as a LOB takes the kind the
           application bound it as. */
        const int32_t bound = ipd->desc_type.concise_type;
        if (ipd->id.is_lob != 0 && zpi_dtype_is_lob(bound))
            std::memcpy(loc->type_desc, &bound, sizeof bound);
        zpi_set_ind_oct_len(null ? ZPI_NULL_DATA : 8, null ? 0 : 8, ind, oct, nullptr);
        return 0;
    }

    /* The result set of a cursor parameter into the statement handle the
       application bound for it. */
    int32_t open_rset(uint16_t p, int64_t row, void* data, int64_t* ind, int64_t* oct)
    {
        auto* target = data != nullptr ? static_cast<zpi_stmt*>(*static_cast<zhstmt*>(data)) : nullptr;
        if (target == nullptr) {
            add_param_rec(stmt, kErrDataBuffer, p, row);
            return -1;
        }
        // The target is prepared for a fresh request: its end mark and function code are cleared,
        // and it takes over this statement's result_svr so that it asks the server that ran the
        // execution.
        target->last_result = 0;
        target->diag.fcode = 0;
        target->result_svr = stmt->result_svr;
        const int32_t rc = zpi_more_results_low(target, 1);
        // A cursor without a result set counts as delivered too, and a warning on the target is
        // not passed on to the walk.
        if (rc == 0 || rc == 1 || rc == ZSQL_NO_DATA) {
            zpi_set_ind_oct_len(8, 8, ind, oct, nullptr);
            return 0;
        }
        if (rc == ZSQL_INVALID_HANDLE) {
            add_param_rec(stmt, kErrDataBuffer, p, row);
            return -1;
        }
        // The application looks at the statement it executed, so the target's records move there;
        // they have to be copied before they are cleared.
        zpi_copy_diag_info(&target->diag, &stmt->diag);
        zpi_diag_clear(&target->diag);
        return -1;
    }
};

/* The absent marks of a parameter, one per row sent, cleared. */
bool clear_absent(zpi_ipd_rec* rec, uint64_t rows)
{
    // The number of rows sent can change between executions, so the array is made anew each time.
    // With no rows there is none, which mark_absent allows for.
    if (rec->out_null_flags != nullptr)
        di_free(&zpi_mem_mgmt, rec->out_null_flags);
    rec->out_null_flags = nullptr;
    if (rows == 0)
        return true;
    rec->out_null_flags = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, rows, __FILE__, __LINE__));
    if (rec->out_null_flags == nullptr)
        return false;
    std::memset(rec->out_null_flags, 0, rows);
    return true;
}

void mark_absent(zpi_ipd_rec* rec, uint64_t j, uint64_t rows)
{
    // A walk can have more slots than rows sent: with 3 rows and 5 values, slots 3 and 4 have no
    // mark to set.
    if (j < rows && rec->out_null_flags != nullptr)
        rec->out_null_flags[j] = 1;
}

/* Where a walk over a section starts: the session's protocol, the
   parameters, and a reader bounded by the section. */
struct Section {
    uint16_t proto;
    msg_rd rd;
    Section(zpi_stmt* stmt, const uint8_t* at, uint32_t avail, uint32_t* out_len)
        : proto(stmt->con->sess_info.svr_version)
    {
        *out_len = 0;
        msg_rd_init(&rd, at, avail, 0);
    }
};

/* The parameters the server returns values for, in statement order, found
   once for a section that repeats them row after row. With marks_stream a
   stream parameter marks the statement, as the execute validator reads. */
std::vector<OutParam> out_params(zpi_stmt* stmt, bool marks_stream = false)
{
    // The parameters of both descriptors are counted together, since p runs over the statement's
    // own numbering.
    const bool fe_on = stmt->con->fe_mode != 0;
    const uint32_t plain_n = zpi_get_desc_count(&stmt->ipd);
    const uint32_t n = plain_n + (fe_on ? zpi_get_desc_count(&stmt->ipd2) : 0u);
    std::vector<OutParam> out;
    uint16_t plain = 0;
    uint16_t enc = 0;
    for (uint32_t p = 1; p <= n; ++p) {
        const bool second = fe_on && zpi_stmt_get_fe_flag(stmt, static_cast<uint16_t>(p)) != 0;
        zpi_desc* idesc = second ? &stmt->ipd2 : &stmt->ipd;
        zpi_desc* adesc = second ? &stmt->apd2 : stmt->cur_apd;
        // Each descriptor keeps its own count, which must advance even for parameters skipped
        // below. With parameter 2 of 3 encrypted, p = 1 is record 1 of ipd, p = 2 record 1 of
        // ipd2, and p = 3 record 2 of ipd.
        const uint16_t i = second ? ++enc : ++plain;
        if (i > zpi_get_desc_count(idesc))
            continue;
        zpi_ipd_rec* ipd = zpi_desc_ipd_rec(idesc, i);
        if (!out_marked(ipd))
            continue;
        if (marks_stream && stream_dir(ipd->bind_param_type))
            stmt->out_streamed = 1;
        out.push_back({static_cast<uint16_t>(p), ipd,
                       i <= adesc->count ? zpi_desc_ad_rec(adesc, i) : nullptr, adesc});
    }
    return out;
}

/* What the validators check of one value of a delivered parameter. */
bool value_fits(const zpi_stmt* stmt, const zpi_ipd_rec* ipd, const zpi_ad_rec* apd,
                int32_t len)
{
    // Values that are NULL or will not be delivered pass here, as nothing is going to convert
    // them; the caller has already read past their bytes.
    if (apd == nullptr || !apd->bound || !delivered_dir(ipd->bind_param_type) || len < 0)
        return true;
    if (zpi_dtype_is_lob(static_cast<int32_t>(ipd->id.dtype.type))) {
        // A LOB image has to be longer than its minimum: with the rowid layout 46 bytes are
        // refused and 47 pass.
        const int32_t min = msg_proto_has_rowid_layout(stmt->con->sess_info.svr_version) ? 46 : 42;
        return len > min;
    }
    return true;
}

}  // namespace

void zpi_set_ipd_rec_unused(zpi_desc* desc, uint16_t first)
{
    // Records are numbered from 1. With a count of 5 and first = 4, records 4 and 5 are dropped,
    // and out_marked then passes over them.
    for (uint32_t i = first; i <= desc->count; ++i) {
        if (zpi_ipd_rec* rec = zpi_desc_ipd_rec(desc, static_cast<uint16_t>(i)); rec != nullptr)
            rec->in_use = 0;
    }
}

int32_t zpi_fill_single_out_param(zpi_stmt* stmt, uint16_t param, int64_t row,
                                  const uint8_t* value, int32_t len, zpi_ad_rec* apd,
                                  zpi_ipd_rec* ipd, void* data, int64_t buf_len, int64_t* ind,
                                  int64_t* oct_len, int64_t* len2)
{
    const zpi_dtype_info* type = &ipd->id.dtype;
    // NULL skips both the LOB steps and the missing-buffer case and goes straight to
    // zpi_deliver_value.
    if (len != kNullLen && zpi_dtype_is_lob(static_cast<int32_t>(type->type))) {
        /* Each value's image is read afresh: the rows of an array share
           the parameter's LOB information. */
        zpi_lob_info* info = zpi_lob_info_ready(&ipd->id, 1);
        if (info == nullptr) {
            add_param_rec(stmt, ZPI_EOUT_OF_MEMORY, param, row);
            return -1;
        }
        const int32_t row_ref = zpi_lob_row_ref(stmt);
        // The first byte of the image picks the path: 2 or 4 sends the whole image to
        // zpi_fill_lob_data, the rest is read as in-row data. The row goes back to counting from 0
        // for that call.
        if (len > 0 && (value[0] == 2 || value[0] == 4)) {
            int64_t consumed = 0;
            const int32_t rc = zpi_fill_lob_data(stmt, row_ref, info, row - 1, param, apd->desc_type.concise_type,
                                                 type, &apd->zone, value, static_cast<uint32_t>(len), data, buf_len,
                                                 ind, oct_len, &consumed, len2);
            // Cleared at once, because the next row of the array uses the same LOB information.
            zpi_reset_lob_info(info);
            return rc == ZSQL_NO_DATA ? 0 : rc;
        }
        const int32_t head = zpi_read_inrow_lob_info(stmt->con, info, value, static_cast<uint32_t>(len), row_ref);
        if (head < 0) {
            add_param_rec(stmt, head, param, row);
            return -1;
        }
        // Past the head only the content is left, so an in-row LOB is converted below like a plain
        // value.
        value += head;
        len = static_cast<int32_t>(info->length);
    }
    // Without a data buffer the application still learns the length it needs, together with a
    // truncation warning. When no length can be given in advance, zpi_deliver_value decides.
    if (len != kNullLen && data == nullptr) {
        const int64_t need = zpi_get_d2c_val_len(apd->desc_type.concise_type,
                                                 static_cast<int32_t>(type->type), len);
        if (need >= 0) {
            zpi_set_ind_oct_len(need, need, ind, oct_len, len2);
            add_param_rec(stmt, kWarnTruncate, param, row);
            return 1;
        }
    }
    return zpi_deliver_value(stmt, param, row, type, apd, value, len, data, buf_len, ind, oct_len,
                             len2);
}

int32_t zpi_fill_out_param(zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                           uint32_t* out_len)
{
    *out_len = 0;
    stmt->out_result_cnt = 1;
    const uint16_t proto = stmt->con->sess_info.svr_version;
    msg_rd rd;
    msg_rd_init(&rd, section, avail, 0);
    Walk walk{stmt};
    const std::vector<OutParam> marked = out_params(stmt);
    for (uint64_t j = 0; j < stmt->sent_count; ++j) {
        for (const OutParam& param : marked) {
            param.ipd->out_rows = 1;
            const uint8_t* value = nullptr;
            int32_t len = 0;
            // A slot that cannot be read has no known end, so the following ones cannot be found
            // and the walk stops. Values delivered before stay in place, and out_len remains 0.
            if (!msg_out_read_value(&rd, proto, &value, &len)) {
                add_param_rec(stmt, ZPI_EINVALID_MSG, -1, -1);
                return -1;
            }
            walk.slot(param, j, value, len);
        }
    }
    *out_len = rd.off;
    return walk.result();
}

int32_t zpi_fill_out_param2(zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                            uint32_t* out_len)
{
    *out_len = 0;
    stmt->out_result_cnt = 1;
    const uint16_t proto = stmt->con->sess_info.svr_version;
    const uint64_t sent = stmt->sent_count;
    msg_rd rd;
    msg_rd_init(&rd, section, avail, 0);
    Walk walk{stmt};
    for (const OutParam& param : out_params(stmt)) {
        zpi_ipd_rec* ipd = param.ipd;
        uint32_t v = msg_rd_u32(&rd);
        if (rd.bad) {
            add_param_rec(stmt, ZPI_EINVALID_MSG, -1, -1);
            return -1;
        }
        // The flag shares the word with the count and has to go before v is used as a number;
        // older protocols have no flag, so their word is taken whole.
        if (proto >= kProtoSkipFlag)
            v &= ~MSG_OUT_SKIP_FLAG;
        const zpi_ad_rec* apd = param.apd;
        // More values than the bound array has rows are refused before the first one is written.
        // Unbound and stream parameters are exempt, as nothing of theirs is written.
        if (apd != nullptr && apd->bound && delivered_dir(ipd->bind_param_type) &&
            v > param.app->array_size) {
            add_param_rec(stmt, kErrBindType, -1, -1);
            return -1;
        }
        ipd->out_rows = v;
        // The statement keeps the largest count among its parameters, and at least 1.
        if (v > stmt->out_result_cnt)
            stmt->out_result_cnt = v;
        if (!clear_absent(ipd, sent)) {
            add_param_rec(stmt, ZPI_EOUT_OF_MEMORY, -1, -1);
            return -1;
        }
        // Covers both the values counted and the rows sent. With 3 rows sent and v = 1, slot 0 is
        // read and slots 1 and 2 are marked absent and delivered as NULL; with v = 5 all five are
        // read.
        const uint64_t slots = v > sent ? v : sent;
        for (uint64_t j = 0; j < slots; ++j) {
            const uint8_t* value = nullptr;
            int32_t len = kAbsentLen;
            /* Rows past the values the server counted have none. */
            if (j < v && !msg_out_read_value(&rd, proto, &value, &len)) {
                add_param_rec(stmt, ZPI_EINVALID_MSG, -1, -1);
                return -1;
            }
            if (len == kAbsentLen)
                mark_absent(ipd, j, sent);
            walk.slot(param, j, value, len);
        }
    }
    *out_len = rd.off;
    return walk.result();
}

int32_t zpi_validate_fill_out_param(zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                                    uint32_t* out_len)
{
    Section sec(stmt, section, avail, out_len);
    const uint16_t proto = sec.proto;
    msg_rd& rd = sec.rd;
    // Asking for the stream marks makes this check change the statement: out_streamed is set even
    // though no value is delivered.
    const std::vector<OutParam> marked = out_params(stmt, true);
    for (uint64_t j = 0; j < stmt->sent_count; ++j) {
        for (const OutParam& param : marked) {
            const uint8_t* value = nullptr;
            int32_t len = 0;
            if (!msg_out_read_value(&rd, proto, &value, &len) ||
                !value_fits(stmt, param.ipd, param.apd, len))
                return ZPI_EINVALID_MSG;
        }
    }
    *out_len = rd.off;
    return ZPI_MSG_VALID;
}

int32_t zpi_validate_fill_out_param2(zpi_stmt* stmt, const uint8_t* section, uint32_t avail,
                                     uint32_t* out_len)
{
    Section sec(stmt, section, avail, out_len);
    const uint16_t proto = sec.proto;
    msg_rd& rd = sec.rd;
    for (const OutParam& param : out_params(stmt, true)) {
        const zpi_ipd_rec* ipd = param.ipd;
        // A count that cannot be read sets rd.bad, which keeps the loop from starting and fails
        // the section just after it. A count larger than the data ends at the first slot that
        // cannot be read.
        uint32_t v = msg_rd_u32(&rd);
        if (proto >= kProtoSkipFlag)
            v &= ~MSG_OUT_SKIP_FLAG;
        const zpi_ad_rec* apd = param.apd;
        for (uint32_t j = 0; j < v && !rd.bad; ++j) {
            const uint8_t* value = nullptr;
            int32_t len = 0;
            if (!msg_out_read_value(&rd, proto, &value, &len) || !value_fits(stmt, ipd, apd, len))
                return ZPI_EINVALID_MSG;
        }
        if (rd.bad)
            return ZPI_EINVALID_MSG;
    }
    *out_len = rd.off;
    return ZPI_MSG_VALID;
}

namespace {

using SectionFn = int32_t (*)(zpi_stmt*, const uint8_t*, uint32_t, uint32_t*);

/* The section where rd stands, walked by the layout of the session's
   protocol; rd moves past what the walk took. */
int32_t on_section(zpi_stmt* stmt, msg_rd* rd, SectionFn row_major, SectionFn param_major)
{
    uint32_t used = 0;
    const SectionFn fn =
        stmt->con->sess_info.svr_version >= MSG_PROTO_PARAM_MAJOR ? param_major : row_major;
    const int32_t rc = fn(stmt, rd->msg + rd->off, msg_rd_left(rd), &used);
    // A walk that reached the end reports its length even when single values failed, so rd passes
    // the section; one that broke off leaves used at 0 and rd where it was.
    msg_rd_bytes(rd, used);
    return rc;
}

/* A section that holds a stream parameter is kept whole for the piecewise
   reading of its values; at most one copy, the latest. */
void keep_section(zpi_stmt* stmt, const uint8_t* at, uint32_t len)
{
    if (!stmt->out_streamed)
        return;
    // The old copy goes first, so when memory runs out the statement has no section at all instead
    // of one from an earlier answer.
    if (stmt->out_data != nullptr)
        di_free(&zpi_mem_mgmt, stmt->out_data);
    stmt->out_data = nullptr;
    stmt->out_data_len = 0;
    // An empty section still gets one byte, so a null out_data always means that nothing is kept.
    auto* copy = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, len > 0 ? len : 1, __FILE__, __LINE__));
    if (copy == nullptr) {
        add_param_rec(stmt, ZPI_EOUT_OF_MEMORY, -1, -1);
        return;
    }
    if (len > 0)
        std::memcpy(copy, at, len);
    stmt->out_data = copy;
    stmt->out_data_len = len;
}

/* The per-row counts behind the section of an array execution: each row
   sent gets its count at its application row in the bound count array,
   when there is one; nothing goes past that array. */
bool read_row_counts(zpi_stmt* stmt, msg_rd* rd, std::vector<int64_t>* counts)
{
    const uint32_t n = msg_rd_u32(rd);
    // Dividing the bytes left avoids an overflow of n * 8, and an impossible count is refused
    // before the vector grows. With 20 bytes left, at most 2 counts are accepted.
    if (rd->bad || n > msg_rd_left(rd) / 8)
        return false;
    counts->resize(n);
    for (uint32_t j = 0; j < n; ++j)
        (*counts)[j] = static_cast<int64_t>(msg_rd_u64(rd));
    const zpi_desc* app = stmt->cur_apd;
    if (app->param_affect_rows_ptr == nullptr)
        return true;
    // Counts beyond the rows sent have no application row; they stay in the vector only.
    const uint64_t rows = n < stmt->sent_count ? n : stmt->sent_count;
    for (uint64_t j = 0; j < rows; ++j) {
        const uint64_t app_row = stmt->sent_rows[j];
        if (app_row < app->array_size)
            app->param_affect_rows_ptr[app_row] = (*counts)[j];
    }
    return true;
}

}  // namespace

int32_t zpi_resp_out_params(zpi_stmt* stmt, msg_rd* rd)
{
    const uint32_t start = rd->off;
    const int32_t rc = on_section(stmt, rd, zpi_fill_out_param, zpi_fill_out_param2);
    // The copy is made after the walk, because it is the walk that meets stream parameters and
    // sets out_streamed.
    if (!rd->bad)
        keep_section(stmt, rd->msg + start, rd->off - start);
    return rc;
}

int32_t zpi_resp_out_params_array(zpi_stmt* stmt, msg_rd* rd)
{
    // The row counts stand behind the section, but a parameter with the skip flag can only be read
    // with them. The section is therefore walked twice: once to find its end, and again for
    // delivery after the counts are read.
    stmt->out_result_cnt = 1;
    const uint16_t proto = stmt->con->sess_info.svr_version;
    const uint64_t sent = stmt->sent_count;
    // The first walk finds where the counts start, as the validator does.
    const uint32_t start = rd->off;
    uint32_t sec_len = 0;
    const SectionFn walk_fn = proto >= MSG_PROTO_PARAM_MAJOR ? zpi_validate_fill_out_param2
                                                             : zpi_validate_fill_out_param;
    if (walk_fn(stmt, rd->msg + start, msg_rd_left(rd), &sec_len) != ZPI_MSG_VALID) {
        add_param_rec(stmt, ZPI_EINVALID_MSG, -1, -1);
        return -1;
    }
    // The validating walk has already set out_streamed where needed, so the section can be kept
    // before any value is delivered.
    keep_section(stmt, rd->msg + start, sec_len);
    msg_rd_bytes(rd, sec_len);
    std::vector<int64_t> counts;
    if (!read_row_counts(stmt, rd, &counts)) {
        add_param_rec(stmt, ZPI_EINVALID_MSG, -1, -1);
        return -1;
    }
    // In the row-by-row layout every row has its slots, so the counts are not needed to read it.
    if (proto < MSG_PROTO_PARAM_MAJOR) {
        uint32_t used = 0;
        return zpi_fill_out_param(stmt, rd->msg + start, sec_len, &used);
    }
    msg_rd sec;
    msg_rd_init(&sec, rd->msg + start, sec_len, 0);
    Walk walk{stmt};
    bool many = false;
    uint64_t total = 0;
    // Counts of 1, 0 and 2 give many = true and total = 3.
    for (const int64_t c : counts) {
        many = many || c > 1;
        total += static_cast<uint64_t>(c);
    }
    for (const OutParam& param : out_params(stmt)) {
        zpi_ipd_rec* ipd = param.ipd;
        const uint32_t word = msg_rd_u32(&sec);
        const bool skip = proto >= kProtoSkipFlag && (word & MSG_OUT_SKIP_FLAG) != 0;
        const uint32_t v = proto >= kProtoSkipFlag ? word & ~MSG_OUT_SKIP_FLAG : word;
        ipd->out_rows = static_cast<uint32_t>(total);
        if (v > stmt->out_result_cnt)
            stmt->out_result_cnt = v;
        if (!clear_absent(ipd, sent)) {
            add_param_rec(stmt, ZPI_EOUT_OF_MEMORY, -1, -1);
            return -1;
        }
        const zpi_ad_rec* apd = param.apd;
        const bool delivered = apd != nullptr && apd->bound && delivered_dir(ipd->bind_param_type);
        // Only the v values the server counted are read; the slots past
        // them have none.
        uint32_t left = v;
        const uint64_t slots = v > sent ? v : sent;
        for (uint64_t j = 0; j < slots; ++j) {
            // Under the skip flag a row with a count of 0 has no slot on the wire. With counts 1,
            // 0, 1 and v = 2, row 0 takes the first value, row 1 is marked without reading, and
            // row 2 takes the second. If some row has more than one value, slots no longer match
            // rows and reading goes on.
            if (j < sent && skip && j < counts.size() && counts[j] == 0) {
                mark_absent(ipd, j, sent);
                if (!many)
                    continue;
            }
            // All v values are used up; reading on would take the next parameter's count for a
            // value.
            if (left == 0) {
                mark_absent(ipd, j, sent);
                walk.slot(param, j, nullptr, kAbsentLen);
                continue;
            }
            left--;
            const uint8_t* value = nullptr;
            int32_t len = 0;
            if (!msg_out_read_value(&sec, proto, &value, &len)) {
                add_param_rec(stmt, ZPI_EINVALID_MSG, -1, -1);
                return -1;
            }
            // A slot the server marked absent leaves the application's buffer and indicator
            // untouched.
            if (len == kAbsentLen) {
                mark_absent(ipd, j, sent);
                continue;
            }
            // Once a row has several values, a slot no longer tells which array row it belongs to,
            // so a bound output parameter fails the call. Unbound and stream parameters are just
            // read past.
            if (many && delivered) {
                add_param_rec(stmt, kErrBindType, -1, -1);
                return -1;
            }
            walk.slot(param, j, value, len);
        }
    }
    return walk.result();
}

bool zpi_validate_out_params(zpi_stmt* stmt, msg_rd* rd)
{
    // Only a section that passes moves rd, which then stands at whatever follows the output
    // parameters.
    return on_section(stmt, rd, zpi_validate_fill_out_param, zpi_validate_fill_out_param2) ==
           ZPI_MSG_VALID;
}

bool msg_out_read_value(msg_rd* rd, uint16_t proto, const uint8_t** bytes, int32_t* len)
{
    *bytes = nullptr;
    // A slot starts with a 16-bit word that is either a mark (NULL, absent, or a 32-bit length
    // following) or the length itself.
    const uint16_t mark = msg_rd_u16(rd);
    if (rd->bad)
        return false;
    if (mark == MSG_FLD_NULL) {
        *len = kNullLen;
        return true;
    }
    // Before this protocol the same number is an ordinary length, so the mark is recognised only
    // from there on.
    if (mark == MSG_OUT_ABSENT && proto >= kProtoSkipFlag) {
        *len = kAbsentLen;
        return true;
    }
    uint32_t n = mark;
    if (mark == MSG_FLD_LONG) {
        n = msg_rd_u32(rd);
        // The limit keeps the length from turning negative in the cast, where it could be taken
        // for the NULL or absent mark.
        if (rd->bad || n > INT32_MAX)
            return false;
    }
    *bytes = msg_rd_bytes(rd, n);
    *len = static_cast<int32_t>(n);
    // An empty value is valid even without a pointer; for any other length a null pointer means
    // the bytes were not there.
    return *bytes != nullptr || n == 0;
}
