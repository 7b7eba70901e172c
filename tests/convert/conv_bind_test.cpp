/* Binding application values to server numbers and server text, through
   the dispatcher as statement execution calls it. The case table is written
   by scripts/conv_cases/bind.py from Python's own arithmetic and codecs;
   the tests here add what a table row cannot show: bytes past the written
   value left alone, the column limit of undeclared lengths, and the code
   pages against iconv and ICU. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "command.h"
#include "conv_builders.h"
#include "convert/cnvt_funcs.h"
#include "convert/conv_bind_text.h"
#include "temp_dir.h"
#include "text_ref.h"
#include "text_table.h"

namespace {

using ziz_test::kUnwritten;
using ziz_test::ZoneBuilder;

// Extra bytes that bind_value adds behind the room. The converter is told the room without them,
// so a write that runs over the end by up to 16 bytes changes a preset byte and untouched_from
// sees it.
constexpr size_t kBindGuard = 16;

// Reads two digits per byte, so "4142" gives 0x41 and 0x42. The field "-" stands for no bytes, and
// text that does not start a pair with a hexadecimal digit makes std::stoul throw and ends the
// test.
std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> out;
    if (text == "-")
        return out;
    // The bound i + 1 keeps substr on whole pairs; a last odd digit is dropped without a failure.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Splits at commas: for "3,10" the first comma is at 1, giving 3, then the rest from position 2
// gives 10. Empty text still enters the loop once and makes std::stoi throw, so a setting that
// needs numbers cannot pass with none.
std::vector<int32_t> ints_of(const std::string& text)
{
    std::vector<int32_t> out;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        // At the last number comma is npos; the count npos - at is then far larger than the text,
        // and substr cuts it to what is left.
        out.push_back(std::stoi(text.substr(at, comma - at)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return out;
}

/* The switches of a row: key=value items separated by ';'. */
void apply_zone(ZoneBuilder& zone, const std::string& settings)
{
    if (settings == "-")
        return;
    size_t at = 0;
    while (at < settings.size()) {
        // The last item has no ';' behind it and runs to the end of the text. A closing ';' does
        // no harm, because at then equals the size and the loop ends.
        size_t end = settings.find(';', at);
        if (end == std::string::npos)
            end = settings.size();
        const std::string item = settings.substr(at, end - at);
        // For an item without '=' eq is npos, and eq + 1 wraps to 0, so key and value both become
        // the whole item.
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        if (key == "dec") {
            // The group separator is the counterpart of the decimal point: "dec=," sets ',' and
            // '.', while "dec=." sets '.' and ','. The two must differ for a number's text to be
            // readable.
            zone.nls(value[0], value[0] == ',' ? '.' : ',');
        } else if (key == "st") {
            zone.space_trunc(static_cast<uint8_t>(std::stoi(value)));
        } else if (key == "ct") {
            zone.char_trunc(static_cast<uint8_t>(std::stoi(value)));
        } else if (key == "fnum") {
            zone.fnum2char_mode(static_cast<uint8_t>(std::stoi(value)));
        } else if (key == "hex") {
            zone.bin_as_hex(static_cast<uint8_t>(std::stoi(value)));
        } else if (key == "compat") {
            zone.compat_mode(std::stoi(value));
        } else if (key == "cp" || key == "utf16") {
            // Both keys carry two pages, the application's and the server's; at() throws if the
            // row gives one number. With "utf16" the local code is set on top of the pages, which
            // marks the application text itself as UTF-16.
            const std::vector<int32_t> pages = ints_of(value);
            zone.code_pages(pages.at(0), pages.at(1));
            if (key == "utf16")
                zone.local_code(PG_UTF16);
        } else if (key == "pv") {
            zone.protocol_version(static_cast<uint16_t>(std::stoi(value)));
        } else if (key == "rl") {
            const std::vector<int32_t> l = ints_of(value);
            zone.rowid_layout(l.at(0), static_cast<uint16_t>(l.at(1)),
                              static_cast<uint16_t>(l.at(2)), static_cast<uint16_t>(l.at(3)));
        } else if (key == "local") {
            zone.local_code(std::stoi(value));
        } else {
            // A misspelled key must fail the row. Otherwise the row would run under the builder's
            // default switches and might agree with the table by chance.
            ADD_FAILURE() << "unknown switch " << key;
        }
        at = end + 1;
    }
}

