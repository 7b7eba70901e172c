/* The per-code size tables of the type codes, the names of the types in
   both directions, the classification predicates and the range checks of
   integer and floating values. Every size lookup is one bounds test and
   one load; the tables are built at compile time from one row per code. */
#include <cmath>
#include <cstring>
#include <limits>

#include "base/text_util.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "types/dta_var.h"
#include "types/ntype.h"
#include "types/types_local.h"

namespace {

using ziz_types::is_string;
using ziz_types::kOverflow;

// One row feeds all the per-code tables through make_tables. The size fields are single bytes,
// which holds as long as no entry passes 255; the largest now is 104. Only the text length needs
// 16 bits.
struct CodeRow {
    uint8_t code;
    uint8_t dop;    /* value node bytes */
    // Stored, not computed from dop. For value nodes it is dop / 8 rounded up, so 20 bytes take 3
    // words and 36 take 5, but codes 52, 53 and 54 break that pattern, so set both when adding a
    // row.
    uint8_t words;  /* value node in 8-byte words */
    uint8_t bdta;   /* batch element */
    uint8_t mem;    /* hash and sort buffer element */
    uint8_t result; /* result length of a fixed type */
    uint16_t text;  /* text length; 0xFFFF: by rule */
};

// Marks a text length that depends on the descriptor. It cannot collide with a real entry, as the
// largest in the table is 32767.
constexpr uint16_t kByRule = 0xFFFF;

/* Codes absent here answer 0 in every table. */
constexpr CodeRow kRows[] = {
    {0, 80, 10, 48, 0, 0, kByRule},    {1, 80, 10, 48, 0, 0, kByRule},
    {2, 80, 10, 48, 0, 0, kByRule},    {3, 8, 1, 1, 4, 1, 1},
    {4, 0, 0, 0, 0, 0, 32767},         {5, 8, 1, 1, 4, 1, 4},
    {6, 8, 1, 2, 4, 2, 6},             {7, 8, 1, 4, 4, 4, 11},
    {8, 16, 2, 8, 8, 8, 20},           {9, 36, 5, 30, 30, 0, kByRule},
    {10, 8, 1, 4, 4, 4, 30},           {11, 16, 2, 8, 8, 8, 50},
    {12, 80, 10, 48, 0, 0, 0},         {13, 8, 1, 4, 4, 4, 1},
    {14, 20, 3, 13, 13, 3, 10},        {15, 20, 3, 13, 13, 5, 15},
    {16, 20, 3, 13, 13, 8, 26},        {17, 80, 10, 48, 0, 0, kByRule},
    {18, 80, 10, 48, 0, 0, kByRule},   {19, 80, 10, 48, 0, 0, 32630},
    {20, 16, 2, 12, 12, 12, 46},       {21, 28, 4, 24, 24, 24, 67},
    {22, 20, 3, 13, 13, 7, 22},        {23, 20, 3, 13, 13, 10, 33},
    {24, 36, 5, 30, 30, 4, kByRule},   {25, 36, 5, 30, 30, 8, kByRule},
    {26, 20, 3, 13, 13, 9, 29},        {27, 20, 3, 13, 13, 11, 36},
    {28, 24, 3, 12, 16, 12, 18},       {29, 8, 1, 4, 4, 4, 0},
    {40, 0, 0, 4, 0, 0, 0},            {41, 0, 0, 4, 0, 0, 0},
    {42, 0, 0, 4, 0, 0, 0},            {52, 6, 0, 6, 6, 6, 0},
    {53, 32, 0, 0, 32, 0, 0},          {54, 0, 1, 4, 0, 0, 32767},
    {101, 8, 1, 0, 0, 0, 0},           {117, 8, 1, 0, 0, 0, 0},
    {119, 8, 1, 0, 0, 0, 32767},       {120, 104, 13, 0, 0, 0, 0},
};

// One flat array per property, each indexed directly by type code, so a lookup needs no search
// through kRows.
struct Tables {
    uint8_t dop[NTYPE_FLAG_ARR_SIZE];
    uint8_t words[NTYPE_FLAG_ARR_SIZE];
    uint8_t pop[NTYPE_FLAG_ARR_SIZE];
    uint8_t bdta[NTYPE_FLAG_ARR_SIZE];
    uint8_t mem[NTYPE_FLAG_ARR_SIZE];
    uint8_t result[NTYPE_FLAG_ARR_SIZE];
    uint16_t text[NTYPE_FLAG_ARR_SIZE];
};

// Spreads the rows into the arrays during compilation. A row whose code is 123 or more would index
// past the arrays and stop the build, while a second row for the same code would silently replace
// the first.
constexpr Tables make_tables()
{
    // The value initialisation gives codes without a row, such as 30 or 121, their 0 answers.
    Tables t{};
    for (const CodeRow& r : kRows) {
        t.dop[r.code] = r.dop;
        t.words[r.code] = r.words;
        // Same as the word count except for NULL and UNKNOWN, which have 1 word in the row but
        // answer 0 here.
        t.pop[r.code] = r.code == NTYPE_NULL || r.code == NTYPE_UNKNOWN ? 0 : r.words;
        t.bdta[r.code] = r.bdta;
        t.mem[r.code] = r.mem;
        t.result[r.code] = r.result;
        t.text[r.code] = r.text;
    }
    return t;
}

// Being a compile-time constant, the tables are ready before any static initialiser runs, so the
// size functions have no start-up order to respect.
constexpr Tables kTables = make_tables();

// Common path of the byte tables. The code is unsigned, so a negative number passed by a caller
// becomes a huge one and also answers 0.
inline uint16_t lookup(const uint8_t* table, uint32_t code)
{
    return code < NTYPE_FLAG_ARR_SIZE ? table[code] : 0;
}

// A BFILE has no code of its own: it is a VARCHAR with exactly len 512 and scale 6.
// ntype_from_name answers only code 2 for "BFILE", so len and scale are what tell the two apart.
bool is_bfile(const ntype* d) { return d->code == NTYPE_VARCHAR && d->len == 512 && d->scale == 6; }
bool is_dec(uint32_t code)
{
    return code == NTYPE_DEC || code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64;
}
bool oracle_mode(void* session) { return dta_var_get_compatible_mode(session) == 2; }

// The position is the interval qualifier: ntype_to_name indexes this array with the high byte of
// scale, and interval_qualifier returns the position found. Reordering it would change the meaning
// of existing descriptors.
const char* const kIntervalNames[] = {"INTERVAL YEAR", "INTERVAL YEAR TO MONTH",
    "INTERVAL MONTH", "INTERVAL DAY", "INTERVAL DAY TO HOUR", "INTERVAL DAY TO MINUTE",
    "INTERVAL DAY TO SECOND", "INTERVAL HOUR", "INTERVAL HOUR TO MINUTE",
    "INTERVAL HOUR TO SECOND", "INTERVAL MINUTE", "INTERVAL MINUTE TO SECOND",
    "INTERVAL SECOND"};
// Must equal the number of names above. It doubles as the "not an interval name" answer, since
// valid qualifiers end at 12.
constexpr uint32_t kIntervalQualCount = 13;
constexpr const char* kUnknown = "UNKNOWN DATATYPE";

// Several names may share a code, so the mapping does not reverse: "VARCHAR2" gives 2, not
// NTYPE_VARCHAR2, and "FLOAT" gives 11, while ntype_to_name says FLOAT for a DEC with scale 129.
struct NameRow {
    const char* name;
    int16_t code;
};

/* In the order of lookup; the first letter selects the run to scan. */
constexpr NameRow kNames[] = {
    {"ARR", 117},
    {"BIGINT", 8}, {"BINARY", 17}, {"BLOB", 12}, {"BYTE", 5}, {"BIT", 3}, {"BOOL", 13},
    {"BOOLEAN", 13}, {"BINARY_INTEGER", 7}, {"BFILE", 2}, {"BINARY_FLOAT", 10},
    {"CHAR", 0}, {"CLOB", 19}, {"CHARACTER", 0}, {"CHAR VARYING", 2}, {"CHARACTER VARYING", 2},
    {"DEC", 9}, {"DATETIME", 16}, {"DECIMAL", 9}, {"DOUBLE", 11}, {"DATE", 14},
    {"DOUBLE PRECISION", 11}, {"DATETIME WITH TIME ZONE", 23},
    {"FLOAT", 11},
    {"INT", 7}, {"INTEGER", 7}, {"IMAGE", 12},
    {"INTERVAL YEAR", 20}, {"INTERVAL MONTH", 20}, {"INTERVAL YEAR TO MONTH", 20},
    {"INTERVAL YEAR() TO MONTH", 20},
    {"INTERVAL DAY", 21}, {"INTERVAL HOUR", 21}, {"INTERVAL MINUTE", 21},
    {"INTERVAL SECOND", 21}, {"INTERVAL DAY TO HOUR", 21}, {"INTERVAL DAY TO MINUTE", 21},
    {"INTERVAL DAY TO SECOND", 21}, {"INTERVAL HOUR TO MINUTE", 21},
    {"INTERVAL HOUR TO SECOND", 21}, {"INTERVAL MINUTE TO SECOND", 21},
    {"INTERVAL DAY() TO HOUR", 21}, {"INTERVAL DAY() TO MINUTE", 21},
    {"INTERVAL DAY() TO SECOND", 21}, {"INTERVAL HOUR() TO MINUTE", 21},
    {"INTERVAL HOUR() TO SECOND", 21}, {"INTERVAL MINUTE() TO SECOND", 21},
    {"LONG", 8}, {"LONGVARBINARY", 12}, {"LONGVARCHAR", 19},
    {"MONEY", 9},
    {"NUMERIC", 9}, {"NUMBER", 9}, {"NULL", 29}, {"NCHAR", 0}, {"NVARCHAR", 2},
    {"NVARCHAR2", 2}, {"NCHAR VARYING", 2}, {"NATIONAL CHAR VARYING", 2},
    {"NCHARACTER VARYING", 2}, {"NATIONAL CHARACTER VARYING", 2}, {"NATIONAL CHARACTER", 0},
    {"NATIONAL CHAR", 0},
    {"OBJTYPE", 41},
    {"PLS_INTEGER", 7},
    {"REAL", 10}, {"ROWID", 28}, {"REF", 42}, {"RECORD", 121},
    {"SMALLINT", 6}, {"SHORT", 6}, {"STRING", 2}, {"SOUND", 12}, {"SARR", 122},
    {"TIMESTAMP", 16}, {"TIMESTAMP WITH LOCAL TIME ZONE", 16}, {"TINYINT", 5}, {"TIME", 15},
    {"TEXT", 19}, {"TIME WITH TIME ZONE", 22}, {"TIMESTAMP WITH TIME ZONE", 23},
    {"UNKNOWN DATATYPE", 54},
    {"VARCHAR", 2}, {"VARBINARY", 18}, {"VARCHAR2", 2}, {"VECTOR", 12},
};

/* Case-blind equality of a NUL-ended input with an upper-case name; reads
   the input no further than its end or the first difference. */
bool same_name(const char* input, const char* upper)
{
    // Only the input is folded, so the second argument must already be upper case. The end test
    // comes first, which makes "INT" fail against "INTEGER" without reading past its NUL.
    for (; *upper != '\0'; ++input, ++upper)
        if (*input == '\0' || zqupper(static_cast<uint8_t>(*input)) != *upper)
            return false;
    // The name is used up here; an input that still goes on, such as "INTEGERS", is no match.
    return *input == '\0';
}

/* The "TO" forms with "()" after the leading field name the same
   qualifier as the plain form. */
uint32_t interval_qualifier(const char* name)
{
    // Tries each qualifier in turn, first the plain name and then its variant with parentheses.
    // The parentheses must be empty: "INTERVAL DAY() TO SECOND" gives 6, but "INTERVAL DAY(3) TO
    // SECOND" gives 13.
    for (uint32_t q = 0; q < kIntervalQualCount; ++q) {
        const char* plain = kIntervalNames[q];
        if (same_name(name, plain))
            return q;
        // Single-field names contain no " TO " and have no second form, so "INTERVAL DAY()" is not
        // recognised.
        const char* to = std::strstr(plain, " TO ");
        if (to == nullptr)
            continue;
        // The longest result, "INTERVAL MINUTE() TO SECOND", takes 28 bytes with its NUL. Check
        // this size before adding a longer name.
        char with_parens[40];
        const size_t lead = static_cast<size_t>(to - plain);
        std::memcpy(with_parens, plain, lead);
        std::memcpy(with_parens + lead, "()", 2);
        // Copies the tail from " TO " on and with it the terminating NUL, which the two memcpy
        // calls do not write.
        std::strcpy(with_parens + lead + 2, to);
        if (same_name(name, with_parens))
            return q;
    }
    return kIntervalQualCount;
}

}  // namespace

