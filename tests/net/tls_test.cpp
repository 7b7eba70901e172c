/* The TLS channel over OpenSSL: binding the libraries by name, the client
   contexts from certificate folders made by the openssl command line, and
   handshakes between the library's client and server sides over a socket
   pair, per TLS mode. */
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/comm_port.h"
#include "net/vio_gmssl.h"
#include "net/vio_socket.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"
#include "command.h"
#include "daemon_child.h"
#include "log_capture.h"
#include "loopback.h"
#include "seam.h"
#include "temp_dir.h"
#include "tls_fixture.h"
#include "wait.h"

namespace {

using namespace ziz_test;

/* The client side as start-up left it, put back afterwards: tests that
   load the libraries again start from nothing. */
class UnloadedSsl {
public:
    UnloadedSsl() { vio_ssl_client_destroy(); }
    ~UnloadedSsl()
    {
        /* A test that initialised the client leaves its flag set: without
           clearing it the next start-up would find no functions bound. */
        vio_ssl_client_destroy();
        vio_close_ssl_lib();
        vio_ssl_client_init(nullptr);
    }
};

/* The real loader, with names it pretends not to find. */
struct PickyLoader {
    static inline std::vector<std::string> opened;
    static inline std::vector<std::string> missing_libs;
    static inline std::vector<std::string> missing_syms;
    static inline int closes = 0;

    static void* open(const char* name)
    {
        opened.emplace_back(name);
        for (const auto& m : missing_libs)
            if (std::string(name).find(m) != std::string::npos)
                return nullptr;
        return ziz_loader_default.open(name);
    }
    static void* sym(void* handle, const char* symbol)
    {
        for (const auto& m : missing_syms)
            if (m == symbol)
                return nullptr;
        return ziz_loader_default.sym(handle, symbol);
    }
    static void close(void* handle)
    {
        ++closes;
        ziz_loader_default.close(handle);
    }
    explicit PickyLoader(ScopedSeam& seam, std::vector<std::string> libs = {},
                         std::vector<std::string> syms = {})
    {
        opened.clear();
        missing_libs = std::move(libs);
        missing_syms = std::move(syms);
        closes = 0;
        seam.loader({open, sym, close});
    }
};

TEST(TlsBinding, MissingPiecesCountAsNoOpenSsl)
{
    UnloadedSsl unloaded;
    struct Case {
        const char* what;
        std::vector<std::string> libs;
        std::vector<std::string> syms;
        int closes;
    };
    const Case cases[] = {
        {"libssl missing", {"libssl"}, {}, 1},
        {"no security level", {}, {"SSL_CTX_set_security_level"}, 2},
        {"no initialiser", {}, {"OPENSSL_init_ssl"}, 2},
        {"no SSL_CTX_new", {}, {"SSL_CTX_new"}, 2},
    };
    for (const Case& c : cases) {
        ScopedSeam seam;
        PickyLoader loader(seam, c.libs, c.syms);
        LogCapture log;
        EXPECT_EQ(vio_load_ssl_lib(), 0) << c.what;
        // Only a library that does not open is reported, under its plain name.
        EXPECT_EQ(log.lines_with("fail to load libssl.so").size(), c.libs.empty() ? 0u : 1u)
            << c.what;
        EXPECT_EQ(PickyLoader::closes, c.closes) << c.what;
        EXPECT_EQ(g_ssl_lib.crypto, nullptr) << c.what;
        EXPECT_EQ(g_ssl_lib.ssl, nullptr) << c.what;
        EXPECT_EQ(vio_ssl_client_init(nullptr), 0) << c.what;
    }
}

TEST(TlsBinding, LoadsByNameNeverFromTheWorkingFolder)
{
    UnloadedSsl unloaded;
    ScopedSeam seam;
    PickyLoader loader(seam);
    ASSERT_EQ(vio_ssl_client_init(nullptr), 1);
    EXPECT_EQ(ssl_client_init_flag, 1);
    for (const auto& name : PickyLoader::opened)
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(g_ssl_lib.SSL_CTX_set_security_level, nullptr);
    EXPECT_NE(g_ssl_lib.SSL_CTX_ctrl2, nullptr);
    // Loaded once: a second call binds nothing again.
    const size_t n = PickyLoader::opened.size();
    EXPECT_EQ(vio_ssl_client_init(nullptr), 1);
    EXPECT_EQ(PickyLoader::opened.size(), n);
}

TEST(TlsBinding, FolderMustBeAbsolute)
{
    UnloadedSsl unloaded;
    ScopedSeam seam;
    PickyLoader loader(seam);
    EXPECT_EQ(vio_load_ssl_lib_with_path("lib"), 0);
    EXPECT_EQ(vio_load_ssl_lib_with_path("./lib/"), 0);
    EXPECT_TRUE(PickyLoader::opened.empty());

    TempDir empty;
    EXPECT_EQ(vio_load_ssl_lib_with_path(empty.path().c_str()), 0);
    const std::vector<std::string> want = {empty.path() + "/libcrypto-3.so",
                                           empty.path() + "/libcrypto.so"};
    EXPECT_EQ(PickyLoader::opened, want);
}

/* The test certificates are made where the tests' other temporary folders
   go, and a certificate folder the fixture makes leaves a holder that all
   may write with the sticky bit (as /tmp) as it was, while one that its
   group may write without it is made the owner's alone, as the channel
   wants it. */
TEST(TlsFixture, TemporaryFoldersAndTheirHolders)
{
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string base = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    EXPECT_EQ(tls_cert_dir().rfind(base + "/", 0), 0u) << tls_cert_dir();
    TempDir dir;
    const struct {
        const char* what;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"sticky, all may write", 01777, 01777},
        {"its group may write", 0775, 0755},
        {"the owner's alone", 0700, 0700},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string holder = dir.file("holder" + std::to_string(n++));
        ASSERT_EQ(::mkdir(holder.c_str(), 0700), 0) << c.what;
        ASSERT_EQ(::chmod(holder.c_str(), c.before), 0) << c.what;
        tls_folder(holder + "/certs", {{"ca-cert.pem", "ca-cert.pem"}});
        struct stat st {};
        ASSERT_EQ(::stat(holder.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 07777, c.after) << c.what;
    }
}

class TlsContexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tls_cert_dir().empty());
        ASSERT_EQ(vio_ssl_client_init(nullptr), 1);
    }
    /* The context's code for the user with an empty folder, run from the
       temporary folder; refusal_ keeps the refusal that the context's
       thread recorded. An open that a fault lets block (on a FIFO planted
       in the folder) stops the test with a message. */
    int32_t code_for(const char* user, int32_t case_flag, const char* folder = "",
                     const char* password = "", int32_t level = 2)
    {
        ScopedCwd cwd(dir_.path());
        int32_t code = -1;
        void* ctx = nullptr;
        finishes(std::string("the client context of ") + user, [&] {
            ctx = vio_ssl_client_startup(user, case_flag, &code, folder, password, level);
            refusal_ = vio_ssl_folder_refusal();
        });
        EXPECT_EQ(ctx != nullptr, code == 0) << user;
        vio_ssl_client_close(ctx);
        return code;
    }
    TempDir dir_;
    std::string refusal_;
};

