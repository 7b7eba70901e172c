/* LOB locators against the test peer, which serves BLOB and CLOB values of
   its SQLite tables by the ids of their images: lengths asked once,
   pieces read into small buffers and read on from where they stopped,
   cutting, copying and comparing locators, fetched values above the
   peer's in-row limit read through their locators, and the images a
   locator refuses. The peer's log counts the exchanges. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_type_maps.h"
#include "protocol/msg_hdr.h"
#include "sql_peer.h"
#include "statement/zpi_lob_lctr.h"

namespace {

using ziz_test::SqlPeer;

/* A BLOB of 20,000 bytes and a CLOB of 10,000 characters "abcdefghij..."
   in row 1 of the first table. */
std::string lob_lctr_blob()
{
    // The i / 251 term shifts the ramp by one every 251 bytes, so it does not repeat with the
    // 256-byte period of i * 7: byte 0 is 0, byte 256 is 1792 + 1, cut to 1. A piece taken from
    // 256 bytes off therefore does not compare equal.
    std::string b(20000, '\0');
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return b;
}

// Characters of one byte each, so byte and character counts agree. Position p, counted from 1,
// holds 'a' + (p - 1) % 10, as position 9999 holds 'i'.
std::string lob_lctr_clob()
{
    std::string c;
    for (int i = 0; i < 10000; ++i)
        c.push_back(static_cast<char>('a' + i % 10));
    return c;
}

// Writes the BLOB as a hex literal, two digits a byte and high half first. The CLOB goes in as
// plain text, which works because its letters never include a quote.
std::string lob_lctr_create()
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string sql = "CREATE TABLE L(id INT, b BLOB, c CLOB); INSERT INTO L VALUES(1, X'";
    for (const char ch : lob_lctr_blob()) {
        // The cast to uint8_t comes before the shift: where char is signed, bytes from 0x80 up
        // would otherwise give a negative index into kHex.
        sql.push_back(kHex[static_cast<uint8_t>(ch) >> 4]);
        sql.push_back(kHex[static_cast<uint8_t>(ch) & 15]);
    }
    return sql + "', '" + lob_lctr_clob() + "');";
}

