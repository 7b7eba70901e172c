/* Object descriptor handles: a type named by the application and described
   by the server through SF_DESCRIBE_TYPE on a work statement, or made from
   a column's or parameter's type; their sub-descriptors for field types,
   the attributes an application reads through them, and their release. A
   descriptor cannot go while an object is bound to it or to one of its
   sub-descriptors. */
#include <cstdio>
#include <cstring>
#include <string>

#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "client/zpi_col_size.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_list.h"
#include "client/zpi_stmt.h"
#include "client_ext/zpi_obj.h"
#include "client_ext/zpi_obj_util.h"

namespace {

constexpr int32_t kBadParam = -70023;
constexpr int32_t kNotOpen = -70025;
constexpr int32_t kInUse = -70076;
// An answer of up to this many bytes is read into a stack buffer in zpi_desc_obj_low; a longer one
// goes to the heap.
constexpr uint32_t kInlineAnswer = 512;

using ziz_obj::kBadAttr;
using ziz_obj::kBadBuffer;
using ziz_obj::kBadDesc;
using ziz_obj::kDescIndex;
using ziz_obj::kNoMemory;
using ziz_obj::kNullPtr;
using ziz_obj::kOk;
using ziz_obj::kSequence;
using ziz_obj::kTrunc;
using ziz_obj::kUnknownType;

// One hop is enough: a sub-descriptor's owner is the root itself, even when it was asked for
// through another sub-descriptor.
zpi_obj_desc* root_of(zpi_obj_desc* d) { return d->is_sub ? static_cast<zpi_obj_desc*>(d->owner) : d; }

// Puts one record on the descriptor's own diagnostics; the connection only supplies the language
// and code page for the text. The sign of the code decides the result: negative is an error,
// anything else a success with info.
int32_t desc_add(zpi_obj_desc* d, int32_t code)
{
    const zpi_con* con = zpi_obj_desc_con(d);
    zpi_diag_add_rec(&d->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id, con->cnvt_info.client_code);
    return code < 0 ? ZSQL_ERROR : ZSQL_SUCCESS_WITH_INFO;
}

// A non-null con makes a root descriptor, a null one a sub-descriptor of root. Returns null when
// memory runs out.
zpi_obj_desc* new_desc(zpi_con* con, zpi_obj_desc* root)
{
    // A sub-descriptor is allocated only up to its node member, because its type lives in the
    // root's tree. Its node must therefore never be touched; go through type_desc instead.
    const uint64_t size = con != nullptr ? sizeof(zpi_obj_desc) : offsetof(zpi_obj_desc, node);
    auto* d = static_cast<zpi_obj_desc*>(di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__));
    if (d != nullptr)
        zpi_init_obj_desc(con, root, d);
    return d;
}

// Leaves type_desc alone, since that type belongs to the root's tree. The caller must have
// unlinked sub from the root's list first.
void free_sub(zpi_obj_desc* sub)
{
    hhead_bzero(sub);
    zpi_deinit_diag(&sub->diag);
    di_free_mutex(&zpi_mem_mgmt, &sub->mutex);
    di_free(&zpi_mem_mgmt, sub);
}

void append_to_con(zpi_con* con, zpi_obj_desc* d)
{
    // The same mutex guards the unlink in zpi_free_obj_desc_inner, so descriptors can be made and
    // released on one connection from several threads without breaking the list.
    os_mutex2_enter(&con->list_mutex);
    ziz_list::append(con->obj_descs, d);
    os_mutex2_exit(&con->list_mutex);
}

/* Doubles every double quote, then every apostrophe. */
std::string quoted(const char* s)
{
    // The name ends up in a double-quoted identifier that itself sits inside an apostrophe
    // literal, so each kind of quote has to be doubled for its own layer. A"B becomes A""B and O'X
    // becomes O''X.
    std::string out;
    for (const char* p = s; *p != '\0'; ++p) {
        out += *p;
        if (*p == '"' || *p == '\'')
            out += *p;
    }
    return out;
}

// An empty schema or qualifier counts as not given, so no empty quoted part gets into the type's
// name.
bool present(const char* s) { return s != nullptr && s[0] != '\0'; }

/* The first record of the work statement onto the connection. */
void copy_stmt_diag(zpi_con* con, zhstmt stmt)
{
    // Must run before the statement is freed, as the record is read through its handle. When no
    // record can be read, nothing is added to the connection.
    szint4 code = 0;
    char text[1024];
    szint2 len = 0;
    const zreturn rt = zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &code, text, sizeof text, &len);
    if (rt == ZSQL_SUCCESS || rt == ZSQL_SUCCESS_WITH_INFO)
        zpi_con_diag_add(con, code, text);
}

