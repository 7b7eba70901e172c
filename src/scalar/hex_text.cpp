/* Hexadecimal, base64 and ROWID text. Digit values and the base64 alphabet
   come from tables made at compile time; the 12-byte ROWID is encoded and
   decoded straight-line, and the old 8-byte ROWID is packed by the layout
   numbers that the connection derives from the server's login answer. */
#include "scalar/hex_text.h"

#include <array>
#include <cstring>

#include "common/err_catalog.h"

namespace {

// A character's position is its 6-bit value. The literal's terminator sits at index 64, which
// neither the encoder nor the table builder reaches.
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Lies above every digit value, hexadecimal or base64, and has bits 6 and 7 set, which decode_quad
// relies on.
constexpr uint8_t kInvalid = 0xFF;

// Inverts the alphabet: each entry starts as invalid and the 64 known characters are then given
// their positions. '=' stays invalid, so padded text is rejected by the ROWID decoders.
constexpr std::array<uint8_t, 256> make_base64_values()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t) {
        v = kInvalid;
    }
    for (uint8_t i = 0; i < 64; ++i) {
        t[static_cast<uint8_t>(kBase64Alphabet[i])] = i;
    }
    return t;
}

constexpr std::array<uint8_t, 256> make_hex_values()
{
    std::array<uint8_t, 256> t{};
    for (auto& v : t) {
        v = kInvalid;
    }
    for (uint8_t i = 0; i < 10; ++i) {
        t['0' + i] = i;
    }
    for (uint8_t i = 0; i < 6; ++i) {
        // Both cases map to the same value, so the decoders accept "ff" and "FF" alike although
        // the encoder writes only capitals.
        t['A' + i] = static_cast<uint8_t>(10 + i);
        t['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return t;
}

constexpr auto kBase64Values = make_base64_values();
constexpr auto kHexValues = make_hex_values();

static_assert(kBase64Values['A'] == 0 && kBase64Values['/'] == 63 &&
              kBase64Values['='] == kInvalid);
static_assert(kHexValues['f'] == 15 && kHexValues['G'] == kInvalid);

inline uint8_t hex_value(char c)
{
    // The cast matters where char is signed: a byte of 0x80 or above would otherwise become a
    // negative index.
    return kHexValues[static_cast<uint8_t>(c)];
}

/* Four characters of the three bytes a, b, c. */
inline void encode_triple(char* out, uint8_t a, uint8_t b, uint8_t c)
{
    out[0] = kBase64Alphabet[a >> 2];
    out[1] = kBase64Alphabet[((a & 0x03) << 4) | (b >> 4)];
    out[2] = kBase64Alphabet[((b & 0x0F) << 2) | (c >> 6)];
    out[3] = kBase64Alphabet[c & 0x3F];
}

// Answers 32 bits wide so that decode_quad can shift by up to 18 without loss. It does no bounds
// check; the caller must know that index i exists.
inline uint32_t text_value(const char* text, int i)
{
    return kBase64Values[static_cast<uint8_t>(text[i])];
}

/* Three bytes of four character values, or false for an invalid one. */
inline bool decode_quad(const char* text, int i, uint8_t* out)
{
    uint32_t v0 = text_value(text, i);
    uint32_t v1 = text_value(text, i + 1);
    uint32_t v2 = text_value(text, i + 2);
    uint32_t v3 = text_value(text, i + 3);
    // Valid values use only the low six bits, so their OR stays within 63. A single 0xFF pushes it
    // above, which lets one test cover all four characters.
    if ((v0 | v1 | v2 | v3) > 63) {
        return false;
    }
    uint32_t word = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
    out[0] = static_cast<uint8_t>(word >> 16);
    out[1] = static_cast<uint8_t>(word >> 8);
    out[2] = static_cast<uint8_t>(word);
    return true;
}

// Lays the parts out big-endian: two bytes of epno, four of hpno, six of rowno. Only the low 48
// bits of rowno are kept, so -1 becomes six bytes of 0xFF.
void zqrd_to_bin(const zqrd& rd, uint8_t* bin)
{
    bin[0] = static_cast<uint8_t>(rd.epno >> 8);
    bin[1] = static_cast<uint8_t>(rd.epno);
    for (int i = 0; i < 4; ++i) {
        bin[2 + i] = static_cast<uint8_t>(rd.hpno >> (24 - 8 * i));
    }
    uint64_t row = static_cast<uint64_t>(rd.rowno);
    for (int i = 0; i < 6; ++i) {
        bin[6 + i] = static_cast<uint8_t>(row >> (40 - 8 * i));
    }
}

/* Twelve bytes of 0xFF are the undefined ROWID, whose row number is -1. */
zqrd zqrd_from_bin(const uint8_t* bin)
{
    zqrd rd{};
    rd.epno = static_cast<uint16_t>((bin[0] << 8) | bin[1]);
    uint32_t hpno = 0;
    for (int i = 0; i < 4; ++i) {
        hpno = (hpno << 8) | bin[2 + i];
    }
    rd.hpno = hpno;
    uint64_t row = 0;
    // A row of six 0xFF bytes turns into -1 only when the other two parts are all ones as well;
    // otherwise it stays the ordinary number 2^48 - 1.
    bool all_ones = rd.epno == 0xFFFF && hpno == 0xFFFFFFFFu;
    for (int i = 0; i < 6; ++i) {
        row = (row << 8) | bin[6 + i];
        all_ones = all_ones && bin[6 + i] == 0xFF;
    }
    rd.rowno = all_ones ? -1 : static_cast<int64_t>(row);
    return rd;
}

constexpr uint64_t kRow48Mask = (uint64_t{1} << 48) - 1;

inline uint64_t low_bits(uint64_t value, uint32_t bits)
{
    // Shifting a 64-bit value by 64 is undefined, so a full-width request returns the value
    // unmasked.
    return bits >= 64 ? value : value & ((uint64_t{1} << bits) - 1);
}

/* Bits of the second part in the old word: 16 - b1 beside a 48-bit row
   number, 20 - b1 beside a 44-bit one; none when b1 takes them all. */
inline uint32_t old_hpno_bits(uint32_t epno_bits, uint32_t real_bits)
{
    uint32_t field = real_bits == 48 ? 16 : 20;
    return epno_bits >= field ? 0 : field - epno_bits;
}

// Builds the word with the row number at the bottom, hpno from bit real_bits up and epno in the
// top epno_bits. With epno_bits 6 and real_bits 48, hpno occupies bits 48 to 57 and epno bits 58
// to 63. The parts are ORed without masking, so each must fit its field. The word is left
// untouched when a limit is exceeded.
int32_t pack_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno, uint32_t max_epno,
                       const zqrd& rd, uint64_t* word)
{
    if (rd.hpno > max_hpno || rd.epno > max_epno) {
        return ZQERR_ROWID_OUT_OF_RANGE;
    }
    uint64_t w = static_cast<uint64_t>(rd.rowno);
    // A shift by 64 or more would be undefined; with such a real_bits the row number takes the
    // whole word and hpno is left out.
    if (real_bits < 64) {
        w |= uint64_t{rd.hpno} << real_bits;
    }
    // Zero bits for epno would mean a shift by 64, so the part is skipped instead.
    if (epno_bits != 0 && epno_bits <= 64) {
        w |= uint64_t{rd.epno} << (64 - epno_bits);
    }
    *word = w;
    return 0;
}

// Reverses pack_old_rowid when real_bits is 44 or 48. Parts beyond the limits give an all-zero
// ROWID instead of an error, so the exported callers still answer 0.
zqrd unpack_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno, uint32_t max_epno,
                      uint64_t word)
{
    zqrd rd{};
    uint64_t epno = 0;
    if (epno_bits != 0 && epno_bits <= 64) {
        epno = low_bits(word >> (64 - epno_bits), epno_bits);
    }
    // Any real_bits other than 48 is read as the 44-bit layout, the same choice old_hpno_bits
    // makes, so the two fields always meet without a gap.
    uint32_t row_bits = real_bits == 48 ? 48 : 44;
    uint64_t hpno = low_bits(word >> row_bits, old_hpno_bits(epno_bits, real_bits));
    if (hpno > max_hpno || epno > max_epno) {
        return zqrd{};
    }
    rd.epno = static_cast<uint16_t>(epno);
    rd.hpno = static_cast<uint32_t>(hpno);
    rd.rowno = static_cast<int64_t>(low_bits(word, row_bits));
    return rd;
}

