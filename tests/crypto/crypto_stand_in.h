/* What the cryptography tests share: a fixture that stops the service
   (which the library started at load) and starts it again afterwards, and
   a stand-in libcrypto handed out by the loader's seam under the name
   "libcrypto.so": the real library's entry points, less those a test
   drops and with those a test replaces, such as the thread callbacks of
   OpenSSL 1.0 that the real library no longer has. */
#ifndef ZIZ_TESTS_CRYPTO_CRYPTO_STAND_IN_H
#define ZIZ_TESTS_CRYPTO_CRYPTO_STAND_IN_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "base/dlload.h"
#include "crypto/cyt_lib.h"
#include "stand_in_library.h"

namespace ziz_test {

/* Every name the binding table looks up, with the alias of the key-type
   query. */
inline std::initializer_list<const char*> crypto_names()
{
#define CYT_TEST_NAME(req, ret, name, params) #name,
    static const std::initializer_list<const char*> names = {CYT_LIB_FUNCS(CYT_TEST_NAME) "EVP_PKEY_get_id"};
#undef CYT_TEST_NAME
    return names;
}

class StandInCrypto {
public:
    explicit StandInCrypto(const std::map<std::string, void*>& replaced = {})
        : real_(ziz_loader_default.open("libcrypto.so")), lib_("libcrypto.so", symbols(real_, replaced))
    {
    }
    /* A service still bound to the stand-in stops while it is there. */
    ~StandInCrypto()
    {
        if (cyt_get_ssl_lib()->handle == static_cast<void*>(&lib_)) {
            while (cyt_get_g_cyt_inited() > 0)
                cyt_unload_external_libs();
            cyt_ssl_lib_destroy();
        }
        if (real_ != nullptr)
            ziz_loader_default.close(real_);
    }
    StandInCrypto(const StandInCrypto&) = delete;
    StandInCrypto& operator=(const StandInCrypto&) = delete;

    void drop(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            lib_.drop(n);
    }
    void make_absent() { lib_.make_absent(); }
    const std::vector<std::string>& opened() const { return lib_.opened(); }
    int closes() const { return lib_.closes(); }
    bool real_found() const { return real_ != nullptr; }

private:
    static std::map<std::string, void*> symbols(void* real, const std::map<std::string, void*>& replaced)
    {
        std::map<std::string, void*> out;
        if (real != nullptr)
            for (const char* name : crypto_names())
                if (void* p = ziz_loader_default.sym(real, name))
                    out[name] = p;
        for (const auto& [name, p] : replaced)
            out[name] = p;
        return out;
    }

    void* real_;
    StandInLibrary lib_;
};

/* Runs a test with the service stopped and its table cleared; afterwards
   starts it as often as it was started before. */
class StoppedService : public ::testing::Test {
protected:
    void SetUp() override
    {
        starts_ = cyt_get_g_cyt_inited();
        stop_all();
    }
    void TearDown() override
    {
        stop_all();
        for (int32_t i = 0; i < starts_; ++i)
            EXPECT_EQ(cyt_load_external_libs(), 0);
    }
    static void stop_all()
    {
        while (cyt_get_g_cyt_inited() > 0)
            cyt_unload_external_libs();
        cyt_ssl_lib_destroy();
    }

private:
    int32_t starts_ = 0;
};

}  // namespace ziz_test

#endif
