/* The table section of a cacheable query answer, from bytes written by
   hand: the rows end where header bytes 55-58 say, the section behind them
   names each table's id and stamp, the result is kept with them and can
   open a cursor again; a section over 100 tables keeps nothing, and a
   section cut short is a damaged answer. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../client/con_fixture.h"
#include "batch/bdta_col.h"
#include "client/zpi_rs_cache.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_validate.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_stmt_state.h"
#include "stmt_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* A section of n tables: id 100 + i, stamp 0x0102030405060700 + i. */
Bytes cache_section(uint16_t n)
{
    // The section starts with the table count in two bytes, low byte first, and adds twelve bytes
    // per table, so two tables take 26 bytes.
    Bytes b = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    for (uint16_t i = 0; i < n; ++i) {
        const uint32_t id = 100u + i;
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<uint8_t>(id >> (8 * k)));
        // Written low byte first, so i lands in the lowest byte of the number. One byte is enough
        // for i up to 255.
        const uint8_t stamp[8] = {static_cast<uint8_t>(i), 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
        b.insert(b.end(), stamp, stamp + 8);
    }
    return b;
}

// Each test builds an answer in memory, checks it with zpi_msg_validate, hands it to zpi_resp_exec
// and then asks the cache whether the result was kept. The SQL text is the same throughout, so a
// node left from an earlier answer would be found again unless the cache is emptied first.
class CacheAnswer : public ziz_test::StmtFixture {
protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        con->primary = ziz_test::new_svr();
        std::strcpy(con->primary->key.user, "ALICE");
        std::strcpy(con->primary->key.cur_schema, "SALES");
        con->sess_info.svr_version = 21;
        con->conf.msg_validate = 1;
        ASSERT_EQ(zpi_mdl_set_enable_rs_cache(nullptr, 1, 20, 0, 1), 1);
        ASSERT_EQ(zpi_mdl_get_enable_rs_cache(con, &cache), 1);
        const char* sql = "SELECT id, name FROM t";
        std::strcpy(s->sql, sql);
        s->sql_len = static_cast<uint32_t>(std::strlen(sql));
        buf = std::make_unique<msgbuf>();
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
        buf->stmt = s;
        buf->svr_index = 0;
        blocks = ziz_test::protocol_fixture("../batch/plain_ex_int_varchar.hex");
    }
    void TearDown() override
    {
        // answer() pointed recv at a vector owned by the test, so the buffer gets its own area
        // back before the base class takes things down.
        buf->recv = buf->recv_area;
        zpi_free_cached_rs(nullptr, 1);
        StmtFixture::TearDown();
    }
    /* Three rows as one column batch (ROWIDs none), then the section. */
    void answer(const Bytes& section)
    {
        // The header takes 64 bytes. The length written next counts what follows it, while the end
        // of the rows is counted from the start of the message and therefore includes the 64.
        Bytes m(64, 0);
        msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(blocks.size() + section.size()));
        msg_put_u16(m.data() + MSG_EXEC_ANS_KIND, 160);
        m[MSG_EXEC_ANS_ROWS] = 3;
        m[MSG_EXEC_ANS_N_ROWS] = 3;
        m[MSG_EXEC_ANS_FORM] = 2;
        msg_put_u16(m.data() + MSG_EXEC_ANS_BDTA, 0xFFFF);
        msg_put_u32(m.data() + MSG_EXEC_ANS_ROWS_END, static_cast<uint32_t>(64 + blocks.size()));
        m.insert(m.end(), blocks.begin(), blocks.end());
        m.insert(m.end(), section.begin(), section.end());
        // The buffer merely points into this vector, so the bytes must stay in a member that
        // outlives the call and is not changed while the answer is in use.
        held = m;
        buf->recv = held.data();
        buf->recv_len = static_cast<uint32_t>(held.size());
    }
    zpi_cr_node* lookup()
    {
        // The refresh flag is required by the call but not looked at. A node that is found carries
        // a reference, which the caller gives back with zpi_dec_cr_ref.
        int32_t refresh = 0;
        return zpi_chk_cr_node_exists_with_param(s, 0, cache, &refresh);
    }

    zpi_rs_cache* cache = nullptr;
    std::unique_ptr<msgbuf> buf;
    Bytes held;
    Bytes blocks;
};

