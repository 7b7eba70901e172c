/* The archive state an instance reports to its watcher: destination
   entries with their members, the sending statistics of a destination, the
   plain, extended, sync and subscribe information blocks built from them,
   the archive array message, the last-recovery block and the calculators
   that reserve room for the blocks. */
#include "cluster/watcher_msg_io.h"

#include <initializer_list>

using namespace ziz::wmsg;

namespace {

// The number of member slots in arch_dest_stat; it bounds the loops over member_name and
// member_status in both directions.
constexpr uint32_t kMaxMembers = 16;
// Longest text of a send block in characters, without its terminator.
constexpr uint32_t kMaxSendText = 519;
// Longest recovery text; with a terminator it fills the 513-byte slots of the text arrays.
constexpr uint32_t kMaxRecovText = 512;

// The text comes as its own argument so that nmsg_udp_arch_send_info_fill can pass the caller's
// pointer without copying it into a record. This function never reads s.s3.
void send_values_put(Out& o, const arch_send_stat& s, const char* s3)
{
    o.u8(s.s1);
    o.i32(s.s2);
    // Measuring to one past the limit tells a text that just fits from one that is too long: 519
    // characters pass, while 520 or more are refused instead of being cut.
    if (text_len(s3, kMaxSendText + 1) > kMaxSendText)
        o.fail();
    o.cstr(s3);
    o.i32(s.s4);
    for (int64_t v : {s.s5, s.s6, s.s7, s.s8, s.s9, s.s10})
        o.i64(v);
    o.i32(s.s11);
    o.i32(s.s12);
    for (int64_t v : {s.s13, s.s14, s.s15, s.s16})
        o.i64(v);
    o.i32(s.s17);
    o.i32(s.s18);
    for (int64_t v : {s.s19, s.s20, s.s21, s.s22, s.s23})
        o.i64(v);
}

/* The first-list record: the caller's byte, the entry and the send block. */
void first_record_put(Out& o, uint8_t byte, const arch_dest_stat* d, const arch_send_stat* s)
{
    o.u8(byte);
    dest_entry_put(o, d);
    send_block_put(o, s);
}

void first_record_get(In& r, uint8_t* byte, arch_dest_stat* d, arch_send_stat* s)
{
    r.get(byte);
    dest_entry_get(r, d);
    send_block_get(r, s);
}

}  // namespace

namespace ziz::wmsg {

// An entry takes 26 bytes and 17 more for each member: the count, a 16-byte name, the members, d1
// and d2. Two members make 60 bytes. d3 and d4 are not part of it; the extended block writes them
// itself.
void dest_entry_put(Out& o, const arch_dest_stat* d)
{
    const uint32_t c = d->n_members;
    /* The record has 16 member slots. */
    if (c > kMaxMembers)
        o.fail();
    o.u8(c);
    o.bytes(d->name, 16);
    // fail() does not leave the function, so the loop needs its own bound. With n_members 20 the
    // entry is refused, yet member_name must not be read past slot 15.
    for (uint32_t j = 0; j < c && j < kMaxMembers; ++j) {
        o.bytes(d->member_name[j], 16);
        o.u8(d->member_status[j]);
    }
    o.i64(d->d1);
    o.u8(d->d2);
}

void dest_entry_get(In& r, arch_dest_stat* d)
{
    // A null entry is read into this local, so its bytes are still consumed and whatever follows
    // is read from the right place.
    arch_dest_stat scratch;
    if (d == nullptr)
        d = &scratch;
    const uint32_t c = r.u8();
    // The count is stored as received, even above 16. With 20 members, 16 are kept and the other 4
    // are skipped as 68 bytes, so d1 is still found; a later walk over the members must stop at
    // 16. dest_entry_put refuses to send such a record again.
    r.put(&d->n_members, (uint8_t)c);
    r.name(d->name, 16);
    for (uint32_t j = 0; j < c && !r.bad; ++j) {
        if (j < kMaxMembers) {
            r.name(d->member_name[j], 16);
            r.get(&d->member_status[j]);
        } else {
            /* Members past the record's slots are skipped by their count. */
            r.skip(17);
        }
    }
    r.get(&d->d1);
    r.get(&d->d2);
}

void send_block_put(Out& o, const arch_send_stat* s)
{
    send_values_put(o, *s, s->s3);
}

// The mirror of send_values_put: same items, same order, same widths. A null record goes to the
// local one, so the block is still consumed.
void send_block_get(In& r, arch_send_stat* s)
{
    arch_send_stat scratch;
    if (s == nullptr)
        s = &scratch;
    r.get(&s->s1);
    r.get(&s->s2);
    r.cstr(s->s3, sizeof s->s3, kMaxSendText);
    r.get(&s->s4);
    for (int64_t* v : {&s->s5, &s->s6, &s->s7, &s->s8, &s->s9, &s->s10})
        r.get(v);
    r.get(&s->s11);
    r.get(&s->s12);
    for (int64_t* v : {&s->s13, &s->s14, &s->s15, &s->s16})
        r.get(v);
    r.get(&s->s17);
    r.get(&s->s18);
    for (int64_t* v : {&s->s19, &s->s20, &s->s21, &s->s22, &s->s23})
        r.get(v);
}

}  // namespace ziz::wmsg

