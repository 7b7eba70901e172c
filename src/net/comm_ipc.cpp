/*
 * Shared-memory IPC transport: System V segments and semaphores found by
 * ftok on the token folder, the client's handshake through the listener
 * segment, and the strict request/answer alternation over the private
 * segment. Objects this library creates are readable by owner and group
 * only, and a client talks only to objects made by one creator.
 */
#include "net/comm_ipc.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <signal.h>
#include <unistd.h>

#include "base/halt.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "net/comm_msg_frame.h"

using ziz::net::get_u32;
using ziz::net::put_u32;

namespace {

/* Owner and group only: any other local user could read LOGIN requests or
   forge answers. */
constexpr int kPerm = 0660;
constexpr uint32_t kBodyRefused = 0xFFFFFFFFu;
constexpr uint32_t kMaxBody = COMM_IPC_SEG_SIZE - COMM_MSG_HDR_LEN;

// Client and server meet because ftok gives both the same key for the same folder and project
// number. It uses the low 8 bits of the number and answers -1 when the folder cannot be reached.
key_t ipc_key(int32_t project)
{
    char dir[ZQ_PATH_BUF_LEN + 1];
    if (ipc_get_tok_dir(dir) == 0)
        return -1;
    return ftok(dir, project);
}

/* Only the mutex keeps an undo record, so that a holder that dies lets it
   go. The message semaphores are posted by one process and taken by the
   other: an undo record there grows by one with every message and the
   kernel refuses the 32,768th. */
int semop_retry(int id, short delta, bool undo)
{
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = undo ? SEM_UNDO : 0;
    int rc;
    // A signal that interrupts semop leaves the semaphore unchanged, so repeating the call cannot
    // count twice.
    do {
        rc = ziz_sys.semop(id, &op, 1);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

/* Waits for the peer's post in slices, giving up once the peer process
   is gone: its semaphores outlive it, and a plain wait would never end. */
bool wait_peer(int sem_id, pid_t peer)
{
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = -1;
    for (;;) {
        const timespec slice{0, 250 * 1000 * 1000};
        if (semtimedop(sem_id, &op, 1, &slice) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // EAGAIN means the 250 ms slice ran out without a post; another error, such as EIDRM after
        // the set was removed, ends the wait.
        if (errno != EAGAIN)
            return false;
        // Signal 0 just tests that the process exists. ESRCH alone counts as gone, because EPERM
        // comes from a live process of another user. A peer of 0 or less skips the test, and the
        // wait then goes on until a post or an error.
        if (peer > 0 && kill(peer, 0) != 0 && errno == ESRCH)
            return false;
    }
}

int sem_setval(int id, int value)
{
    union {
        int val;
        void* pad;
    } arg{};
    arg.val = value;
    return semctl(id, 0, SETVAL, arg);
}

/* The creator of a semaphore set or a segment; false when it cannot be
   read. */
bool sem_creator(int id, uid_t* uid)
{
    // The creator's id is compared rather than the owner's, which IPC_SET can change after
    // creation.
    semid_ds ds{};
    if (ziz_sys.semctl_stat(id, &ds) != 0)
        return false;
    *uid = ds.sem_perm.cuid;
    return true;
}

bool seg_creator(int id, uid_t* uid)
{
    shmid_ds ds{};
    if (ziz_sys.shmctl(id, IPC_STAT, &ds) != 0)
        return false;
    *uid = ds.shm_perm.cuid;
    return true;
}

/* Every object of a handshake must come from the segment's creator: a
   semaphore planted by another user could let it read or forge the
   session. */
bool same_creator(int seg_id, const ipc_sema* const* semas, int n)
{
    uid_t owner = 0;
    if (!seg_creator(seg_id, &owner))
        return false;
    for (int i = 0; i < n; ++i) {
        uid_t uid = 0;
        if (!sem_creator(semas[i]->id, &uid) || uid != owner)
            return false;
    }
    return true;
}

int32_t* seg_word(void* addr, int i) { return static_cast<int32_t*>(addr) + i; }

/* Records a segment found or made under key; 0. */
int32_t keep_segment(comm_ipc_state* info, int id, key_t key, int32_t size)
{
    info->seg_id = id;
    info->seg_key = key;
    info->seg_size = size;
    return 0;
}

// Drops this process's view of the listener objects and leaves them in the system for the next
// client. It does not give the mutex up, so a holder must call ipc_mutex_exit first.
void release_listener(comm_ipc_state* lsnr, ipc_sema* mutex)
{
    ipc_info_close_handle(lsnr);
    ipc_mutex_close(mutex);
}

}  // namespace

extern "C" {

void ipc_error(const char* function, const char* step, ...)
{
    (void)function;
    (void)step;
}

int32_t ipc_get_tok_dir(char* buffer)
{
    if (get_env_zqhome(buffer) == 1)
        return 1;
    return get_current_dir(buffer, ZQ_PATH_BUF_LEN) == 1 ? 1 : 0;
}

// Releases nothing, so calling it on a live state loses the ids needed to remove its objects.
// Absent ids are -1 because 0 is a valid System V id.
void ipc_info_init(comm_ipc_state* info)
{
    info->kind = COMM_IPC_KIND_SERVER;
    info->seg_id = -1;
    info->seg_key = -1;
    info->seg_size = -1;
    info->server_pid = -1;
    info->seg_addr = nullptr;
    info->answer_sem = {-1, -1};
    info->request_sem = {-1, -1};
}

int32_t ipc_info_create(comm_ipc_state* info, int32_t project, int32_t size, int32_t reuse)
{
    const key_t key = ipc_key(project);
    if (key == -1)
        return COMM_IPC_ERR_CREATE;
    int id = ziz_sys.shmget(key, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | kPerm);
    if (id < 0 && errno == EEXIST && reuse != 0) {
        // Size 0 and no mode bits find the old segment whatever its size. Once it is marked for
        // removal its key is free again, even while other processes stay attached.
        const int old = ziz_sys.shmget(key, 0, 0);
        if (old >= 0)
            ziz_sys.shmctl(old, IPC_RMID, nullptr);
        id = ziz_sys.shmget(key, static_cast<size_t>(size), IPC_CREAT | IPC_EXCL | kPerm);
    }
    if (id < 0) {
        ipc_error("ipc_info_create", "shmget");
        return COMM_IPC_ERR_CREATE;
    }
    return keep_segment(info, id, key, size);
}

int32_t ipc_info_open(comm_ipc_state* info, int32_t project, int32_t size)
{
    const key_t key = ipc_key(project);
    if (key == -1)
        return COMM_IPC_ERR_OPEN;
    const int id = ziz_sys.shmget(key, static_cast<size_t>(size), kPerm);
    if (id < 0) {
        ipc_error("ipc_info_open", "shmget");
        return COMM_IPC_ERR_OPEN;
    }
    return keep_segment(info, id, key, size);
}

int32_t ipc_info_attach(comm_ipc_state* info)
{
    void* addr = ziz_sys.shmat(info->seg_id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        ipc_error("ipc_info_attach", "shmat");
        return COMM_IPC_ERR_OPEN;
    }
    info->seg_addr = addr;
    return 0;
}

void ipc_info_detach(comm_ipc_state* info)
{
    if (info->seg_addr != nullptr)
        ziz_sys.shmdt(info->seg_addr);
    info->seg_addr = nullptr;
}

void ipc_info_remove(comm_ipc_state* info)
{
    if (info->seg_id >= 0)
        ziz_sys.shmctl(info->seg_id, IPC_RMID, nullptr);
    info->seg_id = -1;
    info->seg_key = -1;
}

void ipc_info_close_handle(comm_ipc_state* info) { ipc_info_detach(info); }

// For the side that owns the objects: it removes them from the system, while a client uses
// ipc_info_close_handle and leaves them in place. After the final reset a second call finds
// nothing to release.
void ipc_info_deinit(comm_ipc_state* info)
{
    ipc_info_detach(info);
    ipc_info_remove(info);
    if (info->answer_sem.id >= 0)
        ipc_sema_free(&info->answer_sem);
    if (info->request_sem.id >= 0)
        ipc_sema_free(&info->request_sem);
    ipc_info_init(info);
}

int32_t ipc_sema_create(ipc_sema* sema, int32_t project, int32_t reuse)
{
    const key_t key = ipc_key(project);
    if (key == -1)
        return 0;
    int id = ziz_sys.semget(key, 1, IPC_CREAT | IPC_EXCL | kPerm);
    if (id < 0 && errno == EEXIST && reuse != 0) {
        const int old = ziz_sys.semget(key, 1, 0);
        if (old >= 0)
            ziz_sys.semctl_rmid(old);
        id = ziz_sys.semget(key, 1, IPC_CREAT | IPC_EXCL | kPerm);
    }
    if (id < 0) {
        ipc_error("ipc_sema_create", "semget");
        return 0;
    }
    // POSIX leaves the value of a new semaphore open, so it is set to 0 before the handle is given
    // out. On failure the set is removed, or it would block the next exclusive create.
    if (sem_setval(id, 0) != 0) {
        ziz_sys.semctl_rmid(id);
        return 0;
    }
    sema->key = key;
    sema->id = id;
    return 1;
}

int32_t ipc_sema_open(ipc_sema* sema, int32_t project)
{
    const key_t key = ipc_key(project);
    if (key == -1)
        return 0;
    const int id = ziz_sys.semget(key, 1, kPerm);
    if (id < 0) {
        ipc_error("ipc_sema_open", "semget");
        return 0;
    }
    sema->key = key;
    sema->id = id;
    return 1;
}

int32_t ipc_sema_p(ipc_sema* sema) { return semop_retry(sema->id, -1, false) == 0 ? 1 : 0; }
int32_t ipc_sema_v(ipc_sema* sema) { return semop_retry(sema->id, 1, false) == 0 ? 1 : 0; }

int32_t ipc_sema_set_val(ipc_sema* sema, int32_t value)
{
    return sem_setval(sema->id, value) == 0 ? 1 : 0;
}

int32_t ipc_sema_get_val(ipc_sema* sema) { return ziz_sys.semctl_getval(sema->id); }

int32_t ipc_sema_free(ipc_sema* sema)
{
    if (ziz_sys.semctl_rmid(sema->id) != 0)
        zq_sys_halt("ipc_sema_free failure", -1);
    sema->key = -1;
    sema->id = -1;
    return 1;
}

int32_t ipc_mutex_create(ipc_sema* sema, int32_t project, int32_t reuse)
{
    // The semaphore starts at 0, so a process that opens the mutex before the next step finds it
    // taken and waits until the value becomes 1.
    if (ipc_sema_create(sema, project, reuse) == 0)
        return 0;
    // Posted without an undo record: the mutex must stay free when its
    // creator ends, not drop back to taken.
    if (sem_setval(sema->id, 1) != 0) {
        ziz_sys.semctl_rmid(sema->id);
        sema->key = -1;
        sema->id = -1;
        return 0;
    }
    return 1;
}

int32_t ipc_mutex_open(ipc_sema* sema, int32_t project) { return ipc_sema_open(sema, project); }
// Enter and exit must both carry the undo flag and run in the same process: enter records a +1 for
// the kernel to apply at process end, and exit cancels it. An exit without the flag would leave
// that +1 pending, and the value would end at 2, letting two holders in.
int32_t ipc_mutex_enter(ipc_sema* sema) { return semop_retry(sema->id, -1, true) == 0 ? 1 : 0; }
int32_t ipc_mutex_exit(ipc_sema* sema) { return semop_retry(sema->id, 1, true) == 0 ? 1 : 0; }
int32_t ipc_mutex_inc(ipc_sema* sema) { return semop_retry(sema->id, 1, false) == 0 ? 1 : 0; }

int32_t ipc_mutex_free(ipc_sema* sema)
{
    if (ziz_sys.semctl_rmid(sema->id) != 0)
        return 0;
    sema->key = -1;
    sema->id = -1;
    return 1;
}

void ipc_mutex_close(ipc_sema* sema) { (void)sema; }

// Asks through the listener segment for a private one: this side leaves its process id, waits for
// four answer words, then opens the objects they name. Answers 1 with the private segment
// attached, else 0.
int32_t comm_ipc_server_connect(comm_port* port)
{
    comm_ipc_state lsnr;
    ipc_info_init(&lsnr);
    ipc_sema mutex{-1, -1}, lsnr_write{-1, -1}, lsnr_read{-1, -1};
    if (ipc_mutex_open(&mutex, COMM_IPC_PRJ_LSNR_MUTEX) == 0 ||
        ipc_info_open(&lsnr, COMM_IPC_PRJ_LSNR_SEG, COMM_IPC_LSNR_SEG_SIZE) != 0 ||
        ipc_sema_open(&lsnr_write, COMM_IPC_PRJ_LSNR_WRITE) == 0 ||
        ipc_sema_open(&lsnr_read, COMM_IPC_PRJ_LSNR_READ) == 0)
        return 0;
    const ipc_sema* listener_semas[] = {&mutex, &lsnr_write, &lsnr_read};
    if (!same_creator(lsnr.seg_id, listener_semas, 3) || ipc_info_attach(&lsnr) != 0)
        return 0;

    // One segment serves all clients, so the mutex is held from the first write until the answer
    // words are copied out.
    if (ipc_mutex_enter(&mutex) == 0) {
        release_listener(&lsnr, &mutex);
        return 0;
    }
    int32_t words[4] = {-1, -1, -1, -1};
    // Clears an answer left for a client that gave up waiting; otherwise the wait below would end
    // at once on that old post and old words would be read.
    bool asked = ipc_sema_set_val(&lsnr_read, 0) == 1;
    if (asked) {
        *seg_word(lsnr.seg_addr, COMM_IPC_WORD_PID) = static_cast<int32_t>(getpid());
        shmid_ds ds{};
        // The process watched during the wait is the one that created the listener segment; 0,
        // when it cannot be read, turns the watch off.
        const pid_t server = ziz_sys.shmctl(lsnr.seg_id, IPC_STAT, &ds) == 0 ? ds.shm_cpid : 0;
        asked = ipc_sema_v(&lsnr_write) == 1 && wait_peer(lsnr_read.id, server);
    }
    if (asked)
        for (int i = 0; i < 4; ++i)
            words[i] = *seg_word(lsnr.seg_addr, i);
    ipc_mutex_exit(&mutex);
    // The word that carried the client's id now holds the answer: -1 means no connection, and
    // another value is the process that comm_ipc_msg_recv watches.
    port->ipc.server_pid = words[COMM_IPC_WORD_PID];
    if (!asked || words[COMM_IPC_WORD_PID] == -1) {
        release_listener(&lsnr, &mutex);
        return 0;
    }

    comm_ipc_state* ipc = &port->ipc;
    // The words are project numbers, not system ids, so each goes through ipc_key again. The write
    // word names the semaphore this side posts, the read word the one it waits on.
    bool ok = ipc_info_open(ipc, words[COMM_IPC_WORD_SEG], static_cast<int32_t>(COMM_IPC_SEG_SIZE)) == 0 &&
              ipc_sema_open(&ipc->request_sem, words[COMM_IPC_WORD_WRITE]) == 1 &&
              ipc_sema_open(&ipc->answer_sem, words[COMM_IPC_WORD_READ]) == 1;
    if (ok) {
        // The mutex was already matched with the listener segment, so including it ties the
        // private objects to the listener's creator and not merely to one another.
        const ipc_sema* private_semas[] = {&ipc->request_sem, &ipc->answer_sem, &mutex};
        ok = same_creator(ipc->seg_id, private_semas, 3) && ipc_info_attach(ipc) == 0;
    }
    release_listener(&lsnr, &mutex);
    if (!ok) {
        ipc_info_close_handle(ipc);
        return 0;
    }
    return 1;
}

int32_t comm_ipc_msg_send(comm_port* port, const uint8_t* msg, uint32_t length)
{
    auto* seg = static_cast<uint8_t*>(port->ipc.seg_addr);
    if (seg == nullptr || length < COMM_MSG_HDR_LEN)
        return 0;
    if (length > COMM_IPC_SEG_SIZE)
        return comm_ipc_msg_send_hdr_only(port, msg);
    // The copy must be complete before the post, which hands the segment to the server. No lock
    // guards the segment, so the caller must have taken the previous answer before it sends again.
    memcpy(seg, msg, length);
    return ipc_sema_v(&port->ipc.request_sem);
}

int32_t comm_ipc_msg_send_hdr_only(comm_port* port, const uint8_t* msg)
{
    auto* seg = static_cast<uint8_t*>(port->ipc.seg_addr);
    if (seg == nullptr)
        return 0;
    // The refusal mark goes into the segment's copy alone, leaving the caller's message unchanged.
    // The post still follows, so that a server waiting for a request wakes.
    memcpy(seg, msg, COMM_MSG_HDR_LEN);
    put_u32(seg + COMM_MSG_OFF_BODY_LEN, kBodyRefused);
    ipc_sema_v(&port->ipc.request_sem);
    return 0;
}

int32_t comm_ipc_msg_recv(mem_ctx* ctx, rt_memobj* memobj, comm_port* port, uint32_t* length_out,
                          uint8_t** buffer_inout, uint32_t capacity)
{
    if (!wait_peer(port->ipc.answer_sem.id, port->ipc.server_pid))
        return 0;
    // If the port was marked closed by the end of the wait, this puts the type back to IPC in one
    // atomic step and fails the receive, so one mark ends one receive.
    comm_vio_type closed = COMM_VIO_CLOSED;
    if (__atomic_compare_exchange_n(&port->vio.type, &closed, COMM_VIO_IPC, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return 0;
    const auto* seg = static_cast<const uint8_t*>(port->ipc.seg_addr);
    if (seg == nullptr)
        return 0;
    const uint32_t body = get_u32(seg + COMM_MSG_OFF_BODY_LEN);
    if (body == kBodyRefused) {
        *length_out = kBodyRefused;
        return 0;
    }
    // A length the segment cannot hold is not a message of this peer.
    if (body > kMaxBody)
        return 0;
    // This cannot overflow: body is at most 2097088, so total is at most the segment size. The
    // length was read once, so a later change in the shared memory cannot alter the size of the
    // copy.
    const uint32_t total = COMM_MSG_HDR_LEN + body;
    uint8_t* dest = *buffer_inout;
    if (total > capacity) {
        dest = static_cast<uint8_t*>(memobj != nullptr
                                         ? memobj->alloc(ctx, memobj->target, total, __FILE__, __LINE__)
                                         : mem_malloc_ex(ctx, total, __FILE__, __LINE__));
        if (dest == nullptr) {
            port->err_no = CR_OUT_OF_MEMORY;
            snprintf(port->err_text, sizeof port->err_text,
                     "comm_inet_msg_recv_more msg mem alloc failed to %u", total);
            return 0;
        }
        *buffer_inout = dest;
    }
    memcpy(dest, seg, total);
    *length_out = total;
    return 1;
}

}  // extern "C"
