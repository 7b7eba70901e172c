/* Shared-memory segments: header bytes at their offsets, the two layouts'
   areas and size limits, a forked process that opens and attaches the same
   segment, the group version, the failure codes, the stripe mutex array
   and the robust-mutex lock. Every segment made here is removed. */
#include <errno.h>
#include "base/sanitizers.h"
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "command.h"
#include "log_capture.h"
#include "os/shm.h"
#include "seam.h"
#include "wait.h"

namespace {

/* A key of this test process that no other run uses at the same time. */
uint32_t next_key()
{
    // The counter fills the low byte and the process id the bits above it: process id 0x1234 gives
    // 0x5A123401 for the first key. Keys of one process stay distinct as the counter grows, but
    // past 255 it reaches into the process id bits.
    static uint32_t n = 0;
    return 0x5A000000u ^ (static_cast<uint32_t>(getpid()) << 8) ^ ++n;
}

/* Removes the segment of the key whatever the test did. */
class SegmentGuard {
public:
    explicit SegmentGuard(uint32_t key) : key_(key) {}
    // Looks the segment up by key with no create flag and size 0, which matches a segment of any
    // size. A test that already removed its segment makes the lookup fail, and nothing more
    // happens. Removal only marks a segment that is still attached; the system frees it after the
    // last detach.
    ~SegmentGuard()
    {
        int id = shmget(static_cast<key_t>(key_), 0, 0);
        if (id != -1)
            shmctl(id, IPC_RMID, nullptr);
    }
    SegmentGuard(const SegmentGuard&) = delete;
    SegmentGuard& operator=(const SegmentGuard&) = delete;

private:
    uint32_t key_;
};

/* Starts and ends both process-wide cells, putting the call table back. */
class Shm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqshm2_sys_init(), 0);
        ASSERT_EQ(zqshm3_sys_init(), 0);
    }
    void TearDown() override
    {
        // The real system calls come back first, so that a test that stopped early with a fake in
        // place does not have its cells shut down through that fake.
        seam_.restore();
        zqshm2_sys_deinit(0);
        zqshm3_sys_deinit(0);
    }

    ziz_test::ScopedSeam seam_;
};

using ziz_test::run_child;

// Copies the bytes out because some fields are not aligned for their type, such as the 8-byte base
// at offset 36.
template <typename T>
T read_at(const uint8_t* bytes, size_t offset)
{
    T v;
    memcpy(&v, bytes + offset, sizeof v);
    return v;
}

TEST(ShmHeader, FieldsSitAtTheirOffsets)
{
    alignas(8) zqshm3_hdr hdr;
    // The filler 0xEE makes a byte that the initialiser did not write recognisable afterwards.
    memset(&hdr, 0xEE, sizeof hdr);
    // Each argument has its own value, so two swapped fields would show. The argument order is not
    // the storage order: the id is passed before the size, yet the size sits at offset 0 and the
    // id at 8.
    zqshm3_init_hdr_info(&hdr, 0x1122334455667788ull, 0x0102030405060708ull, 0xA1B2C3D4u, 4096,
                         300, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u);
    const uint8_t* b = hdr.bytes;
    EXPECT_EQ(read_at<uint64_t>(b, 0), 0x0102030405060708ull);
    EXPECT_EQ(read_at<uint64_t>(b, 8), 0x1122334455667788ull);
    EXPECT_EQ(read_at<uint32_t>(b, 16), 4096u);
    EXPECT_EQ(read_at<uint32_t>(b, 20), 300u);
    EXPECT_EQ(read_at<uint32_t>(b, 24), 0x33333333u);
    EXPECT_EQ(read_at<uint32_t>(b, 28), 0x44444444u);
    EXPECT_EQ(read_at<uint32_t>(b, 32), 0xA1B2C3D4u);
    // The base field records the address at which the initialising process sees the header, not an
    // argument.
    EXPECT_EQ(read_at<uint64_t>(b, 36), reinterpret_cast<uintptr_t>(&hdr));
    EXPECT_EQ(read_at<uint64_t>(b, 44), 1u);
    EXPECT_EQ(read_at<uint32_t>(b, 52), 0x11111111u);
    EXPECT_EQ(read_at<uint32_t>(b, 60), 0x22222222u);
    for (size_t i = 64; i < sizeof hdr; i++)
        ASSERT_EQ(b[i], 0xEE) << "byte " << i;

    alignas(8) zqshm2_hdr hdr2;
    memset(&hdr2, 0xEE, sizeof hdr2);
    zqshm2_init_hdr_info(&hdr2, 7, 8, 9, 4096, 10, 11, 12);
    EXPECT_EQ(read_at<uint64_t>(hdr2.bytes, 44), 1u);
    EXPECT_EQ(read_at<uint32_t>(hdr2.bytes, 24), 11u);
    EXPECT_EQ(read_at<uint32_t>(hdr2.bytes, 28), 12u);
    // The shm2 header ends after the group version at byte 52; the shm3 one goes on to byte 64
    // with its event and mutex array offsets.
    for (size_t i = 52; i < sizeof hdr2; i++)
        ASSERT_EQ(hdr2.bytes[i], 0xEE) << "byte " << i;
}

