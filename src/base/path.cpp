/*
 * Paths and the environment: syntax checks, splitting, joining and
 * normalising of local, storage-server ('+') and DFS ('$') paths, and the
 * two environment variables that name the system's folders. Everything
 * works on caller buffers and keeps no state.
 */
#include "base/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "base/sys_calls.h"
#include "base/text_util.h"

namespace {

// Two return conventions meet here. The functions that answer one of these codes use 0 for
// success, while the plain 1/0 functions use 0 for failure or "no", so a result must not be tested
// the same way for both.
constexpr int32_t ERR_INVALID_DATA_FILE_NAME = -2402;
constexpr int32_t ERR_PATH_TOO_LONG = -3503;
constexpr int32_t ERR_TOO_MANY_PATHS = -5402;
constexpr int32_t ERR_BUFFER_TOO_SMALL = -6108;

// Device names that a file must not take, whatever follows the first '.'.
constexpr std::array<std::string_view, 22> l_fname_resvd_array = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Copies at most ZQ_PATH_MAX_LEN bytes of text and a terminator.
void copy_path(char* destination, std::string_view text)
{
    size_t n = text.size() < ZQ_PATH_MAX_LEN ? text.size() : ZQ_PATH_MAX_LEN;
    // A default-constructed view has a null data pointer, and split_file_path_with_valid_check
    // passes such views for an empty half; memcpy must not see null even for zero bytes.
    if (n > 0)
        std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

// Position of the later of the last '/' and the last '\', or npos.
size_t last_separator(std::string_view text) { return text.find_last_of("/\\"); }

// Compares without regard to case by raising only the stem, since the table is all capitals: "con"
// and "Con" both match "CON", while "CONS" fails on length.
bool is_reserved_name(std::string_view stem)
{
    for (std::string_view name : l_fname_resvd_array) {
        if (name.size() != stem.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; i++)
            same = ascii_upper(stem[i]) == name[i];
        if (same)
            return true;
    }
    return false;
}

// Rules for a component that a separator follows.
bool inner_component_ok(std::string_view c)
{
    // An empty component means two separators in a row, as in a//b.
    if (c.empty() || c.front() == ' ' || c.back() == ' ')
        return false;
    // A leading dot is accepted here only for "." and ".." themselves, so .x/file fails;
    // last_component_ok has no such rule and lets a/.x pass.
    return c.front() != '.' || c == "." || c == "..";
}

// The component must not be empty, because front() and back() read it at once;
// is_valid_raw_pathname tests that first.
bool last_component_ok(std::string_view c)
{
    if (c.front() == ' ' || c.back() == ' ' || c.back() == '.')
        return false;
    // The stem ends at the first dot, not the last: aux.tar.gz is judged as "aux" and refused.
    return !is_reserved_name(c.substr(0, c.find('.')));
}

// A path of 1 to 256 bytes.
bool has_path_length(const char* path)
{
    // strnlen stops after 257 bytes, enough to tell 256 from too long without running through an
    // overlong string.
    return path != nullptr && path[0] != '\0' && strnlen(path, ZQ_PATH_BUF_LEN) <= ZQ_PATH_MAX_LEN;
}

}  // namespace

extern "C" {

int32_t get_env_path(const char* name, char* destination)
{
    if (name == nullptr || destination == nullptr)
        return 0;
    // Each of these variables chooses a folder that code or secrets come
    // from: a set-user-ID program must not take it from its caller.
    const char* value = ziz_sys.secure_getenv(name);
    if (value == nullptr)
        return 0;
    size_t len = std::strlen(value);
    // A value that is too long is refused, not cut, since a cut path would name another folder. On
    // each 0 return the destination keeps its former content.
    if (len == 0 || len > ZQ_PATH_MAX_LEN)
        return 0;
    std::memcpy(destination, value, len + 1);
    return 1;
}

int32_t get_env_zqhome(char* destination) { return get_env_path("ZQ_HOME", destination); }

int32_t get_env_zqsvc_path(char* destination) { return get_env_path("ZI_VIR_PATH", destination); }

// Answers the working directory with a '/' at its end, so that a file name can be added directly.
int32_t get_current_dir(char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0 || getcwd(buffer, size) == nullptr)
        return 0;
    size_t len = std::strlen(buffer);
    if (len > 0 && buffer[len - 1] == '/')
        return 1;
    // The added '/' needs a byte beyond what getcwd needed: /tmp fits a size of 5 for getcwd, but
    // 4 + 2 > 5 makes the call answer 0, with the path left in the buffer without its slash.
    if (len + 2 > size)
        return 0;
    buffer[len] = '/';
    buffer[len + 1] = '\0';
    return 1;
}

int32_t get_current_exec_dir(char* buffer, uint32_t size) { return get_current_dir(buffer, size); }

// Removes one separator at most, so a// becomes a/. A path of a single character is kept, which
// preserves the root "/".
void cut_path_end_dir(char* path)
{
    if (path == nullptr)
        return;
    size_t len = std::strlen(path);
    if (len > 1 && is_separator(path[len - 1]))
        path[len - 1] = '\0';
}

int32_t add_path_end_dir(char* path)
{
    if (path == nullptr)
        return 0;
    if (std::strcmp(path, "/") == 0)
        return 1;
    size_t len = std::strlen(path);
    // At 255 bytes the slash brings the text to 256 and the terminator fills byte 257. The test
    // precedes the look at the last byte, so a 256-byte path answers 0 even if it already ends in
    // '/'.
    if (len > ZQ_PATH_MAX_LEN - 1)
        return 0;
    if (len == 0 || path[len - 1] != '/') {
        path[len] = '/';
        path[len + 1] = '\0';
    }
    return 1;
}

int32_t path_is_root_dir(const char* path) { return path != nullptr && std::strcmp(path, "/") == 0; }

// The storage-server root is a bare "+", but the DFS root includes its slash: "$" alone is not a
// root here.
int32_t is_root_dir(const char* path)
{
    if (path == nullptr)
        return 0;
    std::string_view p(path);
    return p == "/" || p == "+" || p == "$/";
}

int32_t utl_is_absolute_unix_dir(const char* path) { return path != nullptr && path[0] == '/'; }

int32_t utl_is_absolute_win_dir(const char* path)
{
    // The order of the tests keeps the reads inside the string: path[1] is read only after a
    // letter, path[2] only after the colon. C: and C:\x match; C:x and C:/x do not.
    return path != nullptr && is_ascii_letter(path[0]) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '\0');
}

