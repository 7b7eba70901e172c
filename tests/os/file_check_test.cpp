/* Page and buffer checksums against zlib (through Python) and published
   CRC vectors; the free-space checks and device figures against statvfs
   as Python sees it, with failures and odd figures injected through the
   file layer's system-call table, and the storage-server branches. */
#include "os/file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "fake_backends.h"
#include "fake_devices.h"
#include "seam.h"
#include "log_capture.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The same n and seed give the same bytes on every run, since the sequence of std::mt19937 is
// fixed by the standard, so a failing case can be repeated exactly.
Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(gen());
    return b;
}

/* zlib's CRC-32 of a file, as Python computes it; `slice` is a Python
   expression over the bytes d. */
uint32_t python_crc32(const Bytes& bytes, const std::string& slice)
{
    // The folder has to outlive the command below, which opens the file by its path.
    ziz_test::TempDir dir;
    const std::string path =
        dir.write("page", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The expression is placed inside a double-quoted shell argument, so it may use single quotes,
    // as in b'', but not double quotes. The path is unquoted and must not contain spaces.
    const std::string out = ziz_test::run_command(
        "python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
        "print(zlib.crc32(" + slice + "))\" " + path);
    // An EXPECT, because ASSERT macros only work in functions returning void. The "0" below keeps
    // std::stoul from throwing on empty output, so the test reports this message instead of an
    // exception.
    EXPECT_FALSE(out.empty()) << "python3 with zlib is needed for the reference";
    return static_cast<uint32_t>(std::stoul(out.empty() ? "0" : out));
}

// The result is the 16-bit CRC with bit 31 set on top: no bytes give a CRC of 0 and so 0x80000000,
// and 0xBB3D becomes 0x8000BB3D. The empty vector may hand over a null pointer, which has to be
// accepted with length 0.
TEST(FileChecksumStrict, MatchesCrc16ArcOverReversedBytes)
{
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t expected;
    };
    /* CRC-16/ARC of "123456789" is 0xBB3D; the sum reads backwards. */
    const Case cases[] = {
        {"empty", {}, 0x80000000u},
        {"one byte 0x01", {0x01}, 0x8000C0C1u},
        {"check string reversed", {'9', '8', '7', '6', '5', '4', '3', '2', '1'}, 0x8000BB3Du},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_file_calc_checksum_strict(c.bytes.data(), c.bytes.size()), c.expected)
            << c.what;
    // The same digits in normal order must miss the check value; otherwise the cases above would
    // not prove the direction of reading.
    const uint8_t forward[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_NE(os_file_calc_checksum_strict(forward, 9), 0x8000BB3Du);
}

TEST(FileChecksumSimple, AddsEveryEighthByteToTheStart)
{
    // Byte i holds i + 1, so the sum shows which offsets were read: byte 8 adds 9, byte 16 adds
    // 17, byte 24 adds 25 and byte 32 adds 33.
    Bytes b(40, 0);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i + 1);
    b[0] = 0xF0;  /* unsigned: 240, not -16 */
    struct Case {
        uint32_t length;
        int32_t start;
        uint32_t expected;
    };
    // The row with length 17 and start 100 gives 100 + 240 + 9 + 17 = 366. In the last row -241 +
    // 240 is -1, or 0xFFFFFFFF unsigned, and clearing bit 31 leaves 0x7FFFFFFF.
    const Case cases[] = {
        {0, 0, 0xF0},                    /* byte 0 counts even for no length */
        {1, 5, 5 + 0xF0},
        {8, 0, 0xF0},                    /* byte 8 lies outside */
        {9, 0, 0xF0 + 9},
        {17, 100, 100 + 0xF0 + 9 + 17},  /* bytes 0, 8 and 16 */
        {40, 0, 0xF0 + 9 + 17 + 25 + 33},
        {1, 0x7FFFFF10, 0},              /* 0x80000000: bit 31 cleared */
        {1, -0xF0 - 1, 0x7FFFFFFF},      /* wraps below zero */
    };
    for (const auto& c : cases)
        EXPECT_EQ(os_file_calc_checksum_simple(b.data(), c.length, c.start), c.expected)
            << "length " << c.length << " start " << c.start;
}

