/* The messages between a monitor and the watchers of its group: the sealed
   monitor message with its identity, settings, key block and data, the
   short confirmation, and the sealed group-monitor message. The start-up
   form of the monitor message stamps the protocol version and the sender's
   process id. */
#include "cluster/watcher_msg_io.h"
#include "os/pipe_proc.h"
#include "zizorevu/zq_version.h"

using namespace ziz::wmsg;

namespace {

/* The protocol version the start-up form announces, as a version text
   (the fourth field ends at its dash). */
constexpr const char* kProtocolVersion = "V4.0.0.4-";

/* Room the envelope takes behind the body. */
uint32_t envelope_len(const void* key, const void* data1, const void* data2, uint16_t len1,
                      uint16_t len2)
{
    // The 6 bytes are the three 16-bit lengths that the reader takes for key, data1 and data2. A
    // null pointer counts as no bytes, whatever its length says. With a key, 10 bytes of data1 and
    // no data2 the envelope takes 6 + 64 + 10 = 80.
    return 6 + (key != nullptr ? 64 : 0) + (data1 != nullptr ? len1 : 0) +
           (data2 != nullptr ? len2 : 0);
}

}  // namespace

extern "C" {

// Writes the body first and then hangs the envelope behind it. Returns 0 when the body can't be
// written. The order of the fields on the wire is not the order of the arguments, so any change
// here must be made in nmsg_udp_get_monitor_msg too.
int32_t nmsg_udp_fill_monitor_msg(void* msg, uint32_t size, const void* data1, const void* data2,
                                  uint16_t len1, uint16_t len2, const void* key, int64_t p1,
                                  int32_t p2, int64_t p3, int32_t value, int32_t p4, int16_t cmd,
                                  const char* name, const char* p5, int32_t p6, uint16_t p7,
                                  int64_t p8, uint16_t p9, const char* p10, const char* p11,
                                  uint32_t len_p12, const void* p12, int32_t env_value)
{
    const bool startup2 = cmd == DW2_MON_STARTUP2;
    // Needed before the body, because it lowers both the room and the length limit given to
    // write2. A buffer shorter than the envelope gives room 0, where a plain unsigned subtraction
    // would wrap to a huge size.
    const uint32_t env = envelope_len(key, data1, data2, len1, len2);
    /* The body leaves room for the envelope behind it. */
    const uint32_t body = (uint32_t)write2(
        msg, size >= env ? size - env : 0, true,
        [&](Out& o) {
            o.header(cmd, value, name);
            // This store goes straight to the buffer and not through the field calls of Out, so it
            // has to test dry itself. It comes after header, which writes the same leading part of
            // the message.
            if (startup2 && !o.dry)
                zq_put_le32(o.base + kOffVersion, utl_version_to_number(kProtocolVersion));
            o.i64(p1);
            o.i32(p4);
            o.i32(p6);
            o.u16(p7);
            // In the start-up form the caller's p8 is ignored.
            o.i64(startup2 ? (int64_t)os_prcs_get_cur_id() : p8);
            o.name(p5, 16);
            o.u16(p9);
            o.name(p10, 64);
            o.i32(p2);
            o.i64(p3);
            // The text travels as a 32-bit count and its bytes, so the reader finds its end
            // without a terminator.
            const uint32_t len_p11 = text_len(p11, 0);
            o.u32(len_p11);
            o.bytes(p11, len_p11);
            o.u32(len_p12);
            o.bytes(p12, len_p12);
        },
        0xFFFF - env);
    if (body == 0)
        return 0;
    // The envelope can only be placed once the body's length is known.
    return (int32_t)nmsg_udp_envelope(msg, size, body, env_value, data1, data2, len1, len2, key);
}

// Reads the header, then the body, then jumps to the envelope through the offset kept in the
// header. The result on success is 0, not a length.
int32_t nmsg_udp_get_monitor_msg(const void* msg, uint32_t received, void* data1_out,
                                 uint32_t data1_cap, void* data2_out, uint32_t data2_cap,
                                 uint16_t* len1, uint16_t* len2, uint8_t* key_out, int64_t* p1,
                                 int32_t* p2, int64_t* p3, int32_t* env_value, int32_t* value,
                                 int32_t* p4, int16_t* cmd, char* name_out, char* p5,
                                 int32_t* p6, uint16_t* p7, int64_t* p8, uint16_t* p9,
                                 char* p10, char* p11, uint32_t p11_cap, uint32_t* len_p12,
                                 uint16_t* p12_offset, void* p12_out, uint32_t p12_cap)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.header(cmd, value, name_out);
        r.get(env_value);
        // Held until the body has been read, as the envelope lies behind fields of variable
        // length.
        const uint32_t env_offset = r.u16();
        r.seek(kHdrLen);
        r.get(p1);
        r.get(p4);
        r.get(p6);
        r.get(p7);
        r.get(p8);
        r.name(p5, 16);
        r.get(p9);
        r.name(p10, 64);
        r.get(p2);
        r.get(p3);
        r.text(p11, r.u32(), p11_cap);
        const uint32_t n12 = r.u32();
        /* The data block's offset is handed back in 16 bits. */
        r.check(r.pos <= 0xFFFF);
        r.put(len_p12, n12);
        // Lets the caller find the data inside the message without a copy. The fixed fields end at
        // 188, so with an 8-byte p11 and the 4-byte count behind it the offset is 200.
        r.put(p12_offset, (uint16_t)r.pos);
        // Without an output buffer the capacity doesn't matter, and the caller still gets the
        // length and the offset.
        if (p12_out != nullptr)
            r.check(n12 <= p12_cap);
        r.bytes(p12_out, n12);
        r.seek(env_offset);
        const uint32_t key_len = r.u16();
        // key_out comes without a capacity, so it must have room for 64 bytes.
        r.check(key_len <= 64);
        r.bytes(key_out, key_len);
        const uint32_t n1 = r.u16();
        r.text((char*)data1_out, n1, data1_cap);
        r.put(len1, (uint16_t)n1);
        const uint32_t n2 = r.u16();
        r.text((char*)data2_out, n2, data2_cap);
        r.put(len2, (uint16_t)n2);
        return 0;
    });
}

