/* Compact stored forms of compressed columns: the 6-bit character packer,
   the word-dictionary reader, the DOUBLE, DATE and decimal forms and the
   binary and bitmap-join forms over the compression adapter. Everything
   here is a pure function of its arguments; the dictionary lives in
   dta_cpr_words.cpp. */
#include "batch/dta_cpr.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "common/compress.h"

namespace {

// Turns column values into shorter byte forms and back. Text goes through BitWriter into 6-bit
// codes and returns through get_bits, while text in other forms is expanded from
// dta_cpr_words_array, which must be filled before such text is read. Apart from the bitmap forms,
// the bytes do not name their own form, so the caller must keep it beside them. Decoders that give
// a length set it to 0 first and fill it in on success, though the output buffer may hold partial
// data after a failure.
constexpr int32_t kBad = DTA_CPR_ERR_CONVERSION;

/* Character of each 6-bit code; code 0 is the escape. */
constexpr char bit_tbl[65] =
    "\0 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/* Code of a byte that takes one code, else 0. */
constexpr uint8_t single_code(uint8_t b)
{
    // The offsets follow the order of bit_tbl: blank is 1, digits 2 to 11, capitals 12 to 37 and
    // small letters 38 to 63, so '7' gives 9 and 'b' gives 39. Table and offsets must change
    // together.
    if (b == ' ')
        return 1;
    if (b >= '0' && b <= '9')
        return static_cast<uint8_t>(b - '0' + 2);
    if (b >= 'A' && b <= 'Z')
        return static_cast<uint8_t>(b - 'A' + 12);
    if (b >= 'a' && b <= 'z')
        return static_cast<uint8_t>(b - 'a' + 38);
    return 0;
}

/* Second code after an escape, or 0 for bytes written in full. */
constexpr uint8_t escape_code(uint8_t b)
{
    // The ranges join without gaps into codes 1 to 63: 1 to 15, 16 to 22, 23 to 28, 29 to 32, and
    // 33 to 63 for the control bytes, so '?' (0x3F) becomes 21.
    if (b >= 0x21 && b <= 0x2F)
        return static_cast<uint8_t>(b - 32);
    if (b >= 0x3A && b <= 0x40)
        return static_cast<uint8_t>(b - 42);
    if (b >= 0x5B && b <= 0x60)
        return static_cast<uint8_t>(b - 68);
    if (b >= 0x7B && b <= 0x7E)
        return static_cast<uint8_t>(b - 94);
    if (b >= 0x01 && b <= 0x1F)
        return static_cast<uint8_t>(b + 32);
    return 0;
}

constexpr uint8_t escaped_byte(uint32_t code)
{
    if (code <= 15)
        return static_cast<uint8_t>(code + 32);
    if (code <= 22)
        return static_cast<uint8_t>(code + 42);
    if (code <= 28)
        return static_cast<uint8_t>(code + 68);
    if (code <= 32)
        return static_cast<uint8_t>(code + 94);
    return static_cast<uint8_t>(code - 32);
}

// Appends bit fields lowest bit first, so a lone 'b' (code 39, binary 100111) is stored as the
// byte 0x27. It does not check the room in out.
struct BitWriter {
    uint8_t* out;
    uint32_t pos = 0;

    void put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i, ++pos) {
            // Each byte is cleared when its first bit comes up, so the buffer need not be zeroed
            // beforehand, and the unused high bits of the last byte stay 0, which unpack_6bit
            // relies on.
            if ((pos & 7) == 0)
                out[pos >> 3] = 0;
            if ((value >> i) & 1)
                out[pos >> 3] = static_cast<uint8_t>(out[pos >> 3] | 1u << (pos & 7));
        }
    }
};

uint32_t get_bits(const uint8_t* in, uint32_t pos, uint32_t bits)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bits; ++i, ++pos)
        v |= uint32_t{(in[pos >> 3] >> (pos & 7)) & 1u} << i;
    return v;
}