TEST(FileChecksumGen, KindThreeIsTheSimpleSumAndOthersTheStrictOne)
{
    const Bytes b = random_bytes(100, 7);
    const uint32_t simple = os_file_calc_checksum_simple(b.data(), 100, 0);
    const uint32_t strict = os_file_calc_checksum_strict(b.data(), 100);
    // If both sums were equal, the table below could not tell which one was chosen.
    ASSERT_NE(simple, strict);
    // High bits of the kind do not count: 0x10003 still selects the simple sum, while 0x30000,
    // whose low half is 0, selects the strict one.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {3, simple}, {0x10003, simple}, {0, strict}, {1, strict}, {0x30000, strict}};
    for (const auto& [kind, expected] : cases)
        EXPECT_EQ(os_file_gen_checksum(b.data(), 100, kind), expected) << "kind " << kind;
}

/* Kind 1 is zlib's CRC-32 over the page less its tail, with the field
   taken as zeros; the field's and the tail's bytes do not count. */
TEST(FilePageChecksum, KindOneIsZlibCrc32WithTheFieldZeroed)
{
    // With this length the field is bytes 24 to 27 and the tail bytes 8184 to 8191, so the
    // reference covers 8184 bytes, four of them zeros.
    const int32_t L = 8192;
    Bytes page = random_bytes(L, 11);
    const uint32_t expected =
        python_crc32(page, "d[:24] + bytes(4) + d[28:" + std::to_string(L - 8) + "]");
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 1, L), expected);
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 0x10001, L), expected);
    // Alters the whole field and both ends of the tail; a sum that read any of these bytes would
    // change.
    for (size_t i : {24, 25, 26, 27, L - 8, L - 1})
        page[i] ^= 0x5A;
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 1, L), expected);
    // Byte 23 is the last one before the field. A CRC detects every single-bit change, so the sum
    // is sure to differ.
    page[23] ^= 1;
    EXPECT_NE(os_file_gen_page_checksum(page.data(), 1, L), expected);
}

/* CRC-32C anchored on the published iSCSI vectors (32 zero bytes give
   0x8A9136AA, the bytes 0..31 give 0x46DD794E). A 40-byte page covers its
   first 32 bytes; garbage in the field and the tail must not count. */
TEST(FilePageChecksum, OtherKindsAreCrc32cWithTheFieldZeroed)
{
    Bytes counting(32);
    for (size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<uint8_t>(i);
    // The whole-range function is tied to a published vector first, because it serves as the
    // reference for the larger page below.
    ASSERT_EQ(os_file_gen_page_checksum_new(counting.data(), 2, 32), 0x46DD794Eu);

    Bytes page(40, 0);
    for (size_t i = 24; i < 28; ++i)
        page[i] = 0xEE;
    for (size_t i = 32; i < 40; ++i)
        page[i] = 0x77;
    // 254 and 256 sit on either side of 255, which has a rule of its own, and must both fall
    // through to CRC-32C.
    for (uint32_t kind : {0u, 2u, 254u, 256u})
        EXPECT_EQ(os_file_gen_page_checksum(page.data(), kind, 40), 0x8A9136AAu) << kind;

    const int32_t L = 8192;
    Bytes big = random_bytes(L, 10);
    // The reference input is a copy without the 8 tail bytes and with the field cleared; the page
    // itself keeps its random field, so the function has to do the zeroing.
    Bytes zeroed(big.begin(), big.end() - 8);
    std::fill(zeroed.begin() + 24, zeroed.begin() + 28, 0);
    EXPECT_EQ(os_file_gen_page_checksum(big.data(), 0, L),
              os_file_gen_page_checksum_new(zeroed.data(), 0, zeroed.size()));
}

TEST(FilePageChecksum, Kind255LeavesTheFieldOut)
{
    const int32_t L = 4096;
    Bytes page = random_bytes(L, 12);
    // Joins bytes 0 to 23 with bytes 28 to 4087, giving 4084 bytes. Leaving the field out makes a
    // shorter message than zeroing it, so the CRC is a different one.
    Bytes cut(page.begin(), page.begin() + 24);
    cut.insert(cut.end(), page.begin() + 28, page.end() - 8);
    const uint32_t expected = os_file_gen_page_checksum_new(cut.data(), 2, cut.size());
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 255, L), expected);
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 0x100FF, L), expected);
    page[25] ^= 0xFF;
    page[L - 3] ^= 0xFF;
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 255, L), expected);
    // Kind 0 puts four zeros where the field was and covers 4088 bytes, so this shows that 255
    // really takes another path.
    EXPECT_NE(os_file_gen_page_checksum(page.data(), 0, L), expected);
}

