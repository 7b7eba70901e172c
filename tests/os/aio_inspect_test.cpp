/* Tests of the page inspection. The real I/O system runs with its threads
   held by the host (hook slot 24), so that submitted requests stay in their
   slots while the page lists, the waiting times and the time-out simulation
   look at them; released, the requests complete and the slots empty. */
#include "os/aio_inspect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "cond_counts.h"
#include "fake_os_host.h"
#include "os/file_aio.h"
#include "os/os_memory.h"
#include "os/os_settings.h"
#include "os/thread.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::FakeOsHost;
using ziz_test::TempDir;
using ziz_test::wait_until;

// SetUp copies this value into global_os_var.page_size, so a buffer, a file offset and the I/O
// system agree on the page length. With kFilePages the file is 512 * 8192 = 4194304 bytes long,
// and page numbers used by the tests must stay below 512.
constexpr uint32_t kPage = 8192;
constexpr uint32_t kFilePages = 512;

/* A host page record with the fields the inspection reads. */
struct PageRec {
    // Zeroed first, so that whatever the constructor does not write reads as 0. The fields go in
    // with memcpy at the offsets of the header, which keeps the record free of a struct layout of
    // its own.
    alignas(8) uint8_t bytes[256] = {};
    PageRec(uint16_t space, uint16_t file, uint32_t no, uint32_t state, int16_t mark = 0)
    {
        memcpy(bytes + OS_IO_PAGE_SPACE_OFF, &space, 2);
        memcpy(bytes + OS_IO_PAGE_FILE_OFF, &file, 2);
        memcpy(bytes + OS_IO_PAGE_NO_OFF, &no, 4);
        memcpy(bytes + OS_IO_PAGE_STATE_OFF, &state, 4);
        memcpy(bytes + OS_IO_PAGE_MARK_OFF, &mark, 2);
    }
    void* rec() { return bytes; }
};


// Order and duplicates are lost here, so a test that cares about either has to check the count or
// the sequence separately.
std::set<void*> as_set(void** pages, uint32_t n) { return std::set<void*>(pages, pages + n); }

/* The host: parameters by number, the switch that holds the I/O threads
   and the page records whose completion was notified. */
class AioInspectTest : public testing::Test {
protected:
    // Settings and hook answers are put in place here, but the I/O system is not started: each
    // test first sets what it needs and then calls start() with its thread count.
    void SetUp() override
    {
        saved_ = global_os_var;
        global_os_var.page_size = kPage;
        global_os_var.io_batch_pages = 16;
        host_.set_answer(25, OS_THREAD_CPU_AUTO);
        // The parameter number is in args[2]. timing_ is read at the time of the call, so a test
        // can change it after SetUp, as long as it does so before start().
        host_.set_handler(6, [this](const FakeOsHost::Call& c) {
            return c.args[2] == OS_IO_PARA_TIMING1 ? int64_t{timing_} : int64_t{0};
        });
        // The answer is read afresh on each call. Storing 0 in hold_ is therefore enough to
        // release the threads, without installing another handler.
        host_.set_handler(24, [this](const FakeOsHost::Call&) { return int64_t{hold_.load()}; });
        // Called from the I/O threads, hence the lock around the set. args[2] is compared by the
        // tests with the page record given to submit().
        host_.set_handler(0, [this](const FakeOsHost::Call& c) {
            std::lock_guard<std::mutex> g(lock_);
            notified_.insert(reinterpret_cast<void*>(c.args[2]));
            return int64_t{0};
        });
        fd_ = ::open(dir_.file("data").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd_, 0);
        /* Reads past the end would stop the process. */
        ASSERT_EQ(::ftruncate(fd_, off_t{kFilePages} * kPage), 0);
    }
    // The order matters: the threads are released, the requests finish, the system stops, and only
    // then do the counting hooks, the file and the settings go, because working threads use them.
    // Discarded requests are left out of the wait, as their slots never become free and would make
    // it run out.
    void TearDown() override
    {
        // A test may end, or fail, with requests still held. Without this the wait below could not
        // succeed.
        hold_ = 0;
        if (started_) {
            /* Every request completes before the system goes. */
            EXPECT_TRUE(wait_until([&] { return busy_undiscarded() == 0; }));
            ziz_test::finishes("the stop of the I/O threads", os_file_sys_destory);
        }
        counting_.reset();
        ::close(fd_);
        global_os_var = saved_;
    }

