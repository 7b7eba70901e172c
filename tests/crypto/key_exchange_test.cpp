/* The Diffie-Hellman session key: key pairs, both sides' secrets against
   Python's pow over the group, short secrets and leading zeros, refused
   peer keys, the seed text, OpenSSL 1.0's object fields, and no library. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/dlload.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_ossl10.h"
#include "crypto/key_exchange.h"
#include "crypto_stand_in.h"
#include "cyt_test_util.h"
#include <zizorevu/zq_host.h>

namespace {

using ziz_test::Bytes;
using ziz_test::from_hex;
using ziz_test::to_hex;

// Runs the two key exchange steps on 64-byte buffers: key_pair makes a private and public key,
// shared turns one side's pair and the other side's public key into a secret, and python_secrets
// computes the expected value independently. CytDh tests run with the crypto service up, while
// CytDhStopped tests start without it and load the library themselves where they need it. The last
// test swaps in DH functions that work on the older object layout and pass the arithmetic to the
// real library through g_real, so g_real has to be bound before any of them is called. The
// recording globals g_kx_added and g_groups are cleared at the start of the tests that read them.
const char* const kPrime =
    "c009d877baf5faf416b7f778e6115dcb90d65217dcc2f08a9dfcb5a192c593eb"
    "ab02929266b8dbfc2021039fdbd4b7fde2b996e00008f57ae6efb4ed3f17b6d3";

struct KeyPair {
    // The 0xEE fill makes a buffer that was not written recognisable afterwards.
    Bytes priv = Bytes(64, 0xEE);
    Bytes pub = Bytes(64, 0xEE);
};

KeyPair key_pair()
{
    KeyPair k;
    // A length that can't be a valid answer, so the 64 expected below must have been written by
    // the call.
    int32_t len = -5;
    EXPECT_EQ(zq_dh_gen_respective_key(k.priv.data(), k.pub.data(), &len), 1);
    EXPECT_EQ(len, 64);
    return k;
}

/* The shared area after the step, filled with 0xAA before it. */
Bytes shared(const KeyPair& own, const Bytes& peer, int32_t* result = nullptr)
{
    Bytes area(64, 0xAA);
    // The public key comes before the private one here, the reverse of the order in
    // zq_dh_gen_respective_key.
    const int32_t r = zq_dh_gen_common_key(own.pub.data(), own.priv.data(), peer.data(), area.data());
    // A caller that passes result judges the answer itself; without it anything but 1 fails the
    // test.
    if (result != nullptr)
        *result = r;
    else
        EXPECT_EQ(r, 1);
    return area;
}

/* Python's pow(peer, private, p) for each (private, peer) line: the
   secret's bytes from the first byte of a 64-byte area, zeros behind. */
std::vector<std::string> python_secrets(const std::vector<std::pair<Bytes, Bytes>>& work)
{
    std::string lines;
    for (const auto& [priv, peer] : work)
        lines += to_hex(priv) + " " + to_hex(peer) + "\n";
    // The script strips the secret to its shortest big-endian form and then pads behind it. A
    // secret of 0x0100 has 9 bits, so (9 + 7) // 8 gives 2 bytes, 01 00, followed by 62 zero
    // bytes.
    return ziz_test::python_lines(std::string("import sys\np = int('") + kPrime +
                                      "', 16)\n"
                                      "for line in open(sys.argv[1]):\n"
                                      "    a, b = (int(x, 16) for x in line.split())\n"
                                      "    s = pow(b, a, p)\n"
                                      "    raw = s.to_bytes((s.bit_length() + 7) // 8, 'big')\n"
                                      "    print((raw + bytes(64 - len(raw))).hex())\n",
                                  lines);
}

class CytDh : public ::testing::Test {
protected:
    // Held as a member, so the service lives exactly as long as the fixture object that gtest
    // creates for each test.
    ziz_test::CytService service_;
};

TEST_F(CytDh, KeyPairsDifferAndLieInTheGroup)
{
    const KeyPair a = key_pair();
    const KeyPair b = key_pair();
    EXPECT_NE(a.pub, b.pub);
    EXPECT_NE(a.priv, b.priv);
    // Big-endian below the prime, as 64 bytes.
    EXPECT_LT(to_hex(a.pub), kPrime);
    // Both strings are 128 lower-case hex digits, so their string order is also their numeric
    // order.
    EXPECT_LT(to_hex(a.priv), kPrime);
    EXPECT_NE(a.pub, Bytes(64, 0xEE));
}