/* A page written by a big-endian host: every 4-byte group reversed gives
   the bytes the little-endian form sees. */
TEST(FilePageChecksum, BigEndianFormReadsReversedGroups)
{
    const int32_t L = 8192;
    const Bytes page = random_bytes(L, 13);
    Bytes swapped(page);
    // Needs a length divisible by 4, or the last reverse would run past the end. The field is one
    // whole group and the tail two, so both keep their offsets after the swap and the two forms
    // skip the same places.
    for (size_t g = 0; g < swapped.size(); g += 4)
        std::reverse(swapped.begin() + g, swapped.begin() + g + 4);
    // One kind for each rule, zlib CRC-32, field left out and CRC-32C, plus 7 as another value
    // that falls to CRC-32C.
    for (uint32_t kind : {1u, 255u, 0u, 7u})
        EXPECT_EQ(os_file_gen_page_checksum_bEndian(page.data(), kind, L),
                  os_file_gen_page_checksum(swapped.data(), kind, L))
            << "kind " << kind;
    // The loop only compares the two forms with each other; zlib gives an outside reference, so a
    // mistake common to both would show. The range stops at 8184 to drop the tail.
    EXPECT_EQ(os_file_gen_page_checksum_bEndian(page.data(), 1, L),
              python_crc32(page, "b''.join(d[i:i+4][::-1] for i in range(0, 8184, 4))"
                                 "[:24] + bytes(4) + b''.join(d[i:i+4][::-1] for i in "
                                 "range(0, 8184, 4))[28:]"));
}

// Unlike the page form, nothing is set aside here: the reference takes all 5000 bytes, including
// those at the field's offsets and the last 8.
TEST(FilePageChecksumNew, CoversTheWholeRange)
{
    const Bytes b = random_bytes(5000, 14);
    EXPECT_EQ(os_file_gen_page_checksum_new(b.data(), 1, 5000), python_crc32(b, "d"));
    EXPECT_EQ(os_file_gen_page_checksum_new(b.data(), 0x10001, 5000), python_crc32(b, "d"));
    const Bytes zeros(32, 0);
    EXPECT_EQ(os_file_gen_page_checksum_new(zeros.data(), 2, 32), 0x8A9136AAu);
    // No input gives 0, because the CRC's initial all-ones value is cancelled by the final
    // inversion.
    EXPECT_EQ(os_file_gen_page_checksum_new(zeros.data(), 0, 0), 0u);
}

/* The DFS form: the 36-byte head with byte 21 and the field as zeros,
   then bytes 36 to L - 9. */
