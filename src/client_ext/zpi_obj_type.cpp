/* The type tree of user-defined types: deep copy, release, the type of a
   value slot and structural equality. A node owns its composite
   description, a composite its field nodes, element and key nodes and a
   class its collection description; a BLOB of scale 5 is a class stored
   in a BLOB and walks as one. */
#include "client_ext/zpi_obj_type.h"

#include "client_ext/zpi_obj_util.h"

#include <cstring>

#include "client/mem_mgmt.h"
#include "client/zpi_list.h"

namespace {

constexpr int32_t kTypeBlob = 12;
// Answered by zpi_clone_obj_desc when the node's code is none that carries a composite.
constexpr int32_t kBadType = -6119;

using ziz_obj::alloc_zeroed;
using ziz_obj::code_of;
using ziz_obj::kNoMemory;
using ziz_obj::kOk;

// Takes the head off until the list is empty, releasing each field's own subtree before the field
// node. The node is unlinked first, so list.first has already moved on when its memory goes. An
// empty list is fine, which lets the failure paths call this on a half-filled copy.
void free_fields(zpi_fld_lst& list)
{
    while (zpi_fld_node* f = list.first) {
        ziz_list::unlink(list, f);
        zpi_free_type_desc(&f->type);
        di_free(&zpi_mem_mgmt, f);
    }
}

/* Copies every field of src into dst, appended in order. */
int32_t copy_fields(zpi_fld_lst& dst, const zpi_fld_lst& src)
{
    // On failure the fields appended so far stay in dst; the caller that owns dst releases them
    // with free_fields.
    for (const zpi_fld_node* f = src.first; f != nullptr; f = f->next) {
        auto* n = alloc_zeroed<zpi_fld_node>();
        if (n == nullptr)
            return kNoMemory;
        const int32_t rc = zpi_copy_dtype_with_new_desc(&n->type, &f->type);
        if (rc != kOk) {
            // A failed copy leaves n->type.obj_desc null, so the bare node is all there is to
            // release here.
            di_free(&zpi_mem_mgmt, n);
            return rc;
        }
        ziz_list::append(dst, n);
    }
    return kOk;
}

// Also releases half-built clones: alloc_zeroed leaves a key or elem not yet copied with a null
// obj_desc, and zpi_free_type_desc passes over that.
void free_cls(zpi_cls_desc* c)
{
    if (c->coll != nullptr) {
        zpi_free_type_desc(&c->coll->key);
        zpi_free_type_desc(&c->coll->elem);
        di_free(&zpi_mem_mgmt, c->coll);
    }
    free_fields(c->fields);
    di_free(&zpi_mem_mgmt, c);
}

// Builds the copy in zeroed memory and hands it out through *out only when every part succeeded;
// on failure the partial class is released and *out is left untouched. Nested types come back here
// through zpi_copy_dtype_with_new_desc.
int32_t clone_cls(const zpi_cls_desc* s, void** out)
{
    auto* c = alloc_zeroed<zpi_cls_desc>();
    if (c == nullptr)
        return kNoMemory;
    std::memcpy(c->name, s->name, sizeof c->name);
    c->schema_id = s->schema_id;
    c->kind = s->kind;
    c->cls_word = s->cls_word;
    c->nfields = s->nfields;
    int32_t rc = kOk;
    // A collection without a description is cloned as one, with coll left null.
    if (s->kind == ZPI_CLS_KIND_COLL && s->coll != nullptr) {
        c->coll = alloc_zeroed<zpi_coll_desc>();
        if (c->coll == nullptr) {
            free_cls(c);
            return kNoMemory;
        }
        const zpi_coll_desc* sc = s->coll;
        c->coll->coll_w1 = sc->coll_w1;
        c->coll->coll_w2 = sc->coll_w2;
        c->coll->coll_w3 = sc->coll_w3;
        c->coll->coll_kind = sc->coll_kind;
        c->coll->coll_param = sc->coll_param;
        // Only an index-by table has a key to copy. For the other collection kinds the key stays
        // zeroed, which the release code reads as a node without a composite.
        if (sc->coll_kind == ZPI_COLL_INDEX_BY)
            rc = zpi_copy_dtype_with_new_desc(&c->coll->key, &sc->key);
        if (rc == kOk)
            rc = zpi_copy_dtype_with_new_desc(&c->coll->elem, &sc->elem);
    }
    if (rc == kOk)
        rc = copy_fields(c->fields, s->fields);
    if (rc != kOk) {
        free_cls(c);
        return rc;
    }
    *out = c;
    return kOk;
}

}  // namespace

