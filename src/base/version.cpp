/* Version texts travel between client and server and are compared as one
   32-bit number with a byte per field. This module converts between the two
   forms and formats the compile identity that tools print. */
#include "base/version.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/build_info.h"

namespace {

/* Reads one decimal field that ends at the separator; the field may be empty
   (value 0). Answers false for a missing separator, a non-digit or a value
   above the limit. */
bool read_field(const char*& p, char sep, uint32_t limit, uint32_t max_digits, uint32_t& value)
{
    value = 0;
    uint32_t digits = 0;
    while (*p != sep) {
        if (*p == '\0' || *p < '0' || *p > '9') {
            return false;
        }
        if (++digits > max_digits) {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > limit) {
            return false;
        }
        ++p;
    }
    ++p;
    return true;
}

/* The build number of a version text, cut to the destination's size. */
bool copy_build_svn(const char* version_text, char* destination, size_t size)
{
    const char* open = version_text ? std::strchr(version_text, '(') : nullptr;
    const char* dash = open ? std::strchr(open, '-') : nullptr;
    if (dash == nullptr) {
        return false;
    }
    const char* start = dash + 1;
    const char* end = std::strchr(start, '-');
    if (end == nullptr) {
        end = std::strchr(start, ')');
    }
    if (end == nullptr) {
        return false;
    }
    size_t n = static_cast<size_t>(end - start);
    if (n >= size) {
        n = size - 1;
    }
    std::memcpy(destination, start, n);
    destination[n] = '\0';
    return true;
}

}  // namespace

extern "C" {

uint32_t utl_version_to_number(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    if (*p == 'V') {
        ++p;
    }
    uint32_t f[4];
    /* A field of 100 or more in the first three places is malformed; the
       fourth allows four digits, of which only the low byte counts. */
    if (!read_field(p, '.', 99, 9, f[0]) || !read_field(p, '.', 99, 9, f[1]) ||
        !read_field(p, '.', 99, 9, f[2]) || !read_field(p, '-', 9999, 4, f[3])) {
        return 0;
    }
    return (f[0] << 24) | (f[1] << 16) | (f[2] << 8) | (f[3] % 256);
}

char* utl_number_to_version(uint32_t number, char* buffer)
{
    std::sprintf(buffer, "V%d.%d.%d.%d", static_cast<int>((number >> 24) & 0xFF),
                 static_cast<int>((number >> 16) & 0xFF), static_cast<int>((number >> 8) & 0xFF),
                 static_cast<int>(number & 0xFF));
    return buffer;
}

const char* utl_get_build_version_text(void)
{
    return ZQ_BUILD_VERSION_TEXT;
}

uint32_t utl_global_version_to_number(void)
{
    return utl_version_to_number(ZQ_BUILD_VERSION_TEXT);
}

int32_t utl_get_build_date(const char* version_text, char* date)
{
    const char* open = version_text ? std::strchr(version_text, '(') : nullptr;
    if (open == nullptr || std::strchr(open, '-') == nullptr) {
        return 0;
    }
    size_t n = strnlen(open + 1, 10);
    std::memcpy(date, open + 1, n);
    date[n] = '\0';
    return 1;
}

int32_t utl_get_build_svn(const char* version_text, char* destination)
{
    return copy_build_svn(version_text, destination, SIZE_MAX) ? 1 : 0;
}

int32_t utl_get_compile_ssn_ex(int32_t kind, const char* version_text, const char* suffix, char* buffer)
{
    char date[16] = "";
    char svn[32] = "";
    utl_get_build_date(version_text, date);
    copy_build_svn(version_text, svn, sizeof svn);
    /* The date reads year.month.day; the identity drops the separators. */
    char year[8] = "", month[4] = "", day[4] = "";
    std::sscanf(date, "%4[0-9].%2[0-9].%2[0-9]", year, month, day);
    int n = std::snprintf(buffer, 64, "%02d%u-%s%s%s-%s-%s", static_cast<int>(kind),
                          utl_version_to_number(version_text), year, month, day, svn,
                          suffix ? suffix : "");
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return n < 64 ? n : 63;
}

int32_t utl_get_compile_ssn(char* buffer)
{
    return utl_get_compile_ssn_ex(3, ZQ_BUILD_VERSION_TEXT, ZQ_BUILD_SUFFIX, buffer);
}

int32_t zq_version_check_bug657435(uint16_t code, uint32_t version)
{
    return (code == 120 && version == 0x0701081AU) ? 1 : 0;
}

int32_t zq_version_check_bug675638(uint16_t code, uint32_t version)
{
    return (code == 116 && version != 0x0701080CU) ? 1 : 0;
}

}  // extern "C"
