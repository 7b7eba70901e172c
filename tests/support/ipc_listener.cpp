/* The host side of the IPC handshake over the library's helpers, as a
   server would run it: one listener thread, a private set of objects and a
   serving thread per connection. */
#include "ipc_listener.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <vector>

#include "wait.h"

namespace ziz_test {

namespace {

/* Private project ids come in threes after the listener's four. */
constexpr int32_t kFirstPrivate = 5;
// Ids 5 to 253 make 249 / 3 = 83 slots; the last one, slot 82, uses 251, 252 and 253.
constexpr int32_t kSlots = (253 - kFirstPrivate + 1) / 3;

int32_t* words(const comm_ipc_state& seg) { return static_cast<int32_t*>(seg.seg_addr); }

}  // namespace

// One accepted connection. Its address must stay fixed, since the serving thread holds a raw
// pointer to it, and its slot counts as taken for as long as it is on conns_.
struct IpcListener::Conn {
    comm_port port{};
    std::thread thread;
    std::atomic<bool> done{false};
    int32_t slot = -1;
};

IpcListener::IpcListener(Serve serve, Refuse refuse)
    : serve_(std::move(serve)), refuse_(std::move(refuse))
{
    ipc_info_init(&seg_);
}

IpcListener::~IpcListener() { stop(); }

bool IpcListener::start(std::string* error)
{
    if (ipc_mutex_create(&mutex_, COMM_IPC_PRJ_LSNR_MUTEX, 1) != 1 ||
        ipc_info_create(&seg_, COMM_IPC_PRJ_LSNR_SEG, COMM_IPC_LSNR_SEG_SIZE, 1) != 0 ||
        ipc_info_attach(&seg_) != 0 || ipc_sema_create(&write_, COMM_IPC_PRJ_LSNR_WRITE, 1) != 1 ||
        ipc_sema_create(&read_, COMM_IPC_PRJ_LSNR_READ, 1) != 1) {
        *error = "cannot create the IPC listener objects";
        // The stop below also cleans up a half-made set: the thread was never started, so nothing
        // is woken or joined, and semaphores whose id is still negative are skipped.
        stopping_ = true;
        stop();
        return false;
    }
    thread_ = std::thread([this] { listen_loop(); });
    return true;
}

void IpcListener::reap_finished()
{
    std::lock_guard<std::mutex> g(lock_);
    ziz_test::reap_done(conns_);
}

// Handles one handshake per post on write_: reads the client's pid from the shared segment, picks
// a slot, creates its objects, writes the answer into the same segment and posts read_. A single
// thread does this, so handshakes never overlap in the segment.
void IpcListener::listen_loop()
{
    uint32_t id = 0;
    std::vector<bool> used(kSlots, false);
    while (!stopping_.load()) {
        // stop posts write_ too, so a wake-up may not come from a client and the flag is checked
        // again.
        if (ipc_sema_p(&write_) != 1 || stopping_.load())
            break;
        reap_finished();
        const pid_t client = words(seg_)[COMM_IPC_WORD_PID];
        ++id;
        ++n_handshakes_;
        auto c = std::make_unique<Conn>();
        bool refused = refuse_ && refuse_(id);
        if (!refused) {
            std::lock_guard<std::mutex> g(lock_);
            used.assign(kSlots, false);
            for (const auto& other : conns_)
                used[static_cast<size_t>(other->slot)] = true;
            // The search starts after the slot given out last and wraps around, so a freed slot's
            // ids are not reused at once. With next_slot_ at 82 it tries 82, 0, 1 and so on.
            for (int32_t i = 0; i < kSlots && c->slot < 0; ++i) {
                const int32_t s = (next_slot_ + i) % kSlots;
                if (!used[static_cast<size_t>(s)])
                    c->slot = s;
            }
            refused = c->slot < 0;
        }
        // Slot 0 gives segment 5 and semaphores 6 and 7; slot 2 gives 11, 12 and 13. For a refused
        // connection slot is still -1 and the result goes unused.
        const int32_t prj = kFirstPrivate + 3 * c->slot;
        if (!refused) {
            comm_port* p = &c->port;
            comm_port_init_low(p, COMM_VIO_IPC);
            // The server waits on what the client posts and posts what the
            // client waits on.
            if (ipc_info_create(&p->ipc, prj, static_cast<int32_t>(COMM_IPC_SEG_SIZE), 1) != 0 ||
                ipc_info_attach(&p->ipc) != 0 || ipc_sema_create(&p->ipc.answer_sem, prj + 1, 1) != 1 ||
                ipc_sema_create(&p->ipc.request_sem, prj + 2, 1) != 1) {
                ipc_info_deinit(&p->ipc);
                refused = true;
            }
            p->ipc.server_pid = client;
        }
        if (refused) {
            // A pid of -1 is the refusal. read_ is posted all the same, or the client would go on
            // waiting for its answer.
            words(seg_)[COMM_IPC_WORD_PID] = -1;
            ipc_sema_v(&read_);
            continue;
        }
        next_slot_ = (c->slot + 1) % kSlots;
        words(seg_)[COMM_IPC_WORD_PID] = static_cast<int32_t>(getpid());
        words(seg_)[COMM_IPC_WORD_SEG] = prj;
        words(seg_)[COMM_IPC_WORD_WRITE] = prj + 1;
        words(seg_)[COMM_IPC_WORD_READ] = prj + 2;
        {
            // Held until the thread is stored in raw->thread. The serving thread needs the same
            // lock to set done, so no connection can be seen as done before its thread object is
            // in place.
            std::lock_guard<std::mutex> g(lock_);
            Conn* raw = c.get();
            conns_.push_back(std::move(c));
            raw->thread = std::thread([this, raw, id] {
                serve_(&raw->port, id);
                // Removing the objects at once fails a client that still
                // waits for an answer.
                std::lock_guard<std::mutex> g(lock_);
                // stop may have marked the port closed; the type is put back so that the deinit
                // sees an IPC port.
                __atomic_store_n(&raw->port.vio.type, COMM_VIO_IPC, __ATOMIC_RELEASE);
                comm_port_deinit(nullptr, &raw->port);
                // Set under the lock and after the deinit, so stop, which checks it under the same
                // lock, does not post to a semaphore that is already gone.
                raw->done.store(true);
            });
        }
        ipc_sema_v(&read_);
    }
}

// The order matters: the listener thread is joined first, so no new connection can appear while
// the open ones are closed.
void IpcListener::stop()
{
    stopping_.store(true);
    if (thread_.joinable()) {
        ipc_sema_v(&write_);
        thread_.join();
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        // A closed port wakes its waiting receive, which then fails.
        for (auto& c : conns_) {
            if (!c->done.load()) {
                __atomic_store_n(&c->port.vio.type, COMM_VIO_CLOSED, __ATOMIC_RELEASE);
                ipc_sema_v(&c->port.ipc.answer_sem);
            }
        }
    }
    // Joined without the lock, because each serving thread takes it to finish and would otherwise
    // deadlock with this loop.
    for (auto& c : conns_)
        c->thread.join();
    conns_.clear();
    ipc_info_deinit(&seg_);
    for (ipc_sema* s : {&write_, &read_})
        if (s->id >= 0)
            ipc_sema_free(s);
    if (mutex_.id >= 0)
        ipc_mutex_free(&mutex_);
}

// ftok fails when the folder cannot be examined, which ends the loop early. shmget and semget run
// without IPC_CREAT, so they only find existing objects and create none.
void remove_ipc_objects(const std::string& folder)
{
    for (int prj = 1; prj <= 255; ++prj) {
        const key_t key = ftok(folder.c_str(), prj);
        if (key == -1)
            return;
        const int shm = shmget(key, 0, 0);
        if (shm >= 0)
            shmctl(shm, IPC_RMID, nullptr);
        const int sem = semget(key, 0, 0);
        if (sem >= 0)
            semctl(sem, 0, IPC_RMID);
    }
}

}  // namespace ziz_test