/* Each setter writes its own bytes only and its getter reads them back. */
TEST(ShmHeader, AccessorsTouchOnlyTheirField)
{
    struct Case {
        size_t offset, width;
        std::function<void(zqshm2_hdr*)> set;
        std::function<uint64_t(const zqshm2_hdr*)> get;
    };
    // All eight bytes differ, so a setter that writes too few bytes or in the wrong order is
    // caught.
    const uint64_t v = 0x8877665544332211ull;
    const std::vector<Case> cases = {
        {0, 8, [&](auto* h) { zqshm2_set_hdr_size(h, v); }, zqshm2_get_hdr_size},
        {8, 8, [&](auto* h) { zqshm2_set_hdr_id(h, v); }, zqshm2_get_hdr_id},
        {16, 4, [&](auto* h) { zqshm2_set_hdr_hash_tab_offset(h, uint32_t(v)); },
         zqshm2_get_hdr_hash_tab_offset},
        {20, 4, [&](auto* h) { zqshm2_set_hdr_hash_tab_size(h, uint32_t(v)); },
         zqshm2_get_hdr_hash_tab_size},
        {24, 4, [&](auto* h) { zqshm2_set_hdr_extent_arr_offset(h, uint32_t(v)); },
         zqshm2_get_hdr_extent_arr_offset},
        {28, 4, [&](auto* h) { zqshm2_set_hdr_extent_arr_size(h, uint32_t(v)); },
         zqshm2_get_hdr_extent_arr_size},
        {32, 4, [&](auto* h) { zqshm2_set_hdr_key(h, uint32_t(v)); }, zqshm2_get_hdr_key},
        {36, 8, [&](auto* h) { zqshm2_set_hdr_base(h, v); }, zqshm2_get_hdr_base},
        {44, 8, [&](auto* h) { zqshm2_set_hdr_group_version(h, v); },
         zqshm2_get_hdr_group_version},
    };
    for (const auto& c : cases) {
        zqshm2_hdr hdr;
        memset(&hdr, 0, sizeof hdr);
        c.set(&hdr);
        // For 4-byte fields the expected value is the low half, 0x44332211. It is held in 64 bits,
        // and comparing only its first 4 bytes in memory relies on a little-endian machine.
        uint64_t expected = c.width == 8 ? v : uint32_t(v);
        EXPECT_EQ(c.get(&hdr), expected) << "offset " << c.offset;
        EXPECT_EQ(memcmp(hdr.bytes + c.offset, &expected, c.width), 0) << "offset " << c.offset;
        for (size_t i = 0; i < sizeof hdr; i++) {
            if (i < c.offset || i >= c.offset + c.width) {
                ASSERT_EQ(hdr.bytes[i], 0) << "offset " << c.offset << " byte " << i;
            }
        }
    }
    zqshm3_hdr h3;
    memset(&h3, 0, sizeof h3);
    zqshm3_set_event_arr_offset(&h3, 5);
    zqshm3_set_mutex_arr_offset(&h3, 6);
    // The au offset and size live at 24 and 28, where the shm2 header keeps its extent array
    // fields.
    zqshm3_set_hdr_au_arr_offset(&h3, 7);
    zqshm3_set_hdr_au_arr_size(&h3, 8);
    EXPECT_EQ(read_at<uint32_t>(h3.bytes, 52), 5u);
    EXPECT_EQ(read_at<uint32_t>(h3.bytes, 60), 6u);
    EXPECT_EQ(zqshm3_get_hdr_event_arr_offset(&h3), 5u);
    EXPECT_EQ(zqshm3_get_hdr_mutex_arr_offset(&h3), 6u);
    EXPECT_EQ(zqshm3_get_hdr_au_arr_offset(&h3), 7u);
    EXPECT_EQ(zqshm3_get_hdr_au_arr_size(&h3), 8u);
}

