/* Tests of server values fetched into the C integer, floating-point and BIT
   buffers. The table of cases is worked out by scripts/conv_cases/
   fetch_num.py with Python's integers, decimal and struct; every case runs
   through the fetch dispatcher into a destination preset to A5, so that a
   refused value shows it untouched. A few named cases spell out the rules
   an application meets most. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conv_builders.h"
#include "convert/cnvt_funcs.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"
#include "text_table.h"

namespace {

using ziz_test::kUnwritten;

/* The ROWID layout the case module packs with. */
void rowid_layout(zpi_zone_info* zone)
{
    zone->rowid_epno_bits = 4;
    zone->rowid_real_bits = 48;
    zone->rowid_max_hpno = 4095;
    zone->rowid_max_epno = 15;
}

using ziz_test::dec_record;
using ziz_test::from_hex;

struct Fetched {
    int32_t code;
    std::vector<uint8_t> dst;
    int32_t used;
    int64_t written;
    int64_t full;
};

Fetched fetch(const zpi_dtype_info& type, const std::vector<uint8_t>& src, int16_t ctype,
              const zpi_zone_info* zone)
{
    Fetched f{0, std::vector<uint8_t>(16, kUnwritten), 0, 0, 0};
    f.code = zpi_dtype2ctype(&type, src.data(), static_cast<uint32_t>(src.size()), ctype,
                             f.dst.data(), static_cast<int64_t>(f.dst.size()), zone, 1, &f.used,
                             &f.written, &f.full);
    return f;
}

TEST(FetchNum, CaseTable)
{
    const ziz_test::TextTableSection cases =
        ziz_test::read_tsv("tests/fixtures/convert/fetch_num.tsv");
    ASSERT_EQ(cases.columns,
              (std::vector<std::string>{"label", "type", "length", "scale", "source", "ctype",
                                        "point", "code", "dst", "used", "written", "full"}));
    for (const ziz_test::TextTableRow& row : cases.rows) {
        const std::vector<std::string>& f = row.fields;
        SCOPED_TRACE(f[0] + " into C type " + f[5] + " with '" + f[6] + "'");

        const zpi_dtype_info type = ziz_test::dtype(static_cast<uint32_t>(std::stoul(f[1])),
                                                    static_cast<uint32_t>(std::stoul(f[2])),
                                                    static_cast<uint32_t>(std::stoul(f[3])));
        const std::vector<uint8_t> src =
            f[4].rfind("dec:", 0) == 0 ? dec_record(f[4].substr(4)) : from_hex(f[4]);
        ziz_test::ZoneBuilder zone;
        zone.nls(f[6][0], f[6][0] == ',' ? '.' : ',');
        rowid_layout(zone.mut());

        const Fetched got = fetch(type, src, static_cast<int16_t>(std::stoi(f[5])), zone.get());
        const std::vector<uint8_t> want = from_hex(f[8]);
        EXPECT_EQ(got.code, std::stoi(f[7]));
        EXPECT_EQ(std::vector<uint8_t>(got.dst.begin(), got.dst.begin() + want.size()), want);
        for (size_t i = want.size(); i < got.dst.size(); ++i)
            ASSERT_EQ(got.dst[i], kUnwritten) << "byte " << i << " written";
        const int used = std::stoi(f[9]);
        EXPECT_EQ(got.used, used < 0 ? static_cast<int32_t>(src.size()) : used);
        EXPECT_EQ(got.written, std::stoll(f[10]));
        EXPECT_EQ(got.full, std::stoll(f[11]));
    }
    /* The module writes every source into every cell it has. */
    EXPECT_GT(cases.rows.size(), 2000u);
}

/* The rules an application meets most, spelled out. */
TEST(FetchNum, NamedCases)
{
    ziz_test::ZoneBuilder zone;
    auto as_double = [](double x) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &x, 8);
        return b;
    };
    const zpi_dtype_info dbl = ziz_test::dtype(11, 8);

    Fetched f = fetch(dbl, as_double(127.9), 8, zone.get());
    EXPECT_EQ(f.code, 70005);
    EXPECT_EQ(static_cast<int8_t>(f.dst[0]), 127);
    EXPECT_EQ(fetch(dbl, as_double(128.0), 8, zone.get()).code, -70012);

    /* A fraction or a bound that a REAL cannot hold is not saturated. */
    const zpi_dtype_info real = ziz_test::dtype(10, 4);
    float two31 = 2147483648.0f;
    std::vector<uint8_t> rb(4);
    std::memcpy(rb.data(), &two31, 4);
    f = fetch(real, rb, 3, zone.get());
    EXPECT_EQ(f.code, -70012);
    EXPECT_EQ(f.dst[0], kUnwritten);

    /* NaN is no integer and no truth value. */
    for (int16_t c : {1, 3, 4, 7, 8, 9, 10, 11})
        EXPECT_EQ(fetch(dbl, as_double(std::nan("")), c, zone.get()).code, -70012) << c;

    /* INT -1: ULONG refuses the two's complement; UBIGINT fails the
       conversion. */
    const zpi_dtype_info i32 = ziz_test::dtype(7, 4);
    const std::vector<uint8_t> minus_one = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(fetch(i32, minus_one, 4, zone.get()).code, -70012);
    EXPECT_EQ(fetch(i32, minus_one, 11, zone.get()).code, -70013);

    /* Text: blanks around, rounding, exponents, the session's decimal
       character; blank text is refused before the converter, a tab by it. */
    const zpi_dtype_info vc = ziz_test::dtype(2, 20);
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    f = fetch(vc, text(" 12.5 "), 1, zone.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(f.dst[0] | (f.dst[1] << 8), 13);
    EXPECT_EQ(f.used, 6);
    EXPECT_EQ(fetch(vc, text("12x"), 1, zone.get()).code, -70011);
    EXPECT_EQ(fetch(vc, text("   "), 3, zone.get()).code, -70014);
    EXPECT_EQ(fetch(vc, text("\t"), 3, zone.get()).code, -70011);
    EXPECT_EQ(fetch(vc, text("0.4"), 7, zone.get()).dst[0], 0);
    EXPECT_EQ(fetch(dbl, as_double(0.4), 7, zone.get()).dst[0], 1);
    ziz_test::ZoneBuilder comma;
    comma.nls(',', '.');
    f = fetch(vc, text("1,5"), 3, comma.get());
    EXPECT_EQ(f.code, 70000);
    EXPECT_EQ(f.dst[0], 2);

    /* A fixed-size value shorter than its type is not read past its end. */
    const std::vector<uint8_t> two = {0x01, 0x00};
    f = fetch(i32, two, 3, zone.get());
    EXPECT_EQ(f.code, -70012);
    EXPECT_EQ(f.used, 0);
    EXPECT_EQ(f.dst[0], kUnwritten);
    EXPECT_EQ(fetch(dbl, two, 6, zone.get()).code, -70012);
    EXPECT_EQ(fetch(ziz_test::dtype(21, 24, 0x0C26), two, 3, zone.get()).code, -70012);

    /* DOUBLE 1e-40 has no single form; the text 1e-40 keeps its subnormal. */
    EXPECT_EQ(fetch(dbl, as_double(1e-40), 5, zone.get()).code, -70012);
    f = fetch(vc, text("1e-40"), 5, zone.get());
    EXPECT_EQ(f.code, 70000);
    float sub;
    std::memcpy(&sub, f.dst.data(), 4);
    EXPECT_EQ(sub, 1e-40f);
    EXPECT_EQ(std::fpclassify(sub), FP_SUBNORMAL);
}

}  // namespace
