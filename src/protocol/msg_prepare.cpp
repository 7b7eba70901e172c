/* PREPARE requests and answers, and the descriptions of parameters and
   result columns that PREPARE, execute and more-results answers carry.
   Every reader keeps within the received bytes whether or not the answer
   was validated; the validators walk the same layout and refuse. */
#include "protocol/msg_prepare.h"

#include <cstring>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "os/interlock.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_local.h"
#include "protocol/msg_outparam.h"
#include "protocol/msg_read.h"
#include "protocol/msg_text.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"
#include "protocol/svr_writers.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"

namespace {

// Sends SQL text for preparation and turns the server's answer into filled descriptors on the
// statement. A request sets its header fields first, then appends the text converted to the
// server's code page, and its length is stored last. An answer is read front to back: parameter
// descriptions, their object type descriptors, column descriptions, their object type descriptors,
// with a running offset handed from one step to the next. The validators follow the same order
// without touching the descriptors, so a change of layout has to be made in both walks. Reader
// failures reach the caller as -1 with a record on the statement.
constexpr int32_t kErrUtfCut = -70009;
constexpr int32_t kErrStrCut = -70037;
constexpr int32_t kErrBoolean = -70087;
constexpr int32_t kErrUnknownType = -70099;
constexpr uint32_t kInlineSql = 512;
constexpr uint32_t kInlineSqlBuf = 2048;
// The reader and the validator both take this limit, so that a name the validator passes is not
// refused later by zpi_fill_desc_id_common.
constexpr uint32_t kFencNameMax = 131;
constexpr int32_t kTypeVarbinary = 18;
constexpr int32_t kTypeBoolean = 13;
constexpr int32_t kTypeNullKind = 54;
/* Statement kinds of positioned statements. */
constexpr uint16_t kFcodePosUpdate = 43;
constexpr uint16_t kFcodePosDelete = 44;

using ziz::protocol::add_rec;
using ziz::protocol::kErrGeneral;

// Folds the server index into the two slots of svr_stmt_id: 0 stays 0, while 1, 2 or 3 all give
// slot 1.
int32_t prepare_svr_slot(const msgbuf* buf) { return buf->svr_index > 0 ? 1 : 0; }

/* The SQL text in the server's code page into dst of room bytes; the
   bytes written, or a negative code. */
int64_t cnvt_sql(int32_t mode, const zpi_cnvt_info& c, int32_t stmt_code, const char* sql,
                 uint32_t len, char* dst, int64_t room)
{
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    int32_t rc = ZQ_CVT_OK;
    switch (mode) {
    case ZPI_CNVT_UTF8_TO_LOCAL:
        rc = zq_UtfToLocal_ex(sql, len, c.server_code, dst, room, &chars, &used, &written);
        break;
    case ZPI_CNVT_LOCAL_TO_UTF8:
        rc = zq_LocalToUtf_ex(sql, len, stmt_code, dst, room, &chars, &used, &written);
        break;
    default:
        rc = zq_GbkToGb18030_ex(sql, len, dst, room, &chars, &used, &written);
        break;
    }
    // Success alone is not enough: the whole input must have been consumed. If 90 of 100 bytes
    // were converted, the statement would reach the server cut short, so this counts as a failure.
    // The code tells the UTF-8 to local direction from the other two.
    if (rc != ZQ_CVT_OK || used != static_cast<int64_t>(len) || written < 0 || written > room)
        return mode == ZPI_CNVT_UTF8_TO_LOCAL ? kErrUtfCut : kErrStrCut;
    return written;
}

/* A description's name into a 129-byte field. */
void copy_desc_name(const zpi_cnvt_info* cnvt, const uint8_t* src, uint32_t n, char* dst)
{
    msg_cnvt_answer_text(cnvt, src, n, dst, ZPI_DESC_NAME_SIZE);
}

int32_t type_error(int32_t type) { return type == kTypeBoolean ? kErrBoolean : kErrUnknownType; }

/* The head of a description and its type: 0, or -1 with a record. */
int32_t check_desc_head(zpi_stmt* stmt, const uint8_t* d, uint32_t avail)
{
    // The head must be there in full before the type at offset 0 and the scale at offset 8 are
    // read. fill_ipd_info also relies on this check when it reads the flags at offset 16.
    if (avail < MSG_DESINFO_HEAD_LEN) {
        add_rec(stmt, ZPI_EINVALID_MSG);
        return -1;
    }
    const int32_t type = static_cast<int32_t>(msg_get_u32(d));
    if (!zpi_is_support_dtype(type, 0)) {
        add_rec(stmt, type_error(type));
        return -1;
    }
    if (zpi_dtype_is_obj(type, static_cast<int32_t>(msg_get_u32(d + 8))) && zpi_type_unpack == nullptr) {
        /* Without the object layer the type descriptors cannot be read. */
        add_rec(stmt, kErrGeneral);
        return -1;
    }
    return 0;
}

/* What the type descriptor reader answers for a good one. */
constexpr int32_t kTypeFormOk = 70000;

// Looks at the received bytes and not at the filled record, because zpi_fill_desc_id_common may
// have masked the scale or replaced the type of an encrypted column by then. The count of object
// types must match what the server sent.
bool obj_typed(const uint8_t* d)
{
    return zpi_dtype_is_obj(static_cast<int32_t>(msg_get_u32(d)), static_cast<int32_t>(msg_get_u32(d + 8))) != 0;
}

/* Checks one object type descriptor at body + *off and steps over it. */
bool skip_obj_type(const uint8_t* body, uint32_t avail, uint32_t* off)
{
    zpi_dtype_info node{};
    uint32_t at = *off;
    // The tree is built only to learn where the descriptor ends, and is released at once, whatever
    // the result.
    const int32_t rc = zpi_type_unpack(body, avail, &at, reinterpret_cast<zpi_type_desc*>(&node));
    zpi_free_type_desc(reinterpret_cast<zpi_type_desc*>(&node));
    *off = at;
    return rc == kTypeFormOk;
}

/* A record read again keeps its tree only while its type stays. */
void drop_stale_tree(zpi_desc_id* id, const zpi_dtype_info& before)
{
    if (before.obj_type == nullptr)
        return;
    // With type and scale unchanged the old tree stays in the record, and read_obj_types then
    // discards the newly read one in its favour.
    if (before.type == id->dtype.type && before.scale == id->dtype.scale)
        return;
    // The tree is released through a copy that still carries the old type and scale, since the
    // record already holds the new ones. Clearing the record's pointer afterwards lets
    // read_obj_types attach the new tree.
    zpi_dtype_info old = before;
    if (zpi_free_type_desc != nullptr)
        zpi_free_type_desc(reinterpret_cast<zpi_type_desc*>(&old));
    id->dtype.obj_type = nullptr;
}

/* The object type descriptors behind a list of descriptions, one for each
   object-typed record in order; a record keeps the first tree it got, so
   that descriptors sharing it stay valid. 0, or -1 with a record. */
int32_t read_obj_types(zpi_stmt* stmt, const uint8_t* body, uint32_t avail, uint32_t* off,
                       zpi_desc_id* const* ids, uint16_t n)
{
    // n counts the object-typed records, not all descriptions, and ids lists them in the order of
    // the answer, so descriptor i belongs to ids[i]. The caller's offset moves only past
    // descriptors that were read successfully.
    for (uint16_t i = 0; i < n; ++i) {
        zpi_dtype_info node{};
        uint32_t at = *off;
        const int32_t rc = zpi_type_unpack(body, avail, &at, reinterpret_cast<zpi_type_desc*>(&node));
        if (rc != kTypeFormOk) {
            add_rec(stmt, rc);
            return -1;
        }
        *off = at;
        if (ids[i]->dtype.obj_type != nullptr)
            zpi_free_type_desc(reinterpret_cast<zpi_type_desc*>(&node));
        else
            ids[i]->dtype.obj_type = node.obj_type;
    }
    return 0;
}

/* Walks count descriptions and the object type descriptors behind them as
   the validators see them. 70000 with *out_len; -70101; or 1 when an
   object-typed one makes the rest unknown without the object layer (the
   readers refuse such answers). */
int32_t walk_descs(const uint8_t* desc, uint16_t count, uint32_t avail, int32_t base_flag,
                   uint32_t* out_len)
{
    *out_len = 0;
    uint32_t off = 0;
    uint32_t n_obj = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        // This check comes first because the raw offsets used below are taken from the description
        // without further bounds.
        if (zpi_validate_desc_id_common(desc + off, avail - off, base_flag, &len) != ZPI_MSG_VALID)
            return ZPI_EINVALID_MSG;
        const uint8_t* d = desc + off;
        const uint16_t flags = msg_get_u16(d + 16);
        if (flags & MSG_DESC_ENC_INFO) {
            /* The encryption name's length follows the names, the base name,
               the LOB ids and the key id. */
            uint32_t p = MSG_DESINFO_HEAD_LEN;
            // With names of 5, 3, 4 and 0 bytes, p stands 12 bytes behind the head. Without a base
            // name, a LOB part moves it to 18, and the encryption name's length is then read at
            // 22, behind the four bytes of the key id.
            for (int k = 0; k < 4; ++k)
                p += msg_get_u16(d + 24 + 2 * k);
            if (base_flag)
                p += 2u + msg_get_u16(d + p);
            if (flags & MSG_DESC_LOB)
                p += 6;
            if (msg_get_u16(d + p + 4) > kFencNameMax)
                return ZPI_EINVALID_MSG;
        }
        // Object type descriptors follow the whole list instead of standing beside their
        // descriptions, so they are only counted here and walked after the loop.
        n_obj += obj_typed(d) ? 1 : 0;
        off += len;
    }
    if (n_obj != 0 && zpi_type_unpack == nullptr)
        return 1;
    for (uint32_t k = 0; k < n_obj; ++k)
        if (!skip_obj_type(desc, avail, &off))
            return ZPI_EINVALID_MSG;
    *out_len = off;
    return ZPI_MSG_VALID;
}

