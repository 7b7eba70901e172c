/* The conversion row buffer: its four growth steps and the refusal past
   them, growth that fails for memory, rows flushed into the message
   instead of growing, and a dropped row that leaves only complete rows. */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "protocol/msg_write.h"
#include "seam.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_rowbuf.h"
#include "stmt_fixture.h"

namespace {

using ziz_test::StmtFixture;

class StmtRowbufTest : public StmtFixture {
protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        msgbuf_init(msg.get(), MSGBUF_ORIGIN_SPARE);
        ASSERT_EQ(zpi_alloc_cnvt_rowbuf(s), ZPI_RC_OK);
        buf = s->rowbuf;
    }
    void TearDown() override
    {
        msgbuf_free_tail(msg.get());
        StmtFixture::TearDown();
    }
    /* The message's body: every byte written behind the 64-byte header. */
    std::vector<uint8_t> body()
    {
        std::vector<uint8_t> out;
        for (msgbuf_block* b = &msg->first; b != nullptr; b = b->next)
            out.insert(out.end(), b->data, b->data + b->used);
        return {out.begin() + 64, out.end()};
    }
    /* One value in row form, converted into the write position as the
       row writers do. */
    void put_value(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(zpi_cnvt_rowbuf_make_room(s, msg.get()), ZPI_RC_OK);
        uint32_t free_bytes = 0;
        uint8_t* at = zpi_get_cnvt_rowbuf(buf, &free_bytes);
        ASSERT_LE(bytes.size(), free_bytes);
        memcpy(at, bytes.data(), bytes.size());
        zpi_add_cnvt_rowbuf(buf, static_cast<uint32_t>(bytes.size()));
    }
    std::unique_ptr<msgbuf> msg = std::make_unique<msgbuf>();
    zpi_cnvt_rowbuf* buf = nullptr;
};

TEST_F(StmtRowbufTest, GrowsInFourStepsThenRefuses)
{
    EXPECT_EQ(buf->capacity, 49152u);
    memset(buf->data, 0xA5, 100);
    zpi_add_cnvt_rowbuf(buf, 100);
    const uint32_t steps[] = {98304u, 4227072u, 67141632u};
    for (uint32_t want : steps) {
        ASSERT_EQ(zpi_inc_cnvt_rowbuf(buf), ZPI_RC_OK);
        EXPECT_EQ(buf->capacity, want);
        EXPECT_EQ(buf->used, 100u);
        EXPECT_EQ(buf->data[99], 0xA5) << "the used bytes move along";
    }
    EXPECT_EQ(zpi_inc_cnvt_rowbuf(buf), -70060);
    EXPECT_EQ(buf->capacity, 67141632u);
}

TEST_F(StmtRowbufTest, FailedGrowthKeepsTheBuffer)
{
    uint8_t* before = buf->data;
    buf->data[0] = 0x42;
    zpi_add_cnvt_rowbuf(buf, 1);
    ziz_test::ScopedSeam seam;
    seam.fail<&ziz_sys_table::malloc>(ENOMEM);
    EXPECT_EQ(zpi_inc_cnvt_rowbuf(buf), ZPI_E_OUT_OF_MEMORY);
    seam.restore();
    EXPECT_EQ(buf->data, before);
    EXPECT_EQ(buf->capacity, 49152u);
    EXPECT_EQ(buf->data[0], 0x42);
}

TEST_F(StmtRowbufTest, SmallRowsAreFlushedAndNeverGrowTheBuffer)
{
    /* Rows of one INT value: u16 length 4 and the bytes. */
    std::vector<uint8_t> expected;
    for (uint32_t row = 0; row < 10000; row++) {
        zpi_set_cnvt_rowbuf_row_off(buf);
        const std::vector<uint8_t> v = {0x04, 0x00, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8), 0, 0};
        put_value(v);
        expected.insert(expected.end(), v.begin(), v.end());
        ASSERT_EQ(buf->capacity, 49152u) << row;
    }
    zpi_set_cnvt_rowbuf_row_off(buf);
    ASSERT_EQ(zpi_flush_rowbuf(s, msg.get()), ZPI_RC_OK);
    EXPECT_EQ(buf->used, 0u);
    EXPECT_EQ(body(), expected);
}

TEST_F(StmtRowbufTest, DroppedRowLeavesOnlyTheGoodRows)
{
    zpi_set_cnvt_rowbuf_row_off(buf);
    put_value({0x02, 0x00, 0x41, 0x42});
    zpi_set_cnvt_rowbuf_row_off(buf);
    put_value({0x03, 0x00, 0x58, 0x58, 0x58});
    zpi_reset_cnvt_buf_used_bytes(buf);
    put_value({0xFE, 0xFF});
    zpi_set_cnvt_rowbuf_row_off(buf);
    ASSERT_EQ(zpi_flush_rowbuf(s, msg.get()), ZPI_RC_OK);
    EXPECT_EQ(body(), (std::vector<uint8_t>{0x02, 0x00, 0x41, 0x42, 0xFE, 0xFF}));
    /* Nothing complete: nothing written. */
    ASSERT_EQ(zpi_flush_rowbuf(s, msg.get()), ZPI_RC_OK);
    EXPECT_EQ(body().size(), 6u);
}

TEST_F(StmtRowbufTest, OneLargeRowGrowsOnlyAsFarAsItNeeds)
{
    /* 60,000 bytes in values of 1,000: the complete rows before it leave
       first, then the row itself grows the buffer once. */
    zpi_set_cnvt_rowbuf_row_off(buf);
    put_value(std::vector<uint8_t>(40000, 0x11));
    zpi_set_cnvt_rowbuf_row_off(buf);
    for (int k = 0; k < 60; k++)
        put_value(std::vector<uint8_t>(1000, 0x22));
    EXPECT_EQ(buf->capacity, 98304u);
    EXPECT_EQ(buf->row_start, 0u);
    EXPECT_EQ(buf->used, 60000u);
    EXPECT_EQ(body().size(), 40000u);
}

}  // namespace
