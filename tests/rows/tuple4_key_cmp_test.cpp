/* Key against key: the bound and null rules field by field, the
   blank-only report in both keys, the comparator choice of the _ex forms,
   the range, null-skipping and statistics forms; the key pairs of the
   Python model (scripts/gen-sort-cases); and properties over random keys
   of every key type: antisymmetric, transitive, equal to an ordinal model,
   the fast form equal to the full one where it applies. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rows/tuple4_key_cmp.h"
#include "scalar/calc_var.h"
#include "scalar/mb_string.h"
#include "scalar/xdec_conv.h"
#include "text_table.h"
#include "tuple4_key_util.h"

namespace {

using namespace ziz_test;

// Session flag bit that a comparison leaves set when a string field differed in trailing blanks
// alone but a later field decided. When the whole key comes out equal, the tests expect the bit to
// move into blank_diff of both keys.
constexpr uint64_t kBlankBit = 0x400;

// Each test runs with known global modes and its own counted allocator. The comparison rules
// depend on process-wide settings, so a test that changes them must not leak them into the next
// one.
class Tuple4KeyCmp : public ::testing::Test {
protected:
    // The two globals are saved before use_case overwrites them. With the order reversed, TearDown
    // would put back the test's own settings.
    void SetUp() override
    {
        global_dta_var.blank_pad_mode = 0;
        global_dta_var.space_compare_mode = 0;
        saved_calc = global_calc_var;
        saved_fun = zq_mb_char_fun;
        use_case(true);
    }
    // The live count must be back at zero, so each test body has to free its keys, and do so
    // before its descriptor goes out of scope.
    void TearDown() override
    {
        global_calc_var = saved_calc;
        zq_mb_char_fun = saved_fun;
        EXPECT_EQ(mem.live(), 0u);
    }
    // The variables are written before the two init calls that set up the character functions. To
    // switch case sensitivity in the middle of a test, call this again, as the Python model test
    // does for each row.
    static void use_case(bool sensitive)
    {
        global_calc_var.char_code = CALC_CHAR_CODE_UTF8;
        global_calc_var.case_sensitive = sensitive ? 1 : 0;
        global_calc_var.case_conversion_enhanced = 0;
        zq_init_mb_char_fun(nullptr);
        zq_init_mb_char_fun_ex();
    }
    // Comparators are fixed for a key under the blank_pad_mode in force at this call, so a test
    // must set the mode before making the key. Fields not yet filled read as null, which several
    // tests rely on.
    tuple4_key* make(KeyDesc& kd)
    {
        tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), kd.get(),
                                                            nullptr, 0);
        EXPECT_NE(k, nullptr);
        return k;
    }
    // Takes the descriptor the key was made from, as the key alone is not enough to free it.
    void free_key(KeyDesc& kd, tuple4_key* k) { tuple4_key_free(nullptr, mem.get(), k, kd.get()); }
    void* s() { return sess.s(); }

    DtaVarGuard guard;
    calc_var_t saved_calc{};
    zq_mb_char_fun_t saved_fun{};
    KeySession sess;
    CountingObj mem;
};

TEST_F(Tuple4KeyCmp, BoundsComeBeforeTheComparatorInEitherDirection)
{
    // The same expected answers are used for both directions of field 0. A descending order
    // reverses values, not the place of nulls and bounds.
    for (uint16_t order : {uint16_t('A'), uint16_t('D')}) {
        SCOPED_TRACE(char(order));
        KeyDesc kd({{t4_type(NTYPE_INT), order}, {t4_type(NTYPE_INT), 'A'}});
        tuple4_key* l = make(kd);
        tuple4_key* r = make(kd);
        // want is the answer of field 0 alone. MAX against MAX gives 1 and MIN against MIN gives
        // -1, because the left bound is looked at first, so swapping the keys does not negate the
        // answer for two equal bounds.
        struct Case {
            uint32_t lf, rf;
            int32_t want;
        } cases[] = {
            {DOP_FLAG_MIN, DOP_FLAG_NULL, -1}, {DOP_FLAG_NULL, DOP_FLAG_MIN, 1},
            {DOP_FLAG_MAX, DOP_FLAG_MAX, 1},   {DOP_FLAG_MIN, DOP_FLAG_MIN, -1},
            {DOP_FLAG_NULL, DOP_FLAG_MAX, -1}, {DOP_FLAG_VALUE, DOP_FLAG_MIN, 1},
            {DOP_FLAG_VALUE, DOP_FLAG_MAX, -1}, {DOP_FLAG_MAX, DOP_FLAG_MIN, 1},
            {DOP_FLAG_NULL, DOP_FLAG_VALUE, -1}, {DOP_FLAG_SPECIAL_NULL, DOP_FLAG_NULL, 1},
            {DOP_FLAG_NULL, DOP_FLAG_SPECIAL_NULL, -1}, {DOP_FLAG_NULL_EX, DOP_FLAG_NULL, 0},
        };
        for (const Case& c : cases) {
            // Both sides carry the same number 3, so the flags alone can decide field 0. NULL_EX
            // against NULL is the one case that ties and falls through to field 1, where 1 against
            // 2 gives -1.
            key_int(l->key_vals[0].data, 3, c.lf);
            key_int(r->key_vals[0].data, 3, c.rf);
            key_int(l->key_vals[1].data, 1);
            key_int(r->key_vals[1].data, 2);
            const int32_t want = c.want == 0 ? -1 : c.want; /* field 1 decides when equal */
            EXPECT_EQ(tuple4_key_cmp(s(), l, r), want) << c.lf << " vs " << c.rf;
        }
        free_key(kd, l);
        free_key(kd, r);
    }
}

