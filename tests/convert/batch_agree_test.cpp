/* Every single-value fetch case into a C integer, float or bit, run again
   as a one-row batch and as row 4 of a five-row batch (a run from row 2
   with a NULL row before it): the batch must give the single value's
   element, or the single value's failure, except where batches differ on
   purpose: no 70005 for floating sources, STINYINT and UTINYINT testing
   the floating value itself, DEC into BIT set by any non-zero decimal, text
   into FLOAT and DOUBLE read with a full stop, INT below zero into UBIGINT
   failing as out of range, and interval kinds refused for the whole call. */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_frame.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "text_ref.h"
#include "text_table.h"

namespace {

using namespace ziz_test;

template <typename T>
T read_as(const std::vector<uint8_t>& b)
{
    T v{};
    std::memcpy(&v, b.data(), sizeof v);
    return v;
}

struct Single {
    std::string label;
    uint32_t type, length, scale;
    std::string source;
    int16_t ctype;
    char point;
    int32_t code;
    std::string dst;
};

/* The batch element of a single case's fixed-size source, or nullopt for a
   source a batch does not hold in that form. */
std::optional<std::vector<uint8_t>> element(const Single& c, const std::vector<uint8_t>& src)
{
    switch (c.type) {
    case 3:
        return raw_bytes<int32_t>(src.at(0) != 0 ? 1 : 0);
    case 5:
        return raw_bytes<int32_t>(static_cast<int8_t>(src.at(0)));
    case 6:
        return raw_bytes<int32_t>(read_as<int16_t>(src));
    case 7:
        return raw_bytes<int32_t>(read_as<int32_t>(src));
    case 8:
    case 10:
    case 11:
    case 20:
    case 21:
        return src;
    case 28: {
        zqrd rd{};
        rd.epno = static_cast<uint16_t>(src.at(0) << 8 | src.at(1));
        for (int i = 2; i < 6; ++i)
            rd.hpno = rd.hpno << 8 | src.at(i);
        uint64_t row = 0;
        for (int i = 6; i < 12; ++i)
            row = row << 8 | src.at(i);
        rd.rowno = static_cast<int64_t>(row);
        return raw_bytes(rd);
    }
    default:
        return std::nullopt;
    }
}

/* The width of a numeric C type; DEFAULT takes the width of the type its
   column's class resolves to. */
uint32_t width(int16_t ctype, uint32_t type)
{
    static const uint32_t w[] = {0, 2, 2, 4, 4, 4, 8, 1, 1, 1, 8, 8};
    if (ctype == ZSQL_C_DEFAULT) {
        switch (type) {
        case 6:
            return 2;
        case 7:
        case 10:
            return 4;
        case 8:
        case 9:
        case 11:
            return 8;
        default:
            return 1;
        }
    }
    return w[ctype];
}

std::string upper(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

bool is_floating(uint32_t type) { return type == 10 || type == 11; }

/* The batch outcome where it differs from the single one on purpose;
   nullopt when the case is to be skipped as a call-level difference. */
struct Expect {
    int32_t code;
    std::string dst;
};

std::optional<Expect> batch_expect(const Single& c, const std::vector<uint8_t>& src)
{
    Expect e{c.code, c.dst};
    const bool int_target = c.ctype != 5 && c.ctype != 6 && c.ctype != 7;
    if (is_floating(c.type) && int_target) {
        const double x = c.type == 10 ? read_as<float>(src) : read_as<double>(src);
        if (e.code == 70005)
            e.code = 70000;
        if (c.ctype == ZSQL_C_STINYINT && (x < -128.0 || x > 127.0))
            e = {-70012, ""};
        if (c.ctype == ZSQL_C_UTINYINT && (x < 0 || x > 255.0))
            e = {-70012, ""};
    }
    if (c.type == 9 && c.ctype == ZSQL_C_BIT)
        e = {70000, c.source == "dec:0" || c.source == "dec:-0" ? "00" : "01"};
    if (c.type == 7 && c.ctype == ZSQL_C_UBIGINT && c.code == -70013)
        e.code = -70012;
    return e;
}

TEST(BatchAgree, EverySingleFetchCaseAsBatchRows)
{
    const TextTableSection cases = read_tsv("tests/fixtures/convert/fetch_num.tsv");
    ASSERT_EQ(cases.columns.size(), 12u);
    int compared = 0, skipped = 0;
    for (const TextTableRow& row : cases.rows) {
        const std::vector<std::string>& f = row.fields;
        const Single c{f[0],
                       static_cast<uint32_t>(std::stoul(f[1])),
                       static_cast<uint32_t>(std::stoul(f[2])),
                       static_cast<uint32_t>(std::stoul(f[3])),
                       f[4],
                       static_cast<int16_t>(std::stoi(f[5])),
                       f[6].at(0),
                       std::stoi(f[7]),
                       f[8]};
        SCOPED_TRACE(c.label + " into C type " + f[5] + " with '" + f[6] + "'");
        const bool text = c.type <= 2;
        const bool iv = c.type == 20 || c.type == 21;
        /* A batch holds no CLOB, BOOLEAN or short fixed-size value; floating
           text with another decimal character, interval kinds and BINARY
           other than into 64-bit targets differ per call. */
        const std::vector<uint8_t> src =
            c.source.rfind("dec:", 0) == 0 ? std::vector<uint8_t>() : from_hex(c.source);
        const bool short_fixed = !text && c.type != 9 && c.type != 17 && c.type != 28 &&
                                 src.size() != c.length;
        if (c.type == 19 || c.type == 13 || short_fixed ||
            (text && (c.ctype == 5 || c.ctype == 6) && c.point != '.') ||
            (iv && (c.code == -70008 || c.code == -70000))) {
            ++skipped;
            continue;
        }
        std::optional<std::vector<uint8_t>> e;
        bool strings = text || c.type == 17;
        if (c.type == 9) {
            xdec x;
            const std::string t = c.source.substr(4);
            ASSERT_EQ(xdec_from_char(&x, t.data(), static_cast<uint32_t>(t.size())), 0);
            e = raw_bytes(x);
        } else if (!strings) {
            e = element(c, src);
            ASSERT_TRUE(e.has_value());
        }
        const std::optional<Expect> want = batch_expect(c, src);
        const std::string held(src.begin(), src.end());
        const auto make = [&](const std::vector<bool>& present) {
            if (strings) {
                std::vector<std::optional<std::string>> rows;
                for (bool p : present)
                    rows.push_back(p ? std::optional<std::string>(held) : std::nullopt);
                return BatchColumn::strings(rows, text);
            }
            std::vector<std::optional<std::vector<uint8_t>>> rows;
            for (bool p : present)
                rows.push_back(p ? e : std::nullopt);
            return BatchColumn(static_cast<uint32_t>(e->size()), rows);
        };
        ZoneBuilder zone;
        zone.nls(c.point, c.point == ',' ? '.' : ',');
        zone.mut()->rowid_epno_bits = 4;
        zone.mut()->rowid_real_bits = 48;
        zone.mut()->rowid_max_hpno = 4095;
        zone.mut()->rowid_max_epno = 15;
        const zpi_dtype_info t = dtype(c.type, c.length, c.scale);
        const uint32_t w = width(c.ctype, c.type);
        const struct {
            std::vector<bool> present;
            uint32_t first, count, out;
        } runs[] = {{{true}, 0, 1, 0}, {{true, true, true, false, true}, 2, 3, 2}};
        for (const auto& r : runs) {
            BatchColumn col = make(r.present);
            BoundArrays b(r.count, w);
            RowErrors errs(r.count);
            /* A pair without a single converter has no batch one either. */
            const int32_t call = c.code == ZPI_CNVT_NO_PAIR ? ZPI_CNVT_NO_PAIR : ZPI_CNVT_OK;
            ASSERT_EQ(zpi_dtype2ctype_ex(&t, col.get(), r.first, r.count, c.ctype, zone.get(),
                                         nullptr, nullptr, &b.buf, errs.get()),
                      call);
            if (call != ZPI_CNVT_OK) {
                EXPECT_TRUE(b.untouched(r.out));
                EXPECT_TRUE(errs.records().empty());
                continue;
            }
            const std::vector<RowErrors::Rec> recs = errs.records();
            if (want->code >= 0) {
                EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(b.element(r.out)), w)),
                          upper(want->dst));
                EXPECT_EQ(b.ind[r.out], 0);
                EXPECT_TRUE(recs.empty()) << "batches record no warning";
            } else {
                EXPECT_TRUE(b.untouched(r.out));
                ASSERT_FALSE(recs.empty());
                EXPECT_EQ(recs.back().code, want->code);
                EXPECT_EQ(recs.back().row, static_cast<int64_t>(r.out + 1));
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 1500);
    EXPECT_LT(skipped, compared / 4);
}

}  // namespace
