/* Instance information between an instance and its watchers: the server
   information in its old (read only) and new forms, the short and long
   server broadcasts, the public-key and the log-information messages. */
#include "cluster/watcher_msg_io.h"

using namespace ziz::wmsg;

extern "C" {

// Reads the fixed 161-byte layout. The order on the wire differs from the parameter order: p6
// follows p4, and p5 comes only after p13. The slots p14 and p16 need 17 bytes each, for 16 text
// bytes and the terminator.
int32_t nmsg_udp_get_svr_info(const void* msg, uint32_t received, int16_t* cmd, int32_t* value,
                              char* name_out, int64_t* p1, int64_t* p2, int64_t* p3, int64_t* p4,
                              int64_t* p5, int64_t* p6, uint8_t* p7, uint8_t* p8, uint8_t* p9,
                              int32_t* p10, uint8_t* p11, int32_t* p12, uint8_t* p13, char* p14,
                              int32_t* p15, char* p16)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.check(r.has(161));
        r.header(cmd, value, name_out);
        // header() stops after the name at byte 27; the seek passes over the rest of the header to
        // the first body field.
        r.seek(kHdrLen);
        r.get(p1);
        r.get(p2);
        r.get(p3);
        r.get(p4);
        r.get(p6);
        r.get(p7);
        r.get(p8);
        r.get(p9);
        r.get(p10);
        r.get(p11);
        r.get(p12);
        r.get(p13);
        r.get(p5);
        r.name(p14, 16);
        r.get(p15);
        r.name(p16, 16);
        // The answer is the layout's size, even when the message itself is longer.
        return 161;
    });
}

// Writes a fixed 512-byte message. p2 and p4 are placed far behind p1, p3 and p5, and the zero
// runs hold the later fields at the offsets to which nmsg_udp_get_svr_info_new seeks. A change to
// any width here has to be matched there.
int32_t nmsg_udp_fill_svr_info_new(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, int64_t p1, int64_t p2, int64_t p3, int64_t p4,
                                   int64_t p5, uint8_t p6, uint8_t p7, uint8_t p8, int32_t p9,
                                   uint8_t p10, uint8_t p11, uint8_t p12, int32_t p13,
                                   const char* p14, uint8_t p15)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i64(p1);
        o.i64(p3);
        o.i64(p5);
        // The body starts at 64 and three int64 values take it to 88, so these 16 zeros put p6 at
        // 104.
        o.zeros(16);
        o.u8(p6);
        o.u8(p7);
        o.zeros(5);
        o.u8(p8);
        // p8 ends at 112; 49 zeros put p9 at 161.
        o.zeros(5 + 8 + 36);
        o.i32(p9);
        o.u8(p10);
        o.u8(p11);
        o.u8(p12);
        o.i64(p2);
        o.i64(p4);
        o.i32(p13);
        // A text of 64 bytes or more fills the field without a terminator, which is why the
        // reader's slot holds 65 bytes.
        o.name(p14, 64);
        o.u8(p15);
        // The fields end at 253, so 259 zeros complete the 512 bytes.
        o.zeros(512 - 253);
    });
}

int32_t nmsg_udp_get_svr_info_new(const void* msg, uint32_t received, int16_t* cmd,
                                  int32_t* value, char* name_out, int64_t* p1, int64_t* p2,
                                  int64_t* p3, int64_t* p4, int64_t* p5, uint8_t* p6, uint8_t* p7,
                                  uint8_t* p8, int32_t* p9, uint8_t* p10, uint8_t* p11,
                                  uint8_t* p12, int32_t* p13, char* p14, uint32_t* p15)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.check(r.has(512));
        r.header(cmd, value, name_out);
        r.seek(kHdrLen);
        r.get(p1);
        r.get(p3);
        r.get(p5);
        r.seek(104);
        r.get(p6);
        r.get(p7);
        r.seek(111);
        r.get(p8);
        r.seek(161);
        r.get(p9);
        r.get(p10);
        r.get(p11);
        r.get(p12);
        r.get(p2);
        r.get(p4);
        r.get(p13);
        r.name(p14, 64);
        // One byte on the wire is widened to the caller's 32-bit output, so the result lies in 0
        // to 255.
        r.put(p15, r.u8());
        return 512;
    });
}

