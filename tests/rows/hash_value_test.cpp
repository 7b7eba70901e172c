/* Per-value folds over value nodes: each member against the value folds,
   absent and bound nodes per member, where per-value folds differ from
   the batch folds, the selectors, the copies, and LOB folds through the
   handle's length fields and the host's read hooks. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_dta_records.h"
#include "rows/hash_fold.h"
#include "rows/hash_lob.h"
#include "rows/hash_value.h"
#include "types/dop_data.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"

namespace {

/* A node of any layout: flag, then bytes placed at an offset. */
struct HvNode {
    // Aligned to 8 because the bytes are read through casts to node types that hold 64-bit values
    // and pointers. The value given to the constructor must fit behind its offset.
    alignas(8) uint8_t bytes[sizeof(dop_nstr) + 64] = {};
    HvNode(uint32_t flag, size_t offset, const std::vector<uint8_t>& v)
    {
        std::memcpy(bytes, &flag, 4);
        // An empty vector may hand out a null data pointer, which memcpy must not be given even
        // for zero bytes.
        if (!v.empty())
            std::memcpy(bytes + offset, v.data(), v.size());
    }
    // The pointer looks into this object. Calls such as HvNode(...).node() inside an argument list
    // work because the temporary lives until the whole expression ends.
    const dop_data* node() const { return reinterpret_cast<const dop_data*>(bytes); }
};

// Steps of 29 wrap at 256 and, 29 being odd, do not repeat within these short lengths. From 1 the
// bytes run 1, 30, 59, 88, so a fold that swaps or skips bytes gives a different input.
std::vector<uint8_t> hv_seq(size_t n, uint8_t start)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(start + i * 29);
    return v;
}