int32_t unpack_6bit(const uint8_t* in, uint16_t in_len, uint8_t* out, uint32_t room,
                    uint32_t* n_out)
{
    const uint32_t total = uint32_t{in_len} * 8;
    uint32_t pos = 0;
    uint32_t n = 0;
    while (pos + 5 < total) {
        const uint32_t code = get_bits(in, pos, 6);
        uint8_t byte;
        if (code != 0) {
            byte = static_cast<uint8_t>(bit_tbl[code]);
            pos += 6;
        } else {
            // Codes take 6, 12 or 20 bits, so up to six zero bits can pad the last byte: three
            // letters use 18 of 24. Six zero bits with too little behind them for a second code
            // are that padding and end the text.
            if (total - pos - 6 < 6)
                break;
            const uint32_t second = get_bits(in, pos + 6, 6);
            if (second != 0) {
                byte = escaped_byte(second);
                pos += 12;
            } else {
                if (total - pos < 20)
                    return kBad;
                byte = static_cast<uint8_t>(get_bits(in, pos + 12, 8));
                pos += 20;
            }
        }
        if (n >= room)
            return kBad;
        out[n++] = byte;
    }
    *n_out = n;
    return 0;
}

// The low two flag bits choose the case: 0 keeps it, 1 makes it all capitals, 2 and 3 capitalise
// the first letter. Flag 4 adds a blank, so flags 6 turn "sleep" into "Sleep ".
int32_t append_word(const dta_cpr_word* word, uint32_t flags, uint8_t* out, uint32_t room,
                    uint32_t* n)
{
    const uint32_t need = word->len + ((flags & 4) != 0 ? 1u : 0u);
    if (room - *n < need)
        return kBad;
    for (uint32_t i = 0; i < word->len; ++i) {
        auto c = static_cast<uint8_t>(word->text[i]);
        const uint32_t cas = flags & 3;
        if (cas == 1 || (cas >= 2 && i == 0))
            c = static_cast<uint8_t>(std::toupper(c));
        out[(*n)++] = c;
    }
    if ((flags & 4) != 0)
        out[(*n)++] = ' ';
    return 0;
}

// Copies bytes below 0xF0 and treats higher ones as markers: one followed by 0 stands for itself,
// otherwise its low half sets the flags for a run of word codes. With "pending" as code 67, FA 43
// 00 gives "Pending": flags 10 mean one-byte codes (8) and a capital first letter (2).
int32_t expand_words(const uint8_t* in, uint16_t in_len, uint8_t* out, uint32_t room,
                     uint32_t* n_out)
{
    uint32_t n = 0;
    uint32_t i = 0;
    while (i < in_len) {
        const uint8_t b = in[i];
        if (b < 0xF0) {
            if (n >= room)
                return kBad;
            out[n++] = b;
            ++i;
            continue;
        }
        if (i + 1 >= in_len)
            return kBad;
        if (in[i + 1] == 0) {
            if (n >= room)
                return kBad;
            out[n++] = b;
            i += 2;
            continue;
        }
        uint32_t flags = b & 0x0F;
        ++i;
        while (i < in_len) {
            const uint8_t c = in[i];
            if (c == 0) {
                ++i;
                break;
            }
            // The flags can change in the middle of a run, which is why no word has a code from
            // 240 to 255.
            if (c >= 0xF0) {
                flags = c & 0x0F;
                ++i;
                continue;
            }
            uint32_t code = c;
            if ((flags & 8) != 0) {
                ++i;
            } else {
                if (i + 1 >= in_len)
                    return kBad;
                // The high byte comes first and is neither 0 nor 0xF0 or more here, so this form
                // reaches only codes from 256. The low byte may be 0: 01 00 is code 256 and not
                // the end of the run.
                code = code << 8 | in[i + 1];
                i += 2;
            }
            // A two-byte code can go far beyond the array, and unused slots are null. With no
            // dictionary built every slot is null, so all word codes are refused.
            if (code >= DTA_CPR_WORDS_ARRAY_LEN || dta_cpr_words_array[code] == nullptr)
                return kBad;
            const int32_t rc = append_word(dta_cpr_words_array[code], flags, out, room, &n);
            if (rc < 0)
                return rc;
        }
    }
    *n_out = n;
    return 0;
}

}  // namespace

