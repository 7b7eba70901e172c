/* Composite types: class-kind tests, spatial class ids by name, the class
   hierarchy, array nesting, the word layout of static composite values and
   the row pseudo-field descriptors. Every test reads only the members of
   the host's composite-type descriptor that ntype_comp names. */
#include "types/typ_comp.h"

#include <cstring>
#include <strings.h>

#include "common/err_catalog.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "types/dta_hook.h"
#include "types/nstr.h"
#include "types/types_local.h"

using namespace ziz_types;

// Answers questions about composite types by reading their descriptors, and manages the strings
// inside static composite values. The kind tests go through cls_id, blob_id and cltn_of, which
// turn a null or unsuitable descriptor into 0 or null, so most tests need no checks of their own.
// ntype_get_obj_off walks a descriptor and records word offsets; ntype_static_comp_clear_data uses
// them at once, while the init and clear_data_2 functions take offsets their caller already holds.
// This pointer is shared state: ntype_oid_rowinfo_type_init must run before
// ntype_get_oid_or_rowinfo_tp can return anything but null.
ntype* global_ntype_objtab_tp = nullptr;

namespace {

constexpr uint32_t B = NTYPE_GEO_CLSID_BASE;
constexpr int32_t kTooManyObjects = -3524;

/* The class id of a CLASS with a composite descriptor; 0 otherwise. */
uint32_t cls_id(const ntype* d)
{
    // The code is checked before the descriptor is read, since comp holds packed numbers for some
    // other codes. The 0 returned here matches none of the ids tested below.
    if (d == nullptr || d->code != NTYPE_CLASS || comp_of(d) == nullptr)
        return 0;
    return comp_of(d)->class_id;
}

// Only a BLOB with scale 5 has its cls_id read as a class id; for other BLOBs that member must not
// be compared with class ids.
bool is_obj_blob(const ntype* d) { return d != nullptr && d->code == NTYPE_BLOB && d->scale == 5; }

uint64_t blob_id(const ntype* d) { return is_obj_blob(d) ? d->cls_id : 0; }

// Both bounds are inclusive and relative to B: lo 0x64 and hi 0x6F accept 0xE000064 to 0xE00006F.
// An id of 0 falls below every such range.
bool in(uint64_t id, uint32_t lo, uint32_t hi) { return id >= B + lo && id <= B + hi; }

const ntype_cltn* cltn_of(const ntype* d)
{
    // The collection part is read only for class id 4 and may still be null, so callers test the
    // result before using it.
    return cls_id(d) == 4 ? comp_of(d)->cltn : nullptr;
}

// The id is an offset that id_by_name adds to B, not a complete class id.
struct ClsName {
    const char* name;
    uint32_t id;
};

constexpr ClsName kGeo[] = {
    {"ST_GEOMETRY", 0x64}, {"ST_POINT", 0x65}, {"ST_CURVE", 0x66}, {"ST_LINESTRING", 0x67},
    {"ST_SURFACE", 0x68}, {"ST_POLYGON", 0x69}, {"ST_GEOMCOLLECTION", 0x6A},
    {"ST_MULTIPOINT", 0x6B}, {"ST_MULTICURVE", 0x6C}, {"ST_MULTILINESTRING", 0x6D},
    {"ST_MULTISURFACE", 0x6E}, {"ST_MULTIPOLYGON", 0x6F},
};
// Kept apart from kGeo because names repeat with other ids: ST_POINT is 0x65 there and 0x72 here.
// ST_BOX2D and ST_BOX3D resolve by name but lie above the range that ntype_is_geo2_cls tests.
constexpr ClsName kGeo2[] = {
    {"ST_GEOMETRY", 0x71}, {"ST_POINT", 0x72}, {"ST_LINESTRING", 0x73}, {"ST_POLYGON", 0x74},
    {"ST_MULTIPOINT", 0x75}, {"ST_MULTILINESTRING", 0x76}, {"ST_MULTIPOLYGON", 0x77},
    {"ST_GEOMETRYCOLLECTION", 0x78}, {"ST_CIRCULARSTRING", 0x79}, {"ST_COMPOUNDCURVE", 0x7A},
    {"ST_CURVEPOLYGON", 0x7B}, {"ST_MULTICURVE", 0x7C}, {"ST_MULTISURFACE", 0x7D},
    {"ST_POLYHEDRALSURFACE", 0x7E}, {"ST_TRIANGLE", 0x7F}, {"ST_TIN", 0x80},
    {"ST_GEOGRAPHY", 0x81}, {"ST_BOX2D", 0x82}, {"ST_BOX3D", 0x83},
};
constexpr ClsName kPointCloud[] = {{"PCPOINT", 0x87}, {"PCPATCH", 0x88}};
constexpr ClsName kSdo[] = {
    {"SDO_GEOMETRY", 0x8E}, {"SDO_POINT_TYPE", 0x8F}, {"SDO_ELEM_INFO_ARRAY", 0x90},
    {"SDO_ORDINATE_ARRAY", 0x91}, {"SDO_GEOMETRY_ARRAY", 0x92}, {"SDO_DIM_ELEMENT", 0x93},
    {"SDO_DIM_ARRAY", 0x94}, {"SDOAGGRTYPE", 0x95},
};

template <size_t N>
int32_t id_by_name(void* session, const char* name, const ClsName (&table)[N])
{
    if (name == nullptr)
        return -1;
    // The tables are in upper case, so with the parameter at 1 a lower-case name finds nothing;
    // with other values case is ignored.
    const bool exact = ini_get_value2(session, INI_PARA_GLOBAL_STR_CASE_SENSITIVE) == 1;
    for (const ClsName& c : table) {
        const int diff = exact ? std::strcmp(name, c.name) : strcasecmp(name, c.name);
        // ST_POINT from kGeo gives 0xE000065. The sums stay positive as int32_t, so -1 cannot be
        // mistaken for an id.
        if (diff == 0)
            return static_cast<int32_t>(B + c.id);
    }
    return -1;
}

/* The element descriptor of an ARR or SARR, one level down. */
ntype element_of(const ntype* arr)
{
    ntype e{};
    const ntype_comp* c = comp_of(arr);
    // A SARR keeps its element descriptor in fields. Without one the result stays zeroed instead
    // of failing.
    if (arr->code == NTYPE_SARR) {
        if (c != nullptr && c->fields != nullptr)
            e = *c->fields;
        return e;
    }
    // An ARR keeps its element's code in scale, so scale is no numeric scale here.
    e.code = arr->scale;
    if (e.code == NTYPE_CLASS) {
        // A CLASS element has no descriptor of its own: the array's comp is the class descriptor.
        e.comp = arr->comp;
    } else if (e.code == NTYPE_ARR || e.code == NTYPE_SARR || e.code == NTYPE_RECORD) {
        if (c != nullptr && c->fields != nullptr)
            e = *c->fields;
    } else {
        // For a scalar element comp is no pointer but two packed numbers, length above the low 16
        // bits and scale within them. It must not be dereferenced; 0x140006 unpacks to length 20
        // and scale 6.
        const auto bits = reinterpret_cast<uintptr_t>(arr->comp);
        e.len = static_cast<uint16_t>(bits >> 16);
        e.scale = static_cast<uint16_t>(bits);
    }
    return e;
}

int32_t append(void* session, ntype_off_list* list, uint32_t off, mem_heap* heap)
{
    // The limit is checked against this list alone, so objects and strings each get the full
    // allowance.
    if (list->count >= ini_get_value2(session, INI_PARA_NTYPE_MAX_OBJ_NUM)) {
        zqerr_stk_push_failure(session, kTooManyObjects, "ntype_get_obj_off");
        return kTooManyObjects;
    }
    // Nodes are never freed one by one; they live as long as the heap the caller passed in.
    auto* node = static_cast<ntype_off_node*>(
        mem_heap_alloc_low(nullptr, heap, sizeof(ntype_off_node), 0, __FILE__, __LINE__));
    if (node == nullptr) {
        zqerr_stk_push_failure(session, kOutOfMemory, "ntype_get_obj_off");
        return kOutOfMemory;
    }
    node->off = off;
    node->next = nullptr;
    // Adding at the tail keeps the offsets in the order of the walk, which is ascending.
    if (list->last != nullptr)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    ++list->count;
    return 0;
}

dop_nstr* member_at(void* data, uint32_t off)
{
    // Offsets count 8-byte words, so offset 3 is byte 24 of the value.
    return reinterpret_cast<dop_nstr*>(static_cast<uint64_t*>(data) + off);
}

}  // namespace

