/* Keeping zq.ctl on storage: a hand-typed image read and written back to
   the same bytes, the images a read refuses, mirror copies of a storage
   server, the retries and stops, torn writes that leave the old file whole,
   the dated backups and their pruning. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/sys_calls.h"
#include "ctl_test_content.h"
#include "ctlfile/ctl_store.h"
#include "ctlfile/ctl_temp.h"
#include "fake_backends.h"
#include "hex_fixture.h"
#include "log_capture.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_text.h"
#include "params/ini_set.h"
#include "seam.h"
#include "temp_dir.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

const char* const kCtlStFixture = "ctl/zq_one_ts.hex";

zqtime ctl_st_time(uint8_t second) { return ziz_ctltest::time_at(2026, 12, 17, 10, 20, second, 480); }

// The content the fixture holds.
ctl_info* ctl_st_content() { return ziz_ctltest::small_content(ctl_st_time(30), ctl_st_time(31)); }

// The bytes a correct write must produce. The fixture goes through a file because its loader lays
// it on disk, and the resize sets the length to header plus one body block, 2048 + 512, with zeros
// behind whatever the fixture gives last.
std::string ctl_st_golden()
{
    TempDir tmp;
    const std::string p = tmp.file("g");
    EXPECT_TRUE(ziz_test::lay_image_fixture(kCtlStFixture, p));
    std::string bytes = ziz_test::read_file(p);
    bytes.resize(2560, '\0');
    return bytes;
}

// The sorted names in a folder, without the dot entries. Sorting makes the result comparable with
// a literal list. A folder that cannot be opened gives an empty list, which the tests rely on
// where no backup folder was made.
std::vector<std::string> ctl_st_names(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Matches the whole name and minds the case: a half-made "zq_....ctl.new123.0" and an upper-case
// "ZQ_....ctl" are both not dated here, although pruning does accept the upper-case form.
bool ctl_st_is_dated(const std::string& name)
{
    static const std::regex dated("zq_[0-9]{14}_[0-9]{6}\\.ctl");
    return std::regex_match(name, dated);
}

/* How many dated backups a folder holds. */
size_t ctl_st_dated_count(const std::string& folder)
{
    size_t count = 0;
    for (const std::string& n : ctl_st_names(folder))
        count += ctl_st_is_dated(n) ? 1 : 0;
    return count;
}

// Gives each test empty lists of control files and temporary control files, and a backup folder
// setting that points into its own temporary directory. Tests that go through the get and flush
// calls add their paths to the lists themselves; the others pass a path directly.
class CtlStoreTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ctl_sys_init();
        temp_ctl_sys_init();
        ctl = tmp.file("zq.ctl");
        bak = tmp.file("ctl_bak");
        // Only the setting is made, not the folder. Tests that need it to exist beforehand create
        // it, and otherwise a write that makes a backup does so.
        set_bak_dir(bak);
    }
    void TearDown() override
    {
        // The setting outlives the test's directory, so it is emptied before the next test starts.
        set_bak_dir("");
        ctl_sys_destory();
        temp_ctl_sys_destory();
    }
    static void set_bak_dir(const std::string& dir)
    {
        // The parameter is changed between ini_enter and ini_leave, the bracket the parameter set
        // wants around a change.
        ini_enter();
        ini_set_str_value(INI_PARA_CTL_BAK_PATH, dir.c_str());
        ini_leave();
    }
    // A failed assertion in here returns from this helper, not from the test that called it.
    void lay(const std::string& path) { ASSERT_TRUE(ziz_test::lay_image_fixture(kCtlStFixture, path)); }
    // With halt at 0 a failed read comes back as a code; with 1 it may stop the process, so tests
    // passing 1 for a file that stays bad wrap the call in expect_halt.
    int32_t read(const std::string& path, ctl_info** out, int32_t halt = 0)
    {
        return ctl_read_from_file(&env_, path.c_str(), out, halt);
    }

    TempDir tmp;
    std::string ctl;
    std::string bak;
};

