/* Paths taken apart, joined and normalised, on arbitrary text of up to 256
   characters: the normal form agrees with a stack of components kept here
   and is its own normal form; a split path joins back to itself; parents
   are prefixes; joined paths and decoded path lists stay within their
   buffers and are terminated. */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/path.h"
#include "fuzz_check.h"

namespace {

using PathBuf = std::vector<char>;

// The zero fill supplies the terminator, so s must be shorter than ZQ_PATH_BUF_LEN; the caller
// cuts its text to ZQ_PATH_MAX_LEN first.
PathBuf buffer_of(const std::string& s)
{
    PathBuf b(ZQ_PATH_BUF_LEN, '\0');
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}

/* "/a/b" from the components, ".." dropping the last, "" and "." none. */
std::string normal_form(const std::string& path, bool* fits)
{
    std::vector<std::string> parts;
    size_t from = 0;
    // With <=, a path ending in '/' gets one more round with an empty component, which is skipped:
    // for "a/", from goes 0, 2, 3.
    while (from <= path.size()) {
        const size_t end = std::min(path.find('/', from), path.size());
        const std::string c = path.substr(from, end - from);
        from = end + 1;
        if (c.empty() || c == ".")
            continue;
        // At the root there is nothing to drop, so "/../a" gives "/a".
        if (c == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(c);
        // The length is measured after each component, not at the end: a prefix that grows too
        // long counts as not fitting even if a later ".." would shorten it again.
        std::string sofar;
        for (const auto& p : parts)
            sofar += "/" + p;
        if (sofar.size() > ZQ_PATH_MAX_LEN)
            *fits = false;
    }
    // "a/./b/../c" leaves the parts a and c, giving "/a/c" of length 4; a path without remaining
    // parts gives the empty string and length 0.
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out;
}

/* The path sits in a buffer of at least 257 bytes, as the result, always
   absolute, may be longer than a relative path. */
void check_simplified(const std::string& path)
{
    std::vector<char> work(std::max<size_t>(path.size() + 1, ZQ_PATH_BUF_LEN), '\0');
    std::memcpy(work.data(), path.data(), path.size());
    const int32_t rc = utl_get_simplified_path(work.data());
    bool fits = true;
    const std::string want = normal_form(path, &fits);
    if (!fits) {
        FUZZ_CHECK(rc == -1);
        return;
    }
    FUZZ_CHECK(rc == static_cast<int32_t>(want.size()));
    FUZZ_CHECK(std::string(work.data()) == want);
    FUZZ_CHECK(utl_get_simplified_path(work.data()) == rc);
    FUZZ_CHECK(std::string(work.data()) == want);
}

void check_path_split(const std::string& path)
{
    // Filled with 'x' rather than zeros, so that a missing terminator is not hidden.
    PathBuf folder(ZQ_PATH_BUF_LEN, 'x'), file(ZQ_PATH_BUF_LEN, 'x');
    if (split_file_path_with_valid_check(path.c_str(), folder.data(), file.data(), 0) == 0) {
        FUZZ_CHECK(path.empty());
        return;
    }
    const std::string f(folder.data()), n(file.data());
    const size_t i = path.find_last_of("/\\:");
    if (i == std::string::npos) {
        FUZZ_CHECK(f + n == path);
    } else if (i == 0) {
        // With the only separator in front, either split is accepted: "/a" as "/" and "a", or the
        // whole text as file name with an empty folder.
        FUZZ_CHECK((f == "/" && "/" + n == path) || (f.empty() && n == path));
    } else {
        // The separator is dropped from the folder except after a drive: "/a/b" gives "/a" and
        // "b", but "C:\x" gives "C:\" and "x", and "C:x" gives "C:" and "x".
        const bool drive = path[i] == ':' || path[i - 1] == ':';
        FUZZ_CHECK(n == path.substr(i + 1));
        FUZZ_CHECK(f == path.substr(0, drive ? i + 1 : i));
    }
}

void check_parents(const std::string& path, int32_t n)
{
    PathBuf parent(ZQ_PATH_BUF_LEN, 'x');
    FUZZ_CHECK(utl_get_parent_dir(path.c_str(), n, parent.data()) == 1);
    const std::string p(parent.data());
    // Holds for every n, and also fails if the parent is longer than the path.
    FUZZ_CHECK(path.compare(0, p.size(), p) == 0);
}

void check_append(const std::string& base, const std::string& relative)
{
    PathBuf b = buffer_of(base);
    // The extra last byte is a guard that must survive whatever the call returns; both inputs
    // together can exceed the buffer.
    PathBuf out(ZQ_PATH_BUF_LEN + 1, '\x7E');
    const int32_t rc = utl_fil_path_append(b.data(), relative.c_str(), out.data());
    if (rc == 0 || rc == 1) {
        FUZZ_CHECK(std::memchr(out.data(), '\0', ZQ_PATH_BUF_LEN) != nullptr);
    }
    FUZZ_CHECK(out[ZQ_PATH_BUF_LEN] == '\x7E');
}

void check_path_list(const std::string& list, char separator, uint32_t maximum)
{
    std::vector<char> work(list.begin(), list.end());
    work.push_back('\0');
    std::vector<char> slots(static_cast<size_t>(maximum) * ZQ_PATH_BUF_LEN + 1, '\x7E');
    // Above any maximum passed here, so a success that leaves count unset fails the range check.
    uint32_t count = 99;
    const int32_t rc = utl_path_arg_decode(work.data(), separator, maximum, 0, &count, slots.data());
    FUZZ_CHECK(slots.back() == '\x7E');
    if (rc == 0) {
        FUZZ_CHECK(count >= 1 && count <= maximum);
        for (uint32_t k = 0; k < count; ++k) {
            const char* slot = slots.data() + static_cast<size_t>(k) * ZQ_PATH_BUF_LEN;
            FUZZ_CHECK(std::memchr(slot, '\0', ZQ_PATH_BUF_LEN) != nullptr);
            // An empty slot passes too, as the empty string is found in any list.
            FUZZ_CHECK(list.find(slot) != std::string::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t n = in.ConsumeIntegralInRange<int32_t>(0, 8);
    const char separator = in.ConsumeBool() ? ',' : in.ConsumeIntegral<char>();
    const uint32_t maximum = in.ConsumeIntegralInRange<uint32_t>(1, 8);
    std::string other = in.ConsumeRandomLengthString(ZQ_PATH_MAX_LEN);
    std::string path = in.ConsumeRemainingBytesAsString();
    // Cut only at the first NUL, not at ZQ_PATH_MAX_LEN, so that overlong paths reach the
    // normaliser.
    check_simplified(path.substr(0, path.find('\0')));
    path = path.substr(0, std::min(path.find('\0'), size_t{ZQ_PATH_MAX_LEN}));
    other = other.substr(0, other.find('\0'));
    check_path_split(path);
    check_parents(path, n);
    check_append(path, other);
    if (separator != '\0')
        check_path_list(path, separator, maximum);
    return 0;
}