TEST(HashValue, MembersFoldValuesAbsentAndBoundNodes)
{
    using namespace ziz_fold;
    // Bytes 0-3 hold the date 2024-05-17 and bytes 4-6 the time 10:20:30, with the fraction from
    // byte 7. The time folds therefore start at byte 4.
    const auto t = std::vector<uint8_t>{0xE8, 0x07, 5, 17, 10, 20, 30, 0x40, 0x42, 0x0F, 0, 0, 0};
    const auto dec = std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 5, 0xC2, 3, 7, 9, 11};  // len 5
    const auto rid = hv_seq(16, 3);
    struct Case {
        const char* name;
        hc_fold_fun fun;
        // Where the value starts behind the 4-byte flag: 8 for the BIGINT, double and ROWID nodes,
        // 4 for the others.
        size_t offset;
        std::vector<uint8_t> value;
        uint32_t want;
        // Expected without a value: 0 in the classic family and FOLD_FNV_NULL in the FNV one.
        uint32_t none;
        // Whether nodes flagged MIN or MAX fold like a null. Where this is false, the member folds
        // the bytes stored in the node as if they were a value.
        bool bound_is_absent;
    };
    const auto iv = hv_seq(24, 1);
    // The per-value FNV fold takes bytes 4-11 of the interval first and bytes 0-3 last, so the
    // expected input is rearranged the same way.
    uint8_t ivym_order[12];
    std::memcpy(ivym_order, iv.data() + 4, 8);
    std::memcpy(ivym_order + 8, iv.data(), 4);
    uint8_t rbe[12];
    rowid_be(rid.data(), rbe);
    const xdec* d = reinterpret_cast<const xdec*>(dec.data());
    const Case cases[] = {
        {"l4", hc_get_l4_fold, 4, {1, 2, 3, 0x80}, 0x80030201, 0, true},
        {"int", hc_get_int_fold, 4, {1, 2, 3, 4}, 0x04030201, 0, true},
        {"int64", hc_get_int64_fold, 8, hv_seq(8, 1), le32(hv_seq(8, 1).data()), 0, true},
        {"dec", hc_get_dec_fold, 4, dec, bfd_calc_dec_fold_single(d), 0, true},
        {"double", hc_get_double_fold, 8, hv_seq(8, 9), double8(hv_seq(8, 9).data()), 0, false},
        {"datetime", hc_get_datetime_fold, 4, t, timestamp(t.data()), 0, true},
        {"time", hc_get_time_fold, 4, t, time(t.data()), 0, false},
        {"ivym", hc_get_ivym_fold, 4, iv, ivym(iv.data()), 0, false},
        {"ivdt", hc_get_ivdt_fold, 4, iv, ivdt(iv.data()), 0, false},
        {"rowid", hc_get_rowid_fold, 8, rid, bfd_calc_rowid_fold_single(rid.data()), 0, false},
        {"int_fnv", hc_get_int_fnv1_fold, 4, {0x41, 0x42, 0x20, 0x20}, 0x4241, FOLD_FNV_NULL, true},
        {"int64_fnv", hc_get_int64_fnv1_fold, 8, hv_seq(8, 1), fnv_bytes(hv_seq(8, 1).data(), 8),
         FOLD_FNV_NULL, true},
        {"dec_fnv", hc_get_dec_fnv1_fold, 4, dec, fnv_dec(d), FOLD_FNV_NULL, true},
        {"double_fnv", hc_get_double_fnv1_fold, 8, hv_seq(8, 9), fnv_double(hv_seq(8, 9).data()),
         FOLD_FNV_NULL, false},
        {"datetime_fnv", hc_get_datetime_fnv1_fold, 4, t, fnv_bytes(t.data(), 10), FOLD_FNV_NULL, true},
        {"time_fnv", hc_get_time_fnv1_fold, 4, t, fnv_bytes(t.data() + 4, 6), FOLD_FNV_NULL, false},
        {"ivym_fnv", hc_get_ivym_fnv1_fold, 4, iv, fnv_bytes(ivym_order, 12), FOLD_FNV_NULL, false},
        {"ivdt_fnv", hc_get_ivdt_fnv1_fold, 4, iv, fnv_bytes(iv.data(), 24), FOLD_FNV_NULL, false},
        {"rowid_fnv", hc_get_rowid_fnv1_fold, 8, rid, fnv1a(rbe, 12, 0), FOLD_FNV_NULL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a nonzero number so that the check for 0 proves the member itself writes the
        // error code on success.
        int32_t err = 7;
        EXPECT_EQ(c.fun(nullptr, HvNode(DOP_FLAG_VALUE, c.offset, c.value).node(), &err), c.want);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(c.fun(nullptr, HvNode(DOP_FLAG_NULL, c.offset, c.value).node(), &err), c.none);
        // A flag of 8 counts as absent for every member in the table, including those that fold
        // the bytes of MIN and MAX nodes.
        EXPECT_EQ(c.fun(nullptr, HvNode(8, c.offset, c.value).node(), &err), c.none);
        for (uint32_t bound : {uint32_t{DOP_FLAG_MIN}, uint32_t{DOP_FLAG_MAX}})
            EXPECT_EQ(c.fun(nullptr, HvNode(bound, c.offset, c.value).node(), &err),
                      c.bound_is_absent ? c.none : c.want);
    }
    // Where per-value folds part from the batch folds.
    EXPECT_NE(fnv_bytes(t.data(), 10), fnv_date(t.data()));
    // The batch order, bytes as stored, gives another fold. A key folded per value would not be
    // found among keys folded in batch.
    EXPECT_NE(fnv_bytes(ivym_order, 12), fnv_bytes(iv.data(), 12));
    // A ROWID whose big-endian form ends in blanks keeps them.
    std::vector<uint8_t> blanks_rid(16, 0);
    blanks_rid[8] = 0x20;
    blanks_rid[9] = 0x20;
    uint8_t be[12];
    rowid_be(blanks_rid.data(), be);
    int32_t err = 0;
    EXPECT_EQ(hc_get_rowid_fnv1_fold(nullptr, HvNode(1, 8, blanks_rid).node(), &err), fnv1a(be, 12, 0));
    EXPECT_NE(fnv1a(be, 12, 0), fnv_rowid(blanks_rid.data()));
    // In memory the bytes are 41 42 20 20. The trailing 0x20 bytes are dropped like blanks, and
    // the two left give 0x4241.
    EXPECT_EQ(hc_get_int_fnv1_fold_low(0x20204241), 0x4241u);
    EXPECT_EQ(hc_get_int64_fnv1_fold_low(-1), fnv_bytes(std::vector<uint8_t>(8, 0xFF).data(), 8));
}

HvNode hv_str(uint32_t flag, const std::string& s)
{
    HvNode n(flag, 4, {});
    auto* str = reinterpret_cast<dop_nstr*>(n.bytes);
    str->len = static_cast<uint32_t>(s.size());
    std::memcpy(str->inline_data, s.data(), std::min<size_t>(s.size(), NSTR_INLINE_LEN));
    // Short text is pointed to inside the node, so a copied node must have its pointer set again.
    // Longer text is not copied: the string passed in must outlive the node's use.
    str->data = s.size() <= NSTR_INLINE_LEN ? str->inline_data
                                            : reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()));
    return n;
}