extern "C" {

int32_t zpi_type_is_cls(const zpi_type_desc* node)
{
    // code_of keeps the low 16 bits of the type word, so a type of 0x1000C gives 12 and is taken
    // as a BLOB here.
    const int32_t t = code_of(node);
    return t == NTYPE_CLASS || (t == kTypeBlob && node->scale == 5);
}

// A class node whose description is absent cannot show its kind and counts as no collection.
int32_t zpi_type_is_coll(const zpi_type_desc* node)
{
    if (!zpi_type_is_cls(node) || node->obj_desc == nullptr)
        return 0;
    return static_cast<const zpi_cls_desc*>(node->obj_desc)->kind == ZPI_CLS_KIND_COLL;
}

int32_t zpi_type_is_indtab(const zpi_type_desc* node)
{
    if (!zpi_type_is_coll(node))
        return 0;
    const zpi_coll_desc* c = static_cast<const zpi_cls_desc*>(node->obj_desc)->coll;
    return c != nullptr && c->coll_kind == ZPI_COLL_INDEX_BY;
}

// Leaves out the BLOB of scale 5. Value slots are sorted by this test, so such a BLOB is held
// there as plain bytes, while the tree operations use zpi_node_is_obj and walk it as a class.
int32_t zpi_node_is_obj_low(const zpi_type_desc* node)
{
    const int32_t t = code_of(node);
    return t == NTYPE_ARR || t == NTYPE_CLASS || t == NTYPE_RECORD || t == NTYPE_SARR;
}

int32_t zpi_node_is_obj(const zpi_type_desc* node)
{
    return zpi_node_is_obj_low(node) || zpi_type_is_cls(node);
}

// The name lies inside the composite, so the pointer is good only until the node's tree is
// released.
const char* zpi_type_name(const zpi_type_desc* node)
{
    if (node->obj_desc == nullptr)
        return nullptr;
    switch (code_of(node)) {
    case NTYPE_ARR:
    case NTYPE_SARR:
        return static_cast<const zpi_arr_desc*>(node->obj_desc)->name;
    case NTYPE_RECORD:
        return static_cast<const zpi_rec_desc*>(node->obj_desc)->name;
    default:
        return zpi_type_is_cls(node) ? static_cast<const zpi_cls_desc*>(node->obj_desc)->name : nullptr;
    }
}

const zpi_fld_lst* zpi_type_fields(const zpi_type_desc* node)
{
    if (node->obj_desc == nullptr)
        return nullptr;
    if (code_of(node) == NTYPE_RECORD)
        return &static_cast<const zpi_rec_desc*>(node->obj_desc)->fields;
    // Collections are turned away because their content is described by coll, not by fields.
    if (zpi_type_is_cls(node) && !zpi_type_is_coll(node))
        return &static_cast<const zpi_cls_desc*>(node->obj_desc)->fields;
    return nullptr;
}

// Copies the plain members as they are and gives dst a composite of its own. Whatever dst held
// before is overwritten without release, so dst must own nothing on entry.
int32_t zpi_copy_dtype_with_new_desc(zpi_type_desc* dst, const zpi_type_desc* src)
{
    *dst = *src;
    // Cleared before anything can fail, so dst never points at the composite of src and a later
    // release of dst cannot free it.
    dst->obj_desc = nullptr;
    if (!zpi_node_is_obj(src) || src->obj_desc == nullptr)
        return kOk;
    void* comp = nullptr;
    const int32_t rc = zpi_clone_obj_desc(src, src->obj_desc, &comp);
    if (rc == kOk)
        dst->obj_desc = comp;
    return rc;
}

// Here comp must be non-null and of the kind node describes, since it is cast by the node's code.
// Recursion runs through zpi_copy_dtype_with_new_desc, one level for each nested type.
int32_t zpi_clone_obj_desc(const zpi_type_desc* node, const void* comp, void** out)
{
    // Tested ahead of the switch because a BLOB of scale 5 has none of the codes listed there.
    if (zpi_type_is_cls(node))
        return clone_cls(static_cast<const zpi_cls_desc*>(comp), out);
    switch (code_of(node)) {
    case NTYPE_RECORD: {
        const auto* s = static_cast<const zpi_rec_desc*>(comp);
        auto* r = alloc_zeroed<zpi_rec_desc>();
        if (r == nullptr)
            return kNoMemory;
        std::memcpy(r->name, s->name, sizeof r->name);
        r->nfields = s->nfields;
        const int32_t rc = copy_fields(r->fields, s->fields);
        if (rc != kOk) {
            free_fields(r->fields);
            di_free(&zpi_mem_mgmt, r);
            return rc;
        }
        *out = r;
        return kOk;
    }
    case NTYPE_ARR:
    case NTYPE_SARR: {
        const auto* s = static_cast<const zpi_arr_desc*>(comp);
        auto* a = alloc_zeroed<zpi_arr_desc>();
        if (a == nullptr)
            return kNoMemory;
        std::memcpy(a->name, s->name, sizeof a->name);
        a->count = s->count;
        const int32_t rc = zpi_copy_dtype_with_new_desc(&a->elem, &s->elem);
        // The element copy released its own partial work, so only the array description itself is
        // left to free.
        if (rc != kOk) {
            di_free(&zpi_mem_mgmt, a);
            return rc;
        }
        *out = a;
        return kOk;
    }
    default:
        return kBadType;
    }
}

// Here n counts from 0, while the value calls count from 1 and pass k - 1. The result points into
// the tree and is not a copy.
zpi_type_desc* zpi_get_obj_nth_fld_type(zpi_type_desc* node, uint32_t n)
{
    const int32_t t = code_of(node);
    // All elements share one type, so n is not looked at: element 0 and element 700 give the same
    // node.
    if ((t == NTYPE_ARR || t == NTYPE_SARR) && node->obj_desc != nullptr)
        return &static_cast<zpi_arr_desc*>(node->obj_desc)->elem;
    if (zpi_type_is_coll(node)) {
        zpi_coll_desc* c = static_cast<zpi_cls_desc*>(node->obj_desc)->coll;
        return c != nullptr ? &c->elem : nullptr;
    }
    if (zpi_node_is_obj(node)) {
        if (node->obj_desc == nullptr)
            return nullptr;
        const uint32_t nfields = t == NTYPE_RECORD ? static_cast<zpi_rec_desc*>(node->obj_desc)->nfields
                                                   : static_cast<zpi_cls_desc*>(node->obj_desc)->nfields;
        const zpi_fld_lst* list = zpi_type_fields(node);
        if (n >= nfields || list == nullptr)
            return nullptr;
        // With nfields 3, n = 2 takes two steps to the third field and n = 3 was refused above.
        // The null test also covers a list shorter than nfields.
        zpi_fld_node* f = list->first;
        for (uint32_t i = 0; i < n && f != nullptr; ++i)
            f = f->next;
        return f != nullptr ? &f->type : nullptr;
    }
    // A plain node acts as its own single field.
    return n == 0 ? node : nullptr;
}

// Releases what the node owns, not the node, which may be embedded in a field, array or collection
// description.
void zpi_free_type_desc(zpi_type_desc* node)
{
    if (node->obj_desc == nullptr)
        return;
    if (zpi_type_is_cls(node)) {
        free_cls(static_cast<zpi_cls_desc*>(node->obj_desc));
    } else {
        switch (code_of(node)) {
        case NTYPE_ARR:
        case NTYPE_SARR: {
            auto* a = static_cast<zpi_arr_desc*>(node->obj_desc);
            zpi_free_type_desc(&a->elem);
            di_free(&zpi_mem_mgmt, a);
            break;
        }
        case NTYPE_RECORD: {
            auto* r = static_cast<zpi_rec_desc*>(node->obj_desc);
            free_fields(r->fields);
            di_free(&zpi_mem_mgmt, r);
            break;
        }
        default:
            /* Plain nodes and BLOBs of another scale own nothing. */
            return;
        }
    }
    // With the pointer cleared, a second release of the same node does nothing.
    node->obj_desc = nullptr;
}

// Compares by position and looks only at types, so the same fields in another order can differ.
int32_t zpi_field_is_same(const zpi_fld_lst* a, const zpi_fld_lst* b)
{
    if (a->count != b->count)
        return 0;
    for (const zpi_fld_node *x = a->first, *y = b->first; x != nullptr && y != nullptr; x = x->next, y = y->next)
        if (!zpi_type_is_same(&x->type, &y->type))
            return 0;
    return 1;
}

int32_t zpi_cls_is_same(const zpi_cls_desc* a, const zpi_cls_desc* b)
{
    // Two absent descriptions are equal; one absent and one present are not.
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->kind != b->kind)
        return 0;
    // Collections are compared by collection kind and element type, other classes by their fields.
    // Names and schema ids play no part.
    if (a->kind == ZPI_CLS_KIND_COLL) {
        if (a->coll == nullptr || b->coll == nullptr)
            return a->coll == b->coll;
        return a->coll->coll_kind == b->coll->coll_kind && zpi_type_is_same(&a->coll->elem, &b->coll->elem);
    }
    return zpi_field_is_same(&a->fields, &b->fields);
}

