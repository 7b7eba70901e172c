/* Key against key: the field step (bounds before the comparator, a null
   left value matching only null), the blank-only report moved into both
   keys on equality, and the range, null-skipping and statistics forms.
   Field ranges are cut to the fields both keys have. */
#include "rows/tuple4_key_cmp.h"

#include "types/dta_var.h"

namespace {

using ziz_types::kBlankOnlyDiff;

bool is_null(const dop_data* v) { return DOP_FLAG_IS_NULL(v->flag); }

// The count asked for is cut to the shorter key, so an index below the result is valid in both
// field arrays: want 5 against keys of 4 and 3 fields gives 3.
uint16_t common_fields(const tuple4_key* l, const tuple4_key* r, uint32_t want)
{
    uint32_t n = l->n_flds < r->n_flds ? l->n_flds : r->n_flds;
    return static_cast<uint16_t>(want < n ? want : n);
}

// Drops the trailing ROWID and, when has_tabno is set, the table number before it. Five fields
// with a table number leave 3; a key holding no more than that tail gives 0 instead of wrapping.
uint16_t user_fields(const tuple4_key* k)
{
    const uint16_t tail = static_cast<uint16_t>(1 + (k->has_tabno != 0 ? 1 : 0));
    return k->n_flds > tail ? static_cast<uint16_t>(k->n_flds - tail) : 0;
}

// Must run before the first comparator call: a bit left from an earlier comparison would otherwise
// be reported by end_equal as a difference of this one. Both arguments may be the same key.
void begin_cmp(void* session, tuple4_key* a, tuple4_key* b)
{
    if (zq_dta_sess* s = ziz_types::sess_block(session))
        s->flag_word &= ~kBlankOnlyDiff;
    a->blank_diff = 0;
    b->blank_diff = 0;
}

/* Equality reached: a blank-only difference seen on the way marks both. */
int32_t end_equal(void* session, tuple4_key* a, tuple4_key* b)
{
    zq_dta_sess* s = ziz_types::sess_block(session);
    if (s != nullptr && (s->flag_word & kBlankOnlyDiff) != 0) {
        // The session bit is consumed once it has moved into the keys. After an unequal result it
        // stays set until the next begin_cmp clears it.
        s->flag_word &= ~kBlankOnlyDiff;
        a->blank_diff = 1;
        b->blank_diff = 1;
    }
    return 0;
}

/* Fields [0, count) of two field sets, comparators from cmps. */
int32_t cmp_sets(void* session, const tuple4_key_fld* l, const tuple4_key_fld* r,
                 const tuple4_key_fld* cmps, uint16_t count)
{
    // The first nonzero answer decides and is passed on as it is, including the 2 that not-null
    // comparators give for a null.
    for (uint16_t i = 0; i < count; ++i)
        if (const int32_t c = ziz_rows::tuple4_key_fld_cmp(session, l[i].data, r[i].data,
                                                            cmps[i].cmp))
            return c;
    return 0;
}

// The comparators come from a key of their own choice, separate from the values, so the _ex forms
// can use the right key's. The blank marks stay 0 unless all compared fields are equal.
int32_t keys_cmp(void* session, tuple4_key* left, tuple4_key* right, uint16_t count,
                 const tuple4_key* cmps)
{
    begin_cmp(session, left, right);
    if (const int32_t c = cmp_sets(session, left->key_vals, right->key_vals, cmps->key_vals,
                                   count))
        return c;
    return end_equal(session, left, right);
}

// The key's own values are the left side and its temporary nodes the right, so the temporary nodes
// must be filled beforehand.
int32_t tmp_cmp(void* session, tuple4_key* key, uint16_t count)
{
    begin_cmp(session, key, key);
    if (const int32_t c = cmp_sets(session, key->key_vals, key->tmp_vals, key->key_vals, count))
        return c;
    return end_equal(session, key, key);
}

// Either choice is in range, because the callers cut the field count to the shorter of the two
// keys.
const tuple4_key* ex_cmps(const tuple4_key* left, const tuple4_key* right)
{
    return global_dta_var.blank_pad_mode == 1 ? right : left;
}

}  // namespace

