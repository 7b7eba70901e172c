/* What the rows tests share: a batch of INT columns filled from rows of
   optional values (none for a NULL cell), freed with a check that nothing
   of its memory is left. */
#ifndef ZIZ_TEST_ROWS_UTIL_H
#define ZIZ_TEST_ROWS_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "batch/bdta3.h"
#include "types/ntype.h"

namespace ziz_test {

using RowsVal = std::optional<int32_t>;
using RowsRow = std::vector<RowsVal>;

class RowsIntBatch {
public:
    RowsIntBatch(uint16_t n_cols, const std::vector<RowsRow>& data)
    {
        std::vector<uint16_t> types(n_cols, NTYPE_INT);
        b = bdta3_create_with_col_data(nullptr, mem.get(), n_cols, types.data(),
                                       uint32_t(std::max<size_t>(data.size(), 1)));
        b->n_rows = uint32_t(data.size());
        for (uint32_t r = 0; r < data.size(); ++r)
            for (uint16_t c = 0; c < n_cols; ++c) {
                b->cols[c].data->states[r] = data[r][c] ? 1 : 0;
                static_cast<int32_t*>(b->cols[c].data->values)[r] = data[r][c].value_or(-999);
                if (!data[r][c])
                    b->cols[c].all_present = 0;
            }
    }
    ~RowsIntBatch()
    {
        bdta3_free2(nullptr, mem.get(), b);
        EXPECT_EQ(mem.live(), 0u);
    }
    RowsIntBatch(const RowsIntBatch&) = delete;
    RowsIntBatch& operator=(const RowsIntBatch&) = delete;
    /* Forces a state byte (and marks the column as having absent rows). */
    void state(uint16_t c, uint32_t r, uint8_t s)
    {
        b->cols[c].data->states[r] = s;
        b->cols[c].all_present = 0;
    }
    CountingObj mem;
    bdta* b = nullptr;
};

/* The cells of a table field: text split at sep. */
inline std::vector<std::string> rows_split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
        out.push_back(s.substr(start, at - start));
    out.push_back(s.substr(start));
    return out;
}

/* Numbers between commas; "-" for none. */
inline std::vector<int64_t> rows_numbers(const std::string& s)
{
    std::vector<int64_t> out;
    if (s != "-")
        for (const std::string& cell : rows_split(s, ','))
            out.push_back(std::stoll(cell));
    return out;
}

}  // namespace ziz_test

#endif
