/* The table of library placements and the faked owner behind it. */
#include "library_placements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace ziz_test {

// The match is by device and inode, not by path, so a descriptor opened through another name for
// the same file gets the faked owner too. The identity is read here once: a file put at path later
// keeps its true owner.
void fake_owner(ScopedSeam& seam, const std::string& path, uid_t owner)
{
    struct stat target {};
    // A missing path ends this function through the assertion before the seam is changed, but the
    // caller runs on.
    ASSERT_EQ(::stat(path.c_str(), &target), 0) << path;
    auto real = seam.real<&ziz_sys_table::fstat>();
    seam.replace<&ziz_sys_table::fstat>([real, target, owner](int fd, struct stat* st) {
        const int rc = real(fd, st);
        // The buffer is compared after a successful call, as a failed fstat leaves nothing valid
        // in it. Descriptors of other files keep the real answer.
        if (rc == 0 && st->st_dev == target.st_dev && st->st_ino == target.st_ino)
            st->st_uid = owner;
        return rc;
    });
}

std::string library_refusal(const std::string& path, const std::string& reason)
{
    return "library '" + path + "' is not loaded: " + reason + ".";
}

namespace {

void chmod_folder(const std::string& folder, mode_t mode) { ::chmod(folder.c_str(), mode); }

}  // namespace

const std::vector<LibraryPlacement>& library_placements()
{
    using Seam = ScopedSeam;
    using Path = const std::string&;
    // The spoil functions capture nothing, which lets them convert to the plain function pointer
    // of the row. The uid written in two of the reasons has to match kForeignOwner, the default
    // owner of fake_owner.
    static const std::vector<LibraryPlacement> rows = {
        {"as planted", [](Seam&, Path, Path) {}, ""},
        {"file of another user", [](Seam& seam, Path, Path file) { fake_owner(seam, file); },
         "it is owned by another user (uid 4242)"},
        {"folder of another user", [](Seam& seam, Path folder, Path) { fake_owner(seam, folder); },
         "its folder is owned by another user (uid 4242)"},
        {"group-writable folder", [](Seam&, Path folder, Path) { chmod_folder(folder, 0775); },
         "its folder is writable by group or others"},
        {"folder writable by others", [](Seam&, Path folder, Path) { chmod_folder(folder, 0757); },
         "its folder is writable by group or others"},
        // Nobody else may rename a file away in a sticky folder.
        {"sticky folder writable by all",
         [](Seam&, Path folder, Path) { chmod_folder(folder, 01777); }, ""},
        {"group-writable file", [](Seam&, Path, Path file) { ::chmod(file.c_str(), 0664); },
         "it is writable by group or others"},
        {"file writable by others", [](Seam&, Path, Path file) { ::chmod(file.c_str(), 0646); },
         "it is writable by group or others"},
        // The link's target, in a folder of its own below, would be trusted.
        {"symbolic link to a good copy",
         [](Seam&, Path folder, Path file) {
             namespace fs = std::filesystem;
             // With folder /t and file /t/a.so the copy goes to /t/linked/a.so, and /t/a.so
             // becomes the link to it.
             const fs::path target = fs::path(folder) / "linked" / fs::path(file).filename();
             fs::create_directory(target.parent_path());
             ::chmod(target.parent_path().c_str(), 0755);
             // The file has to move away first, since a symbolic link cannot be made over an
             // existing name.
             fs::rename(file, target);
             fs::create_symlink(target, file);
         },
         "it is a symbolic link"},
    };
    return rows;
}

}  // namespace ziz_test