    // Starts the system with the given number of I/O threads; 0 gives a running system without
    // any.
    void start(int32_t threads)
    {
        // Installed before the threads exist, so that their first wait is counted too.
        // io_threads_idle() compares the count with the number of threads and would never match if
        // a wait had been missed.
        counting_.emplace(&waits_);
        global_os_var.io_thread_count = threads;
        ASSERT_EQ(os_file_sys_init(&ctx_), 1);
        // Reached only after a successful init, since the ASSERT above returns from the function.
        // TearDown thus never stops a system that did not come up.
        started_ = true;
    }
    /* Queues one request of the page (its page number gives the offset). */
    void submit(PageRec& page, bool write = true)
    {
        // Page 30, for example, is read or written at byte 30 * 8192 = 245760.
        uint32_t no = os_io_page_no(page.rec());
        // The buffer has to outlive the request, which completes on another thread, so the fixture
        // keeps it. It is filled with the low byte of the page number: page 300 gives 300 - 256 =
        // 44.
        buffers_.emplace_back(kPage, static_cast<uint8_t>(no));
        auto fn = write ? os_file_write : os_file_read;
        ASSERT_EQ(fn(&ctx_, fd_, uint64_t{no} * kPage, buffers_.back().data(), kPage, OS_IO_NOTIFY,
                     page.rec()),
                  1);
    }
    /* Every I/O thread waits on its queue again and nothing is queued:
       whatever was submitted has been performed and its notice given. */
    bool io_threads_idle()
    {
        os_io_system* sys = os_sys_get();
        // The thread count is read under its own mutex and the queues below under theirs, one at a
        // time, so no two of these locks are held together.
        os_mutex2_enter(&sys->thread_mutex);
        const int total = static_cast<int>(sys->n_total);
        os_mutex2_exit(&sys->thread_mutex);
        uint32_t queued = 0;
        for (os_io_queue* q : {&sys->read_queue, &sys->write_queue}) {
            os_mutex2_enter(&q->mutex);
            queued += q->list.count;
            os_mutex2_exit(&q->mutex);
        }
        // An empty queue alone is not enough, since a thread may have taken the last request and
        // still be performing it. Only when all of them are back inside their waits is that work
        // over.
        return queued == 0 && waits_.inside.load() == total;
    }
    // Counts the slots that hold a page and were not discarded, that is the requests that will
    // still end with a free slot. The slots are read under their lock, as the I/O threads change
    // them.
    uint32_t busy_undiscarded()
    {
        uint32_t n = 0;
        os_io_slots_lock();
        for (uint32_t i = 0; i < os_io_slot_count(); i++) {
            os_io_req* r = os_io_slot_get(i);
            n += r->page != nullptr && r->discard == 0;
        }
        os_io_slots_unlock();
        return n;
    }
    /* The page records of the busy slots in slot order. */
    std::vector<void*> busy_in_slot_order()
    {
        std::vector<void*> out;
        os_io_slots_lock();
        for (uint32_t i = 0; i < os_io_slot_count(); i++)
            if (os_io_slot_get(i)->page != nullptr)
                out.push_back(os_io_slot_get(i)->page);
        os_io_slots_unlock();
        return out;
    }
    /* Sets the submit time of the request of a page, as if it had been
       submitted age_us ago (-1: not timed). */
    void age(PageRec& page, int64_t age_us)
    {
        os_io_slots_lock();
        for (uint32_t i = 0; i < os_io_slot_count(); i++) {
            os_io_req* r = os_io_slot_get(i);
            // An age of 2000000 puts the submit time two seconds before now; a negative age stores
            // 0, the value of a request that was not timed. A page that is in no slot changes
            // nothing, so the request must be submitted and held before this is called.
            if (r->page == page.rec())
                r->submit_time = age_us < 0 ? 0 : zq_get_usec_tick_count() - age_us;
        }
        os_io_slots_unlock();
    }
    /* Page records live as long as the fixture, past the last request. */
    PageRec& make(uint16_t space, uint16_t file, uint32_t no, uint32_t state, int16_t mark = 0)
    {
        // A deque does not move its elements when one is added at the end. The returned reference
        // and the address from rec(), by which the tests identify a page, stay valid as more
        // records are made.
        return pages_.emplace_back(space, file, no, state, mark);
    }
    // Returns a copy made under the lock, so the caller can compare it while I/O threads go on
    // inserting.
    std::set<void*> notified()
    {
        std::lock_guard<std::mutex> g(lock_);
        return notified_;
    }

