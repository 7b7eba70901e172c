/* Control-file path lists: one rule for both lists, the temporary one
   kept also on a ZPC SP node. */
#include "paramfiles/ctl_paths.h"

#include <stdlib.h>
#include <string.h>

#include "os/file_base.h"
#include "os/file_open.h"
#include "params/ini_getters.h"

// Keeps two independent path lists, each behind its own mutex, and serves both through the same
// helpers; the exported functions only choose which list a helper works on. A list has to be
// initialised before its lock or its helpers are used, and initialised again after it is
// destroyed. Lookup and registration take no lock themselves, so callers that share a list between
// threads hold it with the matching enter and exit calls.
ctl_sys global_ctl_sys;
ctl_sys global_temp_ctl_sys;

namespace {

constexpr int16_t kCtlLevel = -51;

void init(ctl_sys* s)
{
    os_mutex2_create(&s->mutex);
    os_mutex2_set_level(&s->mutex, kCtlLevel);
    s->n_path = 0;
    s->first = s->last = nullptr;
    s->next_tsid = 5;
}

int32_t exists(const ctl_sys* s, const char* path)
{
    if (path == nullptr)
        return 0;
    for (const ctl_path_node* n = s->first; n != nullptr; n = n->next)
        if (strcmp(n->path, path) == 0)
            return 1;
    return 0;
}

void add(ctl_sys* s, const char* path, int32_t force)
{
    if (path == nullptr)
        return;
    // The file must exist unless force is set or the path is a DFS or ASM one.
    if (os_file_path_is_dfs(path) == 0 && os_file_path_is_asm(path) == 0 && force == 0
        && os_file_is_exist(path) == 0)
        return;
    // The first path registered stays until destroy; a later one is dropped silently.
    if (s->n_path != 0 || exists(s, path) != 0)
        return;
    auto* n = static_cast<ctl_path_node*>(calloc(1, sizeof(ctl_path_node)));
    char* copy = strdup(path);
    // Either allocation may have failed. free accepts null, so one branch releases whichever
    // succeeded and leaves the list unchanged.
    if (n == nullptr || copy == nullptr) {
        free(n);
        free(copy);
        return;
    }
    n->path = copy;
    n->prev = s->last;
    if (s->last != nullptr)
        s->last->next = n;
    else
        s->first = n;
    s->last = n;
    s->n_path++;
}

void destroy(ctl_sys* s)
{
    while (s->first != nullptr) {
        ctl_path_node* n = s->first;
        s->first = n->next;
        free(n->path);
        free(n);
    }
    s->last = nullptr;
    s->n_path = 0;
    // The mutex goes last, so no thread may still hold or await it.
    os_mutex2_free(&s->mutex);
}

} // namespace

extern "C" {

void ctl_sys_init(void)
{
    if (is_zpc_sp() == 0)
        init(&global_ctl_sys);
}

// Callers must expect null on an SP node, where ctl_sys_init sets nothing up.
ctl_sys* ctl_sys_get(void) { return is_zpc_sp() != 0 ? nullptr : &global_ctl_sys; }
void ctl_sys_enter(void) { os_mutex2_enter(&global_ctl_sys.mutex); }
void ctl_sys_exit(void) { os_mutex2_exit(&global_ctl_sys.mutex); }
int32_t ctl_sys_file_exist(const char* path) { return exists(&global_ctl_sys, path); }
void ctl_sys_add_file(const char* path, int32_t force) { add(&global_ctl_sys, path, force); }

void ctl_sys_destory(void)
{
    if (is_zpc_sp() == 0)
        destroy(&global_ctl_sys);
}

void temp_ctl_sys_init(void) { init(&global_temp_ctl_sys); }
ctl_sys* temp_ctl_sys_get(void) { return &global_temp_ctl_sys; }
void temp_ctl_sys_enter(void) { os_mutex2_enter(&global_temp_ctl_sys.mutex); }
void temp_ctl_sys_exit(void) { os_mutex2_exit(&global_temp_ctl_sys.mutex); }
int32_t temp_ctl_sys_file_exist(const char* path) { return exists(&global_temp_ctl_sys, path); }
void temp_ctl_sys_add_file(const char* path, int32_t force) { add(&global_temp_ctl_sys, path, force); }
void temp_ctl_sys_destory(void) { destroy(&global_temp_ctl_sys); }

} // extern "C"