extern "C" {

// Indexed by code without a bounds test, unlike the lookup functions: a reader must first check
// that the code is below 29, as NULL and the codes after it have no entry.
const uint16_t ntype_default_len_arr[NTYPE_DEFAULT_LEN_ARR_SIZE] = {32767, 32767, 32767, 32767,
    32767, 1, 2, 4, 8, 0, 4, 8, 32767, 1, 3, 5, 8, 32767, 32767, 32767, 12, 24, 7, 8, 0, 0, 12,
    0, 0};

// Changes the code alone; len, scale and comp keep the values of the former type until they are
// set too.
void ntype_set_ntype(ntype* desc, uint16_t code) { desc->code = code; }
void ntype_set_len(ntype* desc, uint16_t len) { desc->len = len; }
// The value goes to scale, not to len, although a decimal's precision is held in len.
void ntype_set_prec(ntype* desc, uint16_t scale) { desc->scale = scale; }

uint16_t ntype_get_dop_length_by_plsql_type(uint32_t code) { return lookup(kTables.dop, code); }
// Counts 8-byte words, whereas the dop length above counts bytes: a TIME answers 3 here and 20
// there.
uint16_t ntype_get_length_low(uint32_t code) { return lookup(kTables.words, code); }
uint16_t ntype_get_length(const ntype* desc) { return lookup(kTables.words, desc->code); }
uint16_t ntype_get_pop_size_by_plsql_type(uint32_t code) { return lookup(kTables.pop, code); }
uint16_t ntype_get_bdta_len_low(uint32_t code) { return lookup(kTables.bdta, code); }
uint16_t ntype_get_bdta_len(const ntype* desc) { return lookup(kTables.bdta, desc->code); }
// Small values take more room here than in a batch: BIT needs 4 bytes against 1, SMALLINT 4
// against 2 and ROWID 16 against 12.
uint16_t ntype_get_mem_len_low(uint32_t code) { return lookup(kTables.mem, code); }
// Strings, LOBs and DEC answer 0, which means that the code has no fixed result length, not that
// the value is empty.
uint16_t ntype_get_result_len_low(uint32_t code) { return lookup(kTables.result, code); }

// Takes the table's answer where there is one; otherwise the length is worked out from len and
// scale. The explicit bounds test is needed because text is read without lookup.
uint16_t ntype_get_char_len(const ntype* desc)
{
    const uint32_t code = desc->code;
    if (code >= NTYPE_FLAG_ARR_SIZE)
        return 0;
    if (kTables.text[code] != kByRule)
        return kTables.text[code];
    if (is_string(code))
        return desc->len;
    // DEC with len 10 and scale 2 gives 12 characters. A len of 0 means no declared precision and
    // gives 130; scale 129, the FLOAT form, is tested before that and adds only 1.
    if (is_dec(code)) {
        if (desc->scale == 129)
            return static_cast<uint16_t>(desc->len + 1);
        return desc->len == 0 ? 130 : static_cast<uint16_t>(desc->len + 2);
    }
    // Reached by the by-rule codes that are neither string nor decimal. Two characters per byte
    // plus two more: len 10 gives 22. The 32-bit arithmetic lets len 65535 reach 131072 and be
    // capped, where 16 bits would wrap to 0.
    const uint32_t twice = 2u * (desc->len + 1u);
    const uint32_t cap = global_dta_var.str_len_limit2;
    return static_cast<uint16_t>(twice < cap ? twice : cap);
}

// For character and binary strings the declared len is the limit; the other codes have a constant
// that ignores the descriptor, so a DEC answers 21 whatever its precision. Codes not listed answer
// 0.
uint16_t ntype_get_max_len(const ntype* desc)
{
    switch (desc->code) {
    case NTYPE_CHAR: case NTYPE_BINARY: case NTYPE_VARCHAR2: case NTYPE_VARCHAR:
    case NTYPE_VARBINARY:
        return desc->len;
    case NTYPE_BIT: case NTYPE_TINYINT: return 1;
    case NTYPE_SMALLINT: return 2;
    case NTYPE_INT: case NTYPE_REAL: case NTYPE_BOOLEAN: case NTYPE_DEC_INT32: case NTYPE_NULL:
        return 4;
    case NTYPE_BIGINT: case NTYPE_DOUBLE: case NTYPE_DATETIME: case NTYPE_DEC_INT64: return 8;
    case NTYPE_DATE: return 3;
    case NTYPE_TIME: return 5;
    case NTYPE_INTERVAL_YM: case NTYPE_ROWID: return 12;
    case NTYPE_INTERVAL_DT: return 24;
    case NTYPE_TIME_TZ: return 7;
    case NTYPE_DATETIME_TZ: return 10;
    case NTYPE_DATETIME2: return 9;
    case NTYPE_DATETIME2_TZ: return 11;
    case NTYPE_BTR_POINTER: return 6;
    case NTYPE_DEC: return 21;
    case NTYPE_BLOB: case NTYPE_CLOB: case NTYPE_CLASS: return 32635;
    default: return 0;
    }
}

// Size in 8-byte words with composites expanded recursively: a RECORD of INT, VARCHAR and TIME
// gives 1 + 10 + 3 = 14. Without a composite descriptor, RECORD and SARR fall through to the
// table, which holds 0 for both.
uint16_t ntype_get_length2(const ntype* desc)
{
    const ntype_comp* comp = static_cast<const ntype_comp*>(desc->comp);
    // Only comp is tested for null, so a RECORD with a count above 0 must have its fields array
    // set.
    if (desc->code == NTYPE_RECORD && comp != nullptr) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < comp->count; ++i)
            sum += ntype_get_length2(&comp->fields[i]);
        return static_cast<uint16_t>(sum);
    }
    // Every element has the same type, so one size is multiplied: 5 BIGINT elements take 5 * 2 =
    // 10 words.
    if (desc->code == NTYPE_SARR && comp != nullptr && comp->fields != nullptr)
        return static_cast<uint16_t>(comp->count * ntype_get_length2(comp->fields));
    return ntype_get_length(desc);
}

