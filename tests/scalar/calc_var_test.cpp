/*
 * Tests of the calculation settings: the defaults a client runs on, the rule
 * by which a host's session value wins over the process-wide word, the
 * setters and initialisers, and what the initialisers derive in the decimal
 * and multibyte-string modules.
 */
#include "scalar/calc_var.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "charset_state.h"
#include "base/text_util.h"
#include "datefmt/dfm_names.h"
#include "scalar/mb_string.h"
#include "scalar/xdec.h"
#include "wait.h"

namespace {

/* Captured before any test runs: the state a client that never initialises sees. */
const calc_var_t kVarAtLoad = global_calc_var;
const calc_hook_t kHookAtLoad = global_calc_hook;
const int32_t kCalcingLenAtLoad = g_xdec_calcing_len;
const int32_t kMaxLenAtLoad = g_xdec_max_len;
// Copied into a string because the settings write into the currency buffer in place; a pointer to
// it would show the latest value instead of the first one.
const std::string kCurrencyAtLoad = local_currency;

/* Puts every setting this module touches back after each test: the
   character-set state through the base, the rest here. */
class CalcVarTest : public ziz_scalar_test::CharsetState {
protected:
    void SetUp() override
    {
        // The base is set up first and, in TearDown, restored last, so the values saved here are
        // put back while the base's state is still in force.
        CharsetState::SetUp();
        saved_hook_ = global_calc_hook;
        saved_calcing_ = g_xdec_calcing_len;
        saved_max_ = g_xdec_max_len;
        std::memcpy(saved_currency_, local_currency, sizeof saved_currency_);
        // The recorded calls and the answers are static and so outlive a test. They are reset
        // here, or one test's answers would steer the next.
        calls_.clear();
        sess_valid_answer_ = 1;
        ready_answer_ = 1;
    }
    void TearDown() override
    {
        global_calc_hook = saved_hook_;
        g_xdec_calcing_len = saved_calcing_;
        g_xdec_max_len = saved_max_;
        std::memcpy(local_currency, saved_currency_, sizeof saved_currency_);
        CharsetState::TearDown();
    }

    /* The fake host: the session's value of parameter p is p * 10 + 7. */
    static int32_t fake_get(void* session, uint32_t para_no)
    {
        // Recording the number lets a test check which parameter was asked for and how often, not
        // only what came back.
        calls_.push_back(para_no);
        EXPECT_EQ(session, &session_);
        return static_cast<int32_t>(para_no) * 10 + 7;
    }
    static int32_t fake_valid(void* /*session*/) { return sess_valid_answer_; }
    static int32_t fake_ready() { return ready_answer_; }

