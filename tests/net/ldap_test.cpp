/* LDAP password checks: the binding of libldap through a stand-in that
   records the calls (protocol version, StartTLS, the simple bind's bytes),
   and against a real slapd run by the test on a loopback port with
   StartTLS, certificate verification on. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ldap_fixture.h"
#include "net/vio_ldap.h"
#include "stand_in_library.h"

namespace {

using namespace ziz_test;

/* The library's own record, so that the stand-in has the very type of
   the entry point it replaces. */
using Berval = vio_ldap_berval;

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
    g_seen.password.assign(cred->bv_val, cred->bv_len);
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
    Directory directory("alice", "alice-secret");
    if (!directory.why_not().empty())
        GTEST_SKIP() << directory.why_not();
    vio_ldap_destroy();
    ASSERT_EQ(vio_ldap_init(directory.host().c_str()), 0);
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq,dc=test", "alice-secret"), 0);
    EXPECT_EQ(zq_ldap_auth_ssl("uid=alice,dc=zq,dc=test", "wrong"), VIO_LDAP_AUTH_FAILED);
    EXPECT_EQ(zq_ldap_auth_ssl("uid=bob,dc=zq,dc=test", "alice-secret"), VIO_LDAP_AUTH_FAILED);
    vio_ldap_destroy();
}

}  // namespace