int32_t is_absolute_dir(const char* path)
{
    return path != nullptr && (path[0] == '+' || path[0] == '$' || path[0] == '/');
}

int32_t utl_is_absolute_dir_ex(const char* path)
{
    return is_absolute_dir(path) || utl_is_absolute_win_dir(path);
}

int32_t utl_cut_path_root(const char* path, char* destination)
{
    if (path == nullptr || destination == nullptr)
        return 0;
    // Just one leading byte goes: +a/b gives a/b, //a gives /a, and C:\a is copied unchanged.
    copy_path(destination, is_absolute_dir(path) ? path + 1 : path);
    return 1;
}

// A null or empty path answers 1, so a caller that needs a path must test for one separately.
int32_t is_valid_absolute_path(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 1;
    // The first byte is skipped whatever it is; the rest must hold something besides slashes and
    // dots. Thus /a passes, while /, /.. and /./ do not.
    std::string_view rest(path + 1);
    if (rest.empty())
        return 0;
    return rest.find_first_not_of("/.") != std::string_view::npos;
}

// The destination is emptied before the path is read, so the two must not share a buffer.
int32_t utl_cut_path_filename(const char* path, char* destination)
{
    if (destination != nullptr)
        destination[0] = '\0';
    if (path == nullptr || destination == nullptr)
        return 0;
    std::string_view p(path);
    size_t pos = last_separator(p);
    if (pos != std::string_view::npos) {
        copy_path(destination, p.substr(0, pos));
        return 1;
    }
    if (p.front() == '+' || p.front() == '$') {
        copy_path(destination, p.substr(0, 1));
        return 1;
    }
    // A bare file name belongs to the working directory. get_current_dir ends its answer in '/',
    // which cut_path_end_dir takes off again, except for the root.
    std::array<char, ZQ_PATH_BUF_LEN> cwd;
    if (!get_current_dir(cwd.data(), cwd.size()))
        return 0;
    cut_path_end_dir(cwd.data());
    copy_path(destination, cwd.data());
    return 1;
}