int32_t validate_info(const uint8_t* desc, uint16_t count, uint32_t* out_len, uint32_t body_len,
                      int32_t base_flag)
{
    *out_len = 0;
    // An empty list is valid even with no bytes left, so it has to be answered before the size of
    // the body is looked at.
    if (count == 0)
        return ZPI_MSG_VALID;
    if (body_len <= 17)
        return ZPI_EINVALID_MSG;
    const int32_t rc = walk_descs(desc, count, body_len, base_flag, out_len);
    // The answer 1 of walk_descs, an unknown rest, passes as valid here, and *out_len is then 0
    // rather than the size of the list.
    return rc == ZPI_EINVALID_MSG ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
}

/* The function codes whose PREPARE answer a read-write separated
   connection takes without descriptions after -710. */
bool rw_replay_fcode(uint16_t f) { return f == 16 || f == 17 || f == 70 || (f >= 82 && f <= 87); }

// Searches the connection's statements for the id in the given server slot; ids are held per slot,
// so the slot must be that of the server that answered. Null when no statement carries the id.
zpi_stmt* stmt_by_svr_id(zpi_con* con, int32_t slot, uint32_t id)
{
    for (zpi_stmt* s = con->stmts.first; s != nullptr; s = s->next)
        if (s->svr_stmt_id[slot] == id)
            return s;
    return nullptr;
}