namespace ziz_rows {

int32_t tuple4_key_fld_cmp(void* session, const dop_data* a, const dop_data* b,
                           tuple4_key_cmp_fun cmp)
{
    if (!is_null(a)) {
        // A field without comparator counts as equal, whatever its values or bounds.
        if (cmp == nullptr)
            return 0;
        // The left bound is tested first, so MIN against MIN gives -1 and MAX against MAX gives 1:
        // two equal bounds do not compare as equal.
        if (a->flag == DOP_FLAG_MIN)
            return -1;
        if (b->flag == DOP_FLAG_MIN || a->flag == DOP_FLAG_MAX)
            return 1;
        if (b->flag == DOP_FLAG_MAX)
            return -1;
        return cmp(session, a, b, 0);
    }
    // Two nulls must be settled here, since a not-null comparator would answer 2 for them. A null
    // against a plain value still goes to the comparator, which decides where nulls sort.
    if (is_null(b) || cmp == nullptr)
        return 0;
    if (b->flag == DOP_FLAG_MIN)
        return 1;
    if (b->flag == DOP_FLAG_MAX)
        return -1;
    return cmp(session, a, b, 0);
}

}  // namespace ziz_rows

extern "C" {

// Runs through the ROWID. When the right key is shorter, the left key's extra fields are ignored
// and the two can still be equal.
int32_t tuple4_key_cmp(void* session, tuple4_key* left, tuple4_key* right)
{
    return keys_cmp(session, left, right, common_fields(left, right, left->n_flds), left);
}

int32_t tuple4_key_cmp_ex(void* session, tuple4_key* left, tuple4_key* right)
{
    return keys_cmp(session, left, right, common_fields(left, right, left->n_flds),
                    ex_cmps(left, right));
}

// The left key alone decides how many trailing fields are left out; the right key's length only
// caps the count.
int32_t tuple4_key_cmp_without_rowid(void* session, tuple4_key* left, tuple4_key* right)
{
    return keys_cmp(session, left, right, common_fields(left, right, user_fields(left)), left);
}

int32_t tuple4_key_cmp_without_rowid_ex(void* session, tuple4_key* left, tuple4_key* right)
{
    return keys_cmp(session, left, right, common_fields(left, right, user_fields(left)),
                    ex_cmps(left, right));
}

int32_t tuple4_key_cmp_tmp_key(void* session, tuple4_key* key)
{
    return tmp_cmp(session, key, key->n_flds);
}

int32_t tuple4_key_cmp_tmp_key_without_rowid(void* session, tuple4_key* key)
{
    return tmp_cmp(session, key, user_fields(key));
}

int32_t tuple4_prefix_key_cmp(void* session, tuple4_key* left, tuple4_key* right, uint16_t m)
{
    return keys_cmp(session, left, right, common_fields(left, right, m), left);
}

// Skips the null and bound tests of tuple4_key_fld_cmp, so nulls, MIN and MAX reach the comparator
// unfiltered. With a not-null comparator, two nulls therefore give 2 here, where
// tuple4_key_cmp_tmp_key gives 0.
int32_t tuple4_key_cmp_tmp_key_fast(void* session, tuple4_key* key)
{
    begin_cmp(session, key, key);
    for (uint16_t i = 0; i < key->n_flds; ++i) {
        /* A field without comparator (a LOB) would otherwise be a call through null. */
        const tuple4_key_cmp_fun cmp = key->key_vals[i].cmp;
        if (cmp == nullptr)
            continue;
        if (const int32_t c = cmp(session, key->key_vals[i].data, key->tmp_vals[i].data, 0))
            return c;
    }
    return end_equal(session, key, key);
}

int32_t tuple4_key_full_same(void* session, tuple4_key* left, tuple4_key* right)
{
    // The comparison has to come first, as it sets blank_diff; testing the left key is enough
    // because equality marks both.
    return tuple4_key_cmp(session, left, right) == 0 && left->blank_diff == 0 ? 1 : 0;
}

int32_t tuple4_key_cmp_for_assert(void* session, tuple4_key* left, tuple4_key* right)
{
    zq_dta_sess* s = ziz_types::sess_block(session);
    // The comparison clears this bit and both marks, so they are saved here and put back
    // afterwards, leaving an earlier comparison's report intact.
    const uint64_t bit = s != nullptr ? s->flag_word & kBlankOnlyDiff : 0;
    const uint8_t lb = left->blank_diff, rb = right->blank_diff;
    tuple4_key_cmp(session, left, right);
    left->blank_diff = lb;
    right->blank_diff = rb;
    if (s != nullptr)
        s->flag_word = (s->flag_word & ~kBlankOnlyDiff) | bit;
    return 1;
}

// Compares fields from up to but not including to; marks is indexed by field position, not from
// the start of the range. A null left value matches anything. With marks given, a null right value
// is skipped where the mark is 2 and otherwise gives 1; without marks it goes to the comparator.
int32_t tuple4_n_key_cmp(void* session, tuple4_key* left, tuple4_key* right, uint16_t from,
                         uint16_t to, const uint8_t* marks)
{
    begin_cmp(session, left, right);
    const uint16_t end = common_fields(left, right, to);
    for (uint16_t i = from; i < end; ++i) {
        const dop_data* a = left->key_vals[i].data;
        const dop_data* b = right->key_vals[i].data;
        if (is_null(a))
            continue;
        if (marks != nullptr && is_null(b)) {
            if (marks[i] == 2)
                continue;
            return 1;
        }
        const tuple4_key_cmp_fun cmp = left->key_vals[i].cmp;
        if (cmp == nullptr)
            continue;
        if (const int32_t c = cmp(session, a, b, 0))
            return c;
    }
    return end_equal(session, left, right);
}

// Nulls on either side are passed over but remembered: a later difference then gives -1 whatever
// its sign. For (null, 5) against (3, 4), field 0 is passed over and field 1 differs, so the
// answer is -1. With no later difference the keys are equal.
int32_t tuple4_n_key_cmp_ex(void* session, tuple4_key* left, tuple4_key* right, uint16_t count,
                            uint16_t skipped, uint16_t* pos)
{
    begin_cmp(session, left, right);
    bool null_seen = false;
    const uint16_t end = common_fields(left, right, count);
    for (uint16_t i = 0; i < end; ++i) {
        if (i == skipped)
            continue;
        const dop_data* a = left->key_vals[i].data;
        const dop_data* b = right->key_vals[i].data;
        if (is_null(a) || is_null(b)) {
            null_seen = true;
            continue;
        }
        const tuple4_key_cmp_fun cmp = left->key_vals[i].cmp;
        if (cmp == nullptr)
            continue;
        if (const int32_t c = cmp(session, a, b, 0)) {
            if (null_seen)
                return -1;
            // Written only for a difference with no null before it; in all other cases the
            // caller's value stays.
            if (pos != nullptr)
                *pos = i;
            return c;
        }
    }
    return end_equal(session, left, right);
}

int32_t tuple4_key_cmp_for_stat(void* session, tuple4_key* left, tuple4_key* right,
                                int16_t* eq_count)
{
    begin_cmp(session, left, right);
    // Starting at -1 makes the result one less than the number of equal fields: (7, 8) against (7,
    // 9) before the ROWID gives 0, and no equal field gives -1.
    int16_t count = -1;
    // Only the last field, the ROWID, is left out; a table number is still compared.
    const uint16_t end = common_fields(left, right, left->n_flds > 0 ? left->n_flds - 1u : 0u);
    int32_t answer = 0;
    for (uint16_t i = 0; i < end && answer == 0; ++i) {
        const dop_data* a = left->key_vals[i].data;
        const dop_data* b = right->key_vals[i].data;
        if (is_null(a) && is_null(b)) {
            ++count;
            continue;
        }
        const tuple4_key_cmp_fun cmp = left->key_vals[i].cmp;
        // A field without comparator neither ends the loop nor adds to the count.
        if (cmp == nullptr)
            continue;
        answer = cmp(session, a, b, 0);
        if (answer == 0)
            ++count;
    }
    if (eq_count != nullptr)
        *eq_count = count;
    return answer != 0 ? answer : end_equal(session, left, right);
}

}  // extern "C"