    TempDir dir_;
    FakeOsHost host_;
    os_var saved_{};
    int fd_ = -1;
    int ctx_ = 0;
    bool started_ = false;
    // Starts at 1, so requests stay in their slots until a test stores 0. Atomic because the hook
    // reads it on the I/O threads.
    std::atomic<int> hold_{1};
    int64_t timing_ = 0;
    std::mutex lock_;
    std::set<void*> notified_;
    std::deque<std::vector<uint8_t>> buffers_;
    std::deque<PageRec> pages_;
    /* The I/O threads' waits on their queues, counted from the start. */
    ziz_test::CondCounts waits_{};
    // Declared after waits_, to which it points, so it is also destroyed first. It is optional
    // because the counting begins in start() and must end at a chosen point of TearDown.
    std::optional<ziz_test::CountingCondCalls> counting_;
};

TEST_F(AioInspectTest, WithoutIoThreadsEveryAnswerIsEmptyAndTheArrayUntouched)
{
    // The order counts: the first round runs before any start, the second starts the system with
    // no threads, and both must give the same answers.
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "no I/O threads" : "system not started");
        if (started)
            start(0);
        // The address of ctx_ serves as a marker that no page list would contain, so a write into
        // the array would show.
        void* pages[2] = {&ctx_, &ctx_};
        uint32_t capacity = 2;
        EXPECT_EQ(os_io_writing_page_get(&capacity, pages), pages);
        EXPECT_EQ(capacity, 0u);
        capacity = 2;
        EXPECT_EQ(os_local_io_page_get(&capacity, pages), pages);
        EXPECT_EQ(capacity, 0u);
        EXPECT_EQ(pages[0], &ctx_);
        EXPECT_EQ(pages[1], &ctx_);

        // The entry of sevens must survive, while the 99 in oldest must not: the call sets the
        // oldest age to 0 even when it lists nothing.
        os_io_timeout_page entries[1] = {{7, 7, 7}};
        capacity = 1;
        int64_t oldest = 99;
        EXPECT_EQ(os_io_timeout_page_get(0, &capacity, entries, &oldest), entries);
        EXPECT_EQ(capacity, 0u);
        EXPECT_EQ(oldest, 0);
        EXPECT_EQ(entries[0].page_no, 7u);

        EXPECT_EQ(os_io_page_num_get(), 0u);
        EXPECT_EQ(os_page_is_local_io(&ctx_), 0);
        // Printing is enabled before the capture, so that the line of the simulation reaches
        // stderr.
        aq_enable_print();
        testing::internal::CaptureStderr();
        os_io_timeout_simulation();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "simulation failed\n");
    }
}

