/* Tool parameters: argument decoding, the descriptor analyser with its
   defaults, checks and messages, the "-id" request and the version line. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zizorevu/zq_version.h>

#include "base/console.h"
#include "base/tool_params.h"

namespace {

// Covers the way from raw arguments to stored parameters. The first tests call the decoder
// directly to pin down its key and value output. The fixture then holds a descriptor table whose
// targets are its own fields and sends argument lists through the analyser, comparing return code,
// message, stored values and is_set marks. Those marks outlive a call, so tests that set a
// parameter again in a later run clear them first. Version and identity output is checked in child
// processes.
struct Decoded {
    int32_t rc;
    std::string key;
    std::string value;
};

Decoded decode(const std::string& argument, const char* program = "/opt/zq/bin/zqserver")
{
    // The buffers start without a terminator, so the decoder has to end both strings on refusal as
    // well; otherwise the conversion to std::string below would read past them.
    std::vector<char> key(UTL_ARGV_KEY_SIZE, '#');
    std::vector<char> value(UTL_ARGV_VALUE_SIZE, '#');
    const int32_t rc = utl_decode_argv(argument.c_str(), key.data(), value.data(), program);
    return {rc, key.data(), value.data()};
}

// The first '=' splits, so a=b=c gives key a and value b=c, and neither side may be empty. A bare
// configuration path is taken only if its file name suits the program: /etc/zqwatcher.ini passes
// for /bin/ZQWATCHER but not for /bin/zqmonitor, while zq.ini passes even with a null program
// name.
TEST(DecodeArgv, Forms)
{
    struct Case {
        std::string argument;
        const char* program;
        int32_t rc;
        const char* key;
        const char* value;
    } cases[] = {
        {"PATH=/d/zq.ini", "zqserver", 1, "PATH", "/d/zq.ini"},
        {"a=b=c", "zqserver", 1, "a", "b=c"},
        {"=x", "zqserver", 0, "", ""},
        {"KEY=", "zqserver", 0, "", ""},
        {"", "zqserver", 0, "", ""},
        {std::string(127, 'k') + "=v", "zqserver", 1, nullptr, "v"},
        {std::string(128, 'k') + "=v", "zqserver", 0, "", ""},
        {"help", "zqserver", 1, "HELP", "1"},
        {"-NoConsole", "zqserver", 1, "-NOCONSOLE", "1"},
        {"Mount", "zqserver", 1, "MOUNT", "1"},
        {"enable_mac", "zqserver", 1, "ENABLE_MAC", "1"},
        {"helpme", "zqserver", 0, "", ""},
        {"-help", "zqserver", 0, "", ""},
        {"/d/zq.ini", "zqserver", 1, "PATH", "/d/zq.ini"},
        {"/D/ZQ.INI", nullptr, 1, "PATH", "/D/ZQ.INI"},
        {"/etc/zqwatcher.ini", "/bin/ZQWATCHER", 1, "PATH", "/etc/zqwatcher.ini"},
        {"/etc/zqwatcher.ini", "/bin/zqmonitor", 0, "", ""},
        {"/etc/zqmonitor.ini", "zqmonitor", 1, "PATH", "/etc/zqmonitor.ini"},
        {"/etc/ZQWMON.ini", "/usr/bin/zqmonitor", 1, "PATH", "/etc/ZQWMON.ini"},
        {"/etc/zqwmon.ini", "zqwatcher", 0, "", ""},
        {"/etc/zqcssm.ini", "zqcssm", 1, "INI_PATH", "/etc/zqcssm.ini"},
        {"/etc/zqcssm.ini", "zqserver", 0, "", ""},
        {"/etc/zqgrpmon.ini", "./zqgrpmon", 1, "PATH", "/etc/zqgrpmon.ini"},
        {"/etc/zqgrpmon.ini", nullptr, 0, "", ""},
        {"/etc/other.ini", "zqwatcher", 0, "", ""},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.argument, c.program);
        const std::string label = c.argument.substr(0, 30) + " / " + (c.program ? c.program : "(null)");
        EXPECT_EQ(d.rc, c.rc) << label;
        if (c.key != nullptr) {
            EXPECT_EQ(d.key, c.key) << label;
        }
        EXPECT_EQ(d.value, c.value) << label;
    }
}

TEST(DecodeArgv, LongestArgument)
{
    // The limit lies on the whole argument, not on the value: 2 + 131070 and 131066 + 6 both make
    // 131072 characters and pass, and one more is refused in either form.
    const std::string longest = "K=" + std::string(131070, 'v');
    const Decoded d = decode(longest);
    EXPECT_EQ(d.rc, 1);
    EXPECT_EQ(d.value.size(), 131070u);
    EXPECT_EQ(decode(longest + "v").rc, 0);
    EXPECT_EQ(decode(std::string(131066, 'v') + "zq.ini").rc, 1);
    EXPECT_EQ(decode(std::string(131067, 'v') + "zq.ini").rc, 0);
}

/* A tool's parameter table with one parameter of each type. */
class Analyse : public ::testing::Test {
protected:
    uint32_t n = 0;
    uint64_t big = 0;
    uint16_t port = 0;
    uint64_t size = 0;
    // Neither 0 nor 1, so a flag that was never written cannot pass for a stored one.
    int32_t flag = -1;
    char path[257] = "";
    char name[9] = "";
    uint32_t odd = 0;
    // The maximum stands before the minimum, followed by target and default text. Tests reach FLAG
    // and PATH as descs[4] and descs[5] and pass the count 9 by hand, so a change of rows must be
    // carried there too. ODD has a type that is refused once a value is given; CHECK has no
    // target, so its value is range-checked but stored nowhere.
    utl_para_desc descs[9] = {
        {"N", UTL_PARA_TYPE_UINT32, 10, 1, &n, "5", "a count", 0},
        {"BIG", UTL_PARA_TYPE_UINT64, UINT64_MAX, 0, &big, "0x10", nullptr, 0},
        {"PORT", UTL_PARA_TYPE_UINT16, 65534, 1024, &port, "5236", nullptr, 0},
        {"SIZE", UTL_PARA_TYPE_ULINT64, UINT64_MAX, 0, &size, "", nullptr, 0},
        {"FLAG", UTL_PARA_TYPE_FLAG, 1, 0, &flag, "y", nullptr, 0},
        {"PATH", UTL_PARA_TYPE_PATH, 256, 0, path, "/opt/zq/", nullptr, 0},
        {"NAME", UTL_PARA_TYPE_TEXT, 8, 0, name, "a_name_too_long", nullptr, 0},
        {"ODD", 9, 0, 0, &odd, nullptr, nullptr, 0},
        {"CHECK", UTL_PARA_TYPE_UINT32, 3, 0, nullptr, nullptr, nullptr, 0},
    };
    char message[256] = "stale";

