/* Column batches into C integers, floats and bits, over the case table of
   tests/fixtures/convert/batch_num.tsv: each case runs as a one-row batch
   and inside a five-row batch whose run starts at row 2 around a NULL row,
   and must give the same element, lengths and row record in both. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_frame.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "text_ref.h"
#include "text_table.h"

namespace {

using namespace ziz_test;

// One row of the table. `value` stays text until num_element or column turns it into the form
// named by `src`. `bytes` is the expected element in hex and `used` the expected entry of the used
// array.
struct Case {
    int line;
    std::string name, src;
    uint32_t type, length, scale;
    std::string value;
    int16_t ctype;
    char nls;
    int32_t code;
    std::string bytes;
    std::string used;
};

// Sizes the bound arrays and gives the lengths a converted row must report. C types not listed
// count as one byte, so a wider type needs its own case here.
uint32_t width_of(int16_t ctype)
{
    switch (ctype) {
    case ZSQL_C_SSHORT:
    case ZSQL_C_USHORT:
        return 2;
    case ZSQL_C_SLONG:
    case ZSQL_C_ULONG:
    case ZSQL_C_FLOAT:
        return 4;
    case ZSQL_C_DOUBLE:
    case ZSQL_C_SBIGINT:
    case ZSQL_C_UBIGINT:
        return 8;
    default:
        return 1;
    }
}

std::vector<int64_t> numbers(const std::string& text)
{
    std::istringstream in(text);
    std::vector<int64_t> out;
    int64_t v;
    while (in >> v)
        out.push_back(v);
    return out;
}

/* The element of one fixed-size row as the batch holds it. */
std::vector<uint8_t> num_element(const Case& c)
{
    // Batches hold these four types as 32-bit integers, whatever the width of the column type.
    if (c.src == "bit" || c.src == "tinyint" || c.src == "smallint" || c.src == "int")
        return raw_bytes(static_cast<int32_t>(std::stoll(c.value)));
    if (c.src == "bigint")
        return raw_bytes(static_cast<int64_t>(std::stoll(c.value)));
    // Parsed straight to float, so the decimal text is rounded once and not first to double.
    if (c.src == "real")
        return raw_bytes(std::strtof(c.value.c_str(), nullptr));
    if (c.src == "double")
        return raw_bytes(std::strtod(c.value.c_str(), nullptr));
    if (c.src == "dec") {
        xdec x;
        EXPECT_EQ(xdec_from_char(&x, c.value.data(), static_cast<uint32_t>(c.value.size())), 0)
            << c.value;
        return raw_bytes(x);
    }
    // Any source name not matched above is read as an interval: two numbers for "ivym", five for
    // the other kind. at() throws if the table gives fewer.
    const std::vector<int64_t> f = numbers(c.value);
    if (c.src == "ivym") {
        // The scale goes into the value itself as well as into the column type that the tests
        // build.
        interval_ym v{static_cast<int32_t>(f.at(0)), static_cast<int32_t>(f.at(1)), c.scale};
        return raw_bytes(v);
    }
    interval_dt v{static_cast<int32_t>(f.at(0)), static_cast<int32_t>(f.at(1)),
                  static_cast<int32_t>(f.at(2)), static_cast<int32_t>(f.at(3)),
                  static_cast<int32_t>(f.at(4)), c.scale};
    return raw_bytes(v);
}

/* A column with the case's value in the rows marked present. */
BatchColumn column(const Case& c, const std::vector<bool>& present)
{
    // Strings have varying lengths and take another builder than fixed-size elements. Binary
    // values are written in hex in the table and decoded here, while varchar text is used as it
    // stands.
    if (c.src == "varchar" || c.src == "binary") {
        std::string held = c.value;
        if (c.src == "binary") {
            const std::vector<uint8_t> b = from_hex(c.value);
            held.assign(b.begin(), b.end());
        }
        std::vector<std::optional<std::string>> rows;
        for (bool p : present)
            rows.push_back(p ? std::optional<std::string>(held) : std::nullopt);
        return BatchColumn::strings(rows, c.src == "varchar");
    }
    const std::vector<uint8_t> e = num_element(c);
    std::vector<std::optional<std::vector<uint8_t>>> rows;
    for (bool p : present)
        rows.push_back(p ? std::optional<std::vector<uint8_t>>(e) : std::nullopt);
    return BatchColumn(static_cast<uint32_t>(e.size()), rows);
}

std::vector<Case> read_cases(const char* section)
{
    const TextTable table = read_text_table("tests/fixtures/convert/batch_num.tsv");
    std::vector<Case> out;
    const auto it = table.find(section);
    if (it == table.end()) {
        // A missing section fails the test here, and the empty list then stops the caller at its
        // own size check.
        ADD_FAILURE() << "no section " << section;
        return out;
    }
    for (const TextTableRow& r : it->second.rows) {
        const auto& f = r.fields;
        Case c;
        c.line = r.line;
        c.name = f.at(0);
        c.src = f.at(1);
        c.type = static_cast<uint32_t>(std::stoul(f.at(2)));
        c.length = static_cast<uint32_t>(std::stoul(f.at(3)));
        c.scale = static_cast<uint32_t>(std::stoul(f.at(4)));
        c.value = f.at(5);
        c.ctype = static_cast<int16_t>(std::stoi(f.at(6)));
        // Rows of eight fields have no decimal character, so their code is field 8 - 1 = 7. In
        // longer rows the character is field 7 and the code field 8.
        c.code = std::stoi(f.at(8 - (f.size() == 8 ? 1 : 0)));
        // Short rows leave `nls` unset and `bytes` and `used` empty, so a test over them must not
        // read these.
        if (f.size() > 8) {
            c.nls = f.at(7).at(0);
            c.bytes = f.at(9);
            c.used = f.at(10);
        }
        out.push_back(c);
    }
    return out;
}