TEST_F(CtlStoreTest, ReadsTheImageAndWritesTheSameBytesBack)
{
    lay(ctl);
    ctl_info* info = nullptr;
    ASSERT_EQ(read(ctl, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->db_name, "ZQDB");
    EXPECT_EQ(info->db_version, 0x7000Bu);
    EXPECT_EQ(info->oguid, 0x11223344u);
    ASSERT_EQ(info->n_ts, 1u);
    EXPECT_EQ(info->ts_first->id, 4u);
    EXPECT_STREQ(info->ts_first->name, "MAIN");
    ctl_info_destory_low(info);

    // Written over a file of other content: exactly the fixture's bytes.
    tmp.write("zq.ctl", std::string(5000, 'x'));
    ctl_info* content = ctl_st_content();
    EXPECT_EQ(ctl_write_to_file(&env_, ctl.c_str(), content), 0);
    ctl_info_destory_low(content);
    EXPECT_TRUE(ziz_test::read_file(ctl) == ctl_st_golden());
    // No safety copy and no half-made file beside it.
    EXPECT_EQ(ctl_st_names(tmp.path()), (std::vector<std::string>{"ctl_bak", "zq.ctl"}));
}

TEST_F(CtlStoreTest, RefusedImagesAnswerMinus105AndSayWhy)
{
    const std::string good = ctl_st_golden();
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* logged;
    };
    // The good length bytes are 00 02 00 00, that is 512. Setting bytes 3 and 1 gives 0x04000200,
    // which is 64 MiB plus 512; setting byte 1 to 0x10 announces 4096 bytes where 512 follow. The
    // log prints checksums in decimal: the good one is 14, and changing byte 2100 from 0 to 1
    // turns the calculated one into 15.
    const std::vector<Case> cases = {
        {"short header", [](std::string& b) { b.resize(1000); }, "read header fail"},
        {"body cut short", [](std::string& b) { b.resize(2300); }, "length invalid"},
        {"body length 0", [](std::string& b) { b[0] = b[1] = 0; }, "length invalid"},
        {"body length past 64 MiB", [](std::string& b) { b[3] = 0x04; b[1] = 0x02; },
         "length invalid"},
        {"announced past the file", [](std::string& b) { b[1] = 0x10; }, "length invalid"},
        {"no tablespace", [](std::string& b) { b[132] = 0; }, "header invalid"},
        {"server mode 3", [](std::string& b) { b[135] = 3; }, "header invalid"},
        {"checksum", [](std::string& b) { b[134] = 0x0f; }, "chksum_calc[14] != chksum[15]"},
        {"body byte changed", [](std::string& b) { b[2100] = 1; }, "chksum_calc[15] != chksum[14]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::string bytes = good;
        c.damage(bytes);
        const std::string p = tmp.write("bad.ctl", bytes);
        // A pointer that is neither null nor usable, so the check below proves that a failed read
        // sets the result to null itself.
        ctl_info* info = reinterpret_cast<ctl_info*>(0x1);
        EXPECT_EQ(read(p, &info), CTL_CODE_READ_FAILED);
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(log.lines_with(c.logged).size(), 1u);
        // Without halt_flag the mismatch is logged once, without the stop text.
        EXPECT_TRUE(log.lines_with("check sum fail").empty());
    }
    ctl_info* info = nullptr;
    // A file that is not there has its own code, apart from the one for a file that opens but
    // cannot be accepted.
    EXPECT_EQ(read(tmp.file("missing.ctl"), &info), CTL_CODE_OPEN_FAILED);
}

TEST_F(CtlStoreTest, HaltFlagStopsOnAPersistentChecksumAndOnAnUnopenableFile)
{
    std::string bytes = ctl_st_golden();
    // The body is left whole, so the calculated sum stays 14 while the stored one reads 0, the
    // pair looked for in the log below.
    bytes[134] = 0;
    const std::string p = tmp.write("bad.ctl", bytes);
    LogCapture log;
    log.expect_halt([&] {
        ctl_info* info = nullptr;
        ctl_read_from_file(&env_, p.c_str(), &info, 1);
    }, "ctl_read_from_file fail: check sum failed");
    // Four passes, each logging the mismatch and the stop reason.
    EXPECT_EQ(log.lines_with("chksum_calc[14] != chksum[0]").size(), 4u);
    EXPECT_EQ(log.lines_with("check sum fail. path").size(), 4u);

    // An unopenable file stops the process with a text of its own, so the two causes can be told
    // apart.
    const std::string missing = tmp.file("none.ctl");
    log.expect_halt([&] {
        ctl_info* info = nullptr;
        ctl_read_from_file(&env_, missing.c_str(), &info, 1);
    }, "ctl_read_from_file open file failed, halt now!!!");
}

TEST_F(CtlStoreTest, ChecksumPassesPauseFiftyMillisecondsAndAHealedFileIsRead)
{
    std::string bytes = ctl_st_golden();
    const char stored = bytes[134];
    bytes[134] = 0;
    const std::string p = tmp.write("zq.ctl", bytes);
    ScopedSeam seam;
    std::vector<long> pauses;
    // Takes the place of the real sleep: it records the length in milliseconds and returns at
    // once. It also serves as the hook for changing the file between two passes, since it runs
    // exactly where the reader waits.
    seam.replace<&ziz_sys_table::nanosleep>([&](const timespec* len, timespec*) {
        pauses.push_back(len->tv_sec * 1000 + len->tv_nsec / 1000000);
        // The first two passes fail and are followed by a pause each. The checksum is restored
        // during the second, so the third pass succeeds and no further pause is recorded.
        if (pauses.size() == 2) { // someone repairs the file meanwhile
            std::string fixed = bytes;
            fixed[134] = stored;
            tmp.write("zq.ctl", fixed);
        }
        return 0;
    });
    ctl_info* info = nullptr;
    // The halt flag is what brings the repeated passes; without it a mismatch is answered after
    // the first one.
    ASSERT_EQ(read(p, &info, 1), 0);
    ctl_info_destory_low(info);
    EXPECT_EQ(pauses, (std::vector<long>{50, 50}));
}

TEST_F(CtlStoreTest, StorageServerCopiesAreTriedInTurn)
{
    ziz_test::FakeBackends fake(tmp.path());
    // The fake server keeps its files under the test's directory. asm_path gives the local name of
    // the main copy, and copy 1 is the same name with ".copy1" behind it, so the test can damage
    // them separately.
    ASSERT_EQ(fake.start_asm(), 0);
    fake.set_asm_copies(3);
    const std::string local = fake.asm_path("+DATA/zq.ctl");
    std::string damaged = ctl_st_golden();
    // Byte 2100 is in the body and 0 in the fixture; any other value breaks the checksum but
    // leaves the header acceptable.
    damaged[2100] = 7;
    std::string copy1 = ctl_st_golden();
    {
        std::FILE* f = std::fopen(local.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
        f = std::fopen((local + ".copy1").c_str(), "wb");
        std::fwrite(copy1.data(), 1, copy1.size(), f);
        std::fclose(f);
    }
    LogCapture log;
    ctl_info* info = nullptr;
    ASSERT_EQ(read("+DATA/zq.ctl", &info), 0);
    EXPECT_STREQ(info->db_name, "ZQDB");
    ctl_info_destory_low(info);
    EXPECT_EQ(log.lines_with("Try to read zq.ctl from [1]th copy.").size(), 1u);
    // Copy 1 was good, so the walk ends there and copy 2 is not tried.
    EXPECT_TRUE(log.lines_with("[2]th copy").empty());

    // Every copy damaged: each is tried, then -105.
    {
        std::FILE* f = std::fopen((local + ".copy1").c_str(), "wb");
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
    }
    LogCapture log2;
    EXPECT_EQ(read("+DATA/zq.ctl", &info), CTL_CODE_READ_FAILED);
    // One mismatch for each of the three copies. The test lays no file for copy 2, yet reading it
    // also ends in a mismatch here.
    EXPECT_EQ(log2.lines_with("chksum_calc").size(), 3u);
    EXPECT_EQ(log2.lines_with("[2]th copy").size(), 1u);
    // Each copy tried was opened in its turn, and the failed ones must be closed as well.
    EXPECT_EQ(fake.open_files(), 0u);
}

TEST_F(CtlStoreTest, StorageServerFilesAreWrittenInPlaceAndReadBack)
{
    ziz_test::FakeBackends fake(tmp.path());
    ASSERT_EQ(fake.start_asm(), 0);
    fake.set_asm_copies(1);
    ctl_info* content = ctl_st_content();
    // The number of copies to ask for when the file is created. It does not change the image: the
    // bytes compared below are still those of the fixture.
    content->n_copy = 2;
    // A missing file is created with the copies asked for, then filled.
    EXPECT_EQ(ctl_write_to_file(&env_, "+DATA/zq.ctl", content), 0);
    EXPECT_EQ(fake.calls("os_asm_file_create"), 1);
    const std::string local = fake.asm_path("+DATA/zq.ctl");
    // The comparison is limited to the image's 2560 bytes, as the file on the server may be
    // longer.
    EXPECT_TRUE(ziz_test::read_file(local).substr(0, 2560) == ctl_st_golden());
    ctl_info* back = nullptr;
    ASSERT_EQ(read("+DATA/zq.ctl", &back), 0);
    EXPECT_STREQ(back->db_name, "ZQDB");
    ctl_info_destory_low(back);

    // An existing file: its safety copy beside it goes once the write is read back.
    content->oguid = 0x55667788;
    EXPECT_EQ(ctl_write_to_file(&env_, "+DATA/zq.ctl", content), 0);
    ASSERT_EQ(read("+DATA/zq.ctl", &back), 0);
    EXPECT_EQ(back->oguid, 0x55667788u);
    ctl_info_destory_low(back);
    for (const std::string& n : ctl_st_names(fake.asm_path("+DATA")))
        EXPECT_FALSE(ctl_st_is_dated(n)) << n;

    // A write the server refuses keeps the old content and the safety copy.
    fake.fail("os_asm_file_write_by_offset", ziz_test::FakeBackends::kIoError);
    content->oguid = 1;
    EXPECT_EQ(ctl_write_to_file(&env_, "+DATA/zq.ctl", content), CTL_CODE_WRITE_FAILED);
    // The failures are lifted before the file is read again, so the read shows the stored content
    // and not an injected error.
    fake.clear_failures();
    ASSERT_EQ(read("+DATA/zq.ctl", &back), 0);
    EXPECT_EQ(back->oguid, 0x55667788u);
    ctl_info_destory_low(back);
    // The earlier successful writes left no dated file behind, so the one counted here belongs to
    // the refused write.
    EXPECT_EQ(ctl_st_dated_count(fake.asm_path("+DATA")), 1u);
    ctl_info_destory_low(content);
    EXPECT_EQ(fake.open_files(), 0u);
}

TEST_F(CtlStoreTest, GetRetriesSixTimesHalfASecondApartThenStops)
{
    // Empty list: -105 at once, lock released (a second get can take it).
    ctl_info* info = nullptr;
    EXPECT_EQ(ctl_info_get_low(&env_, &info, 0), CTL_CODE_READ_FAILED);
    EXPECT_EQ(ctl_info_get_low(&env_, &info, 0), CTL_CODE_READ_FAILED);

    // The path is in the list before its file exists, so each try fails to open it until the hook
    // below lays the file.
    ctl_sys_add_file(ctl.c_str(), 1);
    ScopedSeam seam;
    std::vector<long> pauses;
    seam.replace<&ziz_sys_table::nanosleep>([&](const timespec* len, timespec*) {
        pauses.push_back(len->tv_sec * 1000 + len->tv_nsec / 1000000);
        // Five tries have failed by the fifth pause. The file is laid during it and the sixth try,
        // the last one allowed, reads it.
        if (pauses.size() == 5)
            lay(ctl);
        return 0;
    });
    ASSERT_EQ(ctl_info_get(&env_, &info), 0);
    // Round brackets make this five elements of 500; braces would make it the two elements 5 and
    // 500.
    EXPECT_EQ(pauses, (std::vector<long>(5, 500)));
    EXPECT_STREQ(info->db_name, "ZQDB");
    // Content from the get calls goes back through ctl_info_destory, as the get returns with the
    // lock held; content the tests build or read directly uses the _low form.
    ctl_info_destory(info);

    // With the file gone for good all tries fail, and the get stops the process instead of
    // returning a code. The replaced sleep is still in place, so the tries do not cost real time.
    unlink(ctl.c_str());
    LogCapture log;
    log.expect_halt([&] {
        ctl_info* none = nullptr;
        ctl_info_get(&env_, &none);
    }, "ctl_info_get failed! Check if zq.ctl exists");
}

TEST_F(CtlStoreTest, FlushDropsAFailingPathAndStopsWhenNothingWasWritten)
{
    ctl_info* content = ctl_st_content();
    EXPECT_EQ(ctl_info_flush_low(&env_, content), 0); // empty list: nothing to write
    uint64_t cnt = 0;
    zqtime when{};
    // The flush publishes the start-up count and time of the content even though no path was there
    // to write to. The fixture's content carries 2 start-ups, the last one at second 30.
    ctl_get_database_startup_info(&cnt, &when);
    EXPECT_EQ(cnt, 2u);
    EXPECT_EQ(when.second, 30u);

    // A folder that cannot be made (a plain file stands in its way).
    tmp.write("plain", "x");
    // "plain" is a file, so the folder "plain/sub" cannot be created below it, whatever rights the
    // test runs with.
    const std::string blocked = tmp.file("plain/sub/zq.ctl");
    ctl_sys_add_file(blocked.c_str(), 1);
    ASSERT_EQ(global_ctl_sys.n_path, 1u);
    LogCapture log;
    EXPECT_EQ(ctl_info_flush_low(&env_, content), CTL_CODE_OPEN_FAILED);
    // The failing path was the only one and has been taken off the list. That is why it is added
    // again before the halting form is tried.
    EXPECT_EQ(global_ctl_sys.n_path, 0u);
    EXPECT_EQ(log.lines_with("ctl_write_to_file failed in ctl_info_flush, code: -2191").size(), 1u);

    ctl_sys_add_file(blocked.c_str(), 1);
    log.expect_halt([&] { ctl_info_flush(&env_, content); }, "ctl_info_flush failed! code: -2191");

    // A path that works is written and kept.
    ctl_sys_destory();
    ctl_sys_init();
    ctl_sys_add_file(ctl.c_str(), 1);
    EXPECT_EQ(ctl_info_flush(&env_, content), 0);
    EXPECT_EQ(global_ctl_sys.n_path, 1u);
    EXPECT_TRUE(ziz_test::read_file(ctl) == ctl_st_golden());
    ctl_info_destory_low(content);
}

// Whether a descriptor is the writer's new file ("zq.ctl.new...").
bool ctl_st_fd_is_new(int fd)
{
    // Follows the descriptor's link under /proc to the name it was opened by. readlink writes no
    // terminator, so the buffer starts zeroed and its last byte is kept out of reach. The dated
    // copies do not match, as their names have digits between "zq_" and ".ctl.new".
    char link[64];
    char target[512] = {};
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 && strstr(target, "zq.ctl.new") != nullptr;
}

TEST_F(CtlStoreTest, TornWritesLeaveTheOldFileWholeAndTheSafetyCopyBeside)
{
    // Not a control-file image at all: the safety copy has to be made from the old bytes as they
    // are, and the length of 3000 sets it apart from a new image.
    const std::string old(3000, 'o');
    struct Case {
        const char* what;
        std::function<void(ScopedSeam&)> inject;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"write half-way",
         [](ScopedSeam& s) {
             // Assuming the writer hands over all 2560 bytes and goes on after a short write, 1280
             // go out, then 640, and the remaining 640 are below the limit and meet the full disk.
             // Calls for other descriptors pass through, so the safety copy is made normally.
             s.replace<&ziz_sys_table::write>([&s](int fd, const void* b, size_t n) -> ssize_t {
                 if (!ctl_st_fd_is_new(fd))
                     return s.real<&ziz_sys_table::write>()(fd, b, n);
                 if (n > 1000) // half goes out, then the disk is full
                     return s.real<&ziz_sys_table::write>()(fd, b, n / 2);
                 errno = ENOSPC;
                 return -1;
             });
         },
         CTL_CODE_WRITE_FAILED},
        {"fsync",
         [](ScopedSeam& s) {
             s.replace<&ziz_sys_table::fsync>([&s](int fd) {
                 if (!ctl_st_fd_is_new(fd))
                     return s.real<&ziz_sys_table::fsync>()(fd);
                 errno = EIO;
                 return -1;
             });
         },
         CTL_CODE_WRITE_FAILED},
        {"close",
         [](ScopedSeam& s) {
             s.replace<&ziz_sys_table::close>([&s](int fd) {
                 // The name is looked up before the real close, because afterwards the
                 // descriptor's link is gone. The real close still runs, so the reported error
                 // does not leave a descriptor open.
                 const bool fresh = ctl_st_fd_is_new(fd);
                 const int rc = s.real<&ziz_sys_table::close>()(fd);
                 if (!fresh)
                     return rc;
                 errno = EIO;
                 return -1;
             });
         },
         CTL_CODE_WRITE_FAILED},
        {"rename",
         [](ScopedSeam& s) {
             s.replace<&ziz_sys_table::rename>([&s](const char* from, const char* to) {
                 // Lets the safety copy's own rename through and fails the one that would replace
                 // the control file.
                 if (strstr(from, "zq.ctl.new") == nullptr)
                     return s.real<&ziz_sys_table::rename>()(from, to);
                 errno = EXDEV;
                 return -1;
             });
         },
         CTL_CODE_WRITE_FAILED},
        {"read-back",
         [](ScopedSeam& s) {
             // Fails the check of the new file before it gets its name. This case answers -1, not
             // the code of a failed write.
             s.replace<&ziz_sys_table::pread>([&s](int fd, void* b, size_t n, off_t off) -> ssize_t {
                 if (!ctl_st_fd_is_new(fd))
                     return s.real<&ziz_sys_table::pread>()(fd, b, n, off);
                 errno = EIO;
                 return -1;
             });
         },
         -1},
    };
    ctl_info* content = ctl_st_content();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, outside the configured backup folder, so exactly two names are
        // expected: the old file and one safety copy.
        TempDir dir;
        const std::string p = dir.write("zq.ctl", old);
        {
            // The inner scope ends the replacement before the checks below read files, which must
            // see the real calls.
            ScopedSeam seam;
            c.inject(seam);
            EXPECT_EQ(ctl_write_to_file(&env_, p.c_str(), content), c.code);
        }
        EXPECT_TRUE(ziz_test::read_file(p) == old);
        const std::vector<std::string> names = ctl_st_names(dir.path());
        // The order is certain: '.' sorts before '_', so the control file comes ahead of its dated
        // copy.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "zq.ctl");
        EXPECT_TRUE(ctl_st_is_dated(names[1])) << names[1];
        EXPECT_TRUE(ziz_test::read_file(dir.file(names[1])) == old);
    }
    ctl_info_destory_low(content);
}