TEST_F(Tuple4KeyCmp, RowidComparesRowNumberAlone)
{
    KeyDesc kd({{t4_type(NTYPE_INT), 'D'}});
    tuple4_key* l = make(kd);
    tuple4_key* r = make(kd);
    key_int(l->key_vals[0].data, 5);
    key_int(r->key_vals[0].data, 5);
    // The ROWID slot follows the user fields in key_vals, so with one user field it is index 1.
    auto* lr = reinterpret_cast<dop_rowid*>(l->key_vals[1].data);
    auto* rr = reinterpret_cast<dop_rowid*>(r->key_vals[1].data);
    *lr = {DOP_FLAG_VALUE, 0, {1, 2, 10}};
    *rr = {DOP_FLAG_VALUE, 0, {9, 8, 10}};
    // The first two ROWID parts differ, 1 and 2 against 9 and 8, yet the answer is 0 because the
    // row numbers are both 10.
    EXPECT_EQ(tuple4_key_cmp(s(), l, r), 0);
    rr->val.rowno = 11;
    EXPECT_EQ(tuple4_key_cmp(s(), l, r), -1) << "ascending whatever the user fields' order";
    EXPECT_EQ(tuple4_key_cmp_without_rowid(s(), l, r), 0);
    free_key(kd, l);
    free_key(kd, r);
}

TEST_F(Tuple4KeyCmp, TrailingBlanksOnlyMarkBothKeys)
{
    KeyDesc kd({{t4_type(NTYPE_CHAR, 10)}, {t4_type(NTYPE_INT)}});
    tuple4_key* l = make(kd);
    tuple4_key* r = make(kd);
    key_str(mem, l->key_vals[0].data, "ab");
    // The last argument adds trailing blanks, so this is "ab" with one blank against plain "ab".
    key_str(mem, r->key_vals[0].data, "ab", 1);
    key_int(l->key_vals[1].data, 1);
    key_int(r->key_vals[1].data, 1);
    // Bit 0 is set alongside the blank bit to show that clearing the blank bit leaves the rest of
    // the word alone.
    sess.blk().flag_word = kBlankBit | 1;
    EXPECT_EQ(tuple4_key_cmp(s(), l, r), 0);
    EXPECT_EQ(l->blank_diff, 1);
    EXPECT_EQ(r->blank_diff, 1);
    EXPECT_EQ(sess.blk().flag_word, 1u) << "the bit moves into the keys";
    // Full sameness is stricter than a comparison result of 0: a difference in blanks makes the
    // keys not the same, while a key against itself is.
    EXPECT_EQ(tuple4_key_full_same(s(), l, r), 0);
    EXPECT_EQ(tuple4_key_full_same(s(), l, l), 1);

    /* A later difference: the keys are not marked, the bit stays set. */
    key_int(r->key_vals[1].data, 2);
    EXPECT_EQ(tuple4_key_cmp(s(), l, r), -1);
    // The mark was still 1 from the first comparison, so 0 here shows that a new comparison clears
    // an old mark even when it sets none.
    EXPECT_EQ(l->blank_diff, 0);
    EXPECT_EQ(sess.blk().flag_word & kBlankBit, kBlankBit);

    /* The assertion form puts everything back. */
    key_int(r->key_vals[1].data, 1);
    // The comparisons above mark with 1, so 7 can be there afterwards only if the old value was
    // kept or put back.
    l->blank_diff = 7;
    sess.blk().flag_word = 0;
    // This form answers 1 for a pair that tuple4_key_cmp reports as equal with 0, so the two
    // results must not be mixed up.
    EXPECT_EQ(tuple4_key_cmp_for_assert(s(), l, r), 1);
    EXPECT_EQ(l->blank_diff, 7);
    EXPECT_EQ(r->blank_diff, 0);
    EXPECT_EQ(sess.blk().flag_word, 0u);
    /* Without a session nothing is marked and nothing breaks. */
    EXPECT_EQ(tuple4_key_cmp(nullptr, l, r), 0);
    // The 7 from above is gone: the mark is reset even when there is no session to read the blank
    // bit from.
    EXPECT_EQ(l->blank_diff, 0);
    free_key(kd, l);
    free_key(kd, r);
}

