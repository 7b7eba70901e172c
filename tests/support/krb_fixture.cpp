/* A realm ZQ.TEST made with kdb5_util and kadmin.local, served by krb5kdc
   in the foreground, with reverse lookups off so that names stay as given. */
#include "krb_fixture.h"

#include <sys/utsname.h>

#include "command.h"
#include "net/zq_auth.h"

namespace ziz_test {

namespace {

// Builds a throwaway Kerberos realm in the constructor, step by step: check the tools, find the
// host name, write the configuration, fill the database and keytab, start the KDC, get a ticket.
// Each step needs the ones before it, and the first failure puts its reason in why_ and ends the
// set-up. The tools find the realm through environment variables that are set before the body
// runs, so run needs no paths of its own.
constexpr char kRealm[] = "ZQ.TEST";

}  // namespace

KerberosRealm::KerberosRealm()
    : config_("KRB5_CONFIG", dir_.file("krb5.conf").c_str()),
      kdc_profile_("KRB5_KDC_PROFILE", dir_.file("kdc.conf").c_str()),
      cache_("KRB5CCNAME", ("FILE:" + dir_.file("ccache")).c_str()),
      keytab_("KRB5_KTNAME", ("FILE:" + dir_.file("zq.keytab")).c_str())
{
    for (const char* p : {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local",
                          "/usr/bin/kinit"})
        if (!program_present(p)) {
            why_ = std::string(p) + " is not installed";
            return;
        }
    utsname un{};
    char service[sizeof ZQ_AUTH_SERVICE + ZQ_AUTH_HOST_MAX + 1];
    if (uname(&un) != 0 || !zq_auth_service_name(un.nodename, service, sizeof service)) {
        why_ = "this host's name does not resolve";
        return;
    }
    // sizeof also counts the literal's ending zero, so this skips the service name and the one
    // separator after it and leaves the host part.
    host_ = service + sizeof ZQ_AUTH_SERVICE;
    // Chosen before anything is written, since krb5.conf, kdc.conf and the child must all name the
    // same port.
    const uint16_t port = free_loopback_port();
    const std::string d = dir_.path();
    const std::string p = std::to_string(port);
    dir_.write("krb5.conf", std::string("[libdefaults]\n default_realm = ") + kRealm +
                                "\n rdns = false\n dns_canonicalize_hostname = false\n"
                                " dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                "[realms]\n " + kRealm + " = {\n  kdc = 127.0.0.1:" + p +
                                "\n }\n");
    dir_.write("kdc.conf", std::string("[kdcdefaults]\n kdc_ports = ") + p +
                               "\n kdc_tcp_ports = " + p + "\n[realms]\n " + kRealm +
                               " = {\n  database_name = " + d + "/principal\n  key_stash_file = " +
                               d + "/stash\n  acl_file = " + d + "/kadm5.acl\n }\n[logging]\n"
                               " kdc = FILE:" + d + "/kdc.log\n");
    dir_.write("kadm5.acl", "");
    const std::string service_principal = "zqserver/" + host_;
    // The database must exist before principals are added, and the service principal before its
    // key goes to the keytab. The -s option stashes the master key, so the KDC can start without
    // asking for it.
    if (!run("/usr/sbin/kdb5_util create -s -r ZQ.TEST -P master-secret") ||
        !run("/usr/sbin/kadmin.local -r ZQ.TEST -q 'addprinc -pw alice-secret alice/admin'") ||
        !run("/usr/sbin/kadmin.local -r ZQ.TEST -q 'addprinc -randkey " + service_principal + "'") ||
        !run("/usr/sbin/kadmin.local -r ZQ.TEST -q 'ktadd -k " + d + "/zq.keytab " +
             service_principal + "'")) {
        why_ = "the realm could not be made: " + read_file(dir_.file("tool.log"));
        return;
    }
    kdc_ = std::make_unique<DaemonChild>(
        std::vector<std::string>{"/usr/sbin/krb5kdc", "-n", "-r", kRealm, "-P", d + "/kdc.pid"},
        std::map<std::string, std::string>{}, port, dir_.file("kdc.out"));
    if (!kdc_->ready()) {
        why_ = "the KDC did not start: " + read_file(dir_.file("kdc.out"));
        return;
    }
    // Comes last because kinit needs a KDC that answers; the password reaches it through standard
    // input.
    if (!run("echo alice-secret | /usr/bin/kinit alice/admin"))
        why_ = "kinit failed: " + read_file(dir_.file("tool.log"));
}

// Members go in reverse order of declaration, so the KDC child is destroyed before the environment
// settings and the folder.
KerberosRealm::~KerberosRealm() = default;

// The parentheses send the output of a whole pipeline to the log, not just that of its last
// command. Only the final "ok" is left to return, and it is printed only when the command exits
// with 0.
bool KerberosRealm::run(const std::string& command) const
{
    return run_command("(" + command + ") >>'" + dir_.file("tool.log") + "' 2>&1 && echo ok") == "ok";
}

}  // namespace ziz_test
