/* libcrypto bound at run time: the real library, stand-ins that lack
   chosen names or bring the thread callbacks of OpenSSL 1.0, the counted
   start and stop, and the service started by the client's own start-up. */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "crypto/cyt.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_lib.h"
#include "crypto_stand_in.h"
#include "log_capture.h"
#include "seam.h"

namespace {

using ziz_test::StandInCrypto;

using CytLibTest = ziz_test::StoppedService;

/* Whether every entry of the given requirement is bound. */
bool all_bound(int requirement)
{
    // CYT_LIB_FUNCS expands the check once for each entry, so the requirement passed in picks the
    // entries that count. A missing name adds a failure of its own and the walk goes on, so one
    // run names all the gaps before the result false comes back.
    const cyt_lib* lib = cyt_get_ssl_lib();
    bool all = true;
#define CYT_TEST_CHECK(req, ret, name, params)                        \
    if (req == requirement && lib->name == nullptr) {                 \
        ADD_FAILURE() << #name " is not bound";                       \
        all = false;                                                  \
    }
    CYT_LIB_FUNCS(CYT_TEST_CHECK)
#undef CYT_TEST_CHECK
    return all;
}

/* Whether every entry of the table is empty. */
bool table_empty()
{
    // The handle is part of the answer: a table whose function pointers are cleared but which
    // still holds its library is not empty.
    const cyt_lib* lib = cyt_get_ssl_lib();
    bool empty = lib->handle == nullptr;
#define CYT_TEST_EMPTY(req, ret, name, params) empty = empty && lib->name == nullptr;
    CYT_LIB_FUNCS(CYT_TEST_EMPTY)
#undef CYT_TEST_EMPTY
    return empty;
}

TEST_F(CytLibTest, RealLibcryptoTakesTheGenericPath)
{
    // The low-level type is set beforehand so that the check for CYT_ENC_GENERIC further down
    // proves that the load itself chose the path.
    cyt_set_enc_type(CYT_ENC_LOW_LEVEL);
    ASSERT_EQ(cyt_load_external_libs(), 0);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 1);
    const cyt_lib* lib = cyt_get_ssl_lib();
    EXPECT_NE(lib->handle, nullptr);
    EXPECT_EQ(lib->err_code, 0);
    EXPECT_TRUE(all_bound(CYT_REQ));
    EXPECT_TRUE(all_bound(CYT_GEN));
    EXPECT_EQ(cyt_get_enc_type(), CYT_ENC_GENERIC);
    // OpenSSL 3 names the key-type query EVP_PKEY_get_id.
    EXPECT_NE(lib->EVP_PKEY_id, nullptr);
    // Later versions lock themselves: no thread callbacks to install.
    EXPECT_EQ(lib->CRYPTO_num_locks, nullptr);
    // Single DES and RC4 run on the low-level functions whatever the library offers.
    EXPECT_EQ(lib->EVP_des_ecb, nullptr);
    EXPECT_EQ(lib->EVP_rc4, nullptr);
    EXPECT_EQ(cyt_load_ssl_lib(), 1) << "a bound library is kept";
    EXPECT_EQ(lib->handle, cyt_get_ssl_lib()->handle);
}

TEST_F(CytLibTest, LibraryNamesAreTriedInOrderThroughTheLoader)
{
    StandInCrypto crypto;
    ASSERT_TRUE(crypto.real_found());
    ASSERT_EQ(cyt_load_external_libs(), 0);
    // Both names are recorded although the start succeeds, so the first one did not end the
    // search. The order matters as much as the count: the versioned name comes before the plain
    // one.
    EXPECT_EQ(crypto.opened(), (std::vector<std::string>{"libcrypto-3.so", "libcrypto.so"}));
}

TEST_F(CytLibTest, NoLibraryLeavesTheServiceStopped)
{
    ziz_test::LogCapture log;
    StandInCrypto crypto;
    crypto.make_absent();
    EXPECT_EQ(cyt_load_external_libs(), CYT_ERR_NO_LIBRARY);
    EXPECT_EQ(cyt_get_ssl_lib()->err_code, -115);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    EXPECT_TRUE(table_empty());
    EXPECT_EQ(log.lines_with("fail to load libcrypto.so").size(), 1u);
    // One failed start asks for two names. The count is 4 after the second attempt below, which
    // shows that the failure is not remembered and the search is made anew.
    EXPECT_EQ(crypto.opened().size(), 2u);

    // Every crypto call fails, the start can be tried again.
    uint8_t out[64];
    // Both types are set by hand, since no load has chosen one. The digest must fail with -1 on
    // either, because neither path has functions to call.
    for (int32_t enc : {CYT_ENC_GENERIC, CYT_ENC_LOW_LEVEL}) {
        cyt_set_enc_type(enc);
        EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, "abc", 3, out, sizeof out), -1);
    }
    EXPECT_EQ(cyt_load_external_libs(), CYT_ERR_NO_LIBRARY);
    EXPECT_EQ(crypto.opened().size(), 4u);
}

