/* Tests of the asynchronous page I/O: synchronous requests without I/O
   threads, the I/O threads and their shut-down, gathering and merging of
   neighbouring page writes (counted at the pwrite system call), the order of
   two writes of one page, discarded requests, the pause word, slow-request
   warnings and the page-write task records. */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "fake_os_host.h"
#include "seam.h"
#include "log_capture.h"
#include "os/file_aio.h"
#include "os/interlock.h"
#include "os/os_settings.h"
#include "os/thread.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::FakeOsHost;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;
using ziz_test::wait_until;

// Serves as the configured page size and the length of a whole-page request, and turns page
// numbers into file offsets. Page 3 starts at 3 * 8192 = 24576.
constexpr uint32_t kAioPage = 8192;
/* What the fake host's hash-table slot answers. */
constexpr int64_t kShareTable = 0x5000;

/* A host page record with the fields the I/O system reads. */
struct AioPageRec {
    // Zeroed, so a field the constructor leaves out reads as 0. The array must reach past the
    // highest OS_IO_PAGE offset used below.
    alignas(8) uint8_t bytes[256] = {};
    AioPageRec(uint16_t space, uint16_t file, uint32_t no, void* frame = nullptr)
    {
        // Stores the pointer itself, not the page content, so the frame buffer has to outlive the
        // record.
        memcpy(bytes + OS_IO_PAGE_FRAME_OFF, &frame, sizeof frame);
        memcpy(bytes + OS_IO_PAGE_SPACE_OFF, &space, 2);
        memcpy(bytes + OS_IO_PAGE_FILE_OFF, &file, 2);
        memcpy(bytes + OS_IO_PAGE_NO_OFF, &no, 4);
    }
};

std::vector<uint8_t> page_image(uint8_t fill) { return std::vector<uint8_t>(kAioPage, fill); }

/* The host: parameters by number, a switch that holds the I/O threads
   (slot 24), completions and thread names recorded. */
class AioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the first change, so that TearDown can put the process-wide settings back
        // for the next test.
        saved_ = global_os_var;
        global_os_var.page_size = kAioPage;
        global_os_var.io_batch_pages = 16;
        host_.set_answer(25, OS_THREAD_CPU_AUTO);
        host_.set_answer(8, kShareTable);
        // The third argument carries the parameter number. A number no test has set answers 0, so
        // a parameter is off unless param() turned it on.
        host_.set_handler(6, [this](const FakeOsHost::Call& c) {
            return param_value(static_cast<uint32_t>(c.args[2]));
        });
        // Read afresh on every call, so a test can set hold_ to 1, queue its requests and then
        // release them together. Without the hold a thread could take the first request before the
        // second is queued.
        host_.set_handler(24, [this](const FakeOsHost::Call&) { return int64_t{hold_.load()}; });
        // The third argument is the address of the page record, which tells a test whose request
        // completed. The handler runs on I/O threads as well as on the calling thread, hence the
        // lock.
        host_.set_handler(0, [this](const FakeOsHost::Call& c) {
            std::lock_guard<std::mutex> g(lock_);
            completed_pages_.push_back(c.args[2]);
            return int64_t{0};
        });
        host_.set_handler(4, [this](const FakeOsHost::Call& c) {
            std::lock_guard<std::mutex> g(lock_);
            thread_names_.push_back(c.texts[0]);
            return int64_t{0};
        });
        fd_ = ::open(dir_.file("data").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        // The threads stop before the file is closed, because a request still queued needs fd_. A
        // test that already called stop() has cleared started_ and is not stopped twice.
        if (started_)
            ziz_test::finishes("the stop of the I/O threads", os_file_sys_destory);
        // The pause word is global. Left at 1 it would carry over into the next test.
        os_interlock_set(&g_io_stop, 0);
        ::close(fd_);
        global_os_var = saved_;
    }

    void param(uint32_t number, int64_t value)
    {
        // Taken because I/O threads and submitters look parameters up while a test may be changing
        // them.
        std::lock_guard<std::mutex> g(lock_);
        params_[number] = value;
    }
    int64_t param_value(uint32_t number)
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = params_.find(number);
        return it == params_.end() ? int64_t{0} : it->second;
    }
    void start(int32_t threads)
    {
        // Has to be set before os_file_sys_init. A count of n gives 2 * n threads and 64 * n
        // slots, and 0 gives no threads at all.
        global_os_var.io_thread_count = threads;
        // A failed assertion leaves only this helper, not the calling test. started_ then stays
        // false, so TearDown does not stop a system that never started.
        ASSERT_EQ(os_file_sys_init(&ctx_), 1);
        started_ = true;
    }
    void stop()
    {
        ziz_test::finishes("the stop of the I/O threads", os_file_sys_destory);
        // Lets the same test start again with another setting, and keeps TearDown from stopping a
        // second time.
        started_ = false;
    }
    size_t completions()
    {
        std::lock_guard<std::mutex> g(lock_);
        return completed_pages_.size();
    }
    std::vector<uint8_t> file_bytes(uint64_t offset, size_t n)
    {
        std::vector<uint8_t> out(n);
        // Reads by offset, without moving the file position. A short read is recorded as a
        // failure, but the vector still has n bytes, with zeros where nothing was read.
        EXPECT_EQ(::pread(fd_, out.data(), n, static_cast<off_t>(offset)), static_cast<ssize_t>(n));
        return out;
    }
    /* The slots that hold a page record. */
    uint32_t busy_slots()
    {
        // Counted under the slots lock, so the number is one consistent snapshot. Tests wait for
        // this as well as for completions, since a completion alone does not show that the slot
        // has been given back.
        uint32_t n = 0;
        os_io_slots_lock();
        for (uint32_t i = 0; i < os_io_slot_count(); i++)
            n += os_io_slot_get(i)->page != nullptr;
        os_io_slots_unlock();
        return n;
    }

    TempDir dir_;
    FakeOsHost host_;
    os_var saved_{};
    int fd_ = -1;
    // Only the address matters: it is passed as the context and compared with the first argument
    // of the completion call.
    int ctx_ = 0;
    bool started_ = false;
    std::atomic<int> hold_{0};
    // Guards params_, completed_pages_ and thread_names_, and in AioMergeTest writes_ too. Some
    // tests clear these without it, but only while no I/O thread is running.
    std::mutex lock_;
    std::map<uint32_t, int64_t> params_;
    std::vector<uint64_t> completed_pages_;
    std::vector<std::string> thread_names_;
};

