/* Hexadecimal, base64 and ROWID text: arbitrary text through the decoders
   (what decodes encodes back to the same digits, the in-place decoder
   agrees with the copying one), bytes through the encoders and back, base64
   against a decoder written here, and the ROWID text and binary forms,
   which decode only in their one canonical spelling. */
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "fuzz_check.h"
#include "scalar/hex_text.h"

namespace {

std::string to_upper(std::string s)
{
    // The cast to unsigned char matters because std::toupper is undefined for a negative value,
    // which a plain char above 0x7F may be.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// With a nonzero prefix a leading "0x" or "0X" is taken off before the digits are judged, so "0x"
// alone counts as empty text. With prefix 0 the same text fails on its 'x'.
void check_hex_text(const std::string& text, int32_t prefix)
{
    const auto n = static_cast<uint32_t>(text.size());
    // Room for a four-byte count, the bytes with an odd digit rounded up, and one guard byte:
    // "abc" needs 4 + 2 + 1 = 7.
    std::vector<uint8_t> value(4 + (n + 1) / 2 + 1, 0xA5);
    const int32_t rc = nbin_from_char_ex(text.data(), n, value.data(), prefix);
    std::string digits = text;
    if (prefix != 0 && digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    bool all_hex = !digits.empty();
    for (char c : digits)
        all_hex = all_hex && std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (digits.empty()) {
        FUZZ_CHECK(rc == ZQERR_TRY_CONVERT_EMPTY_STRING);
        return;
    }
    if (rc != 0) {
        // A refusal needs a reason: a character that is no digit, or text too long. Plain digits
        // may fail with no other code.
        FUZZ_CHECK(!all_hex || rc == ZQERR_TOO_LONG_STRING);
        return;
    }
    FUZZ_CHECK(all_hex);
    uint32_t count = 0;
    std::memcpy(&count, value.data(), sizeof count);
    FUZZ_CHECK(count == (digits.size() + 1) / 2);
    // The byte right behind the value still holds the fill, so nothing was written past count.
    // After a stripped prefix this lies inside the buffer: "0xabc" gives count 2 and looks at
    // value[6] of 8.
    FUZZ_CHECK(value[4 + count] == 0xA5);

    /* Encoding gives the digits back, a lone first digit with a zero. */
    std::vector<char> again(2 * count + 3);
    nbin_to_char_without_ox(value.data() + 4, count, again.data());
    FUZZ_CHECK(to_upper(again.data()) == to_upper(digits.size() % 2 != 0 ? "0" + digits : digits));

    /* Decoding in place agrees. */
    std::string copy = text;
    uint32_t in_place = 0;
    // Source and output are one buffer, so a decoder that wrote ahead of its reading would spoil
    // digits it still needs.
    FUZZ_CHECK(nbin_from_char_ex2(copy.data(), n, prefix, reinterpret_cast<uint8_t*>(copy.data()),
                                  0, &in_place) == 0);
    FUZZ_CHECK(in_place == count);
    FUZZ_CHECK(std::memcmp(copy.data(), value.data() + 4, count) == 0);
}

void check_hex_bytes(const std::string& bytes)
{
    const auto n = static_cast<uint32_t>(bytes.size());
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    // Two characters of prefix, two digits per byte and the terminator.
    std::unique_ptr<char[]> text(new char[2 * n + 3]);
    nbin_to_char(b, n, text.get());
    FUZZ_CHECK(std::strlen(text.get()) == 2 * n + 2);
    std::vector<uint8_t> value(4 + n + 1);
    const int32_t rc = nbin_from_char(text.get(), value.data());
    // No bytes encode to the bare prefix, which must decode with the same error as empty text.
    if (n == 0) {
        FUZZ_CHECK(rc == ZQERR_TRY_CONVERT_EMPTY_STRING);
        return;
    }
    if (rc == ZQERR_TOO_LONG_STRING)
        return;
    FUZZ_CHECK(rc == 0);
    uint32_t count = 0;
    std::memcpy(&count, value.data(), sizeof count);
    FUZZ_CHECK(count == n && std::memcmp(value.data() + 4, b, n) == 0);
}

/* RFC 4648 decoding, as plain as it can be. */
std::string base64_decode(const std::string& text)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0, held = 0;
    // Each character adds six bits, and a byte leaves from the top once eight are held. "TWE="
    // gives 19, 22, 4: after two characters 12 bits hold 1238, and 1238 >> 4 is 'M'; the third
    // makes 10 bits, whose next eight are 'a'. The last two bits are dropped at '='.
    for (char c : text) {
        if (c == '=')
            break;
        const size_t v = alphabet.find(c);
        FUZZ_CHECK(v != std::string::npos);
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return out;
}

void check_base64(const std::string& bytes)
{
    const auto n = static_cast<uint32_t>(bytes.size());
    const uint32_t chars = 4 * ((n + 2) / 3);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    std::unique_ptr<char[]> text(new char[chars + 1]);
    FUZZ_CHECK(base64_encode(b, n, text.get(), chars + 1) == static_cast<int32_t>(chars));
    FUZZ_CHECK(text[chars] == '\0');
    FUZZ_CHECK(base64_decode(text.get()) == bytes);
    // One character less than text and terminator need must return 0 and leave the buffer
    // untouched. For empty input a success returns 0 too, so only the '#' fill tells the two
    // apart.
    std::memset(text.get(), '#', chars + 1);
    FUZZ_CHECK(base64_encode(b, n, text.get(), chars) == 0);
    for (uint32_t i = 0; i <= chars; ++i)
        FUZZ_CHECK(text[i] == '#');
}

void check_rowid_hex(const std::string& text, const std::string& bytes)
{
    uint8_t bin[ZQRD_BIN_LEN];
    const int32_t rc = zqrd_base64_to_zqrd_bin(text.data(), static_cast<uint32_t>(text.size()), bin,
                                               sizeof bin);
    if (rc == ZQRD_BIN_LEN) {
        FUZZ_CHECK(text.size() >= ZQRD_TEXT_LEN);
        // Exactly the text's length, with no room for a terminator.
        char again[ZQRD_TEXT_LEN];
        FUZZ_CHECK(zqrd_base64_from_zqrd_bin(bin, ZQRD_BIN_LEN, again, sizeof again) == ZQRD_TEXT_LEN);
        FUZZ_CHECK(std::memcmp(again, text.data(), ZQRD_TEXT_LEN) == 0);
        FUZZ_CHECK(zqrd_base64_is_valid(text.data(), ZQRD_TEXT_LEN, 0) == 2);
    } else {
        FUZZ_CHECK(rc == -1);
    }
    if (bytes.size() < ZQRD_BIN_LEN)
        return;
    /* Any binary ROWID spells one text that decodes back to it. */
    uint8_t from[ZQRD_BIN_LEN];
    std::memcpy(from, bytes.data(), sizeof from);
    char spelled[ZQRD_TEXT_LEN + 1];
    FUZZ_CHECK(zqrd_base64_from_zqrd_bin(from, ZQRD_BIN_LEN, spelled, ZQRD_TEXT_LEN) == ZQRD_TEXT_LEN);
    uint8_t back[ZQRD_BIN_LEN];
    FUZZ_CHECK(zqrd_base64_to_zqrd_bin(spelled, ZQRD_TEXT_LEN, back, sizeof back) == ZQRD_BIN_LEN);
    FUZZ_CHECK(std::memcmp(back, from, sizeof from) == 0);
    // The way through the separate fields must spell the same text, this time terminated, hence
    // the extra byte in text2.
    zqrd rd{};
    FUZZ_CHECK(zqrd_base64_to_zqrd(spelled, ZQRD_TEXT_LEN, &rd) == ZQRD_BIN_LEN);
    char text2[ZQRD_TEXT_LEN + 1];
    FUZZ_CHECK(zqrd_base64_encode(text2, sizeof text2, rd.epno, rd.hpno, rd.rowno) == 0);
    FUZZ_CHECK(std::memcmp(text2, spelled, ZQRD_TEXT_LEN) == 0 && text2[ZQRD_TEXT_LEN] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t prefix = in.ConsumeBool() ? 1 : 0;
    // Up to two characters beyond a full ROWID, or fewer when the input runs short, so wrong
    // lengths are tried as well.
    const std::string rowid = in.ConsumeBytesAsString(ZQRD_TEXT_LEN + in.ConsumeIntegralInRange(0, 2));
    const std::string text = in.ConsumeRemainingBytesAsString();
    check_hex_text(text, prefix);
    check_hex_bytes(text);
    check_base64(text);
    check_rowid_hex(rowid, text);
    return 0;
}