extern "C" {

// Packs the whole text before looking at the size, so out needs room for the worst case of 20 bits
// a byte even when form 0 comes back. The result is not compared with the input: bytes from 0x80
// up grow two and a half times and still get form 1.
void dta_compress(const uint8_t* text, uint16_t len, uint8_t* out, uint16_t* out_len,
                  uint16_t* form)
{
    *out_len = 0;
    *form = 1;
    BitWriter w{out};
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t b = text[i];
        if (const uint8_t c = single_code(b); c != 0) {
            w.put(c, 6);
        } else if (const uint8_t e = escape_code(b); e != 0) {
            w.put(0, 6);
            w.put(e, 6);
        } else {
            w.put(0, 12);
            w.put(b, 8);
        }
    }
    const uint32_t bytes = (w.pos + 7) / 8;
    if (bytes > 0xFFFF) {
        *form = 0;
        return;
    }
    *out_len = static_cast<uint16_t>(bytes);
}

int32_t dta_decompress_ex(const uint8_t* in, uint16_t in_len, uint8_t* out, uint32_t room,
                          uint16_t* out_len, uint16_t form)
{
    *out_len = 0;
    if (room > 0xFFFF)
        room = 0xFFFF;
    uint32_t n = 0;
    // Every form number except 1, 0 included, is read as word-dictionary text, so plain text must
    // not be sent here: a byte from 0xF0 up would be taken as a marker.
    const int32_t rc = form == 1 ? unpack_6bit(in, in_len, out, room, &n)
                                 : expand_words(in, in_len, out, room, &n);
    if (rc < 0)
        return rc;
    *out_len = static_cast<uint16_t>(n);
    return 0;
}

int32_t dta_decompress(const uint8_t* in, uint16_t in_len, uint8_t* out, uint16_t* out_len,
                       uint16_t form)
{
    return dta_decompress_ex(in, in_len, out, 0xFFFF, out_len, form);
}

uint16_t dta_compress_float(const uint8_t* value, uint8_t* out, uint16_t* out_len)
{
    double v;
    std::memcpy(&v, value, sizeof v);
    *out_len = 8;
    /* Negative zero and everything out of range keeps the plain form:
       converting those to an integer would lose the value or be undefined. */
    if (!std::isfinite(v) || std::signbit(v) || v > 167772.15)
        return 0;
    if (v <= 127.0 && static_cast<double>(static_cast<int32_t>(v)) == v) {
        out[0] = static_cast<uint8_t>(static_cast<int32_t>(v));
        *out_len = 1;
        return 1;
    }
    // 0.25 becomes 25 and is stored as 0x99, the top bit marking hundredths; 12.5 becomes 1250 and
    // is stored as E2 04 00.
    const double scaled = v * 100.0;
    const auto c = static_cast<int32_t>(scaled);
    /* The reader divides by 100: the form is taken only when that gives
       back this very value. */
    if (static_cast<double>(c) != scaled || static_cast<double>(c) / 100.0 != v)
        return 0;
    if (c <= 127) {
        out[0] = static_cast<uint8_t>(c | 0x80);
        *out_len = 1;
        return 1;
    }
    if (c > 0xFFFFFF)
        return 0;
    out[0] = static_cast<uint8_t>(c);
    out[1] = static_cast<uint8_t>(c >> 8);
    out[2] = static_cast<uint8_t>(c >> 16);
    *out_len = 3;
    return 2;
}

int32_t dta_decompress_float(const uint8_t* in, double* out, uint16_t len)
{
    *out = 0;
    if (len == 1) {
        *out = (in[0] & 0x80) == 0 ? static_cast<double>(in[0])
                                   : static_cast<double>(in[0] & 0x7F) / 100.0;
        return 0;
    }
    if (len != 3)
        return kBad;
    const uint32_t h = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16;
    *out = static_cast<double>(h) / 100.0;
    return 0;
}