// Gives what follows the last separator, so a path ending in one gives an empty name. Without a
// separator a leading '+' or '$' is dropped: +name gives name.
int32_t utl_cut_path(const char* path, char* destination)
{
    if (path == nullptr || destination == nullptr)
        return 0;
    std::string_view p(path);
    size_t pos = last_separator(p);
    if (pos != std::string_view::npos)
        p.remove_prefix(pos + 1);
    else if (!p.empty() && (p.front() == '+' || p.front() == '$'))
        p.remove_prefix(1);
    copy_path(destination, p);
    return 1;
}

// Only '/' separates here, and a path without one is copied whole. A null path counts as empty.
int32_t utl_path_get_dir(const char* path, char* destination, uint32_t size)
{
    std::string_view p(path != nullptr ? path : "");
    size_t pos = p.rfind('/');
    if (pos != std::string_view::npos)
        p = p.substr(0, pos);
    // The extra byte is for the terminator: abc/d leaves abc, which needs a size of at least 4.
    if (destination == nullptr || p.size() + 1 > size)
        return ERR_BUFFER_TOO_SMALL;
    std::memcpy(destination, p.data(), p.size());
    destination[p.size()] = '\0';
    return 0;
}

int32_t split_file_path(const char* path, char* folder, char* file)
{
    return split_file_path_with_valid_check(path, folder, file, 1);
}

int32_t split_file_path_with_valid_check(const char* path, char* folder, char* file,
                                         int32_t check)
{
    if (path == nullptr || path[0] == '\0' || folder == nullptr || file == nullptr)
        return 0;
    // For local paths this check refuses ':' and '\', so the drive and backslash cases below are
    // reached by them only when check is 0.
    if (check && !is_valid_pathname_raw(path, 1))
        return 0;
    std::string_view p(path);
    size_t i = p.find_last_of("/\\:");
    if (i == std::string_view::npos) {
        // With no separator, a path starting with '+' is taken as all folder; another bare name is
        // all file.
        bool all_folder = p.front() == '+';
        copy_path(folder, all_folder ? p : std::string_view());
        copy_path(file, all_folder ? std::string_view() : p);
    } else if (i == 0) {
        // Cutting at position 0 would lose the root, so /f gives "/" and "f". A leading '\' or ':'
        // is no root and stays in the file part.
        bool root = p.front() == '/';
        copy_path(folder, root ? "/" : "");
        copy_path(file, root ? p.substr(1) : p);
    } else {
        // A drive such as D: or D:\ keeps its separator.
        bool drive = p[i] == ':' || p[i - 1] == ':';
        copy_path(folder, p.substr(0, drive ? i + 1 : i));
        copy_path(file, p.substr(i + 1));
    }
    return 1;
}

int32_t utl_get_parent_dir(const char* path, int32_t n, char* destination)
{
    if (path == nullptr || destination == nullptr)
        return 0;
    copy_path(destination, path);
    // Reaching a root or running out of separators ends the loop early and still answers 1. /a/b/c
    // with n = 2 gives /a; a separator at the end takes a step of its own, so /a/b/ with n = 1
    // gives /a/b.
    for (int32_t step = 0; step < n; step++) {
        if (is_root_dir(destination))
            break;
        size_t pos = last_separator(destination);
        if (pos == std::string_view::npos)
            break;
        destination[pos] = '\0';
    }
    return 1;
}