/* Skips a "0x" or "0X" in front of the digits when asked to. */
inline void skip_prefix(const char*& text, uint32_t& length, int32_t prefix)
{
    // The length is tested first, so a null text with length 0 is never read. A bare "0x" leaves
    // length 0, which the callers then report as an empty string.
    if (prefix == 1 && length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        length -= 2;
    }
}

// Run before decode_checked so that bad input is refused before any output byte is written. An
// empty text passes; callers handle length 0 beforehand.
inline bool all_hex_digits(const char* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if (hex_value(text[i]) == kInvalid) {
            return false;
        }
    }
    return true;
}

/* Digits already checked; an odd count makes the first digit a byte of its
   own. Works in place because each byte lands at or before its digits. */
uint32_t decode_checked(const char* text, uint32_t length, uint8_t* out)
{
    uint32_t n = 0;
    uint32_t i = 0;
    // "ABC" decodes to 0x0A, 0xBC, as if a zero stood in front.
    if ((length & 1u) != 0) {
        out[n++] = hex_value(text[0]);
        i = 1;
    }
    for (; i < length; i += 2) {
        out[n++] = static_cast<uint8_t>((hex_value(text[i]) << 4) | hex_value(text[i + 1]));
    }
    return n;
}

/* The last min(length, width) bytes big-endian; the bytes before them must
   be zero. */