TEST(ShmHeader, AuFlagDecode)
{
    // The outputs start at 9, a value no flag takes, so a flag the function forgets to write is
    // noticed.
    uint8_t f0 = 9, f1 = 9, f2 = 9;
    // The result is the low byte, and the flags match its bits 0, 1 and 2. 0xFD has bits 0 and 2
    // set and bit 1 clear, giving 1, 0, 1; 0x02 gives 0, 1, 0. What lies above the low byte is
    // dropped.
    EXPECT_EQ(shm3_au_flag_decode(0x1FD, &f0, &f1, &f2), 0xFD);
    EXPECT_EQ(f0, 1);
    EXPECT_EQ(f1, 0);
    EXPECT_EQ(f2, 1);
    EXPECT_EQ(shm3_au_flag_decode(0x302, &f0, &f1, &f2), 0x02);
    EXPECT_EQ(f0, 0);
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(f2, 0);
}

/* 100 requested cells make 211: E = 16 x (211 + 261) = 7,552. */
TEST_F(Shm, Shm2SizeLimitAndExtents)
{
    const uint64_t e = 7552;
    struct Case {
        uint64_t size;
        int32_t result;
    };
    // An extent entry takes 64 bytes and at least 10000 are required, hence 640000 bytes after the
    // tables. One byte less leaves 9999 whole entries and is refused; 63 bytes more still make
    // 10000.
    for (const Case& c : {Case{e + 639999, -503}, Case{e + 640000, 0}, Case{e + 640063, 0}}) {
        uint32_t key = next_key();
        SegmentGuard guard(key);
        zqshm2_desc d;
        int32_t err = 0;
        // Creation accepts the size that is too small; only the creator's attach works out the
        // layout and refuses it.
        ASSERT_EQ(zqshm2_create(&d, key, c.size, 100, 0, &err), 0);
        ASSERT_EQ(zqshm2_attach(&d, 0, ZQSHM_MODE_CREATOR), c.result) << c.size;
        if (c.result != 0) {
            EXPECT_EQ(d.addr, nullptr);
            // Nothing is mapped in this case, and the guard removes the segment at the end of the
            // iteration.
            continue;
        }
        EXPECT_EQ(d.extent_arr_offset, e);
        EXPECT_EQ(d.extent_arr_size, 10000u);
        EXPECT_EQ(d.extent_arr, d.addr + e);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(d.hash_tab), d.addr + 4096);
        auto* hdr = reinterpret_cast<zqshm2_hdr*>(d.addr);
        EXPECT_EQ(zqshm2_get_hdr_size(hdr), c.size);
        EXPECT_EQ(zqshm2_get_hdr_id(hdr), uint64_t(d.id));
        EXPECT_EQ(zqshm2_get_hdr_key(hdr), key);
        // The header keeps the 100 cells that were asked for, not the 211 they become, so a reader
        // has to apply the same rule to arrive at the same offsets.
        EXPECT_EQ(zqshm2_get_hdr_hash_tab_size(hdr), 100u);
        EXPECT_EQ(zqshm2_get_hdr_base(hdr), reinterpret_cast<uintptr_t>(d.addr));
        EXPECT_EQ(zqshm2_detach(&d), 0);
        EXPECT_EQ(zqshm2_remove(&d), 0);
    }
}

/* P = 101 for 0 cells: V = 5,784, M = V + 107,528, A = M + 5,664. */
TEST_F(Shm, Shm3AreasWithAndWithoutMutexArray)
{
    struct Case {
        int32_t flag;
        uint32_t m, a;
    };
    // The 4168 bytes are the 4096 before the hash table plus its 72-byte header; 101 cells of 16
    // bytes follow, which makes 5784.
    const uint32_t v = 16 * 101 + 4168;
    // With the mutex array M is 113312 and A is 118976. Without it the offset is stored as 0 and
    // the au array moves down to 113312, directly after the event area.
    for (const Case& c : {Case{ZQSHM3_WITH_MUTEX_ARR, v + 107528, v + 107528 + 5664},
                          Case{0, 0, v + 107528}}) {
        uint32_t key = next_key();
        SegmentGuard guard(key);
        zqshm3_desc d;
        // Again room for exactly 10000 entries of 64 bytes, so that one byte less must fail.
        uint64_t size = c.a + 640000;
        ASSERT_EQ(zqshm3_create(&d, key, size - 1, 0, 0, nullptr), 0);
        EXPECT_EQ(zqshm3_attach(&d, 0, ZQSHM_MODE_CREATOR, c.flag), -503);
        // The short segment has to go first, because creating a segment under a key that exists is
        // an error.
        ASSERT_EQ(zqshm3_remove(&d), 0);
        ASSERT_EQ(zqshm3_create(&d, key, size, 0, 0, nullptr), 0);
        ASSERT_EQ(zqshm3_attach(&d, 0, ZQSHM_MODE_CREATOR, c.flag), 0);
        auto* hdr = reinterpret_cast<zqshm3_hdr*>(d.addr);
        EXPECT_EQ(zqshm3_get_hdr_event_arr_offset(hdr), v);
        EXPECT_EQ(zqshm3_get_hdr_mutex_arr_offset(hdr), c.m);
        EXPECT_EQ(zqshm3_get_hdr_au_arr_offset(hdr), c.a);
        EXPECT_EQ(zqshm3_get_hdr_au_arr_size(hdr), 10000u);
        EXPECT_EQ(d.event_arr, d.addr + v);
        EXPECT_EQ(d.event_arr2, d.addr + v + 1024);
        // An offset of 0 means there is no mutex array, and the pointer must then be null, not the
        // start of the segment.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(d.mutex_arr), c.m ? d.addr + c.m : nullptr);
        EXPECT_EQ(d.au_arr, d.addr + c.a);
        EXPECT_EQ(zqshm3_detach(&d), 0);
        EXPECT_EQ(zqshm3_remove(&d), 0);
    }
}

