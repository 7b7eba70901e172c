/* The name records against iconv's bytes of the same words, their field
   offsets and lengths, the lookups and the prefix matchers. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "datefmt/dfm_names.h"
#include "text_ref.h"

namespace {

// The suite hook runs zqtime_init_date_str once before the first test, not once per test. All
// tests therefore share the same global name records and must leave them unchanged.
class DfmNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zqtime_init_date_str(); }
};

// The words are kept in UTF-8 and enc turns them into a slot's charset at run time. The day array
// starts with Sunday, in the order of the record's day array.
struct words {
    const char* month_char; /* UTF-8 */
    const char* am;
    const char* pm;
    const char* bc;
    const char* ad;
    const char* day[7];
    const char* year_char;
    const char* day_char;
};

const words kChinese = {"月", "上午", "下午", "公元前", "公元",
                        {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五",
                         "星期六"},
                        "年", "日"};
const words kKorean = {"월", "오전", "오후", "기원전", "기원",
                       {"일요일", "월요일", "화요일", "수요일", "목요일", "금요일",
                        "토요일"},
                       "년", "일"};

// A failed conversion is recorded as a non-fatal failure and yields an empty string, so the caller
// goes on and compares against an empty name.
std::string enc(const char* charset, const std::string& utf8)
{
    const auto out = ziz_test::iconv_text(charset, "UTF-8", utf8);
    EXPECT_TRUE(out.has_value()) << charset;
    return out.value_or("");
}

struct slot_case {
    int32_t slot;
    const char* charset;
    const words* w;
    /* Stored lengths written from the record's table: months 1-9, months
       10-12, meridian, BC, AD, day names. */
    int32_t len[6];
};

// The lengths follow from the character widths. In UTF-8 a month is one digit plus a three-byte
// character, 4 bytes, or 5 from October on; three-character day names take 9. The other three
// charsets use two bytes per character here, which gives 3, 4 and 6.
const slot_case kSlots[] = {
    {DFM_SLOT_GB18030, "GB18030", &kChinese, {3, 4, 4, 6, 4, 6}},
    {DFM_SLOT_UTF8, "UTF-8", &kChinese, {4, 5, 6, 9, 6, 9}},
    {DFM_SLOT_EUC_KR, "EUC-KR", &kKorean, {3, 4, 4, 6, 4, 6}},
    {DFM_SLOT_BIG5, "BIG5", &kChinese, {3, 4, 4, 6, 4, 6}},
};

/* A fixed area holds the name and zero bytes after it. */
void expect_area(const char* area, size_t size, const std::string& name, const char* what)
{
    // Strictly smaller, so at least one zero byte follows the name and the area can be read as a C
    // string. The assertion leaves only this helper; the calling test carries on.
    ASSERT_LT(name.size(), size) << what;
    EXPECT_EQ(ziz_test::hex(std::string(area, name.size())), ziz_test::hex(name)) << what;
    for (size_t i = name.size(); i < size; ++i)
        EXPECT_EQ(area[i], '\0') << what << " byte " << i;
}

