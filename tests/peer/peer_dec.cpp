/*
 * Exact decimals for the test peer: text and the stored form worked out
 * digit by digit, so that what the peer keeps and answers does not lean
 * on the library's own decimal code.
 */
#include "peer_dec.h"

#include <cctype>
#include <cstdio>

namespace ziz_peer {

namespace {

// Keeps a decimal as a digit string with a scale and converts it between text, that form and
// base-100 stored bytes, rounding it to a column on the way. The functions that produce a value
// finish with no_negative_scale and then normalise, so equal numbers end up with equal fields and
// zero has no digits, no sign and scale 0. The text writer relies on that form, while the
// stored-form writer runs both steps again on its own copy. No state is kept between calls.
constexpr size_t kStoredMax = 21;
constexpr uint32_t kFreeDigits = 38;
constexpr uint8_t kZeroByte = 0x80;
constexpr uint8_t kNegEnd = 102;

/* Leading zeros off the digits, trailing zeros off the fraction. */
void normalise(PeerDec* d)
{
    size_t lead = 0;
    while (lead < d->digits.size() && d->digits[lead] == '0')
        ++lead;
    d->digits.erase(0, lead);
    // Only zeros behind the point may go: 4180.00 arrives as 418000 with scale 2, loses two zeros
    // and stops at scale 0, so the last zero of 4180 stays. A negative scale is not repaired here,
    // hence no_negative_scale runs first.
    while (d->scale > 0 && !d->digits.empty() && d->digits.back() == '0') {
        d->digits.pop_back();
        --d->scale;
    }
    if (d->digits.empty()) {
        d->neg = false;
        d->scale = 0;
    }
}

/* Drops the last n digits, rounding half away from zero. */
void round_off(PeerDec* d, size_t n)
{
    if (n == 0)
        return;
    // With more digits dropped than exist, the first dropped place is a zero in front of the
    // number, so the result is 0 whatever the digits are.
    if (n > d->digits.size()) {
        d->digits.clear();
        d->scale -= static_cast<int32_t>(n);
        return;
    }
    const bool up = d->digits[d->digits.size() - n] >= '5';
    d->digits.resize(d->digits.size() - n);
    d->scale -= static_cast<int32_t>(n);
    if (!up)
        return;
    // The carry turns trailing nines into zeros. 99.995 cut by one digit leaves 9999, which
    // becomes 0000 and gets a 1 in front: 10000 with scale 2. With no digits left, as for 0.006 at
    // scale 2, the same insertion gives 1, so 0.01.
    size_t i = d->digits.size();
    while (i > 0 && d->digits[i - 1] == '9') {
        d->digits[i - 1] = '0';
        --i;
    }
    if (i == 0)
        d->digits.insert(d->digits.begin(), '1');
    else
        ++d->digits[i - 1];
}

/* The digits with the point's place made whole: scale at least 0. */
void no_negative_scale(PeerDec* d)
{
    if (d->scale < 0) {
        d->digits.append(static_cast<size_t>(-d->scale), '0');
        d->scale = 0;
    }
}

}  // namespace

// out is written only on success. An exponent just shifts the scale: 1.25E-3 is 125 with scale 2,
// then scale 5.
bool peer_dec_parse(std::string_view t, PeerDec* out)
{
    PeerDec d;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        d.neg = t[i++] == '-';
    size_t n_digits = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++n_digits)
        d.digits.push_back(t[i]);
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++n_digits) {
            d.digits.push_back(t[i]);
            ++d.scale;
        }
    }
    if (n_digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg_exp = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            neg_exp = t[i++] == '-';
        int32_t e = 0;
        size_t e_digits = 0;
        for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++e_digits) {
            // Tested before the multiplication, this keeps e at 1000009 or less, so the int32_t
            // cannot overflow however many digits follow.
            if (e > 100000)
                return false;
            e = e * 10 + (t[i] - '0');
        }
        if (e_digits == 0)
            return false;
        d.scale += neg_exp ? e : -e;
    }
    if (i != t.size())
        return false;
    no_negative_scale(&d);
    normalise(&d);
    *out = d;
    return true;
}

std::string peer_dec_text(const PeerDec& d)
{
    if (d.digits.empty())
        return "0";
    std::string digits = d.digits;
    const auto scale = static_cast<size_t>(d.scale);
    // Pads so that one zero stands before the point: 5 with scale 2 becomes 005, then 0.05.
    if (digits.size() <= scale)
        digits.insert(0, scale + 1 - digits.size(), '0');
    if (scale > 0)
        digits.insert(digits.size() - scale, 1, '.');
    return d.neg ? "-" + digits : digits;
}

size_t peer_dec_significant(const PeerDec& d)
{
    return d.digits.size();
}

