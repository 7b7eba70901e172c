/*
 * External cipher libraries: the folder search of the service start, the
 * loading of one library with the checks of its rows, the lookups of
 * libraries by name and type, the key update forwarded to a library and
 * its state, and the release of everything at the last stop. Libraries
 * come only from an absolute CIPHER_PATH or the installation's folder; the
 * library loader judges each file and its folder (owned by root or this
 * user, writable by nobody else) and loads the file it judged.
 */
#include "crypto/cyt_ext.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/dlload.h"
#include "base/event_log.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "os/file_dir.h"
#include "os/os_memory.h"

namespace {

// Fills one table, g_ext, with the external libraries and the rows they offer, and answers lookups
// from it. cyt_ext_load_all passes each .so file through cyt_load_one_external_lib to
// external_ciphers_load, which links the library into the table before load_rows sorts its rows.
// Later calls find an accepted row by id and take the function to call from that row's library.
// The lists have no lock, so loading and unloading must not overlap with lookups; the key-update
// state alone has a mutex. These names match the CYT_EXT_ indexes because both expand
// CYT_EXT_FUNCS.
constexpr const char* func_names[CYT_EXT_FUNC_COUNT] = {
#define CYT_EXT_NAME(index, name) #name,
    CYT_EXT_FUNCS(CYT_EXT_NAME)
#undef CYT_EXT_NAME
};

/* Without these a library is dropped; one of the two info functions must
   be there as well. */
constexpr int required_funcs[] = {
    CYT_EXT_CIPHER_GET_COUNT,  CYT_EXT_CIPHER_ENCRYPT_INIT, CYT_EXT_CIPHER_GET_CIPHER_TEXT_SIZE,
    CYT_EXT_CIPHER_ENCRYPT,    CYT_EXT_CIPHER_DECRYPT_INIT, CYT_EXT_CIPHER_DECRYPT,
    CYT_EXT_CIPHER_HASH_INIT,  CYT_EXT_CIPHER_HASH_UPDATE,  CYT_EXT_CIPHER_HASH_FINAL,
    CYT_EXT_CIPHER_CLEANUP,
};

constexpr const char* folder_name = "external_crypto_libs";

// Starts zero-filled, so a lookup before the first load sees loaded as 0 and empty lists.
constinit zq_external_ciphers g_ext{};
constinit cyt_cipher_path_reader g_reader = nullptr;

// Nothing checks that Fn fits the index: the caller must name the cyt_ext_..._fn type that belongs
// to that slot. A slot the library does not export is NULL and must be tested before the call,
// unless it is in required_funcs.
template <typename Fn>
Fn func(const cyt_crypto_lib* lib, int index)
{
    return lib != nullptr ? reinterpret_cast<Fn>(lib->funcs[index]) : nullptr;
}

bool is_dir(const std::string& path)
{
    struct stat st;
    return ziz_sys.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* The folder to search, without a trailing '/': an absolute CIPHER_PATH
   that exists, else the installation's bin/external_crypto_libs. A relative
   CIPHER_PATH and the working directory are never searched. */
std::string search_folder()
{
    char setting[CYT_EXT_NAME_BUF] = {};
    if (g_reader != nullptr)
        g_reader(setting, sizeof setting);
    // Ends the string even if the reader filled the whole buffer.
    setting[sizeof setting - 1] = '\0';
    std::string folder;
    if (setting[0] != '\0') {
        std::string path(setting);
        // A path cut to fit could name another folder: a long one is refused whole.
        if (path.size() > ZQ_PATH_MAX_LEN) {
            elog_report_ex(ELOG_WARNING, "CIPHER_PATH is longer than %d characters, ignore it.\n",
                           ZQ_PATH_MAX_LEN);
        } else if (path[0] != '/') {
            elog_report_ex(ELOG_WARNING,
                           "CIPHER_PATH '%s' is not an absolute path, ignore it.\n", setting);
        } else {
            // "/opt/ciphers/" becomes "/opt/ciphers", because the loader adds its own '/' before
            // the file name. The size test keeps a lone "/" from becoming an empty path.
            if (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
                path.pop_back();
            if (is_dir(path))
                return path;
            // Kept as the answer only when no absolute home is found below; otherwise the
            // installation's folder replaces it.
            folder = path;
        }
    }
    char home[ZQ_PATH_BUF_LEN];
    if (get_env_zqhome(home) && home[0] == '/') {
        std::string h(home);
        if (h.back() != '/')
            h += '/';
        // A home of "/opt/db" gives "/opt/db/bin/external_crypto_libs".
        folder = h + "bin/" + folder_name;
    }
    return folder;
}

// Copies the row into a node of its own, which the list then owns. The name is cut to CYT_NAME_MAX
// characters; that matters for rejected rows, whose names may be longer.
cyt_ext_row* new_row(const cyt_cipher_info& info, std::string_view name)
{
    auto* node = static_cast<cyt_ext_row*>(os_malloc(sizeof(cyt_ext_row)));
    if (node == nullptr)
        return nullptr;
    std::memset(node, 0, sizeof *node);
    node->info = info;
    size_t n = std::min<size_t>(name.size(), CYT_NAME_MAX);
    std::memcpy(node->name, name.data(), n);
    node->name[n] = '\0';
    // The copied info still points at the caller's name buffer, which load_rows reuses for the
    // next row, so it is turned to the node's own copy.
    node->info.name = node->name;
    return node;
}

// Adds at the tail, so a list keeps the order in which rows were offered. A NULL node, from a
// failed allocation, is skipped and not counted.
void append_row(cyt_ext_row** list, int32_t* count, cyt_ext_row* node)
{
    if (node == nullptr)
        return;
    cyt_ext_row** tail = list;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    ++*count;
}

void free_rows(cyt_ext_row** list, int32_t* count)
{
    for (cyt_ext_row* node = *list; node != nullptr;) {
        // The link is read before the node is freed, since it lies inside the node.
        cyt_ext_row* next = node->next;
        os_free(node);
        node = next;
    }
    *list = nullptr;
    *count = 0;
}

/* Asks the library for its rows and sorts each into the accepted or the
   rejected list. */
void load_rows(cyt_crypto_lib* lib)
{
    auto count_fn = func<cyt_ext_get_count_fn>(lib, CYT_EXT_CIPHER_GET_COUNT);
    auto info_ex = func<cyt_ext_get_info_ex_fn>(lib, CYT_EXT_CIPHER_GET_INFO_EX);
    auto info_fn = func<cyt_ext_get_info_fn>(lib, CYT_EXT_CIPHER_GET_INFO);
    auto para = func<cyt_ext_get_para_fn>(lib, CYT_EXT_CIPHER_GET_PARA);
    // Called without a NULL test because external_ciphers_load lets a library through only with
    // this function and at least one of the two info functions.
    const uint32_t count = count_fn();
    // Rows are numbered from 1. The test against 0 ends the loop for a count of 4294967295: the
    // next increment wraps to 0, which is still below the count and would start over.
    for (uint32_t number = 1; number <= count && number != 0; ++number) {
        char name[CYT_EXT_NAME_BUF] = {};
        uint32_t id = 0, block = 0, key = 0;
        uint8_t kind = 0, mode = 0;
        // The extended function is preferred because it also reports the work mode; with the plain
        // one the mode stays 0 unless the parameter call below supplies it.
        int32_t found = info_ex != nullptr ? info_ex(number, &id, name, &kind, &block, &key, &mode)
                                           : info_fn(number, &id, name, &kind, &block, &key);
        if (found == 0)
            continue;
        name[sizeof name - 1] = '\0';
        uint32_t extend = 0;
        if (para != nullptr) {
            uint8_t para_mode = 0;
            // A non-zero answer overrides the mode from the info call; a zero answer leaves it as
            // it was.
            if (para(id, 0, &para_mode) != 0)
                mode = para_mode;
            uint32_t para_extend = 0;
            if (para(id, 1, &para_extend) != 0)
                extend = para_extend;
        }
        // Borrows the local name buffer and is valid only within this pass; new_row makes the
        // lasting copy. The lib pointer is how later calls reach the library's functions.
        cyt_cipher_info row{id, name, kind, block, key, extend, mode, lib};
        bool accept = cyt_check_external_cipher_info(&row, lib->file_name) != 0;
        // A key id that is fetched must also be released, so this mode needs both functions.
        if (accept && mode == CYT_MODE_KEY_ID &&
            (lib->funcs[CYT_EXT_CIPHER_GET_KEY_ID] == nullptr ||
             lib->funcs[CYT_EXT_CIPHER_FREE_KEY_ID] == nullptr))
            accept = false;
        if (accept && !cyt_check_external_work_mode(&row)) {
            elog_report_ex(ELOG_ERROR,
                           "load external cipher '%s' (id:%d) in work mode(%d) in file '%s' fail, "
                           "blk_size(%u) error.\n",
                           name, static_cast<int>(id), mode, lib->file_name, block);
            accept = false;
        }
        // The row joins the list before the next one is checked, so a repeated id or name is
        // refused within one library as well as between two. The first offer wins.
        if (accept)
            append_row(&g_ext.accepted, &g_ext.accepted_count, new_row(row, name));
        else
            append_row(&g_ext.rejected, &g_ext.rejected_count, new_row(row, name));
    }
}

/* The listed library with this name and type; none for no name. */
cyt_crypto_lib* library_named(const char* name, int32_t type)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    for (cyt_crypto_lib* lib = g_ext.libs; lib != nullptr; lib = lib->next)
        if (lib->has_name && lib->type == type && cyt_name_equal(name, lib->name))
            return lib;
    return nullptr;
}

/* Runs fn on the key-update state under its mutex; before the first start
   there is no mutex yet and no other thread. */
template <typename Fn>
int32_t with_state(Fn fn)
{
    cyt_update_state* s = &g_ext.update;
    if (!s->created)
        return fn(s);
    os_mutex2_enter(&s->mutex);
    const int32_t result = fn(s);
    os_mutex2_exit(&s->mutex);
    return result;
}

void drop(cyt_crypto_lib* record)
{
    // Closing needs the handle stored in the record, so it comes before the free.
    crypto_engine_unload(record);
    os_free(record);
}

}  // namespace

cyt_cipher_path_reader cyt_set_cipher_path_reader(cyt_cipher_path_reader reader)
{
    cyt_cipher_path_reader previous = g_reader;
    g_reader = reader;
    return previous;
}

// The answer points into a list node and stays valid only until cyt_ext_unload_all. While loading
// still runs the flag is 0, so even rows already accepted are not found.
const cyt_cipher_info* cyt_ext_row_of(uint32_t id)
{
    if (id < CYT_EXTERNAL_ID_MIN || !g_ext.loaded)
        return nullptr;
    for (const cyt_ext_row* node = g_ext.accepted; node != nullptr; node = node->next)
        if (node->info.id == id)
            return &node->info;
    return nullptr;
}

// Takes the NULL row that cyt_ext_row_of gives for an unknown id, so the two calls can be chained
// and only the final pointer needs a test.
void* cyt_ext_func(const cyt_cipher_info* row, int32_t index)
{
    if (row == nullptr || row->lib == nullptr || index < 0 || index >= CYT_EXT_FUNC_COUNT)
        return nullptr;
    return row->lib->funcs[index];
}

void cyt_ext_load_all(void)
{
    // Comes before the early returns, so the mutex exists even when there is no folder or no
    // library.
    cyt_update_init(&g_ext.update);
    const std::string folder = search_folder();
    if (folder.empty())
        return;
    // The files are loaded in name order, so that which of two libraries
    // offering the same id wins does not depend on the file system.
    std::vector<std::string> files;
    char name[ZQ_PATH_BUF_LEN] = {};
    void* dir = os_dir_get_first_file(folder.c_str(), ".so", name);
    if (dir == nullptr)
        return;
    // The first name is already in the buffer from os_dir_get_first_file, so it is stored before
    // the next one is asked for.
    do
        files.emplace_back(name);
    while (os_dir_get_next_file(dir, folder.c_str(), ".so", name));
    os_dir_close(dir);
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        if (folder.size() + 1 + file.size() <= CYT_EXT_PATH_MAX)
            cyt_load_one_external_lib(folder.c_str(), file.c_str());
    // Set after the last file, which opens cyt_ext_row_of and cyt_find_crypto to a finished table.
    // A library counts even if all its rows were rejected.
    if (g_ext.lib_count > 0)
        g_ext.loaded = 1;
}

void cyt_ext_unload_all(void)
{
    // Rows point at their libraries, so they go first and no row is left with a dangling lib.
    free_rows(&g_ext.accepted, &g_ext.accepted_count);
    free_rows(&g_ext.rejected, &g_ext.rejected_count);
    for (cyt_crypto_lib* lib = g_ext.libs; lib != nullptr;) {
        cyt_crypto_lib* next = lib->next;
        drop(lib);
        lib = next;
    }
    g_ext.libs = nullptr;
    g_ext.lib_count = 0;
    g_ext.loaded = 0;
    cyt_update_deinit(&g_ext.update);
}

extern "C" {

int32_t cyt_external_loaded(void) { return g_ext.loaded; }

zq_external_ciphers* cyt_get_external_ciphers(void) { return &g_ext; }

zq_external_ciphers* cyp_get_external_ciphers(void) { return &g_ext; }

// Creates the record and keeps ownership only on failure: external_ciphers_load links it into
// g_ext on success, and on failure leaves it for this method to free.
void cyt_load_one_external_lib(const char* folder, const char* file_name)
{
    if (folder == nullptr || file_name == nullptr)
        return;
    std::string path = std::string(folder) + "/" + file_name;
    auto* record = static_cast<cyt_crypto_lib*>(os_malloc(sizeof(cyt_crypto_lib)));
    if (record == nullptr)
        return;
    std::memset(record, 0, sizeof *record);
    std::snprintf(record->file_name, sizeof record->file_name, "%s", file_name);
    if (!external_ciphers_load(record, path.c_str()))
        os_free(record);
}

// Opens the library, resolves its functions, checks name and type, then links the record. Each
// refusal comes before the linking and closes any handle already opened, so a failed call leaves
// the table as it was.
int32_t external_ciphers_load(cyt_crypto_lib* record, const char* path)
{
    if (record == nullptr || path == nullptr)
        return 0;
    std::string_view p(path);
    // The size test also protects the subtraction: for a path of 2 characters, size - 3 would wrap
    // to a huge offset.
    if (p.size() < 3 || !cyt_name_equal(p.substr(p.size() - 3), ".so"))
        return 0;
    void* handle = zq_dlopen2(path);
    if (handle == nullptr) {
        elog_report_dlerror(path);
        return 0;
    }
    record->handle = handle;
    // Missing names are stored as NULL, and what a library lacks is judged afterwards from the
    // slots.
    for (int i = 0; i < CYT_EXT_FUNC_COUNT; ++i)
        record->funcs[i] = zq_dlsym(handle, func_names[i]);
    bool complete = record->funcs[CYT_EXT_CIPHER_GET_INFO] != nullptr ||
                    record->funcs[CYT_EXT_CIPHER_GET_INFO_EX] != nullptr;
    for (int index : required_funcs)
        complete = complete && record->funcs[index] != nullptr;
    if (!complete) {
        crypto_engine_unload(record);
        return 0;
    }
    // Both functions are optional, but they count only as a pair. Without them has_name stays 0,
    // and the library serves its rows but cannot be found by name.
    auto get_name = func<cyt_ext_get_name_fn>(record, CYT_EXT_CRYPTO_GET_NAME);
    auto get_type = func<cyt_ext_get_type_fn>(record, CYT_EXT_CRYPTO_GET_TYPE);
    if (get_name != nullptr && get_type != nullptr) {
        char name[CYT_EXT_NAME_BUF] = {};
        uint32_t length = 0;
        int32_t type = 0;
        get_name(name, &length);
        get_type(&type);
        name[sizeof name - 1] = '\0';
        // Takes the shorter of the terminated text and the reported length: "ABCDEFGH" with length
        // 6 becomes "ABCDEF". A length left at 0 gives an empty name, which passes the check below
        // but is never found by library_named.
        size_t n = std::min<size_t>(std::strlen(name), length);
        name[n] = '\0';
        if (n > CYT_NAME_MAX) {
            elog_report_ex(ELOG_ERROR,
                           "load external crypto '%s' in file '%s' fail, name is too long.\n", name,
                           record->file_name);
            crypto_engine_unload(record);
            return 0;
        }
        if (!cyt_check_external_crypto_info(name, type)) {
            elog_report_ex(ELOG_ERROR,
                           "load external crypto '%s' in file '%s' fail, name or id has been used.\n",
                           name, record->file_name);
            crypto_engine_unload(record);
            return 0;
        }
        std::memcpy(record->name, name, n + 1);
        record->has_name = 1;
        record->type = type;
    }
    cyt_crypto_lib** tail = &g_ext.libs;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = record;
    ++g_ext.lib_count;
    // Runs once the library is listed and does not change the result: a library with no accepted
    // row stays loaded.
    load_rows(record);
    return 1;
}

// Answers 1 if the row may join the registry. Ids are compared only with accepted rows, since the
// lower limit comes first, while names must also differ from the built-in ones. The list is walked
// directly because cyt_ext_row_of finds nothing during loading.
int32_t cyt_check_external_cipher_info(const cyt_cipher_info* row, const char* file_name)
{
    if (row == nullptr || row->name == nullptr)
        return 0;
    const char* file = file_name != nullptr ? file_name : "";
    const int id = static_cast<int>(row->id);
    if (row->id < CYT_EXTERNAL_ID_MIN) {
        elog_st_report(13, 3, row->name, id, file);
        return 0;
    }
    int32_t n_builtin = 0;
    const cyt_cipher_info* builtin = cyt_get_syscips(&n_builtin);
    for (int32_t i = 0; i < n_builtin; ++i) {
        if (cyt_name_equal(row->name, builtin[i].name)) {
            elog_report_ex(ELOG_ERROR,
                           "Load external cipher '%s' (id:%d) in file '%s' failed. Name has been "
                           "used.\n",
                           row->name, id, file);
            return 0;
        }
    }
    for (const cyt_ext_row* node = g_ext.accepted; node != nullptr; node = node->next) {
        if (node->info.id == row->id || cyt_name_equal(row->name, node->name)) {
            elog_st_report(14, 3, row->name, id, file);
            return 0;
        }
    }
    if (row->extend_size > CYT_EXTEND_MAX) {
        elog_st_report(15, 4, row->name, id, file, CYT_EXTEND_MAX);
        return 0;
    }
    if (std::strlen(row->name) > CYT_NAME_MAX) {
        elog_report_ex(ELOG_ERROR,
                       "Load external cipher '%s' (id:%d) in file '%s' failed. Cipher's name must "
                       "be less than or equal to %d.\n",
                       row->name, id, file, CYT_NAME_MAX);
        return 0;
    }
    const cyt_crypto_lib* lib = row->lib;
    auto has = [lib](int index) { return lib != nullptr && lib->funcs[index] != nullptr; };
    bool missing = false;
    // A work mode is accepted only with the functions it calls for. The cleanup that cyt_do_update
    // also needs is not tested here, as each library must have it to be loaded at all.
    if (row->work_mode == CYT_MODE_TRANS)
        missing = !has(CYT_EXT_CIPHER_GEN_RESPECTIVE_KEY) || !has(CYT_EXT_CIPHER_GEN_COMMON_KEY);
    else if (row->work_mode == CYT_MODE_STOREKEY || row->work_mode == CYT_MODE_UPDATE_KEY)
        missing = !has(CYT_EXT_CIPHER_ENCRYPT_UPDATE_INIT) || !has(CYT_EXT_CIPHER_ENCRYPT_UPDATE);
    if (missing) {
        elog_report_ex(ELOG_ERROR,
                       "Load external cipher '%s' (id:%d) in file '%s' failed. No necessary "
                       "functions.\n",
                       row->name, id, file);
        return 0;
    }
    return 1;
}

int32_t cyt_check_external_crypto_info(const char* name, int32_t type)
{
    return library_named(name, type) == nullptr ? 1 : 0;
}

int32_t cyt_check_external_work_mode(const cyt_cipher_info* row)
{
    if (row == nullptr || row->work_mode != CYT_MODE_EXTKEY)
        return 1;
    const uint32_t b = row->block_size;
    // A power of two has a single bit set: 16 & 15 is 0 and passes, 24 & 23 is 16 and fails. Zero
    // is tested apart because its masked value is 0 too.
    return b != 0 && (b & (b - 1)) == 0 ? 1 : 0;
}

cyt_crypto_lib* cyt_find_crypto(const char* name, int32_t type)
{
    return g_ext.loaded ? library_named(name, type) : nullptr;
}

// Clearing the handle makes a second call harmless. The function slots keep their old addresses,
// so nothing may be called through the record afterwards.
void crypto_engine_unload(cyt_crypto_lib* record)
{
    if (record == nullptr || record->handle == nullptr)
        return;
    zq_dlclose(record->handle);
    record->handle = nullptr;
}

// Runs one update as init, update and cleanup in the library that offered the id. An id without an
// accepted row, or a library lacking one of the three functions, gives -1 before anything is
// called.
int32_t cyt_do_update(void* mem_obj, uint32_t id, const uint8_t* first, uint32_t first_length,
                      const uint8_t* second, uint32_t second_length, const uint8_t* range,
                      uint32_t length, void* further)
{
    (void)mem_obj;
    const cyt_cipher_info* row = cyt_ext_row_of(id);
    auto init = reinterpret_cast<cyt_ext_update_init_fn>(cyt_ext_func(row, CYT_EXT_CIPHER_ENCRYPT_UPDATE_INIT));
    auto update = reinterpret_cast<cyt_ext_update_fn>(cyt_ext_func(row, CYT_EXT_CIPHER_ENCRYPT_UPDATE));
    auto cleanup = reinterpret_cast<cyt_ext_cleanup_fn>(cyt_ext_func(row, CYT_EXT_CIPHER_CLEANUP));
    if (init == nullptr || update == nullptr || cleanup == nullptr)
        return -1;
    void* handle = nullptr;
    // Only a negative result is a failure here; 0 counts as success. After a failure no cleanup is
    // called.
    if (init(id, &handle, first, first_length, second, second_length) < 0)
        return -1;
    int32_t answer = update(id, handle, range, length, further);
    // The handle is released whatever the update answered, so that a
    // failed update does not leave it behind in the library.
    cleanup(id, handle);
    // 0 and 1 are passed on as the library gave them; any other value, such as 2 or -7, becomes
    // -1.
    return answer == 0 || answer == 1 ? answer : -1;
}

// A second call returns early, so it neither creates the mutex again nor resets a value already
// set.
void cyt_update_init(cyt_update_state* state)
{
    if (state == nullptr || state->created)
        return;
    os_mutex2_create(&state->mutex);
    state->value = 0;
    state->field1 = 0;
    state->field2 = 0;
    state->created = 1;
}

// Frees the mutex, so no other thread may still be inside with_state. Clearing created lets
// cyt_update_init set the state up again.
void cyt_update_deinit(cyt_update_state* state)
{
    if (state == nullptr || !state->created)
        return;
    os_mutex2_free(&state->mutex);
    state->value = 0;
    state->field1 = 0;
    state->field2 = 0;
    state->created = 0;
}

int32_t cyt_get_state(void)
{
    return with_state([](cyt_update_state* s) { return s->value; });
}

int32_t cyt_set_state(int32_t value)
{
    // Comparing and storing under one lock means that of two threads setting the same new value,
    // one gets 1 and the other 0. From state 0, setting 2 answers 1, and setting 2 again answers
    // 0.
    return with_state([value](cyt_update_state* s) {
        const int32_t changed = s->value != value ? 1 : 0;
        s->value = value;
        return changed;
    });
}

}  // extern "C"
