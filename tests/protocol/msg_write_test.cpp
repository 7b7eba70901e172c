/* Writing requests into the message buffer: where values land across the
   inline area and the chained blocks, the bytes they take, reuse of the
   chain after a reset, and a block that cannot be allocated. */
#include "protocol/msg_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "client/msgbuf.h"
#include "proto_fixture.h"
#include "protocol/msg_read.h"
#include "seam.h"

namespace {

using proto_test::sent_bytes;

// Owns one message buffer for a test. The destructor body frees the chained blocks while the
// msgbuf that links them still exists; the unique_ptr releases the msgbuf itself afterwards.
struct Buf {
    std::unique_ptr<msgbuf> buf = std::make_unique<msgbuf>();
    Buf() { msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE); }
    ~Buf() { msgbuf_free_tail(buf.get()); }
    msgbuf* operator->() { return buf.get(); }
    msgbuf* get() { return buf.get(); }
};

// Counts the inline block as well, so the result is at least 1, and also counts blocks kept from
// an earlier request that hold no bytes now.
size_t chain_length(msgbuf* buf)
{
    size_t n = 0;
    for (msgbuf_block* b = &buf->first; b != nullptr; b = b->next)
        ++n;
    return n;
}

/* Fills the current block up to `free_left` free bytes with 0xEE. */
void fill_leaving(msgbuf* buf, uint32_t free_left)
{
    // free_left must not exceed the space still free, as the subtraction is unsigned and would
    // wrap to a huge size. A value of 0 makes the raw write append a new block, so that call needs
    // memory.
    std::vector<uint8_t> pad(buf->cur->capacity - buf->cur->used - free_left, 0xEE);
    ASSERT_EQ(msgbuf_write(buf, pad.data(), (uint32_t)pad.size()), 0);
}

TEST(MsgWrite, FixedWidthValuesAreLittleEndian)
{
    Buf buf;
    EXPECT_EQ(msgbuf_write_1byte(buf.get(), 0xA1), 0);
    EXPECT_EQ(msgbuf_write_2bytes(buf.get(), 0xB2C3), 0);
    EXPECT_EQ(msgbuf_write_4bytes(buf.get(), 0xD4E5F607u), 0);
    EXPECT_EQ(msgbuf_write_8bytes(buf.get(), 0x0123456789ABCDEFull), 0);
    // The last argument picks the width: 1 writes all eight bytes, 0 writes just the low four,
    // which is why the second value ends at 0x55.
    EXPECT_EQ(msgbuf_write_lob_len(buf.get(), 0x1122334455667788ull, 1), 0);
    EXPECT_EQ(msgbuf_write_lob_len(buf.get(), 0x1122334455667788ull, 0), 0);
    const uint8_t body[] = {
        0xA1,
        0xC3, 0xB2,
        0x07, 0xF6, 0xE5, 0xD4,
        0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
        0x88, 0x77, 0x66, 0x55,
    };
    // The header setters write to fixed offsets in the inline area and leave the write position
    // alone, so they can follow the body. The length has to come after it, since it is taken from
    // what was written.
    msgbuf_set_ncmd(buf.get(), 0x1234);
    msgbuf_set_nlen(buf.get());
    std::vector<uint8_t> want(64, 0);
    want[4] = 0x34;
    want[5] = 0x12;
    // The body has 1 + 2 + 4 + 8 + 8 + 4 = 27 bytes, so the low byte of the length field is enough
    // here.
    want[6] = sizeof body;
    want.insert(want.end(), body, body + sizeof body);
    EXPECT_EQ(sent_bytes(buf.get()), want);
    EXPECT_EQ(buf->total_len, 64u + sizeof body);
}