bool peer_dec_fit(PeerDec* d, uint32_t precision, uint32_t scale)
{
    if (precision == 0) {
        if (d->digits.size() > kFreeDigits)
            round_off(d, d->digits.size() - kFreeDigits);
    } else if (d->scale > static_cast<int32_t>(scale)) {
        round_off(d, static_cast<size_t>(d->scale - static_cast<int32_t>(scale)));
    }
    no_negative_scale(d);
    normalise(d);
    // A scale above the precision leaves no integer digit count to check, and the unsigned
    // precision - scale below would wrap.
    if (precision == 0 || scale > precision)
        return true;
    // Signed because small fractions go below zero: 0.001 gives 1 - 3 = -2. The count is taken
    // after rounding, so 999.995 in (5, 2) has become 1000 and its 4 digits exceed 3. The value
    // stays rounded even when refused.
    const int64_t int_digits = static_cast<int64_t>(d->digits.size()) - d->scale;
    return int_digits <= static_cast<int64_t>(precision - scale);
}

bool peer_dec_from_stored(const uint8_t* b, size_t len, PeerDec* out)
{
    if (len == 0 || len > kStoredMax)
        return false;
    PeerDec d;
    if (b[0] == kZeroByte) {
        if (len != 1)
            return false;
        *out = d;
        return true;
    }
    d.neg = (b[0] & 0x80) == 0;
    const int32_t weight = d.neg ? 62 - b[0] : b[0] - 193;
    /* A negative form ends in 102 unless its 20 groups fill all 21
       bytes; no group byte is 102. */
    size_t n = len - 1;
    if (d.neg && b[len - 1] == kNegEnd)
        --n;
    else if (d.neg && len < kStoredMax)
        return false;
    if (n == 0)
        return false;
    for (size_t k = 1; k <= n; ++k) {
        const int group = d.neg ? 101 - b[k] : b[k] - 1;
        if (group < 0 || group > 99)
            return false;
        d.digits.push_back(static_cast<char>('0' + group / 10));
        d.digits.push_back(static_cast<char>('0' + group % 10));
    }
    /* The first group stands at 100^weight: its two digits end at the
       point when weight is 0. */
    d.scale = 2 * (static_cast<int32_t>(n) - 1 - weight);
    // Whole groups dropped from the end come back here: C2 02 has weight 1 and one group, so 01
    // with scale -2 becomes 0100 and then 100.
    no_negative_scale(&d);
    normalise(&d);
    *out = d;
    return true;
}

bool peer_dec_to_stored(const PeerDec& in, std::string* out)
{
    PeerDec d = in;
    no_negative_scale(&d);
    normalise(&d);
    if (d.digits.empty()) {
        out->assign(1, static_cast<char>(kZeroByte));
        return true;
    }
    const auto scale = static_cast<size_t>(d.scale);
    std::string whole = d.digits.size() > scale ? d.digits.substr(0, d.digits.size() - scale) : "";
    std::string frac = d.digits.size() > scale ? d.digits.substr(d.digits.size() - scale)
                                               : std::string(scale - d.digits.size(), '0') + d.digits;
    // Groups are paired outward from the point, so the integer part is padded on the left and the
    // fraction on the right: 12.5 gives the pairs 12 and 50.
    if (whole.size() % 2 != 0)
        whole.insert(0, 1, '0');
    if (frac.size() % 2 != 0)
        frac.push_back('0');
    const std::string all = whole + frac;
    int32_t weight = static_cast<int32_t>(whole.size() / 2) - 1;
    size_t first = 0;
    size_t end = all.size();
    // Leading zero groups lower the weight: 0.0005 gives 00 05, starts at weight -1 and ends at
    // -2. Trailing ones can go without touching it, since the weight belongs to the first group.
    while (first < end && all[first] == '0' && all[first + 1] == '0') {
        first += 2;
        --weight;
    }
    while (end > first && all[end - 1] == '0' && all[end - 2] == '0')
        end -= 2;
    const size_t groups = (end - first) / 2;
    // These limits keep the first byte at 129 to 255 for positive values and 1 to 126 for negative
    // ones, clear of the 128 that means zero.
    if (groups > kStoredMax - 1 || weight < -64 || weight > (d.neg ? 61 : 62))
        return false;
    std::string s;
    s.push_back(static_cast<char>(d.neg ? 62 - weight : 193 + weight));
    for (size_t k = first; k < end; k += 2) {
        const int group = (all[k] - '0') * 10 + (all[k + 1] - '0');
        s.push_back(static_cast<char>(d.neg ? 101 - group : group + 1));
    }
    if (d.neg && s.size() < kStoredMax)
        s.push_back(static_cast<char>(kNegEnd));
    *out = s;
    return true;
}

}  // namespace ziz_peer
