/*
 * LOB requests read field by field from the message tables, and answered
 * from SQLite: BLOB values read piecewise with the incremental BLOB
 * interface, TEXT values by characters, writes and truncations spliced
 * into the value and stored back.
 */
#include "peer_lob.h"
#include "peer_fail.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace ziz_peer {

namespace {

/* Storage id 4 of a GET DATA answer: the column with this bit. */
constexpr uint16_t kContinued = 0x8000;
// Bytes one reference takes in a GET DATA ARRAY body: the flag 1, the table 4, the column 2, the
// LOB id 8 and storage ids 1-3 another 2 + 2 + 4, 23 in all. It has to change together with the
// reads in read_get_data_arr.
constexpr size_t kArrEntry = 23;

// Builds a fresh answer, so a caller that has already begun one of its own returns this instead
// and the half-filled one is dropped.
Bytes error(int32_t code, const std::string& text)
{
    Answer a(0, code);
    a.err_block(text);
    return a.finish();
}

// Eight bytes of the request in a long-length session, four otherwise. The flag has to be the
// session's own, or every field behind this one is read from the wrong place.
int64_t take_len(Cursor& c, bool long_len)
{
    if (long_len)
        return static_cast<int64_t>(c.u64());
    const uint32_t v = c.u32();
    return v == 0xFFFFFFFFu ? -1 : v;
}

// The counterpart for answers. A length of -1, used for NULL, comes out as all ones in either
// width.
void put_len(Answer& a, int64_t v, bool long_len)
{
    if (long_len)
        a.u64(static_cast<uint64_t>(v));
    else
        a.u32(static_cast<uint32_t>(v));
}

/* Storage ids 1-3, and 4-5 when the request carries them. */
void take_ids(Cursor& c, LobReq* r, bool five)
{
    // The reads follow the order on the wire: 2 + 2 + 4 bytes, then 2 + 4 more when five is set.
    // Without it id4 and id5 keep what the caller had in them.
    r->id1 = c.u16();
    r->id2 = c.u16();
    r->id3 = c.u32();
    if (five) {
        r->id4 = c.u16();
        r->id5 = c.u32();
    }
}

// Requests that end in a row reference and use 32-bit lengths close with eight bytes of 0xFF.
// all_of is true for an empty range, so ok() is needed to turn down a request that ends too early.
bool take_trailer(Cursor& c)
{
    const Bytes t = c.bytes(8);
    return c.ok() && std::all_of(t.begin(), t.end(), [](uint8_t b) { return b == 0xFF; });
}

// Names cannot be bound as SQL parameters, so they go into the statement text as quoted
// identifiers. A quote inside is doubled: a"b becomes "a""b".
std::string quoted(const std::string& name)
{
    std::string q = "\"";
    for (char ch : name) {
        if (ch == '"')
            q += '"';
        q += ch;
    }
    return q + "\"";
}

/* The table and column names behind the ids; false when either is gone. */
bool names_of(sqlite3* db, uint32_t table, uint16_t column, std::string* t, std::string* c)
{
    // st stays null when the prepare fails, and finalizing a null statement does nothing, so all
    // paths can share the one exit at the end.
    sqlite3_stmt* st = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db,
                           "SELECT s.name, p.name FROM sqlite_schema s, pragma_table_info(s.name) p"
                           " WHERE s.type = 'table' AND s.rowid = ?1 AND p.cid = ?2",
                           -1, &st, nullptr) == SQLITE_OK) {
        // The table is looked up by its rowid in the schema table and the column by its zero-based
        // cid, the same pair that lob_source hands out.
        sqlite3_bind_int64(st, 1, table);
        sqlite3_bind_int(st, 2, column);
        // The texts belong to the statement and die with it, so they are copied into the strings
        // before the finalize.
        if (sqlite3_step(st) == SQLITE_ROW) {
            *t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            *c = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            ok = true;
        }
    }
    // Reached on success and failure alike; an unfinalized statement would keep the database from
    // closing.
    sqlite3_finalize(st);
    return ok;
}

