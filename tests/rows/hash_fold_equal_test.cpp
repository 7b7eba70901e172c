/* Values a comparator calls equal must fold alike, or a hash join or
   aggregation splits equal keys into different buckets and loses rows.
   Swept over every type the fold selectors serve, both families, the
   per-value form (hc_get_fold_fun, hc_get_fold_fnv1_fun) and the batch
   form (bfd_get_fold_fun, _with_len, 2 and 3), under every combination of
   the settings the selectors and comparators read. The kept exceptions,
   which the folds must keep bit for bit for their peers, are listed in
   fe_kept() and each must show up at least once. */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "fake_dta_records.h"
#include "rows/hash_select.h"
#include "rows/hash_value.h"
#include "scalar/calc_var.h"
#include "scalar/mb_string.h"
#include "scalar/xdec_conv.h"
#include "types/dop_data.h"
#include "types/dta_cmp.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

using ziz_test::FakeRecordHost;

/* A value node of any layout. String nodes point at their inline bytes
   once they sit where they stay (fix()). */
struct FeVal {
    // Sized for the string node, and fe_node() refuses at compile time any node that is larger.
    // The alignment lets 64-bit members be read through the cast in node().
    alignas(8) uint8_t bytes[sizeof(dop_nstr)] = {};
    std::string text; /* what the value is, for messages */
    // Set for nodes laid out as dop_nstr, whose data pointer fix() has to aim; other layouts have
    // no such pointer and must not be touched there.
    bool str = false;
    dop_data* node() { return reinterpret_cast<dop_data*>(bytes); }
    void fix()
    {
        auto* s = reinterpret_cast<dop_nstr*>(bytes);
        if (str)
            s->data = s->inline_data;
    }
};

// Copies the node over the front of the zeroed buffer. A pointer into the node itself would still
// aim at the old place after this copy, which is why string nodes get theirs later, from fix().
template <typename Node>
FeVal fe_node(const Node& n, std::string text)
{
    static_assert(sizeof(Node) <= sizeof(dop_nstr));
    FeVal v;
    std::memcpy(v.bytes, &n, sizeof n);
    v.text = std::move(text);
    return v;
}

/* A string node with its trailing blanks held apart, as stored strings
   hold them; binaries keep every byte. */
FeVal fe_str(const std::string& s, bool binary)
{
    dop_nstr n{};
    n.flag = DOP_FLAG_VALUE;
    uint32_t len = uint32_t(s.size());
    // "ab  " becomes len 2 with n_blank 2, and "  " becomes len 0 with n_blank 2. With binary set
    // the loop never runs, so "ab " keeps len 3 and n_blank 0.
    while (!binary && len > 0 && s[len - 1] == ' ')
        --len;
    n.len = len;
    n.n_blank = uint32_t(s.size()) - len;
    // The copy is not bounded here, so a value must fit inline_data. The data pointer stays null
    // until fix() has run.
    std::memcpy(n.inline_data, s.data(), len);
    FeVal v = fe_node(n, "'" + s + "'");
    v.str = true;
    return v;
}

// One string-shaped node serves as the NULL of every type, told apart by its flag alone. It counts
// as a string so that fix() gives it a data pointer too.
FeVal fe_null()
{
    dop_nstr n{};
    n.flag = DOP_FLAG_NULL;
    FeVal v = fe_node(n, "NULL");
    v.str = true;
    return v;
}

// The zone reaches the encoder for the three zoned types only; the others are encoded with 0. The
// text shows the zone as passed in, so a message about an unzoned type may name a zone its value
// does not hold.
FeVal fe_time(uint16_t code, int y, int mo, int d, int h, int mi, int s, int frac, int zone)
{
    dop_time t{};
    t.flag = DOP_FLAG_VALUE;
    zqtime_encode_without_check(&t.val, y, mo, d, h, mi, s, frac,
                                code == NTYPE_TIME_TZ || code == NTYPE_DATETIME_TZ ||
                                        code == NTYPE_DATETIME2_TZ
                                    ? zone
                                    : 0);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%d %+d", y, mo, d, h, mi, s, frac,
                  zone);
    return fe_node(t, buf);
}

