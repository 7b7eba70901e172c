/* The records of a cached result: what a query was asked with (session
   texts, SQL text and the values of its parameters, kept as one block of
   type, length and bytes per parameter), their keys and comparisons, and
   the release of a cached result with its rows. */
#include "client/zpi_rs_cache.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "base/code_page_ids.h"
#include "base/hash_rule.h"
#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_con.h"
#include "client/zpi_type_maps.h"
#include "os/interlock.h"

namespace {

void* node_alloc(size_t size) { return di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__); }
void node_release(void* block)
{
    if (block != nullptr)
        di_free(&zpi_mem_mgmt, block);
}

char* dup_bytes(const char* text, size_t n)
{
    auto* copy = static_cast<char*>(node_alloc(n + 1));
    if (copy != nullptr) {
        if (n != 0)
            memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}

std::string_view view(const char* text) { return text != nullptr ? text : ""; }

bool same_text(const char* a, const char* b) { return view(a) == view(b); }

std::string_view stmt_sql(const zpi_stmt* stmt) { return {stmt->sql, stmt->sql_len}; }

uint32_t fold(std::string_view text)
{
    return hash_get_fold_ex(text.data(), static_cast<uint32_t>(text.size()));
}

/* The session a statement's results belong to: the one that answered its
   result, else the one its next exchange goes to. A standby's result is
   kept under the standby's identity, so it is never taken for the
   primary's. */
const zpi_con_svr* session_of(const zpi_stmt* stmt)
{
    zpi_con* con = stmt->con;
    if (!con->standby_active || con->standby == nullptr)
        return con->primary;
    if (stmt->result_svr >= 0)
        return stmt->result_svr == ZPI_SVR_STANDBY ? con->standby : con->primary;
    const bool standby = !con->primary_pinned && !stmt->primary_only &&
                         os_interlock_read(&con->svr_index) == ZPI_SVR_STANDBY;
    return standby ? con->standby : con->primary;
}

/* The texts a statement asks with: its session's, its own SQL, the login
   user and the service; false before a login. */
struct stmt_texts {
    std::string_view sess, schema, sql, user, service;
};

bool texts_of(const zpi_stmt* stmt, stmt_texts* t)
{
    if (stmt->sql == nullptr || stmt->con == nullptr || stmt->con->primary == nullptr)
        return false;
    const zpi_con* con = stmt->con;
    const zpi_con_svr* s = session_of(stmt);
    *t = {s->key.svr_user, s->key.cur_schema, stmt_sql(stmt), s->key.user, con->svr_lst.name};
    return true;
}

uint32_t texts_key(const stmt_texts& t)
{
    return fold(t.sess) + fold(t.schema) + fold(t.sql) + fold(t.user) + fold(t.service);
}

/* One parameter as the block keeps it: C type, SQL type, length (-1 for
   NULL), then the bytes. */
struct param_view {
    int16_t c_type;
    int16_t sql_type;
    int64_t length;
    const uint8_t* bytes;
};

constexpr size_t kParamHead = 2 + 2 + 8;

/* Record `number` of the descriptor when it is one of its count. */
void* rec_of(const zpi_desc* desc, uint16_t number)
{
    if (desc == nullptr || number == 0 || number > desc->count)
        return nullptr;
    return zpi_get_desc_nth_rec(desc, number);
}

/* The value of parameter `number` of the statement's first parameter row;
   false when it cannot be cached (unbound, output, data at execution). */
bool stmt_param(zpi_stmt* stmt, uint16_t number, param_view* out)
{
    const zpi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    const auto* app = static_cast<const zpi_ad_rec*>(rec_of(apd, number));
    const auto* imp = static_cast<const zpi_ipd_rec*>(rec_of(&stmt->ipd, number));
    /* A LOB handle's value lives on the server: equal handles may hold
       other data. */
    if (app == nullptr || imp == nullptr || app->bound == 0 ||
        imp->bind_param_type == ZPI_PARAM_OUTPUT ||
        app->desc_type.concise_type == ZSQL_C_LOB_HANDLE)
        return false;
    const int64_t offset = apd->bind_offset_ptr != nullptr ? *apd->bind_offset_ptr : 0;
    void* data = nullptr;
    int64_t length = 0;
    zpi_get_nth_row_ad_data(app, apd->bind_type, 0, 0, offset, &data, &length);
    if (zpi_is_need_data_len(length))
        return false;
    out->c_type = app->desc_type.concise_type;
    out->sql_type = imp->desc_type.concise_type;
    out->bytes = static_cast<const uint8_t*>(data);
    if (length == ZPI_NULL_DATA) {
        out->length = ZPI_NULL_DATA;
        out->bytes = nullptr;
        return true;
    }
    const int32_t fixed = zpi_get_fix_ctype_len(app->desc_type.concise_type);
    /* Without a buffer only an empty text or binary value is a value;
       anything else would compare equal to whatever was cached. */
    if (data == nullptr) {
        if (fixed != 0 || length != 0)
            return false;
        out->length = 0;
        return true;
    }
    const bool utf16 = app->desc_type.concise_type == ZSQL_C_NCHAR && app->zone.local_code == PG_UTF16;
    if (fixed != 0)
        length = fixed;
    else if (length < 0)  // a NUL-ended text
        length = zpi_nts_bytes(data, app->zone.local_code);
    /* 16-bit text holds whole units: a stray last byte is no part of the
       value the server would get. */
    if (utf16 && length > 0 && length % 2 != 0)
        --length;
    out->length = length;
    return true;
}

size_t param_size(const param_view& p) { return kParamHead + (p.length > 0 ? p.length : 0); }

/* Reads parameter views back from the block; false past its end. */
struct param_reader {
    const uint8_t* at;
    const uint8_t* end;

    bool next(param_view* p)
    {
        if (static_cast<size_t>(end - at) < kParamHead)
            return false;
        memcpy(&p->c_type, at, 2);
        memcpy(&p->sql_type, at + 2, 2);
        memcpy(&p->length, at + 4, 8);
        at += kParamHead;
        const int64_t n = p->length > 0 ? p->length : 0;
        if (end - at < n)
            return false;
        p->bytes = at;
        at += n;
        return true;
    }
};

uint32_t param_key(const param_view& p)
{
    /* Two NULLs are equal whatever types they were bound with, so their
       fold must not depend on the types. */
    if (p.length == ZPI_NULL_DATA)
        return 0;
    const uint64_t fold = zpi_get_param_val_fold(p.c_type, p.bytes, p.length);
    return static_cast<uint32_t>(fold) + static_cast<uint32_t>(p.c_type) +
           static_cast<uint32_t>(p.sql_type);
}

bool same_param(const param_view& a, const param_view& b)
{
    if (a.length == ZPI_NULL_DATA || b.length == ZPI_NULL_DATA)
        return a.length == b.length;
    return a.c_type == b.c_type && a.sql_type == b.sql_type && a.length == b.length &&
           (a.length <= 0 || memcmp(a.bytes, b.bytes, static_cast<size_t>(a.length)) == 0);
}

} // namespace

