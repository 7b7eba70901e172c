/* Asynchronous page I/O: submission into preallocated request slots, the
   read and write queues with their I/O threads, merged page writes, the
   completion notice, slow-request warnings, the pause protocol, the
   page-write task records, and start and stop of the whole system. Writes
   of one page keep their order: a queued write that a newer one of the same
   page replaces completes without writing, and a write never overtakes one
   of the same page that is being written. */
#include "os/file_aio.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>

#include "base/clock.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "os/file_asm.h"
#include "os/file_rw.h"
#include "os/interlock.h"
#include "os/os_memory.h"
#include "os/os_settings.h"
#include "os/thread.h"

using ziz_aio::MutexGuard;

// One record shared by submitters, the I/O threads and the diagnostics. free_mutex covers the free
// slots, each queue's mutex its list, order_mutex the order of writes, and thread_mutex the thread
// counts and task lists. While n_slots is 0 there are no I/O threads and os_io does the work on
// the caller's thread.
os_io_system os_sys;
// 0 lets the I/O threads run and 1 asks them to pause. The last thread to pause turns 1 into 2,
// and they all go on once it is back to 0.
volatile uint32_t g_io_stop = 0;

namespace {

constexpr int32_t kMsgSlowIo = 104;
constexpr int32_t kMsgNoIoBuffer = 630;
// Boundary for the copy, work and merge buffers; whoever allocates one adds this many bytes so
// that align_up has room to move the start.
constexpr uint32_t kAlign = 512;
// Ages in microseconds, 5 s for a write and 0.5 s for a read. A queue's oldest request beyond its
// age goes out alone instead of being grouped with its neighbours.
constexpr int64_t kWriteAgeUs = 5000000;
constexpr int64_t kReadAgeUs = 500000;
constexpr int64_t kSlowUs = 3000000;
// Bounds the search for neighbours, which runs with the queue's mutex held and so keeps submitters
// waiting.
constexpr uint32_t kWalkLimit = 255;
constexpr uint32_t kThreadTasks = 12;
constexpr uint64_t kIoThreadType = 0x4000000000ull;
constexpr uint32_t kHoldFeature = 32;
constexpr const char* kThreadName = "zq_osio_thd";

// A write goes from none to queued, then to writing or skipped, and back to none. Each change is
// made under order_mutex; the thread that owns the run may read the state without it between
// order_begin and order_end.
enum : uint8_t { kOrderNone = 0, kOrderQueued = 1, kOrderWriting = 2, kOrderSkipped = 3 };

/* The host context of os_file_sys_init, handed to the hooks the I/O
   threads call. */
void* g_context = nullptr;
/* Alternates requests between the queues when they are not split. */
uint32_t g_queue_turn = 0;

// Without the hook each parameter reads as 0, which leaves the options tested here (copying,
// merging, timing, pausing) switched off.
int64_t para(void* context, uint32_t number)
{
    os_hook_para_value_fn f = global_os_hook.para_value;
    return f != nullptr ? f(context, 0, number) : 0;
}

uint32_t page_size() { return static_cast<uint32_t>(global_os_var.page_size); }

[[noreturn]] void halt_no_memory()
{
    elog_st_report(kMsgNoIoBuffer, 0);
    zq_sys_halt("out of memory", ELOG_OUT_OF_MEMORY);
}

// Rounds up by division, so a need not be a power of two: address 1000 with a = 512 gives 1511 /
// 512 = 2, hence 1024. The result can lie up to a - 1 bytes past p, and the original pointer is
// the one to free.
void* align_up(void* p, uintptr_t a)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<void*>((v + a - 1) / a * a);
}

bool is_read(const os_io_req* r) { return (r->flags & OS_IO_READ) != 0; }

// Pairs with the release stores in os_io_req_discard_set and clear_slot, since another thread may
// set the flag while the request is in progress.
uint8_t discard_of(os_io_req* r) { return __atomic_load_n(&r->discard, __ATOMIC_ACQUIRE); }

uint32_t stop_flag() { return __atomic_load_n(&os_sys.stop, __ATOMIC_ACQUIRE); }

/* ---- lists: inserted at the first end, taken from the last end ---- */

template <typename List, typename Node>
void list_push_first(List& list, Node* n)
{
    // The caller holds the mutex of the list, and n must not be in another list, because its links
    // are overwritten without being looked at.
    n->prev = nullptr;
    n->next = list.first;
    if (list.first != nullptr) {
        list.first->prev = n;
    } else {
        list.last = n;
    }
    list.first = n;
    list.count++;
}

// The neighbours, or the list's ends where there is no neighbour, take over n's links. Both links
// of n are then cleared so that it can be pushed onto another list.
template <typename List, typename Node>
void list_unlink(List& list, Node* n)
{
    if (n->prev != nullptr) {
        n->prev->next = n->next;
    } else {
        list.first = n->next;
    }
    if (n->next != nullptr) {
        n->next->prev = n->prev;
    } else {
        list.last = n->prev;
    }
    n->next = n->prev = nullptr;
    list.count--;
}

// Since nodes enter at the first end, this takes the one that has been in the list longest; null
// when the list is empty.
template <typename List>
auto list_take_last(List& list) -> decltype(list.last)
{
    auto* n = list.last;
    if (n != nullptr) {
        list_unlink(list, n);
    }
    return n;
}

void* page_frame(const void* page)
{
    void* frame;
    // Copied byte by byte because the page record is known here by offsets and not by a type.
    memcpy(&frame, static_cast<const char*>(page) + OS_IO_PAGE_FRAME_OFF, sizeof frame);
    return frame;
}

