/* Reading parameter values by number: the live value, a session's own
   value, a tenant's value under ZPC tenancy, min, max and default; and the
   parameter lock that writers and name look-ups hold. Readers take no lock:
   each value is one relaxed word. */
#include <pthread.h>
#include <string.h>

#include "base/halt.h"
#include "base/sys_calls.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_set.h"
#include "params/ini_sess.h"
#include "params/ini_tenant.h"
#include "params/ini_tenant_store.h"
#include "params/cfg_hook.h"

os_mutex2 ini_mutex;

namespace ziz_params {

// The lock is not recursive: this tells a setter that runs under its
// caller's hold not to take it again.
thread_local bool held_here = false;

bool ini_held_here() { return held_here; }

/* Live texts change under this lock and are copied out under it. Nothing
   else is taken while it is held. */
pthread_mutex_t live_text_lock = PTHREAD_MUTEX_INITIALIZER;

bool in_live_record(const void* at)
{
    const auto* p = static_cast<const char*>(at);
    const auto* base = reinterpret_cast<const char*>(&global_ini_info);
    return p >= base && p < base + sizeof global_ini_info;
}

LiveTextWrite::LiveTextWrite(const void* at) : held_(in_live_record(at))
{
    if (held_)
        pthread_mutex_lock(&live_text_lock);
}

LiveTextWrite::~LiveTextWrite()
{
    if (held_)
        pthread_mutex_unlock(&live_text_lock);
}

namespace {

// Every distinct text a row has answered, newest first; freed only when
// the configuration is torn down. Key rows answer their keys here too, so
// every text is wiped before its memory goes back.
struct KeptText {
    KeptText* next;
    char text[1];
};
KeptText* kept_texts[INI_PARA_COUNT];

} // namespace

const char* keep_text(uint32_t number, const char* text)
{
    for (KeptText* k = kept_texts[number]; k != nullptr; k = k->next)
        if (strcmp(k->text, text) == 0)
            return k->text;
    const size_t len = strlen(text);
    auto* k = static_cast<KeptText*>(ziz_sys.malloc(sizeof(KeptText) + len));
    if (k == nullptr)
        zq_sys_halt("ini_get_str_value: out of memory", -503);
    memcpy(k->text, text, len + 1);
    k->next = kept_texts[number];
    kept_texts[number] = k;
    return k->text;
}

void free_kept_texts()
{
    pthread_mutex_lock(&live_text_lock);
    for (KeptText*& head : kept_texts)
        while (head != nullptr) {
            KeptText* k = head;
            head = k->next;
            explicit_bzero(k->text, strlen(k->text));
            ziz_sys.free(k);
        }
    pthread_mutex_unlock(&live_text_lock);
}

IniHold::IniHold() : took_(!held_here)
{
    if (took_)
        ini_enter();
}

IniHold::~IniHold()
{
    if (took_)
        ini_leave();
}

namespace {

zqenv* env_of(void* ctx) { return static_cast<zqenv*>(ctx); }

// Whether a read with a context consults the tenant's values: this
// instance keeps them (asked by the hook or by the role) and tenancy is on.
bool tenant_reads(void* ctx, bool ask_hook)
{
    if (ctx == nullptr)
        return false;
    if (ask_hook) {
        const cfg_hook_tenancy_fn tenancy = global_cfg_hook.tenancy;
        if (tenancy == nullptr || tenancy() != 1)
            return false;
    } else if (!is_zpc_mp()) {
        return false;
    }
    return ini_get_zpc_tenancy() != 0;
}

// The tenant's live value as a copy taken under the record's lock.
bool tenant_value(void* ctx, uint32_t number, bool ask_hook, tenant_ini_node* out)
{
    return tenant_reads(ctx, ask_hook) && tenant_node_copy(ctx, number, TENANT_INI_LIST_LIVE, out);
}

uint32_t live_u32(uint32_t number) { return load_u32(zqini_alter_array_1[number].value); }

} // namespace
} // namespace ziz_params

using namespace ziz_params;