// Fixture whose two locators are filled by hand from built images instead of by a query. The tests
// can then count the LOB lines in the peer's log as the result of their own calls.
class LobLctrPeer : public SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer(lob_lctr_create().c_str(), std::vector<std::string>{"lob_row_ref=1"});
        ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &blob_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &clob_), ZSQL_SUCCESS);
        // Filling needs the peer's rows to exist only when a later call uses the ids; the image
        // names row 1 and column 1 here, column 2 below. The 47 is the full length of an image
        // with a row reference and must match image().
        ASSERT_EQ(zpi_fill_loblctr(loc(blob_), image(4, 1).data(), 47), 0);
        ASSERT_EQ(zpi_fill_loblctr(loc(clob_), image(4, 2).data(), 47), 0);
        /* The fetch road gives a locator its column's type. */
        int32_t clob_type = 19;
        // The image has no field for the type, so it is set by hand. The tests expect clob_ to
        // take character reads and to refuse binary ones, which depends on this.
        std::memcpy(loc(clob_)->type_desc, &clob_type, sizeof clob_type);
    }
    // Runs after a failed SetUp too, and most tests never allocate other_, hence the null check.
    // The locators go before the base class takes down the statement they were allocated on. A
    // locator a test keeps in a local variable is its own to free.
    void TearDown() override
    {
        for (zhloblctr l : {blob_, clob_, other_}) {
            if (l != nullptr) {
                EXPECT_EQ(zpi_free_lob_locator(l), ZSQL_SUCCESS);
            }
        }
        SqlPeer::TearDown();
    }
    // The handle is the locator's own address, so tests can look at and change its fields
    // directly.
    static zpi_lob_locator* loc(zhloblctr h) { return static_cast<zpi_lob_locator*>(h); }
    /* An out-of-row image of column cid of row 1 of the first table, with
       its row reference and the 12-byte row id. */
    static std::vector<uint8_t> image(uint8_t kind, uint16_t cid)
    {
        // Layout by offset: kind at 0, LOB id at 1, in-row length at 9, column and table address
        // at 13 to 20, table at 21, column at 25, row id at 27 to 38, length at 39 to 46. The
        // tests depend on these offsets, so a change here must keep the total at 47.
        std::vector<uint8_t> im(47, 0);
        im[0] = kind;
        msg_put_u64(im.data() + 1, 1);
        // All ones stands for no in-row length, since the value's bytes do not follow this image.
        msg_put_u32(im.data() + 9, 0xFFFFFFFFu);
        msg_put_u16(im.data() + 13, cid);
        msg_put_u16(im.data() + 15, 0);
        msg_put_u32(im.data() + 17, 1);
        msg_put_u32(im.data() + 21, 1);
        msg_put_u16(im.data() + 25, cid);
        // Last byte of the 12-byte row id; the eleven before it stay zero for row 1.
        im[38] = 1;
        // Although the length stands here, TheLengthIsAskedOnceThenKnown still expects one
        // exchange for it: the locator does not take it as known.
        msg_put_u64(im.data() + 39, cid == 1 ? 20000 : 10000);
        return im;
    }
    // Counts lines, not occurrences, and minds case: "LOB" finds GET_LOB_LEN, GET_LOB_DATA and
    // SET_LOB_DATA, but not the "lobs_out_of_row" of a fetch.
    size_t lines_of(const std::string& what) const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
    // Gives 0 when the locator has no record, so tests can compare a clean call with code 0.
    // Records are numbered from 1.
    int32_t first_code(zhloblctr h)
    {
        return loc(h)->diag.count > 0 ? zpi_get_diag_nth_rec(&loc(h)->diag, 1)->code : 0;
    }
    zreturn read(zhloblctr h, uint64_t start, szint2 ctype, slength amount, void* buf, slength size,
                 slength* got, slength* written)
    {
        // Starts from a value no test expects, so a read that never sets rc cannot pass for a
        // result.
        zreturn rc = -3;
        ziz_test::finishes("the read", [&] {
            rc = zpi_lob_read3(h, start, ctype, amount, buf, size, got, written);
        });
        return rc;
    }
    /* The SQLite type of the stored value: NULL differs from an empty one. */
    int stored_type(const char* column)
    {
        // Opens the database file on a connection of its own, so the answer is what the peer
        // really stored and not what the client believes.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        const std::string sql = std::string("SELECT ") + column + " FROM L WHERE rowid = 1";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK);
        // No SQLite type is -1, so a missing row cannot be taken for NULL or for an empty value.
        int type = -1;
        if (sqlite3_step(q) == SQLITE_ROW)
            type = sqlite3_column_type(q, 0);
        // The statement must be finalized first: sqlite3_close refuses to close a connection that
        // still has one open.
        sqlite3_finalize(q);
        sqlite3_close(db);
        return type;
    }

    // Copies the bytes out before the statement is finalized, as SQLite's pointer is not valid
    // after that. A missing row, a NULL and an empty value all come back as ""; use stored_type to
    // tell them apart.
    std::string stored(const char* column)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        const std::string sql = std::string("SELECT ") + column + " FROM L WHERE rowid = 1";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK);
        std::string out;
        if (sqlite3_step(q) == SQLITE_ROW)
            out.assign(static_cast<const char*>(sqlite3_column_blob(q, 0)),
                       static_cast<size_t>(sqlite3_column_bytes(q, 0)));
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }

    // Owned by the fixture and freed in TearDown. SetUp allocates blob_ and clob_; other_ stays
    // null until a test needs a second locator.
    zhloblctr blob_ = nullptr;
    zhloblctr clob_ = nullptr;
    zhloblctr other_ = nullptr;
};