TEST(HashValue, StringFolds)
{
    const std::string long_text(100, 'x');
    struct Case {
        hc_fold_fun fun;
        std::string text;
        uint32_t want;
    };
    // The classic case-sensitive fold counts a trailing blank, so "a" and "a " differ. The FNV
    // fold drops blanks: "abc  " gives 0xA6B4DA20, the value the LOB test expects for "abc". SQL
    // Server mode drops zero bytes as well, leaving "ab", or 0x6261; that text needs an explicit
    // length because the literal would otherwise end at its zero byte.
    const Case cases[] = {
        {hc_get_varlen_cs_fold, "a", 0x61},
        {hc_get_varlen_cs_fold, "a ", 0x2E4},
        {hc_get_varlen_cs_fold, "", 0},
        {hc_get_varlen_cs_fold, long_text, 0x2A603D21},
        {hc_get_varlen_ncs_fold, "ABC  ", 0x0246DDC6},
        {hc_get_binary_fold_in_sqlserver_mode, std::string("ab\0 ", 4), 0x6261},
        {hc_get_varlen_cs_fold_fnv1a, "abc  ", 0xA6B4DA20},
        {hc_get_varlen_ncs_fold_fnv1a, "ABC", 0xE8EF8D80},
    };
    for (const Case& c : cases) {
        int32_t err = 1;
        EXPECT_EQ(c.fun(nullptr, hv_str(DOP_FLAG_VALUE, c.text).node(), &err), c.want) << c.text;
        // A null string folds to 0 in the FNV members too, unlike the fixed-size ones, which
        // answer FOLD_FNV_NULL.
        EXPECT_EQ(c.fun(nullptr, hv_str(DOP_FLAG_NULL, c.text).node(), &err), 0u);
        EXPECT_EQ(err, 0);
    }
}

TEST(HashValue, SelectorsAndCopies)
{
    // There is no fixture to restore the settings here. The checks before the restore are EXPECTs,
    // which carry on after a failure and so still reach it.
    const dta_var saved = global_dta_var;
    global_dta_var.case_sensitive = 1;
    global_dta_var.fold_family = 1;
    global_dta_var.compatible_mode = 2;
    global_dta_var.blank_pad_mode = 0;
    global_dta_var.space_compare_mode = 0;
    EXPECT_EQ(hc_get_fold_fun(nullptr, 1), hc_get_varlen_cs_fold_fnv1a);
    EXPECT_EQ(hc_get_fold_fun(nullptr, 12), hc_get_blob_cs_fold_fnv1a);
    // The family switch turns strings and LOBs to FNV, but fixed-size types keep their classic
    // fold in this selector.
    EXPECT_EQ(hc_get_fold_fun(nullptr, 14), hc_get_datetime_fold);
    // Code 13 has no per-value fold, although the classic batch selector answers bfd_ge4 for it.
    EXPECT_EQ(hc_get_fold_fun(nullptr, 13), nullptr);
    EXPECT_EQ(hc_get_fold_fun(nullptr, 5), hc_get_l4_fold);
    EXPECT_EQ(hc_get_fold_fnv1_fun(nullptr, 5), hc_get_int_fnv1_fold);
    EXPECT_EQ(hc_get_fold_fnv1_fun(nullptr, 26), hc_get_datetime_fnv1_fold);
    EXPECT_EQ(hc_get_fold_fnv1_fun(nullptr, 4), nullptr);
    global_dta_var.fold_family = 0;
    global_dta_var.case_sensitive = 0;
    EXPECT_EQ(hc_get_fold_fun(nullptr, 2), hc_get_varlen_ncs_fold);
    EXPECT_EQ(hc_get_fold_fun(nullptr, 19), hc_get_clob_ncs_fold);
    EXPECT_EQ(hc_get_fold_fnv1_fun(nullptr, 19), hc_get_clob_ncs_fold_fnv1a);
    // Binary codes 17 and 18 keep the case-sensitive fold while the case setting is 0, since their
    // bytes are not text.
    EXPECT_EQ(hc_get_fold_fun(nullptr, 17), hc_get_varlen_cs_fold);
    EXPECT_EQ(hc_get_fold_fnv1_fun(nullptr, 18), hc_get_varlen_cs_fold_fnv1a);
    // Mode 3 overrides the family for binary: both selectors now answer the same fold.
    global_dta_var.compatible_mode = 3;
    EXPECT_EQ(hc_get_fold_fun(nullptr, 18), hc_get_binary_fold_in_sqlserver_mode);
    EXPECT_EQ(hc_get_fold_fnv1_fun(nullptr, 17), hc_get_binary_fold_in_sqlserver_mode);
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 2), dta_cmp_str);
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 52), dta_cmp_str);
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 17), dta_cmp_bin);
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 18), dta_cmp_bin);
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 10), dta_cmp_float);
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 27), dta_cmp_datetime_tz);
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 29), nullptr);
    global_dta_var.space_compare_mode = 1;
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 2), dta_cmp_str_with_blank);
    // The space comparison setting changes the comparator of code 2 only; code 1 keeps the one
    // that ignores it.
    EXPECT_EQ(hc_get_cmp_fun(nullptr, 1), dta_cmp_str);
    global_dta_var = saved;

    // A null INTEGER still widens to a BIGINT with a value.
    dop_int src{DOP_FLAG_NULL, -1};
    dop_bigint dst{};
    // The destination comes before the source. The flag is not carried over, so a caller that
    // cares about nulls must test the source first.
    hc_int_put_int64(nullptr, reinterpret_cast<dop_data*>(&dst), reinterpret_cast<dop_data*>(&src));
    EXPECT_EQ(dst.flag, uint32_t{DOP_FLAG_VALUE});
    EXPECT_EQ(dst.val, -1);
    dop_dec a{}, b{};
    // A nonzero pattern in every byte shows that the copy takes the whole 36-byte node, not just
    // the digits in use.
    std::memset(&a, 0x5A, sizeof a);
    hc_put_dec(nullptr, reinterpret_cast<dop_data*>(&b), reinterpret_cast<dop_data*>(&a));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(sizeof a, 36u);
}

