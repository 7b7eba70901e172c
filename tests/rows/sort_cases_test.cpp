/* Batch sorts held against a table that Python's sorted() answers from the
   sort rules (scripts/gen-sort-cases): INT, BIGINT, DOUBLE, DEC and VARCHAR
   keys, both directions, NULL rows first and last, duplicate removal and
   case folding, on the comparison and the bucket path; and the hash of the
   distinct-count registers against MurmurHash64A vectors. */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "base/checksum.h"
#include "batch/bdta3.h"
#include "batch/bdta3_scatter.h"
#include "rows/bdta3_sort_keys.h"
#include "rows/sort_quota.h"
#include "scalar/xdec_conv.h"
#include "text_table.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

// Empty cells are kept, so the number of cells is one more than the number of bars: "a||b" gives
// three, and an empty string gives one empty cell. A batch built from the result therefore has at
// least one row.
std::vector<std::string> gsc_split(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t bar; (bar = s.find('|', start)) != std::string::npos; start = bar + 1)
        out.push_back(s.substr(start, bar - start));
    out.push_back(s.substr(start));
    return out;
}

/* A value as the model writes it: NaNs one token, zeros one token, texts
   without their trailing blanks unless duplicate removal counts them (it
   does with NULL rows first, where it compares with blanks significant). */
std::string gsc_canon(const std::string& kind, const std::string& text, bool fold, bool blanks)
{
    // Must come before the DOUBLE branch, where strtod would read "~" as 0 and turn a NULL into
    // "0.0".
    if (text == "~")
        return text;
    if (kind == "DOUBLE") {
        const double v = std::strtod(text.c_str(), nullptr);
        // The test v == 0 also holds for -0.0. Other numbers keep the text they had in the table,
        // so the expected column has to spell them the same way.
        return std::isnan(v) ? "nan" : v == 0 ? "0.0" : text;
    }
    if (kind == "DEC") {
        // Trailing fraction zeros and the sign of zero do not count.
        std::string t = text;
        // Zeros are dropped only after a decimal point, so "100" keeps its own. "1.50" becomes
        // "1.5", and "2.00" becomes "2." and then loses the point.
        if (t.find('.') != std::string::npos) {
            t.erase(t.find_last_not_of('0') + 1);
            if (t.back() == '.')
                t.pop_back();
        }
        // Nothing but sign, zeros and point means zero: "-0.0" has been cut to "-0" by now and
        // ends as "0".
        return t.find_first_not_of("-0.") == std::string::npos ? "0" : t;
    }
    if (kind != "VARCHAR")
        return text;
    std::string t = text.substr(0, text.find_last_not_of(' ') + 1);
    if (text.find_first_not_of(' ') == std::string::npos)
        t.clear();
    // Takes the whole text back, so that "a" and "a " stay two keys where duplicate removal tells
    // them apart.
    if (blanks)
        t = text;
    // Folding comes last so that it applies to either form of the text. The cast matters because
    // tolower is undefined for a negative char.
    if (fold)
        for (char& c : t)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Gives each test a global sort buffer and an error stack, and builds the one-column batches that
// the sorts run on.
class SortCases : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
        ziz_test::set_live(INI_PARA_SORT_OPT_SIZE, 1);
        ASSERT_EQ(sort_init_global_sort_buf(1000), 0);
    }
    void TearDown() override
    {
        // Checked before the buffer is torn down: what the sorts took from the shared quota must
        // have been given back in full.
        EXPECT_DOUBLE_EQ(global_sort_info.used, 0);
        sort_deinit_global_sort_buf();
        // The last sort of a test leaves the flag at 4, so it is put back for whatever runs next.
        ziz_test::set_live(INI_PARA_SORT_FLAG, 0);
    }
    /* One column of the key type holding the values ("~" is NULL). */
    bdta* batch(const std::string& kind, const std::vector<std::string>& values)
    {
        const uint16_t type = kind == "INT"      ? NTYPE_INT
                              : kind == "BIGINT" ? NTYPE_BIGINT
                              : kind == "DOUBLE" ? NTYPE_DOUBLE
                              : kind == "DEC"    ? NTYPE_DEC
                                                 : NTYPE_VARCHAR;
        const uint32_t n = uint32_t(values.size());
        // The batch is made for exactly n rows. The caller owns it and must free it with the same
        // mem, or the count of live blocks at the end will not be 0.
        bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 1, &type, n);
        b->n_rows = n;
        coldata* d = b->cols[0].data;
        for (uint32_t r = 0; r < n; ++r) {
            const std::string& v = values[r];
            // A NULL row gets state 0 and its value slot is not written.
            d->states[r] = v == "~" ? 0 : 1;
            if (v == "~")
                continue;
            if (type == NTYPE_INT)
                static_cast<int32_t*>(d->values)[r] = int32_t(std::strtol(v.c_str(), nullptr, 10));
            else if (type == NTYPE_BIGINT)
                static_cast<int64_t*>(d->values)[r] = std::strtoll(v.c_str(), nullptr, 10);
            else if (type == NTYPE_DOUBLE)
                static_cast<double*>(d->values)[r] = std::strtod(v.c_str(), nullptr);
            else if (type == NTYPE_DEC)
                EXPECT_EQ(xdec_from_char(static_cast<xdec*>(d->values) + r, v.c_str(), uint32_t(v.size())), 0) << v;
            else {
                // Trailing blanks are held as a count beside the text.
                const size_t end = v.find_last_not_of(' ') + 1;
                // For an all-blank text the length is 0 and the whole size goes into the blank
                // count: "  " becomes 0 and 2, while "ab " becomes 2 and 1.
                const uint32_t len = v.find_first_not_of(' ') == std::string::npos ? 0 : uint32_t(end);
                const colstr src{len, uint32_t(v.size()) - len, reinterpret_cast<const uint8_t*>(v.data())};
                EXPECT_EQ(bdta3_colstr_copy(nullptr, mem.get(), d, static_cast<colstr*>(d->values) + r, &src), 0);
            }
        }
        return b;
    }

    ziz_test::CountingObj mem;
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
};

