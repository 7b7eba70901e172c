/* The names the TLS, TLCP and Kerberos logins derive from outside text: the
   user a client certificate folder is named after (TLS and TLCP rules),
   the default folder built from it, and the user part of a principal's
   display name. Each is a suffix or prefix of what it came from, the folder
   is the base, "/" and the name whenever that fits 256 characters, and the
   user part holds neither "@" nor "/" and respects its maximum. */
#include <cstring>
#include <string>

#include "base/path.h"
#include "fuzz_check.h"
#include "net/vio_ssl_lib.h"
#include "net/zq_auth.h"

namespace {

bool ends_with(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return n <= s.size() && s.compare(s.size() - n, n, tail) == 0;
}

void check_folder(const char* base, const char* name)
{
    char out[ZQ_PATH_BUF_LEN];
    const std::string want = std::string(base) + "/" + name;
    const bool fits = want.size() <= ZQ_PATH_MAX_LEN;
    FUZZ_CHECK(vio_ssl_default_folder(base, name, out) == fits);
    if (fits)
        FUZZ_CHECK(want == out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint32_t max = in.ConsumeIntegralInRange<uint32_t>(0, 200);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const char* user = text.c_str();  // up to the first zero byte, as the library sees it
    const std::string seen = user;

    const char* tls = vio_ssl_user_name(user);
    FUZZ_CHECK(ends_with(seen, tls));
    const size_t cut = seen.size() - std::strlen(tls);
    FUZZ_CHECK(cut <= 2 && seen.compare(0, cut, std::string(cut, '/')) == 0);
    if (seen == "//")
        FUZZ_CHECK(cut == 0);
    else if (seen.compare(0, 2, "//") == 0)
        FUZZ_CHECK(cut == 2);
    check_folder("./client_ssl", tls);

    const char* tlcp = vio_gmssl_user_name(user);
    FUZZ_CHECK(ends_with(seen, tlcp));
    const size_t tlcp_cut = seen.size() - std::strlen(tlcp);
    FUZZ_CHECK(tlcp_cut == (seen.size() >= 2 && seen[0] == '/' && seen[1] != '/' ? 1u : 0u));
    check_folder("./client_gmssl", tlcp);

    std::string out(max + 1, '\x7f');
    const bool ok = zq_auth_cut_user_name(text.data(), text.size(), max, out.data());
    const size_t stop = text.find_first_of(std::string("@/\0", 3));
    const size_t part = stop == std::string::npos ? text.size() : stop;
    FUZZ_CHECK(ok == (part <= max));
    if (ok) {
        FUZZ_CHECK(std::strlen(out.c_str()) == part);
        FUZZ_CHECK(text.compare(0, part, out.c_str()) == 0);
    }
    return 0;
}