TEST_F(LobLctrPeer, TheLengthIsAskedOnceThenKnown)
{
    slength n = 0;
    ziz_test::finishes("the length", [&] { EXPECT_EQ(zpi_lob_get_length(blob_, &n), ZSQL_SUCCESS); });
    EXPECT_EQ(n, 20000);
    EXPECT_EQ(lines_of("GET_LOB_LEN"), 1u);
    szint8 again = 0;
    // Both length calls share what the locator remembers, so the second one is answered without
    // the peer.
    EXPECT_EQ(zpi_lob_get_length2(blob_, &again), ZSQL_SUCCESS);
    EXPECT_EQ(again, 20000);
    EXPECT_EQ(lines_of("GET_LOB_LEN"), 1u) << "a known length costs no exchange";
    // A missing result pointer is an error even though the length is already known.
    EXPECT_EQ(zpi_lob_get_length(blob_, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(blob_), -70035);
    /* A NULL LOB. */
    loc(blob_)->info.is_null = 1;
    // The NULL flag wins over the remembered 20000: the length becomes -1, and the read below
    // succeeds with -1 in both counts instead of returning no data.
    EXPECT_EQ(zpi_lob_get_length(blob_, &n), ZSQL_SUCCESS);
    EXPECT_EQ(n, -1);
    slength got = 0;
    slength written = 0;
    char buf[8];
    EXPECT_EQ(read(blob_, 1, ZSQL_C_BINARY, 0, buf, 8, &got, &written), ZSQL_SUCCESS);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(written, -1);
}

TEST_F(LobLctrPeer, PiecesAreReadIntoSmallBuffersAndReadOnFromTheirEnd)
{
    const std::string want = lob_lctr_blob();
    // Larger than the value, so an amount of 0, which sets no limit, brings all 20,000 bytes in
    // one call without a warning.
    std::string all(32768, '\0');
    slength got = 0;
    slength written = 0;
    ASSERT_EQ(read(blob_, 1, ZSQL_C_BINARY, 0, all.data(), 32768, &got, &written), ZSQL_SUCCESS);
    EXPECT_EQ(got, 20000);
    EXPECT_EQ(written, 20000);
    EXPECT_EQ(all.substr(0, 20000), want);

    /* A buffer full in the middle of a piece: 70004, and the next read
       starts from the reported end. */
    std::string got_all;
    uint64_t start = 1;
    char buf[3000];
    zreturn rc = ZSQL_SUCCESS_WITH_INFO;
    int rounds = 0;
    // Six full buffers of 3,000 come with the warning, then the last 2,000 bytes with plain
    // success, which ends the loop. The limit of 20 rounds stops a read that makes no progress
    // from looping forever.
    while (rc == ZSQL_SUCCESS_WITH_INFO && rounds++ < 20) {
        rc = read(blob_, start, ZSQL_C_BINARY, 0, buf, sizeof buf, &got, &written);
        ASSERT_TRUE(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) << first_code(blob_);
        if (rc == ZSQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(first_code(blob_), 70004);
        }
        got_all.append(buf, static_cast<size_t>(written));
        // The position moves by got, the amount taken from the LOB, while the buffer is used up to
        // written. For bytes the two agree; for characters they need not.
        start += static_cast<uint64_t>(got);
    }
    EXPECT_EQ(got_all, want);
    /* Past the end: no data. */
    EXPECT_EQ(read(blob_, 20001, ZSQL_C_BINARY, 0, buf, sizeof buf, &got, &written), ZSQL_NO_DATA);
    /* An amount stops the read early. */
    ASSERT_EQ(read(blob_, 15001, ZSQL_C_BINARY, 16, buf, sizeof buf, &got, &written), ZSQL_SUCCESS);
    EXPECT_EQ(got, 16);
    // LOB positions count from 1 and string offsets from 0, so position 15001 is offset 15000.
    EXPECT_EQ(std::string(buf, 16), want.substr(15000, 16));
}

TEST_F(LobLctrPeer, CharactersComeWithTheirTerminator)
{
    // Room for three characters and the terminator. The terminator is not counted in got, so the
    // next read starts at 4, not 5.
    char buf[4];
    slength got = 0;
    slength written = 0;
    ASSERT_EQ(read(clob_, 1, ZSQL_C_NCHAR, 0, buf, sizeof buf, &got, &written), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(got, 3);
    ASSERT_EQ(read(clob_, 4, ZSQL_C_NCHAR, 0, buf, sizeof buf, &got, &written), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "def");
    // Two characters are left from 9999 on; they fit with their terminator, so this is plain
    // success without the warning.
    ASSERT_EQ(read(clob_, 9999, ZSQL_C_NCHAR, 0, buf, sizeof buf, &got, &written), ZSQL_SUCCESS);
    EXPECT_STREQ(buf, "ij");
    EXPECT_EQ(got, 2);
}

TEST_F(LobLctrPeer, BadReadsAreRefused)
{
    char buf[8];
    slength got = 0;
    struct Case {
        zhloblctr* lob;
        uint64_t start;
        szint2 ctype;
        void* buf;
        slength size;
        int32_t code;
    };
    // Each case has one thing wrong, so its code can be traced to it: position 0, a C type that
    // does not suit the LOB, a null buffer, a buffer of no size.
    for (const Case& c : {Case{&blob_, 0, ZSQL_C_BINARY, buf, 8, -70045}, Case{&blob_, 1, ZSQL_C_NCHAR, buf, 8, -70004},
                          Case{&clob_, 1, ZSQL_C_BINARY, buf, 8, -70004}, Case{&blob_, 1, ZSQL_C_BINARY, nullptr, 8, -70001},
                          Case{&blob_, 1, ZSQL_C_BINARY, buf, 0, -70001}}) {
        EXPECT_EQ(zpi_lob_read(*c.lob, c.start, c.ctype, 0, c.buf, c.size, &got), ZSQL_ERROR);
        EXPECT_EQ(first_code(*c.lob), c.code) << c.start << " " << c.ctype << " " << c.size;
    }
    EXPECT_EQ(lines_of("GET_LOB_DATA"), 0u) << "refused before any exchange";
    // Without a locator there is nowhere to record a code; the return value alone tells.
    EXPECT_EQ(zpi_lob_read(nullptr, 1, ZSQL_C_BINARY, 0, buf, 8, &got), ZSQL_INVALID_HANDLE);
}

TEST_F(LobLctrPeer, TruncatingCutsTheServerValue)
{
    ulength n = 0;
    ziz_test::finishes("the cut", [&] { EXPECT_EQ(zpi_lob_truncate(blob_, 5000, &n), ZSQL_SUCCESS); });
    EXPECT_EQ(n, 5000u);
    // Read back from the file, since n and the locator's length would look right even if the peer
    // had cut nothing.
    EXPECT_EQ(stored("b"), lob_lctr_blob().substr(0, 5000));
    slength len = 0;
    EXPECT_EQ(zpi_lob_get_length(blob_, &len), ZSQL_SUCCESS);
    EXPECT_EQ(len, 5000);
    EXPECT_EQ(lines_of("GET_LOB_LEN"), 0u) << "the cut told the length";
}

TEST_F(LobLctrPeer, TruncatingToNothingLeavesAnEmptyValueNotNull)
{
    for (const char* column : {"b", "c"}) {
        zhloblctr lob = column[0] == 'b' ? blob_ : clob_;
        // Starts at 1 so that the 0 checked below must have been written by the call.
        ulength n = 1;
        ziz_test::finishes("the cut", [&] { EXPECT_EQ(zpi_lob_truncate(lob, 0, &n), ZSQL_SUCCESS); });
        EXPECT_EQ(n, 0u) << column;
        // The type is checked as well, because stored gives "" for NULL too and could not show the
        // difference.
        EXPECT_EQ(stored_type(column), column[0] == 'b' ? SQLITE_BLOB : SQLITE_TEXT) << column;
        EXPECT_EQ(stored(column), "") << column;
    }
}

TEST_F(LobLctrPeer, WritesGoInPiecesOfAtMost15360Bytes)
{
    // A falling pattern, unlike the rising one stored before, so that bytes left unwritten show up
    // in the comparison.
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(255 - i % 256);
    ulength n = 0;
    ziz_test::finishes("the write", [&] {
        EXPECT_EQ(zpi_lob_write(blob_, 1, ZSQL_C_BINARY, data.data(), data.size(), &n), ZSQL_SUCCESS);
    });
    EXPECT_EQ(n, 20000u);
    std::vector<std::string> pieces;
    for (const std::string& l : peer_->log_lines())
        if (l.find("SET_LOB_DATA") != std::string::npos)
            pieces.push_back(l.substr(l.find("offset=")));
    // 20000 splits into 15360 and 4640. The logged offsets count from 0, although the write was
    // asked to start at position 1.
    EXPECT_EQ(pieces, (std::vector<std::string>{"offset=0 wrote=15360 bits=1", "offset=15360 wrote=4640 bits=2"}));
    EXPECT_EQ(stored("b"), data);
    // Unlike a cut, a write does not leave the locator with a known length, even when the value is
    // as long as before.
    EXPECT_EQ(loc(blob_)->len_known, 0) << "the length is asked again";

    /* Characters: a cut last character is left out with 70012. */
    ASSERT_EQ(zpi_lob_write(clob_, 3, ZSQL_C_NCHAR, const_cast<char*>("XY\xC3"), 3, &n), ZSQL_SUCCESS_WITH_INFO);
    // 0xC3 opens a two-byte UTF-8 character whose second byte is missing. X and Y are written and
    // counted, and they replace the c and d at positions 3 and 4.
    EXPECT_EQ(first_code(clob_), 70012);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(stored("c").substr(0, 6), "abXYef");
    struct Case {
        uint64_t start;
        szint2 ctype;
        const char* data;
        int32_t code;
    };
    for (const Case& c : {Case{0, ZSQL_C_BINARY, "x", -70045}, Case{1, ZSQL_C_BINARY, nullptr, -70001},
                          Case{1, ZSQL_C_SLONG, "x", -70004}}) {
        EXPECT_EQ(zpi_lob_write(blob_, c.start, c.ctype, const_cast<char*>(c.data), 1, &n), ZSQL_ERROR);
        EXPECT_EQ(first_code(blob_), c.code);
    }
}

/* UTF-16 text of the wide entry points: converted to the client code page
   before it is written; a broken last unit (half of one) leaves the whole
   characters with 70012, and nothing whole sends nothing. */
TEST_F(LobLctrPeer, WideTextIsWrittenAsItsCharacters)
{
    // bytes is the length handed to the call and may end inside a UTF-16 unit; written counts
    // characters; stored is the whole column afterwards in UTF-8.
    struct Case {
        std::u16string text;
        size_t bytes; /* of the text given */
        zreturn rc;
        int32_t code;
        uint64_t written;
        std::string stored;
    };
    const std::string rest = lob_lctr_clob();
    std::string long_utf8;
    for (int i = 0; i < 3000; ++i)
        long_utf8 += "\xC3\xA9";
    // The first case gives 10 bytes of UTF-16, becomes 6 bytes of UTF-8 and counts as 5
    // characters, so the old text goes on from its sixth. In the second, 5 bytes hold two whole
    // units and a half, leaving "ab".
    const Case cases[] = {
        {u"h\u00E9llo", 10, ZSQL_SUCCESS, 0, 5, "h\xC3\xA9llo" + rest.substr(5)},
        {u"abc", 5, ZSQL_SUCCESS_WITH_INFO, 70012, 2, "ab" + rest.substr(2)},
        {u"a", 1, ZSQL_SUCCESS_WITH_INFO, 70012, 0, rest},
        /* Over 4,096 bytes once converted. */
        {std::u16string(3000, u'\u00E9'), 6000, ZSQL_SUCCESS, 0, 3000, long_utf8 + rest.substr(3000)},
    };
    for (const Case& c : cases) {
        // Puts the original text back, since every case writes from position 1 over what the last
        // one left. The final argument is 0 for text already in the client code page and 1 for
        // UTF-16.
        ASSERT_EQ(zpi_lob_write_inner(clob_, 1, ZSQL_C_NCHAR, rest.data(), rest.size(), nullptr, 0), ZSQL_SUCCESS);
        // Taken after the text is put back, because that write is logged as SET_LOB_DATA too.
        const size_t before = lines_of("SET_LOB_DATA");
        uint64_t n = 99;
        zreturn rc = -3;
        ziz_test::finishes("the write", [&] {
            rc = zpi_lob_write_inner(clob_, 1, ZSQL_C_NCHAR, c.text.data(), c.bytes, &n, 1);
        });
        EXPECT_EQ(rc, c.rc) << c.bytes;
        EXPECT_EQ(first_code(clob_), c.code) << c.bytes;
        if (c.written == 0) {
            EXPECT_EQ(lines_of("SET_LOB_DATA"), before) << "nothing whole, nothing sent";
        } else {
            EXPECT_EQ(n, c.written);
        }
        // Compares with EXPECT_TRUE so that a failure prints the first 12 bytes and not ten
        // thousand characters.
        EXPECT_TRUE(stored("c") == c.stored) << c.bytes << ": " << stored("c").substr(0, 12);
    }
    /* Bytes are bytes, wide or not. */
    uint64_t n = 0;
    ASSERT_EQ(zpi_lob_write_inner(blob_, 1, ZSQL_C_BINARY, "\x01\x02", 2, &n, 1), ZSQL_SUCCESS);
    EXPECT_EQ(stored("b").substr(0, 2), "\x01\x02");

    /* A record of the locator's own replaces the warning left behind. */
    ASSERT_EQ(zpi_lob_write_inner(clob_, 1, ZSQL_C_NCHAR, u"abc", 5, &n, 1), ZSQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(first_code(clob_), 70012);
    zpi_lob_diag_add_rec(loc(clob_), -70001, 3, 2, nullptr);
    // One record and not two: the new one took the place of the 70012. Its text below belongs to
    // the code, as the call passed none.
    ASSERT_EQ(loc(clob_)->diag.count, 1);
    const zpi_diag_rec* r = zpi_get_diag_nth_rec(&loc(clob_)->diag, 1);
    EXPECT_EQ(r->code, -70001);
    EXPECT_EQ(r->row, 3);
    EXPECT_EQ(r->column, 2);
    EXPECT_STREQ(r->text, "Invalid data buffer");
}

TEST_F(LobLctrPeer, AssignedLocatorsAreEqual)
{
    ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &other_), ZSQL_SUCCESS);
    szint4 same = -1;
    EXPECT_EQ(zpi_lob_is_equal(blob_, other_, &same), ZSQL_SUCCESS);
    // Comparing with an unfilled locator is no error; it gives 0. Asking such a locator for its
    // length is one, as the next call shows.
    EXPECT_EQ(same, 0) << "an unfilled locator equals nothing";
    slength len = 0;
    EXPECT_EQ(zpi_lob_get_length(other_, &len), ZSQL_ERROR);
    EXPECT_EQ(first_code(other_), -70036);
    ASSERT_EQ(zpi_lob_assign(blob_, other_), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_lob_is_equal(blob_, other_, &same), ZSQL_SUCCESS);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(zpi_lob_is_equal(blob_, clob_, &same), ZSQL_SUCCESS);
    EXPECT_EQ(same, 0);
    // The result pointer may be null here, unlike that of the length call.
    EXPECT_EQ(zpi_lob_is_equal(blob_, blob_, nullptr), ZSQL_SUCCESS);
    // Checked before the read below, which does go to the peer and would be counted.
    EXPECT_EQ(lines_of("LOB"), 0u) << "copies and comparisons send nothing";
    /* The copy reads the same value. */
    char buf[16];
    slength got = 0;
    slength written = 0;
    ASSERT_EQ(read(other_, 3, ZSQL_C_BINARY, 4, buf, sizeof buf, &got, &written), ZSQL_SUCCESS);
    EXPECT_EQ(std::string(buf, 4), lob_lctr_blob().substr(2, 4));
    /* Assigning an unfilled locator empties the target. */
    zhloblctr empty = nullptr;
    // Kept in a local variable, so the test frees it itself; TearDown knows only the fixture's
    // three handles.
    ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &empty), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_lob_assign(empty, other_), ZSQL_SUCCESS);
    EXPECT_EQ(loc(other_)->filled, 0);
    EXPECT_EQ(zpi_free_lob_locator(empty), ZSQL_SUCCESS);
}