// The message has one fixed length: 64 bytes of header, 16 of text, 4 for p2 and 44 zeros make
// 128.
int32_t nmsg_udp_fill_monitor_confirm_msg(void* msg, uint32_t size, int32_t value, int16_t cmd,
                                          const char* name, const char* text, int32_t p2)
{
    return (int32_t)write2(msg, size, false, [&](Out& o) {
        o.header(cmd, value, name);
        o.name(text, 16);
        o.i32(p2);
        /* Counted in the length: written as zeros. */
        o.zeros(128 - 84);
    });
}

int32_t nmsg_udp_get_monitor_confirm_msg(const void* msg, uint32_t received, void* unused,
                                         int32_t* value, int16_t* cmd, char* name_out,
                                         int32_t* env_value, char* text_out, int32_t* p2)
{
    (void)unused;
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        // Only the 84 bytes that carry fields are required (64 + 16 + 4), so a message that ends
        // before the zeros is still accepted.
        r.check(r.has(84));
        r.seek(kOffCmd);
        r.get(cmd);
        r.get(value);
        r.name(name_out, 16);
        r.get(env_value);
        r.seek(kHdrLen);
        r.name(text_out, 16);
        r.get(p2);
        return 0;
    });
}

// Builds a fixed part of 128 bytes, then a 32-bit text length and the text, then an envelope with
// nothing in it. The two flags are reduced to 0 or 1.
int32_t nmsg_udp_fill_gmon_msg(void* msg, uint32_t size, int16_t cmd, int32_t value, int32_t p1,
                               int32_t f1, int32_t f2, const void* p4, const char* text,
                               uint32_t len)
{
    /* A length without its text is not written: the reader would take the
       envelope's bytes for the text. */
    const bool with_text = text != nullptr && text[0] != '\0' && len != 0;
    const uint32_t n = with_text ? len : 0;
    const uint32_t body = write2(
        msg, size >= 6 ? size - 6 : 0, true,
        [&](Out& o) {
            o.header(cmd, value, nullptr);
            o.i32(p1);
            o.u8(f1 != 0 ? 1 : 0);
            o.u8(f2 != 0 ? 1 : 0);
            o.bytes(p4, 16);
            // Fills up to the place where the reader looks for the length: 64 + 4 + 1 + 1 + 16 =
            // 86, and 86 + 42 = 128.
            o.zeros(42);
            o.u32(n);
            o.bytes(text, n);
        },
        0xFFFF - 6);
    if (body == 0)
        return 0;
    // With no key and no data the envelope is just its three lengths, which are the 6 bytes held
    // back above.
    return (int32_t)nmsg_udp_envelope(msg, size, body, -1, nullptr, nullptr, 0, 0, nullptr);
}

int32_t nmsg_udp_get_gmon_msg(const void* msg, uint32_t received, int32_t* value, int32_t* p1,
                              int32_t* f1, int32_t* f2, char* p4_out, char* text_out,
                              uint32_t text_cap, uint32_t* len)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.check(r.has(128));
        r.seek(kOffValue);
        r.get(value);
        r.seek(kHdrLen);
        r.get(p1);
        r.put(f1, r.u8() != 0 ? 1 : 0);
        r.put(f2, r.u8() != 0 ? 1 : 0);
        r.name(p4_out, 16);
        // A caller that leaves out either text output gets the fixed part only, and the result
        // doesn't tell whether a text follows.
        if (text_out == nullptr || len == nullptr)
            return 128;
        r.seek(128);
        const uint32_t n = r.u32();
        r.text(text_out, n, text_cap);
        r.put(len, n);
        // The end of the text, without the envelope: 10 bytes of text give 142.
        return (int32_t)(132 + n);
    });
}

}  // extern "C"
