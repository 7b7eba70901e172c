/* The password change of zpi_login2 under the KW profile: a hardware key
   of the signature kind (the stand-in key library) logs in to the test
   peer, which deciphers nothing but reads the key's forms; the new
   password goes as command 25 in the key library's form, and the next
   login needs it. Refusals by the key library or the server end the login
   with the connection logged out. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_login.h"
#include "crypto/cyt_ext_api.h"
#include "ext_cipher_fixture.h"
#include "rt_fixture.h"
#include "wait.h"

namespace {

using ziz_test::RtPeer;
using ziz_test::RtSession;

constexpr char kPwdNew[] = "Rt#Newer2027x";

class LoginPwd : public ziz_test::ExtLibTest {
protected:
    void SetUp() override
    {
        key_ = plant("libukey.so");
        configure(key_, "FAKEUKEY", CYT_EXT_TYPE_AUTH, nullptr);
    }
    void start_key(int32_t kind)
    {
        set_answer(key_, "auth_type", kind);
        start();
    }
    /* zpi_login2 with the key and, when given, a new password. */
    zreturn pwd_login(RtSession& s, const RtPeer& peer, const char* password, const char* new_pwd)
    {
        auto opts = std::make_unique<zpi_login_opts>();
        std::strcpy(opts->ukey_name, "FAKEUKEY");
        std::strcpy(opts->ukey_pin, "1234");
        if (new_pwd != nullptr)
            std::strcpy(opts->new_pwd, new_pwd);
        const std::string target = peer.addr();
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login2(s.con, const_cast<char*>(target.c_str()),
                            const_cast<char*>(ziz_test::kRtUser), const_cast<char*>(password),
                            opts.get());
        });
        return rc;
    }
    static std::vector<int32_t> pwd_codes(const zpi_con* con)
    {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= con->diag.count; ++i)
            out.push_back(zpi_get_diag_nth_rec(const_cast<zpi_diag*>(&con->diag), i)->code);
        return out;
    }
    static void logout(RtSession& s)
    {
        ziz_test::finishes("the logout", [&] { EXPECT_EQ(zpi_logout(s.con), ZSQL_SUCCESS); });
    }

    std::string key_;
};

/* The change goes through: the server keeps the new password, the old one
   no longer logs in, the new one does; the key's session is closed once
   the change is done, and the session keeps the new password for a
   failover's login. */
TEST_F(LoginPwd, NewPasswordTakesEffectForTheNextLogin)
{
    start_key(2);
    RtPeer peer;
    {
        RtSession s;
        EXPECT_EQ(pwd_login(s, peer, ziz_test::kRtPassword, kPwdNew), 0);
        EXPECT_EQ(pwd_codes(s.con), std::vector<int32_t>{});
        EXPECT_EQ(s.con->logged_in, 1);
        EXPECT_EQ(peer.count("CHG_PASSWD user=SYSDBA changed"), 1);
        EXPECT_STREQ(s.con->primary->key.pwd, kPwdNew);
        EXPECT_EQ(s.con->ukey_sess, nullptr);
        EXPECT_EQ(s.con->ukey_dev, nullptr);
        EXPECT_EQ(count(key_, "destroy_key"), 1);
        EXPECT_EQ(count(key_, "logout"), 1);
        // The session works on after the change.
        EXPECT_EQ(s.probe(), 70000);
        logout(s);
    }
    {
        RtSession s;
        EXPECT_EQ(pwd_login(s, peer, ziz_test::kRtPassword, nullptr), -1);
        EXPECT_EQ(pwd_codes(s.con), std::vector<int32_t>{-2501});
    }
    {
        RtSession s;
        EXPECT_EQ(pwd_login(s, peer, kPwdNew, nullptr), 0);
        EXPECT_EQ(s.con->logged_in, 1);
        logout(s);
    }
    EXPECT_EQ(peer.count("CHG_PASSWD"), 1);
    // Neither password shows in the peer's log.
    for (const std::string& l : peer.peer.log_lines()) {
        EXPECT_EQ(l.find(kPwdNew), std::string::npos) << l;
        EXPECT_EQ(l.find(ziz_test::kRtPassword), std::string::npos) << l;
    }
}

/* Changes that cannot be made: each ends the login with -1, the records
   given, the connection logged out and the old password still valid. */
TEST_F(LoginPwd, RefusedChangesEndTheLogin)
{
    struct Row {
        const char* what;
        int32_t kind;          /* the key's authentication kind */
        bool library_refuses;  /* cipher_user_auth_update answers 0 */
        bool server_refuses;
        std::vector<int32_t> codes;
        long changes;          /* CMD_CHG_PASSWD requests the server saw */
    };
    const Row rows[] = {
        {"a certificate key", 1, false, false, {70014}, 0},
        {"the key library refuses", 2, true, false, {70014}, 0},
        {"the server refuses", 2, false, true, {-2601}, 1},
    };
    start();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The library is read at each use: answers change between logins.
        set_answer(key_, "auth_type", r.kind);
        set_answer(key_, "auth_update", r.library_refuses ? 0 : 1);
        ziz_peer::Script script = ziz_test::rt_script();
        if (r.server_refuses) {
            ziz_peer::Rule rule;
            rule.cmd = CMD_CHG_PASSWD;
            rule.act = ziz_peer::Rule::Act::Error;
            rule.code = -2601;
            rule.text = "password too simple";
            script.rules.push_back(rule);
        }
        RtPeer peer(script);
        RtSession s;
        EXPECT_EQ(pwd_login(s, peer, ziz_test::kRtPassword, kPwdNew), -1);
        EXPECT_EQ(pwd_codes(s.con), r.codes);
        EXPECT_EQ(s.con->logged_in, 0);
        EXPECT_EQ(s.con->ukey_sess, nullptr);
        EXPECT_EQ(s.con->ukey_dev, nullptr);
        EXPECT_EQ(s.con->new_pwd[0], '\0');
        EXPECT_EQ(peer.count("CHG_PASSWD"), r.changes);
        EXPECT_EQ(peer.count("LOGIN user=SYSDBA"), 1);

        RtSession again;
        EXPECT_EQ(pwd_login(again, peer, ziz_test::kRtPassword, nullptr), 0);
        logout(again);
    }
}

/* A key library without the function that carries a new password: the
   login is refused before any server is reached. */
TEST_F(LoginPwd, KeyLibraryWithoutTheUpdateIsRefusedBeforeTheServer)
{
    drop(key_, "cipher_user_auth_update");
    start_key(2);
    RtPeer peer;
    RtSession s;
    EXPECT_EQ(pwd_login(s, peer, ziz_test::kRtPassword, kPwdNew), -1);
    EXPECT_EQ(pwd_codes(s.con), std::vector<int32_t>{70014});
    EXPECT_EQ(peer.peer.connections(), 0u);
    EXPECT_EQ(s.con->new_pwd[0], '\0');
}

}  // namespace