TEST_F(TlsContexts, UserNameNamesTheDefaultFolder)
{
    tls_client_folder(dir_.file("client_ssl/alice"), "alice-cert.pem");
    EXPECT_EQ(code_for("//alice", 1), 0);
    EXPECT_EQ(code_for("/alice", 1), 0);
    EXPECT_EQ(code_for("alice", 1), 0);
    // "//" stays whole: the folder "./client_ssl///" holds nothing.
    EXPECT_EQ(code_for("//", 1), VIO_SSL_NO_CA);
    EXPECT_EQ(code_for("bob", 1), VIO_SSL_NO_CA);
}

TEST_F(TlsContexts, CommonNameComparedByCaseFlag)
{
    tls_client_folder(dir_.file("client_ssl/alice"), "ALICE-cert.pem");
    EXPECT_EQ(code_for("alice", 0), 0);
    EXPECT_EQ(code_for("alice", 1), VIO_SSL_USER_MISMATCH);
    tls_client_folder(dir_.file("client_ssl/bob"), "ALICE-cert.pem");
    EXPECT_EQ(code_for("bob", 0), VIO_SSL_USER_MISMATCH);
}

TEST_F(TlsContexts, CodesOfTheFolderFiles)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* password;
        int32_t code;
    };
    const Case cases[] = {
        {"no CA", {{"alice-cert.pem", "client-cert.pem"}, {"client-key.pem", "client-key.pem"}}, "",
         VIO_SSL_NO_CA},
        {"no certificate", {{"ca-cert.pem", "ca-cert.pem"}, {"client-key.pem", "client-key.pem"}},
         "", VIO_SSL_NO_CERT},
        {"no key", {{"ca-cert.pem", "ca-cert.pem"}, {"alice-cert.pem", "client-cert.pem"}}, "",
         VIO_SSL_NO_KEY},
        {"CA that does not load",
         {{"index.txt", "ca-cert.pem"},
          {"alice-cert.pem", "client-cert.pem"},
          {"client-key.pem", "client-key.pem"}},
         "", VIO_SSL_BAD_CA},
        {"certificate that is a key",
         {{"ca-cert.pem", "ca-cert.pem"},
          {"client-key.pem", "client-cert.pem"},
          {"client-key.pem", "client-key.pem"}},
         "", VIO_SSL_NO_CERT},
        {"another certificate's key",
         {{"ca-cert.pem", "ca-cert.pem"},
          {"alice-cert.pem", "client-cert.pem"},
          {"other-key.pem", "client-key.pem"}},
         "", VIO_SSL_KEY_MISMATCH},
        {"protected key with its password",
         {{"ca-cert.pem", "ca-cert.pem"},
          {"alice-cert.pem", "client-cert.pem"},
          {"client-key-enc.pem", "client-key.pem"}},
         "key-secret", 0},
        {"protected key, wrong password",
         {{"ca-cert.pem", "ca-cert.pem"},
          {"alice-cert.pem", "client-cert.pem"},
          {"client-key-enc.pem", "client-key.pem"}},
         "wrong", VIO_SSL_BAD_KEY},
        {"protected key, no password (no prompt)",
         {{"ca-cert.pem", "ca-cert.pem"},
          {"alice-cert.pem", "client-cert.pem"},
          {"client-key-enc.pem", "client-key.pem"}},
         "", VIO_SSL_BAD_KEY},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = dir_.file("case" + std::to_string(n++));
        tls_folder(folder, c.files);
        EXPECT_EQ(code_for("alice", 1, folder.c_str(), c.password), c.code) << c.what;
    }
    // At security level 5 a P-256 certificate is too weak to be used.
    tls_client_folder(dir_.file("weak"), "alice-cert.pem");
    EXPECT_EQ(code_for("alice", 1, dir_.file("weak").c_str(), "", 5), VIO_SSL_BAD_CHAIN);
    // A folder longer than a path may be is not cut into another one.
    const std::string long_folder = "/" + std::string(300, 'f');
    EXPECT_EQ(code_for("alice", 1, long_folder.c_str()), VIO_SSL_NO_CA);
}

