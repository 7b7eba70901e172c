/* The timer file: reading one timer of each type, the checks by type with
   their codes, the golden rewrite, the online changes and their undoing
   when the rewrite fails, and the cluster message typed from its field
   table. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ini_para_no.h"
#include "instcfg/timer_cfg.h"
#include "mal_fixture.h"
#include "os/os_memory.h"
#include "params/cfg_hook.h"
#include "test_paths.h"
#include "timer_hooks.h"

namespace ziz_test {
namespace {

// Drives the timer settings through a real zqtimer.ini in the test's folder, with the date-time
// slots filled by TimerHooks. init() destroys the old state, writes the text and reads it, keeping
// the code and stderr; the tests then look at the timer list, at the file as rewritten, or at the
// bytes from message(). The settings are one shared state, so each test has to start from a fresh
// reading, and TearDown destroys it while the hooks are still in place.
class TimerTest : public MalRecordTest {
protected:
    void TearDown() override
    {
        ntimer_cfg_sys_destroy();
        MalRecordTest::TearDown();
    }
    int32_t init(const std::string& text, int32_t validate = 1)
    {
        // Reading while already initialised does nothing and returns 0, so without this a second
        // init() in one test would go on showing the first text's timers.
        ntimer_cfg_sys_destroy();
        dir_.write("zqtimer.ini", text);
        testing::internal::CaptureStderr();
        const int32_t rc = ntimer_cfg_sys_init(&env_, validate);
        console_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string file() const { return read_file(dir_.file("zqtimer.ini")); }
    std::vector<uint8_t> message()
    {
        uint8_t* buf = nullptr;
        const uint32_t n = ntimer_build_timer_msg_for_zsc(&env_, &buf);
        // The size is worked out by one function and the message built by another; the two must
        // agree for every list of timers.
        EXPECT_EQ(n, ntimer_calc_timer_for_zsc(ntimer_cfg_sys_get()));
        std::vector<uint8_t> out(buf, buf + n);
        // The built buffer belongs to the caller and goes back through os_free once its bytes are
        // copied.
        os_free(buf);
        return out;
    }
    zqtime at(const char* text)
    {
        // Parsed by the same hook that reads the file, so a time of day alone falls on 2000-01-01
        // here as well. The first bytes of the parsed value are then taken as a zqtime.
        zq_cfg_dt d{};
        EXPECT_EQ(timer_hooks::parse(nullptr, text, static_cast<uint32_t>(strlen(text)), &d), 1) << text;
        zqtime t;
        memcpy(&t, d.bytes, sizeof t);
        return t;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the slots are
    // filled for the whole life of the settings.
    TimerHooks hooks_;
    std::string console_;
};

TEST_F(TimerTest, ReadsOneTimerOfEachType)
{
    ASSERT_EQ(init(fixture_text("zqtimer_types.ini")), 0);
    const ntimer_cfg_sys* s = ntimer_cfg_sys_get();
    ASSERT_EQ(s->n_timer, 10u);
    // The fixture holds types 1 to 10 in rising order, so this walk also shows that the list keeps
    // the order of the file.
    uint16_t type = 1;
    for (const ntimer_cfg* t = s->first; t != nullptr; t = t->next)
        EXPECT_EQ(t->type, type++) << t->name;
    const ntimer_cfg* daily = ntimer_cfg_find_by_name("DAILY");
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->type, 2);
    EXPECT_EQ(daily->month_week_interval, 1);
    const ntimer_cfg* rep = ntimer_cfg_find_by_name("repeat");
    ASSERT_NE(rep, nullptr);
    // Up to the '#', semicolons kept, the blanks before it dropped.
    EXPECT_STREQ(rep->repeat_interval, "FREQ=DAILY;INTERVAL=2");
    // This byte is set by the repeat hook, which shows that the text was passed through the slot
    // and not merely stored.
    EXPECT_EQ(rep->compiled_repeat[0], 1);
    // The key line before the first section is not a timer's.
    EXPECT_EQ(ntimer_cfg_find_by_name("once")->type, 1);
    EXPECT_EQ(ntimer_cfg_find_by_name("weekly")->sub_interval, 62);
    EXPECT_EQ(ntimer_cfg_find_by_name("nothing"), nullptr);
}

TEST_F(TimerTest, AMissingFileIsMadeEmpty)
{
    // Called directly, because the fixture's init() would write the file first.
    ASSERT_EQ(ntimer_cfg_sys_init(&env_, 1), 0);
    EXPECT_EQ(file(), "");
    EXPECT_EQ(ntimer_cfg_sys_get()->n_timer, 0u);
    // With no timers the message is just the two-byte count.
    EXPECT_EQ(message(), (std::vector<uint8_t>{0, 0}));
    // A second call while initialised does nothing.
    dir_.write("zqtimer.ini", "[t]\nTYPE = 11\n");
    // Type 11 would be refused with -803 if the file were read, so the 0 shows that it was not.
    EXPECT_EQ(ntimer_cfg_sys_init(&env_, 1), 0);
}

TEST_F(TimerTest, RefusedTimersWithTheirCodes)
{
    // A complete once timer. Cases append lines to it, and a key given again replaces the earlier
    // value, so each one spoils a single setting of a timer that is otherwise accepted.
    const std::string once = "[t]\nTYPE = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\n"
                             "DURING_START_DATE = 2024-01-01 00:00:00\nDURING_END_DATE = 2024-02-01 00:00:00\n";
    const std::string daily = "[t]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\n";
    // The code tells which check refused the text. Start 10:00:00 with end 09:00:00 passes while
    // the minute interval is 0 and gives -821 once it is 30, so the order of the two times counts
    // only for a repeating timer. An impossible start date such as 2023-02-29 gives -822, an
    // impossible end date -830. Unknown keys give -802, unreadable or overlong values -803, and a
    // second name differing only in case -828.
    struct Case {
        std::string text;
        int32_t code;
    } cases[] = {
        {once, 0},
        {once + "START_TIME = 25:00:00\n", -821},
        {once + "DURING_START_DATE = 2023-02-29 00:00:00\n", -822},
        {once + "DURING_END_DATE = 2023-12-01 00:00:00\n", -822},
        {once + "DURING_END_DATE = 2023-13-01 00:00:00\n", -830},
        {once + "NO_END_DATE_FLAG = 1\n", 0},
        // The flag does not spare a once timer its end date: it is cleared.
        {once + "NO_END_DATE_FLAG = 1\nDURING_END_DATE = 2024-13-01 00:00:00\n", -830},
        {"[t]\nTYPE = 1\nFREQ_MINUTE_INTERVAL = 0\n", -833},
        {"[t]\nTYPE = 1\nFREQ_SUB_INTERVAL = 0\n", -820},
        {daily + "FREQ_MINUTE_INTERVAL = 0\nSTART_TIME = 10:00:00\nEND_TIME = 09:00:00\n", 0},
        {daily + "FREQ_MINUTE_INTERVAL = 30\nSTART_TIME = 10:00:00\nEND_TIME = 09:00:00\n", -821},
        {daily + "FREQ_MINUTE_INTERVAL = 30\nSTART_TIME = 10:00:00\nEND_TIME = 19:00:00\n", 0},
        {daily + "FREQ_MINUTE_INTERVAL = 30\nEND_TIME = 19:61:00\n", -831},
        // Only the times of day count: the file keeps no more of them.
        {daily + "FREQ_MINUTE_INTERVAL = 30\nSTART_TIME = 2024-01-01 08:00:00\nEND_TIME = 2030-01-01 07:00:00\n", -821},
        {"[t]\nTYPE = 2\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\n", -832},
        {"[t]\nTYPE = 3\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\n", -820},
        {"[t]\nTYPE = 4\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 32\nFREQ_MINUTE_INTERVAL = 0\n", -820},
        {"[t]\nTYPE = 7\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 8\nFREQ_MINUTE_INTERVAL = 0\n", -820},
        {"[t]\nTYPE = 9\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 7\nFREQ_MINUTE_INTERVAL = 0\n", 0},
        {"[t]\nTYPE = 10\n", -849},
        {"[t]\nTYPE = 10\nREPEAT_INTERVAL = WEEKLY\n", -849},
        {"[t]\nTYPE = 11\n", -803},
        {"[t]\nTYPE = 2x\n", -803},
        {"[t]\nNO_END_DATE_FLAG = 2\n", -803},
        {"[t]\nTIMER_NAME = t\n", -802},
        {"[t]\nMAL_PORT = 5\n", -802},
        {"[t]\nSTART_TIME = noon\n", -803},
        {"[t]\nDESCRIBE = " + std::string(129, 'd') + "\n", -803},
        {"[" + std::string(129, 'n') + "]\n", -803},
        {once + "[Daily1]\n[DAILY1]\n", -828},
    };
    // Good and refused texts follow each other on the same shared state, so a refusal must not
    // spoil the next reading.
    for (const Case& c : cases) {
        EXPECT_EQ(init(c.text), c.code) << c.text;
        // A failed reading leaves nothing behind.
        EXPECT_EQ(ntimer_cfg_sys_get()->inited, c.code == 0 ? 1u : 0u) << c.text;
    }
}

TEST_F(TimerTest, AnEmptyRepeatSlotAcceptsAndEmptyDateSlotsAreNeverCalled)
{
    // The same text gave -849 with the hook in place; with the slot empty the missing repeat
    // interval is accepted.
    global_cfg_hook.timer_validate = nullptr;
    EXPECT_EQ(init("[t]\nTYPE = 10\n"), 0);
    // The slots are emptied one after another and stay empty until the hooks are destroyed. An
    // empty date check gives -543 instead of a call through a null pointer.
    global_cfg_hook.dt_check = nullptr;
    EXPECT_EQ(init("[t]\nTYPE = 10\n"), -543);
    // Without a parser even a section with no keys is refused.
    global_cfg_hook.dt_parse = nullptr;
    EXPECT_EQ(init("[t]\n"), -543);
}

TEST_F(TimerTest, ChecksRunLaterWhenTheReaderDoesNotValidate)
{
    // With validate at 0 a once timer lacking its intervals is taken into the list. The separate
    // check then finds what the reader would have found, -833, and throws the whole list away.
    ASSERT_EQ(init("[t]\nTYPE = 1\n", 0), 0);
    EXPECT_EQ(ntimer_cfg_sys_get()->n_timer, 1u);
    EXPECT_EQ(ntimer_cfg_sys_check(&env_), -833);
    EXPECT_EQ(ntimer_cfg_sys_get()->inited, 0u);
    EXPECT_EQ(ntimer_cfg_sys_get()->first, nullptr);
}

TEST_F(TimerTest, WritesTheGoldenTextAndReadsItBack)
{
    ASSERT_EQ(init(fixture_text("zqtimer_three.ini")), 0) << console_;
    // The once timer's no-end flag is cleared by its check.
    EXPECT_EQ(ntimer_cfg_find_by_name("ONCE1")->no_end_date_flag, 0u);
    // The writer is called between enter and exit, here and in the other tests that call it
    // themselves.
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(&env_), 0);
    ntimer_cfg_sys_exit();
    const std::string golden = fixture_text("zqtimer_three.golden");
    // Guards the comparison below, since a fixture that could not be read as text must not pass by
    // matching an empty file.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(file(), golden);
    // Reading the golden text and writing it again must change nothing, so the written form is
    // stable.
    ASSERT_EQ(init(golden), 0);
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(&env_), 0);
    ntimer_cfg_sys_exit();
    EXPECT_EQ(file(), golden);
}

TEST_F(TimerTest, OnlineChangesRewriteTheFile)
{
    ASSERT_EQ(init(fixture_text("zqtimer_three.ini")), 0);
    // Opening an open timer gives -826, closing a closed one -827, and an unknown name -823 for
    // all three calls.
    EXPECT_EQ(ntimer_cfg_open_timer_cfg(&env_, "once1"), -826);
    EXPECT_EQ(ntimer_cfg_close_timer_cfg(&env_, "week1"), -827);
    EXPECT_EQ(ntimer_cfg_open_timer_cfg(&env_, "none"), -823);
    EXPECT_EQ(ntimer_cfg_close_timer_cfg(&env_, "none"), -823);
    EXPECT_EQ(ntimer_cfg_drop(&env_, "none"), -823);
    // The timer is stored as Week1 and found as week1; the new state must reach the file as part
    // of the call.
    ASSERT_EQ(ntimer_cfg_open_timer_cfg(&env_, "week1"), 0);
    EXPECT_NE(file().find("\tDESCRIBE             = work days        \n\tIS_VALID             = 1        \n"),
              std::string::npos);
    ASSERT_EQ(ntimer_cfg_drop(&env_, "ONCE1"), 0);
    EXPECT_EQ(file().find("[once1]"), std::string::npos);
    // Three timers were read and one was dropped.
    EXPECT_EQ(ntimer_cfg_sys_get()->n_timer, 2u);

    ntimer_cfg* t = nullptr;
    const zqtime start = at("08:00:00");
    const zqtime end = at("09:00:00");
    const zqtime from = at("2024-01-01 00:00:00");
    const zqtime to = at("2024-06-01 00:00:00");
    ASSERT_EQ(ntimer_cfg_add_timer(&env_, &t, "d2", 2, 1, 0, 10, "", start, end, from, to, 0, "two", 1), 0);
    ASSERT_NE(t, nullptr);
    // A new timer goes to the end of the list.
    EXPECT_EQ(ntimer_cfg_sys_get()->last, t);
    EXPECT_NE(file().find("[d2]\n\tTYPE                 = 2        \n"), std::string::npos);
    // D2 clashes with the d2 just added, as names are compared without regard to case. t still
    // points to that timer before the call, so the null afterwards shows that a failed addition
    // clears it.
    EXPECT_EQ(ntimer_cfg_add_timer(&env_, &t, "D2", 2, 1, 0, 10, "", start, end, from, to, 0, "", 1), -828);
    EXPECT_EQ(t, nullptr);
    // The two times are swapped, 09:00:00 to 08:00:00, and with a minute interval of 10 that is
    // refused.
    EXPECT_EQ(ntimer_cfg_add_timer(&env_, &t, "d3", 2, 1, 0, 10, "", end, start, from, to, 0, "", 1), -821);
    // Texts the file would not give back.
    for (const char* text : {"a # b", " edge", "edge\t", "line\nend"})
        EXPECT_EQ(ntimer_cfg_add_timer(&env_, &t, "d4", 2, 1, 0, 10, "", start, end, from, to, 0, text, 1), -820)
            << text;
    // The temporary string lives until the call has returned, so the pointer taken from it stays
    // valid throughout.
    EXPECT_EQ(ntimer_cfg_add_timer(&env_, &t, "d4", 2, 1, 0, 10, std::string(129, 'r').c_str(), start, end, from,
                                   to, 0, "", 1),
              -820);
    // Brackets mark a section in the file, so a name holding them is refused.
    EXPECT_EQ(ntimer_cfg_add_timer(&env_, &t, "[d4]", 2, 1, 0, 10, "", start, end, from, to, 0, "", 1), -820);
    // Two timers were left after the drop and d2 made three; none of the refused additions stayed
    // in the list.
    EXPECT_EQ(ntimer_cfg_sys_get()->n_timer, 3u);
    // What was written reads back the same.
    const std::string written = file();
    ASSERT_EQ(init(written), 0);
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(&env_), 0);
    ntimer_cfg_sys_exit();
    EXPECT_EQ(file(), written);
}

TEST_F(TimerTest, AFailedRewriteUndoesTheChange)
{
    ASSERT_EQ(init(fixture_text("zqtimer_three.ini")), 0);
    ntimer_cfg_sys_enter();
    ASSERT_EQ(ntimer_cfg_sys_write_to_file(&env_), 0);
    ntimer_cfg_sys_exit();
    const std::string before = file();
    const zqtime start = at("08:00:00");
    const zqtime from = at("2024-01-01 00:00:00");
    int which = 0;
    for (RewriteFault fault : rewrite_faults()) {
        SCOPED_TRACE(which++);
        {
            // The seam lives only in this inner block, so the checks after it run without the
            // fault.
            ScopedSeam seam;
            fault(seam);
            ntimer_cfg* t = nullptr;
            // The arguments would be accepted by themselves: the minute interval is 0, so equal
            // start and end times do no harm. The -140 therefore comes from the rewrite.
            EXPECT_EQ(ntimer_cfg_add_timer(&env_, &t, "d2", 2, 1, 0, 0, "", start, start, from, from, 0, "", 1),
                      -140);
            EXPECT_EQ(t, nullptr);
            // Each change is made in memory and has to be taken back when the file cannot be
            // replaced. The next call, and the next fault, rely on finding the list as it was.
            EXPECT_EQ(ntimer_cfg_drop(&env_, "Week1"), -140);
            EXPECT_EQ(ntimer_cfg_open_timer_cfg(&env_, "Week1"), -140);
            EXPECT_EQ(ntimer_cfg_close_timer_cfg(&env_, "once1"), -140);
        }
        EXPECT_EQ(file(), before);
        EXPECT_EQ(files_beside(dir_.path(), "zqtimer.ini"), 0);
        // Stops the test if timers are missing, because the check of the second timer follows
        // first->next without looking.
        ASSERT_EQ(ntimer_cfg_sys_get()->n_timer, 3u);
        EXPECT_EQ(ntimer_cfg_find_by_name("d2"), nullptr);
        // Week1 is back between the other two, still closed.
        EXPECT_STREQ(ntimer_cfg_sys_get()->first->next->name, "Week1");
        EXPECT_EQ(ntimer_cfg_find_by_name("Week1")->is_valid, 0u);
        EXPECT_EQ(ntimer_cfg_find_by_name("once1")->is_valid, 1u);
    }
}

// One daily timer named "T1", typed from the message's field table.
TEST_F(TimerTest, TheClusterMessageAsTyped)
{
    ASSERT_EQ(init("[T1]\nTYPE = 2\nFREQ_MONTH_WEEK_INTERVAL = 1\nFREQ_SUB_INTERVAL = 0\nFREQ_MINUTE_INTERVAL = 0\n"
                   "START_TIME = 08:00:00\nIS_VALID = 1\n"),
              0);
    const std::vector<uint8_t> want = {
        0x01, 0x00,                                                 // one timer
        0x02, 0x00, 'T',  '1',                                      // name
        0x02, 0x00,                                                 // type
        0x00, 0x00, 0x00, 0x00,                                     // sub interval
        0x01, 0x00, 0x00, 0x00,                                     // month/week interval
        0x00, 0x00, 0x00, 0x00,                                     // minute interval
        0xD0, 0x07, 0x01, 0x01, 0x08, 0x00, 0x00, 0, 0, 0, 0, 0,    // start 08:00:00
        0xD0, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0,    // end 2000-01-01
        0xD0, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0,    // during start
        0xD0, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0,    // during end
        0x00, 0x01,                                                 // no end date, is valid
        0x00, 0x00,                                                 // describe
        0x00, 0x00,                                                 // repeat interval
    };
    // 2 for the count, 4 for the name, 2 for the type, 12 for three intervals, 48 for four times
    // of 12 bytes, 2 for the flags and 2 for each of two empty texts make 74. In the times, D0 07
    // is the year 2000 with its low byte first.
    EXPECT_EQ(want.size(), 74u);
    EXPECT_EQ(message(), want);
    // An unset interval goes out as -1.
    ASSERT_EQ(init("[T1]\nTYPE = 10\nREPEAT_INTERVAL = FREQ=D\n"), 0);
    const std::vector<uint8_t> m = message();
    // The same timer of 72 bytes behind the two-byte count, plus the six characters of FREQ=D; the
    // value keeps its own equals sign.
    ASSERT_EQ(m.size(), 2u + 72u + 6u);
    // Two bytes of count, four of name and two of type put the sub interval at offset 8.
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 8, m.begin() + 12), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

} // namespace
} // namespace ziz_test
