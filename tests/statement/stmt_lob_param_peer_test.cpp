/* LOB locators as parameters against the test peer: a locator fetched
   from one table and bound to an INSERT into another sends the LOB's
   image (the server's own LOB by its ids, a value in the row with its
   bytes), which the peer resolves to the value; output parameters fill
   bound locators from the images the peer answers, and LOB values of
   output parameters bound to plain buffers are read from the server or
   taken from the row. The peer logs the EXECUTE2 requests byte for
   byte. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/zpi_diag.h"
#include "protocol/msg_hdr.h"
#include "peer_lob.h"
#include "sql_peer.h"

namespace {

using ziz_test::SqlPeer;

constexpr szint2 kLobParamBlob = 12;
constexpr szint2 kLobParamClob = 19;

std::string lob_param_blob()
{
    std::string b(20000, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 11 + i / 253) & 0xFF);
    return b;
}

std::string lob_param_clob()
{
    std::string c;
    for (int i = 0; i < 10000; ++i)
        c.push_back(static_cast<char>('A' + (i * 7) % 26));
    return c;
}

/* L row 1: values beyond the peer's in-row limit of 1,000 bytes; row 2:
   values in the row; row 3: NULLs. D takes the copies, N an INT. */
std::string lob_param_create()
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string sql = "CREATE TABLE L(id INT, b BLOB, c CLOB); INSERT INTO L VALUES(1, X'";
    for (const char ch : lob_param_blob()) {
        sql.push_back(kHex[static_cast<uint8_t>(ch) >> 4]);
        sql.push_back(kHex[static_cast<uint8_t>(ch) & 15]);
    }
    return sql + "', '" + lob_param_clob() +
           "'); INSERT INTO L VALUES(2, X'0102', 'tiny'); INSERT INTO L VALUES(3, NULL, NULL);"
           "CREATE TABLE D(id INT, b BLOB, c CLOB);";
}