    // The hooks are plain function pointers with no room for a fixture, so what the fakes read and
    // write has to be static.
    static inline std::vector<uint32_t> calls_;
    static inline int32_t sess_valid_answer_ = 1;
    static inline int32_t ready_answer_ = 1;
    // Only the address matters: it is a non-null session that fake_get can recognise.
    static inline int session_ = 0;

private:
    calc_hook_t saved_hook_{};
    int32_t saved_calcing_ = 0;
    int32_t saved_max_ = 0;
    char saved_currency_[XDEC_LOCAL_CURRENCY_SIZE] = {};
};

// Ties a reader to the parameter number it asks the host for and to the word it falls back on. The
// member pointer lets one loop write and check the words of different readers.
struct ReaderRow {
    const char* name;
    int32_t (*reader)(void*);
    uint32_t para_no;
    int32_t calc_var_t::*word;
};

const ReaderRow kReaders[] = {
    {"compatible_mode", calc_var_get_compatible_mode, 508, &calc_var_t::compatible_mode},
    {"oracle_date_fmt", calc_var_get_oracle_date_fmt, 509, &calc_var_t::ora_date_fmt},
    {"du6_todate_fmt", calc_var_get_du6_todate_fmt, 528, &calc_var_t::du6_todate_fmt},
    {"datetime_fast_restrict", calc_var_get_datetime_fast_restrict, 541,
     &calc_var_t::datetime_fast_restrict},
    {"ifun_datetime_mode", calc_var_get_ifun_datetime_mode, 772, &calc_var_t::ifun_datetime_mode},
    {"xdec_enhanced", calc_var_get_xdec_enhanced, 885, &calc_var_t::decimal_enhanced},
    {"double_to_dec_mask", calc_var_get_double_to_dec_mask, 886, &calc_var_t::double_to_dec_mask},
    {"case_conversion_enhanced", calc_var_get_case_conversion_enhanced, 914,
     &calc_var_t::case_conversion_enhanced},
    {"time_mode", calc_var_get_time_mode, 924, &calc_var_t::time_mode},
    {"oracle_reverse_mode", calc_var_get_oracle_reverse_mode, 957, &calc_var_t::ora_reverse_mode},
    {"data_validate", calc_var_get_data_validate, 500, &calc_var_t::data_validate},
    {"xdec2double_mode", calc_var_get_xdec2double_mode, 1008, &calc_var_t::xdec2double_mode},
};

// The values are compared by position, in the order of the words in the record. They come from the
// copy taken at load, so it does not matter which tests ran before.
TEST_F(CalcVarTest, RecordStartsWithTheDefaultsOfTheTable)
{
    const calc_var_t& v = kVarAtLoad;
    const int32_t words[] = {v.char_code, v.case_sensitive, v.compatible_mode, v.du6_todate_fmt,
                             v.default_tz, v.data_validate, v.datetime_fast_restrict,
                             v.ifun_datetime_mode, v.decimal_enhanced, v.double_to_dec_mask,
                             v.case_conversion_enhanced, v.time_mode, v.ora_reverse_mode,
                             v.xdec2double_mode, v.ora_date_fmt};
    const int32_t expected[] = {0, 0, 0, 0, 1000, 0, 0, 1, 1, 1, 1, 0, 1, 1, 0};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(words[i], expected[i]) << "word " << i + 1;
    }
    /* Word 5 is a signed 16-bit value in the first half of its word. */
    uint8_t raw[sizeof(calc_var_t)];
    std::memcpy(raw, &kVarAtLoad, sizeof raw);
    int16_t tz;
    // Four words of 4 bytes come first, so word 5 begins at byte 16, and only its first two bytes
    // are read.
    std::memcpy(&tz, raw + 16, sizeof tz);
    EXPECT_EQ(tz, 1000);
    EXPECT_EQ(kHookAtLoad.sess_para_get, nullptr);
    EXPECT_EQ(kHookAtLoad.host_ptr1, nullptr);
    EXPECT_EQ(kHookAtLoad.para_ready, nullptr);
    EXPECT_EQ(kCalcingLenAtLoad, 21);
    EXPECT_EQ(kMaxLenAtLoad, 40);
    EXPECT_EQ(kCurrencyAtLoad, "");
}

// With no hooks installed, a session pointer makes no difference: the answer is the process-wide
// word either way.
TEST_F(CalcVarTest, ClientReadersAnswerTheWordsWithOrWithoutSession)
{
    global_calc_var = kVarAtLoad;
    for (void* session : {static_cast<void*>(nullptr), static_cast<void*>(&session_)}) {
        EXPECT_EQ(calc_var_get_compatible_mode(session), 0);
        EXPECT_EQ(calc_var_get_double_to_dec_mask(session), 1);
        EXPECT_EQ(calc_var_get_xdec_enhanced(session), 1);
        EXPECT_EQ(calc_var_get_data_validate(session), 0);
    }
    // The stored default of 1000 is not handed out as minutes; the reader answers 480 for it. A
    // value such as -300 comes back unchanged.
    EXPECT_EQ(calc_var_get_default_tz_minutes(), 480);
    global_calc_var.default_tz = -300;
    EXPECT_EQ(calc_var_get_default_tz_minutes(), -300);
}

// The words are numbered from 100 to 111 while the fake host answers 5007 or more. A reader that
// asked for the wrong parameter or fell back to another reader's word would therefore give a
// number that cannot be mistaken for the right one.
TEST_F(CalcVarTest, EachReaderAsksItsParameterAndFallsBackToItsWord)
{
    /* Distinct word values tell the readers apart. */
    int32_t value = 100;
    for (const ReaderRow& row : kReaders) {
        global_calc_var.*row.word = value++;
    }
    calc_dll_hook_init(nullptr, nullptr, nullptr, nullptr, fake_get, fake_valid, fake_ready);
    value = 100;
    for (const ReaderRow& row : kReaders) {
        SCOPED_TRACE(row.name);
        calls_.clear();
        EXPECT_EQ(row.reader(&session_), static_cast<int32_t>(row.para_no) * 10 + 7);
        // Exactly one question, for exactly this parameter, is allowed per reading.
        EXPECT_EQ(calls_, std::vector<uint32_t>{row.para_no});
        calls_.clear();
        // Without a session the host must not be asked at all, even though the hooks are installed
        // and would answer.
        EXPECT_EQ(row.reader(nullptr), value++);
        EXPECT_TRUE(calls_.empty());
    }
}