TEST_F(AioInspectTest, PageListsFollowTheStateAndSkipMarkedPages)
{
    start(1);
    PageRec& writing = make(1, 2, 10, OS_IO_PAGE_STATE_WRITING);
    PageRec& writing_marked = make(1, 2, 11, OS_IO_PAGE_STATE_WRITING, OS_IO_PAGE_MARK_SKIP);
    PageRec& reading = make(1, 2, 12, OS_IO_PAGE_STATE_LOCAL_IO);
    PageRec& local_marked = make(1, 2, 13, OS_IO_PAGE_STATE_LOCAL_IO, OS_IO_PAGE_MARK_SKIP);
    // A state that neither list accepts. The page still occupies a slot, so it is counted and
    // reported as being in local I/O further down.
    PageRec& other_state = make(1, 2, 14, 7);
    // The mark 2 does not hide a page: this one is expected in both lists, unlike those marked
    // OS_IO_PAGE_MARK_SKIP.
    PageRec& writing_too = make(3, 4, 15, OS_IO_PAGE_STATE_WRITING, 2);
    // Its state says writing, but it has no request. It must appear nowhere, which shows that the
    // answers come from the slots and not from the state of a record.
    PageRec& never_submitted = make(1, 2, 16, OS_IO_PAGE_STATE_WRITING);
    for (PageRec* p : {&writing, &writing_marked, &other_state, &writing_too, &local_marked})
        submit(*p);
    submit(reading, false);

    void* pages[8] = {};
    // Capacity goes in as the room in the array and comes out as the number of pages listed, so it
    // is set again before each call.
    uint32_t capacity = 8;
    ASSERT_EQ(os_io_writing_page_get(&capacity, pages), pages);
    EXPECT_EQ(as_set(pages, capacity), (std::set<void*>{writing.rec(), writing_too.rec()}));

    capacity = 8;
    ASSERT_EQ(os_local_io_page_get(&capacity, pages), pages);
    EXPECT_EQ(as_set(pages, capacity),
              (std::set<void*>{writing.rec(), writing_too.rec(), reading.rec()}));
    /* Lists keep slot order. */
    std::vector<void*> expected;
    // The expected sequence is made by filtering the busy slots, which leaves the listed pages in
    // slot order whatever slots the requests got.
    for (void* p : busy_in_slot_order())
        if (p == writing.rec() || p == writing_too.rec() || p == reading.rec())
            expected.push_back(p);
    EXPECT_EQ(std::vector<void*>(pages, pages + capacity), expected);

    // Five writes and one read: the count takes in the marked pages and the unknown state that the
    // lists leave out.
    EXPECT_EQ(os_io_page_num_get(), 6u);
    EXPECT_EQ(os_page_is_local_io(other_state.rec()), 1);
    EXPECT_EQ(os_page_is_local_io(writing_marked.rec()), 1);
    EXPECT_EQ(os_page_is_local_io(never_submitted.rec()), 0);

    hold_ = 0;
    ASSERT_TRUE(wait_until([] { return os_io_page_num_get() == 0; }));
    // The record still has the writing state, yet the answer is now 0 because its slot was
    // emptied.
    EXPECT_EQ(os_page_is_local_io(writing.rec()), 0);
    capacity = 8;
    os_io_writing_page_get(&capacity, pages);
    EXPECT_EQ(capacity, 0u);
}

TEST_F(AioInspectTest, FullArraysAreReplacedByDoubledOnesAndTheCallersIsKept)
{
    start(1);
    std::set<void*> all;
    // All five pages are in the writing state, so both list functions tested below have to return
    // the same five.
    for (uint32_t i = 0; i < 5; i++) {
        PageRec& p = make(1, 2, 20 + i, OS_IO_PAGE_STATE_WRITING);
        submit(p);
        all.insert(p.rec());
    }

    // Five pages must fit. A capacity of 2 is too small, doubles to 4, is still too small and
    // becomes 8, whereas 5 is enough as it stands and keeps the array of the caller.
    struct Case {
        const char* name;
        uint32_t capacity;
        bool null_array;
        bool replaced;
    } cases[] = {
        {"2 grows to 4 and then 8", 2, false, true},
        {"none given", 0, true, true},
        {"capacity without an array", 3, true, true},
        {"exactly full", 5, false, false},
        {"room to spare", 9, false, false},
    };
    using Get = void** (*)(uint32_t*, void**);
    for (Get get : {Get{os_io_writing_page_get}, Get{os_local_io_page_get}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<void*> callers(std::max(c.capacity, 1u), &ctx_);
            void** given = c.null_array ? nullptr : callers.data();
            uint32_t capacity = c.capacity;
            void** got = get(&capacity, given);
            ASSERT_EQ(capacity, 5u);
            EXPECT_EQ(as_set(got, capacity), all);
            EXPECT_EQ(got != given, c.replaced);
            // A replacement belongs to the caller and is given back with os_free. The original
            // array is never freed by the call; here it is the storage of a vector, which frees it
            // itself.
            if (got != given)
                os_free(got);
        }
    }
}

