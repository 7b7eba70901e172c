/* Tests of the I/O statistics: how a request is classed and counted, the
   bounded rings of recent requests, what clearing keeps, and the ring size
   taken from the host. */
#include <cstring>

#include <gtest/gtest.h>

#include "fake_os_host.h"
#include "os/file_aio.h"
#include "os/io_stat.h"
#include "os/os_settings.h"

namespace {

using ziz_test::FakeOsHost;

class IoStatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole settings structure is copied, so tests may change any plain field of it, such
        // as page_size, without affecting those that run later.
        saved_ = global_os_var;
        global_os_var.page_size = 8192;
    }
    void TearDown() override
    {
        os_iostat_deinit();
        global_os_var = saved_;
    }
    static void record(uint32_t flags, uint32_t length, int64_t submit, int64_t done)
    {
        // Zeroed first, so only the four fields set here carry information into the statistics.
        // The time counted is done minus submit.
        os_io_req r{};
        r.flags = flags;
        r.length = length;
        r.submit_time = submit;
        r.completion_time = done;
        os_iostat_record(&r);
    }
    static os_iostat snapshot()
    {
        // The totals are copied but the rings are reached through pointers, so entries have to be
        // looked at before os_iostat_deinit.
        os_iostat s;
        os_iostat_get_ex(&s);
        return s;
    }
    os_var saved_{};
};

TEST_F(IoStatTest, RequestIsCountedByDirectionAndSize)
{
    struct Case {
        const char* name;
        int32_t page_size;
        uint32_t flags;
        uint32_t length;
        int64_t submit, done;
        // Names the one total that may change; the loop below requires the other three to stay at
        // zero.
        os_iostat_total os_iostat::*total; /* nullptr: not counted */
        uint64_t pages, usec;
    };
    // Only a request of exactly one page is single: 3000 bytes of an 8192 byte page go to multi
    // with 3000 / 8192 = 0 pages. A page size of 0 also gives 0 pages, a completion before the
    // submission gives 0 usec instead of a wrapped value, and a submit time of 0 leaves the
    // request out entirely.
    const Case cases[] = {
        {"one page read", 8192, OS_IO_READ, 8192, 100, 350, &os_iostat::single_read, 1, 250},
        {"one page write", 8192, OS_IO_WRITE, 8192, 100, 150, &os_iostat::single_write, 1, 50},
        {"merged three pages", 8192, OS_IO_WRITE, 3 * 8192, 10, 20, &os_iostat::multi_write, 3,
         10},
        {"part of a page", 8192, OS_IO_READ, 3000, 10, 20, &os_iostat::multi_read, 0, 10},
        {"clock went back", 8192, OS_IO_READ, 8192, 500, 400, &os_iostat::single_read, 1, 0},
        {"page size unknown", 0, OS_IO_WRITE, 3000, 1, 2, &os_iostat::multi_write, 0, 1},
        {"flags without read are a write", 8192, OS_IO_SYNC, 8192, 1, 3, &os_iostat::single_write,
         1, 2},
        {"not timed", 8192, OS_IO_READ, 8192, 0, 100, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from zeroed statistics and ends with its own deinit. TearDown calls
        // deinit once more after the last case, so a repeated call has to be harmless.
        os_iostat_init(nullptr);
        global_os_var.page_size = c.page_size;
        record(c.flags, c.length, c.submit, c.done);
        const os_iostat s = snapshot();
        for (auto t : {&os_iostat::single_read, &os_iostat::single_write, &os_iostat::multi_read,
                       &os_iostat::multi_write}) {
            const os_iostat_total& got = s.*t;
            if (t == c.total) {
                EXPECT_EQ(got.requests, 1u);
                EXPECT_EQ(got.pages, c.pages);
                EXPECT_EQ(got.usec, c.usec);
            } else {
                EXPECT_EQ(got.requests + got.pages + got.usec, 0u);
            }
        }
        // The direction hangs on the read flag alone, so a request with just OS_IO_SYNC is
        // expected among the writes.
        const bool read = (c.flags & OS_IO_READ) != 0;
        const uint32_t counted = c.total != nullptr ? 1 : 0;
        EXPECT_EQ(s.read_index, read ? counted : 0u);
        EXPECT_EQ(s.write_index, read ? 0u : counted);
        if (counted) {
            const os_iostat_entry& e = read ? s.read_ring[0] : s.write_ring[0];
            EXPECT_EQ(e.valid, 1u);
            EXPECT_EQ(e.pages, c.pages);
            EXPECT_EQ(e.usec, c.usec);
        }
        os_iostat_deinit();
    }
}

TEST_F(IoStatTest, RingKeepsTheMostRecentReadsAndClearKeepsIt)
{
    os_iostat_init(nullptr);
    ASSERT_EQ(snapshot().ring_size, OS_IOSTAT_DEFAULT_RING);
    /* Read i takes i microseconds; the ring ends up with reads 500..1499. */
    for (int64_t i = 0; i < 1500; i++)
        record(OS_IO_READ, i % 2 == 0 ? 8192 : 2 * 8192, 1000, 1000 + i);
    uint64_t v[6];
    // The first three values are requests, pages and usec since the last clear; the last three are
    // the same sums over the ring only.
    os_iostat_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[0], 1500u);
    EXPECT_EQ(v[1], 750u * 1 + 750u * 2);
    EXPECT_EQ(v[2], 1499u * 1500u / 2);
    EXPECT_EQ(v[3], 1000u);
    EXPECT_EQ(v[4], 500u * 1 + 500u * 2);
    EXPECT_EQ(v[5], (500u + 1499u) * 1000u / 2);
    /* Writes have a ring of their own. */
    record(OS_IO_WRITE, 8192, 1, 9);
    EXPECT_EQ(snapshot().write_ring[0].usec, 8u);
    // Both rings lie in one block, with the write ring starting right behind the 1000 read
    // entries.
    EXPECT_EQ(snapshot().write_ring, snapshot().read_ring + 1000);

    os_iostat_clear();
    uint64_t w[6];
    os_iostat_get(&w[0], &w[1], &w[2], &w[3], &w[4], &w[5]);
    EXPECT_EQ(w[0] + w[1] + w[2], 0u);
    EXPECT_EQ(w[3], v[3]);
    EXPECT_EQ(w[4], v[4]);
    EXPECT_EQ(w[5], v[5]);
    EXPECT_EQ(snapshot().single_write.requests, 0u);
    // The index is a running count that goes past the ring size, and clearing leaves it alone
    // along with the entries.
    EXPECT_EQ(snapshot().read_index, 1500u);
}

