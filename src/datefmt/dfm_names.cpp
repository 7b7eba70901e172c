/*
 * The name records of the format models: the native names are kept here
 * as bytes of each slot's character set (the same words as GB18030, UTF-8
 * and Big5 for Chinese, EUC-KR for Korean) and copied into the records
 * once; the English record is the upper-cased written names.
 */
#include "datefmt/dfm_names.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "scalar/zqtime_names.h"

// Every record here starts out zeroed, and only zqtime_init_date_str fills it. The lookups below
// do not start that fill themselves, so it has to run before them; until then the stored names are
// empty and the stored lengths are 0. After the fill this code only reads the records, so no lock
// is taken. Big5 has a record of its own outside the slot-indexed array.
dtfmt_chars global_dtfmt_chars[3];
dtfmt_chars global_dtfmt_big5_chars;
dtfmt_en_chars global_dtfmt_en_chars;

// These checks pin the byte layout of both records: a field that is resized or moved stops the
// build here instead of silently shifting the offsets of the fields behind it.
static_assert(offsetof(dtfmt_chars, day) == 154);
static_assert(offsetof(dtfmt_chars, month_len) == 236);
static_assert(sizeof(dtfmt_chars) == 300);
static_assert(offsetof(dtfmt_en_chars, day) == 168);
static_assert(offsetof(dtfmt_en_chars, dy) == 238);
static_assert(offsetof(dtfmt_en_chars, month_len) == 308);
static_assert(sizeof(dtfmt_en_chars) == 384);

