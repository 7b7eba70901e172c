/* Counting the TCP-detect threads of this test process by the name the
   kernel keeps for them (15 characters of "zpi_tcp_detect_thread"). */
#ifndef ZIZ_TESTS_CLIENT_DETECT_THREADS_H
#define ZIZ_TESTS_CLIENT_DETECT_THREADS_H

#include <dirent.h>

#include <string>

#include "temp_dir.h"

namespace ziz_test {

inline int detect_threads()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.' &&
            read_file(std::string("/proc/self/task/") + e->d_name + "/comm") == "zpi_tcp_detect_\n")
            n++;
    }
    closedir(dir);
    return n;
}

}  // namespace ziz_test

#endif