// What one bind returned and wrote. The three counters start at the largest value, so a count the
// converter did not set cannot be mistaken for a zero.
struct BindOutcome {
    int32_t code;
    std::vector<uint8_t> dst; /* room plus a guard */
    uint64_t written = ~0ull;
    uint64_t used = ~0ull;
    uint64_t taken = ~0ull;
};

/* Binds one value as execution does: the source in a buffer of exactly its
   size, the destination preset so that untouched bytes show. */
BindOutcome bind_value(const std::vector<uint8_t>& src, int64_t len, int16_t ctype,
             const zpi_dtype_info& type, const zpi_zone_info* zone, uint64_t room)
{
    BindOutcome o;
    o.dst.assign(room + kBindGuard, kUnwritten);
    // A vector of size zero may have a null data(). One spare byte gives an empty source a real
    // address, so the row tests the length it passes and not a null pointer.
    std::vector<uint8_t> source(src.empty() ? 1 : src.size());
    if (!src.empty())
        std::memcpy(source.data(), src.data(), src.size());
    // The length comes from the caller and not from source.size(), which lets a table row pass a
    // length that differs from its number of source bytes.
    o.code = zpi_ctype2dtype(source.data(), len, ctype, o.dst.data(), room, &type, zone,
                             &o.written, &o.used, &o.taken);
    return o;
}

// True as well when from is at or past the end. A byte written with the value kUnwritten looks
// untouched, so this check can miss such a write but cannot report a false one.
bool untouched_from(const std::vector<uint8_t>& bytes, size_t from)
{
    for (size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != kUnwritten)
            return false;
    }
    return true;
}

// The parameter is the table file and its section, joined by a slash, so each section is reported
// as a test of its own.
class BindCases : public testing::TestWithParam<const char*> {};