int32_t ntype_is_cursor(const ntype* d) { return cls_id(d) == 2; }
int32_t ntype_is_collection(const ntype* d) { return cls_id(d) == 4; }
int32_t ntype_is_varray(const ntype* d) { return cltn_of(d) != nullptr && cltn_of(d)->kind == 1; }
int32_t ntype_is_nsttab(const ntype* d) { return cltn_of(d) != nullptr && cltn_of(d)->kind == 2; }
int32_t ntype_is_indtab(const ntype* d) { return cltn_of(d) != nullptr && cltn_of(d)->kind == 3; }
int32_t ntype_is_any_cltn(const ntype* d)
{
    // A collection counts as ANY when its element type is unknown, whatever its kind.
    return cltn_of(d) != nullptr && cltn_of(d)->elem.code == NTYPE_UNKNOWN;
}
int32_t ntype_is_anytp(const ntype* d) { return cls_id(d) == 6; }
int32_t ntype_is_anydts(const ntype* d) { return cls_id(d) == 8; }
int32_t ntype_is_unsure_pltype(const ntype* d)
{
    // A CLASS without a descriptor, for which the tests built on cls_id answer 0. Unlike them,
    // this one needs a non-null d.
    return d->code == NTYPE_CLASS && d->comp == nullptr;
}
int32_t ntype_is_geo_cls(const ntype* d) { return in(cls_id(d), 0x64, 0x6F); }
// The range ends at 0x81 and so takes in geography; the geometry test below stops at 0x80 and
// leaves it out.
int32_t ntype_is_geo2_cls(const ntype* d) { return in(cls_id(d), 0x71, 0x81); }
int32_t ntype_is_geo2_geometry_cls(const ntype* d) { return in(cls_id(d), 0x71, 0x80); }
int32_t ntype_is_geo2_geography_cls(const ntype* d) { return cls_id(d) == B + 0x81; }
int32_t ntype_is_spatial_sdo_cls(const ntype* d) { return cls_id(d) == B + 0x8E; }
int32_t ntype_is_spatial_sdoaggrtype_cls(const ntype* d) { return cls_id(d) == B + 0x95; }
int32_t ntype_is_pointcloud_pcpoint_cls(const ntype* d) { return cls_id(d) == B + 0x87; }
int32_t ntype_is_pointcloud_pcpatch_cls(const ntype* d) { return cls_id(d) == B + 0x88; }
// The BLOB tests mirror the class tests but take the id from the BLOB descriptor itself, so no
// composite descriptor is needed.
int32_t ntype_is_geo_blob(const ntype* d) { return in(blob_id(d), 0x64, 0x6F); }
int32_t ntype_is_geo2_geometry_blob(const ntype* d) { return in(blob_id(d), 0x71, 0x80); }
int32_t ntype_is_geo2_geography_blob(const ntype* d) { return blob_id(d) == B + 0x81; }
int32_t ntype_is_spatial_sdo_blob(const ntype* d) { return blob_id(d) == B + 0x8E; }
int32_t ntype_is_spatial_sdoaggrtype_blob(const ntype* d) { return blob_id(d) == B + 0x95; }
int32_t ntype_is_pointcloud_pcpoint_blob(const ntype* d) { return blob_id(d) == B + 0x87; }
int32_t ntype_is_pointcloud_pcpatch_blob(const ntype* d) { return blob_id(d) == B + 0x88; }
int32_t ntype_is_same_class_blob(const ntype* c, const ntype* b)
{
    return c->code == NTYPE_CLASS && comp_of(c) != nullptr && is_obj_blob(b) &&
           b->cls_id == comp_of(c)->class_id;
}
// Takes a bare class id. The range runs from ST_POINT to ST_GEOMETRYCOLLECTION of kGeo2, leaving
// out ST_GEOMETRY at 0x71 and the types from 0x79 up.
int32_t ntype_belong_collection(uint32_t id) { return in(id, 0x72, 0x78); }

