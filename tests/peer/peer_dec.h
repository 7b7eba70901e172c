/*
 * The test peer's exact decimals: the stored form that values of DEC
 * columns travel in, read and written by the peer's own code from its
 * byte layout, decimal text in both directions, and the rounding to a
 * column's precision and scale that a server applies.
 */
#ifndef ZIZ_TESTS_PEER_PEER_DEC_H
#define ZIZ_TESTS_PEER_PEER_DEC_H

#include <cstdint>
#include <string>
#include <string_view>

namespace ziz_peer {

/* digits * 10^-scale, negated when neg: digits without leading zeros
   (empty for zero), scale at least 0 and without trailing zeros behind
   the point. */
struct PeerDec {
    bool neg = false;
    std::string digits;
    int32_t scale = 0;
};

/* "[+-]digits[.digits][e[+-]digits]" with at least one digit; false for
   anything else. */
bool peer_dec_parse(std::string_view text, PeerDec* out);
/* Plain decimal text: "-0.05", "4180", "1234567890123456.7891". */
std::string peer_dec_text(const PeerDec& d);
/* Significant digits (0 for zero). */
size_t peer_dec_significant(const PeerDec& d);

/* The value rounded half away from zero to scale digits behind the
   point, then refused when its integer digits pass precision - scale
   (precision 0: a decimal without precision, kept to 38 significant
   digits). */
bool peer_dec_fit(PeerDec* d, uint32_t precision, uint32_t scale);

/* The stored form: an exponent byte, then base-100 digit groups (a
   negative value's complemented and ended by 102 when shorter than 21
   bytes). False when the bytes are no such form or the value has no
   such form. */
bool peer_dec_from_stored(const uint8_t* bytes, size_t len, PeerDec* out);
bool peer_dec_to_stored(const PeerDec& d, std::string* out);

}  // namespace ziz_peer

#endif
