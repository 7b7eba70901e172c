/* The packed, length-prefixed and redo-log forms of generated values of
   every simple, decimal and date-time code in every state, against bytes that a Python struct
   generator wrote from the layouts alone (tests/types/gen_value_forms.py):
   each writer writes exactly those bytes and sizes them beforehand, and
   the readers read them back to a node that writes them again. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "test_paths.h"
#include "types/dop_msg.h"
#include "types/dop_pack.h"
#include "types/nstr.h"
#include "value_node.h"

namespace {

// Replays a table of generated values through the three writers and compares the bytes with the
// expected hex text. value_forms_rows reads the table, value_forms_node turns the text of a row
// into a node, and the test sizes, writes and compares it. Packed and simple forms are then read
// back and written again, which must give the same bytes; the redo-log form is checked on the
// writing side only. Nodes and strings allocated by the readers come from mem_, whose live count
// must end at zero.
class ValueFormsGen : public ziz_test::ValueTest {};

// The form letter selects the writer: P is packed, S is simple, and other letters mean the redo
// log. How value is spelled depends on code, and hex holds two digits for each expected byte.
struct ValueFormsRow {
    char form;
    uint32_t code;
    uint32_t state;
    std::string value;
    std::string hex;
};

std::vector<ValueFormsRow> value_forms_rows()
{
    std::vector<ValueFormsRow> rows;
    // A file that cannot be opened gives no rows and no error here; the row count asserted in the
    // test catches it.
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/types/value_forms.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        ValueFormsRow r;
        std::string form, code, state;
        // Splitting on tabs rather than on white space keeps blanks inside a value and lets a
        // value be empty.
        std::getline(fields, form, '\t');
        std::getline(fields, code, '\t');
        std::getline(fields, state, '\t');
        std::getline(fields, r.value, '\t');
        std::getline(fields, r.hex, '\t');
        r.form = form[0];
        r.code = static_cast<uint32_t>(std::stoul(code));
        r.state = static_cast<uint32_t>(std::stoul(state));
        rows.push_back(r);
    }
    return rows;
}

std::vector<int64_t> value_forms_numbers(const std::string& text, char sep)
{
    // Signs are kept, so "1,-2" split at the comma gives 1 and -2.
    std::vector<int64_t> out;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, sep))
        out.push_back(std::stoll(part));
    return out;
}

/* The node of a row's value; long strings borrow from keep. */
ziz_test::ValueNode value_forms_node(const ValueFormsRow& r, std::string* keep)
{
    ziz_test::ValueNode n;
    // A node starts zeroed, with a null data pointer. Pointing it at its own inline bytes lets
    // ValueNode::copy redirect the pointer when the node is copied.
    n.s.data = n.s.inline_data;
    switch (r.code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: {
        // The text is followed by a bar and the count of trailing blanks. Searching from the right
        // allows bars in the text: "a|b|3" is "a|b" with 3 blanks.
        const size_t bar = r.value.rfind('|');
        *keep = r.value.substr(0, bar);
        n = ziz_test::value_str(*keep, static_cast<uint32_t>(std::stoul(r.value.substr(bar + 1))));
        break;
    }
    case NTYPE_BINARY: case NTYPE_VARBINARY: {
        const std::vector<uint8_t> b = ziz_test::value_hex(r.value);
        keep->assign(b.begin(), b.end());
        nstr_assign_fast(&n.s, static_cast<uint32_t>(keep->size()),
                         reinterpret_cast<const uint8_t*>(keep->data()));
        break;
    }
    case NTYPE_REAL: {
        // The value is given as the hex of its bits, so 3f800000 is 1.0 and no decimal conversion
        // can change a bit.
        const auto bits = static_cast<uint32_t>(std::stoul(r.value, nullptr, 16));
        std::memcpy(&n.r.val, &bits, 4);
        break;
    }
    case NTYPE_DOUBLE: {
        const uint64_t bits = std::stoull(r.value, nullptr, 16);
        std::memcpy(&n.f.val, &bits, 8);
        break;
    }
    case NTYPE_BIGINT:
        n.b.val = std::stoll(r.value);
        break;
    case NTYPE_DEC:
        // Expected rather than asserted, because a fatal assertion cannot be used in a function
        // that returns a value.
        EXPECT_EQ(xdec_from_char(&n.x.val, r.value.c_str(),
                                 static_cast<uint32_t>(r.value.size())),
                  0);
        break;
    case NTYPE_ROWID: {
        const std::vector<int64_t> v = value_forms_numbers(r.value, '.');
        n.id.val = zqrd{static_cast<uint16_t>(v[0]), static_cast<uint32_t>(v[1]), v[2]};
        break;
    }
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ: {
        int32_t f[8] = {};
        // All eight numbers must be present. The part after the point is read as a plain integer,
        // so .05 gives 5.
        EXPECT_EQ(std::sscanf(r.value.c_str(), "%d-%d-%d %d:%d:%d.%d %d", &f[0], &f[1], &f[2],
                              &f[3], &f[4], &f[5], &f[6], &f[7]),
                  8);
        zqtime_encode_without_check(&n.t.val, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        break;
    }
    case NTYPE_INTERVAL_YM: case NTYPE_INTERVAL_DT: {
        const std::vector<int64_t> v = value_forms_numbers(r.value, ',');
        for (size_t i = 0; i < v.size(); ++i) {
            const auto w = static_cast<uint32_t>(v[i]);
            // Part i goes to byte 4 + 4 * i, so the third lands at byte 12. The cast to unsigned
            // keeps the bit pattern of a negative part.
            std::memcpy(n.raw + 4 + 4 * i, &w, 4);
        }
        break;
    }
    default:
        n.i.val = static_cast<int32_t>(std::stoll(r.value));
        break;
    }
    // Set last, since the string case replaces the whole node and would wipe out a state written
    // earlier.
    n.d.flag = r.state;
    return n;
}

TEST_F(ValueFormsGen, WritersEqualTheGeneratorAndReadersRoundTrip)
{
    const std::vector<ValueFormsRow> rows = value_forms_rows();
    // Without this bound an absent or cut-off table would pass with few rows or none.
    ASSERT_GT(rows.size(), 610u);
    for (const ValueFormsRow& r : rows) {
        SCOPED_TRACE(std::string(1, r.form) + " code " + std::to_string(r.code) + " state " +
                     std::to_string(r.state) + " " + r.value);
        std::string keep;
        const ziz_test::ValueNode n = value_forms_node(r, &keep);
        // Sixteen spare bytes of 0xEE follow the expected ones. For ten hex digits the buffer has
        // 21 bytes, and out[5] must still be 0xEE after the write.
        std::vector<uint8_t> out(r.hex.size() / 2 + 16, 0xEE);
        uint32_t size = 0, written = 0;
        switch (r.form) {
        case 'P':
            size = dop_data_size_calc(&n.d, r.code);
            written = dop_data_pack(out.data(), nullptr, &n.d, r.code);
            break;
        case 'S':
            size = dop_data_size_calc_simple(&n.d, r.code);
            written = dop_data_pack_simple(s(), out.data(), &n.d, r.code);
            break;
        default:
            size = dop_data_size_calc_for_rlog2(&n.d, r.code);
            written = dop_data_pack_for_rlog2(s(), out.data(), &n.d, r.code);
            break;
        }
        // Fatal, because the read-back below would make no sense on wrong bytes. It also proves
        // that written is half the hex length, which keeps out[written] inside the buffer.
        ASSERT_EQ(ziz_test::value_show(out.data(), written), r.hex);
        EXPECT_EQ(size, written);
        EXPECT_EQ(out[written], 0xEE);

        if (r.form == 'P') {
            dop_data* back = nullptr;
            int32_t rc = 0;
            // This reader is not told the code and hands back a node of its own, which
            // dop_data_free must release.
            ASSERT_EQ(ziz_types::dop_data_unpack_bounded(s(), mem_.get(), out.data(), written,
                                                         &back, &rc),
                      written);
            ASSERT_EQ(rc, 0);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->flag, r.state);
            std::vector<uint8_t> again(written, 0);
            EXPECT_EQ(dop_data_pack(again.data(), nullptr, back, r.code), written);
            EXPECT_EQ(ziz_test::value_show(again.data(), written), r.hex);
            dop_data_free(s(), mem_.get(), back, r.code);
        } else if (r.form == 'S') {
            ziz_test::ValueNode back;
            // The simple reader fills the caller's node, so its data pointer is made valid first.
            back.s.data = back.s.inline_data;
            int32_t rc = 0;
            ASSERT_EQ(ziz_types::dop_data_unpack_simple_bounded(s(), mem_.get(), out.data(),
                                                                written, r.code, &back.d, &rc),
                      written);
            ASSERT_EQ(rc, 0);
            // The simple form keeps only whether there is a value: any other state comes back as
            // DOP_FLAG_NULL, and still packs to the same bytes.
            EXPECT_EQ(back.d.flag, r.state == DOP_FLAG_VALUE ? DOP_FLAG_VALUE : DOP_FLAG_NULL);
            std::vector<uint8_t> again(written, 0);
            EXPECT_EQ(dop_data_pack_simple(s(), again.data(), &back.d, r.code), written);
            EXPECT_EQ(ziz_test::value_show(again.data(), written), r.hex);
            // Only string codes may be cleared; for others the union holds a different member
            // where the string fields would be.
            if (ziz_types::has_nstr_payload(r.code))
                nstr_clear(s(), mem_.get(), &back.s);
        }
    }
    EXPECT_EQ(mem_.live(), 0u);
}

}  // namespace