int32_t ntype_get_geo_clsid_by_name(void* s, const char* n) { return id_by_name(s, n, kGeo); }
int32_t ntype_get_geo2_clsid_by_name(void* s, const char* n) { return id_by_name(s, n, kGeo2); }
int32_t ntype_get_pointcloud_clsid_by_name(void* s, const char* n)
{
    return id_by_name(s, n, kPointCloud);
}
int32_t ntype_get_sdo_clsid_by_name(void* s, const char* n) { return id_by_name(s, n, kSdo); }

int32_t ntype_cls_is_super_cls(const ntype_comp* a, const ntype_comp* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    // Class id 5 is matched by rule and not through the parent chain: it is above every class with
    // an id from NTYPE_GEO_CLSID_BASE up, and above those collections the host's query admits.
    if (a->class_id == 5) {
        if (b->class_id > 0xDFFFFFF)
            return 1;
        if (b->class_id != 4)
            return 0;
        auto query = hook<dta_hook_class_query_fn>(DTA_HOOK_CLASS_QUERY);
        if (query == nullptr)
            return 0;
        // The collection must have property 4 and lack property 6. Only the low 16 bits of each
        // answer are compared with -1.
        return static_cast<int16_t>(query(b, 4)) != -1 && static_cast<int16_t>(query(b, 6)) == -1;
    }
    // The walk starts at b's parent, so a class is not its own super class.
    for (const ntype_comp* p = b->parent; p != nullptr; p = p->parent) {
        if (p->class_id == a->class_id)
            return 1;
    }
    return 0;
}

