/* Stored-value encryption from many threads at once: eight threads share
   one column's cipher record and its prepared key sets, encrypt fields and
   column values and decrypt them again, and every thread sees the bytes a
   single thread computed first. */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "crypto/cyt.h"
#include "crypto/cyt_col.h"
#include "crypto/cyt_keyset.h"
#include "cyt_test_util.h"
#include "rows/nrec_frame.h"

namespace {

using ziz_test::Bytes;

constexpr int kThreads = 8;
constexpr int kRounds = 150;

/* The field and column-value forms of one plain value under one record. */
struct SharedForms {
    Bytes field;
    Bytes column;
};

SharedForms forms_of(const cyt_col_cipher& c, const ntype& t, const Bytes& plain)
{
    SharedForms f;
    f.field.resize(plain.size() + NREC_CIPHER_GROWTH);
    uint16_t n = 0;
    nrec_encrypt_it(nullptr, &c, &t, plain.data(), uint16_t(plain.size()), f.field.data(), &n);
    f.field.resize(n == 0xFFFF ? 0 : n);
    f.column.resize(plain.size() + 16 + 72);
    uint32_t m = 0;
    cyt_col_data_encrypt_it(nullptr, &c, nullptr, plain.data(), uint32_t(plain.size()),
                            f.column.data(), &m);
    f.column.resize(m == CYT_COL_DATA_FAIL ? 0 : m);
    return f;
}

TEST(ColCipherThreads, EightThreadsShareOneKeySet)
{
    ziz_test::CytService svc;
    ASSERT_TRUE(svc.started());
    const Bytes key = ziz_test::pattern(32, 0x21);
    cyt_key_set enc, dec;
    ASSERT_EQ(cyt_encrypt_init(nullptr, CYT_AES256_CBC, key.data(), 32, &enc, 0), 1);
    ASSERT_EQ(cyt_decrypt_init(nullptr, CYT_AES256_CBC, key.data(), 32, &dec, 0), 1);
    cyt_col_cipher c{};
    c.cipher_id = CYT_AES256_CBC;
    std::memcpy(c.key_bytes, key.data(), 32);
    c.key_len = 32;
    c.hash_id = CYT_SHA256;
    c.digest_len = 32;
    c.enc_key_set = &enc;
    c.dec_key_set = &dec;
    ntype t{};
    t.code = NTYPE_VARCHAR;
    t.len = 200;

    std::vector<Bytes> plains;
    std::vector<SharedForms> want;
    for (int i = 0; i < kThreads; ++i) {
        plains.push_back(ziz_test::pattern(size_t(5 + 23 * i), uint8_t(i)));
        want.push_back(forms_of(c, t, plains.back()));
        ASSERT_FALSE(want.back().field.empty());
        ASSERT_FALSE(want.back().column.empty());
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                /* Each round takes another thread's value too, so that the
                   threads work on the same bytes at the same time. */
                const int v = (i + r) % kThreads;
                const SharedForms got = forms_of(c, t, plains[v]);
                if (got.field != want[v].field || got.column != want[v].column)
                    failures++;
                Bytes back(want[v].field.size());
                uint16_t len = uint16_t(back.size());
                if (nrec_decrypt_it_with_length(nullptr, &c, &t, want[v].field.data(),
                                                uint16_t(want[v].field.size()), &len,
                                                back.data()) != 0 ||
                    Bytes(back.begin(), back.begin() + len) != plains[v])
                    failures++;
                Bytes col(want[v].column.size());
                uint32_t n = 0;
                cyt_col_data_decrypt_it(nullptr, &c, nullptr, want[v].column.data(),
                                        uint32_t(want[v].column.size()), &n, col.data());
                if (n != plains[v].size() || Bytes(col.begin(), col.begin() + n) != plains[v])
                    failures++;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
