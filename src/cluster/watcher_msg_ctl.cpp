/* The control messages watchers, monitors and instances steer each other
   with: run SQL, set the watcher state, clear or send archive state, shut
   down, check a login, change the real-time archive members, hand over the
   last log buffer, start parallel sending or recovery, check for a
   suspended instance, carry MPP control data; and the Raft members block. */
#include "cluster/watcher_msg_io.h"

using namespace ziz::wmsg;

namespace {

// Longest SQL text the reader accepts; its output buffer needs one byte more for the terminator.
constexpr uint32_t kMaxSql = 512;
constexpr uint32_t kMaxName = 16;

// The common form of the messages with a single int32 behind the 64-byte header, 68 bytes in all.
// Only the caller's cmd tells them apart.
int32_t fill_single(void* msg, uint32_t size, int16_t cmd, int32_t value, const char* name,
                    int32_t p1)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
    });
}

/* Reads the body's leading int32 items, storing those present: what a
   reader keeps even when it then refuses the message. */
template <class... T>
void store_first(const void* msg, uint32_t limit, T*... outs)
{
    // Works on a reader of its own and drops its state, so the items are kept whatever read2
    // decides later. The comma fold below runs left to right, so the outputs must be passed in
    // wire order, and their types give the widths.
    In r{(const uint8_t*)msg, limit, true};
    r.seek(kHdrLen);
    (r.get(outs), ...);
}

/* The fixed messages' count int32 items from offset 64. */
int32_t get_ints(const void* msg, uint32_t received, uint32_t count, int32_t* p1,
                 int32_t* p2 = nullptr, int32_t* p3 = nullptr)
{
    // count may be at most 3, the size of this array. An output left at its null default must not
    // be covered by count.
    int32_t* const outs[3] = {p1, p2, p3};
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.seek(kHdrLen);
        for (uint32_t i = 0; i < count; ++i)
            r.get(outs[i]);
        return 0;
    });
}

/* The text messages of parallel archive sending and recovery. */
int32_t fill_named_text(void* msg, uint32_t size, int16_t cmd, int32_t value, const char* name,
                        int32_t p1, const char* text)
{
    // Callers must keep the text to 16 characters, because get_named_text takes no more.
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.cstr(text);
    });
}

int32_t get_named_text(const void* msg, uint32_t received, int32_t* p1, char* text_out)
{
    const uint32_t limit = msg_limit(msg, received);
    // p1 is delivered even when the text behind it is refused.
    store_first(msg, limit, p1);
    return read2(msg, limit, [&](In& r) {
        r.seek(kHdrLen);
        // Read a second time because this is a new reader: it has to move past p1 to reach the
        // text.
        r.get(p1);
        r.cstr(text_out, kMaxName + 1, kMaxName);
        return 0;
    });
}

}  // namespace

extern "C" {

int32_t nmsg_udp_fill_hfs_data_send_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1)
{
    return fill_single(msg, size, cmd, value, name, p1);
}

int32_t nmsg_udp_fill_inst_shutdown_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1)
{
    return fill_single(msg, size, cmd, value, name, p1);
}

int32_t nmsg_udp_fill_chk_login_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                    const char* name, int32_t p1)
{
    return fill_single(msg, size, cmd, value, name, p1);
}

// Neither this reader nor get_ints looks at the command, so the caller must have picked the reader
// by the command already. The same holds for the other readers built on get_ints.
int32_t nmsg_udp_get_inst_shutdown_msg(const void* msg, uint32_t received, int32_t* p1)
{
    return get_ints(msg, received, 1, p1);
}

int32_t nmsg_udp_get_chk_login_msg(const void* msg, uint32_t received, int32_t* p1)
{
    return get_ints(msg, received, 1, p1);
}

// Two int32 items behind the header, 72 bytes in all.
int32_t nmsg_udp_fill_clear_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                const char* name, int32_t p1, int32_t p2)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.i32(p2);
    });
}

int32_t nmsg_udp_get_clear_msg(const void* msg, uint32_t received, int32_t* p1, int32_t* p2)
{
    return get_ints(msg, received, 2, p1, p2);
}

// Three int32 items, 76 bytes in all, read back by nmsg_udp_get_dw_stat_msg in the same order.
int32_t nmsg_udp_fill_set_dw_stat_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                      const char* name, int32_t p1, int32_t p2, int32_t p3)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.i32(p2);
        o.i32(p3);
    });
}