TEST_F(Tuple4KeyCmp, ExFormsTakeTheRightKeysComparatorsInBlankPadMode)
{
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 10)}});
    tuple4_key* plain = make(kd);
    // Switching the mode between the two make calls gives two keys of one descriptor with
    // different comparators. The plain key's ignore trailing blanks, the padded key's order by
    // them.
    global_dta_var.blank_pad_mode = 1;
    tuple4_key* padded = make(kd);
    key_str(mem, plain->key_vals[0].data, "ab");
    key_str(mem, padded->key_vals[0].data, "ab", 1);
    global_dta_var.blank_pad_mode = 0;
    // With the mode off again the _ex forms use the left key's comparators, like the ordinary
    // form. The mode at comparison time therefore matters as well as the one at creation.
    EXPECT_EQ(tuple4_key_cmp_ex(s(), plain, padded), 0);
    EXPECT_EQ(tuple4_key_cmp_without_rowid_ex(s(), plain, padded), 0);
    global_dta_var.blank_pad_mode = 1;
    EXPECT_EQ(tuple4_key_cmp(s(), plain, padded), 0) << "the left key's comparators";
    EXPECT_EQ(tuple4_key_cmp_ex(s(), plain, padded), -1) << "fewer blanks first";
    EXPECT_EQ(tuple4_key_cmp_without_rowid_ex(s(), plain, padded), -1);
    // Swapping the keys puts the plain one on the right, and its comparators treat "ab" and "ab "
    // as equal, hence 0 and not 1.
    EXPECT_EQ(tuple4_key_cmp_ex(s(), padded, plain), 0);
    free_key(kd, plain);
    free_key(kd, padded);
}

TEST_F(Tuple4KeyCmp, NotNullComparatorsAnswerTwoOnNull)
{
    KeyDesc kd({{t4_type(NTYPE_CHAR, 10)}, {t4_type(NTYPE_VARBINARY, 10)}});
    // Must be set before the keys are created, since that is when the comparators that expect no
    // nulls are chosen.
    kd.get()->key_not_null = 1;
    tuple4_key* l = tuple4_key_space_create_for_csek2(nullptr, mem.get(), kd.get(), 2, 1);
    tuple4_key* r = tuple4_key_space_create_for_csek2(nullptr, mem.get(), kd.get(), 2, 1);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    key_str(mem, l->key_vals[0].data, "x");
    // 2 lies outside the usual -1, 0 and 1 and reports that a null was met, on whichever side. A
    // caller that tests only the sign would take it for greater.
    EXPECT_EQ(tuple4_key_cmp(s(), l, r), 2) << "right null";
    EXPECT_EQ(tuple4_key_cmp(s(), r, l), 2) << "left null";
    // Field 0 is now equal on both sides, so the comparison reaches field 1, where only l has a
    // value. This repeats the check for the binary type.
    key_str(mem, r->key_vals[0].data, "x");
    key_str(mem, l->key_vals[1].data, "\x01");
    EXPECT_EQ(tuple4_key_cmp(s(), l, r), 2);
    EXPECT_EQ(tuple4_key_cmp(s(), r, l), 2);
    tuple4_key_free(nullptr, mem.get(), l, kd.get());
    tuple4_key_free(nullptr, mem.get(), r, kd.get());
}