TEST(FilePageChecksumDfs, IsCrc32OfTheAdjustedHeadAndTheBody)
{
    // 44 is the 36-byte head plus the 8-byte tail, so the body is empty; 45 leaves a body of one
    // byte, at offset 36.
    for (int32_t L : {8192, 44, 45, 100}) {
        const Bytes page = random_bytes(L, 15 + L);
        const uint32_t expected = python_crc32(
            page, "d[:21] + bytes(1) + d[22:24] + bytes(4) + d[28:" + std::to_string(L - 8) + "]");
        EXPECT_EQ(os_file_gen_page_checksum_for_dfs(page.data(), 0, L), expected) << L;
        // The kind has no influence here: 0 and 12345 must give the same sum.
        EXPECT_EQ(os_file_gen_page_checksum_for_dfs(page.data(), 12345, L), expected) << L;
    }
}

}  // namespace

namespace {

using ziz_test::FakeBackends;
using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

/* Fields of statvfs as Python reads them for a path. */
struct PyStatvfs {
    // The counts are in units of frsize. bfree includes blocks reserved for privileged users,
    // bavail leaves them out; the overflow checks are compared with bavail and the disk figures
    // with bfree.
    uint64_t frsize, blocks, bfree, bavail;
};

PyStatvfs python_statvfs(const std::string& path)
{
    const std::string out = ziz_test::run_command(
        "python3 -c \"import os,sys; s=os.statvfs(sys.argv[1]); "
        "print(s.f_frsize, s.f_blocks, s.f_bfree, s.f_bavail)\" " + path);
    PyStatvfs s{};
    // If the output cannot be parsed, the unread fields stay zero from the initialisation above.
    EXPECT_EQ(sscanf(out.c_str(), "%lu %lu %lu %lu", &s.frsize, &s.blocks, &s.bfree, &s.bavail),
              4)
        << out;
    return s;
}

/* statvfs answers these figures for every path, and records the paths. */
struct FakeStatvfs {
    // The defaults make 4096 * 10 = 40960 bytes available, 409600 in total and 81920 free. All
    // three differ, so a mix-up of the counts is visible.
    unsigned long frsize = 4096;
    fsblkcnt_t bavail = 10;
    fsblkcnt_t blocks = 100;
    fsblkcnt_t bfree = 20;
    unsigned long fsid = 7;
    std::vector<std::string> paths;