TEST_F(DfmNames, NativeRecordsAreIconvBytesOfTheWords)
{
    for (const slot_case& c : kSlots) {
        SCOPED_TRACE(c.charset);
        const dtfmt_chars* rec = zqtime_get_global_dtfmt_chars(c.slot);
        for (int32_t m = 1; m <= 12; ++m) {
            // A native month name is the decimal number followed by the unit character, so the
            // twelve names need no word list of their own.
            const std::string name = enc(c.charset, std::to_string(m) + c.w->month_char);
            expect_area(rec->month[m - 1], DTFMT_NAME_SIZE, name, "month");
            EXPECT_EQ(rec->month_len[m - 1], m < 10 ? c.len[0] : c.len[1]) << m;
            // The stored length is checked twice: against the hand-written table and against the
            // size of iconv's output, so an error in the table shows up too.
            EXPECT_EQ(rec->month_len[m - 1], static_cast<int32_t>(name.size()));
        }
        expect_area(rec->am, DTFMT_MERIDIAN_SIZE, enc(c.charset, c.w->am), "am");
        expect_area(rec->pm, DTFMT_MERIDIAN_SIZE, enc(c.charset, c.w->pm), "pm");
        expect_area(rec->bc, DTFMT_NAME_SIZE, enc(c.charset, c.w->bc), "bc");
        expect_area(rec->ad, DTFMT_NAME_SIZE, enc(c.charset, c.w->ad), "ad");
        for (int32_t d = 0; d < 7; ++d)
            expect_area(rec->day[d], DTFMT_NAME_SIZE, enc(c.charset, c.w->day[d]), "day");
        expect_area(rec->year_char, DTFMT_UNIT_SIZE, enc(c.charset, c.w->year_char), "year");
        expect_area(rec->month_char, DTFMT_UNIT_SIZE, enc(c.charset, c.w->month_char), "mon");
        expect_area(rec->day_char, DTFMT_UNIT_SIZE, enc(c.charset, c.w->day_char), "dchar");
        // One length serves both meridian words and one serves all seven day names, which works
        // because those words have equal encoded widths within a slot. BC and AD differ, so each
        // has its own.
        EXPECT_EQ(rec->meridian_len, c.len[2]);
        EXPECT_EQ(rec->bc_len, c.len[3]);
        EXPECT_EQ(rec->ad_len, c.len[4]);
        EXPECT_EQ(rec->day_len, c.len[5]);
    }
    // The Big5 record is a separate object, not an element of the global_dtfmt_chars array, so its
    // slot number cannot serve as an index.
    EXPECT_EQ(zqtime_get_global_dtfmt_chars(DFM_SLOT_BIG5), &global_dtfmt_big5_chars);
    EXPECT_EQ(zqtime_get_global_dtfmt_chars(1), &global_dtfmt_chars[1]);
    /* Any other slot is read as slot 0. */
    EXPECT_EQ(zqtime_get_global_dtfmt_chars(7), &global_dtfmt_chars[0]);
    EXPECT_EQ(zqtime_get_global_dtfmt_chars(-1), &global_dtfmt_chars[0]);
}