/* The value as bytes; false when the row is gone. null is set for NULL. */
bool load(sqlite3* db, const std::string& t, const std::string& c, int64_t rowid, Bytes* out,
          bool* null)
{
    // Only the names are pasted in, quoted; the rowid is bound.
    const std::string sql = "SELECT " + quoted(c) + " FROM " + quoted(t) + " WHERE rowid = ?1";
    sqlite3_stmt* st = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, rowid);
        // The type is asked for before the bytes, because reading a column as a BLOB may convert
        // it and leave its type undefined. For NULL the pointer is null and the count 0, so out
        // ends up empty. When no row comes, neither out nor null is touched.
        if (sqlite3_step(st) == SQLITE_ROW) {
            *null = sqlite3_column_type(st, 0) == SQLITE_NULL;
            // The pointer is fetched before the byte count, the order SQLite wants, so that the
            // count belongs to the converted value.
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
            out->assign(p, p + sqlite3_column_bytes(st, 0));
            ok = true;
        }
    }
    sqlite3_finalize(st);
    return ok;
}

/* The byte length of a value stored as a BLOB, without reading it: a
   piece of a long value then costs the piece, not the value. False when
   the row is gone or the value is no BLOB (NULL included). */
bool blob_size(sqlite3* db, const std::string& t, const std::string& c, int64_t rowid, size_t* size)
{
    // typeof and length are worked out in SQL, so the content itself is never handed over.
    const std::string sql = "SELECT typeof(" + quoted(c) + "), length(" + quoted(c) + ") FROM " + quoted(t) +
                            " WHERE rowid = ?1";
    sqlite3_stmt* st = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, rowid);
        // The type test also keeps the unit right: length() counts bytes for a BLOB but characters
        // for a TEXT value.
        if (sqlite3_step(st) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "blob") {
            *size = static_cast<size_t>(sqlite3_column_int64(st, 1));
            ok = true;
        }
    }
    sqlite3_finalize(st);
    return ok;
}

// Replaces the whole value. as_text keeps a CLOB bound as TEXT; bound as a BLOB it would change
// its typeof, which lob_row_of compares.
bool store(sqlite3* db, const std::string& t, const std::string& c, int64_t rowid, const Bytes& v,
           bool as_text)
{
    const std::string sql = "UPDATE " + quoted(t) + " SET " + quoted(c) + " = ?1 WHERE rowid = ?2";
    sqlite3_stmt* st = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        /* SQLite binds a value without bytes given no pointer as NULL: a
           LOB cut to nothing stays an empty value. */
        static const char kNothing[1] = {0};
        // The pointer only has to be non-null here, since the size bound with it is 0.
        // SQLITE_TRANSIENT makes SQLite take its own copy, so v need not outlive the statement.
        const void* bytes = v.empty() ? kNothing : static_cast<const void*>(v.data());
        if (as_text)
            sqlite3_bind_text(st, 1, static_cast<const char*>(bytes), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(st, 1, bytes, static_cast<int>(v.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, rowid);
        // An UPDATE that matches no row also ends in SQLITE_DONE, so true does not prove that the
        // row exists. lob_answer loads the value first and reports a missing row there.
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    return ok;
}

/* Byte position of unit n of a value: bytes of a BLOB, UTF-8 characters
   of a CLOB; the value's end when it has fewer. */
size_t unit_pos(const Bytes& v, int64_t n, bool clob)
{
    // n must not be negative: the cast would turn it into a huge position. The callers in
    // lob_answer test their offsets before they come here.
    if (!clob)
        return static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(v.size())));
    size_t at = 0;
    // Each round steps over one lead byte and the continuation bytes (10xxxxxx) behind it. In the
    // bytes 61 C3 A9 62, position 2 is reached as 0, 1, 3: the second character takes two bytes.
    for (int64_t k = 0; k < n && at < v.size(); k++) {
        at++;
        while (at < v.size() && (v[at] & 0xC0) == 0x80)
            at++;
    }
    return at;
}

// The size in the units that unit_pos counts: bytes of a BLOB, characters of a CLOB. Offsets and
// totals in lob_answer can only be compared because both use this unit.
int64_t units(const Bytes& v, bool clob)
{
    if (!clob)
        return static_cast<int64_t>(v.size());
    // Every byte that is not a continuation byte starts a character, so 61 C3 A9 62 counts as 3.
    return std::count_if(v.begin(), v.end(), [](uint8_t b) { return (b & 0xC0) != 0x80; });
}

/* Up to `want` bytes from byte `at` of a BLOB through the incremental
   interface. */
