/* Data at execution against the test peer: the order of zpi_param_data and
   zpi_put_data and its refusals, values in pieces read back with SQLite
   (a character split between two pieces, VARCHAR and CLOB limits), LOB
   values that travel out of row by PUT DATA 2 or, below protocol 10, by
   PUT DATA with earlier rows executed first (the rows after them in a
   fresh request) and the server's temporary LOBs dropped after a
   failure. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "hex_fixture.h"
#include "protocol/msg_hdr.h"
#include "sql_peer.h"
#include "statement/zpi_dyn_data.h"
#include "statement/zpi_exec_req.h"

namespace {

using ziz_test::SqlPeer;

constexpr slength kAtExec = -2;
constexpr int64_t kMiB = 1048576;

class DynDataPeer : public SqlPeer {
protected:
    /* The bytes SQLite holds for one value. */
    std::string stored_value(const char* sql)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        std::string out = "<no row>";
        if (sqlite3_step(q) == SQLITE_ROW) {
            const void* b = sqlite3_column_blob(q, 0);
            out = b == nullptr ? "<null>"
                               : std::string(static_cast<const char*>(b),
                                             static_cast<size_t>(sqlite3_column_bytes(q, 0)));
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    /* The commands of the peer's log in order, by name. */
    std::vector<std::string> commands(const std::vector<std::string>& names) const
    {
        std::vector<std::string> out;
        for (const std::string& l : peer_->log_lines())
            for (const std::string& n : names)
                if (l.find(" " + n + " ") != std::string::npos)
                    out.push_back(n);
        return out;
    }
    std::vector<std::string> lines_of(const std::string& cmd) const
    {
        std::vector<std::string> out;
        for (const std::string& l : peer_->log_lines())
            if (l.find(" " + cmd + " ") != std::string::npos)
                out.push_back(l);
        return out;
    }
    int32_t last_code() const
    {
        const zpi_diag& d = st()->diag;
        return d.count > 0 ? zpi_get_diag_nth_rec(const_cast<zpi_diag*>(&d), d.count)->code : 0;
    }
    void prepare(const char* sql)
    {
        ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS);
    }
    void bind_text(uzint2 no, void* data, slength* ind, szint2 sqltype = ZSQL_VARCHAR)
    {
        ASSERT_EQ(zpi_bind_param(stmt_, no, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, sqltype, 0, 0, data, 0, ind),
                  ZSQL_SUCCESS);
    }
    zreturn put(const void* data, slength len)
    {
        return run([&] { return zpi_put_data(stmt_, const_cast<void*>(data), len); });
    }
    zreturn param_data(zpointer* at)
    {
        return run([&] { return zpi_param_data(stmt_, at); });
    }
    /* Inserts two rows whose CLOB values are longer than 16,384 bytes,
       the second longer than one 2 MiB piece of the old protocol, checks
       them in SQLite and the commands the peer saw in order. */
    void check_long_lobs(const std::vector<std::string>& wire)
    {
        prepare("INSERT INTO t(id, doc) VALUES(?, ?)");
        std::vector<std::string> docs = {std::string(16385, 'x'), std::string(2 * kMiB + 5, 'y')};
        docs[1][2 * kMiB] = 'Q';
        int32_t ids[2] = {1, 2};
        slength id_ind[2] = {4, 4};
        ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(2), 0),
                  ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, ids, 4, id_ind),
                  ZSQL_SUCCESS);
        const size_t stride = docs[1].size();
        std::vector<char> both(2 * stride, 0);
        std::memcpy(both.data(), docs[0].data(), docs[0].size());
        std::memcpy(both.data() + stride, docs[1].data(), docs[1].size());
        slength lens[2] = {static_cast<slength>(docs[0].size()), static_cast<slength>(docs[1].size())};
        ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 0, 0, both.data(),
                                 static_cast<slength>(stride), lens),
                  ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS);
        EXPECT_EQ(stored_value("SELECT doc FROM t WHERE id = 1"), docs[0]);
        EXPECT_EQ(stored_value("SELECT doc FROM t WHERE id = 2"), docs[1]);
        EXPECT_EQ(commands({"PRE_EXEC", "PUT_DATA", "PUT_DATA2", "EXECUTE", "EXECUTE2"}), wire);
    }
};