TEST_F(LobLctrPeer, FetchedInRowValuesFillBuffersAndLocatorsWithoutExchanges)
{
    ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &other_), ZSQL_SUCCESS);
    ziz_test::finishes("the query", [&] {
        ASSERT_EQ(zpi_exec_direct(stmt_, const_cast<char*>("SELECT b, c FROM L")), ZSQL_SUCCESS);
    });
    // The column is bound to the address of a handle variable. The fetch fills the locator that
    // the variable names, so the result is then read through other_.
    zhloblctr handle = other_;
    int64_t handle_len = 0;
    char text[16] = {};
    int64_t text_len = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_LOB_HANDLE, &handle, 8, &handle_len), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_NCHAR, text, sizeof text, &text_len), ZSQL_SUCCESS);
    zreturn rc = -3;
    ziz_test::finishes("the fetch", [&] { rc = zpi_fetch(stmt_, nullptr); });
    ASSERT_EQ(rc, ZSQL_SUCCESS_WITH_INFO) << "the text is cut";
    EXPECT_STREQ(text, "abcdefghijabcde");
    // The indicator gives the full length, not the 15 characters that fit before the terminator.
    EXPECT_EQ(text_len, 10000);
    EXPECT_EQ(handle_len, 8);
    slength n = 0;
    EXPECT_EQ(zpi_lob_get_length(other_, &n), ZSQL_SUCCESS);
    EXPECT_EQ(n, 20000);
    char buf[8];
    slength got = 0;
    slength written = 0;
    // Positions 19995 to 20000 are the last six bytes and fit the buffer of eight, so there is no
    // warning.
    ASSERT_EQ(read(other_, 19995, ZSQL_C_BINARY, 0, buf, sizeof buf, &got, &written), ZSQL_SUCCESS);
    EXPECT_EQ(std::string(buf, 6), lob_lctr_blob().substr(19994));
    EXPECT_EQ(lines_of("LOB"), 0u) << "an in-row value costs no exchange";
    /* Get data on the same row hands the text out in pieces. */
    char piece[6];
    int64_t left = 0;
    // Starts again from the first character, whatever the bound buffer took in the fetch; the call
    // after it goes on from where this one stopped.
    EXPECT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_NCHAR, piece, sizeof piece, &left), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "abcde");
    EXPECT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_NCHAR, piece, sizeof piece, &left), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "fghij");
    // What was left before this piece was handed out: 10000 less the five of the first piece.
    EXPECT_EQ(left, 9995);
}