class LobParamPeer : public SqlPeer {
protected:
    void TearDown() override
    {
        for (zhloblctr h : locs_)
            EXPECT_EQ(zpi_free_lob_locator(h), ZSQL_SUCCESS);
        SqlPeer::TearDown();
    }
    void start(const std::vector<std::string>& more = {},
               const std::function<void(ziz_peer::Script&)>& tweak = {})
    {
        std::vector<std::string> options{"lob_inrow_max=1000", "log_hex=" + std::to_string(CMD_EXECUTE2)};
        options.insert(options.end(), more.begin(), more.end());
        start_sql_peer_with(lob_param_create().c_str(), options, tweak);
    }
    zhloblctr locator()
    {
        zhloblctr h = nullptr;
        EXPECT_EQ(zpi_alloc_lob_locator2(con_, &h), ZSQL_SUCCESS);
        locs_.push_back(h);
        return h;
    }
    /* Locators of the BLOB and the CLOB of row id of L, filled by a fetch
       on a statement of their own. */
    void fetch(int id, zhloblctr* b, zhloblctr* c)
    {
        *b = locator();
        *c = locator();
        zhstmt q = nullptr;
        ASSERT_EQ(zpi_alloc_stmt(con_, &q), ZSQL_SUCCESS);
        slength ind[2] = {};
        ASSERT_EQ(zpi_bind_col(q, 1, ZSQL_C_LOB_HANDLE, b, 8, &ind[0]), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_col(q, 2, ZSQL_C_LOB_HANDLE, c, 8, &ind[1]), ZSQL_SUCCESS);
        const std::string sql = "SELECT b, c FROM L WHERE id = " + std::to_string(id);
        ASSERT_EQ(run([&] { return zpi_exec_direct(q, const_cast<char*>(sql.c_str())); }), ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_fetch(q, nullptr); }), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_free_stmt(q), ZSQL_SUCCESS);
    }
    /* INSERT INTO D of id and two locators (null handles bind nothing):
       the execution's answer. */
    zreturn insert(int32_t id, zhloblctr* b, zhloblctr* c, szint2 b_type = kLobParamBlob, szint2 c_type = kLobParamClob)
    {
        ids_[0] = id;
        zreturn rc = run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO D VALUES(?, ?, ?)")); });
        if (rc != ZSQL_SUCCESS)
            return rc;
        EXPECT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, ids_, 4, &inds_[0]),
                  ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_LOB_HANDLE, b_type, 0, 0, b, 8, &inds_[1]),
                  ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_param(stmt_, 3, ZSQL_PARAM_INPUT, ZSQL_C_LOB_HANDLE, c_type, 0, 0, c, 8, &inds_[2]),
                  ZSQL_SUCCESS);
        return run([&] { return zpi_exec(stmt_); });
    }
    /* The peer started with options, the locators of L's row 1 inserted
       into D as row 1, whose values then equal L's. */
    void copy_row1(const std::vector<std::string>& options, zhloblctr* b, zhloblctr* c)
    {
        start(options);
        fetch(1, b, c);
        ASSERT_EQ(insert(1, b, c), ZSQL_SUCCESS) << (codes().empty() ? 0 : codes()[0]);
        EXPECT_EQ(stored(1, "b"), lob_param_blob());
        EXPECT_EQ(stored(1, "c"), lob_param_clob());
    }
    /* The row part of the latest EXECUTE2's body: behind the three
       descriptions and the id's value. */
    std::string sent_values()
    {
        std::string last;
        for (const std::string& l : peer_->log_lines())
            if (l.find(" EXECUTE2 ") != std::string::npos && l.find(" hex=") != std::string::npos)
                last = l.substr(l.find(" hex=") + 5);
        const size_t skip = 2 * (64 + 3 * 13 + 6);
        return last.size() > skip ? last.substr(skip) : "<none>";
    }
    /* A column of D's row id as stored, "<null>" for NULL. */
    std::string stored(int id, const char* column)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        const std::string sql = std::string("SELECT ") + column + " FROM D WHERE id = " + std::to_string(id);
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK);
        std::string out = "<no row>";
        if (sqlite3_step(q) == SQLITE_ROW) {
            const auto* v = static_cast<const char*>(sqlite3_column_blob(q, 0));
            const auto n = static_cast<size_t>(sqlite3_column_bytes(q, 0));
            out = sqlite3_column_type(q, 0) == SQLITE_NULL ? "<null>" : n == 0 ? "" : std::string(v, n);
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    /* The locator's whole value as its own reads give it. */
    std::string read_all(zhloblctr h, szint2 ctype)
    {
        std::string buf(40000, '\0');
        slength got = 0;
        slength written = 0;
        const zreturn rc =
            run([&] { return zpi_lob_read3(h, 1, ctype, 0, buf.data(), 40000, &got, &written); });
        if (rc != ZSQL_SUCCESS)
            return "<read " + std::to_string(rc) + ">";
        return buf.substr(0, static_cast<size_t>(written));
    }
    std::vector<int32_t> codes() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= st()->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(const_cast<zpi_diag*>(&st()->diag), i)->code);
        return out;
    }

    std::vector<zhloblctr> locs_;
    int32_t ids_[1] = {};
    slength inds_[3] = {4, 8, 8};
};

/* A locator of the server's own LOB sends its ids, one in the row its
   bytes; the peer stores the values they name. */
