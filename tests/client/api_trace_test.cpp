/*
 * Tests of the API trace: the switch, the exact record forms with their
 * prefix, masked secrets, where records go (working folder, missing folder,
 * symbolic links), whole records from concurrent threads, the message trace
 * file and the name tables.
 */
#include "client/api_trace.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "os/thread.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

namespace fs = std::filesystem;
using ziz_test::read_file;
using ziz_test::ScopedCwd;
using ziz_test::TempDir;

// Every test leaves the trace off.
class ApiTraceTest : public ::testing::Test {
protected:
    // The switch is process-wide, so it is reset on both sides of a test. TearDown also runs when
    // a fatal assertion ends the body early.
    void SetUp() override { zpi_trace_init("0"); }
    void TearDown() override { zpi_trace_init("0"); }
    TempDir dir_;
};

// Length of a record prefix "YYYY-MM-DD hh:mm:ss.mmm[pid][tid]\t" at pos,
// or 0 when there is none.
size_t prefix_at(const std::string& text, size_t pos)
{
    // In the shape a 'd' stands for any digit and every other character for itself, 23 characters
    // in all.
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
    if (pos + shape.size() > text.size())
        return 0;
    for (size_t i = 0; i < shape.size(); i++) {
        char c = text[pos + i];
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return 0;
    }
    size_t at = pos + shape.size();
    for (int id = 0; id < 2; id++) {
        if (at >= text.size() || text[at] != '[')
            return 0;
        // Steps over the '[' and remembers where the digits should start. If at has not moved past
        // this place after the loop, the brackets were empty and the text is no prefix.
        size_t digits = ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            at++;
        if (at == digits || at >= text.size() || text[at] != ']')
            return 0;
        at++;
    }
    // The closing tab is required and counted, so the result is the distance from pos to the first
    // character of the record text. With one-digit ids it is 23 + 3 + 3 + 1 = 30.
    return at < text.size() && text[at] == '\t' ? at + 1 - pos : 0;
}

