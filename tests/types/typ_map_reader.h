/* Reads a matrix of the type rules from its .tsv in the source tree the
   way a person reads the table: '-' no type (29), '.' 0, 'x' -2, and in a
   cost matrix a digit k for 10 to the power k. */
#ifndef ZIZ_TESTS_TYPES_TYP_MAP_READER_H
#define ZIZ_TESTS_TYPES_TYP_MAP_READER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"

namespace ziz_test {

inline std::vector<std::vector<int64_t>> typ_read_map(const std::string& name, bool cost)
{
    std::ifstream in(std::string(ZIZ_SOURCE_ROOT) + "/src/types/" + name + ".tsv");
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<int64_t>> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        std::istringstream s(line);
        std::string cell;
        std::getline(s, cell, '\t');
        std::vector<int64_t> row;
        while (std::getline(s, cell, '\t')) {
            if (cell == "-")
                row.push_back(29);
            else if (cell == ".")
                row.push_back(0);
            else if (cell == "x")
                row.push_back(-2);
            else if (cost) {
                int64_t v = 1;
                for (int k = std::stoi(cell); k > 0; --k)
                    v *= 10;
                row.push_back(v);
            } else {
                row.push_back(std::stoi(cell));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ziz_test

#endif
