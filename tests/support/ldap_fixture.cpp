/* slapd configured by an old-style slapd.conf and filled offline with
   slapadd before it starts. */
#include "ldap_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "command.h"
#include "tls_fixture.h"

namespace ziz_test {

// Sets up a private slapd in one pass: check for the programs and certificates, write the
// configuration and the entries, load them with slapadd, then start the server as a child and wait
// until it is ready. A failed step leaves its reason in why_ and returns early, so host_ is filled
// only when all went well. The two LDAPTLS variables are set before the body runs and hold for the
// whole process.
Directory::Directory(const std::string& uid, const std::string& password)
    : ca_("LDAPTLS_CACERT", dir_.file("ca-cert.pem").c_str()), req_("LDAPTLS_REQCERT", "demand")
{
    const std::string slapd = "/usr/sbin/slapd";
    const std::string slapadd = "/usr/sbin/slapadd";
    if (!program_present(slapd) || !program_present(slapadd)) {
        why_ = "slapd is not installed";
        return;
    }
    if (tls_cert_dir().empty()) {
        why_ = "no test certificates";
        return;
    }
    // libldap and its TLS library keep process-wide state that is never
    // freed; held open for the program's life, it stays reachable.
    static void* const pinned = dlopen("libldap-2.5.so.0", RTLD_NOW | RTLD_NODELETE);
    (void)pinned;
    const std::string d = dir_.path();
    tls_folder(d, {{"ca-cert.pem", "ca-cert.pem"},
                   {"server-cert.pem", "server-cert.pem"},
                   {"server-key.pem", "server-key.pem"}});
    dir_.write("slapd.conf",
               "include /etc/ldap/schema/core.schema\n"
               "include /etc/ldap/schema/cosine.schema\n"
               "include /etc/ldap/schema/inetorgperson.schema\n"
               "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
               "pidfile " + d + "/slapd.pid\n"
               "TLSCACertificateFile " + d + "/ca-cert.pem\n"
               "TLSCertificateFile " + d + "/server-cert.pem\n"
               "TLSCertificateKeyFile " + d + "/server-key.pem\n"
               "database mdb\nsuffix \"dc=zq,dc=test\"\nrootdn \"cn=admin,dc=zq,dc=test\"\n"
               "directory " + d + "/db\n");
    // The suffix entry stands first because the user's entry lies below it and needs its parent.
    dir_.write("users.ldif",
               "dn: dc=zq,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: zq\no: zq\n\n"
               "dn: uid=" + uid + ",dc=zq,dc=test\nobjectClass: inetOrgPerson\nuid: " + uid +
               "\ncn: " + uid + "\nsn: " + uid + "\nuserPassword: " + password + "\n");
    // The mdb folder has to exist before slapadd opens the database. Output goes to the log, so
    // "ok" comes back only if both commands succeed.
    if (run_command("mkdir -p '" + d + "/db' && " + slapadd + " -f '" + d + "/slapd.conf' -l '" +
                    d + "/users.ldif' >'" + d + "/slapadd.log' 2>&1 && echo ok") != "ok") {
        why_ = "slapadd failed: " + read_file(dir_.file("slapadd.log"));
        return;
    }
    // Done after slapadd, so that the database files it has just written are there to be handed
    // over as well.
    give_to_nobody(d);
    const uint16_t port = free_loopback_port();
    // Giving -d, even with level 0, keeps slapd in the foreground, so the child stays the server
    // itself.
    std::vector<std::string> argv = {slapd, "-d", "0", "-f", d + "/slapd.conf", "-h",
                                     "ldap://127.0.0.1:" + std::to_string(port) + "/"};
    // Only root can switch to another user, so other callers run slapd as themselves.
    if (geteuid() == 0)
        argv.insert(argv.end(), {"-u", "nobody", "-g", "nogroup"});
    slapd_ = std::make_unique<DaemonChild>(argv, std::map<std::string, std::string>{}, port,
                                           dir_.file("slapd.log"));
    if (!slapd_->ready()) {
        why_ = "slapd did not start: " + read_file(dir_.file("slapd.log"));
        return;
    }
    host_ = "localhost:" + std::to_string(port);
}

// slapd_ is declared last and so destroyed first, while the folder with its database still exists.
Directory::~Directory() = default;

}  // namespace ziz_test