// Here value comes before cmd in the parameters, the reverse of the other fill functions, although
// the header layout is the same. The message takes 64 + 4 + 2 = 70 bytes.
int32_t nmsg_upd_fill_svr_bro_msg(void* msg, uint32_t size, int32_t value, int16_t cmd,
                                  const char* name, int32_t p1, uint16_t p2)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.u16(p2);
    });
}

// Writes the fixed fields, then p12 numbers from p13, then p14 entries gathered from the parallel
// arrays p15 to p21, then p22 as a separate run behind all entries. Each array needs as many
// elements as its count says; only p21 may be absent as a whole, which gives empty texts.
int32_t nmsg_upd_fill_svr2_bro_msg(void* msg, uint32_t size, int32_t value, int16_t cmd,
                                   const char* name, int32_t p1, uint16_t p2, uint16_t p3,
                                   int32_t p4, uint16_t p5, uint16_t p6, uint16_t p7, int32_t p8,
                                   uint16_t p9, uint16_t p10, uint16_t p11, uint16_t p12,
                                   const int32_t* p13, uint16_t p14, const int32_t* p15,
                                   const int64_t* p16, const int32_t* p17, const int64_t* p18,
                                   const char* const* p19, const char* const* p20,
                                   const char* const* p21, const uint16_t* p22, int32_t p23)
{
    /* The reader walks in 16-bit positions, so the message stays within
       65,535 bytes, and it refuses entry texts over 128 bytes. */
    return (int32_t)write2(
        msg, size, true,
        [&](Out& o) {
            o.header(cmd, value, name);
            o.i32(p1);
            o.u16(p2);
            o.u16(p3);
            o.i32(p4);
            o.u16(p5);
            o.u16(p6);
            o.u16(p7);
            o.i32(p8);
            o.u16(p9);
            o.u16(p10);
            o.u16(p11);
            o.u16(p12);
            for (uint32_t i = 0; i < p12; ++i)
                o.i32(p13[i]);
            o.u16(p14);
            for (uint32_t i = 0; i < p14; ++i) {
                // Only the low byte is sent and the reader widens it without sign, so 300 arrives
                // as 44 and -1 as 255.
                o.u8((uint8_t)p15[i]);
                o.i64(p16[i]);
                o.i32(p17[i]);
                o.i64(p18[i]);
                // This copies 24 raw bytes and does not stop at a terminator, so a non-null p19[i]
                // must have 24 readable bytes and p20[i] 64. A null element is sent as zeros.
                o.bytes(p19[i], 24);
                o.bytes(p20[i], 64);
                const char* t = p21 != nullptr ? p21[i] : nullptr;
                // One text that is too long refuses the whole broadcast: the dry run fails, 0 is
                // returned and the buffer stays unchanged.
                if (text_len(t, 0) > 128)
                    o.fail();
                o.cstr(t);
            }
            if (p14 != 0) {
                for (uint32_t i = 0; i < p14; ++i)
                    o.u16(p22[i]);
            }
            o.i32(p23);
        },
        0xFFFF);
}

