/* LOB locators: a handle for one BLOB or CLOB value on the server, filled
   from the value's image in a row or an output parameter. The image says
   whether the value lies in the row (the locator keeps a copy and answers
   from it) or on the server (read, measured, written and cut there by its
   ids). Images are checked against their own length before anything is
   taken from them. */
#include "statement/zpi_lob_lctr.h"

#include <cstring>

#include "base/code_page_ids.h"
#include "client/api_trace.h"
#include "client/zpi_con.h"
#include "client/mem_mgmt.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_msg.h"
#include "client/zpi_strings.h"
#include "client/zpi_type_maps.h"
#include "convert/cnvt_frame.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_lob.h"
#include "protocol/msg_write.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "scalar/hex_text.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_local.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_lob_buf.h"

namespace {

using ziz::stmt::add;
using ziz::stmt::kFuncSequence;
using ziz::stmt::kInvalidBuffer;
using ziz::stmt::kInvalidMsg;

// Negative codes passed to add make the call end in ZSQL_ERROR, while the positive 70012 below is
// a warning, answered as 1.
constexpr int32_t kNullPointer = -70035;
constexpr int32_t kHandleStatus = -70036;
constexpr int32_t kInvalidParam = -70023;
// Type codes as they stand in the first four bytes of type_desc. Code that asks is_clob treats
// each code other than 19 as bytes.
constexpr int32_t kTypeBlob = 12;
constexpr int32_t kTypeClob = 19;
// Kind at byte 0, a 64-bit id at 1 and a 32-bit length at 9 make 1 + 8 + 4 = 13 bytes, after which
// an in-row value without a row reference begins.
constexpr uint32_t kImageHead = 13;
// The row id follows the table id (4 bytes at 21) and the column id (2 bytes at 25), so it begins
// at 21 + 4 + 2 = 27.
constexpr uint32_t kRowIdAt = 27;
constexpr int32_t kCharNotWhole = 70012;
/* Bytes of one written piece before conversion. */
constexpr int64_t kCharRun = 7680;
// Twice the character run: 7,680 bytes of text may double in conversion to the server's form and
// still need no more than these 15,360.
constexpr int64_t kByteRun = 15360;

// type_desc is raw storage that a zpi_dtype_info is copied into, so the code is taken out with
// memcpy and not through a cast pointer. A cleared descriptor gives 0, which is neither BLOB nor
// CLOB.
int32_t type_code_of(const zpi_lob_locator* loc)
{
    int32_t t = 0;
    std::memcpy(&t, loc->type_desc, sizeof t);
    return t;
}

bool is_clob(const zpi_lob_locator* loc) { return type_code_of(loc) == kTypeClob; }

// Decides the width of the row id in each image of this connection: 8 bytes when true, else 12.
// Reading the reference and computing where it ends must both ask here, or the fields behind it
// shift by four bytes.
bool old_row_id(const zpi_con* con) { return con->sess_info.svr_version <= 8; }

uint32_t u32_at(const uint8_t* p) { return msg_get_u32(p); }

/* The row reference of an image: table and column ids and the row id,
   widened from the old 8-byte form below protocol 9. */
void read_row_ref(const zpi_con* con, zpi_lob_info* info, const uint8_t* image)
{
    // No length is checked here. Both image readers first make sure that the image reaches
    // row_ref_end whenever with_rowid is set.
    info->table_id = static_cast<int32_t>(u32_at(image + 21));
    info->column_id = static_cast<int16_t>(msg_get_u16(image + 25));
    if (!old_row_id(con)) {
        std::memcpy(info->row_id, image + kRowIdAt, sizeof info->row_id);
        return;
    }
    const zpi_sess_info& s = con->sess_info;
    // The old id is split by the bit widths and limits the session was given. An id that cannot be
    // converted becomes all zero and the image is still accepted, so no error reaches the caller.
    if (zqrd_bin_from_old_rowid(s.ep_bits, s.row_bits, static_cast<uint32_t>(s.max_hp_no), s.max_ep_no,
                                msg_get_u64(image + kRowIdAt), info->row_id) < 0)
        std::memset(info->row_id, 0, sizeof info->row_id);
}

/* The end of the row reference: 35 with the old row id, else 39. */
uint32_t row_ref_end(const zpi_con* con) { return kRowIdAt + (old_row_id(con) ? 8u : 12u); }

/* The checks every locator call but assign and compare starts with: 0,
   or the call's answer. */
int32_t check_locator(zpi_lob_locator* loc)
{
    // A null or foreign handle has no diagnostic area to write to, so this answer comes without a
    // record.
    if (loc == nullptr || !hhead_magic_valid(loc, ZSQL_HANDLE_LOB_LOCATOR))
        return ZSQL_INVALID_HANDLE;
    // Clearing comes before the remaining checks so that the records found after the call belong
    // to this call alone, including those the checks add.
    zpi_diag_clear(&loc->diag);
    if (loc->con->async_pending != 0)
        return add(loc, kFuncSequence);
    // A locator counts as usable only after a fill or an assignment from a filled one. A NULL
    // value also counts as filled and passes here; the callers test is_null on their own.
    if (loc->filled != 1)
        return add(loc, kHandleStatus);
    return 0;
}

// Index 1 means the standby when there is one; every other case falls back to the primary. The
// answer decides whether a read may start beyond 0x7FFFFFFF.
bool long_lengths(const zpi_con* con, int32_t svr)
{
    const zpi_con_svr* s = svr == 1 && con->standby != nullptr ? con->standby : con->primary;
    return s != nullptr && s->key.lob_long_len != 0;
}

/* One request the writer put into a pooled buffer, sent to server svr
   and read by the reader: the reader's result, or -1 with a record. */
template <typename Writer, typename Reader>
int32_t exchange_lob(zpi_lob_locator* loc, int32_t svr, Writer writer, Reader reader)
{
    zpi_con* con = loc->con;
    // The buffer comes from the connection's pool. From here on there is a single way out, through
    // the release below, so a failed writer, a failed exchange and a failed reader all give it
    // back.
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr)
        return add(loc, ZPI_E_OUT_OF_MEMORY);
    int32_t rc = writer(buf);
    // Writers may report success as ZPI_RC_OK or as 0. Any other result is recorded and nothing is
    // sent.
    if (rc == ZPI_RC_OK || rc == 0) {
        buf->svr_index = svr;
        rc = zpi_msg(con, buf);
        // A failed exchange is recorded here, and the reader runs only on an answer that arrived.
        // The reader's result goes back unchanged, so values above zero, such as the 100 that ends
        // a read, reach the caller.
        rc = rc < 0 ? add(loc, rc) : reader(buf);
    } else {
        rc = add(loc, rc);
    }
    zpi_release_con_msgbuf(con, buf);
    return rc;
}

