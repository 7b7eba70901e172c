/* Type classification and mapping tables of the client: server type codes,
   application C types and the descriptor's date-time and interval
   sub-codes. The interval C types and SQL types run in the same kind order,
   so each mapping between them is an offset. */
#include "client/zpi_type_maps.h"

#include "base/code_page_ids.h"
#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_helpers.h"

namespace {

constexpr int32_t kVerboseDatetime = 50;
constexpr int32_t kVerboseInterval = 51;
// Thirteen codes, 100 to 112, in step with the interval sub-codes 1 to 13.
constexpr int32_t kSqlIntervalFirst = 100;
constexpr int32_t kSqlIntervalLast = 112;
constexpr int32_t kNoSqlType = 54;

// Both ends belong to the range; the tables below rely on that.
constexpr bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

int32_t flag(bool b) { return b ? 1 : 0; }

// Keeps the index of the two leading-precision tables within 0 to 9: -3 gives 0 and 12 gives 9.
int32_t lead_index(int32_t p)
{
    if (p < 0) {
        return 0;
    }
    return p > 9 ? 9 : p;
}

}  // namespace

extern "C" {

// Equal code pages pass all four tests and need no conversion. Two different pages of which
// neither is UTF-8 give a mode only for the GBK and GB18030 pair.
int32_t zpi_get_cnvt_mode(int32_t from, int32_t to)
{
    if (from == PG_UTF8 && to != PG_UTF8) {
        return ZPI_CNVT_UTF8_TO_LOCAL;
    }
    if (to == PG_UTF8 && from != PG_UTF8) {
        return ZPI_CNVT_LOCAL_TO_UTF8;
    }
    if (from == PG_GBK && to == PG_GB18030) {
        return ZPI_CNVT_GBK_TO_GB18030;
    }
    if (from == PG_GB18030 && to == PG_GBK) {
        return ZPI_CNVT_GB18030_TO_GBK;
    }
    return ZPI_CNVT_NONE;
}

// The direction only decides which of the two code pages is the source.
int32_t zpi_need_cnvt(const zpi_cnvt_info* codes, int32_t direction)
{
    if (direction == ZPI_CNVT_DIR_TO_SVR) {
        return zpi_get_cnvt_mode(codes->client_code, codes->server_code);
    }
    if (direction == ZPI_CNVT_DIR_FROM_SVR) {
        return zpi_get_cnvt_mode(codes->server_code, codes->client_code);
    }
    return ZPI_CNVT_NONE;
}

int32_t zpi_dtype_is_fix_len(int32_t t)
{
    return flag(in(t, 3, 11) || in(t, 14, 16) || in(t, 20, 23) || in(t, 26, 28) || t == 54 ||
                t == 120);
}

int32_t zpi_dtype_is_lob(int32_t t) { return flag(t == 12 || t == 19); }

int32_t zpi_is_sensitive_dtype(int32_t t) { return flag(in(t, 0, 2)); }

// Gives 1 for everything outside 5 to 11, character types included, so a 1 does not show that the
// type is a number.
int32_t zpi_is_type_unsigned(int32_t t) { return flag(!in(t, 5, 11)); }

int32_t zpi_dtype_is_obj_low(int32_t t) { return flag(t == 117 || t == 119 || t == 121 || t == 122); }

// Type 12 is an object only with a scale of exactly 5; the other object types do not depend on the
// scale.
int32_t zpi_dtype_is_obj(int32_t t, int32_t scale)
{
    return flag((t == 12 && scale == 5) || zpi_dtype_is_obj_low(t));
}

int32_t zpi_ctype_is_fix_len(int32_t c)
{
    return flag(in(c, 1, 11) || in(c, 13, 29) || in(c, 31, 34) || c == ZSQL_C_LOB_HANDLE ||
                c == ZSQL_C_RSET || c == ZSQL_C_BFILE);
}

int32_t zpi_ctype_is_obj(int32_t c) { return flag(in(c, ZSQL_C_CLASS, ZSQL_C_SARRAY)); }

// A list of refusals: every number but these four passes, so a 1 does not prove that the type
// exists.
int32_t zpi_is_valid_c_type(int32_t c)
{
    return flag(c != ZSQL_C_LOB_HANDLE && c != ZSQL_C_RSET && c != ZSQL_C_WCHAR &&
                c != ZSQL_C_CHAR);
}

// Apply it once only, since results can be inputs too: 117 becomes 26, and a second call would
// turn 26 into 16.
int32_t zpi_get_client_dtype(int32_t t)
{
    switch (t) {
    case 26: return 16;
    case 27: return 23;
    case 117: return 26;
    case 119: return 24;
    case 121: return 25;
    case 122: return 27;
    default: return t;
    }
}

// Signed and unsigned types share one code, so the way back loses the difference: ZSQL_C_ULONG
// gives 7, and 7 gives ZSQL_C_SLONG.
int32_t zpi_ctype_dtype_mapping(int32_t c)
{
    switch (c) {
    case ZSQL_C_NCHAR: return 2;
    case ZSQL_C_SSHORT: case ZSQL_C_USHORT: return 6;
    case ZSQL_C_SLONG: case ZSQL_C_ULONG: return 7;
    case ZSQL_C_FLOAT: return 10;
    case ZSQL_C_DOUBLE: return 11;
    case ZSQL_C_BIT: return 3;
    case ZSQL_C_STINYINT: case ZSQL_C_UTINYINT: return 5;
    case ZSQL_C_SBIGINT: case ZSQL_C_UBIGINT: return 8;
    case ZSQL_C_BINARY: return 17;
    case ZSQL_C_DATE: return 14;
    case ZSQL_C_TIME: return 15;
    case ZSQL_C_TIMESTAMP: return 16;
    case ZSQL_C_NUMERIC: return 9;
    case ZSQL_C_CLASS: return 24;
    case ZSQL_C_RECORD: return 25;
    case ZSQL_C_ARRAY: return 26;
    case ZSQL_C_SARRAY: return 27;
    case ZSQL_C_BFILE: return 1000;
    default: break;
    }
    // The third interval type, ZSQL_C_INTERVAL_YEAR + 2, becomes 102.
    if (in(c, ZSQL_C_INTERVAL_YEAR, ZSQL_C_INTERVAL_MINUTE_TO_SECOND)) {
        return kSqlIntervalFirst + (c - ZSQL_C_INTERVAL_YEAR);
    }
    return kNoSqlType;
}

int32_t zpi_dtype_ctype_mapping(int32_t t, int32_t scale)
{
    switch (t) {
    case 3: return ZSQL_C_BIT;
    case 5: return ZSQL_C_STINYINT;
    case 6: return ZSQL_C_SSHORT;
    case 7: return ZSQL_C_SLONG;
    case 8: return ZSQL_C_SBIGINT;
    case 9: return ZSQL_C_NUMERIC;
    case 10: return ZSQL_C_FLOAT;
    case 11: return ZSQL_C_DOUBLE;
    case 12: case 17: case 18: return ZSQL_C_BINARY;
    case 14: return ZSQL_C_DATE;
    case 15: return ZSQL_C_TIME;
    case 16: return ZSQL_C_TIMESTAMP;
    case 24: return ZSQL_C_CLASS;
    case 25: return ZSQL_C_RECORD;
    case 26: return ZSQL_C_ARRAY;
    case 27: return ZSQL_C_SARRAY;
    case 1000: return ZSQL_C_BFILE;
    case 20: case 21: {
        // The interval qualifier is in bits 8 to 15 of the scale: 0x0302 gives qualifier 3. One
        // without an SQL type yields 0 and falls back to character data.
        const int32_t sql = zpi_interval_qualifier_sql_type((scale >> 8) & 0xFF);
        return sql == 0 ? ZSQL_C_NCHAR : ZSQL_C_INTERVAL_YEAR + (sql - kSqlIntervalFirst);
    }
    default: break;
    }
    if (in(t, kSqlIntervalFirst, kSqlIntervalLast)) {
        return ZSQL_C_INTERVAL_YEAR + (t - kSqlIntervalFirst);
    }
    return ZSQL_C_NCHAR;
}

// Date-time types 14 to 16 give 1 to 3 and interval types 100 to 112 give 1 to 13. The ranges
// overlap, so the code has a meaning only together with the kind of type; 0 stands for neither.
int32_t zpi_get_interval_code_from_dtype(int32_t t)
{
    if (in(t, 14, 16)) {
        return t - 13;
    }
    return in(t, kSqlIntervalFirst, kSqlIntervalLast) ? t - kSqlIntervalFirst + 1 : 0;
}

// Same numbering as for the server types; it needs the date, time and timestamp C types to be
// consecutive.
int32_t zpi_get_interval_code_from_ctype(int32_t c)
{
    if (in(c, ZSQL_C_DATE, ZSQL_C_TIMESTAMP)) {
        return c - ZSQL_C_DATE + 1;
    }
    return in(c, ZSQL_C_INTERVAL_YEAR, ZSQL_C_INTERVAL_MINUTE_TO_SECOND)
               ? c - ZSQL_C_INTERVAL_YEAR + 1
               : 0;
}

int32_t zpi_is_valid_datetime_interval_sub_type(int32_t verbose, int32_t sub)
{
    if (verbose == kVerboseDatetime) {
        return flag(in(sub, 1, 3));
    }
    if (verbose == kVerboseInterval) {
        return flag(in(sub, 1, 13));
    }
    return 0;
}

int32_t zpi_datetime_interval_2_concise_type(int32_t desc_kind, int32_t verbose, int32_t sub)
{
    // Checked first, so that the offsets below cannot leave their range: sub-code 14 of an
    // interval would otherwise give 113.
    if (!zpi_is_valid_datetime_interval_sub_type(verbose, sub)) {
        return 0;
    }
    /* Application descriptors (kinds 3 to 5) speak C types. */
    const bool app = in(desc_kind, 3, 5);
    if (verbose == kVerboseDatetime) {
        return app ? ZSQL_C_DATE + sub - 1 : 14 + sub - 1;
    }
    // Interval sub-code 2 gives ZSQL_C_INTERVAL_YEAR + 1 for an application descriptor and 101 for
    // the others.
    return app ? ZSQL_C_INTERVAL_YEAR + sub - 1 : kSqlIntervalFirst + sub - 1;
}

int32_t zpi_dtype_search_type(int32_t t)
{
    // Types 12 and 19 lie inside the range tested below, so they must be picked out first.
    if (t == 12) {
        return 0;
    }
    if (t == 19) {
        return 1;
    }
    if (!in(t, 3, 28) || t == 4 || t == 13 || t == 24 || t == 25) {
        return 3;
    }
    return 2;
}

int32_t zpi_get_intv_max_lead(int32_t p) { return zpi_max_lead[lead_index(p)]; }

int32_t zpi_get_intv_min_lead(int32_t p) { return zpi_min_lead[lead_index(p)]; }

}  // extern "C"
