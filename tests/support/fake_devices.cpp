/* Device nodes shown through the system-call seam over regular files. */
#include "fake_devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>

namespace ziz_test {

using T = ziz_sys_table;

// Makes regular files pass for device nodes by putting lambdas into the system-call seam that call
// the real entry and then edit its answer. A path goes through mapped() first, the real call fills
// the stat buffer, and dress() rewrites that buffer when its device and inode pair is found in
// nodes_. add() fills nodes_ and map_folder() fills folders_, and the lambdas read both at call
// time, so entries added after construction still take effect. The lambdas capture this, which
// ties them to this one object.
FakeDevices::FakeDevices()
{
    seam_.replace<&T::stat>([this](const char* path, struct stat* st) {
        int r = seam_.real<&T::stat>()(mapped(path).c_str(), st);
        if (r == 0)
            dress(st);
        return r;
    });
    seam_.replace<&T::lstat>([this](const char* path, struct stat* st) {
        int r = seam_.real<&T::lstat>()(mapped(path).c_str(), st);
        if (r == 0)
            dress(st);
        return r;
    });
    seam_.replace<&T::fstat>([this](int fd, struct stat* st) {
        int r = seam_.real<&T::fstat>()(fd, st);
        if (r == 0)
            dress(st);
        return r;
    });
    seam_.replace<&T::fstatat>([this](int dir_fd, const char* path, struct stat* st, int flags) {
        int r = seam_.real<&T::fstatat>()(dir_fd, mapped(path).c_str(), st, flags);
        if (r == 0)
            dress(st);
        return r;
    });
    /* A block device's size is its backing file's length. */
    seam_.replace<&T::ioctl>([this](int fd, unsigned long request, void* argument) {
        struct stat st;
        // The real fstat is asked because the seam's own answer would carry the size 0 that
        // dress() sets for a node. Character nodes and other requests fall through to the real
        // ioctl.
        if (request == BLKGETSIZE64 && seam_.real<&T::fstat>()(fd, &st) == 0) {
            const Node* node = node_of(st);
            if (node != nullptr && node->kind == S_IFBLK) {
                *static_cast<uint64_t*>(argument) = static_cast<uint64_t>(st.st_size);
                return 0;
            }
        }
        return seam_.real<&T::ioctl>()(fd, request, argument);
    });
}

void FakeDevices::add(const std::string& path, mode_t kind, unsigned major, unsigned minor)
{
    // Without O_TRUNC an existing file keeps its bytes, and so the length that BLKGETSIZE64 will
    // report.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        ADD_FAILURE() << "cannot make the node " << path;
    } else {
        // The key is the file's identity, not its path, so a node is also recognised through a
        // descriptor or a hard link. Adding the same file again replaces its kind and number.
        nodes_[{st.st_dev, st.st_ino}] = Node{kind, makedev(major, minor)};
    }
    if (fd >= 0)
        close(fd);
}

void FakeDevices::map_folder(const std::string& shown, const std::string& real)
{
    // Taken only once a folder is mapped, so that plain device nodes leave
    // these entries to the tests' own seams.
    if (folders_.empty()) {
        seam_.replace<&T::open>([this](const char* path, int flags, mode_t mode) {
            return seam_.real<&T::open>()(mapped(path).c_str(), flags, mode);
        });
        seam_.replace<&T::opendir>([this](const char* path) {
            return seam_.real<&T::opendir>()(mapped(path).c_str());
        });
        seam_.replace<&T::access>([this](const char* path, int mode) {
            return seam_.real<&T::access>()(mapped(path).c_str(), mode);
        });
    }
    folders_.emplace_back(shown, real);
}

std::string FakeDevices::mapped(const char* path) const
{
    if (path == nullptr)
        return {};
    const std::string p(path);
    // The character after the prefix must be a slash or the end: with "/dev/zq" shown, "/dev/zq/a"
    // is mapped but "/dev/zqx" is not. The first matching folder in order of adding wins.
    for (const auto& [shown, real] : folders_)
        if (p.compare(0, shown.size(), shown) == 0 && (p.size() == shown.size() || p[shown.size()] == '/'))
            return real + p.substr(shown.size());
    return p;
}

const FakeDevices::Node* FakeDevices::node_of(const struct stat& st) const
{
    auto it = nodes_.find({st.st_dev, st.st_ino});
    return it == nodes_.end() ? nullptr : &it->second;
}

void FakeDevices::dress(struct stat* st) const
{
    const Node* node = node_of(*st);
    if (node == nullptr)
        return;
    // Only the file type is exchanged and the low permission bits stay: a regular file of mode
    // 0600 shown as S_IFBLK keeps 0600.
    st->st_mode = node->kind | (st->st_mode & 07777);
    st->st_rdev = node->number;
    /* As the kernel answers for a device node. */
    st->st_size = 0;
}

}  // namespace ziz_test
