/* Tests of the event log: whole lines read back from a private log folder,
   levels, numbered messages, the cuts, the history ring, concurrent
   writers, the path checks, Chinese texts through iconv, and the codes that
   must be logged. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "base/dlload.h"
#include "base/elog_messages.h"
#include "base/event_log.h"
#include "base/path.h"
#include "fake_elog_host.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace fs = std::filesystem;
using ziz_test::FakeElogHost;
using ziz_test::TempDir;

namespace {

using ziz_test::full_match;
using ziz_test::read_log_file;
using ziz_test::read_log_lines;

// What follows the time of a log line; a line without a valid time gives
// a marker that no expectation matches.
std::string after_time(const std::string& line)
{
    // The time is 23 characters, as in "2024-01-02 03:04:05.678". The length test comes first and
    // also protects the last return, because substr(23) throws on a shorter string.
    if (line.size() < 23 ||
        !full_match(line.substr(0, 23), "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"))
        return "<no time>: " + line;
    // Begins with the space before the level, which is why head() starts with a space too. A line
    // of exactly 23 characters gives an empty string.
    return line.substr(23);
}

// Expected thread name when the host supplies none: 'T' and the id padded with zeros to 19 digits,
// so id 4711 gives T0000000000000004711. With the terminator that is 21 bytes of the 32.
std::string numeric_thread(int32_t tid)
{
    char name[32];
    snprintf(name, sizeof name, "T%019d", tid);
    return name;
}

// Gives the id of the thread that calls it, so it matches only lines written by that same thread.
// Lines from writer threads or child processes have to be matched by pattern instead.
std::string main_thread() { return numeric_thread(static_cast<int32_t>(gettid())); }

// The fixed part of every line of the fixture's program and process.
std::string head(const char* level, const std::string& thread)
{
    // Program name and process number repeat what SetUp passes to elog_dll_var_init: 4711 is
    // padded to ten digits. Two spaces separate the head from the text, and
    // ConcurrentWritersProduceWholeLinesOnly searches for them.
    return std::string(" [") + level + "] zqtest P0000004711 " + thread + "  ";
}

// Recodes bytes with Python's codecs, an independent reference.
std::string python_recode(const std::string& bytes, const char* from, const char* to)
{
    // The bytes travel as hex digits so that quotes, newlines or non-ASCII bytes cannot upset the
    // shell command; byte 0xBD becomes "bd". The loop variable is unsigned because a negative char
    // would be sign-extended and print as "ff".
    std::string hex;
    for (unsigned char c : bytes) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    // The '|' printed last makes success distinguishable from failure: even an empty text yields
    // one byte, so no output at all means that Python failed. It also keeps a newline at the end
    // of the text from being the last byte of the output. The return below cuts it off.
    std::string out = ziz_test::run_command(
        "python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('" + hex + "').decode('" +
        from + "').encode('" + to + "') + b'|')\"");
    return out.empty() ? "<python failed>" : out.substr(0, out.size() - 1);
}

// GB18030 extends GBK, so the GBK texts of the message tables can be decoded with it. The argument
// must not be null, since it is turned into a std::string.
std::string utf8_from_gb18030(const char* gbk) { return python_recode(gbk, "gb18030", "utf-8"); }

// Gives each test its own temporary folder and fake host, while the log's settings are
// process-wide globals. SetUp therefore initialises them anew and TearDown resets them, or one
// test's flags, names and history would leak into the next.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must precede elog_dll_var_init, which derives the log path from the executable's path by
        // dropping "bin/zqserver". The lines thus land in the temporary folder's "log".
        host_.set_exe_path(dir_.file("bin/zqserver"));
        fs::create_directory(dir_.file("log"));
        elog_dll_var_init(1, 0, "zqtest", "inst", 4711, 0);
        // Flag 1 selects the fixed file zq_inst.log, flag 0 a file per month. It is set after the
        // initialisation because that goes back to monthly files.
        elog_dll_set_elog_flag(1);
    }
    void TearDown() override { ziz_test::reset_event_log(); }

    std::string log_file() const { return dir_.file("log/zq_inst.log"); }
    std::vector<std::string> lines() const { return read_log_lines(log_file()); }
    // Returns the line without its time if the file holds exactly one line, otherwise a marker
    // such as "<2 lines>" that shows the count in the failure message. Tests that write several
    // times must therefore remove the file in between.
    std::string only_line() const
    {
        auto all = lines();
        return all.size() == 1 ? after_time(all[0]) : "<" + std::to_string(all.size()) + " lines>";
    }

    TempDir dir_;
    FakeElogHost host_;
};

TEST_F(EventLogTest, NothingIsWrittenWhileTheLogIsOff)
{
    elog_dll_var_init(0, 0, "zqtest", "inst", 4711, 0);
    elog_report_ex(ELOG_FATAL, "hidden");
    elog_st_report(617, 1, -1);
    elog_info_report(0, 0, 0, "hidden");
    elog_report_for_zsc("a", "b");
    EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(EventLogTest, LevelEntriesWriteWholeLines)
{
    const std::string t = main_thread();
    // Each write is wrapped in a lambda so that the loop can delete the old file just before it
    // runs. The table shows that trace and debug lines and a null format leave no file, while an
    // empty text still produces a line made of the head alone. "100%% full" shows that the format
    // is expanded even without arguments.
    struct Case {
        std::function<void()> write;
        std::string expected;  // empty: nothing written
    } cases[] = {
        {[] { elog_report_ex(ELOG_TRACE, "trace"); }, ""},
        {[] { elog_report_ex(ELOG_DEBUG, "debug"); }, ""},
        {[] { elog_report_ex(ELOG_INFO, "v=%d %s", 7, "x"); }, head("INFO", t) + "v=7 x"},
        {[] { elog_report_ex(ELOG_WARNING, "100%% full"); }, head("WARNING", t) + "100% full"},
        {[] { elog_report_ex2(ELOG_ERROR, "ex2"); }, head("ERROR", t) + "ex2"},
        {[] { elog_report_ex3(ELOG_FATAL, "fn_name", "ex3"); }, head("FATAL", t) + "fn_name ex3"},
        {[] { elog_report_ex4(ELOG_INFO, "ex4"); }, head("INFO", t) + "ex4"},
        {[] { elog_report_ex(ELOG_INFO, "ends\n"); }, head("INFO", t) + "ends"},
        {[] { elog_report_ex(ELOG_INFO, nullptr); }, ""},
        {[] { elog_report_ex(ELOG_INFO, "%s", ""); }, head("INFO", t)},
    };
    for (const Case& c : cases) {
        // Removing an absent file is no error, which matters after the cases that write nothing.
        fs::remove(log_file());
        c.write();
        if (c.expected.empty())
            EXPECT_FALSE(fs::exists(log_file())) << c.expected;
        else
            EXPECT_EQ(only_line(), c.expected);
    }
    // Exactly one newline ends a text that already had one.
    fs::remove(log_file());
    elog_report_ex(ELOG_INFO, "ends\n");
    // Read raw, because lines() returns the text without line ends and could not show a doubled
    // newline.
    std::string raw = read_log_file(log_file());
    EXPECT_EQ(raw.substr(raw.size() - 5), "ends\n");
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 1);
}

TEST_F(EventLogTest, LineTimeIsTheLocalTimeOfNow)
{
    // The log and the date command read the clock separately, so the minute may change between
    // them. An attempt counts only if the date is the same before and after the write; a second
    // one covers a single change of minute.
    for (int attempt = 0; attempt < 2; attempt++) {
        std::string before = ziz_test::run_command("date '+%Y-%m-%d %H:%M'");
        fs::remove(log_file());
        elog_report_ex(ELOG_INFO, "now");
        std::string after = ziz_test::run_command("date '+%Y-%m-%d %H:%M'");
        if (before != after)
            continue;
        // The first 16 characters are the date, hour and minute, "YYYY-MM-DD HH:MM", the same
        // precision as the date command's format.
        EXPECT_EQ(read_log_file(log_file()).substr(0, 16), before);
        return;
    }
    FAIL() << "the minute changed twice";
}

TEST_F(EventLogTest, MonthlyFileIsNamedByTheDateOfTheLine)
{
    elog_dll_set_elog_flag(0);
    // Taken before the write so that a change of month during the test does no harm: the lines of
    // all months from then on are added up, and the total has to be one whichever file received
    // it.
    const std::string before = ziz_test::log_month();
    elog_report_ex(ELOG_INFO, "monthly");
    size_t lines = 0;
    for (const std::string& month : ziz_test::log_months_since(before))
        lines += read_log_lines(dir_.file("log/zq_inst_" + month + ".log")).size();
    EXPECT_EQ(lines, 1u);
    EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(EventLogTest, LogFilesAreNotReadableByOthers)
{
    elog_report_ex(ELOG_INFO, "mode");
    struct stat st;
    ASSERT_EQ(stat(log_file().c_str(), &st), 0);
    // The mask 0137 covers execute for the owner, write and execute for the group, and everything
    // for others. Mode 0640 passes; 0644 leaves 0004 and fails.
    EXPECT_EQ(st.st_mode & 0137, 0u);
}

TEST_F(EventLogTest, NumberedMessagesCarryTheirEventIdAboveInfo)
{
    const std::string t = main_thread();
    // The level and the text come from the message's row; the caller gives only the number, the
    // argument count and the arguments. The event id stands between head and text.
    elog_st_report(617, 1, -503);
    EXPECT_EQ(only_line(), head("FATAL", t) + "[EID:617]code = -503, zq_sys_halt now!!!");

    fs::remove(log_file());
    // An INFO line, so it carries no event id. The first argument is put directly before the
    // formatted text, hence the space inside "pre ".
    elog_report_for_zsc("pre ", "x=%d", 5);
    EXPECT_EQ(only_line(), head("INFO", t) + "[!!!ZSC INFO!!!]pre x=5");

    fs::remove(log_file());
    elog_st_report_print(316, 0);
    EXPECT_EQ(only_line(), head("FATAL", t) + "[EID:316][for zem]SYSTEM SHUTDOWN ABORT.");
}

TEST_F(EventLogTest, NumberedMessagesThatCannotBeWrittenAreDropped)
{
    elog_st_report(617, 0);        // wrong argument count
    elog_st_report(617, 2, -1, 2); // wrong argument count
    elog_st_report(3, 0);          // number without a row
    elog_st_report(-1, 0);
    elog_st_report(701, 0);
    // The variant with a Chinese row checks the count as well: 617 takes one argument and gets
    // two.
    elog_st_report_cn(617, 0, 2, -1, 2);
    EXPECT_FALSE(fs::exists(log_file()));
    // Numbers are looked up through the selection array, so once it is gone even a correct call
    // for 617 writes nothing.
    elog_sel_arr_destroy();
    elog_st_report(617, 1, -1);
    EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(EventLogTest, SelectionArrayMapsEveryNumberToItsRow)
{
    ASSERT_NE(elog_sel_arr, nullptr);
    // SetUp's initialisation has already built the array. A second create has to report success
    // and keep the same block, so that pointers to it stay valid.
    int32_t* before = elog_sel_arr;
    EXPECT_EQ(elog_sel_arr_create(), 0);
    EXPECT_EQ(elog_sel_arr, before);
    int mapped = 0;
    for (int32_t no = 0; no < ELOG_SEL_ARR_SIZE; no++) {
        int32_t row = elog_sel_arr[no];
        // -1 marks a number that has no message.
        if (row == -1)
            continue;
        mapped++;
        ASSERT_NE(elog_get_item(row), nullptr);
        EXPECT_EQ(elog_get_item(row)->no, no);
    }
    // Each mapped row was found to carry its own number, so two numbers cannot share a row. Equal
    // counts then mean that no row of the message table is unreachable.
    EXPECT_EQ(mapped, elog_arr_get_count());
}

TEST_F(EventLogTest, LongTextIsCutAt2048InFileAndHistoryButPrintedWhole)
{
    // SetUp passes 0 as the last argument of the initialisation, so the history has to be started
    // here before its newest record can be read.
    ASSERT_NE(elog_mutex_var_init(), nullptr);
    const std::string text(5000, 'x');
    elog_report_ex(ELOG_INFO, "%s", text.c_str());
    EXPECT_EQ(only_line(), head("INFO", main_thread()) + text.substr(0, 2048));
    EXPECT_EQ(std::string(global_history_data.used_head->text), text.substr(0, 2048));

    // Standard output is captured in a child process. The printed form keeps all 5000 characters,
    // whereas file and history stop at 2048, and it gets a newline of its own.
    std::string printed = ziz_test::printed_in_child([&] { elog_report_print(ELOG_INFO, "%s", text.c_str()); });
    EXPECT_EQ(printed, text + "\n");
    // Printing is a side effect only: nothing is printed without the flag.
    EXPECT_EQ(ziz_test::printed_in_child([&] { elog_report_ex(ELOG_INFO, "%s", "quiet"); }), "");
}

TEST_F(EventLogTest, OverlongFunctionNameIsCutToTheLineBuffer)
{
    const std::string function(4000, 'f');
    // Name and text come to 6048 characters before the head is counted, more than the line buffer
    // takes.
    elog_report_ex3(ELOG_INFO, function.c_str(), "%s", std::string(2048, 't').c_str());
    std::string raw = read_log_file(log_file());
    // The line fills the buffer except for one byte, and the newline is still its last character.
    // If the cut removed the newline, the next line would be glued to this one.
    EXPECT_EQ(raw.size(), static_cast<size_t>(ELOG_LINE_BUF_SIZE - 1));
    EXPECT_EQ(raw.back(), '\n');
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 1);
}

TEST_F(EventLogTest, ThreadNamesComeFromTheHostOnceUlockIsInited)
{
    int32_t tid = static_cast<int32_t>(gettid());
    // The host knows the name from the start, yet line "a" must show the number because the ulock
    // flag is still off. After that, an empty name from the host becomes "main_thread", and a host
    // without slot 7 leads back to the number.
    host_.set_thread_name(tid, "worker_7");
    elog_report_ex(ELOG_INFO, "a");  // ulock not inited: numeric name
    elog_dll_set_ulock_inited(1);
    elog_report_ex(ELOG_INFO, "b");
    host_.set_thread_name(tid, "");
    elog_report_ex(ELOG_INFO, "c");
    host_.remove_slot(7);
    elog_report_ex(ELOG_INFO, "d");
    auto all = lines();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(after_time(all[0]), head("INFO", numeric_thread(tid)) + "a");
    EXPECT_EQ(after_time(all[1]), head("INFO", "worker_7") + "b");
    EXPECT_EQ(after_time(all[2]), head("INFO", "main_thread") + "c");
    EXPECT_EQ(after_time(all[3]), head("INFO", numeric_thread(tid)) + "d");
}

TEST_F(EventLogTest, MissingFolderIsCreatedThroughTheHostOnly)
{
    fs::remove_all(dir_.file("log"));
    // Slot 0 is the host's way to create folders. Without it the line is lost and the folder stays
    // absent, so the log does not create it by any other means.
    host_.remove_slot(0);
    elog_report_ex(ELOG_INFO, "lost");
    EXPECT_FALSE(fs::exists(dir_.file("log")));

    host_.restore_slots();
    elog_report_ex(ELOG_INFO, "kept");
    // Exactly one creation is recorded, made by the second write; the folder then exists and the
    // line is kept.
    EXPECT_EQ(host_.created_dirs(), std::vector<std::string>{dir_.file("log")});
    EXPECT_EQ(only_line(), head("INFO", main_thread()) + "kept");
}

TEST_F(EventLogTest, LinksAndSpecialFilesAreNotWritten)
{
    const std::string passwd = dir_.write("passwd", "root:x:0:0\n");
    fs::create_symlink(passwd, log_file());
    elog_report_ex(ELOG_INFO, "must not reach passwd");
    EXPECT_EQ(read_log_file(passwd), "root:x:0:0\n");

    // Nor is a link to another log file, or to one that does not exist yet.
    const std::string other = dir_.write("zq_other.log", "");
    // The second target does not exist: opening such a link for writing with creation allowed
    // would make the target file, so its absence is checked after the loop.
    for (const std::string& target : {other, dir_.file("zq_elsewhere.log")}) {
        fs::remove(log_file());
        fs::create_symlink(target, log_file());
        elog_report_ex(ELOG_INFO, "through a link");
    }
    EXPECT_EQ(read_log_file(other), "");
    EXPECT_FALSE(fs::exists(dir_.file("zq_elsewhere.log")));

    // A FIFO with the log's name neither blocks nor receives the line.
    fs::remove(log_file());
    // Opening a FIFO for writing normally waits until a reader opens it. No reader exists here, so
    // a blocking open would hang the test.
    ASSERT_EQ(mkfifo(log_file().c_str(), 0600), 0);
    elog_report_ex(ELOG_INFO, "fifo");
    EXPECT_TRUE(fs::is_fifo(log_file()));
}

TEST_F(EventLogTest, PathChecksByKind)
{
    fs::create_directory(dir_.file("other"));
    fs::create_directory(dir_.file("fresh"));
    dir_.write("log/zq_a.log", "");
    // The link's target does not exist, but that is not why it is refused: zq_new.log does not
    // exist either and passes.
    fs::create_symlink(dir_.file("passwd"), dir_.file("log/zq_link.log"));
    // Kind 0 is the log folder, kind 1 a log file and kind 2 a trace file; kind 3 is refused. A
    // folder must be named "log" and its parent must exist, though it may itself be absent, as
    // fresh/log is. A log file needs the prefix "zq_" and the extension ".log", after which a
    // suffix such as ".1" may follow; zqa.trc shows that trace files need no underscore.
    struct Case {
        std::string path;
        int32_t kind;
        int32_t valid;
    } cases[] = {
        {dir_.file("log"), 0, 1},
        {dir_.file("other"), 0, 0},
        {dir_.file("fresh/log"), 0, 1},
        {dir_.file("missing/log"), 0, 0},
        {dir_.file("log/zq_a.log"), 1, 1},
        {dir_.file("log/zq_new.log"), 1, 1},
        {dir_.file("log/zq_a.log.1"), 1, 1},
        {dir_.file("log/zqa.trc"), 2, 1},
        {dir_.file("log/zq_a.trc"), 1, 0},
        {dir_.file("log/zq_a.log"), 2, 0},
        {dir_.file("log/a.log"), 1, 0},
        {dir_.file("log/zq_a_log"), 1, 0},
        {dir_.file("log/zq_link.log"), 1, 0},
        {dir_.file("fresh/log/zq_b.log"), 1, 1},
        {dir_.file("fresh/log/b.log"), 1, 0},
        {dir_.file("fresh/other/zq_b.log"), 1, 0},
        {dir_.file("missing/log/zq_b.log"), 1, 0},
        {dir_.file("log/zq_a.log"), 3, 0},
        {"", 1, 0},
        {dir_.file("log/") + std::string(300, 'z') + ".log", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elog_path_valid(c.path.c_str(), c.kind), c.valid) << c.path << " kind " << c.kind;
    EXPECT_EQ(elog_path_valid(nullptr, 1), 0);

    // The canonical form replaces a path that passes.
    char path[ZQ_PATH_BUF_LEN];
    // The path goes through "other/..", which resolves only because that folder was created above.
    // The result is written back into the same buffer. The expected value is made canonical as
    // well, since the temporary folder may itself lie behind a link.
    snprintf(path, sizeof path, "%s", dir_.file("other/../log/./zq_a.log").c_str());
    ASSERT_EQ(elog_get_real_path(path, 1), 1);
    EXPECT_EQ(std::string(path), fs::canonical(dir_.file("log/zq_a.log")).string());
}

TEST_F(EventLogTest, ConcurrentWritersProduceWholeLinesOnly)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    // Long lines make it more likely that a write split in two would show up as mixed text.
    const std::string filler(900, '.');
    std::vector<ziz_test::Thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back("writer " + std::to_string(t), [t, &filler] {
            for (int i = 0; i < kLines; i++)
                elog_report_ex(ELOG_INFO, "w%d l%d %s end", t, i, filler.c_str());
        });
    for (auto& th : threads)
        th.join();

    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines()) {
        std::string rest = after_time(line);
        // The head has single spaces up to the two before the text, and the text starts with 'w',
        // so the first match is the border between them.
        size_t text = rest.find("  w");
        ASSERT_NE(text, std::string::npos) << line.substr(0, 120);
        // Each writer has its own thread id, so the head is matched by pattern instead of being
        // compared with head().
        ASSERT_TRUE(full_match(rest.substr(0, text + 2), " \\[INFO\\] zqtest P0000004711 T[0-9]{19}  "))
            << line.substr(0, 120);
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(rest.c_str() + text, "  w%d l%d", &t, &i), 2) << line.substr(0, 120);
        // The whole text is rebuilt from the two numbers just read, so a line with a piece missing
        // or a piece of another writer's line fails here.
        EXPECT_EQ(rest.substr(text + 2), "w" + std::to_string(t) + " l" + std::to_string(i) + " " + filler + " end");
        seen.insert({t, i});
    }
    // The set counts distinct pairs and the next check counts lines. Both must be 8 * 300 = 2400:
    // a lost line lowers the first, a repeated one raises the second above it.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(lines().size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(EventLogTest, HistoryIsARingOfTenThousandRecords)
{
    // With 1 as the last argument the initialisation also starts the history and returns its block
    // of records, which the test needs to check which record is reused.
    elog_history_rec* block = static_cast<elog_history_rec*>(elog_dll_var_init(1, 0, "zqtest", "inst", 4711, 1));
    ASSERT_NE(block, nullptr);
    elog_history* h = elog_mutex_var_get();
    EXPECT_EQ(h->n_free, ELOG_HISTORY_RECS);
    EXPECT_EQ(h->n_used, 0);

    // Neither a debug line nor one written through elog_report_ex4 enters the history, although
    // the latter does reach the file.
    elog_report_ex(ELOG_DEBUG, "not kept");
    elog_report_ex4(ELOG_INFO, "not kept either");
    EXPECT_EQ(h->n_used, 0);

    for (int i = 0; i <= ELOG_HISTORY_RECS; i++)
        elog_report_ex(i == 0 ? ELOG_WARNING : ELOG_INFO, "line %d", i);
    EXPECT_EQ(h->n_used, ELOG_HISTORY_RECS);
    EXPECT_EQ(h->n_free, 0);
    EXPECT_EQ(h->used_head, &block[0]);  // the 10,001st line reuses the first record
    EXPECT_EQ(h->used_head->seqno, ELOG_HISTORY_RECS);
    EXPECT_STREQ(h->used_head->text, "line 10000");
    // used_head is the newest record and used_tail the oldest; prev leads to older records and
    // next to newer ones. Sequence numbers start at 0, so after the wrap the oldest is 1.
    EXPECT_EQ(h->used_tail->seqno, 1);
    EXPECT_STREQ(h->used_tail->text, "line 1");
    EXPECT_EQ(h->used_tail->prev, nullptr);
    EXPECT_EQ(h->used_head->next, nullptr);
    EXPECT_EQ(h->used_tail->level, ELOG_INFO);
    EXPECT_EQ(h->used_tail->pid, 4711);
    EXPECT_EQ(std::string(h->used_tail->thread_name), main_thread());
    EXPECT_GE(h->used_tail->year, 2024);
    // At least one lock for each of the 10,001 lines. It is a lower bound because other calls may
    // take the mutex too.
    EXPECT_GE(host_.mutex_enters(), ELOG_HISTORY_RECS + 1);

    // Newest to oldest, the sequence numbers fall by one.
    int count = 0;
    for (elog_history_rec* r = h->used_head; r != nullptr; r = r->prev, count++)
        ASSERT_EQ(r->seqno, ELOG_HISTORY_RECS - count);
    // The walk follows prev down to null, so a link broken by the reuse of the first record would
    // end it early and give a smaller count.
    EXPECT_EQ(count, ELOG_HISTORY_RECS);
}

TEST_F(EventLogTest, DestroyReleasesHistoryHostNamesAndMessages)
{
    ASSERT_NE(elog_mutex_var_init(), nullptr);
    elog_sys_destroy();
    EXPECT_EQ(global_history_data.enabled, 0);
    EXPECT_EQ(global_history_data.block, nullptr);
    EXPECT_EQ(global_elog_hook.thread_name, nullptr);
    EXPECT_EQ(elog_sel_arr, nullptr);
    auto steps = host_.steps();
    // Each step appears exactly once: the mutex made for the history is released, and not released
    // twice.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "mutex_create"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "mutex_destroy"), 1);
    elog_st_report(617, 1, -1);
    EXPECT_FALSE(fs::exists(log_file()));
}

void* no_memory(size_t) { return nullptr; }

TEST_F(EventLogTest, HistoryWithoutMemoryStaysDisabled)
{
    ziz_test::ScopedSeam seam;
    // Replaced only after SetUp, so the settings and the selection array already have their memory
    // and just the history's allocation fails.
    seam.set<&ziz_sys_table::malloc>(no_memory);
    EXPECT_EQ(elog_mutex_var_init(), nullptr);
    EXPECT_EQ(global_history_data.enabled, 0);
    // A missing history must not cost the log its file output.
    elog_report_ex(ELOG_INFO, "still logged");
    EXPECT_EQ(only_line(), head("INFO", main_thread()) + "still logged");
}

TEST_F(EventLogTest, SelectionArrayWithoutMemoryStopsTheProcess)
{
    auto init_without_memory = [] {
        // An existing array would be kept and nothing allocated, so it is destroyed first to force
        // the failing allocation. All of this runs in the child of EXPECT_EXIT, which leaves the
        // array and malloc of the test process untouched.
        elog_sel_arr_destroy();
        ziz_test::ScopedSeam seam;
        seam.set<&ziz_sys_table::malloc>(no_memory);
        elog_dll_var_init(1, 0, "zqtest", "inst", 4711, 0);
    };
    const std::string before = ziz_test::log_month();
    EXPECT_EXIT(init_without_memory(), testing::ExitedWithCode(255), "");
    // Initialisation went back to monthly files; the child has a thread id
    // of its own.
    int found = 0;
    // Collects the content of the files only to show it if the expected line is not found.
    std::string text;
    for (const std::string& month : ziz_test::log_months_since(before)) {
        const std::string monthly = dir_.file("log/zq_inst_" + month + ".log");
        text += read_log_file(monthly);
        for (const auto& line : read_log_lines(monthly))
            found += full_match(after_time(line), " \\[FATAL\\] zqtest P0000004711 T[0-9]{19}  "
                                                  "elog_sel_arr_create fail! out of memory!");
    }
    EXPECT_GE(found, 1) << text;
}

TEST_F(EventLogTest, SettingsAndPaths)
{
    // Longer than the stored program name, which is cut to 128 characters.
    const std::string long_name(200, 'n');
    elog_dll_var_init(1, 1, long_name.c_str(), "inst2", 99, 0);
    EXPECT_EQ(std::string(global_elog_var.prog_name), long_name.substr(0, 128));
    EXPECT_STREQ(elog_dll_get_inst_name(), "inst2");
    EXPECT_EQ(global_elog_var.pid, 99);
    EXPECT_EQ(global_elog_var.gdb_flag, 1);
    EXPECT_EQ(std::string(elog_dll_get_log_path()), dir_.path());
    EXPECT_EQ(std::string(elog_get_os_user_name()), ziz_test::run_command("id -un"));

    // The setters return the value now in force, so one call checks both the change and the
    // result.
    EXPECT_STREQ(elog_dll_set_inst_name("x"), "x");
    EXPECT_EQ(elog_dll_set_elog_flag(3), 3);
    EXPECT_EQ(elog_dll_get_flag(), 3);
    EXPECT_EQ(elog_dll_set_elog_language_flag(1), 1);
    EXPECT_EQ(elog_dll_set_gdb_flag(0), 0);
    EXPECT_EQ(elog_dll_set_ulock_inited(1), 1);
    EXPECT_EQ(global_elog_var_get(), &global_elog_var);
    EXPECT_EQ(global_elog_hook_get(), &global_elog_hook);

    // The file name and the folder that holds it are dropped: /opt/db/bin/zqserver gives /opt/db.
    host_.set_exe_path("/opt/db/bin/zqserver");
    elog_set_log_path();
    EXPECT_STREQ(elog_dll_get_log_path(), "/opt/db");
    host_.set_exe_path("");  // the host cannot answer: the path stays
    elog_set_log_path();
    EXPECT_STREQ(elog_dll_get_log_path(), "/opt/db");

    // The position in this array is the level's number, so the order must follow levels 0 to 5.
    // Values just outside, 6 and -1, give UNKNOWN.
    const char* names[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    for (int level = 0; level < 6; level++) {
        EXPECT_STREQ(elog_get_level_desc(level), names[level]);
        EXPECT_STREQ(elog_get_error_type(level), names[level]);
    }
    EXPECT_STREQ(elog_get_level_desc(6), "UNKNOWN");
    EXPECT_STREQ(elog_get_level_desc(-1), "UNKNOWN");
}

TEST_F(EventLogTest, ListenAddressesStayWithin255Characters)
{
    // Addresses are appended, each with a space before it; an empty or null one adds nothing, not
    // even the space.
    elog_listen_ip_init("10.0.0.1");
    elog_listen_ip_init("");
    elog_listen_ip_init(nullptr);
    elog_listen_ip_init("10.0.0.2");
    EXPECT_STREQ(global_elog_var.listen_ip, " 10.0.0.1 10.0.0.2");
    // The list already holds 18 characters and the next space takes one, which leaves 255 - 18 - 1
    // = 236. With the "b" added it is 237, one too many, and the address is refused whole, not
    // cut; without it the list ends at exactly 255.
    const std::string fits(255 - 18 - 1, 'a');
    elog_listen_ip_init(std::string(fits + "b").c_str());
    EXPECT_STREQ(global_elog_var.listen_ip, " 10.0.0.1 10.0.0.2");
    elog_listen_ip_init(fits.c_str());
    EXPECT_EQ(std::string(global_elog_var.listen_ip), " 10.0.0.1 10.0.0.2 " + fits);
    EXPECT_EQ(strlen(global_elog_var.listen_ip), 255u);
}

TEST_F(EventLogTest, TimeNowMatchesTheClock)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        std::string before = ziz_test::run_command("date '+%Y %m %d %H %M'");
        int32_t y, mo, d, h, mi, s, ms;
        elog_time_now(&y, &mo, &d, &h, &mi, &s, &ms);
        if (ziz_test::run_command("date '+%Y %m %d %H %M'") != before)
            continue;
        char text[32];
        snprintf(text, sizeof text, "%04d %02d %02d %02d %02d", y, mo, d, h, mi);
        EXPECT_EQ(text, before);
        // Second 60 is allowed because a leap second can be reported that way.
        EXPECT_TRUE(s >= 0 && s <= 60 && ms >= 0 && ms <= 999);
        return;
    }
    FAIL() << "the minute changed twice";
}

TEST_F(EventLogTest, LoaderErrorsAreWarnings)
{
    // The failed load comes first because elog_report_dlerror adds the loader's message about the
    // latest error.
    EXPECT_EQ(zq_dlopen_without_path("libziz_not_there.so"), nullptr);
    elog_report_dlerror("libziz_not_there.so");
    std::string line = only_line();
    const std::string expected = head("WARNING", main_thread()) + "fail to load libziz_not_there.so, ";
    EXPECT_EQ(line.substr(0, expected.size()), expected);
    // The loader's wording differs between systems, so only the library's name is looked for, and
    // the search starts behind the prefix, which contains that name already.
    EXPECT_NE(line.find("libziz_not_there.so", expected.size()), std::string::npos) << line;
}

TEST_F(EventLogTest, ChinesePrefixesThroughTheHostConverter)
{
    // The prefixes are the same two words in simplified or traditional characters. Two characters
    // take six bytes in UTF-8 but four in Big5 or GB18030, so a prefix left in the wrong charset
    // cannot pass.
    struct Case {
        int32_t traditional;
        int32_t charset;
        std::string process;
        std::string thread;
    } cases[] = {
        {0, ELOG_CP_UTF8, "\xE8\xBF\x9B\xE7\xA8\x8B", "\xE7\xBA\xBF\xE7\xA8\x8B"},
        {1, ELOG_CP_UTF8, "\xE9\x80\xB2\xE7\xA8\x8B", "\xE7\xB7\x9A\xE7\xA8\x8B"},
        {1, ELOG_CP_BIG5, "\xB6\x69\xB5\x7B", "\xBD\x75\xB5\x7B"},
        {0, ELOG_CP_GB18030, "\xBD\xF8\xB3\xCC", "\xCF\xDF\xB3\xCC"},
    };
    for (const Case& c : cases) {
        elog_set_header_prefix_cn(c.traditional, c.charset);
        EXPECT_EQ(std::string(elog_process_name_prefix), c.process) << c.charset;
        EXPECT_EQ(std::string(elog_thread_name_prefix), c.thread) << c.charset;
    }
    // The reference bytes are those of an independent converter.
    EXPECT_EQ(utf8_from_gb18030("\xBD\xF8\xB3\xCC"), cases[0].process);
    EXPECT_EQ(python_recode(cases[1].process + cases[1].thread, "utf-8", "big5"),
              cases[2].process + cases[2].thread);

    elog_set_header_prefix_cn(0, ELOG_CP_UTF8);
    elog_report_ex(ELOG_INFO, "cn");
    int32_t tid = static_cast<int32_t>(gettid());
    char thread[64];
    snprintf(thread, sizeof thread, "%s%019d", cases[0].thread.c_str(), tid);
    // The prefixes take the place of 'P' and 'T' in the head; the padded numbers after them do not
    // change.
    EXPECT_EQ(only_line(), " [INFO] zqtest " + cases[0].process + "0000004711 " + thread + "  cn");

    // Without a converter the prefixes stay as they are.
    host_.remove_slot(10);
    elog_set_header_prefix_cn(1, ELOG_CP_UTF8);
    EXPECT_EQ(std::string(elog_process_name_prefix), cases[0].process);
}

// The first info row with a simplified text of no arguments and no '%'.
int32_t plain_info_row()
{
    // Both texts must be present because the callers convert each of them. Without arguments or
    // '%', the text is the same before and after formatting and can be compared directly. The null
    // tests must stand before strchr. With no such row the result is -1, which the callers reject.
    for (int32_t i = 0; i < elog_info_texts_get_count(); i++) {
        const elog_info_text& t = elog_info_texts[i];
        if (t.cn_gbk != nullptr && t.tw_gbk != nullptr && t.n_args == 0 && !strchr(t.cn_gbk, '%'))
            return i;
    }
    return -1;
}

TEST_F(EventLogTest, InfoTextsAreConvertedForTheLogCharset)
{
    ASSERT_EQ(elog_info_texts_get_count(), ELOG_INFO_ARR_ROWS);
    int32_t row = plain_info_row();
    ASSERT_GE(row, 0);
    // A reference, not a copy, so the checks below see what each later elog_info_arr_init stores
    // in the row.
    const elog_info_row& info = elog_info_arr[row];
    EXPECT_EQ(info.row, row);
    EXPECT_EQ(info.cn_format, nullptr);

    elog_info_arr_init(ELOG_CP_UTF8);
    ASSERT_NE(info.cn_format, nullptr);
    EXPECT_EQ(std::string(info.cn_format), utf8_from_gb18030(info.cn_gbk));
    ASSERT_NE(info.tw_format, nullptr);
    EXPECT_EQ(std::string(info.tw_format), utf8_from_gb18030(info.tw_gbk));

    elog_info_arr_init(ELOG_CP_BIG5);
    // The pointers are compared: with Big5 as the charset the simplified text is used as it
    // stands, without conversion, and only the traditional one is converted.
    EXPECT_EQ(info.cn_format, info.cn_gbk);
    ASSERT_NE(info.tw_format, nullptr);
    std::string big5_reference = python_recode(info.tw_gbk, "gb18030", "big5");
    EXPECT_EQ(std::string(info.tw_format), big5_reference);

    for (int32_t i = 0; i < ELOG_INFO_ARR_ROWS; i++) {
        if (elog_info_texts[i].cn_gbk == nullptr) {
            EXPECT_EQ(elog_info_arr[i].cn_format, nullptr) << i;
        }
    }
}

TEST_F(EventLogTest, ChineseTextsReplaceFormatsOnlyWhenTheLogSpeaksChinese)
{
    int32_t row = plain_info_row();
    ASSERT_GE(row, 0);
    // Fills the converted texts; before this call the row has no Chinese format that could replace
    // the English one.
    elog_info_arr_init(ELOG_CP_UTF8);
    const std::string printed = utf8_from_gb18030(elog_info_texts[row].cn_gbk);
    // Lines are read back without their line end.
    const std::string chinese = printed.substr(0, printed.find_last_not_of('\n') + 1);
    const std::string t = main_thread();
    // The Chinese text is used only if the language flag is set, the row is valid and the argument
    // count fits. The third case passes one argument to a row that takes none, and the last one
    // has row -1; both fall back to English. The event id stays in front in either language.
    struct Case {
        int32_t language;
        std::function<void()> write;
        std::string expected;
    } cases[] = {
        {0, [row] { elog_info_report(row, 0, 0, "english"); }, head("INFO", t) + "english"},
        {1, [row] { elog_info_report(row, 0, 0, "english"); }, head("INFO", t) + chinese},
        {1, [row] { elog_info_report(row, 0, 1, "english %d", 1); }, head("INFO", t) + "english 1"},
        {0, [row] { elog_st_report_cn(316, row, 0); }, head("FATAL", t) + "[EID:316][for zem]SYSTEM SHUTDOWN ABORT."},
        {1, [row] { elog_st_report_cn(316, row, 0); }, head("FATAL", t) + "[EID:316]" + chinese},
        {1, [] { elog_st_report_cn(316, -1, 0); }, head("FATAL", t) + "[EID:316][for zem]SYSTEM SHUTDOWN ABORT."},
    };
    for (const Case& c : cases) {
        elog_dll_set_elog_language_flag(c.language);
        fs::remove(log_file());
        c.write();
        EXPECT_EQ(only_line(), c.expected);
    }
    elog_dll_set_elog_language_flag(1);
    // Printing adds a newline after the text's own, if it has one, whereas a line in the file ends
    // with just one.
    EXPECT_EQ(ziz_test::printed_in_child([row] { elog_info_report(row, 1, 0, "english"); }), printed + "\n");
}

TEST_F(EventLogTest, LoggedCodesList)
{
    int32_t codes[ELOG_ERR_ARR_MAX];
    // Adding the same code twice succeeds both times but leaves a single entry.
    EXPECT_EQ(elog_zqerr_set(-100, 1), 0);
    EXPECT_EQ(elog_zqerr_set(-100, 1), 0);
    EXPECT_EQ(elog_zqerr_arr_get(codes), 1);

    EXPECT_EQ(elog_zqerr_set(-200, 1), 0);
    EXPECT_EQ(elog_zqerr_set(-300, 2), 0);
    // The mode is kept once for the whole list, and the latest call sets it.
    EXPECT_EQ(g_elog_err.mode, 2);
    EXPECT_EQ(elog_zqerr_set(-100, 0), 0);  // remove the first: the third takes its place
    ASSERT_EQ(elog_zqerr_arr_get(codes), 2);
    EXPECT_EQ(codes[0], -300);
    EXPECT_EQ(codes[1], -200);
    EXPECT_EQ(elog_zqerr_set(-999, 0), 0);  // absent: nothing changes
    EXPECT_EQ(elog_zqerr_arr_get(codes), 2);

    // Eight more codes join the two that are left and fill the list of ten.
    for (int32_t code = -1; code >= -8; code--)
        EXPECT_EQ(elog_zqerr_set(code, 1), 0);
    EXPECT_EQ(elog_zqerr_arr_get(codes), ELOG_ERR_ARR_MAX);
    EXPECT_EQ(elog_zqerr_set(-9, 1), ELOG_ERR_ARR_FULL);
    // Succeeds although the list is full, because a listed code needs no new place. A null buffer,
    // on the next line, just asks for the count.
    EXPECT_EQ(elog_zqerr_set(-300, 1), 0);  // already listed
    EXPECT_EQ(elog_zqerr_arr_get(nullptr), ELOG_ERR_ARR_MAX);

    elog_zqerr_clear();
    EXPECT_EQ(elog_zqerr_arr_get(codes), 0);
}

TEST_F(EventLogTest, ListedCodeIsLoggedAndStopsOnlyInModeTwo)
{
    ASSERT_EQ(elog_zqerr_set(-2007, 1), 0);
    // A code that is not in the list is passed over without a line.
    elog_try_report_zqerr(-2008, "not_listed", 1);
    EXPECT_FALSE(fs::exists(log_file()));
    elog_try_report_zqerr(-2007, "sess_push", 42);
    EXPECT_EQ(only_line(),
              head("WARNING", main_thread()) + "zqerr, code[-2007] file_name[sess_push : line 42], elog_mode[1]");

    fs::remove(log_file());
    // Setting a listed code again changes the mode from 1, log and return, to 2, log and stop the
    // process.
    ASSERT_EQ(elog_zqerr_set(-2007, 2), 0);
    // The stop happens in a child process, but the file is shared, so the parent can read what the
    // child wrote. Its thread id differs, which is why the texts are searched for and not compared
    // as whole lines.
    EXPECT_EXIT(elog_try_report_zqerr(-2007, "sess_push", 43), testing::ExitedWithCode(255), "");
    std::string log = read_log_file(log_file());
    EXPECT_NE(log.find("zqerr, code[-2007] file_name[sess_push : line 43], elog_mode[2]"), std::string::npos);
    EXPECT_NE(log.find("halt in elog_try_report_zqerr"), std::string::npos);
    // The halt message carries its own code, -543, and not the listed -2007.
    EXPECT_NE(log.find("[EID:617]code = -543, zq_sys_halt now!!!"), std::string::npos);
}

}  // namespace
