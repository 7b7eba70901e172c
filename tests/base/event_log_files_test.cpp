/* Tests of the event log's side files and log-file names: the trace file,
   binary and raw data dumps (private, never through a link), the names of
   rotated log files, and recognising and listing this instance's files. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "command.h"
#include "base/event_log.h"
#include "base/event_log_files.h"
#include "fake_elog_host.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using ziz_test::FakeElogHost;
using ziz_test::TempDir;

namespace {

using ziz_test::full_match;
using ziz_test::read_log_file;

// Reads the mode with lstat, so a link reports its own mode and not its target's. A path that
// cannot be read gives 0, which would pass a test for forbidden bits, so check that the file
// exists before such a test.
mode_t file_mode(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The attribute has its own declaration because GCC does not accept it after the declarator of a
// definition. It makes the compiler check the arguments from the third on against the format.
int32_t trace(int32_t print_flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t trace(int32_t print_flag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t rc = elog_report_trc(print_flag, format, args);
    va_end(args);
    return rc;
}

// Every file of a folder, by name.
std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty set instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// Gives each test its own folder tree and host. The log folder stands beside the executable's bin
// folder, which is where the log and trace names built here point. The event log itself is reached
// through free functions without a handle, so its settings are put back after each test.
class EventLogFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.set_exe_path(dir_.file("bin/zqserver"));
        fs::create_directory(dir_.file("log"));
        fs::create_directory(dir_.file("work"));
        // The first argument switches the log on; tests pass 0 to switch it off. "a" becomes the
        // instance part of the file names (zq_a), and 4711 is the process number shown in trace
        // prefixes.
        elog_dll_var_init(1, 0, "zqtest", "a", 4711, 0);
    }
    void TearDown() override { ziz_test::reset_event_log(); }

    std::string trace_file(const std::string& month) const
    {
        return dir_.file("log/zq_a_" + month + ".trc");
    }
    /* The trace files a call made after first may have written. */
    std::vector<std::string> trace_files_since(const std::string& first) const
    {
        // Take first before the first trace call. If the month turns during the test, its lines
        // are split over two files, and looking only at the current month would miss the earlier
        // ones.
        std::vector<std::string> files;
        for (const std::string& month : ziz_test::log_months_since(first))
            files.push_back(trace_file(month));
        return files;
    }
    /* The names a call made now may take: this month's and the next's. */
    std::vector<std::string> trace_files_now_or_next() const
    {
        // The clock is read once and the second name derived from that reading, so the two months
        // stay adjacent even if the month turns here.
        const std::string month = ziz_test::log_month();
        return {trace_file(month), trace_file(ziz_test::next_log_month(month))};
    }

    // Declared before the host so that it is destroyed after it: the folder outlasts the host that
    // holds paths into it.
    TempDir dir_;
    FakeElogHost host_;
};

TEST_F(EventLogFilesTest, FileNamesByDateParts)
{
    const std::string log = dir_.file("log/");
    struct Case {
        // A part of -1 is left out. Year and month are written only together, so {2026, -1, 15}
        // loses its year and gives zq_a15.log, while {2026, 1, -1, 8, -1} gives
        // zq_a_202601_08.log.
        int32_t year, month, day, hour, minute;
        std::string name;
    } cases[] = {
        {2026, 1, 15, -1, -1, "zq_a_20260115.log"},
        {2026, 1, 15, 8, 30, "zq_a_20260115_08_30.log"},
        {2026, 1, -1, -1, -1, "zq_a_202601.log"},
        {2026, 1, -1, 8, -1, "zq_a_202601_08.log"},
        {-1, 1, -1, -1, -1, "zq_a.log"},
        {2026, -1, 15, -1, -1, "zq_a15.log"},
        {-1, -1, -1, -1, -1, "zq_a.log"},
    };
    char buffer[ELOG_FILE_NAME_SIZE];
    for (const Case& c : cases) {
        EXPECT_EQ(elog_dll_gen_file_name(buffer, c.year, c.month, c.day, c.hour, c.minute), buffer);
        EXPECT_EQ(std::string(buffer), log + c.name);
        // Every name this module builds is one it recognises, but for the
        // day without a month, which no rotation produces.
        if (c.month != -1 || c.year == -1) {
            EXPECT_EQ(elog_file_check_inst_name(c.name.c_str()), 1) << c.name;
        }
    }
    elog_dll_gen_cur_file_name(buffer, 2026, 3);
    EXPECT_EQ(std::string(buffer), log + "zq_a_202603.log");
    // With the flag at 1 the same year and month give the undated name. The flag is module state,
    // so it is set only after the dated name has been checked.
    elog_dll_set_elog_flag(1);
    elog_dll_gen_cur_file_name(buffer, 2026, 3);
    EXPECT_EQ(std::string(buffer), log + "zq_a.log");
}