TEST_F(Tuple4KeyCmp, TemporaryValuesAndFieldCounts)
{
    // The last argument adds a table number, so the slots are two user fields, the table number at
    // index 2 and the ROWID at index 3.
    KeyDesc kd({{t4_type(NTYPE_INT)}, {t4_type(NTYPE_BIGINT), 'D'}}, true);
    tuple4_key* k = make(kd);
    for (tuple4_key_fld* set : {k->key_vals, k->tmp_vals}) {
        key_int(set[0].data, 1);
        key_bigint(set[1].data, 2);
        key_int(set[2].data, 30);
        ziz_rows::tuple4_key_set_rowid(set[3].data, 4);
    }
    EXPECT_EQ(tuple4_key_cmp_tmp_key(s(), k), 0);
    EXPECT_EQ(tuple4_key_cmp_tmp_key_fast(s(), k), 0);
    // The key's own values are the left side and the temporary ones the right, so row number 4
    // against 5 gives -1.
    ziz_rows::tuple4_key_set_rowid(k->tmp_vals[3].data, 5);
    EXPECT_EQ(tuple4_key_cmp_tmp_key(s(), k), -1);
    EXPECT_EQ(tuple4_key_cmp_tmp_key_fast(s(), k), -1);
    /* Without the ROWID and, with a table number, without that either. */
    key_int(k->tmp_vals[2].data, 31);
    EXPECT_EQ(tuple4_key_cmp_tmp_key_without_rowid(s(), k), 0);
    EXPECT_EQ(tuple4_key_cmp_tmp_key(s(), k), -1);
    key_bigint(k->tmp_vals[1].data, 1);
    EXPECT_EQ(tuple4_key_cmp_tmp_key_without_rowid(s(), k), -1) << "2 before 1 descending";

    tuple4_key* r = make(kd);
    // A count of 0 compares nothing and gives 0, although k holds values and r is still all null.
    EXPECT_EQ(tuple4_prefix_key_cmp(s(), k, r, 0), 0);
    EXPECT_EQ(tuple4_prefix_key_cmp(s(), k, r, 1), 1) << "value after null";
    EXPECT_EQ(tuple4_prefix_key_cmp(s(), k, r, 60), 1) << "cut to the key's fields";
    free_key(kd, k);
    free_key(kd, r);
}

TEST_F(Tuple4KeyCmp, RangeNullSkippingAndStatisticsForms)
{
    KeyDesc kd({{t4_type(NTYPE_INT)}, {t4_type(NTYPE_INT)}, {t4_type(NTYPE_VARCHAR, 100)}});
    tuple4_key* l = make(kd);
    tuple4_key* r = make(kd);
    key_int(r->key_vals[0].data, 1);
    key_int(r->key_vals[1].data, 2);
    key_str(mem, r->key_vals[2].data, "c");
    /* A null left value matches anything. */
    EXPECT_EQ(tuple4_n_key_cmp(s(), l, r, 0, 4, nullptr), 0);
    key_int(l->key_vals[1].data, 3);
    EXPECT_EQ(tuple4_n_key_cmp(s(), l, r, 0, 3, nullptr), 1);
    // Field 2 alone is in this range, and it is still null on the left, so the larger value in
    // field 1 is not seen.
    EXPECT_EQ(tuple4_n_key_cmp(s(), l, r, 2, 3, nullptr), 0);
    EXPECT_EQ(tuple4_n_key_cmp(s(), l, r, 3, 1, nullptr), 0) << "empty range";
    /* With marks a null right value sorts first, unless the mark is 2. */
    key_int(l->key_vals[1].data, 2);
    key_str(mem, l->key_vals[2].data, "c");
    r->key_vals[2].data->flag = DOP_FLAG_NULL;
    // Marks are indexed by field. Field 0 is null on the left and skipped and field 1 is 2 on both
    // sides, so the mark of field 2 settles the answer.
    const uint8_t marks[4] = {0, 0, 2, 0};
    const uint8_t plain[4] = {0, 0, 1, 0};
    EXPECT_EQ(tuple4_n_key_cmp(s(), l, r, 0, 3, marks), 0);
    EXPECT_EQ(tuple4_n_key_cmp(s(), l, r, 0, 3, plain), 1);
    EXPECT_EQ(tuple4_n_key_cmp(s(), l, r, 0, 3, nullptr), 1) << "value after null";

    /* Null in field 0, difference in field 1: -1, position unwritten. */
    key_str(mem, r->key_vals[2].data, "c");
    key_int(l->key_vals[1].data, 9);
    // A start value that is no field index here, so an untouched position can be told from a
    // written one.
    uint16_t pos = 77;
    // The fifth argument names a field to leave out, and 0xFFFF matches none. Unlike the range
    // form above, a null on the left is not skipped here: it sorts before the 1 on the right.
    EXPECT_EQ(tuple4_n_key_cmp_ex(s(), l, r, 3, 0xFFFF, &pos), -1);
    EXPECT_EQ(pos, 77);
    // With field 0 left out, 9 against 2 in field 1 gives 1, and the position receives the index
    // of the field that decided.
    EXPECT_EQ(tuple4_n_key_cmp_ex(s(), l, r, 3, 0, &pos), 1) << "field 0 skipped";
    EXPECT_EQ(pos, 1);
    key_int(l->key_vals[0].data, 1);
    key_int(l->key_vals[1].data, 2);
    EXPECT_EQ(tuple4_n_key_cmp_ex(s(), l, r, 3, 0xFFFF, &pos), 0);

    /* Statistics: the index of the last equal leading field. */
    int16_t eq = 5;
    // Only l gets a ROWID, so a result of 0 shows that the statistics form stops at the user
    // fields.
    ziz_rows::tuple4_key_set_rowid(l->key_vals[3].data, 1);
    EXPECT_EQ(tuple4_key_cmp_for_stat(s(), l, r, &eq), 0);
    EXPECT_EQ(eq, 2) << "three equal user fields, the ROWID not compared";
    key_str(mem, l->key_vals[2].data, "d");
    EXPECT_EQ(tuple4_key_cmp_for_stat(s(), l, r, &eq), 1);
    EXPECT_EQ(eq, 1);
    key_int(l->key_vals[0].data, 0);
    EXPECT_EQ(tuple4_key_cmp_for_stat(s(), l, r, &eq), -1);
    // Field 0 already differs, 0 against 1, so there is no equal leading field and the index is
    // -1.
    EXPECT_EQ(eq, -1);
    l->key_vals[0].data->flag = DOP_FLAG_NULL;
    r->key_vals[0].data->flag = DOP_FLAG_NULL;
    EXPECT_EQ(tuple4_key_cmp_for_stat(s(), l, r, &eq), 1);
    EXPECT_EQ(eq, 1) << "two nulls count as equal";
    free_key(kd, l);
    free_key(kd, r);
}

