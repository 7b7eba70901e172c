/*
 * Tests of paths and the environment: the syntax checks, splitting, joining
 * and normalising of paths, the list decoder, and the environment
 * variables, read as a set-user-ID program must read them. Lexical simplification is checked against coreutils realpath.
 */
#include "base/path.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/sys_calls.h"
#include "command.h"
#include "seam.h"
#include "temp_dir.h"

namespace {

using ziz_test::ScopedCwd;
using ziz_test::ScopedEnv;
using ziz_test::TempDir;

// The expected error codes are written out as numbers, so a changed value in the library fails
// these tests instead of passing along with it.
constexpr int32_t INVALID_DATA_FILE_NAME = -2402;
constexpr int32_t PATH_TOO_LONG = -3503;
constexpr int32_t TOO_MANY_PATHS = -5402;
constexpr int32_t BUFFER_TOO_SMALL = -6108;

using PathBuf = std::array<char, ZQ_PATH_BUF_LEN>;

// getcwd answers the path with symbolic links resolved, which can differ from the text used to
// enter the directory, so expectations are built from this answer. EXPECT is used because gtest's
// ASSERT macros need a function returning void.
std::string working_dir()
{
    std::array<char, 4096> cwd{};
    EXPECT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
    return cwd.data();
}

TEST(EnvPath, CountsOnlyValuesOfOneTo256Bytes)
{
    // A null value stands for an unset variable. Unset, empty and 257 bytes all answer 0, while 1
    // and 256 are the ends of the accepted range.
    struct Case {
        const char* value;
        int32_t answer;
    };
    const std::string longest(256, 'h');
    const std::string too_long(257, 'h');
    const Case cases[] = {
        {nullptr, 0}, {"", 0}, {"/opt/zq", 1}, {longest.c_str(), 1}, {too_long.c_str(), 0},
    };
    for (const Case& c : cases) {
        ScopedEnv env("ZQ_HOME", c.value);
        PathBuf dest;
        // The '#' filling separates a refused call that writes nothing from one that stores an
        // empty text.
        dest.fill('#');
        // The message picks its text first because a null pointer must not be streamed as a C
        // string.
        EXPECT_EQ(get_env_zqhome(dest.data()), c.answer) << (c.value ? c.value : "(unset)");
        if (c.answer) {
            EXPECT_STREQ(dest.data(), c.value);
        } else {
            EXPECT_EQ(dest[0], '#') << "destination must stay untouched";
        }
    }
}

TEST(EnvPath, ReadsEachVariableByName)
{
    // All three variables are set at once with different values, so a function that read the wrong
    // name would answer another variable's path.
    ScopedEnv home("ZQ_HOME", "/opt/home");
    ScopedEnv svc("ZI_VIR_PATH", "/etc/svc");
    ScopedEnv other("ZIZ_TEST_OTHER", "/x");
    PathBuf dest;
    ASSERT_EQ(get_env_zqsvc_path(dest.data()), 1);
    EXPECT_STREQ(dest.data(), "/etc/svc");
    ASSERT_EQ(get_env_zqhome(dest.data()), 1);
    EXPECT_STREQ(dest.data(), "/opt/home");
    ASSERT_EQ(get_env_path("ZIZ_TEST_OTHER", dest.data()), 1);
    EXPECT_STREQ(dest.data(), "/x");
}

TEST(EnvPath, VariablesAreReadThroughSecureGetenv)
{
    // A test cannot run set-user-ID; the seam plays what secure_getenv
    // answers there (NULL) and shows that every variable is read through it.
    ScopedEnv home("ZQ_HOME", "/opt/home");
    ScopedEnv svc("ZI_VIR_PATH", "/etc/svc");
    ScopedEnv kae("ZQ_KAEZIP_PATH", "/opt/kae");
    // The vector is static so that the lambda can use it without a capture; only a lambda without
    // captures converts to the plain function pointer the table holds. It outlives the test body,
    // hence the clear before use.
    static std::vector<std::string> asked;
    asked.clear();
    ziz_test::ScopedSeam seam;
    seam.set<&ziz_sys_table::secure_getenv>([](const char* name) -> char* {
        asked.emplace_back(name);
        return nullptr;
    });
    PathBuf dest;
    dest.fill('#');
    // All three variables are set in the environment, so an answer of 0 also rules out falling
    // back to a plain getenv when the entry gives NULL.
    EXPECT_EQ(get_env_zqhome(dest.data()), 0);
    EXPECT_EQ(get_env_zqsvc_path(dest.data()), 0);
    EXPECT_EQ(get_env_path("ZQ_KAEZIP_PATH", dest.data()), 0);
    EXPECT_EQ(dest[0], '#');
    EXPECT_EQ(asked, (std::vector<std::string>{"ZQ_HOME", "ZI_VIR_PATH", "ZQ_KAEZIP_PATH"}));

    // This text differs from the "/opt/home" set above, so finding it in the destination proves
    // that the value came through the table entry. It is static for the same reason as the vector.
    static char answer[] = "/from/the/entry";
    seam.set<&ziz_sys_table::secure_getenv>([](const char*) -> char* { return answer; });
    ASSERT_EQ(get_env_zqhome(dest.data()), 1);
    EXPECT_STREQ(dest.data(), answer);

    // The entry is the C library's own, which answers NULL in a program
    // run with more rights than its caller; getenv would not.
    EXPECT_EQ(ziz_sys_default.secure_getenv, &::secure_getenv);
}

TEST(CurrentDir, AddsTrailingSlashWhenRoomAllows)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    std::string expected = working_dir() + "/";
    // The buffer is an exact fit: the directory, the added '/' and the terminator, with no byte to
    // spare.
    std::vector<char> buffer(expected.size() + 1);
    // Both functions must keep the same contract, and also the same signature, or the type of fn
    // could not be deduced.
    for (auto* fn : {get_current_dir, get_current_exec_dir}) {
        ASSERT_EQ(fn(buffer.data(), static_cast<uint32_t>(buffer.size())), 1);
        EXPECT_EQ(std::string(buffer.data()), expected);
        // No room for the added '/' and the terminator.
        EXPECT_EQ(fn(buffer.data(), static_cast<uint32_t>(buffer.size() - 1)), 0);
        // Four bytes cannot hold even the directory's own path, so here the lookup itself runs out
        // of room, not just the added slash.
        EXPECT_EQ(fn(buffer.data(), 4), 0);
    }
}