/* The parameter descriptions into the IPD and, flagged 0x10, the second
   IPD; 0 with *out_len, or -1 with a record. */
int32_t fill_ipd_info(zpi_stmt* stmt, const uint8_t* desc, uint32_t avail, uint16_t count,
                      uint32_t* out_len)
{
    zpi_con* con = stmt->con;
    const bool fe_on = con->fe_mode != 0;
    // How many parameters are encrypted is known only after reading them all, so each descriptor
    // is first sized for the full count and cut to its real count at the end. With 5 parameters of
    // which 2 are encrypted and FE_MODE on, both start at 5 and end at 3 and 2.
    int32_t rc = zpi_set_desc_count(&stmt->ipd, count);
    if (rc == ZPI_DIAG_CODE_EMPTY && fe_on) {
        rc = zpi_set_desc_count(&stmt->ipd2, count);
        if (rc == ZPI_DIAG_CODE_EMPTY)
            rc = zpi_stmt_init_fe_flag(stmt, count);
    }
    if (rc != ZPI_DIAG_CODE_EMPTY) {
        // A result that is neither empty nor negative is no error code that could be recorded, so
        // the general one takes its place.
        add_rec(stmt, rc < 0 ? rc : kErrGeneral);
        return -1;
    }
    uint16_t n_plain = 0;
    uint16_t n_fe = 0;
    uint32_t off = 0;
    std::vector<zpi_desc_id*> obj_ids;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* d = desc + off;
        if (check_desc_head(stmt, d, avail - off) < 0)
            return -1;
        /* With FE_MODE off an encrypted parameter stays among the plain
           ones with its mark, which the parameter writer refuses. */
        const bool fe = (msg_get_u16(d + 16) & MSG_DESC_ENC_PARA) != 0;
        const bool second = fe && fe_on;
        // Records are numbered from 1 within their own descriptor, hence the increment before use.
        // For plain, encrypted, plain the records are IPD 1, second IPD 1 and IPD 2.
        zpi_ipd_rec* rec = second ? zpi_desc_ipd_rec(&stmt->ipd2, ++n_fe)
                                  : zpi_desc_ipd_rec(&stmt->ipd, ++n_plain);
        // Taken before the description overwrites the type and scale, because drop_stale_tree has
        // to compare the old values with the new.
        const zpi_dtype_info before = rec->id.dtype;
        const int32_t len =
            zpi_fill_desc_id_common(stmt, d, avail - off, &rec->id, &con->cnvt_info, 0);
        if (len < 0) {
            add_rec(stmt, ZPI_EINVALID_MSG);
            return -1;
        }
        drop_stale_tree(&rec->id, before);
        if (obj_typed(d))
            obj_ids.push_back(&rec->id);
        if (fe)
            rec->is_fe = 1;
        // The flag is set for the position in the whole list, not for the record number in the
        // second IPD: an encrypted third parameter is flagged as 3 even when it is record 1 there.
        if (second)
            zpi_stmt_set_fe_flag(stmt, static_cast<uint16_t>(i + 1));
        rec->in_use = 1;
        if (rec->desc_from_server)
            zpi_dtype_info_2_desc_type(&rec->id.dtype, &rec->desc_type, con->conf.dec2doub,
                                       con->conf.vchr_mxsz_desc);
        off += static_cast<uint32_t>(len);
    }
    // By now off stands behind the last description, where the object type descriptors begin;
    // reading them moves it on, so *out_len covers both.
    if (!obj_ids.empty() &&
        read_obj_types(stmt, desc, avail, &off, obj_ids.data(), static_cast<uint16_t>(obj_ids.size())) < 0)
        return -1;
    // Cuts the descriptors to the records really filled. This waits until the object types are
    // attached, as obj_ids points into those records.
    zpi_set_desc_count(&stmt->ipd, n_plain);
    if (fe_on)
        zpi_set_desc_count(&stmt->ipd2, n_fe);
    *out_len = off;
    return 0;
}

}  // namespace

