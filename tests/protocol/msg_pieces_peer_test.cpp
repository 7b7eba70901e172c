/* Data at execution end to end against the test peer: PUT DATA pieces of
   two parameters, interleaved and across 32 KiB, joined per parameter
   into the row an EXECUTE stores; PUT DATA 2 pieces grown into a
   temporary LOB that the EXECUTE names by its head, and freed by CLEAR
   BLOB so that the head names nothing afterwards. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "client/zpi_stmt.h"
#include "peer_exchange.h"
#include "peer_pieces.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_data_pieces.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_write.h"
#include "protocol/simple_cmds.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* Server types of the parameters: INTEGER, BLOB, TEXT. */
constexpr uint32_t kPiecesInt = 7;
constexpr uint32_t kPiecesBlob = 12;
constexpr uint32_t kPiecesText = 2;

Bytes pieces_pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 13 + seed) % 251);
    return b;
}

class PiecesPeer : public proto_test::ExchangePeer {
protected:
    void SetUp() override
    {
        ExchangePeer::SetUp();
        start_sql_peer("CREATE TABLE t(id INTEGER, b BLOB, c TEXT);");
        ASSERT_EQ(exchange([&](msgbuf* b) { return zpi_req_prepare(st(), b, "INSERT INTO t VALUES(?, ?, ?)", 0); },
                           [&](msgbuf* b) { return zpi_resp_prepare(st(), b) < 0 ? -1 : 0; }),
                  0);
    }
    int32_t simple_answer(msgbuf* b) { return zpi_resp_nsimple(&st()->diag, b, &c()->cnvt_info) < 0 ? -1 : 0; }
    int32_t put(int16_t param, const Bytes& piece)
    {
        return exchange([&](msgbuf* b) {
                            return zpi_req_put_data(b, st(), piece.data(), static_cast<uint32_t>(piece.size()),
                                                    static_cast<uint32_t>(piece.size()), param);
                        },
                        [&](msgbuf* b) { return simple_answer(b); });
    }
    int32_t put2(uint8_t* head, const Bytes& piece)
    {
        return exchange([&](msgbuf* b) {
                            return zpi_req_put_data2(b, st(), piece.data(), static_cast<uint32_t>(piece.size()),
                                                     static_cast<uint32_t>(piece.size()), 1, head);
                        },
                        [&](msgbuf* b) { return zpi_resp_put_data2(&st()->diag, b, &c()->cnvt_info, head); });
    }
    /* One row: the id, then the BLOB and TEXT values as their marks and
       bytes stand (written by the caller). */
    int32_t execute(int32_t id, const Bytes& blob_and_text)
    {
        return exchange([&](msgbuf* b) {
                            msgbuf_reset(b);
                            msgbuf_set_stmt(b, st());
                            msgbuf_set_ncmd(b, CMD_EXECUTE);
                            uint8_t* h = msgbuf_req_hdr(b);
                            h[20] = 1; /* autocommit */
                            msg_put_u16(h + 21, 3);
                            msg_put_u64(h + 24, 1);
                            for (uint32_t type : {kPiecesInt, kPiecesBlob, kPiecesText}) {
                                msgbuf_write_1byte(b, 0);
                                msgbuf_write_4bytes(b, type);
                                msgbuf_write_4bytes(b, 0);
                                msgbuf_write_4bytes(b, 0);
                            }
                            msgbuf_write_2bytes(b, 4);
                            msgbuf_write_4bytes(b, static_cast<uint32_t>(id));
                            msgbuf_write(b, blob_and_text.data(), static_cast<uint32_t>(blob_and_text.size()));
                            msgbuf_set_nlen(b);
                            return 0;
                        },
                        [&](msgbuf* b) { return msg_hdr_rcode(b->recv) < 0 ? msg_hdr_rcode(b->recv) : 0; });
    }
    /* The stored BLOB and TEXT of a row. */
    std::pair<Bytes, std::string> row(int32_t id)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT b, c FROM t WHERE id = ?1", -1, &q, nullptr);
        sqlite3_bind_int(q, 1, id);
        std::pair<Bytes, std::string> out;
        if (sqlite3_step(q) == SQLITE_ROW) {
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(q, 0));
            out.first.assign(p, p + sqlite3_column_bytes(q, 0));
            if (sqlite3_column_type(q, 1) != SQLITE_NULL)
                out.second = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
};

