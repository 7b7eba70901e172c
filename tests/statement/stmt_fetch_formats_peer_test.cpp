/* The session's date-time formats in the row-buffer filling: the plain
   columns of a row set take the formats once for a block of rows and let
   them go around every exchange and every LOB column, so that each value
   is printed by the session's DATE format, a change of format after a
   fetch is seen by the next one, and the format lock is free between
   calls. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_dtfmt.h"
#include "sql_peer.h"

namespace {

using ziz_test::SqlPeer;

constexpr int kFormatRows = 150;
constexpr int kFormatSet = 120;

class FetchFormats : public SqlPeer {
protected:
    /* Rows i = 1..150: a DATE i days after 2024-01-01, a TEXT (a LOB
       column held in the row) and the same DATE again. */
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer("CREATE TABLE t(i INT, d1 DATE, c TEXT, d2 DATE);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
                       " INSERT INTO t SELECT i, date('2024-01-01', '+' || i || ' days'), 'text ' || i,"
                       " date('2024-01-01', '+' || i || ' days') FROM n;");
    }
    void set_date_format(const char* text)
    {
        zpi_con* con = st()->con;
        int32_t rc = -3;
        /* The format lock taken for writing: a filling that kept it for
           reading would stop here. */
        ziz_test::finishes("the format change", [&] {
            rc = zpi_set_dtfmt_str(ZPI_DTFMT_DATE, con, text, static_cast<int32_t>(std::strlen(text)), '.');
        });
        ASSERT_GE(rc, 0);
    }
    /* The date of row i in the format: y, m and d put in their places. */
    static std::string date_of(int i, bool dotted)
    {
        static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int month = 0;
        int day = i + 1;
        while (day > kDays[month])
            day -= kDays[month++];
        char out[32];
        if (dotted)
            std::snprintf(out, sizeof out, "%02d.%02d.2024", day, month + 1);
        else
            std::snprintf(out, sizeof out, "2024/%02d/%02d", month + 1, day);
        return out;
    }

    char d1_[kFormatSet][16] = {};
    char c_[kFormatSet][16] = {};
    char d2_[kFormatSet][16] = {};
    int64_t ind_[3][kFormatSet] = {};
};

TEST_F(FetchFormats, EveryRowOfEveryBlockIsPrintedByTheSessionFormat)
{
    set_date_format("DD.MM.YYYY");
    set_attr(ZSQL_ATTR_ROW_ARRAY_SIZE, kFormatSet);
    ulength fetched = 0;
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT d1, c, d2 FROM t ORDER BY i")); }),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, d1_, 16, ind_[0]), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_NCHAR, c_, 16, ind_[1]), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_col(stmt_, 3, ZSQL_C_NCHAR, d2_, 16, ind_[2]), ZSQL_SUCCESS);
    /* The first answer holds fewer rows than the row set: the filling asks
       for the rest in the middle of it. */
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, &fetched); }), ZSQL_SUCCESS);
    ASSERT_EQ(fetched, static_cast<ulength>(kFormatSet));
    for (int r = 0; r < kFormatSet; ++r) {
        EXPECT_EQ(d1_[r], date_of(r + 1, true)) << "row " << r + 1;
        EXPECT_EQ(c_[r], "text " + std::to_string(r + 1)) << "row " << r + 1;
        EXPECT_EQ(d2_[r], date_of(r + 1, true)) << "row " << r + 1;
        EXPECT_EQ(ind_[0][r], 10);
    }
    /* A new format between fetches is what the next row set shows. */
    set_date_format("YYYY/MM/DD");
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, &fetched); }), ZSQL_SUCCESS);
    ASSERT_EQ(fetched, static_cast<ulength>(kFormatRows - kFormatSet));
    for (int r = 0; r < kFormatRows - kFormatSet; ++r) {
        EXPECT_EQ(d1_[r], date_of(kFormatSet + r + 1, false)) << "row " << kFormatSet + r + 1;
        EXPECT_EQ(d2_[r], date_of(kFormatSet + r + 1, false)) << "row " << kFormatSet + r + 1;
    }
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, &fetched); }), ZSQL_NO_DATA);
    set_date_format("DD.MM.YYYY");
}

}  // namespace