Bytes blob_piece(sqlite3* db, const std::string& t, const std::string& c, int64_t rowid,
                 size_t at, size_t want)
{
    sqlite3_blob* blob = nullptr;
    Bytes out;
    // Opened read-only, in "main" because lob_source accepts no other database. After a failed
    // open the handle is null and closing it is harmless; the caller gets an empty piece.
    if (sqlite3_blob_open(db, "main", t.c_str(), c.c_str(), rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return out;
    }
    const size_t total = static_cast<size_t>(sqlite3_blob_bytes(blob));
    // sqlite3_blob_read fails when the range runs past the end, so the count is cut first: at 90
    // of 100 bytes, a want of 32 gives 10. A start at or behind the end gives an empty piece.
    if (at < total) {
        out.resize(std::min(want, total - at));
        if (sqlite3_blob_read(blob, out.data(), static_cast<int>(out.size()),
                              static_cast<int>(at)) != SQLITE_OK)
            out.clear();
    }
    sqlite3_blob_close(blob);
    return out;
}

}  // namespace

// The low 48 bits of the rowid go into bytes 6 to 11, highest byte first, and bytes 0 to 5 stay
// zero. Rowid 258 ends in 01 02.
Bytes lob_row_id(int64_t rowid)
{
    Bytes b(12, 0);
    // Shifting the unsigned form keeps a negative rowid from being shifted as a signed number.
    for (int k = 0; k < 6; k++)
        b[11 - k] = static_cast<uint8_t>(static_cast<uint64_t>(rowid) >> (8 * k));
    return b;
}

LobSource lob_source(sqlite3* db, const char* db_name, const char* table, const char* column)
{
    LobSource src;
    // A missing name or a database other than "main" leaves found false, and lob_row_of then
    // returns -1 without a query.
    if (db_name == nullptr || table == nullptr || column == nullptr || std::strcmp(db_name, "main") != 0)
        return src;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT s.rowid, p.cid FROM sqlite_schema s, pragma_table_info(s.name) p"
                           " WHERE s.type = 'table' AND s.name = ?1 AND p.name = ?2",
                           -1, &st, nullptr) == SQLITE_OK) {
        // SQLITE_STATIC makes no copy, which is enough here: the statement is finalized before the
        // caller's strings can go away.
        sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, column, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) {
            src.found = true;
            src.table = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
            src.column = static_cast<uint16_t>(sqlite3_column_int(st, 1));
            src.table_name = table;
            src.column_name = column;
        }
    }
    sqlite3_finalize(st);
    return src;
}

// Goes from a value back to its row, which works only when the value is unique in its column. NULL
// finds no row, since NULL = NULL is not true in SQL.
int64_t lob_row_of(sqlite3* db, const LobSource& src, sqlite3_value* value)
{
    if (!src.found)
        return -1;
    /* Compared as bytes so that no collation makes two texts equal. */
    const std::string c = quoted(src.column_name);
    // The typeof test keeps the text 'ab' apart from the BLOB 6162, which are equal once both are
    // cast. LIMIT 2 is enough to tell one match from several.
    const std::string sql = "SELECT rowid FROM " + quoted(src.table_name) + " WHERE typeof(" + c +
                            ") = typeof(?1) AND CAST(" + c + " AS BLOB) = CAST(?1 AS BLOB) LIMIT 2";
    sqlite3_stmt* st = nullptr;
    int64_t rowid = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_value(st, 1, value);
        if (sqlite3_step(st) == SQLITE_ROW) {
            rowid = sqlite3_column_int64(st, 0);
            // A second match makes the row ambiguous, so the rowid already found is given up.
            if (sqlite3_step(st) == SQLITE_ROW)
                rowid = -1;
        }
    }
    sqlite3_finalize(st);
    return rowid;
}

