/* Heapsorts and their heap steps: the sift and build steps against heaps
   written out by hand, the sorts against the table that Python's sorted()
   answers (scripts/gen-sort-cases --table search) with every payload kept
   beside its key, and large random runs with many equal keys. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "rows/sort2_heap.h"
#include "rows_test_util.h"
#include "text_table.h"

namespace
{

uint64_t hp_entry(uint32_t key, uint32_t payload)
{
    return uint64_t(key) << 32 | payload;
}

std::vector<uint32_t> hp_keys(const std::vector<uint64_t>& e)
{
    std::vector<uint32_t> k;
    for (uint64_t x : e)
        k.push_back(uint32_t(x >> 32));
    return k;
}

TEST(Sort2Heap, SiftStepsAsWritten)
{
    // Max-heap by the high word: 1 sinks below 9 then 7; the payloads ride.
    std::vector<uint64_t> e = {hp_entry(1, 10), hp_entry(9, 11), hp_entry(4, 12),
                               hp_entry(7, 13), hp_entry(7, 14), hp_entry(2, 15)};
    sort2_heap_adjust(e.data(), 0, 5);
    // The right child 7 (index 4) is not strictly greater than the left 7.
    EXPECT_EQ(e, (std::vector<uint64_t>{hp_entry(9, 11), hp_entry(7, 13), hp_entry(4, 12),
                                        hp_entry(1, 10), hp_entry(7, 14), hp_entry(2, 15)}));
    // start = last and a child beyond last move nothing.
    const auto before = e;
    sort2_heap_adjust(e.data(), 3, 3);
    sort2_heap_adjust(e.data(), 2, 4);
    EXPECT_EQ(e, before);
    // Keys compare unsigned: 0x80000000 outranks 5.
    std::vector<uint64_t> u = {hp_entry(5, 0), hp_entry(0x80000000u, 1)};
    sort2_heap_adjust(u.data(), 0, 1);
    EXPECT_EQ(hp_keys(u), (std::vector<uint32_t>{0x80000000u, 5}));

    std::vector<uint32_t> k = {1, 9, 4, 7};
    std::vector<int32_t> p = {10, 11, 12, 13}, q = {20, 21, 22, 23};
    sort2_heap_adjust_ex3(k.data(), p.data(), q.data(), 0, 3);
    EXPECT_EQ(k, (std::vector<uint32_t>{9, 7, 4, 1}));
    EXPECT_EQ(p, (std::vector<int32_t>{11, 13, 12, 10}));
    EXPECT_EQ(q, (std::vector<int32_t>{21, 23, 22, 20}));
    std::vector<uint32_t> k2 = {3, 3, 8};
    std::vector<int32_t> p2 = {0, 1, 2};
    sort2_heap_adjust_ex2(k2.data(), p2.data(), 0, 2);
    EXPECT_EQ(k2, (std::vector<uint32_t>{8, 3, 3}));
    EXPECT_EQ(p2, (std::vector<int32_t>{2, 1, 0}));

    // Min-heap of signed values: 5 sinks below -3; equal children take the left.
    std::vector<int64_t> v = {5, -3, -3, 0, 9};
    sort2_heap_down_lint64(v.data(), 0, 4);
    EXPECT_EQ(v, (std::vector<int64_t>{-3, 0, -3, 5, 9}));
    std::vector<int64_t> w = {4, 3, 2, 1, 0, -1, -2};
    sort2_build_heap(uint32_t(w.size()), w.data());
    EXPECT_EQ(w, (std::vector<int64_t>{-2, 0, -1, 1, 3, 4, 2}));
    sort2_heap_down_lint64(w.data(), 3, 3);
    EXPECT_EQ(w, (std::vector<int64_t>{-2, 0, -1, 1, 3, 4, 2}));
}

/* The whole sorts and the heap-only reference forms they fall back to. */
struct HpForms {
    const char* name;
    void (*ulint)(uint32_t, uint64_t*);
    void (*ex2)(uint32_t, uint32_t*, int32_t*);
    void (*ex3)(uint32_t, uint32_t*, int32_t*, int32_t*);
    void (*lint64)(uint32_t, int64_t*);
};
const HpForms hp_forms[] = {
    {"sorts", sort2_heap_ulint, sort2_heap_ulint_ex2, sort2_heap_ulint_ex3, sort2_heap_lint64},
    {"heaps alone", ziz_rows::heap_only_ulint, ziz_rows::heap_only_ulint_ex2,
     ziz_rows::heap_only_ulint_ex3, ziz_rows::heap_only_lint64},
};