TEST_F(CtlStoreTest, TheNextOpenOrWriteRemovesWhatACrashedWriteLeft)
{
    // A process that has ended, as one that crashed in a write.
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(dead, &status, 0), dead);
    const std::string pid = std::to_string(dead);
    // Leftovers carry the writer's pid and a number behind ".new" or ".old". They are laid for
    // both the control file and the temporary one, since each has its own list and its own
    // clean-up. The helper is called again before the second half.
    auto litter = [&] {
        tmp.write("zq.ctl.new" + pid + ".0", std::string(2560, 'n'));
        tmp.write("zq.ctl.old" + pid + ".1", std::string(2560, 'o'));
        tmp.write("zqtemp.ctl.new" + pid + ".2", std::string(2560, 'n'));
    };
    ASSERT_EQ(mkdir(bak.c_str(), 0700), 0);
    lay(ctl);
    const std::string temp = tmp.file("zqtemp.ctl");
    lay(temp);
    ctl_sys_add_file(ctl.c_str(), 0);
    temp_ctl_sys_add_file(temp.c_str(), 0);
    // The safety copy a failed write keeps, a dated backup, stays.
    tmp.write("zq_20240102030405_000006.ctl", "kept");
    const std::vector<std::string> clean{"ctl_bak", "zq.ctl", "zq_20240102030405_000006.ctl",
                                         "zqtemp.ctl"};
    litter();
    ctl_info* info = nullptr;
    // Opening each of the two files has to clear its own leftovers; the listing after both shows
    // that nothing of either kind remains and that the finished files were not touched.
    ASSERT_EQ(ctl_info_get_low(&env_, &info, 0), 0);
    ctl_info_destory(info);
    ASSERT_EQ(temp_ctl_info_get_low(&env_, &info, 0), 0);
    temp_ctl_info_destory(info);
    EXPECT_EQ(ctl_st_names(tmp.path()), clean);
    litter();
    ASSERT_EQ(ctl_info_get_low(&env_, &info, 0), 0);
    info->db_version = 0;  // no dated backup of this write
    EXPECT_EQ(ctl_info_flush(&env_, info), 0);
    ctl_info_destory(info);
    ASSERT_EQ(temp_ctl_info_get_low(&env_, &info, 0), 0);
    EXPECT_EQ(temp_ctl_info_flush_low(&env_, info), 0);
    temp_ctl_info_destory(info);
    EXPECT_EQ(ctl_st_names(tmp.path()), clean);
}