TEST_F(AioInspectTest, WaitingRequestsAreListedByAgeWithTheOldest)
{
    // Set before start(), so that the system sees timing switched on whenever it asks for the
    // parameter.
    timing_ = 1;
    start(2);
    PageRec& old_write = make(1, 2, 30, OS_IO_PAGE_STATE_WRITING);
    PageRec& middle_read = make(5, 6, 31, OS_IO_PAGE_STATE_LOCAL_IO);
    PageRec& young_write = make(1, 2, 32, OS_IO_PAGE_STATE_WRITING);
    PageRec& untimed = make(1, 2, 33, 0);
    submit(old_write);
    submit(middle_read, false);
    submit(young_write);
    submit(untimed);
    // The ages are 10, 2 and 0.2 seconds, far enough apart for the minimums below to fall between
    // them; the fourth request has no submit time.
    age(old_write, 10000000);
    age(middle_read, 2000000);
    age(young_write, 200000);
    age(untimed, -1);

    using Id = std::tuple<uint16_t, uint16_t, uint32_t>;
    // A minimum of 0 lists even the untimed request. 100000 drops it, 1000000 also drops the one
    // of 0.2 seconds, 5000000 leaves the one of 10 seconds, and 60000000 leaves none, with an
    // oldest age of 0.
    struct Case {
        int64_t minimum;
        std::set<Id> ids;
        int64_t oldest_at_least;
    } cases[] = {
        {0, {{1, 2, 30}, {5, 6, 31}, {1, 2, 32}, {1, 2, 33}}, 10000000},
        {100000, {{1, 2, 30}, {5, 6, 31}, {1, 2, 32}}, 10000000},
        {1000000, {{1, 2, 30}, {5, 6, 31}}, 10000000},
        {5000000, {{1, 2, 30}}, 10000000},
        {60000000, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum);
        // Room for one entry only, so any case with two or more results must come back in a new
        // array, which is checked and freed below.
        os_io_timeout_page entries[1];
        uint32_t capacity = 1;
        int64_t oldest = -5;
        os_io_timeout_page* got = os_io_timeout_page_get(c.minimum, &capacity, entries, &oldest);
        std::set<Id> ids;
        for (uint32_t i = 0; i < capacity; i++)
            ids.emplace(got[i].space, got[i].file, got[i].page_no);
        EXPECT_EQ(ids, c.ids);
        // The set would hide an entry listed twice, so the count is compared as well.
        EXPECT_EQ(capacity, c.ids.size());
        EXPECT_GE(oldest, c.oldest_at_least);
        // Time goes on between setting the ages and the call, so the oldest is only required to
        // lie within five seconds above its nominal age.
        EXPECT_LT(oldest, c.oldest_at_least + 5000000);
        EXPECT_EQ(got != entries, c.ids.size() > 1);
        if (got != entries)
            os_free(got);
    }
}

