/* Statistics of the asynchronous page I/O: every timed request adds to the
   total of its direction and size and to its direction's ring of recent
   requests. All access goes through the record's one mutex; a ring is
   replaced only under it and freed after it is released. */
#include "os/io_stat.h"

#include <string.h>

#include "os/file_aio.h"
#include "os/os_memory.h"
#include "os/os_settings.h"

namespace {

// Adds up page requests in one shared record. Init clears the record, creates its mutex and sizes
// the rings, in that order. After that a recorded request that has a submit time goes into one of
// four totals and takes the next slot in the ring of its direction. The read functions sum or copy
// the record under the same mutex.
os_iostat& rec() { return os_sys.stat; }

using Guard = ziz_aio::MutexGuard;

void add_request(os_iostat_total& t, uint64_t pages, uint64_t usec)
{
    t.requests += 1;
    t.pages += pages;
    t.usec += usec;
}

} // namespace

extern "C" {

os_iostat* os_iostat_get_record(void) { return &rec(); }

void os_iostat_init(void* context)
{
    os_iostat& s = rec();
    // The memset covers the mutex too, so it must come before the mutex is made; the ring setup
    // below then locks it.
    memset(&s, 0, sizeof s);
    os_mutex2_create(&s.mutex);
    uint32_t n = OS_IOSTAT_DEFAULT_RING;
    if (global_os_hook.para_value != nullptr) {
        n = static_cast<uint32_t>(global_os_hook.para_value(context, 0, OS_IOSTAT_PARA_RING));
    }
    os_iostat_set_recent_count(n);
}

void os_iostat_deinit(void)
{
    os_iostat& s = rec();
    os_mutex2_free(&s.mutex);
    // The write ring is the second half of this block, so one free gives back both.
    if (s.read_ring != nullptr) {
        os_free(s.read_ring);
    }
    s.read_ring = nullptr;
    s.write_ring = nullptr;
    s.ring_size = 0;
}

int32_t os_iostat_set_recent_count(uint32_t n)
{
    // One block holds both rings: 1000 entries of 24 bytes per direction make 48000 bytes. It is
    // allocated and cleared before the lock, so recording waits only for the pointer swap.
    const uint64_t bytes = 2ull * n * sizeof(os_iostat_entry);
    auto* block = static_cast<os_iostat_entry*>(os_malloc(bytes));
    if (block == nullptr) {
        return 0;
    }
    memset(block, 0, bytes);
    os_iostat& s = rec();
    os_iostat_entry* old;
    {
        Guard g(&s.mutex);
        old = s.read_ring;
        s.ring_size = n;
        s.read_ring = block;
        s.write_ring = block + n;
        s.read_index = 0;
        s.write_index = 0;
    }
    if (old != nullptr) {
        os_free(old);
    }
    return 1;
}

void os_iostat_record(os_io_req* request)
{
    if (request->submit_time == 0) {
        return;
    }
    int64_t elapsed = request->completion_time - request->submit_time;
    // A completion time before the submit time counts as 0; the cast would turn a negative
    // difference into a huge latency.
    const uint64_t usec = elapsed < 0 ? 0 : static_cast<uint64_t>(elapsed);
    const uint32_t page_size = static_cast<uint32_t>(global_os_var.page_size);
    const bool single = request->length == page_size;
    // With 8192-byte pages, a 65536-byte request counts 8 pages and goes to the multi totals.
    const uint64_t pages = single ? 1 : (page_size == 0 ? 0 : request->length / page_size);
    const bool read = (request->flags & OS_IO_READ) != 0;

    os_iostat& s = rec();
    Guard g(&s.mutex);
    if (read) {
        add_request(single ? s.single_read : s.multi_read, pages, usec);
    } else {
        add_request(single ? s.single_write : s.multi_write, pages, usec);
    }
    uint32_t& index = read ? s.read_index : s.write_index;
    os_iostat_entry* ring = read ? s.read_ring : s.write_ring;
    if (s.ring_size != 0 && ring != nullptr) {
        // The index keeps counting and the remainder picks the slot: with 1000 entries, index 1003
        // overwrites slot 3.
        ring[index % s.ring_size] = os_iostat_entry{1, pages, usec};
    }
    index += 1;
}

void os_iostat_record_merge(os_io_req* lowest) { os_iostat_record(lowest); }

void os_iostat_get(uint64_t* requests, uint64_t* pages, uint64_t* usec, uint64_t* ring_valid,
                   uint64_t* ring_pages, uint64_t* ring_usec)
{
    *requests = *pages = *usec = 0;
    *ring_valid = *ring_pages = *ring_usec = 0;
    os_iostat& s = rec();
    Guard g(&s.mutex);
    *requests = s.single_read.requests + s.multi_read.requests;
    *pages = s.single_read.pages + s.multi_read.pages;
    *usec = s.single_read.usec + s.multi_read.usec;
    const uint32_t filled = s.read_index < s.ring_size ? s.read_index : s.ring_size;
    for (uint32_t i = 0; i < filled && s.read_ring != nullptr; i++) {
        *ring_valid += s.read_ring[i].valid;
        *ring_pages += s.read_ring[i].pages;
        *ring_usec += s.read_ring[i].usec;
    }
}

void os_iostat_get_ex(void* buffer)
{
    os_iostat& s = rec();
    Guard g(&s.mutex);
    // The copy holds the ring pointers, not the ring entries.
    memcpy(buffer, &s, sizeof s);
}

void os_iostat_clear(void)
{
    os_iostat& s = rec();
    Guard g(&s.mutex);
    s.single_read = os_iostat_total{};
    s.single_write = os_iostat_total{};
    s.multi_read = os_iostat_total{};
    s.multi_write = os_iostat_total{};
}

} // extern "C"
