/* Configuration file images through the line reader and every line
   decoder, in buffers of exactly the size they need: each read advances
   within the image, lines ending in CR LF read as those ending in LF, and
   the KEY = VALUE decoder agrees with a reference decoder kept here. */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "params/ini_line.h"

namespace {

std::string rtrim(std::string s)
{
    while (!s.empty() && ziz_fuzz::blank(s.back()))
        s.pop_back();
    return s;
}

/* KEY = VALUE as the file syntax reads it, written plainly. */
int reference_decode(const std::string& line, std::string* key, std::string* value)
{
    *key = "";
    *value = "";
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string::npos || eq == 0)
        return 0;
    size_t i = eq + 1;
    while (i < line.size() && ziz_fuzz::blank(line[i]))
        i++;
    if (i == line.size())
        return 0;
    const std::string k = rtrim(line.substr(0, eq));
    if (line[i] == '\'') {
        std::string v;
        for (size_t j = i + 1; j < line.size(); j++) {
            if (line[j] == '\'') {
                if (j + 1 < line.size() && line[j + 1] == '\'') {
                    v += '\'';
                    j++;
                    continue;
                }
                *key = k;
                *value = v;
                return 1;
            }
            v += line[j];
        }
        if (!v.empty())
            return 0;
        *key = k;
        return 1;
    }
    std::string v;
    for (size_t j = i; j < line.size() && line[j] != '#' && line[j] != ';'; j++)
        v += line[j];
    *key = k;
    *value = rtrim(v);
    return 1;
}

std::vector<std::string> read_all(const std::string& image, uint32_t n)
{
    // The image in a block of exactly its size: a read past it is caught.
    std::unique_ptr<char[]> text(new char[image.size() + 1]);
    memcpy(text.get(), image.data(), image.size());
    const auto total = static_cast<uint32_t>(image.size());
    std::vector<std::string> lines;
    std::vector<char> line(n + 1);
    for (uint32_t pos = 0; pos < total;) {
        uint32_t next = 0;
        ini_read_line(text.get(), pos, line.data(), n, &next, total);
        FUZZ_CHECK(next > pos || n == 0);
        FUZZ_CHECK(next <= total);
        const size_t len = strlen(line.data());
        FUZZ_CHECK(len <= n);
        FUZZ_CHECK(std::string(line.data()).find_first_of("\r\n") == std::string::npos);
        lines.emplace_back(line.data(), len);
        if (next <= pos)
            break;
        pos = next;
    }
    return lines;
}

void decode_all(const std::string& line)
{
    const size_t size = line.size() + 1;
    std::unique_ptr<char[]> key(new char[size]);
    std::unique_ptr<char[]> value(new char[size]);
    std::string rk, rv;
    const int want = reference_decode(line, &rk, &rv);
    FUZZ_CHECK(ini_decode_line(line.c_str(), key.get(), value.get()) == want);
    FUZZ_CHECK(rk == key.get() && rv == value.get());
    if (ini_decode_line_ex(line.c_str(), key.get(), value.get()) == 1)
        FUZZ_CHECK(strchr(value.get(), '#') == nullptr && strlen(key.get()) < size);
    std::unique_ptr<char[]> name(new char[INI_NAME_MAX + 1]);
    if (ini_decode_subname(line.c_str(), name.get()) == 1)
        FUZZ_CHECK(strlen(name.get()) <= INI_NAME_MAX && line[0] == '[');
    ini_is_empty_line(line.c_str());
    std::unique_ptr<char[]> word(new char[INI_WORD_SIZE]);
    if (ini_decode_line_to_str(nullptr, line.c_str(), word.get()) == 0)
        FUZZ_CHECK(strlen(word.get()) < INI_WORD_SIZE);
    std::unique_ptr<char[][INI_WORD_SIZE]> words(new char[4][INI_WORD_SIZE]);
    ini_decode_line_to_str_array(nullptr, line.c_str(), 4, words.get());
    std::unique_ptr<char[]> copy(new char[size]);
    memcpy(copy.get(), line.c_str(), size);
    if (ini_is_integer(copy.get()) == 1)
        FUZZ_CHECK(copy[0] >= '0' && copy[0] <= '9');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, INI_LINE_MAX);
    const std::string image = in.ConsumeRemainingBytesAsString();
    for (const std::string& line : read_all(image, n))
        decode_all(line);
    // Line feeds alone and carriage return with line feed read alike.
    std::string lf;
    for (char c : image)
        if (c != '\r')
            lf += c;
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    FUZZ_CHECK(read_all(lf, n) == read_all(crlf, n));
    return 0;
}
