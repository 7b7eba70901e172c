/* ROWID text and binary forms at the interface: the parts checks, the
   12-byte form, the 18-character text (expected texts written from
   Python's base64 of the parts), the zero and undefined ROWIDs and the
   buffer rules with their diagnostics. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stmt_fixture.h"

namespace {

using ziz_test::StmtFixture;

// Checks the conversions between the three parts of a ROWID, its 12-byte binary form and its
// 18-character text. The tests build a binary, turn it into text and read the text back, then try
// arguments on both sides of the limits. A refused argument answers -1 and leaves its code as the
// first diagnostic of the connection, which code() reads right after the call; a null connection
// handle answers -2.
class RowidText : public StmtFixture {
protected:
    int32_t code() { return first_code(con->diag); }
    static std::string hex(const char* b, size_t n)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (size_t i = 0; i < n; i++) {
            // Where char is signed, a byte such as 0xff would be negative and v >> 4 would index
            // before the digits.
            const auto v = static_cast<unsigned char>(b[i]);
            out += digits[v >> 4];
            out += digits[v & 15];
        }
        return out;
    }
};

// The binary holds the parts big-endian in 2, 4 and 6 bytes, the text in 4, 6 and 8 characters.
// For second = -2 the 32 bits fffffffe are widened with zeros to 36, giving D////+. The last case
// shows that -1 is stored as zeros.
TEST_F(RowidText, PartsBecomeBinaryAndTextAndBack)
{
    /* base64(b"\0" + first) + base64(second as 6 bytes)[-6:] + base64(row as 6 bytes) */
    const struct {
        int32_t first;
        int64_t second;
        uint64_t row;
        const char* bin_hex;
        const char* text;
    } cases[] = {
        {1, 2, 3, "000100000002000000000003", "AAABAAAAACAAAAAAAD"},
        {65535, 65534, (uint64_t{1} << 48) - 1, "ffff0000fffeffffffffffff", "AP//AAAP/+////////"},
        {0x1234, -2, 0x0102030405, "1234fffffffe000102030405", "ABI0D////+AAECAwQF"},
        {-1, -1, 1, "000000000000000000000001", "AAAAAAAAAAAAAAAAAB"},
    };
    for (const auto& c : cases) {
        char bin[12];
        uzint4 n = 0;
        ASSERT_EQ(zpi_build_rowid(con, c.first, c.second, c.row, bin, sizeof bin, &n), 0);
        EXPECT_EQ(n, 12u);
        EXPECT_EQ(hex(bin, 12), c.bin_hex);
        char text[19];
        // With no zero byte left in the buffer, the string comparison holds only if the call
        // writes the terminator itself.
        std::memset(text, 'z', sizeof text);
        ASSERT_EQ(zpi_rowid_to_char(con, bin, 12, text, sizeof text, &n), 0);
        EXPECT_EQ(n, 18u);
        EXPECT_STREQ(text, c.text);
        char back[12] = {};
        ASSERT_EQ(zpi_char_to_rowid(con, text, 18, back, sizeof back, &n), 0);
        EXPECT_EQ(n, 12u);
        EXPECT_EQ(hex(back, 12), c.bin_hex);
        EXPECT_EQ(code(), 0);
    }
}

// The limits tried are 65535 for the first part, 65534 for the second and 1 to 2^48 - 1 for the
// row. The second has no such lower limit: -5000000000 does not fit 32 bits and is still accepted.
TEST_F(RowidText, BuildRefusesPartsOutOfRange)
{
    char bin[12];
    uzint4 n = 7;
    const struct {
        int32_t first;
        int64_t second;
        uint64_t row;
        uzint4 len;
        bool ok;
    } cases[] = {
        {1, 2, 0, 12, false},
        {1, 2, uint64_t{1} << 48, 12, false},
        {1, 65535, 1, 12, false},
        {1, 65534, 1, 12, true},
        {1, -5000000000, 1, 12, true},
        {65536, 1, 1, 12, false},
        {-2, 1, 1, 12, false},
        {1, 1, 1, 11, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zpi_build_rowid(con, c.first, c.second, c.row, bin, c.len, &n),
                  c.ok ? 0 : -1);
        // An accepted case that follows refused ones expects 0, so a call must drop the record of
        // the call before it.
        EXPECT_EQ(code(), c.ok ? 0 : -70084);
    }
    EXPECT_EQ(zpi_build_rowid(con, 1, 1, 1, nullptr, 12, &n), -1);
    EXPECT_EQ(code(), -70084);
    EXPECT_EQ(zpi_build_rowid(con, 1, 1, 1, bin, 12, nullptr), -1);
    EXPECT_EQ(code(), -70084);
    EXPECT_EQ(zpi_build_rowid(nullptr, 1, 1, 1, bin, 12, &n), -2);
    EXPECT_EQ(zpi_build_rowid(s, 1, 1, 1, bin, 12, &n), -2);
}