// Returns string literals, except for a CLASS, where the pointer is the descriptor's own name and
// is valid only as long as that is. The session matters only for the names that change with the
// compatible mode.
const char* ntype_to_name(void* session, const ntype* desc)
{
    const uint16_t scale = desc->scale;
    switch (desc->code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: return "CHAR";
    case NTYPE_VARCHAR:
        if (is_bfile(desc))
            return "BFILE";
        return oracle_mode(session) ? "VARCHAR2" : "VARCHAR";
    case NTYPE_BIT: return "BIT";
    case NTYPE_TINYINT: return "TINYINT";
    case NTYPE_SMALLINT: return "SMALLINT";
    case NTYPE_INT: return "INTEGER";
    case NTYPE_BIGINT: return "BIGINT";
    case NTYPE_DEC:
        // Only plain DEC can be a FLOAT; the two integer-coded decimals enter below this test and
        // ignore scale.
        if (scale == 129)
            return "FLOAT";
        [[fallthrough]];
    case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        return oracle_mode(session) ? "NUMBER" : "DEC";
    case NTYPE_REAL: return "REAL";
    case NTYPE_DOUBLE: return "DOUBLE";
    // Only the low byte marks a vector, so flags in the high byte do not matter. The JSONB scales
    // 0x4000 and 0x2000 have a zero low byte and give BLOB.
    case NTYPE_BLOB: return (scale & 0xFF) == 21 ? "VECTOR" : "BLOB";
    case NTYPE_BOOLEAN: return "BOOLEAN";
    case NTYPE_DATE: return "DATE";
    case NTYPE_TIME: return "TIME";
    case NTYPE_DATETIME: case NTYPE_DATETIME2:
        // Bit 0x1000 is the local time zone flag; the precision sits in the twelve bits below it
        // and does not affect the name.
        return (scale & 0x1000) != 0 ? "TIMESTAMP WITH LOCAL TIME ZONE" : "TIMESTAMP";
    case NTYPE_BINARY: return "BINARY";
    case NTYPE_VARBINARY: return "VARBINARY";
    case NTYPE_CLOB: return "TEXT";
    case NTYPE_INTERVAL_YM: case NTYPE_INTERVAL_DT: {
        // The qualifier is the high byte: scale 0x0600 gives 6, "INTERVAL DAY TO SECOND". A value
        // of 13 or more is outside the array and gets the unknown name.
        const uint32_t q = scale >> 8;
        return q < kIntervalQualCount ? kIntervalNames[q] : kUnknown;
    }
    case NTYPE_TIME_TZ: return "TIME WITH TIME ZONE";
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ: return "DATETIME WITH TIME ZONE";
    case NTYPE_ROWID: return "ROWID";
    case NTYPE_NULL: return "NULL";
    case NTYPE_OBJTYPE: return "OBJTYPE";
    case NTYPE_REF: return "REF";
    case NTYPE_BTR_POINTER: return "BTR_POINTER";
    case NTYPE_ARR: return "ARR";
    case NTYPE_CLASS: {
        const ntype_comp* comp = static_cast<const ntype_comp*>(desc->comp);
        return comp != nullptr && comp->name != nullptr ? comp->name : kUnknown;
    }
    case NTYPE_RECORD: return "RECORD";
    case NTYPE_SARR: return "SARR";
    default: return kUnknown;
    }
}