// The first two rows meet every condition, and each later row takes away just one: a hook, the
// session's validity or the host's readiness. The reader must then fall back to the word.
TEST_F(CalcVarTest, SessionValueNeedsAllThreeHooksAndBothAnswers)
{
    struct Row {
        bool get, valid, ready;
        int32_t valid_answer, ready_answer;
        bool host_value;
    };
    const Row rows[] = {
        {true, true, true, 1, 1, true},
        {true, true, true, 5, -1, true}, /* any non-zero answer will do */
        {true, true, false, 1, 1, false},
        {true, false, true, 1, 1, false},
        {false, true, true, 1, 1, false},
        {true, true, true, 0, 1, false},
        {true, true, true, 1, 0, false},
    };
    global_calc_var.compatible_mode = 3;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.get << r.valid << r.ready << " answers "
                                        << r.valid_answer << "," << r.ready_answer);
        calc_dll_hook_init(nullptr, nullptr, nullptr, nullptr, r.get ? fake_get : nullptr,
                           r.valid ? fake_valid : nullptr, r.ready ? fake_ready : nullptr);
        sess_valid_answer_ = r.valid_answer;
        ready_answer_ = r.ready_answer;
        calls_.clear();
        // The host's value for parameter 508 is 508 * 10 + 7 = 5087, and 3 is the word stored
        // above. The call count shows that a refused session value is not fetched and then
        // dropped, but never requested.
        EXPECT_EQ(calc_var_get_compatible_mode(&session_), r.host_value ? 5087 : 3);
        EXPECT_EQ(calls_.size(), r.host_value ? 1u : 0u);
    }
}

// These two only fill hash slots with recognisable addresses for the test below.
void* fake_hash_create(void*, uint32_t, const char*, int32_t)
{
    return nullptr;
}
void fake_hash_free(void*, void*, void*) {}

// The hook record is read as raw memory rather than through its members, because the order of the
// slots is what is checked. Seven different addresses make any swap visible.
TEST_F(CalcVarTest, HookInitStoresSevenSlotsInOrder)
{
    int a = 0;
    int b = 0;
    calc_dll_hook_init(&a, &b, fake_hash_create, fake_hash_free, fake_get, fake_valid, fake_ready);
    void* slots[7];
    std::memcpy(slots, &global_calc_hook, sizeof slots);
    EXPECT_EQ(slots[0], &a);
    EXPECT_EQ(slots[1], &b);
    EXPECT_EQ(slots[2], reinterpret_cast<void*>(fake_hash_create));
    EXPECT_EQ(slots[3], reinterpret_cast<void*>(fake_hash_free));
    EXPECT_EQ(slots[4], reinterpret_cast<void*>(fake_get));
    EXPECT_EQ(slots[5], reinterpret_cast<void*>(fake_valid));
    EXPECT_EQ(slots[6], reinterpret_cast<void*>(fake_ready));
}

// Each setter must return the value it stored and touch nothing else. The same change is made to a
// copy taken beforehand, and comparing the whole records then reveals any other word that moved.
TEST_F(CalcVarTest, SettersStoreOnlyTheirWordAndAnswerIt)
{
    struct Row {
        int32_t (*setter)(int32_t);
        int32_t calc_var_t::*word;
    };
    const Row rows[] = {
        {calc_dll_set_data_validate, &calc_var_t::data_validate},
        {calc_dll_set_datetime_fast_restricts, &calc_var_t::datetime_fast_restrict},
        {calc_dll_set_xdec2double_mode, &calc_var_t::xdec2double_mode},
        {calc_dll_set_double_to_dec_mask, &calc_var_t::double_to_dec_mask},
    };
    for (const Row& r : rows) {
        calc_var_t before = global_calc_var;
        EXPECT_EQ(r.setter(-42), -42);
        EXPECT_EQ(global_calc_var.*r.word, -42);
        before.*r.word = -42;
        EXPECT_EQ(std::memcmp(&before, &global_calc_var, sizeof before), 0);
    }
}