uint8_t page_option(const void* page)
{
    return static_cast<const uint8_t*>(page)[OS_IO_PAGE_OPTION_OFF];
}

// True only when both hooks exist, so callers may call page_put without testing it again.
bool page_needs_put(void* context, void* page)
{
    os_hook_page_need_put_fn f = global_os_hook.page_need_put;
    return f != nullptr && global_os_hook.page_put != nullptr && f(context, page) != 0;
}

void page_pre_write(void* context, void* page, void* buffer)
{
    if (global_os_hook.page_pre_write != nullptr) {
        global_os_hook.page_pre_write(context, page, buffer);
    }
}

/* ---- order of writes to one page ----
   Every write of a started system with I/O threads passes through here. A
   newer write of the same handle and offset that covers a queued one makes
   the older one superseded: it completes without writing. A newer write
   that does not cover a queued one waits until that one has left the queue.
   A write never starts while another of the same page is being written. */

bool same_page(const os_io_req* a, const os_io_req* b)
{
    // Only the start of the write is compared; lengths are weighed in order_supersede.
    return a->handle == b->handle && a->offset == b->offset;
}

bool order_active() { return os_sys.n_slots != 0; }

// Uses links of its own, so a write can be in this list and in a queue or run at the same time.
// The caller holds order_mutex.
void order_link(os_io_req* r)
{
    r->order_prev = nullptr;
    r->order_next = os_sys.order_first;
    if (os_sys.order_first != nullptr) {
        os_sys.order_first->order_prev = r;
    }
    os_sys.order_first = r;
}

void order_unlink(os_io_req* r)
{
    if (r->order_prev != nullptr) {
        r->order_prev->order_next = r->order_next;
    } else {
        os_sys.order_first = r->order_next;
    }
    if (r->order_next != nullptr) {
        r->order_next->order_prev = r->order_prev;
    }
    r->order_next = r->order_prev = nullptr;
}

/* Supersedes the queued writes of r's page that r covers; false when a
   queued one is longer than r (r must wait for it). */
bool order_supersede(os_io_req* r)
{
    bool clear = true;
    for (os_io_req* p = os_sys.order_first; p != nullptr; p = p->order_next) {
        /* Each flag by itself: an I/O thread writing p sets stretch_low
           beside them without this mutex, and the compiler would otherwise
           test them in one load of the whole word, stretch_low included. */
        if (p == r || __atomic_load_n(&p->order_state, __ATOMIC_RELAXED) != kOrderQueued ||
            __atomic_load_n(&p->superseded, __ATOMIC_RELAXED) != 0 || !same_page(p, r)) {
            continue;
        }
        // With 8192 bytes queued and 16384 new at the same offset, the queued write is superseded.
        // The other way round the new write would replace just a part of the old one, so it has to
        // wait until the longer one has left the queued state.
        if (p->length <= r->length) {
            p->superseded = 1;
        } else {
            clear = false;
        }
    }
    return clear;
}

/* Registers a write that is about to be queued. */
void order_enqueue(os_io_req* r)
{
    r->superseded = 0;
    os_mutex2_enter_inline(&os_sys.order_mutex);
    // The mutex is given up during the sleep, because the I/O thread that takes the longer write
    // needs it in order_begin to move that write on. The scan is repeated in full afterwards, as
    // other writes may have been queued meanwhile.
    while (!order_supersede(r)) {
        os_mutex2_exit_inline(&os_sys.order_mutex);
        os_thread_sleep(1);
        os_mutex2_enter_inline(&os_sys.order_mutex);
    }
    // State and link are set in the same hold of the mutex as the last scan, so no write of the
    // same page can slip in between.
    r->order_state = kOrderQueued;
    order_link(r);
    os_mutex2_exit_inline(&os_sys.order_mutex);
}

// Looks at writes in progress only. Queued ones need no check, because order_enqueue has already
// superseded them or waited for them. The caller holds order_mutex.
bool order_conflict(const os_io_req* r)
{
    for (os_io_req* p = os_sys.order_first; p != nullptr; p = p->order_next) {
        if (p != r && p->order_state == kOrderWriting && same_page(p, r)) {
            return true;
        }
    }
    return false;
}

/* Decides, for the writes of a run (linked from last through prev), which
   are written and which are skipped as superseded, waiting while another
   write of one of their pages is in progress. */
void order_begin(os_io_req* last)
{
    os_mutex2_enter_inline(&os_sys.order_mutex);
    for (;;) {
        bool conflict = false;
        for (os_io_req* r = last; r != nullptr && !conflict; r = r->prev) {
            // A superseded write does not wait, since it will not touch the file.
            conflict = r->order_state == kOrderQueued && !r->superseded && order_conflict(r);
        }
        if (!conflict) {
            break;
        }
        // The wait releases the mutex, which lets the other writer reach order_end. After a
        // wake-up the whole run is checked again: another page may now be in conflict, or a write
        // of this run may have been superseded.
        pthread_cond_wait(&os_sys.order_cond, &os_sys.order_mutex.mutex);
    }
    // Decided without releasing the mutex since the last check. From here on order_supersede
    // passes these writes over, because they are no longer queued.
    for (os_io_req* r = last; r != nullptr; r = r->prev) {
        if (r->order_state == kOrderQueued) {
            r->order_state = r->superseded ? kOrderSkipped : kOrderWriting;
        }
    }
    os_mutex2_exit_inline(&os_sys.order_mutex);
}

