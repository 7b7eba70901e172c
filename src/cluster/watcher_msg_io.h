/* The cursors that every watcher-message codec writes and reads through.
   Each codec is written once as a walk over its fields and run twice: a
   dry run that only measures and checks (what the fields cannot hold, what
   the received bytes and the caller's capacities cannot take), then, when
   nothing failed, the run that writes or stores. So a refusal leaves the
   caller's buffers as they were. */
#ifndef ZIZ_CLUSTER_WATCHER_MSG_IO_H
#define ZIZ_CLUSTER_WATCHER_MSG_IO_H

#include <stdint.h>
#include <stddef.h>
#include <string.h>

#include "base/byte_order.h"
#include "zizorevu/zq_watcher_msg.h"

namespace ziz::wmsg {

inline constexpr uint32_t kHdrLen = NMSG_HDR_LEN;
inline constexpr int32_t kInvalid = NMSG_INVALID_MSG;
/* Header field offsets. */
inline constexpr uint32_t kOffCheck = 4;
inline constexpr uint32_t kOffCmd = 5;
inline constexpr uint32_t kOffValue = 7;
inline constexpr uint32_t kOffName = 11;
inline constexpr uint32_t kOffEnvValue = 27;
inline constexpr uint32_t kOffEnvOffset = 31;
inline constexpr uint32_t kOffVersion = 33;

/* Length of a text cut to cap bytes (cap 0: no cut); null is empty. */
inline uint32_t text_len(const char* s, uint32_t cap)
{
    if (s == nullptr)
        return 0;
    if (cap == 0)
        return (uint32_t)strlen(s);
    return (uint32_t)strnlen(s, cap);
}

/* Writer. In the dry run nothing is written, only the position moves. A
   field that cannot hold its value marks the walk bad. */
struct Out {
    uint8_t* base;
    bool dry;
    uint32_t pos = 0;
    bool bad = false;

    uint8_t* here() { return base + pos; }
    void fail() { bad = true; }
    void u8(uint32_t v)
    {
        if (!dry)
            base[pos] = (uint8_t)v;
        pos += 1;
    }
    void u16(uint32_t v)
    {
        if (!dry)
            zq_put_le16(here(), (uint16_t)v);
        pos += 2;
    }
    void u32(uint32_t v)
    {
        if (!dry)
            zq_put_le32(here(), v);
        pos += 4;
    }
    void u64(uint64_t v)
    {
        if (!dry)
            zq_put_le64(here(), v);
        pos += 8;
    }
    void i16(int16_t v) { u16((uint16_t)v); }
    void i32(int32_t v) { u32((uint32_t)v); }
    void i64(int64_t v) { u64((uint64_t)v); }
    /* n bytes of p, or n zeros for an absent p. */
    void bytes(const void* p, uint32_t n)
    {
        if (!dry && n != 0) {
            if (p != nullptr)
                memcpy(here(), p, n);
            else
                memset(here(), 0, n);
        }
        pos += n;
    }
    void zeros(uint32_t n) { bytes(nullptr, n); }
    /* A fixed field of width bytes: the text cut to width, zero-padded. */
    void name(const char* s, uint32_t width)
    {
        uint32_t n = text_len(s, width);
        if (!dry) {
            memset(here(), 0, width);
            if (n != 0)
                memcpy(here(), s, n);
        }
        pos += width;
    }
    /* A u16 length and the text, cut to cap bytes (0: whole); a length
       that 16 bits cannot hold is refused. */
    void cstr(const char* s, uint32_t cap = 0)
    {
        uint32_t n = text_len(s, cap);
        if (n > 0xFFFF)
            fail();
        u16(n);
        bytes(s, n);
    }
    void header(int16_t cmd, int32_t value, const char* nm)
    {
        if (!dry) {
            memset(base, 0, kHdrLen);
            zq_put_le16(base + kOffCmd, (uint16_t)cmd);
            zq_put_le32(base + kOffValue, (uint32_t)value);
        }
        pos = kOffName;
        name(nm, 16);
        pos = kHdrLen;
    }
};

/* Element i of an output array, or null for an absent array. */
template <class T>
T* at(T* p, uint32_t i)
{
    return p != nullptr ? p + i : nullptr;
}

/* Slot i of an output array of fixed slots, or null for an absent array. */
template <size_t N>
char* slot(char (*p)[N], uint32_t i)
{
    return p != nullptr ? p[i] : nullptr;
}

/* Reader over [base, base + limit). A read past the limit, or a check
   that fails, marks the walk bad; outputs are stored only in the storing
   run and only when given. */
struct In {
    const uint8_t* base;
    uint32_t limit;
    bool store;
    uint32_t pos = 0;
    bool bad = false;

