/* The type codes: per-code tables held cell by cell against a hand-typed
   fixture, names in both directions, the classification predicates and
   the range checks. */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "test_paths.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

using ziz_test::DtaVarGuard;

// The descriptor starts value-initialised, so comp is null unless a test sets it afterwards. Tests
// of composite types and classes must do so before the call under test.
ntype desc(uint16_t code, uint16_t len = 0, uint16_t scale = 0)
{
    ntype d{};
    d.code = code;
    d.len = len;
    d.scale = scale;
    return d;
}

// Cells stay text because some columns hold a dash or a word such as "len" instead of a number.
// The code member is the first cell, already parsed.
struct FixtureRow {
    int code;
    std::vector<std::string> cells;
};

// Returns the data rows in file order, skipping blank lines and lines that begin with #. The
// checks here are EXPECT because ASSERT cannot be used in a function that returns a value. A
// missing file therefore yields an empty vector, which the caller's row count check catches.
std::vector<FixtureRow> read_codes()
{
    std::ifstream in(std::string(ZIZ_FIXTURES) + "/types/ntype_codes.tsv");
    EXPECT_TRUE(in.good());
    std::vector<FixtureRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        FixtureRow r;
        std::string cell;
        // A tab at the very end of a line yields no further cell, so a row whose last column is
        // empty counts one short and fails the check for 11.
        while (std::getline(s, cell, '\t'))
            r.cells.push_back(cell);
        EXPECT_EQ(r.cells.size(), 11u) << line;
        // A line that is not empty gives at least one cell, so index 0 exists. The cell must begin
        // with a number, since stoi throws otherwise.
        r.code = std::stoi(r.cells[0]);
        rows.push_back(r);
    }
    return rows;
}

// Runs past the listed codes on purpose: all codes from 0 to 299 are asked, and one with no
// fixture row must give zero from the length functions instead of reading outside a table.
TEST(NtypeTables, EveryCodeMatchesTheFixture)
{
    DtaVarGuard guard;
    const auto rows = read_codes();
    ASSERT_EQ(rows.size(), 46u);
    // Holds pointers into rows, which stay good because rows is const and never grows. The index
    // is the code itself, so fixture codes must lie between 0 and 299; if a code appeared twice,
    // the later row would win.
    std::vector<const FixtureRow*> by_code(300, nullptr);
    for (const auto& r : rows)
        by_code[r.code] = &r;
    for (uint32_t code = 0; code < 300; ++code) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        const FixtureRow* r = by_code[code];
        auto cell = [&](int k) { return r == nullptr ? 0 : std::stoi(r->cells[k]); };
        EXPECT_EQ(ntype_get_dop_length_by_plsql_type(code), cell(1));
        EXPECT_EQ(ntype_get_length_low(code), cell(2));
        EXPECT_EQ(ntype_get_pop_size_by_plsql_type(code), cell(3));
        EXPECT_EQ(ntype_get_bdta_len_low(code), cell(4));
        EXPECT_EQ(ntype_get_mem_len_low(code), cell(5));
        EXPECT_EQ(ntype_get_result_len_low(code), cell(6));
        // This table is shorter than the range of the loop. Past its end the fixture must hold a
        // dash, which is compared as text because cell(7) would make stoi throw on it.
        if (code < NTYPE_DEFAULT_LEN_ARR_SIZE) {
            EXPECT_EQ(ntype_default_len_arr[code], cell(7));
        } else if (r != nullptr) {
            EXPECT_EQ(r->cells[7], "-");
        }
        // The two flag tables have a bound of their own. Past it, columns 9 and 10 of the fixture
        // are not looked at.
        if (code < NTYPE_FLAG_ARR_SIZE) {
            EXPECT_EQ(ntype_represent_fixed_flag_arr[code], cell(9));
            EXPECT_EQ(ntype_represent_nstr_flag_arr[code], cell(10));
        }
        // Length 20 and scale 2 give the three symbolic text rules different answers: "len" is 20,
        // "dec" is 20 + 2 = 22 and "bin" is 2 * 20 + 2 = 42. A mixed-up rule thus shows up as a
        // wrong number.
        ntype d = desc(static_cast<uint16_t>(code), 20, 2);
        if (code <= 0xFFFF) {
            EXPECT_EQ(ntype_get_length(&d), ntype_get_length_low(code));
            EXPECT_EQ(ntype_get_bdta_len(&d), ntype_get_bdta_len_low(code));
        }
        const std::string text = r == nullptr ? "0" : r->cells[8];
        uint16_t want_text = static_cast<uint16_t>(text == "len"   ? 20
                                                   : text == "dec" ? 22
                                                   : text == "bin" ? 42
                                                                   : std::stoi(text));
        EXPECT_EQ(ntype_get_char_len(&d), want_text);
    }
}

