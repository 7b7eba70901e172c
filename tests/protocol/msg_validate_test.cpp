/* Answer validation: the length rule for every command, the error block's
   limits one rule at a time, descriptions and packed batch blocks, and the
   switch that turns checking off. */
#include "protocol/msg_validate.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/msg_cmd.h"
#include "protocol/msg_hdr.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::Con;
using proto_test::RecvBuf;

// Both verdicts are compared as exact values, so a check that failed with some other negative code
// would fail the test too.
constexpr int32_t kOk = 70000;
constexpr int32_t kBad = -70101;

/* Every code of the table and some it lacks. */
std::vector<uint16_t> all_codes()
{
    // A seed that the table does know is added again by the scan below. The duplicate merely runs
    // that code twice.
    std::vector<uint16_t> codes = {0, 10, 16, 94, 199, 201, 999, 65535};
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // not end.
    for (uint32_t c = 0; c < 65536; ++c)
        if (msg_cmd_find((uint16_t)c) != nullptr)
            codes.push_back((uint16_t)c);
    return codes;
}

TEST(MsgValidate, ReceivedLengthMustBeBodyPlus64ForEveryCommand)
{
    Con con;
    /* A failed answer with a sound error block: only the length is wrong. */
    std::vector<uint8_t> bytes = Answer().kind(MSG_ANS_REFUSED).rcode(-1).err_block("", "", "", "no")
                                     .finish().b;
    for (uint16_t code : all_codes()) {
        SCOPED_TRACE(code);
        // The header keeps claiming the 18 body bytes of the error block (four lengths of 4 plus
        // "no"), so 82 bytes are due and 81, 83 or 80 arrive. load() pads the longer case with a
        // zero.
        for (long delta : {-1L, 1L, -2L}) {
            RecvBuf buf;
            buf.load(bytes, (long)bytes.size() + delta);
            EXPECT_EQ(zpi_msg_validate(code, buf.get(), con.get()), kBad) << delta;
        }
        /* A header claiming a negative body. */
        Answer neg;
        // As a signed number this is -64, so body plus 64 comes to 0 while 64 bytes were received.
        neg.at32(6, 0xFFFFFFC0);
        RecvBuf buf;
        buf.load(neg.b);
        EXPECT_EQ(zpi_msg_validate(code, buf.get(), con.get()), kBad);
    }
    /* Less than a header. */
    RecvBuf buf;
    // With all bytes zero the header claims an empty body, which still needs 64 received bytes. 63
    // is the nearest value below.
    buf.load(std::vector<uint8_t>(63, 0));
    EXPECT_EQ(zpi_msg_validate(CMD_LOGOUT, buf.get(), con.get()), kBad);
}

TEST(MsgValidate, CheckingSwitchedOffAcceptsAnything)
{
    Con con;
    // Con switches checking on, so the test has to clear the switch itself.
    con->conf.msg_validate = 0;
    // The answer breaks two rules at once: the first error text claims 5,000 bytes with none
    // behind it, and the load below adds three bytes the header does not count.
    std::vector<uint8_t> bytes = Answer().rcode(-1).u32(5000).finish().b;
    for (uint16_t code : {CMD_LOGOUT, CMD_COMMIT, CMD_STARTUP, CMD_LOGIN}) {
        RecvBuf buf;
        buf.load(bytes, (long)bytes.size() + 3);
        EXPECT_EQ(zpi_msg_validate(code, buf.get(), con.get()), kOk) << code;
    }
}

TEST(MsgValidate, CommandsWithoutCheckTakeAnyBody)
{
    Con con;
    // The return code is negative and the first text length is impossible, so a command that did
    // check the error block would refuse it. The received length is right, because that rule holds
    // for these commands too.
    std::vector<uint8_t> garbage = Answer().rcode(-1).u32(0xFFFFFFFF).finish().b;
    const uint16_t codes[] = {CMD_LOGOUT,    CMD_STMT_FREE,          CMD_ALIVE,
                              CMD_FLDR_COL_FUN_INFO, CMD_FLDR_NSET,
                              CMD_FLDR_NSET_HUGE_SUB, 999};
    for (uint16_t code : codes) {
        RecvBuf buf;
        buf.load(garbage);
        EXPECT_EQ(zpi_msg_validate(code, buf.get(), con.get()), kOk) << code;
    }
}