    const uint8_t* here() const { return base + pos; }
    bool fail()
    {
        bad = true;
        return false;
    }
    bool check(bool ok) { return ok || fail(); }
    bool need(uint32_t n) { return !bad && (n <= limit - pos || fail()); }
    bool has(uint32_t n) const { return !bad && n <= limit - pos; }
    void seek(uint32_t p)
    {
        if (p > limit)
            fail();
        else
            pos = p;
    }
    void skip(uint32_t n)
    {
        if (need(n))
            pos += n;
    }
    uint32_t u8()
    {
        if (!need(1))
            return 0;
        return base[pos++];
    }
    uint32_t u16()
    {
        if (!need(2))
            return 0;
        pos += 2;
        return zq_get_le16(base + pos - 2);
    }
    uint32_t u32()
    {
        if (!need(4))
            return 0;
        pos += 4;
        return zq_get_le32(base + pos - 4);
    }
    uint64_t u64()
    {
        if (!need(8))
            return 0;
        pos += 8;
        return zq_get_le64(base + pos - 8);
    }
    template <class T>
    void put(T* out, T v)
    {
        if (store && out != nullptr && !bad)
            *out = v;
    }
    template <class T>
    void get(T* out)
    {
        uint64_t v;
        if constexpr (sizeof(T) == 1)
            v = u8();
        else if constexpr (sizeof(T) == 2)
            v = u16();
        else if constexpr (sizeof(T) == 4)
            v = u32();
        else
            v = u64();
        put(out, (T)v);
    }
    /* n bytes into out (no terminator). */
    void bytes(void* out, uint32_t n)
    {
        if (!need(n))
            return;
        if (store && out != nullptr && n != 0)
            memcpy(out, here(), n);
        pos += n;
    }
    /* A fixed field of width bytes into a slot of width + 1, terminated. */
    void name(char* out, uint32_t width)
    {
        if (!need(width))
            return;
        if (store && out != nullptr) {
            memcpy(out, here(), width);
            out[width] = '\0';
        }
        pos += width;
    }
    /* n text bytes and a terminator into out of cap bytes. */
    void text(char* out, uint32_t n, uint32_t cap)
    {
        if (out != nullptr && !check(n < cap))
            return;
        if (!need(n))
            return;
        if (store && out != nullptr) {
            memcpy(out, here(), n);
            out[n] = '\0';
        }
        pos += n;
    }
    /* A u16 length of at most max (0: any) and the text, terminated. */
    uint32_t cstr(char* out, uint32_t cap, uint32_t max = 0)
    {
        uint32_t n = u16();
        if (max != 0 && n > max)
            fail();
        text(out, n, cap);
        return n;
    }
    /* The header's cmd, value and name (into 17 bytes). */
    void header(int16_t* cmd, int32_t* value, char* name_out)
    {
        check(has(kHdrLen));
        seek(kOffCmd);
        get(cmd);
        get(value);
        name(name_out, 16);
    }
    /* count elements fit an output of cap elements (absent: skipped). */
    template <class T>
    bool room(const T* out, uint32_t count, uint32_t cap)
    {
        return out == nullptr || check(count <= cap);
    }
};

/* n pairs (a[i], b[i]) of int64. */
inline void pairs_put(Out& o, uint32_t n, const int64_t* a, const int64_t* b)
{
    for (uint32_t i = 0; i < n; ++i) {
        o.i64(a[i]);
        o.i64(b[i]);
    }
}

inline void pairs_get(In& r, uint32_t n, int64_t* a, uint32_t a_cap, int64_t* b, uint32_t b_cap)
{
    r.room(a, n, a_cap);
    r.room(b, n, b_cap);
    for (uint32_t i = 0; i < n && !r.bad; ++i) {
        r.get(at(a, i));
        r.get(at(b, i));
    }
}

/* Runs a reader walk dry, then storing: the walk's answer, or
   NMSG_INVALID_MSG when the dry run failed. */
template <class Walk>
int32_t read2(const void* buf, uint32_t limit, Walk&& walk)
{
    /* Lengths are answered in an int32: nothing past 2 GiB is read. */
    if (limit > 0x7FFFFFFFu)
        limit = 0x7FFFFFFFu;
    In dry{(const uint8_t*)buf, limit, false};
    walk(dry);
    if (dry.bad)
        return kInvalid;
    In real{(const uint8_t*)buf, limit, true};
    return walk(real);
}

/* The bytes of a whole message that a reader may use: msg_len, when the
   header's length lies within the bytes received; else 0. */
inline uint32_t msg_limit(const void* msg, uint32_t received)
{
    if (msg == nullptr || received < 4)
        return 0;
    uint32_t len = zq_get_le32((const uint8_t*)msg);
    return len <= received ? len : 0;
}

/* Runs a writer walk dry, then writing into buf's size bytes: the length
   written, or 0 when the dry run failed or the walk does not fit (nothing
   written). set_len stores it in msg_len. */
template <class Walk>
uint32_t write2(void* buf, uint32_t size, bool set_len, Walk&& walk, uint32_t max = 0xFFFFFFFFu)
{
    Out dry{(uint8_t*)buf, true};
    walk(dry);
    if (dry.bad || dry.pos > max || dry.pos > size || buf == nullptr)
        return 0;
    Out real{(uint8_t*)buf, false};
    walk(real);
    if (set_len)
        zq_put_le32((uint8_t*)buf, real.pos);
    return real.pos;
}

/* The destination entry and the send block shared by the archive bodies. */
void dest_entry_put(Out& o, const arch_dest_stat* d);
void dest_entry_get(In& r, arch_dest_stat* d);
void send_block_put(Out& o, const arch_send_stat* s);
void send_block_get(In& r, arch_send_stat* s);

}  // namespace ziz::wmsg

#endif
