/* A directory of a test's own: slapd with an mdb database holding one user
   under dc=zq,dc=test, StartTLS with the test certificates, run as a child
   on a loopback port (as nobody when the tests run as root). The clients of
   the process trust the test CA and verify the server's certificate. */
#ifndef ZIZ_TESTS_SUPPORT_LDAP_FIXTURE_H
#define ZIZ_TESTS_SUPPORT_LDAP_FIXTURE_H

#include <memory>
#include <string>

#include "daemon_child.h"
#include "temp_dir.h"

namespace ziz_test {

class Directory {
public:
    /* The entry uid=<uid>,dc=zq,dc=test with the password. */
    Directory(const std::string& uid, const std::string& password);
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    /* Empty when the directory is up, else why not. */
    const std::string& why_not() const { return why_; }
    /* "localhost:PORT": the name the certificate carries. */
    const std::string& host() const { return host_; }

private:
    TempDir dir_;
    ScopedEnv ca_;
    ScopedEnv req_;
    std::string why_;
    std::string host_;
    std::unique_ptr<DaemonChild> slapd_;
};

}  // namespace ziz_test

#endif