// Returns 0 or kBadParam. An optional name may be null or empty; a required one may be neither.
int32_t check_name(const char* s, bool required, bool escape)
{
    if (s == nullptr)
        return required ? kBadParam : 0;
    // Looking one byte past the limit is enough to tell a name that is too long from one that just
    // fits, without scanning the rest of it.
    const size_t n = strnlen(s, ZPI_OBJ_NAME_MAX + 1);
    if ((required && n == 0) || n > ZPI_OBJ_NAME_MAX)
        return kBadParam;
    /* With the escape option a backslash would change what the literal
       says to the server. */
    if (escape && std::memchr(s, '\\', n) != nullptr)
        return kBadParam;
    return 0;
}

/* The type a field number asks about: 0 the descriptor's own. */
zpi_type_desc* pick(zpi_obj_desc* d, uint32_t field_no)
{
    // A null result, here or from the lookup, is what callers turn into an error code.
    if (d->type_desc == nullptr)
        return nullptr;
    // Callers count fields from 1 and the lookup counts from 0, so field 3 is looked up at index
    // 2.
    return field_no == 0 ? d->type_desc : zpi_get_obj_nth_fld_type(d->type_desc, field_no - 1);
}

// Builds a temporary zpi_dtype from the node and lets the general column conversion fill the view,
// so that object fields are described under the same two connection settings passed below.
int32_t concise_view(const zpi_con* con, const zpi_type_desc* t, zpi_desc_type_info* view)
{
    zpi_dtype dt{};
    dt.type = t->type;
    dt.length = t->prec;
    dt.scale = t->scale;
    // The kind can only be read from a class that has its descriptor; everything else is passed as
    // 0.
    dt.obj_kind = zpi_type_is_cls(t) && t->obj_desc != nullptr ? static_cast<zpi_cls_desc*>(t->obj_desc)->kind : 0;
    std::memset(view, 0, sizeof *view);
    zpi_dtype_2_desc_type(&dt, view, con->conf.dec2doub, con->conf.vchr_mxsz_desc);
    return 0;
}

/* A name into the caller's buffer: 0, or 1 with warning 70004 when cut. */
zreturn copy_name(zpi_obj_desc* d, const char* name, void* buf, uint32_t buf_len, slength* out_len)
{
    // The full length is reported even when the name is cut, without the terminator, so a caller
    // can size a second call from it.
    const size_t n = std::strlen(name);
    if (out_len != nullptr)
        *out_len = static_cast<slength>(n);
    // The comparison is strict to leave room for the terminator. A 5-byte name needs buf_len 6;
    // with 5 it is cut to 4 bytes plus the terminator, and with 0 nothing is written but the
    // warning is still given.
    if (buf_len > n) {
        std::memcpy(buf, name, n + 1);
        return ZSQL_SUCCESS;
    }
    if (buf_len != 0) {
        std::memcpy(buf, name, buf_len - 1);
        static_cast<char*>(buf)[buf_len - 1] = '\0';
    }
    return desc_add(d, kTrunc);
}

/* The search holds the root's mutex as the append does: two threads
   asking for the same field get one sub-descriptor. */
zpi_obj_desc* sub_for(zpi_obj_desc* d, zpi_type_desc* field)
{
    // Sub-descriptors hang on the root even when d is itself one, which keeps the list flat and
    // lets one pass over it check or release them all.
    zpi_obj_desc* root = root_of(d);
    os_mutex2_enter(&root->mutex);
    zpi_obj_desc* s = root->subs.first;
    // The match is on the address of the type node, not on its content, so two fields of equal
    // type still get separate sub-descriptors.
    while (s != nullptr && s->type_desc != field)
        s = s->next;
    if (s == nullptr) {
        s = new_desc(nullptr, root);
        if (s != nullptr) {
            s->type_desc = field;
            // Marks the type as belonging to the root's tree. The new entry joins the list only
            // after its type is set, so a later search under the mutex never meets one without a
            // type.
            s->type_borrowed = 1;
            ziz_list::append(root->subs, s);
        }
    }
    os_mutex2_exit(&root->mutex);
    return s;
}

