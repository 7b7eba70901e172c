/* The message buffer's set-up, its reset between requests (the chain kept,
   the heap receive area given back) and the release of its heap parts. */
#include "client/msgbuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "client/mem_mgmt.h"
#include "seam.h"

namespace {

/* Chains one more 65,536-byte block the way the request writers grow a
   buffer: descriptor and data in one allocation from the memory manager. */
msgbuf_block* chain_block(msgbuf* buf, uint32_t used)
{
    auto* block = static_cast<msgbuf_block*>(
        di_malloc(&zpi_mem_mgmt, sizeof(msgbuf_block) + MSGBUF_BLOCK_DATA, __FILE__, __LINE__));
    block->data = reinterpret_cast<uint8_t*>(block + 1);
    block->capacity = MSGBUF_BLOCK_DATA;
    block->used = used;
    block->next = nullptr;
    msgbuf_block* tail = &buf->first;
    while (tail->next != nullptr)
        tail = tail->next;
    tail->next = block;
    buf->send_capacity += MSGBUF_BLOCK_DATA;
    buf->cur = block;
    buf->total_len += used;
    return block;
}

/* A buffer whose every byte is stale, as memory reused for a new one. */
std::unique_ptr<msgbuf> dirty_buffer()
{
    auto buf = std::make_unique<msgbuf>();
    memset(buf.get(), 0x5A, sizeof(msgbuf));
    return buf;
}

/* A buffer after a large request and a long answer: the inline area full,
   two blocks chained, a second message and a heap receive area. */
struct LargeBuffer {
    std::unique_ptr<msgbuf> buf = dirty_buffer();
    msgbuf_block* b1 = nullptr;
    msgbuf_block* b2 = nullptr;
    uint8_t second[3] = {1, 2, 3};

    explicit LargeBuffer(uint16_t origin)
    {
        msgbuf_init(buf.get(), origin);
        memset(buf->send_area, 0xA5, MSGBUF_SEND_AREA);
        buf->first.used = MSGBUF_SEND_AREA;
        buf->total_len = MSGBUF_SEND_AREA;
        b1 = chain_block(buf.get(), MSGBUF_BLOCK_DATA);
        b2 = chain_block(buf.get(), 1000);
        buf->svr_index = 1;
        buf->svr = reinterpret_cast<zpi_con_svr*>(buf.get());
        buf->stmt = reinterpret_cast<zpi_stmt*>(buf.get());
        buf->second = second;
        buf->second_len = 3;
        buf->recv = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, 100000, __FILE__, __LINE__));
        buf->recv_len = 100000;
    }
    ~LargeBuffer() { msgbuf_free_tail(buf.get()); }
};

TEST(Msgbuf, InitDescribesTheInlineAreasOnly)
{
    for (uint16_t origin : {MSGBUF_ORIGIN_CON, MSGBUF_ORIGIN_SPARE}) {
        auto buf = dirty_buffer();
        msgbuf_init(buf.get(), origin);
        EXPECT_EQ(buf->origin, origin);
        EXPECT_EQ(buf->svr_index, -1);
        EXPECT_EQ(buf->svr, nullptr);
        EXPECT_EQ(buf->stmt, nullptr);
        EXPECT_EQ(buf->total_len, 64u);
        EXPECT_EQ(buf->send_capacity, 32768u);
        EXPECT_EQ(buf->cur, &buf->first);
        EXPECT_EQ(buf->first.data, buf->send_area);
        EXPECT_EQ(buf->first.capacity, 32768u);
        EXPECT_EQ(buf->first.used, 64u);
        EXPECT_EQ(buf->first.next, nullptr);
        EXPECT_EQ(buf->recv, buf->recv_area);
        EXPECT_EQ(buf->second, nullptr);
        EXPECT_EQ(buf->second_len, 0u);
        const uint8_t zero[64] = {};
        EXPECT_EQ(memcmp(buf->send_area, zero, 64), 0);
        EXPECT_EQ(buf->send_area[64], 0x5A); // only the header is zeroed
        msgbuf_free_tail(buf.get());
    }
}

TEST(Msgbuf, ResetKeepsTheChainAndGivesBackTheHeapReceiveArea)
{
    LargeBuffer large(MSGBUF_ORIGIN_CON);
    msgbuf* buf = large.buf.get();
    ASSERT_EQ(buf->send_capacity, 32768u + 2 * 65536u);

    {
        ziz_test::ScopedSeam seam;
        seam.count<&ziz_sys_table::free>();
        seam.count<&ziz_sys_table::malloc>();
        msgbuf_reset(buf);
        EXPECT_EQ(seam.calls<&ziz_sys_table::free>(), 1); // the receive area only
        EXPECT_EQ(seam.calls<&ziz_sys_table::malloc>(), 0);
    }
    EXPECT_EQ(buf->total_len, 64u);
    EXPECT_EQ(buf->svr_index, -1);
    EXPECT_EQ(buf->svr, nullptr);
    EXPECT_EQ(buf->stmt, nullptr);
    EXPECT_EQ(buf->second, nullptr);
    EXPECT_EQ(buf->second_len, 0u);
    EXPECT_EQ(buf->recv, buf->recv_area);
    EXPECT_EQ(buf->cur, &buf->first);
    const uint8_t zero[64] = {};
    EXPECT_EQ(memcmp(buf->send_area, zero, 64), 0);
    EXPECT_EQ(buf->first.used, 64u);
    // The chain stays for the next large request, emptied.
    EXPECT_EQ(buf->first.next, large.b1);
    EXPECT_EQ(large.b1->next, large.b2);
    EXPECT_EQ(large.b1->used, 0u);
    EXPECT_EQ(large.b2->used, 0u);
    EXPECT_EQ(buf->send_capacity, 32768u + 2 * 65536u);

    // A second reset with the inline receive area frees nothing.
    {
        ziz_test::ScopedSeam seam;
        seam.count<&ziz_sys_table::free>();
        msgbuf_reset(buf);
        EXPECT_EQ(seam.calls<&ziz_sys_table::free>(), 0);
    }
}

TEST(Msgbuf, FreeTailReleasesTheBlocksAndTheReceiveArea)
{
    LargeBuffer large(MSGBUF_ORIGIN_SPARE);
    msgbuf* buf = large.buf.get();
    {
        ziz_test::ScopedSeam seam;
        seam.count<&ziz_sys_table::free>();
        msgbuf_free_tail(buf);
        EXPECT_EQ(seam.calls<&ziz_sys_table::free>(), 3);
    }
    EXPECT_EQ(buf->recv, buf->recv_area);
    EXPECT_EQ(buf->first.next, nullptr);
    EXPECT_EQ(buf->send_capacity, 32768u);
    EXPECT_EQ(buf->cur, &buf->first);
    // A reset afterwards walks no freed block (the sanitizer build would
    // stop here), and a second release frees nothing more.
    msgbuf_reset(buf);
    EXPECT_EQ(buf->total_len, 64u);
    ziz_test::ScopedSeam seam;
    seam.count<&ziz_sys_table::free>();
    msgbuf_free_tail(buf);
    EXPECT_EQ(seam.calls<&ziz_sys_table::free>(), 0);
}

} // namespace