TEST_F(CytLibTest, RequiredNamesAndCompleteGroups)
{
    struct Case {
        std::vector<const char*> missing;
        int32_t result;
        int32_t enc_type;
    };
    // A group is judged by its first function. Without SHA384_Final alone the start is refused,
    // but without all three SHA384 names it passes, and losing SHA224_Init alone passes too;
    // RSA_get0_key and DH_set0_pqg lead their groups in the same way. The last three rows lose
    // names of the generic path: the service still starts, but on the low-level one.
    const Case cases[] = {
        {{"DH_check"}, -116, 0},
        {{"DES_set_key_unchecked"}, -116, 0},
        {{"RAND_bytes"}, -116, 0},
        {{"BIO_s_mem"}, -116, 0},
        {{"X509_LOOKUP_file"}, -116, 0},
        {{"SHA384_Final"}, -116, 0},
        {{"SHA224_Update"}, -116, 0},
        {{"SHA384_Init", "SHA384_Update", "SHA384_Final"}, 0, CYT_ENC_GENERIC},
        {{"SHA224_Init"}, 0, CYT_ENC_GENERIC},
        {{"RSA_set0_factors"}, -116, 0},
        {{"RSA_get0_key"}, 0, CYT_ENC_GENERIC},
        {{"DH_get0_key"}, -116, 0},
        {{"DH_set0_pqg"}, 0, CYT_ENC_GENERIC},
        {{"X509_STORE_add_cert", "RAND_cleanup", "X509_get0_pubkey", "EVP_PKEY_free", "X509_get_pubkey",
          "EVP_PKEY_get1_RSA", "EVP_PKEY_is_a"},
         0, CYT_ENC_GENERIC},
        {{"EVP_PKEY_get_id"}, 0, CYT_ENC_GENERIC},
        {{"EVP_sm3"}, 0, CYT_ENC_LOW_LEVEL},
        {{"EVP_sha512_256"}, 0, CYT_ENC_LOW_LEVEL},
        {{"EVP_CIPHER_CTX_set_padding"}, 0, CYT_ENC_LOW_LEVEL},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const char* m : c.missing)
            what += std::string(m) + " ";
        SCOPED_TRACE(what);
        StandInCrypto crypto;
        for (const char* m : c.missing)
            crypto.drop({m});
        // The type is preset to the one the row does not expect, so a start that leaves it alone
        // is caught. The subtraction swaps the two types only while their constants add up to 1.
        cyt_set_enc_type(c.result == 0 ? 1 - c.enc_type : CYT_ENC_GENERIC);
        EXPECT_EQ(cyt_load_external_libs(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(cyt_get_g_cyt_inited(), 1);
            EXPECT_EQ(cyt_get_enc_type(), c.enc_type);
            // The count goes from 0 while the service runs to exactly 1 after the stop, which
            // catches a handle left open as well as one closed twice.
            EXPECT_EQ(crypto.closes(), 0);
            cyt_unload_external_libs();
            EXPECT_EQ(crypto.closes(), 1);
        } else {
            EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
            EXPECT_EQ(cyt_get_ssl_lib()->err_code, -116);
            EXPECT_EQ(crypto.closes(), 1) << "a rejected library is closed";
            EXPECT_TRUE(table_empty());
        }
        // After a refused start the error code -116 stays in the table until this call resets it
        // to 0. On the other rows the library has been unloaded already, and the call must cope
        // with that.
        cyt_ssl_lib_destroy();
        EXPECT_EQ(cyt_get_ssl_lib()->err_code, 0);
    }
    // A failed start leaves nothing behind: the real library starts again.
    EXPECT_EQ(cyt_load_external_libs(), 0);
    EXPECT_EQ(cyt_get_enc_type(), CYT_ENC_GENERIC);
}

// The tests look only at the address of this function. Its presence in the library is what turns
// the SM2 names from optional into required.
int fake_set_alias_type(void*, int) { return 1; }

