/* Reads the golden message files of tests/fixtures/protocol. */
#include "hex_fixture.h"

#include "test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ziz_test {

namespace {

// Decodes the tests' hex text into bytes. The loaders read a file, and parse_hex_fixture turns its
// text into bytes with digit, which gives a character's value or -1. The image functions first cut
// the text at offset markers and run the same parser on each piece. The two parsers report through
// a bool and an error string, and the loaders turn a false result into a test failure that names
// the file.
int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// On failure out keeps the bytes decoded before the error, so a caller must look at the result
// before using them. On success error is left as it was.
bool parse_hex_fixture(const std::string& text, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    // The first digit of an unfinished pair, or -1 when none is waiting. For "4a" it holds 4, then
    // 4 << 4 | 10 gives 74. White space and comments leave it alone, so a pair may even be split
    // over two lines.
    int high = -1;
    int line = 1;
    bool comment = false;
    for (char c : text) {
        // Tested before the comment flag, because the newline is what ends a comment.
        if (c == '\n') {
            ++line;
            comment = false;
            continue;
        }
        if (comment)
            continue;
        if (c == '#') {
            comment = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
            continue;
        const int d = digit(c);
        if (d < 0) {
            error = "line " + std::to_string(line) + ": '" + std::string(1, c) + "' is not a hex digit";
            return false;
        }
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) {
        error = "odd number of hex digits";
        return false;
    }
    return true;
}

std::vector<uint8_t> protocol_fixture(const std::string& name)
{
    const std::string path = std::string(ZIZ_FIXTURES) + "/protocol/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!parse_hex_fixture(text.str(), bytes, error)) {
        ADD_FAILURE() << path << ": " << error;
        return {};
    }
    return bytes;
}

std::map<std::string, std::vector<uint8_t>> named_hex_fixtures(const std::string& name)
{
    const std::string path = std::string(ZIZ_FIXTURES) + "/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::map<std::string, std::string> texts;
    std::string line, value;
    while (std::getline(in, line)) {
        if (line.rfind("= ", 0) == 0) {
            std::istringstream words(line.substr(2));
            words >> value;
            continue;
        }
        // Lines ahead of the first marker are dropped. A name that appears twice has its lines
        // joined into one value, and a name with no lines after it gets no entry.
        if (!value.empty())
            texts[value] += line + "\n";
    }
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& [n, text] : texts) {
        std::string error;
        EXPECT_TRUE(parse_hex_fixture(text, out[n], error)) << path << " " << n << ": " << error;
    }
    return out;
}

bool parse_image_fixture(const std::string& text, std::vector<ImagePiece>& out, std::string& error)
{
    out.clear();
    ImagePiece piece{0, {}};
    std::string chunk;
    // Closes the current piece. Each piece is parsed on its own, so a digit pair cannot span a
    // marker, and line numbers in errors count from the start of the piece. Pieces without bytes
    // are left out, which drops the initial piece at 0 when the text opens with a marker.
    auto finish = [&]() {
        std::vector<uint8_t> bytes;
        if (!parse_hex_fixture(chunk, bytes, error))
            return false;
        piece.bytes = std::move(bytes);
        if (!piece.bytes.empty())
            out.push_back(piece);
        chunk.clear();
        return true;
    };
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.find('\n', i);
        std::string line = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '@') {
            if (!finish())
                return false;
            char* stop = nullptr;
            const char* digits = line.c_str() + first + 1;
            // Base 0 lets the prefix choose the base: "512" and "0x200" both give 512, while a
            // leading 0 reads as octal.
            piece.offset = std::strtoull(digits, &stop, 0);
            if (stop == digits) {
                error = "bad offset marker: " + line;
                return false;
            }
            // What follows the offset on the marker line is already data: "@0x200 55 aa" puts 55
            // at byte 512 and aa at 513.
            chunk = std::string(stop) + "\n";
            continue;
        }
        chunk += line + "\n";
    }
    return finish();
}

bool lay_image_fixture(const std::string& name, const std::string& path)
{
    const std::string source = std::string(ZIZ_FIXTURES) + "/" + name;
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open " << source;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<ImagePiece> pieces;
    std::string error;
    if (!parse_image_fixture(text.str(), pieces, error)) {
        ADD_FAILURE() << source << ": " << error;
        return false;
    }
    // Without O_TRUNC an existing file keeps its length and all bytes that the pieces do not
    // cover.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot write " << path;
        return false;
    }
    bool ok = true;
    // After the first failed or short write the remaining pieces are skipped.
    for (const auto& p : pieces)
        ok = ok && ::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.offset)) ==
                       static_cast<ssize_t>(p.bytes.size());
    ::close(fd);
    if (!ok)
        ADD_FAILURE() << "short write to " << path;
    return ok;
}

}  // namespace ziz_test
