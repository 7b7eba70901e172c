/* Process and host information: the login name against `id -un` and under
   failing lookups, the first host address against `getent` and under
   injected resolver answers, stream flushing order and the assertion stop. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/procinfo.h"
#include "command.h"
#include "seam.h"
#include "temp_dir.h"

namespace {

using ziz_test::read_file;

/* Points standard output, and standard error too when asked, at one open
   file description, so that both share its offset. */
void redirect(const std::string& path, bool with_stderr)
{
    // Truncating matters because a caller may use the same path for several runs, and older output
    // must not remain.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0 || (with_stderr && dup2(file, STDERR_FILENO) < 0)) {
        // This runs in the child of a death test. Code 90 matches none of the expected endings, so
        // a failed setup is reported as a failure, and _exit leaves without flushing inherited
        // buffers.
        _exit(90);
    }
    // The duplicated descriptors keep the file open, so only the extra number is given up.
    close(file);
}

/* Scripted getpwuid_r: ERANGE for the first erange_count calls, then the
   final answer. */
struct PwdScript {
    int erange_count;
    int final_rc;
    // False together with a final_rc of 0 is how getpwuid_r reports an unknown user: success with
    // a null result.
    bool found;
    std::string name;
} g_pwd;
std::vector<size_t> g_pwd_sizes;  // buffer size of each call

int fake_getpwuid_r(uid_t, passwd* entry, char* buffer, size_t size, passwd** result)
{
    g_pwd_sizes.push_back(size);
    *result = nullptr;
    // The current call is already recorded, so the size is its number. With an erange_count of 2,
    // calls one and two fail and the third gets the final answer.
    if (static_cast<int>(g_pwd_sizes.size()) <= g_pwd.erange_count) {
        return ERANGE;
    }
    if (g_pwd.final_rc != 0 || !g_pwd.found) {
        return g_pwd.final_rc;
    }
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(buffer, g_pwd.name.c_str(), g_pwd.name.size() + 1);
    // As with the real function, the name lives in the caller's buffer and is valid only as long
    // as that buffer is.
    entry->pw_name = buffer;
    *result = entry;
    return 0;
}

/* Scripted host name and resolver, and what the resolver was asked. */
constexpr char kFakeHost[] = "db-host";
struct HostScript {
    int hostname_rc;
    // gethostname may leave a truncated name without a terminator; this flag plays that case by
    // filling the whole area.
    bool fill_without_nul;
    int resolve_rc;
    std::vector<const char*> addresses;
} g_host;
struct HostRecord {
    std::string asked_node;
    std::string asked_service;
    addrinfo asked_hints{};
    int frees = 0;
    // These two vectors own the list handed out by fake_getaddrinfo, so the matching free only
    // counts and releases nothing.
    std::vector<addrinfo> nodes;
    std::vector<sockaddr_in> sockaddrs;
} g_seen;

int fake_gethostname(char* name, size_t size)
{
    if (g_host.hostname_rc != 0) {
        return g_host.hostname_rc;
    }
    if (g_host.fill_without_nul) {
        std::memset(name, 'h', size);
        return 0;
    }
    std::snprintf(name, size, "%s", kFakeHost);
    return 0;
}

int fake_getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    g_seen.asked_node = node;
    // A std::string cannot be built from a null pointer, so null is recorded as a text of its own.
    g_seen.asked_service = service ? service : "(null)";
    // The hints are copied since the caller's structure may be gone by the time the test looks.
    // Recording comes before the error return, so failed lookups can be checked too.
    g_seen.asked_hints = *hints;
    if (g_host.resolve_rc != 0) {
        return g_host.resolve_rc;
    }
    size_t n = g_host.addresses.size();
    // Both vectors get their full size before any address is taken; growing them in the loop would
    // move the elements and leave the links dangling.
    g_seen.nodes.assign(n, addrinfo{});
    g_seen.sockaddrs.assign(n, sockaddr_in{});
    for (size_t i = 0; i < n; ++i) {
        g_seen.sockaddrs[i].sin_family = AF_INET;
        inet_pton(AF_INET, g_host.addresses[i], &g_seen.sockaddrs[i].sin_addr);
        g_seen.nodes[i].ai_family = AF_INET;
        g_seen.nodes[i].ai_addr = reinterpret_cast<sockaddr*>(&g_seen.sockaddrs[i]);
        g_seen.nodes[i].ai_addrlen = sizeof(sockaddr_in);
        g_seen.nodes[i].ai_next = i + 1 < n ? &g_seen.nodes[i + 1] : nullptr;
    }
    *result = n ? &g_seen.nodes[0] : nullptr;
    return 0;
}