// Works from the code alone, so types whose name depends on scale or comp get a general name here.
// DOUBLE is FLOAT in this naming, unlike in ntype_to_name.
const char* sqltype_to_name(void* session, uint32_t code)
{
    switch (code) {
    case NTYPE_VARCHAR: return oracle_mode(session) ? "VARCHAR2" : "VARCHAR";
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        return oracle_mode(session) ? "NUMBER" : "DEC";
    case NTYPE_DOUBLE: return "FLOAT";
    case NTYPE_BLOB: return "BLOB";
    case NTYPE_DATETIME: case NTYPE_DATETIME2: return "TIMESTAMP";
    case NTYPE_INTERVAL_YM: case NTYPE_INTERVAL_DT: return "INTERVAL";
    case NTYPE_CLASS: return "CLASS";
    default: {
        // Without this test the cast below would drop the upper bits, and 65543 would be named
        // INTEGER like code 7.
        if (code > 0xFFFF)
            return kUnknown;
        // An all-zero descriptor stands in for the missing one. Intervals and CLASS must be
        // handled before this point: zero scale would name every interval "INTERVAL YEAR", and a
        // null comp would leave a class unknown.
        ntype d{};
        d.code = static_cast<uint16_t>(code);
        return ntype_to_name(session, &d);
    }
    }
}