TEST_F(CytLibTest, Sm2FunctionsAreRequiredOnceTheAliasCallIsThere)
{
    {
        StandInCrypto crypto({{"EVP_PKEY_set_alias_type", reinterpret_cast<void*>(&fake_set_alias_type)}});
        ASSERT_EQ(cyt_load_external_libs(), 0);
        EXPECT_EQ(cyt_get_ssl_lib()->EVP_PKEY_set_alias_type, &fake_set_alias_type);
        cyt_unload_external_libs();
    }
    for (const char* missing : {"EC_KEY_new", "PEM_read_bio_PUBKEY", "EVP_PKEY_decrypt"}) {
        StandInCrypto crypto({{"EVP_PKEY_set_alias_type", reinterpret_cast<void*>(&fake_set_alias_type)}});
        crypto.drop({missing});
        EXPECT_EQ(cyt_load_external_libs(), -116) << missing;
        cyt_ssl_lib_destroy();
    }
    // Without the alias call the SM2 functions are not needed.
    StandInCrypto crypto;
    crypto.drop({"EC_KEY_new", "EVP_PKEY_decrypt"});
    EXPECT_EQ(cyt_load_external_libs(), 0);
}

TEST_F(CytLibTest, CountedStartAndStop)
{
    StandInCrypto crypto;
    cyt_unload_external_libs();  // nothing started: nothing happens
    EXPECT_EQ(crypto.closes(), 0);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);

    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 2);
    EXPECT_EQ(crypto.opened().size(), 2u) << "the second start binds nothing";

    // Stops are matched against starts. The first lowers the count from 2 to 1 and must leave the
    // handle and the table alone; only the one that reaches 0 closes the library and empties the
    // table.
    cyt_sys_destroy(nullptr);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 1);
    EXPECT_EQ(crypto.closes(), 0);
    EXPECT_NE(cyt_get_ssl_lib()->handle, nullptr);
    uint8_t out[32];
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, "", 0, out, sizeof out), 32) << "still running";

    cyt_sys_destroy(nullptr);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 0);
    EXPECT_EQ(crypto.closes(), 1);
    EXPECT_TRUE(table_empty());
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, "", 0, out, sizeof out), -1);

    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_g_cyt_inited(), 1);
    // Two names for the first start, none for the second and two for this one make 4.
    EXPECT_EQ(crypto.opened().size(), 4u) << "a third start binds again";
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, "", 0, out, sizeof out), 32);
}

/* The thread callbacks of an OpenSSL 1.0 stand-in, recorded. */
struct Callbacks {
    // The library under test asks for this many locks, so 0 to 3 are valid numbers. The tests use
    // 3, the last one, and 99, which is out of range.
    int num_locks = 4;
    void (*locking)(int, int, const char*, int) = nullptr;
    void (*threadid)(void*) = nullptr;
    unsigned long (*id)(void) = nullptr;
    // The setters count each call, also those that pass null to remove a callback. One
    // installation and one removal therefore give 2.
    int locking_sets = 0, threadid_sets = 0, id_sets = 0, rand_cleanups = 0;
    unsigned long numeric = 0;
    void* numeric_record = nullptr;
};
// The fakes are plain functions with no argument to carry state, so they record here. Each test
// that uses them resets the record first, or counts from an earlier test would remain.
Callbacks g_cb;

int fake_num_locks() { return g_cb.num_locks; }
void fake_set_locking(void (*f)(int, int, const char*, int)) { g_cb.locking = f, ++g_cb.locking_sets; }
int fake_threadid_set_callback(void (*f)(void*)) { return g_cb.threadid = f, ++g_cb.threadid_sets, 1; }
void fake_threadid_set_numeric(void* record, unsigned long value)
{
    g_cb.numeric_record = record;
    g_cb.numeric = value;
}
void fake_set_id(unsigned long (*f)(void)) { g_cb.id = f, ++g_cb.id_sets; }
void fake_rand_cleanup() { ++g_cb.rand_cleanups; }

/* The named fakes among the OpenSSL 1.0 calls, for a stand-in to carry. */
std::map<std::string, void*> openssl10(std::initializer_list<const char*> names)
{
    const std::map<std::string, void*> all = {
        {"CRYPTO_num_locks", reinterpret_cast<void*>(&fake_num_locks)},
        {"CRYPTO_set_locking_callback", reinterpret_cast<void*>(&fake_set_locking)},
        {"CRYPTO_THREADID_set_callback", reinterpret_cast<void*>(&fake_threadid_set_callback)},
        {"CRYPTO_THREADID_set_numeric", reinterpret_cast<void*>(&fake_threadid_set_numeric)},
        {"CRYPTO_set_id_callback", reinterpret_cast<void*>(&fake_set_id)},
        {"RAND_cleanup", reinterpret_cast<void*>(&fake_rand_cleanup)}};
    std::map<std::string, void*> out;
    // at() throws for a name that has no fake, so a misspelt name fails the test instead of
    // silently leaving the function out.
    for (const char* n : names)
        out[n] = all.at(n);
    return out;
}

