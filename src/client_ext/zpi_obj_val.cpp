/* Object value handles: allocated on a connection, bound to a descriptor
   that gives them their type and value slots, filled by the application
   (references to its own memory, converted only when sent) or by the
   image reader (owned copies in the server's form, converted when read),
   and released with their nested values. */
#include <algorithm>
#include <cstring>

#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "client/zpi_stmt.h"
#include "client/zpi_type_maps.h"
#include "client_ext/zpi_obj.h"
#include "client_ext/zpi_obj_util.h"
#include "convert/cnvt_frame.h"

namespace {

constexpr int32_t kRange = -70012;
constexpr int32_t kBadOp = -70021;
constexpr int32_t kIndicator = -70032;
constexpr int32_t kNotSupported = -70044;
constexpr int32_t kUnknownObj = -70074;
constexpr int32_t kBound = -70077;

using ziz_obj::char_payload;
using ziz_obj::code_of;
using ziz_obj::kBadAttr;
using ziz_obj::kBadBuffer;
using ziz_obj::kBadCType;
using ziz_obj::kBadDesc;
using ziz_obj::kBadLength;
using ziz_obj::kDescIndex;
using ziz_obj::kNoMemory;
using ziz_obj::kNullPtr;
using ziz_obj::kOk;
using ziz_obj::kSequence;
using ziz_obj::kTrunc;

// Records the code on the handle and turns its sign into the answer: a negative one such as kRange
// gives ZSQL_ERROR, a positive one such as kTrunc gives ZSQL_SUCCESS_WITH_INFO. The language and
// character set come from the connection at the top of the owner chain.
int32_t obj_add(zpi_obj* o, int32_t code)
{
    const zpi_con* con = zpi_obj_con(o);
    zpi_diag_add_rec(&o->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id, con->cnvt_info.client_code);
    return code < 0 ? ZSQL_ERROR : ZSQL_SUCCESS_WITH_INFO;
}

// Nested objects belong to the value that holds them, so the calls that free, bind or set accept
// only top-level handles. Reading goes through a looser test that lets nested ones in.
bool app_handle(zhobj h)
{
    return hhead_magic_valid(h, ZPI_HANDLE_OBJ) && static_cast<zpi_obj*>(h)->nested == 0;
}

/* The application type that a slot of object type takes. */
int32_t obj_ctype_of(const zpi_type_desc* t)
{
    switch (code_of(t)) {
    case NTYPE_ARR:
        return ZSQL_C_ARRAY;
    case NTYPE_SARR:
        return ZSQL_C_SARRAY;
    case NTYPE_RECORD:
        return ZSQL_C_RECORD;
    default:
        return zpi_type_is_coll(t) ? ZSQL_C_ARRAY : ZSQL_C_CLASS;
    }
}

void release_oval(void* slot, const zpi_type_desc* type) { zpi_release_owned_value(slot, type); }

// Empties the slots according to val_kind: 1 means references set by the application, 2 means
// values this object holds in the server's form. The slot array and nvals are left as they are;
// zpi_free_obj_val and zpi_clear_obj_val decide what becomes of them. It needs type_desc, so it
// must run before that is cleared.
void release_slots(zpi_obj* o)
{
    if (o->val_kind == 1) {
        // Application entries of an index-by table live in the node list, not in vals. Only the
        // nodes are freed; keys and values remain the application's.
        if (o->type_desc != nullptr && zpi_type_is_indtab(o->type_desc)) {
            while (zpi_indtab_node* n = o->nodes.first) {
                ziz_list::unlink(o->nodes, n);
                di_free(&zpi_mem_mgmt, n);
            }
        } else {
            // Frees the small zpi_obj_aval records, not the data they point to.
            for (uint32_t i = 0; i < o->nvals; ++i)
                if (o->vals[i] != nullptr)
                    di_free(&zpi_mem_mgmt, o->vals[i]);
        }
    } else if (o->val_kind == 2 && o->shared == 0 && o->type_desc != nullptr) {
        const bool indtab = zpi_type_is_indtab(o->type_desc);
        for (uint32_t i = 0; i < o->nvals; ++i) {
            void* s = o->vals[i];
            if (s == nullptr)
                continue;
            const zpi_type_desc* t = zpi_get_obj_nth_fld_type(o->type_desc, i);
            if (indtab) {
                auto* e = static_cast<zpi_indtab_entry*>(s);
                // A negative key length marks an entry whose key is not an allocation, so there is
                // nothing to free for it.
                if (e->key_len >= 0)
                    di_free(&zpi_mem_mgmt, e->key);
                release_oval(e->value, t);
                di_free(&zpi_mem_mgmt, e);
            } else {
                release_oval(s, t);
            }
        }
    }
    if (o->vals != nullptr)
        for (uint32_t i = 0; i < o->nvals; ++i)
            o->vals[i] = nullptr;
}

// The bound list runs through bprev and bnext, apart from the links of the connection's list, so
// one handle can stand in both. The descriptor's mutex guards the list and its count.
void unlink_bound(zpi_obj* o)
{
    zpi_obj_desc* d = o->desc;
    os_mutex2_enter(&d->mutex);
    (o->bprev != nullptr ? o->bprev->bnext : d->bound.first) = o->bnext;
    (o->bnext != nullptr ? o->bnext->bprev : d->bound.last) = o->bprev;
    o->bprev = o->bnext = nullptr;
    d->bound.count--;
    os_mutex2_exit(&d->mutex);
}

// The order matters: unlinking needs desc, and releasing the values needs type_desc to tell how
// the slots are laid out. Both pointers are cleared only afterwards. The caller makes sure that
// desc is not null.
void make_unbound(zpi_obj* o)
{
    unlink_bound(o);
    zpi_free_obj_val(o);
    o->val_kind = 0;
    o->svr_idx = -1;
    o->desc = nullptr;
    o->type_desc = nullptr;
}

zreturn alloc_inner(zhcon h, zhobj* out)
{
    if (!hhead_magic_valid(h, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* con = static_cast<zpi_con*>(h);
    zpi_con_diag_clear(con);
    // In this function 0 stands for no error, not kOk. A pending asynchronous call is reported
    // ahead of a null out pointer.
    int32_t rc = con->async_pending != 0 ? kSequence : out == nullptr ? kNullPtr : 0;
    zpi_obj* o = nullptr;
    if (rc == 0) {
        o = static_cast<zpi_obj*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_obj), __FILE__, __LINE__));
        if (o == nullptr)
            rc = kNoMemory;
    }
    if (rc != 0) {
        // There is no object to carry the diagnostic yet, so it goes to the connection.
        zpi_con_diag_add(con, rc, nullptr);
        return ZSQL_ERROR;
    }
    zpi_init_obj(con, 0, nullptr, o, 0);
    di_create_mutex(&zpi_mem_mgmt, &o->mutex, __FILE__, __LINE__);
    o->has_mutex = 1;
    // The handle joins the list only once it is fully set up, so whoever walks the list under the
    // mutex finds a complete object.
    os_mutex2_enter(&con->list_mutex);
    ziz_list::append(con->objs, o);
    os_mutex2_exit(&con->list_mutex);
    *out = o;
    return ZSQL_SUCCESS;
}

