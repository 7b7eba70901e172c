/* TO_CHAR with compiled format models: every element on hand-worked values,
   the element checks against the data type, the fraction rule of the MS SQL
   Server mode, spelled numbers, and the width table that sizes buffers. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/err_catalog.h"
#include "datefmt/dfm_spell.h"
#include "dfm_print_support.h"
#include "temp_dir.h"

namespace {

using ziz_dfm_test::info_of;
using ziz_dfm_test::Model;
using ziz_dfm_test::ModelOptions;
using ziz_dfm_test::to_char;
using ziz_dfm_test::value_of;

// The expected text is compared with what to_char returns, so it may also be "#code" or "#compile
// code" for a case that must fail.
struct PrintCase {
    const char* format;
    zqtime value;
    const char* expected;
};

// Day 31 + 29 + 5 = 65 of a leap year, carrying no time zone. The nine different fraction digits
// show where a fraction is cut.
const zqtime kTuesday = value_of(2024, 3, 5, 7, 8, 9, 123456789);

TEST(DfmPrint, ElementsOnHandWorkedValues)
{
    // Some values worked out: SSSSS is 7 * 3600 + 8 * 60 + 9 = 25689; WW is (65 - 1) / 7 + 1 = 10,
    // counted from 1 January whatever the weekday; CC is year / 100 + 1, so 2000 gives 21 and 9950
    // gives 100. 2021-01-01 lies in ISO week 53 of 2020, hence IYYY 2020. YEAR reads as two pairs
    // (TWENTY TEN) unless the last two digits are below ten, as in 2005 and 1905.
    const PrintCase cases[] = {
        {"YYYY-MM-DD HH24:MI:SS.FF3", kTuesday, "2024-03-05 07:08:09.123"},
        {"FMDD/MM/YYYY", kTuesday, "5/3/2024"},
        {"DS", kTuesday, "2024-03-05"},
        {"FMDS", kTuesday, "2024-3-5"},
        {"Month Mon Day Dy", kTuesday, "MARCH MAR TUESDAY TUE"},
        {"Q W WW DDD D", kTuesday, "1 1 10 065 3"},
        {"I IY IYY IYYY IW", value_of(2021, 1, 1), "0 20 020 2020 53"},
        {"FF1 FF9", value_of(2024, 3, 5, 0, 0, 0, 5), "0 000000005"},
        {"SS.*", kTuesday, "09.*"},
        {"\"abc\" YYYY", kTuesday, "abc 2024"},
        {"CC SCC", value_of(-4712, 1, 1), "48 -48"},
        {"YYYY", value_of(-4712, 1, 1), "4712"},
        {"HH12", value_of(2024, 3, 5, 0, 30), "12"},
        {"HH", value_of(2024, 3, 5, 13, 0), "01"},
        {"HH24:MI AM", value_of(2024, 3, 5, 13, 5), "13:05 PM"},
        {"A.M. P.M.", value_of(2024, 3, 5, 11, 59), "AM AM"},
        {"SYYYY", value_of(-44, 3, 5), "-0044"},
        {"SYYYY", kTuesday, " 2024"},
        {"FMSYYYY", value_of(-44, 3, 5), "-44"},
        {"SCC", kTuesday, " 21"},
        {"SCC", value_of(-44, 3, 15), "-01"},
        {"SCC", value_of(9950, 1, 1), " 100"},
        {"FMSCC", value_of(500, 1, 1), " 6"},
        {"CC", value_of(9950, 1, 1), "100"},
        {"CC", value_of(2000, 1, 1), "21"},
        {"Y,YYY", kTuesday, "2,024"},
        {"Y,YYY", value_of(44, 1, 1), "0,044"},
        {"Y YY YYY RR RRRR", value_of(-1234, 1, 1), "4 34 234 34 1234"},
        {"SSSSS", kTuesday, "25689"},
        {"FMSSSSS MI", value_of(2024, 3, 5, 0, 1, 2), "62 1"},
        {"DD4 DDTH", value_of(2024, 3, 22), "#compile -6127"},
        {"AD BC A.D. B.C.", kTuesday, "AD AD AD AD"},
        {"AD", value_of(-44, 3, 15), "BC"},
        {"AD", value_of(0, 1, 1), "#-6132"},
        {"W", value_of(2024, 3, 29), "5"},
        {"WW", value_of(2024, 12, 31), "53"},
        {"YEAR", value_of(2000, 1, 1), "TWO THOUSAND "},
        {"YEAR", value_of(99, 1, 1), "NINETY-NINE"},
        {"YEAR", value_of(1999, 1, 1), "NINETEEN NINETY-NINE"},
        {"YEAR", value_of(2005, 1, 1), "TWO THOUSAND FIVE"},
        {"YEAR", value_of(1905, 1, 1), "ONE THOUSAND NINE HUNDRED FIVE"},
        {"YEAR", value_of(2010, 1, 1), "TWENTY TEN"},
        {"YEAR", value_of(-44, 1, 1), "FORTY-FOUR"},
        {"SYEAR", value_of(-44, 1, 1), "-FORTY-FOUR"},
        {"SYEAR", value_of(7707, 1, 1), " SEVEN THOUSAND SEVEN HUNDRED SEVEN"},
        {"TZH:TZM", value_of(2024, 3, 5, 0, 0, 0, 0, -330), "-05:30"},
        {"TZH:TZM", value_of(2024, 3, 5, 0, 0, 0, 0, 0), "+00:00"},
        {"TZH:TZM", value_of(2024, 3, 5, 0, 0, 0, 0, 345), "+05:45"},
        {"TZH", kTuesday, "#-6127"},
        {"TZM", kTuesday, "#-6127"},
    };
    // A type with a time zone lets TZH and TZM through the type check, so their -6127 on kTuesday
    // comes from the value, which has no zone.
    const zqtime_info info = info_of(NTYPE_DATETIME_TZ);
    for (const PrintCase& c : cases) {
        // Compiled anew for each case; a refused format, such as the one with DD4, still reaches
        // the comparison as "#compile -6127".
        Model model(c.format);
        EXPECT_EQ(to_char(model, c.value, info), c.expected) << c.format;
    }
}

TEST(DfmPrint, OrdinalSuffixIsLowerCaseAndFollowsFm)
{
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3, while 21, 22 and 23 go back to
    // "st", "nd" and "rd".
    const struct {
        int32_t day;
        const char* plain;
        const char* fm;
    } cases[] = {{1, "01st", "1st"},   {2, "02nd", "2nd"},   {3, "03rd", "3rd"},
                 {4, "04th", "4th"},   {11, "11th", "11th"}, {12, "12th", "12th"},
                 {13, "13th", "13th"}, {21, "21st", "21st"}, {22, "22nd", "22nd"},
                 {23, "23rd", "23rd"}, {31, "31st", "31st"}};
    const zqtime_info info = info_of(NTYPE_DATE);
    // One format is in lower case and the other in capitals, yet both must print a lower-case
    // suffix. FM removes only the leading zero: "01st" becomes "1st".
    Model plain("ddth");
    Model fm("FMDDTH");
    for (const auto& c : cases) {
        EXPECT_EQ(to_char(plain, value_of(2024, 1, c.day), info), c.plain) << c.day;
        EXPECT_EQ(to_char(fm, value_of(2024, 1, c.day), info), c.fm) << c.day;
    }
}

TEST(DfmPrint, JulianDayAndItsWords)
{
    // The count starts at 1 on -4712-01-01. 1582-10-04 and 1582-10-15 are neighbours, 2299160 and
    // 2299161, because the ten days between them do not exist.
    const struct {
        zqtime value;
        const char* digits;
    } cases[] = {
        {value_of(-4712, 1, 1), "0000001"},  {value_of(1582, 10, 4), "2299160"},
        {value_of(1582, 10, 15), "2299161"}, {value_of(2000, 1, 1), "2451545"},
        {value_of(9999, 12, 31), "5373484"}, {value_of(1, 1, 1), "1721424"},
    };
    const zqtime_info info = info_of(NTYPE_DATE);
    Model j("J");
    for (const auto& c : cases)
        EXPECT_EQ(to_char(j, c.value, info), c.digits);
    // J pads to seven digits; FM takes the zeros away, so 0000001 becomes 1.
    Model fmj("FMJ");
    EXPECT_EQ(to_char(fmj, value_of(-4712, 1, 1), info), "1");

    // The case of the letters in the format picks the case of the words: Jsp gives initial
    // capitals, jsp small letters and JSP capitals.
    Model initials("Jsp");
    Model lower("jsp");
    Model upper("JSP");
    const zqtime y2k = value_of(2000, 1, 1);
    EXPECT_EQ(to_char(initials, y2k, info),
              "Two Million Four Hundred Fifty-One Thousand Five Hundred Forty-Five");
    EXPECT_EQ(to_char(lower, y2k, info),
              "two million four hundred fifty-one thousand five hundred forty-five");
    EXPECT_EQ(to_char(upper, y2k, info),
              "TWO MILLION FOUR HUNDRED FIFTY-ONE THOUSAND FIVE HUNDRED FORTY-FIVE");
    /* 2000005: an empty thousands group is left out. */
    EXPECT_EQ(to_char(upper, value_of(763, 9, 19), info), "TWO MILLION FIVE");
    /* A group that is a whole hundred keeps the blank after HUNDRED, as the
       year words do («TWO THOUSAND »). */
    EXPECT_EQ(to_char(upper, value_of(2132, 8, 31), info), "TWO MILLION FIVE HUNDRED  THOUSAND");
    // This day is 2451500, 45 days before 2000-01-01. Its last group is a whole hundred too, so
    // the blank after HUNDRED ends the text and must stay in the expected string.
    EXPECT_EQ(to_char(upper, value_of(1999, 11, 17), info),
              "TWO MILLION FOUR HUNDRED FIFTY-ONE THOUSAND FIVE HUNDRED ");
        /* A date of the gap has no Julian day; the adjustment moves it first. */
    EXPECT_EQ(to_char(upper, value_of(1582, 10, 10), info, false), "");
    // With the adjustment on, 1582-10-10 prints as 2299161, the number of 1582-10-15, the first
    // Gregorian day.
    EXPECT_EQ(to_char(upper, value_of(1582, 10, 10), info, true),
              "TWO MILLION TWO HUNDRED NINETY-NINE THOUSAND ONE HUNDRED SIXTY-ONE");
    // The first and the last day of the gap; 0 means no Julian day, which cannot clash with a real
    // one as the count starts at 1.
    EXPECT_EQ(zqtime_calc_JDI(1582, 10, 5), 0);
    EXPECT_EQ(zqtime_calc_JDI(1582, 10, 14), 0);
}

