/* Semaphores behind semaphore.h. The counting semaphore stops the process
   on any failing pthread call; the keyed semaphore never stops, it logs each
   step and answers a code. Every System V change carries SEM_UNDO, so the
   value of an instance guard counts its live holders. */
#include "os/semaphore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/sys_calls.h"
#include "os/event.h"
#include "os/os_local.h"
#include "os/thread.h"

namespace {

using ziz_os::check;

// Provides three kinds of locking object: a counting semaphore for the threads of one process, a
// System V semaphore found by a key, and a robust mutex in shared memory found by a name. The
// counting one is a number guarded by a mutex and a condition. The keyed one serves as an instance
// guard: os_sema2_create derives the key, attaches to the set, raises its value and then reads it,
// and a value of 1 means no one else holds it. os_sema2_free undoes this. The functions ending in
// _ex work on shm_name, which the caller fills in beforehand.
constexpr const char* kCreateFailure = "os_semaphore_create failure";
constexpr const char* kCreate2Failure = "os_semaphore_create2 failure";
constexpr const char* kFreeFailure = "os_semaphore_free failure";
constexpr const char* kPFailure = "os_semaphore_p failure";
constexpr const char* kPTimeoutFailure = "os_semaphore_p_timeout failure";
constexpr const char* kVFailure = "os_semaphore_v failure";

/* Inter-process objects are open to the owner and its group only. */
constexpr int kIpcMode = 0660;
constexpr const char* kInnerPrefix = "ZQ$INNER";
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kHashMask = 0x0FFFFFFFu;
constexpr int kRetryLimit = 3;
constexpr int kReadAttempts = 4;
constexpr uint32_t kPauseStepMs = 10;
constexpr int32_t kMsgCreateSuccess = 2;
constexpr int32_t kMsgFreeSuccess = 115;

void semaphore_init(os_semaphore* sema, int32_t count, const char* halt_text)
{
    check(ziz_sys.pthread_mutex_init(&sema->mutex, nullptr), halt_text);
    pthread_condattr_t attr;
    check(pthread_condattr_init(&attr), halt_text);
    // Ties timed waits to the monotonic clock, so a change of the wall clock does not shorten or
    // stretch them. The deadline in os_semaphore_p_timeout has to be on the same clock.
    int r = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (r == 0)
        r = ziz_sys.pthread_cond_init(&sema->cond, &attr);
    // Runs before the result is checked, so the attribute object is released whether or not the
    // condition was made.
    pthread_condattr_destroy(&attr);
    check(r, halt_text);
    sema->count = count;
}

/* Waits until the count is positive, then takes `all` or one unit. */
int32_t take(os_semaphore* sema, bool all)
{
    check(ziz_sys.pthread_mutex_lock(&sema->mutex), kPFailure);
    // A loop, not an if: a wait may end without a signal, and another thread may have taken the
    // units before this one got the mutex back.
    while (sema->count <= 0)
        check(ziz_sys.pthread_cond_wait(&sema->cond, &sema->mutex), kPFailure);
    // The count is at least 1 here, so the batch form takes one unit or more: with a count of 5 it
    // answers 5 and leaves 0.
    int32_t taken = all ? sema->count : 1;
    sema->count -= taken;
    check(ziz_sys.pthread_mutex_unlock(&sema->mutex), kPFailure);
    return taken;
}

/* A set not made by this user is refused, so that another user cannot
   plant a semaphore under a key that we go on to trust. */
bool owned_by_us(int id)
{
    semid_ds ds{};
    if (ziz_sys.semctl_stat(id, &ds) != 0)
        return false;
    // Compares the creator, not the current owner, since ownership of a set can be changed after
    // it was made. EACCES lets os_sema2_is_exist treat the set like one it was denied.
    if (ds.sem_perm.cuid != geteuid()) {
        errno = EACCES;
        return false;
    }
    return true;
}

/* Attaches to the set of the key, creating it exclusively when missing;
   the id or -1 with errno. */
int attach_set(key_t key, bool create)
{
    int id = -1;
    if (create) {
        id = ziz_sys.semget(key, 1, IPC_CREAT | IPC_EXCL | kIpcMode);
        // Only EEXIST leads on to attaching. If the set is removed between the two semget calls,
        // the second one fails and os_sema2_create_low tries again.
        if (id >= 0 || errno != EEXIST)
            return id;
    }
    id = ziz_sys.semget(key, 1, kIpcMode);
    if (id < 0 || !owned_by_us(id))
        return -1;
    return id;
}

// With SEM_UNDO the kernel takes the change back when the process ends, even after a crash, so a
// dead holder does not keep the guard raised. A delta of -1 waits while the value is 0.
int sem_change(os_sema2* sema, short delta)
{
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    return ziz_sys.semop(sema->sem_id, &op, 1);
}

// Key 0 marks the structure as holding nothing, which makes a second os_sema2_free return at once.
void sema2_clear(os_sema2* sema)
{
    sema->name[0] = '\0';
    sema->key = 0;
}

/* Stage 3 of os_sema2_create_low: reads the value until it shows whether
   this process holds the semaphore alone. */
enum class ReadOutcome { kAnswer, kRestart };

// Expects that the caller has just raised the value, so its own unit is included in what is read.
// It reads up to four times, with pauses of 10, 20 and 30 ms in between. An answer of 0 with code
// 0 means held elsewhere or still at 0; a failed call sets OS_SEMA2_FAILED.
ReadOutcome read_value(os_sema2* sema, int32_t* code, int32_t* answer)
{
    uint32_t pause = kPauseStepMs;
    for (int k = 1;; ++k) {
        int value = ziz_sys.semctl_getval(sema->sem_id);
        if (value < 0) {
            int e = errno;
            if (k == kReadAttempts) {
                *code = OS_SEMA2_FAILED;
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low, os_sema2_curval failed, key:%u, sem_id:%d, "
                               "errno:%d!\n",
                               sema->key, sema->sem_id, e);
                *answer = 0;
                return ReadOutcome::kAnswer;
            }
            // The set has vanished, for instance because its last holder freed it after we
            // attached. Reading the old id again cannot help, so the caller starts over and makes
            // a new set.
            if (e == EIDRM || e == EINVAL) {
                elog_report_ex(ELOG_INFO,
                               "os_sema2_create_low, os_sema2_curval failed, key:%u, sem_id:%d, "
                               "errno:%d, try again!\n",
                               sema->key, sema->sem_id, e);
                return ReadOutcome::kRestart;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low, os_sema2_curval failed, key:%u, sem_id:%d, "
                           "errno:%d, get current value again!\n",
                           sema->key, sema->sem_id, e);
        } else {
            *code = 0;
            // Our unit is one of them, so a value of 2 means one other holder. The unit is given
            // back before the answer, leaving the other's count as it was: 2 goes to 1.
            if (value > 1) {
                os_sema2_p(sema);
                int after = ziz_sys.semctl_getval(sema->sem_id);
                elog_report_ex(ELOG_WARNING,
                               "os_sema2_create_low, exist other server is running, "
                               "sema_value:%d, after dec:%d, errno:%d!\n",
                               value, after, errno);
                *answer = 0;
                return ReadOutcome::kAnswer;
            }
            if (value == 1) {
                elog_info_report(kMsgCreateSuccess, 0, 3,
                                 "os_sema2_create_low, create and inc sema success, key:%u, "
                                 "sem_id:%d, sem_value:%d!\n",
                                 sema->key, sema->sem_id, value);
                *answer = 1;
                return ReadOutcome::kAnswer;
            }
            if (k == kReadAttempts) {
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low, sema value is still %d, it is being used "
                               "by other process!\n",
                               value);
                *answer = 0;
                return ReadOutcome::kAnswer;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low, sema value is %d, get current value again!\n",
                           value);
        }
        os_thread_sleep_low(pause);
        pause += kPauseStepMs;
    }
}

