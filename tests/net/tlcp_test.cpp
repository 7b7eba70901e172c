/* The TLCP channel over the GmSSL stand-in of tests/support (GmSSL's TLS
   interface over OpenSSL's TLS 1.2): binding, the client context's codes,
   the server context with and without its CA file, and a handshake that
   switches both handles to type 7 and sends in pieces of 16,352 bytes. */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/comm_port.h"
#include "net/vio_gmssl.h"
#include "net/vio_ssl.h"
#include "command.h"
#include "console_capture.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "tls_fixture.h"

namespace {

using namespace ziz_test;

/* "libgmssl.so" opens the stand-in at path; the rest is the real loader.
   GmSSL is loaded afresh and closed again afterwards. */
class GmsslStandIn {
public:
    explicit GmsslStandIn(const char* path)
    {
        path_ = path;
        vio_gmssl_client_destroy();
        vio_close_gmssl_lib();
        seam_.loader({open, nullptr, nullptr});
    }
    ~GmsslStandIn()
    {
        vio_gmssl_server_destroy();
        vio_gmssl_client_destroy();
        vio_close_gmssl_lib();
    }
    static inline std::vector<std::string> opened;

private:
    static void* open(const char* name)
    {
        opened.emplace_back(name);
        return std::strcmp(name, "libgmssl.so") == 0 ? dlopen(path_, RTLD_NOW) : nullptr;
    }
    static inline const char* path_ = nullptr;
    ScopedSeam seam_;
};

using PiecesFn = int (*)(size_t*, int);

TEST(Tlcp, BindingNeedsEveryName)
{
    {
        GmsslStandIn partial(ZIZ_FAKE_GMSSL_PARTIAL);
        EXPECT_EQ(vio_gmssl_client_init(), 0);
        EXPECT_EQ(gmssl_client_init_flag, 0);
        EXPECT_EQ(g_gmssl_lib.handle, nullptr);
    }
    GmsslStandIn::opened.clear();
    GmsslStandIn whole(ZIZ_FAKE_GMSSL);
    EXPECT_EQ(vio_gmssl_client_init(), 1);
    EXPECT_EQ(gmssl_client_init_flag, 1);
    // Never the working folder's "./lib/libgmssl.so".
    EXPECT_EQ(GmsslStandIn::opened, std::vector<std::string>{"libgmssl.so"});
}

class TlcpChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tls_cert_dir().empty());
        ASSERT_EQ(vio_gmssl_client_init(), 1);
        tls_folder(dir_.file("alice"), {{"ca-cert.pem", "rootcacert.pem"},
                                        {"alice-cert.pem", "clientcert.pem"},
                                        {"client-key-enc.pem", "clientkey.pem"}});
        tls_folder(dir_.file("bin/server_gmssl"), {{"server-cert.pem", "double_certs.pem"},
                                                   {"server-key-sign.pem", "signkey.pem"},
                                                   {"server-key-enc.pem", "enckey.pem"}});
    }
    void TearDown() override
    {
        for (comm_port* p : {&client_, &server_})
            if (p->kind == 'P') {
                comm_server_disconnect_port(p);
                comm_port_deinit(nullptr, p);
            }
    }
    int32_t client_code(const char* user, const char* folder, const char* password)
    {
        ScopedCwd cwd(dir_.path());
        int32_t code = -1;
        void* ctx = vio_gmssl_client_startup(user, 0, &code, folder, password);
        EXPECT_EQ(ctx != nullptr, code == 0);
        vio_gmssl_client_close(ctx);
        return code;
    }
    GmsslStandIn stand_in_{ZIZ_FAKE_GMSSL};
    TempDir dir_;
    ScopedEnv home_{"ZQ_HOME", dir_.path().c_str()};
    comm_port client_{};
    comm_port server_{};
};

