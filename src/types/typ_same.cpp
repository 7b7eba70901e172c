/* Type sameness and cast checks. Loose sameness lets codes of one family
   match, complete sameness adds lengths and precisions, exact sameness adds
   the names and attributes of composite members. A cast is decided by the
   explicit rules for composites, objects, VECTORs and JSON first and by
   the cast matrix last. */
#include "types/typ_same.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "types/dta_hook.h"
#include "types/dta_var.h"
#include "types/typ_comp.h"
#include "types/typ_decl.h"
#include "types/types_local.h"

using namespace ziz_types;

// Decides whether two type descriptors count as the same and whether values may pass between them.
// Comparisons recurse: ntype_is_same_low hands composites to same_composite, which takes out
// element or field descriptors and calls back into the comparison until plain codes remain. The
// stricter entry points first let ntype_check_if_neccessary settle a pair by length and scale and
// go deeper only when it cannot. The assignment check narrows the loose answer, while the cast
// check takes it as a yes and then tries further rules. Session settings, global_dta_var and host
// hooks take part, so the same pair can be judged differently under another configuration.
uint32_t ntype_cast_map[NTYPE_MAP_CODES][NTYPE_MAP_CODES] = {
#include "types/ntype_cast_map.inc"
};

namespace {

// A descriptor without a class yields 0, so two class-less descriptors compare as equal ids.
uint32_t class_id(const ntype* d)
{
    return comp_of(d) != nullptr ? comp_of(d)->class_id : 0;
}

// Code 4 lies between 3 and 5 but is not in the family; ntype_check_cast_ex refuses it outright
// unless an earlier rule has answered.
bool int_family(uint32_t c) { return c == 3 || (c >= 5 && c <= 7); }
bool is_composite(uint32_t c) { return c == 117 || c == 119 || c == 121 || c == 122; }

/* Slot 14 query 4 of a class, or -1 without the slot. */
int32_t class_query(const ntype_comp* c, uint32_t query)
{
    auto fn = hook<dta_hook_class_query_fn>(DTA_HOOK_CLASS_QUERY);
    if (fn == nullptr || c == nullptr)
        return -1;
    return fn(c, query);
}

// Class id 4 does not identify a class by itself, so two such BLOBs need either the same
// descriptor pointer or equal answers from the class query. When just one side has id 4, its query
// answer is compared with the other side's id: if the query gives 1200, it matches a BLOB whose
// cls_id is 1200.
bool obj_blobs_same(const ntype* a, const ntype* b)
{
    if (a->cls_id == b->cls_id) {
        if (a->cls_id != 4 || a->comp == b->comp)
            return true;
        if (hook<dta_hook_class_query_fn>(DTA_HOOK_CLASS_QUERY) == nullptr)
            return false;
        const int32_t qa = class_query(comp_of(a), 4), qb = class_query(comp_of(b), 4);
        // Both queries can fail with -1, and two failures must not pass as a match.
        return qa != -1 && qa == qb;
    }
    if (a->cls_id == 4)
        return class_query(comp_of(a), 4) == static_cast<int32_t>(b->cls_id);
    if (b->cls_id == 4)
        return class_query(comp_of(b), 4) == static_cast<int32_t>(a->cls_id);
    return false;
}

ntype elem(const ntype* arr)
{
    ntype out{};
    ntype_get_array_element_ntype(arr, &out, 1);
    return out;
}

// The list borrows the descriptor's arrays and owns nothing, so it must not outlive the record.
// Without a descriptor it is empty; callers then pass a null pointer instead, which keeps a
// missing record apart from a record with no fields.
ntype_fld_list record_list(const ntype* d)
{
    ntype_fld_list l{};
    const ntype_comp* c = comp_of(d);
    if (c != nullptr) {
        l.count = c->count;
        l.descs = c->fields;
        l.info = c->field_info;
    }
    return l;
}

const ntype_fld_list* row_of(const ntype* d) { return static_cast<const ntype_fld_list*>(d->cur_row); }

/* Loose or complete sameness of the composite codes with equal codes. */
int32_t same_composite(void* session, const ntype* a, const ntype* b, int32_t loose)
{
    switch (a->code) {
    case NTYPE_ARR: {
        if (a->comp == b->comp)
            return 1;
        if (ntype_get_array_dimension(a) != ntype_get_array_dimension(b))
            return 0;
        const ntype ea = elem(a), eb = elem(b);
        return ntype_is_same_low(session, &ea, &eb, loose);
    }
    case NTYPE_CLASS: {
        const ntype_comp* ca = comp_of(a);
        const ntype_comp* cb = comp_of(b);
        if (class_id(a) != class_id(b))
            return 0;
        // A descriptor that is the very one the host returns for its class id is compared by
        // cursor row. This test comes before the one for id 4, so only descriptors the host does
        // not return that way reach the collection comparison.
        auto by_id = hook<dta_hook_class_by_id_fn>(DTA_HOOK_CLASS_BY_ID);
        if (by_id != nullptr && ca != nullptr && by_id(nullptr, ca->class_id) == ca)
            return ntype_csr_is_same(session, a, b);
        if (class_id(a) == 4)
            return ntype_cltn_is_same(session, ca, cb);
        return 1;
    }
    case NTYPE_RECORD: {
        if (a->comp == b->comp)
            return 1;
        const ntype_fld_list la = record_list(a), lb = record_list(b);
        return ntype_fields_is_same(session, a->comp ? &la : nullptr, b->comp ? &lb : nullptr);
    }
    case NTYPE_SARR: {
        // Identical pointers also cover two descriptors without any detail; the null test below
        // therefore refuses only when exactly one side lacks it.
        if (a->comp == b->comp)
            return 1;
        if (comp_of(a) == nullptr || comp_of(b) == nullptr || comp_of(a)->count != comp_of(b)->count)
            return 0;
        const ntype ea = elem(a), eb = elem(b);
        return ntype_is_same_low(session, &ea, &eb, loose);
    }
    default: return 1;
    }
}

// Two missing names are equal, but a missing name never equals a present one, not even an empty
// one. Letter case counts only while the session setting is 1.
bool names_equal(void* session, const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (ini_get_value2(session, INI_PARA_GLOBAL_STR_CASE_SENSITIVE) == 1)
        return std::strcmp(a, b) == 0;
    return strcasecmp(a, b) == 0;
}

// Two missing lists are the same, and a missing one differs from an empty one. The counts are
// compared before the first call of same, so the callback may index both lists with i.
template <typename Same>
int32_t lists_same(const ntype_fld_list* a, const ntype_fld_list* b, Same same)
{
    if (a == nullptr && b == nullptr)
        return 1;
    if (a == nullptr || b == nullptr || a->count != b->count)
        return 0;
    for (uint32_t i = 0; i < a->count; ++i) {
        if (!same(i))
            return 0;
    }
    return 1;
}

uint32_t frac(const ntype* d) { return d->scale & 0xFF; }

/* Decimal digits of a FLOAT of binary precision len. */
int32_t float_digits(const ntype* d) { return static_cast<int32_t>(d->len * 0.30103); }

bool is_class_or_blob(uint32_t c) { return c == NTYPE_CLASS || c == NTYPE_BLOB; }

/* The class rules shared by CLASS-to-BLOB and BLOB-to-CLASS casts: cls is
   the CLASS side, obj the object BLOB. */
bool class_blob_castable(void* session, const ntype* cls, const ntype* obj, bool to_class,
                         int32_t objects_only)
{
    const ntype_comp* cc = comp_of(cls);
    const ntype_comp* oc = comp_of(obj);
    const uint32_t cid = class_id(cls);
    const uint64_t oid = obj->cls_id;
    if (cid == 4)
        return oid == 4 && ntype_cltn_is_same(session, cc, oc);
    // The two geo classes accept their matching BLOBs only on the way to CLASS; in the other
    // direction they go through the id and superclass rules below.
    if (to_class) {
        if (cid == NTYPE_GEO_CLSID_BASE + 0x71 && ntype_is_geo2_geography_blob(obj))
            return true;
        if (cid == NTYPE_GEO_CLSID_BASE + 0x81 && ntype_is_geo2_geometry_blob(obj))
            return true;
    }
    // Ids 6, 7 and 8 match only themselves and never reach the superclass test.
    if (oid == 6 || oid == 7 || oid == 8 || cid == 6 || cid == 7 || cid == 8)
        return oid == cid;
    if (oid == cid)
        return true;
    // An ordinary cast to CLASS tries the superclass relation in one direction only, with the
    // CLASS side as first argument. Casts to BLOB and objects-only checks accept either direction.
    if (to_class && objects_only == 0)
        return ntype_cls_is_super_cls(cc, oc) != 0;
    return ntype_cls_is_super_cls(cc, oc) || ntype_cls_is_super_cls(oc, cc);
}

}  // namespace

