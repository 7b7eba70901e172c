/* Descriptors and their records: the header, the chained record nodes that
   only grow (so a record's address holds while the descriptor lives), the
   three record kinds with their start values and resets, the record counts
   and the readers of one row of a row-form result. Single fields, whole
   records and copies build on these steps. */
#include "client/zpi_stmt.h"

#include <climits>
#include <cstring>

#include "base/halt.h"
#include "client/mem_mgmt.h"
#include "client/zpi_bind_buf.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_handle.h"
#include "client/zpi_type_maps.h"
#include "protocol/msg_hdr.h"
#include "scalar/hex_text.h"
#include "statement/stmt_codes.h"

namespace {

// The node header's size rounded up to a multiple of 8, so that the records placed behind it in
// the same allocation start on an 8-byte offset. A header of 33 bytes, say, would take 40.
constexpr uint32_t kNodeHead = (sizeof(zpi_desc_node) + 7u) & ~7u;
constexpr int32_t kMaxRecs = 65535;

/* An IPD record's type view before anything described it. */
constexpr zpi_desc_type_info kIpdUnknownType = {54, 54, 0, 0, 0, 0, 0, 9};

// Sets only the fields that need a start value and relies on the zero fill of a new node for the
// rest. The block pointers are overwritten, not released, so a used record must go through
// free_id_blocks first, as zpi_reset_desc does.
void init_ird_rec(zpi_ird_rec* rec)
{
    rec->id.dtype.obj_type = nullptr;
    rec->id.state = 0;
    rec->id.is_lob = 0;
    rec->id.lob_info = nullptr;
    rec->id.is_fenc = 0;
    rec->id.fenc_info = nullptr;
    rec->updatable = 2;
    rec->get_offset = 0;
}

// Drops the object type, LOB and key pointers without freeing them, so their blocks must be gone
// before this runs. char_len is not touched and is left to the caller.
void undescribed_id(zpi_desc_id* id)
{
    id->unnamed = 1;
    id->param_type = 0;
    id->nullable = 0;
    id->dtype = {54, 32767, 0, nullptr, 0};
    id->state = 0;
    id->name[0] = id->base_column_name[0] = id->type_name[0] = 0;
    id->table_name[0] = id->schema_name[0] = 0;
    id->is_lob = 0;
    id->lob_info = nullptr;
    id->is_fenc = 0;
    id->fenc_info = nullptr;
}

// For records of a new node only: out_null_flags is cleared without a release, which would lose
// the block of a used record. Those go through zpi_reset_ipd_rec.
void init_ipd_rec(zpi_ipd_rec* rec)
{
    rec->in_use = 0;
    rec->is_fe = 0;
    rec->bind_param_type = 1;
    undescribed_id(&rec->id);
    rec->id.char_len = 0;
    rec->desc_from_server = 1;
    rec->desc_type = kIpdUnknownType;
    rec->out_offset = 0;
    rec->out_rows = 0;
    rec->out_null_flags = nullptr;
}

zpi_con* desc_con(const zpi_desc* desc) { return desc->con; }

/* Frees what a described record owns; the record stays. */
void free_id_blocks(zpi_desc_id* id)
{
    // All three pointers end up null, so a second pass over the same record frees nothing twice.
    // zpi_free_desc_recs_ary depends on that, since it also walks records that zpi_reset_desc has
    // already emptied.
    zpi_desc_id_free_tree(id);
    if (id->lob_info != nullptr)
        di_free(&zpi_mem_mgmt, id->lob_info);
    if (id->fenc_info != nullptr)
        di_free(&zpi_mem_mgmt, id->fenc_info);
    id->lob_info = nullptr;
    id->fenc_info = nullptr;
}

void free_out_flags(zpi_ipd_rec* rec)
{
    if (rec->out_null_flags != nullptr)
        di_free(&zpi_mem_mgmt, rec->out_null_flags);
    rec->out_null_flags = nullptr;
}

bool is_impl(const zpi_desc* desc)
{
    return desc->desc_kind == ZPI_DESC_IRD || desc->desc_kind == ZPI_DESC_IPD;
}

/* Calls fn(record) on records 1..count, node by node. */
template <typename Fn>
void each_rec(zpi_desc* desc, Fn fn)
{
    // count may end in the middle of a node, so left limits the part of each node that is visited.
    // With nodes of 4 and 4 records and a count of 5, fn runs on four records of the first and one
    // of the second.
    uint32_t left = desc->count;
    const size_t size = zpi_desc_rec_size(desc->desc_kind);
    for (zpi_desc_node* node = desc->rec_nodes; node != nullptr && left > 0; node = node->next) {
        const uint32_t n = node->count < left ? node->count : left;
        for (uint32_t i = 0; i < n; i++)
            fn(static_cast<uint8_t*>(node->recs) + i * size);
        left -= n;
    }
}

/* Length of a value in message form starting at p, and its header bytes;
   false when it does not fit before end. */
bool fld_span(const uint8_t* p, const uint8_t* end, uint32_t* total)
{
    // The length word has three forms: a plain length, 0xFFFE with nothing behind it, and 0xFFFF
    // followed by a 4-byte length. A plain 10 gives a span of 12, a long 70000 one of 70006. Only
    // the header is checked against end here; the caller compares the span with the bytes left.
    if (end - p < 2)
        return false;
    const uint16_t len = msg_get_u16(p);
    if (len == 0xFFFE) {
        *total = 2;
        return true;
    }
    if (len == 0xFFFF) {
        if (end - p < 6)
            return false;
        *total = 6 + msg_get_u32(p + 2);
    } else {
        *total = 2u + len;
    }
    return true;
}

}  // namespace