/* The class's schema name, looked up once and then kept in the tree. */
zreturn fill_schema_name(zpi_obj_desc* d, zpi_cls_desc* cls)
{
    // Runs a query of its own on the descriptor's connection. Errors are moved to the descriptor,
    // because that is the handle the application passed in and will ask.
    zpi_con* con = zpi_obj_desc_con(d);
    zhstmt stmt = nullptr;
    zreturn rt = zpi_alloc_stmt(con, &stmt);
    if (rt != ZSQL_SUCCESS && rt != ZSQL_SUCCESS_WITH_INFO) {
        zpi_copy_diag_info(&con->diag, &d->diag);
        return rt;
    }
    char sql[96];
    // The id is a number, so nothing needs quoting, and the text is at most 55 characters plus the
    // terminator, well within the buffer.
    std::snprintf(sql, sizeof sql, "SELECT NAME INTO ? FROM SYSOBJECTS WHERE ID=%d", cls->schema_id);
    slength ind = 0;
    char name[ZPI_OBJ_NAME_MAX + 1] = {};
    rt = zpi_prepare(stmt, sql);
    if (rt == ZSQL_SUCCESS || rt == ZSQL_SUCCESS_WITH_INFO)
        rt = zpi_bind_param(stmt, 1, ZSQL_PARAM_OUTPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 128, 0, name, sizeof name, &ind);
    if (rt == ZSQL_SUCCESS || rt == ZSQL_SUCCESS_WITH_INFO)
        rt = zpi_exec(stmt);
    if (rt == ZSQL_SUCCESS || rt == ZSQL_SUCCESS_WITH_INFO) {
        // A negative indicator means a null name. The field then stays empty, the call still
        // succeeds, and the next request queries again because empty means not yet looked up.
        if (ind >= 0)
            std::memcpy(cls->schema_name, name, sizeof name);
    } else {
        // The record has to be taken before the statement is freed just below.
        zpi_copy_diag_info(&static_cast<zpi_stmt*>(stmt)->diag, &d->diag);
    }
    zpi_free_stmt(stmt);
    // The caller goes on only for a plain ZSQL_SUCCESS, so a mere warning from the query must not
    // stop it from returning the name.
    return rt == ZSQL_SUCCESS_WITH_INFO ? ZSQL_SUCCESS : rt;
}

// Keeps the low 16 bits, so -1000 is stored as 64536 and reads back as -1000 through a signed
// 16-bit variable. The caller's buffer length is not consulted: buf must have room for two bytes.
// memcpy allows any alignment.
zreturn put_u16(void* buf, int64_t v, slength* out_len)
{
    const auto x = static_cast<uint16_t>(v);
    std::memcpy(buf, &x, 2);
    if (out_len != nullptr)
        *out_len = 2;
    return ZSQL_SUCCESS;
}

// As put_u16, but buf must have room for four bytes.
zreturn put_u32(void* buf, int64_t v, slength* out_len)
{
    const auto x = static_cast<uint32_t>(v);
    std::memcpy(buf, &x, 4);
    if (out_len != nullptr)
        *out_len = 4;
    return ZSQL_SUCCESS;
}

// Null for anything that is not a collection, which the attribute reads turn into a default value
// instead of an error.
const zpi_coll_desc* coll_of(const zpi_type_desc* t)
{
    return t != nullptr && zpi_type_is_coll(t) ? static_cast<const zpi_cls_desc*>(t->obj_desc)->coll : nullptr;
}

