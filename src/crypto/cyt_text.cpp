/*
 * 7-in-8 packing of cipher values and the obscuring of texts. Packing
 * reads the input as one bit string, most significant bit first, and puts
 * each 7 bits into the upper bits of a byte whose lowest bit is 1, so no
 * packed byte is zero. Seven whole bytes make eight packed ones; the
 * loops take that step at a time and a bit loop does the tail.
 */
#include "crypto/cyt_text.h"

#include <array>
#include <cstring>

#include "os/mem_heap.h"
#include "os/mem_obj.h"

namespace {

/* The obscuring swaps bits 0 and 5, 1 and 3, 2 and 6, 4 and 7: a fixed
   permutation that is its own inverse. Texts obscured by one release are
   read back by another, so it never changes. */
constexpr int kSwap[8] = {5, 3, 6, 1, 7, 0, 2, 4};

constexpr std::array<uint8_t, 256> make_obscure_table()
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        int out = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i))
                out |= 1 << kSwap[i];
        t[static_cast<size_t>(b)] = static_cast<uint8_t>(out);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kObscure = make_obscure_table();
static_assert(kObscure[0] == 0 && kObscure[1] == 0x20 && kObscure[0x80] == 0x10);

bool overlaps(const uint8_t* a, uint64_t a_len, const uint8_t* b, uint64_t b_len)
{
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + b_len && y < x + a_len;
}

/* A copy of the input in a region heap made for the call, so that the
   output may overwrite the input. */
class WorkCopy {
public:
    WorkCopy(mem_ctx* ctx, const uint8_t* in, uint32_t length) : ctx_(ctx)
    {
        mem_heap* heap = mem_heap_create_low(ctx, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0);
        if (heap == nullptr)
            return;
        obj_ = rt_memobj_create_ex(ctx, RT_MEMOBJ_HEAP, heap, __FILE__, __LINE__);
        if (obj_ == nullptr) {
            mem_heap_free(ctx, heap);
            return;
        }
        auto* p = static_cast<uint8_t*>(obj_->alloc(ctx, obj_->target, length, __FILE__, __LINE__));
        if (p != nullptr) {
            std::memcpy(p, in, length);
            data_ = p;
            length_ = length;
        }
    }
    /* The input may be a cipher value's plain side: wipe it. */
    ~WorkCopy()
    {
        if (data_ != nullptr)
            explicit_bzero(data_, length_);
        rt_memobj_destroy(ctx_, obj_);
    }
    WorkCopy(const WorkCopy&) = delete;
    WorkCopy& operator=(const WorkCopy&) = delete;
    const uint8_t* data() const { return data_; }

private:
    mem_ctx* ctx_;
    rt_memobj* obj_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t length_ = 0;
};

uint64_t load_be64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

void store_be64(uint8_t* p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

/* Eight groups of 7 bits, the first in the top bits of v's low 56 bits,
   as the 8 packed bytes of one big-endian word. */
uint64_t spread(uint64_t v)
{
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k)
        w |= ((v >> (49 - 7 * k)) & 0x7F) << (57 - 8 * k);
    return w | 0x0101010101010101u;
}

void pack(const uint8_t* in, uint32_t length, uint8_t* out)
{
    uint32_t i = 0;
    // A whole word can be read while one byte beyond the group remains.
    for (; i + 8 <= length; i += 7, out += 8)
        store_be64(out, spread(load_be64(in + i) >> 8));
    for (; i + 7 <= length; i += 7, out += 8) {
        uint64_t v = 0;
        for (int k = 0; k < 7; ++k)
            v = v << 8 | in[i + k];
        store_be64(out, spread(v));
    }
    const uint32_t rest = length - i;
    if (rest == 0)
        return;
    uint64_t v = 0;
    for (uint32_t k = 0; k < 7; ++k)
        v = v << 8 | (k < rest ? in[i + k] : 0);
    const uint32_t groups = (8 * rest + 6) / 7;
    const uint64_t w = spread(v);
    for (uint32_t k = 0; k < groups; ++k)
        out[k] = static_cast<uint8_t>(w >> (56 - 8 * k));
}

void unpack(const uint8_t* in, uint32_t length, uint8_t* out)
{
    uint32_t i = 0;
    // A whole word can be written while one output byte beyond remains.
    for (; i + 16 <= length; i += 8, out += 7) {
        const uint64_t w = load_be64(in + i);
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v |= ((w >> (57 - 8 * k)) & 0x7F) << (49 - 7 * k);
        store_be64(out, v << 8);
    }
    for (; i + 8 <= length; i += 8, out += 7) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v = v << 7 | in[i + k] >> 1;
        for (int k = 0; k < 7; ++k)
            out[k] = static_cast<uint8_t>(v >> (48 - 8 * k));
    }
    const uint32_t rest = length - i;
    uint64_t v = 0;
    for (uint32_t k = 0; k < 8; ++k)
        v = v << 7 | (k < rest ? in[i + k] >> 1 : 0);
    const uint32_t bytes = 7 * rest / 8;
    for (uint32_t k = 0; k < bytes; ++k)
        out[k] = static_cast<uint8_t>(v >> (48 - 8 * k));
}

/* Runs a step from the input, or from a copy of it when the output
   overlaps it; false when no copy could be made. */
bool through_copy(mem_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out, uint64_t out_len,
                  void (*step)(const uint8_t*, uint32_t, uint8_t*))
{
    if (!overlaps(in, length, out, out_len)) {
        step(in, length, out);
        return true;
    }
    WorkCopy copy(ctx, in, length);
    if (copy.data() == nullptr)
        return false;
    step(copy.data(), length, out);
    return true;
}

}  // namespace

extern "C" {

int32_t cyt_str_need_encode(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr)
        return 0;
    return std::memchr(bytes, 0, length) != nullptr ? 1 : 0;
}

uint64_t cyt_calc_encode_size(uint32_t length)
{
    return (8 * static_cast<uint64_t>(length) + 6) / 7;
}

int32_t cyt_encode_str(mem_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out,
                       uint32_t capacity, uint32_t* out_length)
{
    const uint64_t need = cyt_calc_encode_size(length);
    if (need > capacity || (length > 0 && (in == nullptr || out == nullptr)))
        return 0;
    if (length == 0) {
        if (out_length != nullptr)
            *out_length = 0;
        return 1;
    }
    if (!through_copy(ctx, in, length, out, need, pack))
        return 0;
    if (out_length != nullptr)
        *out_length = static_cast<uint32_t>(need);
    return 1;
}

int32_t cyt_decode_str(mem_ctx* ctx, const uint8_t* in, uint32_t length, uint8_t* out,
                       uint32_t capacity, uint32_t* out_length)
{
    const uint32_t need = static_cast<uint32_t>(7 * static_cast<uint64_t>(length) / 8);
    if (need > capacity || (length > 0 && in == nullptr) || (need > 0 && out == nullptr))
        return 0;
    if (need > 0 && !through_copy(ctx, in, length, out, need, unpack))
        return 0;
    if (out_length != nullptr)
        *out_length = need;
    return 1;
}

uint8_t cyt_encryption_char(uint8_t byte)
{
    return kObscure[byte];
}

void cyt_encryption_for_txt(const char* text, char* out)
{
    if (out == nullptr)
        return;
    size_t i = 0;
    if (text != nullptr)
        for (; text[i] != '\0'; ++i)
            out[i] = static_cast<char>(kObscure[static_cast<uint8_t>(text[i])]);
    out[i] = '\0';
}

}  // extern "C"
