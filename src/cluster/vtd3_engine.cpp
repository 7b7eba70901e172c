/* The parallel I/O engine of the ZCRV copies. Submitters prepare one task
   per usable copy, queue each on the thread of its copy index and wait in
   10 ms slices per pending task, so that the first copies to answer decide;
   a submitter that stops waiting drops its reference and the thread's drop
   recycles the task later. No submitter waits past the time-out, nor for a
   copy that has left the OK state meanwhile: what the copies that answered
   allow is the answer. A write goes to one copy at a time until one holds
   it whole (the idlest copies first, each given a bounded wait), and only
   then to the others together, so that a torn or failed write never leaves
   every copy damaged. A copy hung for the time-out takes no new task, so
   it holds no more memory while it hangs; a close that has waited the
   time-out for a thread inside a hung I/O leaves that thread the task and
   the handle to release when it comes back, and a removal leaves the
   engine the handles of a copy whose I/O has not come back. */
#include "cluster/vtd3_engine.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/event_log.h"
#include "base/event_log_files.h"
#include "base/halt.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "os/os_memory.h"
#include "os/thread.h"

vtd3_sys g_vtd_sys = {};

namespace vtd {
/* As vtd3_pll_io_prepare, for the copies whose bit (1 << index) is set in
   mask only. */
void io_prepare_masked(uint8_t type, uint32_t length, uint32_t mask, uint16_t* count, vtd3_io_tsk* tasks[5]);
}  // namespace vtd