// Everything but the date and time codes listed gives TIMESTAMP, even a code that is no datetime,
// so the caller has to pass a suitable one.
const char* ntype_get_lt_timestamp_prefix(uint32_t code)
{
    if (code == NTYPE_DATE)
        return "DATE";
    if (code == NTYPE_TIME || code == NTYPE_TIME_TZ)
        return "TIME";
    return "TIMESTAMP";
}

// The whole text must match, with single blanks and no length: "varchar" gives 2, but
// "VARCHAR(10)" gives -1, as do null and empty names.
int32_t ntype_from_name(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    const int32_t first = zqupper(static_cast<uint8_t>(name[0]));
    for (const NameRow& r : kNames)
        if (r.name[0] == first && same_name(name, r.name))
            return r.code;
    return -1;
}

int32_t ntype_interval_qua_from_name(const char* name)
{
    // Null gives 13 like an unknown name, so test the result before using it as a qualifier.
    return name == nullptr ? static_cast<int32_t>(kIntervalQualCount)
                           : static_cast<int32_t>(interval_qualifier(name));
}

int32_t ntype_name_is_ora_float(const char* name)
{
    if (name == nullptr)
        return 0;
    return same_name(name, "FLOAT") || same_name(name, "DOUBLE PRECISION") ||
           same_name(name, "REAL");
}

