/* Compact stored column forms read as outside input: every decoder runs on
   arbitrary bytes within a room taken from the input and never writes past
   it; what decodes re-packs (6-bit texts) or re-reads (bitmaps) the same;
   arbitrary texts, doubles and bitmaps survive a round trip. */
#include <cmath>
#include <cstring>
#include <vector>

#include "batch/dta_cpr.h"
#include "common/compress.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Fills output buffers before a decode; a different value past the room shows an overrun.
constexpr uint8_t kColumnGuard = 0xA5;

bool g_ready = false;

void ready()
{
    if (g_ready)
        return;
    cpr_dll_init(CPR_LOAD_ZLIB);
    FUZZ_CHECK(dta_cpr_words_create(nullptr, 1021) == 0);
    g_ready = true;
}

/* Output buffers one guard byte longer than the room. */
bool guard_kept(const Bytes& out, uint32_t room)
{
    // Everything from room to the end is checked, so the caller sets the guard's width by the
    // buffer size: 16 extra bytes in text_forms, one for the decimal in number_forms.
    for (size_t i = room; i < out.size(); ++i)
        if (out[i] != kColumnGuard)
            return false;
    return true;
}

void text_forms(const Bytes& in, uint32_t room)
{
    for (uint16_t form : {1, 2}) {
        Bytes out(room + 16, kColumnGuard);
        uint16_t len = 0;
        const int32_t rc = dta_decompress_ex(in.data(), static_cast<uint16_t>(in.size()),
                                             out.data(), room, &len, form);
        FUZZ_CHECK(rc == 0 || rc == DTA_CPR_ERR_CONVERSION);
        FUZZ_CHECK(guard_kept(out, room));
        FUZZ_CHECK(len <= room);
        // Only form 1 is packed again, because dta_compress answers form 1, as the check on pform
        // below requires.
        if (rc != 0 || form != 1)
            continue;
        /* Whatever unpacks packs back to a prefix-equal stream and unpacks
           to the same text again. */
        Bytes packed(len * 3 + 1);
        uint16_t plen = 0;
        uint16_t pform = 0;
        dta_compress(out.data(), len, packed.data(), &plen, &pform);
        Bytes again(len + 1);
        uint16_t alen = 0;
        FUZZ_CHECK(dta_decompress_ex(packed.data(), plen, again.data(), len, &alen, 1) == 0);
        FUZZ_CHECK(alen == len && std::memcmp(again.data(), out.data(), len) == 0);
    }
    /* The input as a text round-trips through the 6-bit packing. */
    Bytes packed(in.size() * 3 + 1);
    uint16_t plen = 0;
    uint16_t pform = 0;
    dta_compress(in.data(), static_cast<uint16_t>(in.size()), packed.data(), &plen, &pform);
    // The bound is two and a half packed bytes per text byte, rounded up: 3 bytes give plen * 4 <=
    // 33, so at most 8, which fits the 10 bytes allocated above.
    FUZZ_CHECK(pform == 1 && plen * 4 <= in.size() * 10 + 3);
    Bytes back(in.size() + 1);
    uint16_t blen = 0;
    FUZZ_CHECK(dta_decompress_ex(packed.data(), plen, back.data(),
                                 static_cast<uint32_t>(in.size()), &blen, 1) == 0);
    FUZZ_CHECK(blen == in.size() && std::memcmp(back.data(), in.data(), blen) == 0);
}

void number_forms(const Bytes& in)
{
    if (in.size() >= 8) {
        uint8_t out[8];
        uint16_t len = 0;
        const uint16_t form = dta_compress_float(in.data(), out, &len);
        FUZZ_CHECK(form <= 2 && len == (form == 0 ? 8 : form == 1 ? 1 : 3));
        if (form != 0) {
            double back = 0;
            double v = 0;
            std::memcpy(&v, in.data(), 8);
            FUZZ_CHECK(dta_decompress_float(out, &back, len) == 0);
            // A packed double has to come back exact. NaN never equals itself, so the equality
            // forces it to stay in form 0; -0.0 does equal 0.0, so the sign test is needed to keep
            // it, and every negative value, in form 0 too.
            FUZZ_CHECK(back == v && !std::signbit(back));
        }
    }
    if (in.size() >= 3) {
        uint8_t small[2];
        uint8_t back[3];
        if (dta_compress_date(in.data(), small) == 1) {
            dta_decompress_date(small, back);
            FUZZ_CHECK(std::memcmp(back, in.data(), 3) == 0);
        }
        const uint16_t b = static_cast<uint16_t>(in[1] | in[2] << 8);
        // The first byte serves twice, as the decoder's first argument and as the room, so rooms
        // run from 0 to 255. The extra byte in out holds the guard and keeps the buffer non-empty
        // for room 0.
        const uint32_t room = in[0];
        Bytes out(room + 1, kColumnGuard);
        uint16_t len = 0;
        const int32_t rc = dta_decompress_dec_ex(in[0], b, in.data() + 3,
                                                 static_cast<uint16_t>(in.size() - 3),
                                                 out.data(), room, &len);
        FUZZ_CHECK(rc == 0 || rc == DTA_CPR_ERR_CONVERSION);
        FUZZ_CHECK(guard_kept(out, room) && len <= room);
    }
}