/* ---- the Python model's key pairs ---- */

std::vector<std::string> kc_split(const std::string& text, char sep)
{
    // Empty pieces are kept: "a||b" split at the bar gives "a", "" and "b", and an empty text
    // gives one empty piece. An empty string value thus keeps its place, and the piece counts can
    // be checked against the field count.
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

uint16_t kc_code(const std::string& kind)
{
    if (kind == "INT") return NTYPE_INT;
    if (kind == "BIGINT") return NTYPE_BIGINT;
    if (kind == "DOUBLE") return NTYPE_DOUBLE;
    if (kind == "DEC") return NTYPE_DEC;
    if (kind == "CHAR") return NTYPE_CHAR;
    if (kind == "VARCHAR2") return NTYPE_VARCHAR2;
    if (kind == "VARCHAR") return NTYPE_VARCHAR;
    // An unknown type name fails the test but still yields a usable type, so the remaining rows
    // run.
    ADD_FAILURE() << kind;
    return NTYPE_INT;
}

void kc_set(CountingObj& mem, dop_data* n, uint16_t code, const std::string& text)
{
    // These four single characters stand for a null, a special null, MIN and MAX in a field of
    // whatever type. Only the flag is written for them, and a string value equal to one of them
    // cannot be expressed.
    if (text == "~" || text == "^" || text == "<" || text == ">") {
        n->flag = text == "~" ? DOP_FLAG_NULL : text == "^" ? DOP_FLAG_SPECIAL_NULL
                : text == "<" ? DOP_FLAG_MIN : DOP_FLAG_MAX;
        return;
    }
    switch (code) {
    case NTYPE_INT: key_int(n, int32_t(std::stol(text))); break;
    case NTYPE_BIGINT: key_bigint(n, std::stoll(text)); break;
    case NTYPE_DOUBLE: {
        auto* d = reinterpret_cast<dop_double*>(n);
        d->flag = DOP_FLAG_VALUE;
        d->val = std::strtod(text.c_str(), nullptr);
        break;
    }
    case NTYPE_DEC: {
        auto* d = reinterpret_cast<dop_dec*>(n);
        // A failed assertion returns from this helper alone, not from the test. The flag is set
        // afterwards, so text that does not convert is not marked as a value.
        ASSERT_GE(xdec_from_char(&d->val, text.data(), uint32_t(text.size())), 0) << text;
        d->flag = DOP_FLAG_VALUE;
        break;
    }
    default: {
        // Splits the text into content and a count of trailing blanks. "ab  " becomes "ab" with 2
        // blanks, and text of blanks only has no last non-blank, giving length 0 with all of it
        // counted as blanks.
        const size_t end = text.find_last_not_of(' ');
        const size_t len = end == std::string::npos ? 0 : end + 1;
        key_str(mem, n, text.substr(0, len), uint32_t(text.size() - len));
        break;
    }
    }
}

TEST_F(Tuple4KeyCmp, KeyPairsAgreeWithThePythonModel)
{
    const TextTable table = read_text_table("tests/fixtures/rows/sort_cases.tsv");
    const TextTableSection& rows = table.at("keys");
    // Guards against a table that was cut short or came out empty, with which the loop below would
    // pass without checking much.
    ASSERT_GT(rows.rows.size(), 100u);
    for (const TextTableRow& row : rows.rows) {
        SCOPED_TRACE(testing::Message() << "line " << row.line);
        std::vector<KeyField> fields;
        // Each piece is a type name, a colon and an order letter: "INT:A" gives "INT" up to the
        // colon and 'A' as the last character.
        for (const std::string& f : kc_split(row.fields[0], ','))
            fields.push_back({t4_type(kc_code(f.substr(0, f.find(':'))), 100),
                              uint16_t(f.back())});
        // Both settings come from the row and must be in place before the keys are made further
        // down, because creation picks the comparators.
        global_dta_var.blank_pad_mode = row.fields[1] == "1" ? 1 : 0;
        use_case(row.fields[2] == "1");
        const std::vector<std::string> left = kc_split(row.fields[3], '|');
        const std::vector<std::string> right = kc_split(row.fields[4], '|');
        // One piece more than there are fields: the last one is the row number for the ROWID slot.
        ASSERT_EQ(left.size(), fields.size() + 1);
        ASSERT_EQ(right.size(), fields.size() + 1);
        KeyDesc kd(fields);
        tuple4_key* l = make(kd);
        tuple4_key* r = make(kd);
        for (size_t i = 0; i < fields.size(); ++i) {
            kc_set(mem, l->key_vals[i].data, fields[i].type.code, left[i]);
            kc_set(mem, r->key_vals[i].data, fields[i].type.code, right[i]);
        }
        ziz_rows::tuple4_key_set_rowid(l->key_vals[fields.size()].data, std::stoull(left.back()));
        ziz_rows::tuple4_key_set_rowid(r->key_vals[fields.size()].data,
                                       std::stoull(right.back()));
        const std::string& want = row.fields[5];
        const int32_t c = tuple4_key_cmp(s(), l, r);
        // Builds the model's notation: "0b" is equal apart from trailing blanks, "0" is equal
        // throughout, and a difference is a bare "1" or "-1" with no suffix.
        std::string got = std::to_string(c) + (c == 0 && l->blank_diff != 0 ? "b" : "");
        EXPECT_EQ(got, want) << row.fields[3] << " vs " << row.fields[4];
        EXPECT_EQ(r->blank_diff, l->blank_diff);
        // Full sameness is expected for "0" alone, so "0b" must give 0 here although the
        // comparison gave 0 too.
        EXPECT_EQ(tuple4_key_full_same(s(), l, r), want == "0" ? 1 : 0);
        free_key(kd, l);
        free_key(kd, r);
    }
}

/* ---- properties over random keys of every key type ---- */

const uint16_t kPropCodes[] = {
    NTYPE_CHAR, NTYPE_VARCHAR2, NTYPE_VARCHAR, NTYPE_BIT, NTYPE_TINYINT, NTYPE_SMALLINT,
    NTYPE_INT, NTYPE_BIGINT, NTYPE_DEC, NTYPE_REAL, NTYPE_DOUBLE, NTYPE_DATE, NTYPE_TIME,
    NTYPE_DATETIME, NTYPE_BINARY, NTYPE_VARBINARY, NTYPE_INTERVAL_YM, NTYPE_INTERVAL_DT,
    NTYPE_TIME_TZ, NTYPE_DATETIME_TZ, NTYPE_DEC_INT32, NTYPE_DEC_INT64, NTYPE_DATETIME2,
    NTYPE_DATETIME2_TZ, NTYPE_ROWID};

/* A value of the type that orders as v (0 to 9) does. */
void kp_set(dop_data* n, uint16_t code, int v)
{
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_BINARY:
    case NTYPE_VARBINARY: {
        const char text[3] = {'k', char('0' + v), 0};
        nstr_assign_fast(reinterpret_cast<dop_nstr*>(n), 2, reinterpret_cast<const uint8_t*>(text));
        break;
    }
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: key_int(n, v - 4); break;
    // Neighbouring values lie 2^33 apart and their low 32 bits are zero, so a comparison cut to 32
    // bits would find them all equal and fail.
    case NTYPE_BIGINT: key_bigint(n, (int64_t(v) - 4) << 33); break;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        xdec_from_int64(&reinterpret_cast<dop_dec*>(n)->val, v * 1000 - 4000, XDEC_PREC_UNCHECKED);
        break;
    // Steps of a half here and of a quarter for the double are exact in binary, so no rounding can
    // disturb the order.
    case NTYPE_REAL: reinterpret_cast<dop_real*>(n)->val = float(v) * 0.5f - 2; break;
    case NTYPE_DOUBLE: reinterpret_cast<dop_double*>(n)->val = v * 0.25 - 1; break;
    case NTYPE_INTERVAL_YM: *reinterpret_cast<dop_ivym*>(n) = {0, {0, v, 0}}; break;
    case NTYPE_INTERVAL_DT: *reinterpret_cast<dop_ivdt*>(n) = {0, {v, 0, 0, 0, 0, 0}}; break;
    // v goes into the row number, the one part of a ROWID that takes part in the comparison.
    case NTYPE_ROWID: *reinterpret_cast<dop_rowid*>(n) = {0, 0, {0, 0, v}}; break;
    default: {
        zqtime t{};
        // v moves one component for each type: the year for DATE and DATETIME, the day for
        // DATETIME2 and the two zoned date types, the hour for both time types. The other
        // components stay equal.
        t.year = int16_t(2000 + (code == NTYPE_DATE || code == NTYPE_DATETIME ? v : 0));
        t.month = 1;
        t.day = uint8_t(1 + (code == NTYPE_DATETIME2 || code == NTYPE_DATETIME_TZ ||
                             code == NTYPE_DATETIME2_TZ ? v : 0));
        /* Midday in an explicit zone: no zone shift wraps past midnight. */
        t.hour = uint8_t(12 + (code == NTYPE_TIME || code == NTYPE_TIME_TZ ? v : 0));
        if (code == NTYPE_TIME_TZ || code == NTYPE_DATETIME_TZ || code == NTYPE_DATETIME2_TZ)
            t.tz = 60;
        reinterpret_cast<dop_time*>(n)->val = t;
        break;
    }
    }
    // Comes last because the interval and ROWID cases above assign the whole structure and write 0
    // into the flag.
    n->flag = DOP_FLAG_VALUE;
}