TEST_F(LobLctrPeer, ImagesAreCheckedBeforeUse)
{
    ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &other_), ZSQL_SUCCESS);
    // Kind 1 is a value in the row, which this way of filling refuses; such images are read
    // through zpi_read_inrow_lob_info below.
    std::vector<uint8_t> inrow = image(1, 1);
    EXPECT_EQ(zpi_fill_loblctr(loc(other_), inrow.data(), 47), -1);
    EXPECT_EQ(first_code(other_), -70023);
    EXPECT_EQ(zpi_fill_loblctr(loc(other_), nullptr, 0), -1);
    EXPECT_EQ(loc(other_)->filled, 0);
    // Clears the old record so that the code checked next can come only from the next call.
    zpi_diag_clear(&loc(other_)->diag);
    EXPECT_EQ(zpi_fill_loblctr(loc(other_), image(4, 1).data(), 46), -1);
    EXPECT_EQ(first_code(other_), -70101) << "one byte short of its length";
    EXPECT_EQ(loc(other_)->filled, 0);

    /* In-row heads: 13 bytes without a row reference, 47 with one; the
       value must lie within the image. */
    zpi_lob_info info{};
    std::vector<uint8_t> im(13 + 5, 0);
    im[0] = 1;
    msg_put_u32(im.data() + 9, 5);
    // The return value is the size of the head, which is where the value's bytes begin: 13 + 5
    // fills the 18 bytes exactly, and 17 is one short.
    EXPECT_EQ(zpi_read_inrow_lob_info(c(), &info, im.data(), 18, 0), 13);
    EXPECT_EQ(info.length, 5);
    EXPECT_EQ(zpi_read_inrow_lob_info(c(), &info, im.data(), 17, 0), -70101);
    // With a row reference the head alone needs 47 bytes, so 18 cannot hold it.
    EXPECT_EQ(zpi_read_inrow_lob_info(c(), &info, im.data(), 18, 1), -70101);
    im.resize(47 + 5);
    EXPECT_EQ(zpi_read_inrow_lob_info(c(), &info, im.data(), 52, 1), 47);
    // A length near the 32-bit limit: 47 + 0xFFFFFFF0 would wrap to 31 in 32 bits and seem to fit
    // into 52. The check has to refuse it.
    msg_put_u32(im.data() + 9, 0xFFFFFFF0u);
    EXPECT_EQ(zpi_read_inrow_lob_info(c(), &info, im.data(), 52, 1), -70101);
}