TEST_F(LobParamPeer, LocatorsBoundToAnInsertCopyTheirValues)
{
    zhloblctr b = nullptr;
    zhloblctr c = nullptr;
    copy_row1({}, &b, &c);
    /* Marker -5, kind 4, LOB id 1 (the row), no in-row length, head
       address (column 1, table 1), table 1, column 1, the row id of row 1,
       and -1 for kind 4; then the CLOB's, column 2. */
    const std::string blob_image = "fbff" "04" "0100000000000000" "ffffffff" "0100" "0000" "01000000"
                                   "01000000" "0100" "000000000000000000000001" "ffffffffffffffff";
    const std::string clob_image = "fbff" "04" "0100000000000000" "ffffffff" "0200" "0000" "01000000"
                                   "01000000" "0200" "000000000000000000000001" "ffffffffffffffff";
    EXPECT_EQ(sent_values(), blob_image + clob_image);

    zhloblctr b2 = nullptr;
    zhloblctr c2 = nullptr;
    fetch(2, &b2, &c2);
    ASSERT_EQ(insert(2, &b2, &c2), ZSQL_SUCCESS) << (codes().empty() ? 0 : codes()[0]);
    EXPECT_EQ(stored(2, "b"), std::string("\x01\x02", 2));
    EXPECT_EQ(stored(2, "c"), "tiny");
    /* Kind 1 with its length; the bytes follow the 47-byte image. */
    const std::string values = sent_values();
    ASSERT_EQ(values.size(), 2u * (49 + 2 + 49 + 4)) << values;
    EXPECT_EQ(values.substr(0, 6), "fbff01");
    EXPECT_EQ(values.substr(2 * 11, 8), "02000000");
    EXPECT_EQ(values.substr(2 * 49, 4), "0102");
    EXPECT_EQ(values.substr(2 * 51 + 2 * 11, 8), "04000000");
    EXPECT_EQ(values.substr(2 * (51 + 49)), "74696e79");
}

/* A NULL LOB goes as NULL; a locator that holds no LOB as marker -6, or
   0 for a server before 7.1.5.144; the value is then empty. */
struct LobParamVersion {
    const char* version;
    const char* marker;
};

class LobParamVersions : public LobParamPeer, public ::testing::WithParamInterface<LobParamVersion> {};

TEST_P(LobParamVersions, NullAndEmptyLocators)
{
    start({std::string("server_version=") + GetParam().version});
    zhloblctr b = nullptr;
    zhloblctr c = nullptr;
    fetch(3, &b, &c);
    zhloblctr empty = locator();
    ASSERT_EQ(insert(3, &b, &empty), ZSQL_SUCCESS) << (codes().empty() ? 0 : codes()[0]);
    EXPECT_EQ(sent_values(), std::string("feff") + GetParam().marker);
    EXPECT_EQ(stored(3, "b"), "<null>");
    EXPECT_EQ(stored(3, "c"), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, LobParamVersions,
                         ::testing::Values(LobParamVersion{"8.1.3.100", "faff"}, LobParamVersion{"7.1.5.144", "faff"},
                                           LobParamVersion{"7.1.5.143", "0000"}));

/* Locators that hold no LOB store empty values in either kind of column,
   never NULL. */
TEST_F(LobParamPeer, LocatorsWithoutLobStoreEmptyValues)
{
    start();
    zhloblctr b = locator();
    zhloblctr c = locator();
    ASSERT_EQ(insert(5, &b, &c), ZSQL_SUCCESS) << (codes().empty() ? 0 : codes()[0]);
    EXPECT_EQ(stored(5, "b"), "");
    EXPECT_EQ(stored(5, "c"), "");
}

/* What the row refuses, each recorded against its row and parameter. */
TEST_F(LobParamPeer, LocatorsThatCannotGoFailTheirRow)
{
    start();
    zhloblctr b = nullptr;
    zhloblctr c = nullptr;
    fetch(1, &b, &c);
    zhloblctr not_locator = stmt_;
    struct Case {
        const char* what;
        zhloblctr* blob;
        szint2 blob_type;
        int32_t code;
    };
    const Case cases[] = {
        {"a CLOB's locator for a BLOB", &c, kLobParamBlob, -70003},
        {"a CLOB's locator bound as a CLOB to a BLOB", &c, kLobParamClob, -70003},
        {"a statement handle", &not_locator, kLobParamBlob, -70001},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(insert(9, k.blob, &c, k.blob_type), ZSQL_ERROR);
        EXPECT_EQ(codes(), std::vector<int32_t>{k.code});
        ASSERT_EQ(st()->diag.count, 1);
        EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->column, 2);
        EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->row, 1);
    }
    /* A parameter the server describes as INT takes no locator. */
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO D(id) VALUES(?)")); }),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_LOB_HANDLE, kLobParamBlob, 0, 0, &b, 8, &inds_[1]),
              ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70008});
    EXPECT_EQ(stored(9, "b"), "<no row>");
}

