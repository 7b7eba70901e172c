/* The fold kernels and the string and fixed-size folds held against the
   cases that scripts/gen-fold-cases computes from the fold rules: the
   worked vectors, FNV-1a's published vectors for the loop, every fixed
   element kind in both families, and 10,000 generated strings through
   every string fold. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rows/hash_fold.h"
#include "scalar/xdec.h"
#include "hash_fold_cases.h"
#include "text_table.h"

namespace {

using ziz_test::hf_hex;
using ziz_test::hf_make_string;
using ziz_test::hf_want;

using HfStrFold = std::function<uint32_t(const uint8_t*, uint32_t)>;

// The keys are the names the fixture uses, as the first field of a vector row or as a column of
// the strings section. A name missing here makes at() throw, so a new fold in the fixture needs
// its entry in this map.
const std::map<std::string, HfStrFold>& hf_string_folds()
{
    static const std::map<std::string, HfStrFold> folds = {
        {"cs_low", hc_get_varlen_fold_cs_low},
        {"ncs_low", hc_get_varlen_fold_ncs_low},
        {"fnv_cs", bfd_varlen_low_cs_for_zqhash2},
        {"fnv_ncs", bfd_varlen_low_ncs_for_zqhash2},
        {"str_cs", ziz_fold::str_cs},
        {"str_ncs", ziz_fold::str_ncs},
        {"mssql", ziz_fold::str_binary_mssql},
    };
    return folds;
}

/* Blank-significant folds of n bytes and b kept-apart blanks, the way a
   batch member hands them over: nothing for an empty value, the plain
   fold without blanks, else the bytes with their blanks untrimmed. */
uint32_t hf_blank(const std::vector<uint8_t>& s, uint32_t b, bool ncs, bool fnv)
{
    // Tested before the blanks are looked at, so an empty value gives 0 even with b = 3.
    if (s.empty())
        return 0;
    if (b == 0) {
        if (fnv)
            return ncs ? bfd_varlen_low_ncs_for_zqhash2(s.data(), static_cast<uint32_t>(s.size()))
                       : bfd_varlen_low_cs_for_zqhash2(s.data(), static_cast<uint32_t>(s.size()));
        return ncs ? ziz_fold::str_ncs(s.data(), static_cast<uint32_t>(s.size()))
                   : ziz_fold::str_cs(s.data(), static_cast<uint32_t>(s.size()));
    }
    std::vector<uint8_t> t = s;
    // "ab" with b = 3 is folded as the five bytes "ab   ", and n counts the blanks too.
    t.insert(t.end(), b, 0x20);
    const auto n = static_cast<uint32_t>(t.size());
    return fnv ? ziz_fold::blank_fnv(t.data(), n, ncs) : ziz_fold::blank_classic(t.data(), n, ncs);
}

// Maps a kind named in the fixture to its fold. Folds that need only the bytes are in the table;
// those that need a length or a decimal node follow as special cases. An unknown kind fails the
// test, and its 0 only serves to return something.
uint32_t hf_fixed(const std::string& kind, const std::vector<uint8_t>& e)
{
    using namespace ziz_fold;
    // int64 shares le32 with l4, so its classic fold depends on the low four bytes alone, while
    // fnv_int64 below runs over all eight.
    static const std::map<std::string, uint32_t (*)(const uint8_t*)> plain = {
        {"l4", le32},          {"int64", le32},
        {"double8", double8},  {"double6", double6},
        {"date", date},        {"time", time},
        {"timestamp", timestamp}, {"ivym", ivym},
        {"ivdt", ivdt},        {"fnv_double", fnv_double},
        {"fnv_date", fnv_date}, {"fnv_time", fnv_time},
        {"fnv_timestamp", fnv_timestamp}, {"fnv_rowid", fnv_rowid},
    };
    if (auto it = plain.find(kind); it != plain.end())
        return it->second(e.data());
    if (kind == "rowid")
        return bfd_calc_rowid_fold_single(e.data());
    if (kind == "fnv_l4")
        return fnv_bytes(e.data(), 4);
    if (kind == "fnv_int64")
        return fnv_bytes(e.data(), 8);
    if (kind == "fnv_ivym" || kind == "fnv_ivdt")
        return fnv_bytes(e.data(), static_cast<uint32_t>(e.size()));
    if (kind == "dec" || kind == "fnv_dec") {
        xdec d{};
        // The element is the decimal's value bytes as they stand, first byte included, so its size
        // is the length and must fit d.value.
        d.len = static_cast<uint8_t>(e.size());
        std::memcpy(d.value, e.data(), e.size());
        return kind == "dec" ? bfd_calc_dec_fold_single(&d) : fnv_dec(&d);
    }
    ADD_FAILURE() << "no fold named " << kind;
    return 0;
}