// Expects two string codes. With blank padding or the space compare mode switched on, VARCHAR
// matches only VARCHAR; otherwise all string codes match one another.
int32_t ntype_char_is_same(void* session, uint32_t a, uint32_t b)
{
    if (global_dta_var.blank_pad_mode == 1 || dta_var_get_space_compare_mode(session) == 1)
        return (a == NTYPE_VARCHAR) == (b == NTYPE_VARCHAR);
    return 1;
}

int32_t ntype_is_same_low(void* session, const ntype* a, const ntype* b, int32_t loose)
{
    const uint32_t ca = a->code, cb = b->code;
    // An undetermined type matches everything, at either strength and also as an element inside a
    // composite.
    if (ca == NTYPE_UNKNOWN || cb == NTYPE_UNKNOWN)
        return 1;
    if (ca == cb) {
        switch (ca) {
        case NTYPE_VARCHAR: return typ_is_bfile(a) == typ_is_bfile(b);
        case NTYPE_BLOB:
            // The scale tells kinds of BLOB apart, and only scale 5 carries a class that has to
            // match as well.
            if (a->scale != b->scale)
                return 0;
            return a->scale != 5 || obj_blobs_same(a, b);
        case NTYPE_INTERVAL_YM: case NTYPE_INTERVAL_DT: return a->scale == b->scale;
        default:
            return is_composite(ca) ? same_composite(session, a, b, loose) : 1;
        }
    }
    if (typ_is_str(ca) && typ_is_str(cb)) {
        if (typ_is_bfile(a) || typ_is_bfile(b))
            return 0;
        return loose ? 1 : ntype_char_is_same(session, ca, cb);
    }
    // These families match across their codes at both strengths, with lengths and scales left out;
    // loose matters only for mixed string codes, mixed date-time codes and the elements of arrays.
    if ((ntype_is_binary(ca) && ntype_is_binary(cb)) || (int_family(ca) && int_family(cb)) ||
        (typ_is_dec(ca) && typ_is_dec(cb)))
        return 1;
    if ((ntype_is_define_datetime(ca) && ntype_is_define_datetime(cb)) ||
        (ntype_is_define_datetime_tz(ca) && ntype_is_define_datetime_tz(cb)))
        return loose ? 1 : 0;
    return 0;
}