extern "C" {

zpi_sql_info* zpi_gen_sql_info_node(zpi_stmt* stmt, uint16_t n_params)
{
    stmt_texts t;
    if (stmt == nullptr || !texts_of(stmt, &t))
        return nullptr;
    size_t block = 0;
    for (uint16_t i = 1; i <= n_params; ++i) {
        param_view p{};
        if (!stmt_param(stmt, i, &p))
            return nullptr;
        block += param_size(p);
    }
    auto* info = static_cast<zpi_sql_info*>(node_alloc(sizeof(zpi_sql_info)));
    if (info == nullptr)
        return nullptr;
    memset(info, 0, sizeof *info);
    info->sess_text = dup_bytes(t.sess.data(), t.sess.size());
    info->cur_schema = dup_bytes(t.schema.data(), t.schema.size());
    info->sql = dup_bytes(t.sql.data(), t.sql.size());
    info->login_user = dup_bytes(t.user.data(), t.user.size());
    info->service = dup_bytes(t.service.data(), t.service.size());
    info->n_params = n_params;
    info->params = block != 0 ? static_cast<uint8_t*>(node_alloc(block)) : nullptr;
    info->params_len = static_cast<uint32_t>(block);
    if (info->sess_text == nullptr || info->cur_schema == nullptr || info->sql == nullptr ||
        info->login_user == nullptr || info->service == nullptr ||
        (block != 0 && info->params == nullptr)) {
        zpi_free_sql_info_node(info);
        return nullptr;
    }
    uint8_t* at = info->params;
    for (uint16_t i = 1; i <= n_params; ++i) {
        param_view p{};
        stmt_param(stmt, i, &p);
        memcpy(at, &p.c_type, 2);
        memcpy(at + 2, &p.sql_type, 2);
        memcpy(at + 4, &p.length, 8);
        at += kParamHead;
        if (p.length > 0) {
            memcpy(at, p.bytes, static_cast<size_t>(p.length));
            at += p.length;
        }
    }
    info->key = texts_key(t);
    return info;
}

int32_t zpi_cr_params_is_same(const zpi_sql_info* a, const zpi_sql_info* b)
{
    if (a->n_params != b->n_params || a->params_len != b->params_len)
        return 0;
    param_reader ra{a->params, a->params + a->params_len};
    param_reader rb{b->params, b->params + b->params_len};
    for (uint16_t i = 0; i < a->n_params; ++i) {
        param_view pa{};
        param_view pb{};
        if (!ra.next(&pa) || !rb.next(&pb) || !same_param(pa, pb))
            return 0;
    }
    return 1;
}

int32_t zpi_cr_bind_params_is_same(const zpi_sql_info* info, zpi_stmt* stmt)
{
    param_reader r{info->params, info->params + info->params_len};
    for (uint16_t i = 1; i <= info->n_params; ++i) {
        param_view cached{};
        param_view bound{};
        if (!r.next(&cached) || !stmt_param(stmt, i, &bound) || !same_param(cached, bound))
            return 0;
    }
    return 1;
}

void zpi_free_cr_node(zpi_cr_node* node)
{
    if (node == nullptr)
        return;
    zpi_free_sql_info_node(node->sql_info);
    node_release(node->data);
    node_release(node);
}

void zpi_free_sql_info_node(zpi_sql_info* info)
{
    if (info == nullptr)
        return;
    node_release(info->sess_text);
    node_release(info->cur_schema);
    node_release(info->sql);
    node_release(info->login_user);
    node_release(info->service);
    node_release(info->params);
    for (zpi_desc* desc : {info->ird, info->ipd}) {
        if (desc != nullptr) {
            zpi_deinit_desc(desc);
            node_release(desc);
        }
    }
    node_release(info);
}

} // extern "C"