TEST_F(AioInspectTest, SimulatedTimeOutDiscardsTheFirstBusyRequest)
{
    start(1);
    PageRec& a = make(1, 2, 40, OS_IO_PAGE_STATE_WRITING);
    PageRec& b = make(3, 4, 41, OS_IO_PAGE_STATE_LOCAL_IO);
    PageRec& c = make(1, 2, 42, OS_IO_PAGE_STATE_WRITING);
    submit(a);
    submit(b, false);
    submit(c);
    // Taken before anything is discarded, because the simulation picks by slot and the expected
    // lines have to follow the same order.
    std::vector<void*> order = busy_in_slot_order();
    ASSERT_EQ(order.size(), 3u);
    // Builds the expected line from the record. A record that is none of the three gives a
    // question mark, which makes the comparison fail instead of the helper.
    auto line_of = [&](void* rec) {
        for (PageRec* p : {&a, &b, &c})
            if (p->rec() == rec)
                return "page:(" + std::to_string(os_io_page_space(rec)) + ", " +
                       std::to_string(os_io_page_file(rec)) + ", " +
                       std::to_string(os_io_page_no(rec)) + "), status:(" +
                       std::to_string(p == &b ? OS_IO_PAGE_STATE_LOCAL_IO
                                              : OS_IO_PAGE_STATE_WRITING) +
                       ") simulation io timeout discard\n";
        return std::string("?");
    };

    aq_enable_print();
    testing::internal::CaptureStderr();
    os_io_timeout_simulation();
    // The second call must pass over the request discarded by the first and take the next slot,
    // hence the lines of order[0] and order[1].
    os_io_timeout_simulation();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line_of(order[0]) + line_of(order[1]));

    hold_ = 0;
    /* The discarded requests are still performed, without a notice, and
       their slots stay taken. */
    ASSERT_TRUE(wait_until([&] { return notified().count(order[2]) == 1; }));
    ASSERT_TRUE(wait_until([&] { return busy_undiscarded() == 0; }));
    // Discarded requests give no notice, so the set of notices cannot tell when they are done.
    // Once the threads are idle they have been performed, and a notice missing from the set is
    // then really missing.
    ASSERT_TRUE(wait_until([&] { return io_threads_idle(); }));
    EXPECT_EQ(notified(), std::set<void*>{order[2]});
    EXPECT_EQ(os_io_page_num_get(), 2u);
    EXPECT_EQ(os_page_is_local_io(order[0]), 1);
    EXPECT_EQ(os_page_is_local_io(order[2]), 0);

    // Two slots are still taken, but both are already discarded, so the simulation finds nothing
    // to discard and says so.
    testing::internal::CaptureStderr();
    os_io_timeout_simulation();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "simulation failed\n");
}

/* The lists are taken while the I/O threads work: every page listed is
   one that was submitted, and the lists end empty. */
TEST_F(AioInspectTest, ListsAreConsistentWhileThreadsWork)
{
    // Cleared before start(), so requests are performed as soon as they are queued and the slots
    // change while the watcher reads them.
    hold_ = 0;
    start(2);
    // Must not exceed kFilePages, as the page numbers run from 0 to 399 and give the file offsets.
    constexpr uint32_t kPages = 400;
    std::vector<PageRec*> recs;
    std::set<void*> ours;
    for (uint32_t i = 0; i < kPages; i++) {
        recs.push_back(&make(1, 2, i, i % 2 ? OS_IO_PAGE_STATE_WRITING : OS_IO_PAGE_STATE_LOCAL_IO));
        // The set is complete before the watcher starts and is not changed afterwards, so the
        // watcher reads it without a lock.
        ours.insert(recs.back()->rec());
    }

    std::atomic<bool> done{false};
    std::atomic<int> strangers{0};
    ziz_test::Thread watcher("the watcher", [&] {
        // Small on purpose: more than four busy pages force the replacement of the array while the
        // threads work. The array is not initialised, and only the first capacity entries are
        // read.
        void* pages[4];
        while (!done.load()) {
            uint32_t capacity = 4;
            void** got = os_local_io_page_get(&capacity, pages);
            for (uint32_t i = 0; i < capacity; i++)
                strangers += ours.count(got[i]) == 0;
            if (got != pages)
                os_free(got);
            os_io_page_num_get();
        }
    });
    for (PageRec* p : recs)
        submit(*p);
    ASSERT_TRUE(wait_until([&] { return notified().size() == kPages; }));
    // Must come before the join, since the watcher loops until it sees the flag.
    done = true;
    watcher.join();
    EXPECT_EQ(strangers.load(), 0);
    /* A thread takes its page off the count after the notice. */
    EXPECT_TRUE(wait_until([] { return os_io_page_num_get() == 0u; }))
        << os_io_page_num_get() << " pages still counted";
}

}  // namespace
