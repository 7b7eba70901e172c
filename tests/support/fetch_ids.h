/* The first column of a statement's result as 32-bit numbers, fetched one
   row at a time under the bounded wait (at most max rows); the cursor is
   closed afterwards. A fetch that fails is a test failure. */
#ifndef ZIZ_TESTS_SUPPORT_FETCH_IDS_H
#define ZIZ_TESTS_SUPPORT_FETCH_IDS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wait.h"
#include <zizorevu/zpi.h>

namespace ziz_test {

inline std::vector<int32_t> fetch_ids(zhstmt h, int max = 10)
{
    std::vector<int32_t> out;
    int32_t id = 0;
    int64_t ind = 0;
    EXPECT_EQ(zpi_bind_col(h, 1, ZSQL_C_SLONG, &id, 4, &ind), ZSQL_SUCCESS);
    for (int i = 0; i < max; ++i) {
        ulength n = 0;
        zreturn rc = -3;
        finishes("a fetch", [&] { rc = zpi_fetch(h, &n); });
        if (rc == ZSQL_NO_DATA)
            break;
        EXPECT_EQ(rc, ZSQL_SUCCESS);
        if (rc != ZSQL_SUCCESS)
            break;
        out.push_back(id);
    }
    EXPECT_EQ(zpi_close_cursor(h), ZSQL_SUCCESS);
    return out;
}

}  // namespace ziz_test

#endif
