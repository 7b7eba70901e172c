/* Descriptor types and sizes by server type: one row per server type code,
   with the interval qualifiers in a table of their own because their sizes
   depend on both the leading precision and the fraction digits. */
#include "client/zpi_col_size.h"

#include <array>
#include <cstddef>

namespace {

// A type code with no case of its own in zpi_dtype_2_desc_type is described as type 2 with this
// value as precision, column size and octet length. It fits the 16-bit precision unclamped.
constexpr int32_t kMaxDefaultLen = 8188;

// One interval qualifier's descriptor codes and size terms. L is the leading precision and F the
// fraction digits, both unpacked from the scale word.
struct IntervalRow {
    int16_t concise;
    int16_t sub_code;
    int16_t base;      /* column size with no fraction, beyond L */
    int16_t with_frac; /* added beyond L + F when there is a fraction, -1 for none */
    int32_t display;
};

/* Indexed by qualifier: column size L + base, or L + F + with_frac when the
   qualifier carries seconds and F is not 0. */
constexpr std::array<IntervalRow, 13> kIntervals = {{
    {100, 1, 0, -1, 28},   /* YEAR */
    {106, 7, 3, -1, 40},   /* YEAR TO MONTH */
    {101, 2, 0, -1, 29},   /* MONTH */
    {102, 3, 0, -1, 27},   /* DAY */
    {107, 8, 3, -1, 30},   /* DAY TO HOUR */
    {108, 9, 6, -1, 43},   /* DAY TO MINUTE */
    {109, 10, 9, 10, 56},  /* DAY TO SECOND */
    {103, 4, 0, -1, 28},   /* HOUR */
    {110, 11, 3, -1, 41},  /* HOUR TO MINUTE */
    {111, 12, 6, 7, 54},   /* HOUR TO SECOND */
    {104, 5, 0, -1, 30},   /* MINUTE */
    {112, 13, 3, 4, 53},   /* MINUTE TO SECOND */
    {105, 6, 0, 1, 33},    /* SECOND */
}};
// Stands for both the column size and the display size of a qualifier beyond the table, 13 to 255.
constexpr int32_t kOtherIntervalSize = 27;

// The mask after the shift keeps the result in 0..255 even for a negative scale, so callers test
// only the upper bound before indexing kIntervals. A scale of 0x0623 gives qualifier 6, leading
// precision 2 and 3 fraction digits.
int32_t qualifier_of(int32_t scale) { return (scale >> 8) & 0xFF; }
int32_t lead_of(int32_t scale) { return (scale >> 4) & 0x0F; }
int32_t interval_frac_of(int32_t scale) { return scale & 0x0F; }
// Date-time types use twelve bits of the same word where intervals use four, so the type must be
// known before either reader is chosen.
int32_t datetime_frac_of(int32_t scale) { return scale & 0xFFF; }

bool is_timestamp(int32_t t) { return t == 16 || t == 26; }
bool is_timestamp_tz(int32_t t) { return t == 23 || t == 27; }

// For DAY TO SECOND, scale 0x0623 gives 2 + 3 + 10 = 15, and 0x0620, with no fraction, gives 2 + 9
// = 11.
int32_t interval_column_size(int32_t scale)
{
    const int32_t q = qualifier_of(scale);
    if (q >= static_cast<int32_t>(kIntervals.size())) {
        return kOtherIntervalSize;
    }
    const IntervalRow& r = kIntervals[static_cast<size_t>(q)];
    const int32_t lead = lead_of(scale);
    const int32_t frac = interval_frac_of(scale);
    // A with_frac of -1 makes stray fraction bits harmless: HOUR with 0x0723 is still 2 + 0 = 2.
    if (r.with_frac >= 0 && frac != 0) {
        return lead + frac + r.with_frac;
    }
    return lead + r.base;
}

// Depends on the qualifier alone; unlike the column size, the precision bits do not change it.
int32_t interval_display_size(int32_t scale)
{
    const int32_t q = qualifier_of(scale);
    return q < static_cast<int32_t>(kIntervals.size()) ? kIntervals[static_cast<size_t>(q)].display
                                                        : kOtherIntervalSize;
}

// Eight characters for hh:mm:ss, and with a fraction one more for the point plus the digits: 6
// digits give 15.
int32_t time_size(int32_t scale)
{
    const int32_t f = datetime_frac_of(scale);
    return f != 0 ? f + 9 : 8;
}

// Same scheme as time_size with the date in front: 19 without a fraction, 26 with 6 digits.
int32_t timestamp_size(int32_t scale)
{
    const int32_t f = datetime_frac_of(scale);
    return f != 0 ? f + 20 : 19;
}

// Both fields must be 0. A length of 0 with scale 129 is not unsized and takes the scale 129
// branch in the callers.
bool dec_is_unsized(const zpi_dtype& t) { return t.length == 0 && t.scale == 0; }

/* The descriptor's 16-bit precision cannot hold every server length (a LOB
   reports up to 2^31 - 1): a longer one is described as the largest. */
int16_t to_i16(int64_t v)
{
    if (v > INT16_MAX) {
        return INT16_MAX;
    }
    return v < INT16_MIN ? INT16_MIN : static_cast<int16_t>(v);
}

// A negative length counts as 0; cast directly to unsigned, -1 would become an enormous size.
uint64_t length_of(const zpi_dtype& t) { return t.length > 0 ? static_cast<uint64_t>(t.length) : 0; }

// Leaves sub_code and leading_precision alone, so the caller has to set them itself.
void set_row(zpi_desc_type_info* out, int16_t type, int16_t concise, int64_t prec, int64_t scale,
             uint64_t column_size, uint64_t octet_length)
{
    out->type = type;
    out->concise_type = concise;
    out->precision = to_i16(prec);
    out->scale = to_i16(scale);
    out->column_size = column_size;
    out->octet_length = octet_length;
}

}  // namespace

