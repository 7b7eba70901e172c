/*
 * The OS layer's settings record and host hook table, which only a host
 * fills; NUMA placement through libnuma, loaded at run time when the host
 * gives worker threads the whole machine; and the processor counts read
 * from /proc/cpuinfo and the control group, under the library's root prefix.
 */
#include "os/os_settings.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/dlload.h"
#include "base/sys_calls.h"
#include "os/file_asm.h"
#include "os/os_local.h"
#include "os/os_memory.h"

// These checks pin the record's layout: moving, widening or inserting a field stops the build
// here. The pointers at 64 and 72 need 8-byte alignment, which is why pad_60 fills the gap after
// fast_extend, and pad_116 rounds the size up to 120. The numbers assume 8-byte pointers, so a
// 32-bit target does not compile.
static_assert(offsetof(os_var, direct_io) == 0);
static_assert(offsetof(os_var, zero_fill) == 4);
static_assert(offsetof(os_var, page_size) == 8);
static_assert(offsetof(os_var, io_batch_pages) == 12);
static_assert(offsetof(os_var, trace_flag) == 16);
static_assert(offsetof(os_var, io_thread_count) == 20);
static_assert(offsetof(os_var, spin_count) == 24);
static_assert(offsetof(os_var, worker_stack_size) == 28);
static_assert(offsetof(os_var, worker_index) == 32);
static_assert(offsetof(os_var, thread_info_on) == 36);
static_assert(offsetof(os_var, mem_check) == 40);
static_assert(offsetof(os_var, mem_stat) == 44);
static_assert(offsetof(os_var, cpu_percent) == 48);
static_assert(offsetof(os_var, page_check) == 52);
static_assert(offsetof(os_var, fast_extend) == 56);
static_assert(offsetof(os_var, asm_con) == 64);
static_assert(offsetof(os_var, dfs_con) == 72);
static_assert(offsetof(os_var, asm_is_local) == 80);
static_assert(offsetof(os_var, dfs_copy_count) == 84);
static_assert(offsetof(os_var, region_mode) == 88);
static_assert(offsetof(os_var, asm_ext_unit1) == 92);
static_assert(offsetof(os_var, asm_ext_unit2) == 96);
static_assert(offsetof(os_var, io_timeout) == 100);
static_assert(offsetof(os_var, zss_env) == 104);
static_assert(offsetof(os_var, numa_on) == 108);
static_assert(offsetof(os_var, numa_node_count) == 112);
static_assert(sizeof(os_var) == 120);

// A slot is one 8-byte pointer, so slot n lies at n * 8; host_data in slot 7, for example, is at
// 56. The checks sample the table and the size check fixes its end at 33 slots, so a new slot
// means renumbering here, in the header and in OS_HOOK_SLOT_COUNT.
static_assert(offsetof(os_hook, io_complete) == 0 * 8);
static_assert(offsetof(os_hook, thread_reg) == 4 * 8);
static_assert(offsetof(os_hook, host_data) == 7 * 8);
static_assert(offsetof(os_hook, thread_reg_exe) == 10 * 8);
static_assert(offsetof(os_hook, n_threads_get) == 13 * 8);
static_assert(offsetof(os_hook, is_running_get) == 20 * 8);
static_assert(offsetof(os_hook, sess_wait_begin) == 22 * 8);
static_assert(offsetof(os_hook, sess_wait_end) == 23 * 8);
static_assert(offsetof(os_hook, cpu_group_get) == 25 * 8);
static_assert(offsetof(os_hook, io_failure_notice) == 28 * 8);
static_assert(offsetof(os_hook, error_push) == 29 * 8);
static_assert(offsetof(os_hook, waiting_reset) == 32 * 8);
static_assert(sizeof(os_hook) == OS_HOOK_SLOT_COUNT * 8);