int32_t read_big_endian(const uint8_t* bytes, uint32_t length, uint32_t width, uint64_t* value)
{
    // The result holds 64 bits, so a larger width is cut to eight bytes.
    if (width > 8) {
        width = 8;
    }
    uint32_t take = length < width ? length : width;
    // With width 4, the bytes 00 00 00 01 02 pass because the one surplus leading byte is zero,
    // giving 0x102. A non-zero surplus byte is an overflow and leaves the output untouched.
    for (uint32_t i = 0; i < length - take; ++i) {
        if (bytes[i] != 0) {
            return ZQERR_DATA_OVERFLOW;
        }
    }
    uint64_t v = 0;
    for (uint32_t i = length - take; i < length; ++i) {
        v = (v << 8) | bytes[i];
    }
    *value = v;
    return 0;
}

}  // namespace

extern "C" {

// Writes 18 characters without a terminator, or answers 0 when the buffer is too small. Each part
// starts on a character of its own: four for epno, six for hpno and eight for rowno.
int32_t zqrd_base64_from_zqrd_bin(const uint8_t* bin, uint32_t /*unused*/, char* text,
                                  uint32_t capacity)
{
    if (capacity < ZQRD_TEXT_LEN) {
        return 0;
    }
    // The 16 bits of epno are led by a zero byte to fill 24 bits, so the first character is always
    // 'A' and the second carries only four bits.
    encode_triple(text, 0, bin[0], bin[1]);
    // hpno has 32 bits for six characters: the top byte is split into two and six bits here, and
    // the other three bytes form a regular group.
    text[4] = kBase64Alphabet[bin[2] >> 6];
    text[5] = kBase64Alphabet[bin[2] & 0x3F];
    encode_triple(text + 6, bin[3], bin[4], bin[5]);
    encode_triple(text + 10, bin[6], bin[7], bin[8]);
    encode_triple(text + 14, bin[9], bin[10], bin[11]);
    return ZQRD_TEXT_LEN;
}

int32_t zqrd_base64_from_zqrd(const zqrd* rd, char* text, uint32_t capacity)
{
    uint8_t bin[ZQRD_BIN_LEN];
    zqrd_to_bin(*rd, bin);
    return zqrd_base64_from_zqrd_bin(bin, ZQRD_BIN_LEN, text, capacity);
}

int32_t zqrd_base64_encode(char* text, uint32_t capacity, uint16_t epno, uint32_t hpno,
                           int64_t rowno)
{
    // The extra byte is for the terminator. Since this check is stricter than the one in the inner
    // call, that call's answer need not be looked at.
    if (capacity < ZQRD_TEXT_LEN + 1) {
        return -1;
    }
    zqrd rd{epno, hpno, rowno};
    zqrd_base64_from_zqrd(&rd, text, capacity);
    text[ZQRD_TEXT_LEN] = '\0';
    return 0;
}

// Decodes the leading 18 characters and ignores anything after them. The output is written only
// after every check has passed, so a failure leaves bin unchanged.
int32_t zqrd_base64_to_zqrd_bin(const char* text, uint32_t length, uint8_t* bin, uint32_t capacity)
{
    if (text == nullptr || length < ZQRD_TEXT_LEN || capacity < ZQRD_BIN_LEN) {
        return -1;
    }
    uint8_t head[3];
    uint32_t v4 = text_value(text, 4);
    uint32_t v5 = text_value(text, 5);
    // The padding bits added by the encoder must be zero: 'A' first, then a value below 16, and
    // below 4 at position 4. That last test also refuses an invalid character there, while
    // position 5 needs its own.
    if (!decode_quad(text, 0, head) || text[0] != 'A' || text_value(text, 1) >= 16 || v4 >= 4 ||
        v5 > 63) {
        return -1;
    }
    uint8_t rest[9];
    if (!decode_quad(text, 6, rest) || !decode_quad(text, 10, rest + 3) ||
        !decode_quad(text, 14, rest + 6)) {
        return -1;
    }
    bin[0] = head[1];
    bin[1] = head[2];
    bin[2] = static_cast<uint8_t>((v4 << 6) | v5);
    std::memcpy(bin + 3, rest, sizeof rest);
    return ZQRD_BIN_LEN;
}

int32_t zqrd_base64_to_zqrd(const char* text, uint32_t length, zqrd* rd)
{
    uint8_t bin[ZQRD_BIN_LEN];
    if (zqrd_base64_to_zqrd_bin(text, length, bin, sizeof bin) != ZQRD_BIN_LEN) {
        return -1;
    }
    *rd = zqrd_from_bin(bin);
    return ZQRD_BIN_LEN;
}

// Tests the length and the alphabet only, not the padding bits, so a text starting with 'B' passes
// here yet is refused by zqrd_base64_to_zqrd_bin. Success is 2, not 1.
int32_t zqrd_base64_is_valid(const char* text, uint32_t length, int32_t flag)
{
    if (flag != 0 || length != ZQRD_TEXT_LEN || text == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < ZQRD_TEXT_LEN; ++i) {
        if (text_value(text, static_cast<int>(i)) == kInvalid) {
            return 0;
        }
    }
    return 2;
}

int32_t zqrd_cmp(const zqrd* a, const zqrd* b)
{
    auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int32_t c = order(a->epno, b->epno); c != 0) {
        return c;
    }
    if (int32_t c = order(a->hpno, b->hpno); c != 0) {
        return c;
    }
    // Compared as unsigned, a row number of -1 sorts after all others.
    return order(static_cast<uint64_t>(a->rowno), static_cast<uint64_t>(b->rowno));
}