// Written with Answer for its field writers; the message header is cut off at the end. The common
// part takes 21 bytes, with the column at 13 and the table at 17, where lob_locator_value reads
// them. The row reference adds 4 + 2 + 12 + 8, making 47, or 43 with the 8-byte row id.
std::string lob_outrow_image(const LobSource& src, int64_t rowid, uint64_t length, bool row_ref,
                             uint16_t protocol, bool len_unknown)
{
    Answer im(0);
    im.u8(row_ref ? 4 : 2);
    im.u64(static_cast<uint64_t>(rowid));
    // With a row reference this field is all ones and the real length follows as 64 bits at the
    // end of the image.
    im.u32(row_ref || len_unknown ? 0xFFFFFFFFu : static_cast<uint32_t>(length));
    im.u16(src.column);
    im.u16(0);
    im.u32(src.table);
    if (row_ref) {
        im.u32(src.table);
        im.u16(src.column);
        if (msg_proto_has_rowid_layout(protocol)) {
            const Bytes rid = lob_row_id(rowid);
            im.bytes(rid.data(), rid.size());
        } else {
            im.u64(static_cast<uint64_t>(rowid));
        }
        im.u64(length);
    }
    const Bytes msg = im.finish();
    return std::string(msg.begin() + kHdrLen, msg.end());
}

// The head is as long as that of the out-of-row image for the same session, so a reader finds the
// value at a fixed place. Byte 0 is the kind and bytes 9 to 12 the length, low byte first: 300
// bytes give 2C 01 00 00. The rest of the head stays zero.
std::string lob_inrow_image(const std::string& value, bool row_ref, uint16_t protocol)
{
    std::string im(!row_ref ? 13 : msg_proto_has_rowid_layout(protocol) ? 47 : 43, '\0');
    im[0] = 1;
    for (int k = 0; k < 4; ++k)
        im[9 + k] = static_cast<char>(value.size() >> (8 * k));
    return im + value;
}

bool lob_locator_value(sqlite3* db, const Bytes& image, uint16_t protocol, std::optional<Bytes>* value,
                       LobLocator* where, std::string* why)
{
    // Only the heads with a row reference are read here, never the 13-byte one, so the image has
    // to be in that form.
    const size_t head = msg_proto_has_rowid_layout(protocol) ? 47 : 43;
    if (image.size() < head) {
        *why = "short LOB locator";
        return false;
    }
    *where = LobLocator{};
    // An in-row image is its own source: what follows the head is the value, and neither the
    // length field nor the database is looked at.
    if (image[0] == 1) {
        where->in_row = true;
        *value = Bytes(image.begin() + static_cast<long>(head), image.end());
        return true;
    }
    /* Storage id 1 names the column and storage id 3 the table, as the
       peer's out-of-row images give them. */
    where->rowid = static_cast<int64_t>(msg_get_u64(image.data() + 1));
    where->src.column = msg_get_u16(image.data() + 13);
    where->src.table = msg_get_u32(image.data() + 17);
    // Out of row, the ids are first turned into names and the names into the value. A missing
    // database, table, column or row all give the same answer.
    Bytes bytes;
    bool null = false;
    if (db == nullptr || !names_of(db, where->src.table, where->src.column, &where->src.table_name,
                                   &where->src.column_name) ||
        !load(db, where->src.table_name, where->src.column_name, where->rowid, &bytes, &null)) {
        *why = "LOB not found";
        return false;
    }
    where->src.found = true;
    *value = null ? std::nullopt : std::optional<Bytes>(std::move(bytes));
    return true;
}

// Works in place and stops at the first locator that names nothing. Those before it have been
// replaced by then, so the request should not be run after false.
bool lob_resolve_locators(sqlite3* db, ExecReq* r, uint16_t protocol, std::string* why)
{
    // Each entry gives the row and the parameter that hold a locator; the other parameters are
    // left alone.
    for (const auto& [row, param] : r->locator_at) {
        std::optional<Bytes>& value = r->rows[row][param];
        LobLocator where;
        std::optional<Bytes> named;
        if (!lob_locator_value(db, *value, protocol, &named, &where, why))
            return false;
        // The image is read out of this same slot, so the result is gathered in named and moved in
        // only once the lookup is done.
        value = std::move(named);
    }
    return true;
}

// GET DATA ARRAY counts as a LOB command but has its own reader and answer. read_lob_req returns
// false for it, so the caller has to tell it apart.
bool is_lob_cmd(uint16_t cmd)
{
    return cmd == CMD_GET_LOB_LEN || cmd == CMD_GET_LOB_DATA || cmd == CMD_SET_LOB_DATA ||
           cmd == CMD_LOB_TRUNCATE || cmd == CMD_GET_DATA || cmd == CMD_GET_DATA_ARR;
}

