/* The ARP table reader from arbitrary bytes: the first line is the address
   asked for, the rest the table. The reader must find exactly what a walk
   of its own finds (heading skipped, lines as fgets cuts them at 1,023
   bytes), and a MAC it answers is 17 characters with a ':' third. */
#include <stdio.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "net/comm_ifaddr.h"

namespace {

/* One line of the table as fgets hands it over, seen as a C string. */
bool reference_line(const std::string& line, const std::string& address, std::string* mac)
{
    const std::string text = line.substr(0, line.find('\0'));
    if (text.compare(0, address.size(), address) != 0 || text.size() <= address.size() ||
        text[address.size()] != ' ')
        return false;
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || text.size() - (colon - 2) < 17)
        return false;
    *mac = text.substr(colon - 2, 17);
    return true;
}

bool reference(const std::string& table, const std::string& address, std::string* mac)
{
    size_t at = 0;
    bool heading = true;
    while (at < table.size()) {
        size_t end = table.find('\n', at);
        end = end == std::string::npos ? table.size() : end + 1;
        end = std::min(end, at + 1023);
        const std::string line = table.substr(at, end - at);
        at = end;
        if (heading) {
            heading = false;
            continue;
        }
        if (reference_line(line, address, mac))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nl = input.find('\n');
    if (nl == std::string::npos || nl > 64)
        return 0;
    const std::string address = input.substr(0, nl);
    if (address.find('\0') != std::string::npos)
        return 0;
    std::string table = input.substr(nl + 1);
    if (table.empty())
        return 0;
    std::vector<char> bytes(table.begin(), table.end());
    FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
    if (f == nullptr)
        return 0;
    char out[18];
    std::memset(out, 'X', sizeof out);
    const bool found = ziz::net::arp_table_mac(f, address.c_str(), out);
    fclose(f);
    std::string want;
    const bool want_found = reference(table, address, &want);
    FUZZ_CHECK(found == want_found);
    if (found) {
        FUZZ_CHECK(std::strlen(out) == 17 && out[2] == ':');
        FUZZ_CHECK(want == out);
    }
    return 0;
}