TEST_F(AioTest, WithoutThreadsRequestsRunAtOnceWithFixedFlags)
{
    // One row per request. With a thread count of 0 the request is finished when the call returns,
    // so the checks below need no waiting.
    struct Case {
        bool write;
        int64_t copy;
        uint32_t expected_flags;
    };
    const Case cases[] = {{true, 0, OS_IO_WRITE | OS_IO_SYNC},
                          {true, 1, OS_IO_WRITE | OS_IO_SYNC},
                          {false, 0, OS_IO_READ | OS_IO_SYNC}};
    start(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.write << " copy " << c.copy);
        // Set after start(), so the second row passes only if the copy parameter is looked up for
        // each request and not just once at the start.
        param(OS_IO_PARA_COPY, c.copy);
        // Clears the call counts so that each row can expect exactly one completion. The handlers
        // must survive it, as the rows still depend on the parameter lookup.
        host_.reset();
        // The buffer for a read starts as zeros, so a 0x77 in it afterwards can only have come
        // from the file.
        auto image = page_image(c.write ? 0x5A : 0);
        if (!c.write) {
            ASSERT_EQ(::pwrite(fd_, page_image(0x77).data(), kAioPage, 2 * kAioPage), (ssize_t)kAioPage);
        }
        // The image is also the record's frame, so the transfer does not count as part of a page
        // and no such flag is expected.
        AioPageRec page(1, 2, 2, image.data());
        auto fn = c.write ? os_file_write : os_file_read;
        /* The caller's flags are replaced, NOTIFY included. */
        ASSERT_EQ(fn(&ctx_, fd_, 2 * kAioPage, image.data(), kAioPage, OS_IO_NOTIFY, page.bytes), 1);
        ASSERT_EQ(host_.calls(0), 1);
        auto call = host_.last(0);
        EXPECT_EQ(call.args[0], reinterpret_cast<uint64_t>(&ctx_));
        EXPECT_EQ(call.args[2], reinterpret_cast<uint64_t>(page.bytes));
        EXPECT_EQ(call.args[3], c.expected_flags);
        /* A copied page is written from a 512-aligned copy of its own. */
        const uint64_t buffer = call.args[1];
        // Comparing addresses is what shows the copy: with the parameter at 1 the hook sees
        // another buffer, otherwise the caller's own.
        if (c.copy == 1) {
            EXPECT_NE(buffer, reinterpret_cast<uint64_t>(image.data()));
            EXPECT_EQ(buffer % 512, 0u);
        } else {
            EXPECT_EQ(buffer, reinterpret_cast<uint64_t>(image.data()));
        }
        if (c.write) {
            // Slot 3 is called for a written page and not for a read one.
            EXPECT_EQ(host_.calls(3), 1);
            EXPECT_EQ(file_bytes(2 * kAioPage, kAioPage), page_image(0x5A));
        } else {
            EXPECT_EQ(host_.calls(3), 0);
            EXPECT_EQ(image, page_image(0x77));
        }
    }
}