TEST(Sort2Heap, SortsAsPythonSortedWithPayloadsKept)
{
    for (const HpForms& form : hp_forms) {
        SCOPED_TRACE(form.name);
        const ziz_test::TextTable table =
            ziz_test::read_text_table("tests/fixtures/rows/search_cases.tsv");
        const auto& rows = table.at("heap").rows;
        ASSERT_GT(rows.size(), 20u);
        for (const auto& row : rows) {
            SCOPED_TRACE("line " + std::to_string(row.line));
            const std::string& kind = row.fields[0];
            const std::vector<int64_t> in = ziz_test::rows_numbers(row.fields[1]);
            const std::vector<int64_t> want = ziz_test::rows_numbers(row.fields[2]);
            const auto n = uint32_t(in.size());
            if (kind == "lint64") {
                std::vector<int64_t> v = in;
                form.lint64(n, v.data());
                EXPECT_EQ(v, want);
                continue;
            }
            // Each payload is the key's input position: the pairs must survive.
            std::vector<std::tuple<uint32_t, int32_t, int32_t>> pairs, got;
            std::vector<uint32_t> keys;
            for (uint32_t i = 0; i < n; ++i) {
                keys.push_back(uint32_t(in[i]));
                pairs.emplace_back(uint32_t(in[i]), int32_t(i), -int32_t(i));
            }
            std::vector<uint32_t> out_keys;
            if (kind == "ulint") {
                std::vector<uint64_t> e;
                for (uint32_t i = 0; i < n; ++i)
                    e.push_back(hp_entry(keys[i], i));
                form.ulint(n, e.data());
                for (uint64_t x : e) {
                    out_keys.push_back(uint32_t(x >> 32));
                    got.emplace_back(uint32_t(x >> 32), int32_t(uint32_t(x)),
                                     -int32_t(uint32_t(x)));
                }
            } else {
                std::vector<int32_t> p(n), q(n);
                for (uint32_t i = 0; i < n; ++i)
                    p[i] = int32_t(i), q[i] = -int32_t(i);
                out_keys = keys;
                if (kind == "ex2")
                    form.ex2(n, out_keys.data(), p.data());
                else
                    form.ex3(n, out_keys.data(), p.data(), q.data());
                for (uint32_t i = 0; i < n; ++i)
                    got.emplace_back(out_keys[i], p[i], kind == "ex2" ? -p[i] : q[i]);
            }
            EXPECT_EQ(std::vector<int64_t>(out_keys.begin(), out_keys.end()), want);
            std::sort(pairs.begin(), pairs.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, pairs);
        }
    }
}

TEST(Sort2Heap, LargeRunsWithFewDistinctKeys)
{
    // Few distinct keys, sorted and reversed input: the shapes that push a
    // quicksort towards its depth limit and its heap fallback.
    std::mt19937_64 gen(56);
    for (const uint32_t distinct : {1u, 3u, 1000u, 0u}) {
        for (int shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE(std::to_string(distinct) + "/" + std::to_string(shape));
            const uint32_t n = 6000;
            std::vector<uint32_t> k(n);
            for (auto& x : k)
                x = distinct != 0 ? uint32_t(gen() % distinct) : uint32_t(gen());
            if (shape == 1)
                std::sort(k.begin(), k.end());
            if (shape == 2)
                std::sort(k.rbegin(), k.rend());
            std::vector<int32_t> p(n);
            for (uint32_t i = 0; i < n; ++i)
                p[i] = int32_t(k[i] ^ 0x5A5A5A5Au);
            std::vector<uint32_t> want = k;
            std::sort(want.begin(), want.end());
            sort2_heap_ulint_ex2(n, k.data(), p.data());
            ASSERT_EQ(k, want);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(uint32_t(p[i]) ^ 0x5A5A5A5Au, k[i]);
            std::vector<int64_t> v(n);
            for (uint32_t i = 0; i < n; ++i)
                v[i] = int64_t(want[(i * 7919u) % n]) - (distinct == 0 ? int64_t(1) << 31 : 0);
            std::vector<int64_t> vw = v;
            std::sort(vw.rbegin(), vw.rend());
            sort2_heap_lint64(n, v.data());
            ASSERT_EQ(v, vw);
        }
    }
}

}  // namespace
