/* Figures of the TLS channel and the Kerberos token: messages of 64 bytes
   to 16 MiB through the library's type-1 transport beside OpenSSL's own
   SSL_write and SSL_read on a socket pair (same certificates, same
   protocol), and client tokens per second through the library beside
   gss_init_sec_context called directly, against a KDC of the bench's own. */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "krb_fixture.h"
#include "net/comm_port.h"
#include "net/vio_ssl.h"
#include "net/zq_auth.h"
#include "temp_dir.h"
#include "tls_fixture.h"

namespace {

/* One direction of a socket pair: a reader on its own thread drains the
   far end and counts what it got; the sender waits for the count. */
class Drain {
public:
    // The constructor copies read into the thread's lambda and starts the thread at once. Objects
    // that read captures by reference must stay alive until join() returns, and the Drain itself
    // must stay in place because the thread holds this.
    template <typename Read>
    explicit Drain(Read read) : thread_([this, read] {
        std::vector<uint8_t> buf(1 << 16);
        for (;;) {
            const int n = read(buf.data(), static_cast<int>(buf.size()));
            // A result of 0 or less ends the thread, so join() can return only after the sending
            // side has ended the connection.
            if (n <= 0)
                break;
            got_.fetch_add(static_cast<uint64_t>(n));
        }
    })
    {
    }
    // total is the running sum of the whole run, not the size of one message: with 64-byte
    // messages the third iteration waits for 192. The wait spins and yields, which keeps a sleep
    // and wake-up out of the measured time.
    void wait_for(uint64_t total)
    {
        while (got_.load() < total)
            std::this_thread::yield();
    }
    // Must run before the object is destroyed, since destroying a std::thread that is still
    // joinable terminates the program.
    void join() { thread_.join(); }

private:
    // Declared ahead of thread_ because members are initialised in declaration order and the new
    // thread may add to the counter immediately.
    std::atomic<uint64_t> got_{0};
    std::thread thread_;
};

// Both ends of the connection live in this process: the calling thread sends and the Drain's
// thread receives. An iteration ends when the far end has read the whole message, so the figure
// covers encryption, transfer and decryption together.
void library_messages(benchmark::State& state)
{
    const std::string certs = ziz_test::tls_cert_dir();
    ziz_test::TempDir home;
    // Set ahead of the library's init calls. env is destroyed before home, so the variable never
    // names a folder that is already gone.
    ziz_test::ScopedEnv env("ZQ_HOME", home.path().c_str());
    ziz_test::tls_server_folder(home.file("bin"));
    vio_ssl_client_init(nullptr);
    if (vio_ssl_server_init(0, 2) != 0) {
        state.SkipWithError("no server context");
        return;
    }
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    comm_port client;
    comm_port server;
    comm_port_init(&client);
    comm_port_init(&server);
    zq_vio_setsocket(&client.vio, fds[0]);
    zq_vio_setsocket(&server.vio, fds[1]);
    int32_t code = 0;
    client.ssl = vio_ssl_client_startup_only_encryption(&code);
    // The handshake needs both ends to answer each other, so the accept runs on a second thread
    // while this one connects. It is joined before any data is sent, which leaves the server port
    // to the Drain alone.
    std::thread accept([&] { vio_ssl_server_accept(&server.vio, 5000, VIO_TLS_ENCRYPT); });
    vio_ssl_client_connect(client.ssl, &client.vio, 5000, VIO_TLS_ENCRYPT);
    accept.join();

    // The lambda refers to server on this stack frame, hence the join below before that port is
    // taken down.
    Drain drain([&](uint8_t* b, int n) { return vio_ssl_recv(&server.vio, b, static_cast<uint32_t>(n)); });
    const std::vector<uint8_t> msg(static_cast<size_t>(state.range(0)), 0x5A);
    uint64_t sent = 0;
    for (auto _ : state) {
        size_t off = 0;
        // A send may take only part of the message; the loop goes on from off until all of it has
        // been handed over.
        while (off < msg.size())
            off += static_cast<size_t>(
                vio_ssl_send(&client.vio, msg.data() + off, static_cast<uint32_t>(msg.size() - off)));
        sent += msg.size();
        drain.wait_for(sent);
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
    // The order matters: disconnecting the client makes the blocked receive return, the join then
    // waits for the reader to leave, and only after that is the server port, which the reader was
    // using, disconnected and released.
    comm_server_disconnect_port(&client);
    drain.join();
    comm_server_disconnect_port(&server);
    comm_port_deinit(nullptr, &client);
    comm_port_deinit(nullptr, &server);
    vio_ssl_server_destroy();
}

// Follows the same steps as library_messages with bare SSL objects, so the difference between the
// two figures is the cost of the library's own layer.
void openssl_messages(benchmark::State& state)
{
    const std::string certs = ziz_test::tls_cert_dir();
    SSL_CTX* sctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(sctx, (certs + "/server-cert.pem").c_str());
    SSL_CTX_use_PrivateKey_file(sctx, (certs + "/server-key.pem").c_str(), SSL_FILETYPE_PEM);
    // No CA is loaded: a client context does not verify the peer by default, so the handshake
    // completes with the test certificate.
    SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    SSL* c = SSL_new(cctx);
    SSL* s = SSL_new(sctx);
    SSL_set_fd(c, fds[0]);
    SSL_set_fd(s, fds[1]);
    std::thread accept([&] { SSL_accept(s); });
    SSL_connect(c);
    accept.join();

    Drain drain([&](uint8_t* b, int n) { return SSL_read(s, b, n); });
    const std::vector<uint8_t> msg(static_cast<size_t>(state.range(0)), 0x5A);
    uint64_t sent = 0;
    for (auto _ : state) {
        size_t off = 0;
        // Without partial-write mode, SSL_write on a blocking socket returns after the full length
        // is written, so this loop normally runs once per message; it is kept in the same form as
        // the library's loop.
        while (off < msg.size())
            off += static_cast<size_t>(SSL_write(c, msg.data() + off, static_cast<int>(msg.size() - off)));
        sent += msg.size();
        drain.wait_for(sent);
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
    SSL_shutdown(c);
    // Shutting down the socket in both directions makes a blocked SSL_read on the other end
    // return, which ends the reader. The SSL objects are freed only after the join, as the thread
    // uses s until then.
    shutdown(fds[0], SHUT_RDWR);
    drain.join();
    SSL_free(c);
    SSL_free(s);
    // SSL_set_fd leaves ownership of the descriptor with the caller, so SSL_free does not close
    // it.
    close(fds[0]);
    close(fds[1]);
    SSL_CTX_free(cctx);
    SSL_CTX_free(sctx);
}

// Sizes are 64 bytes, then the powers of 16 from 256 up to 16 MiB. Real time is used because the
// receiving half of the work runs on another thread, whose CPU time the benchmark thread's clock
// would miss.
BENCHMARK(library_messages)->RangeMultiplier(16)->Range(64, 16 << 20)->UseRealTime();
BENCHMARK(openssl_messages)->RangeMultiplier(16)->Range(64, 16 << 20)->UseRealTime();

/* The realm lives for the whole program: making it costs seconds. */
ziz_test::KerberosRealm& realm()
{
    // Built on the first call, which both token benchmarks make before their timed loops, so the
    // set-up cost stays out of the figures.
    static ziz_test::KerberosRealm* r = new ziz_test::KerberosRealm();
    return *r;
}

void library_tokens(benchmark::State& state)
{
    // An empty text means the realm is usable; otherwise the text itself becomes the reason shown
    // for the skipped run.
    if (!realm().why_not().empty()) {
        state.SkipWithError(realm().why_not().c_str());
        return;
    }
    zq_auth_init();
    for (auto _ : state) {
        auth_info* info = auth_gen_client_auth_info(ZQ_AUTH_KERBEROS, realm().host().c_str());
        if (info == nullptr) {
            state.SkipWithError("no token");
            return;
        }
        auth_info_free(info);
    }
}

/* GSSAPI's own calls, bound by hand: the name imported once, a context and
   its token made and dropped per iteration. */
struct GssBuffer {
    // The two members must keep this order and these types: the structure is passed by address to
    // the C library, which reads it as its own buffer descriptor.
    size_t length;
    void* value;
};
using Import = uint32_t (*)(uint32_t*, GssBuffer*, void*, void**);
using Init = uint32_t (*)(uint32_t*, void*, void**, void*, void*, uint32_t, uint32_t, void*,
                          GssBuffer*, void**, GssBuffer*, uint32_t*, uint32_t*);
using Release = uint32_t (*)(uint32_t*, GssBuffer*);
using Delete = uint32_t (*)(uint32_t*, void**, GssBuffer*);

void gssapi_tokens(benchmark::State& state)
{
    if (!realm().why_not().empty()) {
        state.SkipWithError(realm().why_not().c_str());
        return;
    }
    void* lib = dlopen("libgssapi_krb5.so.2", RTLD_NOW);
    auto import = reinterpret_cast<Import>(dlsym(lib, "gss_import_name"));
    auto init = reinterpret_cast<Init>(dlsym(lib, "gss_init_sec_context"));
    auto release = reinterpret_cast<Release>(dlsym(lib, "gss_release_buffer"));
    auto drop = reinterpret_cast<Delete>(dlsym(lib, "gss_delete_sec_context"));
    // This symbol is a variable holding a pointer to the name type, not a function, so dlsym gives
    // the variable's address and one more dereference is needed.
    void* type = *static_cast<void**>(dlsym(lib, "gss_nt_service_name"));
    std::string service = "zqserver@" + realm().host();
    // The length leaves out the terminating zero, and service must outlive the import call because
    // only its address is stored here.
    GssBuffer name{service.size(), service.data()};
    uint32_t minor = 0;
    void* target = nullptr;
    import(&minor, &name, type, &target);
    for (auto _ : state) {
        // A null context asks for a new one; keeping the old value would instead continue the
        // previous exchange.
        void* ctx = nullptr;
        GssBuffer out{0, nullptr};
        // The null credential and mechanism select the defaults. The library allocates the token
        // in out, so it must go back through gss_release_buffer rather than free.
        init(&minor, nullptr, &ctx, target, nullptr, 0, 0, nullptr, nullptr, nullptr, &out, nullptr,
             nullptr);
        benchmark::DoNotOptimize(out.length);
        release(&minor, &out);
        drop(&minor, &ctx, nullptr);
    }
}

// Real time also counts any waiting on the KDC, which CPU time would leave out.
BENCHMARK(library_tokens)->UseRealTime();
BENCHMARK(gssapi_tokens)->UseRealTime();

}  // namespace