extern "C" {

// The initializer is positional, padding included, so a field added to os_var needs its value at
// the same place here. These defaults hold until a host calls os_dll_var_init; with cpu_percent at
// 0, os_numa_init leaves NUMA off.
os_var global_os_var = {
    0,     /* direct_io */
    0,     /* zero_fill */
    8192,  /* page_size */
    16,    /* io_batch_pages */
    0,     /* trace_flag */
    2,     /* io_thread_count */
    3000,  /* spin_count */
    512,   /* worker_stack_size */
    0,     /* worker_index */
    0,     /* thread_info_on */
    0,     /* mem_check */
    0,     /* mem_stat */
    0,     /* cpu_percent */
    0,     /* page_check */
    0,     /* fast_extend */
    0,     /* pad_60 */
    NULL,  /* asm_con */
    NULL,  /* dfs_con */
    0,     /* asm_is_local */
    0,     /* dfs_copy_count */
    0,     /* pad_86 */
    0,     /* region_mode */
    0,     /* asm_ext_unit1 */
    0,     /* asm_ext_unit2 */
    60,    /* io_timeout */
    0,     /* zss_env */
    0,     /* numa_on */
    0,     /* numa_node_count */
    0,     /* pad_116 */
};

// Zero initialization leaves the slots NULL, which callers take as absent, until the two hook
// initializers below fill them.
os_hook global_os_hook = {};
os_numa_funs g_os_numa_funs = {};

// Stores the host's values as given, with no range checks. The parameters do not follow the
// record's order (zss_env comes before fast_extend, mem_stat is last) and all are int32_t, so the
// compiler cannot notice two swapped arguments. The connection records, the DFS and storage-server
// fields and the NUMA results are not parameters and keep their values. A host that wants NUMA has
// to set cpu_percent here, or through its setter, before os_numa_init.
void os_dll_var_init(int32_t direct_io, int32_t zero_fill, int32_t page_size,
                     int32_t io_batch_pages, int32_t trace_flag, int32_t io_thread_count,
                     int32_t spin_count, int32_t worker_stack_size, int32_t worker_index,
                     int32_t thread_info_on, int32_t mem_check, int32_t cpu_percent,
                     int32_t page_check, int32_t zss_env, int32_t fast_extend,
                     int32_t io_timeout, int32_t mem_stat)
{
    os_var& v = global_os_var;
    v.direct_io = direct_io;
    v.zero_fill = zero_fill;
    v.page_size = page_size;
    v.io_batch_pages = io_batch_pages;
    v.trace_flag = trace_flag;
    v.io_thread_count = io_thread_count;
    v.spin_count = spin_count;
    v.worker_stack_size = worker_stack_size;
    v.worker_index = worker_index;
    v.thread_info_on = thread_info_on;
    v.mem_check = mem_check;
    v.cpu_percent = cpu_percent;
    v.page_check = page_check;
    v.zss_env = zss_env;
    v.fast_extend = fast_extend;
    v.io_timeout = io_timeout;
    v.mem_stat = mem_stat;
}

// Fills slots 0 to 9, 24, 25, 29 and 30. os_dll_hook_init_for_exe fills the other 19, so the two
// calls do not overwrite each other and may come in either order. A NULL argument clears its slot,
// which switches that callback off.
void os_dll_hook_init(os_hook_io_complete_fn io_complete, os_hook_page_put_fn page_put,
                      os_hook_page_need_put_fn page_need_put,
                      os_hook_page_pre_write_fn page_pre_write, os_hook_thread_reg_fn thread_reg,
                      os_hook_thread_info_remove_fn thread_info_remove,
                      os_hook_para_value_fn para_value, void* host_data,
                      os_hook_hash_create_fn hash_create, os_hook_hash_free_fn hash_free,
                      os_hook_feature_query_fn feature_query,
                      os_hook_cpu_group_get_fn cpu_group_get, os_hook_error_push_fn error_push,
                      os_hook_thread_state_count_fn thread_state_count)
{
    os_hook& h = global_os_hook;
    h.io_complete = io_complete;
    h.page_put = page_put;
    h.page_need_put = page_need_put;
    h.page_pre_write = page_pre_write;
    h.thread_reg = thread_reg;
    h.thread_info_remove = thread_info_remove;
    h.para_value = para_value;
    h.host_data = host_data;
    h.hash_create = hash_create;
    h.hash_free = hash_free;
    h.feature_query = feature_query;
    h.cpu_group_get = cpu_group_get;
    h.error_push = error_push;
    h.thread_state_count = thread_state_count;
}

// The complement of os_dll_hook_init: slots 10 to 23, 26 to 28, 31 and 32. The three session-state
// getters share one type, as do the two hpc getters, so their order in the call has to be checked
// by eye.
void os_dll_hook_init_for_exe(
    os_hook_thread_reg_exe_fn thread_reg_exe, os_hook_suspend_check_set_fn suspend_check_set,
    os_hook_suspend_check_reset_fn suspend_check_reset, os_hook_n_threads_get_fn n_threads_get,
    os_hook_is_running_set_fn is_running_set,
    os_hook_is_running_set_force_fn is_running_set_force,
    os_hook_is_running_reset_fn is_running_reset, os_hook_thread_type_get_fn thread_type_get,
    os_hook_session_state_get_fn suspend_check_get, os_hook_session_state_get_fn rlog_check_get,
    os_hook_session_state_get_fn is_running_get, os_hook_running_print_fn running_threads_print,
    os_hook_sess_wait_begin_fn sess_wait_begin, os_hook_sess_wait_end_fn sess_wait_end,
    os_hook_hpc_status_get_fn hpc_status_get, os_hook_hpc_status_get_fn hpc_sub_status_get,
    os_hook_io_failure_notice_fn io_failure_notice, os_hook_waiting_set_fn waiting_set,
    os_hook_waiting_reset_fn waiting_reset)
{
    os_hook& h = global_os_hook;
    h.thread_reg_exe = thread_reg_exe;
    h.suspend_check_set = suspend_check_set;
    h.suspend_check_reset = suspend_check_reset;
    h.n_threads_get = n_threads_get;
    h.is_running_set = is_running_set;
    h.is_running_set_force = is_running_set_force;
    h.is_running_reset = is_running_reset;
    h.thread_type_get = thread_type_get;
    h.suspend_check_get = suspend_check_get;
    h.rlog_check_get = rlog_check_get;
    h.is_running_get = is_running_get;
    h.running_threads_print = running_threads_print;
    h.sess_wait_begin = sess_wait_begin;
    h.sess_wait_end = sess_wait_end;
    h.hpc_status_get = hpc_status_get;
    h.hpc_sub_status_get = hpc_sub_status_get;
    h.io_failure_notice = io_failure_notice;
    h.waiting_set = waiting_set;
    h.waiting_reset = waiting_reset;
}

// Hands out the live record, not a copy, so writes through the pointer take effect at once.
os_var* global_os_var_get(void) { return &global_os_var; }
void os_dll_set_direct_io(int32_t value) { global_os_var.direct_io = value; }
void os_dll_set_page_check(int32_t value) { global_os_var.page_check = value; }
void os_dll_set_cpu_percent(int32_t value) { global_os_var.cpu_percent = value; }
void os_dll_set_fast_extend_with_ds(int32_t value) { global_os_var.fast_extend = value; }
void os_set_region_mode(int32_t value) { global_os_var.region_mode = value; }
// One-way switch: in this file only os_dll_var_init can set the field back to 0. Blocks made
// before the switch can still be released, because the kind byte in a block's prefix, not this
// setting, tells os_free how it was made.
void os_set_mem_check(void) { global_os_var.mem_check = 1; }
int32_t os_dll_get_worker_index(void) { return global_os_var.worker_index; }

void os_var_get_asmsvr_info(char* name, uint16_t* port)
{
    // The record is read as raw bytes at fixed offsets, since its layout depends on the interface
    // version and no single struct fits both.
    const auto* rec = static_cast<const unsigned char*>(global_os_var.asm_con);
    if (rec == nullptr) {
        name[0] = '\0';
        *port = 0;
        return;
    }
    // Port and host text must come from the same layout, so the version is read once and decides
    // both offsets.
    const bool v3 = os_asm_sys_ver_get() > OS_ASM_SYS_VERSION_3_BASE;
    *port = os_rec_u16(rec, v3 ? OS_ASM_CON_PORT_OFF_V3 : OS_ASM_CON_PORT_OFF_V2);
    const char* host =
        reinterpret_cast<const char*>(rec) + (v3 ? OS_ASM_CON_HOST_OFF_V3 : OS_ASM_CON_HOST_OFF_V2);
    // The bound lets the host text fill its field without a terminator. At most
    // OS_ASM_HOST_TEXT_SIZE - 1 characters are copied and one terminator added, so name must have
    // room for OS_ASM_HOST_TEXT_SIZE bytes.
    size_t length = strnlen(host, OS_ASM_HOST_TEXT_SIZE - 1);
    memcpy(name, host, length);
    name[length] = '\0';
}

// The cast to 8 bits makes the sequence wrap: start 250 with count 8 writes 250 to 255, then 0 and
// 1. A count of 0 writes nothing, and 255 bytes is the most one call can fill.
void os_make_magic(void* buffer, uint8_t start, uint8_t count)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(start + i);
}

}  // extern "C"