int32_t zqrd_is_equal(const zqrd* a, const zqrd* b)
{
    // Only the low 48 bits of the row number count, the part that the 12-byte form carries; -1 and
    // 2^48 - 1 are therefore equal here.
    return a->epno == b->epno && a->hpno == b->hpno &&
           ((static_cast<uint64_t>(a->rowno) ^ static_cast<uint64_t>(b->rowno)) & kRow48Mask) == 0;
}

zqrd zqrd_undef_create(void)
{
    // Encodes to twelve bytes of 0xFF, and zqrd_from_bin turns those back into exactly this value.
    return zqrd{0xFFFF, 0xFFFFFFFFu, -1};
}

zqrd zqrd_zero_create(void)
{
    return zqrd{0, 0, 0};
}

int32_t zqrd_dop_check_valid(void)
{
    return 1;
}

int32_t zqrd_to_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                          uint32_t max_epno, const zqrd* rd, uint64_t* word)
{
    return pack_old_rowid(epno_bits, real_bits, max_hpno, max_epno, *rd, word);
}

int32_t zqrd_bin_to_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                              uint32_t max_epno, const uint8_t* bin, uint64_t* word)
{
    return pack_old_rowid(epno_bits, real_bits, max_hpno, max_epno, zqrd_from_bin(bin), word);
}