TEST_F(CacheAnswer, SectionKeepsTheResultWithItsTables)
{
    answer(cache_section(2));
    // The two calls report success differently: validation returns 70000 and the processing of the
    // answer 0.
    ASSERT_EQ(zpi_msg_validate(CMD_EXECUTE2, buf.get(), con), 70000);
    ASSERT_EQ(zpi_resp_exec(s, buf.get()), 0);
    ASSERT_EQ(s->cursor->block_rows, 3);
    zpi_cr_node* node = lookup();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->n_tables, 2);
    EXPECT_EQ(node->table_ids[0], 100u);
    EXPECT_EQ(node->table_ids[1], 101u);
    EXPECT_EQ(node->table_ts[0], 0x0102030405060700ull);
    EXPECT_EQ(node->table_ts[1], 0x0102030405060701ull);
    // Only the row blocks are kept as data, without the header before them or the section behind
    // them; the tables were moved to the node's own arrays.
    EXPECT_EQ(node->data_size, blocks.size());
    EXPECT_EQ(std::memcmp(node->data, blocks.data(), blocks.size()), 0);
    EXPECT_EQ(node->data_value, 3u);
    EXPECT_EQ(node->rs_form, 2);
    EXPECT_EQ(node->rowid_col, 0xFFFF);
    /* The kept rows open the cursor again as the answer did. */
    stmt_reset_for_close_cursor(s);
    // The cursor was closed just before, so the rows, the count and the batch checked below come
    // from the node and not from the first answer.
    ASSERT_EQ(zpi_fill_cursor_by_cached_rs(s, node), 0);
    EXPECT_EQ(s->diag.fcode, 1);
    EXPECT_EQ(s->diag.row_count, 3);
    EXPECT_EQ(s->cursor_open, 1);
    EXPECT_EQ(s->cursor->total_rows, 3);
    ASSERT_NE(s->cursor->bdta_rs.batch, nullptr);
    EXPECT_EQ(s->cursor->bdta_rs.batch->n_rows, 3u);
    // The reference from lookup() is given back once the cursor checks are done.
    zpi_dec_cr_ref(cache, node, 0);
}

TEST_F(CacheAnswer, SectionsThatKeepNothing)
{
    struct Case {
        const char* what;
        Bytes section;
        int32_t valid;
        bool kept;
    };
    // Removing one byte leaves 25 of the 26 that two tables need. answer() writes the length of
    // the shortened section, so the message length is right and only the table count disagrees.
    Bytes cut = cache_section(2);
    cut.pop_back();
    const Case cases[] = {
        {"100 tables", cache_section(100), 70000, true},
        {"101 tables", cache_section(101), 70000, false},
        {"no tables", cache_section(0), 70000, true},
        {"a stamp cut short", cut, -70101, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Drops the node of the previous case, then the cache is switched on and fetched again
        // because the old pointer no longer applies.
        zpi_free_cached_rs(nullptr, 1);
        ASSERT_EQ(zpi_mdl_set_enable_rs_cache(nullptr, 1, 20, 0, 1), 1);
        ASSERT_EQ(zpi_mdl_get_enable_rs_cache(con, &cache), 1);
        stmt_reset_for_close_cursor(s);
        answer(k.section);
        EXPECT_EQ(zpi_msg_validate(CMD_EXECUTE2, buf.get(), con), k.valid);
        // A damaged answer goes no further than validation, so there is no result to look up.
        if (k.valid != 70000)
            continue;
        ASSERT_EQ(zpi_resp_exec(s, buf.get()), 0);
        zpi_cr_node* node = lookup();
        // 100 tables are still kept and 101 are not, although both answers are valid and are
        // processed without error. A section naming no tables is kept as well.
        EXPECT_EQ(node != nullptr, k.kept);
        if (node != nullptr)
            zpi_dec_cr_ref(cache, node, 0);
    }
}

}  // namespace
