/* PROXY headers: arbitrary bytes at the start of an accepted stream, in a
   buffer of exactly that size. Handled (0): the state is done, the bytes
   left are the input's tail, and a kept address is a version-1 source that
   parses or a version-2 source printed back; more needed (1): nothing
   moved, the state still expects a header, and the header's end was not
   among the bytes; malformed (-1): nothing moved. Fed again with one byte
   more, an answer of 1 never turns into a shorter header. */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "net/comm_port.h"
#include "net/proxy_proto.h"

namespace {

struct HeaderResult {
    int32_t answer;
    int32_t state;
    std::vector<uint8_t> rest;
    std::string address;
    bool kept;
};

HeaderResult run(const uint8_t* data, size_t size)
{
    comm_port port;
    comm_port_init(&port);
    port.vio.proxy_state = COMM_PROXY_EXPECTED;
    std::vector<uint8_t> buf(data, data + size);
    uint32_t length = static_cast<uint32_t>(size);
    HeaderResult r;
    r.answer = comm_proxy_protocol(nullptr, nullptr, &port, buf.data(), &length);
    r.state = port.vio.proxy_state;
    FUZZ_CHECK(length <= size);
    r.rest.assign(buf.begin(), buf.begin() + length);
    r.kept = port.vio.real_client_addr != nullptr;
    if (r.kept) {
        FUZZ_CHECK(std::memchr(port.vio.real_client_addr, '\0', COMM_ADDR_TEXT_LEN) != nullptr);
        r.address = port.vio.real_client_addr;
    }
    comm_port_deinit(nullptr, &port);
    return r;
}

bool parses(const std::string& text)
{
    uint8_t any[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), any) == 1 || inet_pton(AF_INET6, text.c_str(), any) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const HeaderResult r = run(data, size);
    FUZZ_CHECK(r.answer == 0 || r.answer == 1 || r.answer == -1);
    const int32_t version = comm_proxy_get_version(data, static_cast<uint32_t>(size));
    const std::vector<uint8_t> input(data, data + size);
    if (r.answer == 1) {
        FUZZ_CHECK(r.state == COMM_PROXY_EXPECTED);
        FUZZ_CHECK(r.rest == input);
        if (version == COMM_PROXY_VER_1)
            FUZZ_CHECK(size < COMM_PROXY_V1_MAX);
    } else if (r.answer == 0) {
        FUZZ_CHECK(r.state == COMM_PROXY_DONE);
        const size_t header = size - r.rest.size();
        FUZZ_CHECK(std::equal(r.rest.begin(), r.rest.end(), input.begin() + static_cast<long>(header)));
        if (version == COMM_PROXY_VER_NONE) {
            FUZZ_CHECK(header == 0 && !r.kept);
        } else if (version == COMM_PROXY_VER_1) {
            FUZZ_CHECK(header <= COMM_PROXY_V1_MAX && data[header - 2] == '\r' && data[header - 1] == '\n');
            FUZZ_CHECK(r.address == "UNKNOWN" || parses(r.address));
        } else {
            FUZZ_CHECK(version == COMM_PROXY_VER_2);
            FUZZ_CHECK(header == 16u + (static_cast<size_t>(data[14]) << 8 | data[15]));
            FUZZ_CHECK(parses(r.address));
        }
    } else {
        FUZZ_CHECK(r.rest == input);
    }
    /* Cut by one byte, a handled header is still awaited or was never
       whole: never handled with a different length. */
    if (r.answer == 0 && version != COMM_PROXY_VER_NONE && size > 0) {
        const HeaderResult shorter = run(data, size - 1);
        if (shorter.answer == 0)
            FUZZ_CHECK(size - 1 - shorter.rest.size() == size - r.rest.size());
    }
    return 0;
}