TEST_F(CytDh, BothSidesAgreeWithPythonIncludingShortSecretsAndLeadingZeros)
{
    // About one public key and one secret in 256 has a leading zero byte:
    // 3000 exchanges miss both kinds with a chance below 1e-5.
    const KeyPair own = key_pair();
    std::vector<std::pair<Bytes, Bytes>> work;
    std::vector<Bytes> ours;
    int leading_zero_keys = 0;
    for (int i = 0; i < 3000; ++i) {
        const KeyPair peer = key_pair();
        leading_zero_keys += peer.pub[0] == 0;
        const Bytes mine = shared(own, peer.pub);
        // The peer's side of the exchange is computed for the first 200 rounds; later rounds rely
        // on the comparison with Python.
        if (i < 200) {
            ASSERT_EQ(shared(peer, own.pub), mine) << "exchange " << i;
        }
        work.push_back({own.priv, peer.pub});
        ours.push_back(mine);
    }
    const std::vector<std::string> expected = python_secrets(work);
    // Stops before the loop below would index past a short or empty result.
    ASSERT_EQ(expected.size(), work.size()) << "python3 did not run";
    int short_secrets = 0;
    for (size_t i = 0; i < work.size(); ++i) {
        ASSERT_EQ(to_hex(ours[i]), expected[i]) << "exchange " << i;
        // Characters 126 and 127 are the last byte of the area. A 63-byte secret fills bytes 0 to
        // 62 and leaves that byte zero.
        short_secrets += expected[i].compare(126, 2, "00") == 0;
    }
    EXPECT_GT(leading_zero_keys, 0);
    EXPECT_GT(short_secrets, 0) << "no secret shorter than 64 bytes was met";
}

TEST_F(CytDh, PeerKeysOutsideTwoToPMinusTwoAreRefused)
{
    const KeyPair own = key_pair();
    Bytes p = from_hex(kPrime);
    Bytes p_minus_1 = p, p_minus_2 = p;
    // The prime ends in 0xd3, so taking off 1 or 2 gives 0xd2 or 0xd1 and needs no borrow from the
    // byte before.
    p_minus_1[63] -= 1;
    p_minus_2[63] -= 2;
    Bytes one(64, 0), two(64, 0);
    one[63] = 1;
    two[63] = 2;
    // The value 2 * 256^63: large, but still in range because its top byte 0x02 is below the
    // prime's 0xc0.
    Bytes high_two(64, 0);
    high_two[0] = 2;
    // Each peer key is paired with the answer it must get, on both sides of the lower and the
    // upper limit.
    const std::pair<Bytes, int32_t> cases[] = {
        {Bytes(64, 0), 0}, {one, 0}, {p_minus_1, 0}, {p, 0}, {Bytes(64, 0xFF), 0},
        {two, 1}, {p_minus_2, 1}, {high_two, 1},
    };
    std::vector<std::pair<Bytes, Bytes>> accepted;
    std::vector<Bytes> got;
    for (const auto& [peer, want] : cases) {
        int32_t r = -1;
        const Bytes area = shared(own, peer, &r);
        EXPECT_EQ(r, want) << to_hex(peer);
        // A refusal must also overwrite the 0xAA fill with zeros, so no stale bytes can pass for a
        // secret.
        if (r == 0) {
            EXPECT_EQ(area, Bytes(64, 0)) << to_hex(peer);
        } else {
            accepted.push_back({own.priv, peer});
            got.push_back(area);
        }
    }
    const std::vector<std::string> expected = python_secrets(accepted);
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(to_hex(got[i]), expected[i]);
}

TEST_F(CytDh, MissingAreasAnswerZero)
{
    Bytes a(64, 1), b(64, 2), c(64, 3);
    int32_t len = 9;
    EXPECT_EQ(zq_dh_gen_respective_key(nullptr, b.data(), &len), 0);
    EXPECT_EQ(zq_dh_gen_respective_key(a.data(), nullptr, &len), 0);
    Bytes area(64, 0xAA);
    EXPECT_EQ(zq_dh_gen_common_key(nullptr, b.data(), c.data(), area.data()), 0);
    EXPECT_EQ(zq_dh_gen_common_key(a.data(), nullptr, c.data(), area.data()), 0);
    EXPECT_EQ(zq_dh_gen_common_key(a.data(), b.data(), nullptr, area.data()), 0);
    EXPECT_EQ(zq_dh_gen_common_key(a.data(), b.data(), c.data(), nullptr), 0);
    // A null argument leaves the area as it was, unlike a refused peer key, which clears it.
    EXPECT_EQ(area, Bytes(64, 0xAA));
}