int32_t ntype_is_same(void* session, const ntype* a, const ntype* b)
{
    return ntype_is_same_low(session, a, b, 1);
}

// Returns 0 when the answer is in decided, and 1 when the caller must compare further, in which
// case decided is left untouched. Only a->code is looked at, so the caller must have checked that
// both codes are equal. For example, code 9 with len 10 and scale 2 against len 12 and scale 2 is
// decided as different.
int32_t ntype_check_if_neccessary(const ntype* a, const ntype* b, int32_t* decided)
{
    const bool len_eq = a->len == b->len, scale_eq = a->scale == b->scale;
    auto decide = [&](bool same) {
        *decided = same ? 1 : 0;
        return 0;
    };
    switch (a->code) {
    case 0: case 1: case 17: case 18: case 19: return decide(len_eq);
    case 3: case 5: case 6: case 7: case 8: case 10: case 11: case 13: case 14: case 28:
        return decide(true);
    case 2: return len_eq ? 1 : decide(false);
    case 9: case 24: case 25: return decide(len_eq && scale_eq);
    case 12:
        if (!len_eq || !scale_eq)
            return decide(false);
        // Equal length and scale are not enough for scale 5, so that case goes back to the caller
        // as open.
        return a->scale == 5 ? 1 : decide(true);
    case 15: case 16: case 20: case 21: case 22: case 23: case 26: case 27:
        return decide(scale_eq);
    case 117: case 119: case 121: case 122: return 1;
    default: return len_eq && scale_eq ? 1 : decide(false);
    }
}