// The fields are read without a check after each one; the test at the end decides for all of them.
// On false, r may be partly filled and must not be used.
bool read_lob_req(const uint8_t* msg, size_t len, const LobShape& s, LobReq* r)
{
    // The length in the header has to match the bytes received exactly, and a message shorter than
    // the header is refused before its fields are read.
    if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len)
        return false;
    r->cmd = msg_cmd(msg);
    const size_t rid_len = msg_proto_has_rowid_layout(s.protocol) ? 12 : 8;
    Cursor c(msg, len, kHdrLen);
    // ref marks the commands whose table, column and row id follow in a common tail after the
    // switch. trailer marks those that must close with the 0xFF bytes.
    bool ref = false;
    bool trailer = false;
    r->is_clob = c.u8();
    switch (r->cmd) {
    case CMD_GET_LOB_LEN:
        r->lob_id = static_cast<int64_t>(c.u64());
        take_ids(c, r, false);
        // A length request names its row only in sessions with row references. Without them it
        // ends after storage id 3.
        if (s.row_ref) {
            r->table = c.u32();
            r->column = c.u16();
            r->row_id = c.bytes(rid_len);
            trailer = !s.long_len;
        }
        break;
    case CMD_GET_LOB_DATA:
        /* BFILE reads are not served here. */
        if (msg[MSG_HDR_FIELDS] != 0)
            return false;
        // Here the table and column come before the LOB id; the length request has them at its
        // end.
        r->table = c.u32();
        r->column = c.u16();
        r->lob_id = static_cast<int64_t>(c.u64());
        take_ids(c, r, true);
        r->cursor = take_len(c, s.long_len);
        r->offset = take_len(c, s.long_len);
        r->piece = c.u32();
        if (s.row_ref) {
            r->row_id = c.bytes(rid_len);
            trailer = !s.long_len;
        }
        break;
    case CMD_GET_DATA:
        r->table = c.u32();
        r->column = c.u16();
        r->lob_id = static_cast<int64_t>(c.u64());
        take_ids(c, r, true);
        // No lengths of session width and no row reference: this request has the same form in
        // every session, and its position travels in storage ids 4 and 5.
        r->id6 = c.u16();
        r->piece = c.u32();
        break;
    case CMD_SET_LOB_DATA:
        r->piece_bits = c.u8();
        r->lob_id = static_cast<int64_t>(c.u64());
        take_ids(c, r, true);
        r->cursor = take_len(c, s.long_len);
        ref = true;
        break;
    case CMD_LOB_TRUNCATE:
        r->lob_id = static_cast<int64_t>(c.u64());
        take_ids(c, r, false);
        ref = true;
        break;
    default:
        return false;
    }
    // Writes and truncations carry the row reference whatever s.row_ref says. What follows it
    // differs: offset and data for a write, the new length for a truncation.
    if (ref) {
        r->table = c.u32();
        r->column = c.u16();
        r->row_id = c.bytes(rid_len);
        if (r->cmd == CMD_SET_LOB_DATA) {
            r->offset = take_len(c, s.long_len);
            // The 32-bit count comes first and says how many bytes of data follow.
            r->data = c.bytes(c.u32());
        } else {
            r->new_len = take_len(c, s.long_len);
        }
        trailer = !s.long_len;
    }
    if (trailer && !take_trailer(c))
        return false;
    // Bytes left over are as wrong as missing ones, so a field the reader does not know about
    // cannot slip by.
    return c.ok() && c.left() == 0;
}

// The budget and the number of references stand in the message header, at 20 and 24; the body
// holds nothing but the references.
bool read_get_data_arr(const uint8_t* msg, size_t len, LobArrReq* out)
{
    if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len || msg_cmd(msg) != CMD_GET_DATA_ARR)
        return false;
    out->kib = msg_get_u32(msg + 20);
    const uint16_t n = msg_get_u16(msg + 24);
    // Three references need a body of exactly 69 bytes. With this tested before the vector is
    // sized, the count cannot ask for more entries than the message holds.
    if (len - kHdrLen != n * kArrEntry)
        return false;
    Cursor c(msg, len, kHdrLen);
    out->refs.assign(n, LobReq{});
    for (LobReq& r : out->refs) {
        r.cmd = CMD_GET_DATA_ARR;
        r.is_clob = c.u8();
        r.table = c.u32();
        r.column = c.u16();
        r.lob_id = static_cast<int64_t>(c.u64());
        take_ids(c, &r, false);
    }
    return c.ok() && c.left() == 0;
}