int32_t is_id_char(char byte)
{
    // Where char is signed, bytes from 0x80 up would be negative and fail the range test; as
    // unsigned they are accepted, which lets the bytes of multi-byte UTF-8 characters through.
    auto c = static_cast<unsigned char>(byte);
    if (c >= 0x80)
        return 1;
    if (c < ' ' || c > '~')
        return 0;
    // Both slashes are in this list, so a caller checking a whole path must exempt its separator
    // first.
    return std::string_view("<>?:\"*'/\\|").find(static_cast<char>(c)) == std::string_view::npos;
}

int32_t is_valid_raw_pathname(const char* path, int32_t check_last, char separator)
{
    if (path == nullptr)
        return 0;
    std::string_view p(path);
    // With nothing after the root there is no last component, which is acceptable only when the
    // caller does not ask for one.
    if (p.empty() || (p.size() == 1 && p.front() == separator))
        return check_last == 0;
    for (char c : p)
        if (c != separator && !is_id_char(c))
            return 0;
    // Otherwise the text before a leading separator would count as an empty component and every
    // absolute path would fail.
    if (p.front() == separator)
        p.remove_prefix(1);
    for (;;) {
        size_t end = p.find(separator);
        if (end == std::string_view::npos)
            break;
        if (!inner_component_ok(p.substr(0, end)))
            return 0;
        p.remove_prefix(end + 1);
    }
    // p is now the last component, empty when the path ends in a separator.
    if (!check_last)
        return 1;
    // With check_last a path must end in a usable name: a/ and a/con fail here, though both pass
    // without it.
    return !p.empty() && last_component_ok(p);
}

int32_t is_valid_pathname_raw(const char* path, int32_t check_last)
{
    if (!has_path_length(path))
        return 0;
    // The storage back-ends check their own paths.
    if (path[0] == '+' || path[0] == '$')
        return 1;
    // This test and the pass for '+' and '$' are what set this function apart from
    // utl_is_valid_unix_pathname, which accepts ';' and checks a leading '+' like any other
    // character.
    if (std::strchr(path, ';') != nullptr)
        return 0;
    return is_valid_raw_pathname(path, check_last, '/');
}

int32_t utl_is_valid_unix_pathname(const char* path, int32_t check_last)
{
    if (!has_path_length(path))
        return 0;
    return is_valid_raw_pathname(path, check_last, '/');
}

int32_t utl_is_valid_win_pathname(const char* path, int32_t check_last)
{
    if (!has_path_length(path))
        return 0;
    if (std::strchr(path, ':') != nullptr) {
        // A colon may only follow a drive letter. Checking goes on behind it, where a second colon
        // fails as an invalid character.
        if (!is_ascii_letter(path[0]) || path[1] != ':')
            return 0;
        return is_valid_raw_pathname(path + 2, check_last, '\\');
    }
    return is_valid_raw_pathname(path, check_last, '\\');
}

int32_t utl_path_has_parent_ref(const char* path)
{
    if (path == nullptr)
        return 0;
    std::string_view p(path);
    if (p.size() < 3)
        return 0;
    // The slashes in the patterns make ".." match only as a whole component; a..b and x../y are
    // not parent references.
    return p.find("/../") != std::string_view::npos || p.starts_with("../") || p.ends_with("/..");
}

/* The folder must be a leading part of the path: a folder that merely
   occurs somewhere inside it (/a inside /x/a/b) does not contain it. */