// Takes the run out of the order list, the skipped writes included, once its writes are done. It
// must follow each order_begin, or later writes of the same pages would wait for ever.
void order_end(os_io_req* last)
{
    os_mutex2_enter_inline(&os_sys.order_mutex);
    for (os_io_req* r = last; r != nullptr; r = r->prev) {
        if (r->order_state != kOrderNone) {
            order_unlink(r);
            r->order_state = kOrderNone;
        }
    }
    // Wakes all waiters, because they may be waiting for different pages and each has to check its
    // own.
    pthread_cond_broadcast(&os_sys.order_cond);
    os_mutex2_exit_inline(&os_sys.order_mutex);
}

bool skipped(const os_io_req* r) { return r->order_state == kOrderSkipped; }

/* A synchronous write while I/O threads run: it supersedes the queued
   writes it covers and waits for one of its page in progress. */
struct SyncOrder {
    os_io_req req{};
    bool on = false;
    SyncOrder(os_file_handle handle, uint64_t offset, uint32_t length, uint32_t flags)
    {
        // Reads have no order to keep, and without I/O threads there are no queued writes to
        // compare with.
        if ((flags & OS_IO_READ) != 0 || !order_active()) {
            return;
        }
        on = true;
        req.handle = handle;
        req.offset = offset;
        req.length = length;
        // req lives on the caller's stack and is in the shared order list until the destructor
        // takes it out, hence no copying of this object. Its prev is null, so order_begin and
        // order_end see a run of one.
        order_enqueue(&req);
        order_begin(&req);
    }
    ~SyncOrder()
    {
        if (on) {
            order_end(&req);
        }
    }
    SyncOrder(const SyncOrder&) = delete;
    SyncOrder& operator=(const SyncOrder&) = delete;
};

/* ---- completion, timing and slot return ---- */

void report_slow(os_io_req* r, int64_t now)
{
    // Callers pass timed requests only; an untimed one has submit time 0 and would seem as old as
    // the clock itself. Without a page there is no identity to report. A wait of 3,500,000
    // microseconds is reported as 3500 milliseconds, one of exactly 3 seconds is not reported.
    if (r->page == nullptr || now - r->submit_time <= kSlowUs) {
        return;
    }
    elog_st_report(kMsgSlowIo, 5, static_cast<int>(os_io_page_space(r->page)),
                   static_cast<int>(os_io_page_file(r->page)),
                   static_cast<int>(os_io_page_no(r->page)), is_read(r) ? "disk read" : "disk write",
                   static_cast<int>((now - r->submit_time) / 1000));
}

// Called under free_mutex, so that someone who looks through the slots with os_io_slots_lock finds
// a slot either in use or empty.
void clear_slot(os_io_req* r)
{
    __atomic_store_n(&r->discard, uint8_t{0}, __ATOMIC_RELEASE);
    r->page = nullptr;
    r->submit_time = 0;
    r->completion_time = 0;
    r->superseded = 0;
    r->stretch_low = 0;
}

/* Returns the requests of a run (linked from last through prev) to the
   first end of the free list, keeping their order; discarded ones are left
   out for good. */
void return_run(os_io_req* last)
{
    int32_t returned = 0;
    {
        MutexGuard g(&os_sys.free_mutex);
        for (os_io_req* r = last; r != nullptr;) {
            // Read before the push, which overwrites prev.
            os_io_req* newer = r->prev;
            if (discard_of(r) != 1) {
                clear_slot(r);
                list_push_first(os_sys.free_list, r);
                returned++;
            }
            r = newer;
        }
    }
    // One unit for each slot put back, so the semaphore matches the free list: a run of four with
    // one discarded gives three units. The units follow the release of the mutex so that a woken
    // submitter does not run into it.
    if (returned > 0) {
        os_semaphore_batch_v(&os_sys.free_sema, returned);
    }
}

/* Takes a free slot, waiting for one. */
os_io_req* take_slot(void* page, int64_t submit)
{
    for (;;) {
        // Blocks without a time limit while the slots are all in use; the unit comes from
        // return_run when an earlier request completes.
        os_semaphore_p(&os_sys.free_sema);
        os_mutex2_enter_inline(&os_sys.free_mutex);
        os_io_req* r = list_take_last(os_sys.free_list);
        if (r != nullptr) {
            // Set under free_mutex, from which moment the slot counts as holding a page for those
            // who look through the slots.
            r->page = page;
            r->next = r->prev = nullptr;
            r->submit_time = submit;
            r->completion_time = 0;
            os_mutex2_exit_inline(&os_sys.free_mutex);
            return r;
        }
        os_mutex2_exit_inline(&os_sys.free_mutex);
        os_thread_sleep(1);
    }
}

// Any one of the three parameters turns timing on, the second with any value but 0. Untimed
// requests keep submit time 0 and so escape the age rule in the grouping and the slow-request
// warning.
bool timing_on(void* context)
{
    if (global_os_hook.para_value == nullptr) {
        return false;
    }
    return para(context, OS_IO_PARA_TIMING1) == 1 || para(context, OS_IO_PARA_TIMING2) != 0 ||
           para(context, OS_IO_PARA_TIMING3) == 1;
}

/* Bytes a request may take in the merge buffer. */
uint64_t merge_need(const os_io_req* r)
{
    // page_put is given no length, so a request with a page record reserves at least a whole page:
    // with pages of 8192 bytes, a request of 4096 reserves 8192.
    return r->page != nullptr ? std::max<uint64_t>(r->length, page_size()) : r->length;
}

/* One run of consecutive writes, ascending from last through prev, some of
   which may be skipped: each gap-free stretch of written pages goes out in
   one write built in the merge buffer (capacity bytes). The lowest request
   of each stretch is marked and gets the stretch's total as its length. */