extern "C" {

// Gathers the loose values into a record so that this call and send_block_put share one layout.
int32_t nmsg_udp_arch_send_info_fill(void* block, uint32_t size, uint8_t s1, int32_t s2,
                                     const char* s3, int32_t s4, int64_t s5, int64_t s6, int64_t s7,
                                     int64_t s8, int64_t s9, int64_t s10, int32_t s11, int32_t s12,
                                     int64_t s13, int64_t s14, int64_t s15, int64_t s16,
                                     int32_t s17, int32_t s18, int64_t s19, int64_t s20,
                                     int64_t s21, int64_t s22, int64_t s23)
{
    // s.s3 is deliberately left unset; the text goes to send_values_put as the separate s3
    // argument.
    arch_send_stat s;
    s.s1 = s1;
    s.s2 = s2;
    s.s4 = s4;
    s.s5 = s5;
    s.s6 = s6;
    s.s7 = s7;
    s.s8 = s8;
    s.s9 = s9;
    s.s10 = s10;
    s.s11 = s11;
    s.s12 = s12;
    s.s13 = s13;
    s.s14 = s14;
    s.s15 = s15;
    s.s16 = s16;
    s.s17 = s17;
    s.s18 = s18;
    s.s19 = s19;
    s.s20 = s20;
    s.s21 = s21;
    s.s22 = s22;
    s.s23 = s23;
    return (int32_t)write2(block, size, false, [&](Out& o) { send_values_put(o, s, s3); });
}

// The block is parsed into a local record first, so a refused block leaves the caller's outputs as
// they were.
int32_t nmsg_udp_arch_send_info_get(const void* block, uint32_t received, uint8_t* s1,
                                    int32_t* s2, char* s3, int32_t* s4, int64_t* s5,
                                    int64_t* s6, int64_t* s7, int64_t* s8, int64_t* s9,
                                    int64_t* s10, int32_t* s11, int32_t* s12, int64_t* s13,
                                    int64_t* s14, int64_t* s15, int64_t* s16, int32_t* s17,
                                    int32_t* s18, int64_t* s19, int64_t* s20, int64_t* s21,
                                    int64_t* s22, int64_t* s23)
{
    arch_send_stat s;
    const int32_t len = read2(block, received, [&](In& r) {
        send_block_get(r, &s);
        return (int32_t)r.pos;
    });
    if (len < 0)
        return len;
    // The pointer and the value have independent types here, so an output may differ from its
    // field as long as the assignment converts.
    auto out = [](auto* p, auto v) {
        if (p != nullptr)
            *p = v;
    };
    out(s1, s.s1);
    out(s2, s.s2);
    // Copies the text and its terminator, not the whole field. The buffer must hold 520 bytes for
    // the longest text of 519 characters.
    if (s3 != nullptr)
        memcpy(s3, s.s3, strlen(s.s3) + 1);
    out(s4, s.s4);
    out(s5, s.s5);
    out(s6, s.s6);
    out(s7, s.s7);
    out(s8, s.s8);
    out(s9, s.s9);
    out(s10, s.s10);
    out(s11, s.s11);
    out(s12, s.s12);
    out(s13, s.s13);
    out(s14, s.s14);
    out(s15, s.s15);
    out(s16, s.s16);
    out(s17, s.s17);
    out(s18, s.s18);
    out(s19, s.s19);
    out(s20, s.s20);
    out(s21, s.s21);
    out(s22, s.s22);
    out(s23, s.s23);
    return len;
}

// Two lists follow t, each behind its own count. Records of the first list start with a byte from
// bytes, those of the second have none. The arrays of one list run in parallel and need as many
// elements as its count says.
int32_t nmsg_udp_fill_arch_info(void* block, uint32_t size, uint16_t t, uint16_t r1,
                                const uint8_t* bytes, const arch_dest_stat* dests1,
                                const arch_send_stat* sends1, uint16_t r2,
                                const arch_dest_stat* dests2, const arch_send_stat* sends2)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u16(t);
        o.u16(r1);
        for (uint32_t i = 0; i < r1; ++i)
            first_record_put(o, bytes[i], &dests1[i], &sends1[i]);
        o.u16(r2);
        for (uint32_t i = 0; i < r2; ++i) {
            dest_entry_put(o, &dests2[i]);
            send_block_put(o, &sends2[i]);
        }
    });
}