size_t zpi_desc_rec_size(int32_t kind)
{
    switch (kind) {
    case ZPI_DESC_IRD: return sizeof(zpi_ird_rec);
    case ZPI_DESC_IPD: return sizeof(zpi_ipd_rec);
    case ZPI_DESC_ARD: case ZPI_DESC_APD: case ZPI_DESC_EXPLICIT: return sizeof(zpi_ad_rec);
    default: zq_sys_halt("invalid descriptor kind", kind);
    }
}

void zpi_init_bookmark(zpi_bookmark_rec* rec) { memset(rec, 0, sizeof *rec); }

// owner is a connection for an explicit descriptor and a statement for the other kinds, whose
// connection is taken from the statement and may be null. The node chain is set to null without
// being freed, so a descriptor that still has records must go through zpi_deinit_desc first.
void zpi_init_desc(zpi_desc* desc, void* owner, int32_t kind)
{
    if (kind == ZPI_DESC_EXPLICIT) {
        desc->con = static_cast<zpi_con*>(owner);
        desc->stmt = nullptr;
    } else {
        desc->stmt = static_cast<zpi_stmt*>(owner);
        desc->con = desc->stmt != nullptr ? desc->stmt->con : nullptr;
    }
    desc->array_size = 1;
    desc->desc_kind = static_cast<int16_t>(kind);
    desc->count = 0;
    desc->rec_capacity = 0;
    desc->array_status_ptr = nullptr;
    desc->bind_offset_ptr = nullptr;
    desc->rows_processed_ptr = nullptr;
    desc->param_affect_rows_ptr = nullptr;
    desc->bind_type = 0;
    desc->ind_bind_type = 0;
    desc->rec_nodes = nullptr;
    desc->rec_hint = nullptr;
    zpi_init_bookmark(&desc->bookmark);
    zpi_init_diag(&desc->diag, ZSQL_HANDLE_DESC, desc);
    hhead_set_magic(desc, ZSQL_HANDLE_DESC);
}