/* One piece of the value copied into the buffer from position pos of
   the locator's data. */
int32_t copy_piece(zpi_lob_locator* loc, int64_t pos, int16_t ctype, int64_t limit, const zpi_zone_info* zone,
                   void* buf, int64_t size, int64_t* taken, int64_t* written)
{
    // Positions are 1-based and limits follow the C type: characters for ZSQL_C_NCHAR, bytes
    // otherwise. A caller must therefore count taken in the same unit when it moves on.
    return ctype == ZSQL_C_NCHAR
               ? zpi_copy_chars_from_pos(loc, pos, ctype, limit, zone, buf, size, taken, written)
               : zpi_copy_bytes_from_pos(loc, pos, ctype, limit, zone, buf, size, taken, written);
}

constexpr int64_t kWideStack = 4096;

/* UTF-16 text of the wide entry points in the client code page: in a
   4,096-byte buffer of its own when it fits, else on the heap. */
struct WideText {
    uint8_t stack[kWideStack];
    uint8_t* heap = nullptr;
    const uint8_t* bytes = nullptr;
    int64_t len = 0;
    WideText() = default;
    // A copy would free the heap block twice, and its bytes pointer would still lead into the
    // first object's stack buffer.
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    ~WideText()
    {
        if (heap != nullptr)
            di_free(&zpi_mem_mgmt, heap);
    }
    /* 0; 1 with 70012 when the text did not convert whole (a broken last
       unit); -1 with -70017. */
    int32_t convert(zpi_lob_locator* loc, const uint8_t* src, int64_t src_len, int32_t cp)
    {
        int64_t need = 0;
        /* On a broken unit the estimate covers what converts. */
        zq_get_utf16_to_local_byte_num(reinterpret_cast<const char*>(src), src_len, cp, &need);
        uint8_t* dst = stack;
        int64_t size = kWideStack;
        // An estimate of exactly 4,096 still fits the stack buffer; 4,097 is the first that goes
        // to the heap. The destructor frees the heap block, so the caller may return at any point.
        if (need > kWideStack) {
            heap = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(need), __FILE__, __LINE__));
            if (heap == nullptr)
                return add(loc, ZPI_E_OUT_OF_MEMORY);
            dst = heap;
            size = need;
        }
        uint64_t n_chars = 0;
        int64_t used = 0;
        int64_t written = 0;
        const int32_t rc = zq_Utf16ToLocal(reinterpret_cast<const char*>(src), src_len, cp,
                                           reinterpret_cast<char*>(dst), size, &n_chars, &used, &written);
        // Set before the result is judged: after the 70012 warning the part that did convert stays
        // usable through bytes and len.
        bytes = dst;
        len = written;
        // Both tests are needed, since a conversion may report success and yet leave source bytes
        // at the end unused.
        if (rc != ZQ_CVT_OK || used < src_len)
            return add(loc, kCharNotWhole);
        return ZSQL_SUCCESS;
    }
};

}  // namespace