TEST(MsgWrite, FixedWidthValueMovesWholeToTheNextBlock)
{
    struct Case {
        uint32_t width;
        uint32_t free_left;
        bool moves;
    };
    // A value moves when fewer bytes are free than it is wide. An exact fit stays and leaves the
    // block full without a new one behind it. Width 1 has no moving row, as one free byte is
    // already enough.
    const Case cases[] = {
        {4, 3, true}, {4, 4, false}, {8, 7, true}, {8, 8, false},
        {2, 1, true}, {2, 2, false}, {1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", free " << c.free_left);
        Buf buf;
        fill_leaving(buf.get(), c.free_left);
        uint32_t before = buf->total_len;
        switch (c.width) {
        case 1: ASSERT_EQ(msgbuf_write_1byte(buf.get(), 0x5A), 0); break;
        case 2: ASSERT_EQ(msgbuf_write_2bytes(buf.get(), 0x5A5A), 0); break;
        case 4: ASSERT_EQ(msgbuf_write_4bytes(buf.get(), 0x5A5A5A5A), 0); break;
        default: ASSERT_EQ(msgbuf_write_8bytes(buf.get(), 0x5A5A5A5A5A5A5A5Aull), 0); break;
        }
        EXPECT_EQ(buf->total_len, before + c.width);
        // The used count of the inline block includes the 64 header bytes, so it is compared with
        // the full area size. The value must not have put part of itself into the gap.
        if (c.moves) {
            /* The tail of the inline area stays unused and is not sent. */
            EXPECT_EQ(buf->first.used, MSGBUF_SEND_AREA - c.free_left);
            ASSERT_NE(buf->first.next, nullptr);
            EXPECT_EQ(buf->cur, buf->first.next);
            EXPECT_EQ(buf->cur->used, c.width);
            EXPECT_EQ(buf->cur->data[0], 0x5A);
            EXPECT_EQ(buf->send_capacity, (uint32_t)MSGBUF_SEND_AREA + MSGBUF_BLOCK_DATA);
        } else {
            EXPECT_EQ(buf->first.used, MSGBUF_SEND_AREA - c.free_left + c.width);
            EXPECT_EQ(buf->first.next, nullptr);
        }
        std::vector<uint8_t> sent = sent_bytes(buf.get());
        // Each block contributes just its used bytes, so the unused gap drops out and the total
        // still matches.
        ASSERT_EQ(sent.size(), buf->total_len);
        for (size_t i = sent.size() - c.width; i < sent.size(); ++i)
            EXPECT_EQ(sent[i], 0x5A) << i;
        // The byte right before the value is padding, which shows that nothing from the gap
        // slipped in between.
        EXPECT_EQ(sent[sent.size() - c.width - 1], 0xEE);
    }
}

TEST(MsgWrite, RawBytesFillEveryBlockToTheLastByte)
{
    Buf buf;
    /* Exactly the free space of the inline area: a new, empty block is
       current afterwards, and the next value goes there. */
    fill_leaving(buf.get(), 0);
    // This differs from the fixed-width writers, which leave a full block current. Tests that must
    // avoid an allocation have to mind the difference.
    ASSERT_NE(buf->first.next, nullptr);
    EXPECT_EQ(buf->cur, buf->first.next);
    EXPECT_EQ(buf->cur->used, 0u);
    EXPECT_EQ(buf->first.used, (uint32_t)MSGBUF_SEND_AREA);
    ASSERT_EQ(msgbuf_write_4bytes(buf.get(), 0x04030201), 0);
    EXPECT_EQ(buf->cur->used, 4u);
    EXPECT_EQ(memcmp(buf->cur->data, "\x01\x02\x03\x04", 4), 0);

    /* Nothing happens for no bytes. */
    uint32_t total = buf->total_len;
    msgbuf_block* cur = buf->cur;
    // A null pointer is allowed together with length 0, and neither the total nor the current
    // block changes.
    EXPECT_EQ(msgbuf_write(buf.get(), nullptr, 0), 0);
    EXPECT_EQ(buf->total_len, total);
    EXPECT_EQ(buf->cur, cur);
}

TEST(MsgWrite, LargeRequestsArriveWholeInOrder)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // 32,704 bytes fill the inline area behind the header exactly, and 32,705 is the first size
    // that spills one byte into a chained block.
    for (uint32_t size : {1u, 63u, 32704u, 32705u, 65536u, 100000u, 1u << 20}) {
        SCOPED_TRACE(size);
        Buf buf;
        std::vector<uint8_t> body(size);
        for (auto& b : body)
            b = (uint8_t)rng();
        /* In uneven pieces, so that pieces straddle block ends. */
        uint32_t at = 0;
        // Pieces grow as 1, 4, 13, 40, 121 and so on, and the last is cut to what remains.
        for (uint32_t piece = 1; at < size; piece = piece * 3 + 1) {
            uint32_t n = std::min(piece, size - at);
            ASSERT_EQ(msgbuf_write(buf.get(), body.data() + at, n), 0);
            at += n;
        }
        msgbuf_set_nlen(buf.get());
        std::vector<uint8_t> sent = sent_bytes(buf.get());
        ASSERT_EQ(sent.size(), 64u + size);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), sent.begin() + 64));
        EXPECT_EQ(buf->total_len, 64u + size);
        const uint8_t len_field[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16),
                                      (uint8_t)(size >> 24)};
        EXPECT_EQ(memcmp(buf->send_area + 6, len_field, 4), 0);
        for (msgbuf_block* b = &buf->first; b != nullptr; b = b->next)
            EXPECT_LE(b->used, b->capacity);
        // The inline block is not counted here because its share is the MSGBUF_SEND_AREA term. At
        // 32,704 bytes the empty block appended after the exact fill counts as well.
        uint32_t blocks = (uint32_t)chain_length(buf.get()) - 1;
        EXPECT_EQ(buf->send_capacity, MSGBUF_SEND_AREA + blocks * MSGBUF_BLOCK_DATA);
    }
}