using CytDhStopped = ziz_test::StoppedService;

TEST_F(CytDhStopped, BothStepsAnswerZeroWithoutLibcrypto)
{
    Bytes priv(64, 0xEE), pub(64, 0xEE), area(64, 0xAA);
    // Starts at the normal length, so the 0 expected below shows that the failing call resets it.
    int32_t len = 64;
    EXPECT_EQ(zq_dh_gen_respective_key(priv.data(), pub.data(), &len), 0);
    EXPECT_EQ(len, 0);
    Bytes peer(64, 0);
    // A peer key of 5 lies within the accepted range, so the 0 comes from the absent library and
    // not from the range check.
    peer[63] = 5;
    EXPECT_EQ(zq_dh_gen_common_key(pub.data(), priv.data(), peer.data(), area.data()), 0);
}

/* What RAND_add was given. */
std::vector<std::string> g_kx_added;

void kx_recorded_rand_add(const void* bytes, int num, double)
{
    // Built from pointer and length, so a zero byte inside or at the end of the data is kept.
    g_kx_added.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(num));
}

TEST_F(CytDhStopped, SeedTextIsMixedInBeforeEveryKeyPair)
{
    g_kx_added.clear();
    // Set up before the load, so that the library table binds the recorder in place of libcrypto's
    // RAND_add.
    ziz_test::StandInCrypto crypto({{"RAND_add", reinterpret_cast<void*>(&kx_recorded_rand_add)}});
    ASSERT_EQ(cyt_load_external_libs(), 0);
    // sizeof counts the terminating zero: 18 characters plus 1 make the 19 bytes that are mixed
    // in.
    const std::string fallback(zq_rnd_seed, sizeof zq_rnd_seed);
    EXPECT_EQ(fallback, std::string("Zoquen zizorevu DH", 19));

    key_pair();
    EXPECT_EQ(g_kx_added, std::vector<std::string>{fallback});

    // Only a text of exactly 18 characters is taken.
    for (const char* bad : {static_cast<const char*>(nullptr), "", "seventeen chars!!", "nineteen characters"})
        EXPECT_EQ(zq_host_set_rnd_seed(bad), -1) << (bad ? bad : "null");
    EXPECT_EQ(zq_host_set_rnd_seed("eighteen character"), 0);
    key_pair();
    // One entry per key pair, holding the text in force when the pair was made; setting a text
    // adds no entry by itself.
    EXPECT_EQ(g_kx_added, (std::vector<std::string>{fallback, std::string("eighteen character", 19)}));
    // The seed text is process-wide, so the default is put back for whatever test runs next.
    EXPECT_EQ(zq_host_set_rnd_seed("Zoquen zizorevu DH"), 0);
    cyt_unload_external_libs();
}

/* OpenSSL 1.0 without the DH accessors: the DH functions stand in over an
   object of 1.0's layout and do the work with the real library. */
struct RealDh {
    void* lib = nullptr;
    void* (*DH_new)() = nullptr;
    void (*DH_free)(void*) = nullptr;
    int (*DH_set0_pqg)(void*, void*, void*, void*) = nullptr;
    int (*DH_set0_key)(void*, void*, void*) = nullptr;
    void (*DH_get0_key)(const void*, const void**, const void**) = nullptr;
    int (*DH_generate_key)(void*) = nullptr;
    int (*DH_compute_key)(unsigned char*, const void*, void*) = nullptr;
    void* (*BN_dup)(const void*) = nullptr;
    void (*BN_free)(void*) = nullptr;
    int (*BN_bn2bin)(const void*, unsigned char*) = nullptr;
    int (*BN_num_bits)(const void*) = nullptr;

    template <typename F>
    void bind(F& f, const char* name)
    {
        void* p = ziz_loader_default.sym(lib, name);
        // Copies the pointer's bits, since a cast from an object pointer to a function pointer is
        // only conditionally supported in C++.
        std::memcpy(&f, &p, sizeof p);
    }
    /* A real DH object with the group of a 1.0 object. */
    void* group_of(const cyt_ossl10_dh* d) const
    {
        void* real = DH_new();
        // DH_set0_pqg takes ownership of the numbers it is given. Passing duplicates leaves d the
        // owner of its own p and g, which old_dh_free releases later.
        DH_set0_pqg(real, BN_dup(d->p), nullptr, BN_dup(d->g));
        return real;
    }
};

RealDh g_real;
std::vector<std::string> g_groups;  // p and g seen by the stand-in functions

