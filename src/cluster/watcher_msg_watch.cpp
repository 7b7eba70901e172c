/* What a watcher and its instances say about themselves: the watch global
   message, and the blocks a host embeds in messages it builds (primary
   global, watch and primary endpoints, the detach list, ZSC information and
   the redo-apply information), with the calculators that size them. */
#include "cluster/watcher_msg_io.h"

using namespace ziz::wmsg;

namespace {

/* The ZSC blocks' byte strings: a u8 length and the bytes. */
uint32_t bstr_get(In& r, uint8_t* len, void* out, uint32_t cap)
{
    // The capacity counts only when there is a buffer, so a caller can pass null and learn just
    // the length. The bytes are still passed over in that case, because the next field starts
    // where they end.
    const uint32_t n = r.u8();
    r.put(len, (uint8_t)n);
    if (out != nullptr)
        r.check(n <= cap);
    r.bytes(out, n);
    return n;
}

}  // namespace

extern "C" {

// The strings have no fixed width, so every field behind p1 has a position that depends on the
// texts before it. The reader finds them only by taking the same fields in the same order and
// widths.
int32_t nmsg_udp_fill_watch_global_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                       const char* name, const char* p1, const void* p2, uint8_t p3,
                                       uint8_t p4, int64_t p5, int32_t p6, int32_t p7, uint16_t p8,
                                       uint16_t p9, uint16_t p10, int32_t p11, uint16_t p12,
                                       uint8_t p13, uint8_t p14, const char* p15, const char* p16,
                                       const char* p17, int32_t p18, int32_t p19, int32_t p20,
                                       const char* p21, const char* p22, uint16_t p23)
{
    return (int32_t)write2(msg, size, false, [&](Out& o) {
        o.header(cmd, value, name);
        o.cstr(p1);
        // A fixed 24 bytes with no length in front, which the reader relies on.
        o.bytes(p2, 24);
        o.u8(p3);
        o.u8(p4);
        o.i64(p5);
        o.i32(p6);
        o.i32(p7);
        o.u16(p8);
        o.u16(p9);
        o.u16(p10);
        o.i32(p11);
        o.u16(p12);
        o.u8(p13);
        o.u8(p14);
        o.cstr(p15);
        o.cstr(p16);
        o.cstr(p17);
        o.i32(p18);
        o.i32(p19);
        o.i32(p20);
        o.cstr(p21);
        o.cstr(p22);
        o.u16(p23);
    });
}

// Mirrors nmsg_udp_fill_watch_global_msg field by field. Each variable string is bounded by its
// own capacity, while p2 has a fixed width and so takes none.
int32_t nmsg_udp_get_watch_global_msg(const void* msg, uint32_t received, int16_t* cmd,
                                      int32_t* value, char* name_out, char* p1, uint32_t p1_cap,
                                      char* p2, uint8_t* p3, uint8_t* p4, int64_t* p5,
                                      int32_t* p6, int32_t* p7, uint16_t* p8, uint16_t* p9,
                                      uint16_t* p10, int32_t* p11, uint16_t* p12, uint8_t* p13,
                                      uint8_t* p14, char* p15, uint32_t p15_cap, char* p16,
                                      uint32_t p16_cap, char* p17, uint32_t p17_cap,
                                      int32_t* p18, int32_t* p19, int32_t* p20, char* p21,
                                      uint32_t p21_cap, char* p22, uint32_t p22_cap,
                                      uint16_t* p23)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.header(cmd, value, name_out);
        // The header call stops short of the body, as further header fields follow the name, so
        // the position is set by hand.
        r.seek(kHdrLen);
        r.cstr(p1, p1_cap);
        r.name(p2, 24);
        r.get(p3);
        r.get(p4);
        r.get(p5);
        r.get(p6);
        r.get(p7);
        r.get(p8);
        r.get(p9);
        r.get(p10);
        r.get(p11);
        r.get(p12);
        r.get(p13);
        r.get(p14);
        r.cstr(p15, p15_cap);
        r.cstr(p16, p16_cap);
        r.cstr(p17, p17_cap);
        r.get(p18);
        r.get(p19);
        r.get(p20);
        r.cstr(p21, p21_cap);
        r.cstr(p22, p22_cap);
        r.get(p23);
        // The position behind the last field, counted from the start of the message and so
        // including the header.
        return (int32_t)r.pos;
    });
}

// The block has no message header and starts right at p1. It takes 11 bytes for the numbers (4 + 1
// + 2 + 2 + 2) plus the string.
int32_t nmsg_udp_fill_primary_global_msg(void* block, uint32_t size, int32_t p1, const char* p2,
                                         uint8_t p3, uint16_t p4, uint16_t p5, uint16_t p6)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.i32(p1);
        o.cstr(p2);
        o.u8(p3);
        o.u16(p4);
        o.u16(p5);
        o.u16(p6);
    });
}