TEST(MsgWrite, ResetKeepsTheChainForTheNextLargeRequest)
{
    Buf buf;
    std::vector<uint8_t> big(200000, 0x33);
    ASSERT_EQ(msgbuf_write(buf.get(), big.data(), (uint32_t)big.size()), 0);
    size_t chain = chain_length(buf.get());
    uint32_t capacity = buf->send_capacity;
    // The first three blocks take 163,776 bytes and the fourth holds the remaining 36,224.
    ASSERT_EQ(chain, 4u); /* 32,704 + 2 x 65,536 + the rest */

    msgbuf_reset(buf.get());
    EXPECT_EQ(buf->total_len, 64u);
    EXPECT_EQ(buf->svr_index, -1);
    EXPECT_EQ(buf->cur, &buf->first);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(buf->send_area[i], 0) << i;
    EXPECT_EQ(chain_length(buf.get()), chain);
    EXPECT_EQ(buf->send_capacity, capacity);

    ziz_test::ScopedSeam seam;
    seam.count<&ziz_sys_table::malloc>();
    // A new fill value makes bytes left over from the first request visible, as the kept blocks
    // still held 0x33.
    std::fill(big.begin(), big.end(), 0x44);
    ASSERT_EQ(msgbuf_write(buf.get(), big.data(), (uint32_t)big.size()), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::malloc>(), 0);
    EXPECT_EQ(chain_length(buf.get()), chain);
    // The helper walks the whole chain, so this size also proves that the used count of each kept
    // block was started afresh.
    std::vector<uint8_t> sent = sent_bytes(buf.get());
    ASSERT_EQ(sent.size(), 64u + big.size());
    EXPECT_TRUE(std::all_of(sent.begin() + 64, sent.end(), [](uint8_t b) { return b == 0x44; }));

    /* One block more than the chain holds allocates exactly one. */
    big.resize(big.size() + MSGBUF_BLOCK_DATA);
    // The body is now 265,536 bytes, while the four blocks hold 32,704 + 3 x 65,536 = 229,312. The
    // remaining 36,224 go into a fifth block. The counter was still 0 after the previous write, so
    // 1 is the cost of this one.
    msgbuf_reset(buf.get());
    ASSERT_EQ(msgbuf_write(buf.get(), big.data(), (uint32_t)big.size()), 0);
    EXPECT_EQ(seam.calls<&ziz_sys_table::malloc>(), 1);
}