TEST_F(CtlStoreTest, AReadBackMismatchStopsBeforeTheRename)
{
    const std::string old(3000, 'o');
    const std::string p = tmp.write("zq.ctl", old);
    ctl_info* content = ctl_st_content();
    LogCapture log;
    // The "fast" style forks and runs the block right here, so the child shares the file, the
    // content and the log already set up. The other style would start the test program again and
    // run the test from its beginning, with a different temporary folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT({
        ScopedSeam seam;
        seam.replace<&ziz_sys_table::pread>([&seam](int fd, void* b, size_t n, off_t off) {
            const ssize_t got = seam.real<&ziz_sys_table::pread>()(fd, b, n, off);
            // Flips one bit of the body in the bytes read back, while the file itself is good. The
            // condition on the length makes sure that index 2100 lies within what was read. The
            // replacement exists in the child alone.
            if (got >= 2560 && ctl_st_fd_is_new(fd))
                static_cast<uint8_t*>(b)[2100] ^= 0x40;
            return got;
        });
        ctl_write_to_file(&env_, p.c_str(), content);
    }, testing::ExitedWithCode(255), "");
    // Counted by hand because a line has to contain two texts, the level and the message, and
    // lines_with looks for one.
    size_t fatal = 0;
    for (const std::string& line : log.lines_with("[FATAL]"))
        if (line.find("ctl_write_to_file check sum failed") != std::string::npos)
            fatal++;
    EXPECT_EQ(fatal, 1u);
    EXPECT_EQ(log.lines_with("ctl_write_to_file check sum failed. path: '" + p + "'").size(), 1u);
    ctl_info_destory_low(content);
    // The stop comes before the rename, so the old content is still under the real name, and the
    // new file was removed before the process ended.
    EXPECT_TRUE(ziz_test::read_file(p) == old);
    for (const std::string& n : ctl_st_names(tmp.path()))
        EXPECT_EQ(n.find(".new"), std::string::npos) << n;
}