/* A certificate folder comes whole from the first place that has it (the
   working folder, then the installation's bin folder): a file planted
   beside the installation's never joins its files. */
TEST_F(TlsContexts, FolderIsTakenWholeFromOnePlace)
{
    TempDir install;
    ScopedEnv home("ZQ_HOME", install.path().c_str());
    struct Case {
        const char* what;
        const char* folder;  // "" the default folder
        const char* planted; // the working folder's copy of it, or none
        std::vector<std::pair<std::string, std::string>> files;
        int32_t code;
        // Commands in the planted copy that make it one another user
        // could have put there, and the refusal's words after its name.
        std::string spoil = "";
        const char* why = "";
    };
    const std::vector<std::pair<std::string, std::string>> whole = {
        {"ca-cert.pem", "ca-cert.pem"},
        {"alice-cert.pem", "client-cert.pem"},
        {"client-key.pem", "client-key.pem"}};
    constexpr char kGivenAway[] = "chown -R 65534 .";
    constexpr char kOwner[] = "' is owned by another user (uid 65534)";
    constexpr char kWritable[] = "' is writable by group or others";
    const Case cases[] = {
        {"the installation's default folder", "", nullptr, {}, 0},
        {"a CA planted in the working folder's default folder", "", "client_ssl/alice",
         {{"other-ca-cert.pem", "ca-cert.pem"}}, VIO_SSL_NO_CERT},
        {"a whole default folder in the working folder", "", "client_ssl/alice", whole, 0},
        {"a CA planted beside a relative folder", "certs", "certs",
         {{"other-ca-cert.pem", "ca-cert.pem"}}, VIO_SSL_NO_CERT},
        // Found first, refused, and the installation's folder not taken
        // in its place: the planting shows.
        {"another user's whole default folder in the working folder", "", "client_ssl/alice",
         whole, VIO_SSL_UNTRUSTED_FOLDER, kGivenAway, kOwner},
        {"another user's whole relative folder", "certs", "certs", whole,
         VIO_SSL_UNTRUSTED_FOLDER, kGivenAway, kOwner},
        {"a whole default folder its group may write", "", "client_ssl/alice", whole,
         VIO_SSL_UNTRUSTED_FOLDER, "chmod 0775 .", kWritable},
        {"a whole relative folder its group may write", "certs", "certs", whole,
         VIO_SSL_UNTRUSTED_FOLDER, "chmod 0770 .", kWritable},
        {"a relative folder that links to the installation's", "certs", "certs", whole,
         VIO_SSL_UNTRUSTED_FOLDER,
         "cd .. && rm -rf certs && ln -s '" + install.file("bin/certs") + "' certs",
         "' is a symbolic link"},
    };
    for (const Case& c : cases) {
        if (c.spoil == kGivenAway && geteuid() != 0)
            continue; // giving a folder away needs root
        run_command("rm -rf '" + dir_.file("client_ssl") + "' '" + dir_.file("certs") + "'");
        tls_client_folder(install.file(std::string("bin/") + (c.folder[0] != '\0' ? c.folder
                                                                                   : "client_ssl/alice")),
                          "alice-cert.pem");
        if (c.planted != nullptr)
            tls_folder(dir_.file(c.planted), c.files);
        if (!c.spoil.empty())
            run_command("cd '" + dir_.file(c.planted) + "' && " + c.spoil);
        EXPECT_EQ(code_for("alice", 1, c.folder), c.code) << c.what;
        if (c.why[0] != '\0') {
            EXPECT_EQ(refusal_, std::string("'") + (c.folder[0] != '\0' ? "" : "./") + c.planted +
                                    c.why)
                << c.what;
        }
    }
}

/* A certificate folder is used only when no user but this one and root
   can have put it, the folder that holds it or the files used in place:
   each owned by one of them and writable by nobody else (the holder may
   be sticky instead), and no symbolic link. The tests run as root, so
   another user is uid 65534. */