/* Below protocol 9 the image carries the old 8-byte row id (43 bytes in
   all); a row id that form cannot hold fails the row. */
TEST_F(LobParamPeer, OldProtocolsTakeTheOldRowId)
{
    zhloblctr b = nullptr;
    zhloblctr c = nullptr;
    copy_row1({"protocol=8"}, &b, &c);
    const std::string blob_image = "fbff" "04" "0100000000000000" "ffffffff" "0100" "0000" "01000000"
                                   "01000000" "0100" "0100000000000000" "ffffffffffffffff";
    EXPECT_EQ(sent_values().substr(0, blob_image.size()), blob_image);
    EXPECT_EQ(sent_values().size(), 4u * 45);

    std::memset(static_cast<zpi_lob_locator*>(b)->info.row_id, 0xFF, 12);
    EXPECT_EQ(insert(2, &b, &c), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70100});
}

/* A server of version 7.1.3.43 or older takes no locator. */
TEST_F(LobParamPeer, OldServersTakeNoLocator)
{
    start({"server_version=7.1.3.43"});
    zhloblctr b = nullptr;
    zhloblctr c = nullptr;
    fetch(1, &b, &c);
    EXPECT_EQ(insert(1, &b, &c), ZSQL_ERROR);
    EXPECT_EQ(codes(), std::vector<int32_t>{-70008});
}

/* Output parameters bound to locators: an input-output LOB comes back
   naming the LOB it was given (the peer answers the locator it took), an
   output one from the peer's script; NULL and the refusals. */
class LobOutPeer : public LobParamPeer {
protected:
    void start_procs()
    {
        start({}, [&](ziz_peer::Script& s) {
            ziz_peer::Procedure echo;
            echo.name = "P_ECHO";
            echo.dirs = {2};
            echo.types = {kLobParamBlob};
            ziz_peer::Procedure out;
            out.name = "P_OUT";
            out.dirs = {1};
            out.types = {kLobParamClob};
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
            const ziz_peer::LobSource src = ziz_peer::lob_source(db, "main", "L", "c");
            sqlite3_close(db);
            ASSERT_TRUE(src.found);
            out.outputs = {{ziz_peer::lob_outrow_image(src, 1, 10000, true, s.protocol), std::nullopt,
                            ziz_peer::lob_inrow_image("tiny", true, s.protocol)}};
            ziz_peer::Procedure num;
            num.name = "P_NUM";
            num.dirs = {1};
            num.types = {ZSQL_INT};
            num.outputs = {{std::string("\x07\x00\x00\x00", 4)}};
            s.procedures = {echo, out, num};
        });
    }
};

TEST_F(LobOutPeer, AnInputOutputLocatorNamesTheLobItGave)
{
    start_procs();
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        zhloblctr b = nullptr;
        zhloblctr c = nullptr;
        fetch(id, &b, &c);
        ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL P_ECHO(?)")); }), ZSQL_SUCCESS);
        slength ind = 8;
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT_OUTPUT, ZSQL_C_LOB_HANDLE, kLobParamBlob, 0, 0, &b, 8, &ind),
                  ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << (codes().empty() ? 0 : codes()[0]);
        EXPECT_EQ(ind, 8);
        const zpi_lob_locator* loc = static_cast<zpi_lob_locator*>(b);
        EXPECT_EQ(loc->info.storage, id == 1 ? 4 : 1);
        EXPECT_EQ(read_all(b, ZSQL_C_BINARY), id == 1 ? lob_param_blob() : std::string("\x01\x02", 2));
    }
}