/* Fetched values longer than the peer's in-row limit come out of row
   (kind 4 with the row reference, else kind 2) and are read whole
   through the LOB exchanges; a value at the limit, and one that two rows
   hold alike, stay in row. */
struct LobLctrOutCase {
    int row_ref;
    uint32_t inrow_max;
    // The expected outcome, not an option for the peer. It must agree with inrow_max: the CLOB of
    // 10,000 is in row at a limit of 10000 and out of row at 9999.
    bool clob_in_row;
    uint16_t protocol; /* 0: the peer's own */
};

// Runs the locator tests with images that the peer makes itself, so the locators start empty and a
// fetch fills them.
class LobLctrOutRow : public LobLctrPeer, public ::testing::WithParamInterface<LobLctrOutCase> {
protected:
    void SetUp() override
    {
        // Calls the base of LobLctrPeer directly, because LobLctrPeer's own SetUp would start the
        // peer with fixed options and fill the locators by hand.
        SqlPeer::SetUp();
        // The 12,000 bytes in D are above every limit used here, so size alone would send them out
        // of row; only the two equal rows keep them in.
        const std::string create = lob_lctr_create() +
                                   "CREATE TABLE D(b BLOB); INSERT INTO D VALUES(zeroblob(12000)), (zeroblob(12000));";
        std::vector<std::string> options{"lob_row_ref=" + std::to_string(GetParam().row_ref),
                                         "lob_inrow_max=" + std::to_string(GetParam().inrow_max)};
        if (GetParam().protocol != 0)
            options.push_back("protocol=" + std::to_string(GetParam().protocol));
        start_sql_peer(create.c_str(), options);
        ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &blob_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_alloc_lob_locator(stmt_, &clob_), ZSQL_SUCCESS);
    }
    /* The whole value read from position 1 on in pieces of a small
       buffer, with or without a terminator. */
    std::string read_whole(zhloblctr h, szint2 ctype)
    {
        std::string all;
        char buf[3001];
        // One byte more for the terminator, so both types move 3,000 at a time. The BLOB then
        // takes seven rounds, well within the limit of 20.
        const slength size = ctype == ZSQL_C_NCHAR ? 3001 : 3000;
        uint64_t start = 1;
        for (int round = 0; round < 20; ++round) {
            slength got = 0;
            slength written = 0;
            const zreturn rc = read(h, start, ctype, 0, buf, size, &got, &written);
            if (rc == ZSQL_NO_DATA)
                break;
            EXPECT_TRUE(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) << first_code(h);
            if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO)
                break;
            all.append(buf, static_cast<size_t>(written));
            start += static_cast<uint64_t>(got);
            // Plain success means the end was reached; a warning means that more follows.
            if (rc == ZSQL_SUCCESS)
                break;
        }
        return all;
    }
    /* The storage kind of a value kept apart under this session's flag. */
    uint8_t out_kind() const { return GetParam().row_ref != 0 ? 4 : 2; }
};

