/* The character rules of the three database character sets written out
   anew for the fuzz targets' references (the byte length of the character
   at a position, the character starts of a text), and the installation of
   a set for the functions under test. */
#ifndef ZIZ_TESTS_FUZZ_CHARSET_REF_H
#define ZIZ_TESTS_FUZZ_CHARSET_REF_H

#include <cstdint>
#include <string>
#include <vector>

#include "scalar/calc_var.h"
#include "scalar/mb_string.h"

namespace ziz_fuzz {

inline constexpr int32_t kSets[] = {CALC_CHAR_CODE_GB18030, CALC_CHAR_CODE_UTF8,
                                    CALC_CHAR_CODE_EUC_KR};

/* A GB18030 lead byte at the end counts two bytes: cut either way. */
inline size_t char_len(int32_t set, const std::string& t, size_t i)
{
    const auto b = static_cast<uint8_t>(t[i]);
    if (set == CALC_CHAR_CODE_UTF8)
        return b >= 0xC0 && b <= 0xDF   ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF7 ? 4
                                        : 1;
    if (set == CALC_CHAR_CODE_EUC_KR)
        return b > 0x80 ? 2 : 1;
    if (b < 0x81 || b == 0xFF)
        return 1;
    if (i + 1 >= t.size())
        return 2;
    const auto s = static_cast<uint8_t>(t[i + 1]);
    return s >= 0x40 && s <= 0xFE && s != 0x7F ? 2 : 4;
}

/* Character starts (size + 1 entries); a character cut by the end still
   starts where it starts. */
inline std::vector<bool> starts_of(int32_t set, const std::string& t)
{
    std::vector<bool> starts(t.size() + 1, false);
    for (size_t i = 0; i < t.size(); i += char_len(set, t, i))
        starts[i] = true;
    return starts;
}

/* Byte offsets of the whole characters' ends: ends[k] is where character
   k + 1 begins; a cut last character has no entry. */
inline std::vector<uint32_t> whole_ends(int32_t set, const std::string& t)
{
    std::vector<uint32_t> ends{0};
    for (size_t i = 0; i < t.size();) {
        const size_t n = char_len(set, t, i);
        if (i + n > t.size())
            break;
        i += n;
        ends.push_back(static_cast<uint32_t>(i));
    }
    return ends;
}

/* Upper-cases the one-byte letters at character starts. */
inline std::string fold_ascii(int32_t set, std::string s)
{
    for (size_t i = 0; i < s.size(); i += char_len(set, s, i))
        if (s[i] >= 'a' && s[i] <= 'z')
            s[i] = static_cast<char>(s[i] - 'a' + 'A');
    return s;
}

/* Installs the set, its case rule and the string functions that go with
   them. */
inline void use_set(int32_t set, int32_t case_sensitive, int32_t enhanced)
{
    global_calc_var.char_code = set;
    global_calc_var.case_sensitive = case_sensitive;
    global_calc_var.case_conversion_enhanced = enhanced;
    zq_init_mb_char_fun(nullptr);
    zq_init_mb_char_fun_ex();
}

}  // namespace ziz_fuzz

#endif