int32_t nmsg_udp_get_primary_global_msg(const void* block, uint32_t received, int32_t* p1,
                                        char* p2, uint32_t p2_cap, uint8_t* p3, uint16_t* p4,
                                        uint16_t* p5, uint16_t* p6)
{
    // An embedded block has no header of its own, so the caller's received count is the limit as
    // it stands, without the msg_limit step used for whole messages.
    return read2(block, received, [&](In& r) {
        r.get(p1);
        r.cstr(p2, p2_cap);
        r.get(p3);
        r.get(p4);
        r.get(p5);
        r.get(p6);
        // The number of bytes used, with which the host can go on to whatever it placed behind the
        // block.
        return (int32_t)r.pos;
    });
}

// The numbers take 54 bytes (3 + 4 + 3 + 32 + 12), and the two strings at either end come on top.
// The result is the length really written, which the host needs to place its next block.
int32_t nmsg_udp_fill_watch_ep_msg(void* block, uint32_t size, const char* p1, uint8_t p2,
                                   uint8_t p3, uint8_t p4, int32_t p5, uint8_t p6, uint8_t p7,
                                   uint8_t p8, int64_t p9, int64_t p10, int64_t p11, int64_t p12,
                                   int32_t p13, int32_t p14, int32_t p15, const char* p16)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.cstr(p1);
        o.u8(p2);
        o.u8(p3);
        o.u8(p4);
        o.i32(p5);
        o.u8(p6);
        o.u8(p7);
        o.u8(p8);
        o.i64(p9);
        o.i64(p10);
        o.i64(p11);
        o.i64(p12);
        o.i32(p13);
        o.i32(p14);
        o.i32(p15);
        o.cstr(p16);
    });
}

// p16 can be found only after all the fields before it have been passed, so none of the reads may
// be dropped, even for a value nobody wants.
int32_t nmsg_udp_get_watch_ep_msg(const void* block, uint32_t received, char* p1,
                                  uint32_t p1_cap, uint8_t* p2, uint8_t* p3, uint8_t* p4,
                                  int32_t* p5, uint8_t* p6, uint8_t* p7, uint8_t* p8,
                                  int64_t* p9, int64_t* p10, int64_t* p11, int64_t* p12,
                                  int32_t* p13, int32_t* p14, int32_t* p15, char* p16,
                                  uint32_t p16_cap)
{
    return read2(block, received, [&](In& r) {
        r.cstr(p1, p1_cap);
        r.get(p2);
        r.get(p3);
        r.get(p4);
        r.get(p5);
        r.get(p6);
        r.get(p7);
        r.get(p8);
        r.get(p9);
        r.get(p10);
        r.get(p11);
        r.get(p12);
        r.get(p13);
        r.get(p14);
        r.get(p15);
        r.cstr(p16, p16_cap);
        return (int32_t)r.pos;
    });
}

// Shorter than the watch endpoint block and not interchangeable with it: four single bytes and
// four 64-bit values, 36 bytes in all, behind one string.
int32_t nmsg_udp_fill_primary_ep_msg(void* block, uint32_t size, const char* p1, uint8_t p2,
                                     uint8_t p3, uint8_t p4, uint8_t p5, int64_t p6, int64_t p7,
                                     int64_t p8, int64_t p9)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.cstr(p1);
        o.u8(p2);
        o.u8(p3);
        o.u8(p4);
        o.u8(p5);
        o.i64(p6);
        o.i64(p7);
        o.i64(p8);
        o.i64(p9);
    });
}

int32_t nmsg_udp_get_primary_ep_msg(const void* block, uint32_t received, char* p1,
                                    uint32_t p1_cap, uint8_t* p2, uint8_t* p3, uint8_t* p4,
                                    uint8_t* p5, int64_t* p6, int64_t* p7, int64_t* p8,
                                    int64_t* p9)
{
    // Nothing in the block tells its kind or its length, so the caller must know from the
    // surrounding message that a primary endpoint block stands here.
    return read2(block, received, [&](In& r) {
        r.cstr(p1, p1_cap);
        r.get(p2);
        r.get(p3);
        r.get(p4);
        r.get(p5);
        r.get(p6);
        r.get(p7);
        r.get(p8);
        r.get(p9);
        return (int32_t)r.pos;
    });
}