// Unequal codes fail at once, so an undetermined type is no wildcard here. The follow-up check is
// the loose one, which means that array elements are matched by family and not by length.
int32_t ntype_is_same_complete(void* session, const ntype* a, const ntype* b)
{
    if (a->code != b->code)
        return 0;
    int32_t decided = 0;
    if (ntype_check_if_neccessary(a, b, &decided) == 0)
        return decided;
    return ntype_is_same(session, b, a);
}

// One session setting picks the strength for every field. Field names and attributes are not
// looked at; only ntype_fields_is_same_ex compares those.
int32_t ntype_fields_is_same(void* session, const ntype_fld_list* a, const ntype_fld_list* b)
{
    const bool complete = ini_get_value2(session, INI_PARA_RECORD_COMPARE_MODE) != 0;
    return lists_same(a, b, [&](uint32_t i) {
        return complete ? ntype_is_same_complete(session, &a->descs[i], &b->descs[i]) != 0
                        : ntype_is_same(session, &a->descs[i], &b->descs[i]) != 0;
    });
}

// A cursor whose row is not known on either side matches any other; ntype_csr_is_same_ex answers 0
// in that case.
int32_t ntype_csr_is_same(void* session, const ntype* a, const ntype* b)
{
    if (row_of(a) != nullptr && row_of(b) != nullptr)
        return ntype_fields_is_same(session, row_of(a), row_of(b));
    return 1;
}

int32_t ntype_cltn_is_same(void* session, const ntype_comp* a, const ntype_comp* b)
{
    // Without both collection descriptions there is nothing to compare, so only the same pointer,
    // or null on both sides, counts as the same.
    if (a == nullptr || b == nullptr || a->cltn == nullptr || b->cltn == nullptr)
        return a == b;
    const ntype_cltn* x = a->cltn;
    const ntype_cltn* y = b->cltn;
    // An undetermined element type on either side skips the element test, while determined ones
    // must agree in length and precision too.
    if (x->elem.code != NTYPE_UNKNOWN && y->elem.code != NTYPE_UNKNOWN &&
        !ntype_is_same_complete(session, &x->elem, &y->elem))
        return 0;
    if (x->kind != y->kind)
        return 0;
    // The limit counts only for kind 1 and the index type only for kind 3: two kind 1 collections
    // with limits 10 and 20 differ, while for other kinds the limits are ignored.
    if (x->kind == 1 && x->limit != y->limit)
        return 0;
    if (x->kind == 3 && !ntype_is_same(session, &x->index, &y->index))
        return 0;
    return 1;
}

int32_t ntype_is_same_complete_ex(void* session, const ntype* a, const ntype* b)
{
    if (a->code != b->code)
        return 0;
    int32_t decided = 0;
    if (ntype_check_if_neccessary(a, b, &decided) == 0)
        return decided;
    if (is_composite(a->code))
        return ntype_is_same_complete_ex_comp(session, a, b);
    return ntype_is_same_low(session, a, b, 0);
}