TEST_P(LobLctrOutRow, FetchedValuesAboveTheLimitAreReadThroughTheirLocators)
{
    const LobLctrOutCase& p = GetParam();
    ziz_test::finishes("the query", [&] {
        ASSERT_EQ(zpi_exec_direct(stmt_, const_cast<char*>("SELECT b, c FROM L")), ZSQL_SUCCESS);
    });
    zhloblctr bh = blob_;
    zhloblctr ch = clob_;
    int64_t blen = 0;
    int64_t clen = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_LOB_HANDLE, &bh, 8, &blen), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_LOB_HANDLE, &ch, 8, &clen), ZSQL_SUCCESS);
    zreturn rc = -3;
    ziz_test::finishes("the fetch", [&] { rc = zpi_fetch(stmt_, nullptr); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(lines_of(p.clob_in_row ? "lobs_out_of_row=1" : "lobs_out_of_row=2"), 1u);
    EXPECT_EQ(loc(blob_)->info.storage, out_kind());
    // Storage 1 marks a value held in the row, whatever the row reference flag says.
    EXPECT_EQ(loc(clob_)->info.storage, p.clob_in_row ? 1 : out_kind());
    EXPECT_EQ(loc(blob_)->info.lob_id, 1) << "the row's rowid";

    slength n = 0;
    EXPECT_EQ(zpi_lob_get_length(blob_, &n), ZSQL_SUCCESS);
    EXPECT_EQ(n, 20000);
    EXPECT_EQ(zpi_lob_get_length(clob_, &n), ZSQL_SUCCESS);
    EXPECT_EQ(n, 10000);
    EXPECT_EQ(lines_of("GET_LOB_LEN"), p.clob_in_row ? 1u : 2u) << "an in-row length is known";

    EXPECT_EQ(read_whole(blob_, ZSQL_C_BINARY), lob_lctr_blob());
    EXPECT_EQ(read_whole(clob_, ZSQL_C_NCHAR), lob_lctr_clob());
    size_t blob_reads = 0;
    size_t clob_reads = 0;
    for (const std::string& l : peer_->log_lines()) {
        if (l.find("GET_LOB_DATA") != std::string::npos) {
            // The space and the small letters pick the type named in the log line, so BLOB and
            // CLOB reads are counted apart.
            blob_reads += l.find(" blob") != std::string::npos ? 1 : 0;
            clob_reads += l.find(" clob") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_GE(blob_reads, 1u);
    EXPECT_EQ(clob_reads == 0, p.clob_in_row);

    /* The locator addresses the fetched row: a cut reaches the table. */
    ulength cut = 0;
    ziz_test::finishes("the cut", [&] { EXPECT_EQ(zpi_lob_truncate(blob_, 5000, &cut), ZSQL_SUCCESS); });
    EXPECT_EQ(cut, 5000u);
    EXPECT_EQ(stored("b"), lob_lctr_blob().substr(0, 5000));

    /* Two rows holding the same value: no single row to address, so the
       value stays in row. */
    ASSERT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
    // Keeps the freed handle out of TearDown's reach should the allocation below fail and end the
    // test.
    stmt_ = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);
    ziz_test::finishes("the query", [&] {
        ASSERT_EQ(zpi_exec_direct(stmt_, const_cast<char*>("SELECT b FROM D")), ZSQL_SUCCESS);
    });
    // The new statement has no bindings, but the old locator is used again: it outlives the
    // statement it was allocated on, and the fetch replaces its out-of-row image.
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_LOB_HANDLE, &bh, 8, &blen), ZSQL_SUCCESS);
    ziz_test::finishes("the fetch", [&] { rc = zpi_fetch(stmt_, nullptr); });
    ASSERT_EQ(rc, ZSQL_SUCCESS);
    EXPECT_EQ(loc(blob_)->info.storage, 1);
    EXPECT_EQ(read_whole(blob_, ZSQL_C_BINARY), std::string(12000, '\0'));
}

// The limits 9999 and 10000 lie on either side of the CLOB's length. Protocol 8 is run with the
// row reference only.
INSTANTIATE_TEST_SUITE_P(Limits, LobLctrOutRow,
                         ::testing::Values(LobLctrOutCase{1, 9999, false, 0}, LobLctrOutCase{0, 9999, false, 0},
                                           LobLctrOutCase{1, 10000, true, 0}, LobLctrOutCase{0, 10000, true, 0},
                                           LobLctrOutCase{1, 9999, false, 8}, LobLctrOutCase{1, 10000, true, 8}),
                         [](const ::testing::TestParamInfo<LobLctrOutCase>& i) {
                             // Each set of parameters needs a name of its own made of letters and
                             // digits, such as RowRefClobAtLimitProtocol8 for {1, 10000, true, 8}.
                             return std::string(i.param.row_ref != 0 ? "RowRef" : "NoRowRef") +
                                    (i.param.clob_in_row ? "ClobAtLimit" : "BothAbove") +
                                    (i.param.protocol != 0 ? "Protocol" + std::to_string(i.param.protocol) : "");
                         });

}  // namespace