// With the number mode set to 1, FLOAT, REAL and DOUBLE PRECISION become DEC; plain DOUBLE is not
// among them and stays 11. A null name passes both steps and gives -1.
int32_t ntype_from_name_for_sys(void* session, const char* name)
{
    if (ini_get_value2(session, INI_PARA_NUMBER_MODE) == 1 && ntype_name_is_ora_float(name))
        return NTYPE_DEC;
    return ntype_from_name(name);
}

/* ---- Classification ---- */

int32_t ntype_is_pltype(uint32_t code)
{
    return code == 13 || code == 101 || code == 116 || code == 117 || (code >= 119 && code <= 122);
}
// Leaves out BIGINT, which ntype_is_integer below includes; the two are not interchangeable.
int32_t ntype_is_present_by_integer(uint32_t code) { return code == 3 || (code >= 5 && code <= 7); }
int32_t ntype_is_integer(uint32_t code) { return code == 3 || (code >= 5 && code <= 8); }
// BIT is an integer for the test above but not a digit type here, while the decimals and floating
// types are.
int32_t ntype_is_digit(uint32_t code) { return (code >= 5 && code <= 11) || code == 24 || code == 25; }
int32_t ntype_is_interval(uint32_t code) { return code == 20 || code == 21; }
int32_t ntype_is_binary(uint32_t code) { return code == 17 || code == 18; }
int32_t ntype_is_time(uint32_t code) { return code == 15 || code == 22; }
int32_t ntype_is_date_tz(uint32_t code) { return code == 22 || code == 23 || code == 27; }
int32_t ntype_is_define_datetime(uint32_t code) { return code == 16 || code == 26; }
int32_t ntype_is_define_datetime_tz(uint32_t code) { return code == 23 || code == 27; }

int32_t ntype_is_datetime(void* session, uint32_t code)
{
    if (code == 14 || code == 15 || code == 16 || code == 26)
        return 1;
    // Types with a time zone count as datetime only in compatible mode 1.
    return ntype_is_date_tz(code) && dta_var_get_compatible_mode(session) == 1;
}

