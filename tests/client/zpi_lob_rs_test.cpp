/* The elements of a LOB result set and a freshly made LOB locator. */
#include "client/zpi_lob_rs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "con_fixture.h"

namespace {

using ziz_test::TrackedMemory;

TEST(LobRs, ElementsAreMadeEmptyAndFreedWithTheirData)
{
    TrackedMemory mem;
    zpi_lob_rs rs;
    // Creating elements releases whatever the set already holds, so the set has to be initialised
    // before the first create call.
    zpi_init_lob_rs(&rs);
    EXPECT_EQ(rs.first_row, -1);
    EXPECT_EQ(rs.first_pos, 0xFFFF);
    EXPECT_EQ(rs.last_row, -1);
    EXPECT_EQ(rs.end_pos, 0xFFFF);
    EXPECT_EQ(rs.n_elmts, 0u);

    ASSERT_EQ(zpi_create_lob_rs_elmts(&rs, 3), 70000);
    ASSERT_EQ(rs.n_elmts, 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(rs.elmts[i].row, -1);
        EXPECT_EQ(rs.elmts[i].column, 0xFFFF);
        EXPECT_EQ(rs.elmts[i].data_len, 0u);
        EXPECT_EQ(rs.elmts[i].data, nullptr);
    }
    // The buffer comes from zpi_mem_mgmt because the set takes it over and frees it along with its
    // element.
    rs.elmts[1].data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, 10, __FILE__, __LINE__));
    rs.elmts[1].data_len = 10;
    // Two live blocks: the array of three elements and the 10-byte buffer of element 1.
    EXPECT_EQ(mem.live(), 2);

    /* Making new elements frees the old ones with their data. */
    ASSERT_EQ(zpi_create_lob_rs_elmts(&rs, 1), 70000);
    EXPECT_EQ(rs.n_elmts, 1u);
    // Old array and buffer are both gone, 2 - 2 + 1 = 1; a leaked buffer would leave 2.
    EXPECT_EQ(mem.live(), 1);
    // A count of zero still succeeds, but leaves a null array and no block behind.
    ASSERT_EQ(zpi_create_lob_rs_elmts(&rs, 0), 70000);
    EXPECT_EQ(rs.elmts, nullptr);
    EXPECT_EQ(mem.live(), 0);

    ASSERT_EQ(zpi_create_lob_rs_elmts(&rs, 2), 70000);
    zpi_free_lob_rs_elmts(&rs);
    EXPECT_EQ(rs.n_elmts, 0u);
    EXPECT_EQ(rs.elmts, nullptr);
    EXPECT_EQ(mem.live(), 0);
}

TEST(LobLocator, InitialState)
{
    zpi_con con{};
    auto loc = std::make_unique<zpi_lob_locator>();
    // make_unique hands over zeroed memory, so without this fill a field that zpi_init_lob forgets
    // would still pass the checks for 0.
    memset(loc.get(), 0x5A, sizeof *loc);
    zpi_init_lob(&con, loc.get());
    EXPECT_EQ(hhead_magic_valid(loc.get(), 5), 1);
    EXPECT_EQ(loc->con, &con);
    EXPECT_EQ(loc->filled, 0);
    EXPECT_EQ(loc->svr_idx, -1);
    EXPECT_EQ(loc->cont_pos, 0);
    EXPECT_EQ(loc->len_known, 0);
    EXPECT_EQ(loc->type_desc[0], 0);
    EXPECT_EQ(loc->info.is_null, 1);
    EXPECT_EQ(loc->info.lob_id, -1);
    EXPECT_EQ(loc->info.table_id, -1);
    EXPECT_EQ(loc->info.head_addr_file, 0xFFFF);
    EXPECT_EQ(loc->info.cur_addr_page, 0xFFFFFFFFu);
    EXPECT_EQ(loc->diag.count, 0);
    // The diagnostics lie inside the locator, so they are released before loc frees the memory
    // around them.
    zpi_deinit_diag(&loc->diag);
}

}  // namespace