/* One put in a sequence: what it hands over and what it answers. */
struct PutStep {
    const char* text;   /* null: a null pointer */
    slength len;
    zreturn want;
    int32_t code;       /* the call's last record, 0 for none */
};

TEST_F(DynDataPeer, PutsKeepTheirOrderAndRefuseWhatCannotJoin)
{
    start_sql_peer("CREATE TABLE t(id INT, name VARCHAR(40), doc CLOB)");
    static int32_t big_int = 7;
    struct Case {
        const char* name;
        int column;        /* 1 id (C long), 2 name, 3 doc */
        std::vector<PutStep> steps;
    };
    const std::vector<Case> cases = {
        {"null after a piece", 2, {{"ab", 2, 0, 0}, {nullptr, ZSQL_NULL_DATA, -1, -70085}, {"c", 1, -1, -70026}}},
        {"piece after null", 2, {{nullptr, ZSQL_NULL_DATA, 0, 0}, {"ab", 2, -1, -70085}}},
        {"second integer piece", 1, {{"", 4, 0, 0}, {"", 4, -1, -70034}}},
        {"bad length", 2, {{"ab", -7, -1, -70047}}},
        {"null pointer with a length", 2, {{nullptr, 5, -1, -70047}}},
        {"length beyond 32 bits", 3, {{"ab", static_cast<slength>(INT64_C(1) << 33), -1, -70113}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("INSERT INTO t(id, name, doc) VALUES(?, ?, ?)");
        slength inds[3] = {0, 0, 0};
        inds[c.column - 1] = kAtExec;
        int32_t id = 1;
        char name[8] = "n";
        char doc[8] = "d";
        inds[1] = c.column == 2 ? kAtExec : ZSQL_NTS;
        inds[2] = c.column == 3 ? kAtExec : ZSQL_NTS;
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, &id, 4, &inds[0]),
                  ZSQL_SUCCESS);
        bind_text(2, name, &inds[1]);
        bind_text(3, doc, &inds[2]);
        /* Nothing waits yet. */
        EXPECT_EQ(put("x", 1), ZSQL_ERROR);
        EXPECT_EQ(last_code(), -70026);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_NEED_DATA);
        zpointer at = nullptr;
        ASSERT_EQ(param_data(&at), ZSQL_NEED_DATA);
        void* const bound[3] = {&id, name, doc};
        EXPECT_EQ(at, bound[c.column - 1]);
        for (const PutStep& s : c.steps) {
            const void* data = s.text == nullptr ? nullptr : c.column == 1 ? static_cast<const void*>(&big_int) : s.text;
            EXPECT_EQ(put(data, s.len), s.want);
            EXPECT_EQ(last_code(), s.code);
        }
        /* A failed execution stays failed until the next one. */
        if (c.steps.back().want == ZSQL_ERROR) {
            EXPECT_EQ(param_data(&at), ZSQL_ERROR);
            EXPECT_EQ(last_code(), -70026);
        }
        EXPECT_EQ(run([&] { return zpi_free_stmt(stmt_); }), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
    }
    EXPECT_EQ(stored_value("SELECT count(*) FROM t"), "0");
}