// Runs every row of one section through bind_value. The fields are: 0 name, 1 application type, 2
// source bytes, 3 source length, 4 to 6 server type, 7 room, 8 switches, 9 expected code, 10
// expected bytes, and 11 to 13 the counts written, used and taken. A new column in the generator
// has to keep these positions.
TEST_P(BindCases, AgreeWithTheReference)
{
    /* "file/section"; every section but the text one writes nothing past
       its value. */
    const std::string param = GetParam();
    const size_t slash = param.find('/');
    const std::string section = param.substr(slash + 1);
    const ziz_test::TextTable table = ziz_test::read_text_table(
        "tests/fixtures/convert/" + param.substr(0, slash) + ".tsv");
    const auto found = table.find(section);
    ASSERT_NE(found, table.end());
    const bool numbers = section != "text";
    // Without this an empty section would run no row and still pass.
    ASSERT_FALSE(found->second.rows.empty());
    for (const ziz_test::TextTableRow& r : found->second.rows) {
        const std::vector<std::string>& f = r.fields;
        SCOPED_TRACE("line " + std::to_string(r.line) + ": " + f[0]);
        ZoneBuilder zone;
        apply_zone(zone, f[8]);
        const zpi_dtype_info type = ziz_test::dtype(static_cast<uint32_t>(std::stoul(f[4])),
                                                    static_cast<uint32_t>(std::stoul(f[5])),
                                                    static_cast<uint32_t>(std::stoul(f[6])));
        const uint64_t room = std::stoull(f[7]);
        const BindOutcome o = bind_value(unhex(f[2]), std::stoll(f[3]), static_cast<int16_t>(std::stoi(f[1])),
                               type, zone.get(), room);
        // A wrong code ends the section here, since the checks below depend on whether the row was
        // refused. The later checks go on after a mismatch, so one run shows all that is wrong
        // with a row.
        ASSERT_EQ(o.code, std::stoi(f[9]));
        EXPECT_TRUE(untouched_from(o.dst, room)) << "written past the room";
        // Negative codes are refusals. A refused text may leave part of its bytes in the room, so
        // there the guard check above is the only one on the buffer; in the other sections not one
        // byte may change.
        if (o.code < 0) {
            if (numbers) {
                EXPECT_TRUE(untouched_from(o.dst, 0)) << "a refused value wrote bytes";
            }
            continue;
        }
        const std::vector<uint8_t> want = unhex(f[10]);
        EXPECT_EQ(o.written, std::stoull(f[11]));
        EXPECT_EQ(o.used, std::stoull(f[12]));
        EXPECT_EQ(o.taken, std::stoull(f[13]));
        // A wrong count may exceed the room, up to the preset ~0; the smaller of the two keeps the
        // range inside dst so that the mismatch is reported and not read out of bounds.
        const size_t n = std::min<size_t>(o.written, room);
        EXPECT_EQ(ziz_test::hex(std::string(o.dst.begin(), o.dst.begin() + n)),
                  ziz_test::hex(std::string(want.begin(), want.end())));
        if (numbers) {
            EXPECT_TRUE(untouched_from(o.dst, n)) << "bytes past the written value";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bind, BindCases,
                         testing::Values("bind/num", "bind/text", "bin_lob/binary",
                                         "bin_lob/rowid", "bin_lob/blob", "bin_lob/bfile"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             // Test names in gtest may hold letters, digits and underscores, so
                             // "bin_lob/rowid" becomes "bin_lob_rowid".
                             std::string name(i.param);
                             name[name.find('/')] = '_';
                             return name;
                         });

/* Columns without a declared length hold 32,767 bytes, VARCHAR as CHAR;
   only blanks past that may be cut. */
TEST(BindText, UndeclaredLengthHolds32767Bytes)
{
    struct Case {
        uint32_t type;
        std::string text;
        uint8_t space_trunc;
        int32_t code;
        uint64_t written;
    };
    const std::string full(32767, 'q');
    // With the switch at 1, two blanks after 32767 bytes are cut and the written count stays
    // 32767. One 'q' too many is refused even so, and with the switch at 0 a single blank is
    // refused too.
    const Case cases[] = {
        {2, full, 1, 70000, 32767},
        {2, full + "q", 1, -70005, 0},
        {2, full + "  ", 1, 70000, 32767},
        {2, full + " ", 0, -70005, 0},
        {0, full + " ", 1, 70000, 32767},
        {0, full + "q", 1, -70005, 0},
        {0, "ab", 1, 70000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " of " + std::to_string(c.text.size()));
        ZoneBuilder zone;
        zone.space_trunc(c.space_trunc);
        // The room of 40000 is larger than the longest text, 32769 bytes, so a refusal can come
        // from the column limit and not from the buffer.
        const BindOutcome o = bind_value(std::vector<uint8_t>(c.text.begin(), c.text.end()),
                               static_cast<int64_t>(c.text.size()), 0, ziz_test::dtype(c.type),
                               zone.get(), 40000);
        ASSERT_EQ(o.code, c.code);
        if (c.code > 0) {
            EXPECT_EQ(o.written, c.written);
            EXPECT_EQ(std::memcmp(o.dst.data(), c.text.data(), c.written), 0);
        }
    }
    // A declared length of 0 falls back to the limit of 32767: that length needs no check and
    // 32768 does. With 3 declared, the border lies between 3 and 4.
    EXPECT_EQ(zpi_should_validate_chr_val(32767, 0), 0);
    EXPECT_EQ(zpi_should_validate_chr_val(32768, 0), 1);
    EXPECT_EQ(zpi_should_validate_chr_val(4, 3), 1);
    EXPECT_EQ(zpi_should_validate_chr_val(3, 3), 0);
    // The bytes from the limit up to the length must be blanks, and a tab does not count as one. A
    // text of 2 bytes under a limit of 3 has no excess, which also answers 1.
    EXPECT_EQ(zpi_str_excess_chr_is_space("ab  ", 4, 2), 1);
    EXPECT_EQ(zpi_str_excess_chr_is_space("ab \t", 4, 2), 0);
    EXPECT_EQ(zpi_str_excess_chr_is_space("abcd", 2, 3), 1);
}

/* A GBK text of many characters bound to a UTF-8 server, and a UTF-8 text
   bound to a GB18030 server, give what iconv and ICU give. */
struct PageCase {
    const char* name;
    // The code page numbers given to the zone; the strings below name the same two pages for the
    // outside tools.
    int32_t app;
    int32_t server;
    const char* app_charset;
    const char* server_charset;
    // Names for uconv, which differ from iconv's: GBK is called windows-936 there.
    const char* icu_app;
    const char* icu_server;
};

// Lead bytes B0 to B4 with trail bytes A1 to FE make 5 * 94 = 470 two-byte characters. With the 8
// ASCII bytes in front that is 948 bytes in GBK and 8 + 470 * 3 = 1418 in UTF-8, well under the
// 8000 bytes the tests allow.
std::string gbk_sample()
{
    std::string text = "abc 123 ";
    for (int lead = 0xB0; lead <= 0xB4; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
        }
    }
    return text;
}

TEST(BindText, CodePagesAgreeWithIconvAndIcu)
{
    const PageCase cases[] = {
        {"GBK to UTF-8", PG_GBK, PG_UTF8, "GBK", "UTF-8", "windows-936", "utf-8"},
        {"UTF-8 to GB18030", PG_UTF8, PG_GB18030, "UTF-8", "GB18030", "utf-8", "gb18030"},
        {"UTF-8 to GBK", PG_UTF8, PG_GBK, "UTF-8", "GBK", "utf-8", "windows-936"},
    };
    // The shell prints a path when uconv is installed. Without it the comparison with iconv still
    // runs and the one with ICU is left out.
    const bool have_uconv = !ziz_test::run_command("command -v uconv").empty();
    ziz_test::TempDir dir;
    const std::string gbk = gbk_sample();
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The sample is kept in GBK, so for a UTF-8 application it is first converted; iconv_text
        // takes the target charset before the source charset.
        const std::string app =
            c.app == PG_GBK ? gbk : ziz_test::iconv_text("UTF-8", "GBK", gbk).value();
        const std::optional<std::string> want =
            ziz_test::iconv_text(c.server_charset, c.app_charset, app);
        ASSERT_TRUE(want.has_value());
        ZoneBuilder zone;
        zone.code_pages(c.app, c.server);
        const BindOutcome o = bind_value(std::vector<uint8_t>(app.begin(), app.end()),
                               static_cast<int64_t>(app.size()), 0, ziz_test::dtype(2, 8000),
                               zone.get(), 8000);
        ASSERT_EQ(o.code, 70000);
        const std::string got(o.dst.begin(), o.dst.begin() + static_cast<long>(o.written));
        EXPECT_EQ(got, *want);
        if (have_uconv) {
            const std::string path = dir.write("app.txt", app);
            const std::string icu = ziz_test::run_command(std::string("uconv -f ") + c.icu_app +
                                                          " -t " + c.icu_server + " " + path);
            EXPECT_EQ(got, icu);
        }
    }
}