int32_t nmsg_udp_get_arch_info(const void* block, uint32_t received, uint16_t* t, uint16_t* r1,
                               uint8_t* bytes_out, uint32_t bytes_cap, arch_dest_stat* dests1,
                               uint32_t dests1_cap, arch_send_stat* sends1, uint32_t sends1_cap,
                               uint16_t* r2, arch_dest_stat* dests2, uint32_t dests2_cap,
                               arch_send_stat* sends2, uint32_t sends2_cap)
{
    return read2(block, received, [&](In& r) {
        r.get(t);
        const uint32_t n1 = r.u16();
        r.put(r1, (uint16_t)n1);
        // The arrays of a list have separate capacities, so each is held against the count before
        // the first record is read.
        r.room(bytes_out, n1, bytes_cap);
        r.room(dests1, n1, dests1_cap);
        r.room(sends1, n1, sends1_cap);
        // An array the caller left out reaches the entry readers as null elements; they read into
        // their own locals, so the second list is still found behind the first.
        for (uint32_t i = 0; i < n1 && !r.bad; ++i)
            first_record_get(r, at(bytes_out, i), at(dests1, i), at(sends1, i));
        const uint32_t n2 = r.u16();
        r.put(r2, (uint16_t)n2);
        r.room(dests2, n2, dests2_cap);
        r.room(sends2, n2, sends2_cap);
        for (uint32_t i = 0; i < n2 && !r.bad; ++i) {
            dest_entry_get(r, at(dests2, i));
            send_block_get(r, at(sends2, i));
        }
        return (int32_t)r.pos;
    });
}

int32_t nmsg_udp_fill_arch_info_ex(void* block, uint32_t size, uint16_t t, uint16_t r1, uint16_t r2,
                                   const uint8_t* bytes, const arch_dest_stat* dests,
                                   int32_t selector)
{
    // One record list serves both counts. r1 decides its length, unless r1 is 0 and selector is 1,
    // when r2 does. With r1 0 and r2 3, selector 1 writes 3 records and selector 0 writes none;
    // with r1 2 and r2 3 there are 2 records for either.
    const uint32_t k = (r1 == 0 && selector == 1) ? r2 : r1;
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u16(t);
        o.u16(r1);
        o.u16(r2);
        for (uint32_t i = 0; i < k; ++i) {
            o.u8(bytes[i]);
            dest_entry_put(o, &dests[i]);
            o.u8(dests[i].d3);
            // d4 is an int32 in the record but one byte on the wire, so only 0 to 255 come back
            // unchanged: 300 would return as 44.
            o.u8((uint8_t)dests[i].d4);
        }
    });
}

// selector is not carried in the block. The reader must pass the value the writer used, or it
// expects a different number of records.
int32_t nmsg_udp_get_arch_info_ex(const void* block, uint32_t received, uint16_t* t,
                                  uint16_t* r1, uint16_t* r2, uint8_t* bytes_out,
                                  uint32_t bytes_cap, arch_dest_stat* dests,
                                  uint32_t dests_cap, int32_t selector)
{
    return read2(block, received, [&](In& r) {
        r.get(t);
        const uint32_t n1 = r.u16();
        const uint32_t n2 = r.u16();
        r.put(r1, (uint16_t)n1);
        r.put(r2, (uint16_t)n2);
        // Must stay the same rule as in nmsg_udp_fill_arch_info_ex.
        const uint32_t k = (n1 == 0 && selector == 1) ? n2 : n1;
        r.room(bytes_out, k, bytes_cap);
        r.room(dests, k, dests_cap);
        for (uint32_t i = 0; i < k && !r.bad; ++i) {
            r.get(at(bytes_out, i));
            arch_dest_stat* d = at(dests, i);
            dest_entry_get(r, d);
            // Both bytes are read before the null test, so the next record is found even when
            // dests is absent.
            const uint8_t d3 = (uint8_t)r.u8();
            const uint8_t d4 = (uint8_t)r.u8();
            if (d != nullptr) {
                r.put(&d->d3, d3);
                r.put(&d->d4, (int32_t)d4);
            }
        }
        return (int32_t)r.pos;
    });
}