/* A second process opens by key, attaches elsewhere and reads the same
   header; its private hash header points at its own cells. */
TEST_F(Shm, ForkedProcessReadsTheSameHeader)
{
    uint32_t key = next_key();
    SegmentGuard guard(key);
    zqshm2_desc d;
    const uint64_t size = 1 << 20;
    ASSERT_EQ(zqshm2_create(&d, key, size, 1000, 0, nullptr), 0);
    ASSERT_EQ(zqshm2_attach(&d, 0, ZQSHM_MODE_CREATOR), 0);
    // The test writes these table fields itself, so that the child can prove that it copied them
    // out of the segment. 1000 requested cells correspond to 1117 real ones.
    d.hash_tab->n_cells = 1117;
    d.hash_tab->counter1 = 42;
    // A new segment starts at version 1. The increment has to reach both the descriptor's copy and
    // the header in the segment.
    zqshm2_inc_group_version();
    EXPECT_EQ(zqshm2_get_group_version(), 2u);
    EXPECT_EQ(zqshm2_get_hdr_group_version(reinterpret_cast<zqshm2_hdr*>(d.addr)), 2u);
    const int64_t id = d.id;
    const uint64_t base = reinterpret_cast<uintptr_t>(d.addr);

    int status = run_child([&] {
        /* The inherited mapping stays at base, so this one lands elsewhere. */
        zqshm2_desc c;
        // Each step of the child has its own exit code, so the status in the parent tells which
        // one failed.
        if (zqshm2_open(&c, key, size, nullptr) != 0 || c.id != id)
            return 1;
        if (zqshm2_attach(&c, 0, 0) != 0)
            return 2;
        // The child keeps the creator's address in base but has to build its pointers from its own
        // addr, since the mapping differs. The extent array starts at 16 x 1378 = 22048, and the
        // remaining 1026528 bytes hold 16039 whole entries, the half entry at the end being lost.
        bool ok = reinterpret_cast<uintptr_t>(c.addr) != base && c.base == base && c.size == size && c.key == key && c.group_version == 2 &&
                  c.hash_tab_offset == 4096 && c.hash_tab_size == 1000 &&
                  c.extent_arr_offset == 16 * (1117 + 261) &&
                  c.extent_arr_size == (size - 16 * (1117 + 261)) / 64 &&
                  c.hash_tab_copy.n_cells == 1117 && c.hash_tab_copy.counter1 == 42 &&
                  reinterpret_cast<uint8_t*>(c.hash_tab_copy.cells) == c.addr + 4096 + 72 &&
                  c.extent_arr == c.addr + c.extent_arr_offset;
        if (!ok)
            return 3;
        // This acts on the child's own process-wide cell, which points at c since the attach. The
        // header, being shared, goes to 3, while the parent's descriptor is private memory and
        // stays at 2.
        zqshm2_inc_group_version();
        return zqshm2_detach(&c) == 0 ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(zqshm2_get_hdr_group_version(reinterpret_cast<zqshm2_hdr*>(d.addr)), 3u);
    EXPECT_EQ(zqshm2_get_group_version(), 2u) << "the descriptor keeps its own copy";
    // With 1 the cell's current segment is removed too, so the test needs no detach and remove of
    // its own.
    EXPECT_EQ(zqshm2_sys_deinit(1), 0);
    EXPECT_EQ(shmctl(static_cast<int>(id), IPC_STAT, nullptr), -1) << "removed";
    // A second call finds no cell and still succeeds, which TearDown relies on when a test has
    // already shut down.
    EXPECT_EQ(zqshm2_sys_deinit(0), 0);
}

TEST_F(Shm, Shm3ForkedProcessSeesTheMutexArray)
{
    uint32_t key = next_key();
    SegmentGuard guard(key);
    zqshm3_desc d;
    ASSERT_EQ(zqshm3_create(&d, key, 1 << 20, 10, 0, nullptr), 0);
    ASSERT_EQ(zqshm3_attach(&d, 0, ZQSHM_MODE_CREATOR, ZQSHM3_WITH_MUTEX_ARR), 0);
    uint32_t m = d.mutex_arr_offset, a = d.au_arr_offset;
    int status = run_child([&] {
        zqshm3_desc c;
        // The child passes 0 instead of the mutex array flag and must find the array all the same:
        // a reader takes the layout from the header, and the flag only counts for the creator. It
        // skips the detach because its mapping ends with the process.
        if (zqshm3_open(&c, key, 1 << 20, nullptr) != 0 || zqshm3_attach(&c, 0, 0, 0) != 0)
            return 1;
        bool ok = c.mutex_arr_offset == m && c.au_arr_offset == a &&
                  reinterpret_cast<uint8_t*>(c.mutex_arr) == c.addr + m &&
                  c.event_arr2 == c.addr + c.event_arr_offset + 1024;
        return ok ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(zqshm3_detach(&d), 0);
    EXPECT_EQ(zqshm3_remove(&d), 0);
}

int fake_shmget_enomem(key_t, size_t, int)
{
    // The caller reports errno through its error argument, so a fake has to set it just as the
    // real call does.
    errno = ENOMEM;
    return -1;
}

void* fake_shmat_fail(int, const void*, int)
{
    errno = EACCES;
    // A failed shmat returns the pointer value -1, not null.
    return reinterpret_cast<void*>(-1);
}

TEST_F(Shm, FailureCodes)
{
    uint32_t key = next_key();
    SegmentGuard guard(key);
    zqshm2_desc d;
    zqshm3_desc d3;
    int32_t err = 0;

    EXPECT_EQ(zqshm2_open(&d, key, 1 << 20, &err), -4546);
    EXPECT_EQ(err, ENOENT) << "opening never creates";
    ASSERT_EQ(zqshm2_create(&d, key, 1 << 20, 10, 0, &err), 0);
    EXPECT_EQ(zqshm2_create(&d, key, 1 << 20, 10, 0, &err), -9728);
    EXPECT_EQ(err, EEXIST);
    // Both layouts use the same system key space, so an shm2 segment blocks the creation of an
    // shm3 one under its key.
    EXPECT_EQ(zqshm3_create(&d3, key, 1 << 20, 10, 0, &err), -9728);

    seam_.set<&ziz_sys_table::shmget>(fake_shmget_enomem);
    // The same ENOMEM gives different results: -503 from shm3, but -9728 from shm2, the code it
    // also returns for an existing key.
    EXPECT_EQ(zqshm3_create(&d3, next_key(), 1 << 20, 10, 0, &err), -503);
    EXPECT_EQ(err, ENOMEM);
    EXPECT_EQ(zqshm2_create(&d, next_key(), 1 << 20, 10, 0, &err), -9728);
    seam_.restore();

    // The open must run with the real calls, so that the attach is the only step that fails.
    ASSERT_EQ(zqshm2_open(&d, key, 1 << 20, &err), 0);
    seam_.set<&ziz_sys_table::shmat>(fake_shmat_fail);
    EXPECT_EQ(zqshm2_attach(&d, 0, ZQSHM_MODE_CREATOR), -4546);
    seam_.restore();

    ASSERT_EQ(zqshm2_sys_deinit(1), 0);
    // Creating needs the process-wide cell that sys_init makes; without it the call fails before a
    // segment matters.
    EXPECT_EQ(zqshm2_create(&d, key, 1 << 20, 10, 0, &err), -503) << "no cell";
}

/* A creator asking for more cells than the hash rule serves has no layout.
   The process-wide cells point at the descriptors: they end here, while
   the descriptors live. */
TEST_F(Shm, CreatorRefusesMoreCellsThanTheHashRuleServes)
{
    zqshm2_desc d2;
    zqshm3_desc d3;
    for (uint32_t cells : {4100000000u, UINT32_MAX}) {
        uint32_t key = next_key();
        SegmentGuard guard(key);
        int32_t err = 0;
        // Creation only stores the cell count, so it succeeds; the refusal comes from the attach
        // that has to compute the layout.
        ASSERT_EQ(zqshm2_create(&d2, key, 1 << 20, cells, 0, &err), 0);
        EXPECT_EQ(zqshm2_attach(&d2, 0, ZQSHM_MODE_CREATOR), -503) << cells;
        EXPECT_EQ(zqshm2_remove(&d2), 0);
        ASSERT_EQ(zqshm3_create(&d3, key, 1 << 20, cells, 0, &err), 0);
        EXPECT_EQ(zqshm3_attach(&d3, 0, ZQSHM_MODE_CREATOR, 0), -503) << cells;
        EXPECT_EQ(zqshm3_remove(&d3), 0);
    }
    zqshm2_sys_deinit(0);
    zqshm3_sys_deinit(0);
}

/* A header that does not describe the segment is refused by a reader. */
TEST_F(Shm, ReaderRefusesABrokenHeader)
{
    uint32_t key = next_key();
    SegmentGuard guard(key);
    zqshm2_desc d, r;
    ASSERT_EQ(zqshm2_create(&d, key, 1 << 20, 10, 0, nullptr), 0);
    ASSERT_EQ(zqshm2_attach(&d, 0, ZQSHM_MODE_CREATOR), 0);
    auto* hdr = reinterpret_cast<zqshm2_hdr*>(d.addr);
    // Each field is broken alone and put right before the next, so every refusal has a single
    // cause. One entry more than fits disagrees with the segment size.
    zqshm2_set_hdr_extent_arr_size(hdr, d.extent_arr_size + 1);
    ASSERT_EQ(zqshm2_open(&r, key, 1 << 20, nullptr), 0);
    EXPECT_EQ(zqshm2_attach(&r, 0, 0), -4546);
    zqshm2_set_hdr_extent_arr_size(hdr, d.extent_arr_size);
    zqshm2_set_hdr_size(hdr, (1 << 20) + 64);
    EXPECT_EQ(zqshm2_attach(&r, 0, 0), -4546);
    zqshm2_set_hdr_size(hdr, 1 << 20);
    /* A cell count beyond the hash rule's range has no layout. */
    zqshm2_set_hdr_hash_tab_size(hdr, 4100000000u);
    EXPECT_EQ(zqshm2_attach(&r, 0, 0), -4546);
    zqshm2_set_hdr_hash_tab_size(hdr, 10);
    // With all fields restored the same descriptor attaches, which shows that the earlier refusals
    // came from the header and left r usable.
    EXPECT_EQ(zqshm2_attach(&r, 0, 0), 0);
    EXPECT_EQ(zqshm2_detach(&r), 0);
    EXPECT_EQ(zqshm2_detach(&d), 0);
    EXPECT_EQ(zqshm2_remove(&d), 0);
}

// Uses no fixture, since it has to see the cell being created and freed by its own calls.
TEST(ShmSys, DeinitWithoutSegmentOnlyFreesTheCell)
{
    ASSERT_EQ(zqshm2_sys_init(), 0);
    zqshm2_sys* cell = global_shm2_sys;
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(zqshm2_sys_init(), 0);
    EXPECT_EQ(global_shm2_sys, cell) << "an existing cell is kept";
    EXPECT_EQ(cell->current, nullptr);
    // Without a current segment the version reads 0, which differs from the 1 a new segment starts
    // with.
    EXPECT_EQ(zqshm2_get_group_version(), 0u);
    EXPECT_EQ(zqshm2_sys_deinit(1), 0);
    EXPECT_EQ(global_shm2_sys, nullptr);
}

TEST(ShmStripes, MapAsTheRuleSays)
{
    struct Case {
        int32_t a;
        uint32_t b, stripe;
    };
    /* Reference values computed with Python's unbounded integers. */
    for (const Case& c : {Case{7, 8, 37}, Case{7, 11, 37}, Case{7, 12, 36}, Case{0, 0, 26},
                          Case{1, 0, 13}, Case{-1, 4, 45}, Case{300, 1000, 69}})
        EXPECT_EQ(zqshm3_mutex_stripe(c.a, c.b), c.stripe) << c.a << "," << c.b;
}

// Tells whether a mutex is held by trying it from another thread, as the question is whether
// others are kept out. A successful try is undone at once, so probing leaves the mutex as it was.
// Starting at -1 keeps a probe that did not run from counting as held.
bool shm_held_elsewhere(os_mutex2* m)
{
    int32_t got = -1;
    ziz_test::finishes("a try-enter from another thread", [&] {
        got = os_mutex2_try_enter(m);
        if (got)
            os_mutex2_exit(m);
    });
    return got == 0;
}

class ShmMutexArray : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& m : arr_)
            ASSERT_EQ(os_mutex2_create_share(&m), 1);
        // The array is installed only after every mutex in it has been created, since the enter
        // and exit functions use it from here on.
        zqshm3_ipc_control_fun_set(ZQSHM_LOCK_MUTEX_ARR, nullptr, arr_);
    }
    void TearDown() override
    {
        // Switches back to the semaphore type before the mutexes are freed, so that the
        // process-wide setting no longer points into the array.
        zqshm3_ipc_control_fun_set(ZQSHM_LOCK_SEMA, nullptr, nullptr);
        for (auto& m : arr_)
            os_mutex2_free(&m);
    }
    os_mutex2 arr_[ZQSHM3_MUTEX_COUNT];
};

TEST_F(ShmMutexArray, OneStripeOrAll)
{
    zqshm3_mutex_enter(7, 8);
    // Checks the whole array, not just stripe 37, to show that nothing else was taken.
    for (uint32_t i = 0; i < ZQSHM3_MUTEX_COUNT; i++)
        EXPECT_EQ(shm_held_elsewhere(&arr_[i]), i == 37) << i;
    zqshm3_mutex_exit(7, 11);
    EXPECT_FALSE(shm_held_elsewhere(&arr_[37])) << "(7, 11) releases the stripe of (7, 8)";

    // The preset 5 shows that the call leaves the code alone when it creates nothing.
    int32_t code = 5;
    os_sema2 record{};
    EXPECT_EQ(zqshm3_mutex_create(&record, "x", 1, &code), 0) << "absent with the array";
    EXPECT_EQ(code, 5);
    zqshm3_ipc_control_fun_set(9, nullptr, nullptr);
    zqshm3_mutex_enter(7, 8);
    EXPECT_TRUE(shm_held_elsewhere(&arr_[37])) << "an unknown type changes nothing";
    zqshm3_mutex_exit(7, 8);
}

/* ThreadSanitizer's lock tracking stops at 64 mutexes held by one thread,
   so taking all 101 stripes is checked in the other builds only. */
#if !defined(__SANITIZE_THREAD__)
TEST_F(ShmMutexArray, MinusOneTakesEveryStripe)
{
    // Here -1 is not mapped to a stripe but takes the whole array, and the matching exit has to
    // give every one back.
    zqshm3_mutex_enter(-1, 0);
    for (uint32_t i = 0; i < ZQSHM3_MUTEX_COUNT; i++)
        EXPECT_TRUE(shm_held_elsewhere(&arr_[i])) << i;
    zqshm3_mutex_exit(-1, 0);
    for (uint32_t i = 0; i < ZQSHM3_MUTEX_COUNT; i++)
        EXPECT_FALSE(shm_held_elsewhere(&arr_[i])) << i;
}
#endif

/* The robust lock recovers from a holder that died and serialises a
   forked process; the record lives in shared memory for both. */
TEST(ShmLock, RobustMutexRecoversFromADeadHolder)
{
    zqshm2_ipc_control_fun_set(1);
    // The process id keeps the name apart from those of other runs on the same machine, as the
    // lock is visible to all of them.
    std::string name = "shmtest" + std::to_string(getpid());
    os_sema2 record{};
    int32_t code = 0;
    ASSERT_EQ(zqshm2_mutex_create(&record, name.c_str(), 3, &code), 1) << code;
    char expected[64];
    // The object's name is the key printed as a signed number, so a key with the top bit set would
    // carry a minus sign.
    snprintf(expected, sizeof expected, "ZQSHM%d",
             static_cast<int32_t>(zqshm2_sema_key_get(name.c_str(), 3)));
    EXPECT_STREQ(record.shm_name, expected);

    int status = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            os_sema2 other{};
            int32_t c = 0;
            if (zqshm2_mutex_open(&other, name.c_str(), 3, &c) != 1)
                _exit(1);
            zqshm2_mutex_enter(&other);
            // Leaving without an exit call is the point: the process dies as the owner. _exit also
            // skips the inherited test framework's cleanup, which belongs to the parent.
            _exit(0);
        }
        int st = 0;
        if (ziz_test::wait_child(pid, &st, "the child that enters the mutex") != pid)
            return -1;
        // A child killed by a signal has no exit code, so it is reported as -1 and not mistaken
        // for success.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }();
    ASSERT_EQ(status, 0);
    // The system tells the next owner that the previous one died. Enter has to mark the mutex
    // consistent before it goes on, or the unlock below would make it permanently unusable.
    zqshm2_mutex_enter(&record);
    EXPECT_EQ(pthread_mutex_trylock(record.shm_mutex), EBUSY);
    zqshm2_mutex_exit(&record);
    // Succeeds only if the recovery was complete; a mutex unlocked without being made consistent
    // would return ENOTRECOVERABLE. The lock taken here must be released before the free.
    EXPECT_EQ(pthread_mutex_trylock(record.shm_mutex), 0);
    pthread_mutex_unlock(record.shm_mutex);
    EXPECT_EQ(zqshm2_mutex_free(&record), 1);
    // The lock type is process-wide, so it goes back to the semaphore for the tests that follow.
    zqshm2_ipc_control_fun_set(0);
}

