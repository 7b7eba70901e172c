/*
 * Tests of the console switch and the platform-call wrappers. The switch
 * cannot be turned off, so everything that looks at it runs in a child
 * process; canonical path lists are checked against coreutils realpath.
 */
#include "base/console.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

using ziz_test::TempDir;

using ziz_test::read_file;

// The initial -1 remains when the fork or the wait fails, a value no finished child can produce.
struct ChildRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs body in a forked child whose standard output and error go to files;
// the child's exit code is what body answers.
ChildRun run_in_child(const TempDir& dir, const std::function<int()>& body)
{
    const std::string out_path = dir.file("child.out");
    const std::string err_path = dir.file("child.err");
    // Text still buffered in the parent would be copied by fork and written a second time when the
    // child flushes its streams.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 120 marks a failed redirection, apart from the codes the bodies return.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(120);
        int code = body();
        // _exit does not flush stdio, so this must come first or the captured output would be
        // lost. Plain exit would instead run the exit handlers the child inherited from the test
        // program.
        fflush(nullptr);
        _exit(code);
    }
    ChildRun run;
    int status = 0;
    // The pid is tested first, so a failed fork is never waited for.
    if (pid < 0 || ziz_test::wait_child(pid, &status, "the child") != pid) {
        ADD_FAILURE() << "fork or wait failed";
        return run;
    }
    // A child killed by a signal is reported as 128 plus the signal number, as shells do; signal
    // 11 gives 139. The files are read after the wait, once the child has finished writing.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

TEST(ConsoleSwitch, SilentUntilHostEnablesPrinting)
{
    TempDir dir;
    const std::string log_path = dir.file("results.log");
    // The child works on its own copy of memory, so assignments to captured variables would not
    // reach the parent. The results travel through the log file instead.
    ChildRun run = run_in_child(dir, [&] {
        FILE* log = fopen(log_path.c_str(), "w");
        if (log == nullptr)
            return 1;
        int before_err = aq_fprintf_inner(stderr, "hidden %d\n", 1);
        int before_out = aq_fprintf_inner(stdout, "hidden %d\n", 2);
        int before_printf = aq_printf_inner("hidden %d\n", 3);
        int to_file = aq_fprintf_inner(log, "log %s\n", "line");
        // The flag is saved before the switch is thrown, so the log can show it going from 0 to 1.
        int flag_before = enable_aq_print;
        aq_enable_print();
        int after_err = aq_fprintf_inner(stderr, "shown %d\n", 4);
        int after_out = aq_fprintf_inner(stdout, "shown %d\n", 5);
        int after_printf = aq_printf_inner("shown %s\n", "six");
        fprintf(log, "%d %d %d %d %d %d %d %d %d\n", before_err, before_out, before_printf,
                to_file, flag_before, enable_aq_print, after_err, after_out, after_printf);
        fclose(log);
        return 0;
    });
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "shown 4\n");
    EXPECT_EQ(run.out, "shown 5\nshown six\n");
    // The nine numbers follow the argument order above: three hidden calls answer 0, the file
    // write answers 9 for "log line" and its newline, the flag goes 0 to 1, and the shown texts
    // count 8, 8 and 10 characters.
    EXPECT_EQ(read_file(log_path), "log line\n0 0 0 9 0 1 8 8 10\n");
}

TEST(ConsoleSwitch, FileTextAlwaysGoesThrough)
{
    TempDir dir;
    std::string path = dir.file("f.log");
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(aq_fprintf_inner(file, "%s=%d", "a", 42), 4);
    fclose(file);
    EXPECT_EQ(read_file(path), "a=42");
    // A null stream must give -1 instead of being passed on to the platform call.
    EXPECT_EQ(aq_fprintf_inner(nullptr, "x"), -1);
}

