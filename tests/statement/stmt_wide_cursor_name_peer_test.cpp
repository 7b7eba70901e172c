/* Cursor names in UTF-16 against the SQLite test peer: what reaches the
   server for NTS, byte and odd lengths, the empty and unmeasurable names,
   names past the fixed buffer, and the name read back whole or cut at
   whole characters with its full UTF-16 length. */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "peer.h"
#include "sql_peer.h"
#include <zizorevu/zpi.h>

namespace {

int32_t wide_cursor_code(zhstmt h)
{
    auto* s = static_cast<zpi_stmt*>(h);
    const zpi_diag_rec* r = s->diag.count > 0 ? zpi_get_diag_nth_rec(&s->diag, 1) : nullptr;
    return r != nullptr ? r->code : 0;
}

size_t wide_cursor_lines(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

/* UTF-16 of ASCII followed by count copies of one unit, zero-terminated. */
std::vector<uint16_t> wide_cursor_units(const std::string& ascii, size_t count = 0, uint16_t unit = 0x4E2D)
{
    std::vector<uint16_t> out(ascii.begin(), ascii.end());
    out.insert(out.end(), count, unit);
    out.push_back(0);
    return out;
}

class WideCursorName : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer("CREATE TABLE t(a INTEGER);");
    }
    zreturn set_w(std::vector<uint16_t>* name, szint2 len)
    {
        uzint2* text = name != nullptr ? name->data() : nullptr;
        return run([&] { return zpi_set_cursor_nameW(stmt_, text, len); });
    }
};

TEST_F(WideCursorName, NamesReachTheServerInTheClientCodePage)
{
    /* The connection's client code page is UTF-8: 中 is three bytes. */
    struct SetCase {
        const char* what;
        std::vector<uint16_t> name;
        szint2 len;
        zreturn rc;
        int32_t code;
        std::string sent; /* the name the peer received, or "" for none */
    };
    const std::string k126(126, 'K');
    std::string cjk42;
    for (int i = 0; i < 42; ++i)
        cjk42 += "\xE4\xB8\xAD";
    const SetCase cases[] = {
        {"NTS", wide_cursor_units("CA", 1), ZSQL_NTS, ZSQL_SUCCESS, 0, "CA\xE4\xB8\xAD"},
        {"byte length", wide_cursor_units("CBxyz", 0), 4, ZSQL_SUCCESS, 0, "CB"},
        {"odd length drops its last byte", wide_cursor_units("CCD"), 5, ZSQL_SUCCESS, 0, "CC"},
        {"128 bytes converted", wide_cursor_units("CD", 42), ZSQL_NTS, ZSQL_SUCCESS, 0, "CD" + cjk42},
        {"129 bytes converted: the twin refuses", wide_cursor_units("CEx", 42), ZSQL_NTS, ZSQL_ERROR, -70023, ""},
        {"past the fixed buffer", wide_cursor_units(std::string(1100, 'L')), ZSQL_NTS, ZSQL_ERROR, -70023, ""},
        {"empty by NTS: the twin's empty name", wide_cursor_units(""), ZSQL_NTS, ZSQL_ERROR, -70023, ""},
        {"length 0", wide_cursor_units("CG"), 0, ZSQL_ERROR, -70023, ""},
        {"128 characters", wide_cursor_units(k126 + "CH"), ZSQL_NTS, ZSQL_SUCCESS, 0, k126 + "CH"},
        {"collides in any case", wide_cursor_units(k126 + "ch"), ZSQL_NTS, ZSQL_ERROR, -70072, ""},
    };
    for (const SetCase& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<uint16_t> name = t.name;
        const size_t before = wide_cursor_lines(peer_->log_lines(), "CURSOR_SET_NAME");
        EXPECT_EQ(set_w(&name, t.len), t.rc);
        EXPECT_EQ(wide_cursor_code(stmt_), t.code);
        const std::vector<std::string> log = peer_->log_lines();
        EXPECT_EQ(wide_cursor_lines(log, "CURSOR_SET_NAME"), before + (t.sent.empty() ? 0 : 1));
        if (!t.sent.empty()) {
            EXPECT_EQ(wide_cursor_lines(log, " name=" + t.sent + " "), 1u);
            EXPECT_EQ(st()->cursor_name, t.sent);
        }
    }
    /* A client code page without UTF-16 conversion: the name cannot be
       measured and nothing reaches the server. */
    const size_t sent = wide_cursor_lines(peer_->log_lines(), "CURSOR_SET_NAME");
    const int32_t code_page = c()->cnvt_info.client_code;
    c()->cnvt_info.client_code = PG_BIG5;
    std::vector<uint16_t> big5 = wide_cursor_units("CF");
    EXPECT_EQ(set_w(&big5, ZSQL_NTS), ZSQL_ERROR);
    EXPECT_EQ(wide_cursor_code(stmt_), -70023);
    c()->cnvt_info.client_code = code_page;
    EXPECT_EQ(wide_cursor_lines(peer_->log_lines(), "CURSOR_SET_NAME"), sent);

    EXPECT_EQ(set_w(nullptr, ZSQL_NTS), ZSQL_ERROR) << "no name";
    EXPECT_EQ(wide_cursor_code(stmt_), -70023);
    std::vector<uint16_t> name = wide_cursor_units("CX");
    EXPECT_EQ(zpi_set_cursor_nameW(nullptr, name.data(), ZSQL_NTS), ZSQL_INVALID_HANDLE);
}