zreturn get_desc_attr_inner(zhobjdesc h, uzint4 field_no, uzint2 attr, zpointer buf, uzint4 buf_len, slength* out_len)
{
    // The handle is checked before anything else because errors are recorded in the descriptor
    // itself; with a bad handle there is nowhere to put one.
    if (!hhead_magic_valid(h, ZPI_HANDLE_OBJ_DESC))
        return ZSQL_INVALID_HANDLE;
    auto* d = static_cast<zpi_obj_desc*>(h);
    zpi_diag_clear(&d->diag);
    // This holds for every attribute. To learn only a name's length, pass a real pointer with
    // buf_len 0.
    if (buf == nullptr)
        return desc_add(d, kBadBuffer);
    const zpi_con* con = zpi_obj_desc_con(d);
    zpi_type_desc* t = nullptr;
    switch (attr) {
    case ZSQL_ATTR_OBJ_TYPE:
    case ZSQL_ATTR_OBJ_PREC:
    case ZSQL_ATTR_OBJ_SCALE: {
        t = pick(d, field_no);
        if (t == nullptr)
            return desc_add(d, kDescIndex);
        zpi_desc_type_info view;
        concise_view(con, t, &view);
        const int64_t v = attr == ZSQL_ATTR_OBJ_TYPE   ? view.concise_type
                          : attr == ZSQL_ATTR_OBJ_PREC ? static_cast<int64_t>(view.octet_length)
                                                       : view.scale;
        // All three values go out as 16 bits, whatever their width in the view.
        return put_u16(buf, v, out_len);
    }
    case ZSQL_ATTR_OBJ_DESC: {
        // Only an object type has fields to hand out descriptors for. Field 0 is refused below,
        // since it would mean the descriptor the caller already holds.
        if (d->type_desc == nullptr || !zpi_node_is_obj_low(d->type_desc))
            return desc_add(d, kBadAttr);
        t = field_no == 0 ? nullptr : pick(d, field_no);
        if (t == nullptr || !zpi_node_is_obj(t))
            return desc_add(d, kDescIndex);
        zpi_obj_desc* s = sub_for(d, t);
        if (s == nullptr)
            return desc_add(d, kNoMemory);
        // The caller receives a handle it does not own: zpi_free_obj_desc refuses it, and it goes
        // when the root is released. Asking for the same field again gives the same handle.
        std::memcpy(buf, &s, sizeof s);
        if (out_len != nullptr)
            *out_len = 8;
        return ZSQL_SUCCESS;
    }
    case ZSQL_ATTR_OBJ_FIELD_COUNT: {
        t = pick(d, field_no);
        if (t == nullptr)
            return desc_add(d, kDescIndex);
        // Plain types, arrays and collections answer 1; only records and classes that are not
        // collections report their number of fields.
        uint32_t n = 1;
        if (t->obj_desc != nullptr && (t->type & 0xFFFF) == NTYPE_RECORD)
            n = static_cast<zpi_rec_desc*>(t->obj_desc)->nfields;
        else if (t->obj_desc != nullptr && zpi_type_is_cls(t) && !zpi_type_is_coll(t))
            n = static_cast<zpi_cls_desc*>(t->obj_desc)->nfields;
        return put_u32(buf, n, out_len);
    }
    case ZSQL_ATTR_OBJ_NAME:
    case ZSQL_ATTR_OBJ_SCHAME: {
        t = pick(d, field_no);
        // A field number out of range gives kBadAttr here, as does a field that is not an object,
        // unlike the attributes above that answer kDescIndex.
        if (t == nullptr || !zpi_node_is_obj(t) || t->obj_desc == nullptr)
            return desc_add(d, kBadAttr);
        if (attr == ZSQL_ATTR_OBJ_NAME)
            return copy_name(d, zpi_type_name(t), buf, buf_len, out_len);
        // Arrays and records carry no schema, so the answer is an empty string of length 0 and not
        // an error.
        if (!zpi_type_is_cls(t)) {
            if (buf_len != 0)
                static_cast<char*>(buf)[0] = '\0';
            if (out_len != nullptr)
                *out_len = 0;
            return ZSQL_SUCCESS;
        }
        auto* cls = static_cast<zpi_cls_desc*>(t->obj_desc);
        // The lookup writes into the class descriptor, so later calls that reach the same class
        // are answered without a query.
        if (cls->schema_name[0] == '\0') {
            const zreturn rt = fill_schema_name(d, cls);
            if (rt != ZSQL_SUCCESS)
                return rt;
        }
        return copy_name(d, cls->schema_name, buf, buf_len, out_len);
    }
    // The field number is ignored here and for the other collection attributes below; for a
    // field's collection, ask through the field's own sub-descriptor.
    case ZSQL_ATTR_OBJ_KEY_TYPE: {
        const zpi_coll_desc* c = coll_of(d->type_desc);
        // -1000 stands for no key type, since only an index-by collection has a key.
        if (c == nullptr || c->coll_kind != ZPI_COLL_INDEX_BY)
            return put_u16(buf, -1000, out_len);
        zpi_desc_type_info view;
        concise_view(con, &c->key, &view);
        return put_u16(buf, view.concise_type, out_len);
    }
    case ZSQL_ATTR_OBJ_CLNT_TYPE: {
        const zpi_coll_desc* c = coll_of(d->type_desc);
        return put_u16(buf, c != nullptr ? c->coll_kind : 0, out_len);
    }
    case 10:
        t = pick(d, field_no);
        if (t == nullptr)
            return desc_add(d, kDescIndex);
        // The scale as the node holds it, in 32 bits, whereas ZSQL_ATTR_OBJ_SCALE gives the
        // converted one in 16.
        return put_u32(buf, t->scale, out_len);
    case 11: {
        const zpi_coll_desc* c = coll_of(d->type_desc);
        return put_u32(buf, c != nullptr ? c->coll_param : 0, out_len);
    }
    default:
        return desc_add(d, kBadAttr);
    }
}