TEST(CurrentDir, RootKeepsItsOneSlash)
{
    // The root already ends in '/', so nothing is added. Two bytes, the slash and its terminator,
    // are therefore enough.
    ScopedCwd cwd("/");
    std::array<char, 2> buffer;
    ASSERT_EQ(get_current_dir(buffer.data(), buffer.size()), 1);
    EXPECT_STREQ(buffer.data(), "/");
}

TEST(TrailingSeparators, CutAndAdd)
{
    // Cutting removes one separator of either kind, so "/a//" becomes "/a/", but a text that is
    // nothing except one separator stays. Adding looks for '/' alone: a path ending in '\' still
    // gets a '/', as in "C:\x\" becoming "C:\x\/".
    struct Case {
        const char* path;
        const char* after_cut;
        int32_t add_answer;
        const char* after_add;
    };
    const Case cases[] = {
        {"/", "/", 1, "/"},
        {"\\", "\\", 1, "\\/"},
        {"/a/", "/a", 1, "/a/"},
        {"/a//", "/a/", 1, "/a//"},
        {"C:\\x\\", "C:\\x", 1, "C:\\x\\/"},
        {"/a", "/a", 1, "/a/"},
        {"", "", 1, "/"},
    };
    for (const Case& c : cases) {
        // Each function edits its argument in place, so each gets a fresh copy of the case's path.
        PathBuf cut;
        snprintf(cut.data(), cut.size(), "%s", c.path);
        cut_path_end_dir(cut.data());
        EXPECT_STREQ(cut.data(), c.after_cut) << c.path;
        PathBuf add;
        snprintf(add.data(), add.size(), "%s", c.path);
        EXPECT_EQ(add_path_end_dir(add.data()), c.add_answer) << c.path;
        EXPECT_STREQ(add.data(), c.after_add) << c.path;
    }
    PathBuf full;
    // 255 bytes plus the added '/' make 256, the longest path allowed.
    std::string p255 = "/" + std::string(254, 'a');
    snprintf(full.data(), full.size(), "%s", p255.c_str());
    EXPECT_EQ(add_path_end_dir(full.data()), 1);
    EXPECT_EQ(std::string(full.data()), p255 + "/");
    // The path now ends in '/', for which a short path such as "/a/" answers 1. The answer 0 shows
    // that the length is judged before the ending.
    EXPECT_EQ(add_path_end_dir(full.data()), 0) << "256 bytes leave no room";
}