uint32_t nmsg_udp_detach_info_len_calc(uint32_t n)
{
    // A count of 255 is a marker that stands alone, without names. Otherwise each name takes 16
    // bytes behind the 2-byte count: 3 names need 50, and 255 needs just 2.
    return n == 255 ? 2 : 2 + 16 * n;
}

// Writes the count and then the names, in the size nmsg_udp_detach_info_len_calc gives. Since 255
// is the marker, a list of exactly 255 names can't be sent.
int32_t nmsg_udp_fill_detach_info(void* block, uint32_t size, uint32_t n, const char (*names)[17])
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        // The count field has 16 bits, so 65536 would be stored as 0 and the names behind it would
        // be lost to the reader.
        if (n > 0xFFFF)
            o.fail();
        o.u16(n);
        if (n != 255) {
            // The rows in memory have 17 bytes, but only the first 16 go out. The last one is the
            // terminator's place.
            for (uint32_t i = 0; i < n; ++i)
                o.bytes(names != nullptr ? names[i] : nullptr, 16);
        }
    });
}

int32_t nmsg_udp_get_detach_info(const void* block, uint32_t received, uint32_t* n,
                                 char (*names_out)[17], uint32_t names_cap)
{
    return read2(block, received, [&](In& r) {
        const uint32_t count = r.u16();
        r.put(n, count);
        // The marker is handed back through n like a normal count. The caller has to test for 255
        // before it uses names_out, which is left alone here.
        if (count == 255)
            return (int32_t)r.pos;
        r.room(names_out, count, names_cap);
        // The need test ends the loop once fewer than 16 bytes are left, so a count larger than
        // the input can't lead the reads past its end.
        for (uint32_t i = 0; i < count && r.need(16); ++i) {
            if (r.store && names_out != nullptr) {
                /* The copy stops at the first zero; the slot is zero-filled. */
                char* s = names_out[i];
                // A name of the full 16 characters has no zero in the message, hence the bounded
                // search. The 17th byte of the row then ends it.
                const uint32_t len = (uint32_t)strnlen((const char*)r.here(), 16);
                memset(s, 0, 17);
                memcpy(s, r.here(), len);
            }
            // Moves on by the whole slot, not by the length of the name, and does so whether or
            // not the name was stored.
            r.skip(16);
        }
        return (int32_t)r.pos;
    });
}

uint32_t nmsg_udp_zsc_info_len_calc(void)
{
    // Six single bytes (p1, p2, p3, the two lengths and p8) and at most 31 bytes for both strings
    // together. It is an upper bound, and the fill returns the length really used.
    return 37;
}

// Returns 0 when the two strings together exceed 31 bytes. Lengths of 20 and 11 just fit and fill
// all 37 bytes, while 20 and 12 are refused.
int32_t nmsg_udp_fill_zsc_info(void* block, uint32_t size, uint8_t p1, uint8_t p2, uint8_t p3,
                               uint8_t len1, const void* p5, uint8_t len2, const void* p7,
                               uint8_t p8)
{
    /* Callers reserve the calculator's 37 bytes for the block. */
    if ((uint32_t)len1 + len2 > 31)
        return 0;
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u8(p1);
        o.u8(p2);
        o.u8(p3);
        o.u8(len1);
        // An empty string is written as its length byte alone, and the caller's pointer is then
        // ignored.
        o.bytes(len1 != 0 ? p5 : nullptr, len1);
        o.u8(len2);
        o.bytes(len2 != 0 ? p7 : nullptr, len2);
        o.u8(p8);
    });
}

int32_t nmsg_udp_get_zsc_info(const void* block, uint32_t received, uint8_t* p1, uint8_t* p2,
                              uint8_t* p3, uint8_t* len1, void* p5_out, uint32_t p5_cap,
                              uint8_t* len2, void* p7_out, uint32_t p7_cap, uint8_t* p8)
{
    // The second length byte stands wherever the first string ends, so the two strings must be
    // read in turn. Each is bounded by its own capacity.
    return read2(block, received, [&](In& r) {
        r.get(p1);
        r.get(p2);
        r.get(p3);
        bstr_get(r, len1, p5_out, p5_cap);
        bstr_get(r, len2, p7_out, p7_cap);
        r.get(p8);
        return (int32_t)r.pos;
    });
}

// Like the ZSC block but with one string and nothing behind it. There is no limit of 31 here: the
// length may be anything its byte holds, so the block takes 4 to 259 bytes.
int32_t nmsg_udp_fill_primary_zsc_info(void* block, uint32_t size, uint8_t p1, uint8_t p2,
                                       uint8_t p3, uint8_t len, const void* p5)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u8(p1);
        o.u8(p2);
        o.u8(p3);
        o.u8(len);
        o.bytes(len != 0 ? p5 : nullptr, len);
    });
}