// Passing a null pointer to a %s format is undefined, so the trace prints the word NULL in its
// place.
const char* nn(const char* s) { return s != nullptr ? s : "NULL"; }

}  // namespace

extern "C" {

zreturn zpi_desc_obj2_inner(zhcon hcon, const char* schema, const char* qualifier, const char* name,
                            zhobjdesc* out)
{
    if (!hhead_magic_valid(hcon, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* con = static_cast<zpi_con*>(hcon);
    zpi_con_diag_clear(con);
    const bool escape = con->primary != nullptr && con->primary->key.lit2param_con != 0;
    // The checks are chained through rc so that the first failure wins and exactly one record is
    // added. Nothing is sent until all of them pass, and a failed check leaves *out as it was.
    int32_t rc = con->async_pending != 0 ? kSequence : 0;
    if (rc == 0)
        rc = check_name(name, true, escape);
    if (rc == 0)
        rc = check_name(schema, false, escape);
    if (rc == 0)
        rc = check_name(qualifier, false, escape);
    if (rc == 0 && out == nullptr)
        rc = kNullPtr;
    if (rc == 0 && !con->logged_in)
        rc = kNotOpen;
    if (rc != 0) {
        zpi_con_diag_add(con, rc, nullptr);
        return ZSQL_ERROR;
    }
    zpi_obj_desc* d = nullptr;
    // From here on *out is set in either case: to the new descriptor, or to null when the describe
    // fails.
    const int32_t rt = zpi_desc_obj_low(con, schema, qualifier, name, &d);
    *out = d;
    return rt;
}

/* Without a qualifier the checks and the describe are those of the
   two-part call with none given. */
zreturn zpi_desc_obj_inner(zhcon con, const char* schema, const char* name, zhobjdesc* out)
{
    return zpi_desc_obj2_inner(con, schema, nullptr, name, out);
}

zreturn zpi_free_obj_desc_inner(zhobjdesc h)
{
    if (!hhead_magic_valid(h, ZPI_HANDLE_OBJ_DESC))
        return ZSQL_INVALID_HANDLE;
    auto* d = static_cast<zpi_obj_desc*>(h);
    zpi_diag_clear(&d->diag);
    // A sub-descriptor belongs to its root and is released only along with it.
    if (d->is_sub != 0)
        return desc_add(d, kBadDesc);
    if (d->bound.count != 0)
        return desc_add(d, kInUse);
    bool busy = false;
    // Locks are taken root first, then sub-descriptor. Holding the root's mutex keeps sub_for from
    // changing the list during the walk. One bound sub-descriptor is enough to refuse the whole
    // release.
    os_mutex2_enter(&d->mutex);
    for (zpi_obj_desc* s = d->subs.first; s != nullptr && !busy; s = s->next) {
        os_mutex2_enter(&s->mutex);
        busy = s->bound.count != 0;
        os_mutex2_exit(&s->mutex);
    }
    os_mutex2_exit(&d->mutex);
    if (busy)
        return desc_add(d, kInUse);
    auto* con = static_cast<zpi_con*>(d->owner);
    // This releases the contents only. The struct has to last until it is unlinked, because the
    // connection's list runs through it, so di_free comes last.
    zpi_deinit_obj_desc(d);
    os_mutex2_enter(&con->list_mutex);
    ziz_list::unlink(con->obj_descs, d);
    os_mutex2_exit(&con->list_mutex);
    di_free(&zpi_mem_mgmt, d);
    return ZSQL_SUCCESS;
}


// Works for both kinds: a root's owner is the connection, while a sub-descriptor's owner is the
// root, which needs one step more.
zpi_con* zpi_obj_desc_con(const zpi_obj_desc* desc)
{
    const zpi_obj_desc* root = desc->is_sub ? static_cast<const zpi_obj_desc*>(desc->owner) : desc;
    return static_cast<zpi_con*>(root->owner);
}

void zpi_init_obj_desc(zpi_con* con, zpi_obj_desc* root, zpi_obj_desc* desc)
{
    // The cleared size must match what new_desc allocated; clearing the full struct for a
    // sub-descriptor would write past its end.
    std::memset(desc, 0, con != nullptr ? sizeof *desc : offsetof(zpi_obj_desc, node));
    if (con != nullptr) {
        desc->is_sub = 0;
        desc->owner = con;
        // A root points at the node inside itself, so it must not be copied or moved as raw bytes.
        desc->type_desc = &desc->node;
        // Gives the node a defined type, so that a descriptor can be released even if its type
        // never arrived.
        desc->node.type = NTYPE_UNKNOWN;
    } else {
        desc->is_sub = 1;
        // The type stays null here; sub_for fills it in before the descriptor can be found by
        // others.
        desc->owner = root;
    }
    di_create_mutex(&zpi_mem_mgmt, &desc->mutex, __FILE__, __LINE__);
    zpi_init_diag(&desc->diag, ZPI_HANDLE_OBJ_DESC, desc);
    // Set last, so that the handle passes the validity check only once its mutex and diagnostics
    // exist.
    hhead_set_magic(desc, ZPI_HANDLE_OBJ_DESC);
}

void zpi_deinit_obj_desc(zpi_obj_desc* desc)
{
    // Cleared first, before the parts behind the handle start to go.
    hhead_bzero(desc);
    // A borrowed tree is left to the type it came from. An owned tree is released below the node,
    // while the node itself goes with the descriptor's memory, which the caller frees.
    if (desc->type_desc != nullptr && desc->type_borrowed == 0)
        zpi_free_type_desc(desc->type_desc);
    os_mutex2_enter(&desc->mutex);
    // The sub-descriptors' types point into the tree that may just have been freed, so nothing in
    // this loop may look at them.
    while (zpi_obj_desc* s = desc->subs.first) {
        ziz_list::unlink(desc->subs, s);
        free_sub(s);
    }
    os_mutex2_exit(&desc->mutex);
    di_free_mutex(&zpi_mem_mgmt, &desc->mutex);
    zpi_deinit_diag(&desc->diag);
}

int32_t zpi_desc_obj_low(zpi_con* con, const char* schema, const char* qualifier, const char* name,
                         zpi_obj_desc** out)
{
    *out = nullptr;
    zhstmt stmt = nullptr;
    zreturn rt = zpi_alloc_stmt(con, &stmt);
    if (rt != ZSQL_SUCCESS && rt != ZSQL_SUCCESS_WITH_INFO) {
        if (stmt != nullptr)
            copy_stmt_diag(con, stmt);
        return ZSQL_ERROR;
    }
    // Made before the query so that the answer can be unpacked straight into its node. It is not
    // yet on the connection's list, so any failure can simply drop it.
    zpi_obj_desc* d = new_desc(con, nullptr);
    if (d == nullptr) {
        zpi_con_diag_add(con, kNoMemory, nullptr);
        zpi_free_stmt(stmt);
        return ZSQL_ERROR;
    }
    // Schema S and type T give SELECT SF_DESCRIBE_TYPE('"S"."T"'); a part that was not given is
    // left out along with its dot.
    std::string sql = "SELECT SF_DESCRIBE_TYPE('";
    if (present(schema))
        sql += "\"" + quoted(schema) + "\".";
    if (present(qualifier))
        sql += "\"" + quoted(qualifier) + "\".";
    sql += "\"" + quoted(name) + "\"')";

    uint8_t inline_buf[kInlineAnswer];
    uint8_t* heap = nullptr;
    slength len = 0;
    int32_t code = 0;
    // A warning counts as success throughout, which the length query below needs: reading with no
    // room may well report truncation.
    auto ok = [](zreturn r) { return r == ZSQL_SUCCESS || r == ZSQL_SUCCESS_WITH_INFO; };
    rt = zpi_exec_direct(stmt, sql.data());
    if (ok(rt))
        rt = zpi_fetch(stmt, nullptr);

    // A read with no buffer, only to learn how long the answer is before choosing where to put it.
    if (ok(rt))
        rt = zpi_get_data(stmt, 1, ZSQL_C_BINARY, nullptr, 0, &len);

    // A negative length is a null answer: the server knows no such type.
    if (ok(rt) && len < 0)
        code = kUnknownType;
    if (ok(rt) && code == 0) {
        uint8_t* dst = inline_buf;
        // 512 bytes still fit the stack buffer; 513 are read into the heap.
        if (static_cast<uint64_t>(len) > kInlineAnswer) {
            heap = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(len), __FILE__, __LINE__));
            if (heap == nullptr)
                code = kNoMemory;
            dst = heap;
        }
        if (code == 0) {
            slength got = 0;
            rt = zpi_get_data(stmt, 1, ZSQL_C_BINARY, dst, len, &got);
            /* The first call may answer the column's size; the second
               tells what was read. */
            if (ok(rt) && (got < 0 || got > len))
                code = kUnknownType;
            if (ok(rt) && code == 0) {
                uint32_t off = 0;
                // The limit is the number of bytes really read, not the length announced earlier,
                // so the parser cannot run into the unwritten part of the buffer.
                const int32_t urc = zpi_type_unpack(dst, static_cast<uint32_t>(got), &off, &d->node);
                if (urc != kOk)
                    code = urc;
            }
        }
    }
    if (ok(rt) && code == 0) {
        // Only a fully unpacked descriptor becomes visible on the connection. The result below may
        // still be a success with info.
        append_to_con(con, d);
        *out = d;
        zpi_free_stmt(stmt);
        if (heap != nullptr)
            di_free(&zpi_mem_mgmt, heap);
        return rt;
    }
    // A nonzero code was found on the client side and is recorded by itself; otherwise the
    // statement failed and its record is copied, which must happen before it is freed below.
    if (code != 0)
        zpi_con_diag_add(con, code, nullptr);
    else
        copy_stmt_diag(con, stmt);
    zpi_deinit_obj_desc(d);
    di_free(&zpi_mem_mgmt, d);
    zpi_free_stmt(stmt);
    if (heap != nullptr)
        di_free(&zpi_mem_mgmt, heap);
    return ZSQL_ERROR;
}

// Makes a root descriptor from an existing type, either with its own copy of the tree or sharing
// the source's. Errors go to the caller's diag, not to the connection's.
static int32_t obj_desc_from(zpi_diag* diag, zpi_con* con, const zpi_type_desc* src, zpi_obj_desc** out, bool copy)
{
    zpi_obj_desc* d = new_desc(con, nullptr);
    if (d == nullptr) {
        zpi_diag_add_rec(diag, kNoMemory, -1, -1, nullptr, con->cnvt_info.lang_id, con->cnvt_info.client_code);
        return ZSQL_ERROR;
    }
    if (copy) {
        const int32_t rc = zpi_copy_dtype_with_new_desc(&d->node, src);
        if (rc != kOk) {
            zpi_diag_add_rec(diag, rc, -1, -1, nullptr, con->cnvt_info.lang_id, con->cnvt_info.client_code);
            // Cleared so that the release that follows finds no tree under the node to free.
            d->node.obj_desc = nullptr;
            zpi_deinit_obj_desc(d);
            di_free(&zpi_mem_mgmt, d);
            return ZSQL_ERROR;
        }
    } else {
        d->node.type = src->type;
        d->node.prec = src->prec;
        d->node.scale = src->scale;
        d->node.char_len = src->char_len;
        d->node.obj_desc = src->obj_desc;
        // Only the node's values are copied, and obj_desc still points into the source's tree. The
        // flag keeps the release from freeing that tree, which must outlive the descriptor.
        d->type_borrowed = 1;
    }
    // Such a BLOB is presented as a class. Only the descriptor's node is changed, never src, and
    // obj_desc is kept.
    if ((src->type & 0xFFFF) == NTYPE_BLOB && src->scale == 5) {
        d->node.type = NTYPE_CLASS;
        d->node.prec = d->node.scale = d->node.char_len = 0;
    }
    append_to_con(con, d);
    *out = d;
    return 0;
}

// The descriptor shares src's tree, so it is valid only as long as that tree is.
int32_t zpi_get_obj_desc(zpi_diag* diag, zpi_con* con, const zpi_type_desc* src, zpi_obj_desc** out)
{
    return obj_desc_from(diag, con, src, out, false);
}

// The descriptor gets a tree of its own and does not depend on src afterwards.
int32_t zpi_get_obj_desc_with_new_desc(zpi_diag* diag, zpi_con* con, const zpi_type_desc* src, zpi_obj_desc** out)
{
    return obj_desc_from(diag, con, src, out, true);
}

int32_t zpi_obj_desc_node(const void* handle, zpi_dtype_info* out)
{
    const auto* d = static_cast<const zpi_obj_desc*>(handle);
    // On failure *out is left untouched. Reading through type_desc instead of node makes this work
    // for sub-descriptors too, which have no node.
    if (d == nullptr || !hhead_magic_valid(d, ZPI_HANDLE_OBJ_DESC) || d->type_desc == nullptr)
        return -1;
    const zpi_type_desc* t = d->type_desc;
    *out = zpi_dtype_info{};
    out->type = static_cast<uint32_t>(t->type);
    out->length = static_cast<uint32_t>(t->prec);
    out->scale = static_cast<uint32_t>(t->scale);
    // A pointer into the descriptor's tree, not a copy, so it must not be used after the
    // descriptor is released.
    out->obj_type = t->obj_desc;
    out->reserved = static_cast<uint32_t>(t->char_len);
    return 0;
}

zreturn zpi_desc_obj(zhcon con, szbyte* schema, szbyte* name, zhobjdesc* out)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_desc_obj") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG("szbyte*", "%s")
                      ZPI_TRC_ARG("szbyte*", "%s") ZPI_TRC_ARG("zhobjdesc*", "%p"),
                  con, nn(schema), nn(name), static_cast<void*>(out));
    const zreturn rt = zpi_desc_obj_inner(con, schema, name, out);
    // The new handle is read through out only here, after the call, and only if the caller gave a
    // pointer.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_desc_obj") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG("szbyte*", "%s")
                      ZPI_TRC_ARG("szbyte*", "%s") ZPI_TRC_ARG("zhobjdesc*", "%p(%p)"),
                  rt, con, nn(schema), nn(name), static_cast<void*>(out), out != nullptr ? *out : nullptr);
    return rt;
}

