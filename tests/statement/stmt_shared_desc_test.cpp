/* Statements on two threads sharing one explicit descriptor: attaching it
   on both sides, falling back to their own, and releasing themselves
   change its user list only under its mutex, so that the count and the
   list agree when the threads are done. */
#include <gtest/gtest.h>

#include <thread>

#include "statement/stmt_codes.h"
#include "stmt_fixture.h"
#include "wait.h"

namespace {

using ziz_test::StmtFixture;

class SharedDescTest : public StmtFixture {};

TEST_F(SharedDescTest, UsersStayCountedAcrossThreads)
{
    zpi_desc* d = explicit_desc();
    zpi_stmt* other = another();
    auto churn = [d](zpi_stmt* stmt) {
        int32_t v = 0;
        for (int k = 0; k < 300; k++) {
            zpi_stmt_set_app_desc(stmt, ZPI_DESC_SIDE_ROW, d);
            zpi_stmt_set_app_desc(stmt, ZPI_DESC_SIDE_PARAM, d);
            zpi_stmt_set_app_desc(stmt, ZPI_DESC_SIDE_ROW, nullptr);
            /* The statement's own ARD is its alone. */
            zpi_bind_col(stmt, 1 + k % 4, ZSQL_C_SLONG, &v, 4, nullptr);
            zpi_stmt_set_app_desc(stmt, ZPI_DESC_SIDE_PARAM, nullptr);
        }
        zpi_stmt_set_app_desc(stmt, ZPI_DESC_SIDE_ROW, d);
    };
    ziz_test::finishes("both threads", [&] {
        std::thread a(churn, s);
        std::thread b(churn, other);
        a.join();
        b.join();
    });
    EXPECT_EQ(d->users, 2u);
    int listed = 0;
    for (zpi_desc_use* u = d->use_first; u != nullptr; u = u->next)
        listed++;
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(s->ard.count, 4);

    /* Each releases itself on its own thread. */
    ziz_test::finishes("the releases", [&] {
        std::thread a([&] { zpi_clear_stmt_rt_info(s); });
        std::thread b([&] { zpi_clear_stmt_rt_info(other); });
        a.join();
        b.join();
    });
    EXPECT_EQ(d->users, 0u);
    EXPECT_EQ(d->use_first, nullptr);
    /* Run-time state released twice is harmless for the teardown. */
}

}  // namespace
