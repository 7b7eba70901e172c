/* zpi_prepare and zpi_prepare2 against the test peer running SQLite: the
   server prepare and its descriptions, the deferred prepare that sends
   nothing, its fallback to the server for a text it cannot describe, and
   zpi_prepare2 that never defers. The peer's log counts the PREPAREs. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/zpi_msg.h"
#include "protocol/msg_write.h"
#include "sql_peer.h"
#include "statement/zpi_prepare.h"

namespace {

class PrepareCall : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        EnglishCon::SetUp();
        start_sql_peer("CREATE TABLE t(a INTEGER, b VARCHAR(20))");
    }
    long prepares() const
    {
        const auto lines = peer_->log_lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("CMD_PREPARE") != std::string::npos;
        });
    }
    zreturn prepare(const char* sql, bool second = false)
    {
        zreturn rc = -3;
        ziz_test::finishes("the prepare", [&] {
            rc = second ? zpi_prepare2(stmt_, const_cast<char*>(sql))
                        : zpi_prepare(stmt_, const_cast<char*>(sql));
        });
        return rc;
    }
};

TEST_F(PrepareCall, ServerPrepareDescribes)
{
    ASSERT_EQ(prepare("select a, b from t where a > ?"), 0);
    EXPECT_EQ(prepares(), 1);
    EXPECT_EQ(st()->prepared[0], 1);
    EXPECT_EQ(st()->prepared_local, 0);
    EXPECT_EQ(zpi_get_desc_count(&st()->ird), 2);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 1);

    EXPECT_EQ(prepare("select wage from t"), -1);
    EXPECT_EQ(prepares(), 2);
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(&st()->diag, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->text, "no such column: wage");
}

TEST_F(PrepareCall, DeferredPrepareSendsNothingUnlessItMust)
{
    c()->conf.prepare_opt = 1;
    ASSERT_EQ(prepare("insert into t values (?, :b)"), 0);
    EXPECT_EQ(prepares(), 0);
    EXPECT_EQ(st()->prepared_local, 1);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 2);

    /* A lone ":" cannot be described here: one server PREPARE, whose
       refusal the call reports. */
    EXPECT_EQ(prepare("select a from t where b = :"), -1);
    EXPECT_EQ(prepares(), 1);
    EXPECT_EQ(st()->prepared_local, 0);

    /* zpi_prepare2 never defers. */
    ASSERT_EQ(prepare("insert into t values (?, ?)", true), 0);
    EXPECT_EQ(prepares(), 2);
    EXPECT_EQ(st()->prepared[0], 1);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 2);
}

TEST_F(PrepareCall, ExecuteTwoIsPreparedFirstOnItsSession)
{
    c()->conf.prepare_opt = 1;
    ASSERT_EQ(prepare("select a, b from t where a = ?"), 0);
    ASSERT_EQ(prepares(), 0);
    msgbuf* m = zpi_alloc_con_msgbuf(c());
    ASSERT_NE(m, nullptr);
    msgbuf_set_stmt(m, st());
    m->svr_index = 0;

    /* Any other command is left alone. */
    msgbuf_set_ncmd(m, 6);
    EXPECT_EQ(zpi_msg_reprepare_if_necessary(m), 70000);
    EXPECT_EQ(prepares(), 0);

    msgbuf_set_ncmd(m, 13);
    int32_t rc = -3;
    ziz_test::finishes("the prepare", [&] { rc = zpi_msg_reprepare_if_necessary(m); });
    EXPECT_EQ(rc, 70000);
    EXPECT_EQ(prepares(), 1);
    EXPECT_EQ(st()->prepared[0], 1);
    EXPECT_EQ(zpi_get_desc_count(&st()->ird), 2);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 1);

    /* A refusal answers the code of the statement's first record. */
    ASSERT_EQ(prepare("select wage from t where a = ?"), 0);
    ziz_test::finishes("the prepare", [&] { rc = zpi_msg_reprepare_if_necessary(m); });
    EXPECT_EQ(rc, -10001);
    EXPECT_EQ(prepares(), 2);
    zpi_release_con_msgbuf(c(), m);
}

}  // namespace
