/*
 * Loader requests read field by field from the message tables; table and
 * column descriptions built from SQLite's table_info, the rest taken and
 * acknowledged.
 */
#include "peer_fldr.h"

#include "peer_fail.h"

#include <sqlite3.h>

namespace ziz_peer {

namespace {

// Decodes one loader request, logs it and builds the reply. fldr_request passes the message to
// read_fldr_req, which picks the fields by command from the fixed header and from a cursor over
// the body, and hands the resulting FldrReq to fldr_answer. Table and column descriptions come
// from the SQLite schema, a LOB put returns an updated image, and the remaining commands get an
// empty success answer. Requests leave no trace here: batches and settings are decoded but not
// stored, and the database is only read.
constexpr int32_t kNoTable = -2106;
constexpr uint32_t kImageLong = 29;
constexpr uint32_t kImageShort = 21;

std::string name16(Cursor& c) { return as_text(c.text16()); }
std::string name32(Cursor& c) { return as_text(c.text32()); }

// Takes no length, so the caller must know that the four bytes exist; read_fldr_req compares the
// message length with kHdrLen before using it.
int32_t i32_at(const uint8_t* msg, size_t at) { return static_cast<int32_t>(msg_get_u32(msg + at)); }

/* The columns of a table by SQLite's table_info: name and, as the 8
   bytes, the column's number and its declared type's first four bytes. */
bool columns_of(sqlite3* db, const std::string& table, std::vector<FldrColumn>* out)
{
    sqlite3_stmt* st = nullptr;
    if (db == nullptr ||
        sqlite3_prepare_v2(db, "SELECT cid, name, type FROM pragma_table_info(?1)", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    // Binding the name keeps quotes or other odd characters in it from changing the query.
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        FldrColumn col;
        col.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        // The zero fill pads short types: column 2 declared INT gets the number 2 in the first
        // four bytes, then I, N, T and a zero byte.
        col.tail.assign(8, 0);
        msg_put_u32(col.tail.data(), static_cast<uint32_t>(sqlite3_column_int(st, 0)));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        for (int i = 0; type != nullptr && type[i] != '\0' && i < 4; i++)
            col.tail[4 + i] = static_cast<uint8_t>(type[i]);
        out->push_back(col);
    }
    sqlite3_finalize(st);
    return !out->empty();
}

Bytes no_table(const std::string& table) { return refusal(kNoTable, "no such table: " + table); }

}  // namespace

// The list has to match the cases of read_fldr_req: a command added only here would be answered as
// malformed.
bool is_fldr_cmd(uint16_t cmd)
{
    switch (cmd) {
    case CMD_FLDR_GET_TABLE_INFO:
    case CMD_FLDR_INSERT:
    case CMD_FLDR_CLR:
    case CMD_FLDR_LOB_PUT:
    case CMD_FLDR_LOB_PUT2:
    case CMD_FLDR_INTERVAL:
    case CMD_FLDR_SET2:
    case CMD_FLDR_GET_TABLE_MPP_INFO:
    case CMD_FLDR_FRESH_IDENTITY:
    case CMD_FLDR_SET_HUGE_SUB:
    case CMD_FLDR_GET_COL_INFO:
    case CMD_FLDR_COL_FUN_INFO:
    case CMD_FLDR_GET_INDEX_INFO:
    case CMD_FLDR_NSET:
    case CMD_FLDR_NSET_HUGE_SUB:
        return true;
    default:
        return false;
    }
}

// Fields are collected in a local request and copied to out at the very end, so a refused message
// leaves out untouched.
bool read_fldr_req(const uint8_t* msg, size_t len, FldrReq* out)
{
    // The minimum length comes first because the body length is itself read from the header. The
    // two lengths must then agree exactly.
    if (len < kHdrLen || msg_body_len(msg) + kHdrLen != len)
        return false;
    FldrReq r;
    r.cmd = msg_cmd(msg);
    Cursor c(msg, len, kHdrLen);
    switch (r.cmd) {
    case CMD_FLDR_GET_TABLE_INFO:
        // Sign-extended, unlike the nset header read further down: a word of 0xFFFF becomes -1
        // here and 65535 there.
        r.header = static_cast<int16_t>(msg_get_u16(msg + 20));
        r.schema = name16(c);
        r.table = name16(c);
        r.opt1 = c.u8();
        r.opt2 = c.u8();
        break;
    case CMD_FLDR_GET_INDEX_INFO:
        r.schema = name16(c);
        r.table = name16(c);
        r.opt1 = c.u8();
        r.opt2 = c.u8();
        r.opt3 = c.u32();
        break;
    case CMD_FLDR_GET_COL_INFO:
        r.schema = name16(c);
        r.table = name16(c);
        break;
    case CMD_FLDR_COL_FUN_INFO:
        r.value = c.u16();
        r.schema = name16(c);
        r.table = name16(c);
        break;
    case CMD_FLDR_GET_TABLE_MPP_INFO:
        // The lower byte comes first: bytes 01 02 give 1 + 2 * 256 = 513.
        r.header = msg[20] | msg[21] << 8;
        r.schema = name16(c);
        r.table = name16(c);
        r.opt1 = c.u8();
        break;
    case CMD_FLDR_SET2:
    case CMD_FLDR_SET_HUGE_SUB: {
        // The ten settings fill bytes 20 to 59, which puts the two 16-bit words right behind them
        // at 60 and 62.
        for (int i = 0; i < 10; i++)
            r.settings[i] = i32_at(msg, static_cast<size_t>(20 + 4 * i));
        r.words[0] = msg_get_u16(msg + 60);
        r.words[1] = msg_get_u16(msg + 62);
        r.schema = name16(c);
        r.table = name16(c);
        // This command ends after the two names, and its sixth setting stays whole; anything
        // further in the body fails the check at the end.
        if (r.cmd == CMD_FLDR_SET_HUGE_SUB)
            break;
        /* The byte rides in bits 8-15 of byte 40, its sign above them. */
        r.b14 = static_cast<uint8_t>(r.settings[5] >> 8);
        // Leaves the setting its low byte: 0x00000305 splits into b14 = 3 and setting 5.
        r.settings[5] &= 0xFF;
        r.third = name16(c);
        r.b13 = c.u8();
        r.b15 = c.u8();
        // The lists are optional, so a body that ends after b15 is valid and leaves has_items
        // false.
        if (c.ok() && c.left() > 0) {
            r.has_items = true;
            const uint16_t k = c.u16();
            r.list = c.bytes(6u * k);
            const uint32_t count = c.u32();
            // Keeps 9 * count within 31 bits. Unchecked, a count of 477218589 would wrap to 5
            // bytes and pass for a short list.
            if (count > 0x7FFFFFFFu / 9)
                return false;
            Bytes items = c.bytes(9u * count);
            // The count is put back in front of the entries, so two entries give 4 + 18 = 22
            // bytes.
            r.items.resize(4);
            msg_put_u32(r.items.data(), count);
            r.items.insert(r.items.end(), items.begin(), items.end());
            if (c.ok() && c.left() > 0) {
                const uint32_t total = c.u32();
                // The total includes its own four bytes; a smaller one would make total - 4 wrap
                // to a huge length.
                if (total < 4)
                    return false;
                Bytes rest = c.bytes(total - 4);
                r.extra.resize(4);
                msg_put_u32(r.extra.data(), total);
                r.extra.insert(r.extra.end(), rest.begin(), rest.end());
            }
        }
        break;
    }
    case CMD_FLDR_FRESH_IDENTITY:
        r.schema = name16(c);
        r.table = name16(c);
        r.identity = static_cast<int64_t>(c.u64());
        break;
    case CMD_FLDR_INSERT:
        r.header = i32_at(msg, 20);
        r.data = c.bytes(c.left());
        break;
    case CMD_FLDR_CLR:
        r.header = i32_at(msg, 20);
        break;
    case CMD_FLDR_NSET:
    case CMD_FLDR_NSET_HUGE_SUB:
        r.header = msg_get_u16(msg + 20);
        r.data = c.bytes(c.left());
        break;
    case CMD_FLDR_INTERVAL:
        r.interval1 = c.u32();
        r.interval2 = c.u32();
        r.opt1 = c.u8();
        r.data = c.bytes(c.left());
        break;
    case CMD_FLDR_LOB_PUT:
    case CMD_FLDR_LOB_PUT2: {
        r.first = name32(c);
        r.second = name32(c);
        r.value = c.u16();
        r.image = c.bytes(kImageShort);
        // The length word at byte 9 tells the image's size: all ones means 8 more bytes follow the
        // first 21. The cursor is checked before the image is indexed.
        if (c.ok() && msg_get_u32(r.image.data() + 9) == 0xFFFFFFFFu) {
            const Bytes more = c.bytes(kImageLong - kImageShort);
            r.image.insert(r.image.end(), more.begin(), more.end());
        }
        r.flag = c.u8();
        r.data = c.bytes(c.u32());
        /* The long command goes with a long image or a length that passes
           2^31 - 1; the short one otherwise. */
        if (c.ok()) {
            const uint32_t word = msg_get_u32(r.image.data() + 9);
            // The sum is taken in 64 bits so that it cannot wrap. A word of 0x7FFFFFF0 with 15
            // data bytes still belongs to the short command, and with 16 it reaches 2^31 and needs
            // the long one.
            const bool wide = r.image.size() == kImageLong ||
                              static_cast<uint64_t>(word) + r.data.size() >= 1ull << 31;
            if (wide != (r.cmd == CMD_FLDR_LOB_PUT2))
                return false;
        }
        break;
    }
    default:
        return false;
    }
    // Catches both a body that ran out and one with bytes left over, for all commands at once.
    if (!c.ok() || c.left() != 0)
        return false;
    *out = r;
    return true;
}

Bytes fldr_tab_info_answer(const FldrTabInfo& info)
{
    Answer a(0);
    // The header counts and the body must follow the same lists, columns first and b entries after
    // them, since nothing in the body marks where one list ends.
    msg_put_u16(a.hdr() + 20, static_cast<uint16_t>(info.columns.size()));
    msg_put_u16(a.hdr() + 22, info.a);
    msg_put_u16(a.hdr() + 24, static_cast<uint16_t>(info.b_entries.size()));
    a.hdr()[26] = info.d;
    a.hdr()[27] = info.e;
    a.hdr()[28] = info.f;
    msg_put_u16(a.hdr() + 29, info.g);
    for (const FldrColumn& col : info.columns) {
        a.text16(col.name);
        // No length is written for the tail, so each must hold its full 8 bytes or the columns
        // after it would be read out of place.
        a.bytes(col.tail.data(), col.tail.size());
    }
    for (const FldrBEntry& b : info.b_entries) {
        a.text16(b.name);
        a.u16(static_cast<uint16_t>(b.values.size()));
        for (uint16_t v : b.values)
            a.u16(v);
    }
    return a.finish();
}

Bytes fldr_col_info_answer(uint8_t kind, const std::string& first, const std::string& second,
                           const std::vector<FldrColumn>& columns, int32_t value)
{
    Answer a(0);
    msg_put_u16(a.hdr() + 20, static_cast<uint16_t>(columns.size()));
    msg_put_u32(a.hdr() + 28, static_cast<uint32_t>(value));
    a.u8(kind);
    a.text16(first);
    a.text16(second);
    for (const FldrColumn& col : columns) {
        a.text16(col.name);
        a.bytes(col.tail.data(), col.tail.size());
    }
    return a.finish();
}

Bytes fldr_lob_put_answer(const Bytes& image, uint32_t data_len)
{
    Bytes next = image;
    // Needs an image of at least 13 bytes; read_fldr_req supplies 21 or 29. A word of 100 with 50
    // data bytes comes back as 150, telling where the next piece starts.
    const uint32_t word = msg_get_u32(next.data() + 9);
    if (word != 0xFFFFFFFFu)
        msg_put_u32(next.data() + 9, word + data_len);
    Answer a(0);
    a.bytes(next.data(), next.size());
    return a.finish();
}

Bytes fldr_answer(sqlite3* db, const FldrReq& r, std::string* line)
{
    switch (r.cmd) {
    case CMD_FLDR_GET_TABLE_INFO:
    case CMD_FLDR_GET_COL_INFO: {
        *line += " " + r.schema + "." + r.table;
        FldrTabInfo info;
        // Only the table name is looked up; the schema goes to the log and, for column info, into
        // the answer.
        if (!columns_of(db, r.table, &info.columns)) {
            *line += " missing";
            return no_table(r.table);
        }
        *line += " columns=" + std::to_string(info.columns.size());
        if (r.cmd == CMD_FLDR_GET_COL_INFO)
            return fldr_col_info_answer(0, r.schema, r.table, info.columns,
                                        static_cast<int32_t>(info.columns.size()));
        // Echoes the request's 16-bit header value, so -1 returns as 0xFFFF. The other header
        // fields keep their zero defaults.
        info.g = static_cast<uint16_t>(r.header);
        return fldr_tab_info_answer(info);
    }
    case CMD_FLDR_SET2:
        *line += " " + r.schema + "." + r.table + " third=" + r.third +
                 " b14=" + std::to_string(r.b14) + (r.has_items ? " items" : "");
        break;
    case CMD_FLDR_LOB_PUT:
    case CMD_FLDR_LOB_PUT2:
        *line += " bytes=" + std::to_string(r.data.size()) +
                 " image=" + std::to_string(r.image.size());
        return fldr_lob_put_answer(r.image, static_cast<uint32_t>(r.data.size()));
    case CMD_FLDR_INSERT:
    case CMD_FLDR_NSET:
    case CMD_FLDR_NSET_HUGE_SUB:
        *line += " bytes=" + std::to_string(r.data.size());
        break;
    case CMD_FLDR_GET_TABLE_MPP_INFO: {
        /* One node: the body is empty, the header names none. */
        return Answer(0).finish();
    }
    // Index info, column function info, clearing, interval, identity and huge sub settings end up
    // here and are acknowledged without a log entry of their own.
    default:
        break;
    }
    return Answer(0).finish();
}

Bytes fldr_request(sqlite3* db, const uint8_t* msg, size_t len, std::string* line)
{
    FldrReq r;
    // A command that read_fldr_req does not know takes this path too, and the database is not
    // touched.
    if (!read_fldr_req(msg, len, &r)) {
        *line += " malformed";
        return refusal(kPeerMalformed, "malformed loader request");
    }
    return fldr_answer(db, r, line);
}

}  // namespace ziz_peer