namespace {

/* The native words of one character set. Month names are the ASCII number
   followed by the month character. */
struct native_words {
    // am and pm must have the same byte length, and so must all seven day names, because
    // fill_native stores one length for each group, taken from am and from day[0].
    std::string_view am, pm, bc, ad;
    std::string_view day[7];
    std::string_view year_char, month_char, day_char;
};

constexpr native_words kGb18030 = {
    "\xC9\xCF\xCE\xE7",
    "\xCF\xC2\xCE\xE7",
    "\xB9\xAB\xD4\xAA\xC7\xB0",
    "\xB9\xAB\xD4\xAA",
    {"\xD0\xC7\xC6\xDA\xC8\xD5", "\xD0\xC7\xC6\xDA\xD2\xBB", "\xD0\xC7\xC6\xDA\xB6\xFE",
     "\xD0\xC7\xC6\xDA\xC8\xFD", "\xD0\xC7\xC6\xDA\xCB\xC4", "\xD0\xC7\xC6\xDA\xCE\xE5",
     "\xD0\xC7\xC6\xDA\xC1\xF9"},
    "\xC4\xEA",
    "\xD4\xC2",
    "\xC8\xD5",
};

constexpr native_words kUtf8 = {
    "\xE4\xB8\x8A\xE5\x8D\x88",
    "\xE4\xB8\x8B\xE5\x8D\x88",
    "\xE5\x85\xAC\xE5\x85\x83\xE5\x89\x8D",
    "\xE5\x85\xAC\xE5\x85\x83",
    {"\xE6\x98\x9F\xE6\x9C\x9F\xE6\x97\xA5", "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xB8\x80",
     "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x8C", "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xB8\x89",
     "\xE6\x98\x9F\xE6\x9C\x9F\xE5\x9B\x9B", "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x94",
     "\xE6\x98\x9F\xE6\x9C\x9F\xE5\x85\xAD"},
    "\xE5\xB9\xB4",
    "\xE6\x9C\x88",
    "\xE6\x97\xA5",
};

constexpr native_words kEucKr = {
    "\xBF\xC0\xC0\xFC",
    "\xBF\xC0\xC8\xC4",
    "\xB1\xE2\xBF\xF8\xC0\xFC",
    "\xB1\xE2\xBF\xF8",
    {"\xC0\xCF\xBF\xE4\xC0\xCF", "\xBF\xF9\xBF\xE4\xC0\xCF", "\xC8\xAD\xBF\xE4\xC0\xCF",
     "\xBC\xF6\xBF\xE4\xC0\xCF", "\xB8\xF1\xBF\xE4\xC0\xCF", "\xB1\xDD\xBF\xE4\xC0\xCF",
     "\xC5\xE4\xBF\xE4\xC0\xCF"},
    "\xB3\xE2",
    "\xBF\xF9",
    "\xC0\xCF",
};

constexpr native_words kBig5 = {
    "\xA4\x57\xA4\xC8",
    "\xA4\x55\xA4\xC8",
    "\xA4\xBD\xA4\xB8\xAB\x65",
    "\xA4\xBD\xA4\xB8",
    {"\xAC\x50\xB4\xC1\xA4\xE9", "\xAC\x50\xB4\xC1\xA4\x40", "\xAC\x50\xB4\xC1\xA4\x47",
     "\xAC\x50\xB4\xC1\xA4\x54", "\xAC\x50\xB4\xC1\xA5\x7C", "\xAC\x50\xB4\xC1\xA4\xAD",
     "\xAC\x50\xB4\xC1\xA4\xBB"},
    "\xA6\x7E",
    "\xA4\xEB",
    "\xA4\xE9",
};

// Clears the whole area and copies at most N - 1 bytes, so the result always ends in a NUL. A
// longer text is cut at a byte, not at a character, and fill_native records the length of the
// uncut word, so the words have to fit their areas.
template <size_t N>
void put(char (&area)[N], std::string_view text)
{
    static_assert(N > 0);
    std::memset(area, 0, N);
    std::memcpy(area, text.data(), text.size() < N ? text.size() : N - 1);
}

void fill_native(dtfmt_chars* rec, const native_words& w)
{
    // The month names rely on this clearing: they are copied below without a terminator, and the
    // zero bytes behind them end the string.
    std::memset(rec, 0, sizeof(*rec));
    for (int32_t m = 1; m <= 12; ++m) {
        // Holds no terminator; nd says how many digits count. Month 3 gives "3" with nd 1, month
        // 11 gives '1' and '0' + 11 - 10, so "11" with nd 2.
        char digits[3];
        const size_t nd = m < 10 ? 1 : 2;
        if (m < 10) {
            digits[0] = static_cast<char>('0' + m);
        } else {
            digits[0] = '1';
            digits[1] = static_cast<char>('0' + m - 10);
        }
        char* area = rec->month[m - 1];
        std::memcpy(area, digits, nd);
        // Nothing checks the room here: a month area needs two digits, the month character and the
        // NUL, which is 2 + 3 + 1 = 6 bytes for UTF-8.
        std::memcpy(area + nd, w.month_char.data(), w.month_char.size());
        rec->month_len[m - 1] = static_cast<int32_t>(nd + w.month_char.size());
    }
    put(rec->am, w.am);
    put(rec->pm, w.pm);
    put(rec->bc, w.bc);
    put(rec->ad, w.ad);
    for (int32_t d = 0; d < 7; ++d)
        put(rec->day[d], w.day[d]);
    put(rec->year_char, w.year_char);
    put(rec->month_char, w.month_char);
    put(rec->day_char, w.day_char);
    // Lengths are in bytes, not characters: a day name counts 9 in the UTF-8 record and 6 in the
    // other three.
    rec->meridian_len = static_cast<int32_t>(w.am.size());
    rec->bc_len = static_cast<int32_t>(w.bc.size());
    rec->ad_len = static_cast<int32_t>(w.ad.size());
    rec->day_len = static_cast<int32_t>(w.day[0].size());
}

// Copies up to limit bytes in upper case, leaves room for the NUL and returns the number copied. A
// limit of 3 makes the abbreviation from the full name; fill_english drops the count then, since
// the matchers use a fixed 3.
template <size_t N>
int32_t put_upper(char (&area)[N], const char* name, size_t limit)
{
    std::memset(area, 0, N);
    size_t n = 0;
    for (; name[n] != '\0' && n < limit && n < N - 1; ++n) {
        const char c = name[n];
        area[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return static_cast<int32_t>(n);
}

void fill_english(dtfmt_en_chars* rec)
{
    std::memset(rec, 0, sizeof(*rec));
    for (int32_t m = 0; m < 12; ++m) {
        rec->month_len[m] = put_upper(rec->month[m], zqtime_en_month_names[m], DTFMT_NAME_SIZE);
        put_upper(rec->mon[m], zqtime_en_month_names[m], 3);
    }
    for (int32_t d = 0; d < 7; ++d) {
        rec->day_len[d] = put_upper(rec->day[d], zqtime_en_day_names[d], DTFMT_NAME_SIZE);
        put_upper(rec->dy[d], zqtime_en_day_names[d], 3);
    }
}

std::once_flag g_names_once;

const dtfmt_chars& native(int32_t slot)
{
    return *zqtime_get_global_dtfmt_chars(slot);
}

// Works on ASCII only and ignores the locale, so bytes from 0x80 up pass through unchanged.
char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/* A name of n bytes matches when the text has n bytes equal to it, the
   letters of English names in either case. Native names are compared
   byte for byte: the second byte of a Big5 character may lie in the range
   of ASCII letters, and folding it would take another character for it. */
bool prefix_match(const char* text, uint32_t length, const char* name, int32_t n,
                  bool fold = true)
{
    // A name of length 0 would match any text, so it is refused; this also keeps an unfilled
    // record from matching by its stored length. The length test comes before the loop because the
    // text need not end in a NUL.
    if (n <= 0 || length < static_cast<uint32_t>(n))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        // An example for Big5: the third day name ends in A4 47. With folding, a text ending in A4
        // 67 would match it too, because 0x67 becomes 0x47.
        const char a = fold ? ascii_upper(text[i]) : text[i];
        const char b = fold ? ascii_upper(name[i]) : name[i];
        if (a != b)
            return false;
    }
    return true;
}

int32_t found(int32_t number, int32_t n, uint32_t* matched)
{
    *matched = static_cast<uint32_t>(n);
    return number;
}

/* Months by first letter, in month order. */
constexpr std::string_view kMonthsByLetter[26] = {
    /* A */ "\x04\x08", "", "", /* D */ "\x0C", "", /* F */ "\x02", "", "", "",
    /* J */ "\x01\x06\x07", "", "", /* M */ "\x03\x05", /* N */ "\x0B", /* O */ "\x0A",
    "", "", "", /* S */ "\x09", "", "", "", "", "", "", ""};

// Reads text[0] unchecked; zqtime_dfm_get_month_no has already refused null and empty texts.
int32_t english_month_no(const char* text, uint32_t length, uint32_t* matched)
{
    const char first = ascii_upper(text[0]);
    if (first < 'A' || first > 'Z')
        return 0;
    const std::string_view months = kMonthsByLetter[first - 'A'];
    const dtfmt_en_chars& en = global_dtfmt_en_chars;
    // Full names go first so that the whole word is consumed: "JUNE" gives month 6 with 4 bytes
    // matched. "JUN 5" fails here at the fourth byte and is found by the second loop with 3 bytes.
    for (const char m : months)
        if (prefix_match(text, length, en.month[m - 1], en.month_len[m - 1]))
            return found(m, en.month_len[m - 1], matched);
    for (const char m : months)
        if (prefix_match(text, length, en.mon[m - 1], 3))
            return found(m, 3, matched);
    return 0;
}

int32_t native_month_no(int32_t slot, const char* text, uint32_t length, uint32_t* matched)
{
    const dtfmt_chars& rec = native(slot);
    const auto try_month = [&](int32_t m) {
        return prefix_match(text, length, rec.month[m - 1], rec.month_len[m - 1], false);
    };
    const char first = text[0];
    if (first == '1') {
        // At most one of the four can match, because the month character must follow the digits
        // directly. For month 12, the try with 1 fails at its second byte, where '2' stands
        // instead of the month character. A number such as 13 matches none and gives 0.
        for (const int32_t m : {1, 10, 11, 12})
            if (try_month(m))
                return found(m, rec.month_len[m - 1], matched);
        return 0;
    }
    // One digit leaves a single candidate. A leading zero, as in "05", falls through to 0 because
    // no stored name starts with '0'.
    if (first >= '2' && first <= '9') {
        const int32_t m = first - '0';
        return try_month(m) ? found(m, rec.month_len[m - 1], matched) : 0;
    }
    return 0;
}

int32_t native_day_no(int32_t slot, const char* text, uint32_t length, uint32_t* matched)
{
    const dtfmt_chars& rec = native(slot);
    for (int32_t d = 0; d < 7; ++d)
        if (prefix_match(text, length, rec.day[d], rec.day_len, false))
            return found(d + 1, rec.day_len, matched);
    return 0;
}

/* English full names each with its length, or the three-letter names;
   native names share one length and have no abbreviations. */
int32_t day_no(int32_t lang, int32_t slot, const char* text, uint32_t length, uint32_t* matched,
               bool abbreviated)
{
    *matched = 0;
    if (text == nullptr || length == 0)
        return 0;
    if (lang == 0)
        return native_day_no(slot, text, length, matched);
    const dtfmt_en_chars& en = global_dtfmt_en_chars;
    for (int32_t d = 0; d < 7; ++d) {
        // Only a prefix is compared, so "MONDAY" read as an abbreviation matches with 3 bytes, and
        // the caller finds "DAY" still unread.
        const char* name = abbreviated ? en.dy[d] : en.day[d];
        const int32_t n = abbreviated ? 3 : en.day_len[d];
        if (prefix_match(text, length, name, n))
            return found(d + 1, n, matched);
    }
    return 0;
}

/* Name number (from 1) of count in the English or the native table; ""
   outside. */
template <size_t EW, size_t NW>
const char* pick(int32_t number, int32_t count, bool english, const char (*en)[EW],
                 const char (*nat)[NW])
{
    // The result points into the shared records or to a constant, so the caller must not free or
    // change it.
    if (number < 1 || number > count)
        return "";
    return english ? en[number - 1] : nat[number - 1];
}

} // namespace

extern "C" {

dtfmt_chars* zqtime_init_date_str(void)
{
    // Later calls skip the fill, and a thread arriving during the first one waits until all five
    // records are complete.
    std::call_once(g_names_once, [] {
        fill_native(&global_dtfmt_chars[DFM_SLOT_GB18030], kGb18030);
        fill_native(&global_dtfmt_chars[DFM_SLOT_UTF8], kUtf8);
        fill_native(&global_dtfmt_chars[DFM_SLOT_EUC_KR], kEucKr);
        fill_native(&global_dtfmt_big5_chars, kBig5);
        fill_english(&global_dtfmt_en_chars);
    });
    return &global_dtfmt_chars[DFM_SLOT_GB18030];
}

dtfmt_chars* zqtime_get_global_dtfmt_chars(int32_t slot)
{
    if (slot == DFM_SLOT_BIG5)
        return &global_dtfmt_big5_chars;
    if (slot == DFM_SLOT_UTF8 || slot == DFM_SLOT_EUC_KR)
        return &global_dtfmt_chars[slot];
    // Any other slot value lands here, so the result is never null and the array is never indexed
    // with an unknown slot.
    return &global_dtfmt_chars[DFM_SLOT_GB18030];
}

const char* zqtime_dfm_get_month(int32_t lang, int32_t slot, int32_t month)
{
    return pick(month, 12, lang != 0, global_dtfmt_en_chars.month, native(slot).month);
}

const char* zqtime_dfm_get_mon(int32_t lang, int32_t slot, int32_t month)
{
    // Native records hold no short month names, so the full one is given.
    return pick(month, 12, lang != 0, global_dtfmt_en_chars.mon, native(slot).month);
}

const char* zqtime_dfm_get_day(int32_t lang, int32_t slot, int32_t weekday)
{
    return pick(weekday, 7, lang != 0, global_dtfmt_en_chars.day, native(slot).day);
}

const char* zqtime_dfm_get_dy(int32_t lang, int32_t slot, int32_t weekday)
{
    return pick(weekday, 7, lang != 0, global_dtfmt_en_chars.dy, native(slot).day);
}

const char* zqtime_dfm_get_am_pm(int32_t lang, int32_t slot, char letter)
{
    // Only a capital 'A' selects the morning text; every other letter, 'a' included, gives the
    // afternoon one.
    if (lang != 0)
        return letter == 'A' ? "AM" : "PM";
    return letter == 'A' ? native(slot).am : native(slot).pm;
}

const char* zqtime_dfm_get_ad_bc(int32_t lang, int32_t slot, int32_t year)
{
    // Year 0 counts as BC, so AD starts at year 1.
    if (lang != 0)
        return year <= 0 ? "BC" : "AD";
    return year <= 0 ? native(slot).bc : native(slot).ad;
}

int32_t zqtime_dfm_get_day_len(int32_t lang, int32_t slot)
{
    // For English this is the width of the longest name, WEDNESDAY, not the length of a particular
    // day. Native names share one length, so the first stands for all.
    return lang != 0 ? 9 : static_cast<int32_t>(std::strlen(native(slot).day[0]));
}

int32_t zqtime_dfm_get_am_pm_len(int32_t lang, int32_t slot)
{
    return lang != 0 ? 2 : static_cast<int32_t>(std::strlen(native(slot).am));
}

int32_t zqtime_dfm_get_ad_bc_len(int32_t lang, int32_t slot)
{
    // The BC text is the longer one in the native records, 6 bytes against 4 in GB18030, so the
    // result is a width that holds either.
    return lang != 0 ? 2 : static_cast<int32_t>(std::strlen(native(slot).bc));
}

int32_t zqtime_dfm_get_month_no(int32_t lang, int32_t slot, const char* text, uint32_t length,
                                uint32_t* matched)
{
    *matched = 0;
    if (text == nullptr || length == 0)
        return 0;
    return lang == 1 ? english_month_no(text, length, matched)
                     : native_month_no(slot, text, length, matched);
}

int32_t zqtime_dfm_get_day_no(int32_t lang, int32_t slot, const char* text, uint32_t length,
                              uint32_t* matched)
{
    // Answers 1 to 7, the numbering zqtime_dfm_get_day takes, or 0 with *matched 0 when no name
    // fits.
    return day_no(lang, slot, text, length, matched, false);
}

int32_t zqtime_dfm_get_dy_no(int32_t lang, int32_t slot, const char* text, uint32_t length,
                             uint32_t* matched)
{
    return day_no(lang, slot, text, length, matched, true);
}

} // extern "C"