zreturn zpi_desc_obj2(zhcon con, szbyte* schema, szbyte* qualifier, szbyte* name, zhobjdesc* out)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_desc_obj") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG("szbyte*", "%s")
                      ZPI_TRC_ARG("szbyte*", "%s") ZPI_TRC_ARG("szbyte*", "%s") ZPI_TRC_ARG("zhobjdesc*", "%p"),
                  con, nn(schema), nn(qualifier), nn(name), static_cast<void*>(out));
    const zreturn rt = zpi_desc_obj2_inner(con, schema, qualifier, name, out);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_desc_obj") ZPI_TRC_ARG("zhcon", "%p") ZPI_TRC_ARG("szbyte*", "%s")
                      ZPI_TRC_ARG("szbyte*", "%s") ZPI_TRC_ARG("szbyte*", "%s") ZPI_TRC_ARG("zhobjdesc*", "%p(%p)"),
                  rt, con, nn(schema), nn(qualifier), nn(name), static_cast<void*>(out),
                  out != nullptr ? *out : nullptr);
    return rt;
}

zreturn zpi_free_obj_desc(zhobjdesc desc)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_free_obj_desc") ZPI_TRC_ARG("zhobjdesc", "%p"), desc);
    const zreturn rt = zpi_free_obj_desc_inner(desc);
    // After a successful release only the handle's value is printed; nothing may be read through
    // it any more.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_free_obj_desc") ZPI_TRC_ARG("zhobjdesc", "%p"), rt, desc);
    return rt;
}