int32_t msg_write_svr_text(msgbuf* buf, const zpi_con* con, int32_t code_page, const char* text,
                           uint32_t len)
{
    // A pair of code pages that needs none of the three conversions sends the text byte for byte.
    // In either case a zero byte is written behind the text.
    const int32_t mode = zpi_get_cnvt_mode(code_page, con->cnvt_info.server_code);
    if (mode != ZPI_CNVT_UTF8_TO_LOCAL && mode != ZPI_CNVT_LOCAL_TO_UTF8 &&
        mode != ZPI_CNVT_GBK_TO_GB18030) {
        msgbuf_write(buf, text, len);
        msgbuf_write_1byte(buf, 0);
        return 0;
    }
    char inline_buf[kInlineSqlBuf];
    char* dst = inline_buf;
    uint64_t cap = kInlineSqlBuf;
    if (len > kInlineSql) {
        // Allows four output bytes for each input byte, plus one: 600 bytes of text get 2401, of
        // which the conversion may fill 2400. The product is formed in 64 bits so that a very long
        // text cannot wrap it.
        cap = 4ull * len + 1;
        dst = static_cast<char*>(di_malloc(&zpi_mem_mgmt, cap, __FILE__, __LINE__));
        if (dst == nullptr)
            return ZPI_EOUT_OF_MEMORY;
    }
    const int64_t n = cnvt_sql(mode, con->cnvt_info, code_page, text, len, dst,
                               static_cast<int64_t>(cap) - 1);
    // The buffer is written only after the conversion succeeded, so a failure leaves no partial
    // text in the message.
    if (n >= 0) {
        msgbuf_write(buf, dst, static_cast<uint32_t>(n));
        msgbuf_write_1byte(buf, 0);
    }
    if (dst != inline_buf)
        di_free(&zpi_mem_mgmt, dst);
    return n < 0 ? static_cast<int32_t>(n) : 0;
}

int32_t zpi_req_write_sql(zpi_stmt* stmt, msgbuf* buf, const char* sql)
{
    // The length comes from strlen, so the SQL must end in a zero byte and anything behind the
    // first one is not sent.
    return msg_write_svr_text(buf, stmt->con, stmt->code_page, sql, static_cast<uint32_t>(strlen(sql)));
}