TEST(MsgWrite, FailedBlockFailsTheWriterUntilReset)
{
    Buf buf;
    ziz_test::ScopedSeam seam;
    seam.fail<&ziz_sys_table::malloc>(ENOMEM);
    // Padding up to two free bytes stays in the inline area and needs no allocation, so the
    // failing malloc is first met by the write below.
    fill_leaving(buf.get(), 2);
    EXPECT_EQ(msgbuf_write_4bytes(buf.get(), 1), -70017);
    EXPECT_EQ(msgbuf_status(buf.get()), -70017);
    /* Later writes refuse too rather than continue out of order. */
    EXPECT_EQ(msgbuf_write_1byte(buf.get(), 1), -70017);
    EXPECT_EQ(msgbuf_write(buf.get(), "ab", 2), -70017);
    EXPECT_EQ(buf->first.used, MSGBUF_SEND_AREA - 2);
    EXPECT_EQ(buf->send_capacity, (uint32_t)MSGBUF_SEND_AREA);

    /* Each writer meets a block with one byte too few free. */
    struct Writer {
        const char* name;
        uint32_t width;
        // The lambdas in the table capture nothing, which lets them convert to this plain function
        // pointer.
        int32_t (*write)(msgbuf*);
    };
    const Writer writers[] = {
        {"raw", 3, [](msgbuf* b) {
             static const uint8_t three[3] = {1, 2, 3};
             return msgbuf_write(b, three, 3);
         }},
        {"1", 1, [](msgbuf* b) { return msgbuf_write_1byte(b, 1); }},
        {"2", 2, [](msgbuf* b) { return msgbuf_write_2bytes(b, 1); }},
        {"4", 4, [](msgbuf* b) { return msgbuf_write_4bytes(b, 1); }},
        {"8", 8, [](msgbuf* b) { return msgbuf_write_8bytes(b, 1); }},
        {"lob 8", 8, [](msgbuf* b) { return msgbuf_write_lob_len(b, 1, 1); }},
        {"lob 4", 4, [](msgbuf* b) { return msgbuf_write_lob_len(b, 1, 0); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // The reset clears the stored error but malloc still fails, so each writer has to run into
        // the missing block by itself.
        msgbuf_reset(buf.get());
        EXPECT_EQ(msgbuf_status(buf.get()), 0);
        if (w.width == 1) {
            /* Raw bytes never leave a block full, a fixed value may. */
            fill_leaving(buf.get(), 1);
            ASSERT_EQ(msgbuf_write_1byte(buf.get(), 9), 0);
        } else {
            // For width 8 this leaves 7 bytes, the largest gap the value cannot use.
            fill_leaving(buf.get(), w.width - 1);
        }
        EXPECT_EQ(w.write(buf.get()), -70017);
        EXPECT_EQ(msgbuf_status(buf.get()), -70017);
    }

    /* Once memory is back, the reset buffer grows again. */
    seam.restore();
    // Giving malloc back is not enough on its own, since the writer keeps its error until the
    // reset.
    msgbuf_reset(buf.get());
    fill_leaving(buf.get(), 2);
    EXPECT_EQ(msgbuf_write_4bytes(buf.get(), 1), 0);
    EXPECT_EQ(msgbuf_status(buf.get()), 0);
}

TEST(MsgWrite, HeaderFields)
{
    Buf buf;
    // The int merely supplies an address that stands for a statement. The test compares the
    // pointer and does not look behind it, so no real statement is needed.
    int stmt_tag = 0;
    auto* stmt = reinterpret_cast<zpi_stmt*>(&stmt_tag);
    msgbuf_set_stmt(buf.get(), stmt);
    msgbuf_set_ncmd(buf.get(), 463);
    ASSERT_EQ(msgbuf_write(buf.get(), "abcde", 5), 0);
    msgbuf_set_nlen(buf.get());
    EXPECT_EQ(buf->stmt, stmt);
    // 463 is 0x01CF, stored low byte first at offset 4, and the body length 5 follows at offset 6.
    // The first four bytes stay 0 although a statement was set.
    const uint8_t want[10] = {0, 0, 0, 0, 0xCF, 0x01, 0x05, 0, 0, 0};
    EXPECT_EQ(memcmp(buf->send_area, want, sizeof want), 0);
    EXPECT_EQ(msgbuf_req_hdr(buf.get()), buf->send_area);
}

/* Values written and read back, with their length forms by hand. */
TEST(MsgWrite, LengthPrefixedValues)
{
    struct Case {
        uint32_t n;
        std::vector<uint8_t> prefix;
    };
    // Up to 65,533 the length takes two bytes. Above that, 0xFFFF announces a four-byte length,
    // since 0xFFFE is the mark for NULL. For 70,000, which is 0x00011170, the prefix is FF FF 70
    // 11 01 00.
    const Case cases[] = {
        {0, {0x00, 0x00}},
        {5, {0x05, 0x00}},
        {65533, {0xFD, 0xFF}},
        /* 65,534 would read as NULL in the short form. */
        {65534, {0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Buf buf;
        std::vector<uint8_t> value(c.n);
        for (uint32_t i = 0; i < c.n; ++i)
            value[i] = (uint8_t)(i % 251);
        ASSERT_EQ(msgbuf_write_fld_value(buf.get(), value.data(), c.n), 0);
        // A NULL directly behind the value shows that the reader stops at the right byte and can
        // tell NULL from the empty value of the first row.
        ASSERT_EQ(msgbuf_write_fld_null(buf.get()), 0);
        std::vector<uint8_t> sent = sent_bytes(buf.get());
        std::vector<uint8_t> want(64, 0);
        want.insert(want.end(), c.prefix.begin(), c.prefix.end());
        want.insert(want.end(), value.begin(), value.end());
        want.push_back(0xFE);
        want.push_back(0xFF);
        EXPECT_EQ(sent, want);

        msg_rd rd;
        // Reading starts at 64, behind the header. The reader returns 1 for a value, 0 for NULL
        // and -1 when the bytes run out.
        msg_rd_init(&rd, sent.data(), (uint32_t)sent.size(), 64);
        const uint8_t* p = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(msg_rd_fld_value(&rd, &p, &n), 1);
        ASSERT_EQ(n, c.n);
        EXPECT_TRUE(std::equal(value.begin(), value.end(), p));
        EXPECT_EQ(msg_rd_fld_value(&rd, &p, &n), 0);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(msg_rd_left(&rd), 0u);
        /* Cut by one byte, the value runs past the message. */
        msg_rd_init(&rd, sent.data(), (uint32_t)sent.size() - 3, 64);
        EXPECT_EQ(msg_rd_fld_value(&rd, &p, &n), -1);
        EXPECT_EQ(rd.bad, 1);
    }
}

}  // namespace