// The answers come in the order of the references, each as a 32-bit byte length and the bytes.
// NULL goes out with length 0.
Bytes get_data_arr_answer(sqlite3* db, const LobArrReq& r, std::string* line)
{
    *line += " values=" + std::to_string(r.refs.size());
    Answer a(0);
    // The number of values goes into header bytes 20 and 21, low byte first: 300 is 2C 01.
    a.hdr()[20] = static_cast<uint8_t>(r.refs.size());
    a.hdr()[21] = static_cast<uint8_t>(r.refs.size() >> 8);
    for (const LobReq& ref : r.refs) {
        std::string t, c;
        Bytes value;
        bool null = false;
        // One value that cannot be found turns the whole answer into an error; the values gathered
        // before it are not sent.
        if (db == nullptr || !names_of(db, ref.id3, ref.id1, &t, &c) ||
            !load(db, t, c, ref.lob_id, &value, &null)) {
            *line += " missing";
            return error(kPeerNoLob, "LOB not found");
        }
        a.u32(static_cast<uint32_t>(value.size()));
        a.bytes(value.data(), value.size());
    }
    return a.finish();
}

// Finds the column by the ids, gets the value or just its size, and then serves the command. line
// grows along the way, so the log also shows requests that end in an error.
Bytes lob_answer(sqlite3* db, const LobReq& r, const LobShape& s, std::string* line)
{
    const bool clob = r.is_clob != 0;
    *line += " lob=" + std::to_string(r.lob_id) + " table=" + std::to_string(r.id3) +
             " column=" + std::to_string(r.id1) + (clob ? " clob" : " blob");
    std::string t, c;
    Bytes value;
    bool null = false;
    // The storage ids address the column, table in id3 and column in id1. The separate table and
    // column fields of the request are not used.
    if (db == nullptr || !names_of(db, r.id3, r.id1, &t, &c)) {
        *line += " missing";
        return error(kPeerNoLob, "LOB not found");
    }
    size_t blob_len = 0;
    // Only a read of a stored BLOB gets by without loading the value. NULL or a TEXT value makes
    // blob_size false and falls back to load, which also sets null.
    const bool piece_only = r.cmd == CMD_GET_LOB_DATA && !clob && blob_size(db, t, c, r.lob_id, &blob_len);
    if (!piece_only && !load(db, t, c, r.lob_id, &value, &null)) {
        *line += " missing";
        return error(kPeerNoLob, "LOB not found");
    }
    Answer a(0);
    switch (r.cmd) {
    case CMD_GET_LOB_LEN:
        // NULL is told apart from an empty value by its length of -1. The length is in bytes, for
        // a CLOB too.
        put_len(a, null ? -1 : static_cast<int64_t>(value.size()), s.long_len);
        *line += " length=" + std::to_string(value.size());
        return a.finish();
    case CMD_GET_LOB_DATA: {
        // Offset, total and next all count bytes for a BLOB and characters for a CLOB.
        const int64_t total = piece_only ? static_cast<int64_t>(blob_len) : units(value, clob);
        // An empty value ends here at offset 0 already, because its total is 0. The no-data code
        // goes out in an answer of its own.
        if (null || r.offset < 0 || r.offset >= total) {
            *line += " offset=" + std::to_string(r.offset) + " end";
            return Answer(0, kPeerNoData).finish();
        }
        const size_t from = piece_only ? static_cast<size_t>(r.offset) : unit_pos(value, r.offset, clob);
        Bytes piece;
        if (clob) {
            // The piece of a CLOB is asked for in characters, at most 8192, so its byte length can
            // be larger than the number requested. A BLOB piece is capped in bytes by
            // kPeerPieceMax.
            const size_t to = unit_pos(value, r.offset + std::min<uint32_t>(r.piece, 8192), true);
            piece.assign(value.begin() + static_cast<long>(from), value.begin() + static_cast<long>(to));
        } else {
            piece = blob_piece(db, t, c, r.lob_id, from, std::min(r.piece, kPeerPieceMax));
        }
        // In the CLOB 61 C3 A9 62, offset 1 with piece 1 sends two bytes and next is 2 of 3, so
        // the end flag is 0. The read at 2 sends the last byte and sets it.
        const int64_t next = r.offset + units(piece, clob);
        *line += " offset=" + std::to_string(r.offset) + " piece=" + std::to_string(piece.size());
        a.u8(next >= total ? 1 : 0);
        a.u32(static_cast<uint32_t>(piece.size()));
        a.u16(r.id1);
        a.u32(static_cast<uint32_t>(next));
        put_len(a, next, s.long_len);
        a.bytes(piece.data(), piece.size());
        return a.finish();
    }
    case CMD_GET_DATA: {
        /* The continuation ids of the previous piece carry the next byte;
           the ids of the image start at the first. */
        const size_t from = (r.id4 & kContinued) != 0 ? std::min<size_t>(r.id5, value.size()) : 0;
        // Taking the minimum with what is left keeps to within the value. For a CLOB the loop
        // below then steps back to the start of a character: from 0, two bytes of 61 C3 A9 62
        // would split the second one, so only 61 is sent.
        size_t to = from + std::min<size_t>(r.piece, value.size() - from);
        while (clob && to < value.size() && to > from && (value[to] & 0xC0) == 0x80)
            to--;
        *line += " from=" + std::to_string(from) + " piece=" + std::to_string(to - from);
        a.u8(to >= value.size() ? 1 : 0);
        a.u32(static_cast<uint32_t>(to - from));
        // The marked column and the next byte position are what the client returns as storage ids
        // 4 and 5, and from is worked out from them on the next request.
        a.u16(static_cast<uint16_t>(kContinued | r.id1));
        a.u32(static_cast<uint32_t>(to));
        a.u16(0);
        a.bytes(value.data() + from, to - from);
        return a.finish();
    }
    case CMD_SET_LOB_DATA: {
        if (r.offset < 0) {
            *line += " malformed";
            return error(kPeerMalformed, "Malformed request");
        }
        // The new value is the old one up to the offset, the data, and the old one from behind the
        // replaced part. A NULL value counts as empty.
        Bytes out(value.begin(), value.begin() + static_cast<long>(unit_pos(value, r.offset, clob)));
        /* A BLOB written past its end is padded with zero bytes. */
        if (!clob && static_cast<int64_t>(out.size()) < r.offset)
            out.resize(static_cast<size_t>(r.offset), 0);
        // Counted in characters for a CLOB, so writing 78 over the character C3 A9 replaces two
        // bytes by one and the value gets shorter. In a BLOB of 10 bytes, 3 bytes written at 4
        // keep 0 to 3 and 7 to 9.
        const int64_t n = units(r.data, clob);
        out.insert(out.end(), r.data.begin(), r.data.end());
        const size_t rest = unit_pos(value, r.offset + n, clob);
        out.insert(out.end(), value.begin() + static_cast<long>(rest), value.end());
        if (!store(db, t, c, r.lob_id, out, clob))
            return error(kPeerNoLob, sqlite3_errmsg(db));
        *line += " offset=" + std::to_string(r.offset) + " wrote=" + std::to_string(n) +
                 " bits=" + std::to_string(r.piece_bits);
        // After the count and the LOB id come five storage ids in the order take_ids reads them,
        // the fifth being the position behind the written data. That position follows once more in
        // the session's width.
        a.u32(static_cast<uint32_t>(n));
        a.u64(static_cast<uint64_t>(r.lob_id));
        a.u16(r.id1);
        a.u16(0);
        a.u32(r.id3);
        a.u16(r.id1);
        a.u32(static_cast<uint32_t>(r.offset + n));
        put_len(a, r.offset + n, s.long_len);
        return a.finish();
    }
    // CMD_LOB_TRUNCATE is the one command read_lob_req accepts that has no case above.
    default: {
        if (r.new_len < 0) {
            *line += " malformed";
            return error(kPeerMalformed, "Malformed request");
        }
        // new_len counts characters for a CLOB, so the cut never splits one. A length past the end
        // leaves the value as it is.
        Bytes out(value.begin(), value.begin() + static_cast<long>(unit_pos(value, r.new_len, clob)));
        if (!store(db, t, c, r.lob_id, out, clob))
            return error(kPeerNoLob, sqlite3_errmsg(db));
        *line += " length=" + std::to_string(out.size());
        // The length sent back is in bytes, as in the answer to GET LOB LEN.
        put_len(a, static_cast<int64_t>(out.size()), s.long_len);
        a.u64(static_cast<uint64_t>(r.lob_id));
        return a.finish();
    }
    }
}

}  // namespace ziz_peer
