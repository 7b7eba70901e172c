/* Tests of the fatal stop: each stop runs in a death-test child that logs
   into a private log folder through the fake event-log host; the parent
   reads the log file and the host's recorded steps afterwards. */
#include "base/halt.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/elog_messages.h"
#include "base/event_log.h"
#include "fake_elog_host.h"
#include "seam.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::FakeElogHost;
using ziz_test::TempDir;

using ziz_test::read_file;

// Splits at newlines and drops them. A final newline adds no empty element, so "a\nb\n" gives two
// lines and an empty text gives none, which is what lets an empty step file count as no steps.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The level and text of a log line: the prefix ends with two blanks.
std::string level_and_text(const std::string& line)
{
    // The first '[' and the ']' after it enclose the level. A message may hold brackets of its
    // own, as "[EID:316]" does, but they come after the prefix, so the first pair still wins.
    size_t open = line.find('[');
    size_t close = line.find(']', open);
    size_t text = line.find("  ");
    // A line that does not have the log's shape is kept with a '?' in front, so it makes the
    // comparison with the expected texts fail instead of vanishing.
    if (open == std::string::npos || close == std::string::npos || text == std::string::npos)
        return "?" + line;
    return line.substr(open + 1, close - open - 1) + " " + line.substr(text + 2);
}

std::vector<std::string> g_extra_steps;
// Set by SetUp in the parent and inherited by the forked child. The steps go through a file
// because whatever the child keeps in memory is lost when it exits.
std::string g_step_file;

void note_step(const std::string& step)
{
    // The temporary stream is flushed and closed at the end of this statement, so a step is in the
    // file even if the process ends right afterwards. Append mode keeps it in order with the steps
    // that the fake host writes to the same file.
    std::ofstream(g_step_file, std::ios::app) << step << "\n";
}

// Returns at once, so the tests do not wait. Only the whole seconds are noted: a pause of three
// seconds shows up as "sleep 3".
int fake_nanosleep(const timespec* length, timespec*)
{
    note_step("sleep " + std::to_string(length->tv_sec));
    return 0;
}

/* A private log folder (<root>/log), the fake host with its steps written to
   <root>/steps, and the event log switched on inside the child. */
class Halt : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child is forked and goes straight on with the statement, so it sees
        // the fake host, folders and step file prepared here. A re-executed child would run SetUp
        // afresh.
        GTEST_FLAG_SET(death_test_style, "fast");
        // Both ways to the log folder lead to <root>/log: the executable's
        // folder two levels up, and ".." of the working directory.
        ASSERT_EQ(mkdir((dir_.path() + "/log").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir_.path() + "/bin").c_str(), 0700), 0);
        // Built here and not with the fixture, because the bin folder does not exist before the
        // mkdir above.
        cwd_.emplace(dir_.path() + "/bin");
        g_step_file = dir_.file("steps");
        host_.set_step_file(g_step_file);
        host_.set_exe_path(dir_.path() + "/bin/zqserver");
        // Both numbers are picked to be recognised later: 7 returns in the "total 7 rfil opened!"
        // log line, and 5, the result of step A, returns as the argument in "halt_step_b 5".
        host_.set_rfil_count(7);
        host_.set_step_a_result(5);
    }
    void TearDown() override
    {
        seam_.restore();
        ziz_test::reset_event_log();
    }

    // Runs in the child before the stop.
    void start_log(int32_t gdb_flag)
    {
        // Called inside the death-test statement, so getpid() gives the child's id and the log is
        // switched on in the child alone. The name "halt" becomes part of the log file names that
        // log_path builds.
        elog_dll_var_init(1, gdb_flag, "halt_test", "halt", static_cast<int32_t>(getpid()), 0);
        seam_.set<&ziz_sys_table::nanosleep>(fake_nanosleep);
    }

    std::string log_path(const std::string& month) const
    {
        return dir_.path() + "/log/zq_halt_" + month + ".log";
    }
    /* The monthly logs the children may have written since the test began:
       one, or two when the month turned meanwhile. */
    std::vector<std::string> log_paths() const
    {
        std::vector<std::string> paths;
        for (const std::string& month : ziz_test::log_months_since(first_month_))
            paths.push_back(log_path(month));
        return paths;
    }
    std::string read_log() const
    {
        std::string text;
        for (const std::string& path : log_paths())
            text += read_file(path);
        return text;
    }
    void remove_logs() const
    {
        // A month without a log makes std::remove fail, which does no harm here, so the result is
        // ignored.
        for (const std::string& path : log_paths())
            std::remove(path.c_str());
    }
    std::vector<std::string> log_texts() const
    {
        std::vector<std::string> texts;
        for (const std::string& line : lines_of(read_log()))
            texts.push_back(level_and_text(line));
        return texts;
    }
    std::vector<std::string> steps() const { return lines_of(read_file(g_step_file)); }

    TempDir dir_;
    FakeElogHost host_;
    // Declared after dir_ and therefore destroyed before it: the scoped working directory ends
    // while the temporary folder object still exists.
    std::optional<ziz_test::ScopedCwd> cwd_;
    ziz_test::ScopedSeam seam_;
    const std::string first_month_ = ziz_test::log_month();
};