// Expects equal codes. Unlike the loose comparison, two CLASS descriptors without a class, or two
// SARR descriptors without detail, are different here.
int32_t ntype_is_same_complete_ex_comp(void* session, const ntype* a, const ntype* b)
{
    switch (a->code) {
    case NTYPE_ARR: {
        if (a->comp == b->comp)
            return 1;
        if (ntype_get_array_dimension(a) != ntype_get_array_dimension(b))
            return 0;
        const ntype ea = elem(a), eb = elem(b);
        return ntype_is_same_complete_ex(session, &ea, &eb);
    }
    case NTYPE_CLASS: {
        const ntype_comp* ca = comp_of(a);
        const ntype_comp* cb = comp_of(b);
        if (ca == nullptr || cb == nullptr || ca->class_id != cb->class_id)
            return 0;
        if (ca->class_id == 2)
            return ntype_csr_is_same_ex(session, a, b);
        if (ca->class_id == 4)
            return ntype_cltn_is_same_ex(session, ca, cb);
        return 1;
    }
    case NTYPE_RECORD: {
        const ntype_fld_list la = record_list(a), lb = record_list(b);
        return ntype_fields_is_same_ex(session, a->comp ? &la : nullptr, b->comp ? &lb : nullptr);
    }
    case NTYPE_SARR: {
        if (comp_of(a) == nullptr || comp_of(b) == nullptr || comp_of(a)->count != comp_of(b)->count)
            return 0;
        const ntype ea = elem(a), eb = elem(b);
        return ntype_is_same_complete_ex(session, &ea, &eb);
    }
    default: return ntype_is_same_low(session, a, b, 0);
    }
}

// A field without info is treated as one with no name, zeroed attributes and no options, so it
// equals a field whose info holds just that. For opt1 and opt2 only their presence is compared,
// not their content.
int32_t ntype_field_is_same_ex(void* session, const ntype* da, const ntype_fld_info* ia,
                               const ntype* db, const ntype_fld_info* ib)
{
    const ntype_fld_info none{};
    if (ia == nullptr)
        ia = &none;
    if (ib == nullptr)
        ib = &none;
    if (!names_equal(session, ia->name, ib->name))
        return 0;
    if (std::memcmp(ia->attr, ib->attr, sizeof ia->attr) != 0)
        return 0;
    if ((ia->opt1 == nullptr) != (ib->opt1 == nullptr) || (ia->opt2 == nullptr) != (ib->opt2 == nullptr))
        return 0;
    return ntype_is_same_complete_ex(session, da, db);
}

int32_t ntype_fields_is_same_ex(void* session, const ntype_fld_list* a, const ntype_fld_list* b)
{
    return lists_same(a, b, [&](uint32_t i) {
        return ntype_field_is_same_ex(session, &a->descs[i], a->info ? &a->info[i] : nullptr,
                                      &b->descs[i], b->info ? &b->info[i] : nullptr) != 0;
    });
}

int32_t ntype_csr_is_same_ex(void* session, const ntype* a, const ntype* b)
{
    if (row_of(a) == nullptr || row_of(b) == nullptr)
        return 0;
    return ntype_fields_is_same_ex(session, row_of(a), row_of(b));
}

// Limit, element and index are compared for every kind, and an undetermined element is not
// skipped, so this can refuse pairs that ntype_cltn_is_same accepts.
int32_t ntype_cltn_is_same_ex(void* session, const ntype_comp* a, const ntype_comp* b)
{
    if (a == nullptr || b == nullptr || a->cltn == nullptr || b->cltn == nullptr)
        return a == b;
    const ntype_cltn* x = a->cltn;
    const ntype_cltn* y = b->cltn;
    return x->kind == y->kind && x->limit == y->limit &&
           ntype_is_same_complete_ex(session, &x->elem, &y->elem) &&
           ntype_is_same_complete_ex(session, &x->index, &y->index);
}

// Works from codes alone. Equal ARR or SARR codes answer 0 because their elements cannot be seen
// from here, while other equal codes answer 1.
int32_t ntype_is_same_ex(uint32_t a, uint32_t b)
{
    if (a == NTYPE_UNKNOWN || b == NTYPE_UNKNOWN)
        return 1;
    if (a == b)
        return a != NTYPE_ARR && a != NTYPE_SARR;
    if ((typ_is_str(a) && typ_is_str(b)) || (ntype_is_binary(a) && ntype_is_binary(b)) ||
        (int_family(a) && int_family(b)) || (typ_is_dec(a) && typ_is_dec(b)))
        return 1;
    return (ntype_is_define_datetime(a) && ntype_is_define_datetime(b)) ||
           (ntype_is_define_datetime_tz(a) && ntype_is_define_datetime_tz(b));
}