// The call passes 13 values for a record of 15 words. The two without a parameter, data_validate
// and xdec2double_mode, are set to 2 and 7 first, so that the checks can tell whether they were
// kept or reset.
TEST_F(CalcVarTest, InitForExeStoresItsWordsAndLeavesValidateAndXdec2Double)
{
    calc_dll_set_data_validate(2);
    calc_dll_set_xdec2double_mode(7);
    calc_dll_var_init_for_exe(nullptr, 1, 1, 2, 3, -120, 4, 5, 0, 2, 0, 8, 0, 9);
    const calc_var_t& v = global_calc_var;
    EXPECT_EQ(v.char_code, 1);
    EXPECT_EQ(v.case_sensitive, 1);
    EXPECT_EQ(v.compatible_mode, 2);
    EXPECT_EQ(v.du6_todate_fmt, 3);
    EXPECT_EQ(v.default_tz, -120);
    EXPECT_EQ(v.data_validate, 2);
    EXPECT_EQ(v.datetime_fast_restrict, 4);
    EXPECT_EQ(v.ifun_datetime_mode, 5);
    EXPECT_EQ(v.decimal_enhanced, 0);
    EXPECT_EQ(v.double_to_dec_mask, 2);
    EXPECT_EQ(v.case_conversion_enhanced, 0);
    EXPECT_EQ(v.time_mode, 8);
    EXPECT_EQ(v.ora_reverse_mode, 0);
    EXPECT_EQ(v.xdec2double_mode, 7);
    EXPECT_EQ(v.ora_date_fmt, 9);
    EXPECT_EQ(calc_var_get_default_tz_minutes(), -120);
}

// This initialiser takes only four values. The rest of the record must stay byte for byte as it
// was, which the comparison with the altered copy shows.
TEST_F(CalcVarTest, VarInitStoresTheFirstFourWordsOnly)
{
    calc_var_t before = global_calc_var;
    calc_dll_var_init(nullptr, 2, 1, 4, 6);
    before.char_code = 2;
    before.case_sensitive = 1;
    before.compatible_mode = 4;
    before.du6_todate_fmt = 6;
    EXPECT_EQ(std::memcmp(&before, &global_calc_var, sizeof before), 0);
}

// The initialisers also set values that other modules read directly. The character code picks the
// currency sign, and the decimal setting picks the limits: 21 and 40 when it is on, 20 and 38 when
// it is off.
TEST_F(CalcVarTest, FollowUpDerivesDecimalLimitsAndCurrency)
{
    struct Row {
        int32_t char_code;
        int32_t decimal_enhanced;
        const char* currency;
        int32_t calcing_len, max_len;
    };
    const Row rows[] = {
        {0, 1, "\xA3\xA4", 21, 40},
        {1, 0, "\xEF\xBF\xA5", 20, 38},
        {2, 1, "\xA3\xDC", 21, 40},
        {77, 0, "\xA3\xDC", 20, 38},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.char_code);
        calc_dll_var_init_for_exe(nullptr, r.char_code, 0, 0, 0, 1000, 0, 1, r.decimal_enhanced,
                                  1, 1, 0, 1, 0);
        EXPECT_STREQ(local_currency, r.currency);
        EXPECT_EQ(g_xdec_calcing_len, r.calcing_len);
        EXPECT_EQ(g_xdec_max_len, r.max_len);
    }
    /* calc_dll_var_init keeps word 9, but a host session can still answer. */
    global_calc_var.decimal_enhanced = 1;
    // The word is 1, which alone would give 21 and 40. The host answers 0 for parameter 885, so 20
    // and 38 can only come from the session's value.
    calc_dll_hook_init(nullptr, nullptr, nullptr, nullptr,
                       [](void*, uint32_t p) { return p == 885 ? 0 : 1; }, fake_valid, fake_ready);
    // The session must be passed here: with a null one the derivation would use the word and never
    // ask the host.
    calc_dll_var_init(&session_, 1, 0, 0, 0);
    EXPECT_EQ(g_xdec_calcing_len, 20);
    EXPECT_EQ(g_xdec_max_len, 38);
}

