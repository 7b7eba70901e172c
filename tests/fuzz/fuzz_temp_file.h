/* A file path in a folder of its own under /tmp for targets that read
   files by path; the file and the folder are removed when the run ends. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_TEMP_FILE_H
#define ZIZ_TESTS_FUZZ_FUZZ_TEMP_FILE_H

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz_check.h"

namespace fuzz_temp {

inline std::string g_dir;
inline std::string g_path;

inline void remove_file()
{
    unlink(g_path.c_str());
    rmdir(g_dir.c_str());
}

/* The same path on every call of one run: /tmp/<prefix>_XXXXXX/<name>. */
inline const std::string& path(const char* prefix, const char* name)
{
    if (g_path.empty()) {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        g_dir = pattern;
        g_path = g_dir + "/" + name;
        atexit(remove_file);
    }
    return g_path;
}

}  // namespace fuzz_temp

#endif
