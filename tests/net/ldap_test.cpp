/* LDAP password checks: the binding of libldap through a stand-in that
   records the calls (protocol version, StartTLS, the simple bind's bytes),
   and against a real slapd run by the test on a loopback port with
   StartTLS, certificate verification on. */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "daemon_child.h"
#include "base/console.h"
#include "net/vio_ldap.h"
#include "stand_in_library.h"
#include "temp_dir.h"
#include "tls_fixture.h"

namespace {

using namespace ziz_test;

struct Berval {
    unsigned long len;
    char* val;
};

/* What the stand-in saw. */
struct Seen {
    std::vector<std::string> calls;
    std::string host;
    int port = 0;
    int option = 0;
    int version = 0;
    std::string dn;
    std::string mechanism = "(none)";
    std::string password;
    int start_tls_answer = 0;
    int bind_answer = 0;
};
Seen g_seen;
int g_ld = 0;

void* fake_open(const char* host, int port)
{
    g_seen.calls.push_back("open");
    g_seen.host = host;
    g_seen.port = port;
    return &g_ld;
}
int fake_set_option(void*, int option, const void* value)
{
    g_seen.calls.push_back("set_option");
    g_seen.option = option;
    g_seen.version = *static_cast<const int*>(value);
    return 0;
}
int fake_start_tls(void*, void**, void**)
{
    g_seen.calls.push_back("start_tls");
    return g_seen.start_tls_answer;
}
int fake_sasl_bind(void*, const char* dn, const char* mech, Berval* cred, void**, void**, Berval**)
{
    g_seen.calls.push_back("bind");
    g_seen.dn = dn;
    if (mech != nullptr)
        g_seen.mechanism = mech;
    g_seen.password.assign(cred->val, cred->len);
    return g_seen.bind_answer;
}
int fake_unbind(void*)
{
    g_seen.calls.push_back("unbind");
    return 0;
}
int unused() { return -1; }

std::map<std::string, void*> ldap_symbols()
{
    return {{"ldap_init", reinterpret_cast<void*>(unused)},
            {"ldap_open", reinterpret_cast<void*>(fake_open)},
            {"ldap_bind_s", reinterpret_cast<void*>(unused)},
            {"ldap_simple_bind_s", reinterpret_cast<void*>(unused)},
            {"ldap_sasl_bind_s", reinterpret_cast<void*>(fake_sasl_bind)},
            {"ldap_unbind", reinterpret_cast<void*>(fake_unbind)},
            {"ldap_set_option", reinterpret_cast<void*>(fake_set_option)},
            {"ldap_start_tls_s", reinterpret_cast<void*>(fake_start_tls)}};
}

class LdapStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        vio_ldap_destroy();
        g_seen = Seen{};
    }
    void TearDown() override { vio_ldap_destroy(); }
    StandInLibrary lib_{"libldap.so", ldap_symbols()};
};

TEST_F(LdapStandIn, EmptyHostLoadsNothing)
{
    EXPECT_EQ(vio_ldap_init(""), 0);
    EXPECT_EQ(vio_ldap_init(nullptr), 0);
    EXPECT_TRUE(lib_.opened().empty());
}

TEST_F(LdapStandIn, BindBeforeInitCallsNothing)
{
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq", "pw"), VIO_LDAP_AUTH_FAILED);
    EXPECT_TRUE(lib_.opened().empty());
    EXPECT_TRUE(g_seen.calls.empty());
}

TEST_F(LdapStandIn, SessionAndSimpleBind)
{
    ASSERT_EQ(vio_ldap_init("dir.example:1389"), 0);
    EXPECT_EQ(g_seen.host, "dir.example:1389");
    EXPECT_EQ(g_seen.port, 389);
    EXPECT_EQ(g_seen.option, 17);
    EXPECT_EQ(g_seen.version, 3);
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"open", "set_option", "start_tls"}));

    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq", "s3cret"), 0);
    EXPECT_EQ(g_seen.dn, "uid=alice,dc=zq");
    EXPECT_EQ(g_seen.mechanism, "(none)");
    EXPECT_EQ(g_seen.password, "s3cret");  // six bytes, no terminating zero

    g_seen.bind_answer = 0x31;
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq", "wrong"), VIO_LDAP_AUTH_FAILED);
    // Empty credentials would be an anonymous bind: refused before it.
    const size_t binds = g_seen.calls.size();
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq", ""), VIO_LDAP_AUTH_FAILED);
    EXPECT_EQ(zq_ldap_auth_ssl("", "s3cret"), VIO_LDAP_AUTH_FAILED);
    EXPECT_EQ(g_seen.calls.size(), binds);

    vio_ldap_destroy();
    EXPECT_EQ(g_seen.calls.back(), "unbind");
    EXPECT_EQ(lib_.closes(), 1);
}

