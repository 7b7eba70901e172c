/*
 * The common 64-byte file head: built for new files, checked by readers
 * (CRC first, then magic and type) and shown with its creation time.
 */
#include "client/zqf_head.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/checksum.h"
#include <zizorevu/zq_version.h>

namespace {

// Lays out and reads a 64-byte head whose numbers are stored low byte first whatever the host's
// byte order. The builder seals bytes 0 to 59 with a CRC kept in bytes 60 to 63, so the fields
// must be in place before the sum is taken. The check recomputes that sum, while the resolver
// decodes the fields without checking them; a caller that needs a sound head runs the check first.
constexpr size_t kMagicLen = 6;
constexpr size_t kCrcAt = 60;

uint32_t load_u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void store_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" {

int32_t zqf_file_type_is_valid(uint32_t file_type)
{
    return file_type >= ZQF_TYPE_MIN && file_type <= ZQF_TYPE_MAX ? 1 : 0;
}

void zqf_build_head(zqf_head* head, uint32_t file_type)
{
    uint8_t* b = head->bytes;
    std::memset(b, 0, ZQF_HEAD_LEN);
    std::memcpy(b, ZQF_MAGIC, kMagicLen);
    store_u32(b + 6, file_type);
    store_u32(b + 10, utl_global_version_to_number());
    time_t now = std::time(nullptr);
    // A failing clock answers -1; the stamp then becomes the largest signed 32-bit second, in
    // January 2038.
    if (now < 0)
        now = static_cast<time_t>(INT32_MAX);
    struct tm fields {};
    // When the conversion fails, bytes 14 to 20 stay zero and the head is still sealed.
    if (localtime_r(&now, &fields) != nullptr) {
        // The year takes two bytes, low one first: 2024 is 0x07E8, stored as E8 07.
        const auto year = static_cast<uint16_t>(fields.tm_year + 1900);
        b[14] = static_cast<uint8_t>(year);
        b[15] = static_cast<uint8_t>(year >> 8);
        b[16] = static_cast<uint8_t>(fields.tm_mon + 1);
        b[17] = static_cast<uint8_t>(fields.tm_mday);
        b[18] = static_cast<uint8_t>(fields.tm_hour);
        b[19] = static_cast<uint8_t>(fields.tm_min);
        b[20] = static_cast<uint8_t>(fields.tm_sec);
    }
    store_u32(b + kCrcAt, utl_calc_crc32(b, kCrcAt));
}

int32_t zqf_file_is_valid(const zqf_head* head, uint32_t file_type)
{
    const uint8_t* b = head->bytes;
    if (load_u32(b + kCrcAt) != utl_calc_crc32(b, kCrcAt))
        return 0;
    if (std::memcmp(b, ZQF_MAGIC, kMagicLen) != 0)
        return 0;
    const uint32_t type = load_u32(b + 6);
    // A type outside the valid range fails even when the caller asks for that same value.
    return zqf_file_type_is_valid(type) && type == file_type ? 1 : 0;
}

void zqf_resolve_head_info(const zqf_head* head, uint32_t* file_type, uint32_t* version,
                           char* text)
{
    const uint8_t* b = head->bytes;
    if (file_type != nullptr)
        *file_type = load_u32(b + 6);
    if (version != nullptr)
        *version = load_u32(b + 10);
    if (text != nullptr)
        // Each field kept to its width: a damaged head still fits the 20 bytes.
        std::snprintf(text, 20, "%04d-%02d-%02d %02d:%02d:%02d", (b[14] | b[15] << 8) % 10000,
                      b[16] % 100, b[17] % 100, b[18] % 100, b[19] % 100, b[20] % 100);
}

}  // extern "C"