zreturn free_obj_inner(zhobj h)
{
    if (!app_handle(h))
        return ZSQL_INVALID_HANDLE;
    auto* o = static_cast<zpi_obj*>(h);
    auto* con = static_cast<zpi_con*>(o->owner);
    // Tears down the contents while the handle is still in the connection's list; the memory goes
    // last, after the handle has left that list.
    zpi_deinit_obj(o);
    os_mutex2_enter(&con->list_mutex);
    ziz_list::unlink(con->objs, o);
    os_mutex2_exit(&con->list_mutex);
    di_free(&zpi_mem_mgmt, o);
    return ZSQL_SUCCESS;
}

// Gives the object its type and its empty slots. The type tree stays the descriptor's: type_desc
// is only a borrowed pointer, which is why the object is entered in the bound list. A handle that
// is already bound has to be unbound first.
zreturn bind_inner(zhobj h, zhobjdesc hd)
{
    if (!app_handle(h))
        return ZSQL_INVALID_HANDLE;
    auto* o = static_cast<zpi_obj*>(h);
    if (!hhead_magic_valid(hd, ZPI_HANDLE_OBJ_DESC))
        return obj_add(o, kBadDesc);
    if (o->desc != nullptr)
        return obj_add(o, kBound);
    auto* d = static_cast<zpi_obj_desc*>(hd);
    o->desc = d;
    o->type_desc = d->type_desc;
    const int32_t rc = zpi_gen_obj_val_fld(o);
    // The object is not in the bound list yet, so undoing the bind takes no more than clearing the
    // two pointers, and the handle can be bound again.
    if (rc != kOk) {
        o->desc = nullptr;
        o->type_desc = nullptr;
        return obj_add(o, rc);
    }
    os_mutex2_enter(&d->mutex);
    o->bnext = nullptr;
    o->bprev = d->bound.last;
    (d->bound.last != nullptr ? d->bound.last->bnext : d->bound.first) = o;
    d->bound.last = o;
    d->bound.count++;
    os_mutex2_exit(&d->mutex);
    return ZSQL_SUCCESS;
}

