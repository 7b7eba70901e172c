/* Error blocks: where the reader ends, the user's text in the client's
   code page by each answer mode, the limits of the buffers, the return-code
   handling that readers share, and the server-side writers and reader. */
#include "protocol/msg_err.h"
#include "protocol/msg_text.h"

#include <gtest/gtest.h>

#include <string>

#include "client/zpi_type_maps.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::Area;
using proto_test::RecvBuf;

// Builds the conversion settings handed to the reader. The mode goes to cnvt_from_svr, the
// direction of answers, and the empty braces zero what is not set here, so cnvt_to_svr stays 0.
// Mind the order, client code page before server: all four parameters are int32_t, so swapped
// arguments still compile.
zpi_cnvt_info cnvt(int32_t mode, int32_t client, int32_t server, int32_t lang)
{
    zpi_cnvt_info c{};
    c.client_code = client;
    c.server_code = server;
    c.lang_id = lang;
    c.cnvt_from_svr = mode;
    return c;
}

// Copies without converting. The GBK client code still matters, because a copied text that is too
// long is cut between GBK characters, as the 4,094-byte case below expects.
const zpi_cnvt_info kPlain = cnvt(ZPI_CNVT_NONE, PG_GBK, PG_GBK, ZPI_LANG_EN);

// The return value is an offset from the start of the message: the 64-byte header, four 4-byte
// lengths and the bytes of all four texts. For "a", "bb", "ccc" and "dddd" that is 64 + 16 + 10 =
// 90. Only the fourth text is handed back.
TEST(MsgErr, ReaderEndsBehindTheFourthText)
{
    struct Case {
        std::string t1, t2, t3, t4;
        int32_t end;
    };
    const Case cases[] = {
        {"", "", "", "", 80},
        {"a", "bb", "ccc", "dddd", 90},
        {"", "", "", "Table not found", 95},
        {std::string(128, 'p'), "", "", "x", 64 + 16 + 128 + 1},
    };
    for (const Case& c : cases) {
        RecvBuf buf;
        buf.load(Answer().rcode(-2106).err_block(c.t1, c.t2, c.t3, c.t4).finish().b);
        char text[ZPI_ERR_MSG_BUF];
        // No zero byte is left in the buffer, so the string comparison below holds only if the
        // reader writes the terminator itself.
        memset(text, 'Z', sizeof text);
        EXPECT_EQ(zpi_resp_get_err_msg(buf.get(), &kPlain, text), c.end);
        EXPECT_EQ(std::string(text), c.t4);
    }
}

// The bad lengths in the table must give -1 and an empty text. The third length 0xFFFFFFF0 is
// aimed at 32-bit arithmetic: added to offset 76, where the third text would start, it wraps to
// 60, which looks like a place inside the message.
TEST(MsgErr, ReaderStaysWithinTheReceivedBytes)
{
    /* Lengths that reach past the message, whatever the checking switch. */
    const std::vector<uint8_t> cases[] = {
        Answer().u32(0).u32(0).u32(0).finish().b,                 /* no fourth length */
        Answer().u32(0).u32(0).u32(0).u32(5).raw("abcd").finish().b, /* text cut */
        Answer().u32(0xFFFFFFFF).finish().b,
        Answer().u32(0).u32(0).u32(0xFFFFFFF0).u32(0).finish().b,
        Answer().finish().b,
    };
    for (const auto& bytes : cases) {
        RecvBuf buf;
        buf.load(bytes);
        // Starts with an old text, so the empty string afterwards shows that the reader clears it
        // on failure and a caller cannot show a leftover message.
        char text[ZPI_ERR_MSG_BUF] = "stale";
        EXPECT_EQ(zpi_resp_get_err_msg(buf.get(), &kPlain, text), -1);
        EXPECT_STREQ(text, "");
    }
    /* A header that claims fewer bytes than arrived bounds the block too. */
    Answer a;
    a.err_block("", "", "", "abc").finish();
    // The block takes 19 bytes, four lengths and "abc", but the body length at byte 6 is lowered
    // to 15. That stops one byte before the end of the fourth length, so the reader must refuse
    // although the bytes did arrive.
    a.at32(6, 15);
    RecvBuf buf;
    buf.load(a.b);
    char text[ZPI_ERR_MSG_BUF];
    EXPECT_EQ(zpi_resp_get_err_msg(buf.get(), &kPlain, text), -1);
}