// Turns MAP_FAILED into a null pointer, so callers have one value to test. MAP_SHARED is what
// makes the processes see the same mutex; a private mapping would give each its own copy.
pthread_mutex_t* map_object(int fd)
{
    void* p = ziz_sys.mmap(nullptr, OS_SEMA2_SHM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED,
                               fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<pthread_mutex_t*>(p);
}

/* Makes the mapped mutex process-shared and robust; 0 or the error with its
   text logged. */
int init_robust_mutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    // The pthread calls return the error instead of setting errno, so r is what gets logged and
    // passed on.
    int r = pthread_mutexattr_init(&attr);
    if (r != 0) {
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_init failed, errno:%d", r);
        return r;
    }
    r = ziz_sys.pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (r != 0) {
        elog_report_ex(ELOG_INFO, "pthread_mutexattr_setpshared failed, errno:%d", r);
    } else {
        r = ziz_sys.pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        if (r != 0) {
            elog_report_ex(ELOG_INFO, "pthread_mutexattr_setrobust failed, errno:%d", r);
        } else {
            r = ziz_sys.pthread_mutex_init(mutex, &attr);
            if (r != 0)
                elog_report_ex(ELOG_INFO, "pthread_mutex_init failed, errno:%d", r);
        }
    }
    // Reached on each path after a successful init, whichever step failed; the mutex does not need
    // the attributes once it is made.
    pthread_mutexattr_destroy(&attr);
    return r;
}

}  // namespace