int32_t dta_compress_date(const uint8_t* date, uint8_t* out)
{
    const uint32_t word = uint32_t{date[0]} | uint32_t{date[1]} << 8;
    // Years before 1970 wrap to large 16-bit values, so the one test below drops them along with
    // years after 2097.
    const auto y = static_cast<uint16_t>((word & 0x7FFF) - 1970);
    if (y > 127)
        return 0;
    // The offset needs seven bits, which leaves the top one for bit 15 of the year word: E8 07 2A
    // (year 2024) becomes 36 2A.
    out[0] = static_cast<uint8_t>(y | (date[1] & 0x80));
    out[1] = date[2];
    return 1;
}

void dta_decompress_date(const uint8_t* in, uint8_t* out)
{
    const uint32_t year = (in[0] & 0x7Fu) + 1970;
    out[0] = static_cast<uint8_t>(year);
    out[1] = static_cast<uint8_t>((year >> 8) | (in[0] & 0x80u));
    out[2] = in[1];
}

int32_t dta_compress_dec(void) { return 0; }

int32_t dta_decompress_dec_ex(uint8_t a, uint16_t b, const uint8_t* stored, uint16_t n,
                              uint8_t* out, uint32_t room, uint16_t* out_len)
{
    *out_len = 0;
    const uint32_t size = (uint32_t{b} + 3) / 2;
    // The first byte goes to a, so at most size - 1 stored bytes fit, which also keeps the memset
    // length from wrapping. With b = 5 the field has 4 bytes, and n = 2 gives a, one zero and the
    // two stored bytes.
    if (n >= size || size > room)
        return kBad;
    out[0] = a;
    std::memset(out + 1, 0, size - 1 - n);
    if (n > 0)
        std::memcpy(out + size - n, stored, n);
    *out_len = static_cast<uint16_t>(size);
    return 0;
}

int32_t dta_decompress_dec(uint8_t a, uint16_t b, const uint8_t* stored, uint16_t n,
                           uint8_t* out, uint16_t* out_len)
{
    return dta_decompress_dec_ex(a, b, stored, n, out, 0xFFFF, out_len);
}

int32_t dta_compress_binary_normal(const uint8_t* in, uint16_t len, uint8_t* out,
                                   uint16_t* out_len)
{
    *out_len = 0;
    // The room offered is the input length, so a stream that would be longer fails and the value
    // stays plain.
    uint32_t room = len;
    if (len == 0 || cpr_compress(out, &room, in, len) < 0)
        return 0;
    *out_len = static_cast<uint16_t>(room);
    return 1;
}

int32_t dta_decompress_binary_normal(const uint8_t* in, uint16_t len, uint8_t* out,
                                     uint16_t capacity, uint16_t* out_len)
{
    *out_len = 0;
    uint32_t room = capacity < DTA_CPR_BINARY_MAX ? capacity : DTA_CPR_BINARY_MAX;
    if (cpr_uncompress(out, &room, in, len) < 0)
        return kBad;
    *out_len = static_cast<uint16_t>(room);
    return 0;
}

int32_t dta_compress_binary(const uint8_t* in, uint16_t len, uint8_t* out, uint16_t* out_len,
                            uint16_t declared_len, int32_t bmj_flag)
{
    (void)declared_len;
    // The bitmap branch answers 0 although it has written a value, so with bmj_flag set the caller
    // must go by out_len and not by the result.
    if (bmj_flag != 0)
        return dta_compress_bmj_bitmap_info(in, len, out, out_len);
    return dta_compress_binary_normal(in, len, out, out_len);
}

int32_t dta_decompress_binary(const uint8_t* in, uint16_t len, uint8_t* out, uint16_t capacity,
                              uint16_t* out_len, uint16_t form)
{
    *out_len = 0;
    if (form != 1)
        return 0;
    return dta_decompress_binary_normal(in, len, out, capacity, out_len);
}

void dta_bmj_set_compress_type(uint8_t* place, uint8_t form) { *place = form; }

uint8_t dta_bmj_get_compress_type(const uint8_t* place) { return *place; }