/* The values of one type: equal pairs in different forms among others. */
std::vector<FeVal> fe_values(uint16_t code, FakeRecordHost& host)
{
    std::vector<FeVal> out;
    // Each list holds a single NULL, so no pair in the sweep is NULL against NULL.
    out.push_back(fe_null());
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR:
    case NTYPE_BINARY: case NTYPE_VARBINARY: {
        const bool bin = code == NTYPE_BINARY || code == NTYPE_VARBINARY;
        // The second "ab" and "abc" give binaries equal pairs as well, since for them "ab" and "ab
        // " differ in length and bytes.
        for (const char* s : {"", " ", "  ", "a", "a ", "A", "ab", "ab ", "ab   ", "AB", "Ab ",
                              "abc", "ABC  ", "\xE4\xC4", "\xC4\xE4 ", "0123456789abcdefghij",
                              "0123456789ABCDEFGHIJ ", "ab", "abc"})
            out.push_back(fe_str(s, bin));
        // The explicit lengths keep the zero byte, at which a plain literal would end. For
        // character types the second value is trimmed to the same three bytes as the first, with
        // one blank held apart.
        out.push_back(fe_str(std::string("ab\0", 3), bin));
        out.push_back(fe_str(std::string("ab\0 ", 4), bin));
        break;
    }
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        // An integer has one form per value here, so equal pairs come from repeating 1 and 0x2020.
        for (int32_t v : {0, 1, -1, 0x2020, 0x20202020, -5901, 127, 1, 0x2020})
            out.push_back(fe_node(dop_int{DOP_FLAG_VALUE, v}, std::to_string(v)));
        break;
    case NTYPE_BIGINT:
        for (int64_t v : {0LL, 1LL, -1LL, 0x100000000LL, 0x2020202020202020LL, -(1LL << 40), -1LL})
            out.push_back(fe_node(dop_bigint{DOP_FLAG_VALUE, 0, v}, std::to_string(v)));
        break;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        for (const char* s : {"0", "0.0", "-0", "1", "1.0", "1.00", "-1.5", "-1.50", "100",
                              "1E2", "12345678901234567890.123", "0.001", "0.0010"}) {
            dop_dec d{};
            d.flag = DOP_FLAG_VALUE;
            // A literal that the conversion refuses is left out of the list without failing the
            // test. "100" and "1E2", or "1" and "1.00", are the same number written in different
            // ways.
            if (xdec_from_char(&d.val, s, uint32_t(std::strlen(s))) >= 0)
                out.push_back(fe_node(d, s));
        }
        break;
    case NTYPE_REAL: {
        // A quiet NaN with its lowest bit set, so that its bytes differ from those of the NaN
        // taken from numeric_limits.
        const float nan2 = std::bit_cast<float>(0x7FC00001u);
        for (float v : {0.0f, -0.0f, 1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(), nan2,
                        std::numeric_limits<float>::infinity()}) {
            dop_real r{DOP_FLAG_VALUE, v};
            // The bit pattern goes into the text because both NaNs could otherwise print alike in
            // a message.
            out.push_back(fe_node(r, std::to_string(v) + "/" +
                                         std::to_string(std::bit_cast<uint32_t>(v))));
        }
        break;
    }
    case NTYPE_DOUBLE: {
        // As for REAL, a second NaN of other bits. The two zeros are in the list as well, but for
        // DOUBLE fe_kept() has no rule for them, so they must fold alike wherever they compare
        // equal.
        const double nan2 = std::bit_cast<double>(0x7FF8000000000001ull);
        for (double v : {0.0, -0.0, 1.5, -1.5, 1e300, std::numeric_limits<double>::quiet_NaN(),
                         nan2}) {
            dop_double r{DOP_FLAG_VALUE, 0, v};
            out.push_back(fe_node(r, std::to_string(v) + "/" +
                                         std::to_string(std::bit_cast<uint64_t>(v))));
        }
        break;
    }
    case NTYPE_BLOB: case NTYPE_CLOB: {
        /* Handles of the shared store: equal bytes under other ids. */
        const std::string big(33000, 'q');
        for (const std::string& s : {std::string("abc"), std::string("abc"), std::string("ABC"),
                                     std::string("abc "), std::string(), std::string("x"),
                                     std::string("x"), big, big}) {
            const uint64_t id = host.lob_put(s);
            // A handle is raw bytes, so it is built as a binary: otherwise a closing byte of 0x20
            // would be cut off as a blank.
            FeVal v = fe_str(FakeRecordHost::lob_handle(1, id, s.size()), true);
            v.text = "lob " + std::to_string(id) + " of " + std::to_string(s.size());
            out.push_back(v);
        }
        break;
    }
    case NTYPE_DATE:
        for (int d : {17, 17, 18})
            out.push_back(fe_time(code, 2024, 5, d, 0, 0, 0, 0, 0));
        break;
    case NTYPE_TIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME: case NTYPE_DATETIME2:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        /* 10:00 UTC in three zones, and neighbours. */
        out.push_back(fe_time(code, 2024, 5, 17, 10, 0, 0, 0, 0));
        // Zones are minutes east of UTC: 12:00 at +120 and 04:30 at -330 are both 10:00 UTC.
        // Without a zone these are simply three different times.
        out.push_back(fe_time(code, 2024, 5, 17, 12, 0, 0, 0, 120));
        out.push_back(fe_time(code, 2024, 5, 17, 4, 30, 0, 0, -330));
        out.push_back(fe_time(code, 2024, 5, 17, 10, 0, 0, 1000, 0));
        out.push_back(fe_time(code, 2024, 5, 18, 10, 0, 0, 0, 0));
        // This value is given twice, so that the types without a zone have an equal pair too.
        out.push_back(fe_time(code, 1999, 12, 31, 23, 59, 59, 999999, 480));
        out.push_back(fe_time(code, 1999, 12, 31, 23, 59, 59, 999999, 480));
        break;
    case NTYPE_INTERVAL_YM:
        // 1-0 and 0-12 both come to twelve months, one length in two forms; 1-2 is repeated
        // unchanged.
        for (auto [y, m] : {std::pair{1, 0}, {0, 12}, {1, 2}, {-1, -2}, {0, 0}, {1, 2}}) {
            dop_ivym iv{};
            iv.flag = DOP_FLAG_VALUE;
            iv.val = interval_ym{y, m, iv_qua_make(IV_YEAR_TO_MONTH, 2, 0)};
            out.push_back(fe_node(iv, std::to_string(y) + "-" + std::to_string(m)));
        }
        break;
    case NTYPE_INTERVAL_DT:
        // One day and 24 hours are the same span, since the minutes, seconds and fraction are the
        // same in every value of this list.
        for (auto [d, h] : {std::pair{1, 0}, {0, 24}, {1, 2}, {-1, -2}, {0, 0}, {1, 2}}) {
            dop_ivdt iv{};
            iv.flag = DOP_FLAG_VALUE;
            iv.val = interval_dt{d, h, 3, 4, 500, iv_qua_make(IV_DAY_TO_SECOND, 2, 6)};
            out.push_back(fe_node(iv, std::to_string(d) + " " + std::to_string(h)));
        }
        break;
    case NTYPE_ROWID:
        for (int64_t r : {0LL, 1LL, 0x2020LL, 1LL << 40, 0x2020LL}) {
            dop_rowid rid{};
            rid.flag = DOP_FLAG_VALUE;
            // Only the last part varies; the first two stay at 3 and 9, and 0x2020 occurs twice.
            rid.val = zqrd{3, 9, r};
            out.push_back(fe_node(rid, std::to_string(r)));
        }
        break;
    default:
        break;
    }
    // This has to follow the last push_back, because a growing vector moves its elements and would
    // leave the data pointers aimed at the old ones. Returning the vector is harmless, as its
    // elements stay in place.
    for (FeVal& v : out)
        v.fix();
    return out;
}