// Asks whether the source fits the target as declared, so the argument order matters. Loose
// sameness is the entry condition; the switch then compares the target's capacity with the
// source's, and target codes above 27 need no more than the entry condition.
int32_t ntype_is_same_for_assign(void* session, const ntype* t, const ntype* s)
{
    if (!ntype_is_same(session, s, t))
        return 0;
    if (t->code > 27)
        return 1;
    switch (t->code) {
    case 0: case 1: case 17: return s->code == t->code && s->len == t->len;
    case 2: case 18: {
        if (ntype_is_fix_clen(session, t))
            return 0;
        // A target declared in characters offers char_len as its capacity, any other its len.
        const uint32_t cap = ntype_is_clen(session, t) ? t->char_len : t->len;
        return cap >= s->len;
    }
    case 3: return s->code == NTYPE_BIT;
    case 5: case 6: case 7:
        // The target must be at least as wide as the source: INT takes the whole family and
        // SMALLINT refuses INT.
        if (s->code == NTYPE_BIT || s->code == NTYPE_TINYINT || t->code == NTYPE_INT)
            return 1;
        return t->code == NTYPE_SMALLINT && s->code == NTYPE_SMALLINT;
    case 9: case 24: case 25: {
        // Scale 129 marks a FLOAT, whose len is a binary precision and cannot be compared with
        // decimal digits. A FLOAT therefore fits only a FLOAT of the same digit count, and nothing
        // else fits into a FLOAT.
        const bool sf = s->scale == 129, tf = t->scale == 129;
        if (sf)
            return tf && float_digits(s) == float_digits(t);
        if (tf)
            return 0;
        // Length 0 means no precision limit: such a target takes any source that is not a FLOAT,
        // but such a source fits only a target of the same sort.
        if (t->len == 0)
            return 1;
        if (s->len == 0)
            return 0;
        // Fraction and integer digits must both fit. A target of len 10 and scale 4 has 6 integer
        // digits, so a source of len 8 and scale 1 with 7 is refused although its len is smaller.
        return t->scale >= s->scale && t->len - t->scale >= s->len - s->scale;
    }
    // Only the low byte of the scale is compared: a target with 3 there refuses a source with 6.
    case 15: case 16: case 22: case 23: case 26: case 27: return frac(t) >= frac(s);
    default: return 1;
    }
}

// Stricter than plain assignment: missing or undetermined types are refused instead of matching
// everything, and strings must share one code.
int32_t ntype_is_same_for_pln_param(void* session, const ntype* t, const ntype* s)
{
    if (t == nullptr || s == nullptr || t->code == NTYPE_UNKNOWN || s->code == NTYPE_UNKNOWN)
        return 0;
    if (typ_is_str(t->code) && typ_is_str(s->code) && t->code != s->code)
        return 0;
    return ntype_is_same_for_assign(session, t, s);
}

int32_t ntype_can_cast_json(const ntype* d)
{
    const uint32_t c = d->code;
    return typ_is_json(d) || c == NTYPE_BOOLEAN || ntype_can_be_json_string(d) ||
           ntype_is_digit(c) || c == NTYPE_DATE || c == NTYPE_TIME || c == NTYPE_DATETIME ||
           c == NTYPE_DATETIME2 || typ_is_vector(d);
}

// The answer does not depend on the order of the arguments. The last return assumes that one side
// is a VECTOR, which ntype_check_cast_ex makes sure of before calling.
int32_t ntype_can_cast_vector(const ntype* a, const ntype* b)
{
    if (typ_is_vector(a) && typ_is_vector(b))
        return 1;
    return ntype_can_be_vector_string(a) || ntype_can_be_vector_string(b) || typ_is_json(a) ||
           typ_is_json(b) || a->code == NTYPE_NULL || b->code == NTYPE_NULL;
}

int32_t ntype_check_cast(void* session, const ntype* target, const ntype* source, int32_t strict)
{
    return ntype_check_cast_ex(session, target, source, strict, 0);
}

