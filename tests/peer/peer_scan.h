/*
 * Hand-written matching of the few SQL shapes the peer rewrites. A regular
 * expression matcher recurses once a character and overflows a session
 * thread's stack on long texts; these walk the text in loops.
 */
#ifndef ZIZ_PEER_SCAN_H
#define ZIZ_PEER_SCAN_H

#include <cctype>
#include <cstddef>
#include <string>

namespace ziz_peer {

inline bool scan_space(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

inline bool scan_word_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

/* Whether word (upper case) stands at s[at], in any case. */
inline bool scan_word_at(const std::string& s, size_t at, const char* word)
{
    for (size_t k = 0; word[k] != '\0'; ++k)
        if (at + k >= s.size() || std::toupper(static_cast<unsigned char>(s[at + k])) != word[k])
            return false;
    return true;
}

/* Whether the word stands at s[at] and ends there (no word character
   follows). */
inline bool scan_keyword_at(const std::string& s, size_t at, const char* word)
{
    const size_t n = std::char_traits<char>::length(word);
    return scan_word_at(s, at, word) && (at + n == s.size() || !scan_word_char(s[at + n]));
}

inline size_t scan_skip_space(const std::string& s, size_t at)
{
    while (at < s.size() && scan_space(s[at]))
        ++at;
    return at;
}

/* Moves end (one past the last character looked at) back over blanks. */
inline size_t scan_back_space(const std::string& s, size_t end)
{
    while (end > 0 && scan_space(s[end - 1]))
        --end;
    return end;
}

/* Moves end back over the word (upper case) if the text before end ends
   with it in any case; else npos. */
inline size_t scan_back_word(const std::string& s, size_t end, const char* word)
{
    const size_t n = std::char_traits<char>::length(word);
    if (end < n || !scan_word_at(s, end - n, word))
        return std::string::npos;
    return end - n;
}

/* The end of a text less its trailing blanks, one ';' and the blanks
   before it. */
inline size_t scan_statement_end(const std::string& s)
{
    size_t end = scan_back_space(s, s.size());
    if (end > 0 && s[end - 1] == ';')
        end = scan_back_space(s, end - 1);
    return end;
}

}  // namespace ziz_peer

#endif