TEST_F(CalcVarTest, FollowUpLeavesTheDateNamesAsReadersSeeThem)
{
    /* The names were built at load; a follow-up while other threads read them
       must not write them again. */
    const std::string sunday = global_dtfmt_en_chars.day[0];
    const std::string native = global_dtfmt_chars[DFM_SLOT_UTF8].day[4];
    // A fatal check ends the test at once, so it stands before the first thread is started.
    ASSERT_EQ(sunday, "SUNDAY");
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::atomic<int> changed{0};
    std::vector<ziz_test::Thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back("a name reader", [&] {
            // Each reader reports that it runs, and the main thread waits for all three. Otherwise
            // the 20 initialisations could be over before a reader had looked at the names.
            started.fetch_add(1);
            while (!done.load()) {
                // The readers take no lock, just as other users of the names would not. A
                // difference is only counted here and judged by the main thread after the joins.
                if (sunday != global_dtfmt_en_chars.day[0] ||
                    native != global_dtfmt_chars[DFM_SLOT_UTF8].day[4])
                    changed.fetch_add(1);
            }
        });
    }
    ziz_test::await("every reader to run", [&] { return started.load() == 3; });
    // The character code alternates between 0 and 1, so every round is a real change of set and
    // not a repeat of the last one.
    for (int i = 0; i < 20; ++i)
        calc_dll_var_init(nullptr, i % 2, 0, 0, 0);
    // This has to come before the joins, because the readers loop until they see it.
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(changed.load(), 0);
}

// The character code alone picks the length and reverse functions. The comparison depends on more:
// a case-sensitive setting always gives the byte comparison, and otherwise the multibyte one is
// used for code 0 or when the enhanced setting is on. Codes 1 and 2 without it get zq_strncmp_ncs.
TEST_F(CalcVarTest, FollowUpInstallsTheStringFunctionsOfTheSet)
{
    struct Row {
        int32_t char_code, case_sensitive, enhanced;
        zq_mb_char_len_fun_t len;
        zq_mb_char_len_ex_fun_t len_ex;
        char_get_alen_reverse_fun_t reverse;
        zq_mbsncmp_fun_t cmp;
    };
    const Row rows[] = {
        {0, 0, 0, zq_gb18030_char_len, zq_gb18030_char_len_ex,
         char_none_unicode_get_alen_reverse, zq_mbsncmp_ncs},
        {0, 1, 1, zq_gb18030_char_len, zq_gb18030_char_len_ex,
         char_none_unicode_get_alen_reverse, zq_mbs_memcmp},
        {1, 0, 1, zq_utf8_char_len, zq_utf8_char_len_ex, char_utf8_get_alen_reverse,
         zq_mbsncmp_ncs},
        {1, 0, 0, zq_utf8_char_len, zq_utf8_char_len_ex, char_utf8_get_alen_reverse,
         zq_strncmp_ncs},
        {2, 0, 0, zq_korean_char_len, zq_korean_char_len_ex, char_none_unicode_get_alen_reverse,
         zq_strncmp_ncs},
        {2, 0, 1, zq_korean_char_len, zq_korean_char_len_ex, char_none_unicode_get_alen_reverse,
         zq_mbsncmp_ncs},
        {2, 1, 0, zq_korean_char_len, zq_korean_char_len_ex, char_none_unicode_get_alen_reverse,
         zq_mbs_memcmp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.char_code << r.case_sensitive << r.enhanced);
        // The table is emptied before each row, so a pointer left by the row before cannot pass
        // for one installed now.
        zq_mb_char_fun = zq_mb_char_fun_t{};
        calc_dll_var_init_for_exe(nullptr, r.char_code, r.case_sensitive, 0, 0, 1000, 0, 1, 1, 1,
                                  r.enhanced, 0, 1, 0);
        EXPECT_EQ(zq_mb_char_fun.zq_mb_char_len_f, r.len);
        EXPECT_EQ(zq_mb_char_fun.zq_mb_char_len_f_ex, r.len_ex);
        EXPECT_EQ(zq_mb_char_fun.char_get_alen_reverse_f, r.reverse);
        EXPECT_EQ(zq_mb_char_fun.zq_mbsncmp_fun, r.cmp);
        // These four need only be filled in; which function they hold is not checked.
        EXPECT_NE(zq_mb_char_fun.zq_mbstrlen_ex_f, nullptr);
        EXPECT_NE(zq_mb_char_fun.zq_mbstrlen_end_f, nullptr);
        EXPECT_NE(zq_mb_char_fun.char_get_alen_reverse2_f, nullptr);
        EXPECT_NE(zq_mb_char_fun.char_get_alen_reverse3_f, nullptr);
    }
}

} // namespace
