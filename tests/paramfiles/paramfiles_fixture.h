/* What the host-file tests share: the parameter records with their
   defaults (as the parameter tests set them up), host hooks that answer as
   a host would (a path is acceptable when its folder exists; numbers read
   as decimal), and a folder for files to read whose paths the server's
   rules judge (seam.h: DataDir). */
#ifndef ZIZ_TESTS_PARAMFILES_FIXTURE_H
#define ZIZ_TESTS_PARAMFILES_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/console.h"
#include "console_capture.h"
#include "hex_fixture.h"
#include "paramfiles/ini_text.h"
#include "params/cfg_hook.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_read.h"
#include "seam.h"

namespace ziz_test {

/* The bytes of hand-typed hex (with '#' comments). */
/* A parameter value as the setters take it: the number in the pointer. */
inline void* num(int64_t v) { return reinterpret_cast<void*>(static_cast<intptr_t>(v)); }

inline std::vector<uint8_t> hex_bytes(const std::string& text)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(parse_hex_fixture(text, out, error)) << error;
    return out;
}

/* A live text set as the writers set it, under the parameter lock. */
inline void set_live_text(uint32_t number, const char* text)
{
    ini_enter();
    ini_set_str_value(number, text);
    ini_leave();
}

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

class FilesTest : public ParamsTest {
protected:
    HostHooks hooks_;
    // Console output on, as a server prints its start-up messages.
    PrintSwitch console_{true};
};

/* A zq.ini in a data folder, named as the live record's file, beside
   a control-file path whose folder exists; the records' side lists and
   the path lists are freed afterwards. */
class ZqIniTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ini_clear_trash(&global_ini_info);
        ini_startup_steps = ini_startup_ops{};
        ctl_sys_init();
        temp_ctl_sys_init();
        mkdir((dir_.path() + "/ctl").c_str(), 0700);
        ctl_sys_add_file((dir_.path() + "/ctl/zq.ctl").c_str(), 1);
        path_ = dir_.write("zq.ini", base_text());
        strncpy(global_ini_info.ini_path, path_.c_str(), INI_PATH_SIZE - 1);
    }
    void TearDown() override
    {
        for (ini_info* r : {&global_ini_info, &temp_ini_info}) {
            ziz_paramfiles::ip_lists_free(r);
            ini_load_htab_destroy(r);
            ini_file_name_convert_lst_destroy(r);
            ini_clear_trash(r);
        }
        ctl_sys_destory();
        temp_ctl_sys_destory();
    }
    virtual std::string base_text() const
    {
        return "CTL_PATH = " + dir_.path() + "/ctl/zq.ctl\nINSTANCE_NAME = ZQSVR\nBUFFER = 100\nMEMORY_TARGET = 77\n";
    }
    /* The value of a row's line as the rewrite writes it. */
    static std::string value_of(const std::string& text, const std::string& name)
    {
        const std::string key = "\t\t" + name + std::string(name.size() < 32 ? 32 - name.size() : 1, ' ') + "= ";
        const size_t at = text.find(key);
        if (at == std::string::npos)
            return "<absent>";
        const size_t end = text.find_first_of(" \n", at + key.size());
        return text.substr(at + key.size(), end - at - key.size());
    }

    DataDir dir_;
    std::string path_;
};

}  // namespace ziz_test

#endif
