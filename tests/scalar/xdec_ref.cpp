/* Test-side forms of exact decimals (see xdec_ref.h). */
#include "xdec_ref.h"

#include <cstdio>
#include <stdexcept>

namespace xdec_ref {

namespace {

// The value is digits x 10^exp, so 123.40 is "1234" with exp -1. A text like "-0" leaves neg set
// with no digits, and canon_parsed ignores the sign then.
struct parsed {
    bool neg = false;
    std::string digits;  /* no leading or trailing zeros; empty for zero */
    int exp = 0;         /* exponent of the last digit */
};

// Rounds down, where C++ division goes toward zero: -1 must give -1 and not 0, and -3 gives -2.
int floor_half(int k)
{
    return k >= 0 ? k / 2 : -((1 - k) / 2);
}

parsed parse(const std::string& text)
{
    parsed p;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        p.neg = text[i++] == '-';
    }
    int frac = 0;
    bool dot = false;
    for (; i < text.size() && text[i] != 'E' && text[i] != 'e'; i++) {
        if (text[i] == '.') {
            dot = true;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') {
            throw std::invalid_argument("bad decimal text " + text);
        }
        p.digits += text[i];
        frac += dot ? 1 : 0;
    }
    // The exponent belongs to the last digit: "1.25E3" has two decimal places, so it is -2 + 3 =
    // 1. That is why dropping leading zeros leaves it alone while each trailing zero dropped
    // raises it.
    p.exp = -frac + (i < text.size() ? std::stoi(text.substr(i + 1)) : 0);
    size_t lead = p.digits.find_first_not_of('0');
    p.digits = lead == std::string::npos ? "" : p.digits.substr(lead);
    while (!p.digits.empty() && p.digits.back() == '0') {
        p.digits.pop_back();
        p.exp++;
    }
    return p;
}

// Equal values give equal text, however they were written: "100" and "1E2" both become "1E2".
std::string canon_parsed(const parsed& p)
{
    if (p.digits.empty()) {
        return "0";
    }
    return (p.neg ? "-" : "") + p.digits + "E" + std::to_string(p.exp);
}

}  // namespace

std::vector<uint8_t> stored(const std::string& text)
{
    const parsed p = parse(text);
    if (p.digits.empty()) {
        return {0x80};
    }
    // The power of ten of the first digit. For 123.45 it is -2 + 5 - 1 = 2, so the weight is 1;
    // being even, it calls for a zero in front, which gives the groups 01 23 45.
    const int adj = p.exp + static_cast<int>(p.digits.size()) - 1;
    const int w = floor_half(adj);
    /* Digits from 10^(2w+1) down to an even exponent. */
    std::string d = (adj % 2 == 0 ? "0" : "") + p.digits;
    if (p.exp % 2 != 0) {
        d += "0";
    }
    // These bounds keep the exponent byte within 129 to 255 for positives and 1 to 126 for
    // negatives, clear of the 0x80 that means zero.
    if (w < -64 || w > (p.neg ? 61 : 62)) {
        throw std::invalid_argument("weight out of range: " + text);
    }
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(p.neg ? 62 - w : 193 + w));
    for (size_t i = 0; i < d.size(); i += 2) {
        const int g = (d[i] - '0') * 10 + (d[i + 1] - '0');
        out.push_back(static_cast<uint8_t>(p.neg ? 101 - g : g + 1));
    }
    if (out.size() > 21) {
        throw std::invalid_argument("more than 20 groups: " + text);
    }
    if (p.neg && out.size() < 21) {
        out.push_back(102);
    }
    return out;
}

xdec from_text(const std::string& text)
{
    const std::vector<uint8_t> b = stored(text);
    xdec x;
    // The record's fields are filled by the library from the bytes built here, so a test value
    // depends on that reader but not on the decimal text reader.
    if (xdec_move_from_nrec(nullptr, &x, b.data(), static_cast<uint32_t>(b.size())) != 0) {
        throw std::invalid_argument("not readable: " + text);
    }
    return x;
}

std::string canon_bytes(const uint8_t* bytes, uint32_t len)
{
    if (len == 0) {
        return "?";
    }
    const uint8_t e = bytes[0];
    if (e == 0x80) {
        return "0";
    }
    const bool neg = e < 0x80;
    const int w = neg ? 62 - e : e - 193;
    uint32_t n = len - 1;
    // 102 cannot be a negative group, since 101 - g is at most 101, so a last byte of 102 is the
    // terminator.
    if (neg && len > 1 && bytes[len - 1] == 102) {
        n--;
    }
    parsed p;
    p.neg = neg;
    for (uint32_t i = 1; i <= n; i++) {
        const int g = neg ? 101 - bytes[i] : bytes[i] - 1;
        p.digits += static_cast<char>('0' + g / 10);
        p.digits += static_cast<char>('0' + g % 10);
    }
    // The exponent of the last group's final digit: weight 1 with three groups gives 2 x (1 - 3 +
    // 1) = -2, so 01 23 45 reads as 123.45. Parsing the text again drops the zeros that pairing
    // added.
    p.exp = 2 * (w - static_cast<int>(n) + 1);
    std::string s = canon_parsed(parse(p.digits + "E" + std::to_string(p.exp)));
    return neg && s != "0" ? "-" + s : s;
}

std::string canon(const xdec& x)
{
    return canon_bytes(x.value, x.len);
}

std::string canon_text(const std::string& text)
{
    return canon_parsed(parse(text));
}

std::string whole(const xdec& x)
{
    // The length is checked first because the steps after it read and index the bytes by it.
    if (x.len < 1 || x.len > 21) {
        return "len " + std::to_string(x.len);
    }
    if (xdec_validate(x.value, x.len) != 0) {
        return "invalid stored form " + hex(x.value, x.len);
    }
    if (x.value[x.len] != 0) {
        return "no zero byte after the stored form";
    }
    const uint8_t e = x.value[0];
    const uint8_t sign = e == 0x80 ? 0x80 : (e > 0x80 ? 0xC1 : 0x3E);
    if (x.sign != sign) {
        return "sign " + std::to_string(x.sign);
    }
    // Zero must have weight 0, though its exponent byte 0x80 would work out to something else.
    const int w = e == 0x80 ? 0 : (e > 0x80 ? e - 193 : 62 - e);
    if (x.weight != w) {
        return "weight " + std::to_string(x.weight) + " for " + std::to_string(w);
    }
    const parsed p = parse(canon(x));
    // Both counts are worked out again from the digits. 123.4 has one decimal place and three
    // integer digits, so 4/1. 1200 counts its trailing zeros, so 4/0. 0.05 counts the places after
    // the point and no integer digit, so 2/2.
    const int rscale = p.digits.empty() ? 0 : (p.exp < 0 ? -p.exp : 0);
    const int adj = p.exp + static_cast<int>(p.digits.size()) - 1;
    const int ndigits = p.digits.empty() ? 0 : rscale + (adj >= 0 ? adj + 1 : 0);
    if (x.rscale != rscale || x.ndigits != ndigits) {
        return "counts " + std::to_string(x.ndigits) + "/" + std::to_string(x.rscale) + " for " +
               std::to_string(ndigits) + "/" + std::to_string(rscale);
    }
    return "";
}

std::string hex(const uint8_t* bytes, uint32_t len)
{
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < len; i++) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        s += (i ? " " : "") + std::string(b);
    }
    return s;
}

}  // namespace xdec_ref
