/* Golden message files: hex byte pairs with '#' comments to the end of the
   line, as kept in tests/fixtures/protocol. Shared by the protocol tests of
   the client and of the test peer, so that both read the same bytes. */
#ifndef ZIZ_TEST_HEX_FIXTURE_H
#define ZIZ_TEST_HEX_FIXTURE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ziz_test {

/* The bytes of one file under tests/fixtures/protocol; a malformed file
   (odd digit count, a character that is not a hex digit) fails the test
   that reads it and gives an empty vector. */
std::vector<uint8_t> protocol_fixture(const std::string& name);

/* The bytes of a text in the same format. */
bool parse_hex_fixture(const std::string& text, std::vector<uint8_t>& out, std::string& error);

/* The values of a file under tests/fixtures (its path below that folder)
   in the same format, each starting at a line "= name"; a file that cannot
   be read or a malformed value fails the test that reads it. */
std::map<std::string, std::vector<uint8_t>> named_hex_fixtures(const std::string& name);

/* Disk images: the same hex lines, where "@offset" (decimal, or hex after
   "0x") starts a piece at that byte of the image; bytes before the first
   marker lie at 0. */
struct ImagePiece {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};
bool parse_image_fixture(const std::string& text, std::vector<ImagePiece>& out, std::string& error);

/* Lays the pieces of tests/fixtures/<name> into the file at path (created
   when missing, holes left sparse); false, with a test failure, when the
   fixture is malformed or the file cannot be written. */
bool lay_image_fixture(const std::string& name, const std::string& path);

}  // namespace ziz_test

#endif