// Each table row gives the kind, the direction, the NULL placement, the mode, the case folding,
// the input values and the expected key sequence, in that order.
TEST_F(SortCases, KeySequencesAgreeWithThePythonModel)
{
    const ziz_test::TextTable table = ziz_test::read_text_table("tests/fixtures/rows/sort_cases.tsv");
    const ziz_test::TextTableSection& cases = table.at("sort");
    ASSERT_GT(cases.rows.size(), 30u);
    for (const ziz_test::TextTableRow& row : cases.rows) {
        const std::string& kind = row.fields[0];
        const uint8_t order = uint8_t(row.fields[1][0]);
        const bool null_last = row.fields[2] == "L";
        const uint32_t mode = uint32_t(std::stoul(row.fields[3]));
        const bool fold = row.fields[4] == "1";
        const std::vector<std::string> values = gsc_split(row.fields[5]);
        bdta* b = batch(kind, values);
        // The flag word belongs to the single key column; 0x200 asks for case folding.
        const uint16_t col = 0, flags = fold ? 0x200 : 0;
        const uint8_t last = 1;
        // One batch serves both settings, so a sort must leave its values as they were, and both
        // paths must produce the same key sequence.
        for (uint32_t sort_flag : {0u, 4u}) {
            SCOPED_TRACE(testing::Message() << "line " << row.line << " SORT_FLAG " << sort_flag);
            ziz_test::set_live(INI_PARA_SORT_FLAG, sort_flag);
            const uint32_t n = uint32_t(values.size());
            std::vector<uint32_t> rows(n);
            // The sort works on this list of row numbers, which starts as 0 to n - 1; the results
            // are read back through values[rows[i]].
            std::iota(rows.begin(), rows.end(), 0u);
            uint32_t out = 0;
            ASSERT_EQ(bdta3_sort(&host_, mem.get(), b, n, rows.data(), n, 1, &col, &order,
                                 null_last ? &last : nullptr, &flags, mode, nullptr, &out, 0),
                      0);
            // Must hold before the loop below reads rows up to out.
            ASSERT_LE(out, n);
            // Keys are compared instead of row numbers, because rows with equal keys may come in
            // either order: for "b|a|b" ascending, rows 1,0,2 and 1,2,0 both read "a|b|b".
            std::string got;
            for (uint32_t i = 0; i < out; ++i)
                got += (i ? "|" : "") + gsc_canon(kind, values[rows[i]], fold, mode != 0 && !null_last);
            EXPECT_EQ(got, row.fields[6]);
            // Checked over all n entries and not just the first out: rows dropped as duplicates
            // must still stand somewhere in the list, each row number once.
            std::vector<uint32_t> all(rows);
            std::sort(all.begin(), all.end());
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(all[i], i) << "the row list stays a permutation";
        }
        bdta3_free2(nullptr, mem.get(), b);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(SortCases, RegisterHashIsMurmurHash64A)
{
    const ziz_test::TextTable table = ziz_test::read_text_table("tests/fixtures/rows/sort_cases.tsv");
    const ziz_test::TextTableSection& vectors = table.at("murmur");
    ASSERT_GE(vectors.rows.size(), 8u);
    for (const ziz_test::TextTableRow& row : vectors.rows) {
        std::vector<uint8_t> bytes;
        // Two hex digits make one byte, so "0aff" gives 0x0a and 0xff. An empty field gives no
        // bytes and hashes a length of 0.
        for (size_t i = 0; i + 1 < row.fields[0].size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(row.fields[0].substr(i, 2), nullptr, 16)));
        char hex[17];
        // Padded to 16 lower-case digits because the comparison is by text; a hash with leading
        // zeros would otherwise come out shorter than its table entry. The vectors hold for
        // BDTA3_HLL_SEED, so changing the seed means new vectors.
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(
                          utl_murmurhash64a(bytes.data(), uint32_t(bytes.size()), BDTA3_HLL_SEED)));
        EXPECT_EQ(hex, row.fields[1]) << row.fields[0];
    }
}

}  // namespace