void write_run(void* context, os_io_req* last, uint8_t* merge, uint64_t capacity)
{
    // For pages 8 to 11 of 8192 bytes with page 10 skipped, pages 8 and 9 go out in one write of
    // 16384 bytes and page 11 alone. Requests 8 and 11 are marked, with lengths 16384 and 8192.
    os_io_req* r = last;
    while (r != nullptr) {
        if (skipped(r)) {
            r = r->prev;
            continue;
        }
        os_io_req* low = r;
        uint64_t total = 0;
        os_io_req* next = r->prev;
        // A request with no written neighbour, or one too large for the merge buffer, goes out by
        // itself. Its own buffer is used unless the page has to be put first, which saves a copy.
        if (next == nullptr || skipped(next) || merge_need(r) > capacity) {
            void* b = r->buffer;
            if (r->page != nullptr && merge_need(r) <= capacity &&
                page_needs_put(context, r->page)) {
                global_os_hook.page_put(context, r->page, merge);
                b = merge;
            }
            // Runs after the put, on the very bytes that are about to be written; the stretch
            // below keeps the same order.
            page_pre_write(context, r->page, b);
            os_io_low(context, r->handle, r->offset, b, r->length, r->flags, 0);
            total = r->length;
            r = next;
        } else {
            // The first pass always succeeds, because the test above has excluded a request larger
            // than the capacity; so the outer loop moves on each time. What no longer fits starts
            // the next stretch.
            while (r != nullptr && !skipped(r) && total + merge_need(r) <= capacity) {
                uint8_t* dest = merge + total;
                if (r->page != nullptr && page_needs_put(context, r->page)) {
                    global_os_hook.page_put(context, r->page, dest);
                } else {
                    memcpy(dest, r->buffer, r->length);
                }
                page_pre_write(context, r->page, dest);
                total += r->length;
                r = r->prev;
            }
            os_io_low(context, low->handle, low->offset, merge, static_cast<uint32_t>(total),
                      low->flags, 0);
        }
        // Replaces the request's own length for the statistics. This does not disturb
        // order_supersede, which compares the lengths of queued writes only, and this one is
        // already being written.
        low->length = static_cast<uint32_t>(total);
        low->stretch_low = 1;
    }
}

} // namespace

