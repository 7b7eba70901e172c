/* Reads the golden message files of tests/fixtures/protocol. */
#include "hex_fixture.h"

#include "test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ziz_test {

namespace {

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

bool parse_hex_fixture(const std::string& text, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    int high = -1;
    int line = 1;
    bool comment = false;
    for (char c : text) {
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

}  // namespace ziz_test