extern "C" {

// n_bytes is where the last whole character ends, which the writer compares with length to find a
// character cut off at the end. The return value is 0 in every case, so callers look at the two
// counts.
int32_t zpi_calc_chars_len(const uint8_t* data, int64_t length, int32_t code_page, int64_t* n_chars, int64_t* n_bytes)
{
    zpi_cacl_chars(reinterpret_cast<const char*>(data), length, code_page, n_chars, n_bytes);
    return 0;
}

// The area is cleared first, so the new record is the only one left. Column goes before row in the
// call below, the reverse of this function's own parameters.
void zpi_lob_diag_add_rec(zpi_lob_locator* loc, int32_t code, int64_t row, int32_t column, const char* text)
{
    zpi_diag_clear(&loc->diag);
    const zpi_cnvt_info& c = loc->con->cnvt_info;
    zpi_diag_add_rec(&loc->diag, code, column, row, text, c.lang_id, c.client_code);
}


// Returns the offset at which the value's bytes begin, or a negative code with info untouched.
// Without a row reference that is 13. With one it is the reference's end plus 8 bytes: 35 + 8 = 43
// with the old row id, 39 + 8 = 47 with the new one.
int32_t zpi_read_inrow_lob_info(zpi_con* con, zpi_lob_info* info, const uint8_t* image, uint32_t image_len,
                                int32_t with_rowid)
{
    const uint32_t head = with_rowid != 0 ? row_ref_end(con) + 8 : kImageHead;
    if (image == nullptr || image_len < head)
        return kInvalidMsg;
    /* An image holds its value whole, whatever its length; only a
       locator's buffer has a limit, which the locator's filling keeps. */
    const uint32_t len = u32_at(image + 9);
    // The check above guarantees image_len >= head, so the subtraction cannot wrap. With an image
    // of 50 bytes and a head of 47, a length of 3 is accepted and 4 is refused.
    if (len > image_len - head)
        return kInvalidMsg;
    info->storage = 1;
    info->lob_id = static_cast<int64_t>(msg_get_u64(image + 1));
    info->length = len;
    if (with_rowid != 0)
        read_row_ref(con, info, image);
    info->described = 1;
    return static_cast<int32_t>(head);
}

// Returns 0, or a negative code before anything in info is written. Without a row reference the
// table, column and row ids keep what the caller put there, so info must be initialised or reset
// beforehand.
int32_t zpi_read_outrow_lob_info(zpi_con* con, zpi_lob_info* info, const uint8_t* image, uint32_t image_len,
                                 int32_t with_rowid)
{
    const uint8_t kind = image != nullptr && image_len > 0 ? image[0] : 0;
    /* Kind 2 carries a 32-bit length at byte 9; every other kind a 64-bit
       one behind the row reference, present or not. */
    const uint32_t ref_end = row_ref_end(con);
    // With the new 12-byte row id, kind 2 needs 39 bytes with a reference and 21 without, where 21
    // is the end of the head address. Other kinds need 39 + 8 = 47 either way.
    const uint32_t need = kind == 2 ? (with_rowid != 0 ? ref_end : 21u) : ref_end + 8;
    if (image == nullptr || image_len < need)
        return kInvalidMsg;
    info->storage = kind;
    info->lob_id = static_cast<int64_t>(msg_get_u64(image + 1));
    info->head_addr_file = msg_get_u16(image + 13);
    info->head_addr_page_hi = msg_get_u16(image + 15);
    info->head_addr_page = u32_at(image + 17);
    if (kind == 2) {
        const uint32_t len = u32_at(image + 9);
        // All bits set stands for a length that is not known. It becomes -1, because plain
        // widening would make it 4,294,967,295.
        info->length = len == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(len);
    } else {
        info->length = static_cast<int64_t>(msg_get_u64(image + ref_end));
    }
    if (with_rowid != 0)
        read_row_ref(con, info, image);
    // Reading starts at the head of the value. The position is taken from the words at bytes 15
    // and 17, and truncation puts it back from the same two fields.
    info->cur_addr_file = info->head_addr_page_hi;
    info->cur_addr_page = info->head_addr_page;
    info->cur_off = 0;
    info->described = 1;
    return 0;
}

// Fills the locator from an out-of-row image that must carry a row reference. Kind 1, an in-row
// value, is refused. The type is fixed to BLOB, so reads through this locator accept ZSQL_C_BINARY
// only, and svr_idx 0 sends them to server 0.
int32_t zpi_fill_loblctr(zpi_lob_locator* loc, const uint8_t* image, uint32_t image_len)
{
    if (image == nullptr || image_len == 0 || image[0] == 1)
        return add(loc, kInvalidParam);
    zpi_dtype_info t{};
    t.type = kTypeBlob;
    t.length = 0x7FFFFFFF;
    std::memset(loc->type_desc, 0, sizeof loc->type_desc);
    std::memcpy(loc->type_desc, &t, sizeof t);
    zpi_reset_lob_info(&loc->info);
    if (const int32_t rc = zpi_read_outrow_lob_info(loc->con, &loc->info, image, image_len, 1); rc != 0)
        return add(loc, rc);
    // Set only once the image has been read whole. The length is marked as not known, so the first
    // length call asks the server.
    loc->filled = 1;
    loc->len_known = 0;
    loc->cont_pos = 0;
    loc->svr_idx = 0;
    loc->info.is_null = 0;
    return 0;
}

// Asks the server that produced this result, chosen by the same standby-or-primary rule as
// long_lengths. The answer suits the with_rowid argument of the image readers, which must match
// how the images were built.
int32_t zpi_lob_row_ref(const zpi_stmt* stmt)
{
    const zpi_con* con = stmt->con;
    const zpi_con_svr* s = stmt->result_svr == 1 && con->standby != nullptr ? con->standby : con->primary;
    return s != nullptr && s->key.lob_row_ref != 0 ? 1 : 0;
}

// A negative len means NULL: no image is read, and the locator is filled with blank information
// and is_null set. A len of 0 is an invalid image. Failures return their code without a record,
// since the caller knows the row and column.
int32_t zpi_fill_loblctr_info(zpi_lob_locator* loc, const zpi_dtype_info* type, const uint8_t* image,
                              int32_t len, int32_t with_rowid, int32_t svr)
{
    if (loc == nullptr || !hhead_magic_valid(loc, ZSQL_HANDLE_LOB_LOCATOR))
        return kInvalidBuffer;
    // The image is read into a scratch copy, so one that fails its checks leaves the locator with
    // its former value. Only the oversized case below empties it.
    zpi_lob_info scratch;
    zpi_init_lob_info(&scratch);
    int32_t head = 0;
    if (len >= 0) {
        if (len < 1)
            return kInvalidMsg;
        const auto n = static_cast<uint32_t>(len);
        /* An in-row value longer than the locator's buffer cannot be held:
           the locator is left empty, keeping its list links and its
           diagnostic area, which a whole reinitialisation would lose. */
        if (image[0] != 2 && image[0] != 4 && n >= kImageHead && u32_at(image + 9) > ZPI_LOB_INROW_SIZE) {
            loc->filled = 0;
            std::memset(loc->type_desc, 0, sizeof loc->type_desc);
            loc->cont_pos = 0;
            loc->len_known = 0;
            loc->svr_idx = -1;
            zpi_init_lob_info(&loc->info);
            return kInvalidBuffer;
        }
        // head becomes 0 for an out-of-row value and the offset of the data for an in-row one;
        // only the latter is used further down.
        head = image[0] == 2 || image[0] == 4 ? zpi_read_outrow_lob_info(loc->con, &scratch, image, n, with_rowid)
                                               : zpi_read_inrow_lob_info(loc->con, &scratch, image, n, with_rowid);
        if (head < 0)
            return head;
    }
    std::memset(loc->type_desc, 0, sizeof loc->type_desc);
    std::memcpy(loc->type_desc, type, sizeof *type);
    std::memcpy(&loc->info, &scratch, sizeof scratch);
    loc->filled = 1;
    loc->cont_pos = 0;
    loc->svr_idx = svr;
    loc->info.is_null = len < 0 ? 1 : 0;
    loc->len_known = 0;
    if (len >= 0 && loc->info.storage == 1) {
        /* The value lies in the row: the locator keeps it and knows its
           length. */
        loc->info.data_len = static_cast<int32_t>(loc->info.length);
        // Two earlier checks bound this copy: the length is at most ZPI_LOB_INROW_SIZE, and head
        // plus length lies within the image.
        std::memcpy(loc->info.data, image + head, static_cast<size_t>(loc->info.data_len));
        loc->len_known = 1;
    }
    return 0;
}

// Gives characters for a CLOB held in the row and the stored byte length for an in-row BLOB. For
// an out-of-row value the server is asked only while the length is not known. A NULL succeeds with
// -1.
zreturn zpi_lob_get_length_inner(zhloblctr handle, int64_t* length)
{
    auto* loc = static_cast<zpi_lob_locator*>(handle);
    if (const int32_t rc = check_locator(loc); rc != 0)
        return rc;
    if (length == nullptr)
        return add(loc, kNullPointer);
    zpi_lob_info& in = loc->info;
    if (in.is_null != 0) {
        *length = -1;
        return ZSQL_SUCCESS;
    }
    // The stored length of an in-row value counts bytes, so a CLOB's characters are counted anew
    // on each call, in the server's code page, which the kept copy is still in.
    if (in.storage == 1 && is_clob(loc)) {
        int64_t chars = 0;
        int64_t bytes = 0;
        zpi_calc_chars_len(in.data, in.data_len, loc->con->cnvt_info.server_code, &chars, &bytes);
        *length = chars;
        return ZSQL_SUCCESS;
    }
    // A write clears len_known and a truncation sets it, so this exchange runs again after the
    // first and is spared after the second.
    if (in.storage != 1 && loc->len_known == 0) {
        const uint8_t clob = is_clob(loc) ? 1 : 0;
        const int32_t rc = exchange_lob(
            loc, loc->svr_idx, [&](msgbuf* b) { return zpi_req_get_lob_len(loc, b, clob); },
            [&](msgbuf* b) { return zpi_resp_get_lob_len(loc, b); });
        if (rc < 0)
            return ZSQL_ERROR;
    }
    *length = in.length;
    return ZSQL_SUCCESS;
}

// An in-row value is copied from the locator in one step; any other is fetched piece by piece into
// the locator's own buffer and converted from there. start is 1-based. The result may be 0, 1
// after a warning, 100 when nothing was left, or an error, which leaves both counts unset.
zreturn zpi_lob_read_inner(zhloblctr handle, uint64_t start, int16_t ctype, int64_t amount, void* buf,
                           int64_t buf_len, int64_t* amount_read, int64_t* written_out, int32_t wide)
{
    auto* loc = static_cast<zpi_lob_locator*>(handle);
    if (const int32_t rc = check_locator(loc); rc != 0)
        return rc;
    zpi_zone_info zone;
    const int16_t c = zpi_read_zone(&zone, loc->con, ctype, wide);
    zpi_lob_info& in = loc->info;
    // A NULL is reported only through amount_read, so that pointer is required here although it is
    // optional for other values.
    if (in.is_null != 0) {
        if (amount_read == nullptr)
            return add(loc, kNullPointer);
        *amount_read = -1;
        if (written_out != nullptr)
            *written_out = -1;
        return ZSQL_SUCCESS;
    }
    // Position 0 does not exist. Starts above 2,147,483,647 need a server that takes long lengths.
    if (start == 0 || (start > 0x7FFFFFFFu && !long_lengths(loc->con, loc->svr_idx)))
        return add(loc, ZPI_E_DESC_INDEX);
    if (buf == nullptr || buf_len < 1)
        return add(loc, kInvalidBuffer);
    // No conversion between the kinds: characters only from a CLOB, bytes only from a BLOB.
    if ((c == ZSQL_C_NCHAR && !is_clob(loc)) || (c == ZSQL_C_BINARY && is_clob(loc)) ||
        (c != ZSQL_C_NCHAR && c != ZSQL_C_BINARY))
        return add(loc, ZPI_E_INVALID_C_TYPE);
    int64_t taken = 0;
    int64_t written = 0;
    int32_t rc = 0;
    if (in.storage == 1) {
        rc = copy_piece(loc, static_cast<int64_t>(start), c, amount, &zone, buf, buf_len, &taken, &written);
    } else {
        const uint8_t clob = is_clob(loc) ? 1 : 0;
        // One byte is set aside for the terminator, so a buffer of 100 counts as full at 99 bytes
        // of text.
        const int64_t room = zone.nul_term != 0 && c == ZSQL_C_NCHAR ? buf_len - 1 : buf_len;
        for (;;) {
            // The server counts from 0. With start 11 the first request goes to offset 10; after
            // 4,000 units were taken the next goes to 4,010.
            const auto offset = static_cast<int64_t>(start) - 1 + taken;
            int32_t trailing = 0;
            rc = exchange_lob(
                loc, loc->svr_idx, [&](msgbuf* b) { return zpi_req_read_lob(loc, b, offset, clob); },
                [&](msgbuf* b) { return zpi_resp_read_lob(loc, b, &trailing); });
            if (rc != 0)
                break;
            int64_t piece_taken = 0;
            int64_t piece_written = 0;
            // 0 stands for no limit. The loop ends as soon as taken reaches amount, so a used-up
            // limit never turns into 0 and reads on.
            const int64_t left = amount > 0 ? amount - taken : 0;
            // Each answer replaces the piece in the locator's buffer, so copying starts again at
            // position 1 while the output is appended after what is already written.
            rc = copy_piece(loc, 1, c, left, &zone, static_cast<uint8_t*>(buf) + written, buf_len - written,
                            &piece_taken, &piece_written);
            if (rc < 0 || rc == 100)
                break;
            taken += piece_taken;
            written += piece_written;
            // A warning, a piece that gave nothing, a full buffer, a reached amount or the last
            // piece ends the loop. Without the test for an empty piece, the same offset would be
            // requested forever.
            if (rc == 1 || piece_written == 0 || written >= room || (amount > 0 && taken >= amount) ||
                in.last_piece == 1)
                break;
        }
        // 100 means no data only when this call delivered none. Once an earlier piece was copied,
        // running into the end is plain success.
        if (rc == 100 && taken > 0)
            rc = 0;
    }
    if (rc < 0)
        return ZSQL_ERROR;
    if (amount_read != nullptr)
        *amount_read = taken;
    if (written_out != nullptr)
        *written_out = written;
    return rc;
}

// Wide text is first brought into the client code page. The data is then cut to whole characters,
// converted run by run and sent. The locator's own copy is changed only after every run has
// succeeded. start is 1-based.
zreturn zpi_lob_write_inner(zhloblctr handle, uint64_t start, int16_t ctype, const void* data, uint64_t data_len,
                            uint64_t* amount_written, int32_t wide)
{
    auto* loc = static_cast<zpi_lob_locator*>(handle);
    if (const int32_t rc = check_locator(loc); rc != 0)
        return rc;
    if (start == 0)
        return add(loc, ZPI_E_DESC_INDEX);
    if (data == nullptr)
        return add(loc, kInvalidBuffer);
    if (ctype != ZSQL_C_NCHAR && ctype != ZSQL_C_BINARY)
        return add(loc, ZPI_E_INVALID_C_TYPE);
    // Zeroed here and set again only at the very end, so a call that fails in a later run reports
    // 0.
    if (amount_written != nullptr)
        *amount_written = 0;
    if (data_len == 0)
        return ZSQL_SUCCESS;
    zpi_con* con = loc->con;
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto len = static_cast<int64_t>(data_len);
    zreturn result = ZSQL_SUCCESS;
    const bool chars = ctype == ZSQL_C_NCHAR;
    const int32_t cp = con->cnvt_info.client_code;
    WideText text;
    if (chars && wide != 0) {
        // A broken last unit is only a warning: it is kept in result for the final answer while
        // the part that converted is still written.
        const int32_t rc = text.convert(loc, bytes, len, cp);
        if (rc != ZSQL_SUCCESS)
            result = rc;
        if (rc == ZSQL_ERROR || text.len == 0)
            return result;
        bytes = text.bytes;
        len = text.len;
    }
    if (chars) {
        int64_t n = 0;
        int64_t whole = 0;
        zpi_calc_chars_len(bytes, len, cp, &n, &whole);
        // A character cut off at the end of the data is dropped with the same warning. If nothing
        // whole remains, no request is sent.
        if (whole < len) {
            result = add(loc, kCharNotWhole);
            len = whole;
            if (len == 0)
                return result;
        }
    }
    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con);
    zpi_dtype_info t{};
    std::memcpy(&t, loc->type_desc, sizeof t);
    const uint8_t clob = is_clob(loc) ? 1 : 0;
    uint8_t piece[ZPI_LOB_INROW_SIZE];
    uint64_t total = 0;
    for (int64_t done = 0; done < len;) {
        // 20,000 bytes of binary data go out as 15,360 and 4,640.
        int64_t run = len - done < (chars ? kCharRun : kByteRun) ? len - done : (chars ? kCharRun : kByteRun);
        // The last run needs no cut, since len already ends on a whole character. Earlier runs may
        // shrink below 7,680, and the rest moves into the next one.
        if (chars && run < len - done) {
            /* Whole characters only. */
            int64_t n = 0;
            int64_t whole = 0;
            zpi_calc_chars_len(bytes + done, run, cp, &n, &whole);
            run = whole;
        }
        uint64_t out = 0;
        uint64_t used = 0;
        uint64_t taken = 0;
        const int32_t cv = zpi_ctype2dtype(bytes + done, run, ctype, piece, sizeof piece, &t, &zone, &out, &used,
                                           &taken);
        if (cv < 0)
            return add(loc, cv);
        const bool first = done == 0;
        const bool last = done + run >= len;
        // done counts source bytes, while the offset moves by what the server reported as written.
        // The two differ when conversion changes the size. With start 5 and 7,680 reported for the
        // first run, the second goes to 5 - 1 + 7,680 = 7,684.
        const auto offset = static_cast<int64_t>(start - 1 + total);
        uint32_t count = 0;
        // Writes go to server 0 whatever svr_idx says; reads use svr_idx. The first and last flags
        // mark the ends of one write made of several requests, and a short write sets both at
        // once.
        const int32_t rc = exchange_lob(
            loc, 0,
            [&](msgbuf* b) {
                return zpi_req_lob_write(loc, b, first ? 1 : 0, last ? 1 : 0, offset, piece,
                                         static_cast<uint32_t>(out), clob);
            },
            [&](msgbuf* b) { return zpi_resp_lob_write(loc, b, &count); });
        if (rc < 0)
            return ZSQL_ERROR;
        total += count;
        done += run;
    }
    zpi_lob_info& in = loc->info;
    in.is_null = 0;
    // An in-row copy answers later reads by itself, so the same data must be put into it. For an
    // out-of-row value it is enough to forget the length and the held piece.
    if (in.storage == 1) {
        int64_t n = 0;
        const int32_t rc = chars ? zpi_set_chars_from_pos(loc, static_cast<int64_t>(start), ctype, &zone, bytes, len, &n)
                                 : zpi_set_bytes_from_pos(loc, static_cast<int64_t>(start), ctype, &zone, bytes, len, &n);
        if (rc < 0)
            return ZSQL_ERROR;
    } else {
        loc->len_known = 0;
        in.data_len = 0;
    }
    if (amount_written != nullptr)
        *amount_written = total;
    return result;
}