zreturn unbind_inner(zhobj h)
{
    if (!app_handle(h))
        return ZSQL_INVALID_HANDLE;
    auto* o = static_cast<zpi_obj*>(h);
    // Unbinding a handle that has no descriptor is a success, not an error.
    if (o->desc != nullptr)
        make_unbound(o);
    return ZSQL_SUCCESS;
}

/* Common head of the two set calls: 0 to go on, or the answer. */
zreturn set_begin(zhobj h)
{
    if (!app_handle(h))
        return ZSQL_INVALID_HANDLE;
    auto* o = static_cast<zpi_obj*>(h);
    if (o->type_desc == nullptr)
        return obj_add(o, kUnknownObj);
    // Values that were read and values set by the application never mix in one object, as
    // release_slots goes by a single val_kind. The first set after a read therefore drops
    // everything read. An array of 3 read elements falls back to 0, so setting must start again at
    // 1, while a record keeps its empty slots.
    if (o->val_kind == 2)
        zpi_clear_obj_val(o);
    return 0;
}

// Stores a reference, not a copy: the application's memory must stay valid for as long as the slot
// is used. Slots count from 1, and a len of -1 makes the slot null.
zreturn set_val_inner(zhobj h, uzint4 k, uzint2 ctype, zpointer data, slength len)
{
    if (const zreturn rt = set_begin(h); rt != 0)
        return rt;
    auto* o = static_cast<zpi_obj*>(h);
    if (k == 0)
        return obj_add(o, kDescIndex);
    const zpi_type_desc* t = o->type_desc;
    const bool growing = code_of(t) == NTYPE_ARR || zpi_type_is_coll(t);
    if (growing) {
        if (zpi_type_is_indtab(t))
            return obj_add(o, kBadOp);
        // Arrays grow only at the end. With 2 slots, k = 3 appends and k = 4 is refused. The sum
        // is taken in 64 bits so that it cannot wrap when nvals is at its maximum.
        if (k > static_cast<uint64_t>(o->nvals) + 1)
            return obj_add(o, kDescIndex);
        if (k == o->nvals + 1) {
            const int32_t rc = zpi_inc_obj_val_fld(&o->nvals, &o->vals, 1);
            if (rc != kOk)
                return obj_add(o, rc);
        }
    } else if (k > o->nvals) {
        // Records, classes, static arrays and plain types got all their slots at bind time and do
        // not grow.
        return obj_add(o, kDescIndex);
    }
    void*& slot = o->vals[k - 1];
    if (slot != nullptr) {
        if (len == -1) {
            // Only the record in the slot is freed; the data it referred to is not touched. A null
            // pointer in the slot is how a null value is kept.
            di_free(&zpi_mem_mgmt, slot);
            slot = nullptr;
        } else {
            auto* v = static_cast<zpi_obj_aval*>(slot);
            v->ctype = ctype;
            v->data = data;
            v->len = len;
        }
    } else if (len != -1) {
        auto* v = static_cast<zpi_obj_aval*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_obj_aval), __FILE__, __LINE__));
        if (v == nullptr)
            return obj_add(o, kNoMemory);
        v->ctype = ctype;
        v->data = data;
        v->len = len;
        slot = v;
    }
    o->val_kind = 1;
    return ZSQL_SUCCESS;
}

/* An integer key as the image carries it: signed 32 bits. */
bool int_key_fits(uzint2 ctype, const void* key)
{
    const auto word = reinterpret_cast<uintptr_t>(key);
    switch (ctype) {
    case ZSQL_C_SBIGINT: {
        const auto v = static_cast<int64_t>(word);
        return v >= INT32_MIN && v <= INT32_MAX;
    }
    case ZSQL_C_UBIGINT:
    case ZSQL_C_ULONG:
        return static_cast<uint64_t>(word) <= INT32_MAX;
    default:
        return true;
    }
}