// Starts with one unit, so the first os_semaphore_p passes without waiting and the semaphore works
// like a lock.
void os_semaphore_create(os_semaphore* sema)
{
    semaphore_init(sema, 1, kCreateFailure);
}

void os_semaphore_create2(os_semaphore* sema, int32_t count)
{
    semaphore_init(sema, count, kCreate2Failure);
}

// No thread may still be waiting on or using the semaphore; destroying a mutex or condition in use
// is undefined.
void os_semaphore_free(os_semaphore* sema)
{
    check(ziz_sys.pthread_mutex_destroy(&sema->mutex), kFreeFailure);
    check(ziz_sys.pthread_cond_destroy(&sema->cond), kFreeFailure);
}

int32_t os_semaphore_p(os_semaphore* sema)
{
    take(sema, false);
    return 1;
}

int32_t os_semaphore_batch_p(os_semaphore* sema)
{
    return take(sema, true);
}

// Answers 1 with a unit taken, or 0 when the time ran out.
int32_t os_semaphore_p_timeout(os_semaphore* sema, uint32_t ms)
{
    timespec deadline;
    // An absolute deadline, worked out once before the loop, so wake-ups that find no unit do not
    // start the time again.
    os_deadline_after_ms(ms, &deadline);
    check(ziz_sys.pthread_mutex_lock(&sema->mutex), kPTimeoutFailure);
    int32_t answer = 0;
    for (;;) {
        // Tested before the wait, so a free unit is taken even with ms = 0.
        if (sema->count > 0) {
            sema->count--;
            answer = 1;
            break;
        }
        int r = ziz_sys.pthread_cond_timedwait(&sema->cond, &sema->mutex, &deadline);
        if (r == ETIMEDOUT)
            break;
        check(r, kPTimeoutFailure);
    }
    check(ziz_sys.pthread_mutex_unlock(&sema->mutex), kPTimeoutFailure);
    return answer;
}

int32_t os_semaphore_v(os_semaphore* sema)
{
    return os_semaphore_batch_v(sema, 1);
}

int32_t os_semaphore_batch_v(os_semaphore* sema, int32_t n)
{
    check(ziz_sys.pthread_mutex_lock(&sema->mutex), kVFailure);
    sema->count += n;
    // One signal for each unit, so up to n waiters can go on. A woken batch waiter may take the
    // lot; the others then find 0 and wait again in their loops.
    for (int32_t i = 0; i < n; ++i)
        check(ziz_sys.pthread_cond_signal(&sema->cond), kVFailure);
    check(ziz_sys.pthread_mutex_unlock(&sema->mutex), kVFailure);
    return 1;
}