// The server cuts first, and the locator follows only when that succeeded. *length gets the
// server's answer in both storage forms.
zreturn zpi_lob_truncate_inner(zhloblctr handle, uint64_t new_len, uint64_t* length)
{
    auto* loc = static_cast<zpi_lob_locator*>(handle);
    if (const int32_t rc = check_locator(loc); rc != 0)
        return rc;
    const uint8_t clob = is_clob(loc) ? 1 : 0;
    int64_t got = 0;
    const int32_t rc = exchange_lob(
        loc, 0, [&](msgbuf* b) { return zpi_req_lob_trunc(loc, b, static_cast<int64_t>(new_len), clob); },
        [&](msgbuf* b) { return zpi_resp_lob_trunc(loc, b, &got); });
    if (rc < 0)
        return ZSQL_ERROR;
    zpi_lob_info& in = loc->info;
    // The old reading position may lie behind the new end, so it goes back to the head of the
    // value.
    in.cur_addr_file = in.head_addr_page_hi;
    in.cur_addr_page = in.head_addr_page;
    in.cur_off = 0;
    // No further length request is needed: either the in-row copy is cut below or the server's new
    // length is stored.
    loc->len_known = 1;
    loc->cont_pos = 0;
    if (in.storage == 1) {
        if (zpi_trunc_lob_to_pos(loc, static_cast<int64_t>(new_len)) < 0)
            return ZSQL_ERROR;
    } else {
        in.length = got;
    }
    if (length != nullptr)
        *length = static_cast<uint64_t>(got);
    return ZSQL_SUCCESS;
}