std::string real_hex(const void* bn)
{
    // Rounds the bit count up to whole bytes: the generator 5 has 3 bits, (3 + 7) / 8 is 1, and
    // the text is "05".
    Bytes b(static_cast<size_t>((g_real.BN_num_bits(bn) + 7) / 8));
    g_real.BN_bn2bin(bn, b.data());
    return to_hex(b);
}

// Zeroed memory leaves the number fields null, which is how old_dh_free tells those that were
// never set.
void* old_dh_new() { return std::calloc(1, sizeof(cyt_ossl10_dh)); }

void old_dh_free(void* dh)
{
    auto* d = static_cast<cyt_ossl10_dh*>(dh);
    for (void* bn : {d->p, d->g, d->pub_key, d->priv_key})
        if (bn != nullptr)
            g_real.BN_free(bn);
    std::free(d);
}

int old_dh_generate_key(void* dh)
{
    auto* d = static_cast<cyt_ossl10_dh*>(dh);
    g_groups.push_back(real_hex(d->p) + "/" + real_hex(d->g));
    void* real = g_real.group_of(d);
    const int ok = g_real.DH_generate_key(real);
    const void *pub = nullptr, *priv = nullptr;
    g_real.DH_get0_key(real, &pub, &priv);
    // DH_get0_key lends pointers that belong to real, so they are duplicated before DH_free
    // releases it.
    d->pub_key = g_real.BN_dup(pub);
    d->priv_key = g_real.BN_dup(priv);
    g_real.DH_free(real);
    return ok;
}

int old_dh_compute_key(unsigned char* key, const void* peer, void* dh)
{
    auto* d = static_cast<cyt_ossl10_dh*>(dh);
    g_groups.push_back(real_hex(d->p) + "/" + real_hex(d->g));
    void* real = g_real.group_of(d);
    // Ownership passes to real here too; without the duplicates DH_free and old_dh_free would free
    // the same numbers twice.
    g_real.DH_set0_key(real, g_real.BN_dup(d->pub_key), g_real.BN_dup(d->priv_key));
    const int n = g_real.DH_compute_key(key, peer, real);
    g_real.DH_free(real);
    return n;
}

TEST_F(CytDhStopped, Openssl10FieldsOfTheObject)
{
    g_real = RealDh{};
    g_real.lib = ziz_loader_default.open("libcrypto.so");
    ASSERT_NE(g_real.lib, nullptr);
    g_real.bind(g_real.DH_new, "DH_new");
    g_real.bind(g_real.DH_free, "DH_free");
    g_real.bind(g_real.DH_set0_pqg, "DH_set0_pqg");
    g_real.bind(g_real.DH_set0_key, "DH_set0_key");
    g_real.bind(g_real.DH_get0_key, "DH_get0_key");
    g_real.bind(g_real.DH_generate_key, "DH_generate_key");
    g_real.bind(g_real.DH_compute_key, "DH_compute_key");
    g_real.bind(g_real.BN_dup, "BN_dup");
    g_real.bind(g_real.BN_free, "BN_free");
    g_real.bind(g_real.BN_bn2bin, "BN_bn2bin");
    g_real.bind(g_real.BN_num_bits, "BN_num_bits");
    g_groups.clear();
    {
        ziz_test::StandInCrypto crypto({{"DH_new", reinterpret_cast<void*>(&old_dh_new)},
                                        {"DH_free", reinterpret_cast<void*>(&old_dh_free)},
                                        {"DH_generate_key", reinterpret_cast<void*>(&old_dh_generate_key)},
                                        {"DH_compute_key", reinterpret_cast<void*>(&old_dh_compute_key)}});
        // With the accessors gone from the lookup, the code under test has to read and write the
        // object's fields directly.
        crypto.drop({"DH_set0_pqg", "DH_set0_key", "DH_get0_key"});
        ASSERT_EQ(cyt_load_external_libs(), 0);
        ASSERT_EQ(cyt_get_ssl_lib()->DH_set0_pqg, nullptr);

        const KeyPair a = key_pair();
        const KeyPair b = key_pair();
        const Bytes ab = shared(a, b.pub);
        EXPECT_EQ(shared(b, a.pub), ab);
        const std::vector<std::string> expected = python_secrets({{a.priv, b.pub}});
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(to_hex(ab), expected[0]);
        cyt_unload_external_libs();
    }
    // Two key pairs and two secrets make four calls, and each must have seen the full prime and
    // the generator 5 in the object's fields.
    EXPECT_EQ(g_groups, std::vector<std::string>(4, std::string(kPrime) + "/05"));
    ziz_loader_default.close(g_real.lib);
}

}  // namespace