/* One row per rule of the error block; each refused row breaks one rule. */
TEST(MsgValidate, ErrorBlockRules)
{
    const std::string t128(128, 'a');
    const std::string t129(129, 'a');
    struct Case {
        const char* rule;
        Answer answer;
        int32_t verdict;
    };
    // Each call starts from a fresh header, so the fields a row appends do not leak into the next.
    // The body length is left at 0 until finish() runs in the loop.
    auto failed = [] { return Answer().rcode(-6001); };
    const Case cases[] = {
        {"four empty texts", failed().err_block("", "", "", ""), kOk},
        {"first three at 128", failed().err_block(t128, t128, t128, "m"), kOk},
        {"first text 129", failed().err_block(t129, "", "", "m"), kBad},
        {"second text 129", failed().err_block("", t129, "", "m"), kBad},
        {"third text 129", failed().err_block("", "", t129, "m"), kBad},
        {"fourth text 2,048", failed().err_block("", "", "", std::string(2048, 'f')), kOk},
        {"fourth text 2,049", failed().err_block("", "", "", std::string(2049, 'f')), kBad},
        {"fourth may be long where the others may not",
         failed().err_block("", "", "", std::string(129, 'f')), kOk},
        {"no body", failed(), kBad},
        {"first length cut", failed().u16(0), kBad},
        {"first text past the end", failed().u32(4).raw("abc"), kBad},
        {"second length missing", failed().text32("a"), kBad},
        {"third length cut", failed().text32("").text32("").u8(0), kBad},
        {"fourth length missing", failed().text32("").text32("").text32(""), kBad},
        {"fourth text past the end", failed().text32("").text32("").text32("").u32(3).raw("ab"),
         kBad},
        {"bytes behind the block", failed().err_block("", "", "", "").u32(77), kOk},
        {"success needs no block", Answer().rcode(0), kOk},
        {"warning needs no block", Answer().rcode(119).u8(1), kOk},
    };
    for (uint16_t code : {CMD_COMMIT, CMD_ROLLBACK, CMD_CLOSE_STMT, CMD_SET_SESS_ISO,
                          CMD_STMT_ALLOCATE, CMD_CHG_PASSWD}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.rule << ", command " << code);
            Con con;
            RecvBuf buf;
            // finish() changes the answer and the table is const, so a copy is completed. Its
            // length field then matches the body, which leaves the rule named in the row as the
            // one that decides.
            Answer a = c.answer;
            buf.load(a.finish().b);
            EXPECT_EQ(zpi_msg_validate(code, buf.get(), con.get()), c.verdict);
            // The simple check called directly must agree with the dispatch by command code, for
            // accepted and refused rows alike.
            EXPECT_EQ(zpi_validate_nsimple(buf.get()), c.verdict);
        }
    }
}

TEST(MsgValidate, ErrorBlockEndOffset)
{
    struct Case {
        Answer a;
        // Offset just behind the block, counted from the start of the message, or -1 for a broken
        // rule. Four empty texts end at 64 + 4 x 4 = 80.
        int32_t end;
    };
    const Case cases[] = {
        {Answer().err_block("", "", "", ""), 80},
        {Answer().err_block("a", "bc", "", std::string(2048, 'd')), 80 + 3 + 2048},
        {Answer().err_block("", "", "", "").fill(20), 80},
        {Answer().err_block(std::string(129, 'a'), "", "", ""), -1},
    };
    for (const Case& c : cases) {
        Answer a = c.a;
        a.finish();
        EXPECT_EQ(zpi_validate_err_msg(a.b.data(), (uint32_t)a.b.size()), c.end);
    }
    /* The header's body length bounds the block even with more received. */
    Answer a;
    a.err_block("", "", "", "abcd").finish();
    std::vector<uint8_t> more = a.b;
    more.resize(more.size() + 10);
    // The block needs 16 + 4 = 20 body bytes and the header now claims 19. The whole text is still
    // present among the 94 bytes passed in, so a check against the received size alone would
    // accept it.
    a.at32(6, 19);
    // Just the header is copied over, which carries the lowered length into the longer message and
    // leaves its body as it was.
    std::copy(a.b.begin(), a.b.begin() + 64, more.begin());
    EXPECT_EQ(zpi_validate_err_msg(more.data(), (uint32_t)more.size()), -1);
}

