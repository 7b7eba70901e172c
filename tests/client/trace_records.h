/* Reading API trace files in tests: the records without their time and id
   prefixes, and the argument lines and pointer texts they are compared
   with. */
#ifndef ZIZ_TESTS_CLIENT_TRACE_RECORDS_H
#define ZIZ_TESTS_CLIENT_TRACE_RECORDS_H

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace ziz_test {

/* One argument line: 19 blanks, three tabs, the type, a tab, the value. */
inline std::string arg(const std::string& type, const std::string& value)
{
    return std::string(19, ' ') + "\t\t\t" + type + "\t" + value + "\n";
}

inline std::string ptr(const void* p)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

/* The record texts of a trace file, in order. */
inline std::vector<std::string> trace_records(const std::string& text)
{
    static const std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\[\d+\]\[\d+\]\t)");
    std::vector<std::string> out;
    std::vector<std::pair<size_t, size_t>> at;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), prefix);
         it != std::sregex_iterator(); ++it)
        at.emplace_back(static_cast<size_t>(it->position()), static_cast<size_t>(it->length()));
    for (size_t i = 0; i < at.size(); i++) {
        const size_t start = at[i].first + at[i].second;
        const size_t end = i + 1 < at.size() ? at[i + 1].first : text.size();
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

}  // namespace ziz_test

#endif