TEST_F(CytLibTest, OpenSsl10ThreadCallbacks)
{
    g_cb = Callbacks{};
    // Both ways of setting a thread id are offered at once, so the test can see which one the
    // set-up prefers.
    StandInCrypto crypto(openssl10({"CRYPTO_num_locks", "CRYPTO_set_locking_callback",
                                    "CRYPTO_THREADID_set_callback", "CRYPTO_THREADID_set_numeric",
                                    "CRYPTO_set_id_callback", "RAND_cleanup"}));
    ASSERT_EQ(cyt_load_external_libs(), 0);
    EXPECT_EQ(g_cb.locking, &cyt_set_locking_fun_callback);
    EXPECT_EQ(g_cb.threadid, &cyt_threadid_fun_callback);
    EXPECT_EQ(g_cb.id_sets, 0) << "the thread-id record callback wins";

    int record = 0;
    // The test plays the part of libcrypto: it hands over a record and expects the callback to
    // pass the same record back with the kernel's id of the calling thread.
    g_cb.threadid(&record);
    EXPECT_EQ(g_cb.numeric_record, &record);
    EXPECT_EQ(g_cb.numeric, static_cast<unsigned long>(syscall(SYS_gettid)));

    // The locks serialise what libcrypto guards with them.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                // The first call takes lock 3 and the one after the addition releases it. The
                // counter is a plain long, so without mutual exclusion additions could be lost and
                // the total would fall short of 4 * 5000 = 20000.
                g_cb.locking(1 | 8, 3, __FILE__, __LINE__);
                counter = counter + 1;
                g_cb.locking(2 | 8, 3, __FILE__, __LINE__);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
    g_cb.locking(1, 99, __FILE__, __LINE__);  // no such lock: ignored

    cyt_unload_external_libs();
    EXPECT_EQ(g_cb.locking, nullptr);
    EXPECT_EQ(g_cb.threadid, nullptr);
    EXPECT_EQ(g_cb.locking_sets, 2);
    EXPECT_EQ(g_cb.threadid_sets, 2);
    EXPECT_EQ(g_cb.rand_cleanups, 1);
}

TEST_F(CytLibTest, OpenSsl10WithTheOlderThreadIdCallback)
{
    g_cb = Callbacks{};
    {
        StandInCrypto crypto(
            openssl10({"CRYPTO_num_locks", "CRYPTO_set_locking_callback", "CRYPTO_set_id_callback"}));
        ASSERT_EQ(cyt_load_external_libs(), 0);
        EXPECT_EQ(g_cb.locking, &cyt_set_locking_fun_callback);
        // This check is fatal because the next line calls through the pointer.
        ASSERT_EQ(g_cb.id, &cyt_threadid_fun_callback_deprecated);
        EXPECT_EQ(g_cb.id(), static_cast<unsigned long>(syscall(SYS_gettid)));
        cyt_unload_external_libs();
        EXPECT_EQ(g_cb.id, nullptr);
        EXPECT_EQ(g_cb.locking, nullptr);
    }
    // Locks without any thread-id callback: nothing is installed.
    g_cb = Callbacks{};
    StandInCrypto crypto(openssl10({"CRYPTO_num_locks", "CRYPTO_set_locking_callback"}));
    ASSERT_EQ(cyt_load_external_libs(), 0);
    EXPECT_EQ(g_cb.locking_sets, 0);
    cyt_unload_external_libs();
    // The count is still 0 after the stop: where nothing was installed, the removal must not call
    // the setter either.
    EXPECT_EQ(g_cb.locking_sets, 0);
}

TEST_F(CytLibTest, OpenSsl10LockArrayWithoutMemory)
{
    g_cb = Callbacks{};
    StandInCrypto crypto(
        openssl10({"CRYPTO_num_locks", "CRYPTO_set_locking_callback", "CRYPTO_set_id_callback"}));
    // While the seam holds, malloc fails with ENOMEM. The start hides that failure and returns 0,
    // whereas a direct call of cyt_multi_thread_setup reports it.
    ziz_test::ScopedSeam seam;
    seam.fail<&ziz_sys_table::malloc>(ENOMEM);
    // The service starts; the callbacks stay uninstalled.
    ASSERT_EQ(cyt_load_external_libs(), 0);
    EXPECT_EQ(g_cb.locking_sets, 0);
    EXPECT_EQ(g_cb.id_sets, 0);
    EXPECT_EQ(cyt_multi_thread_setup(), CYT_ERR_OUT_OF_MEMORY);
    seam.restore();
    // With memory back, the set-up can be repeated on the library that is already bound, without
    // another load. The stop below must then remove callbacks that the start itself did not
    // install.
    EXPECT_EQ(cyt_multi_thread_setup(), 0);
    EXPECT_EQ(g_cb.locking, &cyt_set_locking_fun_callback);
    cyt_unload_external_libs();
    EXPECT_EQ(g_cb.locking, nullptr);
    EXPECT_EQ(g_cb.id, nullptr);
}

}  // namespace
