/*
 * libcrypto bound at run time through the library loader, the check of
 * what the service requires of it, the choice between the generic and the
 * low-level path, the counted start and stop of the service and the
 * thread callbacks that OpenSSL 1.0 needs.
 */
#include "crypto/cyt_lib.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/dlload.h"
#include "base/event_log.h"
#include "crypto/cyt_cache.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_rand.h"
#include "os/mutex.h"
#include "os/os_memory.h"
#include "os/thread.h"

namespace {

// One row of the table, built at compile time from CYT_LIB_FUNCS. The offset lets one loop reach
// fields whose function pointer types all differ.
struct Entry {
    const char* name;
    size_t offset;
    int requirement;
};

// The stringised name is both the field and the symbol asked of the loader, so a field must be
// spelled exactly as libcrypto exports it.
#define CYT_LIB_ENTRY(req, ret, name, params) Entry{#name, offsetof(cyt_lib, name), req},
constexpr Entry entries[] = {CYT_LIB_FUNCS(CYT_LIB_ENTRY)};
#undef CYT_LIB_ENTRY

struct Group {
    const char* leader;
    const char* members;  // the names, separated by ", "
};

// The member list arrives with its own parentheses, so CYT_NAMES members becomes a macro call and
// yields one string, such as "DH_set0_pqg, DH_set0_key, DH_get0_key".
#define CYT_NAMES(...) #__VA_ARGS__
#define CYT_LIB_GROUP(leader, members) Group{#leader, CYT_NAMES members},
constexpr Group groups[] = {CYT_LIB_GROUPS(CYT_LIB_GROUP)};
#undef CYT_LIB_GROUP
#undef CYT_NAMES

/* Tried in this order, each through the loader's whole search. */
constexpr const char* library_names[] = {"libcrypto-3.so", "libcrypto.so"};

constinit cyt_lib g_lib{};
constinit std::atomic<int32_t> g_enc_type{CYT_ENC_GENERIC};
// Starts not yet matched by a stop. It is a plain integer without a lock, so callers must
// serialise start and stop.
constinit int32_t g_cyt_inited = 0;
constinit os_mutex2* g_locks = nullptr;
constinit int32_t g_n_locks = 0;

void* slot(const Entry& e) { return reinterpret_cast<char*>(&g_lib) + e.offset; }

bool bound(const Entry& e)
{
    void* p;
    // The bytes are copied because the field's type differs from entry to entry. This relies on a
    // function pointer being as large as void*.
    std::memcpy(&p, slot(e), sizeof p);
    return p != nullptr;
}

const Entry* find_entry(std::string_view name)
{
    for (const Entry& e : entries)
        if (name == e.name)
            return &e;
    return nullptr;
}

// A name absent from the table counts as unbound. A misspelt member thus fails the check whenever
// its leader is bound, while a misspelt leader makes its group be skipped.
bool bound_by_name(std::string_view name)
{
    const Entry* e = find_entry(name);
    return e != nullptr && bound(*e);
}

void clear_functions()
{
    void* const none = nullptr;
    for (const Entry& e : entries)
        std::memcpy(slot(e), &none, sizeof none);
}

void bind_all(void* handle)
{
    for (const Entry& e : entries) {
        if (e.requirement == CYT_NEVER)
            continue;
        void* p = zq_dlsym(handle, e.name);
        // OpenSSL 3 names the key-type query EVP_PKEY_get_id.
        if (p == nullptr && std::string_view(e.name) == "EVP_PKEY_id")
            p = zq_dlsym(handle, "EVP_PKEY_get_id");
        // A symbol that was not found stores null here. Nothing fails yet; the checks that follow
        // decide whether the gap matters.
        std::memcpy(slot(e), &p, sizeof p);
    }
}

bool groups_complete()
{
    for (const Group& g : groups) {
        if (!bound_by_name(g.leader))
            continue;
        std::string_view rest(g.members);
        while (!rest.empty()) {
            // For "SHA224_Init, SHA224_Update, SHA224_Final" the first comma is at 11, which gives
            // SHA224_Init. The rest then starts with a space, stripped below. The last name has no
            // comma, so it takes the whole rest and ends the loop.
            size_t comma = rest.find(',');
            std::string_view name = rest.substr(0, comma);
            while (!name.empty() && name.front() == ' ')
                name.remove_prefix(1);
            if (!bound_by_name(name))
                return false;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return true;
}

bool generic_set_bound()
{
    for (const Entry& e : entries)
        if (e.requirement == CYT_GEN && !bound(e))
            return false;
    return true;
}

}  // namespace

extern "C" {

cyt_lib* cyt_get_ssl_lib(void) { return &g_lib; }

int32_t cyt_get_enc_type(void) { return g_enc_type.load(std::memory_order_relaxed); }

void cyt_set_enc_type(int32_t value) { g_enc_type.store(value, std::memory_order_relaxed); }

int32_t cyt_get_g_cyt_inited(void) { return g_cyt_inited; }

int32_t cyt_load_ssl_lib_check_funaddr(void)
{
    for (const Entry& e : entries)
        if (e.requirement == CYT_REQ && !bound(e))
            return 0;
    if (!groups_complete())
        return 0;
    // Reached only when the library is accepted, so a failed check leaves the old choice standing.
    // A successful one replaces any value set by hand.
    cyt_set_enc_type(generic_set_bound() ? CYT_ENC_GENERIC : CYT_ENC_LOW_LEVEL);
    return 1;
}

int32_t cyt_load_ssl_lib(void)
{
    if (g_lib.handle != nullptr)
        return 1;
    void* handle = nullptr;
    // The first library that opens is the only one checked. If it lacks a function, the load fails
    // without trying the next name.
    for (const char* name : library_names) {
        handle = zq_dlopen2(name);
        if (handle != nullptr)
            break;
    }
    if (handle == nullptr) {
        elog_report_dlerror("libcrypto.so");
        g_lib.err_code = CYT_ERR_NO_LIBRARY;
        return 0;
    }
    bind_all(handle);
    if (!cyt_load_ssl_lib_check_funaddr()) {
        zq_dlclose(handle);
        // bind_all has already stored addresses inside the library just closed, so they must not
        // stay in the table.
        clear_functions();
        g_lib.handle = nullptr;
        g_lib.err_code = CYT_ERR_MISSING_FUNCTION;
        return 0;
    }
    g_lib.handle = handle;
    g_lib.err_code = 0;
    return 1;
}

void cyt_ssl_lib_destroy(void)
{
    if (g_lib.handle != nullptr)
        zq_dlclose(g_lib.handle);
    g_lib.handle = nullptr;
    g_lib.err_code = 0;
    clear_functions();
}

int32_t cyt_load_external_libs(void)
{
    if (g_cyt_inited > 0) {
        ++g_cyt_inited;
        return 0;
    }
    if (!cyt_load_ssl_lib())
        return g_lib.err_code;
    // These two run only on the first start, after the load has succeeded. A failed load leaves
    // the count at zero, so a later start tries again.
    cyt_rand_init();
    cyt_ext_load_all();
    g_cyt_inited = 1;
    return 0;
}

void cyt_unload_external_libs(void)
{
    if (g_cyt_inited == 0)
        return;
    if (g_cyt_inited > 1) {
        --g_cyt_inited;
        return;
    }
    // The random source is shut down while the table is still bound. cyt_ext_unload_all runs after
    // the table is cleared, so it cannot reach libcrypto through it.
    cyt_rand_destroy();
    cyt_ssl_lib_destroy();
    cyt_ext_unload_all();
    g_cyt_inited = 0;
}

int32_t cyt_sys_init(void* mem_obj)
{
    // The key cache belongs to a host that starts the service with a
    // memory object; the client passes none and gets no cache.
    if (g_cyt_inited == 0)
        cyt_cache_init(static_cast<mem_ctx*>(mem_obj));
    return cyt_load_external_libs();
}

void cyt_sys_destroy(void* mem_obj)
{
    cyt_unload_external_libs();
    // A count of zero means this was the last stop, or that the start had failed. Either way the
    // cache set up by cyt_sys_init is released.
    if (g_cyt_inited == 0)
        cyt_cache_deinit(static_cast<mem_ctx*>(mem_obj));
}

void cyt_set_locking_fun_callback(int mode, int n, const char* file, int line)
{
    (void)file;
    (void)line;
    if (g_locks == nullptr || n < 0 || n >= g_n_locks)
        return;
    // Only the lowest bit is looked at: mode 5 enters and mode 6 leaves. Readers and writers alike
    // take the mutex exclusively.
    if (mode & 1)
        os_mutex2_enter_inline(&g_locks[n]);
    else
        os_mutex2_exit_inline(&g_locks[n]);
}

void cyt_threadid_fun_callback(void* id)
{
    g_lib.CRYPTO_THREADID_set_numeric(id, static_cast<unsigned long>(os_thread_self_id()));
}

unsigned long cyt_threadid_fun_callback_deprecated(void)
{
    return static_cast<unsigned long>(os_thread_self_id());
}

int32_t cyt_multi_thread_setup(void)
{
    if (g_lib.CRYPTO_num_locks == nullptr || g_lib.CRYPTO_set_locking_callback == nullptr)
        return 0;
    const bool threadid = g_lib.CRYPTO_THREADID_set_callback != nullptr &&
                          g_lib.CRYPTO_THREADID_set_numeric != nullptr;
    if (!threadid && g_lib.CRYPTO_set_id_callback == nullptr)
        return 0;
    const int n = g_lib.CRYPTO_num_locks();
    if (n <= 0)
        return 0;
    auto* locks = static_cast<os_mutex2*>(os_malloc(sizeof(os_mutex2) * static_cast<uint64_t>(n)));
    if (locks == nullptr)
        return CYT_ERR_OUT_OF_MEMORY;
    for (int i = 0; i < n; ++i) {
        os_mutex2_create(&locks[i]);
        os_mutex2_set_level(&locks[i], -9);
    }
    // The array and its length must be in place before the callbacks are installed, since
    // libcrypto may call the locking callback from then on.
    g_locks = locks;
    g_n_locks = n;
    if (threadid)
        g_lib.CRYPTO_THREADID_set_callback(cyt_threadid_fun_callback);
    else
        g_lib.CRYPTO_set_id_callback(cyt_threadid_fun_callback_deprecated);
    g_lib.CRYPTO_set_locking_callback(cyt_set_locking_fun_callback);
    return 0;
}

void cyt_multi_thread_cleanup(void)
{
    if (g_locks == nullptr)
        return;
    if (g_lib.CRYPTO_THREADID_set_callback != nullptr && g_lib.CRYPTO_THREADID_set_numeric != nullptr)
        g_lib.CRYPTO_THREADID_set_callback(nullptr);
    else if (g_lib.CRYPTO_set_id_callback != nullptr)
        g_lib.CRYPTO_set_id_callback(nullptr);
    // Withdrawn before the mutexes are freed, so that libcrypto no longer calls into an array that
    // is going away.
    g_lib.CRYPTO_set_locking_callback(nullptr);
    for (int i = 0; i < g_n_locks; ++i)
        os_mutex2_free(&g_locks[i]);
    os_free(g_locks);
    g_locks = nullptr;
    g_n_locks = 0;
}

}  // extern "C"