int32_t utl_is_sub_dir(const char* folder, uint32_t folder_length, const char* path,
                       uint32_t path_length)
{
    // The folder is held one byte shorter than the path because a '/' may be added to it. Both
    // lengths are upper limits: a terminator met earlier ends the text.
    if (folder == nullptr || path == nullptr || folder_length >= ZQ_PATH_MAX_LEN ||
        path_length > ZQ_PATH_MAX_LEN)
        return 0;
    std::array<char, ZQ_PATH_BUF_LEN + 1> dir{};
    size_t dir_len = strnlen(folder, folder_length);
    std::memcpy(dir.data(), folder, dir_len);
    // The closing slash makes the match end at a component boundary, so /a does not contain /ab/c.
    // An empty folder becomes "/".
    if (dir_len == 0 || dir[dir_len - 1] != '/')
        dir[dir_len++] = '/';
    std::string_view p(path, strnlen(path, path_length));
    std::string_view d(dir.data(), dir_len);
    if (!p.starts_with(d) || p.size() == d.size())
        return 0;
    // What follows the folder must contain an ASCII letter, digit or '_', so /a// and /a/. do not
    // count as lying below /a.
    for (char c : p.substr(d.size()))
        if (is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_')
            return 1;
    return 0;
}

int32_t utl_fil_path_append(char* base, const char* relative, char* destination)
{
    return utl_fil_path_append_low(base, relative, '/', destination);
}

// Leading ./ and ../ steps of relative are resolved against base, then the rest is joined on; dots
// further inside are left as they are. The caller's base loses a separator at its end, even when
// the call then fails.
int32_t utl_fil_path_append_low(char* base, const char* relative, char separator,
                                char* destination)
{
    if (base == nullptr || relative == nullptr || destination == nullptr)
        return ERR_INVALID_DATA_FILE_NAME;
    cut_path_end_dir(base);
    size_t base_len = std::strlen(base);
    if (base_len > ZQ_PATH_MAX_LEN)
        return ERR_INVALID_DATA_FILE_NAME;
    // The climbing is done on a copy, so ../ steps do not shorten base, and destination may be the
    // same buffer as base. It must not overlap relative, which is still read while destination is
    // written.
    std::array<char, ZQ_PATH_BUF_LEN> work;
    std::memcpy(work.data(), base, base_len + 1);
    std::string_view rel(relative);

    while (!rel.empty() && rel.front() == '.') {
        if (rel.size() >= 2 && rel[1] == separator) {
            rel.remove_prefix(2);
        } else if (rel.size() >= 3 && rel[1] == '.' && rel[2] == separator) {
            std::string_view w(work.data());
            size_t pos = w.rfind(separator);
            // Climbing above a root, or from a base with no separator left, is an error rather
            // than being ignored as in utl_get_simplified_path.
            if (is_root_dir(work.data()) || (w.size() == 1 && w.front() == separator) ||
                pos == std::string_view::npos)
                return ERR_INVALID_DATA_FILE_NAME;
            // Keeps the slash when the parent is the root: /a becomes "/", not an empty string.
            // With /a/b and ../c, work becomes /a and the result is /a/c.
            work[pos == 0 ? 1 : pos] = '\0';
            rel.remove_prefix(3);
        } else {
            break;
        }
    }

    // A relative part that starts with the separator replaces the base altogether.
    if (!rel.empty() && rel.front() == separator) {
        if (rel.size() > ZQ_PATH_MAX_LEN)
            return ERR_INVALID_DATA_FILE_NAME;
        copy_path(destination, rel);
        return 0;
    }
    std::string_view w(work.data());
    // The 1 reserves room for the separator and is counted even when the base already ends in one.
    if (w.size() + rel.size() + 1 > ZQ_PATH_MAX_LEN)
        return ERR_INVALID_DATA_FILE_NAME;
    size_t at = w.size();
    std::memcpy(destination, w.data(), at);
    // A root base brings its own slash, so "/" and x give /x. The test for 0 must come first, as
    // back() needs a non-empty view.
    if (at == 0 || w.back() != '/')
        destination[at++] = separator;
    std::memcpy(destination + at, rel.data(), rel.size());
    destination[at + rel.size()] = '\0';
    return 0;
}

int32_t utl_file_path_dirchar_convert(char* path)
{
    if (path == nullptr)
        return 0;
    size_t len = std::strlen(path);
    if (len == 0 || len > ZQ_PATH_MAX_LEN)
        return 0;
    size_t start = 0;
    char separator = '/';
    // The leading marker is left in place and conversion starts behind it: $\\a\b becomes $/a/b.
    // Only a drive followed by a separator selects '\', so C:/a//b becomes C:\a\b.
    if (path[0] == '+' || path[0] == '$')
        start = 1;
    else if (len > 2 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2]))
        separator = '\\';
    size_t out = start;
    // Runs of separators shrink to one, so out never gets ahead of in and the rewrite can be done
    // in place.
    for (size_t in = start; in < len; in++) {
        if (!is_separator(path[in])) {
            path[out++] = path[in];
        } else if (out == start || path[out - 1] != separator) {
            path[out++] = separator;
        }
    }
    path[out] = '\0';
    cut_path_end_dir(path);
    return 1;
}

