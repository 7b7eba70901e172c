/* A self-clearing loop device: attached through /dev/loop-control, held
   open, detached when the holder goes. */
#include "loop_device.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace ziz_test {
namespace {

/* Another run may take the free device first: a few tries. */
constexpr int kAttempts = 8;

}  // namespace

// Success shows in fd_ and path_ being set together. Each failure leaves fd_ at -1 and path_
// empty, with the reason in why_.
LoopDevice::LoopDevice(const std::string& backing)
{
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why_ = std::string("no /dev/loop-control: ") + std::strerror(errno);
        return;
    }
    int file = open(backing.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0) {
        why_ = "cannot open " + backing + ": " + std::strerror(errno);
        close(control);
        return;
    }
    // A set fd_ ends the loop after success; a lost race goes round again, and other errors break
    // out.
    for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
        int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            why_ = std::string("no free loop device: ") + std::strerror(errno);
            break;
        }
        // The control device answers with a number: 3 stands for /dev/loop3.
        std::string device = "/dev/loop" + std::to_string(number);
        int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            why_ = "cannot open " + device + ": " + std::strerror(errno);
            break;
        }
        if (ioctl(fd, LOOP_SET_FD, file) != 0) {
            // Building the text and closing the descriptor may change errno, and the choice below
            // still needs it.
            const int error = errno;
            why_ = "cannot attach " + device + ": " + std::strerror(error);
            close(fd);
            // Asking for a free device does not reserve it, so another process can attach in
            // between. The next round asks for a new number.
            if (error == EBUSY)
                continue;
            break;
        }
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(fd, LOOP_SET_STATUS64, &info) != 0) {
            why_ = "cannot make " + device + " clear itself: " + std::strerror(errno);
            // Clearing itself was not set, so closing alone would leave the device attached to the
            // file.
            ioctl(fd, LOOP_CLR_FD, 0);
            close(fd);
            break;
        }
        fd_ = fd;
        path_ = device;
        // An earlier busy round may have left its reason here.
        why_.clear();
    }
    // The attached device keeps its own reference to the backing file.
    close(file);
    close(control);
}

LoopDevice::~LoopDevice()
{
    if (fd_ < 0)
        return;
    ioctl(fd_, LOOP_CLR_FD, 0);
    close(fd_);
}

}  // namespace ziz_test
