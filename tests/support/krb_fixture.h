/* A Kerberos realm of a test's own: a KDC database, the service principal
   zqserver/<this host> in a keytab, the KDC run as a child on a loopback
   port, and a ticket for alice/admin in a credential cache, all in a
   temporary folder that the Kerberos environment variables point at. */
#ifndef ZIZ_TESTS_SUPPORT_KRB_FIXTURE_H
#define ZIZ_TESTS_SUPPORT_KRB_FIXTURE_H

#include <memory>
#include <string>

#include "daemon_child.h"
#include "temp_dir.h"

namespace ziz_test {

class KerberosRealm {
public:
    KerberosRealm();
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    /* Empty when the realm is up; else why it is not (programs missing,
       a host name that does not resolve, a step that failed). */
    const std::string& why_not() const { return why_; }
    /* The host name the service principal is for: this node's. */
    const std::string& host() const { return host_; }
    /* Runs a Kerberos tool with the realm's environment; true on success. */
    bool run(const std::string& command) const;

private:
    TempDir dir_;
    ScopedEnv config_;
    ScopedEnv kdc_profile_;
    ScopedEnv cache_;
    ScopedEnv keytab_;
    std::string why_;
    std::string host_;
    std::unique_ptr<DaemonChild> kdc_;
};

}  // namespace ziz_test

#endif