// The target becomes a second reference to the same value, not a new value on the server. An empty
// source is no error and leaves the target empty. The shared locator checks are not used, because
// they would refuse a target that has not been filled yet.
zreturn zpi_lob_assign_inner(zhloblctr source, zhloblctr target)
{
    auto* src = static_cast<zpi_lob_locator*>(source);
    auto* dst = static_cast<zpi_lob_locator*>(target);
    if (src == nullptr || dst == nullptr || !hhead_magic_valid(src, ZSQL_HANDLE_LOB_LOCATOR) ||
        !hhead_magic_valid(dst, ZSQL_HANDLE_LOB_LOCATOR))
        return ZSQL_INVALID_HANDLE;
    zpi_diag_clear(&src->diag);
    zpi_diag_clear(&dst->diag);
    // Emptied field by field rather than as a whole, so that the target keeps its connection and
    // its diagnostic area.
    dst->filled = 0;
    std::memset(dst->type_desc, 0, sizeof dst->type_desc);
    dst->len_known = 0;
    dst->cont_pos = 0;
    zpi_init_lob_info(&dst->info);
    if (src->filled != 1 || src == dst)
        return ZSQL_SUCCESS;
    const zpi_lob_info& s = src->info;
    zpi_lob_info& d = dst->info;
    dst->filled = 1;
    std::memcpy(dst->type_desc, src->type_desc, sizeof dst->type_desc);
    // The copy must ask the same server as its source.
    dst->svr_idx = src->svr_idx;
    dst->len_known = src->len_known;
    d.is_null = s.is_null;
    d.storage = s.storage;
    d.table_id = s.table_id;
    d.column_id = s.column_id;
    d.lob_id = s.lob_id;
    std::memcpy(d.row_id, s.row_id, sizeof d.row_id);
    d.length = s.length;
    d.head_addr_file = s.head_addr_file;
    d.head_addr_page_hi = s.head_addr_page_hi;
    d.head_addr_page = s.head_addr_page;
    // Only an in-row value brings its bytes along. A piece held for an out-of-row value is not
    // copied; the target fetches its own.
    if (s.storage == 1) {
        d.data_len = s.data_len;
        std::memcpy(d.data, s.data, static_cast<size_t>(s.data_len));
    }
    // The source's reading position is not taken over. All bits set marks that the target has none
    // yet.
    d.cur_addr_file = 0xFFFF;
    d.cur_addr_page = 0xFFFFFFFFu;
    d.cur_off = 0;
    d.described = 1;
    d.last_piece = 0;
    return ZSQL_SUCCESS;
}