/* Works component by component into a fixed area, so no list is needed and
   the path stays as it was when the result would be too long. */
int32_t utl_get_simplified_path(char* path)
{
    if (path == nullptr)
        return -1;
    std::array<char, ZQ_PATH_BUF_LEN> result;
    size_t len = 0;
    std::string_view rest(path);
    while (!rest.empty()) {
        size_t end = rest.find('/');
        std::string_view c = rest.substr(0, end);
        // The npos case needs its own branch: npos + 1 wraps to 0, which would remove nothing and
        // repeat the last component for ever.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (c.empty() || c == ".")
            continue;
        // Drops the last stored component with its slash; at the top there is nothing to drop and
        // the step is ignored, so /a/../../b gives /b.
        if (c == "..") {
            std::string_view r(result.data(), len);
            size_t pos = r.rfind('/');
            len = pos == std::string_view::npos ? 0 : pos;
            continue;
        }
        if (len + 1 + c.size() > ZQ_PATH_MAX_LEN)
            return -1;
        // Each component is stored with a slash before it, so a relative a/b comes out as /a/b.
        // The text can thus grow by one byte, which the caller's buffer must have room for; "/"
        // alone comes out empty with length 0.
        result[len++] = '/';
        std::memcpy(result.data() + len, c.data(), c.size());
        len += c.size();
    }
    std::memcpy(path, result.data(), len);
    path[len] = '\0';
    return static_cast<int32_t>(len);
}

int32_t utl_path_arg_decode(char* list, char separator, uint32_t maximum, int32_t exact,
                            uint32_t* count, char* slots)
{
    // Cleared first and set only on success, so after an error the count is 0 even if some slots
    // were already filled.
    if (count != nullptr)
        *count = 0;
    if (list == nullptr || count == nullptr || slots == nullptr)
        return ERR_TOO_MANY_PATHS;
    char* cursor = list;
    utl_trim_lr_space(&cursor);
    std::string_view rest(cursor);
    uint32_t n = 0;
    for (;;) {
        size_t end = rest.find(separator);
        std::string_view entry = rest.substr(0, end);
        if (entry.size() > ZQ_PATH_MAX_LEN)
            return ERR_PATH_TOO_LONG;
        // Matters on the first round, when maximum is 0; later rounds are stopped by the same test
        // after the separator.
        if (n >= maximum)
            return ERR_TOO_MANY_PATHS;
        // The caller provides maximum × 257 bytes. Widening n first keeps the product from
        // wrapping at 32 bits.
        char* slot = slots + static_cast<size_t>(n) * ZQ_PATH_BUF_LEN;
        std::memcpy(slot, entry.data(), entry.size());
        slot[entry.size()] = '\0';
        n++;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
        // Tested before looking at what follows, so a;b; with ';' and a maximum of 2 fails, while
        // a maximum of 3 gives two entries.
        if (n >= maximum)
            return ERR_TOO_MANY_PATHS;
        // Spaces before an entry are skipped, but those before a separator stay in it. If only
        // spaces or nothing remain, no further slot is used, whereas a;;b does give an empty
        // middle entry.
        size_t next = rest.find_first_not_of(' ');
        if (next == std::string_view::npos)
            break;
        rest.remove_prefix(next);
    }
    if (exact && n != maximum)
        return ERR_TOO_MANY_PATHS;
    *count = n;
    return 0;
}

int64_t utl_get_file_size(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so the size is that of the target.
    if (path == nullptr || stat(path, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // extern "C"
