/*
 * The dump file of a message that failed its check: the raw bytes as they
 * arrived, in the log folder beside the working folder, named after the
 * local time of the failure. It may hold a session's secrets, so it is
 * private to the owner and never written through a symbolic link, and the
 * bodies of login and password-change messages are left out.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "base/event_log.h"
#include "base/sys_calls.h"
#include "base/text_util.h"
#include "net/comm_msg_frame.h"
#include "os/file_copy.h"

namespace {

bool write_all(int fd, const uint8_t* data, size_t length)
{
    while (length > 0) {
        ssize_t n = ziz_sys.write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool write_zeros(int fd, size_t length)
{
    static const uint8_t zeros[4096] = {};
    while (length > 0) {
        const size_t n = std::min(length, sizeof zeros);
        if (!write_all(fd, zeros, n))
            return false;
        length -= n;
    }
    return true;
}

/* A new file of mode 0600: an old file or link of the same name (two dumps
   in one millisecond) is removed first instead of being followed. */
int create_private(const char* path)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ziz_sys.open(path, flags, 0600);
    if (fd < 0 && errno == EEXIST && ziz_sys.unlink(path) == 0)
        fd = ziz_sys.open(path, flags, 0600);
    return fd;
}

bool is_secret(const uint8_t* msg, uint32_t length)
{
    if (length < COMM_MSG_HDR_LEN)
        return false;
    const uint16_t cmd = ziz::net::msg_cmd(msg);
    return cmd == COMM_CMD_LOGIN || cmd == COMM_CMD_ALTER_PASSWORD;
}

}  // namespace

extern "C" int32_t comm_msg_dump(const uint8_t* msg, uint32_t length)
{
    int32_t year, month, day, hour, minute, second, msec;
    elog_time_now(&year, &month, &day, &hour, &minute, &second, &msec);
    char stamp[64];
    zq_snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", year, month, day, hour, minute,
                second, msec);
    char path[COMM_MSG_DUMP_PATH_MAX + 2];
    const int n = snprintf(path, sizeof path, "..%s%s%scomm_msg_%s.dmp", "/", "log", "/", stamp);
    if (n < 0 || static_cast<uint32_t>(n) > COMM_MSG_DUMP_PATH_MAX || !is_valid_pathname(path, 1))
        return COMM_ERR_DUMP_PATH;
    const int fd = create_private(path);
    if (fd < 0)
        return COMM_ERR_FILE;
    const uint32_t size = std::min(length, COMM_MSG_DUMP_MAX);
    bool ok;
    if (is_secret(msg, size))
        ok = write_all(fd, msg, COMM_MSG_HDR_LEN) && write_zeros(fd, size - COMM_MSG_HDR_LEN);
    else
        ok = write_all(fd, msg, size);
    /* A short file is not passed off as a dump. */
    ziz_sys.close(fd);
    return ok ? 0 : COMM_ERR_FILE;
}
