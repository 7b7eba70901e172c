/* What several files of the client share and no outside caller needs: the
   module record's short name, client codes, a server code, a buffer bound
   and a bounded text copy. C++ only. */
#ifndef ZIZ_CLIENT_CLIENT_LOCAL_H
#define ZIZ_CLIENT_CLIENT_LOCAL_H

#include <stddef.h>
#include <stdint.h>

#include "base/text_util.h"
#include "client/module.h"

namespace ziz_client {

inline zpi_module& M = g_zpi_module;

constexpr int32_t ERR_INVALID_PARAM = -70023;
constexpr int32_t ERR_NOT_OPEN = -70025;
constexpr int32_t ERR_FUNC_SEQUENCE = -70026;

/* The server's answer that the session is to go to another server. */
constexpr int32_t kCodeRedirect = -613;

/* The largest RSA output libcrypto writes (16,384-bit keys). */
constexpr uint32_t kRsaOutMax = 2048;

using ziz::copy_text;

template <size_t N>
inline void copy_text(char (&field)[N], const char* text)
{
    copy_text(field, N, text);
}

}  // namespace ziz_client

#endif