TEST_F(DynDataPeer, ValuesInPiecesReadBackExactly)
{
    start_sql_peer("CREATE TABLE t(id INT, name VARCHAR(40), doc CLOB)");
    prepare("INSERT INTO t(id, name, doc) VALUES(?, ?, ?)");
    /* Two rows; in each, name and doc come at execution. */
    int32_t ids[2] = {1, 2};
    slength id_ind[2] = {4, 4};
    char names[2][8] = {{0}, {0}};
    char docs[2][8] = {{0}, {0}};
    slength name_ind[2] = {kAtExec, kAtExec};
    slength doc_ind[2] = {-100, -105};
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(2), 0), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, ids, 4, id_ind),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 0, 0, names, 8, name_ind),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 3, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 0, 0, docs, 8, doc_ind),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_NEED_DATA);
    /* "é" is two bytes in UTF-8: its first byte ends one piece. */
    const std::string e_acute = "\xC3\xA9";
    struct Want {
        void* at;
        std::vector<std::string> pieces;
    };
    const std::vector<Want> order = {
        {names[0], {"ab", "cd"}},
        {docs[0], {"caf\xC3", "\xA9 au lait"}},
        {names[1], {""}},
        {docs[1], {std::string(20000, 'z')}},
    };
    for (const Want& w : order) {
        zpointer at = nullptr;
        ASSERT_EQ(param_data(&at), ZSQL_NEED_DATA);
        EXPECT_EQ(at, w.at);
        for (const std::string& p : w.pieces)
            ASSERT_EQ(put(p.data(), static_cast<slength>(p.size())), ZSQL_SUCCESS);
    }
    EXPECT_EQ(param_data(nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(stored_value("SELECT name FROM t WHERE id = 1"), "abcd");
    EXPECT_EQ(stored_value("SELECT doc FROM t WHERE id = 1"), "caf" + e_acute + " au lait");
    EXPECT_EQ(stored_value("SELECT doc FROM t WHERE id = 2"), std::string(20000, 'z'));
    /* The done execution takes no further call. */
    EXPECT_EQ(param_data(nullptr), ZSQL_ERROR);
    EXPECT_EQ(last_code(), -70026);
}

TEST_F(DynDataPeer, VarcharStopsAtTenMibAndClobGoesToTheServer)
{
    start_sql_peer("CREATE TABLE t(id INT, v VARCHAR(100), doc CLOB)");
    std::string piece(static_cast<size_t>(kMiB), 'a');
    for (size_t i = 0; i < piece.size(); i += 997)
        piece[i] = static_cast<char>('a' + i % 26);
    /* VARCHAR: ten pieces are 10,485,760 bytes, the eleventh is too many. */
    prepare("INSERT INTO t(id, v) VALUES(1, ?)");
    char buf[4] = {0};
    slength ind = kAtExec;
    bind_text(1, buf, &ind);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_NEED_DATA);
    ASSERT_EQ(param_data(nullptr), ZSQL_NEED_DATA);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(put(piece.data(), kMiB), ZSQL_SUCCESS) << i;
    EXPECT_EQ(put(piece.data(), kMiB), ZSQL_ERROR);
    EXPECT_EQ(last_code(), -70005);
    EXPECT_TRUE(lines_of("PUT_DATA2").empty());

    /* CLOB: the eleventh piece sends all eleven through PUT DATA 2. */
    prepare("INSERT INTO t(id, doc) VALUES(2, ?)");
    bind_text(1, buf, &ind);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_NEED_DATA);
    ASSERT_EQ(param_data(nullptr), ZSQL_NEED_DATA);
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(put(piece.data(), kMiB), ZSQL_SUCCESS) << i;
    EXPECT_EQ(lines_of("PUT_DATA2").size(), 2u) << "ten MiB, then the last one";
    EXPECT_EQ(param_data(nullptr), ZSQL_SUCCESS);
    std::string want;
    for (int i = 0; i < 11; ++i)
        want += piece;
    EXPECT_EQ(stored_value("SELECT doc FROM t WHERE id = 2"), want);
    EXPECT_EQ(commands({"PRE_EXEC", "PUT_DATA2", "EXECUTE2"}),
              (std::vector<std::string>{"PRE_EXEC", "PUT_DATA2", "PUT_DATA2", "EXECUTE2"}));
}