/* ---- NUMA ---- */

namespace {

using ziz_os::resolve;

constexpr uint64_t NUMA_WORD_SIZE = 8;
constexpr uint64_t NUMA_LENGTH_MASK = ~OS_NUMA_BLOCK_MARK;
constexpr int32_t NUMA_NODE_LIMIT = 257;

// All or nothing: the chain stops at the first missing symbol, and the caller then drops the whole
// table, so a published table has no missing entry.
bool resolve_all(void* handle, os_numa_funs& f)
{
    return resolve(handle, "numa_available", f.numa_available) &&
           resolve(handle, "numa_num_configured_nodes", f.numa_num_configured_nodes) &&
           resolve(handle, "numa_alloc_local", f.numa_alloc_local) &&
           resolve(handle, "numa_alloc_onnode", f.numa_alloc_onnode) &&
           resolve(handle, "numa_free", f.numa_free) &&
           resolve(handle, "numa_bitmask_alloc", f.numa_bitmask_alloc) &&
           resolve(handle, "numa_max_node", f.numa_max_node) &&
           resolve(handle, "numa_run_on_node", f.numa_run_on_node) &&
           resolve(handle, "numa_bitmask_setbit", f.numa_bitmask_setbit) &&
           resolve(handle, "numa_set_membind", f.numa_set_membind) &&
           resolve(handle, "numa_bitmask_free", f.numa_bitmask_free) &&
           resolve(handle, "numa_alloc_interleaved", f.numa_alloc_interleaved) &&
           resolve(handle, "numa_set_localalloc", f.numa_set_localalloc) &&
           resolve(handle, "numa_alloc", f.numa_alloc);
}

// Returns to the state before loading: the table is emptied along with the library, so no pointer
// into unloaded code remains. Blocks that came from libnuma must be released before this runs,
// because os_numa_free picks numa_free only while numa_on is set. Calling it with nothing loaded
// only clears fields that are already clear.
void numa_unload()
{
    if (g_os_numa_funs.handle != nullptr)
        zq_dlclose(g_os_numa_funs.handle);
    g_os_numa_funs = os_numa_funs{};
    global_os_var.numa_on = 0;
    global_os_var.numa_node_count = 0;
}

// Places the word before the caller's bytes; libnuma blocks carry their
// total length so that numa_free gets it back.
void* numa_finish(void* block, uint64_t length_bits)
{
    // Lets a failed os_malloc pass through as NULL instead of writing the word to it.
    if (block == nullptr)
        return nullptr;
    // For a libnuma block of 100 caller bytes the total is 108, or 0x6C, and the word becomes
    // 0xC80000000000006C; masking the mark off gives 108 back. For an os_malloc block the word is
    // the mark alone.
    uint64_t word = length_bits | OS_NUMA_BLOCK_MARK;
    memcpy(block, &word, sizeof word);
    return static_cast<char*>(block) + NUMA_WORD_SIZE;
}

// The common path of the three allocators: libnuma when on and it answers,
// else os_malloc with a length of 0 in the word.
template <typename Alloc>
void* numa_alloc_with(uint64_t length, bool use_numa, Alloc numa_alloc)
{
    // Keeps the addition below from wrapping round to a tiny total for a huge request.
    if (length > NUMA_LENGTH_MASK - NUMA_WORD_SIZE)
        return nullptr;
    uint64_t total = length + NUMA_WORD_SIZE;
    // The callback runs only while numa_on is set, so it can rely on a loaded table and a node
    // count above 0. If libnuma has no memory to give, control falls through to os_malloc rather
    // than failing.
    if (use_numa && global_os_var.numa_on) {
        void* block = numa_alloc(static_cast<size_t>(total));
        if (block != nullptr)
            return numa_finish(block, total);
    }
    // The 0 tells os_numa_free that the block belongs to os_free. A libnuma block cannot be
    // mistaken for one, as even a request of 0 bytes records a total of 8.
    return numa_finish(os_malloc(total), 0);
}

}  // namespace