TEST_F(LobOutPeer, OutputLocatorsAreFilledRowByRow)
{
    start_procs();
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL P_OUT(?)")); }), ZSQL_SUCCESS);
    zhloblctr locs[3] = {locator(), locator(), locator()};
    slength inds[3] = {-7, -7, -7};
    set_attr(ZSQL_ATTR_PARAMSET_SIZE, 3);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_OUTPUT, ZSQL_C_LOB_HANDLE, kLobParamClob, 0, 0, locs, 8, inds),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << (codes().empty() ? 0 : codes()[0]);
    EXPECT_EQ(inds[0], 8);
    EXPECT_EQ(inds[1], ZSQL_NULL_DATA);
    EXPECT_EQ(inds[2], 8);
    EXPECT_EQ(read_all(locs[0], ZSQL_C_NCHAR), lob_param_clob());
    slength n = 0;
    EXPECT_EQ(zpi_lob_get_length(locs[1], &n), ZSQL_SUCCESS);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(read_all(locs[2], ZSQL_C_NCHAR), "tiny");
}

TEST_F(LobOutPeer, LocatorsOfOtherTypesOrWithoutBufferAreRefused)
{
    start_procs();
    struct Case {
        const char* sql;
        bool buffer;
        int32_t code;
    };
    for (const Case& k : {Case{"CALL P_NUM(?)", true, -70004}, Case{"CALL P_NUM(?)", false, -70001}}) {
        SCOPED_TRACE(k.sql);
        ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(k.sql)); }), ZSQL_SUCCESS);
        zhloblctr h = locator();
        slength ind = 0;
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_OUTPUT, ZSQL_C_LOB_HANDLE, kLobParamClob, 0, 0,
                                 k.buffer ? &h : nullptr, 0, &ind),
                  ZSQL_SUCCESS);
        EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_ERROR);
        EXPECT_EQ(codes(), std::vector<int32_t>{k.code});
        ASSERT_EQ(zpi_unbind_params(stmt_), ZSQL_SUCCESS);
    }
}

/* A LOB output parameter bound to a plain buffer: a value kept out of
   row is read from the server into it, one in the row is taken from the
   image; a short buffer keeps what fits. */
TEST_F(LobOutPeer, LobOutputsIntoBuffers)
{
    start_procs();
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL P_OUT(?)")); }), ZSQL_SUCCESS);
    struct Case {
        slength size;
        zreturn rc;
    };
    for (const Case& k : {Case{20000, ZSQL_SUCCESS}, Case{101, ZSQL_SUCCESS_WITH_INFO}}) {
        SCOPED_TRACE(k.size);
        std::vector<char> bufs(3 * static_cast<size_t>(k.size), '#');
        slength lens[3] = {-7, -7, -7};
        set_attr(ZSQL_ATTR_PARAMSET_SIZE, 3);
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_OUTPUT, ZSQL_C_NCHAR, kLobParamClob, 0, 0, bufs.data(), k.size,
                                 lens),
                  ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), k.rc) << (codes().empty() ? 0 : codes()[0]);
        const std::string want = lob_param_clob();
        const size_t first = std::min(want.size(), static_cast<size_t>(k.size - 1));
        EXPECT_EQ(std::string(bufs.data()), want.substr(0, first));
        EXPECT_EQ(lens[0], 10000);
        EXPECT_EQ(lens[1], ZSQL_NULL_DATA);
        EXPECT_EQ(std::string(bufs.data() + 2 * k.size), "tiny");
        EXPECT_EQ(lens[2], 4);
        if (k.rc == ZSQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(codes(), std::vector<int32_t>{70004});
            ASSERT_EQ(st()->diag.count, 1);
            EXPECT_EQ(zpi_get_diag_nth_rec(&st()->diag, 1)->row, 1);
        }
        ASSERT_EQ(zpi_unbind_params(stmt_), ZSQL_SUCCESS);
    }
}

}  // namespace
