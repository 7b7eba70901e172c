/* Kerberos logins over GSSAPI: the user part of a principal, the service
   name of a host, and a client token accepted by the server side, against
   a KDC that the test runs on a loopback port. */
#include <gtest/gtest.h>
#include <netdb.h>
#include <string.h>

#include <string>

#include "krb_fixture.h"
#include "net/zq_auth.h"
#include "seam.h"

namespace {

using namespace ziz_test;

TEST(Kerberos, UserPartOfAPrincipal)
{
    const struct {
        const char* display;
        uint32_t max;
        bool ok;
        const char* user;
    } cases[] = {
        {"alice/admin@ZQ.TEST", 125, true, "alice"},
        {"alice@ZQ.TEST", 125, true, "alice"},
        {"alice", 125, true, "alice"},
        {"alice/admin@ZQ.TEST", 5, true, "alice"},
        {"alice/admin@ZQ.TEST", 3, false, ""},
        {"@ZQ.TEST", 125, true, ""},
        {"/admin", 125, true, ""},
    };
    for (const auto& c : cases) {
        char out[126] = "unchanged";
        EXPECT_EQ(zq_auth_cut_user_name(c.display, strlen(c.display), c.max, out), c.ok) << c.display;
        if (c.ok) {
            EXPECT_STREQ(out, c.user) << c.display;
        }
    }
}

TEST(Kerberos, ServiceNameOfAHost)
{
    char name[300];
    // A numeric address without a reverse name is looked up as text.
    ASSERT_TRUE(zq_auth_service_name("192.0.2.1", name, sizeof name));
    EXPECT_STREQ(name, "zqserver@192.0.2.1");
    EXPECT_FALSE(zq_auth_service_name("", name, sizeof name));
    // One with a reverse name is replaced by it.
    ASSERT_TRUE(zq_auth_service_name("127.0.0.1", name, sizeof name));
    EXPECT_STRNE(name, "zqserver@127.0.0.1");

    // The canonical name the resolver gives may be 256 characters, no more.
    for (size_t len : {256u, 257u}) {
        ScopedSeam seam;
        static std::string canonical;
        canonical.assign(len, 'h');
        seam.replace<&ziz_sys_table::getaddrinfo>(
            [&seam](const char* node, const char* service, const addrinfo* hints, addrinfo** out) {
                const int rc = seam.real<&ziz_sys_table::getaddrinfo>()("127.0.0.1", service, hints, out);
                (void)node;
                if (rc == 0 && *out != nullptr) {
                    free((*out)->ai_canonname);
                    (*out)->ai_canonname = strdup(canonical.c_str());
                }
                return rc;
            });
        EXPECT_EQ(zq_auth_service_name("db.example", name, sizeof name), len == 256) << len;
        if (len == 256) {
            EXPECT_EQ(std::string(name), "zqserver@" + canonical);
        }
    }
}

TEST(Kerberos, NothingButLoginTypeTwo)
{
    EXPECT_EQ(auth_gen_client_auth_info(1, "localhost"), nullptr);
    const uint8_t token[4] = {1, 2, 3, 4};
    EXPECT_EQ(auth_gen_server_auth_info(3, sizeof token, token), nullptr);
    auth_info_free(nullptr);
}

TEST(Kerberos, TokenOfTheClientAcceptedByTheServer)
{
    KerberosRealm realm;
    if (!realm.why_not().empty())
        GTEST_SKIP() << realm.why_not();
    ASSERT_EQ(zq_auth_init(), 1);

    auth_info* client = auth_gen_client_auth_info(ZQ_AUTH_KERBEROS, realm.host().c_str());
    ASSERT_NE(client, nullptr);
    EXPECT_GT(client->token_len, 0u);
    char user[126];
    ASSERT_EQ(auth_get_cred_user_name(client, 125, user), 1);
    EXPECT_STREQ(user, "alice");
    EXPECT_EQ(auth_get_cred_user_name(client, 3, user), 0);

    auth_info* server = auth_gen_server_auth_info(ZQ_AUTH_KERBEROS, client->token_len, client->token);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->cred_held, 1);
    EXPECT_EQ(server->ctx_held, 1);
    // The server's record names the client the ticket proved.
    ASSERT_EQ(auth_get_cred_user_name(server, 125, user), 1);
    EXPECT_STREQ(user, "alice");

    // A token altered on the way is refused.
    client->token[client->token_len / 2] ^= 0x5A;
    EXPECT_EQ(auth_gen_server_auth_info(ZQ_AUTH_KERBEROS, client->token_len, client->token), nullptr);
    auth_info_free(server);
    auth_info_free(client);

    // A host the realm has no service for gets no token.
    EXPECT_EQ(auth_gen_client_auth_info(ZQ_AUTH_KERBEROS, "192.0.2.1"), nullptr);
}

}  // namespace