// The table is read once for the whole suite and only read by the tests, so they can run in any
// order. The path is relative, so the working directory must be the one that holds tests/.
class HashFoldCases : public ::testing::Test {
protected:
    static void SetUpTestSuite() { table_ = new ziz_test::TextTable(ziz_test::read_text_table("tests/fixtures/rows/fold_cases.tsv")); }
    static void TearDownTestSuite()
    {
        delete table_;
        table_ = nullptr;
    }
    static const ziz_test::TextTableSection& section(const char* name) { return table_->at(name); }
    static ziz_test::TextTable* table_;
};

// Null until SetUpTestSuite() has run and again after the suite ends, so section() may be called
// only from within a test.
ziz_test::TextTable* HashFoldCases::table_ = nullptr;

TEST_F(HashFoldCases, WorkedVectorsFoldAsTheRulesSay)
{
    const auto& rows = section("vector").rows;
    // Guards against a cut-down fixture, with which the loop would pass without checking much.
    ASSERT_GE(rows.size(), 30u);
    for (const auto& row : rows) {
        const auto bytes = hf_hex(row.fields[1]);
        const uint32_t got =
            hf_string_folds().at(row.fields[0])(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(got, hf_want(row.fields[2])) << "line " << row.line << ": " << row.fields[0];
    }
}

TEST_F(HashFoldCases, FnvLoopGivesThePublishedVectors)
{
    for (const auto& row : section("fnv_basis").rows) {
        const auto bytes = hf_hex(row.fields[0]);
        // 2166136261 is the 32-bit FNV offset basis; the loop takes its starting value from the
        // caller.
        EXPECT_EQ(ziz_fold::fnv1a(bytes.data(), static_cast<uint32_t>(bytes.size()), 2166136261u),
                  hf_want(row.fields[1]))
            << "line " << row.line;
    }
    // This vector is written out here, so it is checked whatever rows the section holds.
    const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(ziz_fold::fnv1a(foobar, 6, 2166136261u), 0xBF9CF968u);
}

TEST_F(HashFoldCases, FixedElementsFoldInBothFamilies)
{
    std::map<std::string, int> seen;
    for (const auto& row : section("fixed").rows) {
        const auto e = hf_hex(row.fields[1]);
        EXPECT_EQ(hf_fixed(row.fields[0], e), hf_want(row.fields[2]))
            << "line " << row.line << ": " << row.fields[0] << " " << row.fields[1];
        ++seen[row.fields[0]];
    }
    // hf_fixed() knows 21 kinds, 14 in its table and 7 special cases, and each must occur in the
    // fixture. A new kind changes this number too.
    EXPECT_EQ(seen.size(), 21u);
}

TEST_F(HashFoldCases, GeneratedStringsFoldAlikeThroughEveryStringFold)
{
    const auto& sec = section("strings");
    ASSERT_EQ(sec.rows.size(), 10000u);
    for (const auto& row : sec.rows) {
        // The fixture stores only the index of a string and its folds; the bytes are built again
        // here.
        const auto s = hf_make_string(static_cast<uint32_t>(std::stoul(row.fields[0])));
        const auto n = static_cast<uint32_t>(s.size());
        // Column 0 is the index, so the folds start at column 1.
        for (size_t c = 1; c < sec.columns.size(); ++c) {
            const std::string& name = sec.columns[c];
            uint32_t got;
            // The rest of the name picks the variant. The search is for "ncs" because "cs" occurs
            // in both spellings.
            if (name.rfind("blank_", 0) == 0)
                got = hf_blank(s, 3, name.find("ncs") != std::string::npos,
                               name.find("fnv") != std::string::npos);
            else
                got = hf_string_folds().at(name)(s.data(), n);
            // Stops at the first mismatch, since one broken fold could otherwise report thousands
            // of strings.
            ASSERT_EQ(got, hf_want(row.fields[c]))
                << "string " << row.fields[0] << " (" << n << " bytes) through " << name;
        }
    }
}

/* The rules the folds promise beyond single values. */
TEST(HashFoldRules, LongStringsAreSampledAndCaseMapCoversHighBytes)
{
    // 65 bytes: byte 64 is left out; 100 bytes: every byte counts.
    std::vector<uint8_t> s(65, 'q');
    const uint32_t base = hc_get_varlen_fold_cs_low(s.data(), 65);
    s[64] = 'r';
    EXPECT_EQ(hc_get_varlen_fold_cs_low(s.data(), 65), base);
    // Byte 64 is still 'r' here, which does not matter as it is not sampled, so the change seen
    // comes from byte 63.
    s[63] = 'r';
    EXPECT_NE(hc_get_varlen_fold_cs_low(s.data(), 65), base);
    std::vector<uint8_t> h(100, 'q');
    const uint32_t h0 = bfd_varlen_low_ncs_max(h.data(), 100);
    for (size_t i = 0; i < h.size(); ++i) {
        h[i] = 'r';
        EXPECT_NE(bfd_varlen_low_ncs_max(h.data(), 100), h0) << "byte " << i;
        // Put back so that each round differs from h0 in a single byte.
        h[i] = 'q';
    }
    // Bytes 0x61 to 0x80 fold as the byte 32 below; the map is applied once,
    // so a byte above 0x80 maps to one that would itself map again.
    for (uint32_t c = 0; c < 256; ++c) {
        // "xy" and "XY" fold alike without regard to case, so the first byte alone decides. Below
        // 32 the subtraction wraps: c = 0 is paired with 0xE0.
        const uint8_t one[3] = {static_cast<uint8_t>(c), 'x', 'y'};
        const uint8_t two[3] = {static_cast<uint8_t>(c - 32), 'X', 'Y'};
        const bool alike = c > 0x60 && c <= 0x80;
        EXPECT_EQ(hc_get_varlen_fold_ncs_low(one, 3) == hc_get_varlen_fold_ncs_low(two, 3), alike) << c;
        EXPECT_EQ(bfd_varlen_low_ncs_for_zqhash2(one, 3) == bfd_varlen_low_ncs_for_zqhash2(two, 3), alike)
            << c;
    }
    // A single byte folds to its mapped value, here 0xE4 - 0x20.
    const uint8_t e4[1] = {0xE4};
    EXPECT_EQ(hc_get_varlen_fold_ncs_low(e4, 1), 0xC4u);
}

TEST(HashFoldRules, ZerosAndDecimalGroups)
{
    // The two zeros are equal but differ in the sign bit, so a fold of the raw bytes would part
    // them.
    const double zeros[2] = {0.0, -0.0};
    for (double z : zeros) {
        uint8_t e[8];
        std::memcpy(e, &z, 8);
        EXPECT_EQ(ziz_fold::double8(e), 0u);
        EXPECT_EQ(ziz_fold::double6(e), 0u);
        EXPECT_EQ(ziz_fold::fnv_double(e), 0u);
    }
    // REAL keeps its sign bit: -0.0 folds to its 4 bytes.
    const float neg = -0.0f;
    uint8_t r[4];
    std::memcpy(r, &neg, 4);
    EXPECT_EQ(ziz_fold::le32(r), 0x80000000u);
    xdec d{};
    // The length covers the first byte and five more. The first byte stays out of the fold; the
    // next four form the little-endian word 0x04030201, and the 5 left over is added, giving
    // 0x04030206.
    d.len = 6;
    const uint8_t form[6] = {0xC3, 1, 2, 3, 4, 5};
    std::memcpy(d.value, form, 6);
    EXPECT_EQ(bfd_calc_dec_fold_single(&d), 0x04030201u + 5u);
    d.value[0] = 0xC5;  // a power of 100 apart
    EXPECT_EQ(bfd_calc_dec_fold_single(&d), 0x04030201u + 5u);
    // Only the first byte is left within the length, so nothing is folded, although the old digits
    // are still in d.value.
    d.len = 1;
    EXPECT_EQ(bfd_calc_dec_fold_single(&d), 0u);
    // DATE 2024-05-17: day 17, month 5, year mod 8 = 0.
    const uint8_t may17[13] = {0xE8, 0x07, 5, 17};
    EXPECT_EQ(ziz_fold::date(may17), 0x01620011u);
    // The bytes after the day are zero, and with them a timestamp folds like its plain date.
    EXPECT_EQ(ziz_fold::date(may17), ziz_fold::timestamp(may17));
}

}  // namespace
