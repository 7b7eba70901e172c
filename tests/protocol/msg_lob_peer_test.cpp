/* LOB and auxiliary exchanges end to end against the test peer running
   SQLite: a locator addressed by the peer's LOB ids measures, reads piece
   by piece (BLOB across 32 KiB pieces, TEXT by characters), writes and
   truncates BLOB and TEXT values under each pair of session flags at
   protocols 8 and 9, checked in the data file itself; GET DATA and GET
   DATA ARRAY; XA answers from hand-written files; table timestamps. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../statement/sql_peer.h"
#include "client/zpi_con.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "hex_fixture.h"
#include "peer_lob.h"
#include "client/zpi_lob_rs.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_aux.h"
#include "protocol/simple_cmds.h"
#include "protocol/msg_err.h"
#include "protocol/msg_lob.h"
#include "os/os_memory.h"
#include "test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The size is more than twice either piece size used below, so a whole read takes two full pieces
// and a short one: 32768 + 32768 + 4464 by locator, 31616 + 31616 + 6768 by GET DATA.
constexpr size_t kBlobLen = 70000;
// The indexes 0 to 19999 hold 6667 multiples of three, so the text is 20000 characters but 26667
// bytes. A mix-up of the two units therefore shows in the numbers.
constexpr size_t kTextChars = 20000;
// Columns count from zero here, with id as column 0. The same number goes into column_id and
// head_addr_file of the locator, while the references for GET DATA ARRAY take it plus one.
constexpr int kBlobCol = 1;
constexpr int kTextCol = 2;

Bytes blob_value()
{
    Bytes b(kBlobLen);
    // The pattern repeats after 251 bytes, a prime that does not divide a piece size. A piece that
    // is lost, doubled or read from the wrong offset therefore shifts the values: byte 32768 falls
    // at place 138 of the pattern, not at its start.
    for (size_t i = 0; i < b.size(); i++)
        b[i] = static_cast<uint8_t>(i * 7 % 251);
    return b;
}

/* Every third character takes two bytes in UTF-8. */
std::string text_value()
{
    std::string s;
    // The text starts "ébcéef": indexes 0, 3 and 6 give é, the others the letter at i % 26. The
    // write test below counts its byte offsets from this start.
    for (size_t i = 0; i < kTextChars; i++)
        s += i % 3 == 0 ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + i % 26));
    return s;
}

