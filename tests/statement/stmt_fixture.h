/* What the statement tests build on: a connection made by hand (no
   server), a statement allocated on it and released at the end, an
   explicit descriptor, and readers of a descriptor's records and of the
   first diagnostic code of a handle. */
#ifndef ZIZ_TESTS_STATEMENT_STMT_FIXTURE_H
#define ZIZ_TESTS_STATEMENT_STMT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../client/con_fixture.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "hex_fixture.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"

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

/* A FETCH answer made by hand: header, code, total at 20, rows at 28. */
/* The bytes of a hex text (digit pairs; spaces and '#' comments between
   them are skipped); a malformed text fails the test. */
inline std::vector<uint8_t> hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(parse_hex_fixture(text, out, error)) << error;
    return out;
}

inline std::unique_ptr<msgbuf> answer(int32_t code, int64_t total, uint32_t rows, const std::vector<uint8_t>& body)
{
    auto buf = std::make_unique<msgbuf>();
    msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    buf->recv_len = static_cast<uint32_t>(64 + body.size());
    std::vector<uint8_t> msg(64, 0);
    msg_put_u16(msg.data() + 4, CMD_FETCH);
    msg_put_u32(msg.data() + 6, static_cast<uint32_t>(body.size()));
    msg_put_u32(msg.data() + 10, static_cast<uint32_t>(code));
    msg_put_u64(msg.data() + 20, static_cast<uint64_t>(total));
    msg_put_u32(msg.data() + 28, rows);
    msg.insert(msg.end(), body.begin(), body.end());
    memcpy(buf->recv, msg.data(), msg.size());
    return buf;
}

}  // namespace ziz_test

#endif