void fake_freeaddrinfo(addrinfo* list)
{
    // The list must be given back by its head, not by a node reached while walking it.
    EXPECT_EQ(list, &g_seen.nodes[0]);
    ++g_seen.frees;
}

}  // namespace

TEST(ProcInfo, FixedAnswers)
{
    char os[129];
    // With no NUL in the filling, the text comparison below also proves that the terminator is
    // written.
    std::memset(os, '#', sizeof os);
    EXPECT_EQ(zq_get_os(os), os);
    EXPECT_STREQ(os, "Linux");

    char address[16] = "10.0.0.1";
    utl_get_ip(nullptr, address);
    EXPECT_STREQ(address, "");

    // The two start values differ from each other and from 1, so both outputs must really be
    // stored.
    int32_t first = 0, second = 7;
    utl_get_local_endian_win64(&first, &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    char* text = utl_strerror(ENOENT);
    EXPECT_STREQ(text, "No such file or directory");
    utl_strerror_free(text);
}

TEST(ProcInfoLogin, MatchesIdUn)
{
    std::string expected = ziz_test::run_command("id -un 2>/dev/null");
    char name[UTL_OS_LOGIN_NAME_SIZE];
    std::memset(name, '#', sizeof name);
    char* answer = utl_get_os_login_name(name);
    if (expected.empty()) {
        /* id found no name for this user id: neither may we. */
        EXPECT_EQ(answer, nullptr);
        EXPECT_STREQ(name, "");
        return;
    }
    EXPECT_EQ(answer, name);
    EXPECT_EQ(std::string(name), expected);
}

TEST(ProcInfoLogin, RetriesWithLargerBuffersAndGivesUp)
{
    // This name and its terminator fill the destination exactly; the next one is a single byte too
    // long.
    const std::string long_ok(UTL_OS_LOGIN_NAME_SIZE - 1, 'u');
    const std::string too_long(UTL_OS_LOGIN_NAME_SIZE, 'u');
    // The buffer starts at 16384 bytes and doubles after each ERANGE. There are six attempts at
    // most, the last with 524288 bytes.
    const std::vector<size_t> all_sizes = {16384, 32768, 65536, 131072, 262144, 524288};
    struct Case {
        const char* what;
        PwdScript script;  // ERANGE count, final answer, entry found, name
        bool ok;
        size_t calls;
    } cases[] = {
        {"first answer", {0, 0, true, "alice"}, true, 1},
        {"two retries", {2, 0, true, "bob"}, true, 3},
        {"found on the last attempt", {5, 0, true, "carol"}, true, 6},
        {"always too small", {100, 0, true, "dave"}, false, 6},
        {"other error", {0, EIO, true, "erin"}, false, 1},
        {"no entry for the user id", {0, 0, false, ""}, false, 1},
        {"longest name that fits", {0, 0, true, long_ok}, true, 1},
        {"name longer than the destination", {0, 0, true, too_long}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Script and record are globals shared by all cases, so both are set anew before each
        // call.
        g_pwd = c.script;
        g_pwd_sizes.clear();
        ziz_test::ScopedSeam seam;
        seam.set<&ziz_sys_table::getpwuid_r>(fake_getpwuid_r);

        // Eight spare bytes lie behind the destination, and the first must still hold '#'
        // afterwards.
        char name[UTL_OS_LOGIN_NAME_SIZE + 8];
        std::memset(name, '#', sizeof name);
        char* answer = utl_get_os_login_name(name);
        EXPECT_EQ(answer, c.ok ? name : nullptr);
        // A failure leaves an empty name, not just a null answer, even when the lookup worked and
        // the name was too long.
        EXPECT_EQ(std::string(name), c.ok ? c.script.name : "");
        EXPECT_EQ(name[UTL_OS_LOGIN_NAME_SIZE], '#');
        // Comparing the sizes themselves checks both the number of calls and the growth. "two
        // retries" must show 16384, 32768 and 65536.
        EXPECT_EQ(g_pwd_sizes, std::vector<size_t>(all_sizes.begin(), all_sizes.begin() + c.calls));
    }
}

TEST(ProcInfoHost, FirstAddressMatchesGetent)
{
    // getent can print several lines for one host, so the first line's first field is taken.
    std::string expected = ziz_test::run_command("getent ahostsv4 \"$(hostname)\" 2>/dev/null | head -n 1 | cut -d' ' -f1");
    if (expected.empty()) {
        // Without an address for the host name the function is expected to fall back to the
        // loopback address.
        expected = "127.0.0.1";
    }
    char buffer[IP_FIRST_LOCAL_IP_SIZE];
    EXPECT_EQ(ip_get_first_local_ip(buffer), buffer);
    EXPECT_EQ(std::string(buffer), expected);
}

TEST(ProcInfoHost, InjectedResolverAnswers)
{
    struct Case {
        const char* what;
        HostScript script;  // gethostname answer, unended name, resolver answer, addresses
        const char* expected;
        bool asks;
    } cases[] = {
        {"first of several", {0, false, 0, {"10.1.2.3", "192.168.0.1"}}, "10.1.2.3", true},
        {"no host name", {-1, false, 0, {"10.1.2.3"}}, "127.0.0.1", false},
        {"no IPv4 address", {0, false, EAI_NONAME, {}}, "127.0.0.1", true},
        {"empty list", {0, false, 0, {}}, "127.0.0.1", true},
        {"host name filling the whole area", {0, true, 0, {"172.16.254.9"}}, "172.16.254.9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_host = c.script;
        // A fresh record is essential: the case without a host name is proved by asked_node still
        // being empty.
        g_seen = HostRecord{};
        ziz_test::ScopedSeam seam;
        seam.set<&ziz_sys_table::gethostname>(fake_gethostname);
        seam.set<&ziz_sys_table::getaddrinfo>(fake_getaddrinfo);
        seam.set<&ziz_sys_table::freeaddrinfo>(fake_freeaddrinfo);

        char buffer[IP_FIRST_LOCAL_IP_SIZE + 8];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(ip_get_first_local_ip(buffer), buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[IP_FIRST_LOCAL_IP_SIZE], '#');
        // One free is due only when the resolver succeeded and returned a list. After an error or
        // an empty answer there is nothing to release.
        EXPECT_EQ(g_seen.frees, c.asks && c.script.resolve_rc == 0 && !c.script.addresses.empty() ? 1 : 0);
        if (c.asks) {
            // The name that filled its area without a NUL must reach the resolver as 127
            // characters, so the code has to end it itself before using it.
            EXPECT_EQ(g_seen.asked_node, c.script.fill_without_nul ? std::string(127, 'h') : kFakeHost);
            EXPECT_EQ(g_seen.asked_service, "");
            EXPECT_EQ(g_seen.asked_hints.ai_family, AF_INET);
            EXPECT_EQ(g_seen.asked_hints.ai_socktype, SOCK_STREAM);
            EXPECT_EQ(g_seen.asked_hints.ai_protocol, IPPROTO_TCP);
        } else {
            EXPECT_EQ(g_seen.asked_node, "");
        }
    }
}

TEST(ProcInfoDeathTest, FlushesOutputBeforeError)
{
    ziz_test::TempDir dir;
    const std::string path = dir.file("streams");
    struct Case {
        // Bit 1 flushes standard output and bit 2 standard error; 4 has no effect, as the row for
        // 7 shows. Zero flushes nothing, unlike fflush with a null stream.
        int32_t flags;
        const char* written;
    } cases[] = {
        {3, "out-err-"}, {1, "out-"}, {2, "err-"}, {4, ""}, {0, ""}, {7, "out-err-"},
    };
    // Each case runs in a child process, so the redirection and private buffers never reach the
    // test program. The child empties its inherited buffers before redirecting, or old output
    // would land in the file. It must also leave without the usual flush at exit, which would
    // write text that zq_fflush had left alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        /* Both streams share one file and are fully buffered, so the file
           shows which buffers were flushed and in which order. */
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                std::fflush(stderr);
                redirect(path, true);
                static char out_buf[256];
                static char err_buf[256];
                setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
                setvbuf(stderr, err_buf, _IOFBF, sizeof err_buf);
                std::fputs("out-", stdout);
                std::fputs("err-", stderr);
                void* answer = zq_fflush(c.flags);
                /* The raw system call: sanitizer run-times flush stdio in
                   their _exit hooks. */
                syscall(SYS_exit_group, answer == nullptr ? 0 : 91);
            },
            testing::ExitedWithCode(0), "");
        EXPECT_EQ(read_file(path), c.written);
    }
}

TEST(ProcInfoDeathTest, AssertionStopAborts)
{
    ziz_test::TempDir dir;
    const std::string printed = dir.file("printed");
    const std::string silent = dir.file("silent");
    EXPECT_EXIT(
        {
            aq_enable_print();
            redirect(printed, false);
            err_none();
        },
        testing::KilledBySignal(SIGABRT), "");
    // abort need not flush stdio buffers, and output to a file is normally buffered, so the
    // message must have been pushed out before the abort.
    EXPECT_EQ(read_file(printed), "assert fault 0\n");

    /* Without the host's console switch nothing is printed. */
    EXPECT_EXIT(
        {
            redirect(silent, false);
            err_none();
        },
        testing::KilledBySignal(SIGABRT), "");
    // The switch was turned on only in the first child, so the second child starts from this
    // process's unchanged state.
    EXPECT_EQ(read_file(silent), "");
}