    // The replacement keeps a pointer to this object, so the object must stay alive and in place
    // while statvfs can still be called through the table. Fields changed after installing still
    // take effect, as they are read at each call.
    void install(ScopedSeam& sys)
    {
        sys.replace<&ziz_sys_table::statvfs>([this](const char* path, struct statvfs* st) {
            paths.push_back(path);
            memset(st, 0, sizeof *st);
            st->f_bsize = 512;   /* not the unit of the counts */
            st->f_frsize = frsize;
            st->f_bavail = bavail;
            st->f_blocks = blocks;
            st->f_bfree = bfree;
            st->f_fsid = fsid;
            return 0;
        });
    }
};

TEST(FileCheckOverflow, ComparesWithTheFreeSpaceStatvfsReports)
{
    TempDir tmp;
    const std::string file = tmp.file("data.dbf");
    const PyStatvfs s = python_statvfs(tmp.path());
    // Signed, because the sizes passed to the checks are int64_t and one case below is negative; a
    // negative size never overflows.
    const int64_t available = static_cast<int64_t>(s.frsize * s.bavail);
    ASSERT_GT(available, 0);
    struct Case {
        int64_t size;
        int32_t expected;
    };
    /* Margins keep the cases apart while other programs write. */
    const Case cases[] = {{available * 2 + 1, 1}, {available / 2, 0}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(os_file_check_overflow(file.c_str(), 0, c.size), c.expected) << c.size;
        EXPECT_EQ(os_dir_check_overflow(tmp.path().c_str(), c.size), c.expected) << c.size;
    }
}

TEST(FileCheckOverflow, FiguresAtTheBoundaryAndUnknownCounts)
{
    TempDir tmp;
    const std::string file = tmp.file("data.dbf");
    struct Case {
        const char* what;
        fsblkcnt_t bavail;
        unsigned long fsid;
        int64_t size;
        int32_t file_answer;
        int32_t dir_answer;
    };
    // 4096 * 10 = 40960 is the limit, and reaching it exactly is not an overflow. A count with all
    // bits set means unknown, so even INT64_MAX passes. With no blocks and an id of 0 the two
    // functions differ on purpose of the table: the file check answers 0, the folder check 1.
    const Case cases[] = {
        {"exactly fits", 10, 7, 40960, 0, 0},
        {"one byte over", 10, 7, 40961, 1, 1},
        {"unknown count", static_cast<fsblkcnt_t>(-1), 7, INT64_MAX, 0, 0},
        {"no blocks, no file-system id", 0, 0, 1, 0, 1},
        {"no blocks on a real file system", 0, 7, 1, 1, 1},
    };
    for (const auto& c : cases) {
        ScopedSeam sys;
        // A new object for each case starts with an empty path list, which the comparison of
        // exactly two paths below relies on.
        FakeStatvfs fake;
        fake.bavail = c.bavail;
        fake.fsid = c.fsid;
        fake.install(sys);
        EXPECT_EQ(os_file_check_overflow(file.c_str(), 0, c.size), c.file_answer) << c.what;
        EXPECT_EQ(os_dir_check_overflow(tmp.path().c_str(), c.size), c.dir_answer) << c.what;
        /* The file's folder is asked, and the folder itself. */
        EXPECT_EQ(fake.paths, (std::vector<std::string>{tmp.path(), tmp.path()})) << c.what;
    }
}

TEST(FileCheckOverflow, StatvfsFailureAndRawDevicesNeverOverflow)
{
    LogCapture log;
    TempDir tmp;
    const std::string file = tmp.file("f");
    {
        ScopedSeam sys;
        // A failed query counts as no overflow, even for the largest size there is.
        sys.fail<&ziz_sys_table::statvfs>(EIO);
        EXPECT_EQ(os_file_check_overflow(file.c_str(), 0, INT64_MAX), 0);
        EXPECT_EQ(os_dir_check_overflow(tmp.path().c_str(), INT64_MAX), 0);
    }
    ScopedSeam sys;
    FakeStatvfs fake;
    // With no blocks and a nonzero id both checks would answer 1, so the zeros expected below can
    // only come from the raw-device branch.
    fake.bavail = 0;
    fake.install(sys);
    // Only this one path is made to look like a block device; other paths still reach the real
    // stat.
    sys.replace<&ziz_sys_table::stat>([&](const char* path, struct stat* st) {
        if (file != path)
            return sys.real<&ziz_sys_table::stat>()(path, st);
        memset(st, 0, sizeof *st);
        st->st_mode = S_IFBLK | 0600;
        st->st_rdev = makedev(7, 0);
        return 0;
    });
    EXPECT_EQ(os_file_check_overflow(file.c_str(), 0, 1 << 20), 0);
    EXPECT_EQ(os_dir_check_overflow(file.c_str(), 1 << 20), 0);
    // The device is recognised before any free space is asked for, so statvfs is not called at
    // all.
    EXPECT_TRUE(fake.paths.empty());
    const auto lines = log.lines_with("os_file_check_overflow error! file: " + file + " is raw");
    // One line from each call: the folder check logs the same text, with the file check's name in
    // it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
}

TEST(FileCheckOverflow, ErrorOutsAreClearedForLocalAndDfsPaths)
{
    TempDir tmp;
    char text[OS_ASM_ERR_BUF_SIZE];
    // A nonzero start and the stale text make it visible that the outputs are reset even when
    // there is nothing to report.
    int32_t length = 77;
    strcpy(text, "stale");
    EXPECT_EQ(os_file_check_overflow_with_error(tmp.file("f").c_str(), 1, 1, text, &length), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
    strcpy(text, "stale");
    EXPECT_EQ(os_file_check_overflow_with_error("$/dfs/file", 1, INT64_MAX, text, &length), 0);
    EXPECT_STREQ(text, "");
}

class BackEndChecks : public testing::Test {
protected:
    // Must be declared before the fake, whose initialiser uses its path; members are built in
    // declaration order.
    TempDir tmp;
    FakeBackends fake{tmp.path()};
};

TEST_F(BackEndChecks, StorageServerAnswersTheOverflowQuestion)
{
    // Without a connection the answer is 0 and the back end is not called, as the call count
    // shows.
    EXPECT_EQ(os_file_check_overflow("+DATA/f.dbf", 0, 1), 0) << "no connection";
    EXPECT_EQ(fake.calls("os_asm_file_check_overflow"), 0);
    ASSERT_EQ(fake.start_asm(), 0);
    fake.set_asm_capacity(1000);
    struct Case {
        int64_t size;
        int32_t expected;
    };
    for (const auto& c : {Case{2000, 1}, Case{10, 0}}) {
        EXPECT_EQ(os_file_check_overflow("+DATA/f.dbf", 0, c.size), c.expected) << c.size;
        const auto call = fake.last("os_asm_file_check_overflow");
        ASSERT_EQ(call.args.size(), 3u);
        EXPECT_EQ(call.texts.at(0), "+DATA/f.dbf");
        // The caller passed 0 as its second argument, yet the back end receives 1, so that
        // argument is not simply handed on.
        EXPECT_EQ(call.args[1], 1) << "the flag";
        EXPECT_EQ(call.args[2], c.size);
    }

    LogCapture log;
    // 2000 exceeds the capacity of 1000 and gave 1 above, but a failing back end turns the answer
    // into 0. The error reaches the caller only through the text and its length, which excludes
    // the terminator.
    fake.fail("os_asm_file_check_overflow", -7000);
    char text[OS_ASM_ERR_BUF_SIZE];
    int32_t length = 0;
    EXPECT_EQ(os_file_check_overflow_with_error("+DATA/f.dbf", 0, 2000, text, &length), 0);
    EXPECT_STREQ(text, "injected failure");
    EXPECT_EQ(length, static_cast<int32_t>(strlen("injected failure")));
    const auto lines = log.lines_with(
        "os_file_check_overflow->os_asm_file_check_overflow error. path:+DATA/f.dbf, "
        "[CODE:-7000] injected failure");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
}

TEST_F(BackEndChecks, DirectoryCheckNeverAsksTheBackEnds)
{
    ASSERT_EQ(fake.start_asm(), 0);
    ASSERT_EQ(fake.start_dfs(), 0);
    // With no capacity, a question that did reach the storage server could not pass for free
    // space; the call counts below confirm that none was asked.
    fake.set_asm_capacity(0);
    EXPECT_EQ(os_dir_check_overflow("+DATA/d", INT64_MAX), 0);
    EXPECT_EQ(os_dir_check_overflow("$/d", INT64_MAX), 0);
    EXPECT_EQ(os_file_check_overflow("$/d/f", 0, INT64_MAX), 0);
    EXPECT_EQ(fake.calls("os_asm_file_check_overflow"), 0);
    EXPECT_EQ(fake.calls("os_dfs_file_check_overflow"), 0);
}

TEST_F(BackEndChecks, StorageServerDiskInformation)
{
    // Both start at 1 so that the zeros written without a connection can be seen.
    uint64_t total = 1, free_bytes = 1;
    EXPECT_EQ(os_disk_info("+DATA", &total, &free_bytes), 0) << "no connection";
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free_bytes, 0u);
    ASSERT_EQ(fake.start_asm(), 0);
    fake.set_disk_info(1ull << 40, 12345);
    EXPECT_GE(os_disk_info("+DATA", &total, &free_bytes), 0);
    EXPECT_EQ(total, 1ull << 40);
    EXPECT_EQ(free_bytes, 12345u);
    EXPECT_EQ(fake.last("os_asm_disk_info").texts.at(0), "+DATA");
    fake.fail("os_asm_disk_info", -7001);
    // Here the back end's negative code is returned to the caller, unlike in the overflow check,
    // which answers 0 on failure.
    EXPECT_EQ(os_disk_info("+DATA", &total, &free_bytes), -7001);
}

TEST(DiskInfo, LocalFolderMatchesStatvfs)
{
    TempDir tmp;
    const PyStatvfs s = python_statvfs(tmp.path());
    uint64_t total = 0, free_bytes = 0;
    ASSERT_EQ(os_disk_info(tmp.path().c_str(), &total, &free_bytes), 1);
    EXPECT_EQ(total, s.frsize * s.blocks);
    const double expected_free = static_cast<double>(s.frsize * s.bfree);
    // Free space can change between the two readings, so 1 percent plus 16 MiB is allowed; the
    // total is compared exactly.
    EXPECT_NEAR(static_cast<double>(free_bytes), expected_free, expected_free * 0.01 + (1 << 24));

    // Installed only now, because the comparison above needs the real statvfs.
    ScopedSeam sys;
    FakeStatvfs fake;
    fake.install(sys);
    ASSERT_EQ(os_disk_info_normal(tmp.path().c_str(), &total, &free_bytes), 1);
    EXPECT_EQ(total, 4096u * 100);
    EXPECT_EQ(free_bytes, 4096u * 20) << "free blocks, not the blocks available";
}

TEST(DiskInfo, FailuresAnswerZeroWithTheErrno)
{
    LogCapture log;
    TempDir tmp;
    struct Case {
        std::string path;
        int error;
    };
    // The order matters: log lines are matched by part of their text, and on Linux ENOENT is 2 and
    // ENOTTY 25. Were the second case run first, its line would also match "errno is 2" and the
    // count would be two.
    std::vector<Case> cases = {{tmp.file("missing"), ENOENT}, {"/dev/null", ENOTTY}};
    for (const auto& c : cases) {
        uint64_t total = 9, free_bytes = 9;
        EXPECT_EQ(os_disk_info(c.path.c_str(), &total, &free_bytes), 0) << c.path;
        EXPECT_EQ(total, 0u);
        EXPECT_EQ(free_bytes, 0u);
        EXPECT_EQ(log.lines_with("Fail to get disk information. errno is " +
                                 std::to_string(c.error))
                      .size(),
                  1u)
            << c.path;
    }
    // Comes after the loop so that the cases above meet real errors. EACCES is 13 on Linux, the
    // number looked for in the log.
    ScopedSeam sys;
    sys.fail<&ziz_sys_table::statvfs>(EACCES);
    uint64_t total = 9, free_bytes = 9;
    EXPECT_EQ(os_disk_info(tmp.path().c_str(), &total, &free_bytes), 0);
    EXPECT_EQ(log.lines_with("Fail to get disk information. errno is 13").size(), 1u);
}

/* A block device reports its size as total and nothing free. */
class DiskInfoBlockDevice : public testing::Test {
protected:
    void SetUp() override
    {
        device = tmp.file("disk");
        devices.add(device, S_IFBLK, 7, 3);
        // truncate does not create a file, so the path must already exist here, hence add comes
        // first. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_EQ(truncate(device.c_str(), kSize), 0);
    }

    // 3 * 1048576 = 3145728 bytes, the total the test expects.
    static constexpr off_t kSize = 3 << 20;
    TempDir tmp;
    ziz_test::FakeDevices devices;
    std::string device;
};

TEST_F(DiskInfoBlockDevice, DiskInfoOfABlockDevice)
{
    // The starting values are both wrong answers, so the call has to write each of them.
    uint64_t total = 0, free_bytes = 1;
    ASSERT_EQ(os_disk_info(device.c_str(), &total, &free_bytes), 1);
    EXPECT_EQ(total, static_cast<uint64_t>(kSize));
    EXPECT_EQ(free_bytes, 0u);
}

}  // namespace