const std::string L316 = "FATAL [EID:316][for zem]SYSTEM SHUTDOWN ABORT.";
// Expected in the cases with a negative code only; the cases with code 0 and code 3 list no such
// line. For -5 the text is "FATAL [EID:617]code = -5, zq_sys_halt now!!!".
std::string l617(int32_t code)
{
    return "FATAL [EID:617]code = " + std::to_string(code) + ", zq_sys_halt now!!!";
}
const std::string RFIL = "INFO total 7 rfil opened!";

// A FATAL catalogue row without arguments, other than 316.
const elog_item* fatal_row_without_arguments()
{
    // Searches the catalogue instead of naming a number, so the test does not depend on one row.
    // Without arguments the row's format can be compared as the logged text, and 316 is left out
    // because that line already opens every expected log.
    for (int32_t i = 0; i < elog_arr_get_count(); ++i) {
        const elog_item* item = elog_get_item(i);
        if (item->level == ELOG_FATAL && item->n_args == 0 && item->no != 316)
            return item;
    }
    return nullptr;
}

TEST_F(Halt, LinesAndHostStepsByCode)
{
    const elog_item* numbered = fatal_row_without_arguments();
    ASSERT_NE(numbered, nullptr);
    const std::string numbered_line =
        "FATAL [EID:" + std::to_string(numbered->no) + "]" + numbered->format;
    const std::vector<std::string> host_steps = {"rfil_count", "thread_snapshot", "halt_step_a 0",
                                                 "halt_step_b 5"};
    // Gives the expected steps with or without the closing "halt_last". The cases expect it for
    // codes -1 and -5, and not for 0, -109 and 3.
    auto with_last = [&](bool last) {
        std::vector<std::string> s = host_steps;
        if (last)
            s.push_back("halt_last");
        return s;
    };
    struct Case {
        const char* what;
        std::function<void()> stop;
        int32_t gdb_flag;
        std::vector<std::string> texts;
        std::vector<std::string> steps;
    };
    // The texts stand in logging order: the 316 line, the caller's text or the numbered message,
    // the code line, then the rfil count. The -5 case has the gdb flag on but passes 0 as third
    // argument, and its list holds no backtrace lines.
    const Case cases[] = {
        {"code 0 ends after the host steps", [] { zq_sys_halt("x", 0); }, 1,
         {L316, "FATAL x", RFIL}, with_last(false)},
        {"code -109 ends without backtrace", [] { zq_sys_halt("x", -109); }, 1,
         {L316, "FATAL x", l617(-109), RFIL}, with_last(false)},
        {"percent signs are logged as given", [] { zq_sys_halt("100% full %s %n", -1); }, 0,
         {L316, "FATAL 100% full %s %n", l617(-1), RFIL}, with_last(true)},
        {"no text: no numbered message either",
         [&] { zq_sys_halt_low_inner(nullptr, -1, 1, numbered->no); }, 0,
         {L316, l617(-1), RFIL}, with_last(true)},
        {"a numbered message replaces the text",
         [&] { zq_sys_halt_low_inner("not logged", -5, 0, numbered->no); }, 1,
         {L316, numbered_line, l617(-5), RFIL}, with_last(true)},
        {"empty text and a positive code", [] { zq_sys_halt("", 3); }, 0, {L316, RFIL},
         with_last(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparisons below take the whole log and the whole step file, so leftovers from the
        // previous case would make this one fail.
        remove_logs();
        std::remove(g_step_file.c_str());
        // The exit status is 255 for every code in the table, 0 and 3 included: the code given to
        // the stop does not become the status of the process. The empty pattern accepts whatever
        // the child prints.
        EXPECT_EXIT(
            {
                start_log(c.gdb_flag);
                c.stop();
            },
            testing::ExitedWithCode(255), "");
        EXPECT_EQ(log_texts(), c.texts);
        std::vector<std::string> recorded;
        // The snapshot and last steps are cut to their names because they are recorded with
        // further text. The other steps are compared whole, so the 5 handed from step A to step B
        // is checked too.
        for (const std::string& s : steps())
            recorded.push_back(s.rfind("thread_snapshot", 0) == 0 ? "thread_snapshot"
                               : s.rfind("halt_last", 0) == 0   ? "halt_last"
                                                                : s);
        EXPECT_EQ(recorded, c.steps);
    }
}

// Notes the halting thread's id test and the record's marks and other
// bytes as one step.
void check_snapshot(void* record)
{
    // Reads the thread id at offset 0 and two 8-byte marks at 72 and 336, with memcpy so that
    // alignment does not matter. Then it counts the non-zero bytes among the rest of the 720,
    // leaving out the ranges already read.
    const auto* bytes = static_cast<const unsigned char*>(record);
    int32_t tid;
    int64_t a, b;
    std::memcpy(&tid, bytes, 4);
    std::memcpy(&a, bytes + 72, 8);
    std::memcpy(&b, bytes + 336, 8);
    size_t other = 0;
    for (size_t i = 4; i < 720; ++i)
        if ((i < 72 || i >= 80) && (i < 336 || i >= 344) && bytes[i] != 0)
            ++other;
    note_step("snapshot " + std::to_string(tid == elog_thread_self_id()) + " " +
              std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(other));
}

// The stop is made from a second thread, and check_snapshot compares the record's id with the
// thread it runs in. The hook is replaced in the child, so the parent keeps its own.
TEST_F(Halt, SnapshotRecordCarriesTheHaltingThread)
{
    EXPECT_EXIT(
        {
            start_log(0);
            global_elog_hook.thread_snapshot = check_snapshot;
            ziz_test::finishes("a stop from a thread", [] { zq_sys_halt("from a thread", -1); });
        },
        testing::ExitedWithCode(255), "");
    std::vector<std::string> s = steps();
    ASSERT_GE(s.size(), 2u);
    // The fields in order: the id matched (1), the marks are 1 and -1, and no other byte was set
    // (0). The step before it is the rfil count.
    EXPECT_EQ(s[1], "snapshot 1 1 -1 0");
}

TEST_F(Halt, WithoutHostHooksOrLog)
{
    // Removed in the parent before the fork, so the child stops without them. The log then has no
    // rfil line, and although the text holds the shared storage phrase, not even the sleep is
    // recorded.
    for (int slot = 0; slot < 17; ++slot)
        host_.remove_slot(slot);
    EXPECT_EXIT(
        {
            start_log(0);
            zq_sys_halt("x suggest to check shared storage", -1);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_EQ(log_texts(), (std::vector<std::string>{L316, "FATAL x suggest to check shared storage",
                                                     l617(-1)}));
    EXPECT_TRUE(steps().empty());

    // With the log off only the ending remains.
    remove_logs();
    // The child does not call start_log here, so the event log is still off. The stop must end
    // with the same status and leave no log file behind.
    EXPECT_EXIT(zq_sys_halt("x", -1), testing::ExitedWithCode(255), "");
    for (const std::string& path : log_paths())
        EXPECT_FALSE(std::ifstream(path).good()) << path;
}

TEST_F(Halt, SharedStorageNoticeInAnyCase)
{
    // The phrase counts anywhere in the text and in any letter case, but it must be unbroken: the
    // extra "the" in the last row is enough to miss it.
    const std::pair<const char*, bool> cases[] = {
        {"disk lost, Suggest To Check Shared Storage", true},
        {"SUGGEST TO CHECK SHARED STORAGE", true},
        {"suggest to check the shared storage", false},
    };
    for (const auto& [text, notice] : cases) {
        SCOPED_TRACE(text);
        std::remove(g_step_file.c_str());
        EXPECT_EXIT(
            {
                start_log(0);
                zq_sys_halt(text, 0);
            },
            testing::ExitedWithCode(255), "");
        std::vector<std::string> s = steps();
        ASSERT_FALSE(s.empty());
        // The notice and the three-second pause come before the other host steps. Without the
        // phrase the rfil count is first, so there was no pause ahead of it.
        if (notice) {
            ASSERT_GE(s.size(), 2u);
            EXPECT_EQ(s[0], "shared_storage_notice");
            EXPECT_EQ(s[1], "sleep 3");
        } else {
            EXPECT_EQ(s[0], "rfil_count");
        }
    }
}

/* Holds a "password" in its argument while the stop takes the backtrace. */
std::mutex g_hold_lock;
std::condition_variable g_hold_cv;
// Guarded by g_hold_lock. It tells the main thread that the other one is inside
// halt_test_hold_secret and holds its argument.
bool g_holding = false;

// Must not be inlined: the test looks for this function's name in the backtrace, which needs a
// frame of its own.
__attribute__((noinline)) void halt_test_hold_secret(const char* secret)
{
    std::unique_lock<std::mutex> guard(g_hold_lock);
    g_holding = secret[0] != '\0';
    g_hold_cv.notify_all();
    // The condition is never true, so the thread stays in this frame until the process ends.
    // Waiting releases the lock, which lets the main thread wake and read g_holding.
    g_hold_cv.wait(guard, [] { return false; });
}

TEST_F(Halt, BacktraceOfAllThreadsWithoutArguments)
{
    // The helper thread is detached because it never returns and so could not be joined. The stop
    // is made only after g_holding is set; otherwise the backtrace might be taken before the
    // secret is on that thread's stack.
    EXPECT_EXIT(
        {
            start_log(1);
            std::thread([] { halt_test_hold_secret("s3cr3t-passw0rd"); }).detach();
            {
                std::unique_lock<std::mutex> guard(g_hold_lock);
                if (!g_hold_cv.wait_for(guard, std::chrono::milliseconds(ziz_test::kWaitMs),
                                        [] { return g_holding; }))
                    ziz_test::stop_hung("the thread holding the secret to start", ziz_test::kWaitMs);
            }
            zq_sys_halt("x", -1);
        },
        testing::ExitedWithCode(255), "");
    std::string log = read_log();
    std::vector<std::string> lines = lines_of(log);
    // Compares line endings, since log lines carry a prefix, and returns lines.size() if nothing
    // matches. "gdb thread info" therefore does not hit the begin line, which ends in dots, nor
    // the end line, which ends in "end!".
    auto find = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].size() >= text.size() &&
                lines[i].compare(lines[i].size() - text.size(), text.size(), text) == 0)
                return i;
        return lines.size();
    };
    size_t begin = find("begin generate gdb thread info...");
    size_t info = find("gdb thread info");
    size_t end = find("generate gdb thread info end!");
    ASSERT_LT(begin, lines.size()) << log;
    ASSERT_LT(info, lines.size()) << log;
    ASSERT_LT(end, lines.size()) << log;
    EXPECT_LT(begin, info);
    EXPECT_LT(info, end);
    size_t threads = 0, frames = 0;
    // Between the two markers only thread headings and frames are allowed, so even a blank line
    // fails. Each comparison adds 0 or 1 to its count.
    for (size_t i = info + 1; i < end; ++i) {
        threads += lines[i].rfind("Thread ", 0) == 0;
        frames += lines[i].rfind("#0 ", 0) == 0;
        EXPECT_TRUE(lines[i].rfind("Thread ", 0) == 0 || lines[i].rfind("#", 0) == 0) << lines[i];
    }
    // At least the halting thread and the holding thread must appear, each with its innermost
    // frame.
    EXPECT_GE(threads, 2u);
    EXPECT_GE(frames, 2u);
    // The two checks belong together: the function's name proves that its frame was printed, so
    // the missing secret means the argument was left out and not the whole thread.
    EXPECT_NE(log.find("halt_test_hold_secret"), std::string::npos);
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(level_and_text(lines[begin - 1]), RFIL);
    std::vector<std::string> s = steps();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back().rfind("halt_last ", 0), 0u);
}

TEST_F(Halt, BacktraceNeverFollowsALinkOutOfTheLogFolder)
{
    // The target lies outside the log folder and its content is known, so one byte written through
    // the link would show in the comparison after the stop.
    std::string target = dir_.write("passwd", "root:x:0:0\n");
    /* Planted under the names a stop made now may use. */
    for (const std::string& month : {first_month_, ziz_test::next_log_month(first_month_)})
        ASSERT_EQ(symlink(target.c_str(), log_path(month).c_str()), 0);
    EXPECT_EXIT(
        {
            start_log(1);
            zq_sys_halt("x", -1);
        },
        testing::ExitedWithCode(255), "");
    EXPECT_EQ(read_file(target), "root:x:0:0\n");
    // The backtrace went to the instance's fallback file instead.
    std::string fallback = read_file(dir_.path() + "/log/zq_halt_00.log");
    EXPECT_NE(fallback.find("#0 "), std::string::npos);
}

}  // namespace
