/* A file path in a folder of its own under the temporary folder for targets that read
   files by path, and a folder for targets that lay several or large files;
   each is removed when the run ends. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_TEMP_FILE_H
#define ZIZ_TESTS_FUZZ_FUZZ_TEMP_FILE_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

/* The same path on every call of one run: <tmp>/<prefix>_XXXXXX/<name>. */
inline const std::string& path(const char* prefix, const char* name)
{
    if (g_path.empty()) {
        std::string pattern = ziz_fuzz::tmp_root() + "/" + prefix + "_XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        g_dir = pattern;
        g_path = g_dir + "/" + name;
        atexit(remove_file);
    }
    return g_path;
}

/* A folder of its own for targets that lay several or large files, in
   memory where the machine has a tmpfs (/dev/shm), else under $TMPDIR or /tmp; the
   folder and what is left in it go when the run ends. One a run. */
inline const std::string& dir(const char* prefix)
{
    static std::string made;
    if (made.empty()) {
        for (const std::string& root : {std::string("/dev/shm"), ziz_fuzz::tmp_root()}) {
            std::string pattern = root + "/" + prefix + "_XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                made = pattern;
                break;
            }
        }
        FUZZ_CHECK(!made.empty());
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
    }
    return made;
}

}  // namespace fuzz_temp

#endif