// Compares what the locators hold, with no exchange: two separate out-of-row values with the same
// content are not equal. An unfilled locator equals nothing, itself included, and differing types
// are never equal. The diagnostic areas are left alone.
zreturn zpi_lob_is_equal_inner(zhloblctr first, zhloblctr second, szint4* equal)
{
    const auto* a = static_cast<const zpi_lob_locator*>(first);
    const auto* b = static_cast<const zpi_lob_locator*>(second);
    if (a == nullptr || b == nullptr || !hhead_magic_valid(a, ZSQL_HANDLE_LOB_LOCATOR) ||
        !hhead_magic_valid(b, ZSQL_HANDLE_LOB_LOCATOR))
        return ZSQL_INVALID_HANDLE;
    int32_t same = 0;
    if (a->filled == 1 && b->filled == 1 && type_code_of(a) == type_code_of(b)) {
        const zpi_lob_info& x = a->info;
        const zpi_lob_info& y = b->info;
        if (a == b) {
            same = 1;
        } else if (x.described == 1 && y.described == 1 && x.is_null == y.is_null) {
            // Two NULLs of one type match without looking further. Otherwise each part of the
            // reference must agree, and for in-row values the bytes too; data_len is compared
            // first so that memcmp stays within both.
            same = x.is_null != 0 ||
                   (x.storage == y.storage && x.table_id == y.table_id && x.column_id == y.column_id &&
                    x.lob_id == y.lob_id && std::memcmp(x.row_id, y.row_id, sizeof x.row_id) == 0 &&
                    x.length == y.length && x.head_addr_file == y.head_addr_file &&
                    x.head_addr_page_hi == y.head_addr_page_hi && x.head_addr_page == y.head_addr_page &&
                    (x.storage != 1 ||
                     (x.data_len == y.data_len && std::memcmp(x.data, y.data, static_cast<size_t>(x.data_len)) == 0)));
        }
    }
    if (equal != nullptr)
        *equal = same;
    return ZSQL_SUCCESS;
}