void zpi_desc_id_free_tree(zpi_desc_id* id)
{
    // The release works on a type node, which the record does not store as such, so a temporary
    // one is built from its fields. zpi_free_type_desc may be null, hence the test.
    if (id->dtype.obj_type != nullptr && zpi_free_type_desc != nullptr) {
        zpi_dtype_info node = zpi_desc_id_node(id);
        zpi_free_type_desc(reinterpret_cast<zpi_type_desc*>(&node));
    }
    id->dtype.obj_type = nullptr;
}

void zpi_deinit_desc(zpi_desc* desc)
{
    zpi_free_desc_recs_ary(desc);
    zpi_deinit_diag(&desc->diag);
    hhead_bzero(desc);
}

void* zpi_get_desc_nth_rec(const zpi_desc* desc, uint32_t number)
{
    // Numbers start at 1 and are checked against the capacity, not the count, so a record beyond
    // count can be returned. Callers that must respect count compare it themselves, as get_field
    // does.
    if (number == 0 || number > desc->rec_capacity)
        return nullptr;
    /* Records are mostly walked in order: start from the node of the last
       lookup when it does not lie beyond the record. */
    auto** hint = const_cast<zpi_desc_node**>(&desc->rec_hint);
    // Relaxed access is enough because the hint only shortens the walk: any node of the chain, or
    // null, leads to the same record. With nodes starting at 1 and 5, a hint on the second serves
    // record 6 at once, while record 3 lies before it and restarts at the head.
    zpi_desc_node* node = __atomic_load_n(hint, __ATOMIC_RELAXED);
    if (node == nullptr || number < node->first)
        node = desc->rec_nodes;
    while (node != nullptr && number >= node->first + node->count)
        node = node->next;
    if (node == nullptr)
        return nullptr;
    __atomic_store_n(hint, node, __ATOMIC_RELAXED);
    return static_cast<uint8_t*>(node->recs) + (number - node->first) * zpi_desc_rec_size(desc->desc_kind);
}

// Appends one node with just the missing records and moves none of the existing ones. Going from
// capacity 4 to 8 adds a node of 4 records whose first is 5. A capacity not above the present one
// changes nothing, and a failed allocation leaves the descriptor as it was.
int32_t zpi_realloc_desc_recs(zpi_desc* desc, uint16_t new_capacity)
{
    if (new_capacity <= desc->rec_capacity)
        return ZPI_RC_OK;
    const uint32_t n = new_capacity - desc->rec_capacity;
    const size_t size = zpi_desc_rec_size(desc->desc_kind);
    const uint64_t bytes = kNodeHead + static_cast<uint64_t>(n) * size + 32;
    auto* node = static_cast<zpi_desc_node*>(di_malloc(&zpi_mem_mgmt, bytes, "desc", __LINE__));
    if (node == nullptr)
        return ZPI_E_OUT_OF_MEMORY;
    // The zero fill must precede the initialisers: init_ird_rec sets only some fields, and
    // zpi_init_ad_rec releases the compiled formats, which then have to be empty rather than
    // random bytes.
    memset(node, 0, bytes);
    node->count = static_cast<uint16_t>(n);
    node->recs = reinterpret_cast<uint8_t*>(node) + kNodeHead;
    node->next = nullptr;
    node->first = desc->rec_capacity + 1u;
    zpi_init_desc_recs(desc, node->recs, n);
    zpi_desc_node** tail = &desc->rec_nodes;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    desc->rec_capacity = new_capacity;
    return ZPI_RC_OK;
}

// A negative n counts as 0. Lowering only changes the number: the records stay allocated and keep
// what they hold. If growing fails, count is unchanged.
int32_t zpi_set_desc_count(zpi_desc* desc, int32_t n)
{
    if (n > kMaxRecs)
        return ZPI_E_MAX_PARAMS;
    if (n < 0)
        n = 0;
    if (n > desc->rec_capacity) {
        // Three spare records mean that counting up one by one allocates a node only on every
        // fourth step: a count of 5 gets capacity 8. Near the limit the spare room shrinks, so
        // 65534 gets 65535.
        const int32_t cap = n + 3 > kMaxRecs ? kMaxRecs : n + 3;
        const int32_t rc = zpi_realloc_desc_recs(desc, static_cast<uint16_t>(cap));
        if (rc != ZPI_RC_OK)
            return rc;
    }
    desc->count = static_cast<uint16_t>(n);
    return ZPI_RC_OK;
}