TEST_F(TlcpChannel, ClientCodes)
{
    const std::string alice = dir_.file("alice");
    // The password is asked for before any file is looked at.
    EXPECT_EQ(client_code("alice", "/no/such/folder", ""), VIO_SSL_BAD_KEY);
    EXPECT_EQ(client_code("alice", "/no/such/folder", nullptr), VIO_SSL_BAD_KEY);
    EXPECT_EQ(client_code("alice", "/no/such/folder", "key-secret"), VIO_SSL_NO_CA);
    EXPECT_EQ(client_code("alice", alice.c_str(), "key-secret"), 0);
    EXPECT_EQ(client_code("alice", alice.c_str(), "wrong"), VIO_SSL_NO_CTX);
    tls_folder(dir_.file("client_gmssl/alice"), {{"ca-cert.pem", "rootcacert.pem"}});
    EXPECT_EQ(client_code("/alice", "", "key-secret"), VIO_SSL_NO_CERT);
    tls_folder(dir_.file("client_gmssl/alice"), {{"alice-cert.pem", "clientcert.pem"}});
    EXPECT_EQ(client_code("/alice", "", "key-secret"), VIO_SSL_NO_KEY);
    tls_folder(dir_.file("client_gmssl/alice"), {{"client-key-enc.pem", "clientkey.pem"}});
    EXPECT_EQ(client_code("/alice", "", "key-secret"), 0);
    // A TLCP folder is judged as a TLS one: nobody else may write a file
    // of it, nor the folder.
    ::chmod(dir_.file("client_gmssl/alice/clientkey.pem").c_str(), 0620);
    EXPECT_EQ(client_code("/alice", "", "key-secret"), VIO_SSL_UNTRUSTED_FOLDER);
    EXPECT_STREQ(vio_ssl_folder_refusal(),
                 "'./client_gmssl/alice/clientkey.pem' is writable by group or others");
    ::chmod(dir_.file("client_gmssl/alice/clientkey.pem").c_str(), 0600);
    ::chmod(dir_.file("client_gmssl/alice").c_str(), 0757);
    EXPECT_EQ(client_code("/alice", "", "key-secret"), VIO_SSL_UNTRUSTED_FOLDER);
    EXPECT_STREQ(vio_ssl_folder_refusal(), "'./client_gmssl/alice' is writable by group or others");
}

TEST_F(TlcpChannel, ServerContext)
{
    EXPECT_EQ(vio_gmssl_server_init("", "enc-secret"), -1);
    EXPECT_EQ(vio_gmssl_server_init("sign-secret", nullptr), -1);
    EXPECT_EQ(vio_gmssl_server_init("sign-secret", "wrong"), -1);
    EXPECT_EQ(gmssl_server_ctx, nullptr);
    // Without cacert.pem no client certificate is asked for.
    EXPECT_EQ(vio_gmssl_server_init("sign-secret", "enc-secret"), 0);
    EXPECT_NE(gmssl_server_ctx, nullptr);
    vio_gmssl_server_destroy();
    ASSERT_EQ(vio_gmssl_client_init(), 1);
    // Nor does a folder that others may write.
    ::chmod(dir_.file("bin/server_gmssl").c_str(), 0775);
    EXPECT_EQ(vio_gmssl_server_init("sign-secret", "enc-secret"), -1);
    EXPECT_EQ(gmssl_server_ctx, nullptr);
    ::chmod(dir_.file("bin/server_gmssl").c_str(), 0755);
    // A CA file that does not load leaves no context.
    tls_folder(dir_.file("bin/server_gmssl"), {{"index.txt", "cacert.pem"}});
    EXPECT_EQ(vio_gmssl_server_init("sign-secret", "enc-secret"), -1);
    EXPECT_EQ(gmssl_server_ctx, nullptr);
}

/* The server's CA file is optional, but one that another user could have
   put in place stops the server: started without it, the server would
   ask no client for a certificate. The file is judged as every other one
   of the folder; another owner is what the file's descriptor reports. */
