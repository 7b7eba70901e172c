/* What the tests of secret files (wallets, column keys) do where the library
   examines an open descriptor: fake another owner, or swap a name just
   after the judgement, as another user racing the check would. */
#ifndef ZIZ_TESTS_CLIENT_JUDGED_FILE_SEAM_H
#define ZIZ_TESTS_CLIENT_JUDGED_FILE_SEAM_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

#include <functional>
#include <memory>
#include <string>

#include "base/sys_calls.h"
#include "seam.h"

namespace ziz_test {

/* The file or folder a path names (a link itself, not its target). */
struct JudgedId {
    dev_t dev = 0;
    ino_t ino = 0;
};

inline JudgedId judged_id(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

/* Each examination of a descriptor of that file or folder passes through
   seen(st), after the real one. */
inline void on_examined(ScopedSeam& seam, JudgedId id, std::function<void(struct stat*)> seen)
{
    seam.replace<&ziz_sys_table::fstat>([&seam, id, seen](int fd, struct stat* st) {
        const int r = seam.real<&ziz_sys_table::fstat>()(fd, st);
        if (r == 0 && st->st_dev == id.dev && st->st_ino == id.ino)
            seen(st);
        return r;
    });
}

/* A user neither this one nor root, and how a refusal words him. */
inline uid_t other_owner() { return ::geteuid() + 1000; }

inline std::string other_owner_words()
{
    return "is owned by another user (uid " + std::to_string(other_owner()) + ")";
}

/* Wherever the library examines that file or folder, owner owns it. */
inline void fake_owner(ScopedSeam& seam, JudgedId id, uid_t owner)
{
    on_examined(seam, id, [owner](struct stat* st) { st->st_uid = owner; });
}

/* Runs swap once, right after the library's first examination of that
   file: between its judgement and its read. The flag tells whether it ran. */
inline std::shared_ptr<bool> swap_after_judgement(ScopedSeam& seam, JudgedId id,
                                                  std::function<void()> swap)
{
    auto swapped = std::make_shared<bool>(false);
    on_examined(seam, id, [swapped, swap](struct stat*) {
        if (!*swapped) {
            *swapped = true;
            swap();
        }
    });
    return swapped;
}

/* The ways another user puts his file under a name: his file renamed
   over it, or the name turned into a link to it. */
struct NameSwap {
    const char* what;
    void (*swap)(const std::string& theirs, const std::string& name);
};

inline void swap_by_rename(const std::string& theirs, const std::string& name)
{
    if (::rename(theirs.c_str(), name.c_str()) != 0)
        ADD_FAILURE() << "rename onto " << name;
}

inline void swap_by_link(const std::string& theirs, const std::string& name)
{
    ::unlink(name.c_str());
    if (::symlink(theirs.c_str(), name.c_str()) != 0)
        ADD_FAILURE() << "symlink " << name;
}

inline constexpr NameSwap kNameSwaps[] = {
    {"another file renamed into place", swap_by_rename},
    {"the name turned into a link to another file", swap_by_link},
};

}  // namespace ziz_test

#endif