int32_t ntype_is_datetime_with_prec(void* session, uint32_t code)
{
    // DATE is dropped as it has no fractional seconds. The zone types are added again because
    // ntype_is_datetime accepts them in one mode only.
    return (ntype_is_datetime(session, code) && code != NTYPE_DATE) || ntype_is_date_tz(code);
}

int32_t ntype_is_dt2_low(uint32_t code, uint32_t scale)
{
    // The mask removes flags such as 0x1000: scale 0x1006 has precision 6 and answers 0, 0x1009
    // has 9 and answers 1. Code 26 itself answers 0, since only DATETIME is tested.
    return code == NTYPE_DATETIME && (scale & 0xFFF) > 6;
}
int32_t ntype_is_dt2(const ntype* desc) { return ntype_is_dt2_low(desc->code, desc->scale); }
int32_t ntype_is_dt2_tz_low(uint32_t code, uint32_t scale)
{
    return code == NTYPE_DATETIME_TZ && (scale & 0xFFF) > 6;
}
int32_t ntype_is_dt2_tz(const ntype* desc) { return ntype_is_dt2_tz_low(desc->code, desc->scale); }

int32_t ntype_is_packable(uint32_t code)
{
    switch (code) {
    case 1: case 2: case 7: case 8: case 9: case 11: case 14: case 17: case 18: case 24: case 25:
        return 1;
    default:
        return 0;
    }
}
// Excludes just the two LOB codes; any other number, even one that is no type code, answers 1.
int32_t ntype_is_packable_vertical(uint32_t code) { return code != 12 && code != 19; }
int32_t ntype_can_be_json_path(uint32_t code) { return code <= 2 || code == 29 || code == 54; }
// The order of arguments matters: a must be INT, BIGINT or DEC and b the string.
int32_t ntype_need_cast2(uint32_t a, uint32_t b) { return is_string(b) && a >= 7 && a <= 9; }
int32_t ntype_param_can_cvt_double_to_dec(uint32_t code, uint32_t flag)
{
    // Only the low byte of flag is looked at, so 0x100 counts as not set.
    return (flag & 0xFF) == 0 && (code == 10 || code == 11);
}
int32_t ntype_param_is_double_to_dec(uint32_t a, uint32_t b) { return a == 9 && (b == 10 || b == 11); }
int32_t ntype_check_date_to_oracle_date(uint32_t a, uint32_t b) { return a == 14 && b == 16; }
int32_t ntype_check_date_to_oracle_date_for_desc(uint32_t a)
{
    return a == 14 && ini_enable_oracle_date_fmt() != 0;
}