/* A key by field: state 0 null, 1 special null, 2 value v, 5 MIN, 6 MAX. */
struct KpField {
    int state;
    int v;
};

int kp_model_field(const KpField& a, const KpField& b, bool desc)
{
    auto null = [](const KpField& f) { return f.state == 0; };
    // Mirrors the order of checks in the real comparison, left side first. MIN on the left answers
    // -1 before the right is looked at, so MIN against MIN is -1, and likewise MAX against MAX is
    // 1.
    if (!null(a)) {
        if (a.state == 5) return -1;
        if (b.state == 5 || a.state == 6) return 1;
        if (b.state == 6) return -1;
    } else {
        if (null(b)) return 0;
        if (b.state == 5) return 1;
        if (b.state == 6) return -1;
    }
    // Bounds are settled by now, leaving states 0, 1 and 2. Unless both are values the states
    // decide, whatever the direction: a special null against a value is 1 against 2, so -1 even
    // when descending.
    const int ra = a.state == 2 ? 2 : a.state, rb = b.state == 2 ? 2 : b.state;
    if (ra != 2 || rb != 2)
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    const int r = a.v < b.v ? -1 : (a.v > b.v ? 1 : 0);
    return desc ? -r : r;
}

int kp_model(const std::vector<KpField>& a, const std::vector<KpField>& b,
             const std::vector<KeyField>& f)
{
    // The first field that differs decides. The ROWID is not modelled, which holds because the
    // random keys leave it unset on both sides.
    for (size_t i = 0; i < a.size(); ++i)
        if (int r = kp_model_field(a[i], b[i], f[i].order == 'd'))
            return r;
    return 0;
}