int32_t zpi_req_prepare(zpi_stmt* stmt, msgbuf* buf, const char* sql, int32_t exec_too)
{
    zpi_con* con = stmt->con;
    stmt->exec_rows_sum = 0;
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_PREPARE);
    uint8_t* hdr = msgbuf_req_hdr(buf);
    // Autocommit is passed on only when the statement is executed along with its preparation; a
    // plain PREPARE sends 0 even on an autocommit connection.
    msg_put_u8(hdr + MSG_PREP_AUTOCOMMIT, exec_too && con->autocommit ? 1 : 0);
    msg_put_u8(hdr + MSG_PREP_EXEC_TOO, exec_too ? 1 : 0);
    msg_put_u32(hdr + MSG_PREP_FWD_ONLY, stmt->cursor_type == 0 ? 1 : 0);
    msg_put_u64(hdr + MSG_PREP_MAX_ROWS, static_cast<uint64_t>(stmt->row_limit));
    msg_put_u8(hdr + MSG_PREP_RS_FORM, stmt->result_form);
    msg_put_u16(hdr + MSG_PREP_BDTA_ROWS, stmt->batch_rows);
    msg_put_u32(hdr + MSG_PREP_TIMEOUT, static_cast<uint32_t>(stmt->query_timeout));
    /* The loader stores its own byte here; it travels as it is. */
    msg_put_u8(hdr + MSG_PREP_INTERNAL, stmt->internal);
    // Other threads of the connection move the server index under the
    // exchange lock; it is read the way they write it.
    const uint32_t idx = os_interlock_read(&con->svr_index);
    // A nonzero index picks the standby only if there is one; otherwise the primary's key decides
    // whether the session id is sent.
    zpi_con_svr* svr = idx != 0 && con->standby != nullptr ? con->standby : con->primary;
    if (svr != nullptr && svr->key.prepare_with_sess_id)
        msg_put_u64(hdr + MSG_PREP_SESS_ID, static_cast<uint64_t>(svr->key.sess_id));

    const int32_t rc = msg_write_svr_text(buf, con, stmt->code_page, sql,
                                          static_cast<uint32_t>(strlen(sql)));
    if (rc < 0) {
        add_rec(stmt, rc);
        return -1;
    }
    // The length can be set only once the text is in the buffer. The writes before it return
    // nothing that is checked here, so their failures are picked up from the buffer's status
    // afterwards.
    msgbuf_set_nlen(buf);
    if (msgbuf_status(buf) != 0) {
        add_rec(stmt, msgbuf_status(buf));
        return -1;
    }
    return 0;
}