int32_t zqrd_from_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                            uint32_t max_epno, uint64_t word, zqrd* rd)
{
    *rd = unpack_old_rowid(epno_bits, real_bits, max_hpno, max_epno, word);
    return 0;
}

int32_t zqrd_bin_from_old_rowid(uint32_t epno_bits, uint32_t real_bits, uint32_t max_hpno,
                                uint32_t max_epno, uint64_t word, uint8_t* bin)
{
    zqrd_to_bin(unpack_old_rowid(epno_bits, real_bits, max_hpno, max_epno, word), bin);
    return 0;
}

// The buffer needs two characters per byte plus a terminator, and two more with a prefix: bytes 1A
// 05 become "0x1A05", seven bytes in all. Any non-zero prefix counts here, whereas skip_prefix
// wants exactly 1.
int32_t nbin_to_char_ex(const uint8_t* bytes, uint32_t length, char* text, int32_t prefix)
{
    char* out = text;
    if (prefix != 0) {
        *out++ = '0';
        *out++ = 'x';
    }
    for (uint32_t i = 0; i < length; ++i) {
        convert_str(bytes[i], out);
        out += 2;
    }
    *out = '\0';
    return 0;
}

int32_t nbin_to_char(const uint8_t* bytes, uint32_t length, char* text)
{
    return nbin_to_char_ex(bytes, length, text, 1);
}

int32_t nbin_to_char_without_ox(const uint8_t* bytes, uint32_t length, char* text)
{
    return nbin_to_char_ex(bytes, length, text, 0);
}