/* LOB nodes over the shared LOB store: the handle's length fields say
   how much is read. */
TEST(HashValue, LobFoldsReadWhatTheHandleRecords)
{
    using ziz_test::FakeRecordHost;
    FakeRecordHost store;
    std::string big(40000, 'y');
    // Index 32767 is the first byte past the read limit. A fold that took one byte too many would
    // meet the 'z' and come out different.
    big[32767] = 'z';
    const uint64_t x = store.lob_put("x"), b = store.lob_put(big), ab = store.lob_put("Ab"),
                   abc = store.lob_put("abc");
    auto last_want = [&store] { return store.lob_reads.empty() ? 0u : store.lob_reads.back().want; };
    int32_t err = 0;
    // Length 0: no hook.
    EXPECT_EQ(hc_get_blob_cs_fold(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, x, 0)).node(), &err), 0u);
    EXPECT_EQ(store.calls(17), 0);
    EXPECT_EQ(hc_get_blob_cs_fold(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, x, 1)).node(), &err),
              uint32_t{'x'});
    EXPECT_EQ(store.lob_reads.back().slot, 16);
    // 40,000 bytes and an unrecorded length both read 32,767, TEXT through slot 34.
    const uint32_t first = hc_get_varlen_fold_cs_low(reinterpret_cast<const uint8_t*>(big.data()), 32767);
    EXPECT_EQ(hc_get_clob_cs_fold(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, b, 40000)).node(), &err),
              first);
    EXPECT_EQ(last_want(), 32767u);
    EXPECT_EQ(store.lob_reads.back().slot, 34);
    EXPECT_EQ(hc_get_clob_cs_fold(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, b, 0xFFFFFFFF)).node(), &err),
              first);
    EXPECT_EQ(last_want(), 32767u);
    // Kind 4 takes its 64-bit length from bytes 39-46.
    EXPECT_EQ(hc_get_blob_ncs_fold_fnv1a(nullptr, hv_str(1, FakeRecordHost::lob_handle(4, ab, 2)).node(), &err),
              0x4241u);
    EXPECT_EQ(last_want(), 2u);
    EXPECT_EQ(hc_get_blob_cs_fold_fnv1a(nullptr, hv_str(1, FakeRecordHost::lob_handle(4, abc, 3)).node(), &err),
              0xA6B4DA20u);
    EXPECT_EQ(err, 0);
    // Without value, and a handle shorter than its length field.
    EXPECT_EQ(hc_get_blob_ncs_fold(nullptr, hv_str(0, FakeRecordHost::lob_handle(1, x, 1)).node(), &err), 0u);
    // A node without a value is an ordinary case: fold 0 and no error, although its handle names a
    // real LOB.
    EXPECT_EQ(err, 0);
    EXPECT_EQ(hc_get_blob_cs_fold(nullptr, hv_str(1, std::string(12, '\1')).node(), &err), 0u);
    EXPECT_EQ(err, -9114);
    // Forty bytes end inside the length field at 39-46, so the length cannot be read and the
    // handle is refused.
    EXPECT_EQ(hc_get_blob_cs_fold(nullptr, hv_str(1, FakeRecordHost::lob_handle(4, x, 1).substr(0, 40)).node(), &err),
              0u);
    EXPECT_EQ(err, -9114);
    // The host's failures: the open, and the read of one LOB.
    store.lob_open_result = -2000;
    EXPECT_EQ(hc_get_clob_ncs_fold(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, abc, 3)).node(), &err), 0u);
    // A failed open passes the host's own code through, whereas a failed read is reported as -9114
    // whatever the LOB.
    EXPECT_EQ(err, -2000);
    store.lob_open_result = 0;
    store.lob_fail_id = abc;
    EXPECT_EQ(hc_get_clob_ncs_fold_fnv1a(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, abc, 3)).node(), &err),
              0u);
    EXPECT_EQ(err, -9114);
    // Another LOB still reads while the failing one is set, and the error code goes back to 0.
    // "Ab" folds as "AB", bytes 41 42, or 0x4241.
    EXPECT_EQ(hc_get_clob_ncs_fold_fnv1a(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, ab, 2)).node(), &err),
              0x4241u);
    EXPECT_EQ(err, 0);
    // Without a read hook the fold answers -543 instead of calling through null. This step stands
    // last because later BLOB reads in this test would find no hook.
    global_dta_hook[DTA_HOOK_BLOB_READ] = nullptr;
    EXPECT_EQ(hc_get_blob_cs_fold(nullptr, hv_str(1, FakeRecordHost::lob_handle(1, x, 1)).node(), &err), 0u);
    EXPECT_EQ(err, -543);
}

}  // namespace