extern "C" {

int32_t os_io_complete(void* context, os_io_req* request)
{
    os_hook_io_complete_fn f = global_os_hook.io_complete;
    // A discarded request gives no notice. Otherwise the request must have asked for one, except
    // in a system without slots, where the flag is not needed.
    if (f != nullptr && discard_of(request) == 0 &&
        ((request->flags & OS_IO_NOTIFY) != 0 || os_sys.n_slots == 0)) {
        f(context, request->buffer, request->page, request->flags);
    }
    return 1;
}

int32_t os_io(void* context, os_file_handle handle, uint64_t offset, void* buffer,
              uint32_t length, uint32_t flags, void* page)
{
    const uint32_t ps = page_size();
    uint8_t option = 0;
    if (page != nullptr) {
        // Marks a request that uses neither the page's own frame nor the length of a full page.
        if (buffer != page_frame(page) && length != ps) {
            flags |= OS_IO_PART_PAGE;
        }
        option = page_option(page);
    }
    const int64_t copy = para(context, OS_IO_PARA_COPY);

    // The synchronous path: the transfer, the notice and the clean-up are finished on the caller's
    // thread before the return.
    if ((flags & OS_IO_SYNC) != 0 || os_sys.n_slots == 0) {
        void* raw = nullptr;
        if (page != nullptr && (flags & OS_IO_WRITE) != 0) {
            if (copy == 1) {
                /* Room for the page and for the whole request, whichever is
                   larger; only the caller's length is read from its buffer. */
                raw = os_malloc(std::max(ps, length) + kAlign + 8);
                if (raw == nullptr) {
                    halt_no_memory();
                }
                void* aligned = align_up(raw, kAlign);
                memcpy(aligned, buffer, length);
                buffer = aligned;
            }
            // The put and the pre-write step change the buffer. With copying on that is the
            // private copy; otherwise it is the caller's own buffer.
            if (page_needs_put(context, page)) {
                global_os_hook.page_put(context, page, buffer);
            }
            page_pre_write(context, page, buffer);
        }
        {
            // The scope ends the order before the notice, so that another write of this page is
            // not held up while the hook runs.
            SyncOrder order(handle, offset, length, flags);
            os_io_low(context, handle, offset, buffer, length, flags, option);
        }
        if (global_os_hook.io_complete != nullptr) {
            global_os_hook.io_complete(context, buffer, page, flags);
        }
        // Freed after the notice, because the hook is given this buffer.
        if (raw != nullptr) {
            os_free(raw);
        }
        return 1;
    }

    const bool copy_page = page != nullptr && (flags & OS_IO_WRITE) != 0;
    // Taken before the wait for a slot, so the time spent waiting for one counts towards the
    // request's age.
    const int64_t submit = timing_on(context) ? zq_get_usec_tick_count() : 0;
    os_io_req* r = take_slot(page, submit);
    r->handle = handle;
    r->flags = flags;
    r->offset = offset;
    r->buffer = buffer;
    r->length = length;
    // With a copy the caller may change its buffer as soon as os_io returns. Without one, or when
    // the request is longer than the slot's page-sized buffer, the I/O thread reads the caller's
    // buffer later, so it must stay valid until completion.
    if (copy_page && r->copy_buffer != nullptr && length <= ps) {
        memcpy(r->copy_buffer, buffer, length);
        r->buffer = r->copy_buffer;
    }

    os_io_queue* queue;
    // With split queues reads and writes each have their own, which lets the write queue's threads
    // merge. Otherwise the turn decides: 1 goes to the write queue, 2 to the read queue, 3 to the
    // write queue again. The turn only spreads the load, so relaxed access is enough.
    if (para(context, OS_IO_PARA_SPLIT_MERGE) == 1) {
        queue = is_read(r) ? &os_sys.read_queue : &os_sys.write_queue;
    } else {
        uint32_t turn = __atomic_load_n(&g_queue_turn, __ATOMIC_RELAXED) + 1;
        __atomic_store_n(&g_queue_turn, turn, __ATOMIC_RELAXED);
        queue = (turn & 1u) != 0 ? &os_sys.write_queue : &os_sys.read_queue;
    }
    // Must come before the push: an I/O thread may take the request at once, and order_begin
    // passes over a write that is not yet marked queued. It may sleep, so the queue's mutex is not
    // held here.
    if (!is_read(r)) {
        order_enqueue(r);
    }
    {
        MutexGuard g(&queue->mutex);
        list_push_first(queue->list, r);
    }
    // One unit for each request, given after the push so that the woken thread finds it.
    os_semaphore_v(&queue->sema);
    return 1;
}

int32_t os_file_read(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                     uint32_t length, uint32_t flags, void* page)
{
    // Without slots the request is forced to be synchronous and the caller's other flags are not
    // passed on. os_file_write does the same.
    if (os_sys.n_slots != 0) {
        return os_io(context, handle, offset, buffer, length, flags | OS_IO_READ, page);
    }
    return os_io(context, handle, offset, buffer, length, OS_IO_READ | OS_IO_SYNC, page);
}

int32_t os_file_write(void* context, os_file_handle handle, uint64_t offset, void* buffer,
                      uint32_t length, uint32_t flags, void* page)
{
    if (os_sys.n_slots != 0) {
        return os_io(context, handle, offset, buffer, length, flags | OS_IO_WRITE, page);
    }
    return os_io(context, handle, offset, buffer, length, OS_IO_WRITE | OS_IO_SYNC, page);
}

// Moves the queue's oldest request, or neighbours from its group of n consecutive pages, into out,
// lowest page last. With n = 4 and page 10 the group is pages 8 to 11. out must be empty on entry,
// because its count tells a gap inside the run from one before it.
void os_io_collect_consecutive_page(os_io_queue* queue, os_io_req_list* out)
{
    const uint32_t n = std::max<int32_t>(global_os_var.io_batch_pages, 1);
    MutexGuard g(&queue->mutex);
    os_io_req* m = queue->list.last;
    if (m == nullptr) {
        return;
    }
    // Grouping can pass the oldest request over again and again in favour of lower pages. Once it
    // is too old it goes out alone, which ends such a delay for timed requests.
    if (m->submit_time != 0) {
        const int64_t age = zq_get_usec_tick_count() - m->submit_time;
        if ((!is_read(m) && age > kWriteAgeUs) || (is_read(m) && age > kReadAgeUs)) {
            list_unlink(queue->list, m);
            list_push_first(*out, m);
            return;
        }
    }
    if (m->page == nullptr) {
        /* Without a page record there is no group to gather: alone. */
        list_unlink(queue->list, m);
        list_push_first(*out, m);
        return;
    }
    /* Batches beyond this many pages are gathered up to it. */
    constexpr uint32_t kMaxPositions = 1024;
    const uint32_t positions = std::min(n, kMaxPositions);
    uint32_t pos = os_io_page_no(m->page) % n;
    // Possible only for n above 1024: with n = 2048, page 3500 has position 1452 and goes out
    // alone, while page 3000 has position 952 and is grouped.
    if (pos >= positions) {
        list_unlink(queue->list, m);
        list_push_first(*out, m);
        return;
    }
    os_io_req* slot_of[kMaxPositions] = {};
    const uint32_t g_no = os_io_page_no(m->page) / n;
    const uint16_t space = os_io_page_space(m->page);
    const uint16_t file = os_io_page_file(m->page);
    slot_of[pos] = m;
    uint32_t joined = 1;
    uint32_t walked = 0;
    // Walks from the oldest towards the newer requests. The page test stands before the identity
    // reads, which need a page record.
    for (os_io_req* r = m->prev; r != nullptr && walked < kWalkLimit && joined < n;
         r = r->prev, walked++) {
        if (r->handle != m->handle || r->page == nullptr || os_io_page_space(r->page) != space ||
            os_io_page_file(r->page) != file || os_io_page_no(r->page) / n != g_no) {
            continue;
        }
        pos = os_io_page_no(r->page) - g_no * n;
        if (pos >= positions) {
            continue;
        }
        // A newer request for the same position takes the place of the older one, which stays in
        // the queue for a later pass.
        slot_of[pos] = r;
        joined++;
    }
    // Takes the first gap-free stretch of positions. If pages 8 and 10 are found but not 9, only 8
    // is taken, and 10 stays queued even if it was the oldest. Pushing in ascending order leaves
    // the lowest page at the last end, where write_run starts.
    for (uint32_t i = 0; i < positions; i++) {
        if (slot_of[i] == nullptr) {
            if (out->count > 0) {
                break;
            }
            continue;
        }
        list_unlink(queue->list, slot_of[i]);
        list_push_first(*out, slot_of[i]);
    }
}

void os_io_merge_write(void* context, os_io_queue* queue, void* merge_buffer)
{
    os_io_req_list run{};
    os_io_collect_consecutive_page(queue, &run);
    // Normal after a merge: one unit of the semaphore may have taken several requests, and the
    // units left over find the queue empty.
    if (run.count == 0) {
        return;
    }
    // Must not exceed the buffer from os_io_thread_sema, which is sized by the same product: 16
    // pages of 8192 bytes make 131072.
    const uint64_t capacity =
        static_cast<uint64_t>(std::max<int32_t>(global_os_var.io_batch_pages, 1)) * page_size();
    const bool writes = !is_read(run.last);
    if (writes) {
        order_begin(run.last);
    }
    write_run(context, run.last, static_cast<uint8_t*>(merge_buffer), capacity);
    // Ended before the notices, so that writers waiting for these pages can start while the hooks
    // run.
    if (writes) {
        order_end(run.last);
    }
    int64_t now = 0;
    for (os_io_req* r = run.last; r != nullptr; r = r->prev) {
        os_io_complete(context, r);
        if (r->submit_time > 0) {
            // The clock is read at most once for the run, and not at all when none of its requests
            // is timed.
            if (now == 0) {
                now = zq_get_usec_tick_count();
            }
            r->completion_time = now;
            report_slow(r, now);
        }
    }
    // Has to come before return_run, which clears the marks and times. One record is made for each
    // stretch, with the stretch's total length.
    for (os_io_req* r = run.last; r != nullptr; r = r->prev) {
        if (r->stretch_low != 0) {
            os_iostat_record_merge(r);
        }
    }
    return_run(run.last);
}

void os_io_fifo(void* context, os_io_queue* queue, void* work_buffer)
{
    os_io_req* r;
    {
        MutexGuard g(&queue->mutex);
        r = list_take_last(queue->list);
    }
    if (r == nullptr) {
        return;
    }
    const bool write = !is_read(r);
    if (write) {
        order_begin(r);
    }
    if (!skipped(r)) {
        const uint8_t option = r->page != nullptr ? page_option(r->page) : 1;
        void* b = r->buffer;
        if (write && r->page != nullptr) {
            // The work buffer is sure to hold one page and no more, so a longer request is written
            // from its own buffer without the put.
            if (page_needs_put(context, r->page) && r->length <= page_size()) {
                global_os_hook.page_put(context, r->page, work_buffer);
                b = work_buffer;
            }
            page_pre_write(context, r->page, b);
        }
        os_io_low(context, r->handle, r->offset, b, r->length, r->flags, option);
    }
    if (write) {
        order_end(r);
    }
    os_io_complete(context, r);
    if (r->submit_time > 0) {
        const int64_t now = zq_get_usec_tick_count();
        r->completion_time = now;
        report_slow(r, now);
        if (!skipped(r)) {
            os_iostat_record(r);
        }
    }
    // The slot may be taken by another submitter at once, so r must not be used after this.
    return_run(r);
}

int32_t os_io_thread_stop_if_necessary(void* context, uint32_t total)
{
    // Pausing needs the parameter at 2 or more and a pending request to pause. A thread gets here
    // only after a unit of its queue's semaphore, so an idle thread joins the pause once something
    // wakes it.
    if (para(context, OS_IO_PARA_PAUSE) < 2 || os_interlock_read(&g_io_stop) != 1) {
        return 0;
    }
    {
        MutexGuard g(&os_sys.thread_mutex);
        os_sys.n_paused++;
        // total counts the threads of both queues. With eight threads the eighth to arrive
        // reports, by the value 2, that the others are paused as well.
        if (os_sys.n_paused == total) {
            os_interlock_compare_and_swap(&g_io_stop, 1, 2);
        }
    }
    while (os_interlock_read(&g_io_stop) != 0) {
        os_thread_sleep(10);
    }
    MutexGuard g(&os_sys.thread_mutex);
    os_sys.n_paused--;
    return 0;
}

void os_io_thread_sema(void* thread_record, void* unused, os_io_queue* queue)
{
    (void)thread_record;
    (void)unused;
    void* context = g_context;
    const uint32_t ps = page_size();
    // Read once, because the buffer is sized by it: a whole batch for merging, else a single page.
    // A later change of the parameter does not affect a running thread.
    const bool merged = para(context, OS_IO_PARA_SPLIT_MERGE) == 1;
    const uint64_t batch = std::max<int32_t>(global_os_var.io_batch_pages, 1);
    void* raw = os_malloc((merged ? batch * ps : ps) + kAlign);
    if (raw == nullptr) {
        halt_no_memory();
    }
    void* buffer = align_up(raw, kAlign);
    for (;;) {
        os_semaphore_p(&queue->sema);
        // Checked before the queue is served, so requests still queued when the stop is set are
        // not carried out.
        if (stop_flag() != 0) {
            os_free(raw);
            return;
        }
        if (para(context, OS_IO_PARA_PAUSE) >= 2) {
            uint32_t total;
            {
                MutexGuard g(&os_sys.thread_mutex);
                total = os_sys.n_total;
            }
            os_io_thread_stop_if_necessary(context, total);
            bool empty;
            {
                MutexGuard g(&queue->mutex);
                empty = queue->list.count == 0;
            }
            // The unit may have been given just to wake the thread for the pause; with nothing
            // queued it waits for the next one.
            if (empty) {
                continue;
            }
        }
        // While the feature is on, the thread keeps its unit and leaves the request in the queue.
        // The stop flag is not looked at in this loop, so a stop also waits for the hold to end.
        while (global_os_hook.feature_query != nullptr &&
               global_os_hook.feature_query(kHoldFeature) != 0) {
            os_thread_sleep(100);
        }
        if (merged && queue == &os_sys.write_queue) {
            os_io_merge_write(context, queue, buffer);
        } else {
            os_io_fifo(context, queue, buffer);
        }
    }
}

void* os_io_thread(void* queue)
{
    struct {
        os_thread_rec_head head;
        os_thread_info info;
        int32_t kernel_id;
        void* check_code;
        void* tasks[kThreadTasks];
    } rec;
    // Zeroed before registration, so the task pointers are null until created. The record is on
    // this thread's stack, so the thread must leave through os_thread_exit_ex before the function
    // returns.
    memset(&rec, 0, sizeof rec);
    // The address of the record differs between running threads, so those started within the same
    // second still get different seeds.
    srand(static_cast<unsigned>(time(nullptr) ^ reinterpret_cast<uintptr_t>(&rec)));
    rec.kernel_id = os_thread_self_id();
    os_thread_vtab_reg_ex(&rec, &rec.info, kIoThreadType, kThreadName, "os io thread",
                          THRD_NO_SESSION, __FILE__, __LINE__);
    const bool tasks = os_buf4_check_code != nullptr && os_asm_io_tsk_create != nullptr;
    if (tasks) {
        rec.check_code = os_buf4_check_code;
        for (auto& t : rec.tasks) {
            t = os_asm_io_tsk_create();
        }
    }
    os_io_thread_sema(&rec, nullptr, static_cast<os_io_queue*>(queue));
    if (tasks && os_asm_io_tsk_free_real != nullptr) {
        for (void* t : rec.tasks) {
            if (t != nullptr) {
                os_asm_io_tsk_free_real(t);
            }
        }
    }
    os_thread_exit_ex();
    /* Counted last, so that the system's stop returns only once nothing of
       this thread runs any more. */
    MutexGuard g(&os_sys.thread_mutex);
    os_sys.n_exited++;
    return nullptr;
}

int32_t os_file_sys_init(void* context)
{
    g_context = context;
    os_sys.n_exited = 0;
    const int32_t threads = global_os_var.io_thread_count;
    // n_slots stays 0 from the static storage or the last stop, so os_io works synchronously.
    if (threads <= 0) {
        __atomic_store_n(&os_sys.stop, 0u, __ATOMIC_RELEASE);
        return 1;
    }
    // The setting counts threads for each queue: 4 means eight threads in all, with the slots
    // sized by the 4.
    const uint32_t n = static_cast<uint32_t>(threads);
    const uint32_t n_slots = n * OS_IO_SLOTS_PER_THREAD;
    const uint32_t ps = page_size();

    os_mutex2_create(&os_sys.thread_mutex);
    os_event2_create(&os_sys.task_event);
    os_event2_reset(&os_sys.task_event);
    os_sys.n_paused = 0;
    os_sys.task_free = os_io_task_list{};
    os_sys.task_pending = os_io_task_list{};
    os_sys.share_table = global_os_hook.hash_create != nullptr
                             ? static_cast<zq_hash_table*>(
                                   global_os_hook.hash_create(OS_IO_SHARE_TABLE_CELLS))
                             : nullptr;
    os_mutex2_create(&os_sys.share_mutex);
    os_mutex2_set_level(&os_sys.share_mutex, OS_MUTEX_LEVEL_FILE);
    os_sys.share_counter = 0;

    os_sys.slots = static_cast<os_io_req*>(os_malloc(uint64_t{n_slots} * sizeof(os_io_req)));
    os_sys.slot_index = static_cast<uint32_t*>(os_malloc(uint64_t{n_slots} * sizeof(uint32_t)));
    os_sys.tasks =
        static_cast<os_io_pwr_task*>(os_malloc(uint64_t{n_slots} * sizeof(os_io_pwr_task)));
    if (os_sys.slots == nullptr || os_sys.slot_index == nullptr || os_sys.tasks == nullptr) {
        halt_no_memory();
    }
    memset(os_sys.slots, 0, uint64_t{n_slots} * sizeof(os_io_req));
    memset(os_sys.tasks, 0, uint64_t{n_slots} * sizeof(os_io_pwr_task));
    os_sys.copy_block = nullptr;
    uint8_t* copies = nullptr;
    // Otherwise the slots have no copy buffer, and os_io queues the caller's buffer itself.
    if (ps > 4096 && para(context, OS_IO_PARA_COPY) == 1) {
        // The extra page leaves room for the start to move up to a page boundary with a full page
        // for each slot still behind it.
        os_sys.copy_block = os_malloc(uint64_t{ps} + uint64_t{n_slots} * ps);
        if (os_sys.copy_block == nullptr) {
            halt_no_memory();
        }
        copies = static_cast<uint8_t*>(align_up(os_sys.copy_block, ps));
    }

    __atomic_store_n(&os_sys.stop, 0u, __ATOMIC_RELEASE);
    os_mutex2_create(&os_sys.free_mutex);
    os_cond_create(&os_sys.free_cond, 0);
    os_semaphore_create2(&os_sys.free_sema, 0);
    os_sys.free_list = os_io_req_list{};
    os_iostat_init(context);
    for (os_io_queue* q : {&os_sys.read_queue, &os_sys.write_queue}) {
        os_mutex2_create(&q->mutex);
        os_mutex2_set_level(&q->mutex, OS_MUTEX_LEVEL_FILE_QUEUE);
        os_cond_create(&q->cond, 0);
        os_semaphore_create2(&q->sema, 0);
        q->list = os_io_req_list{};
    }
    os_mutex2_create(&os_sys.order_mutex);
    pthread_cond_init(&os_sys.order_cond, nullptr);
    os_sys.order_first = nullptr;

    for (uint32_t i = 0; i < n_slots; i++) {
        os_io_req* r = &os_sys.slots[i];
        r->discard = 0;
        r->copy_buffer = copies != nullptr ? copies + uint64_t{i} * ps : nullptr;
        list_push_first(os_sys.free_list, r);
        os_semaphore_v(&os_sys.free_sema);
        // Spreads neighbouring slots over the groups of the index. With n = 2, slot 5 goes to
        // group 1, place 2. As i / n stays below the slots for each thread, each place is filled
        // exactly once.
        os_sys.slot_index[(i % n) * OS_IO_SLOTS_PER_THREAD + i / n] = i;
        list_push_first(os_sys.task_free, &os_sys.tasks[i]);
    }
    // Set after the slots, lists and semaphores are ready, because a value other than 0 sends
    // os_io down the asynchronous path.
    os_sys.n_slots = n_slots;
    os_sys.n_threads_per_queue = n;
    {
        // Known before the first thread starts, since the pause and the stop compare their counts
        // with it.
        MutexGuard g(&os_sys.thread_mutex);
        os_sys.n_total = 2 * n;
    }
    for (uint32_t i = 0; i < n; i++) {
        os_thread_create_with_cpu_bind(context, kThreadName, 0, os_io_thread, &os_sys.read_queue,
                                       nullptr, "os_io_thread", 1);
        os_thread_create_with_cpu_bind(context, kThreadName, 0, os_io_thread,
                                       &os_sys.write_queue, nullptr, "os_io_thread", 1);
    }
    os_thread_sleep(50);
    return 1;
}

void os_file_sys_destory(void)
{
    // Set before the units are given, so that a thread woken by one of them finds the flag and
    // leaves.
    __atomic_store_n(&os_sys.stop, 1u, __ATOMIC_RELEASE);
    const uint32_t n = os_sys.n_threads_per_queue;
    if (n == 0) {
        return;
    }
    // Each queue has n threads and each uses one unit to leave, so n units reach them all.
    os_semaphore_batch_v(&os_sys.read_queue.sema, static_cast<int32_t>(n));
    os_semaphore_batch_v(&os_sys.write_queue.sema, static_cast<int32_t>(n));
    for (;;) {
        bool all;
        {
            MutexGuard g(&os_sys.thread_mutex);
            all = os_sys.n_exited >= os_sys.n_total;
        }
        if (all) {
            break;
        }
        os_thread_sleep(0);
    }
    // The threads have counted themselves out, so they no longer use the queues and slots.
    // Submitters must have finished too, because nothing here waits for them.
    os_free(os_sys.slot_index);
    for (os_io_queue* q : {&os_sys.read_queue, &os_sys.write_queue}) {
        os_mutex2_free(&q->mutex);
        os_cond_free(&q->cond);
        os_semaphore_free(&q->sema);
        q->list = os_io_req_list{};
    }
    if (os_sys.share_table != nullptr && global_os_hook.hash_free != nullptr) {
        global_os_hook.hash_free(os_sys.share_table);
    }
    os_mutex2_free(&os_sys.share_mutex);
    os_mutex2_free(&os_sys.free_mutex);
    os_cond_free(&os_sys.free_cond);
    os_semaphore_free(&os_sys.free_sema);
    os_free(os_sys.slots);
    if (os_sys.copy_block != nullptr) {
        os_free(os_sys.copy_block);
    }
    os_mutex2_free(&os_sys.thread_mutex);
    os_event2_free(&os_sys.task_event);
    os_free(os_sys.tasks);
    os_iostat_deinit();
    os_mutex2_free(&os_sys.order_mutex);
    pthread_cond_destroy(&os_sys.order_cond);
    // Brings n_slots and the thread count back to 0: later requests run synchronously, a second
    // stop returns early, and the system can be started again.
    memset(&os_sys, 0, sizeof os_sys);
}

os_io_system* os_sys_get(void) { return &os_sys; }

os_io_pwr_task* os_io_pwr_task_gen(uint16_t space, uint16_t file, uint32_t page_no,
                                   uint64_t value, uint8_t n, const void* data)
{
    // n is the number of data bytes, with two special values: 0 copies four bytes, and 0xFF copies
    // none, so data is not read then. A count above the maximum, or an empty free list, gives
    // null.
    if (n != 0 && n != 0xFF && n > OS_IO_PWR_TASK_DATA_MAX) {
        return nullptr;
    }
    MutexGuard g(&os_sys.thread_mutex);
    os_io_pwr_task* t = list_take_last(os_sys.task_free);
    if (t == nullptr) {
        return nullptr;
    }
    t->space = space;
    t->file = file;
    t->page_no = page_no;
    t->value = value;
    t->n = n;
    if (n == 0) {
        memcpy(t->data, data, 4);
    } else if (n != 0xFF) {
        memcpy(t->data, data, n);
    }
    list_push_first(os_sys.task_pending, t);
    // Only the step from empty to one task sets the event. It is a manual-reset event, so it stays
    // set while further tasks are added, until someone resets it.
    if (os_sys.task_pending.count == 1) {
        os_event2_set(&os_sys.task_event);
    }
    return t;
}

uint32_t os_io_slot_count(void) { return os_sys.n_slots; }

os_io_req* os_io_slot_get(uint32_t index)
{
    // Null past the end, and for any index when the system has no slots. Unless os_io_slots_lock
    // is held, the slot may be returned and reused while the caller looks at it.
    return index < os_sys.n_slots ? &os_sys.slots[index] : nullptr;
}

// Keeps the page and submit time of the slots steady for the caller. Taking and returning slots
// needs the same mutex, so submissions and completions stall until the unlock.
void os_io_slots_lock(void) { os_mutex2_enter_inline(&os_sys.free_mutex); }

void os_io_slots_unlock(void) { os_mutex2_exit_inline(&os_sys.free_mutex); }

void os_io_req_discard_set(os_io_req* request)
{
    // The transfer itself still takes place; os_io_complete and return_run act on the flag. Each
    // discarded request leaves one slot fewer until the system is started anew.
    __atomic_store_n(&request->discard, uint8_t{1}, __ATOMIC_RELEASE);
}

} // extern "C"