// For the decimals, scale 129 adds 1 to the length (10 gives 11), another scale adds 2 (10 gives
// 12), and length 0 gives 130. The binary codes take two characters a byte plus 2, so 100 gives
// 202 and 511 gives exactly 1024. Length 600 would need 1202 and is held at 1024.
TEST(NtypeTables, TextLengthRules)
{
    DtaVarGuard guard;
    struct Case {
        uint16_t code, len, scale;
        uint16_t want;
    } cases[] = {
        {NTYPE_DEC, 10, 129, 11},   {NTYPE_DEC, 10, 2, 12},    {NTYPE_DEC, 0, 0, 130},
        {NTYPE_DEC_INT32, 0, 0, 130}, {NTYPE_DEC_INT64, 5, 129, 6},
        {NTYPE_BINARY, 100, 0, 202}, {NTYPE_VARBINARY, 511, 0, 1024},
        {NTYPE_VARBINARY, 600, 0, 1024}, {NTYPE_VARBINARY, 0, 0, 2},
        {NTYPE_VARCHAR, 300, 0, 300},
    };
    for (const auto& c : cases) {
        ntype d = desc(c.code, c.len, c.scale);
        EXPECT_EQ(ntype_get_char_len(&d), c.want) << c.code << " " << c.len << " " << c.scale;
    }
    /* The binary cap follows the capped string limit. */
    dta_dll_var_init(1000, 8912, 0, 10000, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    // Two characters a byte plus 2 would be 10002 here, so the result is the cap, now 8187 instead
    // of the 1024 seen above. Length 100 still gives 202, which shows that the setting moves the
    // cap and not the formula.
    ntype big = desc(NTYPE_VARBINARY, 5000);
    EXPECT_EQ(ntype_get_char_len(&big), 8187);
    ntype small = desc(NTYPE_VARBINARY, 100);
    EXPECT_EQ(ntype_get_char_len(&small), 202);
}

// Length 77 equals none of the fixed widths in the table. An answer of 77 therefore means that the
// descriptor's own length was used, and any other answer that the code alone decided. Codes
// without a stored length, such as 4 and 200, give 0.
TEST(NtypeTables, MaxStoredLength)
{
    struct Case {
        uint16_t code;
        uint16_t want; /* with len 77 */
    } cases[] = {{0, 77}, {17, 77}, {1, 77}, {2, 77}, {18, 77}, {3, 1}, {5, 1}, {6, 2}, {7, 4},
        {10, 4}, {13, 4}, {24, 4}, {29, 4}, {8, 8}, {11, 8}, {16, 8}, {25, 8}, {14, 3}, {15, 5},
        {20, 12}, {28, 12}, {21, 24}, {22, 7}, {23, 10}, {26, 9}, {27, 11}, {52, 6}, {9, 21},
        {12, 32635}, {19, 32635}, {119, 32635}, {31, 0}, {53, 0}, {54, 0}, {4, 0}, {117, 0},
        {200, 0}};
    for (const auto& c : cases) {
        ntype d = desc(c.code, 77);
        EXPECT_EQ(ntype_get_max_len(&d), c.want) << "code " << c.code;
    }
}

TEST(NtypeTables, CompositeLengthsSumAndMultiply)
{
    // The VARCHAR is declared with 30 but adds 10 to the record below, so the sum is built from
    // per-code lengths and not from the declared ones: 1 + 10 + 5 = 16.
    ntype fields[] = {desc(NTYPE_INT), desc(NTYPE_VARCHAR, 30), desc(NTYPE_DEC)};
    ntype_comp rec{};
    rec.name = "R";
    rec.count = 3;
    rec.fields = fields;
    ntype record = desc(NTYPE_RECORD);
    record.comp = &rec;
    EXPECT_EQ(ntype_get_length2(&record), 1 + 10 + 5);
    ntype_comp arr{};
    arr.name = "A";
    arr.count = 7;
    // An array has one element descriptor however large its count, so fields points at a single
    // ntype. The descriptors are linked by pointer, and each must outlive the calls that walk
    // them.
    arr.fields = &record;
    ntype sarr = desc(NTYPE_SARR);
    sarr.comp = &arr;
    EXPECT_EQ(ntype_get_length2(&sarr), 7 * 16);
    /* The product is cut to 16 bits. */
    ntype_comp huge{};
    huge.name = "H";
    huge.count = 70000;
    // The element is the VARCHAR, which counts 10. The full product 700000 does not fit, and what
    // is left after the cut is 700000 - 10 * 65536 = 44640.
    huge.fields = &fields[1];
    sarr.comp = &huge;
    EXPECT_EQ(ntype_get_length2(&sarr), static_cast<uint16_t>(70000u * 10u));
    // A descriptor with no comp falls back to the length of its code.
    ntype plain = desc(NTYPE_BIGINT);
    EXPECT_EQ(ntype_get_length2(&plain), 2);
}

class NtypeNames : public ziz_test::ParamsTest {
protected:
    DtaVarGuard guard_;
    // Sets the compatibility mode, the ninth argument, and keeps the other arguments fixed so that
    // two calls differ in nothing else. The mode stays in force until the next call, so a test
    // must set it before each check that depends on it.
    void mode(uint32_t compatible)
    {
        dta_dll_var_init(1000, 8912, 0, 1024, 1, 0, 0, 0, compatible, 0, 0, 0, 0);
    }
};

// The name comes from code, length and scale together. A VARCHAR of length 512 and scale 6 is a
// BFILE, and a DEC with scale 129 is a FLOAT, while DEC_INT32 with the same 129 stays a DEC.
TEST_F(NtypeNames, NamesFromDescriptorsByMode)
{
    ntype_comp cls{};
    cls.name = "MY_CLASS";
    cls.count = 0;
    // For the intervals the second byte of the scale picks the name, not the code: 0x0626 holds 6,
    // DAY TO SECOND, even on the YM code, and 0x0C26 holds 12, SECOND. These are the numbers that
    // ntype_interval_qua_from_name returns. With 0x0D26 the byte is 13, which has no name here.
    struct Case {
        uint16_t code, len, scale;
        const char* plain;
        const char* oracle;
    } cases[] = {
        {NTYPE_VARCHAR, 512, 6, "BFILE", "BFILE"},
        {NTYPE_VARCHAR, 512, 0, "VARCHAR", "VARCHAR2"},
        {NTYPE_VARCHAR2, 10, 0, "CHAR", "CHAR"},
        {NTYPE_DEC, 10, 129, "FLOAT", "FLOAT"},
        {NTYPE_DEC, 10, 2, "DEC", "NUMBER"},
        {NTYPE_DEC_INT32, 10, 129, "DEC", "NUMBER"},
        {NTYPE_DEC_INT64, 10, 0, "DEC", "NUMBER"},
        {NTYPE_BLOB, 3, 0x0115, "VECTOR", "VECTOR"},
        {NTYPE_BLOB, 3, 0x2000, "BLOB", "BLOB"},
        {NTYPE_DATETIME, 8, 0x1006, "TIMESTAMP WITH LOCAL TIME ZONE",
         "TIMESTAMP WITH LOCAL TIME ZONE"},
        {NTYPE_DATETIME2, 8, 9, "TIMESTAMP", "TIMESTAMP"},
        {NTYPE_INTERVAL_YM, 12, 0x0626, "INTERVAL DAY TO SECOND", "INTERVAL DAY TO SECOND"},
        {NTYPE_INTERVAL_YM, 12, 0x0126, "INTERVAL YEAR TO MONTH", "INTERVAL YEAR TO MONTH"},
        {NTYPE_INTERVAL_DT, 24, 0x0C26, "INTERVAL SECOND", "INTERVAL SECOND"},
        {NTYPE_INTERVAL_DT, 24, 0x0D26, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {NTYPE_CLOB, 0, 8, "TEXT", "TEXT"},
        {NTYPE_DATETIME2_TZ, 0, 0, "DATETIME WITH TIME ZONE", "DATETIME WITH TIME ZONE"},
        {NTYPE_MVCC, 0, 0, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {4, 0, 0, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {NTYPE_CLASS, 0, 0, "MY_CLASS", "MY_CLASS"},
        {123, 0, 0, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"},
        {NTYPE_SARR, 0, 0, "SARR", "SARR"},
    };
    for (const auto& c : cases) {
        ntype d = desc(c.code, c.len, c.scale);
        // A class is named after its comp, so this row needs one. The other rows keep comp null,
        // SARR included, which is named by its code.
        if (c.code == NTYPE_CLASS)
            d.comp = &cls;
        mode(0);
        EXPECT_STREQ(ntype_to_name(nullptr, &d), c.plain) << c.code;
        mode(2);
        EXPECT_STREQ(ntype_to_name(nullptr, &d), c.oracle) << c.code;
    }
}

// With no length or scale to go by, code 9 cannot become FLOAT, both interval codes are plain
// INTERVAL, and 119 is CLASS because there is no comp to give a name. Code 70000 is too large for
// a descriptor's 16-bit code but may be asked here, and gets the unknown name.
TEST_F(NtypeNames, NamesFromBareCodes)
{
    struct Case {
        uint32_t code;
        const char* plain;
        const char* oracle;
    } cases[] = {{2, "VARCHAR", "VARCHAR2"}, {9, "DEC", "NUMBER"}, {24, "DEC", "NUMBER"},
        {11, "FLOAT", "FLOAT"}, {12, "BLOB", "BLOB"}, {16, "TIMESTAMP", "TIMESTAMP"},
        {26, "TIMESTAMP", "TIMESTAMP"}, {20, "INTERVAL", "INTERVAL"},
        {21, "INTERVAL", "INTERVAL"}, {119, "CLASS", "CLASS"}, {7, "INTEGER", "INTEGER"},
        {70000, "UNKNOWN DATATYPE", "UNKNOWN DATATYPE"}};
    for (const auto& c : cases) {
        mode(0);
        EXPECT_STREQ(sqltype_to_name(nullptr, c.code), c.plain);
        mode(2);
        EXPECT_STREQ(sqltype_to_name(nullptr, c.code), c.oracle);
    }
    // The prefix drops the zone part: 15 and 22 share TIME, and 23 gives TIMESTAMP.
    EXPECT_STREQ(ntype_get_lt_timestamp_prefix(14), "DATE");
    EXPECT_STREQ(ntype_get_lt_timestamp_prefix(15), "TIME");
    EXPECT_STREQ(ntype_get_lt_timestamp_prefix(22), "TIME");
    EXPECT_STREQ(ntype_get_lt_timestamp_prefix(23), "TIMESTAMP");
}

// Names match without regard to case but must match whole: "CHA", "CHARX" and a trailing blank are
// all refused. Brackets belong to the name only when empty, so "INTERVAL DAY() TO HOUR" is found
// and "INTERVAL DAY(2) TO SECOND" is not. Failure is -1 and not 0, because 0 is the code of CHAR.
TEST_F(NtypeNames, TypesFromNames)
{
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {{"double precision", 11}, {"Char", 0}, {"CHAR(10)", -1}, {"CHA", -1},
        {"CHARX", -1}, {"INTERVAL DAY() TO HOUR", 21}, {"INTERVAL DAY(2) TO SECOND", -1},
        {"interval year() to month", 20}, {"INTERVAL YEAR() TO MONTH ", -1},
        {"national character varying", 2}, {"timestamp with local time zone", 16},
        {"unknown datatype", 54}, {"vector", 12}, {"pls_integer", 7}, {"sarr", 122},
        {"", -1}, {"1INT", -1}, {"zz", -1}, {"MONEY", 9}, {"LONGVARCHAR", 19}};
    for (const auto& c : cases)
        EXPECT_EQ(ntype_from_name(c.name), c.code) << c.name;
    EXPECT_EQ(ntype_from_name(nullptr), -1);

    // The result 13 is shared: "INTERVAL SECOND() TO SECOND" gives it, and so do "DATE" and a null
    // name. A caller cannot tell from 13 alone that the name was an interval. Zero is a real
    // answer too, for "INTERVAL YEAR".
    struct Qual {
        const char* name;
        int32_t q;
    } quals[] = {{"INTERVAL YEAR", 0}, {"interval year() to month", 1}, {"INTERVAL MONTH", 2},
        {"INTERVAL DAY() TO SECOND", 6}, {"INTERVAL HOUR TO MINUTE", 8},
        {"INTERVAL MINUTE() TO SECOND", 11}, {"INTERVAL SECOND", 12},
        {"INTERVAL SECOND() TO SECOND", 13}, {"DATE", 13}, {nullptr, 13}};
    for (const auto& c : quals)
        EXPECT_EQ(ntype_interval_qua_from_name(c.name), c.q) << (c.name ? c.name : "null");
}

TEST_F(NtypeNames, NumberModeMakesFloatNamesDecimalForTheSystem)
{
    for (const char* name : {"FLOAT", "double precision", "Real"}) {
        EXPECT_EQ(ntype_name_is_ora_float(name), 1) << name;
        // Must be set on each pass, because the previous pass leaves the mode at 1 and the
        // comparison with the plain lookup holds only at 0.
        ziz_test::set_live(INI_PARA_NUMBER_MODE, 0);
        EXPECT_EQ(ntype_from_name_for_sys(nullptr, name), ntype_from_name(name));
        ziz_test::set_live(INI_PARA_NUMBER_MODE, 1);
        EXPECT_EQ(ntype_from_name_for_sys(nullptr, name), NTYPE_DEC) << name;
    }
    // The loop has left the number mode at 1, so this shows that DOUBLE keeps its own code even
    // with the mode on.
    EXPECT_EQ(ntype_from_name_for_sys(nullptr, "DOUBLE"), NTYPE_DOUBLE);
    EXPECT_EQ(ntype_name_is_ora_float(nullptr), 0);
    EXPECT_EQ(ntype_name_is_ora_float("DOUBLE"), 0);
    ziz_test::set_live(INI_PARA_NUMBER_MODE, 0);
}

/* Code predicates as one table: the set of codes below 130 each accepts. */
TEST_F(NtypeNames, CodePredicates)
{
    using Pred = int32_t (*)(uint32_t);
    // The codes must be listed in ascending order without repeats, because they are compared
    // element by element with a list gathered from 0 upwards.
    struct Case {
        const char* name;
        Pred pred;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"pltype", ntype_is_pltype, {13, 101, 116, 117, 119, 120, 121, 122}},
        {"present_by_integer", ntype_is_present_by_integer, {3, 5, 6, 7}},
        {"integer", ntype_is_integer, {3, 5, 6, 7, 8}},
        {"digit", ntype_is_digit, {5, 6, 7, 8, 9, 10, 11, 24, 25}},
        {"interval", ntype_is_interval, {20, 21}},
        {"binary", ntype_is_binary, {17, 18}},
        {"time", ntype_is_time, {15, 22}},
        {"date_tz", ntype_is_date_tz, {22, 23, 27}},
        {"define_datetime", ntype_is_define_datetime, {16, 26}},
        {"define_datetime_tz", ntype_is_define_datetime_tz, {23, 27}},
        {"packable", ntype_is_packable, {1, 2, 7, 8, 9, 11, 14, 17, 18, 24, 25}},
        {"json_path", ntype_can_be_json_path, {0, 1, 2, 29, 54}},
    };
    for (const auto& c : cases) {
        // A non-zero answer counts as acceptance here, so these rows do not pin the answer to
        // exactly 1.
        std::vector<uint32_t> got;
        for (uint32_t code = 0; code < 130; ++code)
            if (c.pred(code))
                got.push_back(code);
        EXPECT_EQ(got, c.codes) << c.name;
    }
    // Compared with a bool, so the answer must be exactly 0 or 1. Codes that name no type, such as
    // 4, are accepted as well; 12 and 19 are the two exceptions.
    for (uint32_t code = 0; code < 130; ++code)
        EXPECT_EQ(ntype_is_packable_vertical(code), code != 12 && code != 19);
}

// Mode 1 adds the zoned codes 22, 23 and 27 to the date-time class, while modes 0 and 2 leave them
// out. The class with a precision ignores the mode, takes the zoned codes in all three, and leaves
// out 14.
TEST_F(NtypeNames, DateTimeClassesFollowTheMode)
{
    for (uint32_t m : {0u, 1u, 2u}) {
        mode(m);
        std::vector<uint32_t> dt, prec;
        for (uint32_t code = 0; code < 130; ++code) {
            if (ntype_is_datetime(nullptr, code))
                dt.push_back(code);
            if (ntype_is_datetime_with_prec(nullptr, code))
                prec.push_back(code);
        }
        if (m == 1) {
            EXPECT_EQ(dt, (std::vector<uint32_t>{14, 15, 16, 22, 23, 26, 27}));
        } else {
            EXPECT_EQ(dt, (std::vector<uint32_t>{14, 15, 16, 26})) << m;
        }
        EXPECT_EQ(prec, (std::vector<uint32_t>{15, 16, 22, 23, 26, 27})) << m;
    }
    // The code alone does not settle it: 16 with scale 7 qualifies, but with 0x1006, the scale
    // named TIMESTAMP WITH LOCAL TIME ZONE above, it does not. Code 26 is refused outright.
    EXPECT_EQ(ntype_is_dt2_low(16, 7), 1);
    EXPECT_EQ(ntype_is_dt2_low(16, 0x1006), 0);
    EXPECT_EQ(ntype_is_dt2_low(26, 9), 0);
    ntype tz = desc(23, 10, 0x2009);
    EXPECT_EQ(ntype_is_dt2_tz(&tz), 1);
    EXPECT_EQ(ntype_is_dt2(&tz), 0);
}

/* Descriptor predicates: each row a descriptor and the expected answers. */
TEST_F(NtypeNames, DescriptorPredicates)
{
    // Rows come in near pairs that differ in one respect. Scale 7 or 8 marks a clen string, but
    // only 8 on code 0 is also fixed, and 8 on code 19 means XML instead. For outtext, length 47
    // says no and 48 says yes, while codes 0 and 17 say no even at 100 and 60. Scale 129 makes
    // code 9 a float decimal but not code 24.
    struct Case {
        uint16_t code, len, scale;
        int json_str, vec_str, outtext, clen, fix_clen, xml, num00, float_dec;
    } cases[] = {
        /*               js vs ot cl fc xm n0 fd */
        {2, 512, 6,      0, 0, 0, 0, 0, 0, 0, 0},
        {2, 512, 0,      1, 1, 1, 0, 0, 0, 0, 0},
        {2, 47, 7,       1, 1, 0, 1, 0, 0, 0, 0},
        {0, 100, 8,      1, 1, 0, 1, 1, 0, 0, 0},
        {1, 48, 0,       1, 1, 1, 0, 0, 0, 0, 0},
        {19, 10, 8,      1, 1, 0, 0, 0, 1, 0, 0},
        {12, 48, 0,      0, 0, 1, 0, 0, 0, 0, 0},
        {18, 60, 0,      0, 0, 1, 0, 0, 0, 0, 0},
        {17, 60, 0,      0, 0, 0, 0, 0, 0, 0, 0},
        {29, 0, 0,       1, 0, 0, 0, 0, 0, 0, 0},
        {54, 0, 0,       1, 0, 0, 0, 0, 0, 0, 0},
        {9, 0, 0,        0, 0, 0, 0, 0, 0, 1, 0},
        {9, 10, 129,     0, 0, 0, 0, 0, 0, 0, 1},
        {24, 10, 129,    0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ntype d = desc(c.code, c.len, c.scale);
        SCOPED_TRACE(testing::Message() << c.code << "/" << c.len << "/" << c.scale);
        EXPECT_EQ(ntype_can_be_json_string(&d), c.json_str);
        EXPECT_EQ(ntype_can_be_vector_string(&d), c.vec_str);
        EXPECT_EQ(ntype_can_using_outtext(&d), c.outtext);
        EXPECT_EQ(ntype_is_clen(nullptr, &d), c.clen);
        EXPECT_EQ(ntype_is_fix_clen(nullptr, &d), c.fix_clen);
        EXPECT_EQ(ntype_is_xmltype(&d), c.xml);
        EXPECT_EQ(ntype_is_number_00(&d), c.num00);
        EXPECT_EQ(ntype_is_float_dec(nullptr, &d), c.float_dec);
    }
    // The second argument chooses which scale mark is accepted: 0 takes 0x4000, 1 takes 0x2000,
    // and 2 takes either.
    ntype json = desc(12, 0, 0x2000), jsonb = desc(12, 0, 0x4000);
    EXPECT_EQ(ntype_is_jsonb(&jsonb, 0), 1);
    EXPECT_EQ(ntype_is_jsonb(&json, 0), 0);
    EXPECT_EQ(ntype_is_jsonb(&json, 1), 1);
    EXPECT_EQ(ntype_is_jsonb(&jsonb, 1), 0);
    EXPECT_EQ(ntype_is_jsonb(&json, 2), 1);
    EXPECT_EQ(ntype_is_jsonb(&jsonb, 2), 1);

    // The conversion rewrites the descriptor in place and reports 1: code and scale change, the
    // length of 30 stays. A descriptor that is not a fixed clen must come back untouched with 0,
    // so its fields are checked too.
    ntype fix = desc(0, 30, 8), var = desc(1, 30, 7);
    EXPECT_EQ(ntype_fix_clen_to_vchar(nullptr, &fix), 1);
    EXPECT_EQ(fix.code, NTYPE_VARCHAR);
    EXPECT_EQ(fix.scale, 0);
    EXPECT_EQ(fix.len, 30);
    EXPECT_EQ(ntype_fix_clen_to_vchar(nullptr, &var), 0);
    EXPECT_EQ(var.code, 1);
    EXPECT_EQ(var.scale, 7);

    ntype empty = desc(2, 0, 0);
    mode(0);
    EXPECT_EQ(ntype_is_empty_str(nullptr, &empty), 0);
    mode(2);
    EXPECT_EQ(ntype_is_empty_str(nullptr, &empty), 1);
    // The mode is still 2 here, so the 0 is due to scale 7: a zero length on a clen string does
    // not count as the empty string.
    ntype empty_clen = desc(2, 0, 7);
    EXPECT_EQ(ntype_is_empty_str(nullptr, &empty_clen), 0);
}

// With the parameter at 0, length 7 says no and 8 says yes. Then 500 says no while 501 says yes,
// so 500 is a single exempt length and not an upper limit. Parameter value 1 turns the answer at
// length 8 to no, and 2 does not.
TEST_F(NtypeNames, CharStorageRule)
{
    struct Case {
        uint16_t len;
        uint32_t fix_storage;
        int want;
    } cases[] = {{7, 0, 0}, {8, 0, 1}, {8, 1, 0}, {500, 0, 0}, {501, 0, 1}, {8, 2, 1}};
    for (const auto& c : cases) {
        ziz_test::set_live(INI_PARA_CHAR_FIX_STORAGE, c.fix_storage);
        ntype d = desc(NTYPE_CHAR, c.len);
        EXPECT_EQ(ntype_is_varchar2(nullptr, &d), c.want) << c.len << " " << c.fix_storage;
        ntype v = desc(NTYPE_VARCHAR, c.len);
        EXPECT_EQ(ntype_is_varchar2(nullptr, &v), 0);
    }
    // The exempt length is a global, so it is saved and put back by hand. With 20 in its place,
    // 500 says yes and 20 says no. The checks in between must stay EXPECT, since a failed ASSERT
    // would return before the value is restored.
    const uint32_t saved = ntype_non_varchar2_len;
    ntype_non_varchar2_len = 20;
    ziz_test::set_live(INI_PARA_CHAR_FIX_STORAGE, 0);
    ntype d500 = desc(NTYPE_CHAR, 500), d20 = desc(NTYPE_CHAR, 20);
    EXPECT_EQ(ntype_is_varchar2(nullptr, &d500), 1);
    EXPECT_EQ(ntype_is_varchar2(nullptr, &d20), 0);
    ntype_non_varchar2_len = saved;

    // Both descriptors have the same code; length 512 with scale 6 makes the first a BFILE, whose
    // length must stay as it is even when lengths are counted in characters.
    ntype bfile = desc(2, 512, 6), vc = desc(2, 10, 0);
    ziz_test::set_live(INI_PARA_LENGTH_IN_CHAR, 1);
    EXPECT_EQ(ntype_varchar_need_adjust_len(nullptr, &vc), 1);
    EXPECT_EQ(ntype_varchar_need_adjust_len(nullptr, &bfile), 0);
    ziz_test::set_live(INI_PARA_LENGTH_IN_CHAR, 0);
    EXPECT_EQ(ntype_varchar_need_adjust_len(nullptr, &vc), 0);
}

TEST(NtypePairs, PairPredicates)
{
    // The order of the arguments matters in these predicates, so several pairs are asked both ways
    // round. The 8-byte integer accepts the 4-byte one as compatible, but not the reverse.
    ntype i4 = desc(7, 4), i8 = desc(8, 8), c10 = desc(0, 10), c20 = desc(1, 20),
          v10 = desc(2, 10), dbl = desc(11, 8), d = desc(9), r = desc(10, 4);
    EXPECT_EQ(ntype_is_real_compatible(&i8, &i4), 1);
    EXPECT_EQ(ntype_is_real_compatible(&i4, &i8), 0);
    EXPECT_EQ(ntype_is_real_compatible(&c20, &v10), 1);
    EXPECT_EQ(ntype_is_real_compatible(&c10, &i4), 0);
    EXPECT_EQ(ntype_cast_is_equ(&c20, &v10), 1);
    EXPECT_EQ(ntype_cast_is_equ(&c10, &c20), 0);
    EXPECT_EQ(ntype_cast_is_equ(&dbl, &c10), 1);
    EXPECT_EQ(ntype_cast_is_equ(&r, &c10), 0);
    EXPECT_EQ(ntype_cast_is_equ(&c10, &dbl), 0);
    // CHAR of 10 against a string of 20 needs the cast, against itself it does not, and against an
    // integer it does. With a VARCHAR first the answer is 0 even though the other side is CHAR.
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &c20), 1);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &c10), 0);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&c10, &i4), 1);
    EXPECT_EQ(ntype_need_cast_char_for_assign(&v10, &c10), 0);
    EXPECT_EQ(ntype_need_cast2(7, 2), 1);
    EXPECT_EQ(ntype_need_cast2(9, 0), 1);
    EXPECT_EQ(ntype_need_cast2(10, 0), 0);
    EXPECT_EQ(ntype_need_cast2(7, 12), 0);
    // The low byte of 0x100 is zero, so a yes here shows that the second argument is not judged by
    // its low byte alone.
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(11, 0x100), 1);
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(10, 1), 0);
    EXPECT_EQ(ntype_param_can_cvt_double_to_dec(9, 0), 0);
    EXPECT_EQ(ntype_param_is_double_to_dec(9, 10), 1);
    EXPECT_EQ(ntype_param_is_double_to_dec(10, 9), 0);
    EXPECT_EQ(ntype_check_date_to_oracle_date(14, 16), 1);
    EXPECT_EQ(ntype_check_date_to_oracle_date(16, 14), 0);
    ntype_set_ntype(&d, 25);
    ntype_set_len(&d, 18);
    ntype_set_prec(&d, 4);
    EXPECT_EQ(d.code, 25);
    EXPECT_EQ(d.len, 18);
    EXPECT_EQ(d.scale, 4);
}

