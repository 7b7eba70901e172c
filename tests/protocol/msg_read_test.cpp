/* The bounded cursor of the answer readers, and the cut of a text at a
   character boundary. */
#include "protocol/msg_read.h"

#include <gtest/gtest.h>

#include <string>

#include "base/code_page_ids.h"
#include "protocol/msg_text.h"

namespace {

// The four widths add up to 1 + 2 + 4 + 8 = 15 bytes, the whole of msg, so the cursor reaches the
// end exactly and is still not bad.
TEST(MsgRead, ValuesAreLittleEndianAndStopAtTheEnd)
{
    const uint8_t msg[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                           0x0C, 0x0D, 0x0E, 0x0F};
    msg_rd rd;
    msg_rd_init(&rd, msg, sizeof msg, 0);
    EXPECT_EQ(msg_rd_u8(&rd), 0x01);
    EXPECT_EQ(msg_rd_u16(&rd), 0x0302);
    EXPECT_EQ(msg_rd_u32(&rd), 0x07060504u);
    EXPECT_EQ(msg_rd_left(&rd), 8u);
    EXPECT_EQ(msg_rd_u64(&rd), 0x0F0E0D0C0B0A0908ull);
    EXPECT_EQ(rd.bad, 0);
    EXPECT_EQ(msg_rd_left(&rd), 0u);
    // A read past the end gives 0 and sets bad, so a 0 counts as a value only while bad is clear.
    EXPECT_EQ(msg_rd_u8(&rd), 0);
    EXPECT_EQ(rd.bad, 1);

    /* Once bad, the cursor stays bad, even for reads that would fit. */
    msg_rd_init(&rd, msg, sizeof msg, 12);
    // Offset 12 leaves 3 bytes for a read of 4: nothing is consumed and off stays at 12.
    EXPECT_EQ(msg_rd_u32(&rd), 0u);
    EXPECT_EQ(rd.bad, 1);
    EXPECT_EQ(rd.off, 12u);
    EXPECT_EQ(msg_rd_u8(&rd), 0);
    EXPECT_EQ(msg_rd_bytes(&rd, 0), nullptr);

    /* A start beyond the bytes is bad from the first. */
    msg_rd_init(&rd, msg, 4, 5);
    EXPECT_EQ(rd.bad, 1);
    // An unsigned 4 - 5 would wrap to a huge count, so the cursor has to report 0 here.
    EXPECT_EQ(msg_rd_left(&rd), 0u);
}

TEST(MsgRead, TextsWithTheirLimits)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width;
        uint32_t max;
        bool ok;
        std::string text;
    };
    // The empty text gives a non-null pointer with length 0, which sets it apart from a failure.
    // For the huge length, 4 + 0xFFFFFFFF wraps to 3 in 32 bits and would seem to fit the 5 bytes;
    // its max of UINT32_MAX leaves the refusal to the bounds check alone.
    const Case cases[] = {
        {"u32 length", {3, 0, 0, 0, 'a', 'b', 'c', 'z'}, 4, 128, true, "abc"},
        {"u16 length", {2, 0, 'a', 'b'}, 2, 128, true, "ab"},
        {"u8 length", {1, 'q'}, 1, 128, true, "q"},
        {"empty", {0, 0, 0, 0}, 4, 0, true, ""},
        {"at the limit", {4, 0, 'w', 'x', 'y', 'z'}, 2, 4, true, "wxyz"},
        {"over the limit", {5, 0, 'v', 'w', 'x', 'y', 'z'}, 2, 4, false, ""},
        {"past the end", {4, 0, 0, 0, 'a', 'b', 'c'}, 4, 128, false, ""},
        {"length cut", {4, 0, 0}, 4, 128, false, ""},
        {"a huge length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 4, UINT32_MAX, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        msg_rd rd;
        msg_rd_init(&rd, c.bytes.data(), (uint32_t)c.bytes.size(), 0);
        // Starts at 99 to show that a refused text sets the length to 0.
        uint32_t n = 99;
        const uint8_t* p = msg_rd_text(&rd, c.width, c.max, &n);
        EXPECT_EQ(rd.bad == 0, c.ok);
        EXPECT_EQ(p != nullptr, c.ok);
        EXPECT_EQ(n, c.text.size());
        if (c.ok) {
            EXPECT_EQ(std::string((const char*)p, n), c.text);
        }
    }
}

TEST(MsgRead, AnswerBoundIsTheSmallerOfReceivedAndHeader)
{
    std::vector<uint8_t> msg(100, 0);
    struct Case {
        uint32_t blen;
        uint32_t received;
        uint32_t bound;
    };
    // The header counts as 64 bytes plus the body length: 20 gives 84, below the 100 received.
    // 0xFFFFFFFF is taken as no body and gives 64, while 0x7FFFFFFF + 64 must not overflow into a
    // small bound.
    const Case cases[] = {
        {36, 100, 100}, {20, 100, 84}, {50, 100, 100}, {0xFFFFFFFF, 100, 64}, {0, 40, 40},
        {0x7FFFFFFF, 100, 100},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i)
            msg[6 + i] = (uint8_t)(c.blen >> (8 * i));
        EXPECT_EQ(msg_answer_bound(msg.data(), c.received), c.bound) << c.blen;
    }
}

TEST(MsgRead, TextCutKeepsWholeCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        uint32_t max;
        int32_t code;
        uint32_t kept;
    };
    // In the split GBK case, one byte and one pair make 3; the next pair would end at 5, beyond
    // the limit of 4. A four-byte GB18030 character under a limit of 3 leaves nothing at all.
    const Case cases[] = {
        {"ASCII", "abcdef", 4, PG_GBK, 4},
        {"GBK pair split", "a\xD6\xD0\xD6\xD0", 4, PG_GBK, 3},
        {"GBK pair whole", "a\xD6\xD0\xD6\xD0", 5, PG_GBK, 5},
        {"UTF-8 three bytes split", "\xE4\xB8\xAD\xE4\xB8\xAD", 5, PG_UTF8, 3},
        {"GB18030 four bytes split", "\x81\x30\x81\x30z", 3, PG_GB18030, 0},
        {"shorter than the limit", "ab", 128, PG_UTF8, 2},
        {"unknown code page by bytes", "\xD6\xD0\xD6", 1, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(msg_text_cut((const uint8_t*)c.text.data(), (uint32_t)c.text.size(), c.max,
                               c.code),
                  c.kept)
            << c.name;
    }
}

}  // namespace