zreturn set_indtab_inner(zhobj h, uzint2 key_ctype, zpointer key, slength key_len, uzint2 val_ctype, zpointer val,
                         slength val_len)
{
    if (const zreturn rt = set_begin(h); rt != 0)
        return rt;
    auto* o = static_cast<zpi_obj*>(h);
    if (!zpi_type_is_indtab(o->type_desc))
        return obj_add(o, kNotSupported);
    const zpi_coll_desc* c = static_cast<zpi_cls_desc*>(o->type_desc->obj_desc)->coll;
    const int32_t kt = code_of(&c->key);
    const bool chars = char_payload(kt);
    // The declared precision of the key type bounds character keys; integer keys are checked by
    // value instead.
    if (chars && key_len > c->key.prec)
        return obj_add(o, kBadLength);
    if (!chars && !int_key_fits(key_ctype, key))
        return obj_add(o, kRange);
    // The search is linear, so filling a table with n different keys takes on the order of n
    // squared comparisons.
    zpi_indtab_node* found = nullptr;
    for (zpi_indtab_node* n = o->nodes.first; n != nullptr && found == nullptr; n = n->next) {
        if (chars) {
            // Character keys match without regard to case, so "key1" finds a node that was set as
            // "KEY1". Null keys match nothing.
            if (n->key != nullptr && key != nullptr &&
                strcasecmp(static_cast<const char*>(n->key), static_cast<const char*>(key)) == 0)
                found = n;
        } else if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n->key)) ==
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key))) {
            found = n;
        }
    }
    if (found != nullptr) {
        /* The element handle the node gave up loses its contents. Cleared
           rather than freed, so a record or static array keeps its slots
           and stays writable; the handle being set again keeps its own. */
        if (zpi_node_is_obj_low(&c->elem) && found->val_len != -1 && found->val != val &&
            hhead_magic_valid(static_cast<zpi_obj*>(found->val), ZPI_HANDLE_OBJ))
            zpi_clear_obj_val(static_cast<zpi_obj*>(found->val));
        // Only the value side is replaced. The node keeps the key it was first set with, its place
        // in the list and its share of nvals.
        found->val_ctype = val_ctype;
        found->val = val;
        found->val_len = val_len;
        return ZSQL_SUCCESS;
    }
    auto* n = static_cast<zpi_indtab_node*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_indtab_node), __FILE__, __LINE__));
    if (n == nullptr)
        return obj_add(o, kNoMemory);
    std::memset(n, 0, sizeof *n);
    n->key_ctype = key_ctype;
    n->key = key;
    n->key_len = key_len;
    n->val_ctype = val_ctype;
    n->val = val;
    n->val_len = val_len;
    ziz_list::append(o->nodes, n);
    // The entry is counted but gets no slot in vals, which get_val_inner allows for when it checks
    // the index.
    o->nvals++;
    o->val_kind = 1;
    return ZSQL_SUCCESS;
}

// A null value can be reported only through the length pointer, so without one the read fails
// instead of passing off an untouched buffer as data.
zreturn empty_slot(zpi_obj* o, slength* out_len)
{
    if (out_len == nullptr)
        return obj_add(o, kIndicator);
    *out_len = -1;
    return ZSQL_SUCCESS;
}