void binary_forms(const Bytes& in, uint16_t capacity)
{
    Bytes out(capacity + 16, kColumnGuard);
    uint16_t len = 0;
    const int32_t rc = dta_decompress_binary(in.data(), static_cast<uint16_t>(in.size()),
                                             out.data(), capacity, &len, 1);
    FUZZ_CHECK(rc == 0 || rc == DTA_CPR_ERR_CONVERSION);
    FUZZ_CHECK(guard_kept(out, capacity) && len <= capacity);

    Bytes bitmap(DTA_BMJ_BITMAP_LEN + 16, kColumnGuard);
    const uint8_t* got = nullptr;
    const int32_t brc = dta_decompress_bmj_bitmap_info_ex(
        in.data(), static_cast<uint16_t>(in.size()), bitmap.data(), capacity, &got, &len);
    FUZZ_CHECK(brc == 0 || brc == DTA_CPR_ERR_CONVERSION);
    // capacity can reach 8190, more than the bitmap buffer holds, so the decoder must stop at
    // DTA_BMJ_BITMAP_LEN by itself; with a smaller capacity the guard starts there.
    FUZZ_CHECK(guard_kept(bitmap, capacity < DTA_BMJ_BITMAP_LEN ? capacity : DTA_BMJ_BITMAP_LEN));
    FUZZ_CHECK((brc == 0) == (got != nullptr));
    if (brc == 0 && in[0] == DTA_BMJ_FORM_LIST)
        for (size_t i = 1; i + 1 < in.size(); i += 2) {
            // Entries after the form byte are little-endian bit numbers, counted from the high bit
            // of each byte: 0A 00 is bit 10, so byte 1 and mask 0x20. An odd last byte is not an
            // entry.
            const uint32_t bit = in[i] | in[i + 1] << 8;
            FUZZ_CHECK((got[bit / 8] & (0x80 >> (bit % 8))) != 0);
        }

    /* Any 2,048 bytes survive the bitmap forms. */
    Bytes map(DTA_BMJ_BITMAP_LEN, 0);
    std::memcpy(map.data(), in.data(), in.size() < map.size() ? in.size() : map.size());
    Bytes stored(DTA_BMJ_BITMAP_LEN + 1);
    uint16_t slen = 0;
    FUZZ_CHECK(dta_compress_bmj_bitmap_info(map.data(), DTA_BMJ_BITMAP_LEN, stored.data(),
                                            &slen) == 0);
    Bytes back(DTA_BMJ_BITMAP_LEN);
    got = dta_decompress_bmj_bitmap_info(stored.data(), slen, back.data(), DTA_BMJ_BITMAP_LEN,
                                         &len);
    FUZZ_CHECK(got != nullptr && len == DTA_BMJ_BITMAP_LEN);
    FUZZ_CHECK(std::memcmp(got, map.data(), DTA_BMJ_BITMAP_LEN) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ready();
    // The upper limit keeps the input lengths, and packed lengths up to 2.5 times as long, within
    // the 16-bit counters.
    if (size < 2 || size > 4096)
        return 0;
    // Twelve bits give a room of 0 to 4095; the high half of the second byte is ignored. Hex bytes
    // 34 12 give 0x234, or 564, and binary_forms gets 1128, a doubling that lets capacity fall on
    // both sides of the 2,048-byte map.
    const uint32_t room = data[0] | (data[1] & 0x0F) << 8;
    const Bytes in(data + 2, data + size);
    if (in.empty())
        return 0;
    text_forms(in, room);
    number_forms(in);
    binary_forms(in, static_cast<uint16_t>(room * 2));
    return 0;
}
