/* The ThreadSanitizer suppressions of the tests (tests/tsan.supp) hide no
   race that touches OpenSSL: a plain writer racing libcrypto's digest of
   its buffer, or ASN1_STRING_set copying it, is still reported. A child of
   this program races so on purpose under the committed file, and its
   report is read. */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "base/dlload.h"
#include "command.h"
#include "crypto/cyt.h"
#include "crypto/cyt_hash.h"
#include "net/vio_ssl.h"
#include "net/vio_ssl_lib.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderTsan = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderTsan = true;
#else
constexpr bool kUnderTsan = false;
#endif
#else
constexpr bool kUnderTsan = false;
#endif

constexpr char kProbeSwitch[] = "ZIZ_TSAN_PROBE";
constexpr int kProbeRounds = 200;

/* The plain writer of the race: the report must name it. */
__attribute__((noinline)) void tsan_probe_fill(uint8_t* buf, size_t n, uint8_t value)
{
    for (size_t i = 0; i < n; ++i)
        buf[i] = value;
}

/* Runs only in the child: one thread digests a buffer through libcrypto
   (whose copy of a short input is what ThreadSanitizer sees) while the
   other writes it, with nothing ordering the two. */
TEST(TsanProbe, WriterBesideADigest)
{
    if (getenv(kProbeSwitch) == nullptr)
        GTEST_SKIP() << "the child of TsanSuppressions.RaceBesideOpensslIsReported";
    static uint8_t buf[32];
    std::thread digests([] {
        uint8_t out[32];
        for (int i = 0; i < kProbeRounds; ++i)
            ASSERT_EQ(cyt_hash_gen_digest(CYT_SHA256, buf, sizeof buf, out, sizeof out), 32);
    });
    for (int i = 0; i < kProbeRounds; ++i)
        tsan_probe_fill(buf, sizeof buf, static_cast<uint8_t>(i));
    digests.join();
}

/* The same writer beside ASN1_STRING_set copying the buffer into an ASN.1
   string of libcrypto's. */
TEST(TsanProbe, WriterBesideAnAsn1StringSet)
{
    if (getenv(kProbeSwitch) == nullptr)
        GTEST_SKIP() << "the child of TsanSuppressions.RaceBesideOpensslIsReported";
    ASSERT_EQ(vio_load_ssl_lib(), 1);
    using new_fn = void* (*)();
    using set_fn = int (*)(void*, const void*, int);
    using free_fn = void (*)(void*);
    const auto str_new = reinterpret_cast<new_fn>(zq_dlsym(g_ssl_lib.crypto, "ASN1_STRING_new"));
    const auto str_set = reinterpret_cast<set_fn>(zq_dlsym(g_ssl_lib.crypto, "ASN1_STRING_set"));
    const auto str_free = reinterpret_cast<free_fn>(zq_dlsym(g_ssl_lib.crypto, "ASN1_STRING_free"));
    ASSERT_TRUE(str_new != nullptr && str_set != nullptr && str_free != nullptr);
    void* str = str_new();
    ASSERT_NE(str, nullptr);
    static uint8_t buf[32];
    std::thread sets([&] {
        for (int i = 0; i < kProbeRounds; ++i)
            ASSERT_EQ(str_set(str, buf, static_cast<int>(sizeof buf)), 1);
    });
    for (int i = 0; i < kProbeRounds; ++i)
        tsan_probe_fill(buf, sizeof buf, static_cast<uint8_t>(i));
    sets.join();
    str_free(str);
}

TEST(TsanSuppressions, RaceBesideOpensslIsReported)
{
    if (!kUnderTsan)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    struct Case {
        const char* probe;
        const char* libcrypto_side; /* what the library's side calls into */
    } cases[] = {{"WriterBesideADigest", "cyt_hash_gen_digest"},
                 {"WriterBesideAnAsn1StringSet", "ASN1_STRING_set"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        // The child runs the one test whatever shard of the program this is.
        const std::string out = ziz_test::run_command(
            "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + std::string(kProbeSwitch) +
            "=1 TSAN_OPTIONS='suppressions=" ZIZ_TSAN_SUPP " exitcode=0' ZIZ_TEST_WATCHDOG_S=60 '" +
            self + "' --gtest_filter=TsanProbe." + c.probe + " 2>&1");
        EXPECT_NE(out.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << out;
        EXPECT_NE(out.find("tsan_probe_fill"), std::string::npos) << out;
        // The other side is OpenSSL's.
        EXPECT_NE(out.find("libcrypto"), std::string::npos) << out;
        EXPECT_NE(out.find(c.libcrypto_side), std::string::npos) << out;
    }
}

}  // namespace