TEST_F(IoStatTest, FewerReadsThanTheRingSumOnlyWhatWasWritten)
{
    os_iostat_init(nullptr);
    record(OS_IO_READ, 8192, 1, 11);
    record(OS_IO_READ, 8192, 1, 21);
    uint64_t v[6];
    os_iostat_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    // Only the two written entries count, 10 + 20 = 30 usec, not the empty slots of the ring.
    EXPECT_EQ(v[3], 2u);
    EXPECT_EQ(v[5], 30u);
}

TEST_F(IoStatTest, RingSizeComesFromTheHostAndCanBeChanged)
{
    {
        // The host lives only in this block, so the recording and resizing below have to work
        // without it.
        FakeOsHost host;
        host.set_answer(6, 3);
        os_iostat_init(&host);
        EXPECT_EQ(host.last(6).args[2], OS_IOSTAT_PARA_RING);
        EXPECT_EQ(host.last(6).args[0], reinterpret_cast<uint64_t>(&host));
    }
    EXPECT_EQ(snapshot().ring_size, 3u);
    // Read i takes i microseconds, so a ring of 3 ends up with 3, 4 and 5, which sum to 12.
    for (int i = 1; i <= 5; i++)
        record(OS_IO_READ, 8192, 1, 1 + i);
    uint64_t v[6];
    os_iostat_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[3], 3u);
    EXPECT_EQ(v[5], 3u + 4u + 5u);

    /* A new size starts empty rings; the totals stay. */
    ASSERT_EQ(os_iostat_set_recent_count(10), 1);
    os_iostat_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[0], 5u);
    EXPECT_EQ(v[3] + v[4] + v[5], 0u);
    EXPECT_EQ(snapshot().ring_size, 10u);

    /* A ring of 0 keeps no entries but still counts. */
    ASSERT_EQ(os_iostat_set_recent_count(0), 1);
    record(OS_IO_READ, 8192, 1, 2);
    os_iostat_get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[0], 6u);
    EXPECT_EQ(v[3], 0u);
    // The index restarted with the new ring and still moves on for a read that has no slot to go
    // to, while the total went from 5 to 6.
    EXPECT_EQ(snapshot().read_index, 1u);
}

}  // namespace
