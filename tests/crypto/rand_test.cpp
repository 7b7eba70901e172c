/* Random bytes and random key texts: lengths below 1, the fall-back of a
   named provider, the draw by rejection (shown with a generator that
   answers chosen bytes), the spread of many draws, and the start's draw. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto/cyt_lib.h"
#include "crypto/cyt_rand.h"
#include "crypto_stand_in.h"
#include "seam.h"

namespace {

TEST(CytRand, BytesFromLibcrypto)
{
    ASSERT_GT(cyt_get_g_cyt_inited(), 0);
    uint8_t buf[8];
    for (int32_t length : {0, -5}) {
        std::memset(buf, 0x5A, sizeof buf);
        EXPECT_EQ(cyt_rand_bytes(nullptr, buf, length), 1);
        EXPECT_EQ(std::count(buf, buf + 8, 0x5A), 8) << "nothing drawn for " << length;
    }
    uint8_t a[32] = {}, b[32] = {};
    EXPECT_EQ(cyt_rand_bytes(nullptr, a, 32), 1);
    // A provider that no library carries falls back to libcrypto.
    EXPECT_EQ(cyt_rand_bytes("NO_SUCH_PROVIDER", b, 32), 1);
    EXPECT_NE(std::memcmp(a, b, 32), 0);
    EXPECT_EQ(cyt_rand_bytes("", b, 32), 1);
    EXPECT_EQ(cyt_check_random_crypto("NO_SUCH_PROVIDER"), 0);
    EXPECT_EQ(cyt_check_random_crypto(""), 0);
    EXPECT_EQ(cyt_check_random_crypto(nullptr), 0);
}

TEST(CytRand, KeyTextsUseOnlyLettersAndDigits)
{
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(cyt_gen_rand_str(nullptr, buf, 12), 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(buf[i]))) << int(buf[i]);
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(buf[i], '#') << "nothing behind the text";
    EXPECT_EQ(cyt_gen_rand_str(nullptr, buf, 0), 1);
}

TEST(CytRand, KeyTextsSpreadEvenly)
{
    // Each class a third of the characters, each character its share of
    // its class; bounds at about seven standard deviations.
    const int n = 90000;
    std::string text(n, '\0');
    ASSERT_EQ(cyt_gen_rand_str(nullptr, text.data(), n), 1);
    std::map<char, int> seen;
    int upper = 0, lower = 0, digit = 0;
    for (char c : text) {
        ++seen[c];
        upper += c >= 'A' && c <= 'Z';
        lower += c >= 'a' && c <= 'z';
        digit += c >= '0' && c <= '9';
    }
    ASSERT_EQ(upper + lower + digit, n);
    for (int count : {upper, lower, digit})
        EXPECT_NEAR(count, n / 3, 1000);
    EXPECT_EQ(seen.size(), 62u);
    for (const auto& [c, count] : seen) {
        const double expected = c <= '9' ? n / 30.0 : n / 78.0;
        EXPECT_NEAR(count, expected, c <= '9' ? 380 : 230) << c;
    }
}

/* A generator that answers the scripted bytes, then 0xFF. */
std::deque<uint8_t> g_script;
int g_rand_calls = 0;
std::vector<int> g_rand_lengths;
bool g_rand_fails = false;
std::vector<std::pair<int, double>> g_added;

int scripted_rand_bytes(unsigned char* buf, int num)
{
    ++g_rand_calls;
    g_rand_lengths.push_back(num);
    if (g_rand_fails)
        return 0;
    for (int i = 0; i < num; ++i) {
        buf[i] = g_script.empty() ? 0xFF : g_script.front();
        if (!g_script.empty())
            g_script.pop_front();
    }
    return 1;
}

void recorded_rand_add(const void*, int num, double entropy) { g_added.emplace_back(num, entropy); }

time_t fixed_time(time_t* now)
{
    if (now != nullptr)
        *now = 1000;
    return 1000;
}

class CytRandStandIn : public ziz_test::StoppedService {
protected:
    void SetUp() override
    {
        StoppedService::SetUp();
        g_script.clear();
        g_rand_calls = 0;
        g_rand_lengths.clear();
        g_rand_fails = false;
        g_added.clear();
        seam_.set<&ziz_sys_table::time>(&fixed_time);
        crypto_.emplace(std::map<std::string, void*>{
            {"RAND_bytes", reinterpret_cast<void*>(&scripted_rand_bytes)},
            {"RAND_add", reinterpret_cast<void*>(&recorded_rand_add)}});
        ASSERT_EQ(cyt_load_external_libs(), 0);
    }
    void TearDown() override
    {
        cyt_unload_external_libs();
        crypto_.reset();
        seam_.restore();
        StoppedService::TearDown();
    }

    ziz_test::ScopedSeam seam_;
    std::optional<ziz_test::StandInCrypto> crypto_;
};

TEST_F(CytRandStandIn, StartDrawsTimeModulo128Bytes)
{
    // 1000 seconds modulo 128 is 104.
    EXPECT_EQ(g_rand_lengths, std::vector<int>{104});
}

TEST_F(CytRandStandIn, KeyTextsDrawByRejection)
{
    // Per character: a class byte (below 255: modulo 3 gives 0 digit,
    // 1 upper case, 2 lower case), then a pick (below 250 for a digit,
    // below 234 for a letter). Bytes above are drawn again, never folded.
    g_script = {255, 0,   250, 253, 9,    // class 0 after a rejection; digit 9 after two
                1,   234, 25,             // upper case; 234 rejected; 'Z'
                2,   233,                 // lower case; 233 % 26 = 25: 'z'
                254, 0,                   // 254 % 3 = 2: lower case 'a'
                3,   249,                 // digit 9
                4,   26};                 // upper case 'A'
    g_rand_lengths.clear();
    char buf[7];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(cyt_gen_rand_str(nullptr, buf, 6), 1);
    EXPECT_EQ(std::string(buf, 7), "9Zza9A#");
}

TEST_F(CytRandStandIn, FailedGeneratorLeavesNoText)
{
    g_rand_fails = true;
    char buf[10];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(cyt_gen_rand_str(nullptr, buf, 10), 0);
    EXPECT_EQ(std::string(buf, 10), std::string(10, '\0'));
    uint8_t bytes[4];
    EXPECT_EQ(cyt_rand_bytes(nullptr, bytes, 4), 0);
}

TEST_F(CytRandStandIn, SeedAndAddReachRandAdd)
{
    const char seed[10] = "123456789";
    cyt_rand_seed(seed, 10);
    cyt_rand_add(seed, 4, 1.5);
    EXPECT_EQ(g_added, (std::vector<std::pair<int, double>>{{10, 10.0}, {4, 1.5}}));
}

using CytRandStopped = ziz_test::StoppedService;

TEST_F(CytRandStopped, NothingWithoutLibcrypto)
{
    uint8_t bytes[4];
    EXPECT_EQ(cyt_rand_bytes(nullptr, bytes, 4), 0);
    EXPECT_EQ(cyt_rand_bytes(nullptr, bytes, 0), 1);
    char text[4];
    EXPECT_EQ(cyt_gen_rand_str(nullptr, text, 4), 0);
    cyt_rand_seed("x", 1);  // nothing to reach, nothing happens
}

}  // namespace