zreturn zpi_lob_get_length(zhloblctr loc, slength* length)
{
    return ZPI_STMT_TRACED("zpi_lob_get_length", ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("slength*", "%p"),
                           zpi_lob_get_length_inner(loc, length), loc, static_cast<void*>(length));
}

// Same work as zpi_lob_get_length; only the declared length type and the traced name differ.
zreturn zpi_lob_get_length2(zhloblctr loc, szint8* length)
{
    return ZPI_STMT_TRACED("zpi_lob_get_length2", ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("szint8*", "%p"),
                           zpi_lob_get_length_inner(loc, length), loc, static_cast<void*>(length));
}

// Passes null for the written count and 0 for wide, so a caller learns only the amount taken from
// the value, not the bytes placed in the buffer.
zreturn zpi_lob_read(zhloblctr loc, ulength start, szint2 ctype, slength amount, zpointer buf, slength buf_len,
                     slength* amount_read)
{
    return ZPI_STMT_TRACED(
        "zpi_lob_read",
        ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("ulength", "%llu") ZPI_TRC_ARG("szint2", "%d")
            ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slength", "%lld")
                ZPI_TRC_ARG("slength*", "%p"),
        zpi_lob_read_inner(loc, start, ctype, amount, buf, buf_len, amount_read, nullptr, 0), loc,
        static_cast<unsigned long long>(start), static_cast<int>(ctype), static_cast<long long>(amount), buf,
        static_cast<long long>(buf_len), static_cast<void*>(amount_read));
}