    // Runs the analyser as zqwatcher, which is why a bare path to zqwatcher.ini works in these
    // tests. The is_set marks in descs are left as the call made them.
    int32_t run(std::vector<std::string> args, uint32_t message_size = sizeof message)
    {
        // Goes in before the pointers are taken, because inserting moves the strings and may
        // reallocate the vector.
        args.insert(args.begin(), "/opt/zq/bin/zqwatcher");
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        return utl_analyse_para(descs, 9, static_cast<int32_t>(argv.size()), argv.data(), message,
                                message_size);
    }
};

TEST_F(Analyse, Defaults)
{
    ASSERT_EQ(run({}), 0);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(big, 16u);
    EXPECT_EQ(port, 5236u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(flag, 1);
    // The default keeps its closing slash, whereas a path given as an argument loses it: /data/zq/
    // is stored as /data/zq.
    EXPECT_STREQ(path, "/opt/zq/");
    EXPECT_STREQ(name, "a_name_t");  // cut to the maximum, never past the field
    for (const utl_para_desc& d : descs) {
        EXPECT_EQ(d.is_set, 0) << d.name;
    }
}

// Each failure returns -3503, so the message alone tells the causes apart. Range ends are
// inclusive: N takes 10 and refuses 11. SIZE has UINT64_MAX as its maximum and still refuses
// 9223372036854775808, so values beyond 2^63 - 1 fail independently of the descriptor. For N=50%
// the composed message would hold a percent sign, and a fixed text takes its place.
TEST_F(Analyse, ValuesByType)
{
    // With a closing slash this makes 257 characters, yet it passes because the slash does not
    // count towards the maximum; a 257th letter is refused.
    const std::string max_path(256, 'p');
    struct Case {
        std::string argument;
        int32_t rc;
        std::string message;
    } cases[] = {
        {"N=11", -3503, "Parameter [N]'s value[11] Invalid\n"},
        {"N=0", -3503, "Parameter [N]'s value[0] Invalid\n"},
        {"N=-1", -3503, "Parameter [N]'s value[-1] Invalid\n"},
        {"N=abc", -3503, "Parameter [N]'s value[abc] Invalid\n"},
        {"N=0x0A", 0, ""},
        {"n=10", 0, ""},
        {"BIG=18446744073709551615", -3503, "Parameter [BIG]'s value[18446744073709551615] Invalid\n"},
        {"BIG=0X7fffffffffffffff", 0, ""},
        {"PORT=65535", -3503, "Parameter [PORT]'s value[65535] Invalid\n"},
        {"PORT=1023", -3503, "Parameter [PORT]'s value[1023] Invalid\n"},
        {"PORT=0x1000", 0, ""},
        {"SIZE=9223372036854775807", 0, ""},
        {"SIZE=9223372036854775808", -3503, "Parameter [SIZE]'s value[9223372036854775808] Invalid\n"},
        {"FLAG=NULL", -3503, "Parameter [FLAG]'s value[NULL] Invalid\n"},
        {"FLAG=null", -3503, "Parameter [FLAG]'s value[null] Invalid\n"},
        {"FLAG=true", -3503, "Parameter [FLAG]'s value[true] Invalid\n"},
        {"PATH=" + max_path + "/", 0, ""},
        {"PATH=" + max_path + "p", -3503, "Invalid parameter length\n"},
        {"NAME=abcdefgh", 0, ""},
        {"NAME=abcdefghi", -3503, "Invalid parameter length\n"},
        {"ODD=1", -3503, "Invalid parameter[ODD] \n"},
        {"CHECK=3", 0, ""},
        {"CHECK=4", -3503, "Parameter [CHECK]'s value[4] Invalid\n"},
        {"NOPE=1", -3503, "Invalid parameter\n"},
        {"garbage", -3503, "Invalid input garbage\n"},
        {"=x", -3503, "Invalid input =x\n"},
        {"N=50%", -3503, "Parameter cannot contain %.\n"},
        {"50%", -3503, "Parameter cannot contain %.\n"},
    };
    for (const Case& c : cases) {
        for (utl_para_desc& d : descs) {
            // Without this the row n=10 would fail as a repeat of N=0x0A, which has just been
            // accepted.
            d.is_set = 0;
        }
        EXPECT_EQ(run({c.argument}), c.rc) << c.argument.substr(0, 40);
        EXPECT_EQ(std::string(message), c.message) << c.argument.substr(0, 40);
    }
}

TEST_F(Analyse, StoredValues)
{
    ASSERT_EQ(run({"N=0x0A", "BIG=0x7fffffffffffffff", "PORT=0xfffe", "SIZE=42", "FLAG=n",
                   "PATH=/data/zq/", "name=short"}),
              0)
        << message;
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(big, 0x7fffffffffffffffULL);
    EXPECT_EQ(port, 65534u);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(path, "/data/zq");
    EXPECT_STREQ(name, "short");
    for (const char* given : {"N", "BIG", "PORT", "SIZE", "FLAG", "PATH", "NAME"}) {
        bool found = false;
        for (const utl_para_desc& d : descs) {
            if (std::strcmp(d.name, given) == 0) {
                EXPECT_EQ(d.is_set, 1) << given;
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }

    struct Flag {
        const char* argument;
        int32_t value;
    } flags[] = {{"FLAG=yes", 1}, {"FLAG=Y", 1}, {"FLAG=1", 1}, {"FLAG=n", 0},
                 {"FLAG=No", 0},  {"FLAG=0", 0}, {"FLAG=Null", 0}};
    for (const Flag& f : flags) {
        descs[4].is_set = 0;
        ASSERT_EQ(run({f.argument}), 0) << f.argument;
        EXPECT_EQ(flag, f.value) << f.argument;
    }

    /* A lone '/' is a root, not a trailing separator. */
    descs[5].is_set = 0;
    ASSERT_EQ(run({"PATH=/"}), 0);
    EXPECT_STREQ(path, "/");
    /* The configuration file of the program needs no key. */
    descs[5].is_set = 0;
    ASSERT_EQ(run({"/etc/zq/zqwatcher.ini"}), 0) << message;
    EXPECT_STREQ(path, "/etc/zq/zqwatcher.ini");
}

TEST_F(Analyse, RepeatAndFirstFailure)
{
    // The two spellings name one parameter. The message quotes the key as typed, and the first
    // value, 3, stays in place.
    EXPECT_EQ(run({"N=3", "n=4"}), -3503);
    EXPECT_STREQ(message, "Parameter[n] has setup, repeat setting is not allowed\n");
    EXPECT_EQ(n, 3u);

    // The refused run left N marked, so N=7 would otherwise be reported as a repeat.
    for (utl_para_desc& d : descs) {
        d.is_set = 0;
    }
    EXPECT_EQ(run({"N=7", "X=1", "FLAG=n"}), -3503);
    EXPECT_STREQ(message, "Invalid parameter\n");
    EXPECT_EQ(n, 7u);     // stored before the failure
    EXPECT_EQ(flag, 1);   // never reached: the default stays
}

TEST_F(Analyse, MessageBounds)
{
    EXPECT_EQ(run({"NOPE=1"}, 10), -3503);
    EXPECT_STREQ(message, "Invalid p");
    /* The cut comes first: only a '%' that survives it is replaced. */
    EXPECT_EQ(run({"50%"}, 18), -3503);
    EXPECT_STREQ(message, "Parameter cannot ");
    // "Invalid input 50%" has 17 characters and the size includes the terminator. Size 18
    // therefore kept the percent sign, and the replacement text was cut to 17 characters; size 17
    // keeps 16 and loses the sign.
    EXPECT_EQ(run({"50%"}, 17), -3503);
    EXPECT_STREQ(message, "Invalid input 50");
    // A known text shows that size 0 leaves the buffer alone, without even a terminator written.
    std::strcpy(message, "untouched");
    EXPECT_EQ(run({"NOPE=1"}, 0), -3503);
    EXPECT_STREQ(message, "untouched");

    EXPECT_EQ(utl_analyse_para(nullptr, 0, 0, nullptr, message, sizeof message), -3503);
    EXPECT_STREQ(message, "Invalid parameters array.\n");
}

TEST_F(Analyse, IdRequestIsRemoved)
{
    std::string args[] = {"zqwatcher", "-id", "N=3", "FLAG=n"};
    // Built by hand instead of through run, whose pointer array is gone when it returns, so that
    // the exchange inside argv can be checked.
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    ASSERT_EQ(utl_analyse_para(descs, 9, 4, argv, message, sizeof message), 0) << message;
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(argv[1], "FLAG=n");  // the last argument took its place

    for (utl_para_desc& d : descs) {
        d.is_set = 0;
    }
    EXPECT_EQ(run({"-ID"}), -3503);
    EXPECT_STREQ(message, "Invalid input -ID\n");
}

std::string own_identity()
{
    char identity[64];
    utl_get_compile_ssn(identity);
    return identity;
}

/* Child bodies: standard output goes to standard error, where the death test
   reads it. */
[[noreturn]] void print_version_in_child()
{
    dup2(2, 1);
    aq_enable_print();
    const int32_t rc = utl_tool_print_version();
    std::fflush(stdout);
    std::exit(rc);
}

// Standard output is not redirected here: the death test reads standard error only, so a match
// shows that the identity line goes there.
[[noreturn]] void request_id_in_child()
{
    aq_enable_print();
    std::string args[] = {"zqwatcher", "N=2", "-id"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
    utl_para_desc desc = {"N", UTL_PARA_TYPE_UINT32, 10, 1, nullptr, nullptr, nullptr, 0};
    char message[64];
    // An exit status keeps only eight bits, so -3503 would arrive as 81; it is reduced to 0 or 1
    // instead.
    std::exit(utl_analyse_para(&desc, 1, 3, argv, message, sizeof message) == 0 ? 0 : 1);
}

/* Console output is process-wide and cannot be switched off again, so the
   printing runs in a child process. */
TEST(ToolVersion, PrintsWhenConsoleEnabled)
{
    const std::string identity = own_identity();
    ASSERT_FALSE(identity.empty());
    EXPECT_EXIT(print_version_in_child(), ::testing::ExitedWithCode(0),
                "^version: " + identity + " Pack1\n$");
    EXPECT_EXIT(request_id_in_child(), ::testing::ExitedWithCode(0),
                "^DI Rideravi 64 V8 " + identity + "\n$");
}

}  // namespace
