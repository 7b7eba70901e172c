/* The crypto service started afresh over a temporary installation whose
   external cipher folder holds copies of the stand-in cipher library. A test
   plants copies, configures each before the start (rows, library name and
   type, answers), may drop exported names through the loader's seam and
   sets CIPHER_PATH; the fixture stops the service and restores the starts
   that were held before. */
#ifndef ZIZ_TESTS_SUPPORT_EXT_CIPHER_FIXTURE_H
#define ZIZ_TESTS_SUPPORT_EXT_CIPHER_FIXTURE_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"
#include "log_capture.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {

class ExtLibTest : public ::testing::Test {
protected:
    using configure_fn = void (*)(const char*, int32_t, const char*);
    using answer_fn = void (*)(const char*, int32_t);
    using count_fn = int (*)(const char*);
    using trace_fn = const char* (*)(void);

    ExtLibTest() : home_env_("ZQ_HOME", home_.path().c_str())
    {
        folder_ = home_.path() + "/bin/external_crypto_libs";
        std::filesystem::create_directories(folder_);
        ::chmod(folder_.c_str(), 0755);
        current_ = this;
    }

    ~ExtLibTest() override
    {
        stop();
        for (auto& [path, handle] : handles_)
            dlclose(handle);
    }

    /* A copy of the stand-in under the name, in the folder (default: the
       installation's), with the given mode. */
    std::string plant(const std::string& file, const std::string& folder = "", mode_t mode = 0755)
    {
        std::string path = (folder.empty() ? folder_ : folder) + "/" + file;
        std::filesystem::copy_file(ZIZ_FAKE_CIPHER_LIB, path,
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(path.c_str(), mode);
        return path;
    }

    /* The copy's own state, reached before the service loads it: the same
       path opens the same instance. */
    void* open_copy(const std::string& path)
    {
        auto it = handles_.find(path);
        if (it != handles_.end())
            return it->second;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        handles_[path] = handle;
        return handle;
    }

    template <typename Fn>
    Fn control(const std::string& path, const char* name)
    {
        return reinterpret_cast<Fn>(dlsym(open_copy(path), name));
    }

    void configure(const std::string& path, const char* name, int32_t type, const char* rows)
    {
        control<configure_fn>(path, "fake_cipher_configure")(name, type, rows);
    }

    void set_answer(const std::string& path, const char* what, int32_t value)
    {
        control<answer_fn>(path, "fake_cipher_set_answer")(what, value);
    }

    int count(const std::string& path, const char* what)
    {
        return control<count_fn>(path, "fake_cipher_count")(what);
    }

    std::string trace(const std::string& path)
    {
        return control<trace_fn>(path, "fake_cipher_trace")();
    }

    /* The library at the path lacks the exported name (through the seam). */
    void drop(const std::string& path, const std::string& name)
    {
        open_copy(path);
        dropped_[path].insert(name);
        if (!seam_on_) {
            seam_.loader({nullptr, sym_without_dropped, nullptr});
            seam_on_ = true;
        }
    }

    void set_cipher_path(const std::string& path) { cipher_path_ = path; }

    void start()
    {
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
        started_ = true;
    }

    void stop()
    {
        if (started_)
            cyt_sys_destroy(nullptr);
        started_ = false;
    }

    const std::string& folder() const { return folder_; }
    const std::string& home() const { return home_.path(); }

    LogCapture log_;

private:
    static void read_path(char* path, uint32_t size)
    {
        std::snprintf(path, size, "%s", current_ != nullptr ? current_->cipher_path_.c_str() : "");
    }

    static void* sym_without_dropped(void* handle, const char* symbol)
    {
        for (auto& [path, names] : current_->dropped_)
            if (current_->handles_[path] == handle && names.count(symbol) != 0)
                return nullptr;
        return ziz_loader_default.sym(handle, symbol);
    }

    /* Stops the starts held before the test and makes them again once
       everything else of the fixture (environment, seam) is put back. */
    class HeldStarts {
    public:
        HeldStarts() : saved_reader_(cyt_set_cipher_path_reader(read_path))
        {
            while (cyt_get_g_cyt_inited() > 0) {
                cyt_sys_destroy(nullptr);
                ++held_;
            }
        }
        ~HeldStarts()
        {
            cyt_set_cipher_path_reader(saved_reader_);
            current_ = nullptr;
            for (int32_t i = 0; i < held_; ++i)
                EXPECT_EQ(cyt_sys_init(nullptr), 0);
        }
        HeldStarts(const HeldStarts&) = delete;
        HeldStarts& operator=(const HeldStarts&) = delete;

    private:
        cyt_cipher_path_reader saved_reader_;
        int32_t held_ = 0;
    };

    static inline ExtLibTest* current_ = nullptr;
    HeldStarts held_;
    TempDir home_;
    ScopedEnv home_env_;
    std::string folder_;
    std::string cipher_path_;
    bool started_ = false;
    std::map<std::string, void*> handles_;
    std::map<std::string, std::set<std::string>> dropped_;
    ScopedSeam seam_;
    bool seam_on_ = false;
};

}  // namespace ziz_test

#endif