int32_t i32_at(const unsigned char* base, size_t offset)
{
    // Copying the bytes avoids any assumption about the alignment or type of the address inside
    // the record.
    int32_t v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

TEST_F(DfmNames, FieldOffsetsOfTheRecords)
{
    /* The native day names start at byte 154, the lengths at 236. */
    const auto* utf8 = reinterpret_cast<const unsigned char*>(&global_dtfmt_chars[1]);
    // Ten bytes are compared although the literal spells nine: its closing zero is the tenth. The
    // next name at 164 shows that the cells are ten bytes apart.
    EXPECT_EQ(std::memcmp(utf8 + 154, "\xE6\x98\x9F\xE6\x9C\x9F\xE6\x97\xA5", 10), 0);
    EXPECT_EQ(std::memcmp(utf8 + 164, "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xB8\x80", 10), 0);
    // Twelve four-byte month lengths start at 236, so the twelfth lies at 236 + 11 * 4 = 280 and
    // the meridian length follows at 284. The day length at 296 is the last field and ends the
    // record at 300.
    EXPECT_EQ(i32_at(utf8, 236), 4);      /* "1月" */
    EXPECT_EQ(i32_at(utf8, 236 + 44), 5); /* "12月" */
    EXPECT_EQ(i32_at(utf8, 284), 6);
    EXPECT_EQ(i32_at(utf8, 296), 9);
    EXPECT_EQ(sizeof(dtfmt_chars), 300u);

    const auto* en = reinterpret_cast<const unsigned char*>(&global_dtfmt_en_chars);
    // The explicit zeros plus the literal's own closing zero fill the cell to ten bytes, so the
    // padding is checked along with the name. December is index 11, at 11 * 10 = 110.
    EXPECT_EQ(std::memcmp(en + 0, "JANUARY\0\0", 10), 0);
    EXPECT_EQ(std::memcmp(en + 110, "DECEMBER\0", 10), 0);
    // Month abbreviations use four-byte cells, so December's is at 120 + 11 * 4 = 164. Day
    // abbreviations, unlike these, sit in ten-byte cells: Saturday's is at 238 + 6 * 10 = 298.
    EXPECT_EQ(std::memcmp(en + 120, "JAN", 4), 0);
    EXPECT_EQ(std::memcmp(en + 164, "DEC", 4), 0);
    EXPECT_EQ(std::memcmp(en + 168, "SUNDAY\0\0\0", 10), 0);
    EXPECT_EQ(std::memcmp(en + 198, "WEDNESDAY", 10), 0);
    EXPECT_EQ(std::memcmp(en + 238, "SUN\0\0\0\0\0\0", 10), 0);
    EXPECT_EQ(std::memcmp(en + 298, "SAT", 4), 0);
    const int32_t month_len[12] = {7, 8, 5, 5, 3, 4, 4, 6, 9, 7, 8, 8};
    const int32_t day_len[7] = {6, 6, 7, 9, 8, 6, 8};
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(i32_at(en, 308 + 4 * i), month_len[i]) << i;
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(i32_at(en, 356 + 4 * i), day_len[i]) << i;
}

TEST_F(DfmNames, LookupsByNumber)
{
    struct row {
        const char* (*fn)(int32_t, int32_t, int32_t);
        int32_t lang, slot, number;
        std::string want;
    };
    const std::string utf8_dec = "12\xE6\x9C\x88";
    const std::string kr_sat = enc("EUC-KR", "토요일");
    // Day numbers run from 1 for Sunday to 7 for Saturday. A number out of range, such as month 0
    // or 13 or day 8, must give an empty string and not a null pointer, since the loop builds a
    // std::string from the result.
    const row rows[] = {
        {zqtime_dfm_get_month, 1, 0, 9, "SEPTEMBER"},
        {zqtime_dfm_get_mon, 1, 0, 9, "SEP"},
        {zqtime_dfm_get_month, 0, 1, 12, utf8_dec},
        {zqtime_dfm_get_mon, 0, 1, 12, utf8_dec}, /* no native abbreviations */
        {zqtime_dfm_get_month, 1, 0, 13, ""},
        {zqtime_dfm_get_month, 0, 0, 0, ""},
        {zqtime_dfm_get_day, 1, 2, 4, "WEDNESDAY"},
        {zqtime_dfm_get_dy, 1, 2, 4, "WED"},
        {zqtime_dfm_get_day, 0, 2, 7, kr_sat},
        {zqtime_dfm_get_dy, 0, 2, 7, kr_sat},
        {zqtime_dfm_get_day, 2, 2, 7, "SATURDAY"}, /* any non-zero flag is English */
        {zqtime_dfm_get_dy, 0, 2, 8, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(std::string(r.fn(r.lang, r.slot, r.number)), r.want)
            << r.lang << "/" << r.slot << "/" << r.number;

    // Only a capital 'A' selects the morning word; 'a', 'P' and 'x' all give the afternoon one.
    EXPECT_STREQ(zqtime_dfm_get_am_pm(1, 0, 'A'), "AM");
    EXPECT_STREQ(zqtime_dfm_get_am_pm(1, 0, 'a'), "PM");
    EXPECT_STREQ(zqtime_dfm_get_am_pm(1, 0, 'P'), "PM");
    EXPECT_EQ(std::string(zqtime_dfm_get_am_pm(0, 1000, 'A')), enc("BIG5", "上午"));
    EXPECT_EQ(std::string(zqtime_dfm_get_am_pm(0, 1000, 'x')), enc("BIG5", "下午"));
    // Year 0 counts as BC along with the negative years; AD starts at 1.
    EXPECT_STREQ(zqtime_dfm_get_ad_bc(1, 0, 0), "BC");
    EXPECT_STREQ(zqtime_dfm_get_ad_bc(1, 0, -44), "BC");
    EXPECT_STREQ(zqtime_dfm_get_ad_bc(1, 0, 1), "AD");
    EXPECT_EQ(std::string(zqtime_dfm_get_ad_bc(0, 0, 0)), enc("GB18030", "公元前"));
    EXPECT_EQ(std::string(zqtime_dfm_get_ad_bc(0, 0, 2024)), enc("GB18030", "公元"));

    struct width {
        int32_t lang, slot, day, am_pm, ad_bc;
    };
    // Each width is that of the longest word of its kind: 9 for WEDNESDAY in English, and for the
    // era the longer BC name, so slot 0 gives 6 although its AD name has 4 bytes.
    const width widths[] = {{1, 0, 9, 2, 2}, {1, 1, 9, 2, 2}, {0, 0, 6, 4, 6},
                            {0, 1, 9, 6, 9}, {0, 2, 6, 4, 6}, {0, 1000, 6, 4, 6}};
    for (const width& w : widths) {
        EXPECT_EQ(zqtime_dfm_get_day_len(w.lang, w.slot), w.day) << w.lang << "/" << w.slot;
        EXPECT_EQ(zqtime_dfm_get_am_pm_len(w.lang, w.slot), w.am_pm) << w.lang << "/" << w.slot;
        EXPECT_EQ(zqtime_dfm_get_ad_bc_len(w.lang, w.slot), w.ad_bc) << w.lang << "/" << w.slot;
    }
}

struct match_case {
    int32_t (*fn)(int32_t, int32_t, const char*, uint32_t, uint32_t*);
    const char* fn_name;
    int32_t lang, slot;
    std::string text;
    int32_t number;
    uint32_t matched;
};

// Expands to two initialisers, the function and its spelled name, so that a failure message can
// say which matcher was called.
#define M(fn) fn, #fn

TEST_F(DfmNames, MatchersFindPrefixes)
{
    const std::string oct_utf8 = enc("UTF-8", "10月");
    const std::string jan_utf8 = enc("UTF-8", "1月");
    const std::string wed_utf8 = enc("UTF-8", "星期三");
    const std::string nov_kr = enc("EUC-KR", "11월");
    const std::string sat_big5 = enc("BIG5", "星期六");
    // The month matcher prefers the full name and falls back to the abbreviation: "JUNEAU" uses 4
    // bytes as JUNE, while "sept" is no full name and uses 3 as SEP. The day matcher takes full
    // names only and the dy matcher abbreviations, so "WEDNES" fails in one and gives 4 in the
    // other. Native slots have no abbreviations, so there both want the whole name. English
    // ignores case; native bytes must match exactly.
    const match_case cases[] = {
        {M(zqtime_dfm_get_month_no), 1, 0, "sept", 9, 3},
        {M(zqtime_dfm_get_month_no), 1, 0, "MAYBE", 5, 3},
        {M(zqtime_dfm_get_month_no), 1, 0, "JUNEAU", 6, 4},
        {M(zqtime_dfm_get_month_no), 1, 0, "ja", 0, 0},
        {M(zqtime_dfm_get_month_no), 1, 0, "august", 8, 6},
        {M(zqtime_dfm_get_month_no), 1, 0, "Aug", 8, 3},
        {M(zqtime_dfm_get_month_no), 1, 0, "AUG", 8, 3},
        {M(zqtime_dfm_get_month_no), 1, 0, "december31", 12, 8},
        {M(zqtime_dfm_get_month_no), 1, 0, "jul", 7, 3},
        {M(zqtime_dfm_get_month_no), 1, 0, "Xmas", 0, 0},
        {M(zqtime_dfm_get_month_no), 1, 0, "9", 0, 0},
        {M(zqtime_dfm_get_month_no), 0, 1, oct_utf8 + "x", 10, 5},
        {M(zqtime_dfm_get_month_no), 0, 1, jan_utf8, 1, 4},
        {M(zqtime_dfm_get_month_no), 0, 1, jan_utf8.substr(0, 3), 0, 0},
        {M(zqtime_dfm_get_month_no), 0, 2, nov_kr, 11, 4},
        {M(zqtime_dfm_get_month_no), 0, 2, "JAN", 0, 0},
        {M(zqtime_dfm_get_day_no), 1, 0, "WEDNES", 0, 0},
        {M(zqtime_dfm_get_dy_no), 1, 0, "WEDNES", 4, 3},
        {M(zqtime_dfm_get_day_no), 1, 0, "saturday!", 7, 8},
        {M(zqtime_dfm_get_day_no), 1, 0, "SUN", 0, 0},
        {M(zqtime_dfm_get_dy_no), 1, 0, "sun", 1, 3},
        {M(zqtime_dfm_get_dy_no), 1, 0, "sa", 0, 0},
        {M(zqtime_dfm_get_day_no), 0, 1, wed_utf8, 4, 9},
        {M(zqtime_dfm_get_dy_no), 0, 1, wed_utf8 + "9", 4, 9},
        {M(zqtime_dfm_get_dy_no), 0, 1, wed_utf8.substr(0, 8), 0, 0},
        {M(zqtime_dfm_get_day_no), 0, 1000, sat_big5, 7, 6},
        /* Big5 "星期一" ends in A4 40; with its 'P' (0x50) second byte
           lowered the text holds another character. */
        {M(zqtime_dfm_get_day_no), 0, 1000, "\xAC\x50\xB4\xC1\xA4\x40", 2, 6},
        {M(zqtime_dfm_get_dy_no), 0, 1000, "\xAC\x70\xB4\xC1\xA4\x40", 0, 0},
        /* A lang flag other than 0 reads English day names. */
        {M(zqtime_dfm_get_day_no), 2, 1, "FRIDAY", 6, 6},
    };
    for (const match_case& c : cases) {
        // Starting from 77 shows that a matcher writes 0 itself when nothing matches.
        uint32_t matched = 77;
        const int32_t got =
            c.fn(c.lang, c.slot, c.text.data(), static_cast<uint32_t>(c.text.size()), &matched);
        EXPECT_EQ(got, c.number) << c.fn_name << " " << ziz_test::hex(c.text);
        EXPECT_EQ(matched, c.matched) << c.fn_name << " " << ziz_test::hex(c.text);
    }
}

TEST_F(DfmNames, MatchersReadNoByteBeyondTheLength)
{
    /* The text lies at the end of its own allocation: a read past it is
       caught by the address checker. */
    struct row {
        const char* text;
        int32_t lang;
    };
    // Each text stops short of a full name, and the vector holds exactly n bytes with no closing
    // zero. The results are ignored, since only the reads matter here.
    for (const row r : {row{"SEPTEMBE", 1}, row{"DECEMBE", 1}, row{"1", 0}, row{"S", 1}}) {
        const size_t n = std::strlen(r.text);
        std::vector<char> buf(r.text, r.text + n);
        uint32_t matched = 0;
        zqtime_dfm_get_month_no(r.lang, 1, buf.data(), static_cast<uint32_t>(n), &matched);
        zqtime_dfm_get_day_no(r.lang, 1, buf.data(), static_cast<uint32_t>(n), &matched);
        zqtime_dfm_get_dy_no(r.lang, 1, buf.data(), static_cast<uint32_t>(n), &matched);
    }
    uint32_t matched = 5;
    // The length decides, not the text: with 0 bytes allowed, "JAN" does not match and the old
    // count of 5 is overwritten.
    EXPECT_EQ(zqtime_dfm_get_month_no(1, 0, "JAN", 0, &matched), 0);
    EXPECT_EQ(matched, 0u);
}

TEST_F(DfmNames, InitAgainWhileOthersReadChangesNothing)
{
    std::vector<unsigned char> before(sizeof(dtfmt_chars) * 3);
    std::memcpy(before.data(), global_dtfmt_chars, before.size());
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            for (int k = 0; k < 200; ++k) {
                // Even threads repeat the initialisation while odd ones match against the English
                // names, so a record that was cleared and refilled in place could make "OCT" fail
                // for a moment.
                if (i % 2 == 0) {
                    EXPECT_EQ(zqtime_init_date_str(), &global_dtfmt_chars[0]);
                } else {
                    uint32_t matched = 0;
                    EXPECT_EQ(zqtime_dfm_get_month_no(1, 0, "OCT", 3, &matched), 10);
                }
            }
        });
    }
    // All threads are joined before the comparison, so no initialisation can still be running
    // while the bytes are read.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::memcmp(before.data(), global_dtfmt_chars, before.size()), 0);
}

}  // namespace