TEST(PathKinds, RootsAndAbsoluteForms)
{
    // In every row abs_ex is 1 exactly when abs or win_abs is. The Windows form needs a letter, a
    // colon and then either the end or a backslash, so "C:/x" and "1:\x" fail. valid_abs does not
    // ask for an absolute path: "a/b" and "" answer 1, and the refused rows hold nothing but '/',
    // '.', '+' and '$'.
    struct Case {
        const char* path;
        int32_t root_slash, root, unix_abs, win_abs, abs, abs_ex, valid_abs;
    };
    const Case cases[] = {
        {"/", 1, 1, 1, 0, 1, 1, 0},
        {"+", 0, 1, 0, 0, 1, 1, 0},
        {"$/", 0, 1, 0, 0, 1, 1, 0},
        {"$", 0, 0, 0, 0, 1, 1, 0},
        {"+DATA/f", 0, 0, 0, 0, 1, 1, 1},
        {"/a", 0, 0, 1, 0, 1, 1, 1},
        {"/.", 0, 0, 1, 0, 1, 1, 0},
        {"/..", 0, 0, 1, 0, 1, 1, 0},
        {"./", 0, 0, 0, 0, 0, 0, 0},
        {"//./", 0, 0, 1, 0, 1, 1, 0},
        {"/.a", 0, 0, 1, 0, 1, 1, 1},
        {"C:", 0, 0, 0, 1, 0, 1, 1},
        {"c:\\x", 0, 0, 0, 1, 0, 1, 1},
        {"C:/x", 0, 0, 0, 0, 0, 0, 1},
        {"1:\\x", 0, 0, 0, 0, 0, 0, 1},
        {"a/b", 0, 0, 0, 0, 0, 0, 1},
        {"", 0, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // Seven expectations share each row, so the trace names the path for whichever of them
        // fails.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_is_root_dir(c.path), c.root_slash);
        EXPECT_EQ(is_root_dir(c.path), c.root);
        EXPECT_EQ(utl_is_absolute_unix_dir(c.path), c.unix_abs);
        EXPECT_EQ(utl_is_absolute_win_dir(c.path), c.win_abs);
        EXPECT_EQ(is_absolute_dir(c.path), c.abs);
        EXPECT_EQ(utl_is_absolute_dir_ex(c.path), c.abs_ex);
        EXPECT_EQ(is_valid_absolute_path(c.path), c.valid_abs);
    }
    EXPECT_EQ(is_root_dir(nullptr), 0);
    EXPECT_EQ(is_absolute_dir(nullptr), 0);
    EXPECT_EQ(utl_is_absolute_unix_dir(nullptr), 0);
    // Null answers 1 here, unlike in the three checks above, which matches the answer for an empty
    // path.
    EXPECT_EQ(is_valid_absolute_path(nullptr), 1);
}

TEST(TakingApart, FolderFileAndRoot)
{
    // The first two functions split at the last '/' or '\', or straight after a leading '+' or
    // '$'. utl_path_get_dir knows only '/', so it hands back "C:\d\f" whole and cuts "/a\b/c\f" to
    // "/a\b". utl_cut_path_root drops one leading '/', '+' or '$' and leaves a drive letter alone.
    struct Case {
        const char* path;
        const char* folder;  // utl_cut_path_filename, "" when from the working directory
        const char* file;    // utl_cut_path
        const char* get_dir; // utl_path_get_dir
        const char* no_root; // utl_cut_path_root
    };
    const Case cases[] = {
        {"/a/b/f.dbf", "/a/b", "f.dbf", "/a/b", "a/b/f.dbf"},
        {"/f", "", "f", "", "f"},
        {"C:\\d\\f", "C:\\d", "f", "C:\\d\\f", "C:\\d\\f"},
        {"/a\\b/c\\f", "/a\\b/c", "f", "/a\\b", "a\\b/c\\f"},
        {"+DATA", "+", "DATA", "+DATA", "DATA"},
        {"$x", "$", "x", "$x", "x"},
        {"/a/", "/a", "", "/a", "a/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PathBuf dest;
        EXPECT_EQ(utl_cut_path_filename(c.path, dest.data()), 1);
        EXPECT_STREQ(dest.data(), c.folder);
        EXPECT_EQ(utl_cut_path(c.path, dest.data()), 1);
        EXPECT_STREQ(dest.data(), c.file);
        // This function reports success as 0 and failure as an error code, while its neighbours
        // answer 1 for success.
        EXPECT_EQ(utl_path_get_dir(c.path, dest.data(), dest.size()), 0);
        EXPECT_STREQ(dest.data(), c.get_dir);
        EXPECT_EQ(utl_cut_path_root(c.path, dest.data()), 1);
        EXPECT_STREQ(dest.data(), c.no_root);
    }
    PathBuf dest;
    EXPECT_EQ(utl_cut_path_filename(nullptr, dest.data()), 0);
    EXPECT_EQ(utl_cut_path(nullptr, dest.data()), 0);
}

TEST(TakingApart, BareFileNameLivesInWorkingDirectory)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    PathBuf dest;
    // A name with no separator gets the working directory as its folder, without a trailing slash.
    // That differs from "/f", whose folder comes back empty.
    ASSERT_EQ(utl_cut_path_filename("f.dbf", dest.data()), 1);
    EXPECT_EQ(std::string(dest.data()), working_dir());
    EXPECT_EQ(utl_cut_path("f.dbf", dest.data()), 1);
    EXPECT_STREQ(dest.data(), "f.dbf");
}

TEST(TakingApart, GetDirHonoursSize)
{
    std::array<char, 8> dest;
    // The size counts the terminator: "/abcd" needs 6 bytes, so 6 is enough and 5 is refused. The
    // array itself has 8 bytes, which leaves the passed size as the only limit being tried.
    ASSERT_EQ(utl_path_get_dir("/abcd/f", dest.data(), 6), 0);
    EXPECT_STREQ(dest.data(), "/abcd");
    EXPECT_EQ(utl_path_get_dir("/abcd/f", dest.data(), 5), BUFFER_TOO_SMALL);
    // With no '/' the whole text is the answer, and its 5 characters need 6 bytes as well.
    EXPECT_EQ(utl_path_get_dir("abcde", dest.data(), 5), BUFFER_TOO_SMALL);
}

TEST(SplitFilePath, FolderAndFileName)
{
    // A folder that is a root keeps its separator, as in "D:\" and "/", while deeper folders lose
    // it. A '\' or ':' in first place does not split, so "\f" is all file name. "+DATA" is all
    // folder here, whereas utl_cut_path_filename cuts it after the '+'.
    struct Case {
        const char* path;
        // A value of 1 applies the Unix name rules before splitting. The same "/a/b/" and
        // "D:\data\f.dbf" that split with 0 are then refused, the first for its empty file name,
        // the second for its ':' and '\'.
        int32_t check;
        int32_t answer;
        const char* folder;
        const char* file;
    };
    const Case cases[] = {
        {"D:\\data\\f.dbf", 0, 1, "D:\\data", "f.dbf"},
        {"D:\\f", 0, 1, "D:\\", "f"},
        {"D:f", 0, 1, "D:", "f"},
        {"/f", 1, 1, "/", "f"},
        {"/a/b/f.log", 1, 1, "/a/b", "f.log"},
        {"/a/b/", 0, 1, "/a/b", ""},
        {"\\f", 0, 1, "", "\\f"},
        {":f", 0, 1, "", ":f"},
        {"+DATA", 1, 1, "+DATA", ""},
        {"+DATA/f", 1, 1, "+DATA", "f"},
        {"f.dbf", 1, 1, "", "f.dbf"},
        {"D:\\data\\f.dbf", 1, 0, "", ""},
        {"/a:b/f", 1, 0, "", ""},
        {"/a/b/", 1, 0, "", ""},
        {"", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " check " + std::to_string(c.check));
        PathBuf folder{}, file{};
        ASSERT_EQ(split_file_path_with_valid_check(c.path, folder.data(), file.data(), c.check),
                  c.answer);
        // The call without a check argument must give the same answer as a check of 1.
        if (c.check == 1) {
            PathBuf f2{}, n2{};
            EXPECT_EQ(split_file_path(c.path, f2.data(), n2.data()), c.answer);
        }
        // After a refusal the contents of the two buffers are not compared, so callers should not
        // read a meaning into them.
        if (c.answer) {
            EXPECT_STREQ(folder.data(), c.folder);
            EXPECT_STREQ(file.data(), c.file);
        }
    }
}

TEST(ParentDir, DropsComponentsUntilRoot)
{
    // n is the number of trailing components to drop, so "/a/b/c" with 2 goes through "/a/b" to
    // "/a". A surplus count is no error: "/a/b" with 5 ends as an empty text. The roots "/", "+"
    // and "$/" and a name without a separator come back unchanged.
    struct Case {
        const char* path;
        int32_t n;
        const char* parent;
    };
    const Case cases[] = {
        {"/a/b/c", 2, "/a"}, {"/a/b/c", 0, "/a/b/c"}, {"/a", 1, ""},     {"/", 3, "/"},
        {"+", 1, "+"},       {"$/", 1, "$/"},          {"abc", 1, "abc"}, {"C:\\x\\y", 1, "C:\\x"},
        {"/a/b", 5, ""},
    };
    for (const Case& c : cases) {
        PathBuf dest;
        EXPECT_EQ(utl_get_parent_dir(c.path, c.n, dest.data()), 1);
        EXPECT_STREQ(dest.data(), c.parent) << c.path << " n=" << c.n;
    }
}

TEST(PathSyntax, RawPathnameRules)
{
    // Both levels refuse empty components in the middle, forbidden characters, and folders that
    // begin with a dot or have a blank at either end, though "." and ".." pass. Level 1 also
    // judges the last name: it may not be empty, begin or end with a blank, end with a dot, or be
    // a device name. A device name counts with any extension but must match in full, so "com1.txt"
    // fails and "com10" passes.
    struct Case {
        const char* path;
        int32_t check0;
        int32_t check1;
    };
    const Case cases[] = {
        {"", 1, 0},
        {"/", 1, 0},
        {"/data/a..b/file1", 1, 1},
        {"/data/.x/f", 0, 0},
        {"/data/./f", 1, 1},
        {"/data/../f", 1, 1},
        {"/data/PRN.log", 1, 0},
        {"/data/com1.txt", 1, 0},
        {"/data/Nul", 1, 0},
        {"/data/com10", 1, 1},
        {"/data/lpt9x.log", 1, 1},
        {"/data//f", 0, 0},
        {"//data", 0, 0},
        {"/data/f ", 1, 0},
        {"/data/ f", 1, 0},
        {"/data/f.", 1, 0},
        {"/data/ x/f", 0, 0},
        {"/data/x /f", 0, 0},
        {"/data/", 1, 0},
        {"data/f", 1, 1},
        {"/da*ta/f", 0, 0},
        {"/data/f?", 0, 0},
        {"/data\\f", 0, 0},
        {"/data/\x01", 0, 0},
        {"/d\xe4\xb8\xad/f", 1, 1},
        {".hidden", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_raw_pathname(c.path, 0, '/'), c.check0) << "'" << c.path << "' check 0";
        EXPECT_EQ(is_valid_raw_pathname(c.path, 1, '/'), c.check1) << "'" << c.path << "' check 1";
        // Both wrappers must agree with level 1 on these paths. Their answers for an empty path
        // are pinned in NameCheckWrappers.
        if (c.path[0] != '\0') {
            EXPECT_EQ(utl_is_valid_unix_pathname(c.path, 1), c.check1) << c.path;
            EXPECT_EQ(is_valid_pathname_raw(c.path, 1), c.check1) << c.path;
        }
    }
    // The third argument names the only separator. With '\' chosen, '/' becomes a forbidden
    // character, the mirror image of "/data\f" above.
    EXPECT_EQ(is_valid_raw_pathname("\\", 0, '\\'), 1);
    EXPECT_EQ(is_valid_raw_pathname("\\a\\b", 1, '\\'), 1);
    EXPECT_EQ(is_valid_raw_pathname("\\a/b", 1, '\\'), 0);
}

TEST(PathSyntax, NameCheckWrappers)
{
    // The slash counts towards the limit: 1 + 255 is the accepted 256, and one more byte is
    // refused.
    const std::string longest = "/" + std::string(255, 'a');
    const std::string too_long = "/" + std::string(256, 'a');
    // In is_valid_pathname_raw a leading '+' or '$' lifts the character rules, so "$/x;y" passes
    // where "/a;b" fails. The Windows check takes an optional drive letter with its colon. Any
    // later colon is refused, and '/' is not a separator for it.
    struct Case {
        const char* path;
        int32_t pathname_raw, unix_name, win_name;
    };
    const Case cases[] = {
        {"+DATA/<odd>", 1, 0, 0},
        {"$/x;y", 1, 1, 0},
        {"/a;b", 0, 1, 0},
        {longest.c_str(), 1, 1, 0},
        {too_long.c_str(), 0, 0, 0},
        {"", 0, 0, 0},
        {"D:\\data\\f.dbf", 0, 0, 1},
        {"d:", 0, 0, 0},
        {"D:\\data\\PRN", 0, 0, 0},
        {"1:\\x", 0, 0, 0},
        {"\\data\\f", 0, 0, 1},
        {"D:\\a:b", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_valid_pathname_raw(c.path, 1), c.pathname_raw);
        EXPECT_EQ(utl_is_valid_unix_pathname(c.path, 1), c.unix_name);
        EXPECT_EQ(utl_is_valid_win_pathname(c.path, 1), c.win_name);
    }
    // Once the drive is taken off nothing remains of "d:", and an empty last name is refused only
    // at level 1.
    EXPECT_EQ(utl_is_valid_win_pathname("d:", 0), 1);
    EXPECT_EQ(is_valid_pathname_raw(nullptr, 0), 0);
    EXPECT_EQ(utl_is_valid_unix_pathname(nullptr, 0), 0);
    EXPECT_EQ(utl_is_valid_win_pathname(nullptr, 0), 0);
}

TEST(PathSyntax, NameCharacters)
{
    // The counter is an int because an unsigned char would wrap at 256 and never end the loop. The
    // cast below turns values from 128 up into negative ones where char is signed, and these must
    // still be accepted.
    for (int c = 0; c < 256; c++) {
        // Accepted are the bytes from 128 up and printable ASCII without the ten listed marks.
        // Control characters, the NUL and 127 fall out through the range test.
        bool expected = c >= 0x80 || (c >= ' ' && c <= '~' && std::string("<>?:\"*'/\\|").find(
                                                                   static_cast<char>(c)) == std::string::npos);
        EXPECT_EQ(is_id_char(static_cast<char>(c)), expected ? 1 : 0) << c;
    }
}

TEST(PathSyntax, ParentReferences)
{
    // The two dots count only as a whole component with a '/' on at least one side. Thus "../" and
    // "a/.." answer 1, while a bare "..", "..." and "/a/..b" answer 0.
    struct Case {
        const char* path;
        int32_t answer;
    };
    const Case cases[] = {
        {"..", 0},      {"../", 1},   {"../a", 1}, {"/..", 1},  {"a/..", 1}, {"/a/../b", 1},
        {"/a/..b", 0},  {"/a..", 0},  {"a/b", 0},  {"", 0},     {"...", 0},  {"/a/b/..", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utl_path_has_parent_ref(c.path), c.answer) << c.path;
    EXPECT_EQ(utl_path_has_parent_ref(nullptr), 0);
}

TEST(SubDir, PathMustLieBelowFolder)
{
    // The folder must match from the first byte and end at a separator, so "/ab/c" is not below
    // "/a". The folder's own trailing '/' makes no difference. Something must follow as well: in
    // these rows "/a/" and "/a/-" are not enough, while "/a/_" is.
    struct Case {
        const char* folder;
        const char* path;
        int32_t answer;
    };
    const Case cases[] = {
        {"/a", "/a/b", 1},     {"/a/", "/a/b", 1},   {"/a", "/a/", 0},    {"/a", "/a", 0},
        {"/a", "/ab/c", 0},    {"/a", "/a/..", 0},   {"/a", "/a/-", 0},   {"/a", "/a/_", 1},
        {"/a", "/a/../9", 1},  {"/a", "/x/a/b", 0},  {"/a", "/b/c", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utl_is_sub_dir(c.folder, strlen(c.folder), c.path, strlen(c.path)), c.answer)
            << c.folder << " / " << c.path;
    }
    // The folder has 254 bytes and "/x" brings the path to 256, the longest accepted; the added
    // "y" goes one over.
    const std::string folder = "/" + std::string(253, 'f');
    const std::string below = folder + "/x";
    ASSERT_EQ(below.size(), 256u);
    EXPECT_EQ(utl_is_sub_dir(folder.c_str(), folder.size(), below.c_str(), 256), 1);
    const std::string below257 = below + "y";
    EXPECT_EQ(utl_is_sub_dir(folder.c_str(), folder.size(), below257.c_str(), 257), 0);
    EXPECT_EQ(utl_is_sub_dir("/a", 256, "/a/b", 4), 0) << "folder length must stay below 256";
    // The lengths bound the texts: only the first bytes of each count.
    EXPECT_EQ(utl_is_sub_dir("/a/zzz", 2, "/a/b", 4), 1);
    EXPECT_EQ(utl_is_sub_dir("/a", 2, "/a/bcd", 3), 0);
}

TEST(PathAppend, ResolvesLeadingDotsAgainstBase)
{
    // Each leading "./" is skipped and each leading "../" takes one component off the base; the
    // rest is joined on unresolved. For "/a/b" and "./../.." the base shrinks to "/a", then the
    // final "..", having no separator after it, is appended as a name: "/a/..". Going up from a
    // base with nothing left to drop is refused, as for "/a" with "../../c". A relative part that
    // starts with '/' replaces the base.
    struct Case {
        const char* base;
        const char* relative;
        int32_t answer;
        const char* result;
    };
    const Case cases[] = {
        {"/a/b/", "../../c", 0, "/c"},
        {"/a", "../../c", INVALID_DATA_FILE_NAME, ""},
        {"/a", "/x", 0, "/x"},
        {"/a", ".h/f", 0, "/a/.h/f"},
        {"/a", "../x", 0, "/x"},
        {"/a/b", "./c", 0, "/a/b/c"},
        {"/a/b", "././../c", 0, "/a/c"},
        {"/a/b", "..", 0, "/a/b/.."},
        {"/a/b", "..x", 0, "/a/b/..x"},
        {"/a/b", "./../..", 0, "/a/.."},
        {"/a/b", "c/../d", 0, "/a/b/c/../d"},
        {"/", "c", 0, "/c"},
        {"/", "../c", INVALID_DATA_FILE_NAME, ""},
        {"a", "../c", INVALID_DATA_FILE_NAME, ""},
        {"+DATA/x", "../f", 0, "+DATA/f"},
        {"+", "../f", INVALID_DATA_FILE_NAME, ""},
        {"/a", "./", 0, "/a/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        // The base goes into a writable buffer because the call may shorten it.
        PathBuf base, dest{};
        snprintf(base.data(), base.size(), "%s", c.base);
        ASSERT_EQ(utl_fil_path_append(base.data(), c.relative, dest.data()), c.answer);
        if (c.answer == 0) {
            EXPECT_STREQ(dest.data(), c.result);
        }
    }
}

TEST(PathAppend, CutsBaseInPlaceAndBoundsLength)
{
    PathBuf base, dest;
    snprintf(base.data(), base.size(), "/a/b/");
    ASSERT_EQ(utl_fil_path_append(base.data(), "c", dest.data()), 0);
    EXPECT_STREQ(base.data(), "/a/b") << "the trailing separator goes even from the base";
    EXPECT_STREQ(dest.data(), "/a/b/c");

    // base + remaining + 1 above 256 is refused, even where no '/' is added.
    const std::string b = "/" + std::string(99, 'b');
    // The base has 100 bytes, so 100 + 155 + 1 is exactly 256 and passes, while 156 gives 257.
    const std::string fits(155, 'r');
    const std::string too_long(156, 'r');
    snprintf(base.data(), base.size(), "%s", b.c_str());
    ASSERT_EQ(utl_fil_path_append(base.data(), fits.c_str(), dest.data()), 0);
    EXPECT_EQ(std::string(dest.data()), b + "/" + fits);
    EXPECT_EQ(utl_fil_path_append(base.data(), too_long.c_str(), dest.data()),
              INVALID_DATA_FILE_NAME);
    // Under the root the sum is 1 + 254 + 1 = 256 although the joined text has only 255 bytes. One
    // more byte is refused even though the result itself would be 256 long.
    const std::string root_fits(254, 'r');
    snprintf(base.data(), base.size(), "/");
    EXPECT_EQ(utl_fil_path_append(base.data(), root_fits.c_str(), dest.data()), 0);
    EXPECT_EQ(utl_fil_path_append(base.data(), (root_fits + "r").c_str(), dest.data()),
              INVALID_DATA_FILE_NAME);
}

TEST(PathAppend, OtherSeparator)
{
    PathBuf base, dest;
    snprintf(base.data(), base.size(), "C:\\a\\b\\");
    // The trailing '\' goes first, "..\" then drops "b", ".\" adds nothing, and "c" is joined to
    // "C:\a".
    ASSERT_EQ(utl_fil_path_append_low(base.data(), "..\\.\\c", '\\', dest.data()), 0);
    EXPECT_STREQ(dest.data(), "C:\\a\\c");
    snprintf(base.data(), base.size(), "C:\\a");
    ASSERT_EQ(utl_fil_path_append_low(base.data(), "../c", '\\', dest.data()), 0);
    EXPECT_STREQ(dest.data(), "C:\\a\\../c") << "'/' is not this call's separator";
}

TEST(SeparatorConvert, ChoosesAndCollapsesSeparators)
{
    // A drive letter with its colon and a separator after it selects '\'; everything else gets
    // '/', including "D:x\y". Runs of either separator shrink to one and a trailing one is cut,
    // but a path of slashes alone keeps one.
    struct Case {
        const char* path;
        int32_t answer;
        const char* result;
    };
    const Case cases[] = {
        {"D:/a//b/", 1, "D:\\a\\b"},
        {"+DATA//x/", 1, "+DATA/x"},
        {"\\\\srv\\x", 1, "/srv/x"},
        {"$//dfs\\\\f", 1, "$/dfs/f"},
        {"/", 1, "/"},
        {"///", 1, "/"},
        {"D:", 1, "D:"},
        {"D:x\\y", 1, "D:x/y"},
        {"a\\b/", 1, "a/b"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        PathBuf path;
        snprintf(path.data(), path.size(), "%s", c.path);
        EXPECT_EQ(utl_file_path_dirchar_convert(path.data()), c.answer) << c.path;
        EXPECT_STREQ(path.data(), c.result) << c.path;
    }
    // One byte over the limit is refused. The conversion works in place, so the string is not
    // const and data() gives writable characters.
    std::string too_long(257, 'a');
    EXPECT_EQ(utl_file_path_dirchar_convert(too_long.data()), 0);
    EXPECT_EQ(utl_file_path_dirchar_convert(nullptr), 0);
}

// Lexical resolution of "." and "..", the reference being coreutils realpath
// without symbolic links (-s) or existence checks (-m) on the path made
// absolute; its "/" for an emptied path is our empty text.
std::string coreutils_simplified(const std::string& path)
{
    // The path stands in single quotes for the shell, so test paths must not contain one. The
    // added '/' keeps realpath from resolving against the working directory, and comparing with
    // "/" relies on run_command returning the text without its newline.
    std::string out = ziz_test::run_command("realpath -s -m -- '/" + path + "'");
    return out == "/" ? "" : out;
}

TEST(SimplifiedPath, MatchesCoreutilsRealpath)
{
    // Results are absolute even for relative input: "a/./b/../c" becomes "/a/c". Going above the
    // root stays at the root, and "..." is an ordinary name.
    const char* paths[] = {
        "a/./b/../c", "/..",           "/a/b/../../..", "/a//b///c/", "./x/./y/.",
        "/a/../b/..", "../../a/b",     "/.../a",        "/a/..b/c",   "/a/b/c/../../d/./e",
        "",           "/ a /b. /../c", "x",
    };
    for (const char* p : paths) {
        PathBuf path;
        snprintf(path.data(), path.size(), "%s", p);
        // The helper puts a '/' in front, so the path's own first one is dropped here to avoid a
        // double slash.
        std::string expected = coreutils_simplified(p[0] == '/' ? p + 1 : p);
        // A successful call answers the length of the result, 4 for "/a/c" and 0 for an emptied
        // path.
        ASSERT_EQ(utl_get_simplified_path(path.data()), static_cast<int32_t>(expected.size()))
            << "'" << p << "'";
        EXPECT_EQ(std::string(path.data()), expected) << "'" << p << "'";
    }
}

TEST(SimplifiedPath, RefusesResultOver256Bytes)
{
    // The inputs here are longer than a PathBuf, up to 306 characters, so they need a larger
    // array.
    std::array<char, 600> path{};
    std::string fits = "/" + std::string(255, 'a');
    snprintf(path.data(), path.size(), "%s", fits.c_str());
    EXPECT_EQ(utl_get_simplified_path(path.data()), 256);
    // Long on the way in but short once resolved is fine.
    std::string shrinks = "/" + std::string(300, 'a') + "/../b";
    snprintf(path.data(), path.size(), "%s", shrinks.c_str());
    EXPECT_EQ(utl_get_simplified_path(path.data()), -1) << "the long component is appended first";
    // The result would be "/a/" plus 255 bytes, 258 in all. The same long name directly under the
    // root gives 256 and passes above.
    std::string too_long = "a/" + std::string(255, 'b');
    snprintf(path.data(), path.size(), "%s", too_long.c_str());
    EXPECT_EQ(utl_get_simplified_path(path.data()), -1);
    EXPECT_EQ(utl_get_simplified_path(nullptr), -1);
}

struct DecodeCase {
    std::string list;
    char separator;
    uint32_t maximum;
    // A nonzero value demands exactly maximum entries; zero accepts fewer. Too few entries in
    // exact mode give the same error code as too many.
    int32_t exact;
    int32_t answer;
    std::vector<std::string> entries;
};

TEST(PathArgDecode, SplitsIntoSlots)
{
    const std::string e256(256, 'e');
    const std::string e257(257, 'e');
    // Blanks, tabs and line ends are trimmed at both ends of the whole list, but after a separator
    // only spaces are skipped, and a blank before a separator stays in its entry. An empty entry
    // in the middle counts. A separator at the very end adds no entry, yet "/a,/b," is still
    // refused when maximum is 2. A list of blanks gives one empty entry.
    const DecodeCase cases[] = {
        {" /a, /b ", ',', 8, 0, 0, {"/a", "/b"}},
        {"\t\r\n/a,/b\n", ',', 8, 0, 0, {"/a", "/b"}},
        {"/a ,  /b", ',', 8, 0, 0, {"/a ", "/b"}},
        {"/a,/b,", ',', 8, 0, 0, {"/a", "/b"}},
        {"/a, \t/b", ',', 8, 0, 0, {"/a", "\t/b"}},
        {"/a;/b;/c", ';', 3, 1, 0, {"/a", "/b", "/c"}},
        {"/a,,/c", ',', 8, 0, 0, {"/a", "", "/c"}},
        {"/a,/b", ',', 2, 0, 0, {"/a", "/b"}},
        {"/a,/b,/c", ',', 2, 0, TOO_MANY_PATHS, {}},
        {"/a,/b,", ',', 2, 0, TOO_MANY_PATHS, {}},
        {"/a,/b", ',', 3, 1, TOO_MANY_PATHS, {}},
        {"/a", ',', 0, 0, TOO_MANY_PATHS, {}},
        {e256 + ",/b", ',', 8, 0, 0, {e256, "/b"}},
        {e257 + ",/b", ',', 8, 0, PATH_TOO_LONG, {}},
        {"/b," + e257, ',', 8, 0, PATH_TOO_LONG, {}},
        {"  ", ',', 8, 0, 0, {""}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE("'" + c.list + "'");
        // The rows are const, so the decoder gets a writable copy with its own terminator.
        std::vector<char> list(c.list.begin(), c.list.end());
        list.push_back('\0');
        // One spare slot of sentinels shows nothing is written past maximum.
        std::vector<char> slots((c.maximum + 1) * ZQ_PATH_BUF_LEN, '#');
        // Starting from 99 makes it visible that a failing call sets the count to 0 and does not
        // just leave it alone.
        uint32_t count = 99;
        ASSERT_EQ(utl_path_arg_decode(list.data(), c.separator, c.maximum, c.exact, &count,
                                      slots.data()),
                  c.answer);
        for (size_t i = c.maximum * ZQ_PATH_BUF_LEN; i < slots.size(); i++)
            ASSERT_EQ(slots[i], '#');
        if (c.answer != 0) {
            EXPECT_EQ(count, 0u);
            continue;
        }
        // The check is fatal because the loop below indexes the expected entries and the slots by
        // the same number.
        ASSERT_EQ(count, c.entries.size());
        // Entries lie at fixed distances of ZQ_PATH_BUF_LEN, whatever their length, each ended by
        // its own NUL.
        for (size_t i = 0; i < c.entries.size(); i++)
            EXPECT_EQ(std::string(slots.data() + i * ZQ_PATH_BUF_LEN), c.entries[i]);
    }
}

TEST(FileSize, StatOrMinusOne)
{
    TempDir dir;
    std::string file = dir.write("f.bin", std::string(1234, 'x'));
    EXPECT_EQ(utl_get_file_size(file.c_str()), 1234);
    // An empty file answers 0, so callers can tell it from a missing one, which answers -1.
    EXPECT_EQ(utl_get_file_size(dir.write("empty", "").c_str()), 0);
    EXPECT_EQ(utl_get_file_size(dir.file("missing").c_str()), -1);
    EXPECT_EQ(utl_get_file_size(nullptr), -1);
}

}  // namespace