TEST_F(AioTest, PartOfAPageIsFlaggedForTheHooks)
{
    // Both writes below are 512 bytes of page 0 and differ only in the buffer address. It is
    // therefore the comparison with the record's frame, not the length, that sets the flag.
    start(0);
    std::vector<uint8_t> frame(kAioPage), part(512, 0x31);
    AioPageRec page(1, 1, 0, frame.data());
    os_file_write(&ctx_, fd_, 0, part.data(), 512, 0, page.bytes);
    EXPECT_EQ(host_.last(0).args[3], OS_IO_WRITE | OS_IO_SYNC | OS_IO_PART_PAGE);
    /* The page's own frame is never a part, whatever the length. */
    os_file_write(&ctx_, fd_, 0, frame.data(), 512, 0, page.bytes);
    EXPECT_EQ(host_.last(0).args[3], OS_IO_WRITE | OS_IO_SYNC);
}

TEST_F(AioTest, HostGetsTwoThreadsPerCountAndStopWaitsForAllOfThem)
{
    for (int32_t n : {1, 3}) {
        SCOPED_TRACE(n);
        host_.reset();
        // No lock is needed here: on the first pass nothing has started, and on the second stop()
        // has already ended the threads.
        thread_names_.clear();
        start(n);
        EXPECT_EQ(host_.calls(25), 2 * n);
        EXPECT_EQ(host_.last(25).texts[0], "zq_osio_thd");
        // Each thread reports its name from its own run, some time after the start returns, so
        // this count is waited for. The slot 25 calls above are complete as soon as the start
        // returns.
        ASSERT_TRUE(wait_until([&] { return host_.calls(4) == 2 * n; }));
        EXPECT_EQ(thread_names_, std::vector<std::string>(2 * n, "zq_osio_thd"));
        EXPECT_EQ(host_.last(4).args[2], 0x4000000000u);
        EXPECT_EQ(host_.last(4).texts[1], "os io thread");
        EXPECT_EQ(os_io_slot_count(), 64u * n);
        EXPECT_EQ(host_.calls(8), 1);
        EXPECT_EQ(host_.last(8).args[0], 1000u);
        // The handle that slot 8 answered is kept here and must come back through slot 9 at the
        // stop, which is checked below.
        EXPECT_EQ(os_sys_get()->share_table, reinterpret_cast<zq_hash_table*>(kShareTable));
        /* Every thread has left (slot 5) once the stop returns. */
        stop();
        // Checked without waiting on purpose: a stop that returned before the last thread left
        // would show a smaller count. For n = 3 it must be 6 at once.
        EXPECT_EQ(host_.calls(5), 2 * n);
        EXPECT_EQ(host_.calls(9), 1);
        EXPECT_EQ(host_.last(9).args[0], uint64_t{kShareTable});
        EXPECT_EQ(os_io_slot_count(), 0u);
    }
}

/* Queued requests of one file and group built by hand, gathered without
   any I/O thread. */
class AioCollectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = global_os_var;
        global_os_var.page_size = kAioPage;
        // Sets the size of a page group. With 16, pages 0 to 15 form one group and 16 to 31 the
        // next, which the cases with pages 3, 20 and 21 depend on.
        global_os_var.io_batch_pages = 16;
        os_mutex2_create(&queue_.mutex);
    }
    void TearDown() override
    {
        os_mutex2_free(&queue_.mutex);
        global_os_var = saved_;
    }
    struct Req {
        uint32_t page_no;
        // Just a number to tell files apart. No descriptor is opened, as gathering only relinks
        // requests and transfers nothing.
        int32_t handle = 5;
        uint32_t flags = OS_IO_WRITE;
        int64_t age_us = -1; /* -1: not timed */
    };
    /* Queues in the order given (the first is the oldest); answers the
       page numbers of the run from its lowest, and those left queued from
       the oldest. */
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> collect(const std::vector<Req>& reqs)
    {
        pages_.clear();
        // Sized in full before any linking, because the list holds raw pointers into this vector
        // and growth would move the requests.
        slots_.assign(reqs.size(), os_io_req{});
        // Reserved for the same reason: each request keeps a pointer to the bytes of its record,
        // which a reallocation would leave dangling.
        pages_.reserve(reqs.size());
        // Read once, so that all ages in a case are measured from the same moment.
        const int64_t now = zq_get_usec_tick_count();
        for (size_t i = 0; i < reqs.size(); i++) {
            pages_.emplace_back(1, 2, reqs[i].page_no);
            os_io_req& r = slots_[i];
            r.page = pages_.back().bytes;
            r.handle = reqs[i].handle;
            r.flags = reqs[i].flags;
            r.length = kAioPage;
            r.offset = uint64_t{reqs[i].page_no} * kAioPage;
            // An age of 6000000 puts the submit time six seconds back. A negative age stores 0,
            // which marks the request as not timed.
            r.submit_time = reqs[i].age_us < 0 ? 0 : now - reqs[i].age_us;
            // New requests go in at the front, so first is the newest, last the oldest, and prev
            // leads towards newer ones. Queuing 3, 4, 5 gives first = 5 and last = 3.
            r.next = queue_.list.first;
            r.prev = nullptr;
            if (queue_.list.first != nullptr)
                queue_.list.first->prev = &r;
            else
                queue_.list.last = &r;
            queue_.list.first = &r;
            queue_.list.count++;
        }
        os_io_req_list out{};
        os_io_collect_consecutive_page(&queue_, &out);
        std::vector<uint32_t> run, left;
        // The gathered list ends at its lowest page, so walking from last through prev gives
        // ascending page numbers.
        for (os_io_req* r = out.last; r != nullptr; r = r->prev)
            run.push_back(os_io_page_no(r->page));
        for (os_io_req* r = queue_.list.last; r != nullptr; r = r->prev)
            left.push_back(os_io_page_no(r->page));
        // The count is kept apart from the links. Comparing the two catches a request that was
        // unlinked without being counted, or the reverse.
        EXPECT_EQ(out.count, run.size());
        EXPECT_EQ(queue_.list.count, left.size());
        // Only the list head is cleared, so the next case starts empty. The links inside slots_
        // stay as they were and can still be inspected by a test.
        queue_.list = os_io_req_list{};
        return {run, left};
    }

    os_var saved_{};
    os_io_queue queue_{};
    std::vector<AioPageRec> pages_;
    std::vector<os_io_req> slots_;
};