// The records have the form of the first list in nmsg_udp_fill_arch_info, but no t goes in front
// and no second list follows.
int32_t nmsg_udp_fill_sync_arch_info(void* block, uint32_t size, uint16_t n, const uint8_t* bytes,
                                     const arch_dest_stat* dests, const arch_send_stat* sends)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u16(n);
        for (uint32_t i = 0; i < n; ++i)
            first_record_put(o, bytes[i], &dests[i], &sends[i]);
    });
}

int32_t nmsg_udp_get_sync_arch_info(const void* block, uint32_t received, uint16_t* n,
                                    uint8_t* bytes_out, uint32_t bytes_cap,
                                    arch_dest_stat* dests, uint32_t dests_cap,
                                    arch_send_stat* sends, uint32_t sends_cap)
{
    return read2(block, received, [&](In& r) {
        const uint32_t count = r.u16();
        r.put(n, (uint16_t)count);
        r.room(bytes_out, count, bytes_cap);
        r.room(dests, count, dests_cap);
        r.room(sends, count, sends_cap);
        for (uint32_t i = 0; i < count && !r.bad; ++i)
            first_record_get(r, at(bytes_out, i), at(dests, i), at(sends, i));
        return (int32_t)r.pos;
    });
}

// v, k and the k pairs are single values for the whole call and are repeated behind each of the n
// records. The tail takes 4 + 16 * k bytes, so 3 pairs add 52 bytes to every record.
int32_t nmsg_udp_fill_subscb_arch_info(void* block, uint32_t size, uint16_t n,
                                       const arch_dest_stat* dests, const arch_send_stat* sends,
                                       uint16_t v, uint16_t k, const int64_t* x, const int64_t* y)
{
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u16(n);
        for (uint32_t i = 0; i < n; ++i) {
            dest_entry_put(o, &dests[i]);
            send_block_put(o, &sends[i]);
            o.u16(v);
            o.u16(k);
            for (uint32_t j = 0; j < k; ++j) {
                o.i64(x[j]);
                o.i64(y[j]);
            }
        }
    });
}

int32_t nmsg_udp_get_subscb_arch_info(const void* block, uint32_t received, uint16_t* n,
                                      arch_dest_stat* dests, uint32_t dests_cap,
                                      arch_send_stat* sends, uint32_t sends_cap, uint16_t* v,
                                      uint16_t* k, int64_t* x_out, uint32_t x_cap,
                                      int64_t* y_out, uint32_t y_cap)
{
    return read2(block, received, [&](In& r) {
        const uint32_t count = r.u16();
        r.put(n, (uint16_t)count);
        r.room(dests, count, dests_cap);
        r.room(sends, count, sends_cap);
        for (uint32_t i = 0; i < count && !r.bad; ++i) {
            dest_entry_get(r, at(dests, i));
            send_block_get(r, at(sends, i));
            /* Every record's tail goes to the same outputs: the last stays. */
            r.get(v);
            // Each record carries its own pair count, so the capacities of x_out and y_out are
            // tested inside the loop. With no records v and k are not written at all.
            const uint32_t pairs = r.u16();
            r.put(k, (uint16_t)pairs);
            r.room(x_out, pairs, x_cap);
            r.room(y_out, pairs, y_cap);
            for (uint32_t j = 0; j < pairs && !r.bad; ++j) {
                r.get(at(x_out, j));
                r.get(at(y_out, j));
            }
        }
        return (int32_t)r.pos;
    });
}

