/* What the host-file tests share: the parameter records with their
   defaults (as the parameter tests set them up), host hooks that answer as
   a host would (a path is acceptable when its folder exists; numbers read
   as decimal), and a folder below the build tree for files to read. */
#ifndef ZIZ_TESTS_PARAMFILES_FIXTURE_H
#define ZIZ_TESTS_PARAMFILES_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "../params/params_fixture.h"
#include "base/console.h"
#include "params/cfg_hook.h"
#include "temp_dir.h"

namespace ziz_test {

inline int32_t host_dir_exists(const char* path)
{
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// The control file's folder must exist.
inline int32_t host_ctl_ok(const char* path)
{
    std::string p(path != nullptr ? path : "");
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? 0 : host_dir_exists(p.substr(0, slash).c_str());
}

inline int32_t host_str2int(const char* text, uint32_t length, uint64_t* out, void*)
{
    std::string t(text, length);
    char* end = nullptr;
    const long long v = strtoll(t.c_str(), &end, 10);
    if (t.empty() || end == nullptr || *end != '\0')
        return -6803;
    *out = static_cast<uint64_t>(v);
    return 0;
}

/* The hook table a test changes comes back afterwards. */
class HostHooks {
public:
    HostHooks() : saved_(global_cfg_hook)
    {
        global_cfg_hook.path_check = reinterpret_cast<cfg_hook_any_fn>(host_dir_exists);
        global_cfg_hook.ctl_path_check = reinterpret_cast<cfg_hook_any_fn>(host_ctl_ok);
        global_cfg_hook.str2int = host_str2int;
    }
    ~HostHooks() { global_cfg_hook = saved_; }
    HostHooks(const HostHooks&) = delete;
    HostHooks& operator=(const HostHooks&) = delete;

private:
    cfg_hook saved_;
};

/* Console output on, as a server prints its start-up messages. */
class ConsoleOn {
public:
    ConsoleOn() : saved_(enable_aq_print) { enable_aq_print = 1; }
    ~ConsoleOn() { enable_aq_print = saved_; }
    ConsoleOn(const ConsoleOn&) = delete;
    ConsoleOn& operator=(const ConsoleOn&) = delete;

private:
    int32_t saved_;
};

class FilesTest : public ParamsTest {
protected:
    HostHooks hooks_;
    ConsoleOn console_;
};

}  // namespace ziz_test

#endif