zreturn get_val_inner(zhobj h, uzint4 k, uzint2 ctype, zpointer buf, uzint4 buf_len, slength* out_len)
{
    // Nested handles are welcome here, as this is how the application reads the inside of an
    // object it got from an earlier read.
    if (!hhead_magic_valid(h, ZPI_HANDLE_OBJ))
        return ZSQL_INVALID_HANDLE;
    auto* o = static_cast<zpi_obj*>(h);
    // An object that holds no values, whether freshly bound or just cleared, is answered as an
    // invalid handle and no diagnostic is recorded.
    if (o->val_kind != 1 && o->val_kind != 2)
        return ZSQL_INVALID_HANDLE;
    if (o->nested == 0 && o->type_desc == nullptr)
        return obj_add(o, kUnknownObj);
    /* Application nodes of an index-by table are counted but have no
       slots. */
    const bool indtab = zpi_type_is_indtab(o->type_desc);
    if (k == 0 || k > o->nvals || o->vals == nullptr || (indtab && o->val_kind == 1))
        return obj_add(o, kDescIndex);
    const zpi_type_desc* t = zpi_get_obj_nth_fld_type(o->type_desc, k - 1);
    if (t == nullptr)
        return obj_add(o, kDescIndex);
    void* slot = o->vals[k - 1];
    // A slot of an index-by table that was read holds an entry of key and value; from here on only
    // the value matters.
    if (indtab && slot != nullptr)
        slot = static_cast<zpi_indtab_entry*>(slot)->value;
    if (zpi_node_is_obj_low(t)) {
        // For an object the application type must match exactly, as no conversion exists between
        // handles.
        if (ctype != obj_ctype_of(t))
            return obj_add(o, kBadCType);
        if (slot == nullptr)
            return empty_slot(o, out_len);
        // Set by the application, the slot refers to the handle it passed in; read from the
        // server, the slot is the nested object itself. That one still belongs to this object and
        // disappears when its values are cleared or freed.
        void* handle = o->val_kind == 1 ? static_cast<zpi_obj_aval*>(slot)->data : slot;
        if (buf == nullptr)
            return obj_add(o, kBadBuffer);
        // The pointer is copied bytewise, so buf needs no particular alignment.
        std::memcpy(buf, &handle, sizeof handle);
        if (out_len != nullptr)
            *out_len = 8;
        return ZSQL_SUCCESS;
    }
    if (slot == nullptr)
        return empty_slot(o, out_len);
    // Values the application set come back as the bytes it gave, without conversion. Here ctype
    // only decides whether the result is treated as fixed-size.
    if (o->val_kind == 1) {
        const auto* v = static_cast<const zpi_obj_aval*>(slot);
        // A missing or empty buffer works as a length query: the length is delivered and the
        // answer is ZSQL_SUCCESS_WITH_INFO.
        if (buf == nullptr || buf_len == 0) {
            if (out_len != nullptr)
                *out_len = v->len;
            return obj_add(o, kTrunc);
        }
        const auto* src = static_cast<const uint8_t*>(v->data);
        const auto* dst = static_cast<const uint8_t*>(buf);
        // Refuses negative lengths, values larger than the buffer and overlapping ranges, which
        // memcpy does not allow. With 10 bytes at address 100 and a 20-byte buffer at 105, 105 <
        // 110 and 100 < 125 both hold, so the copy is turned down.
        if (v->len < 0 || static_cast<uint64_t>(v->len) > buf_len ||
            (dst < src + v->len && src < dst + buf_len))
            return ZSQL_INVALID_HANDLE;
        /* A fixed-size value is answered at the buffer's size, but only
           the bytes that were set are copied. */
        std::memcpy(buf, src, static_cast<size_t>(v->len));
        const bool fixed = zpi_ctype_is_fix_len(ctype) != 0;
        // The rest of the buffer is zeroed so that the reported length covers no stale bytes: 4
        // bytes set and read into a fixed-size buffer of 8 give 4 copied, 4 zero and a length of
        // 8.
        if (fixed && buf_len > static_cast<uint64_t>(v->len))
            std::memset(static_cast<uint8_t*>(buf) + v->len, 0, buf_len - static_cast<uint64_t>(v->len));
        if (out_len != nullptr)
            *out_len = fixed ? static_cast<slength>(buf_len) : v->len;
        return ZSQL_SUCCESS;
    }
    const auto* v = static_cast<const zpi_obj_oval*>(slot);
    // The same length query as above, but the length is that of the stored server form, which may
    // differ from the length after conversion.
    if (buf == nullptr || buf_len == 0) {
        if (out_len != nullptr)
            *out_len = v->len;
        return obj_add(o, kTrunc);
    }
    zpi_con* con = zpi_obj_con(o);
    zpi_zone_info zone;
    zpi_init_zone_info(&zone, con);
    int16_t ct = static_cast<int16_t>(ctype);
    // Character reads are converted as ZSQL_C_NCHAR with nul_term switched off, so the caller
    // should take the end of the text from *out_len.
    if (ct == ZSQL_C_CHAR) {
        ct = ZSQL_C_NCHAR;
        zone.nul_term = 0;
    }
    // The converter takes a column description, so one is put together from the type node of this
    // slot.
    zpi_dtype_info dt{};
    dt.type = static_cast<uint32_t>(t->type);
    dt.length = static_cast<uint32_t>(t->prec);
    dt.scale = static_cast<uint32_t>(t->scale);
    zpi_set_dynamic_zone_info(&zone, con, nullptr);
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
    const int32_t rc = zpi_dtype2ctype(&dt, v->data, static_cast<uint32_t>(v->len), ct, buf,
                                       static_cast<int64_t>(buf_len), &zone, 0, &used, &written, &full);
    // Released before rc is looked at, so the failure path gives it back as well.
    zpi_release_dynamic_zone_info(&zone, con);
    if (rc < 0)
        return obj_add(o, rc);
    // The full length is delivered even when the value was cut: a result of 10 bytes read into a
    // buffer of 4 reports 10, which tells the caller how much room to bring.
    if (out_len != nullptr)
        *out_len = full;
    /* A read cut by the buffer says so. */
    if (rc == kTrunc || full > static_cast<int64_t>(buf_len))
        return obj_add(o, kTrunc);
    return ZSQL_SUCCESS;
}