// Goes through zpi_lob_read, so a trace shows the call under that name.
zreturn zpi_lob_read2(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf, slength buf_len,
                      slength* amount_read)
{
    return zpi_lob_read(loc, start, ctype, amount, buf, buf_len, amount_read);
}

// Reports both counts: the characters or bytes taken from the value and the bytes put into the
// buffer, which differ when conversion changes the size.
zreturn zpi_lob_read3(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf, slength buf_len,
                      slength* amount_read, slength* written)
{
    return ZPI_STMT_TRACED(
        "zpi_lob_read3",
        ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("uzint8", "%llu") ZPI_TRC_ARG("szint2", "%d")
            ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slength", "%lld")
                ZPI_TRC_ARG("slength*", "%p") ZPI_TRC_ARG("slength*", "%p"),
        zpi_lob_read_inner(loc, start, ctype, amount, buf, buf_len, amount_read, written, 0), loc,
        static_cast<unsigned long long>(start), static_cast<int>(ctype), static_cast<long long>(amount), buf,
        static_cast<long long>(buf_len), static_cast<void*>(amount_read), static_cast<void*>(written));
}

// The closing 0 says that character data is already in the client code page, so the UTF-16 step is
// skipped.
zreturn zpi_lob_write(zhloblctr loc, ulength start, szint2 ctype, zpointer data, ulength data_len,
                      ulength* amount_written)
{
    return ZPI_STMT_TRACED(
        "zpi_lob_write",
        ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("ulength", "%llu") ZPI_TRC_ARG("szint2", "%d")
            ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("ulength", "%llu") ZPI_TRC_ARG("ulength*", "%p"),
        zpi_lob_write_inner(loc, start, ctype, data, data_len, amount_written, 0), loc,
        static_cast<unsigned long long>(start), static_cast<int>(ctype), data,
        static_cast<unsigned long long>(data_len), static_cast<void*>(amount_written));
}

zreturn zpi_lob_write2(zhloblctr loc, uzint8 start, szint2 ctype, zpointer data, ulength data_len,
                       ulength* amount_written)
{
    return zpi_lob_write(loc, start, ctype, data, data_len, amount_written);
}

zreturn zpi_lob_truncate(zhloblctr loc, ulength new_len, ulength* length)
{
    return ZPI_STMT_TRACED("zpi_lob_truncate",
                           ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("ulength", "%llu") ZPI_TRC_ARG("ulength*", "%p"),
                           zpi_lob_truncate_inner(loc, new_len, length), loc,
                           static_cast<unsigned long long>(new_len), static_cast<void*>(length));
}

// Forwards to zpi_lob_truncate and is traced under that name.
zreturn zpi_lob_truncate2(zhloblctr loc, uzint8 new_len, uzint8* length)
{
    return zpi_lob_truncate(loc, new_len, length);
}

zreturn zpi_lob_assign(zhloblctr source, zhloblctr target)
{
    return ZPI_STMT_TRACED("zpi_lob_assign", ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("zhloblctr", "%p"),
                           zpi_lob_assign_inner(source, target), source, target);
}

zreturn zpi_lob_is_equal(zhloblctr first, zhloblctr second, szint4* equal)
{
    return ZPI_STMT_TRACED("zpi_lob_is_equal",
                           ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("zhloblctr", "%p") ZPI_TRC_ARG("szint4*", "%p"),
                           zpi_lob_is_equal_inner(first, second, equal), first, second, static_cast<void*>(equal));
}

}  // extern "C"