uint16_t zpi_get_desc_count(zpi_desc* desc) { return desc->count; }

void zpi_init_desc_recs(zpi_desc* desc, void* recs, uint32_t n)
{
    const size_t size = zpi_desc_rec_size(desc->desc_kind);
    for (uint32_t i = 0; i < n; i++) {
        void* rec = static_cast<uint8_t*>(recs) + i * size;
        switch (desc->desc_kind) {
        case ZPI_DESC_IRD: init_ird_rec(static_cast<zpi_ird_rec*>(rec)); break;
        case ZPI_DESC_IPD: init_ipd_rec(static_cast<zpi_ipd_rec*>(rec)); break;
        default: zpi_init_ad_rec(desc, static_cast<zpi_ad_rec*>(rec)); break;
        }
    }
}

// Also serves as the reset of a used application record, because releasing the two formats is part
// of it. The format holders must be zeroed or valid when this is called.
void zpi_init_ad_rec(zpi_desc* desc, zpi_ad_rec* rec)
{
    zpi_set_ad_rec_type_info(rec, ZSQL_C_DEFAULT);
    rec->data_ptr = nullptr;
    rec->indicator_ptr = nullptr;
    rec->octet_length_ptr = nullptr;
    rec->written_len_ptr = nullptr;
    rec->bound = 0;
    rec->dt_fmt_text[0] = 0;
    rec->dt_fmt2_text[0] = 0;
    zpi_deinit_dtfmt(&rec->dt_fmt);
    zpi_deinit_dtfmt(&rec->dt_fmt2);
    zpi_init_zone_info(&rec->zone, desc_con(desc));
}

// Derives the type view from a C type, discarding an earlier precision, scale or column size.
// Date-time types get the class 50 and intervals 51 in type, with the detail in sub_code, while
// concise_type keeps the C type itself. octet_length is left alone except for -1000.
void zpi_set_ad_rec_type_info(zpi_ad_rec* rec, int32_t ctype)
{
    zpi_desc_type_info* t = &rec->desc_type;
    t->concise_type = t->type = static_cast<int16_t>(ctype);
    t->sub_code = 0;
    t->leading_precision = 0;
    t->precision = 0;
    t->scale = 0;
    const uint64_t fixed = static_cast<uint64_t>(zpi_get_fix_ctype_len(ctype));
    if (ctype == ZSQL_C_NCHAR || ctype == ZSQL_C_BINARY || ctype == ZSQL_C_DEFAULT) {
        t->column_size = 1;
    } else if (ctype >= ZSQL_C_SSHORT && ctype <= ZSQL_C_UBIGINT) {
        t->column_size = fixed;
    } else if (ctype == ZSQL_C_DATE || ctype == ZSQL_C_TIME || ctype == ZSQL_C_TIMESTAMP) {
        t->type = 50;
        t->sub_code = static_cast<int16_t>(zpi_get_interval_code_from_ctype(ctype));
        if (ctype == ZSQL_C_TIMESTAMP)
            t->precision = t->scale = 6;
        t->column_size = fixed;
    } else if (ctype == ZSQL_C_NUMERIC) {
        t->precision = 38;
        t->column_size = 38;
    } else if (ctype >= ZSQL_C_INTERVAL_YEAR && ctype <= ZSQL_C_INTERVAL_MINUTE_TO_SECOND) {
        t->type = 51;
        t->sub_code = static_cast<int16_t>(zpi_get_interval_code_from_ctype(ctype));
        t->leading_precision = 2;
        /* The interval buffers that carry seconds: SECOND, DAY TO SECOND,
           HOUR TO SECOND and MINUTE TO SECOND. */
        if (ctype == 22 || ctype == 26 || ctype == 28 || ctype == 29)
            t->precision = t->scale = 6;
        t->column_size = fixed;
    } else if (ctype == -1000) {
        t->column_size = 0;
        t->octet_length = 0;
    } else {
        t->column_size = 8;
    }
}

