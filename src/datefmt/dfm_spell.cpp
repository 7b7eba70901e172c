/*
 * Spelled years and Julian days and the Julian day number. The words follow
 * the English of the format models, including their blanks: a group that
 * ends in a whole hundred or thousand keeps the blank that would have
 * separated the rest («TWO THOUSAND » for 2000).
 */
#include "datefmt/dfm_spell.h"

#include <cstring>
#include <string_view>

#include "datefmt/dfm_digits.h"
#include "datefmt/dfm_model.h"
#include "scalar/zqtime.h"

namespace {

constexpr std::string_view kUnits[21] = {
    "",        "ONE",     "TWO",       "THREE",    "FOUR",     "FIVE",    "SIX",
    "SEVEN",   "EIGHT",   "NINE",      "TEN",      "ELEVEN",   "TWELVE",  "THIRTEEN",
    "FOURTEEN", "FIFTEEN", "SIXTEEN",  "SEVENTEEN", "EIGHTEEN", "NINETEEN", "TWENTY"};
constexpr std::string_view kTens[10] = {"",      "TEN",   "TWENTY",  "THIRTY", "FORTY",
                                        "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};

/* Julian day of 1582-10-15 less the day count from year zero; before the
   switch the count runs ten days behind. */
constexpr int32_t kJulianBase = 1721056;

using ziz_dfm::put;

char* put_words_99(char* p, int32_t n)
{
    if (n <= 20)
        return put(p, kUnits[n]);
    p = put(p, kTens[n / 10]);
    if (n % 10 != 0) {
        *p++ = '-';
        p = put(p, kUnits[n % 10]);
    }
    return p;
}

char* put_words_999(char* p, int32_t n)
{
    if (n < 100)
        return put_words_99(p, n);
    p = put(p, kUnits[n / 100]);
    p = put(p, " HUNDRED ");
    return put_words_99(p, n % 100);
}

char* put_words_hundreds(char* p, int32_t h)
{
    const int32_t t = h / 10;
    const int32_t u = h % 10;
    if (t != 0) {
        p = put(p, kUnits[t]);
        p = put(p, " THOUSAND");
        if (u == 0)
            return p;
        *p++ = ' ';
    }
    p = put(p, kUnits[u]);
    return put(p, " HUNDRED");
}

int32_t terminate(char* buf, char* end)
{
    *end = '\0';
    return static_cast<int32_t>(end - buf);
}

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int32_t zqtime_calc_JDI(int32_t year, int32_t month, int32_t day)
{
    const int32_t where = zqtime_cmp_with_glgl(year, month, day);
    if (where == ZQTIME_GLGL_IN_GAP)
        return 0;
    const int32_t d = zqtime_calc_n_days_from_zero(year, month, day);
    return where == ZQTIME_GLGL_BEFORE ? kJulianBase + d + 1 : kJulianBase + d - 9;
}

int32_t dfm_dt2JDI(char* out, int32_t year, int32_t month, int32_t day)
{
    char* end = ziz_dfm::put_int(out, zqtime_calc_JDI(year, month, day), 7);
    return terminate(out, end);
}

int32_t zqtime_year_num_to_str(int32_t n, char* buf)
{
    return terminate(buf, put_words_99(buf, n));
}

int32_t zqtime_year_num_to_str_hundred(int32_t n, char* buf)
{
    return terminate(buf, put_words_999(buf, n));
}

int32_t zqtime_year_num_to_str_ex(int32_t h, char* buf)
{
    return terminate(buf, put_words_hundreds(buf, h));
}

void zqtime_syear_to_str(int32_t year, char* out, int32_t* length, int32_t sign)
{
    char* p = out;
    if (year < 0)
        *p++ = '-';
    else if (sign)
        *p++ = ' ';
    const int32_t y = year < 0 ? -year : year;
    const int32_t c = y % 100;
    const int32_t h = y / 100;
    if (h != 0) {
        p = c < 10 ? put_words_hundreds(p, h) : put_words_99(p, h);
        *p++ = ' ';
    }
    p = put_words_99(p, c);
    *length += terminate(out, p);
}

int32_t zqtime_jsp_to_str(void* /*env*/, int32_t year, int32_t month, int32_t day, uint16_t code,
                          char* out, int32_t* length)
{
    const int32_t j = zqtime_calc_JDI(year, month, day);
    const int32_t groups[3] = {j / 1000000, j / 1000 % 1000, j % 1000};
    static constexpr std::string_view kScale[3] = {" MILLION", " THOUSAND", ""};
    char* p = out;
    for (int32_t g = 0; g < 3; ++g) {
        if (groups[g] == 0)
            continue;
        if (p != out)
            *p++ = ' ';
        p = put_words_999(p, groups[g]);
        p = put(p, kScale[g]);
    }
    /* The words are ASCII, so lowering and raising them byte by byte is the
       multibyte case conversion of every code page. */
    if (code != DFM_JSP_UPPER) {
        for (char* q = out; q < p; ++q) {
            if (*q >= 'A' && *q <= 'Z')
                *q = static_cast<char>(*q + ('a' - 'A'));
            if (code == DFM_JSP_INITIAL && *q != '\0' && is_ascii_letter(*q) &&
                (q == out || !is_ascii_letter(q[-1])))
                *q = static_cast<char>(*q - ('a' - 'A'));
        }
    }
    *length += terminate(out, p);
    return 0;
}

int32_t zqtime_itoa(char* out, int32_t n)
{
    return terminate(out, ziz_dfm::put_int(out, n, 1));
}