extern "C" {

// Loads libnuma step by step and leaves NUMA off when a step fails; the allocators then work
// through os_malloc, so a caller need not treat failure as an error.
void os_numa_init(void)
{
    // A repeated call starts afresh and does not leak the earlier library handle. Blocks the
    // earlier load took from libnuma must be gone by then.
    numa_unload();
    if (global_os_var.cpu_percent != 100)
        return;
    void* handle = zq_dlopen2("libnuma.so");
    if (handle == nullptr)
        return;
    // Symbols are collected in a local record, so a library that lacks one leaves the global table
    // untouched.
    os_numa_funs f{};
    f.handle = handle;
    if (!resolve_all(handle, f)) {
        zq_dlclose(handle);
        return;
    }
    // Published before the remaining checks because numa_unload finds the handle to close in the
    // global table.
    g_os_numa_funs = f;
    // libnuma requires this call before its other functions; -1 means the system has no NUMA
    // support and the rest must not be used.
    if (f.numa_available() == -1) {
        numa_unload();
        return;
    }
    int nodes = f.numa_num_configured_nodes();
    // The node count becomes a divisor in os_numa_alloc_onnode and os_numa_bind, so it has to be
    // positive before numa_on is set.
    if (nodes <= 0) {
        numa_unload();
        return;
    }
    global_os_var.numa_node_count = nodes;
    global_os_var.numa_on = 1;
    // Sets the calling thread's policy to allocate on the node it runs on.
    f.numa_set_localalloc();
    aq_fprintf_inner(stderr, "numa supported!\n");
}

void os_numa_deinit(void) { numa_unload(); }

void* os_numa_alloc(uint64_t length)
{
    return numa_alloc_with(length, true,
                           [](size_t total) { return g_os_numa_funs.numa_alloc_local(total); });
}

void* os_numa_alloc_onnode(uint64_t length, int32_t node)
{
    // With 4 nodes, node 5 wraps to node 1. A node below 0 or above 256 is not wrapped but served
    // by os_malloc.
    bool usable = node >= 0 && node < NUMA_NODE_LIMIT;
    return numa_alloc_with(length, usable, [node](size_t total) {
        return g_os_numa_funs.numa_alloc_onnode(total, node % global_os_var.numa_node_count);
    });
}

// Spreads the block's pages over the nodes in turn, which suits memory shared by threads on
// different nodes.
void* os_numa_alloc_interleaved(uint64_t length)
{
    return numa_alloc_with(length, true, [](size_t total) {
        return g_os_numa_funs.numa_alloc_interleaved(total);
    });
}

// Accepts only pointers from the three allocators above, since it steps back over the word they
// placed before the caller's bytes. The word supplies the size that numa_free demands; a length of
// 0 sends the block to os_free.
void os_numa_free(void* p)
{
    if (p == nullptr)
        return;
    char* block = static_cast<char*>(p) - NUMA_WORD_SIZE;
    uint64_t word;
    memcpy(&word, block, sizeof word);
    uint64_t length = word & NUMA_LENGTH_MASK;
    if (global_os_var.numa_on && length != 0)
        g_os_numa_funs.numa_free(block, static_cast<size_t>(length));
    else
        os_free(block);
}

// Ties the calling thread, both its execution and its later memory, to one node. Without NUMA, or
// for a negative node, the thread stays as it was.
void os_numa_bind(int32_t node)
{
    if (!global_os_var.numa_on || node < 0)
        return;
    int target = node % global_os_var.numa_node_count;
    const os_numa_funs& f = g_os_numa_funs;
    // The mask needs a bit for the highest node number, hence the + 1: nodes 0 to 3 need 4 bits.
    // It starts out empty, so only the target's bit is set.
    void* mask = f.numa_bitmask_alloc(static_cast<unsigned>(f.numa_max_node() + 1));
    if (mask == nullptr)
        return;
    f.numa_run_on_node(target);
    f.numa_bitmask_setbit(mask, static_cast<unsigned>(target));
    f.numa_set_membind(mask);
    // The policy is already in force, so the mask is no longer needed and would otherwise leak on
    // each bind.
    f.numa_bitmask_free(mask);
}

}  // extern "C"