int32_t ntype_get_super_class_level(const ntype* a, const ntype* b)
{
    const ntype_comp* ac = comp_of(a);
    const ntype_comp* bc = comp_of(b);
    if (ac == nullptr || bc == nullptr)
        return 0;
    // Counts the steps from a up to its ancestor b: 1 for the direct parent, 2 for the
    // grandparent, 0 when b is not above a. The argument order is the reverse of
    // ntype_cls_is_super_cls, which takes the ancestor first.
    int32_t level = 0;
    for (const ntype* t = ac->parent_type; t != nullptr && t->code == NTYPE_CLASS;) {
        const ntype_comp* pc = comp_of(t);
        if (pc == nullptr)
            return 0;
        ++level;
        if (pc->class_id == bc->class_id)
            return level;
        const ntype* next = pc->parent_type;
        // A class that names itself as its parent would keep the loop going for ever, so the walk
        // ends here with 0.
        if (next != nullptr && comp_of(next) != nullptr && comp_of(next)->class_id == pc->class_id)
            return 0;
        t = next;
    }
    return 0;
}

int32_t ntype_get_pltype_schid(const ntype* d)
{
    switch (d->code) {
    case NTYPE_ARR: case NTYPE_CLASS: case NTYPE_RECORD: case NTYPE_SARR:
        return comp_of(d) != nullptr ? static_cast<int32_t>(comp_of(d)->schema_id) : -1;
    default: return -1;
    }
}