// Accepts messages that stop after certain fields, using the envelope offset to tell where the
// body ends. Outputs for fields that were not sent get a default or keep what the caller put
// there, so preset p12, p14 and p23. Array outputs may be null; a given one whose capacity is too
// small refuses the message.
int32_t nmsg_upd_get_svr2_bro_msg(const void* msg, uint32_t received, int32_t* value,
                                  int16_t* cmd, char* name_out, int32_t* p1, uint16_t* p2,
                                  uint16_t* p3, int32_t* p4, uint16_t* p5, uint16_t* p6,
                                  uint16_t* p7, int32_t* p8, uint16_t* p9, uint16_t* p10,
                                  uint16_t* p11, uint16_t* p12, int32_t* p13, uint32_t p13_cap,
                                  uint16_t* p14, int32_t* p15, uint32_t p15_cap, int64_t* p16,
                                  uint32_t p16_cap, int32_t* p17, uint32_t p17_cap,
                                  int64_t* p18, uint32_t p18_cap, char (*p19)[25],
                                  uint32_t p19_cap, char (*p20)[65], uint32_t p20_cap,
                                  char (*p21)[129], uint32_t p21_cap, uint16_t* p22,
                                  uint32_t p22_cap, int32_t* p23)
{
    uint32_t limit = msg_limit(msg, received);
    /* Positions are 16 bits wide: nothing past 65,535 is read. */
    if (limit > 0xFFFF)
        limit = 0xFFFF;
    return read2(msg, limit, [&](In& r) {
        r.header(cmd, value, name_out);
        r.seek(kOffEnvOffset);
        // The fill function leaves this offset 0 and nmsg_udp_envelope sets it. A message that was
        // not enveloped therefore takes the short path below.
        const uint32_t end = r.u16();
        r.seek(kHdrLen);
        r.get(p1);
        r.get(p2);
        r.get(p3);
        r.get(p4);
        r.get(p5);
        r.get(p6);
        r.get(p7);
        // The body starts at 64 and p1 to p7 take 18 bytes, so a body ending at 82 has nothing
        // after p7.
        if (end <= 82) {
            /* A sender without the later fields. */
            r.put(p8, 65535);
            r.put(p9, (uint16_t)65535);
            r.put(p10, (uint16_t)65535);
            r.put(p11, (uint16_t)65535);
            return 0;
        }
        r.get(p8);
        r.get(p9);
        r.get(p10);
        r.get(p11);
        const uint32_t n = r.u16();
        r.put(p12, (uint16_t)n);
        r.room(p13, n, p13_cap);
        // Stopping on bad keeps a large count in a damaged message from running the loop to its
        // end.
        for (uint32_t i = 0; i < n && !r.bad; ++i)
            r.get(at(p13, i));
        // Compares with the body's end, not the message's, since the envelope's key and data items
        // follow and would be taken for a count.
        if (r.pos >= end) {
            r.put(p14, (uint16_t)0);
            return 0;
        }
        const uint32_t m = r.u16();
        r.put(p14, (uint16_t)m);
        r.room(p15, m, p15_cap);
        r.room(p16, m, p16_cap);
        r.room(p17, m, p17_cap);
        r.room(p18, m, p18_cap);
        r.room(p19, m, p19_cap);
        r.room(p20, m, p20_cap);
        r.room(p21, m, p21_cap);
        r.room(p22, m, p22_cap);
        for (uint32_t i = 0; i < m && !r.bad; ++i) {
            r.put(at(p15, i), (int32_t)r.u8());
            r.get(at(p16, i));
            r.get(at(p17, i));
            r.get(at(p18, i));
            r.name(slot(p19, i), 24);
            r.name(slot(p20, i), 64);
            r.cstr(slot(p21, i), 129, 128);
        }
        if (m != 0) {
            // The body may end right after the entries. p22 then reads as zeros and p23 is not
            // stored.
            if (r.pos >= end) {
                for (uint32_t i = 0; i < m; ++i)
                    r.put(at(p22, i), (uint16_t)0);
                return 0;
            }
            for (uint32_t i = 0; i < m && !r.bad; ++i)
                r.get(at(p22, i));
            if (r.pos >= end)
                r.put(p23, 255);
            else
                r.get(p23);
        } else if (r.pos < end) {
            r.get(p23);
        }
        return 0;
    });
}

// The text is cut to 16 bytes and takes only its own length, so the key's position varies: with 5
// text bytes it starts at 64 + 2 + 5 = 71. A null key is sent as 64 zeros.
int32_t nmsg_udp_fill_pub_key_info(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, const char* text, const void* key)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.cstr(text, 16);
        o.bytes(key, 64);
    });
}

// text_out needs 17 bytes and key_out 64; the key gets no terminator.
int32_t nmsg_udp_get_pub_key_info(const void* msg, uint32_t received, char* text_out,
                                  uint8_t* key_out)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.seek(kHdrLen);
        r.cstr(text_out, 17, 16);
        r.bytes(key_out, 64);
        return 0;
    });
}

// text1 is cut to 16 bytes, but text2 is sent whole or not at all: above 65,535 bytes the result
// is 0.
int32_t nmsg_udp_fill_log_info(void* msg, uint32_t size, int16_t cmd, int32_t value,
                               const char* name, const char* text1, const char* text2)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.cstr(text1, 16);
        o.cstr(text2);
    });
}

// text2_cap must exceed the text length to leave room for the terminator; otherwise the message is
// refused and len2 is not stored. With a null text2_out the capacity is ignored, so a first call
// can fetch the length alone.
int32_t nmsg_udp_get_log_info(const void* msg, uint32_t received, char* text1_out,
                              uint32_t* len2, char* text2_out, uint32_t text2_cap)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.seek(kHdrLen);
        r.cstr(text1_out, 17, 16);
        r.put(len2, r.cstr(text2_out, text2_cap));
        return 0;
    });
}

}  // extern "C"