int32_t ntype_is_empty_str(void* session, const ntype* desc)
{
    // Scale must be 0 as well, which keeps out strings whose scale marks a length in characters.
    return oracle_mode(session) && is_string(desc->code) && desc->len == 0 && desc->scale == 0;
}
int32_t ntype_is_number_00(const ntype* desc)
{
    return desc->code == NTYPE_DEC && desc->len == 0 && desc->scale == 0;
}
int32_t ntype_is_float_dec(void* /*session*/, const ntype* desc)
{
    return desc->code == NTYPE_DEC && desc->scale == 129;
}
int32_t ntype_is_jsonb(const ntype* desc, int32_t mode)
{
    // The whole scale is compared, not single bits, so a further flag makes the answer 0. Modes
    // other than 0 and 1 accept either form.
    if (desc->code != NTYPE_BLOB)
        return 0;
    if (mode == 0)
        return desc->scale == 0x4000;
    if (mode == 1)
        return desc->scale == 0x2000;
    return desc->scale == 0x4000 || desc->scale == 0x2000;
}
// Scale 8 means XMLTYPE only on a CLOB; on a string it marks a fixed character length, so the code
// must be tested with it.
int32_t ntype_is_xmltype(const ntype* desc) { return desc->code == NTYPE_CLOB && desc->scale == 8; }
int32_t ntype_is_clen(void* /*session*/, const ntype* desc)
{
    return is_string(desc->code) && (desc->scale == 7 || desc->scale == 8);
}
int32_t ntype_is_fix_clen(void* /*session*/, const ntype* desc)
{
    return is_string(desc->code) && desc->scale == 8;
}
int32_t ntype_can_be_json_string(const ntype* desc)
{
    const uint32_t c = desc->code;
    return (c == 2 && !is_bfile(desc)) || c == 0 || c == 1 || c == 19 || c == 29 || c == 54;
}
// Unlike the JSON test above, NULL and UNKNOWN are not accepted.
int32_t ntype_can_be_vector_string(const ntype* desc)
{
    const uint32_t c = desc->code;
    return (c == 2 && !is_bfile(desc)) || c == 0 || c == 1 || c == 19;
}
int32_t ntype_can_using_outtext(const ntype* desc)
{
    const uint32_t c = desc->code;
    // At len 512 a VARCHAR may be a BFILE, which scale 6 decides. All other lengths and types go
    // by the limit of 48 below.
    if (c == NTYPE_VARCHAR && desc->len == 512)
        return desc->scale != 6;
    return (c == 1 || c == 2 || c == 18 || c == 12 || c == 19) && desc->len >= 48;
}
int32_t ntype_varchar_need_adjust_len(void* session, const ntype* desc)
{
    return desc->code == NTYPE_VARCHAR && !is_bfile(desc) &&
           ini_get_value2(session, INI_PARA_LENGTH_IN_CHAR) != 0;
}
int32_t ntype_is_varchar2(void* session, const ntype* desc)
{
    // Only a CHAR longer than 7 can qualify, and one particular length, ntype_non_varchar2_len, is
    // excluded.
    return desc->code == NTYPE_CHAR && ini_get_value2(session, INI_PARA_CHAR_FIX_STORAGE) != 1 &&
           desc->len > 7 && desc->len != ntype_non_varchar2_len;
}
// Not symmetric: a must be at least as long as b. For integers this relies on len being filled in,
// as with BIGINT 8 against INT 4.
int32_t ntype_is_real_compatible(const ntype* a, const ntype* b)
{
    const bool ints = ntype_is_integer(a->code) && ntype_is_integer(b->code);
    const bool strs = is_string(a->code) && is_string(b->code);
    return (ints || strs) && a->len >= b->len;
}
int32_t ntype_cast_is_equ(const ntype* a, const ntype* b)
{
    if (!is_string(b->code))
        return 0;
    if (is_string(a->code))
        return a->len >= b->len;
    return a->code == 9 || a->code == 11 || a->code == 24 || a->code == 25;
}
int32_t ntype_need_cast_char_for_assign(const ntype* a, const ntype* b)
{
    // Applies to codes 0 and 1 only. CHAR(10) against CHAR(10) needs no cast; CHAR(10) against
    // CHAR(12) or against a VARCHAR does.
    if (a->code > 1)
        return 0;
    return b->code > 1 || a->len != b->len;
}
int32_t ntype_fix_clen_to_vchar(void* session, ntype* desc)
{
    if (!ntype_is_fix_clen(session, desc))
        return 0;
    desc->code = NTYPE_VARCHAR;
    // Scale has to be cleared too: a VARCHAR with scale 8 would still count as fixed length. The
    // len and char_len stay as they were.
    desc->scale = 0;
    return 1;
}

/* ---- Range checks ---- */

int32_t ntype_is_tint_overflow(int64_t v) { return v < -128 || v > 127 ? kOverflow : 0; }
int32_t ntype_is_sint_overflow(int64_t v) { return v < -32768 || v > 32767 ? kOverflow : 0; }
// The argument is 64 bits wide so that an excess is still visible: compute in int64_t and check
// before narrowing. 2147483648 gives the error.
int32_t ntype_is_lint_overflow(int64_t v)
{
    return v < INT32_MIN || v > INT32_MAX ? kOverflow : 0;
}
int32_t ntype_is_lint64_overflow(double x)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    // The largest int64_t has no exact double and rounds up to 2^63, so the upper bound is strict,
    // while -2^63 is itself valid. NaN fails both comparisons and reports overflow.
    return x >= -kTwo63 && x < kTwo63 ? 0 : kOverflow;
}
int32_t ntype_is_double_overflow(double x)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    // Only the infinities lie beyond these bounds. NaN compares false on both sides and gives 0,
    // unlike in the 64-bit integer check.
    return x > kMax || x < -kMax ? kOverflow : 0;
}
int32_t ntype_is_float_overflow(double x)
{
    /* Narrowing rounds to the nearest float: from the largest float plus
       half its step up the result is infinite. Compared before narrowing,
       which is undefined out of range. */
    constexpr double kMaxFloat = std::numeric_limits<float>::max();
    // Neighbouring floats at the top of the range are 2^104 apart. The sum with the largest float
    // is 2^128 - 2^103, which a double holds exactly.
    constexpr double kHalfStep = 10141204801825835211973625643008.0; /* 2^103 */
    // A value exactly halfway rounds to infinity, hence >= and not >.
    return std::fabs(x) >= kMaxFloat + kHalfStep ? kOverflow : 0;
}

}  // extern "C"