/* A description: 32-byte head with flags at 16 and name lengths at 24-31. */
std::vector<uint8_t> desc(uint16_t flags, std::vector<uint16_t> names)
{
    std::vector<uint8_t> d(32, 0);
    d[0] = 2; /* a type code the walk does not look at */
    d[16] = (uint8_t)flags;
    d[17] = (uint8_t)(flags >> 8);
    // The loop reads four lengths, so names must have at least four entries. The texts follow the
    // head in the same order, filled with n, o, p and q.
    for (size_t i = 0; i < 4; ++i) {
        d[24 + 2 * i] = (uint8_t)names[i];
        d[25 + 2 * i] = (uint8_t)(names[i] >> 8);
        d.insert(d.end(), names[i], (uint8_t)('n' + i));
    }
    return d;
}

// The left operand is taken by value, so pieces can be chained behind a description without
// changing the shared constants.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MsgValidate, DescriptionRules)
{
    // A two-byte length of 3 and its text, 5 bytes in all. The walk expects it when base_flag is
    // set.
    const std::vector<uint8_t> base_name = {3, 0, 'c', 'o', 'l'};
    // Six bytes, present when flag 0x2 is set.
    const std::vector<uint8_t> lob_ids = {1, 0, 0, 0, 2, 0};
    // Four bytes, a two-byte name length of 2 and the name, 8 bytes in all. Flag 0x200 announces
    // them.
    const std::vector<uint8_t> enc = {7, 0, 0, 0, 2, 0, 'k', 'y'};
    struct Case {
        const char* rule;
        std::vector<uint8_t> d;
        int32_t base_flag;
        int32_t verdict;
        uint32_t size;
    };
    // The optional parts follow the names in a fixed order: base name, LOB ids, encryption. With
    // everything present that is 32 + 4 names of one byte + 5 + 6 + 8 = 55. The last row sets
    // 0x11D, which contains neither 0x2 nor 0x200, and stays at 32.
    const Case cases[] = {
        {"head only", desc(0, {0, 0, 0, 0}), 0, kOk, 32},
        {"head cut", std::vector<uint8_t>(31, 0), 0, kBad, 0},
        {"names", desc(0, {1, 2, 3, 4}), 0, kOk, 42},
        {"names at 128", desc(0, {128, 128, 128, 128}), 0, kOk, 32 + 512},
        {"a name of 129", desc(0, {0, 0, 129, 0}), 0, kBad, 0},
        {"names cut", [&] {
             auto d = desc(0, {1, 2, 3, 4});
             d.pop_back();
             return d;
         }(), 0, kBad, 0},
        {"base name", desc(0, {1, 0, 0, 0}) + base_name, 1, kOk, 33 + 5},
        {"base name missing", desc(0, {1, 0, 0, 0}), 1, kBad, 0},
        {"base name cut", desc(0, {1, 0, 0, 0}) + std::vector<uint8_t>{3, 0, 'c'}, 1, kBad, 0},
        {"base name ignored without the flag", desc(0, {1, 0, 0, 0}) + base_name, 0, kOk, 33},
        {"LOB ids", desc(2, {0, 0, 0, 0}) + lob_ids, 0, kOk, 38},
        {"LOB ids cut", desc(2, {0, 0, 0, 0}) + std::vector<uint8_t>(5, 0), 0, kBad, 0},
        {"encryption", desc(0x200, {0, 0, 0, 0}) + enc, 0, kOk, 40},
        {"encryption name cut", desc(0x200, {0, 0, 0, 0}) + std::vector<uint8_t>{7, 0, 0, 0, 2, 0, 'k'},
         0, kBad, 0},
        {"everything", desc(0x202, {1, 1, 1, 1}) + base_name + lob_ids + enc, 1, kOk,
         36 + 5 + 6 + 8},
        {"other flags add nothing", desc(0x11D, {0, 0, 0, 0}), 0, kOk, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        /* Bytes of the next description behind it must not count. */
        std::vector<uint8_t> bytes = c.d;
        // A preset that matches no expected size, so a success that forgot to store the size is
        // noticed.
        uint32_t size = 0xDEAD;
        EXPECT_EQ(zpi_validate_desc_id_common(bytes.data(), (uint32_t)bytes.size(), c.base_flag,
                                              &size),
                  c.verdict);
        if (c.verdict == kOk) {
            EXPECT_EQ(size, c.size);
        }
        // The second run covers accepted rows alone: behind a cut description these bytes would
        // supply what is missing and could change the verdict.
        bytes.resize(bytes.size() + 40, 0x7F);
        if (c.verdict == kOk) {
            EXPECT_EQ(zpi_validate_desc_id_common(bytes.data(), (uint32_t)bytes.size(), c.base_flag,
                                                  &size),
                      kOk);
            EXPECT_EQ(size, c.size);
        }
    }
}

/* Packed blocks: length u32 at block byte 6. */
std::vector<uint8_t> blocks(std::vector<uint32_t> lens)
{
    std::vector<uint8_t> out;
    for (uint32_t len : lens) {
        std::vector<uint8_t> b(len, 0);
        // The bound keeps the length bytes inside a short block. A block needs 10 bytes to hold
        // its whole length field, as the 10-byte block in the table just does.
        for (int i = 0; i < 4 && 6 + i < (int)len; ++i)
            b[6 + i] = (uint8_t)(len >> (8 * i));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(MsgValidate, PackedBlocksAddUpExactly)
{
    struct Case {
        const char* rule;
        std::vector<uint8_t> bytes;
        // Given apart from the vector, so that the claimed total can differ from the sum of the
        // blocks. With 150 claimed for 40 + 10 + 99, one byte is left over, and with 149 claimed
        // the last block of 100 meets a rest of 99.
        uint32_t blocks_len;
        int32_t verdict;
    };
    const Case cases[] = {
        {"one block", blocks({40}), 40, kOk},
        {"three blocks", blocks({40, 10, 100}), 150, kOk},
        {"one byte short of the blocks length", blocks({40, 10, 99}), 150, kBad},
        {"a block longer than the rest", blocks({40, 10, 100}), 149, kBad},
        {"a first block longer than all", blocks({41}), 40, kBad},
        {"a block of no bytes", [] {
             // The 20 zero bytes behind the first block read as a block of length 0. A walk that
             // accepted it would make no progress.
             auto b = blocks({40});
             b.resize(60, 0);
             return b;
         }(), 60, kBad},
        {"a block too short to hold its length", blocks({40}) + std::vector<uint8_t>(9, 0), 49,
         kBad},
        {"no blocks", {}, 0, kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The blocks start at 164, behind the header and 100 other body bytes, so they end exactly
        // at the end of the message. The position rule holds in each row and the sum of the
        // lengths decides.
        uint32_t body = 100 + c.blocks_len;
        EXPECT_EQ(zpi_validate_resp_rs_bdta_data(nullptr, c.bytes.data(), c.blocks_len, 164, body),
                  c.verdict);
    }
    /* The blocks must lie within the message. */
    std::vector<uint8_t> b = blocks({40});
    // The blocks end at 64 + 40 = 104, the last byte of the message. One byte further on they no
    // longer fit.
    EXPECT_EQ(zpi_validate_resp_rs_bdta_data(nullptr, b.data(), 40, 64, 40), kOk);
    EXPECT_EQ(zpi_validate_resp_rs_bdta_data(nullptr, b.data(), 40, 65, 40), kBad);
    // In 32 bits this start plus 40 wraps to 24, which would look as if it lay within the 104
    // bytes. The check must not be fooled by the overflow.
    EXPECT_EQ(zpi_validate_resp_rs_bdta_data(nullptr, b.data(), 40, 0xFFFFFFF0u, 40), kBad);
}

}  // namespace