TEST_F(TlsContexts, FolderAnotherUserCouldPlantIsRefused)
{
    struct Case {
        const char* what;
        const char* change; // shell commands in the folder that holds "alice"
        std::string why;    // after the folder's path; "" logs in
    };
    const Case cases[] = {
        {"the folder as made", "true", ""},
        {"a folder of another user", "chown 65534 alice", "' is owned by another user (uid 65534)"},
        {"a folder its group may write", "chmod 0770 alice", "' is writable by group or others"},
        {"a sticky folder all may write", "chmod 1777 alice", "' is writable by group or others"},
        {"a folder that is a symbolic link", "mv alice real && ln -s real alice",
         "' is a symbolic link"},
        {"a holder of another user", "chown 65534 .",
         "' is owned by another user (uid 65534)"},
        {"a holder others may write", "chmod 0777 .",
         "' is writable by group or others and is not sticky"},
        {"a sticky holder all may write", "chmod 1777 .", ""},
        {"a key of another user", "chown 65534 alice/client-key.pem",
         "/client-key.pem' is owned by another user (uid 65534)"},
        {"a CA its group may write", "chmod 0660 alice/ca-cert.pem",
         "/ca-cert.pem' is writable by group or others"},
        {"a CA that is a symbolic link",
         "mv alice/ca-cert.pem ca.pem && ln -s ../ca.pem alice/ca-cert.pem",
         "/ca-cert.pem' is a symbolic link"},
        {"a certificate that is a folder",
         "rm alice/client-cert.pem && mkdir alice/client-cert.pem",
         "/client-cert.pem' is not a regular file"},
        {"a key that is a FIFO", "rm alice/client-key.pem && mkfifo alice/client-key.pem",
         "/client-key.pem' is not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (std::strncmp(c.change, "chown", 5) == 0 && geteuid() != 0)
            continue; // giving a file away needs root
        const std::string holder = dir_.file("case" + std::to_string(n++));
        const std::string folder = holder + "/alice";
        tls_client_folder(folder, "alice-cert.pem");
        run_command("cd '" + holder + "' && " + c.change);
        const int32_t code = code_for("alice", 1, folder.c_str());
        if (c.why.empty()) {
            EXPECT_EQ(code, 0) << c.what;
            continue;
        }
        EXPECT_EQ(code, VIO_SSL_UNTRUSTED_FOLDER) << c.what;
        const bool of_holder = std::string(c.what).find("holder") != std::string::npos;
        EXPECT_EQ(refusal_,
                  (of_holder ? "the folder that holds '" : "'") + folder + c.why)
            << c.what;
    }
}

/* What OpenSSL reads is the file that was judged: a file renamed over its
   name afterwards, or a folder put in place of its folder, is not read. A
   /proc that does not show the judged descriptor refuses rather than
   hands on the name. */
TEST_F(TlsContexts, LibrariesReadTheJudgedFiles)
{
    const std::string folder = dir_.file("alice");
    tls_client_folder(folder, "alice-cert.pem");
    const std::string judged = read_file(folder + "/ca-cert.pem");
    {
        vio_cert_folder dir;
        ASSERT_TRUE(dir.open(folder.c_str()));
        char ca[ZQ_PATH_BUF_LEN];
        ASSERT_TRUE(dir.file("ca-cert.pem", ca));
        EXPECT_EQ(std::string(ca).rfind("/proc/self/fd/", 0), 0u) << ca;
        dir_.write("planted.pem", "planted");
        ASSERT_EQ(::rename(dir_.file("planted.pem").c_str(), (folder + "/ca-cert.pem").c_str()), 0);
        EXPECT_EQ(read_file(ca), judged);
        char cert[ZQ_PATH_BUF_LEN];
        const std::string cert_text = read_file(folder + "/client-cert.pem");
        ASSERT_TRUE(dir.file("client-cert.pem", cert));
        ASSERT_EQ(::rename(folder.c_str(), dir_.file("moved").c_str()), 0);
        tls_client_folder(folder, "ALICE-cert.pem");
        EXPECT_EQ(read_file(cert), cert_text);
    }
    ScopedSeam seam;
    seam.replace<&ziz_sys_table::stat>([](const char* path, struct stat* st) {
        if (std::string(path).rfind("/proc/", 0) == 0) {
            errno = ENOENT;
            return -1;
        }
        return ::stat(path, st);
    });
    vio_cert_folder dir;
    ASSERT_TRUE(dir.open(folder.c_str()));
    char ca[ZQ_PATH_BUF_LEN];
    EXPECT_FALSE(dir.file("ca-cert.pem", ca));
    EXPECT_STREQ(dir.why(), ("'" + folder + "/ca-cert.pem' cannot be handed to the TLS library: "
                             "/proc/self/fd does not show it")
                                .c_str());
}

TEST_F(TlsContexts, NothingWithoutTheClientSide)
{
    UnloadedSsl unloaded;
    int32_t code = 0;
    EXPECT_EQ(vio_ssl_client_startup("alice", 1, &code, "", "", 2), nullptr);
    EXPECT_EQ(code, VIO_SSL_NOT_INIT);
    EXPECT_EQ(vio_ssl_client_startup_only_encryption(&code), nullptr);
    EXPECT_EQ(code, VIO_SSL_NOT_INIT);
}

/* A server context from the home folder's server_ssl, and a socket pair
   whose two ends are the client's and the server's handles. */
class TlsHandshake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tls_cert_dir().empty());
        ASSERT_EQ(vio_ssl_client_init(nullptr), 1);
        tls_client_folder(dir_.file("alice"), "alice-cert.pem");
        serve("server-cert.pem");
    }
    void TearDown() override
    {
        release();
        vio_ssl_server_destroy();
    }
    /* Closes both ends; the client's port frees its context. */
    void release()
    {
        for (comm_port* p : {&client_, &server_}) {
            if (p->kind != 'P')
                continue;
            comm_server_disconnect_port(p);
            comm_port_deinit(nullptr, p);
            *p = comm_port{};
        }
    }
    void serve(const std::string& cert)
    {
        vio_ssl_server_destroy();
        tls_server_folder(dir_.file("bin"), cert);
        ASSERT_EQ(vio_ssl_server_init(0, 2), 0);
    }
    void connect_pair()
    {
        void* ctx = client_.ssl;
        client_.ssl = nullptr;
        release();
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        comm_port_init(&client_);
        comm_port_init(&server_);
        zq_vio_setsocket(&client_.vio, fds[0]);
        zq_vio_setsocket(&server_.vio, fds[1]);
        client_.ssl = ctx;
    }
    /* A client context that the client's port owns. */
    void* own(void* ctx)
    {
        vio_ssl_client_close(client_.ssl);
        client_.ssl = ctx;
        return ctx;
    }
    void* alice_ctx()
    {
        int32_t code = -1;
        void* ctx = vio_ssl_client_startup("alice", 1, &code, dir_.file("alice").c_str(), "", 2);
        EXPECT_EQ(code, 0);
        return own(ctx);
    }
    void* encrypt_ctx()
    {
        int32_t code = -1;
        void* ctx = vio_ssl_client_startup_only_encryption(&code);
        EXPECT_EQ(code, 0);
        return own(ctx);
    }
    /* Both handshakes at once: (client result, server result). */
    std::pair<int32_t, int32_t> handshake(void* ctx, int32_t client_mode, int32_t server_mode)
    {
        connect_pair();
        int32_t accepted = -1;
        std::thread t([&] { accepted = vio_ssl_server_accept(&server_.vio, 5000, server_mode); });
        const int32_t connected = vio_ssl_client_connect(ctx, &client_.vio, 5000, client_mode);
        if (connected != 1)
            ::shutdown(static_cast<int>(client_.vio.fd), SHUT_RDWR);
        t.join();
        return {connected, accepted};
    }
    /* Alice's verifying client against the server, with the names her
       client asks the certificate for: the client's result. */
    int32_t verified_handshake(int32_t mode, vio_ssl_peer* peer)
    {
        void* ctx = alice_ctx();
        connect_pair();
        std::thread t([&] { vio_ssl_server_accept(&server_.vio, 5000, mode); });
        const int32_t connected = vio_ssl_client_connect_peer(ctx, &client_.vio, 5000, mode, peer);
        ::shutdown(static_cast<int>(client_.vio.fd), SHUT_RDWR);
        t.join();
        return connected;
    }
    /* A message each way through the handles' operations. */
    void exchange()
    {
        const uint8_t hello[] = "hello over the channel";
        ASSERT_EQ(client_.vio.ops.send(&client_.vio, hello, sizeof hello), (int32_t)sizeof hello);
        uint8_t got[64] = {};
        ASSERT_EQ(server_.vio.ops.recv(&server_.vio, got, sizeof got), (int32_t)sizeof hello);
        EXPECT_EQ(std::memcmp(got, hello, sizeof hello), 0);
        ASSERT_EQ(server_.vio.ops.send(&server_.vio, hello, 5), 5);
        ASSERT_EQ(client_.vio.ops.recv(&client_.vio, got, sizeof got), 5);
    }
    TempDir dir_;
    ScopedEnv home_set_{"ZQ_HOME", dir_.path().c_str()};
    comm_port client_{};
    comm_port server_{};
};

