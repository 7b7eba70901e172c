/* Where keys land in the chained table: the folds the selectors' members
   give, put through the table's cell rule at the cell count the table
   takes for the key count, fill the same buckets as a model of the folds
   and of the rule written here (strings: the folds scripts/gen-fold-cases
   computed; fixed types: the fold rules restated below). A fold or a cell
   rule that drifts moves keys between buckets, and peers that place rows
   by these folds then miss them. */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/hash_rule.h"
#include "batch/bdta_col.h"
#include "hash_fold_cases.h"
#include "rows/hash_select.h"
#include "rows/hash_value.h"
#include "text_table.h"
#include "types/dop_data.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

/* The model of the cell rule: the fold mixed with a constant, modulo the
   prime cell count. */
uint32_t hb_model_cell(uint32_t fold, uint32_t cells) { return (fold ^ 0x62946A4Fu) % cells; }

// Trial division up to the square root. The product is taken in 64 bits because in 32 bits d * d
// would wrap to 0 at d = 65536, and for a prime close to 2^32 the loop bound would not stop it
// there.
bool hb_is_prime(uint32_t n)
{
    if (n < 2)
        return false;
    for (uint32_t d = 2; uint64_t{d} * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

using HbHist = std::vector<uint32_t>;

// Counts how many folds land in each cell. The cell function has to return a number below cells,
// as it indexes the vector directly.
HbHist hb_hist(const std::vector<uint32_t>& folds, uint32_t cells,
               const std::function<uint32_t(uint32_t, uint32_t)>& cell)
{
    HbHist h(cells, 0);
    for (uint32_t f : folds)
        ++h[cell(f, cells)];
    return h;
}

/* The table's histogram against the model's; the longest chain for the
   message. */
void hb_same_buckets(const char* what, const std::vector<uint32_t>& got,
                     const std::vector<uint32_t>& model)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // case.
    ASSERT_EQ(got.size(), model.size()) << what;
    // The cell count comes from the number of keys, as the table would take it. The model then
    // uses the same count, so a difference can come just from the folds or from the cell rule.
    const uint32_t cells = zq_hash_find_prime(uint32_t(got.size()));
    ASSERT_TRUE(hb_is_prime(cells)) << what << ": " << cells;
    ASSERT_GE(cells, got.size()) << what;
    const HbHist table = hb_hist(got, cells, zq_hash_cell_of);
    const HbHist expect = hb_hist(model, cells, hb_model_cell);
    // Two separate counts tell the causes apart. If keys is not 0, a fold has drifted; if keys is
    // 0 but buckets differ, the cell rule has. Bucket counts alone would miss two keys that had
    // swapped places.
    size_t differ = 0, keys = 0;
    for (uint32_t c = 0; c < cells; ++c)
        differ += table[c] != expect[c];
    for (size_t i = 0; i < got.size(); ++i)
        keys += got[i] != model[i];
    EXPECT_EQ(keys, 0u) << what << ": " << keys << " keys fold unlike the model";
    EXPECT_EQ(differ, 0u) << what << ": " << differ << " of " << cells
                          << " buckets differ; longest chain " << *std::max_element(table.begin(), table.end())
                          << " against " << *std::max_element(expect.begin(), expect.end());
}

/* The string rules both families share over a fixed element's bytes or a
   short string: one byte as it is, trailing blanks trimmed (all blanks: 0
   for FNV, 1 for classic), two bytes little-endian; longer runs take the
   family's loop: FNV-1a with basis 0, or the classic shift and add over
   signed bytes. */
uint32_t hb_fold(const uint8_t* b, uint32_t n, bool fnv)
{
    if (n == 0)
        return 0;
    // Tested before trimming, so a single blank folds to 0x20 and is not treated as an all-blank
    // run.
    if (n == 1)
        return b[0];
    while (n > 0 && b[n - 1] == 0x20)
        --n;
    // An all-blank run of two or more bytes ends here, and the families part ways: 0 for FNV, 1
    // for classic, the same values their loops start from.
    if (n == 0)
        return fnv ? 0 : 1;
    // Looks at the length after trimming: "ab" and "ab  " both give 0x61 + 0x6200 = 0x6261. A run
    // trimmed down to one byte does not go back to the one-byte rule but on to the loop.
    if (n == 2)
        return b[0] + (uint32_t{b[1]} << 8);
    uint32_t h = fnv ? 0 : 1;
    // Classic on "a " as an example: one byte is left, h = 1 and k = 4, so h becomes 1 ^ (256 + 5
    // * 97) = 1 ^ 741 = 740. Bytes from 0x80 up count as negative, and the product wraps in 32
    // bits.
    for (uint32_t i = 0, k = 4; i < n; ++i, k += 3)
        h = fnv ? (h ^ b[i]) * 16777619u : h ^ ((h << 8) + ((h & 63) + k) * uint32_t(int32_t(int8_t(b[i]))));
    return h;
}

// Used for fixed elements as they lie in memory. A number whose highest bytes are 0x20 loses them
// on a little-endian machine, just as trailing blanks go from a text.
uint32_t hb_fnv(const uint8_t* b, uint32_t n) { return hb_fold(b, n, true); }

/* A batch column over caller-owned elements, every row present. */
struct HbkColumn {
    coldata_funs funs{};
    coldata data{};
    bdta_col col{};
    std::vector<uint8_t> states;
    // The values are borrowed and have to outlive the column. The selector stays null, so position
    // and row are the same. The inner pointers lead into this object, which therefore must not be
    // copied.
    HbkColumn(void* values, uint32_t step, uint32_t rows) : states(rows, 1)
    {
        funs.step_len = step;
        data.funs = &funs;
        data.values = values;
        data.states = states.data();
        col.all_present = 1;
        col.data = &data;
    }
};

class HashBucket : public ::testing::Test {
protected:
    // The settings are global to the process, so the whole structure is saved here and put back in
    // TearDown; otherwise later tests would run under the last case's family and mode.
    void SetUp() override { saved_ = global_dta_var; }
    void TearDown() override { global_dta_var = saved_; }
    // Must be called before a selector is asked for its member, as the choice depends on these
    // globals. The blank pad and double modes are pinned to 0 so that whatever was set earlier
    // cannot change the choice.
    void settings(uint32_t cs, uint8_t family, uint32_t compat)
    {
        global_dta_var.case_sensitive = cs;
        global_dta_var.fold_family = family;
        global_dta_var.compatible_mode = compat;
        global_dta_var.blank_pad_mode = 0;
        global_dta_var.double_mode = 0;
    }
    dta_var saved_{};
};

TEST_F(HashBucket, GeneratedStringsLandWhereTheModelPutsThem)
{
    const ziz_test::TextTable table = ziz_test::read_text_table("tests/fixtures/rows/fold_cases.tsv");
    const auto& sec = table.at("strings");
    ASSERT_EQ(sec.rows.size(), 10000u);
    // Finds a model column by its heading, so the order of columns in the fixture does not matter.
    // A heading that is not there is reported by name.
    auto column_of = [&sec](const std::string& name) {
        const auto at = std::find(sec.columns.begin(), sec.columns.end(), name);
        EXPECT_NE(at, sec.columns.end()) << name;
        return size_t(at - sec.columns.begin());
    };
    std::vector<std::vector<uint8_t>> texts;
    // The first field is a number from which the helper builds the text again; the remaining
    // fields used here are folds. The column entries point into texts, so it has to stay unchanged
    // from here on.
    for (const auto& row : sec.rows)
        texts.push_back(ziz_test::hf_make_string(uint32_t(std::stoul(row.fields[0]))));
    /* The entries hold the bytes the model folded; the blank-significant
       members get three blanks held apart after them. */
    std::vector<colstr> plain, blank3;
    for (const auto& t : texts) {
        plain.push_back({uint32_t(t.size()), 0, t.data()});
        blank3.push_back({uint32_t(t.size()), 3, t.data()});
    }
    struct Case {
        const char* what;
        uint32_t cs;
        uint8_t family;
        uint32_t compat;
        uint16_t code;
        int selector; /* 1: bfd_get_fold_fun, 2: fun2, 3: fun3, 4: _with_len */
        const char* model;
    };
    // Family 1 swaps the two rules: the first selector then gives FNV, and the second and third
    // give classic. Under compatible mode 3 the binary types take the mssql fold from either
    // selector, whatever the case setting.
    const Case cases[] = {
        {"classic VARCHAR cs", 1, 0, 2, NTYPE_VARCHAR, 1, "str_cs"},
        {"classic VARCHAR ncs", 0, 0, 2, NTYPE_VARCHAR, 1, "str_ncs"},
        {"classic CHAR(40) by descriptor", 1, 0, 2, NTYPE_CHAR, 4, "str_cs"},
        {"switched VARCHAR2 cs", 1, 1, 2, NTYPE_VARCHAR2, 1, "fnv_cs"},
        {"FNV VARCHAR cs", 1, 0, 2, NTYPE_VARCHAR, 2, "fnv_cs"},
        {"FNV VARCHAR ncs", 0, 0, 2, NTYPE_VARCHAR, 2, "fnv_ncs"},
        {"FNV switched back CHAR ncs", 0, 1, 2, NTYPE_CHAR, 2, "str_ncs"},
        {"SQL Server VARBINARY", 1, 0, 3, NTYPE_VARBINARY, 1, "mssql"},
        {"SQL Server BINARY, FNV selector", 0, 0, 3, NTYPE_BINARY, 2, "mssql"},
        {"blanks significant FNV cs", 1, 0, 2, NTYPE_VARCHAR, 3, "blank_fnv_cs"},
        {"blanks significant FNV ncs", 0, 0, 2, NTYPE_CHAR, 3, "blank_fnv_ncs"},
        {"blanks significant classic cs", 1, 1, 2, NTYPE_VARCHAR2, 3, "blank_cs"},
        {"blanks significant classic ncs", 0, 1, 2, NTYPE_VARCHAR, 3, "blank_ncs"},
    };
    for (const Case& c : cases) {
        settings(c.cs, c.family, c.compat);
        ntype t{};
        t.code = c.code;
        // The length is read through the descriptor by the _with_len selector alone; the other
        // three get just the type code.
        t.len = 40;
        bfd_fold_fun f = c.selector == 1   ? bfd_get_fold_fun(nullptr, c.code, 0)
                         : c.selector == 2 ? bfd_get_fold_fun2(nullptr, c.code, 0)
                         : c.selector == 3 ? bfd_get_fold_fun3(nullptr, c.code, 0)
                                           : bfd_get_fold_fun_with_len(nullptr, &t, 0);
        ASSERT_NE(f, nullptr) << c.what;
        // Selector 3 picks members that fold kept blanks, so it gets the entries with three of
        // them; the other selectors get the same texts with none.
        std::vector<colstr>& entries = c.selector == 3 ? blank3 : plain;
        HbkColumn col(entries.data(), sizeof(colstr), uint32_t(entries.size()));
        std::vector<uint32_t> got(entries.size()), model;
        ASSERT_EQ(f(nullptr, &col.col, uint32_t(got.size()), got.data()), 0) << c.what;
        const size_t m = column_of(c.model);
        // The model folds are read in the same row order as the entries were built, which the key
        // by key comparison relies on.
        for (const auto& row : sec.rows)
            model.push_back(ziz_test::hf_want(row.fields[m]));
        hb_same_buckets(c.what, got, model);
    }
}

/* Integer, BIGINT and DOUBLE keys of several shapes, alone and paired with
   a string key, through the batch members and the per-value folds. */
TEST_F(HashBucket, FixedKeysAndKeyPairsLandWhereTheModelPutsThem)
{
    constexpr uint32_t n = 10000;
    struct Shape {
        const char* what;
        std::function<uint64_t(uint32_t)> key;
    };
    // The shapes aim at weak spots. "high bits" leaves 7 in the low 32 bits, so INT keys and
    // classic BIGINT folds all fall into one bucket, and the model must show the same long chain.
    // "blank bytes" puts 0x20 in the top four bytes, which lie last in memory and are trimmed by
    // FNV.
    const Shape shapes[] = {
        {"dense", [](uint32_t i) { return uint64_t{i}; }},
        {"stride 1024", [](uint32_t i) { return uint64_t{i} * 1024; }},
        {"high bits", [](uint32_t i) { return uint64_t{i} << 32 | 7; }},
        {"blank bytes", [](uint32_t i) { return 0x2020202000000000ull | (uint64_t{i} << 8) | 0x20; }},
        {"scattered", [](uint32_t i) { return (uint64_t{i} * 0x9E3779B97F4A7C15ull) ^ (i >> 3); }},
    };
    for (uint8_t family : {uint8_t{0}, uint8_t{1}}) {
        // For the fixed types the family changes nothing: the same two models are expected in both
        // rounds. It matters for the string half of the pairs further down.
        settings(1, family, 2);
        for (const Shape& sh : shapes) {
            std::vector<int32_t> ints(n);
            std::vector<int64_t> bigs(n);
            std::vector<double> dbls(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t k = sh.key(i);
                // INT keys are the low 32 bits of the shape's key, so different 64-bit keys may
                // become equal here.
                ints[i] = int32_t(uint32_t(k));
                bigs[i] = int64_t(k);
                // Odd rows are halved and negated to bring in signs and fractions: key 3 becomes
                // -1.5. Even rows keep their whole value.
                dbls[i] = double(int64_t(k)) * (i % 2 == 0 ? 1.0 : -0.5);
            }
            // Negative zero has its sign bit set but compares equal to zero, so it must fold like
            // 0.0. Both DOUBLE models below allow for it.
            dbls[0] = -0.0;
            struct Fixed {
                const char* type;
                uint16_t code;
                void* values;
                uint32_t step;
                // These models take a row number and read the vectors above by reference, so they
                // always see the same keys as the column does.
                std::function<uint32_t(uint32_t)> classic, fnv;
            };
            const Fixed fixed[] = {
                {"INT", NTYPE_INT, ints.data(), 4, [&](uint32_t i) { return uint32_t(ints[i]); },
                 [&](uint32_t i) { return hb_fnv(reinterpret_cast<const uint8_t*>(&ints[i]), 4); }},
                {"BIGINT", NTYPE_BIGINT, bigs.data(), 8, [&](uint32_t i) { return uint32_t(uint64_t(bigs[i])); },
                 [&](uint32_t i) { return hb_fnv(reinterpret_cast<const uint8_t*>(&bigs[i]), 8); }},
                {"DOUBLE", NTYPE_DOUBLE, dbls.data(), 8,
                 [&](uint32_t i) {
                     // Without this test the sign bit of -0.0 would give 0x80000000, and two equal
                     // keys would land in different buckets.
                     if (dbls[i] == 0.0)
                         return 0u;
                     uint64_t u;
                     std::memcpy(&u, &dbls[i], 8);
                     // The two halves of the bit pattern are added. 1.0 is 0x3FF00000 above and 0
                     // below, so it folds to 0x3FF00000.
                     return uint32_t(u) + uint32_t(u >> 32);
                 },
                 [&](uint32_t i) {
                     // Swaps -0.0 for 0.0 before the bytes are taken, since FNV works on the bytes
                     // and would see the sign.
                     const double v = dbls[i] == 0.0 ? 0.0 : dbls[i];
                     return hb_fnv(reinterpret_cast<const uint8_t*>(&v), 8);
                 }},
            };
            for (const Fixed& fx : fixed) {
                const std::string what = std::string(fx.type) + " " + sh.what + " family " +
                                         std::to_string(family);
                HbkColumn col(fx.values, fx.step, n);
                for (int sel : {1, 2}) {
                    bfd_fold_fun f = sel == 1 ? bfd_get_fold_fun(nullptr, fx.code, 0)
                                              : bfd_get_fold_fun2(nullptr, fx.code, 0);
                    std::vector<uint32_t> got(n), model(n);
                    ASSERT_EQ(f(nullptr, &col.col, n, got.data()), 0) << what;
                    for (uint32_t i = 0; i < n; ++i)
                        model[i] = sel == 1 ? fx.classic(i) : fx.fnv(i);
                    hb_same_buckets((what + (sel == 1 ? " batch classic" : " batch FNV")).c_str(), got,
                                    model);
                }
                /* The per-value folds of the same keys, classic and FNV. */
                std::vector<uint32_t> got_c(n), got_f(n), model_c(n), model_f(n);
                // These take one value node instead of a column. They have to agree with the batch
                // members, or a key hashed one way would not be found by the other.
                const hc_fold_fun vc = hc_get_fold_fun(nullptr, fx.code);
                const hc_fold_fun vf = hc_get_fold_fnv1_fun(nullptr, fx.code);
                for (uint32_t i = 0; i < n; ++i) {
                    // A node built by hand: the flag in byte 0 and the value at offset 4 for an
                    // INT or 8 for the 8-byte types, where alignment puts it. The buffer is
                    // aligned to 8 because it is then read as a node.
                    alignas(8) uint8_t node[16] = {};
                    node[0] = DOP_FLAG_VALUE;
                    std::memcpy(node + (fx.step == 4 ? 4 : 8),
                                static_cast<const uint8_t*>(fx.values) + size_t{i} * fx.step, fx.step);
                    int32_t err = 0;
                    got_c[i] = vc(nullptr, reinterpret_cast<const dop_data*>(node), &err);
                    got_f[i] = vf(nullptr, reinterpret_cast<const dop_data*>(node), &err);
                    model_c[i] = fx.classic(i);
                    model_f[i] = fx.fnv(i);
                }
                hb_same_buckets((what + " value classic").c_str(), got_c, model_c);
                hb_same_buckets((what + " value FNV").c_str(), got_f, model_f);
            }
            /* (INT, VARCHAR) pairs: each column folded, then h * 4 + f. */
            std::vector<std::string> texts(n);
            std::vector<colstr> strs(n);
            for (uint32_t i = 0; i < n; ++i) {
                // At most 977 different texts, from "k0" to "k976", so strings repeat and it is
                // the INT half that separates many of the pairs. The vector has its full size
                // already, so the pointers kept in strs stay good.
                texts[i] = "k" + std::to_string(sh.key(i) % 977);
                strs[i] = {uint32_t(texts[i].size()), 0, reinterpret_cast<const uint8_t*>(texts[i].data())};
            }
            HbkColumn ic(ints.data(), 4, n), sc(strs.data(), sizeof(colstr), n);
            // The key folds have to start at 0, because the combination carries the earlier value
            // along as h * 4.
            std::vector<uint32_t> fi(n), fs(n), key(n, 0), model(n);
            ASSERT_EQ(bfd_get_fold_fun2(nullptr, NTYPE_INT, 0)(nullptr, &ic.col, n, fi.data()), 0);
            ASSERT_EQ(bfd_get_fold_fun2(nullptr, NTYPE_VARCHAR, 0)(nullptr, &sc.col, n, fs.data()), 0);
            /* The combination takes each row's column folds side by side. */
            std::vector<std::array<uint32_t, 2>> by_row(n);
            // One pointer per row to that row's two folds, INT first. Both vectors are sized
            // beforehand, so the pointers hold until the call.
            std::vector<const uint32_t*> rows(n);
            for (uint32_t i = 0; i < n; ++i) {
                by_row[i] = {fi[i], fs[i]};
                rows[i] = by_row[i].data();
            }
            bfd_makeup_folds(rows.data(), 2, key.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                const auto* t = reinterpret_cast<const uint8_t*>(texts[i].data());
                // The second selector gives the classic string fold under family 1 and FNV under
                // family 0, and the model follows. Two-byte texts such as "k5" fold to 0x356B in
                // both.
                const uint32_t s = family == 1 ? hb_fold(t, uint32_t(texts[i].size()), false)
                                               : hb_fnv(t, uint32_t(texts[i].size()));
                // Starting from 0, the steps are 0 * 4 + a and then a * 4 + s, which is (a << 2) +
                // s. Folds of 7 and 5 give 33; swapped columns would give 27, so the order counts.
                model[i] = (hb_fnv(reinterpret_cast<const uint8_t*>(&ints[i]), 4) << 2) + s;
            }
            hb_same_buckets((std::string("INT, VARCHAR pairs ") + sh.what).c_str(), key, model);
        }
    }
}

}  // namespace
