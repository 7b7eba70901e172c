/* Tests of the client's string copies, character counts and trims: the
   truncation codes and bytes of each copy, whole multibyte characters, cut
   characters at the end of a text, and the blank rules. */
#include "client/zpi_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_helpers.h"
#include "fmt_con_fixture.h"
#include "scalar/code_page.h"

namespace {

// Runs tables of inputs through the client's text functions and compares the result, the code and
// the bytes written. Destinations are filled with '#' and outputs preset to values such as -1 or
// -7, so a byte or value that was wrongly written or wrongly left alone shows up. The copy tests
// go from plain bytes to whole characters, and the counting tests then measure characters without
// copying. Lower-casing needs a connection because the code page is taken from it, and the last
// test compares login keys in both directions.
TEST(ZpiStrings, StrcpyN)
{
    struct Case {
        const char* src;
        int64_t src_len;
        int64_t dst_size;
        int64_t limit;
        int32_t nul;
        int64_t copied;
        int32_t code;
        const char* want; /* the destination's bytes */
    };
    // The room is dst_size, or limit if that is above 0 and smaller, less one byte when a NUL is
    // asked for. So size 10 with limit 3 copies two bytes and a NUL, or three bytes without one. A
    // limit of 0 means no limit. Size 0 writes nothing at all, and is a truncation only if the
    // source has text.
    const Case cases[] = {
        {"hello", ZPI_NTS, 10, 0, 1, 5, ZPI_EC_SUCCESS, "hello\0"},
        {"hello", ZPI_NTS, 5, 0, 1, 4, ZPI_EC_STR_TRUNC, "hell\0"},
        {"hello", ZPI_NTS, 6, 0, 1, 5, ZPI_EC_SUCCESS, "hello\0"},
        {"hello", ZPI_NTS, 5, 0, 0, 5, ZPI_EC_SUCCESS, "hello"},
        {"hello", ZPI_NTS, 4, 0, 0, 4, ZPI_EC_STR_TRUNC, "hell"},
        {"hello", ZPI_NTS, 10, 3, 1, 2, ZPI_EC_STR_TRUNC, "he\0"},
        {"hello", ZPI_NTS, 10, 3, 0, 3, ZPI_EC_STR_TRUNC, "hel"},
        /* a limit beyond the destination does not widen it */
        {"hello", ZPI_NTS, 3, 8, 0, 3, ZPI_EC_STR_TRUNC, "hel"},
        {"hello", 2, 10, 0, 1, 2, ZPI_EC_SUCCESS, "he\0"},
        {"hello", ZPI_NTS, 0, 0, 1, 0, ZPI_EC_STR_TRUNC, ""},
        {"", ZPI_NTS, 0, 0, 1, 0, ZPI_EC_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        char dst[16];
        std::memset(dst, '#', sizeof dst);
        int32_t code = 0;
        const int64_t n = zpi_strcpy_n(dst, c.dst_size, c.src, c.src_len, c.limit, c.nul, &code);
        EXPECT_EQ(n, c.copied) << c.src << " size " << c.dst_size << " limit " << c.limit;
        EXPECT_EQ(code, c.code) << c.src << " size " << c.dst_size << " limit " << c.limit;
        // The NUL adds one byte, except for a destination of size 0, which has no room for it.
        // There want_len is 0, and the check below expects even dst[0] to be untouched.
        const size_t want_len = static_cast<size_t>(c.copied) + (c.nul && c.dst_size > 0 ? 1 : 0);
        EXPECT_EQ(std::string(dst, want_len), std::string(c.want, want_len));
        EXPECT_EQ(dst[want_len], '#') << "nothing written past the copy";
    }
    int32_t code = 0;
    // A null source is copied as an empty text, whatever length comes with it, and this is no
    // truncation.
    EXPECT_EQ(zpi_strcpy_n(nullptr, 4, nullptr, 3, 0, 1, &code), 0);
    EXPECT_EQ(code, ZPI_EC_SUCCESS);
}

TEST(ZpiStrings, StrcpyNBytes)
{
    struct Case {
        int64_t src_len, dst_size;
        int32_t nul;
        int64_t copied;
        int32_t code;
    };
    // The source holds five bytes, the second of them a NUL, and the copy must go on past it. With
    // a terminator asked for, size 5 holds only four of them. An empty source still gets its NUL.
    const Case cases[] = {
        {5, 6, 1, 5, ZPI_EC_SUCCESS}, {5, 5, 1, 4, ZPI_EC_STR_TRUNC},
        {5, 5, 0, 5, ZPI_EC_SUCCESS}, {5, 3, 0, 3, ZPI_EC_STR_TRUNC},
        {5, 0, 1, 0, ZPI_EC_STR_TRUNC}, {0, 1, 1, 0, ZPI_EC_SUCCESS},
    };
    for (const Case& c : cases) {
        char dst[8];
        std::memset(dst, '#', sizeof dst);
        int32_t code = 0;
        EXPECT_EQ(zpi_strcpy_n_bytes(dst, c.dst_size, "a\0cde", c.src_len, c.nul, &code), c.copied);
        EXPECT_EQ(code, c.code) << c.src_len << " into " << c.dst_size;
        // Compared with memcmp, because a string comparison would stop at the NUL in the second
        // byte.
        EXPECT_EQ(std::memcmp(dst, "a\0cde", static_cast<size_t>(c.copied)), 0);
        if (c.nul && c.dst_size > 0) {
            EXPECT_EQ(dst[c.copied], '\0');
        }
    }
}

TEST(ZpiStrings, StrcpyNChars)
{
    struct Case {
        int32_t code_page;
        const char* src;
        int64_t src_len, dst_size, char_limit;
        int32_t nul;
        int64_t copied;
        int32_t code;
        int64_t chars;
    };
    const char* utf8 = "ab\xE4\xB8\xAD";  /* a, b, a three-byte character */
    // The x directly after \xD0 is not a hexadecimal digit, so it ends the escape and stands as a
    // character of its own.
    const char* gbk = "\xD6\xD0x\xCE\xC4"; /* two-byte, one-byte, two-byte */
    // With a NUL, size 5 leaves four bytes: "ab" takes two, the next character needs three more,
    // so two bytes are copied and the code is a truncation. In the first GBK case, three bytes of
    // room hold one two-byte character and the x. A character limit that is reached gives success,
    // unlike the byte limit of zpi_strcpy_n. A character cut by the source's own end gets a
    // different code from one that does not fit.
    const Case cases[] = {
        {PG_UTF8, utf8, 5, 5, 0, 1, 2, ZPI_EC_STR_TRUNC, 2},
        {PG_UTF8, utf8, 5, 6, 0, 1, 5, ZPI_EC_SUCCESS, 3},
        {PG_UTF8, utf8, 5, 5, 0, 0, 5, ZPI_EC_SUCCESS, 3},
        {PG_UTF8, utf8, 5, 16, 2, 1, 2, ZPI_EC_SUCCESS, 2},
        /* the three-byte character is cut by the source's length */
        {PG_UTF8, utf8, 4, 16, 0, 1, 2, ZPI_EC_STR_NOT_INTEGRATED, 2},
        {PG_GBK, gbk, 5, 4, 0, 1, 3, ZPI_EC_STR_TRUNC, 2},
        {PG_GBK, gbk, 5, 16, 0, 1, 5, ZPI_EC_SUCCESS, 3},
        {PG_GBK, gbk, 1, 16, 0, 1, 0, ZPI_EC_STR_NOT_INTEGRATED, 0},
        /* a GB18030 lead byte alone at the end is cut, its partner unread */
        {PG_GB18030, "a\x81", 2, 16, 0, 1, 1, ZPI_EC_STR_NOT_INTEGRATED, 1},
    };
    for (const Case& c : cases) {
        char dst[16];
        std::memset(dst, '#', sizeof dst);
        int32_t code = 0;
        int64_t pos = -1;
        int64_t chars = -1;
        const int64_t n = zpi_strcpy_n_chars(dst, c.dst_size, c.src, c.src_len, c.char_limit,
                                             c.code_page, c.nul, &code, &pos, &chars);
        EXPECT_EQ(n, c.copied) << c.code_page << " size " << c.dst_size;
        EXPECT_EQ(code, c.code) << c.code_page << " size " << c.dst_size;
        // The position reached in the source equals the bytes copied, so a caller can go on from
        // there with the next piece.
        EXPECT_EQ(pos, c.copied);
        EXPECT_EQ(chars, c.chars);
        EXPECT_EQ(std::memcmp(dst, c.src, static_cast<size_t>(n)), 0);
        if (c.nul) {
            EXPECT_EQ(dst[n], '\0');
        }
    }
}

TEST(ZpiStrings, CountAndLocateCharacters)
{
    struct Case {
        int32_t code_page;
        const char* text;
        int64_t length;
        int32_t rc;
        int64_t chars, bytes;
    };
    // The first text has characters of 1, 2, 3 and 4 bytes, 10 in all. With length 9 the last one
    // is cut, so the count stops at 3 characters and 6 bytes, and the code reports the cut. In
    // GB18030 the first four bytes form one character, which makes two with the z.
    const Case cases[] = {
        {PG_UTF8, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 10, ZPI_EC_SUCCESS, 4, 10},
        {PG_UTF8, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 9, ZPI_EC_STR_NOT_INTEGRATED, 3, 6},
        {PG_GBK, "\xD6\xD0x", 3, ZPI_EC_SUCCESS, 2, 3},
        {PG_GB18030, "\x81\x30\x81\x30z", 5, ZPI_EC_SUCCESS, 2, 5},
        {PG_ISO_8859_1, "\xE9\xE9", 2, ZPI_EC_SUCCESS, 2, 2},
        {PG_UTF8, "", 0, ZPI_EC_SUCCESS, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t chars = -1;
        int64_t bytes = -1;
        EXPECT_EQ(zpi_cacl_chars(c.text, c.length, c.code_page, &chars, &bytes), c.rc);
        EXPECT_EQ(chars, c.chars) << c.code_page << " " << c.length;
        EXPECT_EQ(bytes, c.bytes) << c.code_page << " " << c.length;
    }
    int64_t chars = -1;
    // A null text with a length counts as cut, not as empty. The byte count may be left out by
    // passing null.
    EXPECT_EQ(zpi_cacl_chars(nullptr, 3, PG_UTF8, &chars, nullptr), ZPI_EC_STR_NOT_INTEGRATED);

    const char* text = "a\xC3\xA9\xE4\xB8\xAD";  /* positions 0, 1, 3; end 6 */
    struct Locate {
        int64_t length, n;
        int32_t rc;
        int64_t position;
        int32_t code;
    };
    // n counts characters from 1, and the position is a byte offset from 0. Asking for the
    // character just past the last gives the end of the text: n 4 gives 6. One further returns
    // 100. With length 5 the third character is cut, which returns -1 with an error code. In both
    // of these cases the position keeps its preset -7.
    const Locate locates[] = {
        {6, 1, 0, 0, ZPI_EC_SUCCESS},  {6, 2, 0, 1, ZPI_EC_SUCCESS},
        {6, 3, 0, 3, ZPI_EC_SUCCESS},  {6, 4, 0, 6, ZPI_EC_SUCCESS},
        {6, 5, 100, -7, ZPI_EC_SUCCESS}, {5, 4, -1, -7, ZPI_EC_ILLEGAL_CHAR},
    };
    for (const Locate& l : locates) {
        int64_t position = -7;
        int32_t code = 0;
        EXPECT_EQ(zpi_locate_pos(text, l.length, l.n, PG_UTF8, &position, &code), l.rc) << l.n;
        EXPECT_EQ(position, l.position) << l.n;
        EXPECT_EQ(code, l.code) << l.n;
    }
}

/* The counts measure each character as the code-page module does, for every
   lead byte of every code page. */
TEST(ZpiStrings, CharacterLengthsAgreeWithTheCodePageModule)
{
    for (int32_t cp = 1; cp <= 12; ++cp) {
        for (int lead = 0; lead < 256; ++lead) {
            // The second byte can decide the length: in GB18030 a digit such as 0x30 in second
            // place belongs to a four-byte character, while 0x80 belongs to a two-byte one.
            for (unsigned char next : {0x30, 0x80}) {
                const char text[4] = {static_cast<char>(lead), static_cast<char>(next),
                                      static_cast<char>(next), static_cast<char>(next)};
                // The count is given exactly as many bytes as the other module measures, so it
                // must find one whole character. A longer measure would report a cut, and a
                // shorter one would find more than one character.
                const int32_t want = encoding_mblen(cp, text, 0);
                int64_t chars = -1;
                int64_t bytes = -1;
                EXPECT_EQ(zpi_cacl_chars(text, want, cp, &chars, &bytes), ZPI_EC_SUCCESS)
                    << cp << " " << lead;
                EXPECT_EQ(chars, 1) << cp << " " << lead;
                EXPECT_EQ(bytes, want) << cp << " " << lead;
            }
        }
    }
}

TEST(ZpiStrings, BlanksAndTrims)
{
    char buf[8] = "ab";
    // Blanks go from offset 2 up to, but not including, offset 6. The byte at 6 is still the zero
    // from the initialiser.
    zpi_fill_space(buf, 2, 6);
    EXPECT_EQ(std::string(buf, 7), std::string("ab    \0", 7));
    // The end lies before the start here, so nothing may be written.
    zpi_fill_space(buf, 6, 3);
    EXPECT_EQ(std::string(buf, 7), std::string("ab    \0", 7));

    struct Ltrim {
        const char* in;
        int64_t length;
        const char* out;
        int64_t left;
    };
    // Leading white space and the \a are removed, and the rest moves to the front of the same
    // buffer. With length 3, "  ab" is read as two blanks and an a, so one character is left.
    // Trailing blanks stay.
    const Ltrim ltrims[] = {
        {" \t\n\r\ax y", ZPI_NTS, "x y", 3},
        {"  ab", 3, "a", 1},
        {"   ", ZPI_NTS, "", 0},
        {"ab ", ZPI_NTS, "ab ", 3},
    };
    for (const Ltrim& l : ltrims) {
        char t[16];
        std::strcpy(t, l.in);
        const int64_t left = zpi_ltrim(t, l.length);
        EXPECT_EQ(left, l.left) << l.in;
        EXPECT_EQ(std::string(t, static_cast<size_t>(left)), l.out) << l.in;
        if (l.length == ZPI_NTS) {
            EXPECT_EQ(t[left], '\0') << "a terminated text keeps its NUL";
        }
    }

    struct Trim {
        const char* in;
        int64_t dst_size;
        int32_t rc;
        const char* out;
    };
    // "ab c" needs five bytes with its NUL, so size 5 is just enough. Size 4 returns 0 and leaves
    // an empty text of length 0 rather than a shortened one. Blanks inside the text are kept.
    const Trim trims[] = {
        {"  ab c  ", 8, 1, "ab c"},
        {"  ab c  ", 5, 1, "ab c"},
        {"  ab c  ", 4, 0, ""},
        {"    ", 4, 1, ""},
        {"", 4, 1, ""},
        /* only spaces are trimmed here */
        {"\tab\t", 8, 1, "\tab\t"},
    };
    for (const Trim& t : trims) {
        char dst[16];
        std::memset(dst, '#', sizeof dst);
        int64_t len = -1;
        EXPECT_EQ(zpi_trim(t.in, ZPI_NTS, dst, t.dst_size, &len), t.rc) << t.in << " " << t.dst_size;
        EXPECT_STREQ(dst, t.out);
        EXPECT_EQ(len, static_cast<int64_t>(std::strlen(t.out)));
    }

    EXPECT_EQ(zpi_is_str_empty("   ", ZPI_NTS), 1);
    EXPECT_EQ(zpi_is_str_empty("  x", ZPI_NTS), 0);
    // Only the first two characters count here, and both are blanks. A length of 0 or -1 is empty
    // whatever the text holds, so -1 does not ask for the text to be measured. A tab is not a
    // blank.
    EXPECT_EQ(zpi_is_str_empty("  x", 2), 1);
    EXPECT_EQ(zpi_is_str_empty("x", 0), 1);
    EXPECT_EQ(zpi_is_str_empty("x", -1), 1);
    EXPECT_EQ(zpi_is_str_empty("\t", 1), 0);
}

TEST(ZpiStrings, LowerCaseStepsOverMultibyteCharacters)
{
    struct Case {
        int32_t code_page;
        std::string text;
        std::string want;
    };
    // In the first case 0x81 and 0x41 are stepped over as one character. Taken byte by byte, the
    // 0x41 would become 0x61 and turn it into another character. The literals are split because a
    // hexadecimal escape would otherwise take in the letters A and B that follow it. A lead byte
    // that ends the text is left as it is.
    const Case cases[] = {
        /* a GBK character whose second byte is 'A' stays as it is */
        {PG_GBK, "\x81\x41" "AB", "\x81\x41" "ab"},
        {PG_GBK, "\xB0\xA1Z\x81\x5A", "\xB0\xA1z\x81\x5A"},
        {PG_GB18030, "\x81\x41Q\x81\x30\x81\x30W", "\x81\x41q\x81\x30\x81\x30w"},
        {PG_BIG5, "\xA4\x41X", "\xA4\x41x"},
        {PG_UTF8, "\xC3\x84" "B-Select_09", "\xC3\x84" "b-select_09"},
        /* only A to Z: a Latin-1 capital stays */
        {PG_ISO_8859_1, "\xC4Z", "\xC4z"},
        /* a character cut by the end of the text */
        {PG_GBK, "AB\x81", "ab\x81"},
        {PG_UTF8, "", ""},
    };
    ziz_test::FmtCon con;
    for (const Case& c : cases) {
        // zpi_lower_case takes no code page and no length: it reads the first from the connection
        // and works up to the NUL.
        con->cnvt_info.client_code = c.code_page;
        std::string text = c.text;
        zpi_lower_case(con.get(), text.data());
        EXPECT_EQ(text, c.want) << c.code_page << " " << c.text;
    }
}

TEST(ZpiStrings, LoginKeysAreEqualByTheirSessionFields)
{
    // Starts zeroed, so fields not set here are equal in each copy. Each case below changes a
    // fresh copy, so only the fields named in that case can decide its result.
    zpi_key_info base{};
    std::strcpy(base.host, "db.example.org");
    std::strcpy(base.user, "SYSDBA");
    std::strcpy(base.pwd, "Secret#1");
    base.port = 5236;
    base.iso_level = 1;
    base.access_mode = 0;

    struct Case {
        const char* what;
        void (*change)(zpi_key_info& k);
        int32_t equal;
    };
    // Host and user ignore letter case, but the password does not. Port, isolation level and
    // access mode must match exactly.
    const Case cases[] = {
        {"itself", [](zpi_key_info&) {}, 1},
        {"host in another case", [](zpi_key_info& k) { std::strcpy(k.host, "DB.Example.ORG"); }, 1},
        {"user in another case", [](zpi_key_info& k) { std::strcpy(k.user, "sysdba"); }, 1},
        {"password in another case", [](zpi_key_info& k) { std::strcpy(k.pwd, "secret#1"); }, 0},
        {"longer password", [](zpi_key_info& k) { std::strcpy(k.pwd, "Secret#12"); }, 0},
        {"other host", [](zpi_key_info& k) { std::strcpy(k.host, "db2.example.org"); }, 0},
        {"other user", [](zpi_key_info& k) { std::strcpy(k.user, "SYSAUDITOR"); }, 0},
        {"other port", [](zpi_key_info& k) { k.port = 5237; }, 0},
        {"other isolation", [](zpi_key_info& k) { k.iso_level = 2; }, 0},
        {"read only", [](zpi_key_info& k) { k.access_mode = 1; }, 0},
        /* what the key holds behind the session fields does not count */
        {"other session values", [](zpi_key_info& k) { k.sess_id = 99; k.svr_mode = 2; }, 1},
    };
    for (const Case& c : cases) {
        zpi_key_info other = base;
        c.change(other);
        // Compared both ways round, since the answer must not depend on which key comes first.
        EXPECT_EQ(zpi_key_info_is_equ(&base, &other), c.equal) << c.what;
        EXPECT_EQ(zpi_key_info_is_equ(&other, &base), c.equal) << c.what;
    }

    struct HostCase {
        const char* a;
        const char* b;
        int32_t equal;
    };
    const HostCase hosts[] = {
        {"127.0.0.1", "localhost", 1}, {"localhost", "127.0.0.1", 1},
        {"127.0.0.1", "LocalHost", 1}, {"127.0.0.2", "localhost", 0},
        {"127.0.0.1", "localhost2", 0}, {"localhost", "LOCALHOST", 1},
    };
    for (const HostCase& h : hosts) {
        zpi_key_info a = base;
        zpi_key_info b = base;
        std::strcpy(a.host, h.a);
        std::strcpy(b.host, h.b);
        EXPECT_EQ(zpi_key_info_is_equ(&a, &b), h.equal) << h.a << " " << h.b;
    }

    /* full fields without a NUL are compared within the field */
    zpi_key_info a = base;
    zpi_key_info b = base;
    // The hosts differ only in case and have no NUL, so the comparison must stop at the field's
    // size instead of running on into the next field.
    std::memset(a.host, 'h', sizeof a.host);
    std::memset(b.host, 'H', sizeof b.host);
    std::memset(a.pwd, 'p', sizeof a.pwd);
    std::memset(b.pwd, 'p', sizeof b.pwd);
    EXPECT_EQ(zpi_key_info_is_equ(&a, &b), 1);
    // The last byte of a full password still counts.
    b.pwd[sizeof b.pwd - 1] = 'q';
    EXPECT_EQ(zpi_key_info_is_equ(&a, &b), 0);
}

}  // namespace