TEST(ShmLock, SemaphoreKeyAndFailedEnterHalts)
{
    // The name's characters fill the key from the low byte up: 'a' is 0x61 and 'b' 0x62, giving
    // 0x6261. The number 0x10000 then sets a bit above them.
    EXPECT_EQ(zqshm2_sema_key_get("ab", 0), 0x6261u);
    EXPECT_EQ(zqshm2_sema_key_get("ab", 0x10000), 0x16261u);
    EXPECT_EQ(zqshm3_sema_key_get("abc", 5), 5u ^ 0x6B4DA20u);

    ziz_test::LogCapture log;
    os_sema2 broken{};
    // No semaphore set has the id -1, so the system call fails with EINVAL, 22. A lock that cannot
    // be taken or released must halt, since going on would leave shared data unprotected.
    broken.sem_id = -1;
    broken.key = 1;
    zqshm2_ipc_control_fun_set(0);
    log.expect_halt([&] { zqshm2_mutex_enter(&broken); }, "zqshm2_mutex_enter failure, errno=22");
    log.expect_halt([&] { zqshm2_mutex_exit(&broken); }, "zqshm2_mutex_exit failure, errno=22");
    // The shm3 functions take no record, so the broken one has to be installed as the process-wide
    // semaphore first.
    zqshm3_ipc_control_fun_set(ZQSHM_LOCK_SEMA, &broken, nullptr);
    log.expect_halt([] { zqshm3_mutex_enter(1, 2); }, "zqshm3_mutex_enter failure, errno=22");
}