/* ---- CPU counts ---- */

namespace {

// Characters taken per read; the line buffer adds one byte for the terminator.
constexpr size_t CPU_LINE_MAX = 2048;
constexpr uint32_t CPU_VALUE_BUF = 256;

// Calls visit(line) for every line of the file that starts with the key
// (any case). A line longer than the buffer is read in pieces, and only its
// first piece is a line start. -1 when the file cannot be opened.
template <typename Visit>
int32_t for_key_lines(const char* path, const char* key, uint32_t key_length, Visit visit)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        aq_fprintf_inner(stderr, "%s: %s\n", "fopen error", strerror(errno));
        return -1;
    }
    char line[CPU_LINE_MAX + 1];
    bool at_start = true;
    while (fgets(line, sizeof line, file) != nullptr) {
        size_t n = strlen(line);
        // Saved before at_start is updated, because the update describes the next piece. A line of
        // 5000 characters arrives as 2048, 2048 and the rest; only the first piece is compared, so
        // key text deep inside a long line is not counted.
        bool starts = at_start;
        at_start = n > 0 && line[n - 1] == '\n';
        if (starts && n >= key_length && strncasecmp(line, key, key_length) == 0)
            visit(line);
    }
    fclose(file);
    return 0;
}

// The decimal number after the line's colon; -1 without one.
long long value_after_colon(const char* line)
{
    const char* colon = strchr(line, ':');
    if (colon == nullptr)
        return -1;
    char* end = nullptr;
    long long value = strtoll(colon + 1, &end, 10);
    // No digits after the colon leaves end where parsing began. "cpu cores : 8" gives 8, while a
    // line whose value is text gives -1, which the readers treat as unknown.
    return end == colon + 1 ? -1 : value;
}