// Processes meet on a semaphore only if they compute the same key, so a change to this formula
// separates new programs from running old ones.
uint32_t os_sema2_key_get(const char* name, uint32_t index)
{
    // The shift leaves room for the low four bits of index: index 1 gives 0x10000000, and index 17
    // gives the same because its higher bit falls out of the 32.
    uint32_t high = (index & 0xFFu) << 28;
    if (name == nullptr || name[0] == '\0')
        return high;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
    // A name of exactly two characters is packed, not hashed: "AB" gives 65 + 256 * 66 = 16961.
    // The order of the tests keeps the read of bytes[2] inside the string.
    if (bytes[1] != '\0' && bytes[2] == '\0')
        return high | (bytes[0] + 256u * bytes[1]);
    // Multiplies after the xor, byte by byte, modulo 2^32, then keeps 28 bits so that the index
    // bits stay free. "A" gives 65 * 16777619 = 0x41006653, masked to 0x01006653.
    uint32_t h = 0;
    for (; *bytes != '\0'; ++bytes)
        h = (h ^ *bytes) * kFnvPrime;
    return high | (h & kHashMask);
}

void os_sema2_name_get(char* buffer, const char* prefix, int32_t number)
{
    snprintf(buffer, OS_SEMA2_NAME_SIZE, "Global\\%s%d", prefix != nullptr ? prefix : "", number);
}

// The text put into sema->name is a label made from the key; the semaphore itself is found by the
// key alone. A key with the top bit set appears as a negative number in it.
int32_t os_sema2_create(os_sema2* sema, const char* name, uint8_t index, int32_t* code)
{
    uint32_t key = os_sema2_key_get(name, index);
    os_sema2_name_get(sema->name, kInnerPrefix, static_cast<int32_t>(key));
    return os_sema2_create_low(sema, key, code, 0);
}

// Answers 1 when this process is the sole holder. It loops over three stages, attach, raise, read,
// and goes back to the first when one fails in a way that may pass. The last parameter is ignored.
int32_t os_sema2_create_low(os_sema2* sema, uint32_t key, int32_t* code, int32_t)
{
    // s counts the rounds and limits failed attaches, j counts failed raises. Each kind of failure
    // is retried three times, after 10, 20 and 30 ms, and the fourth ends the call.
    int s = 0;
    int j = 0;
    for (;;) {
        *code = 0;
        sema->key = key;
        ++s;
        sema->sem_id = attach_set(static_cast<key_t>(key), true);
        if (sema->sem_id < 0) {
            int e = errno;
            *code = e == ENOSPC ? OS_SEMA2_NO_SPACE : OS_SEMA2_FAILED;
            if (s > kRetryLimit) {
                // Nothing was attached, so the key is cleared and a later os_sema2_free has
                // nothing to do.
                sema->key = 0;
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low semget failed, key:%u, code:%d, errno:%d!\n",
                               key, *code, e);
                return 0;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low semget failed, key:%u, code:%d, errno:%d, try "
                           "again!\n",
                           key, *code, e);
            os_thread_sleep_low(static_cast<uint32_t>(s) * kPauseStepMs);
            continue;
        }
        int e = os_sema2_v(sema);
        if (e != 0) {
            ++j;
            if (j > kRetryLimit) {
                *code = OS_SEMA2_FAILED;
                elog_report_ex(ELOG_ERROR,
                               "os_sema2_create_low os_sema2_inc failed, key:%u, sem_id:%d, "
                               "errno:%d!\n",
                               key, sema->sem_id, e);
                return 0;
            }
            elog_report_ex(ELOG_INFO,
                           "os_sema2_create_low os_sema2_inc failed, key:%u, sem_id:%d, "
                           "errno:%d, try again!\n",
                           key, sema->sem_id, e);
            // Failing to raise often means that the set was removed after the attach, so the
            // attach stage gets its full number of tries again.
            s = 0;
            os_thread_sleep_low(static_cast<uint32_t>(j) * kPauseStepMs);
            continue;
        }
        int32_t answer = 0;
        if (read_value(sema, code, &answer) == ReadOutcome::kAnswer)
            return answer;
        j = 0;
    }
}

// Attaches to an existing set without creating one and without raising its value, so the caller
// does not count as a holder. err is written on failure only.
int32_t os_sema2_id_get(os_sema2* sema, uint32_t key, int32_t* err)
{
    sema->key = key;
    sema->sem_id = attach_set(static_cast<key_t>(key), false);
    if (sema->sem_id >= 0)
        return 1;
    int e = errno;
    *err = e;
    static constexpr const char* kText =
        "Get semaphore failed, key:%u, errno:%d, please check if the semaphore has been "
        "deleted!\n";
    aq_fprintf_inner(stderr, kText, key, e);
    elog_report_ex(ELOG_ERROR, kText, key, e);
    return 0;
}