/* Checks element `out` of a run against the case; `row` is its record row. */
void expect_row(const Case& c, BoundArrays& b, RowErrors& errs, const std::vector<int32_t>& used,
                const std::vector<uint64_t>& written, uint32_t out, size_t rec_index)
{
    const uint32_t w = width_of(c.ctype);
    if (c.code == ZPI_CNVT_OK) {
        EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(b.element(out)), w)), c.bytes);
        EXPECT_EQ(b.ind[out], 0);
        // Both length arrays and the written count must give the full element width.
        EXPECT_EQ(b.oct[out], w);
        EXPECT_EQ(b.len[out], w);
        EXPECT_EQ(used[out], std::stoi(c.used));
        EXPECT_EQ(written[out], w);
        EXPECT_EQ(errs.flag(out), 0);
        EXPECT_EQ(errs.status(out), 0xA5A5) << "a converted row keeps its status";
        return;
    }
    EXPECT_TRUE(b.untouched(out)) << "a failed row writes no element";
    // A failed row leaves its indicator and lengths at their fill values, so a caller can learn of
    // the failure only from the row errors.
    EXPECT_EQ(b.ind[out], kUnwrittenI64);
    EXPECT_EQ(b.oct[out], kUnwrittenI64);
    EXPECT_EQ(b.len[out], kUnwrittenI64);
    EXPECT_EQ(used[out], -1);
    EXPECT_EQ(errs.flag(out), 1);
    EXPECT_EQ(errs.status(out), ZPI_ROW_ERROR);
    const std::vector<RowErrors::Rec> recs = errs.records();
    // Stops here if the record is missing, before the list is indexed.
    ASSERT_GT(recs.size(), rec_index);
    EXPECT_EQ(recs[rec_index].code, c.code);
    // Record rows count from 1 on top of the base 100 given to RowErrors, so output 2 is recorded
    // as row 103. The 7 is the column given there.
    EXPECT_EQ(recs[rec_index].row, static_cast<int64_t>(100 + out + 1));
    EXPECT_EQ(recs[rec_index].column, 7);
}

TEST(BatchNum, EveryCaseAloneAndInAFiveRowRun)
{
    const std::vector<Case> cases = read_cases("rows");
    // Keeps a table that was cut short or read wrongly from passing with few cases.
    ASSERT_GT(cases.size(), 1000u);
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.name);
        ZoneBuilder zone;
        // The second character is chosen to differ from the decimal character.
        zone.nls(c.nls, c.nls == ',' ? '.' : ',');
        const zpi_dtype_info t = dtype(c.type, c.length, c.scale);
        const uint32_t w = width_of(c.ctype);
        const uint32_t errors_expected = c.code == ZPI_CNVT_OK ? 0 : 1;
        /* Alone, then as rows 2 and 4 of a run from row 2 over a NULL row. */
        const struct {
            std::vector<bool> present;
            uint32_t first, count;
            std::vector<uint32_t> outs;
        } runs[] = {{{true}, 0, 1, {0}}, {{true, true, true, false, true}, 2, 3, {0, 2}}};
        for (const auto& r : runs) {
            BatchColumn col = column(c, r.present);
            BoundArrays b(r.count, w);
            RowErrors errs(r.count, true, 100, 7);
            // The fills, -1 for used and 0 for written, differ from what a converted row must
            // report, since a width is at least 1.
            std::vector<int32_t> used(r.count, -1);
            std::vector<uint64_t> written(r.count, 0);
            // The call answers OK even when rows fail, as row failures are reported through `errs`
            // alone.
            ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), r.first, r.count, c.ctype, zone.get(),
                                         used.data(), written.data(), &b.buf, errs.get()),
                      ZPI_CNVT_OK);
            // Both value rows hold the same value and fail alike, so the k-th value row matches
            // the k-th record.
            for (size_t k = 0; k < r.outs.size(); ++k)
                expect_row(c, b, errs, used, written, r.outs[k], k);
            if (r.count > 1) {
                EXPECT_TRUE(b.untouched(1));
                // NULL is reported by the indicator alone and is not an error: element and length
                // stay unwritten, and the error count below leaves the row out.
                EXPECT_EQ(b.ind[1], ZPI_NULL_DATA);
                EXPECT_EQ(b.oct[1], kUnwrittenI64);
            }
            EXPECT_EQ(errs.get()->err_count, r.outs.size() * errors_expected);
            EXPECT_EQ(errs.get()->warn_count, 0u) << "batches record no warning";
        }
    }
}

TEST(BatchNum, ATwoFieldIntervalKindFailsTheCallBeforeAnyRow)
{
    const std::vector<Case> cases = read_cases("calls");
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.name);
        ZoneBuilder zone;
        const zpi_dtype_info t = dtype(c.type, c.length, c.scale);
        BatchColumn col = column(c, {true, false});
        // Eight bytes is the largest width that width_of gives, so the arrays have room for any
        // target type.
        BoundArrays b(2, 8);
        RowErrors errs(2);
        std::vector<int32_t> used(2, -1);
        // Here the code is the answer of the call itself and not a row record, so the error list
        // must stay empty.
        EXPECT_EQ(zpi_dtype2ctype_ex(&t, col.get(), 0, 2, c.ctype, zone.get(), used.data(),
                                     nullptr, &b.buf, errs.get()),
                  c.code);
        EXPECT_TRUE(b.untouched(0));
        EXPECT_EQ(b.ind[0], kUnwrittenI64);
        EXPECT_EQ(b.ind[1], kUnwrittenI64) << "not even the NULL row is looked at";
        EXPECT_EQ(used[0], -1);
        EXPECT_TRUE(errs.records().empty());
    }
}

}  // namespace