namespace {

constexpr uint32_t kAllCopies = 0x1F;

constexpr uint32_t kWaitSliceMs = 10;
constexpr uint32_t kReadGraceMs = 499;
constexpr uint32_t kSlowMs = 5000;
/* The longest a write waits for the one copy it tries alone: a copy slower
   than this is taken for sick and the next one is tried beside it. */
constexpr uint32_t kFirstCopyMs = 1000;

uint32_t load32(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void store32(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

uint32_t elapsed(uint32_t start) { return zq_get_tick_count_interval(start, zq_get_tick_count()); }

void list_append(vtd3_tsk_list& list, vtd3_io_tsk* task)
{
    task->next = nullptr;
    task->prev = list.last;
    if (list.last != nullptr)
        list.last->next = task;
    else
        list.first = task;
    list.last = task;
    ++list.count;
}

vtd3_io_tsk* list_pop(vtd3_tsk_list& list)
{
    vtd3_io_tsk* task = list.first;
    if (task == nullptr)
        return nullptr;
    list.first = task->next;
    if (list.first != nullptr)
        list.first->prev = nullptr;
    else
        list.last = nullptr;
    --list.count;
    task->next = task->prev = nullptr;
    return task;
}

void task_destroy(vtd3_io_tsk* task)
{
    os_event2_free(&task->done);
    os_free(task);
}

/* What one I/O thread shares with the close: the I/O it is inside. A
   close that stops waiting for it moves the state from IN_IO to LEFT; the
   thread that comes back and finds LEFT touches nothing of the engine any
   more and releases that I/O's task and handle itself (once the close,
   in LEAVING for a moment, has read the handle). */
enum : uint32_t { kLaneIdle = 0, kLaneInIo = 1, kLaneLeaving = 2, kLaneLeft = 3 };
struct Lane {
    uint32_t state;
    os_file_handle handle;
};
Lane* g_lanes[5];
int32_t g_left = 0;

/* The handles of removed copies whose I/O is still pending; under the sys
   mutex. */
struct Retired {
    os_file_handle handle;
    os_file_handle spare;
    uint32_t pending;
    Retired* next;
};
Retired* g_retired = nullptr;

void close_if_open(os_file_handle* h)
{
    if (*h != OS_FILE_HANDLE_INVALID)
        os_file_close(*h);
    *h = OS_FILE_HANDLE_INVALID;
}

/* Books the end of one task: on the removed copy whose handle it used, or
   on the slot of its copy index. */
void finish_task(uint16_t idx, os_file_handle handle, int32_t success)
{
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    for (Retired** at = &g_retired; *at != nullptr; at = &(*at)->next) {
        Retired* r = *at;
        if (handle == OS_FILE_HANDLE_INVALID || r->handle != handle)
            continue;
        if (--r->pending == 0) {
            close_if_open(&r->handle);
            close_if_open(&r->spare);
            *at = r->next;
            os_free(r);
            os_event2_set(&g_vtd_sys.drained);
        }
        os_mutex2_exit(&g_vtd_sys.sys_mutex);
        return;
    }
    for (int k = 0; k < 5; ++k) {
        vtd3_io_obj& obj = g_vtd_sys.objs[k];
        if (obj.idx != idx || obj.state == VTD3_ZCRV_UNUSED)
            continue;
        if (obj.pending > 0)
            --obj.pending;
        if (success == 0 && obj.state == VTD3_ZCRV_OK) {
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_finish set zcrv[%d]'s state to error, disk path: %s",
                           (int)idx, obj.path);
            obj.state = VTD3_ZCRV_FAILED;
        }
        if (obj.pending == 0) {
            if (obj.state == VTD3_ZCRV_FAILED && obj.handle != OS_FILE_HANDLE_INVALID) {
                os_file_close(obj.handle);
                obj.handle = OS_FILE_HANDLE_INVALID;
            }
            if (obj.state == VTD3_ZCRV_FAILED && obj.spare != OS_FILE_HANDLE_INVALID) {
                obj.handle = obj.spare;
                obj.spare = OS_FILE_HANDLE_INVALID;
                obj.state = VTD3_ZCRV_OK;
            }
            if (k >= g_vtd_sys.n_copy)
                os_event2_set(&g_vtd_sys.drained);
        }
        break;
    }
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
}

/* The thread was left behind by a close: the task it held and the handle
   of its I/O are its own to release now; the engine may be gone or open
   again with other threads. */
void come_back(Lane* lane, vtd3_io_tsk* task)
{
    while (__atomic_load_n(&lane->state, __ATOMIC_ACQUIRE) != kLaneLeft)
        os_thread_sleep(1);
    if (__atomic_sub_fetch(&task->refs, 1, __ATOMIC_ACQ_REL) == 0) {
        if (task->ext != nullptr)
            os_free(task->ext);
        task_destroy(task);
    }
    close_if_open(&lane->handle);
    os_free(lane);
    __atomic_sub_fetch(&g_left, 1, __ATOMIC_ACQ_REL);
}

/* Stops waiting for thread k when it is inside an I/O: its queued tasks,
   the exit task among them, are dropped for it, and the handle of its I/O
   leaves the copy table for it to close. False when it is not inside one. */
bool leave_behind(uint16_t k)
{
    Lane* lane = g_lanes[k];
    uint32_t expect = kLaneInIo;
    if (!__atomic_compare_exchange_n(&lane->state, &expect, kLaneLeaving, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return false;
    const os_file_handle h = lane->handle;
    g_lanes[k] = nullptr;
    __atomic_add_fetch(&g_left, 1, __ATOMIC_ACQ_REL);
    __atomic_sub_fetch(&g_vtd_sys.live_threads, 1, __ATOMIC_ACQ_REL);
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    for (auto& obj : g_vtd_sys.objs)
        if (obj.handle == h)
            obj.handle = OS_FILE_HANDLE_INVALID;
    for (Retired* r = g_retired; r != nullptr; r = r->next)
        if (r->handle == h)
            r->handle = OS_FILE_HANDLE_INVALID;
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    // From here on the lane and the handle are the thread's.
    __atomic_store_n(&lane->state, kLaneLeft, __ATOMIC_RELEASE);
    elog_report_ex(ELOG_WARNING, "vtd3_pll_io_exit thr_no:%d left in IO, disk handle:%u.", (int)k, (unsigned)h);
    vtd3_tsk_list queued{};
    os_mutex2_enter(&g_vtd_sys.queue_mutex[k]);
    queued = g_vtd_sys.queues[k];
    g_vtd_sys.queues[k] = {};
    os_mutex2_exit(&g_vtd_sys.queue_mutex[k]);
    while (vtd3_io_tsk* t = list_pop(queued))
        vtd3_io_tsk_free(t);
    return true;
}

/* True when the copy of that index is no longer an OK member of the set:
   declared FAILED (by a failed I/O, the host or the registry's reopening)
   or removed. Its pending task will not be waited for. */
bool copy_gone(uint16_t idx)
{
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    bool ok = false;
    for (int k = 0; k < g_vtd_sys.n_copy && k < 5; ++k)
        if (g_vtd_sys.objs[k].idx == idx) {
            ok = g_vtd_sys.objs[k].state == VTD3_ZCRV_OK;
            break;
        }
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    return !ok;
}

/* The tasks of one request, pending or finished, for the wait loops, and
   the time the request may take from its start. */
struct Round {
    vtd3_io_tsk* tasks[5] = {};
    bool finished[5] = {true, true, true, true, true};
    uint16_t count = 0;
    uint32_t start = zq_get_tick_count();
    uint32_t budget;

    explicit Round(uint32_t budget_ms) : budget(budget_ms) {}
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;
    ~Round() { release(); }

    bool expired() const { return elapsed(start) >= budget; }
    bool all_finished() const
    {
        for (int k = 0; k < 5; ++k)
            if (!finished[k])
                return false;
        return true;
    }
    uint16_t unfinished() const
    {
        uint16_t n = 0;
        for (int k = 0; k < 5; ++k)
            n += finished[k] ? 0 : 1;
        return n;
    }
    /* Waits up to a slice on slot k; true when it finished now: answered,
       or given up because its copy left the set. */
    bool poll(int k)
    {
        if (finished[k])
            return false;
        if (load32(&tasks[k]->result) == 2)
            os_event2_wait_timeout(&tasks[k]->done, kWaitSliceMs);
        if (load32(&tasks[k]->result) == 2 && !copy_gone(tasks[k]->idx))
            return false;
        finished[k] = true;
        return true;
    }
    /* Slot k finished now with the I/O done. */
    bool succeeded(int k) { return poll(k) && load32(&tasks[k]->result) == 1; }
    void release()
    {
        for (auto*& t : tasks) {
            vtd3_io_tsk_free(t);
            t = nullptr;
        }
    }
};

/* Prepares, offsets and queues tasks for the copies of the mask that have
   none in the round yet. */
void submit(Round& round, uint8_t type, uint64_t offset, uint32_t length, const void* source,
            uint32_t mask = kAllCopies)
{
    for (int k = 0; k < 5; ++k)
        if (round.tasks[k] != nullptr)
            mask &= ~(1u << k);
    vtd3_io_tsk* fresh[5];
    vtd::io_prepare_masked(type, length, mask, &round.count, fresh);
    for (int k = 0; k < 5; ++k) {
        vtd3_io_tsk* t = fresh[k];
        if (t == nullptr)
            continue;
        if (source != nullptr)
            memcpy(t->data, source, length);
        const bool absolute = type == VTD3_IO_WRITE_LOW || type == VTD3_IO_READ_LOW;
        t->offset = absolute ? offset : t->offset + offset;
        store32(&t->result, 2);
        round.tasks[k] = t;
        round.finished[k] = false;
        vtd3_sys_io_tsk_enqueue(t);
    }
}

const uint8_t* sector_of(vtd3_io_tsk* task, uint32_t sector) { return task->data + sector; }

void dump_copy(vtd3_io_tsk* task)
{
    char path[1024];
    elog_report_binary(task->data, task->length, path);
}

}  // namespace

namespace vtd {

uint16_t max_ver(const uint8_t* const sectors[5])
{
    uint16_t best = VTD3_NO_SLOT;
    uint64_t best_ver = 0;
    for (uint16_t k = 0; k < 5; ++k) {
        if (sectors[k] == nullptr)
            continue;
        const uint64_t v = get64(sectors[k], 0);
        if (best == VTD3_NO_SLOT || v > best_ver) {
            best = k;
            best_ver = v;
        }
    }
    if (best != VTD3_NO_SLOT && best_ver == UINT64_MAX)
        return VTD3_NO_SLOT;
    return best;
}

uint16_t first_good(const uint8_t* const sectors[5])
{
    for (uint16_t k = 0; k < 5; ++k)
        if (sectors[k] != nullptr)
            return k;
    return VTD3_NO_SLOT;
}

uint16_t most_ver(uint16_t count, const uint8_t* const sectors[5])
{
    int32_t kind = 0;
    bool mod_zcrv = false;
    uint16_t newest = VTD3_NO_SLOT;
    uint64_t newest_ver = 0;
    for (uint16_t k = 0; k < 5; ++k) {
        const uint8_t* s = sectors[k];
        if (s == nullptr)
            continue;
        const auto v = get64(s, 0);
        if (newest == VTD3_NO_SLOT || v > newest_ver) {
            newest = k;
            newest_ver = v;
        }
        if (kind == 0)
            kind = (int32_t)get32(s, VTD3_KIND_AT);
        if ((int16_t)get16(s, 16) == VTD_CMD_MOD_ZCRV)
            mod_zcrv = true;
    }
    if (newest == VTD3_NO_SLOT)
        return VTD3_NO_SLOT;
    if (newest_ver != 0 && (kind == VTD3_KIND_HEARTBEAT || (kind == VTD3_KIND_REQUEST && mod_zcrv)))
        return newest;
    const uint16_t need = count / 2 + 1;
    for (uint16_t k = 0; k < 5; ++k) {
        if (sectors[k] == nullptr)
            continue;
        const uint64_t v = get64(sectors[k], 0);
        bool counted = false;
        for (uint16_t j = 0; j < k && !counted; ++j)
            counted = sectors[j] != nullptr && get64(sectors[j], 0) == v;
        if (counted)
            continue;
        uint16_t n = 0;
        for (uint16_t j = k; j < 5; ++j)
            if (sectors[j] != nullptr && get64(sectors[j], 0) == v)
                ++n;
        if (n >= need)
            return k;
    }
    return VTD3_NO_SLOT;
}

void pool_fill(void)
{
    for (uint32_t i = 0; i < VTD3_POOL_TASKS; ++i)
        list_append(g_vtd_sys.pool, vtd3_io_tsk_create());
}

void pool_destroy(void)
{
    while (vtd3_io_tsk* t = list_pop(g_vtd_sys.pool))
        task_destroy(t);
}

bool busy_past(uint16_t k, uint32_t now, uint32_t limit, uint32_t* since)
{
    const uint32_t busy = load32(&g_vtd_sys.busy[k]);
    if (busy == 0)
        return false;
    const uint32_t age = now - busy;
    if (age > 0x7FFFFFFEu || age < limit)
        return false;
    if (since != nullptr)
        *since = busy;
    return true;
}

void lanes_open(void)
{
    for (auto& lane : g_lanes) {
        lane = static_cast<Lane*>(os_malloc(sizeof(Lane)));
        if (lane == nullptr)
            zq_sys_halt("vtd create io tsk out of memory.", -1);
        *lane = Lane{kLaneIdle, OS_FILE_HANDLE_INVALID};
    }
}

bool retire(vtd3_io_obj* obj)
{
    auto* r = static_cast<Retired*>(os_malloc(sizeof(Retired)));
    if (r == nullptr)
        return false;
    *r = Retired{obj->handle, obj->spare, obj->pending, g_retired};
    g_retired = r;
    obj->handle = obj->spare = OS_FILE_HANDLE_INVALID;
    obj->pending = 0;
    return true;
}

void retired_close(void)
{
    while (Retired* r = g_retired) {
        g_retired = r->next;
        close_if_open(&r->handle);
        close_if_open(&r->spare);
        os_free(r);
    }
}

int32_t threads_left(void) { return __atomic_load_n(&g_left, __ATOMIC_ACQUIRE); }

}  // namespace vtd

namespace {

/* The sectors of the good slots at one offset of the buffers. */
void gather(vtd3_io_tsk* tasks[], const uint8_t status[], uint32_t sector,
            const uint8_t* sectors[5])
{
    for (int k = 0; k < 5; ++k)
        sectors[k] = status[k] == 1 && tasks[k] != nullptr ? sector_of(tasks[k], sector) : nullptr;
}

bool every_sector_has_majority(uint16_t count, vtd3_io_tsk* tasks[], const uint8_t status[],
                               uint32_t length)
{
    for (uint32_t at = 0; at + VTD_SECTOR <= length; at += VTD_SECTOR)
        if (vtd3_pll_read_get_most_ver_idx(count, tasks, at, status) == VTD3_NO_SLOT)
            return false;
    return true;
}

}  // namespace

extern "C" {

const char* vtd3_zcrv_status_to_str(uint8_t state)
{
    switch (state) {
    case VTD3_ZCRV_OK: return "OK";
    case VTD3_ZCRV_UNUSED: return "UNUSED";
    case VTD3_ZCRV_FAILED: return "FAILED";
    default: return "UNKNOWN";
    }
}

const char* vtd3_io_type_str_get(uint8_t type)
{
    static constexpr const char* kNames[] = {"NONE", "EXIT",     "WRITE", "READ",
                                             "WRITE_LOW", "READ_LOW", "INIT",  "READ_NO_CHECK"};
    return type < 8 ? kNames[type] : "UNKNOWN";
}

void vtd3_io_obj_init(vtd3_io_obj* obj)
{
    vtd3_io_obj_info_set(obj, 0, 0xFFFF, OS_FILE_HANDLE_INVALID, OS_FILE_HANDLE_INVALID,
                         VTD3_ZCRV_UNUSED, "", UINT64_MAX);
}

void vtd3_io_obj_deinit(vtd3_io_obj* obj)
{
    if (obj->handle != OS_FILE_HANDLE_INVALID)
        os_file_close(obj->handle);
    if (obj->spare != OS_FILE_HANDLE_INVALID)
        os_file_close(obj->spare);
    vtd3_io_obj_init(obj);
}

void vtd3_io_obj_info_set(vtd3_io_obj* obj, uint16_t pending, uint16_t idx, os_file_handle handle,
                          os_file_handle spare, uint8_t state, const char* path, uint64_t offset)
{
    obj->pending = pending;
    obj->idx = idx;
    obj->handle = handle;
    obj->spare = spare;
    obj->state = state;
    snprintf(obj->path, sizeof obj->path, "%s", path != nullptr ? path : "");
    obj->offset = offset;
}

void vtd3_io_obj_copy(const vtd3_io_obj* from, vtd3_io_obj* to) { *to = *from; }

vtd3_io_tsk* vtd3_io_tsk_create(void)
{
    auto* task = static_cast<vtd3_io_tsk*>(os_malloc(sizeof(vtd3_io_tsk)));
    if (task == nullptr)
        zq_sys_halt("vtd create io tsk out of memory.", -1);
    memset(task, 0, sizeof *task);
    const auto a = (reinterpret_cast<uintptr_t>(task->inline_buf) + 511) & ~(uintptr_t)511;
    task->data = reinterpret_cast<uint8_t*>(a);
    os_event2_create(&task->done);
    return task;
}

void vtd3_io_tsk_free(vtd3_io_tsk* task)
{
    if (task == nullptr)
        return;
    if (__atomic_sub_fetch(&task->refs, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    if (task->ext != nullptr) {
        os_free(task->ext);
        task->ext = nullptr;
    }
    const auto a = (reinterpret_cast<uintptr_t>(task->inline_buf) + 511) & ~(uintptr_t)511;
    task->data = reinterpret_cast<uint8_t*>(a);
    os_mutex2_enter(&g_vtd_sys.pool_mutex);
    if (g_vtd_sys.pool.count < VTD3_POOL_TASKS) {
        list_append(g_vtd_sys.pool, task);
        task = nullptr;
    }
    os_mutex2_exit(&g_vtd_sys.pool_mutex);
    if (task != nullptr)
        task_destroy(task);
}

void vtd3_pll_io_prepare(uint8_t type, uint32_t length, uint16_t* count, vtd3_io_tsk* tasks[5])
{
    vtd::io_prepare_masked(type, length, kAllCopies, count, tasks);
}

}  // extern "C"

void vtd::io_prepare_masked(uint8_t type, uint32_t length, uint32_t mask, uint16_t* count, vtd3_io_tsk* tasks[5])
{
    vtd3_io_tsk* taken[5] = {};
    os_mutex2_enter(&g_vtd_sys.pool_mutex);
    for (auto& t : taken)
        t = list_pop(g_vtd_sys.pool);
    os_mutex2_exit(&g_vtd_sys.pool_mutex);
    for (auto& t : taken)
        if (t == nullptr)
            t = vtd3_io_tsk_create();

    auto arm = [&](int k, vtd3_io_tsk* t) {
        t->type = type;
        t->length = length;
        store32(&t->result, 2);
        t->refs = 2;
        os_event2_reset(&t->done);
        tasks[k] = t;
        taken[k] = nullptr;
    };
    for (int k = 0; k < 5; ++k)
        tasks[k] = nullptr;
    if (type == VTD3_IO_EXIT) {
        for (int k = 0; k < 5; ++k) {
            taken[k]->idx = (uint16_t)k;
            arm(k, taken[k]);
        }
        *count = 5;
        return;
    }
    const uint32_t now = zq_get_tick_count();
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    for (int k = 0; k < g_vtd_sys.n_copy && k < 5; ++k) {
        vtd3_io_obj& obj = g_vtd_sys.objs[k];
        if ((mask & (1u << k)) == 0)
            continue;
        if (obj.pending > 0xFFFD) {
            obj.state = VTD3_ZCRV_FAILED;
            continue;
        }
        if (obj.state != VTD3_ZCRV_OK)
            continue;
        // A copy that has not answered within the time-out is left out
        // until it does: a task queued behind its hung I/O would only
        // hold memory.
        if (obj.pending > 0 && obj.idx < 5 && vtd::busy_past(obj.idx, now, g_vtd_sys.timeout, nullptr))
            continue;
        ++obj.pending;
        taken[k]->idx = obj.idx;
        taken[k]->handle = obj.handle;
        taken[k]->offset = obj.offset;
        arm(k, taken[k]);
    }
    *count = g_vtd_sys.n_copy;
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    if (length > VTD3_TSK_INLINE) {
        for (int k = 0; k < 5; ++k) {
            if (tasks[k] == nullptr)
                continue;
            void* ext = os_malloc((uint64_t)length + 512);
            if (ext == nullptr)
                zq_sys_halt("vtd3 IO alloc buf out of memory.", -1);
            tasks[k]->ext = ext;
            tasks[k]->data = reinterpret_cast<uint8_t*>(
                (reinterpret_cast<uintptr_t>(ext) + 511) & ~(uintptr_t)511);
        }
    }
    for (auto* t : taken) {
        if (t != nullptr) {
            t->refs = 1;
            vtd3_io_tsk_free(t);
        }
    }
}

extern "C" {

void vtd3_sys_io_tsk_enqueue(vtd3_io_tsk* task)
{
    const uint16_t q = task->idx;
    os_mutex2_enter(&g_vtd_sys.queue_mutex[q]);
    list_append(g_vtd_sys.queues[q], task);
    os_mutex2_exit(&g_vtd_sys.queue_mutex[q]);
    os_semaphore_v(&g_vtd_sys.sema[q]);
}

vtd3_io_tsk* vtd3_sys_io_tsk_check(uint16_t thread)
{
    os_semaphore_p(&g_vtd_sys.sema[thread]);
    os_mutex2_enter(&g_vtd_sys.queue_mutex[thread]);
    vtd3_io_tsk* task = list_pop(g_vtd_sys.queues[thread]);
    os_mutex2_exit(&g_vtd_sys.queue_mutex[thread]);
    return task;
}

void vtd3_pll_io_finish(uint16_t idx, int32_t success) { finish_task(idx, OS_FILE_HANDLE_INVALID, success); }

int32_t vtd3_file_write_by_offset(os_file_handle handle, uint64_t offset, const void* buffer,
                                  uint32_t length)
{
    if (length == 0)
        return 1;
    if (os_handle_is_local(handle))
        return os_file_write_by_offset(handle, offset, buffer, length) != 0 ? 1 : 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t at = 0; at < length; at += VTD_SECTOR)
        if (os_file_write_by_offset(handle, offset + at, bytes + at, VTD_SECTOR) == 0)
            return 0;
    return 1;
}

void* vtd3_pll_io_thread(void* thread)
{
    const auto k = (uint16_t)reinterpret_cast<uintptr_t>(thread);
    Lane* const lane = g_lanes[k];
    os_thread_vtab_reg_ex(nullptr, nullptr, 0, "vtd_pll_io_thread", "Thread for vtd pll io",
                          THRD_NO_SESSION, __FILE__, __LINE__);
    for (;;) {
        vtd3_io_tsk* task = vtd3_sys_io_tsk_check(k);
        if (task == nullptr)
            continue;
        if (task->type == VTD3_IO_EXIT) {
            store32(&task->result, 1);
            os_event2_set(&task->done);
            vtd3_io_tsk_free(task);
            __atomic_sub_fetch(&g_vtd_sys.live_threads, 1, __ATOMIC_ACQ_REL);
            return nullptr;
        }
        const uint32_t start = zq_get_tick_count();
        store32(&g_vtd_sys.busy[k], start == 0 ? 1 : start);
        lane->handle = task->handle;
        store32(&lane->state, kLaneInIo);
        int32_t ok;
        const uint8_t type = task->type;
        if (type == VTD3_IO_READ || type == VTD3_IO_READ_LOW || type == VTD3_IO_READ_NO_CHECK) {
            ok = os_file_read_by_offset(task->handle, task->offset, task->data, task->length);
        } else {
            ok = vtd3_file_write_by_offset(task->handle, task->offset, task->data, task->length);
            if (ok != 0)
                ok = os_file_flush(task->handle);
        }
        uint32_t in_io = kLaneInIo;
        if (!__atomic_compare_exchange_n(&lane->state, &in_io, kLaneIdle, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_ACQUIRE)) {
            come_back(lane, task);
            return nullptr;
        }
        const uint32_t end = zq_get_tick_count();
        store32(&g_vtd_sys.busy[k], 0);
        if (ok == 0)
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_thread[thr_no:%d] IO %s failed, disk handle:%u, "
                           "offset:%llu, len:%u.",
                           (int)k, vtd3_io_type_str_get(type), (unsigned)task->handle,
                           (unsigned long long)task->offset, task->length);
        if (zq_get_tick_count_interval(start, end) > 1000)
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_io_thread[thr_no:%d] IO %s time > 1s, (%u-%u)ms, disk "
                           "handle:%u, offset:%llu, len:%u.",
                           (int)k, vtd3_io_type_str_get(type), end, start,
                           (unsigned)task->handle, (unsigned long long)task->offset,
                           task->length);
        store32(&task->result, ok != 0 ? 1 : 0);
        os_event2_set(&task->done);
        const uint16_t idx = task->idx;
        const os_file_handle handle = task->handle;
        vtd3_io_tsk_free(task);
        finish_task(idx, handle, ok != 0 ? 1 : 0);
    }
}

void vtd3_pll_io_exit(void)
{
    vtd3_io_tsk* tasks[5] = {};
    uint16_t count = 0;
    vtd3_pll_io_prepare(VTD3_IO_EXIT, 0, &count, tasks);
    for (auto* t : tasks)
        vtd3_sys_io_tsk_enqueue(t);
    // Each thread is given until the time-out; one still inside an I/O
    // then is left to come back on its own.
    const uint32_t start = zq_get_tick_count();
    for (uint16_t k = 0; k < 5; ++k) {
        vtd3_io_tsk* t = tasks[k];
        while (load32(&t->result) == 2) {
            if (elapsed(start) >= g_vtd_sys.timeout && leave_behind(k))
                break;
            os_event2_wait_timeout(&t->done, kWaitSliceMs);
        }
        vtd3_io_tsk_free(t);
    }
    for (auto*& lane : g_lanes) {
        if (lane != nullptr)
            os_free(lane);
        lane = nullptr;
    }
}

namespace {

/* The usable copies' slots, the idlest first: a copy with I/O still
   pending (a hung one) is the last to be tried alone. */
int order_of_copies(int order[5])
{
    int n = 0;
    uint16_t pending[5] = {};
    os_mutex2_enter(&g_vtd_sys.sys_mutex);
    for (int k = 0; k < g_vtd_sys.n_copy && k < 5; ++k)
        if (g_vtd_sys.objs[k].state == VTD3_ZCRV_OK) {
            pending[k] = g_vtd_sys.objs[k].pending;
            order[n++] = k;
        }
    os_mutex2_exit(&g_vtd_sys.sys_mutex);
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && pending[order[j]] < pending[order[j - 1]]; --j) {
            const int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    return n;
}

/* Counts the successes among the round's pending slots, one slice each. */
void poll_all(Round& round, uint16_t* succ)
{
    for (int k = 0; k < 5; ++k)
        if (round.succeeded(k))
            ++*succ;
}

int32_t write_exec(uint8_t type, uint64_t offset, const void* source, uint32_t length, uint32_t budget)
{
    Round round(budget);
    uint16_t succ = 0;
    uint32_t tried = 0;
    int order[5];
    const int n = order_of_copies(order);
    uint32_t usable = 0;
    for (int i = 0; i < n; ++i)
        usable |= 1u << order[i];
    const uint32_t first_wait = budget / 4 < kFirstCopyMs ? budget / 4 : kFirstCopyMs;
    for (int i = 0; i < n && succ == 0 && !round.expired(); ++i) {
        const int k = order[i];
        submit(round, type, offset, length, source, 1u << k);
        if (round.tasks[k] == nullptr)
            continue;
        tried |= 1u << k;
        const uint32_t alone = zq_get_tick_count();
        while (succ == 0 && !round.finished[k] && !round.expired() && elapsed(alone) < first_wait)
            poll_all(round, &succ);
    }
    while (succ == 0 && round.unfinished() > 0 && !round.expired())
        poll_all(round, &succ);
    const uint16_t need = type == VTD3_IO_INIT ? round.count : (uint16_t)(round.count / 2 + 1);
    const uint32_t untried = usable & ~tried;
    if (succ > 0 && succ < need && succ + round.unfinished() + __builtin_popcount(untried) >= need &&
        !round.expired()) {
        submit(round, type, offset, length, source, untried);
        // Until the need is met, cannot be met any more, or the time is up.
        while (succ < need && succ + round.unfinished() >= need && !round.expired())
            poll_all(round, &succ);
    }
    return succ > 0 && succ >= need ? 1 : 0;
}

}  // namespace

int32_t vtd3_pll_write_exec(uint8_t type, uint64_t offset, const void* source, uint32_t length)
{
    const uint32_t start = zq_get_tick_count();
    const int32_t r = write_exec(type, offset, source, length, g_vtd_sys.timeout);
    const uint32_t used = elapsed(start);
    if (used > kSlowMs)
        elog_report_ex(ELOG_WARNING, "vtd3_pll_write_exec %s(> 5s) offset: %llu, len:%u, used time: %u",
                       vtd3_io_type_str_get(type), (unsigned long long)offset, length, used);
    return r;
}

int32_t vtd3_pll_read_exec_ex(uint64_t offset, void* buffers[], uint32_t length, int32_t ok[],
                              uint16_t* count)
{
    Round round(g_vtd_sys.timeout);
    submit(round, VTD3_IO_READ_LOW, offset, length, nullptr);
    for (int k = 0; k < 5; ++k)
        ok[k] = 0;
    int32_t succ = 0;
    while (!round.all_finished() && !round.expired()) {
        if (succ > round.count / 2 && elapsed(round.start) > kReadGraceMs)
            break;
        for (int k = 0; k < 5; ++k) {
            if (round.succeeded(k)) {
                memcpy(buffers[k], round.tasks[k]->data, length);
                ok[k] = 1;
                ++succ;
            }
        }
    }
    *count = round.count;
    return succ;
}

}  // extern "C"

namespace {

int32_t read_exec(uint8_t type, uint64_t offset, void* destination, uint32_t length, int32_t dump,
                  uint64_t versions[5], uint32_t budget)
{
    Round round(budget);
    submit(round, type, offset, length, nullptr);
    const uint32_t start = round.start;
    uint8_t status[5] = {};
    int32_t succ = 0;
    bool consistent = false;
    while (!round.all_finished() && !consistent && !round.expired()) {
        if (succ > round.count / 2 && elapsed(start) > kReadGraceMs)
            break;
        for (int k = 0; k < 5 && !consistent; ++k) {
            if (!round.poll(k) || load32(&round.tasks[k]->result) != 1)
                continue;
            vtd3_io_tsk* t = round.tasks[k];
            if (type == VTD3_IO_READ) {
                bool good = true;
                for (uint32_t at = 0; at + VTD_SECTOR <= length && good; at += VTD_SECTOR) {
                    if (!vtd::sector_good(t->data + at)) {
                        elog_report_ex(ELOG_WARNING,
                                       "vtd3 read offset:%llu disk:%d off_in_blk:%d checksum failed.",
                                       (unsigned long long)offset, (int)t->idx, (int)at);
                        dump_copy(t);
                        good = false;
                    }
                }
                if (!good)
                    continue;
                status[k] = 1;
                ++succ;
                if (succ > round.count / 2 &&
                    every_sector_has_majority(round.count, round.tasks, status, length))
                    consistent = true;
            } else {
                status[k] = 1;
                ++succ;
            }
        }
    }
    const uint32_t used = elapsed(start);
    if (used > kSlowMs)
        elog_report_ex(ELOG_WARNING, "vtd3_pll_read_exec %s offset: %llu, len: %u, used time: %u",
                       vtd3_io_type_str_get(type), (unsigned long long)offset, length, used);
    if (succ <= round.count / 2 && !(g_vtd_sys.minority != 0 && succ >= 1)) {
        elog_report_ex(ELOG_WARNING,
                       "vtd3_pll_read_exec %s fail offset: %llu, len: %u, n_succ: %d, n_copy: %d, "
                       "used time: %u",
                       vtd3_io_type_str_get(type), (unsigned long long)offset, length, succ,
                       (int)round.count, used);
        for (int k = 0; k < 5; ++k) {
            vtd3_io_tsk* t = round.tasks[k];
            if (t == nullptr)
                elog_report_ex(ELOG_WARNING, "vtd3_pll_read_exec->vtd3_io_tsk_free[%d], io_tsk is NULL", k);
            else
                elog_report_ex(ELOG_WARNING,
                               "vtd3_pll_read_exec->vtd3_io_tsk_free[%d], type: %d, result: %d", k,
                               (int)t->type, (int)load32(&t->result));
        }
        round.release();
        return 0;
    }
    auto* dst = static_cast<uint8_t*>(destination);
    for (uint32_t at = 0; at < length; at += VTD_SECTOR) {
        const uint32_t n = length - at < VTD_SECTOR ? length - at : VTD_SECTOR;
        // A tail shorter than a sector carries no version: the first good
        // copy gives it.
        uint16_t slot = VTD3_NO_SLOT;
        if (n == VTD_SECTOR)
            slot = consistent ? vtd3_pll_read_get_most_ver_idx(round.count, round.tasks, at, status)
                              : vtd3_pll_read_get_max_ver_idx(round.count, round.tasks, at, status);
        if (slot == VTD3_NO_SLOT) {
            const uint8_t* sectors[5];
            gather(round.tasks, status, at, sectors);
            slot = vtd::first_good(sectors);
            if (n == VTD_SECTOR)
                consistent = false;
        }
        memcpy(dst + at, sector_of(round.tasks[slot], at), n);
    }
    if (versions != nullptr)
        for (int k = 0; k < 5 && k < round.count; ++k)
            versions[k] = status[k] == 1 && length >= 8 ? vtd::get64(round.tasks[k]->data, 0) : 0;
    if (dump != 0 && type == VTD3_IO_READ && !consistent) {
        for (int k = 0; k < 5; ++k) {
            if (status[k] != 1)
                continue;
            elog_report_ex(ELOG_WARNING,
                           "vtd3_pll_read_exec can't read most consistent copies n_copy:%d dump "
                           "disk %d handle %u.",
                           (int)round.count, (int)round.tasks[k]->idx,
                           (unsigned)round.tasks[k]->handle);
            os_thread_sleep(100);
            dump_copy(round.tasks[k]);
        }
    }
    round.release();
    return type == VTD3_IO_READ && !consistent ? 2 : 1;
}

/* The read at the sector level with the time it may take. */
int32_t read_buf_low(uint64_t offset, void* destination, uint32_t length, int32_t no_check, int32_t dump,
                     uint64_t versions[5], uint32_t budget)
{
    if (g_vtd_sys.opened == 0)
        return VTD_E_NOT_OPEN;
    uint64_t local[5] = {};
    const int32_t r = read_exec(no_check != 0 ? VTD3_IO_READ_NO_CHECK : VTD3_IO_READ, offset, destination, length,
                                dump, versions != nullptr ? versions : local, budget);
    if (r == 0) {
        elog_report_ex(ELOG_ERROR, "vtd3_read_buf_low can't read most zcrv disk!");
        if (g_vtd_sys.minority == 0)
            zq_sys_halt("vtd3 read buf low fail.", -1);
        return -14000;
    }
    if (r == 2) {
        elog_report_ex(ELOG_ERROR, "vtd3_read_buf_low can't read most consistent copies!");
        return 100;
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t vtd3_pll_read_exec(uint8_t type, uint64_t offset, void* destination, uint32_t length,
                           int32_t dump, uint64_t versions[5])
{
    return read_exec(type, offset, destination, length, dump, versions, g_vtd_sys.timeout);
}

uint16_t vtd3_pll_read_get_most_ver_idx(uint16_t count, vtd3_io_tsk* tasks[], uint32_t sector,
                                        const uint8_t status[])
{
    const uint8_t* sectors[5];
    gather(tasks, status, sector, sectors);
    return vtd::most_ver(count, sectors);
}

uint16_t vtd3_pll_read_get_max_ver_idx(uint16_t, vtd3_io_tsk* tasks[], uint32_t sector,
                                       const uint8_t status[])
{
    const uint8_t* sectors[5];
    gather(tasks, status, sector, sectors);
    return vtd::max_ver(sectors);
}

int32_t vtd3_pll_recover_exec(uint64_t offset, uint32_t length, void* buffer)
{
    // Both phases together take no longer than the time-out.
    Round round(g_vtd_sys.timeout);
    submit(round, VTD3_IO_READ, offset, length, nullptr);
    uint8_t status[5] = {};
    int good = 0;
    int bad = 0;
    while (!round.all_finished() && !round.expired() && good <= round.count / 2) {
        for (int k = 0; k < 5; ++k) {
            if (!round.poll(k) || load32(&round.tasks[k]->result) != 1)
                continue;
            if (vtd::sector_good(round.tasks[k]->data)) {
                status[k] = 1;
                ++good;
            } else {
                ++bad;
            }
        }
    }
    const uint16_t count = round.count;
    if (good + bad <= count / 2 || good == 0) {
        // Without one sector that verifies there is nothing to restore, and
        // writing a made-up sector would wipe what the copies still hold.
        if (good + bad > count / 2)
            elog_st_report(50, 5, (unsigned long long)offset, length, (int)count, good + bad, bad);
        round.release();
        return VTD_E_IO;
    }
    if (good <= count / 2)
        elog_st_report(50, 5, (unsigned long long)offset, length, (int)count, good + bad, bad);
    const uint16_t slot = vtd3_pll_read_get_max_ver_idx(count, round.tasks, 0, status);
    uint16_t from = slot;
    if (from == VTD3_NO_SLOT) {
        const uint8_t* sectors[5];
        gather(round.tasks, status, 0, sectors);
        from = vtd::first_good(sectors);
    }
    memcpy(buffer, round.tasks[from]->data, VTD_SECTOR);
    round.release();

    const uint32_t used = elapsed(round.start);
    Round writes(g_vtd_sys.timeout > used ? g_vtd_sys.timeout - used : 0);
    submit(writes, VTD3_IO_WRITE, offset, length, buffer);
    int written = 0;
    while (!writes.all_finished() && !writes.expired())
        for (int k = 0; k < 5; ++k)
            if (writes.succeeded(k))
                ++written;
    return written > writes.count / 2 ? 0 : -4602;
}

int32_t vtd3_write_buf(uint64_t offset, void* source, uint32_t length, int32_t init,
                       uint64_t* version)
{
    if (g_vtd_sys.opened == 0)
        return VTD_E_NOT_OPEN;
    const uint64_t v = init != 0 ? 0 : __atomic_add_fetch(&g_vtd_sys.write_counter, 1, __ATOMIC_ACQ_REL);
    if (version != nullptr)
        *version = v;
    vtd::stamp_sectors(static_cast<uint8_t*>(source), length, v);
    const uint8_t type = init != 0 ? VTD3_IO_INIT : VTD3_IO_WRITE;
    if (vtd3_pll_write_exec(type, offset, source, length) != 0)
        return 0;
    if (init == 0)
        zq_sys_halt("[!!!ZSC INFO!!!]vtd write buf fail.disk may be not mounted, suggest to check "
                    "shared storage.",
                    -1);
    return VTD_E_WRITE;
}

int32_t vtd3_read_buf_low(uint64_t offset, void* destination, uint32_t length, int32_t no_check,
                          int32_t dump, uint64_t versions[5])
{
    return read_buf_low(offset, destination, length, no_check, dump, versions, g_vtd_sys.timeout);
}

int32_t vtd3_read_buf(uint64_t offset, void* destination, uint32_t length)
{
    if (g_vtd_sys.minority != 0)
        return vtd3_read_buf_low(offset, destination, length, 0, 0, nullptr);
    // Every read within the time-out of the first; each still given the
    // grace to hear a majority, and the last look (with its dumps) as well.
    const uint32_t start = zq_get_tick_count();
    do {
        const uint32_t used = elapsed(start);
        const uint32_t left = g_vtd_sys.timeout > used ? g_vtd_sys.timeout - used : 0;
        const int32_t r = read_buf_low(offset, destination, length, 0, 0, nullptr,
                                       left > kReadGraceMs ? left : kReadGraceMs + 1);
        if (r != 100)
            return r;
    } while (elapsed(start) <= g_vtd_sys.timeout);
    const int32_t r = read_buf_low(offset, destination, length, 0, 1, nullptr, kReadGraceMs + 1);
    if (r == 100) {
        elog_st_report(622, 3, (unsigned long long)offset, (int)length, (int)r);
        zq_sys_halt("vtd3 read timeout.", -1);
    }
    return r;
}

}  // extern "C"
