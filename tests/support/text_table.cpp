/* Reads the hand-kept text tables: sections named in brackets, a line of
   column names, then rows of tab-separated fields whose texts are C string
   bodies (\n \t \\ \" and three octal digits). */
#include "text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "temp_dir.h"
#include "test_paths.h"

namespace ziz_test {

namespace {

// Reads tab-separated files below the source root into rows of strings, in two forms that share
// one line splitter. The sectioned reader changes section at a bracketed line, takes the next line
// that is neither blank nor a # line as column names and unescapes the fields of the rows after
// it. The plain reader takes line one as the columns and keeps the fields raw. Trouble is reported
// as a non-fatal test failure, so reading goes on and the caller still gets a table. A separate
// helper reduces UTF-8 text to its ASCII shape.
bool is_octal(char c) { return c >= '0' && c <= '7'; }

/* The field with its escapes resolved; false for an escape the tables do
   not use. */
bool unescape(const std::string& field, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out->push_back(field[i]);
            continue;
        }
        if (i + 1 >= field.size())
            return false;
        char c = field[++i];
        if (c == 'n') {
            out->push_back('\n');
        } else if (c == 't') {
            out->push_back('\t');
        } else if (c == '\\' || c == '"') {
            out->push_back(c);
        } else if (i + 2 < field.size() && is_octal(c) && is_octal(field[i + 1]) &&
                   is_octal(field[i + 2])) {
            // The first digit weighs 64, the second 8: \344 is 3 * 64 + 4 * 8 + 4 = 228, the byte
            // 0xE4.
            out->push_back(static_cast<char>((c - '0') * 64 + (field[i + 1] - '0') * 8 +
                                             (field[i + 2] - '0')));
            // The first digit was consumed when c was read, so only the other two are left to
            // skip.
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Every tab ends a field, even an empty one: "a", tab, tab, "b" gives "a", "" and "b". The
    // rest after the last tab is added below, so a line has one field more than it has tabs.
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

std::string source_root() { return ZIZ_SOURCE_ROOT; }

TextTableSection read_tsv(const std::string& relative)
{
    const std::string path = source_root() + "/" + relative;
    const std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << "cannot read " << path;
    TextTableSection out;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::vector<std::string> fields = split_tabs(line);
        if (number == 1) {
            out.columns = std::move(fields);
            continue;
        }
        // Short rows are filled with empty fields; the max keeps the extra fields of a long row
        // from being cut.
        fields.resize(std::max(fields.size(), out.columns.size()));
        out.rows.push_back({number, std::move(fields)});
    }
    return out;
}

TextTable read_text_table(const std::string& relative)
{
    const std::string path = source_root() + "/" + relative;
    const std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << "cannot read " << path;
    TextTable table;
    TextTableSection* section = nullptr;
    bool header = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Skipped lines still count in number, and they leave header set, so they may stand
        // between a section's name and its column names.
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // The map makes a new section or finds an earlier one of the same name, to which
            // further rows are then added. The pointer stays valid because inserting into a
            // std::map does not move its other entries.
            section = &table[line.substr(1, line.size() - 2)];
            header = true;
            continue;
        }
        if (section == nullptr) {
            ADD_FAILURE() << path << ":" << number << ": a row before the first section";
            continue;
        }
        std::vector<std::string> fields = split_tabs(line);
        if (header) {
            section->columns = fields;
            header = false;
            continue;
        }
        TextTableRow row{number, {}};
        for (const std::string& field : fields) {
            std::string value;
            // After a bad escape the value holds what was resolved before it and is still added,
            // so the field count below is not thrown off as well.
            if (!unescape(field, &value))
                ADD_FAILURE() << path << ":" << number << ": bad escape in " << field;
            row.fields.push_back(value);
        }
        if (row.fields.size() != section->columns.size())
            ADD_FAILURE() << path << ":" << number << ": " << row.fields.size() << " fields";
        section->rows.push_back(std::move(row));
    }
    return table;
}

std::string ascii_skeleton(const std::string& utf8)
{
    std::string out;
    for (char c : utf8) {
        // Plain char may be signed, which would make every byte compare below 0x80. In C3 A9 the
        // lead byte gives one 0x01 and A9, a continuation byte (10xxxxxx), gives nothing.
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.push_back(c);
        else if ((b & 0xC0) != 0x80)
            out.push_back('\x01');
    }
    return out;
}

}  // namespace ziz_test
