/*
 * PROXY protocol headers at the start of an accepted stream. The bytes come
 * from the peer, so every offset is checked against the count received: a
 * version-1 line is at most 107 bytes and names a parseable source address,
 * a version-2 address block is long enough for its family. The real client
 * address is kept in the port until it is de-initialised.
 */
#include "net/proxy_proto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include "os/mem_obj.h"

extern "C" const uint8_t v2_sig[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                       0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

namespace {

constexpr uint32_t kV2Fixed = 16;
constexpr uint8_t kV2CommandProxy = 1;
constexpr uint8_t kV2TcpIpv4 = 0x11;
constexpr uint8_t kV2TcpIpv6 = 0x21;
constexpr uint32_t kV2Ipv4Block = 12;
constexpr uint32_t kV2Ipv6Block = 36;

/* The text comes from the same memory context that de-initialising the
   port returns it to. */
char* client_addr_text(mem_ctx* ctx, comm_port* port)
{
    if (port->vio.real_client_addr == nullptr)
        port->vio.real_client_addr =
            static_cast<char*>(mem_malloc_ex(ctx, COMM_ADDR_TEXT_LEN, __FILE__, __LINE__));
    if (port->vio.real_client_addr != nullptr)
        port->vio.real_client_addr[0] = '\0';
    return port->vio.real_client_addr;
}

void drop_header(uint8_t* buf, uint32_t* length_inout, uint32_t header)
{
    memmove(buf, buf + header, *length_inout - header);
    *length_inout -= header;
}

bool parses_as_address(const char* text)
{
    uint8_t any[sizeof(in6_addr)];
    return inet_pton(AF_INET, text, any) == 1 || inet_pton(AF_INET6, text, any) == 1;
}

}  // namespace

int32_t comm_proxy_get_version(const uint8_t* buf, uint32_t length)
{
    if (length < 15)
        return COMM_PROXY_VER_MORE;
    if (memcmp(buf, "PROXY", 5) == 0)
        return COMM_PROXY_VER_1;
    if (memcmp(buf, v2_sig, sizeof v2_sig) == 0 && (buf[12] >> 4) == 2)
        return COMM_PROXY_VER_2;
    return COMM_PROXY_VER_NONE;
}

int32_t comm_proxy_version1(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint8_t* buf,
                            uint32_t* length_inout)
{
    (void)memobj;
    const uint32_t length = *length_inout;
    /* The CR must leave room for its LF inside the longest line. */
    const uint32_t scan = length - 1 < COMM_PROXY_V1_MAX - 1 ? length - 1 : COMM_PROXY_V1_MAX - 1;
    const auto* cr = static_cast<const uint8_t*>(memchr(buf, '\r', scan));
    if (cr == nullptr)
        return length - 1 < COMM_PROXY_V1_MAX - 1 ? 1 : -1;
    const auto end = static_cast<uint32_t>(cr - buf);
    if (buf[end + 1] != '\n')
        return -1;
    port->vio.proxy_state = COMM_PROXY_DONE;
    char* text = client_addr_text(ctx, port);
    if (text == nullptr)
        return -1;
    const char* line = reinterpret_cast<const char*>(buf);
    if (end >= 13 && memcmp(line + 5, " UNKNOWN", 8) == 0) {
        strcpy(text, "UNKNOWN");
    } else {
        if (end < 12 || memcmp(line + 5, " TCP", 4) != 0 || (line[9] != '4' && line[9] != '6') ||
            line[10] != ' ')
            return -1;
        const auto* blank = static_cast<const char*>(memchr(line + 11, ' ', end - 11));
        if (blank == nullptr || blank == line + 11)
            return -1;
        /* Shorter than a line, so always within the text. */
        const auto n = static_cast<size_t>(blank - (line + 11));
        memcpy(text, line + 11, n);
        text[n] = '\0';
        if (!parses_as_address(text)) {
            text[0] = '\0';
            return -1;
        }
    }
    drop_header(buf, length_inout, end + 2);
    return 0;
}

int32_t comm_proxy_version2(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint8_t* buf,
                            uint32_t* length_inout)
{
    (void)memobj;
    const uint32_t length = *length_inout;
    if (length < kV2Fixed)
        return 1;
    const uint32_t block = static_cast<uint32_t>(buf[14]) << 8 | buf[15];
    if (length < kV2Fixed + block)
        return 1;
    port->vio.proxy_state = COMM_PROXY_DONE;
    if ((buf[12] & 0x0F) != kV2CommandProxy)
        return -1;
    const uint8_t family = buf[13];
    if (!((family == kV2TcpIpv4 && block >= kV2Ipv4Block) ||
          (family == kV2TcpIpv6 && block >= kV2Ipv6Block)))
        return -1;
    char* text = client_addr_text(ctx, port);
    if (text == nullptr)
        return -1;
    /* The source port (after both addresses) is not kept. */
    if (inet_ntop(family == kV2TcpIpv4 ? AF_INET : AF_INET6, buf + kV2Fixed, text,
                  COMM_ADDR_TEXT_LEN) == nullptr)
        return -1;
    drop_header(buf, length_inout, kV2Fixed + block);
    return 0;
}

int32_t comm_proxy_protocol(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint8_t* buf,
                            uint32_t* length_inout)
{
    switch (comm_proxy_get_version(buf, *length_inout)) {
    case COMM_PROXY_VER_MORE:
        return 1;
    case COMM_PROXY_VER_1:
        return comm_proxy_version1(ctx, memobj, port, buf, length_inout);
    case COMM_PROXY_VER_2:
        return comm_proxy_version2(ctx, memobj, port, buf, length_inout);
    default:
        port->vio.proxy_state = COMM_PROXY_DONE;
        return 0;
    }
}