/* Two rows whose CLOB values are longer than 16,384 bytes, the second
   longer than one 2 MiB piece of the old protocol, are inserted under the
   protocol; the commands the peer saw in order. */
TEST_F(DynDataPeer, BoundLobsOverSixteenKibTravelByHeads)
{
    start_sql_peer("CREATE TABLE t(id INT, doc CLOB)");
    check_long_lobs({"PRE_EXEC", "PUT_DATA2", "PUT_DATA2", "EXECUTE2"});
}

/* The same with a server whose heads are the 29-byte kind (first byte 4):
   each row carries the whole head the server gave, or the peer could not
   read the row nor find the LOB. */
TEST_F(DynDataPeer, LongLobHeadsTravelWhole)
{
    start_sql_peer("CREATE TABLE t(id INT, doc CLOB)", {"lob_head_long=1"});
    check_long_lobs({"PRE_EXEC", "PUT_DATA2", "PUT_DATA2", "EXECUTE2"});
    const std::vector<std::string> puts = lines_of("PUT_DATA2");
    ASSERT_EQ(puts.size(), 2u);
    for (const std::string& l : puts)
        EXPECT_NE(l.find(" head=29"), std::string::npos) << l;
}

TEST_F(DynDataPeer, BelowProtocolTenEarlierRowsRunBeforeTheNextPieces)
{
    /* Pieces join per parameter on the server: the first row runs before
       the second row's pieces go. */
    start_sql_peer("CREATE TABLE t(id INT, doc CLOB)", {"protocol=9"});
    check_long_lobs({"PRE_EXEC", "PUT_DATA", "EXECUTE2", "PUT_DATA", "PUT_DATA", "EXECUTE2"});
}

/* After the early run of the first row the loop goes on in a fresh
   request, the held batch of the rows after it: the same header and
   descriptions as the first request, and its own row count. */
TEST_F(DynDataPeer, TheRequestAfterAnEarlyRunRepeatsHeaderAndDescriptions)
{
    start_sql_peer("CREATE TABLE t(id INT, doc CLOB)",
                   {"protocol=9", "log_hex=" + std::to_string(CMD_EXECUTE2)});
    /* Each EXECUTE2 logs a second line with its bytes. */
    check_long_lobs({"PRE_EXEC", "PUT_DATA", "EXECUTE2", "EXECUTE2", "PUT_DATA", "PUT_DATA", "EXECUTE2",
                     "EXECUTE2"});
    std::vector<std::vector<uint8_t>> sent;
    for (const std::string& l : lines_of("EXECUTE2")) {
        if (l.find(" hex=") == std::string::npos)
            continue;
        std::string error;
        sent.emplace_back();
        ASSERT_TRUE(ziz_test::parse_hex_fixture(l.substr(l.find(" hex=") + 5), sent.back(), error))
            << error;
    }
    ASSERT_EQ(sent.size(), 2u);
    /* Header bytes 20..63 and the two 13-byte descriptions behind them. */
    const size_t end = 64 + 2 * 13;
    ASSERT_GT(sent[0].size(), end);
    ASSERT_GT(sent[1].size(), end);
    EXPECT_EQ(std::vector<uint8_t>(sent[1].begin() + 20, sent[1].begin() + end),
              std::vector<uint8_t>(sent[0].begin() + 20, sent[0].begin() + end));
    for (const std::vector<uint8_t>& m : sent) {
        EXPECT_EQ(msg_get_u16(m.data() + MSG_EXEC_N_PARAMS), 2u);
        EXPECT_EQ(msg_get_u64(m.data() + MSG_EXEC_N_ROWS), 1u);
        EXPECT_EQ(static_cast<size_t>(msg_hdr_blen(m.data())) + 64, m.size());
    }
}