int32_t nmsg_udp_get_dw_stat_msg(const void* msg, uint32_t received, int32_t* p1, int32_t* p2,
                                 int32_t* p3)
{
    return get_ints(msg, received, 3, p1, p2, p3);
}

// p2 is a 64-bit item directly behind the 32-bit p1, at offset 68 and therefore unaligned; it must
// be read by bytes and not through a cast pointer.
int32_t nmsg_udp_fill_rarch_send_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                     const char* name, int32_t p1, int64_t p2)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.i64(p2);
    });
}

// Writes only the first 70 bytes: header, len at offset 64 and p2 at 68. The caller must put len
// bytes at offset 70 afterwards. The size test already covers them: len 100 needs a buffer of 170
// and answers 170, while a size of 169 answers 0. The bound on len is tested first, so 70 + len
// cannot wrap.
int32_t nmsg_udp_fill_mpp_ctl_info(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, uint32_t len, uint16_t p2)
{
    /* The length is answered in an int32; the buffer holds the data the
       caller writes behind the fixed part. */
    if (msg == nullptr || len > 0x7FFFFFFFu - 70 || 70 + len > size)
        return 0;
    write2(msg, size, false, [&](Out& o) {
        o.header(cmd, value, name);
        o.u32(len);
        o.u16(p2);
    });
    /* The caller writes the data behind the fixed part; it is counted. */
    zq_put_le32((uint8_t*)msg, 70 + len);
    return (int32_t)(70 + len);
}

int32_t nmsg_udp_get_mpp_ctl_info_len(const void* msg, uint32_t received, uint32_t* len,
                                      uint16_t* p2)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.seek(kHdrLen);
        // Kept in a local until the message is known to hold that many bytes, so that len is put
        // only after the check. The data is not copied; it starts at offset 70.
        const uint32_t n = r.u32();
        r.get(p2);
        r.check(r.has(n));
        r.put(len, n);
        return 0;
    });
}

// Unlike nmsg_udp_fill_mpp_ctl_info, this one copies the data itself, to offset 72 behind p1 and
// len. The last argument of write2 sets the limit to the largest value the int32 result can hold.
int32_t nmsg_udp_fill_mppctl_update_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1, uint32_t len,
                                        const void* data)
{
    return (int32_t)write2(
        msg, size, true,
        [&](Out& o) {
            o.header(cmd, value, name);
            o.i32(p1);
            o.u32(len);
            o.bytes(data, len);
        },
        0x7FFFFFFF);
}

int32_t nmsg_udp_get_mppctl_update_msg(const void* msg, uint32_t received, int32_t* p1,
                                       uint32_t* len, uint32_t* offset)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        r.seek(kHdrLen);
        r.get(p1);
        const uint32_t n = r.u32();
        // The position right behind the length, 72, is where the data starts. The caller reads it
        // in place from msg, so msg must outlive that use.
        r.put(offset, r.pos);
        r.check(r.has(n));
        r.put(len, n);
        return 0;
    });
}

int32_t nmsg_udp_fill_sql_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                              const char* name, int32_t p1, const char* sql)
{
    // Without a statement there is no message; 0 tells the caller that nothing was written.
    if (sql == nullptr)
        return 0;
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.cstr(sql);
    });
}

int32_t nmsg_udp_get_dw_sql_msg(const void* msg, uint32_t received, int32_t* p1, char* text_out,
                                uint16_t* len)
{
    const uint32_t limit = msg_limit(msg, received);
    // This is the one place that sets len: the text's length field follows p1 directly and is
    // picked up here as a uint16. The caller thus learns the length even of a text above 512 that
    // the reader below refuses. text_out needs 513 bytes.
    store_first(msg, limit, p1, len);
    return read2(msg, limit, [&](In& r) {
        r.seek(kHdrLen);
        r.get(p1);
        r.cstr(text_out, kMaxSql + 1, kMaxSql);
        return 0;
    });
}

// The names follow a fixed part of 75 bytes, each as a 2-byte length and up to 16 characters. Two
// names of 3 and 4 characters make a message of 86 bytes.
int32_t nmsg_udp_fill_chg_march_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                    const char* name, int32_t p1, uint8_t p2, int32_t p3,
                                    uint16_t n, const char (*names)[17])
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.u8(p2);
        o.i32(p3);
        o.u16(n);
        for (uint32_t i = 0; i < n; ++i)
            o.cstr(names != nullptr ? names[i] : nullptr, kMaxName);
    });
}