extern "C" {

int32_t zpi_interval_qualifier_sql_type(int32_t qualifier)
{
    if (qualifier < 0 || qualifier >= static_cast<int32_t>(kIntervals.size())) {
        return 0;
    }
    return kIntervals[static_cast<size_t>(qualifier)].concise;
}

void zpi_dtype_2_desc_type(const zpi_dtype* type, zpi_desc_type_info* out, int32_t dec2doub,
                           int32_t varchar_max)
{
    // With either pointer null, out keeps whatever it held.
    if (type == nullptr || out == nullptr) {
        return;
    }
    const zpi_dtype& t = *type;
    const uint64_t len = length_of(t);
    // Cleared ahead of the switch because set_row does not write them; only the date-time and
    // interval cases fill them in afterwards.
    out->sub_code = 0;
    out->leading_precision = 0;
    /* The common row: the length for precision, column size and octet
       length, scale 0. */
    auto plain = [&](int16_t code) { set_row(out, code, code, t.length, 0, len, len); };
    switch (t.type) {
    case 0: case 1:
        plain(1);
        break;
    case 2:
        // The exact pair of length 512 and scale 6 is tested first; any other length with scale 6
        // ends up as plain type 2.
        if (t.length == 512 && t.scale == 6) {
            plain(1000);
        } else if (t.scale == 8) {
            plain(1);
        } else {
            plain(2);
            // The cap lowers the two sizes but not the precision: length 8000 with varchar_max
            // 4000 gives sizes of 4000 and precision 8000. The sign test comes first, as -1 cast
            // to unsigned would be a huge limit.
            if (varchar_max > 0 && static_cast<uint64_t>(varchar_max) < len &&
                (t.scale == 0 || t.scale == 9)) {
                out->column_size = static_cast<uint64_t>(varchar_max);
                out->octet_length = out->column_size;
            }
        }
        break;
    case 3:
        set_row(out, 3, 3, 1, 0, 1, 1);
        break;
    case 5:
        set_row(out, 5, 5, 3, 0, 3, len);
        break;
    case 6:
        set_row(out, 6, 6, 5, 0, 5, len);
        break;
    case 7:
        set_row(out, 7, 7, 10, 0, 10, len);
        break;
    case 8:
        set_row(out, 8, 8, 19, 0, 19, len);
        break;
    case 9:
        // Unsized has to be tested before the general branch, which would give it an octet length
        // of 2. With dec2doub set it takes the type 11 row with 8 octets.
        if (dec_is_unsized(t)) {
            if (dec2doub == 1) {
                set_row(out, 11, 11, 53, 0, 53, 8);
            } else {
                set_row(out, 9, 9, 0, 0, 0, 42);
            }
        } else if (t.scale == 129) {
            set_row(out, 9, 9, t.length, 129, len, 42);
        } else {
            set_row(out, 9, 9, t.length, t.scale, len, len + 2);
        }
        break;
    case 10:
        set_row(out, 10, 10, 24, 0, 24, len);
        break;
    case 11:
        set_row(out, 11, 11, 53, 0, 53, len);
        break;
    case 12: case 119:
        // Code 12 shares the object branch only when its scale is 5; there obj_kind 4 selects 26
        // and any other kind 24.
        if (t.type == 12 && t.scale != 5) {
            plain(12);
        } else {
            plain(t.obj_kind == 4 ? 26 : 24);
        }
        break;
    case 13:
        set_row(out, 13, 13, 10, 0, 10, len);
        break;
    case 14:
        // Date and time types share the verbose type 50; the concise type and sub_code tell them
        // apart.
        set_row(out, 50, 14, 0, 0, 10, len);
        out->sub_code = 1;
        break;
    case 15:
        set_row(out, 50, 15, datetime_frac_of(t.scale), datetime_frac_of(t.scale),
                static_cast<uint64_t>(time_size(t.scale)), len);
        out->sub_code = 2;
        break;
    case 16: case 26:
        set_row(out, 50, 16, datetime_frac_of(t.scale), datetime_frac_of(t.scale),
                static_cast<uint64_t>(timestamp_size(t.scale)), len);
        out->sub_code = 3;
        break;
    case 17: case 18: case 19:
        plain(static_cast<int16_t>(t.type));
        break;
    case 20: case 21: {
        const int32_t q = qualifier_of(t.scale);
        const bool known = q < static_cast<int32_t>(kIntervals.size());
        // Stays null for a qualifier beyond the table, which then yields 51 for both types,
        // sub_code 0 and column size 27. Scale 0x0623 yields concise type 109, sub_code 10,
        // precision 3, column size 15 and leading precision 2.
        const IntervalRow* r = known ? &kIntervals[static_cast<size_t>(q)] : nullptr;
        const bool seconds = r != nullptr && r->with_frac >= 0;
        const int32_t f = seconds ? interval_frac_of(t.scale) : 0;
        set_row(out, 51, r != nullptr ? r->concise : 51, f, f,
                static_cast<uint64_t>(interval_column_size(t.scale)), len);
        out->sub_code = r != nullptr ? r->sub_code : 0;
        out->leading_precision = lead_of(t.scale);
        break;
    }
    case 22:
        set_row(out, 22, 22, t.scale, t.scale, 27, len);
        break;
    case 23: case 27:
        set_row(out, 23, 23, t.scale, t.scale, 36, len);
        break;
    case 28:
        plain(28);
        break;
    case 117:
        plain(26);
        break;
    case 120:
        plain(119);
        break;
    case 121:
        plain(25);
        break;
    case 122:
        plain(27);
        break;
    default:
        set_row(out, 2, 2, kMaxDefaultLen, 0, kMaxDefaultLen, kMaxDefaultLen);
        break;
    }
}

// Keeps its own figures, separate from the descriptor rows: type 10 is 14 here but 24 in
// zpi_dtype_2_desc_type. A change to one table does not carry over to the other.
uint32_t zpi_get_column_size_by_dtype(const zpi_dtype* type)
{
    if (type == nullptr) {
        return 0;
    }
    const zpi_dtype& t = *type;
    switch (t.type) {
    case 3: return 1;
    case 5: return 3;
    case 6: return 5;
    case 7: return 10;
    case 14: return 10;
    case 8: return 19;
    case 10: return 14;
    case 11: return 53;
    case 15: return static_cast<uint32_t>(time_size(t.scale));
    case 20: case 21: return static_cast<uint32_t>(interval_column_size(t.scale));
    case 22: return 27;
    case 28: return 12;
    default: break;
    }
    if (is_timestamp(t.type)) {
        return static_cast<uint32_t>(timestamp_size(t.scale));
    }
    if (is_timestamp_tz(t.type)) {
        return 36;
    }
    return static_cast<uint32_t>(length_of(t));
}

// Integer types get one position more than their digits, for the sign: type 5 has 3 digits and
// shows in 4.
int32_t zpi_get_column_display_size_by_dtype(const zpi_dtype* type, int32_t dec2doub)
{
    if (type == nullptr) {
        return 0;
    }
    const zpi_dtype& t = *type;
    switch (t.type) {
    case 3: return 1;
    case 5: return 4;
    case 6: return 6;
    case 7: return 11;
    case 8: return 20;
    case 9:
        if (dec_is_unsized(t)) {
            return dec2doub == 1 ? 54 : 42;
        }
        // Two positions beyond the digits, so length 10 gives 12, the same figure as the
        // descriptor's octet length.
        return t.scale == 129 ? 42 : t.length + 2;
    case 10: case 11: return 54;
    case 14: return 10;
    case 15: return time_size(t.scale);
    // Two characters for each byte. Lengths above 1073741823 are answered with INT32_MAX because
    // doubling them would overflow.
    case 17: case 18: return t.length > INT32_MAX / 2 ? INT32_MAX : 2 * t.length;
    case 20: case 21: return interval_display_size(t.scale);
    case 22: return 27;
    case 28: return 18;
    default: break;
    }
    if (is_timestamp(t.type)) {
        return timestamp_size(t.scale);
    }
    if (is_timestamp_tz(t.type)) {
        return 36;
    }
    return t.length;
}

// Type 13 is accepted only when boolean_ok is exactly 1. Codes 4, 24, 25 and 118 lie in the gaps
// between the ranges and are refused.
int32_t zpi_is_support_dtype(int32_t type, int32_t boolean_ok)
{
    if (type == 13) {
        return boolean_ok == 1 ? 1 : 0;
    }
    // Type 54 passes here although the descriptor switch has no case for it, so it gets the
    // default row there.
    const bool ok = (type >= 0 && type <= 3) || (type >= 5 && type <= 12) ||
                    (type >= 14 && type <= 23) || (type >= 26 && type <= 28) || type == 54 ||
                    type == 117 || (type >= 119 && type <= 122);
    return ok ? 1 : 0;
}

}  // extern "C"
