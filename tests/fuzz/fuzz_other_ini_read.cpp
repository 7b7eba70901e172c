/* Sectioned configuration images through the generic reader for every
   file code, with stand-ins that record each section and key: a stand-in
   that refuses stops the read at once with its code, reading the same
   image twice or with CR LF line ends gives the same calls, and a section
   or key that reaches a stand-in is one the line decoders accept. */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"

namespace {

std::vector<std::string> g_calls;
size_t g_fail_at = 0; // the call that answers -901; 0: none

int32_t answer()
{
    FUZZ_CHECK(g_fail_at == 0 || g_calls.size() <= g_fail_at);
    return g_fail_at != 0 && g_calls.size() == g_fail_at ? -901 : 0;
}

int32_t create_cursor(void*, void*, const char* name, ini_other_cursor* c, const char*)
{
    FUZZ_CHECK(name[0] != '\0' && std::strlen(name) <= 128);
    g_calls.push_back(std::string("[") + name);
    c->current = c;
    return answer();
}

int32_t add(void*, void*, ini_other_cursor*, const char* key, const char* value, const char*)
{
    FUZZ_CHECK(std::strchr(key, '\n') == nullptr && std::strchr(value, '\n') == nullptr);
    g_calls.push_back(std::string(key) + "=" + value);
    return answer();
}

int32_t read_other(uint32_t code, const std::string& bytes, std::vector<std::string>* calls)
{
    const FuzzMemFile file("other.ini", bytes);
    if (!file.ok())
        return 1;
    g_calls.clear();
    const int32_t rc = ini_read_other_info_for_posix_low(nullptr, file.path(), code, nullptr);
    *calls = g_calls;
    return rc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 15)
        return 0;
    for (ini_file_ops& ops : ini_file_kinds)
        ops = ini_file_ops{create_cursor, add, create_cursor, add};
    const uint32_t code = data[0] % 31;
    g_fail_at = data[1] % 8;
    const std::string lf(reinterpret_cast<const char*>(data + 2), size - 2);
    if (lf.find('\r') != std::string::npos)
        return 0;
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<std::string> c;
    const int32_t rc1 = read_other(code, lf, &a);
    const int32_t rc2 = read_other(code, lf, &b);
    const int32_t rc3 = read_other(code, crlf, &c);
    FUZZ_CHECK(rc1 == rc2 && a == b);
    FUZZ_CHECK(rc1 == rc3 && a == c);
    if (g_fail_at != 0 && a.size() == g_fail_at)
        FUZZ_CHECK(rc1 == -901);
    if (rc1 == -901)
        FUZZ_CHECK(a.size() == g_fail_at);
    FUZZ_CHECK(rc1 <= 0);
    return 0;
}