TEST_F(CtlStoreTest, DatedBackupsOnlyOfARealDatabase)
{
    struct Case {
        const char* what;
        const char* file;
        uint32_t db_version;
        bool with_ts;
        size_t backups;
    };
    const std::vector<Case> cases = {
        {"database", "zq.ctl", 0x7000B, true, 1},
        {"no version", "zq.ctl", 0, true, 0},
        {"no tablespace", "zq.ctl", 0x7000B, false, 0},
        {"temporary file", "zqtemp.ctl", 0x7000B, true, 0},
        {"temporary, any case", "ZQTEMP3.ctl", 0x7000B, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A backup folder of its own for each case, so the count cannot include a backup from the
        // case before.
        set_bak_dir(dir.file("bak"));
        ctl_info* content = ctl_st_content();
        content->db_version = c.db_version;
        if (!c.with_ts) {
            // Takes the one tablespace out. The pointers and the count are cleared with it, or the
            // later release of the content would reach the freed record again.
            ctl_ts_destory(content->ts_first, 0, 0);
            content->ts_first = content->ts_last = nullptr;
            content->n_ts = 0;
        }
        const std::string p = dir.file(c.file);
        EXPECT_EQ(ctl_write_to_file(&env_, p.c_str(), content), 0);
        ctl_info_destory_low(content);
        // Where no backup was made the folder may not exist; the listing is then empty and the
        // count of 0 holds.
        const std::vector<std::string> b = ctl_st_names(dir.file("bak"));
        ASSERT_EQ(b.size(), c.backups);
        if (c.backups == 1) {
            EXPECT_TRUE(ctl_st_is_dated(b[0])) << b[0];
            // The backup holds the content just written, not what the file held before; that is
            // the job of the safety copy.
            EXPECT_TRUE(ziz_test::read_file(dir.file("bak/" + b[0])) == ziz_test::read_file(p));
        }
    }
}

TEST_F(CtlStoreTest, PathsTooLongForTheCopiesAre4552)
{
    // A backup folder too long for "/zq_<time>.ctl": the write still succeeds.
    const std::string long_bak = tmp.path() + "/" + std::string(250 - tmp.path().size(), 'b');
    ASSERT_EQ(long_bak.size(), 251u);
    set_bak_dir(long_bak);
    ctl_info* content = ctl_st_content();
    EXPECT_EQ(ctl_write_to_file(&env_, ctl.c_str(), content), 0);
    // Called directly, the backup reports the code that the write above does not pass on.
    EXPECT_EQ(ctl_backup(&env_, ctl.c_str(), long_bak.c_str(), 1,
                         reinterpret_cast<const uint8_t*>("x"), 1),
              CTL_CODE_PATH_TOO_LONG);
    EXPECT_TRUE(ziz_test::read_file(ctl) == ctl_st_golden());

    // The control file's own folder too long for the safety copy: refused
    // before anything is opened.
    std::string deep = tmp.path();
    // 29 is again the length of the copy's name with its slash. Each turn adds 51 characters, and
    // the loop ends once the folder's path has at least 228, the first length at which the copy's
    // name no longer fits into 256.
    while (deep.size() + 29 <= 256)
        deep += "/" + std::string(50, 'd');
    ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
    const std::string p = deep + "/zq.ctl";
    {
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fputs("old", f);
        std::fclose(f);
    }
    LogCapture log;
    EXPECT_EQ(ctl_write_to_file(&env_, p.c_str(), content), CTL_CODE_PATH_TOO_LONG);
    // The old content is untouched, and the refusal is logged once.
    EXPECT_EQ(ziz_test::read_file(p), "old");
    EXPECT_EQ(log.lines_with("path of backup control file").size(), 1u);
    ctl_info_destory_low(content);
}

TEST_F(CtlStoreTest, PruningKeepsTheNewestBackupsAndNeverALiveFile)
{
    // Two backups are to be kept. Three are laid below, so a single one is over the number when
    // the write prunes.
    ziz_test::set_live(INI_PARA_CTL_BAK_NUM, 2);
    ASSERT_EQ(mkdir(bak.c_str(), 0755), 0);
    // Listed oldest first. The upper-case name counts as a backup as well.
    const std::vector<std::string> dated = {"zq_20260101000000_000001.ctl",
                                            "zq_20260102000000_000000.ctl",
                                            "ZQ_20260103000000_000000.ctl"};
    for (const std::string& n : dated)
        lay(bak + "/" + n);
    lay(bak + "/notes.ctl");                                   // not a backup's name
    // By its name this would be the oldest backup after the live file; its content is not a
    // control file, so the collection leaves it out and pruning does not delete it.
    const std::string junk = "zq_20250101000000_000000.ctl"; // not a control file
    {
        std::FILE* f = std::fopen((bak + "/" + junk).c_str(), "wb");
        std::fputs("junk", f);
        std::fclose(f);
    }
    // The live control file sits in the backup folder under a dated name.
    const std::string live = bak + "/zq_20000101000000_000000.ctl";
    lay(live);
    ctl_sys_add_file(live.c_str(), 0);

    ctl_bak_list list;
    ASSERT_EQ(ctl_collect_bak_files(&env_, bak.c_str(), &list), 0);
    std::vector<std::string> seen;
    for (ctl_bak_file* e = list.first; e != nullptr; e = e->next)
        seen.push_back(e->name);
    ctl_free_bak_files(&list);
    // Oldest first by the time in the name. A plain comparison of names would put "ZQ_" ahead of
    // "zq_", so the order does not depend on the case of the letters.
    EXPECT_EQ(seen, (std::vector<std::string>{"zq_20260101000000_000001.ctl",
                                              "zq_20260102000000_000000.ctl",
                                              "ZQ_20260103000000_000000.ctl"}));
    EXPECT_EQ(ctl_collect_bak_files(&env_, tmp.file("nowhere").c_str(), &list), CTL_BAK_NO_DIR);

    ctl_info* content = ctl_st_content();
    ASSERT_EQ(ctl_write_to_file(&env_, live.c_str(), content), 0);
    ctl_info_destory_low(content);
    std::vector<std::string> left = ctl_st_names(bak);
    // The oldest went before the new one came: three backups remain, and
    // nothing else was touched.
    std::vector<std::string> fresh;
    // Looks for the name the write has just made, which is not known beforehand. dated[0] is
    // deliberately not excluded: had it survived, fresh would hold two names and the assertion
    // below would fail. The upper-case dated[2] does not match the pattern anyway.
    for (const std::string& n : left)
        if (ctl_st_is_dated(n) && n != dated[1] && n != junk && n != "zq_20000101000000_000000.ctl")
            fresh.push_back(n);
    ASSERT_EQ(fresh.size(), 1u);
    std::vector<std::string> want = {dated[2], dated[1], fresh[0], junk,
                                     "zq_20000101000000_000000.ctl", "notes.ctl"};
    // Brought into the order that ctl_st_names returns.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    EXPECT_EQ(ctl_del_bak_files_if_necessary(&env_, tmp.file("nowhere").c_str()), CTL_BAK_NO_DIR);
}

TEST_F(CtlStoreTest, GetForBackupRestartsAfterAMissingFile)
{
    ctl_sys_add_file(ctl.c_str(), 1);
    ScopedSeam seam;
    std::vector<long> pauses;
    seam.replace<&ziz_sys_table::nanosleep>([&](const timespec* len, timespec*) {
        pauses.push_back(len->tv_sec * 1000 + len->tv_nsec / 1000000);
        return 0;
    });
    LogCapture log;
    ctl_info* info = nullptr;
    EXPECT_EQ(ctl_info_get_for_backup(&env_, &info), CTL_CODE_READ_FAILED);
    EXPECT_EQ(log.lines_with("not exist!").size(), 6u);
    EXPECT_EQ(log.lines_with("ctl_info_get_for_backup failed").size(), 1u);
    // Pauses under a millisecond come out as 0 in the division above and are dropped, which leaves
    // the four longer ones.
    pauses.erase(std::remove(pauses.begin(), pauses.end(), 0L), pauses.end());
    EXPECT_EQ(pauses, (std::vector<long>{30, 10, 60, 70}));

    // A file that exists and reads: returned with the lock held.
    lay(ctl);
    ASSERT_EQ(ctl_info_get_for_backup(&env_, &info), 0);
    // Returns the content and, with it, the lock, so that the next get in this test can take it.
    ctl_info_destory(info);
    // A file that exists but fails ends the walk at once.
    tmp.write("zq.ctl", "broken");
    pauses.clear();
    EXPECT_EQ(ctl_info_get_for_backup(&env_, &info), CTL_CODE_READ_FAILED);
    // No entry at all, not even a pause under a millisecond: only a missing file makes the walk
    // start again.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(CtlStoreTest, LocalTimeStringHasTheBackupForm)
{
    // The form takes 14 digits, an underscore and 6 digits, 21 characters and the terminator.
    char buf[32];
    ctl_get_local_time_str(&env_, buf);
    EXPECT_TRUE(std::regex_match(buf, std::regex("[0-9]{14}_[0-9]{6}"))) << buf;
}

} // namespace

namespace {

/* A process killed in a control-file write, at the rename that would have
   given a copy its name: the safety copy's beside the file, or the dated
   backup's in the backup folder. Its pid, once it is gone. */
pid_t ctl_st_killed_writer(void* ctx, const std::string& path, bool in_backup)
{
    const pid_t child = fork();
    if (child == 0) {
        // Put in place after the fork, so the parent's calls are not affected.
        ScopedSeam seam;
        seam.replace<&ziz_sys_table::rename>([&seam, in_backup](const char* from, const char* to) {
            const bool backup = strstr(from, "/ctl_bak/") != nullptr;
            // Both copies have names that begin with "zq_"; the control file's own "zq.ctl.new"
            // does not match, so its rename goes through. The folder in the path then tells the
            // backup from the safety copy.
            if (strstr(from, "/zq_") != nullptr && strstr(from, ".ctl.new") != nullptr
                && backup == in_backup)
                _exit(9);
            return seam.real<&ziz_sys_table::rename>()(from, to);
        });
        ctl_info* content = ctl_st_content();
        content->db_version = 0x7000B;
        ctl_write_to_file(ctx, path.c_str(), content);
        // Reached only if the awaited rename did not come; the parent then sees 0 instead of 9 and
        // reports it.
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the writer was not killed";
    return child;
}

// The names of a folder that a rewrite makes for its new file.
std::vector<std::string> ctl_st_temporaries(const std::string& dir)
{
    std::vector<std::string> out;
    for (const std::string& n : ctl_st_names(dir))
        if (n.find(".new") != std::string::npos || n.find(".old") != std::string::npos)
            out.push_back(n);
    return out;
}

TEST_F(CtlStoreTest, CopiesThatKilledWritesLeftHalfMadeGoWithTheNextOpenOrWrite)
{
    ASSERT_EQ(mkdir(bak.c_str(), 0700), 0);
    lay(ctl);
    ctl_sys_add_file(ctl.c_str(), 0);
    // A writer that still runs (the one that started this test) keeps its.
    const std::string running = "zq_20240102030405_000007.ctl.new" + std::to_string(getppid()) + ".0";
    tmp.write(running, std::string(2560, 'r'));
    // The two ways of coming upon leftovers, tried in turn on the same folders: a plain read, and
    // a complete write that also makes a backup.
    const std::vector<std::function<bool()>> opens = {
        [&] {
            ctl_info* info = nullptr;
            if (ctl_info_get_low(&env_, &info, 0) != 0)
                return false;
            ctl_info_destory(info);
            return true;
        },
        [&] {
            ctl_info* content = ctl_st_content();
            content->db_version = 0x7000B;
            const bool ok = ctl_write_to_file(&env_, ctl.c_str(), content) == 0;
            ctl_info_destory_low(content);
            return ok;
        },
    };
    for (size_t i = 0; i < opens.size(); i++) {
        SCOPED_TRACE(i == 0 ? "open" : "rewrite");
        const pid_t a = ctl_st_killed_writer(&env_, ctl, false);
        // The second writer ends before it has cleared away what the first one left, so both
        // leftovers are present when the open or rewrite starts.
        const pid_t b = ctl_st_killed_writer(&env_, ctl, true);
        // Each left a whole image under a name no later write repeats.
        const std::string pa = ".ctl.new" + std::to_string(a) + ".";
        const std::string pb = ".ctl.new" + std::to_string(b) + ".";
        std::vector<std::string> beside;
        std::vector<std::string> finished;
        for (const std::string& n : ctl_st_names(tmp.path())) {
            if (n.find(pa) != std::string::npos)
                beside.push_back(n);
            else if (ctl_st_is_dated(n))
                finished.push_back(n);
        }
        ASSERT_EQ(beside.size(), 1u);
        EXPECT_EQ(ziz_test::read_file(tmp.file(beside[0])).size(), 2560u);
        // The second writer's safety copy was made whole: it stays.
        EXPECT_EQ(finished.size(), i + 1);
        std::vector<std::string> in_bak = ctl_st_temporaries(bak);
        ASSERT_EQ(in_bak.size(), 1u);
        EXPECT_NE(in_bak[0].find(pb), std::string::npos) << in_bak[0];
        EXPECT_EQ(ziz_test::read_file(bak + "/" + in_bak[0]).size(), 2560u);
        const std::vector<std::string> dated_before = ctl_st_names(bak);

        ASSERT_TRUE(opens[i]());
        // The clean-up goes by the pid in the name: both ended writers' files are gone, and the
        // one of the running process is still there.
        EXPECT_EQ(ctl_st_temporaries(tmp.path()), std::vector<std::string>{running});
        EXPECT_TRUE(ctl_st_temporaries(bak).empty());
        for (const std::string& n : finished)
            EXPECT_TRUE(ziz_test::read_file(tmp.file(n)).size() > 0) << n;
        for (const std::string& n : dated_before) {
            if (ctl_st_is_dated(n)) {
                EXPECT_EQ(access((bak + "/" + n).c_str(), F_OK), 0) << n;
            }
        }
    }
}

TEST_F(CtlStoreTest, AStorageServerFlushThatFailsIsAFailedWrite)
{
    ziz_test::FakeBackends fake(tmp.path());
    ASSERT_EQ(fake.start_asm(), 0);
    fake.set_asm_copies(1);
    ctl_info* content = ctl_st_content();
    // Creates the file with no failure set, which leaves no dated file. The one counted at the end
    // therefore comes from the write whose flush fails.
    ASSERT_EQ(ctl_write_to_file(&env_, "+DATA/zq.ctl", content), 0);
    // The writes themselves succeed here and only the flush is refused; the result must be the
    // same code as for a refused write.
    fake.fail("os_asm_file_flush", ziz_test::FakeBackends::kIoError);
    content->oguid = 0x1234;
    {
        LogCapture log;
        EXPECT_EQ(ctl_write_to_file(&env_, "+DATA/zq.ctl", content), CTL_CODE_WRITE_FAILED);
        EXPECT_EQ(log.lines_with("ctl_write_to_file: os_file_flush failed(path: +DATA/zq.ctl)").size(), 1u);
    }
    fake.clear_failures();
    // The safety copy of the content before stays, as after any failed write.
    EXPECT_EQ(ctl_st_dated_count(fake.asm_path("+DATA")), 1u);
    ctl_info_destory_low(content);
    // The failing path has to close its files as the successful one does.
    EXPECT_EQ(fake.open_files(), 0u);
}

}  // namespace