void ntype_set_array_ntype(ntype* arr, const ntype* element, uint16_t dims)
{
    // Writes the form that element_of reads back. arr and element must be different objects,
    // because arr's members are overwritten before element's length and scale are read.
    arr->code = NTYPE_ARR;
    arr->len = dims;
    arr->scale = element->code;
    if (element->code == NTYPE_CLASS)
        arr->comp = element->comp;
    else
        arr->comp = reinterpret_cast<void*>(
            (static_cast<uintptr_t>(element->len) << 16) | element->scale);
}

uint32_t ntype_get_array_dimension(const ntype* d)
{
    if (d == nullptr)
        return 0;
    // A CLASS counts as one dimension by itself, so an array of a class yields 2.
    if (d->code == NTYPE_CLASS)
        return 1;
    if (d->code != NTYPE_ARR && d->code != NTYPE_SARR)
        return 0;
    uint32_t dims = 0;
    ntype cur = *d;
    // The bound stops a descriptor that nests without end; such a one reports 64 dimensions.
    for (uint32_t guard = 0; guard < 64; ++guard) {
        if (cur.code == NTYPE_ARR || cur.code == NTYPE_SARR) {
            ++dims;
            cur = element_of(&cur);
            continue;
        }
        return cur.code == NTYPE_CLASS ? dims + 1 : dims;
    }
    return dims;
}

void ntype_get_array_element_ntype(const ntype* arr, ntype* out, uint32_t level)
{
    // Works on a copy, so out may be the same object as arr. Level 0 returns arr itself, and a
    // level beyond the nesting returns the innermost element.
    ntype cur = *arr;
    for (uint32_t i = 0; i < level && (cur.code == NTYPE_ARR || cur.code == NTYPE_SARR); ++i)
        cur = element_of(&cur);
    *out = cur;
}

int32_t ntype_get_obj_off(void* session, const ntype* desc, uint32_t* offset,
                          ntype_off_list* objects, ntype_off_list* strings, mem_heap* heap)
{
    if (mem_heap_mem_overflow(heap) != 0) {
        zqerr_stk_push_failure(session, kOutOfMemory, "ntype_get_obj_off");
        return kOutOfMemory;
    }
    const ntype_comp* c = comp_of(desc);
    // Records and SARRs are laid out in place, member after member. Starting at offset 0, a record
    // of a class and two strings puts 0 in objects and 1 and 11 in strings, and leaves the offset
    // at 21. The caller sets the starting offset; it is only advanced here.
    switch (desc->code) {
    case NTYPE_SARR: case NTYPE_RECORD: {
        if (c == nullptr)
            return 0;
        const bool sarr = desc->code == NTYPE_SARR;
        if (sarr && c->fields == nullptr)
            return 0;
        // A SARR walks the same element descriptor count times, while a record has one descriptor
        // per field.
        for (uint32_t i = 0; i < c->count; ++i) {
            const int32_t rc = ntype_get_obj_off(session, sarr ? c->fields : &c->fields[i],
                                                 offset, objects, strings, heap);
            if (rc < 0) {
                zqerr_stk_push_failure(session, rc, "ntype_get_obj_off");
                return rc;
            }
        }
        return 0;
    }
    case NTYPE_ARR: case NTYPE_CLASS: {
        // An ARR or CLASS member takes a single word, and its contents are not followed.
        const int32_t rc = append(session, objects, *offset, heap);
        if (rc < 0)
            return rc;
        *offset += 1;
        return 0;
    }
    default: break;
    }
    // A string value takes ten words, 80 bytes, in place.
    if (has_nstr_payload(desc->code)) {
        const int32_t rc = append(session, strings, *offset, heap);
        if (rc < 0)
            return rc;
        *offset += 10;
        return 0;
    }
    *offset += ntype_get_length(desc);
    return 0;
}