int32_t at_least_one(int32_t n) { return n > 0 ? n : 1; }

int32_t clamp_count(long long n)
{
    return static_cast<int32_t>(std::clamp<long long>(n, 0, INT32_MAX));
}

// Joins a reader to the real file: the path is put under the root prefix, and a prefix that does
// not fit, an unreadable file or a missing key all end as 1.
int32_t cpuinfo_count(int32_t (*reader)(const char*, const char*, uint32_t), const char* key)
{
    char path[ZIZ_ROOT_MAX + 64];
    if (!ziz_root_path("/proc/cpuinfo", path, sizeof path))
        return 1;
    return at_least_one(reader(path, key, static_cast<uint32_t>(strlen(key))));
}

}  // namespace

extern "C" {

// Counts matching lines without looking at their values, so with the key "processor" it gives the
// number of logical processors.
int32_t cpu_get_cpu_num_low(const char* path, const char* key, uint32_t key_length)
{
    long long count = 0;
    if (for_key_lines(path, key, key_length, [&](const char*) { ++count; }) < 0)
        return 0;
    return clamp_count(count);
}

int32_t cpu_get_core_num_low(const char* path, const char* key, uint32_t key_length)
{
    long long cores = -1;
    int32_t rc = for_key_lines(path, key, key_length, [&](const char* line) {
        // Keeps the first usable value and ignores later ones, as the kernel repeats the line for
        // each processor. The figure is cores per socket, not a total for the machine.
        if (cores < 0)
            cores = value_after_colon(line);
    });
    return rc < 0 || cores < 0 ? 0 : clamp_count(cores);
}

int32_t cpu_get_socket_num_low(const char* path, const char* key, uint32_t key_length)
{
    long long largest = -1;
    int32_t rc = for_key_lines(path, key, key_length, [&](const char* line) {
        largest = std::max(largest, value_after_colon(line));
    });
    // Socket numbers start at 0, so the count is the largest plus one: ids 0, 0, 1, 1 give 2. Gaps
    // are counted too: ids 0 and 3 give 4.
    return rc < 0 || largest < 0 ? 0 : clamp_count(largest + 1);
}

int32_t cpu_get_cpu_num(void) { return cpuinfo_count(cpu_get_cpu_num_low, "processor"); }
int32_t cpu_get_core_num(void) { return cpuinfo_count(cpu_get_core_num_low, "cpu cores"); }
int32_t cpu_get_socket_num(void) { return cpuinfo_count(cpu_get_socket_num_low, "physical id"); }

int32_t cpu_get_value_of_str(const char* text, uint32_t length)
{
    // The length bound matters because the text may be one item inside a longer list and need not
    // end there.
    std::string_view item(text, strnlen(text, length));
    size_t dash = item.find('-');
    if (dash == std::string_view::npos)
        return 1;
    // The pieces are copied to strings because strtoll needs a terminator. "0-3" gives 3 - 0 + 1 =
    // 4, and a reversed range such as "5-2" gives 0.
    long long first = strtoll(std::string(item.substr(0, dash)).c_str(), nullptr, 10);
    long long last = strtoll(std::string(item.substr(dash + 1)).c_str(), nullptr, 10);
    return last < first ? 0 : clamp_count(last - first + 1);
}

int32_t cpu_get_file_val(const char* path, char* buffer, uint32_t size)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr)
        return 0;
    // fgets takes an int, so larger sizes are capped. An empty file gives an empty string and
    // still counts as read; the line keeps its newline, and with size 0 the buffer is not touched.
    if (size > 0 && fgets(buffer, static_cast<int>(std::min<uint32_t>(size, INT_MAX)), file) == nullptr)
        buffer[0] = '\0';
    fclose(file);
    return 1;
}