TEST_F(PiecesPeer, PutDataJoinsPiecesPerParameter)
{
    const Bytes b1 = pieces_pattern(40000, 1), b2 = pieces_pattern(30000, 2), b3 = pieces_pattern(5, 3);
    const std::string t1 = "first half, ", t2 = "second half";
    ASSERT_EQ(put(1, b1), 0);
    ASSERT_EQ(put(2, Bytes(t1.begin(), t1.end())), 0);
    ASSERT_EQ(put(1, b2), 0);
    ASSERT_EQ(put(2, Bytes(t2.begin(), t2.end())), 0);
    ASSERT_EQ(put(1, b3), 0);
    /* Both values empty in the row: their bytes went ahead. */
    ASSERT_EQ(execute(1, Bytes{0, 0, 0, 0}), 0);
    Bytes want = b1;
    want.insert(want.end(), b2.begin(), b2.end());
    want.insert(want.end(), b3.begin(), b3.end());
    const auto [blob, text] = row(1);
    EXPECT_EQ(blob, want);
    EXPECT_EQ(text, t1 + t2);

    /* The pieces were taken: the next empty values stay empty. */
    ASSERT_EQ(execute(2, Bytes{0, 0, 0, 0}), 0);
    EXPECT_TRUE(row(2).first.empty());
}

TEST_F(PiecesPeer, PutData2GrowsATemporaryLobUntilClearBlob)
{
    uint8_t head[29];
    /* A fresh head: kind 2, no LOB yet, length 0. */
    head[0] = 2;
    memset(head + 1, 0xFF, 8);
    memset(head + 9, 0, 4);
    memset(head + 13, 0xFF, 8);
    const Bytes p1 = pieces_pattern(50000, 7), p2 = pieces_pattern(20000, 8);
    ASSERT_EQ(put2(head, p1), 0);
    EXPECT_NE(msg_get_u64(head + 1), UINT64_MAX);
    EXPECT_EQ(msg_get_u32(head + 9), 50000u);
    ASSERT_EQ(put2(head, p2), 0);
    EXPECT_EQ(msg_get_u32(head + 9), 70000u);

    /* The row names the LOB by its head; TEXT is NULL. */
    Bytes values = {0xF9, 0xFF};
    values.reserve(2 + 21 + 2);
    values.insert(values.end(), head, head + 21);
    values.insert(values.end(), {0xFE, 0xFF});
    ASSERT_EQ(execute(3, values), 0);
    Bytes want = p1;
    want.insert(want.end(), p2.begin(), p2.end());
    EXPECT_EQ(row(3).first, want);

    ASSERT_EQ(exchange([&](msgbuf* b) { return zpi_req_clear_blob(b, st()); },
                       [&](msgbuf* b) { return simple_answer(b); }),
              0);
    EXPECT_TRUE(logged("freed=1"));
    /* Freed: neither an execution nor a further piece finds it. */
    EXPECT_EQ(execute(4, values), -1004);
    EXPECT_EQ(put2(head, p2), -1);
}

TEST(PeerPiecesWire, RefusesPiecesThatDoNotAddUp)
{
    auto msg = [](uint16_t cmd, uint32_t n, uint32_t chars, size_t data, size_t head) {
        Bytes m(64, 0);
        m.reserve(64 + head + 8 + data);
        msg_put_u16(m.data() + 4, cmd);
        m.insert(m.end(), head, 0xFF);
        if (head > 0)
            m[64] = head == 29 ? 4 : 2;
        Bytes lens(8);
        msg_put_u32(lens.data(), n);
        msg_put_u32(lens.data() + 4, chars);
        m.insert(m.end(), lens.begin(), lens.end());
        m.insert(m.end(), data, 'x');
        msg_put_u32(m.data() + 6, static_cast<uint32_t>(m.size() - 64));
        return m;
    };
    struct Case {
        const char* what;
        Bytes m;
        bool ok;
    };
    /* A long head's kind on a short head: the lengths read as its end. */
    Bytes long_kind = msg(CMD_PUT_DATA2, 0, 0, 0, 21);
    long_kind[64] = 4;
    const Case cases[] = {
        {"piece", msg(CMD_PUT_DATA, 3, 3, 3, 0), true},
        {"piece cut", msg(CMD_PUT_DATA, 4, 4, 3, 0), false},
        {"more characters than bytes", msg(CMD_PUT_DATA, 3, 4, 3, 0), false},
        {"short head", msg(CMD_PUT_DATA2, 3, 3, 3, 21), true},
        {"long head", msg(CMD_PUT_DATA2, 3, 3, 3, 29), true},
        {"long head kind, short head", long_kind, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ziz_peer::PieceReq r;
        EXPECT_EQ(ziz_peer::read_piece_req(c.m.data(), c.m.size(), &r), c.ok);
    }
}

}  // namespace