int32_t dta_compress_bmj_bitmap_info(const uint8_t* in, uint16_t len, uint8_t* out,
                                     uint16_t* out_len)
{
    // The length alone tells a bitmap from a list of bit numbers, so a list must not be 2048 bytes
    // long.
    if (len == DTA_BMJ_BITMAP_LEN) {
        /* Taken only when strictly shorter than the bitmap itself. */
        uint32_t room = DTA_BMJ_BITMAP_LEN - 1;
        if (cpr_compress(out + 1, &room, in, len) >= 0) {
            dta_bmj_set_compress_type(out, DTA_BMJ_FORM_ZLIB);
            *out_len = static_cast<uint16_t>(room + 1);
            return 0;
        }
        dta_bmj_set_compress_type(out, DTA_BMJ_FORM_PLAIN);
    } else {
        dta_bmj_set_compress_type(out, DTA_BMJ_FORM_LIST);
    }
    if (len > 0)
        std::memmove(out + 1, in, len);
    *out_len = static_cast<uint16_t>(len + 1);
    return 0;
}

int32_t dta_bitmap_info_set_nth_bit_in_str(uint8_t* bitmap, uint16_t bit)
{
    if (bit >= DTA_BMJ_BITS)
        return kBad;
    // Bit 0 is the highest bit of byte 0: bit 10 is mask 0x20 in byte 1.
    const auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    if ((bitmap[bit / 8] & mask) != 0)
        return DTA_CPR_ERR_BMJ_UNIQUE;
    bitmap[bit / 8] = static_cast<uint8_t>(bitmap[bit / 8] | mask);
    return 0;
}

// For the plain form *bitmap points into stored, so it lives only as long as that buffer; the
// other forms point into out.
int32_t dta_decompress_bmj_bitmap_info_ex(const uint8_t* stored, uint16_t len, uint8_t* out,
                                          uint16_t capacity, const uint8_t** bitmap,
                                          uint16_t* out_len)
{
    *bitmap = nullptr;
    *out_len = 0;
    if (len == 0)
        return kBad;
    const uint8_t* payload = stored + 1;
    const auto n = static_cast<uint16_t>(len - 1);
    switch (dta_bmj_get_compress_type(stored)) {
    case DTA_BMJ_FORM_PLAIN:
        *bitmap = payload;
        *out_len = n;
        return 0;
    case DTA_BMJ_FORM_ZLIB: {
        /* A bitmap is never longer than its fixed length: a stored one that
           inflates past it is refused, and the caller's buffer beyond that
           length is left alone whatever its capacity. */
        const auto room = static_cast<uint16_t>(capacity < DTA_BMJ_BITMAP_LEN ? capacity
                                                                              : DTA_BMJ_BITMAP_LEN);
        const int32_t rc = dta_decompress_binary_normal(payload, n, out, room, out_len);
        if (rc < 0)
            return rc;
        *bitmap = out;
        return 0;
    }
    case DTA_BMJ_FORM_LIST:
        // Bit numbers are two-byte pairs, low byte first, so 0A 00 is bit 10, and out must hold a
        // whole bitmap because all of it is cleared first.
        if (n % 2 != 0 || capacity < DTA_BMJ_BITMAP_LEN)
            return kBad;
        std::memset(out, 0, DTA_BMJ_BITMAP_LEN);
        for (uint32_t i = 0; i < n; i += 2) {
            const auto bit = static_cast<uint16_t>(payload[i] | payload[i + 1] << 8);
            /* A repeated bit number is harmless here. */
            if (dta_bitmap_info_set_nth_bit_in_str(out, bit) == kBad)
                return kBad;
        }
        *bitmap = out;
        *out_len = DTA_BMJ_BITMAP_LEN;
        return 0;
    default:
        return kBad;
    }
}

const uint8_t* dta_decompress_bmj_bitmap_info(const uint8_t* stored, uint16_t len, uint8_t* out,
                                              uint16_t capacity, uint16_t* out_len)
{
    const uint8_t* bitmap = nullptr;
    if (dta_decompress_bmj_bitmap_info_ex(stored, len, out, capacity, &bitmap, out_len) < 0)
        return nullptr;
    return bitmap;
}

}  // extern "C"