/* Row id flag, long lengths, protocol. */
class LobPeer : public ziz_test::SqlPeer,
                public ::testing::WithParamInterface<std::tuple<int, int, int>> {
protected:
    // Brings up the base fixture, starts the peer on a one-row table, then puts the real values
    // into the data file over a separate SQLite connection. The script makes a blob of the right
    // length full of zeros and an empty text; the UPDATE replaces both.
    void SetUp() override
    {
        SqlPeer::SetUp();
        // The order of the tuple is the order of the generators in the instantiation at the end of
        // the suite: row reference, long lengths, protocol.
        const auto [rr, ll, proto] = GetParam();
        const std::string create =
            "CREATE TABLE t(id INTEGER, b BLOB, c TEXT);"
            "INSERT INTO t VALUES(1, zeroblob(" + std::to_string(kBlobLen) + "), '');";
        start_sql_peer(create.c_str(), {"lob_row_ref=" + std::to_string(rr),
                                        "lob_long_len=" + std::to_string(ll),
                                        "protocol=" + std::to_string(proto)});
        sqlite3* db = open_data();
        sqlite3_stmt* st = nullptr;
        // The row inserted into the new table has rowid 1, the same row that the locator's row id
        // names.
        sqlite3_prepare_v2(db, "UPDATE t SET b = ?1, c = ?2 WHERE rowid = 1", -1, &st, nullptr);
        const Bytes b = blob_value();
        const std::string c = text_value();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes during the bind.
        sqlite3_bind_blob(st, 1, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, c.data(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
        // An UPDATE yields no rows, so one step runs it to the end and SQLITE_DONE is the success
        // code.
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        // The statement goes before the connection, since sqlite3_close refuses to close while a
        // prepared statement is open.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    void TearDown() override
    {
        // A test that fails before it makes a locator leaves loc_ null. Otherwise the error
        // records go first, then the diagnostics area, and both before the base class takes down
        // its own part.
        if (loc_ != nullptr) {
            zpi_diag_clear(&loc_->diag);
            zpi_deinit_diag(&loc_->diag);
        }
        SqlPeer::TearDown();
    }
    // Opens the data file beside the running peer. The caller owns the handle and must close it.
    sqlite3* open_data()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        // The peer works on the same file, so a lock held for a moment is waited out for up to
        // five seconds instead of failing the call at once.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    // Fetches a column straight from the data file, so what a write or truncate left there is
    // judged without the LOB calls under test. Without a row the result is empty.
    Bytes stored(int column)
    {
        sqlite3* db = open_data();
        sqlite3_stmt* st = nullptr;
        // No WHERE is needed because the table holds one row. The TEXT column is also taken as raw
        // bytes, which keeps its UTF-8 form for the comparison.
        const std::string sql = column == kBlobCol ? "SELECT b FROM t" : "SELECT c FROM t";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        Bytes out;
        if (sqlite3_step(st) == SQLITE_ROW) {
            // The pointer belongs to the statement and dies with the next step or the finalize, so
            // the bytes are copied out before either.
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
            out.assign(p, p + sqlite3_column_bytes(st, 0));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    /* A locator on row 1 of table 1 (the first in the schema), as the
       peer's images would fill it. */
    zpi_lob_locator* locator(int column)
    {
        // Each call replaces the previous locator, so a pointer or reference taken from an earlier
        // call must not be used afterwards. Callers that need the values longer copy them out
        // first.
        loc_ = std::make_unique<zpi_lob_locator>();
        zpi_init_lob(c(), loc_.get());
        loc_->filled = 1;
        // Server index 0 matches the svr_index that exchange() sets on the message buffer.
        loc_->svr_idx = 0;
        zpi_lob_info& i = loc_->info;
        i.is_null = 0;
        i.storage = 2;
        i.lob_id = 1;
        i.table_id = 1;
        i.column_id = static_cast<int16_t>(column);
        // The column number doubles as the head file id, so the BLOB and TEXT locators differ in
        // this id as well as in column_id.
        i.head_addr_file = static_cast<uint16_t>(column);
        i.head_addr_page_hi = 0;
        i.head_addr_page = 1;
        memset(i.row_id, 0, sizeof i.row_id);
        // The row number sits at the end of the twelve bytes with its low byte last, so a 1 here
        // names row 1.
        i.row_id[11] = 1;
        return loc_.get();
    }
    /* One exchange: the writer's result, else the round trip's, else the
       reader's. */
    template <typename Req, typename Resp>
    int32_t exchange(Req req, Resp resp)
    {
        // The buffer is borrowed from the connection and handed back at the end on every path,
        // which is why failures fall through instead of returning early.
        msgbuf* buf = zpi_alloc_con_msgbuf(c());
        int32_t rc = req(buf);
        // The LOB writers answer 70000 once the request is complete. Any other result means there
        // is nothing to send, and it is returned as it stands.
        if (rc == 70000) {
            buf->svr_index = 0;
            // The lambda stores into the outer rc, so a negative result of the round trip skips
            // the reader and reaches the caller. A result of zero or more is replaced by the
            // reader's own: 0 for success, 100 when nothing is left, -1 for an error.
            ziz_test::finishes("the LOB exchange", [&] { rc = zpi_msg(c(), buf); });
            if (rc >= 0)
                rc = resp(buf);
        }
        zpi_release_con_msgbuf(c(), buf);
        return rc;
    }
    int64_t length(zpi_lob_locator* loc)
    {
        // Cleared first so that the check for 1 below shows this exchange, not an earlier one,
        // made the length known.
        loc->len_known = 0;
        const int32_t rc = exchange([&](msgbuf* b) { return zpi_req_get_lob_len(loc, b, 0); },
                                    [&](msgbuf* b) { return zpi_resp_get_lob_len(loc, b); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(loc->len_known, 1);
        // The figure is in bytes for both columns here; the text of 20000 characters comes back as
        // 26667.
        return loc->info.length;
    }
    /* Reads from offset to the end, piece by piece; the piece sizes go to
       sizes. */
    Bytes read_all(zpi_lob_locator* loc, uint8_t clob, std::vector<int32_t>* sizes)
    {
        Bytes out;
        int64_t offset = 0;
        // The limit on rounds ends the test even if the last-piece flag never comes; the reads
        // here need three.
        for (int round = 0; round < 100; round++) {
            int32_t trailing = 0;
            const int32_t rc =
                exchange([&](msgbuf* b) { return zpi_req_read_lob(loc, b, offset, clob); },
                         [&](msgbuf* b) { return zpi_resp_read_lob(loc, b, &trailing); });
            EXPECT_EQ(rc, 0);
            // On failure the locator can still hold the previous piece, so going on would append
            // the same bytes twice.
            if (rc != 0)
                break;
            // The value -1 tells that the answer ended right behind its data, without the optional
            // four-byte number.
            EXPECT_EQ(trailing, -1);
            const zpi_lob_info& i = loc->info;
            // The bytes are copied before the next round because the same locator receives the
            // next piece.
            out.insert(out.end(), i.data, i.data + i.data_len);
            sizes->push_back(i.data_len);
            // The next offset is the position the answer gave, passed back unchanged. The loop
            // therefore works for bytes and characters without converting between them.
            offset = loc->cont_pos;
            if (i.last_piece)
                break;
        }
        return out;
    }
    // Sends one write piece. The offset and the count that comes back are characters when clob is
    // set and bytes otherwise, while the size handed to the writer is the byte size of data. Mind
    // the order: the wrapped call takes first and last before the offset.
    int32_t write(zpi_lob_locator* loc, uint8_t clob, int64_t offset, const Bytes& data,
                  uint8_t first, uint8_t last, uint32_t* count)
    {
        return exchange(
            [&](msgbuf* b) {
                return zpi_req_lob_write(loc, b, first, last, offset, data.data(),
                                         static_cast<uint32_t>(data.size()), clob);
            },
            [&](msgbuf* b) { return zpi_resp_lob_write(loc, b, count); });
    }

    std::unique_ptr<zpi_lob_locator> loc_;
};

TEST_P(LobPeer, BlobLengthAndPiecewiseRead)
{
    zpi_lob_locator* loc = locator(kBlobCol);
    EXPECT_EQ(length(loc), static_cast<int64_t>(kBlobLen));
    std::vector<int32_t> sizes;
    EXPECT_EQ(read_all(loc, 0, &sizes), blob_value());
    EXPECT_EQ(sizes, (std::vector<int32_t>{32768, 32768, 4464}));

    /* Past the end nothing is left, and the locator keeps its last piece. */
    int32_t trailing = 0;
    // Offset 70000 is one past the last byte at 69999. The answer is 100, which is neither success
    // nor an error, and data_len still tells the 4464 bytes of the final piece.
    EXPECT_EQ(exchange([&](msgbuf* b) { return zpi_req_read_lob(loc, b, kBlobLen, 0); },
                       [&](msgbuf* b) { return zpi_resp_read_lob(loc, b, &trailing); }),
              100);
    EXPECT_EQ(loc->info.data_len, 4464);
}

TEST_P(LobPeer, TextReadByCharacters)
{
    zpi_lob_locator* loc = locator(kTextCol);
    const std::string text = text_value();
    // The length is asked in bytes although the reads below go by characters.
    EXPECT_EQ(length(loc), static_cast<int64_t>(text.size()));
    std::vector<int32_t> sizes;
    const Bytes got = read_all(loc, 1, &sizes);
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
    /* 8,192 characters a piece, every third of two bytes. */
    ASSERT_EQ(sizes.size(), 3u);
    // Indexes 0 to 8191 hold 2731 multiples of three, each costing one more byte, so the first
    // piece is 10923 bytes. The remaining 11808 characters give a piece of 8192 and one of 3616.
    EXPECT_EQ(sizes[0], 8192 + 2731);
}

TEST_P(LobPeer, WriteInPiecesAndTruncate)
{
    zpi_lob_locator* loc = locator(kBlobCol);
    Bytes expect = blob_value();
    Bytes first(20000, 0xA1), second(20000, 0xB2);
    uint32_t count = 0;
    // The first piece is marked first but not last. It starts inside the old value, replaces its
    // final 10000 bytes and carries on past its end, so the next write position is 80000.
    ASSERT_EQ(write(loc, 0, 60000, first, 1, 0, &count), 0);
    EXPECT_EQ(count, 20000u);
    EXPECT_EQ(loc->info.storage, 2);
    EXPECT_EQ(loc->cont_pos, 80000);
    // The closing piece must start where the first one ended. The data file is looked at once the
    // piece marked last has gone through.
    ASSERT_EQ(write(loc, 0, 80000, second, 0, 1, &count), 0);
    // The expected value keeps 60000 old bytes and gains 20000 of each fill, which makes the
    // 100000 that the length call must report.
    expect.resize(60000);
    expect.insert(expect.end(), first.begin(), first.end());
    expect.insert(expect.end(), second.begin(), second.end());
    EXPECT_EQ(stored(kBlobCol), expect);
    EXPECT_EQ(length(loc), 100000);

    int64_t new_len = 0;
    ASSERT_EQ(exchange([&](msgbuf* b) { return zpi_req_lob_trunc(loc, b, 5, 0); },
                       [&](msgbuf* b) { return zpi_resp_lob_trunc(loc, b, &new_len); }),
              0);
    EXPECT_EQ(new_len, 5);
    // A truncate also takes the locator's position back to the start; after the first write it
    // stood at 80000.
    EXPECT_EQ(loc->cont_pos, 0);
    EXPECT_EQ(stored(kBlobCol), Bytes(expect.begin(), expect.begin() + 5));
    EXPECT_EQ(length(loc), 5);

    /* A TEXT value takes characters: "é" counts one. */
    zpi_lob_locator* text = locator(kTextCol);
    const std::string word = "\xC3\xA9t\xC3\xA9";
    // Offset 2 counts characters, so "éb" stays, which is three bytes. The three new characters
    // replace "cée", the four bytes 3 to 6, and the old text goes on at byte 7 with "f".
    ASSERT_EQ(write(text, 1, 2, Bytes(word.begin(), word.end()), 1, 1, &count), 0);
    EXPECT_EQ(count, 3u);
    const Bytes now = stored(kTextCol);
    const std::string base = text_value();
    EXPECT_EQ(std::string(now.begin(), now.end()), base.substr(0, 3) + word + base.substr(7));
}

/* The fetch road's piece reads: GET DATA continues from the ids of the
   previous answer; GET DATA ARRAY brings several values at once. */
TEST_P(LobPeer, GetDataPiecesAndArray)
{
    for (int column : {kBlobCol, kTextCol}) {
        SCOPED_TRACE(column);
        // The LOB information is copied, because GET DATA keeps its progress in this structure and
        // needs no locator.
        zpi_lob_info info = locator(column)->info;
        // The current address starts at the head: cur_addr_file takes head_addr_page_hi and
        // cur_addr_page takes head_addr_page, the same pairing a truncate leaves in the locator.
        // Each answer then moves the ids on for the next request.
        info.cur_addr_file = info.head_addr_page_hi;
        info.cur_addr_page = info.head_addr_page;
        info.cur_off = 0;
        info.last_piece = 0;
        const uint8_t clob = column == kTextCol;
        Bytes got;
        std::vector<uint32_t> sizes;
        std::vector<uint8_t> out(32768);
        // The reader sets last_piece, which ends the loop; ten rounds are the stop if it does not.
        for (int round = 0; round < 10 && !info.last_piece; round++) {
            uint32_t n = 0;
            const int32_t rc = exchange(
                [&](msgbuf* b) {
                    // This writer answers 0 on success, while exchange() goes on only after 70000,
                    // so the result is translated.
                    return zpi_req_get_data(b, &info, st(), clob, MSG_GET_DATA_PIECE) == 0 ? 70000
                                                                                          : -1;
                },
                [&](msgbuf* b) {
                    return zpi_resp_get_data(&st()->diag, &info, b, out.data(),
                                             static_cast<uint32_t>(out.size()), &n,
                                             &c()->cnvt_info);
                });
            ASSERT_EQ(rc, 0);
            // Only the first n bytes of the buffer belong to this piece; what lies behind them can
            // be left from the round before.
            got.insert(got.end(), out.begin(), out.begin() + n);
            sizes.push_back(n);
        }
        if (column == kBlobCol) {
            EXPECT_EQ(got, blob_value());
            EXPECT_EQ(sizes, (std::vector<uint32_t>{31616, 31616, 6768}));
        } else {
            const std::string text = text_value();
            EXPECT_EQ(std::string(got.begin(), got.end()), text);
            /* Pieces end on whole characters. */
            EXPECT_EQ(sizes.size(), 1u + (text.size() - 1) / 31000);
        }
    }

    zpi_lob_ref refs[2] = {};
    // The text comes first and the BLOB second, against their order in the table, so results put
    // in column order would fail the checks below.
    const int columns[2] = {kTextCol, kBlobCol};
    for (int i = 0; i < 2; i++) {
        // The reference points into the current locator, so its ids are copied into refs before
        // the next turn replaces that locator.
        const zpi_lob_info& li = locator(columns[i])->info;
        // The row numbers 40 and 41 are labels of the caller, not rows of the table; they come
        // back with the values to tell where each belongs. The column is one-based here, so the
        // text gets 3 and the BLOB 2.
        refs[i] = zpi_lob_ref{40 + i, static_cast<uint16_t>(columns[i] + 1),
                              static_cast<uint8_t>(columns[i] == kTextCol), li.table_id,
                              li.column_id, li.lob_id, -1, li.head_addr_file,
                              li.head_addr_page_hi, li.head_addr_page};
    }
    zpi_lob_rs rs;
    zpi_init_lob_rs(&rs);
    ASSERT_EQ(exchange(
                  [&](msgbuf* b) {
                      return zpi_req_get_data_arr(b, 2, refs, st(), 100) == 0 ? 70000 : -1;
                  },
                  [&](msgbuf* b) { return zpi_resp_get_data_arr(b, st(), 2, refs, &rs); }),
              0);
    // Later lines index both elements, so a wrong count has to stop the test here.
    ASSERT_EQ(rs.n_elmts, 2u);
    const std::string text = text_value();
    EXPECT_EQ(rs.elmts[0].row, 40);
    EXPECT_EQ(rs.elmts[0].column, kTextCol + 1);
    EXPECT_EQ(std::string(rs.elmts[0].data, rs.elmts[0].data + rs.elmts[0].data_len), text);
    EXPECT_EQ(Bytes(rs.elmts[1].data, rs.elmts[1].data + rs.elmts[1].data_len), blob_value());
    // The checks above made their own copies of the data, so the elements can be released now.
    zpi_free_lob_rs_elmts(&rs);
}

TEST_P(LobPeer, MissingLobIsTheServersError)
{
    zpi_lob_locator* loc = locator(kBlobCol);
    // The row, table and column stay valid; the LOB id alone finds nothing.
    loc->info.lob_id = 99;
    EXPECT_EQ(exchange([&](msgbuf* b) { return zpi_req_get_lob_len(loc, b, 0); },
                       [&](msgbuf* b) { return zpi_resp_get_lob_len(loc, b); }),
              -1);
    // Records count from 1. The reader returns a plain -1, and the server's own code and text are
    // found in the record.
    ASSERT_GE(loc->diag.count, 1);
    EXPECT_EQ(zpi_get_diag_nth_rec(&loc->diag, 1)->code, -1002);
    EXPECT_EQ(std::string(zpi_get_diag_nth_rec(&loc->diag, 1)->text), "LOB not found");
}

// Two values for each of three parameters give eight combinations, and each test of the suite runs
// under all of them.
INSTANTIATE_TEST_SUITE_P(FlagsAndProtocols, LobPeer,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 1),
                                            ::testing::Values(8, 9)));

}  // namespace

namespace {

using ziz_test::protocol_fixture;

/* The peer reads the same golden requests that the client's writers must
   produce, field by field, and refuses them cut short or with a wrong
   trailer. */
TEST(PeerLobReader, GoldenRequests)
{
    struct Case {
        const char* file;
        ziz_peer::LobShape shape;
    };
    // A shape holds row references, long lengths and the protocol. It has to match the session the
    // file was written for, since the message itself does not tell its layout.
    const Case cases[] = {
        {"lob_len_req_rr_short.hex", {true, false, 9}},
        {"lob_read_req_rr_long.hex", {true, true, 9}},
        {"lob_write_req_short.hex", {false, false, 9}},
        {"lob_trunc_req_long.hex", {false, true, 9}},
    };
    const Bytes row_id = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x5b, 0x5c};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes msg = protocol_fixture(c.file);
        ziz_peer::LobReq r;
        ASSERT_TRUE(ziz_peer::read_lob_req(msg.data(), msg.size(), c.shape, &r));
        // The ids are patterns of distinct bytes, so a field read at the wrong place or in the
        // wrong byte order gives another number.
        EXPECT_EQ(r.lob_id, 0x0102030405060708);
        EXPECT_EQ(r.id1, 0x1112);
        EXPECT_EQ(r.id2, 0x1314);
        EXPECT_EQ(r.id3, 0x15161718u);
        EXPECT_EQ(r.table, 0x31323334u);
        EXPECT_EQ(r.column, 0x4142);
        EXPECT_EQ(r.row_id, row_id);
        switch (r.cmd) {
        case CMD_GET_LOB_DATA:
            // This offset needs more than 32 bits, so it can travel only in the layout with long
            // lengths.
            EXPECT_EQ(r.offset, 0x100000002ll);
            EXPECT_EQ(r.piece, 32768u);
            EXPECT_EQ(r.cursor, 0x61);
            break;
        case CMD_SET_LOB_DATA:
            // Bit 1 marks the first piece and bit 2 the last, so a value sent in a single piece
            // has 3.
            EXPECT_EQ(r.piece_bits, 3);
            EXPECT_EQ(r.offset, 5);
            EXPECT_EQ(r.data, (Bytes{'a', 'b', 'c'}));
            break;
        case CMD_LOB_TRUNCATE:
            EXPECT_EQ(r.new_len, 10);
            EXPECT_EQ(r.is_clob, 1);
            break;
        default:
            // The remaining file must be the length request; an unknown command ends here too and
            // fails.
            EXPECT_EQ(r.cmd, CMD_GET_LOB_LEN);
        }
        /* The other length width does not fit the message. */
        ziz_peer::LobShape other = c.shape;
        other.long_len = !other.long_len;
        EXPECT_FALSE(ziz_peer::read_lob_req(msg.data(), msg.size(), other, &r));
        // One byte is dropped and byte 6 of the header goes down by one with it, so the stated
        // body length agrees with the shorter message and the body itself has to be found too
        // short.
        Bytes cut(msg.begin(), msg.end() - 1);
        cut[6] = static_cast<uint8_t>(cut[6] - 1);
        EXPECT_FALSE(ziz_peer::read_lob_req(cut.data(), cut.size(), c.shape, &r));
    }
    Bytes bad = protocol_fixture("lob_len_req_rr_short.hex");
    // With row references and short lengths the request ends in eight bytes of 0xFF. Changing the
    // last one keeps the length right, so the refusal rests on the trailer's value.
    bad.back() = 0xFE;
    ziz_peer::LobReq r;
    EXPECT_FALSE(ziz_peer::read_lob_req(bad.data(), bad.size(), {true, false, 9}, &r));
}

}  // namespace

namespace {

/* XA answers the peer takes from hand-written files: a recovery list and
   the switch text, read through the round trip and its validation. */
class XaPeer : public ziz_test::SqlPeer {};

TEST_F(XaPeer, RecoverAndSwitchThroughTheRoundTrip)
{
    const std::string dir = std::string(ZIZ_FIXTURES) + "/protocol/";
    // The two files are answers to successive XA requests, so the recovery call has to come first
    // and the switch second.
    start_sql_peer("CREATE TABLE x(a INTEGER);",
                   {"answer=60:1:" + dir + "xa_ans_recover.hex",
                    "answer=60:2:" + dir + "xa_ans_switch.hex"});
    zpi_xid xid{};
    xid.format_id = 0x11;
    char text[ZPI_ERR_MSG_BUF];
    // The result starts at -1 so that the 0 checked later must have come from the answer.
    int32_t result = -1, count = 0;
    zpi_xid* xids = nullptr;
    // Sends one XA request and reads its answer. Unlike the LOB readers, this one reports success
    // as 70000, so the caller compares with that.
    auto exchange = [&](int32_t op) {
        msgbuf* buf = zpi_alloc_con_msgbuf(c());
        int32_t rc = zpi_req_xa(buf, op, 0, &xid);
        if (rc == 70000) {
            ziz_test::finishes("the XA exchange", [&] { rc = zpi_msg(c(), buf); });
            if (rc >= 0)
                rc = zpi_resp_xa(buf, &c()->cnvt_info, text, &result, op, &count, &xids);
        }
        zpi_release_con_msgbuf(c(), buf);
        return rc;
    };
    ASSERT_EQ(exchange(5), 70000);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(xids[0].format_id, 0x11);
    EXPECT_EQ(xids[0].gtrid_len, 3);
    EXPECT_EQ(xids[0].bqual_len, 2);
    // The two parts lie back to back in data, three bytes and then two, and are read by their
    // lengths.
    EXPECT_EQ(std::string(xids[0].data, 5), "gtrbq");
    // The reader allocated the list and the caller owns it, so it is released here after the last
    // look at it.
    os_free(xids);

    EXPECT_EQ(exchange(1), -9314);
    EXPECT_EQ(std::string(text), "[sp2]:7");
}

}  // namespace

namespace {

/* Table timestamps move with the rows a session changes, table by table. */
class TableTsPeer : public ziz_test::SqlPeer {
protected:
    std::vector<int64_t> stamps(std::vector<uint32_t> ids)
    {
        msgbuf* buf = zpi_alloc_con_msgbuf(c());
        int16_t count = static_cast<int16_t>(ids.size());
        // The filler -9 is not an expected stamp, so a slot that the reader leaves alone stands
        // out.
        std::vector<int64_t> ts(ids.size(), -9);
        // The stamps come back in the order of the ids, and count goes to the reader by address.
        int32_t rc = zpi_req_table_ts(buf, st(), count, ids.data());
        if (rc == 70000) {
            ziz_test::finishes("the timestamps", [&] { rc = zpi_msg(c(), buf); });
            if (rc >= 0)
                rc = zpi_resp_table_ts(buf, &count, ts.data());
        }
        zpi_release_con_msgbuf(c(), buf);
        EXPECT_EQ(rc, 70000);
        return ts;
    }
};

TEST_F(TableTsPeer, CountersFollowRowChanges)
{
    start_sql_peer("CREATE TABLE a(x INTEGER); CREATE TABLE b(y INTEGER);");
    // Ids 1 and 2 are the tables a and b in the order of the schema; 77 belongs to no table and
    // has to answer 0, not an error.
    const std::vector<int64_t> before = stamps({1, 2, 77});
    ASSERT_GE(ziz_test::direct_exec(st(), "INSERT INTO a VALUES(1)"), 0);
    ASSERT_GE(ziz_test::direct_exec(st(), "INSERT INTO a VALUES(2)"), 0);
    // Table b is empty, so this UPDATE succeeds without changing a row and its stamp must stay,
    // while the two inserts move the stamp of a by 2.
    ASSERT_GE(ziz_test::direct_exec(st(), "UPDATE b SET y = 1"), 0);
    const std::vector<int64_t> after = stamps({1, 2, 77});
    EXPECT_EQ(after[0], before[0] + 2);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], 0);
}

}  // namespace