uint32_t zpi_cr_node_key(const zpi_sql_info* info)
{
    uint32_t key = info->key;
    param_reader r{info->params, info->params + info->params_len};
    param_view p{};
    for (uint16_t i = 0; i < info->n_params && r.next(&p); ++i)
        key += param_key(p);
    return key;
}

uint32_t zpi_sql_texts_key(const char* sess_text, const char* cur_schema, const char* sql,
                           const char* login_user, const char* service)
{
    return texts_key({view(sess_text), view(cur_schema), view(sql), view(login_user),
                      view(service)});
}

int32_t zpi_stmt_cr_node_key(zpi_stmt* stmt, uint16_t n_params, uint32_t* key)
{
    stmt_texts t;
    if (!texts_of(stmt, &t))
        return 0;
    uint32_t sum = texts_key(t);
    for (uint16_t i = 1; i <= n_params; ++i) {
        param_view p{};
        if (!stmt_param(stmt, i, &p))
            return 0;
        sum += param_key(p);
    }
    *key = sum;
    return 1;
}

int32_t zpi_sql_info_is_stmts(const zpi_sql_info* info, const zpi_stmt* stmt)
{
    stmt_texts t;
    return texts_of(stmt, &t) && view(info->sql) == t.sql && view(info->cur_schema) == t.schema &&
                   view(info->sess_text) == t.sess && view(info->login_user) == t.user &&
                   view(info->service) == t.service
               ? 1
               : 0;
}

zpi_cr_node* zpi_new_cr_node(zpi_sql_info* info, uint8_t* data, uint32_t size, uint64_t value)
{
    auto* node = static_cast<zpi_cr_node*>(node_alloc(sizeof(zpi_cr_node)));
    if (node == nullptr) {
        zpi_free_sql_info_node(info);
        node_release(data);
        return nullptr;
    }
    memset(node, 0, sizeof *node);
    node->sql_info = info;
    node->data = data;
    node->data_size = size;
    node->data_value = value;
    node->key = zpi_cr_node_key(info);
    info->node = node;
    return node;
}

int32_t zpi_sql_info_same_texts(const zpi_sql_info* a, const zpi_sql_info* b)
{
    return same_text(a->sql, b->sql) && same_text(a->cur_schema, b->cur_schema) &&
                   same_text(a->sess_text, b->sess_text) &&
                   same_text(a->login_user, b->login_user) && same_text(a->service, b->service)
               ? 1
               : 0;
}