zreturn zpi_get_obj_desc_attr(zhobjdesc desc, uzint4 field_no, uzint2 attr, zpointer buf, uzint4 buf_len,
                              slength* out_len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_get_obj_desc_attr") ZPI_TRC_ARG("zhobjdesc", "%p") ZPI_TRC_ARG("uzint4", "%u")
                      ZPI_TRC_ARG("uzint2", "%u(%s)") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("uzint4", "%u")
                          ZPI_TRC_ARG("slength*", "%p"),
                  desc, field_no, attr, zpi_trc_get_obj_desc_attr_id(attr), buf, buf_len,
                  static_cast<void*>(out_len));
    // The wrapper adds only the trace lines; checks, diagnostics and the result all come from the
    // inner call.
    const zreturn rt = get_desc_attr_inner(desc, field_no, attr, buf, buf_len, out_len);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_get_obj_desc_attr") ZPI_TRC_ARG("zhobjdesc", "%p") ZPI_TRC_ARG("uzint4", "%u")
                      ZPI_TRC_ARG("uzint2", "%u(%s)") ZPI_TRC_ARG("zpointer", "%p") ZPI_TRC_ARG("uzint4", "%u")
                          ZPI_TRC_ARG("slength*", "%p"),
                  rt, desc, field_no, attr, zpi_trc_get_obj_desc_attr_id(attr), buf, buf_len,
                  static_cast<void*>(out_len));
    return rt;
}

}  // extern "C"
