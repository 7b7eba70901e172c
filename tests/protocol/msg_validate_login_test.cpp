/* The STARTUP and LOGIN answer checks accept every well-formed shape: each
   optional part present or absent by the protocol version, the UKEY mode,
   the cipher and key-exchange bytes. Each shape cut short by one byte is
   refused. */
#include "protocol/msg_validate.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/msg_hdr.h"
#include "proto_fixture.h"

namespace {

using proto_test::Answer;
using proto_test::Con;
using proto_test::RecvBuf;

struct Shape {
    std::string name;
    uint16_t proto;
    uint8_t ukey;
    Answer answer;
};

/* The answer cut by one byte, header and body length kept true. */
std::vector<uint8_t> cut_one(Answer a)
{
    // The pop needs a body to cut, which the caller checks. Finishing comes after it, as an
    // outdated length could cause the refusal instead of the short part. The answer is a copy, so
    // the caller's stays whole.
    a.b.pop_back();
    return a.finish().b;
}

// A shape passed here must end on a byte that the check needs. If the check ignored the last
// bytes, the cut copy would still give 70000 and the test would fail.
void check_shapes(const std::vector<Shape>& shapes, uint16_t code)
{
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        Con con;
        con->sess_info.svr_version = s.proto;
        con->ukey_kind = s.ukey;
        Answer a = s.answer;
        RecvBuf buf;
        buf.load(a.finish().b);
        EXPECT_EQ(zpi_msg_validate(code, buf.get(), con.get()), 70000);
        // An answer of 64 bytes is the header alone, and cutting it would damage the header
        // instead of an optional part.
        if (a.b.size() > 64) {
            RecvBuf cut;
            cut.load(cut_one(a));
            EXPECT_EQ(zpi_msg_validate(code, cut.get(), con.get()), -70101);
        }
    }
}

// The three values sit at fixed header offsets, and the empty error block opens the body. Callers
// append the optional parts behind it, in the order the check reads them.
Answer startup(uint16_t proto, uint8_t kx, uint8_t cipher)
{
    Answer a;
    a.kind(MSG_ANS_STARTUP_OK).at8(40, kx).at8(41, cipher).at16(48, proto);
    return a.err_block("", "", "", "");
}

TEST(MsgValidateLogin, StartupShapes)
{
    const std::string key(64, 'k');
    // Key exchange 1 brings a length and the key, 0 brings neither. A cipher byte adds a number in
    // front: cipher 2 gives 7, 64, the key, then 0xFFFFFFFF. The closing u16 may be absent under
    // protocol 21, but half of it is refused.
    std::vector<Shape> shapes = {
        {"protocol 21, key exchange and session id with suite", 21, 0,
         startup(21, 1, 0).u32(64).raw(key).u32(5).u32(0).u16(1)},
        {"protocol 16 carries the version text", 16, 0,
         startup(16, 1, 0).text32("V8.1.3.1").u32(64).raw(key).u32(5).u32(0)},
        {"cipher and digest around the key", 21, 0,
         startup(21, 1, 2).u32(7).u32(64).raw(key).u32(0xFFFFFFFF).u32(1).u32(0).u16(0)},
        {"external exchange value", 21, 0, startup(21, 2, 1).u32(3).text32("abc").u32(1).u32(0)},
        {"UKEY mode 1 challenge", 21, 1, startup(21, 0, 0).raw(std::string(16, 'c')).u32(1).u32(0)},
        {"UKEY mode 2 challenge", 21, 2, startup(21, 0, 0).u16(3).raw("xyz").u32(1).u32(0)},
        {"body ends after the error block", 21, 0, startup(21, 0, 0)},
        {"refused with its block", 21, 0,
         Answer().kind(MSG_ANS_REFUSED).rcode(-70).err_block("", "", "", "no")},
        {"positive code needs the block only", 16, 0,
         Answer().kind(MSG_ANS_STARTUP_OK).rcode(3).err_block("", "", "", "")},
    };
    check_shapes(shapes, CMD_STARTUP);
}

// With rw at 1 the partner's text, u32 and u16 must come directly behind this head, before the
// formats.
Answer login_head(uint8_t rw)
{
    Answer a;
    a.kind(MSG_ANS_LOGIN_OK).at8(42, rw);
    a.err_block("", "", "", "");
    a.text32("ZQ").text32("SYSDBA").text32("127.0.0.1").text32("2026-12-16 10:00:00");
    a.u32(0).u32(0).u32(0).text32("SYSDBA").text32("");
    return a;
}

/* The format part with an empty user text: with protocol 4 and later more
   bytes always follow, so the user text's length is always there. */
Answer formats(Answer a)
{
    a.fill(8, 0).u8(0);
    // Each format has a one-byte length in front: "YYYY-MM-DD" becomes 10 and ten characters, an
    // empty one a lone 0.
    for (const char* f : {"YYYY-MM-DD", "", "", "", ""})
        a.u8((uint8_t)strlen(f)).raw(f);
    // This length must stay the last byte, because the shape with a user text changes it through
    // b.back().
    return a.u8(0);
}

TEST(MsgValidateLogin, LoginShapes)
{
    // What follows the formats shrinks with the protocol: 13 bytes at 9, one byte at 5, and at 3
    // the formats are gone too. In the tail, a count of 2 is followed by two u32 values, a count
    // of 0 by none.
    std::vector<Shape> shapes = {
        {"protocol 21, every part", 21, 0,
         formats(login_head(0)).fill(13, 0).u16(0x2C2E).u16(2).u32(0).u32(9).text32("V8.1.3.1")},
        {"protocol 21 with a user text", 21, 0, [] {
             Answer a = formats(login_head(0));
             // Turns the empty user text into one of three bytes, which must then follow at once.
             a.b.back() = 3;
             return a.raw("abc").fill(13, 0).u16(0x2C2E).u16(0).text32("V8");
         }()},
        {"protocol 9, ROWID layout, no tail", 9, 0, formats(login_head(0)).fill(13, 0)},
        {"protocol 5, date mode only", 5, 0, formats(login_head(0)).u8(1)},
        {"protocol 3, nothing behind the texts", 3, 0, login_head(0)},
        {"read-write partner", 21, 0,
         formats(login_head(1).text32("10.0.0.2").u32(5236).u16(0)).fill(13, 0).u16(0x2C2E).u16(0)
             .text32("V8")},
        {"decimal characters without the count", 16, 0,
         formats(login_head(0)).fill(13, 0).u16(0x2C2E)},
        {"RADIUS challenge is left to its reader", 21, 0,
         Answer().kind(MSG_ANS_RADIUS).u32(600).raw("challenge")},
        {"refused with its block", 21, 0,
         Answer().kind(MSG_ANS_REFUSED).rcode(-2501).err_block("", "", "", "Invalid password")},
    };
    /* A RADIUS answer has no fixed end, so cutting it proves nothing. */
    check_shapes({shapes.begin(), shapes.end() - 2}, CMD_LOGIN);
    // The two shapes are picked by position, so a new one belongs in front of them; added at the
    // end, it would push the RADIUS answer into the cutting check.
    for (const Shape& s : {shapes[shapes.size() - 2], shapes.back()}) {
        Con con;
        con->sess_info.svr_version = s.proto;
        Answer a = s.answer;
        RecvBuf buf;
        buf.load(a.finish().b);
        // The refused login passes with 70000 although it carries -2501: the check judges the
        // shape of an answer, not the code in it.
        EXPECT_EQ(zpi_msg_validate(CMD_LOGIN, buf.get(), con.get()), 70000) << s.name;
    }
}

}  // namespace