int32_t nmsg_udp_get_chg_march_msg(const void* msg, uint32_t received, int32_t* p1, uint8_t* p2,
                                   int32_t* p3, uint16_t* n, char (*names_out)[17],
                                   uint32_t names_cap)
{
    const uint32_t limit = msg_limit(msg, received);
    // The four items before the names have fixed places, so they can be kept even when the names
    // do not fit or are cut short; the caller can then see from n how many there were.
    store_first(msg, limit, p1, p2, p3, n);
    return read2(msg, limit, [&](In& r) {
        r.seek(kHdrLen);
        r.get(p1);
        r.get(p2);
        r.get(p3);
        const uint32_t count = r.u16();
        r.put(n, (uint16_t)count);
        // Tested before the loop, so no name is stored when the array has too few slots for the
        // count.
        r.room(names_out, count, names_cap);
        for (uint32_t i = 0; i < count && !r.bad; ++i)
            r.cstr(slot(names_out, i), kMaxName + 1, kMaxName);
        return 0;
    });
}

// Each of the n entries takes 17 bytes, a byte from c and one value each from a and b, so the
// three arrays must have n elements. With a text of 4 characters and 3 entries the message has 74
// + 4 + 51 = 129 bytes.
int32_t nmsg_udp_mdw_fill_last_log_buf_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                           const char* name, int32_t p1, uint16_t p2,
                                           const char* text, uint16_t n, const uint8_t* c,
                                           const int64_t* a, const int64_t* b)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.u16(p2);
        o.cstr(text, kMaxName);
        o.u16(n);
        for (uint32_t i = 0; i < n; ++i) {
            o.u8(c[i]);
            o.i64(a[i]);
            o.i64(b[i]);
        }
    });
}

int32_t nmsg_udp_mdw_get_last_log_buf_msg(const void* msg, uint32_t received, int32_t* p1,
                                          uint16_t* p2, char* text_out, uint16_t* n,
                                          uint8_t* c_out, uint32_t c_cap, int64_t* a_out,
                                          uint32_t a_cap, int64_t* b_out, uint32_t b_cap)
{
    const uint32_t limit = msg_limit(msg, received);
    // Stops at p2: the text behind it varies in length, so the later items have no fixed place and
    // are left to the checked read.
    store_first(msg, limit, p1, p2);
    return read2(msg, limit, [&](In& r) {
        r.seek(kHdrLen);
        r.get(p1);
        r.get(p2);
        r.cstr(text_out, kMaxName + 1, kMaxName);
        const uint32_t count = r.u16();
        r.put(n, (uint16_t)count);
        r.room(c_out, count, c_cap);
        r.room(a_out, count, a_cap);
        r.room(b_out, count, b_cap);
        // The three values of an entry lie side by side on the wire but go to separate arrays,
        // each of which the caller may leave out.
        for (uint32_t i = 0; i < count && !r.bad; ++i) {
            r.get(at(c_out, i));
            r.get(at(a_out, i));
            r.get(at(b_out, i));
        }
        return 0;
    });
}

// Shares its layout with nmsg_udp_fill_recovery_msg; the caller's cmd makes the difference.
int32_t nmsg_udp_fill_arch_send_pll_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1, const char* text)
{
    return fill_named_text(msg, size, cmd, value, name, p1, text);
}

int32_t nmsg_udp_fill_recovery_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                   const char* name, int32_t p1, const char* text)
{
    return fill_named_text(msg, size, cmd, value, name, p1, text);
}

int32_t nmsg_udp_get_arch_send_pll_msg(const void* msg, uint32_t received, int32_t* p1,
                                       char* text_out)
{
    return get_named_text(msg, received, p1, text_out);
}

int32_t nmsg_udp_get_recovery_msg(const void* msg, uint32_t received, int32_t* p1,
                                  char* text_out)
{
    return get_named_text(msg, received, p1, text_out);
}

// p3 and the count stand behind the text, so their offsets move with its length and a reader has
// to pass the text first.
int32_t nmsg_udp_fill_check_suspend_msg(void* msg, uint32_t size, int16_t cmd, int32_t value,
                                        const char* name, int32_t p1, const char* text, int32_t p3,
                                        uint16_t n, const int64_t* a, const int64_t* b)
{
    return (int32_t)write2(msg, size, true, [&](Out& o) {
        o.header(cmd, value, name);
        o.i32(p1);
        o.cstr(text);
        o.i32(p3);
        o.u16(n);
        pairs_put(o, n, a, b);
    });
}

