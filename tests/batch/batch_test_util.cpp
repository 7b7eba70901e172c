/* Reading the golden blocks of tests/fixtures/batch. */
#include "batch_test_util.h"

#include <fstream>
#include <sstream>

#include "hex_fixture.h"
#include "test_paths.h"

namespace ziz_test {

// Turns hex text into bytes for the batch tests; batch_fixture reads a whole file and passes its
// text through hex, so a missing or malformed file is recorded as a test failure.
std::vector<uint8_t> hex(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(parse_hex_fixture(text, out, error)) << error;
    return out;
}

std::vector<uint8_t> batch_fixture(const std::string& name)
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/batch/" + name);
    EXPECT_TRUE(in.good()) << "no fixture " << name;
    std::stringstream s;
    s << in.rdbuf();
    return hex(s.str());
}

}  // namespace ziz_test