int32_t zpi_type_is_same(const zpi_type_desc* a, const zpi_type_desc* b)
{
    const int32_t ta = code_of(a);
    const int32_t tb = code_of(b);
    if (ta != tb) {
        // Different codes can still match in one case: a class against a class stored in a BLOB,
        // both of which hold a zpi_cls_desc.
        const bool cross = (ta == NTYPE_CLASS && tb == kTypeBlob && b->scale == 5) ||
                           (tb == NTYPE_CLASS && ta == kTypeBlob && a->scale == 5);
        return cross ? zpi_cls_is_same(static_cast<const zpi_cls_desc*>(a->obj_desc),
                                       static_cast<const zpi_cls_desc*>(b->obj_desc))
                     : 0;
    }
    switch (ta) {
    case NTYPE_ARR:
    case NTYPE_SARR: {
        const auto* x = static_cast<const zpi_arr_desc*>(a->obj_desc);
        const auto* y = static_cast<const zpi_arr_desc*>(b->obj_desc);
        if (x == nullptr || y == nullptr)
            return x == y;
        // The length belongs to the type only for static arrays: 10 and 20 elements differ there,
        // while for NTYPE_ARR the count is ignored.
        if (ta == NTYPE_SARR && x->count != y->count)
            return 0;
        return zpi_type_is_same(&x->elem, &y->elem);
    }
    case NTYPE_RECORD: {
        const auto* x = static_cast<const zpi_rec_desc*>(a->obj_desc);
        const auto* y = static_cast<const zpi_rec_desc*>(b->obj_desc);
        if (x == nullptr || y == nullptr)
            return x == y;
        return zpi_field_is_same(&x->fields, &y->fields);
    }
    case NTYPE_CLASS:
        return zpi_cls_is_same(static_cast<const zpi_cls_desc*>(a->obj_desc),
                               static_cast<const zpi_cls_desc*>(b->obj_desc));
    // Equal codes are enough here; precision and scale are not compared.
    default:
        return 1;
    }
}

}  // extern "C"