extern "C" {

tenant_ini_node* ini_zqenv_attr_get_tenant_ini_node(void* ctx, uint32_t number,
                                                    uint32_t list_kind)
{
    const zqenv* env = env_of(ctx);
    if (env == nullptr)
        return nullptr;
    return ini_find_tenant_ini_node(ctx, number, list_kind, env->tenant);
}

uint32_t ini_get_value2(void* ctx, uint32_t number)
{
    if (!is_para_number(number))
        return 0;
    tenant_ini_node n;
    if (tenant_value(ctx, number, true, &n))
        return static_cast<uint32_t>(n.int_value);
    return live_u32(number);
}

uint32_t ini_get_value(void* ctx, ini_info* sess_ini, uint32_t number)
{
    if (!is_para_number(number))
        return 0;
    tenant_ini_node n;
    if (tenant_value(ctx, number, false, &n))
        return static_cast<uint32_t>(n.int_value);
    if (sess_ini != nullptr && is_session(number))
        return ini_get_sess_value(sess_ini, number);
    return live_u32(number);
}

uint32_t ini_get_value_ex(void* ctx, uint32_t number, uint32_t what)
{
    if (!is_para_number(number))
        return 0;
    const zqini_alterable& r = zqini_alter_array_1[number];
    switch (what) {
    case 0: {
        tenant_ini_node n;
        if (kind_of(number) == Kind::kU32 && tenant_value(ctx, number, false, &n))
            return static_cast<uint32_t>(n.int_value);
        return live_u32(number);
    }
    case 1: return r.min;
    case 2: return r.max;
    default: return load_u32(r.def_value);
    }
}

const char* ini_get_str_value(void* ctx, uint32_t number)
{
    if (!is_para_number(number))
        return "";
    tenant_ini_node n;
    if (tenant_value(ctx, number, false, &n)) {
        n.str_value[sizeof n.str_value - 1] = '\0';
        LiveTextWrite hold(&global_ini_info);
        return keep_text(number, n.str_value);
    }
    const Kind k = kind_of(number);
    if (number != INI_PARA_LOAD_HTABLE && k != Kind::kText && k != Kind::kList)
        return "";
    // A copy that no later change frees or rewrites: the caller may keep
    // it until the configuration is torn down.
    LiveTextWrite hold(&global_ini_info);
    const char* text = number == INI_PARA_LOAD_HTABLE ? global_ini_info.load_htable_joined
                                                      : text_of(&global_ini_info, number);
    return keep_text(number, text != nullptr ? text : "");
}

double ini_get_double_value(void* ctx, uint32_t number)
{
    if (!is_para_number(number) || kind_of(number) != Kind::kF64)
        return 0.0;
    tenant_ini_node n;
    if (tenant_value(ctx, number, false, &n))
        return n.real_value;
    return load_f64(zqini_alter_array_1[number].value);
}

double ini_get_default_double_value(uint32_t number)
{
    if (!is_para_number(number) || kind_of(number) != Kind::kF64)
        return 0.0;
    return load_f64(zqini_alter_array_1[number].def_value);
}

static int32_t null_ops_by_mode(uint32_t str_null_ops, uint32_t mode)
{
    return str_null_ops != 0 || mode == 3 || mode == 4 || mode == 7 ? 1 : 0;
}

int32_t ini_get_str_add_as_null(zq_cfg_sess* sess, void* ctx)
{
    if (sess == nullptr && ctx != nullptr)
        sess = env_of(ctx)->sess;
    if (sess != nullptr) {
        if (sess->flags != nullptr && sess->flags->stmt_null_strict != 0)
            return 0;
        ini_info* own = sess->sess_ini;
        return null_ops_by_mode(ini_get_value(ctx, own, INI_PARA_STR_NULL_OPS_COMPATIBLE),
            ini_get_value(ctx, own, INI_PARA_COMPATIBLE_MODE));
    }
    return null_ops_by_mode(ini_get_value2(ctx, INI_PARA_STR_NULL_OPS_COMPATIBLE),
        ini_get_value2(ctx, INI_PARA_COMPATIBLE_MODE));
}

int32_t ini_mutex_create(void) { return os_mutex2_create(&ini_mutex); }

void ini_mutex_free(void) { os_mutex2_free(&ini_mutex); }

void ini_enter(void)
{
    os_mutex2_enter(&ini_mutex);
    ziz_params::held_here = true;
}

void ini_leave(void)
{
    ziz_params::held_here = false;
    os_mutex2_exit(&ini_mutex);
}

} // extern "C"