/* The type codes the selectors serve that have a comparator. */
constexpr uint16_t kFeCodes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19,
                                 20, 21, 22, 23, 24, 25, 26, 27, 28};

// One combination of the settings, filled from the six bits of the sweep's counter. A further
// setting needs a further bit and a doubled loop limit.
struct FeSettings {
    uint32_t case_sensitive, fold_family, compatible_mode, blank_pad, space_compare, double_mode;
};

// The first two forms fold one node at a time, the rest a whole column. In folds() and
// fe_form_name() batch3 is the default branch, so a new form without its own case would silently
// run and be reported as batch3.
enum class FeForm { value_classic, value_fnv, batch, batch_len, batch2, batch3 };
const char* fe_form_name(FeForm f)
{
    switch (f) {
    case FeForm::value_classic: return "hc_get_fold_fun";
    case FeForm::value_fnv: return "hc_get_fold_fnv1_fun";
    case FeForm::batch: return "bfd_get_fold_fun";
    case FeForm::batch_len: return "bfd_get_fold_fun_with_len";
    case FeForm::batch2: return "bfd_get_fold_fun2";
    default: return "bfd_get_fold_fun3";
    }
}

// Decides which columns get a length in folds(). The sweep narrows it to codes 0 to 2 when it
// picks the blank-significant compare, so 17 and 18 keep their usual comparator there.
bool fe_is_string(uint16_t code) { return code <= 2 || code == 17 || code == 18; }

