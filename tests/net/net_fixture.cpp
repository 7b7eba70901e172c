// Socket-pair ports and a counting memory object for
// the transport tests.
#include "net_fixture.h"

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "wait.h"

namespace net_test {

// Gives the transport tests a port whose far end they hold, an allocator that keeps count, and
// messages as raw strings. PairPort splits a socket pair between port_ and peer_, and its
// destructor closes what is still open. CountingMemobj passes itself as the target of its
// callbacks, which is how they find their counters. message puts a filled body behind what header
// builds.
PairPort::PairPort(comm_vio_type type)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair: " << strerror(errno);
        return;
    }
    comm_port_init_low(&port_, type);
    zq_vio_setsocket(&port_.vio, fds[0]);
    peer_ = fds[1];
}

PairPort::~PairPort()
{
    // A disconnect leaves 0 here, so a socket it closed is not closed again.
    if (port_.vio.fd > 0)
        close(static_cast<int>(port_.vio.fd));
    close_peer();
}

void PairPort::close_peer()
{
    if (peer_ >= 0)
        close(peer_);
    // Makes a second call, or the destructor after a call, do nothing.
    peer_ = -1;
}

namespace {

void* counting_alloc(mem_ctx*, void* target, uint64_t length, const char*, uint32_t)
{
    auto* self = static_cast<CountingMemobj*>(target);
    // Recorded before the refusal, so a refused request appears in sizes but not in allocs.
    self->sizes.push_back(length);
    if (self->refuse)
        return nullptr;
    ++self->allocs;
    return malloc(length);
}

void counting_free(mem_ctx*, void* target, void* p)
{
    ++static_cast<CountingMemobj*>(target)->frees;
    free(p);
}

}  // namespace

CountingMemobj::CountingMemobj()
{
    obj.alloc = counting_alloc;
    obj.free = counting_free;
    obj.target = this;
}

std::string message(uint16_t command, uint32_t body_length, char fill)
{
    std::string m = header(command, body_length);
    m.append(body_length, fill);
    return m;
}

std::string header(uint16_t command, uint32_t body_length)
{
    std::string m(64, '\0');
    m[4] = static_cast<char>(command & 0xFF);
    m[5] = static_cast<char>(command >> 8);
    for (int i = 0; i < 4; ++i)
        m[static_cast<size_t>(6 + i)] = static_cast<char>((body_length >> (8 * i)) & 0xFF);
    return m;
}

bool write_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace net_test