// The records of a trace file with their prefixes cut off; a record starts
// at a line that begins with a prefix.
std::vector<std::string> records_of(const std::string& text)
{
    // Holds the position and the length of each prefix found, in file order.
    std::vector<std::pair<size_t, size_t>> at;
    for (size_t pos = 0; pos < text.size(); pos = text.find('\n', pos) + 1) {
        if (size_t n = prefix_at(text, pos); n != 0)
            at.emplace_back(pos, n);
        // Without this exit a last line with no line break would never end the loop: npos + 1
        // wraps to 0 and the scan would start again from the top.
        if (text.find('\n', pos) == std::string::npos)
            break;
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < at.size(); i++) {
        // A record runs from the end of its prefix to the start of the next prefix, or to the end
        // of the text. Its argument lines and the empty line after it therefore belong to it,
        // while text ahead of the first prefix is dropped.
        size_t start = at[i].first + at[i].second;
        size_t end = i + 1 < at.size() ? at[i + 1].first : text.size();
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

TEST_F(ApiTraceTest, SwitchFollowsTheSettingText)
{
    // The two lengths sit on either side of the limit: 257 characters are refused, while 5 + 251 =
    // 256 are still accepted.
    const std::string long_path(257, 'a');
    const std::string longest = "/tmp/" + std::string(251, 'b');
    struct Case {
        const char* before;
        std::string value;
        std::string file;
    };
    // The first column sets the state that the tested value meets. It matters for the path that is
    // too long, which has to leave a running trace on its old file and a stopped trace off.
    const Case cases[] = {
        {"0", "0", ""},
        {"0", "1", "./zpi_trace.log"},
        {"/tmp/x.log", "0", ""},
        {"0", "/var/tmp/app trace.log", "/var/tmp/app trace.log"},
        {"0", "relative/t.log", "relative/t.log"},
        {"0", longest, longest},
        {"/tmp/x.log", long_path, "/tmp/x.log"},  // too long: left as it was
        {"0", long_path, ""},
    };
    for (const Case& c : cases) {
        zpi_trace_init(c.before);
        zpi_trace_init(c.value.c_str());
        EXPECT_EQ(zpi_trace_get_file(), c.file) << c.value;
        // The file name and the switch have to agree: an empty name means off, any other name
        // means on.
        EXPECT_EQ(zpi_trace_is_on(), c.file.empty() ? 0 : 1) << c.value;
    }
}

TEST_F(ApiTraceTest, RecordsHaveTheExactFixedForms)
{
    // The setting "1" names a file relative to the working folder, so the test moves into its own
    // folder before it writes.
    ScopedCwd cwd(dir_.path());
    zpi_trace_init("1");
    void* con = reinterpret_cast<void*>(0x7f00aa10);
    void* value = reinterpret_cast<void*>(0x5d);
    // The macros are string literals that join into one format, and the values follow in the order
    // of the pieces. A "%d(%s)" piece takes two of them, here the code and its name.
    zpi_trace(ZPI_TRC_ENTER("zpi_set_con_attr") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG("szint4", "%d(%s)")
                  ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("szint4", "%d"),
              con, 12357, zpi_trc_get_con_attr(12357), value, -3);
    // The EXIT format prints the return code first, so that value comes ahead of the arguments.
    // The code 99999 has no name and shows the fallback text in the record.
    zpi_trace(ZPI_TRC_EXIT("zpi_set_con_attr") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG("szint4", "%d(%s)")
                  ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("szint4", "%d"),
              static_cast<int>(static_cast<szint2>(-1)), con, 99999, zpi_trc_get_con_attr(99999), value, -3);

    std::string text = read_file(dir_.file("zpi_trace.log"));
    auto records = records_of(text);
    ASSERT_EQ(records.size(), 2u) << text;
    const std::string arg = "                   \t\t\t";
    // Each record text ends with its line break, so an empty line follows it.
    EXPECT_EQ(records[0], "ENTER zpi_set_con_attr\n" + arg + "zhcon\t0x7f00aa10\n" + arg +
                              "szint4\t12357(ZSQL_ATTR_APP_NAME)\n" + arg + "zpointer\t0x5d\n" + arg +
                              "szint4\t-3\n\n");
    EXPECT_EQ(records[1], "EXIT zpi_set_con_attr with return code (-1)\n" + arg + "zhcon\t0x7f00aa10\n" +
                              arg + "szint4\t99999(NOT IMP)\n" + arg + "zpointer\t0x5d\n" + arg +
                              "szint4\t-3\n\n");
}

TEST_F(ApiTraceTest, PrefixCarriesLocalTimeProcessAndThread)
{
    struct tm when {};
    // struct tm counts years from 1900 and months from 0, so these fields give January 2026.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 3;
    struct Case {
        long usec;
        long long pid, tid;
        const char* expected;
    };
    // Microseconds are cut to milliseconds, not rounded: 7000 and 7999 both give .007, and 999999
    // gives .999 without carrying into the next second.
    const Case cases[] = {
        {7000, 4242, 17, "2026-01-02 09:05:03.007[4242][17]\t"},
        {7999, 4242, 17, "2026-01-02 09:05:03.007[4242][17]\t"},
        {999999, 1, 2147483647, "2026-01-02 09:05:03.999[1][2147483647]\t"},
        {0, 99999999, 0, "2026-01-02 09:05:03.000[99999999][0]\t"},
    };
    char out[96];
    for (const Case& c : cases) {
        size_t n = ziz_trace::format_prefix(when, c.usec, c.pid, c.tid, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.expected);
    }

    // A real record: now, this process, this thread.
    ScopedCwd cwd(dir_.path());
    zpi_trace_init("t.log");
    // Read through the library's own clock: time() lags it near a second's
    // end, when the two can name different seconds.
    auto stamp = [] {
        struct timeval now {};
        utl_gettimeofday(&now, nullptr);
        time_t t = now.tv_sec;
        struct tm local {};
        localtime_r(&t, &local);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return std::string(text);
    };
    // The clock may pass into the next second while the record is written, so it is read on both
    // sides of the call and either text is accepted.
    std::string before = stamp();
    zpi_trace("ENTER zpi_probe\n");
    std::string after = stamp();
    std::string text = read_file(dir_.file("t.log"));
    ASSERT_GE(text.size(), 24u);
    // The first 19 characters are the date and time to the second. The four after them, ".mmm",
    // cannot be predicted and are skipped, which is why the ids are compared from position 23.
    std::string seconds = text.substr(0, 19);
    EXPECT_TRUE(seconds == before || seconds == after) << text;
    std::string ids = "[" + std::to_string(getpid()) + "][" + std::to_string(os_thread_self_id()) + "]\t";
    // The second line break is not in the traced text; the trace adds it to close the record.
    EXPECT_EQ(text.substr(23), ids + "ENTER zpi_probe\n\n");
}

TEST_F(ApiTraceTest, UserNamesAndPasswordsAreMasked)
{
    zpi_trace_init(dir_.file("login.log").c_str());
    const char user[] = "SCOTT_SECRET_USER";
    const char password[] = "Tiger#Pass123";
    // A plain argument such as "svc1" is passed with its text and gets printed. A secret one takes
    // only a pointer, so the user name and password go in as const void* and no text is expected
    // in the record.
    zpi_trace(ZPI_TRC_ENTER("zpi_login") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG("szbyte*", "%p(%s)")
                  ZPI_TRC_SECRET("szbyte*") ZPI_TRC_SECRET("szbyte*"),
              reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20), "svc1",
              static_cast<const void*>(user),
              static_cast<const void*>(password));
    std::string text = read_file(dir_.file("login.log"));
    EXPECT_EQ(text.find("SCOTT"), std::string::npos);
    EXPECT_EQ(text.find("Tiger"), std::string::npos);
    const std::string arg = "                   \t\t\t";
    char masked[64];
    // The address of user differs from run to run, so the expected line is made with the same %p
    // conversion.
    std::snprintf(masked, sizeof masked, "szbyte*\t%p(****)\n", static_cast<const void*>(user));
    EXPECT_NE(text.find(arg + "szbyte*\t0x20(svc1)\n"), std::string::npos) << text;
    EXPECT_NE(text.find(arg + masked), std::string::npos) << text;
}

TEST_F(ApiTraceTest, WhereRecordsGo)
{
    // Off: nothing is written anywhere.
    {
        ScopedCwd cwd(dir_.path());
        zpi_trace("ENTER zpi_off\n");
        // The folder must stay empty, so even an empty default file would fail the test.
        EXPECT_TRUE(fs::is_empty(dir_.path()));
    }

    // A relative path follows the working folder of each write.
    TempDir other;
    // The setting is made once and then used from two folders. It is kept as the relative
    // ./zpi_trace.log and resolved at each write, so each folder gets its own file with one
    // record.
    zpi_trace_init("1");
    {
        ScopedCwd cwd(dir_.path());
        zpi_trace("ENTER zpi_first\n");
    }
    {
        ScopedCwd cwd(other.path());
        zpi_trace("ENTER zpi_second\n");
    }
    EXPECT_NE(read_file(dir_.file("zpi_trace.log")).find("zpi_first"), std::string::npos);
    EXPECT_NE(read_file(other.file("zpi_trace.log")).find("zpi_second"), std::string::npos);

    // Created private to the user, appended to and recreated after deletion.
    struct stat st {};
    ASSERT_EQ(stat(dir_.file("zpi_trace.log").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same file is now named by its full path. It already holds zpi_first, so two records show
    // that a later write appends and does not truncate.
    zpi_trace_init(dir_.file("zpi_trace.log").c_str());
    zpi_trace("ENTER zpi_third\n");
    EXPECT_EQ(records_of(read_file(dir_.file("zpi_trace.log"))).size(), 2u);
    fs::remove(dir_.file("zpi_trace.log"));
    // No new zpi_trace_init comes between the removal and this write, so the write itself has to
    // create the file again. A descriptor kept open from before would send the record to the
    // deleted file.
    zpi_trace("ENTER zpi_fourth\n");
    EXPECT_EQ(records_of(read_file(dir_.file("zpi_trace.log"))).size(), 1u);

    // A folder that does not exist loses the record; nothing is created.
    zpi_trace_init(dir_.file("missing/trace.log").c_str());
    zpi_trace("ENTER zpi_lost\n");
    EXPECT_FALSE(fs::exists(dir_.file("missing")));

    // A symbolic link is never followed to its target.
    std::string target = dir_.write("target", "keep");
    // The target already has content, so a write through the link would show up as a change to
    // "keep".
    fs::create_symlink(target, dir_.file("link.log"));
    zpi_trace_init(dir_.file("link.log").c_str());
    zpi_trace("ENTER zpi_link\n");
    EXPECT_EQ(read_file(target), "keep");
}

TEST_F(ApiTraceTest, ConcurrentRecordsStayWhole)
{
    zpi_trace_init(dir_.file("mt.log").c_str());
    // The run has to leave 8 * 200 = 1600 records.
    constexpr int threads = 8, per_thread = 200;
    std::vector<ziz_test::Thread> pool;
    for (int t = 0; t < threads; t++) {
        // The thread number is captured by value, because the loop goes on changing t while the
        // threads run.
        pool.emplace_back("tracer " + std::to_string(t), [t] {
            for (int i = 0; i < per_thread; i++)
                zpi_trace(ZPI_TRC_ENTER("zpi_fetch") ZPI_TRC_ARG("szint4", "%d") ZPI_TRC_ARG("szint4", "%d"),
                          t, i);
        });
    }
    // All writers have to be finished before the file is read, or the record count would depend on
    // timing.
    for (auto& th : pool)
        th.join();
    auto records = records_of(read_file(dir_.file("mt.log")));
    ASSERT_EQ(records.size(), static_cast<size_t>(threads * per_thread));
    std::set<std::pair<int, int>> seen;
    for (const std::string& r : records) {
        int t = -1, i = -1;
        // This only picks out the two numbers: a space in a scanf format matches any run of
        // whitespace, line breaks and tabs included. If the record is damaged, t or i may stay -1,
        // and the exact comparison below then fails.
        std::sscanf(r.c_str(), "ENTER zpi_fetch szint4 %d szint4 %d", &t, &i);
        char whole[160];
        // Builds the complete record again from its two numbers, with the closing line break that
        // the trace adds. Bytes of another thread mixed in would break the match.
        std::snprintf(whole, sizeof whole,
                      ZPI_TRC_ENTER("zpi_fetch") ZPI_TRC_ARG("szint4", "%d") ZPI_TRC_ARG("szint4", "%d") "\n", t, i);
        ASSERT_EQ(r, whole);
        seen.emplace(t, i);
    }
    // Equal sizes mean that no pair of thread and round occurs twice. Together with the count of
    // 1600 this shows that no record was lost or replaced by a copy.
    EXPECT_EQ(seen.size(), records.size());
}

TEST_F(ApiTraceTest, MessageTraceFile)
{
    ScopedCwd cwd(dir_.path());
    // The bytes include a NUL, a carriage return and 0xFF, which have to reach the file as they
    // are; treating the message as a C string would stop after the 'A'.
    const uint8_t msg[] = {'A', 0x00, '\r', 0xFF, 'z'};
    // SetUp has switched the API trace off, yet these calls are expected to write: the message
    // trace does not depend on that switch.
    zpi_trc_smsg(7, msg, 5);
    zpi_trc_rmsg(7, -6007);
    // This connection number does not fit in 32 bits, so a narrower parameter or format would
    // print another one.
    zpi_trc_rmsg(5000000000LL, 0);
    // A null message of length 0 still gets its line, with nothing after the colon. Only a null
    // message with a length above 0 is dropped, as in the next call.
    zpi_trc_smsg(-1, nullptr, 0);
    zpi_trc_smsg(1, nullptr, 4);  // no bytes to show: nothing written
    // The explicit length 5 keeps the NUL inside the string. Sent messages end with "\r\n" and
    // received ones with "\n" alone.
    const std::string expected = std::string("Connection 7 sending 5 bytes: ") + std::string("A\0\r\xFFz", 5) + "\r\n" +
                                 "Connection 7 recving : Failed.\n"
                                 "Connection 5000000000 recving : Succeeded.\n"
                                 "Connection -1 sending 0 bytes: \r\n";
    EXPECT_EQ(read_file(dir_.file("zpi_msg_trc.log")), expected);
}

TEST(ApiTraceNames, CodesAndFallbacks)
{
    using Fn = std::function<const char*(int32_t)>;
    // The lookups take codes of different widths, so each is wrapped into the one signature that
    // the table of cases can hold.
    const Fn con = [](int32_t c) { return zpi_trc_get_con_attr(c); };
    const Fn env = [](int32_t c) { return zpi_trc_get_env_attr(c); };
    const Fn stmt = [](int32_t c) { return zpi_trc_get_stmt_attr(c); };
    const Fn col = [](int32_t c) { return zpi_trc_get_col_attr_id(c); };
    // Narrows the code to 16 bits before the lookup, as a caller's szint2 argument would be. 65537
    // is 0x10001, so it arrives as 1 and finds the name of handle type 1.
    auto small = [](const char* (*f)(szint2)) { return Fn([f](int32_t c) { return f(static_cast<szint2>(c)); }); };
    struct Case {
        const char* table;
        Fn fn;
        int32_t code;
        const char* name;
    };
    // The same code can have another name in another table: 12349 is ZSQL_ATTR_SERVER_CODE for a
    // connection and ZSQL_ATTR_CON_CACHE_SZ for an environment. The column lookup takes the full
    // 32 bits, so 0x10002 is not cut to 2. Fallback texts differ between tables and are compared
    // letter by letter, "UKNOWN" included, so changing a spelling in the library breaks these
    // rows.
    const Case cases[] = {
        {"con", con, 12357, "ZSQL_ATTR_APP_NAME"},
        {"con", con, 101, "ZSQL_ATTR_ACCESS_MODE"},
        {"con", con, 104, "ZSQL_ATTR_TRACE"},
        {"con", con, 12001, "ZSQL_ASYNC_MODE"},
        {"con", con, 12349, "ZSQL_ATTR_SERVER_CODE"},
        {"con", con, 12433, "ZSQL_ATTR_DEC_WITH_ZERO"},
        {"con", con, 0, "NOT IMP"},
        {"con", con, 1, "NOT IMP"},
        {"con", con, 4, "NOT IMP"},
        {"con", con, 12421, "NOT IMP"},
        {"con", con, 12430, "NOT IMP"},
        {"con", con, 13001, "NOT IMP"},
        {"env", env, 12349, "ZSQL_ATTR_CON_CACHE_SZ"},
        {"env", env, 12353, "ZSQL_ATTR_FNUM2CHAR_MODE"},
        {"env", env, 12354, "NOT IMP"},
        {"env", env, 88888, "NOT IMP"},
        {"stmt", stmt, -2, "ZSQL_ATTR_CURSOR_SENSITIVITY"},
        {"stmt", stmt, 0, "ZSQL_ATTR_QUERY_TIMEOUT"},
        {"stmt", stmt, 27, "ZSQL_ATTR_ROW_ARRAY_SIZE"},
        {"stmt", stmt, 20006, "ZSQL_ATTR_PARAM_AFFECT_ROWS_PTR"},
        {"stmt", stmt, 13, "NOT IMP"},
        {"stmt", stmt, 87654, "NOT IMP"},
        {"col", col, 3, "ZSQL_COLUMN_LENGTH"},
        {"col", col, 0x10002, "ZSQL_DESC_CONCISE_TYPE"},
        {"col", col, 30001, "ZSQL_DESC_OBJ_DESCRIPTOR2"},
        {"col", col, 7, "NOT IMP"},
        {"desc", small(zpi_trc_get_desc_field_id), 3, "NOT IMP"},
        {"desc", small(zpi_trc_get_desc_field_id), 1099, "ZSQL_DESC_ALLOC_TYPE"},
        {"handle", small(zpi_trc_get_hndl_type), 5, "ZSQL_HANDLE_LOB_LOCATOR"},
        {"handle", small(zpi_trc_get_hndl_type), 6, "UNKNOWN"},
        {"handle", small(zpi_trc_get_hndl_type), 65537, "ZSQL_HANDLE_ENV"},  // 16-bit code
        {"completion", small(zpi_trc_get_type), 2, "UNKNOWN"},
        {"identifier", small(zpi_trc_get_identifiertype_type), 2, "ZSQL_ROWVER"},
        {"fetch", small(zpi_trc_get_fetch_type), 8, "ZSQL_FETCH_BOOKMARK"},
        {"fetch", small(zpi_trc_get_fetch_type), 9, "UKNOWN"},
        {"bulk", small(zpi_trc_get_bulk_op), 3, "UKNOWN"},
        {"setpos", small(zpi_trc_get_setpos_op), 4, "ZSQL_ADD"},
        {"lock", small(zpi_trc_get_setpos_locktype), 3, "UKNOWN"},
        {"param", small(zpi_trc_get_param_type), 16, "ZSQL_PARAM_OUTPUT_STREAM"},
        {"param", small(zpi_trc_get_param_type), 3, "UNKNOWN"},
        {"diag", small(zpi_trc_get_diag_id), 104, "ZSQL_DIAG_ROW_NUMBER"},
        {"diag", small(zpi_trc_get_diag_id), 9, "NOT IMP"},
        {"c type", small(zpi_trc_get_c_type), 1003, "ZSQL_C_CHAR"},
        {"c type", small(zpi_trc_get_c_type), 35, "NOT IMP"},
        {"d type", small(zpi_trc_get_d_type), 1000, "ZSQL_BFILE"},
        {"d type", small(zpi_trc_get_d_type), 4, "NOT IMP"},
        {"cmd", small(zpi_trc_get_cmd), 200, "CMD_STARTUP"},
        {"cmd", small(zpi_trc_get_cmd), 10, "UNKNOWN"},
        {"obj desc", [](int32_t c) { return zpi_trc_get_obj_desc_attr_id(c); }, 7, "ZSQL_ATTR_OBJ_SCHAME"},
        {"obj", [](int32_t c) { return zpi_trc_get_obj_attr_id(c); }, 2, "NOT IMP"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.fn(c.code), c.name) << c.table << " " << c.code;
}

}  // namespace