TEST_F(AioCollectTest, GathersTheFirstGapFreeRunOfTheOldestRequestsGroup)
{
    using V = std::vector<uint32_t>;
    struct Case {
        const char* name;
        std::vector<Req> queued;
        V run;
        V left;
    };
    // The oldest request picks the file and group, and the run then starts at the lowest page
    // queued there: with 5 queued before 2, the run is 2 and 5 stays. In the case of 20, 3 and 21
    // the oldest is 20, so page 3 is left although it is lower. The two write ages place the limit
    // for going alone between 4 and 6 seconds.
    const Case cases[] = {
        {"neighbours merge, a gap stays", {{3}, {4}, {5}, {7}}, {3, 4, 5}, {7}},
        {"ascending whatever the queue order", {{5}, {3}, {4}}, {3, 4, 5}, {}},
        {"the oldest need not be in the run", {{5}, {2}}, {2}, {5}},
        {"other groups stay", {{20}, {3}, {21}}, {20, 21}, {3}},
        {"another file stays", {{3}, {Req{4, 6}}, {5}}, {3}, {4, 5}},
        {"a newer image of a position wins", {{4}, {5}, {4}}, {4, 5}, {4}},
        {"an old write goes alone", {{Req{3, 5, OS_IO_WRITE, 6000000}}, {4}}, {3}, {4}},
        {"a young write waits for neighbours",
         {{Req{3, 5, OS_IO_WRITE, 4000000}}, {4}}, {3, 4}, {}},
        {"an old read goes alone", {{Req{3, 5, OS_IO_READ, 600000}}, {Req{4, 5, OS_IO_READ}}},
         {3}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [run, left] = collect(c.queued);
        EXPECT_EQ(run, c.run);
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(AioCollectTest, NewerImageOfAPositionIsTheOneGathered)
{
    // slots_ follows the queue order: index 0 is the older request of page 4, index 1 is page 5
    // and index 2 is the newer request of page 4.
    collect({{4}, {5}, {4}});
    /* Unlinked into the run: the newer request of page 4 and page 5; the
       older request of page 4 was still queued alone. */
    os_io_req* older = &slots_[0];
    os_io_req* newer = &slots_[2];
    // In a run prev leads to the next higher page and next to the lower one, so page 4 and page 5
    // must point at each other.
    EXPECT_EQ(newer->prev, &slots_[1]);
    EXPECT_EQ(slots_[1].next, newer);
    EXPECT_EQ(older->next, nullptr);
    EXPECT_EQ(older->prev, nullptr);
}

/* Merged page writes through a write thread, counted at pwrite. */
class AioMergeTest : public AioTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since it opens the file and installs the host handlers the
        // threads will use.
        AioTest::SetUp();
        // Records offset and length, then performs the real write so that file contents can be
        // checked too. The entry is made before the write happens, so tests wait for completions
        // before they trust the file. The lock is dropped first, which keeps it from being held
        // across the system call.
        fs_.replace<&ziz_sys_table::pwrite>(
            [this](int fd, const void* b, size_t n, off_t off) {
                {
                    std::lock_guard<std::mutex> g(lock_);
                    writes_.push_back({static_cast<uint64_t>(off), n});
                }
                return fs_.real<&ziz_sys_table::pwrite>()(fd, b, n, off);
            });
    }
    std::vector<std::pair<uint64_t, size_t>> writes()
    {
        std::lock_guard<std::mutex> g(lock_);
        return writes_;
    }
    // Destroyed only after TearDown has stopped the threads, so the replaced call stays in place
    // for as long as a thread can use it.
    ScopedSeam fs_;
    std::vector<std::pair<uint64_t, size_t>> writes_;
};

TEST_F(AioMergeTest, NeighbouringPagesGoOutInOneWriteAndAGapStaysForLater)
{
    param(OS_IO_PARA_SPLIT_MERGE, 1);
    param(OS_IO_PARA_TIMING1, 1);
    start(1);
    // All four requests have to be queued before a thread gathers. Otherwise page 3 could go out
    // alone and the count of writes would vary.
    hold_ = 1;
    std::vector<std::vector<uint8_t>> images;
    std::vector<AioPageRec> pages;
    // Keeps the records in place, as the queued requests hold pointers to their bytes.
    pages.reserve(4);
    for (uint32_t no : {3u, 4u, 5u, 7u}) {
        images.push_back(page_image(static_cast<uint8_t>(0x10 + no)));
        pages.emplace_back(1, 2, no);
    }
    size_t i = 0;
    for (uint32_t no : {3u, 4u, 5u, 7u}) {
        os_file_write(&ctx_, fd_, uint64_t{no} * kAioPage, images[i].data(), kAioPage, OS_IO_NOTIFY,
                      pages[i].bytes);
        i++;
    }
    EXPECT_TRUE(writes().empty());
    hold_ = 0;
    ASSERT_TRUE(wait_until([&] { return completions() == 4; }));
    ASSERT_TRUE(wait_until([&] { return busy_slots() == 0; }));
    auto w = writes();
    ASSERT_EQ(w.size(), 2u);
    // Pages 3 to 5 become one write of 24576 bytes at offset 24576. Page 6 is missing, so page 7
    // follows as 8192 bytes at offset 57344.
    EXPECT_EQ(w[0], std::make_pair(uint64_t{3} * kAioPage, size_t{3} * kAioPage));
    EXPECT_EQ(w[1], std::make_pair(uint64_t{7} * kAioPage, size_t{kAioPage}));
    i = 0;
    for (uint32_t no : {3u, 4u, 5u, 7u})
        EXPECT_EQ(file_bytes(uint64_t{no} * kAioPage, kAioPage), images[i++]) << "page " << no;
    // Slot 3 is called for each page, not for each system call: four calls for two writes.
    EXPECT_EQ(host_.calls(3), 4);

    /* One multi-page write of three pages and one single-page write. */
    os_iostat s;
    os_iostat_get_ex(&s);
    EXPECT_EQ(s.multi_write.requests, 1u);
    EXPECT_EQ(s.multi_write.pages, 3u);
    EXPECT_EQ(s.single_write.requests, 1u);
    // Advances once per write that goes out, whatever the number of pages in it.
    EXPECT_EQ(s.write_index, 2u);
}

TEST_F(AioMergeTest, MergingOffWritesEveryPageAlone)
{
    // Pages 3 and 4 are neighbours and queued together, so only this setting keeps them from
    // becoming one write.
    param(OS_IO_PARA_SPLIT_MERGE, 0);
    start(1);
    hold_ = 1;
    std::vector<uint8_t> a = page_image(1), b = page_image(2);
    AioPageRec pa(1, 2, 3), pb(1, 2, 4);
    os_file_write(&ctx_, fd_, 3 * kAioPage, a.data(), kAioPage, OS_IO_NOTIFY, pa.bytes);
    os_file_write(&ctx_, fd_, 4 * kAioPage, b.data(), kAioPage, OS_IO_NOTIFY, pb.bytes);
    hold_ = 0;
    ASSERT_TRUE(wait_until([&] { return completions() == 2; }));
    EXPECT_EQ(writes().size(), 2u);
    EXPECT_EQ(file_bytes(3 * kAioPage, kAioPage), a);
    EXPECT_EQ(file_bytes(4 * kAioPage, kAioPage), b);
}

TEST_F(AioMergeTest, OlderImageOfAPageIsNeverWrittenAfterANewerOne)
{
    /* Both modes: merged writes on one queue; or alternating queues, where
       the two writes land on different threads. */
    for (int64_t merged : {1, 0}) {
        SCOPED_TRACE(merged);
        param(OS_IO_PARA_SPLIT_MERGE, merged);
        // Cleared before each start, while no thread runs, so that the counts below belong to one
        // mode.
        completed_pages_.clear();
        writes_.clear();
        start(1);
        hold_ = 1;
        std::vector<uint8_t> v1 = page_image(0xA1), v2 = page_image(0xB2);
        AioPageRec page(1, 2, 6);
        os_file_write(&ctx_, fd_, 6 * kAioPage, v1.data(), kAioPage, OS_IO_NOTIFY, page.bytes);
        os_file_write(&ctx_, fd_, 6 * kAioPage, v2.data(), kAioPage, OS_IO_NOTIFY, page.bytes);
        hold_ = 0;
        ASSERT_TRUE(wait_until([&] { return completions() == 2; }));
        ASSERT_TRUE(wait_until([&] { return busy_slots() == 0; }));
        EXPECT_EQ(file_bytes(6 * kAioPage, kAioPage), v2);
        // Two completions but a single write: the superseded image is never sent to the file, yet
        // its submitter is still notified.
        EXPECT_EQ(writes().size(), 1u);
        stop();
    }
}

TEST_F(AioMergeTest, ShorterNewerWriteWaitsForTheQueuedLongerOne)
{
    param(OS_IO_PARA_SPLIT_MERGE, 1);
    /* A submitter asks which queue to use just before it orders its write
       against the queued ones: once the later writer has asked, it is at
       the ordering step, where it must wait. */
    static thread_local bool t_later_writer = false;
    std::atomic<bool> later_orders{false};
    // Replaces the fixture's handler, so it must still answer the parameters itself. The flag is
    // thread-local, which keeps the first writer and the I/O threads from setting later_orders.
    // The captured local is written only by the later thread, which is joined before the test
    // ends.
    host_.set_handler(6, [this, &later_orders](const FakeOsHost::Call& c) {
        const auto number = static_cast<uint32_t>(c.args[2]);
        if (t_later_writer && number == OS_IO_PARA_SPLIT_MERGE)
            later_orders = true;
        return param_value(number);
    });
    start(1);
    hold_ = 1;
    // The newer write covers only 512 of the 8192 bytes. If it simply replaced the queued one,
    // bytes 512 to 8191 would never reach the file.
    std::vector<uint8_t> full = page_image(0xC3), head(512, 0xD4);
    AioPageRec page(1, 2, 9);
    os_file_write(&ctx_, fd_, 9 * kAioPage, full.data(), kAioPage, OS_IO_NOTIFY, page.bytes);
    ziz_test::Thread later("the shorter newer write", [&] {
        t_later_writer = true;
        os_file_write(&ctx_, fd_, 9 * kAioPage, head.data(), 512, OS_IO_NOTIFY, page.bytes);
    });
    ziz_test::await("the shorter write to reach the ordering step",
                    [&] { return later_orders.load(); });
    EXPECT_FALSE(later.finished()) << "queued while the longer write is held";
    hold_ = 0;
    later.join();
    ASSERT_TRUE(wait_until([&] { return completions() == 2; }));
    std::vector<uint8_t> expected = full;
    // Both writes must show: the first 512 bytes come from the newer one and the rest from the
    // longer one, which proves the order.
    std::fill(expected.begin(), expected.begin() + 512, 0xD4);
    EXPECT_EQ(file_bytes(9 * kAioPage, kAioPage), expected);
}

TEST_F(AioMergeTest, DiscardedRequestGetsNoCompletionAndKeepsItsSlot)
{
    param(OS_IO_PARA_SPLIT_MERGE, 1);
    start(1);
    hold_ = 1;
    std::vector<uint8_t> a = page_image(1), b = page_image(2);
    AioPageRec pa(1, 2, 3), pb(1, 2, 40);
    os_file_write(&ctx_, fd_, 3 * kAioPage, a.data(), kAioPage, OS_IO_NOTIFY, pa.bytes);
    os_io_slots_lock();
    // The submitter gets no handle to its request, so the slot is found by the address of its page
    // record, under the lock that guards the slots.
    for (uint32_t i = 0; i < os_io_slot_count(); i++) {
        if (os_io_slot_get(i)->page == pa.bytes)
            os_io_req_discard_set(os_io_slot_get(i));
    }
    os_io_slots_unlock();
    // Page 40 lies in another group than page 3, so it is not gathered with the discarded request.
    // Its completion shows that the thread carries on afterwards.
    os_file_write(&ctx_, fd_, 40 * kAioPage, b.data(), kAioPage, OS_IO_NOTIFY, pb.bytes);
    hold_ = 0;
    ASSERT_TRUE(wait_until([&] { return completions() == 1; }));
    ASSERT_TRUE(wait_until([&] { return busy_slots() == 1; }));
    {
        std::lock_guard<std::mutex> g(lock_);
        EXPECT_EQ(completed_pages_[0], reinterpret_cast<uint64_t>(pb.bytes));
    }
    /* Written all the same, but its slot never returns. */
    EXPECT_EQ(writes().size(), 2u);
    // One count gives 64 slots. The discarded request keeps one, which leaves 63.
    EXPECT_EQ(os_sys_get()->free_list.count, 63u);
}

TEST_F(AioMergeTest, PauseHoldsEveryThreadUntilResumed)
{
    // Turns the pause protocol on. g_io_stop then goes from 1, a pause is wanted, to 2, every
    // thread is paused, and back to 0 to resume.
    param(OS_IO_PARA_PAUSE, 2);
    param(OS_IO_PARA_SPLIT_MERGE, 1);
    start(2);
    os_io_system* sys = os_sys_get();
    os_interlock_set(&g_io_stop, 1);
    /* The host wakes the idle threads so that they reach the pause. */
    os_semaphore_batch_v(&sys->read_queue.sema, 2);
    os_semaphore_batch_v(&sys->write_queue.sema, 2);
    ASSERT_TRUE(wait_until([] { return os_interlock_read(&g_io_stop) == 2; }));
    std::vector<uint8_t> a = page_image(9);
    AioPageRec pa(1, 2, 3);
    os_file_write(&ctx_, fd_, 3 * kAioPage, a.data(), kAioPage, OS_IO_NOTIFY, pa.bytes);
    /* Every thread sits in the pause and the request waits in its queue. */
    os_mutex2_enter(&sys->thread_mutex);
    // Both counters are read under the mutex, so they belong to the same moment.
    EXPECT_EQ(sys->n_paused, sys->n_total);
    os_mutex2_exit(&sys->thread_mutex);
    os_mutex2_enter(&sys->write_queue.mutex);
    EXPECT_EQ(sys->write_queue.list.count, 1u);
    os_mutex2_exit(&sys->write_queue.mutex);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(completions(), 0u);
    os_interlock_set(&g_io_stop, 0);
    ASSERT_TRUE(wait_until([&] { return completions() == 1; }));
    EXPECT_EQ(file_bytes(3 * kAioPage, kAioPage), a);
}

TEST_F(AioMergeTest, PauseWordIsIgnoredWhenTheProtocolIsOff)
{
    // OS_IO_PARA_PAUSE is left unset and so reads as 0. The word then keeps the 1 written below,
    // where the protocol would have raised it to 2.
    param(OS_IO_PARA_SPLIT_MERGE, 1);
    start(1);
    os_interlock_set(&g_io_stop, 1);
    std::vector<uint8_t> a = page_image(9);
    AioPageRec pa(1, 2, 3);
    os_file_write(&ctx_, fd_, 3 * kAioPage, a.data(), kAioPage, OS_IO_NOTIFY, pa.bytes);
    ASSERT_TRUE(wait_until([&] { return completions() == 1; }));
    EXPECT_EQ(os_interlock_read(&g_io_stop), 1u);
}

TEST_F(AioMergeTest, ReadsAreServedAndNeverMerged)
{
    // Merging is on and pages 3 and 4 are neighbours, so the two separate reads counted below are
    // due to their being reads, not to the setting.
    param(OS_IO_PARA_SPLIT_MERGE, 1);
    for (uint32_t no : {3u, 4u})
        ASSERT_EQ(::pwrite(fd_, page_image(static_cast<uint8_t>(no)).data(), kAioPage, no * kAioPage),
                  (ssize_t)kAioPage);
    start(1);
    fs_.count<&ziz_sys_table::pread>();
    hold_ = 1;
    std::vector<uint8_t> a(kAioPage), b(kAioPage);
    AioPageRec pa(1, 2, 3), pb(1, 2, 4);
    os_file_read(&ctx_, fd_, 3 * kAioPage, a.data(), kAioPage, OS_IO_NOTIFY, pa.bytes);
    os_file_read(&ctx_, fd_, 4 * kAioPage, b.data(), kAioPage, OS_IO_NOTIFY, pb.bytes);
    hold_ = 0;
    ASSERT_TRUE(wait_until([&] { return completions() == 2; }));
    EXPECT_EQ(fs_.calls<&ziz_sys_table::pread>(), 2);
    EXPECT_EQ(a, page_image(3));
    EXPECT_EQ(b, page_image(4));
}

TEST_F(AioTest, SlowRequestIsReportedAndTimed)
{
    ziz_test::LogCapture log;
    start(1);
    os_io_system* sys = os_sys_get();
    /* A slot taken the way a submitter takes it, aged four seconds. */
    os_semaphore_p(&sys->free_sema);
    os_io_slots_lock();
    // Taken from the tail. With 64 slots free there is a previous entry, so the new tail can be
    // ended without a null check.
    os_io_req* r = sys->free_list.last;
    sys->free_list.last = r->prev;
    sys->free_list.last->next = nullptr;
    sys->free_list.count--;
    os_io_slots_unlock();
    std::vector<uint8_t> a = page_image(3);
    AioPageRec pa(7, 8, 9);
    r->page = pa.bytes;
    r->next = r->prev = nullptr;
    // Requests are timed from this moment. Dating it back makes the request slow without the test
    // having to wait.
    r->submit_time = zq_get_usec_tick_count() - 4000000;
    r->handle = fd_;
    r->flags = OS_IO_WRITE | OS_IO_NOTIFY;
    r->offset = 0;
    r->buffer = a.data();
    r->length = kAioPage;
    // A private queue, so no I/O thread can pick the request up. os_io_fifo handles it on the
    // test's own thread and all results are ready when it returns.
    os_io_queue q{};
    os_mutex2_create(&q.mutex);
    q.list.first = q.list.last = r;
    q.list.count = 1;
    std::vector<uint8_t> work(kAioPage);
    os_io_fifo(&ctx_, &q, work.data());
    os_mutex2_free(&q.mutex);

    auto lines = log.lines_with("page[7, 8, 9] disk write uses ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARNING"), std::string::npos) << lines[0];
    EXPECT_EQ(completions(), 1u);
    // Back at 64, which shows that os_io_fifo returned the slot taken by hand above.
    EXPECT_EQ(sys->free_list.count, 64u);
    os_iostat s;
    os_iostat_get_ex(&s);
    EXPECT_EQ(s.single_write.requests, 1u);
    // The time includes the wait since submission, so it is at least the four seconds set above,
    // however fast the write itself was.
    EXPECT_GE(s.single_write.usec, 4000000u);
    EXPECT_EQ(file_bytes(0, kAioPage), a);
}