/* UTF-16 application text reaches each server code page as iconv has it. */
TEST(BindText, Utf16TextAgreesWithIconv)
{
    const std::string utf8 = ziz_test::iconv_text("UTF-8", "GBK", gbk_sample()).value();
    const std::string utf16 = ziz_test::iconv_text("UTF-16LE", "UTF-8", utf8).value();
    const struct {
        int32_t server;
        const char* charset;
    } servers[] = {{PG_UTF8, "UTF-8"}, {PG_GBK, "GBK"}, {PG_GB18030, "GB18030"}};
    for (const auto& s : servers) {
        SCOPED_TRACE(s.charset);
        ZoneBuilder zone;
        // The same setting as the "utf16" switch of the case table: the pages name UTF-8 for the
        // application, and the local code says that its text arrives as UTF-16.
        zone.code_pages(PG_UTF8, s.server).local_code(PG_UTF16);
        const BindOutcome o = bind_value(std::vector<uint8_t>(utf16.begin(), utf16.end()),
                               static_cast<int64_t>(utf16.size()), 0, ziz_test::dtype(2, 8000),
                               zone.get(), 8000);
        ASSERT_EQ(o.code, 70000);
        EXPECT_EQ(std::string(o.dst.begin(), o.dst.begin() + static_cast<long>(o.written)),
                  ziz_test::iconv_text(s.charset, "UTF-8", utf8).value());
        // The used count is in characters and the taken count in bytes: 478 characters of two
        // bytes each give 478 and 956.
        EXPECT_EQ(o.used, utf16.size() / 2);
        EXPECT_EQ(o.taken, utf16.size());
    }
}

