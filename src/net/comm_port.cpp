/*
 * The port and its transport table: initialising and releasing ports, the
 * table of eleven operations filled once per transport type, the connect
 * and disconnect dispatch, the host's communication handle and the module's
 * start-up and shut-down.
 */
#include "net/comm_port.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <array>

#include "base/sys_calls.h"
#include "net/comm_ipc.h"
#include "net/comm_rdma.h"
#include "net/local_addr.h"
#include "net/vio_gmssl.h"
#include "net/vio_socket.h"
#include "net/vio_ssl.h"
#include "net/vioudp.h"

// Set only by comm_init; a start through comm_sys_init leaves it at 0.
int32_t global_ipv6_lsnr = 0;
comm_hook_table global_comm_hook = {};

namespace {

int32_t g_comm_encrypt_id = -1;

/* The data and option slots of a transport whose module is not part of
   the library yet: such a port behaves as a closed one, so that nothing is
   sent in the clear where a channel was asked for. Closing still closes
   the socket underneath. */
int32_t closed_io(zq_vio*, uint8_t*, uint32_t)
{
    // errno goes with the -1, as it would after a failed socket call.
    errno = ENOTCONN;
    return -1;
}
int32_t closed_send(zq_vio*, const uint8_t*, uint32_t)
{
    errno = ENOTCONN;
    return -1;
}
int32_t closed_setkeepalive(zq_vio*, int32_t) { return -1; }
int32_t closed_option(zq_vio*) { return -1; }
// Non-zero means failure here: comm_port_set_local_flag goes on only after a 0.
int32_t closed_peer_addr(zq_vio*, char*, uint16_t*, int32_t) { return 1; }

// The entries are positional and must follow the field order of zq_vio_ops. Receive and peek take
// the same kind of function, so swapping them would still compile.
constexpr zq_vio_ops kSocketOps = {
    viosocket_errno,        viosocket_recv,      viosocket_peek,
    viosocket_send,         viosocket_setkeepalive, viosocket_setnodelay,
    viosocket_peer_addr,    viosocket_close,     viosocket_settimeout,
    viosocket_free,         viosocket_reset_linger,
};

// Differs from kSocketOps only in the peer address and timeout calls.
constexpr zq_vio_ops kUnixOps = {
    viosocket_errno,         viosocket_recv,         viosocket_peek,
    viosocket_send,          viosocket_setkeepalive, viosocket_setnodelay,
    viounixsocket_peer_addr, viosocket_close,        viounixsocket_settimeout,
    viosocket_free,          viosocket_reset_linger,
};

constexpr zq_vio_ops kSslOps = {
    vio_ssl_errno,      vio_ssl_recv,      vio_ssl_peek,     vio_ssl_send,
    vio_ssl_setkeepalive, vio_ssl_setnodelay, vio_ssl_peer_addr, vio_ssl_close,
    vio_ssl_settimeout, vio_ssl_free,      vio_ssl_reset_linger,
};

constexpr zq_vio_ops kGmsslOps = {
    vio_gmssl_errno,      vio_gmssl_recv,      vio_gmssl_peek,     vio_gmssl_send,
    vio_gmssl_setkeepalive, vio_gmssl_setnodelay, vio_gmssl_peer_addr, vio_gmssl_close,
    vio_gmssl_settimeout, vio_gmssl_free,      vio_gmssl_reset_linger,
};

// Only keep-alive, no-delay and linger have UDP versions; the data slots are the plain socket
// ones. Whole messages do not pass through the send slot, as transport_send calls vioudp_msg_send
// for this type.
constexpr zq_vio_ops kUdpOps = {
    viosocket_errno,     viosocket_recv,  viosocket_peek,       viosocket_send,
    vioudp_setkeepalive, vioudp_setnodelay, viosocket_peer_addr, viosocket_close,
    viosocket_settimeout, viosocket_free, vioudp_reset_linger,
};

constexpr zq_vio_ops kRdmaOps = {
    viordma_error,        viordma_recv,      viordma_peek,       viordma_send,
    viordma_setkeepalive, viordma_setnodelay, viordma_peer_addr, viordma_close,
    viordma_settimeout,   viordma_free,      viordma_reset_linger,
};

// Error, close, timeout and free still act on the socket, while data and option calls fail.
// zq_vio_reset uses this table for a type outside the known range.
constexpr zq_vio_ops kClosedOps = {
    viosocket_errno, closed_io,        closed_io,       closed_send,
    closed_setkeepalive, closed_option, closed_peer_addr, viosocket_close,
    viosocket_settimeout, viosocket_free, closed_option,
};

/* By transport type: TCP, TLS, IPC, closed, reliable UDP, RDMA, Unix
   socket, TLCP. */
constexpr std::array<const zq_vio_ops*, COMM_VIO_N_TYPES> kOpsByType = {
    &kSocketOps, &kSslOps,    &kSocketOps, &kSocketOps,
    &kUdpOps,    &kRdmaOps,   &kUnixOps,   &kGmsslOps,
};

/* Key material must not outlive the port in freed or reused memory. */
void wipe(void* area, size_t size)
{
    // Writes through a volatile pointer cannot be dropped by the compiler, whereas a plain memset
    // before a free could be.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(area);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

void release_port_buffer(mem_ctx* ctx, uint8_t** buf, uint32_t* cap)
{
    // Clearing both pointer and capacity makes a second release do nothing and keeps a later
    // allocation from trusting the old size.
    if (*buf != nullptr)
        mem_free(ctx, *buf);
    *buf = nullptr;
    *cap = 0;
}

}  // namespace

int32_t comm_inet_init(void) { return 0; }
void comm_inet_destroy(void) {}

int32_t comm_init(mem_ctx* ctx, uint32_t zone_flag, const char* zone_list, int32_t ipv6_listener,
                  uint32_t max_send_wr, uint32_t max_recv_wr, uint32_t cq_moderation)
{
    comm_inet_init();
    comm_rdma_init(ctx, max_send_wr, max_recv_wr, cq_moderation);
    comm_global_zid_adapt_init(ctx, zone_flag, zone_list);
    comm_localhost_init();
    global_ipv6_lsnr = ipv6_listener;
    return 0;
}

// Takes the parts down in the order comm_init set them up. global_ipv6_lsnr keeps its value.
void comm_destroy(mem_ctx* ctx)
{
    comm_inet_destroy();
    comm_rdma_destroy();
    comm_global_zid_adapt_free(ctx);
    comm_localhost_destroy();
}

// A smaller start than comm_init: RDMA is set up only when with_rdma is exactly 1, and neither the
// local address list nor the IPv6 setting is touched.
int32_t comm_sys_init(mem_ctx* ctx, int32_t with_rdma, uint32_t zone_flag, const char* zone_list,
                      uint32_t max_send_wr, uint32_t max_recv_wr, uint32_t cq_moderation)
{
    if (with_rdma == 1)
        comm_rdma_init(ctx, max_send_wr, max_recv_wr, cq_moderation);
    comm_global_zid_adapt_init(ctx, zone_flag, zone_list);
    return 0;
}

void comm_dll_hook_init(comm_hook_fn f1, comm_hook_fn f2, comm_hook_fn f3, comm_hook_fn f4,
                        comm_hook_fn f5, comm_hook_fn f6, comm_hook_fn f7, comm_hook_fn f8,
                        comm_hook_fn f9)
{
    // All nine entries are replaced together, so a null argument removes a hook installed earlier.
    global_comm_hook = comm_hook_table{{f1, f2, f3, f4, f5, f6, f7, f8, f9}};
}

void* comm_xmal_ep2ap_conn_process_low(void* a1, void* a2, void* a3, void* a4, void* a5, void* a6)
{
    // Index 8 is the ninth hook, f9. Without it the answer is null, which a caller cannot tell
    // from a null returned by the hook itself.
    if (global_comm_hook.fn[8] == nullptr)
        return nullptr;
    return global_comm_hook.fn[8](a1, a2, a3, a4, a5, a6);
}

int32_t comm_get_global_comm_encrypt_id(void) { return g_comm_encrypt_id; }
void comm_set_global_comm_encrypt_id(int32_t id) { g_comm_encrypt_id = id; }

// Sets the type and its operations and drops the TLS pointer without releasing it; the descriptor
// and the other fields keep their values.
void zq_vio_reset(zq_vio* vio, comm_vio_type type)
{
    vio->type = type;
    vio->reset_type = type;
    vio->tls_obj = nullptr;
    // The range test guards the table index: a negative type or one from COMM_VIO_N_TYPES upwards
    // gets kClosedOps.
    const bool known = type >= 0 && type < COMM_VIO_N_TYPES;
    vio->ops = *(known ? kOpsByType[static_cast<size_t>(type)] : &kClosedOps);
}

void zq_vio_setsocket(zq_vio* vio, int64_t fd)
{
    // Both fields are set together, so that the copy matches the descriptor in use.
    vio->fd = fd;
    vio->fd_copy = fd;
}

int32_t zq_net_init(comm_port* port)
{
    port->send_timeout = 0;
    port->recv_timeout = 0;
    port->err_text[0] = '\0';
    port->err_no = 0;
    // Goes through the operation table, so zq_vio_reset must have filled it first. The result is
    // ignored: a transport that refuses the option still answers 1.
    port->vio.ops.setnodelay(&port->vio);
    return 1;
}

// Sets up a port from raw memory. Used on a live port it would lose the buffers and contexts the
// port still owns, so comm_port_deinit has to come first.
void comm_port_init_low(comm_port* port, comm_vio_type type)
{
    // Everything the transport uses starts cleared; the few non-zero
    // defaults follow.
    memset(port, 0, sizeof *port);
    // Must follow the memset, which would otherwise wipe the operation table again.
    zq_vio_reset(&port->vio, type);
    port->kind = 'P';
    port->connect_timeout = COMM_DEFAULT_CONNECT_TIMEOUT;
    // Zero is not the value for no cipher: comm_msg_send_low encrypts whenever cipher_id differs
    // from -1, so the cleared field needs this explicit default. The digest works the same way in
    // the send code.
    port->cipher_id = -1;
    port->digest_id = -1;
    port->cpr_alg = 255;
    port->log_fixed_recv_enoent = 1;
    if (type == COMM_VIO_IPC)
        ipc_info_init(&port->ipc);
}

void comm_port_init(comm_port* port) { comm_port_init_low(port, COMM_VIO_TCP); }

void comm_port_init2(comm_port* port, comm_vio_type type, int32_t timing)
{
    comm_port_init_low(port, type);
    port->timing = timing;
}

void comm_port_init_with_ack_timeout(comm_port* port, uint32_t ack_seconds)
{
    comm_port_init_low(port, COMM_VIO_TCP);
    port->ack_timeout = ack_seconds;
}

// Call it after initialising the port, which resets both fields. The mode decides in
// comm_msg_try_cpr whether a message is compressed, the algorithm in comm_msg_send_cpr how.
void comm_port_set_msg_cpr(comm_port* port, uint16_t mode, uint8_t algorithm)
{
    port->cpr_mode = mode;
    port->cpr_alg = algorithm;
}

// Releases what the port owns, but not the port itself. Most pointers are cleared after release,
// so that nothing later follows them into freed memory.
void comm_port_deinit(mem_ctx* ctx, comm_port* port)
{
    // A port that was only zeroed has no table yet, hence the test. The free call comes first,
    // while the transport's contexts still exist.
    if (port->vio.ops.free != nullptr)
        port->vio.ops.free(&port->vio);
    if (zq_vio_type(&port->vio) == COMM_VIO_IPC) {
        // Only the side that made the objects removes them.
        if (port->ipc.kind == COMM_IPC_KIND_SERVER)
            ipc_info_deinit(&port->ipc);
        else
            ipc_info_close_handle(&port->ipc);
    } else {
        // Only a buffer that replaced the default is freed, and the pointer then returns to the
        // default.
        if (port->spare_buf != port->spare_buf_default) {
            mem_free(ctx, port->spare_buf);
            port->spare_buf = port->spare_buf_default;
        }
    }
    if (port->vio.udp_ctx != nullptr) {
        // Off the detection list before its memory goes.
        vioudp_udp_destroy(&port->vio, 1);
        mem_free(ctx, port->vio.udp_ctx);
        port->vio.udp_ctx = nullptr;
    }
    if (port->vio.real_client_addr != nullptr) {
        mem_free(ctx, port->vio.real_client_addr);
        port->vio.real_client_addr = nullptr;
    }
    if (port->vio.rdma_res != nullptr) {
        comm_rdma_free_conn_res(ctx, static_cast<comm_rdma_conn_res*>(port->vio.rdma_res));
        port->vio.rdma_res = nullptr;
        // The connection pointer is cleared together with the resources, so that it is not used
        // after they are gone.
        port->vio.rdma_conn = nullptr;
    }
    // These are the work buffers the send path keeps between messages.
    release_port_buffer(ctx, &port->cpr_buf, &port->cpr_cap);
    release_port_buffer(ctx, &port->encrypt_buf, &port->encrypt_cap);
    vio_ssl_client_close(port->ssl);
    port->ssl = nullptr;
    vio_gmssl_client_close(port->gmssl);
    port->gmssl = nullptr;
    wipe(port->session_key, sizeof port->session_key);
    wipe(port->kex_area, sizeof port->kex_area);
}

// Fetches the peer's address into the port and then compares it. A non-zero result of the fetch is
// handed back unchanged and leaves local_flag alone.
int32_t comm_port_set_local_flag(comm_port* port)
{
    uint16_t peer_port = 0;
    const int32_t rc = viosocket_peer_addr(&port->vio, port->vio.peer_addr, &peer_port, 0);
    if (rc != 0)
        return rc;
    return comm_port_set_local_flag_low(port);
}

// Expects vio.peer_addr to be filled already. Answers 1 for a peer on this host, 0 for another, or
// the negative result of getsockname.
int32_t comm_port_set_local_flag_low(comm_port* port)
{
    const char* peer = port->vio.peer_addr;
    // Loopback has three spellings: IPv4, IPv6, and IPv4 mapped into IPv6, as seen on an IPv6
    // socket that accepts IPv4 clients.
    if (strcmp(peer, "127.0.0.1") == 0 || strcmp(peer, "::1") == 0 ||
        strcmp(peer, "::ffff:127.0.0.1") == 0) {
        port->vio.local_flag = 1;
        return 1;
    }
    // Large enough for either address family, which is known only after the call.
    sockaddr_storage own = {};
    socklen_t length = sizeof own;
    // A client on this host may also connect through the machine's outer address. Both ends then
    // show the same address, so the socket's own one is compared with the peer's.
    const int rc = ziz_sys.getsockname(static_cast<int>(zq_vio_fd(&port->vio)),
                                       reinterpret_cast<sockaddr*>(&own), &length);
    if (rc < 0)
        return rc;
    char text[COMM_ADDR_TEXT_LEN] = "";
    if (own.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&own)->sin_addr, text, sizeof text);
    else if (own.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&own)->sin6_addr, text, sizeof text);
    // A mismatch answers 0: a raw comparison value may be 1, the answer of
    // a local peer.
    if (strcmp(peer, text) != 0)
        return 0;
    // comm_msg_try_cpr reads this flag and skips compression for local peers under COMM_CPR_LARGE.
    // A mismatch does not clear it, so a flag set earlier stays.
    port->vio.local_flag = 1;
    return 1;
}