TEST_F(TlsHandshake, CertificateModeSwitchesBothSides)
{
    const auto [c, s] = handshake(alice_ctx(), VIO_TLS_CERT, VIO_TLS_CERT);
    ASSERT_EQ(c, 1);
    ASSERT_EQ(s, 1);
    EXPECT_EQ(client_.vio.type, COMM_VIO_SSL);
    EXPECT_EQ(server_.vio.type, COMM_VIO_SSL);
    EXPECT_EQ(client_.vio.ops.recv, vio_ssl_recv);
    exchange();
    EXPECT_EQ(vio_ssl_client_login_verify(&client_.vio, VIO_TLS_CERT), 0);
    EXPECT_EQ(vio_ssl_server_login_verify(&server_.vio, VIO_TLS_CERT), 0);
}

TEST_F(TlsHandshake, EncryptionOnlyAsksForNoCertificate)
{
    const auto [c, s] = handshake(encrypt_ctx(), VIO_TLS_ENCRYPT, VIO_TLS_ENCRYPT);
    ASSERT_EQ(c, 1);
    ASSERT_EQ(s, 1);
    EXPECT_EQ(client_.vio.type, COMM_VIO_SSL);
    exchange();
    // In the certificate mode the server asks for one, and fails without.
    const auto [c2, s2] = handshake(encrypt_ctx(), VIO_TLS_ENCRYPT, VIO_TLS_CERT);
    EXPECT_EQ(s2, 0);
    (void)c2;
}

TEST_F(TlsHandshake, HandshakeOnlyModeKeepsThePlainSocket)
{
    const auto [c, s] = handshake(alice_ctx(), VIO_TLS_HANDSHAKE, VIO_TLS_HANDSHAKE);
    ASSERT_EQ(c, 1);
    ASSERT_EQ(s, 1);
    EXPECT_EQ(client_.vio.type, COMM_VIO_TCP);
    EXPECT_EQ(server_.vio.type, COMM_VIO_TCP);
    EXPECT_EQ(client_.vio.tls_obj, nullptr);
    // Plain bytes, exactly as sent, and nothing left over from TLS.
    const uint8_t plain[] = "PLAIN";
    ASSERT_EQ(write(static_cast<int>(client_.vio.fd), plain, 5), 5);
    uint8_t got[16] = {};
    ASSERT_EQ(read(static_cast<int>(server_.vio.fd), got, sizeof got), 5);
    EXPECT_EQ(std::memcmp(got, plain, 5), 0);
    EXPECT_EQ(vio_ssl_client_login_verify(&client_.vio, VIO_TLS_HANDSHAKE), 0);
}