std::string kp_show(const std::vector<KeyField>& f, const std::vector<KpField>& a,
                    const std::vector<KpField>& b)
{
    // Text for a failed assertion. For each field it shows the type code and order letter, then
    // state/v of the left and right key: "2/1 0/2" is value 1 against a null.
    std::string out;
    for (size_t i = 0; i < f.size(); ++i)
        out += " [" + std::to_string(f[i].type.code) + char(f[i].order) + " " +
               std::to_string(a[i].state) + "/" + std::to_string(a[i].v) + " " +
               std::to_string(b[i].state) + "/" + std::to_string(b[i].v) + "]";
    return out;
}

// Reduces a result to its sign, so the checks do not depend on its size.
int sgn(int32_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

TEST_F(Tuple4KeyCmp, RandomKeysOfEveryTypeFollowTheModel)
{
    // The fixed seed makes every run build the same keys, so a failure can be repeated.
    std::mt19937 rng(56);
    for (int round = 0; round < 60; ++round) {
        const int nf = 1 + int(rng() % 8);
        std::vector<KeyField> fields;
        for (int i = 0; i < nf; ++i)
            fields.push_back({t4_type(kPropCodes[rng() % std::size(kPropCodes)], 20),
                              rng() % 2 ? uint16_t('A') : uint16_t('d')});
        KeyDesc kd(fields);
        // Rounds cycle through three mixtures: nulls and bounds, nulls alone, and plain values
        // alone. The later checks apply only to the mixtures for which they hold.
        const bool bounds = round % 3 == 0, nulls = round % 3 != 2;
        std::vector<std::vector<KpField>> vals;
        std::vector<tuple4_key*> keys;
        for (int k = 0; k < 24; ++k) {
            std::vector<KpField> kv;
            tuple4_key* key = make(kd);
            for (int i = 0; i < nf; ++i) {
                const uint32_t x = rng() % 20;
                // Only three values, so that ties are frequent and the comparison often reaches
                // the later fields.
                KpField f{2, int(rng() % 3)};
                if (nulls && x == 0) f.state = 0;
                if (nulls && x == 1) f.state = 1;
                if (bounds && x == 2) f.state = 5;
                if (bounds && x == 3) f.state = 6;
                dop_data* n = key->key_vals[i].data;
                const uint16_t code = fields[size_t(i)].type.code;
                // The value is written even when the flag is replaced below. A null or bound then
                // has ordinary data under it, and a comparison that looked at the data before the
                // flag would disagree with the model.
                kp_set(n, code, f.v);
                if (f.state != 2)
                    n->flag = f.state == 0 ? DOP_FLAG_NULL : uint32_t(f.state == 1 ? 3 : f.state);
                kp_set(key->tmp_vals[i].data, code, f.v);
                kv.push_back(f);
            }
            vals.push_back(kv);
            keys.push_back(key);
        }
        for (size_t a = 0; a < keys.size(); ++a)
            for (size_t b = 0; b < keys.size(); ++b) {
                const int c = sgn(tuple4_key_cmp(s(), keys[a], keys[b]));
                ASSERT_EQ(c, kp_model(vals[a], vals[b], fields))
                    << "round " << round << kp_show(fields, vals[a], vals[b]);
                // Two equal bounds break this rule: MIN against MIN is -1 both ways round, so
                // rounds with bounds are left out.
                if (!bounds) {
                    ASSERT_EQ(c, -sgn(tuple4_key_cmp(s(), keys[b], keys[a])))
                    << kp_show(fields, vals[a], vals[b]);
                }
            }
        // With bounds a key can compare as less than itself, which std::stable_sort does not allow
        // in its ordering.
        if (!bounds) {
            /* Transitive: a sort by the comparison is ordered pairwise. */
            std::vector<tuple4_key*> sorted(keys);
            std::stable_sort(sorted.begin(), sorted.end(), [&](tuple4_key* x, tuple4_key* y) {
                return tuple4_key_cmp(s(), x, y) < 0;
            });
            // Checks every later key and not just the neighbour, since pairs further apart are
            // where a lack of transitivity would show.
            for (size_t i = 0; i < sorted.size(); ++i)
                for (size_t j = i + 1; j < sorted.size(); ++j)
                    ASSERT_LE(tuple4_key_cmp(s(), sorted[i], sorted[j]), 0);
        }
        // The fast form is held to the full one only in rounds of plain values, the third of the
        // mixtures.
        if (!nulls && !bounds)
            for (tuple4_key* k : keys) {
                /* Temporary values hold the same ordinals. */
                ASSERT_EQ(tuple4_key_cmp_tmp_key_fast(s(), k), tuple4_key_cmp_tmp_key(s(), k));
                ASSERT_EQ(tuple4_key_cmp_tmp_key(s(), k), 0);
                // Gives field 0 of the temporary values ordinal 2. Keys that hold 0 or 1 there now
                // differ and those that hold 2 stay equal, so both outcomes are compared between
                // the two forms.
                kp_set(k->tmp_vals[0].data, fields[0].type.code, 2);
                ASSERT_EQ(tuple4_key_cmp_tmp_key_fast(s(), k), tuple4_key_cmp_tmp_key(s(), k));
            }
        // Freed within the round, because the descriptor they need belongs to this round.
        for (tuple4_key* k : keys)
            free_key(kd, k);
    }
}

}  // namespace
