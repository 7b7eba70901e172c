/* Writing and reading the fields of the parameter messages exchanged with
   peers: little-endian numbers at any alignment, texts with a length or a
   terminator. The reader never passes the end it was given and remembers
   that it tried to. */
#ifndef ZIZ_PARAMFILES_MSG_BYTES_H
#define ZIZ_PARAMFILES_MSG_BYTES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/byte_order.h"

namespace ziz_paramfiles {

/* The length of a text that may be missing: 0 for none. */
inline size_t text_len(const char* t) { return t != nullptr ? strlen(t) : 0; }

/* Writes at most cap bytes: a value that would pass the end is dropped
   and marks the body short (a text that grew after the length was
   computed never runs past the buffer). */
class MsgOut {
public:
    explicit MsgOut(uint8_t* p, size_t cap = SIZE_MAX) : p_(p), cap_(cap) {}
    void u8(uint8_t v)
    {
        if (room(1))
            p_[n_++] = v;
    }
    void u16(uint16_t v)
    {
        if (room(2))
            zq_put_le16(p_ + n_, v), n_ += 2;
    }
    void u32(uint32_t v)
    {
        if (room(4))
            zq_put_le32(p_ + n_, v), n_ += 4;
    }
    void f64(double v)
    {
        uint64_t bits;
        memcpy(&bits, &v, sizeof bits);
        if (room(8))
            zq_put_le64(p_ + n_, bits), n_ += 8;
    }
    void bytes(const void* src, size_t len)
    {
        if (len != 0 && room(len)) {
            memcpy(p_ + n_, src, len);
            n_ += len;
        }
    }
    /* u32 length, then the bytes; a missing text has length 0. */
    void counted(const char* text)
    {
        const size_t len = text_len(text);
        u32(static_cast<uint32_t>(len));
        bytes(text, len);
    }
    /* The bytes and a terminator; a missing text is a single 0. */
    void terminated(const char* text)
    {
        if (text != nullptr)
            bytes(text, strlen(text));
        u8(0);
    }
    uint8_t* at(size_t pos) { return p_ + pos; }
    size_t size() const { return n_; }
    bool ok() const { return ok_; }

private:
    bool room(size_t k)
    {
        if (!ok_ || k > cap_ - n_)
            ok_ = false;
        return ok_;
    }
    uint8_t* p_;
    size_t cap_;
    size_t n_ = 0;
    bool ok_ = true;
};

class MsgIn {
public:
    MsgIn(const uint8_t* p, size_t len) : p_(p), len_(len) {}
    bool ok() const { return ok_; }
    size_t pos() const { return n_; }
    size_t left() const { return len_ - n_; }
    bool need(size_t k)
    {
        if (!ok_ || k > len_ - n_)
            ok_ = false;
        return ok_;
    }
    uint8_t u8() { return need(1) ? p_[n_++] : 0; }
    uint16_t u16()
    {
        if (!need(2))
            return 0;
        n_ += 2;
        return zq_get_le16(p_ + n_ - 2);
    }
    uint32_t u32()
    {
        if (!need(4))
            return 0;
        n_ += 4;
        return zq_get_le32(p_ + n_ - 4);
    }
    double f64()
    {
        if (!need(8))
            return 0;
        const uint64_t bits = zq_get_le64(p_ + n_);
        n_ += 8;
        double v;
        memcpy(&v, &bits, sizeof v);
        return v;
    }
    /* A text ending in a terminator inside the message; its start, or
       nullptr. */
    const char* terminated()
    {
        if (!ok_)
            return nullptr;
        const void* end = memchr(p_ + n_, 0, len_ - n_);
        if (end == nullptr) {
            ok_ = false;
            return nullptr;
        }
        const char* s = reinterpret_cast<const char*>(p_ + n_);
        n_ = static_cast<const uint8_t*>(end) - p_ + 1;
        return s;
    }
    /* A u32-counted text; its bytes (not terminated) and length. */
    const uint8_t* counted(uint32_t* length)
    {
        *length = u32();
        if (!need(*length))
            return nullptr;
        n_ += *length;
        return p_ + n_ - *length;
    }
    /* k bytes in place, or nullptr. */
    const uint8_t* bytes(size_t k)
    {
        if (!need(k))
            return nullptr;
        n_ += k;
        return p_ + n_ - k;
    }
    void skip_to(size_t pos)
    {
        if (pos > len_)
            ok_ = false;
        else
            n_ = pos;
    }

private:
    const uint8_t* p_;
    size_t len_;
    size_t n_ = 0;
    bool ok_ = true;
};

} // namespace ziz_paramfiles

#endif