TEST(DfmPrint, SpelledNumberPieces)
{
    char buf[96];
    // Zero has no word here: the buffer becomes an empty string and the returned length is 0, so a
    // caller can append the result of an empty part without a check.
    EXPECT_EQ(zqtime_year_num_to_str(0, buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zqtime_year_num_to_str(20, buf), 6);
    EXPECT_STREQ(buf, "TWENTY");
    zqtime_year_num_to_str(99, buf);
    EXPECT_STREQ(buf, "NINETY-NINE");
    // This writer leaves a blank after HUNDRED for the part below one hundred. With 500 nothing
    // follows, so the blank stays at the end.
    zqtime_year_num_to_str_hundred(500, buf);
    EXPECT_STREQ(buf, "FIVE HUNDRED ");
    zqtime_year_num_to_str_hundred(117, buf);
    EXPECT_STREQ(buf, "ONE HUNDRED SEVENTEEN");
    // The argument counts hundreds: 19 stands for 1900 and 7 for 700. For 20 the hundreds digit is
    // zero and is left out, and no blank is left at the end.
    zqtime_year_num_to_str_ex(19, buf);
    EXPECT_STREQ(buf, "ONE THOUSAND NINE HUNDRED");
    zqtime_year_num_to_str_ex(20, buf);
    EXPECT_STREQ(buf, "TWO THOUSAND");
    zqtime_year_num_to_str_ex(7, buf);
    EXPECT_STREQ(buf, "SEVEN HUNDRED");

    int32_t length = 5; /* the spelled writers add to what is there */
    // The text itself starts at the beginning of buf; only the length is added to. A positive year
    // gets a blank in the place of the minus sign: 1 + 6 + 1 + 11 = 19 characters.
    zqtime_syear_to_str(2024, buf, &length, 1);
    EXPECT_STREQ(buf, " TWENTY TWENTY-FOUR");
    EXPECT_EQ(length, 5 + 19);

    // The smallest int is written as a subtraction because 2147483648 does not fit an int. It is
    // the edge case for the conversion, since its negation does not fit either.
    const struct {
        int32_t n;
        const char* text;
    } ints[] = {{0, "0"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const auto& c : ints) {
        EXPECT_EQ(zqtime_itoa(buf, c.n), static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
    // Returns the number of characters written, without the terminator.
    EXPECT_EQ(dfm_dt2JDI(buf, 2000, 1, 1), 7);
    EXPECT_STREQ(buf, "2451545");
}

TEST(DfmPrint, NamesComeFromTheModelsLanguageAndSlot)
{
    const zqtime_info info = info_of(NTYPE_DATE);
    ModelOptions utf8_english;
    utf8_english.slot = DFM_SLOT_UTF8;
    Model dl("DL", utf8_english);
    // The literal is split before the digits because a hex escape takes in every hex digit after
    // it: "\xB4" followed directly by 3 would read as one escape. The year, month and day marks
    // stay Chinese under the English setting; only the weekday follows the language.
    EXPECT_EQ(to_char(dl, kTuesday, info), "2024\xE5\xB9\xB4" "3\xE6\x9C\x88" "5\xE6\x97\xA5 TUESDAY");

    ModelOptions utf8_native = utf8_english;
    utf8_native.lang = DFM_LANG_NATIVE;
    // In the native language the short and the long forms give the same name, so MONTH equals MON
    // and DAY equals DY.
    Model native("MONTH MON DAY DY AM AD", utf8_native);
    /* 3月 3月 星期二 星期二 上午 公元 */
    EXPECT_EQ(to_char(native, kTuesday, info),
              "3\xE6\x9C\x88 3\xE6\x9C\x88 \xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C "
              "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C \xE4\xB8\x8A\xE5\x8D\x88 "
              "\xE5\x85\xAC\xE5\x85\x83");

    // The slot keeps its default, GB18030, where each of these characters takes two bytes instead
    // of the three of UTF-8.
    ModelOptions gb_native;
    gb_native.lang = DFM_LANG_NATIVE;
    Model dl_gb("FMDL", gb_native);
    /* 2024年3月5日 星期二 in GB18030 */
    EXPECT_EQ(to_char(dl_gb, kTuesday, info),
              "2024\xC4\xEA" "3\xD4\xC2" "5\xC8\xD5 \xD0\xC7\xC6\xDA\xB6\xFE");
}

TEST(DfmPrint, DecimalCharacterReplacesX)
{
    ModelOptions comma;
    comma.decimal_char = ',';
    comma.fun_type = DFM_FUN_TIMESTAMP;
    // X is replaced by the decimal character given at compile time, so the comma belongs to the
    // model and to_char needs no setting for it.
    Model model("HH24:MI:SSXFF3", comma);
    EXPECT_EQ(to_char(model, kTuesday, info_of(NTYPE_DATETIME)), "07:08:09,123");
}

TEST(DfmPrint, PlainFfPrintsTheModelsDigitsOrAllNine)
{
    const zqtime_info info = info_of(NTYPE_DATETIME);
    // Compiled without a digit count, so FF prints all nine digits until a count is set.
    Model model("SS.FF");
    EXPECT_EQ(to_char(model, kTuesday, info), "09.123456789");
    // Changes the compiled model in place, and the next print follows it without a new compile.
    // The count can be changed again, as the step to 0 shows.
    dfm_set_msec(model.get(), 3);
    EXPECT_EQ(to_char(model, kTuesday, info), "09.123");
    // Outside the MS SQL Server mode no digits still leave the point, which is an ordinary
    // separator: "09.".
    dfm_set_msec(model.get(), 0);
    EXPECT_EQ(to_char(model, kTuesday, info), "09.");
    ModelOptions six;
    six.msec = 6;
    // The same count given at compile time. The fraction is cut, not rounded: 123456789 to six
    // digits is 123456, where rounding would give 123457.
    Model compiled("SS.FF", six);
    EXPECT_EQ(to_char(compiled, kTuesday, info), "09.123456");
}

TEST(DfmPrint, SqlServerModeDropsAnEmptyFractionWithItsPoint)
{
    const zqtime whole = value_of(2024, 3, 5, 7, 8, 9, 0);
    // 5000000 nanoseconds are 5 ms. The three digits 005 are not all zero, so the fraction must
    // stay.
    const zqtime five_ms = value_of(2024, 3, 5, 7, 8, 9, 5000000);
    // The info carries mode 3 in every case, also in those that keep the fraction; what varies is
    // the session mode, and that decides the outcome.
    const zqtime_info info = info_of(NTYPE_DATETIME, 3);
    const struct {
        int32_t session_mode;
        const char* format;
        uint16_t msec;
        zqtime value;
        const char* expected;
    } cases[] = {
        {3, "HH24:MI:SS.FF3", DFM_MSEC_UNSET, five_ms, "07:08:09.005"},
        {3, "HH24:MI:SS.FF3", DFM_MSEC_UNSET, whole, "07:08:09"},
        {0, "HH24:MI:SS.FF3", DFM_MSEC_UNSET, whole, "07:08:09.000"},
        /* FF compiled with no digits is dropped whatever the fraction. */
        {3, "HH24:MI:SS.FF", 0, five_ms, "07:08:09"},
        {0, "HH24:MI:SS.FF", 0, five_ms, "07:08:09."},
        /* A quoted point is literal text and stays. */
        {3, "HH24:MI:SS\".\"FF3", DFM_MSEC_UNSET, whole, "07:08:09.000"},
        /* Only a separator that is exactly "." counts. */
        {3, "HH24:MI:SS-.FF3", DFM_MSEC_UNSET, whole, "07:08:09-.000"},
    };
    for (const auto& c : cases) {
        // The scope is opened before the compile and lasts through the print, so both steps see
        // the same session mode.
        ziz_dfm_test::ModeScope scope(c.session_mode);
        ModelOptions opts;
        opts.msec = c.msec;
        Model model(c.format, opts);
        EXPECT_EQ(to_char(model, c.value, info), c.expected) << c.format << " mode " << c.session_mode;
    }
}

TEST(DfmPrint, ElementChecksAgainstTheDataType)
{
    // The zone is 60 minutes, so a permitted TZH prints +01 and a -6127 can only come from the
    // type check.
    const zqtime v = value_of(2024, 3, 5, 7, 8, 9, 0, 60);
    // The NTYPE_DATE rows show that time elements are refused only when mode 2 and ora_date_fmt 1
    // come together; with either one alone the same format prints. A type without a date refuses
    // YYYY and DD, and one without a zone refuses TZH.
    const struct {
        const char* format;
        int32_t dtype;
        int32_t mode;
        int32_t ora_date_fmt;
        uint8_t origin;
        const char* expected;
    } cases[] = {
        {"YYYY-MM-DD", NTYPE_TIME, 0, 0, DFM_ORIGIN_CLIENT, "#-6127"},
        {"FMHH24:MI:SS.FF3 AM", NTYPE_TIME, 0, 0, DFM_ORIGIN_CLIENT, "7:8:9.000 AM"},
        {"HH24 TZH", NTYPE_TIME_TZ, 0, 0, DFM_ORIGIN_CLIENT, "07 +01"},
        {"HH24 TZH", NTYPE_DATETIME, 0, 0, DFM_ORIGIN_CLIENT, "#-6127"},
        {"HH24 TZH", NTYPE_DATETIME2_TZ, 0, 0, DFM_ORIGIN_CLIENT, "07 +01"},
        {"DD TZM", NTYPE_TIME_TZ, 0, 0, DFM_ORIGIN_CLIENT, "#-6127"},
        {"YYYY-MM-DD HH24:MI:SS.FF3", NTYPE_DATE, 2, 1, DFM_ORIGIN_CLIENT, "#-6127"},
        {"YYYY-MM-DD HH24:MI:SS.FF3", NTYPE_DATE, 2, 0, DFM_ORIGIN_CLIENT,
         "2024-03-05 07:08:09.000"},
        {"YYYY-MM-DD HH24:MI:SS.FF3", NTYPE_DATE, 0, 1, DFM_ORIGIN_CLIENT,
         "2024-03-05 07:08:09.000"},
        /* A statement's own format outside the Oracle mode is not checked. */
        {"YYYY-MM-DD", NTYPE_TIME, 0, 0, DFM_ORIGIN_ARG, "2024-03-05"},
        {"YYYY-MM-DD", NTYPE_TIME, 2, 0, DFM_ORIGIN_ARG, "#-6127"},
    };
    for (const auto& c : cases) {
        ModelOptions opts;
        opts.origin = c.origin;
        Model model(c.format, opts);
        // Here the mode is passed in the info, with no ModeScope. The models compile in each case,
        // and the refusal comes at print time, as "#-6127" without "compile" shows.
        EXPECT_EQ(to_char(model, v, info_of(c.dtype, c.mode, c.ora_date_fmt)), c.expected)
            << c.format << " type " << c.dtype << " mode " << c.mode;
    }
}

TEST(DfmPrint, MysqlElements)
{
    /* 2024-03-05 is a Tuesday in week 09 of %U and %V, 10 of %u and %v. */
    const struct {
        const char* format;
        zqtime value;
        const char* expected;
    } cases[] = {
        {"W1 W2 W3 W4 Y2 Y3", kTuesday, "09 10 09 10 2024 2024"},
        {"W1 W2 Y2 Y3", value_of(2021, 1, 1), "00 00 2020 2020"},
        {"D2 MM2 DD3 HHK HHL", kTuesday, "2 3 5 7 7"},
        {"HHK HHL", value_of(2024, 3, 5, 0, 5), "0 12"},
        {"DD4", value_of(2024, 3, 22), "22nd"},
        {"DD4", value_of(2024, 3, 1), "1st"},
    };
    ModelOptions mysql;
    // These elements need this function type: under the default one, DD4 and hhk are refused, as
    // other tests here check.
    mysql.fun_type = DFM_FUN_MYSQL;
    for (const auto& c : cases) {
        Model model(c.format, mysql);
        EXPECT_EQ(to_char(model, c.value, info_of(NTYPE_DATETIME, 4)), c.expected) << c.format;
    }
}

TEST(DfmPrint, FormatTextCallsCompileForThemselves)
{
    // No Model is built in this test, so its constructor cannot make this call.
    zqtime_init_date_str();
    const zqtime_info info = info_of(NTYPE_DATETIME);
    char out[128] = "stale";
    // The digit count 6 applies to the plain FF, which gives .123456.
    EXPECT_EQ(date_to_char(nullptr, &info, DFM_LANG_ENGLISH, 0, &kTuesday, "DD-MON-YY HH12.MI.SS.FF AM",
                           6, DFM_ORIGIN_ARG, out),
              0);
    EXPECT_STREQ(out, "05-MAR-24 07.08.09.123456 AM");
    // FF2 and the count 2 agree, and X takes the comma passed in: "09,12".
    EXPECT_EQ(date_to_char_with_nls(nullptr, &info, DFM_LANG_ENGLISH, 0, &kTuesday, "SSXFF2", 2,
                                    ',', DFM_FUN_TO_CHAR, DFM_ORIGIN_ARG, out),
              0);
    EXPECT_STREQ(out, "09,12");
    // The old text is put back so that the check below proves the failing call emptied the buffer,
    // not that it was empty before.
    std::strcpy(out, "stale");
    EXPECT_EQ(date_to_char(nullptr, &info, DFM_LANG_ENGLISH, 0, &kTuesday, "hhk", DFM_MSEC_UNSET,
                           DFM_ORIGIN_ARG, out),
              DFM_ERR_INVALID_FORMAT);
    EXPECT_STREQ(out, "");
    /* Ten fraction digits are refused, not a stop of the process. */
    EXPECT_EQ(date_to_char(nullptr, &info, DFM_LANG_ENGLISH, 0, &kTuesday, "FF", 10,
                           DFM_ORIGIN_ARG, out),
              DFM_ERR_INVALID_FORMAT);
    // A null format is not an error: the call returns 0 and writes an empty text.
    std::strcpy(out, "stale");
    EXPECT_EQ(date_to_char(nullptr, &info, DFM_LANG_ENGLISH, 0, &kTuesday, nullptr, DFM_MSEC_UNSET,
                           DFM_ORIGIN_ARG, out),
              0);
    EXPECT_STREQ(out, "");
    const std::string long_text(76, 'D');
    EXPECT_EQ(date_to_char(nullptr, &info, DFM_LANG_ENGLISH, 0, &kTuesday, long_text.c_str(),
                           DFM_MSEC_UNSET, DFM_ORIGIN_ARG, out),
              DFM_ERR_INVALID_FORMAT);
}

TEST(DfmPrint, WidthTable)
{
    zqtime_init_date_str();
    // Separators count one byte each: the first full format is 4 + 2 + 2 + 2 + 2 + 2 + 3 digits
    // and 6 separators, 23. HH24 counts as two, while FM and FX add nothing and FM does not narrow
    // its element. Plain FF with no digit count gives 65535, though printing it writes nine
    // digits. DL grows from 25 to 28 because its three date marks take three bytes each in UTF-8
    // and two in GB18030.
    const struct {
        const char* format;
        int32_t slot;
        uint16_t msec;
        int32_t length;
    } cases[] = {
        {"", 0, DFM_MSEC_UNSET, 0},
        {"YYYY-MM-DD HH24:MI:SS.FF3", 0, DFM_MSEC_UNSET, 23},
        {"AD A.D. BC B.C. DAY DY DS", 0, DFM_MSEC_UNSET, 7 * 10 + 6},
        {"MONTH MON", 0, DFM_MSEC_UNSET, 9 + 1 + 9},
        {"AM A.M. PM P.M. Y,YYY J", 0, DFM_MSEC_UNSET, 6 * 7 + 5},
        {"SSSSS SYYYY", 0, DFM_MSEC_UNSET, 11},
        {"CC SCC IYYY RRRR WW W YYYY DDTH", 0, DFM_MSEC_UNSET, 8 * 4 + 7},
        {"DDD IW I IYY YYY Y TZH", 0, DFM_MSEC_UNSET, 7 * 3 + 6},
        {"D DD HH HH24 HH12 IY MI MM Q RR SS YY TZM", 0, DFM_MSEC_UNSET, 13 * 2 + 12},
        {"SS.*", 0, DFM_MSEC_UNSET, 4},
        {"YEAR SYEAR", 0, DFM_MSEC_UNSET, 71},
        {"jsp Jsp JSP", 0, DFM_MSEC_UNSET, 3 * 78 + 2},
        {"FF1 FF9", 0, DFM_MSEC_UNSET, 11},
        {"FF", 0, 4, 4},
        {"FF", 0, 0, 0},
        {"FF", 0, DFM_MSEC_UNSET, 65535},
        {"FMDD FXMM", 0, DFM_MSEC_UNSET, 2 + 1 + 2},
        {"DL", DFM_SLOT_GB18030, DFM_MSEC_UNSET, 19 + 6},
        {"DL", DFM_SLOT_UTF8, DFM_MSEC_UNSET, 19 + 9},
        {"\"at\" HH24", 0, DFM_MSEC_UNSET, 3 + 2},
    };
    for (const auto& c : cases) {
        // Starts at -1, which no format can give, so a call that leaves the length unwritten fails
        // even where 0 is expected.
        int32_t length = -1;
        EXPECT_EQ(dfm_char_get_len(nullptr, DFM_LANG_ENGLISH, c.slot, c.msec, '.', c.format, &length),
                  0)
            << c.format;
        EXPECT_EQ(length, c.length) << c.format;
    }
    int32_t none = -1;
    EXPECT_EQ(dfm_char_get_len(nullptr, 1, 0, DFM_MSEC_UNSET, '.', nullptr, &none), 0);
    EXPECT_EQ(none, 0);
    // On a refused format the length is left as it was, so a caller must look at the return code
    // before using it.
    int32_t untouched = 7;
    EXPECT_EQ(dfm_char_get_len(nullptr, 1, 0, DFM_MSEC_UNSET, '.', "hhk", &untouched),
              DFM_ERR_INVALID_FORMAT);
    EXPECT_EQ(untouched, 7);
}

/* Every element on values that make it widest stays within the length the
   width table gives, in both languages and every slot. */
TEST(DfmPrint, OutputNeverPassesTheWidth)
{
    zqtime_init_date_str();
    // The widest elements stand in formats of their own: in a long list, the spare width of one
    // element could hide another that runs over.
    const char* formats[] = {
        "AD DAY DY DS MONTH MON AM Y,YYY J SSSSS SYYYY CC SCC IYYY RRRR WW W",
        "YYYY DDTH DDD IW I IYY YYY Y D DD HH24 HH12 IY MI MM Q RR SS YY",
        "SYEAR", "YEAR", "JSP", "DL", "FF9 TZH:TZM", "FMDL SYEAR",
    };
    // Picked for long output: a negative year, September as the longest English month name, and
    // 7707, whose words take 34 characters, 35 with the sign position of SYEAR. The zones cover
    // both signs, and all values have one so that TZH:TZM can print.
    const zqtime values[] = {
        value_of(-4712, 1, 1, 23, 59, 59, 999999999, -779),
        value_of(7777, 9, 27, 12, 0, 0, 0, 840),
        value_of(7707, 12, 31, 11, 59, 59, 1, 0),
        value_of(9999, 12, 31, 23, 59, 59, 999999999, -30),
        value_of(8888, 11, 23, 0, 0, 0, 0, 0),
        value_of(3777, 3, 23, 13, 0, 0, 0, 0),
    };
    const int32_t slots[] = {DFM_SLOT_GB18030, DFM_SLOT_UTF8, DFM_SLOT_EUC_KR, DFM_SLOT_BIG5};
    const zqtime_info info = info_of(NTYPE_DATETIME_TZ);
    for (const char* format : formats) {
        for (int32_t lang = 0; lang <= 1; ++lang) {
            for (int32_t slot : slots) {
                int32_t width = 0;
                // Fatal, because the comparisons below mean nothing without a width.
                ASSERT_EQ(dfm_char_get_len(nullptr, lang, slot, DFM_MSEC_UNSET, '.', format, &width),
                          0);
                ModelOptions opts;
                opts.lang = lang;
                opts.slot = slot;
                Model model(format, opts);
                for (const zqtime& v : values) {
                    const std::string text = to_char(model, v, info);
                    // A failure text such as "#-6127" is short and would pass the width check, so
                    // it must be ruled out first.
                    ASSERT_NE(text[0], '#') << format;
                    // Both sides count bytes, not characters, which matters for the native names
                    // in the multi-byte slots.
                    EXPECT_LE(static_cast<int32_t>(text.size()), width)
                        << format << " lang " << lang << " slot " << slot << ": " << text;
                }
            }
        }
    }
}

}  // namespace

namespace {

/* A session context with an error stack and the catalogue loaded. */
class DfmPrintErrStack : public ::testing::Test {
protected:
    // The environment is set here, before SetUp loads the catalogue, and svc_ takes its value from
    // dir_, so dir_ has to be built first.
    DfmPrintErrStack() : lang_("LANG", "en_US.UTF-8"), svc_("ZI_VIR_PATH", dir_.path().c_str())
    {
        stk_ = std::make_unique<zqerr_stk>();
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
    }
    void SetUp() override
    {
        // This stands in SetUp because a fatal assertion cannot be used in a constructor.
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqtime_init_date_str();
    }
    // The body runs before the members are destroyed, so the catalogue is released while the
    // directory and both environment settings still exist.
    ~DfmPrintErrStack() override { zqerr_sys_deinit(); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the directory outlasts the variable that names it.
    ziz_test::TempDir dir_;
    ziz_test::ScopedEnv lang_;
    ziz_test::ScopedEnv svc_;
    std::unique_ptr<zqerr_stk> stk_;
    zqerr_sess sess_{};
};

TEST_F(DfmPrintErrStack, FailuresArePushedUnderTheCallersName)
{
    const zqtime_info info = info_of(NTYPE_DATETIME);
    char out[64];
    // Unlike the other tests, which pass a null session, this one passes a real one, so the error
    // lands on its stack as well as in the return code.
    EXPECT_EQ(date_to_char(&sess_, &info, 1, 0, &kTuesday, "YYYY-Q-Z", DFM_MSEC_UNSET,
                           DFM_ORIGIN_ARG, out),
              DFM_ERR_INVALID_FORMAT);
    // Fatal, since with an empty stack count - 1 would index outside the entries.
    ASSERT_GE(stk_->count, 1);
    EXPECT_EQ(stk_->entries[stk_->count - 1].code, DFM_ERR_INVALID_FORMAT);
    // The name on the stack is that of the inner function, although the test calls date_to_char.
    EXPECT_STREQ(stk_->entries[stk_->count - 1].func, "date_to_char_with_nls");

    /* A print failure is pushed too: AD on year 0. */
    const zqtime year0 = value_of(0, 1, 1);
    // The count before the call is also the index of the entry the call should add; the check for
    // exactly one more entry comes before that index is used.
    const uint32_t before = stk_->count;
    EXPECT_EQ(date_to_char(&sess_, &info, 1, 0, &year0, "AD", DFM_MSEC_UNSET, DFM_ORIGIN_ARG, out),
              ZQTIME_ERR_YEAR);
    ASSERT_EQ(stk_->count, before + 1);
    EXPECT_EQ(stk_->entries[before].code, ZQTIME_ERR_YEAR);
    EXPECT_STREQ(stk_->entries[before].func, "date_to_char_with_nls");

    /* The stack keeps one text a code: start afresh. */
    zqerr_stk_clear(&sess_);
    int32_t length = 0;
    // The width function compiles the format itself, so a refused format is pushed under its own
    // name.
    EXPECT_EQ(dfm_char_get_len(&sess_, 1, 0, DFM_MSEC_UNSET, '.', "DD-hhk", &length),
              DFM_ERR_INVALID_FORMAT);
    EXPECT_STREQ(stk_->entries[stk_->count - 1].func, "dfm_char_get_len");
}

}  // namespace