TEST(BoundedFormatting, HonoursSize)
{
    std::array<char, 16> buffer;
    buffer.fill('#');
    // Size 4 leaves room for three characters and the terminator. The answer is the 3 actually
    // stored, not the 10 that snprintf would report for the full text.
    EXPECT_EQ(aq_sprintf_inner(buffer.data(), 4, "%s", "abcdefghij"), 3);
    EXPECT_STREQ(buffer.data(), "abc");
    EXPECT_EQ(buffer[4], '#');
    buffer.fill('#');
    // With size 0 not even a terminator may be written, so the sentinel in byte 0 survives.
    EXPECT_EQ(aq_sprintf_inner(buffer.data(), 0, "%s", "abc"), 0);
    EXPECT_EQ(buffer[0], '#');
    // The size is only an upper limit: the huge value exceeds the array, but the text needs just
    // four bytes.
    EXPECT_EQ(aq_sprintf_inner(buffer.data(), UINT32_MAX, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(buffer.data(), "7-x");
}

// Copies land in the first bytes of a 16-byte area; its sentinels show
// that nothing is written past the size the wrapper was given.
struct CopyCase {
    const char* what;
    std::function<void(char*)> call;
    std::string expected;  // the whole area after the call
};

TEST(CopyWrappers, NeverWritePastTheSize)
{
    const std::string area = "XXXXXXXXXXXXXXXX";
    // Expected areas holding a zero byte are built with an explicit length of 16, as the plain
    // string constructor would stop at that byte. In the unterminated case no zero lies within the
    // first 6 bytes, so nothing may be appended.
    const CopyCase cases[] = {
        {"memcpy fits", [](char* d) { aq_memcpy_inner(d, 8, "abcdef", 6); }, "abcdefXXXXXXXXXX"},
        {"memcpy clipped", [](char* d) { aq_memcpy_inner(d, 4, "abcdef", 6); }, "abcdXXXXXXXXXXXX"},
        {"memcpy_large clipped",
         [](char* d) { aq_memcpy_large_inner(d, 3, "abcdef", 6); },
         "abcXXXXXXXXXXXXX"},
        {"memmove clipped", [](char* d) { aq_memmove_inner(d, 5, "abcdefgh", 8); }, "abcdeXXXXXXXXXXX"},
        {"memmove overlap",
         [](char* d) {
             // Source bytes 0 to 5 overlap destination bytes 2 to 7. A simple forward copy would
             // reread what it had just written and give "abababab" instead of "ababcdef".
             std::memcpy(d, "abcdef", 6);
             aq_memmove_inner(d + 2, 14, d, 6);
         },
         "ababcdefXXXXXXXX"},
        {"memset clipped", [](char* d) { aq_memset_inner(d, 5, '-', 100); }, "-----XXXXXXXXXXX"},
        {"memset fits", [](char* d) { aq_memset_inner(d, 16, 0x2b, 2); }, "++XXXXXXXXXXXXXX"},
        {"strcpy fits", [](char* d) { aq_strcpy_inner(d, 8, "abc"); }, std::string("abc\0XXXXXXXXXXXX", 16)},
        {"strcpy clipped", [](char* d) { aq_strcpy_inner(d, 4, "abcdef"); }, std::string("abc\0XXXXXXXXXXXX", 16)},
        {"strcpy size 0", [](char* d) { aq_strcpy_inner(d, 0, "abcdef"); }, "XXXXXXXXXXXXXXXX"},
        {"strcat fits",
         [](char* d) {
             // Three bytes include the terminator, which the append needs to find the end of the
             // text.
             std::memcpy(d, "ab", 3);
             aq_strcat_inner(d, 8, "cd");
         },
         std::string("abcd\0XXXXXXXXXXX", 16)},
        {"strcat clipped",
         [](char* d) {
             // Size 5 counts the whole destination: two characters present, two more, and the
             // terminator.
             std::memcpy(d, "ab", 3);
             aq_strcat_inner(d, 5, "cdefgh");
         },
         std::string("abcd\0XXXXXXXXXXX", 16)},
        {"strcat unterminated destination", [](char* d) { aq_strcat_inner(d, 6, "cd"); },
         "XXXXXXXXXXXXXXXX"},
        {"strncat count",
         [](char* d) {
             // Here the count of 2 is the limit, since the size of 16 has room for all six
             // characters.
             std::memcpy(d, "ab", 3);
             aq_strncat_inner(d, 16, "cdefgh", 2);
         },
         std::string("abcd\0XXXXXXXXXXX", 16)},
        {"strncat clipped",
         [](char* d) {
             // Here the size wins over the count: 2 present + 5 asked + 1 terminator would need 8
             // bytes, so one character fits.
             std::memcpy(d, "ab", 3);
             aq_strncat_inner(d, 4, "cdefgh", 5);
         },
         std::string("abc\0XXXXXXXXXXXX", 16)},
        {"sys_memcpy", [](char* d) { zq_sys_memcpy(d, "xyz", 3); }, "xyzXXXXXXXXXXXXX"},
    };
    for (const CopyCase& c : cases) {
        // Each case starts from a fresh area, so no case sees another's bytes. Comparing whole
        // strings covers all 16 bytes, zeros included.
        std::string buffer = area;
        c.call(buffer.data());
        EXPECT_EQ(buffer, c.expected) << c.what;
    }
}

TEST(CopyWrappers, AnswerTheDestination)
{
    std::array<char, 8> d{};
    EXPECT_EQ(aq_memcpy_inner(d.data(), 8, "a", 1), d.data());
    EXPECT_EQ(aq_memcpy_large_inner(d.data(), 8, "a", 1), d.data());
    EXPECT_EQ(aq_memmove_inner(d.data(), 8, "a", 1), d.data());
    EXPECT_EQ(aq_memset_inner(d.data(), 8, 0, 8), d.data());
    // From here the calls build on each other: "a", then "ab", then "abc". The last copy rewrites
    // the first byte without a terminator, which leaves "abc" for the final check.
    EXPECT_EQ(aq_strcpy_inner(d.data(), 8, "a"), d.data());
    EXPECT_EQ(aq_strcat_inner(d.data(), 8, "b"), d.data());
    EXPECT_EQ(aq_strncat_inner(d.data(), 8, "c", 1), d.data());
    EXPECT_EQ(zq_sys_memcpy(d.data(), "a", 1), d.data());
    EXPECT_STREQ(d.data(), "abc");
}

std::string coreutils_realpath(const std::string& path)
{
    // With -e every component must exist, and -- keeps a leading dash from being read as an
    // option. The quoting holds for paths without a single quote.
    return ziz_test::run_command("realpath -e -- '" + path + "' 2>/dev/null");
}

TEST(RealpathList, MatchesCoreutilsAndHonoursSize)
{
    const std::string expected = coreutils_realpath("/tmp/../tmp") + "," + coreutils_realpath("/etc");
    // The size checks below count on this exact text, so the test stops here on a system where
    // /tmp or /etc is a link.
    ASSERT_EQ(expected, "/tmp,/etc");
    std::vector<char> output(64, '#');
    EXPECT_EQ(realpath_inner("/tmp/../tmp,/etc", output.data(), output.size()), output.data());
    EXPECT_EQ(std::string(output.data()), expected);
    EXPECT_EQ(aq_realpath_inner(" /tmp/../tmp, /etc ", output.data(), output.size()),
              output.data());
    EXPECT_EQ(std::string(output.data()), expected);

    // The joined text must stay below the size: 10 is the least that holds it.
    for (uint32_t size : {8u, 9u, 10u}) {
        std::vector<char> exact(size);
        char* answer = realpath_inner("/tmp/../tmp,/etc", exact.data(), size);
        if (size == 10) {
            EXPECT_STREQ(answer, "/tmp,/etc");
        } else {
            EXPECT_EQ(answer, nullptr) << size;
        }
    }
}

TEST(RealpathList, ResolvesLinksLikeCoreutils)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
    // Both spellings lead to the same directory: the first through the link, its parent and the
    // link again, the second through a double and a trailing slash.
    const std::string a = dir.file("link/../link/.");
    const std::string b = dir.path() + "//real/";
    const std::string expected = coreutils_realpath(a) + "," + coreutils_realpath(b);
    // A lone comma would mean that realpath failed for both paths, and the comparison would prove
    // nothing.
    ASSERT_NE(expected, ",");
    std::vector<char> output(4096);
    ASSERT_NE(realpath_inner((a + "," + b).c_str(), output.data(), output.size()), nullptr);
    EXPECT_EQ(std::string(output.data()), expected);
}

TEST(RealpathList, FailingPathLeavesWhatWasResolved)
{
    TempDir dir;
    const std::string base = coreutils_realpath(dir.path());
    // The path climbs to the parent and comes back by the directory's own name, so the expected
    // output also shows that the resolved part is canonical.
    const std::string list = dir.path() + "/../" + dir.path().substr(dir.path().rfind('/') + 1) +
                             "/missing/file";
    std::vector<char> output(4096);
    EXPECT_EQ(realpath_inner(list.c_str(), output.data(), output.size()), nullptr);
    // On failure the buffer holds the path up to and including the first component that does not
    // exist; "/file" after it is not reached.
    EXPECT_EQ(std::string(output.data()), base + "/missing");

    // Even then only the given size is written.
    std::vector<char> small(6);
    // Six bytes hold five characters of that partial path and the terminator.
    EXPECT_EQ(realpath_inner(list.c_str(), small.data(), small.size()), nullptr);
    EXPECT_EQ(std::string(small.data()), base.substr(0, 5));
}

TEST(RealpathList, RefusedLists)
{
    std::vector<char> output(4096);
    const std::string nine = "/,/,/,/,/,/,/,/,/";
    const std::string eight = "/,/,/,/,/,/,/,/";
    // Four refusals: an empty list, blanks alone, nine entries, and a single entry of 258
    // characters. The eight-entry list below shows where the limit on entries lies.
    for (const std::string& list : {std::string(""), std::string("   "), nine,
                                    "/" + std::string(257, 'x')}) {
        EXPECT_EQ(realpath_inner(list.c_str(), output.data(), output.size()), nullptr) << list;
    }
    ASSERT_NE(realpath_inner(eight.c_str(), output.data(), output.size()), nullptr);
    EXPECT_EQ(std::string(output.data()), eight);
    // A trailing comma does not count as an empty entry, and it is missing from the output.
    EXPECT_EQ(realpath_inner("/etc,", output.data(), output.size()), output.data());
    EXPECT_EQ(std::string(output.data()), "/etc");
}

TEST(PlatformWrappers, PassResultsAndErrno)
{
    TempDir dir;
    const std::string sub = dir.file("sub");
    ASSERT_EQ(aq_mkdir_inner(sub.c_str(), 0700), 0);
    // A successful call need not reset errno, so it is cleared first; EEXIST must then come from
    // the second mkdir.
    errno = 0;
    EXPECT_EQ(aq_mkdir_inner(sub.c_str(), 0700), -1);
    EXPECT_EQ(errno, EEXIST);

    const std::string file = sub + "/f";
    // O_EXCL makes the call fail if the file exists, so the mode checked below was applied by this
    // very open.
    int fd = aq_open_3_inner(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // umask can only be read by setting it, so the old value is put back at once. With a mask of
    // 077, for example, the expected mode becomes 0600.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask) << "the mode is passed on";
    fd = aq_open_2_inner(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);

    const std::string renamed = sub + "/g";
    EXPECT_EQ(aq_rename_inner(file.c_str(), renamed.c_str()), 0);
    FILE* f = aq_fopen_inner(renamed.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The zero fill terminates the four bytes read, which the string comparison depends on.
    std::array<char, 8> text{};
    EXPECT_EQ(fread(text.data(), 1, 4, f), 4u);
    fclose(f);
    EXPECT_STREQ(text.data(), "data");

    DIR* d = aq_opendir_inner(sub.c_str());
    ASSERT_NE(d, nullptr);
    closedir(d);
    EXPECT_EQ(aq_unlink_inner(renamed.c_str()), 0);
    errno = 0;
    EXPECT_EQ(aq_unlink_inner(renamed.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(aq_open_2_inner(renamed.c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(aq_fopen_inner(renamed.c_str(), "r"), nullptr);
    EXPECT_EQ(aq_opendir_inner(renamed.c_str()), nullptr);
}

TEST(PlatformWrappers, StrrchrTakesASignedByte)
{
    // The literal is split because b and c are hexadecimal digits and would otherwise be taken
    // into the \xe4 escape.
    const char text[] = "a\xe4" "b\xe4" "c";
    // -28 as a byte is 0xE4 (256 - 28 = 228). The match at index 3 is the later of two, and
    // searching for 0 below finds the terminator at index 5.
    EXPECT_EQ(aq_strrchr_inner(text, static_cast<int8_t>(-28)), text + 3);
    EXPECT_EQ(aq_strrchr_inner(text, 'a'), text);
    EXPECT_EQ(aq_strrchr_inner(text, 'z'), nullptr);
    EXPECT_EQ(aq_strrchr_inner(text, 0), text + 5);
}

TEST(PlatformWrappers, SystemAndExecvRunTheirArguments)
{
    TempDir dir;
    int status = aq_system_inner("exit 3");
    // The answer is a wait status, not the exit code, so it has to be unpacked with the W macros.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    const std::string marker = dir.file("ran");
    // A successful execv replaces the whole process, so it must run in a child or the test program
    // itself would vanish.
    ChildRun run = run_in_child(dir, [&] {
        std::string script = "echo \"$0\" > '" + marker + "'; exit 7";
        // With sh -c, the argument after the script becomes $0, so "arg0" in the marker file shows
        // that the vector arrived intact. The closing null pointer ends the vector.
        std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                   script.data(), const_cast<char*>("arg0"), nullptr};
        aq_execv_inner("/bin/sh", argv.data());
        // Reached only if execv returns. Exit code 7 therefore shows that the shell script took
        // over the child.
        return 99;
    });
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(read_file(marker), "arg0\n");

    errno = 0;
    char* argv[] = {const_cast<char*>("x"), nullptr};
    // A missing program makes execv return, so this case can run in the test process itself.
    EXPECT_EQ(aq_execv_inner(dir.file("no-such-program").c_str(), argv), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