namespace {

/* Values the comparator calls equal fold alike, in both families. */
TEST(HashValueProperty, EqualByComparatorMeansEqualFolds)
{
    const dta_var saved = global_dta_var;
    global_dta_var.case_sensitive = 1;
    global_dta_var.fold_family = 0;
    global_dta_var.blank_pad_mode = 0;
    global_dta_var.space_compare_mode = 0;
    global_dta_var.compatible_mode = 2;
    std::vector<HvNode> nodes[3];
    // Each code belongs to the node group of the same index, and the comparator and both folds are
    // looked up by it.
    const uint16_t codes[3] = {7, 11, 1};
    for (int32_t v : {-1, 0, 1, 0x20202020, 0x2020, -5901})
        nodes[0].emplace_back(DOP_FLAG_VALUE, 4, std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    // 0.0 and -0.0 differ in their sign bit. Where the comparator calls them equal, a fold over
    // the raw bytes would break the rule tested here.
    for (double v : {0.0, -0.0, 1.5, -1.5, 1e300}) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        nodes[1].emplace_back(DOP_FLAG_VALUE, 8, b);
    }
    for (const char* s : {"ab", "ab ", "ab   ", "a", "a ", " ", "", "  ", "abc", "abc  "})
        nodes[2].push_back(hv_str(DOP_FLAG_VALUE, s));
    // Copies moved the inline bytes: point each node at its own; trailing
    // blanks are held apart, as stored strings hold them.
    for (HvNode& n : nodes[2]) {
        auto* str = reinterpret_cast<dop_nstr*>(n.bytes);
        str->data = str->inline_data;
        // "ab   " ends with length 2 and three blanks counted apart; " " ends with length 0 and
        // one. The length test stops the loop before it reads in front of the array.
        while (str->len > 0 && str->inline_data[str->len - 1] == ' ') {
            --str->len;
            ++str->n_blank;
        }
    }
    int pairs = 0;
    for (int t = 0; t < 3; ++t) {
        const dta_cmp_fun cmp = hc_get_cmp_fun(nullptr, codes[t]);
        const hc_fold_fun folds[2] = {hc_get_fold_fun(nullptr, codes[t]), hc_get_fold_fnv1_fun(nullptr, codes[t])};
        ASSERT_NE(cmp, nullptr);
        for (const HvNode& x : nodes[t])
            for (const HvNode& y : nodes[t]) {
                // Unequal values are skipped because they may fold alike by chance. Only the other
                // direction matters: equal values with different folds would be missed by a hash
                // lookup.
                if (cmp(nullptr, x.node(), y.node(), 0) != 0)
                    continue;
                ++pairs;
                for (hc_fold_fun f : folds) {
                    int32_t e1 = 0, e2 = 0;
                    EXPECT_EQ(f(nullptr, x.node(), &e1), f(nullptr, y.node(), &e2)) << "type " << codes[t];
                }
            }
    }
    // Guards against a loop that tests next to nothing. Each node paired with itself gives only 6
    // + 5 + 10 = 21, so passing 30 takes pairs of different nodes, such as "ab" with "ab ", that
    // compare equal.
    EXPECT_GT(pairs, 30);
    global_dta_var = saved;
}

}  // namespace