/* A CLOB written in pieces of a small room: every piece ends on a whole
   character and the pieces put together are the text. */
TEST(BindText, ClobPiecesJoinToTheWholeText)
{
    const std::string gbk = gbk_sample();
    const std::string utf8 = ziz_test::iconv_text("UTF-8", "GBK", gbk).value();
    const struct {
        const char* name;
        std::string text;
        int32_t app;
        int32_t server;
    } cases[] = {{"UTF-8 unconverted", utf8, PG_UTF8, PG_UTF8},
                 {"GBK into UTF-8", gbk, PG_GBK, PG_UTF8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneBuilder zone;
        zone.code_pages(c.app, c.server);
        std::string joined;
        size_t at = 0;
        int pieces = 0;
        // The limit on pieces ends the loop even if the position advances too slowly to reach the
        // end in reasonable time.
        while (at < c.text.size() && pieces < 10000) {
            const std::vector<uint8_t> piece(c.text.begin() + static_cast<long>(at), c.text.end());
            // A room of 7 does not divide evenly into the sample's three-byte characters: two of
            // them fill 6 bytes, and the seventh must stay free and not take a part of the third.
            const BindOutcome o = bind_value(piece, static_cast<int64_t>(piece.size()), 0,
                                   ziz_test::dtype(19), zone.get(), 7);
            ASSERT_TRUE(o.code == 70000 || o.code == 70002) << o.code;
            ASSERT_GT(o.taken, 0u);
            const std::string part(o.dst.begin(), o.dst.begin() + static_cast<long>(o.written));
            /* Whole characters: each piece converts back on its own. */
            EXPECT_TRUE(ziz_test::iconv_text("UTF-8", "UTF-8", part).has_value());
            joined += part;
            // Code 70000 means the rest went in whole; 70002 means more is left, and the next
            // piece starts after the application bytes taken. That count is in source bytes, which
            // differ from the written bytes when GBK becomes UTF-8.
            at += o.code == 70000 ? piece.size() : o.taken;
            ++pieces;
        }
        EXPECT_EQ(joined, utf8);
        // 1418 bytes at 7 a piece need at least 203 pieces, so a count under 100 would mean the
        // room was not kept.
        EXPECT_GT(pieces, 100);
    }
}

/* NaN and infinity reach the floating targets as such; no floating value
   reaches an integer target through an undefined cast. */
TEST(BindNumbers, FloatingExtremesIntoEveryTarget)
{
    // The values around the 64-bit border: 2^63 is one above the largest signed integer, -2^63 is
    // the smallest one, and the hexadecimal value after 2^64 is the next double below it, 2048
    // further down.
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0x1p63, -0x1p63, 0x1p64,
                             -0x1.0000000000001p63, 1e308};
    const uint32_t targets[] = {3, 5, 6, 7, 8};
    ZoneBuilder zone;
    for (double x : values) {
        for (uint32_t t : targets) {
            SCOPED_TRACE(std::to_string(x) + " into " + std::to_string(t));
            const std::vector<uint8_t> src(reinterpret_cast<const uint8_t*>(&x),
                                           reinterpret_cast<const uint8_t*>(&x) + sizeof x);
            const BindOutcome o = bind_value(src, 8, 6, ziz_test::dtype(t), zone.get(), 8);
            // Type 3 takes any of these values but NaN, and type 8 takes -2^63 alone, which it can
            // hold exactly. Types 5, 6 and 7 refuse all of them.
            const bool fits = t == 3 ? !std::isnan(x) : (t == 8 && x == -0x1p63);
            EXPECT_EQ(o.code, fits ? 70000 : -70012);
        }
    }
}

}  // namespace