TEST_F(AioTest, WriteTaskRecordsRunOutAndCopyTheirData)
{
    start(1);
    os_io_system* sys = os_sys_get();
    const uint8_t data[80] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        uint8_t n;
        bool taken;
        size_t copied;
    };
    // A length of 0 copies 4 bytes and 0xFF copies none, while lengths up to 71 copy that many. 72
    // and 0xFE are refused and use up no record.
    const Case cases[] = {{0, true, 4}, {0xFF, true, 0}, {5, true, 5}, {71, true, 71},
                          {72, false, 0}, {0xFE, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.n));
        os_io_pwr_task* t = os_io_pwr_task_gen(1, 2, 3, 44, c.n, data);
        ASSERT_EQ(t != nullptr, c.taken);
        if (t == nullptr)
            continue;
        EXPECT_EQ(t->space, 1);
        EXPECT_EQ(t->file, 2);
        EXPECT_EQ(t->page_no, 3u);
        EXPECT_EQ(t->value, 44u);
        EXPECT_EQ(t->n, c.n);
        EXPECT_EQ(memcmp(t->data, data, c.copied), 0);
        // The byte after the copy must be 0. For n = 5 the source has a 6 at that index, so
        // copying one byte too many would show. The condition skips the check when the copy fills
        // the array.
        if (c.copied < OS_IO_PWR_TASK_DATA_MAX) {
            EXPECT_EQ(t->data[c.copied], 0);
        }
    }
    EXPECT_EQ(sys->task_event.state, 1);
    // Only the four accepted cases are pending.
    EXPECT_EQ(sys->task_pending.count, 4u);
    // Adds 60 records, numbers 4 to 63, to the four already taken. That uses up all 64, so the
    // next request must answer null.
    for (uint32_t i = 4; i < 64; i++)
        ASSERT_NE(os_io_pwr_task_gen(1, 1, i, 0, 1, data), nullptr);
    EXPECT_EQ(os_io_pwr_task_gen(1, 1, 99, 0, 1, data), nullptr);
}

}  // namespace
