/*
 * A real loop device over a file, for the one test that checks what only
 * the kernel shows of a block device. It is set to clear itself when its
 * last descriptor closes, and this object holds one descriptor for its
 * life: the device goes when the object does, and with the process however
 * that ends, a crash or a kill included.
 */
#ifndef ZIZ_TESTS_SUPPORT_LOOP_DEVICE_H
#define ZIZ_TESTS_SUPPORT_LOOP_DEVICE_H

#include <string>

namespace ziz_test {

class LoopDevice {
public:
    /* Attaches a free loop device to the file; path() stays empty, and
       why() says why, when that cannot be done here (no root, no loop
       devices). */
    explicit LoopDevice(const std::string& backing);
    /* Detaches the device. */
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return path_; }
    const std::string& why() const { return why_; }

private:
    std::string path_;
    std::string why_;
    int fd_ = -1;
};

}  // namespace ziz_test

#endif