TEST_F(RowidText, ZeroAndUndefinedHaveTheEmptyText)
{
    char zero[12] = {};
    char undef[12];
    std::memset(undef, 0xFF, sizeof undef);
    for (char* bin : {zero, undef}) {
        char text[19] = "xxxxxxxxxxxxxxxxxx";
        uzint4 n = 9;
        ASSERT_EQ(zpi_rowid_to_char(con, bin, 12, text, sizeof text, &n), 0);
        EXPECT_EQ(n, 0u);
        EXPECT_STREQ(text, "");
        n = 9;
        ASSERT_EQ(zpi_rowid_to_char(con, bin, 12, nullptr, 0, &n), 0);
        EXPECT_EQ(n, 0u);
        // The buffer must have room for 18 characters and the terminator even though this text is
        // empty.
        EXPECT_EQ(zpi_rowid_to_char(con, bin, 12, text, 18, &n), -1);
        EXPECT_EQ(code(), -70047);
    }
}

TEST_F(RowidText, TextBuffersAndLengths)
{
    char bin[12];
    uzint4 n = 0;
    ASSERT_EQ(zpi_build_rowid(con, 1, 2, 3, bin, sizeof bin, &n), 0);
    char text[32];
    EXPECT_EQ(zpi_rowid_to_char(con, bin, 12, text, 18, &n), -1);
    EXPECT_EQ(code(), -70047);
    EXPECT_EQ(zpi_rowid_to_char(con, bin, 11, text, 19, &n), -1);
    EXPECT_EQ(code(), -70084);
    EXPECT_EQ(zpi_rowid_to_char(con, nullptr, 12, text, 19, &n), -1);
    EXPECT_EQ(code(), -70084);
    n = 0;
    // A null buffer of length 0 asks for the length alone; the 18 leaves out the terminator.
    EXPECT_EQ(zpi_rowid_to_char(con, bin, 12, nullptr, 0, &n), 0);
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(zpi_rowid_to_char(con, bin, 12, nullptr, 0, nullptr), -1);
    EXPECT_EQ(code(), -70032);
    /* A null length pointer is not written, the text still is. */
    EXPECT_EQ(zpi_rowid_to_char(con, bin, 12, text, 19, nullptr), 0);
    EXPECT_STREQ(text, "AAABAAAAACAAAAAAAD");

    char out[12];
    char good[] = "AAABAAAAACAAAAAAAD";
    EXPECT_EQ(zpi_char_to_rowid(con, good, 17, out, 12, &n), -1);
    EXPECT_EQ(code(), -70084);
    EXPECT_EQ(zpi_char_to_rowid(con, good, 18, out, 11, &n), -1);
    EXPECT_EQ(code(), -70084);
    EXPECT_EQ(zpi_char_to_rowid(con, good, 18, nullptr, 0, &n), 0);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(zpi_char_to_rowid(con, good, 18, nullptr, 0, nullptr), -1);
    EXPECT_EQ(code(), -70032);
    // The second text uses valid characters, but BAAB decodes to 04 00 01, and the byte above the
    // 16-bit first part must be zero. The third has the - of the URL alphabet, which is refused.
    const char* bad[] = {"AAABAAAAACAAAAAA*D", "BAABAAAAACAAAAAAAD", "AAABAAAA-CAAAAAAAD"};
    for (const char* b : bad) {
        char copy[19];
        std::memcpy(copy, b, 19);
        EXPECT_EQ(zpi_char_to_rowid(con, copy, 18, out, 12, &n), -1) << b;
        EXPECT_EQ(code(), -70011) << b;
    }
    EXPECT_EQ(zpi_char_to_rowid(nullptr, good, 18, out, 12, &n), -2);
}

} // namespace