/* Pairs that compare equal yet fold apart, kept: the name of the rule, or
   null when the pair must fold alike. */
const char* fe_kept(FeForm form, uint16_t code, FeVal& x, FeVal& y)
{
    if (code == NTYPE_REAL) {
        const float a = reinterpret_cast<const dop_real*>(x.bytes)->val;
        const float b = reinterpret_cast<const dop_real*>(y.bytes)->val;
        // The comparison holds for either sign of zero, which is what lets one test cover the
        // mixed pair.
        if (a == 0.0f && b == 0.0f)
            return "REAL +0.0 and -0.0";
        if (std::isnan(a) && std::isnan(b))
            return "NaNs of other bits";
    }
    if (code == NTYPE_DOUBLE) {
        const double a = reinterpret_cast<const dop_double*>(x.bytes)->val;
        const double b = reinterpret_cast<const dop_double*>(y.bytes)->val;
        if (std::isnan(a) && std::isnan(b))
            return "NaNs of other bits";
    }
    // Tied to one form: the same zoned pair folding apart through any other form is a failure.
    if (form == FeForm::batch_len && (code == NTYPE_TIME_TZ || code == NTYPE_DATETIME_TZ ||
                                      code == NTYPE_DATETIME2_TZ))
        return "_with_len folds zoned times and timestamps unnormalised";
    return nullptr;
}

// The selectors and comparators read process-wide settings, which the sweep overwrites, so the
// fixture saves them before each test and puts them back after it. Tests pass s() as the session,
// and errors raised on it are read back through hstk_.
class HashFoldEqual : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // Joins the session to the stack whose count the tests check, so it must come before any
        // fold or compare is called.
        zqerr_stk_init_ex(&host_.err, hstk_.get(), 1);
        host_.blk.host_obj = &txn_;
        saved_ = global_dta_var;
        saved_calc_ = global_calc_var;
        saved_fun_ = zq_mb_char_fun;
    }
    void TearDown() override
    {
        global_dta_var = saved_;
        global_calc_var = saved_calc_;
        // The sweep sets up the character functions anew in each round, so they are restored along
        // with the settings.
        zq_mb_char_fun = saved_fun_;
    }
    void* s() { return &host_; }

    /* Folds of every value through the form's member; false when the
       form has none for the type. */
    bool folds(FeForm form, uint16_t code, std::vector<FeVal>& vals, std::vector<uint32_t>& out)
    {
        // Sized before anything can return, since the batch members write straight into this
        // array, one fold per row.
        out.assign(vals.size(), 0);
        if (form == FeForm::value_classic || form == FeForm::value_fnv) {
            const hc_fold_fun f = form == FeForm::value_classic ? hc_get_fold_fun(s(), code)
                                                                : hc_get_fold_fnv1_fun(s(), code);
            if (f == nullptr)
                return false;
            for (size_t i = 0; i < vals.size(); ++i) {
                int32_t err = 0;
                out[i] = f(s(), vals[i].node(), &err);
                // A fold that reports an error is a failure in itself, even if its value happens
                // to match.
                EXPECT_EQ(err, 0) << vals[i].text;
            }
            return true;
        }
        ntype t{};
        t.code = code;
        // Only the _with_len selector is handed the whole type; the others see nothing but the
        // code.
        t.len = fe_is_string(code) ? 40 : 0;
        bfd_fold_fun f = nullptr;
        switch (form) {
        case FeForm::batch: f = bfd_get_fold_fun(s(), code, 0); break;
        case FeForm::batch_len: f = bfd_get_fold_fun_with_len(s(), &t, 0); break;
        case FeForm::batch2: f = bfd_get_fold_fun2(s(), code, 0); break;
        default: f = bfd_get_fold_fun3(s(), code, 0); break;
        }
        if (f == nullptr)
            return false;
        ziz_test::CountingObj mem;
        bdta* b = bdta3_create_with_col_data(s(), mem.get(), 1, &code, uint32_t(vals.size()));
        // ASSERT_NE needs a function returning void, so the check is an EXPECT followed by a
        // return of its own.
        EXPECT_NE(b, nullptr);
        if (b == nullptr)
            return false;
        for (uint32_t r = 0; r < vals.size(); ++r) {
            EXPECT_EQ(bdta3_col_put_fld_data(s(), &b->cols[0], vals[r].node(), mem.get(), r), 0)
                << vals[r].text;
            // Cleared by hand when a NULL goes in, so the column does not claim that every row
            // holds a value.
            if (DOP_FLAG_IS_NULL(vals[r].node()->flag))
                b->cols[0].all_present = 0;
        }
        // The row count is set only once every row is stored, and the fold is then told to cover
        // just that many.
        b->n_rows = uint32_t(vals.size());
        EXPECT_EQ(f(s(), &b->cols[0], b->n_rows, out.data()), 0);
        bdta3_free2(s(), mem.get(), b);
        return true;
    }

    FakeRecordHost store_;
    int txn_ = 0;
    dta_var saved_{};
    calc_var_t saved_calc_{};
    zq_mb_char_fun_t saved_fun_{};
    // Declared before host_, which points to it: members are destroyed in reverse order, so the
    // stack outlives the session.
    std::unique_ptr<zqerr_stk> hstk_ = std::make_unique<zqerr_stk>();
    ziz_types::host_sess host_{};
};

