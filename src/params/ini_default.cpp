/* Storing the defaults. The record is not cleared first: a field the
   defaults do not write keeps what the record held. */
#include "params/ini_default.h"

#include <stddef.h>
#include <string.h>

#include <iterator>

#include "params/ini_getters.h"

uint32_t global_sysinfo_load;

namespace ziz_params {
namespace {

uint32_t raft_cnt;

// The security parameters whose defaults give way to the database's own.
constexpr uint32_t kSecurity[] = {INI_PARA_PWD_POLICY, INI_PARA_PWD_MIN_LEN,
    INI_PARA_ENABLE_OBJ_REUSE, INI_PARA_ENABLE_REMOTE_OSAUTH, INI_PARA_ENABLE_LOCAL_OSAUTH,
    INI_PARA_ENABLE_STRICT_CHECK, INI_PARA_MAC_LABEL_OPTION, INI_PARA_AUTO_ENCRYPT,
    INI_PARA_ENABLE_EXTERNAL_CALL, INI_PARA_ENABLE_DDL_ANY_PRIV, INI_PARA_SEC_PRIV_MODE,
    INI_PARA_ENABLE_SVI, INI_PARA_LOCKID_MODE};

bool security(uint32_t number)
{
    for (uint32_t s : kSecurity)
        if (s == number)
            return true;
    return false;
}

// A list text starts in its inline buffer; a heap text it moved to stays.
void inline_lists(ini_info* info)
{
    char** lists[] = {&info->rs_cache_tables, &info->load_table, &info->load_htable,
        &info->clt_cache_tables, &info->db_file_name_convert};
    char* buffers[] = {info->rs_cache_tables_inline, info->load_table_inline,
        info->load_htable_inline, info->clt_cache_tables_inline, info->db_file_name_convert_inline};
    for (size_t i = 0; i < std::size(lists); i++)
        if (*lists[i] == nullptr)
            *lists[i] = buffers[i];
}

// The defaults are tables walked by one loop: a thousand inlined stores took
// the optimiser longer than the rest of the folder together.
struct U32Default {
    uint32_t no;
    uint32_t off;
    uint32_t value;
};
struct F64Default {
    uint32_t off;
    double value;
};
struct TextDefault {
    uint32_t off;
    uint32_t size;
    const char* text;
};

#define INI_DEF_F64(no, f, v)
#define INI_DEF_TEXT(no, f, v)
#define INI_DEF_U32(no, f, v)                                                                      \
    {no, static_cast<uint32_t>(offsetof(ini_info, f)), static_cast<uint32_t>(v)},
constexpr U32Default kU32Defaults[] = {
#include "params/ini_defaults.inc"
};
#undef INI_DEF_U32
#define INI_DEF_U32(no, f, v)
#undef INI_DEF_F64
#define INI_DEF_F64(no, f, v) {static_cast<uint32_t>(offsetof(ini_info, f)), v},
constexpr F64Default kF64Defaults[] = {
#include "params/ini_defaults.inc"
};
#undef INI_DEF_F64
#define INI_DEF_F64(no, f, v)
#undef INI_DEF_TEXT
#define INI_DEF_TEXT(no, f, v)                                                                     \
    {static_cast<uint32_t>(offsetof(ini_info, f)), static_cast<uint32_t>(sizeof(ini_info::f)), v},
constexpr TextDefault kTextDefaults[] = {
#include "params/ini_defaults.inc"
};
#undef INI_DEF_U32
#undef INI_DEF_F64
#undef INI_DEF_TEXT

void common(ini_info* info, bool with_security)
{
    char* base = reinterpret_cast<char*>(info);
    for (const U32Default& d : kU32Defaults)
        if (with_security || !security(d.no))
            store_u32(base + d.off, d.value);
    for (const F64Default& d : kF64Defaults)
        store_f64(base + d.off, d.value);
    // Copied with the bound of its field, always terminated.
    for (const TextDefault& d : kTextDefaults) {
        strncpy(base + d.off, d.text, d.size - 1);
        base[d.off + d.size - 1] = '\0';
    }
}

} // namespace
} // namespace ziz_params

using namespace ziz_params;

extern "C" {

uint32_t ini_arch_raft_cnt(void) { return __atomic_load_n(&raft_cnt, __ATOMIC_RELAXED); }
void ini_arch_raft_cnt_register(uint32_t count) { __atomic_store_n(&raft_cnt, count, __ATOMIC_RELAXED); }

void ini_set_default_value_low(ini_info* info, uint32_t zpc_mode)
{
    if (info == nullptr)
        return;
    inline_lists(info);
    common(info, global_sysinfo_load == 0);
    // COMMIT_WRITE's default "IMMEDIATE,WAIT" waits.
    info->commit_write_wait = 1;
    store_u32(&info->redos_buf_size, (ini_arch_raft_cnt() & 0xFFFFu) != 0 ? 128 : 1024);
    store_u32(&info->temp_size, (ini_get_global_page_size() >> 8) & 0xFFFu);
    store_u32(&info->page_tail_size, ini_get_def_page_tail_size(UINT32_MAX, 0, 0));
    if (zpc_mode != 0) {
        store_u32(&info->query_info_bits, 1);
        store_f64(&info->lpq_motion_factor, 2.0);
        store_u32(&info->parallel_policy, 1);
        store_u32(&info->enhanced_bexp_trans_gen, 7);
    }
}

void ini_set_default_value(void* ctx, ini_info* info)
{
    ini_set_default_value_low(info, ini_get_value2(ctx, INI_PARA_ZPC_MODE));
}

void ini_set_default_value_for_init(void* ctx)
{
    ini_set_default_value(ctx, &default_ini_info);
    ini_set_default_value(ctx, &temp_ini_info);
}

} // extern "C"