// Takes the CPUs in the control group's set, lowers that to the time quota if there is one, and
// answers at least 1.
int32_t cpu_get_in_containered(void)
{
    static constexpr const char* files[3] = {"/sys/fs/cgroup/cpuset/cpuset.cpus",
                                             "/sys/fs/cgroup/cpu/cpu.cfs_period_us",
                                             "/sys/fs/cgroup/cpu/cpu.cfs_quota_us"};
    char values[3][CPU_VALUE_BUF];
    for (int i = 0; i < 3; ++i) {
        char path[ZIZ_ROOT_MAX + 64];
        // All three files are needed; if one cannot be read, the answer is the processor count
        // from /proc/cpuinfo.
        if (!ziz_root_path(files[i], path, sizeof path) ||
            !cpu_get_file_val(path, values[i], CPU_VALUE_BUF))
            return cpu_get_cpu_num();
    }

    long long count = 0;
    std::string_view list(values[0]);
    // "0-3,8,10-11" adds 4, 1 and 2 to give 7.
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        // The last item still carries the line's newline. Trimming also exposes blank items, which
        // would otherwise count as 1 each because they hold no dash.
        size_t end = item.find_last_not_of(" \t\r\n");
        if (end != std::string_view::npos)
            count += cpu_get_value_of_str(item.data(), static_cast<uint32_t>(end + 1));
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }

    long long period = strtoll(values[1], nullptr, 10);
    long long quota = strtoll(values[2], nullptr, 10);
    // A quota of -1 means no time limit, so the set alone decides. Otherwise whole CPUs are
    // counted, rounding down: 250000 over a period of 100000 allows 2, so a set of 8 CPUs is cut
    // to 2.
    if (quota != -1) {
        // A period of 0 must not reach the division; it yields 0, which the return below lifts to
        // 1.
        long long limit = period == 0 ? 0 : quota / period;
        count = std::min(count, limit);
    }
    // A quota below one period, such as 50000 of 100000, divides to 0, and an empty set also
    // counts 0; both are reported as 1.
    return at_least_one(clamp_count(count));
}

}  // extern "C"