int32_t nmsg_udp_get_arch_arr_info(const void* msg, uint32_t received, int16_t* cmd,
                                   uint8_t* count, char (*names_out)[17], uint32_t names_cap,
                                   uint8_t* attr1_out, uint32_t attr1_cap, uint8_t* attr2_out,
                                   uint32_t attr2_cap)
{
    return read2(msg, msg_limit(msg, received), [&](In& r) {
        // The whole header must be there before the reader jumps to the command inside it and then
        // on to the body.
        r.check(r.has(kHdrLen));
        r.seek(kOffCmd);
        r.get(cmd);
        r.seek(kHdrLen);
        const uint32_t entries = r.u8();
        // At most 8 entries are accepted; a larger count refuses the message before the loop
        // starts.
        r.check(entries <= 8);
        r.put(count, (uint8_t)entries);
        r.room(names_out, entries, names_cap);
        r.room(attr1_out, entries, attr1_cap);
        r.room(attr2_out, entries, attr2_cap);
        for (uint32_t i = 0; i < entries && !r.bad; ++i) {
            /* The message must reach the entry's start. */
            r.check(r.pos < r.limit);
            // The length stands at the start of the entry and the text at its end. At most 16
            // characters are accepted, which leaves room for a terminator in the 17-byte slot.
            const uint32_t n = r.u8();
            r.check(n <= 16);
            if (attr1_out != nullptr)
                r.get(attr1_out + i);
            if (attr2_out != nullptr)
                r.get(attr2_out + i);
            r.text(slot(names_out, i), n, 17);
        }
        // A complete message answers 0, not the length read, unlike the block readers here.
        return 0;
    });
}

int32_t nmsg_udp_fill_last_recov_info(void* block, uint32_t size, uint16_t n, const void* unused,
                                      const int64_t* a, const int32_t* b, const int32_t* c,
                                      const int32_t* d, const char (*texts)[513])
{
    (void)unused;
    return (int32_t)write2(block, size, false, [&](Out& o) {
        o.u16(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Two zero bytes open each record; the reader skips them without looking at their
            // value.
            o.u16(0);
            o.i64(a[i]);
            o.i32(b[i]);
            o.i32(c[i]);
            o.i32(d[i]);
            const char* t = texts != nullptr ? texts[i] : nullptr;
            // Measured with 512 itself as the bound, so a longer text is cut there, where
            // send_values_put refuses one. A record takes 24 bytes and its text.
            const uint32_t len = text_len(t, kMaxRecovText);
            o.u16(len);
            o.bytes(t, len);
        }
    });
}

int32_t nmsg_udp_get_last_recov_info(const void* block, uint32_t received, uint16_t* n,
                                     void* unused, int64_t* a_out, uint32_t a_cap,
                                     int32_t* b_out, uint32_t b_cap, int32_t* c_out,
                                     uint32_t c_cap, int32_t* d_out, uint32_t d_cap,
                                     char (*texts_out)[513], uint32_t texts_cap)
{
    (void)unused;
    return read2(block, received, [&](In& r) {
        const uint32_t count = r.u16();
        r.put(n, (uint16_t)count);
        r.room(a_out, count, a_cap);
        r.room(b_out, count, b_cap);
        r.room(c_out, count, c_cap);
        r.room(d_out, count, d_cap);
        r.room(texts_out, count, texts_cap);
        for (uint32_t i = 0; i < count && !r.bad; ++i) {
            r.skip(2);
            r.get(at(a_out, i));
            r.get(at(b_out, i));
            r.get(at(c_out, i));
            r.get(at(d_out, i));
            const uint32_t len = r.u16();
            // The length is tested before the copy, since the slots have 513 bytes.
            r.check(len <= kMaxRecovText);
            r.bytes(slot(texts_out, i), len);
        }
        return (int32_t)r.pos;
    });
}

// Only the counts go in, not the texts or members, so this is a size to reserve and not the exact
// length. The largest possible sum, with four counts of 65535, is 268365837 and fits the 32-bit
// result.
uint32_t nmsg_udp_arch_info_len_calc(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    return 960u * a + 959u * b + 958u * c + 1218u * d + 12;
}

// The room for an extended block with n records at full size: 6 bytes for t and the two counts,
// then 301 for each record, made of its leading byte, an entry with 16 members (298) and the bytes
// of d3 and d4. Two records reserve 608.
uint32_t nmsg_udp_arch_info_len_calc_ex(uint16_t n)
{
    return 301u * n + 6;
}

}  // extern "C"