TEST_F(LdapStandIn, StartTlsIsNotOptional)
{
    g_seen.start_tls_answer = 0x34;
    EXPECT_EQ(vio_ldap_init("dir.example"), VIO_LDAP_AUTH_FAILED);
    // No session is left to carry a password in the clear.
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq", "s3cret"), VIO_LDAP_AUTH_FAILED);
    EXPECT_EQ(std::count(g_seen.calls.begin(), g_seen.calls.end(), "bind"), 0);
}

TEST_F(LdapStandIn, MissingNameOrLibrary)
{
    lib_.drop("ldap_start_tls_s");
    EXPECT_EQ(vio_load_ldap_lib(), 0);
    EXPECT_EQ(vio_ldap_init("dir.example"), VIO_LDAP_AUTH_FAILED);
    EXPECT_TRUE(g_seen.calls.empty());
    lib_.make_absent();
    EXPECT_EQ(vio_load_ldap_lib(), 0);
}

/* A slapd of the test's own with one user, StartTLS with the test CA. */
TEST(LdapDirectory, BindsThroughStartTls)
{
    const std::string slapd = "/usr/sbin/slapd";
    const std::string slapadd = "/usr/sbin/slapadd";
    if (!program_present(slapd) || !program_present(slapadd))
        GTEST_SKIP() << "slapd is not installed";
    ASSERT_FALSE(tls_cert_dir().empty());
    TempDir dir;
    const std::string d = dir.path();
    tls_folder(d, {{"ca-cert.pem", "ca-cert.pem"},
                   {"server-cert.pem", "server-cert.pem"},
                   {"server-key.pem", "server-key.pem"}});
    dir.write("slapd.conf",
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
    dir.write("users.ldif",
              "dn: dc=zq,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: zq\no: zq\n\n"
              "dn: uid=alice,dc=zq,dc=test\nobjectClass: inetOrgPerson\nuid: alice\ncn: alice\n"
              "sn: alice\nuserPassword: alice-secret\n");
    run_command("mkdir -p '" + d + "/db' && " + slapadd + " -f '" + d + "/slapd.conf' -l '" + d +
                "/users.ldif' >'" + d + "/slapadd.log' 2>&1");
    give_to_nobody(d);
    const uint16_t port = free_loopback_port();
    std::vector<std::string> argv = {slapd, "-d", "0", "-f", d + "/slapd.conf", "-h",
                                     "ldap://127.0.0.1:" + std::to_string(port) + "/"};
    if (geteuid() == 0)
        argv.insert(argv.end(), {"-u", "nobody", "-g", "nogroup"});
    DaemonChild server(argv, {}, port, dir.file("slapd.log"));
    ASSERT_TRUE(server.ready()) << read_file(dir.file("slapd.log")) << read_file(dir.file("slapadd.log"));

    // The certificate names this host; verification stays on.
    // libldap and its TLS library keep process-wide state that is never
    // freed; held open for the program's life, it stays reachable.
    static void* const pinned = dlopen("libldap-2.5.so.0", RTLD_NOW | RTLD_NODELETE);
    (void)pinned;
    ScopedEnv ca("LDAPTLS_CACERT", (d + "/ca-cert.pem").c_str());
    ScopedEnv req("LDAPTLS_REQCERT", "demand");
    vio_ldap_destroy();
    enable_aq_print = 1;
    ASSERT_EQ(vio_ldap_init(("localhost:" + std::to_string(port)).c_str()), 0);
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq,dc=test", "alice-secret"), 0);
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq,dc=test", "wrong"), VIO_LDAP_AUTH_FAILED);
    EXPECT_EQ(zq_ldap_auth_ssl("uid=bob,dc=zq,dc=test", "alice-secret"), VIO_LDAP_AUTH_FAILED);
    vio_ldap_destroy();
}

}  // namespace
