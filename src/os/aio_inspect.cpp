/*
 * Page inspection of the asynchronous I/O system: walks the request slots
 * under their mutex and reports the host's page records they hold. The I/O
 * threads are not stopped, so every answer is a snapshot; the page state is
 * read atomically because the threads change it without that mutex.
 */
#include "os/aio_inspect.h"

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/console.h"
#include "os/file_aio.h"
#include "os/interlock.h"
#include "os/os_memory.h"

namespace {

uint32_t page_state(const void* page)
{
    auto* word = reinterpret_cast<volatile uint32_t*>(
        const_cast<char*>(static_cast<const char*>(page)) + OS_IO_PAGE_STATE_OFF);
    return os_interlock_read(word);
}

int16_t page_mark(const void* page)
{
    return static_cast<int16_t>(os_rec_u16(page, OS_IO_PAGE_MARK_OFF));
}

/* Without I/O threads there are no slots and no mutex to take. */
bool no_slots() { return os_io_slot_count() == 0; }

/* The request-slot mutex for a scope. */
struct SlotsLock {
    SlotsLock() { os_io_slots_lock(); }
    ~SlotsLock() { os_io_slots_unlock(); }
    SlotsLock(const SlotsLock&) = delete;
    SlotsLock& operator=(const SlotsLock&) = delete;
};

/* Calls visit(request) for every slot that holds a page record, in slot
   order, until it answers false. */
template <typename Visit>
void for_each_busy_slot(Visit visit)
{
    uint32_t n = os_io_slot_count();
    for (uint32_t i = 0; i < n; i++) {
        os_io_req* r = os_io_slot_get(i);
        if (r != nullptr && r->page != nullptr && !visit(r))
            return;
    }
}

/* Appends to the caller's array, doubling it into os_malloc memory when it
   is full; arrays of our own that it outgrows are freed, the caller's is
   not. When no larger array can be had the list stops where it is. */
template <typename T>
class Growing {
public:
    Growing(T* callers, uint32_t capacity)
        : callers_(callers), array_(callers), capacity_(callers != nullptr ? capacity : 0)
    {
    }

    bool add(const T& value)
    {
        if (count_ == capacity_ && !grow())
            return false;
        array_[count_++] = value;
        return true;
    }

    T* array() const { return array_; }
    uint32_t count() const { return count_; }

private:
    bool grow()
    {
        if (capacity_ > UINT32_MAX / 2)
            return false;
        uint32_t grown = capacity_ == 0 ? OS_IO_PAGE_LIST_MIN : capacity_ * 2;
        auto* bigger = static_cast<T*>(os_malloc(static_cast<uint64_t>(grown) * sizeof(T)));
        if (bigger == nullptr)
            return false;
        if (count_ > 0)
            std::memcpy(bigger, array_, count_ * sizeof(T));
        if (array_ != callers_)
            os_free(array_);
        array_ = bigger;
        capacity_ = grown;
        return true;
    }

    T* callers_;
    T* array_;
    uint32_t capacity_;
    uint32_t count_ = 0;
};

template <typename Wanted>
void** page_list(uint32_t* capacity, void** pages, Wanted wanted)
{
    Growing<void*> list(pages, capacity != nullptr ? *capacity : 0);
    if (!no_slots()) {
        SlotsLock lock;
        for_each_busy_slot([&](os_io_req* r) {
            if (page_mark(r->page) == OS_IO_PAGE_MARK_SKIP || !wanted(page_state(r->page)))
                return true;
            return list.add(r->page);
        });
    }
    if (capacity != nullptr)
        *capacity = list.count();
    return list.array();
}

}  // namespace

extern "C" {

void** os_io_writing_page_get(uint32_t* capacity, void** pages)
{
    return page_list(capacity, pages,
                     [](uint32_t state) { return state == OS_IO_PAGE_STATE_WRITING; });
}

void** os_local_io_page_get(uint32_t* capacity, void** pages)
{
    return page_list(capacity, pages, [](uint32_t state) {
        return state == OS_IO_PAGE_STATE_LOCAL_IO || state == OS_IO_PAGE_STATE_WRITING;
    });
}

int32_t os_page_is_local_io(const void* page)
{
    if (page == nullptr || no_slots())
        return 0;
    bool found = false;
    SlotsLock lock;
    for_each_busy_slot([&](os_io_req* r) {
        found = r->page == page;
        return !found;
    });
    return found ? 1 : 0;
}

uint32_t os_io_page_num_get(void)
{
    uint32_t n = 0;
    if (no_slots())
        return 0;
    SlotsLock lock;
    for_each_busy_slot([&](os_io_req*) {
        n++;
        return true;
    });
    return n;
}

os_io_timeout_page* os_io_timeout_page_get(int64_t min_age_us, uint32_t* capacity,
                                           os_io_timeout_page* entries, int64_t* oldest_age)
{
    const int64_t now = zq_get_usec_tick_count();
    Growing<os_io_timeout_page> list(entries, capacity != nullptr ? *capacity : 0);
    int64_t oldest = 0;
    if (!no_slots()) {
        SlotsLock lock;
        for_each_busy_slot([&](os_io_req* r) {
            // An untimed request has no age to report; a request timed after
            // `now` was read has waited no time yet.
            int64_t age = r->submit_time > 0 && r->submit_time < now ? now - r->submit_time : 0;
            if (age < min_age_us)
                return true;
            os_io_timeout_page entry = {os_io_page_space(r->page), os_io_page_file(r->page),
                                        os_io_page_no(r->page)};
            if (!list.add(entry))
                return false;
            if (age > oldest)
                oldest = age;
            return true;
        });
    }
    if (capacity != nullptr)
        *capacity = list.count();
    if (oldest_age != nullptr)
        *oldest_age = oldest;
    return list.array();
}

void os_io_timeout_simulation(void)
{
    const void* page = nullptr;
    uint32_t state = 0;
    if (!no_slots()) {
        SlotsLock lock;
        for_each_busy_slot([&](os_io_req* r) {
            if (__atomic_load_n(&r->discard, __ATOMIC_ACQUIRE) != 0)
                return true;
            os_io_req_discard_set(r);
            page = r->page;
            state = page_state(page);
            return false;
        });
        if (page != nullptr) {
            aq_fprintf_inner(stderr, "page:(%d, %d, %d), status:(%d) simulation io timeout discard\n",
                             static_cast<int>(os_io_page_space(page)),
                             static_cast<int>(os_io_page_file(page)),
                             static_cast<int>(os_io_page_no(page)), static_cast<int>(state));
            return;
        }
    }
    aq_fprintf_inner(stderr, "simulation failed\n");
}

}  // extern "C"