TEST(NtypeRange, IntegerAndFloatingChecks)
{
    // The checks take 64 bits so that the value arrives uncut. INT64_MIN shows why: its low 32
    // bits are all zero, so a check that narrowed first would see 0 and accept it.
    struct IntCase {
        int32_t (*check)(int64_t);
        int64_t v;
        int32_t want;
    } ints[] = {{ntype_is_tint_overflow, -128, 0}, {ntype_is_tint_overflow, 127, 0},
        {ntype_is_tint_overflow, 128, -6102}, {ntype_is_tint_overflow, -129, -6102},
        {ntype_is_sint_overflow, 32767, 0}, {ntype_is_sint_overflow, -32769, -6102},
        {ntype_is_lint_overflow, 2147483647, 0}, {ntype_is_lint_overflow, 2147483648, -6102},
        {ntype_is_lint_overflow, -2147483648LL, 0}, {ntype_is_lint_overflow, INT64_MIN, -6102}};
    for (const auto& c : ints)
        EXPECT_EQ(c.check(c.v), c.want) << c.v;

    // NaN is treated differently by target: the 64-bit integer check refuses it, as no integer
    // stands for it, while the double and float checks let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double dmax = std::numeric_limits<double>::max();
    // The largest float is 2^128 - 2^104, and the next step up would be 2^128. Half a step is
    // 2^103, about 1.014e31, so adding 1e31 still rounds down to the largest float. Adding exactly
    // 2^103 is a tie, which goes to the even neighbour, and that is infinity.
    const double fmax = std::numeric_limits<float>::max();
    // A double holds -2^63 exactly, and that is in range, but it cannot hold 2^63 - 1, which
    // rounds up to 2^63. The upper limit must therefore exclude 2^63 itself. The largest double
    // below it, 2^63 - 1024 = 9223372036854774784, is accepted.
    struct DblCase {
        int32_t (*check)(double);
        double x;
        int32_t want;
    } dbls[] = {{ntype_is_lint64_overflow, nan, -6102},
        {ntype_is_lint64_overflow, -9223372036854775808.0, 0},
        {ntype_is_lint64_overflow, 9223372036854775808.0, -6102},
        {ntype_is_lint64_overflow, 9223372036854774784.0, 0},
        {ntype_is_lint64_overflow, -inf, -6102},
        {ntype_is_double_overflow, nan, 0}, {ntype_is_double_overflow, dmax, 0},
        {ntype_is_double_overflow, inf, -6102}, {ntype_is_double_overflow, -inf, -6102},
        {ntype_is_float_overflow, 1e39, -6102}, {ntype_is_float_overflow, -1e39, -6102},
        {ntype_is_float_overflow, fmax, 0}, {ntype_is_float_overflow, -fmax, 0},
        /* Rounds down to the largest float, or up to infinity. */
        {ntype_is_float_overflow, fmax + 1e31, 0},
        {ntype_is_float_overflow, fmax + std::ldexp(1.0, 103), -6102},
        {ntype_is_float_overflow, nan, 0}, {ntype_is_float_overflow, inf, -6102}};
    for (const auto& c : dbls)
        EXPECT_EQ(c.check(c.x), c.want) << c.x;
}

}  // namespace