// Answers 1 when the semaphore counts as in use and leaves the value unchanged. buffer gets a line
// of text in either case. The result is a snapshot and may be out of date as soon as it is
// returned.
int32_t os_sema2_is_exist(const char* name, uint32_t index, int32_t, char* buffer)
{
    buffer[0] = '\0';
    uint32_t key = os_sema2_key_get(name, index);
    int id = attach_set(static_cast<key_t>(key), false);
    if (id < 0) {
        int e = errno;
        // A set we may not look at exists all the same, so it is reported as in use instead of
        // missing.
        if (e == EACCES) {
            snprintf(buffer, OS_SEMA2_MSG_SIZE,
                     "os_sema2_is_exist, semget denied, sem_key:%u, errno:%d!\n", key, e);
            return 1;
        }
        snprintf(buffer, OS_SEMA2_MSG_SIZE,
                 "os_sema2_is_exist, semget failed, sem_key:%u, errno:%d!\n", key, e);
        return 0;
    }
    int value = ziz_sys.semctl_getval(id);
    if (value > 0) {
        snprintf(buffer, OS_SEMA2_MSG_SIZE,
                 "os_sema2_is_exist, check sema is being used, sema_key:%u, sema_id:%d, "
                 "sema_value:%d!\n",
                 key, id, value);
        return 1;
    }
    // Also the case of a set left behind by a holder that ended without freeing it: SEM_UNDO took
    // its unit back, so the set exists with value 0.
    snprintf(buffer, OS_SEMA2_MSG_SIZE,
             "os_sema2_is_exist, check sema is not being used, sema_key:%u, sema_id:%d, "
             "sema_value:%d, errno:%d!\n",
             key, id, value, value < 0 ? errno : 0);
    return 0;
}