// Under ZPI_CNVT_LOCAL_TO_UTF8 the language takes part in choosing the source code page: three
// cases name a GBK server, yet their texts are decoded as GBK, GB18030 and BIG5 for English,
// simplified and traditional Chinese.
TEST(MsgErr, FourthTextConvertsByTheAnswerMode)
{
    struct Case {
        const char* name;
        zpi_cnvt_info c;
        std::string server_text;
        std::string client_text;
    };
    const Case cases[] = {
        /* "中" in UTF-8 to GBK. */
        {"utf-8 to client", cnvt(ZPI_CNVT_UTF8_TO_LOCAL, PG_GBK, PG_UTF8, ZPI_LANG_EN),
         "\xE4\xB8\xAD!", "\xD6\xD0!"},
        /* English: from the server's own code page. */
        {"server GBK, English", cnvt(ZPI_CNVT_LOCAL_TO_UTF8, PG_UTF8, PG_GBK, ZPI_LANG_EN),
         "\xD6\xD0", "\xE4\xB8\xAD"},
        /* Simplified Chinese: GB18030, whose four-byte U+0080 GBK lacks. */
        {"server GBK, simplified Chinese",
         cnvt(ZPI_CNVT_LOCAL_TO_UTF8, PG_UTF8, PG_GBK, ZPI_LANG_CN), "\x81\x30\x81\x30",
         "\xC2\x80"},
        /* Traditional Chinese: BIG5. */
        {"server GBK, traditional Chinese",
         cnvt(ZPI_CNVT_LOCAL_TO_UTF8, PG_UTF8, PG_GBK, ZPI_LANG_CNT), "\xA4\xA4",
         "\xE4\xB8\xAD"},
        {"GB18030 to GBK", cnvt(ZPI_CNVT_GB18030_TO_GBK, PG_GBK, PG_GB18030, ZPI_LANG_EN),
         "a\x83\x36\xC9\x34", "a\xFE\x50"},
        {"GBK to GB18030 answers are copied",
         cnvt(ZPI_CNVT_GBK_TO_GB18030, PG_GB18030, PG_GBK, ZPI_LANG_EN), "\xFE\x50",
         "\xFE\x50"},
        {"none", kPlain, "\xD6\xD0 ok", "\xD6\xD0 ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecvBuf buf;
        buf.load(Answer().rcode(-1).err_block("", "", "", c.server_text).finish().b);
        char text[ZPI_ERR_MSG_BUF];
        // The offset counts the server's bytes, not the converted ones: the first case sends 4
        // bytes, hands back 3 and returns 84.
        EXPECT_EQ(zpi_resp_get_err_msg(buf.get(), &c.c, text), (int32_t)(80 + c.server_text.size()));
        EXPECT_EQ(std::string(text), c.client_text);
    }
}

// Cutting shortens the caller's copy alone; the returned offset still spans the whole text, 80 +
// 5,000 = 5,080 for the ASCII case. The limit applies to the converted bytes: 1,500 GBK characters
// arrive as 3,000 bytes, which would fit, but grow to 4,500 in UTF-8.
TEST(MsgErr, LongTextIsCutToTheBufferOnACharacterBoundary)
{
    struct Case {
        const char* name;
        zpi_cnvt_info c;
        std::string server_text;
        size_t kept;
    };
    const Case cases[] = {
        /* 4,095 bytes kept of a longer text. */
        {"copied ASCII", kPlain, std::string(5000, 'e'), 4095},
        /* 2,047 two-byte characters fill 4,094 bytes; half of one more would
           be 4,095. */
        {"copied GBK", kPlain, [] {
             std::string s;
             for (int i = 0; i < 2100; ++i)
                 s += "\xD6\xD0";
             return s;
         }(), 4094},
        /* Three-byte UTF-8 from GBK: 1,365 characters are 4,095 bytes. */
        {"converted to UTF-8", cnvt(ZPI_CNVT_LOCAL_TO_UTF8, PG_UTF8, PG_GBK, ZPI_LANG_EN), [] {
             std::string s;
             for (int i = 0; i < 1500; ++i)
                 s += "\xD6\xD0";
             return s;
         }(), 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecvBuf buf;
        buf.load(Answer().rcode(-1).err_block("", "", "", c.server_text).finish().b);
        // One byte more than the reader may use. The 'G' in it must survive, which catches a
        // terminator written one place too far.
        char text[ZPI_ERR_MSG_BUF + 1];
        text[ZPI_ERR_MSG_BUF] = 'G';
        EXPECT_EQ(zpi_resp_get_err_msg(buf.get(), &c.c, text), (int32_t)(80 + c.server_text.size()));
        EXPECT_EQ(strlen(text), c.kept);
        EXPECT_EQ(text[ZPI_ERR_MSG_BUF], 'G');
    }
}

TEST(MsgErr, WarningCodes)
{
    // Walks the whole range, so the neighbours of the warning codes are tested as well: 118, 124
    // and 129 must give 0, and so must the negative codes.
    for (int32_t code = -200; code <= 300; ++code) {
        bool warn = code == 102 || code == 117 || code == 119 || (code >= 125 && code <= 128);
        EXPECT_EQ(zpi_is_valid_warn_code(code), warn ? 1 : 0) << code;
    }
}

// The result is the class of the code, not the code itself. A negative code gives -1 and a record,
// a warning code gives 1 and a record, and another non-negative code, such as 5 or 121, gives 0
// and leaves the area empty.
TEST(MsgErr, ReturnCodeBecomesRecordAndResult)
{
    struct Case {
        int32_t rcode;
        int32_t result;
        int32_t records;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 0, nullptr},
        {121, 0, 0, nullptr},
        {5, 0, 0, nullptr},
        {119, 1, 1, "List partition not include default,partition may be not located"},
        {102, 1, 1, "NULL in set function"},
        {128, 1, 1, "The server connection option error"},
        {-2106, -1, 1, "Invalid table name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rcode);
        Answer a;
        a.rcode(c.rcode);
        // Only the error case carries a block. The warnings therefore cannot take their texts from
        // the answer, and the first three texts of the block must not turn up in the record.
        if (c.rcode < 0)
            a.err_block("one", "two", "three", c.text);
        RecvBuf buf;
        buf.load(a.finish().b);
        Area area;
        EXPECT_EQ(zpi_resp_rcode(&area.d, buf.get(), &kPlain), c.result);
        ASSERT_EQ(area.d.count, c.records);
        // The cases without a record hold a null text, which must not reach the comparison.
        if (c.records == 1) {
            EXPECT_EQ(area.code(1), c.rcode);
            EXPECT_EQ(area.text(1), c.text);
        }
    }
}

/* Golden bytes of the server-side writers. */
TEST(MsgErr, ServerWritersLayOutTheFourTexts)
{
    uint8_t answer[200];
    // The fill value does not occur in the expected block, so it shows which bytes the writer left
    // alone.
    memset(answer, 0xCC, sizeof answer);
    ASSERT_EQ(msg_set_errmsg(answer, sizeof answer, "", "ab", "", "xyz"), 64 + 16 + 5);
    const uint8_t want[] = {0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 3, 0, 0, 0,
                            'x', 'y', 'z'};
    EXPECT_EQ(memcmp(answer + 64, want, sizeof want), 0);
    // Byte 85, right behind the block, keeps its fill: the texts are stored by length, with no
    // terminator.
    EXPECT_EQ(answer[64 + sizeof want], 0xCC);
    EXPECT_EQ(answer[0], 0xCC); /* the header is the caller's */

    /* Four empty texts: 16 bytes. */
    EXPECT_EQ(msg_set_errmsg(answer, sizeof answer, "", "", "", ""), 80);
    /* The block must fit the answer's capacity. */
    EXPECT_EQ(msg_set_errmsg(answer, 84, "", "", "", "abcd"), 84);
    // The capacity counts the header too. 64 + 16 + 4 = 84 bytes are needed, so 84 fits exactly
    // and 83 is refused.
    EXPECT_EQ(msg_set_errmsg(answer, 83, "", "", "", "abcd"), -1);
}

// Texts of 1 to 1,799 bytes get the prefix; an empty text and those from 1,800 bytes on go out
// unchanged. The prefix has 21 bytes here, so the longest prefixed case gives 80 + 21 + 1,799 =
// 1,900.
TEST(MsgErr, RaftPrefixGoesBeforeShortTexts)
{
    struct Case {
        size_t len;
        bool prefixed;
    };
    const Case cases[] = {{0, false}, {1, true}, {1799, true}, {1800, false}, {2048, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::string t4(c.len, 'm');
        std::vector<uint8_t> answer(4200);
        int32_t total = msg_set_errmsg_with_raft_info(answer.data(), (uint32_t)answer.size(), "",
                                                      "", "", t4.c_str(), -3, 32767);
        std::string prefix = c.prefixed ? "[raft:-3, inst:32767]" : "";
        ASSERT_EQ(total, (int32_t)(80 + prefix.size() + c.len));
        // Three empty texts leave just their lengths, which puts the fourth length at 64 + 12 =
        // 76, low byte first. It has to count the prefix as well, or a reader would lose the end
        // of the text.
        uint32_t len4 = answer[76] | answer[77] << 8 | answer[78] << 16 | answer[79] << 24;
        EXPECT_EQ(len4, prefix.size() + c.len);
        EXPECT_EQ(std::string((const char*)answer.data() + 80, len4), prefix + t4);
    }
}

// Unlike the client's reader, this one returns the number of bytes copied, not an offset. A longer
// text is cut without an error, 3,000 bytes to 2,048, and 0 means an empty text, while -1 marks a
// malformed block.
TEST(MsgErr, ServerReaderCopiesAtMost2048Bytes)
{
    struct Case {
        size_t len;
        int32_t copied;
    };
    const Case cases[] = {{0, 0}, {10, 10}, {2048, 2048}, {2049, 2048}, {3000, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::string t4;
        // A running alphabet, unlike one repeated letter, shows a copy that starts at the wrong
        // place.
        for (size_t i = 0; i < c.len; ++i)
            t4 += (char)('a' + i % 26);
        std::vector<uint8_t> bytes = Answer().rcode(-1).err_block("x", "", "", t4).finish().b;
        char out[NMSG_ERR_MSG_BUF + 1];
        out[NMSG_ERR_MSG_BUF] = 'G';
        EXPECT_EQ(nmsg_resp_get_err_msg(bytes.data(), (uint32_t)bytes.size(), out), c.copied);
        EXPECT_EQ(std::string(out), t4.substr(0, c.copied));
        EXPECT_EQ(out[NMSG_ERR_MSG_BUF], 'G');
    }
    std::vector<uint8_t> cut = Answer().err_block("", "", "", "abcdef").finish().b;
    char out[NMSG_ERR_MSG_BUF];
    // The length passed in is one byte short, so the six-byte text would end behind it.
    EXPECT_EQ(nmsg_resp_get_err_msg(cut.data(), (uint32_t)cut.size() - 1, out), -1);
    EXPECT_STREQ(out, "");
}

}  // namespace

/* An answer may carry an empty text with no bytes behind it, and a caller
   may have no room at all: neither may touch memory outside the buffers. */
TEST(MsgErr, AnswerTextConversionOfNothing)
{
    const int32_t modes[] = {ZPI_CNVT_NONE, ZPI_CNVT_UTF8_TO_LOCAL, ZPI_CNVT_LOCAL_TO_UTF8,
                             ZPI_CNVT_GB18030_TO_GBK};
    for (int32_t mode : modes) {
        const zpi_cnvt_info c = cnvt(mode, PG_GBK, PG_UTF8, ZPI_LANG_EN);
        char out[4] = {'x', 'x', 'x', 'x'};
        // The source is null with length 0. Just the terminator may be written, so out[1] keeps
        // its 'x'.
        EXPECT_EQ(msg_cnvt_answer_text(&c, nullptr, 0, out, sizeof out), 0u) << mode;
        EXPECT_EQ(out[0], '\0') << mode;
        EXPECT_EQ(out[1], 'x') << mode;
        const uint8_t text[] = {'a', 'b'};
        char none[1] = {'y'};
        // A capacity of 0 leaves no room even for the terminator. The array has one element to
        // give a valid pointer and a byte to watch.
        EXPECT_EQ(msg_cnvt_answer_text(&c, text, 2, none, 0), 0u) << mode;
        EXPECT_EQ(none[0], 'y') << mode;
    }
}