// Answers how many values the object has. The field number and the buffer length are not used, and
// 4 bytes are written, so buf must have room for them.
zreturn get_obj_attr_inner(zhobj h, uzint4, uzint2 attr, zpointer buf, uzint4, slength* out_len)
{
    if (!hhead_magic_valid(h, ZPI_HANDLE_OBJ))
        return ZSQL_INVALID_HANDLE;
    auto* o = static_cast<zpi_obj*>(h);
    zpi_diag_clear(&o->diag);
    if (buf == nullptr)
        return obj_add(o, kBadBuffer);
    if (attr != ZSQL_ATTR_OBJ_VAL_COUNT)
        return obj_add(o, kBadAttr);
    if (o->type_desc == nullptr)
        return obj_add(o, kUnknownObj);
    const zpi_type_desc* t = o->type_desc;
    // The default of 1 serves plain types, which have a single slot.
    uint32_t n = 1;
    // Growing types answer with what they hold now, the others with the size their type declares,
    // whether or not the slots are filled. For an index-by table filled by the application, nvals
    // is the number of its nodes.
    if (zpi_type_is_coll(t) || code_of(t) == NTYPE_ARR)
        n = o->nvals;
    else if (zpi_type_is_cls(t) && t->obj_desc != nullptr)
        n = static_cast<zpi_cls_desc*>(t->obj_desc)->nfields;
    else if (code_of(t) == NTYPE_RECORD && t->obj_desc != nullptr)
        n = static_cast<zpi_rec_desc*>(t->obj_desc)->nfields;
    else if (code_of(t) == NTYPE_SARR && t->obj_desc != nullptr)
        n = static_cast<zpi_arr_desc*>(t->obj_desc)->count;
    std::memcpy(buf, &n, 4);
    if (out_len != nullptr)
        *out_len = 4;
    return ZSQL_SUCCESS;
}

}  // namespace

