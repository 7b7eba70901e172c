/* Independent references and printers for tests of character text: glibc's
   iconv called in process, a UTF-8 encoder of code points, the bytes of a
   packed character code, hexadecimal dumps and a line splitter for what a
   reference tool printed. */
#ifndef ZIZ_TESTS_SUPPORT_TEXT_REF_H
#define ZIZ_TESTS_SUPPORT_TEXT_REF_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ziz_test {

/* Converts a whole text with iconv, flushing what a stateful converter
   (Big5-HKSCS waits for a combining mark) holds back; false when iconv
   refuses any of it. A pair of names iconv does not know is a test
   failure as well. */
bool iconv_convert(const char* to, const char* from, const std::string& in, std::string* out);

/* The same, answering the converted text or nothing. */
std::optional<std::string> iconv_text(const char* to, const char* from, const std::string& in);

/* The UTF-8 bytes of a code point, by the arithmetic alone: surrogates and
   values past U+10FFFF are written as the pattern gives them. */
std::string utf8_encode(uint32_t cp);

/* The bytes of a packed value, from its most significant non-zero byte:
   0xD2BB is "\xD2\xBB", 0 is the empty text. */
std::string bytes_of(uint32_t packed);

/* Upper-case hexadecimal digits, two a byte, the separator between bytes. */
std::string hex(std::string_view bytes, std::string_view separator = {});
std::string hex(const std::vector<uint8_t>& bytes, std::string_view separator = {});

/* The lines of a text without their line ends. */
std::vector<std::string> split_lines(const std::string& text);

}  // namespace ziz_test

#endif