int32_t comm_port_get_local_flag(comm_port* port) { return port->vio.local_flag; }

// Allocates handle and port from the caller's memory object. *out is written only on success; on
// -503 it keeps its old value.
int32_t comm_hdl_create(mem_ctx* ctx, rt_memobj* memobj, comm_hdl** out)
{
    auto* hdl = static_cast<comm_hdl*>(
        memobj->alloc(ctx, memobj->target, sizeof(comm_hdl), __FILE__, __LINE__));
    if (hdl == nullptr)
        return -503;
    auto* port = static_cast<comm_port*>(
        memobj->alloc(ctx, memobj->target, sizeof(comm_port), __FILE__, __LINE__));
    if (port == nullptr) {
        // The handle is given back when the port cannot be had. A memory object without a free
        // function or target gets nothing back here.
        if (memobj->free != nullptr && memobj->target != nullptr)
            memobj->free(ctx, memobj->target, hdl);
        return -503;
    }
    hdl->word = 0;
    hdl->port = port;
    // Clears the whole port, so the allocation need not arrive zeroed.
    comm_port_init(port);
    *out = hdl;
    return 0;
}

// Pass the same memory object that comm_hdl_create used. A null handle is accepted, and the answer
// is 0 in every case.
int32_t comm_hdl_destory(mem_ctx* ctx, rt_memobj* memobj, comm_hdl* hdl)
{
    if (hdl == nullptr)
        return 0;
    const bool can_free = memobj->free != nullptr && memobj->target != nullptr;
    if (hdl->port != nullptr) {
        // Disconnecting comes first, because it needs the operation table and socket of a port
        // that is still set up. Its result is ignored, so a failed close does not stop the
        // release.
        comm_server_disconnect_port(hdl->port);
        // With the pointer cleared, comm_port_deinit passes null to vio_ssl_client_close, so this
        // path does not release the TLS object. The gmssl pointer is not treated this way.
        hdl->port->ssl = nullptr;
        comm_port_deinit(ctx, hdl->port);
        if (can_free)
            memobj->free(ctx, memobj->target, hdl->port);
        hdl->port = nullptr;
    }
    if (can_free)
        memobj->free(ctx, memobj->target, hdl);
    return 0;
}