extern "C" {

// Releases one slot value of kind 2. A nested object releases its own slots through
// zpi_free_obj_val, which leads back here for each of its values, so the depth follows the nesting
// of the type. With a null type the value is treated as plain bytes.
void zpi_release_owned_value(void* value, const zpi_type_desc* type)
{
    if (value == nullptr)
        return;
    if (type != nullptr && zpi_node_is_obj_low(type)) {
        auto* nested = static_cast<zpi_obj*>(value);
        zpi_free_obj_val(nested);
        // The head is wiped so that the memory no longer carries a valid handle mark when it is
        // given back.
        hhead_bzero(nested);
        zpi_deinit_diag(&nested->diag);
        di_free(&zpi_mem_mgmt, nested);
        return;
    }
    // Anything that is not an object by zpi_node_is_obj_low is a zpi_obj_oval, a BLOB of scale 5
    // included; its data is a separate allocation and goes first.
    auto* v = static_cast<zpi_obj_oval*>(value);
    di_free(&zpi_mem_mgmt, v->data);
    di_free(&zpi_mem_mgmt, v);
}

// The owner of a nested object is the object that holds it, and the owner of a top-level one is
// the connection, so the walk ends at the first object with nested equal to 0.
zpi_con* zpi_obj_con(const zpi_obj* obj)
{
    while (obj->nested != 0)
        obj = static_cast<const zpi_obj*>(obj->owner);
    return static_cast<zpi_con*>(obj->owner);
}

// Sets up memory the caller has allocated and never allocates slots itself. For a nested object
// the owner must already be initialised, as its svr_idx is taken over. The mutex is not made here:
// has_mutex stays 0 unless alloc_inner adds one.
void zpi_init_obj(void* owner, uint8_t nested, zpi_type_desc* type_desc, zpi_obj* obj, uint16_t val_kind)
{
    std::memset(obj, 0, sizeof *obj);
    obj->nested = nested;
    obj->val_kind = val_kind;
    obj->type_desc = type_desc;
    obj->owner = owner;
    obj->svr_idx = nested != 0 ? static_cast<zpi_obj*>(owner)->svr_idx : -1;
    zpi_init_diag(&obj->diag, ZPI_HANDLE_OBJ, obj);
    // Set last, so the handle passes as valid only once everything else is in place.
    hhead_set_magic(obj, ZPI_HANDLE_OBJ);
}

// Creates the empty slots the bound type calls for: a record of 3 fields gets 3 null slots, an
// array or collection starts with none. Any old slot array is overwritten without release, so the
// object must have none.
int32_t zpi_gen_obj_val_fld(zpi_obj* obj)
{
    const zpi_type_desc* t = obj->type_desc;
    uint32_t n = 1;
    if (code_of(t) == NTYPE_ARR || zpi_type_is_coll(t))
        n = 0;
    else if (zpi_type_is_cls(t))
        n = t->obj_desc != nullptr ? static_cast<zpi_cls_desc*>(t->obj_desc)->nfields : 0;
    else if (code_of(t) == NTYPE_RECORD)
        n = t->obj_desc != nullptr ? static_cast<zpi_rec_desc*>(t->obj_desc)->nfields : 0;
    else if (code_of(t) == NTYPE_SARR)
        n = t->obj_desc != nullptr ? static_cast<zpi_arr_desc*>(t->obj_desc)->count : 0;
    obj->nvals = 0;
    obj->vals = nullptr;
    if (n == 0)
        return kOk;
    return zpi_inc_obj_val_fld(&obj->nvals, &obj->vals, n);
}

// Adds n null slots. The room is kept in a hidden pointer-sized word just before slot 0, so *vals
// points one past the start of its block. On failure both *nvals and *vals remain as they were.
int32_t zpi_inc_obj_val_fld(uint32_t* nvals, void*** vals, uint32_t n)
{
    const uint64_t total = static_cast<uint64_t>(*nvals) + n;
    if (total > UINT32_MAX)
        return kNoMemory;
    /* Arrays set slot by slot grow one at a time: the room doubles, so
       that filling n slots costs O(n), not O(n^2). */
    const uint64_t cap = *vals != nullptr ? reinterpret_cast<uint64_t>((*vals)[-1]) : 0;
    if (total > cap) {
        // Slot by slot, the first call makes room for 4 and the fifth slot for max(5, 8, 4) = 8,
        // so slots 6 to 8 need no allocation. A record of 10 fields gets exactly 10.
        const uint64_t room = std::max<uint64_t>({total, 2 * cap, 4});
        auto** block =
            static_cast<void**>(di_malloc(&zpi_mem_mgmt, (room + 1) * sizeof(void*), __FILE__, __LINE__));
        if (block == nullptr)
            return kNoMemory;
        block[0] = reinterpret_cast<void*>(room);
        if (*nvals != 0 && *vals != nullptr)
            std::memcpy(block + 1, *vals, *nvals * sizeof(void*));
        // Only the old block is freed; the values its slots pointed to now hang on the new one.
        zpi_free_obj_val_slots(*vals);
        *vals = block + 1;
    }
    // New slots must be null, since null means an empty value to the readers and nothing to free
    // to release_slots.
    for (uint64_t i = *nvals; i < total; ++i)
        (*vals)[i] = nullptr;
    *nvals = static_cast<uint32_t>(total);
    return kOk;
}

// Steps back over the room word to the true start of the block. Slot arrays must be freed here,
// not directly with di_free, and their values have to be released beforehand.
void zpi_free_obj_val_slots(void** vals)
{
    if (vals != nullptr)
        di_free(&zpi_mem_mgmt, vals - 1);
}

// Removes the values and the slot array, so a record or static array cannot be set again until new
// slots are generated. val_kind keeps its value; callers that go on using the object reset it. To
// empty an object that stays in use, call zpi_clear_obj_val.
void zpi_free_obj_val(zpi_obj* obj)
{
    release_slots(obj);
    zpi_free_obj_val_slots(obj->vals);
    obj->vals = nullptr;
    obj->nvals = 0;
}

// Empties the object but leaves it bound and writable. Fixed-shape types keep their slots, now
// null, while arrays and collections go back to no elements.
void zpi_clear_obj_val(zpi_obj* obj)
{
    release_slots(obj);
    const zpi_type_desc* t = obj->type_desc;
    if (t == nullptr || code_of(t) == NTYPE_ARR || zpi_type_is_coll(t)) {
        zpi_free_obj_val_slots(obj->vals);
        obj->vals = nullptr;
        obj->nvals = 0;
    }
    // Reset only after release_slots, which reads both members to decide what to free.
    obj->val_kind = 0;
    obj->shared = 0;
}

// Undoes zpi_init_obj and the bind, but neither frees the object nor takes it out of the
// connection's list; both are up to the caller.
void zpi_deinit_obj(zpi_obj* obj)
{
    // Wiped first, so the handle is refused by the magic check from the start of the teardown.
    hhead_bzero(obj);
    // An object without a descriptor has no slots to release, as they are generated by the bind
    // and dropped by the unbind.
    if (obj->desc != nullptr)
        make_unbound(obj);
    zpi_deinit_diag(&obj->diag);
    if (obj->has_mutex != 0)
        di_free_mutex(&zpi_mem_mgmt, &obj->mutex);
    obj->has_mutex = 0;
}

zreturn zpi_alloc_obj(zhcon con, zhobj* out)
{
    return zpi_trace_call2("zpi_alloc_obj", "zhcon", con, "zhobj*", out, alloc_inner);
}

zreturn zpi_free_obj(zhobj obj) { return zpi_trace_call1("zpi_free_obj", "zhobj", obj, free_obj_inner); }

zreturn zpi_bind_obj_desc(zhobj obj, zhobjdesc desc)
{
    // The entry record is written before the work and the exit record after it, so a call that
    // never returns still shows in the trace. The same pattern serves the calls below.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_bind_obj_desc") ZPI_TRC_ARG("zhobj", "%p") ZPI_TRC_ARG("zhobjdesc", "%p"), obj,
                  desc);
    const zreturn rt = bind_inner(obj, desc);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_bind_obj_desc") ZPI_TRC_ARG("zhobj", "%p") ZPI_TRC_ARG("zhobjdesc", "%p"), rt,
                  obj, desc);
    return rt;
}