TEST_F(WideCursorName, NameReadBackWholeOrCut)
{
    /* "AB中éZ": 10 bytes of UTF-16, 8 of UTF-8. */
    std::vector<uint16_t> name = {'A', 'B', 0x4E2D, 0x00E9, 'Z', 0};
    ASSERT_EQ(set_w(&name, ZSQL_NTS), ZSQL_SUCCESS);
    struct GetCase {
        szint2 size;
        zreturn rc;
        size_t units;     /* units written before the terminator */
        bool terminated;  /* a terminator was written */
        szint2 len;       /* length reported, -1 when untouched */
    };
    const GetCase cases[] = {
        {64, ZSQL_SUCCESS, 5, true, 10},
        {12, ZSQL_SUCCESS, 5, true, 10},
        {11, ZSQL_SUCCESS_WITH_INFO, 4, true, 10},
        {8, ZSQL_SUCCESS_WITH_INFO, 3, true, 10},
        {7, ZSQL_SUCCESS_WITH_INFO, 2, true, 10},
        {3, ZSQL_SUCCESS_WITH_INFO, 0, true, 10},
        {2, ZSQL_SUCCESS_WITH_INFO, 0, true, 10},
        {1, ZSQL_SUCCESS_WITH_INFO, 0, false, 10},
        {0, ZSQL_SUCCESS, 0, false, -1},
    };
    for (const GetCase& t : cases) {
        SCOPED_TRACE(t.size);
        std::vector<uint16_t> buf(40, 0xABAB);
        szint2 len = -1;
        EXPECT_EQ(zpi_get_cursor_nameW(stmt_, buf.data(), t.size, &len), t.rc);
        EXPECT_EQ(len, t.len);
        EXPECT_EQ(wide_cursor_code(stmt_), t.rc == ZSQL_SUCCESS_WITH_INFO ? 70004 : 0);
        EXPECT_EQ(std::vector<uint16_t>(buf.begin(), buf.begin() + t.units),
                  std::vector<uint16_t>(name.begin(), name.begin() + t.units));
        EXPECT_EQ(buf[t.units], t.terminated ? 0 : 0xABAB);
        EXPECT_EQ(buf[t.units + 1], 0xABAB) << "nothing past the terminator";
    }
    /* A missing buffer is the twin's call: it refuses it. */
    szint2 len = -1;
    EXPECT_EQ(zpi_get_cursor_nameW(stmt_, nullptr, 8, &len), ZSQL_ERROR);
    EXPECT_EQ(wide_cursor_code(stmt_), -70023);
    uint16_t buf[4];
    EXPECT_EQ(zpi_get_cursor_nameW(nullptr, buf, sizeof buf, &len), ZSQL_INVALID_HANDLE);
}

}  // namespace