int32_t zpi_fill_desc_id_common(zpi_stmt* stmt, const uint8_t* desc, uint32_t avail,
                                zpi_desc_id* rec, const zpi_cnvt_info* cnvt, int32_t base_name_flag)
{
    // All variable parts are read into locals first, and the record is changed only after the
    // check of rd.bad. A description that is cut short or has an overlong name therefore leaves
    // the record as it was.
    msg_rd rd;
    msg_rd_init(&rd, desc, avail, 0);
    const uint8_t* h = msg_rd_bytes(&rd, MSG_DESINFO_HEAD_LEN);
    if (h == nullptr)
        return -1;
    uint16_t name_len[4];
    for (int i = 0; i < 4; ++i) {
        name_len[i] = msg_get_u16(h + 24 + 2 * i);
        if (name_len[i] > MSG_DESC_NAME_MAX)
            return -1;
    }
    const uint8_t* names[4];
    // The name bytes follow the head back to back without lengths of their own: column, type,
    // table and schema. A name of length 0 takes no bytes.
    for (int i = 0; i < 4; ++i)
        names[i] = msg_rd_bytes(&rd, name_len[i]);
    uint32_t base_len = 0;
    const uint8_t* base = nullptr;
    if (base_name_flag)
        base = msg_rd_text(&rd, 2, MSG_DESC_NAME_MAX, &base_len);
    const uint16_t flags = msg_get_u16(h + 16);
    uint32_t table_id = 0;
    uint16_t column_id = 0;
    if (flags & MSG_DESC_LOB) {
        table_id = msg_rd_u32(&rd);
        column_id = msg_rd_u16(&rd);
    }
    int32_t fenc_id = 0;
    uint32_t fenc_len = 0;
    const uint8_t* fenc_name = nullptr;
    if (flags & MSG_DESC_ENC_INFO) {
        fenc_id = static_cast<int32_t>(msg_rd_u32(&rd));
        fenc_name = msg_rd_text(&rd, 2, kFencNameMax, &fenc_len);
    }
    // One check is enough for all the reads above, because the cursor stays bad after its first
    // failure.
    if (rd.bad)
        return -1;

    rec->unnamed = msg_get_u16(h + 18);
    rec->param_type = msg_get_u16(h + 22);
    rec->nullable = msg_get_u16(h + 12);
    rec->dtype.type = msg_get_u32(h);
    rec->dtype.length = msg_get_u32(h + 4);
    const uint32_t scale_word = msg_get_u32(h + 8);
    rec->dtype.scale = scale_word;
    rec->char_len = 0;
    // For these types the scale word holds two values. With 0x000A0008 and length 40 the scale
    // becomes 8 and char_len 10; with 0x00000008 the high half is 0 and char_len falls back to 40.
    // With a low half other than 0, 7 or 8, char_len stays 0.
    if (rec->dtype.type <= 2) {
        const uint32_t low = scale_word & 0xFFFF;
        rec->dtype.scale = low;
        if (low == 0 || low == 7 || low == 8) {
            const uint32_t high = scale_word >> 16;
            rec->char_len = high != 0 ? high : rec->dtype.length;
        }
    }
    copy_desc_name(cnvt, names[0], name_len[0], rec->name);
    copy_desc_name(cnvt, names[1], name_len[1], rec->type_name);
    copy_desc_name(cnvt, names[2], name_len[2], rec->table_name);
    copy_desc_name(cnvt, names[3], name_len[3], rec->schema_name);
    if (base_name_flag)
        copy_desc_name(cnvt, base, base_len, rec->base_column_name);
    else
        memcpy(rec->base_column_name, rec->name, ZPI_DESC_NAME_SIZE);
    if (flags & MSG_DESC_LOB) {
        // A record read again reuses the block it already has; only the first LOB description
        // allocates and initialises one.
        if (rec->lob_info == nullptr) {
            rec->lob_info = static_cast<zpi_lob_info*>(
                di_malloc(&zpi_mem_mgmt, sizeof(zpi_lob_info), __FILE__, __LINE__));
            if (rec->lob_info == nullptr)
                return -1;
            zpi_init_lob_info(rec->lob_info);
        }
        rec->lob_info->table_id = static_cast<int32_t>(table_id);
        rec->lob_info->column_id = static_cast<int16_t>(column_id);
        rec->is_lob = 1;
    }
    /* The kind of description goes beside the nullability the server
       sent, never over it. */
    if (flags & MSG_DESC_RESULT)
        rec->state = 2;
    else
        rec->state = rec->dtype.type == static_cast<uint32_t>(kTypeNullKind) ? 0 : 1;
    if (flags & MSG_DESC_ENC_INFO) {
        if (rec->fenc_info == nullptr) {
            rec->fenc_info = static_cast<zpi_fenc_col_info*>(
                di_malloc(&zpi_mem_mgmt, sizeof(zpi_fenc_col_info), __FILE__, __LINE__));
            if (rec->fenc_info == nullptr)
                return -1;
        }
        // The block may come from an earlier description, and fresh memory is not cleared either.
        // Without zeroing, the tail of a longer former key name would remain behind a shorter new
        // one.
        memset(rec->fenc_info, 0, sizeof(zpi_fenc_col_info));
        rec->fenc_info->key_id = fenc_id;
        memcpy(rec->fenc_info->key_name, fenc_name, fenc_len);
        rec->is_fenc = 1;
        if (stmt->con->fe_mode == 0) {
            /* Without the keys the client sees the stored bytes. */
            rec->dtype.type = kTypeVarbinary;
            rec->dtype.length = 0x7FFF;
            rec->dtype.scale = 0;
            rec->char_len = 0;
        }
    }
    // The cursor started at 0, so its offset is the description's length, which callers add to
    // find the next one.
    return static_cast<int32_t>(rd.off);
}

