/* What the statement tests build on: a connection made by hand (no
   server), a statement allocated on it and released at the end, an
   explicit descriptor, and readers of a descriptor's records and of the
   first diagnostic code of a handle. */
#ifndef ZIZ_TESTS_STATEMENT_STMT_FIXTURE_H
#define ZIZ_TESTS_STATEMENT_STMT_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "../client/con_fixture.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"

namespace ziz_test {

class StmtFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(c.rc, 0);
        s = zpi_alloc_stmt_low(con);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override
    {
        for (zpi_stmt* x : extra)
            release(x);
        release(s);
        for (zpi_desc* d : descs) {
            zpi_desc_drop_users(d);
            zpi_deinit_desc_u(d);
            di_free(&zpi_mem_mgmt, d);
        }
    }
    static void release(zpi_stmt* x)
    {
        zpi_clear_stmt_rt_info(x);
        zpi_free_stmt_low(x);
    }
    zpi_stmt* another()
    {
        zpi_stmt* x = zpi_alloc_stmt_low(con);
        extra.push_back(x);
        return x;
    }
    zpi_desc* explicit_desc()
    {
        auto* d = static_cast<zpi_desc*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_desc), __FILE__, __LINE__));
        zpi_init_desc_u(d, con);
        descs.push_back(d);
        return d;
    }
    /* Code of the first diagnostic record, 0 for none. */
    static int32_t first_code(zpi_diag& diag)
    {
        const zpi_diag_rec* rec = diag.count > 0 ? zpi_get_diag_nth_rec(&diag, 1) : nullptr;
        return rec != nullptr ? rec->code : 0;
    }

    EnvFixture env{PG_UTF8, ZPI_LANG_EN};
    ConFixture c{&env.e};
    zpi_con* con = &c.con;
    zpi_stmt* s = nullptr;
    std::vector<zpi_stmt*> extra;
    std::vector<zpi_desc*> descs;
};

}  // namespace ziz_test

#endif
