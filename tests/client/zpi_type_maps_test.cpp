/* Tests of the type classification and mapping tables, each checked over
   every code from -2 to 1100 against the listed values, and of the
   code-page conversion modes over every pair of code pages. */
#include "client/zpi_type_maps.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"

namespace {

// The bounds of every sweep. They reach below 0 and above the highest listed code, so unknown
// codes are checked too.
constexpr int32_t kFirst = -2;
constexpr int32_t kLast = 1100;

// Both ends are included. `more` is taken by value and serves as the result, so extra codes can be
// passed in; with lo above hi it comes back unchanged.
std::set<int32_t> range(int32_t lo, int32_t hi, std::set<int32_t> more = {})
{
    for (int32_t v = lo; v <= hi; ++v) {
        more.insert(v);
    }
    return more;
}

// Builds the union of the parts; a code found in two of them counts once.
std::set<int32_t> join(std::initializer_list<std::set<int32_t>> parts)
{
    std::set<int32_t> out;
    for (const auto& p : parts) {
        out.insert(p.begin(), p.end());
    }
    return out;
}

/* Every code in the listed set answers 1, every other 0. */
void expect_set(const char* name, const std::function<int32_t(int32_t)>& f,
                const std::set<int32_t>& yes)
{
    for (int32_t v = kFirst; v <= kLast; ++v) {
        EXPECT_EQ(f(v), yes.count(v) ? 1 : 0) << name << "(" << v << ")";
    }
}

/* Every listed code maps as listed, every other to the default (or itself
   when the default is -1). */
void expect_map(const char* name, const std::function<int32_t(int32_t)>& f,
                const std::map<int32_t, int32_t>& table, int32_t other)
{
    for (int32_t v = kFirst; v <= kLast; ++v) {
        const auto it = table.find(v);
        // A listed code takes its table value. Otherwise -1 as the default means "unchanged" and
        // any other default is the answer itself: an unlisted 30 gives 30 with -1, but 54 with 54.
        // So -1 cannot be used here as a real default result.
        const int32_t want = it != table.end() ? it->second : other == -1 ? v : other;
        EXPECT_EQ(f(v), want) << name << "(" << v << ")";
    }
}

TEST(ZpiTypeMaps, ServerTypePredicates)
{
    // The gaps between the ranges are checked as well: 12, 13, 17 to 19, 24 and 25 must answer 0.
    expect_set("zpi_dtype_is_fix_len", zpi_dtype_is_fix_len,
               join({range(3, 11), range(14, 16), range(20, 23), range(26, 28), {54, 120}}));
    expect_set("zpi_dtype_is_lob", zpi_dtype_is_lob, {12, 19});
    expect_set("zpi_is_sensitive_dtype", zpi_is_sensitive_dtype, {0, 1, 2});
    // Built by exclusion: just 5 to 11 answer 0. Codes that name no type, such as -2 or 1100,
    // therefore answer 1, and a caller cannot take a 1 as proof of a known type.
    std::set<int32_t> unsigned_codes = range(kFirst, kLast);
    for (int32_t v = 5; v <= 11; ++v) {
        unsigned_codes.erase(v);
    }
    expect_set("zpi_is_type_unsigned", zpi_is_type_unsigned, unsigned_codes);
    expect_set("zpi_dtype_is_obj_low", zpi_dtype_is_obj_low, {117, 119, 121, 122});
    // The lambdas fix the scale, because expect_set takes a function of one argument. Comparing
    // the two sets shows its effect: 12 is an object with scale 5 and is not one with scale 0.
    expect_set("zpi_dtype_is_obj scale 0", [](int32_t t) { return zpi_dtype_is_obj(t, 0); },
               {117, 119, 121, 122});
    expect_set("zpi_dtype_is_obj scale 5", [](int32_t t) { return zpi_dtype_is_obj(t, 5); },
               {12, 117, 119, 121, 122});
}

TEST(ZpiTypeMaps, CTypePredicates)
{
    expect_set("zpi_ctype_is_fix_len", zpi_ctype_is_fix_len,
               join({range(1, 11), range(13, 29), range(31, 34), {999, 1000, 1002}}));
    expect_set("zpi_ctype_is_obj", zpi_ctype_is_obj, {31, 32, 33, 34});
    // Another set built by exclusion: four codes are refused and all others in the sweep accepted,
    // even -2. The answer is independent of the fixed-length one, since 999 and 1000 are
    // fixed-length above and yet refused here.
    std::set<int32_t> valid = range(kFirst, kLast);
    for (int32_t v : {999, 1000, 1001, 1003}) {
        valid.erase(v);
    }
    expect_set("zpi_is_valid_c_type", zpi_is_valid_c_type, valid);
}

TEST(ZpiTypeMaps, ClientDtypeAndCTypeToSql)
{
    // The mapping takes one step and is not applied again to its result: 117 gives 26, although 26
    // itself gives 16.
    expect_map("zpi_get_client_dtype", zpi_get_client_dtype,
               {{26, 16}, {27, 23}, {117, 26}, {119, 24}, {121, 25}, {122, 27}}, -1);
    // Several C types share one SQL type, for example 1 and 2 both give 6, so the C type cannot be
    // recovered from the result.
    std::map<int32_t, int32_t> c2sql = {
        {0, 2},   {1, 6},   {2, 6},   {3, 7},   {4, 7},   {5, 10},  {6, 11},  {7, 3},
        {8, 5},   {9, 5},   {10, 8},  {11, 8},  {12, 17}, {13, 14}, {14, 15}, {15, 16},
        {16, 9},  {31, 24}, {32, 25}, {33, 26}, {34, 27}, {1002, 1000},
    };
    /* YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, YEAR TO MONTH, ... in one order */
    for (int32_t k = 0; k < 13; ++k) {
        // The interval types keep a constant distance: C codes 17 to 29 become 100 to 112, so 20
        // gives 103.
        c2sql[17 + k] = 100 + k;
    }
    expect_map("zpi_ctype_dtype_mapping", zpi_ctype_dtype_mapping, c2sql, 54);
}

TEST(ZpiTypeMaps, SqlToCType)
{
    // This is not the plain inverse of the table above: 12, 17 and 18 all give ZSQL_C_BINARY, and
    // an unlisted code falls back to ZSQL_C_NCHAR.
    std::map<int32_t, int32_t> t2c = {
        {3, ZSQL_C_BIT},         {5, ZSQL_C_STINYINT}, {6, ZSQL_C_SSHORT},
        {7, ZSQL_C_SLONG},       {8, ZSQL_C_SBIGINT},  {9, ZSQL_C_NUMERIC},
        {10, ZSQL_C_FLOAT},      {11, ZSQL_C_DOUBLE},  {12, ZSQL_C_BINARY},
        {17, ZSQL_C_BINARY},     {18, ZSQL_C_BINARY},  {14, ZSQL_C_DATE},
        {15, ZSQL_C_TIME},       {16, ZSQL_C_TIMESTAMP}, {24, ZSQL_C_CLASS},
        {25, ZSQL_C_RECORD},     {26, ZSQL_C_ARRAY},   {27, ZSQL_C_SARRAY},
        {1000, ZSQL_C_BFILE},
    };
    for (int32_t k = 0; k < 13; ++k) {
        t2c[100 + k] = 17 + k;
    }
    /* a server interval with no qualifier bits is YEAR */
    t2c[20] = 17;
    t2c[21] = 17;
    expect_map("zpi_dtype_ctype_mapping", [](int32_t t) { return zpi_dtype_ctype_mapping(t, 0); },
               t2c, ZSQL_C_NCHAR);

    /* server qualifiers 0..12 to the interval C types */
    const int32_t by_qualifier[13] = {
        17 /* YEAR */,          23 /* YEAR TO MONTH */, 18 /* MONTH */,
        19 /* DAY */,           24 /* DAY TO HOUR */,   25 /* DAY TO MINUTE */,
        26 /* DAY TO SECOND */, 20 /* HOUR */,          27 /* HOUR TO MINUTE */,
        28 /* HOUR TO SECOND */, 21 /* MINUTE */,       29 /* MINUTE TO SECOND */,
        22 /* SECOND */,
    };
    for (int32_t q = 0; q < 256; ++q) {
        const int32_t want = q < 13 ? by_qualifier[q] : ZSQL_C_NCHAR;
        // The qualifier is held above the low 8 bits of the scale. For q = 3 the scale is 0x326
        // and the answer 19; the low byte 0x26 must not change it. Values from 13 to 255 are no
        // known qualifier and give ZSQL_C_NCHAR.
        EXPECT_EQ(zpi_dtype_ctype_mapping(20, (q << 8) | 0x26), want) << q;
        EXPECT_EQ(zpi_dtype_ctype_mapping(21, q << 8), want) << q;
    }
}

TEST(ZpiTypeMaps, DatetimeAndIntervalSubCodes)
{
    // Datetime and interval sub-codes both start at 1, so SQL types 14 and 100 give the same
    // sub-code. The sub-code can be read back just together with the verbose type, 50 or 51, as in
    // the loop below.
    std::map<int32_t, int32_t> from_dtype = {{14, 1}, {15, 2}, {16, 3}};
    std::map<int32_t, int32_t> from_ctype = {{13, 1}, {14, 2}, {15, 3}};
    for (int32_t k = 0; k < 13; ++k) {
        from_dtype[100 + k] = k + 1;
        from_ctype[17 + k] = k + 1;
    }
    expect_map("zpi_get_interval_code_from_dtype", zpi_get_interval_code_from_dtype, from_dtype, 0);
    expect_map("zpi_get_interval_code_from_ctype", zpi_get_interval_code_from_ctype, from_ctype, 0);

    for (int32_t verbose = 0; verbose < 60; ++verbose) {
        for (int32_t sub = -1; sub < 16; ++sub) {
            // The verbose type sets the range: 50 takes sub-codes 1 to 3 and 51 takes 1 to 13. The
            // loops step past both ends, so 0, -1 and 14 are refused in either case.
            const bool valid = (verbose == 50 && sub >= 1 && sub <= 3) ||
                               (verbose == 51 && sub >= 1 && sub <= 13);
            EXPECT_EQ(zpi_is_valid_datetime_interval_sub_type(verbose, sub), valid ? 1 : 0)
                << verbose << "/" << sub;
            for (int32_t kind = 1; kind <= 6; ++kind) {
                // Descriptor kinds 3 to 5 get the C code and 1, 2 and 6 the SQL code. Verbose 50
                // with sub-code 2 gives 14 or 15, and verbose 51 with sub-code 13 gives 29 or 112.
                // An invalid pair gives 0 for each kind.
                const bool app = kind >= 3 && kind <= 5;
                int32_t want = 0;
                if (valid && verbose == 50) {
                    want = app ? 12 + sub : 13 + sub;
                } else if (valid) {
                    want = app ? 16 + sub : 99 + sub;
                }
                EXPECT_EQ(zpi_datetime_interval_2_concise_type(kind, verbose, sub), want)
                    << kind << " " << verbose << "/" << sub;
            }
        }
    }
}

TEST(ZpiTypeMaps, SearchabilityAndLeadBounds)
{
    std::map<int32_t, int32_t> search;
    // The whole range is filled with 2 first and the exceptions are written over it, so the order
    // of these steps matters. Codes 4, 13, 24 and 25 end up with 3, the same answer as a code
    // outside the range.
    for (int32_t t = 3; t <= 28; ++t) {
        search[t] = 2;
    }
    search[12] = 0;
    search[19] = 1;
    for (int32_t t : {4, 13, 24, 25}) {
        search[t] = 3;
    }
    expect_map("zpi_dtype_search_type", zpi_dtype_search_type, search, 3);

    // For a precision of 1 to 9 the bound is that many nines, and the minimum is its negative.
    // Precision 0 breaks the pattern: both bounds are 1, hence the separate case in the second
    // check.
    const int32_t max[10] = {1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};
    for (int32_t p = 0; p <= 9; ++p) {
        EXPECT_EQ(zpi_get_intv_max_lead(p), max[p]) << p;
        EXPECT_EQ(zpi_get_intv_min_lead(p), p == 0 ? 1 : -max[p]) << p;
    }
    /* the tables end at 9 */
    EXPECT_EQ(zpi_get_intv_max_lead(12), 999999999);
    // A precision below 0 gets the answer for 0, just as 12 gets the one for 9.
    EXPECT_EQ(zpi_get_intv_min_lead(-1), 1);
}

TEST(ZpiTypeMaps, ConversionModeForEveryPair)
{
    for (int32_t from = 0; from <= 13; ++from) {
        for (int32_t to = 0; to <= 13; ++to) {
            // The expected mode is worked out by rule. UTF-8 on exactly one side decides first,
            // then the GBK and GB18030 pair in its two directions. All else, including equal code
            // pages and GBK to BIG5, needs no conversion.
            int32_t want = ZPI_CNVT_NONE;
            if (from == PG_UTF8 && to != PG_UTF8) {
                want = ZPI_CNVT_UTF8_TO_LOCAL;
            } else if (to == PG_UTF8 && from != PG_UTF8) {
                want = ZPI_CNVT_LOCAL_TO_UTF8;
            } else if (from == PG_GBK && to == PG_GB18030) {
                want = ZPI_CNVT_GBK_TO_GB18030;
            } else if (from == PG_GB18030 && to == PG_GBK) {
                want = ZPI_CNVT_GB18030_TO_GBK;
            }
            EXPECT_EQ(zpi_get_cnvt_mode(from, to), want) << from << " -> " << to;
        }
    }
    // The loop compares with the named constants and would still pass if they were renumbered;
    // these calls pin the numbers behind the names.
    EXPECT_EQ(zpi_get_cnvt_mode(PG_UTF8, PG_GBK), 1);
    EXPECT_EQ(zpi_get_cnvt_mode(PG_BIG5, PG_UTF8), 2);
    EXPECT_EQ(zpi_get_cnvt_mode(PG_GBK, PG_GB18030), 3);
    EXPECT_EQ(zpi_get_cnvt_mode(PG_GB18030, PG_GBK), 4);
    EXPECT_EQ(zpi_get_cnvt_mode(PG_GBK, PG_BIG5), 0);
}

TEST(ZpiTypeMaps, ConversionNeededPerDirection)
{
    // One pair of code pages with the mode expected in each direction. The second mode is that of
    // the swapped pair, so a client in GBK with a server in GB18030 has 3 towards the server and 4
    // back.
    struct Case {
        int32_t client;
        int32_t server;
        int32_t to_server;
        int32_t from_server;
    };
    const Case cases[] = {
        {PG_UTF8, PG_GBK, ZPI_CNVT_UTF8_TO_LOCAL, ZPI_CNVT_LOCAL_TO_UTF8},
        {PG_GBK, PG_UTF8, ZPI_CNVT_LOCAL_TO_UTF8, ZPI_CNVT_UTF8_TO_LOCAL},
        {PG_BIG5, PG_UTF8, ZPI_CNVT_LOCAL_TO_UTF8, ZPI_CNVT_UTF8_TO_LOCAL},
        {PG_GBK, PG_GB18030, ZPI_CNVT_GBK_TO_GB18030, ZPI_CNVT_GB18030_TO_GBK},
        {PG_GB18030, PG_GBK, ZPI_CNVT_GB18030_TO_GBK, ZPI_CNVT_GBK_TO_GB18030},
        {PG_UTF8, PG_UTF8, ZPI_CNVT_NONE, ZPI_CNVT_NONE},
        {PG_GBK, PG_GBK, ZPI_CNVT_NONE, ZPI_CNVT_NONE},
        {PG_GBK, PG_BIG5, ZPI_CNVT_NONE, ZPI_CNVT_NONE},
        {PG_EUC_KR, PG_GB18030, ZPI_CNVT_NONE, ZPI_CNVT_NONE},
    };
    for (const Case& c : cases) {
        zpi_cnvt_info codes{};
        codes.client_code = c.client;
        codes.server_code = c.server;
        EXPECT_EQ(zpi_need_cnvt(&codes, ZPI_CNVT_DIR_TO_SVR), c.to_server)
            << c.client << " -> " << c.server;
        EXPECT_EQ(zpi_need_cnvt(&codes, ZPI_CNVT_DIR_FROM_SVR), c.from_server)
            << c.server << " -> " << c.client;
        // A direction that is neither of the two gives no conversion, even for a pair such as
        // UTF-8 and GBK that needs one both ways.
        EXPECT_EQ(zpi_need_cnvt(&codes, 0), ZPI_CNVT_NONE);
        EXPECT_EQ(zpi_need_cnvt(&codes, 3), ZPI_CNVT_NONE);
    }
}

}  // namespace