int32_t zpi_fill_ird_info(zpi_stmt* stmt, const uint8_t* desc, uint32_t avail, uint16_t count,
                          uint32_t* out_len)
{
    *out_len = 0;
    // Unlike the parameters, columns all go into one descriptor, encrypted or not, so the count
    // set here is final.
    const int32_t rc = zpi_set_desc_count(&stmt->ird, count);
    if (rc != ZPI_DIAG_CODE_EMPTY) {
        add_rec(stmt, rc < 0 ? rc : kErrGeneral);
        return -1;
    }
    uint32_t off = 0;
    std::vector<zpi_desc_id*> obj_ids;
    for (uint16_t i = 1; i <= count; ++i) {
        const uint8_t* d = desc + off;
        if (check_desc_head(stmt, d, avail - off) < 0)
            return -1;
        zpi_ird_rec* rec = zpi_desc_ird_rec(&stmt->ird, i);
        const zpi_dtype_info before = rec->id.dtype;
        // The flag must match the one the request was made with: it decides whether a base name is
        // read, and a wrong choice would shift everything behind it.
        const int32_t len = zpi_fill_desc_id_common(stmt, d, avail - off, &rec->id,
                                                    &stmt->con->cnvt_info, stmt->base_name_flag);
        if (len < 0) {
            add_rec(stmt, ZPI_EINVALID_MSG);
            return -1;
        }
        drop_stale_tree(&rec->id, before);
        if (obj_typed(d))
            obj_ids.push_back(&rec->id);
        rec->auto_unique = (msg_get_u16(d + 16) & MSG_DESC_IDENTITY) ? 1 : 0;
        rec->updatable = 2;
        off += static_cast<uint32_t>(len);
    }
    if (!obj_ids.empty() &&
        read_obj_types(stmt, desc, avail, &off, obj_ids.data(), static_cast<uint16_t>(obj_ids.size())) < 0)
        return -1;
    *out_len = off;
    return 0;
}

int32_t zpi_resp_prepare_low(zpi_stmt* stmt, msgbuf* buf, uint32_t* trx_state)
{
    *trx_state = 0;
    // Works with the smaller of the received size and the size the header announces, so that bytes
    // behind the answer are not taken for descriptions.
    const uint32_t len = msg_answer_bound(buf->recv, buf->recv_len);
    if (len < MSG_HDR_SIZE) {
        add_rec(stmt, ZPI_EINVALID_MSG);
        return -1;
    }
    const uint8_t* ans = buf->recv;
    zpi_con* con = stmt->con;
    stmt->diag.fcode = zpi_sqlret2fcode(msg_get_u16(ans + MSG_PREP_ANS_KIND));
    *trx_state = msg_get_u32(ans + MSG_PREP_ANS_TRX);
    const int32_t code = msg_hdr_rcode(ans);
    int32_t result = 0;
    // Errors and warnings are recorded through zpi_resp_rcode, and only an error ends the reading.
    // Code 121 is left out: its answer is read on without a record and gives 0.
    if (code < 0 || (code != 121 && zpi_is_valid_warn_code(code))) {
        result = zpi_resp_rcode(&stmt->diag, buf, &con->cnvt_info);
        if (result < 0)
            return -1;
    }
    const int32_t slot = prepare_svr_slot(buf);
    // A positioned update or delete names the statement whose cursor it works on by the id in the
    // header; it is looked up in the slot of the answering server.
    if (stmt->diag.fcode == kFcodePosUpdate || stmt->diag.fcode == kFcodePosDelete)
        stmt->ref_cursor_stmt = stmt_by_svr_id(con, slot, msg_get_u32(ans + MSG_HDR_STMT_ID));

    const uint16_t n_params = msg_get_u16(ans + MSG_PREP_ANS_PARAMS);
    const uint16_t n_cols = msg_get_u16(ans + MSG_PREP_ANS_COLS);
    const uint8_t* body = ans + MSG_HDR_SIZE;
    const uint32_t body_len = len - MSG_HDR_SIZE;
    uint32_t used = 0;
    /* Only the records the answer fills are parameters: a local
       description may have marked more. */
    zpi_set_ipd_rec_unused(&stmt->ipd, 1);
    if (con->fe_mode)
        zpi_set_ipd_rec_unused(&stmt->ipd2, 1);
    if (n_params > 0) {
        if (fill_ipd_info(stmt, body, body_len, n_params, &used) < 0)
            return -1;
    } else {
        zpi_set_desc_count(&stmt->ipd, 0);
        if (con->fe_mode)
            zpi_set_desc_count(&stmt->ipd2, 0);
    }
    if (n_cols > 0) {
        uint32_t cols = 0;
        if (zpi_fill_ird_info(stmt, body + used, body_len - used, n_cols, &cols) < 0)
            return -1;
    }
    // Reached only when all descriptions were read, so a failed answer does not mark the statement
    // as prepared on this server. A warning kept in result still reaches the caller.
    stmt_set_cur_svr_prepared(stmt, slot);
    return result;
}