// For each of the 64 settings, each type and each form, all values are folded once and then every
// pair i < j is put to the comparator. A pair it calls equal must have equal folds or a rule in
// fe_kept().
TEST_F(HashFoldEqual, EqualByComparatorFoldsAlikeBarTheKeptCases)
{
    // Counts how often each exception was really needed. One that never occurs fails the test at
    // the end, so the list in fe_kept() cannot outlive the behaviour it excuses.
    std::map<std::string, int> kept_seen;
    // A pair is counted once for each form that serves the type. The closing check asks for more
    // than 128, which is more than two a round on average over the 64 rounds.
    std::map<uint16_t, int> pairs_by_type;
    const FeForm forms[] = {FeForm::value_classic, FeForm::value_fnv, FeForm::batch,
                            FeForm::batch_len, FeForm::batch2, FeForm::batch3};
    std::map<std::string, int> failures_at;
    for (uint32_t bits = 0; bits < 64; ++bits) {
        // Bits 0 to 5 in order: bits = 5 gives case_sensitive 1, fold_family 0, compatible_mode 3
        // and the rest 0.
        const FeSettings st{bits & 1, (bits >> 1) & 1, (bits >> 2) & 1 ? 3u : 2u, (bits >> 3) & 1,
                            (bits >> 4) & 1, (bits >> 5) & 1};
        global_dta_var.case_sensitive = st.case_sensitive;
        global_dta_var.fold_family = uint8_t(st.fold_family);
        global_dta_var.compatible_mode = st.compatible_mode;
        global_dta_var.blank_pad_mode = st.blank_pad;
        global_dta_var.space_compare_mode = st.space_compare;
        global_dta_var.double_mode = st.double_mode;
        /* The string compare follows the same case setting. */
        global_calc_var.case_sensitive = st.case_sensitive;
        zq_init_mb_char_fun(nullptr);
        for (uint16_t code : kFeCodes) {
            std::vector<FeVal> vals = fe_values(code, store_);
            // Fetched anew after every change of settings, like the folds, because the choice of
            // function may depend on them.
            dta_cmp_fun cmp = hc_get_cmp_fun(s(), code);
            ASSERT_NE(cmp, nullptr) << code;
            for (FeForm form : forms) {
                /* The blank-significant selector keys blank-significant
                   compares: its string members are held to that compare. */
                const dta_cmp_fun used = form == FeForm::batch3 && fe_is_string(code) && code <= 2
                                             ? dta_cmp_str_with_blank
                                             : cmp;
                std::vector<uint32_t> f;
                // A form without a member for this type is passed over, not failed.
                if (!folds(form, code, vals, f))
                    continue;
                for (size_t i = 0; i < vals.size(); ++i)
                    for (size_t j = i + 1; j < vals.size(); ++j) {
                        // Only equal values are judged. Unequal values that fold alike are
                        // ordinary collisions and are allowed.
                        if (used(s(), vals[i].node(), vals[j].node(), 0) != 0)
                            continue;
                        ++pairs_by_type[code];
                        if (f[i] == f[j])
                            continue;
                        if (const char* why = fe_kept(form, code, vals[i], vals[j])) {
                            ++kept_seen[why];
                            continue;
                        }
                        const std::string where = std::string(fe_form_name(form)) + " type " +
                                                  std::to_string(code);
                        // Only the first failing pair of a form and type is printed in full; the
                        // rest are counted and summed up after the sweep.
                        if (++failures_at[where] == 1)
                            ADD_FAILURE() << fe_form_name(form) << " type " << code << ": "
                                          << vals[i].text << " = " << vals[j].text
                                          << " fold 0x" << std::hex << f[i] << " vs 0x" << f[j]
                                          << std::dec << " (settings " << bits << ")";
                    }
            }
        }
    }
    EXPECT_TRUE(failures_at.empty());
    for (const auto& [where, n] : failures_at)
        ADD_FAILURE() << where << ": " << n << " pairs";
    EXPECT_EQ(hstk_->count, 0u);
    // Looking up a rule that was never met inserts a zero, which then fails the check under the
    // rule's name.
    for (const char* why : {"REAL +0.0 and -0.0", "NaNs of other bits",
                            "_with_len folds zoned times and timestamps unnormalised"})
        EXPECT_GT(kept_seen[why], 0) << why;
    /* Every type met equal pairs beyond its NULLs. */
    for (uint16_t code : kFeCodes)
        EXPECT_GT(pairs_by_type[code], 64 * 2) << code;
}