TEST_F(EventLogFilesTest, InstanceLogFileNames)
{
    // The prefix and extension match in either case, but the instance name must match exactly:
    // ZQ_a_202601.LOG passes and zq_A.log does not. A date has six or eight digits, hour and
    // minute two each, and an opened bracket must be closed.
    struct Case {
        const char* name;
        int32_t accepted;
    } cases[] = {
        {"zq_a.log", 1},
        {"ZQ_a_202601.LOG", 1},
        {"zq_a_20260115_08_30.log", 1},
        {"zq_a_202601(1).log", 1},
        {"zq_a_20260115.log", 1},
        {"zq_a_2026011508.log", 0},
        {"zq_a_202601_08.log", 1},
        {"zq_a(copy).log", 1},
        {"zq_ab.log", 0},
        {"zq_a_2026.log", 0},
        {"zq_A.log", 0},
        {"zq_a.trc", 0},
        {"zq_a.log.1", 0},
        {"zq_a_202601(1.log", 0},
        {"zq_a_20260x.log", 0},
        {"zq_a_202601_8.log", 0},
        {"xq_a.log", 0},
        {"zq_.log", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elog_file_check_inst_name(c.name), c.accepted) << c.name;
    EXPECT_EQ(elog_file_check_inst_name(nullptr), 0);
}

TEST_F(EventLogFilesTest, ListingFindsThisInstancesFilesOnly)
{
    const std::set<std::string> mine = {"zq_a.log", "zq_a_202601.log", "ZQ_a_20260115_08_30.LOG"};
    for (const auto& name : mine)
        dir_.write("log/" + name, "x");
    for (const char* other : {"zq_b.log", "zq_a.trc", "zq_a_2026.log", "notes.txt"})
        dir_.write(std::string("log/") + other, "x");

    elog_file_lst list;
    ASSERT_EQ(elog_file_lst_build(&list), 0);
    ASSERT_EQ(list.count, 3);
    std::set<std::string> listed;
    // The set would hide a node that is linked twice, so the nodes are counted separately. The set
    // also leaves the order of the list unchecked.
    int forward = 0;
    for (elog_file_node* n = list.head; n != nullptr; n = n->next, forward++) {
        listed.insert(fs::path(n->path).filename().string());
        EXPECT_EQ(fs::path(n->path).parent_path().string(), dir_.file("log"));
        if (n->next != nullptr) {
            EXPECT_EQ(n->next->prev, n);
        }
    }
    EXPECT_EQ(forward, 3);
    EXPECT_EQ(list.head->prev, nullptr);
    EXPECT_EQ(list.tail->next, nullptr);
    EXPECT_EQ(listed, mine);
    // Freeing also clears the count and the head, and the same list is then built again below.
    elog_file_lst_free(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);

    // A missing log folder is an empty list and a success, not an error.
    fs::remove_all(dir_.file("log"));
    ASSERT_EQ(elog_file_lst_build(&list), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
}

TEST_F(EventLogFilesTest, TraceLinesHaveTheShortPrefix)
{
    const std::string first = ziz_test::log_month();
    ASSERT_EQ(trace(0, "t=%d", 5), 0);
    // A message that already ends its line gets no second line end, unlike the one before it.
    ASSERT_EQ(trace(0, "ends\n"), 0);
    // The text is cut to 2048 of its 3000 characters and still gets its line end, as the pattern
    // below requires.
    ASSERT_EQ(trace(0, "%s", std::string(3000, 'y').c_str()), 0);
    const std::vector<std::string> files = trace_files_since(first);
    std::string text;
    std::set<std::string> written;
    for (const std::string& file : files) {
        // The pieces are joined in month order, since the pattern below expects the three lines in
        // the order they were written.
        text += read_log_file(file);
        if (fs::exists(file)) {
            written.insert(fs::path(file).filename().string());
            // The mask 0137 rejects execute for the owner, write and execute for the group, and
            // everything for others. Mode 0640 passes, while 0644 leaves 0004 and fails.
            EXPECT_EQ(file_mode(file) & 0137, 0u);
        }
    }
    const std::string stamp = "\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\]";
    // The process number is the one given at initialisation, not that of the test process; the
    // thread number is the real one of the calling thread.
    const std::string prefix = stamp + "\\(P4711:T" + std::to_string(gettid()) + "\\)  ";
    EXPECT_TRUE(full_match(text, prefix + "t=5\n" + prefix + "ends\n" + prefix + "y{2048}\n"))
        << text.substr(0, 200);
    EXPECT_FALSE(written.empty());
    // The printed copy is the bare message with a line end, without the stamp and numbers that the
    // file gets.
    EXPECT_EQ(ziz_test::printed_in_child([] { trace(1, "shown %d", 1); }), "shown 1\n");
    // Nothing goes to the event log itself.
    EXPECT_EQ(names_in(dir_.file("log")), written);
}

TEST_F(EventLogFilesTest, TraceFallsBackToTheUndatedFile)
{
    // A folder in place of the monthly file cannot be opened for writing.
    for (const std::string& file : trace_files_now_or_next())
        fs::create_directory(file);
    ASSERT_EQ(trace(0, "fallback"), 0);
    EXPECT_NE(read_log_file(dir_.file("log/zq_a_00.trc")).find("  fallback\n"), std::string::npos);
    // The failed open leads to one request to the host for the log folder, even though that folder
    // exists.
    EXPECT_EQ(host_.created_dirs(), std::vector<std::string>{dir_.file("log")});

    fs::remove_all(dir_.file("log"));
    // Without this slot the host no longer creates the folder, so the trace call has nowhere to
    // write and reports -1.
    host_.remove_slot(0);
    EXPECT_EQ(trace(0, "lost"), -1);
    EXPECT_FALSE(fs::exists(dir_.file("log")));
}

TEST_F(EventLogFilesTest, TraceIsSilentWhileTheLogIsOffAndNeverFollowsLinks)
{
    const std::string passwd = dir_.write("passwd", "secret\n");
    const std::vector<std::string> files = trace_files_now_or_next();
    // Both possible months are links, so a month that turns before the call cannot give it an
    // ordinary file to open.
    for (const std::string& file : files)
        fs::create_symlink(passwd, file);
    // A link makes the call fail, whereas a folder under the same name leads to the undated file.
    EXPECT_EQ(trace(0, "to passwd"), -1);
    EXPECT_EQ(read_log_file(passwd), "secret\n");

    // Removing a link leaves its target alone. With the links gone, the next -1 can come only from
    // the log being off.
    for (const std::string& file : files)
        fs::remove(file);
    elog_dll_var_init(0, 0, "zqtest", "a", 4711, 0);
    EXPECT_EQ(trace(0, "off"), -1);
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(EventLogFilesTest, BinaryDumpsGoBesideTheWorkingFolder)
{
    // The dump path is relative to the working folder, not to the executable, so the test moves
    // into work to make ../log this test's log folder.
    ziz_test::ScopedCwd cwd(dir_.file("work"));
    // The filler text cannot match the pattern, so a path that was not written back is noticed.
    char path[ELOG_DUMP_PATH_SIZE] = "unset";
    // The length is given because the first byte is zero: without it the string would be empty.
    // The seven bytes are 00, 01, ff, a space and "raw".
    const std::string bytes("\x00\x01\xff raw", 7);
    ASSERT_EQ(elog_report_binary(bytes.data(), static_cast<uint32_t>(bytes.size()), path), 0);
    EXPECT_TRUE(full_match(path, "\\.\\./log/zq_BINARY_[0-9]{14,17}\\.log")) << path;
    const std::string full = dir_.file("work/") + path;
    EXPECT_EQ(read_log_file(full), bytes);
    EXPECT_EQ(file_mode(full), 0600u);

    // A missing folder is created through the host, once.
    fs::remove_all(dir_.file("log"));
    ASSERT_EQ(elog_report_binary("z", 1, nullptr), 0);
    EXPECT_EQ(host_.created_dirs(), std::vector<std::string>{"../log"});

    elog_dll_var_init(0, 0, "zqtest", "a", 4711, 0);
    // The folder is removed first so that a dump that still created it with the log off would be
    // seen.
    fs::remove_all(dir_.file("log"));
    EXPECT_EQ(elog_report_binary("z", 1, nullptr), -1);
    EXPECT_FALSE(fs::exists(dir_.file("log")));
}

TEST_F(EventLogFilesTest, DataDumpsReplacePrivatelyAndRefuseLinks)
{
    elog_dll_var_init(0, 0, "zqtest", "a", 4711, 0);  // dumps are written with the log off too
    const std::string dump = dir_.file("log/page.bin");
    ASSERT_EQ(elog_dump_data("page.bin", "longer content", 14), 0);
    // The second dump is shorter on purpose: writing over the old file without emptying it would
    // leave "shortr content".
    ASSERT_EQ(elog_dump_data("page.bin", "short", 5), 0);
    EXPECT_EQ(read_log_file(dump), "short");
    EXPECT_EQ(file_mode(dump), 0600u);

    const std::string passwd = dir_.write("passwd", "secret\n");
    fs::create_symlink(passwd, dir_.file("log/link.bin"));
    EXPECT_EQ(elog_dump_data("link.bin", "x", 1), -1);
    EXPECT_EQ(read_log_file(passwd), "secret\n");

    // A name must stay a plain file name inside the log folder. The cast gives the null the same
    // type as the literals, which the braced list needs.
    for (const char* name : {"../escape.bin", "sub/x.bin", "..", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(elog_dump_data(name, "x", 1), -1) << (name ? name : "null");
    // From the log folder, ../escape.bin would land here.
    EXPECT_FALSE(fs::exists(dir_.file("escape.bin")));
}

TEST_F(EventLogFilesTest, ValidationDumpsAreNamedByMomentAndNumbers)
{
    // The second number is the largest unsigned 64-bit value, so printing it as signed would put
    // -1 in the name. The others differ from each other, so swapped arguments show as well.
    ASSERT_EQ(elog_report_validate_page_error(1, 18446744073709551615ull, 3, 4, "page", 4), 0);
    ASSERT_EQ(elog_report_read_extra_validate_error(5, 6, 7, 8, 9, "extra", 5), 0);
    const std::string page = "[0-9]{20}_1_18446744073709551615_3_4";
    const std::string extra = "[0-9]{20}_extra_chk\\(5,6\\)7_\\(8,9\\)";
    int pages = 0, extras = 0;
    for (const auto& name : names_in(dir_.file("log"))) {
        if (full_match(name, page)) {
            pages++;
            EXPECT_EQ(read_log_file(dir_.file("log/" + name)), "page");
        } else if (full_match(name, extra)) {
            extras++;
            EXPECT_EQ(read_log_file(dir_.file("log/" + name)), "extra");
        } else {
            ADD_FAILURE() << "unexpected file " << name;
        }
    }
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(extras, 1);
}

}  // namespace