/* ipcs, an outside view: the segment exists under its key with mode 660. */
TEST_F(Shm, IpcsShowsTheSegmentWithGroupMode)
{
    uint32_t key = next_key();
    SegmentGuard guard(key);
    zqshm2_desc d;
    ASSERT_EQ(zqshm2_create(&d, key, 1 << 20, 10, 0, nullptr), 0);
    char hex[16];
    // ipcs prints keys as 0x and eight hexadecimal digits, so the key must be padded the same way
    // to match the start of a line.
    std::snprintf(hex, sizeof hex, "0x%08x", key);
    std::string listing = ziz_test::run_command("ipcs -m");
    if (listing.empty())
        GTEST_SKIP() << "ipcs is not available";
    std::string line;
    for (size_t at = 0; at < listing.size();) {
        // The last line may lack a newline; then the rest of the text is taken and the position
        // moves to the end, which stops the loop.
        size_t end = listing.find('\n', at);
        std::string l = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (l.rfind(hex, 0) == 0)
            line = l;
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    ASSERT_FALSE(line.empty()) << listing;
    // The spaces on both sides keep 660 from matching inside an id or a size.
    EXPECT_NE(line.find(" 660 "), std::string::npos) << line;
    EXPECT_EQ(zqshm2_remove(&d), 0);
}

/* The segment's status names another user as its creator. */
int stat_of_another_creator(int id, int command, struct shmid_ds* ds)
{
    // Runs the real call first and changes only a successful status query, so that other commands
    // and errors pass through as they are. The effective user id plus one is sure to differ from
    // the caller's.
    int r = shmctl(id, command, ds);
    if (r == 0 && command == IPC_STAT)
        ds->shm_perm.cuid = geteuid() + 1;
    return r;
}

/* A segment that another user created under the key is not attached. */
TEST_F(Shm, SegmentOfAnotherUserIsRefused)
{
    uint32_t key = next_key();
    SegmentGuard guard(key);
    // Made with the system call directly, so the segment exists without the code under test having
    // created it.
    ASSERT_GE(shmget(static_cast<key_t>(key), 1 << 20, IPC_CREAT | IPC_EXCL | 0660), 0);
    seam_.set<&ziz_sys_table::shmctl>(stat_of_another_creator);

    zqshm2_desc d;
    int32_t err = 0;
    // Opening only looks the key up and succeeds; the creator is compared at the attach, which is
    // where the refusal has to come.
    ASSERT_EQ(zqshm2_open(&d, key, 1 << 20, &err), 0);
    EXPECT_EQ(zqshm2_attach(&d, 0, 0), -4546);
}

}  // namespace
