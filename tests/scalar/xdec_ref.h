/* Test-side forms of exact decimals, written from the stored-form rules and
   independent of the code under test: decimal text to stored bytes, stored
   bytes to a canonical text ([-]digitsE[-]exp, "0"), and the checks that a
   result record is whole and agrees with its own stored form. */
#ifndef ZIZ_TESTS_SCALAR_XDEC_REF_H
#define ZIZ_TESTS_SCALAR_XDEC_REF_H

#include <cstdint>
#include <string>
#include <vector>

#include "scalar/xdec.h"

namespace xdec_ref {

/* Stored bytes of a decimal text such as "-12.50", "1E124" or "-125E-1". */
std::vector<uint8_t> stored(const std::string& text);

/* The record of a decimal text, through the stored form. */
xdec from_text(const std::string& text);

/* Canonical text of a stored form: significant digits and the exponent of
   the last one, "0" for zero. */
std::string canon_bytes(const uint8_t* bytes, uint32_t len);
std::string canon(const xdec& x);

/* Canonical text of a decimal text, for the expected side of a table. */
std::string canon_text(const std::string& text);

/* Empty when x is a whole record (valid stored form, zero byte after it,
   sign, weight and digit counts agreeing with the bytes), else what is off. */
std::string whole(const xdec& x);

/* Hexadecimal bytes "C1 02 33". */
std::string hex(const uint8_t* bytes, uint32_t len);

}  // namespace xdec_ref

#endif