// The first rule that applies decides, so the order of the tests is part of the result; a new rule
// has to go before any broader one that would catch its types.
int32_t ntype_check_cast_ex(void* session, const ntype* t, const ntype* s, int32_t strict,
                            int32_t objects_only)
{
    const uint32_t tc = t->code, sc = s->code;
    // With objects_only set to 1, a pair in which either side is neither CLASS nor BLOB is refused
    // before the general rules can accept it, even when both types are equal.
    if (objects_only == 1 && !(is_class_or_blob(tc) && is_class_or_blob(sc)))
        return 0;
    if (tc == 54 || sc == 54 || tc == NTYPE_NULL || sc == NTYPE_NULL)
        return 1;
    if (ntype_is_same(session, s, t))
        return 1;
    if (typ_is_vector(t) || typ_is_vector(s))
        return ntype_can_cast_vector(s, t);
    if (tc == 116 || sc == 116)
        return 0;
    if (tc == NTYPE_CLASS && sc == NTYPE_CLASS)
        return ntype_cls_is_super_cls(comp_of(t), comp_of(s)) ||
               ntype_cls_is_super_cls(comp_of(s), comp_of(t));
    if (sc == NTYPE_CLASS && tc == NTYPE_BLOB)
        return typ_is_obj_blob(t) && class_blob_castable(session, s, t, false, objects_only);
    if (sc == NTYPE_BLOB && tc == NTYPE_CLASS)
        return typ_is_obj_blob(s) && class_blob_castable(session, t, s, true, objects_only);
    // This must come before the string rules, because a BFILE is held in a string type and would
    // otherwise be cast like ordinary text. Apart from another BFILE, only an empty string may
    // become one.
    if (typ_is_bfile(t))
        return typ_is_bfile(s) || ntype_is_empty_str(session, s);
    if (typ_is_bfile(s))
        return 0;
    if (typ_is_str(tc) && (sc == NTYPE_CLASS || typ_is_obj_blob(s)))
        return 1;
    if (typ_is_str(sc) && (tc == NTYPE_CLASS || tc == NTYPE_BLOB || tc == NTYPE_CLOB))
        return 1;
    // The permitted CLASS casts have been answered above, so a CLASS still present on either side
    // has no conversion left.
    if (tc == NTYPE_CLASS || sc == NTYPE_CLASS)
        return 0;
    if (typ_is_str(tc) && sc == NTYPE_CLOB)
        return 1;
    if (ntype_is_binary(sc) && tc == NTYPE_BLOB)
        return !typ_is_obj_blob(t);
    if ((sc == NTYPE_BIT || sc == NTYPE_BOOLEAN) && ntype_is_interval(tc))
        return 0;
    // Composites of the same type were accepted by the sameness test earlier; those arriving here
    // differ and have no conversion.
    for (uint32_t c : {tc, sc}) {
        if (c == NTYPE_ARR || c == NTYPE_RECORD || c == NTYPE_SARR || c == 4)
            return 0;
    }
    if (tc == NTYPE_BLOB && sc == NTYPE_BLOB) {
        // Object BLOBs convert only among themselves and within one class id, and id 4 also needs
        // matching collections. Two plain BLOBs go on to the matrix.
        if (typ_is_obj_blob(s)) {
            if (!typ_is_obj_blob(t) || t->cls_id != s->cls_id)
                return 0;
            return t->cls_id != 4 || ntype_cltn_is_same(session, comp_of(t), comp_of(s));
        }
        if (typ_is_obj_blob(t))
            return 0;
    }
    if (typ_is_json(s))
        return ntype_can_cast_json(t);
    if (typ_is_json(t))
        return ntype_can_cast_json(s);
    // The matrix covers codes 0 to 28 only, so this bound keeps larger codes from indexing outside
    // it.
    if (tc >= NTYPE_MAP_CODES || sc >= NTYPE_MAP_CODES)
        return 0;
    // The target picks the row, so swapping the indexes would answer for the opposite cast. A cell
    // of 2 gives 1 when strict is 0 and 0 otherwise.
    const uint32_t cell = ntype_cast_map[tc][sc];
    return cell == 1 || (cell == 2 && !strict);
}