TEST_F(TlsHandshake, ServerCertificateDates)
{
    struct Case {
        const char* cert;
        int32_t verdict;
    };
    const Case cases[] = {{"server-expired-cert.pem", VIO_SSL_CERT_EXPIRED},
                          {"server-future-cert.pem", VIO_SSL_CERT_NOT_YET_VALID}};
    for (const Case& c : cases) {
        serve(c.cert);
        const auto [ok, accepted] = handshake(alice_ctx(), VIO_TLS_CERT, VIO_TLS_CERT);
        EXPECT_EQ(ok, 1) << c.cert;
        EXPECT_EQ(accepted, 1) << c.cert;
        EXPECT_EQ(vio_ssl_client_login_verify(&client_.vio, VIO_TLS_CERT), c.verdict) << c.cert;
        // Encryption only reads the same result.
        EXPECT_EQ(vio_ssl_client_login_verify(&client_.vio, VIO_TLS_ENCRYPT), c.verdict);
    }
}

TEST_F(TlsHandshake, UntrustedServerFailsAndRestoresTheHandle)
{
    serve("server-untrusted-cert.pem");
    const auto [c, s] = handshake(alice_ctx(), VIO_TLS_CERT, VIO_TLS_CERT);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(client_.vio.type, COMM_VIO_TCP);
    EXPECT_EQ(client_.vio.ops.recv, viosocket_recv);
    EXPECT_EQ(client_.vio.tls_obj, nullptr);
    EXPECT_EQ(server_.vio.type, COMM_VIO_TCP);
}

/* The OpenSSL checks' answers that the stubs of a test give. */
int g_check_answer = 0;

/* One bound function of the OpenSSL table replaced for a scope. */
template <typename Fn>
class SslStub {
public:
    SslStub(Fn& slot, Fn stub) : slot_(slot), saved_(slot) { slot = stub; }
    ~SslStub() { slot_ = saved_; }
    SslStub(const SslStub&) = delete;
    SslStub& operator=(const SslStub&) = delete;

private:
    Fn& slot_;
    Fn saved_;
};

/* OpenSSL's name checks answer -1 or -2 for an error (no memory, a
   malformed name): neither names the server. A purpose check that
   answers 0 after a verified handshake refuses the certificate. */
TEST_F(TlsHandshake, CheckErrorsNeverPassTheCertificate)
{
    struct Case {
        const char* what;
        const char* name;
        int answer;
        int32_t verdict;
    };
    const Case cases[] = {
        {"host check -1", "localhost", -1, VIO_SSL_PEER_NAME},
        {"host check -2", "localhost", -2, VIO_SSL_PEER_NAME},
        {"address check -1", "127.0.0.1", -1, VIO_SSL_PEER_NAME},
        {"address check -2", "127.0.0.1", -2, VIO_SSL_PEER_NAME},
        {"purpose check 0", "localhost", 0, VIO_SSL_PEER_PURPOSE},
    };
    for (const Case& c : cases) {
        g_check_answer = c.answer;
        const bool purpose = c.verdict == VIO_SSL_PEER_PURPOSE;
        SslStub host(g_ssl_lib.X509_check_host,
                     purpose ? g_ssl_lib.X509_check_host
                             : +[](void*, const char*, size_t, unsigned int, char**) {
                                   return g_check_answer;
                               });
        SslStub ip(g_ssl_lib.X509_check_ip_asc,
                   purpose ? g_ssl_lib.X509_check_ip_asc
                           : +[](void*, const char*, unsigned int) { return g_check_answer; });
        SslStub check(g_ssl_lib.X509_check_purpose,
                      purpose ? +[](void*, int, int) { return g_check_answer; }
                              : g_ssl_lib.X509_check_purpose);
        vio_ssl_peer peer{};
        peer.names[0] = c.name;
        EXPECT_EQ(verified_handshake(VIO_TLS_CERT, &peer), 0) << c.what;
        EXPECT_EQ(peer.verdict, c.verdict) << c.what;
        EXPECT_EQ(client_.vio.tls_obj, nullptr) << c.what;
    }
    // The same certificate passes with OpenSSL's own answers.
    vio_ssl_peer peer{};
    peer.names[0] = "localhost";
    EXPECT_EQ(verified_handshake(VIO_TLS_CERT, &peer), 1);
    // A resolver that cannot tell whether a name is an address (out of
    // memory) leaves it unmatched rather than a host name.
    ScopedSeam seam;
    seam.replace<&ziz_sys_table::getaddrinfo>(
        [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_MEMORY; });
    EXPECT_EQ(verified_handshake(VIO_TLS_CERT, &peer), 0);
    EXPECT_EQ(peer.verdict, VIO_SSL_PEER_NAME);
}

/* A handshake that verifies the server also wants the certificate to name
   one of the names given (the test certificate names localhost, this
   host and 127.0.0.1); a refusal leaves the handle as it was. */