TEST_F(TlcpChannel, ServerCaFileAnotherUserCouldPlantStopsTheServer)
{
    const std::string folder = dir_.file("bin/server_gmssl");
    // Neither this user nor root, whoever runs the tests.
    static uid_t other_uid;
    other_uid = ::geteuid() + 1;
    const struct {
        const char* what;
        const char* change; // shell commands in the server's folder
        bool foreign;       // the descriptor of the CA file reports another owner
        std::string why;    // after the file's name; "" starts
    } cases[] = {
        {"the CA file as made", "true", false, ""},
        {"a CA file its group may write", "chmod 0660 cacert.pem", false,
         "is writable by group or others"},
        {"a CA file that is a symbolic link", "mv cacert.pem ../ca.pem && ln -s ../ca.pem cacert.pem",
         false, "is a symbolic link"},
        {"a CA file that is a folder", "rm cacert.pem && mkdir cacert.pem", false,
         "is not a regular file"},
        {"a CA file of another user", "true", true,
         "is owned by another user (uid " + std::to_string(other_uid) + ")"},
    };
    for (const auto& c : cases) {
        run_command("rm -rf '" + folder + "/cacert.pem' '" + dir_.file("bin/ca.pem") + "'");
        tls_folder(folder, {{"ca-cert.pem", "cacert.pem"}});
        run_command("cd '" + folder + "' && " + c.change);
        struct stat ca {};
        ASSERT_EQ(::stat((folder + "/cacert.pem").c_str(), &ca), 0) << c.what;
        static ino_t foreign_ino;
        foreign_ino = ca.st_ino;
        ScopedSeam seam;
        if (c.foreign) {
            seam.replace<&ziz_sys_table::fstat>([](int fd, struct stat* st) {
                const int rc = ::fstat(fd, st);
                if (rc == 0 && st->st_ino == foreign_ino)
                    st->st_uid = other_uid;
                return rc;
            });
        }
        int32_t rc = 0;
        const ConsoleText text =
            console_of(true, [&] { rc = vio_gmssl_server_init("sign-secret", "enc-secret"); });
        const bool started = gmssl_server_ctx != nullptr;
        vio_gmssl_server_destroy();
        if (c.why.empty()) {
            EXPECT_EQ(rc, 0) << c.what << ": " << text.err;
            EXPECT_TRUE(started) << c.what;
            continue;
        }
        EXPECT_EQ(rc, -1) << c.what;
        EXPECT_FALSE(started) << c.what;
        EXPECT_NE(text.err.find("certificate folder not trusted: '"), std::string::npos)
            << c.what << ": " << text.err;
        EXPECT_NE(text.err.find("/cacert.pem' " + c.why), std::string::npos)
            << c.what << ": " << text.err;
    }
}

TEST_F(TlcpChannel, HandshakeAndPiecesOfSend)
{
    tls_folder(dir_.file("bin/server_gmssl"), {{"ca-cert.pem", "cacert.pem"}});
    ASSERT_EQ(vio_gmssl_server_init("sign-secret", "enc-secret"), 0);
    int32_t code = -1;
    client_.kind = 0;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    comm_port_init(&client_);
    comm_port_init(&server_);
    zq_vio_setsocket(&client_.vio, fds[0]);
    zq_vio_setsocket(&server_.vio, fds[1]);
    client_.gmssl = vio_gmssl_client_startup("alice", 0, &code, dir_.file("alice").c_str(),
                                             "key-secret");
    ASSERT_EQ(code, 0);
    int32_t accepted = -1;
    std::thread t([&] { accepted = vio_gmssl_server_accept(&server_.vio, 5000); });
    EXPECT_EQ(vio_gmssl_client_connect(client_.gmssl, &client_.vio, 5000), 1);
    t.join();
    ASSERT_EQ(accepted, 1);
    EXPECT_EQ(client_.vio.type, COMM_VIO_GMSSL);
    EXPECT_EQ(server_.vio.type, COMM_VIO_GMSSL);
    // The handshake's time-outs are taken off again.
    EXPECT_EQ(client_.vio.sock_recv_timeout, 0u);
    EXPECT_EQ(client_.vio.sock_send_timeout, 0u);

    auto pieces = reinterpret_cast<PiecesFn>(dlsym(dlopen(ZIZ_FAKE_GMSSL, RTLD_NOW | RTLD_NOLOAD),
                                                   "fake_gmssl_sent_pieces"));
    ASSERT_NE(pieces, nullptr);
    size_t seen[8];
    pieces(seen, 8);
    std::vector<uint8_t> data(40000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        std::vector<uint8_t> buf(16384);
        while (got.size() < data.size()) {
            const int32_t n = server_.vio.ops.recv(&server_.vio, buf.data(), (uint32_t)buf.size());
            if (n <= 0)
                break;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
    });
    EXPECT_EQ(client_.vio.ops.send(&client_.vio, data.data(), 40000), 40000);
    reader.join();
    EXPECT_EQ(got, data);
    const int n = pieces(seen, 8);
    EXPECT_EQ(std::vector<size_t>(seen, seen + n), (std::vector<size_t>{16352, 16352, 7296}));
}

TEST_F(TlcpChannel, FailedHandshakeRestoresTheHandle)
{
    int32_t code = -1;
    void* ctx = vio_gmssl_client_startup("alice", 0, &code, dir_.file("alice").c_str(),
                                         "key-secret");
    ASSERT_EQ(code, 0);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    comm_port_init(&client_);
    client_.gmssl = ctx;
    zq_vio_setsocket(&client_.vio, fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(vio_gmssl_client_connect(ctx, &client_.vio, 1000), 0);
    EXPECT_EQ(client_.vio.type, COMM_VIO_TCP);
    EXPECT_EQ(client_.vio.tls_obj, nullptr);
}

}  // namespace