zreturn zpi_unbind_obj_desc(zhobj obj) { return zpi_trace_call1("zpi_unbind_obj_desc", "zhobj", obj, unbind_inner); }

zreturn zpi_set_obj_val(zhobj obj, uzint4 no, uzint2 ctype, zpointer data, slength len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_set_obj_val") ZPI_TRC_ARG("zhobj", "%p") ZPI_TRC_ARG("uzint4", "%u")
                      ZPI_TRC_ARG("uzint2", "%u(%s)") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slegth", "%lld"),
                  obj, no, ctype, zpi_trc_get_c_type(static_cast<szint2>(ctype)), data, static_cast<long long>(len));
    const zreturn rt = set_val_inner(obj, no, ctype, data, len);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_set_obj_val") ZPI_TRC_ARG("zhobj", "%p"), rt, obj);
    return rt;
}

zreturn zpi_set_indtab_node(zhobj obj, uzint2 key_ctype, zpointer key, slength key_len, uzint2 val_ctype,
                            zpointer val, slength val_len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_set_indtab_node") ZPI_TRC_ARG("zhobj", "%p") ZPI_TRC_ARG("uzint2", "%u(%s)")
                      ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slegth", "%lld") ZPI_TRC_ARG("uzint2", "%u(%s)")
                          ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("slegth", "%lld"),
                  obj, key_ctype, zpi_trc_get_c_type(static_cast<szint2>(key_ctype)), key,
                  static_cast<long long>(key_len), val_ctype, zpi_trc_get_c_type(static_cast<szint2>(val_ctype)), val,
                  static_cast<long long>(val_len));
    const zreturn rt = set_indtab_inner(obj, key_ctype, key, key_len, val_ctype, val, val_len);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_set_indtab_node") ZPI_TRC_ARG("zhobj", "%p"), rt, obj);
    return rt;
}

zreturn zpi_get_obj_val(zhobj obj, uzint4 no, uzint2 ctype, zpointer buf, uzint4 buf_len, slength* out_len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_get_obj_val") ZPI_TRC_ARG("zhobj", "%p") ZPI_TRC_ARG("uzint4", "%u")
                      ZPI_TRC_ARG("uzint2", "%u(%s)") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("uzint4", "%u"),
                  obj, no, ctype, zpi_trc_get_c_type(static_cast<szint2>(ctype)), buf, buf_len);
    const zreturn rt = get_val_inner(obj, no, ctype, buf, buf_len, out_len);
    // The exit record shows the address of the length, not the length itself, so a null out_len
    // needs no special care.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_get_obj_val") ZPI_TRC_ARG("zhobj", "%p") ZPI_TRC_ARG("slegth*", "%p"), rt, obj,
                  static_cast<void*>(out_len));
    return rt;
}

zreturn zpi_get_obj_attr(zhobj obj, uzint4 field_no, uzint2 attr, zpointer buf, uzint4 buf_len, slength* out_len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_get_obj_attr") ZPI_TRC_ARG("zhobj", "%p") ZPI_TRC_ARG("uzint4", "%u")
                      ZPI_TRC_ARG("uzint2", "%u(%s)") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("uzint4", "%u"),
                  obj, field_no, attr, zpi_trc_get_obj_attr_id(attr), buf, buf_len);
    const zreturn rt = get_obj_attr_inner(obj, field_no, attr, buf, buf_len, out_len);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_get_obj_attr") ZPI_TRC_ARG("zhobj", "%p"), rt, obj);
    return rt;
}

}  // extern "C"

// Empties both lists of the connection, including handles the application never freed; those
// handles are dead afterwards.
void zpi_free_con_objs(zpi_con* con)
{
    /* Objects first: each leaves its descriptor's bound list. */
    while (zpi_obj* obj = con->objs.first) {
        ziz_list::unlink(con->objs, obj);
        zpi_deinit_obj(obj);
        di_free(&zpi_mem_mgmt, obj);
    }
    // By now no object is bound to any of these descriptors, so no object is left with a type_desc
    // that points into a released tree.
    while (zpi_obj_desc* d = con->obj_descs.first) {
        ziz_list::unlink(con->obj_descs, d);
        zpi_deinit_obj_desc(d);
        di_free(&zpi_mem_mgmt, d);
    }
}