int32_t nmsg_udp_get_primary_zsc_info(const void* block, uint32_t received, uint8_t* p1,
                                      uint8_t* p2, uint8_t* p3, uint8_t* len, void* p5_out,
                                      uint32_t p5_cap)
{
    // Returns 4 plus the string's length, the place where the host's next data starts.
    return read2(block, received, [&](In& r) {
        r.get(p1);
        r.get(p2);
        r.get(p3);
        bstr_get(r, len, p5_out, p5_cap);
        return (int32_t)r.pos;
    });
}

uint32_t nmsg_rlog_apply_info_calc(uint32_t n)
{
    // An empty list ends after p1, p2 and n, which take 10 bytes. Otherwise p4 and p5 add 6, and
    // each pair of 64-bit values adds 16: 3 pairs need 64.
    return n == 0 ? 10 : 16 * n + 16;
}

// Returns 0 when n or p5 doesn't fit one byte. A written block has at least 10 bytes, so 0 can't
// be mistaken for a length.
int32_t nmsg_rlog_apply_info_fill(void* block, uint32_t size, int32_t p1, int32_t p2, uint16_t n,
                                  int32_t p4, uint16_t p5, const int64_t* a, const int64_t* b)
{
    /* The parser takes n and p5 from one byte. */
    if (n > 255 || p5 > 255)
        return 0;
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.i32(p1);
        o.i32(p2);
        o.u16(n);
        // With no pairs, p4 and p5 are left out as well. The calculator and the parser count on
        // the same rule.
        if (n != 0) {
            o.i32(p4);
            o.u16(p5);
            pairs_put(o, n, a, b);
        }
    });
}

int32_t nmsg_rlog_apply_info_parse(const void* block, uint32_t received, int32_t* p1,
                                   int32_t* p2, uint8_t* n, int32_t* p4, uint8_t* p5,
                                   int64_t* a_out, uint32_t a_cap, int64_t* b_out,
                                   uint32_t b_cap)
{
    return read2(block, received, [&](In& r) {
        r.get(p1);
        r.get(p2);
        /* n and p5 are the low bytes of their u16 fields. */
        const uint32_t count = r.u16() & 0xFF;
        r.put(n, (uint8_t)count);
        // p4 and p5 aren't in the block then and their outputs aren't set here, so the caller must
        // look at n first.
        if (count == 0)
            return (int32_t)r.pos;
        r.get(p4);
        // Both bytes are consumed but only the low one is kept: a stored 0x0105 gives 5.
        r.put(p5, (uint8_t)r.u16());
        pairs_get(r, count, a_out, a_cap, b_out, b_cap);
        return (int32_t)r.pos;
    });
}

uint32_t nmsg_primary_rlog_apply_info_calc(uint32_t n)
{
    // The same rule as for nmsg_rlog_apply_info_calc without its two leading numbers: 2 bytes for
    // the bare count, else 2 + 4 + 2 = 8 and 16 for each pair, so 56 for 3 pairs.
    return n == 0 ? 2 : 16 * n + 8;
}

int32_t nmsg_primary_rlog_apply_info_fill(void* block, uint32_t size, uint16_t n, int32_t p2,
                                          uint16_t p3, const int64_t* a, const int64_t* b)
{
    // The parser keeps the low byte alone, so a count of 300 would come back as 44 and the reader
    // would stop in the middle of the pairs.
    if (n > 255 || p3 > 255)
        return 0;
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u16(n);
        // An empty list is the 2-byte count and nothing else, so p2 and p3 don't reach the reader.
        if (n != 0) {
            o.i32(p2);
            o.u16(p3);
            pairs_put(o, n, a, b);
        }
    });
}

int32_t nmsg_primary_rlog_apply_info_parse(const void* block, uint32_t received, uint8_t* n,
                                           int32_t* p2, uint8_t* p3, int64_t* a_out,
                                           uint32_t a_cap, int64_t* b_out, uint32_t b_cap)
{
    return read2(block, received, [&](In& r) {
        // The mask keeps the count within the 8-bit output, so the number of pairs read and the
        // number reported agree.
        const uint32_t count = r.u16() & 0xFF;
        r.put(n, (uint8_t)count);
        // Leaves the outputs for p2 and p3 unset, as the block doesn't carry them.
        if (count == 0)
            return (int32_t)r.pos;
        r.get(p2);
        r.put(p3, (uint8_t)r.u16());
        pairs_get(r, count, a_out, a_cap, b_out, b_cap);
        return (int32_t)r.pos;
    });
}

}  // extern "C"
