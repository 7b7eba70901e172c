/* Process and host identity for login, the event log and instance
   addresses, and the assertion stop of the batch code. The password and
   address lookups go through the system-call table so that tests can make
   them fail. */
#include "base/procinfo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/console.h"
#include "base/sys_calls.h"

namespace {

constexpr size_t kPwdFirstBuffer = 16 * 1024;
constexpr int kPwdAttempts = 6;  // 16, 32, 64, 128, 256 and 512 KiB
constexpr size_t kHostNameSize = 128;
constexpr char kLoopback[] = "127.0.0.1";

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

extern "C" {

char* zq_get_os(char* buffer)
{
    std::memcpy(buffer, "Linux", sizeof "Linux");
    return buffer;
}

char* utl_get_os_login_name(char* destination)
{
    destination[0] = '\0';

    char first[kPwdFirstBuffer];
    std::unique_ptr<char, FreeDeleter> heap;
    char* work = first;
    size_t size = sizeof first;
    passwd entry{};
    passwd* found = nullptr;
    int rc = ERANGE;
    for (int attempt = 1; attempt <= kPwdAttempts; ++attempt) {
        rc = ziz_sys.getpwuid_r(getuid(), &entry, work, size, &found);
        if (rc != ERANGE || attempt == kPwdAttempts) {
            break;
        }
        size *= 2;
        heap.reset(static_cast<char*>(std::malloc(size)));
        if (!heap) {
            return nullptr;
        }
        work = heap.get();
    }
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) {
        return nullptr;
    }
    /* A cut name would name another user: refuse it instead. */
    size_t length = std::strlen(found->pw_name);
    if (length >= UTL_OS_LOGIN_NAME_SIZE) {
        return nullptr;
    }
    std::memcpy(destination, found->pw_name, length + 1);
    return destination;
}

char* ip_get_first_local_ip(char* buffer)
{
    std::memcpy(buffer, kLoopback, sizeof kLoopback);

    char host[kHostNameSize];
    if (ziz_sys.gethostname(host, sizeof host) != 0) {
        return buffer;
    }
    host[sizeof host - 1] = '\0';  // a cut name need not be ended

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (ziz_sys.getaddrinfo(host, "", &hints, &list) != 0 || list == nullptr) {
        return buffer;
    }
    /* inet_ntop in place of inet_ntoa: the same text without a shared
       static buffer, so the function stays reentrant. */
    char text[INET_ADDRSTRLEN] = "";
    bool ok = list->ai_family == AF_INET && list->ai_addr != nullptr &&
              inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, text,
                        sizeof text) != nullptr;
    ziz_sys.freeaddrinfo(list);
    size_t length = std::strlen(text);
    if (ok && length < IP_FIRST_LOCAL_IP_SIZE) {
        std::memcpy(buffer, text, length + 1);
    }
    return buffer;
}

void utl_get_ip(void* unused, char* destination)
{
    (void)unused;
    destination[0] = '\0';
}

char* utl_strerror(int32_t error_number)
{
    return std::strerror(error_number);
}

void utl_strerror_free(char* text)
{
    (void)text;
}

void* zq_fflush(int32_t flags)
{
    if (flags & 1) {
        std::fflush(stdout);
    }
    if (flags & 2) {
        std::fflush(stderr);
    }
    if (flags & 4) {
        std::fflush(stdin);
    }
    return nullptr;
}

void utl_get_local_endian_win64(int32_t* first, int32_t* second)
{
    *first = 1;
    *second = 1;
}

void err_none(void)
{
    aq_printf_inner("assert fault %d\n", 0);
    /* abort does not flush: without this the line dies in the buffer. */
    std::fflush(stdout);
    std::abort();
}

}  // extern "C"