int32_t zpi_resp_prepare(zpi_stmt* stmt, msgbuf* buf)
{
    uint32_t trx = 0;
    const int32_t rc = zpi_resp_prepare_low(stmt, buf, &trx);
    // The server choice is made even when the reader failed, for an error answer also carries a
    // transaction state. Only an answer without a full header is left out, because trx was never
    // read from it.
    if (buf->recv_len >= MSG_HDR_SIZE)
        zpi_resp_switch_con_svr(stmt->con, buf->svr_index, trx);
    return rc;
}

int32_t zpi_validate_ipd_info(zpi_stmt* /* stmt */, const uint8_t* desc, uint16_t count,
                              uint32_t* out_len, uint32_t body_len)
{
    // Parameters are walked without a base name, just as fill_ipd_info reads them.
    return validate_info(desc, count, out_len, body_len, 0);
}

int32_t zpi_validate_ird_info(zpi_stmt* stmt, const uint8_t* desc, uint16_t count,
                              uint32_t* out_len, uint32_t body_len)
{
    return validate_info(desc, count, out_len, body_len, stmt->base_name_flag);
}

int32_t zpi_validate_prepare(msgbuf* buf)
{
    const uint8_t* ans = buf->recv;
    if (buf->recv_len < MSG_HDR_SIZE)
        return ZPI_EINVALID_MSG;
    // An error answer carries no descriptions, so its layout is checked by the validator for
    // simple answers.
    if (msg_hdr_rcode(ans) < 0)
        return zpi_validate_nsimple(buf);
    zpi_stmt* stmt = buf->stmt;
    if (stmt == nullptr)
        return ZPI_EINVALID_MSG;
    const uint32_t body_len = buf->recv_len - MSG_HDR_SIZE;
    const uint8_t* body = ans + MSG_HDR_SIZE;
    zpi_con* con = stmt->con;
    const zpi_diag_rec* first =
        stmt->diag.count > 0 ? zpi_get_diag_nth_rec(&stmt->diag, 1) : nullptr;
    // Here the statement's first record is -710 on a read-write separated connection, and the kind
    // of statement alone decides: some kinds pass unread, kind 68 must carry a text of at most 128
    // bytes behind a 4-byte length, and others are refused.
    if (con->rw_separate == 1 && stmt->exec_answer_seen && first != nullptr &&
        first->code == -710) {
        const uint16_t f = zpi_sqlret2fcode(msg_get_u16(ans + MSG_PREP_ANS_KIND));
        if (rw_replay_fcode(f))
            return ZPI_MSG_VALID;
        if (f == 68) {
            msg_rd rd;
            msg_rd_init(&rd, body, body_len, 0);
            uint32_t n = 0;
            msg_rd_text(&rd, 4, MSG_DESC_NAME_MAX, &n);
            return rd.bad ? ZPI_EINVALID_MSG : ZPI_MSG_VALID;
        }
        return ZPI_EINVALID_MSG;
    }
    const uint16_t n_params = msg_get_u16(ans + MSG_PREP_ANS_PARAMS);
    const uint16_t n_cols = msg_get_u16(ans + MSG_PREP_ANS_COLS);
    uint32_t used = 0;
    if (n_params > 0) {
        if (body_len <= 17)
            return ZPI_EINVALID_MSG;
        const int32_t rc = walk_descs(body, n_params, body_len, 0, &used);
        if (rc == ZPI_EINVALID_MSG)
            return rc;
        if (rc == 1)
            return ZPI_MSG_VALID; /* object types without their reader: the reader refuses */
    }
    uint32_t cols = 0;
    // Announced columns need bytes behind the parameters. With a body of 100 bytes and 60 used,
    // the columns are checked within the remaining 40; with all 100 used the answer is refused.
    // Without columns the call below returns valid at once.
    if (n_cols > 0 && used >= body_len)
        return ZPI_EINVALID_MSG;
    return zpi_validate_ird_info(stmt, body + used, n_cols, &cols, body_len - used);
}