// The caller must have freed the LOB, key and type blocks already, as undescribed_id drops their
// pointers; only the output flags are freed here. A type set by the application, marked by
// desc_from_server 0, survives together with bind_param_type.
void zpi_reset_ipd_rec(zpi_ipd_rec* rec)
{
    rec->in_use = 0;
    const uint32_t char_len = rec->id.char_len;
    undescribed_id(&rec->id);
    rec->id.char_len = char_len;
    rec->out_offset = 0;
    rec->out_rows = 0;
    free_out_flags(rec);
    if (rec->desc_from_server == 1) {
        rec->desc_type = kIpdUnknownType;
        rec->bind_param_type = 1;
    }
}

void zpi_reset_desc_recs(zpi_desc* desc, void* recs, uint32_t n)
{
    if (desc->desc_kind != ZPI_DESC_IPD) {
        zpi_init_desc_recs(desc, recs, n);
        return;
    }
    for (uint32_t i = 0; i < n; i++)
        zpi_reset_ipd_rec(static_cast<zpi_ipd_rec*>(recs) + i);
}

// Frees the blocks first and resets the records second, because the reset overwrites the pointers.
// Nodes and capacity stay for reuse, and header fields such as array_size keep their values. count
// goes to 0 last, since both walks are bounded by it.
void zpi_reset_desc(zpi_desc* desc)
{
    if (is_impl(desc)) {
        /* The LOB, key and (IPD) output blocks and the type trees of every
           record. */
        if (desc->desc_kind == ZPI_DESC_IRD)
            each_rec(desc, [](void* r) { free_id_blocks(&static_cast<zpi_ird_rec*>(r)->id); });
        else
            each_rec(desc, [](void* r) { free_id_blocks(&static_cast<zpi_ipd_rec*>(r)->id); });
    } else {
        zpi_init_bookmark(&desc->bookmark);
        /* The compiled formats are released by the records' reset below. */
    }
    uint32_t left = desc->count;
    for (zpi_desc_node* node = desc->rec_nodes; node != nullptr && left > 0; node = node->next) {
        const uint32_t n = node->count < left ? node->count : left;
        zpi_reset_desc_recs(desc, node->recs, n);
        left -= n;
    }
    desc->count = 0;
}

void zpi_free_desc_recs_ary(zpi_desc* desc)
{
    if (desc->rec_nodes == nullptr) {
        desc->rec_capacity = 0;
        return;
    }
    /* Records past count were reset when count was lowered or never used,
       yet may still hold blocks: walk every allocated record. */
    const uint16_t count = desc->count;
    // each_rec stops at count, so count is raised to the capacity for the walk. With count 2 and
    // capacity 8, records 3 to 8 are released too.
    desc->count = desc->rec_capacity;
    switch (desc->desc_kind) {
    case ZPI_DESC_IRD:
        each_rec(desc, [](void* r) { free_id_blocks(&static_cast<zpi_ird_rec*>(r)->id); });
        break;
    case ZPI_DESC_IPD:
        each_rec(desc, [](void* r) {
            auto* rec = static_cast<zpi_ipd_rec*>(r);
            free_id_blocks(&rec->id);
            free_out_flags(rec);
        });
        break;
    default:
        each_rec(desc, [](void* r) {
            auto* rec = static_cast<zpi_ad_rec*>(r);
            rec->dt_fmt_text[0] = rec->dt_fmt2_text[0] = 0;
            zpi_deinit_dtfmt(&rec->dt_fmt);
            zpi_deinit_dtfmt(&rec->dt_fmt2);
        });
        break;
    }
    desc->count = count;
    zpi_desc_node* node = desc->rec_nodes;
    while (node != nullptr) {
        // Records share the allocation of their node, so next must be read before the free. The
        // hint is cleared below because it may point at a freed node.
        zpi_desc_node* next = node->next;
        di_free(&zpi_mem_mgmt, node);
        node = next;
    }
    desc->rec_nodes = nullptr;
    desc->rec_hint = nullptr;
    desc->rec_capacity = 0;
    desc->count = 0;
}