TEST_F(TlsHandshake, VerifiedServerNamesOneOfTheNames)
{
    struct Case {
        const char* cert;
        const char* names[2];
        int32_t mode;
        int32_t verdict;
    };
    const Case cases[] = {
        {"server-cert.pem", {"localhost", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_OK},
        {"server-cert.pem", {"LOCALHOST", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_OK},
        {"server-cert.pem", {"db.zq.test", "127.0.0.1"}, VIO_TLS_CERT, VIO_SSL_PEER_OK},
        {"server-cert.pem", {"::1", "other.zq.test"}, VIO_TLS_CERT, VIO_SSL_PEER_NAME},
        {"server-cert.pem", {"127.0.0.2", nullptr}, VIO_TLS_HANDSHAKE, VIO_SSL_PEER_NAME},
        // The forms the connect's resolver reads as 127.0.0.1 are that
        // address, matched against the IP names.
        {"server-cert.pem", {"127.1", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_OK},
        {"server-cert.pem", {"0x7f.1", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_OK},
        {"server-cert.pem", {"127.0.0.01", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_OK},
        {"server-cert.pem", {"2130706433", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_OK},
        {"server-cert.pem", {"0x7f.2", "127.2"}, VIO_TLS_CERT, VIO_SSL_PEER_NAME},
        {"server-cert.pem", {"", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_NAME},
        {"server-untrusted-cert.pem", {"localhost", nullptr}, VIO_TLS_CERT, VIO_SSL_PEER_UNTRUSTED},
    };
    std::string served = "server-cert.pem";
    for (const Case& c : cases) {
        const std::string what = std::string(c.cert) + " for " + c.names[0];
        if (served != c.cert)
            serve(served = c.cert);
        vio_ssl_peer peer{};
        peer.names[0] = c.names[0];
        peer.names[1] = c.names[1];
        const int32_t connected = verified_handshake(c.mode, &peer);
        EXPECT_EQ(connected, c.verdict == VIO_SSL_PEER_OK ? 1 : 0) << what;
        EXPECT_EQ(peer.verdict, c.verdict) << what;
        if (c.verdict == VIO_SSL_PEER_OK)
            continue;
        EXPECT_EQ(client_.vio.type, COMM_VIO_TCP) << what;
        EXPECT_EQ(client_.vio.tls_obj, nullptr) << what;
        if (c.verdict == VIO_SSL_PEER_UNTRUSTED) {
            EXPECT_STREQ(vio_ssl_verify_text(peer.x509_error),
                         "unable to get local issuer certificate");
        }
    }
}

/* The server's own folder is judged as a client's is. */
TEST_F(TlsHandshake, ServerFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    vio_ssl_server_destroy();
    const std::string key = dir_.file("bin/server_ssl/server-key.pem");
    run_command("chown 65534 '" + key + "'");
    EXPECT_EQ(vio_ssl_server_init(0, 2), -1);
    EXPECT_EQ(ssl_server_ctx, nullptr);
    run_command("chown 0 '" + key + "'");
    EXPECT_EQ(vio_ssl_server_init(0, 2), 0);
}

TEST_F(TlsHandshake, NoContextNoHandshake)
{
    connect_pair();
    EXPECT_EQ(vio_ssl_client_connect(nullptr, &client_.vio, 100, VIO_TLS_CERT), 0);
    EXPECT_EQ(client_.vio.type, COMM_VIO_TCP);
    vio_ssl_server_destroy();
    EXPECT_EQ(vio_ssl_server_accept(&server_.vio, 100, VIO_TLS_CERT), 0);
}

TEST_F(TlsHandshake, SilentPeerTimesOut)
{
    connect_pair();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vio_ssl_client_connect(alice_ctx(), &client_.vio, 300, VIO_TLS_CERT), 0);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(250));
    EXPECT_LT(spent, std::chrono::seconds(5));
    EXPECT_EQ(client_.vio.type, COMM_VIO_TCP);
}

TEST_F(TlsHandshake, HttpsContextTrustsOnlyTheSystemStore)
{
    ASSERT_EQ(vio_ssl_http_init(), 1);
    EXPECT_EQ(vio_ssl_http_init(), 1);
    connect_pair();
    int32_t accepted = -1;
    std::thread t([&] { accepted = vio_ssl_server_accept(&server_.vio, 5000, VIO_TLS_ENCRYPT); });
    // The test CA is not in the system's store.
    EXPECT_EQ(vio_ssl_http_connect(&client_.vio, 5000), 0);
    ::shutdown(static_cast<int>(client_.vio.fd), SHUT_RDWR);
    t.join();
    EXPECT_EQ(client_.vio.type, COMM_VIO_TCP);
    EXPECT_EQ(vio_ssl_http_destroy(), 0);
    EXPECT_EQ(vio_ssl_http_connect(&client_.vio, 100), 0);
}

TEST_F(TlsHandshake, RefusedMinimumVersionKeepsTheContext)
{
    vio_ssl_server_destroy();
    ASSERT_EQ(vio_ssl_server_init(0x7777, 2), 0);
    EXPECT_NE(ssl_server_ctx, nullptr);
}

TEST_F(TlsHandshake, PortReleasesItsContext)
{
    comm_port port;
    comm_port_init(&port);
    int32_t code = 0;
    port.ssl = vio_ssl_client_startup_only_encryption(&code);
    ASSERT_NE(port.ssl, nullptr);
    // A context the port kept would be reported by the leak checker at exit.
    comm_port_deinit(nullptr, &port);
    EXPECT_EQ(port.ssl, nullptr);
}

/* The openssl command line as a server of old that speaks TLS 1.0 or 1.1
   alone, with the plain RSA key exchange (an OpenSSL client refuses the
   old signatures of the other exchanges before it looks at the version)
   and a self-signed RSA certificate that the certificate mode's folder
   trusts: both client contexts refuse it. */
TEST_F(TlsHandshake, ProtocolsBelowTls12Refused)
{
    const std::string certs = tls_cert_dir();
    run_command("openssl req -x509 -new -key '" + certs + "/other-key.pem' -subj /CN=localhost "
                "-days 30 -out '" + certs + "/rsa-self-cert.pem' 2>/dev/null");
    tls_client_folder(dir_.file("alice"), "alice-cert.pem", "client-key.pem", "rsa-self-cert.pem");
    for (const char* version : {"-tls1", "-tls1_1"}) {
        const uint16_t port = free_loopback_port();
        // -rev: the server reads no standard input, whose end would stop it.
        DaemonChild server({"/usr/bin/openssl", "s_server", "-rev", version, "-cipher",
                            "AES128-SHA:@SECLEVEL=0",
                            "-cert", certs + "/rsa-self-cert.pem", "-key", certs + "/other-key.pem",
                            "-accept", "127.0.0.1:" + std::to_string(port), "-naccept", "3"},
                           {}, port, dir_.file("s_server.log"));
        // The wait for the port took the first of the three connections.
        ASSERT_TRUE(server.ready()) << read_file(dir_.file("s_server.log"));
        for (const int32_t mode : {VIO_TLS_CERT, VIO_TLS_ENCRYPT}) {
            release();
            comm_port_init(&client_);
            void* ctx = mode == VIO_TLS_CERT ? alice_ctx() : encrypt_ctx();
            ASSERT_EQ(comm_server_connect_port(nullptr, &client_, "127.0.0.1", port), 1);
            EXPECT_EQ(vio_ssl_client_connect(ctx, &client_.vio, 5000, mode), 0)
                << version << " in mode " << mode;
            EXPECT_EQ(client_.vio.type, COMM_VIO_TCP);
        }
    }
}

/* The openssl command line on the other end: its server asks for the
   client's certificate and answers each line reversed; its client brings
   ALICE's certificate to the library's server. */
TEST_F(TlsHandshake, OpensslServerAndClient)
{
    const std::string certs = tls_cert_dir();
    const uint16_t port = free_loopback_port();
    {
        DaemonChild server({"/usr/bin/openssl", "s_server", "-rev", "-Verify", "1", "-cert",
                            certs + "/server-cert.pem", "-key", certs + "/server-key.pem", "-CAfile",
                            certs + "/ca-cert.pem", "-accept", "127.0.0.1:" + std::to_string(port),
                            "-naccept", "2"},
                           {}, port, dir_.file("s_server.log"));
        ASSERT_TRUE(server.ready()) << read_file(dir_.file("s_server.log"));
        comm_port_init(&client_);
        ASSERT_EQ(comm_server_connect_port(nullptr, &client_, "127.0.0.1", port), 1);
        ASSERT_EQ(vio_ssl_client_connect(alice_ctx(), &client_.vio, 5000, VIO_TLS_CERT), 1);
        EXPECT_EQ(vio_ssl_client_login_verify(&client_.vio, VIO_TLS_CERT), 0);
        vio_ssl_settimeout(&client_.vio, COMM_VIO_TIMEOUT_RECV, 5000);
        const uint8_t line[] = "hello\n";
        ASSERT_EQ(vio_ssl_send(&client_.vio, line, 6), 6);
        std::string got;
        uint8_t buf[64];
        while (got.find('\n') == std::string::npos) {
            const int32_t n = vio_ssl_recv(&client_.vio, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        EXPECT_EQ(got, "olleh\n");
    }

    LoopbackListener listener;
    const std::string out = dir_.file("s_client.out");
    std::thread peer([&] {
        run_command("(echo ping; sleep 1) | timeout 10 /usr/bin/openssl s_client -quiet -cert '" +
                    certs + "/ALICE-cert.pem' -key '" + certs + "/client-key.pem' -CAfile '" +
                    certs + "/ca-cert.pem' -connect 127.0.0.1:" + std::to_string(listener.port()) +
                    " >'" + out + "' 2>/dev/null");
    });
    const int fd = listener.accept_one();
    ASSERT_GE(fd, 0);
    comm_port_init(&server_);
    zq_vio_setsocket(&server_.vio, fd);
    EXPECT_EQ(vio_ssl_server_accept(&server_.vio, 5000, VIO_TLS_CERT), 1);
    EXPECT_EQ(vio_ssl_server_login_verify(&server_.vio, VIO_TLS_CERT), 0);
    vio_ssl_settimeout(&server_.vio, COMM_VIO_TIMEOUT_RECV, 5000);
    uint8_t buf[16] = {};
    EXPECT_EQ(vio_ssl_recv(&server_.vio, buf, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "ping\n");
    EXPECT_EQ(vio_ssl_send(&server_.vio, reinterpret_cast<const uint8_t*>("pong\n"), 5), 5);
    // The close ends the command line's client.
    EXPECT_EQ(vio_ssl_close(&server_.vio), 0);
    EXPECT_EQ(server_.vio.type, COMM_VIO_CLOSED);
    EXPECT_EQ(server_.vio.fd, 0);
    peer.join();
    EXPECT_EQ(read_file(out), "pong\n");
}

}  // namespace
