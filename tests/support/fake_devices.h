/*
 * Device nodes without root: regular files of a test folder that the
 * system-call seam shows as block devices or character devices of a given
 * number (stat, lstat, fstat, fstatat), a block device answering its size
 * to BLKGETSIZE64 from the file's length, and test folders shown under
 * another name such as a folder of "/dev" (open, opendir, access and the
 * stat family). The raw-device rules run on any
 * machine this way; what the kernel itself shows keeps one real loop
 * device (loop_device.h).
 */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_DEVICES_H
#define ZIZ_TESTS_SUPPORT_FAKE_DEVICES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "seam.h"

namespace ziz_test {

class FakeDevices {
public:
    /* Installs the seam entries; they answer as the system does for every
       file that is not one of the nodes. */
    FakeDevices();
    FakeDevices(const FakeDevices&) = delete;
    FakeDevices& operator=(const FakeDevices&) = delete;

    /* Shows the file at path, made empty when it is missing, as a device
       node of the kind (S_IFBLK or S_IFCHR) and number. Before the nodes
       are used: the entries read the list without a lock. */
    void add(const std::string& path, mode_t kind, unsigned major, unsigned minor);

    /* Shows the folder real under the name shown (such as "/dev/zqtest"):
       opening, listing and examining a path below shown reach the same
       path below real. Before the paths are used, as add; from the first
       call on, the object holds the open, opendir and access entries. */
    void map_folder(const std::string& shown, const std::string& real);

private:
    struct Node {
        mode_t kind;
        dev_t number;
    };
    /* The node a real answer describes, or nullptr. */
    const Node* node_of(const struct stat& st) const;
    /* A real answer made that of the node it describes. */
    void dress(struct stat* st) const;

    /* path with a mapped folder's prefix replaced. */
    std::string mapped(const char* path) const;

    std::map<std::pair<dev_t, ino_t>, Node> nodes_;
    std::vector<std::pair<std::string, std::string>> folders_;
    ScopedSeam seam_;
};

}  // namespace ziz_test

#endif