// The port's type, set at initialisation, chooses the connect routine. Some arguments matter only
// to some types: IPC uses neither host nor port number, and a Unix socket takes host but no port
// number.
int32_t comm_server_connect_port_low(mem_ctx* ctx, comm_port* port, const char* host,
                                     uint16_t port_no, int32_t log_flag, void* rdma_arg,
                                     uint32_t retry_flag, comm_zid_adapt* zone_adapter)
{
    if (port == nullptr)
        return 0;
    // A null adapter stands for the module-wide one, which the two shorter entry points below rely
    // on.
    if (zone_adapter == nullptr)
        zone_adapter = comm_get_zid_adapt();
    switch (zq_vio_type(&port->vio)) {
    case COMM_VIO_TCP:
        return comm_inet_server_connect_port(ctx, port, host, port_no, log_flag, retry_flag,
                                             zone_adapter);
    case COMM_VIO_UNIX:
        return comm_unix_socket_server_connect(port, host, log_flag);
    case COMM_VIO_IPC:
        return comm_ipc_server_connect(port);
    case COMM_VIO_UDP:
        return vioudp_connect_server(ctx, port, host, port_no, zone_adapter);
    case COMM_VIO_RDMA:
        // The argument is the link flag: 0 for a client-protocol connection.
        return comm_rdma_server_connect_port(ctx, port, host, port_no, log_flag,
                                             static_cast<int32_t>(reinterpret_cast<intptr_t>(rdma_arg)));
    default:
        // Closed, and the channels whose modules are not in the library.
        return 0;
    }
}

int32_t comm_server_connect_port_inner(mem_ctx* ctx, comm_port* port, const char* host,
                                       uint16_t port_no, comm_zid_adapt* zone_adapter)
{
    // Logging is on and retry_flag is 0. The null rdma_arg becomes link flag 0, which means a
    // client-protocol connection over RDMA.
    return comm_server_connect_port_low(ctx, port, host, port_no, 1, nullptr, 0, zone_adapter);
}

int32_t comm_server_connect_port(mem_ctx* ctx, comm_port* port, const char* host,
                                 uint16_t port_no)
{
    return comm_server_connect_port_inner(ctx, port, host, port_no, nullptr);
}

int32_t comm_server_disconnect_port(comm_port* port)
{
    // These two types count as disconnected without calling close; the IPC objects are released
    // later, in comm_port_deinit.
    if (zq_vio_type(&port->vio) == COMM_VIO_IPC || zq_vio_type(&port->vio) == COMM_VIO_CLOSED)
        return 1;
    // Turns the close call's 0 for success into this function's 1.
    return port->vio.ops.close(&port->vio) == 0 ? 1 : 0;
}