TEST_F(DynDataPeer, AFailedRowDropsTheServersTemporaryLobs)
{
    start_sql_peer("CREATE TABLE t(doc CLOB, n INT)", {"protocol=9"});
    prepare("INSERT INTO t(doc, n) VALUES(?, ?)");
    std::string doc(20000, 'w');
    slength doc_len = static_cast<slength>(doc.size());
    char bad[] = "not a number";
    slength bad_len = ZSQL_NTS;
    bind_text(1, doc.data(), &doc_len);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_INT, 0, 0, bad, 0, &bad_len),
              ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_ERROR);
    EXPECT_EQ(commands({"PUT_DATA", "CLEAR_BLOB", "EXECUTE"}),
              (std::vector<std::string>{"PUT_DATA", "CLEAR_BLOB"}));
    EXPECT_EQ(stored_value("SELECT count(*) FROM t"), "0");
}

}  // namespace

namespace {

TEST_F(DynDataPeer, StreamedOutputsAreHandedOutOnceEach)
{
    ziz_peer::Procedure proc;
    proc.name = "p_two";
    proc.dirs = {0, 1, 1};
    proc.outputs = {{"x"}, {"y"}};
    start_sql_peer("CREATE TABLE t(id INT)", [&](ziz_peer::Script& s) { s.procedures = {proc}; });
    prepare("CALL p_two(?, ?, ?)");
    int32_t in = 1;
    char out[2][8] = {};
    slength out_len[2] = {};
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, &in, 0, nullptr),
              ZSQL_SUCCESS);
    for (uzint2 p = 2; p <= 3; ++p)
        ASSERT_EQ(zpi_bind_param(stmt_, p, ZSQL_PARAM_OUTPUT_STREAM, ZSQL_C_NCHAR, ZSQL_VARCHAR, 8, 0,
                                 out[p - 2], 8, &out_len[p - 2]),
                  ZSQL_SUCCESS);
    /* A call answers 0; its streamed values wait all the same. */
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS);
    zpointer at = nullptr;
    EXPECT_EQ(param_data(&at), ZSQL_PARAM_DATA_AVAILABLE);
    EXPECT_EQ(at, static_cast<void*>(out[0]));
    EXPECT_EQ(param_data(&at), ZSQL_PARAM_DATA_AVAILABLE);
    EXPECT_EQ(at, static_cast<void*>(out[1]));
    EXPECT_EQ(param_data(&at), ZSQL_SUCCESS);
    EXPECT_EQ(param_data(&at), ZSQL_ERROR);
    EXPECT_EQ(last_code(), -70026);
}

}  // namespace

namespace {

TEST_F(DynDataPeer, ACharacterSplitBetweenPiecesOnTheServerRoadIsJoined)
{
    start_sql_peer("CREATE TABLE t(id INT, doc CLOB)");
    prepare("INSERT INTO t(id, doc) VALUES(1, ?)");
    char buf[4] = {0};
    slength ind = kAtExec;
    bind_text(1, buf, &ind);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_NEED_DATA);
    ASSERT_EQ(param_data(nullptr), ZSQL_NEED_DATA);
    /* Ten MiB fill the buffer; the next pieces go to the server, each
       ending inside a two-byte character that the next one finishes. */
    const std::vector<std::string> pieces = {std::string(10 * kMiB, 'a'), "b\xC3", "\xA9" "c\xC3", "\xA9" "d"};
    std::string want;
    for (const std::string& p : pieces) {
        ASSERT_EQ(put(p.data(), static_cast<slength>(p.size())), ZSQL_SUCCESS);
        want += p;
    }
    EXPECT_EQ(param_data(nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(stored_value("SELECT doc FROM t"), want);
    /* Whole characters only: ten MiB (the largest piece), then "b",
       "\xC3\xA9" "c" and "\xC3\xA9" "d". */
    std::vector<std::string> sizes;
    for (const std::string& l : lines_of("PUT_DATA2")) {
        const size_t at = l.find("bytes=") + 6;
        sizes.push_back(l.substr(at, l.find(' ', at) - at));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"10485760", "1", "3", "3"}));
}

}  // namespace