// Converts whole pairs only, so "ABC" gives the single byte 0xAB. On a bad digit the count stays
// 0, though earlier pairs may already be in out. No "0x" is skipped.
int32_t nbin_from_char_low_with_len(const char* text, uint32_t length, uint8_t* out,
                                    uint32_t* count)
{
    *count = 0;
    if (text == nullptr) {
        return 0;
    }
    // Length 0 asks for the length to be measured, so the text must then be terminated.
    if (length == 0) {
        length = static_cast<uint32_t>(std::strlen(text));
    }
    uint32_t pairs = length / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        uint8_t hi = hex_value(text[2 * i]);
        uint8_t lo = hex_value(text[2 * i + 1]);
        if (hi == kInvalid || lo == kInvalid) {
            return ZQERR_INVALID_HEX_DIGITS;
        }
        out[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    *count = pairs;
    return 0;
}

int32_t nbin_from_char_low(const char* text, uint8_t* out, uint32_t* count)
{
    return nbin_from_char_low_with_len(text, 0, out, count);
}

// Fills value with a 4-byte count in native byte order followed by the bytes themselves. Empty
// text stores a count of 0 along with its error code; the other errors leave value untouched.
int32_t nbin_from_char_ex(const char* text, uint32_t length, uint8_t* value, int32_t prefix)
{
    if (text == nullptr) {
        length = 0;
    }
    skip_prefix(text, length, prefix);
    uint32_t count = 0;
    if (length == 0) {
        std::memcpy(value, &count, sizeof count);
        return ZQERR_TRY_CONVERT_EMPTY_STRING;
    }
    // Checked after the prefix is removed, so "0x" does not use up any of the allowed digits.
    if (length > NBIN_MAX_DIGITS) {
        return ZQERR_TOO_LONG_STRING;
    }
    if (!all_hex_digits(text, length)) {
        return ZQERR_INVALID_HEX_DIGITS;
    }
    count = decode_checked(text, length, value + sizeof count);
    // Copied with memcpy because value is a plain byte pointer and need not be aligned for a
    // 32-bit store.
    std::memcpy(value, &count, sizeof count);
    return 0;
}

int32_t nbin_from_char(const char* text, uint8_t* value)
{
    uint32_t length = text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
    return nbin_from_char_ex(text, length, value, 1);
}

// Unlike nbin_from_char_ex, puts the bare bytes in out and the count apart, and sets no limit on
// the digits; out must hold half the digits, rounded up. On invalid digits count is not written.
int32_t nbin_from_char_ex2(const char* text, uint32_t length, int32_t prefix, uint8_t* out,
                           uint32_t /*unused*/, uint32_t* count)
{
    if (text == nullptr) {
        length = 0;
    }
    skip_prefix(text, length, prefix);
    if (length == 0) {
        *count = 0;
        return ZQERR_TRY_CONVERT_EMPTY_STRING;
    }
    if (!all_hex_digits(text, length)) {
        return ZQERR_INVALID_HEX_DIGITS;
    }
    *count = decode_checked(text, length, out);
    return 0;
}

void convert_str(uint8_t byte, char* out)
{
    out[0] = kHexDigits[byte >> 4];
    out[1] = kHexDigits[byte & 0x0F];
}

uint16_t convert_hex(char c)
{
    uint8_t v = hex_value(c);
    // The table's 8-bit marker is widened to 0xFFFF, the value callers of this function must test
    // for.
    return v == kInvalid ? 0xFFFF : v;
}

int32_t nbin_to_int_by_ntype_len(const uint8_t* bytes, uint32_t length, uint32_t width,
                                 uint64_t* value)
{
    return read_big_endian(bytes, length, width, value);
}

// The bytes are not sign-extended: eight bytes of 0xFF give -1, but four give 4294967295.
int32_t nbin_to_lint64(const uint8_t* bytes, uint32_t length, int64_t* value)
{
    uint64_t v = 0;
    int32_t rc = read_big_endian(bytes, length, 8, &v);
    if (rc == 0) {
        *value = static_cast<int64_t>(v);
    }
    return rc;
}

int32_t base64_encode(const uint8_t* bytes, uint32_t length, char* text, uint32_t capacity)
{
    // Computed in 64 bits so that a length near the 32-bit limit cannot wrap. Four bytes need 4 *
    // 2 + 1 = 9, terminator included.
    uint64_t needed = 4 * ((uint64_t{length} + 2) / 3) + 1;
    // The second test keeps the answer within int32_t. An answer of 0 also comes from empty input,
    // but then a terminator has been written.
    if (needed > capacity || needed - 1 > INT32_MAX) {
        return 0;
    }
    uint32_t full = length / 3;
    char* out = text;
    for (uint32_t i = 0; i < full; ++i, out += 4) {
        encode_triple(out, bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
    }
    uint32_t rest = length - 3 * full;
    if (rest != 0) {
        uint8_t a = bytes[3 * full];
        uint8_t b = rest == 2 ? bytes[3 * full + 1] : 0;
        // Missing bytes are encoded as zero and the characters that carry no data are then
        // overwritten with '='. The single byte 0x41 first gives "QQAA" and ends as "QQ==".
        encode_triple(out, a, b, 0);
        out[3] = '=';
        if (rest == 1) {
            out[2] = '=';
        }
        out += 4;
    }
    *out = '\0';
    return static_cast<int32_t>(out - text);
}

}  // extern "C"