namespace {

/* A cursor name reaches the peer whole with its flag, a long one too, and
   the peer keeps it for the statement. */
class CursorNamePeer : public ziz_test::SqlPeer {};

TEST_F(CursorNamePeer, NameArrivesWhole)
{
    start_sql_peer("CREATE TABLE x(a INTEGER);");
    // The first name is 7 bytes for 5 characters, so a length counted in characters would cut it.
    // The second is 600 bytes long.
    for (const std::string& name : {std::string("C_\xC3\xA9T\xC3\xA9"), std::string(600, 'n')}) {
        msgbuf* buf = zpi_alloc_con_msgbuf(c());
        int32_t rc = zpi_req_set_cur_name(buf, st(), name.data(),
                                          static_cast<uint32_t>(name.size()), 1);
        // This writer reports success as 0, not 70000 as the LOB writers do.
        ASSERT_EQ(rc, 0);
        ziz_test::finishes("the cursor name", [&] { rc = zpi_msg(c(), buf); });
        if (rc >= 0)
            rc = zpi_resp_nsimple(&st()->diag, buf, &c()->cnvt_info);
        zpi_release_con_msgbuf(c(), buf);
        EXPECT_EQ(rc, 0);
        // The log is read after the answer has come, when the peer has already handled the
        // request, so its last line is the one for this name.
        const std::vector<std::string> log = peer_->log_lines();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find("CURSOR_SET_NAME stmt=" +
                                  std::to_string(zpi_stmt_get_stmtid(st(), 0)) + " name=" + name +
                                  " flag=1"),
                  std::string::npos)
            << log.back();
    }
}

}  // namespace