void zpi_init_lob_info(zpi_lob_info* info)
{
    info->is_null = 1;
    info->storage = 1;
    info->data[0] = 0;
    info->data_len = 0;
    info->table_id = -1;
    info->column_id = -1;
    info->lob_id = -1;
    const zqrd undef = zqrd_undef_create();
    const uint64_t row = static_cast<uint64_t>(undef.rowno);
    const uint64_t parts[] = {undef.epno, undef.hpno, row};
    const int widths[] = {2, 4, 6};
    uint8_t* at = info->row_id;
    // Packs the three parts with the high byte first into 2 + 4 + 6 = 12 bytes, whatever the
    // machine's byte order. For the first part the shifts are 8 and 0, so 0x0102 is stored as 01
    // 02; of the row number the low 48 bits are kept.
    for (int p = 0; p < 3; p++)
        for (int k = widths[p] - 1; k >= 0; k--)
            *at++ = static_cast<uint8_t>(parts[p] >> (8 * k));
    info->length = 0;
    info->head_addr_file = 0xFFFF;
    info->head_addr_page_hi = 0xFFFF;
    info->head_addr_page = 0xFFFFFFFFu;
    info->cur_addr_file = 0xFFFF;
    info->cur_addr_page = 0xFFFFFFFFu;
    info->cur_off = 0;
    info->described = 0;
    info->last_piece = 0;
    info->pending_local = 0;
}

void zpi_reset_lob_info(zpi_lob_info* info)
{
    zpi_init_lob_info(info);
    info->cur_addr_page = 65535;
}

// Rewinds the read positions and keeps the description. LOB blocks are reset in place rather than
// freed, whereas the output flags are released. On an application descriptor only the bookmark's
// offset changes.
void zpi_reset_desc_ids_for_fetch(zpi_desc* desc)
{
    desc->bookmark.get_offset = 0;
    if (desc->desc_kind == ZPI_DESC_IRD) {
        each_rec(desc, [](void* r) {
            auto* rec = static_cast<zpi_ird_rec*>(r);
            rec->get_offset = 0;
            if (rec->id.is_lob && rec->id.lob_info != nullptr)
                zpi_reset_lob_info(rec->id.lob_info);
        });
    } else if (desc->desc_kind == ZPI_DESC_IPD) {
        each_rec(desc, [](void* r) {
            auto* rec = static_cast<zpi_ipd_rec*>(r);
            rec->out_offset = 0;
            rec->out_rows = 0;
            free_out_flags(rec);
            if (rec->id.is_lob && rec->id.lob_info != nullptr)
                zpi_reset_lob_info(rec->id.lob_info);
        });
    }
}

// The records are read as zpi_ipd_rec, so ipd must be an IPD. For a record in use the type view is
// computed again from the described type, which undoes a type set by the application. count itself
// does not change.
void zpi_reset_ipd_for_unbind(zpi_desc* ipd, uint8_t dec_as_double, uint32_t max_str_len)
{
    ipd->bookmark.get_offset = 0;
    each_rec(ipd, [&](void* r) {
        auto* rec = static_cast<zpi_ipd_rec*>(r);
        if (rec->in_use) {
            rec->out_offset = 0;
            rec->out_rows = 0;
            free_out_flags(rec);
            zpi_dtype_info_2_desc_type(&rec->id.dtype, &rec->desc_type, dec_as_double,
                                       static_cast<int32_t>(max_str_len));
        }
        rec->desc_from_server = 1;
        rec->bind_param_type = 1;
    });
}

