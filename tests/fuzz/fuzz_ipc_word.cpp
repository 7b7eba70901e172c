/* The IPC answer from arbitrary bytes: the input is the start of the
   private segment (the rest stays zero) and the server has posted its
   semaphore. A body-length word of -1 answers 0 with the length -1; a word
   the segment cannot hold answers 0 without touching the buffer; any other
   answer is the header and that many body bytes, equal to the segment's,
   in the caller's area when they fit there and else in an area of exactly
   their length. */
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "net/comm_ipc.h"
#include "net/comm_msg.h"

namespace {

int g_sem = -1;
std::vector<uint8_t>* g_seg = nullptr;
size_t g_dirty = 0;
uint64_t g_last_alloc = 0;

void remove_sem() { semctl(g_sem, 0, IPC_RMID); }

void* counting_alloc(mem_ctx*, void*, uint64_t length, const char*, uint32_t)
{
    g_last_alloc = length;
    return std::malloc(length);
}

void plain_free(mem_ctx*, void*, void* p) { std::free(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_sem < 0) {
        g_sem = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
        if (g_sem < 0)
            return 0;
        std::atexit(remove_sem);
        g_seg = new std::vector<uint8_t>(COMM_IPC_SEG_SIZE);
    }
    size = std::min<size_t>(size, COMM_IPC_SEG_SIZE);
    std::memset(g_seg->data(), 0, g_dirty);
    std::memcpy(g_seg->data(), data, size);
    g_dirty = size;

    comm_port port;
    comm_port_init_low(&port, COMM_VIO_IPC);
    port.ipc.seg_addr = g_seg->data();
    port.ipc.answer_sem.id = g_sem;
    port.ipc.server_pid = getpid();
    sembuf post{0, 1, 0};
    FUZZ_CHECK(semop(g_sem, &post, 1) == 0);

    rt_memobj memobj{};
    memobj.alloc = counting_alloc;
    memobj.free = plain_free;
    g_last_alloc = 0;
    constexpr uint32_t kCapacity = 32768;
    std::vector<uint8_t> area(kCapacity, 0xA5);
    uint8_t* buf = area.data();
    uint32_t len = 0;
    const int32_t ok = comm_ipc_msg_recv(nullptr, &memobj, &port, &len, &buf, kCapacity);

    uint32_t body;
    std::memcpy(&body, g_seg->data() + COMM_MSG_OFF_BODY_LEN, 4);
    if (body == 0xFFFFFFFFu) {
        FUZZ_CHECK(ok == 0 && len == 0xFFFFFFFFu);
    } else if (body > COMM_IPC_SEG_SIZE - COMM_MSG_HDR_LEN) {
        FUZZ_CHECK(ok == 0 && len == 0 && buf == area.data());
    } else {
        const uint32_t total = COMM_MSG_HDR_LEN + body;
        FUZZ_CHECK(ok == 1 && len == total);
        FUZZ_CHECK((buf == area.data()) == (total <= kCapacity));
        FUZZ_CHECK(buf == area.data() ? g_last_alloc == 0 : g_last_alloc == total);
        FUZZ_CHECK(std::memcmp(buf, g_seg->data(), total) == 0);
    }
    if (buf != area.data())
        std::free(buf);
    FUZZ_CHECK(semctl(g_sem, 0, GETVAL) == 0);
    return 0;
}