/* The store's compares that the LOB pairs above rest on: slot 15 for
   BLOB and CLOB by their bytes, slot 25 for the JSONB order, and a handle
   naming no LOB refused under the comparator's name, not taken as a tie. */
TEST_F(HashFoldEqual, LobComparesGoThroughTheStore)
{
    const uint64_t a = store_.lob_put("abc"), b = store_.lob_put("abc"), c = store_.lob_put("abd");
    // The length is fixed at 3, which matches all three stored strings; 999 is an id that
    // lob_put() did not return here.
    auto handle = [](uint64_t id) { return fe_str(FakeRecordHost::lob_handle(1, id, 3), true); };
    FeVal ha = handle(a), hb = handle(b), hc = handle(c), none = handle(999);
    // Run once the four values sit in their final variables, since each data pointer must aim into
    // its own object.
    for (FeVal* v : {&ha, &hb, &hc, &none})
        v->fix();
    EXPECT_EQ(dta_cmp_blob(s(), ha.node(), hb.node(), 0), 0);
    EXPECT_EQ(dta_cmp_clob(s(), ha.node(), hc.node(), 0), -1);
    // With the operands swapped "abd" comes first, hence 1. The JSONB flag sends this call to slot
    // 25, which leaves slot 15 with the two calls before it.
    EXPECT_EQ(dta_cmp_blob(s(), hc.node(), ha.node(), DTA_CMP_FLAG_JSONB), 1);
    EXPECT_EQ(store_.calls(15), 2);
    EXPECT_EQ(store_.calls(25), 1);
    // The log is expected to hold one entry per compare, in the order of the three calls above.
    EXPECT_EQ(store_.lob_cmps, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(hstk_->count, 0u);
    // The result is ignored on purpose: a refused handle shows in the error stack, not in the
    // return value.
    dta_cmp_blob(s(), ha.node(), none.node(), 0);
    // An ASSERT, because the lines below read the first entry.
    ASSERT_EQ(hstk_->count, 1u);
    EXPECT_EQ(hstk_->entries[0].code, -9114);
    EXPECT_STREQ(hstk_->entries[0].func, "dta_cmp_blob");
}

}  // namespace
