/* The library's hand-kept text tables (the .tsv files beside their sources)
   read as the build reads them, so that tests can hold the compiled rows
   against them; the clone's source folder, given by the build, for tests
   that read the sources themselves; and the shape of a translated text. */
#ifndef ZIZ_TESTS_SUPPORT_TEXT_TABLE_H
#define ZIZ_TESTS_SUPPORT_TEXT_TABLE_H

#include <map>
#include <string>
#include <vector>

namespace ziz_test {

/* One row: its line in the file and its fields, escapes resolved; Chinese
   texts stay in UTF-8. */
struct TextTableRow {
    int line;
    std::vector<std::string> fields;
};

struct TextTableSection {
    std::vector<std::string> columns;
    std::vector<TextTableRow> rows;
};

/* Sections by name. */
using TextTable = std::map<std::string, TextTableSection>;

/* The clone's root folder, with no separator at the end. */
std::string source_root();

/* Reads the table at a path below the root ("src/base/elog_messages.tsv");
   a file that cannot be read or a malformed line is a test failure. */
TextTable read_text_table(const std::string& relative);

/* A plain tab-separated file below the root: its first line's fields as
   the columns, then every further line's fields as they stand (no escapes,
   no sections), each row widened to the columns' count. */
TextTableSection read_tsv(const std::string& relative);

/* The shape of a UTF-8 text: its ASCII as it is, every other character
   one byte 0x01. Two translations of one sentence share it. */
std::string ascii_skeleton(const std::string& utf8);

}  // namespace ziz_test

#endif