// May have to wait while the value is 0, and a signal can break that wait off, so EINTR is
// retried. Other errors are returned as codes; 0 is success.
int32_t os_sema2_p(os_sema2* sema)
{
    for (;;) {
        if (sem_change(sema, -1) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Needs no retry for EINTR, because raising a semaphore does not wait.
int32_t os_sema2_v(os_sema2* sema)
{
    return sem_change(sema, 1) == 0 ? 0 : errno;
}

// Meant for the holder for whom os_sema2_create answered 1: it removes the whole set, and with it
// the count of anyone else attached.
int32_t os_sema2_free(os_sema2* sema)
{
    if (sema->key == 0)
        return 1;
    int value = ziz_sys.semctl_getval(sema->sem_id);
    // The value cannot be read, for example because the set is already gone, so the structure is
    // cleared and the call counts as done.
    if (value < 0) {
        elog_report_ex(ELOG_ERROR,
                       "os_sema2_free, get sema value failed, sema_id:%d, key:%u, errno:%d!\n",
                       sema->sem_id, sema->key, errno);
        sema2_clear(sema);
        return 1;
    }
    int e = os_sema2_p(sema);
    if (e == 0 && ziz_sys.semctl_rmid(sema->sem_id) != 0)
        e = errno;
    if (e != 0) {
        elog_report_ex(ELOG_ERROR, "os_sema2_free failed, sema_id:%d, sema_value:%d, errno:%d!\n",
                       sema->sem_id, value, e);
        return 0;
    }
    elog_info_report(kMsgFreeSuccess, 0, 2, "os_sema2_free, sema_id:%d, sema_value:%d!\n",
                     sema->sem_id, value);
    sema2_clear(sema);
    return 1;
}

// Answers the time of the last semop in seconds since the epoch, 0 for a set on which none has
// been done yet, and -1 when the set cannot be queried.
int64_t os_sema2_otime_get(int32_t sem_id)
{
    semid_ds ds{};
    if (ziz_sys.semctl_stat(sem_id, &ds) != 0)
        return -1;
    return static_cast<int64_t>(ds.sem_otime);
}

int32_t os_sema2_create_low_ex(os_sema2* sema, int32_t* err)
{
    const char* name = sema->shm_name;
    // O_EXCL lets a single process create the object and set up its mutex; for a name that exists
    // the call fails with EEXIST, and os_sema2_id_get_ex is the way to attach.
    int fd = aq_shm_open(name, O_RDWR | O_CREAT | O_EXCL, kIpcMode);
    if (fd < 0) {
        *err = errno;
        elog_report_ex(ELOG_INFO, "shm_open:%s failed, errno:%d", name, *err);
        return 0;
    }
    /* The object is ours alone until it holds a mutex; a failure removes it
       so that the next exclusive creation can succeed. */
    auto undo = [&](int e) {
        close(fd);
        aq_shm_unlink(name);
        *err = e;
        return 0;
    };
    // A new object has size 0, and touching a mapped page beyond its end would raise SIGBUS, so
    // the size is set before the mutex is written.
    if (ftruncate(fd, OS_SEMA2_SHM_SIZE) != 0) {
        int e = errno;
        elog_report_ex(ELOG_INFO, "ftruncate failed, errno:%d", e);
        return undo(e);
    }
    pthread_mutex_t* mutex = map_object(fd);
    if (mutex == nullptr) {
        int e = errno;
        elog_report_ex(ELOG_INFO, "mmap failed, errno:%d", e);
        return undo(e);
    }
    int r = init_robust_mutex(mutex);
    if (r != 0) {
        munmap(mutex, OS_SEMA2_SHM_SIZE);
        return undo(r);
    }
    // The mapping stays valid without the descriptor, so nothing but shm_mutex has to be kept.
    close(fd);
    sema->shm_mutex = mutex;
    elog_report_ex(ELOG_INFO, "os_sema2_create_low_ex shm_open:%s, size:%d success!", name,
                   OS_SEMA2_SHM_SIZE);
    return 1;
}

int32_t os_sema2_id_get_ex(os_sema2* sema, int32_t* err)
{
    const char* name = sema->shm_name;
    int fd = aq_shm_open(name, O_RDWR, 0);
    // Starts zeroed, so a failing fstat leaves st_size at 0 and the object is refused below with
    // EINVAL.
    struct stat st{};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid != geteuid()) {
        close(fd);
        fd = -1;
        // Set after close, which could otherwise overwrite it.
        errno = EACCES;
    }
    if (fd < 0) {
        *err = errno;
        elog_report_ex(ELOG_INFO, "shm_open: %s failed, errno:%d", name, *err);
        return 0;
    }
    /* A shorter object would fault on the first touch of the mutex. */
    pthread_mutex_t* mutex = st.st_size >= OS_SEMA2_SHM_SIZE ? map_object(fd) : nullptr;
    // Picked up before close for the same reason. EINVAL stands for an object that is too short,
    // where mmap was not called and errno would say nothing about it.
    int e = mutex == nullptr ? (st.st_size >= OS_SEMA2_SHM_SIZE ? errno : EINVAL) : 0;
    close(fd);
    if (mutex == nullptr) {
        *err = e;
        elog_report_ex(ELOG_INFO, "mmap failed, errno:%d", e);
        return 0;
    }
    sema->shm_mutex = mutex;
    elog_report_ex(ELOG_INFO, "os_sema2_id_get_ex shm_open:%s success!", name);
    return 1;
}

// Expects shm_mutex to be null or mapped by one of the two functions above. Unlinking removes the
// name only: processes that have the object mapped keep their memory, while a new creation under
// the name gets a separate object.
int32_t os_sema2_free_ex(os_sema2* sema)
{
    if (sema->shm_mutex != nullptr) {
        ziz_sys.pthread_mutex_destroy(sema->shm_mutex);
        munmap(sema->shm_mutex, OS_SEMA2_SHM_SIZE);
        sema->shm_mutex = nullptr;
    }
    aq_shm_unlink(sema->shm_name);
    elog_report_ex(ELOG_INFO, "os_sema2_free_ex %s success!", sema->shm_name);
    return 1;
}

int aq_shm_open(const char* name, int flags, mode_t mode)
{
    return shm_open(name, flags, mode);
}

int aq_shm_unlink(const char* name)
{
    return shm_unlink(name);
}