void zpi_dtype_info_2_desc_type(const zpi_dtype_info* dtype, zpi_desc_type_info* out,
                                int32_t dec2doub, int32_t varchar_max)
{
    zpi_dtype t{};
    t.type = static_cast<int32_t>(dtype->type);
    t.length = static_cast<int32_t>(dtype->length);
    t.scale = static_cast<int32_t>(dtype->scale);
    t.obj_kind = 0;
    zpi_dtype_2_desc_type(&t, out, dec2doub, varchar_max);
}

uint16_t zpi_get_param_count(zpi_desc* desc)
{
    uint16_t n = 0;
    each_rec(desc, [&](void* r) {
        // Looks at byte 0 of the record rather than at a named member, so the result depends on
        // what the record type places first.
        if (*static_cast<uint8_t*>(r) == 1)
            n++;
    });
    return n;
}

uint16_t zpi_get_fe_param_count(zpi_desc* desc) { return zpi_get_param_count(desc); }

uint16_t zpi_get_all_param_count(zpi_stmt* stmt)
{
    uint16_t n = zpi_get_param_count(&stmt->ipd);
    if (stmt->con != nullptr && stmt->con->fe_mode != 0)
        n = static_cast<uint16_t>(n + zpi_get_fe_param_count(&stmt->ipd2));
    return n;
}

// A nonzero first word is the row's length and is returned as it stands; otherwise the values are
// walked, and 0 means they do not fit in avail. For 3 columns the head is 2 * (5 + 3) = 16 bytes
// before server version 9 and 20 from 9 on. Values of 4 and 10 bytes and one marked 0xFFFE add 6 +
// 12 + 2, so the older form gives 36.
uint32_t zpi_get_nth_rec_len_ex(uint16_t svr_version, const uint8_t* row, uint64_t avail,
                                uint16_t n_cols)
{
    if (avail < 2)
        return 0;
    const uint16_t first = msg_get_u16(row);
    if (first != 0)
        return first;
    const uint64_t head = 2ull * ((svr_version >= 9 ? 7u : 5u) + n_cols);
    if (head > avail)
        return 0;
    const uint8_t* p = row + head;
    const uint8_t* end = row + avail;
    for (uint32_t c = 0; c < n_cols; c++) {
        uint32_t span = 0;
        if (!fld_span(p, end, &span) || span > static_cast<uint64_t>(end - p))
            return 0;
        p += span;
    }
    return static_cast<uint32_t>(p - row);
}

uint32_t zpi_get_nth_rec_len(zpi_con* con, const uint8_t* row, uint16_t n_cols)
{
    // No buffer size is known here, so the limit is the largest 32-bit value and the caller must
    // hold the complete row.
    return zpi_get_nth_rec_len_ex(con->sess_info.svr_version, row, UINT32_MAX, n_cols);
}

// idx counts from 0 and must be below n_cols. A row whose first word is 0 is walked value by
// value; otherwise the word at 10 + 2 * idx, byte 14 for idx 2, gives the value's distance from
// the row start. The returned pointer lies inside the row and lives only as long as it does.
const uint8_t* zpi_get_nth_fld(const uint8_t* row, uint16_t idx, uint16_t n_cols, int32_t* out_len)
{
    const uint8_t* p;
    if (msg_get_u16(row) == 0) {
        p = row + 10 + 2u * n_cols;
        for (uint16_t c = 0; c < idx; c++) {
            uint32_t span = 0;
            fld_span(p, p + 6, &span);
            p += span;
        }
    } else {
        p = row + msg_get_u16(row + 10 + 2u * idx);
    }
    const uint16_t len = msg_get_u16(p);
    if (len == 0xFFFE) {
        *out_len = -2;
        return p + 2;
    }
    if (len == 0xFFFF) {
        *out_len = static_cast<int32_t>(msg_get_u32(p + 2));
        return p + 6;
    }
    *out_len = len;
    return p + 2;
}