// The sign of the result is not enough to judge the message: a text that is too long answers 70
// with rc set to kInvalid. Callers must look at rc. Otherwise the result is the length read with
// the header included, or a negative code that rc repeats.
int32_t nmsg_udp_parse_check_suspend_msg(const void* msg, uint32_t received, int32_t* p1,
                                         char* text_out, int32_t* p3, uint16_t* n,
                                         int64_t* a_out, uint32_t a_cap, int64_t* b_out,
                                         uint32_t b_cap, int32_t* rc)
{
    if (rc != nullptr)
        *rc = 0;
    const uint32_t limit = msg_limit(msg, received);
    store_first(msg, limit, p1);
    // A separate look at the text's length at offset 68, behind the 64-byte header and p1. A
    // message too short for the field sets peek.bad and is left to the full read below.
    In peek{(const uint8_t*)msg, limit, false};
    peek.seek(kHdrLen + 4);
    const uint32_t text_len = peek.u16();
    if (!peek.bad && text_len > kMaxName) {
        /* The text's own check answers past the text's length field. */
        if (rc != nullptr)
            *rc = kInvalid;
        return 70;
    }
    const int32_t len = read2(msg, limit, [&](In& r) {
        r.seek(kHdrLen);
        r.get(p1);
        r.cstr(text_out, kMaxName + 1, kMaxName);
        r.get(p3);
        const uint32_t count = r.u16();
        r.put(n, (uint16_t)count);
        pairs_get(r, count, a_out, a_cap, b_out, b_cap);
        return (int32_t)r.pos;
    });
    if (len < 0 && rc != nullptr)
        *rc = len;
    return len;
}

// The count is 32 bits wide here, unlike the 16-bit counts of the other lists. w4 stands behind
// the text, apart from w1 to w3. A record takes 20 bytes and its two texts, the rest 13: one
// record with 3 and 5 characters makes 41.
int32_t nmsg_udp_fill_mraft_info(void* block, uint32_t size, const char (*names)[17],
                                 const char (*texts)[65], const int32_t* w1, const int32_t* w2,
                                 const int32_t* w3, const int32_t* w4, int32_t q1, int32_t q2,
                                 uint32_t n, uint8_t q3)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u32(n);
        for (uint32_t i = 0; i < n; ++i) {
            o.cstr(names != nullptr ? names[i] : nullptr, 16);
            o.i32(w1[i]);
            o.i32(w2[i]);
            o.i32(w3[i]);
            o.cstr(texts != nullptr ? texts[i] : nullptr, 64);
            o.i32(w4[i]);
        }
        o.i32(q1);
        o.i32(q2);
        o.u8(q3);
    });
}

int32_t nmsg_udp_get_mraft_info(const void* block, uint32_t received, char (*names_out)[17],
                                uint32_t names_cap, char (*texts_out)[65], uint32_t texts_cap,
                                int32_t* w1, uint32_t w1_cap, int32_t* w2, uint32_t w2_cap,
                                int32_t* w3, uint32_t w3_cap, int32_t* w4, uint32_t w4_cap,
                                int32_t* q1, int32_t* q2, uint32_t* n, int32_t* q3)
{
    return read2(block, received, [&](In& r) {
        const uint32_t count = r.u32();
        r.put(n, count);
        // The six arrays have their own capacities and are tested one by one, so one that is too
        // small refuses the block even if the others would do.
        r.room(names_out, count, names_cap);
        r.room(texts_out, count, texts_cap);
        r.room(w1, count, w1_cap);
        r.room(w2, count, w2_cap);
        r.room(w3, count, w3_cap);
        r.room(w4, count, w4_cap);
        // The count alone does not bound the work when the arrays are left out; the loop also ends
        // as soon as the block runs out of data.
        for (uint32_t i = 0; i < count && !r.bad; ++i) {
            r.cstr(slot(names_out, i), 17, 16);
            r.get(at(w1, i));
            r.get(at(w2, i));
            r.get(at(w3, i));
            r.cstr(slot(texts_out, i), 65, 64);
            r.get(at(w4, i));
        }
        r.get(q1);
        r.get(q2);
        // q3 is one byte on the wire and an int32 for the caller, so it comes back as 0 to 255 and
        // never negative.
        r.put(q3, (int32_t)r.u8());
        return (int32_t)r.pos;
    });
}

}  // extern "C"