void ntype_static_comp_clear_data(void* session, rt_memobj* mem, const ntype* desc, void* data)
{
    if (data == nullptr)
        return;
    mem_heap* heap =
        mem_heap_create_low(nullptr, nullptr, nullptr, 1024, nullptr, __FILE__, __LINE__, 0);
    if (heap == nullptr)
        return;
    uint32_t offset = 0;
    ntype_off_list objects{}, strings{};
    // Strings are cleared only if the whole walk succeeded; after a failure the lists may be
    // incomplete. The object offsets are gathered too but not used here.
    if (ntype_get_obj_off(session, desc, &offset, &objects, &strings, heap) == 0) {
        for (const ntype_off_node* n = strings.first; n != nullptr; n = n->next) {
            dop_nstr* m = member_at(data, n->off);
            if (!DOP_FLAG_IS_NULL(m->flag))
                nstr_clear(session, mem, m);
        }
    }
    // Frees the nodes of both lists together, so neither may be used after this.
    mem_heap_free(nullptr, heap);
}

void ntype_static_comp_clear_data_2(void* session, rt_memobj* mem, uint32_t n,
                                    const uint32_t* offsets, void* data)
{
    if (data == nullptr)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        dop_nstr* m = member_at(data, offsets[i]);
        // The value's recorded owner wins over mem, since its buffer belongs to that memory
        // object. No null flag is tested here.
        nstr_clear(session, m->owner != nullptr ? m->owner : mem, m);
    }
}

void ntype_static_comp_init_data(void* /*session*/, rt_memobj* mem, uint32_t n,
                                 const uint32_t* offsets, void* data, int32_t with_mem)
{
    if (data == nullptr)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        dop_nstr* m = member_at(data, offsets[i]);
        m->flag = DOP_FLAG_NULL;
        m->len = 0;
        m->n_blank = 0;
        // The value points into itself, so a plain byte copy of it would still refer to the
        // source's buffer.
        m->data = m->inline_data;
        m->owner = with_mem ? mem : nullptr;
    }
}

int32_t ntype_oid_rowinfo_type_init(void* session)
{
    auto* tp = static_cast<ntype*>(mem_malloc_ex(nullptr, 4 * sizeof(ntype), __FILE__, __LINE__));
    if (tp == nullptr) {
        zqerr_stk_push_failure(session, kOutOfMemory, "ntype_oid_rowinfo_type_init");
        return kOutOfMemory;
    }
    std::memset(tp, 0, 4 * sizeof(ntype));
    tp[0].code = NTYPE_VARBINARY;
    tp[0].len = 16;
    tp[1].code = NTYPE_VARBINARY;
    tp[1].len = 1024;
    tp[2].code = NTYPE_BLOB;
    tp[2].len = 0x8000;
    tp[3].code = NTYPE_ROWID;
    tp[3].len = 12;
    // The old table goes only once the new one is complete, so a failed allocation leaves it in
    // use. Descriptors handed out from the old table become invalid here.
    if (global_ntype_objtab_tp != nullptr)
        mem_free(nullptr, global_ntype_objtab_tp);
    global_ntype_objtab_tp = tp;
    return 0;
}

void nytpe_oid_rowinfo_type_deinit(void* /*session*/)
{
    if (global_ntype_objtab_tp != nullptr)
        mem_free(nullptr, global_ntype_objtab_tp);
    // Resetting the pointer makes later lookups return null and keeps a repeated call or a new
    // init from freeing the table twice.
    global_ntype_objtab_tp = nullptr;
}

const ntype* ntype_get_oid_or_rowinfo_tp(int32_t field_no, int32_t wide)
{
    if (global_ntype_objtab_tp == nullptr)
        return nullptr;
    if (field_no == -14)
        return &global_ntype_objtab_tp[wide ? 1 : 0];
    if (field_no == -15)
        return &global_ntype_objtab_tp[2];
    // Any field number other than -14 and -15 gets the ROWID descriptor; there is no error for an
    // unknown one.
    return &global_ntype_objtab_tp[3];
}
